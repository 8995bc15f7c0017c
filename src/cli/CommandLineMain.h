#pragma once

#include "device/HidBus.h"

#include <QString>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <memory>

namespace norvik {

// The whole command line of main(): parses, answers --help and --version,
// runs the command on the bus that `makeBus` creates. Creates the
// QCoreApplication itself; no display needed.
int CommandLineMain(int &argc, char **argv, const std::function<std::unique_ptr<HidBus>()> &makeBus);

// Flushes `out` and `stream` (standard output) and checks that every byte
// went out: if not, a message on `err` and FileError in place of Done.
int FinishOutput(int status, FILE *stream, QTextStream &out, QTextStream &err, const QString &programName);

} // namespace norvik
