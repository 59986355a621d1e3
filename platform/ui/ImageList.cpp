/*
 * Stores pictures of one fixed size in a vector and hands them out by index, as pixmaps or icons.
 * An index out of range yields a null pixmap or an empty icon instead of failing. The pictures
 * namespace draws 16 by 16 pictures with QPainter from shared helpers: Blank gives the ground,
 * Sheet a page with a folded corner, Disk a diskette, and CheckBox a box with an optional tick.
 */
#include "platform/ui/ImageList.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::ui {

TImageList::TImageList(QObject* parent, int width, int height) : QObject(parent), FWidth(width), FHeight(height) {}

int TImageList::Add(const QPixmap& picture) {
    QPixmap sized = picture;
    // A null pixmap is stored as it is, so it still takes a slot and the later indices stay as
    // counted.
    if (!sized.isNull() && sized.size() != QSize(FWidth, FHeight))
        sized = sized.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FPictures.push_back(sized);
    // The index is the new last position: the third picture added returns 2.
    return Count() - 1;
}

int TImageList::AddXpm(const char* const* xpm) { return Add(QPixmap(xpm)); }

QPixmap TImageList::Picture(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return FPictures[static_cast<size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
    const QPixmap picture = Picture(index);
    // A null picture gives an empty icon, not an icon built from a null pixmap.
    return picture.isNull() ? QIcon() : QIcon(picture);
}

namespace pictures {

namespace {

// Every picture starts from this filled 16 by 16 pixmap; the default ground is transparent.
QPixmap Blank(const QColor& ground = Qt::transparent) {
    QPixmap pixmap(16, 16);
    pixmap.fill(ground);
    return pixmap;
}

QPixmap CheckBox(bool ticked) {
    QPixmap pixmap = Blank(Qt::white);
    QPainter p(&pixmap);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(2, 2, 11, 11);
    if (ticked) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick is antialiased, with half-pixel points and round ends, running from lower left
        // down to the bottom and up to the upper right.
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.0), QPointF(7.0, 10.5), QPointF(11.5, 4.5)}));
    }
    return pixmap;
}

void Sheet(QPainter& p) {
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    // The second stroke draws the fold of the corner cut off between (10,1) and (13,4).
    p.drawPolyline(QPolygon({QPoint(10, 1), QPoint(10, 4), QPoint(13, 4)}));
}

void Disk(QPainter& p, int x, int y, int size, const QColor& body) {
    p.setPen(QColor(0x20, 0x20, 0x40));
    p.setBrush(body);
    p.drawRect(x, y, size, size);
    p.setBrush(Qt::white);
    // For SaveDisk (x 1, y 1, size 13), the white top part starts at x 3 with width 9 and height
    // 5. The grey bottom part starts at x 4, y 1+13-4=10, with width 7 and height 4.
    p.drawRect(x + 2, y, size - 4, size / 2 - 1);
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(x + 3, y + size - size / 3, size - 6, size / 3);
}

}  // namespace

QPixmap EmptyCheckBox() { return CheckBox(false); }

QPixmap TickedCheckBox() { return CheckBox(true); }

QPixmap NewDocument() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    Sheet(p);
    p.setPen(QColor(0xE0, 0xA0, 0x00));
    // An orange plus crossing at (12,12) is drawn over the sheet's lower right corner.
    p.drawLine(12, 9, 12, 15);
    p.drawLine(9, 12, 15, 12);
    return pixmap;
}

QPixmap OpenFolder() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xC8, 0x50));
    p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(6, 3), QPoint(7, 5), QPoint(13, 5), QPoint(13, 13), QPoint(1, 13)}));
    p.setBrush(QColor(0xFF, 0xE0, 0x80));
    // The lighter front flap is drawn second, so it covers the lower part of the back.
    p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    return pixmap;
}

QPixmap SaveDisk() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    Disk(p, 1, 1, 13, QColor(0x30, 0x50, 0xA0));
    return pixmap;
}

QPixmap SaveAll() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    Disk(p, 0, 0, 10, QColor(0x30, 0x50, 0xA0));
    // The green disk is drawn last, so it lies over the blue disk's lower right part.
    Disk(p, 5, 5, 10, QColor(0x30, 0x80, 0x40));
    return pixmap;
}

QPixmap Options() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    Sheet(p);
    p.setPen(QColor(0x60, 0x60, 0x60));
    for (int y : {5, 8, 11})
        p.drawLine(5, y, 11, y);
    p.setPen(QColor(0x20, 0x40, 0x90));
    p.setBrush(QColor(0x40, 0x70, 0xD0));
    // Each knob covers one of the lines at y 5, 8 and 11, at a different x on each.
    p.drawRect(6, 4, 2, 2);
    p.drawRect(9, 7, 2, 2);
    p.drawRect(5, 10, 2, 2);
    return pixmap;
}

}  // namespace pictures

}  // namespace platform::ui
