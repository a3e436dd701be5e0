#include "platform/rtl/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

namespace {

std::atomic<TReplaceWriter> gWriter{&WriteAll};

constexpr std::string_view kTemporaryMark = ".blinket-";
constexpr std::size_t kTemporaryLetters = 6;
constexpr std::string_view kRecoveryHeader = "blinket recovery copy\n";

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
    if (folder < 0) return;  // the change is made; a folder that cannot be synced only delays durability
    ::fsync(folder);
    ::close(folder);
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether entry is a temporary of the file named name: ".<name>.blinket-"
// and six letters or digits.
bool IsTemporaryOf(std::string_view entry, const std::string& name) {
    const std::size_t stem = 1 + name.size() + kTemporaryMark.size();
    if (entry.size() != stem + kTemporaryLetters || entry[0] != '.') return false;
    if (entry.substr(1, name.size()) != name || entry.substr(1 + name.size(), kTemporaryMark.size()) != kTemporaryMark)
        return false;
    for (const char c : entry.substr(stem))
        if (!IsLetterOrDigit(c)) return false;
    return true;
}

// Removes the temporaries of path a killed writer left: regular files of the
// effective user's with the writer's name pattern, nothing else.
void RemoveLeftTemporaries(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;  // no folder: the write that follows reports it
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    TScopeEnd closer([entries] { ::closedir(entries); });
    const std::string name = NameOf(path);
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // One that cannot be removed only takes room; the write goes on.
        ::unlinkat(folder, entry->d_name, 0);
    }
}

// A fresh name beside path (".<name>.blinket-" and six letters or digits),
// created exclusively: nothing planted there is opened or followed. The
// descriptor, or -1 with errno; temporary is set to the name.
int CreateTemporary(const std::string& path, mode_t mode, std::string& temporary) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + std::string(kTemporaryMark);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (std::size_t i = 0; i < kTemporaryLetters; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void WriteAndRename(const std::string& path, std::string_view text, const TReplaceOptions& options) {
    if (options.RemoveLeftTemporaries) RemoveLeftTemporaries(path);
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
    if (error == 0 && !gWriter.load()(fd, text)) error = errno;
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

// Opens path for a write in place: a regular file, not a link.
int OpenInPlace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) throw EOSError(errno, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EInOutError(path + " is not a regular file");
    }
    return fd;
}

// The whole of an open file, at most limit bytes.
std::string ReadWhole(int fd, const std::string& path, std::size_t limit) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EOSError(errno, path);
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > limit)
            throw EInOutError(path + " is larger than " + std::to_string(limit >> 20) + " MiB");
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes to over the open file that holds from, beginning at the first byte
// that differs, and syncs it. False with errno on failure.
bool WriteOver(int fd, std::string_view from, std::string_view to) {
    std::size_t same = 0;
    while (same < from.size() && same < to.size() && from[same] == to[same]) ++same;
    if (::lseek(fd, static_cast<off_t>(same), SEEK_SET) < 0) return false;
    if (!gWriter.load()(fd, to.substr(same))) return false;
    return ::ftruncate(fd, static_cast<off_t>(to.size())) == 0 && ::fsync(fd) == 0;
}

// Whether current is what a write of text over old leaves part way: no
// shorter than the shorter, no longer than the longer, and every byte old's
// or text's at its place (or zero: after a power cut a block not yet on disk
// reads as zeros). Anything else was written by someone else.
bool IsPartWay(std::string_view current, std::string_view old, std::string_view text) {
    if (current.size() < std::min(old.size(), text.size()) || current.size() > std::max(old.size(), text.size()))
        return false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const char c = current[i];
        if (c != '\0' && !(i < text.size() && c == text[i]) && !(i < old.size() && c == old[i])) return false;
    }
    return true;
}

std::string RecoveryText(std::string_view old, std::string_view text) {
    std::string copy(kRecoveryHeader);
    copy += std::to_string(old.size()) + " " + std::to_string(text.size()) + "\n";
    copy.reserve(copy.size() + old.size() + text.size());
    copy += old;
    copy += text;
    return copy;
}

// The decimal number at the start of text, taken off it; false when none.
bool TakeNumber(std::string_view& text, char end, std::size_t& number) {
    number = 0;
    std::size_t i = 0;
    for (; i < text.size() && i < 12 && text[i] >= '0' && text[i] <= '9'; ++i) number = number * 10 + (text[i] - '0');
    if (i == 0 || i == text.size() || text[i] != end) return false;
    text.remove_prefix(i + 1);
    return true;
}

// The old text and the new of a recovery copy; false when it is damaged.
bool ParseRecoveryCopy(std::string_view copy, std::string_view& old, std::string_view& text) {
    if (!copy.starts_with(kRecoveryHeader)) return false;
    copy.remove_prefix(kRecoveryHeader.size());
    std::size_t oldSize = 0, textSize = 0;
    if (!TakeNumber(copy, ' ', oldSize) || !TakeNumber(copy, '\n', textSize)) return false;
    if (oldSize > kMaxInPlaceBytes || textSize > kMaxInPlaceBytes || copy.size() != oldSize + textSize) return false;
    old = copy.substr(0, oldSize);
    text = copy.substr(oldSize);
    return true;
}

void RemoveRecoveryCopy(const std::string& copy) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) throw EOSError(errno, copy);
    SyncFolderOf(copy);
}

void ReplaceInPlace(const std::string& path, std::string_view text, const TReplaceOptions& options) {
    const std::string copy = RecoveryCopyOf(path);
    if (options.RemoveLeftTemporaries) RemoveLeftTemporaries(copy);
    struct stat info {};
    if (::lstat(copy.c_str(), &info) == 0)
        throw EInOutError("a write of " + path + " that was cut short is not finished yet (" + copy + " is there)");
    const int fd = OpenInPlace(path);
    TScopeEnd closer([fd] { ::close(fd); });
    const std::string old = ReadWhole(fd, path, kMaxInPlaceBytes);
    if (old == text) return;
    // On disk before the first byte in place: from here on a kill is mended.
    TReplaceOptions own;
    own.ExactMode = true;
    own.SyncFolder = true;
    WriteAndRename(copy, RecoveryText(old, text), own);
    if (WriteOver(fd, old, text)) {
        RemoveRecoveryCopy(copy);
        return;
    }
    const int error = errno;
    // The old text fitted before, so it fits again; only then the copy goes.
    if (WriteOver(fd, text, old)) {
        RemoveRecoveryCopy(copy);
        throw EOSError(error, path);
    }
    throw EOSError(error, path + " (written in part: the next change finishes it from " + copy + ")");
}

}  // namespace

TReplaceOptions SystemFile(mode_t mode) {
    TReplaceOptions options;
    options.Mode = mode;
    options.ExactMode = true;
    options.SyncFolder = true;
    options.RemoveLeftTemporaries = true;
    return options;
}

TReplaceOptions SameOwnerAndMode(const struct stat& info) {
    TReplaceOptions options = SystemFile(info.st_mode & 07777);
    options.Owner = info.st_uid;
    options.Group = info.st_gid;
    options.InPlaceAtMountPoint = true;
    return options;
}

void ReplaceFile(const std::string& path, std::string_view text, const TReplaceOptions& options) {
    if (options.InPlaceAtMountPoint && IsMountPoint(path))
        ReplaceInPlace(path, text, options);
    else
        WriteAndRename(path, text, options);
}

std::string RecoveryCopyOf(const std::string& path) {
    return FolderOf(path) + "/." + NameOf(path) + ".blinket-recovery";
}

bool FinishInterruptedReplace(const std::string& path) {
    const std::string copy = RecoveryCopyOf(path);
    RemoveLeftTemporaries(path);
    RemoveLeftTemporaries(copy);
    int copyFd = -1;
    try {
        copyFd = OpenRegularFile(copy, O_NOFOLLOW);
    } catch (const EOSError& e) {
        if (e.ErrorCode == ENOENT) return false;
        throw;
    }
    TScopeEnd closeCopy([copyFd] { ::close(copyFd); });
    struct stat info {};
    if (::fstat(copyFd, &info) != 0) throw EOSError(errno, copy);
    const std::string damaged = copy + " is damaged; check " + path + " by hand, then delete " + copy;
    // Only a copy of the writer's own is trusted.
    if (info.st_uid != ::geteuid())
        throw EInOutError(copy + " is not the writer's own; check " + path + " by hand, then delete it");
    const std::string saved = ReadWhole(copyFd, copy, 2 * kMaxInPlaceBytes + 64);
    std::string_view old, text;
    if (!ParseRecoveryCopy(saved, old, text)) throw EInOutError(damaged);
    const int fd = OpenInPlace(path);
    TScopeEnd closer([fd] { ::close(fd); });
    const std::string current = ReadWhole(fd, path, kMaxInPlaceBytes);
    if (current != text) {
        if (!IsPartWay(current, old, text))
            throw EInOutError(path + " was changed after a write to it was cut short; what that write meant " +
                              "(the old text, then the new) is kept in " + copy + ": put " + path +
                              " right by hand, then delete " + copy);
        if (!WriteOver(fd, current, text)) throw EOSError(errno, path);
    }
    RemoveRecoveryCopy(copy);
    return true;
}

void SetReplaceWriter(TReplaceWriter writer) { gWriter.store(writer); }

}  // namespace blinket
