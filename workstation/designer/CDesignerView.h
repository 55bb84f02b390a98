#pragma once
// The Qt face of the format designer on tab 2, over the main window's named
// widgets: the format list Combo1, the parts list List2 and name box Text3, the
// design box Check1, the buttons of Frame6 and Frame7 (but "打印输出", which the
// report desk's face sends to the document), the property grid
// ListView2 ("项目"/"内容") with the in-place editor Text2, and the right-click menu
// editformat it makes. Hands the widgets' events to the designer once bound;
// changes the designer makes raise none of them. UI thread only.

#include "workstation/designer/IDesignerFace.h"

#include <QtCore/QObject>

#include <map>

class CMainWindow;
class FormatDesigner;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QTreeWidget;
class QWidget;

class CDesignerView : public QObject, public IDesignerFace {
    Q_OBJECT
public:
    explicit CDesignerView(CMainWindow& window);
    ~CDesignerView() override;
    void Bind(FormatDesigner& designer);

    QMenu* Menu() const { return m_menu; }
    QAction* MenuAction(FormatMenuEntry entry) const;

    int FormatCount() const override;
    QString FormatEntry(int index) const override;
    int FormatIndex() const override;
    void AppendFormat(const QString& name) override;
    void SelectFormat(int index) override;
    int PartCount() const override;
    QString PartEntry(int index) const override;
    int PartIndex() const override;
    void AppendPart(const QString& name) override;
    void RemovePart(int index) override;
    QString PartName() const override;
    bool DesignChecked() const override;
    void SetDesignControls(bool on) override;
    void ClearGrid() override;
    void AddGridRow(const QString& name, const QString& value) override;
    int GridRowCount() const override;
    int SelectedRow() const override;
    QString GridRowName(int row) const override;
    QString GridRowValue(int row) const override;
    void SetGridRowValue(int row, const QString& value) override;
    void ShowEditor(int row, const QString& text) override;
    void HideEditor() override;
    bool EditorVisible() const override;
    QString EditorText() const override;
    void SetMenuEntryVisible(FormatMenuEntry entry, bool visible) override;
    bool MenuEntryVisible(FormatMenuEntry entry) const override;
    void PopupMenu() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainWindow& m_window;
    FormatDesigner* m_designer = nullptr;
    QComboBox* m_formats;
    QListWidget* m_parts;
    QLineEdit* m_partName;
    QCheckBox* m_design;
    QTreeWidget* m_grid;
    QLineEdit* m_editor;
    QMenu* m_menu;
    std::map<FormatMenuEntry, QAction*> m_actions;
    bool m_quiet = false;  // the designer changes a widget: no event from it
};
