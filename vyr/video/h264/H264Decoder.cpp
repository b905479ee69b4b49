/*
 * Refuses H.264: the constructor and DecodePacket both end in the one helper that throws
 * core::FeatureNotSupported, and ThrowBadFormat turns a message into this namespace's BadFormat.
 */
#include "vyr/video/h264/H264Decoder.h"

#include "core/Exception.h"

namespace vyr::video::h264
{
    namespace
    {
        [[noreturn]] void ThrowH264NotSupported()
        {
            throw core::FeatureNotSupported("H.264 is decoded only by a library built with the patented features");
        }
    }

    H264Decoder::H264Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler)
        : ChainedDecoder(reader, scheduler)
    {
        // Only the base is complete here, so this throw runs the base's destructor but not
        // ~H264Decoder.
        ThrowH264NotSupported();
    }

    H264Decoder::~H264Decoder()
    {
        WaitForTasks();
        delete[] m_buffer;
    }

    core::RCPtr<ChainedDecoder::State> H264Decoder::DecodePacket(core::AsyncYielder&, const PacketTicket*,
                                                                 const State*, core::RCPtr<DecodedPicture>*)
    {
        ThrowH264NotSupported();
    }

    void H264Decoder::ThrowBadFormat(const core::String& message)
    {
        throw BadFormat(message);
    }
}
