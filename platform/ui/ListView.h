#pragma once

// A report list in virtual mode: it holds only a row count and columns, and
// asks its data callback for a row's texts whenever it draws that row.
//
//     ListView->SetOnData([this](TListItem& item) { ListViewData(item); });
//     ListView->SetOnKeyDown([this](TKey& key, Qt::KeyboardModifiers) { ListViewKeyDown(key); });
//     ListView->SetOnDblClick([this] { ListViewDblClick(); });
//     TListColumn* c = ListView->AddColumn();  c->SetCaption("Text ID");  c->SetWidth(160);  c->SetTag(1);
//     ListView->SetItemsCount(n);  ListView->UpdateItems(0, n - 1);
//
// Column 0 shows the item's caption (with its state picture in front), each
// further column the next sub-item. At most one row is selected, and it is
// the row that is selected, not its cells: it stays selected while columns
// are added, removed or built anew.

#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/ui/Keys.h"

namespace platform::ui {

class TImageList;
class TListView;
class TVirtualListModel;

// One row as the data callback fills it.
struct TListItem {
    int Index = 0;
    AnsiString Caption;
    std::vector<AnsiString> SubItems;
    int StateIndex = -1;  // picture of the state images, -1 for none
};

class TListColumn {
public:
    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    // What the column shows, for its owner: a kind or a pointer cast to an integer.
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }
    int Index() const;

private:
    friend class TListView;
    explicit TListColumn(TListView* view) : FView(view) {}
    TListView* FView;
    AnsiString FCaption;
    int FWidth = 50;
    intptr_t FTag = 0;
};

class TListView : public QTableView {
public:
    explicit TListView(QWidget* parent = nullptr);
    ~TListView() override;

    // Columns.
    TListColumn* AddColumn();
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    TListColumn* Columns(int index) const { return FColumns.at(static_cast<size_t>(index)).get(); }
    void DeleteColumn(int index);
    void ClearColumns();

    // Rows: the count, and which rows to ask for again.
    int ItemsCount() const;
    // Rows added or removed at the end; the rows already shown are not asked for again.
    void SetItemsCount(int count);
    void UpdateItems(int first, int last);
    void SetOnData(std::function<void(TListItem&)> handler);
    // The row as the data callback gives it (what a cell shows).
    TListItem Item(int index) const;

    // The selected row, -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    void SetStateImages(TImageList* images);
    TImageList* StateImages() const { return FStateImages; }
    void SetGridLines(bool value) { setShowGrid(value); }
    void SetShowColumnHeaders(bool value);

    // Runs before the list's own key handling, which follows unless the handler sets the key to 0.
    void SetOnKeyDown(std::function<void(TKey& key, Qt::KeyboardModifiers shift)> handler) {
        FOnKeyDown = std::move(handler);
    }
    // Runs on every double click in the list, on a row or not.
    void SetOnDblClick(std::function<void()> handler) { FOnDblClick = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TListColumn;
    void ColumnChanged(int index);
    // Selects every cell of the row (none for -1, or a row that is gone);
    // without columns there are no cells, so the row is held until the next column.
    void SelectRow(int row);

    std::vector<std::unique_ptr<TListColumn>> FColumns;
    std::unique_ptr<TVirtualListModel> FModel;
    TImageList* FStateImages = nullptr;
    int FRowWithoutColumns = -1;
    std::function<void(TKey&, Qt::KeyboardModifiers)> FOnKeyDown;
    std::function<void()> FOnDblClick;
};

}  // namespace platform::ui
