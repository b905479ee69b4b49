#pragma once

// The canvas's two text caches. Drawing a string in the interface needs a
// sized font (made by the typeface) and a texture holding the rasterised
// string; both are costly to make, so the canvas keeps them from frame to
// frame here. An entry not used in the last two render passes is dropped
// when the third begins: an entry last used in pass N survives passes N+1
// and N+2 and goes when pass N+3 starts.

#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/OpenTable.h"

#include <cstdint>

namespace vyr::g3d
{
    class IGraphics3D;
    class ITexture;
}

namespace vyr::graphics
{
    class Font;
}

namespace vyr::ui
{
    // Sized fonts by typeface and font description.
    class FontCache
    {
    public:
        FontCache();
        ~FontCache();
        FontCache(const FontCache&) = delete;
        FontCache& operator=(const FontCache&) = delete;

        // The cached font, made with the typeface's CreateFont on a miss.
        // Owned by the cache and valid until it is evicted.
        graphics::Font* Get(graphics::Typeface* typeface, const graphics::FontParameters& parameters);
        // Evicts what the last two frames did not use, then starts a frame.
        void BeginFrame();

        uint64_t Count() const noexcept { return m_table.Live(); }
        uint64_t Slots() const noexcept { return m_table.Slots(); }
        uint64_t FrameCounter() const noexcept { return m_frameCounter; }

    private:
        struct Entry
        {
            graphics::Typeface* typeface;
            graphics::FontParameters parameters;
            core::Ptr<graphics::Font> font;
            uint64_t lastUsed;
        };
        struct Traits
        {
            static uint32_t Hash(const Entry& entry) noexcept;
        };

        OpenTable<Entry, Traits> m_table;
        uint64_t m_frameCounter = 0;
    };

    // A cached text texture with the texture coordinates of its four
    // corners: top left, top right, bottom left, bottom right.
    struct TextTexture
    {
        g3d::ITexture* texture = nullptr;
        core::Vector2<float> corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    };

    // Textures of rasterised strings, keyed by everything that changes the
    // pixels: the text, the font, the style (outline included), the box
    // size and the anchor position.
    class TextTextureCache
    {
    public:
        explicit TextTextureCache(g3d::IGraphics3D* graphics);
        ~TextTextureCache();
        TextTextureCache(const TextTextureCache&) = delete;
        TextTextureCache& operator=(const TextTextureCache&) = delete;

        // The texture of the text drawn into a box of the given size (in
        // pixels, rounded up) with the text's anchor at the given position
        // inside it; an sRGB R8G8B8A8 texture with premultiplied colours.
        // A miss rasterises the text and creates the texture. The box must
        // be positive; core::InvalidArgument for a box beyond 32-bit sizes.
        TextTexture Get(core::StringView text, graphics::Font* font, const graphics::TextStyle& style,
                        core::Vector2<float> box, core::Vector2<float> anchor);
        // Evicts what the last two frames did not use, then starts a frame.
        void BeginFrame();

        uint64_t Count() const noexcept { return m_table.Live(); }
        uint64_t Slots() const noexcept { return m_table.Slots(); }
        uint64_t FrameCounter() const noexcept { return m_frameCounter; }
        // How many textures misses have made so far.
        uint64_t TexturesCreated() const noexcept { return m_created; }

    private:
        struct Entry
        {
            core::String text;
            graphics::Font* font;
            graphics::TextStyle style;
            core::Vector2<float> box;
            core::Vector2<float> anchor;
            uint32_t hash;
            core::Ptr<g3d::ITexture> texture;
            uint64_t lastUsed;
        };
        struct Traits
        {
            static uint32_t Hash(const Entry& entry) noexcept { return entry.hash; }
        };

        g3d::IGraphics3D* m_graphics;
        OpenTable<Entry, Traits> m_table;
        uint64_t m_frameCounter = 0;
        uint64_t m_created = 0;
    };
}
