/*
 * Writes captured frames as image files and runs the stamping of every saved file through the file
 * shell. Results reach the caller only through return values and the listener. SaveCurrentFrame
 * opens an edit handle on the camera's frame, fills the study and series elements, takes an image
 * UID, writes the file in the series' transfer syntax, links the frame at the head of the series'
 * chain and marks the save in the grab sequence. QueueStamping sends the series and frame commands
 * and BeginStamping starts them. The PassInfo events subscribed to in the constructor are counted
 * and turned into news. The series' instance counter and frame chain are the state shared with the
 * library, and a failed save puts both back as they were.
 */
#include "capture/tools/panels/CaptureSaver.h"

#include "capture/shell/ICameraShell.h"
#include "capture/shell/IFileShell.h"
#include "capture/tools/panels/GrabSequence.h"
#include "capture/tools/panels/WriteProblem.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "platform/automation/Variant.h"
#include "platform/core/Log.h"

#include <QtCore/QDateTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace grapnel {

namespace {

// Packs a group and element into one number with the group in the high 16 bits: Tag(0x0020,
// 0x0013) gives 0x00200013, the form ModifyItem takes as a long.
std::uint32_t Tag(std::uint16_t group, std::uint16_t element) { return std::uint32_t(group) << 16 | element; }

// A JPEG transfer syntax: writing it goes through the codec library.
bool IsCompressedSyntax(const QString& syntax) { return syntax.startsWith(QStringLiteral("1.2.840.10008.1.2.4.")); }

}  // namespace

CaptureSaver::CaptureSaver(ICameraShell& camera, IFileShell& shell, CaptureLibrary& library, GrabSequence& grabs,
                           std::function<QString()> imagePath, StampListener listener)
    : m_camera(camera), m_shell(shell), m_library(library), m_grabs(grabs), m_imagePath(std::move(imagePath)),
      m_listener(std::move(listener))
{
    // The subscription lasts for the saver's whole life, and the destructor ends it with this
    // cookie. Only PassInfo events with exactly three arguments are read. An argument that is not
    // a string reads as empty, which OnPassInfo then treats as absent.
    m_cookie = m_shell.Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == IFileShell::kPassInfo && args.size() == 3)
            OnPassInfo(args[0].ToBStr().value_or(""), args[1].ToBStr().value_or(""), args[2].ToBStr().value_or(""));
    });
}

// Unadvising here keeps the shell from calling OnPassInfo on a saver that no longer exists.
CaptureSaver::~CaptureSaver() { m_shell.Automation().Unadvise(m_cookie); }

CaptureSaver::FrameSave CaptureSaver::SaveCurrentFrame()
{
    // Without a current series or a bound device nothing is touched, not even the camera's edit
    // handle. The empty FrameSave (null frame, no problem text) lets the caller tell this case
    // from a failed write.
    CaptureSeriesRecord* series = m_library.CurrentSeries();
    if (series == nullptr || !m_grabs.Bound())
        return {};
    // A handle of 0 means the camera gave no frame to edit; the series counter has not moved yet,
    // so nothing needs undoing.
    const long hd = m_camera.CreateFile();
    if (hd == 0)
        return {};
    const CaptureStudyRecord& study = m_library.study;
    auto field = [&study](StudyField f) { return study.Get(f); };
    const QDateTime now = QDateTime::currentDateTime();
    const QString sopClass = field(StudyField::SopClassUid);
    const QString typeName = m_shell.TypeDict(sopClass);
    // The counter is raised before the elements are filled so that element (0020,0013) carries the
    // new number: "7" becomes 8 and is stored as "8". A counter that is not a number reads as 0,
    // so the first image is 1. previousCounter is what each later failure puts back.
    const QString previousCounter = series->instanceCounter;
    const long number = previousCounter.toLong() + 1;
    series->instanceCounter = QString::number(number);
    // Every element is written as text through ModifyItem, empty strings included. The image's own
    // UID, element (0008,0018), is not in this list because it is added only once MakeUid has
    // answered.
    const std::pair<std::uint32_t, QString> items[] = {
        {Tag(0x0008, 0x0005), "ISO_IR 100"},
        {Tag(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL"},
        {Tag(0x0008, 0x0050), ""},
        {Tag(0x0008, 0x0070), "VANTORELL CO.LTD"},
        {Tag(0x0008, 0x0080), ""},
        {Tag(0x0008, 0x1010), ""},
        {Tag(0x0008, 0x1030), field(StudyField::Findings)},
        {Tag(0x0008, 0x1090), "LUMIDRAKE V2.04"},
        {Tag(0x0010, 0x4000), ""},
        {Tag(0x0008, 0x0012), field(StudyField::CreationDate)},
        {Tag(0x0008, 0x0013), field(StudyField::CreationTime)},
        {Tag(0x0008, 0x0014), field(StudyField::InstanceCreatorUid)},
        {Tag(0x0008, 0x0016), sopClass},
        {Tag(0x0008, 0x0020), field(StudyField::StudyDate)},
        {Tag(0x0008, 0x0021), series->seriesDate},
        {Tag(0x0008, 0x0023), now.toString("yyyy-MM-dd")},
        {Tag(0x0008, 0x0030), field(StudyField::StudyTime)},
        {Tag(0x0008, 0x0031), series->seriesTime},
        {Tag(0x0008, 0x0033), now.toString("HH:mm:ss")},
        {Tag(0x0008, 0x0060), typeName},
        {Tag(0x0008, 0x0090), field(StudyField::ReferringPhysician)},
        {Tag(0x0010, 0x0010), field(StudyField::PatientName)},
        {Tag(0x0010, 0x0020), field(StudyField::PatientId)},
        {Tag(0x0010, 0x0040), field(StudyField::Sex)},
        {Tag(0x0010, 0x0030), field(StudyField::BirthDate)},
        {Tag(0x0020, 0x000D), field(StudyField::StudyInstanceUid)},
        {Tag(0x0020, 0x000E), series->seriesUid},
        {Tag(0x0020, 0x0010), field(StudyField::StudyId)},
        {Tag(0x0020, 0x0011), series->seriesNumber},
        {Tag(0x0020, 0x0013), series->instanceCounter},
        {Tag(0x0002, 0x0010), series->transferSyntax},
        {Tag(0x0008, 0x103E), series->description},
        {Tag(0x0018, 0x0015), field(StudyField::BodyPart)},
        {Tag(0x0018, 0x1301), field(StudyField::ExamTechnique)},
        {Tag(0x4001, 0x4000), field(StudyField::ExamMethod)},
        {Tag(0x4001, 0x4001), field(StudyField::PrivateText)},
        {Tag(0x0010, 0x2154), field(StudyField::Telephone)},
    };
    for (const auto& [tag, text] : items)
        m_shell.ModifyItem(hd, long(tag), text);
    const std::optional<QString> uid = m_library.MakeUid(UidKind::Image);
    // A missing UID abandons the handle with CancelModify and rolls the counter back, so the next
    // save reuses the same number; no problem text is given.
    if (!uid) {
        m_shell.CancelModify(hd);
        series->instanceCounter = previousCounter;
        return {};
    }
    auto frame = std::make_unique<CapturedFrame>();
    frame->number = number;
    frame->imageUid = *uid;
    m_shell.ModifyItem(hd, long(Tag(0x0008, 0x0018)), *uid);
    // Without an imagePath callback the name is built on an empty folder; MakeFolderChain runs on
    // the path before ChangeFormat writes the file.
    const std::filesystem::path file = CapturedFileName(m_imagePath ? m_imagePath() : QString(), typeName, *uid);
    frame->fileName = QString::fromStdString(file.string());
    frame->thumbnail = platform::Handle(m_camera.GetIcon());
    MakeFolderChain(file);
    // The frame joins the series only when its file was written.
    if (!m_shell.ChangeFormat(hd, frame->fileName, series->transferSyntax)) {
        // The shell's own account of the failure goes to the log; the user reads its
        // cause in the system's words.
        LOG_WARNING("capture panel: frame not written to " << file.string() << ": "
                                                           << m_shell.LastWriteError().toStdString());
        series->instanceCounter = previousCounter;
        // The captured frames stay in the store and the save stays possible, so
        // the user can make room or choose another compression and save them again.
        const WriteProblem problem = WriteProblemOf(file, IsCompressedSyntax(series->transferSyntax));
        // The message joins a cause and a remedy, both taken from the WriteProblem that
        // WriteProblemOf reads off the path, which is also told whether the series' syntax is a
        // compressed one.
        return {nullptr, QString::fromUtf8("图像未能保存：%1。\n采集的图像仍然保留，%2。")
                             .arg(WriteProblemText(problem), WriteProblemRemedy(problem))};
    }
    // The newest frame heads the chain.
    CapturedFrame* saved = frame.release();
    // InsertBefore on the chain's head puts the new frame first: with frames 1 and 2 saved, the
    // chain walks 3, 2, 1 from its head.
    series->firstFrame = series->firstFrame != nullptr ? series->firstFrame->GetHead()->InsertBefore(saved) : saved;
    // Marking the save only after a written file means a failed write leaves SaveAllowed as it
    // was, so the same frames can be saved again.
    m_grabs.MarkSave();
    return {saved, {}};
}

bool CaptureSaver::QueueStamping()
{
    // With no series at all nothing is sent to the shell, not even command 0.
    if (m_library.series.empty())
        return false;
    // Command 0 goes out ahead of every job, and the run's counters are reset before any news can
    // arrive.
    m_shell.PassCommand(0, QString());
    m_stampFailures.clear();
    m_stampWritten = 0;
    int queued = 0;
    for (const auto& series : m_library.series) {
        // A series with no saved frame sends none of its series commands.
        if (series->firstFrame == nullptr)
            continue;
        // The series-level commands (syntax, body part, method, technique, findings, description)
        // precede that series' frames, so each frame's job follows its own series' values.
        m_shell.PassCommand(48, series->transferSyntax);
        m_shell.PassCommand(100, m_library.study.Get(StudyField::BodyPart));
        m_shell.PassCommand(101, m_library.study.Get(StudyField::ExamMethod));
        m_shell.PassCommand(102, m_library.study.Get(StudyField::ExamTechnique));
        m_shell.PassCommand(103, m_library.study.Get(StudyField::Findings));
        m_shell.PassCommand(104, series->description);
        // Each frame sends its UID, its file name twice (commands 46 and 47) and command 49, and
        // counts as one queued job. The chain is walked from its head, so the newest frame goes
        // first.
        for (CapturedFrame* frame = series->firstFrame->GetHead(); frame != nullptr; frame = frame->GetNext()) {
            m_shell.PassCommand(45, frame->imageUid);
            m_shell.PassCommand(46, frame->fileName);
            m_shell.PassCommand(47, frame->fileName);
            m_shell.PassCommand(49, QString());
            ++queued;
        }
    }
    // Series that exist but hold no frames give false, so the caller starts no run even though
    // command 0 was already sent.
    return queued > 0;
}

// Returns whatever BeginWait answers; news can reach OnPassInfo before this returns.
bool CaptureSaver::BeginStamping() { return m_shell.BeginWait(); }

void CaptureSaver::OnPassInfo(const QString& uid, const QString& dest, const QString& host)
{
    // The three strings decide what the event means: a destination marks a job that wrote its
    // file, a UID or host without a destination marks a failed job, and three empty strings end
    // the run. So ("u", "", "") counts as a failure and ("", "", "") as the end.
    if (!dest.isEmpty()) {
        ++m_stampWritten;
        if (m_listener)
            m_listener({StampNews::Kind::FileWritten, dest});
        return;
    }
    if (!uid.isEmpty() || !host.isEmpty()) {
        m_stampFailures.push_back(uid);  // a job that failed: its file was not written
        return;
    }
    // The end of the run.
    const StampNews news = m_stampFailures.isEmpty() ? StampNews{StampNews::Kind::RunSaved, {}}
                                                     : StampNews{StampNews::Kind::RunFailed, FailureReport()};
    // Without a listener the news is dropped, while the counters still move.
    if (m_listener)
        m_listener(news);
}

QString CaptureSaver::FailureReport() const
{
    // Every file stays where it was, unstamped where its job failed.
    QStringList files;
    std::optional<WriteProblem> problem;  // read off the first file that was not written
    for (const auto& series : m_library.series) {
        if (series->firstFrame == nullptr)
            continue;
        for (CapturedFrame* frame = series->firstFrame->GetHead(); frame != nullptr; frame = frame->GetNext())
            if (m_stampFailures.contains(frame->imageUid)) {
                files.push_back(frame->fileName);
                if (!problem)
                    problem = WriteProblemOf(frame->fileName.toStdString(), IsCompressedSyntax(series->transferSyntax));
            }
    }
    // When no listed frame supplied a cause, the message falls back to WriteProblem::Other.
    const WriteProblem cause = problem.value_or(WriteProblem::Other);
    // Worked example: two failures and five written files put 2 and 5 into the message, followed
    // by the remedy and the unwritten files, one per line.
    return QString::fromUtf8("检查未能保存：%1 个图像文件未写成（%2），%3 个已保存。\n"
                             "未写成的图像仍保留在原处，%4：\n%5")
        .arg(m_stampFailures.size())
        .arg(WriteProblemText(cause))
        .arg(m_stampWritten)
        .arg(WriteProblemRemedy(cause), files.join('\n'));
}

}  // namespace grapnel
