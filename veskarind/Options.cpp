#include "veskarind/Options.h"

#include "browser/net/FetchText.h"
#include "core/CommandLine.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/FileSystem.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    Options GlobalOptions;

    namespace
    {
        bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // A request limit: a whole number from 1 to 1024.
        bool ParseLimit(const core::String& text, int32_t* limit)
        {
            int32_t value = 0;
            if (!ParseInteger(text.View(), &value) || value < 1 || value > 1024)
                return false;
            *limit = value;
            return true;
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

        cl::ArgumentHandler handlers[] = {
            cl::MakeRest("ADDRESS", "Addresses, or pages on this machine, to open at once, each in a tab of its own.",
                         [options](core::StringView value) { options->addresses.PushBack(core::String(value)); }),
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

        const uint8_t parsed = cl::Parse(handlers, argumentCount, arguments);
        if (parsed == cl::UsageShown)
            return CommandLineResult::HelpShown;

        // The picture's file first, whatever else is wrong: a refused
        // command line in screenshot mode is then reported beside the
        // picture instead of in a window that nobody may be there to close.
        if (!screenshotText.IsEmpty())
        {
            try
            {
                options->screenshot.Assign(core::PathName(screenshotText.View()).MakeAbsolute());
            }
            catch (const core::Exception&)
            {
                // "/.." and its kind name no file.
                return CommandLineResult::Refused;
            }
            options->privateMode = true;
        }
        if (parsed != cl::Continue)
            return CommandLineResult::Refused;

        if (!sizeText.IsEmpty())
        {
            const core::Array<core::StringView> parts = sizeText.View().Split('x');
            int32_t width = 0;
            int32_t height = 0;
            if (parts.Count() != 2 || !ParseInteger(parts[0], &width) || !ParseInteger(parts[1], &height) ||
                width < 200 || width > 16384 || height < 150 || height > 16384)
                return CommandLineResult::Refused;
            options->width = width;
            options->height = height;
            options->sizeGiven = true;
        }

        int32_t* const limits[3] = {&options->maxRequests, &options->maxTabRequests, &options->maxSiteRequests};
        for (int i = 0; i < 3; ++i)
            if (!limitTexts[i].IsEmpty() && !ParseLimit(limitTexts[i], limits[i]))
                return CommandLineResult::Refused;

        return CommandLineResult::Accepted;
    }

    bool ReadCommandLine(int32_t argumentCount, const char* const* arguments, Options* options)
    {
        return ParseCommandLine(argumentCount, arguments, options) == CommandLineResult::Accepted;
    }
}
