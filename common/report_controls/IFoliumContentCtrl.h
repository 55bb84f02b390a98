#pragma once
// The template viewer ReportContent1 of the library Folium as every host sees it:
// the interface the control publishes beside its automation interface, its event
// DISPIDs and its ProgID (the library's module: IFoliumFormatCtrl.h). Events are
// raised inside the call and come through Automation(). Owner (UI) thread only;
// failures are FALSE or no event; a refused file leaves the view as it was.

#include "platform/automation/IDispatchObject.h"

#include <QtCore/QString>

#include <cstdint>

inline constexpr char16_t kFoliumContentProgId[] = u"FOLIUM.ReportContentCtrl.1";

class IFoliumContentCtrl {
public:
    enum Event : platform::DispId { kFileEntry = 1, kFolderEntry, kLineCount };

    virtual ~IFoliumContentCtrl() = default;

    // The control's automation object: its events and its window.
    virtual platform::IDispatchObject& Automation() = 0;

    // DISPID 1 (property): the source text of the shown template; setting it shows it.
    virtual QString TemplateCode() const = 0;
    virtual void SetTemplateCode(const QString& code) = 0;
    // DISPID 2: FileEntry per ".dat" file (name without ".dat"), FolderEntry per
    // sub-folder, each sorted by name.
    virtual void ListFolder(const QString& folder) = 0;
    // DISPID 3: shows path + ".dat" and raises LineCount; an empty path empties
    // the view. FALSE (view unchanged) for a missing, oversized or non-GBK file.
    virtual bool OpenContent(const QString& path) = 0;
    virtual void ScrollTo(std::int32_t line) = 0;          // DISPID 4: first line shown
    virtual bool SaveContent(const QString& path) = 0;     // DISPID 5: TemplateCode as GBK
    virtual QString GetContentText() = 0;                  // DISPID 6
};
