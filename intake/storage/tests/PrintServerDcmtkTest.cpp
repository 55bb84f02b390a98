// The DICOM print server of a gate against dcmtk's print client: a print job made
// by dcmpsprt from real CT images and sent by dcmprscu becomes one ".Print" file
// per image box, which dcmdump reads with the images that were sent.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using storage_test::RunTool;
using storage_test::TempFolder;

class PrintServerDcmtkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctrl = std::make_unique<CKelvaneCtrl>();
        m_ctrl->SetTemppath(m_dir.WithSlash("temp"));
        m_ctrl->SetImagepath(m_dir.WithSlash("images"));
        m_port = storage_test::FreePort();
        ASSERT_TRUE(m_ctrl->CreateGate("PRINTSRV", "127.0.0.1", m_port, 1, 0));
        fs::create_directories(m_dir.Path() / "spool");
        fs::create_directories(m_dir.Path() / "database");
        std::ofstream cfg(m_dir.Path() / "print.cfg");
        cfg << "[[GENERAL]]\n[PRINT]\nDirectory = " << (m_dir.Path() / "spool").string()
            << "\nDeletePrintJobs = false\n"
            << "[DATABASE]\nDirectory = " << (m_dir.Path() / "database").string() << "\n"
            << "[NETWORK]\nAetitle = PRINTSCU\n"
            << "[[COMMUNICATION]]\n[OURS]\nAetitle = PRINTSRV\nDescription = gate\n"
            << "Hostname = 127.0.0.1\nPort = " << m_port << "\nType = PRINTER\n"
            << "DisplayFormat = 1,1\\1,2\\2,2\nFilmSizeID = 8INX10IN\\14INX17IN\n"
            << "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\nMagnificationType = REPLICATE\\BILINEAR\n"
            << "ImplicitOnly = true\nSupports12Bit = false\nSupportsPresentationLUT = false\n"
            << "SupportsImageSize = false\nSupportsDecimateCrop = false\nSupportsTrim = false\n"
            << "MaxPDU = 16384\n";
    }
    void TearDown() override { m_ctrl.reset(); }

    std::vector<fs::path> PrintFiles() const
    {
        std::vector<fs::path> files;
        for (const fs::directory_entry& e : fs::directory_iterator(m_dir.Path() / "temp"))
            if (e.path().extension() == ".Print")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The stored print job dcmpsprt leaves in the spool folder.
    fs::path StoredPrint() const
    {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m_dir.Path()))
            if (e.path().filename().string().starts_with("SP_"))
                return e.path();
        return {};
    }
    QString Cfg() const { return QString::fromStdString((m_dir.Path() / "print.cfg").string()); }

    TempFolder m_dir;
    std::unique_ptr<CKelvaneCtrl> m_ctrl;
    int m_port = 0;
};

// A film box layout and the images dcmpsprt places in it, in order.
struct PrintJobCase {
    const char* name;
    int columns;
    int rows;
    std::vector<const char*> images;
};

class PrintJobTest : public PrintServerDcmtkTest, public ::testing::WithParamInterface<PrintJobCase> {};

TEST_P(PrintJobTest, PrintedFilmBoxBecomesOnePrintFilePerImage)
{
    const PrintJobCase& c = GetParam();
    QStringList args{"-c", Cfg(), "-p", "OURS", "--layout", QString::number(c.columns),
                     QString::number(c.rows)};
    for (const char* image : c.images)
        args << QString::fromStdString((storage_test::PydicomFiles() / image).string());
    auto made = RunTool("dcmpsprt", args);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const fs::path job = StoredPrint();
    ASSERT_FALSE(job.empty()) << made.output.toStdString();

    auto sent = RunTool("dcmprscu", {"-v", "-c", Cfg(), "-p", "OURS", "--medium-type", "FILM",
                                     QString::fromStdString(job.string())});
    EXPECT_EQ(sent.exitCode, 0) << sent.output.toStdString();
    EXPECT_FALSE(sent.output.contains("rror")) << sent.output.toStdString();

    const std::vector<fs::path> files = PrintFiles();
    ASSERT_EQ(files.size(), c.images.size()) << sent.output.toStdString();
    EXPECT_EQ(m_ctrl->GetPrinttotle(), static_cast<int>(c.images.size()));
    // The images dcmpsprt rendered are the ones printed (dcmprscu sends them as 8
    // bits: compared by their size).
    auto pixelsOf = [](const std::string& text) {
        std::smatch rows, columns;
        std::regex_search(text, rows, std::regex(R"(\(0028,0010\) US (\d+))"));
        std::regex_search(text, columns, std::regex(R"(\(0028,0011\) US (\d+))"));
        return rows.str(1) + "x" + columns.str(1);
    };
    std::set<std::string> rendered, printed;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(m_dir.Path() / "database"))
        if (e.path().filename().string().starts_with("HG_"))
            rendered.insert(pixelsOf(storage_test::DataSetText(e.path())));
    std::set<std::string> positions;
    for (const fs::path& f : files) {
        const std::string text = storage_test::DataSetText(f);
        EXPECT_NE(text.find("(7fe0,0010)"), std::string::npos) << text.substr(0, 1000);
        printed.insert(pixelsOf(text));
        std::smatch m;
        if (std::regex_search(text, m, std::regex(R"(\(2020,0010\) US (\d+))")))
            positions.insert(m[1]);
    }
    std::set<std::string> wanted;
    for (std::size_t i = 1; i <= c.images.size(); ++i)
        wanted.insert(std::to_string(i));
    EXPECT_EQ(positions, wanted);
    EXPECT_EQ(rendered.size(), 2u);  // the CT's size and the MR's
    EXPECT_EQ(printed, rendered);
    // Nothing of the print job stays in the working folder.
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir.Path() / "temp"))
        EXPECT_NE(e.path().extension(), ".dcm") << e.path();
}

// 2 × 2: the printer, a film session, a film box, four image boxes, the print and
// the deletes are ten requests on dcmprscu's one association.
INSTANTIATE_TEST_SUITE_P(Layouts, PrintJobTest,
                         ::testing::Values(PrintJobCase{"OneByTwo", 1, 2, {"CT_small.dcm", "MR_small.dcm"}},
                                           PrintJobCase{"TwoByTwo", 2, 2,
                                                        {"CT_small.dcm", "MR_small.dcm",
                                                         "CT_small.dcm", "MR_small.dcm"}}),
                         [](const ::testing::TestParamInfo<PrintJobCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
