#include "veskarind/ConsoleSummary.h"

#include "core/Format.h"
#include "core/Log.h"

namespace veskarind
{
    void LogConsoleMessage(const browser::scripting::ConsoleMessage& message)
    {
        core::LogLevel level = core::LogLevelPlain;
        if (message.kind == browser::scripting::ConsoleMessageKind::Warning)
            level = core::LogLevelWarning;
        else if (message.kind == browser::scripting::ConsoleMessageKind::Error)
            level = core::LogLevelError;
        if (message.source.IsEmpty())
            core::Log(level, __FILE__, __LINE__, core::FormatToString("console: {0}", message.text));
        else
            core::Log(level, __FILE__, __LINE__,
                      core::FormatToString("console: {0} ({1}:{2})", message.text, message.source, message.line));
    }

    core::String SummarizeConsole(const core::Array<browser::scripting::ConsoleMessage>& messages)
    {
        uint64_t errors = 0;
        const core::String* first = nullptr;
        for (const browser::scripting::ConsoleMessage& message : messages)
        {
            if (message.kind == browser::scripting::ConsoleMessageKind::Error && errors++ == 0)
                first = &message.text;
        }
        if (first == nullptr)
            return {};
        const char* end = first->Data();
        while (end != first->Data() + first->Length() && *end != '\n')
            ++end;
        const core::StringView line(first->Data(), end);
        if (errors == 1)
            return core::FormatToString("Script error: {0}", line);
        return core::FormatToString("{0} script errors, the first: {1}", errors, line);
    }
}
