#include "core/Platform.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/Windows.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// The linker's name for the first byte of the program's image.
extern "C" const uint8_t __ImageBase[];

namespace core
{
    bool InProgramImage(const void* address) noexcept
    {
        // The image's headers give its size.
        const uint8_t* base = __ImageBase;
        static const uint64_t size = [base] {
            const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
            const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
            return uint64_t(nt->OptionalHeader.SizeOfImage);
        }();
        const auto* at = static_cast<const uint8_t*>(address);
        return at >= base && uint64_t(at - base) < size;
    }

    // ---- maths ------------------------------------------------------------------------------------

    float Math::Sin(float x) noexcept { return std::sin(x); }
    double Math::Sin(double x) noexcept { return std::sin(x); }
    float Math::Cos(float x) noexcept { return std::cos(x); }
    double Math::Cos(double x) noexcept { return std::cos(x); }
    float Math::TanF(float x) noexcept { return std::tan(x); }
    float Math::AsinF(float x) noexcept { return std::asin(x); }
    float Math::AcosF(float x) noexcept { return std::acos(x); }
    float Math::AtanF(float x) noexcept { return std::atan(x); }
    float Math::TanhF(float x) noexcept { return std::tanh(x); }
    float Math::Atan2(float x, float y) noexcept { return std::atan2(y, x); }
    float Math::PowF(float base, float exponent) noexcept { return std::pow(base, exponent); }
    double Math::Pow(double base, double exponent) noexcept { return std::pow(base, exponent); }
    float Math::FmodF(float a, float b) noexcept { return std::fmod(a, b); }
    float Math::WrapF(float a, float b) noexcept { return std::fmod(std::fmod(a, b) + b, b); }
    double Math::Wrap(double a, double b) noexcept { return std::fmod(std::fmod(a, b) + b, b); }
    float Math::RoundF(float x) noexcept { return std::round(x); }
    double Math::Round(double x) noexcept { return std::round(x); }
    float Math::LogF(float x) noexcept { return std::log(x); }
    float Math::Log10F(float x) noexcept { return std::log10(x); }
    double Math::Log10(double x) noexcept { return std::log10(x); }

    float Math::SqrtF(float x) noexcept { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }
    double Math::Sqrt(double x) noexcept
    {
        const __m128d v = _mm_set_sd(x);
        return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
    }

    // The truncating conversion instructions give 0x80000000 for NaN and
    // out-of-range values, where a C++ cast would be undefined.
    int32_t Math::FloorToInt(float x) noexcept { return _mm_cvttss_si32(_mm_set_ss(std::floor(x))); }
    int32_t Math::FloorToInt(double x) noexcept { return _mm_cvttsd_si32(_mm_set_sd(std::floor(x))); }
    int32_t Math::CeilToInt(float x) noexcept { return _mm_cvttss_si32(_mm_set_ss(std::ceil(x))); }

    // ---- clock and abort ----------------------------------------------------------------------------

    uint64_t Clock::Frequency = 0;

    namespace
    {
        // Runs before the ordinary static initialisers, so that their code
        // may already divide by the frequency.
        [[gnu::constructor(101)]] void ReadClockFrequency() noexcept
        {
            LARGE_INTEGER frequency;
            QueryPerformanceFrequency(&frequency);
            Clock::Frequency = static_cast<uint64_t>(frequency.QuadPart);
        }
    }

    uint64_t Clock::Now() noexcept
    {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return static_cast<uint64_t>(count.QuadPart);
    }

    void Abort() noexcept
    {
        std::abort();
    }

    // ---- dynamic libraries ------------------------------------------------------------------------

    namespace
    {
        // The folder of the executable, with a closing backslash.
        WideString ExecutableFolder()
        {
            WideString path;
            for (uint64_t size = 260;; size *= 2)
            {
                if (size > 0x10000)
                    throw WindowsError(ErrorNames::FormatMessage(ERROR_INSUFFICIENT_BUFFER));
                path.Reserve(size);
                const DWORD length = GetModuleFileNameW(nullptr, path.Data(), static_cast<DWORD>(size));
                if (length == 0)
                    throw WindowsError(ErrorNames::FormatMessage(GetLastError()));
                if (length < size)
                {
                    uint64_t folder = length;
                    while (folder > 0 && path.Data()[folder - 1] != L'\\' && path.Data()[folder - 1] != L'/')
                        --folder;
                    path.Assign(path.Data(), folder);
                    return path;
                }
            }
        }
    }

    Ptr<DynamicLibrary> DynamicLibrary::Load(const PathName& path, Location location)
    {
        Ptr<DynamicLibrary> library(new DynamicLibrary());
        const TString<UTF8> native = path.ToNativeString();
        WideString name;
        DWORD flags;
        if (path.GetKind() != PathName::Relative)
        {
            // A file named in full: only its own folder and the system folder
            // supply the libraries it depends on.
            name = Utf8ToWide(native);
            flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
        }
        else if (location == Location::ApplicationFolder)
        {
            name = ExecutableFolder();
            name.AppendUtf8(native);
            flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
        }
        else
        {
            // The system folder alone; never the current directory.
            name = Utf8ToWide(native);
            flags = LOAD_LIBRARY_SEARCH_SYSTEM32;
        }
        library->m_handle = LoadLibraryExW(name.Data(), nullptr, flags);
        if (library->m_handle == nullptr)
        {
            const DWORD error = GetLastError();
            library.Reset();
            throw WindowsError(ErrorNames::FormatMessage(error));
        }
        return library;
    }

    Ptr<DynamicLibrary> DynamicLibrary::TryLoad(const PathName& path, Location location)
    {
        try
        {
            return Load(path, location);
        }
        catch (const OutOfMemory&)
        {
            throw;
        }
        catch (const Exception&)
        {
            // Missing, unloadable, or a name Windows cannot be given.
            return Ptr<DynamicLibrary>();
        }
    }

    DynamicLibrary::~DynamicLibrary()
    {
        if (m_handle != nullptr)
            FreeLibrary(static_cast<HMODULE>(m_handle));
    }

    void* DynamicLibrary::GetSymbol(TStringView<UTF8> name) const
    {
        const TString<UTF8> terminated(name);
        const FARPROC symbol = GetProcAddress(static_cast<HMODULE>(m_handle), terminated.Data());
        if (symbol == nullptr)
            throw Exception();
        return reinterpret_cast<void*>(symbol);
    }

    // ---- version text -----------------------------------------------------------------------------

    namespace
    {
        // The first name of the module's version resources: a number, or a
        // text copied out while the enumeration still owns it.
        struct ResourceName
        {
            const wchar_t* id = nullptr;
            wchar_t text[256];
        };

        BOOL CALLBACK KeepFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR parameter) noexcept
        {
            auto found = reinterpret_cast<ResourceName*>(parameter);
            if (IS_INTRESOURCE(name))
            {
                found->id = name;
            }
            else
            {
                const size_t length = wcsnlen(name, 256);
                if (length < 256)
                {
                    std::memcpy(found->text, name, (length + 1) * sizeof(wchar_t));
                    found->id = found->text;
                }
            }
            return FALSE; // the first one is enough
        }
    }

    TString<UTF8> detail::ReadModuleVersion(void* module)
    {
        const auto handle = static_cast<HMODULE>(module);
        ResourceName name;
        EnumResourceNamesW(handle, RT_VERSION, KeepFirstName, reinterpret_cast<LONG_PTR>(&name));
        if (name.id == nullptr)
            return TString<UTF8>("0.0.0");
        HRSRC resource = FindResourceW(handle, name.id, RT_VERSION);
        if (resource == nullptr)
            return TString<UTF8>("0.0.0");
        HGLOBAL loaded = LoadResource(handle, resource);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        const DWORD size = SizeofResource(handle, resource);
        if (data == nullptr || size == 0)
            return TString<UTF8>("0.0.0");

        // The query expects a writable block of its own, as the version
        // functions hand out, not the mapped image: a copy with the room they
        // leave behind it.
        struct Block
        {
            void* data;
            ~Block() { SystemDefaultAllocator::Free(data); }
        } copy{SystemDefaultAllocator::Allocate(uint64_t(size) * 2)};
        if (copy.data == nullptr)
            detail::ThrowOutOfMemory();
        std::memcpy(copy.data, data, size);
        std::memset(static_cast<char*>(copy.data) + size, 0, size);

        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(copy.data, L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
            length < sizeof(VS_FIXEDFILEINFO))
            return TString<UTF8>();
        return FormatToString("{0}.{1}.{2}", static_cast<uint32_t>(info->dwProductVersionMS >> 16),
                              static_cast<uint32_t>(info->dwProductVersionMS & 0xFFFF),
                              static_cast<uint32_t>(info->dwProductVersionLS));
    }

    const TString<UTF8>& GetProgramVersion()
    {
        static const TString<UTF8> version = detail::ReadModuleVersion(GetModuleHandleW(nullptr));
        return version;
    }
}
