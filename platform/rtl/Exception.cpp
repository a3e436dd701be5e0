#include "platform/rtl/Exception.h"

#include <cerrno>
#include <cstring>

namespace blinket {

EOSError::EOSError(int errorCode, const std::string& context)
    : Exception(context.empty() ? SysErrorMessage(errorCode)
                                : context + ": " + SysErrorMessage(errorCode)),
      ErrorCode(errorCode) {}

std::string SysErrorMessage(int errorCode) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return text;
}

void RaiseLastOSError(const std::string& context) { throw EOSError(errno, context); }

}  // namespace blinket
