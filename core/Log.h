#pragma once

// The process-wide log. A call site tests its level with LogLevelEnabled
// before it builds any text, then hands level, source position and text to
// core::Log, which passes them to every registered sink in registration
// order. CORE_LOG does both steps and supplies the source line.
//
// Sinks are not owned by the list: whoever adds a sink removes it before the
// sink is destroyed. A sink's Write may be called from several threads at
// once; it may log itself but must never add or remove a sink.

#include "core/String.h"

#include <cstdint>
#include <cstdio>

namespace core
{
    // 0 plain, 1 error, 2 warning, 3 verbose, 4 trace. No other values exist.
    using LogLevel = uint32_t;

    inline constexpr LogLevel LogLevelPlain = 0;
    inline constexpr LogLevel LogLevelError = 1;
    inline constexpr LogLevel LogLevelWarning = 2;
    inline constexpr LogLevel LogLevelVerbose = 3;
    inline constexpr LogLevel LogLevelTrace = 4;

    // Verbose and trace are compiled out: with a constant level the test
    // folds away and the message is never built.
    constexpr bool LogLevelEnabled(LogLevel level) noexcept
    {
        return ((0xFFFFFFE7u >> (level & 31u)) & 1u) != 0;
    }

    // The word of a level as the sinks print it: "", "ERROR", "WARNING",
    // "VERBOSE", "TRACE"; the empty word for any other value.
    const char* LogLevelWord(LogLevel level) noexcept;

    class LogSink
    {
    public:
        virtual ~LogSink();

        // file: NUL-terminated UTF-8 source file name, possibly empty; line:
        // the source line; text: the whole message.
        virtual void Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text) = 0;

    protected:
        LogSink() noexcept = default;
        LogSink(const LogSink&) noexcept = default;
        LogSink& operator=(const LogSink&) noexcept = default;
    };

    // Hands the message to every registered sink. The level is not tested
    // here. An exception from a sink passes on (the lock is released first);
    // the sinks after it do not see that message.
    void Log(LogLevel level, const char* file, int32_t line, const TString<UTF8>& text);

    // Appends the sink to the list (a sink added twice receives every message
    // twice). Raises core::OutOfMemory with the list unchanged.
    void AddLogSink(LogSink* sink);

    // Removes the first registration of the sink; a sink not in the list
    // changes nothing.
    void RemoveLogSink(LogSink* sink);

    // The sink behind the debugger output: one OutputDebugStringW per message,
    // "file(line): " in front when a file name is given, then the level word
    // and ": " unless the level is plain, then the text and a line feed.
    // The process registers one at start-up for its whole life.
    class DebuggerLogger final : public LogSink
    {
    public:
        void Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text) override;

        // The line exactly as it is handed to the debugger, in UTF-8.
        static TString<UTF8> FormatLine(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text);
    };

    // Prints the messages whose level bit is set in the mask to a stdio
    // stream (not owned), one formatted write per line; the level word in
    // brackets, coloured when the process has a console window, and the
    // local date and time in brackets in front when timestamps are on.
    class ConsoleLogger final : public LogSink
    {
    public:
        ConsoleLogger(uint32_t levelMask, std::FILE* stream, bool timestamps) noexcept
            : m_levelMask(levelMask), m_stream(stream), m_timestamps(timestamps)
        {
        }

        void Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text) override;

        // The line Write prints (line feed included) for the given console-window
        // state and timestamp text (ignored when timestamps are off).
        TString<UTF8> FormatLine(LogLevel level, const TString<UTF8>& text, bool consoleWindow,
                                 TStringView<UTF8> timestamp) const;

        // Whether the process has a console window (colours are used then);
        // asked of the system once per process, on first use.
        static bool HasConsoleWindow() noexcept;

        uint32_t LevelMask() const noexcept { return m_levelMask; }
        std::FILE* Stream() const noexcept { return m_stream; }
        bool Timestamps() const noexcept { return m_timestamps; }

    private:
        uint32_t m_levelMask;
        std::FILE* m_stream;
        bool m_timestamps;
    };
}

namespace core::detail
{
    // The text argument of CORE_LOG: a string is passed on without a copy.
    inline const TString<UTF8>& LogText(const TString<UTF8>& text) noexcept { return text; }
    inline TString<UTF8> LogText(TStringView<UTF8> text) { return TString<UTF8>(text); }
    inline TString<UTF8> LogText(const char* text) { return TString<UTF8>(text); }
}

// Logs the text expression (a string, a view or a C string) at the level
// when that level is enabled; the expression is evaluated only then. Call
// sites pass no file name, only their line.
#define CORE_LOG(level, ...)                                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        if (::core::LogLevelEnabled(level))                                                                            \
            ::core::Log((level), "", __LINE__, ::core::detail::LogText(__VA_ARGS__));                                  \
    } while (false)

#define CORE_LOG_PLAIN(...) CORE_LOG(::core::LogLevelPlain, __VA_ARGS__)
#define CORE_LOG_ERROR(...) CORE_LOG(::core::LogLevelError, __VA_ARGS__)
#define CORE_LOG_WARNING(...) CORE_LOG(::core::LogLevelWarning, __VA_ARGS__)
#define CORE_LOG_VERBOSE(...) CORE_LOG(::core::LogLevelVerbose, __VA_ARGS__)
#define CORE_LOG_TRACE(...) CORE_LOG(::core::LogLevelTrace, __VA_ARGS__)
