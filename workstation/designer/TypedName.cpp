/*
 * Checks a typed name in two stages: its own rules first (empty, leading dot, colon, "..", control
 * or format characters), then the platform's file-name test on name plus extension.
 */
#include "workstation/designer/TypedName.h"

#include "platform/paths/PathNames.h"

bool IsSafeTypedName(const QString& name, const QString& extension)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char(':')) || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return platform::IsSafeFileName((name + extension).toStdString());
}
