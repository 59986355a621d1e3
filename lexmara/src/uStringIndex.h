#pragma once

// An index of a string list by both identifiers, so that checking a new
// identifier and handing out the next free number take the same time however
// many strings the list holds (a load would otherwise scan the whole list for
// every string it adds).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_set>

namespace lexmara {

class TResStringItem;

class TResStringIndex {
public:
    // The index holds each string under its TextId (ignoring the case of the
    // ASCII letters) and its NumberId as they are when it is added; the list
    // removes a string before either changes and adds it again afterwards.
    void AddTextId(const TResStringItem* item);
    void RemoveTextId(const TResStringItem* item);
    void AddNumberId(const TResStringItem* item);
    void RemoveNumberId(const TResStringItem* item);
    void Clear();

    // The strings under a key: none, one (given in `only`), or several, in
    // which case only the list knows which comes first.
    size_t WithTextId(std::string_view textId, const TResStringItem** only) const;
    size_t WithNumberId(int32_t numberId, const TResStringItem** only) const;

    // The smallest number at or above base that no string holds.
    int64_t FirstFreeNumber(int64_t base) const;

private:
    struct TTextIdHash {
        using is_transparent = void;
        size_t operator()(std::string_view textId) const;
        size_t operator()(const TResStringItem* item) const;
    };
    struct TTextIdEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, const TResStringItem* b) const;
        bool operator()(const TResStringItem* a, std::string_view b) const;
        bool operator()(const TResStringItem* a, const TResStringItem* b) const;
    };
    struct TNumberIdHash {
        using is_transparent = void;
        size_t operator()(int32_t numberId) const;
        size_t operator()(const TResStringItem* item) const;
    };
    struct TNumberIdEqual {
        using is_transparent = void;
        bool operator()(int32_t a, const TResStringItem* b) const;
        bool operator()(const TResStringItem* a, int32_t b) const;
        bool operator()(const TResStringItem* a, const TResStringItem* b) const;
    };

    void Hold(int64_t number);
    void Release(int64_t number);

    std::unordered_multiset<const TResStringItem*, TTextIdHash, TTextIdEqual> FTextIds;
    std::unordered_multiset<const TResStringItem*, TNumberIdHash, TNumberIdEqual> FNumberIds;
    // The numbers held, as runs of consecutive numbers: first -> last.
    std::map<int64_t, int64_t> FHeldRuns;
};

}  // namespace lexmara
