/*
 * Checks a string grid both as a store of cells and as a source of change notices. Some tests read
 * and write cells directly, while others subscribe a Recorder and compare the exact list of
 * changes, including what BeginUpdate and EndUpdate merge. The rest cover the alignment event, a
 * very large row count and the selected row. Cell arguments are column first, then row, both
 * counted from zero.
 */
#include "platform/ui/StringGrid.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {
namespace {

struct Recorder {
    explicit Recorder(TStringGrid& grid) {
        // The subscription captures this object's address, so a Recorder must stay where it is
        // while its grid can still announce changes.
        grid.Subscribe([this](const TChange& c) { Changes.push_back(c); });
    }
    std::vector<TChange> Changes;
};

TEST(StringGrid, CellsRowsAndColumns) {
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(2);
    EXPECT_EQ(grid.Cells(2, 1), "");
    grid.SetCells(2, 1, "doc");
    EXPECT_EQ(grid.Cells(2, 1), "doc");
    // With 3 columns and 2 rows the last valid cell is (2, 1), so column 3 here and row 2 below
    // are each just one past the end.
    EXPECT_THROW(grid.Cells(3, 0), ERangeError);
    EXPECT_THROW(grid.SetCells(0, 2, "x"), ERangeError);
    // The argument is a column: row 0 is still empty in column 2 while row 1 holds "doc". Once row
    // 0 is filled too, the answer is -1.
    EXPECT_EQ(grid.FirstEmptyRow(2), 0);
    grid.SetCells(2, 0, "-");
    EXPECT_EQ(grid.FirstEmptyRow(2), -1);
    grid.SetColCount(1);
    grid.SetColCount(3);
    EXPECT_EQ(grid.Cells(2, 1), "");  // cells beyond a smaller count are dropped
    grid.SetDefaultColWidth(320);
    grid.SetColWidths(1, -1);
    EXPECT_EQ(grid.ColWidths(0), 320);
    EXPECT_EQ(grid.ColWidths(1), -1);
    EXPECT_THROW(grid.SetRowCount(0), ERangeError);
}

TEST(StringGrid, ChangesAreAnnouncedByRowRange) {
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(2);
    Recorder rec(grid);
    grid.SetRowCells(1, {"h", "r", "d"});
    grid.SetRowCount(4);
    grid.SetRowCount(3);
    // Ranges include both ends: growing from 2 to 4 rows inserts 2 to 3, and shrinking from 4 to 3
    // removes 3 to 3.
    EXPECT_EQ(rec.Changes, (std::vector<TChange>{{TChangeKind::Cells, 1, 1},
                                                {TChangeKind::RowsInserted, 2, 3},
                                                {TChangeKind::RowsRemoved, 3, 3}}));
}

TEST(StringGrid, UpdatesAreGatheredIntoOneRangeEach) {
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(2);
    Recorder rec(grid);
    grid.BeginUpdate();
    // Pass i writes row i + 1 and then appends row i + 2. The writes therefore cover rows 1 to
    // 1000 and the insertions rows 2 to 1001, and the insertion is announced first although a
    // write came first.
    for (int i = 0; i < 1000; ++i) {
        grid.SetRowCells(grid.RowCount() - 1, {"h", "r", "d"});
        grid.SetRowCount(grid.RowCount() + 1);
    }
    EXPECT_TRUE(rec.Changes.empty());
    grid.EndUpdate();
    EXPECT_EQ(rec.Changes, (std::vector<TChange>{{TChangeKind::RowsInserted, 2, 1001}, {TChangeKind::Cells, 1, 1000}}));
    rec.Changes.clear();
    grid.BeginUpdate();
    // The grid holds 1002 rows here. Removing and inserting within one batch is not reported as
    // two ranges but as a single Reset.
    grid.SetRowCount(2);
    grid.SetRowCount(3);
    grid.EndUpdate();
    EXPECT_EQ(rec.Changes, (std::vector<TChange>{{TChangeKind::Reset}}));
}

TEST(StringGrid, MillionsOfRowsStayCheap) {
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(3'000'000);
    grid.SetRowCells(2'999'999, {"host", " ", "/"});
    EXPECT_EQ(grid.Cells(0, 2'999'999), "host");
    EXPECT_EQ(grid.Cells(0, 1'500'000), "");
}

TEST(StringGrid, CellAlignmentEventOnlyForNonEmptyCells) {
    TApplication app;
    TStringGrid grid(nullptr, nullptr);
    grid.SetColCount(3);
    grid.SetRowCount(2);
    grid.SetCells(0, 0, "Blocked site");
    std::vector<std::pair<int, int>> raised;
    grid.OnGetCellAlignment = [&](TComponent*, int col, int row, TAlignment& a) {
        raised.emplace_back(col, row);
        a = TAlignment::taCenter;
    };
    // An empty cell gets the default without raising the event, so the list below holds only (0,
    // 0).
    EXPECT_EQ(grid.GetCellAlignment(0, 1), TAlignment::taLeftJustify);
    EXPECT_EQ(grid.GetCellAlignment(0, 0), TAlignment::taCenter);
    EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{0, 0}}));
    std::string reported;
    app.OnException = [&](TComponent*, const std::exception& e) { reported = e.what(); };
    grid.OnGetCellAlignment = [](TComponent*, int, int, TAlignment&) { throw Exception("paint failed"); };
    // The handler throws before it sets an alignment, so the default is returned and the error
    // goes to the application.
    EXPECT_EQ(grid.GetCellAlignment(0, 0), TAlignment::taLeftJustify);
    EXPECT_EQ(reported, "paint failed");
}

TEST(StringGrid, SelectedRowFollowsClicksAndShrinking) {
    TStringGrid grid(nullptr, nullptr);
    grid.SetRowCount(10);
    EXPECT_EQ(grid.Row(), 1);
    int clicks = 0;
    grid.OnClick = [&](TComponent*) { ++clicks; };
    grid.ClickRow(7);
    EXPECT_EQ(grid.Row(), 7);
    EXPECT_EQ(clicks, 1);
    grid.SetRowCount(3);
    // Row 7 no longer exists with 3 rows, so the selection moves to the last one, index 2.
    EXPECT_EQ(grid.Row(), 2);
}

}  // namespace
}  // namespace blinket
