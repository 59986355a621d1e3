/*
 * Tests TListView as a virtual list. ListFixture sets up two columns, check-box state images and
 * callbacks, and every cell is filled from rows by the OnData callback whenever the model asks.
 * SetItemsCount and UpdateItems are the calls that make a change to rows visible. The tests cover
 * the data callback, adding and removing columns, single-row selection, the order of the key
 * handler and the list's own handling, double-clicks, shrinking the count, and a row selection
 * that survives column changes.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "platform/ui/ImageList.h"
#include "platform/ui/ListView.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A list over a vector of texts, the way the windows use it: the rows live
// in the model, the list only asks.
struct ListFixture : ::testing::Test {
    ListFixture() {
        // Image 0 is the empty check box and image 1 the ticked one; StateIndex is Index % 2, so
        // row 1 shows a tick.
        images.Add(pictures::EmptyCheckBox());
        images.Add(pictures::TickedCheckBox());
        list.SetStateImages(&images);
        list.resize(400, 300);
        for (const char* caption : {"", "Text ID"}) {
            TListColumn* column = list.AddColumn();
            column->SetCaption(caption);
            // Index() is known as soon as AddColumn returns, so column 0 is 30 wide and column 1
            // is 160; each Tag equals its index.
            column->SetWidth(column->Index() == 0 ? 30 : 160);
            column->SetTag(column->Index());
        }
        // rows.at throws std::out_of_range for a row past the end of rows, so the item count must
        // never exceed rows.size().
        list.SetOnData([this](TListItem& item) {
            ++asked;
            item.Caption = std::to_string(item.Index);
            item.SubItems.push_back(rows.at(static_cast<size_t>(item.Index)));
            item.StateIndex = item.Index % 2;
        });
        // The handler runs before the list acts on the key, so Down on row 2 first makes row 3 and
        // the list then moves onto it.
        list.SetOnKeyDown([this](TKey& key, Qt::KeyboardModifiers) {
            keys.push_back(key);
            // Down on the last row appends one, then the list moves onto it.
            if (key == VK_DOWN && list.ItemIndex() == list.ItemsCount() - 1) {
                rows.push_back("new");
                list.SetItemsCount(static_cast<int>(rows.size()));
            }
        });
        list.SetOnDblClick([this] { doubleClicks.push_back(list.ItemIndex()); });
        list.SetItemsCount(static_cast<int>(rows.size()));
        list.show();
    }
    // Reads a cell through the model, so the value comes from whatever OnData gave.
    QString Cell(int row, int column) { return list.model()->index(row, column).data().toString(); }

    std::vector<std::string> rows{"alpha", "beta", "gamma"};
    TImageList images;
    TListView list;
    int asked = 0;
    std::vector<TKey> keys;
    std::vector<int> doubleClicks;
};

}  // namespace

TEST_F(ListFixture, CellsComeFromTheDataCallback) {
    EXPECT_EQ(list.ItemsCount(), 3);
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(2, 1), "gamma");
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), "Text ID");
    EXPECT_EQ(list.horizontalHeader()->sectionSize(1), 160);
    EXPECT_EQ(list.Columns(1)->Tag(), 1);
    // Column 0 has a decoration, which is the state image.
    EXPECT_FALSE(list.model()->index(1, 0).data(Qt::DecorationRole).isNull());
    // A changed row shows its new text once it is refreshed.
    rows[2] = "delta";
    // The range 0 to 2 includes row 2, so the new text shows; without the call, the cell would not
    // be expected to change.
    list.UpdateItems(0, 2);
    EXPECT_EQ(Cell(2, 1), "delta");
}

TEST_F(ListFixture, ColumnsComeAndGo) {
    TListColumn* language = list.AddColumn();
    language->SetCaption("CZ");
    language->SetWidth(192);
    EXPECT_EQ(list.ColumnCount(), 3);
    EXPECT_EQ(list.model()->columnCount(), 3);
    EXPECT_EQ(list.horizontalHeader()->sectionSize(2), 192);
    // Deleting column 1 shifts CZ from index 2 to 1, in the list and in the model header alike.
    list.DeleteColumn(1);
    EXPECT_EQ(list.Columns(1)->Caption(), "CZ");
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), "CZ");
    list.ClearColumns();
    EXPECT_EQ(list.model()->columnCount(), 0);
}

TEST_F(ListFixture, OneRowAtMostIsSelected) {
    EXPECT_EQ(list.ItemIndex(), -1);
    // Clicking any cell selects the whole row; ItemIndex is -1 while nothing is selected.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(1, 1)).center());
    EXPECT_EQ(list.ItemIndex(), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(2, 0)).center());
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
    // A click below the last row selects nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, list.viewport()->height() - 5));
    EXPECT_EQ(list.ItemIndex(), -1);
}

TEST_F(ListFixture, TheKeyHandlerRunsFirstAndTheListsOwnHandlingFollows) {
    list.setFocus();
    list.SetItemIndex(2);
    // Down on the last row grows the count from 3 to 4 and lands on row 3; the keys are recorded
    // in the order pressed.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.ItemsCount(), 4);
    EXPECT_EQ(list.ItemIndex(), 3);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.ItemIndex(), 2);
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Insert);
    EXPECT_EQ(keys, (std::vector<TKey>{VK_DOWN, VK_UP, VK_RETURN, VK_INSERT}));
}

TEST_F(ListFixture, ADoubleClickRunsItsHandlerOnARowOrBelowTheRows) {
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(1, 1)).center());
    // The single click below the rows clears the selection, so the double-click there reports -1:
    // the handler runs even with no row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, list.viewport()->height() - 5));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, list.viewport()->height() - 5));
    EXPECT_EQ(doubleClicks, (std::vector<int>{1, -1}));
}

TEST_F(ListFixture, ShrinkingTheCountDropsRowsAtTheEnd) {
    list.SetItemIndex(0);
    // rows shrinks before the count, so OnData is never asked for a row that is gone. The selected
    // row 0 survives, and a count of 0 clears the selection to -1.
    rows.pop_back();
    list.SetItemsCount(2);
    EXPECT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.ItemIndex(), 0);
    list.SetItemsCount(0);
    EXPECT_EQ(list.ItemIndex(), -1);
}

TEST_F(ListFixture, TheSelectionStaysARowSelectionWhateverTheColumnsDo) {
    list.setFocus();
    list.SetItemIndex(1);
    // Every cell of the row is selected, and it stays the selected row.
    auto expectRowSelected = [this](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(list.ItemIndex(), 1);
        ASSERT_GT(list.ColumnCount(), 0);
        EXPECT_TRUE(list.selectionModel()->isRowSelected(1, {}));
        // Selected indexes equal to ColumnCount means every cell of row 1 is selected, not just
        // one.
        EXPECT_EQ(list.selectionModel()->selectedIndexes().size(), list.ColumnCount());
    };
    list.AddColumn()->SetCaption("CZ");
    expectRowSelected("a column added");
    list.AddColumn()->SetCaption("DE");
    list.DeleteColumn(2);
    expectRowSelected("a column removed");
    list.UpdateItems(0, 2);
    expectRowSelected("the rows refreshed");
    list.ClearColumns();
    // With no columns the list has no cells, yet it keeps row 1 as the selected row.
    EXPECT_EQ(list.ItemIndex(), 1);
    list.AddColumn();
    list.AddColumn();
    expectRowSelected("the columns built anew");
    // The keys go on from the row.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.ItemIndex(), 2);
    // A row that goes takes its selection with it, columns or none.
    list.ClearColumns();
    // Row 2, the selected one, goes while there are no columns, and the selection goes with it,
    // giving -1.
    list.SetItemsCount(2);
    list.AddColumn();
    EXPECT_EQ(list.ItemIndex(), -1);
}
