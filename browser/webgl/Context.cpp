/*
 * Keeps a WebGL context's state from creation through loss and restore, and copies its finished
 * frames into a canvas surface. Work is recorded in the State's command list and reaches the
 * device only in FlushCommands, which afterwards applies a device loss that was reported in the
 * meantime. Three flags drive the frame cycle: framePending asks for a present, clearPending asks
 * for a clear before the buffer is next used, and presented marks a frame waiting to be consumed.
 * Create must have run before the other calls, apart from the few that test state for null.
 */
#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace browser::webgl
{
    namespace
    {
        constexpr int32_t ContextMaxDrawingBufferSide = 16384;

        // Brings a requested side into 1..16384, so 0 gives 1 and 20000 gives 16384. The
        // comparison is made unsigned before the cast, so a huge value cannot turn negative.
        int32_t ContextDrawingBufferSide(uint32_t side) noexcept
        {
            if (side == 0)
                return 1;
            return side > uint32_t(ContextMaxDrawingBufferSide) ? ContextMaxDrawingBufferSide : int32_t(side);
        }

        // One half-float channel of a presented RGBA16F texel as a byte.
        uint8_t ContextPresentHalfChannel(uint16_t half) noexcept
        {
            const float v = HalfToFloat(half);
            // Written as a negated test so that NaN, which fails every comparison, lands here with
            // the negative values and gives 0.
            if (!(v > 0.0f))
                return 0;
            if (v >= 1.0f)
                return 255;
            // Adding 0.5 rounds to the nearest byte: 0.5 becomes 127.5, then 128.
            return uint8_t(v * 255.0f + 0.5f);
        }
    }

    // The first call returns 1. Relaxed ordering is enough because callers need only distinct
    // numbers, with no other data published through the counter.
    uint64_t NextContextIdentity() noexcept
    {
        static std::atomic<uint32_t> counter{0};
        return uint64_t(counter.fetch_add(1, std::memory_order_relaxed) + 1);
    }

    // ---- Context

    Context::Context() { Device::AddLossObserver(this); }

    Context::~Context()
    {
        // Unregistering comes first, before the state that a loss would act on is taken down.
        // Commands still recorded are dropped, not submitted.
        Device::RemoveLossObserver(this);
        if (state)
            state->commands.Clear();
        state = nullptr;
    }

    // Touches nothing but the atomic flag. The state itself changes later, when ApplyDeviceLoss
    // runs from Present or FlushCommands; this release store pairs with the acquire load there.
    void Context::DeviceLost(Device*) { deviceLost.store(true, std::memory_order_release); }

    void Context::ApplyDeviceLoss()
    {
        if (!deviceLost.load(std::memory_order_acquire) || !state)
            return;
        deviceLost.store(false, std::memory_order_relaxed);
        State& s = *state;
        // A context already lost through LoseContext keeps its error as it is and owes no further
        // event.
        if (s.lost)
            return;
        s.commands.Clear();
        s.lost = true;
        // Assigned directly because SetError would keep an earlier unread error and hide the loss.
        s.error = gl::CONTEXT_LOST_WEBGL;
        lossEventOwed = true;
    }

    // Reading the flag also resets it, so one device loss is reported once.
    bool Context::TakeLossEvent() noexcept
    {
        const bool owed = lossEventOwed;
        lossEventOwed = false;
        return owed;
    }

    // Builds the new state completely before it replaces the old one. No textures are made here:
    // colorBuffer stays empty until ResizeDrawingBuffer, DrawingBufferStorage or RestoreContext
    // allocates it. A null surface gives a 1x1 size.
    void Context::Create(canvas::CanvasSurface* surface, bool webgl2, const ContextAttributes& attributes)
    {
        // 1-2. A fresh State replaces the old one with its recorded work.
        core::Ptr<State> fresh = core::MakePtr<State>();
        State& s = *fresh;
        // 3.
        s.context = this;
        s.surface = surface;
        s.webgl2 = webgl2;
        s.attributes = attributes;
        // Overrides whatever the caller asked for; AllocateDrawingBuffer sets no sample count
        // either.
        s.attributes.antialias = false;
        // 4.
        s.id = NextContextIdentity();
        // 5.
        s.defaultVertexArray = core::MakeRCPtr<VertexArray>(s.id, false);
        // The default objects start out bound. They carry the new identity, the same one
        // ValidateObject passes to CheckObject, so objects made under an earlier state can be told
        // apart.
        s.vertexArray = s.defaultVertexArray;
        s.defaultTransformFeedback = core::MakeRCPtr<TransformFeedback>(s.id, false);
        s.transformFeedback = s.defaultTransformFeedback;
        // 6.
        s.drawingBufferWidth = ContextDrawingBufferSide(surface != nullptr ? surface->width : 0);
        s.drawingBufferHeight = ContextDrawingBufferSide(surface != nullptr ? surface->height : 0);
        // Elements 2 and 3 are width and height. This is the only place here that ties them to the
        // buffer size; a later resize leaves both boxes alone.
        s.viewport[2] = s.scissorBox[2] = s.drawingBufferWidth;
        s.viewport[3] = s.scissorBox[3] = s.drawingBufferHeight;
        if (state)
            state->commands.Clear();
        state = std::move(fresh);
    }

    uint32_t Context::DrawingBufferFormatEnum() const noexcept
    {
        // Without alpha the answer is RGB8 whatever drawingBufferFormat holds.
        return state->attributes.alpha ? state->drawingBufferFormat : gl::RGB8;
    }

    void Context::SetDrawingBufferColorSpace(bool displayP3) noexcept
    {
        // Setting the current value again must return early, since a real change throws away the
        // buffer's contents through clearPending.
        if (state->drawingBufferDisplayP3 == displayP3)
            return;
        state->drawingBufferDisplayP3 = displayP3;
        state->clearPending = true;
        state->framePending = true;
    }

    // Hands out the stored error and resets it, which lets SetError record the next one. After a
    // loss, CONTEXT_LOST_WEBGL is therefore returned once.
    uint32_t Context::GetError() noexcept
    {
        const uint32_t error = state->error;
        state->error = gl::NO_ERROR;
        return error;
    }

    void Context::ResizeDrawingBuffer(uint32_t width, uint32_t height)
    {
        State& s = *state;
        const int32_t w = ContextDrawingBufferSide(width);
        const int32_t h = ContextDrawingBufferSide(height);
        // An unchanged size keeps the contents, but only if a buffer exists, so a failed
        // allocation is tried again. The comparison uses the size really obtained: if allocation
        // had to halve it, repeating the request allocates anew.
        if (w == s.drawingBufferWidth && h == s.drawingBufferHeight && s.colorBuffer)
            return;
        // Work recorded for the old buffer is submitted before that buffer is replaced. The flush
        // can also discover a device loss, which is why lost is tested after it and not before.
        s.FlushCommands();
        s.drawingBufferWidth = w;
        s.drawingBufferHeight = h;
        s.clearPending = true;
        s.framePending = true;
        if (!s.lost)
            s.AllocateDrawingBuffer();
    }

    void Context::DrawingBufferStorage(uint32_t internalFormat, int64_t width, int64_t height)
    {
        State& s = *state;
        // 1-2.
        if (s.lost)
            return;
        if (!s.attributes.alpha)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 3.
        bool accepted = internalFormat == gl::RGBA8;
        // RGBA8 needs nothing extra. SRGB8_ALPHA8 needs WebGL 2 or EXT_sRGB, and RGBA16F needs the
        // float extension belonging to the context's version; any other format stays refused.
        if (internalFormat == gl::SRGB8_ALPHA8)
            accepted = s.webgl2 || s.extensions[uint32_t(Extension::EXT_sRGB)];
        else if (internalFormat == gl::RGBA16F)
            accepted = s.webgl2 ? s.extensions[uint32_t(Extension::EXT_color_buffer_float)]
                                : s.extensions[uint32_t(Extension::EXT_color_buffer_half_float)];
        if (!accepted)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 4. Compared as unsigned: negative sides fail too.
        if (uint64_t(width) > uint64_t(ContextMaxDrawingBufferSide) || uint64_t(height) > uint64_t(ContextMaxDrawingBufferSide))
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 5.
        s.FlushCommands();
        s.drawingBufferFormat = internalFormat;
        s.clearPending = true;
        s.framePending = true;
        // The range check above has already limited both sides to 16384, so the narrowing loses
        // nothing. Zero becomes 1, as in ContextDrawingBufferSide.
        s.drawingBufferWidth = width == 0 ? 1 : int32_t(width);
        s.drawingBufferHeight = height == 0 ? 1 : int32_t(height);
        s.AllocateDrawingBuffer();
    }

    // Loses the context on request. Unlike ApplyDeviceLoss, it submits the recorded work first and
    // does not itself set lossEventOwed; the caller learns the outcome from the return value.
    bool Context::LoseContext()
    {
        State& s = *state;
        if (s.lost)
        {
            s.SetError(gl::INVALID_OPERATION);
            return false;
        }
        s.FlushCommands();
        s.lost = true;
        s.error = gl::CONTEXT_LOST_WEBGL;
        return true;
    }

    bool Context::RestoreContext()
    {
        State& old = *state;
        if (!old.lost)
        {
            old.SetError(gl::INVALID_OPERATION);
            return false;
        }
        // These are copied out because Create destroys the state that old refers to; old must not
        // be used after that call.
        canvas::CanvasSurface* surface = old.surface;
        const bool webgl2 = old.webgl2;
        const ContextAttributes attributes = old.attributes;
        const bool unpackDisplayP3 = old.unpackDisplayP3;
        const bool drawingBufferDisplayP3 = old.drawingBufferDisplayP3;
        const bool extendedToneMapping = old.extendedToneMapping;
        Create(surface, webgl2, attributes);
        // A loss reported before the restore must not be applied to the new state at its next
        // flush.
        deviceLost.store(false, std::memory_order_relaxed);
        State& s = *state;
        s.unpackDisplayP3 = unpackDisplayP3;
        s.drawingBufferDisplayP3 = drawingBufferDisplayP3;
        s.extendedToneMapping = extendedToneMapping;
        s.AllocateDrawingBuffer();
        // The fresh State does not inherit the old extension set. Only this one is switched on
        // again.
        s.extensions[uint32_t(Extension::WEBGL_lose_context)] = true;
        return true;
    }

    // The argument is ignored; the frame goes to the surface given to Create.
    void Context::Present(canvas::CanvasSurface&) { Present(); }

    void Context::FrameConsumed() noexcept
    {
        if (!state)
            return;
        state->presented = false;
        // Without preserveDrawingBuffer the consumed contents are due to be cleared. framePending
        // is left alone, so consuming a frame does not by itself cause another present.
        if (!state->attributes.preserveDrawingBuffer)
        {
            state->clearPending = true;
            state->discarded = true;
        }
    }

    void Context::Present()
    {
        ApplyDeviceLoss();
        State& s = *state;
        // 1-2.
        if (!s.framePending)
            return;
        // Cleared before the early returns, so a lost context or a missing buffer is not tried
        // again until something sets the flag anew.
        s.framePending = false;
        s.discarded = false;
        if (s.lost || !s.colorBuffer || s.surface == nullptr)
            return;
        // 3.
        ++s.presentCount;
        // Latches: once a frame containing a draw has been presented, drawingPresented stays true
        // for this state.
        s.drawingPresented = s.drawingPresented || s.drawnSincePresent;
        s.drawnSincePresent = false;
        // A clear still pending is recorded before the flush, so the read below sees cleared
        // pixels and not the previous frame.
        s.ClearDrawingBuffer();
        s.FlushCommands();
        Device* device = Device::Shared();
        if (device == nullptr)
            return;

        canvas::CanvasSurface& surface = *s.surface;
        const ContextAttributes& a = s.attributes;
        // 4. Path A writes premultiplied pixels, path B straight ones.
        const bool pathA = a.premultipliedAlpha || !a.alpha;
        // Capitals are the surface's size, small letters the texture's. They can differ, for
        // example when a side was clamped or halved during allocation.
        const uint32_t W = surface.width;
        const uint32_t H = surface.height;
        const GPUTexture* texture = s.colorBuffer.Get();
        const uint32_t w = texture->width;
        const uint32_t h = texture->height;
        const bool halfFloat = texture->storage == Storage::RGBA16F;
        // The mapped rows are const, so either kind of conversion works on a copy. Otherwise rows
        // are taken straight from the mapped data.
        const bool convert = s.drawingBufferDisplayP3 || halfFloat;
        const bool repremultiply = a.premultipliedAlpha && a.alpha;

        // Starts true so that an empty surface skips the copy and still counts as presented.
        bool read = true;
        if (W != 0 && H != 0 && w != 0 && h != 0)
        {
            core::Array<uint8_t> scratch;
            // One row, reused for every output row. Four bytes per texel suffice for half floats
            // too, since they are narrowed to bytes on the way in.
            if (convert)
                scratch.Resize(uint64_t(w) * 4);
            read = device->Read(
                s.colorBuffer.Get(),
                [&](const uint8_t* data, uint64_t rowPitch)
                {
                    // Each output row samples at its centre. With H = 2 and h = 4, rows 0 and 1
                    // give 1 and 3, which the flip turns into texture rows 2 and 0. The quotient
                    // stays below h, so the subtraction cannot wrap.
                    for (uint32_t i = 0; i < H; ++i)
                    {
                        // 2. Nearest rows and columns, the texture bottom-up.
                        const uint64_t sourceRow = h - 1 - (uint64_t(2 * uint64_t(i) + 1) * h) / (2 * uint64_t(H));
                        const uint8_t* row = data + sourceRow * rowPitch;
                        // 1. The conversion for presentation.
                        if (convert)
                        {
                            uint8_t* out = scratch.Data();
                            if (halfFloat)
                            {
                                for (uint64_t p = 0; p < uint64_t(w) * 4; ++p)
                                {
                                    uint16_t half;
                                    // Copied bytewise because the row is a byte pointer; reading
                                    // it as uint16_t would break the aliasing rules.
                                    std::memcpy(&half, row + p * 2, 2);
                                    out[p] = ContextPresentHalfChannel(half);
                                }
                            }
                            else
                                std::memcpy(out, row, uint64_t(w) * 4);
                            if (s.drawingBufferDisplayP3)
                            {
                                // The colour conversion needs straight colours, so premultiplied
                                // ones are divided by alpha first and multiplied back afterwards.
                                // With alpha 128, a channel of 64 becomes 127 and, if the
                                // conversion left it alone, returns to 64.
                                if (repremultiply)
                                {
                                    for (uint64_t p = 0; p < w; ++p)
                                    {
                                        uint8_t* px = out + p * 4;
                                        const uint32_t alpha = px[3];
                                        // Zero would divide by zero, and 255 would change nothing.
                                        // The clamp to 255 below handles channels larger than
                                        // their alpha.
                                        if (alpha == 0 || alpha == 255)
                                            continue;
                                        for (int c = 0; c < 3; ++c)
                                            px[c] = uint8_t(std::min<uint32_t>(255, px[c] * 255u / alpha));
                                    }
                                }
                                ConvertColorSpace(out, w, 1, 0);
                                if (repremultiply)
                                {
                                    // Adding 127 rounds to nearest. Texels with alpha 0, skipped
                                    // by the first loop, come out with colour 0 here.
                                    for (uint64_t p = 0; p < w; ++p)
                                    {
                                        uint8_t* px = out + p * 4;
                                        const uint32_t alpha = px[3];
                                        for (int c = 0; c < 3; ++c)
                                            px[c] = uint8_t((px[c] * alpha + 127u) / 255u);
                                    }
                                }
                            }
                            row = out;
                        }
                        uint8_t* destination =
                            pathA ? surface.PixelAt(0, int32_t(i)) : surface.picture.Row(i);
                        // Path A skips this loop only for premultiplied alpha at equal width,
                        // where rows can be copied whole. Path B never enters it.
                        if (pathA && !(a.premultipliedAlpha && a.alpha && W == w))
                        {
                            // 3. Path A per pixel.
                            for (uint32_t j = 0; j < W; ++j)
                            {
                                // Samples at column centres like the rows, without a flip: w = 4
                                // and W = 2 pick columns 1 and 3.
                                const uint64_t column = W == w ? j : (uint64_t(w) * (2 * uint64_t(j) + 1)) / (2 * uint64_t(W));
                                const uint8_t* px = row + column * 4;
                                uint8_t* out = destination + uint64_t(j) * 4;
                                // A context without alpha is written as opaque, whatever the
                                // texture's alpha byte holds. The multiplication below then runs
                                // with 255 and leaves the colours unchanged.
                                const uint32_t alpha = a.alpha ? px[3] : 255;
                                for (int c = 0; c < 3; ++c)
                                    out[c] = a.premultipliedAlpha ? px[c] : uint8_t((px[c] * alpha + 127u) / 255u);
                                out[3] = uint8_t(alpha);
                            }
                        }
                        else if (W == w)
                            std::memcpy(destination, row, uint64_t(W) * 4);
                        else
                        {
                            // 4. Path B (and whole premultiplied rows of another width).
                            for (uint32_t j = 0; j < W; ++j)
                            {
                                const uint64_t column = (uint64_t(w) * (2 * uint64_t(j) + 1)) / (2 * uint64_t(W));
                                std::memcpy(destination + uint64_t(j) * 4, row + column * 4, 4);
                            }
                        }
                    }
                });
        }
        // A failed read leaves presented and the surface's change marks untouched.
        if (!read)
            return;
        // 5.
        if (pathA)
            surface.MarkDirty(surface.bounds);
        else
        {
            // Path B wrote into surface.picture itself, so no dirty span is left behind and
            // changeCounter alone records the change.
            for (canvas::DirtySpan& span : surface.dirtySpans)
                span = {0, 0};
            surface.firstDirtyRow = surface.endDirtyRow = 0;
            ++surface.changeCounter;
        }
        // 6.
        s.presented = true;
    }

    // ---- Context::State

    Context::State::~State()
    {
        commands.Clear();
    }

    void Context::State::SetError(uint32_t code) noexcept
    {
        // The first error wins until GetError resets it; later ones are dropped.
        if (error == gl::NO_ERROR)
            error = code;
    }

    // On failure the matching GL error is already recorded, so a caller only has to return.
    bool Context::State::ValidateObject(const Object* object) noexcept
    {
        const ObjectCheck check = CheckObject(object, id, program.Get());
        if (check == ObjectCheck::Valid)
            return true;
        SetError(ObjectCheckError(check));
        return false;
    }

    const InternalFormat* Context::State::DrawingBufferFormat() const noexcept
    {
        // RGBA8 is looked up as an unsized format so that alpha can choose between RGBA and RGB.
        // DrawingBufferStorage admits the other formats only for contexts with alpha.
        if (drawingBufferFormat == gl::RGBA8)
            return FindUnsizedFormat(attributes.alpha ? gl::RGBA : gl::RGB, gl::UNSIGNED_BYTE);
        return FindInternalFormat(drawingBufferFormat);
    }

    // Makes the colour texture and, if depth or stencil was asked for, one shared D24S8 texture.
    // On failure both sides are halved, each stopping at 1, and the loop tries again: 16384x300
    // can shrink as far as 64x1 and on to 1x1. The size fields end up holding the size of the last
    // attempt. If even 1x1 fails, colorBuffer stays empty, which the other methods test for.
    void Context::State::AllocateDrawingBuffer()
    {
        // 1.
        Device* device = Device::Shared();
        if (device == nullptr)
            return;
        // 2.
        const InternalFormat* format = DrawingBufferFormat();
        if (format == nullptr)
            return;
        // 3.
        for (;;)
        {
            GPUTextureDesc description;
            description.storage = format->storage;
            description.srgb = format->srgb;
            description.width = uint32_t(drawingBufferWidth);
            description.height = uint32_t(drawingBufferHeight);
            description.renderTarget = true;
            colorBuffer = device->CreateTexture(description);
            depthStencilBuffer = nullptr;
            if (colorBuffer && (attributes.depth || attributes.stencil))
            {
                description.storage = Storage::D24S8;
                description.srgb = false;
                depthStencilBuffer = device->CreateTexture(description);
                // The two textures must exist together, so the colour texture is given up and the
                // pair is retried smaller.
                if (!depthStencilBuffer)
                    colorBuffer = nullptr;
            }
            if (colorBuffer)
                break;
            // Wine accepts oversized targets, so this retry runs on Windows only.
            if (drawingBufferWidth == 1 && drawingBufferHeight == 1)
                break;
            drawingBufferWidth = std::max(1, drawingBufferWidth / 2);
            drawingBufferHeight = std::max(1, drawingBufferHeight / 2);
        }
        // 4.
        clearPending = true;
        // This only records the clear; it runs on the device at the next flush.
        ClearDrawingBuffer();
    }

    void Context::State::ClearDrawingBuffer()
    {
        // Without a buffer the request stays pending, so a buffer allocated later still gets its
        // clear.
        if (!clearPending || !colorBuffer)
            return;
        // 1.
        clearPending = false;
        // 2.
        GPUCommand& colour = commands.PushBack(GPUCommand());
        colour.kind = GPUCommand::Kind::ClearColour;
        colour.targets[0] = colorBuffer;
        colour.targetCount = 1;
        colour.depthStencil = depthStencilBuffer;
        // Without alpha the buffer starts opaque.
        colour.clearColour[3] = attributes.alpha ? 0.0f : 1.0f;
        // 3.
        if (depthStencilBuffer)
        {
            GPUCommand& depthStencil = commands.PushBack(GPUCommand());
            depthStencil.kind = GPUCommand::Kind::ClearDepthStencil;
            depthStencil.targets[0] = colorBuffer;
            depthStencil.targetCount = 1;
            depthStencil.depthStencil = depthStencilBuffer;
            // Both parts are cleared even if only one was requested, because they share one
            // texture.
            depthStencil.clearDepth = true;
            depthStencil.clearStencil = true;
            depthStencil.depthValue = 1.0f;
            depthStencil.stencilValue = 0;
            depthStencilBuffer->stencilKey = 0;
        }
    }

    // Submits the recorded commands in one batch and empties the list, even when there is no
    // device to take them. submitCount rises for an empty list as well. The loss check comes last,
    // so lost may have become true by the time this returns.
    void Context::State::FlushCommands()
    {
        if (!commands.IsEmpty())
        {
            if (Device* device = Device::Shared())
                device->Submit(commands);
        }
        commands.Clear();
        ++submitCount;
        if (context != nullptr)
            context->ApplyDeviceLoss();
    }

    void Context::State::MarkDrawn() noexcept
    {
        // No bound draw framebuffer means the drawing buffer was the target, and only that calls
        // for a new present.
        if (!drawFramebuffer)
        {
            framePending = true;
            drawnSincePresent = true;
            return;
        }
        MarkFramebufferDrawn();
    }

    bool Context::State::ReadDrawingBuffer(core::Array<uint8_t>& bytes)
    {
        // The pending clear and all recorded work must run first, or the read would return older
        // pixels.
        ClearDrawingBuffer();
        FlushCommands();
        if (!colorBuffer)
            return false;
        Device* device = Device::Shared();
        if (device == nullptr)
            return false;
        const InternalFormat* format = DrawingBufferFormat();
        // Sized from the texture itself, with rows packed without the device's padding: 300x150
        // with four-byte texels takes 1200 * 150 = 180000 bytes.
        const uint64_t rowBytes = uint64_t(format->TexelSize()) * colorBuffer->width;
        const uint64_t rows = colorBuffer->height;
        bytes.Resize(rowBytes * rows);
        const bool opaque = !attributes.alpha;
        return device->Read(colorBuffer.Get(),
                            [&](const uint8_t* data, uint64_t rowPitch)
                            {
                                // Only four-byte texels of a context without alpha take the opaque
                                // copy; other sizes are copied by CopyRows.
                                if (opaque && format->TexelSize() == 4)
                                    CopyRowsOpaque(data, rowPitch, rowBytes, rows, bytes.Data());
                                else
                                    CopyRows(data, rowPitch, rowBytes, rows, bytes.Data());
                            });
    }
}
