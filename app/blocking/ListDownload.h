// Downloading a blocklist from an http(s) address with libcurl: bounded in
// size and time, with progress, and conditional (If-None-Match with the
// ETag, If-Modified-Since with the date of the last copy) so that an
// unchanged list is not downloaded again. TLS certificates are checked
// against the system's authorities; an untrusted one is refused. Any thread;
// blocks until done.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/hosts/BoundedRead.h"

namespace blinket {

struct TDownloadRequest {  // value type
    std::string URL;
    std::string ETag;          // of the copy kept, empty for none
    std::string LastModified;  // the same
    std::size_t MaxBytes = kMaxListBytes;
    long TimeoutSeconds = 120;  // the whole transfer
};

struct TDownload {  // value type
    bool NotModified = false;  // 304: the kept copy is current
    std::string Body;
    std::string ETag;
    std::string LastModified;
};

// Progress: bytes so far and the total when the server said it (else 0).
using TDownloadProgress = std::function<void(std::size_t got, std::size_t total)>;

// EBlocklist with the reason when the list cannot be had (no answer, an
// error status, too big, too slow, an untrusted certificate).
TDownload DownloadList(const TDownloadRequest& request, const TDownloadProgress& progress = {});

// " (plain http: not protected against tampering)" for an http:// address,
// else empty: anyone on the way may change such a list, and nothing tells.
std::string TamperNote(const std::string& url);

}  // namespace blinket
