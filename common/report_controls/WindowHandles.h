#pragma once
// Window handles as the input method takes them: a host registers the text box
// it wants served and passes the handle (an I4) to AttachWindow. The table holds
// a guarded pointer, so a handle of a destroyed widget finds nothing. UI thread.

#include "platform/handles/HandleTable.h"

class QWidget;

namespace plinthos {

inline constexpr platform::HandleKind kWindowHandleKind =
    platform::HandleKind(static_cast<std::uint8_t>(platform::HandleKind::User) + 20);

// A handle for the widget (freed with ReleaseWindowHandle or by its owner).
platform::Handle RegisterWindowHandle(QWidget* widget, platform::HandleOwner owner = nullptr);
bool ReleaseWindowHandle(platform::Handle handle);
// The live widget of a handle, or null.
QWidget* FindWindowHandle(platform::Handle handle);

}  // namespace plinthos
