#pragma once

// The per-user configuration tree, "/AppData/Config.vdf" in the virtual file
// system: read at start-up, changed through the typed accessors and written
// back at exit and whenever the application asks. A plain value without a
// lock, used on the main thread.
//
// It is saved as every file that holds the user's state: the whole text is
// written to "Config.vdf.new" beside it and then moved over the old file in
// one replacing move, so a crash at any moment leaves the old or the new
// file, never a part of one. Loading falls back on "Config.vdf.new" when
// only that exists (a save that stopped before its move).

#include "core/PathName.h"
#include "core/String.h"
#include "core/vdf/Node.h"

namespace vyr::foundation
{
    // Always a section once LoadUserConfiguration has run.
    extern core::vdf::Node UserConfiguration;
    // The virtual path "/AppData/Config.vdf", built at program start.
    extern const core::PathName UserConfigurationPath;
    // Set by a program that must neither read nor write anything of the
    // user's (a private run): loading then gives an empty section without
    // touching the file, and saving writes nothing.
    extern bool UserConfigurationDetached;

    // Replaces UserConfiguration by the file's content, or by an empty
    // section when there is no file or it cannot be read or parsed (logged
    // "Configuration loading failed: {0}"). Raises core::FileNotFound when
    // nothing is mounted at "/AppData".
    void LoadUserConfiguration();

    // Writes UserConfiguration to the file. Never raises a core::Exception: a failure is
    // logged "Options saving failed: {0}" and leaves the old file as it was.
    void SaveUserConfiguration();

    // The String child under the key parsed as a path; otherwise a copy of
    // the default.
    core::PathName GetUserPathOption(core::StringView key, const core::PathName& fallback);
    // The String child under the key read as "true" or "false" in any letter
    // case; any other text logs "Option '{0}' is not a boolean, using the
    // default" and gives the default, as a missing key or another kind of
    // child does silently.
    bool GetUserBoolOption(core::StringView key, bool fallback);
    // Stores "True" or "False" under the key (an existing child is replaced
    // in its place). Nothing is saved until SaveUserConfiguration.
    void SetUserBoolOption(core::StringView key, bool value);
}
