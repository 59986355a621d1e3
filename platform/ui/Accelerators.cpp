#include "platform/ui/Accelerators.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QShortcutEvent>
#include <QWidget>

namespace platform::ui {

namespace {

class TAcceleratorFilter : public QObject {
public:
    explicit TAcceleratorFilter(QWidget* window) : QObject(window), FWindow(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (!shortcut->isAmbiguous() || QApplication::activeWindow() != FWindow)
            return false;
        for (QLabel* label : FWindow->findChildren<QLabel*>()) {
            QWidget* buddy = label->buddy();
            if (!buddy || !label->isVisible() || !buddy->isVisible() || !buddy->isEnabled())
                continue;
            if (QKeySequence::mnemonic(label->text()) == shortcut->key()) {
                buddy->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        }
        return false;
    }

private:
    QWidget* FWindow;
};

}  // namespace

void PreferLabelAccelerators(QWidget* window) { qApp->installEventFilter(new TAcceleratorFilter(window)); }

}  // namespace platform::ui
