/*
 * Opens, reads, writes and replaces files through POSIX descriptors. TFileStream keeps its own
 * FPosition and hands it to pread and pwrite, so the kernel's file offset plays no part and the
 * position moves just by the bytes transferred. ReplaceFile works apart from the stream: it fills
 * a temporary file, flushes it and renames it over the target, removing the temporary if a step
 * fails after it was created.
 */
#include "platform/rtl/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/rtl/Exception.h"

namespace blinket {

int OpenRegularFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) RaiseLastOSError(path);
    struct stat info {};
    // Checks the open descriptor, not the path, so the file tested is the very one returned even
    // if the path changes meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EInOutError(path + " is not a regular file");
    }
    // Reads of a regular file never wait anyway; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void ReplaceFile(const std::string& path, std::string_view text, mode_t mode) {
    // A fresh name beside path, created exclusively: nothing planted there is
    // opened or followed.
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path + ".new-" + std::to_string(random());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Just a name already taken is worth another random try; another error would repeat, so it
        // ends the loop with errno intact for the throw below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw EOSError(errno, path);
    std::size_t written = 0;
    int error = 0;
    // One write may take part of the text, so the rest is sent again from written. An interrupted
    // call leaves error at 0 and is repeated.
    while (written < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += static_cast<std::size_t>(n);
    }
    // On disk before the rename, so a crash never leaves an empty file in its place.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // Closes after a failure too, but keeps the first error, which names the real cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    // Both names are in one directory, hence normally on one file system, as an atomic rename
    // needs.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        // Uses the saved error, since unlink may have changed errno.
        throw EOSError(error, path);
    }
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
    // A directory can be opened for reading without an error, so it is turned away here. The
    // descriptor is closed by hand because the destructor does not run when a constructor throws.
    if (fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EInOutError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Reads errno, so call it straight after the failed system call.
void TFileStream::Fail(const char* what) const {
    throw EInOutError(std::string(what) + " \"" + FFileName + "\". " + SysErrorMessage(errno));
}

// Returns less than count just at the end of the file. If a later pread fails, the exception
// leaves FPosition after the bytes already read.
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
        // A position beyond the end is allowed: the file grows and the gap reads as zeros.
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
    // Shrinking to 40 moves a position of 100 back to 40, so the next write leaves no gap; growing
    // leaves the position alone.
    if (FPosition > size) FPosition = size;
}

}  // namespace blinket
