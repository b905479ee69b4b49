// The program's entry: the command line split and converted, the run of the
// application with the options in place, and the fatal-error report. The
// report only ever goes to a screenshot's log here (a message box would wait
// for ever). The real program is also started as a child, with its standard
// output and error in files, to see its exit codes, its help and its report.

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "veskarind/Options.h"
#include "veskarind/ProgramEntry.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace entry_tests
    {
    namespace
    {
        using core::test::Std;

        std::vector<std::string> Strings(const core::Array<core::String>& strings)
        {
            std::vector<std::string> result;
            for (const core::String& text : strings)
                result.push_back(Std(text.View()));
            return result;
        }

        core::Array<core::String> Arguments(const std::vector<std::string>& texts)
        {
            core::Array<core::String> arguments;
            arguments.PushBack(core::String("C:\\Programs\\Veskarind.exe"));
            for (const std::string& text : texts)
                arguments.PushBack(core::String(text.c_str()));
            return arguments;
        }

        // What the application routine saw of the options.
        Options g_seen;
        int g_runs = 0;

        int32_t RecordOptions()
        {
            ++g_runs;
            g_seen = GlobalOptions;
            return 7;
        }

        int32_t FailToStart()
        {
            ++g_runs;
            throw core::FeatureNotSupported("The graphics device could not be made.");
        }
    }

    TEST(SplitCommandLineTest, ArgumentsOutsideAsciiArriveAsTyped)
    {
        const core::Array<core::String> arguments = SplitCommandLine(
            L"\"C:\\Program Files\\Veskarind.exe\" s\x00F8k \"\x65E5\x672C \xD83D\xDE00.html\" /SCREENSHOT a\\\"b");
        EXPECT_EQ((std::vector<std::string>{"C:\\Program Files\\Veskarind.exe", "s\xC3\xB8k",
                                            "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.html", "/SCREENSHOT", "a\"b"}),
                  Strings(arguments));
        // The program's own command line starts with the program.
        const core::Array<core::String> own = ProgramArguments();
        ASSERT_FALSE(own.IsEmpty());
        EXPECT_NE(std::string::npos, Std(own[0].View()).find("veskarind_entry_tests"));
    }

    class EntryTest : public core::test::TemporaryFolderTest
    {
    protected:
        EntryTest() : TemporaryFolderTest("ent") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            GlobalOptions = Options();
            g_seen = Options();
            g_runs = 0;
        }

        void TearDown() override
        {
            GlobalOptions = Options();
            TemporaryFolderTest::TearDown();
        }

        std::string Shot() const { return Std(At("shot.png").ToNativeString().View()); }
        std::string Log() const { return ReadFileText(At("shot.png.log")); }
    };

    TEST_F(EntryTest, TheOptionsAreInPlaceWhenTheApplicationRuns)
    {
        const int32_t code = RunProgram(
            Arguments({"example.com", "/SIZE", "800x600", "/STDOUT", "/MAXREQUESTS", "3", "/stdout", "second"}),
            RecordOptions);
        EXPECT_EQ(7, code);
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ((std::vector<std::string>{"example.com", "second"}), Strings(g_seen.addresses));
        EXPECT_TRUE(g_seen.sizeGiven);
        EXPECT_EQ(800, g_seen.width);
        EXPECT_EQ(600, g_seen.height);
        EXPECT_EQ(3, g_seen.maxRequests);
        EXPECT_EQ(12, g_seen.maxTabRequests);
        EXPECT_EQ(6, g_seen.maxSiteRequests);
        EXPECT_FALSE(g_seen.privateMode);
    }

    // The failure is also a sentence on the standard error: a screenshot run that could not start (no
    // display) ended with exit code 1 and an empty standard error, its reason only in the log.
    TEST_F(EntryTest, AFailureInScreenshotModeIsOneLineBesideThePicture)
    {
        core::test::DescriptorCapture errors(2);
        EXPECT_EQ(1, RunProgram(Arguments({"/SCREENSHOT", Shot()}), FailToStart));
        EXPECT_EQ("Veskarind could not run: The graphics device could not be made.\n", errors.Take());
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ("could not run: FeatureNotSupported: The graphics device could not be made.\r\n", Log());

        // A second failure adds its line after the first.
        EXPECT_EQ(1, RunProgram(Arguments({"/SCREENSHOT", Shot(), "/SIZE", "1x1"}), FailToStart));
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ("could not run: FeatureNotSupported: The graphics device could not be made.\r\ncould not run: " +
                      SizeRefusal("1x1") + "\r\n",
                  Log());
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(EntryTest, ARefusedCommandLineRunsNothing)
    {
        struct Case
        {
            std::vector<std::string> arguments;
            std::string sentence;
        };
        const Case cases[] = {
            {{"/SCREENSHOT", Shot(), "/MAXSITEREQUESTS", "2000"}, LimitRefusal("MAXSITEREQUESTS", "2000")},
            {{"/SIZE", "800X600", "/SCREENSHOT", Shot()}, SizeRefusal("800X600")},
            {{"/SCREENSHOT", Shot(), "/SOMETHING"}, UnknownArgument("/SOMETHING")},
            // The parse stops at the mistake; the picture's option after it still counts.
            {{"/SOMETHING", "/SCREENSHOT", Shot()}, UnknownArgument("/SOMETHING")},
            {{"/SOMETHING", "/screenshot:" + Shot()}, UnknownArgument("/SOMETHING")},
        };
        for (const Case& c : cases)
        {
            const std::vector<std::string>& arguments = c.arguments;
            EXPECT_EQ(1, RunProgram(Arguments(arguments), RecordOptions));
            EXPECT_EQ(0, g_runs);
            EXPECT_EQ("could not run: " + c.sentence + "\r\n", Log());
            // The process's options were never replaced.
            EXPECT_FALSE(GlobalOptions.screenshot.HasValue());
            core::FileSystem::Delete(At("shot.png.log"));
        }
    }

    TEST_F(EntryTest, HelpEndsTheProgramWithoutAReport)
    {
        EXPECT_EQ(0, RunProgram(Arguments({"/SCREENSHOT", Shot(), "/?"}), RecordOptions));
        EXPECT_EQ(0, g_runs);
        EXPECT_FALSE(core::FileSystem::IsFile(At("shot.png.log")));
    }

    TEST_F(EntryTest, TheReportOfAReportIsSwallowed)
    {
        // The log's folder does not exist: nothing is written and nothing raised.
        const core::Optional<core::PathName> missingFolder(At("no such folder/shot.png"));
        ReportFatalError(core::Exception(core::StringView("lost")), missingFolder);
        EXPECT_FALSE(core::FileSystem::IsDirectory(At("no such folder")));

        // An exception without a message is its kind alone.
        const core::Optional<core::PathName> shot(At("shot.png"));
        core::test::DescriptorCapture errors(2);
        ReportFatalError(core::EndOfStream(), shot);
        EXPECT_EQ("Veskarind could not run: EndOfStream\n", errors.Take());
        EXPECT_EQ("could not run: EndOfStream\r\n", Log());
    }
    }
}
