#pragma once
// The format designer's format list Combo1 as the name dialog uses it when it saves
// the open format under a new name: the entries, selecting one (which runs the
// list's click handling, as a user's pick does), appending one, and the folder of
// the current format group. UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

class IFormatList {
public:
    virtual ~IFormatList() = default;
    virtual QStringList FormatNames() const = 0;
    virtual void SelectFormat(int index) = 0;
    virtual void AppendFormat(const QString& name) = 0;
    // PROGRAM_FOLDER/data/format/<FormatGroup>/ with its trailing separator.
    virtual QString FormatFolder() const = 0;
};
