/*
 * Tests a collection that hands out item IDs, keeps items in order, checks indexes and reports
 * items joining and leaving, plus a component that frees the components it owns.
 */
#include <gtest/gtest.h>

#include "platform/base/Classes.h"

using namespace platform;

namespace {

class TItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TItem"; }
};

class TRecordingList : public TTypedCollection<TItem> {
public:
    std::vector<std::string> events;

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override {
        // The names are indexed by the notification's numeric value, so their order must match the
        // enum: added, extracting, deleting.
        const char* names[] = {"added", "extracting", "deleting"};
        events.push_back(std::string(names[static_cast<int>(action)]) + " " + std::to_string(item->ID()));
    }
};

// Lists the IDs in index order, so that a test can compare order and identity in one check.
std::vector<int> Ids(const TCollection& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.GetItem(i)->ID());
    return ids;
}

}  // namespace

TEST(Collection, ItemIdsCountOnAfterDeleteAndClear) {
    TTypedCollection<TItem> list;
    list.Add();
    list.Add();
    list.Add();
    // IDs keep counting. Items 0, 1 and 2 are added and 1 is deleted, so the next ID is 3. After
    // Clear the next ID is 4, not 0.
    list.Delete(1);
    EXPECT_EQ(list.Add()->ID(), 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add()->ID(), 4);
}

TEST(Collection, InsertMoveAndIndex) {
    TTypedCollection<TItem> list;
    list.Add();
    list.Add();
    // Insert(0) puts the new item, ID 2, ahead of 0 and 1. Move(0, 2) then sends it to the end,
    // and SetIndex(1) on item 0 swaps the first two.
    TItem* inserted = list.Insert(0);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(inserted->Index(), 0);
    list.Move(0, 2);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
    list.Items(0)->SetIndex(1);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(list.Items(0)->Collection(), &list);
}

TEST(Collection, OutOfRangeRaises) {
    TTypedCollection<TItem> list;
    list.Add();
    EXPECT_THROW(list.GetItem(1), Exception);
    EXPECT_THROW(list.Delete(-1), Exception);
    // With a single item, index 1 is out of range as a destination as well.
    EXPECT_THROW(list.Move(0, 1), Exception);
}

TEST(Collection, NotifiesJoinAndLeave) {
    TRecordingList list;
    list.Add();
    list.Add();
    // Delete reports deleting and then extracting, while destroying an item directly reports only
    // extracting.
    list.Delete(0);
    delete list.Items(0);
    EXPECT_EQ(list.events, (std::vector<std::string>{"added 0", "added 1", "deleting 0", "extracting 0",
                                                     "extracting 1"}));
}

TEST(Collection, DisplayNameDefaultsToClassName) {
    TTypedCollection<TItem> list;
    EXPECT_EQ(list.Add()->DisplayName(), "TItem");
}

TEST(Component, OwnerFreesOwnedComponents) {
    auto* owner = new TComponent;
    auto* child = new TComponent(owner);
    EXPECT_EQ(child->Owner(), owner);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;  // frees child too; the sanitizer would report a leak otherwise
}
