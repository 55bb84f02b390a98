/*
 * Checks an association request unit in three stages: the 6-byte unit header and its length, then
 * a walk over the items after the fixed fields, and last the counts of the items a request must
 * hold. Faults found during the walk go through one note lambda. It keeps the first fault, lets a
 * structural fault replace a bounds fault, and stops the walk only on structural faults. AbortUnit
 * and RejectUnit build the two answers a caller sends for the two kinds of fault.
 */
#include "platform/dicom_net/AssociateRequestCheck.h"

namespace platform {
namespace {

// Bytes between the 6-byte unit header and the first item, so items start at offset 6 + 68 = 74 of
// the unit.
constexpr std::size_t kFixedFields = 68;  // version, reserved, titles, reserved
constexpr std::size_t kLongestUid = 64;
constexpr std::size_t kLongestVersionName = 16;
// Answers are cut into units no longer than the peer's maximum length; below this
// (a unit header and a few bytes) CTN cannot cut them and fails or loops.
// 0 means no limit.
constexpr std::uint32_t kShortestMaximumLength = 16;

std::uint16_t BigEndian16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// One item or sub-item: type, reserved, 16-bit length, body.
struct Item {
    std::uint8_t type;
    // Points into the checked unit's bytes, so an Item is only usable while those bytes are.
    const std::uint8_t* body;
    std::size_t size;
};

// Walks the items of [p, end): false when one reaches past the end.
template <class Visit> bool ForEachItem(const std::uint8_t* p, const std::uint8_t* end, Visit visit)
{
    // A visitor that returns false stops the walk and makes the result false, the same as an
    // overrun; an empty range gives true without calling the visitor.
    while (p < end) {
        if (end - p < 4)
            return false;
        std::size_t size = BigEndian16(p + 2);
        // The length must fit in what follows the header: with 10 bytes left and a length of 8,
        // only 6 remain, so the walk fails.
        if (static_cast<std::size_t>(end - p - 4) < size)
            return false;
        if (!visit(Item{p[0], p + 4, size}))
            return false;
        p += 4 + size;
    }
    return true;
}

RequestCheck Fault(RequestFault fault, std::string reason) { return {fault, std::move(reason)}; }

}  // namespace

RequestCheck CheckAssociateRequest(const std::uint8_t* unit, std::size_t size)
{
    // The size is tested first so that unit[0] and the four length bytes at unit + 2 are read only
    // when present.
    if (size < 6 || unit[0] != 0x01)
        return Fault(RequestFault::Malformed, "not an association request");
    // The length field counts the bytes after the header and must match them exactly: an 80-byte
    // unit must say 74.
    if (BigEndian32(unit + 2) != size - 6)
        return Fault(RequestFault::Malformed, "unit length disagrees with its bytes");
    if (size - 6 < kFixedFields)
        return Fault(RequestFault::Malformed, "shorter than the fixed fields of a request");
    const std::uint8_t* end = unit + size;
    RequestCheck result;
    // Returns whether the walk goes on. A bounds fault gives true, so later items are still
    // checked and a structural fault found further on can replace it. A structural fault gives
    // false.
    auto note = [&](RequestFault fault, std::string reason) {
        // A broken structure outweighs an out-of-bounds field.
        if (result.fault == RequestFault::None ||
            (fault == RequestFault::Malformed && result.fault != RequestFault::Malformed))
            result = Fault(fault, std::move(reason));
        return fault != RequestFault::Malformed;
    };
    auto uid = [&](const Item& item, const char* what) {
        // An empty UID or one over 64 characters is a bounds fault; the walk continues either way.
        if (item.size == 0 || item.size > kLongestUid)
            note(RequestFault::Unacceptable, std::string(what) + " of " + std::to_string(item.size) +
                                                 " characters");
    };
    int applicationContexts = 0, presentationContexts = 0, userInformation = 0;
    const bool walked = ForEachItem(unit + 6 + kFixedFields, end, [&](const Item& item) {
        switch (item.type) {
        case 0x10:
            ++applicationContexts;
            uid(item, "application context name");
            return true;
        case 0x20: {
            ++presentationContexts;
            // The 4 bytes before the sub-items must exist, since the sub-item walk starts at body
            // + 4.
            if (item.size < 4)
                return note(RequestFault::Malformed, "presentation context without its id");
            int abstract = 0, transfer = 0;
            bool inside = ForEachItem(item.body + 4, item.body + item.size, [&](const Item& sub) {
                if (sub.type == 0x30) {
                    ++abstract;
                    uid(sub, "abstract syntax");
                } else if (sub.type == 0x40) {
                    ++transfer;
                    uid(sub, "transfer syntax");
                }
                return true;
            });
            if (!inside)
                return note(RequestFault::Malformed, "presentation context sub-item past its end");
            // Sub-items of other types are ignored. The context needs exactly one abstract syntax
            // and at least one transfer syntax.
            if (abstract != 1 || transfer == 0)
                return note(RequestFault::Malformed,
                            "presentation context without one abstract and a transfer syntax");
            return true;
        }
        case 0x50: {
            ++userInformation;
            bool inside = ForEachItem(item.body, item.body + item.size, [&](const Item& sub) {
                switch (sub.type) {
                case 0x51:
                    // Exactly 4 bytes, so the 32-bit reads below stay inside the sub-item.
                    if (sub.size != 4)
                        return note(RequestFault::Malformed, "maximum length sub-item of bad size");
                    // Zero passes as no limit; a value of 10 is refused and 16 passes.
                    if (BigEndian32(sub.body) != 0 && BigEndian32(sub.body) < kShortestMaximumLength)
                        note(RequestFault::Unacceptable,
                             "maximum length " + std::to_string(BigEndian32(sub.body)));
                    return true;
                case 0x52: uid(sub, "implementation class UID"); return true;
                case 0x55:
                    if (sub.size > kLongestVersionName)
                        note(RequestFault::Unacceptable,
                             "implementation version name of " + std::to_string(sub.size) +
                                 " characters");
                    return true;
                case 0x54: {  // role selection: UID length, UID, two roles
                    // The size test guards the 16-bit read. The UID length plus 2 length bytes and
                    // 2 role bytes must equal the size, so a 20-character UID needs 24.
                    if (sub.size < 2 || BigEndian16(sub.body) + 4u != sub.size)
                        return note(RequestFault::Malformed, "role selection sub-item of bad size");
                    if (BigEndian16(sub.body) == 0 || BigEndian16(sub.body) > kLongestUid)
                        note(RequestFault::Unacceptable, "role selection SOP class UID length");
                    return true;
                }
                case 0x56: {  // extended negotiation: UID length, UID, information
                    // Here the UID only has to fit; whatever follows it is the information, of any
                    // length.
                    if (sub.size < 2 || BigEndian16(sub.body) + 2u > sub.size)
                        return note(RequestFault::Malformed, "extended negotiation sub-item of bad size");
                    if (BigEndian16(sub.body) == 0 || BigEndian16(sub.body) > kLongestUid)
                        note(RequestFault::Unacceptable, "extended negotiation SOP class UID length");
                    return true;
                }
                default: return true;  // other sub-items are not read
                }
            });
            if (!inside)
                return note(RequestFault::Malformed, "user information sub-item past its end");
            return true;
        }
        default: return true;  // items a request may carry that are not read
        }
    });
    // The visitors return false only after noting a structural fault. A false walk without one
    // noted can therefore only be a top-level item overrunning the unit, and it outranks any
    // bounds fault.
    if (!walked && result.fault != RequestFault::Malformed)
        return Fault(RequestFault::Malformed, "item past the end of the request");
    // Walk faults are returned before the counts are looked at, so a bounds fault is reported
    // instead of a wrong count.
    if (result.fault != RequestFault::None)
        return result;
    if (applicationContexts != 1)
        return Fault(RequestFault::Malformed, "not exactly one application context");
    // A request with no user information item passes; only more than one is refused.
    if (userInformation > 1)
        return Fault(RequestFault::Malformed, "more than one user information item");
    // Missing contexts are a refusal, not a broken structure.
    if (presentationContexts == 0)
        return Fault(RequestFault::Unacceptable, "no presentation context");
    return {};
}

std::string AbortUnit(std::uint8_t source, std::uint8_t reason)
{
    // The length-taking constructor keeps the embedded zero bytes that a C-string constructor
    // would stop at; with the two appended bytes the unit is 10 bytes.
    return std::string("\x07\x00\x00\x00\x00\x04\x00\x00", 8) + char(source) + char(reason);
}

std::string RejectUnit(std::uint8_t result, std::uint8_t source, std::uint8_t reason)
{
    // Seven fixed bytes plus result, source and reason make a 10-byte unit.
    return std::string("\x03\x00\x00\x00\x00\x04\x00", 7) + char(result) + char(source) +
           char(reason);
}

}  // namespace platform
