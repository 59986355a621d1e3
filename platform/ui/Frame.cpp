/*
 * Places a frame into its parent with no margins, and creates labels and edits at fixed positions.
 * The static helpers create each control as a child of the given parent and return it for further
 * setup.
 */
#include "platform/ui/Frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/Edit.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

TFrame::TFrame(QWidget* parent) : QWidget(parent) { setFont(DialogFont()); }

void TFrame::FillParent(QWidget* parent) {
    // A parent that already has a layout keeps it, and the frame is appended to it. The margins
    // are zeroed either way, so the frame reaches the parent's edges.
    auto* layout = parent->layout() ? parent->layout() : new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
}

QLabel* TFrame::PlaceLabel(QWidget* parent, const AnsiString& caption, int left, int top, QWidget* buddy) {
    auto* label = new QLabel(ToQString(caption), parent);
    label->move(left, top);
    // Without a buddy, the caption is set to plain text, so any markup in it is shown as typed.
    if (buddy)
        label->setBuddy(buddy);
    else
        label->setTextFormat(Qt::PlainText);
    // Sized after the caption is set, so the label's width fits its whole text.
    label->adjustSize();
    return label;
}

TEdit* TFrame::PlaceEdit(QWidget* parent, const char* name, int left, int top, int width, bool readOnly) {
    auto* edit = new TEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The height is always 21 pixels; only the position and width come from the caller.
    edit->setGeometry(left, top, width, 21);
    if (readOnly)
        edit->SetReadOnly(true);
    return edit;
}

}  // namespace platform::ui
