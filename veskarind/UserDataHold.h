#pragma once

// One process at a time keeps the user's stores: two windows each with their own copy of every
// store would overwrite each other's files at exit. The first start holds the user data folder
// (a lock file opened without sharing, which the system closes when the process dies, so a killed
// run leaves nothing stale) before any store is read; a later start hands its addresses to the
// holder through a local named pipe whose name comes from the folder and exits. The pipe takes
// nothing but a list of addresses to open in new tabs, and only from a process of the same user
// (the pipe's default access lets other users read only, and each side checks the other's user).
//
// "/PRIVATE" and "/SCREENSHOT" runs touch no store and take no hold.

#include "core/Array.h"
#include "core/PathName.h"
#include "core/String.h"

#include <cstdint>

struct HWND__;

namespace veskarind
{
    enum class UserDataHold : uint8_t
    {
        // This process holds the folder and takes hand-overs.
        Held = 0,
        // Another process holds it and took the addresses: this one ends with 0.
        HandedOver = 1,
        // Another process holds it and did not take the addresses in time: this one ends with 1
        // and touches nothing.
        HeldElsewhere = 2,
        // There is no user data folder (it cannot be made): the run goes on, and its stores say
        // that they last only as long as it runs.
        NotHeld = 3,
        // The lock can be neither taken nor answered for by a holder (a folder named as it, a file
        // this user may not open, a file another program holds open): the start says what is
        // wrong, ends with 1 and touches nothing,
        // as running without a hold could lose another process's writes.
        LockUnusable = 4,
    };

    // The lock file in the folder.
    core::PathName UserDataLockPath(const core::PathName& folder);
    // The hand-over pipe's name for the folder.
    core::String UserDataPipeName(const core::PathName& folder);

    // Takes the folder, or hands the addresses (each already turned into the address a tab is
    // given, LocalFileToAddress, in this process's folder) to its holder. A holder that is still
    // starting is waited for a few seconds at most; one that answers that it is closing, until its
    // process ends. For LockUnusable, problem (when given) gets the sentence that says why.
    UserDataHold HoldUserDataFolder(const core::PathName& folder, const core::Array<core::String>& addresses,
                                    core::String* problem = nullptr);

    // The whole step for a run that keeps the user's data: the folder of the run, the command
    // line's addresses, and the report when it is held elsewhere or its lock is unusable; after a
    // hand-over, the options that only a window of its own would use are said to go unused. A
    // folder that cannot be made takes no hold (the stores say so).
    UserDataHold HoldUserDataFolderForRun();

    // The window that the hand-overs wake (the holder's main loop may be waiting for input).
    void WakeForHandOvers(HWND__* window) noexcept;
    // The address lists handed over since the last call, oldest first; an empty list asks for one
    // empty tab. None while a close of the window waits in its queue (the close answers them).
    core::Array<core::Array<core::String>> TakeHandedOverTabs();
    // After the frame that shows the tabs taken: their starts are answered that they were taken,
    // unless a close waits in the window's queue. Until then a close gives them back: each start
    // is answered that the holder is closing, waits for its end and opens its addresses itself.
    void ConfirmHandedOverTabs() noexcept;
    // Stops taking hand-overs, from the moment the holder begins to close: every start after it
    // is answered that the holder is closing, and waits for the hold to end instead. The pipe is
    // served so until the process ends. May be called again.
    void StopHandOvers() noexcept;

    // Says why a start ends without a hold: on the standard error when there is one, else in a
    // message box.
    void ReportUserDataHoldFailure(const core::String& text);
    // The sentence for a folder held by a running Veskarind that did not take the addresses.
    core::String UserDataHeldElsewhereText(const core::PathName& folder);
    // The sentence for a lock held open all along by a process that serves no hand-over pipe.
    core::String UserDataLockHeldText(const core::PathName& folder);
    // The sentence for a lock that cannot be used; wrong says what is wrong with it.
    core::String UserDataLockUnusableText(const core::PathName& folder, const core::String& wrong);
}
