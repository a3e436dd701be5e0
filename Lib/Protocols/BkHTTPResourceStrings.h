// The HTTP layer's fixed texts: exception messages, the server's name and the
// reason phrases of the status line. Public; pure data, any thread.
#pragma once

#include <string>

#include "Lib/System/BkVersion.h"

namespace blinket {

inline constexpr const char* RSHTTPErrorParsingCommand = "Error in parsing command.";
inline constexpr const char* RSHTTPUnsupportedAuthorisationScheme = "Unsupported authorization scheme.";
inline constexpr const char* RSHTTPCannotSwitchSessionStateWhenActive =
    "Cannot change session state when the server is active.";
inline constexpr const char* RSHTTPHeaderAlreadyWritten = "Header has already been written.";
inline constexpr const char* RSFailedTimeZoneInfo = "Failed attempting to retrieve time zone information.";

// The "Server" value of every response unless the server's software name replaces it.
inline constexpr const char* RSHTTPDefaultServerSoftware = "Blinket/" BLINKET_VERSION;

// Reason phrase for a status code; "Unknown Response Code" for codes not in the table.
std::string BkHTTPStatusText(int code);

}  // namespace blinket
