#include "veskarind/ProgramEntry.h"

#include "core/Console.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "veskarind/Options.h"
#include "vyr/foundation/Application.h"

#include "core/Windows.h"

#include <shellapi.h>

#include <cstdio>
#include <utility>

namespace veskarind
{
    core::Array<core::String> SplitCommandLine(const wchar_t* commandLine)
    {
        core::Array<core::String> arguments;
        int count = 0;
        wchar_t** split = CommandLineToArgvW(commandLine, &count);
        if (split == nullptr)
            return arguments;
        try
        {
            arguments.Reserve(static_cast<uint64_t>(count));
            for (int i = 0; i < count; ++i)
                arguments.PushBack(core::Utf16ToUtf8(split[i]));
        }
        catch (...)
        {
            LocalFree(split);
            throw;
        }
        LocalFree(split);
        return arguments;
    }

    core::Array<core::String> ProgramArguments() { return SplitCommandLine(GetCommandLineW()); }

    void ReportFatalError(const core::Exception& error, const core::Optional<core::PathName>& screenshot)
    {
        try
        {
            const core::String text = error.Text();
            // Whoever started the program from a console or a script reads why it ended there: a
            // screenshot run without a display ended with exit code 1 and said nothing.
            const bool toError = StandardErrorIsOpen();
            if (toError)
            {
                const core::String sentence = core::FormatToString(
                    "Veskarind could not run: {0}\n", error.HasMessage() ? error.Message() : core::StringView(error.Kind()));
                core::WriteConsoleText(stderr, sentence.View());
                std::fflush(stderr);
            }
            if (screenshot.HasValue())
            {
                const core::String line = core::FormatToString("could not run: {0}\r\n", text);
                const core::PathName logPath(core::FormatToString("{0}.log", screenshot.Value().ToNativeString()));
                core::FileStream log(logPath, core::FileMode::Write | core::FileMode::Append);
                log.WriteAll(line.Data(), line.Length());
                return;
            }
            if (toError)
                return;
            const core::WideString wide = core::Utf8ToWide(text.View());
            MessageBoxW(nullptr, wide.Data(), L"Veskarind", MB_OK | MB_ICONERROR);
        }
        catch (...)
        {
            // Nothing is left to tell a report's own failure to.
        }
    }

    bool StandardErrorIsOpen() noexcept
    {
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        return error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN;
    }

    void ReportRefusal(const Options& options)
    {
        try
        {
            const core::StringView text = options.refusal.View();
            const bool toError = StandardErrorIsOpen();
            if (toError)
            {
                core::WriteConsoleText(stderr, text);
                std::fflush(stderr);
            }
            if (options.screenshot.HasValue())
            {
                // One line beside the picture: the sentence, without the help.
                const char* end = text.Begin();
                while (end < text.End() && *end != '\n')
                    ++end;
                const core::String line =
                    core::FormatToString("could not run: {0}\r\n", core::StringView(text.Begin(), end));
                const core::PathName logPath(
                    core::FormatToString("{0}.log", options.screenshot.Value().ToNativeString()));
                core::FileStream log(logPath, core::FileMode::Write | core::FileMode::Append);
                log.WriteAll(line.Data(), line.Length());
            }
            else if (!toError)
            {
                // Started without a console or a file for its errors (from a shortcut): the
                // user is there to read the box.
                const core::WideString wide = core::Utf8ToWide(text);
                MessageBoxW(nullptr, wide.Data(), L"Veskarind", MB_OK | MB_ICONERROR);
            }
        }
        catch (...)
        {
            // Nothing is left to tell a report's own failure to.
        }
    }

    int32_t RunProgram(core::Array<core::String> arguments, int32_t (*runApplication)())
    {
        Options options;
        try
        {
            // The runner sets the console log up for "/STDOUT" itself.
            vyr::foundation::detail::RemoveConsoleSwitches(arguments);

            core::Array<const char*> argv;
            argv.Reserve(arguments.Count());
            for (const core::String& argument : arguments)
                argv.PushBack(argument.Data());

            switch (ParseCommandLine(static_cast<int32_t>(argv.Count()), argv.Data(), &options))
            {
            case CommandLineResult::Accepted:
                break;
            case CommandLineResult::HelpShown:
                // Help that was asked for is no failure.
                return 0;
            case CommandLineResult::Refused:
                ReportRefusal(options);
                return 1;
            }

            GlobalOptions = std::move(options);
            return runApplication();
        }
        catch (const core::Exception& error)
        {
            // Before the options moved, a refused command line's picture is
            // still in the entry's own record.
            ReportFatalError(error, options.screenshot.HasValue() ? options.screenshot : GlobalOptions.screenshot);
            return 1;
        }
    }
}
