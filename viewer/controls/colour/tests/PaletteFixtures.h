#pragma once
// The .pal fixtures of the colour tests, written by make_pal.py (python struct)
// into a temporary folder that lives as long as the object.

#include <QTemporaryDir>

#include <cstdlib>
#include <string>

class PaletteFixtures {
public:
    PaletteFixtures()
    {
        const char* source = std::getenv("PROJECT_SOURCE_DIR");
        const std::string script =
            std::string(source ? source : ".") + "/viewer/controls/colour/tests/make_pal.py";
        const std::string command = "/usr/bin/python3 '" + script + "' '" + Dir() + "'";
        m_ok = m_dir.isValid() && std::system(command.c_str()) == 0;
    }
    bool Ok() const { return m_ok; }
    std::string Dir() const { return m_dir.path().toStdString(); }
    std::string Path(const char* name) const { return Dir() + "/" + name; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
