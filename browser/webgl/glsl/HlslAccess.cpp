// Storage expressions of the HLSL writer: variables, members and clamped
// indexes, pick functions for dynamic reads of fragment inputs, dynamic
// writes into vectors and matrices, sampler resolution, and the loads of
// uniforms from their constant buffers at std140 offsets.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        bool HlslIsNumericScalarType(const Type& type) noexcept { return HlslIsNumericScalar(type); }

        // Folding can leave a node without a value, so an empty value reads as 0 here rather than
        // indexing past the end. Only the first component is used, which is enough for an index.
        uint32_t HlslConstantWord(const Expression& expression) noexcept
        {
            return expression.value.IsEmpty() ? 0 : expression.value[0];
        }

        // The type decides how the word is widened: 0xFFFFFFFF becomes 4294967295 for a Uint and
        // -1 for an Int. With 64 bits both fit, and the offset arithmetic built on the result has
        // room.
        int64_t HlslIndexValue(const Expression& expression) noexcept
        {
            const uint32_t word = HlslConstantWord(expression);
            return expression.type.basic == BasicType::Uint ? int64_t(word) : int64_t(int32_t(word));
        }

        // Rounds up to a whole 16-byte register for values that are not negative: 12 gives 16, 16
        // stays 16 and 20 gives 32.
        int64_t HlslRoundUp16(int64_t value) noexcept { return (value + 15) / 16 * 16; }
    }

    // Writes a variable, a member or an element as HLSL text, working outward from the base
    // operand. Each kind other than VariableRef and FieldSelect lands in the default case and is
    // read as an index, with the base in operand 0 and the index in operand 1.
    core::String HlslFunctionWriter::WriteAccess(const Expression& expression)
    {
        switch (expression.kind)
        {
        case ExpressionKind::VariableRef:
        {
            const Variable& variable = *expression.variable;
            // HLSL passes a texture and its sampler state as separate objects, so a sampler
            // parameter has no single name to write. Those go through ResolveSampler, which gives
            // the parts one by one.
            if (IsSamplerType(variable.type.basic) && variable.storage != Storage::Uniform)
                ThrowWriteError(core::String("a sampler as a value"));
            // An unnamed variable is told apart by its id. ResolveSampler spells unnamed
            // parameters the same way, so both places must change together.
            if (variable.name.IsEmpty())
                return core::FormatToString("_webgl_unnamed{0}", variable.id);
            return HlslVariableName(variable);
        }
        case ExpressionKind::FieldSelect:
        {
            const Expression& base = *expression.operands[0];
            const StructType* structure = base.type.structure;
            core::String text = WriteOperand(base);
            // The "_f_" prefix has to agree with the member names that WriteUniformLoad and
            // WriteStructLoader assign to. A member number out of range adds nothing, and the text
            // stays that of the base.
            if (structure != nullptr && expression.member < structure->members.Count())
                core::Format(text, "._f_{0}", structure->members[expression.member].name);
            return text;
        }
        default:
        {
            const Expression& base = *expression.operands[0];
            const Expression& index = *expression.operands[1];
            // The node is matched by address, so just this one index expression takes the
            // replacement text while others in the same tree are written as usual. The test comes
            // first because a dynamic index would otherwise go to SubsetIndexChain below.
            if (subset && overriddenIndex == &expression)
                return core::FormatToString("{0}[{1}]", WriteOperand(base), overriddenValue);
            if (subset && !index.constant)
                return SubsetIndexChain(expression);
            // Applies when the array is the input variable itself. The dynamic index then becomes
            // a choice among elements that are read at constant positions.
            if (base.type.IsArray() && !index.constant && base.kind == ExpressionKind::VariableRef && base.variable != nullptr &&
                base.variable->storage == Storage::FragmentInput)
                return WritePick(expression);
            // The base is written in its own statement because writing an expression can also emit
            // lines, and C++ does not fix the order in which call arguments are evaluated.
            const core::String baseText = WriteOperand(base);
            return core::FormatToString("{0}[{1}]", baseText, WriteClampedIndex(index, HlslElementCount(base.type)));
        }
        }
    }

    // Returns index text that stays within count elements when the index is dynamic. With count 4
    // a Uint index i gives "min(i, 3u)", as it cannot be below zero, and an Int gives "clamp(i, 0,
    // 3)". A constant is written as its plain number, with no clamp.
    core::String HlslFunctionWriter::WriteClampedIndex(const Expression& index, int64_t count)
    {
        if (index.constant)
            return core::FormatToString("{0}", HlslIndexValue(index));
        const core::String text = WriteExpression(index);
        if (index.type.basic == BasicType::Uint)
            return core::FormatToString("min({0}, {1}u)", text, count - 1);
        return core::FormatToString("clamp({0}, 0, {1})", text, count - 1);
    }

    // Reads inputs[i] by handing all n elements to a helper that selects one. For three floats the
    // helper returns "i == 1 ? e1 : i == 2 ? e2 : e0", and the call passes name[0], name[1] and
    // name[2], so the input array itself is never indexed dynamically.
    core::String HlslFunctionWriter::WritePick(const Expression& expression)
    {
        const Expression& base = *expression.operands[0];
        const Type element = base.type.Element();
        const int32_t n = base.type.arraySize;
        const core::String elementName = HlslTypeName(element);
        const core::String pick = core::FormatToString("_webgl_pick{0}_{1}", n, elementName);
        // The helper's name holds the element count and type, which settle its whole body, so
        // arrays of the same shape share one definition.
        if (MarkHelper(pick))
        {
            core::String text = core::FormatToString("{0} {1}(int i", elementName, pick);
            for (int32_t k = 0; k < n; ++k)
                core::Format(text, ", {0} e{1}", elementName, k);
            text += ")\n{\n\treturn ";
            // Starts at 1 because e0 is the final alternative: it serves index 0 and closes the
            // chain of conditions.
            for (int32_t k = 1; k < n; ++k)
                core::Format(text, "i == {0} ? e{0} : ", k);
            text += "e0;\n}\n\n";
            helpers += text;
        }
        // The index may be a uint, while the helper takes an int, hence the cast around the
        // clamped text.
        core::String call = core::FormatToString("{0}((int)({1})", pick, WriteClampedIndex(*expression.operands[1], n));
        const core::String name = HlslVariableName(*base.variable);
        for (int32_t k = 0; k < n; ++k)
            core::Format(call, ", {0}[{1}]", name, k);
        call += ")";
        return call;
    }

    // Writes an assignment, compound assignment or step through a dynamic index as a call to a
    // generated helper. The helper takes the container as inout, loops over its elements and
    // changes the one whose number matches, so the store itself uses an unrolled loop counter. The
    // call's value is the value of the whole expression, and source is null for the forms without
    // a right-hand side.
    core::String HlslFunctionWriter::WriteDynamicWrite(const Expression& target, const Expression& dynamicIndex, uint32_t code,
        const Expression* source)
    {
        // The chain from target down to the dynamic index node, outermost first.
        core::Array<const Expression*> chain;
        for (const Expression* node = &target; node != &dynamicIndex && node != nullptr;
             node = node->operands.IsEmpty() ? nullptr : node->operands[0])
            chain.PushBack(node);
        core::String access;
        const Expression* second = nullptr;
        int64_t m = 0;
        // Walks the chain backward, from the node next to the dynamic index out to the target,
        // since the text has to grow left to right behind c[k]. For m[i][2], with dynamicIndex at
        // m[i], access becomes "[2]".
        for (uint64_t k = chain.Count(); k-- > 0;)
        {
            const Expression* node = chain[k];
            if (node->kind == ExpressionKind::Swizzle)
            {
                access += ".";
                for (uint32_t i = 0; i < node->swizzleLength && i < 4; ++i)
                    access += core::StringView(&"xyzw"[node->swizzle[i] & 3], (&"xyzw"[node->swizzle[i] & 3]) + 1);
            }
            else if (node->kind == ExpressionKind::Index && node->operands[1]->constant)
                core::Format(access, "[{0}]", WriteClampedIndex(*node->operands[1], HlslElementCount(node->operands[0]->type)));
            else if (node->kind == ExpressionKind::Index && second == nullptr && node->operands[0]->type.IsVector())
            {
                // One further dynamic index is accepted, and only into a vector, as in m[i][j]. It
                // is written as "[l]", the counter of the inner loop generated below, and m holds
                // the length of that vector, which bounds the loop.
                second = node;
                access += "[l]";
                m = node->operands[0]->type.rows;
            }
            else
                ThrowWriteError(core::String("writing through more than two indices of vectors or matrices not known ahead"));
        }
        const Expression& container = *dynamicIndex.operands[0];
        const int64_t n = HlslElementCount(container.type);
        const core::String tc = HlslTypeName(container.type);
        const core::String tt = HlslTypeName(target.type);
        const core::String ts = source != nullptr ? HlslTypeName(source->type) : core::String();
        // Code 32 needs mul instead of a componentwise operator when a matrix meets something that
        // is not a scalar. A matrix times a scalar, in either role, stays with the plain operator.
        const bool product = code == 32 && source != nullptr &&
                             ((target.type.IsMatrix() && !HlslIsNumericScalarType(source->type)) ||
                                 (!target.type.IsMatrix() && source->type.IsMatrix() && !HlslIsNumericScalarType(target.type)));
        // The key gathers what the helper's text depends on, so equal writes share one helper. The
        // target type is not in it, because the container type and the access path already
        // determine it.
        const core::String key = core::FormatToString("{0}|{1}|{2}|{3}|{4}", tc, access, code, ts, second != nullptr ? m : int64_t(0));
        core::String helper;
        if (const core::String* known = dynamicWrites.Find(key.View()))
            helper = *known;
        else
        {
            // The number is taken before the insertion, so the first helper is
            // _webgl_dynamic_write0.
            helper = core::FormatToString("_webgl_dynamic_write{0}", dynamicWrites.Count());
            dynamicWrites.Insert(key, helper);
            const core::String element = core::FormatToString("c[k]{0}", access);
            const char* one = target.type.basic == BasicType::Float ? "1.0" : target.type.basic == BasicType::Uint ? "1u" : "1";
            core::String operation;
            if (code == 25 || code == 27)
                operation = core::FormatToString("{0} += {1};", element, one);
            else if (code == 26 || code == 28)
                operation = core::FormatToString("{0} -= {1};", element, one);
            else if (code == 29)
                operation = core::FormatToString("{0} = x;", element);
            else if (product)
                operation = core::FormatToString("{0} = mul(x, {0});", element);
            else
                operation = core::FormatToString("{0} {1} x;", element, OperatorText(code));
            // For v[i] = x on a vec4 this gives a function with (inout float4 c, int i, float x),
            // whose loop runs k from 0 to 3 and holds the store under "if(k == i)". The result r
            // starts at zero so that it has a value on every path through the HLSL function.
            // Doubled braces are escapes for the formatter.
            core::String text = core::FormatToString(
                "{0} {1}(inout {2} c, int i{3}{4})\n{{\n\t{0} r = ({0})0;\n\t[unroll] for(int k = 0; k < {5}; k++)\n\t{{\n\t\tif(k == i)\n\t\t{{\n",
                tt, helper, tc, second != nullptr ? ", int j" : "", source != nullptr ? core::FormatToString(", {0} x", ts) : core::String(), n);
            core::String indent("\t\t\t");
            if (second != nullptr)
            {
                // The inner loop repeats the same scheme for the second index, comparing l with j.
                // The deeper indent and the extra closing braces further down belong to it and
                // depend on the same condition.
                core::Format(text, "\t\t\t[unroll] for(int l = 0; l < {0}; l++)\n\t\t\t{{\n\t\t\t\tif(l == j)\n\t\t\t\t{{\n", m);
                indent = "\t\t\t\t\t";
            }
            // Codes 27 and 28 yield the value from before the change, so r is read ahead of the
            // operation. The others yield the stored result and read r afterwards.
            if (code == 27 || code == 28)
                core::Format(text, "{0}r = {1};\n{0}{2}\n", indent, element, operation);
            else
                core::Format(text, "{0}{1}\n{0}r = {2};\n", indent, operation, element);
            if (second != nullptr)
                text += "\t\t\t\t}\n\t\t\t}\n";
            text += "\t\t}\n\t}\n\n\treturn r;\n}\n\n";
            helpers += text;
        }
        // The container, the indices and the source are written in separate statements in this
        // order, so that lines they emit come out in a fixed sequence.
        const core::String base = WriteExpression(container);
        core::String index = WriteClampedIndex(*dynamicIndex.operands[1], n);
        // Splices a second argument into the "(int)(...)" frame used below. With indices A and B
        // the text "A), (int)(B" turns into "(int)(A), (int)(B)", so both return statements serve
        // one index or two.
        if (second != nullptr)
            core::Format(index, "), (int)({0}", WriteClampedIndex(*second->operands[1], m));
        if (source != nullptr)
        {
            const core::String value = WriteExpression(*source);
            return core::FormatToString("{0}({1}, (int)({2}), {3})", helper, base, index, value);
        }
        return core::FormatToString("{0}({1}, (int)({2}))", helper, base, index);
    }

    // Finds the texture, sampler and unit texts for a sampler expression. It collects the
    // selections down to the root variable, replays them from the root to build a path such as
    // ".a[2].b", and appends suffix. An element of 0 or more picks that entry of a sampler array;
    // a negative one leaves the choice to the expression's own index.
    SamplerBinding HlslFunctionWriter::ResolveSampler(const Expression& expression, core::StringView suffix, uint8_t kind, int32_t element)
    {
        core::Array<const Expression*> nodes;
        const Expression* root = &expression;
        while (root->kind == ExpressionKind::FieldSelect || root->kind == ExpressionKind::Index)
        {
            nodes.PushBack(root);
            root = root->operands[0];
        }
        if (root->kind != ExpressionKind::VariableRef || root->variable == nullptr)
            ThrowWriteError(core::String("a sampler that is not a uniform or a parameter"));
        const Variable& variable = *root->variable;
        const bool uniform = variable.storage == Storage::Uniform;
        core::String path;
        Type current = variable.type;
        const Expression* last = nullptr;
        for (uint64_t k = nodes.Count(); k-- > 0;)
        {
            const Expression* node = nodes[k];
            if (node->kind == ExpressionKind::FieldSelect)
            {
                const StructType* structure = current.structure;
                if (structure == nullptr || node->member >= structure->members.Count())
                    ThrowWriteError(core::String("a sampler the program does not have"));
                core::Format(path, ".{0}", structure->members[node->member].name);
                current = structure->members[node->member].type;
                continue;
            }
            // The outermost index into a uniform sampler array is kept apart instead of joining
            // the path, because the whole array is one leaf. For u.s[i] the path stays ".s" and
            // last refers to i, which is why this index alone may be dynamic.
            if (node == &expression && suffix.IsEmpty() && IsSamplerType(current.basic) && uniform)
            {
                last = node->operands[1];
                break;
            }
            // Each element of a structure array has its own sampler leaves, found by path, so the
            // number must be known while the text is written.
            if (!node->operands[1]->constant)
                ThrowWriteError(core::String("an array of structures holding samplers indexed with what is not a constant"));
            core::Format(path, "[{0}]", HlslIndexValue(*node->operands[1]));
            current = current.Element();
        }
        path += suffix;
        SamplerBinding binding;
        binding.kind = kind;
        if (uniform)
        {
            const int32_t* first = programInfo->samplerUnits[stage].Find(variable.name.View());
            if (first == nullptr)
                ThrowWriteError(core::FormatToString("sampler '{0}' has no place", variable.name));
            core::Array<SamplerLeaf> leaves;
            CollectSamplers(variable.type, leaves);
            const SamplerLeaf* leaf = nullptr;
            // Leaves are matched by exact path text, so the spelling of members and indexes above
            // has to agree with what CollectSamplers produces.
            for (const SamplerLeaf& candidate : leaves)
                if (candidate.path.View().Equals(path.View()))
                {
                    leaf = &candidate;
                    break;
                }
            if (leaf == nullptr)
                ThrowWriteError(core::String("a sampler the program does not have"));
            const int64_t unit = *first + leaf->unitOffset;
            // The subset form names the elements of a sampler array individually, so the index
            // must be a number here. With unit 3 and four elements, index 5 is clamped to 3 and
            // gives _webgl_texture3_3, _webgl_sampler3_3 and unit "6u".
            if (leaf->type.IsArray() && subset)
            {
                if (element < 0 && last != nullptr && !last->constant)
                    ThrowWriteError(core::String("a sampler array indexed with what is not a constant in a shader for this compiler"));
                // The caller's element comes first, then the constant index from the expression,
                // and 0 when the array is named without an index.
                const int64_t k = element >= 0 ? element : (last != nullptr ? HlslIndexValue(*last) : 0);
                const int64_t clamped = k < 0 ? 0 : (k >= leaf->type.arraySize ? leaf->type.arraySize - 1 : k);
                binding.texture = core::FormatToString("_webgl_texture{0}_{1}", unit, clamped);
                binding.sampler = core::FormatToString("_webgl_sampler{0}_{1}", unit, clamped);
                binding.unit = core::FormatToString("{0}u", unit + clamped);
                return binding;
            }
            if (leaf->type.IsArray())
            {
                if (element < 0)
                {
                    // The index is written once and its text reused, so the texture, the sampler
                    // and the unit refer to the same element. With unit 3 and four elements, an
                    // Int index i gives _webgl_texture3[clamp(i, 0, 3)] and unit "(3u +
                    // (uint)(clamp(i, 0, 3)))".
                    const core::String k = last != nullptr ? WriteClampedIndex(*last, leaf->type.arraySize) : core::String("0");
                    binding.texture = core::FormatToString("_webgl_texture{0}[{1}]", unit, k);
                    binding.sampler = core::FormatToString("_webgl_sampler{0}[{1}]", unit, k);
                    binding.unit = core::FormatToString("({0}u + (uint)({1}))", unit, k);
                }
                else
                {
                    binding.texture = core::FormatToString("_webgl_texture{0}[{1}]", unit, element);
                    binding.sampler = core::FormatToString("_webgl_sampler{0}[{1}]", unit, element);
                    binding.unit = core::FormatToString("{0}u", unit + element);
                }
            }
            else
            {
                binding.texture = core::FormatToString("_webgl_texture{0}", unit);
                binding.sampler = core::FormatToString("_webgl_sampler{0}", unit);
                binding.unit = core::FormatToString("{0}u", unit);
            }
            return binding;
        }
        if (subset)
        {
            // In the subset form a sampler parameter stands for a binding recorded under its
            // variable, so the stored texts are returned as they are. Only kind is replaced, since
            // it belongs to this use.
            if (const SamplerBinding* bound = samplerArguments.Find(&variable))
            {
                binding = *bound;
                binding.kind = kind;
                return binding;
            }
            ThrowWriteError(core::String("a sampler that is not a uniform or a parameter"));
        }
        // In the full form a sampler parameter is spelled as three names with the endings _t, _s
        // and _i. An element is added as "_2", the same spelling that a path ending in "[2]"
        // receives.
        core::String name = variable.name.IsEmpty() ? core::FormatToString("_webgl_unnamed{0}", variable.id) : HlslVariableName(variable);
        name += SamplerPathSuffix(path);
        if (element >= 0)
            core::Format(name, "_{0}", element);
        binding.texture = core::FormatToString("{0}_t", name);
        binding.sampler = core::FormatToString("{0}_s", name);
        binding.unit = core::FormatToString("{0}_i", name);
        return binding;
    }

    // ---- uniform storage

    bool HlslFunctionWriter::ResolveUniformAccess(const Expression& expression, UniformAccess& access, Type& current)
    {
        switch (expression.kind)
        {
        case ExpressionKind::VariableRef:
        {
            const Variable* variable = expression.variable;
            if (variable == nullptr || variable->storage != Storage::Uniform || variable->builtin != BuiltinVariable::None ||
                IsSamplerType(variable->type.basic))
                return false;
            if (const UniformBlock* block = variable->block)
            {
                const int32_t* found = programInfo->blockRegisters[stage].Find(block->name.View());
                // A block without an entry for this stage falls back to register 2.
                const int32_t reg = found != nullptr ? *found : 2;
                // A forBlock structure means that the variable is the block's instance, with
                // members still to be selected. Otherwise the variable is itself a member and its
                // offset is known at once.
                if (variable->type.basic == BasicType::Struct && variable->type.structure != nullptr && variable->type.structure->forBlock)
                {
                    current = variable->type;
                    access.block = block;
                    if (block->arraySize >= 1)
                    {
                        // Each element of a block array is a buffer of its own, so no buffer can
                        // be named yet. The pending mark makes the next index choose the buffer
                        // instead of adding an offset.
                        access.pendingBlock = block;
                        return true;
                    }
                    access.buffer = core::FormatToString("_webgl_block{0}", reg);
                    access.offset = 0;
                    return true;
                }
                access.buffer = core::FormatToString("_webgl_block{0}", reg);
                access.offset = BlockMemberOffset(*block, *variable);
                access.rowMajor = variable->rowMajor != 0;
                current = variable->type;
                return true;
            }
            const int32_t* offset = programInfo->uniformOffsets[stage].Find(variable->name.View());
            if (offset == nullptr)
                ThrowWriteError(core::FormatToString("uniform '{0}' has no place", variable->name));
            access.buffer = "_webgl_uniforms";
            access.offset = *offset;
            current = variable->type;
            return true;
        }
        case ExpressionKind::Index:
        {
            if (!ResolveUniformAccess(*expression.operands[0], access, current))
                return false;
            const Expression& index = *expression.operands[1];
            if (access.pendingBlock != nullptr)
            {
                if (!index.constant)
                    ThrowWriteError(core::String("an array of uniform blocks indexed with what is not a constant"));
                const int32_t* found = programInfo->blockRegisters[stage].Find(access.pendingBlock->name.View());
                // With a first register of 4, element 2 is _webgl_block6. The number becomes part
                // of a name, which is why the index has to be constant. Clearing arraySize then
                // leaves current as a single instance.
                const int64_t reg = (found != nullptr ? *found : 2) + HlslIndexValue(index);
                access.buffer = core::FormatToString("_webgl_block{0}", reg);
                access.offset = 0;
                access.pendingBlock = nullptr;
                current.arraySize = 0;
                return true;
            }
            // The subset form takes no dynamic register terms, so the caller has to write this
            // access some other way.
            if (subset && !index.constant)
                return false;
            if (!current.IsArray())
            {
                // Indexing a matrix yields a column. Column-major storage gives each column its
                // own 16-byte register, while row-major storage spreads a column over several, and
                // a vector's components have no register of their own; both of those are declined.
                if (current.columns < 2 || access.rowMajor)
                    return false;
                AddIndexOffset(access, index, current.columns, 16);
                current = Type::Vector(BasicType::Float, current.rows);
                return true;
            }
            const Type element = current.Element();
            // std140 starts each array element on a 16-byte boundary, so a float array has a
            // stride of 16 and a[2] lies 32 bytes in.
            const int64_t stride = HlslRoundUp16(Std140Size(element, access.rowMajor));
            AddIndexOffset(access, index, current.arraySize, stride);
            current = element;
            return true;
        }
        case ExpressionKind::FieldSelect:
        {
            if (!ResolveUniformAccess(*expression.operands[0], access, current) || access.pendingBlock != nullptr)
                return false;
            const StructType* structure = current.structure;
            if (structure == nullptr || expression.member >= structure->members.Count())
                return false;
            if (structure->forBlock && access.block != nullptr && expression.member < access.block->members.Count())
            {
                const Variable* member = access.block->members[expression.member];
                // Assigned, not added: a block member's offset counts from the start of the block.
                // The member also brings its own matrix order, which nested structures below
                // inherit.
                access.offset = BlockMemberOffset(*access.block, *member);
                access.rowMajor = member->rowMajor != 0;
                current = member->type;
                return true;
            }
            access.offset += Std140MemberOffset(*structure, expression.member, access.rowMajor);
            current = structure->members[expression.member].type;
            return true;
        }
        default:
            return false;
        }
    }

    // A constant index moves the byte offset; a dynamic one becomes a register term, counted in
    // units of 16 bytes. Stride 32 and count 4 with an Int index i append " + (uint)(clamp(i, 0,
    // 3)) * 2u". The stride must be a multiple of 16, or the division would lose bytes.
    void HlslFunctionWriter::AddIndexOffset(UniformAccess& access, const Expression& index, int64_t count, int64_t stride)
    {
        if (index.constant)
        {
            access.offset += stride * HlslIndexValue(index);
            return;
        }
        core::Format(access.registers, " + (uint)({0}) * {1}u", WriteClampedIndex(index, count), stride / 16);
    }

    namespace
    {
        // Gives the register number for a byte offset, dropping the position within the register,
        // which the caller handles. Offset 40 gives "2", or "2u" followed by the dynamic terms,
        // where the suffix keeps the sum unsigned.
        core::String HlslRegisterText(const UniformAccess& access, int64_t extra)
        {
            const int64_t k = extra + access.offset / 16;
            if (!access.registers.IsEmpty())
                return core::FormatToString("{0}u{1}", k, access.registers);
            return core::FormatToString("{0}", k);
        }
    }

    // Returns an expression for the value at access, splitting arrays and structures down to
    // vectors and matrices. Arrays, and structures in the subset form, first emit lines to sink
    // that fill a temporary, so the returned text must be used after those lines.
    core::String HlslFunctionWriter::WriteUniformLoad(const UniformAccess& access, const Type& type)
    {
        if (type.IsArray() && subset)
        {
            const core::String t = NewTemporary();
            const Type element = type.Element();
            const int64_t stride = (Std140Size(element, access.rowMajor) + 15) / 16 * 16;
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(type, t)));
            // Unrolled here rather than in HLSL: each element gets its own statement with its
            // offset already added, so the text has no loop counter in a register number.
            for (int32_t e = 0; e < type.arraySize; ++e)
            {
                UniformAccess copy = access;
                copy.offset += stride * e;
                const core::String value = WriteUniformLoad(copy, element);
                WriteLine(*sink, core::FormatToString("{0}[{1}] = {2};", t, e, value));
            }
            return t;
        }
        if (type.basic == BasicType::Struct && type.structure != nullptr && subset)
        {
            const core::String t = NewTemporary();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(type, t)));
            for (uint64_t i = 0; i < type.structure->members.Count(); ++i)
            {
                const StructMember& member = type.structure->members[i];
                // Samplers have no storage in the buffer and are reached through ResolveSampler.
                // The member number still counts them, as Std140MemberOffset expects the position
                // in the full list.
                if (member.type.ContainsSampler())
                    continue;
                UniformAccess copy = access;
                copy.offset += Std140MemberOffset(*type.structure, i, access.rowMajor);
                const core::String value = WriteUniformLoad(copy, member.type);
                WriteLine(*sink, core::FormatToString("{0}._f_{1} = {2};", t, member.name, value));
            }
            return t;
        }
        if (type.IsArray())
        {
            const core::String t = NewTemporary();
            const core::String i = NewTemporary();
            const Type element = type.Element();
            WriteLine(*sink, core::FormatToString("{0};", HlslDeclaration(type, t)));
            WriteLine(*sink, core::FormatToString("[unroll] for(uint {0} = 0u; {0} < {1}u; {0}++)", i, type.arraySize));
            WriteLine(*sink, "{");
            ++depth;
            UniformAccess copy = access;
            // The loop counter becomes one more register term. The load has to be written between
            // the braces, since lines emitted for nested values use this counter.
            core::Format(copy.registers, " + {0} * {1}u", i, (Std140Size(element, access.rowMajor) + 15) / 16);
            const core::String value = WriteUniformLoad(copy, element);
            WriteLine(*sink, core::FormatToString("{0}[{1}] = {2};", t, i, value));
            --depth;
            WriteLine(*sink, "}");
            return t;
        }
        if (type.basic == BasicType::Struct && type.structure != nullptr)
        {
            // The loader takes just a register number, which is enough because std140 aligns
            // structures to 16 bytes.
            const core::String loader = WriteStructLoader(access.buffer, *type.structure, access.rowMajor);
            return core::FormatToString("{0}({1})", loader, HlslRegisterText(access, 0));
        }
        if (type.columns < 2)
        {
            // std140 never lets a scalar or vector cross a register, so one register and a swizzle
            // are enough. A vec2 at offset 24 has c = 2 and reads register 1 with ".zw".
            const uint32_t c = uint32_t((access.offset / 4) % 4);
            const core::String r =
                core::FormatToString("{0}[{1}].{2}", access.buffer, HlslRegisterText(access, 0), SwizzleLetters(c, type.rows));
            if (subset)
            {
                const core::String uints = type.rows > 1 ? core::FormatToString("uint{0}", uint32_t(type.rows)) : core::String("uint");
                const core::String ints = type.rows > 1 ? core::FormatToString("int{0}", uint32_t(type.rows)) : core::String("int");
                // The subset form uses the buffer's component directly as a float and reinterprets
                // its bits for the other types, reaching int by way of asuint. A Bool is true for
                // any nonzero word.
                switch (type.basic)
                {
                case BasicType::Int:
                    return core::FormatToString("(({0})asuint({1}))", ints, r);
                case BasicType::Uint:
                    return core::FormatToString("asuint({0})", r);
                case BasicType::Bool:
                    return core::FormatToString("(asuint({0}) != 0u)", r);
                default:
                    return r;
                }
            }
            switch (type.basic)
            {
            case BasicType::Int:
                return core::FormatToString("asint({0})", r);
            case BasicType::Uint:
                return core::FormatToString("asuint({0})", r);
            case BasicType::Bool:
                return core::FormatToString("(asuint({0}) != 0u)", r);
            default:
                return core::FormatToString("asfloat({0})", r);
            }
        }
        core::String text;
        if (subset)
        {
            text = HlslTypeName(type);
            text += "(";
            for (uint32_t c = 0; c < type.columns; ++c)
                for (uint32_t r = 0; r < type.rows; ++r)
                {
                    if (c != 0 || r != 0)
                        text += ", ";
                    // Scalars are listed column by column in both cases; only their source
                    // changes. For column 1, row 2, row-major storage reads register 2 with ".y"
                    // and column-major storage reads register 1 with ".z", counted from the
                    // matrix's start.
                    if (access.rowMajor)
                        core::Format(text, "{0}[{1}].{2}", access.buffer, HlslRegisterText(access, r), SwizzleLetters(c, 1));
                    else
                        core::Format(text, "{0}[{1}].{2}", access.buffer, HlslRegisterText(access, c), SwizzleLetters(r, 1));
                }
            text += ")";
            return text;
        }
        if (!access.rowMajor)
        {
            // An HLSL matrix constructor fills rows, so each GLSL column becomes a row. Indexing
            // the result with [i] therefore gives column i, as GLSL expects.
            text = HlslTypeName(type);
            text += "(";
            for (uint32_t i = 0; i < type.columns; ++i)
            {
                if (i != 0)
                    text += ", ";
                core::Format(text, "asfloat({0}[{1}].{2})", access.buffer, HlslRegisterText(access, i), SwizzleLetters(0, type.rows));
            }
            text += ")";
            return text;
        }
        // Here each register holds a GLSL row. The matrix is built from those rows and then
        // transposed, which gives the same layout as the column-major branch, so later code need
        // not know how it was stored.
        text = core::FormatToString("transpose(float{0}x{1}(", uint32_t(type.rows), uint32_t(type.columns));
        for (uint32_t i = 0; i < type.rows; ++i)
        {
            if (i != 0)
                text += ", ";
            core::Format(text, "asfloat({0}[{1}].{2})", access.buffer, HlslRegisterText(access, i), SwizzleLetters(0, type.columns));
        }
        text += "))";
        return text;
    }

    // Makes a helper function that reads a whole structure starting at register r, and returns its
    // name. The name includes the buffer, the structure's id and the matrix order, because the
    // body differs with each of them; repeated requests reuse the first definition.
    core::String HlslFunctionWriter::WriteStructLoader(core::StringView buffer, const StructType& structure, bool rowMajor)
    {
        const core::String n = core::FormatToString("_s_{0}_{1}", structure.name, structure.id);
        const core::String loader = core::FormatToString("_webgl_load_{0}_{1}{2}", buffer, n, rowMajor ? "_rm" : "");
        if (!MarkHelper(loader))
            return loader;
        core::String text = core::FormatToString("{0} {1}(uint r)\n{{\n\t{0} s;\n", n, loader);
        const int32_t savedDepth = depth;
        // The body's lines are indented as those of a top-level function, whatever the depth of
        // the function that asked for the loader.
        depth = 1;
        for (uint64_t i = 0; i < structure.members.Count(); ++i)
        {
            const StructMember& member = structure.members[i];
            if (member.type.ContainsSampler())
                continue;
            UniformAccess access;
            access.buffer = buffer;
            // Offsets count from the start of the structure, and the " + r" term adds the caller's
            // register. A member at byte 16 is read at "1u + r".
            access.offset = Std140MemberOffset(structure, i, rowMajor);
            access.registers = " + r";
            access.rowMajor = rowMajor;
            core::String* saved = sink;
            core::String pre;
            // Lines emitted while loading a member, such as the loop that fills an array, have to
            // land inside the loader's body and not in the function being written, so sink points
            // at a local string meanwhile.
            sink = &pre;
            core::String value;
            try
            {
                value = WriteUniformLoad(access, member.type);
            }
            catch (...)
            {
                // Without this, sink would keep pointing at pre, which is destroyed as the
                // exception leaves the loop body.
                sink = saved;
                depth = savedDepth;
                throw;
            }
            sink = saved;
            // The emitted lines go ahead of the assignment, which may refer to a temporary they
            // declare.
            text += pre;
            core::Format(text, "\ts._f_{0} = {1};\n", member.name, value);
        }
        depth = savedDepth;
        text += "\treturn s;\n}\n\n";
        // Appended only when complete: loaders for nested structures are added during the member
        // loop, so their definitions come before this one, as HLSL needs a function declared
        // before it is called.
        helpers += text;
        return loader;
    }
}
