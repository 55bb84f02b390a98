/*
 * Splits GBK bytes into one- or two-byte units by their byte ranges alone, through GbkUnitLength,
 * and builds cutting, searching, comparing and case folding on that one step. Each loop walks
 * units from the start, because a trail byte can equal an ASCII byte or a lead byte. A position is
 * known to be a boundary only after the units before it have been read.
 */
#include "platform/text/GbkText.h"

#include <algorithm>

namespace platform {
namespace {

unsigned char Byte(std::string_view text, std::size_t pos) { return static_cast<unsigned char>(text[pos]); }

unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Compares the unit of a at pa with the unit of b at pb (single bytes folded);
// advances both positions past them.
int CompareUnit(std::string_view a, std::size_t& pa, std::string_view b, std::size_t& pb)
{
    std::size_t la = GbkUnitLength(a, pa);
    std::size_t lb = GbkUnitLength(b, pb);
    unsigned char a0 = la == 1 ? FoldLower(Byte(a, pa)) : Byte(a, pa);
    unsigned char b0 = lb == 1 ? FoldLower(Byte(b, pb)) : Byte(b, pb);
    int result = int(a0) - int(b0);
    // When the first bytes match but one unit is a lone byte and the other a double-byte
    // character, the one-byte unit sorts first. So a lone lead byte never compares equal to the
    // start of a character.
    if (result == 0 && la != lb) result = la < lb ? -1 : 1;
    if (result == 0 && la == 2) result = int(Byte(a, pa + 1)) - int(Byte(b, pb + 1));
    pa += la;
    pb += lb;
    return result;
}

template <class Fold>
std::string FoldCase(std::string_view gbk, Fold fold)
{
    std::string out(gbk);
    for (std::size_t pos = 0; pos < out.size();) {
        // Unit lengths are read from the unchanged input, so the folded bytes written into out
        // cannot move a boundary.
        std::size_t length = GbkUnitLength(gbk, pos);
        if (length == 1) out[pos] = static_cast<char>(fold(Byte(gbk, pos)));
        pos += length;
    }
    return out;
}

}  // namespace

std::size_t GbkUnitLength(std::string_view gbk, std::size_t pos)
{
    if (pos >= gbk.size()) return 0;
    // A lead byte that is the last byte, or that is followed by a byte outside the trail range, is
    // a unit of its own.
    if (IsGbkLeadByte(Byte(gbk, pos)) && pos + 1 < gbk.size() && IsGbkTrailByte(Byte(gbk, pos + 1))) return 2;
    return 1;
}

std::string_view CutGbk(std::string_view gbk, std::size_t maxBytes)
{
    if (gbk.size() <= maxBytes) return gbk;
    std::size_t end = 0;
    // The loop ends because end stays at or below maxBytes, which is below gbk.size() here, so
    // each unit length is at least 1. Example: "a" plus a two-byte character with maxBytes 2 stops
    // at end 1.
    while (true) {
        std::size_t length = GbkUnitLength(gbk, end);
        if (end + length > maxBytes) break;
        end += length;
    }
    return gbk.substr(0, end);
}

std::size_t FindGbkChar(std::string_view gbk, char c, std::size_t from)
{
    for (std::size_t pos = from; pos < gbk.size(); pos += GbkUnitLength(gbk, pos)) {
        // The length check matters only when c is itself a lead-byte value: c then matches only
        // where that byte stands as a unit alone.
        if (gbk[pos] == c && GbkUnitLength(gbk, pos) == 1) return pos;
    }
    return std::string_view::npos;
}

std::size_t FindLastGbkChar(std::string_view gbk, char c)
{
    std::size_t found = std::string_view::npos;
    // Searches forward again and again rather than backward, since scanning from the end cannot
    // tell a trail byte from a single-byte character.
    for (std::size_t pos = FindGbkChar(gbk, c); pos != std::string_view::npos; pos = FindGbkChar(gbk, c, pos + 1)) {
        found = pos;
    }
    return found;
}

int CompareGbk(std::string_view a, std::string_view b)
{
    int result = a.compare(b);  // char_traits<char> compares as unsigned char
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareGbkNoCase(std::string_view a, std::string_view b)
{
    std::size_t pa = 0;
    std::size_t pb = 0;
    while (pa < a.size() && pb < b.size()) {
        int result = CompareUnit(a, pa, b, pb);
        if (result != 0) return result < 0 ? -1 : 1;
    }
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

bool EqualsGbkNoCase(std::string_view a, std::string_view b)
{
    // Equal units have equal lengths and folding keeps lengths, so texts of different sizes cannot
    // compare equal; the size test just rejects early.
    return a.size() == b.size() && CompareGbkNoCase(a, b) == 0;
}

bool StartsWithGbkNoCase(std::string_view text, std::string_view prefix)
{
    std::size_t pt = 0;
    std::size_t pp = 0;
    while (pp < prefix.size()) {
        if (pt >= text.size()) return false;
        // A prefix ending in a lone lead byte where text holds a double-byte character fails here,
        // since the two units differ in length.
        if (CompareUnit(text, pt, prefix, pp) != 0) return false;
    }
    return true;
}

std::string ToLowerGbk(std::string_view gbk) { return FoldCase(gbk, FoldLower); }
std::string ToUpperGbk(std::string_view gbk) { return FoldCase(gbk, FoldUpper); }

}  // namespace platform
