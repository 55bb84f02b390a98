/*
 * Converts between shape records and the annotation string. The writer emits one "|"-led token per
 * record in vector order and ends with "|O". The reader looks for "|" and a letter, and cuts the
 * token at the next "|" (for texts, the next lone "|"). It then hands the body to small parsers
 * built on ReadInt and Expect, which advance a string_view and return false instead of throwing. A
 * failed token is dropped and the scan resumes where that token ended.
 */
#include "viewer/image/annotation/OverlayString.h"

#include <cstdio>
#include <cstdlib>

namespace {

void AppendInt(std::string& out, long long value) { out += std::to_string(value); }

void AppendRect(std::string& out, const Rect& r) {
    out += '(';
    AppendInt(out, r.left);
    out += ',';
    AppendInt(out, r.top);
    out += ',';
    AppendInt(out, r.right);
    out += ',';
    AppendInt(out, r.bottom);
    out += ')';
}

// Reads a number as "%d" does (leading blanks, optional sign); false when there
// is none or it leaves the coordinate range.
bool ReadInt(std::string_view& in, int& value, long long limit = kOverlayCoordinateLimit) {
    size_t i = 0;
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\n' || in[i] == '\r' || in[i] == '\f' ||
                             in[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) negative = in[i++] == '-';
    const size_t digits = i;
    // v is a long long checked after each digit, so a long run of digits fails once it passes
    // limit instead of overflowing; the limit itself, 2^20 by default, is accepted.
    long long v = 0;
    while (i < in.size() && in[i] >= '0' && in[i] <= '9') {
        v = v * 10 + (in[i] - '0');
        if (v > limit) return false;
        ++i;
    }
    // With no digit after the optional sign the read fails, and in is untouched because
    // remove_prefix runs only on success.
    if (i == digits) return false;
    value = int(negative ? -v : v);
    in.remove_prefix(i);
    return true;
}

bool Expect(std::string_view& in, char c) {
    if (in.empty() || in[0] != c) return false;
    in.remove_prefix(1);
    return true;
}

// "%d,%d,%d,%d".
bool ReadRect(std::string_view& in, Rect& r) {
    return ReadInt(in, r.left) && Expect(in, ',') && ReadInt(in, r.top) && Expect(in, ',') &&
           ReadInt(in, r.right) && Expect(in, ',') && ReadInt(in, r.bottom);
}

// The body of an R/E/L/M token: "l,t,r,b" (the closing parenthesis removed).
bool ParseRectBody(std::string_view body, Rect& r) { return ReadRect(body, r) && body.empty(); }

// The body of an A/P token: "n(l,t,r,b)(x1,y1,...,xn,yn" with nothing else.
bool ParsePointBody(std::string_view body, OverlayRecord& record) {
    int n = 0;
    if (!ReadInt(body, n) || n < 1) return false;
    // Each point needs at least "0,0," of the text: a count beyond that is a lie.
    if (size_t(n) > body.size() / 4 + 1) return false;
    // After the count come the box in parentheses and the opening parenthesis of the points; the
    // caller already stripped the closing one.
    if (!Expect(body, '(') || !ReadRect(body, record.rect) || !Expect(body, ')') || !Expect(body, '('))
        return false;
    record.points.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        int x = 0, y = 0;
        if (!ReadInt(body, x) || !Expect(body, ',') || !ReadInt(body, y)) return false;
        // Commas separate points, so the last pair takes none: n = 2 reads "1,2,3,4" and leaves
        // nothing, while a fifth number left over makes body non-empty and the record is refused.
        if (i + 1 < n && !Expect(body, ',')) return false;
        record.points.emplace_back(x, y);
    }
    return body.empty();
}

// The body of a T token: "c(l,t,r,b)text" with the text still doubled.
bool ParseTextBody(std::string_view body, OverlayRecord& record) {
    int colour = 0;
    // The writer prints the colour as a signed 32-bit number, so a set high bit gives a negative
    // value; the larger limit and the casts restore the bit pattern, e.g. −1 reads back as
    // 0xFFFFFFFF.
    if (!ReadInt(body, colour, 0xFFFFFFFFLL)) return false;
    record.colour = ColorRef(uint32_t(colour));
    if (!Expect(body, '(') || !ReadRect(body, record.rect) || !Expect(body, ')')) return false;
    record.text.reserve(body.size());
    // The text runs to the end of the body, and each "||" collapses to one "|", so "a||b" becomes
    // "a|b".
    for (size_t i = 0; i < body.size(); ++i) {
        record.text += body[i];
        if (body[i] == '|' && i + 1 < body.size() && body[i + 1] == '|') ++i;
    }
    return true;
}

}  // namespace

std::string WriteOverlayString(const std::vector<OverlayRecord>& records) {
    std::string out;
    for (const OverlayRecord& r : records) {
        switch (r.letter) {
        case 'R': case 'E': case 'L': case 'M':
            out += '|';
            out += r.letter;
            AppendRect(out, r.rect);
            break;
        case 'A': case 'P':
            out += '|';
            out += r.letter;
            AppendInt(out, (long long)r.points.size());
            AppendRect(out, r.rect);
            out += '(';
            for (size_t i = 0; i < r.points.size(); ++i) {
                if (i != 0) out += ',';
                AppendInt(out, r.points[i].x());
                out += ',';
                AppendInt(out, r.points[i].y());
            }
            out += ')';
            break;
        case 'T': {
            out += "|T";
            AppendInt(out, int32_t(r.colour));
            // A text box is rewritten about its integer centre with half sizes rounded down:
            // (40,52,61,69) has centre (50,60) and halves 10 and 8, and is written (40,52,60,68).
            const int cx = (r.rect.left + r.rect.right) / 2, cy = (r.rect.top + r.rect.bottom) / 2;
            const int hw = std::abs(r.rect.left - r.rect.right) / 2, hh = std::abs(r.rect.top - r.rect.bottom) / 2;
            AppendRect(out, Rect{cx - hw, cy - hh, cx + hw, cy + hh});
            for (char c : r.text) {
                out += c;
                if (c == '|') out += '|';
            }
            break;
        }
        default: break;
        }
    }
    // Always appended, so an empty vector gives "|O".
    out += "|O";
    return out;
}

std::vector<OverlayRecord> ReadOverlayString(std::string_view s) {
    std::vector<OverlayRecord> records;
    size_t pos = 0;
    while (true) {
        const size_t bar = s.find('|', pos);
        // No "|" left, or one as the last character, ends the scan.
        if (bar == std::string_view::npos || bar + 1 >= s.size()) break;
        const char letter = s[bar + 1];
        if (letter == 'O') break;
        if (letter == 'R' || letter == 'E' || letter == 'L' || letter == 'M') {
            if (bar + 2 >= s.size() || s[bar + 2] != '(') {
                pos = bar + 2;  // no box follows: passed over
                continue;
            }
            // "|", the letter and "(" go; the token runs to the next "|".
            const size_t start = std::min(bar + 3, s.size());
            size_t end = s.find('|', start);
            if (end == std::string_view::npos) end = s.size();
            pos = end;
            // A body of one character or none cannot hold a box.
            if (end - start <= 1) continue;
            if (letter == 'R' && end + 1 < s.size() && s[end + 1] == '|') continue;
            OverlayRecord record;
            record.letter = letter;
            std::string_view body = s.substr(start, end - start);
            // The body must end in ")", stripped before the four numbers are read; "|R(1,2,3,4)x|"
            // is dropped here.
            if (body.empty() || body.back() != ')') continue;
            body.remove_suffix(1);
            if (ParseRectBody(body, record.rect)) records.push_back(std::move(record));
        } else if (letter == 'A' || letter == 'P') {
            // For these letters the count comes straight after the letter, so there is no "(" to
            // skip.
            const size_t start = bar + 2;
            size_t end = s.find('|', start);
            if (end == std::string_view::npos) end = s.size();
            pos = end;
            if (end - start <= 1) continue;
            std::string_view body = s.substr(start, end - start);
            if (body.back() != ')') continue;
            body.remove_suffix(1);
            OverlayRecord record;
            record.letter = letter;
            if (ParsePointBody(body, record)) records.push_back(std::move(record));
        } else if (letter == 'T') {
            const size_t start = bar + 2;
            // The text ends at the first "|" that is not one of a "||" pair.
            size_t end = start;
            while (end < s.size()) {
                if (s[end] == '|') {
                    if (end + 1 < s.size() && s[end + 1] == '|') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // pos lands on the terminating "|", or the end, where the next token starts.
            pos = end;
            if (end - start <= 1) continue;
            OverlayRecord record;
            record.letter = 'T';
            if (ParseTextBody(s.substr(start, end - start), record)) records.push_back(std::move(record));
        } else {
            pos = bar + 1;  // an unknown letter or a stray "|"
        }
    }
    return records;
}
