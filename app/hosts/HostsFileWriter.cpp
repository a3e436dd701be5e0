#include "app/hosts/HostsFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostsFile.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

namespace {

// The folder of path, "." when it has none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of text at the file's current offset; errno on failure.
bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether path is a mount point of its own (a bind-mounted file): its mount
// differs from its folder's.
bool IsMountPoint(const std::string& path) {
    struct statx file {}, folder {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &file) != 0) return false;
    if (::statx(AT_FDCWD, FolderOf(path).c_str(), 0, STATX_MNT_ID, &folder) != 0) return false;
    if ((file.stx_mask & STATX_MNT_ID) != 0 && (folder.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != folder.stx_mnt_id;
    return file.stx_dev_major != folder.stx_dev_major || file.stx_dev_minor != folder.stx_dev_minor;
}

// Writes text to a new file beside path with the given owner and mode,
// fsyncs it and renames it over path; then fsyncs the folder.
void ReplaceFile(const std::string& path, const std::string& text, const struct stat& like) {
    std::string temporary = FolderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".blinket-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw EOSError(errno, "cannot create a file beside " + path);
    int error = 0;
    if (::fchown(fd, like.st_uid, like.st_gid) != 0 || ::fchmod(fd, like.st_mode & 07777) != 0) error = errno;
    if (error == 0 && !WriteAll(fd, text)) error = errno;
    // On disk before the rename, so a crash never leaves an empty file in its place.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EOSError(error, "cannot write " + path);
    }
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // The rename is done; a folder that cannot be synced only delays durability.
        ::fsync(folder);
        ::close(folder);
    }
}

// Writes text over the file itself (a mount point cannot be renamed over).
// When a write fails half way, the old text is put back.
void OverwriteFile(const std::string& path, const std::string& text, const std::string& old) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw EOSError(errno, "cannot write " + path);
    TScopeEnd closer([fd] { ::close(fd); });
    if (WriteAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0) return;
    const int error = errno;
    // Best effort: the old text fitted before, so it fits again.
    if (::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old)) {
        (void)!::ftruncate(fd, static_cast<off_t>(old.size()));
        ::fsync(fd);
    }
    throw EOSError(error, "cannot write " + path);
}

}  // namespace

std::string RewriteHostsFile(const THostsPaths& paths, const std::string& block) {
    const int lock = ::open(paths.Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) throw EOSError(errno, "cannot open the lock " + paths.Lock);
    TScopeEnd unlock([lock] { ::close(lock); });
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) throw EOSError(errno, "cannot lock " + paths.Lock);

    const std::string old = ReadListFile(paths.Hosts, kMaxHostsFileBytes);
    struct stat info {};
    if (::stat(paths.Hosts.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + paths.Hosts);
    if (!S_ISREG(info.st_mode)) throw EBlocklist(paths.Hosts + " is not a regular file");
    const THostsFileText parts = SplitHostsFile(old);
    const std::string text = JoinHostsFile(parts, block);
    if (text == old) return paths.Hosts + " unchanged";
    // The file as it was before the first block, kept once.
    if (!parts.HasBlock) ReplaceFile(paths.Backup, old, info);
    if (IsMountPoint(paths.Hosts))
        OverwriteFile(paths.Hosts, text, old);
    else
        ReplaceFile(paths.Hosts, text, info);
    if (block.empty()) return "block taken out of " + paths.Hosts;
    return "block written to " + paths.Hosts;
}

}  // namespace blinket
