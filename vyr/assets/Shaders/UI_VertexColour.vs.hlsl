// The user interface's untextured geometry (filled and outlined rectangles),
// coloured per vertex. Positions are canvas pixels; g_ViewProj is a
// row-vector projection.
cbuffer c_Scene : register(b0)
{
    float4x4 g_ViewProj;
};

struct ColourVertex
{
    float4 position : SV_POSITION;
    float4 colour : COLOR0;
};

ColourVertex Main(float2 position : POSITION, float4 colour : COLOR0)
{
    ColourVertex output;
    output.position = mul(float4(position, 0.0, 1.0), g_ViewProj);
    output.colour = colour;
    return output;
}
