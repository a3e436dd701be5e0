/*
 * Pins down how a string list turns text into lines and back, how it guards its indexes, and when
 * it reports changes. Splitting accepts CR, LF and CR LF, while joining ends every line with CR
 * LF, so text may change in a round trip but the lines may not.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

using namespace blinket;

TEST(StringList, TextSplitsAtEveryLineEndAndJoinsWithCrLf) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"x\n\n", {"x", ""}},
    };
    // A line end closes a line rather than opening another, so "x\n\n" gives "x" and one empty
    // line, not two. In "a\r\r\nb" the first CR ends "a" and the CR LF pair then ends an empty
    // line.
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(c.lines, list.ToVector()) << "text: " << testing::PrintToString(std::string(c.text));
        // Round trip: the CR LF form reads back to the same lines.
        TStringList again;
        again.SetText(list.Text());
        EXPECT_EQ(c.lines, again.ToVector());
    }
    TStringList list{"a", "b"};
    EXPECT_EQ("a\r\nb\r\n", list.Text());
}

TEST(StringList, EditingAndIndexErrors) {
    TStringList list;
    int tag = 7;
    list.Add("one");
    list.AddObject("three", &tag);
    list.Insert(1, "two");
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), list.ToVector());
    EXPECT_EQ(&tag, list.GetObject(2));
    list.Put(0, "ONE");
    list.Delete(1);
    EXPECT_EQ((std::vector<std::string>{"ONE", "three"}), list.ToVector());
    // The search ignores case, so "THREE" finds "three", which moved to index 1 after the
    // deletion.
    EXPECT_EQ(1, list.IndexOf("THREE"));
    EXPECT_EQ(-1, list.IndexOf("two"));
    EXPECT_THROW(list.Get(2), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Insert(3, "x"), EListError);
    // Inserting at the count itself appends. With two entries index 2 is valid for Insert, though
    // not for Get, and 3 is an error.
    EXPECT_NO_THROW(list.Insert(2, "end"));
    EXPECT_THROW(list.Delete(5), EListError);
}

TEST(StringList, AssignNamesValuesAndUpdateBrackets) {
    TStringList source{"a=1", "b=2=3", "plain"};
    TStringList copy;
    int changes = 0;
    copy.OnChange = [&](TStringList&) { ++changes; };
    copy.Assign(source);
    EXPECT_EQ(1, changes);  // one report for the whole assignment
    EXPECT_EQ(source.ToVector(), copy.ToVector());
    // The name is matched without regard to case and the entry is split at its first equals sign,
    // so "b=2=3" yields "2=3".
    EXPECT_EQ("2=3", copy.Values("B"));
    EXPECT_EQ("", copy.Values("plain"));
    EXPECT_EQ("a", copy.Names(0));
    copy.BeginUpdate();
    copy.Add("x");
    copy.Add("y");
    EXPECT_EQ(1, changes);
    copy.EndUpdate();
    EXPECT_EQ(2, changes);
    copy.Add("z");
    EXPECT_EQ(3, changes);
}
