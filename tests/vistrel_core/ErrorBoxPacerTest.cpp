// When the console's update errors get their boxes: one at a time, a fault
// that keeps coming back at most once per quiet time, and news never lost.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "vistrel/src/uErrorBoxPacer.h"

using vistrel::ErrorBoxQuietMs;
using vistrel::HeldErrorsMax;
using vistrel::TErrorBoxPacer;

namespace {

class ErrorBoxPacer : public ::testing::Test {
protected:
    ErrorBoxPacer() { Pacer.SetClock([this] { return Now; }); }

    // The box that the report gets now ("" for none), answered at once.
    std::string Offer(const std::string& message) {
        return Answer(Pacer.Offer(std::make_exception_ptr(platform::Exception(message))));
    }
    std::string TakeDue() { return Answer(Pacer.TakeDue()); }

    std::string Answer(const std::exception_ptr& box) {
        if (!box)
            return "";
        EXPECT_TRUE(Pacer.Open());
        Pacer.Answered();
        return platform::MessageOf(box);
    }

    uint64_t Now = 0;
    TErrorBoxPacer Pacer;
};

}  // namespace

TEST_F(ErrorBoxPacer, AFaultThatKeepsComingBackGetsABoxOncePerQuietTime) {
    EXPECT_EQ(Offer("cut"), "cut");
    Now = ErrorBoxQuietMs - 1;
    EXPECT_EQ(Offer("cut"), "");
    EXPECT_FALSE(Pacer.Holding());
    Now = ErrorBoxQuietMs;
    EXPECT_EQ(Offer("cut"), "cut");
}

TEST_F(ErrorBoxPacer, ReportsOfOtherFaultsWaitForTheQuietTimeAndComeOldestFirst) {
    EXPECT_EQ(Offer("does not fit"), "does not fit");
    Now = 1000;
    EXPECT_EQ(Offer("event cut"), "");
    EXPECT_EQ(Offer("mutex cut"), "");
    EXPECT_EQ(Offer("event cut"), "");  // held once
    EXPECT_EQ(TakeDue(), "");           // too early
    // The fault of the last box comes back just as the quiet time ends: the
    // news that waited goes first, and with every place taken the repeat
    // gives way.
    Now = ErrorBoxQuietMs;
    EXPECT_EQ(Offer("does not fit"), "event cut");
    Now += ErrorBoxQuietMs;
    EXPECT_EQ(TakeDue(), "mutex cut");
    EXPECT_FALSE(Pacer.Holding());
    // With a place free, a repeat at the end of the quiet time waits its turn.
    Now += ErrorBoxQuietMs - 1;
    EXPECT_EQ(Offer("news"), "");
    Now += 1;
    EXPECT_EQ(Offer("mutex cut"), "news");
    Now += ErrorBoxQuietMs;
    EXPECT_EQ(TakeDue(), "mutex cut");
}

TEST_F(ErrorBoxPacer, AtMostAFewReportsWaitAndTheNewestIsAmongThem) {
    EXPECT_EQ(Offer("first"), "first");
    for (int size = 0; size < 10; ++size)
        EXPECT_EQ(Offer("cut to " + std::to_string(size)), "");
    std::vector<std::string> shown;
    for (size_t i = 0; i <= HeldErrorsMax; ++i) {
        Now += ErrorBoxQuietMs;
        shown.push_back(TakeDue());
    }
    std::vector<std::string> expected(HeldErrorsMax, "");
    expected[0] = "cut to 0";
    expected[HeldErrorsMax - 1] = "cut to 9";
    expected.push_back("");
    EXPECT_EQ(shown, expected);
}

TEST_F(ErrorBoxPacer, NoSecondBoxWhileOneIsOpen) {
    const std::exception_ptr first = Pacer.Offer(std::make_exception_ptr(platform::Exception("one")));
    ASSERT_TRUE(first);
    EXPECT_FALSE(Pacer.Offer(std::make_exception_ptr(platform::Exception("two"))));
    EXPECT_FALSE(Pacer.TakeDue());
    Pacer.Answered();
    Now = ErrorBoxQuietMs;
    EXPECT_EQ(TakeDue(), "two");
}
