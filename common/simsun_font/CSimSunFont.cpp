#include "common/simsun_font/CSimSunFont.h"

#include <QtCore/QStringList>
#include <QtGui/QFontDatabase>

namespace {

// The installed family that answers to `face` ("宋体" is also installed as "SimSun"
// on some systems), or empty.
QString InstalledFamily(const QString& face)
{
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families)
        if (family.compare(face, Qt::CaseInsensitive) == 0)
            return family;
    if (face == CSimSunFont::kDefaultFace)
        for (const QString& family : families)
            if (family.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0)
                return family;
    return {};
}

}  // namespace

CSimSunFont::CSimSunFont()
{
    SetFont(kDefaultFace, kDefaultHeight);
}

bool CSimSunFont::SetFont(const QString& face, int height)
{
    const QString installed = InstalledFamily(face);
    m_face = installed.isEmpty() ? face : installed;
    m_height = height;
    m_font = QFont();
    // The face first; the CJK fonts the system has after it, so Chinese text is
    // drawn even where "宋体" is not installed.
    m_font.setFamilies({m_face, QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                        QStringLiteral("Noto Sans CJK SC")});
    if (height > 0)
        m_font.setPixelSize(height);
    m_font.setStyleStrategy(QFont::PreferDefault);
    return !installed.isEmpty();
}
