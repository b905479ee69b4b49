/*
 * Collects sprites during a scene and turns them into indexed draws when it ends. Submit stores
 * each sprite beside a 64-bit key built from the layer, material and texture; End sorts the keys,
 * not the sprites, and DrawBatch reads the sprites through them. The render context doubles as the
 * scene flag: Begin sets it, Submit and End throw without it, and FinishScene clears it. The
 * vertex layout, corner order and index pattern are fixed in separate places and must change
 * together.
 */
#include "vyr/ui/SceneRenderer.h"

#include "core/Exception.h"
#include "core/HashMap.h"
#include "vyr/engine/SceneMaterial.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/Shader.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace core::literals;

namespace vyr::ui
{
    namespace
    {
        constexpr uint64_t VertexStride = 32;
        constexpr uint64_t VertexBufferBytes = SceneRenderer::MaxBatch * 4 * VertexStride; // 2,097,152
        constexpr uint64_t QuadIndexCount = SceneRenderer::MaxBatch * 6;                  // 98,304

        // The member offsets 0, 8 and 16 are repeated by hand in CreateMaterial's layout; the size
        // check below would not notice two members changing places.
        struct Vertex
        {
            float x, y;
            float u, v;
            float r, g, b, a;
        };
        static_assert(sizeof(Vertex) == VertexStride, "the sprite layout's stride");

        g3d::VertexInput Input(const char* name, const char* semantic, g3d::VariableType type, uint32_t offset)
        {
            g3d::VertexInput input;
            input.name = core::String(name);
            input.semanticName = core::String(semantic);
            input.type = uint8_t(type);
            input.offset = offset;
            return input;
        }

        // Clamps to the range of int before converting, since casting an out-of-range float is
        // undefined. The negated test also sends NaN to 0, and 2147483647.0f is really 2^31, the
        // first float too large. 640.9 gives 640.
        int TruncatedPixels(float value) noexcept
        {
            if (!(value > 0))
                return 0;
            if (value >= 2147483647.0f)
                return INT_MAX;
            return int(value);
        }
    }

    // Only the address is hashed, so a probe entry with id 0 finds the same slot as the stored
    // entry, whatever its id.
    uint32_t SceneRenderer::TextureIdTraits::Hash(const TextureId& entry) noexcept
    {
        return core::HashUInt64(reinterpret_cast<uintptr_t>(entry.texture));
    }

    SceneRenderer::SceneRenderer(g3d::IGraphics3D* graphics) : m_graphics(graphics)
    {
        m_vertexBuffer.Reset(graphics->CreateVertexBuffer(
            VertexBufferBytes, g3d::BufferFlags::Mutable | g3d::BufferFlags::CPUWrite, nullptr));
        // Four-byte indices although every value fits in two: Wine's Direct3D
        // (over OpenGL) treats a two-byte 0xFFFF as a strip cut even in
        // triangle lists, which would drop half of a full batch's last quad.
        core::Array<uint32_t> indices;
        indices.Resize(QuadIndexCount);
        // Corners are numbered top left, top right, bottom left, bottom right, as DrawBatch writes
        // them. The two triangles share the diagonal and wind the same way. Quad 1 gets 4, 5, 6,
        // 5, 7, 6; the last quad ends at vertex 65,535.
        for (uint32_t k = 0; k < MaxBatch; ++k)
        {
            const uint32_t base = 4 * k;
            uint32_t* quad = indices.Data() + 6 * uint64_t(k);
            quad[0] = base;
            quad[1] = base + 1;
            quad[2] = base + 2;
            quad[3] = base + 1;
            quad[4] = base + 3;
            quad[5] = base + 2;
        }
        m_quadIndices.Reset(graphics->CreateIndexBuffer(QuadIndexCount, 4, g3d::BufferFlags::None, indices.Data()));
    }

    // Defined here because the header only forward-declares the types its owning pointers release.
    SceneRenderer::~SceneRenderer() = default;

    SceneRenderer::Material* SceneRenderer::CreateMaterial(g3d::IShader* shader, uint8_t blendMode,
                                                           const g3d::SamplerDescription& sampler)
    {
        const g3d::VertexInput layout[3] = {Input("position", "POSITION", g3d::VariableType::Float2, 0),
                                            Input("uv", "TEXCOORD", g3d::VariableType::Float2, 8),
                                            Input("colour", "COLOR", g3d::VariableType::Float4, 16)};
        core::Ptr<Material> material = core::MakePtr<Material>();
        // The count is taken before the material is added, so the first one gets order 0. If
        // building throws, the list is unchanged and the number is free for the next material.
        engine::BuildSceneMaterial(*material, m_graphics, uint16_t(m_materials.Count()), shader, blendMode, sampler,
                                   3, layout);
        Material* const created = material.Get();
        m_materials.PushBack(std::move(material));
        return created;
    }

    void SceneRenderer::Begin(g3d::IRenderContext* context, const float viewport[4])
    {
        Begin(context, viewport, m_graphics->GetBackBuffer());
    }

    // Sets up the state that Submit and End rely on. The viewport is copied because End needs it
    // after the caller's array may be gone. The counters are reset here rather than at the end, so
    // they stay readable between scenes.
    void SceneRenderer::Begin(g3d::IRenderContext* context, const float viewport[4], g3d::ITexture* target)
    {
        m_target = target;
        std::memcpy(m_viewport, viewport, sizeof m_viewport);
        m_renderContext = context;
        m_currentMaterial = m_defaultMaterial;
        m_currentLayer = 0;

        const float width = viewport[2];
        const float height = viewport[3];
        std::memset(m_projection, 0, sizeof m_projection);
        // Maps pixels to clip space with y pointing down. For 800 by 600, x 0 and 800 become -1
        // and 1, and y 0 and 600 become 1 and -1. The viewport's x and y take no part: sprite
        // positions are relative to its corner.
        m_projection[0] = 2 / width;
        m_projection[5] = -2 / height;
        m_projection[10] = 1;
        m_projection[12] = -1;
        m_projection[13] = 1;
        m_projection[14] = 0;
        m_projection[15] = 1;

        // FinishScene clears these too; doing it here covers a Begin that follows another without
        // an End.
        m_sprites.Clear();
        m_sortKeys.Clear();
        m_textureIds.Clear();
        m_lastSpriteCount = 0;
        m_drawCalls = 0;
        m_vertexBufferMaps = 0;
    }

    void SceneRenderer::Submit(const SpriteSubmission& sprite)
    {
        if (m_renderContext == nullptr)
            throw core::LogicError("Sprites are submitted only between Begin and End"_sv);
        Material* const material = m_currentMaterial;
        if (material == nullptr)
            throw core::LogicError("A sprite needs a material: the renderer has neither a current nor a default one"_sv);
        // Sort keys hold a 32-bit sprite index, which must not wrap.
        if (m_sprites.Count() >= UINT32_MAX)
            core::detail::ThrowOutOfMemory();
        const uint32_t index = uint32_t(m_sprites.Count());
        // The sprite keeps the material current at this moment, while the layer goes only into the
        // key. Sprites and keys are added in pairs, so until sorting key i refers to sprite i.
        m_sprites.PushBack(Sprite{sprite.x, sprite.y, sprite.width, sprite.height, sprite.colour, sprite.pivot,
                                  sprite.angle, material, sprite.texture});

        const uint32_t hash = TextureIdTraits::Hash(TextureId{sprite.texture, 0});
        g3d::ITexture* const texture = sprite.texture;
        auto same = [texture](const TextureId& entry) { return entry.texture == texture; };
        const TextureId* found = m_textureIds.Find(hash, same);
        uint32_t id;
        if (found != nullptr)
            id = found->id;
        else
        {
            // Textures are numbered 0, 1, 2 in order of first use. The live count is a fresh id
            // because nothing is erased during a scene.
            id = uint32_t(m_textureIds.Live());
            m_textureIds.Insert(hash, same, TextureId{texture, id});
        }
        // The layer has the highest bits and so outranks the material, which outranks the texture.
        // Layer 2, order 3 and texture 5 give 0x0002000300000005.
        const uint64_t key = uint64_t(id) | (uint64_t(material->order) << 32) | (uint64_t(m_currentLayer) << 48);
        m_sortKeys.PushBack(SortKey{key, index});
    }

    // Radix sort from the lowest byte to the highest, moving entries between the key array and a
    // scratch array.
    void SceneRenderer::SortKeys()
    {
        const uint64_t n = m_sortKeys.Count();
        if (n < 2)
            return;
        // One pass over the keys counts all eight bytes.
        core::Array<uint64_t> counts;
        // One table of 256 counters per byte. Passes only reorder keys, so totals taken up front
        // hold for the later ones.
        counts.Resize(8 * 256);
        std::memset(counts.Data(), 0, 8 * 256 * sizeof(uint64_t));
        for (const SortKey& entry : m_sortKeys)
        {
            for (int b = 0; b < 8; ++b)
                ++counts[uint64_t(b) * 256 + ((entry.key >> (8 * b)) & 0xFF)];
        }
        m_sortScratch.Resize(n);
        SortKey* source = m_sortKeys.Data();
        SortKey* target = m_sortScratch.Data();
        bool inScratch = false;
        for (int b = 0; b < 8; ++b)
        {
            uint64_t* const count = counts.Data() + uint64_t(b) * 256;
            // Every key with the same byte here: the pass would change nothing.
            if (count[(source[0].key >> (8 * b)) & 0xFF] == n)
                continue;
            uint64_t offset = 0;
            // Turns counts into start positions: counts 3, 0, 2 become 0, 3, 3.
            for (int v = 0; v < 256; ++v)
            {
                const uint64_t c = count[v];
                count[v] = offset;
                offset += c;
            }
            // Walking forwards keeps entries with equal digits in order. Later passes depend on
            // this to preserve what the lower bytes have settled.
            for (uint64_t i = 0; i < n; ++i)
            {
                const uint64_t digit = (source[i].key >> (8 * b)) & 0xFF;
                target[count[digit]++] = source[i];
            }
            std::swap(source, target);
            inScratch = !inScratch;
        }
        // After an odd number of passes that moved data, the result lies in the scratch array.
        if (inScratch)
            m_sortKeys.Swap(m_sortScratch);
    }

    void SceneRenderer::End()
    {
        // The destructor runs on each way out, including the early return and exceptions, so the
        // renderer always leaves the scene.
        struct Finish
        {
            SceneRenderer& renderer;
            ~Finish() { renderer.FinishScene(); }
        } finish{*this};

        if (m_renderContext == nullptr)
            throw core::LogicError("End without Begin"_sv);
        const uint64_t count = m_sprites.Count();
        m_lastSpriteCount = count;
        if (count == 0)
            return;
        if (m_sortSprites)
            SortKeys();
        // This sets only the materials' own copies; DrawBatch records the buffer update when it
        // binds a material.
        for (const core::Ptr<Material>& material : m_materials)
            material->constants->SetMatrix4Copy(material->viewProjectionIndex, m_projection);

        core::Ptr<g3d::ICommandList> list(m_renderContext->CreateCommandList());
        g3d::ITexture* const targets[1] = {m_target};
        list->SetRenderTargets(targets, 1, nullptr);
        list->SetViewport(m_viewport, 0, 1);
        const core::Rect<int> scissor{TruncatedPixels(m_viewport[0]), TruncatedPixels(m_viewport[1]),
                                      TruncatedPixels(m_viewport[2]), TruncatedPixels(m_viewport[3])};
        list->SetScissorRect(&scissor);
        // 40,000 sprites become batches of 16,384, 16,384 and 7,232.
        for (uint64_t start = 0; start < count; start += m_maxBatch)
            DrawBatch(list.Get(), start, std::min(m_maxBatch, count - start));
        m_renderContext->Execute(list.Get());
    }

    // Leaves the default material, projection and counters alone: the next Begin needs the first,
    // and callers may still read the others.
    void SceneRenderer::FinishScene() noexcept
    {
        m_renderContext = nullptr;
        m_target = nullptr;
        m_currentMaterial = nullptr;
        m_sprites.Clear();
        m_sortKeys.Clear();
        m_textureIds.Clear();
    }

    // Fills the vertex buffer from its start, then records one draw per run. Run tracking starts
    // afresh in each call, so a run that crosses a batch boundary is split into two draws and its
    // state is bound again.
    void SceneRenderer::DrawBatch(g3d::ICommandList* list, uint64_t first, uint64_t n)
    {
        // Discarding gives the batch new storage, so draws recorded for earlier batches keep their
        // vertices.
        const g3d::BufferMapping mapping = list->MapVertexBuffer(m_vertexBuffer.Get(), g3d::MapWriteDiscard, 0, nullptr);
        ++m_vertexBufferMaps;
        Vertex* vertices = static_cast<Vertex*>(mapping.data);
        for (uint64_t i = 0; i < n; ++i)
        {
            const Sprite& s = m_sprites[m_sortKeys[first + i].index];
            const graphics::Colour<float>& c = s.colour;
            float corners[4][2] = {{s.x, s.y}, {s.x + s.width, s.y}, {s.x, s.y + s.height},
                                   {s.x + s.width, s.y + s.height}};
            // With y pointing down, a positive angle turns clockwise: at a quarter turn, a corner
            // one pixel right of the pivot moves to one pixel below it.
            if (s.angle != 0)
            {
                const float px = s.x + s.width * s.pivot.x;
                const float py = s.y + s.height * s.pivot.y;
                const float cosine = std::cos(s.angle);
                const float sine = std::sin(s.angle);
                for (float(&corner)[2] : corners)
                {
                    const float dx = corner[0] - px;
                    const float dy = corner[1] - py;
                    corner[0] = px + (dx * cosine - dy * sine);
                    corner[1] = py + (dx * sine + dy * cosine);
                }
            }
            static constexpr float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            Vertex* quad = vertices + 4 * i;
            for (int k = 0; k < 4; ++k)
                quad[k] = Vertex{corners[k][0], corners[k][1], uv[k][0], uv[k][1], c.red, c.green, c.blue, c.alpha};
        }
        list->UnmapVertexBuffer(m_vertexBuffer.Get());
        list->SetVertexBuffer(m_vertexBuffer.Get(), uint32_t(VertexStride), g3d::PrimitiveType::Triangles, false, 1);
        list->SetIndexBuffer(m_quadIndices.Get());

        Material* material = nullptr;
        g3d::ITexture* texture = nullptr;
        bool haveRun = false;
        uint64_t runStart = 0;
        for (uint64_t i = 0; i < n; ++i)
        {
            const Sprite& s = m_sprites[m_sortKeys[first + i].index];
            // Runs compare the sprites themselves and not their keys, so they also form with
            // sorting off and may continue across layers.
            if (haveRun && s.material == material && s.texture == texture)
                continue;
            if (i > runStart)
            {
                // Six indices per quad: a run of quads 2 to 4 draws 18 indices from index 12. The
                // indices already count from the batch's first vertex, so the base stays 0.
                list->DrawIndexed(uint32_t(6 * (i - runStart)), uint32_t(6 * runStart), 0);
                ++m_drawCalls;
            }
            // A change of texture alone skips this block and rebinds just the texture.
            if (!haveRun || s.material != material)
            {
                list->SetPipelineState(s.material->pipeline.Get());
                list->SetSampler(uint64_t(0), s.material->sampler.Get());
                list->SetConstantBuffer(s.material->sceneBufferIndex, s.material->constants.Get());
                list->UpdateConstantBuffer(s.material->constants.Get());
            }
            list->SetTexture(uint64_t(0), s.texture);
            material = s.material;
            texture = s.texture;
            haveRun = true;
            runStart = i;
        }
        // The loop draws a run only when the next one begins, so the last is drawn here.
        if (n > runStart)
        {
            list->DrawIndexed(uint32_t(6 * (n - runStart)), uint32_t(6 * runStart), 0);
            ++m_drawCalls;
        }
    }
}
