/*
 * Checks how TryLoad answers for missing and for present libraries: a null pointer when nothing is
 * found, otherwise an object whose exports can be looked up and called. A missing export still
 * raises, unlike a missing library.
 */
#include "core/Platform.h"

#include "core/Exception.h"
#include "core/PathName.h"
#include "core/WideString.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <string>

namespace dynamic_library_tests
{
namespace
{
    using ProbeFunction = int (*)();

    // The absolute path of a test data file (tests run in the tests folder).
    core::PathName DataFile(const wchar_t* name)
    {
        wchar_t full[MAX_PATH];
        // The name is resolved against the process's current directory. The returned length leaves
        // out the terminating null, so full + length is the end of the text.
        const DWORD length = GetFullPathNameW((std::wstring(L"data\\") + name).c_str(), MAX_PATH, full, nullptr);
        return core::PathName(core::Utf16ToUtf8(full, full + length));
    }
}

TEST(DynamicLibraryTests, TryLoadGivesNothingForAMissingLibrary)
{
    // Three ways of asking for a library that isn't there: by bare name, by bare name with a
    // location, and by absolute path.
    EXPECT_EQ(core::DynamicLibrary::TryLoad(core::PathName("veskarind-no-such-library.dll")).Get(), nullptr);
    EXPECT_EQ(core::DynamicLibrary::TryLoad(core::PathName("veskarind-no-such-library.dll"),
                                            core::DynamicLibrary::Location::ApplicationFolder)
                  .Get(),
              nullptr);
    EXPECT_EQ(core::DynamicLibrary::TryLoad(DataFile(L"NoSuchProbe.dll")).Get(), nullptr);
}

TEST(DynamicLibraryTests, TryLoadLoadsWhatLoadWould)
{
    const core::Ptr<core::DynamicLibrary> kernel = core::DynamicLibrary::TryLoad(core::PathName("kernel32.dll"));
    ASSERT_NE(kernel.Get(), nullptr);
    EXPECT_NE(kernel->GetSymbol("GetTickCount64"), nullptr);

    const core::Ptr<core::DynamicLibrary> probe = core::DynamicLibrary::TryLoad(DataFile(L"LoadProbe.dll"));
    ASSERT_NE(probe.Get(), nullptr);
    EXPECT_EQ(probe->GetFunction<ProbeFunction>("VeskarindLoadProbe")(), 42);
    EXPECT_THROW(probe->GetSymbol("NoSuchExport"), core::Exception);
}
}
