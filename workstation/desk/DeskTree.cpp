#include "workstation/desk/DeskTree.h"

namespace {
const QChar kComma(0x3001);  // "、"
}

QString DeskTree::Identifier(const QString& text)
{
    const qsizetype at = text.indexOf(kComma);
    return at > 0 ? text.left(at) : QString();
}

QString DeskTree::Str(std::int32_t n)
{
    return n >= 0 ? QLatin1Char(' ') + QString::number(n) : QString::number(n);
}
