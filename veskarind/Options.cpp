#include "veskarind/Options.h"

#include "browser/net/FetchText.h"
#include "core/CommandLine.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/FileSystem.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    using namespace core::literals;

    Options GlobalOptions;

    namespace
    {
        bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // The window's size in 96-dpi pixels, and a request limit.
        constexpr int32_t MinimumWidth = 200;
        constexpr int32_t MinimumHeight = 150;
        constexpr int32_t MaximumSide = 16384;
        constexpr int32_t MinimumLimit = 1;
        constexpr int32_t MaximumLimit = 1024;

        // A request limit: a whole number from 1 to 1024.
        bool ParseLimit(const core::String& text, int32_t* limit)
        {
            int32_t value = 0;
            if (!ParseInteger(text.View(), &value) || value < MinimumLimit || value > MaximumLimit)
                return false;
            *limit = value;
            return true;
        }

        // The value of the last "/SCREENSHOT file" or "/SCREENSHOT:file" among the arguments as
        // typed, or empty: for a parse that stopped before it.
        core::String ScreenshotArgument(int32_t argumentCount, const char* const* arguments)
        {
            constexpr core::StringView Name = "/SCREENSHOT"_sv;
            core::String found;
            for (int32_t i = 1; i < argumentCount; ++i)
            {
                const core::StringView argument(arguments[i]);
                const core::String upper = core::ToUpperAscii(argument);
                if (upper.View().Equals(Name) && i + 1 < argumentCount)
                    found = core::StringView(arguments[++i]);
                else if (upper.Length() > Name.Length() && upper[Name.Length()] == ':' &&
                         core::StringView(upper.Data(), upper.Data() + Name.Length()).Equals(Name))
                    found = core::StringView(argument.Begin() + Name.Length() + 1, argument.End());
            }
            return found;
        }
    }

    namespace
    {
        // A path as the user writes it: a drive's root with its backslash ("C:\\", not "C:").
        core::String ShownPath(const core::PathName& path)
        {
            core::String text = path.ToNativeString();
            if (path.GetKind() == core::PathName::Drive && path.Components().Count() == 1)
                text.AppendView("\\"_sv);
            return text;
        }
    }

    bool ParseInteger(core::StringView text, int32_t* value)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(text);
        const char* begin = trimmed.Begin();
        const char* end = trimmed.End();
        if (begin == end)
            return false;

        const bool negative = *begin == '-';
        if (negative)
            ++begin;
        if (begin == end || !IsDigit(*begin))
            return false;
        // "0" alone, never "07".
        if (*begin == '0' && end - begin > 1 && IsDigit(begin[1]))
            return false;

        int64_t accumulated = 0;
        int digits = 0;
        for (; begin < end && IsDigit(*begin); ++begin)
        {
            if (++digits > 10)
                return false;
            accumulated = accumulated * 10 + (*begin - '0');
        }
        if (begin != end)
            return false;
        if (negative)
            accumulated = -accumulated;
        if (accumulated < INT32_MIN || accumulated > INT32_MAX)
            return false;
        *value = static_cast<int32_t>(accumulated);
        return true;
    }

    core::String LocalFileToAddress(core::StringView text)
    {
        try
        {
            const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(text);
            // "C:x" starts from the current folder of drive C:.
            if (IsTypedDriveRelativePath(trimmed))
            {
                const core::PathName folder = core::FileSystem::DriveCurrentDirectory(trimmed[0]);
                const core::StringView rest(trimmed.Begin() + 2, trimmed.End());
                // A drive's root keeps its backslash: "C:" alone would be drive-relative again.
                if (rest.IsEmpty())
                    return ShownPath(folder);
                return folder.Join(core::PathName(rest)).ToNativeString();
            }
            if (IsTypedLocalPath(trimmed) && !IsTypedDrivePath(trimmed))
            {
                const core::PathName typed(trimmed);
                if (typed.GetKind() == core::PathName::Relative)
                    return typed.MakeAbsolute().ToNativeString();
                // A path from a backslash starts at the root of the current folder's drive.
                const core::PathName here = core::PathName().MakeAbsolute();
                if (typed.GetKind() == core::PathName::Absolute && here.GetKind() == core::PathName::Drive &&
                    here.HasComponents())
                    return core::FormatToString("{0}{1}", here.Components()[0], typed.ToNativeString());
                return core::String(text);
            }
            const core::PathName path(text);
            if (path.GetKind() == core::PathName::Relative && path.HasComponents() && core::FileSystem::IsFile(path))
                return path.MakeAbsolute().ToNativeString();
        }
        catch (const core::Exception&)
        {
            // A text the path functions refuse is no local file: it goes on as typed.
        }
        return core::String(text);
    }

    CommandLineResult ParseCommandLine(int32_t argumentCount, const char* const* arguments, Options* options)
    {
        namespace cl = core::CommandLine;

        core::String sizeText;
        core::String screenshotText;
        core::String limitTexts[3];
        // The first argument that starts with '-': the options start with a slash, and no address
        // starts with '-', so it is a mistake rather than a page to open or a text to search for.
        core::String dashed;

        cl::ArgumentHandler handlers[] = {
            cl::MakeRest("ADDRESS",
                         "Addresses, or pages on this machine, to open at once, each in a tab of its own. When "
                         "Veskarind already runs with the same user data, they open as new tabs in its window "
                         "and this start ends; its other options then go unused, and it says so.",
                         [options, &dashed](core::StringView value) {
                             if (!value.IsEmpty() && value[0] == '-')
                             {
                                 if (dashed.IsEmpty())
                                     dashed = value;
                                 return;
                             }
                             options->addresses.PushBack(core::String(value));
                         }),
            cl::MakeFlag("PRIVATE",
                         "Keep nothing from this run: cookies last only as long as it does, and the window opens "
                         "where it opens.",
                         [options](bool on) { options->privateMode = on; }),
            cl::MakeOption("SIZE", "The size of the window, in pixels at 96 dpi, as WIDTHxHEIGHT.", "size",
                           [&sizeText](core::StringView value) { sizeText = value; }),
            cl::MakeOption("SCREENSHOT",
                           "Write a picture of the window to a PNG once the pages have loaded, and close; Veskarind "
                           "reads and writes nothing of the user's, and a development build's log goes beside the "
                           "picture.",
                           "file", [&screenshotText](core::StringView value) { screenshotText = value; }),
            cl::MakeOption("MAXREQUESTS", "How many HTTP requests run at once in all; 24 by default.", "count",
                           [&limitTexts](core::StringView value) { limitTexts[0] = value; }),
            cl::MakeOption("MAXTABREQUESTS", "How many HTTP requests of a tab run at once; 12 by default.", "count",
                           [&limitTexts](core::StringView value) { limitTexts[1] = value; }),
            cl::MakeOption("MAXSITEREQUESTS",
                           "How many HTTP requests to one origin (scheme, host and port) run at once; 6 by default.",
                           "count",
                           [&limitTexts](core::StringView value) { limitTexts[2] = value; }),
            // The runner takes the switch off the command line before this parse; it is here for the help.
            cl::MakeSwitch("STDOUT",
                           "Write the log to the standard output, or to a console when it goes nowhere: the fetches, "
                           "and the pages' console messages and uncaught errors with their source and line.",
                           [] {}),
        };

        const auto refuse = [&](core::StringView sentence) {
            const core::StringView program = argumentCount > 0 ? core::StringView(arguments[0]) : "Veskarind"_sv;
            options->refusal = core::FormatToString("{0}\n{1}", sentence, cl::UsageText(handlers, program, {}));
            return CommandLineResult::Refused;
        };

        // The help other programs answer ("--help", "-h", "-?") is the help "/?" prints; like it, a
        // typed one wins over any mistake and is looked for before the response files are read.
        for (int32_t i = 1; i < argumentCount; ++i)
        {
            const core::String upper = core::ToUpperAscii(core::StringView(arguments[i] != nullptr ? arguments[i] : ""));
            if (upper.View().Equals("--HELP"_sv) || upper.View().Equals("-H"_sv) || upper.View().Equals("-?"_sv))
            {
                cl::PrintUsage(stdout, handlers, argumentCount > 0 ? core::StringView(arguments[0]) : "Veskarind"_sv,
                               {});
                return CommandLineResult::HelpShown;
            }
        }

        // The parser's messages become the refusal's sentence, and so does
        // what it raises (a response file that cannot be read).
        cl::ErrorCapture parserMessages;
        uint8_t parsed = cl::Failed;
        core::String raised;
        try
        {
            parsed = cl::Parse(handlers, argumentCount, arguments);
        }
        catch (const core::Exception& error)
        {
            raised = core::FormatToString("The command line could not be read: {0}\n", error.Text());
        }
        if (parsed == cl::UsageShown)
            return CommandLineResult::HelpShown;

        // The picture's file first, whatever else is wrong: a refused
        // command line in screenshot mode is then reported beside the
        // picture instead of in a window that nobody may be there to close.
        // A parse that stopped at a mistake before the option never saw it.
        if (parsed != cl::Continue && screenshotText.IsEmpty())
            screenshotText = ScreenshotArgument(argumentCount, arguments);
        if (!screenshotText.IsEmpty())
        {
            try
            {
                options->screenshot.Assign(core::PathName(screenshotText.View()).MakeAbsolute());
            }
            catch (const core::Exception&)
            {
                // "/.." and its kind name no file.
                return refuse(core::FormatToString(
                                  "The picture's file '/SCREENSHOT {0}' is no file's path: it names a PNG file, as "
                                  "in shot.png or C:\\pictures\\shot.png.\n",
                                  screenshotText)
                                  .View());
            }
            options->privateMode = true;
        }
        if (parsed != cl::Continue)
            return refuse(raised.IsEmpty() ? parserMessages.Text().View() : raised.View());
        if (!dashed.IsEmpty())
            return refuse(core::FormatToString("Unrecognised argument: '{0}'. No option has this name: the options "
                                               "start with a slash, as in /SIZE.\n",
                                               dashed)
                              .View());

        // A picture that could never be written is refused now rather than after the pages loaded.
        if (options->screenshot.HasValue())
        {
            const core::PathName& picture = options->screenshot.Value();
            core::String reason;
            try
            {
                const core::PathName folder = picture.Parent();
                if (core::FileSystem::IsDirectory(picture))
                    reason = core::FormatToString("{0} is a folder, not a PNG file's path", ShownPath(picture));
                else if (folder.HasComponents() && core::FileSystem::IsFile(folder))
                    reason = core::FormatToString("{0} is a file, not the folder of {1}", ShownPath(folder),
                                                  ShownPath(picture));
                else if (folder.HasComponents() && !core::FileSystem::IsDirectory(folder))
                    reason = core::FormatToString("the folder {0} of {1} does not exist", ShownPath(folder),
                                                  ShownPath(picture));
            }
            catch (const core::Exception& error)
            {
                reason = core::FormatToString("{0} cannot be looked at ({1})", ShownPath(picture), error.Text());
            }
            if (!reason.IsEmpty())
                return refuse(core::FormatToString("The picture's file '/SCREENSHOT {0}' cannot be written: {1}.\n",
                                                   screenshotText, reason)
                                  .View());
        }

        if (!sizeText.IsEmpty())
        {
            const core::Array<core::StringView> parts = sizeText.View().Split('x');
            int32_t width = 0;
            int32_t height = 0;
            if (parts.Count() != 2 || !ParseInteger(parts[0], &width) || !ParseInteger(parts[1], &height) ||
                width < MinimumWidth || width > MaximumSide || height < MinimumHeight || height > MaximumSide)
                return refuse(core::FormatToString(
                                  "The window's size '/SIZE {0}' is refused: it is WIDTHxHEIGHT in pixels, as in "
                                  "1280x800, the width from {1} to {3} and the height from {2} to {3}.\n",
                                  sizeText, MinimumWidth, MinimumHeight, MaximumSide)
                                  .View());
            options->width = width;
            options->height = height;
            options->sizeGiven = true;
        }

        int32_t* const limits[3] = {&options->maxRequests, &options->maxTabRequests, &options->maxSiteRequests};
        const char* const limitNames[3] = {"MAXREQUESTS", "MAXTABREQUESTS", "MAXSITEREQUESTS"};
        for (int i = 0; i < 3; ++i)
            if (!limitTexts[i].IsEmpty() && !ParseLimit(limitTexts[i], limits[i]))
                return refuse(core::FormatToString("The count '/{0} {1}' is refused: it is a whole number of "
                                                   "requests from {2} to {3}.\n",
                                                   limitNames[i], limitTexts[i], MinimumLimit, MaximumLimit)
                                  .View());

        return CommandLineResult::Accepted;
    }

    bool ReadCommandLine(int32_t argumentCount, const char* const* arguments, Options* options)
    {
        return ParseCommandLine(argumentCount, arguments, options) == CommandLineResult::Accepted;
    }
}
