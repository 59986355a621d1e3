/*
 * Keeps two kinds of owning lists. A TComponent joins its owner's list when built; its destructor
 * deletes its children from the back, each child's destructor taking itself off the list, then
 * leaves its owner. A TCollectionItem joins its collection when built (next ID, cnAdded) and
 * leaves from its destructor (cnExtracting). The collection makes items only through its factory
 * and frees them with delete.
 */
#include "platform/base/Classes.h"

#include <algorithm>
#include <iterator>

namespace platform {

void RaiseListIndexError(int index) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Free owned components last-created first, as each leaves the list itself.
    while (!FComponents.empty())
        delete FComponents.back();
    // Leaving the owner comes after the children are gone, so the owner's list never holds a
    // half-destroyed component.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
    component->FOwner = this;
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    // Erase-remove drops every entry equal to the component, not only the first.
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component),
                      FComponents.end());
    component->FOwner = nullptr;
}

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) {
    if (collection)
        collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
    if (FCollection)
        FCollection->RemoveItem(this);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

int TCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TCollectionItem::SetIndex(int index) {
    const int current = Index();
    // A free-standing item (Index -1) or one already in place is left alone, so Move is never
    // called without a collection.
    if (current >= 0 && current != index)
        FCollection->Move(current, index);
}

// ---- TCollection ----

TCollection::TCollection(ItemFactory itemFactory) : FItemFactory(std::move(itemFactory)) {}

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::AddItem() { return FItemFactory(this); }

TCollectionItem* TCollection::InsertItemAt(int index) {
    TCollectionItem* item = AddItem();
    // The new item sits at the end first; with 3 items, InsertItemAt(1) becomes Move(3, 1), so any
    // index from 0 to the old Count passes Move's check.
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index) {
    TCollectionItem* item = GetItem(index);
    // The item hears cnDeleting here and then cnExtracting from its own destructor; a bad index
    // throws in GetItem before either.
    Notify(item, TCollectionNotification::cnDeleting);
    delete item;
}

void TCollection::Clear() {
    // Each delete ends in RemoveItem, which shrinks the list, so the loop ends; no cnDeleting is
    // sent here.
    while (!FItems.empty())
        delete FItems.back();
}

void TCollection::Move(int from, int to) {
    TCollectionItem* item = GetItem(from);
    // GetItem has already checked from; to is checked against the count before anything changes.
    // [A,B,C] with Move(0,2) erases A, then inserts it at 2: [B,C,A].
    if (to < 0 || to >= Count())
        RaiseListIndexError(to);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TCollection::InsertItem(TCollectionItem* item) {
    item->FCollection = this;
    // Post-increment: the first item gets ID 0.
    item->FID = FNextID++;
    FItems.push_back(item);
    Notify(item, TCollectionNotification::cnAdded);
}

void TCollection::RemoveItem(TCollectionItem* item) {
    Notify(item, TCollectionNotification::cnExtracting);
    // Searched from the end: Clear frees the last item first, and a list of
    // many items must not be scanned from its start for each of them.
    const auto found = std::find(FItems.rbegin(), FItems.rend(), item);
    // std::next(found).base() is the forward iterator at the found item; an item not in the list
    // is only detached.
    if (found != FItems.rend())
        FItems.erase(std::next(found).base());
    item->FCollection = nullptr;
}

}  // namespace platform
