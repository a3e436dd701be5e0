// TFileStream: a stream over an open file, closed on destruction; and the two
// careful file operations beside it: opening a file that must be a regular
// one, and replacing a file whole.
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

// Replaces path with a file holding text: written to a new file beside it
// (mode, less the umask), flushed to disk, then renamed over path. A reader
// sees the old file or the new one, never a part, and a link at path is
// replaced, never followed. EOSError naming path when it cannot.
void ReplaceFile(const std::string& path, std::string_view text, mode_t mode);

}  // namespace blinket
