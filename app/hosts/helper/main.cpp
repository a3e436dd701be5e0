// Entry point of blinket-hosts-helper, the privileged helper that writes
// Blinket's block into /etc/hosts (see app/hosts/HostsHelper.h). Installed in the
// package's libexec folder and run through pkexec.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hosts/HostsHelper.h"

int main(int argc, char** argv) {
    // A caller that goes away must not kill the helper half way through a write.
    std::signal(SIGPIPE, SIG_IGN);
    return blinket::HostsHelperMain(std::vector<std::string>(argv + 1, argv + argc), STDIN_FILENO, stderr);
}
