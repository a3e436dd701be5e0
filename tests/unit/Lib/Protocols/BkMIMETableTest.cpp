/*
 * Checks the table that maps file extensions to MIME types: its built-in pairs, a types file laid
 * over them, look-up by file name and entries added later. Apart from the test that writes its own
 * types file, the tables get a path with nothing to read, so the types installed on the machine
 * can't change the results. Extensions are matched without regard to case, and GetFileMIMEType
 * answers application/octet-stream when it finds nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "Lib/Protocols/BkMIMETable.h"

using namespace blinket;

namespace {

const char* const NoOSFile = "/nonexistent/mime.types";

}  // namespace

TEST(BkMIMETable, BuiltInPairs) {
    const auto& pairs = TBkMIMETable::BuiltInPairs();
    ASSERT_EQ(136u, pairs.size());
    EXPECT_STREQ(".aiff=audio/x-aiff", pairs.front());
    EXPECT_STREQ(".sgml=text/sgml", pairs.back());

    TBkMIMETable table(true, NoOSFile);
    EXPECT_EQ(134, table.Count());  // .xbm and .xml are listed twice
    const std::vector<std::string> extensions = table.Extensions();
    EXPECT_EQ(".aiff", extensions.front());
    EXPECT_EQ(".sgml", extensions.back());
    // A set drops repeats, so equal sizes prove that no extension is listed twice.
    EXPECT_EQ(extensions.size(), std::set<std::string>(extensions.begin(), extensions.end()).size());

    struct Row {
        const char* extension;
        const char* type;
    } rows[] = {
        {".bmp", "image/bmp"},   {".gif", "image/gif"},   {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},  {".png", "image/x-png"},
        {".ico", "image/x-icon"}, {".xbm", "image/xbm"},  {".xml", "text/xml"},
        {".txt", "text/plain"},  {".css", "text/css"},    {".htm", "text/html"},
        {".html", "text/html"},  {".shtml", "server-parsed-html"}, {".pdf", "application/pdf"},
        {".zip", "application/x-zip-compressed"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.type, table.TypeOfExtension(row.extension)) << row.extension;
}

TEST(BkMIMETable, OSTypesReplaceOrAdd) {
    const std::string path = ::testing::TempDir() + "blinket_mime.types";
    {
        // The inner scope closes the file, so its content is fully written before the table reads
        // it.
        std::ofstream file(path);
        file << "# comment line\n"
                "image/png\t\tpng\n"
                "text/x-new  newext NEW2 # trailing comment\n"
                "application/no-extensions\n"
                "\n";
    }
    TBkMIMETable table(true, path);
    EXPECT_EQ("image/png", table.TypeOfExtension(".png"));
    EXPECT_EQ("text/x-new", table.TypeOfExtension(".newext"));
    // Extensions from the file are stored in lower case: "NEW2" is found as ".new2".
    EXPECT_EQ("text/x-new", table.TypeOfExtension(".new2"));
    EXPECT_EQ("image/gif", table.TypeOfExtension(".gif"));
    // 134 built-in extensions plus .newext and .new2; .png only changes its type, and the type
    // without extensions adds nothing.
    EXPECT_EQ(136, table.Count());
    std::remove(path.c_str());
}

TEST(BkMIMETable, FileLookup) {
    TBkMIMETable table(true, NoOSFile);
    // Only a dot in the last part of the path starts an extension, so "dir.d/file" has none.
    struct Case {
        const char* fileName;
        const char* type;
    } cases[] = {
        {"images/blank.GIF", "image/gif"},
        {"/srv/a.b/page.Html", "text/html"},
        {"README", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"x.unknown", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.type, table.GetFileMIMEType(c.fileName)) << c.fileName;

    table.AddMimeType("GIF", "image/other");  // known: kept
    // The missing dot is supplied, so "webp" serves files ending in ".WEBP" as well.
    table.AddMimeType("webp", "image/webp");
    table.AddMimeType("", "ignored/empty");
    EXPECT_EQ("image/gif", table.GetFileMIMEType("a.gif"));
    EXPECT_EQ("image/webp", table.GetFileMIMEType("a.WEBP"));
    // The third argument allows a known extension to be overwritten.
    table.AddMimeType(".gif", "image/other", true);
    EXPECT_EQ("image/other", table.GetFileMIMEType("a.gif"));
}

TEST(BkMIMETable, AnEmptyTableIsBuiltOnTheFirstMiss) {
    TBkMIMETable table(false, NoOSFile);
    EXPECT_EQ(0, table.Count());
    EXPECT_EQ("image/jpeg", table.GetFileMIMEType("photo.jpg"));
    // The failed look-up filled the table and was then answered from it.
    EXPECT_EQ(134, table.Count());
}
