/*
 * Keeps a string list's strings findable by text identifier and by number identifier. It also
 * records which numbers are in use as runs of consecutive numbers, so the next free number comes
 * from one map lookup. A number is held when Add reports its first string and released when Remove
 * reports none left, so strings sharing a number hold it once. Hold merges a number with
 * neighbouring runs and Release splits a run. Together they keep FHeldRuns as disjoint runs with
 * at least one free number between any two.
 */
#include "lexmara/src/uStringIndex.h"

#include <iterator>

#include "lexmara/src/uProject.h"

namespace lexmara {

// ---- keeping the index ----

void TResStringIndex::AddTextId(const TResStringItem* item) { FTextIds.Add(item->TextId(), item); }

void TResStringIndex::RemoveTextId(const TResStringItem* item) { FTextIds.Remove(item->TextId(), item); }

void TResStringIndex::AddNumberId(const TResStringItem* item) {
    // Hold only on the count going to 1; a second string with the same number must not hold it
    // twice.
    if (FNumberIds.Add(item->NumberId(), item) == 1)
        Hold(item->NumberId());
}

void TResStringIndex::RemoveNumberId(const TResStringItem* item) {
    // Release only when the last string under the number is gone.
    if (FNumberIds.Remove(item->NumberId(), item) == 0)
        Release(item->NumberId());
}

void TResStringIndex::Clear() {
    FTextIds.Clear();
    FNumberIds.Clear();
    FHeldRuns.clear();
}

// ---- free numbers ----

int64_t TResStringIndex::FirstFreeNumber(int64_t base) const {
    // With runs {3->5, 9->9}: base 4 finds the run 3->5 and returns 6, which is free because runs
    // never touch; base 7 finds 3->5 ending below it and returns 7.
    auto after = FHeldRuns.upper_bound(base);
    if (after != FHeldRuns.begin()) {
        const auto run = std::prev(after);
        if (run->second >= base)
            return run->second + 1;  // runs are as long as they go, so the next one is free
    }
    return base;
}

void TResStringIndex::Hold(int64_t number) {
    auto next = FHeldRuns.upper_bound(number);
    const bool joinsNext = next != FHeldRuns.end() && next->first == number + 1;
    if (next != FHeldRuns.begin()) {
        const auto previous = std::prev(next);
        // Hold(6) with {3->5, 7->9}: the run 3->5 grows to 3->9 and 7->9 is erased, so the runs
        // stay non-adjacent.
        if (previous->second == number - 1) {
            previous->second = joinsNext ? next->second : number;
            if (joinsNext)
                FHeldRuns.erase(next);
            return;
        }
    }
    // A map key cannot change, so a run that now starts one lower is erased and inserted again
    // under the new first number.
    if (joinsNext) {
        const int64_t last = next->second;
        FHeldRuns.erase(next);
        FHeldRuns.emplace(number, last);
        return;
    }
    FHeldRuns.emplace(number, number);
}

void TResStringIndex::Release(int64_t number) {
    auto run = FHeldRuns.upper_bound(number);
    platform::Assert(run != FHeldRuns.begin(), "released number was not held");
    --run;
    const int64_t first = run->first;
    const int64_t last = run->second;
    platform::Assert(number <= last, "released number was not held");
    // Release(5) from 3->7 leaves 3->4 and 6->7; releasing a run's first number erases it and
    // re-adds the rest from number + 1.
    if (first == number)
        FHeldRuns.erase(run);
    else
        run->second = number - 1;
    if (number < last)
        FHeldRuns.emplace(number + 1, last);
}

}  // namespace lexmara
