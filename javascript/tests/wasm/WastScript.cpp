/*
 * Turns the text of a WebAssembly test script into a flat list of commands in source order.
 * ReadScript has the tokenizer build the whole tree of S-expressions first, then makes one command
 * of each top-level item, chosen by its leading atom, while ReadModule and ReadAction fill in the
 * nested parts. The first error stops the work: each helper returns false to its caller, and the
 * error text names a line. Arguments and expected results stay expressions and module contents
 * stay raw bytes, so no WebAssembly is decoded or run here.
 */
#include "javascript/tests/wasm/WastScript.h"

#include <cstddef>

namespace javascript::wasm::test
{
    const std::string& SExpr::Head() const
    {
        // The result is a reference, so the empty answer needs an object that outlives the call.
        // Atoms, strings, empty lists and lists that start with another list all give it, which
        // lets callers compare heads without checking the shape first.
        static const std::string none;
        if (kind != Kind::List || items.empty() || items[0].kind != Kind::Atom)
            return none;
        return items[0].text;
    }

    namespace
    {
        // Reads the text once from front to back. The position and line only move forward, so one
        // object serves one ReadAll.
        class Tokenizer
        {
        public:
            explicit Tokenizer(const std::string& text) : m_text(text) {}

            // Keeps the open lists on a stack of its own instead of recursing, so deep nesting
            // does not use up the call stack here. For "(a (b))" the outer list is pushed and gets
            // a, then the inner one is pushed and gets b. The first closing parenthesis moves the
            // inner list into the outer, and the second moves the outer into out.
            bool ReadAll(std::vector<SExpr>& out, std::string& error)
            {
                std::vector<SExpr> stack;
                for (;;)
                {
                    // Fails only on an unclosed block comment. Reaching the end of the text counts
                    // as success, hence the separate test for the end below.
                    if (!SkipSpace(error))
                        return false;
                    if (m_at >= m_text.size())
                        break;
                    const char c = m_text[m_at];
                    if (c == '(')
                    {
                        ++m_at;
                        SExpr list;
                        // The line of the opening parenthesis, which ReadScript later reports for
                        // a malformed command.
                        list.line = m_line;
                        stack.push_back(std::move(list));
                        continue;
                    }
                    if (c == ')')
                    {
                        ++m_at;
                        if (stack.empty())
                            return Fail(error, "unbalanced closing parenthesis");
                        // The list must leave the stack before Place runs, because Place takes the
                        // new top as its parent.
                        SExpr done = std::move(stack.back());
                        stack.pop_back();
                        Place(stack, out, std::move(done));
                        continue;
                    }
                    SExpr token;
                    token.line = m_line;
                    if (c == '"')
                    {
                        token.kind = SExpr::Kind::String;
                        if (!ReadString(token.text, error))
                            return false;
                    }
                    else
                    {
                        token.kind = SExpr::Kind::Atom;
                        const size_t start = m_at;
                        while (m_at < m_text.size() && !IsDelimiter(m_text[m_at]))
                            ++m_at;
                        token.text = m_text.substr(start, m_at - start);
                    }
                    Place(stack, out, std::move(token));
                }
                // Lists still open at the end were never placed in out. The message gives the line
                // where the text ended, not where the list began.
                if (!stack.empty())
                    return Fail(error, "unclosed parenthesis");
                return true;
            }

        private:
            static bool IsDelimiter(char c)
            {
                // A quote and a semicolon also end an atom, so a string or comment may follow it
                // without a space.
                return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '"' || c == ';';
            }

            static void Place(std::vector<SExpr>& stack, std::vector<SExpr>& out, SExpr&& item)
            {
                if (stack.empty())
                    out.push_back(std::move(item));
                else
                    stack.back().items.push_back(std::move(item));
            }

            // Reports the line reached so far and returns false, so that a caller can fail in a
            // single return statement.
            bool Fail(std::string& error, const char* message) const
            {
                error = std::string(message) + " at line " + std::to_string(m_line);
                return false;
            }

            bool SkipSpace(std::string& error)
            {
                while (m_at < m_text.size())
                {
                    const char c = m_text[m_at];
                    if (c == '\n')
                    {
                        ++m_line;
                        ++m_at;
                    }
                    else if (c == ' ' || c == '\t' || c == '\r')
                    {
                        ++m_at;
                    }
                    else if (c == ';' && m_at + 1 < m_text.size() && m_text[m_at + 1] == ';')
                    {
                        // Stops in front of the newline, which the first branch then consumes and
                        // counts.
                        while (m_at < m_text.size() && m_text[m_at] != '\n')
                            ++m_at;
                    }
                    else if (c == '(' && m_at + 1 < m_text.size() && m_text[m_at + 1] == ';')
                    {
                        // Block comments nest.
                        int depth = 0;
                        // The first pass takes the opening mark itself and raises depth to 1,
                        // which is why the test comes last. For "(; a (; b ;) ;)" depth goes 1, 2,
                        // 1, 0.
                        do
                        {
                            // Both marks are two characters long, so a single remaining character
                            // cannot close the comment. A comment that ends exactly at the end of
                            // the text has already left the loop by then.
                            if (m_at + 1 >= m_text.size())
                                return Fail(error, "unclosed block comment");
                            if (m_text[m_at] == '(' && m_text[m_at + 1] == ';')
                            {
                                ++depth;
                                // Skipping both characters keeps "(;)" from counting as an opening
                                // and a closing that share the semicolon.
                                m_at += 2;
                            }
                            else if (m_text[m_at] == ';' && m_text[m_at + 1] == ')')
                            {
                                --depth;
                                m_at += 2;
                            }
                            else
                            {
                                if (m_text[m_at] == '\n')
                                    ++m_line;
                                ++m_at;
                            }
                        } while (depth > 0);
                    }
                    else
                    {
                        return true;
                    }
                }
                return true;
            }

            // Gives -1 for anything but a hex digit, which callers test before using the value.
            static int HexValue(char c)
            {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            }

            // Writes one to four bytes by the size of the code point, six bits in each byte after
            // the first. 0x20AC takes the three-byte branch and gives E2 82 AC.
            static void AppendUtf8(std::string& out, uint32_t codePoint)
            {
                if (codePoint < 0x80)
                {
                    out.push_back(static_cast<char>(codePoint));
                }
                else if (codePoint < 0x800)
                {
                    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
                    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
                }
                else if (codePoint < 0x10000)
                {
                    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
                    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
                }
                else
                {
                    out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
                    out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
                }
            }

            // Collects bytes rather than characters, which is how binary modules arrive: "\00asm"
            // becomes the four bytes 00 61 73 6D. Zero bytes are ordinary content, so the length
            // of out counts and not a terminator.
            bool ReadString(std::string& out, std::string& error)
            {
                ++m_at; // the opening quote
                while (m_at < m_text.size())
                {
                    const char c = m_text[m_at++];
                    if (c == '"')
                        return true;
                    // A line break inside a string is kept as content, but still has to be counted
                    // for later messages.
                    if (c == '\n')
                        ++m_line;
                    if (c != '\\')
                    {
                        out.push_back(c);
                        continue;
                    }
                    // A backslash as the very last character leaves the loop and ends as an
                    // unclosed string. The breaks further down leave only the switch.
                    if (m_at >= m_text.size())
                        break;
                    const char e = m_text[m_at++];
                    switch (e)
                    {
                    case 't': out.push_back('\t'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case '"': out.push_back('"'); break;
                    case '\'': out.push_back('\''); break;
                    case '\\': out.push_back('\\'); break;
                    case 'u':
                    {
                        if (m_at >= m_text.size() || m_text[m_at] != '{')
                            return Fail(error, "malformed \\u escape");
                        ++m_at;
                        uint32_t codePoint = 0;
                        while (m_at < m_text.size() && m_text[m_at] != '}')
                        {
                            const int digit = HexValue(m_text[m_at++]);
                            if (digit < 0 || codePoint > 0x10FFFF)
                                return Fail(error, "malformed \\u escape");
                            codePoint = codePoint * 16 + static_cast<uint32_t>(digit);
                        }
                        // The digit loop also stops at the end of the text, so the closing brace
                        // has to be confirmed before it is skipped.
                        if (m_at >= m_text.size())
                            return Fail(error, "malformed \\u escape");
                        ++m_at;
                        AppendUtf8(out, codePoint);
                        break;
                    }
                    default:
                    {
                        // Any other escape is two hex digits, the first already read as e. The
                        // second is only looked at until both prove valid. For "\6d" that is 6 *
                        // 16 + 13 = 109, the letter m. None of the letters handled above is a hex
                        // digit, so the two forms cannot clash.
                        const int high = HexValue(e);
                        const int low = m_at < m_text.size() ? HexValue(m_text[m_at]) : -1;
                        if (high < 0 || low < 0)
                            return Fail(error, "malformed escape in a string");
                        ++m_at;
                        out.push_back(static_cast<char>(high * 16 + low));
                        break;
                    }
                    }
                }
                return Fail(error, "unclosed string");
            }

            // A reference, not a copy: the text must outlive the tokenizer.
            const std::string& m_text;
            size_t m_at = 0;
            uint32_t m_line = 1;
        };

        // Only an atom can be a name. A quoted string that starts with a dollar sign is not one,
        // which lets ReadAction tell a module name from a field.
        bool IsName(const SExpr& item) { return item.kind == SExpr::Kind::Atom && !item.text.empty() && item.text[0] == '$'; }

        // (module ...): its names, form and bytes.
        bool ReadModule(const SExpr& list, WastModule& module, bool& quote)
        {
            size_t i = 1;
            quote = false;
            // ReadScript handles a top-level instance itself, so this branch serves modules nested
            // in assertions. Names that are not given leave their fields untouched, and no bytes
            // are read.
            if (i < list.items.size() && list.items[i].IsAtom("instance"))
            {
                module.instance = true;
                if (i + 1 < list.items.size())
                    module.name = list.items[i + 1].text;
                if (i + 2 < list.items.size())
                    module.instanceOf = list.items[i + 2].text;
                return true;
            }
            // Only sets a flag and moves on: the name and the form are read after it as for a
            // plain module.
            if (i < list.items.size() && list.items[i].IsAtom("definition"))
            {
                module.definition = true;
                ++i;
            }
            if (i < list.items.size() && IsName(list.items[i]))
                module.name = list.items[i++].text;
            if (i < list.items.size() && list.items[i].IsAtom("binary"))
            {
                module.binary = true;
                ++i;
            }
            else if (i < list.items.size() && list.items[i].IsAtom("quote"))
            {
                quote = true;
                ++i;
            }
            else
            {
                // Modules written directly as text, and a module with no form at all, are refused
                // here. Only binary and quoted ones carry their content as strings.
                return false;
            }
            for (; i < list.items.size(); ++i)
            {
                if (list.items[i].kind != SExpr::Kind::String)
                    return false;
                // The strings are joined with nothing between them, so "\00asm" "\01\00\00\00"
                // gives one run of 8 bytes. No strings at all is accepted and leaves the bytes
                // empty.
                module.bytes += list.items[i].text;
            }
            return true;
        }

        // Reads (invoke $m "f" args...) or (get $m "g"), where the module name may be left out.
        // False means another head or no field string in its place.
        bool ReadAction(const SExpr& list, WastAction& action)
        {
            const std::string& head = list.Head();
            if (head != "invoke" && head != "get")
                return false;
            action.invoke = head == "invoke";
            size_t i = 1;
            if (i < list.items.size() && IsName(list.items[i]))
                action.module = list.items[i++].text;
            if (i >= list.items.size() || list.items[i].kind != SExpr::Kind::String)
                return false;
            action.field = list.items[i++].text;
            // Arguments are copied as expressions, unchecked, and the same loop runs for get.
            for (; i < list.items.size(); ++i)
                action.arguments.push_back(list.items[i]);
            return true;
        }

        // The expected message of an assertion is its last item. When the list ends in something
        // else, such as the action itself, the result is empty and not an error.
        std::string LastString(const SExpr& list)
        {
            if (!list.items.empty() && list.items.back().kind == SExpr::Kind::String)
                return list.items.back().text;
            return std::string();
        }
    }

    // Appends to out. After a failure, out may already hold the top-level items completed before
    // the error.
    bool ReadSExpressions(const std::string& text, std::vector<SExpr>& out, std::string& error)
    {
        Tokenizer tokenizer(text);
        return tokenizer.ReadAll(out, error);
    }

    bool ReadScript(const std::string& text, std::vector<WastCommand>& commands, std::string& error)
    {
        std::vector<SExpr> top;
        // The whole text is read before the first command is made, so a syntax error anywhere
        // yields no commands. A malformed command found later leaves the ones before it in the
        // caller's list.
        if (!ReadSExpressions(text, top, error))
            return false;
        for (const SExpr& item : top)
        {
            WastCommand command;
            command.line = item.line;
            const std::string& head = item.Head();
            bool quote = false;
            // Names the line where the command starts, as the tokenizer has long since reached the
            // end of the text.
            auto fail = [&](const char* what) {
                error = std::string(what) + " at line " + std::to_string(item.line);
                return false;
            };
            if (head == "module")
            {
                // Must be tested before ReadModule, which would accept this form and let it pass
                // as a plain module. In (module instance $i $m), $i goes to instanceName and $m to
                // registerName, the field that a register command uses for its string.
                if (item.items.size() >= 2 && item.items[1].IsAtom("instance"))
                {
                    command.kind = CommandKind::ModuleInstance;
                    if (item.items.size() > 2)
                        command.instanceName = item.items[2].text;
                    if (item.items.size() > 3)
                        command.registerName = item.items[3].text;
                }
                else
                {
                    if (!ReadModule(item, command.module, quote))
                        return fail("a module that is neither binary nor quoted");
                    command.kind = quote ? CommandKind::ModuleQuote : CommandKind::Module;
                }
            }
            else if (head == "register")
            {
                command.kind = CommandKind::Register;
                if (item.items.size() < 2 || item.items[1].kind != SExpr::Kind::String)
                    return fail("register without a name");
                command.registerName = item.items[1].text;
                // The instance is optional: with (register "m") alone, instanceName is left as it
                // was created.
                if (item.items.size() > 2)
                    command.instanceName = item.items[2].text;
            }
            else if (head == "invoke" || head == "get")
            {
                command.kind = CommandKind::Action;
                if (!ReadAction(item, command.action))
                    return fail("a malformed action");
            }
            else if (head == "assert_return" || head == "assert_trap" || head == "assert_exhaustion" ||
                     head == "assert_exception")
            {
                if (item.items.size() < 2)
                    return fail("an assertion without its action");
                const SExpr& inner = item.items[1];
                // assert_trap may wrap a module in place of an action, which gets a kind of its
                // own since there is nothing to invoke.
                if (head == "assert_trap" && inner.Head() == "module")
                {
                    command.kind = CommandKind::AssertTrapModule;
                    if (!ReadModule(inner, command.module, quote))
                        return fail("a malformed module");
                    // Looks at the assertion, not at the inner module, whose own last string would
                    // be module bytes.
                    command.failure = LastString(item);
                }
                else
                {
                    if (!ReadAction(inner, command.action))
                        return fail("a malformed action");
                    if (head == "assert_return")
                    {
                        command.kind = CommandKind::AssertReturn;
                        // Skips the head and the action. At least two items were checked above, so
                        // an assertion without results gives an empty range.
                        command.expected.assign(item.items.begin() + 2, item.items.end());
                    }
                    else
                    {
                        command.kind = head == "assert_trap"        ? CommandKind::AssertTrap
                                       : head == "assert_exhaustion" ? CommandKind::AssertExhaustion
                                                                     : CommandKind::AssertException;
                        // Only traps and exhaustion come with a message to compare, so for an
                        // exception failure stays unset.
                        if (head != "assert_exception")
                            command.failure = LastString(item);
                    }
                }
            }
            else if (head == "assert_malformed" || head == "assert_invalid" || head == "assert_unlinkable")
            {
                if (item.items.size() < 2 || item.items[1].Head() != "module")
                    return fail("a module assertion without its module");
                if (!ReadModule(item.items[1], command.module, quote))
                    return fail("a malformed module");
                // A quoted module takes precedence over the assertion's own kind:
                // (assert_malformed (module quote ...)) becomes ModuleQuote, the same kind as a
                // quoted module standing alone. The expected message is stored either way.
                command.kind = quote                           ? CommandKind::ModuleQuote
                               : head == "assert_malformed"    ? CommandKind::AssertMalformed
                               : head == "assert_invalid"      ? CommandKind::AssertInvalid
                                                               : CommandKind::AssertUnlinkable;
                command.failure = LastString(item);
            }
            else
            {
                // Unknown heads and stray top-level atoms are no error. They still become a
                // command with its line, so there is one command for every top-level item.
                command.kind = CommandKind::Other;
            }
            commands.push_back(std::move(command));
        }
        return true;
    }
}
