#include "platform/rtl/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

namespace {

// The folder of path, "." when it has none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether path is a mount point of its own (a bind-mounted file): its mount
// differs from its folder's.
bool IsMountPoint(const std::string& path) {
    struct statx file {}, folder {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) != 0) return false;
    if (::statx(AT_FDCWD, FolderOf(path).c_str(), 0, STATX_MNT_ID, &folder) != 0) return false;
    if ((file.stx_mask & STATX_MNT_ID) != 0 && (folder.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != folder.stx_mnt_id;
    return file.stx_dev_major != folder.stx_dev_major || file.stx_dev_minor != folder.stx_dev_minor;
}

void SyncFolderOf(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;  // the rename is done; a folder that cannot be synced only delays durability
    ::fsync(folder);
    ::close(folder);
}

// A fresh name beside path ("<folder>/.<name>.blinket-" and six letters or
// digits), created exclusively: nothing planted there is opened or followed.
// The descriptor; temporary is set to the name.
int CreateTemporary(const std::string& path, mode_t mode, std::string& temporary) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + ".blinket-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (int i = 0; i < 6; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void WriteAndRename(const std::string& path, std::string_view text, const TReplaceOptions& options) {
    std::string temporary;
    // With an exact mode the file is the owner's alone until that mode is set.
    const int fd = CreateTemporary(path, options.ExactMode ? 0600 : options.Mode, temporary);
    if (fd < 0) throw EOSError(errno, path);
    int error = 0;
    if ((options.Owner != static_cast<uid_t>(-1) || options.Group != static_cast<gid_t>(-1)) &&
        ::fchown(fd, options.Owner, options.Group) != 0)
        error = errno;
    // After fchown, which clears set-ID bits.
    if (error == 0 && options.ExactMode && ::fchmod(fd, options.Mode) != 0) error = errno;
    if (error == 0 && !WriteAll(fd, text)) error = errno;
    // On disk before the rename, so a crash never leaves an empty file in its place.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EOSError(error, path);
    }
    if (options.SyncFolder) SyncFolderOf(path);
}

// Writes text over the file itself (a mount point cannot be renamed over).
// When a write fails half way, the old text is put back.
void WriteInPlace(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) throw EOSError(errno, path);
    TScopeEnd closer([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw EOSError(errno, path);
    if (!S_ISREG(info.st_mode)) throw EInOutError(path + " is not a regular file");
    std::string old(static_cast<std::size_t>(info.st_size), '\0');
    for (std::size_t done = 0; done < old.size();) {
        const ssize_t n = ::pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EOSError(errno, path);
        if (n == 0) {
            old.resize(done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (WriteAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0) return;
    const int error = errno;
    // Best effort: the old text fitted before, so it fits again.
    if (::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old)) {
        (void)!::ftruncate(fd, static_cast<off_t>(old.size()));
        ::fsync(fd);
    }
    throw EOSError(error, path);
}

}  // namespace

TReplaceOptions SameOwnerAndMode(const struct stat& info) {
    TReplaceOptions options;
    options.Mode = info.st_mode & 07777;
    options.ExactMode = true;
    options.Owner = info.st_uid;
    options.Group = info.st_gid;
    options.SyncFolder = true;
    options.InPlaceAtMountPoint = true;
    return options;
}

void ReplaceFile(const std::string& path, std::string_view text, const TReplaceOptions& options) {
    if (options.InPlaceAtMountPoint && IsMountPoint(path))
        WriteInPlace(path, text);
    else
        WriteAndRename(path, text, options);
}

}  // namespace blinket
