// TIndexLease: the name-service module's hold on the block index for one
// lookup. Taking one stats the index's path (one system call) and compares the
// file with the one mapped; a new file (replaced by a rename, or changed) is
// opened, checked completely and mapped before the lease is given, so a lookup
// after a change answers from the new index. Only a regular file owned by root
// (in the test build: by the owner set in the source) and writable by no one
// else is used; a missing, foreign-owned, writable, damaged or truncated file
// gives a lease without an index (the module then stays out of the lookup).
// The file is to be replaced by a rename, never rewritten in place: bytes that
// change under the mapping can make answers wrong (never reads outside it),
// and a file cut short under it faults a lookup that reads past its new end,
// as with every file a process maps.
//
// Any thread, any number at once; no locks: a mapping is kept in one of a few
// slots that live as long as the process, with a count of the leases on it, and
// is unmapped by whoever ends its last lease after a newer file replaced it.
// One thread of a process maps a new file; the others wait for it (a futex,
// bounded), so a blocked name does not pass while the index is being mapped. A
// fork while a thread held the mapping step cannot stop the child: the step is
// marked with the process id. No allocation, no exceptions.
#pragma once

#include <sys/types.h>

#include "app/nss/BlockIndex.h"

namespace blinket {

// Which file is the index and who must own it.
struct TIndexSource {
    const char* Path;
    uid_t Owner;
};

#ifdef BLINKET_NSS_TEST_HOOKS
// The test build of the module (never the installed one) reads its index from
// where the tests put it; set before the first lookup of a test.
extern TIndexSource gIndexSource;
#endif

class TIndexLease {
public:
    TIndexLease();
    ~TIndexLease();
    TIndexLease(const TIndexLease&) = delete;
    TIndexLease& operator=(const TIndexLease&) = delete;

    // The checked index, or null when there is none to use.
    const TBlockIndex* Index() const;

private:
    int FSlot = -1;
};

}  // namespace blinket
