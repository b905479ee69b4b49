/*
 * Checks the path of a log message from the macros through Log to the registered sinks, and the
 * lines that the debugger and console sinks make of it. Capturing sinks record what Log hands
 * over, while small sinks written here throw, log again or count, to try the lock around the sink
 * list. The formatting tests call FormatLine with fixed input; the console tests also write to a
 * temporary file and read it back. Registrations are shared by the whole process, so each test
 * takes its sinks out again before they are destroyed.
 */
#include "core/Log.h"

#include "core/Exception.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace log_tests
{
namespace
{
    using core::LogLevel;
    using core::TString;
    using core::UTF8;
    using core::test::CaptureSink;
    using core::test::ScopedSink;
    using core::test::Std;
    using core::test::TemporaryFile;

    TEST(LogTests, OnlyPlainErrorAndWarningAreEnabled)
    {
        // Asserted at compile time as well as below, because a level must be usable as a constant,
        // not just give the right answer at run time.
        static_assert(core::LogLevelEnabled(core::LogLevelPlain) && core::LogLevelEnabled(core::LogLevelError) &&
                      core::LogLevelEnabled(core::LogLevelWarning));
        static_assert(!core::LogLevelEnabled(core::LogLevelVerbose) && !core::LogLevelEnabled(core::LogLevelTrace));
        // Both tables are indexed by the value of the level, 0 to 4, so the order of their entries
        // matters. Level 0 is plain and has no word.
        const bool expected[] = {true, true, true, false, false};
        const char* const words[] = {"", "ERROR", "WARNING", "VERBOSE", "TRACE"};
        for (LogLevel level = 0; level < 5; ++level)
        {
            EXPECT_EQ(core::LogLevelEnabled(level), expected[level]) << level;
            EXPECT_STREQ(core::LogLevelWord(level), words[level]) << level;
        }
        // Past the table there is no word to read.
        EXPECT_STREQ(core::LogLevelWord(5), "");
        EXPECT_STREQ(core::LogLevelWord(0xFFFFFFFF), "");
    }

    TEST(LogTests, LogHandsEverythingToTheSink)
    {
        CaptureSink sink;
        {
            ScopedSink registration(sink);
            // The braces and the percent sign show that Log passes the text on as it is and does
            // not treat it as a format.
            core::Log(core::LogLevelWarning, "file.cpp", 42, TString<UTF8>("text {0} 100%"));
        }
        // The registration ended with the block above, so this message must not reach the sink and
        // the count stays at one.
        core::Log(core::LogLevelError, "", 1, TString<UTF8>("after removal"));
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].file, "file.cpp");
        EXPECT_EQ(sink.messages[0].line, 42);
        EXPECT_EQ(sink.messages[0].level, core::LogLevelWarning);
        EXPECT_EQ(sink.messages[0].text, "text {0} 100%");
    }

    TEST(LogTests, MacroPassesTheLineAndBuildsTextOnlyForEnabledLevels)
    {
        CaptureSink sink;
        ScopedSink registration(sink);
        // Counts how often an argument is evaluated. A macro for a disabled level must not
        // evaluate its text, so that such a call does not pay for building it.
        int built = 0;
        auto text = [&built](const char* s) {
            ++built;
            return TString<UTF8>(s);
        };
        // The line of the first macro call. That call must directly follow this one, and the
        // warning must directly follow the error, or the line checks below fail.
        const int line = __LINE__ + 1;
        CORE_LOG_ERROR(text("error"));
        CORE_LOG_WARNING(text("warning"));
        CORE_LOG_PLAIN("plain");
        CORE_LOG_VERBOSE(text("verbose"));
        CORE_LOG_TRACE(text("trace"));
        CORE_LOG(core::LogLevelWarning, core::TStringView<UTF8>("view"));
        // Only the error and the warning called text: plain and the view were passed without it,
        // and verbose and trace were skipped.
        EXPECT_EQ(built, 2);
        ASSERT_EQ(sink.messages.size(), 4u);
        EXPECT_EQ(sink.messages[0].text, "error");
        EXPECT_EQ(sink.messages[0].level, core::LogLevelError);
        EXPECT_EQ(sink.messages[0].file, "");
        EXPECT_EQ(sink.messages[0].line, line);
        EXPECT_EQ(sink.messages[1].line, line + 1);
        EXPECT_EQ(sink.messages[2].level, core::LogLevelPlain);
        EXPECT_EQ(sink.messages[3].text, "view");
    }

    // A registration is an entry in an ordered list, not membership in a set: a sink added twice
    // gets each message twice, and one removal takes out one entry.
    TEST(LogTests, RegistrationsAreCountedAndOrdered)
    {
        std::vector<std::string> order;
        // The sinks share one list and each adds its name when written to, so the list shows the
        // order of delivery across sinks.
        CaptureSink a("a", &order), b("b", &order), c("c", &order), never("never", &order);
        const TString<UTF8> text("m");

        core::AddLogSink(&a);
        core::AddLogSink(&b);
        core::AddLogSink(&c);
        core::AddLogSink(&a);
        core::Log(0, "", 0, text);
        EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a"}));

        // The first registration goes; later ones keep their order.
        order.clear();
        // Of a, b, c, a the front entry goes, which leaves b, c, a; removing the last one would
        // have left a, b, c.
        core::RemoveLogSink(&a);
        core::Log(0, "", 0, text);
        EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));

        // A sink that was never added changes nothing.
        order.clear();
        core::RemoveLogSink(&never);
        core::Log(0, "", 0, text);
        EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));

        order.clear();
        core::RemoveLogSink(&b);
        core::RemoveLogSink(&c);
        core::RemoveLogSink(&a);
        core::Log(0, "", 0, text);
        EXPECT_TRUE(order.empty());
        // Sink a got two messages in the first round and one in each of the next two; b got one in
        // each of the three. The last round reached nobody.
        EXPECT_EQ(a.messages.size(), 4u);
        EXPECT_EQ(b.messages.size(), 3u);
    }

    // Its exception leaves Log while the sink list is held for reading.
    class ThrowingSink : public core::LogSink
    {
    public:
        void Write(const char*, int32_t, LogLevel, const TString<UTF8>&) override { throw core::InvalidArgument(); }
    };

    TEST(LogTests, ThrowingSinkReleasesTheLock)
    {
        ThrowingSink thrower;
        CaptureSink after;
        {
            ScopedSink first(thrower);
            ScopedSink second(after);
            // The exception reaches the caller of Log and ends the round, so the sink registered
            // second gets nothing.
            EXPECT_THROW(core::Log(core::LogLevelError, "", 1, TString<UTF8>("x")), core::InvalidArgument);
            EXPECT_TRUE(after.messages.empty());
        }
        // Taking the write hold again would hang if the read hold had leaked.
        ScopedSink again(after);
        // The throwing sink was taken out at the end of the block, so this message goes through to
        // the remaining one.
        core::Log(core::LogLevelError, "", 1, TString<UTF8>("y"));
        ASSERT_EQ(after.messages.size(), 1u);
        EXPECT_EQ(after.messages[0].text, "y");
    }

    // A sink may log from inside its Write: a second read hold is taken.
    class ForwardingSink : public core::LogSink
    {
    public:
        void Write(const char*, int32_t line, LogLevel level, const TString<UTF8>& text) override
        {
            if (line == 1)
                core::Log(level, "", 2, TString<UTF8>(std::string("forwarded " + Std(text)).c_str()));
        }
    };

    TEST(LogTests, SinkMayLogFromWrite)
    {
        ForwardingSink forwarder;
        CaptureSink sink;
        // The forwarder must be registered first, since the order of the messages below depends on
        // it.
        ScopedSink first(forwarder);
        ScopedSink second(sink);
        core::Log(0, "", 1, TString<UTF8>("m"));
        ASSERT_EQ(sink.messages.size(), 2u);
        // The nested Log runs to its end, through both sinks, before the outer one goes on to the
        // second sink. So the forwarded text arrives ahead of the message that caused it.
        EXPECT_EQ(sink.messages[0].text, "forwarded m");
        EXPECT_EQ(sink.messages[1].text, "m");
    }

    // The count is atomic because several logging threads can be inside Write at the same time.
    class CountingSink : public core::LogSink
    {
    public:
        void Write(const char*, int32_t, LogLevel, const TString<UTF8>&) override { count.fetch_add(1); }
        std::atomic<uint64_t> count{0};
    };

    // Adding and removing one sink over and over must not make another miss a message or get it
    // twice: the steady sink has to end at exactly 4 * 5000 = 20000.
    TEST(LogTests, ConcurrentLoggingWhileSinksComeAndGo)
    {
        CountingSink steady;
        CountingSink churn;
        ScopedSink registration(steady);
        constexpr int Threads = 4;
        constexpr int PerThread = 5000;
        std::atomic<bool> stop{false};
        std::vector<std::thread> loggers;
        for (int t = 0; t < Threads; ++t)
            loggers.emplace_back([] {
                const TString<UTF8> text("concurrent");
                for (int i = 0; i < PerThread; ++i)
                    core::Log(core::LogLevelPlain, "", i, text);
            });
        std::thread changer([&] {
            while (!stop.load())
            {
                core::AddLogSink(&churn);
                core::RemoveLogSink(&churn);
            }
        });
        for (std::thread& t : loggers)
            t.join();
        // Set only after the loggers are done, so that the list can change during all of their
        // work. The changer looks at the flag only after a removal, so churn is not registered
        // when it is destroyed.
        stop.store(true);
        changer.join();
        EXPECT_EQ(steady.count.load(), static_cast<uint64_t>(Threads) * PerThread);
    }

    struct DebuggerCase
    {
        const char* file;
        int32_t line;
        LogLevel level;
        const char* text;
        const char* expected;
    };

    TEST(LogTests, DebuggerLineFormat)
    {
        const DebuggerCase cases[] = {
            {"", 5, 0, "plain text", "plain text\n"},
            {"", 5, 1, "failed", "ERROR: failed\n"},
            {"a", 7, 2, "careful", "a(7): WARNING: careful\n"},
            {"x", 120, 0, "tls", "x(120): tls\n"},
            {"dir\\f.c", -3, 3, "v", "dir\\f.c(-3): VERBOSE: v\n"},
            {"", 0, 4, "", "TRACE: \n"},
            {"", 0, 0, "100% {0} {{ %s", "100% {0} {{ %s\n"},
            {"", 0, 0, "\xC3\xA9", "\xC3\xA9\n"},
        };
        for (const DebuggerCase& c : cases)
            EXPECT_EQ(Std(core::DebuggerLogger::FormatLine(c.file, c.line, c.level, TString<UTF8>(c.text))), c.expected)
                << c.text;
    }

    TEST(LogTests, DebuggerSinkSendsLongAndForeignText)
    {
        core::DebuggerLogger sink;
        std::string longText(100000, 'x');
        EXPECT_NO_THROW(sink.Write("", 1, 0, TString<UTF8>(longText.c_str())));
        // A character of four bytes, then a lone continuation byte, which is not valid UTF-8.
        // Neither may make the sink throw.
        EXPECT_NO_THROW(sink.Write("f", 1, 1, TString<UTF8>("\xF0\x9F\x98\x80 \x80")));
    }

    struct ConsoleCase
    {
        bool timestamps;
        LogLevel level;
        bool consoleWindow;
        const char* expected;
    };

    // The parts come in a fixed order: timestamp, level in brackets, text. Escape codes appear
    // only for a console window and only on levels with a word; there, verbose and trace get the
    // reset code but no colour before it.
    TEST(LogTests, ConsoleLineFormats)
    {
        const ConsoleCase cases[] = {
            {false, 0, false, "M %d\n"},
            {false, 0, true, "M %d\n"},
            {false, 1, true, "\x1b[31;1m[ERROR]\x1b[0m M %d\n"},
            {false, 2, true, "\x1b[33;1m[WARNING]\x1b[0m M %d\n"},
            {false, 3, true, "[VERBOSE]\x1b[0m M %d\n"},
            {false, 4, true, "[TRACE]\x1b[0m M %d\n"},
            {false, 1, false, "[ERROR] M %d\n"},
            {false, 2, false, "[WARNING] M %d\n"},
            {true, 0, false, "[T] M %d\n"},
            {true, 0, true, "[T] M %d\n"},
            {true, 2, true, "[T] \x1b[33;1m[WARNING]\x1b[0m M %d\n"},
            {true, 1, false, "[T] [ERROR] M %d\n"},
        };
        for (const ConsoleCase& c : cases)
        {
            // The flag given here decides whether the "T" passed below as the time is printed,
            // which keeps the expected lines free of a real clock.
            const core::ConsoleLogger sink(0xFFFFFFFF, stdout, c.timestamps);
            EXPECT_EQ(Std(sink.FormatLine(c.level, TString<UTF8>("M %d"), c.consoleWindow, "T")), c.expected)
                << c.timestamps << c.level << c.consoleWindow;
        }
    }

    TEST(LogTests, ConsoleSinkWritesMaskedLinesToItsStream)
    {
        TemporaryFile file(L"log");
        std::FILE* stream = file.Open();
        ASSERT_NE(stream, nullptr);
        // Whether there is a console window depends on how the tests are run, so the expected
        // lines are built for the state found here.
        const bool window = core::ConsoleLogger::HasConsoleWindow();
        // Every level but warnings.
        core::ConsoleLogger sink(~(1u << core::LogLevelWarning), stream, false);
        const TString<UTF8> percent("100% {0} %s %n");
        // The console line has no place for the file and line, so neither may show up in the
        // output.
        sink.Write("ignored.cpp", 9, core::LogLevelError, TString<UTF8>("bad"));
        sink.Write("", 0, core::LogLevelWarning, TString<UTF8>("hidden"));
        sink.Write("", 0, core::LogLevelPlain, percent);
        sink.Write("", 0, core::LogLevelTrace, TString<UTF8>("t"));
        // Closing flushes what the stream still buffers; the file must not be read before that.
        std::fclose(stream);

        const std::string expected = Std(sink.FormatLine(core::LogLevelError, TString<UTF8>("bad"), window, "")) +
                                     Std(sink.FormatLine(core::LogLevelPlain, percent, window, "")) +
                                     Std(sink.FormatLine(core::LogLevelTrace, TString<UTF8>("t"), window, ""));
        EXPECT_EQ(file.Read(), expected);
        // The expected text comes from FormatLine itself, so a change made to the percent signs
        // there would be on both sides above. This compares with the literal text.
        EXPECT_NE(expected.find("100% {0} %s %n\n"), std::string::npos);
    }

    TEST(LogTests, ConsoleSinkWithNoLevelsPrintsNothing)
    {
        TemporaryFile file(L"log");
        std::FILE* stream = file.Open();
        ASSERT_NE(stream, nullptr);
        // Timestamps are on, so a stamp written before the mask is looked at would show up in the
        // file.
        core::ConsoleLogger sink(0, stream, true);
        for (LogLevel level = 0; level < 5; ++level)
            sink.Write("", 0, level, TString<UTF8>("x"));
        std::fclose(stream);
        EXPECT_EQ(file.Read(), "");
    }

    // "[dd.mm.yyyy hh:mm:ss.uuuuuu] " with digits where the d, m, y, h, s and u stand.
    bool StartsWithTimestamp(const std::string& line)
    {
        // A 0 in the shape stands for any digit, and any other character for itself. Only the form
        // is checked, not the values: a day of 99 would pass.
        const std::string shape = "[00.00.0000 00:00:00.000000] ";
        // Keeps the index below within the line, which may be shorter than the stamp.
        if (line.size() < shape.size())
            return false;
        for (size_t i = 0; i < shape.size(); ++i)
        {
            const bool digit = line[i] >= '0' && line[i] <= '9';
            if (shape[i] == '0' ? !digit : line[i] != shape[i])
                return false;
        }
        return true;
    }

    TEST(LogTests, ConsoleSinkTimestampsEveryLine)
    {
        TemporaryFile file(L"log");
        std::FILE* stream = file.Open();
        ASSERT_NE(stream, nullptr);
        core::ConsoleLogger sink(0xFFFFFFFF, stream, true);
        sink.Write("", 0, core::LogLevelPlain, TString<UTF8>("first"));
        sink.Write("", 0, core::LogLevelError, TString<UTF8>("second"));
        std::fclose(stream);

        const std::string text = file.Read();
        const size_t split = text.find('\n');
        ASSERT_NE(split, std::string::npos);
        // The newline stays with the first line, so that the comparison below covers it too.
        const std::string first = text.substr(0, split + 1);
        const std::string second = text.substr(split + 1);
        EXPECT_TRUE(StartsWithTimestamp(first)) << first;
        EXPECT_TRUE(StartsWithTimestamp(second)) << second;
        // 29 characters, with the space after the bracket. What follows is compared up to the end,
        // so anything written after the second line would fail the check as well.
        const size_t stamp = std::string("[00.00.0000 00:00:00.000000] ").size();
        EXPECT_EQ(first.substr(stamp), "first\n");
        const bool window = core::ConsoleLogger::HasConsoleWindow();
        EXPECT_EQ(second.substr(stamp), window ? "\x1b[31;1m[ERROR]\x1b[0m second\n" : "[ERROR] second\n");
    }
}
}
