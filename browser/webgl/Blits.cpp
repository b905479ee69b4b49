// blitFramebuffer: the validation of WebGL 2's rules, then the colour copy,
// on the GPU with a blit shader drawn into each destination buffer, or on
// the CPU (read-backs, per-pixel resampling, a replaced destination texture)
// for the formats the shader cannot serve.
//
// The blit shader stays inside the HLSL that every compiler in use takes:
// no discard (the scissor rectangle is bounded instead to the pixels whose
// source texel lies inside the image) and no SampleLevel (linear filtering
// is four Loads weighted by hand).

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::webgl
{
    namespace g3d = vyr::g3d;

    namespace
    {
        const char* const BlitsPixelShader = R"(cbuffer _webgl_blit : register(b0)
{
	float4 _webgl_blit_map;
	float4 _webgl_blit_size;
	float4 _webgl_blit_keep;
	float4 _webgl_blit_fill;
	float4 _webgl_blit_linear;
};

Texture2D<float4> _webgl_blit_source : register(t0);

float4 Main(float4 position : SV_Position) : SV_Target0
{
	float2 at = float2(position.x * _webgl_blit_map.x + _webgl_blit_map.y, position.y * _webgl_blit_map.z + _webgl_blit_map.w);
	float2 last = _webgl_blit_size.xy - float2(1.0, 1.0);
	float2 texel = clamp(floor(at), float2(0.0, 0.0), last);
	float4 colour = _webgl_blit_source.Load(int3(int(texel.x), int(texel.y), 0));
	if (_webgl_blit_linear.x > 0.5)
	{
		float2 p = at - float2(0.5, 0.5);
		float2 base = floor(p);
		float2 f = p - base;
		float2 a = clamp(base, float2(0.0, 0.0), last);
		float2 b = clamp(base + float2(1.0, 1.0), float2(0.0, 0.0), last);
		float4 c00 = _webgl_blit_source.Load(int3(int(a.x), int(a.y), 0));
		float4 c10 = _webgl_blit_source.Load(int3(int(b.x), int(a.y), 0));
		float4 c01 = _webgl_blit_source.Load(int3(int(a.x), int(b.y), 0));
		float4 c11 = _webgl_blit_source.Load(int3(int(b.x), int(b.y), 0));
		colour = lerp(lerp(c00, c10, f.x), lerp(c01, c11, f.x), f.y);
	}
	return colour * _webgl_blit_keep + _webgl_blit_fill;
}
)";

        bool BlitsGpuFormat(const InternalFormat* format) noexcept
        {
            if (format == nullptr)
                return true; // counts as RGBA / UNSIGNED_BYTE
            if (format->IsInteger() || format->luminanceBits != 0 || format->format == gl::ALPHA ||
                uint8_t(format->storage) < 1 || uint8_t(format->storage) > 5)
                return false;
            if (format->storage == Storage::RGBA8 || format->storage == Storage::SRGBA8)
                for (uint8_t bits : {format->redBits, format->greenBits, format->blueBits, format->alphaBits})
                    if (bits != 0 && bits != 8)
                        return false;
            return true;
        }

        float BlitsToLinear(float c) noexcept
        {
            return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }

        float BlitsToSrgb(float c) noexcept
        {
            return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
        }

        uint32_t BlitsTexelSize(const InternalFormat& format) noexcept
        {
            return format.storage == Storage::Integer ? 4u * format.integerWords : format.TexelSize();
        }
    }

    bool Context::State::ReadAttachment(ReadImage& out)
    {
        out = ReadImage();
        if (!readFramebuffer)
        {
            ClearDrawingBuffer();
            out.drawingBuffer = true;
            out.texture = colorBuffer.Get();
            out.format = DrawingBufferFormat();
            out.width = drawingBufferWidth;
            out.height = drawingBufferHeight;
            out.opaque = !attributes.alpha;
            return out.texture != nullptr && out.format != nullptr;
        }
        const Framebuffer& framebuffer = *readFramebuffer;
        const uint32_t read = framebuffer.readBuffer;
        if (read < 0x8CE0 || read >= 0x8CE8)
            return false;
        const FramebufferAttachment& attachment = framebuffer.attachments[read - 0x8CE0];
        out.attachment = &attachment;
        out.format = AttachmentFormat(attachment);
        if (out.format == nullptr)
            return false;
        if (attachment.renderbuffer)
        {
            out.width = attachment.renderbuffer->width;
            out.height = attachment.renderbuffer->height;
            out.texture = attachment.renderbuffer->texture.Get();
            return true;
        }
        const TextureImage* image = AttachedImage(attachment);
        out.width = image->width;
        out.height = image->height;
        const int32_t faceOrLayer = attachment.target >= 0x8515 && attachment.target < 0x851B
                                        ? int32_t(attachment.target - 0x8515)
                                        : attachment.layer;
        for (const RenderTarget& entry : attachment.texture->renderTargets)
            if (entry.faceOrLayer == faceOrLayer && entry.level == attachment.level && entry.texture)
                out.texture = entry.texture.Get();
        return true;
    }

    void Context::BlitFramebuffer(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0,
                                  int32_t dstY0, int32_t dstX1, int32_t dstY1, uint32_t mask, uint32_t filter)
    {
        State& s = *state;
        // 1-4.
        if (s.lost)
            return;
        if ((mask & ~uint32_t(0x4000 | 0x0100 | 0x0400)) != 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        if (filter != 0x2600 && filter != 0x2601)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (filter == 0x2601 && (mask & (0x0100 | 0x0400)) != 0)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 5.
        for (int64_t d : {int64_t(srcX1) - srcX0, int64_t(srcY1) - srcY0, int64_t(dstX1) - dstX0, int64_t(dstY1) - dstY0})
        {
            if (d < -2147483647 || d > 2147483647)
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
        }
        // 6.
        if (s.FramebufferStatus(s.readFramebuffer.Get()) != 0x8CD5 || s.FramebufferStatus(s.drawFramebuffer.Get()) != 0x8CD5)
        {
            s.SetError(gl::INVALID_FRAMEBUFFER_OPERATION);
            return;
        }
        // 7.
        auto multisampled = [](const Framebuffer* framebuffer)
        {
            if (framebuffer == nullptr)
                return false;
            for (uint32_t i = 0; i < 10; ++i)
                if (framebuffer->attachments[i].renderbuffer && framebuffer->attachments[i].renderbuffer->samples > 0)
                    return true;
            return false;
        };
        const bool sameRectangles = srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 && srcY1 == dstY1;
        if (multisampled(s.drawFramebuffer.Get()) || (multisampled(s.readFramebuffer.Get()) && !sameRectangles))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 8.
        const bool colour = (mask & 0x4000) != 0;
        const InternalFormat* readFormat = s.ReadAttachmentFormat(s.readFramebuffer.Get());
        const FramebufferAttachment* readPoint =
            s.readFramebuffer && s.readFramebuffer->readBuffer >= 0x8CE0 && s.readFramebuffer->readBuffer < 0x8CE8
                ? &s.readFramebuffer->attachments[s.readFramebuffer->readBuffer - 0x8CE0]
                : nullptr;
        struct Destination
        {
            const FramebufferAttachment* attachment = nullptr; // null: the drawing buffer
            const InternalFormat* format = nullptr;
        };
        Destination destinations[8];
        uint32_t destinationCount = 0;
        if (s.drawFramebuffer)
        {
            for (uint32_t i = 0; i < 8; ++i)
            {
                const FramebufferAttachment& a = s.drawFramebuffer->attachments[i];
                if (s.drawFramebuffer->drawBuffers[i] != 0 && (a.texture || a.renderbuffer))
                    destinations[destinationCount++] = {&a, s.AttachmentFormat(a)};
            }
        }
        else if (s.defaultDrawBuffer != 0)
            destinations[destinationCount++] = {nullptr, s.DrawingBufferFormat()};
        if (colour)
        {
            if (readFormat == nullptr)
            {
                if (destinationCount != 0)
                {
                    s.SetError(gl::INVALID_OPERATION);
                    return;
                }
            }
            else
            {
                if (readFormat->IsInteger() && filter == 0x2601)
                {
                    s.SetError(gl::INVALID_OPERATION);
                    return;
                }
                for (uint32_t i = 0; i < destinationCount; ++i)
                {
                    const Destination& d = destinations[i];
                    const bool same = (d.attachment == nullptr && readPoint == nullptr) ||
                                      (d.attachment != nullptr && readPoint != nullptr &&
                                       d.attachment->texture == readPoint->texture &&
                                       d.attachment->renderbuffer == readPoint->renderbuffer &&
                                       d.attachment->level == readPoint->level && d.attachment->layer == readPoint->layer);
                    const bool integerMismatch =
                        d.format != nullptr && (readFormat->IsInteger() != d.format->IsInteger() ||
                                                (readFormat->IsInteger() && readFormat->componentType != d.format->componentType));
                    if (same || integerMismatch)
                    {
                        s.SetError(gl::INVALID_OPERATION);
                        return;
                    }
                }
            }
        }
        // 9.
        for (uint32_t bit : {0x0100u, 0x0400u})
        {
            if (!(mask & bit))
                continue;
            const uint32_t point = bit == 0x0100 ? 8 : 9;
            const bool attribute = bit == 0x0100 ? s.attributes.depth : s.attributes.stencil;
            const FramebufferAttachment* from = s.readFramebuffer ? &s.readFramebuffer->attachments[point] : nullptr;
            const FramebufferAttachment* to = s.drawFramebuffer ? &s.drawFramebuffer->attachments[point] : nullptr;
            const InternalFormat* fromFormat = from ? s.AttachmentFormat(*from) : (attribute ? FindInternalFormat(gl::DEPTH24_STENCIL8) : nullptr);
            const InternalFormat* toFormat = to ? s.AttachmentFormat(*to) : (attribute ? FindInternalFormat(gl::DEPTH24_STENCIL8) : nullptr);
            const bool sameImage = (from == nullptr && to == nullptr && attribute) ||
                                   (from != nullptr && to != nullptr && fromFormat != nullptr && from->texture == to->texture &&
                                    from->renderbuffer == to->renderbuffer && from->level == to->level && from->layer == to->layer);
            if ((fromFormat && toFormat && fromFormat != toFormat) || (toFormat && !fromFormat) || sameImage)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
        }

        // Execution 1.
        if (!colour)
        {
            if (mask != 0)
                CORE_LOG(core::LogLevelWarning, core::String("WebGL: blitFramebuffer of depth or stencil is not done"));
            return;
        }
        State::ReadImage source;
        if (!s.ReadAttachment(source))
            return;
        // The destination rectangle, with the scissor.
        int64_t x0 = std::min(dstX0, dstX1), x1 = std::max(dstX0, dstX1);
        int64_t y0 = std::min(dstY0, dstY1), y1 = std::max(dstY0, dstY1);
        if (s.scissorTest)
        {
            x0 = std::max<int64_t>(x0, s.scissorBox[0]);
            y0 = std::max<int64_t>(y0, s.scissorBox[1]);
            x1 = std::min<int64_t>(x1, int64_t(s.scissorBox[0]) + s.scissorBox[2]);
            y1 = std::min<int64_t>(y1, int64_t(s.scissorBox[1]) + s.scissorBox[3]);
        }
        const double scaleX = dstX1 == dstX0 ? 0.0 : (double(srcX1) - srcX0) / (double(dstX1) - dstX0);
        const double scaleY = dstY1 == dstY0 ? 0.0 : (double(srcY1) - srcY0) / (double(dstY1) - dstY0);
        const double offsetX = srcX0 - dstX0 * scaleX;
        const double offsetY = srcY0 - dstY0 * scaleY;

        // 2. GPU path.
        bool gpuDone = false;
        bool gpuPossible = source.texture != nullptr && BlitsGpuFormat(source.format);
        for (uint32_t i = 0; i < destinationCount; ++i)
            gpuPossible = gpuPossible && BlitsGpuFormat(destinations[i].format);
        Device* device = Device::Shared();
        RenderTargetSet set;
        if (gpuPossible && device != nullptr && s.BindRenderTargets(set))
        {
            const uint32_t typeCodes[1] = {0};
            core::String vertex, unusedPixel;
            WriteClearShaders(typeCodes, 0, vertex, unusedPixel);
            core::RCPtr<GPUProgram> program = device->CreateProgram(vertex.View(), core::StringView(BlitsPixelShader));
            PipelineKey key;
            key.cullMode = uint8_t(g3d::CullMode::None);
            key.colourSource = uint8_t(g3d::BlendFactor::One);
            key.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
            key.depthFunction = uint8_t(g3d::CompareFunction::Always);
            key.frontFunction = uint8_t(g3d::CompareFunction::Always);
            g3d::IPipelineState* pipeline = program ? program->GetPipelineState(key) : nullptr;
            if (pipeline != nullptr)
            {
                gpuDone = true;
                for (uint32_t i = 0; i < set.count; ++i)
                {
                    GPUTexture* target = set.targets[i].Get();
                    if (target == nullptr || (s.drawFramebuffer && s.drawFramebuffer->drawBuffers[i] == 0))
                        continue;
                    // Bounded to the pixels whose source texel lies inside
                    // the image (the shader has no discard).
                    int64_t bx0 = std::max<int64_t>(x0, 0), by0 = std::max<int64_t>(y0, 0);
                    int64_t bx1 = std::min<int64_t>(x1, target->width), by1 = std::min<int64_t>(y1, target->height);
                    auto inside = [](double at, int32_t size) { return std::floor(at) >= 0.0 && std::floor(at) < size; };
                    int64_t ix0 = bx1, ix1 = bx0;
                    for (int64_t x = bx0; x < bx1; ++x)
                        if (inside((x + 0.5) * scaleX + offsetX, source.width))
                        {
                            ix0 = std::min(ix0, x);
                            ix1 = std::max(ix1, x + 1);
                        }
                    int64_t iy0 = by1, iy1 = by0;
                    for (int64_t y = by0; y < by1; ++y)
                        if (inside((y + 0.5) * scaleY + offsetY, source.height))
                        {
                            iy0 = std::min(iy0, y);
                            iy1 = std::max(iy1, y + 1);
                        }
                    if (ix0 >= ix1 || iy0 >= iy1)
                        continue;
                    const InternalFormat* to = set.formats[i];
                    const bool toAlpha = to == nullptr || to->alphaBits != 0;
                    const bool fromAlpha = source.format->alphaBits != 0 && !source.opaque;
                    float constants[20] = {
                        float(scaleX), float(offsetX), float(scaleY), float(offsetY),
                        float(source.width), float(source.height), 1.0f / float(source.texture->width), 1.0f / float(source.texture->height),
                        source.format->redBits && (to == nullptr || to->redBits) ? 1.0f : 0.0f,
                        source.format->greenBits && (to == nullptr || to->greenBits) ? 1.0f : 0.0f,
                        source.format->blueBits && (to == nullptr || to->blueBits) ? 1.0f : 0.0f,
                        fromAlpha && toAlpha ? 1.0f : 0.0f,
                        0.0f, 0.0f, 0.0f, !fromAlpha || !toAlpha ? 1.0f : 0.0f,
                        filter == 0x2601 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f,
                    };
                    GPUCommand command;
                    command.kind = GPUCommand::Kind::Draw;
                    command.targets[0].Reset(target);
                    command.targetCount = 1;
                    command.viewport[2] = float(target->width);
                    command.viewport[3] = float(target->height);
                    command.scissor[0] = int32_t(ix0);
                    command.scissor[1] = int32_t(iy0);
                    command.scissor[2] = int32_t(ix1 - ix0);
                    command.scissor[3] = int32_t(iy1 - iy0);
                    command.program = program;
                    command.pipelineState = pipeline;
                    command.primitive = 2;
                    command.vertexCount = 3;
                    command.pixelTextures[0].Reset(source.texture);
                    command.constants[0][0].Resize(16);
                    std::memset(command.constants[0][0].Data(), 0, 16);
                    command.constants[1][0].Resize(sizeof constants);
                    std::memcpy(command.constants[1][0].Data(), constants, sizeof constants);
                    s.commands.PushBack(std::move(command));
                }
                s.MarkDrawn();
            }
        }
        if (gpuDone)
            return;

        // 3. CPU path.
        core::Array<uint8_t> sourceBytes;
        const InternalFormat* sourceFormat = nullptr;
        int32_t sourceWidth = 0, sourceHeight = 0;
        if (!s.ReadFramebuffer(s.readFramebuffer.Get(), sourceBytes, sourceFormat, sourceWidth, sourceHeight) ||
            sourceFormat == nullptr || device == nullptr || !s.BindRenderTargets(set))
            return;
        s.FlushCommands();
        const uint64_t sourceTexel = BlitsTexelSize(*sourceFormat);
        const InternalFormat* rgba = FindUnsizedFormat(gl::RGBA, gl::UNSIGNED_BYTE);
        for (uint32_t i = 0; i < set.count; ++i)
        {
            GPUTexture* target = set.targets[i].Get();
            if (target == nullptr || (s.drawFramebuffer && s.drawFramebuffer->drawBuffers[i] == 0))
                continue;
            const InternalFormat& to = set.formats[i] != nullptr ? *set.formats[i] : *rgba;
            const uint64_t texel = BlitsTexelSize(to);
            const uint64_t rowBytes = texel * target->width;
            core::Array<uint8_t> bytes;
            bytes.Resize(rowBytes * target->height);
            if (!device->Read(target, [&](const uint8_t* data, uint64_t pitch)
                              { CopyRows(data, pitch, rowBytes, target->height, bytes.Data()); }))
                continue;
            for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, target->height); ++y)
            {
                for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, target->width); ++x)
                {
                    const double sx = (double(srcX1) - srcX0) * ((x + 0.5 - dstX0) / (double(dstX1) - dstX0)) + srcX0;
                    const double sy = (double(srcY1) - srcY0) * ((y + 0.5 - dstY0) / (double(dstY1) - dstY0)) + srcY0;
                    if (!(std::floor(sx) >= 0 && std::floor(sx) < sourceWidth && std::floor(sy) >= 0 && std::floor(sy) < sourceHeight))
                        continue;
                    auto fetch = [&](int64_t tx, int64_t ty)
                    {
                        tx = std::clamp<int64_t>(tx, 0, sourceWidth - 1);
                        ty = std::clamp<int64_t>(ty, 0, sourceHeight - 1);
                        PixelValue value;
                        sourceFormat->Unpack(sourceBytes.Data() + (uint64_t(ty) * uint64_t(sourceWidth) + uint64_t(tx)) * sourceTexel, value);
                        if (sourceFormat->srgb)
                            for (int c = 0; c < 3; ++c)
                                value.floats[c] = BlitsToLinear(value.floats[c]);
                        if (source.opaque)
                            value.floats[3] = 1.0f;
                        return value;
                    };
                    PixelValue result;
                    if (filter == 0x2600 || sourceFormat->IsInteger())
                        result = fetch(int64_t(std::floor(sx)), int64_t(std::floor(sy)));
                    else
                    {
                        const double px = sx - 0.5, py = sy - 0.5;
                        const int64_t bx = int64_t(std::floor(px)), by = int64_t(std::floor(py));
                        const double fx = px - std::floor(px), fy = py - std::floor(py);
                        const PixelValue a = fetch(bx, by), b = fetch(bx + 1, by), c = fetch(bx, by + 1), d = fetch(bx + 1, by + 1);
                        for (int k = 0; k < 4; ++k)
                            result.floats[k] = float((a.floats[k] * (1 - fx) + b.floats[k] * fx) * (1 - fy) +
                                                     (c.floats[k] * (1 - fx) + d.floats[k] * fx) * fy);
                    }
                    if (to.srgb)
                        for (int c = 0; c < 3; ++c)
                            result.floats[c] = BlitsToSrgb(result.floats[c]);
                    to.Pack(result, bytes.Data() + uint64_t(y) * rowBytes + uint64_t(x) * texel);
                }
            }
            const void* data[1] = {bytes.Data()};
            const uint64_t pitches[1] = {rowBytes};
            GPUTextureDesc description;
            description.storage = target->storage;
            description.srgb = to.srgb;
            description.width = target->width;
            description.height = target->height;
            description.renderTarget = true;
            description.data = data;
            description.pitches = pitches;
            core::RCPtr<GPUTexture> replaced = device->CreateTexture(description);
            if (!replaced)
                continue;
            if (!s.drawFramebuffer)
            {
                s.colorBuffer = replaced;
                s.framePending = true;
                continue;
            }
            const FramebufferAttachment& attachment = s.drawFramebuffer->attachments[i];
            if (attachment.renderbuffer)
                attachment.renderbuffer->texture = replaced;
            else if (attachment.texture)
            {
                for (RenderTarget& entry : attachment.texture->renderTargets)
                    if (entry.texture.Get() == target)
                    {
                        entry.texture = replaced;
                        entry.rendered = true;
                    }
                ++attachment.texture->generation;
            }
        }
    }
}
