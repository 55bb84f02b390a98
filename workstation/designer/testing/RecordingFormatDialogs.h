#pragma once
// The designer's dialogs for tests: logs every call; the font dialog answers with
// a scripted choice (fontChoice set: OK with that font index, else cancelled) and
// asks the document for its fonts as the real one does when it loads. UI thread only.

#include "workstation/controls/IFormatDialogs.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/testing/CallLog.h"

#include <QtCore/QStringList>

#include <optional>

class RecordingFormatDialogs : public IFormatDialogs, public CallLog {
public:
    std::optional<std::int32_t> fontChoice;
    IReportFormatControl* document = nullptr;  // ListFonts on load, when set
    bool chooserOpen = false;
    QStringList fontRows;   // "row name size" as the dialog's list would show them
    QStringList valueNames;

    bool EditFonts(std::int32_t& modleFlags) override
    {
        Add("EditFonts", int(modleFlags));
        fontRows.clear();
        if (document)
            document->ListFonts();
        if (!fontChoice)
            return false;
        modleFlags = *fontChoice;
        return true;
    }
    void AddFontRow(const QString& name, std::int32_t size) override
    {
        fontRows << QString::number(fontRows.size()) + QLatin1Char(' ') + name + QLatin1Char(' ') +
                        QString::number(size);
    }
    void SplitRegion() override { Add("SplitRegion"); }
    void ChooseValue() override
    {
        Add("ChooseValue");
        chooserOpen = true;
    }
    bool ValueChooserOpen() const override { return chooserOpen; }
    void AddValueName(const QString& name) override { valueNames << name; }
    void NewFormatName() override { Add("NewFormatName"); }
    void CloseModeless() override
    {
        Add("CloseModeless");
        chooserOpen = false;
    }
};
