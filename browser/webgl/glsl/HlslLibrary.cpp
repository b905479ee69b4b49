// The HLSL support library of translated shaders: the named functions that
// GLSL has and HLSL lacks, vertex assembly and attribute fetch from buffers
// bound as textures, depth comparison, and the texture functions generated
// per operation, lookup mode and sampler kind.

#include "browser/webgl/glsl/Hlsl.h"
#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Replaces every "$T" with the type and "$B" with the bool type of the same width.
        core::String LibraryForEachWidth(const char* pattern, int32_t first, int32_t last)
        {
            // Widths run from 1 to 4, since n - 1 indexes the tables below, and both first and
            // last are included. The whole pattern is copied once per width, so "$T f($T x);" with
            // 2 and 4 gives overloads for float2, float3 and float4. "$U" becomes the uint type of
            // that width.
            core::String text;
            static const char* const floats[4] = {"float", "float2", "float3", "float4"};
            static const char* const bools[4] = {"bool", "bool2", "bool3", "bool4"};
            static const char* const uints[4] = {"uint", "uint2", "uint3", "uint4"};
            for (int32_t n = first; n <= last; ++n)
            {
                for (const char* p = pattern; *p != 0; ++p)
                {
                    // Looking at p[1] stays inside the string: p[0] is '$' at that point, so p[1]
                    // is at worst the terminator. The extra ++p skips the letter and the loop's
                    // own step then moves past it.
                    if (p[0] == '$' && p[1] == 'T')
                        text += floats[n - 1], ++p;
                    else if (p[0] == '$' && p[1] == 'B')
                        text += bools[n - 1], ++p;
                    else if (p[0] == '$' && p[1] == 'U')
                        text += uints[n - 1], ++p;
                    else
                        text += core::StringView(p, (p) + 1);
                }
            }
            return text;
        }

        // Copies the pattern from left to right and puts to wherever from occurs. Inserted text is
        // not scanned again, so to may contain from without looping. The token must not be empty,
        // because a match of length zero would never advance p.
        core::String LibraryReplace(const char* pattern, const char* from, const char* to)
        {
            core::String text;
            const uint64_t length = __builtin_strlen(from);
            for (const char* p = pattern; *p != 0;)
            {
                // The comparison stops at the terminator, so a token cut off by the end of the
                // pattern does not match and nothing is read beyond it.
                if (__builtin_strncmp(p, from, length) == 0)
                {
                    text += to;
                    p += length;
                }
                else
                    { text += core::StringView(p, p + 1); ++p; }
            }
            return text;
        }

        // Component k of the result is row k of the matrix times the texel, plus constant k. A row
        // (1, 0, 0, 0) with constant 0 copies red, and a zero row with constant 1 yields 1
        // whatever was sampled. The index i is the sampler number that the texture functions take
        // as a parameter.
        const char LibrarySwizzle[] = "float4 _webgl_swizzle(float4 v, uint i)\n{\n\treturn mul(_webgl_swizzles[i], v) + _webgl_constants[i];\n}\n";

        // Each overload divides the adjugate by the determinant. In the 3x3 case the cross
        // products of two rows are the columns of the adjugate, hence the transpose. The 4x4 case
        // expands along 2x2 minors: b00 to b05 come from the first two rows, b06 to b11 from the
        // last two, and d combines them. A singular matrix divides by zero, for which GLSL leaves
        // the result undefined. As inversion commutes with transposition, the result holds whether
        // m[i] is read as a row or a column.
        const char LibraryInverse[] = R"(float2x2 _webgl_inverse(float2x2 m)
{
	return float2x2(m[1][1], -m[0][1], -m[1][0], m[0][0]) / (m[0][0] * m[1][1] - m[0][1] * m[1][0]);
}

float3x3 _webgl_inverse(float3x3 m)
{
	float3 r0 = cross(m[1], m[2]);
	float3 r1 = cross(m[2], m[0]);
	float3 r2 = cross(m[0], m[1]);
	return transpose(float3x3(r0, r1, r2)) / dot(m[0], r0);
}

float4x4 _webgl_inverse(float4x4 m)
{
	float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
	float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
	float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
	float a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];
	float b00 = a00 * a11 - a01 * a10;
	float b01 = a00 * a12 - a02 * a10;
	float b02 = a00 * a13 - a03 * a10;
	float b03 = a01 * a12 - a02 * a11;
	float b04 = a01 * a13 - a03 * a11;
	float b05 = a02 * a13 - a03 * a12;
	float b06 = a20 * a31 - a21 * a30;
	float b07 = a20 * a32 - a22 * a30;
	float b08 = a20 * a33 - a23 * a30;
	float b09 = a21 * a32 - a22 * a31;
	float b10 = a21 * a33 - a23 * a31;
	float b11 = a22 * a33 - a23 * a32;
	float d = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
	return float4x4(a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09, a31 * b05 - a32 * b04 + a33 * b03, a22 * b04 - a21 * b05 - a23 * b03,
		a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07, a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01,
		a10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06, a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00,
		a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06, a31 * b01 - a30 * b03 - a32 * b00, a20 * b03 - a21 * b01 + a22 * b00) / d;
}
)";

        // Divides by the last component for projective lookups. The float4 overload of
        // _webgl_project2 divides by w and ignores z, so (2, 4, 9, 2) becomes (1, 2).
        const char LibraryProject[] = R"(float2 _webgl_project2(float3 p)
{
	return p.xy / p.z;
}

float2 _webgl_project2(float4 p)
{
	return p.xy / p.w;
}

float3 _webgl_project3(float4 p)
{
	return p.xyz / p.w;
}
)";

        // The buffer is a texture of 32-bit words, 16384 to a row: word 16385 is at column 1 of
        // row 1. Addresses count bytes, lowest byte first, so address 6 with 2 bytes reads word 1,
        // shifts by 16 and masks with 0xffff. The value must lie within one word, as no second
        // word is read. Four bytes skip the mask because HLSL takes shift counts modulo 32, and 1u
        // << 32u would produce a mask of zero.
        const char LibraryLoadBits[] = R"(uint _webgl_LoadWord(Texture2D<uint> b, uint word)
{
	return b.Load(int3(word & 16383u, word >> 14, 0));
}

uint _webgl_LoadBits(Texture2D<uint> b, uint address, uint bytes)
{
	uint w = _webgl_LoadWord(b, address >> 2) >> (8u * (address & 3u));
	return bytes < 4u ? w & ((1u << (8u * bytes)) - 1u) : w;
}
)";

        // Splits a running id into instance and local vertex, then finds the element i to read.
        // Modes follow GL's numbering from points (0) to triangle fan (6). Points use six corners
        // per element. Lines and triangles emit their last vertex first, because GL ES takes flat
        // values from the last vertex and Direct3D from the first: triangle 0 reads 2, 0, 1, and
        // odd strip triangles swap two vertices to keep the winding, so triangle 1 reads 3, 2, 1.
        // A line loop closes by wrapping i to 0. Flag bit 0 means indexed; bits 1 and 2 give log2
        // of the index size.
        const char LibraryAssemble[] = R"(void _webgl_Assemble(uint id, out uint vertex, out uint instance, out uint corner)
{
	uint per_instance = max(asuint(_webgl_draw2.x), 1u);
	instance = id / per_instance;
	uint local = id - instance * per_instance;
	corner = 0u;
	uint mode = asuint(_webgl_draw.x);
	uint i = 0u;
	if(mode == 0u)
	{
		i = local / 6u;
		corner = local - 6u * i;
	}
	else if(mode == 1u)
	{
		i = (local & ~1u) + 1u - (local & 1u);
	}
	else if(mode == 2u || mode == 3u)
	{
		i = (local >> 1) + 1u - (local & 1u);
		if(i >= asuint(_webgl_draw.y))
		{
			i = 0u;
		}
	}
	else
	{
		uint primitive = local / 3u;
		uint k = (local - 3u * primitive + 2u) % 3u;
		if(mode == 4u)
		{
			i = 3u * primitive + k;
		}
		else if(mode == 5u)
		{
			i = primitive + ((k < 2u && (primitive & 1u) != 0u) ? 1u - k : k);
		}
		else
		{
			i = k == 0u ? 0u : primitive + k;
		}
	}
	uint flags = asuint(_webgl_draw.w);
	if((flags & 1u) != 0u)
	{
		uint bytes = 1u << ((flags >> 1) & 3u);
		vertex = _webgl_LoadBits(_webgl_indices, asuint(_webgl_draw.z) + i * bytes, bytes);
	}
	else
	{
		vertex = asuint(_webgl_draw.z) + i;
	}
}
)";

        // In format, bits 0 to 3 are the type, 4 to 6 the component count, bit 7 normalization.
        // Format 0xA3 is type 3, two components, normalized: bytes 255 and 51 become (1.0, 0.2, 0,
        // 1), the last two being defaults. Type 0 returns the slot's constant value. Layout holds
        // byte offset, stride and divisor; divisor 0 steps by vertex. Shifting left and then
        // arithmetically right extends the sign, and max(..., -1.0) is needed because -128 / 127
        // falls below -1. Types 9 and 10 unpack 10-10-10-2 words. _webgl_FetchUint can reuse the
        // signed path, since unsigned bits pass through unchanged.
        const char LibraryFetch[] = R"(float _webgl_ToFloat(uint bits, uint type, bool normalized)
{
	float v = 0.0;
	if(type == 1u)
	{
		return asfloat(bits);
	}
	if(type == 2u)
	{
		v = (float)(asint(bits << 24) >> 24);
		return normalized ? max(v / 127.0, -1.0) : v;
	}
	if(type == 3u)
	{
		v = (float)(bits & 255u);
		return normalized ? v / 255.0 : v;
	}
	if(type == 4u)
	{
		v = (float)(asint(bits << 16) >> 16);
		return normalized ? max(v / 32767.0, -1.0) : v;
	}
	if(type == 5u)
	{
		v = (float)(bits & 65535u);
		return normalized ? v / 65535.0 : v;
	}
	if(type == 6u)
	{
		v = (float)asint(bits);
		return normalized ? max(v / 2147483647.0, -1.0) : v;
	}
	if(type == 7u)
	{
		v = (float)bits;
		return normalized ? v / 4294967295.0 : v;
	}
	if(type == 8u)
	{
		return f16tof32(bits);
	}
	return 0.0;
}

uint4 _webgl_FetchBits(Texture2D<uint> b, uint slot, uint vertex, uint instance, uint format, out bool constant)
{
	uint type = format & 15u;
	constant = type == 0u;
	if(constant)
	{
		return asuint(_webgl_values[slot]);
	}
	uint4 layout = asuint(_webgl_attributes[slot]);
	uint element = layout.z != 0u ? instance / layout.z : vertex;
	uint address = layout.x + element * layout.y;
	uint size = (format >> 4) & 7u;
	uint bytes = (type == 2u || type == 3u) ? 1u : ((type == 4u || type == 5u || type == 8u) ? 2u : 4u);
	if(type >= 9u)
	{
		uint w = _webgl_LoadBits(b, address, 4u);
		return uint4(w & 1023u, (w >> 10) & 1023u, (w >> 20) & 1023u, w >> 30);
	}
	uint4 r = uint4(0u, 0u, 0u, 0u);
	[unroll] for(uint k = 0u; k < 4u; k++)
	{
		if(k < size)
		{
			r[k] = _webgl_LoadBits(b, address + k * bytes, bytes);
		}
	}
	return r;
}

float4 _webgl_FetchFloat(Texture2D<uint> b, uint slot, uint vertex, uint instance, uint format)
{
	bool constant;
	uint4 bits = _webgl_FetchBits(b, slot, vertex, instance, format, constant);
	if(constant)
	{
		return asfloat(bits);
	}
	uint type = format & 15u;
	bool normalized = (format & 128u) != 0u;
	if(type == 9u)
	{
		float4 s = float4(asint(bits << uint4(22u, 22u, 22u, 30u)) >> int4(22, 22, 22, 30));
		return normalized ? max(s / float4(511.0, 511.0, 511.0, 1.0), -1.0) : s;
	}
	if(type == 10u)
	{
		float4 u = float4(bits);
		return normalized ? u / float4(1023.0, 1023.0, 1023.0, 3.0) : u;
	}
	uint size = (format >> 4) & 7u;
	float4 r = float4(0.0, 0.0, 0.0, 1.0);
	[unroll] for(uint k = 0u; k < 4u; k++)
	{
		if(k < size)
		{
			r[k] = _webgl_ToFloat(bits[k], type, normalized);
		}
	}
	return r;
}

int4 _webgl_FetchInt(Texture2D<uint> b, uint slot, uint vertex, uint instance, uint format)
{
	bool constant;
	uint4 bits = _webgl_FetchBits(b, slot, vertex, instance, format, constant);
	if(constant)
	{
		return asint(bits);
	}
	uint type = format & 15u;
	uint size = (format >> 4) & 7u;
	int4 r = int4(0, 0, 0, 1);
	[unroll] for(uint k = 0u; k < 4u; k++)
	{
		if(k < size)
		{
			uint v = bits[k];
			r[k] = type == 2u ? (asint(v << 24) >> 24) : (type == 4u ? (asint(v << 16) >> 16) : asint(v));
		}
	}
	return r;
}

uint4 _webgl_FetchUint(Texture2D<uint> b, uint slot, uint vertex, uint instance, uint format)
{
	return asuint(_webgl_FetchInt(b, slot, vertex, instance, format));
}
)";

        // Codes 0 to 7 follow the order of GL's comparison constants, from never to always, with
        // the reference on the left: code 3 with reference 0.5 and depth 0.5 gives 1.0. A larger
        // code returns the depth itself, which is how a lookup without comparison passes through
        // the same shadow functions.
        const char LibraryCompare[] = R"(float _webgl_compare(uint func, float reference, float depth)
{
	if(func == 0u)
	{
		return 0.0;
	}
	if(func == 1u)
	{
		return reference < depth ? 1.0 : 0.0;
	}
	if(func == 2u)
	{
		return reference == depth ? 1.0 : 0.0;
	}
	if(func == 3u)
	{
		return reference <= depth ? 1.0 : 0.0;
	}
	if(func == 4u)
	{
		return reference > depth ? 1.0 : 0.0;
	}
	if(func == 5u)
	{
		return reference != depth ? 1.0 : 0.0;
	}
	if(func == 6u)
	{
		return reference >= depth ? 1.0 : 0.0;
	}
	if(func == 7u)
	{
		return 1.0;
	}
	return depth;
}
)";

        // Returns whether texels are blended within a level and picks the levels to read. Filter
        // bit 0 is linear magnification, bit 1 linear minification, bit 2 nearest level, bit 3
        // blended levels. With 5 levels and lambda 2.3, bit 3 gives level 2, next 3, blend 0.3.
        // With bit 2, lambda 1.5 gives level 1 and 1.6 gives level 2, so halves round down. When
        // next equals level the callers skip the second read, which also covers the clamp at the
        // last level.
        const char LibraryShadowLevels[] = R"(bool _webgl_shadow_levels(uint filter, uint levels, float lambda, out uint level, out uint next, out float blend)
{
	level = 0u;
	next = 0u;
	blend = 0.0;
	if(lambda <= 0.0)
	{
		return (filter & 1u) != 0u;
	}
	uint q = max(levels, 1u) - 1u;
	if((filter & 8u) != 0u)
	{
		float l = min(lambda, (float)q);
		level = (uint)floor(l);
		next = min(level + 1u, q);
		blend = l - floor(l);
	}
	else if((filter & 4u) != 0u)
	{
		level = lambda <= 0.5 ? 0u : min((uint)(ceil(lambda + 0.5) - 1.0), q);
		next = level;
	}
	return (filter & 2u) != 0u;
}
)";

        // The 2D shadow functions, written once for Texture2D<float> and once
        // for Texture2DArray<float>: $TEX the texture, $LAYER and $LAYERARG the
        // layer parameter and argument, $DIMS and $SIZES the dimension query,
        // $UV and $END around the coordinates of a sample.
        const char LibraryShadowPattern[] = R"(float _webgl_shadow_at($TEX t, SamplerState s, uint func, float2 p,$LAYER float reference, int2 offset, uint level, bool filtered)
{
	$DIMS
	t.GetDimensions(level, $SIZES);
	float2 size = float2(w, h);
	if(!filtered)
	{
		float2 c = floor(p * size) + float2(offset);
		return _webgl_compare(func, reference, t.SampleLevel(s, $UV(c + 0.5) / size$END, (float)level));
	}
	float2 g = p * size - 0.5 + float2(offset);
	float2 f = frac(g);
	float2 c0 = floor(g);
	float r00 = _webgl_compare(func, reference, t.SampleLevel(s, $UV(c0 + float2(0.5, 0.5)) / size$END, (float)level));
	float r10 = _webgl_compare(func, reference, t.SampleLevel(s, $UV(c0 + float2(1.5, 0.5)) / size$END, (float)level));
	float r01 = _webgl_compare(func, reference, t.SampleLevel(s, $UV(c0 + float2(0.5, 1.5)) / size$END, (float)level));
	float r11 = _webgl_compare(func, reference, t.SampleLevel(s, $UV(c0 + float2(1.5, 1.5)) / size$END, (float)level));
	return lerp(lerp(r00, r10, f.x), lerp(r01, r11, f.x), f.y);
}

float _webgl_shadow($TEX t, SamplerState s, uint i, float2 p,$LAYER float reference, int2 offset, float lambda)
{
	uint4 words = asuint(_webgl_samplers[i]);
	reference = saturate(reference);
	$DIMS
	t.GetDimensions(0, $SIZES);
	uint level;
	uint next;
	float blend;
	bool filtered = _webgl_shadow_levels(words.y, levels, lambda, level, next, blend);
	float a = _webgl_shadow_at(t, s, words.x, p,$LAYERARG reference, offset, level, filtered);
	if(next == level)
	{
		return a;
	}
	return lerp(a, _webgl_shadow_at(t, s, words.x, p,$LAYERARG reference, offset, next, filtered), blend);
}

)";

        // The filtered path finds the face by the largest axis, x winning ties over y and y over
        // z, and compares four texels before blending the results. Texel centres are turned back
        // into directions by _webgl_cube_direction, which must stay the exact inverse of the
        // projection: (2, 1, 0) gives face 0 and st (0.5, 0.25), which maps back to (1, 0.5, 0). A
        // neighbour outside the face yields a direction leaning past its edge, so the cube lookup
        // reads it from the adjacent face.
        const char LibraryShadowCube[] = R"(float3 _webgl_cube_direction(uint face, float2 st)
{
	float2 c = 2.0 * st - 1.0;
	if(face == 0u)
	{
		return float3(1.0, -c.y, -c.x);
	}
	if(face == 1u)
	{
		return float3(-1.0, -c.y, c.x);
	}
	if(face == 2u)
	{
		return float3(c.x, 1.0, c.y);
	}
	if(face == 3u)
	{
		return float3(c.x, -1.0, -c.y);
	}
	if(face == 4u)
	{
		return float3(c.x, -c.y, 1.0);
	}
	return float3(-c.x, -c.y, -1.0);
}

float _webgl_shadow_cube_at(TextureCube<float> t, SamplerState s, uint func, float3 d, float reference, uint level, bool filtered)
{
	if(!filtered)
	{
		return _webgl_compare(func, reference, t.SampleLevel(s, d, (float)level));
	}
	float3 a = abs(d);
	uint face;
	float2 st;
	float major;
	if(a.x >= a.y && a.x >= a.z)
	{
		face = d.x >= 0.0 ? 0u : 1u;
		st = d.x >= 0.0 ? float2(-d.z, -d.y) : float2(d.z, -d.y);
		major = a.x;
	}
	else if(a.y >= a.z)
	{
		face = d.y >= 0.0 ? 2u : 3u;
		st = d.y >= 0.0 ? float2(d.x, d.z) : float2(d.x, -d.z);
		major = a.y;
	}
	else
	{
		face = d.z >= 0.0 ? 4u : 5u;
		st = d.z >= 0.0 ? float2(d.x, -d.y) : float2(-d.x, -d.y);
		major = a.z;
	}
	st = (st / major + 1.0) * 0.5;
	uint w, h, levels;
	t.GetDimensions(level, w, h, levels);
	float2 size = float2(w, h);
	float2 g = st * size - 0.5;
	float2 f = frac(g);
	float2 c0 = floor(g);
	float r00 = _webgl_compare(func, reference, t.SampleLevel(s, _webgl_cube_direction(face, (c0 + float2(0.5, 0.5)) / size), (float)level));
	float r10 = _webgl_compare(func, reference, t.SampleLevel(s, _webgl_cube_direction(face, (c0 + float2(1.5, 0.5)) / size), (float)level));
	float r01 = _webgl_compare(func, reference, t.SampleLevel(s, _webgl_cube_direction(face, (c0 + float2(0.5, 1.5)) / size), (float)level));
	float r11 = _webgl_compare(func, reference, t.SampleLevel(s, _webgl_cube_direction(face, (c0 + float2(1.5, 1.5)) / size), (float)level));
	return lerp(lerp(r00, r10, f.x), lerp(r01, r11, f.x), f.y);
}

float _webgl_shadow_cube(TextureCube<float> t, SamplerState s, uint i, float3 d, float reference, float lambda)
{
	uint4 words = asuint(_webgl_samplers[i]);
	reference = saturate(reference);
	uint w, h, levels;
	t.GetDimensions(0, w, h, levels);
	uint level;
	uint next;
	float blend;
	bool filtered = _webgl_shadow_levels(words.y, levels, lambda, level, next, blend);
	float a = _webgl_shadow_cube_at(t, s, words.x, d, reference, level, filtered);
	if(next == level)
	{
		return a;
	}
	return lerp(a, _webgl_shadow_cube_at(t, s, words.x, d, reference, next, filtered), blend);
}
)";

        // Wraps a whole slice number z into 0 to d - 1. Mode 0 repeats, mode 2 mirrors, anything
        // else clamps. With d = 4, slice -1 becomes 3 when repeated and 0 when mirrored, and slice
        // 4 becomes 0 and 3. Floor is used instead of a remainder so that negative slices wrap the
        // right way.
        const char LibraryWrapLayer[] = R"(float _webgl_wrap_layer(float z, uint d, uint mode)
{
	float n = (float)d;
	if(mode == 0u)
	{
		return z - n * floor(z / n);
	}
	if(mode == 2u)
	{
		float m = z - 2.0 * n * floor(z / (2.0 * n));
		return m < n ? m : 2.0 * n - 1.0 - m;
	}
	return clamp(z, 0.0, n - 1.0);
}
)";

        // Texels are stored as raw words, with mip levels stacked downwards: for an 8 by 8 texture
        // level 2 starts at row 8 + 4 = 12. Format bits 0 to 2 are the component count, 3 and 4
        // the width (8 << n), 5 the sign, 6 a 10-10-10-2 word, 8 to 11 words per texel, 12 to 15
        // the level count, and the upper half the height of level 0. Two signed 16-bit components
        // in 0xFFFF0005 unpack to (5, -1, 0, 1). A fetch outside the image returns zeros, while a
        // sample wraps or clamps and takes the nearest texel and level.
        const char LibraryInteger[] = R"(int _webgl_wrap_texel(int x, uint size, uint mode)
{
	int n = (int)max(size, 1u);
	if(mode == 0u)
	{
		return ((x % n) + n) % n;
	}
	if(mode == 2u)
	{
		int m = ((x % (2 * n)) + 2 * n) % (2 * n);
		return m < n ? m : 2 * n - 1 - m;
	}
	return clamp(x, 0, n - 1);
}

uint _webgl_cube_face(float3 d, out float2 uv)
{
	float3 a = abs(d);
	uint face;
	float sc;
	float tc;
	float ma;
	if(a.x >= a.y && a.x >= a.z)
	{
		face = d.x >= 0.0 ? 0u : 1u;
		sc = d.x >= 0.0 ? -d.z : d.z;
		tc = -d.y;
		ma = a.x;
	}
	else if(a.y >= a.z)
	{
		face = d.y >= 0.0 ? 2u : 3u;
		sc = d.x;
		tc = d.y >= 0.0 ? d.z : -d.z;
		ma = a.y;
	}
	else
	{
		face = d.z >= 0.0 ? 4u : 5u;
		sc = d.z >= 0.0 ? d.x : -d.x;
		tc = -d.y;
		ma = a.z;
	}
	uv = float2(sc, tc) / ma * 0.5 + 0.5;
	return face;
}

uint4 _webgl_unpack(Texture2DArray<uint> t, uint format, int3 c)
{
	uint words = max((format >> 8) & 15u, 1u);
	uint count = format & 7u;
	uint bits = 8u << ((format >> 3) & 3u);
	bool signed_components = (format & 32u) != 0u;
	uint w[4];
	[unroll] for(uint k = 0u; k < 4u; k++)
	{
		w[k] = k < words ? t.Load(int4(c.x * (int)words + (int)k, c.y, c.z, 0)) : 0u;
	}
	if((format & 64u) != 0u)
	{
		return uint4(w[0] & 1023u, (w[0] >> 10) & 1023u, (w[0] >> 20) & 1023u, w[0] >> 30);
	}
	uint4 r = uint4(0u, 0u, 0u, 1u);
	[unroll] for(uint j = 0u; j < 4u; j++)
	{
		if(j < count)
		{
			uint bit = j * bits;
			uint v = w[min(bit >> 5, 3u)] >> (bit & 31u);
			if(bits < 32u)
			{
				v &= (1u << bits) - 1u;
				if(signed_components && (v >> (bits - 1u)) != 0u)
				{
					v |= ~((1u << bits) - 1u);
				}
			}
			r[j] = v;
		}
	}
	return r;
}

int _webgl_integer_level(Texture2DArray<uint> t, uint i, int lod, bool three_d, out uint w, out uint h, out uint d)
{
	uint format = asuint(_webgl_samplers[i]).w;
	uint tw, th, tl, tlevels;
	t.GetDimensions(0, tw, th, tl, tlevels);
	uint words = max((format >> 8) & 15u, 1u);
	w = max(tw / words, 1u);
	h = (format >> 16) != 0u ? (format >> 16) : th;
	d = tl;
	int row = 0;
	[loop] for(int l = 0; l < lod && l < 16; l++)
	{
		row += (int)h;
		w = max(w / 2u, 1u);
		h = max(h / 2u, 1u);
		if(three_d)
		{
			d = max(d / 2u, 1u);
		}
	}
	return row;
}

uint4 _webgl_integer_fetch(Texture2DArray<uint> t, uint i, int3 c, int lod, bool three_d)
{
	uint format = asuint(_webgl_samplers[i]).w;
	int levels = (int)max((format >> 12) & 15u, 1u);
	if(lod < 0 || lod >= levels)
	{
		return uint4(0u, 0u, 0u, 0u);
	}
	uint w, h, d;
	int row = _webgl_integer_level(t, i, lod, three_d, w, h, d);
	if(c.x < 0 || c.y < 0 || c.z < 0 || c.x >= (int)w || c.y >= (int)h || c.z >= (int)d)
	{
		return uint4(0u, 0u, 0u, 0u);
	}
	return _webgl_unpack(t, format, int3(c.x, c.y + row, c.z));
}

uint4 _webgl_integer_sample(Texture2DArray<uint> t, uint i, float3 p, int3 offset, uint kind, float lambda)
{
	uint4 words = asuint(_webgl_samplers[i]);
	uint levels = max((words.w >> 12) & 15u, 1u);
	int lod = 0;
	if(lambda > 0.5 && (words.y & 4u) != 0u)
	{
		lod = (int)min(ceil(lambda + 0.5) - 1.0, (float)(levels - 1u));
	}
	uint w, h, d;
	int row = _webgl_integer_level(t, i, lod, kind == 1u, w, h, d);
	int3 c;
	if(kind == 3u)
	{
		float2 uv;
		uint face = _webgl_cube_face(p, uv);
		c = int3(clamp(floor(uv * float2(w, h)), float2(0.0, 0.0), float2(w - 1u, h - 1u)), (int)face);
	}
	else
	{
		c.x = _webgl_wrap_texel((int)floor(p.x * w) + offset.x, w, words.z & 3u);
		c.y = _webgl_wrap_texel((int)floor(p.y * h) + offset.y, h, (words.z >> 2) & 3u);
		c.z = 0;
		if(kind == 1u)
		{
			c.z = _webgl_wrap_texel((int)floor(p.z * d) + offset.z, d, (words.z >> 4) & 3u);
		}
		else if(kind == 2u)
		{
			c.z = (int)clamp(floor(p.z + 0.5), 0.0, (float)d - 1.0);
		}
	}
	return _webgl_unpack(t, words.w, int3(c.x, c.y + row, c.z));
}

float _webgl_integer_lambda(Texture2DArray<uint> t, uint i, float3 dx, float3 dy, uint kind)
{
	uint w, h, d;
	_webgl_integer_level(t, i, 0, kind == 1u, w, h, d);
	float3 size = float3(w, h, kind == 1u ? d : 0u);
	return log2(max(max(length(dx * size), length(dy * size)), 1e-8));
}
)";

        // Expands the shadow pattern twice. In the generated code the depth comparison comes first
        // and the blending second: averaging depths before comparing would give a hard, wrong edge
        // instead of a fraction between 0 and 1. Samples are aimed at texel centres, so the
        // sampler's own wrapping still decides what lies outside the texture.
        core::String LibraryShadowText()
        {
            core::String plain = LibraryReplace(LibraryShadowPattern, "$TEX", "Texture2D<float>");
            // $LAYERARG has to be replaced before $LAYER, which is its prefix. In the other order
            // the text "ARG" would be left behind in the shader.
            plain = LibraryReplace(plain.Data(), "$LAYERARG", "");
            plain = LibraryReplace(plain.Data(), "$LAYER", "");
            plain = LibraryReplace(plain.Data(), "$DIMS", "uint w, h, levels;");
            plain = LibraryReplace(plain.Data(), "$SIZES", "w, h, levels");
            plain = LibraryReplace(plain.Data(), "$UV", "");
            plain = LibraryReplace(plain.Data(), "$END", "");
            // The layered variant wraps the coordinates, so "$UV(c + 0.5) / size$END" becomes
            // "float3((c + 0.5) / size, layer)". Its dimension query has an extra output, because
            // GetDimensions on an array texture also reports the number of layers.
            core::String layered = LibraryReplace(LibraryShadowPattern, "$TEX", "Texture2DArray<float>");
            layered = LibraryReplace(layered.Data(), "$LAYERARG", " layer,");
            layered = LibraryReplace(layered.Data(), "$LAYER", " float layer,");
            layered = LibraryReplace(layered.Data(), "$DIMS", "uint w, h, layers, levels;");
            layered = LibraryReplace(layered.Data(), "$SIZES", "w, h, layers, levels");
            layered = LibraryReplace(layered.Data(), "$UV", "float3(");
            layered = LibraryReplace(layered.Data(), "$END", ", layer)");
            // Both variants keep the same function names and differ in their parameter types, so
            // HLSL overloading picks the one that fits the texture passed in.
            plain += layered;
            // The last function carries one blank line too many from the pattern.
            if (plain.Length() >= 2)
                plain = core::String::FromPointerAndLength(plain.Data(), plain.Length() - 1);
            return plain;
        }

        // Returns the text for a fixed name and appends the names it calls directly to needs,
        // without checking for duplicates. HLSL wants a function declared before its use, so the
        // text of those names has to precede this one. A name can stand for a group:
        // "_webgl_project" yields _webgl_project2 and _webgl_project3. The shader must also
        // declare the _webgl_ variables that the texts read, such as _webgl_samplers and
        // _webgl_draw.
        core::String LibraryRow(core::StringView name, core::Array<core::String>& needs)
        {
            auto is = [&name](const char* row) { return name.Equals(row); };
            if (is("_webgl_swizzle"))
                return core::String(LibrarySwizzle);
            // Working on abs(x) and restoring the sign avoids cancellation. For x = -10000 in
            // 32-bit floats, x + sqrt(x * x + 1) would come to 0 and its logarithm to minus
            // infinity.
            if (is("_webgl_asinh"))
                return LibraryForEachWidth("$T _webgl_asinh($T x)\n{\n\treturn sign(x) * log(abs(x) + sqrt(x * x + 1.0));\n}\n\n", 1, 4);
            // Defined for x >= 1, as in GLSL; below that the square root or logarithm has no real
            // value.
            if (is("_webgl_acosh"))
                return LibraryForEachWidth("$T _webgl_acosh($T x)\n{\n\treturn log(x + sqrt(x * x - 1.0));\n}\n\n", 1, 4);
            // Defined for abs(x) < 1, as in GLSL. For x = 0.5 it gives 0.5 * log(3), about 0.549.
            if (is("_webgl_atanh"))
                return LibraryForEachWidth("$T _webgl_atanh($T x)\n{\n\treturn 0.5 * log((1.0 + x) / (1.0 - x));\n}\n\n", 1, 4);
            // HLSL's fmod truncates towards zero while GLSL's mod floors: mod(-1, 4) is -1 - 4 *
            // floor(-0.25) = 3, where fmod gives -1.
            if (is("_webgl_mod"))
            {
                core::String text = LibraryForEachWidth("$T _webgl_mod($T x, $T y)\n{\n\treturn x - y * floor(x / y);\n}\n\n", 1, 4);
                // The overloads with a scalar divisor start at width 2. At width 1 the signature
                // would be the same as the one just generated, and HLSL rejects a second
                // definition.
                text += LibraryForEachWidth("$T _webgl_mod($T x, float y)\n{\n\treturn x - y * floor(x / y);\n}\n\n", 2, 4);
                return text;
            }
            // Tests the bits instead of comparing floats, since the HLSL compiler may assume that
            // no NaN occurs and fold a float test away. The mask drops the sign; a NaN has all
            // exponent bits set and a mantissa other than zero, so it lies above 0x7f800000.
            if (is("_webgl_isnan"))
                return LibraryForEachWidth("$B _webgl_isnan($T x)\n{\n\treturn (asuint(x) & 0x7fffffffu) > 0x7f800000u;\n}\n\n", 1, 4);
            // Infinity is exactly the pattern 0x7f800000 once the sign is masked off, so both
            // signs match and a NaN does not.
            if (is("_webgl_isinf"))
                return LibraryForEachWidth("$B _webgl_isinf($T x)\n{\n\treturn (asuint(x) & 0x7fffffffu) == 0x7f800000u;\n}\n\n", 1, 4);
            // The low half needs its mask because a negative integer has its upper bits set, while
            // the shift drops them for the high half. The vector (-1, 1) becomes -32767 and 32767,
            // packed as 0x7fff8001.
            if (is("_webgl_packSnorm2x16"))
                return core::String("uint _webgl_packSnorm2x16(float2 v)\n{\n\tint2 i = int2(round(clamp(v, -1.0, 1.0) * 32767.0));\n"
                                    "\treturn (asuint(i.x) & 0xffffu) | (asuint(i.y) << 16);\n}\n");
            // Moves each half to the top of its own word, so that the arithmetic shift back
            // extends the sign. The clamp matters for -32768, which would otherwise come out
            // slightly below -1.
            if (is("_webgl_unpackSnorm2x16"))
                return core::String("float2 _webgl_unpackSnorm2x16(uint p)\n{\n\tint2 i = asint(uint2(p << 16, p)) >> 16;\n"
                                    "\treturn clamp(float2(i) / 32767.0, -1.0, 1.0);\n}\n");
            // No mask is needed here: saturate keeps both values between 0 and 65535, so x cannot
            // spill into the upper half.
            if (is("_webgl_packUnorm2x16"))
                return core::String("uint _webgl_packUnorm2x16(float2 v)\n{\n\tuint2 i = uint2(round(saturate(v) * 65535.0));\n"
                                    "\treturn i.x | (i.y << 16);\n}\n");
            if (is("_webgl_unpackUnorm2x16"))
                return core::String("float2 _webgl_unpackUnorm2x16(uint p)\n{\n\treturn float2(p & 0xffffu, p >> 16) / 65535.0;\n}\n");
            if (is("_webgl_packHalf2x16"))
                return core::String("uint _webgl_packHalf2x16(float2 v)\n{\n\treturn f32tof16(v.x) | (f32tof16(v.y) << 16);\n}\n");
            if (is("_webgl_unpackHalf2x16"))
                return core::String("float2 _webgl_unpackHalf2x16(uint p)\n{\n\treturn float2(f16tof32(p & 0xffffu), f16tof32(p >> 16));\n}\n");
            if (is("_webgl_inverse"))
                return core::String(LibraryInverse);
            if (is("_webgl_project"))
                return core::String(LibraryProject);
            if (is("_webgl_loadbits"))
                return core::String(LibraryLoadBits);
            if (is("_webgl_assemble"))
            {
                // The index is read through _webgl_LoadBits, so this name has to be reported even
                // though draws without indices never reach the call.
                needs.PushBack(core::String("_webgl_loadbits"));
                return core::String(LibraryAssemble);
            }
            if (is("_webgl_fetch"))
            {
                needs.PushBack(core::String("_webgl_loadbits"));
                return core::String(LibraryFetch);
            }
            if (is("_webgl_compare"))
                return core::String(LibraryCompare);
            if (is("_webgl_shadow_levels"))
                return core::String(LibraryShadowLevels);
            if (is("_webgl_shadow"))
            {
                // The pattern calls both helpers. They are separate rows because the cube version
                // uses them too, and a shader with both kinds of shadow lookup must define them
                // just once.
                needs.PushBack(core::String("_webgl_compare"));
                needs.PushBack(core::String("_webgl_shadow_levels"));
                return LibraryShadowText();
            }
            if (is("_webgl_shadow_cube"))
            {
                needs.PushBack(core::String("_webgl_compare"));
                needs.PushBack(core::String("_webgl_shadow_levels"));
                return core::String(LibraryShadowCube);
            }
            if (is("_webgl_wrap_layer"))
                return core::String(LibraryWrapLayer);
            if (is("_webgl_integer"))
                return core::String(LibraryInteger);
            // An empty string means there is no such row, which LookUpLibraryFunction takes as the
            // sign to try the generated texture functions.
            return core::String();
        }

        // Describes how one sampler kind is spelled in HLSL, as text that the three builders below
        // paste into signatures and bodies. The strings must therefore agree with each other and
        // with the swizzles the builders write, such as p.xy or p.w.
        struct LibraryTextureKind
        {
            // The kind as it appears in a function name. A leading 'i' or 'u' marks an integer
            // texture, and the builders test that letter, so a float kind must not start with
            // either.
            const char* name;
            const char* texture;
            // The coordinate type of a sample. Shadow kinds carry the reference depth as the last
            // component, so 2DShadow takes float3 and CubeShadow float4.
            const char* coordinate;
            const char* derivative;
            // The type of the offset parameter. Cube kinds have one so that signatures stay
            // uniform, but their sampling bodies do not apply it.
            const char* offset;
            const char* texel;
            const char* size;
            // The number of components in the size, not in the coordinates: a cube has 2 and a 2D
            // array 3, its layers being the third.
            int32_t dimensions;
            // The return type. Its length carries meaning: LibraryFetchFunction recognises a
            // shadow kind by "float" ending after five characters, where "float4" and "uint4" fail
            // the exact test in their own ways or never get there.
            const char* result;
        };

        // A 3D texture is held as an array with its slices as layers, so filtering and wrapping
        // along z have to be done in shader code. Integer kinds share Texture2DArray<uint>,
        // whatever their shape, and are decoded by the _webgl_integer functions.
        const LibraryTextureKind LibraryTextureKinds[15] = {
            {"2D", "Texture2D<float4>", "float2", "float2", "int2", "int2", "int2", 2, "float4"},
            {"Cube", "TextureCube<float4>", "float3", "float3", "int3", "int3", "int2", 2, "float4"},
            {"2DArray", "Texture2DArray<float4>", "float3", "float2", "int2", "int3", "int3", 3, "float4"},
            {"3D", "Texture2DArray<float4>", "float3", "float3", "int3", "int3", "int3", 3, "float4"},
            {"2DShadow", "Texture2D<float>", "float3", "float2", "int2", "int2", "int2", 2, "float"},
            {"CubeShadow", "TextureCube<float>", "float4", "float3", "int3", "int3", "int2", 2, "float"},
            {"2DArrayShadow", "Texture2DArray<float>", "float4", "float2", "int2", "int3", "int3", 3, "float"},
            {"i2D", "Texture2DArray<uint>", "float2", "float2", "int2", "int2", "int2", 2, "int4"},
            {"u2D", "Texture2DArray<uint>", "float2", "float2", "int2", "int2", "int2", 2, "uint4"},
            {"i3D", "Texture2DArray<uint>", "float3", "float3", "int3", "int3", "int3", 3, "int4"},
            {"u3D", "Texture2DArray<uint>", "float3", "float3", "int3", "int3", "int3", 3, "uint4"},
            {"iCube", "Texture2DArray<uint>", "float3", "float3", "int3", "int3", "int2", 2, "int4"},
            {"uCube", "Texture2DArray<uint>", "float3", "float3", "int3", "int3", "int2", 2, "uint4"},
            {"i2DArray", "Texture2DArray<uint>", "float3", "float2", "int2", "int3", "int3", 3, "int4"},
            {"u2DArray", "Texture2DArray<uint>", "float3", "float2", "int2", "int3", "int3", 3, "uint4"},
        };

        // The length is checked first, so the view never begins before the text. The match is on
        // the tail: "3D" accepts i3D and u3D, while "Cube" does not accept CubeShadow.
        bool LibraryEndsWith(core::StringView text, const char* tail) noexcept
        {
            const uint64_t length = __builtin_strlen(tail);
            return text.Length() >= length && core::StringView(text.End() - length, text.End()).Equals(tail);
        }

        // Builds the body of a size query. The sampler and its number are parameters even where
        // the body ignores them, so calls look alike for float and integer kinds.
        core::String LibrarySizeFunction(const LibraryTextureKind& kind, core::StringView name, core::Array<core::String>& needs)
        {
            // Braces are doubled in strings that pass through the formatter and single in text
            // appended with +=. Mixing the two up leaves the generated function unbalanced.
            core::String text = core::FormatToString("{0} {1}({2} t, SamplerState s, uint i, int lod)\n{{\n", kind.size, name, kind.texture);
            const core::StringView kindName(kind.name);
            const bool integer = kind.name[0] == 'i' || kind.name[0] == 'u';
            const bool threeD = LibraryEndsWith(kindName, "3D");
            if (integer)
            {
                needs.PushBack(core::String("_webgl_integer"));
                // Integer textures stack their levels in one image, so the size of a level is
                // computed by _webgl_integer_level. The flag makes depth halve for 3D; array
                // layers keep their count.
                core::Format(text, "\tuint w, h, d;\n\t_webgl_integer_level(t, i, max(lod, 0), {0}, w, h, d);\n", threeD ? "true" : "false");
                text += kind.dimensions == 3 ? "\treturn int3(w, h, d);\n}\n" : "\treturn int2(w, h);\n}\n";
            }
            else if (kind.dimensions == 3)
            {
                text += "\tuint w, h, d, levels;\n\tt.GetDimensions((uint)lod, w, h, d, levels);\n";
                // GetDimensions reports the layer count, which does not shrink with the level. For
                // a 3D texture the slices must be halved by hand: depth 8 at level 2 gives 2, and
                // never less than 1. A real array returns its count as it is.
                text += threeD ? "\treturn int3(w, h, max(d >> lod, 1u));\n}\n" : "\treturn int3(w, h, d);\n}\n";
            }
            else
                text += "\tuint w, h, levels;\n\tt.GetDimensions((uint)lod, w, h, levels);\n\treturn int2(w, h);\n}\n";
            return text;
        }

        core::String LibraryFetchFunction(const LibraryTextureKind& kind, core::StringView name, core::Array<core::String>& needs)
        {
            core::String text = core::FormatToString("{0} {1}({2} t, SamplerState s, uint i, {3} p, int lod, {4} offset)\n{{\n", kind.result, name,
                kind.texture, kind.texel, kind.offset);
            const core::StringView kindName(kind.name);
            const bool integer = kind.name[0] == 'i' || kind.name[0] == 'u';
            const bool threeD = LibraryEndsWith(kindName, "3D");
            if (integer)
            {
                needs.PushBack(core::String("_webgl_integer"));
                // For 3D the offset also moves the slice. For an array it moves x and y while the
                // layer stays put, and a plain 2D texture reads layer 0.
                const char* coordinates = threeD ? "p + offset" : kind.dimensions == 3 ? "int3(p.xy + offset, p.z)" : "int3(p + offset, 0)";
                // The helper returns uint4 bits. Signed kinds reinterpret them with asint; for
                // unsigned ones the empty prefix leaves a harmless pair of parentheses.
                core::Format(text, "\treturn {0}(_webgl_integer_fetch(t, i, {1}, lod, {2}));\n}}\n", kind.name[0] == 'i' ? "asint" : "",
                    coordinates, threeD ? "true" : "false");
                return text;
            }
            needs.PushBack(core::String("_webgl_swizzle"));
            // Load takes the mip level as the last component of its coordinate, so a 2D texture
            // needs an int3 and an array an int4 with the layer before the level.
            const char* c = kindName.Equals("2D") ? "int3(p + offset, lod)" : threeD ? "int4(p + offset, lod)" : "int4(p.xy + offset, p.z, lod)";
            if (kind.result[5] == 0) // a shadow texture loads one component
                core::Format(text, "\treturn _webgl_swizzle(float4(t.Load({0}), 0.0, 0.0, 1.0), i).x;\n}}\n", c);
            else
                core::Format(text, "\treturn _webgl_swizzle(t.Load({0}), i);\n}}\n", c);
            return text;
        }

        // The signature is the same for the three modes, with parameters used by mode: lod is the
        // bias for "bias" and the level for "lod", while dx and dy matter for "grad". Branches go
        // from exact names to the Shadow suffix and end with the integer kinds.
        core::String LibrarySampleFunction(const LibraryTextureKind& kind, core::StringView mode, core::StringView name,
            core::Array<core::String>& needs)
        {
            core::String text = core::FormatToString("{0} {1}({2} t, SamplerState s, uint i, {3} p, float lod, {4} dx, {4} dy, {5} offset)\n{{\n",
                kind.result, name, kind.texture, kind.coordinate, kind.derivative, kind.offset);
            const core::StringView kindName(kind.name);
            const bool integer = kind.name[0] == 'i' || kind.name[0] == 'u';
            const bool bias = mode.Equals("bias");
            const bool lod = mode.Equals("lod");
            if (kindName.Equals("2D") || kindName.Equals("Cube"))
            {
                needs.PushBack(core::String("_webgl_swizzle"));
                core::Format(text, "\treturn _webgl_swizzle({0}, i);\n}}\n", SampleCall(kindName, mode, "p", "offset"));
                return text;
            }
            if (kindName.Equals("2DArray"))
            {
                needs.PushBack(core::String("_webgl_swizzle"));
                // The layer is rounded explicitly by GLSL's rule, so 1.4 selects layer 1 and 1.5
                // layer 2.
                core::Format(text, "\treturn _webgl_swizzle({0}, i);\n}}\n", SampleCall(kindName, mode, "float3(p.xy, floor(p.z + 0.5))", "offset"));
                return text;
            }
            if (kindName.Equals("3D"))
            {
                needs.PushBack(core::String("_webgl_swizzle"));
                needs.PushBack(core::String("_webgl_wrap_layer"));
                // Blends two slices by hand. With depth 4 and p.z = 0.5, z is 1.5: filtered,
                // slices 1 and 2 mix with f = 0.5; unfiltered, slice 2 is taken and f = 0 cancels
                // the second sample. Both slice numbers are wrapped separately, so under repeat
                // slice 3 blends with slice 0.
                text += "\tuint w, h, d, levels;\n\tt.GetDimensions(0, w, h, d, levels);\n"
                        "\tuint wrap = (asuint(_webgl_samplers[i]).z >> 4) & 3u;\n"
                        "\tbool filtered = (asuint(_webgl_samplers[i]).y & 1u) != 0u;\n"
                        "\tfloat z = p.z * d - 0.5 + offset.z;\n"
                        "\tfloat z0 = filtered ? floor(z) : floor(z + 0.5);\n"
                        "\tfloat f = filtered ? z - z0 : 0.0;\n"
                        "\tfloat3 c0 = float3(p.xy, _webgl_wrap_layer(z0, d, wrap));\n"
                        "\tfloat3 c1 = float3(p.xy, _webgl_wrap_layer(z0 + 1.0, d, wrap));\n";
                core::String a = SampleCall(kindName, mode, "c0", "offset.xy");
                core::String b = SampleCall(kindName, mode, "c1", "offset.xy");
                // The 3D kind has float3 derivatives, but SampleGrad on an array texture expects
                // float2. The call text is therefore patched; the bias and lod forms do not
                // contain "dx, dy".
                if (!bias && !lod)
                {
                    a = LibraryReplace(a.Data(), "dx, dy", "dx.xy, dy.xy");
                    b = LibraryReplace(b.Data(), "dx, dy", "dx.xy, dy.xy");
                }
                core::Format(text, "\tfloat4 a = {0};\n\tfloat4 b = {1};\n\treturn _webgl_swizzle(lerp(a, b, f), i);\n}}\n", a, b);
                return text;
            }
            if (LibraryEndsWith(kindName, "Shadow"))
            {
                const bool cube = kindName.Equals("CubeShadow");
                const bool array = kindName.Equals("2DArrayShadow");
                // The level is worked out in the shader, because the shadow functions choose
                // levels themselves. The unclamped query is needed: a lambda at or below zero
                // tells _webgl_shadow_levels that the texture is magnified.
                if (bias)
                    core::Format(text, "\tfloat lambda = t.CalculateLevelOfDetailUnclamped(s, {0}) + lod;\n", cube ? "p.xyz" : "p.xy");
                else if (lod)
                    text += "\tfloat lambda = lod;\n";
                else
                {
                    text += array ? "\tuint gw, gh, gd, gl;\n\tt.GetDimensions(0, gw, gh, gd, gl);\n" : "\tuint gw, gh, gl;\n\tt.GetDimensions(0, gw, gh, gl);\n";
                    // Derivatives are scaled to texels before the logarithm: a step of 1/128 on a
                    // texture 512 wide covers 4 texels, so lambda is 2. A cube face spans two
                    // units of direction at major axis 1, hence the factor 0.5 and the division by
                    // the largest component.
                    if (cube)
                        text += "\tfloat lambda = log2(max(length(dx), length(dy)) * gw * 0.5 / max(max(abs(p.x), abs(p.y)), abs(p.z)));\n";
                    else
                        text += "\tfloat2 gs = float2(gw, gh);\n\tfloat lambda = log2(max(length(dx * gs), length(dy * gs)));\n";
                }
                if (cube)
                {
                    needs.PushBack(core::String("_webgl_shadow_cube"));
                    text += "\treturn _webgl_shadow_cube(t, s, i, p.xyz, p.w, lambda);\n}\n";
                }
                else
                {
                    needs.PushBack(core::String("_webgl_shadow"));
                    // The reference is the last component: p.w for an array, whose p.z is the
                    // layer, and p.z for a plain 2D texture.
                    text += array ? "\treturn _webgl_shadow(t, s, i, p.xy, floor(p.z + 0.5), p.w, offset, lambda);\n}\n"
                                  : "\treturn _webgl_shadow(t, s, i, p.xy, p.z, offset, lambda);\n}\n";
                }
                return text;
            }
            // With the present table just the integer kinds get past this point. A new float kind
            // without a branch above would be reported as unknown.
            if (!integer)
                return core::String();
            needs.PushBack(core::String("_webgl_integer"));
            const bool isCube = LibraryEndsWith(kindName, "Cube");
            const bool coordinate2 = core::StringView(kind.coordinate).Equals("float2");
            const char* p3 = kind.dimensions == 3 || isCube ? "p" : "float3(p, 0.0)";
            const char* o3 = core::StringView(kind.offset).Equals("int3") ? "offset" : "int3(offset, 0)";
            // This number is the kind argument that the _webgl_integer functions test: 0 for 2D, 1
            // for 3D, 2 for an array, 3 for a cube. The two sides must change together.
            const uint32_t number = LibraryEndsWith(kindName, "3D") ? 1 : LibraryEndsWith(kindName, "2DArray") ? 2 : isCube ? 3 : 0;
            if (bias)
            {
                // Chooses the coordinate whose screen derivatives measure the texture footprint. A
                // cube direction is divided by its largest component and halved, so that a face
                // spans one unit like ordinary coordinates. The array layer is left out because it
                // is an index, not a distance.
                const char* q = isCube ? "p / max(max(abs(p.x), abs(p.y)), abs(p.z)) * 0.5"
                                : coordinate2 ? "float3(p, 0.0)"
                                : LibraryEndsWith(kindName, "2DArray") ? "float3(p.xy, 0.0)"
                                                                       : "p";
                core::Format(text, "\tfloat3 q = {0};\n\tfloat lambda = _webgl_integer_lambda(t, i, ddx(q), ddy(q), {1}u) + lod;\n", q, number);
            }
            else if (lod)
                text += "\tfloat lambda = lod;\n";
            else
            {
                const bool derivative2 = core::StringView(kind.derivative).Equals("float2");
                // _webgl_integer_lambda takes float3 derivatives, so the two-component ones are
                // widened with a zero that adds nothing to the length.
                core::Format(text, "\tfloat lambda = _webgl_integer_lambda(t, i, {0}, {1}, {2}u);\n", derivative2 ? "float3(dx, 0.0)" : "dx",
                    derivative2 ? "float3(dy, 0.0)" : "dy", number);
            }
            core::Format(text, "\treturn {0}(_webgl_integer_sample(t, i, {1}, {2}, {3}u, lambda));\n}}\n", kind.name[0] == 'i' ? "asint" : "", p3,
                o3, number);
            return text;
        }
    }

    // Returns an expression, not a statement, and relies on the surrounding function to name its
    // variables t, s, lod, dx and dy. For kind 2D, mode "lod", coordinates "p" and offset "offset"
    // it gives "t.SampleLevel(s, p, lod, offset)". Any mode other than bias or lod is treated as
    // grad.
    core::String SampleCall(core::StringView kind, core::StringView mode, core::StringView coordinates, core::StringView offset)
    {
        core::String offsetText;
        // The sampling methods of TextureCube have no offset parameter, so the argument is dropped
        // together with its comma.
        if (!kind.Equals("Cube"))
            offsetText = core::FormatToString(", {0}", offset);
        if (mode.Equals("bias"))
            return core::FormatToString("t.SampleBias(s, {0}, lod{1})", coordinates, offsetText);
        if (mode.Equals("lod"))
            return core::FormatToString("t.SampleLevel(s, {0}, lod{1})", coordinates, offsetText);
        return core::FormatToString("t.SampleGrad(s, {0}, dx, dy{1})", coordinates, offsetText);
    }

    // Takes a name apart: "_webgl_sample_2DArray_lod" gives operation "sample", kind "2DArray" and
    // mode "lod", while size and fetch names end with the kind. The first seven characters are
    // skipped without a check, so the caller must have matched the prefix. A name that does not
    // parse returns an empty string and leaves needs untouched.
    core::String GenerateTextureFunction(core::StringView name, core::Array<core::String>& needs)
    {
        if (name.Length() <= 7)
            return core::String();
        const core::StringView rest(name.Begin() + 7, name.End());
        const char* underscore = rest.Begin();
        while (underscore != rest.End() && *underscore != '_')
            ++underscore;
        if (underscore == rest.End())
            return core::String();
        const core::StringView operation(rest.Begin(), underscore);
        core::StringView kindName(underscore + 1, rest.End());
        core::StringView mode;
        if (operation.Equals("sample"))
        {
            const char* last = rest.End();
            // Searches backwards for the underscore before the mode. Reaching the start of the
            // kind means there is no mode, as in "_webgl_sample_2D", and the name is refused.
            while (last != underscore + 1 && last[-1] != '_')
                --last;
            if (last == underscore + 1)
                return core::String();
            kindName = core::StringView(underscore + 1, last - 1);
            mode = core::StringView(last, rest.End());
            if (!mode.Equals("bias") && !mode.Equals("grad") && !mode.Equals("lod"))
                return core::String();
        }
        else if (!operation.Equals("size") && !operation.Equals("fetch"))
            return core::String();
        const LibraryTextureKind* kind = nullptr;
        // Names are compared in full, so "2D" does not pick up "i2D" or "2DShadow". They are
        // unique in the table, which is why the loop can run on after a match.
        for (const LibraryTextureKind& candidate : LibraryTextureKinds)
            if (kindName.Equals(candidate.name))
                kind = &candidate;
        if (kind == nullptr)
            return core::String();
        if (operation.Equals("size"))
            return LibrarySizeFunction(*kind, name, needs);
        if (operation.Equals("fetch"))
            return LibraryFetchFunction(*kind, name, needs);
        return LibrarySampleFunction(*kind, mode, name, needs);
    }

    // Tries the fixed rows first and the generated texture functions second. An empty result means
    // the name belongs to neither; otherwise needs has gained the direct dependencies, whose own
    // needs must be looked up in turn.
    core::String LookUpLibraryFunction(core::StringView name, core::Array<core::String>& needs)
    {
        core::String row = LibraryRow(name, needs);
        if (!row.IsEmpty())
            return row;
        // The argument longer is the prefix length minus one, so the test ensures that the name
        // holds the whole prefix before a view of it is made. The two must be changed together.
        auto startsWith = [&name](const char* prefix, uint64_t longer) {
            const uint64_t length = __builtin_strlen(prefix);
            return name.Length() > longer && core::StringView(name.Begin(), name.Begin() + length).Equals(prefix);
        };
        // The trailing underscore keeps "_webgl_fetch", the attribute row, apart from texture
        // names such as "_webgl_fetch_2D".
        if (startsWith("_webgl_sample_", 13) || startsWith("_webgl_fetch_", 12) || startsWith("_webgl_size_", 11))
            return GenerateTextureFunction(name, needs);
        return core::String();
    }
}
