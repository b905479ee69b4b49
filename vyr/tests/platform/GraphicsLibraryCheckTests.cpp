/*
 * Checks whether dxgi.dll and d3d11.dll are accepted or refused, depending on whether the process
 * runs under Wine. The detail form of VerifySystemGraphicsLibraries takes the Wine version as an
 * argument, null standing for "not Wine", so a test can choose the branch; the public form is run
 * against the real environment. The fixture loads both libraries before each test and captures the
 * log, which is compared in full.
 */
#include "vyr/foundation/GraphicsLibraryCheck.h"

#include "vyr/g3d/GraphicsException.h"

#include "core/tests/TestSupport.h"
#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graphics_library_check_tests
{
namespace
{
    namespace foundation = vyr::foundation;

    class GraphicsLibraryCheck : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The libraries in question are loaded, as they are when a device is made.
            ASSERT_NE(nullptr, LoadLibraryW(L"dxgi.dll"));
            // Loading comes first because the check looks at modules in the process: a name that
            // is not loaded counts as a failed verification.
            ASSERT_NE(nullptr, LoadLibraryW(L"d3d11.dll"));
        }

        core::test::CaptureSink log;
        core::test::ScopedSink scope{log};
    };

    TEST_F(GraphicsLibraryCheck, UnderWineTheCheckIsSkippedWithOneWarning)
    {
        EXPECT_TRUE(foundation::detail::VerifySystemGraphicsLibraries("8.0-test"));
        EXPECT_EQ(std::vector<std::string>{"2 Not verifying the signatures of dxgi.dll and d3d11.dll: this is Wine "
                                           "8.0-test, whose built-in libraries carry no signatures"},
                  log.Lines());
    }

    TEST_F(GraphicsLibraryCheck, TheProcessKnowsWhetherItRunsUnderWine)
    {
        const char* version = foundation::WineVersion();
        if (version == nullptr)
            GTEST_SKIP() << "not running under Wine";
        // Under Wine the version is never empty, as it becomes part of the warning.
        EXPECT_NE('\0', version[0]);
        EXPECT_TRUE(foundation::VerifySystemGraphicsLibraries());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("2 Not verifying the signatures of dxgi.dll and d3d11.dll: this is Wine " + std::string(version) +
                      ", whose built-in libraries carry no signatures",
                  lines[0]);
    }

    // Outside Wine the signatures are checked; Wine's unsigned libraries fail
    // that check, which shows the refusal.
    TEST_F(GraphicsLibraryCheck, UnsignedLibrariesRefuseTheBackend)
    {
        // With signed libraries the call below would return normally, so the refusal can only be
        // provoked under Wine.
        if (foundation::WineVersion() == nullptr)
            GTEST_SKIP() << "the system's libraries are signed here";
        try
        {
            foundation::detail::VerifySystemGraphicsLibraries(nullptr);
            ADD_FAILURE() << "the check passed";
        }
        catch (const vyr::g3d::GraphicsException& exception)
        {
            EXPECT_STREQ("BackendNotSupported", exception.Kind());
            EXPECT_EQ("BackendNotSupported: dxgi.dll or d3d11.dll failed signature verification",
                      core::test::Std(exception.Text()));
        }
        // The reason travels in the exception alone; nothing is logged as well.
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(GraphicsLibraryCheck, ModulesThatAreNotLoadedOrNotSignedFail)
    {
        // An absent module gives false, not an exception, just like one that is loaded but
        // unsigned.
        EXPECT_FALSE(foundation::VerifyModuleSignature("veskarind-never-loaded.dll"));
        // The test program itself carries no signature.
        EXPECT_FALSE(foundation::VerifyModuleSignature("vyr_platform_tests.exe"));
    }
}
}
