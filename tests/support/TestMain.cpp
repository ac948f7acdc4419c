// Every test binary runs inside the kind of application the program runs in (widgets, for its
// file panels), so coroutines resume on its event loop and Qt's test helpers find that type, and
// ends as the program ends.
#include "base/ProcessEnd.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    int code = 1;
    {
        QApplication app(argc, argv);
        // Each test binary keeps its settings to itself, so tests running side by side cannot see
        // each other's stored style.
        QTemporaryDir settingsDir;
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir.path());
        QApplication::setOrganizationName("Korvani");
        QApplication::setApplicationName("korvani-tests");
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    korvani::endProcess(code);
}
