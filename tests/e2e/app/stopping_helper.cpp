// blinket-hosts-helper as the tests of kills build it: the same helper, whose
// writes of a replacement (temporaries, the recovery copy, the text in place)
// stop it dead, as SIGKILL does, once BLINKET_TEST_STOP_AFTER bytes are
// written. Built for the tests only, never installed.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/hosts/HostsHelper.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ReplaceFile.h"

namespace {

std::size_t gBudget = 0;

bool WriteThenStop(int fd, std::string_view text) {
    const std::size_t now = std::min(gBudget, text.size());
    if (!blinket::WriteAll(fd, text.substr(0, now))) return false;
    gBudget -= now;
    if (gBudget == 0) std::raise(SIGKILL);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (const char* after = std::getenv("BLINKET_TEST_STOP_AFTER")) {
        gBudget = std::strtoull(after, nullptr, 10);
        blinket::SetReplaceWriter(&WriteThenStop);
    }
    return blinket::HostsHelperMain(std::vector<std::string>(argv + 1, argv + argc), STDIN_FILENO, stderr);
}
