// The stage assembly of the HLSL writer and its declarations: names,
// literals, structs, constant buffers, textures and static globals.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"
#include "core/NumberText.h"

#include <cmath>
#include <cstring>

namespace browser::webgl::glsl
{
    // Assembles the complete HLSL text of one shader stage and supplies the type names, variable
    // names, literals and declarations it is built from. WriteProgramHlsl sets up a writer and
    // calls Write, which produces the code first and the declarations afterwards, because writing
    // code is what fills the shared helpers text. Declarations and uses are written separately and
    // meet only through names, so the prefixes and ids made here must stay consistent. A failure
    // at any depth is thrown as a WriteError and ends up as an #error line in place of the shader.
    void ThrowWriteError(core::String message)
    {
        throw WriteError{std::move(message)};
    }

    namespace
    {
        const char* HlslScalarName(BasicType base) noexcept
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

        // Null tells HlslVariableName that the variable is not one of these and gets a user name.
        // The names must match the statics that WriteGlobals declares.
        const char* HlslBuiltinName(BuiltinVariable builtin) noexcept
        {
            switch (builtin)
            {
            case BuiltinVariable::Position:
                return "_webgl_Position";
            case BuiltinVariable::PointSize:
                return "_webgl_PointSize";
            case BuiltinVariable::VertexID:
                return "_webgl_VertexID";
            case BuiltinVariable::InstanceID:
                return "_webgl_InstanceID";
            case BuiltinVariable::FragCoord:
                return "_webgl_FragCoord";
            case BuiltinVariable::FrontFacing:
                return "_webgl_FrontFacing";
            case BuiltinVariable::PointCoord:
                return "_webgl_PointCoord";
            case BuiltinVariable::FragColor:
                return "_webgl_FragColor";
            case BuiltinVariable::FragData:
                return "_webgl_FragData";
            case BuiltinVariable::FragDepth:
                return "_webgl_FragDepth";
            case BuiltinVariable::DepthRange:
                return "_webgl_DepthRange";
            default:
                return nullptr;
            }
        }

        // Integer division drops the remainder: 20 to a multiple of 16 is 35 / 16 * 16 = 32, while
        // 32 stays 32. Expects a value of zero or more and a positive step.
        int64_t HlslRoundUp(int64_t value, int64_t to) noexcept
        {
            return (value + to - 1) / to * to;
        }

        // The std140 alignment of a block member as the declarations lay it out.
        int64_t HlslMemberAlignment(const Type& type) noexcept
        {
            // std140 raises the alignment of array elements to at least 16, so an array of float
            // aligns to 16 although a lone float aligns to 4.
            if (type.IsArray())
                return HlslRoundUp(Std140Alignment(type.Element()), 16);
            if (type.basic == BasicType::Struct || type.columns >= 2)
                return 16;
            if (type.rows == 2)
                return 8;
            if (type.rows == 1)
                return 4;
            // Three-component vectors reach this line too; std140 aligns them like four-component
            // ones.
            return 16;
        }

        // The whole std140 size of a block, and the offset of one member when asked.
        int64_t HlslBlockWalk(const UniformBlock& block, const Variable* member, bool& found) noexcept
        {
            // Running byte offset. For a float, a vec2 and a vec4 the members land at 0, 8 and 16:
            // after the float w is 4, which rounds up to 8, and after the vec2 it is 16 already.
            int64_t w = 0;
            found = false;
            for (const Variable* variable : block.members)
            {
                w = HlslRoundUp(w, HlslMemberAlignment(variable->type));
                if (variable == member)
                {
                    // Returned before the member's own size is added, so w is where the member
                    // starts.
                    found = true;
                    return w;
                }
                w += Std140Size(variable->type, variable->rowMajor != 0);
            }
            // The end of the last member, without trailing padding; WriteResources rounds it up to
            // whole registers.
            return w;
        }

        const char* HlslStageName(uint32_t stage) noexcept { return stage == 0 ? "vertex" : "fragment"; }
    }

    // Describes a single element: an array type yields its element's name, and HlslDeclaration
    // adds the size.
    core::String HlslTypeName(const Type& type)
    {
        if (type.basic == BasicType::Void)
            return core::String("void");
        // The id keeps apart structs that share a name in different scopes.
        if (type.basic == BasicType::Struct)
            return core::FormatToString("_s_{0}_{1}", type.structure != nullptr ? type.structure->name.View() : core::StringView("struct"),
                type.structure != nullptr ? type.structure->id : 0);
        const char* scalar = HlslScalarName(type.basic);
        // Columns come first, so each HLSL row holds one GLSL column: 2 columns of 3 rows give
        // float2x3, and indexing the HLSL matrix with [i] yields column i as in GLSL.
        if (type.columns >= 2)
            return core::FormatToString("float{0}x{1}", uint32_t(type.columns), uint32_t(type.rows));
        if (type.rows >= 2)
            return core::FormatToString("{0}{1}", scalar, uint32_t(type.rows));
        return core::String(scalar);
    }

    core::String HlslVariableName(const Variable& variable)
    {
        if (const char* name = HlslBuiltinName(variable.builtin))
            return core::String(name);
        // The prefix keeps shader names clear of HLSL keywords and intrinsics, and the id
        // separates shadowed names: a variable lerp with id 7 becomes _u_lerp_7.
        return core::FormatToString("_u_{0}_{1}", variable.name, variable.id);
    }

    core::String HlslDeclaration(const Type& type, core::StringView name)
    {
        core::String text = core::FormatToString("{0} {1}", HlslTypeName(type), name);
        // HLSL puts the array size after the name, so it cannot be part of HlslTypeName.
        if (type.IsArray())
            core::Format(text, "[{0}]", type.arraySize);
        return text;
    }

    // A 3D sampler is declared as a 2D array, with its depth slices as layers. The integer
    // samplers, signed, unsigned and cube alike, share Texture2DArray<uint>; what tells them apart
    // is the helper name built from SamplerKindSuffix.
    const char* HlslTextureType(BasicType kind) noexcept
    {
        switch (kind)
        {
        case BasicType::Sampler2D:
            return "Texture2D<float4>";
        case BasicType::Sampler3D:
        case BasicType::Sampler2DArray:
            return "Texture2DArray<float4>";
        case BasicType::SamplerCube:
            return "TextureCube<float4>";
        case BasicType::Sampler2DShadow:
            return "Texture2D<float>";
        case BasicType::SamplerCubeShadow:
            return "TextureCube<float>";
        case BasicType::Sampler2DArrayShadow:
            return "Texture2DArray<float>";
        default:
            return "Texture2DArray<uint>";
        }
    }

    const char* SamplerKindSuffix(BasicType kind) noexcept
    {
        // Indexed by distance from Sampler2D, so the entries must follow the order of the sampler
        // kinds in BasicType. The check below keeps other types from indexing outside the table.
        static const char* const suffixes[15] = {"2D", "3D", "Cube", "2DArray", "2DShadow", "CubeShadow", "2DArrayShadow", "i2D", "i3D",
            "iCube", "i2DArray", "u2D", "u3D", "uCube", "u2DArray"};
        if (!IsSamplerType(kind))
            return "u2DArray";
        return suffixes[uint32_t(kind) - uint32_t(BasicType::Sampler2D)];
    }

    // Must give int3 for the same kinds that get three-component gradients in HlslCoordinateSize.
    // Array samplers use int2, as a texel offset does not move the layer.
    const char* ZeroOffset(BasicType kind) noexcept
    {
        switch (kind)
        {
        case BasicType::Sampler3D:
        case BasicType::SamplerCube:
        case BasicType::SamplerCubeShadow:
        case BasicType::ISampler3D:
        case BasicType::ISamplerCube:
        case BasicType::USampler3D:
        case BasicType::USamplerCube:
            return "int3(0, 0, 0)";
        default:
            return "int2(0, 0)";
        }
    }

    core::String SwizzleLetters(uint32_t first, uint32_t count)
    {
        core::String letters;
        // Stops at w even if more letters are asked for: first 1 and count 2 give yz, first 3 and
        // count 2 give just w.
        for (uint32_t i = 0; i < count && first + i < 4; ++i)
            letters += core::StringView(&"xyzw"[first + i], (&"xyzw"[first + i]) + 1);
        return letters;
    }

    core::String HlslIntLiteral(int32_t value)
    {
        // HLSL reads a minus sign as an operator on the literal after it, and 2147483648 does not
        // fit an int, so the smallest value is written as a subtraction.
        if (value == INT32_MIN)
            return core::String("(-2147483647 - 1)");
        // Parentheses stop a preceding minus from joining this one into a decrement operator.
        if (value < 0)
            return core::FormatToString("({0})", value);
        return core::FormatToString("{0}", value);
    }

    // The word holds the raw 32 bits of the constant, which are read according to the base type.
    core::String HlslLiteral(BasicType base, uint32_t word)
    {
        switch (base)
        {
        case BasicType::Bool:
            return core::String(word != 0 ? "true" : "false");
        case BasicType::Int:
            return HlslIntLiteral(int32_t(word));
        case BasicType::Uint:
            return core::FormatToString("{0}u", word);
        default:
            break;
        }
        // An exponent of all ones means infinity or NaN, which have no plain literal, so the bits
        // are passed on: positive infinity becomes asfloat(2139095040u).
        if ((word & 0x7F800000u) == 0x7F800000u)
            return core::FormatToString("asfloat({0}u)", word);
        float value;
        std::memcpy(&value, &word, 4);
        // Whole numbers below 2 to the 24th in magnitude convert to int exactly and print short,
        // 0x40400000 as 3.0. Negative zero is excluded because the int conversion would lose its
        // sign.
        if (value > -16777216.0f && value < 16777216.0f && value == std::trunc(value) && word != 0x80000000u)
            return core::FormatToString("{0}.0", int32_t(value));
        char buffer[48];
        const uint32_t length = core::FloatToExponentChars(value, buffer);
        return core::String::FromPointerAndLength(buffer, length);
    }

    // Flattens a nested constant into a comma-separated list of scalars. The index is shared by
    // all levels of the recursion, so each leaf goes on reading where the one before it stopped.
    void AppendConstantScalars(const Type& type, const core::Array<uint32_t>& values, uint64_t& index, core::String& out)
    {
        if (type.IsArray())
        {
            // A negative size marks an array without a known length; it adds nothing and leaves
            // the index alone.
            if (type.arraySize < 0)
                return;
            const Type element = type.Element();
            for (int32_t i = 0; i < type.arraySize; ++i)
                AppendConstantScalars(element, values, index, out);
            return;
        }
        if (type.basic == BasicType::Struct)
        {
            if (type.structure != nullptr)
                for (const StructMember& member : type.structure->members)
                    AppendConstantScalars(member.type, values, index, out);
            return;
        }
        // A sampler takes one word, which keeps the index in step for the fields after it.
        const uint32_t count = IsSamplerType(type.basic) ? 1 : uint32_t(type.rows) * type.columns;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The caller starts the text with an opening brace, so a length above 1 means a scalar
            // is already there and a comma is due.
            if (out.Length() > 1)
                out += ", ";
            // Values that run out are filled with zero, so the list still has one scalar for each
            // component of the type.
            out += HlslLiteral(type.basic, index < values.Count() ? values[index] : 0);
            ++index;
        }
    }

    // For scalars, vectors and matrices. One component is written as a bare literal and more as a
    // constructor call, such as float2(1.0, 0.0).
    core::String HlslConstantValue(const Type& type, const core::Array<uint32_t>& values)
    {
        const uint32_t n = uint32_t(type.rows) * type.columns;
        if (n == 1)
            return HlslLiteral(type.basic, values.IsEmpty() ? 0 : values[0]);
        core::String text = HlslTypeName(type);
        text += "(";
        for (uint32_t i = 0; i < n; ++i)
        {
            if (i != 0)
                text += ", ";
            text += HlslLiteral(type.basic, i < values.Count() ? values[i] : 0);
        }
        text += ")";
        return text;
    }

    // Aggregates use one flat brace list; HLSL assigns its scalars to nested fields and elements
    // in order, so no inner braces are needed.
    core::String HlslConstantInitializer(const Type& type, const core::Array<uint32_t>& values)
    {
        if (!type.IsArray() && type.basic != BasicType::Struct)
            return HlslConstantValue(type, values);
        core::String text("{");
        uint64_t index = 0;
        AppendConstantScalars(type, values, index, text);
        text += "}";
        return text;
    }

    // The member must belong to the block: for a variable that is not in it the walk runs to the
    // end and yields the size of the block.
    int64_t BlockMemberOffset(const UniformBlock& block, const Variable& member) noexcept
    {
        bool found = false;
        return HlslBlockWalk(block, &member, found);
    }

    core::String WriteFormatDefines(const uint8_t (&formats)[16], uint16_t mask)
    {
        core::String text;
        // Bit i of the mask selects formats[i]. A mask of 5 with formats[0] = 3 and formats[2] = 1
        // defines _WEBGL_FORMAT_0 as 3u and _WEBGL_FORMAT_2 as 1u.
        for (uint32_t i = 0; i < 16; ++i)
            if ((mask & (1u << i)) != 0)
                core::Format(text, "#define _WEBGL_FORMAT_{0} {1}u\n", i, uint32_t(formats[i]));
        return text;
    }

    // ---- the writer's shared operations

    void HlslFunctionWriter::WriteLine(core::String& out, core::StringView text)
    {
        // Inlining and unrolling multiply a hostile shader's text; the subset stops at a size no compiler takes.
        if (subset && out.Length() > (uint64_t(32) << 20))
            ThrowWriteError(core::String("a shader too large for this compiler once its calls are inlined"));
        for (int32_t i = 0; i < depth; ++i)
            out += "\t";
        out += text;
        out += "\n";
    }

    core::String HlslFunctionWriter::NewTemporary()
    {
        return core::FormatToString("_webgl_t{0}", temporaryCount++);
    }

    // True only on the first request for a name, which obliges the caller to append the helper's
    // text. Library functions and the generated outer products share this set, so their names must
    // not collide.
    bool HlslFunctionWriter::MarkHelper(core::StringView name)
    {
        if (emittedHelpers.Contains(name))
            return false;
        emittedHelpers.Insert(core::String(name), uint8_t(1));
        return true;
    }

    const Variable* HlslWriter::FindVariable(Storage storage, core::StringView name) const noexcept
    {
        // The name alone is not enough, since a local or a variable of another storage may have
        // the same one. The pointer still belongs to the shader, and null means no match.
        for (const core::Ptr<Variable>& variable : shader->variables)
            if (variable->storage == storage && variable->global != 0 && variable->builtin == BuiltinVariable::None &&
                variable->name.View().Equals(name))
                return variable.Get();
        return nullptr;
    }

    core::String HlslWriter::VaryingAccess(const Variable& variable, const ProgramInfo::Varying& varying, Type& type) const
    {
        core::String text = HlslVariableName(variable);
        type = variable.type;
        // A varying may stand for a single member of a struct variable. Then the text selects that
        // field and the returned type is the member's, as in _u_v_3._f_color; otherwise both
        // describe the whole variable.
        if (varying.member >= 0 && variable.type.basic == BasicType::Struct && variable.type.structure != nullptr &&
            uint64_t(varying.member) < variable.type.structure->members.Count())
        {
            const StructMember& member = variable.type.structure->members[uint64_t(varying.member)];
            core::Format(text, "._f_{0}", member.name);
            type = member.type;
        }
        return text;
    }

    core::String HlslWriter::RegisterSlot(int32_t slot, uint32_t count)
    {
        // Four slots make one register: slot 6 with count 2 is r1.zw. SwizzleLetters cuts a range
        // at the end of its register, so a value that crosses into the next one needs a second
        // call.
        return core::FormatToString("r{0}.{1}", slot / 4, SwizzleLetters(uint32_t(slot % 4), count));
    }

    // Built from the program information without looking at the stage, so the vertex output and
    // the pixel input get the same fields and semantics.
    void HlslWriter::WriteVaryingsStruct(core::String& out)
    {
        out += "struct _webgl_Varyings\n{\n\tfloat4 position : SV_Position;\n";
        for (int32_t r = 0; r < programInfo->varyingRegisters; ++r)
        {
            const char* type = "float4";
            for (const ProgramInfo::Varying& varying : programInfo->varyings)
            {
                bool here = false;
                for (int32_t slot : varying.slots)
                    here = here || slot / 4 == r;
                if (!here)
                    continue;
                // The first varying found in a register sets the qualifier for the whole register,
                // so varyings packed together must agree on interpolation. Flat registers travel
                // as uint4, and HLSL requires integer inputs to be nointerpolation.
                type = varying.flat ? "nointerpolation uint4" : varying.centroid ? "centroid float4" : "float4";
                break;
            }
            core::Format(out, "\t{0} r{1} : TEXCOORD{1};\n", type, r);
        }
        if (programInfo->pointCoordRegister >= 0)
            core::Format(out, "\tfloat2 point_coord : TEXCOORD{0};\n", programInfo->pointCoordRegister);
        out += "};\n\n";
    }

    void HlslWriter::WriteGlobalInitializers(core::String& out)
    {
        for (const Declaration& declaration : shader->declarations)
        {
            if (declaration.kind != DeclarationKind::Variables || declaration.statement == nullptr)
                continue;
            for (const Declarator& declarator : declaration.statement->declarators)
            {
                const Variable* variable = declarator.variable;
                const Expression* initializer = declarator.initializer;
                // Constant initializers are already part of the static declarations from
                // WriteGlobals. What remains has to run as assignments, in declaration order,
                // since one initializer may read an earlier global.
                if (initializer == nullptr || initializer->constant || variable == nullptr || variable->storage == Storage::Const ||
                    variable->storage == Storage::Uniform)
                    continue;
                // WriteExpression may send helper statements to the sink. They are collected in
                // pre and placed before the assignment that uses their results, and the earlier
                // sink is put back afterwards.
                core::String* saved = sink;
                core::String pre;
                sink = &pre;
                const core::String text = WriteExpression(*initializer);
                sink = saved;
                out += pre;
                WriteLine(out, core::FormatToString("{0} = {1};", HlslVariableName(*variable), text));
            }
        }
    }

    void HlslWriter::WriteDepthRangeCopy(core::String& out)
    {
        for (const core::Ptr<StructType>& structure : shader->structs)
        {
            // WriteGlobals declares _webgl_DepthRange under this same test, so the copy must not
            // be written without it.
            if (!structure->name.View().Equals("gl_DepthRangeParameters"))
                continue;
            WriteLine(out, "_webgl_DepthRange._f_near = _webgl_depth_range.x;");
            WriteLine(out, "_webgl_DepthRange._f_far = _webgl_depth_range.y;");
            WriteLine(out, "_webgl_DepthRange._f_diff = _webgl_depth_range.z;");
        }
    }

    // Follows the order of shader->structs; HLSL needs a struct defined before another one uses it
    // as a field, so the list must have inner structs first.
    void HlslWriter::WriteStructs(core::String& out)
    {
        for (const core::Ptr<StructType>& structure : shader->structs)
        {
            // Uniform blocks are declared as plain float4 arrays in WriteResources, so these
            // structs get no HLSL type.
            if (structure->forBlock)
                continue;
            core::Format(out, "struct _s_{0}_{1}\n{{\n", structure->name, structure->id);
            for (const StructMember& member : structure->members)
            {
                const core::String field = core::FormatToString("_f_{0}", member.name);
                // A field whose type contains a sampler is stored as a uint, as the texture and
                // sampler objects are declared separately by WriteResources. An array keeps its
                // size.
                if (member.type.ContainsSampler())
                {
                    core::Format(out, "\tuint {0}", field);
                    if (member.type.IsArray())
                        core::Format(out, "[{0}]", member.type.arraySize);
                    out += ";\n";
                }
                else
                    core::Format(out, "\t{0};\n", HlslDeclaration(member.type, field));
            }
            out += "};\n\n";
        }
    }

    void HlslWriter::WriteResources(core::String& out)
    {
        const char* stageName = HlslStageName(stage);
        const uint32_t uniformBytes = programInfo->uniformBytes[stage];
        // The buffer is an array of 16-byte registers, so 64 bytes become 4 elements. HLSL does
        // not allow an empty array, hence at least one.
        core::Format(out, "cbuffer _webgl_{0}_uniform_buffer : register(b{1})\n{{\n\tfloat4 _webgl_uniforms[{2}];\n}};\n\n", stageName, 0,
            uniformBytes == 0 ? 1u : uniformBytes / 16);
        core::Format(out, "cbuffer _webgl_{0}_driver_buffer : register(b{1})\n{{\n", stageName, 1);
        // The field order fixes the byte offsets and must match the code that fills the buffer. In
        // the vertex stage _webgl_attributes starts at byte 64, after four float4 fields; in the
        // fragment stage _webgl_swizzles starts at 48.
        if (stage == 0)
            out += "\tfloat4 _webgl_draw;\n\tfloat4 _webgl_draw2;\n\tfloat4 _webgl_viewport;\n\tfloat4 _webgl_depth_range;\n"
                   "\tfloat4 _webgl_attributes[16];\n\tfloat4 _webgl_values[16];\n\trow_major float4x4 _webgl_swizzles[16];\n"
                   "\tfloat4 _webgl_constants[16];\n\tfloat4 _webgl_samplers[16];\n";
        else
            out += "\tfloat4 _webgl_depth_range;\n\tfloat4 _webgl_flags;\n\tfloat4 _webgl_polygon_offset;\n"
                   "\trow_major float4x4 _webgl_swizzles[16];\n\tfloat4 _webgl_constants[16];\n\tfloat4 _webgl_samplers[16];\n"
                   "\tfloat4 _webgl_outputs[2];\n\tfloat4 _webgl_blend_scale;\n";
        out += "};\n\n";

        for (const core::Ptr<UniformBlock>& block : shader->uniformBlocks)
        {
            const int32_t* first = programInfo->blockRegisters[stage].Find(block->name.View());
            // A block without a register entry for this stage is left out.
            if (first == nullptr)
                continue;
            bool found = false;
            // Counted in registers: a block ending at byte 20 is rounded up to 32 and takes 2.
            const int64_t size = HlslRoundUp(HlslBlockWalk(*block, nullptr, found), 16) / 16;
            // Each element of a block array becomes a constant buffer of its own on consecutive
            // registers; a block that is no array counts as one.
            const int32_t instances = block->arraySize > 1 ? block->arraySize : 1;
            for (int32_t i = 0; i < instances; ++i)
                core::Format(out, "cbuffer _webgl_{0}_block_buffer{1} : register(b{1})\n{{\n\tfloat4 _webgl_block{1}[{2}];\n}};\n\n",
                    stageName, *first + i, size == 0 ? int64_t(1) : size);
        }

        if (stage == 0)
        {
            for (const ProgramInfo::Variable& attribute : programInfo->attributes)
            {
                // Vertex attributes are read from textures, one per location. A matrix uses one
                // location per column, so four columns at location 3 occupy t3 to t6.
                const int32_t locations = attribute.type.columns >= 2 ? attribute.type.columns : 1;
                for (int32_t k = 0; k < locations; ++k)
                    core::Format(out, "Texture2D<uint> _webgl_attribute{0} : register(t{0});\n", attribute.location + k);
            }
            core::Format(out, "Texture2D<uint> _webgl_indices : register(t{0});\n\n", 16);
        }

        // In the vertex stage t0 to t15 are for attributes and t16 holds the indices, so sampled
        // textures begin at t17. Sampler states have their own s registers and need no shift.
        const int64_t registerOffset = stage == 0 ? 17 : 0;
        for (const Declaration& declaration : shader->declarations)
        {
            if (declaration.kind != DeclarationKind::Variables || declaration.statement == nullptr)
                continue;
            for (const Declarator& declarator : declaration.statement->declarators)
            {
                const Variable* variable = declarator.variable;
                if (variable == nullptr || variable->storage != Storage::Uniform || !variable->type.ContainsSampler())
                    continue;
                const int32_t* first = programInfo->samplerUnits[stage].Find(variable->name.View());
                if (first == nullptr)
                    continue;
                core::Array<SamplerLeaf> leaves;
                CollectSamplers(variable->type, leaves);
                for (const SamplerLeaf& leaf : leaves)
                {
                    // Samplers nested in structs or arrays are flattened into leaves, each with an
                    // offset from the variable's first unit. First unit 2 and offset 1 give
                    // _webgl_texture3, at t20 in the vertex stage and t3 in the fragment stage.
                    const int64_t unit = *first + leaf.unitOffset;
                    // The subset declares each element as a separate object instead of an array:
                    // element 1 of unit 2 is _webgl_texture2_1 and takes the register after
                    // element 0.
                    if (subset && leaf.type.IsArray())
                    {
                        for (int32_t e = 0; e < leaf.type.arraySize; ++e)
                        {
                            core::Format(out, "{0} _webgl_texture{1}_{2} : register(t{3});\n", HlslTextureType(leaf.type.basic), unit, e,
                                unit + e + registerOffset);
                            core::Format(out, "SamplerState _webgl_sampler{0}_{1} : register(s{2});\n", unit, e, unit + e);
                        }
                        continue;
                    }
                    core::String suffix;
                    if (leaf.type.IsArray())
                        suffix = core::FormatToString("[{0}]", leaf.type.arraySize);
                    // An HLSL array claims consecutive registers from the one named, which matches
                    // the element-by-element numbering of the subset branch.
                    core::Format(out, "{0} _webgl_texture{1}{2} : register(t{3});\n", HlslTextureType(leaf.type.basic), unit, suffix,
                        unit + registerOffset);
                    core::Format(out, "SamplerState _webgl_sampler{0}{1} : register(s{0});\n", unit, suffix);
                }
            }
        }
        out += "\n";
    }

    void HlslWriter::WriteGlobals(core::String& out)
    {
        // These must be static, because HLSL treats a plain global as a read-only constant buffer
        // value. The entry point and the functions share them within one invocation.
        if (stage == 0)
            out += "static float4 _webgl_Position;\nstatic float _webgl_PointSize = 1.0;\nstatic int _webgl_VertexID;\n"
                   "static int _webgl_InstanceID;\n";
        else
        {
            out += "static float4 _webgl_FragCoord;\nstatic bool _webgl_FrontFacing;\nstatic float2 _webgl_PointCoord;\n"
                   "static float4 _webgl_FragColor;\n";
            core::Format(out, "static float4 _webgl_FragData[{0}];\n", shader->drawBuffers ? programInfo->drawBuffers : 1);
            out += "static float _webgl_FragDepth;\n";
        }
        for (const core::Ptr<StructType>& structure : shader->structs)
            if (structure->name.View().Equals("gl_DepthRangeParameters"))
                core::Format(out, "static _s_{0}_{1} _webgl_DepthRange;\n", structure->name, structure->id);
        for (const Declaration& declaration : shader->declarations)
        {
            if (declaration.kind != DeclarationKind::Variables || declaration.statement == nullptr)
                continue;
            for (const Declarator& declarator : declaration.statement->declarators)
            {
                const Variable* variable = declarator.variable;
                // Uniforms are skipped because their storage is the constant buffers and resources
                // declared by WriteResources.
                if (variable == nullptr || variable->storage == Storage::Uniform)
                    continue;
                const core::String d = HlslDeclaration(variable->type, HlslVariableName(*variable));
                if (variable->storage == Storage::Const)
                {
                    // Prefers the value stored on the variable, then the one on its initializer.
                    // If neither exists, the variable's own value array is used, and scalars
                    // missing from it are written as zero.
                    const core::Array<uint32_t>& values =
                        variable->hasValue ? variable->value : (declarator.initializer != nullptr ? declarator.initializer->value : variable->value);
                    core::Format(out, "static const {0} = {1};\n", d, HlslConstantInitializer(variable->type, values));
                }
                else if (declarator.initializer != nullptr && declarator.initializer->constant)
                    core::Format(out, "static {0} = {1};\n", d, HlslConstantInitializer(variable->type, declarator.initializer->value));
                else
                    core::Format(out, "static {0};\n", d);
            }
        }
        out += "\n";
    }

    void HlslWriter::Write(core::String& out)
    {
        // Functions and the entry point go to separate strings first, because writing them adds to
        // helpers, which must appear earlier in the output. In subset mode no separate functions
        // are written here.
        core::String functions;
        if (!subset)
            WriteFunctions(functions);
        core::String entry;
        WriteVaryingsStruct(entry);
        // WriteLine indents by this depth, so the lines of the entry point's body start with one
        // tab.
        depth = 1;
        if (stage == 0)
            subset ? SubsetVertexMain(entry) : WriteVertexMain(entry);
        else
            subset ? SubsetPixelMain(entry) : WritePixelMain(entry);
        depth = 0;
        out.Clear();
        out += "#pragma warning(disable: 3078 3203 3205 3206 3550 3556 3557 3570 3571 3578 3579 3581 4000 4008 4121 4714)\n\n";
        // Each section may use names from the ones before it: globals need the struct types,
        // helpers can read resources, and the functions and entry point call the helpers.
        WriteStructs(out);
        WriteResources(out);
        WriteGlobals(out);
        out += helpers;
        out += "\n";
        out += prototypes;
        out += "\n";
        out += functions;
        out += entry;
    }

    core::String WriteProgramHlsl(const Shader& shader, const ProgramInfo& info, const uint8_t* polygonOffset, HlslForm form)
    {
        core::String result;
        {
            HlslWriter writer;
            writer.shader = &shader;
            writer.programInfo = &info;
            // The writer keeps bare pointers to the shader, the program information and this
            // variant; all three only have to outlive this call, as the writer ends with the inner
            // block.
            writer.polygonOffsetVariant = polygonOffset;
            writer.stage = shader.fragment ? 1 : 0;
            writer.subset = form == HlslForm::Subset;
            try
            {
                writer.Write(result);
                // The post pass works on the finished text, so it is skipped when Write throws.
                if (writer.subset)
                    result = SubsetPostPass(result);
            }
            catch (const WriteError& error)
            {
                // Replaces whatever was written so far, so the HLSL compiler stops with this
                // message instead of seeing half a shader. Other exception types pass through to
                // the caller.
                result = core::FormatToString("#error {0}\n", error.message);
            }
        }
        return result;
    }
}
