// Picture files as an <img> decodes them: sniffed and decoded by the page's picture decoding (PNG,
// JPEG, GIF, WebP), EXIF orientation included.
#include "FuzzInput.h"

#include "browser/graphics/PictureDecoding.h"
#include "vyr/graphics/Image.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // DecodePicture turns every failure into false; an exception escaping it is a finding.
    vyr::graphics::Image image;
    browser::graphics::DecodePicture(data, size, image);
    return 0;
}
