#include "platform/ui/Edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "platform/ui/Application.h"
#include "platform/ui/CodePageInput.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

namespace {

// The character a key press types, or 0 for a key that types none.
char CharacterOf(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Backspace: return 8;
        default: break;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    const AnsiString text = ToAnsi(event.text());
    return text.size() == 1 ? text[0] : 0;
}

// Set while an edit's handler runs. A handler that refuses a value puts the
// focus back into an edit; the edit that loses the focus then must not run
// its own handler again, or two refusing edits would hand the focus to and
// fro without end (and every refusal would be reported twice).
int HandlerDepth = 0;

void RunHandler(const std::function<void()>& handler) {
    ++HandlerDepth;
    Guard(handler);
    --HandlerDepth;
}

}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { TakeCodePageTextOnly(this); }

AnsiString TEdit::Text() const { return ToAnsi(text()); }

void TEdit::SetText(const AnsiString& value) {
    setText(ToQString(value));
    // The cursor goes to the start, as in the system's own edits: a text
    // longer than the edit shows its beginning, not its end.
    setCursorPosition(0);
}

void TEdit::SetReadOnly(bool value) {
    setReadOnly(value);
    QPalette colours = palette();
    const QPalette standard = QApplication::palette(this);
    colours.setBrush(QPalette::Base, standard.brush(value ? QPalette::Button : QPalette::Base));
    setPalette(colours);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // An edit that goes out of sight (its page switched) is not left by the user.
    const bool left = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible();
    if (FOnExit && left && HandlerDepth == 0)
        RunHandler(FOnExit);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    char key = CharacterOf(*event);
    if (key != 0 && FOnKeyPress) {
        RunHandler([&] { FOnKeyPress(key); });
        if (key == 0)
            return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace platform::ui
