/*
 * Handles the print service commands of one association, keeping a single film session, its film
 * boxes and their image boxes. Handle sends each command by DIMSE kind and SOP class to one
 * handler. Every request's attributes first pass CheckAttributes with that object's rule table,
 * which drops unsupported ones and mends bad values, and then FillDefaults. Creates answer with
 * the mended data set, while sets refuse any drop or bad value. Image box pages go to m_pages
 * under the film box's number, Print makes that box durably printed before answering, and Delete
 * or TakeDownPrinted hand its pages over.
 */
#include "intake/storage/PrintState.h"

#include "intake/storage/PrintImageCheck.h"
#include "intake/storage/PrintUid.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

using platform::NAnswer;
using platform::NElement;
using platform::NormalizedDataSet;
using platform::ReceivedCommand;

namespace {

// Packs the group into the high 16 bits and the element into the low 16, so Tag(0x2010, 0x0010) is
// 0x20100010, the form NElement::tag is compared with.
constexpr std::uint32_t Tag(std::uint16_t group, std::uint16_t element)
{
    return (std::uint32_t(group) << 16) | element;
}

// Statuses of the print services.
constexpr std::uint16_t kSuccess = 0x0000;
constexpr std::uint16_t kNoSuchAttribute = 0x0105;
constexpr std::uint16_t kInvalidAttributeValue = 0x0106;
constexpr std::uint16_t kAttributeListError = 0x0107;
constexpr std::uint16_t kProcessingFailure = 0x0110;
constexpr std::uint16_t kDuplicateInstance = 0x0111;
constexpr std::uint16_t kNoSuchInstance = 0x0112;
constexpr std::uint16_t kClassInstanceConflict = 0x0119;
constexpr std::uint16_t kMissingAttribute = 0x0120;
constexpr std::uint16_t kNoSuchClass = 0x0211;
// Print answers with these two: kNoFilmBox when there is no current film box, kEmptyPage when no
// image box of it was set.
constexpr std::uint16_t kEmptyPage = 0xB603;
constexpr std::uint16_t kNoFilmBox = 0xC600;

constexpr std::uint32_t kReferencedClass = Tag(0x0008, 0x1150);
constexpr std::uint32_t kReferencedInstance = Tag(0x0008, 0x1155);
constexpr std::uint32_t kImageDisplayFormat = Tag(0x2010, 0x0010);
constexpr std::uint32_t kMaxDensity = Tag(0x2010, 0x0130);
constexpr std::uint32_t kMinDensity = Tag(0x2010, 0x0120);
constexpr std::uint32_t kReferencedFilmSession = Tag(0x2010, 0x0500);
constexpr std::uint32_t kReferencedImageBox = Tag(0x2010, 0x0510);
constexpr std::uint32_t kImagePosition = Tag(0x2020, 0x0010);
constexpr std::uint32_t kReferencedPrintJob = Tag(0x2100, 0x0500);

// CheckAttributes switches on these; an Unsupported element is dropped just like a tag with no
// rule at all.
enum class RuleKind {
    Values,       // one of `values`
    Range,        // an integer in [low, high]
    Format,       // an image display format
    FilmSession,  // a reference to a film session
    Any,          // any value
    Unsupported,  // dropped
};

// `values.front()` replaces a bad Values attribute, and `defaultValue` (parsed with stoi) replaces
// a bad Range one. `high` bounds a Range, except for image position, which is bounded by the film
// box's image count. FillDefaults adds `defaultValue` only for absent attributes whose rule is not
// `required`. An absent required attribute sets Check::missing.
struct Rule {
    std::uint32_t tag;
    const char* name;
    const char* vr;
    RuleKind kind;
    std::vector<std::string> values = {};
    int low = 0, high = 0;
    const char* defaultValue = nullptr;  // text, or the number for US ranges
    bool required = false;
};

// The film session label has no default, so it is only mended when sent with a value other than
// its one listed value, and never added. Memory allocation is always dropped.
const std::vector<Rule>& SessionRules()
{
    static const std::vector<Rule> rules = {
        {Tag(0x2000, 0x0010), "number of copies", "IS", RuleKind::Range, {}, 1, 10, "1"},
        {Tag(0x2000, 0x0020), "print priority", "CS", RuleKind::Values, {"HIGH", "MED", "LOW"}, 0, 0, "HIGH"},
        {Tag(0x2000, 0x0030), "medium type", "CS", RuleKind::Values, {"PAPER", "CLEAR FILM", "BLUE FILM"}, 0, 0, "PAPER"},
        {Tag(0x2000, 0x0040), "film destination", "CS", RuleKind::Values, {"MAGAZINE", "PROCESSOR"}, 0, 0, "MAGAZINE"},
        {Tag(0x2000, 0x0050), "film session label", "LO", RuleKind::Values, {"PAPER"}},
        {Tag(0x2000, 0x0060), "memory allocation", "IS", RuleKind::Unsupported},
    };
    return rules;
}

// The image display format and the referenced film session are required, so FillDefaults never
// adds them and their absence refuses a create.
const std::vector<Rule>& FilmBoxRules()
{
    static const std::vector<Rule> rules = {
        {kImageDisplayFormat, "image display format", "ST", RuleKind::Format, {}, 0, 0, nullptr, true},
        {Tag(0x2010, 0x0030), "annotation display format ID", "CS", RuleKind::Unsupported},
        {Tag(0x2010, 0x0040), "film orientation", "CS", RuleKind::Values, {"PORTRAIT"}, 0, 0, "PORTRAIT"},
        {Tag(0x2010, 0x0050), "film size ID", "CS", RuleKind::Values,
         {"8INX10IN", "10INX12IN", "10INX14IN", "11INX14IN", "14INX14IN", "14INX17IN", "24CMX30CM", "24CMX24CM"},
         0, 0, "8INX10IN"},
        {Tag(0x2010, 0x0060), "magnification type", "CS", RuleKind::Values, {"REPLICATE", "BILINEAR", "CUBIC"}, 0, 0, "REPLICATE"},
        {Tag(0x2010, 0x0080), "smoothing type", "CS", RuleKind::Unsupported},
        {Tag(0x2010, 0x0100), "border density", "CS", RuleKind::Values, {"BLACK", "WHITE"}},
        {Tag(0x2010, 0x0110), "empty image density", "CS", RuleKind::Values, {"BLACK", "WHITE"}},
        {kMinDensity, "min density", "US", RuleKind::Range, {}, 10, 500, "10"},
        {kMaxDensity, "max density", "US", RuleKind::Range, {}, 100, 500, "500"},
        {Tag(0x2010, 0x0140), "trim", "CS", RuleKind::Values, {"YES", "NO"}},
        {Tag(0x2010, 0x0150), "configuration information", "ST", RuleKind::Values, {"ERL PRINTER"}, 0, 0, "ERL PRINTER"},
        {kReferencedFilmSession, "referenced film session sequence", "SQ", RuleKind::FilmSession, {}, 0, 0, nullptr, true},
    };
    return rules;
}

// With a film box of 6 image boxes, image position 7 is out of [1, 6] and is reported; with no
// current film box the bound is 0, so every position is bad.
const std::vector<Rule>& ImageBoxRules()
{
    static const std::vector<Rule> rules = {
        {Tag(0x2010, 0x0060), "magnification type", "CS", RuleKind::Values, {"REPLICATE", "BILINEAR", "CUBIC", "NONE"}},
        {Tag(0x2010, 0x0080), "smoothing type", "CS", RuleKind::Unsupported},
        {kImagePosition, "image position", "US", RuleKind::Range, {}, 1, 1, "1", true},
        {Tag(0x2020, 0x0020), "polarity", "CS", RuleKind::Values, {"NORMAL", "REVERSE"}, 0, 0, "NORMAL"},
        {Tag(0x2020, 0x0030), "requested image size", "DS", RuleKind::Unsupported},
        {Tag(0x2020, 0x0110), "preformatted grayscale image sequence", "SQ", RuleKind::Any, {}, 0, 0, nullptr, true},
        {Tag(0x2020, 0x0111), "preformatted color image sequence", "SQ", RuleKind::Any},
    };
    return rules;
}

// GetPrinter answers these in table order, each value as written here.
struct PrinterAttribute {
    std::uint32_t tag;
    const char* vr;
    const char* value;
};
const PrinterAttribute kPrinterAttributes[] = {
    {Tag(0x2110, 0x0010), "CS", "NORMAL"},
    {Tag(0x2110, 0x0020), "CS", "NO-INFO"},
    {Tag(0x2110, 0x0030), "LO", "Vantorell co Laser"},
    {Tag(0x0008, 0x0070), "LO", "Vantorell co. Inc."},
    {Tag(0x0008, 0x1090), "LO", "Vantorell co"},
    {Tag(0x0018, 0x1000), "LO", "Vantorell.V8"},
    {Tag(0x0018, 0x1020), "LO", "Lumidrake v2.04"},
    {Tag(0x0018, 0x1200), "DA", "20001213"},
    {Tag(0x0018, 0x1201), "TM", "105310"},
};

// The value is cut to 16 bits before its two bytes are copied, so 500 becomes the host-order bytes
// of 0x01F4.
std::string U16Bytes(int value)
{
    const std::uint16_t v = static_cast<std::uint16_t>(value);
    std::string bytes(2, '\0');
    std::memcpy(bytes.data(), &v, 2);  // CTN keeps US values in host order
    return bytes;
}

// A US value is read from its first two bytes. Any other VR must be decimal text that from_chars
// parses to its very end, so an empty value or a padded one like "12 " gives nullopt.
std::optional<int> IntegerOf(const NElement& e)
{
    if (e.vr == "US") {
        if (e.value.size() < 2)
            return std::nullopt;
        std::uint16_t v = 0;
        std::memcpy(&v, e.value.data(), 2);
        return v;
    }
    int v = 0;
    const char* end = e.value.data() + e.value.size();
    auto [p, ec] = std::from_chars(e.value.data(), end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Writes the number back in the VR's own form: two bytes for US, decimal text otherwise.
void SetInteger(NElement& e, int value)
{
    e.value = e.vr == "US" ? U16Bytes(value) : std::to_string(value);
}

// Names a tag with no rule in the logs, such as "(2010,0030)" for 0x20100030.
std::string TagText(std::uint32_t tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", tag >> 16, tag & 0xFFFF);
    return text;
}

// Comma-separated, with no trailing comma; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ",") + p;
    return text;
}

// The first element of the item with this tag wins; an empty string when there is none.
std::string ItemValue(const std::vector<NElement>& item, std::uint32_t tag)
{
    for (const NElement& e : item)
        if (e.tag == tag)
            return e.value;
    return {};
}

// The outcome of checking a request's attributes against an object's rules.
struct Check {
    bool missing = false;
    std::vector<std::uint32_t> dropped;
    std::vector<std::string> droppedNames;
    std::vector<std::string> badValues;
    std::string formatAfterCheck;
};

// Checks (and mends) `data` as the rules say; `imageCount` bounds image positions.
Check CheckAttributes(NormalizedDataSet& data, const std::vector<Rule>& rules, int imageCount,
                      const char* handler)
{
    Check check;
    auto ruleOf = [&](std::uint32_t tag) -> const Rule* {
        for (const Rule& r : rules)
            if (r.tag == tag)
                return &r;
        return nullptr;
    };
    // Missing is judged on the request as received: a required attribute that is present counts
    // even if its value is then replaced.
    for (const Rule& r : rules)
        if (r.required && data.Find(r.tag) == nullptr)
            check.missing = true;
    // Each element is kept or dropped as it is met; `data` gets only the kept ones once the loop
    // is done.
    std::vector<NElement> kept;
    for (NElement& e : data.Elements()) {
        const Rule* rule = ruleOf(e.tag);
        if (rule == nullptr || rule->kind == RuleKind::Unsupported) {
            check.dropped.push_back(e.tag);
            check.droppedNames.push_back(rule != nullptr ? rule->name : TagText(e.tag));
            continue;
        }
        switch (rule->kind) {
        // The match is exact, so print priority "URGENT" is reported and becomes "HIGH", the first
        // listed value.
        case RuleKind::Values:
            if (std::find(rule->values.begin(), rule->values.end(), e.value) == rule->values.end()) {
                check.badValues.push_back(std::string(rule->name) + ": " + e.value);
                e.value = rule->values.front();
            }
            break;
        case RuleKind::Range: {
            const int high = e.tag == kImagePosition ? imageCount : rule->high;
            std::optional<int> v = IntegerOf(e);
            bool bad = !v || *v < rule->low || *v > high;
            // The min density must also lie below the max density: the request's own one if sent,
            // else the 500 default. A max outside [100, 500] or not parsable is not compared. Min
            // 300 with max 200 is bad and becomes 10.
            if (!bad && e.tag == kMinDensity) {
                // below the max density of the same request (or its default)
                const NElement* max = data.Find(kMaxDensity);
                std::optional<int> maxValue = max != nullptr ? IntegerOf(*max) : std::optional<int>(500);
                if (maxValue && *maxValue >= 100 && *maxValue <= 500 && *v >= *maxValue)
                    bad = true;
            }
            if (bad) {
                // The log shows the parsed number when there was one, else the raw text.
                check.badValues.push_back(std::string(rule->name) + ": " +
                                          (v ? std::to_string(*v) : e.value));
                SetInteger(e, std::stoi(rule->defaultValue));
            }
            break;
        }
        // An unparsable format becomes STANDARD\2,2 (4 image boxes), and formatAfterCheck records
        // the mended value so CreateFilmBox sizes the film box by it.
        case RuleKind::Format:
            if (!ImageBoxCount(e.value)) {
                check.badValues.push_back(std::string(rule->name) + ": " + e.value);
                e.value = "STANDARD\\2,2";
            }
            check.formatAfterCheck = e.value;
            break;
        // Only the referenced class of the first item is compared; the instance UID is not. A
        // sequence with no items gives an empty class and is reported. The value itself is never
        // replaced.
        case RuleKind::FilmSession: {
            const std::string cls = e.items.empty() ? std::string() : ItemValue(e.items.front(), kReferencedClass);
            if (cls != kFilmSessionClass)
                check.badValues.push_back(std::string(rule->name) + ": " + cls);
            break;
        }
        // Unsupported elements were already dropped above; the case lists every kind for the
        // switch.
        case RuleKind::Any:
        case RuleKind::Unsupported:
            break;
        }
        kept.push_back(std::move(e));
    }
    data.Elements() = std::move(kept);
    // One warning per request for each of the two lists, naming every attribute at once.
    if (!check.droppedNames.empty())
        LOG_WARNING(handler << ": attributes not supported, dropped: " << Join(check.droppedNames));
    if (!check.badValues.empty())
        LOG_WARNING(handler << ": attribute values replaced: " << Join(check.badValues));
    return check;
}

// Adds each absent, non-required attribute that has a default, US ones as two bytes. Attributes
// already present, mended ones included, are left alone.
void FillDefaults(NormalizedDataSet& data, const std::vector<Rule>& rules)
{
    for (const Rule& r : rules) {
        if (r.defaultValue == nullptr || r.required || data.Find(r.tag) != nullptr)
            continue;
        if (std::strcmp(r.vr, "US") == 0)
            data.Set(r.tag, r.vr, U16Bytes(std::stoi(r.defaultValue)));
        else
            data.Set(r.tag, r.vr, r.defaultValue);
    }
}

// Only status and comment are set; every other field keeps NAnswer's defaults.
NAnswer Answer(std::uint16_t status, const std::string& comment = {})
{
    NAnswer a;
    a.status = status;
    a.errorComment = comment;
    return a;
}

NAnswer Missing(const char* handler)
{
    LOG_WARNING(handler << ": a required attribute is missing");
    return Answer(kMissingAttribute, "required attribute missing");
}

}  // namespace

std::optional<int> ImageBoxCount(const std::string& format)
{
    const std::size_t slash = format.find('\\');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string kind = format.substr(0, slash);
    std::vector<int> numbers;
    const char* p = format.data() + slash + 1;
    const char* end = format.data() + format.size();
    while (p < end) {
        int v = -1;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v < 0 || v > 8)
            return std::nullopt;
        numbers.push_back(v);
        p = next;
        if (p < end) {
            // A comma must follow each number but the last, and something must follow the comma:
            // "2," and "2x" fail here, and "2,,3" fails at the next from_chars.
            if (*p != ',' || p + 1 == end)
                return std::nullopt;
            ++p;
        }
    }
    if (kind == "STANDARD") {
        if (numbers.size() != 2)
            return std::nullopt;
        return numbers[0] * numbers[1];
    }
    if (kind == "ROW" || kind == "COL") {
        if (numbers.empty() || numbers.size() > 8)
            return std::nullopt;
        int sum = 0;
        for (int n : numbers)
            sum += n;
        return sum;
    }
    return std::nullopt;
}

// An N-SET of any class other than the film session goes to SetImageBox. N-ACTION and N-DELETE go
// on whatever their class, and Delete tells film session from film box itself. N-GET serves only
// the printer.
NAnswer PrintState::Handle(const ReceivedCommand& c, NormalizedDataSet request, const PageBytes& bytes)
{
    using platform::DimseKind;
    switch (c.kind) {
    case DimseKind::NCreate:
        if (c.sopClassUid == kFilmSessionClass)
            return CreateSession(c, std::move(request));
        if (c.sopClassUid == kFilmBoxClass)
            return CreateFilmBox(c, std::move(request));
        return Answer(kNoSuchClass);
    case DimseKind::NSet:
        if (c.sopClassUid == kFilmSessionClass)
            return SetSession(c, std::move(request));
        return SetImageBox(c, std::move(request), bytes);
    case DimseKind::NAction:
        return Print(c);
    case DimseKind::NDelete:
        return Delete(c);
    case DimseKind::NGet:
        if (c.sopClassUid == kPrinterClass)
            return GetPrinter(c);
        return Answer(kNoSuchClass);
    default:
        return Answer(kNoSuchClass);
    }
}

// The instance UID is the request's own, or a new one when empty. Bad attributes are mended rather
// than refused, and the dropped tags go back in attributeIdentifiers.
NAnswer PrintState::CreateSession(const ReceivedCommand& c, NormalizedDataSet r)
{
    if (m_sessionExists) {
        // One film session per association: a second one would orphan the film
        // boxes (and image files) of the first.
        LOG_WARNING("create the film session: a film session exists on this association");
        return Answer(kDuplicateInstance, "a film session exists on this association");
    }
    NAnswer a;
    a.instanceUid = c.sopInstanceUid.empty() ? NewPrintUid() : c.sopInstanceUid;
    Check check = CheckAttributes(r, SessionRules(), 0, "create the film session");
    FillDefaults(r, SessionRules());
    m_sessionExists = true;
    m_sessionUid = a.instanceUid;
    m_session = r;
    // m_boxesMade is not reset, so film box numbers keep rising over every session of the
    // association, and a number of PrintPages never meets two boxes.
    m_filmBoxes.clear();
    m_current = -1;
    a.status = kSuccess;
    a.attributeIdentifiers = check.dropped;
    a.withDataSet = true;
    a.dataSet = std::move(r);
    return a;
}

// An unknown session is answered with the requested class and instance. Unlike create, any dropped
// or bad attribute refuses the whole set, leaving m_session as it was.
NAnswer PrintState::SetSession(const ReceivedCommand& c, NormalizedDataSet r)
{
    if (!m_sessionExists || c.sopInstanceUid != m_sessionUid) {
        NAnswer a = Answer(kClassInstanceConflict, "no such film session");
        a.requestedClassUid = c.sopClassUid;
        a.requestedInstanceUid = c.sopInstanceUid;
        return a;
    }
    Check check = CheckAttributes(r, SessionRules(), 0, "set the film session");
    if (!check.dropped.empty()) {
        NAnswer a = Answer(kNoSuchAttribute, "not supported: " + Join(check.droppedNames));
        a.attributeIdentifiers = check.dropped;
        return a;
    }
    if (!check.badValues.empty())
        return Answer(kInvalidAttributeValue, Join(check.badValues));
    // The stored session data set becomes the attributes of this request.
    m_session = r;
    NAnswer a;
    a.withDataSet = true;
    a.dataSet = std::move(r);
    return a;
}

// Requires a session and the required attributes; other problems are mended. The number is taken
// from m_boxesMade + 1, but the counter rises only once the box is accepted, so a refused
// duplicate uses no number.
NAnswer PrintState::CreateFilmBox(const ReceivedCommand& c, NormalizedDataSet r)
{
    if (!m_sessionExists)
        return Answer(kNoSuchInstance, "no film session");
    Check check = CheckAttributes(r, FilmBoxRules(), 0, "create a film box");
    if (check.missing)
        return Missing("create a film box");
    FillDefaults(r, FilmBoxRules());
    FilmBox box;
    box.uid = c.sopInstanceUid.empty() ? NewPrintUid() : c.sopInstanceUid;
    box.number = m_boxesMade + 1;
    for (const FilmBox& other : m_filmBoxes)
        if (other.uid == box.uid)
            return Answer(kDuplicateInstance, "a film box of this UID exists");
    // formatAfterCheck is always a valid format here, since a missing one was refused above and a
    // bad one mended; value_or(4) only covers it being absent.
    const int count = ImageBoxCount(check.formatAfterCheck).value_or(4);
    // The image boxes are of the image box class the meta class stands for.
    std::string imageClass = c.abstractSyntax;
    if (imageClass == kGrayscalePrintMetaClass || imageClass.empty())
        imageClass = kGrayscaleImageBoxClass;
    NElement sequence;
    sequence.tag = kReferencedImageBox;
    sequence.vr = "SQ";
    // Every image box gets a new UID, and the answer lists each UID with its class so the caller
    // can address it with an N-SET.
    for (int i = 0; i < count; ++i) {
        ImageBox image{NewPrintUid(), imageClass, {}};
        NElement cls{kReferencedClass, "UI", image.classUid, {}};
        NElement uid{kReferencedInstance, "UI", image.uid, {}};
        sequence.items.push_back({cls, uid});
        box.imageBoxes.push_back(std::move(image));
    }
    r.Set(std::move(sequence));
    box.attributes = r;
    ++m_boxesMade;
    m_filmBoxes.push_back(std::move(box));
    // The new film box becomes the current one, the box image box sets and Print act on; earlier
    // boxes stay listed.
    m_current = static_cast<int>(m_filmBoxes.size()) - 1;
    NAnswer a;
    a.instanceUid = m_filmBoxes.back().uid;
    a.attributeIdentifiers = check.dropped;
    a.withDataSet = true;
    a.dataSet = std::move(r);
    return a;
}

// Acts only on the current film box. It refuses on missing, dropped or bad attributes, then on an
// undrawable image, then on an unknown image box UID. Only then does it keep the page and mark the
// image box set.
NAnswer PrintState::SetImageBox(const ReceivedCommand& c, NormalizedDataSet r, const PageBytes& bytes)
{
    FilmBox* box = m_current >= 0 ? &m_filmBoxes[m_current] : nullptr;
    const int count = box != nullptr ? static_cast<int>(box->imageBoxes.size()) : 0;
    Check check = CheckAttributes(r, ImageBoxRules(), count, "set an image box");
    if (check.missing)
        return Missing("set an image box");
    if (!check.dropped.empty()) {
        NAnswer a = Answer(kNoSuchAttribute, "not supported: " + Join(check.droppedNames));
        a.attributeIdentifiers = check.dropped;
        return a;
    }
    if (!check.badValues.empty())
        return Answer(kInvalidAttributeValue, Join(check.badValues));
    // An image the host could not draw is refused here: it never becomes a file,
    // so no print file is made of it.
    if (const std::optional<ImageFault> fault = UndrawableImage(r)) {
        LOG_WARNING("set an image box: " << fault->reason);
        return Answer(fault->status, fault->reason);
    }
    ImageBox* image = nullptr;
    if (box != nullptr)
        for (ImageBox& i : box->imageBoxes)
            if (i.uid == c.sopInstanceUid)
                image = &i;
    if (image == nullptr)
        return Answer(kNoSuchInstance, "no such image box");
    // `bytes` is asked for the page by the image box's UID. A failed Put leaves the earlier page
    // in place and the `set` flag as it was.
    if (!bytes || !m_pages.Put(box->number, image->uid, bytes(image->uid))) {
        LOG_WARNING("set an image box: the data set could not be kept");
        return Answer(kProcessingFailure, "set an image box: the data set could not be kept");
    }
    // Print looks at this flag. The defaults are filled only after the page is kept, so they
    // change the answer alone.
    image->set = true;
    FillDefaults(r, ImageBoxRules());
    // The answer names the attributes set, without the image itself.
    r.Remove(Tag(0x2020, 0x0110));
    r.Remove(Tag(0x2020, 0x0111));
    NAnswer a;
    a.withDataSet = true;
    a.dataSet = std::move(r);
    return a;
}

// Only the current film box can be printed, and only when the request names its UID.
NAnswer PrintState::Print(const ReceivedCommand& c)
{
    if (m_current < 0)
        return Answer(kNoFilmBox, "no film box to print");
    FilmBox& box = m_filmBoxes[m_current];
    if (c.sopInstanceUid != box.uid)
        return Answer(kNoSuchInstance, "not the current film box");
    const bool anyImage = std::any_of(box.imageBoxes.begin(), box.imageBoxes.end(),
                                      [](const ImageBox& i) { return i.set; });
    if (!anyImage)
        return Answer(kEmptyPage, "the film box holds no image");
    // Answered printed, its pages must reach the host: they are due from here,
    // durably, whatever happens to this process.
    if (!m_pages.Print(box.number))
        return Answer(kProcessingFailure, "print the film box: its pages could not be kept for the host");
    // A new print job UID is made on each successful print, and its non-empty value is what
    // TakeDownPrinted looks for.
    box.printJobUid = NewPrintUid();
    NAnswer a;
    a.withDataSet = true;
    NElement job;
    job.tag = kReferencedPrintJob;
    job.vr = "SQ";
    job.items.push_back({NElement{kReferencedClass, "UI", kPrintJobClass, {}},
                         NElement{kReferencedInstance, "UI", box.printJobUid, {}}});
    a.dataSet.Set(std::move(job));
    return a;
}

// HandOver marks an unprinted box printed first, so taking a box down hands its pages over whether
// it was printed or not.
bool PrintState::TakeDown(FilmBox& box)
{
    // Pages not handed over now stay due (PrintPages.h): the film box goes
    // from the session all the same, and the failure is answered.
    const bool all = m_pages.HandOver(box.number);
    if (!all)
        LOG_WARNING("take down film box " << box.uid << ": not every page became a print file yet");
    // Clearing the flags means a box kept after TakeDownPrinted answers kEmptyPage to a new print
    // until an image box of it is set again.
    for (ImageBox& image : box.imageBoxes)
        image.set = false;
    return all;
}

NAnswer PrintState::Delete(const ReceivedCommand& c)
{
    bool ok = true;
    if (c.sopClassUid == kFilmSessionClass) {
        if (!m_sessionExists || c.sopInstanceUid != m_sessionUid)
            return Answer(kNoSuchInstance, "no such film session");
        // TakeDown is called before `&& ok`, so every film box is taken down even after one has
        // failed.
        for (FilmBox& box : m_filmBoxes)
            ok = TakeDown(box) && ok;
        m_filmBoxes.clear();
        m_current = -1;
        m_sessionExists = false;
        m_sessionUid.clear();
        m_session = NormalizedDataSet{};
    } else {
        // The film box asked for is taken down alone; the session stays as it is.
        auto at = std::find_if(m_filmBoxes.begin(), m_filmBoxes.end(),
                               [&](const FilmBox& b) { return b.uid == c.sopInstanceUid; });
        if (at == m_filmBoxes.end())
            return Answer(kNoSuchInstance, "no such film box");
        ok = TakeDown(*at);
        // The index is kept so m_current still names the same film box after the erase; erasing
        // the current box leaves none current.
        const int index = static_cast<int>(at - m_filmBoxes.begin());
        m_filmBoxes.erase(at);
        if (m_current == index)
            m_current = -1;
        else if (m_current > index)
            --m_current;
    }
    // The failure is answered only after the film box or session has already gone.
    if (!ok)
        return Answer(kProcessingFailure, "take down the film box: not every print file could be made");
    return NAnswer{};
}

// An empty attribute list answers every printer attribute. Each listed tag not in the table sets
// kAttributeListError and is named back, while the known ones are still answered.
NAnswer PrintState::GetPrinter(const ReceivedCommand& c)
{
    NAnswer a;
    a.withDataSet = true;
    for (const PrinterAttribute& p : kPrinterAttributes) {
        const bool listed = c.attributeList.empty() ||
                            std::find(c.attributeList.begin(), c.attributeList.end(), p.tag) !=
                                c.attributeList.end();
        if (listed)
            a.dataSet.Elements().push_back(NElement{p.tag, p.vr, p.value, {}});
    }
    for (std::uint32_t tag : c.attributeList) {
        const bool known = std::any_of(std::begin(kPrinterAttributes), std::end(kPrinterAttributes),
                                       [tag](const PrinterAttribute& p) { return p.tag == tag; });
        if (!known) {
            a.status = kAttributeListError;
            a.attributeIdentifiers.push_back(tag);
        }
    }
    return a;
}

// Hands over the pages of every film box with a print job and keeps the boxes listed; failures are
// not returned here, and such pages stay due.
void PrintState::TakeDownPrinted()
{
    for (FilmBox& box : m_filmBoxes)
        if (!box.printJobUid.empty())
            TakeDown(box);
}
