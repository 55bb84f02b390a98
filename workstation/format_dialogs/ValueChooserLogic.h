#pragma once
// The variable chooser selectvalue ("选变量") without its window: the tabs "申请",
// "报告", "附加" list the record's items of kind 0, 1, 2 (EnumItems, whose
// ItemListed events arrive as AddName inside the call), and "选取" puts the chosen
// name into the property grid's row under edit and into the format object
// (SetProperty, SetVariable with the item's value, Redraw(0)). UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class IPropertyGrid;
class ILarderCtrl;
class IReportFormatControl;

class ValueChooserLogic {
public:
    ValueChooserLogic(ILarderCtrl& record, IReportFormatControl& format, IPropertyGrid& grid);

    void Load();
    void SSTab1_Click(int tab);
    void AddName(const QString& name);
    void List1_Click(int index);
    void Command1_Click();  // "选取"
    void Command2_Click();  // "放弃"

    int Tab() const { return m_tab; }
    const QStringList& Names() const { return m_names; }
    int ListIndex() const { return m_listIndex; }
    bool ChooseEnabled() const { return m_chooseEnabled; }

    // Set by the window: close it.
    std::function<void()> close;

    static constexpr int kTabs = 3;

private:
    ILarderCtrl& m_record;
    IReportFormatControl& m_format;
    IPropertyGrid& m_grid;
    int m_tab = 0;
    QStringList m_names;
    int m_listIndex = -1;
    bool m_chooseEnabled = false;
};
