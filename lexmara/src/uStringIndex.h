#pragma once

// An index of a string list by both identifiers, so that checking a new
// identifier and handing out the next free number take the same time however
// many strings the list holds.

#include <cstdint>
#include <map>

#include "shared/uIdentifierIndex.h"

namespace lexmara {

class TResStringItem;

class TResStringIndex {
public:
    // The index holds each string under its TextId and its NumberId as they
    // are when it is added; the list removes a string before either changes
    // and adds it again afterwards.
    void AddTextId(const TResStringItem* item);
    void RemoveTextId(const TResStringItem* item);
    void AddNumberId(const TResStringItem* item);
    void RemoveNumberId(const TResStringItem* item);
    void Clear();

    const shared::TTextIdIndex<TResStringItem>& TextIds() const { return FTextIds; }
    const shared::TNumberIdIndex<TResStringItem>& NumberIds() const { return FNumberIds; }

    // The smallest number at or above base that no string holds.
    int64_t FirstFreeNumber(int64_t base) const;

private:
    void Hold(int64_t number);
    void Release(int64_t number);

    shared::TTextIdIndex<TResStringItem> FTextIds;
    shared::TNumberIdIndex<TResStringItem> FNumberIds;
    // The numbers held, as runs of consecutive numbers: first -> last.
    std::map<int64_t, int64_t> FHeldRuns;
};

}  // namespace lexmara
