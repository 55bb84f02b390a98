/*
 * Reads row texts and formats numbers: Identifier("ab、c") gives "ab", "、c" gives empty; Str(7)
 * gives " 7".
 */
#include "workstation/desk/DeskTree.h"

QString DeskTree::Identifier(const QString& text)
{
    const qsizetype at = text.indexOf(kComma);
    return at > 0 ? text.left(at) : QString();
}

QString DeskTree::Str(std::int32_t n)
{
    return n >= 0 ? QLatin1Char(' ') + QString::number(n) : QString::number(n);
}
