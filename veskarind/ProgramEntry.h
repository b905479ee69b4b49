#pragma once

// The program's entry: the command line into the options, then the
// application, and the report of a failure that ends the program: in a
// message box, or in screenshot mode as a line in "<picture>.log" beside the
// picture (an unattended run must never wait for a box nobody closes).

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class Exception;
    class PathName;
}

namespace veskarind
{
    struct Options;

    // The process's command line, split by the system's rules and converted
    // from UTF-16 to UTF-8, so that addresses and file names outside ASCII
    // arrive as typed. The first element is the program as named there.
    core::Array<core::String> ProgramArguments();

    // The same for a given command line.
    core::Array<core::String> SplitCommandLine(const wchar_t* commandLine);

    // The whole entry, for the arguments (the program first) and the routine
    // that runs the application once the options are in place:
    // 1. "/STDOUT", which belongs to the application runner, is passed over;
    // 2. a refused command line is reported (ReportRefusal) and gives the exit
    //    code 1; "/?" ends the program with 0 after the help;
    // 3. the options move into GlobalOptions;
    // 4. the routine's result is the exit code.
    // Any core::Exception of steps 2 to 4 is reported (ReportFatalError) and
    // gives the exit code 1.
    int32_t RunProgram(core::Array<core::String> arguments, int32_t (*runApplication)());

    // Reports a refused command line at once, waiting for nobody: the refusal
    // (its sentence, then the help) on the standard error when that goes to a
    // console, a file or a pipe; its sentence as a line "could not run:
    // <sentence>\r\n" in "<picture>.log" in screenshot mode; and a message box
    // only when neither is there to read it.
    void ReportRefusal(const Options& options);

    // Whether the process's standard error goes anywhere (a console, a file or
    // a pipe); a program started from a shortcut has none.
    bool StandardErrorIsOpen() noexcept;

    // Reports the failure that ends the program. When the standard error goes
    // somewhere it gets the line "Veskarind could not run: <message>" (the
    // kind without a message). With a screenshot file it also appends "could
    // not run: <kind: message>\r\n" to the file named by the picture's native
    // path with ".log" after it (created when missing); without one, and with
    // no standard error, a message box without owner, captioned "Veskarind",
    // with the error icon and one OK button. A failure of the report itself
    // is swallowed.
    void ReportFatalError(const core::Exception& error, const core::Optional<core::PathName>& screenshot);
}
