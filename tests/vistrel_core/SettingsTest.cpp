#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "platform/base/Registry.h"
#include "tests/support/FileReplacements.h"
#include "tests/support/TempHives.h"
#include "vistrel/src/uTools.h"

using namespace platform;
using namespace vistrel;
using testsupport::FileReplacements;
using testsupport::ReadFileText;
using testsupport::TempHives;
using testsupport::WriteFileText;

namespace {

const char* const kSettingsKey = "Software\\Kavrin\\Vistrel";

TSettings Defaults() {
    TSettings settings;
    DefaultSettings(settings);
    return settings;
}

const char* const kDefaultsText =
    "REGEDIT4\r\n"
    "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
    "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin]\r\n"
    "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n"
    "\"MaxBitmapSize\"=dword:00080000\r\n"
    "\"WinSegment\"=dword:0000d000\r\n"
    "\"WinSize\"=dword:00008000\r\n"
    "\"Granularity\"=dword:00008000\r\n"
    "\"Time1\"=dword:00000032\r\n"
    "\"Time2\"=dword:00000032\r\n"
    "\"Zoom\"=dword:00000001\r\n"
    "\r\n";

class SettingsTest : public ::testing::Test {
protected:
    TempHives FHives;
};

}  // namespace

TEST_F(SettingsTest, AllMissingWritesTheDefaultsInOrder) {
    TSettings settings{1, 2, 3, 4, 5, 6, 7};
    LoadSettings(settings);
    EXPECT_TRUE(settings == (TSettings{524288, 0xD000, 32768, 32768, 50, 50, 1}));
    EXPECT_EQ(ReadFileText(FHives.UserHive()), kDefaultsText);
}

TEST_F(SettingsTest, StoredValuesAreTakenAsTheyAre) {
    const TSettings stored{1000, 7, -1, 0, 100000, 10, 3};  // no range is checked
    SaveSettings(stored);
    TSettings loaded;
    LoadSettings(loaded);
    EXPECT_TRUE(loaded == stored);
}

TEST_F(SettingsTest, ValuesOfAnotherTypeGetTheirDefault) {
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
        registry.WriteInteger("MaxBitmapSize", 65536);
        registry.WriteString("WinSegment", "53248");
        const uint8_t four[] = {2, 0, 0, 0};
        registry.WriteBinaryData("Zoom", four, 4);
        registry.SetValueEx("Time1", REG_DWORD, four, 2);
    }
    TSettings settings;
    LoadSettings(settings);
    TSettings expected = Defaults();
    expected.MaxBitmapSize = 65536;
    EXPECT_TRUE(settings == expected);

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
    for (const char* name : {"WinSegment", "Time1", "Zoom"}) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(registry.QueryValue(name, type, data));
        EXPECT_EQ(type, REG_DWORD) << name;
        EXPECT_EQ(data.size(), 4u) << name;
    }
    EXPECT_EQ(registry.ReadInteger("WinSegment"), 0xD000);
}

TEST_F(SettingsTest, AReadOnlyHiveIsStillReadAndASaveThatFailsSaysWhy) {
    const TSettings stored{65536, 0xE000, 16384, 8192, 20, 30, 2};
    SaveSettings(stored);
    const std::string text = ReadFileText(FHives.UserHive());
    ASSERT_EQ(chmod(FHives.UserHive().c_str(), 0444), 0);
    TSettings loaded{1, 2, 3, 4, 5, 6, 7};
    LoadSettings(loaded);
    EXPECT_TRUE(loaded == stored);
    try {
        SaveSettings(TSettings{1, 2, 3, 4, 5, 6, 7});
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'MaxBitmapSize'\n" + FHives.UserHive() + ": Permission denied");
    }
    EXPECT_EQ(ReadFileText(FHives.UserHive()), text);

    // Values missing from a read-only hive keep their defaults; nothing is written back.
    WriteFileText(FHives.UserHive() + ".new", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n"
                                               "\"Zoom\"=dword:00000002\r\n\r\n");
    ASSERT_EQ(rename((FHives.UserHive() + ".new").c_str(), FHives.UserHive().c_str()), 0);
    ASSERT_EQ(chmod(FHives.UserHive().c_str(), 0444), 0);
    TSettings partly{};
    LoadSettings(partly);
    TSettings expected = Defaults();
    expected.Zoom = 2;
    EXPECT_TRUE(partly == expected);
}

TEST_F(SettingsTest, FailedWriteBackStopsAtThatValue) {
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
        registry.WriteInteger("MaxBitmapSize", 65536);
        registry.WriteInteger("WinSegment", 0xE000);
        registry.WriteInteger("Granularity", 4096);
    }
    FHives.BlockWrites(FHives.UserHive());
    TSettings settings;
    try {
        LoadSettings(settings);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'WinSize'");
    }
    TSettings expected = Defaults();
    expected.MaxBitmapSize = 65536;
    expected.WinSegment = 0xE000;  // Granularity comes after the failure
    EXPECT_TRUE(settings == expected);

    try {
        SaveSettings(expected);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'MaxBitmapSize'\n" + FHives.UserHive() + ".lock: Is a directory");
    }
}

TEST_F(SettingsTest, ASaveWhileAnotherProgramHoldsTheHiveSaysItIsInUse) {
    SaveSettings(Defaults());
    const std::string text = ReadFileText(FHives.UserHive());
    const int other = open((FHives.UserHive() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    try {
        SaveSettings(TSettings{65536, 0xE000, 16384, 8192, 20, 30, 2});
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'MaxBitmapSize'\n" + FHives.UserHive() +
                                   ".lock: The file is in use by another program");
    }
    close(other);
    EXPECT_EQ(ReadFileText(FHives.UserHive()), text);
}

TEST_F(SettingsTest, DamagedHiveIsReportedAndKept) {
    WriteFileText(FHives.UserHive(), "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\r\n");
    TSettings settings;
    EXPECT_THROW(LoadSettings(settings), ERegistryException);
    EXPECT_THROW(SaveSettings(Defaults()), ERegistryException);
    EXPECT_EQ(ReadFileText(FHives.UserHive()), "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\r\n");
}

TEST_F(SettingsTest, ALoadOrASaveReplacesTheHiveOnceAtMost) {
    std::filesystem::create_directories(std::filesystem::path(FHives.UserHive()).parent_path());
    FileReplacements replacements(FHives.UserHive());
    const TSettings stored{65536, 0xE000, 16384, 8192, 20, 30, 2};
    // In this order: the first start finds no hive, a later load finds some
    // values gone (the hive kept otherwise), the last one finds all of them.
    struct Step {
        const char* what;
        std::function<void()> run;
        int replacements;
    } steps[] = {
        {"first start", [] { TSettings settings; LoadSettings(settings); }, 1},
        {"save", [&] { SaveSettings(stored); }, 1},
        {"load of a hive with values missing",
         [&] {
             {
                 TRegistry registry;
                 ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
                 ASSERT_TRUE(registry.DeleteValue("WinSize"));
                 ASSERT_TRUE(registry.DeleteValue("Zoom"));
             }
             replacements.Take();
             TSettings settings;
             LoadSettings(settings);
         },
         1},
        {"load of a hive with every value", [] { TSettings settings; LoadSettings(settings); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(replacements.Take(), step.replacements) << step.what;
    }
    TSettings loaded;
    LoadSettings(loaded);
    TSettings expected = stored;
    expected.WinSize = Defaults().WinSize;
    expected.Zoom = Defaults().Zoom;
    EXPECT_TRUE(loaded == expected);
}

namespace {

// The names of the files in a folder that are closed after reading, one at a
// time in the order the system tells them; "" once the other end of ended
// has said so.
class TClosedNames {
public:
    TClosedNames(const std::string& folder, int ended)
        : FWatch(inotify_init1(IN_CLOEXEC)), FEnded(ended) {
        inotify_add_watch(FWatch, folder.c_str(), IN_CLOSE_NOWRITE);
    }
    ~TClosedNames() { close(FWatch); }
    TClosedNames(const TClosedNames&) = delete;
    TClosedNames& operator=(const TClosedNames&) = delete;

    std::string Next() {
        while (FNames.empty()) {
            pollfd ready[2] = {{FEnded, POLLIN, 0}, {FWatch, POLLIN, 0}};
            if (poll(ready, 2, -1) < 0)
                continue;
            if (ready[0].revents != 0)
                return "";
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = read(FWatch, buffer, sizeof buffer);
            for (ssize_t pos = 0; pos < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                if (event->len > 0)
                    FNames.emplace_back(event->name);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        std::string name = FNames.front();
        FNames.pop_front();
        return name;
    }
    // Waits for the next close of that name; false when the end came first.
    bool NextOf(const std::string& name) {
        for (std::string next = Next(); !next.empty(); next = Next())
            if (next == name)
                return true;
        return false;
    }

private:
    int FWatch;
    int FEnded;
    std::deque<std::string> FNames;
};

// Another program that holds the hive as a change in place holds it (its
// exclusive lock), from the moment a load has read it a number of times
// until one read of the load has given up waiting for it, or the load has
// ended. A read that meets the hold fails, after the wait that every read
// gives a change; whichever read of the load that is, the reads after it
// find the hive free again.
class THoldAfterReads {
public:
    THoldAfterReads(const std::string& hive, int reads) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(FEnded) != 0)
            std::abort();
        FChild = fork();
        if (FChild == 0) {
            close(FEnded[1]);
            Hold(hive, reads, ready[1]);
            _exit(0);
        }
        close(ready[1]);
        char said = 0;
        (void)!read(ready[0], &said, 1);
        close(ready[0]);
    }
    ~THoldAfterReads() { LoadEnded(); }
    THoldAfterReads(const THoldAfterReads&) = delete;
    THoldAfterReads& operator=(const THoldAfterReads&) = delete;

    void LoadEnded() {
        if (FChild <= 0)
            return;
        (void)!write(FEnded[1], "e", 1);
        waitpid(FChild, nullptr, 0);
        close(FEnded[0]);
        close(FEnded[1]);
        FChild = -1;
    }

private:
    void Hold(const std::string& hive, int reads, int ready) const {
        const std::filesystem::path path(hive);
        const std::string name = path.filename().string();
        const std::string marker = (path.parent_path() / "hold-marker").string();
        const int handle = open(hive.c_str(), O_RDONLY | O_CLOEXEC);
        TClosedNames closed(path.parent_path().string(), FEnded[0]);
        (void)!write(ready, "r", 1);
        for (int i = 0; i < reads; ++i)
            if (!closed.NextOf(name))
                return;
        // Taken between two reads, or once the read under way is done.
        flock(handle, LOCK_EX);
        // Every read that closes after this marker has met the hold.
        close(open(marker.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
        if (closed.NextOf("hold-marker") && closed.NextOf(name))
            flock(handle, LOCK_UN);
        char ended = 0;
        (void)!read(FEnded[0], &ended, 1);
    }

    int FEnded[2] = {-1, -1};
    pid_t FChild = -1;
};

}  // namespace

// Another program holds the hive while the load reads it: whichever of its
// reads meets the hold, the load writes no default over a stored value.
// It keeps the defaults for this run, or it has the stored values.
TEST_F(SettingsTest, ALoadThatMeetsAHeldHiveAtAnyReadLeavesTheStoredValues) {
    const TSettings stored{1048576, 0xE000, 16384, 8192, 20, 30, 2};
    const struct {
        const char* Hive;
        const char* Missing;  // the value that a load writes back
    } hives[] = {{"every value stored", nullptr}, {"one value missing", "Zoom"}};
    for (const auto& hive : hives) {
        TSettings expected = stored;
        if (hive.Missing)
            expected.Zoom = Defaults().Zoom;
        // A hold for each read that a load of seven values might make: of
        // the key, of its creation and of each value.
        for (int reads = 0; reads < 9; ++reads) {
            SCOPED_TRACE(std::string(hive.Hive) + ", held after " + std::to_string(reads) + " reads");
            SaveSettings(stored);
            if (hive.Missing) {
                TRegistry registry;
                ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
                ASSERT_TRUE(registry.DeleteValue(hive.Missing));
            }
            TSettings loaded;
            {
                THoldAfterReads hold(FHives.UserHive(), reads);
                try {
                    LoadSettings(loaded);
                } catch (const ERegistryException& e) {
                    // A write-back that meets the hold fails as a write.
                    EXPECT_NE(hive.Missing, nullptr) << e.Message();
                }
            }
            EXPECT_TRUE(loaded == Defaults() || loaded == expected);
            TSettings now;
            LoadSettings(now);
            EXPECT_TRUE(now == expected) << "a stored value was written over";
        }
    }
}

// A load that finds a value missing writes its default back; another
// program (a console that exits) stores that value after the load read the
// hive and before its write-back takes the hive's lock. The write-back
// takes the value that the hive holds then, and writes no default over it.
TEST_F(SettingsTest, AWriteBackKeepsAValueStoredSinceTheRead) {
    const TSettings stored{1048576, 0xE000, 16384, 8192, 20, 30, 2};
    SaveSettings(stored);
    const std::string whole = ReadFileText(FHives.UserHive());
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
        ASSERT_TRUE(registry.DeleteValue("Zoom"));  // as an earlier version left the hive
    }
    const int lock = open((FHives.UserHive() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // the other program's change, which the write-back waits for
    int ended[2];
    ASSERT_EQ(pipe(ended), 0);
    const std::filesystem::path hive(FHives.UserHive());
    TClosedNames closed(hive.parent_path().string(), ended[0]);
    const pid_t load = fork();
    ASSERT_GE(load, 0);
    if (load == 0) {
        close(lock);  // the other program's, not the load's
        TSettings loaded;
        char said = 'n';
        try {
            said = LoadSettings(loaded) && loaded == stored ? 'y' : 'n';
        } catch (const ERegistryException&) {
        }
        (void)!write(ended[1], &said, 1);
        _exit(0);
    }
    close(ended[1]);
    // The change is stored once the load has read the hive.
    ASSERT_TRUE(closed.NextOf(hive.filename().string()));
    WriteFileText(FHives.UserHive() + ".new", whole);
    ASSERT_EQ(rename((FHives.UserHive() + ".new").c_str(), FHives.UserHive().c_str()), 0);
    close(lock);
    char said = 0;
    EXPECT_EQ(read(ended[0], &said, 1), 1);
    EXPECT_EQ(said, 'y') << "the load took another zoom";
    close(ended[0]);
    ASSERT_EQ(waitpid(load, nullptr, 0), load);
    EXPECT_EQ(ReadFileText(FHives.UserHive()), whole) << "the stored zoom was written over";
}
