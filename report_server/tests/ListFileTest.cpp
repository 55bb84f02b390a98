/*
 * Checks the .LST list format and the editor model built on it. A file holds a selected-index line
 * followed by one item per line in GBK. LoadListFile fills a ListFileContent with that index and
 * the items, SaveListFile writes them back with CRLF endings, and both report through a status.
 * ListEditorModel keeps one path and is used in order: Load, edits through SetEditText, Add,
 * Delete and Select, then Save. Each case writes real files in a TempFolder and checks them byte
 * for byte, with iconv as an outside reader of the written GBK.
 */
#include "report_server/ListEditorModel.h"
#include "report_server/ListFile.h"

#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using test_support::RunProgram;
using test_support::TempFolder;

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the CR bytes, so CRLF endings can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next load reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ListFileTest, LoadsWhatTheFileHolds)
{
    const std::string longItem(300, 'x');  // longer than 254 bytes: one item, not two
    struct Case {
        const char* what;
        std::string bytes;
        int selected;
        std::vector<std::string> lines;
    };
    // Leading spaces and a plus sign are accepted on the index line. Both -1 and an unparsable
    // index select item 0. An index past the last item gives -1: 3 with three items, or 5 with
    // none. A bare LF also ends a line, a last line without an ending still counts, and empty
    // items are kept.
    const std::vector<Case> cases = {
        {"-1 selects the first", "-1\r\nA\r\nB\r\nC\r\n", 0, {"A", "B", "C"}},
        {"index", "  +2\r\nA\r\nB\r\nC\r\n", 2, {"A", "B", "C"}},
        {"index past the end", "3\r\nA\r\nB\r\nC\r\n", -1, {"A", "B", "C"}},
        {"no number", "x\r\nA\r\n", 0, {"A"}},
        {"empty item kept", "1\r\nA\r\n\r\nB\r\n", 1, {"A", "", "B"}},
        {"last line without end, LF ends", "0\nA\nB", 0, {"A", "B"}},
        {"long line whole", "0\r\n" + longItem + "\r\nB\r\n", 0, {longItem, "B"}},
        {"GBK", "0\r\n\xB7\xC5\xC9\xE4\xBF\xC6\r\n", 0, {"放射科"}},
        {"index only", "5\r\n", -1, {}},
    };
    TempFolder folder;
    // One path is reused and overwritten by each case. Its non-ASCII name means every load also
    // opens such a path.
    std::string path = folder.File("设备.LST");
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        ListFileContent content;
        ASSERT_TRUE(LoadListFile(path, content).ok()) << c.what;
        EXPECT_EQ(content.selected, c.selected) << c.what;
        EXPECT_EQ(content.lines, c.lines) << c.what;
    }

    // Bytes that are no GBK are refused, not guessed at.
    WriteBytes(path, "0\r\nA\r\n\xB7\r\n");
    ListFileContent content;
    EXPECT_FALSE(LoadListFile(path, content).ok());
    // The failed Load alone does not say why. MissingListFile separates absence from a damaged
    // file, which is how the editor can start a missing file as an empty list.
    EXPECT_FALSE(LoadListFile(folder.File("none.LST"), content).ok());
    EXPECT_TRUE(MissingListFile(folder.File("none.LST")));
}

TEST(ListFileTest, SavesGbkWithCrLfThatIconvReads)
{
    TempFolder folder;
    std::string path = folder.File("部门.LST");
    ListFileContent content{1, {"放射科", "", std::string(300, 'y'), "CT室"}};
    ASSERT_TRUE(SaveListFile(path, content).ok());
    std::string bytes = ReadBytes(path);
    // The 13 bytes are "1\r\n" (3), the first item's six bytes and its CRLF (8), then the empty
    // second item's bare CRLF (2).
    EXPECT_EQ(bytes.substr(0, 13), "1\r\n\xB7\xC5\xC9\xE4\xBF\xC6\r\n\r\n");
    // iconv exits with 0 only if every byte converts, and its output shows the 300-byte item
    // written whole rather than split.
    auto result = RunProgram({"iconv", "-f", "GBK", "-t", "UTF-8", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1\r\n放射科\r\n\r\n" + std::string(300, 'y') + "\r\nCT室\r\n");

    ListFileContent back;
    ASSERT_TRUE(LoadListFile(path, back).ok());
    EXPECT_EQ(back.lines, content.lines);
    EXPECT_EQ(back.selected, 1);

    // No selection is written as -1 (and reads back as the first line).
    content.selected = -1;
    ASSERT_TRUE(SaveListFile(path, content).ok());
    EXPECT_EQ(ReadBytes(path).substr(0, 4), "-1\r\n");

    // Text the file's code page cannot hold is refused and the file stays as it was.
    std::string before = ReadBytes(path);
    // Neither an unencodable item nor one holding a line break can be written, and neither refusal
    // changes the file.
    EXPECT_FALSE(SaveListFile(path, ListFileContent{0, {"ok", "emoji 😀"}}).ok());
    EXPECT_FALSE(SaveListFile(path, ListFileContent{0, {"two\r\nlines"}}).ok());
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(ListEditorModelTest, AddsDeletesAndSelectsAsTheEditorShows)
{
    TempFolder folder;
    ListEditorModel model(folder.File("检查组.LST"));
    ASSERT_TRUE(model.Load().ok());  // missing: empty list
    EXPECT_TRUE(model.Lines().empty());
    // An empty edit text disables Add, and an empty list disables Delete.
    EXPECT_FALSE(model.AddEnabled());
    EXPECT_FALSE(model.DeleteEnabled());

    // Each Add appends the edit text, clears it and selects the new last line, so after three adds
    // Selected is 2.
    for (const char* item : {"CT", "MR", "CT"}) {  // duplicates allowed
        model.SetEditText(item);
        EXPECT_TRUE(model.AddEnabled());
        model.Add();
        EXPECT_EQ(model.EditText(), "");
        EXPECT_FALSE(model.AddEnabled());
    }
    model.Add();  // empty edit: nothing
    EXPECT_EQ(model.Lines(), (std::vector<std::string>{"CT", "MR", "CT"}));
    EXPECT_EQ(model.Selected(), 2);

    model.Delete();  // the last line: the one before it is selected
    EXPECT_EQ(model.Selected(), 1);
    model.Select(0);
    model.Delete();  // the line now at its place is selected
    EXPECT_EQ(model.Lines(), (std::vector<std::string>{"MR"}));
    EXPECT_EQ(model.Selected(), 0);
    model.Delete();  // the only line
    EXPECT_EQ(model.Selected(), -1);
    EXPECT_FALSE(model.DeleteEnabled());
    model.Delete();

    model.SetEditText("US");
    model.Add();
    // The saved index is 0 because the single added line US is selected.
    ASSERT_TRUE(model.Save().ok());  // creates the file
    EXPECT_EQ(ReadBytes(folder.File("检查组.LST")), "0\r\nUS\r\n");
}

TEST(ListEditorModelTest, NeverSavesOverAFileItCouldNotReadAndReportsFailedWrites)
{
    TempFolder folder;
    std::string path = folder.File("设备.LST");
    const std::string damaged = "0\r\nCT\r\n\xFF\xFF\r\n";
    WriteBytes(path, damaged);
    ListEditorModel model(path);
    // The model refuses to Save after a failed Load, even once lines have been added, so the
    // unreadable file keeps its bytes.
    EXPECT_FALSE(model.Load().ok());
    model.SetEditText("MR");
    model.Add();
    EXPECT_FALSE(model.Save().ok());
    EXPECT_EQ(ReadBytes(path), damaged);

    // A file that cannot be replaced (a folder stands at its name): the save fails
    // and says so.
    std::string blocked = folder.File("部门.LST");
    // A directory standing at the file's path makes the replacement fail. The check afterwards
    // shows that the directory survives.
    std::filesystem::create_directory(blocked);
    ListEditorModel other(blocked);
    other.SetEditText("放射科");
    other.Add();
    EXPECT_FALSE(other.Save().ok());
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

}  // namespace
