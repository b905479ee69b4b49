// Operators, assignments, conditionals, user calls and constructors of the
// HLSL writer, with the helper functions some of them need.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // True for products that need mul rather than the component-wise *: matrix by matrix,
        // matrix by vector and vector by matrix. A scalar on either side gives false, since HLSL's
        // * already scales each component.
        bool HlslIsProduct(const Type& left, const Type& right) noexcept
        {
            return (left.IsMatrix() && !HlslIsNumericScalar(right)) || (!left.IsMatrix() && !HlslIsNumericScalar(left) && right.IsMatrix());
        }

        // The index node nearest the variable whose non-constant index selects
        // from a vector or matrix, or null.
        const Expression* HlslDynamicIndexOf(const Expression* node) noexcept
        {
            // The walk goes from the outermost selection inwards through operands[0], and later
            // hits overwrite earlier ones, so the last one found is nearest the variable. For
            // m[i][j] with both indices non-constant, the j node is found first and then replaced
            // by the m[i] node.
            const Expression* found = nullptr;
            while (node != nullptr &&
                   (node->kind == ExpressionKind::FieldSelect || node->kind == ExpressionKind::Swizzle || node->kind == ExpressionKind::Index) &&
                   !node->operands.IsEmpty())
            {
                // An index into an array does not count here, even a non-constant one. The base
                // must be a vector or a matrix, so arr[i].x yields null while arr[i][j] on an
                // array of vectors yields the j node.
                if (node->kind == ExpressionKind::Index && !node->operands[1]->constant &&
                    (node->operands[0]->type.IsVector() || node->operands[0]->type.IsMatrix()))
                    found = node;
                node = node->operands[0];
            }
            return found;
        }

        // The subset form indexes nothing with a value not known ahead: the
        // index node with a non-constant index nearest the variable, of any base.
        const Expression* SubsetDynamicIndexOf(const Expression* node) noexcept
        {
            const Expression* found = nullptr;
            while (node != nullptr &&
                   (node->kind == ExpressionKind::FieldSelect || node->kind == ExpressionKind::Swizzle || node->kind == ExpressionKind::Index) &&
                   !node->operands.IsEmpty())
            {
                // No test of the base type, unlike HlslDynamicIndexOf, so arr[i] with a
                // non-constant i is found here as well.
                if (node->kind == ExpressionKind::Index && !node->operands[1]->constant)
                    found = node;
                node = node->operands[0];
            }
            return found;
        }

        // Equality of two values given as plain texts, without any or all.
        core::String SubsetEquality(const Type& type, const core::String& a, const core::String& b)
        {
            if (HlslIsNumericScalar(type))
                return core::FormatToString("({0} == {1})", a, b);
            // Starting with true lets each part be appended with a leading &&, and keeps the text
            // valid when a struct has no members. Two-component vectors give (true && (a.x == b.x)
            // && (a.y == b.y)).
            core::String text("(true");
            if (type.IsArray())
            {
                for (int32_t e = 0; e < type.arraySize; ++e)
                    core::Format(text, " && {0}", SubsetEquality(type.Element(), core::FormatToString("{0}[{1}]", a, e), core::FormatToString("{0}[{1}]", b, e)));
            }
            else if (type.basic == BasicType::Struct && type.structure != nullptr)
            {
                for (const StructMember& member : type.structure->members)
                    core::Format(text, " && {0}", SubsetEquality(member.type, core::FormatToString("{0}._f_{1}", a, member.name),
                                                      core::FormatToString("{0}._f_{1}", b, member.name)));
            }
            else if (type.columns >= 2)
            {
                // Matrices are tested before the vector case because both have rows. The first
                // index is the GLSL column, so m[c][r] reads the same element in the HLSL text as
                // in the shader.
                for (uint32_t c = 0; c < type.columns; ++c)
                    for (uint32_t r = 0; r < type.rows; ++r)
                        core::Format(text, " && ({0}[{2}][{3}] == {1}[{2}][{3}])", a, b, c, r);
            }
            else
                for (uint32_t r = 0; r < type.rows; ++r)
                    core::Format(text, " && ({0}.{2} == {1}.{2})", a, b, SwizzleLetters(r, 1));
            text += ")";
            return text;
        }

        const char* HlslScalarOf(BasicType base) noexcept
        {
            switch (base)
            {
            case BasicType::Bool:
                return "bool";
            case BasicType::Int:
                return "int";
            case BasicType::Uint:
                return "uint";
            default:
                return "float";
            }
        }

        core::String HlslJoin(const core::Array<core::String>& texts)
        {
            core::String text;
            for (uint64_t i = 0; i < texts.Count(); ++i)
            {
                if (i != 0)
                    text += ", ";
                text += texts[i];
            }
            return text;
        }
    }

    // The table is indexed by operator code, so its order must stay in step with the codes the
    // writers test: 1 to 20 are binary operators and 29 to 39 assignments. Codes 21 to 28 are "?"
    // here because WriteUnary has its own patterns for them. A code of 40 or above also gives "?".
    const char* OperatorText(uint32_t code) noexcept
    {
        static const char* const texts[40] = {"?", "+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&&", "||", "!=", "&", "|",
            "^", "<<", ">>", ",", "?", "?", "?", "?", "?", "?", "?", "?", "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        return code < 40 ? texts[code] : "?";
    }

    // Codes 21 to 24 only read the operand; 25 to 28 are ++x, --x, x++ and x--, which also write
    // to it. The writing forms may add statements to the sink or a function to helpers, so the
    // returned text must be used after those statements.
    core::String HlslFunctionWriter::WriteUnary(const Expression& expression)
    {
        const Expression& x = *expression.operands[0];
        const uint32_t code = expression.op;
        if (code >= 21 && code <= 24)
        {
            const core::String text = WriteExpression(x);
            // The parentheses keep the operand's sign and the surrounding operators apart, so that
            // negating (-x) gives (-(-x)) and not a -- token.
            static const char* const patterns[4] = {"(-{0})", "({0})", "(!{0})", "(~{0})"};
            return core::FormatToString(patterns[code - 21], text);
        }
        if (subset)
        {
            // An increment writes to its operand, so a component chosen by a non-constant index
            // takes the same path as an assignment. The null last argument says there is no
            // right-hand side.
            if (const Expression* dynamic = SubsetDynamicIndexOf(&x))
                return SubsetDynamicWrite(x, *dynamic, code, nullptr);
        }
        else if (const Expression* dynamic = HlslDynamicIndexOf(&x))
            return WriteDynamicWrite(x, *dynamic, code, nullptr);
        const char* one = x.type.basic == BasicType::Float ? "1.0" : x.type.basic == BasicType::Uint ? "1u" : "1";
        const core::String text = WriteExpression(x);
        if (subset && (code == 27 || code == 28))
        {
            // The old value is copied to a temporary before the += or -= statement goes out. The
            // order matters: the temporary is the value of the expression, and copying after the
            // write would return the new value.
            const core::String old = SubsetTemporary(x.type, text);
            WriteLine(*sink, core::FormatToString("{0} {1}= {2};", text, code == 27 ? "+" : "-", one));
            return old;
        }
        // Matrices and swizzles of several components are not given to HLSL's own ++ and --. The
        // prefix forms become a compound assignment, whose value is the new one; v.xy++ needs the
        // old value and so goes through a helper.
        if (x.type.IsMatrix() || (x.kind == ExpressionKind::Swizzle && x.swizzleLength > 1))
        {
            if (code == 25 || code == 26)
                return core::FormatToString("({0} {1}= {2})", text, code == 25 ? "+" : "-", one);
            const core::String type = HlslTypeName(x.type);
            const core::String helper = core::FormatToString("_webgl_post_{0}_{1}", code == 27 ? "increment" : "decrement", type);
            // MarkHelper yields true the first time a name is seen, so the function text is added
            // once however many expressions use it. The inout parameter is what carries the
            // changed value back to the operand. The doubled braces are literal braces in the
            // format string.
            if (MarkHelper(helper))
                core::Format(helpers, "{0} {1}(inout {0} x)\n{{\n\t{0} old = x;\n\tx {2}= {3};\n\treturn old;\n}}\n\n", type, helper,
                    code == 27 ? "+" : "-", one);
            return core::FormatToString("{0}({1})", helper, text);
        }
        static const char* const patterns[4] = {"(++{0})", "(--{0})", "({0}++)", "({0}--)"};
        return core::FormatToString(patterns[(code - 25) & 3], text);
    }

    // Chooses between a plain infix text and the forms GLSL needs where HLSL differs: products by
    // mul, equality reduced to one bool, and && or || turned into an if when the right side has
    // side effects.
    core::String HlslFunctionWriter::WriteBinary(const Expression& expression)
    {
        const Expression& left = *expression.operands[0];
        const Expression& right = *expression.operands[1];
        const uint32_t code = expression.op;
        // An array or struct on the left of a comma is written as its own statement, if anything
        // is left of it once discarded. That statement is emitted before the right operand is
        // written, so statements the right operand needs still follow it.
        if (code == 20 && (left.type.IsArray() || left.type.basic == BasicType::Struct))
        {
            const core::String discarded = WriteDiscarded(left);
            if (!discarded.IsEmpty())
                WriteLine(*sink, core::FormatToString("{0};", discarded));
            return WriteExpression(right);
        }
        // GLSL skips the right side when the left decides the result. Inside one expression its
        // side effects, or statements it sends to the sink, could run regardless. So a && f()
        // becomes bool t = a; if(t) { t = f(); }, and || tests !t instead.
        if ((code == 12 || code == 13) && HasSideEffects(&right))
        {
            const core::String t = NewTemporary();
            const core::String l = WriteExpression(left);
            WriteLine(*sink, core::FormatToString("bool {0} = {1};", t, l));
            WriteLine(*sink, core::FormatToString(code == 12 ? "if({0})" : "if(!{0})", t));
            WriteLine(*sink, "{");
            ++depth;
            // The right side has to be written after the opening brace has gone out, because the
            // statements it needs go to the same sink and must land inside the block.
            const core::String r = WriteExpression(right);
            WriteLine(*sink, core::FormatToString("{0} = {1};", t, r));
            --depth;
            WriteLine(*sink, "}");
            return t;
        }
        const core::Array<core::String> texts = WriteOperands(expression.operands);
        // The operands are swapped on purpose. HLSL's m[i] is a row while GLSL's is a column, so
        // the matrices are held transposed, and a * b in GLSL equals mul(b, a) here. Swapping them
        // back would change the result of every such product.
        if (code == 3 && HlslIsProduct(left.type, right.type))
            return core::FormatToString("mul({0}, {1})", texts[1], texts[0]);
        if ((code == 10 || code == 11) && subset && !HlslIsNumericScalar(left.type))
        {
            // SubsetEquality repeats its operands for each component, so a call or a longer
            // expression is evaluated once into a temporary. A variable's name can be repeated as
            // it is.
            const core::String a = left.kind == ExpressionKind::VariableRef ? texts[0] : SubsetTemporary(left.type, texts[0]);
            const core::String b = right.kind == ExpressionKind::VariableRef ? texts[1] : SubsetTemporary(right.type, texts[1]);
            const core::String equal = SubsetEquality(left.type, a, b);
            return code == 10 ? equal : core::FormatToString("(!{0})", equal);
        }
        if (code == 10 || code == 11)
        {
            if (left.type.IsArray() || left.type.basic == BasicType::Struct)
            {
                const core::String helper = EqualityHelper(left.type);
                return core::FormatToString(code == 10 ? "{0}({1}, {2})" : "(!{0}({1}, {2}))", helper, texts[0], texts[1]);
            }
            // HLSL compares vectors and matrices component by component, while GLSL wants a single
            // bool. Equality needs all components to match; inequality needs one to differ, hence
            // any and not all.
            if (!HlslIsNumericScalar(left.type))
                return core::FormatToString(code == 10 ? "all({0} == {1})" : "any({0} != {1})", texts[0], texts[1]);
        }
        if (code == 20)
            return core::FormatToString("({0}, {1})", texts[0], texts[1]);
        return core::FormatToString("({0} {1} {2})", texts[0], OperatorText(code), texts[1]);
    }

    // Returns the name of a comparison function for an array or struct type, adding its text to
    // helpers on first use. The array size is part of the name, so arrays of 2 and 3 of the same
    // element type get separate functions.
    core::String HlslFunctionWriter::EqualityHelper(const Type& type)
    {
        core::String part = HlslTypeName(type);
        if (type.IsArray())
            core::Format(part, "_{0}", type.arraySize);
        const core::String name = core::FormatToString("_webgl_equal_{0}", part);
        if (!MarkHelper(name))
            return name;
        core::String text;
        if (type.IsArray())
        {
            // Writing the element comparison may itself add a helper for a nested struct or array.
            // The text of this function is kept local and appended at the end, so the nested
            // function is defined before the one that calls it, as HLSL requires. The names a, b
            // and i must match those in the function text below.
            const core::String element = WriteEquality(type.Element(), "a[i]", "b[i]");
            text = core::FormatToString("bool {0}({1}, {2})\n{{\n\t[unroll] for(int i = 0; i < {3}; i++)\n\t{{\n\t\tif(!{4})\n\t\t{{\n"
                                        "\t\t\treturn false;\n\t\t}}\n\t}}\n\n\treturn true;\n}}\n\n",
                name, HlslDeclaration(type, "a"), HlslDeclaration(type, "b"), type.arraySize, element);
        }
        else
        {
            core::String comparisons;
            if (type.structure != nullptr)
                for (const StructMember& member : type.structure->members)
                {
                    const core::String a = core::FormatToString("a._f_{0}", member.name);
                    const core::String b = core::FormatToString("b._f_{0}", member.name);
                    core::Format(comparisons, " && {0}", WriteEquality(member.type, a, b));
                }
            text = core::FormatToString("bool {0}({1} a, {1} b)\n{{\n\treturn true{2};\n}}\n\n", name, HlslTypeName(type), comparisons);
        }
        helpers += text;
        return name;
    }

    // Together with EqualityHelper this recurses down the type: scalars and vectors are compared
    // in place, while arrays and structs call a helper made on demand. The result is a single bool
    // text that can be joined with && or negated.
    core::String HlslFunctionWriter::WriteEquality(const Type& type, core::StringView a, core::StringView b)
    {
        if (HlslIsNumericScalar(type))
            return core::FormatToString("({0} == {1})", a, b);
        if (type.IsArray() || type.basic == BasicType::Struct)
            return core::FormatToString("{0}({1}, {2})", EqualityHelper(type), a, b);
        return core::FormatToString("all({0} == {1})", a, b);
    }

    core::String HlslFunctionWriter::WriteAssignment(const Expression& expression)
    {
        const Expression& left = *expression.operands[0];
        const Expression& right = *expression.operands[1];
        const uint32_t code = expression.op;
        // A target picked by a non-constant index can't be written as a plain left side here, so
        // the whole assignment, including its operator code and right side, is handed on before
        // any operand is written.
        if (subset)
        {
            if (const Expression* dynamic = SubsetDynamicIndexOf(&left))
                return SubsetDynamicWrite(left, *dynamic, code, &right);
        }
        else if (const Expression* dynamic = HlslDynamicIndexOf(&left))
            return WriteDynamicWrite(left, *dynamic, code, &right);
        const core::Array<core::String> texts = WriteOperands(expression.operands);
        // For *= with a matrix, m *= n means m = m * n, which becomes (m = mul(n, m)) with the
        // same swap as in WriteBinary. The target's text appears twice, so a target with side
        // effects would run them twice; that case throws.
        if (code == 32 && HlslIsProduct(left.type, right.type))
        {
            if (HasSideEffects(&left))
                ThrowWriteError(core::String("a matrix product assigned to what has side effects"));
            return core::FormatToString("({0} = mul({1}, {0}))", texts[0], texts[1]);
        }
        return core::FormatToString("({0} {1} {2})", texts[0], OperatorText(code), texts[1]);
    }

    core::String HlslFunctionWriter::WriteConditional(const Expression& expression)
    {
        const Expression& c = *expression.operands[0];
        const Expression& a = *expression.operands[1];
        const Expression& b = *expression.operands[2];
        // HLSL may evaluate both arms of ?:, and doesn't take arrays or structs there. An if and
        // else runs just the chosen arm. Each arm is written after its own opening brace, so the
        // statements it needs stay inside its branch. The short ?: form is left for arms without
        // side effects.
        if (subset || expression.type.IsArray() || expression.type.basic == BasicType::Struct || HasSideEffects(&a) || HasSideEffects(&b))
        {
            const core::String t = NewTemporary();
            // The condition is written before the temporary is declared and the if is opened, so
            // any statements it needs run ahead of both.
            const core::String condition = WriteExpression(c);
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(expression.type, t)));
            WriteLine(*sink, core::FormatToString("if({0})", condition));
            WriteLine(*sink, "{");
            ++depth;
            const core::String at = WriteExpression(a);
            WriteLine(*sink, core::FormatToString("{0} = {1};", t, at));
            --depth;
            WriteLine(*sink, "}");
            WriteLine(*sink, "else");
            WriteLine(*sink, "{");
            ++depth;
            const core::String bt = WriteExpression(b);
            WriteLine(*sink, core::FormatToString("{0} = {1};", t, bt));
            --depth;
            WriteLine(*sink, "}");
            return t;
        }
        const core::Array<core::String> texts = WriteOperands(expression.operands);
        return core::FormatToString("({0} ? {1} : {2})", texts[0], texts[1], texts[2]);
    }

    core::String HlslFunctionWriter::WriteFunctionCall(const Expression& expression)
    {
        if (subset)
            return SubsetInlineCall(expression, core::StringView());
        // HLSL functions can't return arrays. The result is passed as one more argument after the
        // declared ones, the call becomes a statement of its own, and the filled temporary stands
        // for the value of the expression.
        if (expression.function != nullptr && expression.function->returnType.IsArray())
        {
            const core::String t = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(expression.type, t)));
            const core::String call = WriteCall(expression, t);
            WriteLine(*sink, core::FormatToString("{0};", call));
            return t;
        }
        return WriteCall(expression, core::StringView());
    }

    // A non-empty extra is appended as the last argument, with a comma if there are others. The
    // function pointer is read without a test, so the call must already be resolved.
    core::String HlslFunctionWriter::WriteCall(const Expression& expression, core::StringView extra)
    {
        core::String arguments = WriteArguments(expression);
        if (!extra.IsEmpty())
        {
            if (!arguments.IsEmpty())
                arguments += ", ";
            arguments += extra;
        }
        return core::FormatToString("_g_{0}_{1}({2})", expression.function->name, expression.function->id, arguments);
    }

    core::String HlslFunctionWriter::WriteArguments(const Expression& expression)
    {
        // Statements needed by any one argument run before the whole call. If there are some,
        // earlier arguments with side effects must not wait for the call, or the left-to-right
        // order would be lost. In f(g(), x) where x needs statements, g() is saved to a temporary
        // first.
        bool ordered = false;
        for (const Expression* argument : expression.operands)
            ordered = ordered || NeedsPreStatements(argument);
        core::String text;
        const Function& function = *expression.function;
        for (uint64_t i = 0; i < expression.operands.Count(); ++i)
        {
            const Expression& argument = *expression.operands[i];
            const Variable* parameter = i < function.parameters.Count() ? function.parameters[i] : nullptr;
            const Type& type = parameter != nullptr ? parameter->type : argument.type;
            if (i != 0)
                text += ", ";
            // A sampler has no value to pass. It is replaced by texture, sampler and unit, so one
            // GLSL argument turns into several HLSL ones, and the function's parameter list has to
            // expand in the same order.
            if (IsSamplerType(type.basic))
            {
                text += WriteSamplerArguments(argument, core::StringView(), type);
                continue;
            }
            // A struct holding samplers is passed as itself, followed by three arguments for each
            // sampler leaf in the order CollectSamplers lists them.
            if (type.basic == BasicType::Struct && type.ContainsSampler())
            {
                text += WriteExpression(argument);
                core::Array<SamplerLeaf> leaves;
                CollectSamplers(type, leaves);
                for (const SamplerLeaf& leaf : leaves)
                {
                    text += ", ";
                    text += WriteSamplerArguments(argument, leaf.path, leaf.type);
                }
                continue;
            }
            core::String value = WriteExpression(argument);
            // An out or inout argument has to stay the caller's own variable. Copied to a
            // temporary, the function would write to the copy and the result would be lost. Arrays
            // are left in place too.
            const bool byReference = parameter != nullptr && (parameter->storage == Storage::Out || parameter->storage == Storage::InOut);
            if (ordered && HasSideEffects(&argument) && !argument.type.IsArray() && !byReference)
            {
                const core::String t = NewTemporary();
                WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(argument.type, t), value));
                value = t;
            }
            text += value;
        }
        return text;
    }

    core::String HlslFunctionWriter::WriteSamplerArguments(const Expression& argument, core::StringView path, const Type& type)
    {
        if (!type.IsArray())
        {
            const SamplerBinding binding = ResolveSampler(argument, path, uint8_t(type.basic), -1);
            return core::FormatToString("{0}, {1}, {2}", binding.texture, binding.sampler, binding.unit);
        }
        core::String text;
        // An array of samplers is spread out element by element, so an array of 2 gives six
        // arguments. The last argument of ResolveSampler is the element number, and -1 stands for
        // a sampler that is no array.
        for (int32_t e = 0; e < type.arraySize; ++e)
        {
            if (e != 0)
                text += ", ";
            const SamplerBinding binding = ResolveSampler(argument, path, uint8_t(type.basic), e);
            core::Format(text, "{0}, {1}, {2}", binding.texture, binding.sampler, binding.unit);
        }
        return text;
    }

    // ---- constructors

    core::String HlslFunctionWriter::WriteConstructor(const Expression& expression)
    {
        const Type& type = expression.type;
        if (type.IsArray())
        {
            // HLSL accepts a braced initializer in a declaration but not within an expression, so
            // the array is declared as a temporary whose name is returned.
            const core::String t = NewTemporary();
            const core::String initializer = WriteArrayInitializer(expression);
            WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(type, t), initializer));
            return t;
        }
        core::Array<core::String> texts = WriteOperands(expression.operands);
        // Fills the members by position with one assignment each, where the other form calls a
        // generated function. Operand i goes to member i, so the operands must follow the order of
        // declaration.
        if (type.basic == BasicType::Struct && type.structure != nullptr && subset)
        {
            const core::String t = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(type, t)));
            for (uint64_t i = 0; i < texts.Count() && i < type.structure->members.Count(); ++i)
                WriteLine(*sink, core::FormatToString("{0}._f_{1} = {2};", t, type.structure->members[i].name, texts[i]));
            return t;
        }
        if (type.basic == BasicType::Struct && type.structure != nullptr)
            return core::FormatToString("{0}({1})", StructConstructorHelper(*type.structure), HlslJoin(texts));
        const char* scalar = HlslScalarOf(type.basic);
        const Expression& first = *expression.operands[0];
        // A scalar made from something larger takes its first component: [0].x of a matrix, .x of
        // a vector. From here on operands[0] is read, so a constructor needs at least one
        // argument.
        if (HlslIsNumericScalar(type))
        {
            if (HlslIsNumericScalar(first.type))
                return core::FormatToString("(({0})({1}))", scalar, texts[0]);
            if (first.type.IsMatrix())
                return core::FormatToString("(({0})({1}[0].x))", scalar, texts[0]);
            return core::FormatToString("(({0})(({1}).x))", scalar, texts[0]);
        }
        // A single scalar fills all components of a vector but just the diagonal of a matrix. A 2
        // by 2 matrix from s becomes s times (1.0, 0.0, 0.0, 1.0). For vectors the inner cast
        // converts to the component type before the value is spread.
        if (expression.operands.Count() == 1 && HlslIsNumericScalar(first.type))
        {
            if (type.IsVector())
                return core::FormatToString("(({0})(({1})({2})))", HlslTypeName(type), scalar, texts[0]);
            core::String identity = HlslTypeName(type);
            identity += "(";
            for (uint32_t c = 0; c < type.columns; ++c)
                for (uint32_t r = 0; r < type.rows; ++r)
                {
                    if (c != 0 || r != 0)
                        identity += ", ";
                    identity += c == r ? "1.0" : "0.0";
                }
            identity += ")";
            return core::FormatToString("((float)({0}) * {1})", texts[0], identity);
        }
        if (type.IsMatrix() && expression.operands.Count() == 1 && first.type.IsMatrix())
            return MatrixCastHelper(type, first.type, texts[0]);
        // Counts the components still to be filled. Arguments are used up in order until it
        // reaches zero, and whatever is left over in the last one is dropped.
        int64_t remaining = type.ComponentCount();
        core::Array<core::String> pieces;
        for (uint64_t i = 0; i < expression.operands.Count() && remaining > 0; ++i)
        {
            const Expression& argument = *expression.operands[i];
            core::String text = texts[i];
            // A matrix is read one column at a time, so its text is repeated. With side effects it
            // is first stored in a temporary; otherwise parentheses let [i] apply to the whole
            // expression. Vectors and scalars give one piece each and need neither.
            if (argument.type.IsMatrix() && argument.kind != ExpressionKind::VariableRef)
            {
                if (!argument.constant && HasSideEffects(&argument))
                {
                    const core::String t = NewTemporary();
                    WriteLine(*sink, core::FormatToString("{0} = {1};", HlslDeclaration(argument.type, t), text));
                    text = t;
                }
                else
                    text = core::FormatToString("({0})", text);
            }
            WriteConstructorPieces(argument, text, type.basic, remaining, pieces);
        }
        return core::FormatToString("{0}({1})", HlslTypeName(type), HlslJoin(pieces));
    }

    // Adds the argument's components as casted pieces and lowers remaining by the number used.
    // Building three components from two vec2 values a and b gives (float2)(a), leaving 1, then
    // (float)(b.x), leaving 0.
    void HlslFunctionWriter::WriteConstructorPieces(const Expression& argument, core::StringView text, BasicType base, int64_t& remaining,
        core::Array<core::String>& pieces)
    {
        const Type& type = argument.type;
        const char* scalar = HlslScalarOf(base);
        if (type.IsMatrix())
        {
            // Columns are taken in GLSL order, each cut to what is still needed. Three components
            // from a 2 by 2 matrix take both values of m[0] and then x of m[1].
            for (uint32_t i = 0; remaining > 0 && i < type.columns; ++i)
            {
                const core::String column = core::FormatToString("{0}[{1}]", text, i);
                const int64_t k = remaining < type.rows ? remaining : type.rows;
                if (k == 1)
                    pieces.PushBack(core::FormatToString("({0})({1}.x)", scalar, column));
                else
                    pieces.PushBack(core::FormatToString("({0}{1})({2}.{3})", scalar, k, column, SwizzleLetters(0, uint32_t(k))));
                remaining -= k;
            }
            return;
        }
        const int64_t k = remaining < type.rows ? remaining : type.rows;
        if (k <= 0)
            return;
        if (HlslIsNumericScalar(type))
            pieces.PushBack(core::FormatToString("({0})({1})", scalar, text));
        else if (k == type.rows)
            pieces.PushBack(core::FormatToString("({0}{1})({2})", scalar, k, text));
        else if (k == 1)
            pieces.PushBack(core::FormatToString("({0})({1}.x)", scalar, text));
        else
            pieces.PushBack(core::FormatToString("({0}{1})({2}.{3})", scalar, k, text, SwizzleLetters(0, uint32_t(k))));
        remaining -= k;
    }

    core::String HlslFunctionWriter::MatrixCastHelper(const Type& target, const Type& argument, core::StringView text)
    {
        const core::String name = core::FormatToString("_webgl_float{0}x{1}_of_float{2}x{3}", uint32_t(target.columns), uint32_t(target.rows),
            uint32_t(argument.columns), uint32_t(argument.rows));
        // The subset form writes the conversion in place of a function call. The source is read
        // once per element, so it is held in a temporary first.
        if (subset)
        {
            const core::String m = SubsetTemporary(argument, text);
            core::String body = core::FormatToString("{0}(", HlslTypeName(target));
            for (uint32_t i = 0; i < target.columns; ++i)
                for (uint32_t j = 0; j < target.rows; ++j)
                {
                    if (i != 0 || j != 0)
                        body += ", ";
                    // Elements both sizes share are copied, and the rest come from the identity
                    // matrix. A 3 by 3 from a 2 by 2 is m[0][0], m[0][1], 0.0, m[1][0], m[1][1],
                    // 0.0, 0.0, 0.0, 1.0. The helper function below follows the same rule.
                    if (i < argument.columns && j < argument.rows)
                        core::Format(body, "{0}[{1}][{2}]", m, i, j);
                    else
                        body += i == j ? "1.0" : "0.0";
                }
            body += ")";
            return body;
        }
        // The name holds the sizes of both matrices, so each pair of sizes gets one function,
        // added the first time it is needed.
        if (MarkHelper(name))
        {
            core::String body = core::FormatToString("{0} {1}({2} m)\n{{\n\treturn {0}(", HlslTypeName(target), name, HlslTypeName(argument));
            for (uint32_t i = 0; i < target.columns; ++i)
                for (uint32_t j = 0; j < target.rows; ++j)
                {
                    if (i != 0 || j != 0)
                        body += ", ";
                    if (i < argument.columns && j < argument.rows)
                        core::Format(body, "m[{0}][{1}]", i, j);
                    else
                        body += i == j ? "1.0" : "0.0";
                }
            body += ");\n}\n\n";
            helpers += body;
        }
        return core::FormatToString("{0}({1})", name, text);
    }

    // Returns the name of a function that builds the struct from its members, adding the function
    // on first use. HLSL has no constructor syntax for structs, so WriteConstructor calls this one
    // with the operands in member order.
    core::String HlslFunctionWriter::StructConstructorHelper(const StructType& structure)
    {
        const core::String h = core::FormatToString("_s_{0}_{1}", structure.name, structure.id);
        const core::String name = core::FormatToString("_webgl_make_{0}", h);
        if (!MarkHelper(name))
            return name;
        core::String text = core::FormatToString("{0} {1}(", h, name);
        for (uint64_t i = 0; i < structure.members.Count(); ++i)
        {
            if (i != 0)
                text += ", ";
            // Parameters are named by position, f0, f1 and so on, and the assignments below use
            // the same numbers. Both loops must go through the members in the same order.
            text += HlslDeclaration(structure.members[i].type, core::FormatToString("f{0}", i));
        }
        core::Format(text, ")\n{{\n\t{0} s;\n", h);
        for (uint64_t i = 0; i < structure.members.Count(); ++i)
            core::Format(text, "\ts._f_{0} = f{1};\n", structure.members[i].name, i);
        text += "\treturn s;\n}\n\n";
        helpers += text;
        return name;
    }
}
