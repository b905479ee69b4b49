#pragma once

// The engine configuration: "Config.vdf" in the text configuration format,
// found beside the program or else in the working directory, and only read.
// It names the mounts of the virtual file system ("VFS") and carries the
// application's own settings, which their users read by key.
//
// The tree is a plain value without a lock: it is loaded once on the main
// thread before anything else runs and only read afterwards.

#include "core/PathName.h"
#include "core/vdf/Node.h"

namespace vyr::foundation
{
    // The root section of the loaded file; Empty until a load succeeds.
    extern core::vdf::Node EngineConfiguration;
    // The full host path of the loaded file; relative mount paths are taken
    // from its folder.
    extern core::PathName EngineConfigurationPath;

    // Loads the first "Config.vdf" that loads: the one beside the program,
    // else the one in the working directory. A candidate that is missing (or
    // is a folder) or fails to load is logged and passed over. Raises
    // vyr::Exception "Failed to load configuration" when none loads.
    void LoadEngineConfiguration();

    // Reads the file, replaces EngineConfiguration by its tree and only then
    // records the path. Stream and parse errors propagate, leaving both
    // values as they were.
    void LoadEngineConfigurationFile(const core::PathName& path);

    namespace detail
    {
        // The search of LoadEngineConfiguration over the two given folders
        // (the program's folder and the working directory).
        void LoadEngineConfigurationFrom(const core::PathName& applicationFolder, const core::PathName& workingFolder);
    }
}
