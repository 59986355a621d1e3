#pragma once

// A thin bar beside a control aligned to the left of a row: dragging it
// changes that control's width. Hide it together with the control.
//
//     auto* row = new QHBoxLayout;  row->addWidget(tree);  row->addWidget(new TSplitter(tree));  row->addWidget(pages, 1);

#include <QWidget>

namespace platform::ui {

class TSplitter : public QWidget {
public:
    // control: the control whose width the bar sets; width: the bar's own.
    explicit TSplitter(QWidget* control, QWidget* parent = nullptr, int width = 3);

    QWidget* Control() const { return FControl; }
    // The narrowest width the control may be dragged to.
    int MinSize() const { return FMinSize; }
    void SetMinSize(int value) { FMinSize = value; }
    // Gives the control a width within the bounds the row allows.
    void SetControlWidth(int width);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* FControl;
    int FMinSize = 30;
    bool FDragging = false;
    int FStartX = 0;
    int FStartWidth = 0;
};

}  // namespace platform::ui
