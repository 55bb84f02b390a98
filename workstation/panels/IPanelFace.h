#pragma once
// What the tab switch and the image and capture panels ask of the main window's
// face beyond IMainWindowFace: show a main tab, the record section pages SSTab3
// with the text box Text1, the template tree TreeView1, the format list Combo1, the
// image panel's widgets (PageLable1's window, the viewer's width, the series list
// SeriesUID1), the save dialog, the secondary forms and the exam sheet's fields.
// UI thread only; each call takes effect at once.

#include <QtCore/QString>

#include <optional>

class IPanelFace {
public:
    virtual ~IPanelFace() = default;

    // Shows tab `tab` of SSTab1; the caller runs the tab switch itself.
    virtual void ShowMainTab(int tab) = 0;

    // SSTab3: the caption of a page and the page shown; Text1.
    virtual QString SectionCaption(int page) const = 0;
    virtual int CurrentSectionPage() const = 0;
    virtual QString SectionText() const = 0;
    virtual void FocusSectionText() = 0;

    // TreeView1 (nodes counted from 1).
    virtual int TreeNodeCount() const = 0;
    virtual QString TreeNodeKey(int node) const = 0;
    virtual void CollapseTreeNode(int node) = 0;
    virtual void ClearTree() = 0;
    virtual void AddTemplateRoot(const QString& key, const QString& text, int image) = 0;

    // Combo1 of the format tab: entries are added by the designer's FormatListed.
    virtual void ClearFormatList() = 0;
    virtual int FormatCount() const = 0;
    virtual QString FormatEntry(int index) const = 0;
    // ListIndex = index (runs the list's own click handling).
    virtual void SelectFormat(int index) = 0;

    // Image panel: the window width and viewer geometry in twips, PageLable1's window.
    virtual double WindowWidth() const = 0;
    virtual double ViewerLeft() const = 0;
    virtual void SetViewerWidth(double twips) = 0;
    virtual double ImagePagesLeft() const = 0;
    virtual double ImagePagesWidth() const = 0;
    virtual void SetImagePagesVisible(bool visible) = 0;

    // SeriesUID1.
    virtual void ClearSeriesList() = 0;
    virtual void AddSeries(const QString& uid) = 0;
    virtual int SeriesCount() const = 0;
    virtual void RemoveSeries(int index) = 0;
    // Selects an entry (the caller runs the list's click handling).
    virtual void SelectSeries(int index) = 0;
    virtual int SelectedSeries() const = 0;

    // The save dialog of CommonDialog1: the chosen folder (with its trailing
    // separator), or nothing when cancelled or failed.
    virtual std::optional<QString> AskExportFolder() = 0;
    // Asks once whether existing bitmaps may be overwritten.
    virtual bool ConfirmOverwrite(const QString& firstExisting) = 0;
    virtual void ShowMessage(const QString& text) = 0;

    // Secondary forms, shown modeless and owned by the main window.
    virtual void ShowDeleteDialog() = 0;
    virtual void ShowSendDialog(const QString& studyUid) = 0;
    virtual void ShowLayoutChooser() = 0;
    virtual void ShowExamSheet() = 0;

    // The exam sheet frmExam: Text1(i), the series list Combo1, Option1(i).
    virtual void SetExamText(int index, const QString& text) = 0;
    virtual void AddExamSeries(const QString& text) = 0;
    virtual void ChooseExamCompression(int option) = 0;
};
