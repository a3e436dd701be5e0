// The Blocking dialog as the Qt front draws it, without changing any block
// (it only reads /etc/hosts, the index and Debian's lists): every text is
// shown whole at its first size and at the least size the window allows, at
// the scale the process runs at (ctest runs this at 1x and under
// QT_SCALE_FACTOR=2); Enter presses Apply except in a box that takes Enter
// itself; Escape closes; the buttons' access keys reach them; an address is
// kept and a file that is not there is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "app/blocking/Blocking.h"
#include "app/blocking/ui/BlockingFront.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/blocking/ui/BlockingWindow.h"
#include "app/settings/Settings.h"
#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtMainWindow.h"

namespace blinket {
namespace {

namespace fs = std::filesystem;
using testing::Shown;

class BlockingDialogTest : public testing::QtFrontFixture {
protected:
    void SetUp() override {
        Home = testing::FreshHome("blinket-dialog-");
        ::setenv("BLINKET_STATS", "off", 1);
        // Whatever the pkexec, nothing here may reach the helper.
        ::setenv("BLINKET_PKEXEC", "/bin/false", 1);
        // No desktop's proxy settings: the browsers' route is kept in browsers.conf alone.
        ::unsetenv("XDG_CURRENT_DESKTOP");
        QtFrontFixture::SetUp();
        App->SetTitle("Blinket");  // as the program's
        App->CreateForm<TForm>();  // the main window's place
        Blocking = std::make_unique<TBlockingFront>(ReadSettings());
        Blocking->ShowWindow({});
        ASSERT_NE(Blocking->Window(), nullptr);
        Dialog = Front->Window(*Blocking->Window());
        ASSERT_NE(Dialog, nullptr);
        Front->OnMessageBoxShown = [this](QMessageBox& box) {
            Boxes.push_back(box.text().toStdString());
            Titles.push_back(box.windowTitle().toStdString());
            for (QAbstractButton* button : box.buttons())
                if (box.buttonRole(button) == QMessageBox::AcceptRole) button->click();
        };
        ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    }

    void TearDown() override {
        if (Blocking) {
            EXPECT_TRUE(PumpUntil([this] { return Idle(); }));
        }
        QtFrontFixture::TearDown();
        Blocking.reset();
        if (!Home.empty()) fs::remove_all(Home);
    }

    // The dialog is the window the keys go to.
    void Activate() {
        Dialog->activateWindow();
        QApplication::setActiveWindow(Dialog);
        EXPECT_TRUE(QTest::qWaitForWindowActive(Dialog));
    }

    bool Idle() {
        Settle();
        return !Blocking->Busy();
    }

    template <typename T>
    T* Child(const char* name) const {
        auto* widget = Dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Every shown label, button and check box of the dialog holds its whole
    // text: labels as the support checks them; a button as wide and high as
    // its text needs; and each lies inside the client area.
    void ExpectNothingCutOff(const char* where) {
        const QRect client = Dialog->Client().rect();
        testing::ExpectLabelsShowTheirWholeText(*Dialog, where);
        for (QLabel* label : Dialog->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(Dialog) || label->text().isEmpty()) continue;
            const std::string name = label->objectName().toStdString() + " " + where;
            const QRect inClient(label->mapTo(&Dialog->Client(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(client.contains(inClient)) << name;
        }
        for (QAbstractButton* button : Dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(Dialog) || button->objectName().isEmpty()) continue;
            const std::string name = button->objectName().toStdString() + " " + where;
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            EXPECT_GE(button->height(), button->sizeHint().height()) << name;
            const QRect inClient(button->mapTo(&Dialog->Client(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(client.contains(inClient)) << name;
        }
    }

    fs::path Home;
    std::unique_ptr<TBlockingFront> Blocking;
    TQtMainWindow* Dialog = nullptr;
    std::vector<std::string> Boxes;
    std::vector<std::string> Titles;
};

TEST_F(BlockingDialogTest, NoTextIsCutOffAtTheFirstOrTheLeastSize) {
    EXPECT_EQ(Dialog->windowTitle(), "Blinket Blocking");
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->maximumWidth(), QWIDGETSIZE_MAX) << "sizeable";
    ExpectNothingCutOff("at the first size");
    // The routes are told in full sentences, and the switch says it needs no password.
    EXPECT_TRUE(Child<QLabel>("BlockState")->text().contains("System route:")) << Child<QLabel>("BlockState")->text().toStdString();
    EXPECT_EQ(Child<QLabel>("BrowserLine")->text(), "Browsers: off");
    EXPECT_EQ(Shown(Child<QCheckBox>("Browsers1")->text()), QString::fromUtf8("Block in browsers \u2014 no password needed"));

    Dialog->resize(1, 1);  // as small as the window allows
    Settle();
    EXPECT_GE(Dialog->Client().width(), 460);
    ExpectNothingCutOff("at the least size");
    // A long answer wraps rather than widening the window.
    Blocking->Window()->CheckAnswer->SetCaption(std::string(30, 'x') + " is not blocked: no list names it or any domain "
                                                "above it, and it is not one of your hosts either; nothing would stop it.");
    Settle();
    ExpectNothingCutOff("with a long answer");
    Dialog->resize(1000, 900);
    Settle();
    ExpectNothingCutOff("when large");
}

TEST_F(BlockingDialogTest, KeyboardPaths) {
    // Enter with nothing ticked presses Apply, which says what to do.
    ASSERT_FALSE(Blocking->Window()->SourceGrid->Checked(1));
    Activate();
    Child<QTableView>("SourceGrid")->setFocus();
    QTest::keyClick(Child<QTableView>("SourceGrid"), Qt::Key_Return);
    Settle();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("Tick at least one list"), std::string::npos) << Boxes[0];
    EXPECT_EQ(Titles[0], "Blinket");

    // Enter in the check box's field checks the host there, not Apply.
    auto* check = Child<QLineEdit>("CheckEdit");
    check->setFocus();
    QTest::keyClicks(check, "ads.example");
    QTest::keyClick(check, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(Boxes.size(), 1u) << Boxes.back();
    EXPECT_TRUE(Child<QLabel>("CheckAnswer")->text().startsWith("ads.example")) << Child<QLabel>("CheckAnswer")->text().toStdString();

    // Every button has an access key of its own; Alt and Close's closes.
    std::vector<QChar> keys;
    QChar closeKey;
    for (QPushButton* button : Dialog->findChildren<QPushButton*>()) {
        const QString text = button->text();
        const qsizetype at = text.indexOf('&');
        ASSERT_GE(at, 0) << text.toStdString();
        const QChar key = text[at + 1].toLower();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << text.toStdString();
        keys.push_back(key);
        if (button->objectName() == "Close1") closeKey = key;
    }
    ASSERT_FALSE(closeKey.isNull());
    Activate();
    QTest::keyClick(Dialog, closeKey.toLatin1(), Qt::AltModifier);
    // An access key presses its button the way a click shows, a moment later.
    EXPECT_TRUE(PumpUntil([this] { return !Dialog->isVisible(); }, std::chrono::seconds(30)));

    // Escape closes too.
    Blocking->ShowWindow({});
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Dialog->isVisible());
    Activate();
    QTest::keyClick(Dialog, Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(BlockingDialogTest, AListIsCheckedBeforeItIsKept) {
    auto* edit = Child<QLineEdit>("SourceEdit");
    auto* grid = Child<QTableView>("SourceGrid");
    const auto sources = [grid] {
        std::vector<std::string> shown;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            shown.push_back(grid->model()->index(row, 1).data().toString().toStdString());
        return shown;
    };
    const std::vector<std::string> before = sources();
    const std::string missing = (Home / "missing.txt").string();
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(missing));
    QTest::keyClick(edit, Qt::Key_Return);  // Enter in the field adds the list
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("cannot read " + missing), std::string::npos) << Boxes[0];
    EXPECT_EQ(sources(), before);
    EXPECT_EQ(edit->text().toStdString(), missing) << "left to correct";

    edit->clear();
    Blocking->Window()->SourceEdit->SetText({});
    QTest::keyClicks(edit, "https://lists.example/ads.txt");
    QTest::mouseClick(Child<QPushButton>("AddList1"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(Boxes.size(), 1u) << Boxes.back();
    ASSERT_FALSE(sources().empty());
    EXPECT_EQ(sources().front(), "https://lists.example/ads.txt");
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "chosen: ticked";
    EXPECT_EQ(grid->model()->index(0, 5).data().toString(), "not read yet: Apply reads it");
    EXPECT_EQ(edit->text(), "");
    // Debian's lists stay in the list, unticked.
    for (int row = 1; row < grid->model()->rowCount(); ++row)
        EXPECT_EQ(grid->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << row;
}

TEST_F(BlockingDialogTest, AChosenFileIsCheckedAndAdded) {
    const fs::path list = Home / "ads.txt";
    std::ofstream(list) << "||ads.example^\n0.0.0.0 pixel.example\n";
    int shown = 0;
    bool choose = false;
    QString title;
    Front->OnFileDialogShown = [&](QFileDialog& chooser) {
        ++shown;
        title = chooser.windowTitle();
        if (!choose) {
            chooser.reject();
            return;
        }
        chooser.selectFile(QString::fromStdString(list.string()));
        static_cast<QDialog&>(chooser).accept();  // as its Open button does
    };
    auto* grid = Child<QTableView>("SourceGrid");
    const int rows = grid->model()->rowCount();
    QTest::mouseClick(Child<QPushButton>("ChooseFile1"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(title, "Blinket: a list of hosts to block");
    EXPECT_EQ(grid->model()->rowCount(), rows) << "cancelled: nothing added";

    choose = true;
    QTest::mouseClick(Child<QPushButton>("ChooseFile1"), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    EXPECT_EQ(grid->model()->index(0, 1).data().toString().toStdString(), list.string());
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Child<QLabel>("ProgressLine")->text().toStdString(),
              "Added " + list.string() + " (1 domain, 1 name). Apply blocks it.");
}

TEST_F(BlockingDialogTest, TheBrowsersSwitchNeedsNoPassword) {
    auto* browsers = Child<QCheckBox>("Browsers1");
    ASSERT_TRUE(browsers->isEnabled());
    // On the box itself: the row is as wide as the window, its text is not.
    const QPoint box(6, browsers->height() / 2);
    QTest::mouseClick(browsers, Qt::LeftButton, {}, box);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    EXPECT_TRUE(browsers->isChecked());
    EXPECT_TRUE(Child<QLabel>("BrowserLine")->text().startsWith("Browsers: on (")) << Child<QLabel>("BrowserLine")->text().toStdString();
    EXPECT_TRUE(Child<QLabel>("ProgressLine")->text().startsWith("Browsers: on (")) << Child<QLabel>("ProgressLine")->text().toStdString();
    ExpectNothingCutOff("with the browsers on");
    QTest::mouseClick(browsers, Qt::LeftButton, {}, box);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    EXPECT_FALSE(browsers->isChecked());
    EXPECT_EQ(Child<QLabel>("BrowserLine")->text(), "Browsers: off");
}

TEST_F(BlockingDialogTest, ABlockTooBigForBrowsersIsToldBeforeAnythingIsSwitched) {
    // More domains than a browser's proxy auto-config can hold.
    const fs::path big = Home / "big.txt";
    {
        std::ofstream out(big);
        for (int i = 0; i < 500000; ++i) out << "||d" << i << ".example^\n";
    }
    ASSERT_TRUE(Blocking->Runner().Run([&big](TBlocking& blocking) { blocking.SetSources({big.string()}); }, nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    Blocking->Window()->Refresh();
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    auto* note = Child<QLabel>("BrowserNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith("The block does not fit in a browser's proxy auto-config")) << note->text().toStdString();
    auto* browsers = Child<QCheckBox>("Browsers1");
    EXPECT_FALSE(browsers->isEnabled());
    EXPECT_FALSE(browsers->isChecked());
    // The model refuses it too, without starting anything.
    Blocking->Window()->Browsers1->Click();
    Settle();
    EXPECT_FALSE(Blocking->Busy());
    EXPECT_FALSE(fs::exists(Home / "browsers.conf"));
    ExpectNothingCutOff("with the note");
}

// Not asserted pixel by pixel: a picture of the dialog at its first size,
// written to the build folder (or BLINKET_SCREENSHOT_DIR) for a human to look at.
TEST_F(BlockingDialogTest, Screenshot) {
    // A list of the user's own, read (not written: that needs the password).
    const fs::path list = Home / "my-list.txt";
    std::ofstream(list) << "||ads.example^\n||tracker.example^\n0.0.0.0 pixel.example\n";
    ASSERT_TRUE(Blocking->Runner().Run(
        [&list](TBlocking& blocking) {
            blocking.SetSources({list.string()});
            blocking.Update();
        },
        nullptr));
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    Blocking->Window()->Refresh();
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    Blocking->Window()->CheckEdit->SetText("cdn.ads.example");
    Blocking->Window()->Check1->Click();
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    const char* dir = std::getenv("BLINKET_SCREENSHOT_DIR");
    const QString path = QString::fromLocal8Bit(dir != nullptr ? dir : QT_TESTCASE_BUILDDIR) + "/blinket-blocking.png";
    ASSERT_TRUE(Dialog->grab().save(path)) << path.toStdString();
}

}  // namespace
}  // namespace blinket
