// The subset form of the HLSL writer, for shader compilers that take only
// part of the language: no calls of own functions, no jumps out of loops,
// no conditional operator or switch, no non-constant indexes, no unsigned
// literal suffix, few intrinsics. Calls are inlined with their returns
// turned into flags, jumps into flags that guard the statements after them,
// indexes into chains of ifs over the clamped index, and the missing
// intrinsics are built from pow, floor, abs, min, max and the comparisons.
// What cannot be expressed (derivatives, discard, most texture lookups of
// WebGL 2) fails this form with a WriteError.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Tells whether writing a statement can set a jump flag, which is how SubsetStatementList
        // knows where a guard is needed. It errs towards yes: a break inside a nested loop counts
        // too, although it ends that inner loop alone. That costs at most a needless guard, while
        // a missed jump would let the statements after it run. Null gives false, so the recursion
        // can pass absent parts without a test.
        bool SubsetMayJump(const Statement* statement) noexcept
        {
            if (statement == nullptr)
                return false;
            if (statement->kind == StatementKind::Break || statement->kind == StatementKind::Continue ||
                statement->kind == StatementKind::Return)
                return true;
            for (const Statement* child : statement->statements)
                if (SubsetMayJump(child))
                    return true;
            return SubsetMayJump(statement->init) || SubsetMayJump(statement->body) || SubsetMayJump(statement->elseBranch);
        }

        // ASCII letters, digits and the underscore. SubsetPostPass tests the character before a
        // match with it, so that the 7 in a name like v7 is not taken for the start of a number.
        bool SubsetIsIdentifierChar(char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        }

        // The unsigned type with as many components as the given one. A scalar has one row and
        // gives plain "uint", a type of three rows gives "uint3".
        core::String SubsetUintName(const Type& type)
        {
            return type.rows > 1 ? core::FormatToString("uint{0}", uint32_t(type.rows)) : core::String("uint");
        }

        core::String SubsetIntName(const Type& type)
        {
            return type.rows > 1 ? core::FormatToString("int{0}", uint32_t(type.rows)) : core::String("int");
        }
    }

    // Works on the finished text from left to right without parsing it. Each turn drops an
    // attribute, rewrites a token or copies a stretch unchanged. For example "v7 = 12u;" becomes
    // "v7 = ((uint)12);": the 7 follows a letter and stays as it is, while 12u starts a token of
    // its own and loses its suffix to a cast.
    core::String SubsetPostPass(core::StringView text)
    {
        core::String out;
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end)
        {
            // The compared text includes the space after the bracket, so the loop keyword that
            // follows is left without a gap. The length is tested first because the nine
            // characters must exist before a view of them is made.
            if (*p == '[' && (core::StringView(p, end).Length() >= 9 && core::StringView(p, p + 9).Equals("[unroll] ")))
            {
                p += 9;
                continue;
            }
            if (*p == '[' && (core::StringView(p, end).Length() >= 7 && core::StringView(p, p + 7).Equals("[loop] ")))
            {
                p += 7;
                continue;
            }
            // The test of the preceding character keeps a longer name that merely ends in asfloat
            // from matching. A call whose argument is not a bare decimal literal with a u suffix
            // falls through and is copied as it stands.
            if (*p == 'a' && core::StringView(p, end).Length() > 8 && core::StringView(p, p + 8).Equals("asfloat(") &&
                (p == text.Begin() || !SubsetIsIdentifierChar(p[-1])))
            {
                // Literal infinities and NaNs only: every other use is written without asfloat.
                const char* q = p + 8;
                uint64_t value = 0;
                while (q != end && *q >= '0' && *q <= '9')
                    value = value * 10 + uint64_t(*q++ - '0');
                // Needs at least one digit and both closing characters before the end of the text.
                // If this fails, p has not moved, and the copying step at the bottom of the loop
                // takes over from the same place.
                if (q + 1 < end && q[0] == 'u' && q[1] == ')' && q != p + 8)
                {
                    // The two bit patterns are the IEEE infinities, so "asfloat(2139095040u)"
                    // becomes "(1.0 / 0.0)". Other patterns are written as a NaN, and which NaN it
                    // was is lost.
                    out += value == 0x7F800000u ? "(1.0 / 0.0)" : value == 0xFF800000u ? "(-1.0 / 0.0)" : "(0.0 / 0.0)";
                    p = q + 2;
                    continue;
                }
            }
            // Takes the digits together with the letters that follow, so a suffix or a hexadecimal
            // body stays in one token. A decimal such as 1.5 passes through as the token 1, the
            // point and the token 5, all unchanged.
            if (*p >= '0' && *p <= '9' && (p == text.Begin() || !SubsetIsIdentifierChar(p[-1])))
            {
                const char* q = p;
                while (q != end && SubsetIsIdentifierChar(*q))
                    ++q;
                const core::StringView token(p, q);
                if (token.Length() > 1 && q[-1] == 'u' && (token.Length() < 2 || token[1] != 'x'))
                {
                    out += "((uint)";
                    out += core::StringView(p, q - 1);
                    out += ")";
                    p = q;
                    continue;
                }
                // Hexadecimal literals come here because the branch above leaves out tokens with
                // an x in second place: 0x1Fu becomes ((uint)0x1F).
                if (token.Length() > 3 && q[-1] == 'u' && token[1] == 'x')
                {
                    out += "((uint)";
                    out += core::StringView(p, q - 1);
                    out += ")";
                    p = q;
                    continue;
                }
                out += token;
                p = q;
                continue;
            }
            // Copies up to the next character that could start one of the rewrites above. When p
            // already stands on such a character and no rewrite took it, one character is copied
            // all the same. Without that step the loop would never advance.
            const char* q = p;
            while (q != end && *q != '[' && *q != 'a' && !(*q >= '0' && *q <= '9'))
                ++q;
            if (q == p)
                ++q;
            out += core::StringView(p, q);
            p = q;
        }
        return out;
    }

    // Stores a value in a new variable and returns its name, for texts that are used several times
    // or whose evaluation must happen at this point. The declaration goes to the current sink at
    // once, so it stands before the statement whose expression is still being built.
    core::String HlslFunctionWriter::SubsetTemporary(const Type& type, core::StringView value)
    {
        const core::String t = NewTemporary();
        WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(type, t), value));
        return t;
    }

    // Joins the flags now in force with "||", for example "t1 || t2" inside a loop of an inlined
    // function. The result is empty where no jump can be pending, and callers must test for that
    // before they put it into a condition.
    core::String HlslFunctionWriter::SubsetGuard() const
    {
        core::String guard;
        for (const core::String* flag : {&flowBreak, &flowContinue, &flowReturn})
        {
            if (flag->IsEmpty())
                continue;
            if (!guard.IsEmpty())
                guard += " || ";
            guard += *flag;
        }
        return guard;
    }

    // The statements after one that may jump run only while no flag is set;
    // each such statement opens one more guarded block, closed at the end.
    void HlslFunctionWriter::SubsetStatementList(core::String& out, const core::Array<Statement*>& statements, uint64_t first)
    {
        uint64_t opened = 0;
        for (uint64_t i = first; i < statements.Count(); ++i)
        {
            WriteStatement(out, *statements[i]);
            // The last statement needs no guard, as nothing in this list follows it. For "if(c)
            // return a; x = 1; return x;" the list becomes the first if, then "if(!(r))" with a
            // block that holds the other two statements, where r is the return flag.
            if (i + 1 < statements.Count() && SubsetMayJump(statements[i]))
            {
                // Asked for after the statement is written, when SubsetLoop and SubsetSwitch have
                // put back the outer flags. The guard therefore names flags of the enclosing
                // constructs, which are still declared here, and not those of the statement just
                // finished.
                const core::String guard = SubsetGuard();
                if (guard.IsEmpty())
                    continue;
                WriteLine(out, core::FormatToString("if(!({0}))", guard));
                WriteLine(out, "{");
                ++depth;
                ++opened;
            }
        }
        // Later guards are nested inside earlier ones, so all of them close together at the end of
        // the list, and depth returns to its value on entry.
        for (; opened > 0; --opened)
        {
            --depth;
            WriteLine(out, "}");
        }
    }

    // Turns a jump into assignments to flags. Control does not move in the written code: the
    // guards that SubsetStatementList opens afterwards skip what the jump would have skipped. A
    // flag name that is empty means that there is no target for that kind of jump.
    void HlslFunctionWriter::SubsetJump(core::String& out, const Statement& statement)
    {
        switch (statement.kind)
        {
        case StatementKind::Break:
            if (flowBreak.IsEmpty())
                ThrowWriteError(core::String("a break outside a loop or switch"));
            WriteLine(out, core::FormatToString("{0} = true;", flowBreak));
            break;
        case StatementKind::Continue:
            if (flowContinue.IsEmpty())
                ThrowWriteError(core::String("a continue outside a loop"));
            WriteLine(out, core::FormatToString("{0} = true;", flowContinue));
            break;
        case StatementKind::Return:
            // An empty flowResult means that the function gives no value, as in a void function.
            // Otherwise the value is stored in the caller's result variable before the flag is
            // raised, since nothing after the return will run to do it.
            if (statement.expression != nullptr && !flowResult.IsEmpty())
            {
                const core::String value = CaptureExpression(out, *statement.expression, false);
                WriteLine(out, core::FormatToString("{0} = {1};", flowResult, value));
            }
            if (!flowReturn.IsEmpty())
                WriteLine(out, core::FormatToString("{0} = true;", flowReturn));
            break;
        default:
            ThrowWriteError(core::String("discard in a shader for this compiler"));
        }
    }

    namespace
    {
        // Looks for a write to the variable anywhere in an expression. Operators 25 to 28 are the
        // increments and decrements. The target is followed through indexes, fields and swizzles
        // to its root, so a write to v.x or v[i] counts as a write to v. Variables are compared by
        // pointer, which keeps another variable of the same name from matching.
        bool SubsetAssigns(const Expression* expression, const Variable* variable) noexcept
        {
            if (expression == nullptr)
                return false;
            if ((expression->kind == ExpressionKind::Assign || (expression->kind == ExpressionKind::Unary && expression->op >= 25 && expression->op <= 28)) &&
                !expression->operands.IsEmpty())
            {
                const Expression* root = expression->operands[0];
                while ((root->kind == ExpressionKind::Index || root->kind == ExpressionKind::FieldSelect || root->kind == ExpressionKind::Swizzle) &&
                       !root->operands.IsEmpty())
                    root = root->operands[0];
                if (root->kind == ExpressionKind::VariableRef && root->variable == variable)
                    return true;
            }
            // An out or inout argument is a write too. A plain reference is enough to look for,
            // since the variable asked about is a scalar loop counter. The called function's body
            // is not searched: a counter declared in the loop is out of its reach except through
            // such a parameter.
            if (expression->kind == ExpressionKind::Call)
                for (uint64_t i = 0; i < expression->operands.Count() && expression->function != nullptr && i < expression->function->parameters.Count(); ++i)
                {
                    const Storage storage = expression->function->parameters[i]->storage;
                    const Expression* root = expression->operands[i];
                    if ((storage == Storage::Out || storage == Storage::InOut) && root->kind == ExpressionKind::VariableRef && root->variable == variable)
                        return true;
                }
            for (const Expression* child : expression->operands)
                if (SubsetAssigns(child, variable))
                    return true;
            return false;
        }

        // Covers the places of a statement that can hold an expression, initializers and
        // conditions included. SubsetLoopValues depends on this being complete: a missed write to
        // the counter would make it compute values that the shader's loop does not take.
        bool SubsetStatementAssigns(const Statement* statement, const Variable* variable) noexcept
        {
            if (statement == nullptr)
                return false;
            for (const Statement* child : statement->statements)
                if (SubsetStatementAssigns(child, variable))
                    return true;
            for (const Declarator& declarator : statement->declarators)
                if (SubsetAssigns(declarator.initializer, variable))
                    return true;
            return SubsetAssigns(statement->expression, variable) || SubsetAssigns(statement->condition, variable) ||
                   SubsetStatementAssigns(statement->init, variable) || SubsetStatementAssigns(statement->conditionDeclaration, variable) ||
                   SubsetStatementAssigns(statement->body, variable) || SubsetStatementAssigns(statement->elseBranch, variable);
        }

        // Reads the first word of a constant according to its type. The word 4294967295 gives -1
        // for an int and 4294967295 for a uint, and for a float the bits are reinterpreted. A
        // double holds all these values exactly. A constant without words counts as zero.
        double SubsetConstantNumber(const Expression& expression) noexcept
        {
            const uint32_t word = expression.value.IsEmpty() ? 0 : expression.value[0];
            if (expression.type.basic == BasicType::Float)
            {
                float value;
                __builtin_memcpy(&value, &word, 4);
                return value;
            }
            if (expression.type.basic == BasicType::Uint)
                return double(word);
            return double(int32_t(word));
        }

        // The values the counter of a loop of the form for(T v = a; v op b; v += c) takes, or false.
        bool SubsetLoopValues(const Statement& loop, const Variable*& counter, core::Array<double>& values)
        {
            // A loop must declare exactly one counter in its header and have both a condition and
            // a step. While and do loops, and loops with a declaration as their condition, are
            // refused here.
            if (loop.kind != StatementKind::For || loop.init == nullptr || loop.init->kind != StatementKind::Declaration ||
                loop.init->declarators.Count() != 1 || loop.condition == nullptr || loop.expression == nullptr || loop.conditionDeclaration != nullptr)
                return false;
            const Declarator& declarator = loop.init->declarators[0];
            counter = declarator.variable;
            if (counter == nullptr || declarator.initializer == nullptr || !declarator.initializer->constant || !HlslIsNumericScalar(counter->type) ||
                counter->type.basic == BasicType::Bool)
                return false;
            const Expression& condition = *loop.condition;
            // Operators 6 to 11 are the six comparisons, in the order of the switch further down.
            // The counter may stand on either side, so both "i < 4" and "4 > i" are accepted as
            // long as the other side is constant.
            if (condition.kind != ExpressionKind::Binary || condition.op < 6 || condition.op > 11 || condition.operands.Count() != 2)
                return false;
            const Expression* left = condition.operands[0];
            const Expression* right = condition.operands[1];
            bool counterLeft = left->kind == ExpressionKind::VariableRef && left->variable == counter && right->constant;
            bool counterRight = right->kind == ExpressionKind::VariableRef && right->variable == counter && left->constant;
            if (!counterLeft && !counterRight)
                return false;
            const double limit = SubsetConstantNumber(counterLeft ? *right : *left);
            const Expression& increment = *loop.expression;
            double step = 0;
            // The step is one up or down for the increments and decrements, or a constant for +=
            // and -= (operators 30 and 31). It becomes a signed number here, so that the
            // simulation below just has to add. Other steps, such as a multiplication, are
            // refused.
            if (increment.kind == ExpressionKind::Unary && increment.op >= 25 && increment.op <= 28 && increment.operands[0]->kind == ExpressionKind::VariableRef &&
                increment.operands[0]->variable == counter)
                step = (increment.op == 25 || increment.op == 27) ? 1 : -1;
            else if (increment.kind == ExpressionKind::Assign && (increment.op == 30 || increment.op == 31) &&
                     increment.operands[0]->kind == ExpressionKind::VariableRef && increment.operands[0]->variable == counter && increment.operands[1]->constant)
                step = SubsetConstantNumber(*increment.operands[1]) * (increment.op == 30 ? 1 : -1);
            else
                return false;
            if (SubsetStatementAssigns(loop.body, counter))
                return false;
            // Runs the loop in advance. For "int i = 0; i < 3; ++i" the values are 0, 1 and 2, and
            // the test fails at 3, which ends the search with true. A condition that is false at
            // once gives true with no values, which is a loop of zero passes.
            double value = SubsetConstantNumber(*declarator.initializer);
            const bool isFloat = counter->type.basic == BasicType::Float;
            for (int32_t n = 0; n <= 1024; ++n)
            {
                const double a = counterLeft ? value : limit;
                const double b = counterLeft ? limit : value;
                bool holds = false;
                switch (condition.op)
                {
                case 6: holds = a < b; break;
                case 7: holds = a > b; break;
                case 8: holds = a <= b; break;
                case 9: holds = a >= b; break;
                case 10: holds = a == b; break;
                default: holds = a != b; break;
                }
                if (!holds)
                    return true;
                // The condition is tested once more after 1024 values, so a loop of exactly 1024
                // passes is still accepted and one that would go on is refused. This also ends the
                // search for loops that never stop.
                if (n == 1024)
                    return false;
                values.PushBack(value);
                value += step;
                // After each step the value is brought back to the counter's own type. A float is
                // rounded to single precision, so that rounding adds up as it does in a 32-bit
                // counter. A uint wraps: 0 less 1 becomes 4294967295, and "i >= 0" on a uint
                // therefore never fails and runs into the limit above.
                if (isFloat)
                    value = double(float(value));
                else if (counter->type.basic == BasicType::Int)
                    value = double(int32_t(int64_t(value)));
                else
                    value = double(uint32_t(int64_t(value)));
            }
            return false;
        }
    }

    // Loops run unrolled: the compiler takes loop statements but the code it
    // makes of them does not run, so only loops whose count is known ahead
    // can be written.
    void HlslFunctionWriter::SubsetLoop(core::String& out, const Statement& loop)
    {
        const Variable* counter = nullptr;
        core::Array<double> values;
        if (!SubsetLoopValues(loop, counter, values))
            ThrowWriteError(core::String("a loop whose count is not known ahead in a shader for this compiler"));
        // The total belongs to the whole writer and not to one loop. A nested loop is written
        // again in each copy of the outer body and counted again, so 100 passes around 100 passes
        // add 100 + 100 * 100 = 10100 to it.
        subsetIterations += uint32_t(values.Count());
        if (subsetIterations > 65536)
            ThrowWriteError(core::String("a shader too large for this compiler once its loops are unrolled"));
        WriteLine(out, "{");
        ++depth;
        const core::String savedBreak = flowBreak;
        const core::String savedContinue = flowContinue;
        // One break flag serves all passes, so it is declared outside their blocks. The continue
        // flag is declared inside each pass and starts out false there, which is why a continue
        // ends its own pass and a break ends the ones after it as well.
        const core::String broke = NewTemporary();
        WriteLine(out, core::FormatToString("bool {0} = false;", broke));
        const core::String name = HlslVariableName(*counter);
        for (uint64_t e = 0; e < values.Count(); ++e)
        {
            // The first pass needs no test, since nothing can have set the flag yet. Later passes
            // also test the return flag, because a return in the body has to stop the remaining
            // passes of each loop around it.
            if (e != 0)
            {
                core::String stop = broke;
                if (!flowReturn.IsEmpty())
                    stop = core::FormatToString("{0} || {1}", broke, flowReturn);
                WriteLine(out, core::FormatToString("if(!({0}))", stop));
            }
            WriteLine(out, "{");
            ++depth;
            // The counter becomes a fresh variable in each pass, initialised with a literal, and
            // no step or comparison is written. HlslConstantValue takes raw words, so a float is
            // passed as its bits and -1 as 4294967295.
            core::Array<uint32_t> word;
            if (counter->type.basic == BasicType::Float)
            {
                const float f = float(values[e]);
                uint32_t bits;
                __builtin_memcpy(&bits, &f, 4);
                word.PushBack(bits);
            }
            else
                word.PushBack(uint32_t(int64_t(values[e])));
            WriteLine(out, core::FormatToString("{0} = {1};", HlslDeclaration(counter->type, name), HlslConstantValue(counter->type, word)));
            const core::String continued = NewTemporary();
            WriteLine(out, core::FormatToString("bool {0} = false;", continued));
            flowBreak = broke;
            flowContinue = continued;
            // The statements of a block go through SubsetStatementList directly, so that a break
            // or continue among them guards the ones after it. A single statement has nothing
            // after it in the pass and needs no list.
            if (loop.body->kind == StatementKind::Block)
                SubsetStatementList(out, loop.body->statements, 0);
            else
                WriteStatement(out, *loop.body);
            flowBreak = savedBreak;
            flowContinue = savedContinue;
            --depth;
            WriteLine(out, "}");
        }
        --depth;
        WriteLine(out, "}");
    }

    // Writes a switch as one if for each run of labels with its statements. A group runs when no
    // break has happened and either its labels match or an earlier group was entered. With "case
    // 1: a; case 2: b; break; default: c;" the selector 1 enters the first group, falls into the
    // second, and the break flag then keeps the third from running.
    void HlslFunctionWriter::SubsetSwitch(core::String& out, const Statement& statement)
    {
        WriteLine(out, "{");
        ++depth;
        const Statement* body = statement.body;
        // Each group becomes a block of its own, but GLSL lets a variable declared under one label
        // be used under a later one. The variables declared directly in the body are therefore
        // declared ahead of the groups, and start from zero.
        if (body != nullptr)
            for (const Statement* child : body->statements)
                if (child->kind == StatementKind::Declaration)
                    for (const Declarator& declarator : child->declarators)
                    {
                        const core::String name = HlslVariableName(*declarator.variable);
                        WriteLine(out, core::FormatToString("{0};", HlslDeclaration(declarator.variable->type, name)));
                        WriteZeroFill(out, declarator.variable->type, name);
                    }
        const core::String selector = CaptureExpression(out, *statement.condition, false);
        // The selector is copied because each group's test reads it again. A group that changes a
        // variable used in the selector would otherwise change the tests of the groups after it.
        const core::String value = NewTemporary();
        WriteLine(out, core::FormatToString("{0} = {1};", HlslDeclaration(statement.condition->type, value), selector));
        const core::String broke = NewTemporary();
        const core::String fallen = NewTemporary();
        WriteLine(out, core::FormatToString("bool {0} = false;", broke));
        WriteLine(out, core::FormatToString("bool {0} = false;", fallen));
        // Case values, for the default group's test.
        core::String anyCase;
        auto caseText = [&](const Statement* label) {
            const Expression* e = label->expression;
            const uint32_t word = e != nullptr && !e->value.IsEmpty() ? e->value[0] : 0;
            if (e != nullptr && e->type.basic == BasicType::Uint)
                return core::FormatToString("{0} == {1}u", value, word);
            return core::FormatToString("{0} == {1}", value, HlslIntLiteral(int32_t(word)));
        };
        // The case tests are gathered before any group is written, since default can stand ahead
        // of some of the cases. Its own test is the negation of them all, for example "!(t == 1 ||
        // t == 2)".
        if (body != nullptr)
            for (const Statement* child : body->statements)
                if (child->kind == StatementKind::Case)
                {
                    if (!anyCase.IsEmpty())
                        anyCase += " || ";
                    anyCase += caseText(child);
                }
        // A break inside the groups must end this switch and not a loop around it, so the flag is
        // exchanged while they are written and put back afterwards.
        const core::String savedBreak = flowBreak;
        flowBreak = broke;
        core::Array<Statement*> group;
        core::String match;
        // Writes the collected labels and statements as one guarded block and empties both for the
        // next group. Without pending labels there is nothing to write, which covers an empty
        // body.
        auto flush = [&]() {
            if (match.IsEmpty())
                return;
            WriteLine(out, core::FormatToString("if(!{0} && ({1} || {2}))", broke, fallen, match));
            WriteLine(out, "{");
            ++depth;
            // Set on entry to the block, so that the next group is entered whatever its labels
            // say, unless a break comes first. This is the fall-through of the switch.
            WriteLine(out, core::FormatToString("{0} = true;", fallen));
            core::Array<Statement*> statements;
            for (Statement* s : group)
                if (s->kind != StatementKind::Declaration)
                    statements.PushBack(s);
                else
                    for (const Declarator& declarator : s->declarators)
                        if (declarator.initializer != nullptr)
                        {
                            const core::String init = CaptureExpression(out, *declarator.initializer, false);
                            WriteLine(out, core::FormatToString("{0} = {1};", HlslVariableName(*declarator.variable), init));
                        }
            SubsetStatementList(out, statements, 0);
            --depth;
            WriteLine(out, "}");
            match.Clear();
            group.Clear();
        };
        bool labelsDone = false;
        if (body != nullptr)
            for (Statement* child : body->statements)
            {
                // Labels that directly follow one another are joined into one test, as in "case 1:
                // case 2:". A label after statements first writes out the group before it, which
                // is what labelsDone records.
                if (child->kind == StatementKind::Case || child->kind == StatementKind::Default)
                {
                    if (labelsDone)
                        flush();
                    labelsDone = false;
                    // A default without any case beside it matches everything, and is written as
                    // "true" because an empty negation would not be valid HLSL.
                    const core::String test =
                        child->kind == StatementKind::Case ? caseText(child)
                                                           : (anyCase.IsEmpty() ? core::String("true") : core::FormatToString("!({0})", anyCase));
                    if (!match.IsEmpty())
                        match += " || ";
                    match += test;
                }
                else if (!match.IsEmpty())
                {
                    labelsDone = true;
                    group.PushBack(child);
                }
            }
        // The last group has no label after it that would write it, so this call does.
        flush();
        flowBreak = savedBreak;
        --depth;
        WriteLine(out, "}");
    }

    // Writes a function's body in place, with its own return flag and the given variable for its
    // result. The caller's loop flags are emptied meanwhile, as a break in the function cannot
    // refer to a loop at the call. All five fields are put back at the end, so that inlined calls
    // can nest.
    void HlslFunctionWriter::SubsetInlineBody(core::String& out, const Function& function, core::StringView result)
    {
        const core::String savedBreak = flowBreak;
        const core::String savedContinue = flowContinue;
        const core::String savedReturn = flowReturn;
        const core::String savedResult = flowResult;
        const Function* savedFunction = currentFunction;
        flowBreak.Clear();
        flowContinue.Clear();
        flowReturn = NewTemporary();
        flowResult = result;
        currentFunction = &function;
        WriteLine(out, core::FormatToString("bool {0} = false;", flowReturn));
        if (function.body != nullptr)
            SubsetStatementList(out, function.body->statements, 0);
        flowBreak = savedBreak;
        flowContinue = savedContinue;
        flowReturn = savedReturn;
        flowResult = savedResult;
        currentFunction = savedFunction;
    }

    // Replaces a call by the function's body and returns the name of the variable that holds the
    // result. When extra names a variable, the result goes there and the returned text is empty.
    // It is empty for a void function too, so callers must not use it as an operand in these
    // cases.
    core::String HlslFunctionWriter::SubsetInlineCall(const Expression& call, core::StringView extra)
    {
        const Function& function = *call.function;
        if (function.body == nullptr)
            ThrowWriteError(core::FormatToString("function '{0}' has no body", function.name));
        // Two limits: the number of inlined calls over the whole writer and the depth to which
        // they nest. Nested helper functions multiply, so a short shader can grow very large:
        // three levels that each call the next ten times already give over a thousand copies.
        if (++subsetInlines > 4096 || subsetCallDepth >= 64)
            ThrowWriteError(core::String("a shader too large for this compiler once its calls are inlined"));
        // Arguments first, in order, into temporaries.
        core::Array<core::String> values;
        for (uint64_t i = 0; i < call.operands.Count() && i < function.parameters.Count(); ++i)
        {
            const Variable* parameter = function.parameters[i];
            const Expression& argument = *call.operands[i];
            // A sampler is not copied into a variable. The parameter is mapped to the binding that
            // the argument resolves to, and uses of it in the body find the binding there. The
            // empty text keeps values in step with the parameters, whose index the loops below
            // share.
            if (IsSamplerType(parameter->type.basic))
            {
                if (parameter->type.IsArray())
                    ThrowWriteError(core::String("an array of samplers as an argument in a shader for this compiler"));
                samplerArguments.InsertOrAssign(parameter, ResolveSampler(argument, core::StringView(), uint8_t(parameter->type.basic), -1));
                values.PushBack(core::String());
                continue;
            }
            if (parameter->type.ContainsSampler())
                ThrowWriteError(core::String("a structure holding samplers as an argument in a shader for this compiler"));
            // An out parameter does not read its argument, so no text is written for it here. Its
            // place in values is still filled.
            if (parameter->storage == Storage::Out)
            {
                values.PushBack(core::String());
                continue;
            }
            const core::String text = WriteExpression(argument);
            if (parameter->type.IsArray())
            {
                const core::String t = NewTemporary();
                WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(parameter->type, t)));
                WriteLine(*sink, core::FormatToString("{0} = {1};", t, text));
                values.PushBack(t);
            }
            else
                values.PushBack(SubsetTemporary(parameter->type, text));
        }
        // The result is declared before the block opens, because the expression around the call
        // reads it after the block has closed. It starts as zero, so that it has a value even on a
        // path through the function without a return.
        core::String result;
        if (!extra.IsEmpty())
            result = extra;
        else if (function.returnType.basic != BasicType::Void)
        {
            result = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(function.returnType, result)));
            WriteZeroFill(*sink, function.returnType, result);
        }
        // The block gives the parameters a scope of their own, so the same function can be inlined
        // many times into one body. The arguments were evaluated before it, where the parameter
        // declarations cannot hide names that they use.
        WriteLine(*sink, "{");
        ++depth;
        for (uint64_t i = 0; i < values.Count(); ++i)
        {
            const Variable* parameter = function.parameters[i];
            if (IsSamplerType(parameter->type.basic))
                continue;
            const core::String name =
                parameter->name.IsEmpty() ? core::FormatToString("_webgl_unnamed{0}", parameter->id) : HlslVariableName(*parameter);
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(parameter->type, name)));
            if (parameter->storage == Storage::Out)
                WriteZeroFill(*sink, parameter->type, name);
            else
                WriteLine(*sink, core::FormatToString("{0} = {1};", name, values[i]));
        }
        ++subsetCallDepth;
        SubsetInlineBody(*sink, function, result);
        --subsetCallDepth;
        // Copies the out and inout parameters back to the arguments. The guards of the body are
        // closed by now, so this also happens after an early return, and it stays inside the block
        // because the parameters are visible only there.
        for (uint64_t i = 0; i < values.Count(); ++i)
        {
            const Variable* parameter = function.parameters[i];
            if (parameter->storage != Storage::Out && parameter->storage != Storage::InOut)
                continue;
            const core::String target = WriteExpression(*call.operands[i]);
            WriteLine(*sink, core::FormatToString("{0} = {1};", target, HlslVariableName(*parameter)));
        }
        --depth;
        WriteLine(*sink, "}");
        return extra.IsEmpty() ? result : core::String();
    }

    // Reads an element at an index that is not constant. For three elements it writes "if(k ==
    // 0)", "else if(k == 1)" and a plain "else" for the last, each assigning from a constant
    // index. The final else means that the result is assigned on each path, which the clamped
    // index makes correct. A single element gives a bare block with no test.
    core::String HlslFunctionWriter::SubsetIndexChain(const Expression& expression)
    {
        const Expression& base = *expression.operands[0];
        const Expression& index = *expression.operands[1];
        const int64_t n = HlslElementCount(base.type);
        core::String clamped = WriteClampedIndex(index, n);
        // The chain compares with signed numbers and k is an int, so a clamped unsigned index is
        // cast before it is stored.
        if (index.type.basic == BasicType::Uint)
            clamped = core::FormatToString("(int)({0})", clamped);
        const core::String k = SubsetTemporary(Type::Scalar(BasicType::Int), clamped);
        const core::String baseText = WriteOperand(base);
        const core::String t = NewTemporary();
        WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(expression.type, t)));
        for (int64_t e = 0; e < n; ++e)
        {
            if (e + 1 < n)
                WriteLine(*sink, core::FormatToString(e == 0 ? "if({0} == {1})" : "else if({0} == {1})", k, e));
            else if (e > 0)
                WriteLine(*sink, "else");
            WriteLine(*sink, "{");
            ++depth;
            WriteLine(*sink, core::FormatToString("{0} = {1}[{2}];", t, baseText, e));
            --depth;
            WriteLine(*sink, "}");
        }
        return t;
    }

    // Assigns to a target that contains a non-constant index, with one branch for each element as
    // in SubsetIndexChain. The index and the source are evaluated once into temporaries ahead of
    // the branches. Source is null for increments and decrements. The returned variable holds the
    // value of the whole expression, in case it is used further.
    core::String HlslFunctionWriter::SubsetDynamicWrite(const Expression& target, const Expression& index, uint32_t code, const Expression* source)
    {
        const int64_t n = HlslElementCount(index.operands[0]->type);
        core::String clamped = WriteClampedIndex(*index.operands[1], n);
        if (index.operands[1]->type.basic == BasicType::Uint)
            clamped = core::FormatToString("(int)({0})", clamped);
        const core::String k = SubsetTemporary(Type::Scalar(BasicType::Int), clamped);
        core::String value;
        if (source != nullptr)
            value = SubsetTemporary(source->type, WriteExpression(*source));
        const core::String r = NewTemporary();
        WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(target.type, r)));
        const char* one = target.type.basic == BasicType::Float ? "1.0" : target.type.basic == BasicType::Uint ? "1u" : "1";
        const Expression* savedIndex = overriddenIndex;
        const int64_t savedValue = overriddenValue;
        for (int64_t e = 0; e < n; ++e)
        {
            if (e + 1 < n)
                WriteLine(*sink, core::FormatToString(e == 0 ? "if({0} == {1})" : "else if({0} == {1})", k, e));
            else if (e > 0)
                WriteLine(*sink, "else");
            WriteLine(*sink, "{");
            ++depth;
            // While these two fields are set, the target is written with this one index replaced
            // by the constant e. They are put back right after, as the saved values may belong to
            // another dynamic write that is in progress.
            overriddenIndex = &index;
            overriddenValue = e;
            const core::String l = WriteExpression(target);
            overriddenIndex = savedIndex;
            overriddenValue = savedValue;
            // Codes 27 and 28 are the postfix forms, whose value is the one before the change: an
            // element of 5 leaves 5 in r and becomes 6 or 4. The other forms change the element
            // first and copy it to r afterwards.
            if (code == 27 || code == 28)
            {
                WriteLine(*sink, core::FormatToString("{0} = {1};", r, l));
                WriteLine(*sink, core::FormatToString("{0} {1}= {2};", l, code == 27 ? "+" : "-", one));
            }
            else
            {
                if (code == 25 || code == 26)
                    WriteLine(*sink, core::FormatToString("{0} {1}= {2};", l, code == 25 ? "+" : "-", one));
                else if (code == 32 && (target.type.IsMatrix() || source->type.IsMatrix()) && !HlslIsNumericScalar(source->type))
                    WriteLine(*sink, core::FormatToString("{0} = mul({1}, {0});", l, value));
                else
                    WriteLine(*sink, core::FormatToString("{0} {1} {2};", l, OperatorText(code), value));
                WriteLine(*sink, core::FormatToString("{0} = {1};", r, l));
            }
            --depth;
            WriteLine(*sink, "}");
        }
        return r;
    }

    namespace
    {
        // sin of a temporary x of the given type, by reduction to a quarter turn and a polynomial.
        core::String SubsetSine(HlslFunctionWriter& w, const Type& type, core::StringView x)
        {
            // The factor is 1 / (2 pi), which turns radians into turns, and the next line leaves
            // the distance to the nearest whole turn, from -0.5 to 0.5. The text x is pasted in
            // front of a multiplication, so callers must pass a name or an expression in
            // parentheses.
            const core::String t = w.SubsetTemporary(type, core::FormatToString("{0} * 1.5915494e-1", x));
            w.WriteLine(*w.sink, core::FormatToString("{0} = {0} - floor({0} + 0.5);", t));
            const core::String a = w.SubsetTemporary(type, core::FormatToString("abs({0})", t));
            // Folds the half turn onto 0 to pi / 2, since the sine is symmetric about the quarter
            // turn. For x = 4.712389, t is -0.25 and b is 1.5707964. The polynomial gives about 1
            // and the sign of t makes it -1.
            const core::String b = w.SubsetTemporary(type, core::FormatToString("min({0}, 0.5 - {0}) * 6.2831855", a));
            const core::String b2 = w.SubsetTemporary(type, core::FormatToString("{0} * {0}", b));
            return w.SubsetTemporary(type,
                core::FormatToString("{0} * (1.0 + {1} * (-1.6666667e-1 + {1} * (8.333333e-3 + {1} * (-1.984127e-4 + {1} * 2.7557319e-6)))) * "
                                     "(({2})({3} >= 0.0) * 2.0 - 1.0)",
                    b, b2, HlslTypeName(type), t));
        }

        // Splits x into a power of two and a rest m from 1 to 2, then sums the series of the
        // logarithm in s = (m - 1) / (m + 1). For x = 12 the exponent is 3, m is 1.5 and s is 0.2,
        // which gives 3 + 0.58496. The split holds for positive, normalized x. The text is used
        // twice and must be a name or be in parentheses.
        core::String SubsetLog2(HlslFunctionWriter& w, const Type& type, core::StringView x)
        {
            const core::String bits = w.SubsetTemporary(Type::Vector(BasicType::Uint, type.rows), core::FormatToString("asuint({0})", x));
            const core::String e = w.SubsetTemporary(type,
                core::FormatToString("({0})(({1})(({2} >> 23u) & 255u) - 127)", HlslTypeName(type), SubsetIntName(type), bits));
            const core::String m = w.SubsetTemporary(type, core::FormatToString("{0} * pow(2.0, -{1})", x, e));
            const core::String s = w.SubsetTemporary(type, core::FormatToString("({0} - 1.0) / ({0} + 1.0)", m));
            const core::String s2 = w.SubsetTemporary(type, core::FormatToString("{0} * {0}", s));
            return w.SubsetTemporary(type, core::FormatToString(
                                               "{0} + 2.8853901 * {1} * (1.0 + {2} * (3.3333334e-1 + {2} * (2e-1 + {2} * (1.4285715e-1 + {2} * 1.1111111e-1))))",
                                               e, s, s2));
        }

        // Reduces the argument to z from 0 to 1, which is |x| itself or 1 / |x| when that is above
        // 1. The polynomial is then taken from pi / 2 in the second case, with lerp as the
        // selection. For x = -2, z is 0.5, p about 0.4636, r about 1.1071, and the sign gives
        // -1.1071.
        core::String SubsetAtan(HlslFunctionWriter& w, const Type& type, core::StringView x)
        {
            const core::String name = HlslTypeName(type);
            const core::String a = w.SubsetTemporary(type, core::FormatToString("abs({0})", x));
            const core::String z = w.SubsetTemporary(type, core::FormatToString("min({0}, 1.0) / max({0}, 1.0)", a));
            const core::String z2 = w.SubsetTemporary(type, core::FormatToString("{0} * {0}", z));
            const core::String p = w.SubsetTemporary(type,
                core::FormatToString("{0} * (9.9997726e-1 + {1} * (-3.3262347e-1 + {1} * (1.9354346e-1 + {1} * (-1.1643287e-1 + {1} * (5.265332e-2 + "
                                     "{1} * (-1.17212e-2))))))",
                    z, z2));
            const core::String r = w.SubsetTemporary(type, core::FormatToString("lerp({0}, 1.5707964 - {0}, ({1})({2} > 1.0))", p, name, a));
            return w.SubsetTemporary(type, core::FormatToString("{0} * (({1})({2} > 0.0) - ({1})({2} < 0.0))", r, name, x));
        }
    }

    // Returns the HLSL text for a built-in whose operands are already written in texts, and may
    // add temporaries to the sink on the way. An empty result means that the compiler has the
    // intrinsic, so the caller writes the call in its usual form.
    core::String HlslFunctionWriter::SubsetBuiltin(const Expression& expression, const core::Array<core::String>& texts)
    {
        const uint32_t code = expression.op;
        const Type& type = expression.type;
        const core::String name = HlslTypeName(type);
        // For operands that a formula uses more than once or hands to one of the helpers above.
        // Operands used a single time are pasted in directly.
        auto arg = [&](uint64_t i) {
            const Expression& e = *expression.operands[i];
            return SubsetTemporary(e.type, texts[i]);
        };
        switch (code)
        {
        case 40:
            return core::FormatToString("({0} * 1.7453292e-2)", texts[0]);
        case 41:
            return core::FormatToString("({0} * 5.729578e1)", texts[0]);
        case 42:
            return SubsetSine(*this, type, arg(0));
        case 43:
            // The cosine is the sine a quarter turn later. The parentheses matter, because
            // SubsetSine multiplies the text it is given.
            return SubsetSine(*this, type, core::FormatToString("({0} + 1.5707964)", arg(0)));
        case 44:
        {
            const core::String x = arg(0);
            const core::String s = SubsetSine(*this, type, x);
            const core::String c = SubsetSine(*this, type, core::FormatToString("({0} + 1.5707964)", x));
            return core::FormatToString("({0} / {1})", s, c);
        }
        case 45:
        case 46:
        {
            const core::String x = arg(0);
            // Uses asin(x) = atan(x / sqrt(1 - x * x)), and acos as pi / 2 less that. For 0.5 the
            // quotient is 0.57735 and the angle 0.5236. The max keeps an x that rounding has put
            // slightly above 1 from giving pow a negative base.
            const core::String q = SubsetTemporary(type, core::FormatToString("{0} / pow(max(1.0 - {0} * {0}, 0.0), 0.5)", x));
            const core::String a = SubsetAtan(*this, type, q);
            return code == 45 ? a : core::FormatToString("(1.5707964 - {0})", a);
        }
        case 47:
            return SubsetAtan(*this, type, arg(0));
        case 48:
        {
            const core::String y = arg(0);
            const core::String x = arg(1);
            // The quotient alone cannot tell opposite quadrants apart, so pi is added for negative
            // x, or subtracted if y is negative too. For y = 1 and x = -1 this gives -0.7854 +
            // 3.1415927 = 2.3562.
            const core::String a = SubsetAtan(*this, type, core::FormatToString("({0} / {1})", y, x));
            return core::FormatToString("({0} + ({1})({2} < 0.0) * (({1})({3} >= 0.0) * 2.0 - 1.0) * 3.1415927)", a, name, x, y);
        }
        case 49:
        case 50:
        case 51:
        {
            // The clamp keeps both powers finite. Without it the hyperbolic tangent of 100 would
            // divide an infinity by an infinity, while with it the quotient is 1.
            const core::String x = SubsetTemporary(type, core::FormatToString("clamp({0}, -40.0, 40.0)", texts[0]));
            const core::String p = SubsetTemporary(type, core::FormatToString("pow(2.7182817, {0})", x));
            const core::String n = SubsetTemporary(type, core::FormatToString("pow(2.7182817, -{0})", x));
            if (code == 49)
                return core::FormatToString("(({0} - {1}) * 0.5)", p, n);
            if (code == 50)
                return core::FormatToString("(({0} + {1}) * 0.5)", p, n);
            return core::FormatToString("(({0} - {1}) / ({0} + {1}))", p, n);
        }
        case 52:
        {
            const core::String x = arg(0);
            const core::String a = SubsetTemporary(type, core::FormatToString("abs({0})", x));
            // Takes the logarithm for |x| and puts the sign back at the end. For a large negative
            // x the sum x + sqrt(x * x + 1) would lose its digits by cancellation.
            const core::String l = SubsetLog2(*this, type, core::FormatToString("({0} + pow({0} * {0} + 1.0, 0.5))", a));
            return core::FormatToString("({0} * 6.931472e-1 * (({1})({2} > 0.0) - ({1})({2} < 0.0)))", l, name, x);
        }
        case 53:
        {
            const core::String x = arg(0);
            return core::FormatToString("({0} * 6.931472e-1)", SubsetLog2(*this, type, core::FormatToString("({0} + pow({0} * {0} - 1.0, 0.5))", x)));
        }
        case 54:
        {
            const core::String x = arg(0);
            // The factor is half the natural logarithm of 2, which joins the half in the formula
            // with the change of base. For x = 0.5 it is log2(3) * 0.3465736 = 0.5493.
            return core::FormatToString("({0} * 3.465736e-1)", SubsetLog2(*this, type, core::FormatToString("((1.0 + {0}) / (1.0 - {0}))", x)));
        }
        case 56:
            return core::FormatToString("pow(2.7182817, {0})", texts[0]);
        case 57:
            return core::FormatToString("({0} * 6.931472e-1)", SubsetLog2(*this, type, arg(0)));
        case 58:
            return core::FormatToString("pow(2.0, {0})", texts[0]);
        case 59:
            return SubsetLog2(*this, type, arg(0));
        case 60:
            return core::FormatToString("pow({0}, 0.5)", texts[0]);
        case 61:
            return core::FormatToString("pow({0}, -0.5)", texts[0]);
        case 63:
        {
            const core::String x = arg(0);
            return core::FormatToString("(({0})({1} > 0) - ({0})({1} < 0))", name, x);
        }
        case 65:
        {
            const core::String x = arg(0);
            // Rounds the magnitude down and restores the sign, so -2.7 gives -2, where floor alone
            // would give -3.
            return core::FormatToString("(floor(abs({0})) * (({1})({0} > 0.0) - ({1})({0} < 0.0)))", x, name);
        }
        case 67:
            return core::FormatToString("round({0})", texts[0]);
        case 68:
            return core::FormatToString("(-floor(-({0})))", texts[0]);
        case 69:
        {
            const core::String x = arg(0);
            return core::FormatToString("({0} - floor({0}))", x);
        }
        case 70:
        {
            const core::String x = arg(0);
            const core::String y = arg(1);
            // The GLSL modulo takes the sign of the divisor, unlike the HLSL fmod: -1 and 3 give
            // -1 - 3 * floor(-1 / 3) = 2.
            return core::FormatToString("({0} - {1} * floor({0} / {1}))", x, y);
        }
        case 75:
            // With a boolean third operand this is a selection by component. The cast makes it 0
            // or 1, and the lerp then yields the first or the second operand.
            if (expression.operands[2]->type.basic == BasicType::Bool)
                return core::FormatToString("lerp({0}, {1}, ({2})({3}))", texts[0], texts[1], name, texts[2]);
            return core::FormatToString("lerp({0}, {1}, {2})", texts[0], texts[1], texts[2]);
        case 76:
            return core::FormatToString("(({0})({1} >= {2}))", name, texts[1], texts[0]);
        case 77:
        {
            const core::String e0 = arg(0);
            const core::String t = SubsetTemporary(type, core::FormatToString("saturate(({0} - {1}) / ({2} - {1}))", texts[2], e0, texts[1]));
            return core::FormatToString("({0} * {0} * (3.0 - 2.0 * {0}))", t);
        }
        case 78:
            // The mask removes the sign bit. What remains is the pattern of infinity at
            // 2139095040, and NaNs are the patterns above it, so the test for infinity in the next
            // case differs just in the comparison.
            return core::FormatToString("((asuint({0}) & 2147483647u) > 2139095040u)", texts[0]);
        case 79:
            return core::FormatToString("((asuint({0}) & 2147483647u) == 2139095040u)", texts[0]);
        case 80:
            return core::FormatToString("(({0})asuint({1}))", name, texts[0]);
        case 91:
            return core::FormatToString("length({0} - {1})", texts[0], texts[1]);
        case 95:
            return core::FormatToString("({0} * ((float)(dot({2}, {1}) < 0.0) * 2.0 - 1.0))", texts[0], texts[1], texts[2]);
        case 96:
        {
            const core::String i = arg(0);
            const core::String n = arg(1);
            return core::FormatToString("({0} - 2.0 * dot({1}, {0}) * {1})", i, n);
        }
        case 97:
        {
            const core::String i = arg(0);
            const core::String n = arg(1);
            const core::String eta = arg(2);
            const core::String d = SubsetTemporary(Type::Scalar(BasicType::Float), core::FormatToString("dot({0}, {1})", n, i));
            const core::String k =
                SubsetTemporary(Type::Scalar(BasicType::Float), core::FormatToString("1.0 - {0} * {0} * (1.0 - {1} * {1})", eta, d));
            // A negative k means total reflection, for which GLSL asks for a zero vector, and the
            // first factor gives it. The max is needed all the same, since the whole product is
            // evaluated and pow must not get a negative base.
            return core::FormatToString("((float)({0} >= 0.0) * ({1} * {2} - ({1} * {3} + pow(max({0}, 0.0), 0.5)) * {4}))", k, eta, i, d, n);
        }
        case 99:
        {
            const core::String c = arg(0);
            const core::String r = arg(1);
            // The HLSL constructor fills rows, and a row here is a GLSL column, so the i-th entry
            // is the column vector scaled by the i-th component of r.
            core::String text = core::FormatToString("{0}(", name);
            for (uint32_t i = 0; i < type.columns; ++i)
                core::Format(text, i == 0 ? "{0} * {1}.{2}" : ", {0} * {1}.{2}", c, r, SwizzleLetters(i, 1));
            text += ")";
            return text;
        }
        case 100:
        {
            const core::String m = arg(0);
            core::String text = core::FormatToString("{0}(", name);
            for (uint32_t c = 0; c < type.columns; ++c)
                for (uint32_t r = 0; r < type.rows; ++r)
                    core::Format(text, c == 0 && r == 0 ? "{0}[{1}][{2}]" : ", {0}[{1}][{2}]", m, r, c);
            text += ")";
            return text;
        }
        case 101:
        {
            const Type& m = expression.operands[0]->type;
            const core::String x = arg(0);
            if (m.columns == 2)
                return core::FormatToString("({0}[0][0] * {0}[1][1] - {0}[0][1] * {0}[1][0])", x);
            if (m.columns == 3)
                return core::FormatToString("dot({0}[0], cross({0}[1], {0}[2]))", x);
            // Throwing here also keeps control from running on into the next case.
            ThrowWriteError(core::String("determinant of a 4x4 matrix in a shader for this compiler"));
        }
        case 109:
        case 110:
        {
            const Expression& b = *expression.operands[0];
            const core::String x = arg(0);
            core::String text("(");
            for (uint32_t i = 0; i < b.type.rows; ++i)
                core::Format(text, i == 0 ? "{0}.{1}" : (code == 109 ? " || {0}.{1}" : " && {0}.{1}"), x, SwizzleLetters(i, 1));
            text += ")";
            return text;
        }
        case 127:
        case 128:
        case 129:
            ThrowWriteError(core::String("derivatives in a shader for this compiler"));
        default:
            break;
        }
        if (code == 81)
            return core::FormatToString("asuint({0})", texts[0]);
        // The 16-bit packings, with the signed halves' bits made through casts, not asint.
        if (code == 84 || code == 86)
        {
            const core::String v = arg(0);
            // The cast through int keeps the two's complement bits of a negative half. For (-1, 1)
            // the low half is -32767, whose low sixteen bits are 0x8001, and the high half is
            // 0x7FFF, together 0x7FFF8001. The mask on the low half stops its sign bits from
            // covering the high one.
            const char* const scaled = code == 84 ? "(uint)(int)round(clamp({0}.{1}, -1.0, 1.0) * 32767.0)"
                                                  : "(uint)round(saturate({0}.{1}) * 65535.0)";
            const core::String low = core::FormatToString(scaled, v, "x");
            const core::String high = core::FormatToString(scaled, v, "y");
            return core::FormatToString("(({0} & 65535u) | ({1} << 16u))", low, high);
        }
        // The compiler has no half-float conversions.
        if (code == 88 || code == 89)
            ThrowWriteError(core::String("half-float packing in a shader for this compiler"));
        if (code == 85 || code == 87)
        {
            const core::String p = arg(0);
            const core::String halves =
                SubsetTemporary(type, core::FormatToString("float2((float)({0} & 65535u), (float)({0} >> 16u))", p));
            if (code == 87)
                return core::FormatToString("({0} / 65535.0)", halves);
            // Halves from 32768 up stand for negative numbers: 32769 becomes -32767 and then -1.
            // The clamp is for 32768, which would come out slightly below -1.
            const core::String signedHalves =
                SubsetTemporary(type, core::FormatToString("({0} - 65536.0 * (float2)({0} >= 32768.0))", halves));
            return core::FormatToString("clamp({0} / 32767.0, -1.0, 1.0)", signedHalves);
        }
        if (code == 82 || code == 83)
        {
            // Builds the float from its bit fields by arithmetic. For 0xC0200000 the exponent
            // field is 128, the mantissa gives 0.25 and the sign bit is set, so the result is
            // -(1.25 * 2) = -2.5. An exponent field of zero selects the second operand of the
            // lerp, the denormal form without the leading 1.
            const core::String b = SubsetTemporary(Type::Vector(BasicType::Uint, type.rows), core::FormatToString("({0})({1})", SubsetUintName(type), texts[0]));
            const core::String e = SubsetTemporary(type, core::FormatToString("({0})(({1} >> 23u) & 255u)", name, b));
            const core::String m = SubsetTemporary(type, core::FormatToString("({0})({1} & 8388607u)", name, b));
            const core::String v = SubsetTemporary(type,
                core::FormatToString("lerp((1.0 + {1} * 1.1920929e-7) * pow(2.0, {0} - 127.0), {1} * 1.4012985e-45, ({2})({0} == 0.0))", e, m, name));
            const core::String sign = SubsetTemporary(type, core::FormatToString("(1.0 - 2.0 * ({0})(({1} >> 31u) != 0u))", name, b));
            const core::String r = SubsetTemporary(type, core::FormatToString("({0} * {1})", v, sign));
            // The largest exponent holds infinities and NaNs, which no blend can carry: an overflowed
            // power gives the infinity, and times zero (mantissa bits set) the NaN, both at run time.
            const core::String special =
                SubsetTemporary(type, core::FormatToString("(pow(2.0, 128.0) * {0} * ({1})({2} == 0.0))", sign, name, m));
            // Written for each component, because an if takes a single condition and just the
            // components with the largest exponent may be replaced.
            for (uint32_t i = 0; i < type.rows; ++i)
            {
                const core::String part = type.rows > 1 ? core::FormatToString(".{0}", SwizzleLetters(i, 1)) : core::String();
                WriteLine(*sink, core::FormatToString("if ({0}{1} == 255.0) {2}{1} = {3}{1};", e, part, r, special));
            }
            return r;
        }
        // The rest are intrinsics the compiler takes.
        static const uint16_t plain[] = {55, 62, 64, 66, 72, 73, 74, 90, 92, 93, 94, 98, 103, 104, 105, 106, 107, 108, 111};
        for (uint16_t p : plain)
            if (p == code)
                return core::String();
        // A built-in that is neither handled above nor in the list ends here. One that is added
        // must go into the switch or, if the compiler has it as an intrinsic, into the list.
        ThrowWriteError(core::FormatToString("built-in function {0} in a shader for this compiler", code));
    }

    core::String HlslFunctionWriter::SubsetTexture(const Expression& expression)
    {
        const uint32_t code = expression.op;
        const Expression& samplerArgument = *expression.operands[0];
        const BasicType kind = samplerArgument.type.basic;
        // Array textures take plain texture(): the layer is the nearest whole one, which Sample
        // clamps into the array.
        const bool array = kind == BasicType::Sampler2DArray;
        const bool volume = kind == BasicType::Sampler3D;
        // Code 113 is the plain lookup and 114 the projective one, which the array and volume
        // forms do not take. The tests come before anything is written to the sink.
        if (stage != 1 || (code != 113 && code != 114) || ((array || volume) && code != 113) ||
            (kind != BasicType::Sampler2D && kind != BasicType::SamplerCube && !array && !volume))
            ThrowWriteError(core::String("a texture lookup this compiler cannot take"));
        const SamplerBinding binding = ResolveSampler(samplerArgument, core::StringView(), uint8_t(kind), -1);
        core::String coordinates = WriteExpression(*expression.operands[1]);
        if (array)
        {
            const core::String p = SubsetTemporary(expression.operands[1]->type, coordinates);
            coordinates = core::FormatToString("float3({0}.xy, floor({0}.z + 0.5))", p);
        }
        if (code == 114)
        {
            const core::String p = SubsetTemporary(expression.operands[1]->type, coordinates);
            // The projective divisor is the last component, so it depends on the size of the
            // coordinate: z for three components and w for four.
            coordinates = core::FormatToString(expression.operands[1]->type.rows == 3 ? "({0}.xy / {0}.z)" : "({0}.xy / {0}.w)", p);
        }
        // The unit is a constant in this form: the swizzle tables are indexed with it as an int.
        core::String unit = binding.unit;
        // Takes the u suffix off, so "3u" becomes "3". Left in place, SubsetPostPass would turn it
        // into a cast to uint.
        if (unit.Length() > 1 && unit.Data()[unit.Length() - 1] == 'u')
            unit = core::String::FromPointerAndLength(unit.Data(), unit.Length() - 1);
        if (volume)
        {
            // The slices are the layers of an array: the nearest one, or with a linear filter the two
            // around the coordinate mixed (Sample clamps the layers into the array, so R always
            // clamps to the edge).
            const core::String p = SubsetTemporary(expression.operands[1]->type, coordinates);
            // Wine's compiler refuses GetDimensions here: the draw passes the slice count in the
            // sampler information's last word, above its low twelve bits.
            const core::String d = SubsetTemporary(Type::Scalar(BasicType::Float),
                core::FormatToString("(float)(asuint(_webgl_samplers[{0}]).w >> 12)", unit));
            const core::String filtered = SubsetTemporary(Type::Scalar(BasicType::Float),
                core::FormatToString("(float)(asuint(_webgl_samplers[{0}]).y & 1)", unit));
            // Slice centres lie at half steps, hence the 0.5. With four slices and a coordinate of
            // 0.5, z is 1.5: a linear filter takes layers 1 and 2 with weight 0.5. A nearest
            // filter takes layer floor(2.0) = 2 with weight 0, so the second sample is made but
            // does not count.
            const core::String z = SubsetTemporary(Type::Scalar(BasicType::Float), core::FormatToString("{0}.z * {1} - 0.5", p, d));
            const core::String layer = SubsetTemporary(Type::Scalar(BasicType::Float),
                core::FormatToString("lerp(floor({0} + 0.5), floor({0}), {1})", z, filtered));
            const core::String f = SubsetTemporary(Type::Scalar(BasicType::Float), core::FormatToString("({0} - {1}) * {2}", z, layer, filtered));
            const core::String low = SubsetTemporary(Type::Vector(BasicType::Float, 4),
                core::FormatToString("{0}.Sample({1}, float3({2}.xy, {3}))", binding.texture, binding.sampler, p, layer));
            const core::String high = SubsetTemporary(Type::Vector(BasicType::Float, 4),
                core::FormatToString("{0}.Sample({1}, float3({2}.xy, {3} + 1.0))", binding.texture, binding.sampler, p, layer));
            // The two slices are mixed before the swizzle, so the unit's matrix and constant are
            // applied once, as in the plain lookup below.
            return core::FormatToString("(mul(_webgl_swizzles[{0}], lerp({1}, {2}, {3})) + _webgl_constants[{0}])", unit, low, high, f);
        }
        return core::FormatToString("(mul(_webgl_swizzles[{0}], {1}.Sample({2}, {3})) + _webgl_constants[{0}])", unit, binding.texture, binding.sampler,
            coordinates);
    }
}
