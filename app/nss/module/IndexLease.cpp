#include "app/nss/module/IndexLease.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace blinket {

#ifdef BLINKET_NSS_TEST_HOOKS
TIndexSource gIndexSource = {kBlockIndexPath, 0};
#else
constexpr TIndexSource gIndexSource = {kBlockIndexPath, 0};
#endif

namespace {

// A slot's state word: the number of leases on it (times kLease) and its phase.
// Free: nothing in it. Loading: one thread fills it (or empties it). Live: the
// current index. Retired: replaced, unmapped when its last lease ends. A lease
// is counted before it is known to be on the current slot, so a free or
// loading slot may carry a passing count; nobody reads its fields then.
constexpr unsigned kFree = 0;
constexpr unsigned kLoading = 1;
constexpr unsigned kLive = 2;
constexpr unsigned kRetired = 3;
constexpr unsigned kPhase = 3;
constexpr unsigned kLease = 4;
// Two mappings at a time in a quiet process; more only while slow lookups
// still hold older ones.
constexpr int kSlots = 8;

// What tells one file from another at the path.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified = {};
    timespec Changed = {};  // a chmod or chown changes it too
    mode_t Mode = 0;
    uid_t Owner = 0;
};

TFileIdentity IdentityOf(const struct stat& info) {
    TFileIdentity identity;
    identity.Device = info.st_dev;
    identity.Inode = info.st_ino;
    identity.Size = info.st_size;
    identity.Modified = info.st_mtim;
    identity.Changed = info.st_ctim;
    identity.Mode = info.st_mode;
    identity.Owner = info.st_uid;
    return identity;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const TFileIdentity& a, const TFileIdentity& b) {
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && SameTime(a.Modified, b.Modified) &&
           SameTime(a.Changed, b.Changed) && a.Mode == b.Mode && a.Owner == b.Owner;
}

struct TSlot {
    std::atomic<unsigned> State{kFree};
    // Written by the thread that holds the slot Loading, read under a lease
    // once the slot is current. Index is empty for a file that was refused.
    void* Base = nullptr;
    std::size_t Length = 0;
    TBlockIndex Index;
    TFileIdentity Identity;
};

TSlot gSlots[kSlots];
// The slot of the index in use, -1 when the path names no file.
std::atomic<int> gCurrent{-1};
// The id of the process one of whose threads maps a new file, 0 when none;
// a futex word for the threads that wait for it.
std::atomic<int> gMapper{0};
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

void Unmap(TSlot& slot) {
    if (slot.Base != nullptr) ::munmap(slot.Base, slot.Length);
    slot.Base = nullptr;
    slot.Length = 0;
    slot.Index = TBlockIndex();
}

// Empties a retired slot that no lease holds; whoever wins the exchange does it.
void Clean(int s) {
    unsigned retired = kRetired;
    if (!gSlots[s].State.compare_exchange_strong(retired, kLoading)) return;
    Unmap(gSlots[s]);
    gSlots[s].State.fetch_sub(kLoading - kFree);
}

void Release(int s) {
    if (gSlots[s].State.fetch_sub(kLease) - kLease == kRetired) Clean(s);
}

// A lease on the current slot, or -1 when there is none.
int TakeCurrent() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int s = gCurrent.load();
        if (s < 0) return -1;
        gSlots[s].State.fetch_add(kLease);
        // Still current once counted: its fields stay as they are until the lease ends.
        if (gCurrent.load() == s) return s;
        Release(s);
    }
    // The index changed under every attempt: this lookup goes without it.
    return -1;
}

void Retire(int s) {
    if (gSlots[s].State.fetch_add(kRetired - kLive) + (kRetired - kLive) == kRetired) Clean(s);
}

// Makes s (a filled Loading slot, or -1 for none) the current one.
void Publish(int s) {
    if (s >= 0) gSlots[s].State.fetch_add(kLive - kLoading);
    const int old = gCurrent.exchange(s);
    if (old >= 0) Retire(old);
}

// A free slot taken for filling, or -1 when every slot is in use.
int ClaimSlot() {
    for (int s = 0; s < kSlots; ++s) {
        unsigned state = gSlots[s].State.load();
        while ((state & kPhase) == kFree)
            if (gSlots[s].State.compare_exchange_weak(state, state | kLoading)) return s;
    }
    return -1;
}

// Fills slot with the file at the path, or with the refused file's identity.
void Fill(TSlot& slot, const TFileIdentity& seen) {
    slot.Identity = seen;
    // Non-blocking, so that a FIFO at the path cannot stop the lookup.
    const int fd = ::open(gIndexSource.Path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == gIndexSource.Owner &&
                        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_size >= off_t(kIndexHeaderBytes) &&
                        std::uint64_t(info.st_size) <= kMaxIndexBytes;
    if (usable) {
        // The file opened, which may be newer than the one stat saw.
        slot.Identity = IdentityOf(info);
        void* base = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (base != MAP_FAILED) {
            // Kept mapped even when refused: the mapping holds the file, so a
            // new file cannot get its inode (and so its identity) while it is current.
            slot.Base = base;
            slot.Length = std::size_t(info.st_size);
            TBlockIndex::Check(base, slot.Length, slot.Index);
        }
    }
    ::close(fd);
}

int Futex(int operation, int value, const timespec* timeout) {
    return int(::syscall(SYS_futex, reinterpret_cast<int*>(&gMapper), operation, value, timeout, nullptr, 0));
}

double Seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Takes the mapping step, or waits until the thread that has it is done
// (false). A step marked by another process was taken before a fork and
// has no thread here to finish it; one that lasts over a second is taken over
// (two threads mapping at once only do the work twice).
bool TakeMapping(int self) {
    const double deadline = Seconds() + 1.0;
    for (;;) {
        int holder = 0;
        if (gMapper.compare_exchange_strong(holder, self)) return true;
        if (holder != self || Seconds() > deadline) {
            if (gMapper.compare_exchange_strong(holder, self)) return true;
            continue;
        }
        const timespec slice = {0, 20 * 1000 * 1000};
        Futex(FUTEX_WAIT_PRIVATE, holder, &slice);
        if (gMapper.load() == 0) return false;
    }
}

void EndMapping(int self) {
    int holder = self;
    gMapper.compare_exchange_strong(holder, 0);
    Futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

// Makes the file at the path (or its absence) current, or waits while
// another thread of this process does.
void Refresh() {
    const int self = int(::getpid());
    if (!TakeMapping(self)) return;
    struct stat info {};
    if (::stat(gIndexSource.Path, &info) != 0) {
        Publish(-1);
    } else {
        const int s = ClaimSlot();
        if (s >= 0) {
            Fill(gSlots[s], IdentityOf(info));
            Publish(s);
        }
    }
    EndMapping(self);
}

// Whether the lease s (or none, -1) is on the file the path names now.
bool Matches(int s, bool present, const struct stat& info) {
    if (s < 0) return !present;
    return present && SameFile(gSlots[s].Identity, IdentityOf(info));
}

}  // namespace

TIndexLease::TIndexLease() {
    struct stat info {};
    const bool present = ::stat(gIndexSource.Path, &info) == 0;
    FSlot = TakeCurrent();
    if (Matches(FSlot, present, info)) return;
    if (FSlot >= 0) Release(FSlot);
    Refresh();
    FSlot = TakeCurrent();
}

TIndexLease::~TIndexLease() {
    if (FSlot >= 0) Release(FSlot);
}

const TBlockIndex* TIndexLease::Index() const {
    if (FSlot < 0 || gSlots[FSlot].Index.Empty()) return nullptr;
    return &gSlots[FSlot].Index;
}

}  // namespace blinket
