// Replacing a file whole: the one writer of the tree for files that must never
// be seen in part (settings, the hit log, the certificate, /etc/hosts and its
// backup, the block index). The new text goes to a temporary file beside the
// old one, is synced to disk and renamed over it, so that a reader, a crash or
// a kill meets the old file or the new one, never a part; a link at the path
// is replaced, never followed.
//
// A file that is a mount point of its own (/etc/hosts in containers) cannot be
// renamed over: with InPlaceAtMountPoint its text is written in place, and a
// kill half way would leave a torn file. So first a recovery copy beside it
// (RecoveryCopyOf: the old text and the new) goes to disk, then the bytes from
// the first that differs are written over the file, then the copy goes. The
// next writer, under the same lock, calls FinishInterruptedReplace before it
// reads the file: a copy still there means a write was cut short, and the file
// is given the text that write meant.
//
// Any thread; two writers of one path at once need a lock of their caller's
// where they write in place or remove temporaries.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace blinket {

// How ReplaceFile writes. Value type; the defaults suit a file of the user's
// own: ReplaceFile(path, text, {.Mode = 0644}).
struct TReplaceOptions {
    // The new file's mode, less the umask; with ExactMode exactly this.
    mode_t Mode = 0600;
    bool ExactMode = false;
    // Given to the new file when not -1 (where root writes a file of the
    // system: root, or the owner of the file replaced).
    uid_t Owner = static_cast<uid_t>(-1);
    gid_t Group = static_cast<gid_t>(-1);
    // The rename on disk too before the call returns (the folder synced);
    // the file's text always is, before the rename.
    bool SyncFolder = false;
    // A path that is a mount point of its own is written in place; it keeps
    // its owner and mode.
    bool InPlaceAtMountPoint = false;
    // Temporaries of path and of its recovery copy that a writer killed on
    // the way left behind are removed first (the writer's own name pattern,
    // files of the effective user's only). Only where a lock of the caller's
    // keeps every other writer of path out.
    bool RemoveLeftTemporaries = false;
};

// The options for a file of the system that root writes under a lock of its
// own (the block index): the writer's own (root's), exactly mode, the folder
// synced, left temporaries removed: ReplaceFile(index, data, SystemFile(0644))
// in a folder made by ForceOwnFolder(folder, 0755) (platform/rtl/FileStream.h).
TReplaceOptions SystemFile(mode_t mode);

// SystemFile with the owner, group and mode of the file replaced (info), a
// mount point written in place: /etc/hosts and its backup.
TReplaceOptions SameOwnerAndMode(const struct stat& info);

// The largest file written in place (its old text is read whole).
inline constexpr std::size_t kMaxInPlaceBytes = 1u << 30;

// Replaces path with a file holding text as options say. EOSError naming path
// when it cannot, EInOutError when a write in place cut short is not finished
// yet (FinishInterruptedReplace); path is then as it was.
void ReplaceFile(const std::string& path, std::string_view text, const TReplaceOptions& options = {});

// "<folder>/.<name>.blinket-recovery": where a write in place of path keeps
// the old text and the new until it is done.
std::string RecoveryCopyOf(const std::string& path);

// Tidies up after writers of path that were killed (or the machine stopped)
// on the way, under the lock of the next one, before it reads the file: the
// temporaries they left beside path and its recovery copy are removed (as
// the option RemoveLeftTemporaries says), and a write in place cut short is
// finished: the file gets the text that write meant, the copy goes. True when
// a write was finished. EInOutError, the copy kept, when the file holds what
// no write of old over new leaves part way (changed by hand since: the
// message says what to do) or the copy is damaged; EOSError when the file
// cannot be written.
bool FinishInterruptedReplace(const std::string& path);

// What writes the bytes of a replacement (temporaries, recovery copies, text
// in place): WriteAll (platform/rtl/FileStream.h), unless a test of kills puts
// in one that stops part way. Set before any write starts.
using TReplaceWriter = bool (*)(int fd, std::string_view text);
void SetReplaceWriter(TReplaceWriter writer);

}  // namespace blinket
