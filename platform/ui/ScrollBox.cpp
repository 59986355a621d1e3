/*
 * Sets the scroll area up so the content sits at the top left corner and keeps its own size rather
 * than being stretched.
 */
#include "platform/ui/ScrollBox.h"

namespace platform::ui {

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TScrollBox::SetContent(QWidget* content) { setWidget(content); }

}  // namespace platform::ui
