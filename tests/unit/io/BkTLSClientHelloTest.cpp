/*
 * Builds TLS ClientHello messages byte by byte and checks how the reader judges them while they
 * arrive. The helpers work from the inside out: extensions go into a hello, the hello is cut into
 * records, and Feed passes the records on in chunks. Records and chunks are cut independently, so
 * a field may be split by either. The reader reports NeedMore, Complete or Invalid, and gives a
 * server name once the hello is complete.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/BkTLSClientHello.h"

using namespace blinket;

namespace {

using Bytes = std::vector<std::uint8_t>;
using TState = TBkTLSClientHelloReader::TState;

// High byte first, as TLS writes its numbers. Anything above 16 bits is cut off, so callers have
// to stay within 65535.
void Put16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Put24(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    Put16(b, v);
}
void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The length is taken from the body, so it is right by construction. A test that wants a wrong one
// changes the bytes afterwards.
Bytes Extension(std::size_t type, const Bytes& body) {
    Bytes b;
    Put16(b, type);
    Put16(b, body.size());
    PutBytes(b, body);
    return b;
}

// Three lengths are nested here. For "a.example" the name has 9 bytes, the entry with its type and
// length 12, and the list with its own length 14, which is the extension's length.
Bytes ServerName(const std::string& name, std::uint8_t nameType = 0) {
    Bytes entry{nameType};
    Put16(entry, name.size());
    entry.insert(entry.end(), name.begin(), name.end());
    Bytes list;
    Put16(list, entry.size());
    PutBytes(list, entry);
    return Extension(0, list);
}

// A ClientHello handshake message; extensions is the raw extension block (no
// length) or absent when withExtensions is false.
struct THello {
    // The defaults make a valid hello, so a test changes the one field it is about and leaves the
    // rest alone.
    std::size_t Version = 0x0303;
    std::size_t SessionIdLength = 32;
    std::size_t SuitesLength = 4;
    std::size_t CompressionLength = 1;
    bool WithExtensions = true;
    Bytes Extensions = ServerName("ads.tracker.example");
    std::uint8_t Type = 1;

    Bytes Message() const {
        Bytes body;
        Put16(body, Version);
        body.insert(body.end(), 32, 0xAB);
        body.push_back(static_cast<std::uint8_t>(SessionIdLength));
        // As many bytes are written as the length claims. A length of 33 is thus refused for its
        // value and not because bytes are lacking.
        body.insert(body.end(), SessionIdLength, 7);
        Put16(body, SuitesLength);
        body.insert(body.end(), SuitesLength, 0x13);
        body.push_back(static_cast<std::uint8_t>(CompressionLength));
        body.insert(body.end(), CompressionLength, 0);
        // Without extensions even their length field is left out, so the message ends after the
        // compression methods.
        if (WithExtensions) {
            Put16(body, Extensions.size());
            PutBytes(body, Extensions);
        }
        Bytes message{Type};
        // The handshake header has a length of three bytes that counts the body without the four
        // header bytes.
        Put24(message, body.size());
        PutBytes(message, body);
        return message;
    }
};

// The message cut into handshake records of at most recordSize bytes each.
Bytes Records(const Bytes& message, std::size_t recordSize = 16384, std::uint8_t type = 22,
              std::uint8_t major = 3) {
    Bytes wire;
    for (std::size_t pos = 0; pos < message.size(); pos += recordSize) {
        // The last record takes what is left and may be shorter than the others.
        const std::size_t n = std::min(recordSize, message.size() - pos);
        wire.push_back(type);
        wire.push_back(major);
        wire.push_back(1);
        Put16(wire, n);
        wire.insert(wire.end(), message.begin() + static_cast<std::ptrdiff_t>(pos),
                    message.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    return wire;
}

// Feeds wire in pieces of chunk bytes (0: all at once).
TBkTLSClientHelloReader Feed(const Bytes& wire, std::size_t chunk = 0) {
    TBkTLSClientHelloReader reader;
    // A chunk larger than the wire makes the loop below run once and pass on everything in one
    // call.
    if (chunk == 0) chunk = wire.size() + 1;
    for (std::size_t pos = 0; pos < wire.size(); pos += chunk)
        reader.Append(wire.data() + pos, std::min(chunk, wire.size() - pos));
    return reader;
}

THello WithExtensions(Bytes extensions) {
    THello h;
    h.Extensions = std::move(extensions);
    return h;
}

}  // namespace

// How the bytes are cut must not change the result. The same hello is read from one record, from
// records of 7 bytes in chunks of 3, and from single bytes. A hello without a name is still
// complete and gives an empty one.
TEST(BkTLSClientHello, WellFormedHellosGiveTheirServerNameHoweverTheyArrive) {
    const struct {
        const char* what;
        Bytes wire;
        std::size_t chunk;
        const char* name;
    } cases[] = {
        {"one record, one packet", Records(THello{}.Message()), 0, "ads.tracker.example"},
        {"one byte per record and per packet", Records(THello{}.Message(), 1), 1, "ads.tracker.example"},
        {"7-byte records in 3-byte packets", Records(THello{}.Message(), 7), 3, "ads.tracker.example"},
        {"no extensions", Records([] { THello h; h.WithExtensions = false; return h.Message(); }()), 0, ""},
        {"extensions without a name", Records(WithExtensions(Extension(10, {0, 2, 0, 29})).Message()), 0, ""},
        {"name after other extensions",
         Records(WithExtensions([] {
             // Places the name between two other extensions, so the reader has to step over the
             // first by its length and still accept what follows.
             Bytes e = Extension(43, {2, 3, 4});
             PutBytes(e, ServerName("x.example"));
             PutBytes(e, Extension(21, Bytes(300, 0)));
             return e;
         }()).Message()), 5, "x.example"},
        {"a padded hello just inside the bound",
         Records(WithExtensions([] {
             Bytes e = ServerName("pad.example");
             // Padding fills the hello to a little over 16000 bytes, while the counterpart with
             // 16400 bytes of padding has to be refused.
             PutBytes(e, Extension(21, Bytes(16000, 0)));
             return e;
         }()).Message()), 1000, "pad.example"},
        {"no session id, record version 3.1", Records([] { THello h; h.SessionIdLength = 0; return h.Message(); }()),
         0, "ads.tracker.example"},
    };
    for (const auto& c : cases) {
        TBkTLSClientHelloReader reader = Feed(c.wire, c.chunk);
        EXPECT_EQ(TState::Complete, reader.State()) << c.what;
        EXPECT_EQ(c.name, reader.ServerName()) << c.what;
        // The record headers count as taken too, so the number equals the whole wire and not just
        // the message.
        EXPECT_EQ(c.wire.size(), reader.BytesTaken()) << c.what;
    }
}

// Each wire breaks one rule and must end as Invalid, not as NeedMore, since a caller would
// otherwise go on waiting for bytes that cannot help.
TEST(BkTLSClientHello, AnythingElseIsInvalid) {
    const auto hello = [](auto change) {
        THello h;
        change(h);
        return Records(h.Message());
    };
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    // Both extensions are well formed on their own. It is the repetition that has to be refused,
    // as it leaves open which name counts.
    Bytes twoNames = ServerName("a.example");
    PutBytes(twoNames, ServerName("b.example"));
    Bytes oversized = ServerName("big.example");
    PutBytes(oversized, Extension(21, Bytes(16400, 0)));
    Bytes badExtensionLength = ServerName("a.example");
    // Byte 3 is the low half of the extension's length, after two bytes of type and the high half.
    // It goes from 14 to 15 while the block still ends after 14.
    badExtensionLength[3] += 1;  // claims one byte more than is there
    // 4 KiB of hello in one-byte records takes six times that on the wire.
    Bytes slowPadding = ServerName("slow.example");
    // The message comes to 4106 bytes. With a five-byte header for each one-byte record that makes
    // 24636 on the wire, so a bound on the message alone would not catch it.
    PutBytes(slowPadding, Extension(21, Bytes(4000, 0)));
    const struct {
        const char* what;
        Bytes wire;
    } cases[] = {
        {"plain HTTP", Bytes(get.begin(), get.end())},
        {"application data record", Records(THello{}.Message(), 16384, 23)},
        {"record version 2", Records(THello{}.Message(), 16384, 22, 2)},
        {"empty record", Bytes{22, 3, 1, 0, 0}},
        {"record longer than 2^14", Bytes{22, 3, 1, 0x40, 0x01}},
        {"server hello", hello([](THello& h) { h.Type = 2; })},
        {"hello version 2", hello([](THello& h) { h.Version = 0x0200; })},
        {"session id of 33 bytes", hello([](THello& h) { h.SessionIdLength = 33; })},
        {"odd cipher suite length", hello([](THello& h) { h.SuitesLength = 3; })},
        {"no cipher suite", hello([](THello& h) { h.SuitesLength = 0; })},
        {"no compression method", hello([](THello& h) { h.CompressionLength = 0; })},
        {"extension longer than its block", Records(WithExtensions(badExtensionLength).Message())},
        {"two server names", Records(WithExtensions(twoNames).Message())},
        {"empty name", Records(WithExtensions(ServerName("")).Message())},
        {"name with a space", Records(WithExtensions(ServerName("a b.example")).Message())},
        {"name with a control byte", Records(WithExtensions(ServerName("a\tb")).Message())},
        {"name of 254 bytes", Records(WithExtensions(ServerName(std::string(254, 'a'))).Message())},
        {"hello larger than the bound", Records(WithExtensions(oversized).Message(), 4000)},
        {"bound spent on record headers", Records(WithExtensions(slowPadding).Message(), 1)},
    };
    for (const auto& c : cases) {
        // Single bytes show that the verdict does not depend on seeing everything at once. Feed
        // also keeps appending after the verdict, which must not change it.
        TBkTLSClientHelloReader reader = Feed(c.wire, 1);
        EXPECT_EQ(TState::Invalid, reader.State()) << c.what;
        // No name may come out of a refused hello, not even where a valid one was read before the
        // error.
        EXPECT_EQ("", reader.ServerName()) << c.what;
        EXPECT_LE(reader.BytesTaken(), TBkTLSClientHelloReader::MaxHelloBytes) << c.what;
    }
}

TEST(BkTLSClientHello, ItJudgesAsEarlyAsTheBytesAllow) {
    // Plain text fails on its first byte; a hello that claims more than the
    // bound fails on its header, before its body is waited for.
    TBkTLSClientHelloReader text;
    EXPECT_EQ(TState::Invalid, text.Append(reinterpret_cast<const std::uint8_t*>("G"), 1));
    // The record length of 0x4000 is still allowed, but the handshake header claims a body of
    // 16384 bytes, and its own four bytes come on top. These nine bytes are enough for the
    // verdict.
    const Bytes huge{22, 3, 1, 0x40, 0x00, 1, 0x00, 0x40, 0x00};
    EXPECT_EQ(TState::Invalid, Feed(huge).State());

    // A hello cut short waits for more; what follows a complete one is ignored.
    const Bytes wire = Records(THello{}.Message());
    TBkTLSClientHelloReader reader;
    // The byte held back is the last one of the server name, so a name returned here would be cut
    // short.
    EXPECT_EQ(TState::NeedMore, reader.Append(wire.data(), wire.size() - 1));
    EXPECT_EQ("", reader.ServerName());
    // Starts with the byte that was held back, followed by a small record of another type in the
    // same call.
    const Bytes rest{wire.back(), 23, 3, 3, 0, 1, 0};
    EXPECT_EQ(TState::Complete, reader.Append(rest.data(), rest.size()));
    EXPECT_EQ("ads.tracker.example", reader.ServerName());
    EXPECT_EQ(TState::Complete, reader.Append(rest.data(), rest.size()));
}
