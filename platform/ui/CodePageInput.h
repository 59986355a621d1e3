#pragma once

// What the user puts into an edit must be text that the code page holds: the
// model keeps code-page bytes, and a character the code page lacks would be
// stored as "?" without anyone seeing it. So an edit takes a typed key, a
// paste, a drop or an input method's text only when the code page holds all
// of it; otherwise it takes none of it, beeps and says beside the control
// which characters the code page lacks:
//
//     Cannot use characters outside code page 1252: ř, ť, č
//
// TEdit and TMemo take their input this way; a plain line edit of a dialog
// does once TakeCodePageTextOnly has been called on it.

#include <QString>

class QLineEdit;
class QWidget;

namespace platform::ui {

// The characters of the text that the code page lacks, each once; empty
// when it holds them all.
QString CharactersOutsideCodePage(const QString& text);

// The message that names the characters.
QString OutsideCodePageMessage(const QString& characters);

// When the text holds characters that the code page lacks: beeps, shows the
// message beside the control and returns true. Otherwise returns false.
bool RefuseOutsideCodePage(QWidget* control, const QString& text);

// From now on the edit refuses typing, pastes, drops and input methods'
// texts that hold characters outside the code page, as above.
void TakeCodePageTextOnly(QLineEdit* edit);

}  // namespace platform::ui
