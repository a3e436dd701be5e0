/*
 * Classifies method words and splits parameter text into the request's ParamList.
 */
#include "Lib/Protocols/BkHTTPRequestInfo.h"

#include <algorithm>
#include <array>

#include "Lib/Protocols/BkURI.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

TBkHTTPCommandKind BkHTTPCommandKindOf(std::string_view command) {
    // The order must match TBkHTTPCommandKind, since the index found is cast to the enum: "GET" at
    // index 2 is hcGET.
    static constexpr std::array<const char*, 8> Words = {"UNKNOWN", "HEAD",  "GET",   "POST",
                                                         "DELETE",  "PUT",   "TRACE", "OPTIONS"};
    for (std::size_t i = 0; i < Words.size(); ++i)
        if (SameText(command, Words[i])) return static_cast<TBkHTTPCommandKind>(i);
    return TBkHTTPCommandKind::hcUNKNOWN;
}

TBkHTTPRequestInfo::TBkHTTPRequestInfo() { SetContentLength(-1); }

void TBkHTTPRequestInfo::FillParamList(std::string_view text) {
    ParamList.BeginUpdate();
    // Ends the update even if decoding or adding a piece throws.
    const TScopeEnd endUpdate([this] { ParamList.EndUpdate(); });
    ParamList.Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = std::min(text.find('&', pos), text.size());
        std::string piece(text.substr(pos, amp - pos));
        // Done before decoding, so an encoded plus survives: "a%2Bb+c" becomes "a+b c". Splitting
        // at "&" before decoding likewise keeps a "%26" inside its piece.
        std::replace(piece.begin(), piece.end(), '+', ' ');
        ParamList.Add(UrlDecode(piece));
        pos = amp + 1;
    }
}

}  // namespace blinket
