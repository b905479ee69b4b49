/*
 * Maps the interface's texture formats to DXGI formats, using a table for format and colour space
 * pairs and a switch for depth-stencil views. A pair without an entry is logged and raises, so
 * neither function returns DXGI_FORMAT_UNKNOWN. To accept a new pair for textures, it is enough to
 * add or fill in a table row.
 */
#include "vyr/g3d/d3d11/FormatMapping.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"

namespace vyr::g3d::d3d11
{
    namespace
    {
        // UNKNOWN can mark a refused pair because no accepted pair maps to it.
        constexpr DXGI_FORMAT Refused = DXGI_FORMAT_UNKNOWN;

        struct FormatRow
        {
            uint8_t code;
            // Indexed with the numeric value of the colour space, so the columns must keep the
            // order of that enumeration.
            DXGI_FORMAT bySpace[4]; // SRGB, Linear, ExtendedLinear, Raw
        };

        // Depth formats exist only in Raw; extended linear only for 16-bit floats.
        constexpr FormatRow Rows[] = {
            {3, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, Refused, DXGI_FORMAT_R8G8B8A8_UNORM}},
            {6, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, Refused, DXGI_FORMAT_R8G8B8A8_UNORM}},
            {9, {Refused, DXGI_FORMAT_R8_UNORM, Refused, DXGI_FORMAT_R8_UNORM}},
            {10, {Refused, DXGI_FORMAT_R16_UNORM, Refused, DXGI_FORMAT_R16_UNORM}},
            {11, {Refused, DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, Refused, Refused}},
            {12, {Refused, DXGI_FORMAT_R10G10B10A2_UNORM, Refused, Refused}},
            {13,
             {Refused, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
            {14, {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM, Refused, Refused}},
            {15, {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM, Refused, Refused}},
            {16, {DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM, Refused, Refused}},
            {17, {DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM, Refused, Refused}},
            {18, {DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM, Refused, Refused}},
            {19, {DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM, Refused, Refused}},
            {20, {DXGI_FORMAT_BC7_UNORM_SRGB, DXGI_FORMAT_BC7_UNORM, Refused, Refused}},
            {27, {Refused, DXGI_FORMAT_R32_UINT, Refused, DXGI_FORMAT_R32_UINT}},
            {28, {Refused, Refused, Refused, DXGI_FORMAT_D16_UNORM}},
            {29, {Refused, Refused, Refused, DXGI_FORMAT_D24_UNORM_S8_UINT}},
            {30, {Refused, Refused, Refused, DXGI_FORMAT_D32_FLOAT}},
            {31, {Refused, Refused, Refused, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}},
        };
    }

    // Walks the table until a row has the code and a usable cell. Code 9 in space 1 gives
    // R8_UNORM; in space 0 its cell is refused, no other row has that code, and the search runs
    // out into the log line and the exception.
    DXGI_FORMAT MapTextureFormat(TextureFormat format, ColourSpace colourSpace)
    {
        const unsigned code = unsigned(format);
        const unsigned space = unsigned(colourSpace);
        // Keeps the column index inside the four cells; a larger value ends in the same refusal as
        // an unknown format.
        if (space <= 3)
        {
            for (const FormatRow& row : Rows)
            {
                if (row.code == code && row.bySpace[space] != Refused)
                    return row.bySpace[space];
            }
        }
        CORE_LOG_ERROR(core::FormatToString("unsupported or invalid texture format {0} cs:{1}", code, space));
        core::ThrowInvalidArgument();
    }

    // Returns the same four formats as the depth rows of the table. The two have to stay in step,
    // or a depth texture and its view would be made in different formats.
    DXGI_FORMAT MapDepthFormat(TextureFormat format)
    {
        switch (format)
        {
        case TextureFormat::D16:
            return DXGI_FORMAT_D16_UNORM;
        case TextureFormat::D24S8:
            return DXGI_FORMAT_D24_UNORM_S8_UINT;
        case TextureFormat::D32F:
            return DXGI_FORMAT_D32_FLOAT;
        case TextureFormat::D32FS8:
            return DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
        default:
            break;
        }
        CORE_LOG_ERROR(core::FormatToString("unsupported or invalid texture format {0}", unsigned(format)));
        core::ThrowInvalidArgument();
    }
}
