#pragma once
// The floating tool palette menubar ("菜单条") on screen: the tab strip SSTab1
// with the tool bars Toolbar1, Toolbar2 (tab 0) and Toolbar4, the view-mode
// options Option2 and the buttons of tab 3; tabs 1 and 2 take the colour and
// preset pages. A thin face over ToolPaletteLogic, which it owns and redraws
// after every change; it is what the main window's panels see as IToolPalette.
// Placed at the main window's lower right, hidden when it loses activation.
// UI thread only.

#include "workstation/palette/ToolPaletteLogic.h"
#include "workstation/panels/IToolPalette.h"

#include <QtWidgets/QWidget>

#include <array>
#include <vector>

class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class CToolPaletteForm : public QWidget, public IToolPalette {
    Q_OBJECT
public:
    static constexpr double kTwipsPerPixel = 15.0;

    CToolPaletteForm(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer, QWidget* owner);
    ~CToolPaletteForm() override;

    ToolPaletteLogic& Logic() { return m_logic; }
    // Puts a page on tab 1 ("伪彩色") or 2 ("窗宽/窗位").
    void SetPage(int tab, QWidget* page);
    QTabWidget* Tabs() const { return m_tabs; }
    QToolButton* ToolButton(ToolPaletteLogic::Bar bar, int pos) const;
    QRadioButton* ViewModeOption(int index) const { return m_options[static_cast<std::size_t>(index)]; }
    QPushButton* InsertButton() const { return m_insert; }
    QPushButton* DeleteShapesButton() const { return m_deleteShapes; }
    // Keeps hiding on deactivation off (screenshots of a window that is not active).
    void SetHideOnDeactivate(bool on) { m_hideOnDeactivate = on; }

    // IToolPalette
    void LoadHidden() override;
    void SetVisible(bool visible) override;
    bool Visible() const override { return isVisible(); }
    void ShowModeless() override;
    bool ViewModeChosen(int option) const override { return m_logic.ViewMode() == option; }
    void ChooseViewMode(int option) override;
    void SetupButtonStatus(std::int32_t flags) override { m_logic.SetupButtonStatus(flags); }
    std::int32_t CurrButtonStatus() const override { return m_logic.CurrButtonStatus(); }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* MakeBar(ToolPaletteLogic::Bar bar, const char* name);
    void PlaceAtOwnersLowerRight();
    void Refresh();

    ToolPaletteLogic m_logic;
    QTabWidget* m_tabs = nullptr;
    std::array<std::vector<QToolButton*>, 3> m_buttons;
    std::array<QRadioButton*, 4> m_options{};
    QPushButton* m_deleteShapes = nullptr;
    QPushButton* m_insert = nullptr;
    bool m_loaded = false;
    bool m_placed = false;
    bool m_refreshing = false;
    bool m_hideOnDeactivate = true;
};
