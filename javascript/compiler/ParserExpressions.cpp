/*
 * Parses expressions by recursive descent, from comma lists through assignments, binary and unary
 * operators down to calls, members and literals, and builds the syntax tree. Text such as `{a =
 * 1}` or `(a, b)` can be an expression or the start of a pattern or an arrow function, so it is
 * parsed as an expression first and converted when `=` or `=>` follows. Errors that hold for just
 * one of the readings wait in m_pending until the reading is known. Counters and remembered nodes,
 * such as m_awaitCount and m_asyncCall, let the assignment level judge afterwards what an arrow
 * head contained. The methods expect m_token to be the first token of their construct and leave it
 * on the token after it.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/NumberText.h"

namespace javascript
{
    namespace
    {
        // Larger numbers bind tighter, and 0 means that the token does not continue a binary
        // expression. With inAllowed false, `in` also gives 0, so the expression ends before it
        // and the caller can read the word itself, as a for-in head needs.
        int32_t ExpressionBinaryPrecedence(TokenKind kind, bool inAllowed) noexcept
        {
            switch (kind)
            {
            case TokenKind::StarStar: return 12;
            case TokenKind::Star:
            case TokenKind::Slash:
            case TokenKind::Percent: return 11;
            case TokenKind::Plus:
            case TokenKind::Minus: return 10;
            case TokenKind::ShiftLeft:
            case TokenKind::ShiftRight:
            case TokenKind::ShiftRightUnsigned: return 9;
            case TokenKind::Less:
            case TokenKind::Greater:
            case TokenKind::LessEqual:
            case TokenKind::GreaterEqual:
            case TokenKind::InstanceOf: return 8;
            case TokenKind::In: return inAllowed ? 8 : 0;
            case TokenKind::Equal:
            case TokenKind::NotEqual:
            case TokenKind::StrictEqual:
            case TokenKind::StrictNotEqual: return 7;
            case TokenKind::Ampersand: return 6;
            case TokenKind::Caret: return 5;
            case TokenKind::Bar: return 4;
            case TokenKind::AmpersandAmpersand: return 3;
            case TokenKind::BarBar: return 2;
            case TokenKind::QuestionQuestion: return 1;
            default: return 0;
            }
        }

        BinaryOperator ExpressionBinaryOperator(TokenKind kind) noexcept
        {
            switch (kind)
            {
            case TokenKind::Plus: return BinaryOperator::Add;
            case TokenKind::Minus: return BinaryOperator::Subtract;
            case TokenKind::Star: return BinaryOperator::Multiply;
            case TokenKind::Slash: return BinaryOperator::Divide;
            case TokenKind::Percent: return BinaryOperator::Remainder;
            case TokenKind::StarStar: return BinaryOperator::Exponent;
            case TokenKind::ShiftLeft: return BinaryOperator::ShiftLeft;
            case TokenKind::ShiftRight: return BinaryOperator::ShiftRight;
            case TokenKind::ShiftRightUnsigned: return BinaryOperator::ShiftRightUnsigned;
            case TokenKind::Ampersand: return BinaryOperator::BitwiseAnd;
            case TokenKind::Bar: return BinaryOperator::BitwiseOr;
            case TokenKind::Caret: return BinaryOperator::BitwiseXor;
            case TokenKind::Equal: return BinaryOperator::Equal;
            case TokenKind::NotEqual: return BinaryOperator::NotEqual;
            case TokenKind::StrictEqual: return BinaryOperator::StrictEqual;
            case TokenKind::StrictNotEqual: return BinaryOperator::StrictNotEqual;
            case TokenKind::Less: return BinaryOperator::Less;
            case TokenKind::Greater: return BinaryOperator::Greater;
            case TokenKind::LessEqual: return BinaryOperator::LessEqual;
            case TokenKind::GreaterEqual: return BinaryOperator::GreaterEqual;
            case TokenKind::In: return BinaryOperator::In;
            default: return BinaryOperator::InstanceOf;
            }
        }

        // The compound assignment tokens in the order of their operators.
        constexpr TokenKind ExpressionCompoundTokens[] = {
            TokenKind::PlusAssign, TokenKind::MinusAssign, TokenKind::StarAssign, TokenKind::SlashAssign,
            TokenKind::PercentAssign, TokenKind::StarStarAssign, TokenKind::ShiftLeftAssign,
            TokenKind::ShiftRightAssign, TokenKind::ShiftRightUnsignedAssign, TokenKind::AmpersandAssign,
            TokenKind::BarAssign, TokenKind::CaretAssign,
        };

        // An array or object literal without parentheses can still be read as a pattern. `[a] = b`
        // qualifies, `([a]) = b` does not.
        bool ExpressionIsLiteralCover(const Expression* expression) noexcept
        {
            return (expression->type == NodeType::ArrayLiteral || expression->type == NodeType::ObjectLiteral) &&
                   !expression->parenthesized;
        }

        bool ExpressionMixesCoalesce(const Expression* expression, bool isCoalesce) noexcept
        {
            if (expression->type != NodeType::LogicalExpression || expression->parenthesized)
                return false;
            return (static_cast<const LogicalExpression*>(expression)->op == LogicalOperator::Coalesce) != isCoalesce;
        }

        StringRef ExpressionNewString(const char16_t* units, uint64_t length) { return PrimitiveString::New(units, length); }
    }

    // Returns false for an unknown letter, a repeated one, or `u` together with `v`. An empty text
    // succeeds with the default flags. After a failure flags may be partly filled and should not
    // be used.
    bool ParseRegExpFlags(const char16_t* text, uint64_t length, RegExpFlags& flags) noexcept
    {
        flags = RegExpFlags();
        // The slots stand in the same order as the letters below; a new flag has to be added at
        // the same place in both, and the loop bound raised.
        bool* const slots[] = {&flags.hasIndices, &flags.global,  &flags.ignoreCase,  &flags.multiline,
                               &flags.dotAll,     &flags.unicode, &flags.unicodeSets, &flags.sticky};
        static constexpr char16_t letters[] = u"dgimsuvy";
        for (uint64_t i = 0; i < length; ++i)
        {
            bool known = false;
            for (uint32_t j = 0; j < 8; ++j)
            {
                if (text[i] != letters[j])
                    continue;
                // A slot that is already set means the letter came twice: in `gg` the second `g`
                // finds global true.
                if (*slots[j])
                    return false;
                *slots[j] = true;
                known = true;
            }
            if (!known)
                return false;
        }
        return !(flags.unicode && flags.unicodeSets);
    }

    // Recognizes `target = value` as it appears inside a literal, where a pattern reads it as a
    // target with a default. Parentheses rule this out, so `[(a = 1)] = b` is no pattern.
    bool Parser::IsPlainAssignment(const Expression* expression) noexcept
    {
        return expression->type == NodeType::AssignmentExpression && !expression->parenthesized &&
               static_cast<const AssignmentExpression*>(expression)->kind == AssignmentKind::Plain;
    }

    void Parser::RecordPendingError(const char* message, int32_t line, int32_t column)
    {
        if (m_pending.line != 0)
            return;
        m_pending.message = message;
        m_pending.line = line;
        m_pending.column = column;
    }

    void Parser::RaisePendingError(const PendingError& error) const
    {
        ThrowParseError(error.message, error.line, error.column);
    }

    // Parses a comma list. A single expression is returned as it is, so a SequenceExpression made
    // here has at least two entries.
    Expression* Parser::ParseExpression()
    {
        Expression* first = ParseAssignmentExpression(true);
        if (m_token.kind != TokenKind::Comma)
            return first;
        SequenceExpression* sequence = New<SequenceExpression>(first->line, first->column);
        sequence->expressions.PushBack(first);
        while (m_token.kind == TokenKind::Comma)
        {
            Advance();
            sequence->expressions.PushBack(ParseAssignmentExpression(true));
        }
        return sequence;
    }

    // Parses an expression that can no longer become part of an enclosing pattern. It starts with
    // an empty pending slot, so an error found inside belongs to this expression and is raised at
    // its end. The outer error is then put back untouched.
    Expression* Parser::ParseAssignmentExpression(bool inAllowed)
    {
        const PendingError saved = m_pending;
        m_pending = PendingError();
        Expression* expression = ParseAssignmentOrCover(inAllowed);
        if (m_pending.line != 0)
            RaisePendingError(m_pending);
        m_pending = saved;
        return expression;
    }

    // Parses an element of a literal, parentheses or async call that may still turn into a
    // pattern. Unlike ParseAssignmentExpression it does not raise a pending error but leaves it
    // for the caller. The slot is cleared first so that an inner pattern wipes its own errors and
    // not one from an earlier element.
    Expression* Parser::ParseCoverElement()
    {
        const PendingError saved = m_pending;
        m_pending = PendingError();
        Expression* expression = ParseAssignmentOrCover(true);
        // The earlier element's error wins; without one, the error of this element, if there is
        // any, stays in the slot.
        if (saved.line != 0)
            m_pending = saved;
        return expression;
    }

    // Parses one assignment-level expression: yield, an arrow function, a conditional, an
    // assignment or a plain binary expression. The left side is read as an expression, and the
    // token after it decides what it was. Pending errors may remain in m_pending on return, so
    // callers go through ParseAssignmentExpression or ParseCoverElement.
    Expression* Parser::ParseAssignmentOrCover(bool inAllowed)
    {
        DepthGuard guard(*this);
        FunctionContext& context = *m_functionContext;
        if (context.isGenerator && IsWord(WordYield))
        {
            if (context.inParameters)
                Fail("Yield expression not allowed in formal parameter");
            YieldExpression* yield = NewAtToken<YieldExpression>();
            Advance();
            // Lets an enclosing arrow head notice the yield, since yield may not stand in arrow
            // parameters.
            ++m_yieldCount;
            // These tokens cannot start an operand, so yield stands alone before them, as in
            // `[yield, 1]` or `f(yield)`.
            switch (m_token.kind)
            {
            case TokenKind::EndOfInput:
            case TokenKind::RightBrace:
            case TokenKind::RightParen:
            case TokenKind::RightBracket:
            case TokenKind::Semicolon:
            case TokenKind::Comma:
            case TokenKind::Colon:
            case TokenKind::In:
                break;
            default:
                // A line break ends the yield before any operand, and this also holds for a `*` on
                // the next line.
                if (m_token.newlineBefore)
                    break;
                if (m_token.kind == TokenKind::Star)
                {
                    yield->delegate = true;
                    Advance();
                }
                yield->argument = ParseAssignmentExpression(inAllowed);
                break;
            }
            return yield;
        }
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        const uint32_t sourceStart = m_token.startOffset;
        // Snapshots taken before the left side is parsed. If it turns out to be an arrow head, the
        // differences tell what was used within it.
        const SavedCounters counters = SaveCounters();
        const int32_t evalCount = context.directEvalCount;
        if (IsWord(WordAsync))
        {
            const Token next = PeekToken();
            // `async x =>` needs two tokens of lookahead and no line break after `async`. The form
            // `async (x) =>` is not caught here: it is parsed as a call and recognized at the
            // arrow below.
            if (next.kind == TokenKind::Identifier && !next.newlineBefore && PeekSecondToken().kind == TokenKind::Arrow)
                return ParseAsyncArrowWithIdentifier(inAllowed, sourceStart, line, column);
        }
        Expression* expression = ParseBinaryExpression(1, inAllowed);
        if (m_token.kind == TokenKind::Question)
        {
            ConditionalExpression* conditional = New<ConditionalExpression>(line, column);
            conditional->test = expression;
            Advance();
            // Between `?` and `:` the word `in` is allowed even in a for head, because the colon
            // closes that part. The last branch has no such end and follows the caller's
            // inAllowed.
            conditional->consequent = ParseAssignmentExpression(true);
            Expect(TokenKind::Colon);
            conditional->alternate = ParseAssignmentExpression(inAllowed);
            return conditional;
        }
        if (m_token.kind == TokenKind::Arrow)
        {
            if (m_token.newlineBefore)
                Fail("A line break is not allowed before =>");
            if (m_yieldCount != counters.yieldCount)
                ThrowParseError("Yield expression not allowed in formal parameter", line, column);
            // ParseCallOrMemberExpression remembers the call `async(...)`. Comparing node pointers
            // makes sure the whole left side is that very call and not an expression that merely
            // contains it.
            const bool isAsync = expression == m_asyncCall && !expression->parenthesized;
            // An await expression is refused in the parameters of either kind of arrow. The name
            // `await` is refused for an async arrow alone.
            if (m_awaitCount != counters.awaitCount ||
                (isAsync && m_awaitIdentifierCount != counters.awaitIdentifierCount))
                ThrowParseError("Illegal await-expression in formal parameters of async function", line, column);
            // Direct eval calls in the head were counted for the enclosing function but belong to
            // the arrow. With 1 call before the head and 3 now, 2 are handed to the arrow and the
            // count goes back to 1. The function's hasDirectEval is cleared only if no call came
            // before the head.
            const int32_t headEvalCount = context.directEvalCount - evalCount;
            if (headEvalCount != 0)
            {
                context.directEvalCount = evalCount;
                if (evalCount == 0 && context.function != nullptr)
                    context.function->hasDirectEval = false;
            }
            // The head is now a parameter list, so a recorded error such as the one for `({a = 1})
            // => a` no longer applies.
            m_pending = PendingError();
            return ParseArrowFunction(expression, inAllowed, sourceStart, line, column, isAsync, headEvalCount);
        }
        // The operator fields have defaults because all three are copied into the node; kind tells
        // which of them has a meaning.
        AssignmentKind kind = AssignmentKind::Plain;
        BinaryOperator binaryOp = BinaryOperator::Add;
        LogicalOperator logicalOp = LogicalOperator::And;
        switch (m_token.kind)
        {
        case TokenKind::Assign:
            break;
        case TokenKind::AmpersandAmpersandAssign:
            kind = AssignmentKind::Logical;
            break;
        case TokenKind::BarBarAssign:
            kind = AssignmentKind::Logical;
            logicalOp = LogicalOperator::Or;
            break;
        case TokenKind::QuestionQuestionAssign:
            kind = AssignmentKind::Logical;
            logicalOp = LogicalOperator::Coalesce;
            break;
        default:
        {
            bool compound = false;
            for (uint32_t i = 0; i < sizeof(ExpressionCompoundTokens) / sizeof(ExpressionCompoundTokens[0]); ++i)
            {
                if (ExpressionCompoundTokens[i] == m_token.kind)
                {
                    compound = true;
                    // The position in the token table is taken as the operator's numeric value, so
                    // the table and the BinaryOperator enumeration have to keep the same order.
                    binaryOp = static_cast<BinaryOperator>(i);
                }
            }
            // No assignment follows, so the left side is the whole expression.
            if (!compound)
                return expression;
            kind = AssignmentKind::Compound;
            break;
        }
        }
        if (kind == AssignmentKind::Plain && ExpressionIsLiteralCover(expression))
        {
            // For a plain `=` a literal on the left becomes a pattern, and errors that count only
            // for the literal reading are dropped. The compound and logical forms go to the other
            // branch, where a literal is an invalid target.
            expression = ToAssignmentPattern(expression);
            m_pending = PendingError();
        }
        else
            CheckAssignmentTarget(expression, kind != AssignmentKind::Logical);
        AssignmentExpression* assignment = New<AssignmentExpression>(line, column);
        assignment->kind = kind;
        assignment->binaryOp = binaryOp;
        assignment->logicalOp = logicalOp;
        assignment->target = expression;
        Advance();
        // The recursion makes assignment right-associative: `a = b = 1` is read as `a = (b = 1)`.
        assignment->value = ParseAssignmentExpression(inAllowed);
        // Gives `f = function () {}` the name f. This applies to the plain and logical forms with
        // a bare name on the left; `(f) = function () {}` and `f += function () {}` get no name.
        if (expression->type == NodeType::Identifier && !expression->parenthesized && kind != AssignmentKind::Compound)
            NameAnonymousFunction(assignment->value, static_cast<Identifier*>(expression)->name.Get());
        return assignment;
    }

    // Changes a function or class expression that has no name of its own, and leaves other values
    // alone. The name of a class goes to its constructor function, while the class node itself
    // stays unnamed. A function in parentheses is named as well, since parentheses are not looked
    // at.
    void Parser::NameAnonymousFunction(Expression* value, PrimitiveString* name)
    {
        if (value->type == NodeType::FunctionExpression)
        {
            FunctionNode* function = static_cast<FunctionExpression*>(value)->function;
            if (!function->name)
                function->name = StringRef(name);
        }
        else if (value->type == NodeType::ClassExpression)
        {
            ClassNode* node = static_cast<ClassExpression*>(value)->classNode;
            if (!node->name && !node->constructor->name)
                node->constructor->name = StringRef(name);
        }
    }

    // Accepts names and member accesses and throws for other targets. A call such as `f() = 1`
    // passes the parser outside strict code when allowCall is set; the callers clear it for
    // logical assignments and for destructuring targets. An optional chain such as `a?.b` is its
    // own node type and is refused.
    void Parser::CheckAssignmentTarget(Expression* expression, bool allowCall)
    {
        switch (expression->type)
        {
        case NodeType::Identifier:
        {
            PrimitiveString* name = static_cast<Identifier*>(expression)->name.Get();
            if (Strict() && (name == WordAtom(WordEval) || name == WordAtom(WordArguments)))
                ThrowParseError(core::FormatToString("'{0}' cannot be assigned to in strict mode", name->ToUtf8()),
                                expression->line, expression->column);
            return;
        }
        case NodeType::MemberExpression:
            return;
        case NodeType::CallExpression:
            if (allowCall && !Strict())
                return;
            break;
        default:
            break;
        }
        ThrowParseError("Invalid left-hand side in assignment", expression->line, expression->column);
    }

    // Converts one target inside a pattern, going back to ToAssignmentPattern for nested literals.
    Expression* Parser::ToAssignmentTarget(Expression* expression)
    {
        switch (expression->type)
        {
        // An inner target may have been converted already. In `[[a] = []] = b` the inner
        // assignment turned `[a]` into a pattern when it was parsed.
        case NodeType::ArrayPattern:
        case NodeType::ObjectPattern:
            return expression;
        case NodeType::ArrayLiteral:
        case NodeType::ObjectLiteral:
            if (!expression->parenthesized)
                return ToAssignmentPattern(expression);
            break;
        case NodeType::Identifier:
        case NodeType::MemberExpression:
            CheckAssignmentTarget(expression, false);
            return expression;
        default:
            break;
        }
        ThrowParseError("Invalid destructuring assignment target", expression->line, expression->column);
    }

    // Builds a new pattern node from a literal that was parsed as an expression. The elements'
    // expression nodes are reused as targets and defaults. The literal must be an ObjectLiteral or
    // an ArrayLiteral, since anything that is not the former is cast to the latter.
    Expression* Parser::ToAssignmentPattern(Expression* literal)
    {
        if (literal->type == NodeType::ObjectLiteral)
        {
            ObjectLiteral* object = static_cast<ObjectLiteral*>(literal);
            ObjectPattern* pattern = New<ObjectPattern>(literal->line, literal->column);
            const uint64_t count = object->properties.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                ObjectProperty& property = object->properties[i];
                if (property.kind == PropertyKind::Spread)
                {
                    Expression* argument = property.value;
                    // A rest element must be last, and not even a comma may follow. `{...a,}` is a
                    // valid literal with one property, so the position alone would not show the
                    // comma; the flag kept by the literal parser does.
                    if (i + 1 != count || object->commaAfterSpread)
                        ThrowParseError("Rest element must be last element", argument->line, argument->column);
                    // Object rest accepts no nested pattern, so `({...{a}} = b)` fails. Array rest
                    // does accept one, as in `[...[a]] = b`.
                    if (ExpressionIsLiteralCover(argument))
                        ThrowParseError("`...` must be followed by an assignable reference in assignment contexts",
                                        argument->line, argument->column);
                    pattern->rest = ToAssignmentTarget(argument);
                    continue;
                }
                Expression* value = property.value;
                // Accessors are caught by their kind. Methods share the kind Init with ordinary
                // properties and are told apart by the function's isMethod flag.
                if (property.kind != PropertyKind::Init ||
                    (value->type == NodeType::FunctionExpression &&
                     static_cast<FunctionExpression*>(value)->function->isMethod))
                    ThrowParseError("Invalid destructuring assignment target", value->line, value->column);
                PatternElement element;
                element.name = property.name;
                element.computedKey = property.computedKey;
                // The shorthand `{a = 1}` keeps its default in a field of its own, whereas in `{a:
                // b = 1}` the default is part of an assignment expression and is split off below.
                if (property.shorthandDefault != nullptr)
                {
                    element.target = ToAssignmentTarget(value);
                    element.defaultValue = property.shorthandDefault;
                }
                else if (IsPlainAssignment(value))
                {
                    AssignmentExpression* assignment = static_cast<AssignmentExpression*>(value);
                    element.target = ToAssignmentTarget(assignment->target);
                    element.defaultValue = assignment->value;
                }
                else
                    element.target = ToAssignmentTarget(value);
                pattern->properties.PushBack(static_cast<PatternElement&&>(element));
            }
            return pattern;
        }
        ArrayLiteral* array = static_cast<ArrayLiteral*>(literal);
        ArrayPattern* pattern = New<ArrayPattern>(literal->line, literal->column);
        const uint64_t count = array->elements.Count();
        for (uint64_t i = 0; i < count; ++i)
        {
            Expression* item = array->elements[i];
            PatternElement element;
            if (item != nullptr && item->type == NodeType::SpreadElement)
            {
                if (i + 1 != count || array->commaAfterSpread)
                    ThrowParseError("Rest element must be last element", item->line, item->column);
                pattern->rest = ToAssignmentTarget(static_cast<SpreadElement*>(item)->argument);
                continue;
            }
            // A hole adds an element without a target, which keeps later positions right: `[a, ,
            // b]` gives three elements and b takes the third value.
            if (item == nullptr)
            {
            }
            else if (IsPlainAssignment(item))
            {
                AssignmentExpression* assignment = static_cast<AssignmentExpression*>(item);
                element.target = ToAssignmentTarget(assignment->target);
                element.defaultValue = assignment->value;
            }
            else
                element.target = ToAssignmentTarget(item);
            pattern->elements.PushBack(static_cast<PatternElement&&>(element));
        }
        return pattern;
    }

    // Precedence climbing: takes operators of at least minPrecedence and folds them into left. For
    // `1 + 2 * 3`, `+` (10) parses its right side with minimum 11, which lets `*` (11) in and
    // gives 1 + (2 * 3). For `8 - 3 - 2` the right side stops at the second `-`, because 10 is
    // below 11, and the loop builds (8 - 3) - 2.
    Expression* Parser::ParseBinaryExpression(int32_t minPrecedence, bool inAllowed)
    {
        Expression* left;
        if (m_token.kind == TokenKind::PrivateName)
        {
            PrivateName* name = NewAtToken<PrivateName>();
            name->name = m_token.value;
            UsePrivateName(m_token.value.Get(), m_token.line, m_token.column);
            Advance();
            // A private name may stand alone only as the left side of `in`, as in `#x in o`, and
            // just where `in` could be taken at this level. In `1 + #x in o` the minimum is 11 and
            // `in` has 8, so the name is refused.
            const int32_t precedence = ExpressionBinaryPrecedence(TokenKind::In, inAllowed);
            if (m_token.kind != TokenKind::In || precedence == 0 || precedence < minPrecedence)
                ThrowParseError("Unexpected private name", name->line, name->column);
            left = name;
        }
        else
            left = ParseUnaryExpression();
        for (;;)
        {
            const TokenKind op = m_token.kind;
            const int32_t precedence = ExpressionBinaryPrecedence(op, inAllowed);
            if (precedence == 0 || precedence < minPrecedence)
                break;
            const int32_t opLine = m_token.line;
            const int32_t opColumn = m_token.column;
            Advance();
            if (op == TokenKind::AmpersandAmpersand || op == TokenKind::BarBar || op == TokenKind::QuestionQuestion)
            {
                Expression* right = ParseBinaryExpression(precedence + 1, inAllowed);
                const bool isCoalesce = op == TokenKind::QuestionQuestion;
                if (ExpressionMixesCoalesce(left, isCoalesce) || ExpressionMixesCoalesce(right, isCoalesce))
                    ThrowParseError("?? cannot be mixed with && or || without parentheses", opLine, opColumn);
                LogicalExpression* logical = New<LogicalExpression>(left->line, left->column);
                logical->op = op == TokenKind::AmpersandAmpersand ? LogicalOperator::And
                              : op == TokenKind::BarBar           ? LogicalOperator::Or
                                                                  : LogicalOperator::Coalesce;
                logical->left = left;
                logical->right = right;
                left = logical;
                continue;
            }
            Expression* right;
            if (op == TokenKind::StarStar)
            {
                // `-a ** 2` could be read in two ways and is refused, while `(-a) ** 2` passes
                // thanks to the parenthesized flag.
                if (left->type == NodeType::UnaryExpression && !left->parenthesized)
                    ThrowParseError("A unary expression cannot be the left side of ** without parentheses", opLine,
                                    opColumn);
                // Right-associative: each level recurses, so it counts as nesting.
                DepthGuard guard(*this);
                // Passing the same precedence lets the right side take the next `**`, so `2 ** 3
                // ** 2` is 2 ** 9, which is 512.
                right = ParseBinaryExpression(precedence, inAllowed);
            }
            else
                right = ParseBinaryExpression(precedence + 1, inAllowed);
            BinaryExpression* binary = New<BinaryExpression>(left->line, left->column);
            binary->op = ExpressionBinaryOperator(op);
            binary->left = left;
            binary->right = right;
            left = binary;
        }
        return left;
    }

    // Parses prefix operators by recursion, then await, then an operand with an optional postfix
    // `++` or `--`. The depth guards cover the prefix forms, which can nest as deep as the source
    // repeats them.
    Expression* Parser::ParseUnaryExpression()
    {
        switch (m_token.kind)
        {
        case TokenKind::Plus:
        case TokenKind::Minus:
        case TokenKind::Tilde:
        case TokenKind::Bang:
        case TokenKind::Delete:
        case TokenKind::TypeOf:
        case TokenKind::Void:
        {
            DepthGuard guard(*this);
            UnaryExpression* unary = NewAtToken<UnaryExpression>();
            // The operator has to be read before Advance replaces m_token.
            switch (m_token.kind)
            {
            case TokenKind::Plus: unary->op = UnaryOperator::Plus; break;
            case TokenKind::Minus: unary->op = UnaryOperator::Minus; break;
            case TokenKind::Tilde: unary->op = UnaryOperator::BitwiseNot; break;
            case TokenKind::Bang: unary->op = UnaryOperator::Not; break;
            case TokenKind::Delete: unary->op = UnaryOperator::Delete; break;
            case TokenKind::TypeOf: unary->op = UnaryOperator::TypeOf; break;
            default: unary->op = UnaryOperator::Void; break;
            }
            Advance();
            unary->argument = ParseUnaryExpression();
            if (unary->op == UnaryOperator::Delete)
            {
                const Expression* argument = unary->argument;
                // Parentheses leave nothing but a flag on the node, so `delete (x)` is refused in
                // strict code as well.
                if (Strict() && argument->type == NodeType::Identifier)
                    ThrowParseError("Delete of an unqualified identifier in strict mode", unary->line, unary->column);
                // Looks through the wrapper so that `delete a?.#b` is refused like `delete a.#b`.
                if (argument->type == NodeType::OptionalChain)
                    argument = static_cast<const OptionalChain*>(argument)->expression;
                if (argument->type == NodeType::MemberExpression && static_cast<const MemberExpression*>(argument)->isPrivate)
                    ThrowParseError("Private fields can not be deleted", unary->line, unary->column);
            }
            return unary;
        }
        case TokenKind::PlusPlus:
        case TokenKind::MinusMinus:
        {
            DepthGuard guard(*this);
            UpdateExpression* update = NewAtToken<UpdateExpression>();
            update->increment = m_token.kind == TokenKind::PlusPlus;
            Advance();
            update->argument = ParseUnaryExpression();
            // Checked after parsing, when the operand's node type is known: `++a.b` passes and
            // `++1` fails.
            CheckAssignmentTarget(update->argument, true);
            return update;
        }
        default:
            break;
        }
        // In an async context `await` is an operator. Elsewhere it falls through to the identifier
        // path, where CheckIdentifier decides whether the name is allowed.
        if (IsWord(WordAwait))
        {
            FunctionContext& context = *m_functionContext;
            if (context.isAsync)
            {
                if (context.inParameters)
                    Fail("Illegal await-expression in formal parameters of async function");
                DepthGuard guard(*this);
                AwaitExpression* await = NewAtToken<AwaitExpression>();
                Advance();
                // ParseAssignmentOrCover compares this count to refuse an await inside an arrow
                // head.
                ++m_awaitCount;
                if (m_isModule && context.function == nullptr)
                    m_hasTopLevelAwait = true;
                await->argument = ParseUnaryExpression();
                return await;
            }
            // In a script `await x` outside a function would fail anyway at the second name;
            // testing for it here gives a message that says why.
            if (!m_isModule && context.function == nullptr && PeekKind() == TokenKind::Identifier)
                Fail("await is only valid in async functions and the top level bodies of modules");
        }
        Expression* expression = ParseCallOrMemberExpression();
        // A line break before `++` separates statements: in `a`, new line, `++b`, the operator
        // belongs to b.
        if ((m_token.kind == TokenKind::PlusPlus || m_token.kind == TokenKind::MinusMinus) && !m_token.newlineBefore)
        {
            CheckAssignmentTarget(expression, true);
            UpdateExpression* update = New<UpdateExpression>(expression->line, expression->column);
            update->increment = m_token.kind == TokenKind::PlusPlus;
            update->prefix = false;
            update->argument = expression;
            Advance();
            return update;
        }
        return expression;
    }

    // Reads the name after `.` or `?.`. Keywords are valid names here, as in `a.if`. A private
    // name is noted as used through UsePrivateName, and `super.#x` is refused.
    void Parser::ParseMemberName(MemberExpression* member, bool afterSuper)
    {
        if (m_token.kind == TokenKind::PrivateName)
        {
            if (afterSuper)
                FailUnexpected();
            member->isPrivate = true;
            UsePrivateName(m_token.value.Get(), m_token.line, m_token.column);
        }
        else if (m_token.kind != TokenKind::Identifier && !IsKeywordToken(m_token.kind))
            FailUnexpected();
        member->name = m_token.value;
        Advance();
    }

    // Parses a first operand and then wraps it in one node for each call, member access or
    // template that follows, so `a.b(1)` becomes a call whose callee is a member of a. A
    // `continue` inside the switch goes on with the next link; a plain break leads to the break
    // that ends the loop.
    Expression* Parser::ParseCallOrMemberExpression()
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Expression* expression;
        if (m_token.kind == TokenKind::Import)
            expression = ParseImportCallOrMeta();
        else if (m_token.kind == TokenKind::Super)
            expression = ParseSuper();
        else if (m_token.kind == TokenKind::New)
            expression = ParseNewExpression();
        else
            expression = ParsePrimaryExpression();
        // Stays true from the first `?.` to the end of the chain, since the links after it are
        // part of the same short circuit.
        bool optionalChain = false;
        for (;;)
        {
            const bool afterSuper = expression->type == NodeType::SuperExpression;
            switch (m_token.kind)
            {
            case TokenKind::Template:
            {
                if (optionalChain)
                    Fail("Invalid tagged template on optional chain");
                TaggedTemplateExpression* tagged = New<TaggedTemplateExpression>(expression->line, expression->column);
                tagged->tag = expression;
                tagged->quasi = ParseTemplateLiteral(true);
                // Each tagged template in the source takes a site index of its own from the
                // script, even if the text is the same.
                tagged->siteIndex = m_script->AddTemplateSite();
                expression = tagged;
                continue;
            }
            case TokenKind::LeftParen:
            {
                CallExpression* call = New<CallExpression>(expression->line, expression->column);
                call->callee = expression;
                // `async (` may start an async arrow, so its arguments are parsed as possible
                // patterns. The name must be the very node last made for `async`, bare, on the
                // same line as the parenthesis and outside an optional chain.
                const bool mayBeAsyncHead = expression == m_asyncIdentifier && !expression->parenthesized &&
                                            !m_token.newlineBefore && !optionalChain;
                ParseArguments(call->arguments, mayBeAsyncHead);
                if (!optionalChain && expression->type == NodeType::Identifier &&
                    static_cast<Identifier*>(expression)->name.Get() == WordAtom(WordEval))
                {
                    // Marked as possible only, since the parser sees the name `eval` and not which
                    // function it holds at run time.
                    call->maybeDirectEval = true;
                    ++m_functionContext->directEvalCount;
                    if (m_functionContext->function != nullptr)
                        m_functionContext->function->hasDirectEval = true;
                    // Code run by a direct eval can mention `arguments`, which an arrow takes from
                    // the function around it. That function must therefore provide the object.
                    // Class initializers are left out because `arguments` is not allowed there.
                    FunctionContext* nonArrow = NonArrowContext();
                    if (nonArrow->function != nullptr && !nonArrow->inClassInitializer)
                        nonArrow->function->usesArguments = true;
                }
                if (mayBeAsyncHead)
                {
                    // Remembered for the arrow test in ParseAssignmentOrCover. If no arrow
                    // follows, this was an ordinary call, and an error such as the one for
                    // `async({a = 1})` has to be raised now.
                    m_asyncCall = call;
                    // Only an arrow turns the arguments into parameters.
                    if (m_token.kind != TokenKind::Arrow && m_pending.line != 0)
                        RaisePendingError(m_pending);
                }
                expression = call;
                continue;
            }
            case TokenKind::LeftBracket:
            {
                MemberExpression* member = NewAtToken<MemberExpression>();
                member->object = expression;
                Advance();
                member->property = ParseExpression();
                Expect(TokenKind::RightBracket);
                expression = member;
                continue;
            }
            case TokenKind::Dot:
            {
                MemberExpression* member = NewAtToken<MemberExpression>();
                member->object = expression;
                Advance();
                ParseMemberName(member, afterSuper);
                expression = member;
                continue;
            }
            case TokenKind::QuestionDot:
            {
                if (afterSuper)
                    FailUnexpected();
                const int32_t linkLine = m_token.line;
                const int32_t linkColumn = m_token.column;
                Advance();
                // Set before the link is built, so that a template or an eval call later in the
                // chain is seen as part of it.
                optionalChain = true;
                if (m_token.kind == TokenKind::LeftParen)
                {
                    CallExpression* call = New<CallExpression>(expression->line, expression->column);
                    call->callee = expression;
                    call->optional = true;
                    ParseArguments(call->arguments, false);
                    expression = call;
                }
                else if (m_token.kind == TokenKind::LeftBracket)
                {
                    MemberExpression* member = New<MemberExpression>(linkLine, linkColumn);
                    member->object = expression;
                    member->optional = true;
                    Advance();
                    member->property = ParseExpression();
                    Expect(TokenKind::RightBracket);
                    expression = member;
                }
                else
                {
                    MemberExpression* member = New<MemberExpression>(linkLine, linkColumn);
                    member->object = expression;
                    member->optional = true;
                    ParseMemberName(member, false);
                    expression = member;
                }
                continue;
            }
            default:
                break;
            }
            break;
        }
        if (optionalChain)
        {
            // One wrapper marks where the short circuit ends. `a?.b.c` has both accesses inside
            // it, so a missing a skips `.c` too; in `(a?.b).c` the last access stays outside.
            OptionalChain* chain = New<OptionalChain>(line, column);
            chain->expression = expression;
            return chain;
        }
        return expression;
    }

    // Steps past `super` and lets the next token choose the rule: `(` needs allowSuperCall, while
    // `.` and `[` need allowSuperProperty. A bare `super` is refused. The permission comes from
    // the nearest function that is not an arrow, because arrows take super from the code around
    // them.
    Expression* Parser::ParseSuper()
    {
        const FunctionContext* context = NonArrowContext();
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Advance();
        bool allowed = context->function != nullptr || context->allowNewTarget;
        if (m_token.kind == TokenKind::LeftParen)
            allowed = allowed && context->allowSuperCall;
        else if (m_token.kind == TokenKind::Dot || m_token.kind == TokenKind::LeftBracket)
            allowed = allowed && context->allowSuperProperty;
        else
            allowed = false;
        if (!allowed)
            ThrowParseError("'super' keyword unexpected here", line, column);
        return New<SuperExpression>(line, column);
    }

    // Parses `new.target` or a constructor call. The callee loop takes members and templates but
    // no calls, so the first argument list belongs to new: `new a.b(1).c` builds a.b with 1, and
    // the caller's loop then reads `.c`.
    Expression* Parser::ParseNewExpression()
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Advance();
        if (m_token.kind == TokenKind::Dot)
        {
            Advance();
            if (!IsWord(WordTarget))
                FailUnexpected();
            // Arrow functions have no new.target of their own, so the enclosing non-arrow function
            // decides.
            const FunctionContext* context = NonArrowContext();
            if (context->function == nullptr && !context->allowNewTarget)
                ThrowParseError("new.target expression is not allowed here", line, column);
            Advance();
            return New<NewTargetExpression>(line, column);
        }
        DepthGuard guard(*this);
        NewExpression* expression = New<NewExpression>(line, column);
        Expression* callee;
        // Nested forms take argument lists from the inside out: in `new new A(1)(2)` the inner one
        // gets 1 and the outer one gets 2.
        if (m_token.kind == TokenKind::New)
            callee = ParseNewExpression();
        else if (m_token.kind == TokenKind::Super)
            callee = ParseSuper();
        else if (m_token.kind == TokenKind::Import)
        {
            // `new import(x)` is refused, whereas `new import.meta.X()` is read like any other
            // member callee.
            if (PeekKind() != TokenKind::Dot)
            {
                Advance();
                FailUnexpected();
            }
            callee = ParseImportCallOrMeta();
        }
        else
            callee = ParsePrimaryExpression();
        // Kept for the position of the error below, since callee moves on with each access.
        const Expression* head = callee;
        for (;;)
        {
            if (m_token.kind == TokenKind::Dot)
            {
                MemberExpression* member = NewAtToken<MemberExpression>();
                member->object = callee;
                Advance();
                ParseMemberName(member, callee->type == NodeType::SuperExpression);
                callee = member;
            }
            else if (m_token.kind == TokenKind::LeftBracket)
            {
                MemberExpression* member = NewAtToken<MemberExpression>();
                member->object = callee;
                Advance();
                member->property = ParseExpression();
                Expect(TokenKind::RightBracket);
                callee = member;
            }
            else if (m_token.kind == TokenKind::Template)
            {
                TaggedTemplateExpression* tagged = New<TaggedTemplateExpression>(callee->line, callee->column);
                tagged->tag = callee;
                tagged->quasi = ParseTemplateLiteral(true);
                tagged->siteIndex = m_script->AddTemplateSite();
                callee = tagged;
            }
            else
                break;
        }
        // ParseSuper lets `super(` pass where a super call is legal, but `super` by itself cannot
        // be constructed. With a member access, as in `new super.x()`, the callee is no longer a
        // SuperExpression.
        if (callee->type == NodeType::SuperExpression)
            ThrowParseError("'super' keyword unexpected here", head->line, head->column);
        expression->callee = callee;
        // The argument list is optional: `new A` leaves it empty.
        if (m_token.kind == TokenKind::LeftParen)
            ParseArguments(expression->arguments, false);
        else if (m_token.kind == TokenKind::QuestionDot)
            // `new a?.b` has no reading: an optional chain needs the call.
            FailUnexpected();
        return expression;
    }

    // Marks the nearest non-arrow function as using `arguments`, because an arrow sees the object
    // of the function around it. At the top level there is no function to mark.
    void Parser::NoteArgumentsUse(int32_t line, int32_t column)
    {
        FunctionContext* context = NonArrowContext();
        if (context->inClassInitializer)
            ThrowParseError("'arguments' is not allowed in class field initializer or static initialization block", line,
                            column);
        if (context->function != nullptr)
            context->function->usesArguments = true;
    }

    // Turns a token into a reference to a name. The token is a parameter, so the caller can also
    // pass a saved one that is no longer current. The last `async` node is remembered so that a
    // following `(` can be tested as an async arrow head.
    Identifier* Parser::MakeIdentifierReference(const Token& token, int32_t line, int32_t column)
    {
        CheckIdentifier(token.value.Get(), token.escapedKeyword, line, column);
        Identifier* identifier = New<Identifier>(line, column);
        identifier->name = token.value;
        if (token.value.Get() == WordAtom(WordArguments))
            NoteArgumentsUse(line, column);
        if (IsWord(token, WordAsync))
            m_asyncIdentifier = identifier;
        return identifier;
    }

    // Parses an operand without any suffix. Token data is copied into the node before Advance,
    // because m_token is overwritten by the next token.
    Expression* Parser::ParsePrimaryExpression()
    {
        switch (m_token.kind)
        {
        case TokenKind::Identifier:
        {
            // Must come before the identifier path, since `async` is an ordinary name unless a
            // function follows.
            if (IsAsyncFunctionStart())
                return ParseFunctionExpression(true);
            Identifier* identifier = MakeIdentifierReference(m_token, m_token.line, m_token.column);
            Advance();
            return identifier;
        }
        case TokenKind::Number:
        {
            if (m_token.legacyOctal && Strict())
                Fail("Octal literals are not allowed in strict mode");
            NumberLiteral* literal = NewAtToken<NumberLiteral>();
            literal->value = m_token.number;
            Advance();
            return literal;
        }
        case TokenKind::BigInt:
        {
            BigIntLiteral* literal = NewAtToken<BigIntLiteral>();
            literal->value = m_token.bigInt;
            Advance();
            return literal;
        }
        case TokenKind::String:
        {
            if (m_token.legacyOctal && Strict())
                Fail("Octal escape sequences are not allowed in strict mode");
            StringLiteral* literal = NewAtToken<StringLiteral>();
            literal->value = m_token.value;
            Advance();
            return literal;
        }
        case TokenKind::Template:
            return ParseTemplateLiteral(false);
        case TokenKind::LeftBrace:
            return ParseObjectLiteral();
        case TokenKind::LeftBracket:
            return ParseArrayLiteral();
        case TokenKind::LeftParen:
            return ParseParenthesized();
        case TokenKind::Slash:
        case TokenKind::SlashAssign:
            // Where an operand is expected a slash cannot mean division. The lexer reads the token
            // again from there as a whole regular expression; for `/=` the equals sign becomes
            // part of the pattern.
            m_lexer->ReadRegExp(m_token);
            return ParseRegExpLiteral();
        case TokenKind::Class:
        {
            ClassExpression* expression = NewAtToken<ClassExpression>();
            expression->classNode = ParseClass(false);
            return expression;
        }
        case TokenKind::Function:
            return ParseFunctionExpression(false);
        case TokenKind::True:
        case TokenKind::False:
        {
            BooleanLiteral* literal = NewAtToken<BooleanLiteral>();
            literal->value = m_token.kind == TokenKind::True;
            Advance();
            return literal;
        }
        case TokenKind::Null:
        {
            Expression* literal = NewAtToken<NullLiteral>();
            Advance();
            return literal;
        }
        case TokenKind::This:
        {
            Expression* expression = NewAtToken<ThisExpression>();
            Advance();
            return expression;
        }
        default:
            FailUnexpected();
        }
    }

    // Parses what stands between parentheses before it is known whether it is a value or an
    // arrow's parameter list. A form that is also a valid expression comes back as that expression
    // with its parenthesized flag set. The forms `()`, `(a,)` and `(...r)` can be nothing but
    // parameters and come back as ArrowParameters.
    Expression* Parser::ParseParenthesized()
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Advance();
        core::Array<Expression*> elements;
        bool trailingComma = false;
        bool hasRest = false;
        Expression* rest = nullptr;
        core::Array<StringRef> restNames;
        while (m_token.kind != TokenKind::RightParen)
        {
            if (m_token.kind == TokenKind::Ellipsis)
            {
                Advance();
                // A rest element can occur only in parameters, so it is parsed as a binding right
                // away instead of being converted later.
                rest = ParseBindingTarget(restNames);
                hasRest = true;
                if (m_token.kind != TokenKind::RightParen)
                    FailUnexpected();
                break;
            }
            // A pending error of an element is left in m_pending, so `({a = 1})` fails later if no
            // arrow follows.
            elements.PushBack(ParseCoverElement());
            if (m_token.kind == TokenKind::Comma)
            {
                Advance();
                if (m_token.kind == TokenKind::RightParen)
                    trailingComma = true;
            }
            else if (m_token.kind != TokenKind::RightParen)
                FailUnexpected();
        }
        Advance();
        if (!elements.IsEmpty() && !trailingComma && !hasRest)
        {
            Expression* result;
            // Catches `((a)) => 1`. This has to happen before the flag is set below, because a
            // single and a double pair of parentheses look the same afterwards.
            if (elements.Count() == 1 && elements[0]->parenthesized && m_token.kind == TokenKind::Arrow)
                ThrowParseError("Malformed arrow function parameter list", elements[0]->line, elements[0]->column);
            if (elements.Count() == 1)
                result = elements[0];
            else
            {
                SequenceExpression* sequence = New<SequenceExpression>(line, column);
                sequence->expressions = static_cast<core::Array<Expression*>&&>(elements);
                result = sequence;
            }
            result->parenthesized = true;
            return result;
        }
        // What is left has no meaning as a value, so the arrow is required here and not left to
        // the caller.
        if (m_token.kind != TokenKind::Arrow)
            FailUnexpected();
        ArrowParameters* parameters = New<ArrowParameters>(line, column);
        parameters->parameters = static_cast<core::Array<Expression*>&&>(elements);
        if (rest != nullptr)
        {
            // A plain rest name is stored by name alone; a pattern also needs the list of names it
            // binds.
            if (rest->type == NodeType::Identifier)
                parameters->restName = static_cast<Identifier*>(rest)->name;
            else
            {
                parameters->restPattern = rest;
                parameters->restBoundNames = static_cast<core::Array<StringRef>&&>(restNames);
            }
        }
        return parameters;
    }

    // Parses an array literal that may later become a pattern. A comma where an element is
    // expected is a hole, stored as null: `[1, , 2]` has three entries and `[1, ]` has one,
    // because the comma after an element is consumed along with it.
    Expression* Parser::ParseArrayLiteral()
    {
        ArrayLiteral* array = NewAtToken<ArrayLiteral>();
        Advance();
        while (m_token.kind != TokenKind::RightBracket)
        {
            if (m_token.kind == TokenKind::Comma)
            {
                array->elements.PushBack(nullptr);
                Advance();
                continue;
            }
            Expression* element;
            bool spread = false;
            if (m_token.kind == TokenKind::Ellipsis)
            {
                SpreadElement* spreadElement = NewAtToken<SpreadElement>();
                Advance();
                spreadElement->argument = ParseCoverElement();
                element = spreadElement;
                spread = true;
            }
            else
                element = ParseCoverElement();
            array->elements.PushBack(element);
            if (m_token.kind == TokenKind::Comma)
            {
                Advance();
                // Harmless in a literal, but ToAssignmentPattern needs it to refuse `[...a, ] =
                // b`, where the element count does not show the comma.
                if (spread)
                    array->commaAfterSpread = true;
            }
            else if (m_token.kind != TokenKind::RightBracket)
                FailUnexpected();
        }
        Advance();
        return array;
    }

    // Reads a property key. A computed key comes back through computedKey with an empty name; for
    // other keys computedKey is null. isIdentifier is true just for an identifier token, the one
    // form that can also serve as a shorthand property.
    StringRef Parser::ParsePropertyName(Expression*& computedKey, bool& isIdentifier)
    {
        computedKey = nullptr;
        isIdentifier = false;
        StringRef name;
        switch (m_token.kind)
        {
        case TokenKind::Identifier:
            isIdentifier = true;
            name = m_token.value;
            break;
        case TokenKind::Number:
        {
            if (m_token.legacyOctal && Strict())
                Fail("Octal literals are not allowed in strict mode");
            // A numeric key is named by its number and not by its spelling, so `0x10` and `16`
            // both give the name 16. BigInt keys work the same way in base 10.
            const core::String text = FormatNumber(m_token.number);
            name = m_atoms.Intern(text.View());
            break;
        }
        case TokenKind::BigInt:
        {
            const core::String text = BigIntToString(*m_token.bigInt, 10);
            name = m_atoms.Intern(text.View());
            break;
        }
        case TokenKind::String:
            if (m_token.legacyOctal && Strict())
                Fail("Octal escape sequences are not allowed in strict mode");
            name = m_token.value;
            break;
        case TokenKind::LeftBracket:
            Advance();
            computedKey = ParseAssignmentExpression(true);
            // The bracket is checked but not consumed, since the Advance shared by the key forms
            // below takes it.
            if (m_token.kind != TokenKind::RightBracket)
                FailUnexpected();
            break;
        default:
            if (!IsKeywordToken(m_token.kind))
                FailUnexpected();
            name = m_token.value;
            break;
        }
        Advance();
        return name;
    }

    // Parses an object literal that may later become a pattern. For each property it reads the
    // modifiers, then the key, and lets the token after the key decide between a method, a value
    // and a shorthand. What is an error in a literal but legal in a pattern is recorded as pending
    // instead of thrown.
    Expression* Parser::ParseObjectLiteral()
    {
        ObjectLiteral* object = NewAtToken<ObjectLiteral>();
        Advance();
        bool sawProto = false;
        while (m_token.kind != TokenKind::RightBrace)
        {
            ObjectProperty property;
            if (m_token.kind == TokenKind::Ellipsis)
            {
                Advance();
                property.kind = PropertyKind::Spread;
                property.value = ParseCoverElement();
                object->properties.PushBack(static_cast<ObjectProperty&&>(property));
                if (m_token.kind == TokenKind::Comma)
                {
                    Advance();
                    object->commaAfterSpread = true;
                }
                else if (m_token.kind != TokenKind::RightBrace)
                    FailUnexpected();
                continue;
            }
            const int32_t line = m_token.line;
            const int32_t column = m_token.column;
            const uint32_t sourceStart = m_token.startOffset;
            bool isGenerator = false;
            bool isAsync = false;
            PropertyKind accessor = PropertyKind::Init;
            if (m_token.kind == TokenKind::Star)
            {
                isGenerator = true;
                Advance();
            }
            else if (IsWord(WordGet) || IsWord(WordSet) || IsWord(WordAsync))
            {
                // `get`, `set` and `async` are modifiers only if a key follows. In `{get}`,
                // `{get() {}}`, `{get, a}`, `{get: 1}` and `{get = 1}` the word is the key itself.
                const Token next = PeekToken();
                if (next.kind != TokenKind::RightBrace && next.kind != TokenKind::LeftParen &&
                    next.kind != TokenKind::Comma && next.kind != TokenKind::Colon && next.kind != TokenKind::Assign)
                {
                    if (IsWord(WordAsync))
                    {
                        Advance();
                        // No line break may stand between `async` and the method's name or star.
                        if (m_token.newlineBefore)
                            FailUnexpected();
                        isAsync = true;
                        if (m_token.kind == TokenKind::Star)
                        {
                            isGenerator = true;
                            Advance();
                        }
                    }
                    else
                    {
                        accessor = IsWord(WordGet) ? PropertyKind::Getter : PropertyKind::Setter;
                        Advance();
                    }
                }
            }
            // Copied because ParsePropertyName moves past the key, and a shorthand needs the token
            // again to check and build its identifier.
            const Token keyToken = m_token;
            Expression* computedKey = nullptr;
            bool isIdentifier = false;
            property.name = ParsePropertyName(computedKey, isIdentifier);
            property.computedKey = computedKey;
            if (isGenerator || isAsync || accessor != PropertyKind::Init || m_token.kind == TokenKind::LeftParen)
            {
                // With a modifier only a method can follow, so `{get a: 1}` and `{*a: 1}` are
                // refused here.
                if (m_token.kind != TokenKind::LeftParen)
                    FailUnexpected();
                // Starts from 4 for a method and adds 1 for a generator and 2 for async: a plain
                // method or accessor gives 4, an async generator method 7.
                const int32_t kind = 4 + (isGenerator ? 1 : 0) + (isAsync ? 2 : 0);
                FunctionExpression* method = New<FunctionExpression>(line, column);
                method->function = ParseFunction(property.name.Get(), kind, sourceStart, line, column);
                const FunctionNode* function = method->function;
                const bool hasRest = function->restName || function->restPattern != nullptr;
                // The counts can be tested once the function has been parsed. A rest parameter is
                // stored apart from the list, so it needs its own test.
                if (accessor == PropertyKind::Getter && (!function->parameters.IsEmpty() || hasRest))
                    ThrowParseError("A getter takes no parameters", line, column);
                if (accessor == PropertyKind::Setter && (function->parameters.Count() != 1 || hasRest))
                    ThrowParseError("A setter takes exactly one parameter", line, column);
                property.kind = accessor;
                property.value = method;
            }
            else if (m_token.kind == TokenKind::Colon)
            {
                Advance();
                property.value = ParseCoverElement();
                // Only the form `__proto__: value` sets the prototype. The computed key
                // `["__proto__"]`, the shorthand and a method of that name create ordinary
                // properties.
                if (computedKey == nullptr && property.name.Get() == WordAtom(WordProto))
                {
                    // Pending, because a pattern may name the same key twice: `({__proto__: a,
                    // __proto__: b} = c)` is legal.
                    if (sawProto)
                        RecordPendingError("Duplicate __proto__ fields are not allowed in object literals", line, column);
                    sawProto = true;
                    property.setsPrototype = true;
                }
                else if (computedKey == nullptr)
                    NameAnonymousFunction(property.value, property.name.Get());
            }
            else
            {
                // Keywords, strings, numbers and computed keys need a value, so `{if}` and `{1}`
                // fail here.
                if (!isIdentifier)
                    FailUnexpected();
                CheckIdentifier(keyToken.value.Get(), keyToken.escapedKeyword, line, column);
                Identifier* identifier = New<Identifier>(line, column);
                identifier->name = keyToken.value;
                if (keyToken.value.Get() == WordAtom(WordArguments))
                    NoteArgumentsUse(m_token.line, m_token.column);
                property.value = identifier;
                if (m_token.kind == TokenKind::Assign)
                {
                    // `{a = 1}` is valid only as a pattern. The error waits until a following `=`
                    // or `=>` clears it or the end of the expression raises it.
                    RecordPendingError("Invalid shorthand property initializer", line, column);
                    Advance();
                    // Parsing the default does not disturb the error just recorded, since
                    // ParseAssignmentExpression saves and restores it.
                    property.shorthandDefault = ParseAssignmentExpression(true);
                    NameAnonymousFunction(property.shorthandDefault, property.name.Get());
                }
            }
            object->properties.PushBack(static_cast<ObjectProperty&&>(property));
            if (m_token.kind == TokenKind::Comma)
                Advance();
            else if (m_token.kind != TokenKind::RightBrace)
                FailUnexpected();
        }
        Advance();
        return object;
    }

    // Fills list with the arguments and steps past the closing parenthesis. With cover set,
    // elements keep their pending errors, because the list may turn out to be the parameters of an
    // async arrow; otherwise each argument raises its own.
    void Parser::ParseArguments(core::Array<Expression*>& list, bool cover)
    {
        Advance();
        bool lastWasSpread = false;
        while (m_token.kind != TokenKind::RightParen)
        {
            lastWasSpread = false;
            if (m_token.kind == TokenKind::Ellipsis)
            {
                SpreadElement* spread = NewAtToken<SpreadElement>();
                Advance();
                spread->argument = cover ? ParseCoverElement() : ParseAssignmentExpression(true);
                list.PushBack(spread);
                lastWasSpread = true;
            }
            else
                list.PushBack(cover ? ParseCoverElement() : ParseAssignmentExpression(true));
            if (m_token.kind == TokenKind::Comma)
            {
                Advance();
                // `f(...a,)` is a valid call, but a rest parameter may not have a comma after it.
                // The address of the list records which call had one, so that it can be recognized
                // if that call becomes an arrow head.
                if (m_token.kind == TokenKind::RightParen && lastWasSpread)
                    m_trailingCommaAfterSpreadArguments = &list;
            }
            else if (m_token.kind != TokenKind::RightParen)
                FailUnexpected();
        }
        Advance();
    }

    // Alternates between text parts and expressions until the tail part, so there is one more text
    // than there are expressions: `a${x}b` has two texts and one expression.
    TemplateLiteral* Parser::ParseTemplateLiteral(bool tagged)
    {
        TemplateLiteral* literal = NewAtToken<TemplateLiteral>();
        for (;;)
        {
            // An invalid escape is an error in a plain template, but a tagged one accepts it,
            // since its tag can still read the raw text.
            if (!tagged && !m_token.escapeError.IsEmpty())
                ThrowParseError(m_token.escapeError.View(), m_token.escapeErrorLine, m_token.escapeErrorColumn);
            literal->cooked.PushBack(m_token.value);
            if (tagged)
                literal->raw.PushBack(m_token.raw);
            if (m_token.templateTail)
            {
                Advance();
                return literal;
            }
            Advance();
            literal->expressions.PushBack(ParseExpression());
            // The brace must stay the current token. The lexer goes on from it in template mode,
            // whereas Advance would read the following text as code.
            if (m_token.kind != TokenKind::RightBrace)
                FailUnexpected();
            m_lexer->ReadTemplatePart(m_token);
        }
    }

    // Splits the token text into pattern and flags, and compiles the pattern at once, so that a
    // bad one is a parse error. For `/ab/gi` the length is 6 and the last slash is at 3: the
    // pattern has 3 - 1 = 2 units from position 1, and the flags have 6 - 3 - 1 = 2 units from
    // position 4.
    Expression* Parser::ParseRegExpLiteral()
    {
        RegExpLiteral* literal = NewAtToken<RegExpLiteral>();
        const PrimitiveString& text = *m_token.value;
        const char16_t* units = text.Data();
        uint64_t slash = text.Length() - 1;
        // Searches from the end, because a pattern can contain slashes itself, as in `/[/]/g`,
        // while valid flags are letters.
        while (slash > 0 && units[slash] != u'/')
            --slash;
        const char16_t* flags = units + slash + 1;
        const uint64_t flagCount = text.Length() - slash - 1;
        RegExpFlags parsedFlags;
        if (!ParseRegExpFlags(flags, flagCount, parsedFlags))
            Fail("Invalid regular expression flags");
        literal->pattern = ExpressionNewString(units + 1, slash - 1);
        literal->flags = ExpressionNewString(flags, flagCount);
        core::String patternError;
        literal->program = CompileRegExp(units + 1, slash - 1, parsedFlags, patternError);
        if (!literal->program)
            Fail(core::FormatToNewString("Invalid regular expression: /{0}/{1}: {2}", literal->pattern->ToUtf8(),
                                         literal->flags->ToUtf8(), patternError));
        // Comes last because units and flags point into the text of the current token, which
        // Advance replaces.
        Advance();
        return literal;
    }
}
