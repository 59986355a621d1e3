/*
 * Gives tests a throwaway folder plus whole-file and folder-listing helpers. TempDir makes a
 * uniquely named empty folder under the system temporary folder when built, and deletes it with
 * its contents when destroyed; File joins a name onto it.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // Shared by every TempDir in the process; with the process id it keeps folders apart, e.g.
        // pid 4100 gives suite-test-4100-0, then suite-test-4100-1.
        static std::atomic<int> counter{0};
        FPath = std::filesystem::temp_directory_path() /
                ("suite-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Clears anything left under the same name by an earlier process that had this id.
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TempDir() {
        // The error-code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // Not copyable, since two copies would both delete the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (FPath / name).string(); }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// The names in a folder, as the system spells them.
inline std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::string ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& fileName, const std::string& bytes) {
    std::ofstream(fileName, std::ios::binary) << bytes;
}

inline void WriteAll(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    WriteAll(fileName, std::string(bytes.begin(), bytes.end()));
}

}  // namespace testsupport
