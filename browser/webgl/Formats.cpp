/*
 * Describes WebGL pixel formats and converts pixels between client memory and the storage used for
 * each format. Constant rows are expanded once into InternalFormat records; the Find functions
 * return pointers to them, and the validity checks combine them with lists of accepted triples. On
 * upload, a layout from ComputeUnpackLayout drives ConvertFromClient, which decodes each pixel
 * into a PixelValue and packs it; ConvertToClient unpacks and encodes in the opposite direction.
 * Image sources are first brought to RGBA8 in the wanted alpha form and colour space, then join
 * the upload path. The shared tables and sRGB curve are built on first use and only read
 * afterwards.
 */
#include "browser/webgl/Formats.h"

#include "browser/webgl/GLEnums.h"
#include "core/Exception.h"

#include <cmath>
#include <cstring>

namespace browser::webgl
{
    namespace formats_detail
    {
        using namespace gl;

        using CT = ComponentType;
        using S = Storage;

        // Bits are combined per row and split into separate booleans by Tables. Float formats
        // carry F without R, so RGBA16F ends up with floatRenderable set and colorRenderable
        // clear; code that wants to know whether a format can be a target has to look at both.
        enum Flags : uint8_t
        {
            R = 1,  // colour-renderable
            F = 2,  // float-renderable
            T = 4,  // filterable
            L = 8,  // float-linear filterable
            SR = 16, // sRGB
        };

        // Rows are filled by position, so the order of these fields is part of the table's
        // meaning: moving or inserting one silently shifts the values of the rows that follow the
        // same order.
        struct SizedRow
        {
            uint32_t internalFormat;
            uint32_t format;
            CT type;
            S storage;
            // These are the sizes the format declares, not the precision kept in memory. RGBA32F
            // says 32 per channel, yet its storage is RGBA16F, so Pack rounds its values to half
            // floats.
            uint8_t bits[4]; // R, G, B, A (colour) or D, S
            uint8_t flags;
            // Number of 32-bit words one integer texel occupies; TexelSize multiplies it by 4.
            // Rows whose storage is not Integer leave it at 0.
            uint8_t words;
            // Describes an integer texel for Pack and Unpack: the low three bits hold the channel
            // count, the next two select a width of 8, 16 or 32 bits, 0x20 marks signed fields and
            // 0x40 marks the 10-10-10-2 split. For example, 0x12A is two signed channels of 16
            // bits. R8UI uses 0x111, so its single channel takes a full 32-bit word.
            uint16_t layout;
            uint16_t components;
        };

        // Several formats share a wider storage: the signed normalized rows live in RGBA16F, and
        // all depth and stencil rows live in D24S8. Pack and Unpack therefore use the declared
        // bits and the component count to fill in the channels a format lacks.
        constexpr SizedRow SizedRows[] = {
            {R8, RED, CT::UnsignedNormalized, S::R8, {8, 0, 0, 0}, R | T, 0, 0, 1},
            {R8_SNORM, RED, CT::SignedNormalized, S::RGBA16F, {8, 0, 0, 0}, T, 0, 0, 1},
            {R16F, RED, CT::Float, S::RGBA16F, {16, 0, 0, 0}, F | T, 0, 0, 1},
            {R32F, RED, CT::Float, S::RGBA16F, {32, 0, 0, 0}, F | L, 0, 0, 1},
            {R8UI, RED_INTEGER, CT::UnsignedInteger, S::Integer, {8, 0, 0, 0}, R, 1, 0x111, 1},
            {R8I, RED_INTEGER, CT::SignedInteger, S::Integer, {8, 0, 0, 0}, R, 1, 0x131, 1},
            {R16UI, RED_INTEGER, CT::UnsignedInteger, S::Integer, {16, 0, 0, 0}, R, 1, 0x111, 1},
            {R16I, RED_INTEGER, CT::SignedInteger, S::Integer, {16, 0, 0, 0}, R, 1, 0x131, 1},
            {R32UI, RED_INTEGER, CT::UnsignedInteger, S::Integer, {32, 0, 0, 0}, R, 1, 0x111, 1},
            {R32I, RED_INTEGER, CT::SignedInteger, S::Integer, {32, 0, 0, 0}, R, 1, 0x131, 1},
            {RG8, RG, CT::UnsignedNormalized, S::RGBA8, {8, 8, 0, 0}, R | T, 0, 0, 2},
            {RG8_SNORM, RG, CT::SignedNormalized, S::RGBA16F, {8, 8, 0, 0}, T, 0, 0, 2},
            {RG16F, RG, CT::Float, S::RGBA16F, {16, 16, 0, 0}, F | T, 0, 0, 2},
            {RG32F, RG, CT::Float, S::RGBA16F, {32, 32, 0, 0}, F | L, 0, 0, 2},
            {RG8UI, RG_INTEGER, CT::UnsignedInteger, S::Integer, {8, 8, 0, 0}, R, 1, 0x102, 2},
            {RG8I, RG_INTEGER, CT::SignedInteger, S::Integer, {8, 8, 0, 0}, R, 1, 0x122, 2},
            {RG16UI, RG_INTEGER, CT::UnsignedInteger, S::Integer, {16, 16, 0, 0}, R, 1, 0x10A, 2},
            {RG16I, RG_INTEGER, CT::SignedInteger, S::Integer, {16, 16, 0, 0}, R, 1, 0x12A, 2},
            {RG32UI, RG_INTEGER, CT::UnsignedInteger, S::Integer, {32, 32, 0, 0}, R, 2, 0x212, 2},
            {RG32I, RG_INTEGER, CT::SignedInteger, S::Integer, {32, 32, 0, 0}, R, 2, 0x232, 2},
            {RGB8, RGB, CT::UnsignedNormalized, S::RGBA8, {8, 8, 8, 0}, R | T, 0, 0, 3},
            {SRGB8, RGB, CT::UnsignedNormalized, S::SRGBA8, {8, 8, 8, 0}, T | SR, 0, 0, 3},
            {RGB565, RGB, CT::UnsignedNormalized, S::RGBA8, {5, 6, 5, 0}, R | T, 0, 0, 3},
            {RGB8_SNORM, RGB, CT::SignedNormalized, S::RGBA16F, {8, 8, 8, 0}, T, 0, 0, 3},
            {R11F_G11F_B10F, RGB, CT::Float, S::RGBA16F, {11, 11, 10, 0}, F | T, 0, 0, 3},
            {RGB9_E5, RGB, CT::Float, S::RGBA16F, {9, 9, 9, 0}, T, 0, 0, 3},
            {RGB16F, RGB, CT::Float, S::RGBA16F, {16, 16, 16, 0}, T, 0, 0, 3},
            {RGB32F, RGB, CT::Float, S::RGBA16F, {32, 32, 32, 0}, L, 0, 0, 3},
            {RGB8UI, RGB_INTEGER, CT::UnsignedInteger, S::Integer, {8, 8, 8, 0}, 0, 1, 0x103, 3},
            {RGB8I, RGB_INTEGER, CT::SignedInteger, S::Integer, {8, 8, 8, 0}, 0, 1, 0x123, 3},
            {RGB16UI, RGB_INTEGER, CT::UnsignedInteger, S::Integer, {16, 16, 16, 0}, 0, 2, 0x20B, 3},
            {RGB16I, RGB_INTEGER, CT::SignedInteger, S::Integer, {16, 16, 16, 0}, 0, 2, 0x22B, 3},
            {RGB32UI, RGB_INTEGER, CT::UnsignedInteger, S::Integer, {32, 32, 32, 0}, 0, 3, 0x313, 3},
            {RGB32I, RGB_INTEGER, CT::SignedInteger, S::Integer, {32, 32, 32, 0}, 0, 3, 0x333, 3},
            {RGBA8, RGBA, CT::UnsignedNormalized, S::RGBA8, {8, 8, 8, 8}, R | T, 0, 0, 4},
            {SRGB8_ALPHA8, RGBA, CT::UnsignedNormalized, S::SRGBA8, {8, 8, 8, 8}, R | T | SR, 0, 0, 4},
            {RGBA8_SNORM, RGBA, CT::SignedNormalized, S::RGBA16F, {8, 8, 8, 8}, T, 0, 0, 4},
            {RGB5_A1, RGBA, CT::UnsignedNormalized, S::RGBA8, {5, 5, 5, 1}, R | T, 0, 0, 4},
            {RGBA4, RGBA, CT::UnsignedNormalized, S::RGBA8, {4, 4, 4, 4}, R | T, 0, 0, 4},
            {RGB10_A2, RGBA, CT::UnsignedNormalized, S::RGB10A2, {10, 10, 10, 2}, R | T, 0, 0, 4},
            {RGBA16F, RGBA, CT::Float, S::RGBA16F, {16, 16, 16, 16}, F | T, 0, 0, 4},
            {RGBA32F, RGBA, CT::Float, S::RGBA16F, {32, 32, 32, 32}, F | L, 0, 0, 4},
            {RGBA8UI, RGBA_INTEGER, CT::UnsignedInteger, S::Integer, {8, 8, 8, 8}, R, 1, 0x104, 4},
            {RGBA8I, RGBA_INTEGER, CT::SignedInteger, S::Integer, {8, 8, 8, 8}, R, 1, 0x124, 4},
            {RGB10_A2UI, RGBA_INTEGER, CT::UnsignedInteger, S::Integer, {10, 10, 10, 2}, R, 1, 0x144, 4},
            {RGBA16UI, RGBA_INTEGER, CT::UnsignedInteger, S::Integer, {16, 16, 16, 16}, R, 2, 0x20C, 4},
            {RGBA16I, RGBA_INTEGER, CT::SignedInteger, S::Integer, {16, 16, 16, 16}, R, 2, 0x22C, 4},
            {RGBA32UI, RGBA_INTEGER, CT::UnsignedInteger, S::Integer, {32, 32, 32, 32}, R, 4, 0x414, 4},
            {RGBA32I, RGBA_INTEGER, CT::SignedInteger, S::Integer, {32, 32, 32, 32}, R, 4, 0x434, 4},
            {DEPTH_COMPONENT16, DEPTH_COMPONENT, CT::Depth, S::D24S8, {16, 0}, 0, 0, 0, 1},
            {DEPTH_COMPONENT24, DEPTH_COMPONENT, CT::Depth, S::D24S8, {24, 0}, 0, 0, 0, 1},
            {DEPTH_COMPONENT32F, DEPTH_COMPONENT, CT::Depth, S::D24S8, {32, 0}, 0, 0, 0, 1},
            {DEPTH24_STENCIL8, DEPTH_STENCIL, CT::DepthStencil, S::D24S8, {24, 8}, 0, 0, 0, 2},
            {DEPTH32F_STENCIL8, DEPTH_STENCIL, CT::DepthStencil, S::D24S8, {32, 8}, 0, 0, 0, 2},
            {STENCIL_INDEX8, STENCIL, CT::Stencil, S::D24S8, {0, 8}, 0, 0, 0, 1},
        };
        constexpr uint32_t SizedCount = sizeof(SizedRows) / sizeof(SizedRows[0]);
        // Pins the row count, so a row lost or added by accident stops the build. An intended
        // change to the table has to update this number as well.
        static_assert(SizedCount == 55);

        // Block-compressed formats need few facts, because their texels are not converted one by
        // one: TexelSize gives 0 for these storages, and their byte size comes from the block
        // arithmetic in ImageSize.
        struct CompressedRow
        {
            uint32_t internalFormat;
            S storage;
            bool srgb;
            // Decides both the base format (RGBA or RGB) and the component count (4 or 3) of the
            // finished record.
            bool alpha;
        };

        constexpr CompressedRow CompressedRows[] = {
            {COMPRESSED_RGB_S3TC_DXT1_EXT, S::BC1, false, false},
            {COMPRESSED_RGBA_S3TC_DXT1_EXT, S::BC1Alpha, false, true},
            {COMPRESSED_RGBA_S3TC_DXT3_EXT, S::BC2, false, true},
            {COMPRESSED_RGBA_S3TC_DXT5_EXT, S::BC3, false, true},
            {COMPRESSED_SRGB_S3TC_DXT1_EXT, S::BC1, true, false},
            {COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, S::BC1Alpha, true, true},
            {COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, S::BC2, true, true},
            {COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, S::BC3, true, true},
        };
        constexpr uint32_t CompressedCount = sizeof(CompressedRows) / sizeof(CompressedRows[0]);

        // Bits are R, G, B, A, L for colour rows and D, S for depth rows; the
        // flags are derived by the rules of the table below (renderable mark R,
        // float-linear mark L).
        struct UnsizedRow
        {
            uint32_t format;
            uint32_t type;
            // The format the record reports after lookup. It differs from the lookup format in the
            // two sRGB rows: SRGB_EXT maps to RGB and SRGB_ALPHA_EXT to RGBA, while the sRGB
            // nature is kept through the storage.
            uint32_t baseFormat;
            CT componentType;
            S storage;
            // Luminance needs a fifth slot, since it is one stored value that feeds red, green and
            // blue. Its rows keep the colour slots at 0, and a non-zero luminance size is how Pack
            // and Unpack recognise them.
            uint8_t bits[5];
            bool renderable;
            bool floatLinear;
            uint16_t components;
        };

        // HALF_FLOAT_OES and HALF_FLOAT are different enum values for the same data, so each
        // half-float format has two rows. IsValidFormatCombination later decides which of the two
        // a context may use.
        constexpr UnsizedRow UnsizedRows[] = {
            {RGBA, UNSIGNED_BYTE, RGBA, CT::UnsignedNormalized, S::RGBA8, {8, 8, 8, 8, 0}, true, false, 4},
            {RGBA, UNSIGNED_SHORT_4_4_4_4, RGBA, CT::UnsignedNormalized, S::RGBA8, {4, 4, 4, 4, 0}, true, false, 4},
            {RGBA, UNSIGNED_SHORT_5_5_5_1, RGBA, CT::UnsignedNormalized, S::RGBA8, {5, 5, 5, 1, 0}, true, false, 4},
            {RGBA, FLOAT, RGBA, CT::Float, S::RGBA16F, {32, 32, 32, 32, 0}, true, true, 4},
            {RGBA, HALF_FLOAT_OES, RGBA, CT::Float, S::RGBA16F, {16, 16, 16, 16, 0}, true, false, 4},
            {RGBA, HALF_FLOAT, RGBA, CT::Float, S::RGBA16F, {16, 16, 16, 16, 0}, true, false, 4},
            {RGB, UNSIGNED_BYTE, RGB, CT::UnsignedNormalized, S::RGBA8, {8, 8, 8, 0, 0}, true, false, 3},
            {RGB, UNSIGNED_SHORT_5_6_5, RGB, CT::UnsignedNormalized, S::RGBA8, {5, 6, 5, 0, 0}, true, false, 3},
            {RGB, FLOAT, RGB, CT::Float, S::RGBA16F, {32, 32, 32, 0, 0}, true, true, 3},
            {RGB, HALF_FLOAT_OES, RGB, CT::Float, S::RGBA16F, {16, 16, 16, 0, 0}, true, false, 3},
            {RGB, HALF_FLOAT, RGB, CT::Float, S::RGBA16F, {16, 16, 16, 0, 0}, true, false, 3},
            {LUMINANCE_ALPHA, UNSIGNED_BYTE, LUMINANCE_ALPHA, CT::UnsignedNormalized, S::RGBA8, {0, 0, 0, 8, 8}, false, false, 2},
            {LUMINANCE_ALPHA, FLOAT, LUMINANCE_ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 32, 32}, false, true, 2},
            {LUMINANCE_ALPHA, HALF_FLOAT_OES, LUMINANCE_ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 16, 16}, false, false, 2},
            {LUMINANCE_ALPHA, HALF_FLOAT, LUMINANCE_ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 16, 16}, false, false, 2},
            {LUMINANCE, UNSIGNED_BYTE, LUMINANCE, CT::UnsignedNormalized, S::RGBA8, {0, 0, 0, 0, 8}, false, false, 1},
            {LUMINANCE, FLOAT, LUMINANCE, CT::Float, S::RGBA16F, {0, 0, 0, 0, 32}, false, true, 1},
            {LUMINANCE, HALF_FLOAT_OES, LUMINANCE, CT::Float, S::RGBA16F, {0, 0, 0, 0, 16}, false, false, 1},
            {LUMINANCE, HALF_FLOAT, LUMINANCE, CT::Float, S::RGBA16F, {0, 0, 0, 0, 16}, false, false, 1},
            {ALPHA, UNSIGNED_BYTE, ALPHA, CT::UnsignedNormalized, S::RGBA8, {0, 0, 0, 8, 0}, false, false, 1},
            {ALPHA, FLOAT, ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 32, 0}, false, true, 1},
            {ALPHA, HALF_FLOAT_OES, ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 16, 0}, false, false, 1},
            {ALPHA, HALF_FLOAT, ALPHA, CT::Float, S::RGBA16F, {0, 0, 0, 16, 0}, false, false, 1},
            {SRGB_EXT, UNSIGNED_BYTE, RGB, CT::UnsignedNormalized, S::SRGBA8, {8, 8, 8, 0, 0}, false, false, 3},
            {SRGB_ALPHA_EXT, UNSIGNED_BYTE, RGBA, CT::UnsignedNormalized, S::SRGBA8, {8, 8, 8, 8, 0}, true, false, 4},
            {DEPTH_COMPONENT, UNSIGNED_SHORT, DEPTH_COMPONENT, CT::Depth, S::D24S8, {16, 0}, false, false, 1},
            {DEPTH_COMPONENT, UNSIGNED_INT, DEPTH_COMPONENT, CT::Depth, S::D24S8, {24, 0}, false, false, 1},
            {DEPTH_STENCIL, UNSIGNED_INT_24_8, DEPTH_STENCIL, CT::DepthStencil, S::D24S8, {24, 8}, false, false, 2},
        };
        constexpr uint32_t UnsizedCount = sizeof(UnsizedRows) / sizeof(UnsizedRows[0]);
        static_assert(UnsizedCount == 28);

        // Holds the expanded records. Sized and compressed formats share one array, because both
        // are looked up by internal format alone, while unsized ones need the pair of format and
        // type.
        struct Tables
        {
            InternalFormat sized[SizedCount + CompressedCount];
            InternalFormat unsized[UnsizedCount];
            // Runs parallel to unsized: the key at index i belongs to the record at index i.
            // Keeping the keys apart lets the search compare one 64-bit number per row.
            uint64_t unsizedKeys[UnsizedCount];

            // Fields not assigned below keep InternalFormat's own initial values, or zero, since
            // the single instance has static storage. This is why the compressed loop sets no bit
            // counts and the unsized loop does not set sized.
            Tables() noexcept
            {
                for (uint32_t i = 0; i < SizedCount; ++i)
                {
                    const SizedRow& row = SizedRows[i];
                    InternalFormat& record = sized[i];
                    record.internalFormat = row.internalFormat;
                    record.format = row.format;
                    record.componentType = row.type;
                    record.storage = row.storage;
                    // The same row slots mean depth and stencil here and red and green elsewhere,
                    // so the base format has to pick the reading. STENCIL_INDEX8 gives {0, 8}: no
                    // depth bits and 8 stencil bits.
                    if (row.format == DEPTH_COMPONENT || row.format == DEPTH_STENCIL || row.format == STENCIL)
                    {
                        record.depthBits = row.bits[0];
                        record.stencilBits = row.bits[1];
                    }
                    else
                    {
                        record.redBits = row.bits[0];
                        record.greenBits = row.bits[1];
                        record.blueBits = row.bits[2];
                        record.alphaBits = row.bits[3];
                    }
                    record.sized = true;
                    record.colorRenderable = (row.flags & R) != 0;
                    record.floatRenderable = (row.flags & F) != 0;
                    record.filterable = (row.flags & T) != 0;
                    record.floatLinearFilterable = (row.flags & L) != 0;
                    record.srgb = (row.flags & SR) != 0;
                    record.integerWords = row.words;
                    record.integerLayout = row.layout;
                    record.components = row.components;
                }
                for (uint32_t i = 0; i < CompressedCount; ++i)
                {
                    const CompressedRow& row = CompressedRows[i];
                    // Compressed records follow the sized ones directly, so the offset must stay
                    // SizedCount for the two loops to fill the array without a gap or an overlap.
                    InternalFormat& record = sized[SizedCount + i];
                    record.internalFormat = row.internalFormat;
                    record.format = row.alpha ? RGBA : RGB;
                    record.componentType = CT::UnsignedNormalized;
                    record.storage = row.storage;
                    record.sized = true;
                    record.compressed = true;
                    record.filterable = true;
                    record.srgb = row.srgb;
                    record.components = row.alpha ? 4 : 3;
                }
                for (uint32_t i = 0; i < UnsizedCount; ++i)
                {
                    const UnsizedRow& row = UnsizedRows[i];
                    InternalFormat& record = unsized[i];
                    const bool isFloat = row.componentType == CT::Float;
                    record.internalFormat = row.format;
                    record.format = row.baseFormat;
                    record.componentType = row.componentType;
                    record.storage = row.storage;
                    if (row.componentType == CT::Depth || row.componentType == CT::DepthStencil)
                    {
                        // Depth sizes are derived from the type rather than read from the row:
                        // UNSIGNED_SHORT gives 16 and the other depth types in the table give 24.
                        // Stencil bits follow from the base format.
                        record.depthBits = row.type == UNSIGNED_SHORT ? 16 : 24;
                        record.stencilBits = row.baseFormat == DEPTH_STENCIL ? 8 : 0;
                    }
                    else
                    {
                        record.redBits = row.bits[0];
                        record.greenBits = row.bits[1];
                        record.blueBits = row.bits[2];
                        record.alphaBits = row.bits[3];
                        record.luminanceBits = row.bits[4];
                    }
                    // One mark in the row becomes two separate facts: RGBA with UNSIGNED_BYTE is
                    // colour-renderable, whereas RGBA with FLOAT is float-renderable only.
                    record.colorRenderable = row.renderable && !isFloat;
                    record.floatRenderable = row.renderable && isFloat;
                    // Half floats can be filtered and 32-bit floats need the separate float-linear
                    // mark. Three slots are tested because ALPHA has its size in slot 3 and
                    // LUMINANCE in slot 4, with red at 0 in both.
                    record.filterable = !isFloat || row.bits[0] == 16 || row.bits[3] == 16 || row.bits[4] == 16;
                    record.floatLinearFilterable = row.floatLinear;
                    record.srgb = row.storage == S::SRGBA8;
                    record.components = row.components;
                    // Format goes in the high half and type in the low half, so two different
                    // pairs cannot give the same key. FindUnsizedFormat must build its key in the
                    // same way.
                    unsizedKeys[i] = (uint64_t(row.format) << 32) | row.type;
                }
            }
        };

        const Tables& TheTables() noexcept
        {
            // A function-local static is built on the first call, and C++ makes that safe when
            // threads race to it. The records do not move afterwards, so the pointers returned by
            // the Find functions stay usable until the program shuts down.
            static const Tables tables;
            return tables;
        }

        struct Triple
        {
            uint32_t internalFormat;
            uint32_t format;
            uint32_t type;
        };

        // OpenGL ES 3.0's valid (sized internal format, format, type) combinations.
        constexpr Triple Es3Combinations[] = {
            {RGBA8, RGBA, UNSIGNED_BYTE}, {RGB5_A1, RGBA, UNSIGNED_BYTE}, {RGBA4, RGBA, UNSIGNED_BYTE},
            {SRGB8_ALPHA8, RGBA, UNSIGNED_BYTE}, {RGBA8_SNORM, RGBA, BYTE}, {RGBA4, RGBA, UNSIGNED_SHORT_4_4_4_4},
            {RGB5_A1, RGBA, UNSIGNED_SHORT_5_5_5_1}, {RGB10_A2, RGBA, UNSIGNED_INT_2_10_10_10_REV},
            {RGB5_A1, RGBA, UNSIGNED_INT_2_10_10_10_REV}, {RGBA16F, RGBA, HALF_FLOAT}, {RGBA32F, RGBA, FLOAT},
            {RGBA16F, RGBA, FLOAT},
            {RGBA8UI, RGBA_INTEGER, UNSIGNED_BYTE}, {RGBA8I, RGBA_INTEGER, BYTE}, {RGBA16UI, RGBA_INTEGER, UNSIGNED_SHORT},
            {RGBA16I, RGBA_INTEGER, SHORT}, {RGBA32UI, RGBA_INTEGER, UNSIGNED_INT}, {RGBA32I, RGBA_INTEGER, INT},
            {RGB10_A2UI, RGBA_INTEGER, UNSIGNED_INT_2_10_10_10_REV},
            {RGB8, RGB, UNSIGNED_BYTE}, {RGB565, RGB, UNSIGNED_BYTE}, {SRGB8, RGB, UNSIGNED_BYTE},
            {RGB8_SNORM, RGB, BYTE}, {RGB565, RGB, UNSIGNED_SHORT_5_6_5},
            {R11F_G11F_B10F, RGB, UNSIGNED_INT_10F_11F_11F_REV}, {RGB9_E5, RGB, UNSIGNED_INT_5_9_9_9_REV},
            {RGB16F, RGB, HALF_FLOAT}, {R11F_G11F_B10F, RGB, HALF_FLOAT}, {RGB9_E5, RGB, HALF_FLOAT},
            {RGB32F, RGB, FLOAT}, {RGB16F, RGB, FLOAT}, {R11F_G11F_B10F, RGB, FLOAT}, {RGB9_E5, RGB, FLOAT},
            {RGB8UI, RGB_INTEGER, UNSIGNED_BYTE}, {RGB8I, RGB_INTEGER, BYTE}, {RGB16UI, RGB_INTEGER, UNSIGNED_SHORT},
            {RGB16I, RGB_INTEGER, SHORT}, {RGB32UI, RGB_INTEGER, UNSIGNED_INT}, {RGB32I, RGB_INTEGER, INT},
            {RG8, RG, UNSIGNED_BYTE}, {RG8_SNORM, RG, BYTE}, {RG16F, RG, HALF_FLOAT}, {RG32F, RG, FLOAT},
            {RG16F, RG, FLOAT},
            {RG8UI, RG_INTEGER, UNSIGNED_BYTE}, {RG8I, RG_INTEGER, BYTE}, {RG16UI, RG_INTEGER, UNSIGNED_SHORT},
            {RG16I, RG_INTEGER, SHORT}, {RG32UI, RG_INTEGER, UNSIGNED_INT}, {RG32I, RG_INTEGER, INT},
            {R8, RED, UNSIGNED_BYTE}, {R8_SNORM, RED, BYTE}, {R16F, RED, HALF_FLOAT}, {R32F, RED, FLOAT},
            {R16F, RED, FLOAT},
            {R8UI, RED_INTEGER, UNSIGNED_BYTE}, {R8I, RED_INTEGER, BYTE}, {R16UI, RED_INTEGER, UNSIGNED_SHORT},
            {R16I, RED_INTEGER, SHORT}, {R32UI, RED_INTEGER, UNSIGNED_INT}, {R32I, RED_INTEGER, INT},
            {DEPTH_COMPONENT16, DEPTH_COMPONENT, UNSIGNED_SHORT}, {DEPTH_COMPONENT24, DEPTH_COMPONENT, UNSIGNED_INT},
            {DEPTH_COMPONENT16, DEPTH_COMPONENT, UNSIGNED_INT}, {DEPTH_COMPONENT32F, DEPTH_COMPONENT, FLOAT},
            {DEPTH24_STENCIL8, DEPTH_STENCIL, UNSIGNED_INT_24_8},
            {DEPTH32F_STENCIL8, DEPTH_STENCIL, FLOAT_32_UNSIGNED_INT_24_8_REV},
        };
        static_assert(sizeof(Es3Combinations) / sizeof(Es3Combinations[0]) == 67);

        // What WebGL 2 accepts for uploads from DOM image sources.
        constexpr Triple ImageSourceCombinations[] = {
            {RGB, RGB, UNSIGNED_BYTE}, {RGB, RGB, UNSIGNED_SHORT_5_6_5}, {RGBA, RGBA, UNSIGNED_BYTE},
            {RGBA, RGBA, UNSIGNED_SHORT_4_4_4_4}, {RGBA, RGBA, UNSIGNED_SHORT_5_5_5_1},
            {LUMINANCE_ALPHA, LUMINANCE_ALPHA, UNSIGNED_BYTE}, {LUMINANCE, LUMINANCE, UNSIGNED_BYTE},
            {ALPHA, ALPHA, UNSIGNED_BYTE}, {R8, RED, UNSIGNED_BYTE}, {R16F, RED, HALF_FLOAT}, {R16F, RED, FLOAT},
            {R32F, RED, FLOAT}, {R8UI, RED_INTEGER, UNSIGNED_BYTE}, {RG8, RG, UNSIGNED_BYTE}, {RG16F, RG, HALF_FLOAT},
            {RG16F, RG, FLOAT}, {RG32F, RG, FLOAT}, {RG8UI, RG_INTEGER, UNSIGNED_BYTE}, {RGB8, RGB, UNSIGNED_BYTE},
            {SRGB8, RGB, UNSIGNED_BYTE}, {RGB565, RGB, UNSIGNED_BYTE}, {RGB565, RGB, UNSIGNED_SHORT_5_6_5},
            {R11F_G11F_B10F, RGB, UNSIGNED_INT_10F_11F_11F_REV}, {R11F_G11F_B10F, RGB, HALF_FLOAT},
            {R11F_G11F_B10F, RGB, FLOAT}, {RGB9_E5, RGB, HALF_FLOAT}, {RGB9_E5, RGB, FLOAT}, {RGB16F, RGB, HALF_FLOAT},
            {RGB16F, RGB, FLOAT}, {RGB32F, RGB, FLOAT}, {RGB8UI, RGB_INTEGER, UNSIGNED_BYTE},
            {RGBA8, RGBA, UNSIGNED_BYTE}, {SRGB8_ALPHA8, RGBA, UNSIGNED_BYTE}, {RGB5_A1, RGBA, UNSIGNED_BYTE},
            {RGB5_A1, RGBA, UNSIGNED_SHORT_5_5_5_1}, {RGB10_A2, RGBA, UNSIGNED_INT_2_10_10_10_REV},
            {RGBA4, RGBA, UNSIGNED_BYTE}, {RGBA4, RGBA, UNSIGNED_SHORT_4_4_4_4}, {RGBA16F, RGBA, HALF_FLOAT},
            {RGBA16F, RGBA, FLOAT}, {RGBA32F, RGBA, FLOAT}, {RGBA8UI, RGBA_INTEGER, UNSIGNED_BYTE},
        };
        // This list is narrower than the one above: of the integer formats it takes just the
        // unsigned 8-bit ones, and it has no depth rows. It does add unsized triples such as
        // {RGBA, RGBA, UNSIGNED_BYTE}.
        static_assert(sizeof(ImageSourceCombinations) / sizeof(ImageSourceCombinations[0]) == 42);

        // Keeps the later float-to-integer casts in range, since casting NaN or an out-of-range
        // float to an integer is undefined in C++. The negated test is what catches NaN: every
        // ordered comparison with it is false.
        float Clamp01(float x) noexcept
        {
            if (!(x > 0.0f)) // NaN counts as 0
                return 0.0f;
            return x < 1.0f ? x : 1.0f;
        }

        // NaN has to be handled first: both range tests below would be false for it and it would
        // pass through unchanged into std::round and an integer cast.
        float ClampSigned(float x) noexcept
        {
            if (x != x)
                return 0.0f;
            return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        }

        // trunc(clamp(x, 0, 1) x n + 0.5).
        uint32_t Quantize(float x, uint32_t n) noexcept { return uint32_t(Clamp01(x) * float(n) + 0.5f); }

        // Copying bytes allows any address, which matters because pixel rows may start at odd
        // offsets, and it avoids aliasing trouble. The value is read in the machine's own byte
        // order, as typed array data is.
        uint16_t Load16(const uint8_t* p) noexcept
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t Load32(const uint8_t* p) noexcept
        {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        void Store16(uint8_t* p, uint16_t v) noexcept { std::memcpy(p, &v, 2); }
        void Store32(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
        float AsFloat(uint32_t bits) noexcept
        {
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        uint32_t FloatBits(float f) noexcept
        {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            return bits;
        }

        bool IsIntegerFormat(uint32_t format) noexcept
        {
            return format == RED_INTEGER || format == RG_INTEGER || format == RGB_INTEGER || format == RGBA_INTEGER;
        }

        // The sRGB decoding curve, built once.
        struct SrgbCurve
        {
            // Indexed directly by an 8-bit channel value, so all possible inputs are covered and
            // decoding costs no call to pow per pixel.
            double values[256];
            SrgbCurve() noexcept
            {
                for (int i = 0; i < 256; ++i)
                {
                    const double v = i / 255.0;
                    // The curve is linear near black and a power function above it. Byte 10 is
                    // about 0.0392 and takes the linear branch; byte 11 is about 0.0431 and takes
                    // the other.
                    values[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                }
            }
        };

        // The inverse of the curve table, for linear values that may lie outside 0 to 1 after a
        // colour matrix. Such values are clipped to 0 or 255, and NaN gives 0, so the final cast
        // receives a value that fits a byte.
        uint8_t EncodeSrgb(double x) noexcept
        {
            if (!(x > 0.0))
                return 0;
            if (x >= 1.0)
                return 255;
            const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.41666666) - 0.055;
            return uint8_t(encoded * 255.0 + 0.5);
        }
    }

    // Bytes per stored texel, which can differ from the client's pixel size: RGB with
    // UNSIGNED_BYTE is 3 bytes in client memory and 4 here. Zero means that there is no per-texel
    // size, as for block-compressed storages, and the conversion methods treat it as nothing to
    // do.
    uint32_t InternalFormat::TexelSize() const noexcept
    {
        using namespace formats_detail;
        switch (storage)
        {
        case Storage::RGBA8:
        case Storage::SRGBA8:
        case Storage::RGB10A2:
        case Storage::D24S8:
        case Storage::D32F:
            return 4;
        case Storage::R8:
            return 1;
        case Storage::RGBA16F:
        case Storage::D32FS8:
            return 8;
        case Storage::Integer:
            return 4u * integerWords;
        case Storage::D16:
            return 2;
        default:
            return 0;
        }
    }

    // Gives the bytes of one tightly packed two-dimensional image; a zero width or height gives 0.
    uint64_t InternalFormat::ImageSize(uint32_t width, uint32_t height) const noexcept
    {
        using namespace formats_detail;
        // Sizes of 2^32 - 1 by 2^32 - 1 texels leave 64 bits: they saturate,
        // so that no caller's budget check sees a wrapped small size.
        using Wide = unsigned __int128;
        Wide size;
        // Partial blocks count as whole 4 by 4 blocks. A 5 by 5 image needs 2 x 2 blocks: 32 bytes
        // in BC1 at 8 bytes per block, 64 in the 16-byte kinds. Widening before adding 3 keeps
        // sizes near the 32-bit limit from wrapping.
        if (compressed)
            size = Wide((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4) *
                   (storage == Storage::BC1 || storage == Storage::BC1Alpha ? 8u : 16u);
        else
            size = Wide(uint64_t(width) * height) * TexelSize();
        return size > UINT64_MAX ? UINT64_MAX : uint64_t(size);
    }

    // Makes an 8-bit store behave like a channel with fewer bits: the value is snapped to the
    // levels of the narrow channel, then spread over 0 to 255. Bit counts outside 1 to 7 use the
    // full 8-bit range.
    uint8_t QuantizeToByte(float value, uint32_t bits) noexcept
    {
        using namespace formats_detail;
        const float x = Clamp01(value);
        if (bits >= 1 && bits <= 7)
        {
            const uint32_t max = (1u << bits) - 1;
            const uint32_t q = uint32_t(x * float(max) + 0.5f);
            // Adding max / 2 rounds the division to nearest. For 0.5 in 5 bits, max is 31 and q is
            // 16, so the byte is (16 * 255 + 15) / 31 = 132 rather than the 128 of a plain 8-bit
            // channel.
            return uint8_t((q * 255 + max / 2) / max);
        }
        return uint8_t(x * 255.0f + 0.5f);
    }

    // Converts in integer arithmetic on the bit pattern, so rounding is to nearest with ties to
    // even whatever the floating-point mode. Magnitudes of 65520 and more become infinity, and the
    // sign is kept even for zero.
    uint16_t FloatToHalf(float value) noexcept
    {
        using namespace formats_detail;
        const uint32_t bits = FloatBits(value);
        const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
        const uint32_t exponent = (bits >> 23) & 0xFF;
        const uint32_t mantissa = bits & 0x7FFFFF;
        // NaN collapses to one quiet pattern with its sign, so its payload is lost; infinity stays
        // infinity.
        if (exponent == 0xFF)
            return mantissa != 0 ? uint16_t(sign | 0x7E00) : uint16_t(sign | 0x7C00);
        const int32_t e = int32_t(exponent) - 127;
        if (e >= 16)
            return uint16_t(sign | 0x7C00);
        // Zero and values under 2^-25 end here. An exponent of exactly -25 must go on, because 1.5
        // x 2^-25 rounds up to the smallest subnormal, 2^-24, while 2^-25 itself is a tie and goes
        // to zero.
        if (e < -25)
            return sign;
        if (e >= -14)
        {
            // Normal: 10 mantissa bits, round to nearest even; a carry may
            // reach the exponent (and infinity above 65504).
            uint32_t half = (uint32_t(e + 15) << 10) | (mantissa >> 13);
            const uint32_t rest = mantissa & 0x1FFF;
            if (rest > 0x1000 || (rest == 0x1000 && (half & 1) != 0))
                ++half;
            return uint16_t(sign | half);
        }
        // Subnormal: the value is m x 2^-24 with m the full significand shifted.
        const uint32_t significand = mantissa | 0x800000;
        // Moves the 24-bit significand to units of 2^-24. For 2^-15, e is -15 and the shift is 14,
        // so 0x800000 becomes 512, and 512 x 2^-24 is 2^-15 again.
        const uint32_t shift = uint32_t(-14 - e) + 13; // 14 to 24
        uint32_t half = significand >> shift;
        const uint32_t rest = significand & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        // A carry may turn 0x3FF into 0x400. That is already the pattern of the smallest normal
        // half, so it needs no special case.
        if (rest > halfway || (rest == halfway && (half & 1) != 0))
            ++half;
        return uint16_t(sign | half);
    }

    // Exact for every finite half, since a float has more exponent range and more mantissa bits.
    // Infinity and NaN keep their mantissa bits, moved up by 13.
    float HalfToFloat(uint16_t half) noexcept
    {
        using namespace formats_detail;
        const uint32_t sign = uint32_t(half & 0x8000) << 16;
        const uint32_t exponent = (half >> 10) & 0x1F;
        uint32_t mantissa = half & 0x3FF;
        if (exponent == 0x1F)
            return AsFloat(sign | 0x7F800000 | (mantissa << 13));
        if (exponent == 0)
        {
            if (mantissa == 0)
                return AsFloat(sign);
            // A subnormal half has no implied leading 1, but its value is a normal float, so the
            // mantissa is shifted until bit 10 is set and the exponent drops with each step. The
            // half 0x0001 takes ten shifts and ends at 2^-24.
            int32_t e = -14;
            while ((mantissa & 0x400) == 0)
            {
                mantissa <<= 1;
                --e;
            }
            mantissa &= 0x3FF;
            return AsFloat(sign | (uint32_t(e + 127) << 23) | (mantissa << 13));
        }
        // The exponent bias changes from 15 to 127, hence the added 112. The half 0x3C00 has
        // exponent 15, which becomes 127, the pattern of 1.0f.
        return AsFloat(sign | ((exponent + 112) << 23) | (mantissa << 13));
    }

    // Reads the unsigned 11-bit and 10-bit floats of packed RGB data, which have 5 exponent bits
    // and 6 or 5 mantissa bits. Without a sign bit they cannot be negative. Bits above the
    // exponent are masked away, so a caller may pass a field with leftovers above it.
    float DecodeSmallFloat(uint32_t bits, uint32_t mantissaBits) noexcept
    {
        using namespace formats_detail;
        const uint32_t exponent = (bits >> mantissaBits) & 31;
        const uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
        const float scale = float(1u << mantissaBits);
        if (exponent == 0)
            return float(mantissa) / scale * std::ldexp(1.0f, -14);
        if (exponent == 31)
            return mantissa == 0 ? INFINITY : NAN;
        return (1.0f + float(mantissa) / scale) * std::ldexp(1.0f, int(exponent) - 15);
    }

    // Goes through FloatToHalf and then drops the low mantissa bits, as the half has the same
    // 5-bit exponent. Negative values and NaN become 0, because the target has no sign.
    uint32_t EncodeSmallFloat(float value, uint32_t mantissaBits) noexcept
    {
        using namespace formats_detail;
        if (!(value > 0.0f))
            return 0;
        const uint16_t half = FloatToHalf(value);
        if (((half >> 10) & 0x1F) == 31)
            return 31u << mantissaBits;
        // Adds half of the dropped range before shifting, so ties go up. With 6 mantissa bits, 1.0
        // is 0x3C00, and (0x3C00 + 8) >> 4 is 0x3C0: exponent 15, mantissa 0.
        const uint32_t c = (uint32_t(half & 0x7FFF) + (1u << (9 - mantissaBits))) >> (10 - mantissaBits);
        // Rounding can carry a finite value into the exponent reserved for infinity. The half
        // 0x7BFF (65504) would do so with 6 bits, and is held at the largest finite value, 65024,
        // instead.
        if ((c >> mantissaBits) >= 31)
            return (30u << mantissaBits) | ((1u << mantissaBits) - 1);
        return c;
    }

    // Searches sized and compressed formats in order and returns null for anything else, including
    // unsized names such as RGBA. The record belongs to the shared tables, so callers must not
    // free it.
    const InternalFormat* FindInternalFormat(uint32_t internalFormat) noexcept
    {
        using namespace formats_detail;
        const Tables& tables = TheTables();
        for (const InternalFormat& record : tables.sized)
        {
            if (record.internalFormat == internalFormat)
                return &record;
        }
        return nullptr;
    }

    // Looks up by the format the caller names, not by the base format: SRGB_EXT with UNSIGNED_BYTE
    // is found, and the record returned for it reports RGB. A pair outside the table gives null.
    const InternalFormat* FindUnsizedFormat(uint32_t format, uint32_t type) noexcept
    {
        using namespace formats_detail;
        const Tables& tables = TheTables();
        const uint64_t key = (uint64_t(format) << 32) | type;
        for (uint32_t i = 0; i < UnsizedCount; ++i)
        {
            if (tables.unsizedKeys[i] == key)
                return &tables.unsized[i];
        }
        return nullptr;
    }

    // Decides in two stages: unsized use, where internal format and format are equal, and then the
    // sized triples, which need WebGL 2. Whether an extension is enabled is not part of the
    // inputs, so that question is left to the caller.
    bool IsValidFormatCombination(uint32_t internalFormat, uint32_t format, uint32_t type, bool isWebGL2) noexcept
    {
        using namespace formats_detail;
        if (internalFormat == format && FindUnsizedFormat(format, type) != nullptr)
        {
            // The table lists both half-float enums. This drops the core one for WebGL 1, which
            // leaves HALF_FLOAT_OES as the usable spelling there.
            if (!isWebGL2)
                return type != HALF_FLOAT;
            // WebGL 2 keeps unsized formats for byte, packed 16-bit and depth data. RGBA with
            // FLOAT is in the unsized table yet fails here; a WebGL 2 caller has to name RGBA16F
            // or RGBA32F.
            return type == UNSIGNED_BYTE || type == UNSIGNED_SHORT_4_4_4_4 || type == UNSIGNED_SHORT_5_5_5_1 ||
                   type == UNSIGNED_SHORT_5_6_5 || format == DEPTH_COMPONENT || format == DEPTH_STENCIL;
        }
        if (!isWebGL2)
            return false;
        const InternalFormat* record = FindInternalFormat(internalFormat);
        // Compressed formats have no (format, type) pair describing client pixels, so they are
        // refused before the search.
        if (record == nullptr || record->compressed)
            return false;
        for (const Triple& row : Es3Combinations)
        {
            if (row.internalFormat == internalFormat && row.format == format && row.type == type)
                return true;
        }
        return false;
    }

    // Asks for an exact match of all three values and has no context argument, since the list is
    // written for WebGL 2 alone.
    bool IsValidImageSourceCombination(uint32_t internalFormat, uint32_t format, uint32_t type) noexcept
    {
        using namespace formats_detail;
        for (const Triple& row : ImageSourceCombinations)
        {
            if (row.internalFormat == internalFormat && row.format == format && row.type == type)
                return true;
        }
        return false;
    }

    // Checks the name alone, not whether it fits a type or an internal format;
    // IsValidFormatCombination does that. Depth, depth-stencil and sRGB names are accepted for
    // both versions without looking at extension state.
    bool IsValidPixelFormat(uint32_t format, bool isWebGL2) noexcept
    {
        using namespace formats_detail;
        switch (format)
        {
        case DEPTH_COMPONENT:
        case ALPHA:
        case RGB:
        case RGBA:
        case LUMINANCE:
        case LUMINANCE_ALPHA:
        case DEPTH_STENCIL:
        case SRGB_EXT:
        case SRGB_ALPHA_EXT:
            return true;
        case RED:
        case RG:
        case RED_INTEGER:
        case RG_INTEGER:
        case RGB_INTEGER:
        case RGBA_INTEGER:
            return isWebGL2;
        default:
            return false;
        }
    }

    // HALF_FLOAT_OES passes in both versions while HALF_FLOAT needs WebGL 2, in line with the
    // split made for unsized combinations. A true result does not mean that the type suits a given
    // format.
    bool IsValidPixelType(uint32_t type, bool isWebGL2) noexcept
    {
        using namespace formats_detail;
        switch (type)
        {
        case UNSIGNED_BYTE:
        case UNSIGNED_SHORT:
        case UNSIGNED_INT:
        case FLOAT:
        case UNSIGNED_SHORT_4_4_4_4:
        case UNSIGNED_SHORT_5_5_5_1:
        case UNSIGNED_SHORT_5_6_5:
        case UNSIGNED_INT_24_8:
        case HALF_FLOAT_OES:
            return true;
        case BYTE:
        case SHORT:
        case INT:
        case HALF_FLOAT:
        case UNSIGNED_INT_2_10_10_10_REV:
        case UNSIGNED_INT_10F_11F_11F_REV:
        case UNSIGNED_INT_5_9_9_9_REV:
        case FLOAT_32_UNSIGNED_INT_24_8_REV:
            return isWebGL2;
        default:
            return false;
        }
    }

    // Counts the values per pixel in client memory. Sized names such as RGBA8 are not client
    // formats and give 0, which PixelSize and the pixel codecs take as a signal to stop.
    uint32_t FormatComponents(uint32_t format) noexcept
    {
        using namespace formats_detail;
        switch (format)
        {
        case DEPTH_COMPONENT:
        case RED:
        case ALPHA:
        case LUMINANCE:
        case RED_INTEGER:
            return 1;
        case LUMINANCE_ALPHA:
        case RG:
        case RG_INTEGER:
        case DEPTH_STENCIL:
            return 2;
        case RGB:
        case SRGB_EXT:
        case RGB_INTEGER:
            return 3;
        case RGBA:
        case SRGB_ALPHA_EXT:
        case RGBA_INTEGER:
            return 4;
        default:
            return 0;
        }
    }

    // For packed types this is the size of the whole pixel, for the others the size of one
    // component, so it must be read together with IsPackedType. Unknown types give 0.
    uint32_t TypeSize(uint32_t type) noexcept
    {
        using namespace formats_detail;
        switch (type)
        {
        case UNSIGNED_BYTE:
        case BYTE:
            return 1;
        case SHORT:
        case UNSIGNED_SHORT:
        case HALF_FLOAT:
        case HALF_FLOAT_OES:
        case UNSIGNED_SHORT_4_4_4_4:
        case UNSIGNED_SHORT_5_5_5_1:
        case UNSIGNED_SHORT_5_6_5:
            return 2;
        case INT:
        case UNSIGNED_INT:
        case FLOAT:
        case UNSIGNED_INT_2_10_10_10_REV:
        case UNSIGNED_INT_24_8:
        case UNSIGNED_INT_10F_11F_11F_REV:
        case UNSIGNED_INT_5_9_9_9_REV:
            return 4;
        case FLOAT_32_UNSIGNED_INT_24_8_REV:
            return 8;
        default:
            return 0;
        }
    }

    bool IsPackedType(uint32_t type) noexcept
    {
        using namespace formats_detail;
        switch (type)
        {
        case UNSIGNED_SHORT_4_4_4_4:
        case UNSIGNED_SHORT_5_5_5_1:
        case UNSIGNED_SHORT_5_6_5:
        case UNSIGNED_INT_2_10_10_10_REV:
        case UNSIGNED_INT_24_8:
        case UNSIGNED_INT_10F_11F_11F_REV:
        case UNSIGNED_INT_5_9_9_9_REV:
        case FLOAT_32_UNSIGNED_INT_24_8_REV:
            return true;
        default:
            return false;
        }
    }

    // Multiplies by the component count unless the type already holds the whole pixel: RGB with
    // UNSIGNED_SHORT is 3 x 2 = 6 bytes, RGB with UNSIGNED_SHORT_5_6_5 just 2. It gives 0 for an
    // unknown format or type but does not check that the two belong together.
    uint32_t PixelSize(uint32_t format, uint32_t type) noexcept
    {
        using namespace formats_detail;
        const uint32_t components = FormatComponents(format);
        if (components == 0)
            return 0;
        return IsPackedType(type) ? TypeSize(type) : components * TypeSize(type);
    }

    // Element size in bytes of a typed array kind. The default of 1 serves the 8-bit kinds and any
    // value not named above, so a new wider kind needs its own case.
    uint32_t ComponentSize(uint8_t arrayType) noexcept
    {
        using namespace formats_detail;
        switch (arrayType)
        {
        case ArrayData::Int16:
        case ArrayData::Uint16:
        case ArrayData::Float16:
            return 2;
        case ArrayData::Int32:
        case ArrayData::Uint32:
        case ArrayData::Float32:
            return 4;
        case ArrayData::Float64:
        case ArrayData::BigInt64:
        case ArrayData::BigUint64:
            return 8;
        default:
            return 1;
        }
    }

    // Names the array kind that goes with a pixel type. Half floats and packed 16-bit types map to
    // Uint16, so Float16 is not returned. UNSIGNED_INT, the packed 32-bit types and unknown values
    // fall to Uint32.
    uint8_t ArrayTypeForPixelType(uint32_t type) noexcept
    {
        using namespace formats_detail;
        switch (type)
        {
        case BYTE:
            return ArrayData::Int8;
        case UNSIGNED_BYTE:
            return ArrayData::Uint8;
        case SHORT:
            return ArrayData::Int16;
        case UNSIGNED_SHORT:
        case HALF_FLOAT:
        case HALF_FLOAT_OES:
        case UNSIGNED_SHORT_4_4_4_4:
        case UNSIGNED_SHORT_5_5_5_1:
        case UNSIGNED_SHORT_5_6_5:
            return ArrayData::Uint16;
        case INT:
            return ArrayData::Int32;
        case FLOAT:
            return ArrayData::Float32;
        default:
            return ArrayData::Uint32;
        }
    }

    // Turns the unpack parameters into byte offsets and strides and refuses what cannot be
    // addressed. The layout is written just before the successful return, so a failed call leaves
    // the caller's struct as it was. An empty upload needs 0 bytes but still has to pass the skip
    // checks.
    bool ComputeUnpackLayout(uint32_t format, uint32_t type, uint32_t width, uint32_t height, uint32_t depth,
                             bool is3D, const PixelStore& store, UnpackLayout& layout) noexcept
    {
        using namespace formats_detail;
        if (store.alignment < 0 || store.rowLength < 0 || store.imageHeight < 0 || store.skipPixels < 0 ||
            store.skipRows < 0 || store.skipImages < 0)
            return false;
        const uint64_t pixel = PixelSize(format, type);
        if (pixel == 0 || TypeSize(type) == 0)
            return false;
        // A zero row length means that rows are as wide as the upload. A zero alignment is read as
        // 1, which also keeps the division below from dividing by zero.
        const uint64_t rowLength = store.rowLength != 0 ? uint64_t(store.rowLength) : width;
        const uint64_t alignment = store.alignment != 0 ? uint64_t(store.alignment) : 1;
        // Every size below is at most 2^32 x 2^31 x 16: products are taken in
        // 128 bits and refused when they leave 64.
        using Wide = unsigned __int128;
        // Rounds each row up to the alignment. Five RGB byte pixels take 15 bytes, which alignment
        // 4 makes 16.
        const Wide rowStride = (Wide(pixel) * rowLength + alignment - 1) / alignment * alignment;
        Wide imageStride;
        uint64_t imageHeight;
        uint64_t skippedImages;
        if (is3D && store.imageHeight != 0)
        {
            imageHeight = uint64_t(store.imageHeight);
            imageStride = rowStride * imageHeight;
            skippedImages = uint64_t(store.skipImages);
        }
        else
        {
            // Two-dimensional uploads ignore the image height and skipped images, even if the
            // caller has them set for later 3D calls.
            imageHeight = height;
            imageStride = rowStride * height;
            skippedImages = is3D ? uint64_t(store.skipImages) : 0;
        }
        const Wide offset = Wide(pixel) * uint64_t(store.skipPixels) + Wide(skippedImages) * imageStride +
                            rowStride * uint64_t(store.skipRows);
        // Images and rows before the last count with their full stride, but the last row counts
        // without padding. The 5-pixel RGB rows above, three high, need 16 + 16 + 15 = 47 bytes,
        // so a buffer that ends right after the last pixel is accepted. The zero test also
        // protects the subtractions, which are unsigned.
        Wide required = 0;
        if (width != 0 && height != 0 && depth != 0)
            required = offset + imageStride * (depth - 1) + rowStride * (height - 1) + Wide(width) * pixel;
        // The byte count has to fit 32 bits. The strides are tested separately because they may
        // not show in it: with a depth of 1, or with nothing to upload, the image stride adds
        // nothing to the total.
        if (required > 0xFFFFFFFFu || rowStride > UINT64_MAX || imageStride > UINT64_MAX || offset > UINT64_MAX)
            return false;
        // The skipped and uploaded pixels must fit in one row: with a row length of 8 and a width
        // of 5, at most 3 may be skipped. With the row length left at 0, any skipped pixel is
        // refused.
        if (uint64_t(store.skipPixels) + width > rowLength)
            return false;
        // The same rule for rows within an image, needed in 3D because skipping too far would run
        // into the next image. In 2D, skipped rows simply move the start.
        if (is3D && uint64_t(store.skipRows) + height > imageHeight)
            return false;
        layout.rowStride = uint64_t(rowStride);
        layout.imageStride = uint64_t(imageStride);
        layout.offset = uint64_t(offset);
        layout.bytesRequired = uint64_t(required);
        return true;
    }

    // Reads one client pixel into a neutral form: floats for normalized, float and depth data,
    // integers for integer formats and stencil. Channels that a layout does not carry may stay as
    // the caller passed them; UNSIGNED_SHORT_5_6_5, for example, sets three floats and nothing
    // else.
    void DecodeClientPixel(uint32_t format, uint32_t type, const uint8_t* source, PixelValue& value) noexcept
    {
        using namespace formats_detail;
        float* f = value.floats;
        int32_t* n = value.integers;
        switch (type)
        {
        case UNSIGNED_SHORT_4_4_4_4:
        {
            const uint32_t v = Load16(source);
            f[0] = float((v >> 12) & 15) / 15.0f;
            f[1] = float((v >> 8) & 15) / 15.0f;
            f[2] = float((v >> 4) & 15) / 15.0f;
            f[3] = float(v & 15) / 15.0f;
            break;
        }
        case UNSIGNED_SHORT_5_5_5_1:
        {
            const uint32_t v = Load16(source);
            f[0] = float((v >> 11) & 31) / 31.0f;
            f[1] = float((v >> 6) & 31) / 31.0f;
            f[2] = float((v >> 1) & 31) / 31.0f;
            f[3] = float(v & 1);
            break;
        }
        case UNSIGNED_SHORT_5_6_5:
        {
            const uint32_t v = Load16(source);
            f[0] = float((v >> 11) & 31) / 31.0f;
            f[1] = float((v >> 5) & 63) / 63.0f;
            f[2] = float(v & 31) / 31.0f;
            break;
        }
        case UNSIGNED_INT_2_10_10_10_REV:
        {
            const uint32_t v = Load32(source);
            // This layout serves both RGB10_A2 and RGB10_A2UI, so floats and raw integers are both
            // filled and Pack takes the one its storage needs. Red sits in the lowest bits, the
            // reverse of the 16-bit packed types above.
            const uint32_t fields[4] = {v & 1023, (v >> 10) & 1023, (v >> 20) & 1023, v >> 30};
            for (int i = 0; i < 3; ++i)
                f[i] = float(fields[i]) / 1023.0f;
            f[3] = float(fields[3]) / 3.0f;
            for (int i = 0; i < 4; ++i)
                n[i] = int32_t(fields[i]);
            break;
        }
        case UNSIGNED_INT_24_8:
        {
            const uint32_t v = Load32(source);
            // Client data has depth in the upper 24 bits and stencil in the low byte, while D24S8
            // storage puts depth low and stencil high. Passing through channel 0 and integer 1
            // swaps them, so these words cannot be copied directly.
            f[0] = float(double(v >> 8) / 16777215.0);
            n[1] = int32_t(v & 0xFF);
            return;
        }
        case UNSIGNED_INT_10F_11F_11F_REV:
        {
            const uint32_t v = Load32(source);
            f[0] = DecodeSmallFloat(v & 0x7FF, 6);
            f[1] = DecodeSmallFloat((v >> 11) & 0x7FF, 6);
            f[2] = DecodeSmallFloat(v >> 22, 5);
            break;
        }
        case UNSIGNED_INT_5_9_9_9_REV:
        {
            const uint32_t v = Load32(source);
            // The three 9-bit mantissas share one exponent; 24 is the bias of 15 plus the 9
            // mantissa bits. With exponent 16 and mantissa 256 the value is 256 x 2^-8 = 1.
            const float scale = std::ldexp(1.0f, int(v >> 27) - 24);
            f[0] = float(v & 511) * scale;
            f[1] = float((v >> 9) & 511) * scale;
            f[2] = float((v >> 18) & 511) * scale;
            break;
        }
        case FLOAT_32_UNSIGNED_INT_24_8_REV:
            f[0] = AsFloat(Load32(source));
            n[1] = int32_t(Load32(source + 4));
            return;
        default:
        {
            const uint32_t count = FormatComponents(format);
            const uint32_t size = TypeSize(type);
            if (count == 0 || size == 0)
                return;
            // Components are gathered in client order first and moved to their channels below,
            // because ALPHA and the luminance formats do not map component i to channel i.
            float decoded[4] = {0, 0, 0, 1};
            int32_t integers[4] = {0, 0, 0, 1};
            bool keepIntegers[4] = {false, false, false, false};
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint8_t* p = source + i * size;
                integers[i] = n[i];
                switch (type)
                {
                case BYTE:
                {
                    const int8_t v = int8_t(*p);
                    // Two's complement has one more negative value than positive, so -128 would
                    // give less than -1. It is held at -1, the same result as -127.
                    decoded[i] = v / 127.0f < -1.0f ? -1.0f : v / 127.0f;
                    integers[i] = v;
                    break;
                }
                case UNSIGNED_BYTE:
                    decoded[i] = *p / 255.0f;
                    integers[i] = *p;
                    break;
                case SHORT:
                {
                    const int16_t v = int16_t(Load16(p));
                    decoded[i] = v / 32767.0f < -1.0f ? -1.0f : v / 32767.0f;
                    integers[i] = v;
                    break;
                }
                case UNSIGNED_SHORT:
                    decoded[i] = Load16(p) / 65535.0f;
                    integers[i] = Load16(p);
                    break;
                case INT:
                    decoded[i] = float(int32_t(Load32(p)));
                    integers[i] = int32_t(Load32(p));
                    break;
                case UNSIGNED_INT:
                    // A float cannot hold 32 significant bits, so the division is done in double
                    // and rounded once at the end.
                    decoded[i] = float(double(Load32(p)) / 4294967295.0);
                    integers[i] = int32_t(Load32(p));
                    break;
                case FLOAT:
                    decoded[i] = AsFloat(Load32(p));
                    // Float input has no integer reading. The mark leaves the caller's integer
                    // channels untouched instead of overwriting them with a meaningless value.
                    keepIntegers[i] = true;
                    break;
                case HALF_FLOAT:
                case HALF_FLOAT_OES:
                    decoded[i] = HalfToFloat(Load16(p));
                    keepIntegers[i] = true;
                    break;
                default:
                    return;
                }
            }
            switch (format)
            {
            case DEPTH_COMPONENT:
                f[0] = decoded[0];
                return;
            // The single component belongs in the alpha channel, and colour becomes black.
            case ALPHA:
                f[0] = f[1] = f[2] = 0.0f;
                f[3] = decoded[0];
                n[0] = n[1] = n[2] = 0;
                if (!keepIntegers[0])
                    n[3] = integers[0];
                return;
            case LUMINANCE:
            case LUMINANCE_ALPHA:
                // The luminance value is spread over red, green and blue, so later steps such as
                // premultiplying need no special case for it. The second component, if there is
                // one, is alpha.
                f[0] = f[1] = f[2] = decoded[0];
                f[3] = format == LUMINANCE ? 1.0f : decoded[1];
                if (!keepIntegers[0])
                    n[0] = n[1] = n[2] = integers[0];
                if (format == LUMINANCE)
                    n[3] = 1;
                else if (!keepIntegers[1])
                    n[3] = integers[1];
                return;
            default:
                break;
            }
            static constexpr float FloatFill[4] = {0, 0, 0, 1};
            static constexpr int32_t IntegerFill[4] = {0, 0, 0, 1};
            // Channels beyond the client's components get 0, or 1 for alpha: a RED pixel of 0.5
            // becomes (0.5, 0, 0, 1).
            for (uint32_t i = 0; i < 4; ++i)
            {
                if (i < count)
                {
                    f[i] = decoded[i];
                    if (!keepIntegers[i])
                        n[i] = integers[i];
                }
                else
                {
                    f[i] = FloatFill[i];
                    n[i] = IntegerFill[i];
                }
            }
            return;
        }
        }
    }

    // Writes one pixel of PixelSize(format, type) bytes. Normalized types clamp and round, integer
    // formats keep the low bits of each integer channel, and FLOAT and HALF_FLOAT are not clamped.
    // An unknown format or type leaves the destination as it was.
    void EncodeClientPixel(uint32_t format, uint32_t type, const PixelValue& value, uint8_t* destination) noexcept
    {
        using namespace formats_detail;
        const float* f = value.floats;
        const int32_t* n = value.integers;
        switch (type)
        {
        case UNSIGNED_SHORT_4_4_4_4:
            Store16(destination, uint16_t(Quantize(f[0], 15) << 12 | Quantize(f[1], 15) << 8 |
                                          Quantize(f[2], 15) << 4 | Quantize(f[3], 15)));
            return;
        case UNSIGNED_SHORT_5_5_5_1:
            Store16(destination, uint16_t(Quantize(f[0], 31) << 11 | Quantize(f[1], 31) << 6 |
                                          Quantize(f[2], 31) << 1 | Quantize(f[3], 1)));
            return;
        case UNSIGNED_SHORT_5_6_5:
            Store16(destination,
                    uint16_t(Quantize(f[0], 31) << 11 | Quantize(f[1], 63) << 5 | Quantize(f[2], 31)));
            return;
        case UNSIGNED_INT_2_10_10_10_REV:
            // RGB10_A2UI shares this type with the normalized format, so the format must choose
            // between raw integers and scaled floats.
            if (IsIntegerFormat(format))
                Store32(destination, (uint32_t(n[0]) & 1023) | (uint32_t(n[1]) & 1023) << 10 |
                                         (uint32_t(n[2]) & 1023) << 20 | (uint32_t(n[3]) & 3) << 30);
            else
                Store32(destination, Quantize(f[0], 1023) | Quantize(f[1], 1023) << 10 |
                                         Quantize(f[2], 1023) << 20 | Quantize(f[3], 3) << 30);
            return;
        case UNSIGNED_INT_10F_11F_11F_REV:
            Store32(destination,
                    EncodeSmallFloat(f[0], 6) | EncodeSmallFloat(f[1], 6) << 11 | EncodeSmallFloat(f[2], 5) << 22);
            return;
        // No bytes are written for these three types. ImageSourceCombinations has no row that uses
        // them, so its triples do not arrive here.
        case UNSIGNED_INT_24_8:
        case UNSIGNED_INT_5_9_9_9_REV:
        case FLOAT_32_UNSIGNED_INT_24_8_REV:
            return;
        default:
            break;
        }
        const uint32_t count = FormatComponents(format);
        const uint32_t size = TypeSize(type);
        if (count == 0 || size == 0)
            return;
        // Undoes the channel placement of DecodeClientPixel: ALPHA reads channel 3, and the second
        // component of LUMINANCE_ALPHA is alpha, not green. Plain LUMINANCE reads red.
        int channels[4] = {0, 1, 2, 3};
        if (format == ALPHA)
            channels[0] = 3;
        else if (format == LUMINANCE_ALPHA)
            channels[1] = 3;
        const bool integer = IsIntegerFormat(format);
        for (uint32_t i = 0; i < count; ++i)
        {
            const int c = channels[i];
            uint8_t* p = destination + i * size;
            const float x = f[c];
            const int32_t v = n[c];
            switch (type)
            {
            // Signed normalized values round half away from zero: -0.5 is -63.5 and becomes -64.
            // The intermediate cast to int8_t is needed because a negative float cannot be cast
            // directly to an unsigned type with a defined result.
            case BYTE:
                *p = integer ? uint8_t(v) : uint8_t(int8_t(std::round(ClampSigned(x) * 127.0f)));
                break;
            case UNSIGNED_BYTE:
                *p = integer ? uint8_t(v) : uint8_t(Quantize(x, 255));
                break;
            case SHORT:
                Store16(p, integer ? uint16_t(v) : uint16_t(int16_t(std::round(ClampSigned(x) * 32767.0f))));
                break;
            case UNSIGNED_SHORT:
                Store16(p, integer ? uint16_t(v) : uint16_t(Quantize(x, 65535)));
                break;
            case INT:
            {
                int32_t out = v;
                if (!integer)
                {
                    // Truncated toward zero; out-of-range values and NaN saturate.
                    if (x != x)
                        out = 0;
                    else if (x >= 2147483647.0f)
                        out = INT32_MAX;
                    else if (x <= -2147483648.0f)
                        out = INT32_MIN;
                    else
                        out = int32_t(x);
                }
                Store32(p, uint32_t(out));
                break;
            }
            case UNSIGNED_INT:
                // Quantize is not used here because its float arithmetic would turn 4294967295
                // into 2^32, which no longer fits. Double holds the value exactly.
                Store32(p, integer ? uint32_t(v) : uint32_t(double(Clamp01(x)) * 4294967295.0 + 0.5));
                break;
            case FLOAT:
                Store32(p, FloatBits(x));
                break;
            case HALF_FLOAT:
            case HALF_FLOAT_OES:
                Store16(p, FloatToHalf(x));
                break;
            default:
                return;
            }
        }
    }

    // Writes one texel of TexelSize bytes. Where the storage has more channels than the format,
    // the extra ones get fixed values, 0 for colour and 1 for alpha, so the texel reads as the
    // format defines. sRGB bytes are stored in their encoded form; no curve is applied.
    void InternalFormat::Pack(const PixelValue& value, uint8_t* destination) const noexcept
    {
        using namespace formats_detail;
        const float* f = value.floats;
        const int32_t* n = value.integers;
        switch (storage)
        {
        case Storage::RGBA8:
        case Storage::SRGBA8:
        {
            // In a luminance format the three colour channels already hold the same value, so each
            // is quantized with the luminance size. The declared sizes also limit precision:
            // RGB565 snaps to 5, 6 and 5 bits before filling its bytes.
            const uint8_t bits[3] = {luminanceBits != 0 ? luminanceBits : redBits,
                                     luminanceBits != 0 ? luminanceBits : greenBits,
                                     luminanceBits != 0 ? luminanceBits : blueBits};
            const bool alphaOnly = format == ALPHA;
            for (int i = 0; i < 3; ++i)
                destination[i] = alphaOnly || bits[i] == 0 ? 0 : QuantizeToByte(f[i], bits[i]);
            destination[3] = alphaBits == 0 ? 255 : QuantizeToByte(f[3], alphaBits);
            return;
        }
        case Storage::R8:
            destination[0] = uint8_t(Quantize(f[0], 255));
            return;
        case Storage::RGB10A2:
            Store32(destination, Quantize(f[0], 1023) | Quantize(f[1], 1023) << 10 | Quantize(f[2], 1023) << 20 |
                                     Quantize(f[3], 3) << 30);
            return;
        case Storage::RGBA16F:
        {
            float channels[4] = {f[0], f[1], f[2], f[3]};
            // ALPHA and luminance formats are left out because their component count does not say
            // which channels they use. LUMINANCE_ALPHA has 2, and filling from index 2 would erase
            // blue and replace the real alpha with 1.
            if (luminanceBits == 0 && format != ALPHA)
            {
                static constexpr float Fill[4] = {0, 0, 0, 1};
                for (uint32_t i = components; i < 4; ++i)
                    channels[i] = Fill[i];
            }
            for (int i = 0; i < 4; ++i)
            {
                // Normalized storage clamps by its nature, but a half float does not, so signed
                // normalized formats must be clamped here. True float formats keep their range.
                const float x = componentType == ComponentType::SignedNormalized ? ClampSigned(channels[i]) : channels[i];
                Store16(destination + 2 * i, FloatToHalf(x));
            }
            return;
        }
        case Storage::Integer:
        {
            if ((integerLayout & 0x40) != 0)
            {
                Store32(destination, (uint32_t(n[0]) & 1023) | (uint32_t(n[1]) & 1023) << 10 |
                                         (uint32_t(n[2]) & 1023) << 20 | (uint32_t(n[3]) & 3) << 30);
                return;
            }
            uint32_t words[4] = {0, 0, 0, 0};
            // Traced for RG16I, layout 0x12A: the width is 8 << 1 = 16 and the count 2, so the
            // channels (-1, 2) give 0xFFFF | 2 << 16 = 0x0002FFFF in one word. Widths of 8, 16 and
            // 32 all divide 32, so a field does not straddle two words.
            const uint32_t width = 8u << ((integerLayout >> 3) & 3);
            // The 32-bit case is separate because shifting a 32-bit value by 32 is undefined.
            const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
            const uint32_t count = integerLayout & 7;
            for (uint32_t i = 0; i < count && i < 4; ++i)
            {
                const uint32_t bit = i * width;
                if (bit / 32 < 4)
                    words[bit / 32] |= (uint32_t(n[i]) & mask) << (bit % 32);
            }
            for (uint32_t i = 0; i < integerWords && i < 4; ++i)
                Store32(destination + 4 * i, words[i]);
            return;
        }
        case Storage::D16:
            Store16(destination, uint16_t(Quantize(f[0], 65535)));
            return;
        case Storage::D24S8:
        {
            // Needs double: in float, 16777215 + 0.5 rounds to 16777216, which takes 25 bits, and
            // a depth of 1 would spill into the stencil byte.
            const uint32_t depth = uint32_t(double(Clamp01(f[0])) * 16777215.0 + 0.5);
            // Formats without stencil bits store 0 in that byte, whatever the pixel value holds.
            const uint32_t stencil = stencilBits != 0 ? (uint32_t(n[1]) & 0xFF) : 0;
            Store32(destination, depth | stencil << 24);
            return;
        }
        case Storage::D32F:
            Store32(destination, FloatBits(Clamp01(f[0])));
            return;
        case Storage::D32FS8:
            Store32(destination, FloatBits(Clamp01(f[0])));
            Store32(destination + 4, uint32_t(n[1]) & 0xFF);
            return;
        default:
            return;
        }
    }

    // The reverse of Pack, working from stored texels to the neutral form. Storages fill the part
    // that fits them: colour storages set floats, Integer sets integers and D24S8 sets depth in
    // float 0 and stencil in integer 1. The remaining members keep the caller's values.
    void InternalFormat::Unpack(const uint8_t* source, PixelValue& value) const noexcept
    {
        using namespace formats_detail;
        float* f = value.floats;
        int32_t* n = value.integers;
        switch (storage)
        {
        case Storage::RGBA8:
        case Storage::SRGBA8:
            for (int i = 0; i < 4; ++i)
                f[i] = source[i] / 255.0f;
            break;
        case Storage::R8:
            f[0] = source[0] / 255.0f;
            f[1] = 0.0f;
            f[2] = 0.0f;
            f[3] = 1.0f;
            break;
        case Storage::RGB10A2:
        {
            const uint32_t v = Load32(source);
            const uint32_t fields[4] = {v & 1023, (v >> 10) & 1023, (v >> 20) & 1023, v >> 30};
            for (int i = 0; i < 3; ++i)
                f[i] = float(fields[i]) / 1023.0f;
            f[3] = float(fields[3]) / 3.0f;
            for (int i = 0; i < 4; ++i)
                n[i] = int32_t(fields[i]);
            break;
        }
        case Storage::RGBA16F:
            for (int i = 0; i < 4; ++i)
                f[i] = HalfToFloat(Load16(source + 2 * i));
            break;
        case Storage::Integer:
        {
            // Missing integer channels read as (0, 0, 0, 1), so defaults are set before the stored
            // channels overwrite them. A one-channel texel holding 7 gives (7, 0, 0, 1).
            n[0] = n[1] = n[2] = 0;
            n[3] = 1;
            const bool isSigned = (integerLayout & 0x20) != 0;
            if ((integerLayout & 0x40) != 0)
            {
                const uint32_t v = Load32(source);
                n[0] = int32_t(v & 1023);
                n[1] = int32_t((v >> 10) & 1023);
                n[2] = int32_t((v >> 20) & 1023);
                n[3] = int32_t(v >> 30);
                break;
            }
            uint32_t words[4] = {0, 0, 0, 0};
            for (uint32_t i = 0; i < integerWords && i < 4; ++i)
                words[i] = Load32(source + 4 * i);
            const uint32_t width = 8u << ((integerLayout >> 3) & 3);
            const uint32_t count = integerLayout & 7;
            for (uint32_t i = 0; i < count && i < 4; ++i)
            {
                const uint32_t bit = i * width;
                if (bit / 32 >= 4)
                    break;
                uint32_t field = words[bit / 32] >> (bit % 32);
                if (width < 32)
                {
                    field &= (1u << width) - 1;
                    // Copies the sign bit into the bits above the field. A signed 16-bit 0xFFFF
                    // becomes 0xFFFFFFFF and so -1; the unsigned formats skip this and give 65535.
                    if (isSigned && (field & (1u << (width - 1))) != 0)
                        field |= ~((1u << width) - 1);
                }
                n[i] = int32_t(field);
            }
            break;
        }
        case Storage::D16:
            f[0] = Load16(source) / 65535.0f;
            break;
        case Storage::D24S8:
        {
            const uint32_t v = Load32(source);
            f[0] = float(double(v & 0xFFFFFF) / 16777215.0);
            n[1] = int32_t(v >> 24);
            break;
        }
        case Storage::D32F:
            f[0] = AsFloat(Load32(source));
            break;
        case Storage::D32FS8:
            f[0] = AsFloat(Load32(source));
            n[1] = int32_t(Load32(source + 4) & 0xFF);
            break;
        default:
            return;
        }
        // Covers the normalized and float types and leaves integer, depth and stencil alone. The
        // comparison depends on the order in which ComponentType declares its values, so a type
        // inserted there could change who passes.
        if (componentType <= ComponentType::Float)
        {
            if (luminanceBits == 0 && format != ALPHA)
            {
                // Absent channels are forced to fixed values whatever the wider storage contains.
                // Luminance formats also declare 0 green and blue bits, but their stored copies
                // are real, hence the test above.
                if (greenBits == 0)
                    f[1] = 0.0f;
                if (blueBits == 0)
                    f[2] = 0.0f;
            }
            if (alphaBits == 0)
                f[3] = 1.0f;
        }
    }

    // Converts one image of the layout into tightly packed texels and returns the number of rows
    // done, or 0 when format, type or storage has no size. It does no bounds checks: the source
    // must cover the layout and the destination width x rows x TexelSize bytes. The image stride
    // is not used, so a 3D upload needs one call per image.
    uint64_t InternalFormat::ConvertFromClient(uint32_t format, uint32_t type, const uint8_t* source,
                                               const UnpackLayout& layout, uint32_t width, uint32_t rows, bool flipY,
                                               bool premultiply, uint8_t* destination) const noexcept
    {
        using namespace formats_detail;
        const uint64_t texel = TexelSize();
        const uint64_t pixel = PixelSize(format, type);
        if (texel == 0 || pixel == 0)
            return 0;
        // A row copy is valid only if client bytes and texels are identical. RGBA4 also uses RGBA8
        // storage, but its values must be reduced to 4 bits first, so the bit counts are part of
        // the test.
        const bool copyRows = storage == Storage::RGBA8 && redBits == 8 && alphaBits == 8 && format == RGBA &&
                              type == UNSIGNED_BYTE && !premultiply;
        // Integer texels are not fractions of 1, so multiplying them by alpha has no meaning and
        // the request is ignored for them.
        const bool multiply = premultiply && !IsInteger();
        const uint8_t* base = source + layout.offset;
        for (uint64_t i = 0; i < rows; ++i)
        {
            // Flipping changes which source row is read; the output is written from the top in
            // both cases. With 3 rows, output row 0 reads source row 2. Source and destination
            // must therefore not overlap.
            const uint64_t row = flipY ? rows - 1 - i : i;
            const uint8_t* in = base + row * layout.rowStride;
            uint8_t* out = destination + i * width * texel;
            if (copyRows)
            {
                std::memcpy(out, in, uint64_t(width) * 4);
                continue;
            }
            for (uint32_t x = 0; x < width; ++x)
            {
                PixelValue value;
                DecodeClientPixel(format, type, in + x * pixel, value);
                if (multiply)
                {
                    // Done on floats before packing, so that the result is rounded once, in the
                    // destination's precision.
                    for (int c = 0; c < 3; ++c)
                        value.floats[c] *= value.floats[3];
                }
                Pack(value, out + x * texel);
            }
        }
        return rows;
    }

    // Converts count consecutive texels into consecutive client pixels, with no row padding on
    // either side; a caller with padded rows calls it once per row.
    void InternalFormat::ConvertToClient(const uint8_t* source, uint64_t count, uint32_t format, uint32_t type,
                                         uint8_t* destination) const noexcept
    {
        using namespace formats_detail;
        const uint64_t texel = TexelSize();
        const uint64_t pixel = PixelSize(format, type);
        if (texel == 0 || pixel == 0)
            return;
        // The green size rules out LUMINANCE_ALPHA, which has 8 alpha bits and RGBA8 storage too
        // but declares no green. The alpha size rules out the RGB formats.
        if (storage == Storage::RGBA8 && greenBits == 8 && alphaBits == 8 && format == RGBA && type == UNSIGNED_BYTE)
        {
            std::memcpy(destination, source, count * 4);
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            PixelValue value;
            Unpack(source + i * texel, value);
            EncodeClientPixel(format, type, value, destination + i * pixel);
        }
    }

    // Converts RGBA8 pixels in place: decode to linear light, apply a matrix, encode again. Alpha
    // is untouched, and colours must not be premultiplied, because the curve is not linear. A
    // target of 1 selects Display P3 and any other target sRGB; the source value just serves to
    // detect that nothing has to change.
    void ConvertColorSpace(uint8_t* pixels, uint64_t count, uint8_t from, uint8_t to) noexcept
    {
        using namespace formats_detail;
        if (from == to)
            return;
        static const SrgbCurve curve;
        static constexpr double ToDisplayP3[3][3] = {
            {0.8224621, 0.177538, 0.0}, {0.0331941, 0.9668058, 0.0}, {0.0170827, 0.0723974, 0.9105199}};
        static constexpr double ToSrgb[3][3] = {
            {1.22494, -0.2249404, 0.0}, {-0.0420569, 1.042057, 0.0}, {-0.0196376, -0.0786361, 1.098274}};
        // Going to Display P3, sRGB red (255, 0, 0) becomes about (234, 51, 35). In the other
        // direction pure P3 red gives a red above 1 and negative green and blue, which EncodeSrgb
        // clips back to (255, 0, 0).
        const double(*matrix)[3] = to == 1 ? ToDisplayP3 : ToSrgb;
        for (uint64_t i = 0; i < count; ++i)
        {
            uint8_t* p = pixels + i * 4;
            // All three channels are read before any is written, since each output depends on
            // every input.
            const double linear[3] = {curve.values[p[0]], curve.values[p[1]], curve.values[p[2]]};
            for (int c = 0; c < 3; ++c)
                p[c] = EncodeSrgb(matrix[c][0] * linear[0] + matrix[c][1] * linear[1] + matrix[c][2] * linear[2]);
        }
    }

    // Takes a decoded RGBA image to the bytes of a texture level. It goes through the client
    // format and type on purpose-made intermediate buffers, so the precision of a type such as
    // UNSIGNED_SHORT_4_4_4_4 applies even when the storage is finer. Throws OutOfMemory if the
    // size arithmetic would overflow; a source without pixels gives zeroed texels of the right
    // size.
    void ConvertImageSource(const ImageSourceOptions& options, const InternalFormat& record, uint32_t format,
                            uint32_t type, const ImageSource& source, core::Array<uint8_t>& bytes)
    {
        using namespace formats_detail;
        const uint32_t width = source.width;
        const uint32_t height = source.height;
        // Every buffer below holds at most 16 bytes per pixel.
        if (uint64_t(width) * height > UINT64_MAX / 16)
            throw core::OutOfMemory();
        bytes.Resize(record.ImageSize(width, height));
        if (bytes.IsEmpty())
            return;
        if (source.pixels == nullptr)
        {
            std::memset(bytes.Data(), 0, bytes.Count());
            return;
        }
        // An ImageBitmap brings its own alpha choice and is not flipped here, so the unpack
        // options for these two count for other sources alone. The colour space option applies to
        // both.
        const bool premultiply = source.isImageBitmap ? source.bitmapPremultiply : options.premultiplyAlpha;
        const bool flip = source.isImageBitmap ? false : options.flipY;

        // 1 and 2: the source as RGBA8 in the chosen alpha form and colour space.
        const uint64_t pixels = uint64_t(width) * height;
        core::Array<uint8_t> rgba;
        rgba.Resize(pixels * 4);
        auto unpremultiply = [](uint8_t* p)
        {
            const uint32_t a = p[3];
            // Alpha 0 would divide by zero, and alpha 255 changes nothing. In between, colour 100
            // at alpha 200 becomes 100 * 255 / 200 = 127; a colour larger than its alpha would
            // exceed a byte and is held at 255.
            if (a > 0 && a < 255)
            {
                for (int c = 0; c < 3; ++c)
                {
                    const uint32_t v = uint32_t(p[c]) * 255 / a;
                    p[c] = uint8_t(v < 255 ? v : 255);
                }
            }
        };
        // Rounds to nearest by adding 127 before the division: 127 at alpha 200 gives (25400 +
        // 127) / 255 = 100, which undoes the example above.
        auto multiply = [](uint8_t* p)
        {
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((uint32_t(p[c]) * p[3] + 127) / 255);
        };
        for (uint32_t y = 0; y < height; ++y)
        {
            std::memcpy(rgba.Data() + uint64_t(y) * width * 4, source.pixels + y * source.rowStride, uint64_t(width) * 4);
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* p = rgba.Data() + (uint64_t(y) * width + x) * 4;
                // The colour conversion needs straight alpha, so premultiplied input is divided
                // first and multiplied again afterwards if wanted. Without it, pixels already in
                // the wanted form are left as copied, because a round trip through 8 bits loses
                // precision.
                if (options.displayP3)
                {
                    if (source.premultiplied)
                        unpremultiply(p);
                    ConvertColorSpace(p, 1, 0, 1);
                    if (premultiply)
                        multiply(p);
                }
                else if (premultiply)
                {
                    if (!source.premultiplied)
                        multiply(p);
                }
                else if (source.premultiplied)
                    unpremultiply(p);
            }
        }

        // 3: into the client (format, type).
        const uint32_t pixel = PixelSize(format, type);
        if (pixel == 0)
        {
            std::memset(bytes.Data(), 0, bytes.Count());
            return;
        }
        core::Array<uint8_t> client;
        client.Resize(pixels * pixel);
        // Integer formats take the bytes as they are, with pixel equal to the component count, so
        // RED_INTEGER copies just red. The general path would not work: unpacking RGBA8 sets
        // floats, while encoding an integer format reads the integer channels.
        if (type == UNSIGNED_BYTE && IsIntegerFormat(format))
        {
            for (uint64_t i = 0; i < pixels; ++i)
                std::memcpy(client.Data() + i * pixel, rgba.Data() + i * 4, pixel);
        }
        else
        {
            // Not tested for null because UnsizedRows contains this pair. The record's task here
            // is to describe the temporary RGBA8 buffer.
            const InternalFormat* rgba8 = FindUnsizedFormat(RGBA, UNSIGNED_BYTE);
            for (uint32_t y = 0; y < height; ++y)
                rgba8->ConvertToClient(rgba.Data() + uint64_t(y) * width * 4, width, format, type,
                                       client.Data() + uint64_t(y) * width * pixel);
        }

        // 4: into the destination's storage.
        UnpackLayout layout;
        // The client buffer was written without padding, so the stride is exactly one row of
        // pixels whatever alignment the caller uses for its own uploads.
        layout.rowStride = uint64_t(width) * pixel;
        layout.imageStride = layout.rowStride * height;
        layout.offset = 0;
        layout.bytesRequired = client.Count();
        // Premultiplying is passed as false since the alpha form was settled earlier, and a second
        // multiplication would darken the image. The flip is left to this last step, so the
        // earlier buffers stay in source order.
        record.ConvertFromClient(format, type, client.Data(), layout, width, height, flip, false, bytes.Data());
    }
}
