/*
 * Turns a page's console messages into text, either one log entry per message or one summary line
 * for a whole list. Both ways cut the message at its first line break, so that the source and line
 * number land at the end of the first line and not after a stack.
 */
#include "veskarind/ConsoleSummary.h"

#include "core/Format.h"
#include "core/Log.h"

namespace veskarind
{
    namespace
    {
        // The text up to its first line break, and what follows from the break on.
        core::StringView FirstLine(const core::String& text, core::StringView* rest = nullptr) noexcept
        {
            // The views point into the text, so the string must outlive them. Without a break the
            // first line is the whole text and the rest is empty.
            const char* end = text.Data();
            while (end != text.Data() + text.Length() && *end != '\n')
                ++end;
            if (rest != nullptr)
                *rest = core::StringView(end, text.Data() + text.Length());
            return core::StringView(text.Data(), end);
        }
    }

    void LogConsoleMessage(const browser::scripting::ConsoleMessage& message)
    {
        core::LogLevel level = core::LogLevelPlain;
        if (message.kind == browser::scripting::ConsoleMessageKind::Warning)
            level = core::LogLevelWarning;
        else if (message.kind == browser::scripting::ConsoleMessageKind::Error)
            level = core::LogLevelError;
        if (message.source.IsEmpty())
        {
            core::Log(level, __FILE__, __LINE__, core::FormatToString("console: {0}", message.text));
            return;
        }
        // The place ends the first line, so that the line a reader greps for names it; an error's
        // stack follows on its own lines.
        core::StringView rest;
        const core::StringView first = FirstLine(message.text, &rest);
        core::Log(level, __FILE__, __LINE__,
                  core::FormatToString("console: {0} ({1}:{2}){3}", first, message.source, message.line, rest));
    }

    core::String SummarizeConsole(const core::Array<browser::scripting::ConsoleMessage>& messages)
    {
        uint64_t errors = 0;
        const browser::scripting::ConsoleMessage* first = nullptr;
        for (const browser::scripting::ConsoleMessage& message : messages)
        {
            // The kind is tested first, so the count rises for errors alone, and the pointer is
            // set only while the count is still 0.
            if (message.kind == browser::scripting::ConsoleMessageKind::Error && errors++ == 0)
                first = &message;
        }
        if (first == nullptr)
            return {};
        core::String line(FirstLine(first->text));
        if (!first->source.IsEmpty())
            line = core::FormatToString("{0} ({1}:{2})", line, first->source, first->line);
        if (errors == 1)
            return core::FormatToString("Script error: {0}", line);
        return core::FormatToString("{0} script errors, the first: {1}", errors, line);
    }
}
