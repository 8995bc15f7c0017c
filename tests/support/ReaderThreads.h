#pragma once

#include "device/ReportReader.h"
#include "device/ReportWriter.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace norvik::test {

// Threads alive in this process under the given name. Other threads (Qt's
// pool, the system's) come and go on their own and are not counted.
inline int threadsNamed(const char *name)
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++n;
    }
    return n;
}

// Reading threads alive in this process.
inline int readerThreads()
{
    return threadsNamed(ReportReader::ThreadName);
}

// Writing threads alive in this process, a released device's included while
// its last write is still under way.
inline int writerThreads()
{
    return threadsNamed(ReportWriter::ThreadName);
}

} // namespace norvik::test
