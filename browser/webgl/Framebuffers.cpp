// Renderbuffers and framebuffers: storage, attachments, completeness,
// drawBuffers, and the render-target copies of attached texture images that
// draws, clears and blits render into (with their settling back into the
// CPU images before the CPU copy is used).

#include "browser/webgl/Context.h"

#include "browser/webgl/Device.h"
#include "browser/webgl/GLEnums.h"

#include <algorithm>
#include <cstring>

namespace browser::webgl
{
    namespace
    {
        constexpr uint32_t FramebuffersColour0 = 0x8CE0;
        constexpr uint32_t FramebuffersDepth = 0x8D00;
        constexpr uint32_t FramebuffersStencil = 0x8D20;
        constexpr uint32_t FramebuffersDepthStencil = 0x821A;
        constexpr uint32_t FramebuffersTexture3D = 0x806F;
        constexpr uint32_t FramebuffersTexture2DArray = 0x8C1A;
        constexpr uint32_t FramebuffersCubeMap = 0x8513;
        constexpr uint32_t FramebuffersCubeFace0 = 0x8515;

        uint32_t FramebuffersTexelSize(const InternalFormat& format) noexcept
        {
            return format.storage == Storage::Integer ? 4u * format.integerWords : format.TexelSize();
        }

        bool FramebuffersSameImage(const FramebufferAttachment& a, const FramebufferAttachment& b) noexcept
        {
            return a.texture == b.texture && a.renderbuffer == b.renderbuffer && a.level == b.level && a.layer == b.layer;
        }

        bool FramebuffersEmpty(const FramebufferAttachment& a) noexcept { return !a.texture && !a.renderbuffer; }

        int32_t FramebuffersFaceOrLayer(const FramebufferAttachment& a) noexcept
        {
            return a.target >= FramebuffersCubeFace0 && a.target < FramebuffersCubeFace0 + 6
                       ? int32_t(a.target - FramebuffersCubeFace0)
                       : a.layer;
        }

        bool FramebuffersIsDepthKind(const InternalFormat& f) noexcept
        {
            return f.componentType == ComponentType::Depth || f.componentType == ComponentType::DepthStencil ||
                   f.componentType == ComponentType::Stencil;
        }
    }

    // ---- shared steps

    const TextureImage* Context::State::AttachedImage(const FramebufferAttachment& attachment) const noexcept
    {
        if (!attachment.texture)
            return nullptr;
        const bool cube = attachment.texture->target == FramebuffersCubeMap;
        return attachment.texture->Image(cube ? uint32_t(attachment.layer) : 0, attachment.level);
    }

    const InternalFormat* Context::State::AttachmentFormat(const FramebufferAttachment& attachment) const noexcept
    {
        if (attachment.renderbuffer)
            return attachment.renderbuffer->format;
        const TextureImage* image = AttachedImage(attachment);
        return image != nullptr ? image->format : nullptr;
    }

    void Context::State::FramebufferSize(const Framebuffer* framebuffer, int32_t& width, int32_t& height) const noexcept
    {
        width = drawingBufferWidth;
        height = drawingBufferHeight;
        if (framebuffer == nullptr)
            return;
        width = height = 0;
        for (const FramebufferAttachment& attachment : framebuffer->attachments)
        {
            if (attachment.renderbuffer)
            {
                width = attachment.renderbuffer->width;
                height = attachment.renderbuffer->height;
                return;
            }
            if (const TextureImage* image = AttachedImage(attachment))
            {
                width = image->width;
                height = image->height;
                return;
            }
        }
    }

    const InternalFormat* Context::State::RenderbufferFormat(uint32_t internalFormat) const noexcept
    {
        // 1.
        if (internalFormat == gl::DEPTH_STENCIL)
            internalFormat = gl::DEPTH24_STENCIL8;
        // 2.
        const InternalFormat* record = FindInternalFormat(internalFormat);
        if (record == nullptr || record->compressed)
            return nullptr;
        // 3.
        if (webgl2)
        {
            if (record->colorRenderable || FramebuffersIsDepthKind(*record))
                return record;
            if (record->floatRenderable && (extensions[uint32_t(Extension::EXT_color_buffer_float)] ||
                                            (extensions[uint32_t(Extension::EXT_color_buffer_half_float)] && record->redBits == 16)))
                return record;
            return nullptr;
        }
        // 4.
        switch (internalFormat)
        {
        case gl::RGBA4:
        case gl::RGB5_A1:
        case gl::RGB565:
        case gl::DEPTH_COMPONENT16:
        case gl::STENCIL_INDEX8:
        case gl::DEPTH24_STENCIL8:
            return record;
        case gl::RGBA32F:
            return extensions[uint32_t(Extension::WEBGL_color_buffer_float)] ? record : nullptr;
        case gl::RGBA16F:
        case gl::RGB16F:
            return extensions[uint32_t(Extension::EXT_color_buffer_half_float)] ? record : nullptr;
        case gl::SRGB8_ALPHA8:
            return extensions[uint32_t(Extension::EXT_sRGB)] ? record : nullptr;
        default:
            return nullptr;
        }
    }

    bool Context::State::AttachmentComplete(const FramebufferAttachment& attachment, int kind) const noexcept
    {
        // 1.
        const InternalFormat* format = nullptr;
        if (attachment.renderbuffer)
        {
            format = attachment.renderbuffer->format;
            if (format == nullptr || attachment.renderbuffer->width == 0 || attachment.renderbuffer->height == 0)
                return false;
        }
        else
        {
            const TextureImage* image = AttachedImage(attachment);
            if (image == nullptr || image->format == nullptr || image->width == 0 || image->height == 0)
                return false;
            const Texture& texture = *attachment.texture;
            if ((texture.target == FramebuffersTexture3D || texture.target == FramebuffersTexture2DArray) &&
                attachment.layer >= image->depth)
                return false;
            // 3.
            if (texture.target == FramebuffersCubeMap)
            {
                for (uint32_t face = 0; face < 6; ++face)
                {
                    const TextureImage* other = texture.Image(face, attachment.level);
                    if (other == nullptr || other->format != image->format || other->width != image->width ||
                        other->height != image->height)
                        return false;
                }
            }
            format = image->format;
        }
        // 4-5.
        switch (kind)
        {
        case 0:
            if (format->colorRenderable)
                return true;
            if (!format->floatRenderable)
                return false;
            if (webgl2)
                return extensions[uint32_t(Extension::EXT_color_buffer_float)] ||
                       (extensions[uint32_t(Extension::EXT_color_buffer_half_float)] && format->redBits == 16);
            return extensions[uint32_t(Extension::WEBGL_color_buffer_float)] ||
                   extensions[uint32_t(Extension::EXT_color_buffer_half_float)] ||
                   (format->redBits == 16 && extensions[uint32_t(Extension::OES_texture_half_float)]);
        case 1:
            return format->depthBits != 0 && (webgl2 || format->stencilBits == 0);
        case 2:
            return format->stencilBits != 0 && (webgl2 || format->depthBits == 0);
        default:
            return format->componentType == ComponentType::DepthStencil;
        }
    }

    uint32_t Context::State::FramebufferStatus(const Framebuffer* framebuffer) const noexcept
    {
        // 1.
        if (framebuffer == nullptr)
            return 0x8CD5;
        // 2.
        bool any = false, mismatch = false;
        int32_t width = 0, height = 0;
        for (uint32_t i = 0; i < Framebuffer::AttachmentCount; ++i)
        {
            const FramebufferAttachment& attachment = framebuffer->attachments[i];
            if (FramebuffersEmpty(attachment))
                continue;
            if (!AttachmentComplete(attachment, i < 8 ? 0 : int(i - 7)))
                return 0x8CD6;
            int32_t w, h;
            if (attachment.renderbuffer)
            {
                w = attachment.renderbuffer->width;
                h = attachment.renderbuffer->height;
            }
            else
            {
                const TextureImage* image = AttachedImage(attachment);
                w = image->width;
                h = image->height;
            }
            if (!any)
            {
                width = w;
                height = h;
            }
            else if (w != width || h != height)
                mismatch = true;
            any = true;
        }
        // 3-4.
        if (!any)
            return 0x8CD7;
        if (mismatch)
            return 0x8CD9;
        // 5.
        const FramebufferAttachment& depth = framebuffer->attachments[8];
        const FramebufferAttachment& stencil = framebuffer->attachments[9];
        const FramebufferAttachment& depthStencil = framebuffer->attachments[10];
        if (!FramebuffersEmpty(depth) && !FramebuffersEmpty(stencil) && !FramebuffersSameImage(depth, stencil))
            return 0x8CDD;
        if (!FramebuffersEmpty(depthStencil) && (!FramebuffersEmpty(depth) || !FramebuffersEmpty(stencil)))
            return 0x8CDD;
        // 6-7.
        int32_t samples = -1;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const FramebufferAttachment& a = framebuffer->attachments[i];
            if (FramebuffersEmpty(a))
                continue;
            for (uint32_t j = i + 1; j < 8; ++j)
                if (!FramebuffersEmpty(framebuffer->attachments[j]) && FramebuffersSameImage(a, framebuffer->attachments[j]))
                    return 0x8CDD;
            const InternalFormat* format = AttachmentFormat(a);
            if (format != nullptr && format->storage == Storage::Integer && format->integerWords > 1)
                return 0x8CDD;
            const int32_t count = a.renderbuffer ? a.renderbuffer->samples : 0;
            if (samples >= 0 && count != samples)
                return 0x8D56;
            samples = count;
        }
        return 0x8CD5;
    }

    const InternalFormat* Context::State::ReadAttachmentFormat(const Framebuffer* framebuffer) const noexcept
    {
        if (framebuffer == nullptr)
            return defaultReadBuffer != 0 ? DrawingBufferFormat() : nullptr;
        const uint32_t read = framebuffer->readBuffer;
        if (read >= FramebuffersColour0 && read < FramebuffersColour0 + 8)
            return AttachmentFormat(framebuffer->attachments[read - FramebuffersColour0]);
        return nullptr;
    }

    // ---- render targets of attached images

    GPUTexture* Context::State::TextureTarget(Texture& texture, int32_t faceOrLayer, int32_t level)
    {
        // 1.
        const bool cube = texture.target == FramebuffersCubeMap;
        if (faceOrLayer < 0 || (cube && faceOrLayer > 5))
            return nullptr;
        const TextureImage* image = texture.Image(cube ? uint32_t(faceOrLayer) : 0, level);
        if (image == nullptr || image->format == nullptr)
            return nullptr;
        // 2.
        RenderTarget* entry = nullptr;
        for (RenderTarget& candidate : texture.renderTargets)
            if (candidate.faceOrLayer == faceOrLayer && candidate.level == level)
                entry = &candidate;
        if (entry == nullptr)
        {
            entry = &texture.renderTargets.PushBack(RenderTarget());
            entry->faceOrLayer = faceOrLayer;
            entry->level = level;
        }
        // 3.
        if (entry->texture)
            return entry->texture.Get();
        // 4.
        Device* device = Device::Shared();
        if (device == nullptr)
            return nullptr;
        const InternalFormat& format = *image->format;
        const uint64_t texel = FramebuffersTexelSize(format);
        const uint64_t sliceBytes = texel * uint64_t(image->width) * uint64_t(image->height);
        const bool layered = texture.target == FramebuffersTexture3D || texture.target == FramebuffersTexture2DArray;
        const uint64_t offset = layered ? sliceBytes * uint64_t(faceOrLayer) : 0;
        const bool withData = !image->placeholder && image->data.Count() >= offset + sliceBytes;
        const void* data[1] = {withData ? image->data.Data() + offset : nullptr};
        const uint64_t pitches[1] = {texel * uint64_t(image->width)};
        GPUTextureDesc description;
        description.storage = format.storage;
        description.width = uint32_t(image->width);
        description.height = uint32_t(image->height);
        description.renderTarget = true;
        if (withData)
        {
            description.data = data;
            description.pitches = pitches;
        }
        entry->texture = device->CreateTexture(description);
        if (!entry->texture)
            return nullptr;
        // 5.
        if (!withData)
        {
            GPUCommand& clear = commands.PushBack(GPUCommand());
            if (FramebuffersIsDepthKind(format))
            {
                clear.kind = GPUCommand::Kind::ClearDepthStencil;
                clear.depthStencil = entry->texture;
                clear.clearDepth = clear.clearStencil = true;
                clear.depthValue = 0.0f;
            }
            else
            {
                clear.kind = GPUCommand::Kind::ClearColour;
                clear.targets[0] = entry->texture;
                clear.targetCount = 1;
                if (format.alphaBits == 0 && !format.IsInteger())
                    clear.clearColour[3] = 1.0f;
            }
        }
        return entry->texture.Get();
    }

    void Context::State::Settle(Texture& texture, int32_t faceOrLayer, int32_t level)
    {
        const bool layered = texture.target == FramebuffersTexture3D || texture.target == FramebuffersTexture2DArray;
        const bool cube = texture.target == FramebuffersCubeMap;
        for (RenderTarget& entry : texture.renderTargets)
        {
            if (!entry.rendered || entry.level != level)
                continue;
            if (!layered && (cube ? entry.faceOrLayer != faceOrLayer : entry.faceOrLayer != 0))
                continue;
            const uint32_t face = cube ? uint32_t(entry.faceOrLayer) : 0;
            if (face < 6 && uint64_t(level) < texture.faces[face].Count() && entry.texture)
            {
                TextureImage& image = texture.faces[face][uint64_t(level)];
                if (image.format != nullptr)
                {
                    // 1-3.
                    FlushCommands();
                    const uint64_t rowBytes = FramebuffersTexelSize(*image.format) * uint64_t(image.width);
                    const uint64_t size = rowBytes * uint64_t(image.height) * uint64_t(std::max(image.depth, 1));
                    if (image.data.Count() != size)
                    {
                        image.data.Resize(size);
                        std::memset(image.data.Data(), 0, size);
                    }
                    const uint64_t offset = layered ? rowBytes * uint64_t(image.height) * uint64_t(entry.faceOrLayer) : 0;
                    // 4-5.
                    if (Device* device = Device::Shared())
                        device->Read(entry.texture.Get(), [&](const uint8_t* data, uint64_t pitch)
                                     { CopyRows(data, pitch, rowBytes, uint64_t(image.height), image.data.Data() + offset); });
                    image.placeholder = false;
                }
            }
            entry.rendered = false;
        }
    }

    void Context::State::MarkFramebufferDrawn() noexcept
    {
        Framebuffer& framebuffer = *drawFramebuffer;
        for (uint32_t i = 0; i < Framebuffer::AttachmentCount; ++i)
        {
            const FramebufferAttachment& attachment = framebuffer.attachments[i];
            if (!attachment.texture || (i < 8 && framebuffer.drawBuffers[i] == 0))
                continue;
            const int32_t faceOrLayer = FramebuffersFaceOrLayer(attachment);
            for (RenderTarget& entry : attachment.texture->renderTargets)
                if (entry.faceOrLayer == faceOrLayer && entry.level == attachment.level)
                    entry.rendered = true;
            ++attachment.texture->generation;
        }
    }

    bool Context::State::BindRenderTargets(RenderTargetSet& set)
    {
        set = RenderTargetSet();
        FramebufferSize(drawFramebuffer.Get(), set.width, set.height);
        Device* device = Device::Shared();
        if (!drawFramebuffer)
        {
            ClearDrawingBuffer();
            if (!colorBuffer)
                return false;
            if (defaultDrawBuffer != 0)
            {
                set.targets[0] = colorBuffer;
                set.count = 1;
                set.formats[0] = DrawingBufferFormat();
            }
            set.depthStencil = depthStencilBuffer;
            set.hasDepth = attributes.depth && depthStencilBuffer;
            set.hasStencil = attributes.stencil && depthStencilBuffer;
            set.allHaveAlpha = attributes.alpha;
            set.depthStencilFormat = FindInternalFormat(gl::DEPTH24_STENCIL8);
            return true;
        }
        Framebuffer& framebuffer = *drawFramebuffer;
        for (uint32_t i = 0; i < 8; ++i)
            if (framebuffer.drawBuffers[i] != 0 && !FramebuffersEmpty(framebuffer.attachments[i]))
                set.count = i + 1;
        auto targetOf = [this](const FramebufferAttachment& attachment) -> GPUTexture*
        {
            if (attachment.renderbuffer)
                return attachment.renderbuffer->texture.Get();
            return TextureTarget(*attachment.texture, FramebuffersFaceOrLayer(attachment), attachment.level);
        };
        for (uint32_t i = 0; i < set.count; ++i)
        {
            const FramebufferAttachment& attachment = framebuffer.attachments[i];
            GPUTexture* target = nullptr;
            if (framebuffer.drawBuffers[i] != 0 && !FramebuffersEmpty(attachment))
            {
                set.formats[i] = AttachmentFormat(attachment);
                target = targetOf(attachment);
                if (set.formats[i] != nullptr)
                {
                    set.anyInteger = set.anyInteger || set.formats[i]->IsInteger();
                    if (set.formats[i]->alphaBits == 0)
                        set.allHaveAlpha = false;
                }
            }
            if (target == nullptr)
            {
                // A throwaway target keeps the slot's shader output somewhere.
                if (device == nullptr)
                    return false;
                GPUTextureDesc description;
                description.width = uint32_t(std::max(set.width, 1));
                description.height = uint32_t(std::max(set.height, 1));
                description.renderTarget = true;
                core::RCPtr<GPUTexture> scratch = device->CreateTexture(description);
                if (!scratch)
                    return false;
                set.targets[i] = scratch;
            }
            else
                set.targets[i].Reset(target);
        }
        const FramebufferAttachment* depthStencil = nullptr;
        for (uint32_t point : {10u, 8u, 9u})
        {
            if (!FramebuffersEmpty(framebuffer.attachments[point]))
            {
                depthStencil = &framebuffer.attachments[point];
                break;
            }
        }
        if (depthStencil == nullptr)
            return true;
        GPUTexture* target = targetOf(*depthStencil);
        if (target == nullptr)
            return false;
        set.depthStencil.Reset(target);
        set.depthStencilFormat = AttachmentFormat(*depthStencil);
        set.hasDepth = set.depthStencilFormat != nullptr && set.depthStencilFormat->depthBits != 0;
        set.hasStencil = set.depthStencilFormat != nullptr && set.depthStencilFormat->stencilBits != 0;
        return true;
    }

    bool Context::State::ReadFramebuffer(const Framebuffer* framebuffer, core::Array<uint8_t>& bytes,
                                         const InternalFormat*& format, int32_t& width, int32_t& height)
    {
        FramebufferSize(framebuffer, width, height);
        if (framebuffer == nullptr)
        {
            format = DrawingBufferFormat();
            return ReadDrawingBuffer(bytes);
        }
        const uint32_t read = framebuffer->readBuffer;
        const FramebufferAttachment* attachment = nullptr;
        if (read >= FramebuffersColour0 && read < FramebuffersColour0 + 8)
            attachment = &framebuffer->attachments[read - FramebuffersColour0];
        else if (read == FramebuffersDepthStencil)
            attachment = &framebuffer->attachments[10];
        else if (read == FramebuffersDepth)
            attachment = &framebuffer->attachments[8];
        else if (read == FramebuffersStencil)
            attachment = &framebuffer->attachments[9];
        if (attachment == nullptr || FramebuffersEmpty(*attachment))
            return false;
        format = AttachmentFormat(*attachment);
        if (format == nullptr)
            return false;
        const TextureImage* image = AttachedImage(*attachment);
        if (image != nullptr)
        {
            width = image->width;
            height = image->height;
        }
        else
        {
            width = attachment->renderbuffer->width;
            height = attachment->renderbuffer->height;
        }
        const uint64_t rowBytes = FramebuffersTexelSize(*format) * uint64_t(width);
        bytes.Resize(rowBytes * uint64_t(height));
        GPUTexture* source = nullptr;
        if (attachment->renderbuffer)
        {
            source = attachment->renderbuffer->texture.Get();
            if (source == nullptr)
            {
                if (!bytes.IsEmpty())
                    std::memset(bytes.Data(), 0, bytes.Count());
                return true;
            }
        }
        else
        {
            const int32_t faceOrLayer = FramebuffersFaceOrLayer(*attachment);
            for (RenderTarget& entry : attachment->texture->renderTargets)
                if (entry.faceOrLayer == faceOrLayer && entry.level == attachment->level && entry.rendered)
                    source = entry.texture.Get();
        }
        if (source != nullptr)
        {
            FlushCommands();
            Device* device = Device::Shared();
            if (device == nullptr)
                return false;
            return device->Read(source, [&](const uint8_t* data, uint64_t pitch)
                                { CopyRows(data, pitch, rowBytes, uint64_t(height), bytes.Data()); });
        }
        const bool layered = attachment->texture->target == FramebuffersTexture3D ||
                             attachment->texture->target == FramebuffersTexture2DArray;
        const uint64_t offset = layered ? rowBytes * uint64_t(height) * uint64_t(attachment->layer) : 0;
        if (image->data.Count() >= offset + bytes.Count())
        {
            if (!bytes.IsEmpty())
                std::memcpy(bytes.Data(), image->data.Data() + offset, bytes.Count());
        }
        else if (!bytes.IsEmpty())
            std::memset(bytes.Data(), 0, bytes.Count());
        return true;
    }

    // ---- entry points

    void Context::RenderbufferStorage(uint32_t target, int32_t samples, uint32_t internalFormat, int32_t width,
                                      int32_t height)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1-2.
        const InternalFormat* record = target == 0x8D41 ? s.RenderbufferFormat(internalFormat) : nullptr;
        if (record == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 3.
        if (width < 0 || height < 0 || width > 16384 || height > 16384 || samples < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 4-5.
        if (samples > 4 || (samples > 0 && (record->IsInteger() || internalFormat == gl::DEPTH_STENCIL)) || !s.renderbuffer)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 6.
        Renderbuffer& renderbuffer = *s.renderbuffer;
        renderbuffer.format = record;
        renderbuffer.internalFormat = internalFormat;
        renderbuffer.width = width;
        renderbuffer.height = height;
        renderbuffer.samples = samples;
        renderbuffer.texture = nullptr;
        // 7.
        Device* device = Device::Shared();
        if (device == nullptr || width == 0 || height == 0)
            return;
        GPUTextureDesc description;
        description.storage = record->storage;
        if (internalFormat == gl::DEPTH_COMPONENT16)
            description.storage = Storage::D16;
        else if (internalFormat == gl::DEPTH_COMPONENT32F)
            description.storage = Storage::D32F;
        else if (internalFormat == gl::DEPTH32F_STENCIL8)
            description.storage = Storage::D32FS8;
        description.srgb = record->srgb;
        description.width = uint32_t(width);
        description.height = uint32_t(height);
        description.renderTarget = true;
        renderbuffer.texture = device->CreateTexture(description);
        if (!renderbuffer.texture)
        {
            s.SetError(gl::OUT_OF_MEMORY);
            return;
        }
        // 8.
        GPUCommand& clear = s.commands.PushBack(GPUCommand());
        if (FramebuffersIsDepthKind(*record))
        {
            clear.kind = GPUCommand::Kind::ClearDepthStencil;
            clear.depthStencil = renderbuffer.texture;
            clear.clearDepth = record->depthBits != 0 || record->componentType == ComponentType::Stencil;
            clear.clearStencil = record->stencilBits != 0 || description.storage == Storage::D24S8 ||
                                 description.storage == Storage::D32FS8;
            clear.depthValue = 1.0f;
            renderbuffer.texture->stencilKey = 0;
        }
        else
        {
            clear.kind = GPUCommand::Kind::ClearColour;
            clear.targets[0] = renderbuffer.texture;
            clear.targetCount = 1;
        }
    }

    bool Context::State::AttachTarget(uint32_t target, Framebuffer*& framebuffer) const noexcept
    {
        if (target == 0x8D40 || (webgl2 && target == 0x8CA9))
            framebuffer = drawFramebuffer.Get();
        else if (webgl2 && target == 0x8CA8)
            framebuffer = readFramebuffer.Get();
        else
            return false;
        return true;
    }

    bool Context::State::ValidAttachmentPoint(uint32_t attachment) const noexcept
    {
        const uint32_t colours = webgl2 || extensions[uint32_t(Extension::WEBGL_draw_buffers)] ? 8 : 1;
        return attachment == FramebuffersDepth || attachment == FramebuffersStencil ||
               attachment == FramebuffersDepthStencil ||
               (attachment >= FramebuffersColour0 && attachment < FramebuffersColour0 + colours);
    }

    void Context::State::SetAttachment(Framebuffer& framebuffer, uint32_t attachment, const FramebufferAttachment& value)
    {
        if (attachment == FramebuffersDepthStencil)
        {
            if (webgl2)
            {
                framebuffer.attachments[8] = value;
                framebuffer.attachments[9] = value;
                framebuffer.attachments[10] = FramebufferAttachment();
            }
            else
                framebuffer.attachments[10] = value;
            return;
        }
        const uint32_t index = attachment == FramebuffersDepth ? 8 : (attachment == FramebuffersStencil ? 9 : attachment - FramebuffersColour0);
        framebuffer.attachments[index] = value;
    }

    void Context::FramebufferRenderbuffer(uint32_t target, uint32_t attachment, uint32_t renderbufferTarget,
                                          Renderbuffer* renderbuffer)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (renderbuffer != nullptr && CheckBindable(renderbuffer, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2-3.
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer) || !s.ValidAttachmentPoint(attachment) || renderbufferTarget != 0x8D41)
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 4.
        if (framebuffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 5-6.
        FramebufferAttachment value;
        if (renderbuffer != nullptr)
        {
            if (!renderbuffer->everBound)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            value.renderbuffer.Reset(renderbuffer);
        }
        s.SetAttachment(*framebuffer, attachment, value);
    }

    void Context::FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t textureTarget, Texture* texture,
                                       int32_t level)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (texture != nullptr && CheckBindable(texture, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2-3.
        const bool face = textureTarget >= FramebuffersCubeFace0 && textureTarget < FramebuffersCubeFace0 + 6;
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer) || !s.ValidAttachmentPoint(attachment) ||
            (textureTarget != 0x0DE1 && !face))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 4.
        if (framebuffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 5, 7.
        FramebufferAttachment value;
        if (texture != nullptr)
        {
            if (texture->target != (face ? FramebuffersCubeMap : 0x0DE1u))
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            if (level < 0 || level >= 15 ||
                (level != 0 && !s.webgl2 && !s.extensions[uint32_t(Extension::OES_fbo_render_mipmap)]))
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            value.texture.Reset(texture);
            value.level = level;
            value.layer = face ? int32_t(textureTarget - FramebuffersCubeFace0) : 0;
            value.target = textureTarget;
        }
        s.SetAttachment(*framebuffer, attachment, value);
    }

    void Context::DrawBuffers(const uint32_t* buffers, uint64_t count)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (count > 8)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        // 2.
        if (s.drawFramebuffer)
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                const uint32_t b = buffers[i];
                if (b == 0 || b == FramebuffersColour0 + i)
                    continue;
                s.SetError(b == 0x0405 || (b >= FramebuffersColour0 && b < FramebuffersColour0 + 8) ? gl::INVALID_OPERATION
                                                                                                     : gl::INVALID_ENUM);
                return;
            }
            for (uint64_t i = 0; i < 8; ++i)
                s.drawFramebuffer->drawBuffers[i] = i < count ? buffers[i] : 0;
            return;
        }
        // 3.
        if (count != 1 || (buffers[0] != 0x0405 && buffers[0] != 0))
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        s.defaultDrawBuffer = buffers[0];
    }
}

namespace browser::webgl
{
    uint32_t Context::CheckFramebufferStatus(uint32_t target)
    {
        State& s = *state;
        if (s.lost)
            return 0x8CDD;
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer))
        {
            s.SetError(gl::INVALID_ENUM);
            return 0;
        }
        return s.FramebufferStatus(framebuffer);
    }

    Value Context::GetRenderbufferParameter(uint32_t target, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        if (target != 0x8D41)
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        if (!s.renderbuffer)
        {
            s.SetError(gl::INVALID_OPERATION);
            return Value();
        }
        const Renderbuffer& r = *s.renderbuffer;
        const InternalFormat* f = r.format;
        switch (pname)
        {
        case 0x8D42:
            return Value(r.width);
        case 0x8D43:
            return Value(r.height);
        case 0x8D44:
            return Value(r.internalFormat);
        case 0x8D50:
            return Value(int32_t(f ? f->redBits : 0));
        case 0x8D51:
            return Value(int32_t(f ? f->greenBits : 0));
        case 0x8D52:
            return Value(int32_t(f ? f->blueBits : 0));
        case 0x8D53:
            return Value(int32_t(f ? f->alphaBits : 0));
        case 0x8D54:
            return Value(int32_t(f ? f->depthBits : 0));
        case 0x8D55:
            return Value(int32_t(f ? f->stencilBits : 0));
        case 0x8CAB:
            if (s.webgl2)
                return Value(int32_t(r.samples > 0 ? 4 : 0));
            break;
        default:
            break;
        }
        s.SetError(gl::INVALID_ENUM);
        return Value();
    }

    Value Context::GetFramebufferAttachmentParameter(uint32_t target, uint32_t attachment, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        // 1.
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer))
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        const bool formatQueriesAllowed = s.webgl2 || s.extensions[uint32_t(Extension::WEBGL_color_buffer_float)] ||
                                          s.extensions[uint32_t(Extension::EXT_color_buffer_half_float)] ||
                                          s.extensions[uint32_t(Extension::EXT_sRGB)];
        auto formatAnswer = [&](const InternalFormat* f, bool depthStencilPoint) -> Value
        {
            if (formatQueriesAllowed && f != nullptr)
            {
                switch (pname)
                {
                case 0x8210:
                    return Value(uint32_t(f->srgb ? 0x8C40 : 0x2601));
                case 0x8211:
                    if (depthStencilPoint)
                    {
                        s.SetError(gl::INVALID_OPERATION);
                        return Value();
                    }
                    switch (f->componentType)
                    {
                    case ComponentType::SignedNormalized:
                        return Value(uint32_t(0x8F9C));
                    case ComponentType::Float:
                        return Value(uint32_t(gl::FLOAT));
                    case ComponentType::SignedInteger:
                        return Value(uint32_t(gl::INT));
                    case ComponentType::UnsignedInteger:
                        return Value(uint32_t(gl::UNSIGNED_INT));
                    default:
                        return Value(uint32_t(0x8C17));
                    }
                case 0x8212:
                    return Value(int32_t(f->redBits));
                case 0x8213:
                    return Value(int32_t(f->greenBits));
                case 0x8214:
                    return Value(int32_t(f->blueBits));
                case 0x8215:
                    return Value(int32_t(f->alphaBits));
                case 0x8216:
                    return Value(int32_t(f->depthBits));
                case 0x8217:
                    return Value(int32_t(f->stencilBits));
                default:
                    break;
                }
            }
            s.SetError(gl::INVALID_ENUM);
            return Value();
        };
        // 8. The drawing buffer.
        if (framebuffer == nullptr)
        {
            if (!s.webgl2)
            {
                s.SetError(gl::INVALID_OPERATION);
                return Value();
            }
            const bool exists = attachment == 0x0405 || (attachment == 0x1801 && s.attributes.depth) ||
                                (attachment == 0x1802 && s.attributes.stencil);
            if (attachment != 0x0405 && attachment != 0x1801 && attachment != 0x1802)
            {
                s.SetError(gl::INVALID_ENUM);
                return Value();
            }
            if (pname == 0x8CD0)
                return Value(uint32_t(exists ? 0x8218 : 0));
            if (!exists)
            {
                s.SetError(gl::INVALID_OPERATION);
                return Value();
            }
            const InternalFormat* colour = s.DrawingBufferFormat();
            switch (pname)
            {
            case 0x8210:
                return Value(uint32_t(attachment == 0x0405 && colour && colour->srgb ? 0x8C40 : 0x2601));
            case 0x8211:
                return Value(uint32_t(attachment == 0x0405 && colour && colour->componentType == ComponentType::Float ? gl::FLOAT : 0x8C17));
            case 0x8212:
            case 0x8213:
            case 0x8214:
            case 0x8215:
            {
                if (attachment != 0x0405 || colour == nullptr)
                    return Value(int32_t(0));
                const uint8_t bits[4] = {colour->redBits, colour->greenBits, colour->blueBits, colour->alphaBits};
                return Value(int32_t(bits[pname - 0x8212]));
            }
            case 0x8216:
                return Value(int32_t(attachment == 0x1801 ? 24 : 0));
            case 0x8217:
                return Value(int32_t(attachment == 0x1802 ? 8 : 0));
            default:
                s.SetError(gl::INVALID_ENUM);
                return Value();
            }
        }
        // 2.
        if (!s.ValidAttachmentPoint(attachment))
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        const FramebufferAttachment* point = nullptr;
        const bool depthStencilPoint = attachment == FramebuffersDepthStencil;
        if (depthStencilPoint)
        {
            if (!s.webgl2)
                point = &framebuffer->attachments[10];
            else
            {
                const FramebufferAttachment& d = framebuffer->attachments[8];
                const FramebufferAttachment& st = framebuffer->attachments[9];
                if (d.texture != st.texture || d.renderbuffer != st.renderbuffer)
                {
                    s.SetError(gl::INVALID_OPERATION);
                    return Value();
                }
                point = &d;
            }
        }
        else
            point = &framebuffer->attachments[attachment == FramebuffersDepth ? 8 : attachment == FramebuffersStencil ? 9 : attachment - FramebuffersColour0];
        // 3.
        if (pname == 0x8CD0)
            return Value(uint32_t(point->texture ? 0x1702 : point->renderbuffer ? 0x8D41 : 0));
        // 4.
        if (FramebuffersEmpty(*point))
        {
            if (pname == 0x8CD1 && s.webgl2)
                return Value();
            s.SetError(s.webgl2 ? gl::INVALID_OPERATION : gl::INVALID_ENUM);
            return Value();
        }
        // 5.
        if (pname == 0x8CD1)
            return Value(point->texture ? static_cast<Object*>(point->texture.Get()) : point->renderbuffer.Get());
        // 6.
        if (point->texture)
        {
            const bool face = point->target >= FramebuffersCubeFace0 && point->target < FramebuffersCubeFace0 + 6;
            const bool layered = point->target == FramebuffersTexture3D || point->target == FramebuffersTexture2DArray;
            if (pname == 0x8CD2)
                return Value(point->level);
            if (pname == 0x8CD3)
                return Value(face ? point->target : 0u);
            if (pname == 0x8CD4 && s.webgl2)
                return Value(layered ? point->layer : 0);
        }
        // 7.
        return formatAnswer(s.AttachmentFormat(*point), depthStencilPoint);
    }
}

namespace browser::webgl
{
    void Context::FramebufferTextureLayer(uint32_t target, uint32_t attachment, Texture* texture, int32_t level,
                                          int32_t layer)
    {
        State& s = *state;
        if (s.lost)
            return;
        // 1.
        if (texture != nullptr && CheckBindable(texture, s.id) != ObjectCheck::Valid)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 2-3.
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer) || !s.ValidAttachmentPoint(attachment))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        // 4.
        if (framebuffer == nullptr)
        {
            s.SetError(gl::INVALID_OPERATION);
            return;
        }
        // 5, 8.
        FramebufferAttachment value;
        if (texture != nullptr)
        {
            if (texture->target != FramebuffersTexture3D && texture->target != FramebuffersTexture2DArray)
            {
                s.SetError(gl::INVALID_OPERATION);
                return;
            }
            const int32_t levels = texture->target == FramebuffersTexture3D ? 12 : 15;
            if (level < 0 || level >= levels || layer < 0 || layer > 2047)
            {
                s.SetError(gl::INVALID_VALUE);
                return;
            }
            value.texture.Reset(texture);
            value.level = level;
            value.layer = layer;
            value.target = texture->target;
        }
        // 9.
        s.SetAttachment(*framebuffer, attachment, value);
    }

    Value Context::GetInternalformatParameter(uint32_t target, uint32_t internalFormat, uint32_t pname)
    {
        State& s = *state;
        if (s.lost)
            return Value();
        const InternalFormat* record = target == 0x8D41 && pname == 0x80A9 ? s.RenderbufferFormat(internalFormat) : nullptr;
        if (record == nullptr)
        {
            s.SetError(gl::INVALID_ENUM);
            return Value();
        }
        const int32_t four = 4;
        return Value::FromInts(&four, record->IsInteger() ? 0 : 1);
    }

    void Context::InvalidateFramebuffer(uint32_t target, const uint32_t* attachments, uint64_t count, int32_t width,
                                        int32_t height)
    {
        State& s = *state;
        if (s.lost)
            return;
        Framebuffer* framebuffer = nullptr;
        if (!s.AttachTarget(target, framebuffer))
        {
            s.SetError(gl::INVALID_ENUM);
            return;
        }
        if (width < 0 || height < 0)
        {
            s.SetError(gl::INVALID_VALUE);
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint32_t a = attachments[i];
            if (framebuffer != nullptr)
            {
                if (s.ValidAttachmentPoint(a))
                    continue;
                s.SetError(a >= FramebuffersColour0 + 8 && a < FramebuffersColour0 + 32 ? gl::INVALID_OPERATION
                                                                                       : gl::INVALID_ENUM);
                return;
            }
            if (a != 0x1800 && a != 0x1801 && a != 0x1802)
            {
                s.SetError(gl::INVALID_ENUM);
                return;
            }
        }
        // Nothing is discarded: the contents stay as they are.
    }
}
