/*
 * Sets its control's fixed width while dragged: a left press records the pointer's screen x and
 * the control's width, and each move applies the difference.
 */
#include "platform/ui/Splitter.h"

#include <QMouseEvent>

#include <algorithm>

namespace platform::ui {

TSplitter::TSplitter(QWidget* control, QWidget* parent, int width) : QWidget(parent), FControl(control) {
    setFixedWidth(width);
    setCursor(Qt::SplitHCursor);
}

void TSplitter::SetControlWidth(int width) {
    // Something of the row beyond the bar stays visible.
    const int room = parentWidget() ? parentWidget()->width() - this->width() - FMinSize : width;
    FControl->setFixedWidth(std::max(FMinSize, std::min(width, room)));
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FStartX = event->globalPosition().toPoint().x();
    FStartWidth = FControl->width();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (FDragging)
        SetControlWidth(FStartWidth + event->globalPosition().toPoint().x() - FStartX);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        FDragging = false;
}

}  // namespace platform::ui
