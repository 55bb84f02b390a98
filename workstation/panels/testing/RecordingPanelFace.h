/*
 * A test double of IPanelFace that keeps the tree, the format and series lists, the section fields
 * and the viewer and page geometry as public fields. Tests preset these fields (geometry,
 * exportFolder, overwrite) to steer the code under test and read them back afterwards. Calls that
 * change something, and the dialog questions, are logged through CallLog with their arguments;
 * plain getters answer from the fields without logging. onShowMainTab and onExamSheetShown let a
 * test react to those two calls.
 */
#pragma once
// The panels' face for tests: keeps the tree, the format list, the series list, the
// section pages and the image panel's geometry in memory and logs every change.

#include "workstation/panels/IPanelFace.h"
#include "workstation/testing/CallLog.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

class RecordingPanelFace : public IPanelFace, public CallLog {
public:
    // One tree entry, stored exactly as AddTemplateRoot received it.
    struct Node {
        QString key, text;
        int image = 0;
    };

    // The call is logged and shownTab is updated before the hook runs, so the hook already sees
    // the new tab.
    void ShowMainTab(int tab) override
    {
        Add("ShowMainTab", tab);
        shownTab = tab;
        if (onShowMainTab)
            onShowMainTab(tab);
    }

    // QStringList::value gives an empty QString for a page with no caption set.
    QString SectionCaption(int page) const override { return sectionCaptions.value(page); }
    int CurrentSectionPage() const override { return sectionPage; }
    QString SectionText() const override { return sectionText; }
    void FocusSectionText() override { Add("FocusSectionText"); }

    int TreeNodeCount() const override { return static_cast<int>(tree.size()); }
    QString TreeNodeKey(int node) const override
    {
        // Nodes are numbered from 1, so node 1 is tree[0]. Node 0, negative numbers and numbers
        // past the count all give an empty key.
        return node >= 1 && node <= TreeNodeCount() ? tree[static_cast<std::size_t>(node - 1)].key : QString();
    }
    void CollapseTreeNode(int node) override { Add("CollapseTreeNode", node); }
    void ClearTree() override { Add("ClearTree"); tree.clear(); }
    void AddTemplateRoot(const QString& key, const QString& text, int image) override
    {
        Add("AddTemplateRoot", key, text, image);
        tree.push_back({key, text, image});
    }

    void ClearFormatList() override { Add("ClearFormatList"); formats.clear(); }
    int FormatCount() const override { return static_cast<int>(formats.size()); }
    // An index past the list gives an empty QString rather than failing.
    QString FormatEntry(int index) const override { return formats.value(index); }
    void SelectFormat(int index) override { Add("SelectFormat", index); }

    double WindowWidth() const override { return windowWidth; }
    double ViewerLeft() const override { return viewerLeft; }
    void SetViewerWidth(double twips) override { Add("SetViewerWidth", twips); viewerWidth = twips; }
    double ImagePagesLeft() const override { return pagesLeft; }
    double ImagePagesWidth() const override { return pagesWidth; }
    // Visibility is logged as 1 or 0 so the log reads as digits.
    void SetImagePagesVisible(bool visible) override { Add("SetImagePagesVisible", visible ? 1 : 0); }

    // Clearing also resets the selection to -1, the same value it has at start.
    void ClearSeriesList() override { Add("ClearSeriesList"); series.clear(); selectedSeries = -1; }
    void AddSeries(const QString& uid) override { Add("AddSeries", uid); series << uid; }
    int SeriesCount() const override { return static_cast<int>(series.size()); }
    void RemoveSeries(int index) override { Add("RemoveSeries", index); series.removeAt(index); }
    void SelectSeries(int index) override { Add("SelectSeries", index); selectedSeries = index; }
    int SelectedSeries() const override { return selectedSeries; }

    // Answers with whatever exportFolder holds; if left unset, no folder comes back.
    std::optional<QString> AskExportFolder() override { Add("AskExportFolder"); return exportFolder; }
    bool ConfirmOverwrite(const QString& firstExisting) override
    {
        Add("ConfirmOverwrite", firstExisting);
        // overwrite defaults to true, so the code under test goes ahead unless a test sets it to
        // false.
        return overwrite;
    }
    void ShowMessage(const QString& text) override { Add("ShowMessage", text); }

    void ShowDeleteDialog() override { Add("ShowDeleteDialog"); }
    void ShowSendDialog(const QString& studyUid) override { Add("ShowSendDialog", studyUid); }
    void ShowLayoutChooser() override { Add("ShowLayoutChooser"); }
    void ShowExamSheet() override { Add("ShowExamSheet"); if (onExamSheetShown) onExamSheetShown(); }

    void SetExamText(int index, const QString& text) override { Add("SetExamText", index, text); }
    void AddExamSeries(const QString& text) override { Add("AddExamSeries", text); }
    void ChooseExamCompression(int option) override { Add("ChooseExamCompression", option); }

    int shownTab = -1;
    QStringList sectionCaptions;
    int sectionPage = 0;
    QString sectionText;
    std::vector<Node> tree;
    QStringList formats;
    // Geometry in twips read by the code under test. SetViewerWidth is the only call that writes a
    // value back here, into viewerWidth.
    double windowWidth = 15000, viewerLeft = 1500, viewerWidth = 0, pagesLeft = 13000, pagesWidth = 600;
    QStringList series;
    int selectedSeries = -1;
    std::optional<QString> exportFolder;
    bool overwrite = true;
    std::function<void()> onExamSheetShown;
    std::function<void(int tab)> onShowMainTab;
};
