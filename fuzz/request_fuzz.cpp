// Fuzzes the whole request path: bytes arrive in fuzzed chunks on an in-memory
// connection, ExecuteConnection reads, parses and answers them with a handler
// like the application's (an image body, every hit counted), and what went out
// is checked: every request the handler saw got exactly one well-formed
// answer, with a Content-Length that matches its body, and nothing else left.
//
// Input: flags, 4 chunk sizes, then the bytes the client sends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lib/Protocols/BkHTTPServer.h"
#include "io/BkTCPConnection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/MemoryStream.h"
#include "server/BkContext.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;

namespace {

const std::string Image = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(30, '\x01');

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Splits what was sent into answers; false when it is not a sequence of them.
bool CountAnswers(const std::string& sent, const std::vector<bool>& withBody, std::size_t& answers) {
    std::size_t pos = 0;
    answers = 0;
    while (pos < sent.size()) {
        if (sent.compare(pos, 9, "HTTP/1.1 ") != 0) return false;
        const std::size_t end = sent.find("\r\n\r\n", pos);
        if (end == std::string::npos) return false;
        const std::string head = sent.substr(pos, end - pos);
        pos = end + 4;
        std::size_t length = 0;
        if (const std::size_t at = head.find("\r\nContent-Length: "); at != std::string::npos)
            length = std::stoul(head.substr(at + 18, head.find("\r\n", at + 18) - at - 18));
        if (answers < withBody.size() && withBody[answers]) {
            if (length != Image.size() || sent.compare(pos, Image.size(), Image) != 0) return false;
        }
        pos += length;
        if (pos > sent.size()) return false;
        ++answers;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t flags = data[0];
    std::vector<std::uint16_t> chunks;
    for (int i = 1; i < 5; ++i) chunks.push_back(data[i] == 0 ? 1 : data[i] == 255 ? 8192 : data[i]);
    std::string input(reinterpret_cast<const char*>(data) + 5, size - 5);

    // One server for all runs: building it fills its MIME table, which is slow
    // and not what is under test. Its settings are reset on every run.
    static TBkHTTPServer& server = *new TBkHTTPServer;
    server.KeepAlive = flags & 1;
    const bool handlerFails = flags & 2;
    std::vector<bool> withBody;  // per request the handler saw: GET and POST carry the image
    server.OnCommandGet = [&](TBkContext*, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo* response) {
        withBody.push_back(!handlerFails && request->Command != "HEAD");
        if (handlerFails) throw Exception("handler failed");
        response->SetResponseCode(200);
        if (request->Command == "HEAD") return;
        response->ContentType = "image/gif";
        auto body = std::make_unique<TMemoryStream>();
        body->WriteBuffer(Image.data(), static_cast<std::int64_t>(Image.size()));
        response->SetBodyStream(std::move(body));
    };
    server.OnCommandOther = [&](TBkContext*, TBkHTTPRequestInfo*, TBkHTTPResponseInfo*) {
        withBody.push_back(false);
    };

    auto* handler = new test::TScriptedIOHandler;
    handler->Stream(std::move(input), chunks);
    auto connection = std::make_unique<TBkTCPConnection>();
    connection->SetIOHandler(std::unique_ptr<TBkIOHandler>(handler));
    TBkContext context(std::move(connection), nullptr, nullptr);

    bool clean = true;
    try {
        Check(!server.ExecuteConnection(&context));
    } catch (const Exception&) {
        clean = false;  // bad input ends the connection; the worker absorbs it
    }
    Check(!handler->IsOpen());  // the connection is closed however it ends

    // One answer per request handled, each whole; an exception may only cut
    // the answer of the last one short, never invent or duplicate one.
    std::size_t answers = 0;
    const bool wellFormed = CountAnswers(handler->AllSent(), withBody, answers);
    if (clean) {
        Check(wellFormed);
        Check(answers == withBody.size());
    } else {
        Check(answers <= withBody.size());
    }
    if (!server.KeepAlive) Check(withBody.size() <= 1);
    return 0;
}
