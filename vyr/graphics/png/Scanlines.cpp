// The scanline half of the PNG reader: undoing the row filters, merging the
// Adam7 passes, turning a tRNS colour key into alpha, and delivering the
// pixels in the framework's byte and bit orders.
//
// Every row in the data buffer keeps one leading byte ahead of its pixels (the
// filter type, later meaningless); multi-byte samples stay most significant
// byte first and packed pixels leftmost-in-the-high-bits until ToImage.
#include "vyr/graphics/png/Decoder.h"

#include "core/Format.h"
#include "core/Log.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Exception.h"

#include <cstdlib>
#include <cstring>

namespace vyr::graphics::png
{
    namespace
    {
        using core::literals::operator""_sv;

        // ---- filters ----------------------------------------------------------
        // x is the row being reconstructed in place, prior the reconstructed
        // row above it; r bytes each, P bytes per pixel.

        template <uint32_t P>
        void Sub(uint8_t* x, uint64_t r) noexcept
        {
            // The loop runs upwards because x[i - P] must already be reconstructed. The first P
            // bytes stay as they are, as if a zero pixel stood to their left. Sums wrap modulo
            // 256: with P = 1, the bytes 10, 5, 250 become 10, 15, 9.
            for (uint64_t i = P; i < r; ++i)
                x[i] = static_cast<uint8_t>(x[i] + x[i - P]);
        }

        // The first P bytes need no special case here, since the byte above lies in the same
        // column. __restrict holds because the two rows are separate stretches of the pass buffer
        // with a filter byte between them.
        void Up(uint8_t* __restrict x, const uint8_t* __restrict prior, uint64_t r) noexcept
        {
            for (uint64_t i = 0; i < r; ++i)
                x[i] = static_cast<uint8_t>(x[i] + prior[i]);
        }

        // Average on a pass's first row, where the row above counts as zeros.
        template <uint32_t P>
        void AverageFirst(uint8_t* x, uint64_t r) noexcept
        {
            // Halving the left byte alone equals (left + 0) >> 1, the average with a zero row
            // above. The first pixel has neither neighbour and stays unchanged.
            for (uint64_t i = P; i < r; ++i)
                x[i] = static_cast<uint8_t>(x[i] + (x[i - P] >> 1));
        }

        // Adds half the sum of the left and upper bytes, rounded down. The first pixel has no left
        // neighbour, so the head loop averages its upper bytes with zero.
        template <uint32_t P>
        void Average(uint8_t* __restrict x, const uint8_t* __restrict prior, uint64_t r) noexcept
        {
            // Keeps the head loop inside the row even if the row is shorter than one pixel.
            const uint64_t head = P < r ? P : r;
            for (uint64_t i = 0; i < head; ++i)
                x[i] = static_cast<uint8_t>(x[i] + (prior[i] >> 1));
            // The sum is formed in 32 bits so that its carry survives the shift: 200 and 100 give
            // 150, where an 8-bit sum would give 22.
            for (uint64_t i = P; i < r; ++i)
                x[i] = static_cast<uint8_t>(x[i] + ((uint32_t(x[i - P]) + prior[i]) >> 1));
        }

        // Picks whichever of a (left), b (above) and c (above left) lies nearest to a + b - c. For
        // a = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6, so b is
        // returned.
        inline uint8_t PaethPredictor(int32_t a, int32_t b, int32_t c) noexcept
        {
            const int32_t q = a + b - c;
            int32_t pa = q - a, pb = q - b, pc = q - c;
            pa = pa < 0 ? -pa : pa;
            pb = pb < 0 ? -pb : pb;
            pc = pc < 0 ? -pc : pc;
            // Ties go to a, then b, then c. The encoder's predictor breaks ties in the same order,
            // so another order would reconstruct wrong bytes.
            const int32_t bc = pb <= pc ? b : c;
            return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
        }

        template <uint32_t P>
        void Paeth(uint8_t* __restrict x, const uint8_t* __restrict prior, uint64_t r) noexcept
        {
            // For the first pixel a and c are 0, so the predictor is b.
            const uint64_t head = P < r ? P : r;
            for (uint64_t i = 0; i < head; ++i)
                x[i] = static_cast<uint8_t>(x[i] + prior[i]);
            for (uint64_t i = P; i < r; ++i)
                x[i] = static_cast<uint8_t>(x[i] + PaethPredictor(x[i - P], prior[i], prior[i - P]));
        }

        // The row number counts within one pass, so for an interlaced picture it is not the row of
        // the full image.
        [[noreturn]] void BadFilter(uint32_t row, uint8_t type)
        {
            CORE_LOG_ERROR(core::FormatToString("scanline {0} has a bad filtering byte {1}", row, type));
            throw BadFormat();
        }

        // Undoes the filters of one pass of height rows of r bytes, each row
        // preceded by its filter-type byte.
        template <uint32_t P>
        void UnfilterRows(uint8_t* rows, uint32_t height, uint64_t r)
        {
            // Stays null for the first row only. Since each pass gets its own call, its first row
            // never refers to rows of the pass before it.
            const uint8_t* prior = nullptr;
            for (uint32_t y = 0; y < height; ++y)
            {
                // Points just past the filter byte, which is then x[-1]. The rows are r + 1 bytes
                // apart.
                uint8_t* const x = rows + uint64_t(y) * (r + 1) + 1;
                switch (x[-1])
                {
                case 0: break;
                case 1: Sub<P>(x, r); break;
                case 2:
                    // On the first row the bytes above count as zeros, so there is nothing to add.
                    if (prior != nullptr)
                        Up(x, prior, r);
                    break;
                case 3:
                    if (prior != nullptr)
                        Average<P>(x, prior, r);
                    else
                        AverageFirst<P>(x, r);
                    break;
                case 4:
                    // With a zero row above, Paeth always predicts the left byte.
                    if (prior != nullptr)
                        Paeth<P>(x, prior, r);
                    else
                        Sub<P>(x, r);
                    break;
                default: BadFilter(y, x[-1]);
                }
                // Rows of type 0 become the prior row as well: their bytes are already final.
                prior = x;
            }
        }

        // ---- Adam7 ------------------------------------------------------------

        struct PassPlacement
        {
            // The column and row of a pass's first pixel in the full image, then the column and
            // row steps between its pixels.
            uint32_t x0, y0, dx, dy;
        };
        // The fourth entry, {2, 0, 4, 4}, takes columns 2, 6, 10 and so on of rows 0, 4, 8 and so
        // on.
        constexpr PassPlacement Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

        // Copies whole pixels of P bytes from a pass row to their image columns.
        template <uint32_t P>
        void PlacePixels(const uint8_t* source, uint32_t count, uint8_t* target, uint32_t dx) noexcept
        {
            // The target advances past the pixels that other passes fill: with dx = 2 and P = 3 it
            // moves 6 bytes for each 3 copied.
            const uint64_t step = uint64_t(dx) * P;
            for (uint32_t i = 0; i < count; ++i, source += P, target += step)
                std::memcpy(target, source, P);
        }

        // ---- output -----------------------------------------------------------

        struct ByteTables
        {
            uint8_t reverse1[256]; // bit order reversed
            uint8_t reverse2[256]; // the four 2-bit fields in reverse order
            uint8_t reverse4[256]; // the two halves swapped
        };

        // Runs at compile time for g_byteTables, so ToImage reorders packed pixels with one
        // look-up per byte.
        constexpr ByteTables MakeByteTables()
        {
            ByteTables t{};
            for (uint32_t v = 0; v < 256; ++v)
            {
                uint32_t r1 = 0;
                for (uint32_t bit = 0; bit < 8; ++bit)
                    r1 |= ((v >> bit) & 1) << (7 - bit);
                t.reverse1[v] = static_cast<uint8_t>(r1);
                // 0x1B holds the fields 0, 1, 2, 3 from the top; reversed they read 3, 2, 1, 0,
                // which is 0xE4. The value of each field is kept, only its place changes.
                t.reverse2[v] = static_cast<uint8_t>((v & 3) << 6 | (v >> 2 & 3) << 4 | (v >> 4 & 3) << 2 | v >> 6);
                t.reverse4[v] = static_cast<uint8_t>((v & 15) << 4 | v >> 4);
            }
            return t;
        }

        constexpr ByteTables g_byteTables = MakeByteTables();
        static_assert(g_byteTables.reverse1[0x80] == 0x01 && g_byteTables.reverse2[0x1B] == 0xE4 &&
                      g_byteTables.reverse4[0x12] == 0x21);

        // The transformations of ToImage, in place.
        void TranslateBytes(uint8_t* bytes, uint64_t n, const uint8_t* table) noexcept
        {
            for (uint64_t i = 0; i < n; ++i)
                bytes[i] = table[bytes[i]];
        }

        // 16-bit samples from most significant byte first to little-endian.
        void SwapSamples(uint8_t* bytes, uint64_t n) noexcept
        {
            // Stepping by whole samples with i + 1 < n keeps both bytes of a swap inside the row.
            for (uint64_t i = 0; i + 1 < n; i += 2)
            {
                // The samples follow a one-byte filter type and may lie at odd addresses, so they
                // are moved with memcpy instead of being read through a uint16_t pointer.
                uint16_t sample;
                std::memcpy(&sample, bytes + i, 2);
                sample = __builtin_bswap16(sample);
                std::memcpy(bytes + i, &sample, 2);
            }
        }
    }

    // Gives the distance in bytes to the left neighbour that the filters use. It is 6 for 16-bit
    // RGB. Packed pixels give 1, because the filters work on whole bytes, so there the neighbour
    // is the previous byte and not the previous pixel.
    uint32_t Decoder::FilterBytesPerPixel() const noexcept
    {
        const uint32_t sampleBytes = m_bitDepth == 16 ? 2 : 1;
        switch (m_colourType)
        {
        case 2: return 3 * sampleBytes;
        case 4: return 2 * sampleBytes;
        case 6: return 4 * sampleBytes;
        default: return sampleBytes;
        }
    }

    void Decoder::Unfilter()
    {
        // The pixel size becomes a template argument below, so the inner loops run with a constant
        // distance. The cases match the values FilterBytesPerPixel can return.
        const uint32_t p = FilterBytesPerPixel();
        for (const Pass& pass : m_passes)
        {
            // An empty pass has no rows and so no filter bytes to read.
            if (pass.byteSize == 0)
                continue;
            // The row length without the filter byte; UnfilterRows adds that byte itself.
            const uint64_t r = PassRowBytes(m_colourType, pass.width);
            switch (p)
            {
            case 1: UnfilterRows<1>(pass.data, pass.height, r); break;
            case 2: UnfilterRows<2>(pass.data, pass.height, r); break;
            case 3: UnfilterRows<3>(pass.data, pass.height, r); break;
            case 4: UnfilterRows<4>(pass.data, pass.height, r); break;
            case 6: UnfilterRows<6>(pass.data, pass.height, r); break;
            case 8: UnfilterRows<8>(pass.data, pass.height, r); break;
            default: throw Exception();
            }
        }
    }

    // Spreads the rows of the seven passes over one full-size buffer laid out like a picture
    // without interlacing. The filters must be undone first, because they refer to neighbours
    // within a pass, which are no longer adjacent once merged.
    void Decoder::Deinterlace()
    {
        if (m_interlaceMethod != 1)
            return;
        const uint64_t rowBytes = PassRowBytes(m_colourType, m_width);
        const uint64_t stride = rowBytes + 1;
        const uint64_t size = PassBytes(m_colourType, m_width, m_height);
        Buffer merged;
        Allocate(merged, size);
        uint8_t* const out = merged.Data();
        const uint32_t depth = m_bitDepth;
        // Packed pixels are ORed into their bytes, so those bytes must start at zero. From 8 bits
        // upwards the pixel bytes are overwritten whole and need no clearing.
        if (depth < 8)
            std::memset(out, 0, size);
        const uint32_t p = FilterBytesPerPixel();

        for (uint32_t n = 0; n < 7; ++n)
        {
            // The index ties each pass to its Adam7 entry, so m_passes must hold all seven in
            // order, the empty ones included.
            const Pass& pass = m_passes[n];
            if (pass.byteSize == 0)
                continue;
            const PassPlacement& place = Adam7[n];
            const uint64_t passStride = PassRowBytes(m_colourType, pass.width) + 1;
            for (uint32_t j = 0; j < pass.height; ++j)
            {
                const uint8_t* source = pass.data + uint64_t(j) * passStride + 1;
                // With place {0, 2, 2, 4}, pass row 3 goes to image row 2 + 3 * 4 = 14. The final
                // + 1 skips the filter byte.
                uint8_t* target = out + (uint64_t(place.y0) + uint64_t(j) * place.dy) * stride + 1;
                if (depth >= 8)
                {
                    uint8_t* first = target + uint64_t(place.x0) * p;
                    switch (p)
                    {
                    case 1: PlacePixels<1>(source, pass.width, first, place.dx); break;
                    case 2: PlacePixels<2>(source, pass.width, first, place.dx); break;
                    case 3: PlacePixels<3>(source, pass.width, first, place.dx); break;
                    case 4: PlacePixels<4>(source, pass.width, first, place.dx); break;
                    case 6: PlacePixels<6>(source, pass.width, first, place.dx); break;
                    default: PlacePixels<8>(source, pass.width, first, place.dx); break;
                    }
                }
                else
                {
                    // Packed pixels, leftmost in the most significant bits.
                    const uint32_t mask = (1u << depth) - 1;
                    for (uint32_t i = 0; i < pass.width; ++i)
                    {
                        // At depth 2, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2
                        // = 4.
                        const uint64_t from = uint64_t(i) * depth;
                        const uint32_t value = (source[from >> 3] >> (8 - depth - (from & 7))) & mask;
                        const uint64_t to = (uint64_t(place.x0) + uint64_t(i) * place.dx) * depth;
                        // The bits are ORed in because one target byte collects pixels from
                        // several passes.
                        target[to >> 3] = static_cast<uint8_t>(target[to >> 3] | value << (8 - depth - (to & 7)));
                    }
                }
            }
        }

        // The old passes point into the buffer replaced here, so they are dropped, and a single
        // pass covering the whole picture takes their place.
        m_data = static_cast<Buffer&&>(merged);
        m_dataSize = size;
        m_passes.Clear();
        m_passes.PushBack(Pass{m_width, m_height, size, m_data.Data()});
    }

    // Rewrites grey or RGB rows as grey-alpha or RGBA, with alpha 0 where a pixel equals the key.
    // It walks m_data as consecutive full-width rows, so an interlaced picture must be merged
    // first.
    void Decoder::ApplyColourKey()
    {
        // Keys of grey pictures below 8 bits are left to ToImage, which puts the transparency into
        // the palette.
        if (!m_colourKeyPresent || (m_colourType != 0 && m_colourType != 2) || m_bitDepth < 8)
            return;
        const bool grey = m_colourType == 0;
        const uint32_t s = m_bitDepth / 8;
        const uint32_t channels = grey ? 1 : 3;
        const uint8_t newType = grey ? 4 : 6;
        const uint64_t sourceStride = PassRowBytes(m_colourType, m_width) + 1;
        const uint64_t size = PassBytes(newType, m_width, m_height);
        Buffer keyed;
        Allocate(keyed, size);
        const uint64_t stride = PassRowBytes(newType, m_width) + 1;
        const uint8_t* const in = m_data.Data();
        uint8_t* const out = keyed.Data();

        for (uint32_t y = 0; y < m_height; ++y)
        {
            const uint8_t* source = in + uint64_t(y) * sourceStride;
            // Source and target rows differ in length, so each row start is computed afresh; the
            // leading byte is carried over to keep the row layout.
            uint8_t* target = out + uint64_t(y) * stride;
            *target++ = *source++;
            if (s == 1)
            {
                if (grey)
                    for (uint32_t x = 0; x < m_width; ++x, source += 1, target += 2)
                    {
                        target[0] = source[0];
                        target[1] = source[0] == m_greyKey ? 0 : 255;
                    }
                else
                    for (uint32_t x = 0; x < m_width; ++x, source += 3, target += 4)
                    {
                        target[0] = source[0];
                        target[1] = source[1];
                        target[2] = source[2];
                        target[3] = source[0] == m_redKey && source[1] == m_greenKey && source[2] == m_blueKey ? 0 : 255;
                    }
            }
            else
            {
                for (uint32_t x = 0; x < m_width; ++x, source += 2 * channels, target += 2 * channels + 2)
                {
                    std::memcpy(target, source, 2 * channels);
                    // Samples are still most significant byte first here, so both bytes are
                    // assembled before comparing. This must therefore run before ToImage swaps
                    // them.
                    const uint32_t first = uint32_t(source[0]) << 8 | source[1];
                    const bool match = grey ? first == m_greyKey
                                            : first == m_redKey && (uint32_t(source[2]) << 8 | source[3]) == m_greenKey &&
                                                  (uint32_t(source[4]) << 8 | source[5]) == m_blueKey;
                    const uint8_t alpha = match ? 0 : 255;
                    // Writing the same byte twice gives the 16-bit alpha 0 or 65535, which reads
                    // the same in either byte order.
                    target[2 * channels] = alpha;
                    target[2 * channels + 1] = alpha;
                }
            }
        }

        m_data = static_cast<Buffer&&>(keyed);
        m_dataSize = size;
        m_passes.Clear();
        m_passes.PushBack(Pass{m_width, m_height, size, m_data.Data()});
        // Set last, because the source stride above depends on the old type. From here on
        // OutputFormat reports a format with alpha, and a second call returns at once.
        m_colourType = newType;
    }

    // Grey below 8 bits is delivered as palette indices, for which ToImage supplies a grey ramp.
    // Combinations without a format give UNKNOWN, on which RowBytes throws.
    PixelFormat Decoder::OutputFormat() const noexcept
    {
        const bool wide = m_bitDepth == 16;
        switch (m_colourType)
        {
        case 0:
            switch (m_bitDepth)
            {
            case 1: return PixelFormat::PAL1;
            case 2: return PixelFormat::PAL2;
            case 4: return PixelFormat::PAL4;
            case 8: return PixelFormat::Y8;
            case 16: return PixelFormat::Y16;
            default: return PixelFormat::UNKNOWN;
            }
        case 2:
            return m_bitDepth == 8 ? PixelFormat::R8G8B8 : wide ? PixelFormat::R16G16B16 : PixelFormat::UNKNOWN;
        case 3:
            switch (m_bitDepth)
            {
            case 1: return PixelFormat::PAL1;
            case 2: return PixelFormat::PAL2;
            case 4: return PixelFormat::PAL4;
            case 8: return PixelFormat::PAL8;
            default: return PixelFormat::UNKNOWN;
            }
        case 4: return m_bitDepth == 8 ? PixelFormat::Y8A8 : wide ? PixelFormat::Y16A16 : PixelFormat::UNKNOWN;
        case 6: return m_bitDepth == 8 ? PixelFormat::R8G8B8A8 : wide ? PixelFormat::R16G16B16A16 : PixelFormat::UNKNOWN;
        default: return PixelFormat::UNKNOWN;
        }
    }

    // Counts the pixel bytes of a row, without filter byte or padding. Packed widths round up to
    // whole bytes: 9 pixels of PAL1 take 2 bytes.
    uint64_t Decoder::RowBytes(PixelFormat format, uint32_t width)
    {
        // Widened first so that the products below cannot overflow 32 bits.
        const uint64_t w = width;
        switch (format)
        {
        case PixelFormat::R8G8B8: return 3 * w;
        case PixelFormat::R8G8B8A8:
        case PixelFormat::Y16A16: return 4 * w;
        case PixelFormat::PAL1: return (w + 7) / 8;
        case PixelFormat::PAL2: return (w + 3) / 4;
        case PixelFormat::PAL4: return (w + 1) / 2;
        case PixelFormat::PAL8:
        case PixelFormat::Y8: return w;
        case PixelFormat::R16G16B16: return 6 * w;
        case PixelFormat::R16G16B16A16: return 8 * w;
        case PixelFormat::Y8A8:
        case PixelFormat::Y16: return 2 * w;
        default: throw Exception();
        }
    }

    // Converts the rows in place, moves them to the image's pitch and hands the buffer itself to
    // the image, so it works once per decoded picture.
    void Decoder::ToImage(LegacyImage& image)
    {
        if (m_data.Data() == nullptr)
            throw core::LogicError("The decoded picture was already handed to an image"_sv);
        const PixelFormat format = OutputFormat();
        const uint64_t rowBytes = RowBytes(format, m_width);
        const uint64_t stride = rowBytes + 1;
        const uint64_t pitch = RowPitch(format, m_width);
        const uint64_t height = m_height;
        // The limit of every image buffer; the decoder's own limit keeps far below.
        if (pitch > MaxImageBytes / height)
            throw core::Exception();
        // Rows padded beyond their filter byte need more room: they move
        // towards the end, the last row first; otherwise the first row first.
        if (pitch > stride)
            m_data.Grow(height * pitch);
        // Read only after Grow, so that it is right even if growing moved the buffer.
        uint8_t* const base = m_data.Data();
        // Stays null from 8 bits upwards, where the order of pixels within a byte does not arise.
        const uint8_t* table = m_bitDepth == 1   ? g_byteTables.reverse1
                               : m_bitDepth == 2 ? g_byteTables.reverse2
                               : m_bitDepth == 4 ? g_byteTables.reverse4
                                                 : nullptr;
        for (uint64_t n = 0; n < height; ++n)
        {
            // The order keeps a moved row from overwriting one still waiting. With 3 row bytes,
            // stride 4 and pitch 8, row 1 lands on bytes 8 to 10 while row 2 still occupies 9 to
            // 11, so row 2 has to move first.
            const uint64_t y = pitch > stride ? height - 1 - n : n;
            uint8_t* row = base + y * stride + 1;
            if (table != nullptr)
                TranslateBytes(row, rowBytes, table);
            else if (m_bitDepth == 16)
                SwapSamples(row, rowBytes);
            // Source and target can overlap, as in row 0, which moves down by just one byte, so
            // memcpy would not do.
            std::memmove(base + y * pitch, row, rowBytes);
        }

        image.SetSize(m_width, m_height);
        image.SetFormat(format);
        std::free(image.buffer);
        // Ownership passes to the image, whose previous buffer was freed just before. m_data is
        // left empty, which the check at the top detects on a second call.
        image.buffer = m_data.Release();
        image.pitch = pitch;
        image.stale = false;

        if (m_colourType == 3)
        {
            for (uint64_t i = 0; i < m_palette.Count(); ++i)
                image.SetPaletteEntry(static_cast<uint32_t>(i), m_palette[i]);
        }
        else if (m_colourType == 0 && m_bitDepth < 8)
        {
            const uint32_t entries = 1u << m_bitDepth;
            // Spreads the levels evenly from 0 to 255: the step is 255 for 1 bit, 85 for 2 bits
            // and 17 for 4 bits.
            const uint32_t step = 255 / (entries - 1);
            for (uint32_t i = 0; i < entries; ++i)
            {
                const uint8_t level = static_cast<uint8_t>(i * step);
                // The pixel values serve as palette indices, so a colour key simply becomes one
                // transparent entry.
                const uint8_t alpha = m_colourKeyPresent && i == m_greyKey ? 0 : 255;
                image.SetPaletteEntry(i, Rgba8{level, level, level, alpha});
            }
        }
    }
}
