/*
 * Sends the shell helpers' output to a temporary file and compares the addresses and paths written
 * there, one per line.
 */
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace blinket {
namespace {

TEST(Shell, WithAConsoleTargetsArePrintedAndBareHostsBecomeHttp) {
    std::FILE* console = std::tmpfile();
    ShellSetConsole(console);
    ShellOpenAddress("www.example.org");
    ShellOpenAddress("https://www.example.org/x?a=1");
    ShellOpenTextFile("/tmp/Hitlog.txt");
    // Detached before the file is closed, so that later calls do not write to a closed stream.
    ShellSetConsole(nullptr);
    std::rewind(console);
    char buffer[512] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, console);
    std::fclose(console);
    EXPECT_EQ(std::string(buffer, got),
              "http://www.example.org\nhttps://www.example.org/x?a=1\n/tmp/Hitlog.txt\n");
}

TEST(Shell, TrimmingNeverFails) { EXPECT_NO_THROW(ShellTrimWorkingSet()); }

}  // namespace
}  // namespace blinket
