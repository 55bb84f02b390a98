/*
 * Maps widgets to integer handles in the shared handle table under kWindowHandleKind. Each entry
 * holds a QPointer, so looking up the handle of a destroyed widget gives null rather than a
 * dangling pointer.
 */
#include "common/report_controls/WindowHandles.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace plinthos {

namespace {
struct WindowEntry {
    QPointer<QWidget> widget;
};
}  // namespace

platform::Handle RegisterWindowHandle(QWidget* widget, platform::HandleOwner owner)
{
    // A null widget is not stored; the caller gets 0 instead.
    if (!widget)
        return 0;
    return platform::HandleTable::Instance().Add(kWindowHandleKind,
                                                 std::make_shared<WindowEntry>(WindowEntry{widget}), owner);
}

bool ReleaseWindowHandle(platform::Handle handle)
{
    return platform::HandleTable::Instance().Free(handle, kWindowHandleKind);
}

QWidget* FindWindowHandle(platform::Handle handle)
{
    auto entry = platform::HandleTable::Instance().Find<WindowEntry>(handle, kWindowHandleKind);
    return entry ? entry->widget.data() : nullptr;
}

}  // namespace plinthos
