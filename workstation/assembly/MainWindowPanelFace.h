#pragma once
// The panels' face (IPanelFace) over the main window's named widgets: SSTab3 with
// Text1, TreeView1, Combo1, SeriesUID1, the places of Tessarin1 and PageLable1, and
// message and folder boxes. Changing the shown main tab goes through `showTab`,
// which the assembly sets so that it does not run the tab switch a second time.
// The delete and send dialogs and the exam sheet are the window's secondary forms
// (`forms`, set by the capture assembly); without them asking for one is noted on
// standard error. UI thread only.

#include "workstation/panels/IPanelFace.h"

#include <functional>

class CMainWindow;
class SecondaryForms;

class MainWindowPanelFace : public IPanelFace {
public:
    explicit MainWindowPanelFace(CMainWindow& window);

    std::function<void(int tab)> showTab;
    std::function<void()> showLayoutChooser;
    SecondaryForms* forms = nullptr;

    void ShowMainTab(int tab) override;
    QString SectionCaption(int page) const override;
    int CurrentSectionPage() const override;
    QString SectionText() const override;
    void FocusSectionText() override;
    int TreeNodeCount() const override;
    QString TreeNodeKey(int node) const override;
    void CollapseTreeNode(int node) override;
    void ClearTree() override;
    void AddTemplateRoot(const QString& key, const QString& text, int image) override;
    void ClearFormatList() override;
    int FormatCount() const override;
    QString FormatEntry(int index) const override;
    void SelectFormat(int index) override;
    double WindowWidth() const override;
    double ViewerLeft() const override;
    void SetViewerWidth(double twips) override;
    double ImagePagesLeft() const override;
    double ImagePagesWidth() const override;
    void SetImagePagesVisible(bool visible) override;
    void ClearSeriesList() override;
    void AddSeries(const QString& uid) override;
    int SeriesCount() const override;
    void RemoveSeries(int index) override;
    void SelectSeries(int index) override;
    int SelectedSeries() const override;
    std::optional<QString> AskExportFolder() override;
    bool ConfirmOverwrite(const QString& firstExisting) override;
    void ShowMessage(const QString& text) override;
    void ShowDeleteDialog() override;
    void ShowSendDialog(const QString& studyUid) override;
    void ShowLayoutChooser() override;
    void ShowExamSheet() override;
    void SetExamText(int index, const QString& text) override;
    void AddExamSeries(const QString& text) override;
    void ChooseExamCompression(int option) override;

private:
    template <class T>
    T* Get(const char* name) const;

    CMainWindow& m_window;
};
