// TFileListBox: the list of the files in one folder whose names match a mask
// such as "*.jpg;*.gif;*png": patterns split at ";", '*' and '?' wildcards,
// matched ignoring ASCII case; regular files only, hidden (dot) files left out;
// sorted ignoring case. The list is read when Directory or Mask is set and on
// Update, never behind the program's back. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Control.h"

namespace blinket {

class TFileListBox : public TControl {
public:
    using TNotifyEvent = std::function<void(TComponent* sender)>;
    using TKeyEvent = std::function<void(TComponent* sender, int key)>;

    TFileListBox(TComponent* owner, TControl* parent);

    const std::string& Mask() const { return FMask; }
    void SetMask(std::string value);
    // The folder listed, without a trailing separator.
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(std::string value);
    // Reads the folder again (a missing folder lists nothing); selection is cleared.
    void Update();
    // Empties the list; selection is cleared.
    void Clear();
    // Appends an entry that is no file of the folder (a note such as a
    // built-in image); the next Update or Clear drops it.
    void AddItem(std::string text);

    // File names with their extensions, without folder.
    const std::vector<std::string>& Items() const { return FItems; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // -1: nothing selected.
    int ItemIndex() const { return FItemIndex; }
    // Selects from program code: no OnClick. ERangeError outside -1..Count-1.
    void SetItemIndex(int index);
    // Directory + "/" + the selected entry; empty when nothing is selected.
    std::string FileName() const;

    // The user selected the entry at index (mouse or keyboard): OnChange and
    // OnClick fire. Errors go to the application's exception handler, an index
    // outside the list included.
    void ClickItem(int index);
    // The user released a key while the list had the focus: OnKeyUp fires.
    void KeyUp(int key);

    TNotifyEvent OnClick;
    TNotifyEvent OnChange;
    TKeyEvent OnKeyUp;
    // When set, a file is listed only when this takes its path (Directory +
    // "/" + name): the owner's own rules beside the mask's.
    std::function<bool(const std::string& path)> Accept;

    // Whether name matches one of the patterns of mask (see above).
    static bool MatchesMask(std::string_view name, std::string_view mask);

private:
    std::string FMask = "*.*";
    std::string FDirectory;
    std::vector<std::string> FItems;
    int FItemIndex = -1;
};

}  // namespace blinket
