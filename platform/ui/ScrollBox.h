#pragma once

// A box without bevels that scrolls its content when the content is larger
// than the box. The content keeps the size the program gives it.
//
//     auto* box = new TScrollBox(parent);
//     auto* paintBox = new TPaintBox;  box->SetContent(paintBox);  paintBox->resize(40, 20);

#include <QScrollArea>

namespace platform::ui {

class TScrollBox : public QScrollArea {
public:
    explicit TScrollBox(QWidget* parent = nullptr);

    // The content, placed at the box's top left corner.
    void SetContent(QWidget* content);
    QWidget* Content() const { return widget(); }
    // Room between the box's edges and the scrolled area.
    void SetMargins(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }
};

}  // namespace platform::ui
