#pragma once

// An index of a list's items by one identifier, so that a check for a
// duplicate or a lookup takes the same time however many items the list
// holds (a load would otherwise scan the whole list for every item it
// adds). The list adds an item under its identifier when the item joins,
// removes it before the identifier changes or the item leaves, and adds it
// again under the new one.
//
// It answers how many items hold an identifier, and which one when only one
// does: the list alone knows its order, so "the first of several" is the
// list's to find. Any number of items may share an identifier (every new item
// starts with the same empty one) at no cost per item.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/base/Exception.h"
#include "platform/base/KeyedHash.h"

namespace shared {

// The identifiers come from files that anyone may write, so they are hashed
// with the process's secret key (tests give their own): no file can choose
// identifiers that all meet in one bucket.
class TNumberIdHash {
public:
    explicit TNumberIdHash(const platform::TSipKey& key = platform::ProcessHashKey()) : FKey(key) {}
    size_t operator()(int32_t numberId) const;

private:
    platform::TSipKey FKey;
};

// Text identifiers compare ignoring the case of the ASCII letters a to z
// only; every other byte stands for itself.
class TTextIdHash {
public:
    using is_transparent = void;
    explicit TTextIdHash(const platform::TSipKey& key = platform::ProcessHashKey()) : FKey(key) {}
    size_t operator()(std::string_view textId) const;

private:
    platform::TSipKey FKey;
};
struct TTextIdEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

template <class Item, class Key, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class TIdentifierIndex {
public:
    // Items join under the initial identifier (the empty text, number 0),
    // and most leave it at once for their own.
    explicit TIdentifierIndex(Key initial = Key()) : FInitialKey(std::move(initial)) {}

    // Both give the number of items under the key afterwards.
    template <class K>
    size_t Add(const K& key, const Item* item) {
        TEntry& entry = EntryToAdd(key);
        entry.Members ^= Address(item);
        return ++entry.Count;
    }
    template <class K>
    size_t Remove(const K& key, const Item* item) {
        const bool initial = IsInitial(key);
        const auto found = initial ? FEntries.end() : FEntries.find(key);
        platform::Assert(initial || found != FEntries.end(), "item missing from its list's index");
        TEntry& entry = initial ? FInitial : found->second;
        platform::Assert(entry.Count > 0, "item missing from its list's index");
        entry.Members ^= Address(item);
        if (--entry.Count > 0)
            return entry.Count;
        platform::Assert(entry.Members == 0, "item missing from its list's index");
        if (!initial)
            FEntries.erase(found);
        return 0;
    }

    // The item's identifier changes from one key to the other.
    template <class From, class To>
    void Rename(const From& from, const To& to, const Item* item) {
        Remove(from, item);
        Add(to, item);
    }

    // The number of items under the key; with exactly one, `only` gets it,
    // else nullptr.
    template <class K>
    size_t Find(const K& key, const Item** only) const {
        const TEntry* entry = EntryOf(key);
        const size_t count = entry ? entry->Count : 0;
        *only = count == 1 ? reinterpret_cast<const Item*>(entry->Members) : nullptr;
        return count;
    }
    template <class K>
    size_t Count(const K& key) const {
        const TEntry* entry = EntryOf(key);
        return entry ? entry->Count : 0;
    }

    void Clear() {
        FEntries.clear();
        FInitial = TEntry();
    }

private:
    // The addresses of the items under a key, combined by exclusive or: with
    // one item left they are its address, whichever items came and went.
    struct TEntry {
        size_t Count = 0;
        uintptr_t Members = 0;
    };
    static uintptr_t Address(const Item* item) { return reinterpret_cast<uintptr_t>(item); }

    template <class K>
    bool IsInitial(const K& key) const {
        return Equal()(key, FInitialKey);
    }
    template <class K>
    TEntry& EntryToAdd(const K& key) {
        if (IsInitial(key))
            return FInitial;
        auto found = FEntries.find(key);
        if (found == FEntries.end())
            found = FEntries.emplace(Key(key), TEntry()).first;
        return found->second;
    }
    template <class K>
    const TEntry* EntryOf(const K& key) const {
        if (IsInitial(key))
            return &FInitial;
        const auto found = FEntries.find(key);
        return found == FEntries.end() ? nullptr : &found->second;
    }

    // The initial identifier's items are kept apart: a table entry made for
    // each new item and dropped again when it takes its own would cost an
    // allocation each way.
    Key FInitialKey;
    TEntry FInitial;
    std::unordered_map<Key, TEntry, Hash, Equal> FEntries;
};

template <class Item>
using TTextIdIndex = TIdentifierIndex<Item, std::string, TTextIdHash, TTextIdEqual>;
template <class Item>
using TNumberIdIndex = TIdentifierIndex<Item, int32_t, TNumberIdHash>;

}  // namespace shared
