#include "vyr/foundation/FileSystem.h"

#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/vdf/Node.h"

namespace vyr::foundation
{
    core::Ptr<VirtualFileSystem> GlobalFileSystem;

    core::PathName FileSystem::NativeRoot() { return core::PathName(); }

    namespace
    {
        // A virtual path names a mount and at least one component inside it,
        // and is rooted (or names a drive or share: any kind but Relative).
        bool IsValidVirtualPath(const core::PathName& path) noexcept
        {
            return path.GetKind() != core::PathName::Relative && path.ComponentCount() >= 2;
        }

        // The path as the mount sees it: without the mount name, Relative.
        core::PathName Remainder(const core::PathName& path)
        {
            core::PathName remainder(path);
            remainder.RemoveFirst();
            return remainder;
        }
    }

    VirtualFileSystem::~VirtualFileSystem() = default;

    FileSystem* VirtualFileSystem::FindMount(core::StringView name) const noexcept
    {
        const core::Ptr<FileSystem>* mount = m_mounts.Find(name);
        return mount != nullptr ? mount->Get() : nullptr;
    }

    bool VirtualFileSystem::Exists(const core::PathName& path)
    {
        if (!IsValidVirtualPath(path))
            throw core::InvalidArgument();
        FileSystem* mount = FindMount(path.Components()[0]);
        if (mount == nullptr)
            throw core::FileNotFound();
        return mount->Exists(Remainder(path));
    }

    bool VirtualFileSystem::IsFile(const core::PathName& path)
    {
        if (!IsValidVirtualPath(path))
            return false;
        FileSystem* mount = FindMount(path.Components()[0]);
        return mount != nullptr && mount->IsFile(Remainder(path));
    }

    bool VirtualFileSystem::IsDirectory(const core::PathName& path)
    {
        if (!IsValidVirtualPath(path))
            return false;
        FileSystem* mount = FindMount(path.Components()[0]);
        return mount != nullptr && mount->IsDirectory(Remainder(path));
    }

    core::Ptr<IDirectoryIterator> VirtualFileSystem::OpenDirectory(const core::PathName& path)
    {
        if (!IsValidVirtualPath(path))
            throw core::InvalidArgument();
        FileSystem* mount = FindMount(path.Components()[0]);
        if (mount == nullptr)
            throw core::FileNotFound();
        return mount->OpenDirectory(Remainder(path));
    }

    core::Ptr<core::Stream> VirtualFileSystem::OpenFile(const core::PathName& path, uint32_t mode)
    {
        if (!IsValidVirtualPath(path))
            throw core::InvalidArgument();
        FileSystem* mount = FindMount(path.Components()[0]);
        if (mount == nullptr)
            throw core::FileNotFound();
        const core::PathName remainder = Remainder(path);
        if (mount->IsFile(remainder))
            return mount->OpenFile(remainder, mode);

        // A new file may be created, but only inside folders that exist: the
        // folders on the way are checked from the outermost inwards.
        const core::Array<core::String>& components = remainder.Components();
        core::PathName folder;
        for (uint64_t i = 0; i + 1 < components.Count(); ++i)
        {
            const core::PathName piece(components[i]);
            folder = i == 0 ? piece : folder.Join(piece);
            if (!mount->Exists(folder))
                throw core::FileNotFound();
        }
        if ((mode & core::FileMode::Write) == 0)
            throw core::FileNotFound();
        return mount->OpenFile(remainder, mode);
    }

    core::String VirtualFileSystem::Describe() { return core::String("Virtual File System"); }

    void VirtualFileSystem::Mount(core::StringView mountPoint, core::Ptr<FileSystem> fileSystem)
    {
        core::PathName point;
        try
        {
            point = core::PathName(mountPoint);
        }
        catch (const core::InvalidPath&)
        {
            throw core::InvalidArgument();
        }
        if (point.GetKind() == core::PathName::Relative || point.ComponentCount() != 1)
            throw core::InvalidArgument();
        CORE_LOG_PLAIN(core::FormatToString("VFS: Mounting '{0}' at path '{1}'", fileSystem->Describe(), point.ToString()));
        // A name mounted before is replaced; its file system is destroyed.
        m_mounts.InsertOrAssign(point.Components()[0], static_cast<core::Ptr<FileSystem>&&>(fileSystem));
    }

    namespace
    {
        // The String node's text; any other kind of node raises core::Exception.
        const core::String& StringValue(const core::vdf::Node& node)
        {
            if (!node.IsString())
                throw core::Exception();
            return node.Text();
        }

        int HexDigitValue(char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        constexpr uint32_t KeyLength = 32;

        // The package key: exactly 64 hexadecimal digits, the first of each
        // pair the high half. Anything else is refused.
        bool ParseKey(core::StringView text, uint8_t (&key)[KeyLength]) noexcept
        {
            if (text.Length() != KeyLength * 2)
                return false;
            for (uint32_t i = 0; i < KeyLength; ++i)
            {
                const int high = HexDigitValue(text[i * 2]);
                const int low = HexDigitValue(text[i * 2 + 1]);
                if (high < 0 || low < 0)
                    return false;
                key[i] = static_cast<uint8_t>(high << 4 | low);
            }
            return true;
        }
    }

    void VirtualFileSystem::MountFromConfiguration()
    {
        const core::vdf::Node& root = EngineConfiguration;
        if (!root.IsSection() || !root.Contains("VFS"))
        {
            CORE_LOG_ERROR("Config file is missing VFS setup");
            throw core::Exception();
        }
        const core::vdf::Node& mounts = root.At("VFS").At("Mount");
        if (!mounts.IsSection())
            throw core::Exception();

        for (const auto& entry : mounts.Children())
        {
            const core::String& mountPoint = entry.key;
            const core::vdf::Node& settings = entry.value;
            const core::String& type = StringValue(settings.At("Type"));
            if (type.View() == "Native")
            {
                core::PathName path = ExpandMountPath(StringValue(settings.At("Path")));
                Mount(mountPoint, core::MakePtr<NativeFileSystem>(static_cast<core::PathName&&>(path)));
            }
            else if (type.View() == "QBV")
            {
                const core::PathName path = ExpandMountPath(StringValue(settings.At("Path")));
                uint8_t key[KeyLength] = {};
                bool hasKey = false;
                if (settings.Contains("Key"))
                {
                    if (!ParseKey(StringValue(settings.At("Key")), key))
                    {
                        CORE_LOG_ERROR(core::FormatToString("VFS: the Key of QBV mount '{0}' is not {1} hex digits",
                                                            mountPoint, KeyLength * 2));
                        throw core::InvalidArgument();
                    }
                    hasKey = true;
                }
                Mount(mountPoint, qbv::GetFileSystemFactory()(path, hasKey ? key : nullptr));
            }
            // Any other type, another letter case included, is passed over.
        }
    }

    namespace
    {
        struct MountVariable
        {
            core::StringView name;
            core::PathName (*value)();
        };

        // Tried in this order; the first one found in the text is used.
        const MountVariable MountVariables[] = {
            {"${ApplicationPath}", &ApplicationFolder},
            {"${ApplicationData}", &UserDataFolderPath},
        };

        // The byte offset of the first occurrence of the name, or -1.
        int64_t FindText(core::StringView text, core::StringView name) noexcept
        {
            const uint64_t length = name.Length();
            if (length > text.Length())
                return -1;
            for (uint64_t i = 0; i + length <= text.Length(); ++i)
                if (core::StringView(text.Begin() + i, text.Begin() + i + length) == name)
                    return static_cast<int64_t>(i);
            return -1;
        }
    }

    core::PathName ExpandMountPath(core::StringView text)
    {
        for (const MountVariable& variable : MountVariables)
        {
            const int64_t at = FindText(text, variable.name);
            if (at < 0)
                continue;
            core::PathName folder = variable.value();
            const char* rest = text.Begin() + at + variable.name.Length();
            if (rest == text.End())
                return folder;
            // The character after the name is its separator.
            core::Utf8::NextBounded(rest, text.End());
            return folder.Join(core::PathName(core::StringView(rest, text.End())));
        }

        core::PathName path(text);
        if (path.GetKind() != core::PathName::Relative)
            return path;
        // Relative paths are taken from the folder of the loaded engine
        // configuration file.
        core::PathName result = EngineConfigurationPath.Parent();
        for (const core::String& component : path.Components())
            result.Append(component);
        result.Normalise();
        return result;
    }
}

namespace vyr::foundation::qbv
{
    namespace
    {
        core::Ptr<FileSystem> OpenPackageFileSystem(const core::PathName& packagePath, const uint8_t* key)
        {
            return core::MakePtr<QBVFileSystem>(packagePath, key);
        }

        FileSystemFactory PackageFactory = &OpenPackageFileSystem;
    }

    FileSystemFactory SetFileSystemFactory(FileSystemFactory factory) noexcept
    {
        return __atomic_exchange_n(&PackageFactory, factory != nullptr ? factory : &OpenPackageFileSystem,
                                   __ATOMIC_ACQ_REL);
    }

    FileSystemFactory GetFileSystemFactory() noexcept { return __atomic_load_n(&PackageFactory, __ATOMIC_ACQUIRE); }
}
