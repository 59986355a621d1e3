/*
 * Tests the action framework. Update handlers run when the event loop goes idle, and Execute goes
 * through the error guard and is skipped while disabled. Menus and tool-bar buttons follow an
 * action's caption, picture and enabled state, and status-bar panels and the image list keep their
 * sizes. Error boxes go to a TScriptedDialogs: the tests give it one mrOk per expected box and
 * read the requests from messages.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QToolButton>

#include "platform/base/Dialogs.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ImageList.h"

using namespace platform;
using namespace platform::ui;

namespace {
// Lets the event loop run until it is about to wait once more.
void SpinUntilIdle() {
    QEventLoop loop;
    // A zero-delay timer quits the loop only after it has handled what was already pending.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

TEST(Actions, UpdateHandlersRunWhenTheLoopIsAboutToWait) {
    TActionList list;
    bool projectOpen = false;
    auto* save = new TAction(&list, "&Save Project");
    auto* close = new TAction(&list, "&Close Project");
    auto* open = new TAction(&list, "&Open Project...");
    std::vector<TAction*> served;
    auto whileOpen = [&](TAction& sender) {
        served.push_back(&sender);
        sender.SetEnabled(projectOpen);
    };
    save->SetOnUpdate(whileOpen);
    close->SetOnUpdate(whileOpen);
    // The update handlers have not run before the loop spins; afterwards both actions are off
    // because projectOpen is false.
    SpinUntilIdle();
    EXPECT_FALSE(save->Enabled());
    EXPECT_FALSE(close->Enabled());
    EXPECT_TRUE(open->Enabled());  // no update handler: stays as it is
    EXPECT_TRUE(std::find(served.begin(), served.end(), save) != served.end());
    EXPECT_TRUE(std::find(served.begin(), served.end(), close) != served.end());
    projectOpen = true;
    SpinUntilIdle();
    EXPECT_TRUE(save->Enabled());
}

TEST(Actions, ExecuteRunsThroughTheGuardAndOnlyWhileEnabled) {
    TScriptedDialogs dialogs;
    dialogs.messageAnswers = {mrOk};
    TActionList list;
    auto* action = new TAction(&list, "&Exit");
    int runs = 0;
    action->SetOnExecute([&] {
        ++runs;
        // The guard turns this into one error box, full stop added, answered by the single
        // scripted mrOk.
        throw Exception("Cannot create file x.pas");
    });
    action->Execute();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot create file x.pas.");
    action->SetEnabled(false);
    // While disabled, Execute does not call the handler, so runs stays 1 and no second answer is
    // needed.
    action->Execute();
    EXPECT_EQ(runs, 1);
}

TEST(Actions, MenusAndToolBarFollowTheActionsCaptionPictureAndState) {
    QMainWindow window;
    TImageList images;
    images.Add(pictures::NewDocument());
    images.Add(pictures::OpenFolder());
    TActionList list;
    list.SetImages(&images);
    // The 1 picks the list's second picture, the open folder; the close action gets none, so its
    // menu entry has no icon.
    auto* openProject = new TAction(&list, "&Open Project...", 1);
    auto* closeProject = new TAction(&list, "&Close Project");
    QMenu* file = AddMenu(window.menuBar(), "&File");
    file->addAction(openProject);
    file->addSeparator();
    file->addAction(closeProject);
    bool aboutShown = false;
    QMenu* help = AddMenu(window.menuBar(), "&Help");
    QAction* about = AddMenuItem(help, "&About...", [&] { aboutShown = true; });
    auto* toolBar = new TToolBar(&window);
    window.addToolBar(toolBar);
    toolBar->AddButton(openProject);
    toolBar->AddSpacer(8);

    EXPECT_EQ(file->title(), "&File");
    // Three entries, the separator between the two actions, which is why index 2 is the close
    // action.
    EXPECT_EQ(file->actions().size(), 3);
    EXPECT_EQ(file->actions()[0]->text(), "&Open Project...");
    EXPECT_FALSE(file->actions()[0]->icon().isNull());
    EXPECT_TRUE(file->actions()[2]->icon().isNull());
    auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(openProject));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    openProject->SetEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    about->trigger();
    EXPECT_TRUE(aboutShown);
}

TEST(StatusBar, PanelsOfFixedWidthHoldTheirTexts) {
    TStatusBar bar;
    EXPECT_EQ(bar.AddPanel(80), 0);
    EXPECT_EQ(bar.AddPanel(80), 1);
    bar.SetPanelText(0, "Modified");
    EXPECT_EQ(bar.PanelText(0), "Modified");
    EXPECT_EQ(bar.PanelText(1), "");
    EXPECT_EQ(bar.Panel(1)->width(), 80);
}

TEST(ImageList, PicturesKeepTheListsSize) {
    TImageList images;
    EXPECT_EQ(images.Add(pictures::EmptyCheckBox()), 0);
    EXPECT_EQ(images.Add(QPixmap(32, 32)), 1);
    // The 32 x 32 picture comes back at the list's 16 x 16; index 2 is past the end and gives a
    // null picture.
    EXPECT_EQ(images.Picture(1).size(), QSize(16, 16));
    EXPECT_TRUE(images.Picture(2).isNull());
    // The ticked box differs from the empty one, and both lie on white.
    const QImage empty = images.Picture(0).toImage();
    const QImage ticked = pictures::TickedCheckBox().toImage();
    EXPECT_NE(empty, ticked);
    EXPECT_EQ(QColor(empty.pixel(0, 0)), QColor(Qt::white));
}
