#pragma once

// What a benchmark built on the test fixtures sets before its application exists: the
// offscreen platform unless another is asked for, and the test folders for settings and data.

#include <QByteArray>
#include <QStandardPaths>
#include <QtGlobal>

namespace korvani::bench {

inline void useTestEnvironment()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace korvani::bench
