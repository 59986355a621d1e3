/*
 * Tests TRegistry over text hive files in the REGEDIT4 export format, each test with its own hive
 * files from TempHives. Values are written through one TRegistry and read back through another, or
 * compared with the exact file text. Damaged or too-deep files must be refused with a message that
 * names the file and line, and must be left byte for byte as they were. Permissions, links, two
 * writers at once, and batches that gather changes into one file replacement are covered too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Registry.h"
#include "tests/support/FileReplacements.h"
#include "tests/support/TempHives.h"

using namespace platform;
using testsupport::FileReplacements;
using testsupport::ReadFileText;
using testsupport::TempHives;
using testsupport::WriteFileText;

namespace {

const char* const kVistrelKey = "Software\\Kavrin\\Vistrel";
const char* const kVddKey = "SYSTEM\\CurrentControlSet\\Control\\VirtualDeviceDrivers";

// Reads the expected text of a fixture file, by name, from the SUITE_FIXTURES folder.
std::string Fixture(const char* name) {
    return ReadFileText(std::string(SUITE_FIXTURES) + "/" + name);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Gives the message of an Exception that the action throws, or an empty string when it throws
// nothing; an exception of any other type passes through to the test.
std::string ExceptionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Each test gets fresh hive files; RegistryHivePath gives their paths, so the registry under test
// reads and writes these files.
class RegistryTest : public ::testing::Test {
protected:
    TempHives FHives;
};

}  // namespace

// Each case is stored and then read back by a second object through the file. Among them are data
// with no quoted form, a string without a closing NUL, a DWORD of only two bytes, type 11, the
// empty default name, and a name holding quotes and a backslash. All of these must come back with
// their exact type and bytes.
TEST_F(RegistryTest, EveryTypeSurvivesTheFile) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {"Number", REG_DWORD, {0x0a, 0x00, 0x00, 0x80}},
        {"Text", REG_SZ, Bytes(std::string("C:\\dos \"x\"\xE9", 12) + '\0')},
        {"", REG_SZ, Bytes(std::string("default\0", 8))},
        {"Lines", REG_SZ, Bytes(std::string("one\r\ntwo\0", 9))},     // no quoted form for this
        {"Unclosed", REG_SZ, Bytes("no NUL")},                           // nor for this
        {"Expand", REG_EXPAND_SZ, Bytes(std::string("%HOME%\0", 7))},
        {"Multi", REG_MULTI_SZ, Bytes(std::string("a\0bc\0\0", 6))},
        {"Binary", REG_BINARY, std::vector<uint8_t>(100, 0xfe)},         // wraps over lines
        {"Empty", REG_BINARY, {}},
        {"None", REG_NONE, {1, 2}},
        {"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"ShortNumber", REG_DWORD, {1, 2}},
        {"Name \"quoted\" \\", REG_SZ, Bytes(std::string("v\0", 2))},
    };
    {
        // This object ends with its block, so the reads below go through a new object.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
        for (const Case& c : cases)
            ASSERT_EQ(reg.SetValueEx(c.name, c.type, c.data.data(), c.data.size()), 0) << c.name;
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, false));
    for (const Case& c : cases) {
        // 99 is no type of any case, so a QueryValue that left the type untouched would fail the
        // comparison.
        uint32_t type = 99;
        std::vector<uint8_t> data;
        ASSERT_TRUE(reg.QueryValue(c.name, type, data)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
}

TEST_F(RegistryTest, TypedReadsAndWrites) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    reg.WriteInteger("Zoom", -2);
    reg.WriteString("Name", "Vistrel");
    reg.WriteExpandString("Home", "%HOME%\\x");
    const uint8_t blob[] = {1, 2, 3};
    reg.WriteBinaryData("Blob", blob, sizeof blob);
    reg.WriteInteger("zoom", 7);  // names ignore case: replaces Zoom

    EXPECT_EQ(reg.ReadInteger("ZOOM"), 7);
    EXPECT_EQ(reg.ReadString("Name"), "Vistrel");
    EXPECT_EQ(reg.ReadString("Home"), "%HOME%\\x");
    uint8_t buffer[8] = {};
    EXPECT_EQ(reg.ReadBinaryData("Blob", buffer, sizeof buffer), 3);
    EXPECT_EQ(buffer[2], 3);
    // The string "Vistrel" takes 8 bytes: seven characters and its NUL. A missing value gives -1.
    EXPECT_EQ(reg.GetDataSize("Name"), 8);
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    EXPECT_TRUE(reg.DeleteValue("Blob"));
    EXPECT_FALSE(reg.ValueExists("Blob"));
}

// Each wrong read throws, and the test checks the message. A REG_DWORD of two bytes counts as the
// wrong type for ReadInteger, while a missing value gets its own message.
TEST_F(RegistryTest, ReadsOfTheWrongTypeFail) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    reg.WriteString("Text", "12");
    reg.WriteInteger("Number", 12);
    const uint8_t four[] = {12, 0, 0, 0};
    reg.WriteBinaryData("Binary", four, 4);
    reg.SetValueEx("Short", REG_DWORD, four, 2);
    uint8_t buffer[16];

    struct Case {
        const char* what;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"number from string", [&] { reg.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
        {"number from binary", [&] { reg.ReadInteger("Binary"); }, "Invalid data type for 'Binary'"},
        {"number of two bytes", [&] { reg.ReadInteger("Short"); }, "Invalid data type for 'Short'"},
        {"missing number", [&] { reg.ReadInteger("Gone"); }, "Failed to get data for 'Gone'"},
        {"string from number", [&] { reg.ReadString("Number"); }, "Invalid data type for 'Number'"},
        {"bytes of a string", [&] { reg.ReadBinaryData("Text", buffer, 16); },
         "Invalid data type for 'Text'"},
        {"bytes of a number", [&] { reg.ReadBinaryData("Number", buffer, 16); },
         "Invalid data type for 'Number'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionText(c.read), c.message) << c.what;
}

TEST_F(RegistryTest, WritesTheExportFormat) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
        reg.WriteInteger("Zoom", 1);
        // The 14 visible characters, the written \0 and the literal's own terminator make 16
        // bytes: the double NUL that ends a multi-string.
        const std::string vdd("C:\\vistrel.dll\0", 16);
        reg.SetValueEx("VDD", REG_MULTI_SZ, vdd.data(), vdd.size());
        reg.WriteString("X", "text");
        reg.WriteString("Path", "C:\\Kavrin \"Vistrel\"");
        const uint8_t data[] = {0x00, 0xff, 0x10};
        reg.WriteBinaryData("Data", data, 3);
        reg.WriteExpandString("Home", "%HOME%");
        reg.WriteBinaryData("Empty", nullptr, 0);
        reg.WriteString("", "default");
    }
    // Compares the whole file with the fixture, so quoting, hex wrapping, the empty binary written
    // from nullptr and 0, and the default value must all be written exactly.
    EXPECT_EQ(ReadFileText(FHives.UserHive()), Fixture("export.reg"));
}

TEST_F(RegistryTest, ReadsAHandWrittenFile) {
    WriteFileText(FHives.MachineHive(), Fixture("handwritten.reg"));
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Key names are matched without regard to case, and a parent of a listed section exists even
    // though it has no section of its own.
    EXPECT_TRUE(reg.KeyExists("system\\CurrentControlSet"));  // a parent that is not listed
    ASSERT_TRUE(reg.OpenKey(kVddKey, false));
    std::vector<uint8_t> vdd(reg.GetDataSize("VDD"));
    reg.ReadBinaryData("VDD", vdd.data(), vdd.size());
    // sizeof counts the written \0 characters and the literal's closing NUL, so the comparison
    // covers both terminators.
    const char expected[] = "C:\\WINDOWS\\system32\\vdd.dll\0/opt/kavrin/vistrel.dll\0";
    EXPECT_EQ(std::string(vdd.begin(), vdd.end()), std::string(expected, sizeof expected));
    EXPECT_EQ(reg.ReadInteger("Count"), 10);
    EXPECT_EQ(reg.GetDataSize("Qword"), 8);
    // The value comes from a second section of the same key, so sections of one key are merged.
    EXPECT_EQ(reg.ReadString("Note"), "second section of the same key");
}

// Without the create flag a missing key is not opened. A path without a leading backslash opens
// below the current key, and one with a leading backslash opens from the root. A trailing
// backslash is dropped and the spelling given is kept. An empty segment or a control character is
// refused, and so is any key under HKEY_USERS.
TEST_F(RegistryTest, KeysOpenRelativeOrFromTheRoot) {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Software\\Kavrin", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Kavrin", true));
    ASSERT_TRUE(reg.OpenKey("Vistrel", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Kavrin\\Vistrel");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\kavrin\\", false));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\kavrin");
    EXPECT_FALSE(reg.OpenKey("\\Software\\\\Kavrin", true));
    EXPECT_FALSE(reg.OpenKey("\\Bad\nName", true));
    reg.SetRootKey(HKEY_USERS);
    EXPECT_FALSE(reg.OpenKey("\\Software", true));
}

// Each text is damaged in its own way: an unknown header, a value before any key, an unclosed
// bracket, a key of another root, a bad hex digit, a DWORD of nine digits, a byte of three digits,
// a continuation at the end of the file, an open quote, text after a value, a deletion marker, and
// two names that differ only in case.
TEST_F(RegistryTest, DamagedHiveIsNeverOverwritten) {
    const char* damaged[] = {
        "REGEDIT5\r\n",
        "REGEDIT4\r\n\"Orphan\"=dword:00000001\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=dword:0000000g\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=dword:000000001\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=hex:01,123\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=hex:01,\\\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=\"open\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=\"x\" tail\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=-\r\n",
        "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=\"1\"\r\n\"a\"=\"2\"\r\n",
    };
    for (const char* text : damaged) {
        WriteFileText(FHives.UserHive(), text);
        TRegistry reg;
        const std::string message = ExceptionText([&] { reg.OpenKey(kVistrelKey, true); });
        EXPECT_NE(message.find("is damaged at line"), std::string::npos) << text;
        EXPECT_NE(message.find(FHives.UserHive()), std::string::npos) << text;
        EXPECT_EQ(ReadFileText(FHives.UserHive()), text);
    }

    // Damaged after the key was opened: the write fails with the same clear error.
    WriteFileText(FHives.UserHive(), "");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    WriteFileText(FHives.UserHive(), "garbage");
    EXPECT_NE(ExceptionText([&] { reg.WriteInteger("Zoom", 2); }).find("line 1"), std::string::npos);
    EXPECT_THROW(reg.SetValueEx("Zoom", REG_DWORD, "\1\0\0\0", 4), ERegistryException);
    EXPECT_EQ(ReadFileText(FHives.UserHive()), "garbage");
}

// What a crafted hive holds in its names is quoted with its control
// characters escaped: it adds no line to the message and, with a NUL, does
// not cut it short.
TEST_F(RegistryTest, NamesThatADamagedHiveQuotesAreShownEscaped) {
    // Each case checks that a NUL, \r, an escape or a bell character inside a quoted name or byte
    // is shown as \x00, \r or \x1B, so the message stays one line and whole.
    const std::string nul(1, '\0');
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a" + nul + "b]\r\n",
         "line 2: the key name 'HKEY_CURRENT_USER\\a\\x00b' is not valid"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a\rNext line]\r\n",
         "line 2: the key name 'HKEY_CURRENT_USER\\a\\rNext line' is not valid"},
        {"REGEDIT4\r\n[HKEY_USERS\x1B[2J\\S]\r\n",
         "line 2: the key 'HKEY_USERS\\x1B[2J\\S' does not belong to HKEY_CURRENT_USER"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"a" + nul + "b\"=dword:00000001\r\n\"A" + nul + "B\"=dword:00000002\r\n",
         "line 4: the value 'A\\x00B' is listed twice"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n\"A\"=hex:01,0\x07\r\n", "line 3: '0\\x07' is not a hexadecimal byte"},
    };
    for (const Case& c : cases) {
        WriteFileText(FHives.UserHive(), c.text);
        TRegistry reg;
        EXPECT_EQ(ExceptionText([&] { reg.OpenKey(kVistrelKey, true); }),
                  "Registry file '" + FHives.UserHive() + "' is damaged at " + c.reason)
            << testing::PrintToString(c.text);
    }
}

// A key path of depth names of one letter.
std::string DeepPath(size_t depth) {
    // A depth of 3 gives a\a\a.
    std::string path = "a";
    for (size_t i = 1; i < depth; ++i)
        path += "\\a";
    return path;
}

TEST_F(RegistryTest, KeysDeeperThanTheRegistryAllowsAreRefusedInTheFile) {
    // An update costs in proportion to the file: at the limit, the file written
    // is the one read with the update's keys; beyond it, the file is refused.
    const char* const deepValue = "\"Deep\"=dword:00000001\r\n";
    struct Case {
        size_t depth;
        bool accepted;
    } cases[] = {{512, true}, {513, false}, {2000, false}};  // 2,000 levels: a file of 4 KB
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string deepSection = "\r\n[HKEY_CURRENT_USER\\" + DeepPath(c.depth) + "]\r\n" + deepValue;
        const std::string text = "REGEDIT4\r\n" + deepSection + "\r\n";
        WriteFileText(FHives.UserHive(), text);
        TRegistry reg;
        const std::string message = ExceptionText([&] {
            // An ASSERT in this lambda returns only from the lambda; a failure is still recorded
            // for the test.
            ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
            reg.WriteInteger("Zoom", 2);
        });
        if (c.accepted) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(ReadFileText(FHives.UserHive()),
                      "REGEDIT4\r\n" + deepSection +
                          "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                          "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin]\r\n"
                          "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n\"Zoom\"=dword:00000002\r\n\r\n");
        } else {
            EXPECT_EQ(message, "Registry file '" + FHives.UserHive() +
                                   "' is damaged at line 3: a key more than 512 levels deep cannot stand in a "
                                   "registry file");
            EXPECT_EQ(ReadFileText(FHives.UserHive()), text);
        }
    }
}

// The depth limit also holds for OpenKey, with EINVAL. A relative path adds to the current depth:
// from 500 levels, 13 more make 513 and are refused, while 12 more make exactly 512 and are
// accepted.
TEST_F(RegistryTest, KeysDeeperThanTheRegistryAllowsCannotBeOpened) {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(DeepPath(513), true));
    EXPECT_EQ(reg.LastError(), EINVAL);
    EXPECT_FALSE(reg.KeyExists(DeepPath(513)));
    ASSERT_TRUE(reg.OpenKey(DeepPath(500), true));
    EXPECT_FALSE(reg.OpenKey(DeepPath(13), true)) << "a relative path counts from the root";
    EXPECT_EQ(reg.LastError(), EINVAL);
    ASSERT_TRUE(reg.OpenKey(DeepPath(12), true));
    EXPECT_EQ(reg.CurrentPath(), DeepPath(512));
    EXPECT_TRUE(reg.KeyExists("\\" + DeepPath(512)));
}

// With the machine hive at mode 0444, an object asking for full access cannot open even an
// existing key with the create flag. An object with read access opens the existing key but cannot
// create one. Its writes fail: WriteString throws, and SetValueEx returns EACCES. The file stays
// as it was.
TEST_F(RegistryTest, ReadOnlyMachineHiveRefusesFullAccess) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kVddKey, true));
        reg.WriteString("VDD", "kept");
    }
    ASSERT_EQ(chmod(FHives.MachineHive().c_str(), 0444), 0);
    const std::string before = ReadFileText(FHives.MachineHive());

    TRegistry full(KEY_ALL_ACCESS);
    full.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(full.OpenKey(kVddKey, true));
    EXPECT_FALSE(full.OpenKey("SOFTWARE\\New", true));

    TRegistry read(KEY_READ);
    read.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(read.OpenKey("SOFTWARE\\New", true));  // creating is a write too
    ASSERT_TRUE(read.OpenKey(kVddKey, true));
    EXPECT_EQ(read.ReadString("VDD"), "kept");
    EXPECT_EQ(ExceptionText([&] { read.WriteString("VDD", "x"); }), "Failed to set data for 'VDD'");
    EXPECT_EQ(read.SetValueEx("VDD", REG_SZ, "x", 2), EACCES);
    EXPECT_EQ(ReadFileText(FHives.MachineHive()), before);
}

TEST_F(RegistryTest, MachineHiveOfAnotherUser) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kVddKey, true));
        reg.WriteString("VDD", "kept");
    }
    const std::string before = ReadFileText(FHives.MachineHive());
    // Returns 11 if a writable open or a create succeeded, and 12 if the read-only open or the
    // read failed; a child that cannot become user 65534 exits with 10 instead.
    const auto check = [this] {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg.OpenKey(kVddKey, true) || reg.OpenKey("SOFTWARE\\New", true))
            return 11;
        if (!reg.OpenKeyReadOnly(kVddKey) || reg.ReadString("VDD") != "kept")
            return 12;
        return 0;
    };
    const std::string folder = std::filesystem::path(FHives.MachineHive()).parent_path();
    if (geteuid() != 0) {
        // Our own file (mode 0644) in a folder we may not write.
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        EXPECT_EQ(check(), 0);
    } else {
        // The superuser's file (0644) in the superuser's folders (0755), seen by nobody.
        for (std::filesystem::path p = folder; p != FHives.Folder(); p = p.parent_path())
            ASSERT_EQ(chmod(p.c_str(), 0755), 0);
        ASSERT_EQ(chmod(FHives.Folder().c_str(), 0755), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(setgid(65534) == 0 && setuid(65534) == 0 ? check() : 10);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(ReadFileText(FHives.MachineHive()), before);
}

// Without the two hive variables, the user hive lies under XDG_CONFIG_HOME and the machine hive at
// a fixed system path. HKEY_CLASSES_ROOT has no hive at all. XDG_CONFIG_HOME is put back as it was
// afterwards.
TEST_F(RegistryTest, HivesLiveWhereTheEnvironmentSays) {
    EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), FHives.UserHive());
    EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), FHives.MachineHive());
    EXPECT_EQ(RegistryHivePath(HKEY_CLASSES_ROOT), "");

    unsetenv("KAVRIN_USER_HIVE");
    unsetenv("KAVRIN_MACHINE_HIVE");
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_CONFIG_HOME", FHives.Folder().c_str(), 1);
    EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), FHives.Folder() + "/kavrin/user.reg");
    EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), "/var/lib/kavrin/system.reg");
    if (xdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Opening a key with the create flag creates the user hive and its folder, and both must be
// readable by their owner only: mode 0600 for the file and 0700 for the folder.
TEST_F(RegistryTest, UserHiveIsPrivate) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    struct stat file {}, folder {};
    ASSERT_EQ(stat(FHives.UserHive().c_str(), &file), 0);
    ASSERT_EQ(stat(std::filesystem::path(FHives.UserHive()).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// The write must go through the link into the target file and leave the link in place.
TEST_F(RegistryTest, HiveBehindALinkStaysALink) {
    const std::string real = FHives.Folder() + "/real.reg";
    testsupport::WriteFileText(real, "");
    std::filesystem::create_directories(std::filesystem::path(FHives.UserHive()).parent_path());
    std::filesystem::create_symlink(real, FHives.UserHive());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    reg.WriteInteger("Zoom", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(FHives.UserHive()));
    EXPECT_NE(ReadFileText(real).find("\"Zoom\"=dword:00000002"), std::string::npos);
}

// Both children block reading the pipe. Once the parent closes both ends, every read sees end of
// file, and the children start together. Each child writes 40 values named by its letter and
// index, holding that index; all 80 must be found afterwards.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kValuesEach = 40;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    }
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            // The child closes its own write end; otherwise its read could never see end of file.
            close(gate[1]);
            char go;
            (void)read(gate[0], &go, 1);  // both start when the parent closes the pipe
            TRegistry reg;
            if (!reg.OpenKey(kVistrelKey, false))
                _exit(2);
            for (int i = 0; i < kValuesEach; ++i)
                if (reg.SetValueEx(std::string(1, char('A' + child)) + std::to_string(i), REG_DWORD,
                                   &i, 4) != 0)
                    _exit(3);
            _exit(0);
        }
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, false));
    for (int i = 0; i < kValuesEach; ++i) {
        EXPECT_EQ(reg.ReadInteger("A" + std::to_string(i)), i);
        EXPECT_EQ(reg.ReadInteger("B" + std::to_string(i)), i);
    }
    // No temporary file is left behind.
    const auto folder = std::filesystem::path(FHives.UserHive()).parent_path();
    // Two entries remain: the hive and its lock file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // hive and lock
}

// FileReplacements counts how often the hive file is replaced. While the batch is open, reads see
// its changes, but no file exists yet. Changes under another root are stored at once. Commit
// stores everything in one replacement, without the value deleted inside the batch. A batch that
// ends without Commit stores nothing, and its writes are no longer seen.
TEST_F(RegistryTest, ABatchStoresItsChangesInOneUpdate) {
    std::filesystem::create_directories(std::filesystem::path(FHives.UserHive()).parent_path());
    FileReplacements replacements(FHives.UserHive());
    TRegistry reg;
    TRegistry::TBatch batch(reg);
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
    reg.WriteInteger("Zoom", 2);
    reg.WriteString("Name", "Vistrel");
    reg.WriteString("Gone", "x");
    EXPECT_TRUE(reg.DeleteValue("Gone"));
    EXPECT_FALSE(reg.DeleteValue("Gone"));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);  // another root's changes are made at once
    ASSERT_TRUE(reg.OpenKey(kVddKey, true));
    reg.WriteString("VDD", "now");
    EXPECT_NE(ReadFileText(FHives.MachineHive()).find("\"VDD\"=\"now\""), std::string::npos);
    reg.SetRootKey(HKEY_CURRENT_USER);

    // What the batch gathered is seen, though nothing is stored yet.
    EXPECT_TRUE(reg.KeyExists(kVistrelKey));
    ASSERT_TRUE(reg.OpenKey(kVistrelKey, false));
    EXPECT_EQ(reg.ReadInteger("Zoom"), 2);
    EXPECT_EQ(reg.ReadString("Name"), "Vistrel");
    EXPECT_FALSE(reg.ValueExists("Gone"));
    EXPECT_FALSE(std::filesystem::exists(FHives.UserHive()));

    batch.Commit();
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_EQ(ReadFileText(FHives.UserHive()),
              "REGEDIT4\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Vistrel]\r\n"
              "\"Zoom\"=dword:00000002\r\n\"Name\"=\"Vistrel\"\r\n\r\n");
    reg.WriteInteger("Zoom", 3);  // after the batch, each write is stored at once
    EXPECT_EQ(replacements.Take(), 1);

    {
        TRegistry::TBatch dropped(reg);
        reg.WriteInteger("Zoom", 4);
    }
    EXPECT_EQ(replacements.Take(), 0) << "a batch never committed stores nothing";
    EXPECT_EQ(reg.ReadInteger("Zoom"), 3);
}

// BlockWrites makes storing the user hive fail with EISDIR. An invalid name still fails inside the
// batch, with EINVAL. A failed Commit reports the message of the batch's first write, and a batch
// that only created a key fails while locking the file. Neither batch changes the file.
TEST_F(RegistryTest, AFailedBatchFailsAsItsFirstWriteAndStoresNothing) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kVistrelKey, true));
        reg.WriteInteger("Zoom", 1);
    }
    const std::string before = ReadFileText(FHives.UserHive());
    FHives.BlockWrites(FHives.UserHive());
    TRegistry reg;
    {
        TRegistry::TBatch batch(reg);
        ASSERT_TRUE(reg.OpenKey(kVistrelKey, false));
        // A write that cannot be stored whatever the file fails at once, as always.
        EXPECT_EQ(ExceptionText([&] { reg.WriteString("Bad\nName", "x"); }), "Failed to set data for 'Bad\nName'");
        EXPECT_EQ(reg.LastError(), EINVAL);
        reg.WriteInteger("First", 1);
        reg.WriteInteger("Second", 2);
        EXPECT_EQ(ExceptionText([&] { batch.Commit(); }), "Failed to set data for 'First'");
        EXPECT_EQ(reg.LastError(), EISDIR);
    }
    {
        TRegistry::TBatch batch(reg);
        ASSERT_TRUE(reg.OpenKey("Software\\Other", true));
        const std::string message = ExceptionText([&] { batch.Commit(); });
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the lock text.
        EXPECT_EQ(message.rfind("Cannot lock registry file '" + FHives.UserHive() + ".lock': ", 0), 0) << message;
        EXPECT_EQ(reg.LastError(), EISDIR);
    }
    EXPECT_EQ(ReadFileText(FHives.UserHive()), before);
}
