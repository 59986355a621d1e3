/*
 * Tests PreferControlAccelerators on a main window where the File menu, a check box and later a
 * label all use Alt+F. A visible, enabled check box takes the letter and toggles at once, and the
 * menu keeps the letter otherwise. A label's letter still focuses its buddy. The fixture starts
 * with focus in an unrelated field and closes any popup left open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/Accelerators.h"
#include "tests/testmain/GuiTest.h"

using namespace platform::ui;
using platform::ui::test::FocusWidget;

namespace {

// A window whose "&File" menu shares its letter with a field's label and a
// check box, the way a frame's controls sit under the main window's menus.
struct AcceleratorWindow : ::testing::Test {
    AcceleratorWindow() {
        file = window.menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&Exit"));
        auto* page = new QWidget(&window);
        auto* layout = new QVBoxLayout(page);
        edit = new QLineEdit(page);
        label = new QLabel(QStringLiteral("&Name:"), page);
        label->setBuddy(edit);
        other = new QLineEdit(page);
        box = new QCheckBox(QStringLiteral("&Function without parameters"), page);
        for (QWidget* control : std::initializer_list<QWidget*>{label, edit, other, box})
            layout->addWidget(control);
        window.setCentralWidget(page);
        PreferControlAccelerators(&window);
        QObject::connect(box, &QCheckBox::clicked, [this](bool checked) { clicks.push_back(checked); });
        window.show();
        // Activated by hand, as in WhenModal, so setFocus and the Alt keys reach the window's
        // controls.
        QApplication::setActiveWindow(&window);
        // Focus starts away from the box, so the tests can see the accelerator move it there.
        other->setFocus();
    }
    ~AcceleratorWindow() override {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    void Alt(Qt::Key key) { QTest::keyClick(&window, key, Qt::AltModifier); }

    QMainWindow window;
    QMenu* file = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    QCheckBox* box = nullptr;
    std::vector<bool> clicks;
};

}  // namespace

TEST_F(AcceleratorWindow, ACheckBoxInSightWinsTheMenusLetterAndIsClickedAtOnce) {
    Alt(Qt::Key_F);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(clicks, std::vector<bool>{true});
    EXPECT_EQ(FocusWidget(), box);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Every press toggles it again.
    other->setFocus();
    Alt(Qt::Key_F);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(AcceleratorWindow, TheMenuKeepsItsLetterWhereNoControlInSightClaimsIt) {
    const struct {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"hidden", [this] { box->hide(); }},
        {"disabled", [this] { box->setEnabled(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first restores a visible, enabled box, since the previous case hid or disabled
        // it.
        box->show();
        box->setEnabled(true);
        c.setUp();
        Alt(Qt::Key_F);
        EXPECT_EQ(QApplication::activePopupWidget(), file);
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(clicks.empty());
        // Closes the menu this case opened so the next Alt+F does not land in an open popup.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
}

TEST_F(AcceleratorWindow, ALabelsAcceleratorStillMovesTheFocusToItsField) {
    // With the box hidden, the label now shares the letter F with the menu.
    label->setText(QStringLiteral("&File name:"));
    box->hide();
    Alt(Qt::Key_F);
    EXPECT_EQ(FocusWidget(), edit);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
