#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <sstream>

#include "DriverProcess.h"
#include "driver/TestPattern.h"
#include "platform/base/Exception.h"
#include "platform/base/Thread.h"
#include "vistrel/src/uDisplayLink.h"

using namespace vistrel;
using display_test::TDriverProcess;

namespace {

// Records what the link does to the window and what it draws.
class TFakeView : public TDisplayView {
public:
    bool Visible = false;
    int32_t Width = 393, Height = 286;
    int Layouts = 0;
    int Draws = 0;
    int ThrowOnDraws = 0;
    TRgbImage Picture;

    void ShowScreen() override { Visible = true; }
    void HideScreen() override { Visible = false; }
    void SetScreenSize(int32_t width, int32_t height) override {
        Width = width;
        Height = height;
        ++Layouts;
    }
    void DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) override {
        ++Draws;
        if (ThrowOnDraws > 0) {
            --ThrowOnDraws;
            throw platform::Exception("draw failed");
        }
        Picture = DibToImage(format, bits, zoom);
    }
};

class DisplayLink : public ::testing::Test {
protected:
    void SetUp() override { display_test::UseOwnObjectNamespace(); }
    void TearDown() override {
        Link.CloseDisplay();
        platform::SetWakeMainThread(nullptr);
    }

    // Serves the watcher until the view has been drawn `count` times.
    bool WaitForDraws(int count) {
        for (int i = 0; i < 100 && View.Draws < count; ++i)
            platform::CheckSynchronize(100);
        return View.Draws >= count;
    }

    void ExpectPattern(int32_t width, int32_t height, int bits, int32_t zoom) {
        ASSERT_EQ(View.Picture.Width, width * zoom);
        ASSERT_EQ(View.Picture.Height, height * zoom);
        int wrong = 0;
        for (int32_t y = 0; y < height * zoom; ++y)
            for (int32_t x = 0; x < width * zoom; ++x)
                if (View.Picture.Pixel(x, y) != stand_in::PatternColour(x / zoom, y / zoom, bits) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " at " << bits << " bits, zoom " << zoom;
        EXPECT_EQ(wrong, 0);
    }

    int32_t Zoom = 1;
    TFakeView View;
    TDisplayLink Link{View, Zoom};
};

}  // namespace

TEST_F(DisplayLink, ConsoleStartedFirstCreatesTheObjectsAndDrawsWhenSignalled) {
    Link.OpenDisplay();
    ASSERT_TRUE(Link.Linked());
    TDriverProcess driver;
    ASSERT_EQ(driver.Ready, "ok ready");
    EXPECT_EQ(driver.Command("get changed"), "-1");
    EXPECT_GE(std::stoll(driver.Command("get mapping.size")), int64_t(DisplayMappingSize));
    ASSERT_EQ(driver.Command("screen 16 8 8"), "");
    ASSERT_EQ(driver.Command("signal"), "");
    ASSERT_TRUE(WaitForDraws(1));
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 16);
    EXPECT_EQ(View.Height, 8);
    EXPECT_EQ(driver.Command("get changed"), "0");
    ExpectPattern(16, 8, 8, 1);
}

TEST_F(DisplayLink, ConsoleStartedAfterTheDriverOpensItsObjectsAndLaysOutAtOnce) {
    TDriverProcess driver;
    ASSERT_EQ(driver.Command("screen 20 10 8 top-down"), "");
    ASSERT_EQ(driver.Command("set changed 0"), "");
    Link.OpenDisplay();
    ASSERT_TRUE(Link.Linked());
    EXPECT_EQ(driver.Command("get changed"), "-1");
    Link.UpdateDisplay(nullptr);
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 20);
    EXPECT_EQ(View.Height, 10);
    ExpectPattern(20, 10, 8, 1);
}

TEST_F(DisplayLink, GeometryChangesAndZoomChangesResizeTheScreen) {
    TDriverProcess driver;
    driver.Command("screen 30 20 8");
    Link.OpenDisplay();
    Link.UpdateDisplay(nullptr);
    Link.SetZoom(2);
    EXPECT_EQ(Zoom, 2);
    EXPECT_EQ(View.Width, 60);
    EXPECT_EQ(View.Height, 40);
    const int layouts = View.Layouts;
    Link.SetZoom(2);
    EXPECT_EQ(View.Layouts, layouts);  // the same zoom changes nothing

    driver.Command("screen 40 25 4");
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(View.Draws + 1));
    EXPECT_EQ(View.Width, 80);
    EXPECT_EQ(View.Height, 50);
    ExpectPattern(40, 25, 4, 2);
}

TEST_F(DisplayLink, AnInactiveScreenIsHiddenAndLaidOutWhenItComesBack) {
    TDriverProcess driver;
    Link.OpenDisplay();
    driver.Command("screen 12 6 8");
    driver.Command("set active 0");
    Link.UpdateDisplay(nullptr);
    EXPECT_FALSE(View.Visible);
    EXPECT_EQ(View.Layouts, 0);
    EXPECT_EQ(driver.Command("get changed"), "1");  // kept for when the screen returns
    driver.Command("set active 1");
    Link.UpdateDisplay(nullptr);
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 12);
    EXPECT_EQ(View.Layouts, 1);
}

TEST_F(DisplayLink, DrawsEveryDepthInBothRowOrdersAtBothZooms) {
    TDriverProcess driver;
    Link.OpenDisplay();
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (const char* order : {"bottom-up", "top-down"})
            for (int32_t zoom : {1, 2}) {
                SCOPED_TRACE(std::to_string(bits) + " bits " + order + " zoom " + std::to_string(zoom));
                Link.SetZoom(zoom);
                // 13 pixels: rows that end inside a 32-bit word at every depth.
                ASSERT_EQ(driver.Command("screen 13 7 " + std::to_string(bits) + " " + order), "");
                Link.UpdateDisplay(nullptr);
                EXPECT_EQ(View.Width, 13 * zoom);
                EXPECT_EQ(View.Height, 7 * zoom);
                ExpectPattern(13, 7, bits, zoom);
            }
}

TEST_F(DisplayLink, KeysBeyondSixteenAreDroppedAndTheQueueWraps) {
    TDriverProcess driver;
    Link.OpenDisplay();
    for (uint16_t code = 1; code <= 17; ++code)
        Link.PutKey(code);
    EXPECT_EQ(driver.Command("get key.count"), "16");
    EXPECT_EQ(driver.Command("get key.write"), "0");
    EXPECT_EQ(driver.Command("keys"),
              "0x001 0x002 0x003 0x004 0x005 0x006 0x007 0x008 0x009 0x00A 0x00B 0x00C 0x00D 0x00E 0x00F 0x010");
    Link.PutKey(0x111);
    Link.PutKey(13);
    EXPECT_EQ(driver.Command("get key.write"), "2");
    EXPECT_EQ(driver.Command("keys"), "0x111 0x00D");
}

TEST_F(DisplayLink, MouseButtonsAreQueuedAndMovesOverwrite) {
    TDriverProcess driver;
    Link.OpenDisplay();
    Link.PutMouseEvent(1000, 5, 6, mbLeftButton);
    Link.PutMouseEvent(1010, 5, 7, 0);
    Link.PutMouseState(1, 2, 0);
    Link.PutMouseState(7, 8, mbLeftButton | mbRightButton);
    EXPECT_EQ(driver.Command("mouse-events"), "1,5,6 0,5,7");
    EXPECT_EQ(driver.Command("mouse"), "3,7,8");
    for (int i = 0; i < 17; ++i)
        Link.PutMouseEvent(uint32_t(i), uint16_t(i), 0, 0);
    std::istringstream events(driver.Command("mouse-events"));
    std::string entry, last;
    int count = 0;
    while (events >> entry)
        last = entry, ++count;
    EXPECT_EQ(count, 16);
    EXPECT_EQ(last, "0,15,0");
}

TEST_F(DisplayLink, HostileHeaderValuesHideTheScreenUntilTheHeaderIsSane) {
    TDriverProcess driver;
    Link.OpenDisplay();
    const char* hostile[] = {
        "width 0",         "width -8",      "height 0",       "height -2147483648", "width 2147483647",
        "height 100000",   "bpp 0",         "bpp 7",          "bpp 65535",          "compression 1",
        "width 4096\nset height 4096\nset bpp 32",  // more pixels than the mapping holds
    };
    for (const char* values : hostile) {
        SCOPED_TRACE(values);
        ASSERT_EQ(driver.Command("screen 8 8 8"), "");
        Link.UpdateDisplay(nullptr);
        ASSERT_TRUE(View.Visible);
        std::istringstream lines(std::string("set ") + values);
        for (std::string line; std::getline(lines, line);)
            ASSERT_EQ(driver.Command(line), "");
        driver.Command("set changed 1");
        Link.UpdateDisplay(nullptr);
        EXPECT_FALSE(View.Visible);
        driver.Command("set changed 0");  // a change without the mark must not be drawn from the old view either
        Link.UpdateDisplay(nullptr);
        EXPECT_FALSE(View.Visible);
    }
    ASSERT_EQ(driver.Command("screen 9 5 24"), "");
    Link.UpdateDisplay(nullptr);
    EXPECT_TRUE(View.Visible);
    ExpectPattern(9, 5, 24, 1);
}

TEST_F(DisplayLink, AGeometryChangedWithoutTheMarkIsMappedAnew) {
    TDriverProcess driver;
    Link.OpenDisplay();
    driver.Command("screen 8 8 8");
    Link.UpdateDisplay(nullptr);
    driver.Command("screen 600 400 24");
    driver.Command("set changed 0");
    Link.UpdateDisplay(nullptr);
    EXPECT_EQ(View.Width, 600);
    ExpectPattern(600, 400, 24, 1);
}

TEST_F(DisplayLink, QueueIndicesOutOfRangeDropTheInput) {
    TDriverProcess driver;
    Link.OpenDisplay();
    const struct {
        const char* values;
        const char* countAfter;  // the driver's count, untouched
    } cases[] = {{"key.write 16", "0"}, {"key.write -1", "0"}, {"key.count -1", "-1"}, {"key.count 17", "17"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        driver.Command("set key.write 0");
        driver.Command("set key.count 0");
        driver.Command(std::string("set ") + c.values);
        Link.PutKey(65);
        EXPECT_EQ(driver.Command("get key.count"), c.countAfter);
    }
    driver.Command("set mouse.write 1000");
    Link.PutMouseEvent(1, 2, 3, 0);
    driver.Command("set mouse.write 0");
    EXPECT_EQ(driver.Command("mouse-events"), "");
}

TEST_F(DisplayLink, AMutexLeftByADeadDriverCountsAsTaken) {
    Link.OpenDisplay();
    {
        TDriverProcess dying;
        dying.Send("die-holding");
        dying.Wait();
    }
    Link.PutKey(42);
    TDriverProcess driver;
    EXPECT_EQ(driver.Command("keys"), "0x02A");
}

TEST_F(DisplayLink, WithoutALinkEverythingIsANoOp) {
    EXPECT_FALSE(Link.Linked());
    Link.UpdateDisplay(nullptr);
    Link.PutKey(1);
    Link.PutMouseState(1, 1, 1);
    Link.PutMouseEvent(1, 1, 1, 1);
    Link.SetZoom(2);
    EXPECT_EQ(Zoom, 2);
    EXPECT_EQ(View.Layouts, 0);
    EXPECT_EQ(View.Draws, 0);
    Link.CloseDisplay();
}

TEST_F(DisplayLink, AScreenTooLargeForTheWindowAtTheZoomIsHidden) {
    TDriverProcess driver;
    Link.OpenDisplay();
    ASSERT_EQ(driver.Command("screen 4096 8 1"), "");  // 4 KB of pixels: it fits the mapping
    Link.UpdateDisplay(nullptr);
    EXPECT_TRUE(View.Visible);
    Link.SetZoom(MaxZoom);  // 32768 pixels wide
    EXPECT_FALSE(View.Visible);
    Link.SetZoom(2);
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 8192);
}

TEST_F(DisplayLink, ZoomsThatCannotBeDrawnAreBroughtIntoRange) {
    Zoom = 0;
    EXPECT_EQ(Link.EffectiveZoom(), 1);
    Zoom = -3;
    EXPECT_EQ(Link.EffectiveZoom(), 1);
    Zoom = 1000;
    EXPECT_EQ(Link.EffectiveZoom(), MaxZoom);
    Zoom = 2;
    EXPECT_EQ(Link.EffectiveZoom(), 2);
}

TEST_F(DisplayLink, AFailedUpdateIsReportedAndTheWatcherGoesOn) {
    TDriverProcess driver;
    Link.OpenDisplay();
    std::vector<std::string> reported;
    Link.OnUpdateError = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const platform::Exception& e) {
            reported.push_back(e.Message());
        }
    };
    View.ThrowOnDraws = 2;
    driver.Command("screen 8 8 8");
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(1));
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(2));
    EXPECT_EQ(reported, std::vector<std::string>{"draw failed"});  // once, not at every update
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(3));
    EXPECT_FALSE(Link.Thread()->Finished());
    ExpectPattern(8, 8, 8, 1);
}

TEST_F(DisplayLink, ClosingWithAnUpdatePendingEnds) {
    TDriverProcess driver;
    Link.OpenDisplay();
    driver.Command("screen 8 8 8");
    std::atomic<bool> pending{false};
    platform::SetWakeMainThread([&] { pending = true; });
    driver.Command("signal");
    while (!pending)
        std::this_thread::yield();  // the watcher now waits for this thread
    Link.CloseDisplay();
    EXPECT_FALSE(Link.Linked());
    EXPECT_EQ(Link.Thread(), nullptr);
    EXPECT_EQ(View.Draws, 1);  // the update asked for ran during the stop
}
