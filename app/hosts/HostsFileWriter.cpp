#include "app/hosts/HostsFileWriter.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostsFile.h"
#include "app/hosts/HostsLock.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

std::string RewriteHostsFile(const THostsPaths& paths, const std::string& block) {
    const THostsLock lock(paths);
    return RewriteHostsFile(lock, paths, block);
}

std::string RewriteHostsFile(const THostsLock& /*held*/, const THostsPaths& paths, const std::string& block) {
    // What killed writers left is tidied up, a write in place they cut short
    // finished, before anything is read.
    FinishInterruptedReplace(paths.Backup);
    const std::string finished =
        FinishInterruptedReplace(paths.Hosts) ? "a write of " + paths.Hosts + " that was cut short finished; " : "";
    const std::string old = ReadListFile(paths.Hosts, kMaxHostsFileBytes);
    struct stat info {};
    if (::stat(paths.Hosts.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + paths.Hosts);
    if (!S_ISREG(info.st_mode)) throw EBlocklist(paths.Hosts + " is not a regular file");
    const THostsFileText parts = SplitHostsFile(old);
    const std::string text = JoinHostsFile(parts, block);
    if (text == old) return finished + paths.Hosts + " unchanged";
    const TReplaceOptions options = SameOwnerAndMode(info);
    // The file as it was before the first block, kept once.
    if (!parts.HasBlock) ReplaceFile(paths.Backup, old, options);
    ReplaceFile(paths.Hosts, text, options);
    return finished + (block.empty() ? "block taken out of " : "block written to ") + paths.Hosts;
}

}  // namespace blinket
