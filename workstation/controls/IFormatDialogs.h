#pragma once
// The dialogs the format designer opens, as it calls them: the font table editor
// (modal; modleFlags in and out, true when left with its OK button), the region
// split (modal), the variable chooser (modeless) and the name dialog for a new
// format (modeless). The designer hands on the events that fill them: FontEntry
// rows while the font dialog loads, ItemListed names while the chooser is open.
// UI thread only.

#include <QtCore/QString>

#include <cstdint>

class IFormatDialogs {
public:
    virtual ~IFormatDialogs() = default;
    virtual bool EditFonts(std::int32_t& modleFlags) = 0;
    virtual void AddFontRow(const QString& name, std::int32_t size) = 0;
    virtual void SplitRegion() = 0;
    virtual void ChooseValue() = 0;
    virtual bool ValueChooserOpen() const = 0;
    virtual void AddValueName(const QString& name) = 0;
    virtual void NewFormatName() = 0;
    // Closes the modeless ones (the main window lost activation or closes).
    virtual void CloseModeless() = 0;
};
