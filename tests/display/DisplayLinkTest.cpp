/*
 * Exercises TDisplayLink against a separate driver process that shares a header and pixel mapping,
 * key and mouse queues, a mutex and an event with it; each test steers the driver through one-line
 * commands. A fake view records showing, hiding, layouts and draws, and turns every drawn bitmap
 * into an image that ExpectPattern compares pixel by pixel with the driver's test pattern. Tests
 * either call UpdateDisplay directly on this thread, or send a signal and pump CheckSynchronize
 * until the watcher thread's update has run here. Some cases run a console in a child process so
 * that a hang shows as a timeout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sstream>

#include "DriverProcess.h"
#include "base/KernelTestSupport.h"
#include "driver/TestPattern.h"
#include "platform/base/Exception.h"
#include "platform/base/Thread.h"
#include "vistrel/src/uDisplayLink.h"
#include "vistrel/src/uResStr.h"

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
    int Hides = 0;
    // Count of coming draws that fail. Each failing draw is already counted and has run
    // BeforeDraw, but it throws before Picture is replaced, so the last good picture stays.
    int ThrowOnDraws = 0;
    // Hooks run inside a draw, letting a test resize the mapping while the link is between reading
    // the pixels and finishing.
    std::function<void()> BeforeDraw, AfterDraw;
    TRgbImage Picture;

    void ShowScreen() override { Visible = true; }
    void HideScreen() override {
        Visible = false;
        ++Hides;
    }
    void SetScreenSize(int32_t width, int32_t height) override {
        Width = width;
        Height = height;
        ++Layouts;
    }
    void DrawScreen(const TDibFormat& format, const uint8_t* bits, int32_t zoom) override {
        ++Draws;
        // Run from a copy: a hook may clear itself.
        if (const std::function<void()> hook = BeforeDraw)
            hook();
        if (ThrowOnDraws > 0) {
            --ThrowOnDraws;
            throw platform::Exception("draw failed");
        }
        // Picture comes out zoomed, so ExpectPattern checks for the width and height times the
        // zoom.
        Picture = DibToImage(format, bits, zoom);
        if (const std::function<void()> hook = AfterDraw)
            hook();
    }
};

class DisplayLink : public ::testing::Test {
protected:
    // Set before any driver is spawned, since the driver takes this process's environment at
    // spawn.
    void SetUp() override { display_test::UseOwnObjectNamespace(); }
    void TearDown() override {
        // Closing here stops the watcher while View and Reported still exist, since the view and
        // the report handler are what its updates reach.
        Link.CloseDisplay();
        // Drops the wake hook set by ClosingWithAnUpdatePendingEnds, whose lambda refers to a
        // local of that test.
        platform::SetWakeMainThread(nullptr);
    }

    // Serves the watcher until the view has been drawn `count` times.
    bool WaitForDraws(int count) {
        return WaitUntil([&] { return View.Draws >= count; });
    }
    // Serves the watcher until the condition holds (for at most 10 s).
    bool WaitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 100 && !condition(); ++i)
            platform::CheckSynchronize(100);
        // Checked once more after the loop, so a condition met during the last wait still counts.
        return condition();
    }
    // Collects what the link reports of the updates that the watcher runs.
    void CollectReports() {
        // Only platform::Exception messages are kept; any other type rethrown here leaves the
        // handler.
        Link.OnUpdateError = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const platform::Exception& e) {
                Reported.push_back(e.Message());
            }
        };
    }
    // Opens the link with the driver's screen drawn; the mapping's full size.
    std::string OpenShowing(TDriverProcess& driver, const std::string& screen) {
        Link.OpenDisplay();
        // Read before any screen command, so a test can later resize the mapping back to this
        // size.
        const std::string fullSize = driver.Command("get mapping.size");
        EXPECT_EQ(driver.Command(screen), "");
        // A direct update lays out and draws on this thread without waiting for a signal.
        Link.UpdateDisplay(nullptr);
        EXPECT_TRUE(View.Visible);
        return fullSize;
    }
    // What a direct update raises; empty when it raises nothing.
    std::string UpdateError() {
        try {
            Link.UpdateDisplay(nullptr);
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "";
    }

    std::vector<std::string> Reported;

    // Each window pixel (x, y) is checked against the pattern colour of source pixel (x / zoom, y
    // / zoom). At zoom 2, window pixel (5, 3) comes from source pixel (2, 1).
    void ExpectPattern(int32_t width, int32_t height, int bits, int32_t zoom) {
        ASSERT_EQ(View.Picture.Width, width * zoom);
        ASSERT_EQ(View.Picture.Height, height * zoom);
        // wrong counts every bad pixel, but ++wrong < 5 lets only the first four add a failure of
        // their own; the total is checked at the end.
        int wrong = 0;
        for (int32_t y = 0; y < height * zoom; ++y)
            for (int32_t x = 0; x < width * zoom; ++x)
                if (View.Picture.Pixel(x, y) != stand_in::PatternColour(x / zoom, y / zoom, bits) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " at " << bits << " bits, zoom " << zoom;
        EXPECT_EQ(wrong, 0);
    }

    // Link works on Zoom and View themselves and is declared after them, so both are built before
    // it and destroyed after it.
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
    // Before any screen the driver reports changed as -1; after the drawn update it reads 0, so
    // the link clears the mark once it has drawn.
    EXPECT_EQ(driver.Command("get changed"), "-1");
    EXPECT_GE(std::stoll(driver.Command("get mapping.size")), int64_t(DisplayMappingSize));
    ASSERT_EQ(driver.Command("screen 16 8 8"), "");
    // The event wakes the watcher thread, whose update runs here only while WaitForDraws pumps
    // CheckSynchronize.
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
    // Opening after the driver has set changed to 0 still leaves -1 in the header. The next direct
    // update lays out the 20 by 10 screen without any signal.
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
    // A new zoom resizes the view at once: 30 by 20 at zoom 2 gives 60 by 40, and Zoom itself
    // takes the value.
    Link.SetZoom(2);
    EXPECT_EQ(Zoom, 2);
    EXPECT_EQ(View.Width, 60);
    EXPECT_EQ(View.Height, 40);
    const int layouts = View.Layouts;
    Link.SetZoom(2);
    EXPECT_EQ(View.Layouts, layouts);  // the same zoom changes nothing

    driver.Command("screen 40 25 4");
    driver.Command("signal");
    // Waits for one draw beyond those so far, so the earlier direct draw cannot satisfy it; 40 by
    // 25 at zoom 2 must give 80 by 50.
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
    // An inactive screen is neither shown nor laid out.
    Link.UpdateDisplay(nullptr);
    EXPECT_FALSE(View.Visible);
    EXPECT_EQ(View.Layouts, 0);
    EXPECT_EQ(driver.Command("get changed"), "1");  // kept for when the screen returns
    driver.Command("set active 1");
    // Once the screen is active again, the kept mark gives exactly one layout.
    Link.UpdateDisplay(nullptr);
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 12);
    EXPECT_EQ(View.Layouts, 1);
}

TEST_F(DisplayLink, DrawsEveryDepthInBothRowOrdersAtBothZooms) {
    TDriverProcess driver;
    Link.OpenDisplay();
    // Six depths, two row orders and two zooms make 24 cases, each drawn by a direct update after
    // its zoom is set.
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
    // Seventeen codes meet a queue of sixteen: the last is dropped, the count stays 16, and the
    // write index has wrapped back to 0.
    for (uint16_t code = 1; code <= 17; ++code)
        Link.PutKey(code);
    EXPECT_EQ(driver.Command("get key.count"), "16");
    EXPECT_EQ(driver.Command("get key.write"), "0");
    EXPECT_EQ(driver.Command("keys"),
              "0x001 0x002 0x003 0x004 0x005 0x006 0x007 0x008 0x009 0x00A 0x00B 0x00C 0x00D 0x00E 0x00F 0x010");
    // The listing emptied the queue, so these two codes land in slots 0 and 1 and the write index
    // moves to 2.
    Link.PutKey(0x111);
    Link.PutKey(13);
    EXPECT_EQ(driver.Command("get key.write"), "2");
    EXPECT_EQ(driver.Command("keys"), "0x111 0x00D");
}

TEST_F(DisplayLink, MouseButtonsAreQueuedAndMovesOverwrite) {
    TDriverProcess driver;
    Link.OpenDisplay();
    // Events are listed as buttons,x,y. The later state call overwrites the earlier one, and left
    // plus right is listed as 3.
    Link.PutMouseEvent(1000, 5, 6, mbLeftButton);
    Link.PutMouseEvent(1010, 5, 7, 0);
    Link.PutMouseState(1, 2, 0);
    Link.PutMouseState(7, 8, mbLeftButton | mbRightButton);
    EXPECT_EQ(driver.Command("mouse-events"), "1,5,6 0,5,7");
    EXPECT_EQ(driver.Command("mouse"), "3,7,8");
    // The listing above emptied the event queue, so of 17 new events the first 16 fit and the one
    // with x 16 is dropped; the last kept has x 15.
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
    // Each entry breaks one header field of an otherwise sane 8 by 8 screen.
    const char* hostile[] = {
        "width 0",         "width -8",      "height 0",       "height -2147483648", "width 2147483647",
        "height 100000",   "bpp 0",         "bpp 7",          "bpp 65535",          "compression 1",
    };
    for (const char* values : hostile) {
        SCOPED_TRACE(values);
        ASSERT_EQ(driver.Command("screen 8 8 8"), "");
        Link.UpdateDisplay(nullptr);
        ASSERT_TRUE(View.Visible);
        // Each case is sent as set commands, one for each line of the string.
        std::istringstream lines(std::string("set ") + values);
        for (std::string line; std::getline(lines, line);)
            ASSERT_EQ(driver.Command(line), "");
        // With the mark set, the update reads the broken header and must hide the screen.
        driver.Command("set changed 1");
        Link.UpdateDisplay(nullptr);
        EXPECT_FALSE(View.Visible);
        driver.Command("set changed 0");  // a change without the mark must not be drawn from the old view either
        Link.UpdateDisplay(nullptr);
        EXPECT_FALSE(View.Visible);
    }
    // A sane 9 by 5 screen at 24 bits shows again with no other reset.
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
    // The header grows to 600 by 400 at 24 bits while the mark is cleared; the update must still
    // map and draw the whole new size.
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
        // Both indices are reset first, so each case starts from an empty queue.
        driver.Command("set key.write 0");
        driver.Command("set key.count 0");
        driver.Command(std::string("set ") + c.values);
        // With either index out of range, the key is dropped and the count stays what the driver
        // set.
        Link.PutKey(65);
        EXPECT_EQ(driver.Command("get key.count"), c.countAfter);
    }
    // A write index of 1000 drops the mouse event, and the listing after resetting the index to 0
    // is empty.
    driver.Command("set mouse.write 1000");
    Link.PutMouseEvent(1, 2, 3, 0);
    driver.Command("set mouse.write 0");
    EXPECT_EQ(driver.Command("mouse-events"), "");
}

TEST_F(DisplayLink, AMutexLeftByADeadDriverCountsAsTaken) {
    Link.OpenDisplay();
    {
        TDriverProcess dying;
        // The driver ends while holding the mutex; Wait reaps it before the link takes the mutex
        // for the key.
        dying.Send("die-holding");
        dying.Wait();
    }
    // The key must get through despite the mutex's dead owner, and a fresh driver finds it as
    // 0x02A.
    Link.PutKey(42);
    TDriverProcess driver;
    EXPECT_EQ(driver.Command("keys"), "0x02A");
}

TEST_F(DisplayLink, WithoutALinkEverythingIsANoOp) {
    EXPECT_FALSE(Link.Linked());
    // With nothing opened, updates and input do nothing and the view is never touched.
    Link.UpdateDisplay(nullptr);
    Link.PutKey(1);
    Link.PutMouseState(1, 1, 1);
    Link.PutMouseEvent(1, 1, 1, 1);
    // SetZoom still stores the zoom without a link.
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
    // At zoom 2 the 4096 pixels become 8192 window pixels, which fit, so the screen shows again.
    Link.SetZoom(2);
    EXPECT_TRUE(View.Visible);
    EXPECT_EQ(View.Width, 8192);
}

TEST_F(DisplayLink, ZoomsThatCannotBeDrawnAreBroughtIntoRange) {
    Zoom = 0;
    // Zoom values below 1 are drawn at 1 and values above MaxZoom at MaxZoom; others pass
    // unchanged.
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
    // Two failing draws. Since a failing draw is counted before it throws, WaitForDraws returns
    // after each of them.
    View.ThrowOnDraws = 2;
    driver.Command("screen 8 8 8");
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(1));
    driver.Command("signal");
    ASSERT_TRUE(WaitForDraws(2));
    EXPECT_EQ(reported, std::vector<std::string>{"draw failed"});  // once, not at every update
    driver.Command("signal");
    // The third draw succeeds, so the watcher kept running after both failures.
    ASSERT_TRUE(WaitForDraws(3));
    EXPECT_FALSE(Link.Thread()->Finished());
    ExpectPattern(8, 8, 8, 1);
}

TEST_F(DisplayLink, ClosingWithAnUpdatePendingEnds) {
    TDriverProcess driver;
    Link.OpenDisplay();
    driver.Command("screen 8 8 8");
    std::atomic<bool> pending{false};
    // The hook runs on the watcher thread when it has an update for this thread, hence the atomic
    // flag.
    platform::SetWakeMainThread([&] { pending = true; });
    driver.Command("signal");
    while (!pending)
        std::this_thread::yield();  // the watcher now waits for this thread
    // Closing must end the watcher although the watcher is waiting for this thread.
    Link.CloseDisplay();
    EXPECT_FALSE(Link.Linked());
    EXPECT_EQ(Link.Thread(), nullptr);
    EXPECT_EQ(View.Draws, 1);  // the update asked for ran during the stop
}

TEST_F(DisplayLink, AScreenLargerThanTheSharedMemoryIsReportedOnceAndASaneOneIsDrawnAgain) {
    TDriverProcess driver;  // first: the mapping has the driver's 4 MB for pixels
    Link.OpenDisplay();
    CollectReports();
    const std::string mappingSize = driver.Command("get mapping.size");
    ASSERT_EQ(driver.Command("screen 8 8 8"), "");
    // 1024 by 1100 at 32 bits is 1024 * 1100 * 4 = 4505600 bytes, which from offset 65536 runs
    // past the mapping.
    for (const char* line : {"set width 1024", "set height 1100", "set bpp 32", "set changed 1"})
        ASSERT_EQ(driver.Command(line), "");
    // Three signals each hide the screen again, yet only one report is expected.
    for (int signal = 1; signal <= 3; ++signal) {
        const int hides = View.Hides;
        ASSERT_EQ(driver.Command("signal"), "");
        ASSERT_TRUE(WaitUntil([&] { return View.Hides > hides; }));
    }
    EXPECT_EQ(Reported, std::vector<std::string>{
                            "The screen does not fit the shared memory: 1024 x 1100 pixels at 32 bits take "
                            "4505600 bytes from offset 65536, but the shared memory has only " +
                            mappingSize + " bytes."});
    EXPECT_FALSE(View.Visible);
    EXPECT_EQ(UpdateError(), "");  // a repaint does not report it again
    EXPECT_EQ(driver.Command("get changed"), "1");  // kept for the screen that fits
    EXPECT_FALSE(Link.Thread()->Finished());

    // A screen that fits is drawn and shown without a new report.
    ASSERT_EQ(driver.Command("screen 16 8 8"), "");
    ASSERT_EQ(driver.Command("signal"), "");
    ASSERT_TRUE(WaitForDraws(1));
    EXPECT_TRUE(View.Visible);
    ExpectPattern(16, 8, 8, 1);
    EXPECT_EQ(Reported.size(), 1u);

    // A new incident after a sane screen is a new report.
    ASSERT_EQ(driver.Command("set width 1024"), "");
    ASSERT_EQ(driver.Command("set height 1100"), "");
    ASSERT_EQ(driver.Command("set bpp 32"), "");
    // The direct update raises the new incident itself.
    EXPECT_NE(UpdateError(), "");
}

TEST_F(DisplayLink, AMappingCutShortByAPeerReadsAsZerosIsReportedOnceAndRecovers) {
    TDriverProcess driver;
    const std::string fullSize = OpenShowing(driver, "screen 64 32 8");

    // Cut to nothing: the header itself is gone.
    ASSERT_EQ(driver.Command("resize 0"), "");
    // With the mapping cut to 0 bytes, the direct update raises the cut with its size and hides
    // the screen.
    EXPECT_EQ(UpdateError(), "The shared memory of the screen was cut short by another program; it has 0 bytes now.");
    EXPECT_FALSE(View.Visible);
    EXPECT_EQ(UpdateError(), "");  // once
    Link.PutKey(65);               // waits until there is a header again
    // Restoring the size and writing a screen lets the next update draw again without an error.
    ASSERT_EQ(driver.Command("resize " + fullSize), "");
    ASSERT_EQ(driver.Command("screen 16 8 8"), "");
    EXPECT_EQ(UpdateError(), "");
    EXPECT_TRUE(View.Visible);
    ExpectPattern(16, 8, 8, 1);

    // Cut under the pixels while they are being converted.
    ASSERT_EQ(driver.Command("screen 300 200 8"), "");
    // Drawn once at 300 by 200 before the hook is set, so the next update's draw is the one that
    // meets the cut.
    Link.UpdateDisplay(nullptr);
    View.BeforeDraw = [&] {
        // The hook clears itself, so the later draws in this test run normally.
        View.BeforeDraw = nullptr;
        ASSERT_EQ(driver.Command("resize 65536"), "");
    };
    EXPECT_EQ(UpdateError(),
              "The shared memory of the screen was cut short by another program; it has 65536 bytes now.");
    // What was cut reads as zeros: every pixel in colour 0.
    const TRGBQuad zero = stand_in::PaletteEntry(0);
    // Packs palette entry 0 as an opaque 32-bit colour to compare with the picture's pixels; all
    // 300 * 200 = 60000 pixels must hold it.
    const uint32_t colourZero = 0xFF000000u | uint32_t(zero.rgbRed) << 16 | uint32_t(zero.rgbGreen) << 8 | zero.rgbBlue;
    EXPECT_EQ(std::count(View.Picture.Pixels.begin(), View.Picture.Pixels.end(), colourZero), 300 * 200);
    EXPECT_EQ(UpdateError(), "");  // still too short: hidden, not reported again
    EXPECT_FALSE(View.Visible);
    ASSERT_EQ(driver.Command("resize " + fullSize), "");
    ASSERT_EQ(driver.Command("screen 300 200 8"), "");
    EXPECT_EQ(UpdateError(), "");
    ExpectPattern(300, 200, 8, 1);
    Link.PutKey(66);
    // Key 65, kept while there was no header, reaches the queue before 66.
    EXPECT_EQ(driver.Command("keys"), "0x041 0x042");
}

TEST_F(DisplayLink, APeerCuttingThePixelsShortAndBackDuringTheDrawIsDrawnAgainNotReportedWithTheFullSize) {
    TDriverProcess driver;
    const std::string fullSize = OpenShowing(driver, "screen 300 200 8");
    const int draws = View.Draws;
    // What a peer that flaps the mapping does between the draw's first
    // reads and its end: cut, then the full size again with the pixels
    // written anew.
    auto mapping = platform::TFileMapping::Open(DisplayMappingName);
    ASSERT_TRUE(mapping);
    View.BeforeDraw = [&] {
        View.BeforeDraw = nullptr;
        ASSERT_EQ(driver.Command("resize 65536"), "");
    };
    View.AfterDraw = [&] {
        View.AfterDraw = nullptr;
        ASSERT_EQ(driver.Command("resize " + fullSize), "");
        // Writes the 300 by 200 pattern at the pixel area's offset, so the repeated draw can match
        // ExpectPattern.
        auto pixels = mapping->MapView(PixelAreaOffset, stand_in::RowBytes(300, 8) * 200);
        ASSERT_TRUE(pixels);
        stand_in::WritePixels(pixels->Data(), 300, 200, 8, false);
    };
    EXPECT_EQ(UpdateError(), "");
    // The cut draw is followed by one more draw of the restored pixels, and nothing is reported.
    EXPECT_EQ(View.Draws, draws + 2);
    EXPECT_TRUE(View.Visible);
    ExpectPattern(300, 200, 8, 1);

    // A cut still there when the draw ends is given with the size that the
    // fault met, though the peer has grown the mapping a little since.
    View.BeforeDraw = [&] {
        View.BeforeDraw = nullptr;
        ASSERT_EQ(driver.Command("resize 65536"), "");
    };
    View.AfterDraw = [&] {
        View.AfterDraw = nullptr;
        ASSERT_EQ(driver.Command("resize 100000"), "");
    };
    EXPECT_EQ(UpdateError(),
              "The shared memory of the screen was cut short by another program; it has 65536 bytes now.");
}

TEST_F(DisplayLink, APeerHoldingTheMutexBlocksNeitherUpdatesNorInputNorTheClose) {
    TDriverProcess driver;
    Link.OpenDisplay();
    ASSERT_EQ(driver.Command("screen 8 8 8"), "");
    Link.UpdateDisplay(nullptr);
    const int draws = View.Draws;
    // The driver takes the shared mutex and keeps it until release.
    ASSERT_EQ(driver.Command("hold"), "");
    Link.UpdateDisplay(nullptr);  // returns: retried at the watcher's next tick
    EXPECT_EQ(View.Draws, draws);
    for (uint16_t key : {1, 2, 3})
        Link.PutKey(key);
    Link.PutMouseEvent(10, 1, 2, mbLeftButton);
    Link.PutMouseState(4, 5, mbLeftButton);
    // Keys that could not be written wait in the link's pending input, in order.
    EXPECT_EQ(Link.PendingInput().Keys, (std::vector<uint16_t>{1, 2, 3}));

    ASSERT_EQ(driver.Command("release"), "");
    // After release, the watcher's tick retries the update and writes the kept input.
    ASSERT_TRUE(WaitUntil([&] { return View.Draws > draws; })) << "no retry of the update";
    EXPECT_TRUE(Link.PendingInput().Empty());
    EXPECT_EQ(driver.Command("keys"), "0x001 0x002 0x003");
    // The left button is listed as 1 both in the event and in the state.
    EXPECT_EQ(driver.Command("mouse-events"), "1,1,2");
    EXPECT_EQ(driver.Command("mouse"), "1,4,5");

    // Kept input still meets a full queue as it would have without the wait.
    for (uint16_t key = 1; key <= 16; ++key)
        Link.PutKey(key);
    ASSERT_EQ(driver.Command("hold"), "");
    // Key 17 is kept while the mutex is held. After release, key 18 writes it first, and both find
    // the queue full and are dropped.
    Link.PutKey(17);
    ASSERT_EQ(driver.Command("release"), "");
    Link.PutKey(18);
    EXPECT_TRUE(Link.PendingInput().Empty());
    EXPECT_EQ(driver.Command("get key.count"), "16");

    // Closing while the driver still holds the mutex must not wait for it.
    ASSERT_EQ(driver.Command("hold"), "");
    Link.CloseDisplay();
    EXPECT_FALSE(Link.Linked());
}

TEST_F(DisplayLink, AConsoleKilledWhileItWaitsForTheEventLeavesTheLinkWorking) {
    TDriverProcess driver;
    {
        // What a console's watcher does, ended by SIGKILL in the middle of its wait.
        TChildProcess killed([](TChildProcess&) {
            auto event = platform::TNamedEvent::Open(DisplayEventName);
            if (event)
                event->WaitFor(platform::INFINITE);
            return 1;
        });
        killed.KillWhenDestroyed();
        // Killed only once asleep in the event's wait, so the kill lands in the middle of the
        // wait.
        ASSERT_TRUE(killed.WaitUntilAsleepInFutex());
        killed.Kill(SIGKILL);
        EXPECT_EQ(killed.Wait(), -1);
    }
    // A link opened after the killed waiter still draws at each of three signals.
    Link.OpenDisplay();
    ASSERT_EQ(driver.Command("screen 8 8 8"), "");
    for (int signal = 1; signal <= 3; ++signal) {
        ASSERT_EQ(driver.Command("signal"), "");
        ASSERT_TRUE(WaitForDraws(signal));
    }
    Link.CloseDisplay();
    EXPECT_EQ(Link.Thread(), nullptr);
}

TEST_F(DisplayLink, AMutexOrEventAPeerWroteOverOrCutShortLeavesTheConsoleIdleReportedOnceAndClosing) {
    struct TCase {
        std::string Name;
        std::optional<TSyncAttack> OnMutex, OnEvent;
    };
    std::vector<TCase> cases;
    // Each attack is applied to both the mutex and the event; one more case cuts only the event to
    // 0 bytes.
    for (const TSyncAttack& attack : SyncAttacks())
        cases.push_back({attack.Name + " over both", attack, attack});
    cases.push_back({"the event cut to 0 bytes", std::nullopt, TSyncAttack{"cut", nullptr}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // An attack without Write data cuts the object short.
        const bool mutexCut = c.OnMutex && !c.OnMutex->Write;
        const bool eventCut = c.OnEvent && !c.OnEvent->Write;
        // A cut mutex is the one report expected even when the event is cut too. An event cut
        // alone gives its own report, and overwrites give none.
        const std::vector<std::string> expected =
            mutexCut ? std::vector<std::string>{SSharedMutexCutShort}
            : eventCut ? std::vector<std::string>{SSharedEventCutShort}
                       : std::vector<std::string>{};
        // A console of its own, so that a hang shows as a child that does
        // not end; the answer is the first step that went wrong.
        TChildProcess console([&](TChildProcess&) {
            TDriverProcess driver;
            Link.OpenDisplay();
            CollectReports();
            driver.Command("screen 8 8 8");
            driver.Command("signal");
            if (!WaitForDraws(1))
                return 1;
            if ((c.OnMutex && !Attack(DisplayMutexName, *c.OnMutex)) ||
                (c.OnEvent && !Attack(DisplayEventName, *c.OnEvent)))
                return 2;
            driver.Command("screen 16 8 8");
            driver.Command("signal");
            // Drawn after a signal, or at the watcher's ticks without the event.
            if (!mutexCut && !WaitUntil([&] { return View.Width == 16; }))
                return 3;
            // After the expected reports, a direct update must raise nothing more.
            if (!WaitUntil([&] { return Reported.size() >= expected.size(); }) || UpdateError() != "")
                return 4;
            // Waiting for OtherThreadsAsleep makes a watcher that keeps busy on the broken objects
            // end the child with 5.
            if (!WaitUntil(OtherThreadsAsleep))
                return 5;  // the watcher is busy
            if (Reported != expected)
                return 6;
            Link.CloseDisplay();
            return 0;
        });
        // A console that hangs or fails a step shows here as a nonzero result or a missed
        // 30-second limit.
        EXPECT_EQ(console.WaitWithin(30000), 0);
    }
}
