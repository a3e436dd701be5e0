// The HTTP layer's exception classes (messages in BkHTTPResourceStrings.h).
// Public; any thread.
#pragma once

#include "Lib/System/BkException.h"

namespace blinket {

// A request line without a space.
class EBkHTTPErrorParsingCommand : public EBkClass<EBkHTTPErrorParsingCommand, EBkException> {
public:
    using EBkClass::EBkClass;
};

// An "Authorization" header of a scheme other than Basic.
class EBkHTTPUnsupportedAuthorisationScheme
    : public EBkClass<EBkHTTPUnsupportedAuthorisationScheme, EBkException> {
public:
    using EBkClass::EBkClass;
};

// Switching sessions on or off while the server runs.
class EBkHTTPCannotSwitchSessionStateWhenActive
    : public EBkClass<EBkHTTPCannotSwitchSessionStateWhenActive, EBkException> {
public:
    using EBkClass::EBkClass;
};

// Writing a response's header block a second time.
class EBkHTTPHeaderAlreadyWritten : public EBkClass<EBkHTTPHeaderAlreadyWritten, EBkException> {
public:
    using EBkClass::EBkClass;
};

}  // namespace blinket
