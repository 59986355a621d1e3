/*
 * Checks the lookups of the string and language lists, by text ID and by number ID, against plain
 * scans of the list in order. Randomized tests apply thousands of changes from a fixed seed and
 * swallow the EResFile raised for refused duplicates. After each step they compare every lookup,
 * the next free number and IsUniqueTextId with what the scan helpers find. Table tests pin the
 * cases where list order decides, such as several empty text IDs. The scans compare with
 * SameTextAscii, so only ASCII letters match without regard to case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "lexmara/src/uProject.h"
#include "platform/base/SysUtils.h"

using namespace lexmara;

namespace {

// What a scan of the list in order finds: the answers the index must give.
template <class List>
auto ScanTextId(const List& list, const AnsiString& textId) -> decltype(list.Items(0)) {
    // Returns the first match in list order, so with duplicates, such as several empty text IDs,
    // the earliest position wins.
    for (int i = 0; i < list.Count(); ++i)
        if (platform::SameTextAscii(list.Items(i)->TextId(), textId))
            return list.Items(i);
    return nullptr;
}

// Returns the first string in list order that has this number, or null.
TResStringItem* ScanNumberId(const TResStringList& strings, int32_t numberId) {
    for (int i = 0; i < strings.Count(); ++i)
        if (strings.Items(i)->NumberId() == numberId)
            return strings.Items(i);
    return nullptr;
}

// Counts up from the base until no string holds the number. For example, base 1 with strings
// numbered 1 and 2 gives 3. Numbers below the base are never returned, and the loop ends because
// the list is finite.
int32_t ScanNextNumber(const TResStringList& strings) {
    for (int32_t n = strings.NumberIdBase();; ++n)
        if (!ScanNumberId(strings, n))
            return n;
}

// Few names and numbers, so that changes collide often.
const char* const kNames[] = {"", "a", "A", "b", "B", "ab", "Ab", "\xE9", "\xC9", "c"};

// Applies one random change to a string list per call. Pick draws from a fixed-seed generator, so
// every run sees the same sequence of changes and a failing step can be reproduced.
class Changes {
public:
    explicit Changes(TResStringList& strings) : FStrings(strings) {}

    void RandomChange() {
        const int count = FStrings.Count();
        // Position 0 on an empty list is used only by cases 0 and 1, the only ones drawn then, and
        // both add.
        const int position = count ? Pick(count) : 0;
        // At 24 strings or more the adding cases delete instead, which keeps the list near that
        // size.
        const bool full = count >= 24;  // a short list: the checks scan it often
        try {
            switch (Pick(count ? 9 : 2)) {
            case 0: full ? FStrings.Delete(position) : (void)FStrings.Add(); break;
            case 1: full ? FStrings.Delete(position) : (void)FStrings.Insert(Pick(count + 1)); break;
            case 2: FStrings.Items(position)->SetTextId(kNames[Pick(std::size(kNames))]); break;
            // Numbers from -2 to 9 overlap often, so many of these calls are refused as
            // duplicates.
            case 3: FStrings.Items(position)->SetNumberId(Pick(12) - 2); break;
            case 4: FStrings.Items(position)->SetFixedId(Pick(2) == 0); break;
            case 5: FStrings.Delete(position); break;
            case 6: FStrings.Items(position)->SetIndex(Pick(count)); break;
            case 7: Pick(2) ? FStrings.RenumberIds() : FStrings.SortByNumberId(); break;
            // Bases 1 to 4 all lie in the accepted range, so this case is never refused.
            case 8: FStrings.SetNumberIdBase(1 + Pick(4)); break;
            }
        } catch (const EResFile&) {
            // a refused duplicate changes nothing
        }
    }
    // Takes the remainder of the draw. The bound must be nonzero, and each caller passes one,
    // since Pick(count) is reached only when count is above 0.
    int Pick(size_t below) { return static_cast<int>(FRandom() % below); }

private:
    TResStringList& FStrings;
    std::mt19937 FRandom{20261215};
};

// A scripted case: a change to three languages, the message it must raise or null, and then a
// lookup with the position it must find.
struct LanguageCase {
    const char* name;
    // Given the languages CZ, EN and DE (in this order), changes them.
    std::function<void(TResLanguageList&)> change;
    const char* error;  // null: accepted
    const char* textId;  // looked up afterwards
    int found;           // position of the language found, -1 for none
};

const LanguageCase kLanguageCases[] = {
    {"a deleted language's code is free again",
     [](auto& l) {
         // Deleting CZ frees its code, so EN, now at position 0, may take it in lower case.
         l.Delete(0);
         l.Items(0)->SetTextId("cz");
     },
     nullptr, "CZ", 0},
    {"a renamed language frees its old code and holds the new one",
     [](auto& l) {
         // EN becomes GB, which frees EN for DE at position 2. CZ then takes gb, which collides
         // with GB and is refused, so EN is still found at 2.
         l.Items(1)->SetTextId("GB");
         l.Items(2)->SetTextId("en");
         l.Items(0)->SetTextId("gb");
     },
     "Duplicate language Id", "EN", 2},
    {"a moved language keeps its code", [](auto& l) { l.Items(0)->SetIndex(2); }, nullptr, "cz", 2},
    {"the first of several empty codes in list order decides",
     [](auto& l) {
         // Both added languages have the empty code. The later one at position 4 setting it again
         // is refused, because the one at position 3 is found first.
         l.Add();
         l.Add();
         l.Items(4)->SetTextId("");
     },
     "Duplicate language Id", "", 3},
    {"the first empty code may set the empty code again",
     [](auto& l) {
         // Moving the last empty language to the front makes it the first empty one, so it may set
         // the empty code on itself.
         l.Add();
         l.Add();
         l.Items(4)->SetIndex(0);
         l.Items(0)->SetTextId("");
     },
     nullptr, "", 0},
    {"an empty code that was the only one is found without a scan",
     [](auto& l) {
         // The second added language takes PL, which leaves the one at position 3 as the only
         // empty code.
         l.Add();
         l.Add()->SetTextId("PL");
     },
     nullptr, "", 3},
    {"a cleared list holds no code", [](auto& l) { l.Clear(); }, nullptr, "EN", -1},
    {"a language inserted at a position takes the empty code",
     [](auto& l) {
         // Each Insert puts a language with the empty code at that position, and the one inserted
         // at 0 is found first.
         l.Insert(1);
         l.Insert(0);
     },
     nullptr, "", 0},
};

}  // namespace

// After each of 4000 random changes, every answer must equal the scan. This covers text IDs for
// all names, numbers from -3 to 15 and the next free number. It also covers, for each string,
// whether it may take each name.
TEST(StringIndex, AnswersWhatAScanOfTheListFinds) {
    TResProject project;
    TResStringList& strings = *project.Strings();
    Changes changes(strings);
    for (int step = 0; step < 4000; ++step) {
        changes.RandomChange();
        for (const char* name : kNames)
            ASSERT_EQ(strings.FindByTextId(name), ScanTextId(strings, name)) << "step " << step << " " << name;
        for (int32_t number = -3; number < 16; ++number)
            ASSERT_EQ(strings.FindByNumberId(number), ScanNumberId(strings, number)) << "step " << step;
        ASSERT_EQ(strings.GetNextNumberId(), ScanNextNumber(strings)) << "step " << step;
        for (int i = 0; i < strings.Count(); ++i) {
            const TResStringItem* item = strings.Items(i);
            for (const char* name : kNames) {
                const TResStringItem* found = ScanTextId(strings, name);
                // A string may take a name when no string holds it or when the first holder in
                // list order is the string itself.
                ASSERT_EQ(item->IsUniqueTextId(name), !found || found == item);
            }
        }
    }
}

TEST(StringIndex, EmptyTextIdsAreFoundInListOrder) {
    // Every new string has the empty TextId; the first one in the list is the
    // one found, which decides whether another may take the empty TextId.
    TResProject project;
    TResStringList& strings = *project.Strings();
    TResStringItem* first = strings.Add();
    TResStringItem* second = strings.Add();
    // Renaming first leaves second as the only empty text ID, so first may not go back to empty.
    first->SetTextId("x");
    EXPECT_EQ(strings.FindByTextId(""), second);
    EXPECT_THROW(first->SetTextId(""), EResFile);
    // Once moved to the front, second is still the one found, and IsUniqueTextId is true for the
    // holder itself.
    second->SetIndex(0);
    EXPECT_EQ(strings.FindByTextId(""), second);
    EXPECT_TRUE(second->IsUniqueTextId(""));
    second->SetTextId("y");
    // Once second is y, first may take the empty ID again. X finds nothing after x was given up,
    // and Y finds second without regard to case.
    first->SetTextId("");
    EXPECT_EQ(strings.FindByTextId(""), first);
    EXPECT_EQ(strings.FindByTextId("X"), nullptr);
    EXPECT_EQ(strings.FindByTextId("Y"), second);
}

// Sets the given numbers, deletes some strings, and checks two things: the next free number is the
// lowest from the base up that no string holds, and Add takes it. For example, base 2 with 1, 2, 3
// and 5 gives 4, and deleting position 2, the number 3, gives 3. The number 1, below the base, is
// ignored.
TEST(StringIndex, NumbersFreedAndTakenKeepTheNextFreeNumber) {
    struct Case {
        int32_t base;
        std::vector<int32_t> numbers;  // set in order on fresh strings
        std::vector<int> deleted;      // positions, deleted in order
        int32_t next;
    } cases[] = {
        {1, {2, 3, 4}, {}, 1},
        {1, {1, 2, 3, 4}, {1}, 2},
        {1, {1, 2, 3, 4}, {0, 0}, 1},
        {2, {1, 2, 3, 5}, {}, 4},
        {2, {1, 2, 3, 5}, {2}, 3},
        {3, {7, 6, 5, 4, 3}, {}, 8},
        {3, {7, 6, 5, 4, 3}, {2}, 5},
    };
    for (const Case& c : cases) {
        TResProject project;
        TResStringList& strings = *project.Strings();
        strings.SetNumberIdBase(c.base);
        // Fresh strings first get distinct negative numbers, out of the way, so the numbers set
        // next do not collide with the ones Add assigned.
        while (strings.Count() < static_cast<int>(c.numbers.size()))
            strings.Add()->SetNumberId(-100 - strings.Count());
        for (size_t i = 0; i < c.numbers.size(); ++i)
            strings.Items(static_cast<int>(i))->SetNumberId(c.numbers[i]);
        for (int position : c.deleted)
            strings.Delete(position);
        EXPECT_EQ(strings.GetNextNumberId(), c.next) << "base " << c.base;
        EXPECT_EQ(strings.Add()->NumberId(), c.next) << "base " << c.base;
    }
}

// For each scripted case, seeds CZ, EN and DE, runs the change and checks the raised message, or
// that none was expected. It then checks that the lookup finds the expected position and the same
// item as the scan.
TEST(LanguageIndex, FindsAndRefusesAsAScanInListOrder) {
    for (const LanguageCase& c : kLanguageCases) {
        SCOPED_TRACE(c.name);
        TResProject project;
        TResLanguageList& languages = *project.Languages();
        for (const char* code : {"CZ", "EN", "DE"})
            languages.Add()->SetTextId(code);
        try {
            c.change(languages);
            EXPECT_EQ(c.error, nullptr) << "accepted";
        } catch (const EResFile& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        TResLanguageItem* found = languages.FindByTextId(c.textId);
        EXPECT_EQ(found ? found->Index() : -1, c.found);
        EXPECT_EQ(found, ScanTextId(languages, c.textId));
    }
}

// Randomly inserts, deletes, moves and renames languages. For a rename, a scan taken beforehand
// predicts the outcome. The rename is refused when another language holds the name first.
// Otherwise it is accepted, and a language that already holds the name in some case keeps its old
// text ID.
TEST(LanguageIndex, AnswersWhatAScanOfTheListFinds) {
    const char* const names[] = {"", "cz", "CZ", "en", "EN", "\xE8", "\xC8", "de"};
    TResProject project;
    TResLanguageList& languages = *project.Languages();
    std::mt19937 random(20261216);
    const auto pick = [&](size_t below) { return static_cast<int>(random() % below); };
    for (int step = 0; step < 4000; ++step) {
        const int count = languages.Count();
        try {
            // With no languages only case 0 can be drawn.
            switch (pick(count ? 5 : 1)) {
            // Below 12 languages this case inserts at a random position, and at 12 or more it
            // deletes, which bounds the list.
            case 0: count < 12 ? (void)languages.Insert(pick(count + 1)) : languages.Delete(pick(count)); break;
            case 1: languages.Delete(pick(count)); break;
            case 2: languages.Items(pick(count))->SetIndex(pick(count)); break;
            default: {
                TResLanguageItem* language = languages.Items(pick(count));
                const AnsiString name = names[pick(std::size(names))];
                TResLanguageItem* first = ScanTextId(languages, name);
                const AnsiString before = language->TextId();
                try {
                    language->SetTextId(name);
                    ASSERT_TRUE(!first || first == language) << "step " << step << " accepted " << name;
                    ASSERT_EQ(language->TextId(), first ? before : name);
                } catch (const EResFile&) {
                    ASSERT_TRUE(first && first != language) << "step " << step << " refused " << name;
                }
            }
            }
        } catch (const EResFile&) {
        }
        for (const char* name : names)
            ASSERT_EQ(languages.FindByTextId(name), ScanTextId(languages, name)) << "step " << step << " " << name;
    }
}
