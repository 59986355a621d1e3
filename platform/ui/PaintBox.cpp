#include "platform/ui/PaintBox.h"

#include <QPainter>

#include "platform/ui/Application.h"

namespace platform::ui {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::PaintTo(QPainter& canvas) {
    if (FOnPaint)
        Guard([&] { FOnPaint(canvas); });
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    PaintTo(canvas);
}

}  // namespace platform::ui
