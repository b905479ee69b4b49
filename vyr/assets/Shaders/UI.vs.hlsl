// The user interface's sprites: textured quads tinted by their vertex colour.
// Positions are canvas pixels; g_ViewProj is a row-vector projection.
cbuffer c_Scene : register(b0)
{
    float4x4 g_ViewProj;
};

struct SpriteVertex
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

SpriteVertex Main(float2 position : POSITION, float2 uv : TEXCOORD0, float4 colour : COLOR0)
{
    SpriteVertex output;
    output.position = mul(float4(position, 0.0, 1.0), g_ViewProj);
    output.uv = uv;
    output.colour = colour;
    return output;
}
