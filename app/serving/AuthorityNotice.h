// What the user is told before Blinket makes its own certificate authority
// for HTTPS: what it does, what browsers need, the risk of its key and how to
// undo it. Any thread.
#pragma once

#include <string>

namespace blinket {

// folder: the data folder, where the authority's files go (ends with "/").
std::string LocalAuthorityNotice(const std::string& folder);

}  // namespace blinket
