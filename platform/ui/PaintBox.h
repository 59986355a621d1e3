#pragma once

// A surface that the program paints itself: each paint runs the handler with
// a painter on the box, through the guard.

#include <QWidget>

#include <functional>

class QPainter;

namespace platform::ui {

class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    void SetOnPaint(std::function<void(QPainter& canvas)> handler) { FOnPaint = std::move(handler); }
    // Paints now (tests draw into a picture of their own this way).
    void PaintTo(QPainter& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&)> FOnPaint;
};

}  // namespace platform::ui
