/*
 * Wraps POSIX descriptors in a positioned stream and in three stand-alone helpers that open, write
 * and create with stricter checks. The stream opens its descriptor in the constructor and passes
 * FPosition to each pread and pwrite, so the kernel's own file offset plays no part. WriteAll does
 * use that offset, so its caller must place it first. Stream failures become EInOutError through
 * Fail, while WriteAll leaves the reason in errno.
 */
#include "platform/rtl/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Exception.h"

namespace blinket {

int OpenRegularFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) RaiseLastOSError(path);
    // Checked on the open descriptor, not the path, so the file tested is the one returned even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EInOutError(path + " is not a regular file");
    }
    // Reads of a regular file never wait anyway; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, yet callers read it after false.
            if (n == 0) errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ForceOwnFolder(const std::string& folder, mode_t mode) {
    // Tries to create first and accepts EEXIST, so there is no gap between a check and the
    // creation.
    const bool made = ::mkdir(folder.c_str(), mode) == 0;
    if (!made && errno != EEXIST) RaiseLastOSError("cannot make " + folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) throw EInOutError(folder + " is not a folder");
    if (fd < 0) RaiseLastOSError("cannot open " + folder);
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    // The mode exactly, whatever the umask, on a folder made here.
    const bool moded = !made || ::fchmod(fd, mode) == 0;
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!read || !moded) throw EOSError(error, "cannot make " + folder);
    if (info.st_uid != ::geteuid())
        throw EInOutError(folder + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
    // info was read before fchmod, so for a new folder it can lack bits the umask removed. With
    // mode 0775 and umask 022 it shows 0755; testing mode itself still refuses the group write.
    if (((made ? mode : info.st_mode) & (S_IWGRP | S_IWOTH)) != 0)
        throw EInOutError(folder + " may be written by another user");
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::OpenRead: flags |= O_RDONLY; break;
        case TFileMode::OpenReadWrite: flags |= O_RDWR; break;
        case TFileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    FHandle = ::open(fileName.c_str(), flags, 0644);
    if (FHandle < 0)
        throw EInOutError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(errno));
    struct stat info {};
    // A folder opens without error for reading, so it is refused here. The destructor does not run
    // when a constructor throws, hence the close by hand.
    if (fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EInOutError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Takes the reason from errno, so call it straight after the failed call.
void TFileStream::Fail(const char* what) const {
    throw EInOutError(std::string(what) + " \"" + FFileName + "\". " + SysErrorMessage(errno));
}

// Returns less than count only at the end of the file: 20 bytes asked at position 90 of 100 give
// 10. If a later pread fails, FPosition keeps the advance of the earlier ones.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(FHandle, out + done, static_cast<std::size_t>(count - done), FPosition);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read file");
        }
        if (n == 0) break;
        done += n;
        FPosition += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pwrite(FHandle, in + done, static_cast<std::size_t>(count - done), FPosition);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write file");
        }
        done += n;
        FPosition += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return SeekTo(offset, origin);
}

std::int64_t TFileStream::Size() const {
    struct stat info {};
    if (fstat(FHandle, &info) != 0) Fail("Cannot read the size of file");
    return info.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
    if (ftruncate(FHandle, size) != 0) Fail("Cannot resize file");
    // Shrinking to 40 with the position at 70 moves it to 40; growing leaves it alone.
    if (FPosition > size) FPosition = size;
}

}  // namespace blinket
