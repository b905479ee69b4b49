#pragma once

// vyr::video::h264::H264Decoder: the decoder slot of H.264 tracks. This
// build has no H.264 decoding: constructing one always throws
// core::FeatureNotSupported, so an H.264 track never gets a working decoder.

#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/VideoException.h"

#include <cstdint>

namespace vyr::video::h264
{
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::video::VideoException, "BadFormat");

    class H264Decoder : public ChainedDecoder
    {
    public:
        // Throws core::FeatureNotSupported after the base is built.
        H264Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler);
        ~H264Decoder() override;

    protected:
        core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                        const State* previous, core::RCPtr<DecodedPicture>* pictures) override;
        [[noreturn]] void ThrowBadFormat(const core::String& message) override;

    private:
        uint8_t* m_buffer = nullptr;
    };
}
