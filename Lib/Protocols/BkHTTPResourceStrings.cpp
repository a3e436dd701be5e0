/*
 * Maps HTTP status codes to the reason phrases of the status line through one switch, with no
 * state and no failure path.
 */
#include "Lib/Protocols/BkHTTPResourceStrings.h"

namespace blinket {

// Any int may be passed: codes outside the table, such as 307, take the default branch, so the
// caller still gets a non-empty phrase. Clients act on the number and not on the phrase, but these
// texts go out as they stand here.
std::string BkHTTPStatusText(int code) {
    switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        // 302 and 303 have separate phrases; a new code needs its own case, or it falls to the
        // default.
        case 302: return "Moved Temporarily";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method not allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Request Entity To Long";
        case 414: return "Request-URI Too Long. 256 Chars max";
        case 415: return "Unsupported Media Type";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway timeout";
        case 505: return "HTTP version not supported";
        default: return "Unknown Response Code";
    }
}

}  // namespace blinket
