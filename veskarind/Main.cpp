// The Windows entry point of Veskarind.

#include "vyr/foundation/Application.h"
#include "vyr/foundation/UserConfiguration.h"
#include "veskarind/Options.h"
#include "veskarind/ProgramEntry.h"
#include "veskarind/UserDataHold.h"
#include "veskarind/VeskarindApp.h"

#include "core/Windows.h"

namespace
{
    int32_t RunBrowser()
    {
        // A private run (and a screenshot run) reads and writes nothing of
        // the user's, the user configuration included.
        vyr::foundation::UserConfigurationDetached = veskarind::GlobalOptions.privateMode;
        // One process keeps the user's stores; a later start gives its tabs to it.
        if (!veskarind::GlobalOptions.privateMode)
            switch (veskarind::HoldUserDataFolderForRun())
            {
            case veskarind::UserDataHold::HandedOver:
                return 0;
            case veskarind::UserDataHold::HeldElsewhere:
            case veskarind::UserDataHold::LockUnusable:
                return 1;
            case veskarind::UserDataHold::Held:
            case veskarind::UserDataHold::NotHeld:
                break;
            }
        static constexpr vyr::foundation::ApplicationInfo info =
            vyr::foundation::ApplicationInfo::For<veskarind::VeskarindApp>();
        return vyr::foundation::RunApplication(&info);
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return veskarind::RunProgram(veskarind::ProgramArguments(), RunBrowser);
}
