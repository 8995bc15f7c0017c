/*
 * Reopens the standard streams that have no usable handle on the parent process's console and
 * leaves the others alone.
 */
#include "programs/ParentConsole.h"

#include <cstdio>
#include <windows.h>

namespace norvik {

namespace {
bool leadsNowhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}
} // namespace

void AttachToParentConsole()
{
    if (GetConsoleWindow())
        return; // a console program: it has its console already
    // All three are looked up before AttachConsole, which may set standard handles itself and so
    // hide which streams led nowhere.
    const bool out = leadsNowhere(STD_OUTPUT_HANDLE);
    const bool err = leadsNowhere(STD_ERROR_HANDLE);
    const bool in = leadsNowhere(STD_INPUT_HANDLE);
    if (!(out || err || in) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (in)
        std::freopen("CONIN$", "r", stdin);
}

} // namespace norvik
