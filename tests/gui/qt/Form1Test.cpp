// Blinket's own window (TForm1) through the Qt front: the window definition as
// the user sees it, both menus, logging through the menus, a queued burst of
// hits, the detail box after a selection, the hit table's menu, a failed
// export, the hide question and the tray.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QSet>
#include <QTest>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QtTestSupport.h"
#include "app/Tolvane.h"
#include "Lib/System/BkVersion.h"
#include "app/BlinketIcon.h"
#include "app/stats/ui/StatsFront.h"
#include "app/stats/ui/StatsWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/qt/QtGridModel.h"
#include "platform/ui/qt/QtGridView.h"
#include "platform/ui/qt/QtMainWindow.h"
#include "platform/ui/qt/QtTray.h"

namespace blinket {
namespace {

namespace fs = std::filesystem;

using testing::Shown;

// Each test gets its own home folder, a started main form and the Qt window that shows it. Tests
// act on either side, calling the form as the program does or triggering Qt actions as a user
// does, and then read the other side to see that the change arrived.
class Form1Test : public testing::QtFrontFixture {
protected:
    // The folder and the bind address come before the form is started, because starting it already
    // switches the server on and would read them too late otherwise. Port 0 lets the system pick a
    // free port, so parallel runs don't collide on a fixed one.
    void SetUp() override {
        Home = testing::FreshHome("blinket-qt-");
        // The window switches its server and HTTPS on at start: any free loopback port.
        ::setenv("BLINKET_TLS_BIND", "127.0.0.1:0", 1);
        QtFrontFixture::SetUp();
        Form = StartMainForm(*App, {}, BlinketIcon());
        Window = Front->Window(*Form);
        // A fatal assertion in SetUp keeps the test body from running, so the tests can use Window
        // without checking it again.
        ASSERT_NE(Window, nullptr);
    }

    // The base class tears down first and the folder goes last, so whatever still runs or writes
    // during that teardown finds its home folder in place.
    void TearDown() override {
        QtFrontFixture::TearDown();
        fs::remove_all(Home);
    }

    // SetUp leaves the showing to the tests, since some look only at menus and need no visible
    // window. The assertion here ends just this helper: after a failure the calling test still
    // carries on with its next line.
    void ShowWindow() {
        Form->Show();
        Settle();
        ASSERT_TRUE(Window->isVisible());
    }

    // The menu entries of a menu bar or menu, separators included, in order.
    static QList<QAction*> Entries(QWidget* container) { return container->actions(); }

    // Searches depth first: an action is compared before its submenu is entered, so asking for a
    // menu's own name returns the entry that opens it, not something inside. A name that isn't
    // found gives nullptr, and the many calls that chain directly onto the result rely on the name
    // being there.
    static QAction* Named(QWidget* container, const char* name) {
        for (QAction* action : container->actions()) {
            if (action->objectName() == name) return action;
            if (action->menu() != nullptr)
                if (QAction* inner = Named(action->menu(), name)) return inner;
        }
        return nullptr;
    }

    // The export test also needs this path, to block the file the export wants to write.
    fs::path Home;
    TForm1* Form = nullptr;
    TQtMainWindow* Window = nullptr;
};

TEST_F(Form1Test, WindowIsTheFixedSizeCentredWindowOfTheDefinition) {
    ShowWindow();
    // The version is a string literal joined to the prefix by the compiler, so this check follows
    // a version change without an edit. The next line then asks for a longer title, which proves
    // that something follows the version without fixing its wording.
    EXPECT_TRUE(Window->windowTitle().startsWith("Blinket v" BLINKET_VERSION));
    EXPECT_GT(Window->windowTitle().size(), QString("Blinket v" BLINKET_VERSION).size()) << "with the maker's notice";
    // The client area is measured, without menu bar or frame, because the definition's size counts
    // just the surface that holds the controls.
    EXPECT_EQ(Window->Client().size(), QSize(318, 457));
    // Equal minimum and maximum sizes are what make the window fixed; neither number alone would
    // stop a resize.
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(Window->windowIcon().isNull());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The distance is the horizontal offset plus the vertical one, and 40 leaves room for frame
    // and menu bar. A centre 10 pixels to the right and 25 too low gives 35 and passes; 10 and 35
    // gives 45 and fails.
    EXPECT_LE((Window->frameGeometry().center() - screen.center()).manhattanLength(), 40);
}

TEST_F(Form1Test, ThePanelsAddedLinesShowTheirLongestTextsWhole) {
    ShowWindow();
    auto* panel = Window->findChild<QGroupBox*>("JvGroupBox1");
    ASSERT_NE(panel, nullptr);
    // The texts are set on the form's labels directly, so the check doesn't depend on the server
    // reaching a state such as a port in use.
    Form->Label6->SetCaption("Browser address: off");
    Form->Label7->SetCaption("HTTPS: Off (port in use)");
    // Each of these captions has two lines in one label, so both the width of the longer line and
    // the height of two lines are tested.
    for (const char* blocking : {"Blocking: 1,000,000 domains\r\nBrowsers: off", "Blocking: 1,000,000 names\r\nBrowsers: on",
                                 "Blocking: not Blinket's\r\nBrowsers: on", "Blocking: torn block\r\nBrowsers: off"}) {
        Form->Label8->SetCaption(blocking);
        // Pending layout and repaint events run before measuring, so the check sees the label with
        // the caption just set and not the one before.
        QCoreApplication::processEvents();
        testing::ExpectLabelsShowTheirWholeText(*panel, blocking);
    }
}

TEST_F(Form1Test, ControlsSitWhereTheDefinitionPutsThem) {
    ShowWindow();
    struct Case {
        const char* name;
        QRect geometry;
        const char* parent;
    };
    // Each rectangle is relative to the parent named beside it, not to the window. Label2 at x 80
    // inside JvGroupBox1, which itself starts at x 148, therefore sits at 228 in the client area.
    // Moving a control to another parent changes its numbers even if it stays put on screen.
    const std::vector<Case> cases = {
        {"LB1", {8, 6, 133, 203}, "client"},        {"SG1", {8, 222, 301, 145}, "client"},
        {"Memo1", {8, 378, 301, 69}, "client"},     {"JvGroupBox1", {148, 4, 161, 207}, "client"},
        {"Label1", {8, 24, 81, 97}, "JvGroupBox1"}, {"Label2", {80, 24, 73, 13}, "JvGroupBox1"},
        {"Label3", {80, 50, 73, 17}, "JvGroupBox1"}, {"Label4", {80, 77, 73, 13}, "JvGroupBox1"},
        {"Label5", {80, 102, 73, 13}, "JvGroupBox1"}, {"Label6", {8, 126, 145, 13}, "JvGroupBox1"},
        {"Label7", {8, 148, 145, 13}, "JvGroupBox1"}, {"Label8", {8, 170, 145, 28}, "JvGroupBox1"},
    };
    for (const Case& c : cases) {
        auto* widget = Window->findChild<QWidget*>(c.name);
        // A missing widget stops the test here, since the following lines would dereference it; a
        // wrong place or parent is merely recorded, so one run reports every misplaced control.
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), c.parent) << c.name;
        EXPECT_TRUE(widget->isVisible()) << c.name;
    }
    EXPECT_EQ(Window->findChild<QGroupBox*>("JvGroupBox1")->title(), "Server Information");
    EXPECT_EQ(Window->findChild<QGroupBox*>("JvGroupBox1")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // The four headings are one label with blank lines between them, while their values are
    // separate labels. The values line up with the headings only as long as the line height and
    // the fixed positions above agree.
    EXPECT_EQ(Window->findChild<QLabel*>("Label1")->text(),
              "Server Status:\n\nNo. of Hits:\n\nHit Logging:\n\nImage Size:");
    EXPECT_EQ(Window->findChild<QLabel*>("Label2")->text(), "Running...");
    EXPECT_EQ(Window->findChild<QLabel*>("Label3")->text(), "0 Hits");
    EXPECT_EQ(Window->findChild<QLabel*>("Label4")->text(), "Off");
    // The size itself depends on the images found, so just the unit is checked; the two labels
    // below it are likewise held to their fixed beginning.
    EXPECT_TRUE(Window->findChild<QLabel*>("Label5")->text().endsWith(" bytes"));
    EXPECT_TRUE(Window->findChild<QLabel*>("Label7")->text().startsWith("HTTPS: "));
    EXPECT_TRUE(Window->findChild<QLabel*>("Label8")->text().startsWith("Blocking: "));

    auto* memo = Window->findChild<QPlainTextEdit*>("Memo1");
    // The colour is asked for the active group by name because the memo is disabled here, and a
    // plain lookup would answer with the palette's disabled colour.
    EXPECT_EQ(memo->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::blue));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_FALSE(memo->isEnabled());

    auto* list = Window->findChild<QListWidget*>("LB1");
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->currentRow(), 0);

    auto* grid = Window->findChild<TQtGridView*>("SG1");
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(grid->isColumnHidden(0));
    // The column is 320 wide in a grid of 301, so it fills the visible width on its own. The two
    // hidden columns still carry data: the detail box reads the document and the referring URL of
    // the selected row.
    EXPECT_EQ(grid->columnWidth(0), 320);
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->GridModel().headerData(0, Qt::Horizontal).toString(), "Blocked site");
    // A log without hits still has one empty row, because the model leaves out the header but not
    // the blank row that waits for the next hit.
    EXPECT_EQ(grid->GridModel().rowCount(), 1);
}

TEST_F(Form1Test, MainMenuHasEveryEntry) {
    struct Entry {
        const char* text;  // "-" for a separator
        bool enabled;
    };
    struct Menu {
        const char* title;
        std::vector<Entry> entries;
    };
    // The order matters, as entries are compared by position, separators included. A new menu
    // entry therefore needs its row here at the same place, and an added separator changes the
    // expected count too.
    const std::vector<Menu> menus = {
        {"File",
         {{"Refresh Image List", true}, {"-", true}, {"Start Blinket at Login", true}, {"-", true},
          {"Hide Blinket", true}, {"-", true}, {"Exit", true}}},
        {"Server", {{"Enable Server", true}, {"Serve HTTPS with Local CA", true}, {"-", true}, {"Blocking…", true}}},
        {"Hit Log", {{"Log to Screen", true}, {"-", true}, {"Export Screen Log", false}, {"-", true},
                     {"Clear Hit Log", true}, {"-", true}, {"Statistics…", true}}},
        {"About", {{"Visit ", true}, {"-", true}, {"Make Donation via Paypal", true}, {"-", true},
                   {"Visit Blinket Pro webpage", true}, {"-", true}, {"About Blinket…", true}}},
    };
    const QList<QAction*> bar = Entries(Window->menuBar());
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        const auto at = static_cast<qsizetype>(m);
        EXPECT_EQ(Shown(bar[at]->text()), menus[m].title);
        ASSERT_NE(bar[at]->menu(), nullptr);
        const QList<QAction*> entries = Entries(bar[at]->menu());
        ASSERT_EQ(entries.size(), static_cast<qsizetype>(menus[m].entries.size())) << menus[m].title;
        for (qsizetype e = 0; e < entries.size(); ++e) {
            const Entry& want = menus[m].entries[static_cast<std::size_t>(e)];
            // The text is turned into a string first, because comparing two char pointers with ==
            // would compare addresses. Separators leave the loop here, so the checks for caption,
            // state and shortcut below don't apply to them.
            if (std::string(want.text) == "-") {
                EXPECT_TRUE(entries[e]->isSeparator());
                continue;
            }
            // Comparing the beginning lets the table hold "Visit " for an entry whose remaining
            // text isn't fixed here; the price is that extra text at the end of the other entries
            // goes unnoticed as well.
            EXPECT_TRUE(Shown(entries[e]->text()).startsWith(want.text)) << entries[e]->text().toStdString();
            EXPECT_EQ(entries[e]->isEnabled(), want.enabled) << want.text;
            // The server is on after start, so only its entry carries a check mark.
            EXPECT_EQ(entries[e]->isChecked(), std::string(want.text) == "Enable Server") << want.text;
            EXPECT_EQ(entries[e]->shortcut().toString(), std::string(want.text) == "Exit" ? "Ctrl+Q" : "")
                << want.text;
        }
    }
}

TEST_F(Form1Test, EveryMenuEntryHasAnAccessKeyOfItsOwnAndCtrlQQuits) {
    // The set is created anew on each call, so a key must be unique within one menu but may return
    // in another. Two entries of the same menu with the same key would make the key ambiguous for
    // the user.
    const auto keysOf = [](const QList<QAction*>& actions, const std::string& where) {
        QSet<int> keys;
        for (QAction* action : actions) {
            if (action->isSeparator()) continue;
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(key.isEmpty()) << where << ": " << action->text().toStdString();
            EXPECT_FALSE(keys.contains(key[0].toCombined())) << where << ": " << action->text().toStdString();
            keys.insert(key[0].toCombined());
        }
    };
    keysOf(Entries(Window->menuBar()), "menu bar");
    // The menu's title is passed along with its entries so that a failure says which menu holds
    // the missing or doubled key.
    for (QAction* menu : Entries(Window->menuBar())) keysOf(Entries(menu->menu()), Shown(menu->text()).toStdString());
    keysOf(Front->Tray(*Form->Tray1)->Menu()->actions(), "tray menu");

    ShowWindow();
    QAction* exit = Named(Window->menuBar(), "Exit1");
    ASSERT_NE(exit, nullptr);
    ASSERT_EQ(exit->shortcut().toString(), "Ctrl+Q");
    // The key goes to the window as a real key press, which proves that the shortcut reaches the
    // action; triggering the action directly would pass even with a shortcut that never fires.
    QTest::keyClick(Window, Qt::Key_Q, Qt::ControlModifier);
    // Either outcome counts as quitting, because the window may disappear before the application
    // reports its end, or the other way round.
    ASSERT_TRUE(PumpUntil([&] { return App->Terminated() || !Window->isVisible(); }));
}

TEST_F(Form1Test, TrayMenuHasEveryEntryAndTheHitsSubMenu) {
    TQtTray* tray = Front->Tray(*Form->Tray1);
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->Menu(), nullptr);
    EXPECT_EQ(tray->Icon().toolTip(), QString::fromStdString(Form->Tray1->Hint()));
    // The positions in this list are used again below: "0 Hits" is at index 4, counted from 0 with
    // the separators, and is the entry whose submenu is opened. Inserting a line above it means
    // moving that index as well.
    const QStringList top = {"Show Blinket", "-", "Hide Blinket", "-", "0 Hits", "Statistics…", "Blocking…", "-",
                             "Enable Server", "-", "Exit Blinket"};
    const QList<QAction*> entries = Entries(tray->Menu());
    ASSERT_EQ(entries.size(), top.size());
    for (qsizetype i = 0; i < top.size(); ++i) {
        if (top[i] == "-")
            EXPECT_TRUE(entries[i]->isSeparator()) << i;
        else
            EXPECT_EQ(Shown(entries[i]->text()), top[i]);
    }
    ASSERT_NE(entries[4]->menu(), nullptr);
    const QList<QAction*> hits = Entries(entries[4]->menu());
    ASSERT_EQ(hits.size(), 5);
    EXPECT_EQ(Shown(hits[0]->text()), "Clear Hit Log");
    EXPECT_TRUE(hits[1]->isSeparator());
    EXPECT_EQ(Shown(hits[2]->text()), "Log to Screen");
    EXPECT_TRUE(hits[3]->isSeparator());
    EXPECT_EQ(Shown(hits[4]->text()), "Export to File");
    // Export starts disabled here as in the main menu, since logging to the screen is off at
    // start.
    EXPECT_FALSE(hits[4]->isEnabled());
}

TEST_F(Form1Test, LoggingThroughTheMenusChangesBothMenusAndThePanel) {
    ShowWindow();
    QAction* mainLog = Named(Window->menuBar(), "EnableHitLog1");
    QAction* trayLog = Named(Front->Tray(*Form->Tray1)->Menu(), "EnableHitLog2");
    ASSERT_NE(mainLog, nullptr);
    ASSERT_NE(trayLog, nullptr);
    // Each menu has its own entry for the same setting. Switching on in one and off in the other
    // shows that both follow the form's state, which would fail if an entry merely flipped its own
    // check mark.
    mainLog->trigger();
    EXPECT_TRUE(mainLog->isChecked());
    EXPECT_TRUE(trayLog->isChecked());
    EXPECT_EQ(Window->findChild<QLabel*>("Label4")->text(), "On");
    EXPECT_TRUE(Named(Window->menuBar(), "ExportHitLog1")->isEnabled());
    EXPECT_TRUE(Window->findChild<QWidget*>("SG1")->isEnabled());
    trayLog->trigger();
    EXPECT_FALSE(mainLog->isChecked());
    EXPECT_FALSE(trayLog->isChecked());
    EXPECT_EQ(Window->findChild<QLabel*>("Label4")->text(), "Off");
    EXPECT_FALSE(Named(Window->menuBar(), "ExportHitLog1")->isEnabled());
}

TEST_F(Form1Test, QueuedBurstOfHitsEndsWithTheCounterAndRows) {
    ShowWindow();
    Named(Window->menuBar(), "EnableHitLog1")->trigger();
    auto* grid = Window->findChild<TQtGridView*>("SG1");
    TQtGridModel& model = grid->GridModel();
    // The spy must exist before the first hit is queued, or an insertion could pass uncounted and
    // the check for exactly one would mean nothing.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    constexpr int kHits = 100000;
    // What the request handler hands over per hit: the row, then the count.
    for (int i = 0; i < kHits; ++i)
        App->Queue([this, i] {
            Form->HitLog().AppendHit("ads.example.com", "http://news.example.org/", "/b" + std::to_string(i));
            Form->HitLog().CountHit();
        });
    auto* counter = Window->findChild<QLabel*>("Label3");
    // The row is appended before the hit is counted in each unit, so once the counter shows the
    // full number the last row is in the grid too. The limit is raised to two minutes for the
    // 100,000 units.
    ASSERT_TRUE(PumpUntil([&] { return counter->text() == "100000 Hits"; }, std::chrono::seconds(120)));
    // The two counts differ by the header. The model has the hits and the blank row, 100,001 in
    // all, while the grid also counts its header row and comes to 100,002.
    EXPECT_EQ(model.rowCount(), kHits + 1);
    EXPECT_EQ(Form->SG1->RowCount(), kHits + 2);
    // One signal for the whole burst proves that the rows reached the view as a batch; a signal
    // per hit would mean 100,000 updates of the view.
    EXPECT_EQ(inserted.count(), 1);
    // The last hit was number 99,999, counted from 0, and sits in the model row of the same
    // number, because the header takes no model row. The blank row follows it.
    EXPECT_EQ(model.data(model.index(kHits - 1, 2)).toString(), QString("/b%1").arg(kHits - 1));
    EXPECT_EQ(Shown(Named(Front->Tray(*Form->Tray1)->Menu(), "N0Hits1")->text()), "100000 Hits");
}

TEST_F(Form1Test, DetailBoxShowsTheSelectedHit) {
    ShowWindow();
    Named(Window->menuBar(), "EnableHitLog1")->trigger();
    Form->HitLog().AppendHit("a.example", "http://first.example/", "/one.gif");
    Form->HitLog().AppendHit("b.example", "http://second.example/", "/two.js");
    auto* grid = Window->findChild<TQtGridView*>("SG1");
    // Rows are counted differently on the two sides: model row 1 is the second hit, and the grid
    // calls it row 2 because its row 0 is the header.
    grid->setCurrentIndex(grid->GridModel().index(1, 0));
    EXPECT_EQ(Form->SG1->Row(), 2);
    (void)Window->grab();  // a repaint of the grid fills the detail box
    auto* memo = Window->findChild<QPlainTextEdit*>("Memo1");
    EXPECT_EQ(memo->toPlainText(), "Requested Document:\n/two.js\nReferring URL:\nhttp://second.example/");
}

// The hit table's added items name the selected row's host, as a block
// takes it; a row whose host no block could take leaves them disabled.
TEST_F(Form1Test, TheHitTablesMenuNamesTheRowsHost) {
    ShowWindow();
    Named(Window->menuBar(), "EnableHitLog1")->trigger();
    // Each pair holds the host as logged and the name the menu should offer. "Ads.Example:8080"
    // loses its port and capitals, "cdn.example." loses its final dot, and the addresses and
    // localhost give an empty name, which stands for disabled entries.
    const std::pair<const char*, const char*> hits[] = {
        {"Ads.Example:8080", "ads.example"}, {"127.0.0.1", ""}, {"localhost:80", ""}, {"[::1]:80", ""},
        {"cdn.example.", "cdn.example"}};
    for (const auto& [host, named] : hits) Form->HitLog().AppendHit(host, "http://news.example/", "/p.gif");
    auto* grid = Window->findChild<TQtGridView*>("SG1");
    // From the last row up: each selection is a change of row.
    for (int row = 4; row >= 0; --row) {
        grid->setCurrentIndex(grid->GridModel().index(row, 0));
        const std::string named = hits[row].second;
        // An empty name is expected to bring back the neutral captions, so the name of the row
        // selected before mustn't remain on a disabled entry.
        EXPECT_EQ(Form->AllowThisHost1->Caption(), named.empty() ? "Allow this host" : "Allow " + named) << row;
        EXPECT_EQ(Form->BlockThisHost1->Caption(), named.empty() ? "Block this host…" : "Block " + named + "…") << row;
        EXPECT_EQ(Form->AllowThisHost1->Enabled(), !named.empty()) << row;
        EXPECT_EQ(Form->BlockThisHost1->Enabled(), !named.empty()) << row;
    }
    // The menu a right click opens is built from them, after the click selected the row.
    QStringList offered;
    // The open menu runs its own event loop and holds up the test inside the signal below. The
    // timer fires within that loop, reads the entries and closes the menu; without it the test
    // would wait there for a user.
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A tick may come before the menu is up. It then just returns, and the timer tries again
        // 10 milliseconds later.
        if (menu == nullptr) return;
        pick.stop();
        for (QAction* action : menu->actions()) offered += Shown(action->text());
        menu->close();
    });
    pick.start(10);
    // The position is the middle of the first row in the view's own coordinates, as a right click
    // there would deliver it. The call comes back once the menu has closed, so the captions can be
    // checked right after it.
    emit grid->customContextMenuRequested(grid->visualRect(grid->GridModel().index(0, 0)).center());
    EXPECT_EQ(offered, (QStringList{"Allow ads.example", "Block ads.example…"}));
    EXPECT_EQ(Form->SG1->Row(), 1);
}

TEST_F(Form1Test, HideQuestionCancelKeepsTheWindowOkHidesEverything) {
    Front->SetTrayAvailable(true);
    ShowWindow();
    QString title, text;
    // The callback reads this variable when a box appears, not when the callback is set. Changing
    // it to "OK" further down is therefore enough to answer the second question differently.
    const char* press = "Cancel";
    Front->OnMessageBoxShown = [&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        for (QAbstractButton* button : box.buttons())
            if (button->text() == press) button->click();
    };
    QAction* hide = Named(Window->menuBar(), "HideBlinket2");
    hide->trigger();
    Settle();
    EXPECT_EQ(title, "Warning");
    // The expected text is built from the running program, with its first listening address and
    // its own process number, since both change from run to run.
    EXPECT_EQ(text, QString::fromStdString("Do you want to hide Blinket?\n\nTo restore Blinket enter http://" +
                                           Form->ListeningAddresses().at(0) +
                                           "/showblinket into your webbrowser.\n\nOr, enter \"kill " +
                                           std::to_string(::getpid()) + "\" in a terminal to quit Blinket."));
    EXPECT_TRUE(Window->isVisible());

    press = "OK";
    hide->trigger();
    Settle();
    EXPECT_FALSE(Window->isVisible());
    // Hiding goes further than minimising: the tray icon disappears too, even with a notification
    // area available, which is why the question has to tell the user other ways back.
    EXPECT_FALSE(Front->Tray(*Form->Tray1)->Icon().isVisible());

    // The restore address brings it back.
    Form->RestoreRequest();
    Settle();
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(Form1Test, AFailedExportIsABoxAndTheLogStaysOnScreen) {
    ShowWindow();
    QString title, text;
    Front->OnMessageBoxShown = [&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "OK") button->click();
    };
    Named(Window->menuBar(), "EnableHitLog1")->trigger();
    Form->HitLog().AppendHit("ads.example", "http://news.example/", "/banner.gif");
    Form->HitLog().CountHit();
    // A folder with the name of the export file makes opening that file for writing fail, on
    // demand and without touching permissions, which wouldn't hold back a run as root.
    fs::create_directory(Home / "Hitlog.txt");
    Named(Window->menuBar(), "ExportHitLog1")->trigger();
    Settle();
    EXPECT_EQ(title, "Blinket");
    EXPECT_EQ(text, QString::fromStdString("Cannot export the hit log: " + (Home / "Hitlog.txt").string() +
                                           ": Is a directory"));
    // From here on the checks show what the failure leaves alone: the program runs on, logging
    // stays on, and the hit is still in the grid, so the user can try the export again.
    EXPECT_FALSE(App->Terminated());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->findChild<QLabel*>("Label2")->text(), "Running...");
    EXPECT_EQ(Window->findChild<QLabel*>("Label3")->text(), "1 Hits");
    EXPECT_EQ(Window->findChild<QLabel*>("Label4")->text(), "On");
    const TQtGridModel& model = Window->findChild<TQtGridView*>("SG1")->GridModel();
    // One hit and the blank row below it make two; a cleared log would have one.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "ads.example");
    EXPECT_TRUE(Named(Window->menuBar(), "ExportHitLog1")->isEnabled());
}

TEST_F(Form1Test, MinimiseGoesToTheTrayAndDoubleClickComesBack) {
    Front->SetTrayAvailable(true);
    ShowWindow();
    Window->showMinimized();
    Settle();
    TQtTray* tray = Front->Tray(*Form->Tray1);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(tray->Icon().isVisible());
    // The tray menu's "Show Blinket" restores too.
    Named(tray->Menu(), "ShowTolvane1")->trigger();
    Settle();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(tray->Icon().isVisible());
    Window->showMinimized();
    Settle();
    // The signal is emitted by hand, since a test run can't click on the desktop's real tray. What
    // is tested is the program's response to it.
    emit tray->Icon().activated(QSystemTrayIcon::DoubleClick);
    Settle();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isMinimized());
}

TEST_F(Form1Test, ASingleClickRestoresOnlyWhereTheTrayGivesNoDoubleClick) {
    Front->SetTrayAvailable(true);
    ShowWindow();
    TQtTray* tray = Front->Tray(*Form->Tray1);
    // The round with double-clicks comes first and ends by restoring the window, so the second
    // round again starts from a visible one.
    for (const bool doubleClicks : {true, false}) {
        tray->DeliversDoubleClick = doubleClicks;
        Window->showMinimized();
        Settle();
        ASSERT_FALSE(Window->isVisible());
        emit tray->Icon().activated(QSystemTrayIcon::Trigger);
        Settle();
        // With double-clicks delivered, a single click must leave the window hidden, as it may be
        // the first half of a double one. Without them it's the one click the tray reports, so it
        // has to restore.
        EXPECT_EQ(Window->isVisible(), !doubleClicks) << "double-clicks " << doubleClicks;
        if (doubleClicks) {
            emit tray->Icon().activated(QSystemTrayIcon::DoubleClick);
            Settle();
            EXPECT_TRUE(Window->isVisible());
        }
    }
}

// Each menu with separators, opened and photographed: a separator's row holds
// its line and nothing else, so every pixel row of it that is not background
// is one colour across most of the menu's width (a glyph is short and shaded).
TEST_F(Form1Test, OpenMenusDrawSeparatorsAsLinesOnly) {
    ShowWindow();
    const std::pair<const char*, int> menus[] = {{"File1", 3}, {"Counter1", 3}, {"About1", 3}};
    for (const auto& [name, lines] : menus) {
        QMenu* menu = Named(Window->menuBar(), name)->menu();
        ASSERT_NE(menu, nullptr) << name;
        // The menu is opened with popup, which returns at once, so the test can go on and
        // photograph it; the wait that follows makes sure it's really on screen.
        menu->popup(Window->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(PumpUntil([menu] { return menu->isVisible(); })) << name;
        Settle();
        const QImage picture = menu->grab().toImage();
        // The background colour is taken one pixel below the top edge of the first entry, at half
        // the menu's width, where its text doesn't reach. It comes from the picture itself, so the
        // test holds under any theme colour.
        const QRgb background = picture.pixel(picture.width() / 2, menu->actionGeometry(menu->actions()[0]).top() + 1);
        int separators = 0;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) continue;
            ++separators;
            const QRect row = menu->actionGeometry(action);
            for (int y = row.top(); y <= row.bottom(); ++y) {
                // These hold the leftmost and rightmost pixel that differs from the background.
                // Both stay at -1 on a blank pixel row, which is skipped below.
                int first = -1, last = -1;
                // The menu's frame may run down both edges.
                for (int x = row.left() + 3; x <= row.right() - 3; ++x)
                    if (picture.pixel(x, y) != background) {
                        if (first < 0) first = x;
                        last = x;
                    }
                if (first < 0) continue;
                // In a row 200 pixels wide the marks must span at least 100, so a line passes and
                // a single letter fails. The loop after it demands one colour throughout, so
                // separate marks spread over the width fail as well.
                ASSERT_GE(last - first, row.width() / 2)
                    << name << ": separator row " << y - row.top() << " has a short mark at x " << first;
                for (int x = first; x <= last; ++x)
                    ASSERT_EQ(picture.pixel(x, y), picture.pixel(first, y))
                        << name << ": separator row " << y - row.top() << " has a mark at x " << x;
            }
        }
        EXPECT_EQ(separators, lines) << name;
        // The menu is closed before the next one opens, so a leftover popup can't cover or take
        // focus from the next picture.
        menu->hide();
        Settle();
    }
}

// Not asserted pixel by pixel: a picture of the window with a few hits logged,
// written to the build folder for a human to look at.
TEST_F(Form1Test, ScreenshotWithAFewHits) {
    ShowWindow();
    Named(Window->menuBar(), "EnableHitLog1")->trigger();
    Form->HitLog().AppendHit("ads.example.com", "http://news.example.org/", "/banner468.gif");
    Form->HitLog().AppendHit("tracker.example.net", "http://news.example.org/", "/pixel.js");
    Form->HitLog().AppendHit("cdn.adserver.example", "http://blog.example.org/", "/ad.png");
    // Adding a row and counting a hit are separate calls, so the counter needs its own three to
    // match the three rows.
    for (int i = 0; i < 3; ++i) Form->HitLog().CountHit();
    auto* grid = Window->findChild<TQtGridView*>("SG1");
    grid->setCurrentIndex(grid->GridModel().index(1, 0));
    Settle();
    (void)Window->grab();  // fills the detail box for the selected hit
    Settle();
    // The environment variable wins over the build folder, and the folder must already exist,
    // since saving doesn't create it and the assertion below then fails.
    const char* dir = std::getenv("BLINKET_SCREENSHOT_DIR");
    const QString path = QString::fromLocal8Bit(dir != nullptr ? dir : QT_TESTCASE_BUILDDIR) + "/blinket-window.png";
    ASSERT_TRUE(Window->grab().save(path)) << path.toStdString();
    EXPECT_EQ(Window->findChild<QLabel*>("Label3")->text(), "3 Hits");
}

TEST_F(Form1Test, StatisticsEntriesOpenTheWindowThatFollowsTheHits) {
    ShowWindow();
    // This hit is counted before the statistics window exists, so its first display must come from
    // what was gathered earlier and not just from updates while open.
    Form->Stats().Count(THitKind::hkHTTP, "ads.example", "https://news.example/page?id=1");
    Named(Window->menuBar(), "Statistics1")->trigger();
    Settle();
    ASSERT_NE(Form->StatsFront().Window(), nullptr);
    TQtMainWindow* stats = Front->Window(*Form->StatsFront().Window());
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isVisible());
    auto* hosts = stats->findChild<QTableView*>("HostGrid");
    ASSERT_NE(hosts, nullptr);
    // The cell is read from the model on each call, so the same lambda can be polled later until a
    // new count appears.
    const auto cell = [hosts](int row, int col) { return hosts->model()->index(row, col).data().toString(); };
    EXPECT_EQ(cell(0, 0), "ads.example");
    EXPECT_EQ(cell(0, 1), "1");
    // Closed, and opened again from the tray: the same window.
    Form->StatsFront().Window()->Close();
    Settle();
    EXPECT_FALSE(stats->isVisible());
    TStatsForm* first = Form->StatsFront().Window();
    Form->Statistics2->Click();
    Settle();
    // Closing hides the window and leaves the form alive. A second form would leave the pointers
    // taken from the first view outdated, so both the form and its Qt window are compared.
    EXPECT_EQ(Form->StatsFront().Window(), first);
    EXPECT_TRUE(stats->isVisible());
    // Hits while it is open show after the next flush of the statistics.
    Form->Stats().Count(THitKind::hkHTTP, "ads.example", "");
    // The second hit isn't shown at once, so the test polls until the count goes from 1 to 2
    // instead of checking right after the call.
    ASSERT_TRUE(PumpUntil([&] { return cell(0, 1) == "2"; }));
    EXPECT_TRUE(Window->isVisible()) << "the main window stays";
}

TEST_F(Form1Test, ExitEndsTheLoop) {
    ShowWindow();
    // The exit is queued before the loop starts and so runs inside it. If the entry didn't end the
    // loop, Run wouldn't return and the test would hang instead of failing.
    App->Queue([this] { Named(Window->menuBar(), "Exit1")->trigger(); });
    App->Run();
    EXPECT_TRUE(App->Terminated());
}

}  // namespace
}  // namespace blinket
