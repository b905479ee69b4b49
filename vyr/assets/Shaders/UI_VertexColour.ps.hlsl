// The vertex colour as it is.
float4 Main(float4 position : SV_POSITION, float4 colour : COLOR0) : SV_TARGET
{
    return colour;
}
