// TBkBasicAuthentication: the credentials a request record sends in its own
// "Authorization" line, in the Basic scheme. Value holder; one thread.
#pragma once

#include <string>

namespace blinket {

class TBkBasicAuthentication {
public:
    TBkBasicAuthentication(std::string username, std::string password)
        : Username(std::move(username)), Password(std::move(password)) {}
    TBkBasicAuthentication(const TBkBasicAuthentication&) = delete;
    TBkBasicAuthentication& operator=(const TBkBasicAuthentication&) = delete;

    // "Basic " + Base64 of "username:password".
    std::string Authentication() const;

    std::string Username;
    std::string Password;
};

}  // namespace blinket
