// The exceptions of the connection layer and of the socket bindings, with the
// fixed texts they are raised with. Public; any thread.
#pragma once

#include <string>

#include "Lib/System/BkException.h"

namespace blinket {

// Fixed message texts.
inline constexpr const char* RSConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr const char* RSStatusDisconnected = "Disconnected.";
inline constexpr const char* RSReadTimeout = "Read Timeout";
// TBkIOHandler::RequireInbound raises this text as a plain EBkException, so a catch of
// EBkNotConnected does not take that case.
inline constexpr const char* RSNotConnected = "Not Connected";
inline constexpr const char* RSNotConnectedRequire = "Not connected.";
inline constexpr const char* RSReadLnMaxLineLengthExceeded = "Max line length exceeded.";
// This text and the next are both raised as EBkMaxCaptureLineExceeded; only the message tells
// whether the line or the byte limit was passed.
inline constexpr const char* RSMaximumNumberOfCaptureLineExceeded =
    "Maximum number of line allowed exceeded";
inline constexpr const char* RSMaximumCaptureBytesExceeded = "Maximum size of lines allowed exceeded";
inline constexpr const char* RSNotEnoughDataInBuffer = "Not enough data in buffer.";
inline constexpr const char* RSTooMuchDataInBuffer = "Too much data in buffer.";
inline constexpr const char* RSBufferMissingTerminator = "Buffer terminator must be specified.";
inline constexpr const char* RSBufferInvalidStartPos = "Buffer start position is invalid.";
inline constexpr const char* RSObjectTypeNotSupported = "Object type not supported.";
inline constexpr const char* RSNoDataToRead = "No data to read.";
// A format, not a finished message: WriteFileContents fills %s with the file name through BkFormat
// before raising.
inline constexpr const char* RSFileNotFound = "File \"%s\" not found";
inline constexpr const char* RSCouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
// This and the next text each hold two %d places, the ends of the port range, and must be
// formatted before use.
inline constexpr const char* RSInvalidPortRange = "Invalid Port Range (%d - %d)";
inline constexpr const char* RSCannotBindRange = "Can not bind in port range (%d - %d)";
inline constexpr const char* RSCannotSetIPVersionWhenConnected =
    "Cannot change IPVersion when connected";

// Has EBkSilentException as its base, unlike its neighbours. The stream readers catch exactly this
// type to tell a peer's close from a real failure, so a close must keep being raised as this
// class.
class EBkConnClosedGracefully : public EBkClass<EBkConnClosedGracefully, EBkSilentException> {
public:
    using EBkClass::EBkClass;
    EBkConnClosedGracefully() : EBkClass(RSConnectionClosedGracefully) {}
};

class EBkClosedSocket : public EBkClass<EBkClosedSocket, EBkException> {
public:
    using EBkClass::EBkClass;
    EBkClosedSocket() : EBkClass(RSStatusDisconnected) {}
};

// A wait that ran out. ReadIntoStream first stores the bytes that did arrive, then lets this pass
// on to its caller.
class EBkReadTimeout : public EBkClass<EBkReadTimeout, EBkException> {
public:
    using EBkClass::EBkClass;
    EBkReadTimeout() : EBkClass(RSReadTimeout) {}
};

class EBkNotConnected : public EBkClass<EBkNotConnected, EBkException> {
public:
    using EBkClass::EBkClass;
};

// ReadLine raises this before taking anything from Inbound, so the long line stays queued and a
// second ReadLine with the same limit meets it again.
class EBkReadLnMaxLineLengthExceeded
    : public EBkClass<EBkReadLnMaxLineLengthExceeded, EBkException> {
public:
    using EBkClass::EBkClass;
};

// By the time this is raised, the line that broke the limit has left Inbound but is not stored;
// lines stored before it stay in the destination.
class EBkMaxCaptureLineExceeded : public EBkClass<EBkMaxCaptureLineExceeded, EBkException> {
public:
    using EBkClass::EBkClass;
};

class EBkNotEnoughDataInBuffer : public EBkClass<EBkNotEnoughDataInBuffer, EBkException> {
public:
    using EBkClass::EBkClass;
};

class EBkTooMuchDataInBuffer : public EBkClass<EBkTooMuchDataInBuffer, EBkException> {
public:
    using EBkClass::EBkClass;
};

// Common base of the three classes below, so one catch covers an unsupported capture destination,
// a stream that ran dry and a missing file.
class EBkTCPConnectionError : public EBkClass<EBkTCPConnectionError, EBkException> {
public:
    using EBkClass::EBkClass;
};

class EBkObjectTypeNotSupported
    : public EBkClass<EBkObjectTypeNotSupported, EBkTCPConnectionError> {
public:
    using EBkClass::EBkClass;
};

// About the stream being sent, not the connection: WriteStream raises it when its source holds
// fewer bytes than were promised, possibly after part has been sent.
class EBkNoDataToRead : public EBkClass<EBkNoDataToRead, EBkTCPConnectionError> {
public:
    using EBkClass::EBkClass;
};

class EBkFileNotFound : public EBkClass<EBkFileNotFound, EBkTCPConnectionError> {
public:
    using EBkClass::EBkClass;
};

// A failed socket call: the errno value in ErrorNumber, the message
// "Socket Error # <number>" CR LF "<OS text>".
class EBkSocketError : public EBkClass<EBkSocketError, EBkException> {
public:
    using EBkClass::EBkClass;
    EBkSocketError(int errorNumber, const std::string& errorText);

    // Raises EBkNotASocket for ENOTSOCK, else EBkSocketError, for errorNumber.
    [[noreturn]] static void RaiseSocketError(int errorNumber);

    // Stays 0 when the exception is built through an inherited constructor, which takes no number.
    int ErrorNumber = 0;
};

// An operation on something that is not a socket (ENOTSOCK).
class EBkNotASocket : public EBkClass<EBkNotASocket, EBkSocketError> {
public:
    using EBkClass::EBkClass;
};

// Base of the binding errors (bind failures, port ranges, IP version changes).
class EBkSocketHandleError : public EBkClass<EBkSocketHandleError, EBkException> {
public:
    using EBkClass::EBkClass;
};

// Like the other binding errors, this is no EBkSocketError: a catch of that type misses it, and it
// carries no ErrorNumber.
class EBkCouldNotBindSocket : public EBkClass<EBkCouldNotBindSocket, EBkSocketHandleError> {
public:
    using EBkClass::EBkClass;
};

class EBkInvalidPortRange : public EBkClass<EBkInvalidPortRange, EBkSocketHandleError> {
public:
    using EBkClass::EBkClass;
};

class EBkCanNotBindPortInRange
    : public EBkClass<EBkCanNotBindPortInRange, EBkSocketHandleError> {
public:
    using EBkClass::EBkClass;
};

class EBkCannotSetIPVersionWhenConnected
    : public EBkClass<EBkCannotSetIPVersionWhenConnected, EBkSocketHandleError> {
public:
    using EBkClass::EBkClass;
};

}  // namespace blinket
