// The video decoder base under a small stand-in codec: frames of shown
// packets only, chains back to key packets, failures running down a chain,
// cancellation, FindFrame, DecodeInto's checks, and the picture's task list
// with WaitForFrame.

#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/h264/H264Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chained_decoder_tests
{
namespace
{
    using vyr::video::ChainedDecoder;
    using vyr::video::DecodedPicture;
    using vyr::video::PictureResult;

    // The codec's own error type. It derives from VideoException and reports the kind "BadFormat",
    // which the tests compare.
    CORE_EXCEPTION_ALWAYS_MESSAGE(StandInBadFormat, ::vyr::video::VideoException, "BadFormat");

    // One packet of the stand-in codec.
    struct StandInPacket
    {
        // A packet with all defaults is an ordinary one: it builds on its predecessor, is shown
        // and decodes at once.
        bool key = false;
        bool shown = true;
        bool fails = false;
        // The packet's decode yields until the test lets it go.
        bool holds = false;
        // The packet queues work of its own that yields until let go, then
        // asks whether its run is current.
        bool works = false;
    };

    // A track made of flags alone. Timestamps go by packet, hidden ones included, 40 apart, so a
    // frame's time depends on its packet's number and not on the frame's. The decoder keeps a
    // pointer to the track and reads the packets while it decodes, so the track must outlive it
    // and stay unchanged.
    class StandInTrack : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<StandInPacket> packets;

        uint32_t ColourDescription() const override { return 0x0100; }
        uint64_t PacketCount() const override { return packets.size(); }
        int64_t PacketTimestamp(uint64_t index) const override { return int64_t(index) * 40; }
        uint64_t PacketSize(uint64_t) const override { return 1; }
        void ReadPacket(uint64_t, uint64_t, uint64_t, uint8_t*) const override {}
    };

    // Each packet's picture is 4 x 2 with every luma sample equal to the
    // number of packets decoded in its chain.
    class StandInDecoder : public ChainedDecoder
    {
    public:
        // What one packet hands to the next: how many packets of the chain have been decoded so
        // far. It becomes the luma value, so a picture shows how long a chain it was built on.
        struct Count : State
        {
            uint8_t value = 0;
        };

        // Copies the key and shown flags into the base's tables once, here. The base finds frames
        // and chains by these tables, so a packet added to the track later would not be known to
        // it.
        StandInDecoder(StandInTrack* track, core::AsyncScheduler* scheduler)
            : ChainedDecoder(track, scheduler), m_track(track)
        {
            core::Array<uint8_t> keys, shown;
            core::Array<vyr::video::VideoFrameSize> sizes;
            for (const StandInPacket& packet : track->packets)
            {
                keys.PushBack(packet.key ? 1 : 0);
                shown.PushBack(packet.shown ? 1 : 0);
                sizes.PushBack({4, 2});
            }
            SetPacketTables(keys, shown, sizes, nullptr);
        }
        // The wait has to be in this destructor: tasks call DecodePacket and use the mutex and the
        // list below, which are gone by the time the base's destructor runs. A test with a packet
        // that holds or works must call Release first, or the wait does not end.
        ~StandInDecoder() override { WaitForTasks(); }

        using ChainedDecoder::NewPicture;

        // The packets in the order their decoding began, failed ones included. It returns a copy
        // made under the lock, because scheduler threads may still be appending.
        std::vector<uint64_t> Decoded()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            return m_decoded;
        }
        // Lets go of every held packet and all queued work at once, for good. There is no way to
        // hold again, so a test that needs a second hold needs a new decoder.
        void Release() { __atomic_store_n(&m_released, true, __ATOMIC_RELEASE); }
        // 0 while the packet's work runs, then 1 (current) or 2 (not).
        int WorkAnswer() const { return __atomic_load_n(&m_workAnswer, __ATOMIC_ACQUIRE); }

    protected:
        core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket, const State* previous,
                                        core::RCPtr<DecodedPicture>* pictures) override
        {
            const StandInPacket& packet = m_track->packets[ticket->packet];
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                // Noted before the hold, so that a test can wait until the packet is inside
                // DecodePacket and stuck there.
                m_decoded.push_back(ticket->packet);
            }
            // Yields instead of blocking, which leaves the scheduler's thread free for the other
            // tasks while the packet is held.
            while (packet.holds && !__atomic_load_n(&m_released, __ATOMIC_ACQUIRE))
                yielder.Yield();
            if (packet.fails)
                throw StandInBadFormat("a stand-in failure");
            if (packet.works)
            {
                // The work can still be running after DecodePacket has returned, so it takes the
                // ticket by value and not by the pointer.
                const PacketTicket copy = *ticket;
                DispatchWork(ticket, [this, copy](core::AsyncYielder& worker) {
                    while (!__atomic_load_n(&m_released, __ATOMIC_ACQUIRE))
                        worker.Yield();
                    // Asked only after the release, so a Cancel made before Release shows in the
                    // answer. The release store pairs with the acquire load in WorkAnswer.
                    __atomic_store_n(&m_workAnswer, IsCurrent(&copy) ? 1 : 2, __ATOMIC_RELEASE);
                });
            }
            core::RCPtr<Count> count(new Count);
            // A key packet has no previous state and starts at 1; the packets after it give 2, 3
            // and so on. The cast holds because every state this decoder is handed was made here
            // as a Count.
            count->value = uint8_t((previous != nullptr ? static_cast<const Count*>(previous)->value : 0) + 1);
            // A 4 by 2 picture stored without padding, as one row of blocks with 8 bits a sample.
            // Chroma at 128 makes it plain grey, so the luma value alone decides the converted
            // colour.
            pictures[0] = core::RCPtr<DecodedPicture>(new DecodedPicture(4, 2, 4, 2, 1, 8, true));
            std::memset(pictures[0]->planes[0].Data(), count->value, pictures[0]->planes[0].Count());
            std::memset(pictures[0]->planes[1].Data(), 128, pictures[0]->planes[1].Count());
            std::memset(pictures[0]->planes[2].Data(), 128, pictures[0]->planes[2].Count());
            return core::RCPtr<State>(std::move(count));
        }
        // Gives errors found by the base the same type as the codec's own, so callers see one kind
        // for both.
        [[noreturn]] void ThrowBadFormat(const core::String& message) override { throw StandInBadFormat(message); }

    private:
        // Not owned. Of the members below, the mutex guards only the list; the flag and the answer
        // are plain variables that must be touched through the atomic built-ins alone, since tasks
        // and the test thread share them.
        StandInTrack* m_track;
        std::mutex m_mutex;
        std::vector<uint64_t> m_decoded;
        bool m_released = false;
        int m_workAnswer = 0;
    };

    // The result of one request: on success the first luma sample with both strings empty, on
    // failure a value of -1 with the exception's kind and message.
    struct Outcome
    {
        int value = -1;
        std::string kind;
        std::string message;
    };

    // Requests one frame and waits for it. GetPicture needs a yielder and so must run inside a
    // task. The exception is caught in there and turned into strings, and the Wait keeps the
    // captured locals alive until the task is done.
    Outcome AskFor(core::AsyncScheduler& scheduler, ChainedDecoder& decoder, uint64_t frame)
    {
        Outcome outcome;
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                try
                {
                    PictureResult result;
                    decoder.GetPicture(yielder, frame, result);
                    // The first luma sample is the number of packets in the chain up to this one.
                    outcome.value = result.picture->planes[0][0];
                }
                catch (const core::Exception& exception)
                {
                    outcome.kind = exception.Kind();
                    outcome.message = core::test::Std(exception.Message());
                }
            })
            .Wait();
        return outcome;
    }

    // Returned by value: a test must keep it in a variable, because the decoder stores the track's
    // address.
    StandInTrack MakeTrack(std::initializer_list<StandInPacket> packets)
    {
        StandInTrack track;
        track.packets = packets;
        return track;
    }

    const StandInPacket Key{true, true, false, false};
    const StandInPacket Inter{false, true, false, false};

    TEST(ChainedDecoder, FramesAreTheShownPacketsDecodedAlongTheirChain)
    {
        core::AsyncScheduler scheduler(2);
        StandInTrack track = MakeTrack({Key, {false, false, false, false}, Inter});
        StandInDecoder decoder(&track, &scheduler);
        // Three packets but two frames: packet 1 is hidden. It gets no frame number, yet it is
        // decoded, since packet 2 builds on it.
        ASSERT_EQ(decoder.FrameCount(), 2u);
        // Frame 1 is packet 2, hence 2 * 40 = 80.
        EXPECT_EQ(decoder.FrameTimestamp(1), 80);
        // Frame 1 is packet 2: packets 0, 1 and 2 decode in order.
        EXPECT_EQ(AskFor(scheduler, decoder, 1).value, 3);
        EXPECT_EQ(decoder.Decoded(), (std::vector<uint64_t>{0, 1, 2}));
        // Packet 2 stays decoded (the chain's end): no new decode.
        EXPECT_EQ(AskFor(scheduler, decoder, 1).value, 3);
        EXPECT_EQ(decoder.Decoded().size(), 3u);
        // Valid frames are 0 and 1. A number past the end raises the same error from a direct
        // query and from a request inside a task.
        EXPECT_THROW(decoder.FrameSize(2), core::OutOfBounds);
        EXPECT_EQ(AskFor(scheduler, decoder, 2).kind, "OutOfBounds");
    }

    TEST(ChainedDecoder, FailuresRunDownTheChainToTheNextKeyPacket)
    {
        core::AsyncScheduler scheduler(2);
        // All packets are shown, so frame and packet numbers agree. Packet 3 fails, and packet 4
        // cannot be built without it. Packet 5 is a key packet and starts a new chain at 1, so
        // packet 6 gives 2.
        StandInTrack track = MakeTrack({Key, Inter, Inter, {false, true, true, false}, Inter, Key, Inter});
        StandInDecoder decoder(&track, &scheduler);
        struct Case
        {
            uint64_t frame;
            int value;
            const char* message;
        };
        const Case cases[] = {
            {2, 3, ""},
            {3, -1, "a stand-in failure"},
            {4, -1, "a stand-in failure"},
            {5, 1, ""},
            {6, 2, ""},
        };
        for (const Case& c : cases)
        {
            const Outcome outcome = AskFor(scheduler, decoder, c.frame);
            EXPECT_EQ(outcome.value, c.value) << "frame " << c.frame;
            EXPECT_EQ(outcome.message, c.message) << "frame " << c.frame;
            // Packet 4 never fails by itself; it must report the kind and message of the failure
            // it inherits.
            EXPECT_EQ(outcome.kind, c.value < 0 ? "BadFormat" : "") << "frame " << c.frame;
        }

        // A chain without a key packet before it.
        StandInTrack orphan = MakeTrack({Inter, Inter});
        // Without a key packet the chain has no start. The request must end with an error instead
        // of decoding from nothing.
        StandInDecoder orphans(&orphan, &scheduler);
        EXPECT_EQ(AskFor(scheduler, orphans, 1).message, "no key frame before the frame");
    }

    TEST(ChainedDecoder, CancelledWorkIsStaleUntilItEnds)
    {
        core::AsyncScheduler scheduler(2);
        // Packet 0 holds: packet 1's task waits for it when the request is
        // cancelled, and finds itself unwanted at its next check.
        StandInTrack track = MakeTrack({{true, true, false, true}, Inter});
        StandInDecoder decoder(&track, &scheduler);
        Outcome outcome;
        // Queued by hand, because AskFor returns only once the request is over and this one has to
        // be cancelled midway.
        auto request = scheduler.EnqueueTask([&](core::AsyncYielder& yielder) {
            try
            {
                PictureResult result;
                decoder.GetPicture(yielder, 1, result);
                outcome.value = result.picture->planes[0][0];
            }
            catch (const core::Exception& exception)
            {
                outcome.kind = exception.Kind();
            }
        });
        // Waits until packet 0 is being decoded and held. Cancelling earlier could find no work
        // running, and then nothing would be stale.
        while (decoder.Decoded().empty())
            std::this_thread::yield();
        EXPECT_FALSE(decoder.HasStaleWork());
        decoder.Cancel();
        EXPECT_TRUE(decoder.HasStaleWork());
        // Packet 0 yields until this call, so the stale work cannot end before it and the loop
        // below would never finish.
        decoder.Release();
        request.Wait();
        EXPECT_EQ(outcome.kind, "DecodeCancelled");
        // The request may come back with its error before the cancelled tasks have ended, so their
        // end is awaited separately before the states are read.
        while (decoder.HasStaleWork())
            std::this_thread::yield();
        EXPECT_EQ(decoder.PacketStateOf(1), ChainedDecoder::Cancelled);
        // Asked again, it decodes from packet 0, which was kept.
        EXPECT_EQ(AskFor(scheduler, decoder, 1).value, 2);
        EXPECT_EQ(decoder.Decoded(), (std::vector<uint64_t>{0, 1}));
    }

    TEST(ChainedDecoder, FindFramePicksTheLastFrameNotAfterTheTime)
    {
        core::AsyncScheduler scheduler(1);
        StandInTrack track = MakeTrack({Key, Inter, Inter});
        StandInDecoder decoder(&track, &scheduler);
        // Frames start at 0, 40 and 80. Time 79 still belongs to frame 1, a time before the first
        // frame gives 0, and one past the end gives the last frame.
        const std::pair<int64_t, uint64_t> cases[] = {{-5, 0}, {0, 0}, {40, 1}, {79, 1}, {1000, 2}};
        for (const auto& [time, frame] : cases)
            EXPECT_EQ(decoder.FindFrame(time), frame) << "time " << time;
        StandInTrack empty;
        StandInDecoder none(&empty, &scheduler);
        // An empty track gives 0 as well, so the result alone does not prove that there is a frame
        // to ask for.
        EXPECT_EQ(none.FindFrame(100), 0u);
    }

    TEST(ChainedDecoder, DecodeIntoChecksTheImageBeforeDecoding)
    {
        core::AsyncScheduler scheduler(1);
        StandInTrack track = MakeTrack({Key});
        StandInDecoder decoder(&track, &scheduler);
        struct Case
        {
            vyr::graphics::PixelFormat format;
            unsigned width;
            bool accepted;
        };
        // The picture is 4 by 2. The first image has the wrong format, the second is a pixel too
        // narrow and the third fits. The accepted case must come last: the decoder is shared by
        // all three, and its list has to be still empty for the refused ones.
        for (const Case& c : {Case{vyr::graphics::PixelFormat::R8G8B8, 4, false},
                              Case{vyr::graphics::PixelFormat::R8G8B8A8, 3, false},
                              Case{vyr::graphics::PixelFormat::R8G8B8A8, 4, true}})
        {
            vyr::graphics::Image image(c.format, c.width, 2);
            std::string kind;
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    try
                    {
                        decoder.DecodeInto(yielder, 0, image);
                    }
                    catch (const core::Exception& exception)
                    {
                        kind = exception.Kind();
                    }
                })
                .Wait();
            EXPECT_EQ(kind, c.accepted ? "" : "InvalidArgument");
            // A refused image costs no decoding: the check comes before any packet is touched.
            EXPECT_EQ(decoder.Decoded().size(), c.accepted ? 1u : 0u);
            if (c.accepted)
            {
                // Luma 1 and neutral chroma, full range (the track's colour
                // bytes): grey level 1.
                EXPECT_EQ(image.Pixels()[0], 1);
                EXPECT_EQ(image.Pixels()[3], 255);
            }
        }
    }

    TEST(DecodedPicture, WaitForFrameTakesTheFirstTaskThatCoversTheRows)
    {
        core::AsyncScheduler scheduler(2);
        // 33 by 17 visible samples, stored as 48 by 32, in three rows. Strides and plane sizes
        // follow the stored size, and chroma is halved both ways: 48 / 2 = 24 and 32 / 2 = 16.
        core::RCPtr<DecodedPicture> picture(new DecodedPicture(33, 17, 48, 32, 3, 8, true));
        EXPECT_EQ(picture->strides[DecodedPicture::U], 24u);
        EXPECT_EQ(picture->planeRows[DecodedPicture::V], 16u);
        EXPECT_EQ(picture->planes[DecodedPicture::Y].Count(), 48u * 32u);
        std::vector<core::detail::AsyncTaskHandle<void>> rows;
        for (uint32_t i = 1; i <= 3; ++i)
        {
            rows.push_back(scheduler.EnqueueTask([](core::AsyncYielder&) {}));
            // Task i stands for the first i rows being finished. The tasks do nothing; only the
            // row counts given with them matter here.
            picture->AddTask(rows.back(), i);
        }
        struct Case
        {
            uint32_t needed;
            uint32_t known;
        };
        // A need of 0 still takes the first task, and a need of 7, beyond the last task, settles
        // for the last one's 3. The answer is how far the picture is now known to be finished,
        // which can be more or less than was asked for.
        for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{3, 3}, Case{7, 3}})
        {
            uint32_t known = 0;
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) { known = picture->WaitForFrame(yielder, scheduler, c.needed); })
                .Wait();
            EXPECT_EQ(known, c.known) << "needed " << c.needed;
        }
        // A failed picture refuses its readers.
        picture->failed = 1;
        std::string message;
        scheduler
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                try
                {
                    picture->WaitForFrame(yielder, scheduler, 1);
                }
                catch (const vyr::video::VideoException& exception)
                {
                    message = core::test::Std(exception.Message());
                }
            })
            .Wait();
        EXPECT_EQ(message, "a frame this one depends on could not be decoded");
    }

    TEST(ChainedDecoder, AnH264DecoderNeverExists)
    {
        core::AsyncScheduler scheduler(1);
        StandInTrack track = MakeTrack({Key});
        std::string message;
        try
        {
            // The constructor itself throws, whatever the track holds, so no decoder object ever
            // comes to be. Any other exception type would leave the test uncaught and fail it.
            vyr::video::h264::H264Decoder decoder(&track, &scheduler);
        }
        catch (const core::FeatureNotSupported& exception)
        {
            message = core::test::Std(exception.Message());
        }
        EXPECT_EQ(message, "H.264 is decoded only by a library built with the patented features");
    }

    TEST(ChainedDecoder, PicturesOfOneSizeReuseThePlanesOfPicturesThatAreGone)
    {
        core::AsyncScheduler scheduler(1);
        StandInTrack track = MakeTrack({Key});
        // Declared outside the block so that it outlives the decoder.
        core::RCPtr<DecodedPicture> outliving;
        {
            StandInDecoder decoder(&track, &scheduler);
            core::RCPtr<DecodedPicture> first = decoder.NewPicture(33, 17, 48, 32, 2, 8);
            EXPECT_EQ(first->planes[DecodedPicture::U].Count(), 24u * 16u);
            EXPECT_EQ(first->rowCount, 2);
            const uint8_t* const luma = first->planes[DecodedPicture::Y].Data();
            // The planes go back to the pool only when the last reference to the picture is
            // dropped. With the first picture still held, the second would have to get other
            // memory.
            first.Release();
            core::RCPtr<DecodedPicture> second = decoder.NewPicture(33, 17, 48, 32, 2, 8);
            // The same address means the memory was used again. The pointer is only compared,
            // never read through.
            EXPECT_EQ(second->planes[DecodedPicture::Y].Data(), luma);
            core::RCPtr<DecodedPicture> other = decoder.NewPicture(64, 64, 64, 64, 4, 8);
            EXPECT_EQ(other->planes[DecodedPicture::Y].Count(), 64u * 64u);
            EXPECT_NE(other->planes[DecodedPicture::Y].Data(), luma);
            // Ten bits: two bytes a sample.
            EXPECT_EQ(decoder.NewPicture(8, 8, 8, 8, 1, 10)->planes[DecodedPicture::V].Count(), 32u);
            outliving = second;
        }
        // The pool lives as long as a picture that may return planes to it.
        EXPECT_EQ(outliving->planes[DecodedPicture::Y].Count(), 48u * 32u);
        // Hands the planes back with the decoder already destroyed; a pool that belonged to the
        // decoder alone would be gone by now.
        outliving.Release();
    }

    TEST(ChainedDecoder, PendingWorkKeepsAPacketsResultsUntilItEnds)
    {
        core::AsyncScheduler scheduler(2);
        // Each turn needs its own decoder, as Release cannot be taken back.
        for (bool cancel : {false, true})
        {
            StandInTrack track = MakeTrack({{true, true, false, false, true}, Inter});
            StandInDecoder decoder(&track, &scheduler);
            // Packet 1 gets its result while packet 0's work is still running: queued work does
            // not hold up the packets that follow.
            EXPECT_EQ(AskFor(scheduler, decoder, 1).value, 2);
            // Packet 1 is decoded, so packet 0 is needed no more, but its work
            // still runs.
            EXPECT_EQ(decoder.PacketStateOf(0), ChainedDecoder::Decoded);
            // Cancel has to come before Release. The work asks whether it is current right after
            // the release, and the other order would leave the answer to chance.
            if (cancel)
                decoder.Cancel();
            decoder.Release();
            while (decoder.WorkAnswer() == 0)
                std::this_thread::yield();
            // The work stores its answer before its task ends, so the packet's state may change a
            // little later and is awaited on its own.
            while (decoder.HasStaleWork() || decoder.PacketStateOf(0) == ChainedDecoder::Decoded)
                std::this_thread::yield();
            // Work that is not wanted any more hears so, and its chain is
            // cancelled.
            EXPECT_EQ(decoder.WorkAnswer(), cancel ? 2 : 1);
            // Both ways the packet's results are let go when the work ends; the state tells
            // whether the run was finished normally or cancelled.
            EXPECT_EQ(decoder.PacketStateOf(0), cancel ? ChainedDecoder::Cancelled : ChainedDecoder::Idle);
        }
    }

    // A packet whose work outlasts its successor's results is no tip once the work ends: the chain
    // went on from it (the codec's state, with its reference frames, would otherwise stay alive
    // behind the frames being decoded); the chain's real end stays kept.
    TEST(ChainedDecoder, APacketTheChainWentOnFromIsDroppedWhenItsWorkEnds)
    {
        core::AsyncScheduler scheduler(2);
        StandInTrack track = MakeTrack({{true, true, false, false, true}, Inter, Inter});
        StandInDecoder decoder(&track, &scheduler);
        EXPECT_EQ(AskFor(scheduler, decoder, 2).value, 3);
        // Packet 0 is kept by its running work alone. Packet 1 has no such work and was dropped as
        // soon as packet 2 was built on it.
        EXPECT_EQ(decoder.PacketStateOf(0), ChainedDecoder::Decoded);
        EXPECT_EQ(decoder.PacketStateOf(1), ChainedDecoder::Idle);
        decoder.Release();
        // The limit turns a packet that is never dropped into a failed check after ten seconds
        // instead of a test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (decoder.PacketStateOf(0) == ChainedDecoder::Decoded && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Nothing was cancelled, so the work was still current when it ended. Packet 0 is dropped
        // because the chain has moved on, and packet 2, the end of the chain, stays.
        EXPECT_EQ(decoder.WorkAnswer(), 1);
        EXPECT_EQ(decoder.PacketStateOf(0), ChainedDecoder::Idle);
        EXPECT_EQ(decoder.PacketStateOf(2), ChainedDecoder::Decoded);
        // Asked again, the kept end answers without decoding anything.
        EXPECT_EQ(AskFor(scheduler, decoder, 2).value, 3);
        EXPECT_EQ(decoder.Decoded(), (std::vector<uint64_t>{0, 1, 2}));
    }
}
}
