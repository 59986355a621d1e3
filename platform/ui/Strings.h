#pragma once

// The only place where the model's 8-bit texts meet Qt's UTF-16: every
// conversion goes through the machine's ANSI code page.

#include <QString>

#include "platform/base/Exception.h"

namespace platform::ui {

QString ToQString(const AnsiString& text);
// A character the code page lacks becomes the code page's default character.
AnsiString ToAnsi(const QString& text);

}  // namespace platform::ui
