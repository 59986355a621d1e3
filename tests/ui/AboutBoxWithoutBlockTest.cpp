#include <gtest/gtest.h>

#include <QLabel>

#include "shared/Icons.h"
#include "shared/frmAbout.h"

// This test program carries no version block.
TEST(AboutBoxWithoutVersionBlock, ShowsEmptyLabelsAndTheBareVersionWord) {
    shared::TAboutBox box(shared::PixvaneIcon());
    EXPECT_EQ(box.lblProductName->text(), "");
    EXPECT_EQ(box.lblCopyright->text(), "");
    EXPECT_EQ(box.lblComments->text(), "");
    EXPECT_EQ(box.lblVersion->text(), "Version ");
}
