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
    // Paints now (tests draw into a picture of their own this way): the
    // whole box, or only the part given, as when that part is exposed.
    void PaintTo(QPainter& canvas);
    void PaintTo(QPainter& canvas, const QRect& exposed);
    // The part of the box that the paint in progress has to cover (the
    // bounds of what is exposed), so that a handler can leave the rest
    // undrawn; the whole box outside a paint.
    QRect ClipRect() const { return FPainting ? FClipRect : rect(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&)> FOnPaint;
    bool FPainting = false;
    QRect FClipRect;
};

}  // namespace platform::ui
