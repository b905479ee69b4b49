// The log in the fuzzing build: sinks are kept as the product keeps them, but no debugger or
// console sink is registered, so a run's output is libFuzzer's alone.
#include "core/Array.h"
#include "core/Lock.h"
#include "core/Log.h"

namespace core
{
    namespace
    {
        SpinRWLock g_lock;
        Array<LogSink*>& Sinks()
        {
            static Array<LogSink*> sinks;
            return sinks;
        }
    }

    const char* LogLevelWord(LogLevel level) noexcept
    {
        static const char* const words[] = {"", "ERROR", "WARNING", "VERBOSE", "TRACE"};
        return level < 5 ? words[level] : words[0];
    }

    LogSink::~LogSink() = default;

    void Log(LogLevel level, const char* file, int32_t line, const TString<UTF8>& text)
    {
        SpinReadGuard guard(&g_lock);
        for (uint64_t i = 0; i < Sinks().Count(); ++i)
            Sinks()[i]->Write(file, line, level, text);
    }

    void AddLogSink(LogSink* sink)
    {
        SpinWriteGuard guard(&g_lock);
        Sinks().PushBack(sink);
    }

    void RemoveLogSink(LogSink* sink)
    {
        SpinWriteGuard guard(&g_lock);
        for (uint64_t i = 0; i < Sinks().Count(); ++i)
            if (Sinks()[i] == sink)
            {
                Sinks().RemoveAt(i);
                return;
            }
    }
}
