#pragma once

// An up-down control: two arrow buttons that step a position within a
// range, asking a handler before each step.
//
//     UpDown->SetOnChangingEx([this](bool& allow, int newValue, TUpDownDirection) { ... });

#include <QWidget>

#include <functional>

class QToolButton;

namespace platform::ui {

enum class TUpDownDirection { updNone, updUp, updDown };

class TUpDown : public QWidget {
public:
    // Horizontal: the left button steps down, the right one up.
    explicit TUpDown(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int min, int max);
    int Position() const { return FPosition; }
    // Sets the position (kept within the range); asks the handler first, as
    // a step does, with direction updNone.
    void SetPosition(int value);
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value) { FWrap = value; }

    // Asked before every change with the position the control asks for: its
    // position plus or minus one for a step. Setting allow to false refuses
    // it; a handler that raises refuses it too (after the error box).
    void SetOnChangingEx(std::function<void(bool& allow, int newValue, TUpDownDirection direction)> handler) {
        FOnChangingEx = std::move(handler);
    }

    // The steps a click on a button makes.
    void StepUp() { Step(+1, TUpDownDirection::updUp); }
    void StepDown() { Step(-1, TUpDownDirection::updDown); }
    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

private:
    void Step(int delta, TUpDownDirection direction);
    bool Allowed(int newValue, TUpDownDirection direction);

    QToolButton* FDown;
    QToolButton* FUp;
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    bool FWrap = false;
    std::function<void(bool&, int, TUpDownDirection)> FOnChangingEx;
};

}  // namespace platform::ui
