/*
 * Checks where the program folder comes from: by default the folder holding the test executable,
 * then PROGRAM_FOLDER from the environment, and over both a folder set through SetProgramFolder;
 * DataFolder follows as its "data" subfolder. The fixture saves PROGRAM_FOLDER, clears it and the
 * override before each case, and restores both afterwards, so no case sees another's setting.
 */
#include "platform/paths/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Restores PROGRAM_FOLDER and the override after each case.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* env = std::getenv("PROGRAM_FOLDER"))
            m_savedEnv = env;
        unsetenv("PROGRAM_FOLDER");
        // The override is cleared too, so a case starts from the environment and the executable
        // alone.
        platform::SetProgramFolder(std::nullopt);
    }
    void TearDown() override
    {
        platform::SetProgramFolder(std::nullopt);
        if (m_savedEnv)
            setenv("PROGRAM_FOLDER", m_savedEnv->c_str(), 1);
        else
            unsetenv("PROGRAM_FOLDER");
    }

    std::optional<std::string> m_savedEnv;
};

TEST_F(ProgramFolderTest, IsTheExecutablesFolderByDefault)
{
    const std::filesystem::path folder = platform::ProgramFolder();
    // The test binary's own name must be found there, which ties the default to the executable's
    // location.
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_paths_tests")) << folder;
    EXPECT_EQ(platform::DataFolder(), folder / "data");
}

TEST_F(ProgramFolderTest, EnvironmentThenSetterOverride)
{
    const std::filesystem::path exeFolder = platform::ProgramFolder();

    setenv("PROGRAM_FOLDER", "/var/lib/prog", 1);
    EXPECT_EQ(platform::ProgramFolder(), std::filesystem::path("/var/lib/prog"));
    EXPECT_EQ(platform::DataFolder(), std::filesystem::path("/var/lib/prog/data"));

    // The setter wins even while PROGRAM_FOLDER is still set.
    platform::SetProgramFolder(std::filesystem::path("/tmp/test-prog"));
    EXPECT_EQ(platform::ProgramFolder(), std::filesystem::path("/tmp/test-prog"));

    platform::SetProgramFolder(std::nullopt);
    // An empty value falls back to the executable's folder, not to an empty path.
    setenv("PROGRAM_FOLDER", "", 1);  // empty counts as unset
    EXPECT_EQ(platform::ProgramFolder(), exeFolder);
}

}  // namespace
