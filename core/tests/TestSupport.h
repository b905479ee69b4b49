#pragma once

// Helpers that several of the base library's test files share: text as
// std::string, objects that count their lives, a log sink that keeps what it
// is given, a temporary file and a fixture that gives each test a fresh
// temporary folder.

#include "core/Log.h"
#include "core/PathName.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace core::test
{
    // The bytes of a file named relative to the working folder (tests run in their layer's tests/
    // folder, so "data/png/a.png" is a file of tests/data); empty when it cannot be opened.
    std::vector<uint8_t> ReadDataFile(const std::string& path);

    // A file's bytes in a string (raising as core::ReadWholeFile does), and a file written whole
    // from one, its folders made when missing.
    std::string ReadFileBytes(const PathName& path);
    void WriteFileBytes(const PathName& path, const std::string& bytes);

    // The public test suites (the web platform's URL cases, html5lib, the CSS parsing tests, test262
    // and the rest) are read in place from the folder the build names (VESKARIND_CONFORMANCE_DIR, by
    // default shared/conformance beside the checkout), never from a copy in the project. A clone on
    // its own has no such folder: its conformance tests are skipped (SKIP_WITHOUT_CONFORMANCE_SUITES).
    extern const char* const ConformanceAbsentMessage;
    bool ConformanceSuitesPresent();
    // A file or folder of the suites, as in "url/urltestdata.json", as this program opens it.
    std::string ConformancePath(const std::string& relative);

    // A small seeded generator (xorshift64) for fuzz-style tests: the same
    // seed gives the same cases on every machine. The seed must not be 0.
    struct SeededRandom
    {
        uint64_t state;
        uint64_t Next()
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        }
        // Uniform enough below n; 0 when n is 0.
        size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
    };

    // The bytes of the text, for comparisons and failure output.
    inline std::string Std(StringView text) { return std::string(text.Begin(), text.End()); }

    // A view of the string's bytes, NULs included.
    inline StringView View(const std::string& text) { return StringView(text.data(), text.data() + text.size()); }

    inline PathName Child(const PathName& parent, const char* relative) { return parent.Join(PathName(relative)); }

    // This process's resident memory (its working set) in bytes, 0 when the system does not say.
    uint64_t ResidentBytes();

    // The log line of a failed Windows call up to the system's own text, whose
    // wording differs between Windows versions and Wine. head names the call,
    // as in "MoveFile() failed".
    std::string FailurePrefix(const std::string& head, uint32_t code);

    // Counts constructions and destructions of Tracked objects, so that
    // tests can see that every object a container holds is destroyed once.
    struct Tally
    {
        int constructed = 0;
        int destroyed = 0;
        int Alive() const { return constructed - destroyed; }
    };

    struct Tracked
    {
        explicit Tracked(Tally* tally) : tally(tally) { ++tally->constructed; }
        Tracked(const Tracked& other) : tally(other.tally) { ++tally->constructed; }
        Tracked(Tracked&& other) noexcept : tally(other.tally) { ++tally->constructed; }
        ~Tracked() { ++tally->destroyed; }
        Tally* tally;
    };

    // Keeps every message it is given; when it shares an order record with
    // other sinks, also notes its name there, so the order of dispatch shows.
    class CaptureSink : public LogSink
    {
    public:
        struct Message
        {
            std::string file;
            int32_t line;
            LogLevel level;
            std::string text;
        };

        explicit CaptureSink(std::string name = {}, std::vector<std::string>* order = nullptr)
            : m_name(std::move(name)), m_order(order)
        {
        }

        void Write(const char* file, int32_t line, LogLevel level, const TString<UTF8>& text) override;

        // Each message so far as "level text", read under the lock (sinks are written from other threads).
        std::vector<std::string> Lines();

        std::vector<Message> messages;

    private:
        std::mutex m_mutex;
        std::string m_name;
        std::vector<std::string>* m_order;
    };

    // Registers a sink for the scope, so that a failing test leaves none behind.
    class ScopedSink
    {
    public:
        explicit ScopedSink(LogSink& sink) : m_sink(&sink) { AddLogSink(m_sink); }
        ~ScopedSink() { RemoveLogSink(m_sink); }
        ScopedSink(const ScopedSink&) = delete;
        ScopedSink& operator=(const ScopedSink&) = delete;

    private:
        LogSink* m_sink;
    };

    // A new empty folder under the temporary folder that no other test and no other run of a test
    // program uses: its name is the stem, the process's id and a count, and it is taken only when
    // it could be made new, so that a process of another Wine prefix with the same id, or a folder
    // left by a run that crashed, moves it on to the next count. Every file or folder a test writes
    // goes in one of these (or in a TemporaryFile), never under a fixed name in the working folder
    // or the temporary folder, so that copies of a program may run at once. An empty path when no
    // folder could be made.
    PathName MakeUniqueTemporaryFolder(const char* stem);

    // Such a folder for a scope, removed with everything in it at its end.
    class TemporaryFolder
    {
    public:
        explicit TemporaryFolder(const char* stem) : m_path(MakeUniqueTemporaryFolder(stem)) {}
        ~TemporaryFolder();
        TemporaryFolder(const TemporaryFolder&) = delete;
        TemporaryFolder& operator=(const TemporaryFolder&) = delete;

        bool Made() const { return m_path.HasComponents(); }
        const PathName& Path() const { return m_path; }
        PathName At(const char* relative) const { return m_path.Join(PathName(relative)); }

    private:
        PathName m_path;
    };

    // A new empty file in the temporary folder, its name starting with the
    // prefix (at most three characters are used), deleted at the end of the test.
    class TemporaryFile
    {
    public:
        explicit TemporaryFile(const wchar_t* prefix);
        ~TemporaryFile();
        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        const std::wstring& Path() const { return m_path; }

        // Opens the file for writing from its start; null on failure.
        std::FILE* Open();
        // All the file's bytes (empty if it cannot be read).
        std::string Read() const;

    private:
        std::wstring m_path;
    };

    // Points a C run-time descriptor (1 standard output, 2 standard error) at a temporary file
    // while it lives; Take restores the descriptor and returns what was written.
    class DescriptorCapture
    {
    public:
        explicit DescriptorCapture(int descriptor);
        ~DescriptorCapture();
        DescriptorCapture(const DescriptorCapture&) = delete;
        DescriptorCapture& operator=(const DescriptorCapture&) = delete;

        std::string Take();

    private:
        void Restore();

        int m_descriptor;
        int m_saved = -1;
        TemporaryFile m_file{L"cap"};
    };

    // A fresh folder under the temporary folder for each test, removed with
    // everything in it afterwards, and a sink that records what is logged
    // meanwhile. The folder's name starts with the prefix.
    // Starts a program (a UTF-16 path and whole command line, as CreateProcessW
    // takes them) in a folder, with standard output and error going to two
    // files, and waits up to a minute for it; a program that takes longer is
    // ended (a modal box would wait like that) and the test fails. Returns its
    // exit code, or 1000 when it could not be started or had to be ended.
    uint32_t RunChildProcess(const std::wstring& program, std::wstring commandLine, const PathName& folder,
                             const PathName& outputFile, const PathName& errorFile);

    class TemporaryFolderTest : public ::testing::Test
    {
    protected:
        explicit TemporaryFolderTest(const char* prefix) : m_prefix(prefix) {}

        void SetUp() override;
        void TearDown() override;

        PathName At(const char* relative) const { return Child(root, relative); }

        PathName root;
        bool created = false;
        CaptureSink log;

    private:
        const char* m_prefix;
    };
}

// Returns from the function it stands in (a test body, or a helper that is the whole of one) and marks
// the running test skipped with ConformanceAbsentMessage when the public test suites are not beside
// the checkout.
#define SKIP_WITHOUT_CONFORMANCE_SUITES()           \
    if (::core::test::ConformanceSuitesPresent()) \
    {                                             \
    }                                             \
    else                                          \
        GTEST_SKIP() << ::core::test::ConformanceAbsentMessage
