/*
 * Keeps the hit counter, the logging switch and the on-screen table in step with the window's
 * controls. The grid is the only store of the logged hits: AppendHit puts them there and the
 * export reads them back. Fields are escaped on the way in, so neither display nor file has to do
 * it later. AppendHit and CountHit do not test the logging switch; that is left to their caller.
 */
#include "app/HitLog.h"

#include "app/HitGrid.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ReplaceFile.h"
#include "platform/rtl/ScopeEnd.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"

namespace blinket {

namespace {

// The space keeps a logged cell from being empty: AppendHit counts on the last row alone being
// free, and the export skips rows whose host is empty.
std::string CellText(std::string_view value) {
    return value.empty() ? std::string(" ") : THitLog::EscapeControlBytes(value);
}

}  // namespace

// Copies the view's pointers without owning or checking them: every control must be set and must
// outlive this object.
THitLog::THitLog(const THitLogView& view) : FView(view) {}

std::string THitLog::EscapeControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned: where char is signed, bytes from 128 up would be negative and pass
        // as control bytes, breaking UTF-8 text. A line feed (10) becomes "%0A".
        if (byte < 32 || byte == 127) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string THitLog::HitsText(std::int64_t count) { return std::to_string(count) + " Hits"; }

void THitLog::WriteHeaderRow() {
    TStringGrid& grid = *FView.Grid;
    for (int col = kHitHost; col <= kHitDocument; ++col) grid.SetCells(col, grid.FirstEmptyRow(col), kHitGridHeader[col]);
    HideHitDetailColumns(grid);
}

void THitLog::AppendHit(std::string_view host, std::string_view referer, std::string_view document) {
    TStringGrid& grid = *FView.Grid;
    // Every logged cell holds text, so the first empty cell of each column is
    // in the trailing empty row; no search down a long table.
    const int row = grid.RowCount() - 1;
    grid.SetRowCells(row, {CellText(host), CellText(referer), CellText(document)});
    // Restores the trailing empty row just filled. With 2 rows (header and empty), the first hit
    // goes to row 1 and the count becomes 3.
    grid.SetRowCount(CheckedAdd(grid.RowCount(), 1));
}

void THitLog::CountHit() {
    FHitCount = CheckedAdd(FHitCount, std::int64_t{1});
    const std::string text = HitsText(FHitCount);
    FView.Counter->SetCaption(text);
    FView.CounterItem->SetCaption(text);
}

void THitLog::SetViewEnabled(bool enabled) {
    FView.Grid->SetEnabled(enabled);
    FView.Detail->SetEnabled(enabled);
}

void THitLog::SetExportEnabled(bool enabled) {
    FView.ExportMain->SetEnabled(enabled);
    FView.ExportTray->SetEnabled(enabled);
}

void THitLog::ClearHitLog() {
    // CountHit adds one, so starting from -1 ends at 0 and refreshes both counter displays on the
    // way.
    FHitCount = -1;
    CountHit();
    TStringGrid& grid = *FView.Grid;
    // One Reset for the whole rebuild instead of a change per step.
    {
        grid.BeginUpdate();
        const TScopeEnd endUpdate([&grid] { grid.EndUpdate(); });
        for (int col = kHitHost; col <= kHitDocument; ++col) grid.ClearCol(col);
        grid.SetColCount(1);
        FView.Detail->Clear();
        DefineHitGrid(grid);
        ShowHitGridHeader(grid);
    }
    // With logging off, an emptied table has nothing to select or export; with it on, the controls
    // stay usable for the hits to come.
    if (!FView.LogMain->Checked()) {
        SetViewEnabled(false);
        SetExportEnabled(false);
    }
}

void THitLog::HitLogOn() {
    FHitLogging.store(true);
    SetViewEnabled(true);
    FView.Logging->SetCaption("On");
    FView.LogMain->SetChecked(true);
    FView.LogTray->SetChecked(true);
    SetExportEnabled(true);
}

void THitLog::HitLogOff() {
    FHitLogging.store(false);
    FView.Logging->SetCaption("Off");
    FView.LogMain->SetChecked(false);
    FView.LogTray->SetChecked(false);
    // Three rows mean at least one hit between the header and the empty row, so the table and the
    // export stay enabled for it.
    if (FView.Grid->RowCount() >= 3) return;
    SetExportEnabled(false);
    SetViewEnabled(false);
}

void THitLog::ToggleHitLog() {
    if (FView.LogMain->Checked())
        HitLogOff();
    else
        HitLogOn();
}

void THitLog::ShowHitDetail() {
    const TStringGrid& grid = *FView.Grid;
    TMemo& memo = *FView.Detail;
    const int row = grid.Row();
    {
        memo.Lines().BeginUpdate();
        const TScopeEnd endUpdate([&memo] { memo.Lines().EndUpdate(); });
        memo.Clear();
        memo.Lines().Add("Requested Document:");
        memo.Lines().Add(grid.Cells(kHitDocument, row));
        memo.Lines().Add("Referring URL:");
        memo.Lines().Add(grid.Cells(kHitReferer, row));
    }
    memo.LineScroll(0, -1);
}

void THitLog::WriteHitLogFile() {
    const TStringGrid& grid = *FView.Grid;
    std::string text;
    // Starts below the header; the trailing row drops out through its empty host.
    for (int row = 1; row < grid.RowCount(); ++row) {
        const std::string& host = grid.Cells(kHitHost, row);
        if (host.empty()) continue;
        text += "Requested: " + host + grid.Cells(kHitDocument, row) + "\r\n" + "By: " +
                grid.Cells(kHitReferer, row) + "\r\n" + "\r\n";
    }
    // A new file renamed into place: a link at the path is replaced, never
    // followed, and a failed export leaves the previous file whole.
    ReplaceFile(HitLogPath, text, {.Mode = 0644});
    // Runs only once the file is in place, as the clear discards the hits on screen. Logging goes
    // off first so that ClearHitLog finds LogMain unchecked and disables the emptied table and the
    // export entries.
    HitLogOff();
    ClearHitLog();
    OpenHitLogFile();
    SetViewEnabled(false);
}

void THitLog::ExportHitLog() {
    try {
        WriteHitLogFile();
    } catch (const EOSError& error) {
        // A full disk or a read-only folder is the user's to mend; the hits
        // on screen are all there is of them, so nothing ends.
        Application->Tell("Cannot export the hit log: " + error.Message, TMsgDlgType::mtError);
    }
}

void THitLog::OpenHitLogFile() { ShellOpenTextFile(HitLogPath); }

}  // namespace blinket
