// Both controls in one window, for the picture taken on a real X server:
// HistogramView 445 × 300 at (10, 10) with a histogram of bins 10 to 250 whose
// counts rise to bin 130 and fall again (maximum 1200, minimum 0), FileViewForDICOM
// 200 × 100 at (470, 10). Prints "ready" once shown.

#include "viewer/controls/histogram/CFileViewForDICOMCtrl.h"
#include "viewer/controls/histogram/CHistogramViewCtrl.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 690, 330);
    window.setStyleSheet(QStringLiteral("background: rgb(0, 0, 96)"));
    auto* histogram = new CHistogramViewCtrl(&window);
    histogram->setGeometry(10, 10, 445, 300);
    auto* file = new CFileViewForDICOMCtrl(&window);
    file->setGeometry(470, 10, 200, 100);
    window.show();

    const platform::Handle block = platform::GlobalMemory::Alloc(20 + 4 * 256);
    {
        platform::LockedMemory m = platform::GlobalMemory::Lock(block);
        std::uint32_t words[4 + 256] = {0, 1200, 0, 256};
        for (int i = 10; i <= 250; ++i)
            words[4 + i] = std::uint32_t(1200 - 10 * std::abs(i - 130));
        std::memcpy(m.Data(), words, sizeof words);
    }
    if (!histogram->SetHistogram(std::int32_t(block)))
        return 3;
    if (!show_protocol::Settle({histogram, file}))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
