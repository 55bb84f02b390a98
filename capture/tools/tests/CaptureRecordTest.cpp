// The study record's field table and cuts, the configuration record against a
// python-made fixture, the UID forms and their refusals, UIDs of two processes.

#include "capture/tools/records/CaptureConfigRecord.h"
#include "capture/tools/records/CaptureStudyRecord.h"
#include "capture/tools/records/CaptureUidMaker.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace grapnel;

// Walks the whole table once, summing widths and checking how commands map to events in the two
// command ranges, then probes the lookups at and just past the edges of those ranges.
TEST(CaptureStudyRecord, FieldTableMatchesCommandsAndEvents)
{
    const auto& table = StudyFieldTable();
    int width = 0;
    for (const StudyFieldInfo& info : table) {
        // Every entry's width is added, so adding, removing or resizing any field changes the
        // total checked below.
        width += info.width;
        // Report field n travels as command 2450 + n and comes back as code 48 - n.
        if (info.command >= 2473 && info.command <= 2498) {
            // For example, command 2497 must carry event 1, and the top of the range, 2498,
            // carries 0.
            EXPECT_EQ(info.event, 2498 - info.command) << info.command;
        }
        // In this range the event number equals the command number.
        if (info.command >= 900 && info.command <= 903) {
            EXPECT_EQ(info.event, info.command);
        }
    }
    EXPECT_EQ(width, 10386);  // sum of the widths in record order
    // 2491 lies inside the report range yet has no field, so that range has gaps; 2499 is one past
    // its top.
    EXPECT_FALSE(FieldForCommand(2491).has_value());
    EXPECT_FALSE(FieldForCommand(2499).has_value());
    EXPECT_EQ(FieldForCommand(2497), StudyField::PatientId);
    EXPECT_EQ(FieldForCommand(903), StudyField::Findings);
    EXPECT_EQ(FieldForParamCode(26), StudyField::StudyDate);
    // Param code 0 names a real field, so a lookup must not treat zero as "no field".
    EXPECT_EQ(FieldForParamCode(0), StudyField::ExamNumber);
}

TEST(CaptureStudyRecord, TextsAreCutToWidthWithoutSplittingCharacters)
{
    // Each case pairs an input with the text Set should return once the input is cut to the
    // field's width.
    struct Case {
        StudyField field;
        QString text;
        QString stored;
    } cases[] = {
        {StudyField::RequestingPhysician, "ABCDEFGHIJKLMN", "ABCDEFGHIJK"},       // width 12
        {StudyField::RequestingPhysician, QString::fromUtf8("张三李四王五"), QString::fromUtf8("张三李四王")},
        {StudyField::RequestingPhysician, QString::fromUtf8("A张三李四王五"), QString::fromUtf8("A张三李四王")},
        {StudyField::RequestingPhysician, QString::fromUtf8("AB张三李四王五"), QString::fromUtf8("AB张三李四")},
        {StudyField::ZipCode, "123456", "123456"},
    };
    // One record takes every case in turn, and Set returns the text as it was stored.
    CaptureStudyRecord record;
    for (const Case& c : cases)
        EXPECT_EQ(record.Set(c.field, c.text), c.stored) << c.text.toStdString();
    // ZipCode was set last with its full six characters, so an empty result shows that Clear
    // emptied it.
    record.Clear();
    EXPECT_TRUE(record.Get(StudyField::ZipCode).isEmpty());
}

TEST(CaptureConfigRecord, ReadsPythonMadeRecordsUntilOneIsShort)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("capture_data.config").toStdString();
    // Each record is 128+384+128+256+256+128 = 1280 bytes. The seven bytes of "partial" after the
    // two records must be dropped, not read as a third record. The performer is written in GBK and
    // must be read back as the same text.
    const std::string script =
        "import struct,sys\n"
        "def rec(n,d,r,s,p,x):\n"
        "  return struct.pack('128s384s128s256s256s128s',n,d,r,s,p,x)\n"
        "b=rec(b'CT one',b'Pewterly',b'1.2.3',b'1.2.840.10008.5.1.4.1.1.2','医生'.encode('gbk'),b'ct')\n"
        "b+=rec(b'X'*128,b'D'*384,b'9',b'9',b'',b'long')\n"
        "b+=b'partial'\n"
        "open(sys.argv[1],'wb').write(b)\n";
    std::ofstream(dir.filePath("make.py").toStdString()) << script;
    // A non-zero exit from the script ends the test here.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.filePath("make.py").toStdString() + " " + file).c_str()), 0);
    const auto records = CaptureConfigRecord::ReadAll(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "CT one");
    EXPECT_EQ(records[0].deviceLibrary, "Pewterly");
    EXPECT_EQ(records[0].sopClassUid, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(records[0].performer, QString::fromUtf8("医生"));
    EXPECT_EQ(records[0].suffix, "ct");
    EXPECT_EQ(records[1].name, QString(127, 'X'));  // a full field is cut by force
    // A field that fills all of its bytes leaves one character fewer: 128 bytes give 127
    // characters, and 384 give 383.
    EXPECT_EQ(records[1].deviceLibrary, QString(383, 'D'));
    // One record round-trips byte for byte.
    const auto bytes = records[0].ToBytes();
    std::ifstream in(file, std::ios::binary);
    // The file's first 1280 bytes are exactly record one, including its zero padding.
    std::string first(1280, '\0');
    in.read(first.data(), 1280);
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), first);
    // A missing file gives an empty optional.
    EXPECT_FALSE(CaptureConfigRecord::ReadOne(dir.filePath("missing").toStdString()).has_value());
}

TEST(CaptureUidMaker, FormsCountAndRefuseBadRoots)
{
    // The UIDs below show the layout root.123.1700000000.kind.counter, with kinds Study 1, Series
    // 2 and Image 3. The counter is raised before use, so starting at 41 the first UID ends in 42.
    CaptureUidMaker maker(123, 1700000000, 41);
    EXPECT_EQ(maker.Make("1.2.3", UidKind::Study), "1.2.3.123.1700000000.1.42");
    EXPECT_EQ(maker.Make("1.2.3", UidKind::Series), "1.2.3.123.1700000000.2.43");
    EXPECT_EQ(maker.Make("1.2.3", UidKind::Image), "1.2.3.123.1700000000.3.44");
    struct Case {
        std::string root;
        bool accepted;
    } cases[] = {{"1.2.840.99", true}, {"", false}, {"1.2.a", false}, {"1..2", false}, {"1.2/../x", false},
                 {std::string(36, '1'), true},  // 36 + 1+3 + 1+10 + 3 + 10 = 64
                 {std::string(37, '1'), false}};
    // Three UIDs above plus the two accepted roots here each use one counter value: 41 + 3 + 2 =
    // 46.
    for (const Case& c : cases) {
        EXPECT_EQ(maker.AcceptsRoot(c.root), c.accepted) << c.root;
        EXPECT_EQ(maker.Make(c.root, UidKind::Image).has_value(), c.accepted) << c.root;
    }
    EXPECT_EQ(maker.Counter(), 46u);  // refusals do not count
}

TEST(CaptureUidMaker, TwoProcessesStartedInTheSameSecondNeverCollide)
{
    const std::string probe = std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/grapnel_uid_probe";
    // Both probes get the same start second, one second ahead, so they begin together.
    const std::string start = std::to_string(std::time(nullptr) + 1);
    QTemporaryDir dir;
    const std::string a = dir.filePath("a").toStdString(), b = dir.filePath("b").toStdString();
    // The first probe runs in the background and wait holds the shell until it ends, so both
    // probes run at the same time.
    const std::string command = probe + " 1.2.826.0.1.3680043.2.1125 400 " + start + " > " + a + " & " + probe +
                                " 1.2.826.0.1.3680043.2.1125 400 " + start + " > " + b + "; wait";
    ASSERT_EQ(std::system(("/bin/sh -c '" + command + "'").c_str()), 0);
    std::set<std::string> uids;
    std::set<std::string> seconds;
    for (const std::string& file : {a, b}) {
        std::ifstream in(file);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_TRUE(platform::IsConformingDicomUid(line)) << line;
            EXPECT_LE(line.size(), 64u);
            uids.insert(line);
            // 27 is the 26 characters of the root plus its dot, so parsing starts at the field
            // after the root.
            std::istringstream parts(line.substr(27));
            std::string process, second;
            std::getline(parts, process, '.');
            std::getline(parts, second, '.');
            seconds.insert(second);
        }
        EXPECT_EQ(lines, 400);
    }
    // All 800 UIDs are distinct even though they share one second, so the other fields must tell
    // the two processes apart.
    EXPECT_EQ(uids.size(), 800u);
    EXPECT_EQ(seconds.size(), 1u);  // both started in the same second
}
