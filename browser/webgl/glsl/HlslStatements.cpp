// Function bodies, statements, loops and switches of the HLSL writer, the
// expression dispatcher and the side-effect tests that decide when an
// expression is split into statements.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Turns shader function bodies into HLSL text, with WriteFunctions walking the
        // declarations and the statement and expression writers recursing through the trees.
        // Expression writers return text, while lines that have to run first are appended to the
        // string behind sink. CaptureExpression redirects sink and places those lines ahead of the
        // statement being written. NeedsPreStatements and the side-effect tests predict when such
        // lines arise, so that operand order can be kept and a loop form chosen. The subset flag
        // hands loops, switches, jumps and block contents to the Subset writers, while depth and
        // currentFunction carry the position in the output.
        core::String HlslZeroOf(const Type& type)
        {
            // The cast of 0 fills a whole structure as well as a scalar, vector or matrix, so
            // callers need no case per type. Arrays are filled by element in WriteZeroFill
            // instead.
            return core::FormatToString("({0})0", HlslTypeName(type));
        }

        // Follows operand 0 through field, swizzle and index nodes to whatever is being accessed:
        // for a.b[i].x it returns the node for a. The index expression i is not visited. A null
        // input gives null, and a chain that starts from a call returns the call node.
        const Expression* HlslAccessRoot(const Expression* expression) noexcept
        {
            while (expression != nullptr &&
                   (expression->kind == ExpressionKind::FieldSelect || expression->kind == ExpressionKind::Swizzle ||
                       expression->kind == ExpressionKind::Index) &&
                   !expression->operands.IsEmpty())
                expression = expression->operands[0];
            return expression;
        }

        // Decides whether a write through this expression lands in a global. Anything not rooted
        // in a variable reference, such as the result of a call, counts as not global.
        bool HlslRootIsGlobal(const Expression* expression) noexcept
        {
            const Expression* root = HlslAccessRoot(expression);
            return root != nullptr && root->kind == ExpressionKind::VariableRef && root->variable != nullptr && root->variable->global != 0;
        }

        // Builtin whose second operand is an output, which is why the side-effect tests treat it
        // as a write although it is an ordinary builtin call in the tree.
        constexpr uint16_t HlslModf = 71;
    }

    // Appends the bodies to out and the matching prototypes to the prototypes member. With the
    // prototypes emitted first, a function may call one whose body comes later.
    void HlslFunctionWriter::WriteFunctions(core::String& out)
    {
        for (const Declaration& declaration : shader->declarations)
        {
            if (declaration.kind != DeclarationKind::Function || declaration.function == nullptr)
                continue;
            const Function& function = *declaration.function;
            // A function without a body is a mere declaration and gets no prototype here; the
            // entry that has the body supplies it.
            if (!function.reachable || function.body == nullptr)
                continue;
            const core::String signature = WriteSignature(function);
            prototypes += signature;
            prototypes += ";\n";
            // Return statements look at currentFunction to choose between a plain return and a
            // copy into _webgl_result, so it must be set before the body is written.
            currentFunction = &function;
            out += signature;
            out += "\n{\n";
            depth = 1;
            // Out parameters start at zero, so they hold a defined value on paths where the body
            // never assigns them. An unnamed parameter takes its name from its id, and the
            // spelling must match the one WriteSignature builds.
            for (const Variable* parameter : function.parameters)
                if (parameter->storage == Storage::Out)
                    WriteZeroFill(out, parameter->type,
                        parameter->name.IsEmpty() ? core::FormatToString("_webgl_unnamed{0}", parameter->id) : HlslVariableName(*parameter));
            if (function.returnType.IsArray())
                WriteZeroFill(out, function.returnType, "_webgl_result");
            for (const Statement* statement : function.body->statements)
                WriteStatement(out, *statement);
            // The closing return gives a value to paths that run off the end of the body. After a
            // body that already returned it is unreachable and changes nothing. Array results need
            // none because _webgl_result was zeroed at the start.
            if (function.returnType.basic != BasicType::Void && !function.returnType.IsArray())
                WriteLine(out, core::FormatToString("return {0};", HlslZeroOf(function.returnType)));
            depth = 0;
            out += "}\n\n";
            currentFunction = nullptr;
        }
    }

    // Builds the header shared by the prototype and the definition, so the two cannot drift apart.
    // HLSL functions cannot return arrays, so an array result becomes a void function with a
    // trailing out parameter.
    core::String HlslFunctionWriter::WriteSignature(const Function& function)
    {
        core::String text;
        if (function.returnType.IsArray())
            text += "void";
        else
            text += HlslTypeName(function.returnType);
        // The id keeps overloads apart, since they share the same source name.
        core::Format(text, " _g_{0}_{1}(", function.name, function.id);
        bool first = true;
        for (const Variable* parameter : function.parameters)
        {
            if (!first)
                text += ", ";
            first = false;
            const core::String name =
                parameter->name.IsEmpty() ? core::FormatToString("_webgl_unnamed{0}", parameter->id) : HlslVariableName(*parameter);
            if (IsSamplerType(parameter->type.basic))
                text += WriteSamplerParameter(parameter->type, name);
            else if (parameter->type.ContainsSampler())
            {
                // The structure is passed as an ordinary parameter and its samplers follow as
                // separate parameters, one group per leaf. Calls have to pass their arguments in
                // this same order.
                text += HlslDeclaration(parameter->type, name);
                core::Array<SamplerLeaf> leaves;
                CollectSamplers(parameter->type, leaves);
                for (const SamplerLeaf& leaf : leaves)
                {
                    text += ", ";
                    core::String leafName = name;
                    leafName += SamplerPathSuffix(leaf.path);
                    text += WriteSamplerParameter(leaf.type, leafName);
                }
            }
            else
            {
                if (parameter->storage == Storage::Out)
                    text += "out ";
                else if (parameter->storage == Storage::InOut)
                    text += "inout ";
                text += HlslDeclaration(parameter->type, name);
            }
        }
        if (function.returnType.IsArray())
        {
            // The separator depends on whether a parameter was written before: a function without
            // parameters gets just the out result between its parentheses.
            if (!first)
                text += ", ";
            core::Format(text, "out {0}", HlslDeclaration(function.returnType, "_webgl_result"));
        }
        text += ")";
        return text;
    }

    // Spells one sampler as three parameters: texture, sampler state and an unsigned value, with
    // the suffixes _t, _s and _i. An array is expanded by element, so s with size 2 yields s_0_t,
    // s_0_s, s_0_i and then s_1_t, s_1_s, s_1_i.
    core::String HlslFunctionWriter::WriteSamplerParameter(const Type& type, core::StringView name)
    {
        if (type.IsArray())
        {
            core::String text;
            for (int32_t i = 0; i < type.arraySize; ++i)
            {
                if (i != 0)
                    text += ", ";
                text += WriteSamplerParameter(type.Element(), core::FormatToString("{0}_{1}", name, i));
            }
            return text;
        }
        return core::FormatToString("{0} {1}_t, SamplerState {1}_s, uint {1}_i", HlslTextureType(type.basic), name);
    }

    // Makes an access path usable inside an identifier. Dots and opening brackets become
    // underscores and closing brackets vanish, so ".a[2].b" becomes "_a_2_b". An element index
    // therefore has the same form as the one WriteSamplerParameter gives to array elements.
    core::String SamplerPathSuffix(core::StringView path)
    {
        core::String suffix;
        for (char c : path)
        {
            if (c == '.' || c == '[')
                suffix += "_";
            else if (c != ']')
                suffix += core::StringView(&c, (&c) + 1);
        }
        return suffix;
    }

    // Assigns zero to a variable that is already declared; it never writes a declaration for it.
    // Arrays are set element by element.
    void HlslFunctionWriter::WriteZeroFill(core::String& out, const Type& type, core::StringView name)
    {
        // The subset form has no loop: an array v of size 3 becomes three assignments, to v[0],
        // v[1] and v[2].
        if (type.IsArray() && subset)
        {
            for (int32_t e = 0; e < type.arraySize; ++e)
                WriteLine(out, core::FormatToString("{0}[{1}] = {2};", name, e, HlslZeroOf(type.Element())));
            return;
        }
        if (type.IsArray())
        {
            // A fresh temporary as the counter avoids a clash with variables of the shader.
            const core::String t = NewTemporary();
            WriteLine(out, core::FormatToString("[unroll] for(int {0} = 0; {0} < {1}; {0}++)", t, type.arraySize));
            WriteLine(out, "{");
            ++depth;
            WriteLine(out, core::FormatToString("{0}[{1}] = {2};", name, t, HlslZeroOf(type.Element())));
            --depth;
            WriteLine(out, "}");
            return;
        }
        WriteLine(out, core::FormatToString("{0} = {1};", name, HlslZeroOf(type)));
    }

    // Writes one statement at the current depth. Expressions go through CaptureExpression before
    // the line that uses them, so the lines they need land in front of it. Kinds without a case
    // here write nothing; case labels, for instance, are consumed by WriteSwitch.
    void HlslFunctionWriter::WriteStatement(core::String& out, const Statement& statement)
    {
        switch (statement.kind)
        {
        case StatementKind::Block:
            WriteLine(out, "{");
            ++depth;
            if (subset)
                SubsetStatementList(out, statement.statements, 0);
            else
                for (const Statement* child : statement.statements)
                    WriteStatement(out, *child);
            --depth;
            WriteLine(out, "}");
            break;
        case StatementKind::Declaration:
            WriteDeclaration(out, statement);
            break;
        case StatementKind::ExpressionStatement:
            if (statement.expression != nullptr)
            {
                const core::String text = CaptureExpression(out, *statement.expression, true);
                // The text is empty when the expression has already been written completely as
                // preceding lines, as with a discarded call that returns an array. Writing it
                // anyway would leave a lone semicolon.
                if (!text.IsEmpty())
                    WriteLine(out, core::FormatToString("{0};", text));
            }
            break;
        case StatementKind::If:
        {
            // The condition has to be captured before the if line is written, because its helper
            // lines must run before the test.
            const core::String condition = CaptureExpression(out, *statement.condition, false);
            WriteLine(out, core::FormatToString("if({0})", condition));
            WriteSubStatement(out, *statement.body);
            if (statement.elseBranch != nullptr)
            {
                WriteLine(out, "else");
                // An else-if is also put in braces here. The helper lines of the inner condition
                // then stay inside the else branch and do not run when the first condition was
                // true.
                WriteSubStatement(out, *statement.elseBranch);
            }
            break;
        }
        case StatementKind::For:
        case StatementKind::While:
        case StatementKind::DoWhile:
            subset ? SubsetLoop(out, statement) : WriteLoop(out, statement);
            break;
        case StatementKind::Switch:
            subset ? SubsetSwitch(out, statement) : WriteSwitch(out, statement);
            break;
        case StatementKind::Break:
        case StatementKind::Continue:
        case StatementKind::Return:
        case StatementKind::Discard:
            if (subset)
                SubsetJump(out, statement);
            else if (statement.kind == StatementKind::Break)
                WriteLine(out, "break;");
            else if (statement.kind == StatementKind::Continue)
                WriteLine(out, "continue;");
            else if (statement.kind == StatementKind::Discard)
                WriteLine(out, "discard;");
            else if (statement.expression == nullptr)
                WriteLine(out, "return;");
            else
            {
                const core::String value = CaptureExpression(out, *statement.expression, false);
                if (currentFunction != nullptr && currentFunction->returnType.IsArray())
                {
                    // The result goes to the out parameter that WriteSignature added, and the
                    // function itself returns nothing.
                    WriteLine(out, core::FormatToString("_webgl_result = {0};", value));
                    WriteLine(out, "return;");
                }
                else
                    WriteLine(out, core::FormatToString("return {0};", value));
            }
            break;
        default:
            break;
        }
    }

    // Guarantees braces around the body of an if or loop. One source statement can become several
    // output lines, and without braces only the first would be governed by the if or loop. A block
    // brings its own braces and is not wrapped twice.
    void HlslFunctionWriter::WriteSubStatement(core::String& out, const Statement& statement)
    {
        if (statement.kind == StatementKind::Block)
        {
            WriteStatement(out, statement);
            return;
        }
        WriteLine(out, "{");
        ++depth;
        WriteStatement(out, statement);
        --depth;
        WriteLine(out, "}");
    }

    // Returns the expression text after appending its helper lines to out. The caller must write
    // the text after this call, since it may name temporaries declared in those lines. Calls can
    // nest because the previous sink is saved and put back.
    core::String HlslFunctionWriter::CaptureExpression(core::String& out, const Expression& expression, bool discard)
    {
        core::String* saved = sink;
        core::String pre;
        sink = &pre;
        core::String text;
        try
        {
            text = discard ? WriteDiscarded(expression) : WriteExpression(expression);
        }
        catch (...)
        {
            // sink points at the local string pre, so it must be restored before the exception
            // leaves this frame. The lines collected so far are dropped.
            sink = saved;
            throw;
        }
        sink = saved;
        out += pre;
        return text;
    }

    // Writes an expression whose value is not used. An empty result tells the caller that
    // everything was already written to sink.
    core::String HlslFunctionWriter::WriteDiscarded(const Expression& expression)
    {
        // A whole-array assignment stands as a statement of its own here, without the handling
        // WriteAssignment gives to assignments used as values.
        if (expression.kind == ExpressionKind::Assign && expression.op == 29 && expression.type.IsArray())
            return core::FormatToString("{0} = {1}", WriteExpression(*expression.operands[0]), WriteExpression(*expression.operands[1]));
        if (expression.kind == ExpressionKind::Call && expression.function != nullptr && expression.function->returnType.IsArray())
        {
            if (subset)
            {
                SubsetInlineCall(expression, core::StringView());
                return core::String();
            }
            // The callee still needs somewhere to put its array result, so a temporary is declared
            // for the out parameter although nobody reads it.
            const core::String t = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(expression.type, t)));
            const core::String call = WriteCall(expression, t);
            WriteLine(*sink, core::FormatToString("{0};", call));
            return core::String();
        }
        return WriteExpression(expression);
    }

    // Writes each declarator separately and in order, so a later initializer can use an earlier
    // variable. A variable without initializer is zeroed, which gives it a defined value from the
    // start.
    void HlslFunctionWriter::WriteDeclaration(core::String& out, const Statement& statement)
    {
        for (const Declarator& declarator : statement.declarators)
        {
            const Variable& variable = *declarator.variable;
            const Expression* initializer = declarator.initializer;
            const core::String name = HlslVariableName(variable);
            const core::String d = HlslDeclaration(variable.type, name);
            const char* c = variable.storage == Storage::Const ? "const " : "";
            if (initializer == nullptr)
            {
                if (!variable.type.IsArray())
                    WriteLine(out, core::FormatToString("{0} = {1};", d, HlslZeroOf(variable.type)));
                else
                {
                    WriteLine(out, core::FormatToString("{0};", d));
                    WriteZeroFill(out, variable.type, name);
                }
                continue;
            }
            // Constant arrays and structures can use a literal initializer directly, which saves
            // the temporary that WriteConstant would declare.
            if (initializer->constant && (variable.type.IsArray() || variable.type.basic == BasicType::Struct))
            {
                WriteLine(out, core::FormatToString("{0}{1} = {2};", c, d, HlslConstantInitializer(initializer->type, initializer->value)));
                continue;
            }
            // An array constructor maps onto a brace list, which HLSL accepts in a declaration.
            // The sink is redirected so that helper lines of the elements come before the
            // declaration.
            if (variable.type.IsArray() && initializer->kind == ExpressionKind::Construct)
            {
                core::String* saved = sink;
                core::String pre;
                sink = &pre;
                const core::String text = WriteArrayInitializer(*initializer);
                sink = saved;
                out += pre;
                WriteLine(out, core::FormatToString("{0}{1} = {2};", c, d, text));
                continue;
            }
            const core::String text = CaptureExpression(out, *initializer, false);
            if (variable.type.IsArray())
            {
                // Other array values are assigned after the declaration. The const prefix is left
                // out on this path because the variable is written once more.
                WriteLine(out, core::FormatToString("{0};", d));
                WriteLine(out, core::FormatToString("{0} = {1};", name, text));
            }
            else
                WriteLine(out, core::FormatToString("{0}{1} = {2};", c, d, text));
        }
    }

    // Expects sink to be redirected already, since elements may need helper lines. WriteOperands
    // keeps the side effects of the elements in order.
    core::String HlslFunctionWriter::WriteArrayInitializer(const Expression& constructor)
    {
        const core::Array<core::String> texts = WriteOperands(constructor.operands);
        core::String text("{");
        for (uint64_t i = 0; i < texts.Count(); ++i)
        {
            if (i != 0)
                text += ", ";
            text += texts[i];
        }
        text += "}";
        return text;
    }

    // Returns the text for an expression and sends lines that must precede it to sink. Whatever
    // writes to sink in here should also be reported by NeedsPreStatements, because loops and
    // operand lists rely on that answer.
    core::String HlslFunctionWriter::WriteExpression(const Expression& expression)
    {
        // A folded value replaces the whole subtree, whatever its kind, so its operands are never
        // written. Arrays and structures are excluded because they need a declared temporary.
        if (expression.constant && !expression.type.IsArray() && expression.type.basic >= BasicType::Bool &&
            expression.type.basic <= BasicType::Float)
            return HlslConstantValue(expression.type, expression.value);
        switch (expression.kind)
        {
        case ExpressionKind::Constant:
            return WriteConstant(expression.type, expression.value);
        case ExpressionKind::VariableRef:
        case ExpressionKind::FieldSelect:
        case ExpressionKind::Index:
        {
            UniformAccess access;
            Type current;
            // Uniform reads are tried first because they become loads rather than plain variable
            // accesses. A path that still stands for an array of blocks has no value to load and
            // is rejected.
            if (ResolveUniformAccess(expression, access, current))
            {
                if (access.pendingBlock != nullptr)
                    ThrowWriteError(core::String("an array of uniform blocks as a value"));
                return WriteUniformLoad(access, current);
            }
            return WriteAccess(expression);
        }
        case ExpressionKind::Swizzle:
        {
            core::String text = WriteOperand(*expression.operands[0]);
            text += ".";
            // Indices select letters from "xyzw", so a length of 2 with indices 0 and 2 appends
            // "xz". The mask and the limit of 4 keep both the lookup and the swizzle array within
            // range.
            for (uint32_t i = 0; i < expression.swizzleLength && i < 4; ++i)
                text += core::StringView(&"xyzw"[expression.swizzle[i] & 3], (&"xyzw"[expression.swizzle[i] & 3]) + 1);
            return text;
        }
        case ExpressionKind::Unary:
            return WriteUnary(expression);
        case ExpressionKind::Binary:
            return WriteBinary(expression);
        case ExpressionKind::Assign:
            return WriteAssignment(expression);
        case ExpressionKind::Conditional:
            return WriteConditional(expression);
        case ExpressionKind::Call:
            return WriteFunctionCall(expression);
        case ExpressionKind::BuiltinCall:
            return WriteBuiltinCall(expression);
        case ExpressionKind::Construct:
            return WriteConstructor(expression);
        default:
            return core::String("0");
        }
    }

    // Adds parentheses so that a suffix or operator applies to the whole operand: a + b followed
    // by .x must read (a + b).x. Variable, field and index accesses bind tightly enough to stay
    // bare.
    core::String HlslFunctionWriter::WriteOperand(const Expression& expression)
    {
        core::String text = WriteExpression(expression);
        if (expression.kind == ExpressionKind::VariableRef || expression.kind == ExpressionKind::FieldSelect ||
            expression.kind == ExpressionKind::Index)
            return text;
        return core::FormatToString("({0})", text);
    }

    core::String HlslFunctionWriter::WriteConstant(const Type& type, const core::Array<uint32_t>& values)
    {
        if (type.IsArray() || type.basic == BasicType::Struct)
        {
            // A brace initializer is only valid in a declaration, so the constant is first stored
            // in a temporary and the expression uses its name.
            const core::String t = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(type, t), HlslConstantInitializer(type, values)));
            return t;
        }
        return HlslConstantValue(type, values);
    }

    // Tells whether evaluating the expression changes anything, including local variables.
    // Constant subtrees are skipped, since they are written as values and their operands never
    // run.
    bool HlslFunctionWriter::HasSideEffects(const Expression* expression)
    {
        if (expression == nullptr || expression->constant)
            return false;
        // Unary operators 25 to 28 count as writes to their operand, here and in
        // ExpressionHasOutsideEffects; the two ranges must stay in step.
        if (expression->kind == ExpressionKind::Unary && expression->op >= 25 && expression->op <= 28)
            return true;
        if (expression->kind == ExpressionKind::Assign)
            return true;
        if (expression->kind == ExpressionKind::Call && FunctionHasSideEffects(expression->function))
            return true;
        if (expression->kind == ExpressionKind::BuiltinCall && expression->op == HlslModf)
            return true;
        for (const Expression* child : expression->operands)
            if (HasSideEffects(child))
                return true;
        return false;
    }

    // Tells whether a call can change something its caller sees: an out or inout parameter, a
    // global, or a discard. Writes to the function's own locals do not count. The answer is cached
    // by function id.
    bool HlslFunctionWriter::FunctionHasSideEffects(const Function* function)
    {
        if (function == nullptr)
            return false;
        const uint32_t id = uint32_t(function->id);
        if (const bool* known = sideEffects.Find(id))
            return *known;
        // The provisional false is stored before the body is examined, so a call cycle finds an
        // entry and ends instead of recursing without limit.
        sideEffects.Insert(id, false);
        bool answer = false;
        for (const Variable* parameter : function->parameters)
            answer = answer || parameter->storage == Storage::Out || parameter->storage == Storage::InOut;
        if (!answer)
            answer = StatementHasOutsideEffects(function->body);
        *sideEffects.Find(id) = answer;
        return answer;
    }

    // Searches a statement tree through each slot that can hold code: children, declarators,
    // expression, condition, init and branches. A new child slot on Statement would have to be
    // added here, or its effects would go unnoticed.
    bool HlslFunctionWriter::StatementHasOutsideEffects(const Statement* statement)
    {
        if (statement == nullptr)
            return false;
        // Discard ends the pixel for the caller too, so it counts even though it writes no
        // variable.
        if (statement->kind == StatementKind::Discard)
            return true;
        for (const Statement* child : statement->statements)
            if (StatementHasOutsideEffects(child))
                return true;
        for (const Declarator& declarator : statement->declarators)
            if (ExpressionHasOutsideEffects(declarator.initializer))
                return true;
        return ExpressionHasOutsideEffects(statement->expression) || ExpressionHasOutsideEffects(statement->condition) ||
               StatementHasOutsideEffects(statement->init) || StatementHasOutsideEffects(statement->conditionDeclaration) ||
               StatementHasOutsideEffects(statement->body) || StatementHasOutsideEffects(statement->elseBranch);
    }

    // Stricter than HasSideEffects about assignments: a write counts only when its target is
    // rooted in a global. For a local n, n = 1 is an effect to HasSideEffects but not here.
    bool HlslFunctionWriter::ExpressionHasOutsideEffects(const Expression* expression)
    {
        if (expression == nullptr)
            return false;
        if ((expression->kind == ExpressionKind::Assign || (expression->kind == ExpressionKind::Unary && expression->op >= 25 && expression->op <= 28)) &&
            !expression->operands.IsEmpty() && HlslRootIsGlobal(expression->operands[0]))
            return true;
        if (expression->kind == ExpressionKind::Call && FunctionHasSideEffects(expression->function))
            return true;
        if (expression->kind == ExpressionKind::BuiltinCall && expression->op == HlslModf && expression->operands.Count() >= 2 &&
            HlslRootIsGlobal(expression->operands[1]))
            return true;
        for (const Expression* child : expression->operands)
            if (ExpressionHasOutsideEffects(child))
                return true;
        return false;
    }

    // Predicts whether writing the expression would put lines on sink. It runs without writing
    // anything, so callers can choose a form first. A missing case would send helper lines to the
    // wrong place in WriteSimpleLoop or break the order kept by WriteOperands.
    bool HlslFunctionWriter::NeedsPreStatements(const Expression* expression)
    {
        if (expression == nullptr)
            return false;
        const Type& type = expression->type;
        if (expression->constant && !type.IsArray() && type.basic != BasicType::Struct)
            return false;
        // Array and structure constants go through a temporary declared ahead.
        if (expression->kind == ExpressionKind::Constant || (expression->constant && (type.IsArray() || type.basic == BasicType::Struct)))
            return true;
        switch (expression->kind)
        {
        case ExpressionKind::VariableRef:
        case ExpressionKind::FieldSelect:
        case ExpressionKind::Index:
            // Reading a whole uniform array takes statements, while reading one element of it does
            // not. The walk goes down to the variable to see whether the storage is a uniform that
            // is not a builtin.
            if (type.IsArray())
            {
                const Expression* node = expression;
                while ((node->kind == ExpressionKind::FieldSelect || node->kind == ExpressionKind::Index) && !node->operands.IsEmpty())
                    node = node->operands[0];
                if (node->kind == ExpressionKind::VariableRef && node->variable != nullptr && node->variable->storage == Storage::Uniform &&
                    node->variable->builtin == BuiltinVariable::None)
                    return true;
            }
            break;
        case ExpressionKind::Binary:
            // For operators 12 and 13 just the right operand matters here; helper lines needed by
            // the left one are found by the loop over the children below.
            if ((expression->op == 12 || expression->op == 13) && expression->operands.Count() == 2 && !expression->operands[1]->constant &&
                HasSideEffects(expression->operands[1]))
                return true;
            break;
        case ExpressionKind::Conditional:
            // The HLSL conditional operator does not select between arrays or structures, so these
            // need a statement form.
            if (type.IsArray() || type.basic == BasicType::Struct)
                return true;
            // Starts at 1 because operand 0 is the condition, which is evaluated in either case.
            // The arms must not both run when one of them has side effects.
            for (uint64_t i = 1; i < expression->operands.Count(); ++i)
                if (!expression->operands[i]->constant && HasSideEffects(expression->operands[i]))
                    return true;
            break;
        case ExpressionKind::Call:
            if (expression->function != nullptr && expression->function->returnType.IsArray())
                return true;
            break;
        case ExpressionKind::Construct:
            if (type.IsArray())
                return true;
            for (const Expression* argument : expression->operands)
                if (argument->type.IsMatrix() && !argument->constant && HasSideEffects(argument))
                    return true;
            break;
        default:
            break;
        }
        for (const Expression* child : expression->operands)
            if (NeedsPreStatements(child))
                return true;
        return false;
    }

    // Writes operands from left to right and keeps their side effects in that order, even when a
    // later operand emits lines that run before the whole expression.
    core::Array<core::String> HlslFunctionWriter::WriteOperands(const core::Array<Expression*>& operands)
    {
        // Index of the last operand that needs lines ahead, or -1 if none does, in which case no
        // temporaries are added here. With three operands of which only the middle one needs
        // lines, last is 1: operand 0 may be moved to a temporary and operand 2 stays inline.
        int64_t last = -1;
        for (uint64_t i = 0; i < operands.Count(); ++i)
            if (NeedsPreStatements(operands[i]))
                last = int64_t(i);
        core::Array<core::String> texts;
        for (uint64_t i = 0; i < operands.Count(); ++i)
        {
            const Expression* operand = operands[i];
            core::String text = WriteExpression(*operand);
            // In f(i++, g()) with g returning an array, the lines for g would run before the
            // inline i++. Storing i++ in a temporary first restores the source order.
            if (last >= 0 && int64_t(i) < last && !operand->constant && HasSideEffects(operand) && !operand->type.IsArray())
            {
                const core::String t = NewTemporary();
                WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(operand->type, t), text));
                text = t;
            }
            texts.PushBack(std::move(text));
        }
        return texts;
    }

    // ---- loops and switches

    void HlslFunctionWriter::WriteLoop(core::String& out, const Statement& loop)
    {
        const bool split = NeedsPreStatements(loop.condition) || (loop.kind == StatementKind::For && NeedsPreStatements(loop.expression)) ||
                           loop.conditionDeclaration != nullptr;
        if (!split)
        {
            WriteSimpleLoop(out, loop);
            return;
        }
        WriteLine(out, "{");
        ++depth;
        if (loop.kind == StatementKind::For && loop.init != nullptr)
            WriteStatement(out, *loop.init);
        // The flag is false on the first pass only. Increment and test sit at the top of the body,
        // so a continue still reaches them on the next pass. For i = 0; i < 2; i++ the first pass
        // skips the increment, the second sets i to 1, the third sets it to 2 and breaks, so the
        // body runs twice.
        const core::String t = NewTemporary();
        WriteLine(out, core::FormatToString("bool {0} = false;", t));
        WriteLine(out, "[loop] for(;;)");
        WriteLine(out, "{");
        ++depth;
        if (loop.kind == StatementKind::For && loop.expression != nullptr)
        {
            WriteLine(out, core::FormatToString("if({0})", t));
            WriteLine(out, "{");
            ++depth;
            const core::String increment = CaptureExpression(out, *loop.expression, true);
            if (!increment.IsEmpty())
                WriteLine(out, core::FormatToString("{0};", increment));
            --depth;
            WriteLine(out, "}");
        }
        if (loop.kind == StatementKind::DoWhile)
        {
            // A do loop runs its body once before testing, so the test is skipped while the flag
            // is false.
            WriteLine(out, core::FormatToString("if({0})", t));
            WriteLine(out, "{");
            ++depth;
            WriteLoopTest(out, loop);
            --depth;
            WriteLine(out, "}");
            WriteLine(out, core::FormatToString("{0} = true;", t));
        }
        else
        {
            WriteLine(out, core::FormatToString("{0} = true;", t));
            WriteLoopTest(out, loop);
        }
        WriteSubStatement(out, *loop.body);
        --depth;
        WriteLine(out, "}");
        --depth;
        WriteLine(out, "}");
    }

    // Writes the exit test inside the loop, so declarations and helper lines of the condition are
    // evaluated afresh on each pass. Without a condition nothing is tested, and the loop runs
    // until its body leaves it.
    void HlslFunctionWriter::WriteLoopTest(core::String& out, const Statement& loop)
    {
        if (loop.conditionDeclaration != nullptr)
            WriteStatement(out, *loop.conditionDeclaration);
        if (loop.condition != nullptr)
        {
            const core::String condition = CaptureExpression(out, *loop.condition, false);
            WriteLine(out, core::FormatToString("if(!({0}))", condition));
            WriteLine(out, "{");
            ++depth;
            WriteLine(out, "break;");
            --depth;
            WriteLine(out, "}");
        }
    }

    // Requires that neither condition nor increment needs helper lines, which WriteLoop has
    // checked: WriteExpression is called here without redirecting sink. Only a for loop may lack a
    // condition.
    void HlslFunctionWriter::WriteSimpleLoop(core::String& out, const Statement& loop)
    {
        if (loop.kind == StatementKind::For)
        {
            // The braces limit the init variables to the loop. The init part is written as a
            // statement of its own ahead of the header, since it can expand into several lines.
            WriteLine(out, "{");
            ++depth;
            if (loop.init != nullptr)
                WriteStatement(out, *loop.init);
            const core::String condition = loop.condition != nullptr ? WriteExpression(*loop.condition) : core::String();
            const core::String increment = loop.expression != nullptr ? WriteExpression(*loop.expression) : core::String();
            WriteLine(out, core::FormatToString("for(; {0}; {1})", condition, increment));
            WriteSubStatement(out, *loop.body);
            --depth;
            WriteLine(out, "}");
        }
        else if (loop.kind == StatementKind::While)
        {
            WriteLine(out, core::FormatToString("while({0})", WriteExpression(*loop.condition)));
            WriteSubStatement(out, *loop.body);
        }
        else
        {
            WriteLine(out, "do");
            WriteSubStatement(out, *loop.body);
            WriteLine(out, core::FormatToString("while({0});", WriteExpression(*loop.condition)));
        }
    }

    namespace
    {
        // Adjacent labels together with the statements up to the next label. For "case 1: case 2:
        // a; break; default: b;" there are two groups, the first with two labels.
        struct HlslCaseGroup
        {
            core::Array<const Statement*> labels;
            core::Array<const Statement*> statements;
        };
    }

    // Rebuilds a switch so that no case falls through into the next in the output. Statements that
    // would be reached by falling through are copied into the earlier case, and variables declared
    // in the body are moved in front of the switch.
    void HlslFunctionWriter::WriteSwitch(core::String& out, const Statement& statement)
    {
        core::Array<HlslCaseGroup> groups;
        const Statement* body = statement.body;
        if (body != nullptr)
            for (const Statement* child : body->statements)
            {
                if (child->kind == StatementKind::Case || child->kind == StatementKind::Default)
                {
                    // A label opens a new group only after statements have been seen; otherwise it
                    // joins the labels before it.
                    if (groups.IsEmpty() || !groups[groups.Count() - 1].statements.IsEmpty())
                        groups.PushBack(HlslCaseGroup());
                    groups[groups.Count() - 1].labels.PushBack(child);
                }
                else if (!groups.IsEmpty())
                    groups[groups.Count() - 1].statements.PushBack(child);
            }
        WriteLine(out, "{");
        ++depth;
        // Each case gets its own braces and its statements may be copied into several cases, so a
        // variable declared in one must be visible in others. It is declared and zeroed once here,
        // without const, and WriteCaseStatement later assigns the initializer.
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
        if (groups.IsEmpty())
        {
            // With no labels nothing in the body can be reached, but the selector is still
            // evaluated for its side effects.
            WriteLine(out, core::FormatToString("{0};", selector));
            --depth;
            WriteLine(out, "}");
            return;
        }
        bool hasCase = false;
        for (const HlslCaseGroup& group : groups)
            for (const Statement* label : group.labels)
                hasCase = hasCase || label->kind == StatementKind::Case;
        WriteLine(out, core::FormatToString("switch({0})", selector));
        WriteLine(out, "{");
        for (uint64_t g = 0; g < groups.Count(); ++g)
        {
            for (const Statement* label : groups[g].labels)
            {
                if (label->kind == StatementKind::Default)
                {
                    // Gives a switch with only a default at least one case label. Both labels lead
                    // to the same statements, so the behaviour is unchanged.
                    if (!hasCase)
                        WriteLine(out, "case 0:");
                    WriteLine(out, "default:");
                    continue;
                }
                const Expression* value = label->expression;
                // The label value is stored as a 32-bit word and its type decides the reading:
                // 0xFFFFFFFF is 4294967295u for a uint label and -1 otherwise. A missing value is
                // written as 0.
                const uint32_t word = value != nullptr && !value->value.IsEmpty() ? value->value[0] : 0;
                if (value != nullptr && value->type.basic == BasicType::Uint)
                    WriteLine(out, core::FormatToString("case {0}u:", word));
                else
                    WriteLine(out, core::FormatToString("case {0}:", HlslIntLiteral(int32_t(word))));
            }
            WriteLine(out, "{");
            ++depth;
            // Starts at the group itself and goes on through the following ones until one ends in
            // a jump. For "case 1: a; case 2: b; break;" the first case receives a, b and break,
            // and the second receives b and break.
            for (uint64_t h = g;; ++h)
            {
                const HlslCaseGroup& group = groups[h];
                for (const Statement* child : group.statements)
                    WriteCaseStatement(out, *child);
                if (!group.statements.IsEmpty())
                {
                    const StatementKind last = group.statements[group.statements.Count() - 1]->kind;
                    // Relies on the jump kinds being adjacent in StatementKind, from Break to
                    // Discard. Just the last direct statement is examined, so a case ending in a
                    // block that contains a break also gets the next group's statements, which are
                    // then unreachable.
                    if (last >= StatementKind::Break && last <= StatementKind::Discard)
                        break;
                }
                // The last group has nothing left to fall into, so it is closed with a break of
                // its own.
                if (h + 1 == groups.Count())
                {
                    WriteLine(out, "break;");
                    break;
                }
            }
            --depth;
            WriteLine(out, "}");
        }
        WriteLine(out, "}");
        --depth;
        WriteLine(out, "}");
    }

    // Writes a statement of a case body. The variable has been declared ahead of the switch, so a
    // declaration is reduced to assigning its initializer; declaring it again would hide the outer
    // one from the other statements.
    void HlslFunctionWriter::WriteCaseStatement(core::String& out, const Statement& statement)
    {
        if (statement.kind == StatementKind::Declaration)
        {
            // A declarator without initializer writes nothing, and the variable keeps the value it
            // had, which is zero on entry to the switch.
            for (const Declarator& declarator : statement.declarators)
                if (declarator.initializer != nullptr)
                {
                    const core::String value = CaptureExpression(out, *declarator.initializer, false);
                    WriteLine(out, core::FormatToString("{0} = {1};", HlslVariableName(*declarator.variable), value));
                }
            return;
        }
        WriteStatement(out, statement);
    }
}
