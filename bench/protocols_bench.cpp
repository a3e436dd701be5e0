// The HTTP data layer's cost per request: turning a typical browser request's
// header block into a request record, and building a response's header lines.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "platform/rtl/MemoryStream.h"

using namespace blinket;

namespace {

const std::vector<std::string> BrowserHeaderBlock = {
    "Host: ads.example.com",
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
    "Accept: image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5",
    "Accept-Language: en-US,en;q=0.5",
    "Accept-Encoding: gzip, deflate",
    "Connection: keep-alive",
    "Referer: http://news.example.org/2026/12/15/story.html",
    "Cookie: uid=1234567890abcdef; consent=yes",
    "Sec-Fetch-Dest: image",
    "Sec-Fetch-Mode: no-cors",
    "Sec-Fetch-Site: cross-site",
    "Priority: u=5, i",
};

}  // namespace

// Header lines into a fresh request record, as the request loop does per request.
static void BM_ParseRequestHeaders(benchmark::State& state) {
    for (auto _ : state) {
        TBkHTTPRequestInfo request;
        for (const std::string& line : BrowserHeaderBlock) request.HeaderLines.Add(line);
        request.ParseHeaders();
        benchmark::DoNotOptimize(request.UserAgent.data());
    }
}
BENCHMARK(BM_ParseRequestHeaders);

// The placeholder answer: a response record built and its header lines generated.
static void BM_BuildResponseHeaders(benchmark::State& state) {
    for (auto _ : state) {
        TBkHTTPResponseInfo response(nullptr, nullptr);
        response.SetCloseAfterResponse(true);
        response.ContentType = "image/gif";
        response.SetBodyStream(std::make_unique<TMemoryStream>(TBytes(43, 0)));
        response.SetContentLength(43);
        response.BuildHeaders();
        benchmark::DoNotOptimize(response.HeaderLines.Count());
    }
}
BENCHMARK(BM_BuildResponseHeaders);

BENCHMARK_MAIN();
