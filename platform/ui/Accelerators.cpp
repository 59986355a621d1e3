/*
 * Gives a label or check box in sight priority over a menu title that shares its accelerator
 * letter. One filter is made for each window and installed on the whole application, so it sees
 * every shortcut event; it acts only on ambiguous shortcuts while its window is the active one. It
 * looks for a label with a buddy first and then for a check box, and consumes the key only when
 * one of them takes it.
 */
#include "platform/ui/Accelerators.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QShortcutEvent>
#include <QWidget>

namespace platform::ui {

namespace {

bool InSight(const QWidget* control) { return control->isVisible() && control->isEnabled(); }

class TAcceleratorFilter : public QObject {
public:
    // The window is the parent, so the filter is freed along with the window.
    explicit TAcceleratorFilter(QWidget* window) : QObject(window), FWindow(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        // An unambiguous key already has a single target, so it is left to Qt.
        if (!shortcut->isAmbiguous() || QApplication::activeWindow() != FWindow)
            return false;
        // Labels are searched before check boxes, so a label wins over a check box that shares its
        // letter.
        return FocusLabelledField(shortcut->key()) || ClickCheckBox(shortcut->key());
    }

private:
    bool FocusLabelledField(const QKeySequence& key) const {
        for (QLabel* label : FWindow->findChildren<QLabel*>()) {
            QWidget* buddy = label->buddy();
            // The label only has to be visible, but the field it points to must also be enabled.
            if (!buddy || !label->isVisible() || !InSight(buddy))
                continue;
            // mnemonic() turns the "&" letter of the text into its key, so "&Project name:" gives
            // Alt+P.
            if (QKeySequence::mnemonic(label->text()) == key) {
                buddy->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        }
        return false;
    }

    // The focus first, so that the field being left applies itself; a field
    // that refuses its value keeps the focus, and then nothing is clicked.
    bool ClickCheckBox(const QKeySequence& key) const {
        for (QCheckBox* box : FWindow->findChildren<QCheckBox*>()) {
            if (!InSight(box) || QKeySequence::mnemonic(box->text()) != key)
                continue;
            box->setFocus(Qt::ShortcutFocusReason);
            if (box->hasFocus())
                box->click();
            // The key is consumed even when the field being left keeps the focus, so the menu does
            // not get it either.
            return true;
        }
        return false;
    }

    QWidget* FWindow;
};

}  // namespace

void PreferControlAccelerators(QWidget* window) { qApp->installEventFilter(new TAcceleratorFilter(window)); }

}  // namespace platform::ui
