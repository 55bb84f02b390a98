#pragma once
// Small drawing helpers shared by image objects, cells, print code and histogram:
// the module's overlay font and colours, outlined text, fitting a picture into a
// rectangle, the rounded multiply-divide, and the length ruler's layout and
// orientation label. The settings are written by the user-interface thread only;
// the functions keep no state and report nothing (bad input draws nothing).

#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QColor;
class QFont;
class QPainter;

// A rectangle in window pixels as the drawing code computes with it: right and
// bottom are exclusive for drawing, and FitRect counts them inclusively.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Colour values are 0x00BBGGRR.
using ColorRef = uint32_t;
QColor ToQColor(ColorRef colour);

// a × b / c rounded to the nearest integer (halves away from zero); −1 when c is
// 0 or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

// Shrinks `rect` to a width × height picture's aspect ratio, centred. With
// centreIfFits, a picture smaller than the rectangle both ways is centred unscaled.
void FitRect(Rect& rect, int width, int height, bool centreIfFits);

// A font by face name and pixel height.
class CViewFont {
public:
    CViewFont();
    // Looks up the face; when it is not installed, keeps the face name and lets
    // the font system pick a substitute.
    void SetFont(const QString& face, int height);
    const QFont& Font() const;
    QString Face() const;
    int Height() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The shared overlay font, made on first use; null without a QGuiApplication.
CViewFont* OverlayFont();
// Deletes the shared font (the view control's window is going away); the next
// OverlayFont() makes a new one.
void ReleaseOverlayFont();
extern ColorRef OverlayTextColor;        // white
extern ColorRef OutlineColor;            // black
extern int OverlayBaseFontHeight;        // 24
extern int OverlayLineHeight;            // 32; cells set 4/3 of their font height

// Text format flags of DrawTextOutlined (the values of the platform's text drawing).
enum TextFormat : unsigned {
    kTextLeft = 0x0,
    kTextRight = 0x2,
    kTextBottom = 0x8,
    kTextSingleLine = 0x20,
};

// Draws text whose top-left is (x, y) with a one-pixel outline in OutlineColor,
// then in the painter's current pen colour.
void TextOutOutlined(QPainter& painter, int x, int y, const QString& text);
// The same, aligned in a rectangle by TextFormat flags.
void DrawTextOutlined(QPainter& painter, const QString& text, const Rect& rect, unsigned format);
// Where DrawTextOutlined puts the text, its outline included.
QRect OutlinedTextBounds(QPainter& painter, const QString& text, const Rect& rect, unsigned format);

// Layout of the length ruler drawn at the right edge of a cell.
struct RulerLayout {
    std::string unit;        // "mm", "cm", "dm" or "m"
    double pixelsPerUnit = 0;
    int ticks = 0;           // n: the ruler spans n units, n + 1 ticks
    int x0 = 0;
    int y0 = 0;
    int length = 0;          // pixels
    std::string label;       // "%d%s" of ticks and unit
};

// The ruler for a rectangle, column spacing in mm, decode and display scale.
// Nothing when the spacing is not positive, or no whole unit fits the half height.
std::optional<RulerLayout> ComputeRuler(const Rect& rect, double columnSpacing, double decodeScale,
                                        double displayScale, int lineHeight);

// Draws a computed ruler (shadow, then ruler, then its label); penWidth ≥ 1.
void DrawRuler(QPainter& painter, const RulerLayout& ruler, int penWidth, int lineHeight);

// The patient side towards the picture's right edge for a patient position index
// 1..8 (HFP, HFS, HFDR, HFDL, FFP, FFS, FFDR, FFDL), flips and quarter turns
// (counter-clockwise); empty for any other position.
std::string OrientationLabel(int patientPosition, bool horizontalFlip, bool verticalFlip,
                             int quarterTurns);
