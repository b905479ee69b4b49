/*
 * Passes each log message to a shared list of sinks and implements two of them, one for the
 * debugger's output and one for a stdio stream. Log walks the list under a read hold, while
 * AddLogSink and RemoveLogSink change it under the write hold. The debugger sink is registered
 * during static initialisation and taken out again by an exit handler. Filtering and layout are
 * left to the sinks, which share the level words.
 */
#include "core/Log.h"

#include "core/Array.h"
#include "core/DateTime.h"
#include "core/Lock.h"
#include "core/WideString.h"

#include "core/Windows.h"

#include <charconv>
#include <cstdlib>

namespace core
{
    namespace
    {
        // One 32-byte slot per level, as the sinks print them.
        constexpr char LevelWords[5][32] = {"", "ERROR", "WARNING", "VERBOSE", "TRACE"};

        struct SinkList
        {
            // Guards sinks: a read hold to walk the array, the write hold to change or free it.
            SpinRWLock lock;
            Array<LogSink*> sinks;
        };

        // Constant-initialised, so it is usable by every static initialiser,
        // whatever the order of initialisation; never destroyed by the
        // compiler, because the exit handler below frees it after the last
        // sink is gone.
        union SinkListStorage
        {
            // A union starts no member's life by itself, so list has to be named here.
            constexpr SinkListStorage() : list() {}
            ~SinkListStorage() {}

            SinkList list;
        };
        // With constinit the build fails if this ever comes to need code at start-up, which
        // AddLogSink calls from early initialisers could then run ahead of.
        constinit SinkListStorage g_sinks;

        union DebuggerSinkStorage
        {
            constexpr DebuggerSinkStorage() : sink() {}
            ~DebuggerSinkStorage() {}

            DebuggerLogger sink;
        };
        constinit DebuggerSinkStorage g_debuggerSink;

        // The order matters. The sink leaves the list before it is destroyed, so that no Log call
        // can reach a dead object. RemoveLogSink takes and drops the write hold itself, so the
        // guard may only come after it: the lock is not recursive, and a second hold on the same
        // thread would spin forever.
        void RemoveDebuggerSinkAtExit()
        {
            RemoveLogSink(&g_debuggerSink.sink);
            g_debuggerSink.sink.~DebuggerLogger();
            SpinWriteGuard guard(&g_sinks.list.lock);
            g_sinks.list.sinks.FreeStorage();
        }

        // Registers the debugger sink before the program's own static
        // initialisers run (and so removes it after their destructors).
        struct DebuggerSinkRegistration
        {
            DebuggerSinkRegistration()
            {
                AddLogSink(&g_debuggerSink.sink);
                std::atexit(&RemoveDebuggerSinkAtExit);
            }
        };
        [[gnu::init_priority(200)]] DebuggerSinkRegistration g_debuggerSinkRegistration;

        void AppendDecimal(TString<UTF8>& out, int32_t value)
        {
            // The longest value, -2147483648, takes 11 characters, so the conversion cannot fail.
            // to_chars writes no terminating zero, hence the view that ends at result.ptr.
            char digits[16];
            const auto result = std::to_chars(digits, digits + sizeof(digits), value);
            out.AppendView(TStringView<UTF8>(digits, result.ptr));
        }

        const char* LevelColour(LogLevel level) noexcept
        {
            if (level == LogLevelError)
                return "\x1b[31;1m";
            if (level == LogLevelWarning)
                return "\x1b[33;1m";
            return "";
        }
    }

    // Gives a static string, empty for level 0; the formatters test its first character to leave
    // out the whole level part.
    const char* LogLevelWord(LogLevel level) noexcept
    {
        // No caller passes more than 4; should one ever do, it gets no word
        // rather than a read past the table.
        return level < 5 ? LevelWords[level] : LevelWords[0];
    }

    LogSink::~LogSink() = default;

    // Sinks are called in the order they were added, on the caller's thread and with the read hold
    // still in place. A sink's Write must therefore not add or remove sinks, since the write hold
    // would wait for this very reader. A slow sink also delays those calls on other threads.
    void Log(LogLevel level, const char* file, int32_t line, const TString<UTF8>& text)
    {
        SinkList& list = g_sinks.list;
        SpinReadGuard guard(&list.lock);
        const uint64_t count = list.sinks.Count();
        for (uint64_t i = 0; i < count; ++i)
            list.sinks[i]->Write(file, line, level, text);
    }

    // Keeps only the pointer, so the sink must stay alive until it is removed. Duplicates are not
    // checked: a sink added twice gets each message twice.
    void AddLogSink(LogSink* sink)
    {
        SinkList& list = g_sinks.list;
        SpinWriteGuard guard(&list.lock);
        list.sinks.PushBack(sink);
    }

    // Takes out the first match only, and does nothing for an unknown sink. The write hold waits
    // until running Log calls are done, so once this returns, a sink that was listed once is no
    // longer in use by Log and may be destroyed.
    void RemoveLogSink(LogSink* sink)
    {
        SinkList& list = g_sinks.list;
        SpinWriteGuard guard(&list.lock);
        const uint64_t count = list.sinks.Count();
        for (uint64_t i = 0; i < count; ++i)
            if (list.sinks[i] == sink)
            {
                list.sinks.RemoveAt(i);
                // The count was read before the removal, so going on would index past the
                // shortened array.
                return;
            }
    }

    TString<UTF8> DebuggerLogger::FormatLine(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text)
    {
        TString<UTF8> out;
        if (file != nullptr && file[0] != '\0')
        {
            out.AppendView(TStringView<UTF8>(file));
            out.AppendView("("_sv);
            AppendDecimal(out, line);
            out.AppendView("): "_sv);
        }
        const char* word = LogLevelWord(level);
        if (word[0] != '\0')
        {
            out.AppendView(TStringView<UTF8>(word));
            out.AppendView(": "_sv);
        }
        out.AppendView(text.View());
        out.AppendView("\n"_sv);
        return out;
    }

    void DebuggerLogger::Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text)
    {
        // The whole line in one call, however long.
        const WideString wide = Utf8ToWide(FormatLine(file, line, level, text).View());
        OutputDebugStringW(wide.Data());
    }

    bool ConsoleLogger::HasConsoleWindow() noexcept
    {
        // Asked once and kept, so a console window gained or lost later makes no difference.
        static const bool hasWindow = GetConsoleWindow() != nullptr;
        return hasWindow;
    }

    // Builds the same line as Write, which prints directly without calling this, so a change of
    // layout belongs in both.
    TString<UTF8> ConsoleLogger::FormatLine(LogLevel level, const TString<UTF8>& text, bool consoleWindow,
                                            TStringView<UTF8> timestamp) const
    {
        TString<UTF8> out;
        if (m_timestamps)
        {
            out.AppendView("["_sv);
            out.AppendView(timestamp);
            out.AppendView("] "_sv);
        }
        const char* word = LogLevelWord(level);
        if (word[0] != '\0')
        {
            if (consoleWindow)
                out.AppendView(TStringView<UTF8>(LevelColour(level)));
            out.AppendView("["_sv);
            out.AppendView(TStringView<UTF8>(word));
            out.AppendView(consoleWindow ? "]\x1b[0m "_sv : "] "_sv);
        }
        // Going through the plain pointer ends the text at its first zero byte, as %s does in
        // Write.
        out.AppendView(TStringView<UTF8>(text.Data()));
        out.AppendView("\n"_sv);
        return out;
    }

    void ConsoleLogger::Write(const char*, int32_t, LogLevel level, const TString<UTF8>& text)
    {
        // Bit n of the mask lets level n through: a mask of 6 passes levels 1 and 2 only. The & 31
        // keeps the shift within the word's width.
        if (((m_levelMask >> (level & 31u)) & 1u) == 0)
            return;
        const bool consoleWindow = HasConsoleWindow();
        const char* colour = LevelColour(level);
        const char* word = LogLevelWord(level);
        const char* message = text.Data();
        // The text is an argument, never part of the format, so '%' and braces
        // in it print unchanged. One formatted write per line keeps the lines
        // of different threads apart; its result is of no use to anyone.
        if (!m_timestamps)
        {
            if (word[0] == '\0')
                std::fprintf(m_stream, "%s\n", message);
            else if (consoleWindow)
                std::fprintf(m_stream, "%s[%s]\x1b[0m %s\n", colour, word, message);
            else
                std::fprintf(m_stream, "[%s] %s\n", word, message);
            return;
        }
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const uint64_t fileTime = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        const TString<UTF8> stamp = FormatFileTime(fileTime, "{d}.{m}.{Y} {H}:{i}:{s}.{us}"_sv);
        // Points into stamp, which has to outlive the prints below.
        const char* time = stamp.Data();
        if (word[0] == '\0')
            std::fprintf(m_stream, "[%s] %s\n", time, message);
        else if (consoleWindow)
            std::fprintf(m_stream, "[%s] %s[%s]\x1b[0m %s\n", time, colour, word, message);
        else
            std::fprintf(m_stream, "[%s] [%s] %s\n", time, word, message);
    }
}
