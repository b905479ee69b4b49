// Beside the pixel shader that includes it.
#define TINT_COLOUR float4(1.0, 0.5, 0.25, 1.0)
