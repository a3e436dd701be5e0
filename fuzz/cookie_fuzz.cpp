// Fuzzes cookie parsing: a "Cookie" header value split into cookies as the
// request loop does it, and the same text read as a "Set-Cookie" value whose
// attributes (path, expires, max-age, domain) are parsed and composed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Lib/Protocols/BkCookie.h"
#include "Lib/System/BkGlobal.h"

using namespace blinket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Received cookies: cut at ";", each piece trimmed, as the request loop does.
    TBkCookies received;
    std::string rest = text;
    for (std::size_t at; (at = rest.find(';')) != std::string::npos;) {
        received.AddCookieText(rest.substr(0, at));
        rest = Trim(rest.substr(at + 1));
    }
    if (!rest.empty()) received.AddCookieText(rest);
    for (int i = received.IndexOfCookie(0, "BKHTTPSESSIONID"); i >= 0;
         i = received.IndexOfCookie(i + 1, "BKHTTPSESSIONID"))
        (void)received.Items(i)->ValueText;
    for (int i = 0; i < received.Count(); ++i) {
        (void)received.Items(i)->RequestCookieText();
        (void)received.Items(i)->SetCookieText();
    }

    // The whole text as one cookie with attributes, composed and copied back.
    TBkServerCookies toSet;
    TBkServerCookie* cookie = toSet.AddServerCookie();
    cookie->ParseCookieText(text);
    const std::string composed = cookie->SetCookieText();
    TBkCookieRFC2109* copy = toSet.Add();
    copy->Assign(*cookie);
    (void)copy->SetCookieText();
    (void)composed;
    return 0;
}
