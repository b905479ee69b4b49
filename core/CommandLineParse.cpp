#include "core/CommandLine.h"

#include "core/Console.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "core/PathName.h"

#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef OPTIONAL
#undef CreateDirectory

namespace core::CommandLine
{
    namespace
    {
        // ---- Parse state -------------------------------------------------------

        struct NameEntry
        {
            // The handler's own upper-case name, for the messages.
            TStringView<UTF8> declaredName;
            uint64_t mark;
            const ArgumentHandler* handler;
        };

        struct Mark
        {
            const ArgumentHandler* handler;
            bool given;
            // It was given by a response file: a typed argument may give it again, and overrides it.
            bool fromFile = false;
        };

        // Everything one parse keeps. Entering a level only adds to it.
        struct ParseState
        {
            HashMap<TString<UTF8>, NameEntry> names;
            Array<Mark> marks;
            Array<const Positional*> positionals;
            uint64_t cursor = 0;
            const Rest* rest = nullptr;
            // The current level while it holds commands, else empty.
            Level commands;
            Array<const Command*> chosen;
        };

        void EnterLevel(ParseState& state, Level level)
        {
            bool hasCommands = false;
            for (const ArgumentHandler& handler : level)
            {
                switch (handler.GetKind())
                {
                case ArgumentHandler::Kind::Switch:
                case ArgumentHandler::Kind::Option:
                case ArgumentHandler::Kind::Flag:
                {
                    const uint64_t mark = state.marks.Count();
                    state.marks.PushBack(Mark{&handler, false});
                    const TString<UTF8>& name = handler.Name();
                    state.names.Insert(TString<UTF8>(name), NameEntry{name.View(), mark, &handler});
                    if (handler.ShortName() != 0)
                    {
                        TString<UTF8> shortName = ShortNameText(handler.ShortName());
                        if (handler.GetKind() == ArgumentHandler::Kind::Switch || !shortName.View().Equals(name))
                            state.names.Insert(std::move(shortName), NameEntry{name.View(), mark, &handler});
                    }
                    break;
                }
                case ArgumentHandler::Kind::Positional:
                    state.positionals.PushBack(&handler.AsPositional());
                    break;
                case ArgumentHandler::Kind::Rest:
                    state.rest = &handler.AsRest();
                    break;
                case ArgumentHandler::Kind::Command:
                    hasCommands = true;
                    break;
                }
            }
            state.commands = hasCommands ? level : Level();
        }

        void Choose(ParseState& state, const Command& command)
        {
            state.chosen.PushBack(&command);
            EnterLevel(state, command.subLevel);
        }

        const Command* DefaultCommand(Level level) noexcept
        {
            for (const ArgumentHandler& handler : level)
                if (handler.GetKind() == ArgumentHandler::Kind::Command && (handler.AsCommand().flags & DEFAULT) != 0)
                    return &handler.AsCommand();
            return nullptr;
        }

        const char* Find(TStringView<UTF8> text, char c) noexcept
        {
            for (const char* p = text.Begin(); p < text.End(); ++p)
                if (*p == c)
                    return p;
            return nullptr;
        }

        // ---- Matching --------------------------------------------------------------

        // Matches the slash argument at index, moving index onto the last
        // value it takes; false when a mistake was reported.
        bool MatchSlash(ParseState& state, const Array<TString<UTF8>>& arguments, const Array<bool>& fromFile,
                        uint64_t& index, const TString<UTF8>& upper)
        {
            const TString<UTF8>& typed = arguments[index];
            const TStringView<UTF8> text(upper.Data() + 1, upper.Data() + upper.Length());
            NameEntry* entry = state.names.Find(text);
            bool hasInline = false;
            TStringView<UTF8> inlineValue;
            bool off = false;
            if (entry == nullptr)
            {
                if (const char* colon = Find(text, ':'))
                {
                    entry = state.names.Find(TStringView<UTF8>(text.Begin(), colon));
                    if (entry != nullptr)
                    {
                        // The value as typed, case kept. Upper-casing never
                        // moves or swallows an ASCII colon, so the first one
                        // of the typed text is the same colon.
                        const char* typedColon = Find(typed.View(), ':');
                        inlineValue = TStringView<UTF8>(typedColon + 1, typed.Data() + typed.Length());
                        hasInline = true;
                    }
                }
                else if (text.Length() != 0 && text.End()[-1] == '-' && upper.CodePointCount() >= 3)
                {
                    NameEntry* candidate = state.names.Find(TStringView<UTF8>(text.Begin(), text.End() - 1));
                    if (candidate != nullptr && candidate->handler->GetKind() == ArgumentHandler::Kind::Flag)
                    {
                        entry = candidate;
                        off = true;
                    }
                }
            }
            if (entry == nullptr)
            {
                // What the argument should have been, for the two mistakes
                // that look like an option: a line of a response file holding
                // an option with its value, and a path of another system.
                if (Find(typed.View(), ' ') != nullptr || Find(typed.View(), '\t') != nullptr)
                    PrintError(stderr,
                               "Unrecognised argument: '{0}'. No option has this name: an option and its value "
                               "are two arguments, on two lines of a response file."_sv,
                               typed);
                else if (Find(text, '/') != nullptr)
                    PrintError(stderr,
                               "Unrecognised argument: '{0}'. No option has this name: a file is named by its "
                               "Windows path, with a drive and backslashes."_sv,
                               typed);
                else
                    PrintError(stderr, "Unrecognised argument: '{0}'. No option has this name."_sv, typed);
                return false;
            }

            const ArgumentHandler& handler = *entry->handler;
            Mark& mark = state.marks[entry->mark];
            // What a typed argument gives overrides what a response file gave; twice in the typed
            // arguments, or twice in the files, is a mistake.
            const bool typedOverFile = mark.given && mark.fromFile && !fromFile[index];
            if (mark.given && (handler.GetFlags() & MULTIPLE) == 0 && !typedOverFile)
            {
                PrintError(stderr, "'{0}' specified more than once: the option is given once at most."_sv,
                           entry->declaredName);
                return false;
            }
            mark.given = true;
            mark.fromFile = fromFile[index];

            switch (handler.GetKind())
            {
            case ArgumentHandler::Kind::Switch:
                // "/NAME:anything" acts as "/NAME".
                if (handler.AsSwitch().handler)
                    handler.AsSwitch().handler();
                return true;
            case ArgumentHandler::Kind::Option:
            {
                const Option& option = handler.AsOption();
                if (option.valueNames.Count() >= 2)
                {
                    if (hasInline)
                    {
                        PrintError(stderr, "'{0}' takes two values, so the /{0}:value form does not apply"_sv,
                                   entry->declaredName);
                        return false;
                    }
                    if (arguments.Count() - index - 1 < 2)
                    {
                        PrintError(stderr, "Too few arguments for '{0}': the option is followed by its two values."_sv,
                                   entry->declaredName);
                        return false;
                    }
                    if (option.twoValueHandler)
                        option.twoValueHandler(arguments[index + 1].View(), arguments[index + 2].View());
                    index += 2;
                    return true;
                }
                if (hasInline)
                {
                    if (option.handler)
                        option.handler(inlineValue);
                    return true;
                }
                if (index + 1 >= arguments.Count())
                {
                    PrintError(stderr, "Too few arguments for '{0}': the option is followed by its value."_sv,
                               entry->declaredName);
                    return false;
                }
                // The next argument is the value, whatever it starts with.
                ++index;
                if (option.handler)
                    option.handler(arguments[index].View());
                return true;
            }
            case ArgumentHandler::Kind::Flag:
                if (hasInline)
                {
                    PrintError(stderr, "'{0}' takes no value, only a trailing '-' to turn it off"_sv,
                               entry->declaredName);
                    return false;
                }
                if (handler.AsFlag().handler)
                    handler.AsFlag().handler(!off);
                return true;
            default:
                return true;
            }
        }

        bool MatchPlain(ParseState& state, const TString<UTF8>& typed, const TString<UTF8>& upper)
        {
            for (;;)
            {
                if (state.cursor < state.positionals.Count())
                {
                    const Positional& positional = *state.positionals[state.cursor++];
                    if (positional.handler)
                        positional.handler(typed.View());
                    return true;
                }
                if (state.commands.IsEmpty())
                {
                    if (state.rest != nullptr)
                    {
                        if (state.rest->handler)
                            state.rest->handler(typed.View());
                        return true;
                    }
                    PrintError(stderr, "Unrecognised argument: '{0}'"_sv, typed);
                    return false;
                }
                for (const ArgumentHandler& handler : state.commands)
                {
                    if (handler.GetKind() == ArgumentHandler::Kind::Command && handler.AsCommand().name.Equals(upper))
                    {
                        Choose(state, handler.AsCommand());
                        return true;
                    }
                }
                const Command* fallback = DefaultCommand(state.commands);
                if (fallback == nullptr)
                {
                    PrintError(stderr, "Unrecognised command: '{0}'"_sv, typed);
                    return false;
                }
                // The word belongs to the default command's level: enter it
                // and match the same word there.
                Choose(state, *fallback);
            }
        }

        // ---- Response files ----------------------------------------------------------

        struct ReadBudget
        {
            uint64_t reads = 0;
        };

        bool IsTrimmed(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }

        bool IsModifier(char c) noexcept { return c == 'd' || c == 'f' || c == 'n' || c == 'p' || c == 'x'; }

        // Appends with the room doubled when it runs out: a line of many
        // expansions must not reallocate at every piece.
        void AppendGrowing(TString<UTF8>& out, TStringView<UTF8> text)
        {
            const uint64_t needed = out.Length() + text.Length();
            if (needed >= out.Capacity())
                out.Reserve(needed > 2 * out.Length() ? needed : 2 * out.Length());
            out.AppendView(text);
        }

        // One modifier's part of the response file's own path.
        void AppendPathPart(TString<UTF8>& out, char letter, const PathName& file, const TString<UTF8>& full)
        {
            const Array<TString<UTF8>>& components = file.Components();
            switch (letter)
            {
            case 'f':
                AppendGrowing(out, full);
                break;
            case 'd':
                if (file.GetKind() == PathName::Drive && !components.IsEmpty())
                    AppendGrowing(out, components[0]);
                break;
            case 'p':
            {
                // The folder without its drive, ending in a backslash.
                uint64_t first = 0;
                if (file.GetKind() == PathName::Drive)
                {
                    first = 1;
                    AppendGrowing(out, "\\"_sv);
                }
                else if (file.GetKind() == PathName::Absolute)
                    AppendGrowing(out, "\\"_sv);
                else if (file.GetKind() == PathName::Unc)
                    AppendGrowing(out, "\\\\"_sv);
                for (uint64_t i = first; i + 1 < components.Count(); ++i)
                {
                    AppendGrowing(out, components[i]);
                    AppendGrowing(out, "\\"_sv);
                }
                break;
            }
            case 'n':
                AppendGrowing(out, file.Stem());
                break;
            case 'x':
                if (!components.IsEmpty() && Find(components[components.Count() - 1].View(), '.') != nullptr)
                {
                    AppendGrowing(out, "."_sv);
                    AppendGrowing(out, file.Extension());
                }
                break;
            default:
                break;
            }
        }

        // Replaces "%0" and "%~<letters>0" with parts of the file's path; any
        // other '%' stays. Inserted text is not scanned again.
        TString<UTF8> ExpandLine(TStringView<UTF8> line, const PathName& file, const TString<UTF8>& full)
        {
            TString<UTF8> out;
            const char* p = line.Begin();
            const char* const end = line.End();
            while (p < end)
            {
                const char* percent = Find(TStringView<UTF8>(p, end), '%');
                if (percent == nullptr)
                {
                    AppendGrowing(out, TStringView<UTF8>(p, end));
                    break;
                }
                AppendGrowing(out, TStringView<UTF8>(p, percent));
                const char* q = percent + 1;
                if (q < end && *q == '~')
                    ++q;
                const char* letters = q;
                while (q < end && IsModifier(*q))
                    ++q;
                if (q < end && *q == '0')
                {
                    if (letters == q)
                        AppendGrowing(out, full);
                    else
                        for (const char* l = letters; l < q; ++l)
                            AppendPathPart(out, *l, file, full);
                    p = q + 1;
                }
                else
                {
                    AppendGrowing(out, "%"_sv);
                    p = percent + 1;
                }
            }
            return out;
        }

        // Pops the stack however the read ends.
        class StackEntry
        {
        public:
            StackEntry(Array<PathName>& stack, const PathName& path) : m_stack(stack) { m_stack.PushBack(path); }
            ~StackEntry()
            {
                m_stack.DestroyRange(m_stack.Count() - 1, m_stack.Count());
                m_stack.SetCount(m_stack.Count() - 1);
            }
            StackEntry(const StackEntry&) = delete;
            StackEntry& operator=(const StackEntry&) = delete;

        private:
            Array<PathName>& m_stack;
        };

        // Appends the arguments of one response file, and of those it names,
        // to out.
        void CollectResponseFile(const PathName& given, Array<TString<UTF8>>& out, Array<PathName>& stack,
                                 ReadBudget& budget)
        {
            const PathName path = given.MakeAbsolute();
            for (const PathName& open : stack)
                if (open.Equals(path))
                    throw InvalidArgument(
                        FormatToString(
                            "Response file '{0}' names one it is already inside of, which could never stop"_sv,
                            path.ToNativeString())
                            .View());
            if (stack.Count() >= MaxResponseFileDepth)
                throw InvalidArgument(
                    FormatToString("Response files named from inside one another more than {0} deep"_sv,
                                   static_cast<uint32_t>(MaxResponseFileDepth))
                        .View());
            if (budget.reads >= MaxResponseFileReads)
                throw InvalidArgument(FormatToString("Response files named more than {0} times in one command line"_sv,
                                                     static_cast<uint32_t>(MaxResponseFileReads))
                                          .View());
            ++budget.reads;

            const StackEntry entry(stack, path);
            const TString<UTF8> text = ReadTextFile(path);
            // The file's full path in native form, the text of "%0".
            const TString<UTF8> full = path.ToNativeString();
            const char* cursor = text.Data();
            const char* const end = cursor + text.Length();
            for (;;)
            {
                // A line ends at "\r\n" or "\n"; a lone CR stays in the line
                // (and is trimmed at its ends).
                const char* lineEnd = Find(TStringView<UTF8>(cursor, end), '\n');
                const char* const next = lineEnd != nullptr ? lineEnd + 1 : end;
                if (lineEnd == nullptr)
                    lineEnd = end;
                const char* first = cursor;
                const char* last = lineEnd;
                while (first < last && IsTrimmed(*first))
                    ++first;
                while (last > first && IsTrimmed(last[-1]))
                    --last;
                if (first < last && *first != '#')
                {
                    const TString<UTF8> line = ExpandLine(TStringView<UTF8>(first, last), path, full);
                    if (!line.IsEmpty() && line[0] == '@')
                        CollectResponseFile(PathName(TStringView<UTF8>(line.Data() + 1, line.Data() + line.Length())),
                                            out, stack, budget);
                    else
                        out.PushBack(line);
                }
                if (next >= end)
                    break;
                cursor = next;
            }
        }

        // Moves the collected arguments into the array before position, in
        // one pass, and returns the position after them.
        uint64_t Splice(Array<TString<UTF8>>& arguments, uint64_t position, Array<TString<UTF8>>& collected)
        {
            if (collected.IsEmpty())
                return position;
            if (position > arguments.Count())
                position = arguments.Count();
            Array<TString<UTF8>> result;
            result.Reserve(arguments.Count() + collected.Count());
            for (uint64_t i = 0; i < position; ++i)
                result.PushBack(std::move(arguments[i]));
            for (TString<UTF8>& argument : collected)
                result.PushBack(std::move(argument));
            for (uint64_t i = position; i < arguments.Count(); ++i)
                result.PushBack(std::move(arguments[i]));
            arguments.Swap(result);
            return position + collected.Count();
        }

        uint64_t ReadInto(const PathName& path, Array<TString<UTF8>>& arguments, uint64_t position,
                          Array<PathName>& stack, ReadBudget& budget)
        {
            Array<TString<UTF8>> collected;
            CollectResponseFile(path, collected, stack, budget);
            return Splice(arguments, position, collected);
        }

        // ---- Environment ---------------------------------------------------------------

        // Whether the variable is set, to any value (an empty one included).
        bool IsSet(const wchar_t* name)
        {
            wchar_t buffer[2];
            SetLastError(ERROR_SUCCESS);
            return GetEnvironmentVariableW(name, buffer, 2) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }

        // Whether the variable's value is exactly the one character.
        bool IsExactly(const wchar_t* name, wchar_t value)
        {
            wchar_t buffer[2] = {};
            // A longer value does not fit and gives the size it needs instead.
            return GetEnvironmentVariableW(name, buffer, 2) == 1 && buffer[0] == value;
        }

        bool MsysWithoutExclusion() { return IsSet(L"MSYSTEM") && !IsExactly(L"MSYS2_ARG_CONV_EXCL", L'*'); }

        // The fixed response files named after the program, in the working
        // directory and in the program's folder, read in front of the typed
        // arguments.
        void ReadFixedResponseFiles(Array<TString<UTF8>>& arguments, Array<bool>& fromFile, ReadBudget& budget)
        {
            const PathName program(arguments[0]);
            const TStringView<UTF8> stem = program.Stem();
            // A program path without a name names no files of its own.
            if (stem.IsEmpty())
                return;
            const PathName folder = program.Parent();
            uint64_t position = 1;
            for (const TStringView<UTF8> suffix : {".rsp"_sv, ".user.rsp"_sv})
            {
                const PathName here(stem + suffix);
                const PathName beside = here.GetKind() == PathName::Relative ? folder.Join(here) : here;
                const bool same = here.MakeAbsolute().Equals(beside.MakeAbsolute());
                for (const PathName* candidate : {&here, &beside})
                {
                    if (candidate == &beside && same)
                        continue;
                    if (!FileSystem::IsFile(*candidate))
                        continue;
                    Array<PathName> stack;
                    position = ReadInto(*candidate, arguments, position, stack, budget);
                }
            }
            // The files' arguments stand in front of the typed ones, after the program's path.
            fromFile.Clear();
            for (uint64_t i = 0; i < arguments.Count(); ++i)
                fromFile.PushBack(i >= 1 && i < position);
        }

        // Replaces every argument that starts with '@' by the arguments of
        // the file it names. One pass builds the new list: what a file
        // inserts never starts with '@' itself, so it needs no second look.
        void ReadNamedResponseFiles(Array<TString<UTF8>>& arguments, Array<bool>& fromFile, ReadBudget& budget)
        {
            uint64_t first = 1;
            while (first < arguments.Count() && (arguments[first].IsEmpty() || arguments[first][0] != '@'))
                ++first;
            if (first >= arguments.Count())
                return;
            Array<TString<UTF8>> result;
            Array<bool> resultFromFile;
            result.Reserve(arguments.Count());
            for (uint64_t i = 0; i < arguments.Count(); ++i)
            {
                TString<UTF8>& argument = arguments[i];
                if (i < first || argument.IsEmpty() || argument[0] != '@')
                {
                    result.PushBack(std::move(argument));
                    resultFromFile.PushBack(i < fromFile.Count() && fromFile[i]);
                    continue;
                }
                const PathName path(TStringView<UTF8>(argument.Data() + 1, argument.Data() + argument.Length()));
                Array<PathName> stack;
                CollectResponseFile(path, result, stack, budget);
                while (resultFromFile.Count() < result.Count())
                    resultFromFile.PushBack(true);
            }
            arguments.Swap(result);
            fromFile.Swap(resultFromFile);
        }

        // The messages of one handler list: every missing positional, then
        // every required switch, option or flag not given.
        bool ReportMissing(const ParseState& state)
        {
            bool missing = false;
            for (uint64_t i = state.cursor; i < state.positionals.Count(); ++i)
            {
                const Positional& positional = *state.positionals[i];
                if ((positional.flags & OPTIONAL) == 0)
                {
                    PrintError(stderr, "Required argument '{0}' was not specified"_sv, positional.name);
                    missing = true;
                }
            }
            for (const Mark& mark : state.marks)
            {
                if (!mark.given && (mark.handler->GetFlags() & REQUIRED) != 0)
                {
                    PrintError(stderr, "Required argument '{0}' was not specified"_sv, mark.handler->Name());
                    missing = true;
                }
            }
            return missing;
        }

        thread_local ErrorCapture* t_errorCapture = nullptr;

        void WriteError(std::FILE* stream, TStringView<UTF8> text)
        {
            if (t_errorCapture != nullptr)
            {
                t_errorCapture->Add(text);
                return;
            }
            TString<UTF8> framed;
            framed.Reserve(text.Length() + 12);
            framed.AppendView("\x1B[31;1m"_sv);
            framed.AppendView(text);
            framed.AppendView("\n\x1B[0m"_sv);
            WriteConsoleText(stream, framed.View());
        }
    }

    ErrorCapture::ErrorCapture() noexcept : m_outer(t_errorCapture) { t_errorCapture = this; }

    ErrorCapture::~ErrorCapture() { t_errorCapture = m_outer; }

    void ErrorCapture::Add(TStringView<UTF8> message)
    {
        m_text.AppendView(message);
        m_text.AppendView("\n"_sv);
    }

    void PrintError(std::FILE* stream, TStringView<UTF8> pattern)
    {
        WriteError(stream, FormatToString(pattern).View());
    }

    void PrintError(std::FILE* stream, TStringView<UTF8> pattern, TStringView<UTF8> argument)
    {
        WriteError(stream, FormatToString(pattern, argument).View());
    }

    uint64_t ReadResponseFile(const PathName& path, Array<TString<UTF8>>& arguments, uint64_t position,
                              Array<PathName>& stack)
    {
        ReadBudget budget;
        return ReadInto(path, arguments, position, stack, budget);
    }

    uint8_t Parse(Level level, int32_t argumentCount, const char* const* arguments)
    {
        Array<TString<UTF8>> copied;
        if (argumentCount > 0 && arguments != nullptr)
        {
            copied.Reserve(static_cast<uint64_t>(argumentCount));
            for (int32_t i = 0; i < argumentCount; ++i)
                copied.PushBack(TString<UTF8>(arguments[i]));
        }
        return ParseArguments(level, std::move(copied));
    }

    uint8_t ParseArguments(Level level, Array<TString<UTF8>>&& given)
    {
        Array<TString<UTF8>> arguments(std::move(given));

        if (MsysWithoutExclusion())
        {
            PrintError(stderr, "MSYS2_ARG_CONV_EXCL must be set to '*' to run this program on MSYS."_sv);
            return Failed;
        }

        for (uint64_t i = 1; i < arguments.Count(); ++i)
        {
            if (arguments[i].View().Equals("/?"_sv))
            {
                PrintUsage(stdout, level, arguments[0].View(), TStringView<UTF8>());
                return UsageShown;
            }
        }

        ReadBudget budget;
        // Which arguments a response file gave, index by index.
        Array<bool> fromFile;
        for (uint64_t i = 0; i < arguments.Count(); ++i)
            fromFile.PushBack(false);
        if (!arguments.IsEmpty())
            ReadFixedResponseFiles(arguments, fromFile, budget);
        ReadNamedResponseFiles(arguments, fromFile, budget);

        {
            Array<TString<UTF8>> scope;
            ValidateLevel(level, scope);
        }

        ParseState state;
        EnterLevel(state, level);

        for (uint64_t index = 1; index < arguments.Count(); ++index)
        {
            const TString<UTF8> upper = ToUpperAscii(arguments[index]);
            const bool matched = !upper.IsEmpty() && upper[0] == '/' ? MatchSlash(state, arguments, fromFile, index, upper)
                                                                     : MatchPlain(state, arguments[index], upper);
            if (!matched)
                return Failed;
        }

        while (!state.commands.IsEmpty())
        {
            const Command* fallback = DefaultCommand(state.commands);
            if (fallback == nullptr)
            {
                PrintError(stderr, "A command was expected but none was given"_sv);
                return Failed;
            }
            Choose(state, *fallback);
        }

        if (ReportMissing(state))
            return Failed;

        for (const Command* command : state.chosen)
            if (command->handler)
                command->handler();
        return Continue;
    }
}
