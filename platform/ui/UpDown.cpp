/*
 * Two auto-repeating tool buttons step a position kept within a range. Every change, whether
 * stepped or set, is offered to the changing handler first and made only if the handler allows it.
 * The buttons take no focus, so clicking them leaves the focus where it was.
 */
#include "platform/ui/UpDown.h"

#include <QBoxLayout>
#include <QToolButton>

#include <algorithm>

#include "platform/ui/Application.h"

namespace platform::ui {

TUpDown::TUpDown(QWidget* parent, Qt::Orientation orientation) : QWidget(parent) {
    const bool horizontal = orientation == Qt::Horizontal;
    auto* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FDown = new QToolButton(this);
    FUp = new QToolButton(this);
    FDown->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    FUp->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    for (QToolButton* button : {FDown, FUp}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    if (horizontal) {
        layout->addWidget(FDown);
        layout->addWidget(FUp);
    } else {
        // Laid out vertically, the up button sits on top, so it is added first.
        layout->addWidget(FUp);
        layout->addWidget(FDown);
    }
    connect(FDown, &QToolButton::clicked, this, [this] { StepDown(); });
    connect(FUp, &QToolButton::clicked, this, [this] { StepUp(); });
}

void TUpDown::SetRange(int min, int max) {
    FMin = min;
    // A max below min is raised to min, and the position is pulled into the new range without
    // asking the handler.
    FMax = std::max(min, max);
    FPosition = std::clamp(FPosition, FMin, FMax);
}

bool TUpDown::Allowed(int newValue, TUpDownDirection direction) {
    if (!FOnChangingEx)
        return true;
    bool allow = true;
    // The change is refused when the handler sets allow to false, and also when Guard returns
    // false.
    return Guard([&] { FOnChangingEx(allow, newValue, direction); }) && allow;
}

void TUpDown::SetPosition(int value) {
    value = std::clamp(value, FMin, FMax);
    // The handler is asked nothing when the clamped value equals the position. For example, in a
    // range of 0 to 100 with the position at 100, SetPosition(150) asks nothing.
    if (value != FPosition && Allowed(value, TUpDownDirection::updNone))
        FPosition = value;
}

void TUpDown::Step(int delta, TUpDownDirection direction) {
    int wanted = FPosition + delta;
    // With wrap on, stepping past either end jumps to the other: at a max of 100, StepUp asks for
    // 0. With wrap off, the handler is asked about the unclamped 101, and the position stays at
    // 100.
    if (FWrap && wanted > FMax)
        wanted = FMin;
    else if (FWrap && wanted < FMin)
        wanted = FMax;
    if (Allowed(wanted, direction))
        FPosition = std::clamp(wanted, FMin, FMax);
}

}  // namespace platform::ui
