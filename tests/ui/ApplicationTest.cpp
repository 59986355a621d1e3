/*
 * Tests the application's error handling and form list. ErrorBoxText decides when a full stop is
 * added, and Guard turns exceptions into error boxes captioned with the application title, showing
 * nothing for EAbort. Handlers connected with OnEvent are wrapped the same way. Errors raised
 * during a paint or under TNoModalLoop are shown only after the event returns. CreateForm builds
 * forms in order, the first becoming the main window.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "platform/base/Dialogs.h"
#include "platform/ui/Application.h"
#include "platform/ui/PaintBox.h"

using namespace platform;
using namespace platform::ui;

TEST(ErrorBox, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
    // A full stop follows only a last character above '.', so '?', '7', '/' and a byte above 127
    // get one, while '!', ')', a blank, '-' and an empty message do not.
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Duplicate string number ID", "Duplicate string number ID."},
        {"Invalid number identifier.", "Invalid number identifier."},
        {"Why?", "Why?."},  // "?" sorts after "."
        {"Stop!", "Stop!"},  // "!" sorts before "."
        {"(none)", "(none)"},
        {"ends in a blank ", "ends in a blank "},
        {"value 7", "value 7."},
        {"path/", "path/."},
        {"-", "-"},
        {"\xE8", "\xE8."},  // a code-page letter above 127
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << '"' << c.message << '"';
}

TEST(Guard, AnExceptionBecomesTheErrorBoxCaptionedWithTheTitle) {
    TScriptedDialogs dialogs;
    dialogs.messageAnswers = {mrOk};
    bool ranOn = false;
    Guard([&] {
        throw Exception("Duplicate string text ID");
        // Never reached, since the throw leaves the lambda; ranOn confirms it.
        ranOn = true;
    });
    EXPECT_FALSE(ranOn);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const TMessageRequest& box = dialogs.messages[0];
    EXPECT_EQ(box.text, "Duplicate string text ID.");
    EXPECT_EQ(box.caption, Application().Title());
    EXPECT_EQ(box.kind, TMsgDlgType::mtError);
    EXPECT_EQ(box.buttons, std::vector<TMsgDlgBtn>{TMsgDlgBtn::mbOK});
}

TEST(Guard, TheSilentAbortShowsNothing) {
    TScriptedDialogs dialogs;
    Guard([] { throw EAbort(); });
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(Guard, HandlersConnectedThroughItNeverLetAnExceptionIntoQt) {
    TScriptedDialogs dialogs;
    dialogs.messageAnswers = {mrOk};
    QPushButton button;
    int clicks = 0;
    OnEvent(&button, &QPushButton::clicked, &button, [&] {
        ++clicks;
        throw std::runtime_error("disk full");
    });
    // The pressed handler's EAbort is silent, so the one box comes from clicked; a single mouse
    // click fires both signals.
    OnEvent(&button, &QPushButton::pressed, &button, [] { throw EAbort(); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "disk full.");
}

namespace {

// Records, for every box asked for, whether the code that asked it was still
// inside the repaint that the test runs.
class TPaintWatchingDialogs : public TScriptedDialogs {
public:
    bool InRepaint = false;
    std::vector<bool> AskedInRepaint;

    TModalResult MessageDlg(const TMessageRequest& request) override {
        AskedInRepaint.push_back(InRepaint);
        return TScriptedDialogs::MessageDlg(request);
    }
};

}  // namespace

TEST(Guard, AnErrorInAPaintOrWhereNoModalLoopMayRunIsShownOnceTheEventHasEnded) {
    TPaintWatchingDialogs dialogs;
    dialogs.messageAnswers = {mrOk, mrOk};
    TPaintBox box;
    bool failing = false;
    box.SetOnPaint([&](QPainter&) {
        if (failing)
            throw Exception("Cannot draw");
    });
    box.resize(40, 30);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    failing = true;
    dialogs.InRepaint = true;
    // repaint paints at once, so the throw happens while InRepaint is true; the box must wait for
    // the next processEvents, where AskedInRepaint records false.
    box.repaint();
    dialogs.InRepaint = false;
    failing = false;
    EXPECT_TRUE(dialogs.messages.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot draw.");
    EXPECT_EQ(dialogs.AskedInRepaint, std::vector<bool>{false});

    {
        const TNoModalLoop noBoxHere;
        // Guard reports false because the call threw; the box is held back and appears only at the
        // processEvents after the scope.
        EXPECT_FALSE(Guard([] { throw Exception("Not now"); }));
        EXPECT_EQ(dialogs.messages.size(), 1u);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Not now.");
}

TEST(Application, FormsAreMadeInOrderAndTheFirstIsTheMainWindow) {
    std::vector<int> order;
    struct Probe : QWidget {
        Probe(std::vector<int>& order, int n) : order(order), n(n) { order.push_back(n); }
        ~Probe() override { order.push_back(-n); }
        std::vector<int>& order;
        int n;
    };
    Probe* first = nullptr;
    Probe* second = nullptr;
    // CreateForm constructs a Probe from the extra arguments and stores it in the pointer; the
    // first form made becomes MainForm.
    Application().CreateForm(first, order, 1);
    Application().CreateForm(second, order, 2);
    EXPECT_EQ(Application().MainForm(), first);
    Application().DestroyForms();
    // Built 1 then 2, destroyed in reverse: -2 before -1.
    EXPECT_EQ(order, (std::vector<int>{1, 2, -2, -1}));
    EXPECT_EQ(Application().MainForm(), nullptr);
}
