/*
 * Checks TTreeView and TTreeNode: nodes bound to objects with their texts, order and parent links,
 * icons taken from an image list, and selection changes reported to the OnChange handler. It also
 * checks where the selection moves when a selected node is deleted, nested update blocks, and
 * label edits. The fixture records each node passed to OnChange in `changes`. Texts walks a node's
 * children from the first child through next siblings.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "platform/base/Classes.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeView.h"

using namespace platform;
using namespace platform::ui;

namespace {

// An empty TPersistent, so that a, b, c and d are distinct objects whose addresses can be bound to
// nodes.
struct Item : TPersistent {};

struct TreeViewTest : ::testing::Test {
    TTreeView tree;
    std::vector<TTreeNode*> changes;
    Item a, b, c, d;

    TreeViewTest() {
        // Records every reported node, nullptr included, in the order reported.
        tree.SetOnChange([this](TTreeNode* node) { changes.push_back(node); });
    }
    std::vector<std::string> Texts(TTreeNode* parent) {
        std::vector<std::string> texts;
        for (TTreeNode* n = parent->GetFirstChild(); n; n = n->GetNextSibling())
            texts.push_back(n->Text());
        return texts;
    }
};

}  // namespace

TEST_F(TreeViewTest, NodesKeepTheirObjectsTextsAndOrder) {
    TTreeNode* root = tree.AddChildObject(nullptr, "root", &a);
    TTreeNode* first = tree.AddChildObject(root, "first", &b);
    tree.AddChildObject(root, "second", &c);
    tree.AddChildObject(first, "inner", &d);
    EXPECT_EQ(tree.GetFirstNode(), root);
    EXPECT_EQ(root->Data(), &a);
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(first->GetNextSibling()->Data(), &c);
    EXPECT_EQ(first->GetNextSibling()->GetPrevSibling(), first);
    EXPECT_EQ(first->GetFirstChild()->Parent(), first);
    // The tree's Count takes nodes of every level (root, first, second, inner), whereas
    // first->Count() below takes only its direct children.
    EXPECT_EQ(tree.Count(), 4);
    first->SetData(&c);  // re-binding keeps the node and its children
    EXPECT_EQ(first->Data(), &c);
    EXPECT_EQ(first->Count(), 1);
    // Building the tree and re-binding data report no selection change.
    EXPECT_TRUE(changes.empty());
}

TEST_F(TreeViewTest, ImagesComeFromTheListForNormalAndSelectedAlike) {
    TImageList images;
    images.Add(pictures::OpenFolder());
    images.Add(pictures::SaveDisk());
    tree.SetImages(&images);
    TTreeNode* node = tree.AddChild(nullptr, "n");
    // Index 1 is the second picture added, the one made by SaveDisk.
    node->SetImageIndex(1);
    EXPECT_EQ(node->ImageIndex(), 1);
    EXPECT_EQ(node->icon(0).pixmap(16, 16).toImage(), images.Picture(1).toImage());
    // The selected mode of the icon gives the same picture as the normal one.
    EXPECT_EQ(node->icon(0).pixmap(16, 16, QIcon::Selected).toImage(), images.Picture(1).toImage());
}

TEST_F(TreeViewTest, SelectionReportsEachChange) {
    TTreeNode* root = tree.AddChild(nullptr, "root");
    TTreeNode* child = tree.AddChild(root, "child");
    child->SetSelected(true);
    EXPECT_TRUE(child->Selected());
    EXPECT_EQ(tree.Selected(), child);
    child->MakeVisible();
    // MakeVisible expands the ancestors of the node. As `changes` shows below, it reports nothing.
    EXPECT_TRUE(root->Expanded());
    tree.SetSelected(nullptr);
    EXPECT_EQ(changes, (std::vector<TTreeNode*>{child, nullptr}));
}

TEST_F(TreeViewTest, FreeingTheSelectedNodeSelectsANeighbour) {
    TTreeNode* root = tree.AddChild(nullptr, "root");
    TTreeNode* n0 = tree.AddChild(root, "0");
    TTreeNode* n1 = tree.AddChild(root, "1");
    TTreeNode* n2 = tree.AddChild(root, "2");
    TTreeNode* inner = tree.AddChild(n1, "inner");
    inner->SetSelected(true);
    // Selecting `inner` was itself reported, so the list is emptied to keep only the changes that
    // deletions cause.
    changes.clear();
    n1->Delete();  // the selection was inside it: the next sibling takes it
    EXPECT_EQ(tree.Selected(), n2);
    EXPECT_TRUE(n2->isSelected());
    n2->Delete();  // no next one: the previous one
    EXPECT_EQ(tree.Selected(), n0);
    n0->Delete();  // no sibling: the parent
    EXPECT_EQ(tree.Selected(), root);
    EXPECT_EQ(changes, (std::vector<TTreeNode*>{n2, n0, root}));
    // Deleting n1 also removed inner: 5 nodes, then 3, 2 and finally 1.
    EXPECT_EQ(tree.Count(), 1);
}

TEST_F(TreeViewTest, UpdatesNestAndLabelEditsChangeOnlyTheLabel) {
    tree.BeginUpdate();
    tree.BeginUpdate();
    // Two BeginUpdate calls need two EndUpdate calls, and painting stays off until the last one.
    EXPECT_FALSE(tree.updatesEnabled());
    tree.EndUpdate();
    EXPECT_TRUE(tree.Updating());
    tree.EndUpdate();
    EXPECT_TRUE(tree.updatesEnabled());
    EXPECT_FALSE(tree.Updating());

    TTreeNode* node = tree.AddChildObject(nullptr, "label", &a);
    EXPECT_TRUE(node->flags() & Qt::ItemIsEditable);
    // Goes through the QTreeWidgetItem call that an in-place edit would use; the bound object is
    // untouched.
    node->setText(0, QStringLiteral("typed"));
    EXPECT_EQ(node->Text(), "typed");
    EXPECT_EQ(node->Data(), &a);
}
