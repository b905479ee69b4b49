#include "vyr/foundation/ApplicationFolders.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "core/Windows.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

namespace vyr::foundation
{
    core::PathName LocalAppDataFolder()
    {
        PWSTR text = nullptr;
        const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &text);
        // The shell's buffer is freed whatever happens to its text.
        struct Buffer
        {
            PWSTR text;
            ~Buffer() { CoTaskMemFree(text); }
        } buffer{text};
        if (FAILED(result))
        {
            CORE_LOG_ERROR(core::FormatToString("SHGetKnownFolderPath() failed, code {0xw8p0} ({1})",
                                                static_cast<uint32_t>(result), core::ErrorNames::HResult(result)));
            throw core::WindowsHResult(result, "The local application data folder is unknown");
        }
        return core::PathName(core::Utf16ToUtf8(text));
    }

    namespace detail
    {
        core::PathName ProgramPath()
        {
            core::WideString buffer;
            uint64_t room = MAX_PATH;
            for (;;)
            {
                buffer.Reserve(room);
                const DWORD length = GetModuleFileNameW(nullptr, buffer.Data(), static_cast<DWORD>(room));
                if (length == 0)
                {
                    const uint32_t code = GetLastError();
                    CORE_LOG_ERROR(core::Win32FailureText("GetModuleFileNameW", code));
                    throw core::WindowsError(core::ErrorNames::FormatMessage(code));
                }
                // A full buffer may hold a cut name: try again with more room.
                if (length < room)
                    return core::PathName(core::Utf16ToUtf8(buffer.Data(), buffer.Data() + length));
                if (room >= 32768)
                    throw core::IOException("The program's own path is longer than Windows allows.");
                room *= 2;
            }
        }

        namespace
        {
            // The first name of the version resources, an integer identifier
            // or a copied text (a text name is valid only during the callback).
            struct FirstName
            {
                LPCWSTR id = nullptr;
                wchar_t text[256] = {};
            };

            BOOL CALLBACK KeepFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR parameter) noexcept
            {
                auto* first = reinterpret_cast<FirstName*>(parameter);
                if (IS_INTRESOURCE(name))
                {
                    first->id = name;
                }
                else if (std::wcslen(name) < 256)
                {
                    std::wcscpy(first->text, name);
                    first->id = first->text;
                }
                return FALSE; // the first one is enough
            }
        }

        core::String ReadProductName(void* module)
        {
            const HMODULE handle = module != nullptr ? static_cast<HMODULE>(module) : GetModuleHandleW(nullptr);
            FirstName name;
            EnumResourceNamesW(handle, RT_VERSION, KeepFirstName, reinterpret_cast<LONG_PTR>(&name));
            if (name.id == nullptr)
                return core::String();
            HRSRC resource = FindResourceW(handle, name.id, RT_VERSION);
            if (resource == nullptr)
                return core::String();
            HGLOBAL loaded = LoadResource(handle, resource);
            const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
            const DWORD size = SizeofResource(handle, resource);
            if (data == nullptr || size == 0)
                return core::String();

            // The version queries want a writable block of their own, with the
            // room they use behind it, rather than the mapped image.
            struct Block
            {
                void* data;
                ~Block() { core::SystemDefaultAllocator::Free(data); }
            } copy{core::SystemDefaultAllocator::Allocate(uint64_t(size) * 2)};
            if (copy.data == nullptr)
                throw core::OutOfMemory();
            std::memcpy(copy.data, data, size);
            std::memset(static_cast<char*>(copy.data) + size, 0, size);

            const WORD* translation = nullptr;
            UINT length = 0;
            if (!VerQueryValueW(copy.data, L"\\VarFileInfo\\Translation",
                                reinterpret_cast<void**>(const_cast<WORD**>(&translation)), &length) ||
                translation == nullptr || length < 4)
                return core::String();

            const core::WideString block =
                core::Utf8ToWide(core::FormatToString("\\StringFileInfo\\{0xw4p0}{1xw4p0}\\ProductName",
                                                      static_cast<uint32_t>(translation[0]),
                                                      static_cast<uint32_t>(translation[1])));
            const wchar_t* value = nullptr;
            length = 0;
            if (!VerQueryValueW(copy.data, block.Data(), reinterpret_cast<void**>(const_cast<wchar_t**>(&value)),
                                &length) ||
                value == nullptr || length == 0)
                return core::String();
            // The length counts characters, the closing NUL usually among them.
            uint64_t count = 0;
            while (count < length && value[count] != 0)
                ++count;
            return core::Utf16ToUtf8(value, value + count);
        }
    }

    core::PathName ApplicationFolder() { return detail::ProgramPath().Parent(); }

    core::String ProductName()
    {
        static const core::String name = []
        {
            core::String fromResource = detail::ReadProductName(nullptr);
            if (!fromResource.IsEmpty())
                return fromResource;
            return core::String(detail::ProgramPath().Stem());
        }();
        return name;
    }

    namespace
    {
        // Unless a test program named a folder of its own (detail::UseUserDataFolder).
        struct NamedFolder
        {
            bool named = false;
            core::PathName folder;
        };

        NamedFolder& NamedUserDataFolder()
        {
            static NamedFolder named;
            return named;
        }
    }

    void detail::UseUserDataFolder(const core::PathName& folder)
    {
        NamedUserDataFolder() = NamedFolder{folder.GetKind() != core::PathName::Relative || folder.HasComponents(), folder};
    }

    core::PathName detail::ChooseUserDataFolder()
    {
        if (NamedUserDataFolder().named)
            return NamedUserDataFolder().folder;
        return LocalAppDataFolder().Join(core::PathName(ProductName()));
    }

    core::PathName UserDataFolderPath()
    {
        static const core::PathName folder = detail::ChooseUserDataFolder();
        return folder;
    }

    core::PathName UserDataFolder()
    {
        const core::PathName folder = UserDataFolderPath();
        // A folder that another instance makes between the look and the creation counts as made.
        if (!core::FileSystem::IsDirectory(folder))
            core::FileSystem::CreateDirectoryIfMissing(folder);
        return folder;
    }

    core::StringView ProgramVersion()
    {
        static const core::String version = []
        {
            // The base library leaves the text empty when the resource exists
            // but its fixed information cannot be read; here both count as
            // having no version.
            const core::String& text = core::GetProgramVersion();
            return text.IsEmpty() ? core::String("0.0.0") : text;
        }();
        return version.View();
    }
}
