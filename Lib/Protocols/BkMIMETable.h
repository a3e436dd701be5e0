// TBkMIMETable: file extension -> content type, used when a response sends a
// file. Filled from a built-in list, then from the types the OS registers
// (/etc/mime.types). Shared by the server's workers: every operation locks.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace blinket {

class TBkMIMETable {
public:
    // autoFill: build the table at once (the server's table does).
    explicit TBkMIMETable(bool autoFill = true, std::string osTypesFile = "/etc/mime.types");
    TBkMIMETable(const TBkMIMETable&) = delete;
    TBkMIMETable& operator=(const TBkMIMETable&) = delete;

    // Any thread; takes the lock for writing. Empties the table and fills it:
    // built-in pairs first, then the OS's types, which replace or add.
    void BuildCache();
    // Any thread; takes the lock for writing. A new extension is added; a known
    // one keeps its type unless replace is set. Extensions are lower-cased, with
    // a leading "." added when missing; an empty extension is skipped.
    void AddMimeType(std::string_view extension, std::string_view mimeType, bool replace = false);
    // Any thread. The type for fileName's extension; when the table is empty it is
    // rebuilt once; an unknown extension gives "application/octet-stream".
    std::string GetFileMIMEType(std::string_view fileName);

    // Any thread; read lock. Empty text for an unknown extension (with its ".").
    std::string TypeOfExtension(std::string_view extension) const;
    int Count() const;
    // In table order.
    std::vector<std::string> Extensions() const;

    // The built-in "extension=type" pairs, in their order (with their repeats).
    static const std::vector<const char*>& BuiltInPairs();

private:
    void AddUnlocked(std::string_view extension, std::string_view mimeType, bool replace);
    void LoadOSTypes();
    int IndexOfUnlocked(std::string_view extension) const;

    const std::string FOSTypesFile;
    mutable std::shared_mutex FLock;
    std::vector<std::string> FExtensions;
    std::vector<std::string> FMIMETypes;
};

}  // namespace blinket
