// The Windows entry point of Veskarind.

#include "core/Exception.h"
#include "veskarind/ProgramEntry.h"

#include "core/Windows.h"

namespace
{
    // What the runner would construct here, the browser's application object
    // with its window, is not part of this build yet: the program stops once
    // its command line has been read and accepted, and says so through the
    // fatal-error report.
    int32_t RunBrowser()
    {
        throw core::NotImplemented(
            "This build of Veskarind accepts its command line but has no browser window yet, so it stops here.");
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return veskarind::RunProgram(veskarind::ProgramArguments(), RunBrowser);
}
