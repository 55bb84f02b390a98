#pragma once
// The two colour-table controls of the palette's tab 1 as it calls them: the
// chooser FColorTable1 (EvenFile raises the EvenFile event per file, GetName,
// Create giving a PaletteImage handle) and the grey-window bar FColorControl1
// (SetColor, SetMode; it raises ChangePalette with a PaletteEntries handle). The
// events come back through ColourTabLogic's handlers. UI thread only.

#include <QtCore/QString>

#include <cstdint>

class IColourTable {
public:
    virtual ~IColourTable() = default;
    virtual void EvenFile(const QString& path) = 0;
    virtual QString GetName(const QString& file) = 0;
    virtual std::int32_t Create(const QString& file) = 0;
};

class IColourBar {
public:
    virtual ~IColourBar() = default;
    virtual bool SetColor(std::int32_t hd) = 0;
    virtual void SetMode(std::int32_t mode) = 0;
};
