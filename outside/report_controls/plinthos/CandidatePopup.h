#pragma once
// The input method's candidate window: the code being typed and the numbered
// candidates of the current page, shown near the served text box's caret. A
// frameless tool window that never takes the focus. UI thread only.

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

namespace plinthos {

class CandidatePopup : public QWidget {
public:
    CandidatePopup();
    void ShowCandidates(const QString& title, const QString& code, const QStringList& candidates,
                        int page, int pageCount, const QPoint& globalPosition);
    const QStringList& Candidates() const { return m_candidates; }
    const QString& CodeShown() const { return m_code; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_code;
    QStringList m_candidates;
    int m_page = 0;
    int m_pageCount = 0;
};

}  // namespace plinthos
