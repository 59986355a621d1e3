#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
        EXPECT_EQ(e.Message(), "Failed to set data for 'MaxBitmapSize'\n" + FHives.UserHive() + ": Is a directory");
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
                                   ": The file is in use by another program");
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
