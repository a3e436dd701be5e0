/*
 * Replaces the index file at a path, its folder ensured first, or removes it.
 */
#include "app/hosts/BlockIndexFile.h"

#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "index" gives ".", "/index" gives "/", "/a/index" gives "/a".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WriteBlockIndexFile(const std::string& path, const std::string& bytes) {
    ForceOwnFolder(FolderOf(path), 0755);
    ReplaceFile(path, bytes, SystemFile(0644));
}

bool RemoveBlockIndexFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    // A missing parent folder also gives ENOENT, so removing what was never written returns false.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw EOSError(errno, "cannot remove " + path);
}

}  // namespace blinket
