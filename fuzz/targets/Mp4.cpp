// MP4 files, progressive and fragmented, as media elements and MediaSource parse them.
#include "ByteStream.h"

#include "browser/media/MP4Parser.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::AppendMedia<browser::media::MP4Parser>(data, size);
}
