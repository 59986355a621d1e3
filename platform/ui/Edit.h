#pragma once

// A one-line edit with the events the frames bind: leaving the edit and a
// typed character, both through the guard. It takes only text that the code
// page holds (CodePageInput.h).
//
//     edName->SetOnExit([this] { edNameExit(); });
//     edName->SetOnKeyPress([this](char& key) { edNameKeyPress(key); });  // key 0: consumed

#include <QLineEdit>

#include <functional>

#include "platform/base/Exception.h"

namespace platform::ui {

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent = nullptr);

    AnsiString Text() const;
    // Puts the cursor at the start of the new text.
    void SetText(const AnsiString& value);
    // A read-only edit keeps the focus and the selection but takes no
    // typing; it shows the button-face colour.
    void SetReadOnly(bool value);

    // Runs when the focus moves to another control of the window; not when
    // the window itself loses the focus, a menu opens, the edit goes out of
    // sight, or another edit's handler moves the focus.
    void SetOnExit(std::function<void()> handler) { FOnExit = std::move(handler); }
    // Runs for a key that types a character: Enter gives 13, Esc 27, Backspace 8,
    // the others their character in the code page. Setting the key to 0 consumes it.
    void SetOnKeyPress(std::function<void(char& key)> handler) { FOnKeyPress = std::move(handler); }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> FOnExit;
    std::function<void(char&)> FOnKeyPress;
};

}  // namespace platform::ui
