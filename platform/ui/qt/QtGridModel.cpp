/*
 * Presents a grid to Qt's views through row and column counts of its own, which can lag behind the
 * grid while changes are being gathered. Gather folds each change into a cell range or a reset
 * flag; Apply compares the grid with the published counts and announces a reset, a repaint, an
 * insertion or nothing. Cell text is read from the grid on demand, so every read goes through
 * HasCell first.
 */
#include "platform/ui/qt/QtGridModel.h"

#include <algorithm>

#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtGridModel::TQtGridModel(TQtRegistry& registry, TStringGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), TQtBinding(registry, grid, grid), FGrid(grid) {
    FPublishedRows = grid.RowCount();
    FPublishedCols = grid.ColCount();
    FFixedRows = grid.FixedRows();
}

int TQtGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Clamped because a grid with fewer rows than fixed rows would give a negative count: 0
    // published and 1 fixed gives 0, not -1.
    return std::max(0, FPublishedRows - FFixedRows);
}

int TQtGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FPublishedCols; }

bool TQtGridModel::HasCell(int col, int gridRow) const {
    // The grid may already hold fewer rows or columns than the views were told.
    return Attached() && col >= 0 && gridRow >= 0 && col < FGrid.ColCount() && gridRow < FGrid.RowCount();
}

bool TQtGridModel::IsCheckColumn(int col) const { return Attached() && col == FGrid.CheckColumn(); }

QVariant TQtGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = GridRow(index.row());
    if (!HasCell(index.column(), row)) return {};
    if (IsCheckColumn(index.column())) {
        if (role != Qt::CheckStateRole) return {};
        return FGrid.Checked(row) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole) return {};
    return ToQString(FGrid.Cells(index.column(), row));
}

// Toggles only when the wanted state differs from the grid's, so setting a box to the state it
// already has changes nothing and still returns true.
bool TQtGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || !IsCheckColumn(index.column())) return false;
    const int row = GridRow(index.row());
    if (!HasCell(index.column(), row)) return false;
    // The user's tick: the grid flips the box and tells the program.
    if ((value.toInt() == Qt::Checked) != FGrid.Checked(row)) FGrid.ToggleCheck(row);
    return true;
}

QVariant TQtGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // Only grid row 0 supplies heading text, even when several rows are fixed.
    if (role != Qt::DisplayRole || FFixedRows == 0 || !HasCell(section, 0)) return {};
    return ToQString(FGrid.Cells(section, 0));
}

Qt::ItemFlags TQtGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsCheckColumn(index.column())) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Cell changes merge into one covering range, with -1 meaning none: 5..7 followed by 2..3 becomes
// 2..7. Removal needs a flag because rows appended in the same batch could bring the count back to
// its old value.
void TQtGridModel::Gather(const TChange& change) {
    TQtBinding::Gather(change);
    switch (change.Kind) {
        case TChangeKind::Cells:
            FCellsFirst = FCellsFirst < 0 ? change.First : std::min(FCellsFirst, change.First);
            FCellsLast = std::max(FCellsLast, change.Last);
            break;
        case TChangeKind::RowsRemoved:
        case TChangeKind::Reset: FReset = true; break;
        default: break;
    }
}

void TQtGridModel::Apply(std::uint64_t /*kinds*/) {
    const int rows = FGrid.RowCount();
    const int cols = FGrid.ColCount();
    const int fixed = std::min(FGrid.FixedRows(), rows);
    const bool reset = FReset || rows < FPublishedRows || cols != FPublishedCols || fixed != FFixedRows;
    // Copied and cleared before any signal, so a change gathered while the views react is kept for
    // the next flush.
    const int cellsFirst = FCellsFirst, cellsLast = FCellsLast;
    FReset = false;
    FCellsFirst = FCellsLast = -1;
    if (reset) {
        beginResetModel();
        FPublishedRows = rows;
        FPublishedCols = cols;
        FFixedRows = fixed;
        endResetModel();
        return;
    }
    // Cells of rows the views already know: repaint them.
    if (cellsFirst >= 0) {
        const int first = std::max(cellsFirst, FFixedRows);
        // Stops at the last published row; later ones are announced by the insertion below. With 1
        // fixed row, 10 published, 13 now and cells 0..12 changed, the header and table rows 0..8
        // repaint, then table rows 9..11 are inserted.
        const int last = std::min(cellsLast, FPublishedRows - 1);
        if (cellsFirst < FFixedRows) headerDataChanged(Qt::Horizontal, 0, FPublishedCols - 1);
        if (first <= last)
            dataChanged(index(TableRow(first), 0), index(TableRow(last), FPublishedCols - 1),
                        {Qt::DisplayRole, Qt::CheckStateRole});
    }
    if (rows > FPublishedRows) {
        beginInsertRows(QModelIndex(), TableRow(FPublishedRows), TableRow(rows - 1));
        FPublishedRows = rows;
        endInsertRows();
    }
}

// Empties the table within a reset, so the views drop their indexes and ask for no more cells.
void TQtGridModel::Detached() {
    beginResetModel();
    FPublishedRows = 0;
    FPublishedCols = 0;
    FFixedRows = 0;
    endResetModel();
}

}  // namespace blinket
