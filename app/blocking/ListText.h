// The text of a blocklist as it came (a file, a download, a kept copy): a
// list saved as UTF-16 (Windows editors do) is converted to UTF-8 by its
// byte-order mark, and a UTF-8 mark is dropped, so that the parser sees the
// names. Text in, text out, no I/O. Any thread.
#pragma once

#include <string>

namespace blinket {

// bytes as UTF-8: after a UTF-16 byte-order mark (either order) converted,
// a character that cannot be converted (a lone surrogate, an odd last byte)
// as U+FFFD; after a UTF-8 mark without it; anything else unchanged.
std::string ListText(std::string bytes);

}  // namespace blinket
