// Splitting control-host script lines into member, put flag and argument tokens.

#include "outside/control_host/ScriptLine.h"

#include <gtest/gtest.h>

namespace control_host {
namespace {

// One row of the table: the text given to ParseScriptLine and what it should report; word, dispid,
// put and args are compared only for lines that are neither empty nor malformed.
struct LineCase {
    const char* line;
    bool empty;
    const char* word;
    // Set for a line that starts with '#' and a number, which leaves word empty; for example
    // "#-552" gives -552.
    std::optional<int> dispid;
    // True for a "name = value" line, as in the temppath case.
    bool put;
    std::vector<ScriptToken> args;
    bool malformed;
};

TEST(ControlHostScriptLine, SplitsLines)
{
    // Builds an expected token. The quoted flag keeps a quoted "" (an empty but quoted token)
    // apart from no token at all.
    auto t = [](const char* text, bool quoted = false) {
        return ScriptToken{QString::fromUtf8(text), quoted};
    };
    // Blanks inside quotes are kept as written. A quoted "=" stays plain text. An unclosed quote,
    // text right after a closing quote, an unknown escape such as \q, a non-numeric '#' id and a
    // quoted member name each set error.
    const LineCase cases[] = {
        {"", true, "", std::nullopt, false, {}, false},
        {"   // a comment", true, "", std::nullopt, false, {}, false},
        {"; another", true, "", std::nullopt, false, {}, false},
        {"CreateGate STORE 127.0.0.1 104", false, "CreateGate", std::nullopt, false,
         {t("STORE"), t("127.0.0.1"), t("104")}, false},
        {"#3 \"text with  blanks\" 5", false, "", 3, false, {t("text with  blanks", true), t("5")}, false},
        {"#-552", false, "", -552, false, {}, false},
        {"temppath = \"/tmp/新 建/\"", false, "temppath", std::nullopt, true, {t("/tmp/新 建/", true)}, false},
        {"Echo \"say \\\"hi\\\" \\\\ now\" \"\"", false, "Echo", std::nullopt, false,
         {t("say \"hi\" \\ now", true), t("", true)}, false},
        {"Echo \"=\"", false, "Echo", std::nullopt, false, {t("=", true)}, false},  // quoted = is text
        {"Echo \"open", false, "Echo", std::nullopt, false, {}, true},
        {"Echo \"a\"b", false, "Echo", std::nullopt, false, {}, true},
        {"Echo \"\\q\"", false, "Echo", std::nullopt, false, {}, true},
        {"#x 1", false, "", std::nullopt, false, {}, true},
        {"\"Echo\" 1", false, "", std::nullopt, false, {}, true},
    };
    for (const LineCase& c : cases) {
        const ScriptLine line = ParseScriptLine(QString::fromUtf8(c.line));
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line.empty, c.empty);
        // The parser's message is printed, so an unexpected result shows why.
        EXPECT_EQ(!line.error.isEmpty(), c.malformed) << line.error.toStdString();
        // A malformed or empty line carries no tokens worth comparing.
        if (c.malformed || c.empty)
            continue;
        EXPECT_EQ(line.word, QString::fromUtf8(c.word));
        EXPECT_EQ(line.dispid, c.dispid);
        EXPECT_EQ(line.put, c.put);
        EXPECT_EQ(line.args, c.args);
    }
}

// "name := call" puts the name in resultName and parses the rest as an ordinary call; "$x" stays
// literal text.
TEST(ScriptLineNamedResult, NameAndCallAreSplit)
{
    const ScriptLine line = ParseScriptLine(u"hd := AddFile $x \"a b\" 0");
    EXPECT_TRUE(line.error.isEmpty());
    EXPECT_EQ(line.resultName, "hd");
    EXPECT_EQ(line.word, "AddFile");
    ASSERT_EQ(line.args.size(), 3u);
    EXPECT_EQ(line.args[0].text, "$x");
    // A name that starts with a digit, a name with '-', and ":=" with no call after it must each
    // give an error.
    for (const char16_t* bad : {u"1x := NewDicom", u"a-b := NewDicom", u"hd :="})
        EXPECT_FALSE(ParseScriptLine(bad).error.isEmpty()) << QString::fromUtf16(bad).toStdString();
    EXPECT_TRUE(ParseScriptLine(u"NewDicom").resultName.isEmpty());
}

}  // namespace
}  // namespace control_host
