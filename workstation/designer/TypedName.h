#pragma once
// The check a name typed by the user must pass before it names a file in one of
// the designer's folders: not empty, no "\", "/", ":", no "..", no control
// character, no leading "." (a hidden file the folder's listing would not show),
// and a file name once the extension is added. Pure; any thread.

#include <QtCore/QString>

bool IsSafeTypedName(const QString& name, const QString& extension);
