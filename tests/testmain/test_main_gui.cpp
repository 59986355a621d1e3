#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Application.h"

// The main of the window tests: an application object on Qt's offscreen
// platform (a test run under a display may set QT_QPA_PLATFORM itself).
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::ui::TApplication app(argc, argv);
    app.SetTitle("Suite Test");
    return RUN_ALL_TESTS();
}
