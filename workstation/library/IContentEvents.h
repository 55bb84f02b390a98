#pragma once
// The content viewer ReportContent1's events as the library takes them: one
// FileEntry per template file and one FolderEntry per sub-folder while ListFolder
// runs, LineCount when a template is shown. Raised on the UI thread inside the call
// that causes them.

#include <QtCore/QString>

#include <cstdint>

class IContentEvents {
public:
    virtual ~IContentEvents() = default;
    virtual void FileEntry(const QString& name) = 0;
    virtual void FolderEntry(const QString& name) = 0;
    virtual void LineCount(std::int32_t lines) = 0;
};
