/*
 * Checks that TUpDown asks its OnChangingEx handler before each step, with the wanted position and
 * direction, and obeys its answer. Clicks, SetPosition and StepUp all ask. The range limit is
 * applied after the handler is asked, and a handler that throws refuses the step and leads to one
 * message box.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "platform/base/Dialogs.h"
#include "platform/ui/UpDown.h"

using namespace platform;
using namespace platform::ui;

TEST(UpDown, AsksBeforeEachStepWithTheWantedPosition) {
    TUpDown upDown;
    // Worked through with range 0 to 3: Up asks 1 and moves. A refused Up asks 2 and stays at 1.
    // Down asks 0 and moves. A second Down asks -1 and stays at 0. SetPosition(3) asks with
    // updNone, and StepUp at 3 asks 4 and stays.
    upDown.SetRange(0, 3);
    std::vector<std::pair<int, TUpDownDirection>> asked;
    bool allow = true;
    upDown.SetOnChangingEx([&](bool& allowChange, int newValue, TUpDownDirection direction) {
        asked.emplace_back(newValue, direction);
        allowChange = allow;
    });
    upDown.show();
    QTest::mouseClick(upDown.UpButton(), Qt::LeftButton);
    EXPECT_EQ(upDown.Position(), 1);
    allow = false;
    QTest::mouseClick(upDown.UpButton(), Qt::LeftButton);
    EXPECT_EQ(upDown.Position(), 1);
    allow = true;
    QTest::mouseClick(upDown.DownButton(), Qt::LeftButton);
    QTest::mouseClick(upDown.DownButton(), Qt::LeftButton);  // below the range: asked, kept at 0
    EXPECT_EQ(upDown.Position(), 0);
    upDown.SetPosition(3);
    upDown.StepUp();
    EXPECT_EQ(upDown.Position(), 3);
    using D = TUpDownDirection;
    EXPECT_EQ(asked, (std::vector<std::pair<int, D>>{
                         {1, D::updUp}, {2, D::updUp}, {0, D::updDown}, {-1, D::updDown}, {3, D::updNone}, {4, D::updUp}}));
}

TEST(UpDown, AHandlerThatRaisesRefusesTheStep) {
    // Answers the one box with OK and records it in `messages`.
    TScriptedDialogs dialogs;
    dialogs.messageAnswers = {mrOk};
    TUpDown upDown;
    upDown.SetOnChangingEx([](bool&, int, TUpDownDirection) { throw Exception("Duplicate string text ID"); });
    upDown.StepUp();
    EXPECT_EQ(upDown.Position(), 0);
    // The exception was shown as one message box instead of leaving StepUp.
    EXPECT_EQ(dialogs.messages.size(), 1u);
}
