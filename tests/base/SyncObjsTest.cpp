#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "platform/base/OSError.h"
#include "platform/base/SyncObjs.h"
#include "tests/support/SyscallFilter.h"

using namespace platform;

namespace {

class KernelObjects : public ::testing::Test {
protected:
    void SetUp() override { UseOwnObjectNamespace(); }
};

// A word of shared memory in which each side leaves a mark for the other.
struct TSharedWord {
    std::unique_ptr<TFileMapping> Mapping = TFileMapping::Create("Word", 4096);
    std::unique_ptr<TMappedView> View = Mapping->MapView(0, 4);
    volatile int32_t& Value() { return *reinterpret_cast<volatile int32_t*>(View->Data()); }
};

}  // namespace

TEST_F(KernelObjects, MutexIsOwnedAcrossProcessesAndReenteredByItsOwner) {
    auto mutex = TNamedMutex::Create("M", true);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(mutex->AlreadyExisted());
    TSharedWord word;
    // The owner takes it again without blocking; each take needs its release.
    ASSERT_EQ(mutex->WaitFor(), TWaitResult::wrSignaled);

    TChildProcess child([](TChildProcess& self) {
        auto again = TNamedMutex::Create("M", true);
        if (!again || !again->AlreadyExisted())
            return 1;
        if (again->Release() || errno != EPERM)  // not granted to a second creator
            return 2;
        TSharedWord word;
        self.Send('w');
        if (again->WaitFor() != TWaitResult::wrSignaled)
            return 3;
        const int seen = word.Value();  // written by the parent before its last release
        again->Release();
        return seen == 7 ? 0 : 4;
    });
    ASSERT_EQ(child.Receive(), 'w');
    word.Value() = 7;
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(mutex->Release());
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(KernelObjects, MutexOfADeadHolderIsAbandonedAndCountsAsAcquired) {
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    TChildProcess child([](TChildProcess&) {
        auto mine = TNamedMutex::Open("M");
        return mine && mine->WaitFor() == TWaitResult::wrSignaled ? 0 : 1;  // ends holding it
    });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(mutex->WaitFor(), TWaitResult::wrAbandoned);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(mutex->WaitFor(), TWaitResult::wrSignaled);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(KernelObjects, AutoResetEventCountsABurstOnceAndWakesAWaiter) {
    auto event = TNamedEvent::Create("E");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->WaitFor(0), TWaitResult::wrTimeout);  // created not set
    TChildProcess burst([](TChildProcess&) {
        auto theirs = TNamedEvent::Open("E");
        return theirs && theirs->SetEvent() && theirs->SetEvent() && theirs->SetEvent() ? 0 : 1;
    });
    ASSERT_EQ(burst.Wait(), 0);
    EXPECT_EQ(event->WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(event->WaitFor(0), TWaitResult::wrTimeout);

    TChildProcess setter([](TChildProcess& self) {
        auto theirs = TNamedEvent::Open("E");
        self.Receive();
        return theirs && theirs->SetEvent() ? 0 : 1;
    });
    setter.Send('g');
    EXPECT_EQ(event->WaitFor(INFINITE), TWaitResult::wrSignaled);
    EXPECT_EQ(setter.Wait(), 0);
}

TEST_F(KernelObjects, WaitersKilledInTheMiddleOfAWaitLeaveTheEventWorking) {
    auto event = TNamedEvent::Create("E");
    ASSERT_TRUE(event);
    for (uint32_t timeout : {INFINITE, 60000u, 60000u}) {
        TChildProcess doomed([timeout](TChildProcess&) {
            auto theirs = TNamedEvent::Open("E");
            if (theirs)
                theirs->WaitFor(timeout);
            return 1;
        });
        doomed.KillWhenDestroyed();
        ASSERT_TRUE(doomed.WaitUntilAsleepInFutex());
        doomed.Kill(SIGKILL);
        EXPECT_EQ(doomed.Wait(), -1);
    }

    // Setter and waiter are processes of their own, so a hang shows as an
    // answer that does not come.
    TChildProcess waiter([](TChildProcess& self) {
        auto theirs = TNamedEvent::Open("E");
        for (int k = 0; theirs && k < 3; ++k) {
            self.Send('r');
            if (theirs->WaitFor(60000) != TWaitResult::wrSignaled)
                return 10 + k;
            self.Send('s');
        }
        return theirs && theirs->WaitFor(0) == TWaitResult::wrTimeout ? 0 : 20;
    });
    TChildProcess setter([](TChildProcess& self) {
        auto theirs = TNamedEvent::Open("E");
        while (theirs && self.Receive() == 'g') {
            if (!theirs->SetEvent())
                return 1;
            self.Send('d');
        }
        return theirs ? 0 : 2;
    });
    waiter.KillWhenDestroyed();
    setter.KillWhenDestroyed();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(waiter.ReceiveWithin(30000), 'r');
        ASSERT_TRUE(waiter.WaitUntilAsleepInFutex());
        setter.Send('g');
        ASSERT_EQ(setter.ReceiveWithin(30000), 'd') << "SetEvent did not return";
        ASSERT_EQ(waiter.ReceiveWithin(30000), 's') << "the signal did not reach the waiter";
    }
    setter.Send('q');
    EXPECT_EQ(setter.Wait(), 0);
    EXPECT_EQ(waiter.Wait(), 0);
}

// A setter killed between setting the event and waking its sleepers (here
// ended by a filter at its wake call) leaves the event set and nobody woken:
// a waiter finds it set at its next look at the event, with or without a
// limit, long before that limit.
TEST_F(KernelObjects, AWaiterFindsTheEventThatASetterKilledBeforeItsWakeLeftSet) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    auto event = TNamedEvent::Create("E");
    ASSERT_TRUE(event);
    for (uint32_t limit : {INFINITE, 60000u}) {
        SCOPED_TRACE(limit == INFINITE ? "without a limit" : "with a limit of a minute");
        TChildProcess waiter([limit](TChildProcess& self) {
            auto theirs = TNamedEvent::Open("E");
            if (!theirs)
                return 1;
            self.Send('r');
            self.Send(theirs->WaitFor(limit) == TWaitResult::wrSignaled ? 's' : 'n');
            return 0;
        });
        waiter.KillWhenDestroyed();
        ASSERT_EQ(waiter.ReceiveWithin(30000), 'r');
        ASSERT_TRUE(waiter.WaitUntilAsleepInFutex());
        TChildProcess setter([](TChildProcess&) {
            auto theirs = TNamedEvent::Open("E");
            const testsupport::TSyscallRule endAtWake{SYS_futex, testsupport::kEndProcess, 1, uint32_t(FUTEX_CMD_MASK),
                                                      FUTEX_WAKE};
            if (!theirs || !testsupport::FilterSyscalls({endAtWake}))
                return 1;
            theirs->SetEvent();
            return 2;
        });
        ASSERT_EQ(setter.Wait(), -1) << "the setter was not ended at its wake";
        EXPECT_EQ(waiter.ReceiveWithin(2000), 's') << "the waiter sleeps on with the event set";
        EXPECT_EQ(event->WaitFor(0), TWaitResult::wrTimeout) << "the setting counts once";
    }
}

TEST_F(KernelObjects, MutexWaitsTimeOutAndSurviveKilledHoldersAndWaiters) {
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    TChildProcess holder(HoldMutexUntilKilled);
    holder.KillWhenDestroyed();
    ASSERT_EQ(holder.ReceiveWithin(30000), 'h');
    EXPECT_EQ(mutex->WaitFor(20), TWaitResult::wrTimeout);

    TChildProcess doomed([](TChildProcess&) {
        auto theirs = TNamedMutex::Open("M");
        if (theirs)
            theirs->WaitFor();
        return 1;
    });
    doomed.KillWhenDestroyed();
    ASSERT_TRUE(doomed.WaitUntilAsleepInFutex());
    doomed.Kill(SIGKILL);
    EXPECT_EQ(doomed.Wait(), -1);

    // A holder killed while another process waits hands the mutex on as
    // abandoned; that waiter then ends holding it, and abandons it too.
    TChildProcess waiter([](TChildProcess&) {
        auto theirs = TNamedMutex::Open("M");
        return theirs && theirs->WaitFor(60000) == TWaitResult::wrAbandoned ? 0 : 1;
    });
    waiter.KillWhenDestroyed();
    ASSERT_TRUE(waiter.WaitUntilAsleepInFutex());
    holder.Kill(SIGKILL);
    EXPECT_EQ(holder.Wait(), -1);
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(mutex->WaitFor(0), TWaitResult::wrAbandoned);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(mutex->WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(KernelObjects, NoBytesAPeerWritesIntoTheMutexOrTheEventHangOrEndTheProcess) {
    for (const TSyncAttack& attack : SyncAttacks()) {
        SCOPED_TRACE(attack.Name);
        auto mutex = TNamedMutex::Create("M", false);
        auto event = TNamedEvent::Create("E");
        ASSERT_TRUE(mutex && event);
        // The answer is the first step that went wrong.
        TChildProcess child([&attack](TChildProcess&) {
            auto theirMutex = TNamedMutex::Open("M");
            auto theirEvent = TNamedEvent::Open("E");
            if (!theirMutex || !theirEvent || !Attack("M", attack) || !Attack("E", attack))
                return 1;
            const bool cut = !attack.Write;
            const TWaitResult taken = theirMutex->WaitFor(50);
            if (cut)
                return taken == TWaitResult::wrError && errno == EFAULT && theirMutex->Broken() &&
                               !theirMutex->Release() && errno == EFAULT &&
                               theirEvent->WaitFor(50) == TWaitResult::wrError && errno == EFAULT &&
                               !theirEvent->SetEvent() && errno == EFAULT && theirEvent->Broken()
                           ? 0
                           : 2;
            if (taken == TWaitResult::wrError)
                return 3;
            if (taken != TWaitResult::wrTimeout) {
                if (!theirMutex->Release())
                    return 4;
                if (theirMutex->WaitFor(50) != TWaitResult::wrSignaled || !theirMutex->Release())
                    return 5;  // what the peer left is gone with the first take
            }
            if (theirEvent->WaitFor(50) == TWaitResult::wrError || !theirEvent->SetEvent())
                return 6;
            if (theirEvent->WaitFor(50) != TWaitResult::wrSignaled || theirEvent->WaitFor(0) != TWaitResult::wrTimeout)
                return 7;
            return 0;
        });
        EXPECT_EQ(child.WaitWithin(3000), 0);
    }
}

TEST_F(KernelObjects, WithoutProcAHolderIsNeverTakenForGone) {
    // A sandbox without /proc (here an empty one over it, in a mount space
    // of the child's own): no holder can be looked up, so none may be taken
    // for ended while it holds the mutex.
    TChildProcess child([](TChildProcess&) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            return 77;  // not allowed here
        auto mutex = TNamedMutex::Create("M", false);
        if (!mutex)
            return 1;
        std::promise<void> taken, done;
        std::thread holder([&] {
            auto own = TNamedMutex::Open("M");
            if (!own || own->WaitFor(1000) != TWaitResult::wrSignaled)
                std::abort();
            taken.set_value();
            done.get_future().wait();
            own->Release();
        });
        taken.get_future().wait();
        const TWaitResult result = mutex->WaitFor(150);
        done.set_value();
        holder.join();
        if (result != TWaitResult::wrTimeout)
            return 2;
        return mutex->WaitFor(1000) == TWaitResult::wrSignaled && mutex->Release() ? 0 : 3;
    });
    const int code = child.Wait();
    if (code == 77)
        GTEST_SKIP() << "no mount space of our own here";
    EXPECT_EQ(code, 0);
}

TEST_F(KernelObjects, AnOwnerNamedInTheBlockThatNeverTookTheMutexIsNotTakenForItsHolder) {
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    TChildProcess live([](TChildProcess& self) { return self.Receive() == 'q' ? 0 : 1; });
    // A live thread of another process, and this very thread (which knows it
    // does not hold the mutex): a thread id used again looks the same.
    for (uint32_t tid : {uint32_t(live.Pid()), uint32_t(gettid())}) {
        SCOPED_TRACE(tid);
        ASSERT_TRUE(Attack("M", {"every word " + std::to_string(tid),
                                 [tid](uint32_t* words, size_t count) { std::fill(words, words + count, tid); }}));
        EXPECT_EQ(mutex->WaitFor(50), TWaitResult::wrAbandoned);
        EXPECT_TRUE(mutex->Release());
        EXPECT_FALSE(mutex->Release());  // one take, one release: no count from the block
        EXPECT_EQ(mutex->WaitFor(0), TWaitResult::wrSignaled);
        EXPECT_TRUE(mutex->Release());
    }
    // The owner word alone naming a live thread (init, the child) with no
    // start time: no thread that took the mutex left it so.
    for (uint32_t tid : {1u, uint32_t(live.Pid())}) {
        SCOPED_TRACE(tid);
        ASSERT_TRUE(Attack("M", {"the owner word " + std::to_string(tid), [tid](uint32_t* words, size_t) {
                                     words[2] = tid;
                                     words[3] = 0;
                                 }}));
        EXPECT_EQ(mutex->WaitFor(50), TWaitResult::wrAbandoned);
        EXPECT_TRUE(mutex->Release());
    }
    live.Send('q');
    EXPECT_EQ(live.Wait(), 0);
}

TEST_F(KernelObjects, AThreadHoldsTheMutexThroughAllItsHandlesUntilItEnds) {
    auto mutex = TNamedMutex::Create("M", false);
    ASSERT_TRUE(mutex);
    auto second = TNamedMutex::Open("M");
    ASSERT_EQ(mutex->WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(second->WaitFor(0), TWaitResult::wrSignaled);  // the same mutex, taken again
    EXPECT_TRUE(second->Release());
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(second->Release());

    // A handle closed by its holder leaves the mutex held until the thread ends.
    std::promise<void> taken, end;
    std::thread holder([&] {
        auto theirs = TNamedMutex::Open("M");
        theirs->WaitFor();
        theirs.reset();
        taken.set_value();
        end.get_future().wait();
    });
    taken.get_future().wait();
    EXPECT_EQ(mutex->WaitFor(0), TWaitResult::wrTimeout);
    end.set_value();
    holder.join();
    EXPECT_EQ(mutex->WaitFor(0), TWaitResult::wrAbandoned);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(KernelObjects, ViewsAtOffsetsShareTheBytesAndStayInsideTheMapping) {
    const uint64_t size = 0x10000 + 8192;
    auto mapping = TFileMapping::Create("F", size);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->Size(), size);
    TChildProcess child([](TChildProcess&) {
        auto theirs = TFileMapping::Open("F");
        if (!theirs || !theirs->AlreadyExisted())
            return 1;
        auto view = theirs->MapView(0x10000 + 10, 100);  // an offset inside a page
        if (!view || view->Length() != 100)
            return 2;
        std::memcpy(view->Data(), "pixels", 6);
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    auto whole = mapping->MapView(0, size);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::memcmp(whole->Data() + 0x10000 + 10, "pixels", 6), 0);
    EXPECT_EQ(whole->Data()[0x10000 + 9], 0);  // new mappings start zero-filled

    for (auto [offset, length] : {std::pair<uint64_t, uint64_t>{0, size + 1}, {size, 1}, {0x10000, 8193},
                                  {size + 4096, 1}, {0, 0}, {1, ~uint64_t(0)}}) {
        errno = 0;
        EXPECT_FALSE(mapping->MapView(offset, length)) << offset << " + " << length;
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST_F(KernelObjects, AViewCutShortByAPeerReadsZerosWhileGuardedAndTurnsBroken) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto mapping = TFileMapping::Create("F", 3 * page);
    ASSERT_TRUE(mapping);
    auto view = mapping->MapView(0, 3 * page);
    ASSERT_TRUE(view);
    std::memset(view->Data(), 7, 3 * page);
    // What any process of the user may do: cut the object down to one page.
    const int peer = shm_open(KernelObjectPath("F").c_str(), O_RDWR, 0);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(ftruncate(peer, off_t(page)), 0);

    EXPECT_DEATH(static_cast<void>(*static_cast<volatile uint8_t*>(view->Data() + 2 * page)), "")
        << "an access without a bracket is not covered";
    {
        TGuardedAccess access{GuardOf(view), nullptr};
        EXPECT_EQ(*static_cast<volatile uint8_t*>(view->Data() + 2 * page), 0);
        view->Data()[2 * page + 1] = 9;  // goes nowhere, and does not end the process
    }
    EXPECT_TRUE(view->Broken());
    EXPECT_EQ(view->Data()[0], 0);  // the whole view holds zeros from now on

    // Grown again, the object is mapped anew: the page that stayed kept its bytes.
    ASSERT_EQ(ftruncate(peer, off_t(3 * page)), 0);
    close(peer);
    EXPECT_EQ(view->SizeAtFault(), int64_t(page)) << "the size the fault met, not the size now";
    auto fresh = mapping->MapView(0, 3 * page);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->Broken());
    EXPECT_EQ(fresh->SizeAtFault(), -1);
    EXPECT_EQ(fresh->Data()[0], 7);
    EXPECT_EQ(fresh->Data()[2 * page], 0);
    mapping.reset();
    EXPECT_EQ(view->SizeAtFault(), int64_t(page)) << "a view outlives its mapping object";
}

TEST_F(KernelObjects, ObjectsArePrivateToTheUserAndGoWithTheirLastHolder) {
    auto mapping = TFileMapping::Create("F", 4096);
    auto mutex = TNamedMutex::Create("M", false);
    auto event = TNamedEvent::Create("E");
    ASSERT_TRUE(mapping && mutex && event);
    for (const char* name : {"F", "M", "E"}) {
        struct stat st{};
        ASSERT_EQ(stat(("/dev/shm" + KernelObjectPath(name)).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    auto second = TFileMapping::Open("F");
    mapping.reset();
    EXPECT_TRUE(TFileMapping::Open("F"));  // still held by the second handle
    second.reset();
    mutex.reset();
    event.reset();
    errno = 0;
    EXPECT_FALSE(TFileMapping::Open("F"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(TNamedMutex::Open("M"));
    EXPECT_FALSE(TNamedEvent::Open("E"));
}

// A view maps the object, so it holds it open as a handle does: it may
// outlive its mapping object, and the object (its name too) lives until the
// view goes as well; then nothing of it stays behind in /dev/shm.
TEST_F(KernelObjects, AViewThatOutlivesItsMappingObjectKeepsTheObjectUntilItGoes) {
    auto mapping = TFileMapping::Create("F", 4096);
    ASSERT_TRUE(mapping);
    auto view = mapping->MapView(0, 4);
    ASSERT_TRUE(view);
    std::memcpy(view->Data(), "live", 4);
    mapping.reset();
    TChildProcess peer([](TChildProcess&) {
        auto theirs = TFileMapping::Open("F");
        auto seen = theirs ? theirs->MapView(0, 4) : nullptr;
        return seen && std::memcmp(seen->Data(), "live", 4) == 0 ? 0 : 1;
    });
    EXPECT_EQ(peer.Wait(), 0) << "the name no longer leads to the object that the view maps";
    view.reset();
    struct stat st{};
    EXPECT_NE(stat(("/dev/shm" + KernelObjectPath("F")).c_str(), &st), 0) << "the object stayed behind its last view";
}

TEST_F(KernelObjects, AnObjectLeftByAKilledProcessIsNotReused) {
    // What a killed holder leaves: the object, without anyone holding it.
    const int fd = shm_open(KernelObjectPath("F").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(write(fd, "stale", 5), 5);
    close(fd);
    errno = 0;
    EXPECT_FALSE(TFileMapping::Open("F"));
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(close(shm_open(KernelObjectPath("F").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)), 0);
    auto fresh = TFileMapping::Create("F", 8192);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->AlreadyExisted());
    EXPECT_EQ(fresh->Size(), 8192u);
}

namespace {

// One kind of object as a program gets it (Open, or Create, which opens one
// that exists already), and whether what it got works as its creator made
// it: of its size, its block set up.
struct TWholeCase {
    const char* Kind;
    const char* Name;
    std::function<std::shared_ptr<void>(bool create)> Get;
    std::function<bool(const std::shared_ptr<void>&)> Whole;
};

constexpr uint64_t WholeMappingSize = 0x10000 + 8192;

std::vector<TWholeCase> WholeCases() {
    return {
        {"mapping", "F",
         [](bool create) -> std::shared_ptr<void> {
             return create ? TFileMapping::Create("F", WholeMappingSize) : TFileMapping::Open("F");
         },
         [](const std::shared_ptr<void>& handle) {
             auto* mapping = static_cast<TFileMapping*>(handle.get());
             return mapping->Size() == WholeMappingSize && mapping->MapView(0, WholeMappingSize) != nullptr;
         }},
        {"mutex", "M",
         [](bool create) -> std::shared_ptr<void> {
             return create ? TNamedMutex::Create("M", false) : TNamedMutex::Open("M");
         },
         [](const std::shared_ptr<void>& handle) {
             auto* mutex = static_cast<TNamedMutex*>(handle.get());
             return mutex->WaitFor(0) == TWaitResult::wrSignaled && mutex->Release();
         }},
        {"event", "E",
         [](bool create) -> std::shared_ptr<void> {
             return create ? TNamedEvent::Create("E") : TNamedEvent::Open("E");
         },
         [](const std::shared_ptr<void>& handle) {
             auto* event = static_cast<TNamedEvent*>(handle.get());
             return event->SetEvent() && event->WaitFor(0) == TWaitResult::wrSignaled;
         }},
    };
}

// How a creator makes its object: without a name until it is whole, or,
// where the system has no unnamed files (or no /proc to name them through),
// under a temporary name.
enum class TCreatorWay { cwUnnamed, cwTemporaryName };

const char* NameOf(TCreatorWay way) {
    return way == TCreatorWay::cwUnnamed ? "made unnamed" : "made under a temporary name";
}

constexpr int CannotPause = 77;

// Makes the calling child process create its objects that way; false when
// the system refuses the filter.
bool CreateThatWay(TCreatorWay way) {
    return way == TCreatorWay::cwUnnamed || testsupport::FilterSyscalls(testsupport::NoUnnamedFiles());
}

// A creator, a child process, held at its first ftruncate (the sizing of
// its new object) until told to go on with any byte; it ends 0 when the
// object it then gets is whole.
class THeldCreator {
public:
    THeldCreator(const TWholeCase& c, TCreatorWay way) : FChild(Body(c, way)) {
        FChild.KillWhenDestroyed();
        FHeld = FChild.ReceiveWithin(30000) == 'p';
    }
    bool Held() const { return FHeld; }
    // Not held, because this system holds no process at a call.
    bool CannotBeHeld() { return !FHeld && FChild.WaitWithin(30000) == CannotPause; }
    TChildProcess& Child() { return FChild; }

private:
    static std::function<int(TChildProcess&)> Body(const TWholeCase& c, TCreatorWay way) {
        return [&c, way](TChildProcess& self) {
            if (!CreateThatWay(way) || !testsupport::PauseAtFirstCall(SYS_ftruncate, [&self] {
                    self.Send('p');
                    self.Receive();
                }))
                return CannotPause;
            const std::shared_ptr<void> mine = c.Get(true);
            return mine && c.Whole(mine) ? 0 : 1;
        };
    }

    TChildProcess FChild;
    bool FHeld = false;
};

// The names in /dev/shm that carry the object's name, the object's own
// left out.
std::vector<std::string> NamesBesideTheObject(const std::string& name) {
    const std::string own = KernelObjectPath(name).substr(1);
    std::vector<std::string> found;
    DIR* folder = opendir("/dev/shm");
    while (const dirent* entry = folder ? readdir(folder) : nullptr) {
        const std::string seen = entry->d_name;
        if (seen != own && seen.find(own) != std::string::npos)
            found.push_back(seen);
    }
    if (folder)
        closedir(folder);
    return found;
}

}  // namespace

// A creator held between making its object and giving it its size (as a
// busy machine or a stop may hold it) hands nobody an object that is not
// whole: an Open meanwhile finds none, and a Create makes one of its own,
// which the creator then gets as well.
TEST_F(KernelObjects, NobodyMeetsAnObjectBeforeItsCreatorHasMadeItWhole) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    for (const TWholeCase& c : WholeCases()) {
        for (TCreatorWay way : {TCreatorWay::cwUnnamed, TCreatorWay::cwTemporaryName}) {
            for (bool openerCreates : {false, true}) {
                SCOPED_TRACE(std::string(c.Kind) + ", " + NameOf(way) + (openerCreates ? ", Create" : ", Open"));
                THeldCreator creator(c, way);
                if (creator.CannotBeHeld())
                    GTEST_SKIP() << "no pause at a system call here";
                ASSERT_TRUE(creator.Held()) << "the creator never came to its sizing";
                errno = 0;
                const std::shared_ptr<void> theirs = c.Get(openerCreates);
                const int error = errno;
                if (openerCreates || theirs)
                    EXPECT_TRUE(theirs && c.Whole(theirs)) << std::strerror(error);
                else
                    EXPECT_EQ(error, ENOENT) << std::strerror(error);
                creator.Child().Send('g');
                EXPECT_EQ(creator.Child().WaitWithin(30000), 0) << "the creator's own object is not whole";
            }
        }
    }
}

// A creator killed before its object was whole leaves nothing under the
// object's name, and what it left under a temporary one goes with the next
// object made that way.
TEST_F(KernelObjects, ACreatorKilledBeforeItsObjectWasWholeLeavesNothingPastTheNextCreation) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    for (const TWholeCase& c : WholeCases()) {
        for (TCreatorWay way : {TCreatorWay::cwUnnamed, TCreatorWay::cwTemporaryName}) {
            SCOPED_TRACE(std::string(c.Kind) + ", " + NameOf(way));
            THeldCreator creator(c, way);
            if (creator.CannotBeHeld())
                GTEST_SKIP() << "no pause at a system call here";
            ASSERT_TRUE(creator.Held()) << "the creator never came to its sizing";
            creator.Child().Kill(SIGKILL);
            ASSERT_EQ(creator.Child().Wait(), -1);
            errno = 0;
            EXPECT_FALSE(c.Get(false)) << "an object that its creator never finished";
            EXPECT_EQ(errno, ENOENT);
            TChildProcess next([&c, way](TChildProcess&) {
                if (!CreateThatWay(way))
                    return CannotPause;
                const std::shared_ptr<void> fresh = c.Get(true);
                if (!fresh || !c.Whole(fresh))
                    return 1;
                return NamesBesideTheObject(c.Name).empty() ? 0 : 2;
            });
            EXPECT_EQ(next.Wait(), 0) << "1: the next object is not whole, 2: names are left beside it";
        }
    }
}

namespace {

// What a wait leaves in errno, with errno set to this before it.
constexpr int ErrnoBefore = ENOTTY;

struct TWaitOutcome {
    TWaitResult Result;
    int Errno;
};

TWaitOutcome Watched(const std::function<TWaitResult()>& wait) {
    errno = ErrnoBefore;
    const TWaitResult result = wait();
    return {result, errno};
}

// A child for the errno cases: takes the mutex "M" when told 'h' (answers
// 'h'), and frees it on 'r' once the parent's main thread sleeps, on 'x'
// ends holding it, sets the event "E" on 's' once the parent sleeps.
int ErrnoPartner(TChildProcess& self) {
    auto mutex = TNamedMutex::Open("M");
    auto event = TNamedEvent::Open("E");
    if (!mutex || !event)
        return 1;
    const std::string parentSleeps = "/proc/" + std::to_string(getppid()) + "/task/" + std::to_string(getppid()) + "/syscall";
    for (;;) {
        switch (self.Receive()) {
        case 'h':
            if (mutex->WaitFor(1000) != TWaitResult::wrSignaled)
                return 2;
            self.Send('h');
            break;
        case 'r':
            if (!WaitUntilInFutex(parentSleeps) || !mutex->Release())
                return 3;
            break;
        case 'x':
            return 0;
        case 's':
            if (!WaitUntilInFutex(parentSleeps) || !event->SetEvent())
                return 4;
            break;
        default:
            return 0;
        }
    }
}

}  // namespace

// A wait that takes the object or runs out of time leaves errno as it was:
// what it read on the way (the holder's /proc entry, the end of a futex
// sleep) is no failure of the caller's.
TEST_F(KernelObjects, WaitsThatSucceedOrTimeOutLeaveErrnoAsItWas) {
    auto mutex = TNamedMutex::Create("M", false);
    auto event = TNamedEvent::Create("E");
    ASSERT_TRUE(mutex && event);
    struct TCase {
        const char* Name;
        TWaitResult Expected;
        std::function<TWaitOutcome()> Run;
        bool OfMutex = true;
    };
    std::unique_ptr<TChildProcess> partner;
    const auto newPartner = [&] {
        partner = std::make_unique<TChildProcess>(ErrnoPartner);
        partner->KillWhenDestroyed();
    };
    newPartner();
    const TCase cases[] = {
        {"a free mutex", TWaitResult::wrSignaled, [&] { return Watched([&] { return mutex->WaitFor(0); }); }},
        {"a mutex that a live holder keeps", TWaitResult::wrTimeout,
         [&] {
             partner->Send('h');
             EXPECT_EQ(partner->ReceiveWithin(30000), 'h');
             return Watched([&] { return mutex->WaitFor(30); });
         }},
        {"a mutex its holder frees while we sleep", TWaitResult::wrSignaled,
         [&] {
             partner->Send('r');
             return Watched([&] { return mutex->WaitFor(30000); });
         }},
        {"a mutex whose holder ended", TWaitResult::wrAbandoned,
         [&] {
             partner->Send('h');
             EXPECT_EQ(partner->ReceiveWithin(30000), 'h');
             partner->Send('x');
             EXPECT_EQ(partner->Wait(), 0);
             newPartner();
             return Watched([&] { return mutex->WaitFor(1000); });
         }},
        {"an event that stays unset", TWaitResult::wrTimeout,
         [&] { return Watched([&] { return event->WaitFor(20); }); }, false},
        {"an event set while we sleep", TWaitResult::wrSignaled,
         [&] {
             partner->Send('s');
             return Watched([&] { return event->WaitFor(30000); });
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWaitOutcome outcome = c.Run();
        EXPECT_EQ(outcome.Result, c.Expected);
        EXPECT_EQ(outcome.Errno, ErrnoBefore) << std::strerror(outcome.Errno);
        const bool taken = outcome.Result == TWaitResult::wrSignaled || outcome.Result == TWaitResult::wrAbandoned;
        EXPECT_TRUE(!c.OfMutex || !taken || mutex->Release());
    }
}

namespace {

// One kind of object as a process holds it: Make sets it up in the holding
// process; PeerFindsIt, in another process, tells whether the name still
// leads to that very object, as it stands.
struct TForkCase {
    const char* Kind;
    std::function<std::shared_ptr<void>()> Make;
    std::function<bool()> PeerFindsIt;
};

std::vector<TForkCase> ForkCases() {
    return {
        {"mutex",
         [] {
             // Held from its creation; a handle that goes gives it back, as
             // a program's clean-up would.
             struct THeld {
                 std::unique_ptr<TNamedMutex> Mutex = TNamedMutex::Create("M", true);
                 ~THeld() {
                     if (Mutex)
                         Mutex->Release();
                 }
             };
             return std::shared_ptr<void>(std::make_shared<THeld>());
         },
         [] {
             // Still held by its creator: a new creation meets it, and waits.
             auto theirs = TNamedMutex::Create("M", true);
             return theirs && theirs->AlreadyExisted() && theirs->WaitFor(200) == TWaitResult::wrTimeout;
         }},
        {"event",
         [] {
             auto event = TNamedEvent::Create("E");
             event->SetEvent();
             return std::shared_ptr<void>(std::move(event));
         },
         [] {
             auto theirs = TNamedEvent::Create("E");
             return theirs && theirs->AlreadyExisted() && theirs->WaitFor(0) == TWaitResult::wrSignaled;
         }},
        {"mapping",
         [] {
             struct TMapped {
                 std::unique_ptr<TFileMapping> Mapping = TFileMapping::Create("F", 4096);
                 std::unique_ptr<TMappedView> View = Mapping->MapView(0, 4096);
             };
             auto mapped = std::make_shared<TMapped>();
             std::memcpy(mapped->View->Data(), "live", 4);
             return std::shared_ptr<void>(mapped);
         },
         [] {
             auto theirs = TFileMapping::Create("F", 8192);
             auto view = theirs ? theirs->MapView(0, 4) : nullptr;
             return view && theirs->AlreadyExisted() && std::memcmp(view->Data(), "live", 4) == 0;
         }},
    };
}

// How a child process is made: by the C library's fork, or by a call that
// skips what fork runs in the child (as _Fork does, or clone).
enum class TChildWay { cwFork, cwRawFork };

// Runs body in a child made that way; its exit code, -1 when it did not end well.
int RunInChild(TChildWay way, const std::function<void()>& body) {
    const pid_t child = way == TChildWay::cwFork ? fork() : _Fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A process that holds an object and forks a child that lets its inherited
// handle go (a destructor, exit) keeps its object: the child shares the
// holder's open file, and must neither remove the name nor drop what marks
// the holder's use of it, nor release what the holder holds. Alone, and with
// another process's handle that goes after the child's; and a child made
// without the C library's fork handlers too.
TEST_F(KernelObjects, AForkedChildThatDropsItsHandleLeavesTheObjectToItsHolder) {
    for (const TForkCase& c : ForkCases()) {
        for (const auto& [way, withOther] : {std::pair{TChildWay::cwFork, false}, std::pair{TChildWay::cwFork, true},
                                             std::pair{TChildWay::cwRawFork, false}}) {
            SCOPED_TRACE(std::string(c.Kind) + (way == TChildWay::cwRawFork ? ", made without the fork handlers" : "") +
                         (withOther ? ", another handle goes after the child's" : ", alone"));
            std::shared_ptr<void> held = c.Make();
            ASSERT_TRUE(held);
            std::unique_ptr<TChildProcess> other;
            if (withOther) {
                other = std::make_unique<TChildProcess>([&c](TChildProcess& self) {
                    // Opened as the holder's kind is: each Create opens an existing one.
                    std::shared_ptr<void> theirs = c.Make();
                    self.Send('o');
                    self.Receive();
                    return theirs ? 0 : 1;
                });
                ASSERT_EQ(other->ReceiveWithin(30000), 'o');
            }
            ASSERT_EQ(RunInChild(way, [&held] { held.reset(); }), 0);
            if (other) {
                other->Send('q');
                ASSERT_EQ(other->Wait(), 0);
            }
            TChildProcess peer([&c](TChildProcess&) { return c.PeerFindsIt() ? 0 : 1; });
            EXPECT_EQ(peer.Wait(), 0) << "the name no longer leads to the holder's object";
        }
    }
}

namespace {

// One kind of object that its opener hands down to a forked child: Open
// makes it in the opener, UseInChild puts the inherited handle to use in the
// child (the use that PeerFindsIt, in a later process, looks for), and
// PeerFindsIt tells whether the name still leads to that very object.
struct TInheritCase {
    const char* Kind;
    std::function<std::shared_ptr<void>()> Open;
    std::function<bool(const std::shared_ptr<void>&)> UseInChild;
    std::function<bool()> PeerFindsIt;
};

std::vector<TInheritCase> InheritCases() {
    return {
        {"mutex", [] { return std::shared_ptr<void>(TNamedMutex::Create("M", false)); },
         [](const std::shared_ptr<void>& handle) {
             return static_cast<TNamedMutex*>(handle.get())->WaitFor(0) == TWaitResult::wrSignaled;
         },
         [] {
             // The child holds it: a later program meets it, and its wait runs out.
             auto theirs = TNamedMutex::Create("M", true);
             return theirs && theirs->AlreadyExisted() && theirs->WaitFor(200) == TWaitResult::wrTimeout;
         }},
        {"event", [] { return std::shared_ptr<void>(TNamedEvent::Create("E")); },
         [](const std::shared_ptr<void>& handle) { return static_cast<TNamedEvent*>(handle.get())->SetEvent(); },
         [] {
             auto theirs = TNamedEvent::Create("E");
             return theirs && theirs->AlreadyExisted() && theirs->WaitFor(0) == TWaitResult::wrSignaled;
         }},
        {"mapping", [] { return std::shared_ptr<void>(TFileMapping::Create("F", 4096)); },
         [](const std::shared_ptr<void>& handle) {
             auto view = static_cast<TFileMapping*>(handle.get())->MapView(0, 4);
             return view && (std::memcpy(view->Data(), "live", 4), true);
         },
         [] {
             auto theirs = TFileMapping::Create("F", 8192);
             auto view = theirs ? theirs->MapView(0, 4) : nullptr;
             return view && theirs->AlreadyExisted() && std::memcmp(view->Data(), "live", 4) == 0;
         }},
    };
}

// How the opener lets go of the object while its child goes on using it.
enum class TLettingGo { lgOpenerCloses, lgOpenerAndAnotherClose, lgOpenerReturnsFromMain };

const char* NameOf(TLettingGo way) {
    switch (way) {
    case TLettingGo::lgOpenerCloses:
        return "the opener closes it";
    case TLettingGo::lgOpenerAndAnotherClose:
        return "the opener and another process close it";
    case TLettingGo::lgOpenerReturnsFromMain:
        return "the opener returns from main";
    }
    return "?";
}

// The child: puts the handle it inherited to use, closes usedFd (when
// given) and says 'u' (or 'f'), keeps the handle until told, then lets it
// go and says 'd'.
void UseUntilTold(TChildProcess& self, const TInheritCase& c, std::shared_ptr<void>& handle, int usedFd = -1) {
    const bool used = c.UseInChild(handle);
    if (usedFd >= 0)
        close(usedFd);
    self.Send(used ? 'u' : 'f');
    self.Receive();
    handle.reset();
    self.Send('d');
}

// The opener as a program of its own, the usual start of a daemon: its
// handle is a static one, it forks the child that goes on, and it returns
// from main, which frees its statics (here exit, which main's return calls).
[[noreturn]] void OpenForkAndReturnFromMain(TChildProcess& self, const TInheritCase& c) {
    static std::shared_ptr<void> handle;
    handle = c.Open();
    int used[2];
    if (!handle || pipe(used) != 0)
        _exit(1);
    if (fork() == 0) {
        close(used[0]);
        UseUntilTold(self, c, handle, used[1]);
        _exit(0);
    }
    close(used[1]);
    // The child's 'u' goes to the test; the opener learns of the use when
    // the child closes its end of their pipe.
    pollfd childUsedIt{used[0], POLLIN, 0};
    poll(&childUsedIt, 1, -1);
    std::exit(0);
}

}  // namespace

// An object lives while any process has it open, the child that inherited a
// handle through fork among them: its opener that closes its handle, or
// returns from main with a static one, while the child goes on using the
// inherited handle (alone, or with a third process that closes its own
// after it) must leave the object to the child, and a later program finds
// it, as the child left it.
TEST_F(KernelObjects, AnObjectStaysWithTheChildThatInheritedItWhenItsOpenerLetsGo) {
    for (const TInheritCase& c : InheritCases()) {
        for (TLettingGo way : {TLettingGo::lgOpenerCloses, TLettingGo::lgOpenerAndAnotherClose,
                               TLettingGo::lgOpenerReturnsFromMain}) {
            SCOPED_TRACE(std::string(c.Kind) + ": " + NameOf(way));
            std::shared_ptr<void> handle;
            std::unique_ptr<TChildProcess> user, other;
            if (way == TLettingGo::lgOpenerReturnsFromMain) {
                user = std::make_unique<TChildProcess>(
                    [&c](TChildProcess& self) -> int { OpenForkAndReturnFromMain(self, c); });
            } else {
                handle = c.Open();
                ASSERT_TRUE(handle);
                user = std::make_unique<TChildProcess>([&c, &handle](TChildProcess& self) {
                    UseUntilTold(self, c, handle);
                    return 0;
                });
            }
            user->KillWhenDestroyed();
            ASSERT_EQ(user->ReceiveWithin(30000), 'u');
            if (way == TLettingGo::lgOpenerAndAnotherClose) {
                other = std::make_unique<TChildProcess>([&c](TChildProcess& self) {
                    std::shared_ptr<void> theirs = c.Open();  // each Create opens an existing one
                    self.Send('o');
                    self.Receive();
                    return theirs ? 0 : 1;
                });
                ASSERT_EQ(other->ReceiveWithin(30000), 'o');
            }
            handle.reset();
            if (other) {
                other->Send('q');
                ASSERT_EQ(other->Wait(), 0);
            }
            if (way == TLettingGo::lgOpenerReturnsFromMain) {
                ASSERT_NE(user->Wait(), -1) << "the opener did not return";
            }
            TChildProcess peer([&c](TChildProcess&) { return c.PeerFindsIt() ? 0 : 1; });
            EXPECT_EQ(peer.Wait(), 0) << "the name no longer leads to the object that the child uses";
            user->Send('q');
            EXPECT_EQ(user->ReceiveWithin(30000), 'd');
        }
    }
}

TEST(OSError, CarriesTheCodeAndTheSystemsText) {
    EOSError error(ENOENT);
    EXPECT_EQ(error.ErrorCode(), ENOENT);
    EXPECT_EQ(error.Message(), "System Error.  Code: 2.\nNo such file or directory");
    errno = EACCES;
    try {
        RaiseLastOSError();
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), EACCES);
    }
}
