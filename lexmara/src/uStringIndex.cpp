#include "lexmara/src/uStringIndex.h"

#include <iterator>

#include "lexmara/src/uProject.h"
#include "platform/base/SysUtils.h"

namespace lexmara {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Set members that stand for one item among several with the same key.
template <class Set, class Key>
void EraseItem(Set& set, const Key& key, const TResStringItem* item) {
    auto [first, last] = set.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (*it == item) {
            set.erase(it);
            return;
        }
    platform::Assert(false, "string missing from its list's index");
}

template <class Set, class Key>
size_t Matches(const Set& set, const Key& key, const TResStringItem** only) {
    auto [first, last] = set.equal_range(key);
    const size_t count = static_cast<size_t>(std::distance(first, last));
    *only = count == 1 ? *first : nullptr;
    return count;
}

}  // namespace

// ---- hashing and comparing by identifier ----

size_t TResStringIndex::TTextIdHash::operator()(std::string_view textId) const {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the letters in capitals
    for (char c : textId) {
        hash ^= static_cast<unsigned char>(UpperAscii(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}
size_t TResStringIndex::TTextIdHash::operator()(const TResStringItem* item) const { return (*this)(item->TextId()); }

bool TResStringIndex::TTextIdEqual::operator()(std::string_view a, const TResStringItem* b) const {
    return platform::SameTextAscii(a, b->TextId());
}
bool TResStringIndex::TTextIdEqual::operator()(const TResStringItem* a, std::string_view b) const { return (*this)(b, a); }
bool TResStringIndex::TTextIdEqual::operator()(const TResStringItem* a, const TResStringItem* b) const {
    return platform::SameTextAscii(a->TextId(), b->TextId());
}

size_t TResStringIndex::TNumberIdHash::operator()(int32_t numberId) const { return std::hash<int32_t>()(numberId); }
size_t TResStringIndex::TNumberIdHash::operator()(const TResStringItem* item) const { return (*this)(item->NumberId()); }

bool TResStringIndex::TNumberIdEqual::operator()(int32_t a, const TResStringItem* b) const { return a == b->NumberId(); }
bool TResStringIndex::TNumberIdEqual::operator()(const TResStringItem* a, int32_t b) const { return a->NumberId() == b; }
bool TResStringIndex::TNumberIdEqual::operator()(const TResStringItem* a, const TResStringItem* b) const {
    return a->NumberId() == b->NumberId();
}

// ---- keeping the index ----

void TResStringIndex::AddTextId(const TResStringItem* item) { FTextIds.insert(item); }

void TResStringIndex::RemoveTextId(const TResStringItem* item) { EraseItem(FTextIds, item, item); }

void TResStringIndex::AddNumberId(const TResStringItem* item) {
    FNumberIds.insert(item);
    if (FNumberIds.count(item->NumberId()) == 1)
        Hold(item->NumberId());
}

void TResStringIndex::RemoveNumberId(const TResStringItem* item) {
    EraseItem(FNumberIds, item, item);
    if (FNumberIds.count(item->NumberId()) == 0)
        Release(item->NumberId());
}

void TResStringIndex::Clear() {
    FTextIds.clear();
    FNumberIds.clear();
    FHeldRuns.clear();
}

size_t TResStringIndex::WithTextId(std::string_view textId, const TResStringItem** only) const {
    return Matches(FTextIds, textId, only);
}

size_t TResStringIndex::WithNumberId(int32_t numberId, const TResStringItem** only) const {
    return Matches(FNumberIds, numberId, only);
}

// ---- free numbers ----

int64_t TResStringIndex::FirstFreeNumber(int64_t base) const {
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
        if (previous->second == number - 1) {
            previous->second = joinsNext ? next->second : number;
            if (joinsNext)
                FHeldRuns.erase(next);
            return;
        }
    }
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
    if (first == number)
        FHeldRuns.erase(run);
    else
        run->second = number - 1;
    if (number < last)
        FHeldRuns.emplace(number + 1, last);
}

}  // namespace lexmara
