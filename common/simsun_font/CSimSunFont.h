#pragma once
// A small font holder for the strips that draw numbers and names in "宋体": it
// looks the face up among the installed fonts and keeps the chosen font and its
// description (face, height). When the face is not installed the face name is
// kept unchanged and the font machinery falls back to a font that has the glyphs
// (the CJK fallback). UI thread only; never fails, SetFont reports whether the
// requested face itself was found.

#include <QtCore/QString>
#include <QtGui/QFont>

class CSimSunFont {
public:
    static inline const QString kDefaultFace = QStringLiteral("宋体");
    static constexpr int kDefaultHeight = 12;

    // "宋体" at height 12 (pixels).
    CSimSunFont();

    // Replaces the font by `face` at `height` pixels (width chosen by the font).
    // True when an installed font of that face was found; false when the face name
    // is used unchanged (the font is made all the same).
    bool SetFont(const QString& face, int height);

    const QFont& Font() const { return m_font; }
    const QString& Face() const { return m_face; }
    int Height() const { return m_height; }

private:
    QFont m_font;
    QString m_face;
    int m_height = kDefaultHeight;
};
