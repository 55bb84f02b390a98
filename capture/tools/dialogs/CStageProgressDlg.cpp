/*
 * StageProgressRun walks up to five stages, grabbing each stage's frame count through the Grab
 * callback at a running frame position. The dialog marks each stage that completes, closes with OK
 * when the run finishes or the stop button is pressed, and rejects when a grab fails.
 */
#include "capture/tools/dialogs/CStageProgressDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

StageProgressRun::StageProgressRun(std::array<int, 5> counts, std::array<int, 5> intervals, Grab grab)
    : m_counts(counts), m_intervals(intervals), m_grab(std::move(grab))
{
}

// Example with counts {10, 20, 0, 0, 0}: the first press grabs 10 frames at position 0 and moves
// to position 10 and stage 1 (Next); the second grabs 20 at position 10 and reaches stage 2, whose
// zero count gives Finished. A failure leaves both stage and position unchanged.
StageProgressRun::Step StageProgressRun::Press()
{
    // Once past the fifth stage, further presses report Finished without grabbing.
    if (m_stage > 4)
        return Step::Finished;
    const int count = m_counts[std::size_t(m_stage)];
    // A zero or negative count, a missing callback or a grab result below 1 all count as failure.
    if (count <= 0 || !m_grab || m_grab(count, m_position, m_intervals[std::size_t(m_stage)]) < 1)
        return Step::Failed;
    m_position += count;
    ++m_stage;
    // A zero count in the next stage ends the run early, so later stages are never reached.
    if (m_stage > 4 || m_counts[std::size_t(m_stage)] == 0)
        return Step::Finished;
    return Step::Next;
}

CStageProgressDlg::CStageProgressDlg(StageProgressRun run, QWidget* parent) : QDialog(parent), m_run(std::move(run))
{
    setWindowTitle(QString::fromUtf8("阶段采集"));
    auto* group = new QGroupBox(QString::fromUtf8("阶段进度"), this);
    auto* grid = new QGridLayout(group);
    static const char* const names[] = {"第一阶段", "第二阶段", "第三阶段", "第四阶段", "第五阶段"};
    static constexpr int ids[] = {1007, 1008, 1010, 1012, 1014};
    for (int s = 0; s < 5; ++s) {
        grid->addWidget(new QLabel(QString::fromUtf8(names[s]), group), s, 0);
        m_status[std::size_t(s)] = new QLabel(group);
        m_status[std::size_t(s)]->setObjectName(IdName(ids[s]));
        m_status[std::size_t(s)]->setMinimumWidth(40);
        grid->addWidget(m_status[std::size_t(s)], s, 1);
    }
    auto* capture = new QPushButton(QString::fromUtf8("采集"), this);
    auto* stop = new QPushButton(QString::fromUtf8("停止"), this);
    capture->setObjectName(IdName(1000));
    stop->setObjectName(IdName(1));
    connect(capture, &QPushButton::clicked, this, &CStageProgressDlg::Press);
    connect(stop, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(capture);
    layout->addWidget(stop);
    adjustSize();
    // Moves the dialog to the right edge of the parent's screen, 2 pixels in, and centres it
    // vertically; without a parent it keeps its default place.
    if (QScreen* screen = parent != nullptr ? parent->screen() : nullptr) {
        const QRect area = screen->geometry();
        move(area.width() - width() - 2, (area.height() - height()) / 2);
    }
}

void CStageProgressDlg::Press()
{
    // The stage is read before Press advances it, so that index names the stage just captured; the
    // guard against 5 covers a press after the run has already finished.
    const int stage = m_run.Stage();
    const StageProgressRun::Step step = m_run.Press();
    if (step != StageProgressRun::Step::Failed && stage < 5)
        m_status[std::size_t(stage)]->setText(QString::fromUtf8("完成"));
    if (step == StageProgressRun::Step::Finished)
        accept();
    else if (step == StageProgressRun::Step::Failed)
        reject();
}

}  // namespace grapnel
