/*
 * Builds the descriptions of command-line arguments and checks that a tree of them is unambiguous.
 * The Make functions fill in one description each, and ArgumentHandler holds one of the six kinds
 * in shared storage, with m_kind telling which is alive. ValidateLevel walks a level and the
 * sub-levels of its commands, collecting the names of switches, options and flags in one scope
 * array that is cut back as each level ends. A broken rule is reported by throwing
 * InvalidArgument.
 */
#include "core/CommandLine.h"

#include "core/Exception.h"
#include "core/Format.h"

#include <utility>

namespace core::CommandLine
{
    namespace
    {
        // Steps by whole code points, with NextBounded moving the cursor on. An empty name has no
        // hyphen and passes, so a caller that needs a name must test for that itself.
        bool HasHyphen(TStringView<UTF8> name) noexcept
        {
            const char* cursor = name.Begin();
            while (cursor < name.End())
                if (Utf8::NextBounded(cursor, name.End()) == '-')
                    return true;
            return false;
        }

        [[noreturn]] void Fail(TStringView<UTF8> message) { throw InvalidArgument(message); }

        // The name takes the place of {0} in the pattern.
        [[noreturn]] void Fail(TStringView<UTF8> pattern, TStringView<UTF8> name)
        {
            throw InvalidArgument(FormatToString(pattern, name).View());
        }

        constexpr TStringView<UTF8> HyphenMessage =
            "'{0}' cannot have a '-' in its name, which ends the off form of a flag"_sv;

        bool ScopeContains(const Array<TString<UTF8>>& scope, TStringView<UTF8> name) noexcept
        {
            for (const TString<UTF8>& entry : scope)
                if (entry.View().Equals(name))
                    return true;
            return false;
        }

        // The short name of a switch, option or flag: '-' is refused, and the
        // name is declared unless declareAlways is false and it spells the
        // name itself.
        void DeclareShortName(Array<TString<UTF8>>& scope, char shortName, TStringView<UTF8> name, bool declareAlways)
        {
            // Zero stands for no short name, which is also what ArgumentHandler::ShortName gives
            // for kinds that cannot have one.
            if (shortName == 0)
                return;
            const TString<UTF8> text = ShortNameText(shortName);
            // Validate has already declared the long name, so declaring an equal short name is
            // bound to throw. An option named V with short name V skips the call and passes, while
            // a switch of that form is refused.
            if (declareAlways || !text.View().Equals(name))
                DeclareName(scope, text.View());
        }

        // Restores the scope's length however the level's check ends.
        class ScopeMark
        {
        public:
            explicit ScopeMark(Array<TString<UTF8>>& scope) noexcept : m_scope(scope), m_count(scope.Count()) {}
            ~ScopeMark()
            {
                // With 3 names on entry and 5 at the end, entries 3 and 4 are destroyed and the
                // count returns to 3. This runs during a throw as well, so the caller's scope
                // never keeps names of a level that failed.
                if (m_scope.Count() > m_count)
                {
                    m_scope.DestroyRange(m_count, m_scope.Count());
                    m_scope.SetCount(m_count);
                }
            }
            // A copy that ended early would cut the scope while its level is still being checked.
            ScopeMark(const ScopeMark&) = delete;
            ScopeMark& operator=(const ScopeMark&) = delete;

        private:
            Array<TString<UTF8>>& m_scope;
            uint64_t m_count;
        };

        // The levels being checked, outermost first: a command whose sub-level
        // leads back into one of them would make every walk endless.
        struct Enclosing
        {
            // Links to the record in the calling Validate frame, null for the outermost level. The
            // chain is valid only while those calls are running.
            const Enclosing* outer;
            // The address of the level's first handler serves as the identity of the level.
            const ArgumentHandler* begin;
        };

        // Works in two passes: the first checks the level's own handlers and declares their names,
        // the second goes down into the sub-levels. Names declared here stay in scope during the
        // descent, so a sub-level cannot reuse an option name of an enclosing level. Two sibling
        // sub-levels can use the same name, because each call removes its own on return.
        void Validate(Level level, Array<TString<UTF8>>& scope, const Enclosing* outer)
        {
            const ScopeMark mark(scope);
            const Enclosing self{outer, level.begin()};
            bool commandSeen = false;
            bool restSeen = false;
            bool optionalSeen = false;
            bool defaultSeen = false;
            // Command names are kept apart from the scope, so they must differ only within one
            // level and may equal the name of an option. The views point into the handlers, which
            // must stay unchanged during the check.
            Array<TStringView<UTF8>> commandNames;

            for (const ArgumentHandler& handler : level)
            {
                switch (handler.GetKind())
                {
                case ArgumentHandler::Kind::Command:
                {
                    const Command& command = handler.AsCommand();
                    if (command.name.IsEmpty())
                        Fail("A command must have a name, the one taken when none is given being marked with "
                             "Flags::DEFAULT rather than left unnamed"_sv);
                    if (HasHyphen(command.name))
                        Fail(HyphenMessage, command.name);
                    for (const TStringView<UTF8>& seen : commandNames)
                        if (seen.Equals(command.name))
                            Fail("Found more than one command named '{0}' on the same level"_sv, command.name);
                    commandNames.PushBack(command.name.View());
                    // A level may have no default command, but not two, since the choice would
                    // then be open.
                    if ((command.flags & DEFAULT) != 0)
                    {
                        if (defaultSeen)
                            Fail("Found more than one command to take when none is given on the same level"_sv);
                        defaultSeen = true;
                    }
                    commandSeen = true;
                    break;
                }
                case ArgumentHandler::Kind::Positional:
                {
                    const Positional& positional = handler.AsPositional();
                    if (HasHyphen(positional.name))
                        Fail(HyphenMessage, positional.name);
                    // The order of the handlers in the level matters here: once a Rest or a
                    // command has been seen, a further positional is refused.
                    if (restSeen)
                        Fail("Rest type argument handler must appear after all positional arguments"_sv);
                    if (commandSeen)
                        Fail("Positional arguments must appear before the commands of their level"_sv);
                    const bool optional = (positional.flags & OPTIONAL) != 0;
                    // Required, optional, optional passes; required, optional, required throws at
                    // the third, as a single value left over could belong to either of the last
                    // two.
                    if (optionalSeen && !optional)
                        Fail("Optional positional arguments must appear after all required ones"_sv);
                    if (optional)
                        optionalSeen = true;
                    break;
                }
                case ArgumentHandler::Kind::Rest:
                {
                    const Rest& rest = handler.AsRest();
                    if (HasHyphen(rest.name))
                        Fail(HyphenMessage, rest.name);
                    // A Rest after a command is not caught here but by the test after the loop,
                    // which does not depend on their order.
                    if (restSeen)
                        Fail("Found more than one Rest type argument handler"_sv);
                    restSeen = true;
                    break;
                }
                case ArgumentHandler::Kind::Switch:
                case ArgumentHandler::Kind::Option:
                case ArgumentHandler::Kind::Flag:
                {
                    const char shortName = handler.ShortName();
                    // DeclareName would refuse the hyphen too, but with the message about long
                    // names, so this test comes first.
                    if (shortName == '-')
                        Fail("'-' cannot be a short name, it being what ends the off form of a flag"_sv);
                    // The long name must be declared before the short one, because
                    // DeclareShortName counts on finding it in the scope when the two are equal.
                    DeclareName(scope, handler.Name());
                    // A switch declares its short name even when it spells the
                    // name, so that such a switch is refused; an option or a
                    // flag may repeat its one-letter name as its short name.
                    DeclareShortName(scope, shortName, handler.Name(),
                                     handler.GetKind() == ArgumentHandler::Kind::Switch);
                    break;
                }
                }
            }

            // These tests wait for the end of the loop because a command may follow the Rest or
            // the optional positional that it conflicts with.
            if (commandSeen)
            {
                if (restSeen)
                    Fail("A level with commands cannot have a Rest type argument handler, which would swallow the "
                         "command"_sv);
                if (optionalSeen)
                    Fail("A level with commands cannot have optional positional arguments, which an omitted one "
                         "would be indistinguishable from"_sv);
            }

            // A separate pass, so that the names of the whole level are in scope before any
            // sub-level is checked. An option listed after a command still clashes with one of the
            // same name inside that command.
            for (const ArgumentHandler& handler : level)
            {
                if (handler.GetKind() != ArgumentHandler::Kind::Command)
                    continue;
                const Command& command = handler.AsCommand();
                // An empty sub-level has nothing to check and no first handler to identify it by.
                if (command.subLevel.IsEmpty())
                    continue;
                // Starts at this level itself, so a command that leads straight back to its own
                // level is found at the first step. If A leads to B and B to A, the check of B
                // finds A one step out. Two sibling commands may share a sub-level, since siblings
                // are not in the chain.
                for (const Enclosing* e = &self; e != nullptr; e = e->outer)
                    if (e->begin == command.subLevel.begin())
                        Fail("The command '{0}' leads back into a level that encloses it"_sv, command.name);
                Validate(command.subLevel, scope, &self);
            }
        }
    }

    // ---- ArgumentHandler ---------------------------------------------------

    ArgumentHandler::ArgumentHandler(ArgumentHandler&& other) noexcept { MoveFrom(std::move(other)); }

    // The two sides may hold different kinds, so the old member is destroyed and a new one built
    // rather than assigned. Without the self test, Destroy would end the very value about to be
    // moved.
    ArgumentHandler& ArgumentHandler::operator=(ArgumentHandler&& other) noexcept
    {
        if (this != &other)
        {
            Destroy();
            MoveFrom(std::move(other));
        }
        return *this;
    }

    ArgumentHandler::~ArgumentHandler() { Destroy(); }

    // Expects no live member in this object, as in the move constructor or just after Destroy;
    // otherwise the old member would be overwritten without its destructor running. The other
    // object keeps its kind and a moved-from member, which its own destructor still ends.
    void ArgumentHandler::MoveFrom(ArgumentHandler&& other) noexcept
    {
        m_kind = other.m_kind;
        switch (m_kind)
        {
        case Kind::Command:
            new (&m_command) Command(std::move(other.m_command));
            break;
        case Kind::Positional:
            new (&m_positional) Positional(std::move(other.m_positional));
            break;
        case Kind::Rest:
            new (&m_rest) Rest(std::move(other.m_rest));
            break;
        case Kind::Switch:
            new (&m_switch) Switch(std::move(other.m_switch));
            break;
        case Kind::Option:
            new (&m_option) Option(std::move(other.m_option));
            break;
        case Kind::Flag:
            new (&m_flag) Flag(std::move(other.m_flag));
            break;
        }
    }

    // Ends the member that m_kind names and leaves m_kind as it was, so a second call would
    // destroy the same member twice. It must be followed by MoveFrom or by the end of the object.
    // A new kind needs a case here, in MoveFrom and in the accessors below.
    void ArgumentHandler::Destroy() noexcept
    {
        switch (m_kind)
        {
        case Kind::Command:
            m_command.~Command();
            break;
        case Kind::Positional:
            m_positional.~Positional();
            break;
        case Kind::Rest:
            m_rest.~Rest();
            break;
        case Kind::Switch:
            m_switch.~Switch();
            break;
        case Kind::Option:
            m_option.~Option();
            break;
        case Kind::Flag:
            m_flag.~Flag();
            break;
        }
    }

    // The reference points into the active member and is no longer valid once the handler is
    // destroyed or assigned to. Flag leaves the switch for the final return, so that every path
    // returns something.
    const TString<UTF8>& ArgumentHandler::Name() const noexcept
    {
        switch (m_kind)
        {
        case Kind::Command:
            return m_command.name;
        case Kind::Positional:
            return m_positional.name;
        case Kind::Rest:
            return m_rest.name;
        case Kind::Switch:
            return m_switch.name;
        case Kind::Option:
            return m_option.name;
        case Kind::Flag:
            break;
        }
        return m_flag.name;
    }

    const TString<UTF8>& ArgumentHandler::Description() const noexcept
    {
        switch (m_kind)
        {
        case Kind::Command:
            return m_command.description;
        case Kind::Positional:
            return m_positional.description;
        case Kind::Rest:
            return m_rest.description;
        case Kind::Switch:
            return m_switch.description;
        case Kind::Option:
            return m_option.description;
        case Kind::Flag:
            break;
        }
        return m_flag.description;
    }

    uint8_t ArgumentHandler::GetFlags() const noexcept
    {
        switch (m_kind)
        {
        case Kind::Command:
            return m_command.flags;
        case Kind::Positional:
            return m_positional.flags;
        case Kind::Rest:
            // Rest carries no flags of its own, so it reports none set.
            return 0;
        case Kind::Switch:
            return m_switch.flags;
        case Kind::Option:
            return m_option.flags;
        case Kind::Flag:
            break;
        }
        return m_flag.flags;
    }

    char ArgumentHandler::ShortName() const noexcept
    {
        switch (m_kind)
        {
        case Kind::Switch:
            return m_switch.shortName;
        case Kind::Option:
            return m_option.shortName;
        case Kind::Flag:
            return m_flag.shortName;
        default:
            return 0;
        }
    }

    // ---- Builders ------------------------------------------------------------

    Rest MakeRest(TStringView<UTF8> name, TStringView<UTF8> description, Function<void(TStringView<UTF8>)> handler)
    {
        return Rest{TString<UTF8>(name), TString<UTF8>(description), std::move(handler)};
    }

    // The name is stored in ASCII upper case, verbose becoming VERBOSE, as for options, flags and
    // commands; the names of positionals and Rest keep their case. The two zeros leave the switch
    // without flags and without a short name.
    Switch MakeSwitch(TStringView<UTF8> name, TStringView<UTF8> description, Function<void()> handler)
    {
        return Switch{0, ToUpperAscii(name), TString<UTF8>(description), std::move(handler), 0};
    }

    // Exactly one value name goes with handler, and twoValueHandler stays as Option's default
    // leaves it. The overload below fills two value names and twoValueHandler instead, so the
    // number of names agrees with the handler that is set.
    Option MakeOption(TStringView<UTF8> name, TStringView<UTF8> description, TStringView<UTF8> valueName,
                      Function<void(TStringView<UTF8>)> handler)
    {
        Option option;
        option.name = ToUpperAscii(name);
        option.description = description;
        option.valueNames.PushBack(TString<UTF8>(valueName));
        option.handler = std::move(handler);
        return option;
    }

    Option MakeOption(TStringView<UTF8> name, TStringView<UTF8> description, TStringView<UTF8> firstValueName,
                      TStringView<UTF8> secondValueName, Function<void(TStringView<UTF8>, TStringView<UTF8>)> handler)
    {
        Option option;
        option.name = ToUpperAscii(name);
        option.description = description;
        option.valueNames.Reserve(2);
        option.valueNames.PushBack(TString<UTF8>(firstValueName));
        option.valueNames.PushBack(TString<UTF8>(secondValueName));
        option.twoValueHandler = std::move(handler);
        return option;
    }

    Flag MakeFlag(TStringView<UTF8> name, TStringView<UTF8> description, Function<void(bool)> handler)
    {
        return Flag{0, ToUpperAscii(name), TString<UTF8>(description), std::move(handler), 0};
    }

    Positional MakePositional(TStringView<UTF8> name, TStringView<UTF8> description,
                              Function<void(TStringView<UTF8>)> handler, uint8_t flags)
    {
        return Positional{TString<UTF8>(name), TString<UTF8>(description), std::move(handler), flags};
    }

    // Nothing is checked here: an empty name, a hyphen or a second default is found only when the
    // level holding the command is validated. Validate compares the begin() of this sub-level with
    // those of the enclosing levels.
    Command MakeCommand(TStringView<UTF8> name, TStringView<UTF8> description, Level subLevel, Function<void()> handler,
                        uint8_t flags)
    {
        return Command{ToUpperAscii(name), TString<UTF8>(description), subLevel, std::move(handler), flags};
    }

    // ---- Checks ----------------------------------------------------------------

    TString<UTF8> ShortNameText(char shortName)
    {
        // Sign-extended to a code point, a byte of 0x80 or above would name
        // no character at all.
        if (static_cast<unsigned char>(shortName) >= 0x80)
            ThrowInvalidArgument();
        // The length is given because no NUL follows the single character.
        return TString<UTF8>(&shortName, 1);
    }

    // Both tests come before the name is added, so a refused name leaves the scope as it was. The
    // scope gets its own copy of the text.
    void DeclareName(Array<TString<UTF8>>& scope, TStringView<UTF8> name)
    {
        if (HasHyphen(name))
            Fail(HyphenMessage, name);
        if (ScopeContains(scope, name))
            Fail("'{0}' has the same name as an argument already in scope"_sv, name);
        scope.PushBack(TString<UTF8>(name));
    }

    // Names already in the scope count as taken, so a caller can reserve some beforehand. On
    // return or throw the scope is back at the length it had.
    void ValidateLevel(Level level, Array<TString<UTF8>>& scope) { Validate(level, scope, nullptr); }
}
