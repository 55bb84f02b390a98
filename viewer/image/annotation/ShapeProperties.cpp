/*
 * Supplies the property editor for shapes: an editor installed through SetShapePropertyEditor
 * while one is set, else a Qt editor that builds a one-page modal sheet per call and copies the
 * page's data back only when the sheet is accepted. Also holds the pen page's size rule.
 */
#include "viewer/image/annotation/ShapeProperties.h"

#include "viewer/image/annotation/ShapePropertySheets.h"

#include "platform/loop/WindowPlacement.h"

namespace {

class QtShapePropertyEditor : public IShapePropertyEditor {
public:
    bool EditPen(PenPageData& page, QWidget* owner) override {
        CDrawProperty sheet(QStringLiteral("Shape Properties"), owner != nullptr ? owner : platform::DefaultOwner());
        // The page has no parent; adding it as a tab hands it to the sheet's tab widget, so it
        // goes with the sheet.
        auto* pen = new CDrawPenPage(page);
        sheet.AddPage(pen, pen->Caption());
        if (sheet.exec() != QDialog::Accepted) return false;
        page = pen->Data();
        return true;
    }
    bool EditText(TextPageData& page, QWidget* owner) override {
        CDrawProperty sheet(QStringLiteral("Properties"), owner != nullptr ? owner : platform::DefaultOwner());
        auto* text = new CTextInputPage(page);
        sheet.AddPage(text, text->Caption());
        if (sheet.exec() != QDialog::Accepted) return false;
        page = text->Data();
        return true;
    }
};

IShapePropertyEditor* g_editor = nullptr;

}  // namespace

IShapePropertyEditor& ShapePropertyEditor() {
    static QtShapePropertyEditor qtEditor;
    return g_editor != nullptr ? *g_editor : qtEditor;
}

void SetShapePropertyEditor(IShapePropertyEditor* editor) { g_editor = editor; }

bool ValidPenSize(const QString& text, unsigned* size) {
    bool ok = false;
    // Blanks around the number are ignored; text that is not an unsigned whole number, or exceeds
    // 100, fails and leaves size unwritten.
    const unsigned value = text.trimmed().toUInt(&ok);
    if (!ok || value > 100) return false;
    if (size != nullptr) *size = value;
    return true;
}
