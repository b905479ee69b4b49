// Query values and the parameter queries: the kinds of getParameter's
// answers, parameters by version and extension, the drawing buffer's bits,
// getIndexedParameter's ranges, getVertexAttrib and the GL type of GLSL types.

#include "ContextTestSupport.h"

#include "browser/webgl/glsl/Type.h"

#include <gtest/gtest.h>

namespace parameter_query_tests
{
using namespace webgl_test;

TEST(WebGLValue, KindsAndMoves)
{
    // The constructor picks the kind from the argument's static type: int32_t gives Int, uint32_t
    // Enum, uint64_t Int64 and double Float. The casts are therefore part of the test, and
    // changing one changes the kind.
    EXPECT_EQ(Value().kind, Value::Null);
    EXPECT_EQ(Value(true).kind, Value::Boolean);
    EXPECT_EQ(Value(int32_t(-3)).Signed(), -3);
    EXPECT_EQ(Value(int32_t(-3)).kind, Value::Int);
    // An unsigned 32-bit value must widen with zeros. A sign extension would store
    // 0xFFFFFFFFFFFFFFFF here instead of 4294967295.
    EXPECT_EQ(Value(uint32_t(0xFFFFFFFFu)).integer, 0xFFFFFFFFu);
    EXPECT_EQ(Value(uint32_t(1)).kind, Value::Enum);
    EXPECT_EQ(Value(uint64_t(1)).kind, Value::Int64);
    EXPECT_EQ(Value(1.5).kind, Value::Float);

    // The cast selects the object constructor. A null object keeps the kind ObjectRef, which sets
    // "nothing is bound" apart from the Null kind of a refused query.
    Value none(static_cast<Object*>(nullptr));
    EXPECT_EQ(none.kind, Value::ObjectRef);
    EXPECT_FALSE(none.object);

    core::RCPtr<Buffer> buffer = core::MakeRCPtr<Buffer>(uint64_t(1), false);
    Value held(buffer.Get());
    // The value takes a reference of its own, next to the one the local pointer holds.
    EXPECT_EQ(buffer->RefCount(), 2u);
    Value moved(std::move(held));
    // The moved-from value is read on purpose: the move must hand over the reference and leave
    // null behind, so the count stays at 2 and does not reach 3.
    EXPECT_FALSE(held.object);
    EXPECT_EQ(buffer->RefCount(), 2u);
    {
        // This value takes the reference over and drops it at the closing brace, which brings the
        // count from 2 to 1. The emptied values must not release it again when the test ends.
        Value gone(std::move(moved));
    }
    EXPECT_EQ(buffer->RefCount(), 1u);

    const int32_t ints[3] = {1, -2, 3};
    Value array = Value::FromInts(ints, 3);
    EXPECT_EQ(array.kind, Value::Ints);
    ASSERT_EQ(array.ints.Count(), 3u);
    EXPECT_EQ(array.ints[1], -2);
}

TEST(WebGLParameterQueries, AnswersOfANewContext)
{
    // Width and height differ so that the viewport check below would notice them swapped. The
    // third argument asks for a WebGL 2 context.
    Canvas canvas(5, 3, true);
    Context& context = *canvas.context;
    struct Case
    {
        uint32_t pname;
        uint8_t kind;
        uint64_t integer;
    };
    // Unsigned 32-bit answers such as the stencil mask share the kind Enum with true enums. Limits
    // that may pass the signed 32-bit range, such as 4294967295, come as Int64. The integer column
    // is not compared for Boolean and ObjectRef rows.
    const Case cases[] = {
        {0x0B93, Value::Enum, 0xFFFFFFFFu},  // STENCIL_VALUE_MASK
        {0x0B91, Value::Int, 0},             // STENCIL_CLEAR_VALUE
        {0x0B74, Value::Enum, 0x0201},       // DEPTH_FUNC
        {0x0BD0, Value::Boolean, 0},         // DITHER (flag checked below)
        {0x84E0, Value::Enum, 0x84C0},       // ACTIVE_TEXTURE
        {0x0D33, Value::Int, 16384},         // MAX_TEXTURE_SIZE
        {0x8A30, Value::Int64, 65536},       // MAX_UNIFORM_BLOCK_SIZE
        {0x8D6B, Value::Int64, 4294967295u}, // MAX_ELEMENT_INDEX
        {0x85B5, Value::ObjectRef, 0},       // VERTEX_ARRAY_BINDING: null for the default
        {0x8E25, Value::ObjectRef, 0},       // TRANSFORM_FEEDBACK_BINDING
        {0x8826, Value::Enum, 0},            // DRAW_BUFFER1 on the drawing buffer
        {0x8825, Value::Enum, 0x0405},       // DRAW_BUFFER0
        {0x0C02, Value::Enum, 0x0405},       // READ_BUFFER
        {0x8B9B, Value::Enum, gl::RGBA},     // IMPLEMENTATION_COLOR_READ_FORMAT
        {0x8B9A, Value::Enum, gl::UNSIGNED_BYTE},
        {0x0D55, Value::Int, 8},             // ALPHA_BITS
        {0x0D56, Value::Int, 24},            // DEPTH_BITS
        {0x0D57, Value::Int, 0},             // STENCIL_BITS
    };
    for (const Case& c : cases)
    {
        const Value value = context.GetParameter(c.pname);
        EXPECT_EQ(value.kind, c.kind) << std::hex << c.pname;
        if (c.kind == Value::ObjectRef)
        {
            EXPECT_FALSE(value.object) << std::hex << c.pname;
        }
        else if (c.kind != Value::Boolean)
        {
            EXPECT_EQ(value.integer, c.integer) << std::hex << c.pname;
        }
    }
    EXPECT_TRUE(context.GetParameter(0x0BD0).flag);
    // A recorded error stays until GetError reads it, so this one check covers the queries made so
    // far.
    EXPECT_EQ(context.GetError(), gl::NO_ERROR);

    const Value viewport = context.GetParameter(0x0BA2);
    ASSERT_EQ(viewport.kind, Value::Ints);
    ASSERT_EQ(viewport.ints.Count(), 4u);
    // The viewport lists its origin before its size, so entries 2 and 3 are the canvas's 5 and 3.
    EXPECT_EQ(viewport.ints[2], 5);
    EXPECT_EQ(viewport.ints[3], 3);
    const Value mask = context.GetParameter(0x0C23);
    ASSERT_EQ(mask.kind, Value::Bools);
    EXPECT_TRUE(mask.bools[3]);
    const Value formats = context.GetParameter(0x86A3);
    EXPECT_EQ(formats.kind, Value::Uints);
    // A list with no entries still has the kind Uints; it is not turned into Null.
    EXPECT_TRUE(formats.uints.IsEmpty());
    EXPECT_EQ(context.GetParameter(0x1F02).text, core::String("WebGL 2.0 (OpenGL ES 3.0 Veskarind)"));
    EXPECT_EQ(context.GetParameter(0x0B70).floats[1], 1.0f);
}

TEST(WebGLParameterQueries, ParametersByVersionAndExtension)
{
    // All steps share this WebGL 1 context, and an extension stays enabled once a step has enabled
    // it.
    Canvas canvas(1, 1);
    Context& context = *canvas.context;
    struct Step
    {
        int enable; // extension enabled before the query, -1 none
        uint32_t pname;
        uint32_t error;
    };
    // The order of the rows matters. DRAW_BUFFER1 answers in the third row only because the second
    // enabled WEBGL_draw_buffers, and 0x85B5 is refused first and answered once its extension is
    // on.
    const Step steps[] = {
        {-1, 0x8824, gl::INVALID_ENUM}, // MAX_DRAW_BUFFERS
        {int(Extension::WEBGL_draw_buffers), 0x8824, gl::NO_ERROR},
        {-1, 0x8826, gl::NO_ERROR},     // DRAW_BUFFER1 now answers
        {-1, 0x0CF2, gl::INVALID_ENUM}, // UNPACK_ROW_LENGTH
        {-1, 0x85B5, gl::INVALID_ENUM},
        {int(Extension::OES_vertex_array_object), 0x85B5, gl::NO_ERROR},
        {-1, 0x9246, gl::INVALID_ENUM}, // UNMASKED_RENDERER_WEBGL
        {int(Extension::WEBGL_debug_renderer_info), 0x9246, gl::NO_ERROR},
        {-1, 0x84FF, gl::INVALID_ENUM},
        {int(Extension::EXT_texture_filter_anisotropic), 0x84FF, gl::NO_ERROR},
        {-1, 0x8B8B, gl::INVALID_ENUM},
        {-1, 0x8A32, gl::INVALID_ENUM},
        {-1, 0x1234, gl::INVALID_ENUM},
    };
    for (const Step& step : steps)
    {
        // The guard keeps -1 from being cast, which would ask for extension 4294967295.
        if (step.enable >= 0)
            context.EnableExtension(uint32_t(step.enable));
        const Value value = context.GetParameter(step.pname);
        // Reading the error also clears it, so one step's refusal does not leak into the next.
        EXPECT_EQ(context.GetError(), step.error) << std::hex << step.pname;
        // Ties the two results together: a refused query gives Null, and an answered one gives
        // some other kind even if its value is 0 or a null object.
        EXPECT_EQ(value.kind == Value::Null, step.error != gl::NO_ERROR) << std::hex << step.pname;
    }
    EXPECT_EQ(context.GetParameter(0x8824).Signed(), 8);
    EXPECT_FALSE(context.GetParameter(0x9246).text.IsEmpty());
}

TEST(WebGLParameterQueries, DrawingBufferBitsFollowTheAttributes)
{
    struct Case
    {
        bool alpha, depth, stencil;
        int64_t alphaBits, depthBits, stencilBits;
    };
    const Case cases[] = {
        {true, true, false, 8, 24, 0},
        {false, false, true, 0, 0, 8},
        {true, true, true, 8, 24, 8},
    };
    for (const Case& c : cases)
    {
        // The attributes must be set before the canvas is made, so each case builds its own
        // context.
        ContextAttributes attributes;
        attributes.alpha = c.alpha;
        attributes.depth = c.depth;
        attributes.stencil = c.stencil;
        Canvas canvas(1, 1, false, attributes);
        EXPECT_EQ(canvas.context->GetParameter(0x0D52).Signed(), 8);
        EXPECT_EQ(canvas.context->GetParameter(0x0D55).Signed(), c.alphaBits);
        // The bits follow what was asked for, not what was allocated. With stencil alone the depth
        // answer is 0, although the texture checked below holds both.
        EXPECT_EQ(canvas.context->GetParameter(0x0D56).Signed(), c.depthBits);
        EXPECT_EQ(canvas.context->GetParameter(0x0D57).Signed(), c.stencilBits);
        // Stencil alone still gives a depth-stencil texture.
        EXPECT_EQ(bool(canvas.S().depthStencilBuffer), c.depth || c.stencil);
    }
}

TEST(WebGLParameterQueries, IndexedParameters)
{
    Canvas canvas(1, 1, true);
    Context& context = *canvas.context;
    core::RCPtr<Buffer> buffer = core::MakeRCPtr<Buffer>(canvas.S().id, false);
    // Written straight into the state, so only the query is under test. The fields are the buffer,
    // the offset 256 and the size 64, and 23 is the last of the 24 bindings.
    canvas.S().uniformBufferBindings[23] = {buffer, 256, 64};
    EXPECT_EQ(context.GetIndexedParameter(0x8A28, 23).object.Get(), buffer.Get());
    EXPECT_EQ(context.GetIndexedParameter(0x8A29, 23).integer, 256u);
    EXPECT_EQ(context.GetIndexedParameter(0x8A2A, 23).kind, Value::Int64);
    struct Case
    {
        uint32_t target, index, error;
    };
    // Each index limit is tried at its edge: 24 is one past the uniform bindings, and the second
    // target takes 3 but refuses 4. An unknown target is an enum error even with index 0.
    const Case cases[] = {
        {0x8A28, 24, gl::INVALID_VALUE},
        {0x8C85, 4, gl::INVALID_VALUE},
        {0x8C85, 3, gl::NO_ERROR},
        {0x1234, 0, gl::INVALID_ENUM},
    };
    for (const Case& c : cases)
    {
        context.GetIndexedParameter(c.target, c.index);
        EXPECT_EQ(context.GetError(), c.error) << std::hex << c.target << " " << c.index;
    }
}

TEST(WebGLParameterQueries, VertexAttribAnswers)
{
    Canvas webgl1(1, 1);
    Canvas webgl2(1, 1, true);
    VertexAttribValue value;
    // The type stored with the value chooses the kind of the answer. INT gives Ints below, while
    // the untouched attribute of the WebGL 1 context answers Floats.
    value.type = gl::INT;
    const int32_t ints[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        value.ints[i] = ints[i];
    webgl2.S().vertexAttribValues[0] = value;
    const Value current = webgl2.context->GetVertexAttrib(0, 0x8626);
    ASSERT_EQ(current.kind, Value::Ints);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(current.ints[uint64_t(i)], ints[i]);
    EXPECT_EQ(webgl1.context->GetVertexAttrib(0, 0x8626).kind, Value::Floats);
    // No pointer was ever set, so this is the attribute's initial size.
    EXPECT_EQ(webgl1.context->GetVertexAttrib(0, 0x8623).Signed(), 4);

    struct Case
    {
        bool webgl2;
        uint32_t index, pname, error;
    };
    // The two DIVISOR rows differ in version alone: WebGL 2 answers without an extension. Index 16
    // is one past the last of the 16 attributes.
    const Case cases[] = {
        {false, 16, 0x8622, gl::INVALID_VALUE},
        {false, 0, 0x88FD, gl::INVALID_ENUM}, // INTEGER is WebGL 2's
        {false, 0, 0x88FE, gl::INVALID_ENUM}, // DIVISOR needs ANGLE_instanced_arrays
        {true, 0, 0x88FE, gl::NO_ERROR},
        {true, 0, 0x1234, gl::INVALID_ENUM},
    };
    for (const Case& c : cases)
    {
        Context& context = c.webgl2 ? *webgl2.context : *webgl1.context;
        context.GetVertexAttrib(c.index, c.pname);
        EXPECT_EQ(context.GetError(), c.error) << std::hex << c.pname;
    }
}

TEST(WebGLParameterQueries, GLTypesOfGLSLTypes)
{
    using namespace browser::webgl::glsl;
    struct Case
    {
        Type type;
        uint32_t gl;
    };
    // Samplers are written as scalars, and matrices that are not square have GL types of their
    // own. Void and Struct have no single GL type and give 0, so a caller must treat 0 as "none".
    const Case cases[] = {
        {Type::Scalar(BasicType::Bool), 0x8B56},
        {Type::Vector(BasicType::Bool, 4), 0x8B59},
        {Type::Vector(BasicType::Int, 3), 0x8B54},
        {Type::Vector(BasicType::Uint, 2), 0x8DC6},
        {Type::Scalar(BasicType::Float), 0x1406},
        {Type::Vector(BasicType::Float, 4), 0x8B52},
        {Type::Matrix(3, 3), 0x8B5B},
        {Type::Matrix(2, 3), 0x8B65},
        {Type::Matrix(4, 3), 0x8B6A},
        {Type::Scalar(BasicType::SamplerCubeShadow), 0x8DC5},
        {Type::Scalar(BasicType::USampler2DArray), 0x8DD7},
        {Type::Scalar(BasicType::Void), 0},
        {Type::Scalar(BasicType::Struct), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GLTypeOf(c.type), c.gl) << uint32_t(c.type.basic);
}
}
