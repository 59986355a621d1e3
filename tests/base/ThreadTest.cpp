/*
 * Tests TThread's Synchronize handoff using a thread that keeps queueing calls for the main thread
 * until it is terminated. The tests check three things: calls run on the main thread, stopping
 * serves a call the thread is blocked on, and an exception thrown inside a call ends the thread
 * and is kept in FatalException.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/base/Thread.h"

using namespace platform;

namespace {

// Hands work to the main thread until asked to stop.
class TSyncingThread : public TThread {
public:
    std::atomic<int> Calls{0};
    std::atomic<int> CallsOnMain{0};
    bool Throw = false;

protected:
    void Execute() override {
        while (!Terminated()) {
            Synchronize([this] {
                ++Calls;
                if (IsMainThread())
                    ++CallsOnMain;
                if (Throw)
                    throw std::runtime_error("from the main thread");
            });
        }
    }
};

}  // namespace

TEST(Thread, SynchronizedCallsRunOnTheMainThread) {
    TSyncingThread thread;
    thread.Start();
    // Only this pump runs the queued calls, so this loop is what lets Calls reach 3.
    while (thread.Calls < 3)
        CheckSynchronize(1000);
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.Calls, thread.CallsOnMain);
    EXPECT_FALSE(thread.FatalException());
}

TEST(Thread, StoppingServesThePendingCallInsteadOfLockingAgainstIt) {
    TSyncingThread thread;
    std::atomic<bool> pending{false};
    SetWakeMainThread([&] { pending = true; });
    thread.Start();
    while (!pending) {
        // The thread is about to wait for the main thread, which does not
        // serve it here: the stop below must.
        std::this_thread::yield();
    }
    // The hook captures a local by reference, so it is cleared before the test can return.
    SetWakeMainThread(nullptr);
    thread.Terminate();
    thread.WaitFor();
    EXPECT_GE(thread.Calls, 1);
}

TEST(Thread, AnErrorInASynchronizedCallEndsTheThreadWithIt) {
    TSyncingThread thread;
    thread.Throw = true;
    thread.Start();
    // No pump loop runs here, so WaitFor itself must run the throwing call. Calls staying at 1
    // shows that the thread stops after that call.
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
    EXPECT_EQ(thread.Calls, 1);
}
