/*
 * Builds statement nodes from the token stream by recursive descent. Statement lists enter through
 * ParseStatementListItem, which takes declarations first and passes the rest to ParseStatement;
 * its switch picks a parser by the current token and falls back to labels and expressions. A
 * parser starts with the first token of its statement current and stops on the token after it. The
 * function context carries the active labels, the loop and breakable depths and the pending label
 * count, which must be raised and lowered in pairs around the bodies they describe. Scopes are
 * pushed before their names are declared and left once the body is parsed. Errors leave through
 * Fail, FailUnexpected and ThrowParseError, and the code after those calls relies on their not
 * returning.
 */
#include "javascript/compiler/Parser.h"

#include "core/Format.h"

namespace javascript
{
    // `async` is an ordinary word, so it starts a function only when `function` follows it on the
    // same line. With a line break between them, `async` is an expression statement of its own and
    // a plain function declaration follows.
    bool Parser::IsAsyncFunctionStart()
    {
        if (!IsWord(WordAsync))
            return false;
        const Token next = PeekToken();
        return next.kind == TokenKind::Function && !next.newlineBefore;
    }

    // `let` can also be a plain name, so the next token decides: an identifier, `[` or `{` makes a
    // declaration, while `let = 5` or `let(x)` stays an expression. A line break after `let` makes
    // no difference here.
    bool Parser::IsLetDeclarationStart()
    {
        if (!IsWord(WordLet))
            return false;
        const TokenKind next = PeekKind();
        return next == TokenKind::Identifier || next == TokenKind::LeftBracket || next == TokenKind::LeftBrace;
    }

    // Accepts the declarations that are legal in a list but not as the lone body of an `if`, a
    // loop or a label. They must be tested before ParseStatement, which rejects `class` and treats
    // async functions and `let [` as errors.
    Statement* Parser::ParseStatementListItem()
    {
        if (IsAsyncFunctionStart())
            return ParseFunctionDeclaration(true, false);
        if (IsLetDeclarationStart() || m_token.kind == TokenKind::Const)
        {
            VariableDeclaration* declaration =
                ParseVariableDeclaration(m_token.kind == TokenKind::Const ? DeclarationKind::Const : DeclarationKind::Let,
                                         true, false);
            // The semicolon is taken here and not in ParseVariableDeclaration, because a `for`
            // head uses that method too and has its own separators.
            ConsumeSemicolon();
            return declaration;
        }
        if (m_token.kind == TokenKind::Class)
            return ParseClassDeclaration(false);
        if (m_token.kind == TokenKind::Function)
            return ParseFunctionDeclaration(false, false);
        return ParseStatement();
    }

    Statement* Parser::ParseStatement()
    {
        DepthGuard guard(*this);
        // The count of labels directly in front of this statement is read once and cleared, so
        // statements nested inside it do not inherit it. In `a: b: while (x) y;` the call for `b:`
        // reads 1, and the call for `y` reads 0.
        const int32_t labelCount = m_functionContext->pendingLabelCount;
        m_functionContext->pendingLabelCount = 0;
        switch (m_token.kind)
        {
        case TokenKind::LeftBrace:
            return ParseBlock(nullptr, false);
        case TokenKind::Semicolon:
        {
            Statement* statement = NewAtToken<EmptyStatement>();
            Advance();
            return statement;
        }
        case TokenKind::Break:
            return ParseBreakOrContinue(true);
        case TokenKind::Continue:
            return ParseBreakOrContinue(false);
        case TokenKind::Debugger:
        {
            Statement* statement = NewAtToken<DebuggerStatement>();
            Advance();
            ConsumeSemicolon();
            return statement;
        }
        case TokenKind::Do:
        {
            DoWhileStatement* statement = NewAtToken<DoWhileStatement>();
            Advance();
            statement->body = ParseLoopBody();
            Expect(TokenKind::While);
            Expect(TokenKind::LeftParen);
            statement->test = ParseExpression();
            Expect(TokenKind::RightParen);
            // The semicolon after `do ... while (...)` is optional even on the same line, as in
            // `do x(); while (y) z();`, so ConsumeSemicolon would be too strict here.
            if (m_token.kind == TokenKind::Semicolon)
                Advance();
            return statement;
        }
        case TokenKind::Class:
            // Lists take classes earlier, so a class here stands as a single-statement body. There
            // is no break: control would run into the export case if FailUnexpected returned.
            FailUnexpected();
        case TokenKind::Export:
            if (m_isModule)
                Fail("An export declaration can only be at the top level of a module");
            Fail("Unexpected token 'export'");
        case TokenKind::For:
            return ParseForStatement();
        case TokenKind::Function:
            // A function in body position is parsed in full first. The callers then judge it,
            // through CheckFunctionInStatementPosition or the checks on a labelled body, because
            // the verdict depends on where it stands.
            return ParseFunctionDeclaration(false, false);
        case TokenKind::If:
        {
            IfStatement* statement = NewAtToken<IfStatement>();
            Advance();
            Expect(TokenKind::LeftParen);
            statement->test = ParseExpression();
            Expect(TokenKind::RightParen);
            statement->consequent = ParseIfBranch();
            if (m_token.kind == TokenKind::Else)
            {
                Advance();
                statement->alternate = ParseIfBranch();
            }
            return statement;
        }
        case TokenKind::Import:
        {
            const TokenKind next = PeekKind();
            // `import(...)` and `import.meta` are expressions, so the switch is left for the
            // expression path. Other forms are declarations, which this method never accepts.
            if (next == TokenKind::LeftParen || next == TokenKind::Dot)
                break;
            if (m_isModule)
                Fail("An import declaration can only be at the top level of a module");
            Fail("Cannot use import statement outside a module");
        }
        case TokenKind::Return:
        {
            // A null function means top-level code. A class static block has no caller to return
            // to, so it is refused as well.
            if (m_functionContext->function == nullptr || m_functionContext->inStaticBlock)
                Fail("Illegal return statement");
            ReturnStatement* statement = NewAtToken<ReturnStatement>();
            Advance();
            // A line break ends the statement: `return` followed by `x` on the next line returns
            // nothing, and `x` becomes a statement of its own. The argument stays null in that
            // case.
            if (m_token.kind != TokenKind::EndOfInput && m_token.kind != TokenKind::RightBrace &&
                m_token.kind != TokenKind::Semicolon && !m_token.newlineBefore)
                statement->argument = ParseExpression();
            ConsumeSemicolon();
            return statement;
        }
        case TokenKind::Switch:
            return ParseSwitchStatement();
        case TokenKind::Throw:
        {
            ThrowStatement* statement = NewAtToken<ThrowStatement>();
            Advance();
            // `throw` needs an operand, so a line break cannot end it the way it ends `return` and
            // has to be an error.
            if (m_token.newlineBefore)
                Fail("Illegal newline after throw");
            statement->argument = ParseExpression();
            ConsumeSemicolon();
            return statement;
        }
        case TokenKind::Try:
            return ParseTryStatement();
        case TokenKind::Var:
        {
            VariableDeclaration* declaration = ParseVariableDeclaration(DeclarationKind::Var, true, false);
            ConsumeSemicolon();
            return declaration;
        }
        case TokenKind::While:
        {
            WhileStatement* statement = NewAtToken<WhileStatement>();
            Advance();
            Expect(TokenKind::LeftParen);
            statement->test = ParseExpression();
            Expect(TokenKind::RightParen);
            statement->body = ParseLoopBody();
            return statement;
        }
        case TokenKind::With:
        {
            if (Strict())
                Fail("Strict mode code may not include a with statement");
            WithStatement* statement = NewAtToken<WithStatement>();
            Advance();
            Expect(TokenKind::LeftParen);
            statement->object = ParseExpression();
            Expect(TokenKind::RightParen);
            // The body goes through ParseStatement and not ParseLoopBody, because `with` is no
            // target for an unlabelled `break` or for `continue`.
            statement->body = ParseStatement();
            CheckFunctionInStatementPosition(statement->body, false);
            return statement;
        }
        default:
            // In a list `let [` has already been taken as a declaration, so here it stands in body
            // position. It must be refused before the expression path reads it as an index into a
            // variable named `let`.
            if (IsWord(WordLet) && PeekKind() == TokenKind::LeftBracket)
                Fail("Lexical declaration cannot appear in a single-statement context");
            break;
        }
        return ParseLabeledOrExpressionStatement(labelCount);
    }

    // Parses a whole expression first and then looks for a colon, so a label needs no extra
    // lookahead. The expression must be a bare identifier: `(a): x` is not a label, and its colon
    // is left for ConsumeSemicolon to meet.
    Statement* Parser::ParseLabeledOrExpressionStatement(int32_t labelCount)
    {
        if (IsAsyncFunctionStart())
            Fail("Async functions can only be declared at the top level or inside a block");
        // The position is kept because the current token has moved on by the time the node is made
        // or a duplicate label is reported.
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Expression* expression = ParseExpression();
        if (expression->type == NodeType::Identifier && !expression->parenthesized && m_token.kind == TokenKind::Colon)
        {
            PrimitiveString* label = static_cast<Identifier*>(expression)->name.Get();
            Advance();
            FunctionContext& context = *m_functionContext;
            // Labels compare by pointer, so equal names have to share one string object. The list
            // holds just the labels still open around this point: `a: a: x` fails, while `a: x; a:
            // y` passes because the first entry is removed before the second is added.
            for (const LabelEntry& entry : context.labels)
                if (entry.label == label)
                    ThrowParseError(core::FormatToString("Label '{0}' has already been declared", label->ToUtf8()),
                                    line, column);
            LabelEntry entry;
            entry.label = label;
            context.labels.PushBack(entry);
            if (m_token.kind == TokenKind::Do || m_token.kind == TokenKind::For || m_token.kind == TokenKind::While)
            {
                // `continue` may name any label in the unbroken run before a loop, so the whole
                // run is marked. In `x: { a: b: while (c) d; }` the list holds x, a, b when
                // `while` is seen, labelCount is 1 and marked is 2, so indexes 1 and 2 are set and
                // x is not.
                const uint64_t marked = static_cast<uint64_t>(labelCount) + 1;
                for (uint64_t i = context.labels.Count() - marked; i < context.labels.Count(); ++i)
                    context.labels[i].isLoop = true;
            }
            LabeledStatement* statement = New<LabeledStatement>(line, column);
            statement->label = StringRef(label);
            // Has to be set right before ParseStatement, which reads and clears it at once.
            context.pendingLabelCount = labelCount + 1;
            statement->body = ParseStatement();
            // Sloppy code may label a plain function, but not a generator or an async one, and
            // strict code may label none. A body that is itself labelled was checked by the inner
            // call.
            if (statement->body->type == NodeType::FunctionDeclaration)
            {
                const FunctionDeclaration* declaration = static_cast<FunctionDeclaration*>(statement->body);
                if (declaration->function->isGenerator)
                    ThrowParseError("Generators can only be declared at the top level or inside a block",
                                    declaration->line, declaration->column);
                if (declaration->function->isAsync)
                    ThrowParseError("Async functions can only be declared at the top level or inside a block",
                                    declaration->line, declaration->column);
                if (Strict())
                    ThrowParseError("In strict mode code, functions can only be declared at top level or inside a block",
                                    declaration->line, declaration->column);
            }
            // The label is visible only inside its own body, so its entry, again the last one,
            // goes once the body is done.
            context.labels.RemoveAt(context.labels.Count() - 1);
            return statement;
        }
        ExpressionStatement* statement = New<ExpressionStatement>(line, column);
        statement->expression = expression;
        ConsumeSemicolon();
        return statement;
    }

    // Checks the jump while parsing, against the loops, switches and labels open in the current
    // function context, so the tree holds no jump without a target.
    Statement* Parser::ParseBreakOrContinue(bool isBreak)
    {
        const int32_t line = m_token.line;
        const int32_t column = m_token.column;
        Statement* statement;
        if (isBreak)
            statement = New<BreakStatement>(line, column);
        else
            statement = New<ContinueStatement>(line, column);
        Advance();
        const FunctionContext& context = *m_functionContext;
        // A label does not help `continue` outside a loop, so this comes before the label is
        // looked at.
        if (!isBreak && context.loopDepth == 0)
            ThrowParseError("Illegal continue statement", line, column);
        // A name on the next line is not a label: `break` followed by `a` on a new line is an
        // unlabelled break and then the expression `a`.
        if (m_token.kind == TokenKind::Identifier && !m_token.newlineBefore)
        {
            PrimitiveString* label = m_token.value.Get();
            bool found = false;
            for (const LabelEntry& entry : context.labels)
                found = found || (entry.label == label && (isBreak || entry.isLoop));
            if (!found)
                Fail(core::FormatToString("Undefined label '{0}'", label->ToUtf8()));
            if (isBreak)
                static_cast<BreakStatement*>(statement)->label = StringRef(label);
            else
                static_cast<ContinueStatement*>(statement)->label = StringRef(label);
            Advance();
        }
        else if (isBreak && context.breakableDepth == 0)
            ThrowParseError("Illegal break statement", line, column);
        ConsumeSemicolon();
        return statement;
    }

    // Used for plain blocks with null catchNames and for catch bodies with the names of the
    // parameter. The scope keeps the pointer, so the array has to outlive this call.
    BlockStatement* Parser::ParseBlock(const core::Array<StringRef>* catchNames, bool catchIsPattern)
    {
        BlockStatement* block = NewAtToken<BlockStatement>();
        Expect(TokenKind::LeftBrace);
        ScopeContext scope;
        PushScope(scope, block->scope, false);
        // Set before the first statement is parsed, so that declarations in the body are made with
        // the catch names in place.
        scope.catchNames = catchNames;
        scope.catchIsPattern = catchIsPattern;
        while (m_token.kind != TokenKind::RightBrace)
        {
            // Without this test an unclosed block would ask for further statements at the end of
            // the input.
            if (m_token.kind == TokenKind::EndOfInput)
                FailUnexpected();
            block->body.PushBack(ParseStatementListItem());
        }
        Advance();
        LeaveScope();
        return block;
    }

    // In sloppy code `if (x) function f() {}` behaves as if the function stood in braces. A block
    // with a scope of its own is built around it, so f is declared there and not in the
    // surrounding scope.
    Statement* Parser::ParseIfBranch()
    {
        if (!Strict() && m_token.kind == TokenKind::Function)
        {
            BlockStatement* block = NewAtToken<BlockStatement>();
            ScopeContext scope;
            PushScope(scope, block->scope, false);
            Statement* statement = ParseStatement();
            CheckFunctionInStatementPosition(statement, true);
            block->body.PushBack(statement);
            LeaveScope();
            return block;
        }
        Statement* statement = ParseStatement();
        // Reached by strict code and by branches that do not start with `function`. A labelled
        // function such as `if (x) a: function f() {}` is caught here.
        CheckFunctionInStatementPosition(statement, true);
        return statement;
    }

    // Raises both depths for the body alone, since the loop head has been parsed by then or, for
    // `do`, comes later. A switch raises just the breakable depth, which keeps `continue` illegal
    // in a switch outside a loop.
    Statement* Parser::ParseLoopBody()
    {
        ++m_functionContext->loopDepth;
        ++m_functionContext->breakableDepth;
        Statement* statement = ParseStatement();
        CheckFunctionInStatementPosition(statement, false);
        --m_functionContext->loopDepth;
        --m_functionContext->breakableDepth;
        return statement;
    }

    // Looks through labels to find a function used as a body, so `while (x) a: function f() {}`
    // cannot hide one. A sloppy, plain, unlabelled function passes as an `if` branch; any other
    // function is an error, and the order of the tests picks the message.
    void Parser::CheckFunctionInStatementPosition(Statement* statement, bool ifBranch)
    {
        bool labelled = false;
        while (statement->type == NodeType::LabeledStatement)
        {
            statement = static_cast<LabeledStatement*>(statement)->body;
            labelled = true;
        }
        if (statement->type != NodeType::FunctionDeclaration)
            return;
        const FunctionDeclaration* declaration = static_cast<FunctionDeclaration*>(statement);
        const char* message = nullptr;
        if (declaration->function->isGenerator)
            message = "Generators can only be declared at the top level or inside a block";
        else if (declaration->function->isAsync)
            message = "Async functions can only be declared at the top level or inside a block";
        else if (Strict())
            message = "In strict mode code, functions can only be declared at top level or inside a block";
        else if (!ifBranch || labelled)
            message = "In non-strict mode code, functions can only be declared at top level, inside a block, or as the "
                      "body of an if statement";
        if (message != nullptr)
            ThrowParseError(message, declaration->line, declaration->column);
    }

    // Starts on the keyword and stops after the last declarator, without touching a semicolon. In
    // a `for` head inAllowed is false, so `in` is left for the loop instead of being read as an
    // operator, and forHead puts off the missing-initializer checks, because `for (const x of xs)`
    // needs none.
    VariableDeclaration* Parser::ParseVariableDeclaration(DeclarationKind kind, bool inAllowed, bool forHead)
    {
        VariableDeclaration* declaration = NewAtToken<VariableDeclaration>();
        declaration->kind = kind;
        Advance();
        for (;;)
        {
            VariableDeclarator declarator;
            declarator.line = m_token.line;
            declarator.column = m_token.column;
            core::Array<StringRef> names;
            Expression* target = ParseBindingTarget(names);
            for (const StringRef& name : names)
            {
                if (kind == DeclarationKind::Var)
                    DeclareVarName(name.Get());
                else
                {
                    // `var` may use the name `let`; the lexical forms may not.
                    if (name.Get() == WordAtom(WordLet))
                        Fail("let is not allowed as the name of a let or const declaration");
                    DeclareLexicalName(name.Get(), kind == DeclarationKind::Const);
                }
            }
            const bool plainName = target->type == NodeType::Identifier;
            if (plainName)
                declarator.name = static_cast<Identifier*>(target)->name;
            else
                declarator.pattern = target;
            if (m_token.kind == TokenKind::Assign)
            {
                Advance();
                declarator.init = ParseAssignmentExpression(inAllowed);
                // A pattern has no single name to give to the function, so this applies to plain
                // names only.
                if (plainName)
                    NameAnonymousFunction(declarator.init, declarator.name.Get());
            }
            else if (!forHead)
            {
                // A pattern needs a value to take apart and a const can get none later, whereas
                // plain `let` and `var` may go without.
                if (!plainName)
                    Fail("Missing initializer in destructuring declaration");
                if (kind == DeclarationKind::Const)
                    Fail("Missing initializer in const declaration");
            }
            declaration->declarators.PushBack(static_cast<VariableDeclarator&&>(declarator));
            if (m_token.kind != TokenKind::Comma)
                break;
            Advance();
        }
        return declaration;
    }

    // Line, column and source offset are taken before any token is consumed, so the recorded
    // source of an async function begins at `async`.
    FunctionDeclaration* Parser::ParseFunctionDeclaration(bool isAsync, bool isDefaultExport)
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
        // `export default function () {}` has no name, so the word `default` stands in. Elsewhere
        // a missing name is left for ParseBindingIdentifier to deal with.
        if (isDefaultExport && m_token.kind != TokenKind::Identifier)
            name = m_words[WordDefault];
        else
            name = ParseBindingIdentifier();
        FunctionDeclaration* declaration = New<FunctionDeclaration>(line, column);
        // The flags add up: 1 for a generator, 2 for async, so `async function*` passes 3.
        declaration->function = ParseFunction(name.Get(), (isGenerator ? 1 : 0) | (isAsync ? 2 : 0), sourceStart, line, column);
        DeclareFunction(declaration);
        return declaration;
    }

    ClassDeclaration* Parser::ParseClassDeclaration(bool isDefaultExport)
    {
        ClassDeclaration* declaration = NewAtToken<ClassDeclaration>();
        ClassNode* node = ParseClass(!isDefaultExport);
        declaration->classNode = node;
        // A nameless default export takes the word `default`, on the constructor too, so this path
        // needs ParseClass to have supplied a constructor node.
        if (!node->name)
        {
            node->name = m_words[WordDefault];
            node->constructor->name = m_words[WordDefault];
        }
        // Declared as not const: the outer class name can be assigned again, unlike the inner one
        // that the class body sees.
        DeclareLexicalName(node->name.Get(), false);
        return declaration;
    }

    // The kind of loop is not known until the head has been read, so parsing starts with a plain
    // ForStatement. If `in` or `of` turns up, a new node is returned and the names recorded in
    // loop->scope stay behind; scope analysis gathers them again from the target.
    Statement* Parser::ParseForStatement()
    {
        ForStatement* loop = NewAtToken<ForStatement>();
        const int32_t line = loop->line;
        const int32_t column = loop->column;
        Advance();
        bool isAwait = false;
        if (IsWord(WordAwait))
        {
            // At the top level isAsync can hold with no function around it, and the loop then
            // counts as a top-level await.
            if (!m_functionContext->isAsync)
                Fail("for await is only valid in async functions and async generators");
            Advance();
            isAwait = true;
            if (m_functionContext->function == nullptr)
                m_hasTopLevelAwait = true;
        }
        Expect(TokenKind::LeftParen);
        ScopeContext scope;
        PushScope(scope, loop->scope, false);
        VariableDeclaration* declaration = nullptr;
        Expression* head = nullptr;
        bool headIsLet = false;
        bool headIsAsync = false;
        if (m_token.kind == TokenKind::Var || m_token.kind == TokenKind::Const || IsLetDeclarationStart())
        {
            const DeclarationKind kind = m_token.kind == TokenKind::Var     ? DeclarationKind::Var
                                         : m_token.kind == TokenKind::Const ? DeclarationKind::Const
                                                                            : DeclarationKind::Let;
            declaration = ParseVariableDeclaration(kind, false, true);
        }
        else if (m_token.kind != TokenKind::Semicolon)
        {
            // Noted before the head is parsed, because the first token is gone when `of` shows
            // that it matters.
            headIsLet = IsWord(WordLet);
            headIsAsync = IsWord(WordAsync);
            // A literal such as `{a = 1}` is an error as a value but valid as a pattern, so such
            // errors wait in m_pending. The outer pending error is set aside, so that what is
            // found there afterwards comes from this head.
            const PendingError saved = m_pending;
            m_pending = PendingError();
            head = ParseAssignmentOrCover(false);
            const bool literal = (head->type == NodeType::ArrayLiteral || head->type == NodeType::ObjectLiteral) &&
                                 !head->parenthesized;
            bool candidate = literal && (m_token.kind == TokenKind::In || IsWord(WordOf));
            if (m_token.kind == TokenKind::Comma)
            {
                SequenceExpression* sequence = New<SequenceExpression>(head->line, head->column);
                sequence->expressions.PushBack(head);
                while (m_token.kind == TokenKind::Comma)
                {
                    Advance();
                    sequence->expressions.PushBack(ParseAssignmentExpression(false));
                }
                head = sequence;
                // A comma list can never be a target, so errors held back for its first part have
                // to be raised now.
                candidate = false;
            }
            if (m_pending.line != 0 && !candidate)
                RaisePendingError(m_pending);
            m_pending = saved;
        }
        // `of` is an ordinary word and counts as the keyword only after a head: in `for (of of
        // xs)` the first is the variable and the second the keyword.
        const bool isOf = IsWord(WordOf) && (declaration != nullptr || head != nullptr);
        if (isAwait && !isOf)
            FailUnexpected();
        if ((m_token.kind == TokenKind::In && (declaration != nullptr || head != nullptr)) || isOf)
        {
            // The for-of node is handled as a ForInStatement, so the code below fills both kinds.
            ForInStatement* statement =
                isOf ? static_cast<ForInStatement*>(New<ForOfStatement>(line, column)) : New<ForInStatement>(line, column);
            statement->isAwait = isAwait;
            if (declaration != nullptr)
            {
                // `for (let a, b of xs)` fails on the count and `for (var a = 1 of xs)` on the
                // initializer.
                if (declaration->declarators.Count() != 1 || declaration->declarators[0].init != nullptr)
                    ThrowParseError(core::FormatToString("Invalid left-hand side in {0} loop",
                                                         core::StringView(isOf ? "for-of" : "for-in")),
                                    declaration->line, declaration->column);
                statement->isDeclaration = true;
                statement->declarationKind = declaration->kind;
                // The declarator has either a name or a pattern, so one of these two stays null,
                // and later code tells the forms apart by that.
                statement->name = declaration->declarators[0].name;
                statement->target = declaration->declarators[0].pattern;
            }
            else if ((head->type == NodeType::ArrayLiteral || head->type == NodeType::ObjectLiteral) && !head->parenthesized)
                statement->target = ToAssignmentPattern(head);
            else
            {
                // This refuses any head that begins with `let`, such as `let.x`, while the `async`
                // rule covers just the bare name and is lifted for `for await`.
                if (isOf && headIsLet)
                    ThrowParseError("The left-hand side of a for-of loop may not be 'let'", head->line, head->column);
                if (isOf && headIsAsync && !isAwait && head->type == NodeType::Identifier && !head->parenthesized)
                    ThrowParseError("The left-hand side of a for-of loop may not be 'async'", head->line, head->column);
                CheckAssignmentTarget(head, true);
                statement->target = head;
            }
            Advance();
            // for-of takes a single assignment expression, so `for (x of a, b)` fails at the
            // closing parenthesis, while for-in accepts a comma list.
            statement->right = isOf ? ParseAssignmentExpression(true) : ParseExpression();
            Expect(TokenKind::RightParen);
            statement->body = ParseLoopBody();
            LeaveScope();
            return statement;
        }
        if (declaration != nullptr)
        {
            // It is a plain three-part loop after all, so the checks that forHead skipped are made
            // here.
            for (const VariableDeclarator& declarator : declaration->declarators)
            {
                if (declarator.init != nullptr)
                    continue;
                if (declarator.pattern != nullptr)
                    Fail("Missing initializer in destructuring declaration");
                if (declaration->kind == DeclarationKind::Const)
                    Fail("Missing initializer in const declaration");
            }
            loop->init = declaration;
        }
        else if (head != nullptr)
        {
            ExpressionStatement* statement = New<ExpressionStatement>(head->line, head->column);
            statement->expression = head;
            loop->init = statement;
        }
        Expect(TokenKind::Semicolon);
        // An omitted test or update leaves its field null.
        if (m_token.kind != TokenKind::Semicolon)
            loop->test = ParseExpression();
        Expect(TokenKind::Semicolon);
        if (m_token.kind != TokenKind::RightParen)
            loop->update = ParseExpression();
        Expect(TokenKind::RightParen);
        loop->body = ParseLoopBody();
        LeaveScope();
        return loop;
    }

    Statement* Parser::ParseTryStatement()
    {
        TryStatement* statement = NewAtToken<TryStatement>();
        Advance();
        statement->block = ParseBlock(nullptr, false);
        if (m_token.kind == TokenKind::Catch)
        {
            Advance();
            // Stays empty for `catch { }`. It is declared here because ParseBlock borrows it for
            // the whole handler.
            core::Array<StringRef> names;
            bool isPattern = false;
            if (m_token.kind == TokenKind::LeftParen)
            {
                Advance();
                Expression* target = ParseBindingTarget(names);
                // Compares each name with those before it, so `catch ([a, a])` is refused at i =
                // 1, j = 0.
                for (uint64_t i = 0; i < names.Count(); ++i)
                    for (uint64_t j = 0; j < i; ++j)
                        if (names[i].Get() == names[j].Get())
                            Fail(core::FormatToString("Identifier '{0}' has already been declared",
                                                      names[i]->ToUtf8()));
                if (target->type == NodeType::Identifier)
                    statement->paramName = static_cast<Identifier*>(target)->name;
                else
                {
                    statement->paramPattern = target;
                    isPattern = true;
                }
                Expect(TokenKind::RightParen);
            }
            statement->handler = ParseBlock(&names, isPattern);
        }
        if (m_token.kind == TokenKind::Finally)
        {
            Advance();
            statement->finalizer = ParseBlock(nullptr, false);
        }
        if (statement->handler == nullptr && statement->finalizer == nullptr)
            Fail("Missing catch or finally after try");
        return statement;
    }

    // The clauses share one scope, so a `let` in one case is declared alongside those of the
    // others. The discriminant is parsed before that scope is pushed and cannot see them.
    Statement* Parser::ParseSwitchStatement()
    {
        SwitchStatement* statement = NewAtToken<SwitchStatement>();
        Advance();
        Expect(TokenKind::LeftParen);
        statement->discriminant = ParseExpression();
        Expect(TokenKind::RightParen);
        Expect(TokenKind::LeftBrace);
        ScopeContext scope;
        PushScope(scope, statement->scope, false);
        ++m_functionContext->breakableDepth;
        bool sawDefault = false;
        while (m_token.kind != TokenKind::RightBrace)
        {
            // `default` leaves the test null, which is what marks it in the tree. It may stand
            // anywhere among the cases, but once.
            SwitchCase clause;
            if (m_token.kind == TokenKind::Case)
            {
                Advance();
                clause.test = ParseExpression();
            }
            else if (m_token.kind == TokenKind::Default)
            {
                if (sawDefault)
                    Fail("More than one default clause in switch statement");
                sawDefault = true;
                Advance();
            }
            else
                FailUnexpected();
            Expect(TokenKind::Colon);
            // A clause ends where the next begins or at the brace. Statements run through
            // ParseStatementListItem, so declarations are allowed without braces.
            while (m_token.kind != TokenKind::Case && m_token.kind != TokenKind::Default &&
                   m_token.kind != TokenKind::RightBrace)
            {
                if (m_token.kind == TokenKind::EndOfInput)
                    FailUnexpected();
                clause.body.PushBack(ParseStatementListItem());
            }
            statement->cases.PushBack(static_cast<SwitchCase&&>(clause));
        }
        Advance();
        --m_functionContext->breakableDepth;
        LeaveScope();
        return statement;
    }
}
