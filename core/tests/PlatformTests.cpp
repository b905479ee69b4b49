/*
 * Checks the platform layer: float maths down to the bit, the clock, the image test, library
 * loading, version text and the backward search for a code point. Expected values are either
 * written out or asked of Windows directly. The library tests build on shared helpers: DataFile
 * turns a test file's name into a full path, PathOf converts that for core, and ProbeCopy puts a
 * copy of the probe library where a test wants it. DataFile depends on the current directory, so
 * the test that changes it first makes its copy and later puts the directory back.
 */
#include "core/Platform.h"

#include "core/Exception.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace platform_tests
{
namespace
{
    using core::test::Std;

    uint32_t Bits(float x)
    {
        // Copying the bytes reads the representation without breaking the aliasing rules. The
        // tests need it where == is blind: -0.0f equals 0.0f, and a NaN equals nothing.
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        return bits;
    }

    constexpr float Pi = 3.14159265f; // the single-precision pi, bits 0x40490FDB
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Infinity = std::numeric_limits<float>::infinity();

    // The absolute path of a test data file (tests run in the tests folder).
    std::wstring DataFile(const wchar_t* name)
    {
        wchar_t full[MAX_PATH];
        // Resolved against the current directory at the moment of the call, so a test must call
        // this before it changes directory.
        const DWORD length = GetFullPathNameW((std::wstring(L"data\\") + name).c_str(), MAX_PATH, full, nullptr);
        return std::wstring(full, length);
    }

    std::wstring ExecutableFolder()
    {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring text(path, length);
        // The + 1 keeps the last separator, so a file name can be appended directly: C:\t\run.exe
        // gives C:\t\.
        return text.substr(0, text.find_last_of(L"\\/") + 1);
    }

    core::PathName PathOf(const std::wstring& path)
    {
        return core::PathName(core::Utf16ToUtf8(path.data(), path.data() + path.size()));
    }

    using ProbeFunction = int (*)();

    // Read by an ordinary static initialiser, before main.
    const uint64_t frequencyBeforeMain = core::Clock::Frequency;

    // A copy of the probe library under another name that is removed again
    // when the test ends.
    struct ProbeCopy
    {
        std::wstring path;
        explicit ProbeCopy(std::wstring target) : path(std::move(target))
        {
            // FALSE lets the copy overwrite a file left behind by a run that was cut off. Tests
            // assert copied, since a failed copy would make a later load failure meaningless.
            copied = CopyFileW(DataFile(L"LoadProbe.dll").c_str(), path.c_str(), FALSE) != 0;
        }
        // Windows refuses to delete a DLL that is still loaded, so the library pointer has to be
        // gone before this runs.
        ~ProbeCopy() { DeleteFileW(path.c_str()); }
        bool copied;
    };
}

TEST(PlatformTests, TrigonometryTakesXFirstAndConvertsAnglesWithFixedFactors)
{
    // With x first, (0, 1) points straight up, which is Pi / 2, and (-1, 0) points left, which is
    // Pi. Swapped arguments would give 0 and -Pi / 2.
    EXPECT_FLOAT_EQ(core::Math::Atan2(0.0f, 1.0f), Pi / 2);
    EXPECT_FLOAT_EQ(core::Math::Atan2(-1.0f, 0.0f), Pi);
    // The factor lies one float step above the value nearest to pi / 180, so 180 degrees becomes
    // 0x40490FDC, one step above Pi. The bit comparison pins this; a recomputed factor would fail.
    EXPECT_EQ(Bits(core::Math::DegreesToRadians(180.0f)), Bits(Pi) + 1);
    EXPECT_EQ(core::Math::RadiansToDegrees(Pi), 180.0f);
    EXPECT_EQ(Bits(core::Math::DegreesToRadiansFactor), 0x3C8EFA36u);
    EXPECT_EQ(Bits(core::Math::RadiansToDegreesFactor), 0x42652EE0u);
    EXPECT_FLOAT_EQ(core::Math::Sin(Pi / 2), 1.0f);
    EXPECT_DOUBLE_EQ(core::Math::Cos(0.0), 1.0);
}

TEST(PlatformTests, RoundingAndWrapping)
{
    // The result lies from 0 up to but not including the range, also for negative input, where
    // fmod would keep the sign and give -1.
    EXPECT_EQ(core::Math::WrapF(-1.0f, 360.0f), 359.0f);
    EXPECT_EQ(core::Math::WrapF(720.0f, 360.0f), 0.0f);
    EXPECT_EQ(core::Math::Wrap(-90.0, 360.0), 270.0);
    // Halves go away from zero. Rounding halves to even would give 2 and -2 here.
    EXPECT_EQ(core::Math::RoundF(2.5f), 3.0f);
    EXPECT_EQ(core::Math::RoundF(-2.5f), -3.0f);
    EXPECT_EQ(core::Math::Round(0.5), 1.0);
    // A plain cast truncates towards zero and would give 0; the floor of -0.5 is -1.
    EXPECT_EQ(core::Math::FloorToInt(-0.5f), -1);
    EXPECT_EQ(core::Math::FloorToInt(-0.5), -1);
    EXPECT_EQ(core::Math::CeilToInt(-0.5f), 0);
    EXPECT_EQ(core::Math::CeilToInt(2.1f), 3);
    // What the conversion instruction gives where no int32 fits.
    EXPECT_EQ(core::Math::FloorToInt(NaN), INT32_MIN);
    EXPECT_EQ(core::Math::FloorToInt(3e9f), INT32_MIN);
    EXPECT_EQ(core::Math::SqrtF(2.0f), std::sqrt(2.0f));
    EXPECT_TRUE(core::Math::IsNaN(core::Math::SqrtF(-1.0f)));
}

TEST(PlatformTests, SignBitsNaNsAndInfinities)
{
    EXPECT_EQ(Bits(core::Math::AbsF(-0.0f)), 0u);
    EXPECT_EQ(core::Math::Abs(-2.5), 2.5);
    // The shift leaves only the sign bit, which must be clear even for a NaN.
    EXPECT_EQ(Bits(core::Math::AbsF(-NaN)) >> 31, 0u);
    EXPECT_TRUE(core::Math::IsNaN(core::Math::AbsF(-NaN)));

    EXPECT_TRUE(core::Math::IsInfinite(Infinity));
    EXPECT_TRUE(core::Math::IsInfinite(-Infinity));
    EXPECT_FALSE(core::Math::IsInfinite(NaN));
    // Just below the largest float, about 3.4028e38, so it is still finite.
    EXPECT_FALSE(core::Math::IsInfinite(3.4e38f));
    EXPECT_TRUE(core::Math::IsNaN(NaN));
    EXPECT_FALSE(core::Math::IsNaN(Infinity));
    EXPECT_FALSE(core::Math::IsNaN(-Infinity));

    // The second argument comes back whenever the comparison fails, as in a < b ? a : b. With NaN
    // first the result is 1, with NaN second it is NaN, so the order of arguments matters to
    // callers.
    EXPECT_EQ(core::MinFloat(NaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(core::MinFloat(1.0f, NaN)));
    EXPECT_EQ(core::MaxFloat(NaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(core::MaxFloat(1.0f, NaN)));
    EXPECT_EQ(core::MinFloat(2.0f, -3.0f), -3.0f);
    EXPECT_EQ(core::MaxFloat(2.0f, -3.0f), 2.0f);
}

TEST(PlatformTests, BitCountsHandleZero)
{
    // Zero has no set bit to find, and the bare bit-scan instructions leave their result undefined
    // for it. The functions answer with the full width instead.
    EXPECT_EQ(core::Math::CountTrailingZeros32(0), 32u);
    EXPECT_EQ(core::Math::CountTrailingZeros32(8), 3u);
    EXPECT_EQ(core::Math::CountLeadingZeros32(1), 31u);
    EXPECT_EQ(core::Math::CountLeadingZeros32(0), 32u);
    EXPECT_EQ(core::Math::CountLeadingZeros32(0x80000000u), 0u);
    EXPECT_EQ(core::Math::CountLeadingZeros64(0), 64u);
    EXPECT_EQ(core::Math::CountLeadingZeros64(1), 63u);
}

TEST(PlatformTests, ClockCountsTicksAtTheFrequencyReadBeforeMain)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(core::Clock::Frequency, static_cast<uint64_t>(frequency.QuadPart));
    // Holds only if Frequency was set before this file's static initialisers ran; otherwise the
    // copy would have kept a zero.
    EXPECT_EQ(frequencyBeforeMain, core::Clock::Frequency);
    const uint64_t first = core::Clock::Now();
    ::Sleep(20);
    const uint64_t second = core::Clock::Now();
    // Asks for half of the 20 ms slept, as Sleep may end a little early. There is no upper bound,
    // because a busy machine can delay the thread for any time.
    EXPECT_GE(second - first, core::Clock::Frequency / 100); // at least 10 ms
}

// The program's code, constants and static variables lie in its image; the heap, the stack and
// the system's own libraries do not.
TEST(PlatformTests, OnlyTheProgramsOwnImageIsInProgramImage)
{
    static int staticVariable = 0;
    const char* literal = "a constant of the program";
    EXPECT_TRUE(core::InProgramImage(&staticVariable));
    EXPECT_TRUE(core::InProgramImage(literal));
    EXPECT_TRUE(core::InProgramImage(reinterpret_cast<const void*>(&core::Abort)));
    const std::unique_ptr<int> heap = std::make_unique<int>(1);
    int stack = 0;
    EXPECT_FALSE(core::InProgramImage(heap.get()));
    EXPECT_FALSE(core::InProgramImage(&stack));
    // GetTickCount is declared as a DLL import, so its address comes from the import table and
    // points into the system library, not to a stub in the program.
    EXPECT_FALSE(core::InProgramImage(reinterpret_cast<const void*>(&GetTickCount)));
    EXPECT_FALSE(core::InProgramImage(nullptr));
}

TEST(PlatformTests, SystemLibraryLoadsAndGivesItsSymbols)
{
    const core::Ptr<core::DynamicLibrary> kernel = core::DynamicLibrary::Load(core::PathName("kernel32.dll"));
    ASSERT_NE(kernel.Get(), nullptr);
    const auto getTickCount = kernel->GetFunction<DWORD(WINAPI*)()>("GetTickCount");
    EXPECT_EQ(reinterpret_cast<void*>(getTickCount), reinterpret_cast<void*>(&GetTickCount));

    try
    {
        kernel->GetSymbol("NoSuchFunctionAnywhere");
        // ADD_FAILURE lets the test go on to its last check, where FAIL would return at once.
        ADD_FAILURE() << "a missing symbol was found";
    }
    catch (const core::SystemError&)
    {
        // Handlers are tried in order, so this one stands first: if SystemError derives from
        // Exception, the handler below would also accept it and hide the difference.
        ADD_FAILURE() << "a missing symbol is no system error";
    }
    catch (const core::Exception& e)
    {
        EXPECT_STREQ(e.Kind(), "Exception");
        EXPECT_FALSE(e.HasMessage());
    }
    // The library stays loaded and usable.
    EXPECT_NE(kernel->GetSymbol("GetTickCount"), nullptr);
}

TEST(PlatformTests, MissingLibraryRaisesWindowsErrorWithTheSystemText)
{
    try
    {
        core::DynamicLibrary::Load(core::PathName("veskarind-no-such-library.dll"));
        FAIL() << "a missing library loaded";
    }
    catch (const core::WindowsError& e)
    {
        // Comparing with the text for ERROR_MOD_NOT_FOUND shows that the exception carries the
        // error of the failed load itself.
        EXPECT_EQ(Std(e.Message()), Std(core::ErrorNames::FormatMessage(ERROR_MOD_NOT_FOUND)));
    }
    EXPECT_THROW(core::DynamicLibrary::Load(PathOf(DataFile(L"NoSuchProbe.dll"))), core::WindowsError);
}

TEST(PlatformTests, LibraryNamedInFullLoadsFromThatPath)
{
    const core::Ptr<core::DynamicLibrary> probe = core::DynamicLibrary::Load(PathOf(DataFile(L"LoadProbe.dll")));
    EXPECT_EQ(probe->GetFunction<ProbeFunction>("VeskarindLoadProbe")(), 42);
    EXPECT_EQ(core::detail::ReadModuleVersion(probe->Handle()), core::TString<core::UTF8>("0.0.0"));
}

// A library planted in the current directory must not load by its name.
TEST(PlatformTests, CurrentDirectoryIsNeverSearched)
{
    const core::test::TemporaryFolder made("VeskarindLoadTest"); // removed after the copy inside it
    ASSERT_TRUE(made.Made());
    const std::wstring folder(core::Utf8ToWide(made.Path().ToNativeString().View()).Data());
    // Must come before the directory changes, as ProbeCopy looks up its source through DataFile.
    const ProbeCopy planted(folder + L"\\VeskarindPlantedProbe.dll");
    ASSERT_TRUE(planted.copied);

    wchar_t previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    // Starts as true, so only a WindowsError can turn it to false. The result is checked after the
    // directory is restored, not in between.
    bool loaded = true;
    try
    {
        core::DynamicLibrary::Load(core::PathName("VeskarindPlantedProbe.dll"));
    }
    catch (const core::WindowsError&)
    {
        loaded = false;
    }
    catch (...)
    {
        // An unexpected exception would leave the test here, so the directory is put back first;
        // later tests find their data folder through it.
        SetCurrentDirectoryW(previous);
        throw;
    }
    bool loadedFromApplicationFolder = true;
    try
    {
        // The planted copy is not beside the executable either, so this search has to fail as
        // well.
        core::DynamicLibrary::Load(core::PathName("VeskarindPlantedProbe.dll"),
                                   core::DynamicLibrary::Location::ApplicationFolder);
    }
    catch (const core::WindowsError&)
    {
        loadedFromApplicationFolder = false;
    }
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loadedFromApplicationFolder);

    // The same file loads when it is named in full, so it was loadable.
    EXPECT_EQ(core::DynamicLibrary::Load(PathOf(planted.path))->GetFunction<ProbeFunction>("VeskarindLoadProbe")(), 42);
}

TEST(PlatformTests, LibraryOfOursLoadsFromBesideTheExecutable)
{
    const ProbeCopy shipped(ExecutableFolder() + L"VeskarindShippedProbe.dll");
    ASSERT_TRUE(shipped.copied);
    {
        // The inner scope drops the library before the next load. Windows can answer a bare name
        // with a module already loaded under that name, which would spoil the check below.
        const core::Ptr<core::DynamicLibrary> library = core::DynamicLibrary::Load(
            core::PathName("VeskarindShippedProbe.dll"), core::DynamicLibrary::Location::ApplicationFolder);
        EXPECT_EQ(library->GetFunction<ProbeFunction>("VeskarindLoadProbe")(), 42);
    }
    // Not a system library: the system folder does not have it.
    EXPECT_THROW(core::DynamicLibrary::Load(core::PathName("VeskarindShippedProbe.dll")), core::WindowsError);
}

TEST(PlatformTests, VersionTextComesFromTheProductVersion)
{
    // The test program carries product version 0.1.0.731 and file version 9.8.7.6.
    const core::TString<core::UTF8>& version = core::GetProgramVersion();
    EXPECT_EQ(Std(version.View()), "0.1.731");
    // The same address on both calls means callers get one lasting string, not a new one each
    // time.
    EXPECT_EQ(&core::GetProgramVersion(), &version);
    EXPECT_EQ(core::detail::ReadModuleVersion(GetModuleHandleW(nullptr)), version);
}

TEST(PlatformTests, FindLastCountsCodePointsUpToTheLastMatch)
{
    // Positions count code points, not bytes: in the case with 0xE9 the last match starts at byte
    // 3 but is number 2. The literal with 0x1F600 is split in two because a hex escape takes in
    // every hex digit that follows, and the letter a is one.
    const struct
    {
        const char* text;
        uint32_t codePoint;
        int64_t expected; // -1: no match
    } cases[] = {
        {"a[1]", ']', 3},
        {"a[1]", 'x', -1},
        {"", 'a', -1},
        {"abab", 'a', 2},
        {"a\xF0\x9F\x98\x80", 'a', 0},             // steps over the four-byte code point as one
        {"\xF0\x9F\x98\x80" "a\xF0\x9F\x98\x80", 0x1F600, 2},
        {"\xC3\xA9t\xC3\xA9", 0xE9, 2},
        {"x\x80y", 'x', 0},                       // a stray continuation byte is stepped over with the byte before it
    };
    for (const auto& c : cases)
    {
        const core::Optional<uint64_t> found = core::TStringView<core::UTF8>(c.text).FindLast(c.codePoint);
        if (c.expected < 0)
        {
            EXPECT_FALSE(found.HasValue()) << c.text;
        }
        else
        {
            // ASSERT leaves the test when nothing was found, so Value is not called on an empty
            // Optional.
            ASSERT_TRUE(found.HasValue()) << c.text;
            EXPECT_EQ(found.Value(), static_cast<uint64_t>(c.expected)) << c.text;
        }
    }
}
}
