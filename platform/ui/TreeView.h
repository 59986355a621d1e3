#pragma once

// A tree whose nodes are bound to objects of the program's model. A node
// holds its text, its picture and the object it stands for; the program
// keeps the nodes in step with its model itself.
//
//     TTreeNode* root = ProjectTree->AddChildObject(nullptr, "Project", project);
//     root->SetImageIndex(0);
//     ProjectTree->SetOnChange([this](TTreeNode* node) { ProjectTreeChange(node); });
//     for (TTreeNode* n = root->GetFirstChild(); n; n = n->GetNextSibling()) ...
//
// Labels may be edited in place (F2 or a click on the selected node); such an
// edit changes only the label.

#include <QTreeWidget>

#include <functional>

#include "platform/base/Classes.h"
#include "platform/base/Exception.h"

namespace platform::ui {

class TImageList;
class TTreeView;

class TTreeNode : public QTreeWidgetItem {
public:
    AnsiString Text() const;
    void SetText(const AnsiString& value);
    // The picture of the node's image list; the selected node shows the same one.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);
    // The model object the node stands for, or none; not owned.
    TPersistent* Data() const { return FData; }
    void SetData(TPersistent* value) { FData = value; }

    TTreeNode* Parent() const { return static_cast<TTreeNode*>(parent()); }
    TTreeNode* GetFirstChild() const { return childCount() ? static_cast<TTreeNode*>(child(0)) : nullptr; }
    TTreeNode* GetNextSibling() const;
    int Count() const { return childCount(); }
    TTreeView* TreeView() const;

    bool Selected() const;
    void SetSelected(bool value);
    bool Expanded() const { return isExpanded(); }
    void Expand(bool recurse = false);
    // Expands the parents and scrolls the tree so that the node shows.
    void MakeVisible();
    TTreeNode* GetPrevSibling() const;
    // Frees the node and its children. When the selected node goes, its next
    // sibling, else its previous one, else its parent becomes the selected one.
    void Delete();

private:
    friend class TTreeView;
    TTreeNode() = default;
    int FImageIndex = -1;
    TPersistent* FData = nullptr;
};

class TTreeView : public QTreeWidget {
public:
    explicit TTreeView(QWidget* parent = nullptr);

    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);
    int Indent() const { return indentation(); }
    void SetIndent(int value) { setIndentation(value); }

    // A new last child of parent (a new last root node without one).
    TTreeNode* AddChildObject(TTreeNode* parent, const AnsiString& text, TPersistent* data);
    TTreeNode* AddChild(TTreeNode* parent, const AnsiString& text) { return AddChildObject(parent, text, nullptr); }
    // The first root node, or none.
    TTreeNode* GetFirstNode() const;
    int Count() const;  // every node, at every level
    void ClearNodes();

    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);

    // Redrawing stops between the two (they nest), so a rebuild shows once.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // Runs when another node (or none) becomes the selected one, also when
    // the selected node goes and the tree picks another; through the guard.
    void SetOnChange(std::function<void(TTreeNode* node)> handler) { FOnChange = std::move(handler); }

    // Starts editing the selected node's label in place.
    void EditSelectedLabel();

private:
    friend class TTreeNode;
    void CurrentChanged(QTreeWidgetItem* current);
    void RefreshImage(TTreeNode* node);

    TImageList* FImages = nullptr;
    int FUpdateCount = 0;
    std::function<void(TTreeNode*)> FOnChange;
};

}  // namespace platform::ui
