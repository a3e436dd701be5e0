/*
 * Checks ServeFile, which sends a file as the response: it fills in the content type if none is
 * set, writes the header with the file's length, sends the content and returns the number of
 * bytes. The fixture provides a context over an in-memory connection that records what is sent,
 * and temporary files that it deletes afterwards. Types come from the table handed to the response
 * or, when that is null, from one shared by the process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "Lib/Protocols/BkMIMETable.h"
#include "Lib/System/BkVersion.h"
#include "platform/rtl/Exception.h"
#include "server/BkContext.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;
using blinket::test::TScriptedIOHandler;

namespace {

// A context over a memory connection, and files to serve.
class ServeFileFixture : public ::testing::Test {
protected:
    ServeFileFixture() {
        auto connection = std::make_unique<TBkTCPConnection>();
        // The connection takes ownership of the handler; the plain pointer stays behind for
        // reading what was sent and is good only as long as Context lives.
        connection->SetIOHandler(std::unique_ptr<TBkIOHandler>(Handler));
        Context = std::make_unique<TBkContext>(std::move(connection), nullptr, nullptr);
    }
    ~ServeFileFixture() override {
        // Done in the destructor, so the files go even when an assertion ends a test early.
        for (const std::string& path : FFiles) std::remove(path.c_str());
    }

    std::string MakeFile(const std::string& name, const std::string& content) {
        const std::string path = ::testing::TempDir() + name;
        // Binary mode keeps the byte count exact. The temporary stream closes at the end of the
        // statement, so the file is complete on return.
        std::ofstream(path, std::ios::binary) << content;
        FFiles.push_back(path);
        return path;
    }

    TScriptedIOHandler* Handler = new TScriptedIOHandler;
    std::unique_ptr<TBkContext> Context;

private:
    std::vector<std::string> FFiles;
};

}  // namespace

using ServeFile = ServeFileFixture;

TEST_F(ServeFile, SendsTheFileWithTypeAndLength) {
    const std::string gif(43, 'G');
    const std::string path = MakeFile("blinket_serve.GIF", gif);
    TBkHTTPResponseInfo response(Context->ClientConnection(), nullptr);
    // A response starts out with "text/html", and ServeFile keeps a type that is set; it must be
    // empty for the extension to count.
    response.ContentType.clear();
    response.SetCloseAfterResponse(true);

    EXPECT_EQ(43, response.ServeFile(Context.get(), path));
    // image/gif unless the OS registers another type for .gif.
    const std::string type = BkServeFileMIMETable().TypeOfExtension(".gif");
    // An unknown extension gives an empty type, which would make the header expected below
    // meaningless.
    EXPECT_FALSE(type.empty());
    EXPECT_EQ("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " + type +
                  "\r\nContent-Length: 43\r\nServer: Blinket/" BLINKET_VERSION "\r\n\r\n" + gif,
              Handler->AllSent());
}

TEST_F(ServeFile, KeepsAGivenTypeAndFallsBackToOctetStream) {
    const std::string known = MakeFile("blinket_serve.css", "b{}");
    TBkHTTPResponseInfo given(Context->ClientConnection(), nullptr);  // "text/html" from construction
    EXPECT_EQ(3, given.ServeFile(Context.get(), known));
    EXPECT_EQ("text/html", given.ContentType);

    const std::string unknown = MakeFile("blinket_serve.nosuchtype", "");
    TBkHTTPResponseInfo empty(Context->ClientConnection(), nullptr);
    empty.ContentType.clear();
    // An empty file is a valid answer: 0 is returned, and the header still states its length.
    EXPECT_EQ(0, empty.ServeFile(Context.get(), unknown));
    EXPECT_EQ("application/octet-stream", empty.ContentType);
    EXPECT_EQ("0", empty.HeaderLines.HeaderValue("Content-Length"));
}

TEST_F(ServeFile, MissingFileSendsNothing) {
    TBkHTTPResponseInfo response(Context->ClientConnection(), nullptr);
    EXPECT_THROW(response.ServeFile(Context.get(), ::testing::TempDir() + "blinket_no_such_file.gif"), EInOutError);
    // The error comes before any output, so the header is still unwritten and the caller can send
    // another answer instead.
    EXPECT_FALSE(response.HeaderWritten);
    EXPECT_EQ("", Handler->AllSent());
}

TEST_F(ServeFile, TypesComeFromTheServersTable) {
    TBkHTTPServer server;
    server.MIMETable()->AddMimeType(".blinketpix", "image/x-blinket");
    const std::string path = MakeFile("blinket_serve.blinketpix", "px");
    // Passing the server's table makes ServeFile look up the type there, including entries added
    // at run time.
    TBkHTTPResponseInfo response(Context->ClientConnection(), server.MIMETable());
    response.ContentType.clear();
    EXPECT_EQ(2, response.ServeFile(Context.get(), path));
    EXPECT_EQ("image/x-blinket", response.ContentType);
    // The process-wide table of records without a server knows nothing of it.
    EXPECT_EQ("", BkServeFileMIMETable().TypeOfExtension(".blinketpix"));
}
