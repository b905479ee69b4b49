// The macro half of the preprocessor: the macro table, #define and #undef,
// expansion, and the integer expressions of #if, #elif and #line.

#include "browser/webgl/glsl/Preprocessor.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        bool IsOnePunctuator(const PPToken& token, const char* text) noexcept
        {
            return token.kind == PPTokenKind::Punctuator && token.text.View() == core::StringView(text);
        }

        // The bare prefix counts too: "GL_" passes the length test and is reserved like "GL_x".
        bool StartsWithGL(core::StringView name) noexcept
        {
            return name.Length() >= 3 && name[0] == 'G' && name[1] == 'L' && name[2] == '_';
        }

        // These names are entered in the table with an empty body, because their value depends on
        // the place of use; ExpandMacro computes it there instead of copying a body.
        bool IsComputedMacro(core::StringView name) noexcept
        {
            return name == "__LINE__" || name == "__FILE__" || name == "__VERSION__";
        }

        // The flags keep their defaults, so a made token has no space before it and may still be
        // expanded.
        PPToken MakeToken(PPTokenKind kind, core::StringView text, int32_t line)
        {
            PPToken token;
            token.kind = kind;
            token.text = core::String(text);
            token.line = line;
            return token;
        }

        // ParseUnary throws the first when the tokens run out where an operand is due; the second
        // stands for a token that cannot start an operand and for tokens left over after a whole
        // expression.
        constexpr const char* ExprIncomplete = "incomplete expression in a conditional directive";
        constexpr const char* ExprInvalid = "invalid expression in a conditional directive";
    }

    Macro* Preprocessor::FindMacro(core::StringView name) noexcept
    {
        core::Ptr<Macro>* found = macros.Find(name);
        return found != nullptr ? found->Get() : nullptr;
    }

    void Preprocessor::DefineObjectMacro(core::StringView name, core::StringView value)
    {
        if (FindMacro(name) != nullptr)
            return;
        core::Ptr<Macro> macro = core::MakePtr<Macro>();
        macro->name = core::String(name);
        macro->predefined = 1;
        macro->body.PushBack(MakeToken(PPTokenKind::Number, value, 0));
        macros.Insert(core::String(name), std::move(macro));
    }

    void Preprocessor::DefinePredefinedMacros()
    {
        DefineObjectMacro("GL_ES", "1");
        if (options->fragment)
            DefineObjectMacro("GL_FRAGMENT_PRECISION_HIGH", "1");
        for (const core::String& extension : options->extensions)
            DefineObjectMacro(extension.View(), "1");
        // Only the names are recorded here, so that lookup, "defined" and the redefinition checks
        // treat them like other predefined macros.
        for (const char* name : {"__LINE__", "__FILE__", "__VERSION__"})
        {
            if (FindMacro(name) != nullptr)
                continue;
            core::Ptr<Macro> macro = core::MakePtr<Macro>();
            macro->name = core::String(name);
            macro->predefined = 1;
            macros.Insert(core::String(name), std::move(macro));
        }
    }

    // Builds the macro in a local and stores it only after every check has passed, so a refused
    // directive leaves the table as it was. The operands are the tokens after the directive's
    // name, beginning with the macro's own name.
    void Preprocessor::Define(const core::Array<PPToken>& operands, int32_t line)
    {
        const int32_t reported = ReportedLine(line);
        if (operands.IsEmpty() || operands[0].kind != PPTokenKind::Identifier)
            ThrowCompileError(reported, "#define takes the name of the macro");
        const core::String& name = operands[0].text;
        // "defined" must stay out of the table because EvaluateCondition recognizes it by its
        // spelling before any macro is expanded.
        if (StartsWithGL(name.View()) || name.View() == "defined")
            ThrowCompileError(reported, core::FormatToString("the macro name {0} is reserved", name));
        Macro* existing = FindMacro(name.View());
        if (existing != nullptr && existing->predefined)
            ThrowCompileError(reported, core::FormatToString("the predefined macro {0} cannot be redefined", name));

        Macro macro;
        macro.name = name;
        uint64_t i = 1;
        // Only a "(" directly after the name opens a parameter list. "#define A (1)" has a space
        // there, so A is an object-like macro with the three body tokens ( 1 ).
        if (operands.Count() > 1 && IsOnePunctuator(operands[1], "(") && !operands[1].spaceBefore)
        {
            macro.functionLike = 1;
            i = 2;
            // True while a parameter name must come next: at the start and after each comma. It
            // tells "()" and "(a)" from "(a,)".
            bool nameDue = true;
            for (;;)
            {
                if (i >= operands.Count())
                    ThrowCompileError(reported, "unterminated macro parameter list");
                const PPToken& token = operands[i++];
                // A closing parenthesis is accepted for an empty list or right after a name. In
                // "(a,)" a name is still due and the list is not empty, so the token falls through
                // to the identifier check and is refused.
                if (IsOnePunctuator(token, ")") && (macro.parameters.IsEmpty() || !nameDue))
                    break;
                if (nameDue)
                {
                    if (token.kind != PPTokenKind::Identifier)
                        ThrowCompileError(reported, "invalid macro parameter list");
                    for (const core::String& parameter : macro.parameters)
                        if (parameter.View() == token.text.View())
                            ThrowCompileError(reported, core::FormatToString("the macro parameter {0} is named twice", token.text));
                    macro.parameters.PushBack(token.text);
                    nameDue = false;
                }
                else
                {
                    if (!IsOnePunctuator(token, ","))
                        ThrowCompileError(reported, "invalid macro parameter list");
                    nameDue = true;
                }
            }
        }
        // Whatever is left is the body, and i already stands past the name or the parameter list.
        // An empty body is allowed and makes the macro expand to nothing.
        for (; i < operands.Count(); ++i)
        {
            if (IsOnePunctuator(operands[i], "##"))
                ThrowCompileError(reported, "token pasting is not in the language");
            macro.body.PushBack(operands[i]);
        }

        // Repeating a definition is allowed only if it matches in form, parameter names, body
        // spelling and spacing. "1+2" and "1 + 2" differ in the space before the plus sign and are
        // refused; the space before the first body token does not count, since it merely separates
        // the body from what precedes it.
        if (existing != nullptr)
        {
            bool same = existing->functionLike == macro.functionLike && existing->parameters.Count() == macro.parameters.Count() &&
                existing->body.Count() == macro.body.Count();
            for (uint64_t p = 0; same && p < macro.parameters.Count(); ++p)
                same = existing->parameters[p].View() == macro.parameters[p].View();
            for (uint64_t b = 0; same && b < macro.body.Count(); ++b)
                same = existing->body[b].text.View() == macro.body[b].text.View() &&
                    (b == 0 || existing->body[b].spaceBefore == macro.body[b].spaceBefore);
            if (!same)
                ThrowCompileError(reported, core::FormatToString("the macro {0} is defined again otherwise", name));
            // The old record stays in place, so pointers to it remain good.
            return;
        }
        core::Ptr<Macro> record = core::MakePtr<Macro>(std::move(macro));
        macros.Insert(core::String(name), std::move(record));
    }

    // A name that is not defined is accepted and ignored, unless it starts with "GL_", which is
    // refused whether or not such a macro exists.
    void Preprocessor::Undefine(const core::Array<PPToken>& operands, int32_t line)
    {
        const int32_t reported = ReportedLine(line);
        if (operands.Count() != 1 || operands[0].kind != PPTokenKind::Identifier)
            ThrowCompileError(reported, "#undef takes one identifier");
        const core::StringView name = operands[0].text.View();
        const Macro* macro = FindMacro(name);
        if (StartsWithGL(name) || (macro != nullptr && macro->predefined))
            ThrowCompileError(reported, core::FormatToString("the predefined macro {0} cannot be undefined", name));
        if (macro != nullptr)
            macros.Remove(name);
    }

    // Looks ahead without consuming anything, so that the name of a function-like macro without a
    // call can stay a plain identifier. The top of the stack is the next token, hence the backward
    // walk; the source after readPos is consulted only when the stack holds nothing but newlines
    // and markers.
    bool Preprocessor::CallFollows(const core::Array<PPToken>& stack, bool readSource) const noexcept
    {
        for (uint64_t i = stack.Count(); i-- > 0;)
        {
            const PPToken& token = stack[i];
            // Looking past markers lets a call begin inside one replacement and go on after it:
            // with "#define g f", the text "g(1)" becomes f followed by g's marker, and f still
            // finds its "(".
            if (token.kind == PPTokenKind::Newline || token.kind == PPTokenKind::EndOfExpansion)
                continue;
            return IsOnePunctuator(token, "(");
        }
        if (!readSource)
            return false;
        for (uint64_t i = readPos; i < tokens.Count(); ++i)
        {
            const PPToken& token = tokens[i];
            if (token.kind == PPTokenKind::Newline)
            {
                // A directive line comes before any "(".
                if (i + 1 < tokens.Count() && IsOnePunctuator(tokens[i + 1], "#"))
                    return false;
                continue;
            }
            return IsOnePunctuator(token, "(");
        }
        return false;
    }

    // Takes the next token from either kind of stack. The pending stack goes through NextToken,
    // while a private stack of ExpandTokens simply runs dry, which is reported as EndOfInput.
    PPToken Preprocessor::PopToken(core::Array<PPToken>& stack)
    {
        if (&stack == &pending)
            return NextToken();
        while (!stack.IsEmpty())
        {
            const uint64_t last = stack.Count() - 1;
            if (stack[last].kind == PPTokenKind::EndOfExpansion)
            {
                // Everything the macro produced has now been read, so its name may be expanded
                // again from here on.
                stack[last].macro->expanding = 0;
                stack.RemoveAt(last);
                continue;
            }
            PPToken token = std::move(stack[last]);
            stack.RemoveAt(last);
            return token;
        }
        // A default token has the kind EndOfInput, which ends the loop in ExpandTokens and makes
        // an unfinished call in ExpandMacro an error.
        return PPToken{};
    }

    // Replaces one macro use by pushing its replacement onto the stack, where the caller reads and
    // expands it further; this is what keeps chains of macros iterative. Returns false with the
    // stack untouched if the token is to be kept as it is. readSource tells whether a call may go
    // on into the source text or must end within the stack.
    bool Preprocessor::ExpandMacro(PPToken& token, core::Array<PPToken>& stack, bool readSource)
    {
        Macro* macro = FindMacro(token.text.View());
        if (macro == nullptr)
            return false;
        if (macro->expanding)
        {
            // The mark stays on the token when it is copied into a result, so it is not expanded
            // later either, even after the macro's flag has been cleared. This stops a macro that
            // reaches itself through others, such as A to B to A.
            token.noExpand = 1;
            return false;
        }
        // Errors and __LINE__ use the reported line of the name; the variable line below stays
        // physical because tokens carry physical lines.
        const int32_t nameLine = ReportedLine(token.line);
        core::Array<PPToken> replacement;
        int32_t line = token.line;
        // Every token a macro makes counts against one budget for the run, so
        // that macros doubling each other cannot exhaust memory.
        auto spend = [&](uint64_t count) {
            expansionTokens += count;
            if (expansionTokens > MaxExpansionTokens)
                ThrowCompileError(nameLine, "macros expand to too many tokens");
        };

        const core::StringView name = macro->name.View();
        if (macro->predefined && IsComputedMacro(name))
        {
            int32_t value;
            if (name == "__LINE__")
                value = nameLine;
            else if (name == "__FILE__")
                value = sourceString;
            else
                value = static_cast<int32_t>(sniffedVersion);
            replacement.PushBack(MakeToken(PPTokenKind::Number, core::FormatToString("{0}", value).View(), line));
            spend(1);
        }
        else if (!macro->functionLike)
        {
            spend(macro->body.Count());
            for (const PPToken& bodyToken : macro->body)
                replacement.PushBack(bodyToken);
        }
        else
        {
            // A name without a call is left alone, and nothing has been consumed at this point.
            if (!CallFollows(stack, readSource))
                return false;
            // CallFollows only peeked, so the newlines and markers in front of the "(" still have
            // to be taken off. Popping a marker also ends the expansion it belongs to.
            for (;;)
            {
                PPToken next = PopToken(stack);
                if (next.kind == PPTokenKind::EndOfInput)
                    ThrowCompileError(nameLine, core::FormatToString("unexpected end of file in a call of the macro {0}", name));
                if (IsOnePunctuator(next, "("))
                    break;
            }
            core::Array<core::Array<PPToken>> arguments;
            // There is one empty argument from the start, so "f()" counts as one argument until
            // the check below decides otherwise.
            arguments.PushBack(core::Array<PPToken>());
            uint64_t nesting = 0;
            for (;;)
            {
                PPToken next = PopToken(stack);
                if (next.kind == PPTokenKind::EndOfInput)
                    ThrowCompileError(nameLine, core::FormatToString("unexpected end of file in a call of the macro {0}", name));
                // A call may span several lines, so line breaks inside it are dropped.
                if (next.kind == PPTokenKind::Newline)
                    continue;
                if (next.kind == PPTokenKind::Other)
                    ThrowInvalidCharacter(nameLine, next);
                if (IsOnePunctuator(next, "("))
                {
                    ++nesting;
                }
                else if (IsOnePunctuator(next, ")"))
                {
                    if (nesting == 0)
                    {
                        line = next.line;
                        break;
                    }
                    --nesting;
                }
                else if (IsOnePunctuator(next, ",") && nesting == 0)
                {
                    arguments.PushBack(core::Array<PPToken>());
                    continue;
                }
                arguments[arguments.Count() - 1].PushBack(std::move(next));
            }
            uint64_t given = arguments.Count();
            // "f()" means no arguments for a macro without parameters, but one empty argument for
            // a macro with one parameter.
            if (macro->parameters.IsEmpty() && given == 1 && arguments[0].IsEmpty())
                given = 0;
            if (given != macro->parameters.Count())
                ThrowCompileError(nameLine, core::FormatToString("the macro {0} takes {1} arguments, and is given {2}", name,
                    macro->parameters.Count(), given));
            // Arguments are expanded on their own before substitution, once each however often the
            // body uses them. The macro's expanding flag is not set yet, so in "f(f(1))" the inner
            // call is expanded too.
            core::Array<core::Array<PPToken>> expanded;
            for (uint64_t a = 0; a < given; ++a)
                expanded.PushBack(ExpandTokens(arguments[a]));
            for (const PPToken& bodyToken : macro->body)
            {
                const core::Array<PPToken>* argument = nullptr;
                if (bodyToken.kind == PPTokenKind::Identifier)
                {
                    for (uint64_t p = 0; p < macro->parameters.Count(); ++p)
                    {
                        if (macro->parameters[p].View() == bodyToken.text.View())
                        {
                            argument = &expanded[p];
                            break;
                        }
                    }
                }
                if (argument != nullptr)
                {
                    // Each use of a parameter is charged in full, since each one copies the
                    // expanded argument.
                    spend(argument->Count());
                    for (const PPToken& argumentToken : *argument)
                        replacement.PushBack(argumentToken);
                }
                else
                {
                    spend(1);
                    replacement.PushBack(bodyToken);
                }
            }
        }

        // The marker goes below the replacement, so it surfaces when the last of these tokens has
        // been taken. It is pushed even for an empty replacement, because the flag set below is
        // cleared by nothing but the marker.
        PPToken marker;
        marker.kind = PPTokenKind::EndOfExpansion;
        marker.macro = macro;
        stack.PushBack(std::move(marker));
        stack.Reserve(stack.Count() + replacement.Count());
        // Pushed from last to first, so that the first token of the replacement ends up on top.
        for (uint64_t i = replacement.Count(); i-- > 0;)
        {
            PPToken& pushed = stack.PushBack(std::move(replacement[i]));
            pushed.line = line;
            // The macro's own name in its replacement is final. Marking it here holds even if the
            // token is read after the marker has cleared the flag, for instance as a name whose
            // "(" lies beyond the marker.
            if (pushed.kind == PPTokenKind::Identifier && pushed.text.View() == name)
                pushed.noExpand = 1;
        }
        macro->expanding = 1;
        return true;
    }

    // Fully expands a closed list on a private stack, for macro arguments and for conditions. A
    // call cannot take tokens from outside the list, so one left open at its end is an error.
    // Arguments that contain calls lead back here through ExpandMacro, and depth bounds that
    // recursion.
    core::Array<PPToken> Preprocessor::ExpandTokens(const core::Array<PPToken>& list)
    {
        if (++depth > MaxExpansionDepth)
            ThrowCompileError(ReportedLine(list.IsEmpty() ? 0 : list[0].line), "macros expanded too deep");
        core::Array<PPToken> stack;
        stack.Reserve(list.Count());
        // Loaded backwards, because PopToken takes from the end.
        for (uint64_t i = list.Count(); i-- > 0;)
            stack.PushBack(list[i]);
        core::Array<PPToken> result;
        for (;;)
        {
            PPToken token = PopToken(stack);
            if (token.kind == PPTokenKind::EndOfInput)
                break;
            if (token.kind == PPTokenKind::Identifier && !token.noExpand && ExpandMacro(token, stack, false))
                continue;
            result.PushBack(std::move(token));
        }
        --depth;
        return result;
    }

    // Works in three passes: it replaces each "defined" by 1 or 0, expands macros in what is left,
    // then parses the result as one expression.
    bool Preprocessor::EvaluateCondition(const core::Array<PPToken>& operands, int32_t line)
    {
        core::Array<PPToken> replaced;
        for (uint64_t i = 0; i < operands.Count(); ++i)
        {
            const PPToken& token = operands[i];
            // "defined" has to be settled before expansion. With "#define A B", expanding first
            // would make "defined A" ask about B.
            if (token.kind != PPTokenKind::Identifier || token.text.View() != "defined")
            {
                replaced.PushBack(token);
                continue;
            }
            const PPToken* named = nullptr;
            if (i + 1 < operands.Count() && operands[i + 1].kind == PPTokenKind::Identifier)
            {
                named = &operands[i + 1];
                i += 1;
            }
            else if (i + 3 < operands.Count() && IsOnePunctuator(operands[i + 1], "(") &&
                     operands[i + 2].kind == PPTokenKind::Identifier && IsOnePunctuator(operands[i + 3], ")"))
            {
                named = &operands[i + 2];
                i += 3;
            }
            else
            {
                ThrowCompileError(ReportedLine(line), "invalid use of defined");
            }
            replaced.PushBack(MakeToken(PPTokenKind::Number, FindMacro(named->text.View()) != nullptr ? "1" : "0", token.line));
        }
        const core::Array<PPToken> expanded = ExpandTokens(replaced);
        // Tested after expansion, so "#if E" with an E that expands to nothing is refused like a
        // bare "#if".
        if (expanded.IsEmpty())
            ThrowCompileError(ReportedLine(line), "#if takes an expression");
        // The parser methods share their position through these members and borrow the local list,
        // so they may run only while this call is active.
        exprTokens = &expanded;
        exprPos = 0;
        exprLine = line;
        exprNesting = 0;
        const int32_t value = ParseBinary(0, true);
        // The parser stops at the first token that cannot continue the expression: "1 2" yields 1
        // with one token left over, and "1 )" likewise.
        if (exprPos < expanded.Count())
            ThrowCompileError(ReportedLine(line), ExprInvalid);
        exprTokens = nullptr;
        return value != 0;
    }

    const PPToken* Preprocessor::ExprPeek() const noexcept
    {
        return exprPos < exprTokens->Count() ? &(*exprTokens)[exprPos] : nullptr;
    }

    // A higher number binds tighter. Zero means no binary operator, which ends ParseBinary at a
    // ")" or any other punctuator, because its lowest minimum is 0.
    int32_t Preprocessor::BinaryPrecedence(core::StringView op) noexcept
    {
        struct Row
        {
            const char* text;
            int32_t precedence;
        };
        static const Row Rows[] = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
        };
        for (const Row& row : Rows)
            if (op == core::StringView(row.text))
                return row.precedence;
        return 0;
    }

    // Parses one operand: a number, an identifier, a parenthesized expression, or a unary operator
    // with its operand. With evaluating false the syntax is still checked, but the value does not
    // matter.
    int32_t Preprocessor::ParseUnary(bool evaluating)
    {
        const int32_t reported = ReportedLine(exprLine);
        const PPToken* token = ExprPeek();
        if (token == nullptr)
            ThrowCompileError(reported, ExprIncomplete);
        if (token->kind == PPTokenKind::Number)
        {
            ++exprPos;
            core::StringView text = token->text.View();
            if (!text.IsEmpty() && (text[text.Length() - 1] == 'u' || text[text.Length() - 1] == 'U'))
                text = core::StringView(text.Begin(), text.End() - 1);
            uint32_t base = 10;
            uint64_t start = 0;
            // "0x10" is 16 and "010" is 8. A lone "0" takes the octal path and gives 0, while "0x"
            // is too short for the hexadecimal one and fails there at the x.
            if (text.Length() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            {
                base = 16;
                start = 2;
            }
            else if (!text.IsEmpty() && text[0] == '0')
            {
                base = 8;
            }
            uint64_t value = 0;
            bool valid = !text.IsEmpty();
            for (uint64_t i = start; valid && i < text.Length(); ++i)
            {
                const char c = text[i];
                uint32_t digit;
                if (c >= '0' && c <= '9')
                    digit = static_cast<uint32_t>(c - '0');
                else if (base == 16 && c >= 'a' && c <= 'f')
                    digit = static_cast<uint32_t>(c - 'a' + 10);
                else if (base == 16 && c >= 'A' && c <= 'F')
                    digit = static_cast<uint32_t>(c - 'A' + 10);
                else
                    digit = 99;
                if (digit >= base)
                {
                    valid = false;
                    break;
                }
                value = value * base + digit;
                // Leaving the loop as soon as 32 bits are exceeded also keeps the 64-bit value
                // itself from overflowing on long digit strings.
                if (value > 4294967295u)
                    valid = false;
            }
            if (!valid)
                ThrowCompileError(reported, core::FormatToString("invalid integer {0} in a conditional directive", token->text));
            // Values above INT32_MAX wrap, so 0xFFFFFFFF becomes -1.
            return static_cast<int32_t>(static_cast<uint32_t>(value));
        }
        if (token->kind == PPTokenKind::Identifier)
        {
            ++exprPos;
            // A name left after expansion is an error only where its value counts. In "defined(A)
            // && A > 1" with A undefined, the left side is 0, so the right A is read as 0 without
            // complaint.
            if (evaluating)
                ThrowCompileError(reported, core::FormatToString("undefined identifier {0} in a conditional directive", token->text));
            return 0;
        }
        if (token->kind != PPTokenKind::Punctuator)
            ThrowCompileError(reported, ExprInvalid);
        const core::StringView op = token->text.View();
        const bool parenthesis = op == "(";
        if (!parenthesis && op != "+" && op != "-" && op != "~" && op != "!")
            ThrowCompileError(reported, ExprInvalid);
        ++exprPos;
        // Parentheses and unary operators recurse: bound them so that a long
        // chain is refused instead of exhausting the stack.
        if (++exprNesting > MaxExpressionNesting)
            ThrowCompileError(reported, "the expression of a conditional directive is nested too deeply");
        int32_t value;
        if (parenthesis)
        {
            value = ParseBinary(0, evaluating);
            const PPToken* close = ExprPeek();
            if (close == nullptr || !IsOnePunctuator(*close, ")"))
                ThrowCompileError(reported, "missing ) in a conditional directive");
            ++exprPos;
        }
        else
        {
            // Negation is done on unsigned values, where INT32_MIN wraps to itself instead of
            // overflowing.
            const uint32_t operand = static_cast<uint32_t>(ParseUnary(evaluating));
            if (op == "+")
                value = static_cast<int32_t>(operand);
            else if (op == "-")
                value = static_cast<int32_t>(0u - operand);
            else if (op == "~")
                value = static_cast<int32_t>(~operand);
            else
                value = operand == 0 ? 1 : 0;
        }
        // Given back on return, so that only nesting counts: "(1)+(2)" never goes beyond 1.
        --exprNesting;
        return value;
    }

    // Precedence climbing: reads an operand, then takes operators that bind tighter than the
    // minimum. In "1+2*3" the right side of the plus is parsed with minimum 9, takes the product
    // since 10 is greater, and returns 6 for a total of 7.
    int32_t Preprocessor::ParseBinary(int32_t minimumPrecedence, bool evaluating)
    {
        int32_t left = ParseUnary(evaluating);
        for (;;)
        {
            const PPToken* token = ExprPeek();
            if (token == nullptr || token->kind != PPTokenKind::Punctuator)
                return left;
            const core::StringView op = token->text.View();
            const int32_t precedence = BinaryPrecedence(op);
            // Stopping at equal precedence makes operators group to the left: in "8-4-2" the right
            // side of the first minus ends at 4, which gives 2 and not 6.
            if (precedence <= minimumPrecedence)
                return left;
            ++exprPos;
            bool rightEvaluating = evaluating;
            // The right side is still parsed, to move past its tokens, but undefined names and
            // division by zero in it are forgiven. Inner calls inherit the false value and cannot
            // turn it back on.
            if ((op == "&&" && left == 0) || (op == "||" && left != 0))
                rightEvaluating = false;
            const int32_t right = ParseBinary(precedence, rightEvaluating);
            // Sums, differences and products are computed unsigned, so they wrap around where
            // signed arithmetic would be undefined.
            const uint32_t a = static_cast<uint32_t>(left);
            const uint32_t b = static_cast<uint32_t>(right);
            if (op == "+")
                left = static_cast<int32_t>(a + b);
            else if (op == "-")
                left = static_cast<int32_t>(a - b);
            else if (op == "*")
                left = static_cast<int32_t>(a * b);
            else if (op == "/" || op == "%")
            {
                if (right == 0)
                {
                    if (evaluating)
                        ThrowCompileError(ReportedLine(exprLine), "division by zero in a conditional directive");
                    left = 0;
                }
                else if (left == INT32_MIN && right == -1)
                    left = op == "/" ? INT32_MIN : 0;
                else
                    left = op == "/" ? left / right : left % right;
            }
            else if (op == "<<")
                left = b > 31 ? 0 : static_cast<int32_t>(a << b);
            else if (op == ">>")
                left = b > 31 ? (left < 0 ? -1 : 0) : (left >> b);
            else if (op == "<")
                left = left < right;
            else if (op == ">")
                left = left > right;
            else if (op == "<=")
                left = left <= right;
            else if (op == ">=")
                left = left >= right;
            else if (op == "==")
                left = left == right;
            else if (op == "!=")
                left = left != right;
            else if (op == "&")
                left = static_cast<int32_t>(a & b);
            else if (op == "|")
                left = static_cast<int32_t>(a | b);
            else if (op == "^")
                left = static_cast<int32_t>(a ^ b);
            else if (op == "&&")
                left = (left != 0 && right != 0) ? 1 : 0;
            else
                left = (left != 0 || right != 0) ? 1 : 0;
        }
    }
}
