// Internal formats and pixel conversion: the format tables and their
// validity rules, the unpack layout, the client pixel codecs for every format
// and type pair, storage packing, the upload and read-back conversions, DOM
// image sources and the half and small float codecs. Expected values follow
// from the inputs by the conversion rules, worked out by hand in the cases.

#include "browser/webgl/Formats.h"
#include "browser/webgl/GLEnums.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace format_tests
{
using namespace browser::webgl;
using namespace browser::webgl::gl;

namespace
{
    // Exposes the sign of zero: 0.0f == -0.0f holds, but their bits differ.
    uint32_t Bits(float value) { return __builtin_bit_cast(uint32_t, value); }

    // A value as the decoders start it, then with the given floats.
    PixelValue Floats(float r, float g, float b, float a)
    {
        PixelValue value;
        value.floats[0] = r;
        value.floats[1] = g;
        value.floats[2] = b;
        value.floats[3] = a;
        return value;
    }

    // Fills the integer channels and leaves the float ones at their defaults. Integer formats are
    // encoded from these channels, and stencil travels in integers[1].
    PixelValue Integers(int32_t r, int32_t g, int32_t b, int32_t a)
    {
        PixelValue value;
        value.integers[0] = r;
        value.integers[1] = g;
        value.integers[2] = b;
        value.integers[3] = a;
        return value;
    }

    // Uploads one client pixel into the record and returns the storage bytes.
    std::vector<uint8_t> Store(const InternalFormat* record, uint32_t format, uint32_t type,
                               std::vector<uint8_t> client, bool premultiply = false)
    {
        UnpackLayout layout;
        PixelStore store;
        store.alignment = 1;
        EXPECT_TRUE(ComputeUnpackLayout(format, type, 1, 1, 1, false, store, layout));
        // The 0xCD fill makes a byte that the conversion fails to write show up in the comparison.
        // The size comes from the record, so the result also checks how wide the stored texel is:
        // 4 bytes for RGBA8, 8 for four half floats.
        std::vector<uint8_t> texel(record->TexelSize(), 0xCD);
        record->ConvertFromClient(format, type, client.data(), layout, 1, 1, false, premultiply, texel.data());
        return texel;
    }

    // The bytes from at on are the expected ones.
    void ExpectBytes(const core::Array<uint8_t>& bytes, uint64_t at, std::initializer_list<int> expected)
    {
        // Bytes past the end of the list are not compared, so a caller can check just the start of
        // a row. The position is advanced for the failure message too.
        for (int value : expected)
        {
            EXPECT_EQ(bytes[at], value) << "byte " << at;
            ++at;
        }
    }
}

TEST(WebGLFormats, LookupsFindTheirRecords)
{
    // A bare RGBA does not name a storage format. It takes the client type as well to pick a
    // record, which is what FindUnsizedFormat does.
    EXPECT_EQ(FindInternalFormat(RGBA), nullptr);
    const InternalFormat* unsized = FindUnsizedFormat(RGBA, UNSIGNED_BYTE);
    ASSERT_NE(unsized, nullptr);
    EXPECT_EQ(unsized->storage, Storage::RGBA8);
    EXPECT_EQ(unsized->redBits, 8);
    EXPECT_EQ(unsized->alphaBits, 8);
    EXPECT_FALSE(unsized->sized);
    EXPECT_EQ(FindUnsizedFormat(RGBA, UNSIGNED_INT), nullptr);
    // Records are constant and found again by identity.
    EXPECT_EQ(FindUnsizedFormat(RGBA, UNSIGNED_BYTE), unsized);
    EXPECT_EQ(FindInternalFormat(RGBA8), FindInternalFormat(RGBA8));

    const InternalFormat* dxt5 = FindInternalFormat(COMPRESSED_RGBA_S3TC_DXT5_EXT);
    ASSERT_NE(dxt5, nullptr);
    EXPECT_TRUE(dxt5->compressed);
    EXPECT_TRUE(dxt5->filterable);
    EXPECT_EQ(dxt5->format, RGBA);
    // A compressed format has no size per texel; its storage is counted in 4 x 4 blocks. A 5 x 5
    // image rounds up to 2 x 2 blocks of 16 bytes, 64 in total, and the 4 x 1 image below still
    // takes one whole block of 8.
    EXPECT_EQ(dxt5->TexelSize(), 0u);
    EXPECT_EQ(dxt5->ImageSize(5, 5), 4u * 16);
    EXPECT_EQ(FindInternalFormat(COMPRESSED_SRGB_S3TC_DXT1_EXT)->ImageSize(4, 1), 8u);
    EXPECT_TRUE(FindInternalFormat(COMPRESSED_SRGB_S3TC_DXT1_EXT)->srgb);

    const InternalFormat* rgb16ui = FindInternalFormat(RGB16UI);
    // Three 16-bit components would be 6 bytes, but the texel is stored with four, hence 8.
    EXPECT_EQ(rgb16ui->TexelSize(), 8u);
    EXPECT_EQ(FindInternalFormat(RGBA32I)->TexelSize(), 16u);
    // The format's name promises 32-bit float depth, but the storage holds 24-bit depth with 8
    // bits of stencil, so depth precision is limited to 24 bits.
    EXPECT_EQ(FindInternalFormat(DEPTH32F_STENCIL8)->storage, Storage::D24S8);
    EXPECT_EQ(FindInternalFormat(DEPTH32F_STENCIL8)->stencilBits, 8);
    EXPECT_EQ(FindUnsizedFormat(DEPTH_COMPONENT, UNSIGNED_SHORT)->depthBits, 16);
    // The client type is 32 bits wide, yet the record reports 24 depth bits.
    EXPECT_EQ(FindUnsizedFormat(DEPTH_COMPONENT, UNSIGNED_INT)->depthBits, 24);
    EXPECT_TRUE(FindUnsizedFormat(SRGB_ALPHA_EXT, UNSIGNED_BYTE)->srgb);
    EXPECT_EQ(FindUnsizedFormat(SRGB_EXT, UNSIGNED_BYTE)->format, RGB);
    // Derived flags of the unsized rows: float rows are float-renderable, half
    // rows filterable, 32-bit float rows float-linear filterable.
    EXPECT_TRUE(FindUnsizedFormat(RGBA, FLOAT)->floatRenderable);
    EXPECT_FALSE(FindUnsizedFormat(RGBA, FLOAT)->colorRenderable);
    EXPECT_FALSE(FindUnsizedFormat(RGBA, FLOAT)->filterable);
    EXPECT_TRUE(FindUnsizedFormat(RGBA, FLOAT)->floatLinearFilterable);
    EXPECT_TRUE(FindUnsizedFormat(ALPHA, HALF_FLOAT_OES)->filterable);
    EXPECT_FALSE(FindUnsizedFormat(LUMINANCE, UNSIGNED_BYTE)->colorRenderable);
}

TEST(WebGLFormats, ImageSizesAreSixtyFourBit)
{
    // 65535 x 65535 RGBA32UI texels are 64 GiB: no 32-bit wrap.
    EXPECT_EQ(FindInternalFormat(RGBA32UI)->ImageSize(65535, 65535), uint64_t(65535) * 65535 * 16);
    // Beyond 64 bits the size saturates rather than wrapping to something small.
    EXPECT_EQ(FindInternalFormat(COMPRESSED_RGBA_S3TC_DXT3_EXT)->ImageSize(0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
    // Here the product is about 2^68. The DXT3 size above is 2^30 x 2^30 blocks of 16 bytes,
    // exactly 2^64 and so one more than a 64-bit value can hold.
    EXPECT_EQ(FindInternalFormat(RGBA32UI)->ImageSize(0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
    // The same block count at 8 bytes is 2^63, which still fits and must not saturate. Rounding up
    // to blocks needs more than 32 bits as well: 0xFFFFFFFF + 3 would wrap to 2 and give 0 blocks
    // instead of 0x40000000.
    EXPECT_EQ(FindInternalFormat(COMPRESSED_RGB_S3TC_DXT1_EXT)->ImageSize(0xFFFFFFFFu, 0xFFFFFFFFu),
              uint64_t(0x40000000) * 0x40000000 * 8);
}

TEST(WebGLFormats, ValidCombinations)
{
    struct Case
    {
        uint32_t internalFormat, format, type;
        bool webgl1, webgl2;
    };
    // For an unsized format the internal format must equal the client format. The sized rows are
    // accepted for WebGL 2 alone. The two half-float types are different enums and not
    // interchangeable: HALF_FLOAT_OES goes with unsized formats in WebGL 1, HALF_FLOAT with sized
    // ones in WebGL 2. The client type may carry more precision than the storage, as UNSIGNED_INT
    // does into DEPTH_COMPONENT16, but UNSIGNED_SHORT into DEPTH_COMPONENT24 is refused.
    const Case cases[] = {
        {RGBA, RGBA, UNSIGNED_BYTE, true, true},
        {RGBA, RGBA, FLOAT, true, false}, // WebGL 2 wants RGBA32F
        {RGBA, RGBA, HALF_FLOAT, false, false},
        {RGBA, RGBA, HALF_FLOAT_OES, true, false},
        {RGB, RGB, UNSIGNED_SHORT_5_6_5, true, true},
        {RGBA, RGBA, UNSIGNED_SHORT_4_4_4_4, true, true},
        {LUMINANCE_ALPHA, LUMINANCE_ALPHA, UNSIGNED_BYTE, true, true},
        {LUMINANCE, LUMINANCE, FLOAT, true, false},
        {DEPTH_COMPONENT, DEPTH_COMPONENT, UNSIGNED_INT, true, true},
        {DEPTH_STENCIL, DEPTH_STENCIL, UNSIGNED_INT_24_8, true, true},
        {SRGB_ALPHA_EXT, SRGB_ALPHA_EXT, UNSIGNED_BYTE, true, true},
        {RGB, RGBA, UNSIGNED_BYTE, false, false},
        {RGBA, RGBA, UNSIGNED_INT, false, false},
        {RGBA8, RGBA, UNSIGNED_BYTE, false, true},
        {RGBA32F, RGBA, FLOAT, false, true},
        {RGBA16F, RGBA, FLOAT, false, true},
        {RGBA16F, RGBA, HALF_FLOAT, false, true},
        {RGBA16F, RGBA, HALF_FLOAT_OES, false, false},
        {RGB5_A1, RGBA, UNSIGNED_INT_2_10_10_10_REV, false, true},
        {RGB10_A2UI, RGBA_INTEGER, UNSIGNED_INT_2_10_10_10_REV, false, true},
        {RGBA8UI, RGBA_INTEGER, UNSIGNED_BYTE, false, true},
        {RGBA8UI, RGBA, UNSIGNED_BYTE, false, false},
        {R32I, RED_INTEGER, INT, false, true},
        {R32I, RED_INTEGER, UNSIGNED_INT, false, false},
        {RGB9_E5, RGB, UNSIGNED_INT_5_9_9_9_REV, false, true},
        {R11F_G11F_B10F, RGB, FLOAT, false, true},
        {DEPTH_COMPONENT16, DEPTH_COMPONENT, UNSIGNED_INT, false, true},
        {DEPTH_COMPONENT24, DEPTH_COMPONENT, UNSIGNED_SHORT, false, false},
        {DEPTH32F_STENCIL8, DEPTH_STENCIL, FLOAT_32_UNSIGNED_INT_24_8_REV, false, true},
        {COMPRESSED_RGBA_S3TC_DXT5_EXT, RGBA, UNSIGNED_BYTE, false, false},
        {0x1234, RGBA, UNSIGNED_BYTE, false, false},
    };
    for (const Case& c : cases)
    {
        // The last argument selects the WebGL version, so each row is asked twice with the same
        // triple.
        EXPECT_EQ(IsValidFormatCombination(c.internalFormat, c.format, c.type, false), c.webgl1)
            << std::hex << c.internalFormat << " " << c.format << " " << c.type;
        EXPECT_EQ(IsValidFormatCombination(c.internalFormat, c.format, c.type, true), c.webgl2)
            << std::hex << c.internalFormat << " " << c.format << " " << c.type;
    }

    // Image sources have a rule set of their own, with no version argument. It is narrower in
    // places: RGBA with FLOAT is refused here, though the table above accepts it for client data
    // in WebGL 1.
    EXPECT_TRUE(IsValidImageSourceCombination(RGBA4, RGBA, UNSIGNED_BYTE));
    EXPECT_TRUE(IsValidImageSourceCombination(R8UI, RED_INTEGER, UNSIGNED_BYTE));
    EXPECT_FALSE(IsValidImageSourceCombination(R16UI, RED_INTEGER, UNSIGNED_SHORT));
    EXPECT_FALSE(IsValidImageSourceCombination(RGBA, RGBA, FLOAT));

    // These two judge a format or a type on its own. Passing both does not make the pair valid;
    // that is for IsValidFormatCombination to decide.
    EXPECT_TRUE(IsValidPixelFormat(LUMINANCE, false));
    EXPECT_FALSE(IsValidPixelFormat(RED, false));
    EXPECT_TRUE(IsValidPixelFormat(RED, true));
    EXPECT_FALSE(IsValidPixelFormat(STENCIL, true));
    EXPECT_TRUE(IsValidPixelType(HALF_FLOAT_OES, false));
    EXPECT_FALSE(IsValidPixelType(HALF_FLOAT, false));
    EXPECT_TRUE(IsValidPixelType(FLOAT_32_UNSIGNED_INT_24_8_REV, true));
    EXPECT_FALSE(IsValidPixelType(0x1234, true));
}

TEST(WebGLFormats, SizesOfClientData)
{
    EXPECT_EQ(FormatComponents(LUMINANCE_ALPHA), 2u);
    EXPECT_EQ(FormatComponents(SRGB_ALPHA_EXT), 4u);
    EXPECT_EQ(FormatComponents(DEPTH_STENCIL), 2u);
    // An unknown format counts 0 components instead of failing, and PixelSize below likewise
    // answers 0 for it, so a caller has to treat 0 as unknown.
    EXPECT_EQ(FormatComponents(0x1234), 0u);
    // This type is a pair of 32-bit words, a float depth and a word holding the stencil, so a
    // single value takes 8 bytes.
    EXPECT_EQ(TypeSize(FLOAT_32_UNSIGNED_INT_24_8_REV), 8u);
    EXPECT_EQ(TypeSize(HALF_FLOAT_OES), 2u);
    // A packed type holds the whole pixel, so the component count must not be multiplied in: 2
    // bytes, not 3 x 2. With FLOAT it is multiplied, 3 x 4 = 12.
    EXPECT_EQ(PixelSize(RGB, UNSIGNED_SHORT_5_6_5), 2u);
    EXPECT_EQ(PixelSize(RGB, FLOAT), 12u);
    EXPECT_EQ(PixelSize(0x1234, FLOAT), 0u);
    EXPECT_EQ(ComponentSize(ArrayData::Float16), 2u);
    EXPECT_EQ(ComponentSize(ArrayData::BigUint64), 8u);
    EXPECT_EQ(ComponentSize(ArrayData::Uint8Clamped), 1u);
    EXPECT_EQ(ArrayTypeForPixelType(BYTE), ArrayData::Int8);
    // A packed type is read through an array of its whole word, here 16 bits, whatever fields the
    // word is divided into.
    EXPECT_EQ(ArrayTypeForPixelType(UNSIGNED_SHORT_5_6_5), ArrayData::Uint16);
    EXPECT_EQ(ArrayTypeForPixelType(FLOAT), ArrayData::Float32);
    EXPECT_EQ(ArrayTypeForPixelType(UNSIGNED_INT_24_8), ArrayData::Uint32);
}

TEST(WebGLFormats, UnpackLayout)
{
    PixelStore store;
    UnpackLayout layout;
    // RGB bytes, width 3, alignment 4: rows of 9 bytes padded to 12; the
    // last row is not padded.
    ASSERT_TRUE(ComputeUnpackLayout(RGB, UNSIGNED_BYTE, 3, 2, 1, false, store, layout));
    EXPECT_EQ(layout.rowStride, 12u);
    // One padded row of 12 and a last row of 9. Asking for 24 would reject client arrays that end
    // right after the last pixel.
    EXPECT_EQ(layout.bytesRequired, 21u);
    EXPECT_EQ(layout.offset, 0u);

    store.alignment = 8;
    store.rowLength = 5;
    store.skipPixels = 1;
    store.skipRows = 2;
    ASSERT_TRUE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 3, 2, 1, false, store, layout));
    // The row length of 5 replaces the width of 3 in the stride: 5 x 4 = 20 bytes before padding.
    EXPECT_EQ(layout.rowStride, 24u); // 20 rounded up to 8
    // One skipped pixel of 4 bytes and two skipped rows of 24 make 52.
    EXPECT_EQ(layout.offset, 4u + 2 * 24);
    // The required size counts from the start of the client data, so it includes the offset: 52,
    // one full stride of 24, and 3 pixels of 12 bytes for the last row, 88 in all.
    EXPECT_EQ(layout.bytesRequired, 52u + 24 + 12);

    // Skipped pixels that leave the row fail.
    store = PixelStore();
    store.rowLength = 4;
    store.skipPixels = 2;
    // Two skipped pixels and a width of 3 reach pixel 5 in a row that has 4.
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 3, 1, 1, false, store, layout));

    // Skipped rows without an image height fail a 3D upload, not a 2D one.
    store = PixelStore();
    // Without an image height the images lie 2 rows apart, so one skipped row would push the last
    // row of each image into the next. A 2D upload has no next image and may skip rows freely.
    store.skipRows = 1;
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 2, 2, 2, true, store, layout));
    EXPECT_TRUE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 2, 2, 1, false, store, layout));

    // 3D with an image height: images are that many rows apart, skipped images count.
    store = PixelStore();
    store.imageHeight = 3;
    store.skipImages = 1;
    ASSERT_TRUE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 2, 2, 2, true, store, layout));
    EXPECT_EQ(layout.imageStride, 24u);
    EXPECT_EQ(layout.offset, 24u);
    // The skipped image takes 24 bytes and the first image a full stride of 24. The last image
    // needs just its two rows of 8, without the unused third row, for 80 in total.
    EXPECT_EQ(layout.bytesRequired, 24u + 24 + 8 + 8);

    // Zero sizes need nothing; unknown formats and huge sizes fail.
    store = PixelStore();
    ASSERT_TRUE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 0, 5, 1, false, store, layout));
    // An empty upload succeeds and needs 0 bytes, so it is distinct from a refused layout, which
    // returns false.
    EXPECT_EQ(layout.bytesRequired, 0u);
    EXPECT_FALSE(ComputeUnpackLayout(0x1234, UNSIGNED_BYTE, 1, 1, 1, false, store, layout));
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, 0x1234, 1, 1, 1, false, store, layout));
    // 65536 x 65536 pixels of 16 bytes are 64 GiB, a size that fits 64 bits but is still refused.
    // The next case goes further: its product does not even fit 64 bits, so a wrapped result must
    // not pass for a small one.
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, FLOAT, 65536, 65536, 1, false, store, layout));
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, FLOAT, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, true, store, layout));
    // An alignment below 1 is refused rather than used for rounding up the stride.
    store.alignment = -1;
    EXPECT_FALSE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 1, 1, 1, false, store, layout));
}

TEST(WebGLFormats, DecodeEveryClientType)
{
    struct Case
    {
        uint32_t format, type;
        std::vector<uint8_t> bytes;
        float r, g, b, a;
    };
    const float n = 1.0f;
    // Bytes are in little-endian order, so {0x3F, 0xF0} is the word 0xF03F: red 15/15, green 0,
    // blue 3/15 = 0.2, alpha 15/15. The _REV types start from the low end instead: in 0xC00003FF
    // red is the low 10 bits and alpha the top 2. Colour channels the format lacks decode to 0 and
    // a missing alpha to 1, except that LUMINANCE fills red, green and blue alike.
    const Case cases[] = {
        {RGBA, UNSIGNED_BYTE, {0, 51, 255, 102}, 0.0f, 0.2f, n, 0.4f},
        {RGB, UNSIGNED_BYTE, {255, 0, 51}, n, 0.0f, 0.2f, n},
        {RG, UNSIGNED_BYTE, {255, 51}, n, 0.2f, 0.0f, n},
        {RED, BYTE, {0x81, 0}, -1.0f, 0.0f, 0.0f, n}, // -127 / 127
        {RED, BYTE, {0x80}, -1.0f, 0.0f, 0.0f, n},    // -128 clamps to -1
        {ALPHA, UNSIGNED_BYTE, {51}, 0.0f, 0.0f, 0.0f, 0.2f},
        {LUMINANCE, UNSIGNED_BYTE, {51}, 0.2f, 0.2f, 0.2f, n},
        {LUMINANCE_ALPHA, UNSIGNED_BYTE, {51, 102}, 0.2f, 0.2f, 0.2f, 0.4f},
        {RGBA, UNSIGNED_SHORT_4_4_4_4, {0x3F, 0xF0}, n, 0.0f, 0.2f, n}, // 0xF03F
        {RGBA, UNSIGNED_SHORT_5_5_5_1, {0x01, 0xF8}, n, 0.0f, 0.0f, n}, // 0xF801
        {RGB, UNSIGNED_SHORT_5_6_5, {0xE0, 0x07}, 0.0f, n, 0.0f, n},    // 0x07E0
        {RGBA, UNSIGNED_INT_2_10_10_10_REV, {0xFF, 0x03, 0x00, 0xC0}, n, 0.0f, 0.0f, n},
        {RGBA, FLOAT, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0xBF, 0, 0, 0, 0}, n, 2.0f, -1.0f, 0.0f},
        {RGB, HALF_FLOAT, {0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0}, n, 0.5f, -2.0f, n},
        {RGBA, HALF_FLOAT_OES, {0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0, 0x00, 0x00}, n, 0.5f, -2.0f, 0.0f},
        {RGBA, UNSIGNED_SHORT, {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}, n, 0.0f, 0.0f, n},
        {RG, SHORT, {0xFF, 0x7F, 0x01, 0x80}, n, -1.0f, 0.0f, n},
        {RGB, UNSIGNED_INT_10F_11F_11F_REV, {0xC0, 0x03, 0x00, 0x00}, n, 0.0f, 0.0f, n}, // 11-bit 1.0 = 15 << 6
        {RGB, UNSIGNED_INT_5_9_9_9_REV, {0x00, 0x01, 0x00, 0x80}, n, 0.0f, 0.0f, n},      // 256 x 2^(16 - 24)
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh value, so a channel left over from the case before cannot
        // pass for a default.
        PixelValue value;
        DecodeClientPixel(c.format, c.type, c.bytes.data(), value);
        EXPECT_FLOAT_EQ(value.floats[0], c.r) << std::hex << c.format << " " << c.type;
        EXPECT_FLOAT_EQ(value.floats[1], c.g) << std::hex << c.format << " " << c.type;
        EXPECT_FLOAT_EQ(value.floats[2], c.b) << std::hex << c.format << " " << c.type;
        EXPECT_FLOAT_EQ(value.floats[3], c.a) << std::hex << c.format << " " << c.type;
    }

    // Integer formats carry the values in the integer channels, the rest filled with 0, 0, 0, 1.
    PixelValue value;
    const uint8_t signedBytes[2] = {0xFE, 0x05};
    DecodeClientPixel(RG_INTEGER, BYTE, signedBytes, value);
    EXPECT_EQ(value.integers[0], -2);
    EXPECT_EQ(value.integers[1], 5);
    EXPECT_EQ(value.integers[2], 0);
    EXPECT_EQ(value.integers[3], 1);
    value = PixelValue();
    const uint32_t word = 0xFFFFFFFFu;
    // An unsigned 32-bit value is kept as its bit pattern in the signed channel, so it has to be
    // cast back before it is compared.
    DecodeClientPixel(RED_INTEGER, UNSIGNED_INT, reinterpret_cast<const uint8_t*>(&word), value);
    EXPECT_EQ(uint32_t(value.integers[0]), 0xFFFFFFFFu);

    // Depth and stencil.
    value = PixelValue();
    // The client word has depth in the upper 24 bits and stencil in the low 8. They decode into
    // different arrays: depth to floats[0], stencil to integers[1].
    const uint32_t depthStencil = (0x800000u << 8) | 0x7F;
    DecodeClientPixel(DEPTH_STENCIL, UNSIGNED_INT_24_8, reinterpret_cast<const uint8_t*>(&depthStencil), value);
    // 0x800000 / 0xFFFFFF is slightly more than one half, so the comparison needs a tolerance.
    EXPECT_NEAR(value.floats[0], 0.5f, 1e-6f);
    EXPECT_EQ(value.integers[1], 0x7F);
    value = PixelValue();
    const uint16_t depth16 = 0xFFFF;
    DecodeClientPixel(DEPTH_COMPONENT, UNSIGNED_SHORT, reinterpret_cast<const uint8_t*>(&depth16), value);
    EXPECT_FLOAT_EQ(value.floats[0], 1.0f);
    EXPECT_FLOAT_EQ(value.floats[3], 1.0f);
}

TEST(WebGLFormats, EncodeEveryClientType)
{
    struct Case
    {
        uint32_t format, type;
        PixelValue value;
        std::vector<uint8_t> bytes;
    };
    // Unsigned normalised types clamp first, so 1.5 gives 255 and -1.0 gives 0, then round: 0.5 x
    // 255 = 127.5 becomes 128. LUMINANCE_ALPHA is taken from red and alpha, ignoring green and
    // blue. Integer formats do not clamp but keep the low bits: 300 stored in a byte is 300 - 256
    // = 44, and -1 is 255. The packed integer row is 1 + (2 << 10) + (3 << 20) + (1 << 30) =
    // 0x40300801.
    const Case cases[] = {
        {RGBA, UNSIGNED_BYTE, Floats(0.0f, 0.2f, 1.5f, -1.0f), {0, 51, 255, 0}},
        {RGB, UNSIGNED_BYTE, Floats(0.5f, 0.0f, 1.0f, 0.0f), {128, 0, 255}},
        {ALPHA, UNSIGNED_BYTE, Floats(1.0f, 1.0f, 1.0f, 0.2f), {51}},
        {LUMINANCE_ALPHA, UNSIGNED_BYTE, Floats(0.2f, 1.0f, 1.0f, 0.4f), {51, 102}},
        {RED, BYTE, Floats(-0.5f, 0, 0, 0), {uint8_t(-64)}}, // -63.5 rounds away from zero
        {RG, SHORT, Floats(1.0f, -1.0f, 0, 0), {0xFF, 0x7F, 0x01, 0x80}},
        {RED, UNSIGNED_SHORT, Floats(0.5f, 0, 0, 0), {0x00, 0x80}},
        {RED, UNSIGNED_INT, Floats(1.0f, 0, 0, 0), {0xFF, 0xFF, 0xFF, 0xFF}},
        {RED, INT, Floats(-2.75f, 0, 0, 0), {0xFE, 0xFF, 0xFF, 0xFF}},
        {RED, FLOAT, Floats(1.0f, 0, 0, 0), {0, 0, 0x80, 0x3F}},
        {RG, HALF_FLOAT, Floats(1.0f, -2.0f, 0, 0), {0x00, 0x3C, 0x00, 0xC0}},
        {RGBA, UNSIGNED_SHORT_4_4_4_4, Floats(1.0f, 0.0f, 0.2f, 1.0f), {0x3F, 0xF0}},
        {RGBA, UNSIGNED_SHORT_5_5_5_1, Floats(1.0f, 0.0f, 0.0f, 1.0f), {0x01, 0xF8}},
        {RGB, UNSIGNED_SHORT_5_6_5, Floats(0.0f, 1.0f, 0.0f, 1.0f), {0xE0, 0x07}},
        {RGBA, UNSIGNED_INT_2_10_10_10_REV, Floats(1.0f, 0.0f, 0.0f, 1.0f), {0xFF, 0x03, 0x00, 0xC0}},
        {RGBA_INTEGER, UNSIGNED_INT_2_10_10_10_REV, Integers(1, 2, 3, 1), {0x01, 0x08, 0x30, 0x40}},
        {RGB, UNSIGNED_INT_10F_11F_11F_REV, Floats(1.0f, 0.0f, 0.0f, 1.0f), {0xC0, 0x03, 0x00, 0x00}},
        {RGBA_INTEGER, UNSIGNED_BYTE, Integers(300, -1, 7, 1), {44, 255, 7, 1}},
        {RG_INTEGER, INT, Integers(-5, 6, 0, 0), {0xFB, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The buffer has exactly the expected size and a 0xCD fill, so a byte the encoder leaves
        // out shows as a mismatch.
        std::vector<uint8_t> out(c.bytes.size(), 0xCD);
        EncodeClientPixel(c.format, c.type, c.value, out.data());
        EXPECT_EQ(out, c.bytes) << std::hex << c.format << " " << c.type;
    }
    // The types that read-back never asks for write nothing.
    uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EncodeClientPixel(DEPTH_STENCIL, UNSIGNED_INT_24_8, Floats(1, 1, 1, 1), untouched);
    EncodeClientPixel(RGB, UNSIGNED_INT_5_9_9_9_REV, Floats(1, 1, 1, 1), untouched);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

// These formats are stored with a full byte per channel, but a value is first reduced to the bits
// the format has. Storing the client byte directly would give more precision than the format
// allows. For 4 bits, 128 x 15 / 255 = 7.5 rounds to 8, and 8 x 17 = 136.
TEST(WebGLFormats, PackedFormatsRoundBeforeWidening)
{
    // 128 rounded to 4 bits is 8, widened to 136; to 5 bits 16 (132), to 6 bits 32 (130).
    EXPECT_EQ(Store(FindInternalFormat(RGBA4), RGBA, UNSIGNED_BYTE, {128, 128, 128, 128}),
              (std::vector<uint8_t>{136, 136, 136, 136}));
    // RGB565 and RGB8 have no alpha, yet their texels take 4 bytes with alpha filled in as 255.
    EXPECT_EQ(Store(FindInternalFormat(RGB565), RGB, UNSIGNED_BYTE, {128, 128, 128}),
              (std::vector<uint8_t>{132, 130, 132, 255}));
    EXPECT_EQ(Store(FindInternalFormat(RGB8), RGB, UNSIGNED_BYTE, {1, 2, 3}), (std::vector<uint8_t>{1, 2, 3, 255}));
    // Alpha has a single bit here: 100 / 255 is below one half, so it becomes 0.
    EXPECT_EQ(Store(FindInternalFormat(RGB5_A1), RGBA, UNSIGNED_BYTE, {255, 0, 128, 100}),
              (std::vector<uint8_t>{255, 0, 132, 0}));
    EXPECT_EQ(Store(FindInternalFormat(RG8), RG, UNSIGNED_BYTE, {9, 10}), (std::vector<uint8_t>{9, 10, 0, 255}));
    // Packed client types.
    EXPECT_EQ(Store(FindUnsizedFormat(RGBA, UNSIGNED_SHORT_4_4_4_4), RGBA, UNSIGNED_SHORT_4_4_4_4, {0x3F, 0xF0}),
              (std::vector<uint8_t>{255, 0, 51, 255}));
    // The word is 0x003E: the five blue bits above the lowest are set and the lowest bit, alpha,
    // is clear.
    EXPECT_EQ(Store(FindUnsizedFormat(RGBA, UNSIGNED_SHORT_5_5_5_1), RGBA, UNSIGNED_SHORT_5_5_5_1, {0x3E, 0x00}),
              (std::vector<uint8_t>{0, 0, 255, 0}));
    EXPECT_EQ(Store(FindUnsizedFormat(RGB, UNSIGNED_SHORT_5_6_5), RGB, UNSIGNED_SHORT_5_6_5, {0x1F, 0xF8}),
              (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST(WebGLFormats, LuminanceAndAlphaStorage)
{
    // Luminance and alpha formats are expanded to four channels at upload, as (L, L, L, A), (0, 0,
    // 0, A) and (L, L, L, 255).
    EXPECT_EQ(Store(FindUnsizedFormat(LUMINANCE_ALPHA, UNSIGNED_BYTE), LUMINANCE_ALPHA, UNSIGNED_BYTE, {10, 20}),
              (std::vector<uint8_t>{10, 10, 10, 20}));
    EXPECT_EQ(Store(FindUnsizedFormat(ALPHA, UNSIGNED_BYTE), ALPHA, UNSIGNED_BYTE, {20}),
              (std::vector<uint8_t>{0, 0, 0, 20}));
    EXPECT_EQ(Store(FindUnsizedFormat(LUMINANCE, UNSIGNED_BYTE), LUMINANCE, UNSIGNED_BYTE, {77}),
              (std::vector<uint8_t>{77, 77, 77, 255}));

    // A LUMINANCE texel reads back as (L, L, L, 1).
    const InternalFormat* luminance = FindUnsizedFormat(LUMINANCE, UNSIGNED_BYTE);
    const uint8_t texel[4] = {51, 51, 51, 255};
    float out[4];
    luminance->ConvertToClient(texel, 1, RGBA, FLOAT, reinterpret_cast<uint8_t*>(out));
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_FLOAT_EQ(out[2], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    // Half-float luminance and alpha records keep their shape too.
    std::vector<uint8_t> half = Store(FindUnsizedFormat(ALPHA, HALF_FLOAT_OES), ALPHA, HALF_FLOAT_OES, {0x00, 0x38});
    // The texel is four half floats, so the client's 0x3800, which is 0.5, must land in the last
    // two bytes behind three zero channels.
    EXPECT_EQ(half, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x00, 0x38}));
}

TEST(WebGLFormats, FloatStorageIsHalfPrecision)
{
    // 1e6 is beyond half precision: stored as infinity, read back as infinity.
    const InternalFormat* r32f = FindInternalFormat(R32F);
    const float big = 1e6f;
    std::vector<uint8_t> client(4);
    std::memcpy(client.data(), &big, 4);
    // R32F is stored as four half floats, not as one 32-bit float, so the texel is 8 bytes long.
    std::vector<uint8_t> texel = Store(r32f, RED, FLOAT, client);
    uint16_t halves[4];
    std::memcpy(halves, texel.data(), 8);
    EXPECT_EQ(halves[0], 0x7C00);
    EXPECT_EQ(halves[1], 0);      // green beyond the one component
    EXPECT_EQ(halves[3], 0x3C00); // alpha 1
    float back[4];
    r32f->ConvertToClient(texel.data(), 1, RGBA, FLOAT, reinterpret_cast<uint8_t*>(back));
    EXPECT_TRUE(std::isinf(back[0]));
    EXPECT_EQ(back[3], 1.0f);

    // RGBA32F keeps half precision: 1/3 comes back as the nearest half.
    const InternalFormat* rgba32f = FindInternalFormat(RGBA32F);
    // One third cannot be held exactly, -2.5 can, and 65504 is the largest finite half float.
    // Together they show where the precision goes and that exact values survive.
    const float third[4] = {1.0f / 3.0f, -2.5f, 65504.0f, 0.0f};
    std::vector<uint8_t> thirdBytes(16);
    std::memcpy(thirdBytes.data(), third, 16);
    texel = Store(rgba32f, RGBA, FLOAT, thirdBytes);
    rgba32f->ConvertToClient(texel.data(), 1, RGBA, FLOAT, reinterpret_cast<uint8_t*>(back));
    // The expected value goes through the same codec, which is tested by itself in HalfFloats. The
    // check after it proves that the upload really rounded.
    EXPECT_EQ(back[0], HalfToFloat(FloatToHalf(1.0f / 3.0f)));
    EXPECT_NE(back[0], 1.0f / 3.0f);
    EXPECT_EQ(back[1], -2.5f);
    EXPECT_EQ(back[2], 65504.0f);

    // Signed-normalised records clamp to [-1, 1]; float records do not.
    texel = Store(FindInternalFormat(RG8_SNORM), RG, BYTE, {0x81, 0x7F});
    std::memcpy(halves, texel.data(), 8);
    // 0x81 is -127, and -127 / 127 is exactly -1. The records for these 8-bit values keep them as
    // half floats too, with the missing alpha set to 1.0.
    EXPECT_EQ(HalfToFloat(halves[0]), -1.0f);
    EXPECT_EQ(HalfToFloat(halves[1]), 1.0f);
    EXPECT_EQ(halves[3], 0x3C00);
}

TEST(WebGLFormats, IntegerStoragePacksByLayout)
{
    struct Case
    {
        uint32_t internalFormat, format, type;
        std::vector<uint8_t> client;
        std::vector<uint8_t> texel;
    };
    // One-component formats widen to a 32-bit word, so R8I sign-extends 0xFE to 0xFFFFFFFE. Two
    // 8-bit components are stored in four 8-bit fields and three 16-bit ones in four 16-bit
    // fields. The channels a format lacks are stored as 0, alpha included, unlike float storage,
    // where a missing alpha is 1.
    const Case cases[] = {
        {R8UI, RED_INTEGER, UNSIGNED_BYTE, {200}, {200, 0, 0, 0}},
        {R8I, RED_INTEGER, BYTE, {0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {RG8UI, RG_INTEGER, UNSIGNED_BYTE, {1, 2}, {1, 2, 0, 0}},
        {RGBA8I, RGBA_INTEGER, BYTE, {0xFF, 2, 0x80, 4}, {0xFF, 2, 0x80, 4}},
        {RG16I, RG_INTEGER, SHORT, {0xFE, 0xFF, 3, 0}, {0xFE, 0xFF, 3, 0}},
        {RGB16UI, RGB_INTEGER, UNSIGNED_SHORT, {1, 0, 2, 0, 3, 0}, {1, 0, 2, 0, 3, 0, 0, 0}},
        {RG32UI, RG_INTEGER, UNSIGNED_INT, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {RGB10_A2UI, RGBA_INTEGER, UNSIGNED_INT_2_10_10_10_REV, {0x01, 0x08, 0x30, 0x40}, {0x01, 0x08, 0x30, 0x40}},
    };
    for (const Case& c : cases)
    {
        const InternalFormat* record = FindInternalFormat(c.internalFormat);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Store(record, c.format, c.type, c.client), c.texel) << std::hex << c.internalFormat;
        // Read back in the same client form gives the data again.
        std::vector<uint8_t> back(c.client.size(), 0xCD);
        // Reading starts from the expected texel, not from what Store returned, so an error in
        // packing cannot be hidden by a matching error in unpacking.
        record->ConvertToClient(c.texel.data(), 1, c.format, c.type, back.data());
        EXPECT_EQ(back, c.client) << std::hex << c.internalFormat;
    }
    // Signed 8-bit fields sign-extend on the way out.
    PixelValue value;
    const uint8_t texel[4] = {0xFF, 2, 0x80, 4};
    FindInternalFormat(RGBA8I)->Unpack(texel, value);
    // The bytes 0xFF and 0x80 have to come out as -1 and -128. Without sign extension they would
    // be 255 and 128.
    EXPECT_EQ(value.integers[0], -1);
    EXPECT_EQ(value.integers[2], -128);
    // An integer format is never premultiplied.
    EXPECT_EQ(Store(FindInternalFormat(RGBA8UI), RGBA_INTEGER, UNSIGNED_BYTE, {200, 100, 50, 0}, true),
              (std::vector<uint8_t>{200, 100, 50, 0}));
}

TEST(WebGLFormats, DepthAndOtherStorageKinds)
{
    const InternalFormat* depth = FindInternalFormat(DEPTH_COMPONENT24);
    const uint32_t full = 0xFFFFFFFFu;
    std::vector<uint8_t> client(4);
    std::memcpy(client.data(), &full, 4);
    std::vector<uint8_t> texel = Store(depth, DEPTH_COMPONENT, UNSIGNED_INT, client);
    uint32_t word;
    std::memcpy(&word, texel.data(), 4);
    EXPECT_EQ(word, 0xFFFFFFu); // no stencil bits: the top byte is 0

    const InternalFormat* depthStencil = FindInternalFormat(DEPTH24_STENCIL8);
    const uint32_t packed = (0x800000u << 8) | 0x42;
    std::memcpy(client.data(), &packed, 4);
    texel = Store(depthStencil, DEPTH_STENCIL, UNSIGNED_INT_24_8, client);
    std::memcpy(&word, texel.data(), 4);
    // Storage turns the client layout around: the client has depth above stencil, while the stored
    // word has stencil in the top byte and depth below, so 0x80000042 becomes 0x42800000.
    EXPECT_EQ(word, 0x42800000u);

    const InternalFormat* r8 = FindInternalFormat(R8);
    // R8 keeps its single byte per texel, while RG8 is expanded to four. The channels it lacks are
    // filled in at read-back instead, green with 0 and alpha with 1.
    EXPECT_EQ(Store(r8, RED, UNSIGNED_BYTE, {77}), (std::vector<uint8_t>{77}));
    float back[4];
    const uint8_t r8Texel = 51;
    r8->ConvertToClient(&r8Texel, 1, RGBA, FLOAT, reinterpret_cast<uint8_t*>(back));
    EXPECT_FLOAT_EQ(back[0], 0.2f);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_EQ(back[3], 1.0f);

    const InternalFormat* rgb10a2 = FindInternalFormat(RGB10_A2);
    texel = Store(rgb10a2, RGBA, UNSIGNED_INT_2_10_10_10_REV, {0xFF, 0x03, 0x00, 0xC0});
    std::memcpy(&word, texel.data(), 4);
    // This format is stored as the same packed word the client sends, so its 10-bit channels lose
    // nothing.
    EXPECT_EQ(word, 0xC00003FFu);
}

TEST(WebGLFormats, UploadAndReadBackRows)
{
    // Two rows of RGBA bytes, alignment 8 pads each 12-byte row to 16.
    const InternalFormat* rgba8 = FindInternalFormat(RGBA8);
    PixelStore store;
    store.alignment = 8;
    UnpackLayout layout;
    ASSERT_TRUE(ComputeUnpackLayout(RGBA, UNSIGNED_BYTE, 3, 2, 1, false, store, layout));
    // The size is 16 + 12 = 28, as the last row has no padding. The 0xEE fill marks the four
    // padding bytes after the first row, so a copy that ignored the stride would bring them into
    // the texels.
    std::vector<uint8_t> client(layout.bytesRequired, 0xEE);
    for (int x = 0; x < 12; ++x)
    {
        client[x] = uint8_t(x);
        client[16 + x] = uint8_t(100 + x);
    }
    std::vector<uint8_t> texels(24);
    EXPECT_EQ(rgba8->ConvertFromClient(RGBA, UNSIGNED_BYTE, client.data(), layout, 3, 2, false, false, texels.data()),
              2u);
    // Texels are written without padding, so the second row starts at byte 12, although it starts
    // at byte 16 in the client data.
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[11], 11);
    EXPECT_EQ(texels[12], 100);
    EXPECT_EQ(texels[23], 111);
    // Flipped: the last client row comes first.
    rgba8->ConvertFromClient(RGBA, UNSIGNED_BYTE, client.data(), layout, 3, 2, true, false, texels.data());
    EXPECT_EQ(texels[0], 100);
    EXPECT_EQ(texels[12], 0);

    // Premultiplying (255, 255, 255, 128) stores (128, 128, 128, 128).
    EXPECT_EQ(Store(rgba8, RGBA, UNSIGNED_BYTE, {255, 255, 255, 128}, true),
              (std::vector<uint8_t>{128, 128, 128, 128}));

    // A 2-layer 3D upload flips within each layer and keeps the layer order.
    store = PixelStore();
    store.alignment = 1;
    ASSERT_TRUE(ComputeUnpackLayout(RED, UNSIGNED_BYTE, 1, 2, 2, true, store, layout));
    const uint8_t layers[4] = {10, 11, 20, 21};
    const InternalFormat* r8 = FindInternalFormat(R8);
    uint8_t out[4];
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        // ConvertFromClient handles one layer at a time, so the caller moves the offset by
        // imageStride for each. Flipping the whole upload in one go would swap the layers too: 21,
        // 20, 11, 10 instead of 11, 10, 21, 20.
        UnpackLayout slice = layout;
        slice.offset += layer * layout.imageStride;
        r8->ConvertFromClient(RED, UNSIGNED_BYTE, layers, slice, 1, 2, true, false, out + layer * 2);
    }
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[2], 21);
    EXPECT_EQ(out[3], 20);

    // Read-back of RGBA8 as RGBA bytes copies; as packed 5-6-5 it encodes.
    const uint8_t rgbaTexels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    uint8_t copy[8];
    rgba8->ConvertToClient(rgbaTexels, 2, RGBA, UNSIGNED_BYTE, copy);
    EXPECT_EQ(std::memcmp(copy, rgbaTexels, 8), 0);
    uint16_t packed[2];
    rgba8->ConvertToClient(rgbaTexels, 2, RGB, UNSIGNED_SHORT_5_6_5, reinterpret_cast<uint8_t*>(packed));
    // Pure red fills the top five bits, and pure green below it the six in the middle.
    EXPECT_EQ(packed[0], 0xF800);
    EXPECT_EQ(packed[1], 0x07E0);
}

TEST(WebGLFormats, ImageSources)
{
    const uint8_t pixels[2][8] = {{255, 0, 0, 255, 128, 128, 128, 255}, {200, 100, 50, 128, 0, 0, 0, 0}};
    ImageSource source;
    source.width = 2;
    source.height = 2;
    source.pixels = &pixels[0][0];
    source.rowStride = 8;
    // One array is reused for all the calls. Each successful conversion replaces its contents, so
    // the sizes and offsets below start from 0 again.
    core::Array<uint8_t> bytes;
    ImageSourceOptions options;

    // Plain upload: the pixels as they are.
    ConvertImageSource(options, *FindInternalFormat(RGBA8), RGBA, UNSIGNED_BYTE, source, bytes);
    ASSERT_EQ(bytes.Count(), 16u);
    EXPECT_EQ(std::memcmp(bytes.Data(), pixels, 16), 0);

    // Flipped and premultiplied: (200, 100, 50, 128) becomes (100, 50, 25, 128) in the first row.
    options.flipY = true;
    options.premultiplyAlpha = true;
    ConvertImageSource(options, *FindInternalFormat(RGBA8), RGBA, UNSIGNED_BYTE, source, bytes);
    // The source's second row now comes first. 200 x 128 / 255 = 100.4 is stored as 100, and 50
    // becomes 25.
    ExpectBytes(bytes, 0, {100, 50, 25, 128});
    // Byte 8 starts the second output row, which holds the opaque red pixel. Full alpha leaves it
    // unchanged.
    EXPECT_EQ(bytes[8], 255);

    // An ImageBitmap brings its own choice and is never flipped.
    source.isImageBitmap = true;
    // Both options are still on, so getting the original pixels back proves that the bitmap's own
    // setting wins and that the flip is skipped.
    source.bitmapPremultiply = false;
    ConvertImageSource(options, *FindInternalFormat(RGBA8), RGBA, UNSIGNED_BYTE, source, bytes);
    EXPECT_EQ(std::memcmp(bytes.Data(), pixels, 16), 0);
    source.isImageBitmap = false;

    // A premultiplied source is un-premultiplied when not premultiplying.
    options = ImageSourceOptions();
    // The options are back at their defaults, so the output is to have plain alpha and the
    // division by alpha must happen. The cap matters here: 200 x 255 / 128 is 398, which would
    // wrap in a byte. 50 x 255 / 128 is 99.6 and gives 99, so the fraction is dropped.
    source.premultiplied = true;
    ConvertImageSource(options, *FindInternalFormat(RGBA8), RGBA, UNSIGNED_BYTE, source, bytes);
    ExpectBytes(bytes, 8, {255, 199, 99}); // 200 x 255 / 128, capped
    source.premultiplied = false;

    // Display P3: opaque sRGB red is (234, 51, 35); grey stays grey.
    options.displayP3 = true;
    ConvertImageSource(options, *FindInternalFormat(RGBA8), RGBA, UNSIGNED_BYTE, source, bytes);
    ExpectBytes(bytes, 0, {234, 51, 35, 255, 128, 128, 128});
    options.displayP3 = false;

    // A source too large for memory is refused before anything is allocated.
    ImageSource huge = source;
    // The copy still points at the four small pixels, so the size must be refused before a row is
    // read as well. The byte count does not fit 64 bits.
    huge.width = huge.height = 0xFFFFFFFFu;
    EXPECT_THROW(ConvertImageSource(options, *FindInternalFormat(RGBA32F), RGBA, FLOAT, huge, bytes),
                 core::OutOfMemory);

    // Through a packed client type into RGBA4, and into an integer format by bytes.
    ConvertImageSource(options, *FindInternalFormat(RGBA4), RGBA, UNSIGNED_SHORT_4_4_4_4, source, bytes);
    // Byte 4 is the red of the grey second pixel: 128 has been reduced to 4 bits, 8, and widened
    // to 136.
    EXPECT_EQ(bytes[4], 136);
    ConvertImageSource(options, *FindInternalFormat(R8UI), RED_INTEGER, UNSIGNED_BYTE, source, bytes);
    // R8UI texels are 32-bit words, so four pixels take 16 bytes and the first pixel of the second
    // row starts at byte 8. Its red arrives as the integer 200, not scaled to a fraction.
    ASSERT_EQ(bytes.Count(), 16u);
    uint32_t word;
    std::memcpy(&word, bytes.Data() + 8, 4);
    EXPECT_EQ(word, 200u);
    // Into half floats through FLOAT.
    ConvertImageSource(options, *FindInternalFormat(RGBA16F), RGBA, FLOAT, source, bytes);
    uint16_t half;
    std::memcpy(&half, bytes.Data(), 2);
    // A red of 255 is scaled to 1.0 on its way through FLOAT, and 0x3C00 is 1.0 as a half float.
    EXPECT_EQ(half, 0x3C00);
}

TEST(WebGLFormats, ColourSpaceConversionRoundTrips)
{
    uint8_t pixel[4] = {255, 0, 0, 77};
    // The arguments after the pixel count are the source and the destination space. When they are
    // equal the pixel stays as it is.
    ConvertColorSpace(pixel, 1, 0, 0);
    EXPECT_EQ(pixel[0], 255);
    ConvertColorSpace(pixel, 1, 0, 1);
    EXPECT_EQ(pixel[0], 234);
    // Alpha is not a colour and passes through the conversion unchanged.
    EXPECT_EQ(pixel[3], 77);
    ConvertColorSpace(pixel, 1, 1, 0);
    // The pixel was rounded to bytes on the way out, so the way back can miss by a little and is
    // checked with tolerances.
    EXPECT_NEAR(pixel[0], 255, 1);
    EXPECT_LE(pixel[1], 3);
    EXPECT_LE(pixel[2], 3);
}

TEST(WebGLFormats, HalfFloats)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // The step after 65504 would be 65536, so values below the midpoint 65520 round down, while
    // 65520 itself is a tie and goes to the even side, which is infinity. The last two ties show
    // both directions: 1 + 2^-11 goes down to 0x3C00, and 1 + 3 x 2^-11 goes up to 0x3C02.
    const Case cases[] = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},    {1.0f, 0x3C00},      {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},   {65519.0f, 0x7BFF}, {65520.0f, 0x7C00},  {1e6f, 0x7C00},
        {-1e6f, 0xFC00},      {INFINITY, 0x7C00}, {6.1035156e-05f, 0x0400}, // smallest normal
        {5.9604645e-08f, 0x0001},                                           // smallest subnormal
        {2.9802322e-08f, 0x0000},                                           // half of it: ties to even
        {4.4703484e-08f, 0x0001},                                           // 0.75 of it rounds up
        {1.0009766f, 0x3C01}, {1.00048828125f, 0x3C00}, // ties to even
        {1.00146484375f, 0x3C02},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    // The sign bit is masked off here, so this checks just the NaN pattern. The next line checks
    // that a negative NaN keeps its sign.
    EXPECT_EQ(FloatToHalf(NAN) & 0x7FFF, 0x7E00);
    EXPECT_EQ(FloatToHalf(-NAN), 0xFE00);

    // Goes through all 65536 bit patterns. Each pattern that is not a NaN must come back
    // unchanged, subnormals, infinities and both zeros included.
    for (uint32_t half = 0; half < 0x10000; ++half)
    {
        const float value = HalfToFloat(uint16_t(half));
        // An exponent of all ones with a non-zero mantissa is a NaN. Its mantissa is not compared
        // after a round trip; it is enough that it decodes to a NaN.
        if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0)
        {
            EXPECT_TRUE(std::isnan(value));
            continue;
        }
        ASSERT_EQ(FloatToHalf(value), half) << half;
    }
    // Compared by bits, since a lost minus sign would pass an ordinary float comparison.
    EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
    EXPECT_EQ(HalfToFloat(0x0001), 5.9604645e-08f);
}

TEST(WebGLFormats, SmallFloatsAndQuantizing)
{
    // The second argument is the number of mantissa bits, 6 for the 11-bit floats and 5 for the
    // 10-bit one; five exponent bits sit above them. There is no sign bit, so negative values
    // become 0, and NaN is encoded as 0 too.
    EXPECT_EQ(EncodeSmallFloat(-1.0f, 6), 0u);
    EXPECT_EQ(EncodeSmallFloat(NAN, 6), 0u);
    EXPECT_EQ(EncodeSmallFloat(0.0f, 5), 0u);
    EXPECT_EQ(EncodeSmallFloat(1e9f, 6), 31u << 6); // infinity
    EXPECT_EQ(EncodeSmallFloat(1.0f, 6), 15u << 6);
    EXPECT_EQ(EncodeSmallFloat(1.0f, 5), 15u << 5);
    // Just below the half limit: rounds up past the largest 11-bit value, saturates.
    EXPECT_EQ(EncodeSmallFloat(65504.0f, 6), (30u << 6) | 63);
    EXPECT_EQ(DecodeSmallFloat(15u << 6, 6), 1.0f);
    // The largest finite value is (1 + 63/64) x 2^15 = 65024. The next step would be 65536, which
    // is nearer to 65504, so plain rounding would have turned the finite input above into
    // infinity.
    EXPECT_EQ(DecodeSmallFloat((30u << 6) | 63, 6), 65024.0f);
    EXPECT_TRUE(std::isinf(DecodeSmallFloat(31u << 5, 5)));
    EXPECT_TRUE(std::isnan(DecodeSmallFloat((31u << 5) | 1, 5)));
    // The smallest subnormal is 2^-14 / 64 = 2^-20.
    EXPECT_EQ(DecodeSmallFloat(1, 6), std::ldexp(1.0f, -20));
    // Covers the finite 11-bit patterns, exponents 0 to 30, and stops just before infinity.
    for (uint32_t bits = 0; bits < (31u << 6); ++bits)
        ASSERT_EQ(EncodeSmallFloat(DecodeSmallFloat(bits, 6), 6), bits) << bits;

    // The value is rounded to the given number of bits and then widened to a byte. Input above 1
    // is clamped, and NaN becomes 0.
    EXPECT_EQ(QuantizeToByte(0.5f, 8), 128);
    EXPECT_EQ(QuantizeToByte(NAN, 8), 0);
    EXPECT_EQ(QuantizeToByte(2.0f, 4), 255);
    EXPECT_EQ(QuantizeToByte(128 / 255.0f, 4), 136);
    // With one bit the result is 0 or 255, and 0.5 itself rounds up.
    EXPECT_EQ(QuantizeToByte(0.5f, 1), 255);
    EXPECT_EQ(QuantizeToByte(0.49f, 1), 0);
}

// Tries each internal format with each client format and type for both versions and converts the
// accepted ones in both directions. It checks bounds and lookups, not pixel values; those are
// covered by the tests above.
TEST(WebGLFormats, EveryValidCombinationConvertsWithinItsBytes)
{
    const uint32_t internalFormats[] = {
        R8, R8_SNORM, R16F, R32F, R8UI, R8I, R16UI, R16I, R32UI, R32I, RG8, RG8_SNORM, RG16F, RG32F, RG8UI, RG8I,
        RG16UI, RG16I, RG32UI, RG32I, RGB8, SRGB8, RGB565, RGB8_SNORM, R11F_G11F_B10F, RGB9_E5, RGB16F, RGB32F,
        RGB8UI, RGB8I, RGB16UI, RGB16I, RGB32UI, RGB32I, RGBA8, SRGB8_ALPHA8, RGBA8_SNORM, RGB5_A1, RGBA4, RGB10_A2,
        RGBA16F, RGBA32F, RGBA8UI, RGBA8I, RGB10_A2UI, RGBA16UI, RGBA16I, RGBA32UI, RGBA32I, DEPTH_COMPONENT16,
        DEPTH_COMPONENT24, DEPTH_COMPONENT32F, DEPTH24_STENCIL8, DEPTH32F_STENCIL8, STENCIL_INDEX8,
        COMPRESSED_RGB_S3TC_DXT1_EXT, COMPRESSED_RGBA_S3TC_DXT5_EXT,
        // Unsized: the client format names the record.
        RGBA, RGB, LUMINANCE_ALPHA, LUMINANCE, ALPHA, SRGB_EXT, SRGB_ALPHA_EXT, DEPTH_COMPONENT, DEPTH_STENCIL};
    const uint32_t formats[] = {DEPTH_COMPONENT, ALPHA, RGB, RGBA, LUMINANCE, LUMINANCE_ALPHA, DEPTH_STENCIL,
                                SRGB_EXT, SRGB_ALPHA_EXT, RED, RG, RED_INTEGER, RG_INTEGER, RGB_INTEGER, RGBA_INTEGER};
    const uint32_t types[] = {UNSIGNED_BYTE, BYTE, UNSIGNED_SHORT, SHORT, UNSIGNED_INT, INT, FLOAT, HALF_FLOAT,
                              HALF_FLOAT_OES, UNSIGNED_SHORT_4_4_4_4, UNSIGNED_SHORT_5_5_5_1, UNSIGNED_SHORT_5_6_5,
                              UNSIGNED_INT_2_10_10_10_REV, UNSIGNED_INT_24_8, UNSIGNED_INT_10F_11F_11F_REV,
                              UNSIGNED_INT_5_9_9_9_REV, FLOAT_32_UNSIGNED_INT_24_8_REV};
    int sizedTriples = 0;
    int unsizedPairs[2] = {0, 0};
    for (uint32_t internalFormat : internalFormats)
    {
        for (uint32_t format : formats)
        {
            for (uint32_t type : types)
            {
                for (bool webgl2 : {false, true})
                {
                    if (!IsValidFormatCombination(internalFormat, format, type, webgl2))
                        continue;
                    const InternalFormat* record = FindInternalFormat(internalFormat);
                    // The unsized internal formats have no record under their own name, so the
                    // client format and type pick it. The same branch separates the two counts
                    // checked at the end.
                    if (record == nullptr)
                    {
                        record = FindUnsizedFormat(format, type);
                        ++unsizedPairs[webgl2];
                    }
                    else
                        ++sizedTriples;
                    ASSERT_NE(record, nullptr);
                    // A triple can be accepted only if its format and type are also accepted on
                    // their own for the same version; otherwise the separate checks would refuse a
                    // valid upload.
                    EXPECT_TRUE(IsValidPixelFormat(format, webgl2)) << std::hex << format;
                    EXPECT_TRUE(IsValidPixelType(type, webgl2)) << std::hex << type;

                    // Two pixels in, two texels out, guard bytes untouched either way.
                    PixelStore store;
                    store.alignment = 1;
                    UnpackLayout layout;
                    ASSERT_TRUE(ComputeUnpackLayout(format, type, 2, 1, 1, false, store, layout));
                    const uint32_t pixel = PixelSize(format, type);
                    ASSERT_EQ(layout.bytesRequired, 2u * pixel);
                    std::vector<uint8_t> client(2 * pixel);
                    // A varying pattern, so the conversions see mixed values instead of zeros. The
                    // sum is cut to a byte and wraps.
                    for (size_t i = 0; i < client.size(); ++i)
                        client[i] = uint8_t(0x35 + 29 * i);
                    const uint32_t texel = record->TexelSize();
                    // Room for two texels and 16 guard bytes. A conversion that writes past its
                    // texels changes a 0xCD there.
                    std::vector<uint8_t> texels(2 * texel + 16, 0xCD);
                    // Premultiplying is switched on so that this path runs for the formats it
                    // applies to. Integer records must ignore it.
                    record->ConvertFromClient(format, type, client.data(), layout, 2, 1, false, true, texels.data());
                    for (uint32_t i = 2 * texel; i < texels.size(); ++i)
                        ASSERT_EQ(texels[i], 0xCD) << std::hex << internalFormat << " " << format << " " << type;
                    std::vector<uint8_t> back(2 * pixel + 16, 0xCD);
                    // Reads back in the same client form. The types that the encoder leaves
                    // unwritten pass as well, because just the bytes behind the two pixels are
                    // checked.
                    record->ConvertToClient(texels.data(), 2, format, type, back.data());
                    for (uint32_t i = 2 * pixel; i < back.size(); ++i)
                        ASSERT_EQ(back[i], 0xCD) << std::hex << internalFormat << " " << format << " " << type;
                }
            }
        }
    }
    // OpenGL ES 3.0's table of sized combinations, and the unsized pairs of
    // each version (WebGL 1: all 28 but the 5 HALF_FLOAT rows; WebGL 2: the
    // 7 byte, 3 packed and 3 depth rows).
    EXPECT_EQ(sizedTriples, 67);
    EXPECT_EQ(unsizedPairs[0], 23);
    EXPECT_EQ(unsizedPairs[1], 13);
}
}
