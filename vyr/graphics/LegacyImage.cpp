/*
 * Holds an image whose pixel buffer is allocated on demand, and edits, blends and converts it.
 * SetFormat and SetSize only record the change and drop the buffer; Pixels() allocates a new one
 * and sets the pitch with it, so drawn content does not survive either change. Blend works through
 * GetPixel on both images and PutPixel on this one, and so inherits their format limits. ConvertTo
 * picks a loop from a table built at compile time, in which Source says how a format is read and
 * TargetOf how one is written. Buffers come from malloc and must be released with free.
 */
#include "vyr/graphics/LegacyImage.h"

#include "core/Exception.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vyr::graphics
{
    namespace
    {
        // Little-endian whatever the host, and without any alignment demand on p: the bytes 34 12
        // (hex) give 0x1234.
        inline uint32_t Load16(const uint8_t* p) noexcept { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
        inline void Store16(uint8_t* p, uint32_t v) noexcept
        {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
        // Repeats the top bits in the gap at the bottom, so that both ends of the range are
        // reached: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. A shift alone would stop at
        // 248.
        inline uint32_t Widen5(uint32_t v) noexcept { return (v << 3 | v >> 2) & 0xFF; }
        // The same for six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
        inline uint32_t Widen6(uint32_t v) noexcept { return (v << 2 | v >> 4) & 0xFF; }

        // Also serves as the test for a palette format: SetPaletteEntry refuses a format that
        // gives 0, and ConvertTo compares the real palette against this count.
        uint64_t PaletteSize(PixelFormat format) noexcept
        {
            switch (format)
            {
            case PixelFormat::PAL1: return 2;
            case PixelFormat::PAL2: return 4;
            case PixelFormat::PAL4: return 16;
            case PixelFormat::PAL8: return 256;
            default: return 0;
            }
        }

        // ---- The conversion table. A source pixel is read as colour or grey
        // at 8 or 16 bits, with or without alpha; a target is written from
        // that by fixed rules. Each pair compiles to its own loop.

        struct SourcePixel
        {
            // Up to 255, or up to 65535 when the source's wide flag is set. Grey sources leave c1
            // and c2 at 0, and ConvertRows does not read them then.
            uint32_t c0, c1, c2; // R, G, B; or the grey value in c0
            // 0 for sources without alpha. That does not mean transparent: ConvertRows looks at
            // hasAlpha and puts full opacity in its place.
            uint32_t a;
        };

        // Declared without a body, so adding a format to Sources without a specialisation here
        // stops the build instead of converting wrongly.
        template <PixelFormat S>
        struct Source;

// Compile-time flags that ConvertRows tests with if constexpr. They must agree with what Read
// returns: a wide flag on 8-bit data would scale it wrongly.
#define VYR_SOURCE_TRAITS(isGrey, isWide, alpha)                                                                       \
    static constexpr bool grey = isGrey;                                                                               \
    static constexpr bool wide = isWide;                                                                               \
    static constexpr bool hasAlpha = alpha;

        template <>
        struct Source<PixelFormat::R8G8B8>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                return {r[3 * x], r[3 * x + 1], r[3 * x + 2], 0};
            }
        };
        template <>
        struct Source<PixelFormat::B8G8R8>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                // Blue lies first in memory, so the indices run backwards to give R, G, B.
                // ConvertRows can then treat both orders alike.
                return {r[3 * x + 2], r[3 * x + 1], r[3 * x], 0};
            }
        };
        template <>
        struct Source<PixelFormat::R8G8B8A8>
        {
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                return {r[4 * x], r[4 * x + 1], r[4 * x + 2], r[4 * x + 3]};
            }
        };
        template <>
        struct Source<PixelFormat::B8G8R8A8>
        {
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                return {r[4 * x + 2], r[4 * x + 1], r[4 * x], r[4 * x + 3]};
            }
        };
        // No range check here: the masks in the readers limit the index, and ConvertTo refuses a
        // palette shorter than the format needs.
        inline SourcePixel FromPalette(const Rgba8* palette, uint32_t index) noexcept
        {
            const Rgba8 c = palette[index];
            return {c.red, c.green, c.blue, c.alpha};
        }
        template <>
        struct Source<PixelFormat::PAL1>
        {
            // Palette formats count as 8-bit colour with alpha, because that is what the entries
            // hold; the index width plays no part after the lookup.
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8* p) noexcept
            {
                // The leftmost pixel sits in the lowest bit: in a byte of 00000101, pixels 0 and 2
                // have index 1. The shift binds tighter than the mask, so no more parentheses are
                // needed.
                return FromPalette(p, r[x / 8] >> (x % 8) & 1);
            }
        };
        template <>
        struct Source<PixelFormat::PAL2>
        {
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8* p) noexcept
            {
                // Four pixels per byte, lowest bits first: pixel 5 is in byte 1, shifted right by
                // 2.
                return FromPalette(p, r[x / 4] >> (2 * (x % 4)) & 3);
            }
        };
        template <>
        struct Source<PixelFormat::PAL4>
        {
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8* p) noexcept
            {
                // The low nibble comes first: a byte of 0xA3 holds index 3 for the even pixel and
                // 10 for the odd one.
                return FromPalette(p, r[x / 2] >> (4 * (x % 2)) & 15);
            }
        };
        template <>
        struct Source<PixelFormat::PAL8>
        {
            VYR_SOURCE_TRAITS(false, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8* p) noexcept
            {
                return FromPalette(p, r[x]);
            }
        };
        template <>
        struct Source<PixelFormat::R16G16B16>
        {
            VYR_SOURCE_TRAITS(false, true, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                // The offset is computed in 64 bits, since 6 * x can pass 32 bits for a very wide
                // row.
                const uint8_t* p = r + 6 * uint64_t(x);
                return {Load16(p), Load16(p + 2), Load16(p + 4), 0};
            }
        };
        template <>
        struct Source<PixelFormat::R16G16B16A16>
        {
            VYR_SOURCE_TRAITS(false, true, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint8_t* p = r + 8 * uint64_t(x);
                return {Load16(p), Load16(p + 2), Load16(p + 4), Load16(p + 6)};
            }
        };
        template <>
        struct Source<PixelFormat::Y8>
        {
            VYR_SOURCE_TRAITS(true, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept { return {r[x], 0, 0, 0}; }
        };
        template <>
        struct Source<PixelFormat::Y8A8>
        {
            VYR_SOURCE_TRAITS(true, false, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                return {r[2 * x], 0, 0, r[2 * x + 1]};
            }
        };
        template <>
        struct Source<PixelFormat::Y16>
        {
            VYR_SOURCE_TRAITS(true, true, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                return {Load16(r + 2 * uint64_t(x)), 0, 0, 0};
            }
        };
        template <>
        struct Source<PixelFormat::Y16A16>
        {
            VYR_SOURCE_TRAITS(true, true, true)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint8_t* p = r + 4 * uint64_t(x);
                return {Load16(p), 0, 0, Load16(p + 2)};
            }
        };
        template <>
        struct Source<PixelFormat::R5G5B5>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint32_t w = Load16(r + 2 * uint64_t(x));
                // Red is in the low five bits, then green, then blue; the top bit is ignored.
                // 0x001F is pure red at 255.
                return {Widen5(w & 31), Widen5(w >> 5 & 31), Widen5(w >> 10 & 31), 0};
            }
        };
        template <>
        struct Source<PixelFormat::B5G5R5>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint32_t w = Load16(r + 2 * uint64_t(x));
                return {Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31), 0};
            }
        };
        template <>
        struct Source<PixelFormat::R5G6B5>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint32_t w = Load16(r + 2 * uint64_t(x));
                // Green has six bits here, which moves blue up to bit 11 and uses all 16 bits.
                return {Widen5(w & 31), Widen6(w >> 5 & 63), Widen5(w >> 11 & 31), 0};
            }
        };
        template <>
        struct Source<PixelFormat::B5G6R5>
        {
            VYR_SOURCE_TRAITS(false, false, false)
            static SourcePixel Read(const uint8_t* r, uint32_t x, const Rgba8*) noexcept
            {
                const uint32_t w = Load16(r + 2 * uint64_t(x));
                // The mirror of R5G6B5, with red on top: 0xF800 gives red 255 and nothing else.
                return {Widen5(w >> 11 & 31), Widen6(w >> 5 & 63), Widen5(w & 31), 0};
            }
        };
#undef VYR_SOURCE_TRAITS

        // What a target stores: colour or grey, 8 or 16 bits per channel,
        // with or without alpha, red or blue first.
        struct TargetTraits
        {
            bool grey;
            bool wide;
            bool hasAlpha;
            bool blueFirst;
            // Bytes per target pixel, by which ConvertRows advances its output pointer. It must
            // match the number of bytes the flags cause to be written.
            uint32_t bytes;
        };

        constexpr TargetTraits TargetOf(PixelFormat t)
        {
            switch (t)
            {
            case PixelFormat::R8G8B8: return {false, false, false, false, 3};
            case PixelFormat::R8G8B8A8: return {false, false, true, false, 4};
            case PixelFormat::B8G8R8: return {false, false, false, true, 3};
            case PixelFormat::B8G8R8A8: return {false, false, true, true, 4};
            case PixelFormat::R16G16B16: return {false, true, false, false, 6};
            case PixelFormat::R16G16B16A16: return {false, true, true, false, 8};
            case PixelFormat::Y8: return {true, false, false, false, 1};
            case PixelFormat::Y8A8: return {true, false, true, false, 2};
            case PixelFormat::Y16: return {true, true, false, false, 2};
            // A format without a case of its own also lands here. Anything new in Targets
            // therefore needs its own case, or it would be written as Y16A16.
            default: return {true, true, true, false, 4}; // Y16A16
            }
        }

        // A value of the source's width in the target's width.
        template <bool fromWide, bool toWide>
        inline uint32_t Rewiden(uint32_t v) noexcept
        {
            // Multiplying by 257 repeats the byte, so 255 becomes 65535 and 128 becomes 0x8080.
            // Narrowing keeps the high byte (0x1234 gives 0x12), so an 8-bit value survives the
            // way up and back unchanged.
            if constexpr (fromWide == toWide)
                return v;
            else if constexpr (toWide)
                return v * 257;
            else
                return v >> 8;
        }

        // Checks nothing and cannot throw: the caller must supply buffers of pitch * height bytes
        // and, for a palette source, a full palette. The branches on Src and Dst are settled at
        // compile time, leaving each instance with just the work its pair needs.
        template <PixelFormat S, PixelFormat T>
        void ConvertRows(const uint8_t* source, uint64_t sourcePitch, uint8_t* target, uint64_t targetPitch,
                         uint32_t width, uint32_t height, const Rgba8* palette) noexcept
        {
            using Src = Source<S>;
            // constexpr so that its members can steer the if constexpr branches below.
            constexpr TargetTraits Dst = TargetOf(T);
            for (uint32_t y = 0; y < height; ++y)
            {
                const uint8_t* in = source + sourcePitch * y;
                uint8_t* out = target + targetPitch * y;
                for (uint32_t x = 0; x < width; ++x, out += Dst.bytes)
                {
                    const SourcePixel p = Src::Read(in, x, palette);
                    uint32_t c0, c1, c2;
                    if constexpr (Dst.grey)
                    {
                        // Grey from colour is the plain average of the channels. Dividing by 768
                        // averages and drops to 8 bits in one step: three times 65535 is 196605,
                        // which gives 255. From 8 to 16 bits the average is taken first and then
                        // widened, so 10, 20 and 40 give 23 and then 23 * 257 = 5911.
                        if constexpr (Src::grey)
                            c0 = Rewiden<Src::wide, Dst.wide>(p.c0);
                        else if constexpr (Src::wide)
                            c0 = Dst.wide ? (p.c0 + p.c1 + p.c2) / 3 : (p.c0 + p.c1 + p.c2) / 768;
                        else
                            c0 = Dst.wide ? (p.c0 + p.c1 + p.c2) / 3 * 257 : (p.c0 + p.c1 + p.c2) / 3;
                        c1 = c2 = 0;
                    }
                    else if constexpr (Src::grey)
                        c0 = c1 = c2 = Rewiden<Src::wide, Dst.wide>(p.c0);
                    else
                    {
                        c0 = Rewiden<Src::wide, Dst.wide>(p.c0);
                        c1 = Rewiden<Src::wide, Dst.wide>(p.c1);
                        c2 = Rewiden<Src::wide, Dst.wide>(p.c2);
                    }
                    uint32_t a = 0;
                    if constexpr (Dst.hasAlpha)
                    {
                        // A source without alpha becomes fully opaque. In the opposite case, a
                        // target without alpha, the source's alpha is dropped and the colours are
                        // not scaled by it.
                        if constexpr (Src::hasAlpha)
                            a = Rewiden<Src::wide, Dst.wide>(p.a);
                        else
                            a = Dst.wide ? 65535 : 255;
                    }
                    // Done after grey and width handling, so the store code below can write c0,
                    // c1, c2 in memory order for either channel order.
                    if constexpr (Dst.blueFirst)
                    {
                        const uint32_t t = c0;
                        c0 = c2;
                        c2 = t;
                    }
                    if constexpr (Dst.grey)
                    {
                        // Grey targets take their value from c0 alone, followed by alpha if they
                        // have it.
                        if constexpr (Dst.wide)
                        {
                            Store16(out, c0);
                            if constexpr (Dst.hasAlpha)
                                Store16(out + 2, a);
                        }
                        else
                        {
                            out[0] = static_cast<uint8_t>(c0);
                            if constexpr (Dst.hasAlpha)
                                out[1] = static_cast<uint8_t>(a);
                        }
                    }
                    else if constexpr (Dst.wide)
                    {
                        Store16(out, c0);
                        Store16(out + 2, c1);
                        Store16(out + 4, c2);
                        if constexpr (Dst.hasAlpha)
                            Store16(out + 6, a);
                    }
                    else
                    {
                        out[0] = static_cast<uint8_t>(c0);
                        out[1] = static_cast<uint8_t>(c1);
                        out[2] = static_cast<uint8_t>(c2);
                        if constexpr (Dst.hasAlpha)
                            out[3] = static_cast<uint8_t>(a);
                    }
                }
            }
        }

        using ConvertFunction = void (*)(const uint8_t*, uint64_t, uint8_t*, uint64_t, uint32_t, uint32_t,
                                         const Rgba8*) noexcept;

        // The position in this list is the row in ConversionTable. MakeTable and IndexIn both read
        // the list, so its order is free, but an entry needs a Source specialisation.
        constexpr PixelFormat Sources[] = {
            PixelFormat::R8G8B8,   PixelFormat::R8G8B8A8, PixelFormat::PAL1,       PixelFormat::PAL2,
            PixelFormat::PAL4,     PixelFormat::PAL8,     PixelFormat::R16G16B16,  PixelFormat::R16G16B16A16,
            PixelFormat::Y8,       PixelFormat::Y8A8,     PixelFormat::Y16,        PixelFormat::Y16A16,
            PixelFormat::B8G8R8,   PixelFormat::B8G8R8A8, PixelFormat::R5G5B5,     PixelFormat::B5G5R5,
            PixelFormat::R5G6B5,   PixelFormat::B5G6R5,
        };
        // The position is the column of the table. Palette and packed 16-bit formats can be read
        // but are not offered as targets.
        constexpr PixelFormat Targets[] = {
            PixelFormat::R8G8B8, PixelFormat::R8G8B8A8, PixelFormat::R16G16B16, PixelFormat::R16G16B16A16,
            PixelFormat::Y8,     PixelFormat::Y8A8,     PixelFormat::Y16,       PixelFormat::Y16A16,
            PixelFormat::B8G8R8, PixelFormat::B8G8R8A8,
        };
        constexpr int SourceCount = sizeof(Sources) / sizeof(Sources[0]);
        constexpr int TargetCount = sizeof(Targets) / sizeof(Targets[0]);

        // Fills one source's row with a fold over the target indices, instantiating ConvertRows
        // for each pair: 18 sources by 10 targets make 180 loops in total.
        template <int I, int... J>
        constexpr void FillRow(ConvertFunction (&row)[TargetCount], std::integer_sequence<int, J...>)
        {
            ((row[J] = &ConvertRows<Sources[I], Targets[J]>), ...);
        }

        template <int... I>
        constexpr auto MakeTable(std::integer_sequence<int, I...>)
        {
            // A built-in array cannot be returned from a function, so it travels inside a struct.
            struct Table
            {
                ConvertFunction f[SourceCount][TargetCount];
            } table{};
            (FillRow<I>(table.f[I], std::make_integer_sequence<int, TargetCount>{}), ...);
            return table;
        }

        // Evaluated during compilation, so no initialisation order has to be observed at start-up.
        constexpr auto ConversionTable = MakeTable(std::make_integer_sequence<int, SourceCount>{});

        // -1 stands for a format not in the list; ConvertTo must test for it before indexing the
        // table.
        int IndexIn(const PixelFormat* list, int count, PixelFormat format) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (list[i] == format)
                    return i;
            return -1;
        }

        // s + f * d as one fused multiply-add, truncated toward zero and held
        // to 0-255 so that an over-bright sum saturates instead of wrapping.
        inline unsigned char BlendChannel(unsigned char s, float f, unsigned char d) noexcept
        {
            // s = 100, f = 0.5 and d = 101 give 150.5, stored as 150. s = 200 with the same weight
            // and d = 200 gives 300, stored as 255.
            const float v = std::fmaf(f, static_cast<float>(d), static_cast<float>(s));
            // Written as a negated comparison so that NaN lands here too. Converting NaN or an
            // out-of-range float to an integer is undefined.
            if (!(v > 0.0f))
                return 0;
            if (v >= 255.0f)
                return 255;
            return static_cast<unsigned char>(v);
        }
    }

    // The view owns its buffer, which must come from malloc, as the one ConvertTo hands over does.
    LegacyMemoryImageView::~LegacyMemoryImageView() { std::free(m_buffer); }

    LegacyImage::LegacyImage(LegacyImage&& other) noexcept
        : format(other.format), width(other.width), height(other.height), pitch(other.pitch), buffer(other.buffer),
          palette(static_cast<core::Array<Rgba8>&&>(other.palette)), stale(other.stale), clip(other.clip)
    {
        // Without this both destructors would free the same buffer. The source keeps its size and
        // format, and its next Pixels() call allocates anew.
        other.buffer = nullptr;
        other.stale = true;
    }

    LegacyImage& LegacyImage::operator=(LegacyImage&& other) noexcept
    {
        if (this != &other)
        {
            // The old buffer has no other owner, so it goes before the pointer is overwritten. The
            // self check above matters here: moving an image onto itself would otherwise free the
            // buffer it keeps.
            std::free(buffer);
            format = other.format;
            width = other.width;
            height = other.height;
            pitch = other.pitch;
            buffer = other.buffer;
            palette.MoveAssign(static_cast<core::Array<Rgba8>&&>(other.palette));
            stale = other.stale;
            clip = other.clip;
            other.buffer = nullptr;
            other.stale = true;
        }
        return *this;
    }

    LegacyImage::~LegacyImage() { std::free(buffer); }

    // free accepts null, so this also works for an image that has not allocated yet.
    void LegacyImage::DropBuffer() noexcept
    {
        std::free(buffer);
        buffer = nullptr;
    }

    // Returns the current buffer or makes a new one with unspecified contents. The pointer holds
    // until the next change of format or size, a move or destruction. A failure leaves the buffer
    // null, so a later call tries again.
    uint8_t* LegacyImage::Pixels()
    {
        if (stale)
        {
            DropBuffer();
            stale = false;
        }
        if (buffer != nullptr)
            return buffer;
        const uint64_t rowPitch = RowPitch(format, width);
        // In 64 bits: a product that would wrap in 32 bits gives a buffer far
        // smaller than the rows written into it.
        uint64_t bytes = 0;
        if (__builtin_mul_overflow(rowPitch, uint64_t(height), &bytes) || bytes > MaxImageBytes)
            throw core::Exception();
        // malloc(0) may return null, which would be mistaken for failure, so an empty image gets
        // one byte.
        buffer = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (buffer == nullptr)
            throw core::Exception();
        // Set once the allocation has succeeded, so until then pitch still describes an earlier
        // buffer.
        pitch = rowPitch;
        return buffer;
    }

    void LegacyImage::SetFormat(PixelFormat newFormat)
    {
        // The reservation comes first because it can throw, and at that point neither format nor
        // buffer has changed.
        const uint64_t entries = PaletteSize(newFormat);
        if (entries > palette.Count())
            palette.Reserve(entries);
        // The bytes mean something else in another format, so they are dropped, not converted.
        // Setting the current format again keeps the buffer.
        if (newFormat != format)
        {
            stale = true;
            DropBuffer();
        }
        format = newFormat;
        // Entries gained here have unspecified values until they are set. Going from PAL8 to PAL4
        // cuts the count from 256 to 16, and a format without a palette brings it to 0.
        if (entries > palette.Count())
            palette.SetCount(entries);
        else
            palette.Resize(entries);
    }

    // Allocates nothing, so an oversized image is refused later, by Pixels(). The clip rectangle
    // is not adjusted to the new size.
    void LegacyImage::SetSize(uint32_t newWidth, uint32_t newHeight)
    {
        if (newWidth != width || newHeight != height)
        {
            stale = true;
            DropBuffer();
        }
        width = newWidth;
        height = newHeight;
    }

    void LegacyImage::SetPaletteEntry(uint32_t index, Rgba8 colour)
    {
        // After SetFormat to a format without a palette the count is 0, so this check already
        // answers with InvalidArgument.
        if (index >= palette.Count())
            throw core::InvalidArgument();
        if (PaletteSize(format) == 0)
            throw UnsupportedOperation();
        // The buffer stays valid, because it stores indices and not colours.
        palette[index] = colour;
    }

    // Pixels outside the clip or the image are dropped silently, so an unsupported format raises
    // its exception only for a pixel that passes both tests.
    void LegacyImage::PutPixel(uint32_t x, uint32_t y, Rgba8 colour)
    {
        const auto left = static_cast<uint32_t>(clip.x), top = static_cast<uint32_t>(clip.y);
        // The sums are taken in 64 bits so that a large clip extent cannot wrap round to a small
        // limit.
        if (x < left || y < top || x > uint64_t(left) + static_cast<uint32_t>(clip.width) ||
            y > uint64_t(top) + static_cast<uint32_t>(clip.height))
            return;
        // The clip alone would let writes run past the buffer.
        if (x >= width || y >= height)
            return;
        // This format has no room for alpha, so the colour's alpha is lost.
        if (format == PixelFormat::R8G8B8)
        {
            uint8_t* p = Pixels() + pitch * y + 3 * uint64_t(x);
            p[0] = colour.red;
            p[1] = colour.green;
            p[2] = colour.blue;
        }
        else if (format == PixelFormat::R8G8B8A8)
            std::memcpy(Pixels() + pitch * y + 4 * uint64_t(x), &colour, 4);
        else
            throw UnsupportedOperation();
    }

    // Not const, because reading can trigger the allocation in Pixels(). Unlike PutPixel it raises
    // an exception for coordinates outside the image, and it ignores the clip.
    Rgba8 LegacyImage::GetPixel(uint32_t x, uint32_t y)
    {
        if (format == PixelFormat::R8G8B8A8)
        {
            if (x >= width || y >= height)
                throw core::OutOfBounds();
            Rgba8 c;
            std::memcpy(&c, Pixels() + pitch * y + 4 * uint64_t(x), 4);
            return c;
        }
        if (format == PixelFormat::R16G16B16A16)
        {
            if (x >= width || y >= height)
                throw core::OutOfBounds();
            const uint8_t* p = Pixels() + pitch * y + 8 * uint64_t(x);
            // The high bytes of the four little-endian channels, the same narrowing as Rewiden:
            // 0x80FF reads as 0x80.
            return {p[1], p[3], p[5], p[7]};
        }
        throw UnsupportedOperation();
    }

    // The target has to be R8G8B8A8, the one format that both GetPixel and PutPixel accept; the
    // source may also be R16G16B16A16. A wrong format shows up only when some pixel overlaps.
    void LegacyImage::Blend(LegacyImage& source, int32_t x, int32_t y, float opacity)
    {
        const auto left = static_cast<uint32_t>(clip.x), top = static_cast<uint32_t>(clip.y);
        for (uint32_t i = 0; i < source.height; ++i)
        {
            // In 64 bits the sum can neither overflow nor turn a negative row into a large one.
            // With y = -2 the first two source rows are skipped.
            const int64_t ty = int64_t(y) + i;
            if (ty < 0 || ty >= int64_t(height))
                continue;
            const auto uy = static_cast<uint32_t>(ty);
            // Tested here as well as in PutPixel, so that a clipped row costs no pixel reads.
            if (uy < top || uy > uint64_t(top) + static_cast<uint32_t>(clip.height))
                continue;
            for (uint32_t j = 0; j < source.width; ++j)
            {
                const int64_t tx = int64_t(x) + j;
                if (tx < 0 || tx >= int64_t(width))
                    continue;
                const auto ux = static_cast<uint32_t>(tx);
                if (ux < left || ux > uint64_t(left) + static_cast<uint32_t>(clip.width))
                    continue;
                const Rgba8 d = GetPixel(ux, uy);
                const Rgba8 s = source.GetPixel(j, i);
                // The weight of the destination. Divided rather than multiplied
                // by the float nearest 1/255 (which lies above it): with that
                // product an opaque source leaves a weight of -6e-8 and every
                // replaced channel comes out one level short.
                const float f = 1.0f - static_cast<float>(s.alpha) * opacity / 255.0f;
                // The source channel enters at full value and only the destination is scaled. With
                // alpha 128 and opacity 1 the weight is about 0.498, so 100 over 200 gives 100 +
                // 99.6, stored as 199.
                PutPixel(ux, uy,
                         Rgba8{BlendChannel(s.red, f, d.red), BlendChannel(s.green, f, d.green),
                               BlendChannel(s.blue, f, d.blue), BlendChannel(s.alpha, f, d.alpha)});
            }
        }
    }

    // The result has one of two lifetimes. For the same format it refers to this image's own
    // buffer and must not outlive it; for another format it owns a separate buffer.
    core::Ptr<ILegacyImageView> LegacyImage::ConvertTo(PixelFormat target)
    {
        if (target == format)
        {
            // Called in its own statement because it may set pitch, which the next line reads.
            uint8_t* pixels = Pixels();
            return core::Ptr<ILegacyImageView>(new MemoryAliasImageView(pixels, pitch, width, height, format));
        }
        const int s = IndexIn(Sources, SourceCount, format);
        const int t = IndexIn(Targets, TargetCount, target);
        // Palette formats fail here as targets, except when the image already has that format and
        // was answered above.
        if (s < 0 || t < 0)
            throw core::NotImplemented();
        const ConvertFunction convert = ConversionTable.f[s][t];
        // Palette pixels index the whole palette the format promises.
        if (palette.Count() < PaletteSize(format))
            throw core::InvalidArgument();

        const uint64_t targetPitch = RowPitch(target, width);
        uint64_t bytes = 0;
        // The same limit as in Pixels(), but reported as OutOfMemory instead of the plain
        // Exception.
        if (__builtin_mul_overflow(targetPitch, uint64_t(height), &bytes) || bytes > MaxImageBytes)
            throw core::OutOfMemory();
        auto* converted = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (converted == nullptr)
            throw core::OutOfMemory();
        // The non-throwing new returns null on failure, which lets the code below free the
        // converted buffer; no view owns it yet.
        core::Ptr<ILegacyImageView> view(new (std::nothrow)
                                             LegacyMemoryImageView(converted, targetPitch, width, height, target));
        if (!view)
        {
            std::free(converted);
            throw core::OutOfMemory();
        }
        // By now the view holds the new buffer, so an exception from Pixels() leaves its release
        // to the view. The pitch is read on the next line, after this call may have set it.
        const uint8_t* pixels = Pixels();
        // Sources without a palette ignore the last argument.
        convert(pixels, pitch, converted, targetPitch, width, height, palette.Data());
        return view;
    }
}
