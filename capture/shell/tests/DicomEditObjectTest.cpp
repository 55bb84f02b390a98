// Reading, editing and writing of the file shell's DICOM file object, checked
// against dcmtk's dump2dcm and dcmdump and pydicom's sample files.

#include "capture/shell/DicomEditObject.h"
#include "capture/shell/MediaDirectory.h"
#include "capture/shell/testing/EditTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace edit_test;

namespace {

constexpr std::uint32_t kPatientName = 0x00100010;
constexpr std::uint32_t kPatientId = 0x00100020;

const char* const kImplicit = "=LittleEndianImplicit";

const char* const kSmallDump = R"((0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [1.2.3.4.5]
(0008,1140) SQ (Sequence with undefined length)
  (fffe,e000) na (Item with undefined length)
    (0008,1150) UI =CTImageStorage
    (0008,1155) UI [1.2.3.4.6]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0010,0010) PN [Doe^John]
(0010,0020) LO [PID123]
(0010,0030) DA [19700101]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 2
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB 01\02\03\04
)";

std::string DumpOf(const std::string& path, const std::string& options = "") {
    auto out = RunTool("dcmdump -q +L +uc " + options + " " + Quote(path) + " 2>/dev/null");
    return out.value_or("");
}

bool IsBinaryVr(const std::string& vr) {
    static const std::set<std::string> kBinary = {"OB", "OW", "OD", "OF", "OL", "OV", "UN", "ox"};
    return kBinary.count(vr) > 0;
}

// dcmdump of the source against dcmdump of what we wrote, element for
// element. Allowed changes: group lengths (recomputed), the transfer syntax
// (must be `syntax`), and the VR of elements that only an explicit-VR file
// names (private elements read back as UN; OB and OW read back by the
// dictionary), whose values are then compared as dcmdump shows the bytes.
void ExpectSameElements(const std::string& source, const std::string& written, const std::string& syntax) {
    const std::vector<DumpLine> expected = ParseDump(DumpOf(source));
    // Native output is a bare implicit-VR data set (read with -f -ti); output
    // with encapsulated pixel data is explicit VR and read as it stands.
    const bool implicitOutput = syntax.empty() || syntax == kImplicit;
    const std::vector<DumpLine> actual = ParseDump(DumpOf(written, implicitOutput ? "-f -ti" : ""));
    ASSERT_FALSE(expected.empty()) << source;
    ASSERT_EQ(expected.size(), actual.size()) << source;
    bool sawSyntax = false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DumpLine& e = expected[i];
        const DumpLine& a = actual[i];
        SCOPED_TRACE(source + ": " + e.ToString() + " / " + a.ToString());
        ASSERT_EQ(e.tag, a.tag);
        ASSERT_EQ(e.depth, a.depth);
        if (e.tag.substr(5) == "0000") continue;
        if (e.tag == "0002,0010") {
            sawSyntax = true;
            EXPECT_EQ(a.value, syntax);
            continue;
        }
        if (e.vr == a.vr) {
            EXPECT_EQ(e.value, a.value);
        } else {
            const bool privateTag = (std::stoul(e.tag.substr(0, 4), nullptr, 16) & 1) != 0;
            EXPECT_TRUE((privateTag && a.vr == "UN") || (IsBinaryVr(e.vr) && IsBinaryVr(a.vr)) || e.vr == "UN")
                << "unexpected VR change";
            // The same bytes under another binary VR.
            auto before = BinaryValueBytes(e.vr, e.value);
            auto after = BinaryValueBytes(a.vr, a.value);
            if (before && after) {
                EXPECT_TRUE(*before == *after) << "binary value changed";
            }
        }
    }
    EXPECT_EQ(sawSyntax, !syntax.empty());
}

// Runs `body` in a child process (as the unprivileged user 65534 when
// `unprivileged` and this process is root) and returns its exit code, or -1
// when the child did not exit normally.
template <typename Body>
int InChild(bool unprivileged, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        int code = 98;  // an exception left the body
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(DicomEditObjectOpen, RefusesShortMissingBigEndianAndDeflatedFiles) {
    TempFolder folder;
    const std::string shortFile = folder.File("short.dcm");
    WriteBytes(shortFile, std::vector<std::uint8_t>(131, 0));
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {shortFile, "131 bytes"},
        {folder.File("missing.dcm"), "missing"},
        {folder.Path(), "a folder"},
        {Pydicom("MR_small_bigendian.dcm"), "Part-10 big endian"},
        {Pydicom("ExplVR_BigEndNoMeta.dcm"), "bare big endian"},
        {Pydicom("image_dfl.dcm"), "deflated"},
    };
    for (const Case& c : cases) {
        DicomEditObject object;
        EXPECT_FALSE(object.Open(c.path)) << c.why;
        EXPECT_TRUE(object.Elements().empty()) << c.why;
    }
}

// A path that names no regular file is refused at once: a FIFO nobody writes to
// must not hold the open (a stamping job would wait for good), a device or a
// folder is no DICOM file. The file object and the media directory alike.
TEST(DicomEditObjectOpen, APathThatNamesNoRegularFileIsRefusedWithoutWaiting) {
    TempFolder folder;
    const std::string fifo = folder.File("fifo.dcm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* reader;
        std::function<bool(const std::string&)> open;
    } readers[] = {
        {"file object", [](const std::string& path) { return DicomEditObject().Open(path); }},
        {"media directory", [](const std::string& path) { return MediaDirectory().Open(path); }},
    };
    for (const auto& reader : readers) {
        for (const std::string& path : {fifo, std::string("/dev/zero"), folder.Path()}) {
            SCOPED_TRACE(std::string(reader.reader) + " " + path);
            auto opened = std::async(std::launch::async, [&] { return reader.open(path); });
            if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "the open did not return";
                // A writer lets the waiting open go.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
            EXPECT_FALSE(opened.get());
        }
    }
}

TEST(DicomEditObjectOpen, ReadsBareImplicitDataSetFromByteZero) {
    TempFolder folder;
    const std::string path = MakeWithDump2dcm(folder, "bare.dcm", kSmallDump, "-F +ti");
    ASSERT_FALSE(path.empty());
    ASSERT_GE(std::filesystem::file_size(path), 132u);
    DicomEditObject object;
    ASSERT_TRUE(object.Open(path));
    EXPECT_TRUE(object.IsComplete());
    EXPECT_FALSE(object.IsExplicit());
    EXPECT_EQ(object.SourceSyntax(), DicomEditObject::kImplicitLittleEndian);
    ASSERT_NE(object.Find(kPatientName), nullptr);
    EXPECT_EQ(object.Find(kPatientName)->value.value(), "Doe^John");
    EXPECT_EQ(object.Elements().front().tag, 0x00080016u);
    const EditElement* sequence = object.Find(0x00081140);
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->children.size(), 1u);
    EXPECT_EQ(sequence->children[0].children.size(), 2u);
    EXPECT_EQ(object.Image().rows, 2);
    EXPECT_EQ(object.Image().bitsAllocated, 8);
    EXPECT_EQ(object.Image().frames, 1);
}

TEST(DicomEditObjectOpen, ExplicitPart10FileReadsTheDataSetByItsTransferSyntax) {
    TempFolder folder;
    // Explicit VR with long-length VRs (UT, UC, UR, OF) that need 32-bit lengths.
    const std::string dump = std::string(kSmallDump) +
                             "(0018,9074) UC [a long text]\n(0008,0120) UR [http://x/y]\n"
                             "(0020,4000) LT [note]\n(0040,a160) UT [free text]\n";
    const std::string path = MakeWithDump2dcm(folder, "explicit.dcm", dump, "+te");
    ASSERT_FALSE(path.empty());
    DicomEditObject object;
    ASSERT_TRUE(object.Open(path));
    EXPECT_TRUE(object.IsComplete()) << object.LastError();
    EXPECT_TRUE(object.IsExplicit());
    EXPECT_EQ(object.SourceSyntax(), DicomEditObject::kExplicitLittleEndian);
    ASSERT_NE(object.Find(0x0040A160), nullptr);
    EXPECT_EQ(object.Find(0x0040A160)->vr, EditVr::UT);
    EXPECT_EQ(object.Find(0x0040A160)->value.value(), "free text ");

    // The same data set as implicit VR inside a Part-10 file.
    const std::string implicitPath = MakeWithDump2dcm(folder, "implicit10.dcm", dump, "+ti");
    DicomEditObject implicitObject;
    ASSERT_TRUE(implicitObject.Open(implicitPath));
    EXPECT_TRUE(implicitObject.IsComplete()) << implicitObject.LastError();
    EXPECT_EQ(implicitObject.SourceSyntax(), DicomEditObject::kImplicitLittleEndian);
    EXPECT_EQ(implicitObject.Elements().size(), object.Elements().size());
}

TEST(DicomEditObjectOpen, BrokenFilesOpenIncompleteAndAreNeverWritten) {
    TempFolder folder;
    const std::string good = MakeWithDump2dcm(folder, "good.dcm", kSmallDump, "-F +ti");
    const std::vector<std::uint8_t> bytes = ReadBytes(good);

    // A value length beyond the end of the file.
    std::vector<std::uint8_t> longLength = bytes;
    // The first element is (0008,0016) UI: its length field is bytes 4..7.
    longLength[4] = 0xF0;
    longLength[5] = 0xFF;
    longLength[6] = 0xFF;
    longLength[7] = 0x7F;
    // Items nested far too deep: sequences of undefined length inside each other.
    std::vector<std::uint8_t> deep;
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t sequence[] = {0x08, 0x00, 0x40, 0x11, 0xFF, 0xFF, 0xFF, 0xFF};
        const std::uint8_t item[] = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
        deep.insert(deep.end(), std::begin(sequence), std::end(sequence));
        deep.insert(deep.end(), std::begin(item), std::end(item));
    }
    // A file cut in the middle of its pixel data.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 2);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"long.dcm", longLength}, {"deep.dcm", deep}, {"cut.dcm", cut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        WriteBytes(path, c.bytes);
        DicomEditObject object;
        ASSERT_TRUE(object.Open(path));
        EXPECT_FALSE(object.IsComplete());
        // Neither over a good file nor over itself.
        EXPECT_FALSE(object.Write(good));
        EXPECT_FALSE(object.Write(path));
        EXPECT_EQ(ReadBytes(good), bytes);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    DicomEditObject truncated;
    ASSERT_TRUE(truncated.Open(Pydicom("MR_truncated.dcm")));
    EXPECT_FALSE(truncated.IsComplete());
}

// A value longer than the memory the process may have (a sparse file with a
// 1.5 GB UT value, opened under an address-space limit) ends the parse as
// incomplete; the process goes on.
TEST(DicomEditObjectOpen, ValueTooLargeForMemoryOpensIncomplete) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer's shadow memory";
#else
    TempFolder folder;
    const std::string path = folder.File("sparse.dcm");
    const std::uint32_t huge = 1536u << 20;
    {
        std::vector<std::uint8_t> head = {0x08, 0x00, 0x18, 0x00, 'U', 'I', 4, 0, '1', '.', '2', 0,
                                          0x10, 0x00, 0x10, 0x00, 'P', 'N', 4, 0, 'A', '^', 'B', ' ',
                                          0x10, 0x00, 0x00, 0x40, 'U', 'T', 0, 0};
        for (int i = 0; i < 4; ++i) head.push_back(std::uint8_t(huge >> (8 * i)));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        out.seekp(std::streamoff(head.size()) + huge - 1);
        out.put('\0');
    }
    // 0: opened incomplete with the elements before the value; 1: anything else.
    const int result = InChild(false, [&] {
        struct rlimit limit = {rlim_t(1) << 30, rlim_t(1) << 30};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        DicomEditObject object;
        if (!object.Open(path) || object.IsComplete()) return 1;
        if (object.Find(kPatientName) == nullptr || object.Find(0x40001000) != nullptr) return 1;
        return object.Write(folder.File("out.dcm")) ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "exit code of the child (98: an exception escaped, -1: it did not exit)";
#endif
}

TEST(DicomEditObjectSetElement, PadsReplacesInPlaceAndKeepsTagOrder) {
    TempFolder folder;
    DicomEditObject object;
    ASSERT_TRUE(object.Open(MakeWithDump2dcm(folder, "bare.dcm", kSmallDump, "-F +ti")));
    const std::size_t count = object.Elements().size();

    ASSERT_TRUE(object.SetText(kPatientName, "Roe"));
    const EditElement* name = object.Find(kPatientName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->length, 4u);
    EXPECT_EQ(name->value.value(), std::string("Roe\0", 4));
    EXPECT_EQ(name->vr, EditVr::PN);
    EXPECT_EQ(name->sourcePosition, -1);
    EXPECT_EQ(object.Elements().size(), count);

    ASSERT_TRUE(object.SetText(kPatientName, "Li^Ming"));
    EXPECT_EQ(object.Elements().size(), count);
    EXPECT_EQ(object.Find(kPatientName)->value.value(), std::string("Li^Ming\0", 8));

    // Between two existing tags, and above all others.
    ASSERT_TRUE(object.SetText(0x00100021, "ISSUER"));
    ASSERT_TRUE(object.SetText(0x7FE10010, "PRIVATE"));
    // Replacing a sequence drops its items.
    ASSERT_TRUE(object.SetText(0x00081140, ""));
    EXPECT_TRUE(object.Find(0x00081140)->children.empty());
    std::vector<std::uint32_t> tags;
    for (const EditElement& e : object.Elements()) tags.push_back(e.tag);
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_EQ(tags.back(), 0x7FE10010u);
    auto issuer = std::find(tags.begin(), tags.end(), 0x00100021u);
    ASSERT_NE(issuer, tags.end());
    EXPECT_EQ(*(issuer - 1), kPatientId);
    EXPECT_EQ(*(issuer + 1), 0x00100030u);

    const std::string out = folder.File("edited.dcm");
    ASSERT_TRUE(object.Write(out)) << object.LastError();
    // The pad byte of an odd text is a NUL, as the shell has always stamped it.
    EXPECT_EQ(DumpValue(out, "0010,0010", "-f -ti").value_or("?"), std::string("[Li^Ming\0]", 10));
    EXPECT_EQ(DumpValue(out, "0010,0021", "-f -ti").value_or("?"), "[ISSUER]");
}

TEST(DicomEditObjectWrite, BareImplicitSourceIsWrittenBackByteForByte) {
    TempFolder folder;
    // Defined-length sequence and item (dump2dcm's default) and an odd private block.
    const std::string dump = std::string(kSmallDump) + "(0009,0010) LO [PRIVATE CREATOR]\n(0009,1001) LO [opaque]\n";
    const std::string source = MakeWithDump2dcm(folder, "bare.dcm", dump, "-F +ti");
    DicomEditObject object;
    ASSERT_TRUE(object.Open(source));
    ASSERT_TRUE(object.IsComplete());
    const EditElement* sequence = object.Find(0x00081140);
    ASSERT_NE(sequence, nullptr);
    EXPECT_NE(sequence->length, EditElement::kUndefinedLength);
    const std::string out = folder.File("out.dcm");
    ASSERT_TRUE(object.Write(out)) << object.LastError();
    EXPECT_EQ(ReadBytes(out), ReadBytes(source));
}

// An explicit-VR data set with group lengths and defined-length sequences comes
// out exactly as dcmtk writes the same elements in implicit VR: sequence, item
// and group lengths are recomputed for the shorter implicit headers.
TEST(DicomEditObjectWrite, ExplicitSourceComesOutAsDcmtksImplicitEncoding) {
    TempFolder folder;
    const std::string dump = std::string(kSmallDump) + "(0018,9074) UC [a long text]\n(0040,a160) UT [free]\n";
    for (const char* lengths : {"+e", "-e"}) {
        SCOPED_TRACE(lengths);
        const std::string options = std::string(" +g ") + lengths;
        const std::string source = MakeWithDump2dcm(folder, "explicit.dcm", dump, "-F +te" + options);
        const std::string expected = MakeWithDump2dcm(folder, "implicit.dcm", dump, "-F +ti" + options);
        DicomEditObject object;
        ASSERT_TRUE(object.Open(source));
        ASSERT_TRUE(object.IsComplete()) << object.LastError();
        EXPECT_TRUE(object.Find(0x00080000) != nullptr);
        const std::string out = folder.File("out.dcm");
        ASSERT_TRUE(object.Write(out)) << object.LastError();
        EXPECT_EQ(ReadBytes(out), ReadBytes(expected));
    }
}

TEST(DicomEditObjectWrite, WritingOverTheSourceKeepsItReadableAndWhole) {
    TempFolder folder;
    const std::string source = MakeWithDump2dcm(folder, "self.dcm", kSmallDump, "+te");
    DicomEditObject object;
    ASSERT_TRUE(object.Open(source));
    ASSERT_TRUE(object.SetText(kPatientId, "NEWID2"));
    ASSERT_TRUE(object.Write(source)) << object.LastError();
    std::string reference = kSmallDump;
    reference.replace(reference.find("PID123"), 6, "NEWID2");
    ExpectSameElements(MakeWithDump2dcm(folder, "reference.dcm", reference, "+te"), source, kImplicit);
    // Only the written file remains in the folder beside the reference.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().extension() == ".dcm";
    EXPECT_EQ(files, 2u);
}

TEST(DicomEditObjectWrite, OutputFolderMissingFailsWithoutTouchingAnything) {
    TempFolder folder;
    DicomEditObject object;
    ASSERT_TRUE(object.Open(MakeWithDump2dcm(folder, "a.dcm", kSmallDump, "-F +ti")));
    EXPECT_FALSE(object.Write(folder.File("no/such/folder/out.dcm")));
    EXPECT_FALSE(object.LastError().empty());
}

// Writing over an existing file does what a plain write would: a file this
// process may not write is refused and left alone, a symbolic link is written
// through to its target (the link stays a link), owner and mode stay.
TEST(DicomEditObjectWrite, WritingOverAFileKeepsWhatAPlainWriteWould) {
    TempFolder folder;
    const std::string source = MakeWithDump2dcm(folder, "source.dcm", kSmallDump, "+te");
    DicomEditObject object;
    ASSERT_TRUE(object.Open(source));
    ASSERT_TRUE(object.SetText(kPatientId, "NEWID3"));

    // Read-only target in a folder anyone may write.
    ::chmod(folder.Path().c_str(), 0777);
    const std::string readOnly = folder.File("readonly.dcm");
    WriteBytes(readOnly, {'o', 'l', 'd'});
    ::chmod(readOnly.c_str(), 0444);
    const int plain = InChild(true, [&] { return ::open(readOnly.c_str(), O_WRONLY) >= 0 ? 0 : 1; });
    const int ours = InChild(true, [&] { return object.Write(readOnly) ? 0 : 1; });
    ASSERT_EQ(plain, 1) << "the unprivileged child could write a 0444 file";
    EXPECT_EQ(ours, plain);
    EXPECT_EQ(ReadBytes(readOnly), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // A link to a file in another folder.
    std::filesystem::create_directory(folder.File("real"));
    const std::string target = folder.File("real/target.dcm");
    WriteBytes(target, {'o', 'l', 'd'});
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink("real/target.dcm", folder.File("link.dcm"));
    ASSERT_TRUE(object.Write(folder.File("link.dcm"))) << object.LastError();
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.dcm")));
    EXPECT_EQ(DumpValue(target, "0010,0020", "-f -ti").value_or(""), "[NEWID3]");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Owner and group of a file that belongs to someone else.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(object.Write(target)) << object.LastError();
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

// A new file takes 0666 less the writer's umask, as any file the system makes.
TEST(DicomEditObjectWrite, ANewFileTakesItsModeFromTheUmask) {
    TempFolder folder;
    const std::string source = MakeWithDump2dcm(folder, "source.dcm", kSmallDump, "+te");
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : cases) {
        const std::string out = folder.File("new-" + std::to_string(c.umask) + ".dcm");
        SCOPED_TRACE(out);
        const int written = InChild(false, [&] {
            ::umask(c.umask);
            DicomEditObject object;
            return object.Open(source) && object.Write(out) ? 0 : 1;
        });
        ASSERT_EQ(written, 0);
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// Real-world files and dump2dcm fixtures round-trip through Write: what dcmdump
// reads from our implicit output equals what it reads from the source.
TEST(DicomEditObjectWrite, RoundTripMatchesDcmdumpOfTheSource) {
    TempFolder folder;
    const std::string explicitFixture = MakeWithDump2dcm(folder, "explicit.dcm", kSmallDump, "+te");
    const std::string implicitFixture = MakeWithDump2dcm(folder, "implicit.dcm", kSmallDump, "-F +ti");
    struct Case {
        std::string source;
        std::string syntax;  // what the output must declare
    } cases[] = {
        {explicitFixture, kImplicit},
        {implicitFixture, ""},
        {Pydicom("CT_small.dcm"), kImplicit},
        {Pydicom("MR_small.dcm"), kImplicit},
        {Pydicom("MR_small_implicit.dcm"), kImplicit},
        {Pydicom("ExplVR_LitEndNoMeta.dcm"), ""},
        {Pydicom("rtplan.dcm"), kImplicit},
        {Pydicom("priv_SQ.dcm"), kImplicit},
        {Pydicom("test-SR.dcm"), kImplicit},
        {Pydicom("rtdose.dcm"), kImplicit},
        {Pydicom("MR_small_RLE.dcm"), "=RLELossless"},
        {Pydicom("JPEG-lossy.dcm"), "=JPEGExtended:Process2+4"},
        {Pydicom("SC_rgb_jpeg_dcmtk.dcm"), "=JPEGBaseline"},
        {Pydicom("UN_sequence.dcm"), "=JPEGLossless:Non-hierarchical-1stOrderPrediction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        DicomEditObject object;
        ASSERT_TRUE(object.Open(c.source)) << object.LastError();
        ASSERT_TRUE(object.IsComplete()) << object.LastError();
        const std::string out = folder.File(std::filesystem::path(c.source).filename().string() + ".out");
        ASSERT_TRUE(object.Write(out)) << object.LastError();
        ExpectSameElements(c.source, out, c.syntax);
    }
}
