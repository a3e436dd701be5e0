// The digest blocking remembers of what it last wrote (the block of
// /etc/hosts, the index), so that telling whether a file still holds it needs
// no rebuild from the sources: SHA-256 in lower-case hex. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace blinket {

std::string DigestHex(std::string_view bytes);

}  // namespace blinket
