// The desktop shell as the program needs it: open an address in the default
// browser, open a text file in the desktop's viewer (both through xdg-open,
// detached, failures ignored as the user sees the result or nothing), and give
// unused heap memory back to the system. With a console set (the headless
// front), opening prints the target on it instead of starting a program.
// Any thread.
#pragma once

#include <cstdio>
#include <string>

namespace blinket {

// Opens a web address; an address without a scheme is taken as http.
void ShellOpenAddress(const std::string& address);
// Opens a text file with the desktop's default handler.
void ShellOpenTextFile(const std::string& path);
// Returns freed heap memory to the system (malloc_trim).
void ShellTrimWorkingSet();
// Null (the default): start programs. Otherwise print each target on this stream.
void ShellSetConsole(std::FILE* console);

}  // namespace blinket
