/*
 * Drives a command-line parser from its declared levels through validation, response files,
 * matching and usage text. Small builders make handlers that append a line to a shared log, so one
 * comparison shows which handlers ran, with what values and in what order. The fixture gives each
 * of its tests a working folder and a program path inside it, because response files are looked up
 * through both. Run parses with the error stream captured, and Expanded returns the argument list
 * left after response files are inserted. The usage tests write to a fake console of chosen width,
 * and a seeded random test covers malformed input.
 */
#include "core/CommandLine.h"

#include "core/Console.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef OPTIONAL
#undef CreateDirectory

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace command_line_tests
{
namespace
{
    namespace CL = core::CommandLine;
    using CL::ArgumentHandler;
    using CL::Level;
    using core::StringView;
    using core::TString;
    using core::TStringView;
    using core::UTF8;

    // Copies by length rather than up to a terminator, so malformed bytes and embedded zeros reach
    // the comparison unchanged.
    std::string Std(StringView view) { return std::string(view.Begin(), view.Length()); }
    StringView View(const std::string& s) { return StringView(s.data(), s.data() + s.size()); }

    std::string Utf8(const std::wstring& wide)
    {
        return Std(core::Utf16ToUtf8(wide.data(), wide.data() + wide.size()));
    }
    std::wstring Wide(const std::string& text)
    {
        // The converted text is held in a local because the pointer taken from it is used in the
        // next statement.
        const core::WideString w = core::Utf8ToWide(View(text));
        return std::wstring(w.Data(), w.Length());
    }

    // The escape sequence for bold red, which with Reset frames each message sent to the error
    // stream. The line break stands inside the frame, before Reset.
    const std::string Red = "\x1B[31;1m";
    const std::string Reset = "\x1B[0m";
    std::string Error(const std::string& message) { return Red + message + "\n" + Reset; }

    // ---- Levels ------------------------------------------------------------------

    // What the handlers received, in order.
    using Log = std::vector<std::string>;

    // The level is built from two pointers into the vector, so the vector has to stay alive, and
    // must not grow, while the level is in use. A temporary passed here lasts until the end of the
    // full expression, which is enough for a single validation call.
    Level Of(const std::vector<ArgumentHandler>& handlers)
    {
        return Level(handlers.data(), handlers.data() + handlers.size());
    }

    // Logs the bare name. The name is copied into the handler, while the log is held by reference
    // and so must outlive the handlers. Short name and flags are set afterwards because the
    // builder does not take them.
    CL::Switch Sw(Log& log, const char* name, char shortName = 0, uint8_t flags = 0)
    {
        CL::Switch s = CL::MakeSwitch(name, "", [&log, n = std::string(name)] { log.push_back(n); });
        s.shortName = shortName;
        s.flags = flags;
        return s;
    }

    // Logs name=value, so "/SIZE 5" leaves "SIZE=5" and an empty value leaves "SIZE=".
    CL::Option Opt(Log& log, const char* name, char shortName = 0, uint8_t flags = 0)
    {
        CL::Option o = CL::MakeOption(name, "", "value",
                                      [&log, n = std::string(name)](StringView v) { log.push_back(n + "=" + Std(v)); });
        o.shortName = shortName;
        o.flags = flags;
        return o;
    }

    // The builder overload with two value names makes an option that takes the two arguments after
    // it; they are logged with a comma between them.
    CL::Option Pair(Log& log, const char* name, uint8_t flags = 0)
    {
        CL::Option o = CL::MakeOption(name, "", "a", "b", [&log, n = std::string(name)](StringView a, StringView b) {
            log.push_back(n + "=" + Std(a) + "," + Std(b));
        });
        o.flags = flags;
        return o;
    }

    // Logs the name followed by + for the on form and - for the off form.
    CL::Flag Fl(Log& log, const char* name, char shortName = 0, uint8_t flags = 0)
    {
        CL::Flag f =
            CL::MakeFlag(name, "", [&log, n = std::string(name)](bool on) { log.push_back(n + (on ? "+" : "-")); });
        f.shortName = shortName;
        f.flags = flags;
        return f;
    }

    // Logs name:value; the colon tells a positional from an option, which logs an equals sign.
    CL::Positional Pos(Log& log, const char* name, uint8_t flags = 0)
    {
        return CL::MakePositional(
            name, "", [&log, n = std::string(name)](StringView v) { log.push_back(n + ":" + Std(v)); }, flags);
    }

    // Runs once for each argument that it receives, so a log of several lines with the same name
    // shows both their number and their order.
    CL::Rest Rs(Log& log, const char* name)
    {
        return CL::MakeRest(name, "", [&log, n = std::string(name)](StringView v) { log.push_back(n + ":" + Std(v)); });
    }

    // The word "command" before the name keeps these entries apart from a switch of the same name.
    // The default sub-level is empty, so such a command takes no arguments of its own.
    CL::Command Cmd(Log& log, const char* name, Level sub = Level(), uint8_t flags = 0)
    {
        CL::Command c =
            CL::MakeCommand(name, "", sub, [&log, n = std::string(name)] { log.push_back("command " + n); });
        c.flags = flags;
        return c;
    }

    // Turns a mixed list of records into the vector of handlers that a level points into.
    template <typename... T>
    std::vector<ArgumentHandler> Handlers(T&&... payloads)
    {
        // The comma fold below appends the payloads from left to right, so the order in the call
        // is the order of declaration, which validation and matching depend on. Forwarding lets
        // temporary records be moved in.
        std::vector<ArgumentHandler> handlers;
        (handlers.emplace_back(std::forward<T>(payloads)), ...);
        return handlers;
    }

    // ---- Captured standard streams -----------------------------------------------

    // Points a C run-time descriptor (1 or 2) at a temporary file while it lives.
    using Capture = core::test::DescriptorCapture;

    // ---- A working folder of its own ---------------------------------------------

    // Keeps an environment variable as it was found.
    class SavedVariable
    {
    public:
        // Reads the variable at construction and puts it back at destruction, keeping apart a
        // variable that is missing and one that is set to nothing.
        explicit SavedVariable(const wchar_t* name) : m_name(name)
        {
            wchar_t buffer[32768];
            // The query returns 0 for an empty value as well as for a missing one, and success
            // does not reset the last error. Clearing it first means that ERROR_ENVVAR_NOT_FOUND
            // below can only come from this call.
            SetLastError(ERROR_SUCCESS);
            const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
            m_set = n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
            // A result below the buffer size is a length; a larger one would be the size needed,
            // with no text to copy.
            m_value.assign(buffer, n < 32768 ? n : 0);
        }
        // A null value removes the variable, which restores the state of one that was not set.
        ~SavedVariable() { SetEnvironmentVariableW(m_name, m_set ? m_value.c_str() : nullptr); }

    private:
        // The pointer is kept without a copy, so the name must outlive the object; the fixture
        // passes string literals.
        const wchar_t* m_name;
        bool m_set;
        std::wstring m_value;
    };

    // What one parse gave: its return value and all that it wrote to the error stream, colour
    // sequences included.
    struct Outcome
    {
        int result;
        std::string errors;
    };

    // Each test runs in a fresh working folder with the MSYS variables
    // cleared; the program's path names a folder of that working folder, so
    // that fixed response files appear only where a test writes them.
    class CommandLineTest : public ::testing::Test
    {
    protected:
        // The two SavedVariable members were constructed before this runs, so they hold the values
        // from before the variables are cleared below.
        void SetUp() override
        {
            const core::PathName folder = core::test::MakeUniqueTemporaryFolder("cltest");
            ASSERT_TRUE(folder.HasComponents());
            m_folder = Wide(Std(folder.ToNativeString().View()));
            wchar_t saved[MAX_PATH + 1];
            const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, saved);
            m_savedDirectory.assign(saved, n);
            ASSERT_TRUE(SetCurrentDirectoryW(m_folder.c_str()));
            // The folder is read back from Windows instead of reusing the path that was set,
            // because expected paths are compared as text with the form that the process reports
            // for its current folder.
            wchar_t now[MAX_PATH + 1];
            const DWORD m = GetCurrentDirectoryW(MAX_PATH + 1, now);
            m_cwd = Utf8(std::wstring(now, m));
            // The other members join names with a backslash of their own, so a final one here
            // would be doubled.
            if (!m_cwd.empty() && m_cwd.back() == '\\')
                m_cwd.pop_back();
            SetEnvironmentVariableW(L"MSYSTEM", nullptr);
            SetEnvironmentVariableW(L"MSYS2_ARG_CONV_EXCL", nullptr);
        }

        void TearDown() override
        {
            // Leaving the folder comes first: Windows does not delete a folder that is a process's
            // current one. The saved variables are put back later, when the fixture is destroyed.
            SetCurrentDirectoryW(m_savedDirectory.c_str());
            core::FileSystem::DeleteTree(core::PathName(Utf8(m_folder).c_str()));
        }

        // The working folder as UTF-8 native text, without a final backslash.
        const std::string& Folder() const { return m_cwd; }
        // No program has to exist at this path. The parser takes from it the name that usage text
        // shows and the names and folder of the fixed response files.
        std::string Program() const { return Folder() + "\\bin\\cltool.exe"; }

        void Write(const std::string& relative, const std::string& bytes)
        {
            // The loop below starts behind the joining backslash and creates the folder named by
            // the text before each later one. For "sub\outer.rsp" that is one call, for "sub"; if
            // the folder exists the call fails and nothing changes.
            const std::string path = Folder() + "\\" + relative;
            // Make the folders on the way.
            for (size_t i = Folder().size() + 1; i < path.size(); ++i)
                if (path[i] == '\\')
                    CreateDirectoryW(Wide(path.substr(0, i)).c_str(), nullptr);
            // Binary mode keeps line ends as given, which the tests for CR LF and for a lone CR
            // need.
            std::FILE* f = _wfopen(Wide(path).c_str(), L"wb");
            ASSERT_NE(f, nullptr) << path;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }

        // Each string is turned into a view with its length, so empty arguments and malformed
        // bytes arrive as they are.
        static core::Array<TString<UTF8>> Arguments(const std::vector<std::string>& arguments)
        {
            core::Array<TString<UTF8>> array;
            for (const std::string& a : arguments)
                array.PushBack(TString<UTF8>(View(a)));
            return array;
        }

        // Parses the program's path and the arguments with the error stream
        // captured.
        Outcome Run(Level level, const std::vector<std::string>& arguments)
        {
            // The program's path takes the place of argv[0], which is not matched against the
            // handlers.
            std::vector<std::string> all{Program()};
            all.insert(all.end(), arguments.begin(), arguments.end());
            // The capture starts before the parse and is read after it, so the text holds only
            // what this parse wrote. An exception passes through to the caller, and the capture's
            // destructor runs on the way.
            Capture errors(2);
            const int result = CL::ParseArguments(level, Arguments(all));
            return Outcome{result, errors.Take()};
        }

        // The arguments a Rest receives after the response files.
        std::vector<std::string> Expanded(const std::vector<std::string>& arguments, const char* program = nullptr)
        {
            Log log;
            // A lone Rest accepts any argument that does not start with a slash, so the log
            // mirrors the expanded list one to one.
            const auto handlers = Handlers(Rs(log, "ARG"));
            std::vector<std::string> all{program == nullptr ? Program() : std::string(program)};
            all.insert(all.end(), arguments.begin(), arguments.end());
            Capture errors(2);
            EXPECT_EQ(CL::ParseArguments(Of(handlers), Arguments(all)), CL::Continue);
            EXPECT_EQ(errors.Take(), "");
            std::vector<std::string> received;
            // Each entry reads "ARG:" and then the argument; dropping four characters leaves the
            // argument, which may be empty.
            for (const std::string& entry : log)
                received.push_back(entry.substr(4));
            return received;
        }

    private:
        std::wstring m_folder;
        std::wstring m_savedDirectory;
        std::string m_cwd;
        // Being members, these take their copy when the fixture is constructed and restore it
        // after TearDown has run.
        SavedVariable m_msystem{L"MSYSTEM"};
        SavedVariable m_exclusion{L"MSYS2_ARG_CONV_EXCL"};
    };

    // ---- Declarations ------------------------------------------------------------

    // The message of the InvalidArgument that validation raises, "" when the
    // level passes.
    std::string Validation(Level level)
    {
        // Starts with no names in scope. When validation passes, the names it added on the way
        // must be gone again, which the count after the try block checks.
        core::Array<TString<UTF8>> scope;
        try
        {
            CL::ValidateLevel(level, scope);
        }
        catch (const core::InvalidArgument& e)
        {
            return e.HasMessage() ? Std(e.Message()) : "(no message)";
        }
        EXPECT_EQ(scope.Count(), 0u);
        return "";
    }

    // The check builds its own level, because the handlers have to live while they are validated.
    // The expected message is empty when the level is valid, and "(no message)" when the exception
    // carries none.
    struct ValidationCase
    {
        const char* what;
        std::function<std::string(Log&)> check;
        const char* message;
    };

    TEST(CommandLineDeclarations, ValidationFindsTheFirstFault)
    {
        // Held in a variable of the test because the table keeps only the pointer from c_str(),
        // which must stay valid while the cases run.
        const std::string hyphen = "'DRY-RUN' cannot have a '-' in its name, which ends the off form of a flag";
        // Each row has one fault or none, and pairs of rows show the rule from both sides: a
        // required positional may stand before an optional one but not after it. A switch V with
        // the short name V is refused, while an option or flag declared the same way passes.
        const ValidationCase cases[] = {
            {"empty level", [](Log&) { return Validation(Level()); }, ""},
            {"positional then command", [](Log& l) { return Validation(Of(Handlers(Pos(l, "FILE"), Cmd(l, "RUN")))); },
             ""},
            {"command then positional", [](Log& l) { return Validation(Of(Handlers(Cmd(l, "RUN"), Pos(l, "FILE")))); },
             "Positional arguments must appear before the commands of their level"},
            {"required after optional",
             [](Log& l) { return Validation(Of(Handlers(Pos(l, "A", CL::OPTIONAL), Pos(l, "B")))); },
             "Optional positional arguments must appear after all required ones"},
            {"optional after required",
             [](Log& l) { return Validation(Of(Handlers(Pos(l, "A"), Pos(l, "B", CL::OPTIONAL)))); }, ""},
            {"rest after positionals",
             [](Log& l) { return Validation(Of(Handlers(Pos(l, "A"), Pos(l, "B", CL::OPTIONAL), Rs(l, "R")))); }, ""},
            {"positional after rest", [](Log& l) { return Validation(Of(Handlers(Rs(l, "R"), Pos(l, "A")))); },
             "Rest type argument handler must appear after all positional arguments"},
            {"two rests", [](Log& l) { return Validation(Of(Handlers(Rs(l, "R"), Rs(l, "S")))); },
             "Found more than one Rest type argument handler"},
            {"two commands named RUN", [](Log& l) { return Validation(Of(Handlers(Cmd(l, "RUN"), Cmd(l, "RUN")))); },
             "Found more than one command named 'RUN' on the same level"},
            {"two default commands",
             [](Log& l) {
                 // The empty level only fills the argument before the flags; both commands are
                 // marked as the default, which one level allows once.
                 auto h = Handlers(Cmd(l, "RUN", Level(), CL::DEFAULT), Cmd(l, "LIST", Level(), CL::DEFAULT));
                 return Validation(Of(h));
             },
             "Found more than one command to take when none is given on the same level"},
            {"unnamed default command",
             [](Log& l) { return Validation(Of(Handlers(Cmd(l, "", Level(), CL::DEFAULT)))); },
             "A command must have a name, the one taken when none is given being marked with Flags::DEFAULT rather "
             "than left unnamed"},
            {"command and rest", [](Log& l) { return Validation(Of(Handlers(Rs(l, "R"), Cmd(l, "RUN")))); },
             "A level with commands cannot have a Rest type argument handler, which would swallow the command"},
            {"command and optional positional",
             [](Log& l) { return Validation(Of(Handlers(Pos(l, "A", CL::OPTIONAL), Cmd(l, "RUN")))); },
             "A level with commands cannot have optional positional arguments, which an omitted one would be "
             "indistinguishable from"},
            {"switch V with short name V", [](Log& l) { return Validation(Of(Handlers(Sw(l, "V", 'V')))); },
             "'V' has the same name as an argument already in scope"},
            {"option V with short name V", [](Log& l) { return Validation(Of(Handlers(Opt(l, "V", 'V')))); }, ""},
            {"flag V with short name V", [](Log& l) { return Validation(Of(Handlers(Fl(l, "V", 'V')))); }, ""},
            {"short name of one handler equal to another's name",
             [](Log& l) { return Validation(Of(Handlers(Sw(l, "S"), Fl(l, "SIZE", 'S')))); },
             "'S' has the same name as an argument already in scope"},
            {"same name in a sub-level",
             [](Log& l) {
                 // The sub-level's vector is a local declared first, since the command in the
                 // outer vector refers to its elements during validation.
                 auto sub = Handlers(Fl(l, "A"));
                 auto h = Handlers(Sw(l, "A"), Cmd(l, "RUN", Of(sub)));
                 return Validation(Of(h));
             },
             "'A' has the same name as an argument already in scope"},
            {"same name in sibling sub-levels",
             [](Log& l) {
                 // Sibling levels may reuse a name, because the names of the first are taken out
                 // of scope before the second is examined; no command line reaches both.
                 auto first = Handlers(Sw(l, "A"));
                 auto second = Handlers(Sw(l, "A"));
                 auto h = Handlers(Cmd(l, "RUN", Of(first)), Cmd(l, "LIST", Of(second)));
                 return Validation(Of(h));
             },
             ""},
            {"hyphen in a switch", [](Log& l) { return Validation(Of(Handlers(Sw(l, "DRY-RUN")))); }, hyphen.c_str()},
            {"hyphen in an option", [](Log& l) { return Validation(Of(Handlers(Opt(l, "DRY-RUN")))); }, hyphen.c_str()},
            {"hyphen in a flag", [](Log& l) { return Validation(Of(Handlers(Fl(l, "DRY-RUN")))); }, hyphen.c_str()},
            {"hyphen in a positional", [](Log& l) { return Validation(Of(Handlers(Pos(l, "DRY-RUN")))); },
             hyphen.c_str()},
            {"hyphen in a rest", [](Log& l) { return Validation(Of(Handlers(Rs(l, "DRY-RUN")))); }, hyphen.c_str()},
            {"hyphen in a command", [](Log& l) { return Validation(Of(Handlers(Cmd(l, "DRY-RUN")))); }, hyphen.c_str()},
            {"short name '-'", [](Log& l) { return Validation(Of(Handlers(Fl(l, "F", '-')))); },
             "'-' cannot be a short name, it being what ends the off form of a flag"},
            {"short name above ASCII",
             [](Log& l) { return Validation(Of(Handlers(Sw(l, "S", static_cast<char>(0xE9))))); }, "(no message)"},
            {"fault in a sub-level",
             [](Log& l) {
                 // The fault lies one level down, so validation has to descend into the command to
                 // find it.
                 auto sub = Handlers(Rs(l, "R"), Rs(l, "S"));
                 auto h = Handlers(Cmd(l, "RUN", Of(sub)));
                 return Validation(Of(h));
             },
             "Found more than one Rest type argument handler"},
        };
        for (const ValidationCase& c : cases)
        {
            Log log;
            EXPECT_EQ(c.check(log), c.message) << c.what;
            // Validation looks at the declarations only and calls no handler.
            EXPECT_TRUE(log.empty()) << c.what;
        }
    }

    TEST(CommandLineDeclarations, ScopeComesBackAsItWasGiven)
    {
        Log log;
        auto sub = Handlers(Sw(log, "B"));
        auto top = Handlers(Sw(log, "A"), Cmd(log, "RUN", Of(sub)));
        core::Array<TString<UTF8>> scope;
        // A name given beforehand stands for an enclosing level. A and B are added during the
        // check, and only X may be left afterwards.
        scope.PushBack(TString<UTF8>("X"));
        CL::ValidateLevel(Of(top), scope);
        ASSERT_EQ(scope.Count(), 1u);
        EXPECT_EQ(Std(scope[0]), "X");

        // A name of the enclosing scope may not be declared again below.
        core::Array<TString<UTF8>> enclosing;
        enclosing.PushBack(TString<UTF8>("B"));
        EXPECT_THROW(CL::ValidateLevel(Of(top), enclosing), core::InvalidArgument);
        // The scope is also restored when validation throws: A had been added to B before the
        // clash in the sub-level was found, yet only B remains.
        EXPECT_EQ(enclosing.Count(), 1u);
    }

    TEST(CommandLineDeclarations, DeclareNameAppendsOrRefuses)
    {
        core::Array<TString<UTF8>> scope;
        // The first two names differ, so both are appended in order; the third call repeats the
        // first name and must leave with an exception.
        CL::DeclareName(scope, "SIZE");
        CL::DeclareName(scope, "S");
        ASSERT_EQ(scope.Count(), 2u);
        try
        {
            CL::DeclareName(scope, "SIZE");
            FAIL() << "no exception";
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_EQ(Std(e.Message()), "'SIZE' has the same name as an argument already in scope");
        }
        // Byte comparison: a different case is another name.
        CL::DeclareName(scope, "size");
        EXPECT_EQ(scope.Count(), 3u);
    }

    TEST(CommandLineDeclarations, ALevelThatLeadsBackIntoItselfIsRefused)
    {
        Log log;
        std::vector<ArgumentHandler> top;
        top.reserve(2);
        top.emplace_back(Pos(log, "A"));
        top.emplace_back(Cmd(log, "LOOP"));
        // The level is taken after the last insertion. If the vector grew later, its elements
        // would move and this link would point at storage that is no longer there. The command now
        // contains the level in which it stands, and validation has to stop there instead of
        // descending for ever.
        top[1].AsCommand().subLevel = Of(top);
        EXPECT_EQ(Validation(Of(top)), "The command 'LOOP' leads back into a level that encloses it");
    }

    TEST(CommandLineDeclarations, BuildersFillTheirRecords)
    {
        int called = 0;
        const CL::Switch s = CL::MakeSwitch("private", "Keep nothing", [&called] { ++called; });
        // The builder puts the name in upper case, the form in which messages show it; the
        // description keeps its spelling.
        EXPECT_EQ(Std(s.name), "PRIVATE");
        EXPECT_EQ(Std(s.description), "Keep nothing");
        EXPECT_EQ(s.shortName, 0);
        EXPECT_EQ(s.flags, 0);
        s.handler();
        EXPECT_EQ(called, 1);

        const CL::Rest r = CL::MakeRest("address", "Open", [](StringView) {});
        // The name of a Rest is shown but never typed, so it keeps its case, as the value name of
        // an option does below.
        EXPECT_EQ(Std(r.name), "address");

        const CL::Option o = CL::MakeOption("size", "Window size", "size", [](StringView) {});
        EXPECT_EQ(Std(o.name), "SIZE");
        ASSERT_EQ(o.valueNames.Count(), 1u);
        EXPECT_EQ(Std(o.valueNames[0]), "size");
        // A one-value option fills the first handler and leaves the two-value one empty.
        EXPECT_FALSE(o.handler.IsEmpty());
        EXPECT_TRUE(o.twoValueHandler.IsEmpty());
        EXPECT_EQ(o.shortName, 0);
        EXPECT_EQ(o.flags, 0);

        // Handlers move with the records.
        std::vector<ArgumentHandler> handlers;
        // Twenty more insertions make the vector reallocate, so the first handler has to survive
        // being moved. Calling it afterwards takes the count from 1 to 2.
        handlers.emplace_back(CL::MakeSwitch("x", "", [&called] { ++called; }));
        for (int i = 0; i < 20; ++i)
            handlers.emplace_back(CL::MakeSwitch(("x" + std::to_string(i)).c_str(), "", [] {}));
        handlers[0].AsSwitch().handler();
        EXPECT_EQ(called, 2);
        EXPECT_EQ(handlers[0].GetKind(), ArgumentHandler::Kind::Switch);
        // Pins the number behind this kind, so that reordering the enumeration is noticed.
        EXPECT_EQ(static_cast<uint32_t>(ArgumentHandler::Kind::Flag), 6u);
    }

    // ---- Matching ----------------------------------------------------------------

    // The application's own level.
    struct Application
    {
        // Declared before the handlers because members are initialised in that order and the
        // handlers keep a reference to this log. A copy of the structure would still write to the
        // log of the first one.
        Log log;
        std::vector<ArgumentHandler> handlers = Handlers(Rs(log, "ADDRESS"), Sw(log, "PRIVATE"), Opt(log, "SIZE"),
                                                         Opt(log, "SCREENSHOT"), Opt(log, "MAXREQUESTS"));
    };

    // One command line with its expected result, handler log and error text. The log can be filled
    // even when the result is 1, since handlers run as matching goes along.
    struct MatchCase
    {
        std::vector<std::string> arguments;
        int result;
        Log log;
        std::string errors;
    };

    TEST_F(CommandLineTest, ACaptureTakesTheMessagesOffTheErrorStream)
    {
        Application app;
        // Watches the real error stream during the whole block, to show that nothing gets past the
        // inner captures.
        Capture errors(2);
        {
            CL::ErrorCapture outer;
            {
                // The innermost capture receives the message and does not hand it on when it ends:
                // the outer one below holds only the text for /BAD. Captured messages come without
                // the colour frame.
                CL::ErrorCapture inner;
                EXPECT_EQ(CL::ParseArguments(Of(app.handlers), Arguments({Program(), "/SIZE"})), CL::Failed);
                EXPECT_EQ(Std(inner.Text().View()), "Too few arguments for 'SIZE': the option is followed by its value.\n");
            }
            EXPECT_EQ(CL::ParseArguments(Of(app.handlers), Arguments({Program(), "/BAD"})), CL::Failed);
            EXPECT_EQ(Std(outer.Text().View()), "Unrecognised argument: '/BAD'. No option has this name.\n");
        }
        EXPECT_EQ(errors.Take(), "");
        // Without one the messages go to the stream again.
        Capture after(2);
        EXPECT_EQ(CL::ParseArguments(Of(app.handlers), Arguments({Program(), "/BAD"})), CL::Failed);
        EXPECT_EQ(after.Take(), Error("Unrecognised argument: '/BAD'. No option has this name."));
    }

    TEST_F(CommandLineTest, ApplicationArguments)
    {
        // A few rules appear side by side. The value starts after the first colon, so
        // "/size:Ab:Cd" gives "Ab:Cd". An option without a colon takes the next argument even when
        // that looks like an option, so "/SIZE /PRIVATE" gives the value "/PRIVATE". Handlers that
        // ran before a fault stay in the log: "a /BAD b" logs a and stops.
        const MatchCase cases[] = {
            {{"/size", "800x600"}, 0, {"SIZE=800x600"}, ""},
            {{"/Size", "800x600"}, 0, {"SIZE=800x600"}, ""},
            {{"/SIZE", "800x600"}, 0, {"SIZE=800x600"}, ""},
            {{"/screenshot", "Pic.png"}, 0, {"SCREENSHOT=Pic.png"}, ""},
            {{"/SIZE:800x600", "a"}, 0, {"SIZE=800x600", "ADDRESS:a"}, ""},
            {{"/size:Ab:Cd"}, 0, {"SIZE=Ab:Cd"}, ""},
            {{"/size:"}, 0, {"SIZE="}, ""},
            {{"/SIZE"}, 1, {}, Error("Too few arguments for 'SIZE': the option is followed by its value.")},
            {{"/SIZE", "/PRIVATE"}, 0, {"SIZE=/PRIVATE"}, ""},
            {{"/PRIVATE", "/private"}, 1, {"PRIVATE"}, Error("'PRIVATE' specified more than once: the option is given once at most.")},
            {{"/PRIVATE:yes"}, 0, {"PRIVATE"}, ""},
            {{"/PRIVATE-"}, 1, {}, Error("Unrecognised argument: '/PRIVATE-'. No option has this name.")},
            {{"/nope"}, 1, {}, Error("Unrecognised argument: '/nope'. No option has this name.")},
            {{"/"}, 1, {}, Error("Unrecognised argument: '/'. No option has this name.")},
            {{"/nope:x"}, 1, {}, Error("Unrecognised argument: '/nope:x'. No option has this name.")},
            {{"", "b"}, 0, {"ADDRESS:", "ADDRESS:b"}, ""},
            {{"Example.COM", "x y"}, 0, {"ADDRESS:Example.COM", "ADDRESS:x y"}, ""},
            {{"a", "/BAD", "b"}, 1, {"ADDRESS:a"}, Error("Unrecognised argument: '/BAD'. No option has this name.")},
            // An option and its value in one argument (one line of a response file), and a path of
            // another system: each refusal says what was meant.
            {{"/SIZE 500x300"}, 1, {},
             Error("Unrecognised argument: '/SIZE 500x300'. No option has this name: an option and its value are two "
                   "arguments, on two lines of a response file.")},
            {{"/size\t500x300"}, 1, {},
             Error("Unrecognised argument: '/size\t500x300'. No option has this name: an option and its value are two "
                   "arguments, on two lines of a response file.")},
            {{"/home/u/a.html"}, 1, {},
             Error("Unrecognised argument: '/home/u/a.html'. No option has this name: a file is named by its Windows "
                   "path, with a drive and backslashes.")},
        };
        for (const MatchCase& c : cases)
        {
            // Built anew for each row, so that the log starts empty.
            Application app;
            const Outcome outcome = Run(Of(app.handlers), c.arguments);
            const std::string what = ::testing::PrintToString(c.arguments);
            EXPECT_EQ(outcome.result, c.result) << what;
            EXPECT_EQ(app.log, c.log) << what;
            EXPECT_EQ(outcome.errors, c.errors) << what;
        }
    }

    TEST_F(CommandLineTest, FlagsShortNamesAndTwoValues)
    {
        // Short and long names count as one option, so "/v" followed by "/Verbose-" is a repeat.
        // Only M carries MULTIPLE and may come again. A two-value option takes its next two
        // arguments unexamined, which is why "/F" and "-x" become values of PAIR.
        const MatchCase cases[] = {
            {{"/F"}, 0, {"F+"}, ""},
            {{"/f-"}, 0, {"F-"}, ""},
            {{"/F:1"}, 1, {}, Error("'F' takes no value, only a trailing '-' to turn it off")},
            {{"/-"}, 1, {}, Error("Unrecognised argument: '/-'. No option has this name.")},
            {{"/F", "/F-"}, 1, {"F+"}, Error("'F' specified more than once: the option is given once at most.")},
            {{"/M", "/M-", "/m"}, 0, {"M+", "M-", "M+"}, ""},
            {{"/v", "/Verbose-"}, 1, {"VERBOSE+"}, Error("'VERBOSE' specified more than once: the option is given once at most.")},
            {{"/V-"}, 0, {"VERBOSE-"}, ""},
            {{"/q", "/Q"}, 1, {"QUIET"}, Error("'QUIET' specified more than once: the option is given once at most.")},
            {{"/s:5"}, 0, {"SIZE=5"}, ""},
            {{"/pair", "a", "B"}, 0, {"PAIR=a,B"}, ""},
            {{"/pair", "/F", "-x"}, 0, {"PAIR=/F,-x"}, ""},
            {{"/PAIR:x", "y"}, 1, {}, Error("'PAIR' takes two values, so the /PAIR:value form does not apply")},
            {{"/PAIR", "a"}, 1, {}, Error("Too few arguments for 'PAIR': the option is followed by its two values.")},
            {{"/QUIET-"}, 1, {}, Error("Unrecognised argument: '/QUIET-'. No option has this name.")},
        };
        for (const MatchCase& c : cases)
        {
            Log log;
            // F is a full name of one letter without a short name, while V, Q and S are short
            // names that lead to the longer ones. The log shows the long name whichever was typed.
            const auto handlers = Handlers(Fl(log, "F"), Fl(log, "M", 0, CL::MULTIPLE), Fl(log, "VERBOSE", 'V'),
                                           Sw(log, "QUIET", 'Q'), Opt(log, "SIZE", 'S'), Pair(log, "PAIR"));
            const Outcome outcome = Run(Of(handlers), c.arguments);
            const std::string what = ::testing::PrintToString(c.arguments);
            EXPECT_EQ(outcome.result, c.result) << what;
            EXPECT_EQ(log, c.log) << what;
            EXPECT_EQ(outcome.errors, c.errors) << what;
        }
    }

    TEST_F(CommandLineTest, RequiredArgumentsAreAllReported)
    {
        Log log;
        const auto handlers = Handlers(Pos(log, "SOURCE"), Pos(log, "TARGET"), Pos(log, "EXTRA", CL::OPTIONAL),
                                       Sw(log, "FORCE", 0, CL::REQUIRED), Opt(log, "MODE", 'M', CL::REQUIRED));
        // With no arguments the parser does not stop at the first gap: each missing required
        // argument gets a message of its own in order of declaration, and the optional EXTRA gets
        // none.
        Outcome outcome = Run(Of(handlers), {});
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.errors, Error("Required argument 'SOURCE' was not specified") +
                                      Error("Required argument 'TARGET' was not specified") +
                                      Error("Required argument 'FORCE' was not specified") +
                                      Error("Required argument 'MODE' was not specified"));

        log.clear();
        // Options may stand between positionals without disturbing their order: "a" fills SOURCE,
        // and "b" fills TARGET although three option arguments came first.
        outcome = Run(Of(handlers), {"a", "/force", "/m", "x", "b"});
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(log, (Log{"SOURCE:a", "FORCE", "MODE=x", "TARGET:b"}));

        log.clear();
        // The first three words fill the three positionals, so "d" has nowhere to go. The parse
        // stops there and says nothing of the missing FORCE and MODE.
        outcome = Run(Of(handlers), {"a", "b", "c", "d"});
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.errors, Error("Unrecognised argument: 'd'"));
    }

    TEST_F(CommandLineTest, CommandsAndTheirLevels)
    {
        struct CommandCase
        {
            std::vector<std::string> arguments;
            int result;
            Log log;
            std::string errors;
        };
        // A command's handler runs after its level has been matched, so "run /fast /top" logs
        // FAST, TOP and then the command. The same row shows that options of the outer level still
        // work inside it. When no word names a command the default is entered, and "x" becomes
        // LIST's own positional.
        const CommandCase cases[] = {
            {{}, 0, {"command LIST"}, ""},
            {{"x"}, 0, {"ITEM:x", "command LIST"}, ""},
            {{"run"}, 0, {"command RUN"}, ""},
            {{"run", "/fast", "/top"}, 0, {"FAST", "TOP", "command RUN"}, ""},
            {{"/top", "run", "go"}, 0, {"TOP", "GO:go", "command RUN"}, ""},
            {{"list", "/fast"}, 1, {}, Error("Unrecognised argument: '/fast'. No option has this name.")},
            {{"run", "/fast", "/bad"}, 1, {"FAST"}, Error("Unrecognised argument: '/bad'. No option has this name.")},
            {{"x", "y"}, 1, {"ITEM:x"}, Error("Unrecognised argument: 'y'")},
        };
        for (const CommandCase& c : cases)
        {
            Log log;
            // The levels of the commands are declared before the top level, which points into
            // them, and are made anew for each row along with the log.
            const auto run = Handlers(Pos(log, "GO", CL::OPTIONAL), Sw(log, "FAST"));
            const auto list = Handlers(Pos(log, "ITEM", CL::OPTIONAL));
            const auto top =
                Handlers(Sw(log, "TOP"), Cmd(log, "RUN", Of(run)), Cmd(log, "LIST", Of(list), CL::DEFAULT));
            const Outcome outcome = Run(Of(top), c.arguments);
            const std::string what = ::testing::PrintToString(c.arguments);
            EXPECT_EQ(outcome.result, c.result) << what;
            EXPECT_EQ(log, c.log) << what;
            EXPECT_EQ(outcome.errors, c.errors) << what;
        }
    }

    TEST_F(CommandLineTest, CommandsWithoutADefault)
    {
        struct CommandCase
        {
            bool withPositional;
            std::vector<std::string> arguments;
            int result;
            Log log;
            std::string errors;
        };
        // Handlers of nested commands run from the outside in, and only once the whole line has
        // been accepted: "config" alone fails and leaves no entry for CONFIG. Values given on the
        // way are logged earlier, as with "remote x", where NAME comes before both commands.
        const CommandCase cases[] = {
            {false, {}, 1, {}, Error("A command was expected but none was given")},
            {false, {"stop"}, 1, {}, Error("Unrecognised command: 'stop'")},
            {false, {"config"}, 1, {}, Error("A command was expected but none was given")},
            {false, {"config", "get"}, 0, {"command CONFIG", "command GET"}, ""},
            // A nested level's default is taken when its parent is chosen.
            {false, {"remote"}, 0, {"command REMOTE", "command SHOW"}, ""},
            {false, {"remote", "add"}, 0, {"command REMOTE", "command ADD"}, ""},
            {false, {"remote", "x"}, 0, {"NAME:x", "command REMOTE", "command SHOW"}, ""},
            {true, {"file", "remote", "show"}, 0, {"FILE:file", "command REMOTE", "command SHOW"}, ""},
            // The positional takes the first plain word, even a command's name.
            {true, {"remote"}, 1, {"FILE:remote"}, Error("A command was expected but none was given")},
        };
        for (const CommandCase& c : cases)
        {
            Log log;
            const auto show = Handlers(Pos(log, "NAME", CL::OPTIONAL));
            const auto remote = Handlers(Cmd(log, "ADD"), Cmd(log, "SHOW", Of(show), CL::DEFAULT));
            const auto config = Handlers(Cmd(log, "GET"), Cmd(log, "SET"));
            const auto top = Handlers(Cmd(log, "REMOTE", Of(remote)), Cmd(log, "CONFIG", Of(config)));
            // A required positional before the commands takes the first word.
            const auto withPositional = Handlers(Pos(log, "FILE"), Cmd(log, "REMOTE", Of(remote)));
            const Outcome outcome = Run(c.withPositional ? Of(withPositional) : Of(top), c.arguments);
            const std::string what = ::testing::PrintToString(c.arguments);
            EXPECT_EQ(outcome.result, c.result) << what;
            EXPECT_EQ(log, c.log) << what;
            EXPECT_EQ(outcome.errors, c.errors) << what;
        }
    }

    TEST_F(CommandLineTest, HelpIsAnsweredBeforeAnythingElse)
    {
        Log log;
        // An invalid level, an unknown argument and a missing response file:
        // "/?" is looked for first all the same.
        const auto handlers = Handlers(Rs(log, "R"), Rs(log, "S"));
        // Usage text goes to standard output, so it is captured here, while Run captures the error
        // stream.
        Capture output(1);
        const Outcome outcome = Run(Of(handlers), {"/nope", "@missing.rsp", "/?"});
        const std::string usage = output.Take();
        // 2 is the result for help that was shown, apart from 0 for continuing and 1 for a refused
        // command line.
        EXPECT_EQ(outcome.result, 2);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_TRUE(log.empty());
        // The first 16 characters end with the program's name, shown without its folder and
        // without ".exe".
        EXPECT_EQ(usage.substr(0, 16), "Usage:\n\n  cltool");

        // Written in a response file it is just another argument.
        Write("help.rsp", "/?\n");
        Application app;
        const Outcome fromFile = Run(Of(app.handlers), {"@help.rsp"});
        EXPECT_EQ(fromFile.result, 1);
        EXPECT_EQ(fromFile.errors, Error("Unrecognised argument: '/?'. No option has this name."));

        // "/?" must be exactly that.
        const Outcome longer = Run(Of(app.handlers), {"/??"});
        EXPECT_EQ(longer.result, 1);
    }

    TEST_F(CommandLineTest, DeclarationFaultsRaiseBeforeAnyHandler)
    {
        Log log;
        // The switch X repeats its own name as short name, which makes the level invalid. The
        // positional before it is valid and "a" would match it, so an empty log shows that the
        // whole level is validated before matching starts.
        const auto handlers = Handlers(Pos(log, "A"), Sw(log, "X", 'X'));
        Capture errors(2);
        EXPECT_THROW(CL::ParseArguments(Of(handlers), Arguments({Program(), "a", "/X"})), core::InvalidArgument);
        EXPECT_EQ(errors.Take(), "");
        EXPECT_TRUE(log.empty());
    }

    TEST_F(CommandLineTest, ParseCopiesTheArgumentVector)
    {
        Log log;
        const auto handlers = Handlers(Rs(log, "R"));
        const std::string program = Program();
        // The null entry becomes an empty argument instead of ending the list, and the two bytes
        // of the accented letter pass through unchanged. The first entry is the program's path and
        // reaches no handler.
        const char* argv[] = {program.c_str(), "one", nullptr, "T\xC3\xA9"};
        EXPECT_EQ(CL::Parse(Of(handlers), 4, argv), CL::Continue);
        EXPECT_EQ(log, (Log{"R:one", "R:", "R:T\xC3\xA9"}));

        log.clear();
        // With a count of zero or below the vector is not read, so a null pointer is acceptable
        // here. Without a program path there is no name to look for response files by either.
        EXPECT_EQ(CL::Parse(Of(handlers), 0, nullptr), CL::Continue);
        EXPECT_EQ(CL::Parse(Of(handlers), -3, argv), CL::Continue);
        EXPECT_TRUE(log.empty());
    }

    TEST_F(CommandLineTest, HandlersMayBeLeftEmpty)
    {
        std::vector<ArgumentHandler> handlers;
        // The records are filled directly, without the builders, and hold no callable. Each
        // argument is still matched, values included, so "/o v" uses up both words; there is just
        // nothing to call.
        handlers.emplace_back(CL::Positional{"P", "", nullptr, 0});
        handlers.emplace_back(CL::Switch{0, "S", "", nullptr, 0});
        handlers.emplace_back(CL::Option{0, "O", "", {}, nullptr, nullptr, 0});
        handlers.emplace_back(CL::Flag{0, "F", "", nullptr, 0});
        handlers.emplace_back(CL::Command{"RUN", "", Level(), nullptr, CL::DEFAULT});
        const Outcome outcome = Run(Of(handlers), {"p", "/s", "/o", "v", "/f-"});
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.errors, "");
    }

    TEST_F(CommandLineTest, MalformedTextIsReportedAsTyped)
    {
        Application app;
        // The first name is made of bytes that are not UTF-8. The message has to repeat them byte
        // for byte, so that the user sees what was typed.
        Outcome outcome = Run(Of(app.handlers), {"/\xFF\xC3"});
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.errors, Error("Unrecognised argument: '/\xFF\xC3'. No option has this name."));

        outcome = Run(Of(app.handlers), {"/s\xC3ze:x"});
        EXPECT_EQ(outcome.result, 1);

        // Malformed bytes are refused only as part of a name. As an option's value, colon
        // included, or as a plain argument they reach the handler unchanged.
        outcome = Run(Of(app.handlers), {"/size:\xFF\xE9:\x80", "\xC0\xAF"});
        EXPECT_EQ(outcome.result, 0);
        // Only the third run shows in the log, because the first two failed before any handler was
        // called.
        EXPECT_EQ(app.log, (Log{"SIZE=\xFF\xE9:\x80", "ADDRESS:\xC0\xAF"}));
    }

    TEST_F(CommandLineTest, PrintErrorFramesTheMessage)
    {
        Capture errors(2);
        // Doubled braces print as single ones and {0} takes the argument, so the text ends in {x}.
        // Each call writes its own colour frame, hence two complete frames in the comparison
        // below.
        CL::PrintError(stderr, "Bad value '{0}' for {{x}}", "\xC3\xA9");
        CL::PrintError(stderr, "plain");
        EXPECT_EQ(errors.Take(), Error("Bad value '\xC3\xA9' for {x}") + Error("plain"));
    }

    // ---- MSYS ----------------------------------------------------------------------

    TEST_F(CommandLineTest, MsysNeedsTheConversionExclusion)
    {
        // A null pointer means that the variable is removed, which is different from setting it to
        // nothing.
        struct MsysCase
        {
            const wchar_t* msystem;
            const wchar_t* exclusion;
            bool refused;
        };
        // Only the exact text "*" is accepted: "**", "*x" and "x*" are refused like an empty
        // value. Without MSYSTEM the other variable does not matter.
        const MsysCase cases[] = {
            {nullptr, nullptr, false},   {nullptr, L"x", false},    {L"MINGW64", L"*", false},
            {L"MINGW64", nullptr, true}, {L"MINGW64", L"", true},   {L"MINGW64", L"**", true},
            {L"MINGW64", L"*x", true},   {L"MINGW64", L"x*", true}, {L"MSYS", L"/", true},
        };
        for (const MsysCase& c : cases)
        {
            SetEnvironmentVariableW(L"MSYSTEM", c.msystem);
            SetEnvironmentVariableW(L"MSYS2_ARG_CONV_EXCL", c.exclusion);
            Log log;
            // Nothing else is looked at: not even "/?" or the level.
            const auto handlers = Handlers(Rs(log, "R"), Rs(log, "S"));
            const auto valid = Handlers(Rs(log, "R"));
            // Should the check come too late, "/?" would print usage to standard output; capturing
            // it keeps that out of the test's own output.
            Capture output(1);
            // Refused rows use the level with two Rests together with "/?". A late check would
            // show as an exception or as the result 2, so getting 1 proves the order.
            const Outcome outcome = Run(c.refused ? Of(handlers) : Of(valid), {"a", c.refused ? "/?" : "b"});
            output.Take();
            const std::string what =
                Utf8(c.msystem ? c.msystem : L"(unset)") + " / " + Utf8(c.exclusion ? c.exclusion : L"(unset)");
            if (c.refused)
            {
                EXPECT_EQ(outcome.result, 1) << what;
                EXPECT_EQ(outcome.errors, Error("MSYS2_ARG_CONV_EXCL must be set to '*' to run this program on MSYS."))
                    << what;
                EXPECT_TRUE(log.empty()) << what;
            }
            else
            {
                EXPECT_EQ(outcome.result, 0) << what;
                EXPECT_EQ(outcome.errors, "") << what;
                EXPECT_EQ(log, (Log{"R:a", "R:b"})) << what;
            }
        }
    }

    TEST_F(CommandLineTest, MsysSetToAnEmptyValueCounts)
    {
        // Windows keeps a variable with an empty value; where the system
        // drops it instead there is nothing to check.
        SetEnvironmentVariableW(L"MSYSTEM", L"");
        wchar_t buffer[2];
        // As in SavedVariable, the error is cleared first, since the query returns 0 for an empty
        // variable as well as for a missing one.
        SetLastError(ERROR_SUCCESS);
        if (GetEnvironmentVariableW(L"MSYSTEM", buffer, 2) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            GTEST_SKIP() << "empty variables are not kept";
        Application app;
        // A variable that exists but is empty still counts as running under MSYS, and the fixture
        // has removed the exclusion, so the parse is refused.
        EXPECT_EQ(Run(Of(app.handlers), {}).result, 1);
    }

    // ---- Response files ------------------------------------------------------------

    TEST_F(CommandLineTest, ResponseFileLines)
    {
        struct FileCase
        {
            const char* what;
            std::string content;
            std::vector<std::string> arguments;
        };
        // Spaces and tabs around a line are trimmed, and so is a CR near its end, while a form
        // feed or a CR between letters stays. Quotes have no meaning and remain part of the
        // argument. The byte-order mark is a literal of its own because the f of "first" is a hex
        // digit and would otherwise be read as part of the last escape.
        const FileCase cases[] = {
            {"one line is one argument", "a b\n\"c d\"\n", {"a b", "\"c d\""}},
            {"comments and blank lines", "   # note\n\n \t \nx\n#y\n", {"x"}},
            {"CR LF line ends", "one\r\ntwo\r\n\r\nthree", {"one", "two", "three"}},
            {"a lone CR stays inside", "a\rb\n", {"a\rb"}},
            {"trimmed characters", "\t\v x \r\t\n", {"x"}},
            {"form feed is kept", "\fx\f\n", {"\fx\f"}},
            {"empty file", "", {}},
            {"byte-order mark",
             "\xEF\xBB\xBF"
             "first\nsecond",
             {"first", "second"}},
            {"percent signs that expand nothing", "%1\n50%\n%~q0\n%~\n%", {"%1", "50%", "%~q0", "%~", "%"}},
            {"malformed UTF-8", "\xFF\xFE\n\xC3\n", {"\xFF\xFE", "\xC3"}},
            {"a '#' inside a line", "a#b\n", {"a#b"}},
        };
        for (const FileCase& c : cases)
        {
            // The same name is overwritten for each row, so the argument list stays the same and
            // only the content changes.
            Write("args.rsp", c.content);
            // The words before and after show that the lines replace the @ argument at its own
            // place, also when the file inserts nothing.
            EXPECT_EQ(Expanded({"before", "@args.rsp", "after"}), [&] {
                std::vector<std::string> all{"before"};
                all.insert(all.end(), c.arguments.begin(), c.arguments.end());
                all.push_back("after");
                return all;
            }()) << c.what;
        }
    }

    TEST_F(CommandLineTest, PercentExpansion)
    {
        const std::string folder = Folder() + "\\dir";
        const std::string file = folder + "\\args.rsp";
        // The first two characters are the drive letter and its colon, the text that %~d0 gives;
        // the rest of the folder with a final backslash is what %~p0 gives.
        const std::string drive = Folder().substr(0, 2);
        const std::string withoutDrive = folder.substr(2) + "\\";
        // The letters choose parts of the file's own path, and name and extension come out in the
        // order written: %~nx0 gives "args.rsp" but %~xn0 gives ".rspargs". The tilde may be left
        // out, as in %dp0. In "%%0" the first percent sign expands nothing and stays, and the %0
        // behind it becomes the full path.
        Write("dir\\args.rsp", "%~dp0x.rsp\n%~nx0\n%0\n%~0\n%~f0\n%~d0\n%~p0\n%~n0\n%~x0\n%~xn0\n%dp0\n%%0\n"
                               "%~nx0%~nx0\n%~dpnx0\n");
        EXPECT_EQ(
            Expanded({"@dir\\args.rsp"}),
            (std::vector<std::string>{folder + "\\x.rsp", "args.rsp", file, file, file, drive, withoutDrive, "args",
                                      ".rsp", ".rspargs", folder + "\\", "%" + file, "args.rspargs.rsp", file}));

        // A file name without a dot has no extension part.
        Write("dir\\plain", "[%~x0][%~n0]\n");
        EXPECT_EQ(Expanded({"@dir\\plain"}), (std::vector<std::string>{"[][plain]"}));
    }

    TEST_F(CommandLineTest, NestedResponseFiles)
    {
        // A relative name inside a response file is taken from the working
        // folder; "%~dp0" names a neighbour.
        Write("sub\\outer.rsp", "1\n@inner.rsp\n@%~dp0neighbour.rsp\n  @inner.rsp  \n2\n");
        Write("inner.rsp", "in\n");
        // This text would appear if "@inner.rsp" were looked up beside the file that names it; the
        // expected list has "in" instead, from the working folder.
        Write("sub\\inner.rsp", "wrong\n");
        Write("sub\\neighbour.rsp", "n\n");
        // The nested files are read at the place where they are named, so "in" stands between "1"
        // and "n". The line with spaces around it works too, because trimming comes before the @
        // is looked for.
        EXPECT_EQ(Expanded({"a", "@sub\\outer.rsp", "b", "@inner.rsp"}),
                  (std::vector<std::string>{"a", "1", "in", "n", "in", "2", "b", "in"}));

        // A named file that inserts nothing: the next argument is looked at.
        Write("empty.rsp", "# nothing\n");
        EXPECT_EQ(Expanded({"@empty.rsp", "@empty.rsp", "x"}), (std::vector<std::string>{"x"}));
    }

    TEST_F(CommandLineTest, ResponseFileErrors)
    {
        Application app;
        // The kind of exception tells a missing file from a missing folder. A lone "@" names no
        // file and fails as an input error.
        EXPECT_THROW(Run(Of(app.handlers), {"@missing.rsp"}), core::FileNotFound);
        EXPECT_THROW(Run(Of(app.handlers), {"@nofolder\\x.rsp"}), core::PathNotFound);
        EXPECT_THROW(Run(Of(app.handlers), {"@"}), core::IOException);

        // Returns the text of the InvalidArgument that a run raises, or a marker when none comes,
        // so that the cases below compare in one line. Other exceptions pass through and fail the
        // test.
        auto message = [&](const std::vector<std::string>& arguments) {
            try
            {
                Run(Of(app.handlers), arguments);
            }
            catch (const core::InvalidArgument& e)
            {
                return Std(e.Message());
            }
            return std::string("(no exception)");
        };

        // The file names itself on its second line. The name that was given is relative, while the
        // message shows the full path.
        Write("self.rsp", "a\n@self.rsp\n");
        EXPECT_EQ(message({"@self.rsp"}), "Response file '" + Folder() +
                                              "\\self.rsp' names one it is already inside of, which could never stop");

        Write("a.rsp", "@b.rsp\n");
        // The way back uses a full path while the first mention of a.rsp was relative. The repeat
        // is found only if both are brought to the same form before they are compared.
        Write("b.rsp", "@%~dp0a.rsp\n");
        EXPECT_EQ(message({"@a.rsp"}),
                  "Response file '" + Folder() + "\\a.rsp' names one it is already inside of, which could never stop");
        // Response files are expanded before any argument is matched, so the "a" read ahead of the
        // repeat never reached a handler.
        EXPECT_TRUE(app.log.empty());
    }

    TEST_F(CommandLineTest, NestingIsBoundedAt64)
    {
        // chain-1 names chain-2 and so on; the last one holds an argument.
        for (int i = 1; i <= 65; ++i)
            Write("chain-" + std::to_string(i) + ".rsp", "@%~dp0chain-" + std::to_string(i + 1) + ".rsp\n");
        // Overwrites the last link with an argument, which ends the chain. From chain-2 to
        // chain-65 that makes 64 files, the most allowed; starting at chain-1 makes it 65.
        Write("chain-65.rsp", "deep\n");
        Write("chain-66.rsp", "deeper\n");

        // 64 files in a chain are read.
        EXPECT_EQ(Expanded({"@chain-2.rsp"}), (std::vector<std::string>{"deep"}));

        Application app;
        try
        {
            Run(Of(app.handlers), {"@chain-1.rsp"});
            FAIL() << "no exception";
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_EQ(Std(e.Message()), "Response files named from inside one another more than 64 deep");
        }
    }

    TEST_F(CommandLineTest, FilesNamingEachOtherOverAndOverAreStopped)
    {
        // Each level names the next twice: 2^13 reads without a cycle.
        for (int i = 0; i < 13; ++i)
            Write("fan-" + std::to_string(i) + ".rsp",
                  "@%~dp0fan-" + std::to_string(i + 1) + ".rsp\n@%~dp0fan-" + std::to_string(i + 1) + ".rsp\n");
        // The innermost file is the only one with an argument. From fan-3 there are 1 + 2 + 4 and
        // so on up to 1024 reads, 2047 in all, and the last 1024 of them give one argument each.
        // From fan-0 the sum would be 16383.
        Write("fan-13.rsp", "x\n");

        // Eleven levels (2047 reads) are within the bound.
        EXPECT_EQ(Expanded({"@fan-3.rsp"}).size(), 1024u);

        Application app;
        try
        {
            Run(Of(app.handlers), {"@fan-0.rsp"});
            FAIL() << "no exception";
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_EQ(Std(e.Message()), "Response files named more than 4096 times in one command line");
        }
        // The bound is reached while files are still being read, so no argument has been matched.
        EXPECT_TRUE(app.log.empty());
    }

    TEST_F(CommandLineTest, HugeResponseFiles)
    {
        // Many lines...
        std::string many;
        for (int i = 0; i < 200000; ++i)
            many += "argument-" + std::to_string(i) + "\r\n";
        Write("many.rsp", many);
        const std::vector<std::string> arguments = Expanded({"first", "@many.rsp", "last"});
        // 200000 lines and the two typed words. Index 0 is "first", so the lines take indices 1 to
        // 200000.
        ASSERT_EQ(arguments.size(), 200002u);
        EXPECT_EQ(arguments[1], "argument-0");
        EXPECT_EQ(arguments[200000], "argument-199999");
        EXPECT_EQ(arguments[200001], "last");

        // ...and one long line of malformed bytes, which is one argument.
        std::string line(4 << 20, '\xC3');
        // The leading slash makes the line an option name that no handler has. The message then
        // has to carry all 4 MiB of it back without loss.
        line[0] = '/';
        Write("long.rsp", line + "\n");
        Application app;
        const Outcome outcome = Run(Of(app.handlers), {"@long.rsp"});
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.errors, Error("Unrecognised argument: '" + line + "'. No option has this name."));

        // A long line of expansions and of lone percent signs.
        std::string percents;
        // Each piece holds an expansion followed by a percent sign that expands nothing. That sign
        // stands directly before the next expansion and must not take away its percent sign.
        for (int i = 0; i < 100000; ++i)
            percents += "%~nx0%";
        Write("percent.rsp", percents + "\n");
        std::string expanded;
        for (int i = 0; i < 100000; ++i)
            expanded += "percent.rsp%";
        EXPECT_EQ(Expanded({"@percent.rsp"}), (std::vector<std::string>{expanded}));
    }

    TEST_F(CommandLineTest, FixedResponseFilesComeFirstInTheirOrder)
    {
        // The four fixed files are read before the typed arguments: first the plain name in the
        // working folder, then beside the program, then the ".user" name in the same two places.
        // Each holds a distinct word, so the list below shows the order.
        Write("cltool.rsp", "working\n");
        Write("bin\\cltool.rsp", "program\n");
        Write("cltool.user.rsp", "working user\n");
        Write("bin\\cltool.user.rsp", "program user\n@%~dp0more.rsp\n");
        Write("bin\\more.rsp", "more\n");
        // Naming "@cltool.rsp" reads the file a second time, so "working" appears at the start and
        // again at the end. The fixed reading does not use it up.
        EXPECT_EQ(Expanded({"typed", "@cltool.rsp"}),
                  (std::vector<std::string>{"working", "program", "working user", "program user", "more", "typed",
                                            "working"}));

        // A folder of that name is passed over.
        DeleteFileW(Wide(Folder() + "\\cltool.user.rsp").c_str());
        // The file has to be deleted first, because a folder cannot be created where a file of
        // that name exists.
        CreateDirectoryW(Wide(Folder() + "\\cltool.user.rsp").c_str(), nullptr);
        EXPECT_EQ(Expanded({}), (std::vector<std::string>{"working", "program", "program user", "more"}));
    }

    // An option typed on the command line overrides the same option that a response file gave, the
    // program's own or one named with @ before it: its handler runs again with the typed value. Twice
    // among the typed arguments, twice among the files' or a file's after the typed one is still
    // refused. A /SIZE in the program's response file and a typed /SIZE refused the start.
    TEST_F(CommandLineTest, ATypedOptionOverridesTheSameOptionOfAResponseFile)
    {
        // The handler that ran first is not undone in any of the rows: an override adds a second
        // entry with the typed value, and a refusal leaves the entries made before it. In "a file,
        // then typed twice" the first typed value still overrides and only the second is refused.
        const std::string twice = Error("'SIZE' specified more than once: the option is given once at most.");
        const struct
        {
            const char* what;
            const char* fixed;  // the program's response file, or none
            std::vector<std::string> arguments;
            int result;
            Log log;
            std::string errors;
        } cases[] = {
            {"the program's file, then typed", "/SIZE\n500x300\n", {"/SIZE", "800x600"}, 0,
             {"SIZE=500x300", "SIZE=800x600"}, ""},
            {"a switch", "/PRIVATE\n", {"/private"}, 0, {"PRIVATE", "PRIVATE"}, ""},
            {"a named file, then typed", nullptr, {"@sizes.rsp", "/SIZE:800x600"}, 0,
             {"SIZE=500x300", "SIZE=800x600"}, ""},
            {"typed twice", nullptr, {"/SIZE", "1", "/SIZE", "2"}, 1, {"SIZE=1"}, twice},
            {"a file, then typed twice", "/SIZE\n5\n", {"/SIZE", "1", "/SIZE", "2"}, 1, {"SIZE=5", "SIZE=1"}, twice},
            {"twice in the files", "/SIZE\n5\n", {"@sizes.rsp"}, 1, {"SIZE=5"}, twice},
            {"typed, then a named file", nullptr, {"/SIZE", "1", "@sizes.rsp"}, 1, {"SIZE=1"}, twice},
        };
        // Read only by the rows that name it with @; it does not carry the program's name, so it
        // is not among the fixed files.
        Write("sizes.rsp", "/SIZE\n500x300\n");
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            // The rows share one folder, so a row without a program file has to delete the one
            // that the row before may have left.
            if (c.fixed != nullptr)
                Write("cltool.rsp", c.fixed);
            else
                DeleteFileW(Wide(Folder() + "\\cltool.rsp").c_str());
            Application app;
            const Outcome outcome = Run(Of(app.handlers), c.arguments);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(app.log, c.log);
            EXPECT_EQ(outcome.errors, c.errors);
        }
    }

    TEST_F(CommandLineTest, TheWorkingFolderIsReadOnceWhenItIsTheProgramFolder)
    {
        Write("tool.rsp", "once\n");
        Write("tool.user.rsp", "user\n");
        // This word must appear only when the program's path leads into bin. Elsewhere it would
        // mean that the wrong folder was searched.
        Write("bin\\tool.rsp", "never\n");
        const std::vector<std::string> expected{"once", "user", "x"};
        // A bare name: the program's folder is never searched.
        EXPECT_EQ(Expanded({"x"}, "tool"), expected);
        EXPECT_EQ(Expanded({"x"}, "tool.exe"), expected);
        // The working folder named in full, and in a form that normalises to it.
        EXPECT_EQ(Expanded({"x"}, (Folder() + "\\tool.exe").c_str()), expected);
        // Once normalised, the path lies in the working folder. If the two folders were compared
        // as plain text they would differ, and "once" and "user" would be read twice.
        EXPECT_EQ(Expanded({"x"}, (Folder() + "\\bin\\..\\tool.exe").c_str()), expected);
        EXPECT_EQ(Expanded({"x"}, ".\\tool.exe"), expected);
        // The program's own folder elsewhere is read as well.
        EXPECT_EQ(Expanded({"x"}, "bin\\tool.exe"), (std::vector<std::string>{"once", "never", "user", "x"}));
        // A program path without a name reads nothing.
        Write(".rsp", "nameless\n");
        // An empty path yields no name, so the file called ".rsp" that was just written is not
        // picked up.
        EXPECT_EQ(Expanded({"x"}, ""), (std::vector<std::string>{"x"}));
    }

    TEST_F(CommandLineTest, ReadResponseFileInsertsAtThePosition)
    {
        Write("r.rsp", "b\nc\n");
        core::Array<TString<UTF8>> arguments = Arguments({"p", "a", "d"});
        core::Array<core::PathName> stack;
        // Position 2 is in front of "d". Two lines are inserted there, and the result, 2 + 2 = 4,
        // is the index of "d", from which a caller goes on.
        const uint64_t next = CL::ReadResponseFile(core::PathName("r.rsp"), arguments, 2, stack);
        EXPECT_EQ(next, 4u);
        ASSERT_EQ(arguments.Count(), 5u);
        std::vector<std::string> all;
        for (const TString<UTF8>& a : arguments)
            all.push_back(Std(a));
        EXPECT_EQ(all, (std::vector<std::string>{"p", "a", "b", "c", "d"}));
        // The stack lists the files being read at the moment, which is how a file inside itself is
        // noticed; it has to be empty again when the call is done.
        EXPECT_EQ(stack.Count(), 0u);
    }

    // ---- Usage text ------------------------------------------------------------------

    // A console of a given width: wrapped pieces are laid out from the
    // column that the text before them left the cursor in.
    class FakeConsole final : public CL::detail::UsageOutput
    {
    public:
        // A width of 0 stands for output that is no console. The column then never comes back to 0
        // at an edge, and a wrapped write counts as a failure.
        explicit FakeConsole(uint32_t width) : m_width(width) {}

        // Stores the text and follows the cursor through it, so that a later wrapped piece knows
        // where it starts.
        void Write(StringView text) override
        {
            m_text.append(text.Begin(), text.Length());
            const char* cursor = text.Begin();
            while (cursor < text.End())
            {
                // Moves on by one code point at a time, so an accented letter of two bytes counts
                // as one column. A full line puts the column back to 0, as a console does when it
                // continues on the next row.
                if (core::Utf8::NextBounded(cursor, text.End()) == '\n')
                    m_column = 0;
                else if (++m_column == m_width)
                    m_column = 0;
            }
        }

        void WriteWrapped(uint32_t lineWidth, StringView text) override
        {
            // Callers may ask for wrapping only when there is a width to wrap at.
            EXPECT_NE(m_width, 0u) << "wrapped without a console";
            const TString<UTF8> laidOut = core::WrapText(text, lineWidth, m_width, m_column);
            // The text goes through Write so that the column stays right for the next piece.
            Write(laidOut.View());
        }

        const std::string& Text() const { return m_text; }

    private:
        uint32_t m_width;
        uint32_t m_column = 0;
        std::string m_text;
    };

    // The width is given twice: to the console, for its cursor, and to the writer, which works out
    // its line widths from it. Both have to be the same number.
    std::string Usage(Level level, const std::string& program, const std::string& description, uint32_t width)
    {
        FakeConsole console(width);
        CL::detail::WriteUsage(console, level, View(program), View(description), width);
        return console.Text();
    }

    // The no-break space in UTF-8. It joins an option to its value name, so that wrapping does not
    // part the two.
    const std::string Nbsp = "\xC2\xA0";

    std::vector<ArgumentHandler> ApplicationLevel(Log& log)
    {
        // The handlers of these options write to the log, which lets the tests check that
        // describing a level does not run them.
        auto option = [&log](const char* name, const char* value, const char* description) {
            return CL::MakeOption(name, description, value, [&log](StringView) { log.push_back("x"); });
        };
        return Handlers(CL::MakeRest("ADDRESS", "Addresses or local pages to open, one tab each", [](StringView) {}),
                        CL::MakeSwitch("PRIVATE", "Keep nothing of this run", [] {}),
                        option("SIZE", "size", "Window size, such as 800x600"),
                        option("SCREENSHOT", "file", "Write a picture of the window and exit"),
                        option("MAXREQUESTS", "count", "Most requests at once"),
                        option("MAXTABREQUESTS", "count", "Most requests of one tab"),
                        option("MAXSITEREQUESTS", "count", "Most requests to one site"));
    }

    // One table row: the form padded with spaces to the column's width in
    // code points, two spaces, the description.
    std::string Row(const std::string& form, size_t width, const std::string& description)
    {
        // The form must not be longer than the width, since the subtraction is unsigned. "/PAIR"
        // in a column of 16 gets 11 spaces and then the two that part it from the description.
        const size_t codePoints = TString<UTF8>(View(form)).CodePointCount();
        return "  " + form + std::string(width - codePoints, ' ') + "  " + description + "\n";
    }

    TEST(CommandLineUsage, ApplicationLevelUnwrapped)
    {
        Log log;
        const auto handlers = ApplicationLevel(log);
        // The value names stand in the synopsis only; the table shows the bare option. Its column
        // is one wider than the longest form, "/MAXSITEREQUESTS" with 16, and two spaces follow.
        const std::string expected = "Usage:\n\n"
                                     "  Veskarind [ADDRESS...] [/PRIVATE] [/SIZE" +
                                     Nbsp + "<size>] [/SCREENSHOT" + Nbsp + "<file>] [/MAXREQUESTS" + Nbsp +
                                     "<count>] [/MAXTABREQUESTS" + Nbsp + "<count>] [/MAXSITEREQUESTS" + Nbsp +
                                     "<count>]\n"
                                     "  Veskarind /?\n\n"
                                     "  ADDRESS...         Addresses or local pages to open, one tab each\n"
                                     "  /PRIVATE           Keep nothing of this run\n"
                                     "  /SIZE              Window size, such as 800x600\n"
                                     "  /SCREENSHOT        Write a picture of the window and exit\n"
                                     "  /MAXREQUESTS       Most requests at once\n"
                                     "  /MAXTABREQUESTS    Most requests of one tab\n"
                                     "  /MAXSITEREQUESTS   Most requests to one site\n"
                                     "\n  /?  Displays this help.\n";
        EXPECT_EQ(Usage(Of(handlers), "C:\\Program Files\\Veskarind\\Veskarind.exe", "", 0), expected);

        // PrintUsage itself, to a redirected stream: no console, so the same
        // text (when the test's own output is no console either).
        if (CL::detail::ConsoleWidth() == 0)
        {
            // The stream is redirected before PrintUsage is called, so the text lands in the
            // capture.
            Capture output(1);
            CL::PrintUsage(stdout, Of(handlers), "C:\\Program Files\\Veskarind\\Veskarind.exe", "");
            EXPECT_EQ(output.Take(), expected);
        }
        // The text a program reports a refusal with, whatever its output is.
        EXPECT_EQ(Std(CL::UsageText(Of(handlers), "C:\\Program Files\\Veskarind\\Veskarind.exe", "").View()), expected);
        EXPECT_TRUE(log.empty());
    }

    TEST(CommandLineUsage, FormsOfShortNamesFlagsAndPositionals)
    {
        Log log;
        // V has a short name equal to its name and is shown once, as "/V[-]", while VERBOSE shows
        // both its forms. The three hidden ones appear neither in the synopsis nor in the table.
        // The Rest comes last, in the case in which it was declared.
        const auto handlers = Handlers(
            Pos(log, "SOURCE"), Pos(log, "TARGET", CL::OPTIONAL), Fl(log, "V", 'V'), Fl(log, "VERBOSE", 'W'),
            Sw(log, "QUIET", 'Q'), Opt(log, "SIZE", 'S'), Pair(log, "PAIR"), Sw(log, "SECRET", 'Z', CL::HIDDEN),
            Opt(log, "HIDDENOPT", 0, CL::HIDDEN), Fl(log, "HIDDENFLAG", 0, CL::HIDDEN), Rs(log, "more"));
        // The widest form is "/W, /VERBOSE[-]", 15 code points.
        const std::string expected =
            "Usage:\n\n"
            "  tool.beta <SOURCE> [<TARGET>] [/V[-]] [[/W|/VERBOSE][-]] [/Q|/QUIET] [[/S|/SIZE]" +
            Nbsp + "<value>] [/PAIR" + Nbsp + "<a>" + Nbsp +
            "<b>] [more...]\n"
            "  tool.beta /?\n\n" +
            Row("<SOURCE>", 16, "") + Row("[<TARGET>]", 16, "") + Row("/V[-]", 16, "") +
            Row("/W, /VERBOSE[-]", 16, "") + Row("/Q, /QUIET", 16, "") + Row("/S, /SIZE", 16, "") +
            Row("/PAIR", 16, "") + Row("more...", 16, "") + "\n  /?  Displays this help.\n";
        // Only the last extension is removed, so the program is shown as "tool.beta".
        EXPECT_EQ(Usage(Of(handlers), "C:\\apps\\tool.beta.exe", "", 0), expected);
        // Checks the helper itself against a literal, since the expected tables above are built
        // with it.
        EXPECT_EQ(Row("/PAIR", 16, ""), "  /PAIR             \n");
    }

    TEST(CommandLineUsage, CommandTable)
    {
        Log log;
        // Takes the command by value and returns it, so that a description can be added inside the
        // list of handlers.
        auto describe = [](CL::Command c, const char* description) {
            c.description = description;
            return c;
        };
        // The levels are built from the inside out, because each command points into a vector that
        // must already exist and must not change afterwards. Hidden arguments have no row in the
        // table either, so SECRET is missing below.
        auto add = Handlers(Pos(log, "NAME"), Pos(log, "URL", CL::OPTIONAL), Fl(log, "FETCH", 'F'),
                            Sw(log, "SECRET", 0, CL::HIDDEN));
        auto brief = Handlers(Rs(log, "ref"));
        auto show = Handlers(Opt(log, "FORMAT"), describe(Cmd(log, "BRIEF", Of(brief)), "Short form"));
        auto remote = Handlers(describe(Cmd(log, "ADD", Of(add)), "Adds a remote"),
                               describe(Cmd(log, "SHOW", Of(show), CL::DEFAULT), "Shows remotes"));
        const auto top = Handlers(Sw(log, "TOP"), describe(Cmd(log, "REMOTE", Of(remote)), "Remote commands"),
                                  describe(Cmd(log, "PUSH"), "Pushes"), describe(Cmd(log, "PULL"), ""));
        // Each command's arguments follow it, its own commands after them,
        // one step further in; the widest form, "    /F, /FETCH[-]", sets
        // the column at 18.
        const std::string expected = "Usage:\n\n"
                                     "  tool [/TOP] <command>\n"
                                     "  tool /?\n\n"
                                     "  /TOP   \n"
                                     "\nCommands:\n\n"
                                     "  REMOTE              Remote commands\n"
                                     "\n"
                                     "    ADD               Adds a remote\n"
                                     "      <NAME>          \n"
                                     "      [<URL>]         \n"
                                     "      /F, /FETCH[-]   \n"
                                     "\n"
                                     "    SHOW              Shows remotes\n"
                                     "      /FORMAT         \n"
                                     "\n"
                                     "      BRIEF           Short form\n"
                                     "        ref...        \n"
                                     "\n"
                                     "  PUSH                Pushes\n"
                                     "\n"
                                     "  PULL                \n"
                                     "\n  /?  Displays this help.\n";
        EXPECT_EQ(Usage(Of(top), "tool", "", 0), expected);

        // A default command makes the command optional in the synopsis, once.
        const auto withDefault = Handlers(Cmd(log, "A"), Cmd(log, "B", Level(), CL::DEFAULT), Cmd(log, "C"));
        // The first 24 characters are the heading and the whole synopsis line. The brackets
        // surround "<command>" once, although the default stands between two other commands.
        EXPECT_EQ(Usage(Of(withDefault), "x", "", 0).substr(0, 24), "Usage:\n\n  x [<command>]\n");
        EXPECT_TRUE(log.empty());
    }

    TEST(CommandLineUsage, EmptyLevelAndProgramNames)
    {
        // With nothing declared the table is empty, but its surrounding blank lines remain, which
        // explains the two empty lines before the help row.
        const std::string empty = "Usage:\n\n  prog\n  prog /?\n\n\n  /?  Displays this help.\n";
        EXPECT_EQ(Usage(Level(), "prog", "", 0), empty);
        EXPECT_EQ(Usage(Level(), "C:\\apps\\prog", "", 0), empty);
        // Forward slashes part folders just as backslashes do, and of several extensions only the
        // last goes: "prog.tar.gz" becomes "prog.tar".
        EXPECT_EQ(Usage(Level(), "/usr/bin/prog.tar.gz", "", 0),
                  "Usage:\n\n  prog.tar\n  prog.tar /?\n\n\n  /?  Displays this help.\n");
        EXPECT_EQ(Usage(Level(), "", "", 0), "Usage:\n\n  \n   /?\n\n\n  /?  Displays this help.\n");
    }

    TEST(CommandLineUsage, FormWidthsCountCodePoints)
    {
        Log log;
        // The accented name has six code points with its brackets but seven bytes. Counting bytes
        // would pad it with one space too few and push its description out of line.
        const auto handlers = Handlers(Pos(log, "caf\xC3\xA9"), Pos(log, "abcdefg"));
        const std::string text = Usage(Of(handlers), "p", "", 0);
        // Ten columns: "<abcdefg>" and one, so "<caf\xC3\xA9>" takes four spaces of padding.
        EXPECT_NE(text.find("\n  <caf\xC3\xA9>      \n  <abcdefg>   \n"), std::string::npos) << text;
    }

    TEST(CommandLineUsage, DescriptionWithoutAConsole)
    {
        // With width 0 the description is written as it is, without the indent of two that a
        // console gets, and a blank line follows it.
        EXPECT_EQ(Usage(Level(), "p", "A tool that does things.", 0),
                  "A tool that does things.\n\nUsage:\n\n  p\n  p /?\n\n\n  /?  Displays this help.\n");
        // Narrower than five columns: no indent and no wrapping either.
        EXPECT_EQ(Usage(Level(), "p", "A tool", 4).substr(0, 16), "A tool\n\nUsage:\n\n");
    }

    TEST(CommandLineUsage, WrappedOnAConsole)
    {
        Log log;
        auto handlers =
            Handlers(CL::MakeRest("ADDRESS", "Addresses or local pages to open, one tab each", [](StringView) {}),
                     CL::MakeSwitch("PRIVATE", "Keep nothing", [] {}),
                     CL::MakeOption("SIZE", "Window size", "size", [](StringView) {}),
                     CL::MakeOption("SCREENSHOT", "Write a picture of the window and exit", "file", [](StringView) {}));
        // The table column is 12 wide, from "/SCREENSHOT" with 11 and one more. Option and value
        // stay together across the breaks: "[/SIZE" and "<size>]" move to the next line as one
        // piece.
        const std::string text = Usage(Of(handlers), "Vk.exe", "The browser, started from the command line.", 30);
        // Width 30: the description wraps at 26 from column 2, the synopsis
        // at 30 - 2 - 4 = 24 from column 5, the descriptions at
        // 30 - 12 - 6 = 12 from column 16.
        const std::string expected = "  The browser, started from\n"
                                     "  the command line.\n\n"
                                     "Usage:\n\n"
                                     "  Vk [ADDRESS...] [/PRIVATE]\n"
                                     "     [/SIZE" +
                                     Nbsp +
                                     "<size>]\n"
                                     "     [/SCREENSHOT" +
                                     Nbsp +
                                     "<file>]\n"
                                     "  Vk /?\n\n"
                                     "  ADDRESS...    Addresses or\n"
                                     "                local pages\n"
                                     "                to open, one\n"
                                     "                tab each\n"
                                     "  /PRIVATE      Keep nothing\n"
                                     "  /SIZE         Window size\n"
                                     "  /SCREENSHOT   Write a\n"
                                     "                picture of\n"
                                     "                the window\n"
                                     "                and exit\n"
                                     "\n  /?  Displays this help.\n";
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(log.empty());

        // Too narrow for the name: the synopsis is written as one piece; too
        // narrow for the table: so are the descriptions.
        const std::string narrow = Usage(Of(handlers), "Vk", "", 6);
        EXPECT_NE(narrow.find("  Vk [ADDRESS...] [/PRIVATE] [/SIZE"), std::string::npos) << narrow;
        EXPECT_NE(narrow.find("Addresses or local pages to open, one tab each\n"), std::string::npos) << narrow;
    }

    TEST(CommandLineUsage, ShortNamesAboveAsciiCannotBeWritten)
    {
        Log log;
        // The cast is needed because 0x80 does not fit a signed char. Such a short name would be
        // half of a UTF-8 sequence, so writing the form raises instead of printing a broken
        // character.
        const auto handlers = Handlers(Sw(log, "S", static_cast<char>(0x80)));
        EXPECT_THROW(Usage(Of(handlers), "p", "", 0), core::InvalidArgument);
        EXPECT_THROW(CL::SwitchForm("S", static_cast<char>(0xFF)), core::InvalidArgument);
        EXPECT_EQ(Std(CL::SwitchForm("S", 'S')), "/S");
        // The short form comes first and both are shown only when they differ: "S" with S gives
        // "/S", and a short name of 0 means none.
        EXPECT_EQ(Std(CL::SwitchForm("SIZE", 'S')), "/S, /SIZE");
        EXPECT_EQ(Std(CL::SwitchForm("SIZE", 0)), "/SIZE");
    }

    // ---- Hostile input -------------------------------------------------------------

    // Random and mutated argument lists and response files: every parse
    // returns one of its results or raises one of the documented kinds.
    TEST_F(CommandLineTest, FuzzedArgumentsAndResponseFiles)
    {
        // A fixed seed makes each run take the same path, so a reported problem can be repeated.
        // The sequence of this generator is laid down by the C++ standard.
        std::mt19937_64 random(0x5EED'C0DE'2024ull);
        // Gives 0 to n - 1. The argument must not be 0, which the callers see to by testing for
        // empty lists and strings first.
        auto pick = [&random](uint64_t n) { return static_cast<uint64_t>(random() % n); };

        // Whole arguments that each reach some branch: valid and cut-off options, commands,
        // response files by several spellings of one name, paths that climb above the root, and
        // broken UTF-8.
        const std::vector<std::string> vocabulary = {
            "/",
            "/?",
            "/SIZE",
            "/size:",
            "/SIZE:1",
            "/F",
            "/F-",
            "/f:",
            "/-",
            "/PAIR",
            "/PAIR:",
            "/V",
            "/v-",
            "/Q",
            "/Q:",
            "run",
            "RUN",
            "list",
            "x",
            "",
            "@",
            "@r0.rsp",
            "@r1.rsp",
            "@r2.rsp",
            "@%~dp0r1.rsp",
            "@missing.rsp",
            "@..\\..\\..\\..\\..\\..\\..\\..\\..",
            ":",
            "-",
            "--",
            "%~dp0",
            "#",
            "\xFF",
            "\xC3",
            "\xE2\x82",
            "\xF4\x90\x80\x80",
            "/\xC3:",
            "/F\xC3-",
            "/PRIVATE",
            "/HIDE",
            "/M",
            "@r3.rsp",
            "@R0.RSP",
            "@.\\r0.rsp",
            "@nofolder\\x",
        };
        // Pieces for response files. Because they name the files r0 to r3 themselves, random
        // contents often lead files into each other or back into themselves.
        const std::vector<std::string> lineParts = {
            "@r0.rsp", "@r1.rsp", "@r2.rsp", "@r3.rsp", "@%~dp0r0.rsp", "@%~dp0r2.rsp", "%~nx0",
            "%0",      "%~",      "#",       "/F",      "/SIZE",        "run",          "\r",
            "\r\n",    "\n",      "\t",      " ",       "\xEF\xBB\xBF", "\xFF",         "\xC3",
            "x",       "%",       "@",       "/?",      "@missing.rsp",
        };

        Log log;
        const auto run = Handlers(Pos(log, "GO", CL::OPTIONAL), Sw(log, "FAST"), Pair(log, "PAIR"));
        const auto list = Handlers(Pos(log, "ITEM", CL::OPTIONAL), Fl(log, "M", 0, CL::MULTIPLE));
        // Puts most kinds of handler into one level, with a hidden switch that is required, so a
        // line without /HIDE has to end in an error rather than in success.
        const auto top = Handlers(Pos(log, "FIRST"), Fl(log, "F", 'V'), Sw(log, "Q"), Opt(log, "SIZE", 'S'),
                                  Sw(log, "HIDE", 0, CL::HIDDEN | CL::REQUIRED), Cmd(log, "RUN", Of(run)),
                                  Cmd(log, "LIST", Of(list), CL::DEFAULT));

        auto randomText = [&](const std::vector<std::string>& parts, uint64_t count) {
            std::string text;
            for (uint64_t i = 0; i < count; ++i)
            {
                // One piece in four is a random byte, zero included; the others come from the
                // given parts, so the text stays close enough to valid input to get past the first
                // checks.
                if (pick(4) == 0)
                    text.push_back(static_cast<char>(pick(256)));
                else
                    text += parts[pick(parts.size())];
            }
            return text;
        };

        // Kept until the standard streams are back: a failure written while
        // they are captured would be lost.
        std::vector<std::string> problems;
        std::vector<std::string> previous;
        // The captures span the whole loop, and the parser is called directly instead of through
        // Run, which would set up a capture of its own each time.
        Capture output(1);
        Capture errors(2);
        for (int iteration = 0; iteration < 3000; ++iteration)
        {
            // New file contents for each 25 iterations, up to 11 pieces per file. In between, many
            // argument lists meet the same files.
            if (iteration % 25 == 0)
                for (int f = 0; f < 4; ++f)
                    Write("r" + std::to_string(f) + ".rsp", randomText(lineParts, pick(12)));

            std::vector<std::string> arguments;
            // Half of the lists are changed copies of the one before, which lets small changes add
            // up over several iterations. The first iteration has nothing to copy.
            if (!previous.empty() && pick(2) == 0)
            {
                // Mutate the last list: drop, repeat, replace or flip bytes.
                arguments = previous;
                // One to three changes. The loop ends early when the list has become empty, since
                // there would be no index left to pick.
                for (uint64_t m = 1 + pick(3); m > 0 && !arguments.empty(); --m)
                {
                    const uint64_t at = pick(arguments.size());
                    switch (pick(4))
                    {
                    case 0:
                        arguments.erase(arguments.begin() + static_cast<int64_t>(at));
                        break;
                    case 1:
                        // Inserting an element of the vector into itself is allowed: the library
                        // has to cope with the reference even when the storage moves.
                        arguments.insert(arguments.begin() + static_cast<int64_t>(at), arguments[at]);
                        break;
                    case 2:
                        arguments[at] = vocabulary[pick(vocabulary.size())];
                        break;
                    default:
                        // XOR with 1 to 255 always changes the byte; an empty argument has none
                        // and is left alone.
                        if (!arguments[at].empty())
                            arguments[at][pick(arguments[at].size())] ^= static_cast<char>(1 + pick(255));
                        break;
                    }
                }
            }
            else
            {
                for (uint64_t n = pick(8); n > 0; --n)
                    arguments.push_back(pick(5) == 0 ? randomText(vocabulary, 1 + pick(3))
                                                     : vocabulary[pick(vocabulary.size())]);
            }
            previous = arguments;

            // One list in eight has an empty program path, for which no fixed response files are
            // looked up.
            std::vector<std::string> all{pick(8) == 0 ? std::string() : Program()};
            all.insert(all.end(), arguments.begin(), arguments.end());
            try
            {
                const uint8_t result = CL::ParseArguments(Of(top), Arguments(all));
                // The known results are 0, 1 and 2. Anything higher is noted with its arguments
                // and the loop goes on, so one run can show several problems.
                if (result > 2)
                    problems.push_back("result " + std::to_string(result) + " for " + ::testing::PrintToString(all));
            }
            // The documented kinds: response-file cycles, depth and count;
            // files that cannot be read; names that climb above the root.
            catch (const core::InvalidArgument&)
            {
            }
            catch (const core::IOException&)
            {
            }
            catch (const core::InvalidPath&)
            {
            }
            catch (const core::Exception& e)
            {
                problems.push_back("undocumented " + Std(e.Text()) + " for " + ::testing::PrintToString(all));
            }
            // Handlers keep adding to the one log during all iterations; its content is not
            // checked here, so it is emptied to keep it small.
            log.clear();
        }
        // Both captures are ended before the check, because the test library writes a failure to
        // standard output.
        output.Take();
        errors.Take();
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
}
}
