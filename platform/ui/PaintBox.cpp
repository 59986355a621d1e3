/*
 * Qt's paint events and direct PaintTo calls both reach the handler by one path, which records the
 * exposed part, clipped to the box, for ClipRect while the handler runs.
 */
#include "platform/ui/PaintBox.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/Application.h"

namespace platform::ui {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::PaintTo(QPainter& canvas) { PaintTo(canvas, rect()); }

void TPaintBox::PaintTo(QPainter& canvas, const QRect& exposed) {
    if (!FOnPaint)
        return;
    // The flag is cleared once Guard returns, so ClipRect falls back to the whole box between
    // paints.
    FPainting = true;
    FClipRect = exposed.intersected(rect());
    Guard([&] { FOnPaint(canvas); });
    FPainting = false;
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter canvas(this);
    PaintTo(canvas, event->rect());
}

}  // namespace platform::ui
