// The report desk's hand-over of a saved report: the report index block to the
// local peer, on its "1" the report's fields to the report server followed by the
// server code query, and the server's answers, which end each save as stored or
// not stored (ReportDesk.h has the contract).
#include "workstation/desk/ReportDesk.h"

#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/RecoveryCopies.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/IDeskLink.h"
#include "workstation/desk/IDeskView.h"

#include "common/report_controls/ILarderCtrl.h"
#include "message_link/CommandCodes.h"
#include "message_link/PairMessage.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <filesystem>
#include <utility>

using namespace link_commands;

namespace {

const QString& kCaption = MainWindowLogic::kBoxCaption;

// The report's fields as they go to the report server, in the order they are
// sent, with the names the user knows them by.
struct HandOverField {
    std::int32_t field;
    std::int32_t command;
    const char* name;
};
constexpr HandOverField kHandOverFields[] = {
    {48, CMD_REPORT_SAVE_EXAM_NO, "检查号"},
    {14, CMD_REPORT_SAVE_EXAM_PARA, "检查参数"},
    {13, CMD_REPORT_SAVE_DESCRIPTION, "检查所见"},
    {12, CMD_REPORT_SAVE_IMPRESSION, "诊断意见"},
    {11, CMD_REPORT_SAVE_RECOMMENDATION, "建议"},
    {10, CMD_REPORT_SAVE_IS_ABNORMAL, "阴阳性"},
    {8, CMD_REPORT_SAVE_REPORT_PHYSICIAN, "报告医生"},
    {9, CMD_REPORT_SAVE_REPORT_DATE_TIME, "报告日期"},
    {7, CMD_REPORT_SAVE_MEMOTEXT, "备注"},
};

}  // namespace

void ReportDesk::SendReportIndexBlock(const QString& writtenPath)
{
    if (m_pending) {
        LOG_ERROR("report index block of " << m_state.CurrentExamNo.toStdString()
                                           << " not sent: a hand-over is still pending");
        return;
    }
    QString physician = Field(8);
    if (!Field(15).isEmpty())
        physician += DeskTree::kComma + Field(15);
    const QString lock = m_controls.record ? m_controls.record->GetValue(kLockItem, -1) : QString();
    // What the report server gets once the peer stored the index: the record as saved now.
    HandOver handOver;
    handOver.examNo = m_state.CurrentExamNo;
    handOver.savedPath = writtenPath;
    for (std::size_t i = 0; i < handOver.fields.size(); ++i)
        handOver.fields[i] = Field(kHandOverFields[i].field);
    m_pending = std::move(handOver);

    const std::pair<std::int32_t, QString> block[] = {
        {CMD_REPORT_META_BEGIN, QString()},   {CMD_META_NAME, Field(45)},       {CMD_META_SEX, Field(44)},
        {CMD_META_BIRTH, Field(39)},          {CMD_META_EXAM_DATE, Field(22)},  {CMD_META_REPORT_DATE, Field(9)},
        {CMD_META_PHYSICIAN, physician},      {CMD_META_PERFORMED_BY, Field(19)}, {CMD_META_FILE, writtenPath},
        {CMD_META_STUDYUID, Field(6)},        {CMD_META_PATIENT_ID, Field(47)}, {CMD_META_LOCK, lock},
        {CMD_REPORT_META_COMMIT, m_state.CurrentExamNo},
    };
    for (const auto& [command, text] : block)
        m_link.Send(LinkSide::Local, command, text);
    m_link.Flush();
    m_view.ShowWait(true);
    m_waitTimer->start(m_handOverWaitMs);
}

void ReportDesk::IndexAnswer(const QString& message)
{
    if (!m_pending || m_pending->sentToServer) {
        LOG_WARNING("local peer answered a report index block nobody waits for: " << message.toStdString());
        return;
    }
    if (message != QStringLiteral("1")) {
        m_pending.reset();
        m_waitTimer->stop();
        m_view.ShowWait(false);
        platform::ShowMessage(QStringLiteral("无法保存报告到本地数据库！！！"), kCaption);
        return;
    }
    m_link.Send(LinkSide::Report, CMD_REPORT_SAVE_BEGIN, QString());
    for (std::size_t i = 0; i < m_pending->fields.size(); ++i)
        m_link.Send(LinkSide::Report, kHandOverFields[i].command, m_pending->fields[i]);
    m_link.Send(LinkSide::Report, CMD_REPORT_SAVE_RUN, QString());
    // The report server answers a stored row with CMD_REPORT_SAVED and a row it
    // could not store with nothing. The server code query always gets an answer,
    // and the server answers in order: its answer closes this save, told apart
    // from an earlier save whose answer comes late.
    m_link.Send(LinkSide::Report, CMD_SERVER_CODE_BEGIN, QString());
    m_link.Send(LinkSide::Report, CMD_SERVER_CODE_QUERY, QString());
    m_link.Flush();
    m_pending->sentToServer = true;
    m_pending->save = ++m_saves;
    m_unanswered.push_back({m_pending->save, m_pending->examNo});
    // The wait box stays and the wait starts again.
    m_waitTimer->start(m_handOverWaitMs);
}

bool ReportDesk::AwaitsServerFor(std::uint64_t save) const
{
    return m_pending && m_pending->sentToServer && m_pending->save == save;
}

void ReportDesk::ReportSaved()
{
    // The oldest save not yet confirmed: the server answers a save's query only
    // after the save, so before the next save's confirmation can come.
    const auto oldest = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                     [](const UnansweredSave& save) { return !save.stored; });
    if (oldest == m_unanswered.end()) {
        LOG_WARNING("report server confirmed a report nobody waits for");
        return;
    }
    UnansweredSave& save = *oldest;
    save.stored = true;
    if (AwaitsServerFor(save.save))
        HandOverStored();
    else
        LOG_WARNING("report server stored the report of " << save.examNo.toStdString()
                                                          << " after its wait had ended");
}

void ReportDesk::SaveAnswered()
{
    if (m_unanswered.empty()) {
        LOG_WARNING("report server answered a server code query nobody waits for");
        return;
    }
    const UnansweredSave save = std::move(m_unanswered.front());
    m_unanswered.pop_front();
    if (save.stored)
        return;
    LOG_WARNING("report server did not store the report of " << save.examNo.toStdString());
    if (AwaitsServerFor(save.save))
        HandOverNotStored();
}

void ReportDesk::HandOverStored()
{
    const HandOver handOver = std::move(*m_pending);
    m_pending.reset();
    m_waitTimer->stop();
    m_view.ShowWait(false);
    // What a recovery copy held is stored now.
    RecoveryCopies::OfProgram().Drop(handOver.examNo);
    // A worklist report leaves the worklist once stored, unless the user began
    // writing it again meanwhile.
    const bool writingItAgain = m_state.ReportBeingWritten == 1 && m_state.CurrentExamNo == handOver.examNo;
    const DeskTree::Node* worklist = m_tree.Find(DeskTree::kWorklistRootId);
    if (worklist && worklist->expanded && !writingItAgain)
        CloseReportNode(handOver.examNo);
    if (m_reportSaved)
        m_reportSaved();
}

void ReportDesk::HandOverTimedOut()
{
    if (!m_pending)
        return;
    if (!m_pending->sentToServer) {
        m_pending.reset();
        m_view.ShowWait(false);
        platform::ShowMessage(QStringLiteral("本地数据服务没有应答：报告只保存在本地，未送到报告服务器！"), kCaption);
        return;
    }
    HandOverNotStored();
}

void ReportDesk::HandOverNotStored()
{
    const HandOver handOver = std::move(*m_pending);
    m_pending.reset();
    m_waitTimer->stop();
    m_view.ShowWait(false);
    KeepAsRecoveryCopy(handOver);
    platform::ShowMessage(QStringLiteral("报告服务器没有确认保存检查号“%1”的报告！\n"
                                         "报告只保存在本地（%2），检查仍留在待写报告中；"
                                         "请稍后再打开这份报告并保存一次。")
                              .arg(handOver.examNo, handOver.savedPath),
                          kCaption);
}

void ReportDesk::KeepAsRecoveryCopy(const HandOver& handOver)
{
    const std::filesystem::path copy = RecoveryCopies::OfProgram().PrepareFileOf(handOver.examNo);
    std::error_code error;
    std::filesystem::copy_file(handOver.savedPath.toStdString(), copy,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        LOG_ERROR("recovery copy of " << handOver.examNo.toStdString() << " not written to " << copy.string() << ": "
                                      << error.message());
}

bool ReportDesk::RefuseTextTheLinkCannotCarry()
{
    for (const HandOverField& field : kHandOverFields) {
        const QString text = Field(field.field);
        const std::optional<std::string> bytes = platform::QStringToGbk(text);
        QString why;
        if (!bytes)
            why = QStringLiteral("含有无法传送的字符");
        else if (bytes->size() > static_cast<std::size_t>(pair_wire::kMaxPayload))
            why = QStringLiteral("太长（%1 字节，最多 %2 字节）").arg(bytes->size()).arg(pair_wire::kMaxPayload);
        if (why.isEmpty())
            continue;
        platform::ShowMessage(QStringLiteral("“%1”%2，报告服务器无法收下这份报告。\n请修改后再保存，已写的内容仍在。")
                                  .arg(QString::fromUtf8(field.name), why),
                              kCaption);
        return true;
    }
    return false;
}
