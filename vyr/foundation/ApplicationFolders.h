#pragma once

// The folders and facts the framework asks the host for: the program's own
// folder, the user's local application data folder, the per-user data folder
// named after the product, and the product name and version text from the
// program's version resource. The once-computed values are safe to ask from
// any thread.

#include "core/PathName.h"
#include "core/String.h"

namespace vyr::foundation
{
    // The user's local application data folder. Raises core::WindowsHResult
    // when the shell cannot name it.
    core::PathName LocalAppDataFolder();

    // The folder that holds the program file.
    core::PathName ApplicationFolder();

    // The ProductName string of the program's version resource (in the
    // resource's first translation); without one, the program file's name
    // without its extension. Computed once.
    core::String ProductName();

    // The per-user data folder: the local application data folder joined
    // with the product name. The path is computed once; the folder is created
    // by every call that finds it missing, also when another process makes it
    // at the same moment (core::PathNotFound when its parent is missing,
    // core::FileAlreadyExists when a file holds its name).
    core::PathName UserDataFolder();

    // The same path, without creating anything: for mounts, whose folder is
    // made when the first file is written into it, so that runs that write
    // nothing leave no trace.
    core::PathName UserDataFolderPath();

    // "major.minor.build" of the program's product version; "0.0.0" when
    // the program has no readable version resource. Valid for the process.
    core::StringView ProgramVersion();

    namespace detail
    {
        // The ProductName of a module's version resource (an HMODULE; null
        // is the program); empty when any step of the lookup finds nothing.
        core::String ReadProductName(void* module);
        // The full path of the program file.
        core::PathName ProgramPath();
        // For test programs, whose copies may run at once: the user data
        // folder is this one instead (an empty path gives the product's back).
        // Called before the first UserDataFolderPath, which keeps its answer.
        void UseUserDataFolder(const core::PathName& folder);
        // The per-user data folder's path as UserDataFolder chooses it now
        // (not kept, nothing created).
        core::PathName ChooseUserDataFolder();
    }
}
