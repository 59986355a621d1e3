#include "platform/ui/CodePageInput.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStringList>
#include <QToolTip>
#include <QValidator>

#include "platform/base/CodePage.h"

namespace platform::ui {

namespace {

// A page of another script pasted at once would fill the screen with names.
constexpr qsizetype MaxNamed = 10;

// A character as the message names it: itself where it can be seen, its code
// where it would show as nothing or merge with its neighbours (a blank, a
// format mark, a combining mark, a lone surrogate).
QString Named(const QString& character) {
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                : char32_t(character[0].unicode());
    if (QChar::isPrint(code) && !QChar::isSpace(code) && !QChar::isMark(code))
        return character;
    const QString hex = QString::number(static_cast<uint>(code), 16).toUpper();
    return QStringLiteral("U+") + hex.rightJustified(4, QLatin1Char('0'));
}

// The characters one by one, a surrogate pair as one.
QStringList Characters(const QString& text) {
    QStringList characters;
    for (qsizetype i = 0, length = 1; i < text.size(); i += length) {
        length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        characters.append(text.mid(i, length));
    }
    return characters;
}

// Refuses a line edit's changes that the code page cannot hold. The edit
// undoes such a change itself (keys, pastes, drops and input methods all go
// through the validator) and reports it; the report is told once.
class TCodePageValidator : public QValidator {
public:
    explicit TCodePageValidator(QLineEdit* edit) : QValidator(edit), FEdit(edit) {
        connect(edit, &QLineEdit::inputRejected, this, [this] { TellRefused(); });
    }

    State validate(QString& input, int&) const override {
        FRefused = CharactersOutsideCodePage(input);
        return FRefused.isEmpty() ? Acceptable : Invalid;
    }

    // A drop that the edit would undo is not taken at all: taken, it would
    // remove the text from where it was dragged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QValidator::eventFilter(watched, event);
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        if (FEdit->isReadOnly() || CharactersOutsideCodePage(text).isEmpty())
            return false;
        if (type == QEvent::DragEnter)
            RefuseOutsideCodePage(FEdit, text);
        drop->ignore();
        return true;
    }

private:
    void TellRefused() {
        if (!FRefused.isEmpty())
            RefuseOutsideCodePage(FEdit, FRefused);
        FRefused.clear();
    }

    QLineEdit* FEdit;
    // What the last refused text held that the code page lacks.
    mutable QString FRefused;
};

}  // namespace

QString CharactersOutsideCodePage(const QString& text) {
    return QString::fromStdU16String(platform::CharactersOutsideCodePage(text.toStdU16String()));
}

QString OutsideCodePageMessage(const QString& characters) {
    QStringList names;
    for (const QString& character : Characters(characters))
        names.append(Named(character));
    if (names.size() > MaxNamed) {
        names.resize(MaxNamed);
        names.append(QStringLiteral("..."));
    }
    return QStringLiteral("Cannot use characters outside code page %1: %2")
        .arg(QString::number(AnsiCodePage()), names.join(QStringLiteral(", ")));
}

bool RefuseOutsideCodePage(QWidget* control, const QString& text) {
    const QString outside = CharactersOutsideCodePage(text);
    if (outside.isEmpty())
        return false;
    QApplication::beep();
    // Under the text cursor, where the user looks while typing.
    const QRect cursor = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint at = cursor.isValid() ? cursor.bottomLeft() : QPoint(0, control->height());
    QToolTip::showText(control->mapToGlobal(at), OutsideCodePageMessage(outside), control);
    return true;
}

void TakeCodePageTextOnly(QLineEdit* edit) {
    auto* validator = new TCodePageValidator(edit);
    edit->setValidator(validator);
    edit->installEventFilter(validator);
}

}  // namespace platform::ui
