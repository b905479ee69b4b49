// Shared by the test shaders: one vertex and one pixel shader include it, so
// the asset tests can see that it is read once.
#define QUAD_SCALE 2.0
