#pragma once

// Test support of the AV1 decoder tests: OBUs of written headers, a packet
// list of them, a decoder whose DecodePacket runs inside a task of a
// scheduler (as the base runs it), and the outcome of one call.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/tests/support/PacketList.h"
#include "vyr/video/av1/AV1Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace vyr::video::av1::test
{
    inline Bytes SequenceObu(const SequenceFields& fields) { return Obu(ObuSequenceHeader, WriteSequenceHeader(fields)); }
    inline Bytes FrameHeaderObu(const SequenceHeader& sequence, const FrameFields& fields)
    {
        return Obu(ObuFrameHeader, WriteFrameHeader(sequence, fields));
    }
    // A one-tile group: the tile's bytes as they are.
    inline Bytes TileGroupObu(const Bytes& tile = Bytes(8, 0)) { return Obu(ObuTileGroup, tile); }
    inline Bytes TemporalDelimiter() { return Obu(ObuTemporalDelimiter, {}); }

    inline Bytes Join(std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // Threads cost a lot to start under Wine: one scheduler for the cases
    // that do not choose their workers.
    inline core::AsyncScheduler& SharedAv1Scheduler()
    {
        static core::AsyncScheduler scheduler(2);
        return scheduler;
    }

    // What one DecodePacket call gave.
    struct PacketOutcome
    {
        core::RCPtr<ChainedDecoder::State> state;
        core::RCPtr<DecodedPicture> picture;
        std::string refusal;

        const AV1Decoder::DecoderState& State() const
        {
            return *static_cast<const AV1Decoder::DecoderState*>(state.Get());
        }
    };

    // Calls DecodePacket directly, packet by packet. The base never asked
    // for these packets, so the frames' tasks find their run unwanted and
    // stop: only what the packet walk itself does is seen.
    struct PacketWalker
    {
        vyr::test::PacketList packets;
        std::unique_ptr<AV1Decoder> decoder;
        core::AsyncScheduler& scheduler = SharedAv1Scheduler();

        explicit PacketWalker(std::vector<Bytes> list)
        {
            packets.packets = std::move(list);
            decoder = std::make_unique<AV1Decoder>(&packets, &scheduler);
        }

        PacketOutcome Decode(uint64_t index, const ChainedDecoder::State* previous)
        {
            PacketOutcome outcome;
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    outcome.refusal = Refusal([&] {
                        const ChainedDecoder::PacketTicket ticket{index, 0};
                        core::RCPtr<DecodedPicture> picture[1];
                        outcome.state = decoder->DecodePacket(yielder, &ticket, previous, picture);
                        outcome.picture = picture[0];
                    });
                })
                .Wait();
            return outcome;
        }

        // Every packet in order, each from the state the one before left.
        std::vector<PacketOutcome> DecodeAll()
        {
            std::vector<PacketOutcome> outcomes;
            core::RCPtr<ChainedDecoder::State> state;
            for (uint64_t i = 0; i < packets.packets.size(); ++i)
            {
                outcomes.push_back(Decode(i, state.Get()));
                state = outcomes.back().state;
            }
            return outcomes;
        }
    };
}
