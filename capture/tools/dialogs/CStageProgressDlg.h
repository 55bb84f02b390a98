#pragma once
// Dialog 134 "阶段采集": captures one stage of a stage capture per press of "采集"
// through the panel's grab call and marks it "完成"; ends (accepted) after the fifth
// stage or before a stage of 0 frames, and at once (rejected) on a count of 0, a
// missing grab call or a failed grab. StageProgressRun holds the rule. Modal.

#include <QtWidgets/QDialog>

#include <array>
#include <functional>

class QLabel;

namespace grapnel {

class StageProgressRun {
public:
    using Grab = std::function<long(long totle, long frame, long wait)>;
    enum class Step { Next, Finished, Failed };
    StageProgressRun(std::array<int, 5> counts, std::array<int, 5> intervals, Grab grab);
    // One press of "采集".
    Step Press();
    int Stage() const { return m_stage; }

private:
    std::array<int, 5> m_counts, m_intervals;
    Grab m_grab;
    int m_stage = 0;
    long m_position = 0;
};

class CStageProgressDlg : public QDialog {
public:
    CStageProgressDlg(StageProgressRun run, QWidget* parent);
    void Press();

private:
    StageProgressRun m_run;
    std::array<QLabel*, 5> m_status{};
};

}  // namespace grapnel
