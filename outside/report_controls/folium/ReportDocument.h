#pragma once
// The report document: page size and margins, a font table, pages that each hold
// one root region, and the object tree under it (regions hold the objects;
// variables, texts and pictures are leaves). Lengths in tenths of a millimetre.
// Owns its objects; plain class, one thread. Operations that cannot apply (a
// non-region as target, a bad count) answer false and change nothing.

#include <QtCore/QRect>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace folium {

enum class ObjectKind : int { Region = 1, Variable = 2, Text = 3, Picture = 4 };

struct ReportFont {
    QString face;
    int size = 10;  // points
    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

struct ReportObject {
    int id = 0;
    ObjectKind kind = ObjectKind::Region;
    QRect rect;
    bool border = false;
    std::uint32_t colour = 0;  // 0x00BBGGRR
    int font = 0;
    int align = 0;  // 0 left, 1 centre, 2 right
    // Region.
    int splitCount = 0;
    int splitDirection = 0;  // 1 rows (横向), 0 columns (纵向)
    std::vector<std::unique_ptr<ReportObject>> children;
    // Variable: item name; Text: the text.
    QString name;
    QString text;
    // Picture.
    QString imageUid;
    int imageNumber = 0;
    std::string preview;  // packed DIB bytes, or empty
    // Variable: the value the host gave (never stored in files).
    QString value;

    ReportObject* parent = nullptr;

    // A deep copy (parent links inside the copy, the copy's own parent null).
    std::unique_ptr<ReportObject> Clone() const;
    // Calls fn for this object and every descendant, parents first.
    void Walk(const std::function<void(ReportObject&)>& fn);
    void Walk(const std::function<void(const ReportObject&)>& fn) const;
    // Structural equality (ids, geometry, contents; not the variable values).
    bool SameAs(const ReportObject& other) const;
};

struct PropertyInfo {
    QString name;
    QString value;
    QString type;  // "STRING", "FONT", "VALUE", "COLOR"
    bool readOnly = false;
};

class ReportDocument {
public:
    static constexpr int kMaxPages = 256;
    static constexpr int kMaxFonts = 256;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxObjects = 20000;
    static constexpr int kMaxChildren = 4096;

    ReportDocument();  // one empty A4 page
    ReportDocument(ReportDocument&&) noexcept = default;
    ReportDocument& operator=(ReportDocument&&) noexcept = default;

    // Page geometry.
    int pageWidth = 2100;
    int pageHeight = 2970;
    int marginLeft = 150, marginTop = 150, marginRight = 150, marginBottom = 150;
    std::vector<ReportFont> fonts;
    std::vector<std::unique_ptr<ReportObject>> pages;  // root regions
    int nextId = 1;

    QRect ContentRect() const;
    // Adds a page (root region over the content rectangle); its index.
    int AddPage();
    bool DeletePage(int index);

    ReportObject* Find(int id) const;
    int PageOf(int id) const;  // page index, -1 when not found
    int ObjectCount() const;

    // A new object of kind 2..4 at the bottom of the region's contents; null when
    // target is no region or the tree is full.
    ReportObject* Insert(ReportObject& region, ObjectKind kind);
    // count 2..16 equal child regions of an empty region.
    bool Split(ReportObject& region, int count, int direction);
    // Deletes a non-root object with its children.
    bool Delete(int id);
    // A copy of the subtree placed at region's top-left with new ids and its fonts
    // mapped onto this table; the new object, or null.
    ReportObject* InsertCopy(ReportObject& region, const ReportObject& object,
                             const std::vector<ReportFont>& objectFonts);

    std::vector<PropertyInfo> Properties(const ReportObject& object) const;
    // False when the name is unknown, read only, or the value does not convert.
    bool SetProperty(ReportObject& object, const QString& name, const QString& value);

    bool SameAs(const ReportDocument& other) const;

private:
    std::unique_ptr<ReportObject> NewObject(ObjectKind kind);
};

}  // namespace folium
