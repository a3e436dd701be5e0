/*
 * Shows a grid in a table view and carries the user's clicks back to it. The view and its model
 * are separate bindings to the same grid, so Apply flushes the model first and only then sets
 * columns and selection against up-to-date rows. Header clicks, row changes and the popup menu go
 * to the grid through its Click methods and PopupMenu. FApplying marks selection changes that come
 * from the grid, so they are not sent back as clicks.
 */
#include "platform/ui/qt/QtGridView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtGridModel.h"
#include "platform/ui/qt/QtMenu.h"

namespace blinket {

namespace {

// The grid's row height in the window definition (the header row included).
constexpr int kRowHeight = 16;

Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
        case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
        case TAlignment::taLeftJustify: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Asks the grid how to align each non-empty cell it paints.
class TGridDelegate : public QStyledItemDelegate {
public:
    TGridDelegate(TQtGridModel& model, QObject* parent) : QStyledItemDelegate(parent), FModel(model) {}

protected:
    // The base call must come first, as it fills option->text, which the test below reads. Cells
    // without text, tick boxes among them, keep the default alignment. Qt also runs this for
    // sizeHint, so FitColumn asks the grid about each row it measures, not just the painted ones.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        TStringGrid* grid = FModel.Grid();
        if (grid == nullptr || option->text.isEmpty()) return;
        option->displayAlignment = ToQtAlignment(grid->GetCellAlignment(index.column(), FModel.GridRow(index.row())));
    }

private:
    TQtGridModel& FModel;
};

// The column header paints the grid's fixed row: raise the event for it too.
class TGridHeader : public QHeaderView {
public:
    TGridHeader(TQtGridModel& model, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FModel(model) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The column is checked against the grid itself because the header may still show columns
        // the grid has already lost.
        if (TStringGrid* grid = FModel.Grid(); grid != nullptr && grid->FixedRows() > 0 && logicalIndex < grid->ColCount() &&
                                               !grid->Cells(logicalIndex, 0).empty())
            grid->GetCellAlignment(logicalIndex, 0);
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }

private:
    TQtGridModel& FModel;
};

}  // namespace

TQtGridView::TQtGridView(TQtRegistry& registry, TStringGrid& grid, QWidget* parent)
    : QTableView(parent), TQtBinding(registry, grid, grid), FGrid(grid),
      FModel(new TQtGridModel(registry, grid, this)) {
    setObjectName(QString::fromStdString(grid.Name()));
    auto* header = new TGridHeader(*FModel, this);
    setHorizontalHeader(header);
    // Has to precede the selectionModel() connection further down: setModel creates the selection
    // model.
    setModel(FModel);
    setItemDelegate(new TGridDelegate(*FModel, this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Ticks are reached by the keyboard too (Tab, then Space).
    setFocusPolicy(grid.CheckColumn() >= 0 ? Qt::StrongFocus : Qt::ClickFocus);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered first because the style's own minimum could be larger than kRowHeight and would win
    // over it.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    // A docked grid changes width with its window: its last column takes what is left.
    header->setStretchLastSection(grid.Align() != TAlign::alNone);
    header->setHighlightSections(false);
    header->setSectionsClickable(static_cast<bool>(grid.OnHeaderClick));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(kRowHeight + 1);

    // A reset clears the view's selection and may rebuild its columns, so widths, hidden columns
    // and the selected row are put back from the grid.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumns();
        ApplySelection();
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int col) {
        if (Attached()) FGrid.ClickHeader(col);
    });
    if (grid.PopupMenu != nullptr) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowPopupMenu(at); });
    }
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Skips changes made by ApplySelection, and the invalid index reported when the
                // current row is cleared.
                if (FApplying || !Attached() || !current.isValid()) return;
                FGrid.ClickRow(FModel->GridRow(current.row()));
            });
    Apply(kAllKinds);
}

void TQtGridView::ShowPopupMenu(const QPoint& at) {
    const QModelIndex index = indexAt(at);
    if (!Attached() || !index.isValid() || FGrid.PopupMenu == nullptr) return;
    // The menu acts on the row under the pointer: select it first.
    FGrid.ClickRow(FModel->GridRow(index.row()));
    // Asked again in case the click ended the binding; everything below reads FGrid.
    if (!Attached()) return;
    QMenu menu(this);
    menu.setObjectName(QString::fromStdString(FGrid.PopupMenu->Name()));
    TQtMenu entries(Registry(), *FGrid.PopupMenu->Items(), menu);
    // Blocks until the menu closes, so menu and entries can be locals; entries, declared last, is
    // destroyed before the menu it fills.
    menu.exec(viewport()->mapToGlobal(at));
}

void TQtGridView::ApplyColumns() {
    if (!Attached()) return;
    for (int col = 0; col < FModel->columnCount(); ++col) {
        // Columns the model still publishes but the grid no longer has get -1 and are hidden like
        // any other negative width.
        const int width = col < FGrid.ColCount() ? FGrid.ColWidths(col) : -1;
        setColumnHidden(col, width < 0);
        if (width >= 0) setColumnWidth(col, width);
    }
}

void TQtGridView::FitColumn() {
    const int col = FGrid.FitColumn();
    if (!Attached() || col >= FModel->columnCount() || isColumnHidden(col)) return;
    // Starts from the configured width, which is therefore the minimum: 80 with texts needing 60
    // and 130 gives 130, with texts needing only 60 it stays 80. Every row is measured, so the
    // cost grows with the row count.
    int width = FGrid.ColWidths(col);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = 0; row < FModel->rowCount(); ++row)
        width = std::max(width, itemDelegate()->sizeHint(option, FModel->index(row, col)).width());
    setColumnWidth(col, width);
}

void TQtGridView::ApplySelection() {
    if (!Attached()) return;
    FApplying = true;
    const int row = FModel->TableRow(FGrid.Row());
    // A grid row inside the fixed rows, or past those published, has no table row and clears the
    // selection: grid row 0 with one fixed row gives -1.
    if (row < 0 || row >= FModel->rowCount()) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    } else {
        // Puts the current index in the first visible column, or in the last one if all are
        // hidden; the Rows flag selects the whole row either way.
        int col = 0;
        while (col < FModel->columnCount() - 1 && isColumnHidden(col)) ++col;
        const QModelIndex index = FModel->index(row, col);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    FApplying = false;
}

void TQtGridView::Apply(std::uint64_t kinds) {
    // Rows first, so that a selection may name a row appended in the same batch.
    FModel->Flush();
    ApplyControl(*this, FGrid, kinds);
    if ((kinds & (KindBit(TChangeKind::Columns) | KindBit(TChangeKind::Reset))) != 0) ApplyColumns();
    // Runs after ApplyColumns, which sets the column back to its configured width and would undo
    // the fit.
    if (FGrid.FitColumn() >= 0 &&
        (kinds & (KindBit(TChangeKind::Columns) | KindBit(TChangeKind::Reset) | KindBit(TChangeKind::Cells) |
                  KindBit(TChangeKind::RowsInserted) | KindBit(TChangeKind::RowsRemoved))) != 0)
        FitColumn();
    if ((kinds & (KindBit(TChangeKind::Selection) | KindBit(TChangeKind::Reset) | KindBit(TChangeKind::RowsRemoved) |
                  KindBit(TChangeKind::RowsInserted))) != 0)
        ApplySelection();
}

}  // namespace blinket
