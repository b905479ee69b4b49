#pragma once

// The exceptions of the video decoders: vyr::video::VideoException is the
// base of every codec's BadFormat ("BadFormat: message"); UnsupportedCodec
// names a codec or profile no decoder takes; DecodeCancelled tells a caller
// that the decode it waited for was abandoned.

#include "core/Exception.h"

namespace vyr::video
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(VideoException, ::core::Exception, "VideoException");
    CORE_EXCEPTION_WITH_MESSAGE(UnsupportedCodec, VideoException, "UnsupportedCodec");
    CORE_EXCEPTION_NO_MESSAGE(DecodeCancelled, ::core::Exception, "DecodeCancelled");
}
