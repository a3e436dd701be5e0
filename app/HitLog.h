// THitLog: the hit counter, the on-screen hit table with its detail box, the
// logging switch with its displays, clearing, and the export to Hitlog.txt.
// The table is the window's grid: a header row, one row per logged hit, and
// always one empty row after the last hit. Request fields arrive from outside,
// so control bytes (below 32, and 127) are stored as "%" and two upper-case
// hex digits: a request cannot forge lines of the table or the file.
// UI thread only, except HitLogging, which a worker may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace blinket {

class TLabel;
class TMemo;
class TMenuItem;
class TStringGrid;

// The window's controls that show the hit log.
struct THitLogView {
    TStringGrid* Grid;
    TMemo* Detail;
    TLabel* Counter;
    TLabel* Logging;
    TMenuItem* CounterItem;  // the tray menu entry that shows the counter
    TMenuItem* LogMain;      // "Log to Screen", main menu
    TMenuItem* LogTray;      // "Log to Screen", tray menu
    TMenuItem* ExportMain;   // "Export Screen Log"
    TMenuItem* ExportTray;   // "Export to File"
};

class THitLog {
public:
    explicit THitLog(const THitLogView& view);
    THitLog(const THitLog&) = delete;
    THitLog& operator=(const THitLog&) = delete;

    std::int64_t HitCount() const { return FHitCount; }
    void SetHitCount(std::int64_t value) { FHitCount = value; }
    // Any thread.
    bool HitLogging() const { return FHitLogging.load(); }
    // The export file; set once at start-up.
    std::string HitLogPath;

    // Writes the header row and hides the referrer and document columns.
    void WriteHeaderRow();
    // One row: host, referrer, document (an empty value is stored as " ").
    void AppendHit(std::string_view host, std::string_view referer, std::string_view document);
    // HitCount + 1 and both counter displays. 64-bit: a flood of hits never
    // reaches its end.
    void CountHit();
    void ClearHitLog();
    void HitLogOn();
    void HitLogOff();
    void ToggleHitLog();
    // The detail box shows the selected row's document and referrer.
    void ShowHitDetail();
    // Exports the logged hits, then logging off, clear, and open the file.
    // EOSError when the file cannot be written (nothing else changes then).
    void WriteHitLogFile();
    // What both export entries do: WriteHitLogFile, a failure to write the
    // file reported in a box that names the file and the reason. The log
    // stays on screen as it was, and serving goes on.
    void ExportHitLog();
    void OpenHitLogFile();

    // "%XX" for every byte below 32 and for 127; everything else unchanged.
    static std::string EscapeControlBytes(std::string_view text);
    // The counter text: "<n> Hits".
    static std::string HitsText(std::int64_t count);

private:
    void SetViewEnabled(bool enabled);
    void SetExportEnabled(bool enabled);

    THitLogView FView;
    std::int64_t FHitCount = 0;
    std::atomic<bool> FHitLogging{false};
};

}  // namespace blinket
