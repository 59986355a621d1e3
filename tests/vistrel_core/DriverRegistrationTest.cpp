/*
 * Tests how the driver list, a multi-string value "VDD" under the machine key, is kept by
 * InstallVdd, UninstallVdd and IsVddInstalled, and how TStringListEx packs and unpacks that form.
 * Each fixture test starts with VddFileName set to one known path and with hives held by FHives.
 * StoreValue and StoreList write raw bytes of any type, and StoredBytes reads them back, so each
 * case sets the exact state before a call and checks the exact bytes after it. Further tests cover
 * values of wrong types, refused and failed writes, an empty driver path, and two changes made at
 * once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/base/Registry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProcessesAtOnce.h"
#include "tests/support/TempHives.h"
#include "vistrel/src/uTools.h"

using namespace platform;
using namespace vistrel;
using testsupport::ReadFileText;
using testsupport::TempHives;

namespace {

const char* const kDriverListKey = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char* const kConsolePath = "/opt/kavrin/bin/vistrel.dll";

// Ends each entry with a NUL and the whole list with one more, so {"a","b"} gives "a\0b\0\0" (5
// bytes) and an empty vector gives a single "\0".
std::string MultiSz(const std::vector<std::string>& entries) {
    std::string bytes;
    for (const std::string& entry : entries)
        bytes += entry + '\0';
    return bytes + '\0';
}

class DriverRegistrationTest : public ::testing::Test {
protected:
    // VddFileName is global state that some tests overwrite, so it is reset before every test.
    void SetUp() override { VddFileName = kConsolePath; }

    // The key is created if it is missing; a failed ASSERT returns only from this helper, not from
    // the test.
    static void StoreValue(uint32_t type, const std::string& bytes) {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kDriverListKey, true));
        ASSERT_EQ(registry.SetValueEx("VDD", type, bytes.data(), bytes.size()), 0);
    }
    static void StoreList(const std::vector<std::string>& entries) {
        StoreValue(REG_MULTI_SZ, MultiSz(entries));
    }
    // The stored value's bytes; "<none>" when there is none.
    static std::string StoredBytes(uint32_t expectedType = REG_MULTI_SZ) {
        // Opened for reading only, so the read-only hive tests can still check what is stored.
        TRegistry registry(KEY_READ);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (!registry.OpenKey(kDriverListKey, false) || !registry.QueryValue("VDD", type, data))
            return "<none>";
        EXPECT_EQ(type, expectedType);
        return std::string(data.begin(), data.end());
    }

    TempHives FHives;
};

}  // namespace

TEST(StringListEx, MultiStringForm) {
    TStringListEx list;
    EXPECT_EQ(list.GetMultiSzSize(), 1);
    char empty[1] = {'x'};
    list.SaveToMultiSz(empty);
    EXPECT_EQ(empty[0], '\0');

    list.Add("C:\\a.dll");
    list.Add("b");
    list.Add("b");  // duplicates stay
    // 9 is the 8 characters of "C:\\a.dll" plus its NUL, each "b" takes 2, and the final NUL takes
    // 1, giving 14.
    ASSERT_EQ(list.GetMultiSzSize(), 9 + 2 + 2 + 1);
    std::string bytes(list.GetMultiSzSize(), 'x');
    list.SaveToMultiSz(bytes.data());
    EXPECT_EQ(bytes, MultiSz({"C:\\a.dll", "b", "b"}));

    struct Case {
        std::string data;
        std::vector<std::string> entries;
    } cases[] = {
        {MultiSz({"C:\\a.dll", "b", "b"}), {"C:\\a.dll", "b", "b"}},
        {std::string("\0", 1), {}},
        {"", {}},
        {std::string("a\0\0b\0\0", 6), {"a"}},  // the first empty string ends the list
        {std::string("a\0bc", 4), {"a", "bc"}},  // no closing NULs
        {std::string("a\0", 2), {"a"}},
    };
    for (const Case& c : cases) {
        // The stale entry added first shows that a load replaces the list rather than adding to
        // it.
        list.Add("old");
        list.LoadFromMultiSz(c.data.data(), c.data.size());
        ASSERT_EQ(list.Count(), static_cast<int>(c.entries.size())) << testing::PrintToString(c.data);
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Strings(i), c.entries[i]);
    }
}

// Install drops every entry whose text contains the driver's file name, compared without ASCII
// case, then appends the full path. Uninstall only drops those entries, so removing the last one
// leaves a single NUL.
TEST_F(DriverRegistrationTest, InstallAndUninstallRewriteTheList) {
    struct Case {
        const char* what;
        bool install;
        std::vector<std::string> before;
        std::vector<std::string> after;
    } cases[] = {
        {"already listed: moved last, once", true,
         {kConsolePath, "C:\\vdd\\other.dll", kConsolePath},
         {"C:\\vdd\\other.dll", kConsolePath}},
        {"listed in another folder: replaced", true,
         {"C:\\old\\VISTREL.DLL", "C:\\vdd\\other.dll"},
         {"C:\\vdd\\other.dll", kConsolePath}},
        {"an entry that merely contains the name goes too", true,
         {"/x/myvistrel.dll", "/x/vistrel.dll.old"},
         {kConsolePath}},
        {"not listed: appended", true, {"C:\\vdd\\other.dll"}, {"C:\\vdd\\other.dll", kConsolePath}},
        {"only A to Z are folded", false,
         {"/x/VISTREL.DLL", "/x/v\xC9strel.dll"},
         {"/x/v\xC9strel.dll"}},
        {"uninstalling the last entry", false, {"/elsewhere/Vistrel.dll"}, {}},
        {"uninstalling what is not listed keeps the entries", false,
         {"C:\\vdd\\a.dll", "C:\\vdd\\b.dll"},
         {"C:\\vdd\\a.dll", "C:\\vdd\\b.dll"}},
    };
    for (const Case& c : cases) {
        // Every case rewrites the list first, so no case depends on the one before it.
        StoreList(c.before);
        c.install ? InstallVdd() : UninstallVdd();
        EXPECT_EQ(StoredBytes(), MultiSz(c.after)) << c.what;
    }
}

// Unlike install and uninstall, the check wants the whole path and ignores only case, so a
// trailing space or another folder counts as absent.
TEST_F(DriverRegistrationTest, IsVddInstalledWantsTheExactPath) {
    struct Case {
        std::vector<std::string> list;
        bool installed;
    } cases[] = {
        {{"C:\\vdd\\other.dll", kConsolePath}, true},
        {{"/OPT/Kavrin/BIN/Vistrel.DLL"}, true},  // case only
        {{"/opt/kavrin/vistrel.dll"}, false},     // another folder
        {{"/opt/kavrin/bin/vistrel.dll "}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        StoreList(c.list);
        EXPECT_EQ(IsVddInstalled(), c.installed) << testing::PrintToString(c.list);
    }
}

TEST_F(DriverRegistrationTest, NoValueAtAll) {
    EXPECT_FALSE(IsVddInstalled());
    // Uninstall with no value still writes an empty list, one NUL byte.
    UninstallVdd();
    EXPECT_EQ(StoredBytes(), std::string(1, '\0'));
    InstallVdd();
    EXPECT_TRUE(IsVddInstalled());
    EXPECT_EQ(StoredBytes(), MultiSz({kConsolePath}));
}

TEST_F(DriverRegistrationTest, ValuesOfOtherTypes) {
    // Binary data without its closing NULs is read as far as it goes.
    StoreValue(REG_BINARY, std::string("/a/x.dll\0/opt/kavrin/bin/vistrel.dll", 37));
    // A binary value is read as a list, and the uninstall rewrites it as REG_MULTI_SZ, which
    // StoredBytes checks by default.
    EXPECT_TRUE(IsVddInstalled());
    UninstallVdd();
    EXPECT_EQ(StoredBytes(), MultiSz({"/a/x.dll"}));

    // A string is refused and stays as it was.
    for (uint32_t type : {REG_SZ, REG_EXPAND_SZ}) {
        // Single strings make all three calls throw, and the value keeps its type and bytes.
        StoreValue(type, std::string("/a/x.dll\0", 9));
        for (auto operation : {InstallVdd, UninstallVdd}) {
            try {
                operation();
                ADD_FAILURE() << "not refused";
            } catch (const ERegistryException& e) {
                EXPECT_STREQ(e.what(), "Invalid data type for 'VDD'");
            }
        }
        EXPECT_THROW(IsVddInstalled(), ERegistryException);
        EXPECT_EQ(StoredBytes(type), std::string("/a/x.dll\0", 9));
    }
}

TEST_F(DriverRegistrationTest, MachineHiveTheUserMayNotChange) {
    const std::string hive = FHives.MachineHive();
    const std::string folder = std::filesystem::path(hive).parent_path().string();
    const struct {
        const char* what;
        const char* path;
        mode_t mode;
        bool rootMayWrite;  // the superuser ignores a folder's permission bits
    } cases[] = {
        {"a read-only hive file", hive.c_str(), 0444, false},
        {"a folder without write access", folder.c_str(), 0555, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder without write access does not stop the superuser, so that case is skipped when
        // running as root.
        if (c.rootMayWrite && geteuid() == 0)
            continue;
        StoreList({"C:\\vdd\\a.dll", kConsolePath});
        const std::string before = ReadFileText(hive);
        ASSERT_EQ(chmod(c.path, c.mode), 0);
        for (void (*change)() : {InstallVdd, UninstallVdd}) {
            try {
                change();
                ADD_FAILURE() << "the refusal was not said";
            } catch (const ERegistryException& e) {
                EXPECT_EQ(e.Message(), "Failed to set data for 'VDD'\n" + hive + ": Permission denied");
            }
        }
        // The list still holds kConsolePath, so a refused write changed nothing it could see.
        EXPECT_TRUE(IsVddInstalled()) << "reading needs no right to write";
        EXPECT_EQ(ReadFileText(hive), before);
        // Restores write access, so the next case and the hive cleanup can write again.
        ASSERT_EQ(chmod(c.path, c.path == hive ? 0644 : 0755), 0);
    }
}

TEST_F(DriverRegistrationTest, FailedWriteRaisesTheSystemError) {
    StoreList({"C:\\vdd\\a.dll"});
    const std::string before = ReadFileText(FHives.MachineHive());
    try {
        // Limits file size to the hive's current size, so any write that grows it fails with
        // EFBIG. The unchanged text afterwards shows that nothing was partly written.
        const testsupport::FileSizeLimit full(before.size());  // as a disk that is full
        InstallVdd();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "System Error.  Code: 27.\nFile too large");
    }
    EXPECT_EQ(ReadFileText(FHives.MachineHive()), before);
}

// A failure that is not the write's, but the lock file's, names that file.
TEST_F(DriverRegistrationTest, ALockFileThatCannotBeTakenIsNamed) {
    StoreList({"C:\\vdd\\a.dll"});
    const std::string before = ReadFileText(FHives.MachineHive());
    // Judging by the expected message, the lock path next to the hive is then a directory, so the
    // failure names that path and not the hive.
    FHives.BlockWrites(FHives.MachineHive());
    for (void (*change)() : {InstallVdd, UninstallVdd}) {
        try {
            change();
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Failed to set data for 'VDD'\n" + FHives.MachineHive() + ".lock: Is a directory");
        }
    }
    EXPECT_EQ(ReadFileText(FHives.MachineHive()), before);
}

TEST_F(DriverRegistrationTest, EmptyDriverPathLeavesTheListAlone) {
    StoreList({"C:\\vdd\\a.dll", kConsolePath});
    const std::string before = StoredBytes();
    VddFileName = "";
    InstallVdd();
    UninstallVdd();
    // With an empty path, the stored kConsolePath entry does not count as installed, and neither
    // change alters the bytes.
    EXPECT_FALSE(IsVddInstalled());
    EXPECT_EQ(StoredBytes(), before);
}

// Two consoles that change the list at the same moment, each for a driver
// of its own: neither loses the other's entry.
TEST_F(DriverRegistrationTest, TwoChangesAtOnceLoseNothing) {
    // Neither file name is contained in the other path, so one install never drops the other's
    // entry.
    const std::string first = "/opt/kavrin/a/vistrel-a.dll";
    const std::string second = "/opt/kavrin/b/vistrel-b.dll";
    const std::string other = "C:\\vdd\\other.dll";
    const struct {
        const char* What;
        void (*SecondChange)();
        std::vector<std::string> Before;
        std::multiset<std::string> After;
        // Repeated rounds raise the chance that the two changes really overlap.
        int Rounds;
    } cases[] = {
        {"two installs", InstallVdd, {other}, {other, first, second}, 100},
        {"an install and an uninstall", UninstallVdd, {other, second}, {other, first}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        StoreList(c.Before);
        const std::string before = ReadFileText(FHives.MachineHive());
        int failed = 0;
        int lost = 0;
        for (int round = 0; round < c.Rounds; ++round) {
            // Resets the hive file, so every round starts from the same bytes.
            testsupport::WriteFileText(FHives.MachineHive(), before);
            // The two changes run together and the failures are counted. Each change sets its own
            // driver path before changing the list.
            failed += testsupport::FailuresAtOnce({[&] {
                                                       VddFileName = first;
                                                       InstallVdd();
                                                   },
                                                   [&] {
                                                       VddFileName = second;
                                                       c.SecondChange();
                                                   }});
            TStringListEx list;
            const std::string bytes = StoredBytes();
            list.LoadFromMultiSz(bytes.data(), bytes.size());
            std::multiset<std::string> entries;
            for (int i = 0; i < list.Count(); ++i)
                entries.insert(list.Strings(i));
            // A multiset comparison ignores order, which depends on which change finished last,
            // but it still catches a lost or duplicated entry.
            lost += entries != c.After;
        }
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(lost, 0);
    }
}
