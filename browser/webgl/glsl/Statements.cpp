// Statements of function bodies: blocks, declarations, conditions, loops
// with the WebGL 1 loop form, switch, jumps and returns.

#include "browser/webgl/glsl/Operators.h"
#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Counts a nesting level for as long as the object lives. The count drops again in the
        // destructor, so an early return or a thrown parse error leaves the field balanced. It
        // holds a reference, so the field has to outlive it, and copying is deleted because a copy
        // would lower the count twice.
        template <typename T>
        class Raise
        {
        public:
            explicit Raise(T& field) noexcept : m_field(field) { ++field; }
            ~Raise() { --m_field; }
            Raise(const Raise&) = delete;
            Raise& operator=(const Raise&) = delete;

        private:
            T& m_field;
        };

        // Arrays and vectors of bool are refused here along with the numeric types; nothing is
        // converted to bool.
        bool IsBoolCondition(const Type& type) noexcept { return type.basic == BasicType::Bool && type.IsScalar(); }

        // True for a bare reference to exactly this variable, compared by pointer rather than by
        // name, so another variable of the same name in a different scope does not match. A null
        // expression gives false.
        bool RefersTo(const Expression* expression, const Variable* variable) noexcept
        {
            return expression != nullptr && expression->kind == ExpressionKind::VariableRef && expression->variable == variable;
        }
    }

    DepthGuard::DepthGuard(Parser& parser, int32_t line) : m_parser(parser)
    {
        // Depth may reach MaxDepth itself; one level more throws. A constructor that throws gets
        // no destructor call, so the increment has to be taken back by hand before the error
        // leaves.
        if (++parser.depth > Parser::MaxDepth)
        {
            --parser.depth;
            ThrowParseError(line, "the shader is nested too deeply");
        }
    }

    // Parses one statement by looking at the first token: keywords first, then a block, an empty
    // statement, a declaration, and an expression as the last resort. Keywords arrive as
    // Identifier tokens and are told apart by their text. Nested statements come back through
    // here, so the guard bounds the recursion that source text can cause.
    Statement* Parser::ParseStatement()
    {
        const Token& first = Current();
        const int32_t line = first.line;
        DepthGuard nested(*this, line);
        if (first.kind == TokenKind::Identifier)
        {
            const core::StringView word = first.text.View();
            if (word == "if")
            {
                Advance();
                Expect("(");
                Statement* statement = NewStatement(StatementKind::If, line);
                statement->condition = ParseCondition();
                Expect(")");
                // The nested call takes an else that directly follows its own if, so in "if (a) if
                // (b) x; else y;" the else belongs to the inner if.
                statement->body = ParseScopedStatement();
                if (Accept("else"))
                    statement->elseBranch = ParseScopedStatement();
                return statement;
            }
            if (word == "do")
            {
                if (essl1)
                    ThrowParseError(line, "do-while loops are not allowed in WebGL 1.0's shaders");
                Advance();
                Statement* statement = NewStatement(StatementKind::DoWhile, line);
                {
                    // The inner braces end the loop level before the condition is read. The body
                    // gets a scope of its own, so its variables are not meant to be visible in the
                    // trailing while condition.
                    Raise<int32_t> loop(loopDepth);
                    statement->body = ParseLoopBody(true);
                }
                Expect("while");
                Expect("(");
                statement->condition = ParseCondition();
                Expect(")");
                Expect(";");
                return statement;
            }
            if (word == "for")
                return ParseFor();
            if (word == "while")
            {
                if (essl1)
                    ThrowParseError(line, "while loops are not allowed in WebGL 1.0's shaders");
                Advance();
                Expect("(");
                Statement* statement = NewStatement(StatementKind::While, line);
                // The scope is opened before the condition because the condition may declare a
                // variable, which has to stay visible in the body and end with the loop.
                ScopeGuard scope(*this);
                PushScope();
                ParseLoopCondition(statement);
                Expect(")");
                Raise<int32_t> loop(loopDepth);
                // Passing false makes a braced body share the scope of the condition instead of
                // opening another one.
                statement->body = ParseLoopBody(false);
                return statement;
            }
            // In essl1 these three words are not treated as statement keywords and fall through to
            // the tests further down.
            if (!essl1 && word == "switch")
                return ParseSwitch();
            if (!essl1 && word == "case")
                return ParseCase();
            if (!essl1 && word == "default")
            {
                Advance();
                Expect(":");
                // This has to come before the lookup below: with no open switch the list is empty,
                // and Count() - 1 would wrap around to a huge index.
                if (switchDepth == 0)
                    ThrowParseError(line, "default outside a switch");
                // The last entry belongs to the innermost open switch. A default inside a nested
                // block of that switch is accepted and marked here too; ParseSwitch rejects it
                // once the whole body is known.
                uint8_t& seen = defaultSeen[defaultSeen.Count() - 1];
                if (seen)
                    ThrowParseError(line, "default given twice");
                seen = 1;
                return NewStatement(StatementKind::Default, line);
            }
            if (word == "break")
            {
                Advance();
                Expect(";");
                if (loopDepth == 0 && switchDepth == 0)
                    ThrowParseError(line, "break outside a loop or switch");
                return NewStatement(StatementKind::Break, line);
            }
            if (word == "continue")
            {
                Advance();
                Expect(";");
                // A switch does not count here, unlike for break: continue inside a switch is fine
                // if a loop surrounds it, and an error if none does.
                if (loopDepth == 0)
                    ThrowParseError(line, "continue outside a loop");
                return NewStatement(StatementKind::Continue, line);
            }
            if (word == "return")
                return ParseReturn();
            if (word == "discard")
            {
                Advance();
                Expect(";");
                if (!options->fragment)
                    ThrowParseError(line, "discard can only be used in the fragment shader");
                return NewStatement(StatementKind::Discard, line);
            }
            if (word == "precision")
            {
                ParsePrecisionStatement();
                // The tree has no statement kind for precision, so an Empty statement takes its
                // place and callers still get a non-null result.
                return NewStatement(StatementKind::Empty, line);
            }
            // An invariant re-declaration is only for the global scope; say so rather than misread it.
            if (word == "invariant" && Peek(1).kind == TokenKind::Identifier && !IsQualifier(1) && !IsTypeName(1))
                ParseInvariantStatement();
        }
        if (Is(0, "{"))
            return ParseBlock(true);
        if (Accept(";"))
            return NewStatement(StatementKind::Empty, line);
        if (IsDeclaration())
            return ParseDeclarationStatement();
        Statement* statement = NewStatement(StatementKind::ExpressionStatement, line);
        statement->expression = ParseExpression(true);
        Expect(";");
        return statement;
    }

    // Parses a branch of an if. An unbraced branch gets a scope as well, so in "if (c) int x = 1;"
    // the name x does not leak into the statements that follow.
    Statement* Parser::ParseScopedStatement()
    {
        if (Is(0, "{"))
            return ParseBlock(true);
        ScopeGuard scope(*this);
        PushScope();
        return ParseStatement();
    }

    // The flag matters for a braced body alone. An unbraced body gets its own scope whatever the
    // caller passes.
    Statement* Parser::ParseLoopBody(bool newScope)
    {
        if (Is(0, "{"))
            return ParseBlock(newScope);
        ScopeGuard scope(*this);
        PushScope();
        return ParseStatement();
    }

    Expression* Parser::ParseCondition()
    {
        const int32_t line = Line();
        Expression* condition = ParseExpression(true);
        if (!IsBoolCondition(condition->type))
            ThrowParseError(line, "a condition must be a boolean expression");
        return condition;
    }

    // Reads the condition of a while or for loop, which may be an expression or a declaration such
    // as "bool b = f()". The caller must have pushed the loop's scope already, since the declared
    // variable goes into the current one.
    void Parser::ParseLoopCondition(Statement* loop)
    {
        const int32_t line = Line();
        if (IsTypeName(0) && Peek(1).kind == TokenKind::Identifier)
        {
            const Type type = ParseType(Precision::None);
            const Token& name = Current();
            if (name.kind != TokenKind::Identifier)
                ThrowNameError(name.line, "syntax error: unexpected '{0}'", name.text);
            const int32_t nameLine = name.line;
            // The name and its line are copied before Advance, so later steps do not depend on the
            // token reference.
            const core::String text = name.text;
            Advance();
            Expect("=");
            Expression* initializer = ParseAssignmentExpression();
            if (!IsBoolCondition(type) || !SameType(type, initializer->type))
                ThrowParseError(line, "a condition must be a boolean expression");
            // The variable is declared after its initializer has been parsed, so in "bool b = b"
            // the right-hand b is looked up before the new one exists.
            Variable* variable = NewVariable(text.View(), type, Storage::Plain, nameLine);
            DeclareVariable(variable, nameLine);
            Statement* declaration = NewStatement(StatementKind::Declaration, line);
            declaration->declarators.PushBack(Declarator{variable, initializer});
            loop->conditionDeclaration = declaration;
            // The condition becomes a plain reference to the new variable, so code that reads
            // loop->condition finds a bool expression in both forms. The declaration is kept
            // beside it because it carries the initializer.
            Expression* reference = NewExpression(ExpressionKind::VariableRef, nameLine);
            reference->variable = variable;
            reference->type = variable->type;
            loop->condition = reference;
            return;
        }
        Expression* condition = ParseExpression(true);
        if (!IsBoolCondition(condition->type))
            ThrowParseError(line, "a condition must be a boolean expression");
        loop->condition = condition;
    }

    Statement* Parser::ParseFor()
    {
        const int32_t line = Line();
        Expect("for");
        Expect("(");
        Statement* loop = NewStatement(StatementKind::For, line);
        ScopeGuard scope(*this);
        PushScope();
        // Each of the three forms must leave the parser just past the first semicolon, since the
        // condition is read next.
        if (Is(0, ";"))
        {
            loop->init = NewStatement(StatementKind::Empty, Line());
            Advance();
        }
        else if (IsDeclaration())
        {
            loop->init = ParseDeclarationStatement();
        }
        else
        {
            Statement* init = NewStatement(StatementKind::ExpressionStatement, Line());
            init->expression = ParseExpression(true);
            Expect(";");
            loop->init = init;
        }
        // An omitted condition leaves loop->condition null, so consumers of For loops have to
        // allow for that. In essl1 CheckWebGL1ForLoop refuses such a loop.
        if (!Is(0, ";"))
            ParseLoopCondition(loop);
        Expect(";");
        if (!Is(0, ")"))
            loop->expression = ParseExpression(true);
        Expect(")");
        // The index is listed after the whole header is parsed and before the body, so the list
        // covers the body but not the step expression, which has to change the index. Remembering
        // the old count lets both exits below restore the list of the enclosing loops.
        const uint64_t indices = loopIndices.Count();
        if (essl1)
            loopIndices.PushBack(CheckWebGL1ForLoop(loop, line));
        try
        {
            Raise<int32_t> inLoop(loopDepth);
            loop->body = ParseLoopBody(false);
        }
        catch (...)
        {
            loopIndices.Resize(indices);
            throw;
        }
        loopIndices.Resize(indices);
        return loop;
    }

    // Enforces the restricted loop form and returns the index variable. "for (int i = 0; i < 8;
    // ++i)" passes: one int declared, a constant start, a comparison with a constant, a step by
    // one. "int i = 0, j = 0" fails because it has two declarators. The checks run in order and
    // the first that fails throws, so a returned pointer is non-null.
    Variable* CheckWebGL1ForLoop(const Statement* loop, int32_t line)
    {
        const Statement* init = loop->init;
        if (init == nullptr || init->kind != StatementKind::Declaration || init->declarators.Count() != 1)
            ThrowParseError(line, "the loop index must be declared in the for statement");
        const Declarator& declarator = init->declarators[0];
        Variable* index = declarator.variable;
        const Type& type = index->type;
        if (!type.IsScalar() || (type.basic != BasicType::Int && type.basic != BasicType::Float))
            ThrowParseError(line, "the loop index must be an int or a float");
        if (declarator.initializer == nullptr || !declarator.initializer->constant)
            ThrowParseError(line, "the loop index must be initialized with a constant expression");
        const Expression* condition = loop->condition;
        // The index must be the left operand, so "i < 8" passes and "8 > i" does not. The kind is
        // tested before the operands are read, as other kinds may not have two.
        bool conditionOk = loop->conditionDeclaration == nullptr && condition != nullptr &&
                           condition->kind == ExpressionKind::Binary && RefersTo(condition->operands[0], index) &&
                           condition->operands[1]->constant;
        if (conditionOk)
        {
            const Operator op = static_cast<Operator>(condition->op);
            conditionOk = op == Operator::Less || op == Operator::Greater || op == Operator::LessEqual ||
                          op == Operator::GreaterEqual || op == Operator::Equal || op == Operator::NotEqual;
        }
        if (!conditionOk)
            ThrowParseError(line, "the loop condition must compare the loop index with a constant expression");
        const Expression* step = loop->expression;
        bool stepOk = false;
        if (step != nullptr && step->kind == ExpressionKind::Unary)
        {
            // The meaning of op depends on the node kind, so it is cast to Operator after the kind
            // is known to be Unary.
            const Operator op = static_cast<Operator>(step->op);
            stepOk = (op == Operator::PreIncrement || op == Operator::PreDecrement || op == Operator::PostIncrement ||
                         op == Operator::PostDecrement) &&
                     RefersTo(step->operands[0], index);
        }
        else if (step != nullptr && step->kind == ExpressionKind::Assign)
        {
            const Operator op = static_cast<Operator>(step->op);
            // Only += and -= with a constant are taken. "i += 2" passes, while "i = i + 2" is
            // refused even though it has the same effect.
            stepOk = (op == Operator::AddAssign || op == Operator::SubtractAssign) && RefersTo(step->operands[0], index) &&
                     step->operands[1]->constant;
        }
        if (!stepOk)
            ThrowParseError(line, "the loop index must be moved by a constant expression");
        return index;
    }

    // Parses a switch in two stages. While the body is read, ParseCase and the default branch of
    // ParseStatement check labels against the lists pushed here; afterwards the finished body is
    // checked for where its labels stand.
    Statement* Parser::ParseSwitch()
    {
        const int32_t line = Line();
        Expect("switch");
        Expect("(");
        Statement* statement = NewStatement(StatementKind::Switch, line);
        statement->condition = ParseExpression(true);
        const Type& selector = statement->condition->type;
        if (!selector.IsScalar() || (selector.basic != BasicType::Int && selector.basic != BasicType::Uint))
            ThrowParseError(line, "a switch takes an integer");
        Expect(")");
        // The three lists work as parallel stacks with one entry per open switch. They must grow
        // and shrink together, and along with switchDepth, because label parsing tests switchDepth
        // and then reads their last entries.
        const uint64_t open = switchTypes.Count();
        Raise<int32_t> inSwitch(switchDepth);
        switchTypes.PushBack(selector);
        caseValues.PushBack(core::HashSet<int64_t>());
        defaultSeen.PushBack(0);
        try
        {
            statement->body = ParseBlock(true);
        }
        catch (...)
        {
            switchTypes.Resize(open);
            caseValues.Resize(open);
            defaultSeen.Resize(open);
            throw;
        }
        switchTypes.Resize(open);
        caseValues.Resize(open);
        defaultSeen.Resize(open);
        const core::Array<Statement*>& body = statement->body->statements;
        // An empty body is accepted. Otherwise the first statement must be a label and the last
        // must not be, so "switch (x) { case 0: }" is refused and "case 0: break;" is enough.
        if (!body.IsEmpty())
        {
            const StatementKind firstKind = body[0]->kind;
            if (firstKind != StatementKind::Case && firstKind != StatementKind::Default)
                ThrowParseError(line, "statements before the first case of a switch");
            const StatementKind lastKind = body[body.Count() - 1]->kind;
            if (lastKind == StatementKind::Case || lastKind == StatementKind::Default)
                ThrowParseError(line, "a case at the end of a switch with no statement after it");
        }
        for (const Statement* inner : body)
        {
            const StatementKind kind = inner->kind;
            // A nested switch is skipped because its own ParseSwitch call has checked its labels.
            // Any other statement that holds a label, as in "case 0: { case 1: break; }", is an
            // error.
            if (kind != StatementKind::Switch && kind != StatementKind::Case && kind != StatementKind::Default &&
                ContainsCaseLabel(inner))
                ThrowParseError(inner->line, "a case or default not among the statements of its switch");
        }
        return statement;
    }

    // Searches the descendants of a statement, not the statement itself. It keeps its own work
    // list instead of recursing. Nested switches are not entered, since the labels in them belong
    // to those switches.
    bool ContainsCaseLabel(const Statement* statement)
    {
        core::Array<const Statement*> work;
        auto add = [&](const Statement* s) {
            if (s != nullptr && s->kind != StatementKind::Switch)
                work.PushBack(s);
        };
        for (const Statement* s : statement->statements)
            add(s);
        add(statement->init);
        add(statement->body);
        add(statement->elseBranch);
        while (!work.IsEmpty())
        {
            const Statement* s = work[work.Count() - 1];
            work.RemoveAt(work.Count() - 1);
            if (s->kind == StatementKind::Case || s->kind == StatementKind::Default)
                return true;
            for (const Statement* inner : s->statements)
                add(inner);
            add(s->init);
            add(s->body);
            add(s->elseBranch);
        }
        return false;
    }

    Statement* Parser::ParseCase()
    {
        const int32_t line = Line();
        Expect("case");
        if (switchDepth == 0)
            ThrowParseError(line, "case outside a switch");
        Statement* statement = NewStatement(StatementKind::Case, line);
        statement->expression = ParseAssignmentExpression();
        Expect(":");
        const Expression* label = statement->expression;
        const Type& selector = switchTypes[switchTypes.Count() - 1];
        // The types must match with no conversion, so a uint selector takes "case 1u" and not
        // "case 1". The emptiness test also protects the read of value[0] below.
        if (!label->constant || label->value.IsEmpty() || !SameType(label->type, selector))
            ThrowParseError(line, "a case takes a constant of the switch's type");
        const uint32_t word = label->value[0];
        // The raw 32-bit word is widened according to the selector: 0xFFFFFFFF becomes -1 for an
        // int and 4294967295 for a uint. The set is per switch, so a nested switch may reuse the
        // same values.
        const int64_t value = selector.basic == BasicType::Uint ? int64_t(word) : int64_t(static_cast<int32_t>(word));
        core::HashSet<int64_t>& seen = caseValues[caseValues.Count() - 1];
        if (seen.Contains(value))
            ThrowParseError(line, "a case given twice");
        seen.Insert(value);
        return statement;
    }

    // Needs currentFunction to be set, as the return type is read from it. The types must be the
    // same with no conversion, and a void function refuses any expression, even a call that itself
    // yields void.
    Statement* Parser::ParseReturn()
    {
        const int32_t line = Line();
        Expect("return");
        Statement* statement = NewStatement(StatementKind::Return, line);
        if (!Is(0, ";"))
            statement->expression = ParseExpression(true);
        Expect(";");
        const Type& returnType = currentFunction->returnType;
        const bool returnsVoid = returnType.basic == BasicType::Void && !returnType.IsArray();
        if (statement->expression != nullptr)
        {
            if (returnsVoid)
                ThrowParseError(line, "a void function cannot return a value");
            if (!SameType(statement->expression->type, returnType))
                ThrowTypeError(line, "cannot return a {0} from a function that returns a {1}", statement->expression->type, returnType);
        }
        else if (!returnsVoid)
        {
            ThrowParseError(line, "a function that returns a value must return one");
        }
        return statement;
    }

    // Parses a local declaration, with or without variables. A structure defined on the spot is
    // recorded in the statement, so "struct S { float a; } s;" yields both the type and the
    // variable from one statement.
    Statement* Parser::ParseDeclarationStatement()
    {
        const int32_t line = Line();
        const Qualifiers qualifiers = ParseQualifiers();
        bool definedStruct = false;
        const Type type = ParseType(qualifiers.precision, &definedStruct);
        StructType* structure = definedStruct ? type.structure : nullptr;
        if (Is(0, ";"))
        {
            // "float;" declares nothing but is accepted, while "const float;" is an error.
            // Defining a structure counts as declaring something, so the qualifier is allowed
            // then.
            if ((qualifiers.isConst || qualifiers.isAttribute || qualifiers.isUniform || qualifiers.isVarying || qualifiers.isIn ||
                    qualifiers.isOut) &&
                !definedStruct)
                ThrowParseError(line, "a declaration must declare something");
            Advance();
            Statement* statement = NewStatement(StatementKind::Declaration, line);
            statement->structure = structure;
            return statement;
        }
        if (Current().kind == TokenKind::Identifier && Is(1, "("))
            ThrowParseError(line, "functions can only be declared at the global scope");
        // The first name may be left out, as in "float, x;". IsDeclaration accepts a comma after
        // the type for the same reason.
        Accept(",");
        Statement* statement = ParseVariables(qualifiers, type, false);
        statement->structure = structure;
        return statement;
    }

    // Decides by lookahead, consuming nothing. A type name alone is not enough, because a
    // constructor call starts with one too: "float x" is a declaration, "float(x)" an expression.
    bool Parser::IsDeclaration() noexcept
    {
        if (IsQualifier(0) || Is(0, "precision") || Is(0, "struct"))
            return true;
        if (!IsTypeName(0))
            return false;
        const Token& next = Peek(1);
        if (next.kind == TokenKind::Identifier || Is(1, ";") || Is(1, ","))
            return true;
        if (!essl1 && Is(1, "["))
            return IsArrayDeclarator();
        return false;
    }

    // Tells "float[2] a" from the array constructor "float[2](1.0, 2.0)". In both the bracket
    // opened at token 1 closes at token 3, and token 4 decides: an identifier means a declaration.
    // The caller has checked that token 1 is "[", so open is at least 1 when the first "]" is met.
    bool Parser::IsArrayDeclarator() const noexcept
    {
        int32_t open = 0;
        for (uint64_t n = 1; n <= 63; ++n)
        {
            const Token& token = Peek(n);
            if (token.kind == TokenKind::End)
                return false;
            if (Is(n, "["))
                ++open;
            else if (Is(n, "]") && --open == 0)
                return Peek(n + 1).kind == TokenKind::Identifier;
        }
        return false;
    }
}
