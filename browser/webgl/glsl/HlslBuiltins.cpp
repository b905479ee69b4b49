// Calls of GLSL built-in functions in the HLSL writer: intrinsics,
// operator forms, support-library functions and texture lookups.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Turns a call of a GLSL built-in, identified by its numeric code, into HLSL text.
        // WriteBuiltinCall sends texture codes to WriteTextureCall, gives a few codes a branch of
        // their own and looks the rest up in a pattern table; in subset mode the subset routines
        // get the first say. Calls that need more than an intrinsic name a support function, which
        // RequestLibraryFunction adds once to the writer's shared helpers text, after the
        // functions it depends on. HlslWriter::Write later places that text ahead of the functions
        // and the entry point.
        struct HlslBuiltinForm
        {
            // Compared with Expression::op. The scan stops at the first matching row, so a second
            // row with the same code would have no effect.
            uint16_t code;
            // {0} to {2} stand for the operand texts in call order, and a pattern may use fewer.
            // Operator forms bring their own parentheses so that the result can sit inside a
            // larger expression.
            const char* pattern;
            const char* library; // requested first; null for none
        };

        // Codes 63, 75, 99 and 112 to 126 have no row because WriteBuiltinCall handles them before
        // it reaches the table. The comparison rows rely on HLSL operators working component by
        // component, which yields the bool vector the GLSL functions return.
        const HlslBuiltinForm HlslBuiltinForms[] = {
            {40, "radians({0})", nullptr},
            {41, "degrees({0})", nullptr},
            {42, "sin({0})", nullptr},
            {43, "cos({0})", nullptr},
            {44, "tan({0})", nullptr},
            {45, "asin({0})", nullptr},
            {46, "acos({0})", nullptr},
            {47, "atan({0})", nullptr},
            {48, "atan2({0}, {1})", nullptr},
            {49, "sinh({0})", nullptr},
            {50, "cosh({0})", nullptr},
            {51, "tanh({0})", nullptr},
            {52, "_webgl_asinh({0})", "_webgl_asinh"},
            {53, "_webgl_acosh({0})", "_webgl_acosh"},
            {54, "_webgl_atanh({0})", "_webgl_atanh"},
            {55, "pow({0}, {1})", nullptr},
            {56, "exp({0})", nullptr},
            {57, "log({0})", nullptr},
            {58, "exp2({0})", nullptr},
            {59, "log2({0})", nullptr},
            {60, "sqrt({0})", nullptr},
            {61, "rsqrt({0})", nullptr},
            {62, "abs({0})", nullptr},
            {64, "floor({0})", nullptr},
            {65, "trunc({0})", nullptr},
            {66, "round({0})", nullptr},
            {67, "round({0})", nullptr},
            {68, "ceil({0})", nullptr},
            {69, "frac({0})", nullptr},
            {70, "_webgl_mod({0}, {1})", "_webgl_mod"},
            {71, "modf({0}, {1})", nullptr},
            {72, "min({0}, {1})", nullptr},
            {73, "max({0}, {1})", nullptr},
            {74, "clamp({0}, {1}, {2})", nullptr},
            {76, "step({0}, {1})", nullptr},
            {77, "smoothstep({0}, {1}, {2})", nullptr},
            {78, "_webgl_isnan({0})", "_webgl_isnan"},
            {79, "_webgl_isinf({0})", "_webgl_isinf"},
            {80, "asint({0})", nullptr},
            {81, "asuint({0})", nullptr},
            {82, "asfloat({0})", nullptr},
            {83, "asfloat({0})", nullptr},
            {84, "_webgl_packSnorm2x16({0})", "_webgl_packSnorm2x16"},
            {85, "_webgl_unpackSnorm2x16({0})", "_webgl_unpackSnorm2x16"},
            {86, "_webgl_packUnorm2x16({0})", "_webgl_packUnorm2x16"},
            {87, "_webgl_unpackUnorm2x16({0})", "_webgl_unpackUnorm2x16"},
            {88, "_webgl_packHalf2x16({0})", "_webgl_packHalf2x16"},
            {89, "_webgl_unpackHalf2x16({0})", "_webgl_unpackHalf2x16"},
            {90, "length({0})", nullptr},
            {91, "distance({0}, {1})", nullptr},
            {92, "dot({0}, {1})", nullptr},
            {93, "cross({0}, {1})", nullptr},
            {94, "normalize({0})", nullptr},
            {95, "faceforward({0}, {1}, {2})", nullptr},
            {96, "reflect({0}, {1})", nullptr},
            {97, "refract({0}, {1}, {2})", nullptr},
            {98, "({0} * {1})", nullptr},
            {100, "transpose({0})", nullptr},
            {101, "determinant({0})", nullptr},
            {102, "_webgl_inverse({0})", "_webgl_inverse"},
            {103, "({0} < {1})", nullptr},
            {104, "({0} <= {1})", nullptr},
            {105, "({0} > {1})", nullptr},
            {106, "({0} >= {1})", nullptr},
            {107, "({0} == {1})", nullptr},
            {108, "({0} != {1})", nullptr},
            {109, "any({0})", nullptr},
            {110, "all({0})", nullptr},
            {111, "(!{0})", nullptr},
            {127, "ddx({0})", nullptr},
            {128, "ddy({0})", nullptr},
            {129, "fwidth({0})", nullptr},
        };

        // Each of these codes shares a switch case in WriteTextureCall with its plain counterpart,
        // 114 with 113 for example, since projection changes only the coordinates.
        bool HlslIsProjective(uint32_t code) noexcept
        {
            return code == 114 || code == 117 || code == 119 || code == 120 || code == 125 || code == 126;
        }

        // Decides the width of the zero gradients. Array samplers take the default of 2 although
        // their coordinates also carry a layer, because a gradient has no layer component.
        uint32_t HlslCoordinateSize(BasicType kind) noexcept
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
                return 3;
            default:
                return 2;
            }
        }

        // Plain 2D samplers keep two components after the division. The others keep three, which
        // for a 2D shadow sampler includes the reference depth. Both functions come with the one
        // library entry _webgl_project.
        const char* HlslProjection(BasicType kind) noexcept
        {
            return kind == BasicType::Sampler2D || kind == BasicType::ISampler2D || kind == BasicType::USampler2D ? "_webgl_project2"
                                                                                                               : "_webgl_project3";
        }
    }

    void HlslFunctionWriter::RequestLibraryFunction(core::StringView name)
    {
        // Marking the name before following its needs makes repeated requests return here, and
        // also ends the recursion if two functions need each other.
        if (!MarkHelper(name))
            return;
        core::Array<core::String> needs;
        const core::String text = LookUpLibraryFunction(name, needs);
        if (text.IsEmpty())
            ThrowWriteError(core::FormatToString("no library function {0}", name));
        // Needed functions are appended first, because HLSL wants a function declared before the
        // text that calls it.
        for (const core::String& need : needs)
            RequestLibraryFunction(need);
        helpers += text;
        helpers += "\n";
    }

    core::String HlslFunctionWriter::WriteBuiltinCall(const Expression& expression)
    {
        const uint32_t code = expression.op;
        // Texture calls leave before the operands are written: their first operand is a sampler to
        // be resolved, and WriteTextureCall writes the others itself. Writing an operand twice
        // could also repeat statements it sends to the sink.
        if (code >= 112 && code <= 126)
            return WriteTextureCall(expression);
        const core::Array<core::String> texts = WriteOperands(expression.operands);
        if (code < 40 || code > 129)
            ThrowWriteError(core::String("a built-in function"));
        if (subset)
        {
            // An empty result means the subset has no special form for this call, so the ordinary
            // forms below apply.
            core::String text = SubsetBuiltin(expression, texts);
            if (!text.IsEmpty())
                return text;
        }
        // Absent operands become empty text, so a single format call can serve patterns with one,
        // two or three operands.
        const core::String a0 = texts.Count() > 0 ? texts[0] : core::String();
        const core::String a1 = texts.Count() > 1 ? texts[1] : core::String();
        const core::String a2 = texts.Count() > 2 ? texts[2] : core::String();
        // HLSL sign returns int even for float input, so the result is cast back to the type the
        // GLSL expression has.
        if (code == 63)
            return core::FormatToString("(({0})sign({1}))", HlslTypeName(expression.type), a0);
        if (code == 75)
        {
            // A bool selector picks whole components instead of blending: true takes the second
            // operand, hence {1} before {0}.
            if (expression.operands.Count() > 2 && expression.operands[2]->type.basic == BasicType::Bool)
                return core::FormatToString("({2} ? {1} : {0})", a0, a1, a2);
            return core::FormatToString("lerp({0}, {1}, {2})", a0, a1, a2);
        }
        if (code == 99)
        {
            // HLSL has no outer product, so one helper per result type is generated. For 2 columns
            // and 3 rows it is _webgl_outer_float2x3(float3 c, float2 r), returning float2x3(c *
            // r.x, c * r.y): each HLSL row holds one GLSL column.
            const Type& type = expression.type;
            const core::String typeName = HlslTypeName(type);
            const core::String name = core::FormatToString("_webgl_outer_{0}", typeName);
            if (MarkHelper(name))
            {
                core::String text = core::FormatToString("{0} {1}(float{2} c, float{3} r)\n{{\n\treturn {0}(", typeName, name, uint32_t(type.rows),
                    uint32_t(type.columns));
                for (uint32_t i = 0; i < type.columns; ++i)
                {
                    if (i != 0)
                        text += ", ";
                    core::Format(text, "c * r.{0}", SwizzleLetters(i, 1));
                }
                text += ");\n}\n\n";
                helpers += text;
            }
            return core::FormatToString("{0}({1}, {2})", name, a0, a1);
        }
        for (const HlslBuiltinForm& form : HlslBuiltinForms)
        {
            if (form.code != code)
                continue;
            if (form.library != nullptr)
                RequestLibraryFunction(form.library);
            return core::FormatToString(form.pattern, a0, a1, a2);
        }
        ThrowWriteError(core::String("a built-in function"));
    }

    core::String HlslFunctionWriter::WriteTextureCall(const Expression& expression)
    {
        // The subset writes its own lookups and uses none of the _webgl_sample, _webgl_fetch or
        // _webgl_size names built below.
        if (subset)
            return SubsetTexture(expression);
        const uint32_t code = expression.op;
        const Expression& samplerArgument = *expression.operands[0];
        const BasicType kind = samplerArgument.type.basic;
        const SamplerBinding binding = ResolveSampler(samplerArgument, core::StringView(), uint8_t(kind), -1);
        // Texture, sampler and unit lead the argument list of each helper called below.
        const core::String s3 = core::FormatToString("{0}, {1}, {2}", binding.texture, binding.sampler, binding.unit);
        core::Array<core::String> a; // a[0] is the second argument
        for (uint64_t i = 1; i < expression.operands.Count(); ++i)
            a.PushBack(WriteExpression(*expression.operands[i]));
        // Arguments are numbered from one with the sampler as 1, so arg(2) is a[0], the
        // coordinates. A number past the end gives empty text; one below 2 wraps round as unsigned
        // and does the same.
        auto arg = [&a](uint64_t n) { return n - 2 < a.Count() ? a[n - 2] : core::String(); };
        const char* suffix = SamplerKindSuffix(kind);
        if (code == 112)
        {
            const core::String name = core::FormatToString("_webgl_size_{0}", suffix);
            RequestLibraryFunction(name);
            // A size query without a level argument asks for level 0.
            return core::FormatToString("{0}({1}, {2})", name, s3, a.Count() >= 1 ? a[0] : core::String("0"));
        }
        if (code == 121 || code == 122)
        {
            const core::String name = core::FormatToString("_webgl_fetch_{0}", suffix);
            RequestLibraryFunction(name);
            // Both fetch codes call the same helper; 121 has no offset argument, so it passes a
            // zero one.
            return core::FormatToString("{0}({1}, {2}, {3}, {4})", name, s3, arg(2), arg(3),
                code == 122 ? arg(4) : core::String(ZeroOffset(kind)));
        }
        core::String coordinates = arg(2);
        if (HlslIsProjective(code))
        {
            RequestLibraryFunction("_webgl_project");
            coordinates = core::FormatToString("{0}({1})", HlslProjection(kind), coordinates);
        }
        // The sampling helpers share one parameter list, so level, gradients and offset start as
        // neutral values and the switch replaces just those the call supplies. A plain lookup in a
        // fragment shader thus ends in 0.0, two zero gradients and a zero offset.
        const char* zeroGradient = HlslCoordinateSize(kind) == 3 ? "float3(0.0, 0.0, 0.0)" : "float2(0.0, 0.0)";
        core::String level("0.0");
        core::String dx(zeroGradient);
        core::String dy(zeroGradient);
        core::String offset(ZeroOffset(kind));
        // Only the fragment stage, 1, has the screen derivatives an implicit level needs. A vertex
        // shader therefore samples at an explicit level, 0.0 unless the call supplies a number. In
        // bias mode the level argument carries the bias.
        const char* implicitMode = stage == 1 ? "bias" : "lod";
        const char* mode = implicitMode;
        switch (code)
        {
        case 113:
        case 114:
            // The bias follows the coordinates here, but follows the offset in the next case, so
            // its argument number moves from 3 to 4.
            if (expression.hasBias)
                level = arg(3);
            break;
        case 116:
        case 117:
            offset = arg(3);
            if (expression.hasBias)
                level = arg(4);
            break;
        case 115:
        case 119:
            mode = "lod";
            level = arg(3);
            break;
        case 118:
        case 120:
            mode = "lod";
            level = arg(3);
            offset = arg(4);
            break;
        // With explicit gradients the level stays at 0.0, since the gradients determine the level.
        case 123:
        case 125:
            mode = "grad";
            dx = arg(3);
            dy = arg(4);
            break;
        default: // 124, 126
            mode = "grad";
            dx = arg(3);
            dy = arg(4);
            offset = arg(5);
            break;
        }
        // The name combines sampler kind and mode: a 2D lookup with a level gives
        // _webgl_sample_2D_lod.
        const core::String name = core::FormatToString("_webgl_sample_{0}_{1}", suffix, mode);
        RequestLibraryFunction(name);
        return core::FormatToString("{0}({1}, {2}, {3}, {4}, {5}, {6})", name, s3, coordinates, level, dx, dy, offset);
    }
}
