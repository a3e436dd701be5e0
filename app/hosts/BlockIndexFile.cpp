#include "app/hosts/BlockIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/hosts/EBlocklist.h"

namespace blinket {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder, made when missing; refused when anyone but the helper's user
// could put another file in its place.
void ForceIndexFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw EOSError(errno, "cannot make " + folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throw EOSError(errno, "cannot read " + folder);
    if (!S_ISDIR(info.st_mode)) throw EBlocklist(folder + " is not a folder");
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw EBlocklist(folder + " may be written by another user; the index is not written there");
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void WriteBlockIndexFile(const std::string& path, const std::string& bytes) {
    const std::string folder = FolderOf(path);
    ForceIndexFolder(folder);
    std::string temporary = folder + "/." + path.substr(path.rfind('/') + 1) + ".blinket-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw EOSError(errno, "cannot create a file in " + folder);
    int error = 0;
    if (::fchmod(fd, 0644) != 0) error = errno;
    if (error == 0 && !WriteAll(fd, bytes)) error = errno;
    // On disk before the rename: a crash never leaves a part of an index in its place.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EOSError(error, "cannot write " + path);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // The rename is done; a folder that cannot be synced only delays durability.
        ::fsync(dir);
        ::close(dir);
    }
}

bool RemoveBlockIndexFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw EOSError(errno, "cannot remove " + path);
}

}  // namespace blinket
