// Settings of the FTP control: the INI file, the protected password, the settings
// dialog's logic and the data source definition.
#include "intake/ftp/CSkiffleCtrl.h"
#include "intake/ftp/FtpConfigForm.h"
#include "intake/ftp/SecretBox.h"
#include "intake/ftp/SkiffleModule.h"
#include "intake/ftp/SkiffleSettings.h"
#include "intake/ftp/testing/FtpTestBench.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/ProfileFile.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using skiffle_test::Workplace;

// Reads in binary so that GBK bytes are compared exactly as stored; a file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folder runs up to and including the last slash, and the pattern is whatever follows it. For
// example, "/a/b/c" gives "/a/b/" and "c". With no slash the folder is empty, and an empty
// remainder gives the pattern "*".
TEST(SkiffleSettings, RemoteFolderIsTempUpToItsLastSlash)
{
    const struct {
        const char* temp;
        const char* folder;
        const char* pattern;
    } cases[] = {
        {"/scanner/images/*.img", "/scanner/images/", "*.img"},
        {"images/", "images/", "*"},
        {"*.img", "", "*.img"},
        {"", "", "*"},
        {"/a/b/c", "/a/b/", "c"},
    };
    for (const auto& c : cases) {
        // Streaming the input names the failing case in the test output.
        EXPECT_EQ(skiffle::RemoteFolder(c.temp), c.folder) << c.temp;
        EXPECT_EQ(skiffle::RemotePattern(c.temp), c.pattern) << c.temp;
    }
}

// A fresh workplace has no INI yet, so every value comes from Load's fallbacks.
TEST(SkiffleSettings, MissingIniGivesTheDefaultRootAndEmptySettings)
{
    Workplace place;
    skiffle::SkiffleSettings settings = skiffle::SkiffleSettings::Load(place.Ini());
    EXPECT_EQ(settings.uidRoot, "1.9.46.345678.89.4.1.8");
    EXPECT_TRUE(settings.device.empty() && settings.host.empty() && settings.user.empty() &&
                settings.password.empty() && settings.temp.empty());
}

TEST(SkiffleSettings, PasswordIsStoredProtectedAndPlainValuesStillRead)
{
    Workplace place;
    skiffle::SkiffleSettings settings;
    settings.device = std::string(skiffle::kDeviceP8);
    settings.host = "scanner.local";
    settings.user = "mr";
    // Mixes ASCII, '=' and non-ASCII characters, so that a round trip through the protected form
    // and the GBK file is exercised.
    settings.password = "s3cret=密码";
    settings.temp = "/img/*.p8";
    ASSERT_TRUE(settings.SaveFtp(place.Ini()).ok());

    std::string file = ReadAll(place.Ini());
    // Only the ASCII part is searched for, because the non-ASCII part would not appear as UTF-8
    // bytes in the file anyway.
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_NE(file.find("password=enc:v1:"), std::string::npos);
    // The device text is kept in GBK, as the system's files are.
    EXPECT_NE(file.find(*platform::Utf8ToGbk(std::string(skiffle::kDeviceP8))), std::string::npos);
    skiffle::SkiffleSettings read = skiffle::SkiffleSettings::Load(place.Ini());
    EXPECT_EQ(read.password, settings.password);
    EXPECT_EQ(read.device, settings.device);
    EXPECT_EQ(read.temp, settings.temp);
    // The key, and the file that keeps the password, are their owner's alone.
    for (const fs::path& secret : {skiffle::SecretBox().KeyFile(), fs::path(place.Ini())}) {
        struct stat st{};
        ASSERT_EQ(::stat(secret.c_str(), &st), 0);
        // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << secret;
    }

    // A plain value of an older file is used as it stands.
    platform::ProfileFile ini(place.Ini());
    // Overwrites the protected value with a plain one, as an older file would hold it.
    ASSERT_TRUE(ini.WriteString("Skiffle", "password", "plainpw").ok());
    EXPECT_EQ(skiffle::SkiffleSettings::Load(place.Ini()).password, "plainpw");
    // An altered protected value is not taken for a password.
    std::string stored = *skiffle::SecretBox().Protect("abc");
    // The ternary always changes the byte, whatever it held before.
    stored[10] = stored[10] == 'A' ? 'B' : 'A';  // a nonce byte
    // Reveal must give nothing rather than some wrong plaintext.
    EXPECT_FALSE(skiffle::SecretBox().Reveal(stored).has_value());
}

class FtpConfigFormTest : public ::testing::Test {
protected:
    Workplace m_place;
    skiffle::OdbcSource m_source;
    skiffle::FtpSession m_ftp;
    skiffle::SkiffleSettings m_settings;
    platform::RecordingMessageBox m_box;
    // Declared after m_box because members are built in order and the scope refers to the box;
    // every message shown during a test goes into m_box.
    platform::ScopedMessageBox m_scope{m_box};
    fs::path OdbcIni() const { return skiffle::OdbcSource::ConfigFolder() / "odbc.ini"; }
};

TEST_F(FtpConfigFormTest, ChangedDatabaseDefinesTheSourceUnchangedLeavesItAlone)
{
    skiffle::FtpConfigForm form(m_place.Ini(), m_place.CurrentPath());
    skiffle::FtpConfigValues values = form.Initial(m_settings);
    values.host = "h";
    values.database = "book.db";
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    // The source points at the current path with the chosen name appended, for example
    // CurrentPath() + "book.db".
    EXPECT_EQ(skiffle::OdbcSource::ConfiguredDatabase(), m_place.CurrentPath() + "book.db");
    EXPECT_EQ(skiffle::ReadDatabaseName(m_place.Ini()), "book.db");
    EXPECT_EQ(skiffle::SkiffleSettings::Load(m_place.Ini()).host, "h");

    // Same database again: odbc.ini is not rewritten.
    auto before = fs::last_write_time(OdbcIni());
    std::string content = ReadAll(OdbcIni());
    // The time is set back an hour so that any rewrite shows up even on a file system with coarse
    // timestamps; the content is compared as well.
    fs::last_write_time(OdbcIni(), before - std::chrono::hours(1));
    values = form.Initial(m_settings);
    EXPECT_EQ(values.database.toStdString(), "book.db");
    values.user = "other";
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    EXPECT_EQ(fs::last_write_time(OdbcIni()), before - std::chrono::hours(1));
    EXPECT_EQ(ReadAll(OdbcIni()), content);
    // Neither Apply call showed a message.
    EXPECT_TRUE(m_box.Texts().isEmpty());
}

TEST_F(FtpConfigFormTest, NextUseOpensTheNewlyChosenDatabase)
{
    m_place.MakeDatabase({{"in-book", 1}});
    fs::copy_file(m_place.Database(), m_place.Root() / "work" / "other.db");
    // The copy gets its own row, so each database can be told apart by its contents.
    storage_test::RunTool("sqlite3", {QString::fromStdString((m_place.Root() / "work" / "other.db").string()),
                                      "DELETE FROM file; INSERT INTO file VALUES ('in-other', 1);"});
    skiffle::FtpConfigForm form(m_place.Ini(), m_place.CurrentPath());
    // Opens the source afresh on each call, so it reads whichever database the last Apply defined.
    auto names = [&] {
        std::vector<std::string> values;
        EXPECT_TRUE(m_source.Open().ok());
        EXPECT_TRUE(m_source.QueryColumn("SELECT name FROM file", {}, values).ok());
        return values;
    };
    skiffle::FtpConfigValues values = form.Initial(m_settings);
    values.database = "book.db";
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    EXPECT_EQ(names(), std::vector<std::string>{"in-book"});
    values.database = "other.db";
    // Switching databases must make the next Open use the new file, not the one opened before.
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    EXPECT_EQ(names(), std::vector<std::string>{"in-other"});
}

TEST_F(FtpConfigFormTest, SourceThatCannotBeDefinedIsReported)
{
    // The data folder is a plain file: no odbc.ini can be written below it.
    platform::SetProgramFolder(m_place.Root() / "blocked");
    fs::create_directories(m_place.Root() / "blocked");
    std::ofstream(m_place.Root() / "blocked" / "data") << "x";
    skiffle::FtpConfigForm form(m_place.Ini(), m_place.CurrentPath());
    skiffle::FtpConfigValues values = form.Initial(m_settings);
    values.database = "book.db";
    EXPECT_FALSE(form.Apply(values, m_settings, m_source, m_ftp));
    // Exactly one message is expected, with exactly this text.
    EXPECT_EQ(m_box.Texts(), QStringList{QStringLiteral("DSN配置失败！！！")});
}

TEST_F(FtpConfigFormTest, ClearingTheRecordEmptiesTableFile)
{
    m_place.MakeDatabase({{"a", 1}, {"b", 0}});
    skiffle::FtpConfigForm form(m_place.Ini(), m_place.CurrentPath());
    skiffle::FtpConfigValues values = form.Initial(m_settings);
    values.database = "book.db";
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    EXPECT_EQ(m_place.FileRows().size(), 2u);
    values = form.Initial(m_settings);
    // Initial never carries over a previous clear request, even after an Apply.
    EXPECT_FALSE(values.clearRecord);
    values.clearRecord = true;
    ASSERT_TRUE(form.Apply(values, m_settings, m_source, m_ftp));
    EXPECT_TRUE(m_place.FileRows().empty());
}

TEST(SkiffleControl, ModuleMakesTheControlWithItsInterface)
{
    platform::ServerModule& module = SkiffleModule();
    EXPECT_EQ(module.Info().typeLibraryName, "SKIFFLELib");
    ASSERT_EQ(module.Classes().size(), 1u);
    EXPECT_EQ(module.Classes()[0].progId, "SKIFFLE.SkiffleCtrl.1");
    auto factory = module.GetClassObject(module.Classes()[0].clsid);
    ASSERT_TRUE(factory);
    std::unique_ptr<platform::IDispatchObject> control = factory->CreateInstance();
    ASSERT_TRUE(control);
    platform::Variant path(QStringLiteral("/tmp/x/"));
    // Each of the three dispids must keep the string put into it and give it back on get.
    for (int dispid : {1, 2, 3}) {
        ASSERT_TRUE(control->Invoke(dispid, platform::DispatchKind::PropertyPut, {&path, 1}).ok());
        platform::DispatchResult got = control->Invoke(dispid, platform::DispatchKind::PropertyGet);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.value.ToBStr().value_or(QString()), QStringLiteral("/tmp/x/"));
    }
    // After the puts, the control counts itself modified.
    EXPECT_TRUE(static_cast<CSkiffleCtrl*>(control->Widget())->IsModified());
}

}  // namespace
