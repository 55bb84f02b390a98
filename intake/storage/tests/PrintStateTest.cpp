// The print state of one association: image box counts of display formats, the
// attribute rules of film sessions, film boxes and image boxes, the statuses of
// print and delete, the printer's attributes, and the pages that taking film
// boxes down (by delete, or at release once printed) hands on, or leaves due
// when they cannot be handed on.
#include "intake/storage/PrintState.h"
#include "intake/storage/PrintUid.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using platform::DimseKind;
using platform::NAnswer;
using platform::NElement;
using platform::NormalizedDataSet;
using platform::ReceivedCommand;

// The group goes in the upper 16 bits and the element in the lower, so Tag(0x2010, 0x0010) is
// 0x20100010.
constexpr std::uint32_t Tag(std::uint16_t g, std::uint16_t e) { return (std::uint32_t(g) << 16) | e; }

std::string U16(int v)
{
    // The value is cut to 16 bits, so 70000 becomes 4464. The bytes are copied in host order: 500
    // on a little-endian host gives "\xF4\x01". US values are then compared with element values
    // byte for byte.
    std::uint16_t x = static_cast<std::uint16_t>(v);
    std::string s(2, '\0');
    std::memcpy(s.data(), &x, 2);
    return s;
}

ReceivedCommand Command(DimseKind kind, const char* cls, std::string instance = {})
{
    ReceivedCommand c;
    c.kind = kind;
    c.sopClassUid = cls;
    c.sopInstanceUid = std::move(instance);
    // Every command carries the grayscale print meta class as its abstract syntax; only the SOP
    // class and instance vary from test to test.
    c.abstractSyntax = kGrayscalePrintMetaClass;
    return c;
}

std::string Text(const NormalizedDataSet& d, std::uint32_t tag)
{
    const NElement* e = d.Find(tag);
    return e != nullptr ? e->value : "<none>";
}

TEST(PrintStateTest, ImageBoxCountsOfDisplayFormats)
{
    const struct {
        const char* format;
        std::optional<int> count;
    } cases[] = {
        {"STANDARD\\3,4", 12}, {"STANDARD\\1,1", 1}, {"ROW\\1,2", 3}, {"COL\\2,2,2", 6},
        {"ROW\\8,8,8,8,8,8,8,8", 64}, {"STANDARD\\9,9", std::nullopt}, {"STANDARD\\2", std::nullopt},
        {"ROW\\1,1,1,1,1,1,1,1,1", std::nullopt}, {"ROW\\", std::nullopt}, {"ROW\\1,", std::nullopt},
        {"CUSTOM\\1", std::nullopt}, {"STANDARD\\-1,2", std::nullopt}, {"", std::nullopt},
    };
    // STANDARD\c,r gives c times r (3,4 gives 12). ROW and COL sum the listed counts (1,2 gives 3;
    // eight 8s give 64). A 9,9 layout, a single number, nine entries, an empty entry, a negative
    // count, an unknown kind or an empty format gives no count.
    for (const auto& c : cases)
        EXPECT_EQ(ImageBoxCount(c.format), c.count) << c.format;
}

TEST(PrintStateTest, UidsAreDistinctAcrossThreads)
{
    std::vector<std::string> a, b;
    // Two threads make 1000 UIDs each. A set of 2000 shows there are no duplicates across or
    // within the threads.
    std::thread t([&] { for (int i = 0; i < 1000; ++i) a.push_back(NewPrintUid()); });
    for (int i = 0; i < 1000; ++i)
        b.push_back(NewPrintUid());
    t.join();
    std::set<std::string> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_LE(a.front().size(), 64u);
    EXPECT_TRUE(a.front().starts_with("2.245.3.") && a.front().ends_with(".2")) << a.front();
}

class PrintStateFixture : public ::testing::Test {
protected:
    // The state is built in the constructor so that every test starts with an empty state on the
    // fixture's folder.
    PrintStateFixture() : m_state(MakeState()) {}
    // A state whose print files are the contents of the pages handed on (taken
    // away as the control moves them), while m_handoverWorks.
    std::unique_ptr<PrintState> MakeState()
    {
        // The third argument counts the notices that pages were left due; the tests check that
        // count after the state is destroyed.
        return std::make_unique<PrintState>(m_folder, Handover(), [this] { ++m_leftNotices; });
    }
    PrintPages::Handover Handover()
    {
        return [this](const fs::path& page) {
            // Returning false without touching the page simulates a handover that fails, leaving
            // the page where the state put it.
            if (!m_handoverWorks)
                return false;
            std::ifstream in(page);
            m_printed.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
            // Removing the page after reading it mimics the control moving it away, so FilesLeft
            // counts only what the state still holds.
            fs::remove(page);
            return true;
        };
    }
    NAnswer Run(const ReceivedCommand& c, NormalizedDataSet d = {})
    {
        // The image source maps a UID to "image of <uid>", which is why handed-on pages start with
        // "image of ".
        return m_state->Handle(c, std::move(d), [](const std::string& uid) { return "image of " + uid; });
    }
    std::string CreateSession()
    {
        NAnswer a = Run(Command(DimseKind::NCreate, kFilmSessionClass));
        EXPECT_EQ(a.status, 0);
        return a.instanceUid;
    }
    NAnswer CreateFilmBox(const std::string& format)
    {
        NormalizedDataSet d;
        // A film box needs a display format and a referenced film session sequence. Its one item
        // names the film session class and the current session UID, which is empty before a
        // session exists.
        d.Set(Tag(0x2010, 0x0010), "ST", format);
        NElement ref{Tag(0x2010, 0x0500), "SQ", {}, {}};
        ref.items.push_back({NElement{Tag(0x0008, 0x1150), "UI", kFilmSessionClass, {}},
                             NElement{Tag(0x0008, 0x1155), "UI", m_state->SessionUid(), {}}});
        d.Set(ref);
        return Run(Command(DimseKind::NCreate, kFilmBoxClass), std::move(d));
    }
    static std::vector<std::string> ImageBoxes(const NAnswer& filmBox)
    {
        std::vector<std::string> uids;
        // Collects the referenced instance UID of each item in the referenced image box sequence.
        // A film box without that sequence gives an empty list.
        if (const NElement* seq = filmBox.dataSet.Find(Tag(0x2010, 0x0510)))
            for (const auto& item : seq->items)
                for (const NElement& e : item)
                    if (e.tag == Tag(0x0008, 0x1155))
                        uids.push_back(e.value);
        return uids;
    }
    static NormalizedDataSet ImageBoxSet(int position)
    {
        NormalizedDataSet d;
        // Sets the image box position, which is one-based. Box 3 of a two-box film is refused in
        // ImageBoxRules.
        d.Set(Tag(0x2020, 0x0010), "US", U16(position));
        NElement image{Tag(0x2020, 0x0110), "SQ", {}, {}};
        // A 2 × 2 picture of 8 bits: what an image needs to be drawn.
        image.items.push_back({NElement{Tag(0x0028, 0x0010), "US", U16(2), {}},
                               NElement{Tag(0x0028, 0x0011), "US", U16(2), {}},
                               NElement{Tag(0x0028, 0x0100), "US", U16(8), {}},
                               NElement{Tag(0x7FE0, 0x0010), "OW", std::string("\x10\x20\x30\x40"), {}}});
        d.Set(image);
        return d;
    }
    // A session with a 1 × 2 film box whose two image boxes are set.
    std::string FilledFilmBox()
    {
        // The returned session UID is not needed, because CreateFilmBox reads it back from the
        // state.
        CreateSession();
        NAnswer box = CreateFilmBox("STANDARD\\1,2");
        const auto images = ImageBoxes(box);
        EXPECT_EQ(images.size(), 2u);
        for (std::size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(Run(Command(DimseKind::NSet, kGrayscaleImageBoxClass, images[i]),
                          ImageBoxSet(static_cast<int>(i) + 1)).status, 0);
        return box.instanceUid;
    }
    // Files under the working folder (pages and markers of the state's folder).
    std::size_t FilesLeft() const
    {
        std::size_t files = 0;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m_folder))
            files += e.is_regular_file() ? 1 : 0;
        return files;
    }
    bool FolderEmpty() const { return fs::is_empty(m_folder); }

    const test_support::TempFolder m_temp;
    const fs::path m_folder = m_temp.Path();
    std::vector<std::string> m_printed;
    bool m_handoverWorks = true;
    int m_leftNotices = 0;
    // Declared last, so it is destroyed first. The state therefore ends while its folder still
    // exists, and only then does the TempFolder go.
    std::unique_ptr<PrintState> m_state;
};

TEST_F(PrintStateFixture, FilmSessionRules)
{
    // Created without an instance UID: answered with the UID made.
    NormalizedDataSet d;
    d.Set(Tag(0x2000, 0x0030), "CS", "FILM");          // replaced by PAPER
    d.Set(Tag(0x2000, 0x0010), "IS", "11");            // replaced by 1
    d.Set(Tag(0x2000, 0x0060), "IS", "4096");          // not supported: dropped
    NAnswer a = Run(Command(DimseKind::NCreate, kFilmSessionClass), d);
    EXPECT_EQ(a.status, 0);
    EXPECT_FALSE(a.instanceUid.empty());
    EXPECT_EQ(m_state->SessionUid(), a.instanceUid);
    EXPECT_EQ(Text(a.dataSet, Tag(0x2000, 0x0030)), "PAPER");
    EXPECT_EQ(Text(a.dataSet, Tag(0x2000, 0x0010)), "1");
    EXPECT_EQ(Text(a.dataSet, Tag(0x2000, 0x0020)), "HIGH");      // default
    EXPECT_EQ(Text(a.dataSet, Tag(0x2000, 0x0040)), "MAGAZINE");  // default
    EXPECT_EQ(a.dataSet.Find(Tag(0x2000, 0x0060)), nullptr);
    // The dropped attribute is reported back by its tag so the caller learns what was not kept.
    EXPECT_EQ(a.attributeIdentifiers, std::vector<std::uint32_t>{Tag(0x2000, 0x0060)});
    // A second session on the association is refused; the first stays.
    EXPECT_EQ(Run(Command(DimseKind::NCreate, kFilmSessionClass, "1.2.3")).status, 0x0111);
    EXPECT_EQ(m_state->SessionUid(), a.instanceUid);

    const struct {
        const char* name;
        std::string instance;
        std::uint32_t tag;
        const char* vr;
        const char* value;
        std::uint16_t status;
    } sets[] = {
        {"other instance", "9.9.9", Tag(0x2000, 0x0020), "CS", "LOW", 0x0119},
        {"unsupported", a.instanceUid, Tag(0x2000, 0x0060), "IS", "1", 0x0105},
        {"bad value", a.instanceUid, Tag(0x2000, 0x0020), "CS", "URGENT", 0x0106},
        {"good value", a.instanceUid, Tag(0x2000, 0x0020), "CS", "LOW", 0x0000},
    };
    for (const auto& s : sets) {
        NormalizedDataSet r;
        r.Set(s.tag, s.vr, s.value);
        NAnswer set = Run(Command(DimseKind::NSet, kFilmSessionClass, s.instance), r);
        EXPECT_EQ(set.status, s.status) << s.name;
    }
    // The refused URGENT set did not stick; the session keeps the value from the one accepted set.
    EXPECT_EQ(Text(m_state->SessionAttributes(), Tag(0x2000, 0x0020)), "LOW");
}

TEST_F(PrintStateFixture, FilmBoxFormatsAndDefaults)
{
    // 0x0112, no such SOP instance: a film box needs an existing session to refer to.
    EXPECT_EQ(CreateFilmBox("STANDARD\\1,1").status, 0x0112);  // no film session yet
    CreateSession();
    const struct {
        const char* format;
        const char* answered;
        std::size_t boxes;
    } cases[] = {
        {"STANDARD\\3,4", "STANDARD\\3,4", 12},
        {"ROW\\1,2", "ROW\\1,2", 3},
        {"STANDARD\\9,9", "STANDARD\\2,2", 4},
    };
    for (const auto& c : cases) {
        NAnswer a = CreateFilmBox(c.format);
        EXPECT_EQ(a.status, 0) << c.format;
        EXPECT_FALSE(a.instanceUid.empty());
        EXPECT_EQ(Text(a.dataSet, Tag(0x2010, 0x0010)), c.answered);
        EXPECT_EQ(ImageBoxes(a).size(), c.boxes) << c.format;
        EXPECT_EQ(Text(a.dataSet, Tag(0x2010, 0x0050)), "8INX10IN");
        // The density 500 is compared as raw US bytes, which is why U16 is used here.
        EXPECT_EQ(Text(a.dataSet, Tag(0x2010, 0x0130)), U16(500));
        EXPECT_EQ(Text(a.dataSet, Tag(0x2010, 0x0150)), "ERL PRINTER");
        // Image boxes are of the grayscale image box class, not the meta class.
        const NElement* seq = a.dataSet.Find(Tag(0x2010, 0x0510));
        ASSERT_NE(seq, nullptr);
        // The first element of the first item is the referenced SOP class UID.
        EXPECT_EQ(seq->items.front().front().value, kGrayscaleImageBoxClass);
    }
    NormalizedDataSet missing;
    missing.Set(Tag(0x2010, 0x0010), "ST", "STANDARD\\1,1");
    // Without the referenced film session sequence, creation fails with 0x0120, missing attribute.
    EXPECT_EQ(Run(Command(DimseKind::NCreate, kFilmBoxClass), missing).status, 0x0120);
    EXPECT_EQ(Run(Command(DimseKind::NCreate, "1.2.840.10008.5.1.1.15")).status, 0x0211);
}

TEST_F(PrintStateFixture, ImageBoxRules)
{
    CreateSession();
    const auto images = ImageBoxes(CreateFilmBox("STANDARD\\1,2"));
    ASSERT_EQ(images.size(), 2u);
    NormalizedDataSet sized = ImageBoxSet(1);
    sized.Set(Tag(0x2020, 0x0030), "DS", "200");
    NormalizedDataSet reverse = ImageBoxSet(1);
    reverse.Set(Tag(0x2020, 0x0020), "CS", "INVERTED");
    NormalizedDataSet noImage;
    noImage.Set(Tag(0x2020, 0x0010), "US", U16(1));
    const struct {
        const char* name;
        std::string instance;
        NormalizedDataSet data;
        std::uint16_t status;
    } cases[] = {
        {"requested image size", images[0], sized, 0x0105},
        {"bad polarity", images[0], reverse, 0x0106},
        {"position past the film box", images[0], ImageBoxSet(3), 0x0106},
        {"no image sequence", images[0], noImage, 0x0120},
        {"unknown image box", "1.2.3.4", ImageBoxSet(1), 0x0112},
        {"good", images[1], ImageBoxSet(2), 0x0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(Command(DimseKind::NSet, kGrayscaleImageBoxClass, c.instance), c.data).status,
                  c.status)
            << c.name;
    // Refused sets leave no file behind; only the one box that was set keeps its picture.
    EXPECT_EQ(FilesLeft(), 1u);  // only the image box that was set keeps a file
}

TEST_F(PrintStateFixture, PrintStatuses)
{
    // With no session, printing fails with 0xC600 before the instance is even looked up.
    EXPECT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, "1.2.3")).status, 0xC600);
    CreateSession();
    NAnswer empty = CreateFilmBox("STANDARD\\1,1");
    EXPECT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, "1.2.3")).status, 0x0112);
    // Printing a film box whose image boxes were never set gives warning 0xB603 instead of
    // success.
    EXPECT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, empty.instanceUid)).status, 0xB603);
    // A fresh state is needed because a state allows only one film session, and FilledFilmBox
    // creates another.
    m_state = MakeState();
    const std::string box = FilledFilmBox();
    NAnswer printed = Run(Command(DimseKind::NAction, kFilmBoxClass, box));
    EXPECT_EQ(printed.status, 0);
    // A successful print answers with a referenced print job sequence.
    EXPECT_NE(printed.dataSet.Find(Tag(0x2100, 0x0500)), nullptr);
}

TEST_F(PrintStateFixture, DeletingAFilmBoxTakesDownThatBoxAndKeepsTheSession)
{
    const std::string box = FilledFilmBox();
    NAnswer other = CreateFilmBox("STANDARD\\1,1");
    EXPECT_EQ(Run(Command(DimseKind::NDelete, kFilmBoxClass, "1.2.3")).status, 0x0112);
    EXPECT_EQ(Run(Command(DimseKind::NDelete, kFilmBoxClass, box)).status, 0);
    // Deleting a printed or unprinted box hands on one page per set image box; the contents differ
    // because the boxes refer to different UIDs.
    ASSERT_EQ(m_printed.size(), 2u);
    EXPECT_NE(m_printed[0], m_printed[1]);
    EXPECT_TRUE(m_printed[0].starts_with("image of "));
    EXPECT_EQ(FilesLeft(), 0u);
    EXPECT_EQ(m_state->FilmBoxCount(), 1u);
    EXPECT_NE(m_state->SessionAttributes().Find(Tag(0x2000, 0x0030)), nullptr);
    // Deleting the session takes the rest down and ends it.
    EXPECT_EQ(Run(Command(DimseKind::NDelete, kFilmSessionClass, "9.9")).status, 0x0112);
    // Deleting the session first refuses an unknown UID with 0x0112, then removes the remaining
    // box and clears the session UID.
    EXPECT_EQ(Run(Command(DimseKind::NDelete, kFilmSessionClass, m_state->SessionUid())).status, 0);
    EXPECT_EQ(m_state->FilmBoxCount(), 0u);
    EXPECT_TRUE(m_state->SessionUid().empty());
    (void)other;
}

TEST_F(PrintStateFixture, ReleaseTakesDownPrintedFilmBoxesOnly)
{
    const std::string printed = FilledFilmBox();
    ASSERT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, printed)).status, 0);
    NAnswer unprinted = CreateFilmBox("STANDARD\\1,1");
    ASSERT_EQ(Run(Command(DimseKind::NSet, kGrayscaleImageBoxClass, ImageBoxes(unprinted)[0]),
                  ImageBoxSet(1)).status, 0);
    // Only the printed box is handed on. The unprinted box's image file stays until the state ends
    // and leaves no due pages, so no notice is given.
    m_state->TakeDownPrinted();
    EXPECT_EQ(m_printed.size(), 2u);
    EXPECT_EQ(FilesLeft(), 1u);  // the unprinted box's image, removed when the state ends
    m_state.reset();
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(m_leftNotices, 0);
}

// Pages that cannot be handed on when their printed film box is taken down: the
// delete is answered with a failure, the pages stay (with the mark that they are
// due) when the state ends, and the control hands them on later, once, leaving
// nothing. A film box printed but never taken down (the association aborted)
// leaves nothing.
TEST_F(PrintStateFixture, PagesNotHandedOnStayDueForTheControl)
{
    const std::string box = FilledFilmBox();
    ASSERT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, box)).status, 0);
    m_handoverWorks = false;
    // With the handover failing, the delete is answered with 0x0110, processing failure, and its
    // pages stay.
    EXPECT_EQ(Run(Command(DimseKind::NDelete, kFilmBoxClass, box)).status, 0x0110);
    NAnswer aborted = CreateFilmBox("STANDARD\\1,1");
    ASSERT_EQ(Run(Command(DimseKind::NSet, kGrayscaleImageBoxClass, ImageBoxes(aborted)[0]), ImageBoxSet(1)).status,
              0);
    ASSERT_EQ(Run(Command(DimseKind::NAction, kFilmBoxClass, aborted.instanceUid)).status, 0);
    m_state.reset();
    // The single notice is for the box whose delete failed. The printed but never deleted box
    // removes its page when the state ends.
    EXPECT_EQ(m_leftNotices, 1);
    EXPECT_EQ(FilesLeft(), 3u);  // two pages and their box's mark
    EXPECT_TRUE(m_printed.empty());

    m_handoverWorks = true;
    bool complete = false;
    // This returns the number of pages handed on. A second run finds nothing, so each page goes
    // only once.
    EXPECT_EQ(HandOverAbandonedPages(m_folder, Handover(), complete), 2);
    EXPECT_TRUE(complete);
    ASSERT_EQ(m_printed.size(), 2u);
    EXPECT_NE(m_printed[0], m_printed[1]);
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(HandOverAbandonedPages(m_folder, Handover(), complete), 0);
    EXPECT_EQ(m_printed.size(), 2u);
}

TEST_F(PrintStateFixture, PrinterAttributes)
{
    // This is the well-known printer SOP instance UID; a get with no attribute list answers all
    // nine attributes.
    NAnswer all = Run(Command(DimseKind::NGet, kPrinterClass, "1.2.840.10008.5.1.1.17"));
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.dataSet.Elements().size(), 9u);
    EXPECT_EQ(Text(all.dataSet, Tag(0x2110, 0x0030)), "Vantorell co Laser");
    EXPECT_EQ(Text(all.dataSet, Tag(0x0018, 0x1201)), "105310");

    ReceivedCommand one = Command(DimseKind::NGet, kPrinterClass, "1.2.840.10008.5.1.1.17");
    one.attributeList = {Tag(0x2110, 0x0010)};
    NAnswer status = Run(one);
    EXPECT_EQ(status.status, 0);
    ASSERT_EQ(status.dataSet.Elements().size(), 1u);
    EXPECT_EQ(Text(status.dataSet, Tag(0x2110, 0x0010)), "NORMAL");

    // Patient's name is not a printer attribute. The get fails with 0x0107 and names that tag
    // alone.
    one.attributeList = {Tag(0x2110, 0x0010), Tag(0x0010, 0x0010)};
    NAnswer unknown = Run(one);
    EXPECT_EQ(unknown.status, 0x0107);
    EXPECT_EQ(unknown.attributeIdentifiers, std::vector<std::uint32_t>{Tag(0x0010, 0x0010)});
    // A get on the film box class is refused with 0x0211.
    EXPECT_EQ(Run(Command(DimseKind::NGet, kFilmBoxClass, "1.2.3")).status, 0x0211);
}

}  // namespace
