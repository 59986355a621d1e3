// Two programs that open one project: loads share the file, wait for a save
// that holds it, and go on where the file system has no locks.

#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "lexmara/src/uProject.h"
#include "tests/base/SaveInChild.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/TempDir.h"

using namespace lexmara;

namespace {

void SaveStrings(const std::string& file, int count) {
    TResProject project;
    for (int i = 0; i < count; ++i)
        project.Strings()->Add()->SetTextId("Text" + std::to_string(i));
    project.SaveToFile(file);
}

// The number of strings that a load of the file gives, or what it raised.
std::string LoadedStrings(const std::string& file) {
    TResProject project;
    project.LoadFromFile(file);
    return std::to_string(project.Strings()->Count());
}

TEST(ProjectSharing, ALoadWhileAnotherLoadHoldsTheFileLoads) {
    testsupport::TempDir dir;
    const std::string file = dir.File("shared.rpr");
    SaveStrings(file, 300);
    const testsupport::TFileHolder otherLoad(file, LOCK_SH);
    ASSERT_TRUE(otherLoad.Held());
    EXPECT_EQ(testsupport::ResultInChild([&] { return LoadedStrings(file); }, false), "300");
}

TEST(ProjectSharing, ALoadWaitsForASaveThatHoldsTheFileForAMoment) {
    testsupport::TempDir dir;
    const std::string file = dir.File("saved.rpr");
    SaveStrings(file, 300);
    testsupport::TFileHolder save(file, LOCK_EX);
    ASSERT_TRUE(save.Held());
    auto load = std::async(std::launch::async,
                           [&] { return testsupport::ResultInChild([&] { return LoadedStrings(file); }, false); });
    EXPECT_EQ(load.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the load did not wait for the save";
    save.Release();
    EXPECT_EQ(load.get(), "300");
}

// Where a file system refuses every lock (ENOLCK), saves and loads go on
// without one, whichever way the save takes.
class ProjectWithoutLocks : public ::testing::TestWithParam<bool> {};

TEST_P(ProjectWithoutLocks, SavesAndLoads) {
    if (!testsupport::SyscallFiltersWork())
        GTEST_SKIP() << "no system call filters for this machine";
    testsupport::TempDir dir;
    const std::string file = dir.File("nolocks.rpr");
    SaveStrings(file, 1);
    if (GetParam())
        std::filesystem::create_hard_link(file, dir.File("link.rpr"));
    EXPECT_EQ(testsupport::ResultInChild(
                  [&] {
                      SaveStrings(file, 2);
                      SaveStrings(file, 3);
                      return LoadedStrings(file);
                  },
                  false, testsupport::NoLocks()),
              "3");
    EXPECT_EQ(testsupport::Listing(dir.Path()).size(), GetParam() ? 2u : 1u) << "a save left something behind";
}

INSTANTIATE_TEST_SUITE_P(Ways, ProjectWithoutLocks, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InPlace" : "Replaced"); });

}  // namespace
