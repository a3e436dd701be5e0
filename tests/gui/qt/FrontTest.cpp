// The Qt front against a small form of the toolkit model: widgets follow the
// model, gestures reach it, a batch of queued appends is one view update, the
// display states, message boxes, close and the signal self-pipe.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "app/HitGrid.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/qt/QtGridModel.h"
#include "platform/ui/qt/QtGridView.h"
#include "platform/ui/qt/QtMainWindow.h"
#include "platform/ui/qt/QtTray.h"

namespace blinket {
namespace {

using testing::QtFrontFixture;
using testing::Shown;

// The number lies above WM_USER, and the signal test registers it and expects to find it again in
// the form's messages.
constexpr unsigned kHideRequest = WM_USER + 300;

// A small form with one control of each kind the front has to show, so these tests don't depend on
// the server or the hit log. It counts or records what reaches it: alignment calls, export clicks
// and window messages.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner) : TForm(owner) {
        SetName("TestForm");
        SetCaption("Test window");
        // The height of 379 leaves 10 pixels below the memo, which starts at 300 and is 69 high.
        SetClientSize(318, 379);

        List = new TFileListBox(this, this);
        List->SetName("List");
        List->SetBounds(8, 6, 133, 125);

        Grid = new TStringGrid(this, this);
        Grid->SetName("Grid");
        Grid->SetBounds(8, 144, 301, 145);
        DefineHitGrid(*Grid);
        ShowHitGridHeader(*Grid);
        Grid->SetEnabled(false);
        // Raised while the grid is painted, and used to fill the memo with the document of the
        // selected row. The memo is created further down, which works because nothing is painted
        // during construction. Any later paint overwrites what a test has put into the memo.
        Grid->OnGetCellAlignment = [this](TComponent*, int, int, TAlignment&) {
            ++AlignmentAsked;
            Memo->Clear();
            Memo->Lines().Add("Requested Document:");
            Memo->Lines().Add(Grid->Cells(2, Grid->Row()));
        };

        Memo = new TMemo(this, this);
        Memo->SetName("Memo");
        Memo->SetBounds(8, 300, 301, 69);
        Memo->ReadOnly = true;
        Memo->WordWrap = false;
        Memo->SetFontColor(clBlue);

        Box = new TGroupBox(this, this);
        Box->SetName("Box");
        Box->SetBounds(148, 4, 161, 129);
        Box->SetCaption("Server Information");
        Box->SetFontColor(clBlue);
        // The box is the label's parent while the form is its owner: the parent decides where it
        // sits, so its bounds count from the box's corner, and the owner decides how long it
        // lives.
        Status = new TLabel(this, Box);
        Status->SetName("Status");
        Status->SetBounds(80, 24, 73, 13);
        Status->SetCaption("Running...");
        Status->SetFontColor(clBlack);
        Legend = new TLabel(this, Box);
        Legend->SetName("Legend");
        Legend->SetBounds(8, 24, 81, 97);
        Legend->SetCaption("Server Status:\r\n\r\nNo. of Hits:");

        MainMenu = new TMainMenu(this);
        MainMenu->SetName("MainMenu");
        File = Item(MainMenu->Items(), "File", "File");
        Log = Item(File, "Log", "Log to Screen");
        // A caption of "-" makes the entry a separator, in this model as in the Qt menu built from
        // it.
        Item(File, "N1", "-");
        Export = Item(File, "Export", "Export Screen Log");
        Export->SetEnabled(false);
        // The handler alone changes the check mark. A Qt action that also flipped itself would
        // undo this or run ahead of it, which the menu test would notice.
        Log->OnClick = [this](TComponent*) { Log->SetChecked(!Log->Checked()); };
        Export->OnClick = [this](TComponent*) { ++ExportClicks; };
        SetMenu(MainMenu);

        Popup = new TPopupMenu(this);
        Popup->SetName("Popup");
        Counter = Item(Popup->Items(), "Counter", "0 Hits");
        Item(Counter, "Clear", "Clear Hit Log");
        Item(Popup->Items(), "N2", "-");
        Item(Popup->Items(), "ExitItem", "Exit Blinket");

        Tray = new TTrayIcon(this);
        Tray->SetName("Tray");
        Tray->SetPopupMenu(Popup);
        Tray->SetHint("Blinket - Server Off");
        // tvAutoHideIcon and tvRestoreDbClick matter most to the display tests: the icon shows
        // just while the window is in the tray, and a double-click brings the window back.
        Tray->SetVisibility(tvVisibleTaskBar | tvVisibleTaskList | tvAutoHide | tvAutoHideIcon | tvRestoreDbClick);
        Tray->SetActive(true);
    }

    // The form owns each entry wherever it hangs in the menu tree. The name is set before the
    // entry is added, and the tests find the matching Qt action by it.
    TMenuItem* Item(TMenuItem* parent, const char* name, const char* caption) {
        auto* item = new TMenuItem(this);
        item->SetName(name);
        item->SetCaption(caption);
        parent->Add(item);
        return item;
    }

    // Fills the blank last row and then adds a new blank one. With a header and one blank row the
    // count is 2, so row 1 is written and the count becomes 3. Keeping that blank row is what lets
    // the next call find its place.
    void AppendRow(const std::string& host, const std::string& referer, const std::string& document) {
        const int row = Grid->RowCount() - 1;
        Grid->SetRowCells(row, {host, referer, document});
        Grid->SetRowCount(row + 2);
    }

    // These pointers don't own anything: each object was created with the form as its owner and
    // goes with it.
    TFileListBox* List;
    TStringGrid* Grid;
    TMemo* Memo;
    TGroupBox* Box;
    TLabel* Status;
    TLabel* Legend;
    TMainMenu* MainMenu;
    TMenuItem* File;
    TMenuItem* Log;
    TMenuItem* Export;
    TPopupMenu* Popup;
    TMenuItem* Counter;
    TTrayIcon* Tray;
    int AlignmentAsked = 0;
    int ExportClicks = 0;
    std::vector<unsigned> Messages;

protected:
    // Replaces the form's own message handling with a record, so a test sees which messages
    // arrived and nothing else happens in response to them.
    void WndProc(unsigned message) override { Messages.push_back(message); }
};

// Builds the application and its front through the base class, then the form, so the front already
// has a window for the form when SetUp looks it up.
class QtFrontTest : public QtFrontFixture {
protected:
    void SetUp() override {
        QtFrontFixture::SetUp();
        Form = App->CreateForm<TTestForm>();
        Window = Front->Window(*Form);
        ASSERT_NE(Window, nullptr);
        View = Window->findChild<TQtGridView*>("Grid");
        ASSERT_NE(View, nullptr);
    }

    // Looks at one level only and doesn't enter submenus, so an entry inside a menu has to be
    // reached through that menu's own action list.
    QAction* Action(QWidget* container, const QString& name) {
        for (QAction* action : container->actions())
            if (action->objectName() == name) return action;
        return nullptr;
    }

    TTestForm* Form = nullptr;
    TQtMainWindow* Window = nullptr;
    TQtGridView* View = nullptr;
};

TEST_F(QtFrontTest, WindowAndControlsFollowTheModel) {
    Form->Show();
    Settle();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), "Test window");
    EXPECT_EQ(Window->Client().size(), QSize(318, 379));
    // The form sets just a client size; the fixed limits come from the front, which also leaves
    // out the maximise button.
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize()) << "fixed size";
    EXPECT_FALSE(Window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(Window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Window->windowIcon().isNull());
    // The names that tie the window to the installed org.example.blinket.desktop and its icon.
    EXPECT_EQ(QCoreApplication::applicationName(), "blinket");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.example.blinket");

    auto* box = Window->findChild<QGroupBox*>("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Server Information");
    EXPECT_EQ(box->geometry(), QRect(148, 4, 161, 129));
    // The search starts at the box, so finding the label there already shows that it wasn't placed
    // on the window itself. The parent check below rules out a widget in between.
    auto* status = box->findChild<QLabel*>("Status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->parentWidget(), box);
    EXPECT_EQ(status->geometry(), QRect(80, 24, 73, 13));
    // The label's black is set separately and must win over the blue of the box around it, since a
    // Qt child otherwise takes over its parent's palette.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(Qt::blue));
    auto* legend = box->findChild<QLabel*>("Legend");
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->text(), "Server Status:\n\nNo. of Hits:");

    // The widget is read right after the model is changed, without running the event loop, so the
    // front has to pass a caption on at once.
    Form->Status->SetCaption("Inactive");
    EXPECT_EQ(status->text(), "Inactive");

    EXPECT_EQ(View->geometry(), QRect(8, 144, 301, 145));
    EXPECT_FALSE(View->isEnabled());
    Form->Grid->SetEnabled(true);
    EXPECT_TRUE(View->isEnabled());

    auto* memo = Window->findChild<QPlainTextEdit*>("Memo");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::blue));
    // The handler is taken off first, because a repaint of the grid would clear the memo and write
    // the selected row's document into it.
    Form->Grid->OnGetCellAlignment = nullptr;
    Form->Memo->Clear();
    Form->Memo->Lines().Add("one");
    Form->Memo->Lines().Add("two");
    EXPECT_EQ(memo->toPlainText(), "one\ntwo");
}

TEST_F(QtFrontTest, GridShowsHeaderRowsAndOnlyVisibleColumns) {
    TQtGridModel& model = View->GridModel();
    EXPECT_EQ(model.rowCount(), 1) << "the empty row below the header";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Blocked site");
    EXPECT_FALSE(View->isColumnHidden(0));
    EXPECT_EQ(View->columnWidth(0), 320);
    EXPECT_TRUE(View->isColumnHidden(1));
    EXPECT_TRUE(View->isColumnHidden(2));
    // The row height is checked on the view's default, so rows added later get it too.
    EXPECT_EQ(View->verticalHeader()->defaultSectionSize(), 16);

    Form->AppendRow("ads.example.com", "http://news.example.org/", "/banner.gif");
    Form->AppendRow("t.example.net", " ", "/pixel");
    // Two hits and the blank row after them make three; the header is left out of the model's
    // count.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "ads.example.com");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "/pixel");
    // The row after the last hit reads as an empty text, so the view shows it blank.
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), "");

    // A clear (fewer columns, fewer rows) resets the table; hidden columns stay hidden.
    Form->Grid->SetColCount(1);
    DefineHitGrid(*Form->Grid);
    ShowHitGridHeader(*Form->Grid);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(View->isColumnHidden(1));
    EXPECT_FALSE(View->isColumnHidden(0));
}

TEST_F(QtFrontTest, QueuedBurstOfAppendsIsOneViewUpdate) {
    TQtGridModel& model = View->GridModel();
    // Insertions and resets are watched apart, as a reset would also end with the right row count
    // but would make the view drop its selection and scroll position.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    constexpr int kHits = 5000;
    for (int i = 0; i < kHits; ++i)
        App->Queue([this, i] { Form->AppendRow("host" + std::to_string(i), "-", "/d" + std::to_string(i)); });
    // The target is the 5,000 hits plus the blank row, so reaching it means that the last queued
    // append has run.
    ASSERT_TRUE(PumpUntil([&] { return model.rowCount() == kHits + 1; }));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.data(model.index(kHits - 1, 0)).toString(), QString("host%1").arg(kHits - 1));
}

TEST_F(QtFrontTest, UnitsQueuedByWorkersRunInOrderFromQtsLoop) {
    // Being static and constexpr, the number can be used inside the lambdas below without being
    // captured.
    static constexpr int kPerThread = 2000;
    // Needs no lock, although four threads are at work: they only queue the units, and the units
    // themselves run on the test's thread inside the loop. The counter of finished workers is
    // changed by the threads directly and is atomic for that reason.
    std::vector<int> seen;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                App->Queue([&seen, t, i] { seen.push_back(t * kPerThread + i); });
            ++done;
        });
    // Both conditions are needed. A finished worker may still have units waiting, and the test
    // mustn't leave before those have run, since they write to a local variable here.
    ASSERT_TRUE(PumpUntil([&] { return done == 4 && static_cast<int>(seen.size()) == 4 * kPerThread; }));
    for (auto& w : workers) w.join();
    // Each worker's units ran in the order it queued them.
    std::vector<int> last(4, -1);
    for (int value : seen) {
        // The value carries its worker: 5,001 divided by 2,000 gives worker 2, and the rest,
        // 1,001, is its place in that worker's row. Values from different workers may be mixed;
        // only the order within one is checked.
        const int t = value / kPerThread;
        EXPECT_LT(last[t], value);
        last[t] = value;
    }
}

TEST_F(QtFrontTest, SelectionGoesBothWaysAndPaintingRaisesAlignment) {
    Form->Grid->SetEnabled(true);
    Form->AppendRow("a.example", "http://r1/", "/one");
    Form->AppendRow("b.example", "http://r2/", "/two");
    Form->Show();
    Settle();
    EXPECT_EQ(View->currentIndex().row(), 0) << "grid row 1 is selected at start";

    // From the view to the model: model row 1 becomes grid row 2, because the grid counts its
    // header. The two steps after it go the other way, from the grid to the view.
    View->setCurrentIndex(View->GridModel().index(1, 0));
    EXPECT_EQ(Form->Grid->Row(), 2);

    Form->Grid->SetRow(1);
    EXPECT_EQ(View->currentIndex().row(), 0);
    // The row is set before the picture is taken, because the detail text is written while
    // painting and takes the row selected at that moment.
    Form->Grid->SetRow(2);
    (void)Window->grab();  // paints the grid
    EXPECT_GT(Form->AlignmentAsked, 0);
    auto* memo = Window->findChild<QPlainTextEdit*>("Memo");
    EXPECT_EQ(memo->toPlainText(), "Requested Document:\n/two");
}

TEST_F(QtFrontTest, MenusShowEntriesAndForwardClicks) {
    QMenuBar* bar = Window->menuBar();
    QAction* file = Action(bar, "File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Shown(file->text()), "File");
    ASSERT_NE(file->menu(), nullptr);
    // The list is read once and used to the end of the test, so the checks also show that changes
    // to the model update the same actions instead of building new ones.
    const QList<QAction*> entries = file->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(Shown(entries[0]->text()), "Log to Screen");
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(Shown(entries[2]->text()), "Export Screen Log");
    EXPECT_FALSE(entries[2]->isEnabled());
    EXPECT_FALSE(entries[0]->isChecked());
    for (QAction* a : entries) EXPECT_TRUE(a->shortcut().isEmpty());

    // The trigger reaches the entry's handler in the model, which turns the check mark on, and the
    // mark returns to the action. Triggering twice ends where it began.
    entries[0]->trigger();
    EXPECT_TRUE(Form->Log->Checked());
    EXPECT_TRUE(entries[0]->isChecked());
    entries[0]->trigger();
    EXPECT_FALSE(Form->Log->Checked());
    EXPECT_FALSE(entries[0]->isChecked());

    // The disabled entry is tried first and then enabled, so the later count of 1 shows both that
    // the blocked click was lost and that the new state took effect.
    entries[2]->trigger();
    EXPECT_EQ(Form->ExportClicks, 0) << "a disabled entry does nothing";
    Form->Export->SetEnabled(true);
    EXPECT_TRUE(entries[2]->isEnabled());
    entries[2]->trigger();
    EXPECT_EQ(Form->ExportClicks, 1);

    TQtTray* tray = Front->Tray(*Form->Tray);
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->Menu(), nullptr);
    // The tray icon must offer the very menu that is checked below, or those checks would describe
    // a menu the user never sees.
    EXPECT_EQ(tray->Icon().contextMenu(), tray->Menu());
    EXPECT_EQ(tray->Icon().toolTip(), "Blinket - Server Off");
    const QList<QAction*> popup = tray->Menu()->actions();
    ASSERT_EQ(popup.size(), 3);
    EXPECT_EQ(Shown(popup[0]->text()), "0 Hits");
    ASSERT_NE(popup[0]->menu(), nullptr);
    EXPECT_EQ(Shown(popup[0]->menu()->actions().at(0)->text()), "Clear Hit Log");
    EXPECT_TRUE(popup[1]->isSeparator());
    Form->Counter->SetCaption("7 Hits");
    EXPECT_EQ(Shown(popup[0]->text()), "7 Hits");
    Form->Tray->SetHint("Blinket - Server Running");
    EXPECT_EQ(tray->Icon().toolTip(), "Blinket - Server Running");
}

TEST_F(QtFrontTest, MessageBoxesHaveTheirTitlesButtonsAndAnswers) {
    struct Case {
        TMsgDlgType kind;
        TMsgDlgButtons buttons;
        const char* press;
        QString title;
        QMessageBox::Icon icon;
        QStringList shown;
        TModalResult answer;
    };
    const std::vector<Case> cases = {
        {TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel, "Cancel", "Warning", QMessageBox::Warning,
         {"OK", "Cancel"}, TModalResult::mrCancel},
        {TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel, "OK", "Warning", QMessageBox::Warning,
         {"OK", "Cancel"}, TModalResult::mrOK},
        {TMsgDlgType::mtError, TMsgDlgButtons::mbOK, "OK", "Error", QMessageBox::Critical, {"OK"},
         TModalResult::mrOK},
        {TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK, "OK", "Information", QMessageBox::Information, {"OK"},
         TModalResult::mrOK},
    };
    for (const Case& c : cases) {
        QString title, text;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The call that opens a box waits for an answer, so the reply has to come from this
        // callback. The button texts are collected before any is clicked, since a click may close
        // the box.
        Front->OnMessageBoxShown = [&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            icon = box.icon();
            buttons.clear();
            for (QAbstractButton* b : box.buttons()) buttons.append(b->text());
            for (QAbstractButton* b : box.buttons())
                if (b->text() == c.press) b->click();
        };
        // The message mixes \n and \r in the order "\n\r\n\r", and the box is expected to show two
        // plain line breaks, with no stray \r left in the text.
        const TModalResult answer =
            App->MessageDlg("Do you want to hide Blinket?\n\r\n\rTo restore Blinket", c.kind, c.buttons);
        EXPECT_EQ(answer, c.answer) << c.title.toStdString();
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(icon, c.icon);
        // Both lists are sorted because the order of the buttons depends on the desktop's style,
        // and just the set of buttons is fixed.
        buttons.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(text, "Do you want to hide Blinket?\n\nTo restore Blinket");
    }
}

TEST_F(QtFrontTest, TheProgramsOwnBoxesCarryItsTitleAVerbAndCancelFirstForRiskySteps) {
    // Ask and Tell put the application's title on their boxes, unlike MessageDlg, which names the
    // kind of message, so the title has to be set first.
    App->SetTitle("Blinket");
    struct Seen {
        QString title, defaultButton;
        QStringList buttons;
    } seen;
    QString press;
    Front->OnMessageBoxShown = [&](QMessageBox& box) {
        seen.title = box.windowTitle();
        // A box may have no default button, and the test then records an empty text instead of
        // dereferencing nullptr.
        seen.defaultButton = box.defaultButton() != nullptr ? box.defaultButton()->text() : QString();
        seen.buttons.clear();
        for (QAbstractButton* b : box.buttons()) seen.buttons.append(b->text());
        for (QAbstractButton* b : box.buttons())
            if (b->text() == press) b->click();
    };
    press = "Create Authority";
    // The last argument marks a risky step and moves the default to "Cancel". The harmless
    // question further down passes false, and there the verb itself is the default. In both cases
    // the verb's button answers mrOK.
    EXPECT_EQ(App->Ask("Make a certificate authority?", "Create Authority", true), TModalResult::mrOK);
    EXPECT_EQ(seen.title, "Blinket");
    EXPECT_EQ(seen.defaultButton, "Cancel") << "Enter must not take the risky step";
    seen.buttons.sort();
    EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Create Authority"}));
    press = "Cancel";
    EXPECT_EQ(App->Ask("Hide it?", "Hide", false), TModalResult::mrCancel);
    EXPECT_EQ(seen.defaultButton, "Hide");
    press = "OK";
    // Tell has a single button and gives no answer, yet it waits for the click too, so the
    // callback must press "OK" or the test would stop here.
    App->Tell("The file could not be written.", TMsgDlgType::mtError);
    EXPECT_EQ(seen.title, "Blinket");
    EXPECT_EQ(seen.buttons, (QStringList{"OK"}));
}

TEST_F(QtFrontTest, DisplayStatesWithANotificationArea) {
    Front->SetTrayAvailable(true);
    TQtTray* tray = Front->Tray(*Form->Tray);
    Form->Show();
    Settle();
    // Shown: window up, icon hidden (it shows only while in the tray).
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(tray->Icon().isVisible());

    // The user minimises: to the tray.
    Window->showMinimized();
    Settle();
    EXPECT_TRUE(App->Minimized());
    EXPECT_FALSE(App->TaskbarButton());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(tray->Icon().isVisible());

    // A single click does nothing, a double-click restores.
    emit tray->Icon().activated(QSystemTrayIcon::Trigger);
    Settle();
    EXPECT_FALSE(Window->isVisible());
    emit tray->Icon().activated(QSystemTrayIcon::DoubleClick);
    Settle();
    EXPECT_FALSE(App->Minimized());
    EXPECT_TRUE(Window->isVisible());
    // Being visible isn't enough, since a window can be visible and still minimised, so both are
    // checked after a restore.
    EXPECT_FALSE(Window->isMinimized());
    EXPECT_FALSE(tray->Icon().isVisible());

    // Hidden: to the tray, then the icon goes too.
    Form->Tray->HideToTray();
    Form->Tray->SetActive(false);
    Settle();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(tray->Icon().isVisible());

    // Back from hiding (what the restore address does).
    Form->Tray->SetActive(true);
    Form->Tray->RestoreFromTray();
    Settle();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(tray->Icon().isVisible());
}

TEST_F(QtFrontTest, WithoutANotificationAreaTheTrayIsAMinimisedWindow) {
    Front->SetTrayAvailable(false);
    TQtTray* tray = Front->Tray(*Form->Tray);
    Form->Show();
    Settle();

    Window->showMinimized();
    Settle();
    EXPECT_TRUE(App->Minimized());
    // Without a place for an icon, a hidden window couldn't be reached by the user, so it stays as
    // a minimised one.
    EXPECT_TRUE(Window->isVisible()) << "kept with its taskbar entry";
    EXPECT_TRUE(Window->isMinimized());
    EXPECT_FALSE(tray->Icon().isVisible());

    // Restoring that window is the tray's restore.
    Window->showNormal();
    Settle();
    EXPECT_FALSE(App->Minimized());
    EXPECT_TRUE(App->TaskbarButton());
    EXPECT_FALSE(Form->Tray->IconShown());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isMinimized());

    // Hidden stays hidden, with or without a notification area.
    Form->Tray->HideToTray();
    Form->Tray->SetActive(false);
    Settle();
    EXPECT_FALSE(Window->isVisible());
}

TEST_F(QtFrontTest, HiddenStartShowsNoWindow) {
    Front->SetTrayAvailable(true);
    // The form is never shown before this, so the test covers a start straight into the tray. The
    // double-click that follows must therefore be able to show the window for the first time.
    Form->Tray->HideToTray();
    Settle();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Front->Tray(*Form->Tray)->Icon().isVisible());
    emit Front->Tray(*Form->Tray)->Icon().activated(QSystemTrayIcon::DoubleClick);
    Settle();
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(QtFrontTest, CloseButtonClosesTheMainForm) {
    Form->Show();
    Settle();
    // No events are run between the close and the check, so closing the main form's window has to
    // end the application within the call itself.
    Window->close();
    EXPECT_TRUE(App->Terminated());
}

TEST_F(QtFrontTest, SignalsAreDeliveredThroughTheLoop) {
    // Must come before the first signal is raised: by default both SIGUSR1 and SIGTERM end the
    // process, and the test run with it.
    App->WatchSignals(kHideRequest);
    std::raise(SIGUSR1);
    // The signal doesn't reach the form inside raise but on a later turn of the loop, so the test
    // pumps until the message is there. SIGTERM needs no message, as it ends the application.
    ASSERT_TRUE(PumpUntil([&] { return !Form->Messages.empty(); }));
    EXPECT_EQ(Form->Messages.front(), kHideRequest);
    std::raise(SIGTERM);
    EXPECT_TRUE(PumpUntil([&] { return App->Terminated(); }));
}

TEST_F(QtFrontTest, RunEndsWhenTheWindowIsClosed) {
    Form->Show();
    Settle();
    // The close is queued so that it happens while Run is working, the way a user's click would
    // arrive.
    App->Queue([this] { Window->close(); });
    App->Run();  // returns only through the close
    EXPECT_TRUE(App->Terminated());
    EXPECT_TRUE(Window->isVisible()) << "the window goes with the form, not before";
}

TEST_F(QtFrontTest, WindowGoesWithItsFormAndTheFrontMayGoFirst) {
    // A QPointer turns null by itself when its object is deleted, so it can tell after the
    // application is gone whether the window went with it; a plain pointer couldn't.
    QPointer<QMainWindow> window(Window);
    App.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(Front->Window(*Form), nullptr);
}

// Runs without the fixture, because the order of destruction is the point here and the test has to
// own the front and the application itself. It therefore makes sure on its own that a QApplication
// exists.
TEST(QtFrontLifetime, FrontDestroyedBeforeTheApplication) {
    testing::EnsureQApplication();
    TApplication app;
    auto front = std::make_unique<TQtFront>(testing::TestArgc(), testing::TestArgv());
    app.SetFront(front.get());
    auto* form = app.CreateForm<TTestForm>();
    // The form has widgets at this moment. The front must remove them and detach itself from the
    // application, which then reports no front.
    front.reset();
    EXPECT_EQ(app.Front(), nullptr);
    // Changes to the model now have no one to show them. A caption and an appended row are tried
    // because they take different ways to the screen, and a listener left behind by the front
    // would be called after its end.
    form->Status->SetCaption("still works");
    form->AppendRow("a", "b", "c");
}

}  // namespace
}  // namespace blinket
