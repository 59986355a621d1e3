/*
 * Each conversion passes the text to the code-page routines as a UTF-16 standard string and wraps
 * the result; no conversion logic lives here.
 */
#include "platform/ui/Strings.h"

#include "platform/base/CodePage.h"
#include "platform/base/FileNames.h"

namespace platform::ui {

QString ToQString(const AnsiString& text) { return QString::fromStdU16String(AnsiToUtf16(text)); }

AnsiString ToAnsi(const QString& text) { return Utf16ToAnsi(text.toStdU16String()); }

AnsiString ToAnsiFileName(const QString& fileName) { return AnsiFileName(fileName.toStdU16String()); }

}  // namespace platform::ui
