// The entry points of the two HLSL stages: vertex assembly, attribute
// fetch, point sprites and clip-space mapping; fragment built-ins, varyings,
// colour outputs and the polygon-offset depth.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        const char* FetchFunctionOf(const Type& type) noexcept
        {
            if (type.basic == BasicType::Int)
                return "_webgl_FetchInt";
            if (type.basic == BasicType::Uint)
                return "_webgl_FetchUint";
            return "_webgl_FetchFloat";
        }

        const char* OutputTypeName(BasicType base) noexcept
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

        const char PackOutputText[] = "uint4 _webgl_pack_output(uint4 v, uint format)\n"
                                      "{\n"
                                      "\tuint count = format & 7u;\n"
                                      "\tif(count < 2u)\n"
                                      "\t{\n"
                                      "\t\treturn v;\n"
                                      "\t}\n"
                                      "\tif((format & 64u) != 0u)\n"
                                      "\t{\n"
                                      "\t\treturn uint4((v.x & 1023u) | ((v.y & 1023u) << 10) | ((v.z & 1023u) << 20) | (v.w << 30), 0u, 0u, 0u);\n"
                                      "\t}\n"
                                      "\tuint bits = 8u << ((format >> 3) & 3u);\n"
                                      "\tuint mask = bits < 32u ? (1u << bits) - 1u : 0xffffffffu;\n"
                                      "\tuint word = 0u;\n"
                                      "\t[unroll] for(uint k = 0u; k < 4u; k++)\n"
                                      "\t{\n"
                                      "\t\tif(k < count && k * bits < 32u)\n"
                                      "\t\t{\n"
                                      "\t\t\tword |= (v[k] & mask) << (k * bits);\n"
                                      "\t\t}\n"
                                      "\t}\n"
                                      "\treturn uint4(word, 0u, 0u, 0u);\n"
                                      "}\n"
                                      "\n"
                                      "int4 _webgl_pack_output(int4 v, uint format)\n"
                                      "{\n"
                                      "\treturn asint(_webgl_pack_output(asuint(v), format));\n"
                                      "}\n"
                                      "\n";

        // The index text of one slot of a varying's variable: array element, then column.
        core::String VaryingElement(const Type& type, uint64_t j)
        {
            core::String text;
            const uint32_t columns = type.columns;
            if (type.IsArray())
                core::Format(text, "[{0}]", j / columns);
            if (columns > 1)
                core::Format(text, "[{0}]", j % columns);
            return text;
        }
    }

    void HlslWriter::WriteVertexMain(core::String& out)
    {
        RequestLibraryFunction("_webgl_assemble");
        RequestLibraryFunction("_webgl_fetch");
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            const int32_t locations = variable->type.columns >= 2 && !variable->type.IsArray() ? variable->type.columns : 1;
            for (int32_t k = 0; k < locations; ++k)
                core::Format(out, "#ifndef _WEBGL_FORMAT_{0}\n#define _WEBGL_FORMAT_{0} asuint(_webgl_attributes[{0}]).w\n#endif\n",
                    attribute.location + k);
        }
        core::Format(out, "_webgl_Varyings Main(uint _webgl_id : SV_VertexID, float4 _webgl_unused : {0})\n{{\n", "WEBGL_UNUSED");
        WriteLine(out, "uint _webgl_vertex;");
        WriteLine(out, "uint _webgl_instance;");
        WriteLine(out, "uint _webgl_corner;");
        WriteLine(out, "_webgl_Assemble(_webgl_id, _webgl_vertex, _webgl_instance, _webgl_corner);");
        WriteLine(out, "_webgl_VertexID = (int)_webgl_vertex;");
        WriteLine(out, "_webgl_InstanceID = (int)_webgl_instance;");
        WriteDepthRangeCopy(out);
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            const char* fetch = FetchFunctionOf(variable->type);
            const core::String letters = SwizzleLetters(0, variable->type.rows);
            if (variable->type.columns < 2 || variable->type.IsArray())
                WriteLine(out, core::FormatToString("{0} = {1}(_webgl_attribute{2}, {2}u, _webgl_vertex, _webgl_instance, _WEBGL_FORMAT_{2}).{3};",
                                   HlslVariableName(*variable), fetch, attribute.location, letters));
            else
            {
                core::String columns;
                for (int32_t k = 0; k < variable->type.columns; ++k)
                {
                    if (k != 0)
                        columns += ", ";
                    core::Format(columns, "{0}(_webgl_attribute{1}, {1}u, _webgl_vertex, _webgl_instance, _WEBGL_FORMAT_{1}).{2}", fetch,
                        attribute.location + k, letters);
                }
                WriteLine(out, core::FormatToString("{0} = {1}({2});", HlslVariableName(*variable), HlslTypeName(variable->type), columns));
            }
        }
        WriteGlobalInitializers(out);
        WriteLine(out, core::FormatToString("_g_{0}_{1}();", shader->main->name, shader->main->id));
        WriteLine(out, "float4 _webgl_p = _webgl_Position;");
        WriteLine(out, "_webgl_Varyings _webgl_out = (_webgl_Varyings)0;");
        WriteLine(out, "if(asuint(_webgl_draw.x) == 0u)");
        WriteLine(out, "{");
        ++depth;
        WriteLine(out, "float _webgl_size = clamp(_webgl_PointSize, _webgl_viewport.z, _webgl_viewport.w);");
        WriteLine(out, "static const float2 _webgl_corners[6] = {float2(-1.0, -1.0), float2(1.0, -1.0), float2(-1.0, 1.0), float2(-1.0, 1.0), "
                       "float2(1.0, -1.0), float2(1.0, 1.0)};");
        WriteLine(out, "float2 _webgl_c = _webgl_corners[_webgl_corner];");
        WriteLine(out, "bool _webgl_inside = abs(_webgl_p.z) <= _webgl_p.w;");
        WriteLine(out, "_webgl_p.xy += _webgl_c * _webgl_size * _webgl_viewport.xy * _webgl_p.w;");
        WriteLine(out, "_webgl_p = _webgl_inside ? _webgl_p : float4(0.0, 0.0, 0.0, 0.0);");
        if (programInfo->pointCoordRegister >= 0)
            WriteLine(out, "_webgl_out.point_coord = float2(_webgl_c.x * 0.5 + 0.5, 0.5 - _webgl_c.y * 0.5);");
        --depth;
        WriteLine(out, "}");
        for (const ProgramInfo::Varying& varying : programInfo->varyings)
        {
            const Variable* variable = FindVariable(Storage::VertexOutput, varying.name.View());
            if (variable == nullptr)
                continue;
            Type type;
            const core::String base = VaryingAccess(*variable, varying, type);
            for (uint64_t j = 0; j < varying.slots.Count(); ++j)
            {
                core::String text = base;
                text += VaryingElement(type, j);
                if (varying.flat)
                    text = core::FormatToString("asuint({0})", text);
                WriteLine(out, core::FormatToString("_webgl_out.{0} = {1};", RegisterSlot(varying.slots[j], type.rows), text));
            }
        }
        WriteLine(out, "_webgl_out.position = float4(_webgl_p.x, -_webgl_p.y, asuint(_webgl_draw2.y) != 0u ? (_webgl_p.w - _webgl_p.z) * 0.5 : "
                       "(_webgl_p.z + _webgl_p.w) * 0.5, _webgl_p.w);");
        WriteLine(out, "return _webgl_out;");
        out += "}\n";
    }

    void HlslWriter::WritePixelMain(core::String& out)
    {
        core::String outputs("struct _webgl_Outputs\n{\n");
        core::String results;
        bool packing = false;
        if (programInfo->version == 300)
        {
            for (const ProgramInfo::Variable& output : programInfo->outputs)
            {
                const Variable* variable = FindVariable(Storage::FragmentOutput, output.name.View());
                if (variable == nullptr)
                    continue;
                const int32_t n = variable->type.IsArray() ? variable->type.arraySize : 1;
                const char* typeName = OutputTypeName(variable->type.basic);
                const bool integer = variable->type.basic == BasicType::Int || variable->type.basic == BasicType::Uint;
                for (int32_t k = 0; k < n; ++k)
                {
                    const int32_t location = output.location + k;
                    core::Format(outputs, "\t{0}4 c{1} : SV_Target{1};\n", typeName, location);
                    core::String value = HlslVariableName(*variable);
                    if (variable->type.IsArray())
                        core::Format(value, "[{0}]", k);
                    switch (variable->type.rows)
                    {
                    case 1:
                        value = core::FormatToString("{0}4({1}, 0, 0, 1)", typeName, value);
                        break;
                    case 2:
                        value = core::FormatToString("{0}4({1}, 0, 1)", typeName, value);
                        break;
                    case 3:
                        value = core::FormatToString("{0}4({1}, 1)", typeName, value);
                        break;
                    default:
                        break;
                    }
                    if (integer)
                    {
                        value = core::FormatToString("_webgl_pack_output({0}, asuint(_webgl_outputs[{1}]).{2})", value, location / 4,
                            SwizzleLetters(uint32_t(location % 4), 1));
                        packing = true;
                    }
                    else
                        value = core::FormatToString("({0}) * _webgl_blend_scale", value);
                    core::Format(results, "\t_webgl_result.c{0} = {1};\n", location, value);
                }
            }
            if (packing)
                out += PackOutputText;
        }
        else if (!shader->writesFragData)
        {
            const int32_t n = programInfo->broadcastColor ? programInfo->drawBuffers : 1;
            for (int32_t i = 0; i < n; ++i)
            {
                core::Format(outputs, "\tfloat4 c{0} : SV_Target{0};\n", i);
                core::Format(results, "\t_webgl_result.c{0} = _webgl_FragColor * _webgl_blend_scale;\n", i);
            }
        }
        else
        {
            const int32_t n = shader->drawBuffers ? programInfo->drawBuffers : 1;
            for (int32_t i = 0; i < n; ++i)
            {
                core::Format(outputs, "\tfloat4 c{0} : SV_Target{0};\n", i);
                core::Format(results, "\t_webgl_result.c{0} = _webgl_FragData[{0}] * _webgl_blend_scale;\n", i);
            }
        }
        if (shader->usesFragDepth)
        {
            outputs += "\tfloat depth : SV_Depth;\n";
            results += "\t_webgl_result.depth = _webgl_FragDepth;\n";
        }
        else if (polygonOffsetVariant != nullptr && *polygonOffsetVariant != 0)
        {
            outputs += "\tfloat depth : SV_Depth;\n";
            results += "\t_webgl_result.depth = _webgl_in.position.z;\n";
            results += "\tif(asuint(_webgl_flags.y) != 0u)\n\t{\n\t\tfloat _webgl_slope = max(abs(ddx(_webgl_in.position.z)), "
                       "abs(ddy(_webgl_in.position.z)));\n\t\t_webgl_result.depth = saturate(_webgl_in.position.z + "
                       "_webgl_polygon_offset.x * _webgl_slope + _webgl_polygon_offset.y);\n\t}\n";
        }
        outputs += "};\n\n";
        out += outputs;
        out += "_webgl_Outputs Main(_webgl_Varyings _webgl_in, bool _webgl_front : SV_IsFrontFace)\n{\n";
        WriteLine(out, "_webgl_FragCoord = float4(_webgl_in.position.xyz, 1.0 / _webgl_in.position.w);");
        WriteLine(out, "_webgl_FrontFacing = asuint(_webgl_flags.x) != 0u || _webgl_front;");
        if (programInfo->pointCoordRegister >= 0)
            WriteLine(out, "_webgl_PointCoord = _webgl_in.point_coord;");
        WriteDepthRangeCopy(out);
        for (const ProgramInfo::Varying& varying : programInfo->varyings)
        {
            const Variable* variable = FindVariable(Storage::FragmentInput, varying.name.View());
            if (variable == nullptr)
                continue;
            Type type;
            const core::String base = VaryingAccess(*variable, varying, type);
            const char* reinterpret = type.basic == BasicType::Int ? "asint" : type.basic == BasicType::Uint ? "" : "asfloat";
            for (uint64_t j = 0; j < varying.slots.Count(); ++j)
            {
                core::String target = base;
                target += VaryingElement(type, j);
                core::String source = core::FormatToString("_webgl_in.{0}", RegisterSlot(varying.slots[j], type.rows));
                if (varying.flat)
                    source = core::FormatToString("{0}({1})", reinterpret, source);
                WriteLine(out, core::FormatToString("{0} = {1};", target, source));
            }
        }
        WriteGlobalInitializers(out);
        WriteLine(out, core::FormatToString("_g_{0}_{1}();", shader->main->name, shader->main->id));
        WriteLine(out, "_webgl_Outputs _webgl_result = (_webgl_Outputs)0;");
        out += results;
        WriteLine(out, "return _webgl_result;");
        out += "}\n";
    }
}
