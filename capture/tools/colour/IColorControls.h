#pragma once
// What the capture panels use of the colour-table controls hosted on them (the
// grey-window control `FColorControl` and the palette list `FColorTable`): list the
// palette files of a folder, name a file's palette, make a palette image, put it on
// the grey window, the grey window's start and end greys, and the grey window's
// ChangePalette notice. A panel without colour controls offers "Normal" only.
// UI thread only.

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace grapnel {

class IColorControls {
public:
    virtual ~IColorControls() = default;
    // FColorTable.EvenFile(folder): the palette files it announces, in order.
    virtual std::vector<QString> EvenFile(const QString& folder) = 0;
    virtual QString GetName(const QString& filename) = 0;   // FColorTable.GetName
    virtual long Create(const QString& name) = 0;           // FColorTable.Create; "" the grey ramp
    virtual void SetColor(long palette) = 0;                // FColorControl.SetColor
    virtual void SetMode(int mode) = 0;                     // FColorControl.SetMode
    virtual int StartGray() const = 0;
    virtual void SetStartGray(int grey) = 0;
    virtual int EndGray() const = 0;
    virtual void SetEndGray(int grey) = 0;
    // The two controls' windows (children of the panel) for the panel to place;
    // null when they have none.
    virtual QWidget* TableWidget() { return nullptr; }
    virtual QWidget* BarWidget() { return nullptr; }
    // FColorControl.ChangePalette(HD): the panel passes HD to its camera's SetColor.
    std::function<void(long palette)> onChangePalette;
};

// Makes the colour controls of a new panel (children of parent); null: none.
using ColorControlsFactory = std::function<std::unique_ptr<IColorControls>(QWidget* parent)>;
// The process's factory (none by default); returns the previous one.
ColorControlsFactory SetColorControlsFactory(ColorControlsFactory factory);
std::unique_ptr<IColorControls> MakeColorControls(QWidget* parent);

}  // namespace grapnel
