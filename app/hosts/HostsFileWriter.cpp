#include "app/hosts/HostsFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsLock.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

namespace {

// Why root may not write a file or folder behind a link (info): empty when
// it is root's own and only root may write it.
std::string NotRootsOwn(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return "belongs to uid " + std::to_string(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other users";
    return {};
}

// The file the rewrite changes: hosts itself, or the file a link there
// points to, which is written and the link kept. EBlocklist when that file is
// not a regular file of root's own in a folder of root's own, both written by
// root alone: root would write where another user can.
std::string HostsTarget(const std::string& hosts) {
    struct stat info {};
    if (::lstat(hosts.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + hosts);
    if (!S_ISLNK(info.st_mode)) return hosts;
    char* resolved = ::realpath(hosts.c_str(), nullptr);
    if (resolved == nullptr) throw EBlocklist(hosts + " is a link that leads nowhere (" + SysErrorMessage(errno) + ")");
    const std::string target = resolved;
    std::free(resolved);
    const std::string refused = hosts + " is a link to " + target + ", which ";
    if (::lstat(target.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + target);
    if (!S_ISREG(info.st_mode)) throw EBlocklist(refused + "is not a regular file");
    if (const std::string why = NotRootsOwn(info); !why.empty())
        throw EBlocklist(refused + why + "; only a file of root's own that only root may write is written through a link");
    const std::string folder = target.substr(0, std::max<std::size_t>(target.rfind('/'), 1));
    if (::lstat(folder.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + folder);
    if (const std::string why = NotRootsOwn(info); !why.empty())
        throw EBlocklist(refused + "lies in " + folder + ", which " + why);
    return target;
}

}  // namespace

std::string RewriteHostsFile(const THostsPaths& paths, const std::string& block) {
    const THostsLock lock(paths);
    return RewriteHostsFile(lock, paths, block);
}

THostsFileRead ReadHostsFile(const THostsLock& /*held*/, const THostsPaths& paths) {
    THostsFileRead read;
    read.Path = HostsTarget(paths.Hosts);
    // What killed writers left is tidied up, a write in place they cut short
    // finished, before anything is read.
    FinishInterruptedReplace(paths.Backup);
    if (FinishInterruptedReplace(read.Path)) read.Finished = "a write of " + read.Path + " that was cut short finished; ";
    read.Text = ReadListFile(read.Path, kMaxHostsFileBytes);
    return read;
}

std::string RewriteHostsFile(const THostsLock& held, const THostsPaths& paths, const std::string& block) {
    const THostsFileRead read = ReadHostsFile(held, paths);
    const std::string& hosts = read.Path;
    const std::string& finished = read.Finished;
    const std::string& old = read.Text;
    struct stat info {};
    if (::lstat(hosts.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + hosts);
    if (!S_ISREG(info.st_mode)) throw EBlocklist(hosts + " is not a regular file");
    const THostsFileText parts = SplitHostsFile(old, hosts);
    const std::string text = JoinHostsFile(parts, block);
    if (text == old) return finished + hosts + " unchanged";
    const TReplaceOptions options = SameOwnerAndMode(info);
    // The file as it was before the first block, kept once.
    if (!parts.HasBlock) ReplaceFile(paths.Backup, old, options);
    ReplaceFile(hosts, text, options);
    return finished + (block.empty() ? "block taken out of " : "block written to ") + hosts;
}

}  // namespace blinket
