// TFileStream: a stream over an open file, closed on destruction; and the
// careful file operations beside it: opening a file that must be a regular
// one, writing a text whole, making a folder only its owner may change.
// (Replacing a file: ReplaceFile.h.)
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/rtl/Stream.h"

namespace blinket {

enum class TFileMode {
    OpenRead,       // existing file, reading only (others may read, the program never writes)
    OpenReadWrite,  // existing file, reading and writing
    Create          // created, or emptied when it exists; reading and writing
};

class TFileStream : public TStream {
public:
    // EInOutError naming the file and the OS reason when it cannot be opened.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

    const std::string& FileName() const { return FFileName; }

private:
    [[noreturn]] void Fail(const char* what) const;

    std::string FFileName;
    int FHandle = -1;
};

// Opens path for reading when it is a regular file, without waiting on the
// way: a FIFO with no writer would block open for ever. flags adds open flags
// (O_NOFOLLOW). The descriptor, to be closed by the caller; EOSError (with
// ErrorCode) when it cannot be opened, EInOutError "<path> is not a regular
// file" when it is something else.
int OpenRegularFile(const std::string& path, int flags = 0);

// Writes all of text to fd at its offset (a file, a pipe), going on after
// short writes and interruptions. False with errno set when a write fails
// (EPIPE: the reader has gone).
bool WriteAll(int fd, std::string_view text);

// Makes folder (its parent must exist) with mode when it is missing. EInOutError
// when what is there is not a folder of the effective user's own that no one
// else may write (a link is not followed): root's files in it would be at
// another user's mercy. EOSError when it cannot be made.
void ForceOwnFolder(const std::string& folder, mode_t mode);

}  // namespace blinket
