#pragma once
// A drawing context as the shapes and the layer use it: a painter, the text
// colour (kept apart from the pen, as text and lines are coloured separately)
// and whether it draws for the printer (no handles there). Not owned.

#include "viewer/image/DrawUtil.h"

#include <QString>

#include <vector>

class QPainter;

// A text as it was drawn: top-left and wording.
struct DrawnText {
    int x = 0;
    int y = 0;
    QString text;
    bool operator==(const DrawnText&) const = default;
};

struct DrawContext {
    QPainter* painter = nullptr;
    ColorRef textColor = 0xFFFFFF;
    bool printer = false;
    // When set, every label and text drawn is also listed here (checks of
    // what a picture shows without reading its pixels).
    std::vector<DrawnText>* drawnTexts = nullptr;
};
