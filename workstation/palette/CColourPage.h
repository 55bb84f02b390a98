#pragma once
// Tab 1 of the tool palette ("伪彩色") on screen: the colour-table chooser
// FColorTable1 and the grey-window bar FColorControl1 (the image library's
// colour controls, owned here), the list CobPalette in the frame "色彩" and the
// options optSide in the frame "侧面". Owns the tab's ColourTabLogic and the
// adapters that put the two controls behind its interfaces and route their events
// back. UI thread only.

#include "workstation/palette/ColourTabLogic.h"

#include "platform/automation/EventSource.h"

#include <QtWidgets/QWidget>

#include <array>
#include <memory>

class CFColorControlCtrl;
class CFColorTableCtrl;
class QComboBox;
class QRadioButton;

class CColourPage : public QWidget {
    Q_OBJECT
public:
    CColourPage(IPaletteViewer& viewer, std::filesystem::path programFolder, QWidget* parent = nullptr);
    ~CColourPage() override;

    ColourTabLogic& Logic() { return *m_logic; }
    QComboBox* PaletteList() const { return m_list; }
    QRadioButton* SideOption(int index) const { return m_sides[static_cast<std::size_t>(index)]; }
    CFColorTableCtrl* Table() const { return m_table; }
    CFColorControlCtrl* Bar() const { return m_bar; }

private:
    void Refresh();

    class TableAdapter;
    class BarAdapter;
    CFColorTableCtrl* m_table;
    CFColorControlCtrl* m_bar;
    std::unique_ptr<TableAdapter> m_tableAdapter;
    std::unique_ptr<BarAdapter> m_barAdapter;
    std::unique_ptr<ColourTabLogic> m_logic;
    platform::SinkCookie m_tableCookie = 0;
    platform::SinkCookie m_barCookie = 0;
    QComboBox* m_list;
    std::array<QRadioButton*, 3> m_sides{};
    bool m_refreshing = false;
};
