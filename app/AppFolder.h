// The program's folder: where the images folder and Hitlog.txt live.
// BLINKET_HOME when set, otherwise the folder of the executable. Any thread.
#pragma once

#include <string>

namespace blinket {

// With a trailing "/". EOSError when the executable's path cannot be read.
std::string AppFolder();

}  // namespace blinket
