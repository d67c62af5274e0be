#include "platform/resource_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(ResourcePath, OutsideAnInstallationResolvesAgainstTheWorkingDirectory)
{
    const fs::path before = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("qendral-resource-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path expected = fs::canonical(dir) / "logo.jpg";
    fs::current_path(dir);
    const std::string path = qendral::resource_path("logo.jpg");
    fs::current_path(before);
    fs::remove_all(dir);

    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_EQ(fs::path(path), expected);
}
