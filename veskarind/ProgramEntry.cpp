#include "veskarind/ProgramEntry.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "veskarind/Options.h"
#include "vyr/foundation/Application.h"

#include "core/Windows.h"

#include <shellapi.h>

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
            if (screenshot.HasValue())
            {
                const core::String line = core::FormatToString("could not run: {0}\r\n", text);
                const core::PathName logPath(core::FormatToString("{0}.log", screenshot.Value().ToNativeString()));
                core::FileStream log(logPath, core::FileMode::Write | core::FileMode::Append);
                log.WriteAll(line.Data(), line.Length());
                return;
            }
            const core::WideString wide = core::Utf8ToWide(text.View());
            MessageBoxW(nullptr, wide.Data(), L"Veskarind", MB_OK | MB_ICONERROR);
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
                throw core::Exception(core::StringView(UsageText));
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
