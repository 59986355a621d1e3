/*
 * Tests the layout controls. TSplitter resizes the control beside it within limits, TPageControl
 * switches pages only when the program asks, and TScrollBox scrolls a TPaintBox content that is
 * larger than itself, painting it through the OnPaint callback.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "platform/ui/PageControl.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/Splitter.h"

using namespace platform::ui;

TEST(Splitter, DraggingSetsTheWidthOfTheControlBesideIt) {
    QWidget row;
    row.resize(400, 100);
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget;
    left->setFixedWidth(100);
    // The splitter is given the control it resizes, the 100-pixel-wide left widget.
    auto* splitter = new TSplitter(left, &row);
    layout->addWidget(left);
    layout->addWidget(splitter);
    layout->addWidget(new QWidget, 1);
    row.show();
    EXPECT_EQ(splitter->width(), 3);
    // A drag from x 1 to x 41 moves by 40, so the left control grows from 100 to 140.
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(1, 50));
    QTest::mouseMove(splitter, QPoint(41, 50));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(41, 50));
    EXPECT_EQ(left->width(), 140);
    splitter->SetControlWidth(5);  // never narrower than the least width
    EXPECT_EQ(left->width(), splitter->MinSize());
    // The upper limit leaves MinSize for the stretching widget: a 400-wide row minus the 3-pixel
    // splitter minus MinSize.
    splitter->SetControlWidth(1000);  // nor so wide that nothing shows beside it
    EXPECT_EQ(left->width(), 400 - 3 - splitter->MinSize());
}

TEST(PageControl, OnlyTheProgramSwitchesItsPages) {
    TPageControl pages;
    TTabSheet* first = pages.AddPage("tshFirst");
    TTabSheet* second = pages.AddPage("tshSecond");
    EXPECT_EQ(pages.PageCount(), 2);
    EXPECT_EQ(second->objectName(), "tshSecond");
    // The first page added is the active one until SetActivePage is called.
    EXPECT_EQ(pages.ActivePage(), first);
    pages.SetActivePage(second);
    EXPECT_EQ(pages.ActivePage(), second);
    EXPECT_EQ(pages.Pages(0), first);
}

TEST(ScrollBox, ScrollsWhenItsPaintBoxIsLargerThanItself) {
    TScrollBox box;
    box.resize(100, 80);
    auto* paintBox = new TPaintBox;
    int paints = 0;
    paintBox->SetOnPaint([&](QPainter& canvas) {
        ++paints;
        canvas.fillRect(0, 0, 10, 10, Qt::blue);
    });
    box.SetContent(paintBox);
    // At 40 by 20 the content fits in the 100 by 80 box and the horizontal range stays 0. At 300
    // by 200 both bars gain a range once the events are processed.
    paintBox->resize(40, 20);
    box.show();
    EXPECT_EQ(box.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(paintBox->pos(), QPoint(0, 0));
    EXPECT_EQ(paintBox->size(), QSize(40, 20));  // the box does not stretch its content
    EXPECT_EQ(box.horizontalScrollBar()->maximum(), 0);
    paintBox->resize(300, 200);
    QApplication::processEvents();
    EXPECT_GT(box.horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(box.verticalScrollBar()->maximum(), 0);
    // Grabbing the widget runs OnPaint, and pixel (5, 5) lies inside the 10 by 10 blue square.
    const QImage shown = paintBox->grab().toImage();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
}
