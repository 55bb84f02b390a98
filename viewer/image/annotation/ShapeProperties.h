#pragma once
// The two property pages of the shapes as plain data, and who shows them: the
// pen page of the "Shape Properties" sheet and the text page of the "Properties"
// sheet. The default editor runs the Qt sheets modally over the owner's window
// (the program's default owner when none is given); tests install their own.
// User-interface thread only; a cancelled sheet is false and changes nothing.

#include "viewer/image/DrawUtil.h"

#include <QString>

class QWidget;

// Pen page (template 101): pen size 0..100, the area shown when enabled.
struct PenPageData {
    unsigned penSize = 0;
    double area = 0;
    bool areaEnabled = false;
};

// Text page (template 130): wording and text colour.
struct TextPageData {
    QString text;
    ColorRef colour = 0;
};

class IShapePropertyEditor {
public:
    virtual ~IShapePropertyEditor() = default;
    // owner: the window the sheet belongs to and opens over; may be null.
    virtual bool EditPen(PenPageData& page, QWidget* owner) = 0;
    virtual bool EditText(TextPageData& page, QWidget* owner) = 0;
};

// The editor in use; SetShapePropertyEditor(nullptr) restores the Qt sheets.
IShapePropertyEditor& ShapePropertyEditor();
void SetShapePropertyEditor(IShapePropertyEditor* editor);

// The pen page's rule for its size field: an unsigned number 0..100.
bool ValidPenSize(const QString& text, unsigned* size);
