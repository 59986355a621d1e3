#pragma once

// Points both registry hives at files in a fresh temporary folder for the
// lifetime of the object, so tests never touch the real ones.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class TempHives {
public:
    TempHives() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hives-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        FFolder = pattern;
        FUserHive = FFolder + "/config/kavrin/user.reg";
        FMachineHive = FFolder + "/system/kavrin/system.reg";
        Remember("KAVRIN_USER_HIVE", FSavedUser, FHadUser);
        Remember("KAVRIN_MACHINE_HIVE", FSavedMachine, FHadMachine);
        setenv("KAVRIN_USER_HIVE", FUserHive.c_str(), 1);
        setenv("KAVRIN_MACHINE_HIVE", FMachineHive.c_str(), 1);
    }
    ~TempHives() {
        Restore("KAVRIN_USER_HIVE", FSavedUser, FHadUser);
        Restore("KAVRIN_MACHINE_HIVE", FSavedMachine, FHadMachine);
        std::error_code ignored;
        // Tests may leave files or folders read-only; give the owner back the right to delete.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FFolder, ignored))
            chmod(entry.path().c_str(), entry.is_directory() ? 0700 : 0600);
        chmod(FFolder.c_str(), 0700);
        std::filesystem::remove_all(FFolder, ignored);
    }
    TempHives(const TempHives&) = delete;
    TempHives& operator=(const TempHives&) = delete;

    const std::string& Folder() const { return FFolder; }
    const std::string& UserHive() const { return FUserHive; }
    const std::string& MachineHive() const { return FMachineHive; }

    // Leaves the hive writable by its permissions but makes every write fail
    // (with EISDIR, even for the superuser): a folder takes the lock file's place.
    static void BlockWrites(const std::string& hive) {
        std::filesystem::remove(hive + ".lock");
        std::filesystem::create_directory(hive + ".lock");
    }

private:
    static void Remember(const char* name, std::string& saved, bool& had) {
        const char* value = std::getenv(name);
        had = value != nullptr;
        saved = value ? value : "";
    }
    static void Restore(const char* name, const std::string& saved, bool had) {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

    std::string FFolder, FUserHive, FMachineHive;
    std::string FSavedUser, FSavedMachine;
    bool FHadUser = false, FHadMachine = false;
};

}  // namespace testsupport
