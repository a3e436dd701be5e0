// TStringGrid: a grid of text cells addressed by column and row, with a fixed
// header row, column widths (-1 hides a column), a selected row and the
// OnGetCellAlignment event a front raises while painting a non-empty cell, and
// an optional column of tick boxes (a cell holding "1" is ticked, any other
// text is not; the front shows a box in place of the text).
// Rows are stored as vectors of strings (an empty row costs one empty vector),
// so millions of rows stay cheap; the front shows them through a model/view
// table. Changes are announced by row range: Cells(first,last),
// RowsInserted(first,last), RowsRemoved(first,last); Columns and Reset for the
// rest. Between BeginUpdate and EndUpdate they are gathered and announced once
// at the end (inserted rows merged into one range). UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace blinket {

class TPopupMenu;

class TStringGrid : public TControl {
public:
    using TNotifyEvent = std::function<void(TComponent* sender)>;
    using TGetCellAlignmentEvent =
        std::function<void(TComponent* sender, int col, int row, TAlignment& alignment)>;

    TStringGrid(TComponent* owner, TControl* parent);

    int ColCount() const { return FColCount; }
    // Cells beyond a smaller count are dropped. ERangeError below 1.
    void SetColCount(int value);
    int RowCount() const { return static_cast<int>(FRows.size()); }
    // Rows are appended empty or removed from the end. ERangeError below 1.
    void SetRowCount(int value);
    int FixedRows() const { return FFixedRows; }
    void SetFixedRows(int value);

    // ERangeError for a cell outside the grid.
    const std::string& Cells(int col, int row) const;
    void SetCells(int col, int row, std::string value);
    // Writes the first values.size() cells of row (extra values are an ERangeError).
    void SetRowCells(int row, std::vector<std::string> values);
    // Empties every cell of the column (announced as Cells of all rows).
    void ClearCol(int col);
    // The first row, from row 0 down, whose cell in col is empty; -1 when none.
    int FirstEmptyRow(int col) const;

    int DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int value);
    // A column's width in pixels; -1 hides it.
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    // The selected row (whole-row selection); starts at the first non-fixed row.
    int Row() const { return FRow; }
    // ERangeError outside 0..RowCount-1.
    void SetRow(int row);

    void BeginUpdate();
    void EndUpdate();

    // For fronts: the alignment of a cell being painted. Raises
    // OnGetCellAlignment when the cell is not empty; errors go to the
    // application's exception handler and leave the alignment as it was.
    TAlignment GetCellAlignment(int col, int row);
    // The user clicked a row: it becomes the selected row, then OnClick fires.
    void ClickRow(int row);
    // The user clicked the header of col: OnHeaderClick fires (a sortable
    // table sorts itself). A front offers the gesture only when the event is
    // set when it builds the grid.
    void ClickHeader(int col);

    // The column shown as tick boxes; -1 (the default): none. Set it before
    // the front builds the grid.
    int CheckColumn() const { return FCheckColumn; }
    void SetCheckColumn(int col) { FCheckColumn = col; }
    // Whether row's box in the check column is ticked (false without one).
    bool Checked(int row) const;
    // The program's own change of a box; ERangeError without a check column.
    void SetChecked(int row, bool value);
    // The user ticked or cleared row's box: it flips, then OnCheckboxToggled
    // fires with the new state. Errors go to the application's exception handler.
    void ToggleCheck(int row);

    TAlignment Alignment = TAlignment::taLeftJustify;
    // The menu a right click on a row opens, after the click made the row the
    // selected one (ClickRow); not owned. Set it before the front builds the grid.
    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TGetCellAlignmentEvent OnGetCellAlignment;
    std::function<void(TComponent* sender, int col)> OnHeaderClick;
    // The column a front makes as wide as its widest text (and no narrower
    // than its width), so that none of it is cut off: the grid scrolls
    // sideways when it does not fit. -1 (the default): none. Set it before
    // the front builds the grid.
    int FitColumn() const { return FFitColumn; }
    void SetFitColumn(int col) { FFitColumn = col; }

    std::function<void(TComponent* sender, int col, int row, bool checked)> OnCheckboxToggled;

private:
    void CheckCell(int col, int row) const;
    void Changed(TChangeKind kind, int first = -1, int last = -1);

    std::vector<std::vector<std::string>> FRows;
    std::vector<int> FColWidths;
    int FColCount = 5;
    int FFixedRows = 1;
    int FDefaultColWidth = 64;
    int FRow = 1;
    int FCheckColumn = -1;
    int FFitColumn = -1;

    // Gathered while updating.
    int FUpdateCount = 0;
    bool FPendingReset = false;
    int FPendingInsertFirst = -1;
    int FPendingInsertLast = -1;
    int FPendingCellsFirst = -1;
    int FPendingCellsLast = -1;
    bool FPendingColumns = false;
    bool FPendingSelection = false;
};

}  // namespace blinket
