/*
 * Implements the window-test helpers. WhenModal queues a script for the next event-loop turn,
 * which happens inside the modal loop of the dialog shown right after the call. TypeText,
 * PasteText and FocusWidget drive and inspect input through QTest and QApplication.
 */
#include "tests/testmain/GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <exception>

namespace platform::ui::test {

void WhenModal(std::function<void(QWidget* dialog)> script) {
    // A zero-delay timer fires only once the event loop runs again, so the caller must show the
    // dialog after this call.
    QTimer::singleShot(0, [script = std::move(script)] {
        // QPointer turns null if the script deletes the dialog, so the checks after the script
        // stay valid.
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog is showing";
            return;
        }
        // The offscreen platform does not activate windows by itself, and
        // focus moves only inside the active window.
        QApplication::setActiveWindow(dialog);
        try {
            script(dialog);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the script raised: " << e.what();
        }
        // Closing here keeps a forgotten dialog from blocking its modal loop and hanging the test;
        // done(0) also ends a QDialog's exec.
        if (dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            ADD_FAILURE() << "the script left the dialog open";
            if (auto* modal = qobject_cast<QDialog*>(dialog.data()))
                modal->done(0);
            else
                dialog->hide();
        }
    });
}

void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        // QTest knows keys for ASCII only: send the character as the key's text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

void PasteText(QWidget* widget, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

QWidget* FocusWidget() { return QApplication::focusWidget(); }

}  // namespace platform::ui::test
