/*
 * Feeds tables of text to UrlDecode and TBkURI and compares each part with a fixed expectation.
 * Decoding and splitting are checked apart, because TBkURI leaves escapes in its parts as they
 * came. The last test parses twice with one object, whose parts outlive a call to ParseURI.
 */
#include <gtest/gtest.h>

#include "Lib/Protocols/BkURI.h"

using namespace blinket;

// A plus sign stays a plus, and a lone percent sign at the end vanishes. The %00 case builds its
// expectation with an explicit length, as a plain literal would end at the zero byte and lose the
// x.
TEST(BkURI, UrlDecode) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"a%20b", "a b"},
        {"a+b", "a+b"},
        {"%zz1", "1"},     // a bad escape takes its two characters with it
        {"%41%42", "AB"},
        {"%4a%4A", "JJ"},
        {"%4", "\x04"},    // at most two digits
        {"abc%", "abc"},
        {"%00x", std::string("\0x", 2)},
        {"%E9", "\xE9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoded, UrlDecode(c.text)) << c.text;
}

// The document name ends at the first ? or =, and slashes after that mark do not count: /a/b=c/d
// gives path /a/, document b and parameters =c/d. Parameters keep their leading mark, while the
// fragment loses its #. A password without a user is dropped, and a host without a path gets /.
TEST(BkURI, SplitsTargets) {
    struct Case {
        std::string text;
        std::string scheme, user, password, host, port, path, document, params, fragment;
        bool ipv6;
    } cases[] = {
        {"/dir/page.htm", "", "", "", "", "", "/dir/", "page.htm", "", "", false},
        {"\\dir\\page.htm", "", "", "", "", "", "/dir/", "page.htm", "", "", false},
        {"/a/b=c%41", "", "", "", "", "", "/a/", "b", "=c%41", "", false},
        {"/a/b=c/d", "", "", "", "", "", "/a/", "b", "=c/d", "", false},
        {"/p/q.cgi?x=1#top", "", "", "", "", "", "/p/", "q.cgi", "?x=1", "top", false},
        {"page.htm", "", "", "", "", "", "", "page.htm", "", "", false},
        {"/", "", "", "", "", "", "/", "", "", "", false},
        {"http://user:pw@host:8080/path/f.gif", "http", "user", "pw", "host", "8080", "/path/", "f.gif", "", "", false},
        {"http://host/path/f.gif#frag", "http", "", "", "host", "", "/path/", "f.gif", "", "frag", false},
        {"http://[::1]:8080/x/y.htm", "http", "", "", "::1", "8080", "/x/", "y.htm", "", "", true},
        {"http://[fe80::1]/", "http", "", "", "fe80::1", "", "/", "", "", "", true},
        {"http://host", "http", "", "", "host", "", "/", "", "", "", false},
        {"http://:pw@host/", "http", "", "", "host", "", "/", "", "", "", false},
        {"ftp://h/a/b?q=/x", "ftp", "", "", "h", "", "/a/", "b", "?q=/x", "", false},
    };
    for (const auto& c : cases) {
        TBkURI uri(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.scheme, uri.SchemePart);
        EXPECT_EQ(c.user, uri.UserPart);
        EXPECT_EQ(c.password, uri.PasswordPart);
        EXPECT_EQ(c.host, uri.HostPart);
        EXPECT_EQ(c.port, uri.PortPart);
        EXPECT_EQ(c.path, uri.PathPart);
        EXPECT_EQ(c.document, uri.DocumentPart);
        EXPECT_EQ(c.params, uri.ParamsPart);
        EXPECT_EQ(c.fragment, uri.FragmentPart);
        EXPECT_EQ(c.ipv6, uri.IsIPv6Host);
    }
}

TEST(BkURI, ParsingAgainStartsAfresh) {
    // This text fills host, port, parameters, fragment and the IPv6 flag, so a value carried over
    // into the second parse would show.
    TBkURI uri("http://[::1]:81/a/b.htm?x#f");
    uri.ParseURI("c\\d.htm");
    EXPECT_EQ("c/d.htm", uri.FullText);
    EXPECT_EQ("c/", uri.PathPart);
    EXPECT_EQ("d.htm", uri.DocumentPart);
    EXPECT_EQ("", uri.HostPart);
    EXPECT_EQ("", uri.PortPart);
    EXPECT_EQ("", uri.ParamsPart);
    EXPECT_EQ("", uri.FragmentPart);
    EXPECT_FALSE(uri.IsIPv6Host);
}
