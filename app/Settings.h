// TSettings: every setting of the program, read in one place. The environment
// gives the addresses to listen on (BLINKET_BIND) and the data folder
// (BLINKET_HOME). Read once when the main window is made; a bad value is
// reported on stderr and its default used, never a failed start. Any thread.
#pragma once

#include <string>
#include <vector>

#include "app/BindAddressList.h"

namespace blinket {

// Value type.
struct TSettings {
    // Where the HTTP server listens: BLINKET_BIND, else 127.0.0.1:80.
    std::vector<TBindAddress> Bind;
    // Where images/ and Hitlog.txt live, with a trailing "/": BLINKET_HOME,
    // else the executable's folder.
    std::string DataFolder;
};

// The settings now in effect; warnings (one line each) go to stderr.
TSettings ReadSettings();

// The absolute path of the running program. EOSError when it cannot be read.
std::string ExecutablePath();

}  // namespace blinket
