#pragma once

// The declarative command line. A program declares its arguments as a level:
// a contiguous run of ArgumentHandler records, each naming one kind of
// argument and holding the callable that receives it. Parse checks the level,
// adds the arguments of response files, matches every argument against the
// level and calls the handlers; PrintUsage writes the help from the same
// records.
//
//   core::CommandLine::ArgumentHandler handlers[] = {
//       core::CommandLine::MakeRest("ADDRESS", "Addresses to open", [&](core::StringView a) { ... }),
//       core::CommandLine::MakeSwitch("private", "Keep nothing", [&] { ... }),
//       core::CommandLine::MakeOption("size", "Window size", "size", [&](core::StringView v) { ... }),
//   };
//   if (core::CommandLine::Parse(handlers, argc, argv) != core::CommandLine::Continue)
//       return 1;
//
// Mistakes of the user (an unknown argument, a missing value) are written in
// red to the error stream and answered with a result; faults in the
// declarations themselves are programming errors and raise
// core::InvalidArgument.
//
// Note: windows.h defines OPTIONAL as an empty macro; a file that includes
// windows.h and names Flags::OPTIONAL must #undef OPTIONAL first.

#include "core/Array.h"
#include "core/Function.h"
#include "core/String.h"

#include <cstdint>
#include <cstdio>

#pragma push_macro("OPTIONAL")
#undef OPTIONAL

namespace core
{
    class PathName;

    namespace CommandLine
    {
        class ArgumentHandler;

        // A read-only view of a run of records that the caller owns and keeps
        // alive (and unchanged) for the whole parse or usage print.
        class Level
        {
        public:
            constexpr Level() noexcept = default;
            constexpr Level(const ArgumentHandler* begin, const ArgumentHandler* end) noexcept
                : m_begin(begin), m_end(end)
            {
            }
            template <uint64_t N>
            constexpr Level(const ArgumentHandler (&handlers)[N]) noexcept : m_begin(handlers), m_end(handlers + N)
            {
            }
            template <typename T>
            Level(const Array<T>& handlers) noexcept
                : m_begin(handlers.Data()), m_end(handlers.Data() + handlers.Count())
            {
            }

            constexpr const ArgumentHandler* begin() const noexcept { return m_begin; }
            constexpr const ArgumentHandler* end() const noexcept { return m_end; }
            constexpr bool IsEmpty() const noexcept { return m_begin == m_end; }

        private:
            const ArgumentHandler* m_begin = nullptr;
            const ArgumentHandler* m_end = nullptr;
        };

        // One set of bits shared by every kind; each kind reads its own.
        enum Flags : uint8_t
        {
            MULTIPLE = 1, // Switch, Option, Flag: may be given more than once
            REQUIRED = 2, // Switch, Option, Flag: must be given
            HIDDEN = 4,   // Switch, Option, Flag: left out of the usage text
            OPTIONAL = 8, // Positional: may be omitted
            DEFAULT = 16, // Command: taken when none is given on its level
        };

        // The payloads, one per kind. Names of switches, options and flags are
        // held in upper case (the builders do that), because every argument is
        // upper-cased before it is compared. A short name is one ASCII
        // character (0 for none); a byte of 0x80 or above raises
        // core::InvalidArgument when it is turned into text.

        // A word that selects a sub-level. Only an upper-case name can ever be
        // chosen by typing it.
        struct Command
        {
            TString<UTF8> name;
            TString<UTF8> description;
            Level subLevel;
            Function<void()> handler;
            uint8_t flags = 0;
        };

        // A plain argument filled in declaration order; the name is the
        // placeholder of the usage text.
        struct Positional
        {
            TString<UTF8> name;
            TString<UTF8> description;
            Function<void(TStringView<UTF8>)> handler;
            uint8_t flags = 0;
        };

        // Takes every plain argument that no positional or command takes.
        struct Rest
        {
            TString<UTF8> name;
            TString<UTF8> description;
            Function<void(TStringView<UTF8>)> handler;
        };

        // "/NAME" alone.
        struct Switch
        {
            char shortName = 0;
            TString<UTF8> name;
            TString<UTF8> description;
            Function<void()> handler;
            uint8_t flags = 0;
        };

        // "/NAME value", "/NAME:value" or, with two value names, "/NAME a b".
        // The count of value names is the count of values; exactly one of the
        // handlers is used: the first for one value, the second for two.
        struct Option
        {
            char shortName = 0;
            TString<UTF8> name;
            TString<UTF8> description;
            Array<TString<UTF8>> valueNames;
            Function<void(TStringView<UTF8>)> handler;
            Function<void(TStringView<UTF8>, TStringView<UTF8>)> twoValueHandler;
            uint8_t flags = 0;
        };

        // "/NAME" (true) or "/NAME-" (false).
        struct Flag
        {
            char shortName = 0;
            TString<UTF8> name;
            TString<UTF8> description;
            Function<void(bool)> handler;
            uint8_t flags = 0;
        };

        // A tagged union of the payloads: the kind, then its payload.
        class ArgumentHandler
        {
        public:
            enum class Kind : uint32_t
            {
                Command = 1,
                Positional = 2,
                Rest = 3,
                Switch = 4,
                Option = 5,
                Flag = 6,
            };

            ArgumentHandler(Command&& payload) noexcept : m_kind(Kind::Command)
            {
                new (&m_command) Command(static_cast<Command&&>(payload));
            }
            ArgumentHandler(Positional&& payload) noexcept : m_kind(Kind::Positional)
            {
                new (&m_positional) Positional(static_cast<Positional&&>(payload));
            }
            ArgumentHandler(Rest&& payload) noexcept : m_kind(Kind::Rest)
            {
                new (&m_rest) Rest(static_cast<Rest&&>(payload));
            }
            ArgumentHandler(Switch&& payload) noexcept : m_kind(Kind::Switch)
            {
                new (&m_switch) Switch(static_cast<Switch&&>(payload));
            }
            ArgumentHandler(Option&& payload) noexcept : m_kind(Kind::Option)
            {
                new (&m_option) Option(static_cast<Option&&>(payload));
            }
            ArgumentHandler(Flag&& payload) noexcept : m_kind(Kind::Flag)
            {
                new (&m_flag) Flag(static_cast<Flag&&>(payload));
            }

            // Moving carries the payload along (its callables included).
            ArgumentHandler(ArgumentHandler&& other) noexcept;
            ArgumentHandler& operator=(ArgumentHandler&& other) noexcept;
            ArgumentHandler(const ArgumentHandler&) = delete;
            ArgumentHandler& operator=(const ArgumentHandler&) = delete;
            ~ArgumentHandler();

            Kind GetKind() const noexcept { return m_kind; }

            // The payload of the record's own kind; asking for another kind is
            // a programming error that is not checked.
            Command& AsCommand() noexcept { return m_command; }
            const Command& AsCommand() const noexcept { return m_command; }
            Positional& AsPositional() noexcept { return m_positional; }
            const Positional& AsPositional() const noexcept { return m_positional; }
            Rest& AsRest() noexcept { return m_rest; }
            const Rest& AsRest() const noexcept { return m_rest; }
            Switch& AsSwitch() noexcept { return m_switch; }
            const Switch& AsSwitch() const noexcept { return m_switch; }
            Option& AsOption() noexcept { return m_option; }
            const Option& AsOption() const noexcept { return m_option; }
            Flag& AsFlag() noexcept { return m_flag; }
            const Flag& AsFlag() const noexcept { return m_flag; }

            // The name of any kind.
            const TString<UTF8>& Name() const noexcept;
            // The description of any kind.
            const TString<UTF8>& Description() const noexcept;
            // The flag bits (0 for a Rest).
            uint8_t GetFlags() const noexcept;
            // The short name of a switch, option or flag (0 for the others).
            char ShortName() const noexcept;

        private:
            void Destroy() noexcept;
            void MoveFrom(ArgumentHandler&& other) noexcept;

            Kind m_kind;
            union
            {
                Command m_command;
                Positional m_positional;
                Rest m_rest;
                Switch m_switch;
                Option m_option;
                Flag m_flag;
            };
        };

        // The results of Parse.
        enum ParseResult : uint8_t
        {
            Continue = 0,   // every argument was taken; go on
            Failed = 1,     // a mistake was reported on the error stream
            UsageShown = 2, // "/?" was given and the help written
        };

        // ---- Builders --------------------------------------------------

        // The name kept as given: it is only a placeholder in the usage text.
        Rest MakeRest(TStringView<UTF8> name, TStringView<UTF8> description, Function<void(TStringView<UTF8>)> handler);
        // The name upper-cased; no short name, no flags.
        Switch MakeSwitch(TStringView<UTF8> name, TStringView<UTF8> description, Function<void()> handler);
        // The name upper-cased; one value of the given value name; no short
        // name, no flags.
        Option MakeOption(TStringView<UTF8> name, TStringView<UTF8> description, TStringView<UTF8> valueName,
                          Function<void(TStringView<UTF8>)> handler);
        // Further builders for the other kinds, with the name upper-cased for
        // commands and flags and kept for positionals.
        Option MakeOption(TStringView<UTF8> name, TStringView<UTF8> description, TStringView<UTF8> firstValueName,
                          TStringView<UTF8> secondValueName,
                          Function<void(TStringView<UTF8>, TStringView<UTF8>)> handler);
        Flag MakeFlag(TStringView<UTF8> name, TStringView<UTF8> description, Function<void(bool)> handler);
        Positional MakePositional(TStringView<UTF8> name, TStringView<UTF8> description,
                                  Function<void(TStringView<UTF8>)> handler, uint8_t flags = 0);
        Command MakeCommand(TStringView<UTF8> name, TStringView<UTF8> description, Level subLevel,
                            Function<void()> handler, uint8_t flags = 0);

        // ---- Declaration checks -------------------------------------------

        // The one-character text of a short name. A byte of 0x80 or above
        // raises core::InvalidArgument (no message).
        TString<UTF8> ShortNameText(char shortName);

        // Checks a name against the names in scope and appends it. Raises
        // core::InvalidArgument for a '-' in the name or a name already there.
        void DeclareName(Array<TString<UTF8>>& scope, TStringView<UTF8> name);

        // Checks a level and, recursively, the sub-levels of its commands.
        // The scope holds the names of switches, options and flags of the
        // enclosing levels (empty at the top) and is as it was on return.
        // Raises core::InvalidArgument with a message on the first fault.
        void ValidateLevel(Level level, Array<TString<UTF8>>& scope);

        // ---- Parsing ------------------------------------------------------

        // Copies argv (argv[0] the program's path, then the arguments; a null
        // entry is an empty string) and parses it with ParseArguments.
        uint8_t Parse(Level level, int32_t argumentCount, const char* const* arguments);

        // Parses the arguments (argv[0] first), which it takes over: the MSYS
        // check, "/?", the fixed and the named response files, the checks of
        // the level, the matching and the handlers. Returns a ParseResult.
        // Declaration faults and response-file cycles or depth raise
        // core::InvalidArgument; a named response file that cannot be read
        // raises the file layer's exception; whatever a handler raises passes.
        uint8_t ParseArguments(Level level, Array<TString<UTF8>>&& arguments);

        // The deepest chain of response files named from inside one another.
        inline constexpr uint64_t MaxResponseFileDepth = 64;
        // The most response files one parse reads in all: files that name
        // each other several times over would otherwise multiply without end.
        inline constexpr uint64_t MaxResponseFileReads = 4096;

        // Inserts the arguments of a response file (one per line, '#' lines
        // and blank lines skipped, "%~dp0" and its kin expanded, "@file" lines
        // read in their place) at the position and returns the position after
        // the last one inserted. The stack lists the files being read along
        // the chain of nesting (empty for a top-level read).
        uint64_t ReadResponseFile(const PathName& path, Array<TString<UTF8>>& arguments, uint64_t position,
                                  Array<PathName>& stack);

        // Writes a message of the user's mistakes: bold red on a console, the
        // pattern formatted with the optional argument, then a line feed.
        void PrintError(std::FILE* stream, TStringView<UTF8> pattern);
        void PrintError(std::FILE* stream, TStringView<UTF8> pattern, TStringView<UTF8> argument);

        // While one lives, PrintError on its thread keeps the messages here
        // (plain, each ended by a line feed) instead of writing them, so that a
        // program can report a refused command line where its user sees it: a
        // log file or a message box as well as the error stream. The newest
        // capture of a thread takes the messages.
        class ErrorCapture
        {
        public:
            ErrorCapture() noexcept;
            ~ErrorCapture();
            ErrorCapture(const ErrorCapture&) = delete;
            ErrorCapture& operator=(const ErrorCapture&) = delete;

            const TString<UTF8>& Text() const noexcept { return m_text; }
            void Add(TStringView<UTF8> message);

        private:
            ErrorCapture* m_outer;
            TString<UTF8> m_text;
        };

        // ---- Usage text -----------------------------------------------------

        // Writes the help of the level: the optional description, the
        // synopsis, the table of arguments, the commands with their own
        // arguments, and the line for "/?". Laid out for the width of the
        // standard output's console; unwrapped when it is no console.
        void PrintUsage(std::FILE* stream, Level level, TStringView<UTF8> programPath, TStringView<UTF8> description);
        // The same help as one text, unwrapped (as PrintUsage writes it to a
        // file or a pipe).
        TString<UTF8> UsageText(Level level, TStringView<UTF8> programPath, TStringView<UTF8> description);

        // The form of a switch, option or flag in the tables: "/NAME", or
        // "/S, /NAME" with a short name that is not the whole name.
        TString<UTF8> SwitchForm(TStringView<UTF8> name, char shortName);

        namespace detail
        {
            // Where the usage text goes; the console is behind the real one, a
            // recording stand-in behind tests.
            class UsageOutput
            {
            public:
                virtual ~UsageOutput() = default;
                // Writes text as it is.
                virtual void Write(TStringView<UTF8> text) = 0;
                // Writes text wrapped to lines of lineWidth code points that
                // keep the cursor's column as their indent.
                virtual void WriteWrapped(uint32_t lineWidth, TStringView<UTF8> text) = 0;
            };

            // PrintUsage for a given console width (0: no console).
            void WriteUsage(UsageOutput& output, Level level, TStringView<UTF8> programPath,
                            TStringView<UTF8> description, uint32_t consoleWidth);

            // The column count of the standard output's console, 0 when it
            // is no console.
            uint32_t ConsoleWidth();
        }
    }
}

#pragma pop_macro("OPTIONAL")
