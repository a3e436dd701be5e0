// Value types shared by the toolkit model and its fronts: message-box kinds and
// answers, cell alignment, close actions, tray visibility flags and the change
// records that controls send to whoever renders them.
#pragma once

#include <cstdint>
#include <string>

namespace blinket {

enum class TMsgDlgType { mtWarning, mtError, mtInformation };
enum class TMsgDlgButtons { mbOK, mbOKCancel };
enum class TModalResult { mrNone, mrOK, mrCancel };

// The title a message box of the given kind carries ("Warning", "Error", "Information").
const char* MsgDlgTitle(TMsgDlgType kind);

// A message box as a front shows it. Value type.
struct TMessageBox {
    std::string Text;
    std::string Title;
    TMsgDlgType Kind = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = TMsgDlgButtons::mbOK;
    // The accepting button: "OK", or the verb of what it does ("Create Authority").
    std::string AcceptCaption = "OK";
    // For a risky step: Cancel is the default button, so Enter does not go ahead.
    bool CancelDefault = false;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Where a control sits in its parent's client area. alNone: at its own bounds.
// The others dock it to a side of what the earlier docked siblings left
// (alTop takes a strip across the top, ...): tops and bottoms first, then
// lefts and rights, each in creation order; alClient fills the rest. A front lays the docked controls out again when the parent's size or a
// wrapped text's height changes.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The room a docked control keeps free around it, in pixels: Around on every
// side plus each side's own. Value type.
struct TBorderSpacing {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Around = 0;
    friend bool operator==(const TBorderSpacing&, const TBorderSpacing&) = default;
};

// A form's frame: bsSingle keeps the client size fixed; bsSizeable lets the
// user resize it down to its size constraints (and no smaller than its
// docked controls need) and maximise it.
enum class TFormBorderStyle { bsSingle, bsSizeable };

// What closing a form does once OnClose has run.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// Tray icon visibility flags; a set is a bit mask of these.
enum TTrayVisibilityFlag : std::uint32_t {
    tvVisibleTaskBar = 1u << 0,
    tvVisibleTaskList = 1u << 1,
    tvAutoHide = 1u << 2,
    tvAutoHideIcon = 1u << 3,
    tvRestoreDbClick = 1u << 4,
    tvRestoreClick = 1u << 5,
    tvMinimizeClick = 1u << 6,
    tvMinimizeDbClick = 1u << 7,
};
using TTrayVisibility = std::uint32_t;

// What changed on a model object. First/Last give an inclusive range (rows of a
// grid or list, lines of a memo) where the kind has one; -1 otherwise.
enum class TChangeKind {
    Caption,       // caption, title or label text
    Enabled,
    Visible,
    Bounds,        // position or size
    Layout,        // dock side, border spacing, auto size, word wrap or size constraints
    Color,
    Icon,
    Checked,       // menu item or check box check mark
    Items,         // menu sub-items or list entries replaced
    ItemIndex,     // list selection
    Cells,         // grid cells of rows First..Last
    RowsInserted,  // grid rows First..Last appended
    RowsRemoved,   // grid rows First..Last (old numbering) removed from the end
    Columns,       // grid column count or widths
    Selection,     // grid selected row
    Reset,         // grid: everything may have changed, read it again
    Lines,         // memo lines
    TopLine,       // memo scroll position
    Progress,      // progress bar range or position
    Active,        // tray icon registered or not
    Hint,
    Visibility,    // tray visibility flags
    IconShown,     // tray icon shown or removed
    WindowState,   // application minimised/restored, taskbar button, form shown/hidden
    BatchBegin,    // application: a batch of queued units starts
    BatchEnd,      // application: that batch has run
    Terminated,    // application: termination requested
};

struct TChange {
    TChangeKind Kind;
    int First = -1;
    int Last = -1;
    friend bool operator==(const TChange&, const TChange&) = default;
};

}  // namespace blinket
