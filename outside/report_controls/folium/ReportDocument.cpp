/*
 * Holds a report's pages as trees of objects and edits them under fixed limits on pages, children,
 * objects and fonts. Each page is one root region with no parent, and only regions take children.
 * Every object gets its id from the shared counter nextId, which NewObject and InsertCopy advance.
 * Insert, Split, Delete and InsertCopy check their target and the limits before they change
 * anything. Properties lists the editable rows for an object, and SetProperty edits one of them
 * only through that list, so a row marked read only can never be written.
 */
#include "outside/report_controls/folium/ReportDocument.h"

#include <algorithm>
#include <optional>

namespace folium {

namespace {

QString Number(int value) { return QString::number(value); }

// Trims whitespace and accepts only a whole integer within the inclusive range [low, high]; text
// that is not a number, or is out of range, gives nullopt.
std::optional<int> ParseInt(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

// Every field except parent is copied, including the host-supplied value. Each cloned child is
// then pointed at its new parent, so the copy never links back into the source tree.
std::unique_ptr<ReportObject> ReportObject::Clone() const
{
    auto copy = std::make_unique<ReportObject>();
    copy->id = id;
    copy->kind = kind;
    copy->rect = rect;
    copy->border = border;
    copy->colour = colour;
    copy->font = font;
    copy->align = align;
    copy->splitCount = splitCount;
    copy->splitDirection = splitDirection;
    copy->name = name;
    copy->text = text;
    copy->imageUid = imageUid;
    copy->imageNumber = imageNumber;
    copy->preview = preview;
    copy->value = value;
    for (const auto& child : children) {
        copy->children.push_back(child->Clone());
        copy->children.back()->parent = copy.get();
    }
    return copy;
}

void ReportObject::Walk(const std::function<void(ReportObject&)>& fn)
{
    fn(*this);
    for (auto& child : children)
        child->Walk(fn);
}

// The cast is needed because a unique_ptr dereferences to a non-const object even inside a const
// method, and without it the call could pick the non-const overload.
void ReportObject::Walk(const std::function<void(const ReportObject&)>& fn) const
{
    fn(*this);
    for (const auto& child : children)
        static_cast<const ReportObject&>(*child).Walk(fn);
}

// Compares ids, geometry and contents recursively and child by child, in order. The variable value
// and the parent link are left out, so the same tree with different host values still counts as
// equal.
bool ReportObject::SameAs(const ReportObject& o) const
{
    if (id != o.id || kind != o.kind || rect != o.rect || border != o.border || colour != o.colour ||
        font != o.font || align != o.align || splitCount != o.splitCount ||
        splitDirection != o.splitDirection || name != o.name || text != o.text ||
        imageUid != o.imageUid || imageNumber != o.imageNumber || preview != o.preview ||
        children.size() != o.children.size())
        return false;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (!children[i]->SameAs(*o.children[i]))
            return false;
    return true;
}

// A document is never without pages; DeletePage keeps this by refusing to remove the last one.
ReportDocument::ReportDocument()
{
    AddPage();
}

// With the default A4 size and 150 margins this gives QRect(150, 150, 1800, 2670).
QRect ReportDocument::ContentRect() const
{
    return QRect(marginLeft, marginTop, pageWidth - marginLeft - marginRight,
                 pageHeight - marginTop - marginBottom);
}

std::unique_ptr<ReportObject> ReportDocument::NewObject(ObjectKind kind)
{
    auto object = std::make_unique<ReportObject>();
    object->id = nextId++;
    object->kind = kind;
    return object;
}

int ReportDocument::AddPage()
{
    // Returns -1 at kMaxPages, and nothing is created, so no id is used up.
    if (static_cast<int>(pages.size()) >= kMaxPages)
        return -1;
    auto root = NewObject(ObjectKind::Region);
    root->rect = ContentRect();
    pages.push_back(std::move(root));
    return static_cast<int>(pages.size()) - 1;
}

bool ReportDocument::DeletePage(int index)
{
    // Refuses to remove the only page. The page's whole subtree is freed by its unique_ptr.
    if (pages.size() <= 1 || index < 0 || index >= static_cast<int>(pages.size()))
        return false;
    pages.erase(pages.begin() + index);
    return true;
}

// Ids are positive, so 0 and negative ids stop early. The walk visits every page without stopping,
// so if an id appeared twice the last match in walk order would win.
ReportObject* ReportDocument::Find(int id) const
{
    if (id <= 0)
        return nullptr;
    ReportObject* found = nullptr;
    for (const auto& page : pages)
        page->Walk([&](ReportObject& o) {
            if (o.id == id)
                found = &o;
        });
    return found;
}

int ReportDocument::PageOf(int id) const
{
    for (std::size_t i = 0; i < pages.size(); ++i) {
        bool here = false;
        static_cast<const ReportObject&>(*pages[i]).Walk([&](const ReportObject& o) { here |= o.id == id; });
        if (here)
            return static_cast<int>(i);
    }
    return -1;
}

int ReportDocument::ObjectCount() const
{
    int count = 0;
    for (const auto& page : pages)
        static_cast<const ReportObject&>(*page).Walk([&](const ReportObject&) { ++count; });
    return count;
}

// Only non-region kinds can be inserted, and only into a region. The new object goes 10 units
// below the lowest existing child.
ReportObject* ReportDocument::Insert(ReportObject& region, ObjectKind kind)
{
    if (region.kind != ObjectKind::Region || kind == ObjectKind::Region ||
        static_cast<int>(region.children.size()) >= kMaxChildren || ObjectCount() >= kMaxObjects)
        return nullptr;
    // Worked example on an empty default root (top 150, height 2670): top = 160 and bottom = 2820.
    // A Text object gets QRect(160, 160, 1780, 80). A second one goes 10 below the first, at top
    // 250.
    int top = region.rect.top() + 10;
    for (const auto& child : region.children)
        top = std::max(top, child->rect.top() + child->rect.height() + 10);
    const int wanted = kind == ObjectKind::Picture ? 600 : 80;
    const int bottom = region.rect.top() + region.rect.height();
    // Once the region is full, the top is pulled back so the object still fits inside the bottom
    // edge, even if it then overlaps earlier children. The max with region top keeps a region
    // shorter than wanted from pushing it above the region.
    top = std::min(top, std::max(region.rect.top(), bottom - wanted));
    auto object = NewObject(kind);
    // The width and height never drop below 10, even when the region is smaller than its 20-unit
    // side padding.
    object->rect = QRect(region.rect.left() + 10, top, std::max(10, region.rect.width() - 20),
                         std::max(10, std::min(wanted, bottom - top)));
    if (kind == ObjectKind::Text)
        object->text = QString::fromUtf8("文字");
    object->parent = &region;
    region.children.push_back(std::move(object));
    return region.children.back().get();
}

bool ReportDocument::Split(ReportObject& region, int count, int direction)
{
    // Only an empty region can be split. Note that ObjectCount walks every page, so each check
    // costs a full traversal.
    if (region.kind != ObjectKind::Region || !region.children.empty() || count < 2 || count > 16 ||
        ObjectCount() + count > kMaxObjects)
        return false;
    region.splitCount = count;
    // Any direction other than 1 is stored as 0, which splits into columns.
    region.splitDirection = direction == 1 ? 1 : 0;
    const QRect r = region.rect;
    for (int i = 0; i < count; ++i) {
        auto part = NewObject(ObjectKind::Region);
        part->border = true;
        if (region.splitDirection == 1) {
            // Each edge is computed from the region's start rather than by adding widths, so
            // rounding never drifts. Width 1000 with count 3 gives edges 0, 333, 666 and 1000, so
            // the parts are 333, 333 and 334 wide and fill the region exactly.
            const int y0 = r.top() + r.height() * i / count;
            const int y1 = r.top() + r.height() * (i + 1) / count;
            part->rect = QRect(r.left(), y0, r.width(), y1 - y0);
        } else {
            const int x0 = r.left() + r.width() * i / count;
            const int x1 = r.left() + r.width() * (i + 1) / count;
            part->rect = QRect(x0, r.top(), x1 - x0, r.height());
        }
        part->parent = &region;
        region.children.push_back(std::move(part));
    }
    return true;
}

bool ReportDocument::Delete(int id)
{
    ReportObject* object = Find(id);
    // Root regions have no parent and are refused. Erasing the unique_ptr frees the object
    // together with its whole subtree.
    if (!object || !object->parent)
        return false;
    auto& siblings = object->parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const auto& child) { return child.get() == object; }),
                   siblings.end());
    return true;
}

ReportObject* ReportDocument::InsertCopy(ReportObject& region, const ReportObject& object,
                                         const std::vector<ReportFont>& objectFonts)
{
    // The whole source subtree is counted first, so the object limit is checked against everything
    // that will be added.
    int size = 0;
    object.Walk([&](const ReportObject&) { ++size; });
    if (region.kind != ObjectKind::Region || ObjectCount() + size > kMaxObjects ||
        static_cast<int>(region.children.size()) >= kMaxChildren)
        return nullptr;
    auto copy = object.Clone();
    // One shift is applied to every node in the copy, so relative layout is kept. A source at
    // (400, 500) pasted into a region at (150, 150) moves every node by (-250, -350).
    const QPoint shift = region.rect.topLeft() - object.rect.topLeft();
    copy->Walk([&](ReportObject& o) {
        // Every copied node gets a fresh id, so the copy never collides with the source or with
        // existing objects.
        o.id = nextId++;
        o.rect.translate(shift);
        // A font index that is valid in the source's table is remapped to an equal font here, and
        // the font is appended if missing. If the table is full it falls back to 0. An index
        // outside objectFonts is kept as it was.
        if (o.font >= 0 && o.font < static_cast<int>(objectFonts.size())) {
            const ReportFont& wanted = objectFonts[o.font];
            auto it = std::find(fonts.begin(), fonts.end(), wanted);
            if (it == fonts.end() && static_cast<int>(fonts.size()) < kMaxFonts)
                it = fonts.insert(fonts.end(), wanted);
            o.font = it == fonts.end() ? 0 : static_cast<int>(it - fonts.begin());
        }
    });
    copy->parent = &region;
    region.children.push_back(std::move(copy));
    return region.children.back().get();
}

std::vector<PropertyInfo> ReportDocument::Properties(const ReportObject& o) const
{
    // Geometry is read only on a page root, because a root always spans the content rectangle.
    const bool root = o.parent == nullptr;
    std::vector<PropertyInfo> rows = {
        {QString::fromUtf8("左"), Number(o.rect.left()), "STRING", root},
        {QString::fromUtf8("上"), Number(o.rect.top()), "STRING", root},
        {QString::fromUtf8("宽"), Number(o.rect.width()), "STRING", root},
        {QString::fromUtf8("高"), Number(o.rect.height()), "STRING", root},
        {QString::fromUtf8("边框"), Number(o.border ? 1 : 0), "STRING", false},
        {QString::fromUtf8("颜色"), QString::number(o.colour), "COLOR", false},
    };
    switch (o.kind) {
    case ObjectKind::Region:
        // Split rows are always read only; they can only change through Split.
        rows.push_back({QString::fromUtf8("拆分数"), Number(o.splitCount), "STRING", true});
        rows.push_back({QString::fromUtf8("拆分方向"), Number(o.splitDirection), "STRING", true});
        break;
    case ObjectKind::Variable:
        rows.push_back({QString::fromUtf8("变量"), o.name, "VALUE", false});
        rows.push_back({QString::fromUtf8("字体"), Number(o.font), "FONT", false});
        rows.push_back({QString::fromUtf8("对齐"), Number(o.align), "STRING", false});
        break;
    case ObjectKind::Text:
        rows.push_back({QString::fromUtf8("文字"), o.text, "STRING", false});
        rows.push_back({QString::fromUtf8("字体"), Number(o.font), "FONT", false});
        rows.push_back({QString::fromUtf8("对齐"), Number(o.align), "STRING", false});
        break;
    case ObjectKind::Picture:
        rows.push_back({QString::fromUtf8("图像号"), Number(o.imageNumber), "STRING", false});
        rows.push_back({QString::fromUtf8("图像UID"), o.imageUid, "STRING", true});
        break;
    }
    return rows;
}

bool ReportDocument::SetProperty(ReportObject& o, const QString& name, const QString& value)
{
    // Looking the name up in Properties applies each kind's row set and the read-only flags, so a
    // name not offered for this kind is refused here before any parsing.
    const auto rows = Properties(o);
    auto row = std::find_if(rows.begin(), rows.end(), [&](const PropertyInfo& p) { return p.name == name; });
    if (row == rows.end() || row->readOnly)
        return false;
    const std::string key = name.toStdString();
    auto number = [&](int low, int high) { return ParseInt(value, low, high); };
    if (key == "左" || key == "上" || key == "宽" || key == "高") {
        const bool size = key == "宽" || key == "高";
        // Left and top accept 0..100000, while width and height must be at least 1.
        std::optional<int> v = number(size ? 1 : 0, 100000);
        if (!v)
            return false;
        if (key == "左") o.rect.moveLeft(*v);
        if (key == "上") o.rect.moveTop(*v);
        if (key == "宽") o.rect.setWidth(*v);
        if (key == "高") o.rect.setHeight(*v);
        return true;
    }
    if (key == "边框") {
        std::optional<int> v = number(0, 1);
        if (v) o.border = *v == 1;
        return v.has_value();
    }
    if (key == "颜色") {
        bool ok = false;
        const qulonglong v = value.trimmed().toULongLong(&ok);
        // Only 24-bit values are accepted. The bytes are read as red, green and blue from low to
        // high, so 255 is pure red.
        if (!ok || v > 0xFFFFFFu)
            return false;
        o.colour = static_cast<std::uint32_t>(v);
        return true;
    }
    if (key == "字体") {
        // Only the table limit is checked, not the current table size. The renderer falls back to
        // the first font for an index past the end.
        std::optional<int> v = number(0, kMaxFonts - 1);
        if (v) o.font = *v;
        return v.has_value();
    }
    if (key == "对齐") {
        std::optional<int> v = number(0, 2);
        if (v) o.align = *v;
        return v.has_value();
    }
    if (key == "变量") {
        o.name = value;
        // The host value belongs to the old name, so renaming the variable drops it.
        o.value.clear();
        return true;
    }
    if (key == "文字") {
        o.text = value;
        return true;
    }
    if (key == "图像号") {
        std::optional<int> v = number(0, 1 << 30);
        if (v) o.imageNumber = *v;
        return v.has_value();
    }
    return false;
}

bool ReportDocument::SameAs(const ReportDocument& d) const
{
    // nextId takes part in the comparison, so two identical trees built with different id
    // histories differ.
    if (pageWidth != d.pageWidth || pageHeight != d.pageHeight || marginLeft != d.marginLeft ||
        marginTop != d.marginTop || marginRight != d.marginRight || marginBottom != d.marginBottom ||
        fonts != d.fonts || nextId != d.nextId || pages.size() != d.pages.size())
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (!pages[i]->SameAs(*d.pages[i]))
            return false;
    return true;
}

}  // namespace folium
