#include "vyr/foundation/EngineConfiguration.h"

#include "vyr/Exception.h"
#include "vyr/foundation/ApplicationFolders.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/vdf/Reader.h"

namespace vyr::foundation
{
    core::vdf::Node EngineConfiguration;
    core::PathName EngineConfigurationPath;

    void LoadEngineConfigurationFile(const core::PathName& path)
    {
        // Relative mount paths are taken from this file's folder later on,
        // so the path is kept whole even when it was given relative.
        core::PathName full = path.MakeAbsolute();
        core::vdf::Node tree;
        {
            core::FileStream stream(full, core::FileMode::Read);
            tree = core::vdf::Load(stream);
        }
        EngineConfiguration = static_cast<core::vdf::Node&&>(tree);
        EngineConfigurationPath = static_cast<core::PathName&&>(full);
    }

    namespace
    {
        // Tries one candidate; true when it loaded. The folder's description
        // goes into the log lines ("application directory").
        bool TryCandidate(const core::PathName& folder, const char* where)
        {
            const core::PathName candidate = folder.Join(core::PathName("Config.vdf"));
            if (!core::FileSystem::IsFile(candidate))
            {
                CORE_LOG_PLAIN(core::FormatToString("No config file found in {0} ({1})", where, candidate.ToNativeString()));
                return false;
            }
            CORE_LOG_PLAIN(
                core::FormatToString("Loading engine configuration from {0} ({1})", where, candidate.ToNativeString()));
            try
            {
                LoadEngineConfigurationFile(candidate);
                return true;
            }
            catch (const core::Exception& error)
            {
                CORE_LOG_ERROR(core::FormatToString("loading config failed: {0}", error.Text()));
                return false;
            }
        }
    }

    namespace detail
    {
        void LoadEngineConfigurationFrom(const core::PathName& applicationFolder, const core::PathName& workingFolder)
        {
            if (TryCandidate(applicationFolder, "application directory"))
                return;
            if (TryCandidate(workingFolder, "working directory"))
                return;
            CORE_LOG_ERROR("No configuration file found in any of the attempted locations");
            throw vyr::Exception("Failed to load configuration");
        }
    }

    void LoadEngineConfiguration()
    {
        detail::LoadEngineConfigurationFrom(ApplicationFolder(), core::FileSystem::CurrentDirectory());
    }
}
