#pragma once

// Each program's icon, 32 x 32 pixels in the 16 colours of the classic
// desktop palette, drawn for this suite.

#include <QPixmap>

namespace shared {

QPixmap LexmaraIcon();       // a page of strings with a language tag
QPixmap PixvaneIcon();       // a grid of pixels with a pencil
QPixmap VistrelIcon();       // a monitor showing lines of text
QPixmap VistrelAboutIcon();  // the monitor with a "V": the console's about box

}  // namespace shared
