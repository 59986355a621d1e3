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

// The bitmap as an image, top row first, in a form no larger than it needs:
// 1-bit bitmaps one bit a pixel, 2-, 4- and 8-bit ones one byte a pixel
// (run-length encoded ones decoded), each with the bitmap's colours (an index
// beyond its table shows black); 16 and 32 bits with the default or the
// stored masks, and 24 bits, as 32-bit RGB. An empty bitmap, or one too large
// to hold, gives a null image. A run-length bitmap whose rows were not in
// memory lets go of them again afterwards.
QImage ImageOf(const TBitmap& bitmap);

// Draws the graphic scaled into the rectangle, without smoothing; draws
// nothing for no graphic, an empty one or a kind it cannot convert.
void StretchDraw(QPainter& canvas, const QRect& rect, const TGraphic* graphic);

// One graphic's image for repeated drawing: converted on the first draw and
// kept for the draws after it, until another graphic is given or it is let
// go. Each draw covers only the exposed part of the target, so a repaint
// costs what is on screen and not what the graphic holds.
//
//     preview.SetGraphic(picture->Graphic());       // in the show operation
//     preview.StretchDraw(canvas, target, exposed); // in every paint
class TGraphicImage {
public:
    // A graphic other than the one held drops the converted image; the
    // same one keeps it. The graphic must outlive its use here.
    void SetGraphic(const TGraphic* graphic);
    const TGraphic* Graphic() const { return FGraphic; }
    // Drops the converted image; the next draw converts again.
    void Release();
    // The converted image; null before the first draw and after Release.
    const QImage& Image() const { return FImage; }

    // Draws the graphic scaled into rect, but only where rect meets exposed;
    // the pixels drawn are those a draw of the whole graphic gives there.
    void StretchDraw(QPainter& canvas, const QRect& rect, const QRect& exposed);

private:
    const TGraphic* FGraphic = nullptr;
    QImage FImage;
    bool FConverted = false;
};

}  // namespace platform::ui
