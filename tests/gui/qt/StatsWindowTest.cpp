// The Statistics window through the Qt front: both tables with counts and
// shares, sorting by a header click, both charts, the period list, live
// update after a flush, "Clear Statistics…" asking first, the host menu named
// after the row, and every text whole at any scale (gui_qt_stats_scale2 runs
// that case at QT_SCALE_FACTOR=2) in a window that resizes.
#include <gtest/gtest.h>

#if __has_include("app/stats/ui/StatsWindow.h")

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QComboBox>
#include <QFontMetrics>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "QtTestSupport.h"
#include "app/stats/StatsKeeper.h"
#include "app/stats/ui/StatsWindow.h"
#include "platform/rtl/Exception.h"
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
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use Window
        // without checking it again.
        ASSERT_NE(Window, nullptr);
    }

    QTableView& Table(const char* name) const {
        auto* table = Window->findChild<QTableView*>(name);
        EXPECT_NE(table, nullptr) << name;
        return *table;
    }
    // An invalid index gives an empty QVariant and so an empty string, which is how the tests
    // recognise a table without rows.
    static QString Cell(QTableView& table, int row, int col) {
        return table.model()->index(row, col).data().toString();
    }
    // The bars of a chart, as numbers.
    QList<qreal> Bars(const char* name) const {
        // Reads only the first set of the first series. A chart without series gives an empty
        // list, so callers assert the size before they call last().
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
    EXPECT_TRUE(summary.contains("\nHTTP 3 (60.0%), HTTPS 2 (40.0%)\nHTTPS: 1 with the local certificate authority, 1 refused"))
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

    // The period is picked in the list at the top, by the keyboard as by the mouse.
    auto* period = Window->findChild<QComboBox*>("PeriodBox");
    ASSERT_NE(period, nullptr);
    ASSERT_EQ(period->count(), 3);
    EXPECT_EQ(period->itemText(0), "Today");
    EXPECT_EQ(period->itemText(1), "Last 7 days");
    EXPECT_EQ(period->itemText(2), "Last 30 days");
    EXPECT_EQ(period->currentIndex(), 0);
    QTest::keyClick(period, Qt::Key_Down);
    QTest::keyClick(period, Qt::Key_Down);
    Ready();
    EXPECT_EQ(Stats->Days(), 30);
    EXPECT_EQ(period->currentIndex(), 2);
    EXPECT_TRUE(Window->findChild<QLabel*>("Summary")->text().startsWith("Last 30 days"));
    // The program's own choice shows in the list, without a second read of its own.
    Stats->SetDays(7);
    Ready();
    EXPECT_EQ(period->currentText(), "Last 7 days");
    EXPECT_TRUE(Window->findChild<QLabel*>("Summary")->text().startsWith("Last 7 days"));
    EXPECT_THROW(Stats->SetDays(2), ERangeError);
    EXPECT_EQ(Stats->Days(), 7);
    // The menu keeps what is not a period.
    EXPECT_EQ(Stats->Statistics1->Count(), 3);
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
        return std::make_pair(qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).first()),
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
        const QStringList labels = x->categoriesLabels();
        EXPECT_GE(labels.size(), 4) << name;
        EXPECT_LE(labels.size(), 8) << name;
        // Each label, centred under its bar, keeps clear of the next and stays in the chart: drawn whole.
        const QChartView* view = Window->findChild<QChartView*>(name);
        const QRectF plot = view->chart()->plotArea();
        const QFontMetrics metrics(x->labelsFont());
        double left = 0;  // where the label before ends
        for (const QString& label : labels) {
            const double centre = plot.left() + (x->endValue(label) - x->min()) / (x->max() - x->min()) * plot.width();
            const double half = metrics.horizontalAdvance(label) / 2.0;
            EXPECT_LE(left, centre - half) << name << ": " << label.toStdString();
            left = centre + half;
        }
        EXPECT_LE(left, view->width()) << name;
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

// Every label of the window shows its whole text, the period list its longest
// choice, and the tables whole host names, at the scale the test runs with;
// a larger window gives the room to the host table, a smaller one stops at
// its least size.
TEST_F(StatsWindowTest, EveryTextIsWholeAndTheWindowResizes) {
    const std::string longHost = "an-uncommonly-long-label-for-a-tracker.metrics.cdn.advertising-network.example";
    for (int i = 0; i < 3; ++i) Keeper.Count(THitKind::hkHTTP, longHost, "https://" + longHost + "/page");
    Keeper.Count(THitKind::hkHTTPS, "ads.example", "");
    Stats->ShowStatistics();
    Ready();
    ASSERT_TRUE(Window->isVisible());

    const auto whole = [this](const char* when) {
        Settle();
        testing::ExpectLabelsShowTheirWholeText(*Window, when);
        auto* period = Window->findChild<QComboBox*>("PeriodBox");
        int longest = 0;
        for (int i = 0; i < period->count(); ++i)
            longest = std::max(longest, QFontMetrics(period->font()).horizontalAdvance(period->itemText(i)));
        EXPECT_LE(longest, period->width() - period->iconSize().width() / 2) << when;
        EXPECT_GE(period->width(), period->sizeHint().width()) << when;
        for (const char* name : {"HostGrid", "SiteGrid"}) {
            QTableView& table = Table(name);
            const QFontMetrics metrics(table.font());
            for (int row = 0; row < table.model()->rowCount(); ++row)
                EXPECT_LT(metrics.horizontalAdvance(Cell(table, row, 0)), table.columnWidth(0))
                    << when << ": " << name << " row " << row;
        }
    };
    whole("at first");
    QTableView& hosts = Table("HostGrid");
    EXPECT_EQ(Cell(hosts, 0, 0).toStdString(), longHost);

    const int before = hosts.width();
    Window->resize(Window->width() + 300, Window->height() + 200);
    ASSERT_TRUE(PumpUntil([&] {
        Settle();
        return hosts.width() >= before + 250;
    })) << hosts.width() << " from " << before;
    EXPECT_GE(hosts.height(), 150);
    whole("larger");

    Window->resize(100, 100);
    Settle();
    EXPECT_GE(Window->centralWidget()->width(), 520);
    EXPECT_GE(Window->centralWidget()->height(), 450);
    EXPECT_GE(hosts.height(), 60) << "room for a few rows";
    whole("at its least size");
}

// The host table's items name the selected row's host; on "No hits yet" they
// are disabled; each goes to its handler with the row's host.
TEST_F(StatsWindowTest, TheHostMenuNamesTheRowsHost) {
    std::vector<std::string> allowed, blocked;
    Stats->OnAllowHost = [&](const std::string& host) { allowed.push_back(host); };
    Stats->OnBlockHost = [&](const std::string& host) { blocked.push_back(host); };
    Stats->ShowStatistics();
    Ready();
    QTableView& hosts = Table("HostGrid");
    const auto offered = [&](int row, const QString& pick) {
        QStringList items;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            timer.stop();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                items += testing::Shown(action->text()) + (action->isEnabled() ? "" : " (disabled)");
                if (testing::Shown(action->text()) == pick) chosen = action;
            }
            menu->close();
            if (chosen != nullptr) chosen->trigger();
        });
        timer.start(10);
        emit hosts.customContextMenuRequested(hosts.visualRect(hosts.model()->index(row, 0)).center());
        return items.join(" | ");
    };
    EXPECT_EQ(offered(0, ""), "Allow this host (disabled) | Block this host… (disabled)");

    Keeper.Count(THitKind::hkHTTP, "ads.example", "");
    Keeper.Count(THitKind::hkHTTP, "ads.example", "");
    Keeper.Count(THitKind::hkHTTP, "pixel.example", "");
    Stats->Refresh();
    Ready();
    EXPECT_EQ(offered(1, "Allow pixel.example"), "Allow pixel.example | Block pixel.example…");
    EXPECT_EQ(offered(0, "Block ads.example…"), "Allow ads.example | Block ads.example…");
    EXPECT_EQ(allowed, (std::vector<std::string>{"pixel.example"}));
    EXPECT_EQ(blocked, (std::vector<std::string>{"ads.example"}));
}

// Not asserted pixel by pixel: a picture of the window with a few hits, written
// to the build folder (or BLINKET_SCREENSHOT_DIR) for a human to look at.
TEST_F(StatsWindowTest, Screenshot) {
    const struct {
        const char* Host;
        const char* Referer;
        int Hits;
    } hits[] = {{"ads.example", "https://news.example/a", 14}, {"pixel.tracker.example", "https://news.example/b", 9},
                {"cdn.adserver.example", "https://shop.example/", 5}, {"beacon.example", "", 2}};
    for (const auto& hit : hits)
        for (int i = 0; i < hit.Hits; ++i) Keeper.Count(i % 3 == 0 ? THitKind::hkHTTPS : THitKind::hkHTTP, hit.Host, hit.Referer);
    Stats->ShowStatistics();
    Ready();
    const char* dir = std::getenv("BLINKET_SCREENSHOT_DIR");
    const QString path = QString::fromLocal8Bit(dir != nullptr ? dir : QT_TESTCASE_BUILDDIR) + "/blinket-statistics.png";
    ASSERT_TRUE(Window->grab().save(path)) << path.toStdString();
}

}  // namespace
}  // namespace blinket

#endif
