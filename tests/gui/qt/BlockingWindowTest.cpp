// Blocking from the window through the Qt front, with the real helper writing
// the real /etc/hosts of a private mount namespace: the Blocking dialog adds
// lists, applies the ticked ones (a bad address beside them told on its row)
// and turns blocking off again; its My hosts disallows, blocks and unblocks,
// and it checks a host; "Allow HOST" and "Block
// HOST…" from a hit row and from the Statistics window's host table take the
// name out or put it in, say so in a box, and Undo puts it back; the
// status panel's line follows; the window keeps working while the helper
// waits for the password, and a refused password changes nothing.
//
// Only blocking_window_test.py runs these (it makes the namespace, bind-mounts
// a temporary file on /etc/hosts, puts a set-user-ID stand-in for pkexec in
// BLINKET_TEST_PKEXEC and runs this program as an unprivileged user, so that
// the window goes through the password step as a desktop user's does);
// anywhere else they skip, and never touch the machine's /etc/hosts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QtTestSupport.h"
#include "app/BlinketIcon.h"
#include "app/blocking/Blocking.h"
#include "app/blocking/ui/BlockingFront.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/blocking/ui/BlockingWindow.h"
#include "app/hosts/BoundedRead.h"
#include "app/stats/ui/StatsFront.h"
#include "app/stats/ui/StatsWindow.h"
#include "app/Tolvane.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtMainWindow.h"
#include "app/blocking/BlockSources.h"

namespace blinket {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names of the block in /etc/hosts, in order.
std::vector<std::string> BlockNames() {
    std::istringstream hosts(ReadFile("/etc/hosts"));
    std::vector<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(hosts, line);) {
        if (line.rfind("# BEGIN blinket", 0) == 0) inside = true;
        else if (line.rfind("# END blinket", 0) == 0) inside = false;
        else if (inside) names.push_back(line.substr(line.find_first_of(" \t") + 1));
    }
    return names;
}

using testing::Shown;

class BlockingWindowTest : public testing::QtFrontFixture {
protected:
    void SetUp() override {
        const char* pkexec = std::getenv("BLINKET_TEST_PKEXEC");
        if (pkexec == nullptr || ::geteuid() == 0)
            GTEST_SKIP() << "runs under blocking_window_test.py only (a private /etc/hosts, not as root)";
        Home = testing::FreshHome("blinket-blocking-");
        ::setenv("BLINKET_STATS", "off", 1);
        ::setenv("BLINKET_PKEXEC", pkexec, 1);
        Original = ReadFile("/etc/hosts");
        List = Home / "ads.txt";
        WriteFile(List, "! a list in two formats\n||ads.example^\n||track.example^$third-party\n0.0.0.0 pixel.example\n");
        QtFrontFixture::SetUp();
    }

    void TearDown() override {
        QtFrontFixture::TearDown();
        if (!Home.empty()) fs::remove_all(Home);
    }

    void Start() {
        Form = StartMainForm(*App, {}, BlinketIcon());
        Window = Front->Window(*Form);
        ASSERT_NE(Window, nullptr);
        Settle();
        // The panel's first reading of the block comes from the background.
        ASSERT_TRUE(PumpUntil([this] { return Text("Label8").contains("\nBrowsers: "); })) << Text("Label8").toStdString();
        // Each box is answered by the next of Answers ("OK" when none is left).
        Front->OnMessageBoxShown = [this](QMessageBox& box) {
            Boxes.push_back(box.text().toStdString());
            const QString answer = Answers.empty() ? QString("OK") : Answers.front();
            if (!Answers.empty()) Answers.pop_front();
            for (QAbstractButton* button : box.buttons())
                if (Shown(button->text()) == answer) return button->click();
            ADD_FAILURE() << "no " << answer.toStdString() << " in the box " << Boxes.back();
            box.buttons().front()->click();
        };
    }

    // Opens the dialog from the menu bar and waits for its first reading.
    void OpenDialog() {
        Form->Blocking1->Click();
        ASSERT_NE(Form->BlockingFront().Window(), nullptr);
        Dialog = Front->Window(*Form->BlockingFront().Window());
        ASSERT_NE(Dialog, nullptr);
        ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
        EXPECT_TRUE(Dialog->isVisible());
    }

    bool Idle() {
        Settle();
        return !Form->BlockingFront().Busy();
    }

    void Press(const char* name) {
        auto* button = Dialog->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A label of the main window or the dialog.
    QString Text(const char* name) const {
        auto* label = Window->findChild<QLabel*>(name);
        if (label == nullptr && Dialog != nullptr) label = Dialog->findChild<QLabel*>(name);
        return label == nullptr ? QString() : label->text();
    }

    // The user's right click on row of a table, then item in the menu it
    // opens; the items it offered, with whether each was enabled ("Allow
    // a.example | Block a.example…").
    QString PickFromContextMenu(QTableView& table, int row, const QString& item) {
        QTimer pick;
        QStringList offered;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            pick.stop();
            QAction* picked = nullptr;
            for (QAction* action : menu->actions()) {
                offered += Shown(action->text()) + (action->isEnabled() ? "" : " (disabled)");
                if (Shown(action->text()) == item && action->isEnabled()) picked = action;
            }
            menu->close();
            if (picked != nullptr) picked->trigger();
        });
        pick.start(10);
        const QRect cell = table.visualRect(table.model()->index(row, 0));
        emit table.customContextMenuRequested(cell.center());
        return offered.join(" | ");
    }

    // What blocking.conf keeps of the user's own hosts: its allow= and block= lines.
    std::string OwnHosts() const {
        std::istringstream conf(ReadFile(Home / "blocking.conf"));
        std::string own;
        for (std::string line; std::getline(conf, line);)
            if (line.rfind("allow=", 0) == 0 || line.rfind("block=", 0) == 0) own += line + "\n";
        return own;
    }

    fs::path Home;
    fs::path List;
    std::string Original;
    TForm1* Form = nullptr;
    TQtMainWindow* Window = nullptr;
    TQtMainWindow* Dialog = nullptr;
    std::vector<std::string> Boxes;
    std::deque<QString> Answers;
};

TEST_F(BlockingWindowTest, TickedListsAreAppliedABadOneIsToldOnItsRowAndTurnOffGivesTheFileBack) {
    Start();
    EXPECT_EQ(Text("Label8"), "Blocking: off\nBrowsers: off");
    OpenDialog();
    EXPECT_EQ(Dialog->windowTitle(), "Blinket Blocking");
    auto* sources = Dialog->findChild<QTableView*>("SourceGrid");
    ASSERT_NE(sources, nullptr);
    QAbstractItemModel& model = *sources->model();
    const auto cell = [&model](int row, int col) { return model.index(row, col).data().toString(); };
    const auto ticked = [&model](int row) { return model.index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    // Debian's lists are in the list, unticked, with their counts before they are chosen.
    const std::vector<TOfferedList> offered = OfferedLists();
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const int row = static_cast<int>(i);
        EXPECT_EQ(cell(row, 1).toStdString(), offered[i].Name);
        EXPECT_FALSE(ticked(row));
        EXPECT_GT(cell(row, 2).remove(',').toInt(), 1000) << offered[i].Name << ": domains";
    }
    EXPECT_TRUE(Text("BlockState").startsWith("Nothing is blocked: no block in place.")) << Text("BlockState").toStdString();

    // Two files and an address that cannot be downloaded (nothing listens there).
    const fs::path other = Home / "other.txt";
    WriteFile(other, "0.0.0.0 other.example\n");
    const std::string bad = "http://127.0.0.1:9/none.txt";
    for (const std::string& source : {List.string(), other.string(), bad}) {
        QTest::keyClicks(Dialog->findChild<QLineEdit*>("SourceEdit"), QString::fromStdString(source));
        Press("AddList1");
        ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
        EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    }
    EXPECT_EQ(cell(0, 1).toStdString(), List.string());
    EXPECT_TRUE(ticked(0) && ticked(1) && ticked(2));
    EXPECT_EQ(cell(0, 4), "not yet");
    EXPECT_EQ(Dialog->findChild<QLineEdit*>("SourceEdit")->text(), "");

    // The other file unticked: Apply blocks the first, tells the address on its row.
    ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    Press("Apply1");
    EXPECT_FALSE(Dialog->findChild<QPushButton*>("Apply1")->isEnabled()) << "one change at a time";
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "track.example", "pixel.example"}));
    EXPECT_EQ(ReadFile("/etc/hosts").substr(0, Original.size()), Original) << "every line outside the block kept";
    EXPECT_EQ(cell(0, 1).toStdString(), List.string());
    EXPECT_EQ(cell(0, 2), "2") << "domains";
    EXPECT_EQ(cell(0, 3), "1") << "names";
    EXPECT_NE(cell(0, 4), "not yet");
    EXPECT_EQ(cell(0, 5), "");
    EXPECT_EQ(cell(1, 1).toStdString(), bad);
    EXPECT_TRUE(cell(1, 5).startsWith("refused: ")) << cell(1, 5).toStdString();
    EXPECT_EQ(Text("ProgressLine"), "The block is written: 2 lists, 1 list refused (see its row).");
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_NE(cell(row, 1).toStdString(), other.string()) << "unticked: no longer chosen";
    EXPECT_TRUE(Text("BlockState").startsWith("Blocking: 3 names in /etc/hosts.")) << Text("BlockState").toStdString();
    auto* bar = Dialog->findChild<QProgressBar*>("Progress1");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(Text("Label8"), "Blocking: 3 names\nBrowsers: off");
    EXPECT_NE(Form->StatusText().find("\nBlocking: 3 names\nBrowsers: off\n"), std::string::npos)
        << Form->StatusText();

    // Taking the whole block away asks first, and keeps the lists.
    Answers = {"Turn Blocking Off"};
    Press("TurnOff1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("Turn blocking off?"), std::string::npos) << Boxes[0];
    EXPECT_EQ(ReadFile("/etc/hosts"), Original);
    EXPECT_EQ(Text("Label8"), "Blocking: off\nBrowsers: off");
    EXPECT_TRUE(Text("BlockState").startsWith("Nothing is blocked: no block in place."));
    EXPECT_EQ(cell(0, 1).toStdString(), List.string());
    EXPECT_TRUE(ticked(0));
}

TEST_F(BlockingWindowTest, AllowAndBlockAHostFromAHitRowAndFromTheStatisticsAndUndoIt) {
    Start();
    Form->Show();
    Settle();
    ASSERT_TRUE(Form->BlockingFront().Runner().Run([this](TBlocking& blocking) { blocking.Apply({List.string()}); }, nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    ASSERT_EQ(BlockNames().size(), 3u);
    EXPECT_EQ(Text("Label8"), "Blocking: 3 names\nBrowsers: off");
    const auto answered = [this] { return Idle() && Answers.empty(); };

    Form->EnableHitLog1->Click();
    Form->HitLog().AppendHit("pixel.example", "http://news.example/", "/p.gif");
    Form->HitLog().AppendHit("ads.example:80", "http://news.example/", "/a.gif");
    Form->HitLog().AppendHit("New.Example", "http://news.example/", "/n.gif");
    Settle();
    auto* hits = Window->findChild<QTableView*>("SG1");
    ASSERT_NE(hits, nullptr);
    ASSERT_EQ(hits->model()->index(1, 0).data().toString(), "ads.example:80");

    // Allowed, and kept so (Cancel is the box's default).
    Answers = {"Cancel"};
    EXPECT_EQ(PickFromContextMenu(*hits, 1, "Allow ads.example"), "Allow ads.example | Block ads.example…");
    ASSERT_TRUE(PumpUntil(answered));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "ads.example is allowed now, with every name under it.\n\nUndo puts it back as it was.");
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"track.example", "pixel.example"}));
    EXPECT_EQ(Text("Label8"), "Blocking: 2 names\nBrowsers: off");
    EXPECT_EQ(OwnHosts(), "allow=ads.example\n");

    // Blocked from a hit row (asked first), then undone.
    Answers = {"Block", "Undo"};
    EXPECT_EQ(PickFromContextMenu(*hits, 2, "Block new.example…"), "Allow new.example | Block new.example…");
    ASSERT_TRUE(PumpUntil(answered));
    ASSERT_EQ(Boxes.size(), 3u);
    EXPECT_EQ(Boxes[1].find("Block new.example and every name under it?"), 0u) << Boxes[1];
    EXPECT_EQ(Boxes[2], "new.example is blocked now, with every name under it.\n\nUndo puts it back as it was.");
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"track.example", "pixel.example"}));
    EXPECT_EQ(OwnHosts(), "allow=ads.example\n");
    // A cancelled question changes nothing.
    Answers = {"Cancel"};
    PickFromContextMenu(*hits, 2, "Block new.example…");
    ASSERT_TRUE(PumpUntil(answered));
    EXPECT_EQ(Boxes.size(), 4u);
    EXPECT_EQ(OwnHosts(), "allow=ads.example\n");

    // Blocking the allowed host takes it off the allowed ones; Undo allows it again.
    Answers = {"Block", "Cancel"};
    PickFromContextMenu(*hits, 1, "Block ads.example…");
    ASSERT_TRUE(PumpUntil(answered));
    ASSERT_EQ(Boxes.size(), 6u);
    EXPECT_EQ(Boxes[5], "ads.example is blocked now, with every name under it. It is no longer an allowed host.\n\n"
                        "Undo puts it back as it was.");
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "track.example", "pixel.example"}));
    EXPECT_EQ(OwnHosts(), "block=ads.example\n");

    Form->Stats().Count(THitKind::hkHTTPSRefused, "track.example", "");
    Form->Stats().Count(THitKind::hkHTTPSRefused, "ads.example", "");
    Form->Statistics1->Click();
    ASSERT_NE(Form->StatsFront().Window(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return Idle() && !Form->StatsFront().Window()->Refreshing(); }));
    auto* tops = Front->Window(*Form->StatsFront().Window())->findChild<QTableView*>("HostGrid");
    ASSERT_NE(tops, nullptr);
    ASSERT_EQ(tops->model()->index(0, 0).data().toString(), "ads.example");
    ASSERT_EQ(tops->model()->index(1, 0).data().toString(), "track.example");
    Answers = {"Cancel"};
    EXPECT_EQ(PickFromContextMenu(*tops, 1, "Allow track.example"), "Allow track.example | Block track.example…");
    ASSERT_TRUE(PumpUntil(answered));
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "pixel.example"}));
    EXPECT_EQ(OwnHosts(), "allow=track.example\nblock=ads.example\n");

    // Allowing the host the user blocked: Undo blocks it again.
    Answers = {"Undo"};
    PickFromContextMenu(*tops, 0, "Allow ads.example");
    ASSERT_TRUE(PumpUntil(answered));
    ASSERT_EQ(Boxes.size(), 8u);
    EXPECT_EQ(Boxes[7], "ads.example is allowed now, with every name under it. It is no longer one of your blocked "
                        "hosts.\n\nUndo puts it back as it was.");
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "pixel.example"}));
    EXPECT_EQ(OwnHosts(), "allow=track.example\nblock=ads.example\n");
    EXPECT_EQ(Text("Label8"), "Blocking: 2 names\nBrowsers: off");

    ASSERT_TRUE(Form->BlockingFront().Runner().Run([](TBlocking& blocking) { blocking.Remove(); }, nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(ReadFile("/etc/hosts"), Original);
}

TEST_F(BlockingWindowTest, MyHostsAndCheckAHostInTheDialog) {
    Start();
    ASSERT_TRUE(Form->BlockingFront().Runner().Run(
        [this](TBlocking& blocking) {
            blocking.Apply({List.string()});
            blocking.Allow("ads.example");
            blocking.Allow("track.example");
        },
        nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    ASSERT_EQ(BlockNames(), (std::vector<std::string>{"pixel.example"}));

    // My hosts in the dialog: the allowed ones, Disallow gives one back to the lists.
    OpenDialog();
    auto* allowed = Dialog->findChild<QTableView*>("AllowedGrid");
    ASSERT_NE(allowed, nullptr);
    ASSERT_EQ(allowed->model()->rowCount(), 2);
    EXPECT_EQ(allowed->model()->index(0, 0).data().toString(), "ads.example");
    EXPECT_EQ(allowed->model()->index(1, 0).data().toString(), "track.example");
    allowed->setCurrentIndex(allowed->model()->index(0, 0));
    Press("RemoveAllowed1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "pixel.example"}));
    ASSERT_EQ(allowed->model()->rowCount(), 1);
    EXPECT_EQ(allowed->model()->index(0, 0).data().toString(), "track.example");
    // A host of the user's own: Enter in its field blocks it, Unblock gives it back.
    auto* own = Dialog->findChild<QLineEdit*>("BlockEdit");
    ASSERT_NE(own, nullptr);
    own->setFocus();
    QTest::keyClicks(own, "own.example");
    QTest::keyClick(own, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "pixel.example", "own.example"}));
    auto* blocked = Dialog->findChild<QTableView*>("BlockedGrid");
    ASSERT_NE(blocked, nullptr);
    ASSERT_EQ(blocked->model()->index(0, 0).data().toString(), "own.example");
    blocked->setCurrentIndex(blocked->model()->index(0, 0));
    Press("RemoveBlocked1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(BlockNames(), (std::vector<std::string>{"ads.example", "pixel.example"}));
    // Empty, the list says so, greyed, and its row is no host to unblock.
    EXPECT_EQ(blocked->model()->index(0, 0).data().toString(), "None yet");
    EXPECT_FALSE(blocked->isEnabled());
    Press("RemoveBlocked1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    // Why a name is or is not blocked, as blinket hosts check says it.
    QTest::keyClicks(Dialog->findChild<QLineEdit*>("CheckEdit"), "track.example");
    Press("Check1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Text("CheckAnswer").startsWith("track.example is not blocked")) << Text("CheckAnswer").toStdString();

    ASSERT_TRUE(Form->BlockingFront().Runner().Run([](TBlocking& blocking) { blocking.Remove(); }, nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(ReadFile("/etc/hosts"), Original);
}

TEST_F(BlockingWindowTest, WindowWorksWhileThePasswordIsAskedAndARefusalChangesNothing) {
    // A password question that stays open until the test answers it, then refused
    // as pkexec refuses it (exit status 126).
    const fs::path question = Home / "question";
    ASSERT_EQ(::mkfifo(question.c_str(), 0600), 0);
    const fs::path refusing = Home / "refusing-pkexec";
    WriteFile(refusing, "#!/bin/sh\ncat '" + question.string() + "' >/dev/null\nexit 126\n");
    fs::permissions(refusing, fs::perms::owner_all);
    ::setenv("BLINKET_PKEXEC", refusing.c_str(), 1);
    Start();
    const QString before = Text("Label8");
    OpenDialog();
    QTest::keyClicks(Dialog->findChild<QLineEdit*>("SourceEdit"), QString::fromStdString(List.string()));
    Press("AddList1");
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));

    Press("Apply1");
    // The question is up: the helper waits behind it, the window does not.
    int answer = -1;
    ASSERT_TRUE(PumpUntil([&] {
        answer = ::open(question.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return answer >= 0;
    }));
    EXPECT_TRUE(Form->BlockingFront().Runner().Busy());
    // The line was sent before the helper started; the window shows it once its queue gets there.
    EXPECT_TRUE(PumpUntil([this] { return Text("ProgressLine").startsWith("writing 3 names to /etc/hosts"); }))
        << Text("ProgressLine").toStdString();
    auto* bar = Dialog->findChild<QProgressBar*>("Progress1");
    EXPECT_EQ(bar->value(), 1) << "the list is read, the write waits";
    bool served = false;
    App->Queue([&served] { served = true; });
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    Form->HitLog().CountHit();
    Settle();
    EXPECT_NE(Text("Label3"), "0 Hits") << "the counter follows";

    ::close(answer);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("not authorized to change the block"), std::string::npos) << Boxes[0];
    EXPECT_EQ(ReadFile("/etc/hosts"), Original);
    EXPECT_EQ(Text("Label8"), before);
    EXPECT_TRUE(Dialog->findChild<QPushButton*>("Apply1")->isEnabled());
}

}  // namespace
}  // namespace blinket
