// What a normalised data set hands CTN to write: an answer CTN's writer would
// crash on or never finish (a sequence's bytes sent as UN, binary values that
// are not whole numbers of their unit) is refused before CTN sees it, and a
// request holding such an element is refused when it is read, in explicit VR
// little and big endian.
#include "platform/dicom/CtnLock.h"
#include "platform/dicom_net/NormalizedDataSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::NElement;
using platform::NormalizedDataSet;

// Builds the CTN object of `data` (closing it again); the build's status.
platform::Status Build(const NormalizedDataSet& data)
{
    platform::CtnLock lock;
    void* object = nullptr;
    platform::Status s = data.BuildCtnObject(&object);
    if (object != nullptr)
        NormalizedDataSet::CloseCtnObject(object);
    return s;
}

std::string Le16(unsigned v) { return {char(v), char(v >> 8)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string Be32(unsigned v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

}  // namespace

TEST(NormalizedDataSet, AnswersCtnCannotWriteAreRefused)
{
    const std::string uid = std::string("1.2.3.4") + '\0';
    const std::string item = Le16(0x0008) + Le16(0x1155) + Le32(std::uint32_t(uid.size())) + uid;
    const struct {
        const char* name;
        NElement element;
    } refused[] = {
        {"a sequence's bytes as UN", {0x20100500, "UN", Le16(0xFFFE) + Le16(0xE000) + Le32(item.size()) + item, {}}},
        {"UL of 10 bytes", {0x00281011, "UL", std::string(10, '\0'), {}}},
        {"AT of 6 bytes", {0x00280009, "AT", std::string(6, '\0'), {}}},
        {"SL of 2 bytes", {0x00186020, "SL", std::string(2, '\0'), {}}},
        {"FD of 12 bytes", {0x00186028, "FD", std::string(12, '\0'), {}}},
        {"US of 3 bytes sent as UN", {0x20100130, "UN", std::string(3, '\0'), {}}},
    };
    for (const auto& r : refused) {
        NormalizedDataSet answer;
        answer.Set(0x20100010, "ST", "STANDARD\\1,1");
        NElement reference{0x20100500, "SQ", {}, {{NElement{0x00081150, "UI", "1.2.840.10008.5.1.1.1", {}}}}};
        if (r.element.tag == 0x20100500)
            answer.Set(r.element);
        else {
            reference.items.front().push_back(r.element);  // inside an item, where requests carry them
            answer.Set(reference);
        }
        const platform::Status s = Build(answer);
        EXPECT_FALSE(s.ok()) << r.name;
        EXPECT_EQ(s.code(), platform::StatusCode::MalformedData) << r.name << ": " << s.text();
    }
    // Whole values, and a UN the dictionary does not know, are written.
    NormalizedDataSet sound;
    sound.Set(0x00281011, "UL", std::string(8, '\0'));
    sound.Set(0x00280009, "AT", std::string(4, '\0'));
    sound.Set(0x00991010, "UN", std::string(3, 'x') + '\0');
    EXPECT_TRUE(Build(sound).ok()) << Build(sound).text();
}

TEST(NormalizedDataSet, RequestWithASequenceSentAsUnIsRefused)
{
    const std::string uid = std::string("1.2.3.4") + '\0';
    // The item of the sequence in implicit VR, as UN carries it in every syntax.
    const std::string item = Le16(0x0008) + Le16(0x1155) + Le32(std::uint32_t(uid.size())) + uid;
    const std::string value = Le16(0xFFFE) + Le16(0xE000) + Le32(std::uint32_t(item.size())) + item;
    const std::string little = Le16(0x2010) + Le16(0x0500) + "UN" + Le16(0) + Le32(std::uint32_t(value.size())) + value;
    const std::string big = Be16(0x2010) + Be16(0x0500) + "UN" + Be16(0) + Be32(std::uint32_t(value.size())) + value;
    for (const auto& [syntax, bytes] : {std::pair{"1.2.840.10008.1.2.1", little}, std::pair{"1.2.840.10008.1.2.2", big}}) {
        NormalizedDataSet request;
        const platform::Status s = NormalizedDataSet::Decode(bytes, syntax, request);
        EXPECT_EQ(s.code(), platform::StatusCode::MalformedData) << syntax << ": " << s.text();
        EXPECT_TRUE(request.Elements().empty()) << syntax;
    }
}
