/*
 * Parses functions, arrow functions, classes and binding patterns from the parser's current token
 * into syntax nodes. Function-like parsers share a frame: they link a stack-allocated
 * FunctionContext and ScopeContext to the parser, save its counters and pending error, parse, then
 * undo all of that before returning. Ordinary parameters come straight from tokens, while arrow
 * parameters are first read as expressions and converted once the arrow is seen. Both routes fill
 * the same name lists, which CheckParameters validates when the body's strictness is known.
 * Classes add a chain of ClassContext records, so a private name may be used before its
 * declaration or from a nested class.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"

#include <algorithm>

namespace javascript
{
    namespace
    {
        // Accepts the literal forms as well as the already converted pattern forms, because
        // ToBindingPattern handles both and an arrow parameter's target may arrive as either.
        bool FunctionIsPattern(const Expression* expression) noexcept
        {
            return expression->type == NodeType::ArrayLiteral || expression->type == NodeType::ObjectLiteral ||
                   expression->type == NodeType::ArrayPattern || expression->type == NodeType::ObjectPattern;
        }

        // Sorting keeps the check linear-logarithmic for hostile parameter lists.
        bool FunctionHasDuplicateParameter(const FunctionNode& function)
        {
            // Gathers the names from the three places where a function keeps them: plain
            // parameters, names bound inside patterns, and a plain rest name. A pattern parameter
            // has no name of its own, so it is skipped in the first loop and covered by
            // boundNames.
            core::Array<PrimitiveString*> names;
            for (const Parameter& parameter : function.parameters)
                if (parameter.name)
                    names.PushBack(parameter.name.Get());
            for (const StringRef& name : function.boundNames)
                names.PushBack(name.Get());
            if (function.restName)
                names.PushBack(function.restName.Get());
            // Sorts by address, not by text, so the check relies on equal names sharing one string
            // object. For (a, b, a) the two pointers to a end up side by side, whatever the order
            // of a and b.
            std::sort(names.begin(), names.end());
            // Starting at 1 keeps the i - 1 access in range, and lists of zero or one name skip
            // the loop.
            for (uint64_t i = 1; i < names.Count(); ++i)
                if (names[i] == names[i - 1])
                    return true;
            return false;
        }

    }

    // Consumes one identifier token and returns its name. The checks read m_token, so they have to
    // run before Advance replaces it.
    StringRef Parser::ParseBindingIdentifier()
    {
        if (m_token.kind != TokenKind::Identifier)
            FailUnexpected();
        CheckIdentifier(m_token.value.Get(), m_token.escapedKeyword, m_token.line, m_token.column);
        // Uses the strictness known at this moment. If a later 'use strict' directive makes the
        // function strict, CheckParameters repeats this test for its parameters.
        if (Strict())
            CheckStrictBinding(m_token.value.Get(), m_token.line, m_token.column);
        StringRef name = m_token.value;
        Advance();
        return name;
    }

    // Dispatches on the current token: a bracket or brace starts a nested pattern, anything else
    // must be an identifier. Each name bound at any depth is appended to names in source order, so
    // { a, b: [c] } adds a, b, c.
    Expression* Parser::ParseBindingTarget(core::Array<StringRef>& names)
    {
        if (m_token.kind == TokenKind::LeftBracket)
            return ParseArrayBindingPattern(names);
        if (m_token.kind == TokenKind::LeftBrace)
            return ParseObjectBindingPattern(names);
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        StringRef name = ParseBindingIdentifier();
        Identifier* identifier = New<Identifier>(line, column);
        identifier->name = name;
        // The identifier node has taken its copy above, so the local reference can be moved into
        // the list.
        names.PushBack(static_cast<StringRef&&>(name));
        return identifier;
    }

    // Expects the current token to be the opening bracket and leaves the token after the closing
    // one current. Running out of input needs no test here, since ParseBindingTarget then fails on
    // the unexpected token.
    Expression* Parser::ParseArrayBindingPattern(core::Array<StringRef>& names)
    {
        // Patterns nest through ParseBindingTarget, so each level is counted against the parser's
        // depth.
        DepthGuard guard(*this);
        ArrayPattern* pattern = NewAtToken<ArrayPattern>();
        Advance();
        while (m_token.kind != TokenKind::RightBracket)
        {
            // The comma after an element is consumed at the bottom of the loop, so a comma seen
            // here marks a hole. [a, , b] gives a, an empty element and b, while [a,] gives just
            // a.
            if (m_token.kind == TokenKind::Comma)
            {
                pattern->elements.PushBack(PatternElement());
                Advance();
                continue;
            }
            if (m_token.kind == TokenKind::Ellipsis)
            {
                Advance();
                pattern->rest = ParseBindingTarget(names);
                // Even a trailing comma is refused after a rest element, so [...a,] fails here.
                if (m_token.kind != TokenKind::RightBracket)
                    Fail("Rest element must be last element");
                break;
            }
            PatternElement element;
            element.target = ParseBindingTarget(names);
            if (m_token.kind == TokenKind::Assign)
            {
                Advance();
                // The argument allows the in operator, because the enclosing brackets already
                // separate the default value from whatever surrounds the pattern.
                element.defaultValue = ParseAssignmentExpression(true);
                // Only a plain identifier can lend its name to an anonymous function, as in [f =
                // function() {}]; a nested pattern has no single name to give.
                if (element.target->type == NodeType::Identifier)
                    NameAnonymousFunction(element.defaultValue, static_cast<Identifier*>(element.target)->name.Get());
            }
            pattern->elements.PushBack(static_cast<PatternElement&&>(element));
            if (m_token.kind == TokenKind::Comma)
                Advance();
            else if (m_token.kind != TokenKind::RightBracket)
                FailUnexpected();
        }
        Advance();
        return pattern;
    }

    // Handles three property forms: key with target, shorthand, and a final rest. In { a, b: c =
    // 1, ...r } the bound names are a, c and r, since b is only a key.
    Expression* Parser::ParseObjectBindingPattern(core::Array<StringRef>& names)
    {
        DepthGuard guard(*this);
        ObjectPattern* pattern = NewAtToken<ObjectPattern>();
        Advance();
        while (m_token.kind != TokenKind::RightBrace)
        {
            if (m_token.kind == TokenKind::Ellipsis)
            {
                Advance();
                const int32_t line = m_token.line;
                const int32_t column = m_token.column;
                // Reads an identifier directly instead of calling ParseBindingTarget, so a nested
                // pattern after the dots, as in {...[a]}, is refused.
                StringRef name = ParseBindingIdentifier();
                Identifier* identifier = New<Identifier>(line, column);
                identifier->name = name;
                names.PushBack(static_cast<StringRef&&>(name));
                pattern->rest = identifier;
                if (m_token.kind != TokenKind::RightBrace)
                    Fail("Rest element must be last element");
                break;
            }
            const int32_t line = m_token.line;
            const int32_t column = m_token.column;
            // ParsePropertyName moves past the key, and shorthand is recognised only by the
            // missing colon afterwards. The copied token keeps the value and escape flag that the
            // identifier checks then need.
            const Token keyToken = m_token;
            PatternElement element;
            bool isIdentifier = false;
            element.name = ParsePropertyName(element.computedKey, isIdentifier);
            if (m_token.kind == TokenKind::Colon)
            {
                Advance();
                element.target = ParseBindingTarget(names);
            }
            else
            {
                // Without a colon the key doubles as the variable name, so it must have been
                // reported as an identifier.
                if (!isIdentifier)
                    FailUnexpected();
                // ParsePropertyName accepts keys that are not valid bindings, so shorthand has to
                // repeat the checks ParseBindingIdentifier makes. Otherwise a reserved word could
                // become a variable.
                CheckIdentifier(keyToken.value.Get(), keyToken.escapedKeyword, line, column);
                if (Strict())
                    CheckStrictBinding(keyToken.value.Get(), line, column);
                Identifier* identifier = New<Identifier>(line, column);
                identifier->name = keyToken.value;
                names.PushBack(keyToken.value);
                element.target = identifier;
            }
            if (m_token.kind == TokenKind::Assign)
            {
                Advance();
                element.defaultValue = ParseAssignmentExpression(true);
                if (element.target->type == NodeType::Identifier)
                    NameAnonymousFunction(element.defaultValue, static_cast<Identifier*>(element.target)->name.Get());
            }
            pattern->properties.PushBack(static_cast<PatternElement&&>(element));
            if (m_token.kind == TokenKind::Comma)
                Advance();
            else if (m_token.kind != TokenKind::RightBrace)
                FailUnexpected();
        }
        Advance();
        return pattern;
    }

    // Parses from the opening parenthesis to the closing brace. The kind packs the flags: 0 to 3
    // are ordinary functions and 4 to 7 are methods, where adding 1 means generator and adding 2
    // means async; 8 is a base class constructor and 9 a derived one. So 7 is an async generator
    // method. The name may be null.
    FunctionNode* Parser::ParseFunction(PrimitiveString* name, int32_t kind, uint32_t sourceStart, int32_t line,
                                        int32_t column)
    {
        // Declarations in bodies reach here without a statement level.
        DepthGuard guard(*this);
        FunctionNode* function = New<FunctionNode>(line, column);
        function->name = StringRef(name);
        // Constructors, kinds 8 and 9, are not flagged as methods, although they may use super
        // properties like methods do.
        function->isMethod = kind >= 4 && kind <= 7;
        function->isGenerator = kind == 1 || kind == 3 || kind == 5 || kind == 7;
        function->isAsync = kind == 2 || kind == 3 || kind == 6 || kind == 7;
        function->sourceStart = sourceStart;
        FunctionContext context;
        context.function = function;
        // Strictness is inherited from the enclosing function and can be raised by the body's own
        // directive. Class members become strict this way, because ParseClass sets the flag on the
        // enclosing context first.
        context.strict = m_functionContext->strict;
        context.outer = m_functionContext;
        context.allowSuperProperty = kind > 3;
        context.allowSuperCall = kind == 9;
        context.isGenerator = function->isGenerator;
        context.isAsync = function->isAsync;
        // The context lives on this stack frame, so the parser's pointer has to go back to the
        // outer one before the method returns.
        m_functionContext = &context;
        ScopeContext scope;
        PushScope(scope, function->scope, true);
        scope.function = function;
        const SavedCounters counters = SaveCounters();
        // Sets aside the error pending in the surrounding expression and starts with an empty one,
        // so that errors pending inside the function and outside it do not mix.
        const PendingError pending = m_pending;
        m_pending = PendingError();
        // Parameters and body are parsed under the same context and scope. The order matters: the
        // body step checks the parameter list, which must be complete by then.
        ParseFormalParameters(function);
        ParseFunctionBody(function);
        m_pending = pending;
        RestoreCounters(counters);
        LeaveScope();
        m_functionContext = context.outer;
        return function;
    }

    // Starts at async or function and records that position, so the source range includes the
    // leading keyword. The optional star and name are read here and the rest is left to
    // ParseFunction.
    Expression* Parser::ParseFunctionExpression(bool isAsync)
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        const uint32_t sourceStart = m_token.startOffset;
        if (isAsync)
            Advance();
        Advance();
        bool isGenerator = false;
        if (m_token.kind == TokenKind::Star)
        {
            isGenerator = true;
            Advance();
        }
        StringRef name;
        if (m_token.kind == TokenKind::Identifier)
        {
            // Tested here because the enclosing generator flag is cleared for the name below, and
            // this function's own context does not exist yet.
            if (isGenerator && IsWord(WordYield))
                Fail("A generator cannot be named yield");
            FunctionContext& context = *m_functionContext;
            const bool inStaticBlock = context.inStaticBlock;
            const bool wasGenerator = context.isGenerator;
            const bool wasAsync = context.isAsync;
            // The name of a function expression is judged by its own kind, not by the function
            // around it. The three flags are lowered for this single call and put back at once;
            // strictness stays as it was.
            context.inStaticBlock = context.isGenerator = context.isAsync = false;
            name = ParseBindingIdentifier();
            context.inStaticBlock = inStaticBlock;
            context.isGenerator = wasGenerator;
            context.isAsync = wasAsync;
            if (isAsync && name.Get() == WordAtom(WordAwait))
                Fail("An async function cannot be named await");
        }
        FunctionExpression* expression = New<FunctionExpression>(line, column);
        // Packs the kind as described at ParseFunction: star alone gives 1, async alone gives 2,
        // and both give 3.
        expression->function = ParseFunction(name.Get(), (isGenerator ? 1 : 0) | (isAsync ? 2 : 0), sourceStart, line, column);
        // Set only when a name was written, since an anonymous expression has no name of its own
        // to bind.
        expression->function->hasOwnNameBinding = static_cast<bool>(name);
        return expression;
    }

    // Reads the list including both parentheses and fills in the names, the patterns, the length
    // and the simple flag. A list stops being simple as soon as it holds a default, a pattern or a
    // rest parameter. A trailing comma is accepted after an ordinary parameter.
    void Parser::ParseFormalParameters(FunctionNode* function)
    {
        if (m_token.kind != TokenKind::LeftParen)
            FailUnexpected();
        Advance();
        m_functionContext->inParameters = true;
        bool seenDefault = false;
        bool simple = true;
        while (m_token.kind != TokenKind::RightParen)
        {
            if (m_token.kind == TokenKind::Ellipsis)
            {
                Advance();
                core::Array<StringRef> names;
                Expression* target = ParseBindingTarget(names);
                // A plain name goes to restName alone and pattern names go to boundNames. Storing
                // a plain name in both would make FunctionHasDuplicateParameter see it twice and
                // report a false duplicate.
                if (target->type == NodeType::Identifier)
                    function->restName = static_cast<Identifier*>(target)->name;
                else
                {
                    function->restPattern = target;
                    for (StringRef& name : names)
                        function->boundNames.PushBack(static_cast<StringRef&&>(name));
                }
                simple = false;
                // Leaving the loop here also means that a rest parameter does not add to the
                // function's length.
                if (m_token.kind != TokenKind::RightParen)
                    Fail("A rest parameter must be the last parameter");
                break;
            }
            Parameter parameter;
            core::Array<StringRef> names;
            Expression* target = ParseBindingTarget(names);
            // The collected names are dropped for a plain identifier, because parameter.name
            // already holds it and a second entry would count as a duplicate.
            if (target->type == NodeType::Identifier)
                parameter.name = static_cast<Identifier*>(target)->name;
            else
            {
                parameter.pattern = target;
                simple = false;
                for (StringRef& name : names)
                    function->boundNames.PushBack(static_cast<StringRef&&>(name));
            }
            if (m_token.kind == TokenKind::Assign)
            {
                Advance();
                parameter.defaultValue = ParseAssignmentExpression(true);
                if (parameter.name)
                    NameAnonymousFunction(parameter.defaultValue, parameter.name.Get());
                seenDefault = true;
                simple = false;
            }
            // The length counts the parameters before the first default. In (a, b = 1, c) a raises
            // it to 1, b sets seenDefault before reaching this test, and c is no longer counted,
            // so the result is 1. A pattern without a default does count.
            if (!seenDefault)
                ++function->length;
            function->parameters.PushBack(static_cast<Parameter&&>(parameter));
            if (m_token.kind == TokenKind::Comma)
                Advance();
            else if (m_token.kind != TokenKind::RightParen)
                FailUnexpected();
        }
        Advance();
        m_functionContext->inParameters = false;
        function->hasSimpleParameters = simple;
    }

    // Parses a braced body, also for arrow functions. The directives come first because they may
    // turn on strict mode, which decides how the parameters and the remaining statements are
    // judged.
    void Parser::ParseFunctionBody(FunctionNode* function)
    {
        if (m_token.kind != TokenKind::LeftBrace)
            FailUnexpected();
        Advance();
        // Must be read before the prologue, which can change the flag. Comparing the two values
        // tells CheckParameters whether this body itself turned strict mode on.
        const bool wasStrict = m_functionContext->strict;
        const bool useStrict = ParseDirectivePrologue(function->body);
        CheckParameters(function, useStrict, m_functionContext->strict && !wasStrict);
        while (m_token.kind != TokenKind::RightBrace)
        {
            // The loop ends at a closing brace only, so a body cut off by the end of the input has
            // to be stopped here.
            if (m_token.kind == TokenKind::EndOfInput)
                FailUnexpected();
            function->body.PushBack(ParseStatementListItem());
        }
        function->strict = m_functionContext->strict;
        // Taken while the closing brace is still the current token, so the source range includes
        // it.
        function->sourceEnd = m_token.endOffset;
        Advance();
    }

    // Applies the rules that depend on the finished parameter list and the final strictness. It
    // reads strictness from m_functionContext, so it must run while the function's own context is
    // installed. Errors are reported at the function's position, not at the single parameter.
    void Parser::CheckParameters(FunctionNode* function, bool hasUseStrictDirective, bool becameStrict)
    {
        const int32_t line = function->line;
        const int32_t column = function->column;
        if (hasUseStrictDirective && !function->hasSimpleParameters)
            ThrowParseError("Illegal 'use strict' directive in function with non-simple parameter list", line, column);
        // The names were read while the code was still sloppy, so they skipped the strict test. In
        // function f(eval) { 'use strict' } the name eval is caught only now. Names inside
        // patterns need no second look, since a pattern together with the directive was refused
        // above.
        if (becameStrict)
        {
            // A method's name is a property key and not a variable, so it is exempt.
            if (function->name && !function->isMethod)
                CheckStrictBinding(function->name.Get(), line, column);
            for (const Parameter& parameter : function->parameters)
                if (parameter.name)
                    CheckStrictBinding(parameter.name.Get(), line, column);
            if (function->restName)
                CheckStrictBinding(function->restName.Get(), line, column);
        }
        // Repeated names are tolerated only in a sloppy, ordinary function with a simple list:
        // function f(a, a) {} passes, but (a, a) => 1 does not. The search comes last in the
        // condition so that its sort runs only where the rule applies.
        if ((m_functionContext->strict || function->isArrow || function->isMethod || !function->hasSimpleParameters) &&
            FunctionHasDuplicateParameter(*function))
            ThrowParseError("Duplicate parameter name not allowed in this context", line, column);
    }

    // Handles the form async x => body, with async as the current token. The passed position is
    // that of the whole function, while the parameter keeps its own.
    Expression* Parser::ParseAsyncArrowWithIdentifier(bool inAllowed, uint32_t sourceStart, int32_t line, int32_t column)
    {
        Advance();
        const int32_t nameLine = m_token.line;
        const int32_t nameColumn = m_token.column;
        StringRef name = ParseBindingIdentifier();
        // The name is read under the enclosing context, which need not be async, so await has to
        // be refused separately.
        if (name.Get() == WordAtom(WordAwait))
            ThrowParseError("'await' is not a valid identifier name in an async function", nameLine, nameColumn);
        Identifier* identifier = New<Identifier>(nameLine, nameColumn);
        identifier->name = name;
        if (m_token.kind != TokenKind::Arrow)
            FailUnexpected();
        if (m_token.newlineBefore)
            Fail("A line break is not allowed before =>");
        // The arrow is still the current token here, as ParseArrowFunction expects. A bare
        // identifier contains no eval call, hence the count of 0.
        return ParseArrowFunction(identifier, inAllowed, sourceStart, line, column, true, 0);
    }

    // Turns one expression from an arrow head into a parameter. wholeHead means that the
    // expression is the entire head, so its parentheses are those of the parameter list: (a) => a
    // is valid, but the inner pair in ((a), b) => a is not.
    void Parser::ConvertArrowParameter(FunctionNode* function, Expression* expression, bool& seenDefault, bool wholeHead)
    {
        if (expression->parenthesized && !wholeHead)
            ThrowParseError("Malformed arrow function parameter list", expression->line, expression->column);
        Parameter parameter;
        Expression* target = expression;
        if (expression->type == NodeType::AssignmentExpression)
        {
            AssignmentExpression* assignment = static_cast<AssignmentExpression*>(expression);
            // A default looks like a plain assignment, so (a = 1) => a is accepted and (a += 1) =>
            // a is not.
            if (assignment->kind != AssignmentKind::Plain)
                ThrowParseError("Malformed arrow function parameter list", expression->line, expression->column);
            target = assignment->target;
            parameter.defaultValue = assignment->value;
            seenDefault = true;
        }
        // When target is the expression itself, its parentheses were already judged above. When it
        // is the left side of a default, they are its own, so ((a) = 1) => a is refused.
        if (target->type == NodeType::Identifier && (target == expression || !target->parenthesized))
        {
            parameter.name = static_cast<Identifier*>(target)->name;
            if (Strict())
                CheckStrictBinding(parameter.name.Get(), target->line, target->column);
        }
        else if (FunctionIsPattern(target) && (target == expression || !target->parenthesized))
        {
            // For ([a]) => a the flag comes from the parentheses of the list. It has to be
            // cleared, because ToBindingPattern refuses a parenthesized target.
            target->parenthesized = false;
            parameter.pattern = ToBindingPattern(target, function->boundNames);
        }
        else
            ThrowParseError("Malformed arrow function parameter list", expression->line, expression->column);
        // Follows the same length rule as ParseFormalParameters: the shared seenDefault flag stops
        // the count from the first default onward.
        if (!seenDefault)
            ++function->length;
        function->parameters.PushBack(static_cast<Parameter&&>(parameter));
    }

    // Reinterprets an expression as a binding pattern and appends the names it binds. Literals are
    // rebuilt as new pattern nodes, while existing patterns are walked and updated in place.
    // Parentheses around a nested target are refused at each level, and so is any node type
    // without a case below, such as the member access in ([a.b]) => 1.
    Expression* Parser::ToBindingPattern(Expression* expression, core::Array<StringRef>& names)
    {
        if (expression->parenthesized)
            ThrowParseError("Invalid destructuring target", expression->line, expression->column);
        switch (expression->type)
        {
        case NodeType::Identifier:
        {
            PrimitiveString* name = static_cast<Identifier*>(expression)->name.Get();
            if (Strict())
                CheckStrictBinding(name, expression->line, expression->column);
            names.PushBack(StringRef(name));
            return expression;
        }
        case NodeType::ArrayLiteral:
        {
            ArrayLiteral* array = static_cast<ArrayLiteral*>(expression);
            ArrayPattern* pattern = New<ArrayPattern>(expression->line, expression->column);
            const uint64_t count = array->elements.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                Expression* item = array->elements[i];
                PatternElement element;
                if (item != nullptr && item->type == NodeType::SpreadElement)
                {
                    // A comma after the spread adds no element, so the position test alone would
                    // accept [...a,]. The literal's separate flag covers that form.
                    if (i + 1 != count || array->commaAfterSpread)
                        ThrowParseError("Rest element must be last element", item->line, item->column);
                    pattern->rest = ToBindingPattern(static_cast<SpreadElement*>(item)->argument, names);
                    continue;
                }
                // A null item is a hole. It is still pushed as an element without a target, so
                // that later elements keep their positions.
                if (item == nullptr)
                {
                }
                else if (IsPlainAssignment(item))
                {
                    AssignmentExpression* assignment = static_cast<AssignmentExpression*>(item);
                    element.target = ToBindingPattern(assignment->target, names);
                    element.defaultValue = assignment->value;
                }
                else
                    element.target = ToBindingPattern(item, names);
                pattern->elements.PushBack(static_cast<PatternElement&&>(element));
            }
            return pattern;
        }
        case NodeType::ObjectLiteral:
        {
            ObjectLiteral* object = static_cast<ObjectLiteral*>(expression);
            ObjectPattern* pattern = New<ObjectPattern>(expression->line, expression->column);
            const uint64_t count = object->properties.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                ObjectProperty& property = object->properties[i];
                Expression* value = property.value;
                if (property.kind == PropertyKind::Spread)
                {
                    // Stricter than the array case: the rest of an object must be a bare
                    // identifier, so {...[a]} and {...(a)} are both refused.
                    if (i + 1 != count || object->commaAfterSpread || value->type != NodeType::Identifier ||
                        value->parenthesized)
                        ThrowParseError("Invalid rest element", value->line, value->column);
                    pattern->rest = ToBindingPattern(value, names);
                    continue;
                }
                if (property.kind != PropertyKind::Init ||
                    (value->type == NodeType::FunctionExpression &&
                     static_cast<FunctionExpression*>(value)->function->isMethod))
                    ThrowParseError("Invalid destructuring target", value->line, value->column);
                PatternElement element;
                element.name = property.name;
                element.computedKey = property.computedKey;
                // A default can be stored in two ways. Shorthand { a = 1 } keeps it in
                // shorthandDefault beside the value a, while { b: a = 1 } holds an assignment as
                // the value. Both end up as target a with default 1.
                if (property.shorthandDefault != nullptr)
                {
                    element.target = ToBindingPattern(value, names);
                    element.defaultValue = property.shorthandDefault;
                }
                else if (IsPlainAssignment(value))
                {
                    AssignmentExpression* assignment = static_cast<AssignmentExpression*>(value);
                    element.target = ToBindingPattern(assignment->target, names);
                    element.defaultValue = assignment->value;
                }
                else
                    element.target = ToBindingPattern(value, names);
                pattern->properties.PushBack(static_cast<PatternElement&&>(element));
            }
            return pattern;
        }
        case NodeType::ArrayPattern:
        {
            ArrayPattern* pattern = static_cast<ArrayPattern*>(expression);
            // An already converted pattern still has to be walked, to collect its names and to
            // refuse targets that cannot be bound. Holes have no target and are skipped. The
            // result is stored back because converting a nested literal returns a new node.
            for (PatternElement& element : pattern->elements)
                if (element.target != nullptr)
                    element.target = ToBindingPattern(element.target, names);
            if (pattern->rest != nullptr)
                pattern->rest = ToBindingPattern(pattern->rest, names);
            return pattern;
        }
        case NodeType::ObjectPattern:
        {
            ObjectPattern* pattern = static_cast<ObjectPattern*>(expression);
            for (PatternElement& element : pattern->properties)
                element.target = ToBindingPattern(element.target, names);
            if (pattern->rest != nullptr)
            {
                // Checked before recursing, since the recursion would also accept a nested array
                // or object pattern here.
                if (pattern->rest->type != NodeType::Identifier)
                    ThrowParseError("Invalid rest element", pattern->rest->line, pattern->rest->column);
                pattern->rest = ToBindingPattern(pattern->rest, names);
            }
            return pattern;
        }
        default:
            break;
        }
        ThrowParseError("Invalid destructuring target", expression->line, expression->column);
    }

    // Builds the function from an already parsed head, with the arrow as the current token. It
    // first converts the head into parameters, then installs the function's context and parses the
    // body. headEvalCount is the number of direct eval calls found in the head.
    Expression* Parser::ParseArrowFunction(Expression* head, bool inAllowed, uint32_t sourceStart, int32_t line,
                                           int32_t column, bool isAsync, int32_t headEvalCount)
    {
        FunctionNode* function = New<FunctionNode>(line, column);
        function->isArrow = true;
        function->isAsync = isAsync;
        // An eval call in a default, as in (a = eval('b')) => a, was parsed before this function
        // existed. It is credited to the function here and again in the starting count of its
        // context.
        function->hasDirectEval = headEvalCount != 0;
        function->sourceStart = sourceStart;
        bool seenDefault = false;
        bool hasRest = false;
        // async(a, b) reads as a call until the arrow appears, so its arguments become the
        // parameters.
        if (isAsync && head->type == NodeType::CallExpression)
        {
            CallExpression* call = static_cast<CallExpression*>(head);
            const uint64_t count = call->arguments.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                Expression* argument = call->arguments[i];
                if (argument->type != NodeType::SpreadElement)
                {
                    ConvertArrowParameter(function, argument, seenDefault, false);
                    continue;
                }
                // A comma after the last spread leaves no argument behind. The parser remembers
                // which argument list had one, and comparing addresses ties that note to this call
                // and not to another.
                if (i + 1 != count || m_trailingCommaAfterSpreadArguments == &call->arguments)
                    ThrowParseError("Rest parameter must be last formal parameter", argument->line, argument->column);
                Expression* rest = static_cast<SpreadElement*>(argument)->argument;
                hasRest = true;
                if (rest->type == NodeType::Identifier && !rest->parenthesized)
                {
                    function->restName = static_cast<Identifier*>(rest)->name;
                    if (Strict())
                        CheckStrictBinding(function->restName.Get(), rest->line, rest->column);
                }
                else
                    function->restPattern = ToBindingPattern(rest, function->boundNames);
            }
        }
        else if (head->type == NodeType::ArrowParameters)
        {
            ArrowParameters* parameters = static_cast<ArrowParameters*>(head);
            for (Expression* parameter : parameters->parameters)
                ConvertArrowParameter(function, parameter, seenDefault, false);
            // The rest parameter of this head form is already a name or a pattern, so it is taken
            // over together with its bound names and not converted again.
            function->restName = parameters->restName;
            function->restPattern = parameters->restPattern;
            for (const StringRef& name : parameters->restBoundNames)
                function->boundNames.PushBack(name);
            hasRest = parameters->restName || parameters->restPattern != nullptr;
        }
        else if (head->type == NodeType::SequenceExpression)
        {
            // The parentheses are what make a comma sequence a parameter list; without them it
            // cannot be a head.
            if (!head->parenthesized)
                ThrowParseError("Malformed arrow function parameter list", head->line, head->column);
            for (Expression* parameter : static_cast<SequenceExpression*>(head)->expressions)
                ConvertArrowParameter(function, parameter, seenDefault, false);
        }
        else
        {
            // Without parentheses only a single identifier may stand before the arrow: x => x is
            // valid, [a] => a is not.
            if (head->type != NodeType::Identifier && !head->parenthesized)
                ThrowParseError("Malformed arrow function parameter list", head->line, head->column);
            ConvertArrowParameter(function, head, seenDefault, true);
        }
        // Worked out from the finished list, because the parameters came from converted
        // expressions. It has to be set before CheckParameters reads it on either path below.
        bool simple = !hasRest;
        for (const Parameter& parameter : function->parameters)
            simple = simple && parameter.pattern == nullptr && parameter.defaultValue == nullptr;
        function->hasSimpleParameters = simple;
        if (isAsync)
        {
            // The parameters were converted without this function's async context in force, so
            // await as a name is searched for in all three name lists. async (await) => 1 fails
            // here.
            PrimitiveString* await = WordAtom(WordAwait);
            bool usesAwait = function->restName.Get() == await;
            for (const Parameter& parameter : function->parameters)
                usesAwait = usesAwait || parameter.name.Get() == await;
            for (const StringRef& name : function->boundNames)
                usesAwait = usesAwait || name.Get() == await;
            if (usesAwait)
                ThrowParseError("'await' is not a valid identifier name in an async function", line, column);
        }
        // Steps over the arrow, so that the first token of the body decides between a block and an
        // expression.
        Advance();
        FunctionContext context;
        context.function = function;
        context.strict = m_functionContext->strict;
        context.isArrow = true;
        context.isAsync = isAsync;
        context.directEvalCount = headEvalCount;
        context.outer = m_functionContext;
        m_functionContext = &context;
        ScopeContext scope;
        PushScope(scope, function->scope, true);
        scope.function = function;
        const SavedCounters counters = SaveCounters();
        const PendingError pending = m_pending;
        m_pending = PendingError();
        if (m_token.kind == TokenKind::LeftBrace)
            ParseFunctionBody(function);
        else
        {
            // An expression body has no directives, so nothing can turn strict mode on. The
            // duplicate rule still applies and needs the context installed above.
            CheckParameters(function, false, false);
            // The expression is wrapped in a return statement, so x => x + 1 gets the same body
            // form as a block holding one return.
            ReturnStatement* statement = NewAtToken<ReturnStatement>();
            statement->argument = ParseAssignmentExpression(inAllowed);
            function->body.PushBack(statement);
            function->strict = context.strict;
            // The current token already lies behind the expression, so the end comes from the
            // token before it.
            function->sourceEnd = m_previousTokenEnd;
        }
        m_pending = pending;
        RestoreCounters(counters);
        LeaveScope();
        m_functionContext = context.outer;
        FunctionExpression* expression = New<FunctionExpression>(line, column);
        expression->function = function;
        return expression;
    }

    // Parses from the class keyword to the closing brace. The result has a constructor node even
    // when the source has none, and that node carries the name and source range of the whole
    // class.
    ClassNode* Parser::ParseClass(bool nameRequired)
    {
        DepthGuard guard(*this);
        FunctionContext& context = *m_functionContext;
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        const uint32_t sourceStart = m_token.startOffset;
        Advance();
        ClassNode* node = New<ClassNode>(line, column);
        const bool wasStrict = context.strict;
        // Class code is strict throughout. The flag is set on the enclosing function's context, so
        // it covers the name and the heritage and is inherited by the members.
        context.strict = true;
        if (m_token.kind == TokenKind::Identifier)
            node->name = ParseBindingIdentifier();
        else if (nameRequired)
            FailUnexpected();
        if (m_token.kind == TokenKind::Extends)
        {
            Advance();
            // Parsed before the new class context is linked, so private names used in the heritage
            // expression are looked up in the enclosing class and not in this one.
            node->heritage = ParseCallOrMemberExpression();
        }
        if (m_token.kind != TokenKind::LeftBrace)
            FailUnexpected();
        Advance();
        ClassContext classContext;
        classContext.outer = m_classContext;
        // From here on, private names that are declared or used go to this class. The record lives
        // on this stack frame and is unlinked below.
        m_classContext = &classContext;
        while (m_token.kind != TokenKind::RightBrace)
        {
            if (m_token.kind == TokenKind::Semicolon)
            {
                Advance();
                continue;
            }
            if (m_token.kind == TokenKind::EndOfInput)
                FailUnexpected();
            ParseClassElement(node);
        }
        // No constructor was written, so an empty one is marked as default and stored in the same
        // field.
        if (node->constructor == nullptr)
        {
            FunctionNode* constructor = New<FunctionNode>(line, column);
            constructor->isDefaultConstructor = true;
            constructor->strict = true;
            node->constructor = constructor;
        }
        FunctionNode* constructor = node->constructor;
        constructor->isClassConstructor = true;
        constructor->isDerivedConstructor = node->heritage != nullptr;
        // Replaces the range set by ParseFunction, so that the constructor's source text covers
        // the class from its keyword to its closing brace.
        constructor->sourceStart = sourceStart;
        constructor->sourceEnd = m_token.endOffset;
        if (node->name)
            constructor->name = node->name;
        // Has to wait until all elements are parsed, because a method may use a private name that
        // is declared further down.
        ResolvePrivateNames(classContext, node);
        m_classContext = classContext.outer;
        // Restored before the closing brace is skipped, so the token after the class is read under
        // the enclosing strictness.
        context.strict = wasStrict;
        Advance();
        return node;
    }

    // Reads optional modifiers, then the key, and then decides by the next token: a parenthesis
    // starts a method, anything else makes it a field. The words static, async, get and set are
    // also valid names, so each counts as a modifier only if what follows allows it.
    void Parser::ParseClassElement(ClassNode* classNode)
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        ClassElement element;
        if (IsWord(WordStatic))
        {
            const TokenKind next = PeekKind();
            // These tokens show that static is itself the name, as in static() {}, static = 1 or
            // static;.
            if (next != TokenKind::RightBrace && next != TokenKind::LeftParen && next != TokenKind::Semicolon &&
                next != TokenKind::Assign)
            {
                element.isStatic = true;
                Advance();
                if (m_token.kind == TokenKind::LeftBrace)
                {
                    element.kind = ClassElementKind::StaticBlock;
                    element.function = ParseStaticBlock(line, column);
                    classNode->elements.PushBack(static_cast<ClassElement&&>(element));
                    return;
                }
            }
        }
        // Taken after static, so a member's source text starts without that word.
        const uint32_t sourceStart = m_token.startOffset;
        bool isAsync = false;
        bool isGenerator = false;
        bool isGetter = false;
        bool isSetter = false;
        if (IsWord(WordAsync))
        {
            const Token next = PeekToken();
            // Works like the test for static, with a line break added: async followed by a new
            // line is a field named async, and the next line starts another element.
            if (!next.newlineBefore && next.kind != TokenKind::RightBrace && next.kind != TokenKind::LeftParen &&
                next.kind != TokenKind::Semicolon && next.kind != TokenKind::Assign)
            {
                isAsync = true;
                Advance();
            }
        }
        if (m_token.kind == TokenKind::Star)
        {
            isGenerator = true;
            Advance();
        }
        if (!isAsync && !isGenerator && (IsWord(WordGet) || IsWord(WordSet)))
        {
            const TokenKind next = PeekKind();
            // Lists the tokens that can begin a property name. A star is not among them, so get on
            // one line and *g() {} on the next give a field named get and a generator method.
            if (next == TokenKind::Identifier || next == TokenKind::PrivateName || next == TokenKind::Number ||
                next == TokenKind::BigInt || next == TokenKind::String || next == TokenKind::LeftBracket ||
                IsKeywordToken(next))
            {
                // Both flags must be set before Advance, while the word is still the current
                // token.
                isGetter = IsWord(WordGet);
                isSetter = !isGetter;
                Advance();
            }
        }
        const int32_t keyLine = m_token.line;
        const int32_t keyColumn = m_token.column;
        if (m_token.kind == TokenKind::PrivateName)
        {
            if (m_token.value.Get() == WordAtom(WordPrivateConstructor))
                Fail("Classes may not have a private field named '#constructor'");
            element.name = m_token.value;
            element.isPrivate = true;
            Advance();
        }
        else
        {
            bool isIdentifier = false;
            element.name = ParsePropertyName(element.computedKey, isIdentifier);
        }
        // The reserved names apply only to keys written out directly. A computed ['constructor']()
        // {} is an ordinary method.
        const bool plain = element.computedKey == nullptr && !element.isPrivate;
        PrimitiveString* name = element.name.Get();
        if (m_token.kind == TokenKind::LeftParen)
        {
            if (plain && !element.isStatic && name == WordAtom(WordConstructor))
            {
                if (isGenerator)
                    ThrowParseError("Class constructor may not be a generator", keyLine, keyColumn);
                if (isAsync)
                    ThrowParseError("Class constructor may not be an async method", keyLine, keyColumn);
                if (isGetter || isSetter)
                    ThrowParseError("Class constructor may not be an accessor", keyLine, keyColumn);
                if (classNode->constructor != nullptr)
                    ThrowParseError("A class may only have one constructor", keyLine, keyColumn);
                // The constructor is stored on the class and not among its elements. The heritage
                // has already been parsed at this point, so it can choose between kind 9, which
                // permits super calls, and kind 8.
                classNode->constructor =
                    ParseFunction(nullptr, classNode->heritage != nullptr ? 9 : 8, sourceStart, line, column);
                return;
            }
            if (plain && element.isStatic && name == WordAtom(WordPrototype))
                ThrowParseError("Classes may not have a static property named 'prototype'", keyLine, keyColumn);
            element.kind = isGetter ? ClassElementKind::Getter : isSetter ? ClassElementKind::Setter : ClassElementKind::Method;
            if (element.isPrivate)
                DeclarePrivateName(name, element.kind, element.isStatic, keyLine, keyColumn);
            // Gives 4 for plain methods and accessors, 5 for generators, 6 for async methods and 7
            // for async generators.
            const int32_t kind = 4 + (isGenerator ? 1 : 0) + (isAsync ? 2 : 0);
            // A computed key is known only when the code runs, so such a method is parsed without
            // a name.
            element.function = ParseFunction(element.computedKey != nullptr ? nullptr : name, kind, sourceStart, line, column);
            const FunctionNode* function = element.function;
            const bool hasRest = function->restName || function->restPattern != nullptr;
            // The rest parameter is stored outside the parameters array, so it has to be tested
            // separately; otherwise get x(...a) {} would count as having none.
            if (isGetter && (!function->parameters.IsEmpty() || hasRest))
                ThrowParseError("A getter takes no parameters", line, column);
            if (isSetter && (function->parameters.Count() != 1 || hasRest))
                ThrowParseError("A setter takes exactly one parameter", line, column);
            classNode->elements.PushBack(static_cast<ClassElement&&>(element));
            return;
        }
        // No parameter list follows, so this is a field, and a field cannot carry any of these
        // modifiers.
        if (isGenerator || isAsync || isGetter || isSetter)
            FailUnexpected();
        if (plain && (name == WordAtom(WordConstructor) || (element.isStatic && name == WordAtom(WordPrototype))))
            ThrowParseError(core::FormatToString("Classes may not have a field named '{0}'", name->ToUtf8()), keyLine,
                            keyColumn);
        element.kind = ClassElementKind::Field;
        if (element.isPrivate)
            DeclarePrivateName(name, ClassElementKind::Field, element.isStatic, keyLine, keyColumn);
        if (m_token.kind == TokenKind::Assign)
        {
            Advance();
            element.function = ParseFieldInitializer(element);
        }
        // A field ends at a semicolon, before the closing brace, or at a line break. a = 1 b on
        // one line is refused.
        if (m_token.kind == TokenKind::Semicolon)
            Advance();
        else if (m_token.kind != TokenKind::RightBrace && !m_token.newlineBefore)
            FailUnexpected();
        classNode->elements.PushBack(static_cast<ClassElement&&>(element));
    }

    // Wraps the initializer in a method-like function with a single return, so x = this.y becomes
    // a body that returns this.y. The function gets a context of its own, which permits super
    // properties, and is strict in any case.
    FunctionNode* Parser::ParseFieldInitializer(const ClassElement& element)
    {
        FunctionNode* function = NewAtToken<FunctionNode>();
        function->isMethod = true;
        function->strict = true;
        function->isClassInitializer = true;
        function->sourceStart = m_token.startOffset;
        FunctionContext context;
        context.function = function;
        context.strict = true;
        context.allowSuperProperty = true;
        context.inClassInitializer = true;
        context.outer = m_functionContext;
        m_functionContext = &context;
        ScopeContext scope;
        PushScope(scope, function->scope, true);
        scope.function = function;
        const SavedCounters counters = SaveCounters();
        const PendingError pending = m_pending;
        m_pending = PendingError();
        ReturnStatement* statement = NewAtToken<ReturnStatement>();
        Expression* value = ParseAssignmentExpression(true);
        statement->argument = value;
        function->body.PushBack(statement);
        // Determined before NameAnonymousFunction gets the value. A class counts as anonymous only
        // if neither its node nor its constructor has a name; ParseClass supplies the constructor,
        // so it can be read here.
        const bool anonymous =
            (value->type == NodeType::FunctionExpression && !static_cast<FunctionExpression*>(value)->function->name) ||
            (value->type == NodeType::ClassExpression && !static_cast<ClassExpression*>(value)->classNode->name &&
             !static_cast<ClassExpression*>(value)->classNode->constructor->name);
        // With a computed key the name is not known yet, so a flag records that the value takes it
        // from the key. With a fixed key it can be named right now: f = () => 1 offers the name f.
        if (element.computedKey != nullptr)
            function->namesValueFromKey = anonymous;
        else
            NameAnonymousFunction(value, element.name.Get());
        // The token after the initializer is already current, so the end is that of the previous
        // token.
        function->sourceEnd = m_previousTokenEnd;
        m_pending = pending;
        RestoreCounters(counters);
        LeaveScope();
        m_functionContext = context.outer;
        return function;
    }

    // Parses a static block as the body of a function without parameters. The caller has consumed
    // static, so the brace is current and the source range starts there, while line and column
    // point to the keyword.
    FunctionNode* Parser::ParseStaticBlock(int32_t line, int32_t column)
    {
        FunctionNode* function = New<FunctionNode>(line, column);
        function->isMethod = true;
        function->strict = true;
        function->isClassInitializer = true;
        function->sourceStart = m_token.startOffset;
        FunctionContext context;
        context.function = function;
        context.strict = true;
        context.allowSuperProperty = true;
        context.inClassInitializer = true;
        context.inStaticBlock = true;
        context.outer = m_functionContext;
        m_functionContext = &context;
        ScopeContext scope;
        PushScope(scope, function->scope, true);
        scope.function = function;
        const SavedCounters counters = SaveCounters();
        const PendingError pending = m_pending;
        m_pending = PendingError();
        Expect(TokenKind::LeftBrace);
        // Reads statements without a directive prologue: the block is strict from the start, so a
        // directive would have nothing to change.
        while (m_token.kind != TokenKind::RightBrace)
        {
            if (m_token.kind == TokenKind::EndOfInput)
                FailUnexpected();
            function->body.PushBack(ParseStatementListItem());
        }
        function->sourceEnd = m_token.endOffset;
        Advance();
        m_pending = pending;
        RestoreCounters(counters);
        LeaveScope();
        m_functionContext = context.outer;
        return function;
    }

    // Registers a private name in the innermost class. A name may appear twice only as one getter
    // and one setter that are both static or both not: get #a and set #a fit together, but a third
    // #a fails because the entry is then marked as paired.
    void Parser::DeclarePrivateName(PrimitiveString* name, ClassElementKind kind, bool isStatic, int32_t line,
                                    int32_t column)
    {
        ClassContext& context = *m_classContext;
        if (const uint64_t* index = context.declaredIndex.Find(name))
        {
            DeclaredPrivateName& declared = context.declaredPrivateNames[*index];
            const bool accessorPair = (declared.kind == ClassElementKind::Getter && kind == ClassElementKind::Setter) ||
                                      (declared.kind == ClassElementKind::Setter && kind == ClassElementKind::Getter);
            if (!accessorPair || declared.isStatic != isStatic || declared.paired)
                ThrowParseError(core::FormatToString("Identifier '{0}' has already been declared", name->ToUtf8()), line,
                                column);
            // The pair shares one entry, so ResolvePrivateNames hands the name to the class once.
            declared.paired = true;
            return;
        }
        DeclaredPrivateName declared;
        declared.name = name;
        declared.kind = kind;
        declared.isStatic = isStatic;
        // The count is read before the entry is added, which makes it the index of that entry:
        // with two names present, the third is stored under index 2.
        context.declaredIndex.InsertOrAssign(name, context.declaredPrivateNames.Count());
        context.declaredPrivateNames.PushBack(declared);
    }

    // Only records the use, because the declaration may still follow. Outside any class nothing
    // can declare the name, so that case fails at once.
    void Parser::UsePrivateName(PrimitiveString* name, int32_t line, int32_t column)
    {
        if (m_classContext == nullptr)
            ThrowParseError(
                core::FormatToString("Private field '{0}' must be declared in an enclosing class", name->ToUtf8()), line,
                column);
        UsedPrivateName use;
        use.name = StringRef(name);
        use.line = line;
        use.column = column;
        m_classContext->usedPrivateNames.PushBack(static_cast<UsedPrivateName&&>(use));
    }

    // Publishes the declared names in source order and settles the recorded uses when a class
    // ends. A use that this class does not declare moves to the enclosing class, which ends later
    // and repeats the test. In class A { #x; m() { class B { f(o) { return o.#x; } } } } the use
    // passes from B to A and is found there.
    void Parser::ResolvePrivateNames(ClassContext& context, ClassNode* classNode)
    {
        for (const DeclaredPrivateName& declared : context.declaredPrivateNames)
            classNode->privateNames.PushBack(StringRef(declared.name));
        for (UsedPrivateName& use : context.usedPrivateNames)
        {
            if (context.declaredIndex.Find(use.name.Get()) != nullptr)
                continue;
            // The outermost class is the last chance to find a declaration. The error points to
            // where the name was used, since the position travels with the record.
            if (context.outer == nullptr)
                ThrowParseError(core::FormatToString("Private field '{0}' must be declared in an enclosing class",
                                                     use.name->ToUtf8()),
                                use.line, use.column);
            context.outer->usedPrivateNames.PushBack(static_cast<UsedPrivateName&&>(use));
        }
    }
}
