#pragma once
// The choice objects of a template's code text: "@@" markers paired from the start
// (each search goes on after the two characters of the last marker found; a last
// marker without a partner is literal text), whether a caret lies in an object, and
// an object's options split at "^". Plain functions on a text; any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace template_markers {

// One object: open and close are the indexes of the first "@" of its opening and of
// its closing marker; its content runs from open + 2 up to close.
struct ChoiceSpan {
    int open = 0;
    int close = 0;
    bool operator==(const ChoiceSpan&) const = default;
};

std::vector<ChoiceSpan> FindObjects(const QString& code);

// The markers a caret at p has passed: an opening marker once p >= open, a closing
// one once p >= close + 2. An odd count means p lies in an object.
int PassedMarkers(const std::vector<ChoiceSpan>& objects, int p);

// The object p lies in (open <= p <= close + 1), none outside every object.
std::optional<ChoiceSpan> ObjectAt(const std::vector<ChoiceSpan>& objects, int p);

// The options of an object's content: split at each "^" until the rest starts with
// one ("a^^b" gives "a" and "^b"); a non-empty rest is the last option.
QStringList SplitOptions(const QString& content);

inline QString Content(const QString& code, const ChoiceSpan& span)
{
    return code.mid(span.open + 2, span.close - span.open - 2);
}

}  // namespace template_markers
