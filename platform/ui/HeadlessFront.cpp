#include "platform/ui/HeadlessFront.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtl/AsciiText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StringGrid.h"

namespace blinket {

THeadlessFront::THeadlessFront(int inputFd, std::FILE* out, std::FILE* err)
    : FInputFd(inputFd), FOut(out), FErr(err) {}

void THeadlessFront::AddCommand(std::string word, TCommand handler) {
    FCommands[AsciiLowerCase(word)] = std::move(handler);
}

void THeadlessFront::ExecuteLine(TApplication& app, const std::string& line) {
    const std::string text(AsciiTrim(line));
    if (text.empty()) return;
    const std::size_t space = text.find_first_of(" \t");
    const std::string word = AsciiLowerCase(text.substr(0, space));
    if (auto command = FCommands.find(word); command != FCommands.end()) {
        const std::string arguments(space == std::string::npos ? std::string_view()
                                                                : AsciiTrim(std::string_view(text).substr(space)));
        app.Guarded(&app, [&] { command->second(arguments); });
        return;
    }
    TForm* form = app.MainForm();
    TMenuItem* item = nullptr;
    if (form != nullptr) {
        if (form->Menu() != nullptr) item = form->Menu()->Items()->FindByCaption(text);
        for (int i = 0; item == nullptr && i < form->ComponentCount(); ++i)
            if (auto* menu = dynamic_cast<TMenu*>(form->Components(i)); menu != nullptr && menu != form->Menu())
                item = menu->Items()->FindByCaption(text);
    }
    if (item == nullptr) {
        std::fprintf(FErr, "Unknown command: %s\n", text.c_str());
    } else if (!item->Enabled()) {
        std::fprintf(FErr, "Not available now: %s\n", item->Caption().c_str());
    } else {
        item->Click();
    }
    std::fflush(FErr);
}

void THeadlessFront::ReadInput(TApplication& app) {
    char buffer[4096];
    const ssize_t got = ::read(FInputFd, buffer, sizeof buffer);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        FInputEnded = true;
    } else if (got == 0) {
        FInputEnded = true;
    } else {
        FPending.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t newline;
    while (!app.Terminated() && (newline = FPending.find('\n')) != std::string::npos) {
        const std::string line = FPending.substr(0, newline);
        FPending.erase(0, newline + 1);
        ExecuteLine(app, line);
    }
    if (FInputEnded && !FPending.empty() && !app.Terminated()) {
        const std::string line = std::move(FPending);
        FPending.clear();
        ExecuteLine(app, line);
    }
}

void THeadlessFront::WaitForEvents(TApplication& app) {
    // Rows printed since the last wait leave together, in as few writes as the
    // stream's buffer allows, before the UI thread goes to sleep.
    FlushOutput();
    // While the queue rests its descriptor is left out (poll skips a negative
    // one) and the wait ends with the rest.
    const int rest = app.QueueRestLeft();
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {rest > 0 ? -1 : app.WakeFd(), POLLIN, 0};
    const int signalIndex = app.SignalFd() >= 0 ? static_cast<int>(count) : -1;
    if (signalIndex >= 0) fds[count++] = {app.SignalFd(), POLLIN, 0};
    const int inputIndex = !FInputEnded ? static_cast<int>(count) : -1;
    if (inputIndex >= 0) fds[count++] = {FInputFd, POLLIN, 0};
    if (::poll(fds, count, rest > 0 ? rest : -1) <= 0) return;
    if (signalIndex >= 0 && fds[signalIndex].revents != 0) app.DispatchSignals();
    if (inputIndex >= 0 && fds[inputIndex].revents != 0 && !app.Terminated()) {
        // Work queued before the input arrived (a hit, a restore) is applied
        // first, resting or not, so a command sees the state its sender had
        // already caused.
        app.ProcessQueue();
        if (!app.Terminated()) ReadInput(app);
    }
}

TModalResult THeadlessFront::ShowMessageBox(const TMessageBox& box) {
    std::fprintf(FErr, "%s\n", box.Text.c_str());
    std::fflush(FErr);
    return TModalResult::mrOK;
}

void THeadlessFront::FormCreated(TForm& form) {
    for (int i = 0; i < form.ComponentCount(); ++i) {
        auto* grid = dynamic_cast<TStringGrid*>(form.Components(i));
        if (grid == nullptr) continue;
        grid->Subscribe([this, grid](const TChange& change) {
            if (change.Kind == TChangeKind::Cells) PrintRows(*grid, change.First, change.Last);
        });
    }
}

void THeadlessFront::FlushOutput() {
    if (FOutputGone) return;
    if (std::fflush(FOut) == 0 && !std::ferror(FOut)) return;
    // The reader has gone (a closed pipe or terminal): say so once, write no more.
    FOutputGone = true;
    std::fputs("blinket: the output has gone away; further rows are dropped, serving goes on\n", FErr);
    std::fflush(FErr);
}

void THeadlessFront::PrintRows(const TStringGrid& grid, int first, int last) {
    if (FOutputGone) return;
    // Whole-column clears announce every row; only rows that hold text are hits.
    for (int row = std::max(first, grid.FixedRows()); row <= last && row < grid.RowCount(); ++row) {
        bool anyText = false;
        std::string line;
        for (int col = 0; col < grid.ColCount(); ++col) {
            if (col > 0) line += '\t';
            line += grid.Cells(col, row);
            anyText = anyText || !grid.Cells(col, row).empty();
        }
        if (anyText) {
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), FOut);
        }
    }
}

}  // namespace blinket
