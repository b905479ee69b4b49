// "Window.txt": its text, which runs read and write it, placing a real window
// from it and keeping a real window's place in it.

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"
#include "veskarind/Options.h"
#include "veskarind/WindowPlacement.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace window_placement_tests
    {
    namespace
    {
        using core::test::Std;

        // Turns a list of arguments into Options through the real command-line reader, so the run
        // rules are tested on what a user would type. A refused command line fails the calling
        // test through the EXPECT, yet the options are still returned and the test goes on.
        Options Read(std::vector<const char*> arguments)
        {
            // The reader is handed the program's name as the first element, as in argv, so it goes
            // in front and the callers list only the real arguments.
            arguments.insert(arguments.begin(), "Veskarind.exe");
            Options options;
            EXPECT_TRUE(ReadCommandLine(static_cast<int32_t>(arguments.size()), arguments.data(), &options));
            return options;
        }
    }

    TEST(WindowPlacementTextTest, FiveNumbersBetweenSingleSpaces)
    {
        struct Case
        {
            const char* text;
            bool accepted;
            WindowPlacementRecord record;
        };
        // The numbers are left, top, width, height and the maximised state, where a last number of
        // 7 reads as true just as 1 does. One trailing line break or several, and leading blanks,
        // are tolerated; a doubled space, a comma, a leading zero (050), a missing or sixth number
        // and a value beyond 32 bits (12800000000) are refused.
        const Case cases[] = {
            {"100 50 1280 860 0", true, {100, 50, 1280, 860, false}},
            {"100 50 1280 860 1", true, {100, 50, 1280, 860, true}},
            {"-1928 -8 1936 1056 7", true, {-1928, -8, 1936, 1056, true}},
            {"100 50 1280 860 0\r\n", true, {100, 50, 1280, 860, false}},
            {" \t100 50 1280 860 0\n\n", true, {100, 50, 1280, 860, false}},
            {"100 50 1280 860", false, {}},
            {"100 50 1280 860 0 0", false, {}},
            {"100  50 1280 860 0", false, {}},
            {"100,50,1280,860,0", false, {}},
            {"100 050 1280 860 0", false, {}},
            {"100 50 1280 860 x", false, {}},
            {"100 50 12800000000 860 0", false, {}},
            {"", false, {}},
        };
        for (const Case& c : cases)
        {
            // Starts from values that no case uses, so a refused text that had already stored some
            // of its numbers would show up: on failure the record must still be 1, 2, 3, 4, true.
            WindowPlacementRecord record{1, 2, 3, 4, true};
            EXPECT_EQ(c.accepted, ParsePlacement(core::StringView(c.text), &record)) << c.text;
            const WindowPlacementRecord expected = c.accepted ? c.record : WindowPlacementRecord{1, 2, 3, 4, true};
            EXPECT_EQ(expected, record) << c.text;
        }
        EXPECT_EQ("100 50 1280 860 0", Std(FormatPlacement({100, 50, 1280, 860, false}).View()));
        EXPECT_EQ("-1928 -8 1936 1056 1", Std(FormatPlacement({-1928, -8, 1936, 1056, true}).View()));
    }

    TEST(WindowPlacementTextTest, PrivateAndScreenshotRunsLeaveTheFileAlone)
    {
        const Options plain = Read({"example.com"});
        EXPECT_TRUE(ReadsWindowPlacement(plain));
        EXPECT_TRUE(WritesWindowPlacement(plain));
        // "/SIZE" decides the size, but where the window was is still kept.
        const Options sized = Read({"/SIZE", "800x600"});
        EXPECT_FALSE(ReadsWindowPlacement(sized));
        EXPECT_TRUE(WritesWindowPlacement(sized));
        // Neither kind of run may touch the file in either direction, and a "/PRIVATE-" after
        // "/SCREENSHOT" doesn't bring reading or writing back.
        for (const Options& options : {Read({"/PRIVATE"}), Read({"/SCREENSHOT", "C:\\shot.png"}),
                                       Read({"/SCREENSHOT", "C:\\shot.png", "/PRIVATE-"})})
        {
            EXPECT_FALSE(ReadsWindowPlacement(options));
            EXPECT_FALSE(WritesWindowPlacement(options));
        }
        // A screenshot is never the user's run, whatever else the record says.
        Options screenshot;
        // Sets the field directly, without the command-line reader, so both functions must look at
        // the screenshot path themselves.
        screenshot.screenshot.Assign(core::PathName("C:\\shot.png"));
        EXPECT_FALSE(ReadsWindowPlacement(screenshot));
        EXPECT_FALSE(WritesWindowPlacement(screenshot));
    }

    // Gives each test a temporary folder and a real top-level window. The window is created
    // without WS_VISIBLE, so a test can tell placing it from showing it.
    class WindowPlacementTest : public core::test::TemporaryFolderTest
    {
    protected:
        WindowPlacementTest() : TemporaryFolderTest("wnd") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            window = CreateWindowExW(0, L"STATIC", L"Veskarind placement test", WS_OVERLAPPEDWINDOW, 40, 30, 640, 480,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(nullptr, window);
        }

        void TearDown() override
        {
            // TearDown also runs after SetUp's assertion has failed, when there is no window to
            // destroy.
            if (window != nullptr)
                DestroyWindow(window);
            TemporaryFolderTest::TearDown();
        }

        // Truncates, so a shorter text leaves no tail of the longer one written before it.
        void WriteText(const char* relative, const std::string& text)
        {
            core::FileStream file(At(relative), core::FileMode::Write | core::FileMode::Truncate);
            file.WriteAll(text.data(), text.size());
        }

        std::string ReadText(const char* relative) const
        {
            // Tells a missing file from an empty one, which would read as "".
            if (!core::FileSystem::IsFile(At(relative)))
                return "(none)";
            return Std(core::ReadTextFile(At(relative)).View());
        }

        WINDOWPLACEMENT Placement() const
        {
            WINDOWPLACEMENT placement{};
            // GetWindowPlacement needs the structure's length filled in before the call.
            placement.length = sizeof placement;
            EXPECT_TRUE(GetWindowPlacement(window, &placement));
            return placement;
        }

        // The rectangle of the restored state, which Windows keeps while the window is maximised
        // or minimised; that makes it comparable in all three states.
        RECT NormalRectangle() const { return Placement().rcNormalPosition; }

        // Writes edges, not a size: the file's "100 50 1280 860" appears here as "100 50 1380
        // 910", since 100 + 1280 = 1380 and 50 + 860 = 910.
        static std::string Text(const RECT& r)
        {
            return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                   std::to_string(r.bottom);
        }

        // Owned by the fixture. A test that destroys it must store its replacement here, as
        // TearDown destroys whatever this holds.
        HWND window = nullptr;
    };

    TEST_F(WindowPlacementTest, TheFilePlacesTheWindowBeforeItIsShown)
    {
        WriteText("Window.txt", "100 50 1280 860 0");
        // The result is the maximised state, not success: it is false here although the rectangle
        // has been applied.
        EXPECT_FALSE(RestorePlacement(window, root));
        EXPECT_EQ("100 50 1380 910", Text(NormalRectangle()));
        EXPECT_FALSE(IsWindowVisible(window));
        ShowPlacedWindow(window, false);
        EXPECT_FALSE(IsWindowVisible(window));

        // Maximised: the same normal rectangle, to which un-maximising returns.
        WriteText("Window.txt", "120 60 1000 700 1\r\n");
        // Returns true but leaves the window hidden and not yet maximised on screen; the caller
        // passes the result on to ShowPlacedWindow, which does both.
        EXPECT_TRUE(RestorePlacement(window, root));
        EXPECT_EQ("120 60 1120 760", Text(NormalRectangle()));
        EXPECT_FALSE(IsWindowVisible(window));
        ShowPlacedWindow(window, true);
        EXPECT_TRUE(IsZoomed(window));
        ShowWindow(window, SW_RESTORE);
        EXPECT_FALSE(IsZoomed(window));
        EXPECT_EQ("120 60 1120 760", Text(NormalRectangle()));
    }

    TEST_F(WindowPlacementTest, AnUnusableFileLeavesTheWindowWhereItIs)
    {
        const std::string before = Text(NormalRectangle());
        EXPECT_FALSE(RestorePlacement(window, root)); // no file
        // The well-formed lines end in 1, so a false result can only mean that they were refused.
        // They have a width of 199, a height of 149, positions far off the screen, and a left edge
        // whose sum with the width, 2147483000 + 1280, exceeds the 32-bit maximum of 2147483647.
        for (const char* text : {"100 50 199 860 1", "100 50 1280 149 1", "100 50 1280 1", "-30000 -30000 1280 860 1",
                                 "30000 30000 1280 860 1", "2147483000 50 1280 860 1", "garbage", ""})
        {
            WriteText("Window.txt", text);
            EXPECT_FALSE(RestorePlacement(window, root)) << text;
            EXPECT_EQ(before, Text(NormalRectangle())) << text;
        }
        core::FileSystem::Delete(At("Window.txt"));
        // A folder under the file's name exists but can't be read as a file; it must count as no
        // placement.
        core::FileSystem::CreateDirectory(At("Window.txt"));
        EXPECT_FALSE(RestorePlacement(window, root));
        EXPECT_EQ(before, Text(NormalRectangle()));
        // None of these cases is worth a log line, not even the unreadable name.
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(WindowPlacementTest, AnInterruptedSaveIsReadFromItsCompanion)
    {
        WriteText("Window.txt.new", "100 50 1280 860 1");
        EXPECT_TRUE(RestorePlacement(window, root));
        EXPECT_EQ("100 50 1380 910", Text(NormalRectangle()));
        // The finished file wins over a companion left beside it.
        WriteText("Window.txt", "110 40 800 600 0");
        // False comes from the finished file's 0; the companion's 1 would have given true.
        EXPECT_FALSE(RestorePlacement(window, root));
        EXPECT_EQ("110 40 910 640", Text(NormalRectangle()));
    }

    TEST_F(WindowPlacementTest, SavingKeepsTheNormalRectangleAndTheMaximisedState)
    {
        WINDOWPLACEMENT placement = Placement();
        // Edges again, which the save must turn back into a size: 1380 - 100 = 1280 and 910 - 50 =
        // 860.
        placement.rcNormalPosition = RECT{100, 50, 1380, 910};
        placement.showCmd = SW_SHOWNORMAL;
        ASSERT_TRUE(SetWindowPlacement(window, &placement));
        SavePlacement(window, root);
        EXPECT_EQ("100 50 1280 860 0", ReadText("Window.txt"));
        // A completed save leaves no companion behind.
        EXPECT_EQ("(none)", ReadText("Window.txt.new"));

        ShowWindow(window, SW_MAXIMIZE);
        SavePlacement(window, root);
        EXPECT_EQ("100 50 1280 860 1", ReadText("Window.txt"));

        // Minimised from the maximised state still counts as maximised.
        ShowWindow(window, SW_MINIMIZE);
        const WINDOWPLACEMENT minimised = Placement();
        EXPECT_EQ(static_cast<UINT>(SW_SHOWMINIMIZED), minimised.showCmd);
        // While minimised, showCmd no longer says whether the window was maximised; this flag is
        // the only trace of it in the placement.
        EXPECT_NE(0u, minimised.flags & WPF_RESTORETOMAXIMIZED);
        SavePlacement(window, root);
        EXPECT_EQ("100 50 1280 860 1", ReadText("Window.txt"));

        // Minimised from the normal state does not.
        ShowWindow(window, SW_RESTORE);
        // The first restore goes from minimised back to maximised, and only the second reaches the
        // normal state.
        ShowWindow(window, SW_RESTORE);
        ShowWindow(window, SW_MINIMIZE);
        SavePlacement(window, root);
        EXPECT_EQ("100 50 1280 860 0", ReadText("Window.txt"));
        EXPECT_TRUE(log.Lines().empty());

        // What was saved places a new window the same way.
        DestroyWindow(window);
        window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        EXPECT_FALSE(RestorePlacement(window, root));
        EXPECT_EQ("100 50 1380 910", Text(NormalRectangle()));
    }

    TEST_F(WindowPlacementTest, AFailedSaveIsOneWarningAndKeepsTheOldFile)
    {
        WriteText("Window.txt", "1 2 300 400 0");
        // The companion's name is taken by a folder, so the new content cannot be written.
        core::FileSystem::CreateDirectory(At("Window.txt.new"));
        core::String said;
        // The new content goes to the companion first, so a failure there leaves the old file's
        // text whole.
        EXPECT_FALSE(SavePlacement(window, root, &said));
        EXPECT_EQ("1 2 300 400 0", ReadText("Window.txt"));
        // One warning, the sentence the standard error is given too: the file and the system's reason.
        std::vector<std::string> warnings;
        // Warnings are the log lines that begin with "2 "; other lines don't count against the one
        // that is allowed.
        for (const std::string& line : log.Lines())
            if (line.rfind("2 ", 0) == 0)
                warnings.push_back(line);
        // Must stop the test on failure, as warnings[0] is read below.
        ASSERT_EQ(1u, warnings.size());
        const std::string sentence = "The window's place could not be written to " +
                                     core::test::Std(At("Window.txt").ToNativeString().View()) +
                                     ", as access to it is denied (ERROR_ACCESS_DENIED, code 5); the next save tries again";
        EXPECT_EQ("2 " + sentence, warnings[0]);
        EXPECT_EQ(sentence, core::test::Std(said.View()));
    }
    }
}
