/*
 * Turns a window's normal rectangle and maximised state into one line of text and back. Restoring
 * parses the file, checks the rectangle against a smallest size, the 32-bit range and the
 * monitors, and only then changes the window, which stays hidden; the maximised flag goes back to
 * the caller for ShowPlacedWindow. Saving runs the other way, from the window through the record
 * to the file. The overloads without a folder look up the user data folder and pass on to those
 * with one.
 */
#include "veskarind/WindowPlacement.h"

#include "browser/net/FetchText.h"
#include "browser/net/StoreFile.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "veskarind/Options.h"
#include "vyr/foundation/ApplicationFolders.h"

#include "core/Windows.h"

namespace veskarind
{
    namespace
    {
        core::PathName PlacementFile(const core::PathName& folder)
        {
            return folder.Join(core::PathName(WindowPlacementFileName));
        }
    }

    bool ReadsWindowPlacement(const Options& options) noexcept
    {
        // A given size rules out reading alone: such a run still saves its place at the end.
        return !options.privateMode && !options.screenshot.HasValue() && !options.sizeGiven;
    }

    bool WritesWindowPlacement(const Options& options) noexcept
    {
        return !options.privateMode && !options.screenshot.HasValue();
    }

    bool ParsePlacement(core::StringView text, WindowPlacementRecord* record)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(text);
        const char* begin = trimmed.Begin();
        const char* end = trimmed.End();

        const core::Array<core::StringView> fields = core::StringView(begin, end).Split(' ');
        if (fields.Count() != 5)
            return false;
        // Gathered here first, so that a bad fifth number cannot leave the record half filled.
        int32_t values[5];
        for (int i = 0; i < 5; ++i)
            if (!ParseInteger(fields[static_cast<uint64_t>(i)], &values[i]))
                return false;
        record->left = values[0];
        record->top = values[1];
        record->width = values[2];
        record->height = values[3];
        record->maximised = values[4] != 0;
        return true;
    }

    core::String FormatPlacement(const WindowPlacementRecord& record)
    {
        return core::FormatToString("{0} {1} {2} {3} {4}", record.left, record.top, record.width, record.height,
                                    record.maximised ? 1 : 0);
    }

    bool RestorePlacement(void* window, const core::PathName& folder)
    {
        WindowPlacementRecord record;
        try
        {
            // An interrupted save may have left only the companion.
            const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(PlacementFile(folder));
            if (!file.HasValue())
                return false;
            if (!ParsePlacement(core::ReadTextFile(file.Value()).View(), &record))
                return false;
        }
        catch (const core::Exception&)
        {
            return false;
        }

        // Negative sizes are refused here too, so from here on right lies beyond left and bottom
        // beyond top.
        if (record.width < 200 || record.height < 150)
            return false;
        // Edges beyond what a rectangle can hold describe no place on any screen.
        const int64_t right = int64_t{record.left} + record.width;
        const int64_t bottom = int64_t{record.top} + record.height;
        // Summed in 64 bits because left and width may each be valid alone: 2147483600 + 200 =
        // 2147483800 is above INT32_MAX (2147483647). The lower end needs no check, since a
        // positive size only adds.
        if (right > INT32_MAX || bottom > INT32_MAX)
            return false;
        const RECT rectangle{record.left, record.top, static_cast<LONG>(right), static_cast<LONG>(bottom)};
        // Null when the rectangle touches no monitor, as after a second screen was unplugged.
        if (MonitorFromRect(&rectangle, MONITOR_DEFAULTTONULL) == nullptr)
            return false;

        const HWND handle = static_cast<HWND>(window);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        // Read first so that the fields not set below, such as the minimised and maximised
        // positions, go back as they were.
        if (!GetWindowPlacement(handle, &placement))
            return false;
        placement.rcNormalPosition = rectangle;
        // Not shown yet: the framework shows the window when its loop starts.
        placement.showCmd = SW_HIDE;
        SetWindowPlacement(handle, &placement);
        return record.maximised;
    }

    bool RestorePlacement(void* window)
    {
        core::PathName folder;
        try
        {
            folder = vyr::foundation::UserDataFolder();
        }
        catch (const core::Exception&)
        {
            return false;
        }
        return RestorePlacement(window, folder);
    }

    bool SavePlacement(void* window, const core::PathName& folder, core::String* said)
    {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        // True here means no failed write to report, not that a file was written.
        if (!GetWindowPlacement(static_cast<HWND>(window), &placement))
            return true;

        WindowPlacementRecord record;
        record.left = placement.rcNormalPosition.left;
        record.top = placement.rcNormalPosition.top;
        // Edges become sizes: left 100 and right 1300 give a width of 1200, which RestorePlacement
        // adds back to left.
        record.width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
        record.height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
        // A minimised window reports SW_SHOWMINIMIZED whatever it was before; the flag tells
        // whether restoring it would maximise it.
        record.maximised = placement.showCmd == SW_SHOWMAXIMIZED ||
                           (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
        const core::String text = FormatPlacement(record);
        browser::StoreWriteFailure failure;
        if (browser::TryWriteStoreFile(PlacementFile(folder), text.Data(), text.Length(), &failure))
            return true;
        core::String sentence = browser::StoreWriteSentence("window's place", failure);
        CORE_LOG_WARNING(sentence);
        // Moved only after the logging, which still needs the text.
        if (said != nullptr)
            *said = static_cast<core::String&&>(sentence);
        return false;
    }

    bool SavePlacement(void* window, core::String* said)
    {
        core::PathName folder;
        try
        {
            folder = vyr::foundation::UserDataFolder();
        }
        catch (const core::Exception& error)
        {
            // Without a folder there is only the log line: said stays untouched and the result is
            // true.
            CORE_LOG_WARNING(core::FormatToString("Where the window was could not be kept: {0}", error.Text()));
            return true;
        }
        return SavePlacement(window, folder, said);
    }

    void ShowPlacedWindow(void* window, bool maximiseAtStart)
    {
        if (maximiseAtStart)
            ShowWindow(static_cast<HWND>(window), SW_SHOWMAXIMIZED);
    }
}
