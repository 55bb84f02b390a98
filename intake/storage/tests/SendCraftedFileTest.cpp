// The send control in the ControlHost program asked to send crafted files
// (platform/dicom/testing/crafted_samples.py) to dcmtk's storescp among a good
// one: each crafted file ends in a SendError of 1 with its reason logged, the
// good one is stored, and the host ends by itself well before its deadline
// (loading such a file once crashed the host or never finished).
#include "intake/storage/testing/PeerTools.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage_test::RunTool;
using storage_test::StoreScp;
using storage_test::TempFolder;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }


TEST(SendCraftedFile, EachEndsInSendErrorAndTheGoodFileIsStored)
{
    TempFolder files, received;
    ASSERT_TRUE(platform::testing::WriteCraftedSamples(files.Path().string()));
    const int port = storage_test::FreePort();
    StoreScp scp(received.Path(), port);
    ASSERT_TRUE(StoreScp::Answers(port));

    const char* const crafted[] = {"odd-fragment.dcm", "odd-offset-table.dcm", "sl-2-bigendian.dcm",
                                   "at-6.dcm",         "sl-6.dcm",             "of-6.dcm"};
    const fs::path good = storage_test::PydicomFiles() / "MR_small.dcm";
    // The control sends the list last file first: the good file goes after the others.
    std::string script = "CreateGate STORESCP SENDER " + std::to_string(port) + " 127.0.0.1\n"
                         "hd := FindGate STORESCP\n"
                         "SetInfo $hd 5 DICOM\n"
                         "SetInfo $hd 0 1.2.840.10008.5.1.4.1.1.4\n"
                         "SetInfo $hd 4 \"" + good.string() + "\"\n";
    for (const char* name : crafted)
        script += "SetInfo $hd 4 \"" + (files.Path() / name).string() + "\"\n";
    script += "SendBegin $hd\n"
              "waitfor SendError " + std::to_string(std::size(crafted) + 1) + " 100000\n"
              "quit\n";
    const fs::path scriptFile = files.Path() / "send.script";
    std::ofstream(scriptFile) << script;

    const storage_test::ToolResult host =
        RunTool(QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR")) + "/bin/ControlHost",
                {"KELVANE.SendImageCtrl.1", Q(scriptFile)}, 150s);
    const std::string output = host.output.toStdString();
    ASSERT_EQ(host.exitCode, 0) << output;
    const QStringList results = host.output.split('\n').filter(QRegularExpression("^event SendError "));
    ASSERT_EQ(results.size(), qsizetype(std::size(crafted) + 1)) << output;
    for (qsizetype i = 0; i + 1 < results.size(); ++i)
        EXPECT_TRUE(results[i].endsWith(" 1")) << results[i].toStdString();
    EXPECT_TRUE(results.back().endsWith(" 0")) << output;
    for (const char* name : crafted) {
        SCOPED_TRACE(name);
        const std::string line = "send: " + (files.Path() / name).string() + " cannot be read: ";
        const std::size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_NE(output.find("broken structure", at), std::string::npos) << output;
    }
    std::size_t stored = 0;
    for (const auto& entry : fs::directory_iterator(received.Path()))
        stored += entry.is_regular_file();
    EXPECT_EQ(stored, 1u);
}

}  // namespace
