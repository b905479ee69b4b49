#pragma once

// vyr::ui::SceneRenderer: many textured, tinted, optionally rotated quads
// ("sprites") drawn with few draw calls. Between Begin and End the caller
// submits sprites; End sorts them by layer, material and texture (a stable
// radix sort, so sprites of equal key keep their order), writes them in
// batches of up to 16,384 quads into one dynamic vertex buffer over a shared
// quad index buffer, and issues one draw per run of sprites that share
// material and texture. The application draws the page's image and its
// scroll-bar thumb with it, before the canvas draws the chrome.
//
// A material is a shader program with a blending rule (0 straight alpha,
// 1 premultiplied alpha, 2 additive, 3 and above opaque) and a sampler; the
// program takes the sprite vertex layout (POSITION float2, TEXCOORD float2,
// COLOR float4; 32 bytes) and the view-projection matrix "g_ViewProj" of
// its constant buffer "c_Scene". Sprite colours reach the vertices as given.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/Vector.h"
#include "vyr/graphics/Colour.h"
#include "vyr/ui/OpenTable.h"

#include <cstdint>

namespace vyr::engine
{
    struct SceneMaterial;
}

namespace vyr::g3d
{
    class ICommandList;
    class IGraphics3D;
    class IIndexBuffer;
    class IRenderContext;
    class IShader;
    class ITexture;
    class IVertexBuffer;
    struct SamplerDescription;
}

namespace vyr::ui
{
    // What the caller submits: a texture over x, y, width, height (pixels of
    // the viewport), tinted by colour, turned clockwise by angle radians
    // about the pivot (a fraction of width and height).
    struct SpriteSubmission
    {
        g3d::ITexture* texture = nullptr;
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        graphics::Colour<float> colour{1, 1, 1, 1};
        float angle = 0;
        core::Vector2<float> pivot{0, 0};
    };

    class SceneRenderer
    {
    public:
        using Material = engine::SceneMaterial;

        // Quads per draw batch (and per vertex-buffer map).
        static constexpr uint64_t MaxBatch = 16384;

        // Creates the dynamic vertex buffer and the quad index buffer.
        explicit SceneRenderer(g3d::IGraphics3D* graphics);
        // Releases the buffers and the materials.
        ~SceneRenderer();
        SceneRenderer(const SceneRenderer&) = delete;
        SceneRenderer& operator=(const SceneRenderer&) = delete;

        // A material owned by the renderer; its order (its place in the sort
        // key) is the number of materials made before it. A program whose
        // "c_Scene" lacks "g_ViewProj" raises core::InvalidArgument.
        Material* CreateMaterial(g3d::IShader* shader, uint8_t blendMode, const g3d::SamplerDescription& sampler);
        uint64_t GetMaterialCount() const noexcept { return m_materials.Count(); }

        // The material Begin makes current.
        void SetDefaultMaterial(Material* material) noexcept { m_defaultMaterial = material; }
        Material* GetDefaultMaterial() const noexcept { return m_defaultMaterial; }
        // Whether End sorts (on by default).
        void SetSortSprites(bool sort) noexcept { m_sortSprites = sort; }

        // Starts a scene drawn into the device's back buffer over the
        // viewport (x, y, width, height).
        void Begin(g3d::IRenderContext* context, const float viewport[4]);
        // Starts a scene drawn into the given render target instead.
        void Begin(g3d::IRenderContext* context, const float viewport[4], g3d::ITexture* target);
        // Applied to sprites submitted from now on.
        void SetMaterial(Material* material) noexcept { m_currentMaterial = material; }
        Material* GetMaterial() const noexcept { return m_currentMaterial; }
        void SetLayer(uint16_t layer) noexcept { m_currentLayer = layer; }
        uint16_t GetLayer() const noexcept { return m_currentLayer; }
        // core::LogicError outside a scene or without a current material.
        void Submit(const SpriteSubmission& sprite);
        // Sorts, draws and ends the scene; a scene without sprites records nothing.
        void End();

        bool InScene() const noexcept { return m_renderContext != nullptr; }
        // Sprites of the last End.
        uint64_t GetLastSpriteCount() const noexcept { return m_lastSpriteCount; }
        // Draws issued since Begin.
        uint64_t GetDrawCalls() const noexcept { return m_drawCalls; }
        // Vertex-buffer maps since Begin (one per batch).
        uint64_t GetVertexBufferMaps() const noexcept { return m_vertexBufferMaps; }
        // The projection of the current or last scene (row vectors).
        const float* GetProjection() const noexcept { return m_projection; }

    private:
        struct Sprite
        {
            float x, y, width, height;
            graphics::Colour<float> colour;
            core::Vector2<float> pivot;
            float angle;
            Material* material;
            g3d::ITexture* texture;
        };
        struct SortKey
        {
            uint64_t key;
            uint32_t index;
        };
        struct TextureId
        {
            g3d::ITexture* texture;
            uint32_t id;
        };
        struct TextureIdTraits
        {
            static uint32_t Hash(const TextureId& entry) noexcept;
        };

        void SortKeys();
        void DrawBatch(g3d::ICommandList* list, uint64_t first, uint64_t count);
        void FinishScene() noexcept;

        g3d::IGraphics3D* m_graphics;
        uint64_t m_maxBatch = MaxBatch;
        core::Ptr<g3d::IVertexBuffer> m_vertexBuffer;
        core::Ptr<g3d::IIndexBuffer> m_quadIndices;
        core::Array<core::Ptr<Material>> m_materials;
        Material* m_defaultMaterial = nullptr;
        bool m_sortSprites = true;
        g3d::IRenderContext* m_renderContext = nullptr;
        g3d::ITexture* m_target = nullptr;
        float m_viewport[4] = {};
        float m_projection[16] = {};
        Material* m_currentMaterial = nullptr;
        uint16_t m_currentLayer = 0;
        core::Array<Sprite> m_sprites;
        core::Array<SortKey> m_sortKeys;
        core::Array<SortKey> m_sortScratch;
        OpenTable<TextureId, TextureIdTraits> m_textureIds;
        uint64_t m_lastSpriteCount = 0;
        uint64_t m_drawCalls = 0;
        uint64_t m_vertexBufferMaps = 0;
    };
}
