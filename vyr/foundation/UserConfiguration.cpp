#include "vyr/foundation/UserConfiguration.h"

#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/NativeFileSystem.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/Stream.h"
#include "core/Windows.h"
#include "core/vdf/Reader.h"
#include "core/vdf/Writer.h"

namespace vyr::foundation
{
    core::vdf::Node UserConfiguration;
    const core::PathName UserConfigurationPath("/AppData/Config.vdf");
    bool UserConfigurationDetached = false;

    namespace
    {
        VirtualFileSystem& Files()
        {
            // Without a virtual file system nothing is mounted at "/AppData".
            if (GlobalFileSystem.IsNull())
                throw core::FileNotFound();
            return *GlobalFileSystem;
        }

        core::vdf::Node ReadConfiguration(VirtualFileSystem& files, const core::PathName& path)
        {
            core::Ptr<core::Stream> stream = files.OpenFile(path, core::FileMode::Read);
            return core::vdf::Load(*stream);
        }
    }

    void LoadUserConfiguration()
    {
        if (UserConfigurationDetached)
        {
            UserConfiguration = core::vdf::Node::NewSection();
            return;
        }
        VirtualFileSystem& files = Files();
        // The companion ".new" file counts only when the real file is missing:
        // then a save stopped after writing it and before its move.
        core::PathName path = UserConfigurationPath;
        if (!files.Exists(path))
        {
            path = core::FileSystem::NewFilePath(UserConfigurationPath);
            if (!files.Exists(path))
            {
                UserConfiguration = core::vdf::Node::NewSection();
                return;
            }
        }
        try
        {
            UserConfiguration = ReadConfiguration(files, path);
        }
        catch (const core::Exception& error)
        {
            CORE_LOG_ERROR(core::FormatToString("Configuration loading failed: {0}", error.Text()));
            UserConfiguration = core::vdf::Node::NewSection();
        }
    }

    namespace
    {
        // Writes the whole text to the companion file and moves it over the
        // real file. The old file is never opened for writing, so a failure
        // or a crash at any point leaves it or the complete new one.
        void WriteUserConfiguration()
        {
            const core::String text = core::vdf::Write(UserConfiguration, 0);

            VirtualFileSystem& files = Files();
            const core::PathName& path = UserConfigurationPath;
            FileSystem* mount = files.FindMount(path.Components()[0]);
            if (mount == nullptr)
                throw core::FileNotFound();
            // The replacing move needs the file's place on the host.
            auto* native = dynamic_cast<NativeFileSystem*>(mount);
            if (native == nullptr)
                throw core::FeatureNotSupported(core::FormatToString(
                    "{0} cannot hold the user configuration, because it is not a folder of the host",
                    mount->Describe()));
            core::PathName hostPath = path;
            hostPath.RemoveFirst();
            hostPath = native->Resolve(hostPath);

            const core::PathName newPath = core::FileSystem::NewFilePath(path);
            core::Ptr<core::Stream> stream =
                files.OpenFile(newPath, core::FileMode::Write | core::FileMode::Truncate);
            try
            {
                stream->WriteAll(text.Data(), text.Length());
                // The data reaches the disk before the move makes it the file.
                if (auto* file = dynamic_cast<core::FileStream*>(stream.Get()); file != nullptr && file->IsOpen())
                    FlushFileBuffers(file->Handle()->NativeHandle());
                stream.Reset();
            }
            catch (const core::Exception&)
            {
                // A part-written companion must never be taken for a saved one.
                stream.Reset();
                try
                {
                    core::FileSystem::Delete(core::FileSystem::NewFilePath(hostPath));
                }
                catch (const core::Exception&)
                {
                }
                throw;
            }
            core::FileSystem::CommitNewFile(hostPath);
        }
    }

    void SaveUserConfiguration()
    {
        if (UserConfigurationDetached)
            return;
        try
        {
            WriteUserConfiguration();
        }
        catch (const core::Exception& error)
        {
            CORE_LOG_ERROR(core::FormatToString("Options saving failed: {0}", error.Text()));
        }
    }

    core::PathName GetUserPathOption(core::StringView key, const core::PathName& fallback)
    {
        const core::vdf::Node* child = UserConfiguration.IsSection() ? UserConfiguration.Get(key) : nullptr;
        if (child == nullptr || !child->IsString())
            return fallback;
        try
        {
            return core::PathName(child->Text());
        }
        catch (const core::InvalidPath&)
        {
            // A text such as "/.." names no folder at all.
            CORE_LOG_WARNING(core::FormatToString("Option '{0}' is not a valid path, using the default", key));
            return fallback;
        }
    }

    bool GetUserBoolOption(core::StringView key, bool fallback)
    {
        const core::vdf::Node* child = UserConfiguration.IsSection() ? UserConfiguration.Get(key) : nullptr;
        if (child == nullptr || !child->IsString())
            return fallback;
        try
        {
            return core::ParseBool(child->Text());
        }
        catch (const core::InvalidArgument&)
        {
            CORE_LOG_WARNING(core::FormatToString("Option '{0}' is not a boolean, using the default", key));
            return fallback;
        }
    }

    void SetUserBoolOption(core::StringView key, bool value)
    {
        UserConfiguration.Set(key, core::vdf::Node(value ? "True" : "False"));
    }
}
