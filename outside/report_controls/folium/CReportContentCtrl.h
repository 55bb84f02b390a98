#pragma once
// The template viewer ReportContent1: lists library folders, shows one template
// (GBK text with choice objects) with each object as its chosen option, lets a
// click pick an object's next option, and writes template files. Events are
// raised inside the call. Owner (UI) thread only; failures are FALSE or no
// event, the cause logged; a refused file leaves the view as it was.

#include "common/report_controls/IFoliumContentCtrl.h"
#include "outside/report_controls/folium/TemplateText.h"
#include "platform/automation/DispatchObject.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QWidget>

#include <cstdint>

class CReportContentCtrl : public QWidget,
                           public platform::DispatchObject<CReportContentCtrl>,
                           public IFoliumContentCtrl {
public:
    static constexpr std::size_t kMaxTemplateBytes = 4u << 20;

    CReportContentCtrl();

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    // DISPID 1 (property): the source text of the shown template; setting it shows it.
    QString TemplateCode() const override { return m_template.Code(); }
    void SetTemplateCode(const QString& code) override;
    // DISPID 2: FileEntry per ".dat" file (name without ".dat"), FolderEntry per
    // sub-folder, each sorted by name.
    void ListFolder(const QString& folder) override;
    // DISPID 3: shows path + ".dat" and raises LineCount; an empty path empties
    // the view. FALSE (view unchanged) for a missing, oversized or non-GBK file.
    bool OpenContent(const QString& path) override;
    void ScrollTo(std::int32_t line) override;  // DISPID 4: first line shown
    bool SaveContent(const QString& path) override;  // DISPID 5: TemplateCode as GBK
    QString GetContentText() override;         // DISPID 6

    folium::TemplateText& Template() { return m_template; }
    int FirstLine() const { return m_firstLine; }
    // The choice object under a widget point, -1 for none.
    int ChoiceAt(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QSize sizeHint() const override { return {420, 300}; }

private:
    void Rebuild();
    double TopOfLine(int line) const;

    folium::TemplateText m_template;
    QTextDocument m_view;
    int m_firstLine = 0;
};
