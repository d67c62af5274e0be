#include "platform/resource_path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace qendral {
namespace {

namespace fs = std::filesystem;

fs::path executable_dir()
{
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return fs::path(std::wstring(buf, n)).parent_path();
}

// Runs in a scratch working directory, with or without a data directory beside the test
// program laid out as an installation would have it.
struct ResourceLookup : ::testing::Test {
    fs::path old_cwd = fs::current_path();
    fs::path scratch = fs::temp_directory_path() / "qendral-resource-test";
    fs::path data = (executable_dir() / QENDRAL_DATA_FROM_BIN).lexically_normal();

    void SetUp() override
    {
        fs::remove_all(data);
        fs::create_directories(scratch);
        fs::current_path(scratch);
    }
    void TearDown() override
    {
        fs::current_path(old_cwd);
        fs::remove_all(scratch);
        fs::remove_all(data);
    }
};

TEST_F(ResourceLookup, WithoutAnInstalledDataDirectoryTheWorkingDirectory)
{
    EXPECT_EQ(fs::path(resource_base()), fs::absolute(scratch));
    EXPECT_EQ(fs::path(resource_path("logo.jpg")), fs::absolute(scratch) / "logo.jpg");
}

TEST_F(ResourceLookup, InstalledDataDirectoryBesideTheExecutableWins)
{
    fs::create_directories(data);
    EXPECT_TRUE(fs::equivalent(resource_base(), data));
    EXPECT_EQ(fs::path(resource_path("logo.jpg")).filename(), "logo.jpg");
    EXPECT_TRUE(fs::equivalent(fs::path(resource_path("logo.jpg")).parent_path(), data));
}

} // namespace
} // namespace qendral
