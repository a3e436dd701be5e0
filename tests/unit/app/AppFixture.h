// A fresh program folder (BLINKET_HOME) and application with a front that
// records message boxes and answers them from a script; the main window is
// created on demand with the given command line.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Tolvane.h"
#include "platform/ui/Application.h"
#include "platform/ui/Front.h"
#include "platform/ui/Menus.h"

namespace blinket::test {

class RecordingFront : public TUIFront {
public:
    void WaitForEvents(TApplication& app) override {
        // Nothing but queued work can arrive: end a loop that would wait forever.
        if (!app.Terminated()) app.Terminate();
    }
    std::string ToolkitName() const override { return "test front"; }
    TModalResult ShowMessageBox(const TMessageBox& box) override {
        Boxes.push_back(box.Title + "|" + box.Text);
        if (Answers.empty()) return TModalResult::mrOK;
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    std::vector<std::string> Boxes;
    std::deque<TModalResult> Answers;
};

class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        char pattern[] = "/tmp/blinket-app-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        Home = pattern;
        ::setenv("BLINKET_HOME", Home.c_str(), 1);
        // The window switches its server on at start: any free loopback port.
        ::setenv("BLINKET_BIND", "127.0.0.1:0", 1);
        ::setenv("BLINKET_TLS_BIND", "127.0.0.1:0", 1);
        App.SetFront(&Front);
    }
    ~AppFixture() override {
        ::unsetenv("BLINKET_HOME");
        std::filesystem::permissions(Home, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(Home);
    }

    // The program's start-up up to the loop, with a small stand-in icon.
    TForm1* Start(std::vector<std::string> arguments = {}) {
        Form = StartMainForm(App, std::move(arguments), {1, 2, 3, 4});
        return Form;
    }
    // Runs the loop until nothing is left to do; returns the exit code.
    int RunLoop() {
        App.Run();
        return App.ExitCode();
    }

    std::string Images() const { return Home + "/images"; }
    void PutImage(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(Images());
        std::ofstream(Images() + "/" + name, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Home;
    RecordingFront Front;
    TApplication App;
    TForm1* Form = nullptr;
};

}  // namespace blinket::test
