// The main of every test program: a Qt application object for event loops, queued signals and
// (for the window tests) widgets under the offscreen platform, then GoogleTest.
#include <gtest/gtest.h>

#ifdef TRELLION_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
