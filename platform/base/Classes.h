#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Exception.h"

namespace platform {

// "List index out of bounds (<index>)", the error of every list of the suite.
[[noreturn]] void RaiseListIndexError(int index);

// Root of the streamable classes: knows its class name and its owner, which
// the component text form uses to build property paths.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual std::string ClassName() const { return "TPersistent"; }
    virtual TPersistent* GetOwner() const { return nullptr; }
};

// A named object that owns the components created with it as owner and
// frees them when it is freed.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }
    TPersistent* GetOwner() const override { return FOwner; }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t tag) { FTag = tag; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(index); }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner = nullptr;
    std::string FName;
    int32_t FTag = 0;
    std::vector<TComponent*> FComponents;
};

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An item of a TCollection. It joins its collection when constructed (at the
// end, taking the collection's next item ID) and leaves it when destroyed.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    std::string ClassName() const override { return "TCollectionItem"; }
    TPersistent* GetOwner() const override;

    TCollection* Collection() const { return FCollection; }
    // Sequential per collection, never reused, never stored.
    int ID() const { return FID; }
    // Position in the collection; setting it moves the item there.
    int Index() const;
    void SetIndex(int index);
    // The class name unless a class says otherwise.
    virtual std::string DisplayName() const { return ClassName(); }

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int FID = 0;
};

// An owning list of items of one class. It creates its items itself through
// the item factory given to its constructor.
class TCollection : public TPersistent {
public:
    using ItemFactory = std::function<TCollectionItem*(TCollection*)>;

    explicit TCollection(ItemFactory itemFactory);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    std::string ClassName() const override { return "TCollection"; }

    // A factory for collections of the item class T, whose constructor takes the collection.
    template <class T>
    static ItemFactory ItemClass() {
        return [](TCollection* c) -> TCollectionItem* { return new T(c); };
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* GetItem(int index) const {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
        return FItems[static_cast<size_t>(index)];
    }
    // A new item of the collection's class, at the end.
    TCollectionItem* AddItem();
    // A new item at the given position (0..Count).
    TCollectionItem* InsertItemAt(int index);
    // Frees the item at the position.
    void Delete(int index);
    // Frees every item; item IDs keep counting on.
    void Clear();
    // Moves the item at position from to position to.
    void Move(int from, int to);
    int IndexOf(const TCollectionItem* item) const;
    int NextID() const { return FNextID; }

protected:
    // Called when an item joins (after it is in the list) and before it leaves.
    virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    ItemFactory FItemFactory;
    std::vector<TCollectionItem*> FItems;
    int FNextID = 0;
};

// Typed access for a collection whose items are all of class T.
template <class T>
class TTypedCollection : public TCollection {
public:
    TTypedCollection() : TCollection(TCollection::ItemClass<T>()) {}
    T* Items(int index) const { return static_cast<T*>(GetItem(index)); }
    T* Add() { return static_cast<T*>(AddItem()); }
    T* Insert(int index) { return static_cast<T*>(InsertItemAt(index)); }
};

}  // namespace platform
