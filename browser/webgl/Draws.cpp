// Draws: the draw-time checks, the translation of the blend, depth and
// stencil state into the device's pipeline key, the buffer textures that
// vertices are pulled from, and the recording of drawArrays and
// drawElements in all their forms as non-indexed GPU draws.

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "browser/webgl/glsl/Hlsl.h"
#include "core/Format.h"
#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace browser::webgl
{
    namespace g3d = vyr::g3d;

    namespace
    {
        // GPU draws above this many vertices are refused: the counts of
        // hostile calls (points times 6, per instance times instances) are
        // computed in 64 bits and never wrapped.
        constexpr uint64_t DrawsMaxVertices = 0xFFFFFFFFu;

        // Any type other than the two wider ones gives 1. Draw relies on this for drawArrays,
        // which passes type 0: the size is then 1 and the modulo in its alignment check cannot
        // divide by zero.
        uint32_t DrawsIndexSize(uint32_t type) noexcept
        {
            return type == gl::UNSIGNED_INT ? 4 : (type == gl::UNSIGNED_SHORT ? 2 : 1);
        }

        // Gives the vertices one instance takes once it is unrolled into a plain list. A point
        // becomes two triangles (6), a line loop has n segments, a line strip n - 1, and a
        // triangle strip or fan n - 2 triangles. A strip of 5 gives 3 * 5 - 6 = 9, three
        // triangles. Incomplete primitives are dropped: 7 vertices of separate triangles give 6.
        // The tests for small n keep the unsigned subtractions from wrapping to a huge count.
        uint64_t DrawsVerticesPerInstance(uint32_t mode, uint64_t n) noexcept
        {
            switch (mode)
            {
            case 0:
                return 6 * n;
            case 1:
                return n & ~uint64_t(1);
            case 2:
                return n < 2 ? 0 : 2 * n;
            case 3:
                return n < 2 ? 0 : 2 * n - 2;
            case 4:
                return n / 3 * 3;
            default:
                return n < 3 ? 0 : 3 * n - 6;
            }
        }

        // GL's plain addition falls into the default, as does any value that is not one of the
        // four listed equations.
        uint8_t DrawsBlendOp(uint32_t equation) noexcept
        {
            switch (equation)
            {
            case 0x800A:
                return uint8_t(g3d::BlendOp::Subtract);
            case 0x800B:
                return uint8_t(g3d::BlendOp::ReverseSubtract);
            case 0x8007:
                return uint8_t(g3d::BlendOp::Min);
            case 0x8008:
                return uint8_t(g3d::BlendOp::Max);
            default:
                return uint8_t(g3d::BlendOp::Add);
            }
        }

        // Turns a GL comparison into the device's code by table position: LEQUAL (0x0203) is entry
        // 3 and gives 5. A value outside the eight GL functions gives 1, the code for ALWAYS.
        // TranslateStencilFunc writes the same codes as bare numbers, so the two must stay in
        // step.
        uint8_t DrawsCompare(uint32_t func) noexcept
        {
            static const uint8_t codes[8] = {0, 4, 2, 5, 6, 3, 7, 1}; // NEVER .. ALWAYS
            return func >= 0x0200 && func <= 0x0207 ? codes[func - 0x0200] : 1;
        }

        // KEEP and unknown values give 0. TranslateStencil also writes two of these codes as
        // literals, 0 for keep and 5 for invert, so renumbering here means changing it there as
        // well.
        uint8_t DrawsStencilOp(uint32_t op) noexcept
        {
            switch (op)
            {
            case 0:
                return 1;
            case 0x1E01:
                return 2;
            case 0x1E02:
                return 3;
            case 0x1E03:
                return 4;
            case 0x150A:
                return 5;
            case 0x8507:
                return 6;
            case 0x8508:
                return 7;
            default:
                return 0;
            }
        }

        // True for the factors computed from the shader's own output: source colour, source alpha,
        // their complements and the saturate factor. TranslateBlend may not scale the shader
        // output while one of these is in use, because the factor would change with it.
        bool DrawsIsSourceDependent(uint32_t f) noexcept { return f >= 0x0300 && f <= 0x0303 ? true : f == 0x0308; }
        bool DrawsIsConstant(uint32_t f) noexcept { return f >= 0x8001 && f <= 0x8004; }

        // Writes four bytes in the machine's own order through memcpy, so the offset needs no
        // alignment. Nothing checks the bounds: the caller must keep offset + 4 inside the block.
        void DrawsPut32(uint8_t* bytes, uint64_t offset, uint32_t value) noexcept { std::memcpy(bytes + offset, &value, 4); }
        void DrawsPutF(uint8_t* bytes, uint64_t offset, float value) noexcept { std::memcpy(bytes + offset, &value, 4); }

        bool DrawsIsIntegerType(glsl::BasicType basic) noexcept
        {
            return basic == glsl::BasicType::Int || basic == glsl::BasicType::Uint;
        }

        // The range test leans on the order of the BasicType enumeration: every type between these
        // two ends counts as an integer sampler. A sampler type added in between changes the
        // answer here and in CheckSamplerTypes, which tests parts of the same range.
        bool DrawsIntegerSampler(glsl::BasicType basic) noexcept
        {
            return basic >= glsl::BasicType::ISampler2D && basic <= glsl::BasicType::USampler2DArray;
        }

        bool DrawsShadowSampler(glsl::BasicType basic) noexcept
        {
            return basic >= glsl::BasicType::Sampler2DShadow && basic <= glsl::BasicType::Sampler2DArrayShadow;
        }
    }

    // A target without alpha must behave as if its alpha were 1, so the destination alpha factor
    // becomes code 1 (one) and its complement code 0 (zero). Constant factors have no code of
    // their own here; TranslateBlend carries a source-side constant in the shader's output scale
    // when the state allows it.
    uint8_t BlendColorFactor(uint32_t f, bool hasAlpha) noexcept
    {
        switch (f)
        {
        case 0:
            return 0;
        case 1:
            return 1;
        case 0x0300:
            return 2;
        case 0x0301:
            return 3;
        case 0x0302:
            return 4;
        case 0x0303:
            return 5;
        case 0x0304:
            return hasAlpha ? 8 : 1;
        case 0x0305:
            return hasAlpha ? 9 : 0;
        case 0x0306:
            return 6;
        case 0x0307:
            return 7;
        case 0x0308:
            return 4;
        case 0x8001:
        case 0x8003:
            return 1;
        default:
            return 0;
        }
    }

    // In the alpha channel a colour factor and its alpha counterpart read the same value, so pairs
    // such as 0x0300 and 0x0302 share one code. The result is a code for the separate alpha factor
    // set and must not be mixed with those of BlendColorFactor: source alpha is 2 here but 4
    // there.
    uint8_t BlendAlphaFactor(uint32_t f, bool hasAlpha) noexcept
    {
        switch (f)
        {
        case 0:
            return 0;
        case 1:
            return 1;
        case 0x0300:
        case 0x0302:
        case 0x0308:
            return 2;
        case 0x0301:
        case 0x0303:
            return 3;
        case 0x0304:
        case 0x0306:
            return hasAlpha ? 4 : 1;
        case 0x0305:
        case 0x0307:
            return hasAlpha ? 5 : 0;
        case 0x8001:
        case 0x8003:
            return 1;
        default:
            return 0;
        }
    }

    // Fills the blend part of the key and the four factors in scale, which Draw hands to the pixel
    // shader. Later steps overwrite earlier ones: defaults first, then the blend state, then the
    // colour mask, which has to win. Integer targets cannot blend, so they leave with the
    // defaults. All of scale is written before any return, so the caller need not initialise it.
    void Context::State::TranslateBlend(PipelineKey& key, bool allHaveAlpha, bool anyInteger, bool clampConstant,
                                        float scale[4]) const noexcept
    {
        // 1.
        for (int i = 0; i < 4; ++i)
            scale[i] = 1.0f;
        key.blendEnabled = 0;
        key.colourSource = uint8_t(g3d::BlendFactor::One);
        key.colourDestination = uint8_t(g3d::BlendFactor::Zero);
        key.colourOp = 0;
        key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        key.alphaDestination = uint8_t(g3d::AlphaBlendFactor::Zero);
        key.alphaOp = 0;
        // 2.
        if (anyInteger)
            return;
        // 3.
        if (blend)
        {
            key.blendEnabled = 1;
            key.colourSource = BlendColorFactor(blendSrcRGB, allHaveAlpha);
            key.colourDestination = BlendColorFactor(blendDstRGB, allHaveAlpha);
            key.alphaSource = BlendAlphaFactor(blendSrcAlpha, allHaveAlpha);
            key.alphaDestination = BlendAlphaFactor(blendDstAlpha, allHaveAlpha);
            key.colourOp = DrawsBlendOp(blendEquationRGB);
            key.alphaOp = DrawsBlendOp(blendEquationAlpha);
            // A constant source factor can be multiplied into the shader output instead, provided
            // nothing else in the equation sees the output. With constant alpha 0.25 as source
            // factor and ONE as destination factor, scaling by 0.25 and blending ONE, ONE gives
            // the same sum. A destination factor of one minus source alpha would read the scaled
            // alpha, and Min and Max ignore factors, so both rule the move out.
            const bool movable = !DrawsIsSourceDependent(blendSrcRGB) && !DrawsIsSourceDependent(blendDstRGB) &&
                                 !DrawsIsSourceDependent(blendSrcAlpha) && !DrawsIsSourceDependent(blendDstAlpha) &&
                                 blendEquationRGB != 0x8007 && blendEquationRGB != 0x8008 &&
                                 blendEquationAlpha != 0x8007 && blendEquationAlpha != 0x8008;
            if (movable)
            {
                float constant[4];
                // The caller asks for clamping when the first target is not a floating-point one,
                // since GL limits the constant to 0..1 for fixed-point targets. Float targets keep
                // the value as it was set.
                for (int i = 0; i < 4; ++i)
                    constant[i] = clampConstant ? std::clamp(blendColor[i], 0.0f, 1.0f) : blendColor[i];
                // Only the source side moves. After the move the scale holds the constant, so the
                // factor must become One; leaving it would apply a factor twice.
                if (DrawsIsConstant(blendSrcRGB))
                {
                    for (int i = 0; i < 3; ++i)
                    {
                        switch (blendSrcRGB)
                        {
                        case 0x8001:
                            scale[i] = constant[i];
                            break;
                        case 0x8002:
                            scale[i] = 1.0f - constant[i];
                            break;
                        case 0x8003:
                            scale[i] = constant[3];
                            break;
                        default:
                            scale[i] = 1.0f - constant[3];
                            break;
                        }
                    }
                    key.colourSource = uint8_t(g3d::BlendFactor::One);
                }
                if (DrawsIsConstant(blendSrcAlpha))
                {
                    // For alpha, the constant colour and constant alpha factors both mean the
                    // constant's fourth component, so two cases cover all four values.
                    scale[3] = blendSrcAlpha == 0x8001 || blendSrcAlpha == 0x8003 ? constant[3] : 1.0f - constant[3];
                    key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
                }
            }
        }
        // 4.
        if (!colorMask[0] && !colorMask[1] && !colorMask[2])
        {
            // The colour mask is expressed through blending: source Zero and destination One write
            // back what the target already holds. The operation is reset as well, because a Min or
            // Max left by step 3 would ignore these factors and still change the target.
            key.blendEnabled = 1;
            key.colourSource = uint8_t(g3d::BlendFactor::Zero);
            key.colourDestination = uint8_t(g3d::BlendFactor::One);
            key.colourOp = 0;
        }
        // The alpha channel gets the same treatment on its own, so colour can still be written or
        // blended while alpha stays untouched. A target without alpha takes this path too,
        // whatever the mask says.
        if (!colorMask[3] || !allHaveAlpha)
        {
            key.blendEnabled = 1;
            key.alphaSource = uint8_t(g3d::AlphaBlendFactor::Zero);
            key.alphaDestination = uint8_t(g3d::AlphaBlendFactor::One);
            key.alphaOp = 0;
        }
    }

    // Rewrites a GL stencil test as a masked comparison with zero, for a texture that stores each
    // stencil value XORed with the key k. The comparison codes are 0 never, 1 always, 2 equal and
    // 3 not equal. A readMask of -1 means that any mask will do. The result tells whether the
    // rewritten test agrees with GL for every stored value; comparison and readMask are filled in
    // either way.
    bool TranslateStencilFunc(uint32_t func, uint32_t k, uint32_t r, uint32_t m, uint8_t& comparison,
                              int32_t& readMask) noexcept
    {
        switch (func)
        {
        case 0x0200:
            comparison = 0;
            readMask = -1;
            return true;
        case 0x0207:
            comparison = 1;
            readMask = -1;
            return true;
        case 0x0202:
        case 0x0205:
            comparison = func == 0x0202 ? 2 : 3;
            readMask = int32_t(m);
            // Stored bits are value XOR k, so value equals r under the mask exactly when stored
            // equals k XOR r. The device compares with zero, which is the same test only if k and
            // r agree in the masked bits.
            return ((k ^ r) & m) == 0;
        default:
            break;
        }
        readMask = int32_t(m);
        // The ordered comparisons need the real value, not its XORed form, so they are exact only
        // when the key has no bits under the mask.
        const bool keyFree = (k & m) == 0;
        const uint32_t t = r & m;
        const bool lessSide = func == 0x0201 || func == 0x0203; // LESS, LEQUAL
        // Each ordered test becomes a threshold on the masked value: LESS and LEQUAL pass when it
        // is at least c, GREATER and GEQUAL when it is below c. With t = 5, LESS (5 < value) gives
        // c = 6 and LEQUAL gives c = 5.
        const uint32_t c = func == 0x0201 ? t + 1 : (func == 0x0203 ? t : (func == 0x0204 ? t : t + 1));
        comparison = lessSide ? 3 : 2;
        // At these two ends the threshold lies outside 0..255 or at its floor, so the outcome is
        // fixed. With t = 255, LESS gives c = 256, which no 8-bit value reaches, so the code is
        // never; GEQUAL gives the same c and passes always.
        if (c == 0 || c == 256)
        {
            comparison = lessSide ? (c == 0 ? 1 : 0) : (c == 0 ? 0 : 1);
            readMask = -1;
            return keyFree;
        }
        // With c a power of two, being at least c means that some bit from c upwards is set. For
        // LESS with t = 127 and a full mask, c is 128 and the read mask becomes 0x80: non-zero
        // passes. For the opposite side, the same bits must all be zero.
        if ((c & (c - 1)) == 0)
        {
            readMask = int32_t((0u - c) & m);
            return keyFree;
        }
        // No single mask expresses other thresholds. For c = 3, the values 2 and 3 share bit 1,
        // yet only 3 should pass. The outputs then hold a test for zero or non-zero under the
        // whole mask, and the caller learns that it is not exact.
        return false;
    }

    // Describes the whole stencil state for a texture keyed with k, without changing any state.
    // The two faces must share one key, one read mask and one write mask, so most of the work is
    // to notice when their wishes collide. A collision only clears the exact flag: out is still
    // filled in, which lets Draw fall back on an inexact description.
    bool Context::State::TranslateStencil(uint8_t k, bool depthTestActive, StencilDescription& out) const noexcept
    {
        // Reference and masks come from the front face alone. That holds for both faces because
        // Draw refuses, in its step 7, a stencil draw whose front and back values differ.
        const uint32_t r = uint32_t(std::clamp(stencilFront.ref, 0, 255));
        const uint32_t M = stencilFront.valueMask & 0xFF;
        const uint32_t W = stencilFront.writeMask & 0xFF;
        // 1.
        out = StencilDescription();
        out.key = k;
        out.readMask = uint8_t(M);
        out.writeMask = uint8_t(W);
        bool exact = true;
        const StencilFaceState* faces[2] = {&stencilFront, &stencilBack};
        int32_t chosenMask = -1;
        int32_t demand = -1;
        for (int f = 0; f < 2; ++f)
        {
            // 2.
            const StencilFaceState& face = *faces[f];
            int32_t readMask = -1;
            // The call stands before the && on purpose: with exact on the left, a failure on the
            // front face would skip the call and leave the back comparison unset.
            exact = TranslateStencilFunc(face.func, k, r, M, out.comparison[f], readMask) && exact;
            if (readMask >= 0)
            {
                // A mask of -1 makes no demand. Two faces that each need a certain mask, but not
                // the same one, cannot both be served by the single device mask; the later one is
                // kept.
                if (chosenMask >= 0 && chosenMask != readMask)
                    exact = false;
                chosenMask = readMask;
            }
            // 3.
            const int failMode = face.func == 0x0207 ? 0 : (face.func == 0x0205 && M == 0xFF ? 1 : 2);
            // The modes tell what is known of the stored value when an operation runs: 0 it cannot
            // run, 1 the value equals r, 2 nothing. Passing EQUAL, or failing NOTEQUAL, with a
            // full mask proves that the value is r. ALWAYS cannot fail and NEVER cannot pass.
            const int passMode = face.func == 0x0200 ? 0 : (face.func == 0x0202 && M == 0xFF ? 1 : 2);
            // The depth-fail operation runs after a passed stencil test, so it knows as much as
            // the pass case. Without an active depth test it cannot run and places no demand on
            // the masks.
            const int depthFailMode = depthTestActive ? passMode : 0;
            const uint32_t ops[3] = {face.fail, face.depthFail, face.depthPass};
            const int modes[3] = {failMode, depthFailMode, passMode};
            uint8_t* outs[3] = {&out.fail[f], &out.depthFail[f], &out.depthPass[f]};
            // 4.
            for (int i = 0; i < 3; ++i)
            {
                const uint32_t op = ops[i];
                // KEEP and operations that cannot run must leave before the write mask demand is
                // recorded, or they would force a clash that does not exist.
                if (op == 0x1E00 || modes[i] == 0)
                {
                    *outs[i] = 0;
                    continue;
                }
                if (modes[i] == 1)
                {
                    // The old value is known to be r, so the new one can be worked out here.
                    // Increment and decrement stop at 255 and 0, while the wrapping forms go
                    // round: r = 0 decremented with wrap gives 255.
                    uint32_t v;
                    switch (op)
                    {
                    case 0:
                        v = 0;
                        break;
                    case 0x150A:
                        v = ~r & 0xFF;
                        break;
                    case 0x1E01:
                        v = r;
                        break;
                    case 0x1E02:
                        v = std::min<uint32_t>(r + 1, 255);
                        break;
                    case 0x1E03:
                        v = r == 0 ? 0 : r - 1;
                        break;
                    case 0x8507:
                        v = (r + 1) & 0xFF;
                        break;
                    default:
                        v = (r - 1) & 0xFF;
                        break;
                    }
                    // Only the bits that change matter, and flipping them works under any key,
                    // since inverting a bit of value XOR k inverts that bit of the value. With r =
                    // 4 and increment, v is 5, bits is 1, and an invert under write mask 1 turns 4
                    // into 5.
                    const uint32_t bits = (v ^ r) & W;
                    if (bits != 0)
                    {
                        *outs[i] = 5;
                        // One write mask serves all operations of both faces. Two operations that
                        // must flip different bits cannot be combined, so the description stops
                        // being exact.
                        if (demand >= 0 && demand != int32_t(bits))
                            exact = false;
                        demand = int32_t(bits);
                    }
                    else
                        *outs[i] = 0;
                    continue;
                }
                *outs[i] = DrawsStencilOp(op);
                // The device works on the keyed value with a reference of zero. Writing 0 stores
                // the value k, so ZERO is exact only if k has no writable bits, and REPLACE only
                // if k equals r in them. Invert works under any key. Increments and decrements
                // count on the real number and need k to be 0.
                if (op == 0)
                    exact = exact && (k & W) == 0;
                else if (op == 0x1E01)
                    exact = exact && ((r ^ k) & W) == 0;
                else if (op != 0x150A)
                    exact = exact && k == 0;
                // 5.
                if (demand >= 0 && demand != int32_t(W))
                    exact = false;
                // Operations on an unknown value need the full write mask of the state, which
                // conflicts with an operation that asked for its changed bits alone.
                demand = int32_t(W);
            }
        }
        // If no face asked for a particular mask, the masks set at the start stay, which are those
        // of the GL state.
        if (chosenMask >= 0)
            out.readMask = uint8_t(chosenMask);
        if (demand >= 0)
            out.writeMask = uint8_t(demand);
        // 6.
        out.exact = exact;
        return exact;
    }

    // GL writes no depth while the depth test is off, so the write flag depends on the test flag
    // and not on the depth mask alone. A null stencil turns the stencil part off; otherwise it
    // must be a description already filled by TranslateStencil.
    void Context::State::TranslateDepthStencil(PipelineKey& key, bool hasDepth, const StencilDescription* stencil) const noexcept
    {
        // 1.
        key.depthTestEnabled = depthTest && hasDepth;
        key.depthWriteEnabled = key.depthTestEnabled && depthMask;
        key.depthFunction = DrawsCompare(depthFunc);
        // 2.
        if (stencil == nullptr)
        {
            key.stencilEnabled = 0;
            return;
        }
        // 3.
        key.stencilEnabled = 1;
        key.unused0 = 1; // stencil writes: byte 6 is valid
        key.stencilReadMask = stencil->readMask;
        key.stencilWriteMask = stencil->writeMask;
        key.frontStencilFail = stencil->fail[0];
        key.frontDepthFail = stencil->depthFail[0];
        key.frontPass = stencil->depthPass[0];
        key.frontFunction = stencil->comparison[0];
        // The back face fields are written only when the faces differ. Otherwise they keep the
        // presets from Draw, so states that mean the same give the same key and can share a
        // pipeline state.
        if (stencil->comparison[1] != stencil->comparison[0] || stencil->fail[1] != stencil->fail[0] ||
            stencil->depthFail[1] != stencil->depthFail[0] || stencil->depthPass[1] != stencil->depthPass[0])
        {
            key.separateBackStencil = 1;
            key.backStencilFail = stencil->fail[1];
            key.backDepthFail = stencil->depthFail[1];
            key.backPass = stencil->depthPass[1];
            key.backFunction = stencil->comparison[1];
        }
    }

    // Bit i is set when colour output i has a destination: a draw buffer other than NONE and
    // something attached. The default framebuffer has just bit 0. Draw compares this mask with
    // what the shader writes, and CheckOutputAndAttributeTypes uses it to pick the attachments to
    // check.
    uint8_t Context::State::DrawBufferMask() const noexcept
    {
        if (!drawFramebuffer)
            return defaultDrawBuffer != 0 ? 1 : 0;
        uint8_t mask = 0;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const FramebufferAttachment& attachment = drawFramebuffer->attachments[i];
            if (drawFramebuffer->drawBuffers[i] != 0 && (attachment.texture || attachment.renderbuffer))
                mask |= uint8_t(1u << i);
        }
        return mask;
    }

    // Presents a buffer to the shaders as a texture of 32-bit words, in rows of up to 16384. An
    // unchanged buffer returns its cached texture at once. A changed one gets an upload recorded
    // in commands, which therefore has to happen before the draw that reads it is pushed. A first
    // use creates the texture with its contents. The result is null when the buffer needs more
    // than 16384 rows or the texture cannot be created.
    GPUTexture* BufferTexture(Device& device, Buffer& buffer, core::Array<GPUCommand>& commands)
    {
        const uint64_t length = buffer.data.Count();
        // Rounds up to whole words, 5 bytes giving 2, and gives an empty buffer one word so that
        // the texture has a size. Past 16384 words it wraps into rows: 70000 bytes are 17500
        // words, hence 2 rows.
        const uint64_t words = length == 0 ? 1 : (length + 3) / 4;
        const uint32_t width = uint32_t(std::min<uint64_t>(words, 16384));
        const uint64_t height = (words + width - 1) / width;
        if (height > 16384)
            return nullptr;
        // 1.
        if (buffer.gpuTexture && buffer.gpuVersion == buffer.version)
            return buffer.gpuTexture.Get();
        // 2.
        if (buffer.gpuTexture)
        {
            // The texture from step 3 does not ask to be dynamic, so the first change to a buffer
            // swaps it for one that does. Later changes of the same size reuse that one, and a
            // change of size makes a new one.
            if (!buffer.gpuTexture->dynamic || buffer.gpuTexture->width != width || buffer.gpuTexture->height != height)
            {
                GPUTextureDesc description;
                description.storage = Storage::Integer;
                description.width = width;
                description.height = uint32_t(height);
                description.dynamic = true;
                buffer.gpuTexture = device.CreateTexture(description);
            }
            // If the dynamic texture could not be created, control drops through to step 3, which
            // tries again with a texture that carries its data from the start.
            if (buffer.gpuTexture)
            {
                GPUCommand& upload = commands.PushBack(GPUCommand());
                upload.kind = GPUCommand::Kind::Upload;
                upload.uploadTexture = buffer.gpuTexture;
                upload.uploadData = buffer.data;
                buffer.gpuVersion = buffer.version;
                return buffer.gpuTexture.Get();
            }
        }
        // 3.
        core::Array<uint8_t> padded;
        // The device reads whole rows, but a buffer can end in the middle of one, so the bytes are
        // copied into a zeroed block of full size. An empty buffer skips the copy and yields one
        // zero word.
        padded.Resize(uint64_t(width) * height * 4);
        std::memset(padded.Data(), 0, padded.Count());
        if (length != 0)
            std::memcpy(padded.Data(), buffer.data.Data(), length);
        const void* data[1] = {padded.Data()};
        const uint64_t pitches[1] = {uint64_t(width) * 4};
        GPUTextureDesc description;
        description.storage = Storage::Integer;
        description.width = width;
        description.height = uint32_t(height);
        description.data = data;
        description.pitches = pitches;
        buffer.gpuTexture = device.CreateTexture(description);
        if (!buffer.gpuTexture)
            return nullptr;
        // The version is noted only once the texture exists, so a failed attempt is repeated on
        // the next draw instead of passing for a current copy.
        buffer.gpuVersion = buffer.version;
        return buffer.gpuTexture.Get();
    }

    // Returns the GL texture target that a sampler type reads from; whatever is not 3D, cube or
    // array counts as 2D, shadow and integer forms included.
    uint32_t SamplerTarget(glsl::BasicType basic) noexcept
    {
        using B = glsl::BasicType;
        if (basic == B::Sampler3D || basic == B::ISampler3D || basic == B::USampler3D)
            return 0x806F;
        if (basic == B::SamplerCube || basic == B::ISamplerCube || basic == B::USamplerCube || basic == B::SamplerCubeShadow)
            return 0x8513;
        if (basic == B::Sampler2DArray || basic == B::ISampler2DArray || basic == B::USampler2DArray ||
            basic == B::Sampler2DArrayShadow)
            return 0x8C1A;
        return 0x0DE1;
    }

    namespace
    {
        // Maps a target to its place in TextureUnit::textures: 0 for 2D, 1 for cube, 2 for 3D, 3
        // for 2D arrays. SampleSlot spells out the same order itself, so a change has to be made
        // in both.
        int DrawsTargetSlot(uint32_t target) noexcept
        {
            return target == 0x8513 ? 1 : (target == 0x806F ? 2 : (target == 0x8C1A ? 3 : 0));
        }

        // Calls visit(basic, unit) for every sampler element of the program.
        template <typename Visit>
        bool DrawsForEachSampler(const Program& program, Visit&& visit)
        {
            // The visitor returns true to go on and false to stop, and the whole walk returns
            // false if it was stopped. A sampler used in both stages is visited once for each, and
            // every element of a sampler array counts. The texture unit is reduced modulo 32, as
            // Draw does when it binds, so checks and binding look at the same unit.
            for (const glsl::ProgramInfo::Uniform& uniform : program.linked.uniforms)
            {
                if (!glsl::IsSamplerType(uniform.type.basic))
                    continue;
                for (int stage = 0; stage < 2; ++stage)
                {
                    if (uniform.samplerUnit[stage] < 0)
                        continue;
                    for (int32_t k = 0; k < std::max(uniform.size, 1); ++k)
                    {
                        const uint64_t slot = uint64_t(uniform.samplerUnit[stage]) + uint64_t(k);
                        if (slot >= program.samplerUnits[stage].Count())
                            continue;
                        if (!visit(uniform.type.basic, uint32_t(program.samplerUnits[stage][slot]) % 32))
                            return false;
                    }
                }
            }
            return true;
        }

        // The classes are 0 for float and all else, 1 for signed and 2 for unsigned integers.
        // DrawsClassOfType uses the same numbers, so a format and a shader type can be compared
        // directly. A missing format counts as class 0.
        int DrawsClassOf(const InternalFormat* format) noexcept
        {
            if (format == nullptr)
                return 0;
            return format->componentType == ComponentType::SignedInteger ? 1
                   : format->componentType == ComponentType::UnsignedInteger ? 2
                                                                             : 0;
        }

        int DrawsClassOfType(glsl::BasicType basic) noexcept
        {
            return basic == glsl::BasicType::Int ? 1 : (basic == glsl::BasicType::Uint ? 2 : 0);
        }
    }

    // Reports whether the program would sample a texture level that the framebuffer also renders
    // to. The visitor returns false on a hit, so the walk's result is negated. The default
    // framebuffer, passed as null, has no texture attachments and cannot form a loop.
    bool Context::State::HasFeedbackLoop(const Framebuffer* framebuffer) const
    {
        if (framebuffer == nullptr || !program)
            return false;
        return !DrawsForEachSampler(*program, [&](glsl::BasicType basic, uint32_t unitIndex)
        {
            const TextureUnit& unit = textureUnits[unitIndex];
            const Texture* texture = unit.textures[DrawsTargetSlot(SamplerTarget(basic))].Get();
            if (texture == nullptr)
                return true;
            const SamplerState& parameters = unit.sampler ? unit.sampler->state : texture->sampler;
            // An incomplete texture is not sampled at all, since SampleSlot binds a default one in
            // its place, so it cannot take part in a loop.
            if (!IsTextureComplete(*texture, parameters))
                return true;
            const int32_t base = texture->EffectiveBaseLevel();
            int32_t last = base;
            // Without mipmap filtering (NEAREST or LINEAR) only the base level is read. Otherwise
            // the chain runs down to the 1-texel level or the maximum level, whichever comes
            // first: a 256 by 64 base has log 8, so levels base to base + 8.
            if (parameters.minFilter != 0x2600 && parameters.minFilter != 0x2601)
            {
                const TextureImage* image = texture->Image(0, base);
                uint64_t largest = uint64_t(std::max(image->width, image->height));
                if (texture->target == 0x806F)
                    largest = std::max<uint64_t>(largest, uint64_t(image->depth));
                uint32_t log = 0;
                while (largest > 1)
                {
                    largest >>= 1;
                    ++log;
                }
                last = int32_t(std::min<int64_t>(int64_t(base) + log, texture->EffectiveMaxLevel()));
            }
            // Only texture and level are compared, not the face or layer, so rendering to one cube
            // face while sampling the cube at that level counts as a loop. Rendering to a level
            // outside the sampled range is allowed.
            for (const FramebufferAttachment& attachment : framebuffer->attachments)
                if (attachment.texture.Get() == texture && attachment.level >= base && attachment.level <= last)
                    return false;
            return true;
        });
    }

    // Compares numeric classes at both ends of the program: fragment outputs with the attachments
    // they land in, then vertex inputs with the arrays or constant values that feed them. Draw
    // calls it for WebGL 2 only and reports INVALID_OPERATION when it returns false.
    bool Context::State::CheckOutputAndAttributeTypes(const Program& p) const
    {
        // 1.
        if (drawFramebuffer)
        {
            const uint8_t mask = DrawBufferMask();
            for (uint32_t i = 0; i < 8; ++i)
            {
                if (!(mask & (1u << i)))
                    continue;
                // An output array covers the locations from its own up to its size, so one at
                // location 1 with 2 elements answers for slots 1 and 2. A slot that no output
                // covers counts as class 0.
                int outputClass = 0;
                for (const glsl::ProgramInfo::Variable& output : p.linked.outputs)
                    if (output.location >= 0 && int64_t(output.location) <= i &&
                        int64_t(i) < int64_t(output.location) + std::max<int64_t>(output.type.arraySize, 1))
                        outputClass = DrawsClassOfType(output.type.basic);
                // The names for depth, stencil and both together lead to attachment places 8, 9
                // and 10, colour names to 0 upwards. A name below the colour range wraps to a very
                // large number in the unsigned subtraction and is caught by the bound check that
                // follows.
                const uint32_t named = drawFramebuffer->drawBuffers[i];
                const uint32_t point = named == 0x8D00 ? 8 : named == 0x8D20 ? 9 : named == 0x821A ? 10 : named - 0x8CE0;
                if (point >= Framebuffer::AttachmentCount)
                    continue;
                if (DrawsClassOf(AttachmentFormat(drawFramebuffer->attachments[point])) != outputClass)
                    return false;
            }
        }
        // 2.
        for (const glsl::ProgramInfo::Variable& attribute : p.linked.attributes)
        {
            const uint32_t count = attribute.type.IsArray() || attribute.type.columns <= 1 ? 1 : attribute.type.columns;
            for (uint32_t c = 0; c < count; ++c)
            {
                const int64_t location = int64_t(attribute.location) + c;
                if (location < 0 || location >= 16)
                    continue;
                const VertexAttrib& record = vertexArray->attributes[uint64_t(location)];
                int got;
                // For an enabled array, the way the pointer was set decides, not the data: integer
                // data supplied through the float pointer call is converted and has class 0. A
                // disabled array takes its class from the type of the constant attribute value.
                if (record.enabled)
                    got = !record.integer ? 0
                          : (record.type == gl::UNSIGNED_BYTE || record.type == gl::UNSIGNED_SHORT || record.type == gl::UNSIGNED_INT) ? 2
                                                                                                                                       : 1;
                else
                {
                    const uint32_t type = vertexAttribValues[uint64_t(location)].type;
                    got = type == gl::INT ? 1 : (type == gl::UNSIGNED_INT ? 2 : 0);
                }
                if (got != DrawsClassOfType(attribute.type.basic))
                    return false;
            }
        }
        return true;
    }

    // Checks each bound texture against the sampler type that reads it. Missing textures and
    // images pass, because they are replaced at binding time, and completeness is not asked for
    // here.
    bool Context::State::CheckSamplerTypes(const Program& p) const
    {
        return DrawsForEachSampler(p, [&](glsl::BasicType basic, uint32_t unitIndex)
        {
            const TextureUnit& unit = textureUnits[unitIndex];
            const Texture* texture = unit.textures[DrawsTargetSlot(SamplerTarget(basic))].Get();
            if (texture == nullptr)
                return true;
            const TextureImage* image = texture->Image(0, texture->EffectiveBaseLevel());
            if (image == nullptr || image->format == nullptr)
                return true;
            const SamplerState& parameters = unit.sampler ? unit.sampler->state : texture->sampler;
            const ComponentType type = image->format->componentType;
            // A depth texture with comparison switched on can be read by shadow samplers only, and
            // shadow samplers can read nothing else. The last return therefore turns such a
            // texture away from ordinary samplers as well as integer formats.
            const bool compareSource = (type == ComponentType::Depth || type == ComponentType::DepthStencil) &&
                                       parameters.compareMode == 0x884E;
            if (DrawsShadowSampler(basic))
                return compareSource;
            if (basic >= glsl::BasicType::ISampler2D && basic <= glsl::BasicType::ISampler2DArray)
                return type == ComponentType::SignedInteger;
            if (basic >= glsl::BasicType::USampler2D && basic <= glsl::BasicType::USampler2DArray)
                return type == ComponentType::UnsignedInteger;
            return !image->format->IsInteger() && !compareSource;
        });
    }

    // Builds the device's sampler description from GL parameters. With pointOnly, which SampleSlot
    // passes for shadow and integer samplers, filtering is forced to nearest. Both level limits
    // are left at 0, so the caller has to set them or only the first level can be reached.
    SamplerKey MakeSamplerKey(const SamplerState& parameters, bool pointOnly) noexcept
    {
        SamplerKey key;
        key.minFilter = key.magFilter = key.mipFilter = 1;
        key.wrapS = key.wrapT = key.wrapR = 0;
        key.maxAnisotropy = 1.0f;
        key.minLod = key.maxLod = 0.0f;
        // 1.
        const uint32_t minFilter = parameters.minFilter;
        // GL packs two choices into one minification filter. The first word of its name is the
        // filter inside a level, the second the one between levels: LINEAR_MIPMAP_NEAREST (0x2701)
        // gives minFilter 1 and mipFilter 0.
        key.minFilter = minFilter == 0x2601 || minFilter == 0x2701 || minFilter == 0x2703 ? 1 : 0;
        key.magFilter = parameters.magFilter == 0x2601 ? 1 : 0;
        key.mipFilter = minFilter == 0x2702 || minFilter == 0x2703 ? 1 : 0;
        if (pointOnly)
            key.minFilter = key.magFilter = key.mipFilter = 0;
        // 2.
        auto wrap = [](uint32_t mode) -> uint8_t { return mode == 0x812F ? 0 : (mode == 0x8370 ? 2 : 1); };
        // These codes, 0 clamp, 1 repeat and 2 mirror, belong to the device's sampler. SampleSlot
        // writes a different numbering for the shader, so the two small functions cannot be
        // merged.
        key.wrapS = wrap(parameters.wrapS);
        key.wrapT = wrap(parameters.wrapT);
        key.wrapR = wrap(parameters.wrapR);
        // 3.
        if (parameters.maxAnisotropy > 1.0f && !pointOnly && (minFilter == 0x2601 || minFilter == 0x2703))
        {
            // Anisotropy replaces all three filters at once and is applied only where the state
            // already filters linearly. The ratio is cut to a whole number, so 3.7 becomes 3.
            key.minFilter = key.magFilter = key.mipFilter = 2;
            key.maxAnisotropy = float(int32_t(parameters.maxAnisotropy));
        }
        return key;
    }

    // Prepares one sampler slot: picks the texture, writes what the shader needs to know into the
    // driver block and stores texture and sampler in the command. From driver on, the block holds
    // 16 matrices of 64 bytes, 16 constants of 16 bytes at 1024 and 16 information records at
    // 1280, which makes 1536 bytes. The slot must be below 16, which Draw ensures.
    void Context::State::SampleSlot(GPUCommand& command, uint8_t* driver, uint32_t slot, bool vertexStage,
                                    glsl::BasicType basic, const TextureUnit& unit, Device& device)
    {
        const bool integer = DrawsIntegerSampler(basic);
        const bool shadow = DrawsShadowSampler(basic);
        const bool cube = basic == glsl::BasicType::SamplerCube || basic == glsl::BasicType::ISamplerCube ||
                          basic == glsl::BasicType::USamplerCube || basic == glsl::BasicType::SamplerCubeShadow;
        const bool is3D = basic == glsl::BasicType::Sampler3D || basic == glsl::BasicType::ISampler3D ||
                          basic == glsl::BasicType::USampler3D;
        const bool array = basic == glsl::BasicType::Sampler2DArray || basic == glsl::BasicType::ISampler2DArray ||
                           basic == glsl::BasicType::USampler2DArray || basic == glsl::BasicType::Sampler2DArrayShadow;
        Texture* texture = unit.textures[cube ? 1 : (is3D ? 2 : (array ? 3 : 0))].Get();
        const SamplerState defaults;
        // A sampler object bound to the unit takes precedence over the texture's own parameters.
        // With neither, default parameters stand in, so the code below can read them without
        // further tests.
        const SamplerState& parameters = unit.sampler ? unit.sampler->state : (texture != nullptr ? texture->sampler : defaults);
        // 10. Usable: complete, integer exactly for integer samplers, depth for shadow ones.
        GPUTexture* gpu = nullptr;
        const InternalFormat* format = nullptr;
        if (texture != nullptr && IsTextureComplete(*texture, parameters))
        {
            const TextureImage* base = texture->Image(0, texture->EffectiveBaseLevel());
            format = base->format;
            const bool depthFormat = format->componentType == ComponentType::Depth ||
                                     format->componentType == ComponentType::DepthStencil;
            if (format->IsInteger() == integer && (!shadow || depthFormat))
                gpu = SamplingTexture(*texture, parameters.minFilter == 0x2600 || parameters.minFilter == 0x2601);
            // From here on a null format means that the texture is not usable. Step 11 and the
            // layout word depend on this, so it has to be cleared together with gpu.
            if (gpu == nullptr)
                format = nullptr;
        }
        // Something of a fitting kind is bound even when the texture is missing, incomplete or of
        // the wrong class, so that the draw goes ahead instead of failing.
        if (gpu == nullptr)
            gpu = integer ? device.DefaultTexture(Storage::Integer, false, true)
                  : shadow ? device.DefaultTexture(Storage::RGBA16F, cube, array)
                           : device.DefaultTexture(Storage::RGBA8, cube, is3D || array);
        // 11. Swizzle matrix (row-major, rows give r, g, b, a) and constant.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float constant[4] = {0, 0, 0, 0};
        if (format != nullptr)
        {
            const bool depthFormat = format->componentType == ComponentType::Depth ||
                                     format->componentType == ComponentType::DepthStencil;
            if (depthFormat)
            {
                // Depth arrives in the first component. WebGL 2 returns (d, 0, 0, 1), while WebGL
                // 1 repeats it in red, green and blue, which is what the ones at 4 and 8 do: they
                // let the second and third row read red too. Alpha comes from the constant.
                std::memset(matrix, 0, sizeof matrix);
                matrix[0] = 1;
                if (!webgl2)
                    matrix[4] = matrix[8] = 1;
                constant[3] = 1;
            }
            else if (format->luminanceBits != 0 || format->format == gl::ALPHA || (format->compressed && format->format != gl::RGB))
            {
            }
            else
            {
                // Components that the format lacks must read as 0 and a missing alpha as 1,
                // whatever the storage holds there. A format with red only ends up as (r, 0, 0,
                // 1). Luminance formats have taken the branch above and keep the identity matrix,
                // since they are expected to fill more than their own bits suggest.
                const bool opaque = format->alphaBits == 0 && !(format->compressed && format->format != gl::RGB);
                if (format->greenBits == 0 && !format->compressed)
                    matrix[5] = 0;
                if (format->blueBits == 0 && !format->compressed)
                    matrix[10] = 0;
                if (opaque)
                {
                    matrix[15] = 0;
                    constant[3] = 1;
                }
            }
        }
        else if (!integer)
        {
            // With the matrix cleared, an unusable texture reads as opaque black, (0, 0, 0, 1),
            // and the contents of the default texture do not matter.
            std::memset(matrix, 0, sizeof matrix);
            constant[3] = 1;
        }
        std::memcpy(driver + uint64_t(slot) * 64, matrix, 64);
        std::memcpy(driver + 1024 + uint64_t(slot) * 16, constant, 16);
        // 12. The sampler information and the sampler.
        const uint64_t info = 1280 + uint64_t(slot) * 16;
        // The shader gets the comparison as 0 to 7 in GL's order, with 8 for no comparison. The
        // device's own code, which orders them differently, goes into the sampler key further
        // down.
        DrawsPut32(driver, info, parameters.compareMode == 0x884E ? parameters.compareFunc - 0x0200 : 8u);
        const uint32_t minFilter = parameters.minFilter;
        // Packs the filters into one word: bit 0 magnification linear, bit 1 minification linear,
        // and 4 or 8 for nearest or linear between levels. LINEAR with LINEAR_MIPMAP_LINEAR gives
        // 8 + 1 + 2 = 11. Shadow and integer samplers get a nearest-only device sampler, so this
        // word is where their real filter survives.
        uint32_t filters = minFilter == 0x2700 || minFilter == 0x2701 ? 4 : (minFilter == 0x2702 || minFilter == 0x2703 ? 8 : 0);
        filters += parameters.magFilter == 0x2601 ? 1 : 0;
        filters += minFilter == 0x2601 || minFilter == 0x2701 || minFilter == 0x2703 ? 2 : 0;
        DrawsPut32(driver, info + 4, filters);
        auto wrap = [](uint32_t mode) -> uint32_t { return mode == 0x812F ? 1 : (mode == 0x8370 ? 2 : 0); };
        // Two bits for each direction. S clamped, T repeated and R mirrored gives 1 + 0 + (2 << 4)
        // = 33.
        DrawsPut32(driver, info + 8, wrap(parameters.wrapS) | wrap(parameters.wrapT) << 2 | wrap(parameters.wrapR) << 4);
        uint32_t layout = 3;
        if (format != nullptr && format->storage == Storage::Integer)
            layout = format->integerLayout + (gpu->value0 & 15) * 4096 + gpu->value1 * 65536;
        else if (integer)
            layout = 273;
        else if (is3D && gpu != nullptr)
            layout += gpu->depth * 4096; // the slices, for shader forms that cannot ask the texture
        DrawsPut32(driver, info + 12, layout);
        SamplerKey key = MakeSamplerKey(parameters, shadow || integer);
        // The sampling copy starts at the base level, as GL's level of
        // detail does: the limits pass unchanged, so mipmaps are sampled.
        key.minLod = parameters.minLod;
        key.maxLod = parameters.maxLod;
        // The added 1 keeps the device code for NEVER, which is 0, distinct from a zero field.
        // LEQUAL has code 5 and is stored as 6.
        if (parameters.compareMode == 0x884E)
            key.comparison = uint8_t(1 + DrawsCompare(parameters.compareFunc));
        g3d::ISampler* sampler = device.GetSampler(key);
        // Vertex textures share one table: places 0 to 15 belong to the attributes, 16 to the
        // index buffer, and the samplers start at 17. The pixel stage has no such neighbours and
        // starts at 0.
        if (vertexStage)
        {
            command.vertexTextures[17 + slot].Reset(gpu);
            command.vertexSamplers[slot] = sampler;
        }
        else
        {
            command.pixelTextures[slot].Reset(gpu);
            command.pixelSamplers[slot] = sampler;
        }
    }

    // Runs one draw from GL call to recorded command. The numbered checks come first and in a
    // fixed order, since the first that fails decides which error the page sees. Nothing is bound
    // or recorded until they have passed. Empty draws return only after the state checks, so they
    // still report those errors. first is used by array draws, type and offset by indexed ones.
    void Context::State::Draw(uint32_t mode, int32_t first, int32_t count, bool indexed, uint32_t type, int64_t offset,
                              int32_t instanceCount, bool instanced)
    {
        // 1.
        if (lost)
            return;
        // 2.
        if (mode > 6)
        {
            SetError(gl::INVALID_ENUM);
            return;
        }
        // 3.
        if (indexed && type != gl::UNSIGNED_BYTE && type != gl::UNSIGNED_SHORT &&
            !(type == gl::UNSIGNED_INT && (webgl2 || extensions[uint32_t(Extension::OES_element_index_uint)])))
        {
            SetError(gl::INVALID_ENUM);
            return;
        }
        // 4.
        if (first < 0 || count < 0 || instanceCount < 0 || offset < 0)
        {
            SetError(gl::INVALID_VALUE);
            return;
        }
        // 5.
        if (!program || !program->linkStatus)
        {
            SetError(gl::INVALID_OPERATION);
            return;
        }
        Program& p = *program;
        const glsl::ProgramInfo& linked = p.linked;
        // 6.
        if (FramebufferStatus(drawFramebuffer.Get()) != 0x8CD5)
        {
            SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        // 7.
        bool targetStencil = !drawFramebuffer && attributes.stencil;
        if (drawFramebuffer)
        {
            // A combined depth-stencil attachment takes precedence over a separate stencil one.
            // The format's stencil bits decide in the end.
            const FramebufferAttachment& combined = drawFramebuffer->attachments[10];
            const InternalFormat* format =
                AttachmentFormat(combined.texture || combined.renderbuffer ? combined : drawFramebuffer->attachments[9]);
            targetStencil = format != nullptr && format->stencilBits != 0;
        }
        // WebGL requires both faces to agree here. The values are compared as they take effect,
        // clamped to 0..255 and cut to 8 bits, so references 300 and 255 count as equal.
        // TranslateStencil depends on this check when it reads the front face only.
        if (stencilTest && targetStencil &&
            (std::clamp(stencilFront.ref, 0, 255) != std::clamp(stencilBack.ref, 0, 255) ||
             (stencilFront.valueMask & 0xFF) != (stencilBack.valueMask & 0xFF) ||
             (stencilFront.writeMask & 0xFF) != (stencilBack.writeMask & 0xFF)))
        {
            SetError(gl::INVALID_OPERATION);
            return;
        }
        // 8.
        if (HasFeedbackLoop(drawFramebuffer.Get()))
        {
            SetError(gl::INVALID_OPERATION);
            return;
        }
        // 9.
        if ((colorMask[0] || colorMask[1] || colorMask[2] || colorMask[3]) && !rasterizerDiscard)
        {
            const uint32_t active = DrawBufferMask();
            uint64_t written = 0;
            // For older shaders n is the number of draw buffers, and n = 2 gives the mask 3.
            // Writing gl_FragData covers all n, while gl_FragColor covers them only when it is
            // broadcast, otherwise just the first. A shader that writes neither leaves the mask at
            // 0.
            const uint32_t n = uint32_t(std::max(linked.drawBuffers, 0));
            if (linked.version == 300)
            {
                for (const glsl::ProgramInfo::Variable& output : linked.outputs)
                {
                    const int64_t size = std::max<int64_t>(output.type.arraySize, 1);
                    for (int64_t i = 0; i < size; ++i)
                        if (output.location >= 0 && output.location + i < 32)
                            written |= uint64_t(1) << (output.location + i);
                }
            }
            else if (p.fragmentUnit)
            {
                if (p.fragmentUnit->writesFragData)
                    written = n >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << n) - 1;
                else if (p.fragmentUnit->writesFragColor)
                    written = linked.broadcastColor ? (n >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << n) - 1) : 1;
            }
            // Every buffer that would receive colour must be written by the shader. Active buffers
            // 0 and 1 (mask 3) with only output 0 written (mask 1) leave bit 1, which is an error.
            if ((active & ~written) != 0)
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // 10.
        if (webgl2 && (!CheckOutputAndAttributeTypes(p) || !CheckSamplerTypes(p)))
        {
            SetError(gl::INVALID_OPERATION);
            return;
        }
        // 11.
        const TransformFeedback& feedback = *transformFeedback;
        if (feedback.active && !feedback.paused)
        {
            // Transform feedback is started with POINTS, LINES or TRIANGLES, whose values are 0, 1
            // and 4. The strip, loop and fan modes are folded into those classes before comparing.
            const uint32_t modeClass = mode == 0 ? 0 : (mode <= 3 ? 1 : 4);
            if (modeClass != feedback.primitiveMode || indexed)
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // 12.
        VertexArray& array = *vertexArray;
        const uint32_t indexSize = DrawsIndexSize(type);
        if (indexed && (!array.elementArrayBuffer || uint64_t(offset) % indexSize != 0))
        {
            SetError(gl::INVALID_OPERATION);
            return;
        }
        // 13.
        if (count == 0 || instanceCount == 0)
            return;
        // 14.
        uint64_t largestIndex = 0;
        bool sawRestart = false;
        if (indexed)
        {
            Buffer& elements = *array.elementArrayBuffer;
            // The sum is formed in 64 bits so that a large count cannot wrap past the test. Six
            // 16-bit indices at offset 4 need 4 + 12 = 16 bytes in the buffer.
            if (uint64_t(offset) + uint64_t(count) * indexSize > elements.data.Count())
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
            // The largest index decides how much vertex data step 18 demands. sawRestart sends the
            // draw down the slower path at the end, where it is cut into runs.
            largestIndex = elements.ScanIndices(type, uint64_t(offset), uint64_t(count), webgl2, sawRestart);
        }
        // 15.
        for (const VertexAttrib& attribute : array.attributes)
        {
            // Looks at all enabled arrays, even those the program does not read; step 18 is
            // limited to the program's locations.
            if (attribute.enabled && !attribute.buffer)
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // The program's locations, a matrix taking one per column.
        uint32_t programLocations = 0;
        bool locationInteger[16] = {};
        for (const glsl::ProgramInfo::Variable& attribute : linked.attributes)
        {
            const uint32_t columns = std::max<uint32_t>(attribute.type.columns, 1);
            for (uint32_t c = 0; c < columns; ++c)
            {
                const int64_t location = int64_t(attribute.location) + c;
                if (location >= 0 && location < 16)
                {
                    programLocations |= 1u << location;
                    locationInteger[location] = DrawsIsIntegerType(attribute.type.basic);
                }
            }
        }
        // 16.
        if (!webgl2)
        {
            // In WebGL 1, an attribute used by the program must advance per vertex, that is have
            // divisor 0. If the program has no enabled array at all, only the instanced calls are
            // refused and the plain ones go through.
            bool anyEnabled = false, anyZeroDivisor = false;
            for (uint32_t location = 0; location < 16; ++location)
            {
                if (!(programLocations & (1u << location)) || !array.attributes[location].enabled)
                    continue;
                anyEnabled = true;
                anyZeroDivisor = anyZeroDivisor || array.attributes[location].divisor == 0;
            }
            if ((anyEnabled && !anyZeroDivisor) || (!anyEnabled && instanced))
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // 17.
        const uint64_t verticesNeeded = indexed ? largestIndex + 1 : uint64_t(first) + uint64_t(count);
        // 18.
        for (uint32_t location = 0; location < 16; ++location)
        {
            if (!(programLocations & (1u << location)))
                continue;
            const VertexAttrib& attribute = array.attributes[location];
            if (!attribute.enabled)
            {
                if (webgl2)
                {
                    const uint32_t expected = locationInteger[location] ? 0 : gl::FLOAT;
                    const uint32_t got = vertexAttribValues[location].type;
                    if ((expected == gl::FLOAT && got != gl::FLOAT) || (expected == 0 && got == gl::FLOAT))
                    {
                        SetError(gl::INVALID_OPERATION);
                        return;
                    }
                }
                continue;
            }
            if (!attribute.buffer || (webgl2 && attribute.integer != locationInteger[location]))
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
            // Packed types hold all their components in one 32-bit word, so their size ignores the
            // component count. For the others, the comparisons use the order of GL's type values,
            // in which the 8-bit types come first and the 16-bit ones next; half floats lie
            // outside that order and are named.
            const bool packed = attribute.type == 0x8D9F || attribute.type == gl::UNSIGNED_INT_2_10_10_10_REV;
            const uint64_t componentSize = attribute.type <= gl::UNSIGNED_BYTE ? 1
                                          : (attribute.type <= gl::UNSIGNED_SHORT || attribute.type == gl::HALF_FLOAT ||
                                             attribute.type == gl::HALF_FLOAT_OES)
                                              ? 2
                                              : 4;
            const uint64_t elementSize = packed ? 4 : componentSize * attribute.size;
            const uint64_t stride = attribute.stride > 0 ? attribute.stride : elementSize;
            // An attribute with a divisor advances once per that many instances, rounded up: 5
            // instances with divisor 2 read 3 elements. Without one, the vertices decide.
            const uint64_t elements = attribute.divisor != 0
                                          ? (uint64_t(instanceCount) + attribute.divisor - 1) / attribute.divisor
                                          : verticesNeeded;
            // The last element needs its own size and not a full stride. With offset 4, stride 20,
            // size 12 and 3 elements, the buffer must hold 4 + 40 + 12 = 56 bytes.
            if (elements > 0 && attribute.offset + (elements - 1) * stride + elementSize > attribute.buffer->data.Count())
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
        }
        // 19.
        if (rasterizerDiscard)
            return;
        // 20.
        RenderTargetSet set;
        if (!BindRenderTargets(set))
        {
            SetError(gl::OUT_OF_MEMORY);
            return;
        }
        Device* device = Device::Shared();
        if (device == nullptr)
            return;

        // Vertex counts in 64 bits.
        const uint64_t perInstance = DrawsVerticesPerInstance(mode, uint64_t(count));
        const uint64_t total = perInstance * uint64_t(instanceCount);
        // The counts are cut to 32 bits when they are recorded, so a larger total has to be turned
        // away first. A million points in 1000 instances would need 6,000,000,000 vertices, above
        // the limit of 4,294,967,295.
        if (total > DrawsMaxVertices)
        {
            SetError(gl::OUT_OF_MEMORY);
            return;
        }

        // Recording 1.
        GPUCommand command;
        command.kind = GPUCommand::Kind::Draw;
        for (uint32_t i = 0; i < set.count; ++i)
            command.targets[i] = set.targets[i];
        command.targetCount = set.count;
        command.depthStencil = set.depthStencil;
        SetViewportAndScissor(set, command);
        // 2.
        uint32_t formats[16] = {};
        for (uint32_t location = 0; location < 16; ++location)
        {
            const VertexAttrib& attribute = array.attributes[location];
            if ((programLocations & (1u << location)) && attribute.enabled && attribute.buffer)
                formats[location] = attribute.FormatCode();
        }
        // 3.
        Program::Variant* variant = nullptr;
        // Each program keeps up to 8 variants, each built for one set of attribute formats. Unused
        // and disabled locations count as format 0, so they take part in the comparison. Further
        // format sets share a single variant without format lines. The list must not grow again
        // while variant is held, since growing may move its elements.
        uint32_t specializedCount = 0;
        for (Program::Variant& candidate : p.variants)
        {
            if (!candidate.specialized)
                continue;
            ++specializedCount;
            if (std::memcmp(candidate.formats, formats, sizeof formats) == 0)
            {
                variant = &candidate;
                break;
            }
        }
        if (variant == nullptr)
        {
            if (specializedCount < 8)
            {
                variant = &p.variants.PushBack(Program::Variant());
                std::memcpy(variant->formats, formats, sizeof formats);
                variant->specialized = true;
            }
            else
            {
                for (Program::Variant& candidate : p.variants)
                    if (!candidate.specialized)
                        variant = &candidate;
                if (variant == nullptr)
                    variant = &p.variants.PushBack(Program::Variant());
            }
        }
        // The variant's #define lines, needed only when one of its programs
        // is built: formatting them on every draw cost the draw loop.
        const auto formatDefines = [&] {
            core::String defines;
            if (variant->specialized && !device->SubsetHlsl())
            {
                uint8_t formatBytes[16];
                for (int i = 0; i < 16; ++i)
                    formatBytes[i] = uint8_t(formats[i]);
                defines = glsl::WriteFormatDefines(formatBytes, uint16_t(programLocations));
            }
            else if (variant->specialized)
            {
                // The subset compiler refuses the "u" suffix: the same lines
                // with a cast.
                for (uint32_t location = 0; location < 16; ++location)
                    if (programLocations & (1u << location))
                        defines.Append(core::FormatToString("#define _WEBGL_FORMAT_{0} ((uint){1})\n", location, formats[location]));
            }
            return defines;
        };
        // 4.
        if (!variant->built)
        {
            // Set before the attempt, so a program that does not compile is tried and logged once
            // and not on each draw. Later draws with this variant return without an error.
            variant->built = true;
            core::String vertex = formatDefines();
            vertex.Append(p.vertexHlsl);
            variant->gpuProgram = device->CreateProgram(vertex.View(), p.pixelHlsl.View());
            if (!variant->gpuProgram)
                CORE_LOG_ERROR(core::String("WebGL: a program was not compiled for the GPU"));
        }
        if (!variant->gpuProgram)
            return;
        GPUProgram* gpuProgram = variant->gpuProgram.Get();
        // 5.
        const bool triangles = mode >= 4;
        // Polygon offset is applied by a second program whose pixel shader is written with the
        // offset switched on. It is needed only for triangles with a depth buffer and a non-zero
        // offset, and left out when the shader sets its own depth. If that program cannot be
        // built, the draw goes on with the ordinary one.
        bool offsetUsed = false;
        if (polygonOffsetFill && triangles && set.hasDepth && (polygonOffsetFactor != 0.0f || polygonOffsetUnits != 0.0f) &&
            !(p.fragmentUnit && p.fragmentUnit->usesFragDepth))
        {
            if (!variant->offsetBuilt)
            {
                variant->offsetBuilt = true;
                const glsl::HlslForm form = device->SubsetHlsl() ? glsl::HlslForm::Subset : glsl::HlslForm::Full;
                const uint8_t off = 0, on = 1;
                core::String vertex = formatDefines();
                vertex.Append(glsl::WriteProgramHlsl(*p.vertexUnit, linked, &off, form));
                const core::String pixel = glsl::WriteProgramHlsl(*p.fragmentUnit, linked, &on, form);
                variant->offsetProgram = device->CreateProgram(vertex.View(), pixel.View());
            }
            if (variant->offsetProgram)
            {
                gpuProgram = variant->offsetProgram.Get();
                offsetUsed = true;
            }
        }
        // 6.
        PipelineKey key;
        // These presets cover fields that the translations below may leave alone, such as the back
        // face when it equals the front. Each needs a fixed value, because the key as a whole
        // selects the pipeline state.
        key.depthTestEnabled = 1;
        key.depthWriteEnabled = 1;
        key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
        key.colourSource = uint8_t(g3d::BlendFactor::One);
        key.depthFunction = uint8_t(g3d::CompareFunction::Less);
        key.stencilReadMask = 0xFF;
        key.stencilWriteMask = 0xFF;
        key.frontFunction = uint8_t(g3d::CompareFunction::Always);
        key.backFunction = uint8_t(g3d::CompareFunction::Always);
        float blendScale[4];
        const bool clampConstant = set.formats[0] == nullptr || set.formats[0]->componentType != ComponentType::Float;
        TranslateBlend(key, set.allHaveAlpha, set.anyInteger, clampConstant, blendScale);
        int32_t stencilKey = -1;
        if (stencilTest && set.hasStencil && set.depthStencil)
        {
            const bool depthActive = depthTest && set.hasDepth;
            StencilDescription description;
            // The order matters. The texture's present key comes first, since it needs no change.
            // Key 0 makes clearing, counting and ordered tests exact. The reference as key makes
            // EQUAL and REPLACE exact, because the reference is then stored as zero.
            const uint8_t candidates[3] = {set.depthStencil->stencilKey, 0,
                                           uint8_t(std::clamp(stencilFront.ref, 0, 255))};
            bool found = false;
            for (uint8_t candidate : candidates)
            {
                if (TranslateStencil(candidate, depthActive, description))
                {
                    stencilKey = candidate;
                    found = true;
                    break;
                }
            }
            // No key reproduces the whole state. A key under which at least both comparisons are
            // exact, with masks that agree, is preferred; failing that, the texture keeps its own.
            if (!found)
            {
                stencilKey = set.depthStencil->stencilKey;
                const uint32_t r = uint32_t(std::clamp(stencilFront.ref, 0, 255));
                const uint32_t M = stencilFront.valueMask & 0xFF;
                for (uint8_t candidate : candidates)
                {
                    uint8_t c0, c1;
                    int32_t m0, m1;
                    const bool e0 = TranslateStencilFunc(stencilFront.func, candidate, r, M, c0, m0);
                    const bool e1 = TranslateStencilFunc(stencilBack.func, candidate, r, M, c1, m1);
                    if (e0 && e1 && (m0 < 0 || m1 < 0 || m0 == m1))
                    {
                        stencilKey = candidate;
                        break;
                    }
                }
                // The description still holds the last candidate tried, so it must be worked out
                // again for the key that was chosen.
                TranslateStencil(uint8_t(stencilKey), depthActive, description);
            }
            TranslateDepthStencil(key, set.hasDepth, &description);
        }
        else
            TranslateDepthStencil(key, set.hasDepth, nullptr);
        key.alphaToCoverage = sampleAlphaToCoverage;
        key.frontCounterClockwise = frontFace != 0x0901;
        key.cullMode = uint8_t(g3d::CullMode::None);
        if (triangles && cullFace)
        {
            // Culling both sides leaves no triangle to draw. Points and lines are not subject to
            // culling, which is why this is asked for triangles only.
            if (cullFaceMode == 0x0408)
                return;
            key.cullMode = uint8_t(cullFaceMode == 0x0404 ? g3d::CullMode::Front : g3d::CullMode::Back);
        }
        // 7.
        command.program.Reset(gpuProgram);
        command.pipelineState = gpuProgram->GetPipelineState(key);
        if (command.pipelineState == nullptr)
            return;
        // Must come after the pipeline state was obtained, so that a draw given up there does not
        // alter the stencil, and before the draw is recorded, because the test and operations in
        // the key assume values stored under this key.
        if (stencilKey >= 0)
            RekeyStencil(set.depthStencil.Get(), uint8_t(stencilKey));
        // 8.
        uint8_t vertexDriver[2112] = {};
        // Both blocks have fixed layouts. Vertex: draw words at 0, viewport at 32, depth range at
        // 48, attribute records at 64, constant attribute values at 320, samplers from 576 to the
        // end. Pixel: depth range at 0, flags at 16, polygon offset at 32, samplers at 48, integer
        // target layouts at 1584, blend scale at 1616. The sampler part takes 1536 bytes in each,
        // so moving one field shifts everything after it.
        uint8_t pixelDriver[1632] = {};
        DrawsPut32(vertexDriver, 0, mode);
        DrawsPut32(vertexDriver, 4, uint32_t(count));
        DrawsPut32(vertexDriver, 8, indexed ? uint32_t(offset) : uint32_t(first));
        // Zero means no index buffer. Otherwise the word is odd and grows with the index size: 1,
        // 3 and 5 for 1, 2 and 4 bytes.
        DrawsPut32(vertexDriver, 12, indexed ? (indexSize == 1 ? 1u : (indexSize == 2 ? 3u : 5u)) : 0u);
        DrawsPut32(vertexDriver, 16, uint32_t(perInstance));
        DrawsPutF(vertexDriver, 32, viewport[2] > 0 ? 1.0f / float(viewport[2]) : 0.0f);
        DrawsPutF(vertexDriver, 36, viewport[3] > 0 ? 1.0f / float(viewport[3]) : 0.0f);
        DrawsPutF(vertexDriver, 40, 1.0f);
        DrawsPutF(vertexDriver, 44, 1024.0f);
        for (uint8_t* driver : {vertexDriver + 48, pixelDriver})
        {
            DrawsPutF(driver, 0, depthRange[0]);
            DrawsPutF(driver, 4, depthRange[1]);
            DrawsPutF(driver, 8, depthRange[1] - depthRange[0]);
        }
        // Points and lines get 1 here. For triangles the word is 0, and the passes per face at the
        // end overwrite it with the face being drawn.
        DrawsPut32(pixelDriver, 16, triangles ? 0u : 1u);
        DrawsPut32(pixelDriver, 20, offsetUsed ? 1u : 0u);
        DrawsPutF(pixelDriver, 32, polygonOffsetFactor);
        const bool depth16 = set.depthStencil && set.depthStencil->storage == Storage::D16;
        // GL measures the units in the smallest depth step, which is 1/65536 for 16-bit depth and
        // is taken as 1/16777216 (24 bits) for the rest.
        DrawsPutF(pixelDriver, 36, polygonOffsetUnits * (depth16 ? 1.0f / 65536.0f : 1.0f / 16777216.0f));
        for (uint32_t i = 0; i < set.count && i < 8; ++i)
            if (set.formats[i] != nullptr && set.formats[i]->storage == Storage::Integer)
                DrawsPut32(pixelDriver, 1584 + 4 * i, set.formats[i]->integerLayout);
        for (int i = 0; i < 4; ++i)
            DrawsPutF(pixelDriver, 1616 + 4 * i, blendScale[i]);
        // 9.
        GPUTexture* zeroWords = device->DefaultTexture(Storage::Integer, false, false);
        for (uint32_t location = 0; location < 16; ++location)
        {
            const VertexAttrib& attribute = array.attributes[location];
            if ((programLocations & (1u << location)) && attribute.enabled && attribute.buffer)
            {
                // May push an upload into commands. The draw itself is pushed at the end of this
                // method, so the upload runs ahead of it.
                GPUTexture* texture = BufferTexture(*device, *attribute.buffer, commands);
                if (texture == nullptr)
                {
                    SetError(gl::OUT_OF_MEMORY);
                    return;
                }
                command.vertexTextures[location].Reset(texture);
                const bool packed = attribute.type == 0x8D9F || attribute.type == gl::UNSIGNED_INT_2_10_10_10_REV;
                const uint32_t componentSize = attribute.type <= gl::UNSIGNED_BYTE ? 1
                                               : (attribute.type <= gl::UNSIGNED_SHORT || attribute.type == gl::HALF_FLOAT ||
                                                  attribute.type == gl::HALF_FLOAT_OES)
                                                   ? 2
                                                   : 4;
                const uint32_t elementSize = packed ? 4 : componentSize * attribute.size;
                const uint64_t entry = 64 + 16 * uint64_t(location);
                DrawsPut32(vertexDriver, entry, uint32_t(attribute.offset));
                // A stride of 0 means tightly packed in GL. The shader gets the resolved distance
                // in bytes, so it needs no special case.
                DrawsPut32(vertexDriver, entry + 4, attribute.stride > 0 ? attribute.stride : elementSize);
                DrawsPut32(vertexDriver, entry + 8, attribute.divisor);
                DrawsPut32(vertexDriver, entry + 12, attribute.FormatCode());
            }
            else
            {
                // A disabled or unused location still gets a texture, and its constant value
                // travels in the block as 16 raw bytes, which suits float and integer values
                // alike.
                command.vertexTextures[location].Reset(zeroWords);
                std::memcpy(vertexDriver + 320 + 16 * uint64_t(location), vertexAttribValues[location].uints, 16);
            }
        }
        if (indexed)
        {
            // The index buffer is read by the vertex shader like any other buffer, since the
            // recorded draw has no indices of its own.
            GPUTexture* texture = BufferTexture(*device, *array.elementArrayBuffer, commands);
            if (texture == nullptr)
            {
                SetError(gl::OUT_OF_MEMORY);
                return;
            }
            command.vertexTextures[16].Reset(texture);
        }
        // 10-12. Samplers.
        for (int stage = 0; stage < 2; ++stage)
        {
            // Capped at 16 because the driver blocks have room for 16 sampler records; slots
            // beyond that are skipped below.
            const uint32_t slots = std::min<uint32_t>(linked.samplerCounts[stage], 16);
            uint8_t* driver = stage == 0 ? vertexDriver + 576 : pixelDriver + 48;
            for (const glsl::ProgramInfo::Uniform& uniform : linked.uniforms)
            {
                if (uniform.samplerUnit[stage] < 0 || !glsl::IsSamplerType(uniform.type.basic))
                    continue;
                const glsl::BasicType basic = uniform.type.basic;
                for (int32_t e = 0; e < std::max(uniform.size, 1); ++e)
                {
                    const int64_t slot = int64_t(uniform.samplerUnit[stage]) + e;
                    if (slot < 0 || uint64_t(slot) >= slots)
                        continue;
                    const core::Array<int32_t>& units = p.samplerUnits[stage];
                    const uint32_t unitIndex = uint64_t(slot) < units.Count() ? uint32_t(units[uint64_t(slot)]) % 32 : 0;
                    SampleSlot(command, driver, uint32_t(slot), stage == 0, basic, textureUnits[unitIndex], *device);
                }
            }
        }
        // 13.
        // A draw whose blocks equal the last draw's shares them: no allocation, no copy.
        static const uint8_t NoUniforms[16] = {};
        // Constant place 0 holds the program's uniforms and place 1 the driver block. A program
        // without uniforms gets 16 zero bytes, so the place is not left empty.
        for (int stage = 0; stage < 2; ++stage)
        {
            const core::Array<uint8_t>& data = p.uniformData[stage];
            if (data.IsEmpty())
                command.constants[stage][0].AssignShared(NoUniforms, 16, lastConstants[stage][0]);
            else
                command.constants[stage][0].AssignShared(data.Data(), data.Count(), lastConstants[stage][0]);
        }
        command.constants[0][1].AssignShared(vertexDriver, sizeof vertexDriver, lastConstants[0][1]);
        command.constants[1][1].AssignShared(pixelDriver, sizeof pixelDriver, lastConstants[1][1]);
        // 14.
        for (uint64_t b = 0; b < linked.blocks.Count(); ++b)
        {
            const glsl::ProgramInfo::Block& block = linked.blocks[b];
            const uint32_t bindingIndex = b < p.blockBindings.Count() ? p.blockBindings[b] : 0;
            const UniformBufferBinding& binding = uniformBufferBindings[bindingIndex % 24];
            if (!binding.buffer)
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
            const uint64_t bufferSize = binding.buffer->data.Count();
            // A binding without a size reaches to the end of the buffer. With 256 bytes and offset
            // 64, 192 are usable, so a block of 208 is refused.
            const int64_t usable = binding.size > 0 ? binding.size : int64_t(bufferSize) - binding.offset;
            if (uint64_t(binding.offset) > bufferSize || usable < block.size ||
                (binding.size > 0 && uint64_t(binding.offset) + uint64_t(binding.size) > bufferSize))
            {
                SetError(gl::INVALID_OPERATION);
                return;
            }
            for (int stage = 0; stage < 2; ++stage)
            {
                const int32_t slot = block.registers[stage];
                if (slot < 0 || slot >= 14)
                    continue;
                ConstantBytes& bytes = command.constants[stage][slot];
                // Constant data is sized in steps of 16 bytes: a block of 20 takes 32, and an
                // empty block still takes 16.
                const uint64_t size = block.size == 0 ? 16 : (uint64_t(block.size) + 15) / 16 * 16;
                bytes = ConstantBytes();
                bytes.Resize(size);
                std::memcpy(bytes.Data(), binding.buffer->data.Data() + binding.offset, uint64_t(block.size));
            }
        }
        // 15.
        command.primitive = mode == 0 || mode >= 4 ? 2 : 1;
        // Instances are unrolled into one long vertex range. The count per instance, at 16 in the
        // vertex block, lets the shader tell instance and vertex apart.
        command.vertexCount = uint32_t(total);
        // The subset's pixel shaders cannot ask the rasteriser which face
        // they shade: a triangle draw that reads gl_FrontFacing is drawn
        // once per face, the other face culled, with the face in
        // _webgl_flags.x.
        bool readsFace = false;
        if (triangles && device->SubsetHlsl() && p.fragmentUnit)
            for (const glsl::Variable* variable : p.fragmentUnit->usedBuiltins)
                readsFace = readsFace || variable->builtin == glsl::BuiltinVariable::FrontFacing;
        if (!sawRestart && !readsFace)
        {
            // The common draw: its one record, moved once into the list.
            commands.PushBack(std::move(command));
            MarkDrawn();
            if (commands.Count() >= 4096)
                FlushCommands();
            return;
        }
        core::Array<GPUCommand> records;
        if (!sawRestart)
            records.PushBack(std::move(command));
        else
        {
            core::Array<uint64_t> runs;
            array.elementArrayBuffer->SplitAtRestart(type, uint64_t(offset), uint64_t(count), runs);
            // runs holds pairs of start and length. The strip 0 1 2 R 3 4 5 6, with R the restart
            // index, gives (0, 3) and (4, 4), drawn as 3 and 6 vertices. Each run gets its own
            // record with count, byte offset and vertices per instance replaced. Runs too short
            // for a primitive are dropped.
            for (uint64_t r = 0; r + 1 < runs.Count(); r += 2)
            {
                const uint64_t runVertices = DrawsVerticesPerInstance(mode, runs[r + 1]);
                if (runVertices == 0)
                    continue;
                GPUCommand copy = command;
                DrawsPut32(copy.constants[0][1].Data(), 4, uint32_t(runs[r + 1]));
                DrawsPut32(copy.constants[0][1].Data(), 8, uint32_t(uint64_t(offset) + indexSize * runs[r]));
                DrawsPut32(copy.constants[0][1].Data(), 16, uint32_t(runVertices));
                copy.vertexCount = uint32_t(runVertices * uint64_t(instanceCount));
                records.PushBack(std::move(copy));
            }
        }
        for (GPUCommand& record : records)
        {
            if (!readsFace)
            {
                commands.PushBack(std::move(record));
                continue;
            }
            for (int front = 1; front >= 0; --front)
            {
                const g3d::CullMode culled = front ? g3d::CullMode::Back : g3d::CullMode::Front;
                // With back faces culled, the first pass culls Back and is kept, while the second
                // would cull Front, differs from the state and is skipped. With culling off, both
                // passes are drawn.
                if (cullFace && uint8_t(culled) != key.cullMode && key.cullMode != uint8_t(g3d::CullMode::None))
                    continue; // the face the state culls anyway
                PipelineKey faceKey = key;
                faceKey.cullMode = uint8_t(culled);
                GPUCommand pass = record;
                pass.pipelineState = gpuProgram->GetPipelineState(faceKey);
                if (pass.pipelineState == nullptr)
                    continue;
                DrawsPut32(pass.constants[1][1].Data(), 16, uint32_t(front));
                commands.PushBack(std::move(pass));
            }
        }
        // 16.
        MarkDrawn();
        // Keeps the list from growing without bound in a page that draws a great deal before the
        // frame ends. The common path above does the same.
        if (commands.Count() >= 4096)
            FlushCommands();
    }

    // The four entry points differ only in what they fill in. The last argument marks the
    // instanced calls, since an instanced call with a count of 1 is still held to the WebGL 1 rule
    // in step 16, which a plain draw is not.
    void Context::DrawArrays(uint32_t mode, int32_t first, int32_t count)
    {
        state->Draw(mode, first, count, false, 0, 0, 1, false);
    }

    // first is passed as 0: for an indexed draw the start is the byte offset, and the vertices
    // needed come from the scanned indices.
    void Context::DrawElements(uint32_t mode, int32_t count, uint32_t type, int64_t offset)
    {
        state->Draw(mode, 0, count, true, type, offset, 1, false);
    }

    void Context::DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instanceCount)
    {
        state->Draw(mode, first, count, false, 0, 0, instanceCount, true);
    }

    void Context::DrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type, int64_t offset, int32_t instanceCount)
    {
        state->Draw(mode, 0, count, true, type, offset, instanceCount, true);
    }
}
