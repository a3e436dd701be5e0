/*
 * Fetches one list in a single blocking libcurl transfer. DownloadList sets up the handle and the
 * conditional headers, and libcurl then calls OnHeader, OnBody and OnProgress, which share one
 * TTransfer. When the transfer is over, its result becomes either a TDownload or an EBlocklist.
 * The ETag and date returned with a list are meant to come back in the next request, so that the
 * server can answer 304.
 */
#include "app/blocking/ListDownload.h"

#include <curl/curl.h>

#include <mutex>

#include "Lib/System/BkGlobal.h"
#include "app/blocking/BlocklistParser.h"
#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"

namespace blinket {

namespace {

// Lives on DownloadList's stack and is handed to the callbacks as a raw pointer; that holds
// because curl_easy_perform returns only after the last callback.
struct TTransfer {
    std::string Body;
    std::string ETag;
    std::string LastModified;
    std::size_t MaxBytes = 0;
    bool TooBig = false;
    const TDownloadProgress* Progress = nullptr;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const std::size_t bytes = size * count;
    // Checked before appending, so Body never exceeds MaxBytes: with a limit of 100 and 90 held, a
    // piece of 20 is refused whole. The bytes counted are those after decompression.
    if (transfer.Body.size() + bytes > transfer.MaxBytes) {
        transfer.TooBig = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.Body.append(data, bytes);
    return bytes;
}

// The value of a header line "Name: value\r\n" when its name is name.
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
    // The length test comes first and keeps the index inside the line.
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    // Only the line's side is lowered, so name must be given in lower case: "ETag" and "etag" both
    // match "etag".
    if (LowerCase(line.substr(0, name.size())) != name) return false;
    std::string_view rest = line.substr(name.size() + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    // Kept in a one-line file: anything unprintable makes it useless anyway.
    for (const char c : rest)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    value.assign(rest);
    return true;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const std::string_view line(data, size * count);
    // A redirect's headers come first; the final answer's replace them.
    if (line.starts_with("HTTP/")) transfer.ETag.clear(), transfer.LastModified.clear();
    HeaderValue(line, "etag", transfer.ETag);
    HeaderValue(line, "last-modified", transfer.LastModified);
    // Anything but the full size would make libcurl abort, so headers of no interest are accepted
    // too.
    return size * count;
}

int OnProgress(void* user, curl_off_t total, curl_off_t got, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<TTransfer*>(user);
    if (*transfer.Progress) (*transfer.Progress)(static_cast<std::size_t>(got), static_cast<std::size_t>(total));
    return 0;
}

// Has to run before the first handle is made; call_once makes concurrent first downloads wait for
// the one initialisation.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TDownload DownloadList(const TDownloadRequest& request, const TDownloadProgress& progress) {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw EBlocklist("cannot start a download");
    TTransfer transfer;
    transfer.MaxBytes = request.MaxBytes;
    transfer.Progress = &progress;
    curl_slist* headers = nullptr;
    if (!request.ETag.empty()) headers = curl_slist_append(headers, ("If-None-Match: " + request.ETag).c_str());
    if (!request.LastModified.empty())
        headers = curl_slist_append(headers, ("If-Modified-Since: " + request.LastModified).c_str());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, request.URL.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two protocols, so none can lead to a file: address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.TimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(request.TimeoutSeconds, 30L));
    // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Stops early when the server announces too large a size; OnBody covers answers that announce
    // none or grow when unpacked.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // gzip where the server offers it
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "blinket");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The status is read before the handle goes, and both handle and headers are freed before the
    // checks below can throw.
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    const std::string where = TerminalSafe(request.URL);
    // Comes before the general check, since a stop by OnBody would otherwise read as a mere write
    // error. The shift gives MiB: 67108864 becomes 64.
    if (transfer.TooBig || code == CURLE_FILESIZE_EXCEEDED)
        throw EBlocklist(where + " is larger than " + std::to_string(request.MaxBytes >> 20) + " MiB; not a blocklist");
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw EBlocklist(where + " did not arrive within " + std::to_string(request.TimeoutSeconds) + " seconds");
    if (code != CURLE_OK)
        throw EBlocklist("cannot download " + where + ": " + TerminalSafe(error[0] != '\0' ? error : curl_easy_strerror(code)));
    TDownload download;
    // Only NotModified is set; the caller goes on with the copy, ETag and date it has.
    if (status == 304) {
        download.NotModified = true;
        return download;
    }
    // libcurl counts an answered 404 as success, so without this test an error page would pass for
    // a list.
    if (status != 200) throw EBlocklist("cannot download " + where + ": the server answered " + std::to_string(status));
    download.Body = std::move(transfer.Body);
    download.ETag = std::move(transfer.ETag);
    download.LastModified = std::move(transfer.LastModified);
    return download;
}

std::string TamperNote(const std::string& url) {
    return url.starts_with("http://") ? " (plain http: not protected against tampering)" : "";
}

}  // namespace blinket
