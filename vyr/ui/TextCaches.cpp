/*
 * Keeps sized fonts and textures of rasterised strings between frames, so that drawing the same
 * text again needs neither a new font nor a new texture. Both lookups work alike: they hash the
 * key, search the table with a full comparison, build the entry on a miss and stamp it with the
 * frame counter. Starting a frame evicts entries with old stamps and then advances the counter.
 * The returned pointers belong to the entries, so a caller must not use them after eviction.
 */
#include "vyr/ui/TextCaches.h"

#include "core/Array.h"
#include "core/ByteBuffer.h"
#include "core/Exception.h"
#include "core/HashMap.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/PixelFormat.h"

#include <cmath>
#include <cstring>

using namespace core::literals;

namespace vyr::ui
{
    namespace
    {
        uint32_t Bits(float value) noexcept
        {
            // Copying the bytes reads the float's representation without breaking the aliasing
            // rules.
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        }

        uint32_t PointerHash(const void* pointer) noexcept
        {
            return core::HashUInt64(reinterpret_cast<uintptr_t>(pointer));
        }

        // A float truncated toward zero as a 32-bit integer; what does not
        // fit (NaN included) gives the integer indefinite value, as the
        // processor's truncating conversion does.
        uint32_t Truncated(float value) noexcept
        {
            // Floats just below -2147483648 lie 256 apart, so the bound excludes the first one
            // that does not fit while -2147483648 itself still converts. A NaN fails the
            // comparisons and is caught by the negation. Without the test the cast would be
            // undefined.
            if (!(value > -2147483904.0f && value < 2147483648.0f))
                return 0x80000000u;
            return static_cast<uint32_t>(static_cast<int32_t>(value));
        }

        // Floats equal when neither is greater, so that a key holding a NaN
        // still finds itself.
        bool Same(float a, float b) noexcept { return !(a < b) && !(a > b); }
        bool Same(core::Vector2<float> a, core::Vector2<float> b) noexcept { return Same(a.x, b.x) && Same(a.y, b.y); }

        uint32_t ColourHash(graphics::Colour<unsigned char> colour) noexcept
        {
            // Each channel moves to its own byte before hashing, so that swapping red and green
            // changes the numbers hashed. The cast keeps an alpha of 128 or more out of the sign
            // bit of an int.
            return core::HashUInt32(colour.red) ^ core::HashUInt32(colour.green << 8) ^
                   core::HashUInt32(colour.blue << 16) ^ core::HashUInt32(uint32_t(colour.alpha) << 24);
        }

        // The text style's own hash leaves the outline out; the outline
        // changes the pixels, so the cache's key folds it in as well.
        uint32_t StyleHash(const graphics::TextStyle& style) noexcept
        {
            return graphics::TextStyle::Hash(style) ^ ColourHash(style.outlineColour) ^
                   core::HashUInt32(Bits(style.outlineWidth) ^ 0x6F75746Cu);
        }

        bool SameStyle(const graphics::TextStyle& a, const graphics::TextStyle& b) noexcept
        {
            return a == b && a.outlineColour == b.outlineColour && Same(a.outlineWidth, b.outlineWidth);
        }
    }

    // ---- Font cache ---------------------------------------------------------

    FontCache::FontCache() = default;
    FontCache::~FontCache() = default;

    uint32_t FontCache::Traits::Hash(const Entry& entry) noexcept
    {
        // -0.0 and 0.0 compare equal, so they must hash alike.
        auto sizeBits = [](float value) { return Bits(value == 0 ? 0.0f : value); };
        return PointerHash(entry.typeface) ^ core::HashUInt32(sizeBits(entry.parameters.dotsPerInch)) ^
               core::HashUInt32(sizeBits(entry.parameters.pointSize)) ^
               core::HashUInt32(entry.parameters.smooth ? 1 : 0) ^ core::HashUInt32(entry.parameters.variant);
    }

    graphics::Font* FontCache::Get(graphics::Typeface* typeface, const graphics::FontParameters& parameters)
    {
        // The probe only carries the key into the hash and holds no font.
        const Entry probe{typeface, parameters, nullptr, 0};
        const uint32_t hash = Traits::Hash(probe);
        auto match = [&](const Entry& entry) {
            return entry.typeface == typeface && Same(entry.parameters.dotsPerInch, parameters.dotsPerInch) &&
                   Same(entry.parameters.pointSize, parameters.pointSize) &&
                   entry.parameters.variant == parameters.variant && entry.parameters.smooth == parameters.smooth;
        };
        Entry* entry = m_table.Find(hash, match);
        if (entry == nullptr)
        {
            // The insert comes after CreateFont, so a throw there leaves the table without a
            // half-made entry.
            core::Ptr<graphics::Font> font = typeface->CreateFont(parameters);
            entry = &m_table.Insert(hash, match, Entry{typeface, parameters, std::move(font), 0});
        }
        entry->lastUsed = m_frameCounter;
        return entry->font.Get();
    }

    void FontCache::BeginFrame()
    {
        const uint64_t now = m_frameCounter;
        m_table.ForEach([&](Entry& entry) {
            // An entry stamped 5 survives the calls made at counters 5 and 6 and goes at counter
            // 7. Adding to the stamp, rather than subtracting from the counter, avoids an unsigned
            // wrap when the counter is 0.
            if (entry.lastUsed + 1 < now)
                m_table.Erase(&entry);
        });
        ++m_frameCounter;
    }

    // ---- Text texture cache -------------------------------------------------

    TextTextureCache::TextTextureCache(g3d::IGraphics3D* graphics) : m_graphics(graphics) {}
    TextTextureCache::~TextTextureCache() = default;

    TextTexture TextTextureCache::Get(core::StringView text, graphics::Font* font, const graphics::TextStyle& style,
                                      core::Vector2<float> box, core::Vector2<float> anchor)
    {
        // Box and anchor enter the hash as whole numbers, but the match compares them in full:
        // widths 100.2 and 100.7 hash alike and still get separate entries.
        const uint32_t hash = core::HashString(text) ^ PointerHash(font) ^ StyleHash(style) ^
                              core::HashUInt32(Truncated(box.x)) ^ core::HashUInt32(Truncated(box.y)) ^
                              core::HashUInt32(Truncated(anchor.x)) ^ core::HashUInt32(Truncated(anchor.y));
        auto match = [&](const Entry& entry) {
            return entry.font == font && entry.text.View().Equals(text) && SameStyle(entry.style, style) &&
                   Same(entry.box, box) && Same(entry.anchor, anchor);
        };
        Entry* entry = m_table.Find(hash, match);
        if (entry == nullptr)
        {
            const double width = std::ceil(double(box.x));
            const double height = std::ceil(double(box.y));
            // Sizes are tested after rounding up, so 0.5 becomes 1 and passes, while 0, negative
            // values and NaN fail. The minimum of one also keeps the division below from dividing
            // by zero.
            if (!(width >= 1 && height >= 1 && width <= 4294967295.0 && height <= 4294967295.0))
                throw core::InvalidArgument("A text box must be at least one pixel and fit 32-bit sizes"_sv);
            const core::Vector2<unsigned> size{uint32_t(width), uint32_t(height)};
            const uint64_t pitch = graphics::RowPitch(graphics::PixelFormat::R8G8B8A8, size.x);
            // Dividing tests whether pitch times height fits without computing the product, which
            // could wrap.
            if (pitch > UINT64_MAX / size.y)
                core::detail::ThrowOutOfMemory();
            core::Array<uint8_t> pixels;
            pixels.Resize(pitch * size.y);
            // A background that is not fully transparent is laid down first and the text blended
            // over it; otherwise the text is rendered into a zeroed buffer.
            if (style.backgroundColour.alpha != 0)
            {
                const uint8_t fill[4] = {style.backgroundColour.red, style.backgroundColour.green,
                                         style.backgroundColour.blue, style.backgroundColour.alpha};
                for (uint32_t y = 0; y < size.y; ++y)
                    core::FillPattern32(pixels.Data() + pitch * y, pitch, fill);
                font->BlendText(pixels.Data(), size, graphics::PixelFormat::R8G8B8A8, box, anchor, style, text);
            }
            else
            {
                std::memset(pixels.Data(), 0, pixels.Count());
                font->RenderText(pixels.Data(), size, graphics::PixelFormat::R8G8B8A8, box, anchor, style, text);
            }
            const void* levels[1] = {pixels.Data()};
            const uint64_t pitches[1] = {pitch};
            core::Ptr<g3d::ITexture> texture(m_graphics->CreateTexture(size, g3d::TextureFormat::R8G8B8A8,
                                                                      g3d::ColourSpace::SRGB, g3d::TextureFlags::None,
                                                                      1, 1, levels, pitches));
            // Counted after CreateTexture returns, so a throw there leaves the count unchanged.
            ++m_created;
            entry = &m_table.Insert(hash, match,
                                    Entry{core::String(text), font, style, box, anchor, hash, std::move(texture), 0});
        }
        // Replaces the zero stamp given at insertion before a new frame can begin, so a fresh
        // entry is not evicted early.
        entry->lastUsed = m_frameCounter;
        TextTexture result;
        result.texture = entry->texture.Get();
        return result;
    }

    void TextTextureCache::BeginFrame()
    {
        const uint64_t now = m_frameCounter;
        m_table.ForEach([&](Entry& entry) {
            if (entry.lastUsed + 1 < now)
                m_table.Erase(&entry);
        });
        ++m_frameCounter;
    }
}
