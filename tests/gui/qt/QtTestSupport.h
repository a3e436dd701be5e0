// Shared set-up of the Qt front tests: one offscreen QApplication per process,
// a fresh TApplication with a TQtFront per test, and a pump that runs the
// front's loop step (WaitForEvents) until a condition holds or a generous
// deadline passes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/qt/QtFront.h"

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace blinket::testing {

// A menu entry's or button's text as the user reads it: without the mark of
// its access key ("&Exit" reads "Exit"; "&&" is one "&").
inline QString Shown(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Every shown label under root holds its whole text: a wrapped one is as high
// as its lines need at its width and no word of it is wider; another has room
// across for each line and down for all of them.
inline void ExpectLabelsShowTheirWholeText(const QWidget& root, const std::string& where) {
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        const std::string name = label->objectName().toStdString() + " " + where;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
            for (const QString& word : label->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << name << ": " << word.toStdString();
            continue;
        }
        const QStringList lines = label->text().split('\n');
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << name << ": " << line.toStdString();
        EXPECT_LE(metrics.height() * lines.size(), room.height()) << name;
    }
}

// An empty data folder of the running test's own, named BLINKET_HOME, with
// the server on any free loopback port and HTTPS off (a test that needs it
// sets BLINKET_TLS_BIND again).
inline std::filesystem::path FreshHome(const char* prefix) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("BLINKET_HOME", home.c_str(), 1);
    ::setenv("BLINKET_BIND", "127.0.0.1:0", 1);
    ::setenv("BLINKET_TLS_BIND", "off", 1);
    return home;
}

inline int& TestArgc() {
    static int argc = 1;
    return argc;
}

inline char** TestArgv() {
    static char name[] = "gui_qt";
    static char* argv[] = {name, nullptr};
    return argv;
}

// The Qt application of the test process (offscreen unless a platform is forced).
inline void EnsureQApplication() {
    if (QApplication::instance() != nullptr) return;
    if (std::getenv("BLINKET_TEST_QPA") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        ::setenv("QT_QPA_PLATFORM", std::getenv("BLINKET_TEST_QPA"), 1);
    new QApplication(TestArgc(), TestArgv());  // lives as long as the process
}

class QtFrontFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQApplication();
        App = std::make_unique<TApplication>();
        Front = std::make_unique<TQtFront>(TestArgc(), TestArgv());
        App->SetFront(Front.get());
    }

    void TearDown() override {
        App.reset();
        Front.reset();
    }

    // Runs the front's loop step until done() holds; false after the deadline,
    // which is generous: these tests also run under ThreadSanitizer on a shared
    // machine, where one step of a background runner has taken over 30 s.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(120)) {
        QTimer tick;  // wakes the wait now and then so the deadline is seen
        tick.start(20);
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Front->WaitForEvents(*App);
        }
        return true;
    }

    // Lets every pending event, queued unit and display-state change happen.
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            App->ProcessQueue();
            QCoreApplication::processEvents();
        }
        Front->FlushNow();
    }

    std::unique_ptr<TApplication> App;
    std::unique_ptr<TQtFront> Front;
};

}  // namespace blinket::testing
