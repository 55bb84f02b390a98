// The storage control without network peers: folders, naming of arriving
// objects, record files and GetFile, gate bookkeeping, tray, print files.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using storage_test::TempFolder;

// One event the control raised, as the sink in SetUp saw it: its dispatch id and a copy of its
// arguments, so a test can check them after the call that raised it has returned.
struct Event {
    platform::DispId id;
    std::vector<platform::Variant> args;
};

// Each test gets a fresh control whose temp and image folders lie in the test's own temporary
// folder; events are appended to m_events in the order they were raised.
class KelvaneCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctrl = std::make_unique<CKelvaneCtrl>();
        // The arguments are copied out of the span, which only views them, into the event's own
        // vector.
        m_ctrl->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            m_events.push_back({id, {args.begin(), args.end()}});
        });
        m_ctrl->SetTemppath(m_dir.WithSlash("temp"));
        m_ctrl->SetImagepath(m_dir.WithSlash("images"));
    }
    // Temporary, record and print files are named from the control's creation time, an underscore
    // and a counter, e.g. "<time>_0.temp", then "<time>_1.temp".
    std::string Time() const { return std::to_string(m_ctrl->CreationTime()); }
    fs::path Temp() const { return m_dir.Path() / "temp"; }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Builds a record as the network side would fill it, with MODALITY calling and STORE called;
    // `flags` picks the gate style, which decides between an image folder and a temporary file.
    ObjectRecord Record(const std::string& sopClass, const std::string& instance, std::uint32_t flags)
    {
        ObjectRecord r;
        r.SetCallingAeTitle("MODALITY");
        r.SetCalledAeTitle("STORE");
        r.SetSopClassUid(sopClass);
        r.SetSopInstanceUid(instance);
        r.flags = flags;
        return r;
    }

    TempFolder m_dir;
    std::unique_ptr<CKelvaneCtrl> m_ctrl;
    std::vector<Event> m_events;
};

// Setting the temp path makes its "new" subfolder as well, the pick-up folder for record files;
// DISPID 3 is that same temp path property, so putting it makes "new" under the new path.
TEST_F(KelvaneCtrlTest, PathPropertiesCreateTheirFolders)
{
    EXPECT_TRUE(fs::is_directory(Temp() / "new"));
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "images"));
    // Through the automation interface, by DISPID.
    platform::Variant path(m_dir.WithSlash("other/deeper"));
    ASSERT_TRUE(m_ctrl->Invoke(3, platform::DispatchKind::PropertyPut, {&path, 1}).ok());
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / "other/deeper/new"));
}

TEST_F(KelvaneCtrlTest, ObjectsAreNamedByGateAndModality)
{
    const std::string images = m_dir.Path().string() + "/images/";
    struct Case {
        const char* sopClass;
        std::uint32_t flags;
        std::string expected;
    };
    // Image gates name "<images>/<modality folder>/<instance UID>", and a class with no folder
    // name lands in the image root (the "./" form). A temporary gate ignores the UID and takes
    // "<temp>/<time>_<count>.temp".
    const Case cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", GateFlags::kDicom, images + "CT/1.2.3.4"},
        {"1.2.840.10008.5.1.4.1.1.481.2", GateFlags::kDicom, images + "RTDOSE/1.2.3.4"},
        // The private classes of the table name folders too; the capture class is
        // missing from this library's copy and lands in the root.
        {"1.2.840.10008.5.1.4.1.1.1999.2.0001", GateFlags::kDicom, images + "REPORT/1.2.3.4"},
        {"1.2.840.10008.5.1.4.1.1.2000.2.0001", GateFlags::kDicom, images + "./1.2.3.4"},
        {"1.2.840.10008.5.1.4.1.1.88.11", GateFlags::kHisLong, images + "./1.2.3.4"},
        {"1.2.840.10008.5.1.4.1.1.2", GateFlags::kDicomTemporary,
         Temp().string() + "/" + Time() + "_0.temp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The counter goes back to 0 and the earlier temporary file is removed, so the temporary
        // case can always expect the name "_0".
        m_ctrl->SetFiletotle(0);
        fs::remove(Temp() / (Time() + "_0.temp"));
        ObjectRecord r = Record(c.sopClass, "1.2.3.4", c.flags);
        std::optional<std::string> path = m_ctrl->NameObject(r);
        ASSERT_TRUE(path);
        EXPECT_EQ(fs::path(*path).lexically_normal(), fs::path(c.expected).lexically_normal());
        EXPECT_EQ(r.FilePath(), *path);
        // NameObject makes the folder it names, not only the path.
        EXPECT_TRUE(fs::is_directory(fs::path(*path).parent_path()));
    }
}

// "_0" is already taken, so NameObject moves on to "_1" and leaves the counter one past the name
// it used (2); the earlier file keeps its content.
TEST_F(KelvaneCtrlTest, TemporaryNameNeverReusesAnExistingFile)
{
    std::ofstream(Temp() / (Time() + "_0.temp")) << "earlier object";
    ObjectRecord r = Record("1.2.840.10008.5.1.4.1.1.2", "1.2.3", GateFlags::kDicomTemporary);
    std::optional<std::string> path = m_ctrl->NameObject(r);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).filename(), Time() + "_1.temp");
    EXPECT_EQ(m_ctrl->GetFiletotle(), 2);
    EXPECT_EQ(Read(Temp() / (Time() + "_0.temp")), "earlier object");
}

TEST_F(KelvaneCtrlTest, UnsafeOrUnsetNamesAreRefused)
{
    // Path separators, "..", the empty string, an empty component and letters are all refused.
    for (const char* uid : {"../../etc/passwd", "1.2/../3", "", "1..2", "abc"}) {
        ObjectRecord r = Record("1.2.840.10008.5.1.4.1.1.2", uid, GateFlags::kDicom);
        EXPECT_FALSE(m_ctrl->NameObject(r)) << uid;
    }
    // A control with no paths set refuses as well, and no refusal above may have made anything in
    // the image folder.
    CKelvaneCtrl unset;
    ObjectRecord r = Record("1.2.840.10008.5.1.4.1.1.2", "1.2.3", GateFlags::kDicom);
    EXPECT_FALSE(unset.NameObject(r));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() / "images"), fs::directory_iterator()), 0);
}

// Records are taken in numeric order, so "_9" comes before "_10", although "10" sorts before "9"
// as text.
TEST_F(KelvaneCtrlTest, GetFileHandsOverRecordsInNumericOrder)
{
    // Empty pick-up folder: FALSE and no event (through DISPID 8).
    platform::DispatchResult empty = m_ctrl->Invoke(8, platform::DispatchKind::Method);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value.ToBool(), false);
    EXPECT_TRUE(m_events.empty());

    // The record counter starts at 9, so the two records become "_9.dat" and "_10.dat" and the
    // counter ends at 11.
    m_ctrl->SetGetfiletotle(9);
    ObjectRecord nine = Record("1.2.840.10008.5.1.4.1.1.4", "9.9", GateFlags::kDicom);
    nine.SetFilePath("/images/MR/9.9");
    ObjectRecord ten = Record("1.2.840.10008.5.1.4.1.1.2", "10.10", GateFlags::kDicomTemporary);
    ten.SetFilePath("/temp/1_0.temp");
    m_ctrl->RecordObject(nine);
    m_ctrl->RecordObject(ten);
    EXPECT_EQ(m_ctrl->GetGetfiletotle(), 11);
    EXPECT_TRUE(fs::exists(Temp() / "new" / (Time() + "_10.dat")));

    ASSERT_TRUE(m_ctrl->GetFile());
    ASSERT_EQ(m_events.size(), 1u);
    // Event 1 carries six arguments: path, style (0x4000 from an image gate, 0xC000 from a
    // temporary one), class, instance, calling title and called title.
    EXPECT_EQ(m_events[0].id, 1);
    ASSERT_EQ(m_events[0].args.size(), 6u);
    EXPECT_EQ(m_events[0].args[0].ToBStr(), "/images/MR/9.9");
    EXPECT_EQ(m_events[0].args[1].ToI4(), 0x4000);
    EXPECT_EQ(m_events[0].args[2].ToBStr(), "1.2.840.10008.5.1.4.1.1.4");
    EXPECT_EQ(m_events[0].args[3].ToBStr(), "9.9");
    EXPECT_EQ(m_events[0].args[4].ToBStr(), "MODALITY");
    EXPECT_EQ(m_events[0].args[5].ToBStr(), "STORE");
    // A record file is deleted once it has been handed over.
    EXPECT_FALSE(fs::exists(Temp() / "new" / (Time() + "_9.dat")));

    ASSERT_TRUE(m_ctrl->GetFile());
    ASSERT_EQ(m_events.size(), 2u);
    EXPECT_EQ(m_events[1].args[3].ToBStr(), "10.10");
    EXPECT_EQ(m_events[1].args[1].ToI4(), 0xC000);
    // The folder is empty again: FALSE, and no further event.
    EXPECT_FALSE(m_ctrl->GetFile());
    EXPECT_EQ(m_events.size(), 2u);
}

// The 5-byte file holds "_0", so RecordObject writes "_1" and leaves "_0" untouched; a complete
// record is 1544 bytes. GetFile then drops the short one (FALSE, no event) before the good one can
// be handed over.
TEST_F(KelvaneCtrlTest, RecordFilesAreNeverOverwrittenAndBrokenOnesAreDropped)
{
    // A short (broken) record occupies the first name.
    std::ofstream(Temp() / "new" / (Time() + "_0.dat")) << "short";
    m_ctrl->RecordObject(Record("1.2.840.10008.5.1.4.1.1.2", "1.2.3", GateFlags::kDicom));
    EXPECT_EQ(m_ctrl->GetGetfiletotle(), 2);
    EXPECT_EQ(Read(Temp() / "new" / (Time() + "_0.dat")), "short");
    EXPECT_EQ(fs::file_size(Temp() / "new" / (Time() + "_1.dat")), 1544u);

    EXPECT_FALSE(m_ctrl->GetFile());  // the broken one: deleted, no event
    EXPECT_TRUE(m_events.empty());
    EXPECT_FALSE(fs::exists(Temp() / "new" / (Time() + "_0.dat")));
    EXPECT_TRUE(m_ctrl->GetFile());
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].args[3].ToBStr(), "1.2.3");
}

TEST_F(KelvaneCtrlTest, GatesAreRefusedForTakenTitlesAndPorts)
{
    const int port = storage_test::FreePort();
    const int other = storage_test::FreePort();
    EXPECT_TRUE(m_ctrl->CreateGate("A", "127.0.0.1", port, 1, 0));
    EXPECT_FALSE(m_ctrl->CreateGate("B", "127.0.0.1", port, 1, 0));   // same port
    EXPECT_FALSE(m_ctrl->CreateGate("A", "127.0.0.1", other, 1, 0));  // same title
    // Port 0 is refused.
    EXPECT_FALSE(m_ctrl->CreateGate("C", "127.0.0.1", 0, 1, 0));

    // A port some other program listens on.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(s, 1);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_FALSE(m_ctrl->CreateGate("D", "127.0.0.1", ntohs(address.sin_port), 1, 0));
    ::close(s);

    // Closing works once per open gate: an unknown title and a second close both fail.
    EXPECT_FALSE(m_ctrl->CloasGate("NOBODY"));
    EXPECT_TRUE(m_ctrl->CloasGate("A"));
    EXPECT_FALSE(m_ctrl->CloasGate("A"));
    // Once "A" is closed its port can be bound again, here by a gate created with last argument 1.
    EXPECT_TRUE(m_ctrl->CreateGate("B", "127.0.0.1", port, 1, 1));  // the port is free again
    EXPECT_TRUE(m_ctrl->CloasGate("B"));
}

// HideIT and ShowIT each raise event 2, with 0 for hide and 1 for show.
TEST_F(KelvaneCtrlTest, TrayIconRaisesShow)
{
    m_ctrl->HideIT();
    m_ctrl->ShowIT();
    ASSERT_EQ(m_events.size(), 2u);
    EXPECT_EQ(m_events[0].id, 2);
    EXPECT_EQ(m_events[0].args[0].ToI4(), 0);
    EXPECT_EQ(m_events[1].args[0].ToI4(), 1);
}

// MovePrintFile moves the file into the temp folder as "<time>_<n>.Print", skipping a name already
// taken, just as temporary objects do. A missing source fails and leaves the counter where it was.
TEST_F(KelvaneCtrlTest, PrintFilesAreMovedUnderTheirOwnNumbers)
{
    std::ofstream(m_dir.Path() / "job.img") << "film";
    std::ofstream(Temp() / (Time() + "_0.Print")) << "earlier film";
    EXPECT_TRUE(m_ctrl->MovePrintFile((m_dir.Path() / "job.img").string()));
    EXPECT_EQ(Read(Temp() / (Time() + "_1.Print")), "film");
    EXPECT_FALSE(fs::exists(m_dir.Path() / "job.img"));
    EXPECT_EQ(Read(Temp() / (Time() + "_0.Print")), "earlier film");
    EXPECT_EQ(m_ctrl->GetPrinttotle(), 2);
    EXPECT_FALSE(m_ctrl->MovePrintFile((m_dir.Path() / "missing").string()));
    EXPECT_EQ(m_ctrl->GetPrinttotle(), 2);
}

}  // namespace
