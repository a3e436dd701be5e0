/*
 * Exercises a list that keeps header lines as plain text: look-up by name, joining of continuation
 * lines, replacing, appending, removing and folding of long values. A typical test adds raw lines,
 * applies an operation and compares the complete list, so stray, lost or reordered lines show up
 * as well. Folding and reading belong together: a value split over several lines on writing must
 * come back whole through HeaderValue. Switches on the list turn joining, folding and the
 * upper-casing of names on or off.
 */
#include <gtest/gtest.h>

#include "Lib/Protocols/BkHeaderList.h"

using namespace blinket;

namespace {

// Copies the lines into a vector, which the test macros can compare and print as a whole. Taking
// the base type lets it serve header lists, string lists and the result of FoldLine.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

using V = std::vector<std::string>;

}  // namespace

TEST(BkHeaderList, LookupIgnoresCaseAndTakesTheFirstLine) {
    TBkHeaderList list;
    list.Add("Content-Type: text/html");
    list.Add("content-type: x");
    list.Add("Host:    example.org   ");
    EXPECT_EQ("text/html", list.HeaderValue("CONTENT-TYPE"));
    // Blanks around the value are stripped, however many there are.
    EXPECT_EQ("example.org", list.HeaderValue("host"));
    EXPECT_EQ("", list.HeaderValue("Absent"));

    TStringList values;
    // Unlike HeaderValue, gathers the value of every line with the name, in list order.
    list.CollectValues("Content-Type", &values);
    EXPECT_EQ((V{"text/html", "x"}), Lines(values));
    list.CollectValues("Content-Type", nullptr);  // no destination: nothing happens
}

TEST(BkHeaderList, ANameMatchesOnlyUpToTheFirstColon) {
    TBkHeaderList list;
    list.Add("Content-Type-Extra: 1");  // 0: longer name with the looked-up one as prefix
    list.Add("Content: 2");              // 1
    list.Add("X: a: b");                 // 2: colon inside the value
    list.Add(": empty name");            // 3
    list.Add("Ho");                      // 4: shorter than the names looked up
    list.Add("Content-Type:3");          // 5: no blank after the colon
    // A name that isn't found is expected as index -1 together with an empty value.
    const struct {
        const char* name;
        int index;
        const char* value;
    } cases[] = {
        {"Content-Type", 5, "3"}, {"content", 1, "2"}, {"X", 2, "a: b"},
        {"X: a", -1, ""},  // a name holding the separator never matches
        {"", 3, "empty name"}, {"Host", -1, ""}, {"Content-Type-Extra", 0, "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.index, list.IndexOfHeader(c.name)) << c.name;
        EXPECT_EQ(c.value, list.HeaderValue(c.name)) << c.name;
    }
    // The one-walk look-up of several names answers as IndexOfHeader does for each.
    std::vector<std::string_view> names;
    for (const auto& c : cases) names.push_back(c.name);
    names.push_back("CONTENT-TYPE-EXTRA");  // a name twice, in another case
    // Prefilled with 7, which is no index of this six-line list, so an entry the call leaves
    // unwritten fails the comparison.
    std::vector<int> indices(names.size(), 7);
    list.IndexOfHeaders(names, indices);
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(list.IndexOfHeader(names[k]), indices[k]) << names[k];
    EXPECT_EQ("a: b", list.HeaderValueAt(2));
    EXPECT_EQ("o", list.HeaderValueAt(4));  // no colon: all after the first byte
}

TEST(BkHeaderList, NamesAreNotTrimmedAndLinesWithoutColonHaveNoName) {
    TBkHeaderList list;
    list.Add("Host : a");
    list.Add("garbage line");
    // The blank before the colon belongs to the name, so the line is found under "Host " and not
    // under "Host". Names come back in upper case by default.
    EXPECT_EQ("HOST ", list.HeaderNameAt(0));
    EXPECT_EQ(-1, list.IndexOfHeader("Host"));
    EXPECT_EQ("", list.HeaderNameAt(1));
    EXPECT_EQ(-1, list.IndexOfHeader("garbage line"));
    // An index below zero or past the end gives an empty string instead of an error.
    EXPECT_EQ("", list.HeaderValueAt(-1));
    EXPECT_EQ("", list.HeaderValueAt(list.Count()));

    // With case-sensitive names the name comes back as it was written.
    list.NamesCaseSensitive = true;
    EXPECT_EQ("Host ", list.HeaderNameAt(0));
}

TEST(BkHeaderList, ContinuationLinesJoinOnlyWhenAsked) {
    TBkHeaderList list;
    list.Add("Cookie: a=1");
    list.Add("\tb=2");
    list.Add("  c=3  ");
    list.Add("Host: h");
    // The leading tab or blanks of a continuation become one blank, and trailing blanks are
    // dropped: three lines give "a=1 b=2 c=3".
    EXPECT_EQ("a=1 b=2 c=3", list.HeaderValue("cookie"));
    EXPECT_EQ("h", list.HeaderValue("HOST"));
    list.JoinContinuations = false;
    EXPECT_EQ("a=1", list.HeaderValue("COOKIE"));
}

TEST(BkHeaderList, SetHeaderValueReplacesAppendsAndRemoves) {
    TBkHeaderList list;
    list.Add("A: 1");
    list.Add("B: 2");
    list.Add(" more of b");
    list.Add("C: 3");
    list.Add("a: second a");

    // The line takes the name as passed, so "A" turns into "a"; the later line of the same name is
    // left alone.
    list.SetHeaderValue("a", "one");  // first line of the name, in place
    EXPECT_EQ((V{"a: one", "B: 2", " more of b", "C: 3", "a: second a"}), Lines(list));

    list.SetHeaderValue("B", "");  // removed with its continuation
    EXPECT_EQ((V{"a: one", "C: 3", "a: second a"}), Lines(list));

    list.SetHeaderValue("New", "n");
    // An empty value means removal, so for a name that isn't there nothing is added.
    list.SetHeaderValue("Absent", "");
    EXPECT_EQ((V{"a: one", "C: 3", "a: second a", "New: n"}), Lines(list));

    list.FoldOnWrite = false;
    list.Add(" continuation of New");
    list.SetHeaderValue("New", "m");  // without folding, continuations stay
    EXPECT_EQ((V{"a: one", "C: 3", "a: second a", "New: m", " continuation of New"}), Lines(list));
}

TEST(BkHeaderList, AddHeaderAppendsAsSetHeaderValueWouldForANewName) {
    std::string longValue;
    // Words "w0 ", "w1 " and so on: 10 of 3 characters and 43 of 4 give 202 characters, long
    // enough to be folded.
    for (int i = 0; longValue.size() < 200; ++i) longValue += "w" + std::to_string(i) + " ";
    for (const bool fold : {true, false}) {
        TBkHeaderList added, set;
        for (TBkHeaderList* list : {&added, &set}) {
            list->FoldOnWrite = fold;
            list->Add("Host: h");
        }
        for (const std::string& value : {std::string("v"), std::string(), longValue}) {
            // The name is built from the value's length, giving X-1, X-0 and X-202. All three are
            // new to the list, the one case in which both methods must agree; the empty value must
            // add no line in either.
            added.AddHeader("X-" + std::to_string(value.size()), value);
            set.SetHeaderValue("X-" + std::to_string(value.size()), value);
        }
        EXPECT_EQ(Lines(set), Lines(added)) << fold;
    }
}

TEST(BkHeaderList, LongValuesFoldAtBreakCharacters) {
    std::string value;
    for (int i = 0; value.size() < 200; ++i) value += (value.empty() ? "" : " ") + std::string("word") + std::to_string(i);

    TBkHeaderList folded;
    folded.Add("Host: h");
    folded.SetHeaderValue("X-Long", value);
    // The value grows to 206 characters, 214 with "X-Long: ". At no more than 78 per line that
    // takes at least three lines, and Host makes four.
    ASSERT_GT(folded.Count(), 3);
    EXPECT_EQ("Host: h", folded[0]);
    for (int i = 1; i < folded.Count(); ++i) {
        EXPECT_LE(folded[i].size(), 78u) << folded[i];
        if (i > 1) {
            EXPECT_EQ(' ', folded[i][0]) << folded[i];
        }
        EXPECT_NE(' ', folded[i].back());
    }
    EXPECT_EQ(value, folded.HeaderValue("x-long"));  // broken only at spaces, so joining restores it

    // Replacing a folded header removes its continuation lines too, so no piece of the old value
    // is left behind.
    folded.SetHeaderValue("X-Long", "short");
    EXPECT_EQ((V{"Host: h", "X-Long: short"}), Lines(folded));

    TBkHeaderList whole;
    whole.FoldOnWrite = false;
    whole.SetHeaderValue("X-Long", value);
    EXPECT_EQ((V{"X-Long: " + value}), Lines(whole));
}

TEST(BkHeaderList, WordWrapKeepsQuotesAndExistingBreaks) {
    // Line end plus a blank, so that the text after a break reads as a continuation line.
    const std::string br = "\r\n ";
    // The break goes after the break character, so "aaa,bbb" at width 3 starts with the four
    // characters "aaa,". The width is therefore no hard limit, and a text without a break
    // character stays whole.
    struct Case {
        std::string line;
        std::string breakChars;
        int width;
        std::string wrapped;
    } cases[] = {
        {"aaa bbb ccc", " ", 5, "aaa " + br + "bbb " + br + "ccc"},
        {"aaa,bbb", ",", 3, "aaa," + br + "bbb"},
        {"a \"b c d\" e", " ", 3, "a " + br + "\"b c d\" e"},  // never inside quotes
        {"ab" + br + "cd", " ", 78, "ab" + br + "cd"},           // an existing break is kept, not doubled
        {"no-break-here-at-all", " ", 5, "no-break-here-at-all"},
        {"short", " ", 78, "short"},
        {"", " ", 78, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.wrapped, WrapText(c.line, br, c.breakChars, c.width)) << c.line;

    TBkHeaderList list;
    list.FoldWidth = 5;
    // WrapText leaves the blank in front of the break, as in "aaa "; FoldLine splits at the breaks
    // and drops it.
    EXPECT_EQ((V{"aaa", " bbb", " ccc"}), Lines(*list.FoldLine("aaa bbb ccc")));
}
