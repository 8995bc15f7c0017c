#pragma once

namespace norvik {

// Where the command line's output goes when the program was built as a
// window program (Windows' GUI subsystem: norvik-pc.exe, started from a
// console, has no console of its own): standard output and error that lead
// nowhere are sent to the console of the process that started it. Streams
// redirected to a file or a pipe stay where they are. Nothing to do on Linux,
// and nothing in the console companion (norvik-pc.com), which has its own.
void AttachToParentConsole();

} // namespace norvik
