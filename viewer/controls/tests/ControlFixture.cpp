/*
 * Shared setup for the view-control tests. It writes small DICOM files through a text dump and the
 * dump2dcm tool. Each test gets a fresh control whose screens record into one shared log and whose
 * events are flattened into strings. Helpers then drain those logs and wait on them. SetUp resets
 * module state before building the control, and the Take methods empty their logs, so each check
 * sees only what happened since the previous one.
 */
#include "viewer/controls/tests/ControlFixture.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/ToolCursor.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/WorkerCounters.h"

#include <filesystem>
#include <fstream>

namespace view_test {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

std::string WriteDicom(const std::string& folder, const std::string& name, const DumpImage& image)
{
    // Depths above 8 bits store two bytes per pixel, low byte first, matching the little-endian
    // transfer syntax named in the dump.
    const int bytes = image.bits > 8 ? 2 : 1;
    const std::string raw = folder + "/" + name + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int f = 0; f < image.frames; ++f)
            for (int i = 0; i < image.rows * image.columns; ++i) {
                // Values cycle fill, fill + 1, fill + 2 across a frame and shift by the frame
                // number; for example, fill 500, frame 1, pixel 4 gives 500 + 1 + 1 = 502.
                const int v = image.fill + f + (i % 3);
                out.put(char(v & 0xFF));
                if (bytes == 2)
                    out.put(char((v >> 8) & 0xFF));
            }
    }
    std::ofstream(folder + "/" + name + ".dump")
        << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI " << image.sopClass << "\n"
        << "(0008,0018) UI " << image.uid << "\n(0020,0013) IS " << image.instance << "\n"
        << "(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
        << (image.frames > 1 ? "(0028,0008) IS " + std::to_string(image.frames) + "\n" : std::string())
        << "(0028,0010) US " << image.rows << "\n(0028,0011) US " << image.columns << "\n(0028,0100) US " << image.bits
        << "\n(0028,0101) US " << image.bits << "\n(0028,0102) US " << image.bits - 1 << "\n(0028,0103) US 0\n"
        << "(7fe0,0010) " << (bytes == 2 ? "OW" : "OB") << " =" << raw << "\n";
    const std::string path = folder + "/" + name + ".dcm";
    // An empty path tells the caller that dump2dcm failed and no file was made.
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(folder + "/" + name + ".dump") + " " + ShellQuote(path)))
        return "";
    return path;
}

void ControlTest::SetUp()
{
    view_module::ResetForTests();
    view_module::SetBasePath(m_folder + "/");
    m_screens = std::make_shared<RecordingScreen::Log>();
    m_control = std::make_unique<CTessarinCtrl>();
    m_control->SetScreenFactory(RecordingScreen::Factory(m_screens));
    // Each event becomes its name followed by each argument's display string, such as
    // "StatusChange 0 1 0", or "?" for an unknown dispid.
    m_control->Events().Advise([this](platform::DispId dispid, std::span<const platform::Variant> args) {
        const auto* decl = CTessarinCtrl::EventDecls().Find(dispid);
        std::string line = decl ? decl->name.toStdString() : "?";
        for (const auto& a : args)
            line += " " + a.ToDisplayString().toStdString();
        m_events.push_back(line);
    });
}

void ControlTest::TearDown()
{
    m_control.reset();
}

std::vector<std::string> ControlTest::TakeEvents()
{
    // The vector is cleared after the move because a moved-from vector is valid but unspecified.
    auto events = std::move(m_events);
    m_events.clear();
    return events;
}

std::vector<RecordingScreen::Message> ControlTest::TakeScreenMessages(bool withPictureUpdates)
{
    auto all = std::move(m_screens->messages);
    m_screens->messages.clear();
    std::vector<RecordingScreen::Message> messages;
    // VU_IMAGE_CHANGED updates are dropped unless asked for, since loading threads send them at
    // times the tests cannot predict.
    for (const auto& m : all)
        if (withPictureUpdates || !(m.message == ViewMessage::Update && m.code == VU_IMAGE_CHANGED))
            messages.push_back(m);
    return messages;
}

int ControlTest::MakeStudy(const std::vector<std::vector<std::string>>& series)
{
    const int study = m_control->NewDicom();
    for (size_t s = 0; s < series.size(); ++s)
        for (const auto& file : series[s])
            EXPECT_TRUE(m_control->AddFile(study, QString::fromStdString(file), int(s)));
    return study;
}

std::vector<int> ControlTest::SeriesHandles(int study, size_t slot)
{
    std::vector<int> handles;
    StudyHandle* s = m_control->Model().FindStudy(platform::Handle(study));
    // An unknown study or a slot past the end yields an empty list.
    if (!s || slot >= s->series.size())
        return handles;
    for (CImageObject* i = s->series[slot]; i; i = i->GetNext())
        handles.push_back(int(m_control->Model().HandleOf(i)));
    return handles;
}

void ControlTest::WaitForLoad()
{
    // Pumps events for up to 60 seconds until "StatusChange 0 1 0" has been recorded. The log is
    // not cleared first, so such an event recorded earlier also ends the wait.
    ASSERT_TRUE(platform::PumpUntil(
        [this] {
            for (const auto& e : m_events)
                if (e == "StatusChange 0 1 0")
                    return true;
            return false;
        },
        std::chrono::seconds(60)));
}

void ControlTest::WaitForRest()
{
    // Pumps events until the control reports that its workers are at rest, failing after 60
    // seconds.
    ASSERT_TRUE(platform::PumpUntil([this] { return m_control->WorkersAtRest(); }, std::chrono::seconds(60)));
}

}  // namespace view_test
