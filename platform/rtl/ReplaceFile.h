// Replacing a file whole: the one writer of the tree for files that must never
// be seen in part (settings, the hit log, the certificate, /etc/hosts and its
// backup, the block index). The new text goes to a temporary file beside the
// old one, is synced to disk and renamed over it, so that a reader, a crash or
// a kill meets the old file or the new one, never a part; a link at the path
// is replaced, never followed. A file that is a mount point of its own
// (/etc/hosts in containers) cannot be renamed over: with InPlaceAtMountPoint
// its text is written in place instead. Any thread; two writers of one path at
// once need a lock of their caller's where they write in place or remove
// temporaries.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace blinket {

// How ReplaceFile writes. Value type; the defaults suit a file of the user's
// own: ReplaceFile(path, text, {.Mode = 0644}).
struct TReplaceOptions {
    // The new file's mode, less the umask; with ExactMode exactly this.
    mode_t Mode = 0600;
    bool ExactMode = false;
    // Given to the new file when not -1 (the owner of the file replaced,
    // where root writes a file of the system).
    uid_t Owner = static_cast<uid_t>(-1);
    gid_t Group = static_cast<gid_t>(-1);
    // The rename on disk too before the call returns (the folder synced);
    // the file's text always is, before the rename.
    bool SyncFolder = false;
    // A path that is a mount point of its own is written in place; it keeps
    // its owner and mode.
    bool InPlaceAtMountPoint = false;
};

// The options for a file of the system that root replaces with the owner,
// group and mode of the old one (info), the folder synced and a mount point
// written in place: /etc/hosts, its backup.
TReplaceOptions SameOwnerAndMode(const struct stat& info);

// Replaces path with a file holding text as options say. EOSError naming path
// when it cannot; path is then as it was.
void ReplaceFile(const std::string& path, std::string_view text, const TReplaceOptions& options = {});

}  // namespace blinket
