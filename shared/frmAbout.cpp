/*
 * Reads string values from a program file's version block and shows them in the about dialog.
 * VersionBlockOf loads the whole block. VersionValue finds the string table named by the block's
 * first translation entry and turns its UTF-16 value into an AnsiString. Both give an empty result
 * on any failure, and the two public functions chain them for a named file or the running program.
 * TAboutBox lays out its frames, icon, labels and OK button at fixed pixel positions, then
 * FormCreate fills the labels.
 */
#include "shared/frmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <vector>

#include "platform/base/CodePage.h"
#include "platform/base/TextWriter.h"
#include "platform/base/VersionInfo.h"
#include "platform/ui/Strings.h"

namespace shared {

using namespace platform;
using namespace platform::ui;

const char* const SVersion = "Version";

namespace {

// The file's version block; empty when it has none or it cannot be read.
std::vector<uint8_t> VersionBlockOf(const AnsiString& fileName) {
    // A size of 0 means there is no block or the file cannot be read, so no zero-length buffer is
    // made.
    const uint32_t size = GetFileVersionInfoSize(fileName);
    if (size == 0)
        return {};
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfo(fileName, size, block.data()))
        return {};
    return block;
}

AnsiString VersionValue(const std::vector<uint8_t>& block, const AnsiString& valueName) {
    if (block.empty())
        return {};
    const uint32_t size = static_cast<uint32_t>(block.size());
    const void* value = nullptr;
    uint32_t length = 0;
    // A translation entry is two 16-bit values, language and code page, so fewer than 4 bytes
    // cannot hold even one.
    if (!VerQueryValue(block.data(), size, "\\VarFileInfo\\Translation", value, length) || length < 4)
        return {};
    // Only the first translation entry decides which string table is read.
    const auto* entry = static_cast<const uint8_t*>(value);
    // The bytes are joined low byte first, so the result does not depend on the host's byte order.
    const unsigned language = entry[0] | entry[1] << 8;
    const unsigned codePage = entry[2] | entry[3] << 8;
    // The table name is the language and then the code page, each as four hex digits: language
    // 0x0407 with code page 0x0001 gives "04070001".
    const AnsiString table = IntToHex(language, 4) + IntToHex(codePage, 4);
    if (!VerQueryValue(block.data(), size, "\\StringFileInfo\\" + table + "\\" + valueName, value, length))
        return {};
    const auto* text = static_cast<const uint8_t*>(value);
    std::u16string characters;
    // The loop treats length as a count of 16-bit characters, each read as a little-endian byte
    // pair. It stops at the first zero, so a trailing terminator is not copied.
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8);
        if (c == 0)
            break;
        characters.push_back(c);
    }
    return Utf16ToAnsi(characters);
}

}  // namespace

// Each call reads the file's block again, which is why FormCreate reads it only once for its four
// values.
AnsiString GetVersionInfoStringOf(const AnsiString& fileName, const AnsiString& valueName) {
    return VersionValue(VersionBlockOf(fileName), valueName);
}

AnsiString GetVersionInfoString(const AnsiString& valueName) {
    return GetVersionInfoStringOf(ProgramFileName(), valueName);
}

namespace {

// Plain text format keeps a version string that contains markup from being rendered as rich text.
// The label is sized later, by ShowText.
QLabel* AutoSizeLabel(QWidget* parent, int left, int top) {
    auto* label = new QLabel(parent);
    label->move(left, top);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// adjustSize after setText grows the label to the new text; without it the label would keep its
// earlier size and clip the text.
void ShowText(QLabel* label, const AnsiString& text) {
    label->setText(ToQString(text));
    label->adjustSize();
}

}  // namespace

TAboutBox::TAboutBox(const QPixmap& programIcon, QWidget* parent) : TModalDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    SetCaption("About");
    setFont(DialogFont());
    // The fixed size leaves margins around the panel (x 8 to 288) and the OK button row (y 180 to
    // 204).
    SetFixedClientSize(296, 213);
    SetPosition(TPosition::poMainFormCenter);

    // Lowered outside, raised inside.
    Panel1 = new QFrame(this);
    Panel1->setGeometry(8, 8, 281, 161);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* inner = new QFrame(Panel1);
    // Inset by one pixel, the raised inner frame sits inside the sunken outer one, giving a double
    // bevel.
    inner->setGeometry(1, 1, 279, 159);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, 48, 48);
    // Scaled contents stretch the 32 by 32 icon to fill the 48 by 48 label.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(programIcon);

    lblProductName = AutoSizeLabel(Panel1, 88, 16);
    QFont bold = DialogFont();
    bold.setBold(true);
    bold.setPixelSize(19);
    lblProductName->setFont(bold);
    lblVersion = AutoSizeLabel(Panel1, 88, 40);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setGeometry(8, 72, 265, 2);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    lblCopyright = AutoSizeLabel(Panel1, 8, 80);
    // Unlike the auto-sized labels, this one keeps a fixed 265 by 49 box and wraps, so a long
    // comment breaks into lines instead of widening the label.
    lblComments = new QLabel(Panel1);
    lblComments->setGeometry(8, 104, 265, 49);
    lblComments->setTextFormat(Qt::PlainText);
    lblComments->setWordWrap(true);
    lblComments->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(111, 180, 75, 25);
    SetButtonResult(OKButton, platform::mrOk);
    // Being both the default and the cancel button, OK closes the box with mrOk either way.
    SetDefaultButton(OKButton);
    SetCancelButton(OKButton);

    FormCreate();
}

void TAboutBox::FormCreate() {
    // The program file is read once for all four values.
    const std::vector<uint8_t> block = VersionBlockOf(ProgramFileName());
    ShowText(lblProductName, VersionValue(block, "ProductName"));
    ShowText(lblCopyright, VersionValue(block, "LegalCopyright"));
    // The comment goes in without ShowText so its label keeps the fixed size it wraps within.
    lblComments->setText(ToQString(VersionValue(block, "Comments")));
    // When FileVersion is empty, the label still shows SVersion followed by a space.
    ShowText(lblVersion, AnsiString(SVersion) + " " + VersionValue(block, "FileVersion"));
}

}  // namespace shared
