// The Statistics window through the Qt front: both tables with counts and
// shares, sorting by a header click, both charts, the span menu, live update
// after a flush, and "Clear Statistics…" asking first.
#include <gtest/gtest.h>

#if __has_include("app/stats/ui/StatsWindow.h")

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <chrono>
#include <mutex>
#include <string>

#include "QtTestSupport.h"
#include "app/stats/StatsKeeper.h"
#include "app/stats/ui/StatsWindow.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtMainWindow.h"

namespace blinket {
namespace {

class StatsWindowTest : public testing::QtFrontFixture {
protected:
    void SetUp() override {
        QtFrontFixture::SetUp();
        App->CreateForm<TForm>();  // the main window's place
        Stats = App->CreateForm<TStatsForm>();
        Stats->SetKeeper(&Keeper);
        Window = Front->Window(*Stats);
        ASSERT_NE(Window, nullptr);
    }

    QTableView& Table(const char* name) const {
        auto* table = Window->findChild<QTableView*>(name);
        EXPECT_NE(table, nullptr) << name;
        return *table;
    }
    static QString Cell(QTableView& table, int row, int col) {
        return table.model()->index(row, col).data().toString();
    }
    // The bars of a chart, as numbers.
    QList<qreal> Bars(const char* name) const {
        auto* view = Window->findChild<QChartView*>(name);
        EXPECT_NE(view, nullptr) << name;
        if (view == nullptr || view->chart()->series().isEmpty()) return {};
        auto* series = qobject_cast<QBarSeries*>(view->chart()->series().first());
        QList<qreal> values;
        for (int i = 0; i < series->barSets().first()->count(); ++i) values << series->barSets().first()->at(i);
        return values;
    }

    void TearDown() override {
        {
            // The flush thread may still be inside OnFlushed, queueing to App,
            // when the test has seen the figures that call brought; it must be
            // out before App goes.
            std::lock_guard<std::mutex> guard(FlushedLock);
            Ended = true;
        }
        QtFrontFixture::TearDown();
    }

    // An open window reads the figures again after each flush, as the program's does.
    void RefreshAfterEachFlush() {
        Keeper.OnFlushed = [this] {
            std::lock_guard<std::mutex> guard(FlushedLock);
            if (Ended) return;
            App->Queue([this] {
                if (Stats->Visible()) Stats->Refresh();
            });
        };
    }

    // The figures are read off the UI thread: waits until what was asked is shown.
    void Ready() {
        EXPECT_TRUE(PumpUntil([this] { return !Stats->Refreshing(); })) << "the figures never came";
        Settle();
    }

    TStatsKeeper Keeper{"", 30, std::chrono::milliseconds(20)};
    TStatsForm* Stats = nullptr;
    TQtMainWindow* Window = nullptr;
    std::mutex FlushedLock;
    bool Ended = false;
};

TEST_F(StatsWindowTest, TablesChartsSortingAndSpan) {
    for (int i = 0; i < 3; ++i) Keeper.Count(THitKind::hkHTTP, "ads.example", "https://news.example/a?b=1");
    Keeper.Count(THitKind::hkHTTPS, "zzz-track.example", "");
    Keeper.Count(THitKind::hkHTTPSRefused, "aaa.example", "");
    Stats->ShowStatistics();
    Ready();
    ASSERT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), "Blinket Statistics");

    QTableView& hosts = Table("HostGrid");
    QTableView& sites = Table("SiteGrid");
    EXPECT_EQ(hosts.model()->headerData(0, Qt::Horizontal).toString(), "Blocked host");
    EXPECT_EQ(Cell(hosts, 0, 0), "ads.example");
    EXPECT_EQ(Cell(hosts, 0, 1), "3");
    EXPECT_EQ(Cell(hosts, 0, 2), "60.0%");
    EXPECT_EQ(Cell(sites, 0, 0), "https://news.example");
    EXPECT_EQ(Cell(sites, 1, 0), "(none)");
    EXPECT_EQ(Cell(sites, 1, 2), "40.0%");
    const QString summary = Window->findChild<QLabel*>("Summary")->text();
    EXPECT_TRUE(summary.contains("5 hits")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("HTTP 3 (60.0%), HTTPS 2 (40.0%: 1 with the local certificate authority, 1 refused)"))
        << summary.toStdString();

    // A click on the name heading sorts by name; on the hits heading back by hits.
    ASSERT_TRUE(hosts.horizontalHeader()->sectionsClickable());
    emit hosts.horizontalHeader()->sectionClicked(0);
    Settle();
    EXPECT_EQ(Cell(hosts, 0, 0), "aaa.example");
    EXPECT_EQ(Cell(hosts, 2, 0), "zzz-track.example");
    emit hosts.horizontalHeader()->sectionClicked(1);
    Settle();
    EXPECT_EQ(Cell(hosts, 0, 0), "ads.example");

    const QList<qreal> hours = Bars("HourChart");
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.last(), 5);
    const QList<qreal> days = Bars("DayChart");
    ASSERT_EQ(days.size(), 30);
    EXPECT_EQ(days.last(), 5);

    Stats->Days30->Click();
    Ready();
    EXPECT_EQ(Stats->Days(), 30);
    EXPECT_TRUE(Stats->Days30->Checked());
    EXPECT_FALSE(Stats->Today1->Checked());
    EXPECT_TRUE(Window->findChild<QLabel*>("Summary")->text().startsWith("Last 30 days"));
}

TEST_F(StatsWindowTest, UpdatesLiveAfterAFlush) {
    RefreshAfterEachFlush();
    Keeper.Start();
    Stats->ShowStatistics();
    Ready();
    QTableView& hosts = Table("HostGrid");
    EXPECT_EQ(Cell(hosts, 0, 0), "No hits yet");
    Keeper.Count(THitKind::hkHTTP, "live.example", "");
    ASSERT_TRUE(PumpUntil([&] { return Cell(hosts, 0, 0) == "live.example"; }));
    Keeper.Count(THitKind::hkHTTP, "live.example", "");
    ASSERT_TRUE(PumpUntil([&] { return Cell(hosts, 0, 1) == "2"; }));
}

TEST_F(StatsWindowTest, ChartsHaveReadableLabelsAndWholeSteps) {
    const auto axes = [this](const char* name) {
        QChart* chart = Window->findChild<QChartView*>(name)->chart();
        return std::make_pair(qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).first()),
                              qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first()));
    };
    Stats->ShowStatistics();
    Ready();
    auto [hours, empty] = axes("HourChart");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->max(), 1) << "an empty chart counts 0 and 1, not 1, 1, 0";
    EXPECT_EQ(empty->tickCount(), 2);
    for (int i = 0; i < 145; ++i) Keeper.Count(THitKind::hkHTTP, "ads.example", "");
    Stats->Refresh();
    Ready();
    for (const char* name : {"HourChart", "DayChart"}) {
        auto [x, y] = axes(name);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(y->max(), 150) << name;
        EXPECT_EQ(y->tickCount(), 4) << name << ": 0, 50, 100, 150";
        EXPECT_EQ(x->labelsAngle(), 0) << name;
        int shown = 0;
        for (const QString& label : x->categories()) shown += label.trimmed().isEmpty() ? 0 : 1;
        EXPECT_GE(shown, 4) << name;
        EXPECT_LE(shown, 8) << name;
    }
}

TEST_F(StatsWindowTest, EscapeClosesIt) {
    Stats->ShowStatistics();
    Ready();
    ASSERT_TRUE(Window->isVisible());
    QTest::keyClick(Window, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([this] { return !Window->isVisible(); }));
    EXPECT_FALSE(Stats->Visible());
}

TEST_F(StatsWindowTest, ClearAsksFirst) {
    Keeper.Count(THitKind::hkHTTP, "ads.example", "");
    Stats->ShowStatistics();
    Ready();
    QString asked;
    QString press = "Cancel";
    Front->OnMessageBoxShown = [&](QMessageBox& box) {
        asked = box.text();
        for (QAbstractButton* button : box.buttons())
            if (button->text() == press) button->click();
    };
    Stats->ClearStatistics1->Click();
    Ready();
    EXPECT_TRUE(asked.startsWith("Clear all statistics?")) << asked.toStdString();
    EXPECT_EQ(Cell(Table("HostGrid"), 0, 0), "ads.example") << "cancelled: nothing cleared";
    press = "Clear Statistics";
    asked.clear();
    Stats->ClearStatistics1->Click();
    Ready();
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_EQ(Cell(Table("HostGrid"), 0, 0), "No hits yet");
    EXPECT_EQ(Bars("HourChart").last(), 0);
}

}  // namespace
}  // namespace blinket

#endif
