// The print configuration file against python-made fixtures (a scripted settings
// dialog run saves byte for byte what python packs; hostile files load bounded),
// the settings dialog's handlers, and its Qt face driven through its controls.

#include "viewer/controls/print/CPrintSettingsDlg.h"
#include "viewer/controls/print/PrintConfigFile.h"
#include "viewer/controls/print/PrintSettingsLogic.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Runs make_print_config.py into a fresh temporary directory, which then holds both the fixture
// files and anything a test saves there; Ok is false when the directory is invalid or the script
// fails, so each test asserts it before using Path.
class ConfigFixtures {
public:
    ConfigFixtures()
    {
        const char* source = std::getenv("PROJECT_SOURCE_DIR");
        const std::string script =
            std::string(source ? source : ".") + "/viewer/controls/print/tests/make_print_config.py";
        // The && skips the script when the directory could not be made, and std::system returns 0
        // only when the shell ran the script and it exited with status 0.
        m_ok = m_dir.isValid() && std::system(("/usr/bin/python3 '" + script + "' '" + Dir() + "'").c_str()) == 0;
    }
    bool Ok() const { return m_ok; }
    std::string Dir() const { return m_dir.path().toStdString(); }
    std::string Path(const char* name) const { return Dir() + "/" + name; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps saved bytes unchanged for exact comparison; a file that cannot be opened
    // reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Layout names in list order, compared both with what a configuration holds and with the order its
// load or save callbacks fired.
std::vector<std::string> Names(const PrintConfig& config)
{
    std::vector<std::string> names;
    for (const auto& record : config.layouts)
        names.push_back(LayoutName(*record));
    return names;
}

// Builds a record directly rather than through the dialog, so a test can seed a configuration with
// known names and indexes.
void AddLayout(PrintConfig& config, const char* name, int col, int row)
{
    auto record = std::make_unique<PrintLayoutRecord>();
    SetFieldText(record->name, sizeof record->name, QString::fromUtf8(name));
    record->columnIndex = col;
    record->rowIndex = row;
    config.layouts.push_back(std::move(record));
}

}  // namespace

TEST(PrintConfigFile, ScriptedDialogRunSavesThePythonFixture)
{
    ConfigFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    PrintConfig config;
    PrintSettingsLogic dialog(config);
    dialog.Open();
    // The first added entry is retitled and given row index 1 and column index 2; nothing reaches
    // the record until ModifyLayout.
    dialog.AddLayout();
    dialog.TitleChanged(QStringLiteral("两行三列"));
    dialog.RowChanged(1);
    dialog.ColumnChanged(2);
    dialog.ModifyLayout();
    dialog.AddLayout();
    dialog.TitleChanged(QStringLiteral("1x1"));
    dialog.RowChanged(0);
    dialog.ColumnChanged(0);
    dialog.ModifyLayout();
    // A third entry is added and then deleted at selection 2, leaving the two records the size
    // check below counts.
    dialog.AddLayout();
    dialog.SelectionChanged(2);
    dialog.DeleteLayout();
    dialog.SetOutput(1);
    dialog.medium = 2;
    dialog.destination = 1;
    dialog.magnification = 1;
    dialog.priority = 2;
    dialog.orientation = 1;
    dialog.filmSize = 6;
    dialog.printType = 0;
    dialog.trim = 1;
    dialog.host = QStringLiteral("127.0.0.1");
    // The trailing letters are dropped when the port is parsed, as the ParsePort case "104abc" →
    // 104 shows.
    dialog.port = QStringLiteral("104abc");
    dialog.calledTitle = QStringLiteral("PRINT_SCP");
    dialog.Ok();

    const std::string path = fixtures.Path("saved.cfg");
    std::vector<std::string> fired;
    ASSERT_TRUE(config.Save(path, [&](const PrintLayoutRecord& r) { fired.push_back(LayoutName(r)); }));
    const std::string saved = ReadAll(path);
    // A 204-byte header plus 48 bytes per layout record: 204 + 2 × 48 = 300 bytes.
    EXPECT_EQ(saved.size(), 204u + 48u * 2);
    EXPECT_EQ(saved, ReadAll(fixtures.Path("expected_saved.cfg")));
    // Save fires the callback once per record, in list order.
    EXPECT_EQ(fired, Names(config));

    // Loaded back: the same records, fired in file order.
    PrintConfig loaded;
    fired.clear();
    ASSERT_TRUE(loaded.Load(path, [&](const PrintLayoutRecord& r) { fired.push_back(LayoutName(r)); }));
    EXPECT_EQ(fired, Names(config));
    // Bytes() after Load matches the file, so a save and load round trip keeps every byte.
    EXPECT_EQ(loaded.Bytes(), saved);
}

TEST(PrintConfigFile, HostileFilesLoadBounded)
{
    ConfigFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    struct Case {
        const char* file;
        bool result;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"huge_count.cfg", true, {"A", "B"}},      // only the complete records
        {"no_nul.cfg", true, {std::string(39, 'N')}},
        {"index99.cfg", true, {"bad", "ok"}},
        {"short.cfg", false, {}},                  // shorter than the header
        {"empty.cfg", false, {}},
        {"missing.cfg", true, {}},                 // no file: an empty configuration
        {"fifo.cfg", true, {}},                    // a FIFO nobody writes to: as no file, at once
        {"zero.cfg", true, {}},                    // a link to an endless device: likewise
    };
    // The FIFO and the link to /dev/zero are made here, beside the fixtures; the cases expect both
    // to load at once as if no file existed.
    ASSERT_EQ(::mkfifo(fixtures.Path("fifo.cfg").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", fixtures.Path("zero.cfg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PrintConfig config;
        // Each configuration starts with a "left over" record, so the checks prove Load replaces
        // the layout list rather than appending, even when it returns false.
        AddLayout(config, "left over", 1, 1);
        std::vector<std::string> fired;
        EXPECT_EQ(config.Load(fixtures.Path(c.file), [&](const PrintLayoutRecord& r) { fired.push_back(LayoutName(r)); }),
                  c.result);
        EXPECT_EQ(Names(config), c.names);
        EXPECT_EQ(fired, c.names);
        // The header count matches the records actually kept, e.g. 2 for huge_count.cfg rather
        // than the count the file claims.
        EXPECT_EQ(config.header.count, std::int32_t(c.names.size()));
    }

    PrintConfig config;
    ASSERT_TRUE(config.Load(fixtures.Path("no_nul.cfg")));
    // A 48-byte field with no terminating NUL yields 47 characters.
    EXPECT_EQ(FieldText(config.header.title, 48), QString(47, u'T'));
    EXPECT_EQ(FieldText(config.header.host, 48), QString(47, u'H'));

    ASSERT_TRUE(config.Load(fixtures.Path("index99.cfg")));
    const PrintConfigHeader& h = config.header;
    // Out-of-range values load as 0: port 70000, every header index, and the "bad" record's column
    // and row, while "ok" keeps 15 and 15.
    EXPECT_EQ(h.port, 0);  // 70000 is no port
    EXPECT_EQ(std::vector<int>({h.medium, h.destination, h.magnification, h.priority, h.orientation, h.filmSize,
                                h.printType, h.trim}),
              std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(config.layouts[0]->columnIndex, 0);
    EXPECT_EQ(config.layouts[0]->rowIndex, 0);
    EXPECT_EQ(config.layouts[1]->columnIndex, 15);
    EXPECT_EQ(config.layouts[1]->rowIndex, 15);
}

TEST(PrintConfigFile, SaveLeavesTheOldFileWhenItCannotWrite)
{
    QTemporaryDir dir;
    PrintConfig config;
    AddLayout(config, "a", 0, 0);
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(config.Save(dir.path().toStdString() + "/no/such/folder/print.cfg"));
    const std::string path = dir.path().toStdString() + "/print.cfg";
    ASSERT_TRUE(config.Save(path));
    const std::string before = ReadAll(path);
    // One record: 204 + 48 = 252 bytes.
    EXPECT_EQ(before.size(), 204u + 48u);
    // A folder where the file should be: refused, and nothing is left beside it.
    std::filesystem::create_directory(dir.path().toStdString() + "/taken.cfg");
    EXPECT_FALSE(config.Save(dir.path().toStdString() + "/taken.cfg"));
    // Only print.cfg and the taken.cfg folder remain, so the refused save leaves no partial file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                            std::filesystem::directory_iterator()),
              2);
    EXPECT_EQ(ReadAll(path), before);
}

TEST(PrintSettingsLogic, LayoutListHandlers)
{
    PrintConfig config;
    {
        SCOPED_TRACE("empty list");
        PrintSettingsLogic dialog(config);
        dialog.Open();
        // With no layouts there is no selection, both indexes are -1, and neither Delete nor
        // Modify is enabled.
        EXPECT_EQ(dialog.listIndex, -1);
        EXPECT_TRUE(dialog.layoutTitle.isEmpty());
        EXPECT_EQ(dialog.rowIndex, -1);
        EXPECT_EQ(dialog.columnIndex, -1);
        EXPECT_FALSE(dialog.DeleteEnabled());
        EXPECT_FALSE(dialog.ModifyEnabled());
    }
    AddLayout(config, "Two", 1, 1);
    AddLayout(config, "Three", 2, 2);
    AddLayout(config, "Four", 3, 3);
    PrintSettingsLogic dialog(config);
    dialog.Open();
    EXPECT_EQ(dialog.listIndex, 0);
    EXPECT_EQ(dialog.layoutTitle, QStringLiteral("Two"));
    EXPECT_EQ(dialog.columnIndex, 1);

    // Titles are compared without regard to letter case, so a title equal to another entry's keeps
    // Modify disabled.
    dialog.TitleChanged(QStringLiteral("tHREE"));  // equals an entry in other letter case
    EXPECT_FALSE(dialog.ModifyEnabled());
    dialog.TitleChanged(QStringLiteral("Five"));
    EXPECT_TRUE(dialog.ModifyEnabled());

    // Modify is enabled only while the edited column or row differs from the selected record;
    // setting either back disables it again.
    dialog.SelectionChanged(1);
    EXPECT_FALSE(dialog.ModifyEnabled());
    EXPECT_TRUE(dialog.DeleteEnabled());
    dialog.ColumnChanged(5);
    EXPECT_TRUE(dialog.ModifyEnabled());
    dialog.ColumnChanged(2);
    EXPECT_FALSE(dialog.ModifyEnabled());
    dialog.RowChanged(0);
    EXPECT_TRUE(dialog.ModifyEnabled());
    dialog.RowChanged(2);
    EXPECT_FALSE(dialog.ModifyEnabled());

    // "添加" twice: the second refused while "新配置项" exists.
    dialog.AddLayout();
    dialog.AddLayout();
    EXPECT_EQ(Names(config).size(), 4u);
    // The single new entry is selected with column and row index 1.
    EXPECT_EQ(dialog.listIndex, 3);
    EXPECT_EQ(dialog.columnIndex, 1);
    EXPECT_EQ(dialog.rowIndex, 1);

    // A title of 20 double-byte characters is cut to 19 (39 bytes hold no 20th).
    dialog.TitleChanged(QString(20, QChar(0x4E2D)));
    dialog.ModifyLayout();
    EXPECT_EQ(LayoutName(*config.layouts[3]).size(), 38u);
    EXPECT_EQ(dialog.Entries()[3], QString(19, QChar(0x4E2D)));

    // Deleting the last entry leaves no selection and "删除" disabled.
    dialog.SelectionChanged(3);
    dialog.DeleteLayout();
    dialog.SelectionChanged(2);
    dialog.DeleteLayout();
    EXPECT_EQ(dialog.listIndex, -1);
    EXPECT_FALSE(dialog.DeleteEnabled());
    dialog.SelectionChanged(0);
    dialog.DeleteLayout();  // the entry now at 0 is selected
    EXPECT_EQ(dialog.listIndex, 0);
    EXPECT_EQ(dialog.layoutTitle, QStringLiteral("Three"));
    EXPECT_EQ(Names(config), std::vector<std::string>({"Three"}));
}

TEST(PrintSettingsLogic, OkFillsTheHeader)
{
    struct PortCase {
        const char* text;
        int port;
    };
    // Leading spaces are skipped, trailing text after the digits is ignored, and empty,
    // non-numeric, or above 65535 gives 0.
    const PortCase ports[] = {{"104", 104}, {"104abc", 104}, {"", 0}, {"abc", 0}, {"0", 0},
                              {"65535", 65535}, {"65536", 0}, {"99999999999", 0}, {" 11112", 11112}};
    for (const PortCase& c : ports)
        EXPECT_EQ(PrintSettingsLogic::ParsePort(QString::fromUtf8(c.text)), c.port) << c.text;

    PrintConfig config;
    config.header.flags = 0x80000001u;
    PrintSettingsLogic dialog(config);
    // Output starts at 1 from these flags.
    EXPECT_EQ(dialog.output, 1);
    dialog.SetOutput(0);
    dialog.host = QString(50, u'1');
    // 30 characters × 2 bytes = 60 bytes; the 47 usable bytes of the 48-byte field hold 23
    // characters (46 bytes).
    dialog.calledTitle = QString(30, QChar(0x4E2D));  // 60 bytes: 23 characters fit
    dialog.Ok();
    // Choosing output 0 clears the whole flags word, including the high bit set above.
    EXPECT_EQ(config.header.flags, 0u);
    EXPECT_EQ(FieldText(config.header.host, 48), QString(47, u'1'));
    EXPECT_EQ(FieldText(config.header.title, 48), QString(23, QChar(0x4E2D)));
}

TEST(PrintSettingsDialog, FaceDrivesTheLogic)
{
    PrintConfig config;
    AddLayout(config, "2x2", 1, 1);
    AddLayout(config, "3x3", 2, 2);
    CPrintSettingsDlg dlg(config);
    // Controls are looked up by numeric ID; 229 is the layout list, filled from the two seeded
    // records with the first selected.
    auto* list = qobject_cast<QListWidget*>(dlg.Control(229));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(dlg.Control(203)->isEnabled());
    EXPECT_FALSE(dlg.Control(206)->isEnabled());
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.Control(235))->count(), 8);
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.Control(227))->currentIndex(), 1);

    list->setCurrentRow(1);
    EXPECT_TRUE(dlg.Control(203)->isEnabled());
    // Selecting row 1 loads that record's column index 2 into combo 228.
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.Control(228))->currentIndex(), 2);
    qobject_cast<QComboBox*>(dlg.Control(228))->setCurrentIndex(4);
    EXPECT_TRUE(dlg.Control(206)->isEnabled());
    // Clicking 206 writes column index 4 into record 1 and disables itself, since the fields now
    // match the record.
    qobject_cast<QPushButton*>(dlg.Control(206))->click();
    EXPECT_EQ(config.layouts[1]->columnIndex, 4);
    EXPECT_FALSE(dlg.Control(206)->isEnabled());

    // Button 202 adds and selects the default-named entry.
    qobject_cast<QPushButton*>(dlg.Control(202))->click();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("新配置项"));

    // Radio 205, combo 230 at index 2 and button 1 together accept the dialog and write
    // kPrintOnFilm and medium 2 into the header.
    qobject_cast<QRadioButton*>(dlg.Control(205))->click();
    qobject_cast<QComboBox*>(dlg.Control(230))->setCurrentIndex(2);
    qobject_cast<QPushButton*>(dlg.Control(1))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(config.header.flags, kPrintOnFilm);
    EXPECT_EQ(config.header.medium, 2);
}
