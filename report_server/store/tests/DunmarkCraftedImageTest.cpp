// The Dunmark program's image store offered studies whose image sources are
// crafted files (platform/dicom/testing/crafted_samples.py: an odd fragment, a
// basic offset table of one byte, values not a whole number of their unit, a
// transfer syntax padded with a space, elements out of order): none is copied,
// each ends the study's copy with a refusal, and the server stores the studies
// after them and answers the next client.
#include "intake/storage/testing/PeerTools.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

const QString kClient = QStringLiteral(SOURCE_DIR "/store_client.py");

// The crafted files and the samples they were made from (whose instance UID
// they keep, so that only their structure stands in the way of a copy).
const struct {
    const char* file;
    const char* sample;
} kCrafted[] = {
    {"odd-fragment.dcm", "JPEG-lossy.dcm"},   {"odd-offset-table.dcm", "SC_rgb_rle.dcm"},
    {"sl-2-bigendian.dcm", "MR_small_bigendian.dcm"}, {"syntax-space-dual.dcm", "MR_small_implicit.dcm"},
    {"at-6.dcm", "MR_small.dcm"},             {"of-6.dcm", "MR_small.dcm"},
    {"swapped.dcm", "MR_small.dcm"},          {"item-swapped.dcm", "MR_small.dcm"},
    {"item-vr.dcm", "MR_small.dcm"},
};

class DunmarkCraftedImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserTable users{};
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].name, "lee").ok());
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].code, "T01").ok());
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].password,
                                                      MakePasswordVerifier(*platform::Utf8ToGbk("pw")))
                        .ok());
        ASSERT_TRUE(SaveUserFile(m_base.File("user.config"), users).ok());
        ASSERT_TRUE(platform::testing::WriteCraftedSamples(m_files.Path()));
        m_port = test_support::FreeLoopbackPort();
        m_server = std::make_unique<test_support::SpawnedProgram>(
            std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/Dunmark",
            std::vector<std::string>{"PROGRAM_FOLDER=" + m_base.Path(), "SETTINGS_ROOT=" + m_settings.Path(),
                                     "DUNMARK_PORT=" + std::to_string(m_port), "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(m_server->WaitUntilListening(m_port, 15s));
    }
    static QJsonObject Study(const std::string& uid, const std::string& instance, const fs::path& file)
    {
        return QJsonObject{{"patient", "P1"},
                           {"date", "20261214"},
                           {"modality", "MR"},
                           {"series", QString::fromStdString(uid + ".1")},
                           {"images", QJsonArray{QJsonArray{QString::fromStdString(instance),
                                                            QString::fromStdString(file.string()), 10000}}}};
    }
    // A copy of CT_small with an instance UID of its own, as a study of its own.
    QJsonObject GoodStudy(const std::string& uid, std::string& instance)
    {
        instance = uid + ".1.1";
        const fs::path file = fs::path(m_files.Path()) / (instance + ".dcm");
        fs::copy_file(platform::testing::PydicomFile("CT_small.dcm"), file, fs::copy_options::overwrite_existing);
        auto r = storage_test::RunTool("dcmodify", {"-nb", "-m", QString::fromStdString("(0008,0018)=" + instance),
                                                    QString::fromStdString(file.string())});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return Study(uid, instance, file);
    }
    storage_test::ToolResult Store(const std::string& name, const QJsonObject& plan)
    {
        const fs::path path = fs::path(m_files.Path()) / (name + ".json");
        std::ofstream(path) << QJsonDocument(plan).toJson().toStdString();
        return storage_test::RunTool("/usr/bin/python3",
                                     {kClient, "store", QString::number(m_port), QString::fromStdString(name),
                                      QString::fromStdString(path.string())},
                                     120s);
    }
    // Every file the image store holds, by name.
    std::vector<std::string> StoredNames() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(fs::path(m_base.Path()) / "image", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                names.push_back(it->path().filename().string());
        return names;
    }

    TempFolder m_base;
    TempFolder m_settings;
    TempFolder m_files;
    int m_port = 0;
    std::unique_ptr<test_support::SpawnedProgram> m_server;
};

TEST_F(DunmarkCraftedImageTest, CraftedSourcesAreRefusedAndTheServerStoresOn)
{
    QJsonObject plan;
    QString expected;
    std::vector<std::string> refusedInstances;
    for (std::size_t i = 0; i < std::size(kCrafted); ++i) {
        const std::string uid = "1.2.826.0.1.3680043.2.46." + std::to_string(i + 1);
        const auto instance = platform::testing::DcmdumpValue(platform::testing::PydicomFile(kCrafted[i].sample),
                                                              "0008,0018");
        ASSERT_TRUE(instance.has_value()) << kCrafted[i].sample;
        refusedInstances.push_back(*instance);
        plan[QString::fromStdString(uid)] = Study(uid, *instance, fs::path(m_files.Path()) / kCrafted[i].file);
        expected += QString::fromStdString("stored " + uid + "\n");
    }
    std::string goodInstance;
    const std::string good = "1.2.826.0.1.3680043.2.46.99";
    plan[QString::fromStdString(good)] = GoodStudy(good, goodInstance);
    expected += QString::fromStdString("stored " + good + "\ndone");

    // The client's offers and answers go through whole: the server read every
    // source while the client waited for its next reply.
    const storage_test::ToolResult first = Store("crafted", plan);
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_EQ(first.output.trimmed(), expected);
    ASSERT_FALSE(m_server->WaitForExit(0ms).has_value()) << "Dunmark ended";

    const std::vector<std::string> stored = StoredNames();
    EXPECT_EQ(stored, std::vector<std::string>{goodInstance});
    for (const std::string& instance : refusedInstances)
        EXPECT_EQ(std::count(stored.begin(), stored.end(), instance), 0) << instance;

    // And the next client is served.
    std::string nextInstance;
    const std::string next = "1.2.826.0.1.3680043.2.46.100";
    const storage_test::ToolResult second = Store("next", QJsonObject{{QString::fromStdString(next),
                                                                       GoodStudy(next, nextInstance)}});
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(QString::fromStdString("stored " + next))) << second.output.toStdString();
    const std::vector<std::string> after = StoredNames();
    EXPECT_EQ(std::count(after.begin(), after.end(), nextInstance), 1);
    EXPECT_FALSE(m_server->WaitForExit(0ms).has_value()) << "Dunmark ended";
}

}  // namespace
