#include "core/CommandLine.h"

#include "core/Console.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/PathName.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef OPTIONAL

namespace core::CommandLine
{
    namespace
    {
        // Joins an option to its value names in the synopsis, so that the
        // wrapper, which breaks only at ASCII spaces, never parts them.
        constexpr TStringView<UTF8> NoBreakSpace = "\xC2\xA0"_sv;

        struct UsageRow
        {
            TString<UTF8> form;
            TStringView<UTF8> description;
            bool blankLineBefore;
        };

        struct UsageTable
        {
            Array<UsageRow> rows;
            // The widest form in code points, plus one.
            uint64_t width = 0;
        };

        void AddUsageRow(UsageTable& table, TString<UTF8>&& form, TStringView<UTF8> description,
                         bool blankLineBefore = false)
        {
            const uint64_t count = form.CodePointCount() + 1;
            if (count > table.width)
                table.width = count;
            table.rows.PushBack(UsageRow{static_cast<TString<UTF8>&&>(form), description, blankLineBefore});
        }

        // Whether SwitchForm gives the name alone.
        bool NameOnly(TStringView<UTF8> name, char shortName)
        {
            if (shortName == 0)
                return true;
            return ShortNameText(shortName).View().Equals(name);
        }

        // "[/NAME]" or "[/S|/NAME]" for a switch; "[/NAME<tail>]" or
        // "[[/S|/NAME]<tail>]" for an option or a flag.
        TString<UTF8> SwitchSynopsis(const ArgumentHandler& handler, TStringView<UTF8> tail)
        {
            const TString<UTF8>& name = handler.Name();
            if (NameOnly(name, handler.ShortName()))
                return FormatToString("[/{0}{1}]"_sv, name, tail);
            const TString<UTF8> shortText = ShortNameText(handler.ShortName());
            if (handler.GetKind() == ArgumentHandler::Kind::Switch)
                return FormatToString("[/{0}|/{1}]"_sv, shortText, name);
            return FormatToString("[[/{0}|/{1}]{2}]"_sv, shortText, name, tail);
        }

        TString<UTF8> PositionalForm(const Positional& positional)
        {
            return FormatToString((positional.flags & OPTIONAL) != 0 ? "[<{0}>]"_sv : "<{0}>"_sv, positional.name);
        }

        bool IsHidden(const ArgumentHandler& handler) noexcept { return (handler.GetFlags() & HIDDEN) != 0; }

        // The forms of the level's handlers, joined by single spaces.
        TString<UTF8> Synopsis(Level level)
        {
            bool hasDefault = false;
            for (const ArgumentHandler& handler : level)
                if (handler.GetKind() == ArgumentHandler::Kind::Command && (handler.AsCommand().flags & DEFAULT) != 0)
                    hasDefault = true;

            TString<UTF8> synopsis;
            bool commandWritten = false;
            auto add = [&synopsis](TStringView<UTF8> form) {
                if (!synopsis.IsEmpty())
                    synopsis.AppendView(" "_sv);
                synopsis.AppendView(form);
            };
            for (const ArgumentHandler& handler : level)
            {
                switch (handler.GetKind())
                {
                case ArgumentHandler::Kind::Positional:
                    add(PositionalForm(handler.AsPositional()));
                    break;
                case ArgumentHandler::Kind::Rest:
                    add(FormatToString("[{0}...]"_sv, handler.AsRest().name));
                    break;
                case ArgumentHandler::Kind::Switch:
                    if (!IsHidden(handler))
                        add(SwitchSynopsis(handler, TStringView<UTF8>()));
                    break;
                case ArgumentHandler::Kind::Option:
                    if (!IsHidden(handler))
                    {
                        TString<UTF8> values;
                        for (const TString<UTF8>& valueName : handler.AsOption().valueNames)
                            Format(values, "{0}<{1}>"_sv, NoBreakSpace, valueName);
                        add(SwitchSynopsis(handler, values));
                    }
                    break;
                case ArgumentHandler::Kind::Flag:
                    if (!IsHidden(handler))
                        add(SwitchSynopsis(handler, "[-]"_sv));
                    break;
                case ArgumentHandler::Kind::Command:
                    if (!commandWritten)
                        add(hasDefault ? "[<command>]"_sv : "<command>"_sv);
                    commandWritten = true;
                    break;
                }
            }
            return synopsis;
        }

        // The levels whose commands are being listed, outermost first.
        struct Enclosing
        {
            const Enclosing* outer;
            const ArgumentHandler* begin;
        };

        void CollectCommands(Level level, uint64_t depth, UsageTable& table, const Enclosing* outer)
        {
            const Enclosing self{outer, level.begin()};
            const TString<UTF8> indent = TString<UTF8>::Repeat("  "_sv, depth);
            for (const ArgumentHandler& commandHandler : level)
            {
                if (commandHandler.GetKind() != ArgumentHandler::Kind::Command)
                    continue;
                const Command& command = commandHandler.AsCommand();
                for (const Enclosing* e = &self; e != nullptr; e = e->outer)
                    if (!command.subLevel.IsEmpty() && e->begin == command.subLevel.begin())
                        throw InvalidArgument(
                            FormatToString("The command '{0}' leads back into a level that encloses it"_sv,
                                           command.name)
                                .View());
                const bool blank = !table.rows.IsEmpty();
                AddUsageRow(table, indent + command.name.View(), command.description, blank);
                for (const ArgumentHandler& handler : command.subLevel)
                {
                    switch (handler.GetKind())
                    {
                    case ArgumentHandler::Kind::Positional:
                        AddUsageRow(table,
                                    FormatToString("{0}  {1}"_sv, indent, PositionalForm(handler.AsPositional())),
                                    handler.Description());
                        break;
                    case ArgumentHandler::Kind::Rest:
                        AddUsageRow(table, FormatToString("{0}  {1}..."_sv, indent, handler.Name()),
                                    handler.Description());
                        break;
                    case ArgumentHandler::Kind::Switch:
                    case ArgumentHandler::Kind::Option:
                        if (!IsHidden(handler))
                            AddUsageRow(
                                table,
                                FormatToString("{0}  {1}"_sv, indent, SwitchForm(handler.Name(), handler.ShortName())),
                                handler.Description());
                        break;
                    case ArgumentHandler::Kind::Flag:
                        if (!IsHidden(handler))
                            AddUsageRow(table,
                                        FormatToString("{0}  {1}[-]"_sv, indent,
                                                       SwitchForm(handler.Name(), handler.ShortName())),
                                        handler.Description());
                        break;
                    case ArgumentHandler::Kind::Command:
                        break;
                    }
                }
                CollectCommands(command.subLevel, depth + 1, table, &self);
            }
        }

        // The rows of a table: the form padded to the table's width, then the
        // description wrapped in its column when the console leaves room.
        void WriteTable(detail::UsageOutput& output, const UsageTable& table, uint32_t consoleWidth)
        {
            const uint32_t width = table.width > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(table.width);
            for (const UsageRow& row : table.rows)
            {
                if (row.blankLineBefore)
                    output.Write("\n"_sv);
                output.Write(FormatToString("  {0w@1}  "_sv, row.form, width).View());
                if (!row.description.IsEmpty())
                {
                    if (table.width + 6 < consoleWidth)
                        output.WriteWrapped(static_cast<uint32_t>(consoleWidth - table.width - 6), row.description);
                    else
                        output.Write(row.description);
                }
                output.Write("\n"_sv);
            }
        }

        class ConsoleOutput final : public detail::UsageOutput
        {
        public:
            explicit ConsoleOutput(std::FILE* stream) noexcept : m_stream(stream) {}
            void Write(TStringView<UTF8> text) override { WriteConsoleText(m_stream, text); }
            void WriteWrapped(uint32_t lineWidth, TStringView<UTF8> text) override
            {
                WriteWrappedText(m_stream, lineWidth, text);
            }

        private:
            std::FILE* m_stream;
        };

        class TextOutput final : public detail::UsageOutput
        {
        public:
            void Write(TStringView<UTF8> text) override { m_text.AppendView(text); }
            void WriteWrapped(uint32_t, TStringView<UTF8> text) override { m_text.AppendView(text); }

            TString<UTF8> m_text;
        };
    }

    TString<UTF8> SwitchForm(TStringView<UTF8> name, char shortName)
    {
        if (NameOnly(name, shortName))
            return FormatToString("/{0}"_sv, name);
        return FormatToString("/{0}, /{1}"_sv, ShortNameText(shortName), name);
    }

    namespace detail
    {
        uint32_t ConsoleWidth()
        {
            CONSOLE_SCREEN_BUFFER_INFO info;
            if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) || info.dwSize.X <= 0)
                return 0;
            return static_cast<uint32_t>(info.dwSize.X);
        }

        void WriteUsage(UsageOutput& output, Level level, TStringView<UTF8> programPath, TStringView<UTF8> description,
                        uint32_t consoleWidth)
        {
            if (!description.IsEmpty())
            {
                if (consoleWidth < 5)
                {
                    output.Write(FormatToString("{0}\n\n"_sv, description).View());
                }
                else
                {
                    output.Write("  "_sv);
                    output.WriteWrapped(consoleWidth - 4, description);
                    output.Write("\n\n"_sv);
                }
            }

            output.Write("Usage:\n\n"_sv);
            const PathName program(programPath);
            const TStringView<UTF8> name = program.Stem();
            output.Write(FormatToString("  {0}"_sv, name).View());

            const TString<UTF8> synopsis = Synopsis(level);
            if (!synopsis.IsEmpty())
            {
                output.Write(" "_sv);
                const uint64_t nameLength = name.CodePointCount();
                if (nameLength + 4 < consoleWidth)
                    output.WriteWrapped(static_cast<uint32_t>(consoleWidth - nameLength - 4), synopsis);
                else
                    output.Write(synopsis);
            }
            output.Write("\n"_sv);
            output.Write(FormatToString("  {0} /?\n\n"_sv, name).View());

            UsageTable arguments;
            for (const ArgumentHandler& handler : level)
            {
                switch (handler.GetKind())
                {
                case ArgumentHandler::Kind::Positional:
                    AddUsageRow(arguments, PositionalForm(handler.AsPositional()), handler.Description());
                    break;
                case ArgumentHandler::Kind::Rest:
                    AddUsageRow(arguments, FormatToString("{0}..."_sv, handler.Name()), handler.Description());
                    break;
                case ArgumentHandler::Kind::Switch:
                case ArgumentHandler::Kind::Option:
                    if (!IsHidden(handler))
                        AddUsageRow(arguments, SwitchForm(handler.Name(), handler.ShortName()), handler.Description());
                    break;
                case ArgumentHandler::Kind::Flag:
                    if (!IsHidden(handler))
                        AddUsageRow(arguments,
                                    FormatToString("{0}[-]"_sv, SwitchForm(handler.Name(), handler.ShortName())),
                                    handler.Description());
                    break;
                case ArgumentHandler::Kind::Command:
                    break;
                }
            }
            WriteTable(output, arguments, consoleWidth);

            UsageTable commands;
            CollectCommands(level, 0, commands, nullptr);
            if (!commands.rows.IsEmpty())
            {
                output.Write("\nCommands:\n\n"_sv);
                WriteTable(output, commands, consoleWidth);
            }

            output.Write("\n  /?  Displays this help.\n"_sv);
        }
    }

    void PrintUsage(std::FILE* stream, Level level, TStringView<UTF8> programPath, TStringView<UTF8> description)
    {
        ConsoleOutput output(stream);
        detail::WriteUsage(output, level, programPath, description, detail::ConsoleWidth());
    }

    TString<UTF8> UsageText(Level level, TStringView<UTF8> programPath, TStringView<UTF8> description)
    {
        TextOutput output;
        detail::WriteUsage(output, level, programPath, description, 0);
        return static_cast<TString<UTF8>&&>(output.m_text);
    }
}
