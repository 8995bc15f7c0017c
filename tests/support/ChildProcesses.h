#pragma once

#include <QTest>

// ThreadSanitizer (clang 14) crashes in a child process forked from a parent
// that runs threads ("CHECK failed: tsan_rtl.cpp:234" in ForkAfter). Suites
// that start the programs as child processes skip those cases in the TSan
// build; the plain and the ASan runs keep them.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NORVIK_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define NORVIK_UNDER_TSAN 1
#endif

#ifdef NORVIK_UNDER_TSAN
#define NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN() QSKIP("ThreadSanitizer cannot follow a fork from a threaded process")
#else
#define NORVIK_SKIP_CHILD_PROCESSES_UNDER_TSAN() (void)0
#endif
