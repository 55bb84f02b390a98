#pragma once
// The input method's composition: letters build a code, its candidates come from
// the code dictionary nine to a page, a digit or the space bar picks one; after a
// word the association dictionary offers what may follow. HandleKey says whether
// the key was taken and what came of it (a chosen word, the input done). Plain
// class, one thread; the dictionaries are not owned and must outlive it.

#include "outside/report_controls/plinthos/InputDictionaries.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace plinthos {

class InputComposer {
public:
    static constexpr int kPageSize = 9;

    struct Outcome {
        bool taken = false;           // the key belongs to the composition
        std::optional<QString> word;  // a word to insert
        bool done = false;            // the input is finished: focus back to the box
    };

    void SetDictionaries(const CodeDictionary* codes, const AssociationDictionary* association);
    Outcome HandleKey(int virtualKey);
    void Clear();

    const QString& Code() const { return m_code; }
    bool Associating() const { return m_associating; }
    // The candidates shown now (this page), and the page number (0-based) and count.
    QStringList PageCandidates() const;
    int Page() const { return m_page; }
    int PageCount() const;
    bool Active() const { return !m_code.isEmpty() || m_associating; }

private:
    Outcome Choose(int indexOnPage);
    void Lookup();

    const CodeDictionary* m_codes = nullptr;
    const AssociationDictionary* m_association = nullptr;
    QString m_code;
    QStringList m_candidates;
    int m_page = 0;
    bool m_associating = false;
};

}  // namespace plinthos
