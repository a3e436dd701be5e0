/*
 * Gives the hit table its shape, header texts and hidden columns.
 */
#include "app/HitGrid.h"

#include "platform/ui/StringGrid.h"

namespace blinket {

void DefineHitGrid(TStringGrid& grid) {
    grid.SetColCount(3);
    grid.SetRowCount(2);
    grid.SetDefaultColWidth(320);
}

// Hidden cells keep their text, from which the detail box and the export read.
void HideHitDetailColumns(TStringGrid& grid) {
    grid.SetColWidths(kHitReferer, -1);
    grid.SetColWidths(kHitDocument, -1);
}

void ShowHitGridHeader(TStringGrid& grid) {
    grid.SetRowCells(0, {kHitGridHeader[kHitHost], kHitGridHeader[kHitReferer], kHitGridHeader[kHitDocument]});
    HideHitDetailColumns(grid);
}

}  // namespace blinket
