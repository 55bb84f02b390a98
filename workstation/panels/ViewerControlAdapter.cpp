/*
 * Passes each IViewerControl call straight to the CTessarinCtrl held by reference and returns its
 * result unchanged. ConnectViewer subscribes one callback to that control's events, unpacks each
 * event's arguments by position and calls the matching Tessarin1_ handler on the ImagePanel. The
 * callback holds the panel by reference, so the panel has to stay alive for as long as the control
 * can raise events.
 */
#include "workstation/panels/ViewerControlAdapter.h"

#include "workstation/panels/ImagePanel.h"

#include "viewer/controls/CTessarinCtrl.h"

void ViewerControlAdapter::SetCurrentPath(const QString& path) { m_ctrl.SetCurrentPath(path); }
QString ViewerControlAdapter::CurrentPath() const { return m_ctrl.GetCurrentPath(); }
void ViewerControlAdapter::SetEnableFlags(std::int32_t flags) { m_ctrl.SetEnableFlags(flags); }
std::int32_t ViewerControlAdapter::EnableFlags() const { return m_ctrl.GetEnableFlags(); }
std::int32_t ViewerControlAdapter::ViewType() const { return m_ctrl.GetViewType(); }
std::int32_t ViewerControlAdapter::CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam)
{
    // message, wParam and lParam reach the control as given; this layer neither checks nor
    // converts them.
    return m_ctrl.CallAPI(message, wParam, lParam);
}
std::int32_t ViewerControlAdapter::NewDicom() { return m_ctrl.NewDicom(); }
bool ViewerControlAdapter::OpenDicom(std::int32_t hd) { return m_ctrl.OpenDicom(hd); }
bool ViewerControlAdapter::CloseDicom(std::int32_t hd) { return m_ctrl.CloseDicom(hd); }
bool ViewerControlAdapter::AddFile(std::int32_t hd, const QString& fileName, std::int32_t series)
{
    return m_ctrl.AddFile(hd, fileName, series);
}
bool ViewerControlAdapter::ModifyObject(const QString& id, double zoom, double measure, std::int32_t width,
                                        std::int32_t centre, std::int32_t status, const QString& overlay)
{
    return m_ctrl.ModifyObject(id, zoom, measure, width, centre, status, overlay);
}
bool ViewerControlAdapter::SetIcon(const QString& id, const QString& fileName) { return m_ctrl.SetIcon(id, fileName); }
std::int32_t ViewerControlAdapter::GetInfo(std::int32_t hd, std::int32_t index) { return m_ctrl.GetInfo(hd, index); }
bool ViewerControlAdapter::EvenPicture(std::int32_t flags) { return m_ctrl.EvenPicture(flags); }
bool ViewerControlAdapter::SortImage() { return m_ctrl.SortImage(); }
QString ViewerControlAdapter::GetUID(std::int32_t hd) { return m_ctrl.GetUID(hd); }
std::int32_t ViewerControlAdapter::GetDIB(std::int32_t hd) { return m_ctrl.GetDIB(hd); }
bool ViewerControlAdapter::SaveBitmap(std::int32_t hd, const QString& fileName) { return m_ctrl.SaveBitmap(hd, fileName); }
std::int32_t ViewerControlAdapter::OpenFile(const QString& fileName) { return m_ctrl.OpenFile(fileName); }
bool ViewerControlAdapter::PrintImage(std::int32_t n) { return m_ctrl.PrintImage(n); }

// The cookie from Advise is returned to the caller, which decides how long to keep it.
platform::SinkCookie ConnectViewer(CTessarinCtrl& viewer, ImagePanel& panel)
{
    return viewer.Advise([&panel](platform::DispId id, std::span<const platform::Variant> a) {
        // Each helper reads argument n by position. An argument that fails to convert becomes 0,
        // 0.0 or an empty QString, so the handler still runs with a default value rather than
        // being skipped.
        auto i4 = [&a](std::size_t n) { return a[n].ToI4().value_or(0); };
        auto r8 = [&a](std::size_t n) { return a[n].ToR8().value_or(0.0); };
        auto text = [&a](std::size_t n) { return a[n].ToBStr().value_or(QString()); };
        switch (id) {
        case CTessarinCtrl::kStatusChange: panel.Tessarin1_StatusChange(i4(0), i4(1), i4(2)); break;
        case CTessarinCtrl::kSaveModify:
            // The order is id, zoom, measure, width, centre, status, overlay. This matches
            // ModifyObject's parameters, so a state saved here can later be passed back to the
            // viewer in the same order.
            panel.Tessarin1_SaveModify(text(0), r8(1), r8(2), i4(3), i4(4), i4(5), text(6));
            break;
        case CTessarinCtrl::kLoadModify: panel.Tessarin1_LoadModify(text(0)); break;
        case CTessarinCtrl::kPopMenu: panel.Tessarin1_PopMenu(i4(0), i4(1)); break;
        case CTessarinCtrl::kEvenPicture: panel.Tessarin1_EvenPicture(i4(0)); break;
        case CTessarinCtrl::kDeletePicture: panel.Tessarin1_DeletePicture(text(0)); break;
        case CTessarinCtrl::kDeleteSeries: panel.Tessarin1_DeleteSeries(i4(0)); break;
        // Any other event id is dropped without a call.
        default: break;  // ImageWLChange, SelectImage, EvenFrame, SelectImageObject, Modify
        }
    });
}
