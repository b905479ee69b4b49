#include "vyr/graphics/webp/Lossy.h"

#include "core/Exception.h"

namespace vyr::graphics::webp
{
    void DecodeLossyImage(const uint8_t*, uint64_t, const uint8_t*, uint64_t, DecodedImage&)
    {
        throw core::NotImplemented("lossy WebP pictures are not supported yet");
    }
}
