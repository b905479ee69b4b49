#pragma once

// Thin layers over the C runtime and Windows that many callers share: the
// maths functions (with the argument orders, roundings and constants that
// graphics, layout, CSS, media and the script engines rely on), the
// performance counter, the process abort, loaded libraries, and the version
// text of the executable.

#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;

    namespace Math
    {
        // The C runtime's functions; NaN, infinities and domain errors behave
        // as the runtime makes them.
        float Sin(float x) noexcept;
        double Sin(double x) noexcept;
        float Cos(float x) noexcept;
        double Cos(double x) noexcept;
        float TanF(float x) noexcept;
        float AsinF(float x) noexcept;
        float AcosF(float x) noexcept;
        float AtanF(float x) noexcept;
        float TanhF(float x) noexcept;
        // The angle of the vector (x, y): atan2f(y, x). x comes first, unlike
        // the C library's order.
        float Atan2(float x, float y) noexcept;
        float PowF(float base, float exponent) noexcept;
        double Pow(double base, double exponent) noexcept;
        float FmodF(float a, float b) noexcept;
        // a wrapped into [0, b) for positive b, negative a included:
        // fmod(fmod(a, b) + b, b).
        float WrapF(float a, float b) noexcept;
        double Wrap(double a, double b) noexcept;
        // Halves away from zero.
        float RoundF(float x) noexcept;
        double Round(double x) noexcept;
        float LogF(float x) noexcept;
        float Log10F(float x) noexcept;
        double Log10(double x) noexcept;

        // The square root instruction.
        float SqrtF(float x) noexcept;
        double Sqrt(double x) noexcept;

        inline float FloorF(float x) noexcept { return __builtin_floorf(x); }
        inline double Floor(double x) noexcept { return __builtin_floor(x); }
        inline float CeilF(float x) noexcept { return __builtin_ceilf(x); }
        inline double Ceil(double x) noexcept { return __builtin_ceil(x); }
        // Floor or ceiling, then the processor's truncating conversion: NaN
        // and values outside the int32 range give INT32_MIN.
        int32_t FloorToInt(float x) noexcept;
        int32_t FloorToInt(double x) noexcept;
        int32_t CeilToInt(float x) noexcept;

        // The sign bit cleared: -0 gives +0, a NaN stays a NaN.
        inline float AbsF(float x) noexcept
        {
            return __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, x) & 0x7FFFFFFFu);
        }
        inline double Abs(double x) noexcept
        {
            return __builtin_bit_cast(double, __builtin_bit_cast(uint64_t, x) & 0x7FFFFFFFFFFFFFFFull);
        }
        inline bool IsNaN(float x) noexcept
        {
            return (__builtin_bit_cast(uint32_t, x) & 0x7FFFFFFFu) > 0x7F800000u;
        }
        // Both infinities, never a NaN.
        inline bool IsInfinite(float x) noexcept
        {
            return (__builtin_bit_cast(uint32_t, x) & 0x7FFFFFFFu) == 0x7F800000u;
        }

        // 0.017453294 (bits 0x3C8EFA36): the single-precision reciprocal of
        // the factor below, one unit in the last place above the float
        // nearest to pi/180, so that 180 degrees give exactly the float one
        // unit above single-precision pi.
        inline constexpr float DegreesToRadiansFactor = __builtin_bit_cast(float, 0x3C8EFA36u);
        // 57.295776 (bits 0x42652EE0): 180 divided by the single-precision pi.
        inline constexpr float RadiansToDegreesFactor = __builtin_bit_cast(float, 0x42652EE0u);
        inline float DegreesToRadians(float degrees) noexcept { return degrees * DegreesToRadiansFactor; }
        inline float RadiansToDegrees(float radians) noexcept { return radians * RadiansToDegreesFactor; }

        // Zero bits below the lowest set bit; 32 for 0.
        inline uint32_t CountTrailingZeros32(uint32_t x) noexcept
        {
            return x == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(x));
        }
        // Zero bits above the highest set bit; 32 for 0.
        inline uint32_t CountLeadingZeros32(uint32_t x) noexcept
        {
            return x == 0 ? 32 : static_cast<uint32_t>(__builtin_clz(x));
        }
        // Zero bits above the highest set bit; 64 for 0.
        inline uint32_t CountLeadingZeros64(uint64_t x) noexcept
        {
            return x == 0 ? 64 : static_cast<uint32_t>(__builtin_clzll(x));
        }
    }

    // a < b ? a : b, so b when either is a NaN.
    inline float MinFloat(float a, float b) noexcept { return a < b ? a : b; }
    // a > b ? a : b, so b when either is a NaN.
    inline float MaxFloat(float a, float b) noexcept { return a > b ? a : b; }

    // The performance counter.
    struct Clock
    {
        // Ticks per second, read with QueryPerformanceFrequency before main
        // runs (and before other static initialisers) and never changed.
        static uint64_t Frequency;

        // The current count, in the counter's own ticks; divide by Frequency
        // for seconds. Any thread.
        static uint64_t Now() noexcept;
    };

    // True when the address lies in the program's own image (its code, constants and static
    // variables), which lives as long as the process: a record keyed by such an address may be kept
    // and shared for as long as one likes. Any thread.
    bool InProgramImage(const void* address) noexcept;

    // Ends the process through the C runtime's abort. Only for states that
    // correct code can never reach.
    [[noreturn]] void Abort() noexcept;

    // A loaded DLL, freed when the holder is destroyed.
    class DynamicLibrary
    {
    public:
        // Where a library named without a folder is looked for. The current
        // directory is never searched: a DLL planted there must not load.
        enum class Location : uint8_t
        {
            // Windows' own system folder: the optional system libraries.
            SystemFolder,
            // The folder of the executable: libraries that ship with the program.
            ApplicationFolder,
        };

        // Loads the library. A path without a folder (a relative path of one
        // component, such as "shcore.dll") is looked for only in the given
        // location; a relative path with folders is taken below it; an
        // absolute path loads that file, its own dependencies coming from its
        // folder and the system folder. A failure raises core::WindowsError
        // with the system's text for the error.
        static Ptr<DynamicLibrary> Load(const PathName& path, Location location = Location::SystemFolder);
        // The same search for an optional library: null instead of raising
        // when it cannot be loaded (only core::OutOfMemory passes).
        static Ptr<DynamicLibrary> TryLoad(const PathName& path, Location location = Location::SystemFolder);

        DynamicLibrary(const DynamicLibrary&) = delete;
        DynamicLibrary& operator=(const DynamicLibrary&) = delete;
        ~DynamicLibrary();

        // The exported symbol; a missing one raises core::Exception (no
        // message) and the library stays loaded.
        void* GetSymbol(TStringView<UTF8> name) const;
        // The exported function as the given function pointer type.
        template <typename Function>
        Function GetFunction(TStringView<UTF8> name) const
        {
            return reinterpret_cast<Function>(GetSymbol(name));
        }

        // The module handle (HMODULE).
        void* Handle() const noexcept { return m_handle; }

    private:
        DynamicLibrary() noexcept = default;

        void* m_handle = nullptr;
    };

    // The executable's product version as "major.minor.build": the high and
    // low halves of the product version's most significant word, then its
    // whole least significant word (0.1.0.731 gives "0.1.731"). "0.0.0"
    // without a version resource, empty when the resource cannot be read.
    // Read once, on first use, from any thread; kept until exit.
    const TString<UTF8>& GetProgramVersion();

    namespace detail
    {
        // The version text of one module (an HMODULE), by the rules above.
        TString<UTF8> ReadModuleVersion(void* module);
    }
}
