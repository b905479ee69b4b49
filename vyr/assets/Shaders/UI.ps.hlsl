// The texture's colour times the vertex colour (the tint; white for text).
Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);

float4 Main(float4 position : SV_POSITION, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_TARGET
{
    return g_Texture.Sample(g_Sampler, uv) * colour;
}
