// TFileStream: a stream over an open file, closed on destruction.
#pragma once

#include <string>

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

}  // namespace blinket
