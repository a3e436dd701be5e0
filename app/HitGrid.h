// The hit table's definition, the one the window, the hit log, the front's
// tests and its benchmark share: three columns (host, referrer, document) of
// default width 320, a header row and always one empty row after the last
// hit; the referrer and document columns are hidden (the detail box shows
// them). UI thread only.
#pragma once

namespace blinket {

class TStringGrid;

inline constexpr int kHitHost = 0, kHitReferer = 1, kHitDocument = 2;
// The header row's texts, by column.
inline constexpr const char* kHitGridHeader[] = {"Blocked site", "-", "-"};

// The table's shape: three columns, the header row and the empty row, the
// default column width.
void DefineHitGrid(TStringGrid& grid);
// Hides the referrer and document columns.
void HideHitDetailColumns(TStringGrid& grid);
// The header texts in row 0, and the detail columns hidden.
void ShowHitGridHeader(TStringGrid& grid);

}  // namespace blinket
