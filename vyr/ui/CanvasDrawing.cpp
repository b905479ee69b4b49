// The canvas's render pass and drawing primitives.

#include "vyr/ui/Canvas.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/ui/TextCaches.h"
#include "vyr/ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

using namespace core::literals;

namespace vyr::ui
{
    namespace
    {
        // Every primitive maps both buffers with discard, and a command list
        // keeps a fresh copy of the whole buffer for each such map (Wine's
        // deferred contexts measurably do): the buffers are sized for the
        // largest primitive (8 vertices of at most 32 bytes, 24 indices) a
        // few times over and no more, so that a frame of thousands of
        // primitives stays within memory.
        constexpr uint64_t VertexBufferBytes = 4096;
        // Counted in 16-bit indices, not bytes, so the buffer takes 1024 bytes. FrameRect needs
        // the most, 24 indices.
        constexpr uint64_t IndexCount = 512;

        // The layout must agree with the offsets 0, 8 and 16 that CreateDrawingResources declares.
        // Position comes first because Submit reads the first two floats of a vertex to find a
        // draw's extent.
        struct SpriteVertex
        {
            float x, y;
            float u, v;
            float r, g, b, a;
        };
        // Submit digests vertices as raw bytes, so padding with stray contents would make equal
        // draws look different. Eight floats leave no room for any.
        static_assert(sizeof(SpriteVertex) == 32, "the sprite layout's stride");

        // Used for untextured shapes. Its declared offsets are 0 and 8, and the colour is already
        // linear when it is stored here.
        struct ColourVertex
        {
            float x, y;
            float r, g, b, a;
        };
        static_assert(sizeof(ColourVertex) == 24, "the colour layout's stride");

        // Describes one per-vertex element in slot 0, where both layouts keep all their data
        // interleaved. The offset is in bytes from the start of the vertex.
        g3d::VertexInput Input(const char* name, const char* semantic, g3d::VariableType type, uint32_t offset)
        {
            g3d::VertexInput input;
            input.name = core::String(name);
            input.semanticName = core::String(semantic);
            input.semanticIndex = 0;
            input.inputSlot = 0;
            input.type = uint8_t(type);
            input.perInstance = 0;
            input.offset = offset;
            input.stepRate = 0;
            return input;
        }

        // Source over destination for colour, the source's alpha kept; back
        // faces (counter-clockwise on screen) culled; no depth or stencil.
        g3d::PipelineDescription BlendedPipeline(bool premultiplied)
        {
            g3d::PipelineDescription d;
            d.blendEnabled = 1;
            // Premultiplied colours already contain their alpha, so they go in at full weight.
            // Colour 0.8 at alpha 0.5 adds 0.4 either way: as 0.8 * 0.5 when straight, or as a
            // stored 0.4 * 1 when premultiplied. The wrong choice darkens or brightens soft edges.
            d.colourSource = uint8_t(premultiplied ? g3d::BlendFactor::One : g3d::BlendFactor::SourceAlpha);
            d.colourDestination = uint8_t(g3d::BlendFactor::InverseSourceAlpha);
            d.colourOp = uint8_t(g3d::BlendOp::Add);
            d.alphaSource = uint8_t(g3d::AlphaBlendFactor::One);
            d.alphaDestination = uint8_t(g3d::AlphaBlendFactor::Zero);
            d.alphaOp = uint8_t(g3d::BlendOp::Add);
            d.cullMode = uint8_t(g3d::CullMode::Back);
            d.frontCounterClockwise = 0;
            d.wireframe = 0;
            d.depthFunction = uint8_t(g3d::CompareFunction::Always);
            d.stencilReadMask = 0xFF;
            d.stencilWriteMask = 0xFF;
            d.frontStencilFail = d.frontDepthFail = d.frontPass = uint8_t(g3d::StencilOp::Keep);
            d.frontFunction = uint8_t(g3d::CompareFunction::Always);
            d.backStencilFail = d.backDepthFail = d.backPass = uint8_t(g3d::StencilOp::Keep);
            d.backFunction = uint8_t(g3d::CompareFunction::Always);
            return d;
        }

        // Truncates towards zero and saturates at both ends, because converting a float outside
        // the integer's range is undefined. So -3.5 gives 0, 7.9 gives 7 and 1e12 gives
        // UINT32_MAX.
        uint32_t ToPixels(float value) noexcept
        {
            // The negated test also catches NaN, which a plain value <= 0 would let through to the
            // conversion.
            if (!(value > 0))
                return 0;
            if (value >= 4294967295.0f)
                return UINT32_MAX;
            return uint32_t(value);
        }

        // Scissor rectangles are unsigned here but signed for the command list. Values above
        // INT_MAX are clamped, as they would otherwise turn negative.
        core::Rect<int> ToRect(const ScissorRect& r) noexcept
        {
            auto clamp = [](uint64_t v) { return int(std::min<uint64_t>(v, INT_MAX)); };
            return core::Rect<int>{clamp(r.x), clamp(r.y), clamp(r.width), clamp(r.height)};
        }

        // Texture coordinates of a whole texture, in the order DrawSprite builds its vertices: top
        // left, top right, bottom left, bottom right.
        constexpr Float2 FullCorners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    }

    // Makes what Submit and Emit draw with, and must have run before Render, which refuses to work
    // without the vertex buffer. The theme is checked before anything is created.
    void Canvas::CreateDrawingResources()
    {
        if (m_theme == nullptr || m_theme->spriteShader == nullptr || m_theme->vertexColourShader == nullptr)
            throw core::InvalidArgument("A canvas that draws needs a theme with its sprite and vertex-colour shaders"_sv);
        const g3d::VertexInput spriteLayout[3] = {Input("position", "POSITION", g3d::VariableType::Float2, 0),
                                                  Input("uv", "TEXCOORD", g3d::VariableType::Float2, 8),
                                                  Input("colour", "COLOR", g3d::VariableType::Float4, 16)};
        const g3d::VertexInput colourLayout[2] = {Input("position", "POSITION", g3d::VariableType::Float2, 0),
                                                  Input("colour", "COLOR", g3d::VariableType::Float4, 8)};
        // The straight form serves plain colours and straight-alpha images. The premultiplied one
        // serves text and the remaining images.
        const g3d::PipelineDescription straight = BlendedPipeline(false);
        const g3d::PipelineDescription premultiplied = BlendedPipeline(true);

        m_spriteStraight = core::RCPtr<g3d::IPipelineState>(
            m_graphics->CreatePipelineState(&straight, m_theme->spriteShader, 3, spriteLayout));
        m_spritePremultiplied = core::RCPtr<g3d::IPipelineState>(
            m_graphics->CreatePipelineState(&premultiplied, m_theme->spriteShader, 3, spriteLayout));
        m_spriteConstants.Reset(m_graphics->CreateConstantBuffer(m_theme->spriteShader, 0));
        g3d::SamplerDescription sampler;
        sampler.minFilter = sampler.magFilter = sampler.mipFilter = g3d::FilterMode::Linear;
        // Clamping keeps linear filtering at the border of an image from blending in texels of the
        // opposite edge.
        sampler.addressU = sampler.addressV = sampler.addressW = g3d::AddressMode::Clamp;
        sampler.maxAnisotropy = 1;
        m_sampler.Reset(m_graphics->CreateSampler(&sampler));
        m_colourPipeline = core::RCPtr<g3d::IPipelineState>(
            m_graphics->CreatePipelineState(&straight, m_theme->vertexColourShader, 2, colourLayout));
        m_colourConstants.Reset(m_graphics->CreateConstantBuffer(m_theme->vertexColourShader, 0));
        // One buffer carries both vertex layouts, since the stride is given anew at each draw. It
        // starts without contents and Emit fills it through a mapping, hence the CPU write flag.
        m_vertexBuffer.Reset(m_graphics->CreateVertexBuffer(
            VertexBufferBytes, g3d::BufferFlags::Mutable | g3d::BufferFlags::CPUWrite, nullptr));
        m_indexBuffer.Reset(m_graphics->CreateIndexBuffer(
            IndexCount, 2, g3d::BufferFlags::Mutable | g3d::BufferFlags::CPUWrite, nullptr));
    }

    // The canvas is the first widget in its own render queue, so this background lies beneath
    // everything else. A fully transparent one leaves no draw and no record.
    void Canvas::Draw()
    {
        if (m_backgroundColour.alpha != 0)
            FillRect(m_backgroundColour, GetAbsolutePosition(), GetAbsoluteSize());
    }

    // ---- Render pass --------------------------------------------------------------

    namespace
    {
        // Folds bytes into a running 64-bit digest, eight at a time.
        uint64_t CanvasDigestBytes(uint64_t digest, const void* data, uint64_t count) noexcept
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            const auto fold = [&digest](uint64_t word) {
                // The multiplication carries differences only towards the high bits. The shift
                // brings them back down, so that the next word meets a digest that is mixed
                // throughout.
                digest = (digest ^ word) * 0x9E3779B97F4A7C15ull;
                digest ^= digest >> 29;
            };
            uint64_t i = 0;
            for (; i + 8 <= count; i += 8)
            {
                uint64_t word;
                // Copying avoids an unaligned read, as the data may start at any address.
                std::memcpy(&word, bytes + i, 8);
                fold(word);
            }
            // The length is part of the last word, so inputs that differ only in trailing zero
            // bytes still get different digests. At most seven bytes remain here, placed at shifts
            // 8 to 56: for a count of 9 the word is 9 ^ (bytes[8] << 8).
            uint64_t tail = count;
            for (uint64_t shift = 8; i < count; ++i, shift += 8)
                tail ^= uint64_t(bytes[i]) << (shift % 64);
            fold(tail);
            return digest;
        }

        // Digests the address, not what lies there. An object whose contents change in place keeps
        // its digest.
        uint64_t CanvasDigestPointer(uint64_t digest, const void* pointer) noexcept
        {
            const auto value = reinterpret_cast<uintptr_t>(pointer);
            return CanvasDigestBytes(digest, &value, sizeof value);
        }
    }

    // Ordinary widgets are drawn breadth-first from a queue, then overlays depth-first on top of
    // them. Each draw leaves a record for ChangedArea. With deferred drawing the primitives are
    // kept for FlushDraws instead of being emitted here.
    void Canvas::Render(g3d::ICommandList* commandList, const float viewport[4], float timeStep)
    {
        if (m_vertexBuffer == nullptr)
            throw core::LogicError("This canvas was made without a graphics device and cannot render"_sv);
        // The command list is valid only during this call.
        struct ListScope
        {
            // A destructor does the reset so that it also happens on the early return for a hidden
            // canvas and when a widget's drawing throws. Afterwards Submit throws and the scissor
            // calls change no list.
            Canvas& canvas;
            ~ListScope() { canvas.m_commandList = nullptr; }
        } listScope{*this};
        m_commandList = commandList;
        m_timeStep = timeStep;
        // Starting from the viewport makes a frame of another size or place differ even when its
        // draws are the same.
        m_frameDigest = CanvasDigestBytes(0x6A09E667F3BCC908ull, viewport, 4 * sizeof(float));
        // These are emptied before the visibility test, so a hidden canvas ends with no records
        // and nothing for FlushDraws, rather than with those of the frame before.
        m_frameDraws.Clear();
        m_keptDraws.Clear();
        m_keptVertices.Clear();
        m_keptIndices.Clear();
        if (!IsShown())
            return;
        // Widgets that drawing handlers release stay alive until the pass ends.
        const Dispatch dispatch(*this);

        // Both steps come after m_timeStep is set and before the first widget draws.
        KeyRepeatStep();
        AnimationStep();

        commandList->SetViewport(viewport, 0, 1);
        // The viewport is x, y, width, height. A negative origin becomes 0, since scissor
        // rectangles are unsigned.
        m_currentScissor = ScissorRect{ToPixels(viewport[0]), ToPixels(viewport[1]), ToPixels(viewport[2]),
                                       ToPixels(viewport[3])};
        const core::Rect<int> scissor = ToRect(m_currentScissor);
        commandList->SetScissorRect(&scissor);

        const float width = viewport[2];
        const float height = viewport[3];
        std::memset(m_projection, 0, sizeof m_projection);
        // Maps pixels with y pointing down to clip space with y pointing up; elements 12 and 13
        // hold the translation. For a viewport 800 wide and 600 high, x = 400 gives 400 * 2 / 800
        // - 1 = 0, and y = 600 gives 600 * -2 / 600 + 1 = -1, the bottom edge. Width and height
        // must not be zero.
        m_projection[0] = 2 / width;
        m_projection[5] = -2 / height;
        m_projection[10] = 1;
        m_projection[12] = -1;
        m_projection[13] = 1;
        m_projection[14] = 0;
        m_projection[15] = 1;
        // This fills the buffers' own copy of the matrix. Emit passes it to the command list with
        // UpdateConstantBuffer before it draws.
        m_spriteConstants->SetMatrix4Copy(0, m_projection);
        m_colourConstants->SetMatrix4Copy(0, m_projection);

        m_textCache->BeginFrame();
        m_fontCache->BeginFrame();

        m_overlayDraws.Clear();
        m_renderQueue.Clear();
        m_renderQueue.PushBack(RenderItem{RenderItem::Visit, this, {}});
        // The queue grows while it is walked, so its count is read again at every step. Appending
        // children at the end draws a whole level of the tree before the next one.
        for (uint64_t head = 0; head < m_renderQueue.Count(); ++head)
        {
            // A copy, because the PushBack calls below may move the array's storage.
            const RenderItem item = m_renderQueue[head];
            if (item.kind == RenderItem::Push)
            {
                PushScissor(item.rectangle);
                continue;
            }
            if (item.kind == RenderItem::Pop)
            {
                PopScissor();
                continue;
            }
            Widget* const widget = item.widget;
            const uint64_t depth = m_scissorStack.Count();
            widget->Draw();
            if (!widget->m_children.IsEmpty())
            {
                // By the time the children are reached, the scissor set by this widget's Draw has
                // been popped. Its rectangle is therefore queued, and the children are bracketed
                // between a Push and a Pop item. Inside such a bracket the stack is not empty, so
                // a child that pushes nothing still hands the clipping on to its own children.
                const bool scissored = !m_scissorStack.IsEmpty();
                if (scissored)
                    m_renderQueue.PushBack(RenderItem{RenderItem::Push, nullptr, m_currentScissor});
                for (const core::Ptr<Widget>& child : widget->m_children)
                {
                    if (!child->IsShown())
                        continue;
                    // An overlay waits until the ordinary widgets are done, but keeps the clipping
                    // in force at its parent. Its descendants are not queued here; DrawOverlayTree
                    // visits them.
                    if (child->IsOverlay())
                        m_overlayDraws.PushBack(OverlayDraw{child.Get(), scissored, m_currentScissor});
                    else
                        m_renderQueue.PushBack(RenderItem{RenderItem::Visit, child.Get(), {}});
                }
                if (scissored)
                    m_renderQueue.PushBack(RenderItem{RenderItem::Pop, nullptr, {}});
            }
            // Draw may leave one scissor pushed for the children to inherit. They have it in the
            // queue by now, so it is taken off before it can clip the next widget.
            if (m_scissorStack.Count() != depth)
                PopScissor();
        }
        m_renderQueue.Clear();

        // DrawOverlayTree appends the overlays it meets inside an overlay, so the count is read
        // afresh and the entry is copied. Nested overlays thus come out above those already
        // listed.
        for (uint64_t i = 0; i < m_overlayDraws.Count(); ++i)
        {
            const OverlayDraw entry = m_overlayDraws[i];
            if (entry.hasScissor)
                PushScissor(entry.rectangle);
            DrawOverlayTree(entry.widget);
            if (entry.hasScissor)
                PopScissor();
        }
        m_overlayDraws.Clear();

        // Whatever remains would clip the next frame wrongly, as a stack that is not empty marks a
        // widget as clipped.
        if (!m_scissorStack.IsEmpty())
        {
            CORE_LOG_WARNING("UI scissor rects were not cleaned during rendering"_sv);
            m_scissorStack.Clear();
        }
        // The count closes both the digest and the draw list. If it differs from the last frame's,
        // the final records differ too and ChangedArea reports the full viewport. If it is equal,
        // the record joins the common end and costs nothing.
        const uint64_t made = m_textCache->TexturesCreated();
        m_frameDigest = CanvasDigestBytes(m_frameDigest, &made, sizeof made);
        // A text texture made anew may hold other text where an old one lay: no draw tells where.
        m_frameDraws.PushBack(DrawRecord{CanvasDigestBytes(0, &made, sizeof made),
                                         ScissorRect{ToPixels(viewport[0]), ToPixels(viewport[1]),
                                                     ToPixels(viewport[2]), ToPixels(viewport[3])}});
        ++m_frameCount;
    }

    // Strips the draws common to the start and the end of both lists and unites the bounds of what
    // is left. From A B C to A X C, B and X remain, so both the place left and the place newly
    // covered are included. A result of true with an empty rectangle means that the lists differ
    // but no differing draw covers any pixel.
    bool Canvas::ChangedArea(const core::Array<DrawRecord>& before, const core::Array<DrawRecord>& after,
                             ScissorRect& out)
    {
        const uint64_t shorter = std::min(before.Count(), after.Count());
        uint64_t start = 0;
        while (start < shorter && before[start].digest == after[start].digest)
            ++start;
        uint64_t end = 0;
        // The limit of shorter - start keeps a record from counting in both the common start and
        // the common end. From A A to A, start is 1 and end stays 0, so the dropped second A is
        // still found.
        while (end < shorter - start && before[before.Count() - 1 - end].digest == after[after.Count() - 1 - end].digest)
            ++end;
        // The extremes start inverted, so the first real rectangle replaces them. If there is
        // none, right > left fails below and the result is empty.
        uint64_t left = UINT64_MAX, top = UINT64_MAX, right = 0, bottom = 0;
        bool found = false;
        const auto take = [&](const core::Array<DrawRecord>& records) {
            for (uint64_t i = start; i + end < records.Count(); ++i)
            {
                const ScissorRect& b = records[i].bounds;
                found = true;
                if (b.width == 0 || b.height == 0)
                    continue;
                left = std::min<uint64_t>(left, b.x);
                top = std::min<uint64_t>(top, b.y);
                // Widened to 64 bits before adding, since x + width may exceed 32 bits.
                right = std::max<uint64_t>(right, uint64_t(b.x) + b.width);
                bottom = std::max<uint64_t>(bottom, uint64_t(b.y) + b.height);
            }
        };
        take(before);
        take(after);
        // Here the lists match throughout, and out is left as the caller had it.
        if (!found)
            return false;
        out = right > left && bottom > top ? ScissorRect{uint32_t(left), uint32_t(top), uint32_t(right - left),
                                                         uint32_t(bottom - top)}
                                           : ScissorRect{};
        return true;
    }

    // Replays in their original order the draws that a deferred Render kept, and then forgets
    // them, so a second call replays nothing. With a clip, only the parts inside it are drawn. No
    // viewport is set here: the list must already have one that suits the projection Render wrote.
    void Canvas::FlushDraws(g3d::ICommandList* commandList, const ScissorRect* clip, const Colour* background)
    {
        const auto intersect = [](const ScissorRect& a, const ScissorRect& b) {
            const uint64_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
            const uint64_t right = std::min(uint64_t(a.x) + a.width, uint64_t(b.x) + b.width);
            const uint64_t bottom = std::min(uint64_t(a.y) + a.height, uint64_t(b.y) + b.height);
            return ScissorRect{uint32_t(x), uint32_t(y), right > x ? uint32_t(right - x) : 0,
                               bottom > y ? uint32_t(bottom - y) : 0};
        };
        // The background is painted only together with a clip that has an area; a full replay
        // without a clip starts from what the target holds.
        if (clip != nullptr && background != nullptr && clip->width != 0 && clip->height != 0)
        {
            const Colour c = Colour::SRGBToLinear(*background);
            const float x = float(clip->x), y = float(clip->y), r = x + float(clip->width), b = y + float(clip->height);
            // Alpha is forced to 1, whatever the background's own alpha. Under the blending in use
            // that replaces the old pixels entirely, so nothing of the previous frame shows
            // through translucent draws.
            const ColourVertex vertices[4] = {{x, y, c.red, c.green, c.blue, 1},
                                              {r, y, c.red, c.green, c.blue, 1},
                                              {x, b, c.red, c.green, c.blue, 1},
                                              {r, b, c.red, c.green, c.blue, 1}};
            // Two triangles over top left, top right, bottom left and bottom right. Both run
            // clockwise on screen, as the pipelines cull the other winding.
            static constexpr uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
            const core::Rect<int> rect = ToRect(*clip);
            commandList->SetScissorRect(&rect);
            // Emit is called directly, not Submit, so this fill enters neither the frame's digest
            // nor its draw records.
            Emit(commandList, m_colourPipeline.Get(), m_colourConstants.Get(), nullptr, vertices, sizeof vertices,
                 sizeof(ColourVertex), indices, 6);
        }
        for (const KeptDraw& draw : m_keptDraws)
        {
            const ScissorRect scissor = clip != nullptr ? intersect(draw.scissor, *clip) : draw.scissor;
            if (scissor.width == 0 || scissor.height == 0)
                continue;
            const core::Rect<int> rect = ToRect(scissor);
            commandList->SetScissorRect(&rect);
            Emit(commandList, draw.pipeline, draw.constants, draw.texture, m_keptVertices.Data() + draw.vertexOffset,
                 draw.vertexBytes, draw.stride, m_keptIndices.Data() + draw.indexOffset, draw.indexCount);
        }
        m_keptDraws.Clear();
        m_keptVertices.Clear();
        m_keptIndices.Clear();
    }

    // An overlay's subtree, depth-first; overlays inside it are drawn later
    // from the overlay list.
    void Canvas::DrawOverlayTree(Widget* root)
    {
        // One widget on the path from the root: the index of its next child to visit, and the
        // scissor depth from before its Draw, to be restored once its subtree is done.
        struct Frame
        {
            Widget* widget;
            uint64_t next;
            uint64_t depth;
        };
        core::Array<Frame> stack;
        const uint64_t rootDepth = m_scissorStack.Count();
        root->Draw();
        stack.PushBack(Frame{root, 0, rootDepth});
        while (!stack.IsEmpty())
        {
            Frame& top = stack[stack.Count() - 1];
            if (top.next < top.widget->m_children.Count())
            {
                // The index moves on before the child is handled. The PushBack below may move the
                // stack's storage, so top must not be used after it.
                Widget* const child = top.widget->m_children[top.next++].Get();
                if (!child->IsShown())
                    continue;
                if (child->IsOverlay())
                {
                    m_overlayDraws.PushBack(OverlayDraw{child, !m_scissorStack.IsEmpty(), m_currentScissor});
                    continue;
                }
                const uint64_t depth = m_scissorStack.Count();
                child->Draw();
                stack.PushBack(Frame{child, 0, depth});
                continue;
            }
            // Copied out first, because top refers to the entry that the next line removes.
            const uint64_t depth = top.depth;
            stack.SetCount(stack.Count() - 1);
            // The scissors stay in force during the whole subtree, so children are clipped without
            // queued brackets. Everything the widget's Draw pushed comes off here, however many
            // there were.
            while (m_scissorStack.Count() > depth)
                PopScissor();
        }
    }

    // ---- Scissor stack ------------------------------------------------------------

    void Canvas::PushScissor(const ScissorRect& r)
    {
        // The enclosing rectangle is saved before it is narrowed, so that PopScissor can restore
        // it without computing anything.
        m_scissorStack.PushBack(m_currentScissor);
        const ScissorRect c = m_currentScissor;
        // The new rectangle can only shrink the current one. With {0, 0, 100, 100} in force,
        // pushing {80, 10, 50, 20} gives right = min(100, 130) = 100, and so {80, 10, 20, 20}.
        const uint64_t x = std::max(c.x, r.x);
        const uint64_t y = std::max(c.y, r.y);
        const uint64_t right = std::min(uint64_t(c.x) + c.width, uint64_t(r.x) + r.width);
        const uint64_t bottom = std::min(uint64_t(c.y) + c.height, uint64_t(r.y) + r.height);
        // An empty intersection is an empty rectangle: nothing is drawn through it.
        m_currentScissor = ScissorRect{uint32_t(x), uint32_t(y), right > x ? uint32_t(right - x) : 0,
                                       bottom > y ? uint32_t(bottom - y) : 0};
        if (m_commandList != nullptr)
        {
            const core::Rect<int> rect = ToRect(m_currentScissor);
            m_commandList->SetScissorRect(&rect);
        }
    }

    void Canvas::PopScissor()
    {
        // A widget popping what it did not push finds the stack empty.
        if (m_scissorStack.IsEmpty())
            return;
        m_currentScissor = m_scissorStack[m_scissorStack.Count() - 1];
        m_scissorStack.SetCount(m_scissorStack.Count() - 1);
        if (m_commandList != nullptr)
        {
            const core::Rect<int> rect = ToRect(m_currentScissor);
            m_commandList->SetScissorRect(&rect);
        }
    }

    // ---- Primitives ---------------------------------------------------------------

    void Canvas::Submit(g3d::IPipelineState* pipeline, g3d::IConstantBuffer* constants, g3d::ITexture* texture,
                        const void* vertices, uint64_t vertexBytes, uint32_t stride, const uint16_t* indices,
                        uint32_t indexCount)
    {
        g3d::ICommandList* const list = m_commandList;
        if (list == nullptr)
            throw core::LogicError("The canvas draws only during its render pass"_sv);
        // The digest stands for what the draw looks like, and ChangedArea compares draws by it.
        // Pipeline and constants count by address, vertices and indices by content.
        uint64_t digest = CanvasDigestPointer(0x510E527FADE682D1ull, pipeline);
        digest = CanvasDigestPointer(digest, constants);
        // A key that is not zero takes the place of the texture's address, so the draw is
        // recognised by the key whichever texture it uses.
        if (m_nextDrawKey != 0)
            digest = CanvasDigestBytes(digest, &m_nextDrawKey, sizeof m_nextDrawKey);
        else
            digest = CanvasDigestPointer(digest, texture);
        // The key holds for a single draw; left in place, it would hide the texture of the next
        // one.
        m_nextDrawKey = 0;
        digest = CanvasDigestBytes(digest, &m_currentScissor, sizeof m_currentScissor);
        digest = CanvasDigestBytes(digest, &stride, sizeof stride);
        digest = CanvasDigestBytes(digest, vertices, vertexBytes);
        digest = CanvasDigestBytes(digest, indices, uint64_t(indexCount) * sizeof(uint16_t));
        // Folding in the draws one after another makes the frame's digest depend on their order as
        // well.
        m_frameDigest = CanvasDigestBytes(m_frameDigest, &digest, sizeof digest);

        // What the draw may touch: its vertices' extent (every layout starts with x and y), a pixel
        // wider for the edges' coverage, inside its scissor rectangle.
        float left = 0, top = 0, right = 0, bottom = 0;
        const uint8_t* const bytes = static_cast<const uint8_t*>(vertices);
        // The stride test keeps the two-float read inside the vertex, and it stops a stride of 0
        // from looping without end.
        for (uint64_t offset = 0; stride >= 2 * sizeof(float) && offset + stride <= vertexBytes; offset += stride)
        {
            float point[2];
            std::memcpy(point, bytes + offset, sizeof point);
            if (offset == 0)
            {
                // The first vertex sets the extent; otherwise the box would reach to the origin.
                left = right = point[0];
                top = bottom = point[1];
                continue;
            }
            // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
            // spoil the extent.
            left = std::fmin(left, point[0]);
            right = std::fmax(right, point[0]);
            top = std::fmin(top, point[1]);
            bottom = std::fmax(bottom, point[1]);
        }
        // A shape from x = 10.5 to 20.25 gives floor(10.5) - 1 = 9 and ceil(20.25) + 1 = 22, so 13
        // pixels if the scissor allows. Positions left of the target become 0 in ToPixels.
        const uint64_t x0 = std::max<uint64_t>(m_currentScissor.x, ToPixels(std::floor(left) - 1));
        const uint64_t y0 = std::max<uint64_t>(m_currentScissor.y, ToPixels(std::floor(top) - 1));
        const uint64_t x1 =
            std::min<uint64_t>(uint64_t(m_currentScissor.x) + m_currentScissor.width, ToPixels(std::ceil(right) + 1));
        const uint64_t y1 =
            std::min<uint64_t>(uint64_t(m_currentScissor.y) + m_currentScissor.height, ToPixels(std::ceil(bottom) + 1));
        m_frameDraws.PushBack(DrawRecord{digest, ScissorRect{uint32_t(x0), uint32_t(y0),
                                                             x1 > x0 ? uint32_t(x1 - x0) : 0,
                                                             y1 > y0 ? uint32_t(y1 - y0) : 0}});
        if (m_deferredDrawing)
        {
            // The primitives pass arrays from their own stack frames, so the data must be copied
            // to outlive this call.
            m_keptVertices.ReserveMore(vertexBytes);
            std::memcpy(m_keptVertices.Data() + m_keptVertices.Count(), vertices, vertexBytes);
            m_keptIndices.ReserveMore(indexCount);
            std::memcpy(m_keptIndices.Data() + m_keptIndices.Count(), indices, uint64_t(indexCount) * sizeof(uint16_t));
            // The offsets are the counts before this draw's data is added, which is why SetCount
            // follows. Offsets remain valid when the arrays grow and move; pointers would not.
            m_keptDraws.PushBack(KeptDraw{pipeline, constants, texture, m_currentScissor, stride, indexCount,
                                          m_keptVertices.Count(), vertexBytes, m_keptIndices.Count()});
            m_keptVertices.SetCount(m_keptVertices.Count() + vertexBytes);
            m_keptIndices.SetCount(m_keptIndices.Count() + indexCount);
            return;
        }
        Emit(list, pipeline, constants, texture, vertices, vertexBytes, stride, indices, indexCount);
    }

    // Uploads one primitive and draws it at once. The data must fit the two buffers; the largest
    // primitive, FrameRect, takes 8 * 24 = 192 vertex bytes and 24 indices.
    void Canvas::Emit(g3d::ICommandList* list, g3d::IPipelineState* pipeline, g3d::IConstantBuffer* constants,
                      g3d::ITexture* texture, const void* vertices, uint64_t vertexBytes, uint32_t stride,
                      const uint16_t* indices, uint32_t indexCount)
    {
        // Discard gives this draw fresh memory, so data of draws already recorded but not yet
        // executed is not overwritten. It also lets every draw start at offset 0.
        const g3d::BufferMapping vertexMapping =
            list->MapVertexBuffer(m_vertexBuffer.Get(), g3d::MapWriteDiscard, 0, nullptr);
        std::memcpy(vertexMapping.data, vertices, vertexBytes);
        list->UnmapVertexBuffer(m_vertexBuffer.Get());
        const g3d::BufferMapping indexMapping =
            list->MapIndexBuffer(m_indexBuffer.Get(), g3d::MapWriteDiscard, 0, nullptr);
        std::memcpy(indexMapping.data, indices, indexCount * sizeof(uint16_t));
        list->UnmapIndexBuffer(m_indexBuffer.Get());

        list->SetPipelineState(pipeline);
        // Plain colours come without a texture. A texture bound earlier then simply stays bound.
        if (texture != nullptr)
        {
            list->SetTexture(uint64_t(0), texture);
            list->SetSampler(uint64_t(0), m_sampler.Get());
        }
        list->SetVertexBuffer(m_vertexBuffer.Get(), stride, g3d::PrimitiveType::Triangles, false, 1);
        list->SetIndexBuffer(m_indexBuffer.Get());
        list->SetConstantBuffer(uint64_t(0), constants);
        list->UpdateConstantBuffer(constants);
        list->DrawIndexed(indexCount, 0, 0);
    }

    void Canvas::FillRect(const Colour& colour, Float2 p, Float2 s)
    {
        // Colours are given in sRGB, while the vertices carry linear values.
        const Colour c = Colour::SRGBToLinear(colour);
        const ColourVertex vertices[4] = {{p.x, p.y, c.red, c.green, c.blue, c.alpha},
                                          {p.x + s.x, p.y, c.red, c.green, c.blue, c.alpha},
                                          {p.x, p.y + s.y, c.red, c.green, c.blue, c.alpha},
                                          {p.x + s.x, p.y + s.y, c.red, c.green, c.blue, c.alpha}};
        static constexpr uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
        Submit(m_colourPipeline.Get(), m_colourConstants.Get(), nullptr, vertices, sizeof vertices,
               sizeof(ColourVertex), indices, 6);
    }

    // Draws a border inside the rectangle: t.x is the thickness of the left and right sides, t.y
    // that of the top and bottom. The inner corners stay in order while 2 * t.x <= w and 2 * t.y
    // <= h.
    void Canvas::FrameRect(Float2 t, const Colour& colour, Float2 p, Float2 s)
    {
        const Colour c = Colour::SRGBToLinear(colour);
        const float x = p.x, y = p.y, w = s.x, h = s.y;
        // Outer top, inner top, inner bottom and outer bottom, with left before right. A frame of
        // 100 by 50 at the origin with thickness 2 has inner corners from (2, 2) to (98, 48).
        const Float2 corners[8] = {{x, y},
                                   {x + w, y},
                                   {x + t.x, y + t.y},
                                   {x + w - t.x, y + t.y},
                                   {x + t.x, y + h - t.y},
                                   {x + w - t.x, y + h - t.y},
                                   {x, y + h},
                                   {x + w, y + h}};
        ColourVertex vertices[8];
        for (int i = 0; i < 8; ++i)
            vertices[i] = ColourVertex{corners[i].x, corners[i].y, c.red, c.green, c.blue, c.alpha};
        // Four bands of two clockwise triangles: top, right, bottom, left. Neighbouring bands meet
        // along the diagonal between outer and inner corner without overlapping, so a translucent
        // frame is not blended twice there.
        static constexpr uint16_t indices[24] = {0, 1, 2, 1, 3, 2, 1, 7, 3, 7, 5, 3,
                                                 7, 6, 5, 6, 4, 5, 6, 0, 4, 0, 2, 4};
        Submit(m_colourPipeline.Get(), m_colourConstants.Get(), nullptr, vertices, sizeof vertices,
               sizeof(ColourVertex), indices, 24);
    }

    // The colour must already be linear; unlike FillRect, this converts nothing.
    void Canvas::DrawSprite(g3d::IPipelineState* pipeline, g3d::ITexture* texture, Float2 p, Float2 s,
                            const Float2 corners[4], const Colour& c)
    {
        const SpriteVertex vertices[4] = {
            {p.x, p.y, corners[0].x, corners[0].y, c.red, c.green, c.blue, c.alpha},
            {p.x + s.x, p.y, corners[1].x, corners[1].y, c.red, c.green, c.blue, c.alpha},
            {p.x, p.y + s.y, corners[2].x, corners[2].y, c.red, c.green, c.blue, c.alpha},
            {p.x + s.x, p.y + s.y, corners[3].x, corners[3].y, c.red, c.green, c.blue, c.alpha}};
        static constexpr uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
        Submit(pipeline, m_spriteConstants.Get(), texture, vertices, sizeof vertices, sizeof(SpriteVertex), indices,
               6);
    }

    void Canvas::DrawImage(g3d::ITexture* texture, Float2 position, Float2 size, bool straightAlpha, const Colour& tint)
    {
        DrawSprite(straightAlpha ? m_spriteStraight.Get() : m_spritePremultiplied.Get(), texture, position, size,
                   FullCorners, Colour::SRGBToLinear(tint));
    }

    // The text is laid out and rendered at the UI scale, then drawn into the unscaled box. At a
    // scale of 1.5, size 20 in a box of 100 by 30 becomes size 30 in 150 by 45, still drawn as 100
    // by 30.
    void Canvas::DrawText(core::StringView text, graphics::Typeface* typeface, float fontSize,
                          const graphics::TextStyle& style, Float2 position, Float2 box, Float2 anchor)
    {
        // Written as a negation so that a NaN size is turned away along with zero and negative
        // ones.
        if (!(box.x > 0 && box.y > 0))
            return;
        // Below a scale of 1 the text is still made at its full size, not smaller.
        const float k = std::max(1.0f, m_uiScale);
        graphics::Font* const font = SizedFont(typeface, fontSize * k);
        // No typeface anywhere: there is nothing to draw text with.
        if (font == nullptr)
            return;
        graphics::TextStyle scaled = style;
        // Lengths within the style must grow with the font, or shadow and outline would look too
        // thin at higher scales.
        scaled.shadowOffset = core::Vector2<float>{style.shadowOffset.x * k, style.shadowOffset.y * k};
        scaled.outlineWidth = style.outlineWidth * k;
        const TextTexture texture =
            m_textCache->Get(text, font, scaled, Float2{box.x * k, box.y * k}, Float2{anchor.x * k, anchor.y * k});
        // The corners come from the cache along with the texture, in the order of FullCorners.
        // White is the same in sRGB and linear, so it needs no conversion.
        DrawSprite(m_spritePremultiplied.Get(), texture.texture, position, box, texture.corners, Colour{1, 1, 1, 1});
    }
}
