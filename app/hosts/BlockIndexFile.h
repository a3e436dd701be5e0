// Writing and removing the block index file (see app/nss/BlockIndexFormat.h)
// in the helper, as root: the folder is made when missing (mode 0755) and
// must be a folder of the helper's own user (root) that no one else may
// write, never a link (ForceOwnFolder); the file gets mode 0644 and replaces
// the old one through the one file writer (ReplaceFile, SystemFile): a rename
// after its bytes are synced, so that the name-service module in every
// process maps the old index or the new one, never a part. Under the helper's
// lock (THostsLock), which keeps other writers of the index out. Main thread
// of the helper.
#pragma once

#include <string>

namespace blinket {

// Replaces the index at path with bytes. EOSError or EInOutError with the
// reason when it cannot; the old index is then as it was.
void WriteBlockIndexFile(const std::string& path, const std::string& bytes);

// Takes the index at path away; true when there was one. EOSError when it
// cannot.
bool RemoveBlockIndexFile(const std::string& path);

}  // namespace blinket
