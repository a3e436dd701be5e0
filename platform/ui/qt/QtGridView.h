// TQtGridView: a model grid (TStringGrid) shown as a QTableView over a
// TQtGridModel: whole-row selection, fixed 16-pixel rows, the fixed row as the
// column header, hidden columns for width -1, the selected row kept in step
// with the model both ways; a docked grid's last column takes the width left.
// Painting a non-empty cell (header cells included) raises the grid's
// OnGetCellAlignment and uses the alignment it returns; the grid's FitColumn
// is as wide as its widest text. A right click on a row selects it and opens
// the grid's PopupMenu there.
// Internal to the Qt front.
#pragma once

#include <QTableView>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TStringGrid;
class TQtGridModel;

class TQtGridView : public QTableView, public TQtBinding {
    Q_OBJECT

public:
    TQtGridView(TQtRegistry& registry, TStringGrid& grid, QWidget* parent);

    TQtGridModel& GridModel() const { return *FModel; }

protected:
    void Apply(std::uint64_t kinds) override;

private:
    void ApplyColumns();
    // Widens the grid's FitColumn to its widest text.
    void FitColumn();
    void ApplySelection();
    void ShowPopupMenu(const QPoint& at);

    TStringGrid& FGrid;
    TQtGridModel* FModel;
    bool FApplying = false;
};

}  // namespace blinket
