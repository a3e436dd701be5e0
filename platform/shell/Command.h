// Running another program and waiting for it: its arguments as given (no
// shell, so nothing in them is interpreted), found on PATH, with its output
// and error output collected (each bounded) and a time-out after which it is
// killed. Blocks the calling thread: call it off the UI thread. Any thread.
#pragma once

#include <string>
#include <vector>

namespace blinket {

struct TCommandResult {  // value type
    // The exit status; -1 when it could not be started, was killed by a
    // signal or ran past its time-out (Error then says which).
    int Status = -1;
    std::string Output;
    std::string Error;
};

// Runs arguments[0] with the rest as its arguments, input on its standard input.
TCommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input = "",
                          int timeoutSeconds = 30);

}  // namespace blinket
