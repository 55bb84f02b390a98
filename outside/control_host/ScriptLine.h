#pragma once
// One line of a control-host script split into its parts: a command word or a
// member (by name, or by DISPID written "#6" / "#-552"), an optional "=" that
// makes the call a property put, and the argument tokens. Tokens are separated
// by blanks; a token in double quotes may hold blanks and the escapes \" \\ \n \t.
// Blank lines and lines starting with "//" or ";" are comments. Malformed lines
// (an unterminated quote, "#" without a number) give an error text.
// "name := Member args" keeps the call's result under name; an unquoted
// argument "$name" then stands for that result.

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>
#include <vector>

namespace control_host {

struct ScriptToken {
    QString text;
    bool quoted = false;

    friend bool operator==(const ScriptToken&, const ScriptToken&) = default;
};

struct ScriptLine {
    bool empty = true;             // blank or comment
    QString word;                  // the member name or command word; empty with a DISPID
    std::optional<int> dispid;     // "#n"
    bool put = false;              // "Name = value"
    QString resultName;            // "name := ..." (letters, digits, '_')
    std::vector<ScriptToken> args;
    QString error;                 // non-empty when the line is malformed
};

ScriptLine ParseScriptLine(QStringView line);

}  // namespace control_host
