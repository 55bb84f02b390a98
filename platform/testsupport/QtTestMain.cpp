// Runs GoogleTest inside a QApplication so tests can use event loops, timers,
// sockets and widgets. The platform plugin comes from QT_QPA_PLATFORM (CTest
// sets "offscreen").
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
