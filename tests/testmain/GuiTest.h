#pragma once

// Helpers for tests that drive the windows.

#include <QString>
#include <QWidget>

#include <functional>

namespace platform::ui::test {

// Runs the script from inside the next modal loop, once the dialog is up
// (call it just before the code that shows the dialog). The script gets the
// dialog and must close it; a dialog left open fails the test and is closed.
void WhenModal(std::function<void(QWidget* dialog)> script);

// Types the text into the widget key by key, letters beyond ASCII included.
void TypeText(QWidget* widget, const QString& text);

// Pastes the text into the widget from the clipboard, with Ctrl+V.
void PasteText(QWidget* widget, const QString& text);

// The widget that has the keyboard focus, or none.
QWidget* FocusWidget();

}  // namespace platform::ui::test
