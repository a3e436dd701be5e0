// THeadlessFront: the console front. Lines on the input name menu entries by
// caption (case-insensitive; the main menu is searched before the other menus
// of the main form) or commands the program adds (AddCommand). Message boxes
// print their text on the error stream and are answered OK. Rows appended to a
// grid of the main form are printed on the output, their cells tab-separated;
// the output is flushed each time the loop is about to wait, so the rows of a
// batch leave together. Once the output cannot be written (its reader has
// gone), further rows are dropped after one note on the error stream. End of
// input changes nothing. UI thread only.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "platform/ui/Front.h"

namespace blinket {

class TStringGrid;

class THeadlessFront : public TUIFront {
public:
    using TCommand = std::function<void(const std::string& arguments)>;

    // inputFd is read without blocking the loop; it is not closed.
    THeadlessFront(int inputFd, std::FILE* out, std::FILE* err);

    // A command word (matched ignoring case) and what follows it on the line.
    void AddCommand(std::string word, TCommand handler);
    // Carries out one input line (surrounding blanks ignored; empty lines do nothing).
    void ExecuteLine(TApplication& app, const std::string& line);
    // Any thread: whether the input has ended (set by the UI thread).
    bool InputEnded() const { return FInputEnded.load(); }

    std::FILE* Out() const { return FOut; }
    std::FILE* Err() const { return FErr; }
    // Sends what was printed; the first failure says once that the reader has
    // gone. Also called after the loop ends: the last batch may not have left.
    void FlushOutput();

    void WaitForEvents(TApplication& app) override;
    TModalResult ShowMessageBox(const TMessageBox& box) override;
    std::string ToolkitName() const override { return "console"; }
    void FormCreated(TForm& form) override;

private:
    void ReadInput(TApplication& app);
    void PrintRows(const TStringGrid& grid, int first, int last);

    int FInputFd;
    std::FILE* FOut;
    std::FILE* FErr;
    std::atomic<bool> FInputEnded = false;
    bool FOutputGone = false;
    std::string FPending;
    std::map<std::string, TCommand> FCommands;
};

}  // namespace blinket
