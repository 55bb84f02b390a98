// The capture panels with the real colour-table controls (FColorTable, FColorControl)
// over the simulated device: the palette files of the capture folder fill the
// panel's list, a chosen palette and a moved grey bound reach the camera's table and
// the picture it draws, and the DSA panel places the controls too.

#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/shell/LiveVideoWindow.h"
#include "capture/shell/testing/LiveWindowWait.h"
#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/colour/TessarinColorControls.h"
#include "capture/tools/tests/PanelFixture.h"

#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>

using namespace grapnel;
using namespace grapnel::testing;

namespace {

class ColorPlugTest : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Three colour tables ("彩虹", "灰度", "热金属") in the capture folder's data/palettes/.
        const std::string script = std::string(GRAPNEL_PALETTE_DEMO) + " " + edit_test::Quote(m_current.toStdString());
        ASSERT_EQ(std::system(("/usr/bin/python3 " + script).c_str()), 0);
        InstallTessarinColorControls();
    }
    CapturePanelBase* Open(const QString& device)
    {
        EXPECT_TRUE(m_control->CreateTools(device, 1));
        DeliverPosted();
        return dynamic_cast<CapturePanelBase*>(m_control->Panel());
    }
    // Pixels of the camera's picture whose red, green and blue differ (a colour, not a grey).
    static int ColouredPixels(QWidget* window)
    {
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int coloured = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                coloured += std::abs(qRed(p) - qGreen(p)) > 40 || std::abs(qGreen(p) - qBlue(p)) > 40;
            }
        return coloured;
    }
    static int Choose(QComboBox* list, const QString& name)
    {
        const int index = list->findText(name);
        list->setCurrentIndex(index);
        emit list->activated(index);
        return index;
    }
};

}  // namespace

TEST_F(ColorPlugTest, AChosenPaletteAndAMovedGreyBoundReachTheCameraAndItsPicture)
{
    CapturePanelBase* panel = Open(QStringLiteral("CT"));
    ASSERT_NE(panel, nullptr);
    auto* table = panel->findChild<CFColorTableCtrl*>(QStringLiteral("1013"));
    auto* bar = panel->findChild<CFColorControlCtrl*>(QStringLiteral("1012"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(table->width(), 0);
    EXPECT_GT(bar->height(), 0);
    auto* list = panel->findChild<QComboBox*>(QStringLiteral("9001"));
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->itemText(i);
    EXPECT_EQ(names, (QStringList{"Normal", QString::fromUtf8("彩虹"), QString::fromUtf8("热金属"),
                                  QString::fromUtf8("灰度")}))
        << names.join(',').toStdString();
    EXPECT_EQ(bar->Bar().Mode(), 2);

    // A frame in the store, shown through the grey ramp.
    LiveVideoWindow* window = panel->findChild<CZAZOZOzovovOvoreCtrl*>(QStringLiteral("1002"))->Window();
    ASSERT_NE(window, nullptr);
    panel->Button(1077)->click();
    panel->Button(1037)->click();
    ASSERT_TRUE(camera_test::WaitUntilDrawn(*window));
    EXPECT_EQ(ColouredPixels(window), 0);

    // "热金属": the file's table reaches the camera (entry 100 is red 255, green 45, blue 0).
    ASSERT_GE(Choose(list, QString::fromUtf8("热金属")), 0);
    ASSERT_TRUE(camera_test::WaitUntilDrawn(*window));
    const auto& lut = window->Lut();
    EXPECT_EQ((std::array<int, 4>{lut[400], lut[401], lut[402], lut[403]}), (std::array<int, 4>{0, 45, 255, 0}));
    EXPECT_GT(ColouredPixels(window), 0) << "the picture stays grey";

    // The lower grey bound moved to 128: everything below it takes entry 0 (black).
    bar->SetStartGray(128);
    ASSERT_TRUE(camera_test::WaitUntilDrawn(*window));
    ASSERT_NE(bar->Output(), nullptr);
    EXPECT_EQ(0, std::memcmp(window->Lut().data(), bar->Output()->data(), 1024));
    EXPECT_EQ((std::array<int, 3>{lut[400], lut[401], lut[402]}), (std::array<int, 3>{0, 0, 0}));

    // "Normal" is the grey ramp again (the bound stays: 200 stretched from 128-255 is about 144).
    Choose(list, QStringLiteral("Normal"));
    ASSERT_TRUE(camera_test::WaitUntilDrawn(*window));
    EXPECT_EQ(lut[800], lut[801]);
    EXPECT_EQ(lut[801], lut[802]);
    EXPECT_NEAR(lut[800], 144, 2);
}

TEST_F(ColorPlugTest, TheDsaPanelPlacesTheControlsInsideItself)
{
    CapturePanelBase* panel = Open(QStringLiteral("XRA"));
    ASSERT_NE(panel, nullptr);
    for (const char* name : {"1012", "1013"}) {
        auto* control = panel->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(panel->rect().contains(control->geometry())) << name;
        EXPECT_FALSE(control->geometry().isEmpty()) << name;
    }
    EXPECT_EQ(panel->findChild<QComboBox*>(QStringLiteral("9001"))->count(), 4);
}
