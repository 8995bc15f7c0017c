#pragma once

#include "device/ReportReader.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace norvik::test {

// Reading threads alive in this process, told by their name. Other threads
// (Qt's pool, the system's) come and go on their own and are not counted.
inline int readerThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == ReportReader::ThreadName)
            ++n;
    }
    return n;
}

} // namespace norvik::test
