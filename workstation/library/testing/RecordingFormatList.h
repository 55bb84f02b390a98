#pragma once
// The designer's format list Combo1 for tests: entries in a list, selections and
// appends logged.

#include "workstation/controls/IFormatList.h"
#include "workstation/testing/CallLog.h"

class RecordingFormatList : public IFormatList, public CallLog {
public:
    QStringList FormatNames() const override { return names; }
    void SelectFormat(int index) override
    {
        Add("SelectFormat", index);
        selected = index;
    }
    void AppendFormat(const QString& name) override
    {
        Add("AppendFormat", name);
        names.append(name);
    }
    QString FormatFolder() const override { return folder; }

    QStringList names;
    QString folder;
    int selected = -1;
};
