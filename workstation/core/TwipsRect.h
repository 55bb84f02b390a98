#pragma once
// A control's Left, Top, Width and Height in twips (1/1440 inch), as the window's
// layout computes with them; fractions stay (a quarter of an odd difference) until
// the rectangle is applied to a widget (15 twips = 1 pixel, rounded).

struct TwipsRect {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    bool operator==(const TwipsRect&) const = default;
};

inline constexpr int kTwipsPerPixel = 15;
