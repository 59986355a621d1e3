/*
 * Nodes are Qt tree items that also carry an image index and a model pointer. The view turns the
 * index into an icon from its image list and keeps Qt's current item and selected item as one.
 * Selected, SetSelected and Delete all read or move the current item. Any change of current item,
 * made by the program, the user or a deletion, reaches CurrentChanged, which marks the new item
 * selected and runs the change handler through Guard.
 */
#include "platform/ui/TreeView.h"

#include <QHeaderView>

#include "platform/ui/Application.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

// ---- TTreeNode ----

AnsiString TTreeNode::Text() const { return ToAnsi(text(0)); }

void TTreeNode::SetText(const AnsiString& value) {
    const QString text = ToQString(value);
    if (this->text(0) != text)
        setText(0, text);
}

void TTreeNode::SetImageIndex(int value) {
    FImageIndex = value;
    // A node not yet in a tree keeps only the index; AddChildObject sets its icon once the node is
    // placed.
    if (TTreeView* tree = TreeView())
        tree->RefreshImage(this);
}

TTreeNode* TTreeNode::GetNextSibling() const {
    QTreeWidgetItem* parentItem = parent();
    if (parentItem) {
        // Qt's index lookups take non-const items, hence the cast. A child looks among its
        // parent's children, and a root node looks among the tree's top-level items.
        const int index = parentItem->indexOfChild(const_cast<TTreeNode*>(this));
        return index + 1 < parentItem->childCount() ? static_cast<TTreeNode*>(parentItem->child(index + 1)) : nullptr;
    }
    QTreeWidget* tree = treeWidget();
    // A node with neither a parent nor a tree has no siblings.
    if (!tree)
        return nullptr;
    const int index = tree->indexOfTopLevelItem(const_cast<TTreeNode*>(this));
    return index + 1 < tree->topLevelItemCount() ? static_cast<TTreeNode*>(tree->topLevelItem(index + 1)) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    QTreeWidgetItem* parentItem = parent();
    QTreeWidget* tree = treeWidget();
    auto* self = const_cast<TTreeNode*>(this);
    // An index of -1 for a detached node, or 0 for a first child, both give no previous sibling.
    const int index = parentItem ? parentItem->indexOfChild(self) : tree ? tree->indexOfTopLevelItem(self) : -1;
    if (index <= 0)
        return nullptr;
    return static_cast<TTreeNode*>(parentItem ? parentItem->child(index - 1) : tree->topLevelItem(index - 1));
}

void TTreeNode::Delete() {
    if (TTreeView* tree = TreeView()) {
        TTreeNode* selected = tree->Selected();
        bool inside = false;
        // Walks up from the selected node, since deleting any ancestor of it removes it as well
        // and so needs a new selection too.
        for (QTreeWidgetItem* up = selected; up && !inside; up = up->parent())
            inside = up == this;
        if (inside) {
            // The heir is chosen before the delete, because siblings and parent are found through
            // this node; for a lone root node, Parent is null and the selection is cleared.
            TTreeNode* heir = GetNextSibling();
            if (!heir)
                heir = GetPrevSibling();
            if (!heir)
                heir = Parent();
            tree->SetSelected(heir);
        }
    }
    // Deleting a QTreeWidgetItem takes it out of its tree and frees its children; the node must
    // not be used after this.
    delete this;
}

TTreeView* TTreeNode::TreeView() const { return static_cast<TTreeView*>(treeWidget()); }

// A node in no tree is never selected.
bool TTreeNode::Selected() const { return TreeView() && TreeView()->Selected() == this; }

void TTreeNode::SetSelected(bool value) {
    TTreeView* tree = TreeView();
    if (!tree)
        return;
    if (value)
        tree->SetSelected(this);
    else if (Selected())
        tree->SetSelected(nullptr);
}

void TTreeNode::Expand(bool recurse) {
    setExpanded(true);
    if (recurse)
        for (int i = 0; i < childCount(); ++i)
            static_cast<TTreeNode*>(child(i))->Expand(true);
}

void TTreeNode::MakeVisible() {
    // Only the ancestors are expanded; the node's own children stay as they were.
    for (QTreeWidgetItem* up = parent(); up; up = up->parent())
        up->setExpanded(true);
    if (TTreeView* tree = TreeView())
        tree->scrollToItem(this);
}

// ---- TTreeView ----

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing in place starts on the platform's edit key or on a click on an already selected
    // node; a double click does not edit.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    // The selected node stays marked when the tree loses the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    // Every change of current item, from the user or from the program, ends in CurrentChanged.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { CurrentChanged(current); });
}

void TTreeView::SetImages(TImageList* images) {
    FImages = images;
    // Rebuilds the icon of every node, at every level, from the new list; with no list, every icon
    // is cleared.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        RefreshImage(static_cast<TTreeNode*>(*it));
}

void TTreeView::RefreshImage(TTreeNode* node) {
    QIcon icon;
    // With no list, or when Picture yields a null pixmap, the node gets an empty icon.
    const QPixmap picture = FImages ? FImages->Picture(node->FImageIndex) : QPixmap();
    if (!picture.isNull()) {
        // The selected node shows its picture unchanged, not tinted by the style.
        icon.addPixmap(picture, QIcon::Normal);
        icon.addPixmap(picture, QIcon::Selected);
    }
    node->setIcon(0, icon);
}

TTreeNode* TTreeView::AddChildObject(TTreeNode* parent, const AnsiString& text, TPersistent* data) {
    auto* node = new TTreeNode;
    // Every node can be edited in place; an edit changes the item's text only, never Data.
    node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    node->SetText(text);
    node->FData = data;
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    RefreshImage(node);
    return node;
}

TTreeNode* TTreeView::GetFirstNode() const {
    return topLevelItemCount() ? static_cast<TTreeNode*>(topLevelItem(0)) : nullptr;
}

int TTreeView::Count() const {
    int count = 0;
    // Counts by walking every item, so the time it takes grows with the size of the tree.
    for (QTreeWidgetItemIterator it(const_cast<TTreeView*>(this)); *it; ++it)
        ++count;
    return count;
}

// clear deletes every node, so any pointers kept to nodes no longer hold.
void TTreeView::ClearNodes() { clear(); }

TTreeNode* TTreeView::Selected() const { return static_cast<TTreeNode*>(currentItem()); }

void TTreeView::SetSelected(TTreeNode* node) {
    if (node) {
        // setCurrentItem also selects the node and, when the node changes, emits
        // currentItemChanged, which runs the change handler.
        setCurrentItem(node);
    } else {
        // Without a node, both the current item and the selection are cleared, since clearing the
        // current item alone can leave the old node marked.
        setCurrentItem(nullptr);
        clearSelection();
    }
}

void TTreeView::BeginUpdate() {
    // Only the outermost BeginUpdate turns redrawing off. For example, Begin, Begin, End keeps it
    // off until a second End.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TTreeView::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        setUpdatesEnabled(true);
}

void TTreeView::EditSelectedLabel() {
    if (QTreeWidgetItem* node = currentItem())
        editItem(node, 0);
}

void TTreeView::CurrentChanged(QTreeWidgetItem* current) {
    // When the selected node goes, Qt moves only the current node: the one
    // that takes its place is the selected one here as well.
    if (current && !current->isSelected())
        current->setSelected(true);
    if (FOnChange)
        Guard([&] { FOnChange(static_cast<TTreeNode*>(current)); });
}

}  // namespace platform::ui
