#include "app/hosts/BlockIndexFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/hosts/EBlocklist.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder, made when missing; refused when anyone but the helper's user
// could put another file in its place.
void ForceIndexFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw EOSError(errno, "cannot make " + folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + folder);
    if (!S_ISDIR(info.st_mode)) throw EBlocklist(folder + " is not a folder");
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw EBlocklist(folder + " may be written by another user; the index is not written there");
}

}  // namespace

void WriteBlockIndexFile(const std::string& path, const std::string& bytes) {
    ForceIndexFolder(FolderOf(path));
    ReplaceFile(path, bytes, {.Mode = 0644, .ExactMode = true, .SyncFolder = true});
}

bool RemoveBlockIndexFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw EOSError(errno, "cannot remove " + path);
}

}  // namespace blinket
