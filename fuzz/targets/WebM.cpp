// WebM and Matroska files as media elements and MediaSource parse them.
#include "ByteStream.h"

#include "browser/media/WebMParser.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::AppendMedia<browser::media::WebMParser>(data, size);
}
