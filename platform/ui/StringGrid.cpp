/*
 * Keeps the grid's text in rows that store only as many cells as were needed; a read past them
 * gives an empty text. Changes to cells, rows, columns and selection go through Changed, which
 * announces at once or, inside a batch, gathers ranges and flags for EndUpdate. User actions run
 * in GuardedCall and reuse the same setters. The row count never falls below 1, so row 0 serves to
 * check a column alone.
 */
#include "platform/ui/StringGrid.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {

namespace {

const std::string kEmpty;

// A first of -1 means nothing gathered yet. From (-1, -1), rows 4..4 give 4..4 and then 2..2 give
// 2..4, so an untouched row between can be included.
void Widen(int& first, int& last, int from, int to) {
    first = first < 0 ? from : std::min(first, from);
    last = std::max(last, to);
}

}  // namespace

TStringGrid::TStringGrid(TComponent* owner, TControl* parent) : TControl(owner, parent), FRows(5) {}

void TStringGrid::Changed(TChangeKind kind, int first, int last) {
    if (FUpdateCount == 0) {
        Notify(kind, first, last);
        return;
    }
    switch (kind) {
        case TChangeKind::Cells: Widen(FPendingCellsFirst, FPendingCellsLast, first, last); break;
        case TChangeKind::RowsInserted:
            // Appends only: consecutive ranges join into one.
            if (FPendingInsertFirst >= 0 && first != FPendingInsertLast + 1) FPendingReset = true;
            // With 5..7 pending, 8..9 makes 5..9; a range starting elsewhere cannot be joined and
            // turns the whole batch into a Reset.
            Widen(FPendingInsertFirst, FPendingInsertLast, first, last);
            break;
        case TChangeKind::Columns: FPendingColumns = true; break;
        case TChangeKind::Selection: FPendingSelection = true; break;
        // Removal can leave gathered ranges pointing past the last row, so the batch ends as one
        // Reset instead.
        case TChangeKind::RowsRemoved:
        case TChangeKind::Reset: FPendingReset = true; break;
        default: Notify(kind, first, last); break;
    }
}

void TStringGrid::BeginUpdate() { ++FUpdateCount; }

void TStringGrid::EndUpdate() {
    if (FUpdateCount == 0 || --FUpdateCount > 0) return;
    // Copied and cleared before announcing, because a handler may change the grid or open a new
    // batch, and its changes must not mix with these.
    const bool reset = FPendingReset;
    const int insertFirst = FPendingInsertFirst, insertLast = FPendingInsertLast;
    const int cellsFirst = FPendingCellsFirst, cellsLast = FPendingCellsLast;
    const bool columns = FPendingColumns, selection = FPendingSelection;
    FPendingReset = FPendingColumns = FPendingSelection = false;
    FPendingInsertFirst = FPendingInsertLast = FPendingCellsFirst = FPendingCellsLast = -1;
    if (reset) {
        Notify(TChangeKind::Reset);
        return;
    }
    if (columns) Notify(TChangeKind::Columns);
    if (insertFirst >= 0) Notify(TChangeKind::RowsInserted, insertFirst, insertLast);
    // Inserted rows were announced first, so a subscriber knows them when told of their text. The
    // end is cut to the present row count, which a handler told just before may have lowered.
    if (cellsFirst >= 0) Notify(TChangeKind::Cells, cellsFirst, std::min(cellsLast, RowCount() - 1));
    if (selection) Notify(TChangeKind::Selection);
}

void TStringGrid::CheckCell(int col, int row) const {
    if (col < 0 || col >= FColCount || row < 0 || row >= RowCount())
        throw ERangeError("Grid index out of range (" + std::to_string(col) + ", " + std::to_string(row) + ")");
}

void TStringGrid::SetColCount(int value) {
    if (value < 1) throw ERangeError("Grid column count below 1");
    if (value == FColCount) return;
    if (value < FColCount) {
        for (auto& row : FRows)
            if (static_cast<int>(row.size()) > value) row.resize(static_cast<std::size_t>(value));
        if (static_cast<int>(FColWidths.size()) > value) FColWidths.resize(static_cast<std::size_t>(value));
    }
    FColCount = value;
    Changed(TChangeKind::Reset);
}

void TStringGrid::SetRowCount(int value) {
    if (value < 1) throw ERangeError("Grid row count below 1");
    const int old = RowCount();
    if (value == old) return;
    FRows.resize(static_cast<std::size_t>(value));
    // Growing from 5 to 8 announces rows 5..7 as inserted; shrinking back announces 5..7 as
    // removed and moves a selection on row 6 to row 4.
    if (value > old) {
        Changed(TChangeKind::RowsInserted, old, value - 1);
    } else {
        Changed(TChangeKind::RowsRemoved, value, old - 1);
        if (FRow >= value) {
            FRow = value - 1;
            Changed(TChangeKind::Selection);
        }
    }
}

void TStringGrid::SetFixedRows(int value) {
    if (value < 0 || value >= RowCount()) throw ERangeError("Fixed rows out of range");
    if (value == FFixedRows) return;
    FFixedRows = value;
    Changed(TChangeKind::Reset);
}

const std::string& TStringGrid::Cells(int col, int row) const {
    CheckCell(col, row);
    const auto& cells = FRows[static_cast<std::size_t>(row)];
    return col < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(col)] : kEmpty;
}

void TStringGrid::SetCells(int col, int row, std::string value) {
    CheckCell(col, row);
    auto& cells = FRows[static_cast<std::size_t>(row)];
    // Clearing a cell that was never stored changes nothing and is not announced; text in column 3
    // makes a shorter row 4 cells long.
    if (col >= static_cast<int>(cells.size())) {
        if (value.empty()) return;
        cells.resize(static_cast<std::size_t>(col) + 1);
    }
    cells[static_cast<std::size_t>(col)] = std::move(value);
    Changed(TChangeKind::Cells, row, row);
}

void TStringGrid::SetRowCells(int row, std::vector<std::string> values) {
    CheckCell(0, row);
    // Checked before any write, so a refused call leaves the row as it was. Cells past the given
    // values keep their text.
    if (static_cast<int>(values.size()) > FColCount) throw ERangeError("More values than grid columns");
    auto& cells = FRows[static_cast<std::size_t>(row)];
    if (cells.size() < values.size()) cells.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) cells[i] = std::move(values[i]);
    Changed(TChangeKind::Cells, row, row);
}

void TStringGrid::ClearCol(int col) {
    CheckCell(col, 0);
    for (auto& cells : FRows)
        if (col < static_cast<int>(cells.size())) cells[static_cast<std::size_t>(col)].clear();
    Changed(TChangeKind::Cells, 0, RowCount() - 1);
}

int TStringGrid::FirstEmptyRow(int col) const {
    CheckCell(col, 0);
    for (int row = 0; row < RowCount(); ++row)
        if (Cells(col, row).empty()) return row;
    return -1;
}

void TStringGrid::SetDefaultColWidth(int value) {
    if (value == FDefaultColWidth) return;
    FDefaultColWidth = value;
    Changed(TChangeKind::Columns);
}

int TStringGrid::ColWidths(int col) const {
    CheckCell(col, 0);
    // A stored 0 means no width of its own, so the column follows the default; the hiding -1 is
    // returned as it is.
    if (col < static_cast<int>(FColWidths.size()) && FColWidths[static_cast<std::size_t>(col)] != 0)
        return FColWidths[static_cast<std::size_t>(col)];
    return FDefaultColWidth;
}

void TStringGrid::SetColWidths(int col, int width) {
    CheckCell(col, 0);
    if (col >= static_cast<int>(FColWidths.size())) FColWidths.resize(static_cast<std::size_t>(col) + 1, 0);
    if (FColWidths[static_cast<std::size_t>(col)] == width) return;
    FColWidths[static_cast<std::size_t>(col)] = width;
    Changed(TChangeKind::Columns);
}

void TStringGrid::SetRow(int row) {
    if (row < 0 || row >= RowCount()) throw ERangeError("Grid row out of range (" + std::to_string(row) + ")");
    if (row == FRow) return;
    FRow = row;
    Changed(TChangeKind::Selection);
}

TAlignment TStringGrid::GetCellAlignment(int col, int row) {
    TAlignment alignment = Alignment;
    if (!OnGetCellAlignment || col < 0 || col >= FColCount || row < 0 || row >= RowCount()) return alignment;
    if (Cells(col, row).empty()) return alignment;
    // The handler works on a copy, so one that fails after setting it leaves the grid's own
    // alignment in force.
    TAlignment wanted = alignment;
    if (Application != nullptr) {
        if (Application->Guarded(this, [&] { OnGetCellAlignment(this, col, row, wanted); })) alignment = wanted;
    } else {
        OnGetCellAlignment(this, col, row, wanted);
        alignment = wanted;
    }
    return alignment;
}

void TStringGrid::ClickRow(int row) {
    GuardedCall(this, [this, row] {
        // Inside the guard, so a row out of range is handled like a failing handler, and OnClick
        // does not fire.
        SetRow(row);
        if (OnClick) OnClick(this);
    });
}

void TStringGrid::ClickHeader(int col) {
    GuardedCall(this, [this, col] {
        if (OnHeaderClick) OnHeaderClick(this, col);
    });
}

bool TStringGrid::Checked(int row) const {
    if (FCheckColumn < 0 || FCheckColumn >= FColCount) return false;
    return Cells(FCheckColumn, row) == "1";
}

void TStringGrid::SetChecked(int row, bool value) {
    if (FCheckColumn < 0 || FCheckColumn >= FColCount) throw ERangeError("Grid has no check column");
    SetCells(FCheckColumn, row, value ? "1" : "0");
}

void TStringGrid::ToggleCheck(int row) {
    GuardedCall(this, [this, row] {
        // Without a check column SetChecked throws and the event does not fire; otherwise the cell
        // already holds the new state when the handler runs.
        const bool checked = !Checked(row);
        SetChecked(row, checked);
        if (OnCheckboxToggled) OnCheckboxToggled(this, FCheckColumn, row, checked);
    });
}

}  // namespace blinket
