// Source buffer state: coded frame processing (initialization segments, groups, append windows,
// random access points, overlap removal, sequence mode), buffered ranges, removal, the ended
// state, TimeRanges, and a WebM fixture appended through the parser.

#include "ContainerTestSupport.h"

#include "browser/media/SourceBufferState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace source_buffer_state_tests
{
using namespace browser::media;
using media_test::Bytes;
using media_test::ReadFixture;

namespace
{
    constexpr int64_t Ms = 1000000;

    TrackInfo MakeTrack(uint64_t id, uint8_t kind, const char* codec)
    {
        TrackInfo t;
        t.id = id;
        t.kind = kind;
        t.codecId = codec;
        return t;
    }

    InitSegment Init(std::initializer_list<TrackInfo> tracks, double duration = -1)
    {
        InitSegment init;
        for (const TrackInfo& t : tracks)
            init.tracks.PushBack(t);
        init.duration = duration;
        return init;
    }

    struct Buffer
    {
        MediaResource* resource = new MediaResource();
        SourceBufferState* state = resource->AddSourceBuffer(false);
        ~Buffer() { resource->Release(); }

        void Frame(uint64_t track, int64_t pts, int64_t duration, bool key, int64_t dts = INT64_MIN)
        {
            CodedFrame f;
            f.trackId = track;
            f.pts = pts;
            f.dts = dts == INT64_MIN ? pts : dts;
            f.duration = duration;
            f.key = key;
            f.data.PushBack(uint8_t(pts / Ms));
            state->OnCodedFrame(f);
        }
        MediaTrack& Track(size_t i) { return *state->trackBuffers[i].track; }
        std::vector<int64_t> Times(size_t i)
        {
            std::vector<int64_t> out;
            for (const CodedFrame& f : Track(i).frames)
                out.push_back(f.pts / Ms);
            return out;
        }
    };

    std::vector<std::pair<double, double>> Ranges(const TimeRanges& r)
    {
        std::vector<std::pair<double, double>> out;
        for (uint64_t i = 0; i < r.Count(); ++i)
            out.emplace_back(r[i].start, r[i].end);
        return out;
    }

    TEST(SourceBufferState, InitializationSegments)
    {
        {
            Buffer b;
            b.Frame(1, 0, 40 * Ms, true);
            EXPECT_TRUE(b.state->appendError);
        }
        for (bool ignore : {false, true})
        {
            Buffer b;
            b.state->ignoreUnsupportedTracks = ignore;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_MPEG4/ISO/AVC")}));
            EXPECT_TRUE(b.state->appendError) << ignore;
            EXPECT_TRUE(b.state->trackBuffers.IsEmpty());
        }
        {
            // Unsupported tracks are skipped when asked; the duration comes from the first segment.
            Buffer b;
            b.state->ignoreUnsupportedTracks = true;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_MPEG4/ISO/AVC"), MakeTrack(2, 1, "A_OPUS")}, 12.5));
            EXPECT_FALSE(b.state->appendError);
            ASSERT_EQ(b.state->trackBuffers.Count(), 1u);
            EXPECT_EQ(b.resource->duration, 12.5);
            EXPECT_EQ(b.resource->AudioTrack(), &b.Track(0));
            EXPECT_EQ(b.resource->VideoTrack(), nullptr);
        }
        {
            // A second segment with new codecs updates the tracks and wants a key frame next.
            Buffer b;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8"), MakeTrack(2, 1, "A_OPUS")}));
            EXPECT_TRUE(std::isinf(b.resource->duration));
            b.Frame(1, 0, 40 * Ms, true);
            b.state->OnInitSegment(Init({MakeTrack(7, 1, "A_PCM/INT/LIT"), MakeTrack(5, 0, "V_VP9")}));
            EXPECT_FALSE(b.state->appendError);
            EXPECT_TRUE(b.Track(0).info.codecId.EqualsCString("V_VP9"));
            EXPECT_EQ(b.state->trackBuffers[0].trackId, 5u);
            EXPECT_EQ(b.state->trackBuffers[1].trackId, 7u);
            b.Frame(5, 40 * Ms, 40 * Ms, false);
            EXPECT_EQ(b.Track(0).frames.Count(), 1u);
            b.Frame(5, 40 * Ms, 40 * Ms, true);
            EXPECT_EQ(b.Track(0).frames.Count(), 2u);
            // A different number of tracks is refused.
            b.state->OnInitSegment(Init({MakeTrack(5, 0, "V_VP9")}));
            EXPECT_TRUE(b.state->appendError);
        }
    }

    TEST(SourceBufferState, CodedFrameGroupsAndSequenceMode)
    {
        for (uint8_t mode : {uint8_t(SourceBufferState::Segments), uint8_t(SourceBufferState::Sequence)})
        {
            SCOPED_TRACE(int(mode));
            Buffer b;
            b.state->mode = mode;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
            b.Frame(1, 0, 40 * Ms, true);
            b.Frame(1, 40 * Ms, 40 * Ms, false);
            // A jump of more than twice the last duration starts a new group; it needs a key frame.
            b.Frame(1, 1000 * Ms, 40 * Ms, false);
            b.Frame(1, 1040 * Ms, 40 * Ms, true);
            b.Frame(1, 1080 * Ms, 40 * Ms, false);
            if (mode == SourceBufferState::Segments)
                EXPECT_EQ(b.Times(0), (std::vector<int64_t>{0, 40, 1040, 1080}));
            else
            {
                // In sequence mode the new group starts where the last one ended (80 ms, where the
                // dropped frame was placed); the key frame follows it.
                EXPECT_EQ(b.Times(0), (std::vector<int64_t>{0, 40, 120, 160}));
                EXPECT_NEAR(b.state->timestampOffset, -0.92, 1e-9);
            }
        }
    }

    TEST(SourceBufferState, AppendWindowAndOverlaps)
    {
        Buffer b;
        b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
        b.state->appendWindowEnd = 0.1;
        b.Frame(1, 0, 40 * Ms, true);
        b.Frame(1, 40 * Ms, 40 * Ms, false);
        b.Frame(1, 80 * Ms, 40 * Ms, false);  // ends after the window: dropped
        b.state->appendWindowEnd = std::numeric_limits<double>::infinity();
        b.Frame(1, 120 * Ms, 40 * Ms, false);  // dropped until a key frame
        b.Frame(1, 160 * Ms, 40 * Ms, true);
        EXPECT_EQ(b.Times(0), (std::vector<int64_t>{0, 40, 160}));

        // New frames over old ones remove the old frames up to the next old key frame.
        Buffer o;
        o.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
        for (int i = 0; i < 10; ++i)
            o.Frame(1, i * 40 * Ms, 40 * Ms, i % 5 == 0);
        o.state->ResetParserState();
        o.Frame(1, 80 * Ms, 40 * Ms, true);
        EXPECT_EQ(o.Times(0), (std::vector<int64_t>{0, 40, 80, 200, 240, 280, 320, 360}));
    }

    TEST(SourceBufferState, ScriptOffsetsAndSumsAreChecked)
    {
        struct Case
        {
            double offset;
            int64_t pts;
            bool error;
        };
        const Case cases[] = {
            {0.5, 0, false},
            {4.6e9, 0, false},                    // 4.6e18 ns: inside 2^62
            {4.6e9, 4700000000000000000, true},   // the sum leaves 64 bits
            {4.7e9, 0, true},                     // 4.7e18 ns: beyond 2^62
            {5e9, 0, true},             // beyond 2^62 ns
            {-5e9, 0, true},
            {std::numeric_limits<double>::quiet_NaN(), 0, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.offset);
            Buffer b;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
            b.state->timestampOffset = c.offset;
            b.Frame(1, c.pts, 40 * Ms, true);
            EXPECT_EQ(b.state->appendError, c.error);
        }
    }

    TEST(SourceBufferState, BufferedRangesRemovalAndEnd)
    {
        struct Case
        {
            int64_t holeMs;
            size_t ranges;
        };
        for (const Case c : {Case{15, 1}, Case{25, 2}})
        {
            Buffer b;
            b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
            b.Frame(1, 0, 40 * Ms, true);
            b.Frame(1, 40 * Ms, 40 * Ms, false);
            b.Frame(1, (80 + c.holeMs) * Ms, 40 * Ms, false);
            EXPECT_EQ(b.state->Buffered().Count(), c.ranges) << c.holeMs;
        }

        Buffer b;
        b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8"), MakeTrack(2, 1, "A_OPUS")}));
        for (int i = 0; i < 5; ++i)
            b.Frame(1, i * 40 * Ms, 40 * Ms, i == 0);
        for (int i = 0; i < 7; ++i)
            b.Frame(2, i * 20 * Ms, 20 * Ms, true);
        using R = std::vector<std::pair<double, double>>;
        EXPECT_EQ(Ranges(b.state->Buffered()), (R{{0, 0.14}}));
        EXPECT_EQ(Ranges(b.resource->Buffered()), (R{{0, 0.14}}));
        EXPECT_DOUBLE_EQ(b.resource->HighestEndTime(), 0.2);
        // Ended: the shorter track's last range reaches the end of all data.
        b.resource->state = MediaResource::Ended;
        EXPECT_EQ(Ranges(b.resource->Buffered()), (R{{0, 0.2}}));

        for (SourceBufferState::TrackBuffer& tb : b.state->trackBuffers)
            tb.track->RemoveRange(0, std::numeric_limits<int64_t>::max());
        EXPECT_TRUE(b.Track(0).frames.IsEmpty());
        EXPECT_TRUE(b.Track(1).frames.IsEmpty());
        EXPECT_TRUE(b.resource->Buffered().IsEmpty());
    }

    TEST(SourceBufferState, ReorderedFramesAndQueries)
    {
        Buffer b;
        b.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
        // Decode order I P B B: presentation 0, 120, 40, 80.
        b.Frame(1, 0, 40 * Ms, true, -40 * Ms);
        b.Frame(1, 120 * Ms, 40 * Ms, false, 0);
        b.Frame(1, 40 * Ms, 40 * Ms, false, 40 * Ms);
        b.Frame(1, 80 * Ms, 40 * Ms, false, 80 * Ms);
        MediaTrack& t = b.Track(0);
        EXPECT_TRUE(t.reordered);
        const core::Array<uint64_t>& order = t.PresentationOrder();
        EXPECT_EQ((std::vector<uint64_t>(order.begin(), order.end())), (std::vector<uint64_t>{0, 2, 3, 1}));
        EXPECT_EQ(t.FrameAtOrAfter(50 * Ms), 3u);
        EXPECT_EQ(t.FrameAtOrBefore(50 * Ms), 2u);
        EXPECT_EQ(t.FrameAtOrBefore(-1), t.frames.Count());
        EXPECT_EQ(t.FrameAtOrAfter(200 * Ms), t.frames.Count());
        EXPECT_EQ(t.HighestEnd(), 160 * Ms);
        EXPECT_EQ(t.HighestTimestamp(), 120 * Ms);
        EXPECT_EQ(Ranges(t.BufferedRanges()), (std::vector<std::pair<double, double>>{{0, 0.16}}));
        // Equal presentation times keep their decode order.
        Buffer e;
        e.state->OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
        const int64_t times[] = {0, 90, 30, 30, 60, 30, 10};
        for (int i = 0; i < 7; ++i)
            e.Frame(1, times[i] * Ms, 10 * Ms, true, i * Ms);
        const core::Array<uint64_t>& sorted = e.Track(0).PresentationOrder();
        EXPECT_EQ((std::vector<uint64_t>(sorted.begin(), sorted.end())), (std::vector<uint64_t>{0, 6, 2, 3, 5, 4, 1}));

        // Removing the B frame at 40 ms also removes the frames after it up to the next key frame.
        t.RemoveRange(40 * Ms, 60 * Ms);
        EXPECT_EQ(b.Times(0), (std::vector<int64_t>{0, 120}));
    }

    TEST(SourceBufferState, TimeRanges)
    {
        using R = std::vector<std::pair<double, double>>;
        TimeRanges r;
        r.Add(5, 6);
        r.Add(1, 2);
        r.Add(3, 3);  // empty: ignored
        r.Add(2, 2.5);  // touches: merged
        r.Add(4, 5.5);
        EXPECT_EQ(Ranges(r), (R{{1, 2.5}, {4, 6}}));
        r.Add(0, 10);
        EXPECT_EQ(Ranges(r), (R{{0, 10}}));
        TimeRanges a, b;
        a.Add(0, 2);
        a.Add(3, 5);
        b.Add(1, 4);
        b.Add(4.5, 9);
        a.Intersect(b);
        EXPECT_EQ(Ranges(a), (R{{1, 2}, {3, 4}, {4.5, 5}}));
    }

    // The whole VP8 and PCM file through the parser, as plain playback appends it.
    TEST(SourceBufferState, WebMFileThroughTheParser)
    {
        const Bytes file = ReadFixture("vp8-pcm.webm");
        MediaResource* resource = new MediaResource();
        SourceBufferState* state = resource->AddSourceBuffer(false);
        state->ignoreUnsupportedTracks = true;
        ASSERT_TRUE(state->AppendBytes(file.data(), file.size()));
        state->parser->EndOfData(state);
        resource->state = MediaResource::Ended;
        ASSERT_NE(resource->VideoTrack(), nullptr);
        ASSERT_NE(resource->AudioTrack(), nullptr);
        EXPECT_EQ(resource->VideoTrack()->frames.Count(), 10u);
        const TimeRanges buffered = resource->Buffered();
        ASSERT_EQ(buffered.Count(), 1u);
        EXPECT_DOUBLE_EQ(buffered[0].start, 0);
        EXPECT_NEAR(buffered[0].end, 1.0, 0.03);
        EXPECT_GT(resource->changeCounter, 0);
        resource->Release();
    }
}

namespace
{
    TEST(SourceBufferState, AudioTrackSupport)
    {
        const Bytes file = ReadFixture("vorbis.webm");
        media_test::RecordingSink sink;
        const std::unique_ptr<ByteStreamParser> parser = CreateByteStreamParser(false);
        ASSERT_TRUE(parser->Append(file.data(), file.size(), &sink));
        ASSERT_EQ(sink.inits.size(), 1u);
        TrackInfo vorbis = sink.inits[0].tracks[0];
        EXPECT_TRUE(IsSupportedAudioTrack(vorbis));
        vorbis.codecPrivate.Resize(vorbis.codecPrivate.Count() / 2);
        EXPECT_FALSE(IsSupportedAudioTrack(vorbis));

        struct Case
        {
            const char* codec;
            bool playable;
        };
        const Case cases[] = {{"A_OPUS", true}, {"A_MPEG/L3", true}, {"A_AC3", true}, {"A_PCM/FLOAT/IEEE", true},
                              {"A_VORBIS", false}, {"A_FLAC", false}, {"A_PCM", false}};
        for (const Case& c : cases)
            EXPECT_EQ(IsSupportedAudioTrack(MakeTrack(1, 1, c.codec)), c.playable) << c.codec;
    }
}

namespace
{
    // Six half-second runs of five 100 ms frames, 100 bytes each, key frames at 0, 0.5, ... 2.5 s.
    void FillRuns(SourceBufferState& state)
    {
        state.OnInitSegment(Init({MakeTrack(1, 0, "V_VP8")}));
        for (int i = 0; i < 30; ++i)
        {
            CodedFrame f;
            f.trackId = 1;
            f.pts = f.dts = i * 100 * Ms;
            f.duration = 100 * Ms;
            f.key = i % 5 == 0;
            f.data.Resize(100);
            state.OnCodedFrame(f);
        }
    }

    TEST(SourceBufferState, CodedFrameEviction)
    {
        struct Case
        {
            double now;
            uint64_t incoming;
            bool fits;
            // First and last buffered frame in 100 ms units afterwards.
            int64_t first, last;
        };
        const Case cases[] = {
            {0.7, 0, true, 0, 29},      // Room already: nothing goes.
            {0.7, 400, true, 5, 29},    // One front run is enough.
            {1.2, 1000, true, 10, 29},  // Front runs up to the one holding now.
            {1.2, 1500, true, 10, 24},  // Then the last run.
            {1.2, 2000, true, 10, 19},  // The current run and the next one stay.
            {1.2, 2500, false, 10, 19}, // Full even so.
            {0.0, 1000, true, 0, 19},   // At the start only the back can go.
            {1.2, 3001, false, 0, 29},  // More than the limit: nothing is evicted.
        };
        for (const Case& c : cases)
        {
            MediaResource* resource = new MediaResource();
            SourceBufferState* state = resource->AddSourceBuffer(false);
            FillRuns(*state);
            state->memoryLimit = 3000;
            EXPECT_EQ(state->BufferedBytes(), 3000u);
            EXPECT_EQ(state->EvictCodedFrames(c.now, c.incoming), c.fits) << c.now << " " << c.incoming;
            const core::Array<CodedFrame>& frames = state->trackBuffers[0].track->frames;
            ASSERT_FALSE(frames.IsEmpty());
            EXPECT_EQ(frames[0].pts / (100 * Ms), c.first) << c.now << " " << c.incoming;
            EXPECT_EQ(frames[frames.Count() - 1].pts / (100 * Ms), c.last) << c.now << " " << c.incoming;
            resource->Release();
        }

        // After the back went, a frame that continues the removed tail waits for a key frame.
        MediaResource* resource = new MediaResource();
        SourceBufferState* state = resource->AddSourceBuffer(false);
        FillRuns(*state);
        state->memoryLimit = 3000;
        ASSERT_TRUE(state->EvictCodedFrames(0, 1000));
        CodedFrame next;
        next.trackId = 1;
        next.pts = next.dts = 3000 * Ms;
        next.duration = 100 * Ms;
        next.data.Resize(100);
        state->OnCodedFrame(next);
        EXPECT_EQ(state->trackBuffers[0].track->frames.Count(), 20u);
        resource->Release();
    }
}
}
