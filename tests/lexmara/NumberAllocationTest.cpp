/*
 * Tests how a string list hands out and rearranges number IDs: the next free number for a new or
 * inserted string, renumbering around fixed numbers, and the views sorted by number. From these
 * cases, a new string takes the lowest number at or above the list's base that no string holds.
 * Renumbering gives the strings that are not fixed consecutive free numbers from the base, in list
 * order, and leaves fixed numbers as they are. The helpers build a list from entries in two passes
 * and print it as "TextId Number" pairs for comparison.
 */
#include <gtest/gtest.h>


#include "lexmara/src/uProject.h"

using namespace lexmara;

namespace {

// One string to add: its text ID, whether its number is fixed, and the number it ends up holding.
struct Entry {
    const char* textId;
    bool fixed;
    int32_t number;
};

// Fills the list in order, then sets the numbers in a second pass so that
// allocation while adding never collides with a number set later.
void Fill(TResProject& project, const std::vector<Entry>& entries) {
    TResStringList* strings = project.Strings();
    for (const Entry& e : entries) {
        TResStringItem* item = strings->Add();
        item->SetTextId(e.textId);
        item->SetFixedId(e.fixed);
        // Each item gets a distinct negative placeholder (-1001, -1002, ...), so no entry's final
        // number above -1000 is held by another item when the second pass sets it.
        item->SetNumberId(-1000 - strings->Count());
    }
    // The second pass goes by index, so the list must still be in the order of the entries.
    for (int i = 0; i < strings->Count(); ++i)
        strings->Items(i)->SetNumberId(entries[static_cast<size_t>(i)].number);
}

// Formats the list in its current order as "TextId Number" pairs joined by ", ", the form the
// expectations are written in.
std::string Listing(const TResStringList& strings) {
    std::string text;
    for (int i = 0; i < strings.Count(); ++i)
        text += (i ? ", " : "") + strings.Items(i)->TextId() + " " + std::to_string(strings.Items(i)->NumberId());
    return text;
}

std::string Listing(const TResStringSortArray& array) {
    std::string text;
    for (size_t i = 0; i < array.size(); ++i)
        text += (i ? ", " : "") + array[i]->TextId() + " " + std::to_string(array[i]->NumberId());
    return text;
}

}  // namespace

// Base 10 with 40, 11, 7, 3, 25, 14 and 2 held leaves 10 free. Renumbering gives Open 10, skips
// Save's fixed 11 for Close 12, About takes 13, and Print finds 14 held by Quit and takes 15. A
// second pass changes nothing, and after sorting the next new string takes 16.
TEST(NumberAllocation, WorkedExample) {
    TResProject project;
    TResStringList* strings = project.Strings();
    strings->SetNumberIdBase(10);
    Fill(project, {{"Open", false, 40}, {"Save", true, 11}, {"Close", false, 7}, {"Help", true, 3},
                   {"About", false, 25}, {"Quit", true, 14}, {"Print", false, 2}});
    project.ClearModified();

    EXPECT_EQ(strings->GetNextNumberId(), 10);
    EXPECT_EQ(Listing(strings->GetSortedArray(true)), "Help 3, Save 11, Quit 14");

    strings->RenumberIds();
    EXPECT_EQ(Listing(*strings), "Open 10, Save 11, Close 12, Help 3, About 13, Quit 14, Print 15");
    strings->RenumberIds();
    EXPECT_EQ(Listing(*strings), "Open 10, Save 11, Close 12, Help 3, About 13, Quit 14, Print 15");

    strings->SortByNumberId();
    EXPECT_EQ(Listing(*strings), "Help 3, Open 10, Save 11, Close 12, About 13, Quit 14, Print 15");
    EXPECT_EQ(strings->Add()->NumberId(), 16);
    EXPECT_FALSE(project.Modified()) << "allocation, renumbering and sorting mark nothing";
}

// Each case holds some numbers at a base and checks the number of the next new string: the lowest
// free number at or above the base, ignoring anything held below it.
TEST(NumberAllocation, NextNumber) {
    struct Case {
        int32_t base;
        std::vector<int32_t> held;
        int32_t expected;
    } cases[] = {
        {1, {}, 1},
        {10, {3, 10, 11, 13}, 12},
        {1, {1, 2, 3}, 4},
        {100, {1, 2, 3, 4, 5, 50}, 100},
        {1, {2, 3}, 1},
        {65279, {65279, 65280}, 65281},  // no cap past $FFFF-ish numbers
        {5, {-7, 0, 7, 6, 5}, 8},
    };
    for (const Case& c : cases) {
        TResProject project;
        TResStringList* strings = project.Strings();
        strings->SetNumberIdBase(c.base);
        for (int32_t number : c.held)
            strings->Add()->SetNumberId(number);
        EXPECT_EQ(strings->Add()->NumberId(), c.expected) << "base " << c.base;
    }
}

// With 1 and 3 held, 2 is the lowest free number, whether the string is inserted at the front or
// appended.
TEST(NumberAllocation, InsertedStringGetsTheSameNumberAsAppended) {
    TResProject project;
    Fill(project, {{"a", false, 1}, {"b", false, 3}});
    EXPECT_EQ(project.Strings()->Insert(0)->NumberId(), 2);
}

// Each case lists strings in order; the expected text shows each string's number after
// RenumberIds, fixed ones unchanged.
TEST(NumberAllocation, Renumbering) {
    struct Case {
        const char* name;
        int32_t base;
        std::vector<Entry> entries;
        const char* expected;
    } cases[] = {
        {"empty", 1, {}, ""},
        {"no fixed", 5, {{"a", false, 9}, {"b", false, 1}, {"c", false, 7}}, "a 5, b 6, c 7"},
        {"fixed 1 2 3", 1, {{"x", false, 9}, {"f1", true, 1}, {"f2", true, 2}, {"f3", true, 3}}, "x 4, f1 1, f2 2, f3 3"},
        {"fixed below base", 10, {{"f", true, 2}, {"a", false, 50}}, "f 2, a 10"},
        {"all fixed", 1, {{"f", true, 8}, {"g", true, 4}}, "f 8, g 4"},
        {"past FFFF", 65278,
         {{"a", false, 1}, {"f1", true, 0xFFFF}, {"b", false, 2}, {"f2", true, 0x10000}, {"c", false, 3}, {"d", false, 4}},
         "a 65278, f1 65535, b 65279, f2 65536, c 65280, d 65281"},
        {"fixed run at FFFF", 65279,
         {{"a", false, 1}, {"b", false, 2}, {"f1", true, 65280}, {"f2", true, 65535}, {"f3", true, 65536}, {"c", false, 3}},
         "a 65279, b 65281, f1 65280, f2 65535, f3 65536, c 65282"},
    };
    for (const Case& c : cases) {
        TResProject project;
        project.Strings()->SetNumberIdBase(c.base);
        Fill(project, c.entries);
        project.Strings()->RenumberIds();
        EXPECT_EQ(Listing(*project.Strings()), c.expected) << c.name;
    }
}

// Sorting an empty list is harmless; GetSortedArray(true) holds only fixed strings, so it is empty
// when none are fixed.
TEST(NumberAllocation, SortedViews) {
    TResProject project;
    TResStringList* strings = project.Strings();
    EXPECT_TRUE(strings->GetSortedArray(false).empty());
    strings->SortByNumberId();
    Fill(project, {{"c", false, 3}, {"a", false, 1}, {"b", false, 2}});
    EXPECT_TRUE(strings->GetSortedArray(true).empty());
    EXPECT_EQ(Listing(strings->GetSortedArray(false)), "a 1, b 2, c 3");
    EXPECT_EQ(Listing(*strings), "c 3, a 1, b 2") << "the sorted view leaves the list alone";

    std::vector<int> ids;
    for (int i = 0; i < strings->Count(); ++i)
        ids.push_back(strings->Items(i)->ID());
    strings->SortByNumberId();
    EXPECT_EQ(Listing(*strings), "a 1, b 2, c 3");
    strings->SortByNumberId();
    EXPECT_EQ(Listing(*strings), "a 1, b 2, c 3");
    // The string first in the sorted list was second before, and it keeps the ID it had there.
    EXPECT_EQ(strings->Items(0)->ID(), ids[1]) << "moving keeps item IDs";
}
