/*
 * Shows a row count and a column list through a QTableView whose model asks the data callback for
 * each row when it is drawn, keeping only the last row fetched. TListView owns its columns and
 * wraps each column change in the model's begin and end calls. It drops the cached row in between,
 * so the next draw asks again. Caption and width edits go through ColumnChanged to resize the
 * header section. Selection is by whole row; with no columns, the selected row is held in
 * FRowWithoutColumns until a column exists.
 */
#include "platform/ui/ListView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

// The rows of a virtual list: nothing but a count and the callback. The last
// row asked for is kept, because a row is drawn cell by cell and role by role.
class TVirtualListModel : public QAbstractTableModel {
public:
    explicit TVirtualListModel(TListView* view) : FView(view) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FCount; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FView->ColumnCount(); }

    QVariant data(const QModelIndex& index, int role) const override {
        // Rows or columns beyond the current count are answered with an empty value.
        if (!index.isValid() || index.row() >= FCount || index.column() >= FView->ColumnCount())
            return {};
        if (role == Qt::DisplayRole) {
            const TListItem& item = Row(index.row());
            if (index.column() == 0)
                return ToQString(item.Caption);
            // Column 1 reads SubItems[0]. With two sub-items, column 3 asks for index 2, which is
            // past the end, so it shows an empty string.
            const size_t sub = static_cast<size_t>(index.column() - 1);
            return sub < item.SubItems.size() ? ToQString(item.SubItems[sub]) : QString();
        }
        // Only column 0 gets a picture, and only when state images are set. A StateIndex of -1
        // gets a null picture from Picture's range check, so no decoration.
        if (role == Qt::DecorationRole && index.column() == 0 && FView->StateImages()) {
            const QPixmap picture = FView->StateImages()->Picture(Row(index.row()).StateIndex);
            return picture.isNull() ? QVariant() : QVariant(picture);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FView->ColumnCount())
            return ToQString(FView->Columns(section)->Caption());
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    int Count() const { return FCount; }

    // Column changes, which the view makes to its own column list in between.
    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginRemoveColumns;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endRemoveColumns;

    void SetCount(int count) {
        // A negative count is taken as zero. Growing from 5 to 8 inserts rows 5 to 7; shrinking
        // from 5 to 3 removes rows 3 and 4.
        count = std::max(count, 0);
        // The cached row may be one that is about to go, so it is dropped before the view is told.
        Forget();
        if (count > FCount) {
            beginInsertRows({}, FCount, count - 1);
            FCount = count;
            endInsertRows();
        } else if (count < FCount) {
            beginRemoveRows({}, count, FCount - 1);
            FCount = count;
            endRemoveRows();
        }
    }

    void RowsChanged(int first, int last) {
        Forget();
        first = std::max(first, 0);
        // Clamped to the existing rows: with a count of 0, last becomes -1 and nothing is emitted.
        // Nothing is emitted without columns either.
        last = std::min(last, FCount - 1);
        if (first <= last && columnCount({}) > 0)
            emit dataChanged(index(first, 0), index(last, columnCount({}) - 1));
    }

    void ColumnsReset() {
        Forget();
        beginResetModel();
        endResetModel();
    }

    void HeaderChanged(int section) { emit headerDataChanged(Qt::Horizontal, section, section); }

    void SetOnData(std::function<void(TListItem&)> handler) {
        FOnData = std::move(handler);
        Forget();
    }

    const TListItem& Row(int index) const {
        // The view calls data once per column and role of a row, so calls in a row with the same
        // index reuse the filled item.
        if (FCached && FCached->Index == index)
            return *FCached;
        TListItem item;
        item.Index = index;
        // A callback that raises would raise again on every repaint, each
        // time from inside the previous error box: show its error once.
        if (FOnData && !FFailing) {
            try {
                FOnData(item);
            } catch (...) {
                // A throwing callback leaves the row with blank texts and no picture. FFailing
                // stays set while the error is handled, so repaints in that time skip the callback
                // and show blank rows.
                item = TListItem{index, {}, {}, -1};
                FFailing = true;
                Application().HandleException(std::current_exception());
                FFailing = false;
            }
        }
        // The returned reference lives in FCached and is valid only until a call with another
        // index or the next Forget.
        FCached = std::move(item);
        return *FCached;
    }

    void Forget() { FCached.reset(); }

private:
    TListView* FView;
    int FCount = 0;
    std::function<void(TListItem&)> FOnData;
    mutable std::optional<TListItem> FCached;
    mutable bool FFailing = false;
};

// ---- TListColumn ----

void TListColumn::SetCaption(const AnsiString& value) {
    FCaption = value;
    FView->ColumnChanged(Index());
}

void TListColumn::SetWidth(int value) {
    FWidth = value;
    FView->ColumnChanged(Index());
}

int TListColumn::Index() const {
    // Linear search by pointer; a column not in the list gets -1, which ColumnChanged ignores.
    for (int i = 0; i < FView->ColumnCount(); ++i)
        if (FView->Columns(i) == this)
            return i;
    return -1;
}

// ---- TListView ----

TListView::TListView(QWidget* parent) : QTableView(parent), FModel(std::make_unique<TVirtualListModel>(this)) {
    // Whole-row single selection, with no editing and no Tab moves between cells. The row height
    // is fixed at the font height plus 6 pixels.
    setModel(FModel.get());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
}

TListView::~TListView() {
    // The view lets go of the model before the model goes.
    setModel(nullptr);
}

TListColumn* TListView::AddColumn() {
    // The selected row is read before the change and selected again after it. With no columns
    // before, ItemIndex gives the held row, and SelectRow now selects it in the new column.
    const int selected = ItemIndex();
    FModel->beginInsertColumns({}, ColumnCount(), ColumnCount());
    FColumns.push_back(std::unique_ptr<TListColumn>(new TListColumn(this)));
    // The callback may fill sub-items according to the columns, so a row cached under the old
    // column set is dropped.
    FModel->Forget();
    FModel->endInsertColumns();
    SelectRow(selected);
    // Gives the new header section the column's default width of 50.
    ColumnChanged(ColumnCount() - 1);
    return FColumns.back().get();
}

void TListView::DeleteColumn(int index) {
    if (index < 0 || index >= ColumnCount())
        return;
    const int selected = ItemIndex();
    FModel->beginRemoveColumns({}, index, index);
    FColumns.erase(FColumns.begin() + index);
    FModel->Forget();
    FModel->endRemoveColumns();
    SelectRow(selected);
}

void TListView::ClearColumns() {
    if (FColumns.empty())
        return;
    const int selected = ItemIndex();
    FModel->beginRemoveColumns({}, 0, ColumnCount() - 1);
    FColumns.clear();
    FModel->Forget();
    FModel->endRemoveColumns();
    SelectRow(selected);
}

void TListView::SelectRow(int row) {
    // Reset first, so a call with -1 or with a row that is gone also drops a held row.
    FRowWithoutColumns = -1;
    if (row < 0 || row >= ItemsCount())
        return;
    if (ColumnCount() == 0) {
        FRowWithoutColumns = row;
        return;
    }
    selectionModel()->select(FModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current index moves only when it differs, with NoUpdate so the selection just made is
    // kept.
    if (currentIndex().row() != row)
        selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
}

void TListView::ColumnChanged(int index) {
    if (index < 0)
        return;
    horizontalHeader()->resizeSection(index, FColumns[static_cast<size_t>(index)]->Width());
    FModel->HeaderChanged(index);
}

int TListView::ItemsCount() const { return FModel->Count(); }

void TListView::SetItemsCount(int count) {
    FModel->SetCount(count);
    // A held row beyond the new count is dropped: holding row 7 and shrinking to 5 leaves no
    // selection.
    if (FRowWithoutColumns >= ItemsCount())
        FRowWithoutColumns = -1;
}

void TListView::UpdateItems(int first, int last) { FModel->RowsChanged(first, last); }

void TListView::SetOnData(std::function<void(TListItem&)> handler) { FModel->SetOnData(std::move(handler)); }

// Returned by value, because Row's reference lasts only until the next row is fetched.
TListItem TListView::Item(int index) const { return FModel->Row(index); }

int TListView::ItemIndex() const {
    if (ColumnCount() == 0)
        return FRowWithoutColumns;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TListView::SetItemIndex(int index) {
    if (index < 0 || index >= ItemsCount())
        clearSelection();
    else if (ColumnCount() > 0)
        setCurrentIndex(FModel->index(index, 0));  // the keys go on from there
    SelectRow(index);
}

void TListView::SetStateImages(TImageList* images) {
    FStateImages = images;
    // Every row is redrawn so the new pictures show; with zero rows, RowsChanged clamps to
    // nothing.
    FModel->RowsChanged(0, ItemsCount() - 1);
}

void TListView::SetShowColumnHeaders(bool value) { horizontalHeader()->setVisible(value); }

void TListView::keyPressEvent(QKeyEvent* event) {
    TKey key = VirtualKeyOf(*event);
    // The handler gets the key by reference and may change it.
    if (FOnKeyDown && key != 0)
        Guard([&] { FOnKeyDown(key, event->modifiers()); });
    // The event is read again to tell a key the handler set to 0 from a key that never had a code.
    // Only the first is swallowed; keys without a code, and keys the handler changed to another
    // code, still reach the table, which reads the event and not key.
    if (key == 0 && VirtualKeyOf(*event) != 0) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The table handles the double click first, so any selection it makes is in place before the
    // callback runs.
    QTableView::mouseDoubleClickEvent(event);
    if (FOnDblClick)
        Guard(FOnDblClick);
}

}  // namespace platform::ui
