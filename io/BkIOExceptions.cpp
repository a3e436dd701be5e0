/*
 * Turns an errno value into the exception to throw: ENOTSOCK gets its own derived type, which a
 * catch of EBkSocketError still takes.
 */
#include "io/BkIOExceptions.h"

#include <cerrno>

namespace blinket {

EBkSocketError::EBkSocketError(int errorNumber, const std::string& errorText)
    : EBkClass("Socket Error # " + std::to_string(errorNumber) + "\r\n" + errorText),
      ErrorNumber(errorNumber) {}

void EBkSocketError::RaiseSocketError(int errorNumber) {
    const std::string text = SysErrorMessage(errorNumber);
    if (errorNumber == ENOTSOCK) throw EBkNotASocket(errorNumber, text);
    throw EBkSocketError(errorNumber, text);
}

}  // namespace blinket
