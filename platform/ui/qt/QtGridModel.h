// TQtGridModel: a model grid (TStringGrid) as a Qt table model. The grid's
// fixed rows become the column headers, the other rows the table's rows; no
// item is stored per cell, the view reads the grid's cells as it paints. The
// model publishes its own row count: appended rows gathered during a batch of
// queued units are announced as one insertion at the batch end, so a burst of
// hits costs one view update however many rows it adds. Removals, column
// changes and clears are announced as a reset. The grid's check column shows
// tick boxes, whose ticks go to the grid's ToggleCheck. Internal to the Qt front.
#pragma once

#include <QAbstractTableModel>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TStringGrid;

class TQtGridModel : public QAbstractTableModel, public TQtBinding {
    Q_OBJECT

public:
    TQtGridModel(TQtRegistry& registry, TStringGrid& grid, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Null once the grid is destroyed.
    TStringGrid* Grid() const { return Attached() ? &FGrid : nullptr; }
    // Grid row of a table row and back; the table starts below the fixed rows.
    int GridRow(int tableRow) const { return tableRow + FFixedRows; }
    int TableRow(int gridRow) const { return gridRow - FFixedRows; }

protected:
    void Gather(const TChange& change) override;
    void Apply(std::uint64_t kinds) override;
    void Detached() override;

private:
    bool HasCell(int col, int gridRow) const;
    bool IsCheckColumn(int col) const;

    TStringGrid& FGrid;
    // What the views were told.
    int FPublishedRows = 0;
    int FPublishedCols = 0;
    int FFixedRows = 0;
    // Gathered since the last flush.
    bool FReset = false;
    int FCellsFirst = -1;
    int FCellsLast = -1;
};

}  // namespace blinket
