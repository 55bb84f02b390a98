#include "workstation/library/LibraryNames.h"

#include "platform/paths/PathNames.h"

namespace library_names {

bool IsSafeName(const QString& name)
{
    if (name.contains(QLatin1Char(':')) || name.contains(QStringLiteral("..")))
        return false;
    // The name becomes "N.dat" or "N.rep": that whole file name must be a safe one.
    return platform::IsSafeFileName(name.toStdString()) &&
           platform::IsSafeFileName((name + QStringLiteral(".dat")).toStdString());
}

QString UnsafeNameMessage(const QString& name)
{
    return QStringLiteral("名称“") + name +
           QStringLiteral("”不能用作文件名：名称不能为空，不能含有 \\ / : .. 或控制字符，也不能太长。");
}

QString KeyPath(const QString& key)
{
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

}  // namespace library_names
