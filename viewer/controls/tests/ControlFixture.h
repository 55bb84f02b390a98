#pragma once
// The fixture of the view control's tests: a control with a recording screen
// factory and a clean module state, its events as text lines, and small DICOM
// files written with dcmtk's dump2dcm.

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/testing/RecordingScreen.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace view_test {

struct DumpImage {
    std::string uid = "1.2.3.4";
    int instance = 1;
    int frames = 1;
    int rows = 4;
    int columns = 4;
    int bits = 8;
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
    // Pixel value of frame f is fill + f (8-bit) or fill + f (16-bit words).
    int fill = 16;
};

// Writes a DICOM file; empty when dump2dcm failed.
std::string WriteDicom(const std::string& folder, const std::string& name, const DumpImage& image);

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Events since the last call, each "Name a b c".
    std::vector<std::string> TakeEvents();
    // Screen messages since the last call; the pictures' VU_IMAGE_CHANGED that
    // the window/level thread sends at any time are left out unless asked for.
    std::vector<RecordingScreen::Message> TakeScreenMessages(bool withPictureUpdates = false);
    // A study of series, each a list of files; returns its handle.
    int MakeStudy(const std::vector<std::vector<std::string>>& series);
    CImageObject* Image(int handle) { return m_control->Model().FindImage(platform::Handle(handle)); }
    // Handles of the images of a series of a study, in stack order.
    std::vector<int> SeriesHandles(int study, size_t slot);
    // Waits (pumping) until every worker of the control has ended its load.
    void WaitForLoad();
    // Waits (pumping) until the loader has ended and the window/level thread
    // rests with nothing left to render, so no worker writes an image the test reads.
    void WaitForRest();

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    std::shared_ptr<RecordingScreen::Log> m_screens;
    std::unique_ptr<CTessarinCtrl> m_control;
    std::vector<std::string> m_events;
};

}  // namespace view_test
