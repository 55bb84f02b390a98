/*
 * Shows the counts, intervals and delays of five capture stages plus two checkboxes, all held by
 * StageRules over the caller's settings block. Each spin step syncs every edit into the rules,
 * applies the step there and shows all values again; the rules' Ok receives everything only when
 * the dialog is accepted.
 */
#include "capture/tools/dialogs/CStageDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

namespace {
// Edit and spin ids per stage: count, interval, delay.
constexpr int kIds[5][6] = {{1011, 1061, 1013, 1063, 1014, 1064},
                            {1042, 1065, 1044, 1067, 1046, 1068},
                            {1045, 1069, 1047, 1071, 1048, 1072},
                            {1049, 1073, 1050, 1074, 1051, 1076},
                            {1052, 1075, 1053, 1081, 1054, 1082}};
}  // namespace

CStageDlg::CStageDlg(SettingsBlock& block, int capacity, QWidget* parent) : QDialog(parent), m_rules(block, capacity)
{
    setWindowTitle(QString::fromUtf8("设置阶段采集方式"));
    auto* group = new QGroupBox(QString::fromUtf8("阶段采集方式"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QString::fromUtf8("采集帧数"), group), 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("间隔帧数"), group), 0, 4);
    grid->addWidget(new QLabel(QString::fromUtf8("延时（秒）"), group), 0, 7);
    // Each stage row holds three spin groups; the interval and delay groups get column offsets 3
    // and 6, the same spacing as the header labels at columns 1, 4 and 7.
    for (int s = 0; s < 5; ++s) {
        const auto i = std::size_t(s);
        grid->addWidget(new QLabel(QString::number(s + 1) + QString::fromUtf8("、"), group), s + 1, 0);
        // The handler takes all fifteen edits first, so the rules see the other stages' typed
        // values too, then Show rewrites all fifteen from the rules whatever the Spin call
        // changed; s is captured by value, so each handler keeps its own stage.
        m_counts[i] = AddSpinRow(grid, s + 1, {}, kIds[s][0], kIds[s][1], [this, s](int step) {
            Take();
            m_rules.SpinCount(s, step);
            Show();
        });
        m_intervals[i] = AddSpinRow(grid, s + 1, {}, kIds[s][2], kIds[s][3], [this, s](int step) {
            Take();
            m_rules.SpinInterval(s, step);
            Show();
        }, 3);
        m_delays[i] = AddSpinRow(grid, s + 1, {}, kIds[s][4], kIds[s][5], [this, s](int step) {
            Take();
            m_rules.SpinDelay(s, step);
            Show();
        }, 6);
    }
    m_save = new QCheckBox(QString::fromUtf8("采集后图像自动存盘"), group);
    m_all = new QCheckBox(QString::fromUtf8("自动采集所有阶段"), group);
    m_save->setObjectName(IdName(1030));
    m_all->setObjectName(IdName(1031));
    grid->addWidget(m_save, 6, 0, 1, 5);
    grid->addWidget(m_all, 7, 0, 1, 5);
    m_save->setChecked(m_rules.save);
    m_all->setChecked(m_rules.allAtOnce);
    // Show dereferences all fifteen edit pointers, so it can only run once the loop has created
    // them.
    Show();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    AddOkCancel(this, layout);
}

// Copies the rules' three arrays into the edits, stage by stage.
void CStageDlg::Show()
{
    for (std::size_t s = 0; s < 5; ++s) {
        m_counts[s]->SetValue(m_rules.counts[s]);
        m_intervals[s]->SetValue(m_rules.intervals[s]);
        m_delays[s]->SetValue(m_rules.delays[s]);
    }
}

// The reverse of Show: copies every edit's current value into the rules' arrays.
void CStageDlg::Take()
{
    for (std::size_t s = 0; s < 5; ++s) {
        m_rules.counts[s] = m_counts[s]->Value();
        m_rules.intervals[s] = m_intervals[s]->Value();
        m_rules.delays[s] = m_delays[s]->Value();
    }
}

void CStageDlg::accept()
{
    // Take runs first so the arrays passed to Ok hold the values as last typed, not as last
    // stepped.
    Take();
    m_rules.Ok(m_rules.counts, m_rules.intervals, m_rules.delays, m_save->isChecked(), m_all->isChecked());
    QDialog::accept();
}

}  // namespace grapnel
