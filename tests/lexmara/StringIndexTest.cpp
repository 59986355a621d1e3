#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lexmara/src/uProject.h"
#include "platform/base/SysUtils.h"

using namespace lexmara;

namespace {

// What a scan of the list in order finds: the answers the index must give.
TResStringItem* ScanTextId(const TResStringList& strings, const AnsiString& textId) {
    for (int i = 0; i < strings.Count(); ++i)
        if (platform::SameTextAscii(strings.Items(i)->TextId(), textId))
            return strings.Items(i);
    return nullptr;
}

TResStringItem* ScanNumberId(const TResStringList& strings, int32_t numberId) {
    for (int i = 0; i < strings.Count(); ++i)
        if (strings.Items(i)->NumberId() == numberId)
            return strings.Items(i);
    return nullptr;
}

int32_t ScanNextNumber(const TResStringList& strings) {
    for (int32_t n = strings.NumberIdBase();; ++n)
        if (!ScanNumberId(strings, n))
            return n;
}

// Few names and numbers, so that changes collide often.
const char* const kNames[] = {"", "a", "A", "b", "B", "ab", "Ab", "\xE9", "\xC9", "c"};

class Changes {
public:
    explicit Changes(TResStringList& strings) : FStrings(strings) {}

    void RandomChange() {
        const int count = FStrings.Count();
        const int position = count ? Pick(count) : 0;
        const bool full = count >= 24;  // a short list: the checks scan it often
        try {
            switch (Pick(count ? 9 : 2)) {
            case 0: full ? FStrings.Delete(position) : (void)FStrings.Add(); break;
            case 1: full ? FStrings.Delete(position) : (void)FStrings.Insert(Pick(count + 1)); break;
            case 2: FStrings.Items(position)->SetTextId(kNames[Pick(std::size(kNames))]); break;
            case 3: FStrings.Items(position)->SetNumberId(Pick(12) - 2); break;
            case 4: FStrings.Items(position)->SetFixedId(Pick(2) == 0); break;
            case 5: FStrings.Delete(position); break;
            case 6: FStrings.Items(position)->SetIndex(Pick(count)); break;
            case 7: Pick(2) ? FStrings.RenumberIds() : FStrings.SortByNumberId(); break;
            case 8: FStrings.SetNumberIdBase(1 + Pick(4)); break;
            }
        } catch (const EResFile&) {
            // a refused duplicate changes nothing
        }
    }
    int Pick(size_t below) { return static_cast<int>(FRandom() % below); }

private:
    TResStringList& FStrings;
    std::mt19937 FRandom{20261215};
};

}  // namespace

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
    first->SetTextId("x");
    EXPECT_EQ(strings.FindByTextId(""), second);
    EXPECT_THROW(first->SetTextId(""), EResFile);
    second->SetIndex(0);
    EXPECT_EQ(strings.FindByTextId(""), second);
    EXPECT_TRUE(second->IsUniqueTextId(""));
    second->SetTextId("y");
    first->SetTextId("");
    EXPECT_EQ(strings.FindByTextId(""), first);
    EXPECT_EQ(strings.FindByTextId("X"), nullptr);
    EXPECT_EQ(strings.FindByTextId("Y"), second);
}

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
