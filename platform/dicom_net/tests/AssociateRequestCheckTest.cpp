// The byte-level check of association requests before CTN parses them: broken
// structure (lengths past their parent, a body without its fixed fields, missing
// items) and fields out of bounds (long UIDs and version names).
#include "platform/dicom_net/AssociateRequestCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CheckAssociateRequest;
using platform::RequestFault;

// Writes `v` as two big-endian bytes, the byte order of every length in an association request;
// for example 0x0104 gives 0x01 then 0x04, and `char` keeps only the low 8 bits of each shift.
std::string Be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string Be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// An item as the request lays it out: the type byte, a reserved zero byte, then the body length in
// two big-endian bytes; a 21-character UID gives a 25-byte item.
std::string Item(int type, const std::string& body) { return std::string{char(type), 0} + Be16(unsigned(body.size())) + body; }

// The defaults make a request the check accepts, so each case below changes one field and any
// fault comes from that change alone.
struct Fields {
    std::string application = "1.2.840.10008.3.1.1.1";
    std::string abstract = "1.2.840.10008.5.1.4.1.1.2";
    std::string transfer = "1.2.840.10008.1.2";
    std::string implementation = "1.2.3.4";
    std::string version = "PEER";
    std::string extraUser;  // more user information sub-items
    unsigned maxLength = 16384;
    int contexts = 1;
};

std::string Body(const Fields& f)
{
    // The fixed fields: protocol version 1, two reserved bytes, the two 16-byte titles and 32
    // reserved bytes, 68 bytes in all, which puts the application context item at body offset 68.
    std::string body = Be16(1) + Be16(0) + std::string(16, 'A') + std::string(16, 'B') + std::string(32, '\0');
    body += Item(0x10, f.application);
    for (int i = 0; i < f.contexts; ++i)
        body += Item(0x20, std::string{char(1 + 2 * i), 0, 0, 0} + Item(0x30, f.abstract) + Item(0x40, f.transfer));
    // The user information item wraps the maximum length (a 4-byte value), the implementation
    // class UID, the version name and any extra sub-items, in that order.
    body += Item(0x50, Item(0x51, Be32(f.maxLength)) + Item(0x52, f.implementation) + Item(0x55, f.version) + f.extraUser);
    return body;
}

// The 6-byte unit header: type 0x01, a reserved byte and the body length in four big-endian bytes.
std::string Unit(const std::string& body) { return std::string("\x01\x00", 2) + Be32(unsigned(body.size())) + body; }

RequestFault FaultOf(const std::string& unit)
{
    // The check is given the whole unit, header included, so the cases can also break the unit
    // length.
    return CheckAssociateRequest(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size()).fault;
}

TEST(AssociateRequestCheckTest, WellFormedRequestsPass)
{
    EXPECT_EQ(FaultOf(Unit(Body({}))), RequestFault::None);
    Fields unlimited;
    unlimited.maxLength = 0;
    EXPECT_EQ(FaultOf(Unit(Body(unlimited))), RequestFault::None);
    Fields many;
    many.contexts = 100;
    many.abstract = "1." + std::string(62, '2');  // 64 characters: the longest UID
    many.version = std::string(16, 'V');
    // A role selection item whose UID length of 5 matches the five bytes that follow, then its two
    // role bytes, plus a sub-item of a type the check lets through unread.
    many.extraUser = Item(0x54, Be16(5) + "1.2.3" + std::string{1, 0}) + Item(0x58, "anything");
    EXPECT_EQ(FaultOf(Unit(Body(many))), RequestFault::None);
}

TEST(AssociateRequestCheckTest, BrokenStructureIsMalformed)
{
    const std::string good = Body({});
    const std::size_t application = 68;  // offset of the application context item in the body
    struct Case {
        const char* name;
        std::string unit;
    };
    std::string claimsTooMuch = good;
    claimsTooMuch[application + 2] = char(0xFF);
    claimsTooMuch[application + 3] = char(0xF0);
    std::string subItemPastEnd = good;
    // Writing the high byte of this sub-item's length makes it claim far more than its
    // presentation context holds, while every outer length stays true.
    const std::size_t abstractAt = good.find(Item(0x30, Fields{}.abstract));
    subItemPastEnd[abstractAt + 2] = 0x04;  // 1024 bytes claimed inside a short context
    Fields none;
    std::string noApplication = Unit(Body(none));
    // The application context item starts after the 6-byte header at 6 + 68 = 74 and takes 4 + 21
    // = 25 bytes.
    noApplication.erase(6 + application, 4 + none.application.size());
    // The unit length is rewritten to the shortened body, so the only fault left is the missing
    // item.
    noApplication.replace(2, 4, Be32(unsigned(noApplication.size() - 6)));
    // Four bytes of version and reserved field plus 64 spaces stand for the 68 fixed bytes; the
    // context holds an abstract syntax and nothing else.
    std::string contextWithoutTransfer = Be16(1) + Be16(0) + std::string(64, ' ') + Item(0x10, none.application) +
                                         Item(0x20, std::string{1, 0, 0, 0} + Item(0x30, none.abstract));
    const Case cases[] = {
        {"application context claiming 0xFFF0 bytes", Unit(claimsTooMuch)},
        {"presentation sub-item past its context", Unit(subItemPastEnd)},
        {"body shorter than the fixed fields", Unit(good.substr(0, 60))},
        {"unit length beyond the bytes", Unit(good).substr(0, 100)},
        {"not a request", std::string("\x05\x00", 2) + Be32(4) + std::string(4, '\0')},
        {"no application context", noApplication},
        {"context without a transfer syntax", Unit(contextWithoutTransfer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaultOf(c.unit), RequestFault::Malformed);
    }
    Fields badMax;
    // A second maximum length sub-item whose value has 2 bytes instead of 4.
    badMax.extraUser = Item(0x51, Be16(1));
    EXPECT_EQ(FaultOf(Unit(Body(badMax))), RequestFault::Malformed);
    Fields badRole;
    // The UID length claims 200 bytes where only five follow.
    badRole.extraUser = Item(0x54, Be16(200) + "1.2.3");
    EXPECT_EQ(FaultOf(Unit(Body(badRole))), RequestFault::Malformed);
}

TEST(AssociateRequestCheckTest, FieldsOutOfBoundsAreUnacceptable)
{
    struct Case {
        const char* name;
        Fields fields;
    };
    // Each case starts from the default fields and breaks one bound; the structure stays sound, so
    // the expected fault is Unacceptable rather than Malformed.
    Case cases[8];
    cases[0].name = "200-character application context";
    cases[0].fields.application = "1." + std::string(198, '3');
    cases[1].name = "200-character abstract syntax";
    cases[1].fields.abstract = "1." + std::string(198, '4');
    cases[2].name = "65-character transfer syntax";
    // "1." plus 63 digits gives 65 characters, one more than the 64-character UID that passes
    // above.
    cases[2].fields.transfer = "1." + std::string(63, '5');
    cases[3].name = "200-character implementation class UID";
    cases[3].fields.implementation = "1." + std::string(198, '6');
    cases[4].name = "100-character version name";
    cases[4].fields.version = std::string(100, 'V');
    cases[5].name = "no presentation context";
    cases[5].fields.contexts = 0;
    cases[6].name = "maximum length of 1 byte";
    cases[6].fields.maxLength = 1;
    cases[7].name = "maximum length of 6 bytes (a unit header)";
    cases[7].fields.maxLength = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaultOf(Unit(Body(c.fields))), RequestFault::Unacceptable);
    }
}

}  // namespace
