// Root of every error the program raises, and the runtime's own error classes.
// Public; used by every layer.
#pragma once

#include <exception>
#include <string>

namespace blinket {

// Every error carries a message; what() returns it.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// The silent abort: unwinds without being reported to the user.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// A bad index or a value outside its range.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    using Exception::Exception;
};

// Checked arithmetic that would have wrapped.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
    using Exception::Exception;
};

// A file could not be opened, read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// Text that does not convert to the asked type.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A list was indexed outside its items.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Misuse of a thread object (waiting on itself, pausing another thread).
class EThread : public Exception {
public:
    using Exception::Exception;
};

// A failed operating-system call: the errno value and its text.
class EOSError : public Exception {
public:
    EOSError(int errorCode, const std::string& context);
    int ErrorCode;
};

// The text the OS gives for an errno value.
std::string SysErrorMessage(int errorCode);

// Raises EOSError for the current errno; context names the failed call.
[[noreturn]] void RaiseLastOSError(const std::string& context);

}  // namespace blinket
