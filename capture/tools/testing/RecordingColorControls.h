#pragma once
// Colour controls double for the panels' tests: announces the palette files it was
// given, names each file after its base name, hands out palette numbers 100 + the
// name's index (0 for ""), and records every call as a line ("SetColor 101").

#include "capture/tools/colour/IColorControls.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace grapnel {

class RecordingColorControls : public IColorControls {
public:
    explicit RecordingColorControls(QStringList files = {}) : files(std::move(files)) {}
    std::vector<QString> EvenFile(const QString& folder) override
    {
        calls << "EvenFile " + folder;
        std::vector<QString> out;
        for (const QString& f : files)
            out.push_back(folder + f);
        return out;
    }
    QString GetName(const QString& filename) override { return QFileInfo(filename).baseName(); }
    long Create(const QString& name) override
    {
        calls << "Create " + name;
        if (name.isEmpty())
            return 0;
        for (int i = 0; i < files.size(); ++i)
            if (QFileInfo(files[i]).baseName() == name)
                return 101 + i;
        return 100;
    }
    void SetColor(long palette) override { calls << QString("SetColor %1").arg(palette); }
    void SetMode(int mode) override { calls << QString("SetMode %1").arg(mode); }
    int StartGray() const override { return start; }
    void SetStartGray(int grey) override { start = grey; }
    int EndGray() const override { return end; }
    void SetEndGray(int grey) override { end = grey; }

    QStringList files;
    QStringList calls;
    int start = 0, end = 255;
};

}  // namespace grapnel
