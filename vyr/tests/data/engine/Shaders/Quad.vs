// A vertex shader of the asset tests. Its include is written in angle
// brackets, so it is looked for from the root of the file system.
#include <Shaders/Common.hlsli>

cbuffer c_Scene : register(b0)
{
    float4x4 g_ViewProj;
};

float4 Main(float2 position : POSITION) : SV_POSITION
{
    return mul(float4(position * QUAD_SCALE, 0.0, 1.0), g_ViewProj);
}
