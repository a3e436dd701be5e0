/*
 * Holds an exclusive flock on the lock file for as long as the object lives. The constructor
 * either returns with the lock held or throws; once the file is open, each throw closes it first,
 * because the destructor does not run for an object whose constructor failed.
 */
#include "app/hosts/HostsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/hosts/EBlocklist.h"
#include "platform/rtl/FileStream.h"

namespace blinket {

THostsLock::THostsLock(const THostsPaths& paths) {
    const std::string& lock = paths.Lock;
    ForceOwnFolder(lock.substr(0, lock.rfind('/')), 0700);
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps a program
    // started meanwhile from inheriting the descriptor, and the lock with it.
    FHandle = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (FHandle < 0) throw EOSError(errno, "cannot open the lock " + lock);
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one locked.
    if (::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(FHandle);
        throw EInOutError("the lock " + lock + " is not a file of root's own");
    }
    // flock has no time-out: tried again until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(paths.LockWaitSeconds);
    while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // An interrupted call is repeated without a pause, whatever the deadline.
        if (error == EINTR) continue;
        ::close(FHandle);
        if (error != EWOULDBLOCK) throw EOSError(error, "cannot lock " + lock);
        throw EBlocklist("another change of the block is running (it has held " + lock + " for " +
                         std::to_string(paths.LockWaitSeconds) + " seconds); try again");
    }
}

// Closing releases the flock; the file itself stays for the next holder.
THostsLock::~THostsLock() { ::close(FHandle); }

}  // namespace blinket
