#pragma once

// Where the browser window was: "Window.txt" in the user data folder, one
// line of five decimal numbers separated by single spaces and no line end,
// "left top width height maximised", the restored (normal) rectangle in the
// workspace coordinates of GetWindowPlacement and 1 when the window was
// maximised, else 0.
//
// The file holds the user's state: it is written whole to "Window.txt.new",
// flushed and moved over the old file in one replacing move; a reader that
// finds only the companion reads that. Private runs (and so screenshot runs)
// neither read nor write it, and a run given "/SIZE" does not read it.

#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace veskarind
{
    struct Options;

    struct WindowPlacementRecord
    {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool maximised = false;

        friend bool operator==(const WindowPlacementRecord&, const WindowPlacementRecord&) = default;
    };

    // The file's name in the user data folder.
    inline constexpr const char* WindowPlacementFileName = "Window.txt";

    // Whether this run places its window from the file, and whether it keeps
    // the window's place in the file when it ends.
    bool ReadsWindowPlacement(const Options& options) noexcept;
    bool WritesWindowPlacement(const Options& options) noexcept;

    // The file's text: blanks (tab, line feed, vertical tab, carriage
    // return, space) trimmed from both ends, then exactly five fields between
    // single spaces, each a whole 32-bit number (ParseInteger). The fifth
    // field is "maximised" when it is not 0. False, and the record untouched,
    // for anything else.
    bool ParsePlacement(core::StringView text, WindowPlacementRecord* record);

    // "{0} {1} {2} {3} {4}" of the record, the last as 1 or 0.
    core::String FormatPlacement(const WindowPlacementRecord& record);

    // Places the window (an HWND, created and not yet shown) as the folder's
    // file says, and returns whether it should start maximised. A missing,
    // unreadable or malformed file, a rectangle narrower than 200 or lower
    // than 150 pixels, or one that no monitor shows leaves the window where
    // it is and gives false; nothing is logged for that.
    bool RestorePlacement(void* window, const core::PathName& folder);
    // The same in the user data folder (none that can be had: false).
    bool RestorePlacement(void* window);

    // Keeps where the window is in the folder's file. A window minimised
    // from the maximised state counts as maximised. A file that could not be
    // written is one WARNING, the sentence that names the file and why (also
    // handed to said, when given, for the standard error), and false;
    // nothing is raised.
    bool SavePlacement(void* window, const core::PathName& folder, core::String* said = nullptr);
    // The same in the user data folder.
    bool SavePlacement(void* window, core::String* said = nullptr);

    // At the start of the loop: the window is shown maximised when the file
    // said so; otherwise nothing happens (the framework shows it normally).
    void ShowPlacedWindow(void* window, bool maximiseAtStart);
}
