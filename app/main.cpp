// Entry point of the blinket program: picks the front (the Qt window when a
// display is present or BLINKET_UI=qt, the console otherwise or with
// BLINKET_UI=headless), creates the application and the main window, starts
// hidden or shown, and runs the message loop.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/BlinketIcon.h"
#include "app/blocking/Blocking.h"
#include "app/blocking/BlocklistParser.h"
#include "app/blocking/HostsCommand.h"
#include "app/blocking/ui/BlockingFront.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/hosts/HostName.h"
#include "app/settings/Settings.h"
#include "app/stats/StatsCommand.h"
#include "app/stats/StatsReport.h"
#include "app/stats/ui/StatsFront.h"
#include "app/Tolvane.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/HeadlessFront.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Label.h"

#if defined(BLINKET_HAVE_QT) && __has_include("platform/ui/qt/QtEntry.h")
#include "platform/ui/qt/QtEntry.h"
#define BLINKET_QT_FRONT 1
#endif

namespace blinket {
namespace {

// The console's own commands beside the menu entries.
void AddConsoleCommands(THeadlessFront& front, TForm1*& form) {
    front.AddCommand("status", [&front, &form](const std::string&) {
        if (form == nullptr) return;
        std::fputs(form->StatusText().c_str(), front.Out());
        std::fflush(front.Out());
    });
    // Today's top 10 hosts and referring sites, from the database and this run,
    // read in the background (SQL); printed when read.
    front.AddCommand("stats", [&front, &form](const std::string&) {
        if (form == nullptr) return;
        form->StatsFront().ReadFigures(1, 10, [&front](const TStatsFigures& figures, const std::string& error) {
            if (error.empty())
                std::fputs(StatsText(figures).c_str(), front.Out());
            else
                std::fprintf(front.Err(), "stats: %s\n", error.c_str());
            std::fflush(front.Out());
            std::fflush(front.Err());
        });
    });
    // Keeps one host out of the block, or blocks one of the user's own, with
    // everything under it (asks for the password through polkit unless
    // running as root), on the blocking runner: the console goes on reading
    // commands while the password is asked.
    struct TConsoleChange {
        const char* Word;
        void (TBlocking::*Change)(const std::string&);
        const char* Done;
    };
    for (const TConsoleChange& command : {TConsoleChange{"allow", &TBlocking::Allow, "is allowed"},
                                          TConsoleChange{"block", &TBlocking::Block, "is blocked"},
                                          TConsoleChange{"unblock", &TBlocking::Unblock, "is no longer one of your blocked hosts"}}) {
        front.AddCommand(command.Word, [&front, &form, command](const std::string& name) {
            if (form == nullptr) return;
            TBlockingRunner& runner = form->BlockingFront().Runner();
            const bool started = runner.Run([command, name](TBlocking& blocking) { (blocking.*command.Change)(name); },
                                            [&front, command, name](const std::string& error) {
                                                if (error.empty())
                                                    std::fprintf(front.Out(), "%s %s\n", TerminalSafe(name).c_str(), command.Done);
                                                else
                                                    std::fprintf(front.Err(), "%s: %s\n", command.Word, TerminalSafe(error).c_str());
                                                std::fflush(front.Out());
                                                std::fflush(front.Err());
                                            });
            if (!started) {
                std::fprintf(front.Err(), "%s: blocking is busy with another change; try again when it is done\n", command.Word);
                std::fflush(front.Err());
            }
        });
    }
    front.AddCommand("select", [&front, &form](const std::string& arguments) {
        if (form == nullptr) return;
        TFileListBox& list = *form->LB1;
        if (arguments.empty()) {
            for (int i = 0; i < list.Count(); ++i)
                std::fprintf(front.Out(), "%d %s%s\n", i, list.Items()[static_cast<std::size_t>(i)].c_str(),
                             i == list.ItemIndex() ? " (selected)" : "");
            std::fflush(front.Out());
            return;
        }
        char* end = nullptr;
        const long index = std::strtol(arguments.c_str(), &end, 10);
        if (end == arguments.c_str() || *end != '\0' || index < 0 || index >= list.Count()) {
            std::fprintf(front.Err(), "select: no image %s (0 to %d)\n", arguments.c_str(), list.Count() - 1);
            std::fflush(front.Err());
            return;
        }
        list.ClickItem(static_cast<int>(index));
    });
}

// The console reports each listening address (the front itself prints logged rows).
void ReportToConsole(THeadlessFront& front, TForm1& form) {
    FILE* out = front.Out();
    form.OnServerListening = [out](const std::string& address) {
        std::fprintf(out, "Blinket listening on %s\n", address.c_str());
        std::fflush(out);
    };
    form.OnTLSListening = [out](const std::string& address) {
        std::fprintf(out, "Blinket TLS listening on %s\n", address.c_str());
        std::fflush(out);
    };
    for (const std::string& address : form.ListeningAddresses()) form.OnServerListening(address);
    form.ReportTLSListening();
}

// Every connection holds a descriptor, and the soft limit a service manager
// gives (often 1,024) would stop all serving after that many idle clients:
// take all the system allows. A failure leaves the limit as it was.
void RaiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::unique_ptr<TUIFront> CreateFront(int& argc, char** argv, const std::string& ui) {
#ifdef BLINKET_QT_FRONT
    if (QtFrontWanted(ui)) return CreateQtFront(argc, argv);
#else
    (void)argc;
    (void)argv;
    if (ui == "qt") std::fprintf(stderr, "blinket: built without the Qt front; using the console\n");
#endif
    return nullptr;
}

int Main(int argc, char** argv) {
    // A reader that goes away (a closed pipe or terminal) must not end the
    // server: writes then fail with EPIPE, which each writer handles.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file size limit: a write past it then fails with EFBIG, which the
    // statistics treat like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    RaiseDescriptorLimit();
    // A command of its own: no server, no front.
    if (argc >= 2 && std::string(argv[1]) == "hosts")
        return HostsCommand(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
    if (argc >= 2 && std::string(argv[1]) == "stats")
        return StatsCommand(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
    std::unique_ptr<TUIFront> front = CreateFront(argc, argv, ReadSettings().UI);
    THeadlessFront* console = nullptr;
    TForm1* form = nullptr;
    if (!front) {
        auto headless = std::make_unique<THeadlessFront>(STDIN_FILENO, stdout, stderr);
        console = headless.get();
        AddConsoleCommands(*console, form);
        ShellSetConsole(stdout);
        front = std::move(headless);
    }

    TApplication app;
    app.SetFront(front.get());
    app.WatchSignals(WM_HIDEREQUEST);
    form = StartMainForm(app, std::vector<std::string>(argv + 1, argv + argc), BlinketIcon());
    if (console != nullptr) ReportToConsole(*console, *form);
    app.Run();

    if (console != nullptr) {
        if (app.ExitCode() == 0) std::fprintf(console->Out(), "%s\n", form->Label3->Caption().c_str());
        console->FlushOutput();
    }
    std::fflush(stdout);
    return app.ExitCode();
}

}  // namespace
}  // namespace blinket

int main(int argc, char** argv) { return blinket::Main(argc, argv); }
