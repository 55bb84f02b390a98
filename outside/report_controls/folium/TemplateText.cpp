/*
 * Parses template code into alternating literal and choice segments, once, in the constructor.
 * Afterwards only each choice's chosen index changes. Choose and ChooseNext find a choice by its
 * position among choice segments alone, and Text joins the literals with the chosen options.
 */
#include "outside/report_controls/folium/TemplateText.h"

namespace folium {

QStringList TemplateText::SplitOptions(const QString& content)
{
    QStringList options;
    QString rest = content;
    for (;;) {
        // A caret at position 0 ends the split. Worked example: "a^^b" gives "a", then "^b" is
        // kept whole. With "a^b^", the trailing caret leaves an empty rest, which is dropped.
        const int caret = rest.indexOf('^');
        if (caret <= 0)  // none, or in first place: the rest is one option
            break;
        options.append(rest.left(caret));
        rest = rest.mid(caret + 1);
    }
    if (!rest.isEmpty())
        options.append(rest);
    return options;
}

TemplateText::TemplateText(const QString& code) : m_code(code)
{
    const QString marker = QStringLiteral("@@");
    qsizetype pos = 0;
    while (pos < code.size()) {
        const qsizetype open = code.indexOf(marker, pos);
        // Markers pair from the left. In "a@@b^c@@d@@e@@f" the pairs are b^c and e, with a, d and
        // f left as literals.
        const qsizetype close = open < 0 ? -1 : code.indexOf(marker, open + 2);
        // An unpaired or missing marker turns the rest of the code into one literal; empty code
        // makes no segments at all.
        if (close < 0) {
            m_segments.push_back({code.mid(pos), false, {}, 0});
            break;
        }
        if (open > pos)
            m_segments.push_back({code.mid(pos, open - pos), false, {}, 0});
        // "@@@@" gives a choice with no options; Text shows nothing for it and ChooseNext leaves
        // it alone.
        m_segments.push_back({{}, true, SplitOptions(code.mid(open + 2, close - open - 2)), 0});
        pos = close + 2;
    }
}

int TemplateText::ChoiceCount() const
{
    int count = 0;
    for (const Segment& s : m_segments)
        count += s.isChoice ? 1 : 0;
    return count;
}

TemplateText::Segment* TemplateText::ChoiceAt(int choice)
{
    for (Segment& s : m_segments)
        if (s.isChoice && choice-- == 0)
            return &s;
    return nullptr;
}

bool TemplateText::Choose(int choice, int option)
{
    Segment* s = ChoiceAt(choice);
    if (!s || option < 0 || option >= s->options.size())
        return false;
    s->chosen = option;
    return true;
}

void TemplateText::ChooseNext(int choice)
{
    Segment* s = ChoiceAt(choice);
    // Wraps to the first option: with two options, chosen 1 goes back to 0.
    if (s && !s->options.isEmpty())
        s->chosen = (s->chosen + 1) % static_cast<int>(s->options.size());
}

QString TemplateText::Text() const
{
    QString text;
    for (const Segment& s : m_segments)
        text += s.isChoice ? (s.options.isEmpty() ? QString() : s.options[s.chosen]) : s.literal;
    return text;
}

}  // namespace folium
