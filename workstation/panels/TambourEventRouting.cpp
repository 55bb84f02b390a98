/*
 * Connects the study tabs' and page strip's automation events to the matching ImagePanel handlers.
 * Each lambda converts the event's variant arguments by position, and the returned cookie
 * identifies the connection.
 */
#include "workstation/panels/TambourEventRouting.h"

#include "workstation/panels/ImagePanel.h"

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"

namespace {

// An argument that does not convert becomes 0, 0.0 or an empty string.
std::int32_t I4(const platform::Variant& v) { return v.ToI4().value_or(0); }
double R8(const platform::Variant& v) { return v.ToR8().value_or(0.0); }
QString Text(const platform::Variant& v) { return v.ToBStr().value_or(QString()); }

}  // namespace

platform::SinkCookie ConnectStudyPage(CStudyPageLableCtrl& studyPage, ImagePanel& panel)
{
    using C = CStudyPageLableCtrl;
    // The event source checked each event's arguments against its declaration.
    return studyPage.Advise([&panel](platform::DispId id, std::span<const platform::Variant> a) {
        // The lambda holds the panel by reference, so the panel must outlive the connection.
        // Unlisted events are ignored.
        switch (id) {
        case C::EVENT_CurrentStudy: panel.StudyPage_CurrentStudy(I4(a[0])); break;
        case C::EVENT_CreateStudy: panel.StudyPage_CreateStudy(I4(a[0]), I4(a[1]), Text(a[2]), Text(a[3])); break;
        case C::EVENT_CloseStudy: panel.StudyPage_CloseStudy(I4(a[0]), Text(a[1])); break;
        case C::EVENT_SaveModify:
            panel.StudyPage_SaveModify(Text(a[0]), Text(a[1]), R8(a[2]), R8(a[3]), I4(a[4]), I4(a[5]), I4(a[6]),
                                       Text(a[7]));
            break;
        case C::EVENT_GetSeries: panel.StudyPage_GetSeries(Text(a[0])); break;
        default: break;  // EvenInfo has no handler
        }
    });
}

platform::SinkCookie ConnectImagePages(CPageLableCtrl& pageLable1, ImagePanel& panel)
{
    return pageLable1.Advise([&panel](platform::DispId id, std::span<const platform::Variant> a) {
        // Every page-strip event except CurrentPage is ignored.
        if (id == CPageLableCtrl::EVENT_CurrentPage)
            panel.PageLable1_CurrentPage(I4(a[0]));
    });
}
