/*
 * Gives the GL numbers one typed home, so that case labels and comparisons can use names at no
 * run-time cost. The values are fixed by the GL and WebGL standards and reach a context as plain
 * numbers, so none may be renumbered. All share the type uint32_t: the compiler will not object
 * when a pixel type is passed where a format belongs. The namespace keeps names such as BYTE and
 * INT apart from like-named types elsewhere, but it cannot stop a macro of the same name.
 */
#pragma once

// The GL and WebGL enumerants that the WebGL context, its formats and its
// device name in code, by their standard names and values. Only constants:
// nothing here is checked or converted.

#include <cstdint>

namespace browser::webgl::gl
{
    // Errors.
    inline constexpr uint32_t NO_ERROR = 0;
    inline constexpr uint32_t INVALID_ENUM = 0x0500;
    inline constexpr uint32_t INVALID_VALUE = 0x0501;
    inline constexpr uint32_t INVALID_OPERATION = 0x0502;
    inline constexpr uint32_t OUT_OF_MEMORY = 0x0505;
    inline constexpr uint32_t INVALID_FRAMEBUFFER_OPERATION = 0x0506;
    // WebGL's own error, with no counterpart among the GL errors above.
    inline constexpr uint32_t CONTEXT_LOST_WEBGL = 0x9242;

    // Pixel types.
    inline constexpr uint32_t BYTE = 0x1400;
    inline constexpr uint32_t UNSIGNED_BYTE = 0x1401;
    inline constexpr uint32_t SHORT = 0x1402;
    inline constexpr uint32_t UNSIGNED_SHORT = 0x1403;
    inline constexpr uint32_t INT = 0x1404;
    inline constexpr uint32_t UNSIGNED_INT = 0x1405;
    inline constexpr uint32_t FLOAT = 0x1406;
    inline constexpr uint32_t HALF_FLOAT = 0x140B;
    // The same 16-bit float data as HALF_FLOAT under another number: WebGL 1's half-float
    // extension uses this one, WebGL 2 the other. A test for half floats has to accept both.
    inline constexpr uint32_t HALF_FLOAT_OES = 0x8D61;
    inline constexpr uint32_t UNSIGNED_SHORT_4_4_4_4 = 0x8033;
    inline constexpr uint32_t UNSIGNED_SHORT_5_5_5_1 = 0x8034;
    // One 16-bit word per pixel, first component in the top bits: 0xF800 is full red.
    inline constexpr uint32_t UNSIGNED_SHORT_5_6_5 = 0x8363;
    // REV puts the first component in the lowest bits: red is bits 0 to 9 and alpha bits 30 to 31,
    // so 0x3FF is full red with zero alpha.
    inline constexpr uint32_t UNSIGNED_INT_2_10_10_10_REV = 0x8368;
    inline constexpr uint32_t UNSIGNED_INT_24_8 = 0x84FA;
    inline constexpr uint32_t UNSIGNED_INT_10F_11F_11F_REV = 0x8C3B;
    inline constexpr uint32_t UNSIGNED_INT_5_9_9_9_REV = 0x8C3E;
    // Eight bytes per pixel: a float depth, then a word whose low 8 bits are the stencil.
    inline constexpr uint32_t FLOAT_32_UNSIGNED_INT_24_8_REV = 0x8DAD;

    // Client and base formats.
    inline constexpr uint32_t DEPTH_COMPONENT = 0x1902;
    inline constexpr uint32_t STENCIL = 0x1802;
    inline constexpr uint32_t RED = 0x1903;
    inline constexpr uint32_t ALPHA = 0x1906;
    inline constexpr uint32_t RGB = 0x1907;
    inline constexpr uint32_t RGBA = 0x1908;
    // Samples as (L, L, L, 1), whereas RED gives (R, 0, 0, 1), so the two are not interchangeable
    // even though each has one channel.
    inline constexpr uint32_t LUMINANCE = 0x1909;
    inline constexpr uint32_t LUMINANCE_ALPHA = 0x190A;
    inline constexpr uint32_t RG = 0x8227;
    // The INTEGER formats skip normalisation: a byte of 255 reads as 255, not 1.0.
    inline constexpr uint32_t RG_INTEGER = 0x8228;
    inline constexpr uint32_t RED_INTEGER = 0x8D94;
    inline constexpr uint32_t RGB_INTEGER = 0x8D98;
    inline constexpr uint32_t RGBA_INTEGER = 0x8D99;
    inline constexpr uint32_t DEPTH_STENCIL = 0x84F9;
    inline constexpr uint32_t SRGB_EXT = 0x8C40;
    inline constexpr uint32_t SRGB_ALPHA_EXT = 0x8C42;

    // Sized internal formats.
    inline constexpr uint32_t R8 = 0x8229;
    // Signed bytes map to -1.0 to 1.0; -128 and -127 both give -1.0.
    inline constexpr uint32_t R8_SNORM = 0x8F94;
    inline constexpr uint32_t R16F = 0x822D;
    inline constexpr uint32_t R32F = 0x822E;
    inline constexpr uint32_t R8UI = 0x8232;
    // Values do not follow the list's order, so a range test between two names is no way to
    // classify a format.
    inline constexpr uint32_t R8I = 0x8231;
    inline constexpr uint32_t R16UI = 0x8234;
    inline constexpr uint32_t R16I = 0x8233;
    inline constexpr uint32_t R32UI = 0x8236;
    inline constexpr uint32_t R32I = 0x8235;
    inline constexpr uint32_t RG8 = 0x822B;
    inline constexpr uint32_t RG8_SNORM = 0x8F95;
    inline constexpr uint32_t RG16F = 0x822F;
    inline constexpr uint32_t RG32F = 0x8230;
    inline constexpr uint32_t RG8UI = 0x8238;
    inline constexpr uint32_t RG8I = 0x8237;
    inline constexpr uint32_t RG16UI = 0x823A;
    inline constexpr uint32_t RG16I = 0x8239;
    inline constexpr uint32_t RG32UI = 0x823C;
    inline constexpr uint32_t RG32I = 0x823B;
    inline constexpr uint32_t RGB8 = 0x8051;
    inline constexpr uint32_t SRGB8 = 0x8C41;
    inline constexpr uint32_t RGB565 = 0x8D62;
    inline constexpr uint32_t RGB8_SNORM = 0x8F96;
    // These small floats have no sign bit, so negative colours cannot be stored.
    inline constexpr uint32_t R11F_G11F_B10F = 0x8C3A;
    inline constexpr uint32_t RGB9_E5 = 0x8C3D;
    inline constexpr uint32_t RGB16F = 0x881B;
    inline constexpr uint32_t RGB32F = 0x8815;
    inline constexpr uint32_t RGB8UI = 0x8D7D;
    inline constexpr uint32_t RGB8I = 0x8D8F;
    inline constexpr uint32_t RGB16UI = 0x8D77;
    inline constexpr uint32_t RGB16I = 0x8D89;
    inline constexpr uint32_t RGB32UI = 0x8D71;
    inline constexpr uint32_t RGB32I = 0x8D83;
    inline constexpr uint32_t RGBA8 = 0x8058;
    inline constexpr uint32_t SRGB8_ALPHA8 = 0x8C43;
    inline constexpr uint32_t RGBA8_SNORM = 0x8F97;
    inline constexpr uint32_t RGB5_A1 = 0x8057;
    inline constexpr uint32_t RGBA4 = 0x8056;
    inline constexpr uint32_t RGB10_A2 = 0x8059;
    inline constexpr uint32_t RGBA16F = 0x881A;
    inline constexpr uint32_t RGBA32F = 0x8814;
    inline constexpr uint32_t RGBA8UI = 0x8D7C;
    inline constexpr uint32_t RGBA8I = 0x8D8E;
    inline constexpr uint32_t RGB10_A2UI = 0x906F;
    inline constexpr uint32_t RGBA16UI = 0x8D76;
    inline constexpr uint32_t RGBA16I = 0x8D88;
    inline constexpr uint32_t RGBA32UI = 0x8D70;
    inline constexpr uint32_t RGBA32I = 0x8D82;
    inline constexpr uint32_t DEPTH_COMPONENT16 = 0x81A5;
    inline constexpr uint32_t DEPTH_COMPONENT24 = 0x81A6;
    inline constexpr uint32_t DEPTH_COMPONENT32F = 0x8CAC;
    inline constexpr uint32_t DEPTH24_STENCIL8 = 0x88F0;
    inline constexpr uint32_t DEPTH32F_STENCIL8 = 0x8CAD;
    inline constexpr uint32_t STENCIL_INDEX8 = 0x8D48;

    // S3TC compressed formats.
    inline constexpr uint32_t COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0;
    // Same 8-byte 4x4 blocks as the RGB form, but a block's three-colour mode can yield
    // transparent texels.
    inline constexpr uint32_t COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
    // DXT3 and DXT5 take 16 bytes per block, with partial blocks rounded up: 5x5 texels need 2x2
    // blocks, 64 bytes.
    inline constexpr uint32_t COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
    inline constexpr uint32_t COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
    inline constexpr uint32_t COMPRESSED_SRGB_S3TC_DXT1_EXT = 0x8C4C;
    // Only colour is sRGB-encoded; alpha stays linear.
    inline constexpr uint32_t COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT = 0x8C4D;
    inline constexpr uint32_t COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT = 0x8C4E;
    inline constexpr uint32_t COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT = 0x8C4F;
}
