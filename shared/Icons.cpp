/*
 * Draws each program's 32 by 32 icon on a transparent pixmap with QPainter, in a fixed palette of
 * sixteen colours. Each public function takes a fresh canvas from Canvas and paints outlined
 * shapes through Rect, plus lines, polygons or text. Both console icons start from the case and
 * screen that Monitor draws, and differ only in what they put on its screen.
 */
#include "shared/Icons.h"

#include <QPainter>

namespace shared {

namespace {

// The 16 colours the icons are drawn in.
namespace vga {
const QColor black(0, 0, 0), maroon(128, 0, 0), green(0, 128, 0), olive(128, 128, 0), navy(0, 0, 128),
    purple(128, 0, 128), teal(0, 128, 128), silver(192, 192, 192), grey(128, 128, 128), red(255, 0, 0),
    lime(0, 255, 0), yellow(255, 255, 0), blue(0, 0, 255), fuchsia(255, 0, 255), aqua(0, 255, 255),
    white(255, 255, 255);
}  // namespace vga

// A transparent fill lets the background show through every pixel that no shape covers.
QPixmap Canvas() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// w and h are outer sizes: drawRect with a one-pixel pen covers one pixel more than its width and
// height, so subtracting 1 makes the outline span exactly w by h. For example, Rect(p, 1, 2, 30,
// 22, ...) covers x 1 to 30 and y 2 to 23.
void Rect(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& edge) {
    p.setPen(edge);
    p.setBrush(fill);
    p.drawRect(x, y, w - 1, h - 1);
}

// The white lines inside the top and left of the silver case give it a raised edge. The navy
// screen spans x 4 to 27 and y 5 to 20, so drawing inside x 5 to 26 and y 6 to 19 stays within its
// grey border.
void Monitor(QPainter& p) {
    Rect(p, 1, 2, 30, 22, vga::silver, vga::black);
    p.setPen(vga::white);
    p.drawLine(2, 3, 29, 3);
    p.drawLine(2, 3, 2, 22);
    Rect(p, 4, 5, 24, 16, vga::navy, vga::grey);
    Rect(p, 12, 24, 8, 3, vga::grey, vga::black);
    Rect(p, 6, 27, 20, 4, vga::silver, vga::black);
}

}  // namespace

QPixmap LexmaraIcon() {
    QPixmap icon = Canvas();
    QPainter p(&icon);
    // The page with a folded corner.
    p.setPen(vga::black);
    p.setBrush(vga::white);
    p.drawPolygon(QPolygon({QPoint(4, 1), QPoint(21, 1), QPoint(27, 7), QPoint(27, 30), QPoint(4, 30)}));
    p.setBrush(vga::silver);
    p.drawPolygon(QPolygon({QPoint(21, 1), QPoint(21, 7), QPoint(27, 7)}));
    // Lines of strings.
    p.setPen(vga::navy);
    // y takes 10, 14, 18, 22 and 26. Only 10, 18 and 26 give y % 8 == 2, so those lines run to x
    // 23 and the others stop at 19.
    for (int y = 10; y <= 26; y += 4)
        p.drawLine(8, y, y % 8 == 2 ? 23 : 19, y);
    // The language tag.
    Rect(p, 14, 17, 17, 12, vga::yellow, vga::maroon);
    p.setPen(vga::maroon);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(10);
    font.setBold(true);
    // Aliased text keeps every pixel in the palette's colours, with no blended edges.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.drawText(QRect(14, 17, 17, 12), Qt::AlignCenter, QStringLiteral("Aa"));
    return icon;
}

QPixmap PixvaneIcon() {
    QPixmap icon = Canvas();
    QPainter p(&icon);
    const QColor cells[4][4] = {{vga::red, vga::yellow, vga::lime, vga::aqua},
                                {vga::yellow, vga::white, vga::white, vga::blue},
                                {vga::green, vga::white, vga::fuchsia, vga::purple},
                                {vga::teal, vga::blue, vga::purple, vga::black}};
    // Cells step 6 pixels but are 7 wide, so neighbours share one grey edge line. Column 3 starts
    // at x 20 and ends at 26.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            Rect(p, 2 + column * 6, 2 + row * 6, 7, 7, cells[row][column], vga::grey);
    // The pencil across the lower right corner.
    p.setPen(vga::black);
    p.setBrush(vga::olive);
    p.drawPolygon(QPolygon({QPoint(30, 18), QPoint(31, 20), QPoint(20, 31), QPoint(17, 31), QPoint(17, 28),
                            QPoint(28, 17)}));
    // The tip is drawn second, over the body's end, and uses three of the body's corners.
    p.setBrush(vga::yellow);
    p.drawPolygon(QPolygon({QPoint(17, 28), QPoint(20, 31), QPoint(17, 31)}));
    return icon;
}

QPixmap VistrelIcon() {
    QPixmap icon = Canvas();
    QPainter p(&icon);
    Monitor(p);
    p.setPen(vga::lime);
    // y takes 8, 11, 14 and 17. The last line stops at x 12, just before the cursor block, which
    // covers x 13 to 15 and y 16 to 17.
    for (int y = 8; y <= 17; y += 3)
        p.drawLine(6, y, y == 17 ? 12 : 23, y);
    Rect(p, 13, 16, 3, 2, vga::lime, vga::lime);  // the cursor
    return icon;
}

QPixmap VistrelAboutIcon() {
    QPixmap icon = Canvas();
    QPainter p(&icon);
    Monitor(p);
    p.setPen(QPen(vga::aqua, 2));
    p.drawPolyline(QPolygon({QPoint(10, 8), QPoint(16, 18), QPoint(22, 8)}));
    p.setPen(vga::yellow);
    p.drawPoint(25, 7);
    p.drawPoint(7, 17);
    return icon;
}

}  // namespace shared
