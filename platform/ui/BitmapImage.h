#pragma once

// Bitmaps of the suite's own reader drawn through Qt: a conversion to QImage
// for every bit depth and form the reader accepts, and stretched drawing in
// which every pixel becomes a block (no smoothing).

#include <QImage>
#include <QRect>

class QPainter;

namespace platform {
class TBitmap;
class TGraphic;
}  // namespace platform

namespace platform::ui {

// The bitmap as a 32-bit RGB image, top row first: colour-table bitmaps of
// 1, 2, 4 and 8 bits (run-length encoded ones decoded; an index beyond the
// table shows black), 16 and 32 bits with the default or the stored masks,
// and 24 bits. An empty bitmap gives a null image.
QImage ImageOf(const TBitmap& bitmap);

// Draws the graphic scaled into the rectangle, without smoothing; draws
// nothing for no graphic, an empty one or a kind it cannot convert.
void StretchDraw(QPainter& canvas, const QRect& rect, const TGraphic* graphic);

}  // namespace platform::ui
