#pragma once

// The only place where the model's 8-bit texts meet Qt's UTF-16: every
// conversion goes through the machine's ANSI code page.

#include <QString>

#include "platform/base/Exception.h"

namespace platform::ui {

QString ToQString(const AnsiString& text);
// A character the code page lacks becomes the code page's default character.
AnsiString ToAnsi(const QString& text);
// A file name from the desktop (a dialog's choice): raises
// platform::EFileNameError when the code page cannot hold it, since a
// mangled name would lead to another file.
AnsiString ToAnsiFileName(const QString& fileName);

}  // namespace platform::ui
