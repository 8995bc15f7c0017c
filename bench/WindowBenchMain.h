#pragma once

#include "views/widgets/MessageBox.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace norvik::bench {

// The start of a benchmark that runs the window: Google Benchmark's options,
// then a QApplication on the offscreen platform (unless another is asked for)
// in which nobody answers a message box (a relay picture missing, say).
inline int RunWithApplication(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::setAutoAnswer(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace norvik::bench
