#include "platform/ui/Memo.h"

#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

#include <algorithm>

#include "platform/ui/CodePageInput.h"
#include "platform/ui/Strings.h"

namespace platform::ui {

namespace {

const QChar BlockBreak = QChar::ParagraphSeparator;
const QString CrLf = QStringLiteral("\r\n");

qsizetype BreaksIn(const QString& text, qsizetype from, qsizetype count) {
    return std::count(text.cbegin() + from, text.cbegin() + from + count, BlockBreak);
}

// Breaks inside a line (Shift+Enter) and frame marks are typed line breaks as well.
bool IsTypedLineBreak(QChar c) {
    return c == QChar::LineSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// Whether the key types its text, as the edit decides: with Ctrl alone, or
// Ctrl and Shift alone, a key is a command, unless its text is a format mark
// (such as a zero-width non-joiner, which some layouts put on Ctrl+Shift).
// Any other modifier with Ctrl (Alt, which with Ctrl is AltGr, a key of the
// keypad, another group of the layout) leaves it a key that types.
bool TypesText(const QKeyEvent& event) {
    const QString text = event.text();
    if (!text.isEmpty() && text[0].category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    return modifiers != Qt::ControlModifier && modifiers != (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { DocumentChanged(position, removed, added); });
}

void TMemo::SetText(const AnsiString& value) {
    const QString text = ToQString(value);
    QString lines;
    std::vector<QString> breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            breaks.push_back(CrLf);
            ++i;
        } else if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) {
            breaks.push_back(QString(text[i]));
        } else {
            lines += text[i];
            continue;
        }
        lines += QLatin1Char('\n');
    }
    FSetting = true;
    setPlainText(lines);
    FSetting = false;
    FBreaks = std::move(breaks);
    FShown = document()->toRawText();
}

// Read raw: the document's plain text would turn every no-break space into a
// blank, and Czech texts tie one-letter words to the next with one.
AnsiString TMemo::Text() const {
    const QString raw = document()->toRawText();
    QString text;
    size_t next = 0;
    for (QChar c : raw) {
        if (c == BlockBreak)
            text += next < FBreaks.size() ? FBreaks[next++] : CrLf;
        else if (IsTypedLineBreak(c))
            text += CrLf;
        else
            text += c;
    }
    return ToAnsi(text);
}

void TMemo::DocumentChanged(int position, int removed, int added) {
    if (FSetting)
        return;
    const QString now = document()->toRawText();
    // The counts may take in the document's closing break, which the text lacks.
    qsizetype from = std::clamp<qsizetype>(position, 0, std::min(FShown.size(), now.size()));
    qsizetype gone = std::min<qsizetype>(removed, FShown.size() - from);
    qsizetype come = std::min<qsizetype>(added, now.size() - from);
    // A range reported wider than the change keeps the breaks it did not change.
    while (gone > 0 && come > 0 && FShown[from] == now[from]) {
        ++from;
        --gone;
        --come;
    }
    while (gone > 0 && come > 0 && FShown[from + gone - 1] == now[from + come - 1]) {
        --gone;
        --come;
    }
    const auto first = FBreaks.begin() + std::min<qsizetype>(BreaksIn(FShown, 0, from), FBreaks.size());
    const auto last = first + std::min<qsizetype>(BreaksIn(FShown, from, gone), FBreaks.end() - first);
    const auto at = FBreaks.erase(first, last);
    FBreaks.insert(at, static_cast<size_t>(BreaksIn(now, from, come)), CrLf);
    FShown = now;
}

bool TMemo::Refuses(const QString& text) { return !isReadOnly() && RefuseOutsideCodePage(this, text); }

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (TypesText(*event) && Refuses(event->text())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!Refuses(event->commitString())) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The composition goes on or ends as the input method says, without the text.
    QInputMethodEvent withoutText(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&withoutText);
    event->accept();
}

void TMemo::dragEnterEvent(QDragEnterEvent* event) {
    // Refused here, the drop leaves the dragged text where it was.
    if (Refuses(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    return QPlainTextEdit::canInsertFromMimeData(source) && CharactersOutsideCodePage(source->text()).isEmpty();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    const QString text = source->text();
    if (!source->hasText() || Refuses(text))
        return;
    // The plain text alone, the one just checked: given a Markdown form
    // first, the edit would put in its rendering instead.
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

}  // namespace platform::ui
