// The entry points of the two HLSL stages: vertex assembly, attribute
// fetch, point sprites and clip-space mapping; fragment built-ins, varyings,
// colour outputs and the polygon-offset depth.

#include "browser/webgl/glsl/HlslWriter.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // The choice depends on the scalar base alone, so a vector or one matrix column uses the
        // same fetch, and the caller trims the result with a swizzle. A base other than int or
        // uint takes the float fetch.
        const char* HlslFetchFunctionOf(const Type& type) noexcept
        {
            if (type.basic == BasicType::Int)
                return "_webgl_FetchInt";
            if (type.basic == BasicType::Uint)
                return "_webgl_FetchUint";
            return "_webgl_FetchFloat";
        }

        // Gives the scalar name to which WritePixelMain appends "4", both for the target
        // declaration and for the constructor that widens the value.
        const char* HlslOutputTypeName(BasicType base) noexcept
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

        // The low three bits of format hold the component count, bits 3 and 4 the width as 8 <<
        // code, and bit 6 selects a 10-10-10-2 word. A count below 2, including a zero format,
        // passes the value through. With count 4 and code 0, (1, 2, 3, 4) becomes 0x04030201. The
        // mask cuts off sign extension, so -1 fills just its own 8 bits, and 32 bits needs its own
        // mask because HLSL shifts use the low five bits of the amount. The int4 overload calls
        // the uint4 one and so must follow it.
        const char HlslPackOutputText[] = "uint4 _webgl_pack_output(uint4 v, uint format)\n"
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
        core::String HlslVaryingElement(const Type& type, uint64_t j)
        {
            // Slots run through the columns of one element before the next element, so for an
            // array of three-column matrices slot 4 gives "[1][1]", and for an array of vectors
            // slot 2 gives "[2]". A plain vector or scalar gets no index. An array needs a column
            // count of at least 1, as it is the divisor.
            core::String text;
            const uint32_t columns = type.columns;
            if (type.IsArray())
                core::Format(text, "[{0}]", j / columns);
            if (columns > 1)
                core::Format(text, "[{0}]", j % columns);
            return text;
        }
    }

    // The emitted Main sets built-ins and attributes, runs the shader's own main, and then turns
    // the globals it left into the output structure. SubsetVertexMain writes the same sequence
    // with the helper code inlined, so a change to the draw constants or the varying layout has to
    // be made in both.
    void HlslWriter::WriteVertexMain(core::String& out)
    {
        // The text written below calls _webgl_Assemble and the _webgl_Fetch functions, so their
        // library parts have to be asked for.
        RequestLibraryFunction("_webgl_assemble");
        RequestLibraryFunction("_webgl_fetch");
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            // A matrix takes one location per column: three columns at location 2 use 2, 3 and 4.
            // The test must agree with the fetch loop further down, which names the macro of each
            // of these locations.
            const int32_t locations = variable->type.columns >= 2 && !variable->type.IsArray() ? variable->type.columns : 1;
            // A format macro defined ahead of this text takes precedence, which lets a compile
            // with a known format fold the format tests. Otherwise the macro reads the format at
            // run time from the w component of the attribute's layout.
            for (int32_t k = 0; k < locations; ++k)
                core::Format(out, "#ifndef _WEBGL_FORMAT_{0}\n#define _WEBGL_FORMAT_{0} asuint(_webgl_attributes[{0}]).w\n#endif\n",
                    attribute.location + k);
        }
        // Geometry is derived from SV_VertexID alone; the second parameter is declared but not
        // read by the body. The doubled brace is the formatter's escape for a single one.
        core::Format(out, "_webgl_Varyings Main(uint _webgl_id : SV_VertexID, float4 _webgl_unused : {0})\n{{\n", "WEBGL_UNUSED");
        WriteLine(out, "uint _webgl_vertex;");
        WriteLine(out, "uint _webgl_instance;");
        WriteLine(out, "uint _webgl_corner;");
        WriteLine(out, "_webgl_Assemble(_webgl_id, _webgl_vertex, _webgl_instance, _webgl_corner);");
        // The built-ins take the assembled numbers, not the raw id, so the six corners of one
        // point all see the same vertex number. They are set before the global initializers and
        // the shader's main, which may read them.
        WriteLine(out, "_webgl_VertexID = (int)_webgl_vertex;");
        WriteLine(out, "_webgl_InstanceID = (int)_webgl_instance;");
        WriteDepthRangeCopy(out);
        // An attribute that the shader does not declare as an input is skipped, here and in the
        // macro loop above, so both loops cover the same locations.
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            const char* fetch = HlslFetchFunctionOf(variable->type);
            // The fetch yields four components and the swizzle cuts them to the declared height,
            // for example "xyz" for three rows.
            const core::String letters = SwizzleLetters(0, variable->type.rows);
            if (variable->type.columns < 2 || variable->type.IsArray())
                WriteLine(out, core::FormatToString("{0} = {1}(_webgl_attribute{2}, {2}u, _webgl_vertex, _webgl_instance, _WEBGL_FORMAT_{2}).{3};",
                                   HlslVariableName(*variable), fetch, attribute.location, letters));
            else
            {
                // HLSL matrix constructors fill row by row, so GLSL column k lands in HLSL row k.
                // That is why HlslVaryingElement can select a column with a single index.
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
        // Initializers run once the built-ins and attributes hold their values, and before the
        // shader's main, which relies on the initialized globals.
        WriteGlobalInitializers(out);
        WriteLine(out, core::FormatToString("_g_{0}_{1}();", shader->main->name, shader->main->id));
        // The point expansion below works on a copy, so _webgl_Position keeps what the shader
        // wrote, in case a varying or later text reads it.
        WriteLine(out, "float4 _webgl_p = _webgl_Position;");
        // HLSL requires each output field to be written. Zeroing covers varyings that the loop
        // below skips and point_coord when the draw is not of points.
        WriteLine(out, "_webgl_Varyings _webgl_out = (_webgl_Varyings)0;");
        // Mode 0 is points: each point arrives as six vertices, two triangles, and _webgl_corner
        // tells which of the six this one is.
        WriteLine(out, "if(asuint(_webgl_draw.x) == 0u)");
        WriteLine(out, "{");
        ++depth;
        // The z and w components of the viewport constant are the lower and upper limits of the
        // point size.
        WriteLine(out, "float _webgl_size = clamp(_webgl_PointSize, _webgl_viewport.z, _webgl_viewport.w);");
        WriteLine(out, "static const float2 _webgl_corners[6] = {float2(-1.0, -1.0), float2(1.0, -1.0), float2(-1.0, 1.0), float2(-1.0, 1.0), "
                       "float2(1.0, -1.0), float2(1.0, 1.0)};");
        WriteLine(out, "float2 _webgl_c = _webgl_corners[_webgl_corner];");
        // The test uses the centre's depth and ignores x and y, so a point whose centre lies past
        // a side edge still shows the part that reaches into view. A negative w fails the test as
        // well.
        WriteLine(out, "bool _webgl_inside = abs(_webgl_p.z) <= _webgl_p.w;");
        // Multiplying by w cancels the later perspective divide, so the sprite's size on screen
        // does not depend on its distance.
        WriteLine(out, "_webgl_p.xy += _webgl_c * _webgl_size * _webgl_viewport.xy * _webgl_p.w;");
        // A rejected point puts all six vertices at zero, which leaves two triangles without area
        // and draws nothing.
        WriteLine(out, "_webgl_p = _webgl_inside ? _webgl_p : float4(0.0, 0.0, 0.0, 0.0);");
        // Point coordinates run downward from the top left: corner (-1, 1) gives (0, 0) and corner
        // (1, -1) gives (1, 1). A negative register means the structure has no such field.
        if (programInfo->pointCoordRegister >= 0)
            WriteLine(out, "_webgl_out.point_coord = float2(_webgl_c.x * 0.5 + 0.5, 0.5 - _webgl_c.y * 0.5);");
        --depth;
        WriteLine(out, "}");
        for (const ProgramInfo::Varying& varying : programInfo->varyings)
        {
            const Variable* variable = FindVariable(Storage::VertexOutput, varying.name.View());
            if (variable == nullptr)
                continue;
            // VaryingAccess fills in type along with the access text. The slot loop uses that
            // type, not the variable's own, for its indexes and row count.
            Type type;
            const core::String base = VaryingAccess(*variable, varying, type);
            for (uint64_t j = 0; j < varying.slots.Count(); ++j)
            {
                core::String text = base;
                text += HlslVaryingElement(type, j);
                // Flat varyings travel as raw bits in unsigned slots, and WritePixelMain
                // reinterprets them on arrival. The two sides must change together.
                if (varying.flat)
                    text = core::FormatToString("asuint({0})", text);
                WriteLine(out, core::FormatToString("_webgl_out.{0} = {1};", RegisterSlot(varying.slots[j], type.rows), text));
            }
        }
        // Clip depth goes from GL's -w..w to Direct3D's 0..w: with w = 1, z = -1 becomes 0, or 1
        // when _webgl_draw2.y selects the reversed mapping. Negating y puts GL's bottom row at row
        // 0 of the target, which also makes the pixel position count from the bottom as
        // gl_FragCoord does.
        WriteLine(out, "_webgl_out.position = float4(_webgl_p.x, -_webgl_p.y, asuint(_webgl_draw2.y) != 0u ? (_webgl_p.w - _webgl_p.z) * 0.5 : "
                       "(_webgl_p.z + _webgl_p.w) * 0.5, _webgl_p.w);");
        WriteLine(out, "return _webgl_out;");
        out += "}\n";
    }

    // The target declarations and the lines that fill them are collected side by side in two
    // strings, because the structure must stand before Main while the assignments follow the call
    // of the shader's main. Each field in one needs its assignment in the other.
    void HlslWriter::WritePixelMain(core::String& out)
    {
        core::String outputs("struct _webgl_Outputs\n{\n");
        core::String results;
        bool packing = false;
        // Version 300 shaders declare their own outputs with locations; the other branches serve
        // gl_FragColor and gl_FragData.
        if (programInfo->version == 300)
        {
            for (const ProgramInfo::Variable& output : programInfo->outputs)
            {
                const Variable* variable = FindVariable(Storage::FragmentOutput, output.name.View());
                if (variable == nullptr)
                    continue;
                // An output array takes one target per element, so a two-element array at location
                // 1 fills c1 and c2.
                const int32_t n = variable->type.IsArray() ? variable->type.arraySize : 1;
                const char* typeName = HlslOutputTypeName(variable->type.basic);
                const bool integer = variable->type.basic == BasicType::Int || variable->type.basic == BasicType::Uint;
                for (int32_t k = 0; k < n; ++k)
                {
                    const int32_t location = output.location + k;
                    core::Format(outputs, "\t{0}4 c{1} : SV_Target{1};\n", typeName, location);
                    core::String value = HlslVariableName(*variable);
                    if (variable->type.IsArray())
                        core::Format(value, "[{0}]", k);
                    // A target field has four components, so a narrower output is filled up with
                    // zeros and an alpha of 1: a two-component value becomes (x, y, 0, 1). Four
                    // rows need no change.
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
                        // Four target formats share one constant, so location 5 reads the y
                        // component of _webgl_outputs[1]. Integer values skip the blend scale,
                        // which applies to the float outputs below.
                        value = core::FormatToString("_webgl_pack_output({0}, asuint(_webgl_outputs[{1}]).{2})", value, location / 4,
                            SwizzleLetters(uint32_t(location % 4), 1));
                        packing = true;
                    }
                    else
                        value = core::FormatToString("({0}) * _webgl_blend_scale", value);
                    core::Format(results, "\t_webgl_result.c{0} = {1};\n", location, value);
                }
            }
            // The helper is appended before the structure and Main since HLSL needs a function
            // declared ahead of its use. Shaders without integer outputs do not carry it.
            if (packing)
                out += HlslPackOutputText;
        }
        else if (!shader->writesFragData)
        {
            // With broadcasting, the one colour is copied to each draw buffer; without it, only
            // target 0 is declared.
            const int32_t n = programInfo->broadcastColor ? programInfo->drawBuffers : 1;
            for (int32_t i = 0; i < n; ++i)
            {
                core::Format(outputs, "\tfloat4 c{0} : SV_Target{0};\n", i);
                core::Format(results, "\t_webgl_result.c{0} = _webgl_FragColor * _webgl_blend_scale;\n", i);
            }
        }
        else
        {
            // Unless the shader enables draw buffers, element 0 of gl_FragData is the only one
            // that reaches a target.
            const int32_t n = shader->drawBuffers ? programInfo->drawBuffers : 1;
            for (int32_t i = 0; i < n; ++i)
            {
                core::Format(outputs, "\tfloat4 c{0} : SV_Target{0};\n", i);
                core::Format(results, "\t_webgl_result.c{0} = _webgl_FragData[{0}] * _webgl_blend_scale;\n", i);
            }
        }
        // A depth written by the shader wins, and the polygon offset is not added to it. When
        // neither case applies no SV_Depth is declared, which leaves the hardware free to test
        // depth early.
        if (shader->usesFragDepth)
        {
            outputs += "\tfloat depth : SV_Depth;\n";
            results += "\t_webgl_result.depth = _webgl_FragDepth;\n";
        }
        else if (polygonOffsetVariant != nullptr && *polygonOffsetVariant != 0)
        {
            outputs += "\tfloat depth : SV_Depth;\n";
            // Once SV_Depth is declared it has to be written on every path, so the unshifted depth
            // goes in first for draws where _webgl_flags.y is zero.
            results += "\t_webgl_result.depth = _webgl_in.position.z;\n";
            // The offset is the factor times the steeper of the two screen slopes, plus a constant
            // term. Depth 0.5 with slope 0.001, factor 2 and constant 0.0001 gives 0.5021. The
            // result is clamped to 0..1.
            results += "\tif(asuint(_webgl_flags.y) != 0u)\n\t{\n\t\tfloat _webgl_slope = max(abs(ddx(_webgl_in.position.z)), "
                       "abs(ddy(_webgl_in.position.z)));\n\t\t_webgl_result.depth = saturate(_webgl_in.position.z + "
                       "_webgl_polygon_offset.x * _webgl_slope + _webgl_polygon_offset.y);\n\t}\n";
        }
        outputs += "};\n\n";
        out += outputs;
        out += "_webgl_Outputs Main(_webgl_Varyings _webgl_in, bool _webgl_front : SV_IsFrontFace)\n{\n";
        // In the pixel stage SV_Position.w holds the clip-space w, whereas gl_FragCoord.w is its
        // reciprocal. The y component needs no correction because the vertex stage already flipped
        // it.
        WriteLine(out, "_webgl_FragCoord = float4(_webgl_in.position.xyz, 1.0 / _webgl_in.position.w);");
        // A nonzero _webgl_flags.x reports the primitive as front-facing whatever the rasterizer
        // found.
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
            // This undoes the asuint of the vertex stage. Unsigned values need no conversion, so
            // their empty name leaves plain parentheses around the source. It is used for flat
            // varyings; smooth ones are copied directly.
            const char* reinterpret = type.basic == BasicType::Int ? "asint" : type.basic == BasicType::Uint ? "" : "asfloat";
            for (uint64_t j = 0; j < varying.slots.Count(); ++j)
            {
                core::String target = base;
                target += HlslVaryingElement(type, j);
                core::String source = core::FormatToString("_webgl_in.{0}", RegisterSlot(varying.slots[j], type.rows));
                if (varying.flat)
                    source = core::FormatToString("{0}({1})", reinterpret, source);
                WriteLine(out, core::FormatToString("{0} = {1};", target, source));
            }
        }
        // Varyings are already in their globals at this point, and the shader's main then
        // overwrites the output globals that the collected result lines read.
        WriteGlobalInitializers(out);
        WriteLine(out, core::FormatToString("_g_{0}_{1}();", shader->main->name, shader->main->id));
        WriteLine(out, "_webgl_Outputs _webgl_result = (_webgl_Outputs)0;");
        out += results;
        WriteLine(out, "return _webgl_result;");
        out += "}\n";
    }
}

// ---- the subset form's entry points: the same contract, written without
// function calls, conditional operators, non-constant indexes or asfloat.

namespace browser::webgl::glsl
{
    namespace
    {
        // Instance and local vertex come from dividing the id by the vertices per instance, at
        // least 1: id 7 with 6 gives instance 1, local 1. Lines and triangles emit their last
        // vertex first, since Direct3D takes flat values from the first vertex and GL from the
        // last. A line's locals 0, 1 give 1, 0; a triangle's give 2, 0, 1, a rotation that keeps
        // the winding. Odd strip triangles swap two vertices, so primitive 1 gives 3, 2, 1. In
        // modes 2 and 3 an index reaching the vertex count in _webgl_draw.y wraps to 0, closing a
        // loop.
        const char SubsetAssembleText[] = R"(uint _webgl_per_instance = max(asuint(_webgl_draw2.x), 1u);
_webgl_instance = _webgl_id / _webgl_per_instance;
uint _webgl_local = _webgl_id - _webgl_instance * _webgl_per_instance;
uint _webgl_mode = asuint(_webgl_draw.x);
uint _webgl_i = 0u;
if(_webgl_mode == 0u)
{
	_webgl_i = _webgl_local / 6u;
	_webgl_corner = _webgl_local - 6u * _webgl_i;
}
else if(_webgl_mode == 1u)
{
	_webgl_i = (_webgl_local & ~1u) + 1u - (_webgl_local & 1u);
}
else if(_webgl_mode == 2u || _webgl_mode == 3u)
{
	_webgl_i = (_webgl_local >> 1u) + 1u - (_webgl_local & 1u);
	if(_webgl_i >= asuint(_webgl_draw.y))
	{
		_webgl_i = 0u;
	}
}
else
{
	uint _webgl_primitive = _webgl_local / 3u;
	uint _webgl_k = (_webgl_local - 3u * _webgl_primitive + 2u) % 3u;
	if(_webgl_mode == 4u)
	{
		_webgl_i = 3u * _webgl_primitive + _webgl_k;
	}
	else if(_webgl_mode == 5u)
	{
		_webgl_i = _webgl_primitive + _webgl_k;
		if(_webgl_k < 2u && (_webgl_primitive & 1u) != 0u)
		{
			_webgl_i = _webgl_primitive + 1u - _webgl_k;
		}
	}
	else
	{
		_webgl_i = 0u;
		if(_webgl_k != 0u)
		{
			_webgl_i = _webgl_primitive + _webgl_k;
		}
	}
}
uint _webgl_flags = asuint(_webgl_draw.w);
_webgl_vertex = asuint(_webgl_draw.z) + _webgl_i;
if((_webgl_flags & 1u) != 0u)
{
	uint _webgl_bytes = 1u << ((_webgl_flags >> 1u) & 3u);
	uint _webgl_at = asuint(_webgl_draw.z) + _webgl_i * _webgl_bytes;
	uint _webgl_word = _webgl_at >> 2u;
	_webgl_vertex = _webgl_indices.Load(int3(_webgl_word & 16383u, _webgl_word >> 14u, 0)) >> (8u * (_webgl_at & 3u));
	if(_webgl_bytes < 4u)
	{
		_webgl_vertex = _webgl_vertex & ((1u << (8u * _webgl_bytes)) - 1u);
	}
}
)";

        // One component of an attribute: the bits at the component's address,
        // then the value of the location's type. {0} the location, {1} the component letter.
        const char SubsetFetchComponentText[] = R"(if({2}u < _webgl_size)
{{
	uint _webgl_at = _webgl_address + {2}u * _webgl_bytes;
	uint _webgl_word = _webgl_at >> 2u;
	uint _webgl_bits = _webgl_attribute{0}.Load(int3(_webgl_word & 16383u, _webgl_word >> 14u, 0)) >> (8u * (_webgl_at & 3u));
	if(_webgl_bytes < 4u)
	{{
		_webgl_bits = _webgl_bits & ((1u << (8u * _webgl_bytes)) - 1u);
	}}
	{3} _webgl_v = ({3})_webgl_bits;
	if(_webgl_type == 2u)
	{{
		_webgl_v = ({3})(((int)(_webgl_bits << 24u)) >> 24u);
	}}
	if(_webgl_type == 4u)
	{{
		_webgl_v = ({3})(((int)(_webgl_bits << 16u)) >> 16u);
	}}
	if(_webgl_type == 6u)
	{{
		_webgl_v = ({3})((int)_webgl_bits);
	}}
{4}	_webgl_a.{1} = _webgl_v;
}}
)";

        // Floats are rebuilt by arithmetic from exponent and mantissa: 0x40400000 has exponent 128
        // and mantissa 4194304, giving 1.5 * 2 = 3. The half 0x3E00 gives 1.5 the same way. A zero
        // exponent takes the denormal scale. Signed normalized values are clamped because the
        // lowest integer falls just below -1, as -128 / 127 does. This text is passed as an
        // argument, not as a format, so its braces are single, unlike those of its neighbours.
        const char SubsetFloatConversionText[] = R"(	if(_webgl_type == 1u)
	{
		uint _webgl_e = (_webgl_bits >> 23u) & 255u;
		float _webgl_m = (float)(_webgl_bits & 8388607u);
		_webgl_v = (1.0 + _webgl_m * 1.1920929e-7) * pow(2.0, (float)_webgl_e - 127.0);
		if(_webgl_e == 0u)
		{
			_webgl_v = _webgl_m * 1.4012985e-45;
		}
		if((_webgl_bits >> 31u) != 0u)
		{
			_webgl_v = -_webgl_v;
		}
	}
	if(_webgl_type == 8u)
	{
		uint _webgl_he = (_webgl_bits >> 10u) & 31u;
		float _webgl_hm = (float)(_webgl_bits & 1023u);
		_webgl_v = (1.0 + _webgl_hm * 9.765625e-4) * pow(2.0, (float)_webgl_he - 15.0);
		if(_webgl_he == 0u)
		{
			_webgl_v = _webgl_hm * 5.9604645e-8;
		}
		if((_webgl_bits & 32768u) != 0u)
		{
			_webgl_v = -_webgl_v;
		}
	}
	if(_webgl_normalized)
	{
		if(_webgl_type == 2u)
		{
			_webgl_v = max(_webgl_v / 127.0, -1.0);
		}
		if(_webgl_type == 3u)
		{
			_webgl_v = _webgl_v / 255.0;
		}
		if(_webgl_type == 4u)
		{
			_webgl_v = max(_webgl_v / 32767.0, -1.0);
		}
		if(_webgl_type == 5u)
		{
			_webgl_v = _webgl_v / 65535.0;
		}
		if(_webgl_type == 6u)
		{
			_webgl_v = max(_webgl_v / 2147483647.0, -1.0);
		}
		if(_webgl_type == 7u)
		{
			_webgl_v = _webgl_v / 4294967295.0;
		}
	}
)";

        // The packed 10-10-10-2 types, {0} the location, {1} the value type.
        const char SubsetPackedText[] = R"(if(_webgl_type >= 9u)
{{
	uint _webgl_pword = _webgl_address >> 2u;
	uint _webgl_w = _webgl_attribute{0}.Load(int3(_webgl_pword & 16383u, _webgl_pword >> 14u, 0));
	_webgl_a = {1}4(({1})(_webgl_w & 1023u), ({1})((_webgl_w >> 10u) & 1023u), ({1})((_webgl_w >> 20u) & 1023u), ({1})(_webgl_w >> 30u));
	if(_webgl_type == 9u)
	{{
		_webgl_a = {1}4(({1})(((int)(_webgl_w << 22u)) >> 22u), ({1})(((int)(_webgl_w << 12u)) >> 22u), ({1})(((int)(_webgl_w << 2u)) >> 22u), ({1})(((int)_webgl_w) >> 30u));
{2}	}}
{3}}}
)";

        // Appends a fixed text with each line indented by the writer's depth.
        void SubsetAppendIndented(HlslFunctionWriter& w, core::String& out, core::StringView text)
        {
            // Splitting matters because the texts hold many lines and their own inner tabs, while
            // WriteLine is given one line at a time.
            const char* p = text.Begin();
            while (p != text.End())
            {
                const char* q = p;
                while (q != text.End() && *q != '\n')
                    ++q;
                w.WriteLine(out, core::StringView(p, q));
                // Stepping past the newline ends the loop when it was the last character, so a
                // closing newline adds no blank line.
                p = q == text.End() ? q : q + 1;
            }
        }

        // Writes one attribute location as a block of its own, so the local names can repeat for
        // the next location. The value is gathered in _webgl_a, and target is a complete statement
        // that reads it.
        void SubsetFetch(HlslFunctionWriter& w, core::String& out, core::StringView target, int32_t location, BasicType base)
        {
            const bool integer = base == BasicType::Int || base == BasicType::Uint;
            // Unsigned attributes are fetched as int too; SubsetVertexMain puts a cast in the
            // target statement to turn them back.
            const char* value = integer ? "int" : "float";
            w.WriteLine(out, "{");
            ++w.depth;
            w.WriteLine(out, core::FormatToString("uint _webgl_format = _WEBGL_FORMAT_{0};", location));
            w.WriteLine(out, "uint _webgl_type = _webgl_format & 15u;");
            // This is the value when no array is attached. Integer attributes recover their bits
            // from the float constant with asuint, then change to int without altering them.
            if (integer)
                w.WriteLine(out, core::FormatToString("int4 _webgl_a = (int4)asuint(_webgl_values[{0}]);", location));
            else
                w.WriteLine(out, core::FormatToString("float4 _webgl_a = _webgl_values[{0}];", location));
            // Type 0 means no array, so the fetch is skipped and the constant value stands.
            w.WriteLine(out, "if(_webgl_type != 0u)");
            w.WriteLine(out, "{");
            ++w.depth;
            // The layout holds byte offset, stride, divisor and format. Offset 16, stride 12 and
            // element 3 give address 52; a nonzero divisor steps by instance instead of vertex. In
            // the format, bits 0 to 3 are the type, 4 to 6 the component count and bit 7
            // normalization, so 195 is type 3, four components, normalized. Components past the
            // count keep the default (0, 0, 0, 1) set at the end.
            core::String head = core::FormatToString(
                "uint4 _webgl_layout = asuint(_webgl_attributes[{0}]);\nuint _webgl_element = _webgl_vertex;\nif(_webgl_layout.z != 0u)\n{{\n"
                "\t_webgl_element = _webgl_instance / _webgl_layout.z;\n}}\nuint _webgl_address = _webgl_layout.x + _webgl_element * _webgl_layout.y;\n"
                "uint _webgl_size = (_webgl_format >> 4u) & 7u;\nuint _webgl_bytes = 4u;\nif(_webgl_type == 2u || _webgl_type == 3u)\n{{\n"
                "\t_webgl_bytes = 1u;\n}}\nif(_webgl_type == 4u || _webgl_type == 5u || _webgl_type == 8u)\n{{\n\t_webgl_bytes = 2u;\n}}\n"
                "bool _webgl_normalized = (_webgl_format & 128u) != 0u;\n_webgl_a = {1}4(0, 0, 0, 1);\n",
                location, value);
            SubsetAppendIndented(w, out, head);
            // The loop is unrolled here because the subset has no variable indexes. A component's
            // byte address splits into a word, looked up in rows of 16384 texels, and a shift:
            // address 54 is word 13 shifted by 16. Small signed types are shifted up and back to
            // extend the sign, so the byte 0xFE becomes -2. Integer attributes get an empty
            // conversion text.
            for (uint32_t k = 0; k < 4; ++k)
                SubsetAppendIndented(w, out,
                    core::FormatToString(SubsetFetchComponentText, location, SwizzleLetters(k, 1), k, value,
                        integer ? core::StringView() : core::StringView(SubsetFloatConversionText)));
            // This comes after the component loop because types 9 and up replace the whole of
            // _webgl_a from one word. Type 9 is signed: a field is moved to the top of the word
            // and shifted back to extend its sign. Normalizing divides by 511 and 1 with a clamp
            // at -1, or by 1023 and 3 for the unsigned form.
            SubsetAppendIndented(w, out,
                core::FormatToString(SubsetPackedText, location, value,
                    integer ? "" : "\t\tif(_webgl_normalized)\n\t\t{\n\t\t\t_webgl_a = max(_webgl_a / float4(511.0, 511.0, 511.0, 1.0), -1.0);\n\t\t}\n",
                    integer ? "" : "\telse if(_webgl_normalized)\n\t{\n\t\t_webgl_a = _webgl_a / float4(1023.0, 1023.0, 1023.0, 3.0);\n\t}\n"));
            --w.depth;
            w.WriteLine(out, "}");
            // The target statement stands outside the type test but inside the block, so it serves
            // the constant and the fetched value alike while _webgl_a is still in scope.
            w.WriteLine(out, target);
            --w.depth;
            w.WriteLine(out, "}");
        }
    }

    // Follows the steps of WriteVertexMain, with assembly, fetches and the shader's main written
    // in place because this form has no function calls.
    void HlslWriter::SubsetVertexMain(core::String& out)
    {
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            // SubsetFetch names the format macro of each location it reads, so this count has to
            // match the split into single and per-column fetches below.
            const int32_t locations = variable->type.columns >= 2 && !variable->type.IsArray() ? variable->type.columns : 1;
            for (int32_t k = 0; k < locations; ++k)
                core::Format(out, "#ifndef _WEBGL_FORMAT_{0}\n#define _WEBGL_FORMAT_{0} asuint(_webgl_attributes[{0}]).w\n#endif\n",
                    attribute.location + k);
        }
        core::Format(out, "_webgl_Varyings Main(uint _webgl_id : SV_VertexID, float4 _webgl_unused : {0})\n{{\n", "WEBGL_UNUSED");
        // The inlined text assigns the corner for points alone, so the variables need starting
        // values.
        WriteLine(out, "uint _webgl_vertex = 0u;");
        WriteLine(out, "uint _webgl_instance = 0u;");
        WriteLine(out, "uint _webgl_corner = 0u;");
        // Besides the primitive order, this text resolves indexed draws. Bit 0 of _webgl_draw.w
        // marks them and bits 1 and 2 give the index size as a power of two; _webgl_draw.z is then
        // a byte offset instead of the first vertex. With 2-byte indices, offset 4 and position 1,
        // the address is 6: word 1, shifted by 16 and masked to 16 bits.
        SubsetAppendIndented(*this, out, SubsetAssembleText);
        WriteLine(out, "_webgl_VertexID = (int)_webgl_vertex;");
        WriteLine(out, "_webgl_InstanceID = (int)_webgl_instance;");
        WriteDepthRangeCopy(out);
        for (const ProgramInfo::Variable& attribute : programInfo->attributes)
        {
            const Variable* variable = FindVariable(Storage::VertexInput, attribute.name.View());
            if (variable == nullptr)
                continue;
            const core::String name = HlslVariableName(*variable);
            const core::String letters = SwizzleLetters(0, variable->type.rows);
            // The fetched vector is int4, and the cast to uint4 keeps the bits. Matrix columns
            // below go without it, as GLSL matrices are float.
            const char* cast = variable->type.basic == BasicType::Uint ? "(uint4)" : "";
            if (variable->type.columns < 2 || variable->type.IsArray())
                SubsetFetch(*this, out, core::FormatToString("{0} = ({1}_webgl_a).{2};", name, cast, letters), attribute.location, variable->type.basic);
            else
                for (int32_t k = 0; k < variable->type.columns; ++k)
                    SubsetFetch(*this, out, core::FormatToString("{0}[{1}] = _webgl_a.{2};", name, k, letters), attribute.location + k,
                        variable->type.basic);
        }
        WriteGlobalInitializers(out);
        // The shader's main is expanded here, after the inputs and initializers are in place; the
        // code below then reads the globals it leaves.
        SubsetInlineBody(out, *shader->main, core::StringView());
        WriteLine(out, "float4 _webgl_p = _webgl_Position;");
        WriteLine(out, "_webgl_Varyings _webgl_out = (_webgl_Varyings)0;");
        WriteLine(out, "if(asuint(_webgl_draw.x) == 0u)");
        WriteLine(out, "{");
        ++depth;
        // The corner is picked by comparisons instead of a table lookup, with the same six
        // positions as in WriteVertexMain: 1 and 4 are shared by both triangles, as are 2 and 3.
        // The depth test and the collapse to zero also match, written as an if.
        SubsetAppendIndented(*this, out,
            "float _webgl_size = clamp(_webgl_PointSize, _webgl_viewport.z, _webgl_viewport.w);\n"
            "float2 _webgl_c = float2(-1.0, -1.0);\n"
            "if(_webgl_corner == 1u || _webgl_corner == 4u)\n{\n\t_webgl_c = float2(1.0, -1.0);\n}\n"
            "if(_webgl_corner == 2u || _webgl_corner == 3u)\n{\n\t_webgl_c = float2(-1.0, 1.0);\n}\n"
            "if(_webgl_corner == 5u)\n{\n\t_webgl_c = float2(1.0, 1.0);\n}\n"
            "bool _webgl_inside = abs(_webgl_p.z) <= _webgl_p.w;\n"
            "_webgl_p.xy += _webgl_c * _webgl_size * _webgl_viewport.xy * _webgl_p.w;\n"
            "if(!_webgl_inside)\n{\n\t_webgl_p = float4(0.0, 0.0, 0.0, 0.0);\n}");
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
                text += HlslVaryingElement(type, j);
                if (varying.flat)
                {
                    // The fragment side would need asfloat to get the bits back, which this form
                    // lacks, so such a shader is refused with an error.
                    if (type.basic == BasicType::Float)
                        ThrowWriteError(core::String("a flat float varying in a shader for this compiler"));
                    // Casting int to uint keeps the bit pattern, so -1 crosses as 0xffffffff and
                    // the int cast in SubsetPixelMain makes it -1 again.
                    text = core::FormatToString("(uint{0})({1})", uint32_t(type.rows), text);
                    if (type.rows == 1)
                        text = core::FormatToString("(uint)({0})", base);
                }
                WriteLine(out, core::FormatToString("_webgl_out.{0} = {1};", RegisterSlot(varying.slots[j], type.rows), text));
            }
        }
        // The same depth mapping and y flip as in WriteVertexMain, with the reversed case as an if
        // that overwrites the usual result.
        SubsetAppendIndented(*this, out,
            "float _webgl_z = (_webgl_p.z + _webgl_p.w) * 0.5;\nif(asuint(_webgl_draw2.y) != 0u)\n{\n\t_webgl_z = (_webgl_p.w - _webgl_p.z) * 0.5;\n}\n"
            "_webgl_out.position = float4(_webgl_p.x, -_webgl_p.y, _webgl_z, _webgl_p.w);\nreturn _webgl_out;");
        out += "}\n";
    }

    // Differs from WritePixelMain in what it leaves out: integer outputs are not packed, facing
    // does not come from the rasterizer, and the polygon offset has no slope term.
    void HlslWriter::SubsetPixelMain(core::String& out)
    {
        core::String outputs("struct _webgl_Outputs\n{\n");
        core::String results;
        if (programInfo->version == 300)
        {
            for (const ProgramInfo::Variable& output : programInfo->outputs)
            {
                const Variable* variable = FindVariable(Storage::FragmentOutput, output.name.View());
                if (variable == nullptr)
                    continue;
                // Integer targets take the value as it is: no blending applies to them.
                const bool integer = variable->type.basic == BasicType::Int || variable->type.basic == BasicType::Uint;
                const char* const kind = !integer ? "float" : variable->type.basic == BasicType::Int ? "int" : "uint";
                const int32_t n = variable->type.IsArray() ? variable->type.arraySize : 1;
                for (int32_t k = 0; k < n; ++k)
                {
                    const int32_t location = output.location + k;
                    core::Format(outputs, "\t{1}4 c{0} : SV_Target{0};\n", location, kind);
                    core::String value = HlslVariableName(*variable);
                    if (variable->type.IsArray())
                        core::Format(value, "[{0}]", k);
                    // The pattern is chosen by row count less one: two rows pick the second and
                    // give (x, y, 0, 1), four rows pick the last and leave the value alone. The
                    // mask keeps the index inside the table.
                    static const char* const widen[4] = {"{1}4({0}, 0, 0, 1)", "{1}4({0}, 0, 1)", "{1}4({0}, 1)", "{0}"};
                    value = core::FormatToString(widen[(variable->type.rows - 1) & 3], value, kind);
                    if (integer)
                        core::Format(results, "\t_webgl_result.c{0} = {1};\n", location, value);
                    else
                        core::Format(results, "\t_webgl_result.c{0} = ({1}) * _webgl_blend_scale;\n", location, value);
                }
            }
        }
        else
        {
            const bool data = shader->writesFragData != 0;
            // Draw buffers count for gl_FragData when the shader enables them and for gl_FragColor
            // when it is broadcast; otherwise a single target is declared.
            const int32_t n = data ? (shader->drawBuffers ? programInfo->drawBuffers : 1) : (programInfo->broadcastColor ? programInfo->drawBuffers : 1);
            for (int32_t i = 0; i < n; ++i)
            {
                core::Format(outputs, "\tfloat4 c{0} : SV_Target{0};\n", i);
                if (data)
                    core::Format(results, "\t_webgl_result.c{0} = _webgl_FragData[{0}] * _webgl_blend_scale;\n", i);
                else
                    core::Format(results, "\t_webgl_result.c{0} = _webgl_FragColor * _webgl_blend_scale;\n", i);
            }
        }
        if (shader->usesFragDepth)
        {
            outputs += "\tfloat depth : SV_Depth;\n";
            results += "\t_webgl_result.depth = _webgl_FragDepth;\n";
        }
        else if (polygonOffsetVariant != nullptr && *polygonOffsetVariant != 0)
        {
            // Without derivatives only the constant term of the offset applies.
            outputs += "\tfloat depth : SV_Depth;\n";
            results += "\t_webgl_result.depth = _webgl_in.position.z;\n";
            // The clamp keeps the shifted depth within 0..1. When _webgl_flags.y is zero, the
            // plain depth assigned just before remains.
            results += "\tif(asuint(_webgl_flags.y) != 0u)\n\t{\n\t\t_webgl_result.depth = saturate(_webgl_in.position.z + _webgl_polygon_offset.y);\n\t}\n";
        }
        outputs += "};\n\n";
        out += outputs;
        out += "_webgl_Outputs Main(_webgl_Varyings _webgl_in)\n{\n";
        WriteLine(out, "_webgl_FragCoord = float4(_webgl_in.position.xyz, 1.0 / _webgl_in.position.w);");
        // Main has no SV_IsFrontFace parameter here, so facing rests entirely on the constant.
        WriteLine(out, "_webgl_FrontFacing = asuint(_webgl_flags.x) != 0u;");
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
            // The same refusal as in SubsetVertexMain, made before the slots are visited because
            // it depends on the varying as a whole.
            if (varying.flat && type.basic == BasicType::Float)
                ThrowWriteError(core::String("a flat float varying in a shader for this compiler"));
            for (uint64_t j = 0; j < varying.slots.Count(); ++j)
            {
                core::String target = base;
                target += HlslVaryingElement(type, j);
                core::String source = core::FormatToString("_webgl_in.{0}", RegisterSlot(varying.slots[j], type.rows));
                // The cast gives flat signed values their sign back. Unsigned and smooth varyings
                // are already of the right type and are copied as they are.
                if (varying.flat && type.basic == BasicType::Int)
                    source = core::FormatToString("({0})({1})", HlslTypeName(Type::Vector(BasicType::Int, type.rows)), source);
                WriteLine(out, core::FormatToString("{0} = {1};", target, source));
            }
        }
        WriteGlobalInitializers(out);
        SubsetInlineBody(out, *shader->main, core::StringView());
        WriteLine(out, "_webgl_Outputs _webgl_result = (_webgl_Outputs)0;");
        // The collected lines are added after the inlined body, so they pick up the final values
        // of the colour and depth globals.
        out += results;
        WriteLine(out, "return _webgl_result;");
        out += "}\n";
    }
}
