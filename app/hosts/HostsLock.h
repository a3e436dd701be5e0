// THostsLock: the helper's lock, held while it changes /etc/hosts (or writes
// what goes with the block), so that one change runs at a time. The lock file
// lies in a folder only root may write (made 0700 when missing, refused when
// another user owns it or may write it), so no other user can take it and
// hold the helper up; another change that holds it is waited for a bounded
// time, then refused with a message. Released when the object goes. Main
// thread of the helper.
#pragma once

#include <string>

#include "app/hosts/HostsFileWriter.h"

namespace blinket {

class THostsLock {
public:
    // Takes paths.Lock, waiting at most paths.LockWaitSeconds. EBlocklist
    // ("another change of the block is running; try again") when it stays
    // held; EInOutError or EOSError when the lock's folder or file is not
    // root's own or cannot be made.
    explicit THostsLock(const THostsPaths& paths);
    ~THostsLock();
    THostsLock(const THostsLock&) = delete;
    THostsLock& operator=(const THostsLock&) = delete;

private:
    int FHandle = -1;
};

}  // namespace blinket
