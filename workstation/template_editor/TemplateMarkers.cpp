/*
 * Scans the code once into ascending, non-overlapping spans; PassedMarkers and ObjectAt both walk
 * that list in order, and ObjectAt's early stop relies on it.
 */
#include "workstation/template_editor/TemplateMarkers.h"

namespace template_markers {

namespace {
const QString kMarker = QStringLiteral("@@");
}

std::vector<ChoiceSpan> FindObjects(const QString& code)
{
    std::vector<ChoiceSpan> objects;
    int from = 0;
    for (;;) {
        const int open = code.indexOf(kMarker, from);
        if (open < 0)
            break;
        // Searching from open + 2 keeps the opening marker's second "@" from starting the closing
        // one, so "@@@" yields no object.
        const int close = code.indexOf(kMarker, open + 2);
        if (close < 0)
            break;  // an opening marker without a partner stays literal text
        objects.push_back({open, close});
        from = close + 2;
    }
    return objects;
}

int PassedMarkers(const std::vector<ChoiceSpan>& objects, int p)
{
    int passed = 0;
    for (const ChoiceSpan& span : objects) {
        if (p >= span.open)
            ++passed;
        if (p >= span.close + 2)
            ++passed;
    }
    return passed;
}

std::optional<ChoiceSpan> ObjectAt(const std::vector<ChoiceSpan>& objects, int p)
{
    for (const ChoiceSpan& span : objects) {
        // Spans ascend, so once p lies before an opening marker no later span can contain it.
        if (p < span.open)
            break;
        if (p <= span.close + 1)
            return span;
    }
    return std::nullopt;
}

QStringList SplitOptions(const QString& content)
{
    QStringList options;
    QString rest = content;
    for (;;) {
        const int caret = rest.indexOf(QLatin1Char('^'));
        // A caret at index 0 means the rest starts with "^": for "^a^b" nothing is split off and
        // the whole text is one option.
        if (caret <= 0)
            break;  // none left, or an empty option first: the rest stays whole
        options << rest.left(caret);
        rest = rest.mid(caret + 1);
    }
    if (!rest.isEmpty())
        options << rest;
    return options;
}

}  // namespace template_markers
