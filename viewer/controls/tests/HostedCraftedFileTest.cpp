// The view control in the ControlHost program opening a study of crafted files
// (platform/dicom/testing/crafted_samples.py: an odd fragment, a basic offset
// table of one byte, values not a whole number of their unit, a transfer syntax
// padded with a space, elements out of order) beside a good image, with overlay
// scripts that make the loader read each file's values for its corner texts:
// the study loads to its end, the good image is loaded, and the control answers
// the calls after it (such a file once crashed the host).
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(HostedCraftedFile, AStudyOfCraftedFilesLoadsToItsEndAndTheControlAnswersOn)
{
    const test_support::TempFolder temp;
    const fs::path folder = temp.Path();
    ASSERT_TRUE(platform::testing::WriteCraftedSamples((folder / "files").string()));
    // An overlay script for every class among the files: the loader reads the
    // values an overlay names from each file it loads.
    fs::create_directories(folder / "script");
    for (const char* name : {"default", "CT", "MR", "SC"})
        std::ofstream(folder / "script" / (std::string(name) + ".script"))
            << "[default]\nitem=2\n[value]\n0x0010,0x0010,0,0,0,0,\"%s\"\n0x0020,0x0013,0,0,0,0,\"%s\"\n";

    std::vector<std::string> crafted;
    for (const auto& entry : fs::directory_iterator(folder / "files"))
        crafted.push_back(entry.path().string());
    ASSERT_GT(crafted.size(), 8u);
    const std::string good = platform::testing::PydicomFile("CT_small.dcm");
    const auto goodInstance = platform::testing::DcmdumpValue(good, "0008,0018");
    ASSERT_TRUE(goodInstance.has_value());

    std::string script = "currentpath = \"" + folder.string() + "/\"\nhd := NewDicom\n";
    for (const std::string& file : crafted)
        script += "AddFile $hd \"" + file + "\" 0\n";
    script += "AddFile $hd \"" + good + "\" 1\n"
              "OpenDicom $hd\n"
              "waitfor \"StatusChange 0\" 1 240000\n"
              "GetInfo 0 12\n"
              "CloseDicom $hd\n";
    // The one-file load of each crafted file too.
    for (const std::string& file : crafted)
        script += "OpenFile \"" + file + "\"\n";
    script += "quit\n";
    std::ofstream(folder / "crafted.script") << script;

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(environment);
    host.start(QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR")) + "/bin/ControlHost",
               {"TESSARIN3.TessarinCtrl.1", QString::fromStdString((folder / "crafted.script").string())});
    ASSERT_TRUE(host.waitForStarted(10000));
    const bool ended = host.waitForFinished(280000);
    const std::string output = host.readAllStandardOutput().toStdString();
    const std::string errors = host.readAllStandardError().toStdString();
    if (!ended)
        host.kill();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output << errors;
    EXPECT_EQ(host.exitCode(), 0) << output << errors;
    EXPECT_NE(output.find("event StatusChange 2 0 1 0"), std::string::npos) << output;
    EXPECT_NE(output.find("event LoadModify 4 \"" + *goodInstance + "\""), std::string::npos) << output;
    EXPECT_NE(output.find("result GetInfo = "), std::string::npos) << output;
    EXPECT_NE(output.find("result CloseDicom = True"), std::string::npos) << output;
    std::size_t opened = 0;
    for (std::size_t at = output.find("result OpenFile = 0"); at != std::string::npos;
         at = output.find("result OpenFile = 0", at + 1))
        ++opened;
    EXPECT_EQ(opened, crafted.size()) << output;
    EXPECT_EQ(output.find("error "), std::string::npos) << output;
}

}  // namespace
