#pragma once
// A fresh folder under the system's temporary folder for one test, fixture or
// bench, removed with everything in it when the object goes (also when the test
// stopped early on a failed assertion). Path() is empty when the folder could not
// be made; the test then fails on its first file. Test-only; any thread.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "test-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace test_support
