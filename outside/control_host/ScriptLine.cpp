/*
 * Turns one script line into a ScriptLine. It trims the line, marks blank and comment lines as
 * empty, splits the rest into tokens that respect quotes and escapes, and peels off an optional
 * "name :=" prefix. It then reads the head token as either a #DISPID or a word, and an optional
 * "=" as a property put. Faults are not thrown: they are left in `error`, and `empty` stays true
 * only for blank and comment lines.
 */
#include "outside/control_host/ScriptLine.h"

#include <algorithm>

namespace control_host {

namespace {

// Splits into tokens; false with `error` set on an unterminated quote or a bad escape.
bool Tokenize(QStringView line, std::vector<ScriptToken>& tokens, QString& error)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    // Each pass skips blanks and then reads exactly one token, quoted or bare.
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        ScriptToken token;
        if (line[i] == u'"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            // Stops at the first quote that is not escaped; a backslash takes the next character
            // as its escape.
            while (i < n) {
                const QChar c = line[i++];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c != u'\\') {
                    token.text += c;
                    continue;
                }
                // A backslash as the last character leaves `closed` false, so the line is reported
                // as unterminated quoted text.
                if (i >= n)
                    break;
                const QChar e = line[i++];
                if (e == u'n')
                    token.text += u'\n';
                else if (e == u't')
                    token.text += u'\t';
                else if (e == u'r')
                    token.text += u'\r';
                else if (e == u'"' || e == u'\\')
                    token.text += e;
                else {
                    error = QStringLiteral("unknown escape \\%1").arg(e);
                    return false;
                }
            }
            if (!closed) {
                error = QStringLiteral("unterminated quoted text");
                return false;
            }
            // For example "\"ab\"cd" is refused rather than split into ab and cd.
            if (i < n && !line[i].isSpace()) {
                error = QStringLiteral("quoted text must be followed by a blank");
                return false;
            }
        } else {
            // Bare tokens keep quotes and backslashes literally, so a"b is the single token a"b.
            while (i < n && !line[i].isSpace())
                token.text += line[i++];
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

}  // namespace

ScriptLine ParseScriptLine(QStringView line)
{
    ScriptLine out;
    const QStringView trimmed = line.trimmed();
    // The comment markers are tested after trimming, so indented comments count too.
    if (trimmed.isEmpty() || trimmed.startsWith(u"//") || trimmed.startsWith(u';'))
        return out;
    out.empty = false;
    std::vector<ScriptToken> tokens;
    // Tokenizing the trimmed, non-empty text always yields at least one token when it succeeds.
    if (!Tokenize(trimmed, tokens, out.error))
        return out;
    // ":=" must be a token of its own, so "x:=Add" is a single token and is read as a member name.
    if (tokens.size() >= 2 && !tokens[0].quoted && !tokens[1].quoted && tokens[1].text == QLatin1String(":=")) {
        const QString& name = tokens[0].text;
        // The check uses QChar::isLetterOrNumber, so Unicode letters and digits are accepted; only
        // a leading digit is refused.
        const bool valid = !name.isEmpty() && !name.front().isDigit() &&
                           std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
        if (!valid || tokens.size() < 3) {
            // For example "1x := Add" gives "bad result name 1x", and "x :=" alone gives "nothing
            // to call after :=".
            out.error = valid ? QStringLiteral("nothing to call after :=") : QStringLiteral("bad result name %1").arg(name);
            return out;
        }
        out.resultName = name;
        tokens.erase(tokens.begin(), tokens.begin() + 2);
    }
    // At least one token remains here: either no prefix was removed, or the size check at 323
    // guaranteed three or more tokens before two were erased.
    const ScriptToken& head = tokens.front();
    if (head.quoted) {
        out.error = QStringLiteral("a line starts with a member name or #DISPID");
        return out;
    }
    if (head.text.startsWith(u'#')) {
        bool ok = false;
        // A sign is accepted, so "#-552" gives -552, while "#" alone or "#6a" fails.
        const int id = head.text.mid(1).toInt(&ok, 10);
        if (!ok) {
            out.error = QStringLiteral("bad DISPID %1").arg(head.text);
            return out;
        }
        out.dispid = id;
    } else {
        out.word = head.text;
    }
    std::size_t first = 1;
    // "=" counts only as the second, unquoted token; in "a = b c" the put carries the arguments b
    // and c.
    if (tokens.size() > 1 && !tokens[1].quoted && tokens[1].text == QLatin1String("=")) {
        out.put = true;
        first = 2;
    }
    // Each token keeps its quoted flag, so a later step can tell an unquoted "$name" apart from
    // the quoted text "$name".
    out.args.assign(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.end());
    return out;
}

}  // namespace control_host
