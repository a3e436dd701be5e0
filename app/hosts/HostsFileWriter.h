// The privileged half of blocking: rewrites the hosts file with a new block or
// without one, keeping owner, mode and every byte outside the block. Runs in
// the helper as root. One rewrite at a time (THostsLock); the new text
// goes through the one file writer (platform/rtl/ReplaceFile.h): a temporary
// file beside the old one, synced and renamed over it, or written in place
// behind a recovery copy when the hosts file is a mount point of its own (as
// in containers), where a rename cannot replace it. A write in place that a
// kill cut short is finished before the file is read; temporaries killed
// writers left are removed. A hosts file that is a link is written through
// (the link stays) when it leads to a file of root's own that only root may
// write, else refused. Before the first block the file is copied to the
// backup. Any failure leaves the hosts file as it was. Main thread of the
// helper.
#pragma once

#include <cstddef>
#include <string>

#include "app/nss/BlockIndexFormat.h"

namespace blinket {

// Where the rewrite works. Value type; the helper uses the system's paths and
// takes none from its caller, the tests use their own.
struct THostsPaths {
    std::string Hosts = "/etc/hosts";
    std::string Backup = "/etc/hosts.blinket-backup";
    // In a folder only root may write (THostsLock); never /run/lock, where
    // anyone may create it first and hold it.
    std::string Lock = "/run/blinket-hosts/lock";
    // The block index of the name-service module (see BlockIndexFile.h).
    std::string Index = kBlockIndexPath;
    // How long another change holding the lock is waited for.
    int LockWaitSeconds = 30;
};

// The largest hosts file read back (the block included).
inline constexpr std::size_t kMaxHostsFileBytes = 256u << 20;

class THostsLock;

// The hosts file as the rewrite reads it. Value type.
struct THostsFileRead {
    std::string Path;      // the file itself: the hosts path, or the file a link there leads to
    std::string Text;
    std::string Finished;  // what was finished first ("a write of … cut short finished; "), or empty
};

// Reads the hosts file under the lock held as RewriteHostsFile does, with its
// checks of a link and after finishing a write cut short. EBlocklist or
// EOSError when it cannot.
THostsFileRead ReadHostsFile(const THostsLock& held, const THostsPaths& paths);

// Replaces the block with block (from HostsBlock), or takes it out when block
// is empty, under the lock (taken here, or held by the caller). Returns what
// happened in one line. EBlocklist or EOSError with the reason when it fails;
// the hosts file is then unchanged.
std::string RewriteHostsFile(const THostsPaths& paths, const std::string& block);
std::string RewriteHostsFile(const THostsLock& held, const THostsPaths& paths, const std::string& block);

}  // namespace blinket
