#pragma once

// The browser's command line: the options record that the rest of the
// application reads, the declarations of its arguments and the checks of
// their values.
//
//   Veskarind [ADDRESS...] [/PRIVATE] [/SIZE WIDTHxHEIGHT] [/SCREENSHOT file]
//             [/MAXREQUESTS count] [/MAXTABREQUESTS count] [/MAXSITEREQUESTS count]
//
// The syntax itself (slashes, "/NAME:value", response files, "/?") is the
// base library's command-line parser; this file declares the arguments,
// converts their texts and enforces their limits. "--help", "-h" and "-?"
// ask for the help too, and any other argument that starts with '-' is
// refused: it is neither an option nor an address.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    struct Options
    {
        // The ADDRESS arguments, in command-line order, as typed.
        core::Array<core::String> addresses;
        // The "/SCREENSHOT" picture, made absolute.
        core::Optional<core::PathName> screenshot;
        // "/SIZE" was given; width and height are then in 96-dpi pixels.
        bool sizeGiven = false;
        int32_t width = 0;
        int32_t height = 0;
        // "/PRIVATE", or "/SCREENSHOT": nothing of the user's is read or kept.
        bool privateMode = false;
        // Requests at once in all, per tab and per origin (the option keeps its old name).
        int32_t maxRequests = 24;
        int32_t maxTabRequests = 12;
        int32_t maxSiteRequests = 6;
        // Why the command line was refused: a sentence that names the
        // argument and says what it should be, a blank line, then the help
        // "/?" prints. Empty unless refused.
        core::String refusal;
    };

    // The process's options: the initial values above until the entry point
    // moves the accepted command line in, before the application starts.
    extern Options GlobalOptions;

    enum class CommandLineResult : uint8_t
    {
        // Every argument was taken and every value is within its limits.
        Accepted = 0,
        // The parser found a mistake, or a value was refused here; nothing is
        // written, and the record's refusal says why.
        Refused = 1,
        // "/?", "--help", "-h" or "-?" was typed (any case, anywhere, whatever
        // else is wrong): the help went to the standard output and nothing
        // else was read, not even the response files.
        HelpShown = 2,
    };

    // Declares the arguments, parses argv (argv[0] the program's path) and
    // fills the record. Values set before a refusal stay in the record; a
    // "/SCREENSHOT" file is taken even when the rest of the command line is
    // refused, before it or after, so that an unattended run can still
    // report where it was told to. What the parser raises (a response file that cannot be read, for
    // instance) is a refusal as well, and so is a picture whose path names a folder or lies in a
    // folder that does not exist.
    CommandLineResult ParseCommandLine(int32_t argumentCount, const char* const* arguments, Options* options);

    // ParseCommandLine, true only when the command line was accepted.
    bool ReadCommandLine(int32_t argumentCount, const char* const* arguments, Options* options);

    // A whole decimal number in 32 bits: blanks (tab, line feed, vertical
    // tab, carriage return, space) allowed around it, an optional "-", no
    // "+", no leading zeros, at most ten digits. The value goes to *value
    // only on success.
    bool ParseInteger(core::StringView text, int32_t* value);

    // An address argument as the tab should be given it: a text that is a
    // path by its form (IsTypedLocalPath: "./", "../", a backslash) becomes
    // its absolute path in Windows form whether it names a file, a folder or
    // nothing, and so does a relative path that names an existing file (not
    // a folder); anything else, or any text the path functions refuse, is
    // returned unchanged. The tab takes typed paths through it too.
    core::String LocalFileToAddress(core::StringView text);
}
