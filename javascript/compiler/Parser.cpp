/*
 * Drives a parse from source text to a finished Program and supplies the token helpers the grammar
 * methods build on. ParseScript resets the per-parse state, reads the first token and calls
 * ParseProgram; the function-building entry points assemble a text and go through ParseScript too.
 * m_token is the token not yet consumed and the lexer stands just behind it, so a peek works on a
 * copy of the lexer. Errors travel as thrown ParseErrors up to ParseScript, which stores them in
 * m_error and returns null. Context pointers refer to objects on the stack and are valid only
 * during the parse.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"

namespace javascript
{
    namespace
    {
        // Must stay in the order of the Word enumerators, which index the interned list. The
        // static_assert in the constructor checks the count but would not notice two swapped
        // entries.
        constexpr const char* ParserWordTexts[] = {
            "let", "of", "get", "set", "async", "await", "yield", "static", "arguments", "eval", "anonymous",
            "__proto__", "constructor", "prototype", "target", "#constructor", "as", "from", "meta", "default",
            "*default*", "implements", "interface", "package", "private", "protected", "public",
        };

        constexpr uint32_t ParserUnlimitedMaxDepth = 150;
    }

    Parser::Parser(AtomTable& atoms)
        : m_atoms(atoms), m_words(atoms.InternFixedList(ParserWordTexts, WordCount))
    {
        static_assert(sizeof(ParserWordTexts) / sizeof(ParserWordTexts[0]) == WordCount);
    }

    Parser::~Parser() = default;

    // Counts one nesting level for as long as the guard lives. With a stack limit both the
    // remaining stack and the level count are tested, without one the level count alone.
    Parser::DepthGuard::DepthGuard(Parser& parser) : m_parser(parser)
    {
        const uint32_t depth = ++m_parser.m_depth;
        bool fits;
        if (m_parser.m_stackLimit != 0)
        {
            // The address of a local stands for the current stack position; the stack grows
            // downwards, so an address below the limit means too little room.
            const char marker = 0;
            const uint64_t here = reinterpret_cast<uint64_t>(&marker);
            fits = here >= m_parser.m_stackLimit && depth <= m_parser.m_limitedMaxDepth;
        }
        else
            fits = depth <= ParserUnlimitedMaxDepth;
        if (!fits)
        {
            // A constructor that throws gets no destructor call, so the level is given back here.
            --m_parser.m_depth;
            m_parser.Fail("The source is nested too deep");
        }
    }

    CompiledScriptRef Parser::ParseScript(core::StringView source, core::StringView sourceName, bool isModule,
                                          const EvalOptions* evalOptions)
    {
        // Token offsets are 32-bit.
        if (source.Length() >= 0xFFFFFFFFu)
        {
            // ParseError() clears the result of an earlier parse. A length of exactly 0xFFFFFFFF
            // is refused as well.
            m_error = ParseError();
            m_error.message = core::String(core::StringView("The source text is too long"));
            m_error.line = 1;
            m_error.column = 1;
            return CompiledScriptRef();
        }
        CompiledScriptRef script(new CompiledScript(source, sourceName));
        // The lexer reads the script's own text, because TokenText later applies the token offsets
        // to that same string.
        const core::String& text = script->Source();
        Lexer lexer(text.Data(), text.Data() + text.Length(), m_atoms, isModule);
        m_isModule = isModule;
        m_evalOptions = evalOptions;
        m_moduleScope = nullptr;
        m_exportedNames.Clear();
        m_exportedNameIndex.Clear();
        m_pendingLocalExports.Clear();
        m_declaredNamesSink = nullptr;
        m_hasTopLevelAwait = false;
        m_lexer = &lexer;
        m_script = script.Get();
        m_functionContext = nullptr;
        m_scopeContext = nullptr;
        m_classContext = nullptr;
        m_depth = 0;
        m_error = ParseError();
        m_pending = PendingError();
        m_yieldCount = m_awaitCount = m_awaitIdentifierCount = 0;
        m_asyncIdentifier = nullptr;
        m_asyncCall = nullptr;
        m_trailingCommaAfterSpreadArguments = nullptr;
        m_token.Reset();
        m_previousTokenEnd = m_token.endOffset;
        // Runs on each way out once parsing has begun. The lexer and the contexts are locals of
        // frames that are ending, so pointers to them must not outlive the parse. m_error is left
        // alone for GetError.
        auto finish = [this] {
            m_lexer = nullptr;
            m_script = nullptr;
            m_functionContext = nullptr;
            m_scopeContext = nullptr;
            m_classContext = nullptr;
            m_moduleScope = nullptr;
            m_evalOptions = nullptr;
            m_declaredNamesSink = nullptr;
            m_isModule = false;
            m_token.Reset();
        };
        try
        {
            // Reading the first token can already throw a ParseError, for instance on an
            // unterminated string, so it belongs inside the try.
            lexer.NextToken(m_token);
            script->program = ParseProgram();
        }
        catch (ParseError& error)
        {
            m_error = static_cast<ParseError&&>(error);
            finish();
            return CompiledScriptRef();
        }
        catch (...)
        {
            // Anything but a syntax error, such as core::OutOfMemory, goes on to the caller after
            // the same cleanup.
            finish();
            throw;
        }
        finish();
        return script;
    }

    Program* Parser::ParseProgram()
    {
        Program* program = New<Program>(1, 1);
        FunctionContext context;
        context.strict = m_isModule;
        // A module's top level counts as async, which is what makes await usable there.
        context.isAsync = m_isModule;
        if (m_evalOptions != nullptr)
        {
            // Eval code starts with the strictness of its caller; a "use strict" directive of its
            // own can still turn it on below.
            context.strict = m_evalOptions->strict;
            context.allowNewTarget = m_evalOptions->allowNewTarget;
            context.allowSuperProperty = m_evalOptions->allowSuperProperty;
            context.allowSuperCall = m_evalOptions->allowSuperCall;
            context.inClassInitializer = m_evalOptions->inClassInitializer;
        }
        m_functionContext = &context;
        // Eval code inside a class body sees that class's private names.
        ClassContext evalClassContext;
        if (m_evalOptions != nullptr && !m_evalOptions->privateNames.IsEmpty())
        {
            for (PrimitiveString* name : m_evalOptions->privateNames)
            {
                // Nested classes may declare the same private name, and one entry is enough. For
                // #a, #b, #a the index holds #a at 0 and #b at 1; taking Count() before the
                // PushBack gives each name its own place.
                if (evalClassContext.declaredIndex.Find(name) != nullptr)
                    continue;
                DeclaredPrivateName declared;
                declared.name = name;
                evalClassContext.declaredIndex.InsertOrAssign(name, evalClassContext.declaredPrivateNames.Count());
                evalClassContext.declaredPrivateNames.PushBack(declared);
            }
            m_classContext = &evalClassContext;
        }
        ScopeContext scope;
        PushScope(scope, program->scope, true);
        scope.functionsAreLexical = m_isModule;
        if (m_isModule)
            m_moduleScope = &scope;
        // Directives come first because a "use strict" among them governs how the following
        // statements are parsed.
        ParseDirectivePrologue(program->body);
        while (m_token.kind != TokenKind::EndOfInput)
        {
            // An import followed by `(` or `.` is an expression: `import("x")` and `import.meta`
            // go to ParseStatementListItem, while `import x from "x"` is a declaration.
            if (m_isModule && m_token.kind == TokenKind::Import && PeekKind() != TokenKind::LeftParen &&
                PeekKind() != TokenKind::Dot)
                ParseImportDeclaration(program);
            else if (m_isModule && m_token.kind == TokenKind::Export)
                ParseExportDeclaration(program);
            else
                program->body.PushBack(ParseStatementListItem());
        }
        // True only when the eval passed private names. Uses recorded in this context are checked
        // once the whole text is read, and the error points at the use, not at the current token.
        if (m_classContext == &evalClassContext)
        {
            for (const UsedPrivateName& use : evalClassContext.usedPrivateNames)
                if (evalClassContext.declaredIndex.Find(use.name.Get()) == nullptr)
                    ThrowParseError(core::FormatToString("Private field '{0}' must be declared in an enclosing class",
                                                         use.name->ToUtf8()),
                                    use.line, use.column);
            m_classContext = nullptr;
        }
        // Read from the context after the body, since the directive prologue may have changed it.
        program->strict = context.strict;
        program->isModule = m_isModule;
        program->hasTopLevelAwait = m_hasTopLevelAwait;
        // Exports may name declarations that come later in the text, so they are resolved at the
        // end, but before LeaveScope, while the module scope is still open.
        if (m_isModule)
            ResolveModuleExports(program);
        LeaveScope();
        m_functionContext = nullptr;
        return program;
    }

    // Parses the leading string statements into the body and switches the current function context
    // to strict on "use strict". The first statement that is not a plain string literal ends the
    // prologue, yet stays in the body.
    bool Parser::ParseDirectivePrologue(core::Array<Statement*>& body)
    {
        bool sawUseStrict = false;
        int32_t octalLine = 0;
        // Lines start at 1, so an octalLine of 0 means that no octal escape has been seen.
        int32_t octalColumn = 0;
        while (m_token.kind == TokenKind::String)
        {
            // Compares the raw source with its quotes, so a string that uses escapes to spell the
            // same text is no directive. All token details are taken before ParseStatement moves
            // past the token.
            const core::StringView text = TokenText(m_token);
            const bool isUseStrict = text == core::StringView("'use strict'") || text == core::StringView("\"use strict\"");
            const bool legacyOctal = m_token.legacyOctal;
            const int32_t line = m_token.line;
            const int32_t column = m_token.column;
            Statement* statement = ParseStatement();
            body.PushBack(statement);
            if (statement->type != NodeType::ExpressionStatement)
                break;
            const Expression* expression = static_cast<ExpressionStatement*>(statement)->expression;
            if (expression->type != NodeType::StringLiteral || expression->parenthesized)
                break;
            if (legacyOctal && octalLine == 0)
            {
                octalLine = line;
                octalColumn = column;
            }
            if (isUseStrict)
            {
                sawUseStrict = true;
                // Strictness reaches back over earlier directives: `"\01"; "use strict";` fails at
                // the position of the first string.
                if (octalLine != 0)
                    ThrowParseError("Octal escape sequences are not allowed in strict mode", octalLine, octalColumn);
                m_functionContext->strict = true;
            }
        }
        return sawUseStrict;
    }

    CompiledScriptRef Parser::ParseDynamicFunction(core::StringView parameters, core::StringView body, int32_t kind)
    {
        static constexpr const char* prefixes[] = {"function anonymous(", "function* anonymous(",
                                                   "async function anonymous(", "async function* anonymous("};
        // A kind outside 0 to 3 is treated as a plain function.
        const core::StringView prefix(prefixes[kind >= 0 && kind <= 3 ? kind : 0]);
        core::String source(prefix);
        source.AppendView(parameters);
        // The newline ahead of `)` ends a line comment that closes the parameters, as in `a //
        // first`; otherwise it would swallow the `) {`. The one before the final `}` does the same
        // for the body.
        source.AppendView(core::StringView("\n) {\n"));
        source.AppendView(body);
        source.AppendView(core::StringView("\n}"));
        return ParseFunctionText(static_cast<core::String&&>(source), "anonymous");
    }

    CompiledScriptRef Parser::ParseNamedFunction(core::StringView name, core::StringView parameters, core::StringView body,
                                                 core::StringView sourceName)
    {
        core::String source(core::StringView("function "));
        source.AppendView(name);
        source.AppendView(core::StringView("("));
        source.AppendView(parameters);
        source.AppendView(core::StringView(") {\n"));
        source.AppendView(body);
        source.AppendView(core::StringView("\n}"));
        return ParseFunctionText(static_cast<core::String&&>(source), sourceName.IsEmpty() ? name : sourceName);
    }

    CompiledScriptRef Parser::ParseFunctionText(core::String source, core::StringView sourceName)
    {
        CompiledScriptRef script = ParseScript(source.View(), sourceName, false);
        if (!script)
            return script;
        const core::Array<Statement*>& body = script->program->body;
        // Text that closes the function early can still be a valid script: the body `} f(); {`
        // yields a function, a call and a block. That is refused, and m_error is filled here
        // because ParseScript itself succeeded.
        if (body.Count() != 1 || body[0]->type != NodeType::FunctionDeclaration)
        {
            m_error.message = core::String(core::StringView("The parameters and the body do not make a function"));
            m_error.line = 1;
            m_error.column = 1;
            return CompiledScriptRef();
        }
        return script;
    }

    void Parser::Advance()
    {
        // Saved before NextToken overwrites m_token.
        m_previousTokenEnd = m_token.endOffset;
        m_lexer->NextToken(m_token);
    }

    // Looks at the token after m_token without consuming anything. A lexical error in that token
    // is thrown from here, and a regular expression shows up as Slash or SlashAssign, since nobody
    // rescans it.
    TokenKind Parser::PeekKind()
    {
        Lexer copy = *m_lexer;
        Token scratch;
        copy.NextToken(scratch);
        return scratch.kind;
    }

    Token Parser::PeekToken()
    {
        Lexer copy = *m_lexer;
        Token scratch;
        copy.NextToken(scratch);
        return scratch;
    }

    // Gives the second token after m_token: with m_token at `async` in `async function f`, this is
    // `f`.
    Token Parser::PeekSecondToken()
    {
        Lexer copy = *m_lexer;
        Token scratch;
        copy.NextToken(scratch);
        copy.NextToken(scratch);
        return scratch;
    }

    void Parser::Fail(core::StringView message) const { ThrowParseError(message, m_token.line, m_token.column); }

    void Parser::FailUnexpected() const
    {
        if (m_token.kind == TokenKind::EndOfInput)
            Fail("Unexpected end of input");
        Fail(core::FormatToString("Unexpected token '{0}'", TokenText(m_token)));
    }

    // Applies automatic semicolon insertion. A `}`, the end of input or a preceding newline stands
    // in for the semicolon and is not consumed; `a b` on one line fails at `b`.
    void Parser::ConsumeSemicolon()
    {
        if (m_token.kind == TokenKind::Semicolon)
        {
            Advance();
            return;
        }
        if (m_token.kind == TokenKind::RightBrace || m_token.kind == TokenKind::EndOfInput || m_token.newlineBefore)
            return;
        FailUnexpected();
    }

    void Parser::Expect(TokenKind kind)
    {
        if (m_token.kind != kind)
            FailUnexpected();
        Advance();
    }

    // The view points into the script's source, so it holds the text as written, with quotes and
    // escapes, and is valid only while the script lives.
    core::StringView Parser::TokenText(const Token& token) const
    {
        const core::String& source = m_script->Source();
        return core::StringView(source.Data() + token.startOffset, source.Data() + token.endOffset);
    }

    bool Parser::IsWord(const Token& token, Word word) const noexcept
    {
        return token.kind == TokenKind::Identifier && !token.escaped && token.value.Get() == m_words[word].Get();
    }

    // Skips arrow functions to reach the context whose rules they inherit. An outermost context is
    // returned even if it is an arrow, so the result is never null; m_functionContext must be set.
    Parser::FunctionContext* Parser::NonArrowContext() const noexcept
    {
        FunctionContext* context = m_functionContext;
        while (context->isArrow && context->outer != nullptr)
            context = context->outer;
        return context;
    }

    void Parser::RestoreCounters(const SavedCounters& saved) noexcept
    {
        m_yieldCount = saved.yieldCount;
        m_awaitCount = saved.awaitCount;
        m_awaitIdentifierCount = saved.awaitIdentifierCount;
    }
}
