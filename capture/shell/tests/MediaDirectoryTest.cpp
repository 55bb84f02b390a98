// Media directory files: reading dcmmkdir's and pydicom's DICOMDIRs, refusing
// broken record chains, and creating new directories that dcmtk accepts.

#include "capture/shell/MediaDirectory.h"
#include "capture/shell/MediaDirectoryMembers.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace edit_test;

namespace {

// The four texts of one PatientInfo event, in the order the callback receives them.
struct PatientEvent {
    QString id, name, birth, sex;
};

// A file shell's directory members with their own info record and settings.
struct Shell {
    // members is declared last, so info and events are already constructed when members is built
    // from info and a callback that appends to events.
    explicit Shell(const std::string& settingsRoot)
        : members(info, platform::SettingsStore(settingsRoot),
                  [this](const QString& id, const QString& name, const QString& birth, const QString& sex) {
                      events.push_back({id, name, birth, sex});
                  }) {}
    StudyInfoRecord info;
    std::vector<PatientEvent> events;
    MediaDirectoryMembers members;
};

// Three patients' images and the DICOMDIR that dcmmkdir makes of them.
std::string MakeDicomdir(const TempFolder& folder, const std::vector<std::string>& names) {
    std::string files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // Image n = i + 1 gets UIDs 1.2.3.n, accession ACCn, Patient ID PIDn and series Sn, so
        // each name becomes its own patient.
        const std::string dump = "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3." + n +
                                 ".1]\n(0008,0020) DA [20240101]\n(0008,0030) TM [120000]\n"
                                 "(0008,0050) SH [ACC" + n + "]\n(0008,0060) CS [CT]\n(0010,0010) PN [" + names[i] +
                                 "]\n(0010,0020) LO [PID" + n + "]\n(0010,0030) DA [1970010" + n +
                                 "]\n(0010,0040) CS [F]\n(0020,000d) UI [1.2.3." + n + "]\n(0020,000e) UI [1.2.3." + n +
                                 ".9]\n(0020,0010) SH [S" + n + "]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n";
        // A failed image or dcmmkdir run gives an empty path, which callers assert against.
        if (MakeWithDump2dcm(folder, "IMG" + n, dump).empty()) return {};
        files += " IMG" + n;
    }
    // dcmmkdir runs inside the folder on the plain names IMG1 and so on, and writes DICOMDIR
    // there.
    if (!RunTool("cd " + Quote(folder.Path()) + " && dcmmkdir -q --invent +I" + files + " 2>&1")) return {};
    return folder.File("DICOMDIR");
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The value is read little-endian. The top byte is widened before the 24-bit shift so that a
    // byte of 0x80 or more does not shift into the sign bit of int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Byte positions of the values of every (0004,1400) in the file.
std::vector<std::size_t> NextRecordValues(const std::vector<std::uint8_t>& b) {
    std::vector<std::size_t> at;
    // The scan starts at 132, past the 128-byte preamble and "DICM". It matches the explicit
    // little-endian header of (0004,1400) UL: tag bytes 04 00 00 14, then "UL" and a two-byte
    // length, so the value starts 8 bytes on.
    for (std::size_t i = 132; i + 12 <= b.size(); ++i)
        if (b[i] == 0x04 && b[i + 1] == 0 && b[i + 2] == 0x00 && b[i + 3] == 0x14 && b[i + 4] == 'U' &&
            b[i + 5] == 'L')
            at.push_back(i + 8);
    return at;
}

}  // namespace

TEST(MediaDirectoryRead, DcmmkdirPatientsArriveInChainOrder) {
    TempFolder folder;
    // The names are not in alphabetical order, so matching event order shows that records follow
    // the chain rather than being sorted.
    const std::string dicomdir =
        MakeDicomdir(folder, {"Zeta^Last", "Alpha^First", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"});
    ASSERT_FALSE(dicomdir.empty());
    Shell shell(folder.File("settings"));
    const std::int32_t handle = shell.members.OpenDicomDir(QString::fromStdString(dicomdir));
    ASSERT_NE(handle, 0);
    // GetPatient returns false here even though it raised one event per patient.
    EXPECT_FALSE(shell.members.GetPatient(handle));
    ASSERT_EQ(shell.events.size(), 3u);
    EXPECT_EQ(shell.events[0].id, "PID1");
    EXPECT_EQ(shell.events[0].name, "Zeta^Last");
    EXPECT_EQ(shell.events[1].name, "Alpha^First");
    // 30 characters come out as the name field's 23.
    EXPECT_EQ(shell.events[2].name, "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(shell.events[2].id, "PID3");
    // The info record keeps the last patient's fields.
    EXPECT_EQ(shell.info.Field(StudyInfoRecord::PatientID), "PID3");
    // A field the directory does not supply stays empty in the info record.
    EXPECT_EQ(shell.info.Field(StudyInfoRecord::Address), "");
    EXPECT_TRUE(shell.members.CloseDicomDir(handle));
    // Once closed, the handle is dead: closing again and GetPatient both fail and raise no further
    // events.
    EXPECT_FALSE(shell.members.CloseDicomDir(handle));
    EXPECT_FALSE(shell.members.GetPatient(handle));
    EXPECT_EQ(shell.events.size(), 3u);
    EXPECT_FALSE(shell.members.CloseDicomDir(0));
}

// Names are GBK bytes: a 24-byte Chinese name cut to the field's 23 bytes loses
// its whole last character, never half of it.
TEST(MediaDirectoryRead, GbkNamesAreCutOnCharacterBoundaries) {
    TempFolder folder;
    // The placeholder is as long as the GBK name, so the bytes are swapped in place and no length
    // or offset in the file changes.
    const std::string placeholder(24, 'X');
    const std::string dicomdir = MakeDicomdir(folder, {placeholder});
    ASSERT_FALSE(dicomdir.empty());
    const std::string utf8 = "张伟李娜王芳刘洋陈静杨帆";
    const std::string gbk = platform::Utf8ToGbk(utf8).value_or("");
    // Twelve characters of two GBK bytes each make 24 bytes.
    ASSERT_EQ(gbk.size(), 24u);
    std::vector<std::uint8_t> bytes = ReadBytes(dicomdir);
    const auto at = std::search(bytes.begin(), bytes.end(), placeholder.begin(), placeholder.end());
    ASSERT_NE(at, bytes.end());
    std::copy(gbk.begin(), gbk.end(), at);
    WriteBytes(dicomdir, bytes);

    Shell shell(folder.File("settings"));
    const std::int32_t handle = shell.members.OpenDicomDir(QString::fromStdString(dicomdir));
    ASSERT_NE(handle, 0);
    shell.members.GetPatient(handle);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].name, QString::fromUtf8("张伟李娜王芳刘洋陈静杨"));
    // The info record holds the first 22 GBK bytes, the eleven whole characters that fit in 23
    // bytes.
    EXPECT_EQ(shell.info.Field(StudyInfoRecord::Name), gbk.substr(0, 22));
}

// test() reads the directory file of the program folder.
TEST(MediaDirectoryRead, TestMemberReadsTheProgramFoldersDirectory) {
    TempFolder folder;
    // The directory is made in one folder while the shell's settings live elsewhere, so only the
    // program folder decides what test() reads.
    ASSERT_FALSE(MakeDicomdir(folder, {"Only^One"}).empty());
    TempFolder elsewhere;
    Shell shell(elsewhere.File("settings"));
    platform::SetProgramFolder(elsewhere.Path());
    shell.members.test();  // no directory there: nothing happens
    EXPECT_TRUE(shell.events.empty());
    platform::SetProgramFolder(folder.Path());
    shell.members.test();
    platform::SetProgramFolder(std::nullopt);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].name, "Only^One");
    // test() closes the handle it opened, leaving none owned by the members.
    EXPECT_EQ(platform::HandleTable::Instance().CountOwnedBy(&shell.members), 0u);
}

TEST(MediaDirectoryRead, PydicomDirectoriesMatchPydicomsPatientRecords) {
    const std::string dir = Pydicom("dicomdirtests/");
    for (const char* name : {"DICOMDIR", "DICOMDIR-reordered"}) {
        SCOPED_TRACE(name);
        // pydicom's patient records are printed as "id,name" pairs joined by ";", ending in
        // print's newline. The same form is built from the events below.
        auto expected = RunTool("/usr/bin/python3 -c \"import pydicom,sys\n"
                            "ds = pydicom.dcmread(sys.argv[1])\n"
                            "print(';'.join(str(r.PatientID) + ',' + str(r.PatientName) for r in ds.patient_records))\" " +
                            Quote(dir + name));
        ASSERT_TRUE(expected.has_value());
        TempFolder folder;
        Shell shell(folder.File("settings"));
        const std::int32_t handle = shell.members.OpenDicomDir(QString::fromStdString(dir + name));
        ASSERT_NE(handle, 0);
        shell.members.GetPatient(handle);
        std::string actual;
        for (const PatientEvent& e : shell.events)
            actual += (actual.empty() ? "" : ";") + e.id.toStdString() + "," + e.name.toStdString();
        EXPECT_EQ(actual + "\n", *expected);
    }
}

TEST(MediaDirectoryRead, BrokenChainsAndForeignFilesAreRefused) {
    TempFolder folder;
    const std::string dicomdir = MakeDicomdir(folder, {"A^A", "B^B", "C^C"});
    ASSERT_FALSE(dicomdir.empty());
    // The reference read gives the record offsets that the patched cases below aim at.
    const std::vector<std::uint8_t> good = ReadBytes(dicomdir);
    MediaDirectory reference;
    ASSERT_TRUE(reference.Open(dicomdir));
    ASSERT_EQ(reference.RecordCount(), 3u);
    const std::vector<std::uint32_t> offsets = reference.RecordOffsets();
    const std::vector<std::size_t> nextValues = NextRecordValues(good);
    // The (0004,1400) of the second patient record points at the third.
    std::size_t secondNext = 0;
    // The wanted position is found by value: the (0004,1400) whose value is the third record's
    // offset. The scan starts at 132, so 0 can only mean not found.
    for (std::size_t at : nextValues)
        if (U32At(good, at) == offsets[2]) secondNext = at;
    ASSERT_NE(secondNext, 0u);

    // Writes a 32-bit little-endian value at the given position in a fresh copy of the good bytes.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return b;
    };
    std::vector<std::uint8_t> noMark = good;
    // Byte 128 is the first byte of "DICM" after the preamble.
    noMark[128] = 'X';
    // The cases: a link back to the first record, a link past the end, a link to 20 inside the
    // preamble, a link 8 bytes into the third record rather than at its start, a missing "DICM",
    // and a file ending 30 bytes before the first record.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"cycle", patched(secondNext, offsets[0])},
        {"beyond the end", patched(secondNext, std::uint32_t(good.size() + 100))},
        {"into the preamble", patched(secondNext, 20)},
        {"not an item", patched(secondNext, offsets[2] + 8)},
        {"no DICM", noMark},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(offsets[0]) - 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("broken");
        WriteBytes(path, c.bytes);
        Shell shell(folder.File("settings"));
        // Each broken file must be refused with handle 0.
        EXPECT_EQ(shell.members.OpenDicomDir(QString::fromStdString(path)), 0);
    }
    Shell shell(folder.File("settings"));
    EXPECT_EQ(shell.members.OpenDicomDir(QString::fromStdString(folder.File("missing"))), 0);
    // A first record offset of 0 is an empty directory: it opens, and raises nothing.
    const std::int32_t empty =
        shell.members.OpenDicomDir(QString::fromStdString(Pydicom("dicomdirtests/DICOMDIR-empty.dcm")));
    ASSERT_NE(empty, 0);
    shell.members.GetPatient(empty);
    // The empty directory raises no PatientInfo events.
    EXPECT_TRUE(shell.events.empty());
}

TEST(MediaDirectoryCreate, NewDirectoriesPassDcmtkAndCanBeExtended) {
    TempFolder folder;
    const std::string settingsRoot = folder.File("settings");
    platform::SettingsStore settings(settingsRoot);
    Shell shell(settingsRoot);
    const std::string first = folder.File("DICOMDIR");
    // A successful Create stores a root UID under "UID" beginning 3.2.1445. and a nonzero counter
    // under "TOTLE".
    ASSERT_TRUE(shell.members.CreateDicomDir(QString::fromStdString(first)));
    const std::string root = settings.ReadString(MediaDirectory::kSettingsKey, "UID").value_or("");
    const std::uint32_t counter = settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").value_or(0);
    EXPECT_EQ(root.rfind("3.2.1445.", 0), 0u) << root;
    EXPECT_NE(counter, 0u);

    EXPECT_TRUE(RunTool("dcmftest " + Quote(first)).has_value());
    // The title carries the stored counter, and the (0002,0003) value begins with the root
    // followed by a dot.
    EXPECT_EQ(DumpValue(first, "0004,1130").value_or(""), "[title " + std::to_string(counter) + "]");
    EXPECT_EQ(DumpValue(first, "0002,0002").value_or(""), "=MediaStorageDirectoryStorage");
    EXPECT_EQ(DumpValue(first, "0002,0003").value_or("").rfind("[" + root + ".", 0), 0u);
    const std::int32_t handle = shell.members.OpenDicomDir(QString::fromStdString(first));
    ASSERT_NE(handle, 0);
    shell.members.GetPatient(handle);
    // A new directory has no patient records, so GetPatient raises nothing.
    EXPECT_TRUE(shell.events.empty());
    shell.members.CloseDicomDir(handle);

    // The second directory counts on from the stored counter.
    const std::string second = folder.File("second");
    ASSERT_TRUE(shell.members.CreateDicomDir(QString::fromStdString(second)));
    EXPECT_EQ(DumpValue(second, "0004,1130").value_or(""), "[title " + std::to_string(counter + 1) + "]");
    // Only the counter moves on; the root UID is kept for every later directory.
    EXPECT_EQ(settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").value_or(0), counter + 1);
    EXPECT_EQ(settings.ReadString(MediaDirectory::kSettingsKey, "UID").value_or(""), root);

    // dcmmkdir appends a patient to our directory, and we read it back.
    ASSERT_FALSE(MakeWithDump2dcm(folder, "IMG1",
                                  "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.1.1]\n"
                                  "(0008,0020) DA [20240101]\n(0008,0030) TM [120000]\n(0008,0050) SH [ACC1]\n"
                                  "(0008,0060) CS [CT]\n(0010,0010) PN [Added^Later]\n(0010,0020) LO [PID9]\n"
                                  "(0020,000d) UI [1.2.3.1]\n(0020,000e) UI [1.2.3.1.9]\n(0020,0010) SH [S1]\n"
                                  "(0020,0011) IS [1]\n(0020,0013) IS [1]\n")
                     .empty());
    // dcmmkdir --append adds IMG1 to the first directory in place, and reopening that file must
    // show its record.
    ASSERT_TRUE(RunTool("cd " + Quote(folder.Path()) + " && dcmmkdir -q --append --invent IMG1 2>&1").has_value());
    const std::int32_t appended = shell.members.OpenDicomDir(QString::fromStdString(first));
    ASSERT_NE(appended, 0);
    shell.members.GetPatient(appended);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].id, "PID9");
    EXPECT_EQ(shell.events[0].name, "Added^Later");
}

TEST(MediaDirectoryCreate, MissingFolderFailsAndLeavesTheSettingsAlone) {
    TempFolder folder;
    platform::SettingsStore settings(folder.File("settings"));
    // Create fails when the parent folder is absent, and neither setting is written.
    EXPECT_FALSE(MediaDirectory::Create(folder.File("no/such/DICOMDIR"), settings));
    EXPECT_FALSE(settings.ReadString(MediaDirectory::kSettingsKey, "UID").has_value());
    EXPECT_FALSE(settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").has_value());
}

// A directory that cannot be put in place (its name is taken by a folder that
// holds files) leaves the root and counter as they were.
TEST(MediaDirectoryCreate, FailedCommitLeavesTheSettingsAlone) {
    TempFolder folder;
    platform::SettingsStore settings(folder.File("settings"));
    // A folder holding a subfolder takes the name, so no file can be put in its place.
    std::filesystem::create_directories(folder.File("taken/inside"));
    EXPECT_FALSE(MediaDirectory::Create(folder.File("taken"), settings));
    EXPECT_FALSE(settings.ReadString(MediaDirectory::kSettingsKey, "UID").has_value());
    EXPECT_FALSE(settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").has_value());
    ASSERT_TRUE(MediaDirectory::Create(folder.File("first"), settings));
    const auto root = settings.ReadString(MediaDirectory::kSettingsKey, "UID");
    const auto counter = settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE");
    ASSERT_TRUE(root && counter);
    // The failed Create must leave the stored root and counter from the successful one unchanged,
    // and the folder must stay as it was.
    EXPECT_FALSE(MediaDirectory::Create(folder.File("taken"), settings));
    EXPECT_EQ(settings.ReadString(MediaDirectory::kSettingsKey, "UID"), root);
    EXPECT_EQ(settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE"), counter);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("taken/inside")));
}

// Directories made at the same moment by several controls still get distinct
// counters: the counter is read, advanced and stored under the key's lock.
TEST(MediaDirectoryCreate, ConcurrentCreatorsNeverShareACounter) {
    TempFolder folder;
    platform::SettingsStore settings(folder.File("settings"));
    // The seed directory sets a stored counter that the threads then count on from.
    ASSERT_TRUE(MediaDirectory::Create(folder.File("seed"), settings));
    const std::uint32_t start = settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").value_or(0);
    constexpr int kThreads = 6, kEach = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&folder, t] {
            // Each thread has its own SettingsStore on the same root, as separate controls would,
            // so distinct counters cannot come from a shared object.
            platform::SettingsStore own(folder.File("settings"));
            for (int i = 0; i < kEach; ++i)
                MediaDirectory::Create(folder.File("dir_" + std::to_string(t) + "_" + std::to_string(i)), own);
        });
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> ids;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            MediaDirectory directory;
            ASSERT_TRUE(directory.Open(folder.File("dir_" + std::to_string(t) + "_" + std::to_string(i))));
            ids.insert(directory.ImplementationClassUid());
        }
    // Six threads of five directories make 30: all 30 implementation class UIDs differ and the
    // counter moved on by exactly 30.
    EXPECT_EQ(ids.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(settings.ReadUInt32(MediaDirectory::kSettingsKey, "TOTLE").value_or(0), start + kThreads * kEach);
}
