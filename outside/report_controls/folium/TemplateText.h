#pragma once
// Template code: literal text with choice objects "@@a^b^c@@". Markers pair up
// from the start of the text; the content between a pair is split into options
// at each "^" that is not its first character (a "^" in first place keeps the
// rest as one option: "a^^b" gives "a" and "^b"). A last marker without a
// partner is literal text. Each object has a chosen option (the first at the
// start). Plain value, any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace folium {

class TemplateText {
public:
    struct Segment {
        QString literal;      // text outside objects (when !isChoice)
        bool isChoice = false;
        QStringList options;  // when isChoice
        int chosen = 0;
    };

    TemplateText() = default;
    explicit TemplateText(const QString& code);

    static QStringList SplitOptions(const QString& content);

    const QString& Code() const { return m_code; }
    const std::vector<Segment>& Segments() const { return m_segments; }
    int ChoiceCount() const;
    // Picks option `option` of choice object `choice` (both 0-based); false when
    // either is out of range.
    bool Choose(int choice, int option);
    // The next option of a choice object, wrapping round.
    void ChooseNext(int choice);
    // The text with every choice object replaced by its chosen option.
    QString Text() const;

private:
    Segment* ChoiceAt(int choice);

    QString m_code;
    std::vector<Segment> m_segments;
};

}  // namespace folium
