// The WebM parser: the ffmpeg and mkvmerge fixtures against their ffprobe and mkvinfo tables (whole
// and in one-byte pieces), and hand-made streams for unknown sizes, lacing, durations, legacy AAC
// ids, parser resets and malformed input.

#include "ContainerTestSupport.h"

#include "browser/media/WebMParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace web_m_parser_tests
{
using browser::media::WebMParser;
using namespace media_test;

namespace
{
    // One block as mkvinfo lists it, kept in listing order. The sizes hold one entry per lace, so
    // an unlaced block has a single entry and their count tells how many parsed frames belong to
    // the block.
    struct MkvBlock
    {
        uint64_t track;
        int64_t timestamp;
        // True only for a simple block carrying the key marker. A block inside a BlockGroup stays
        // false here whether or not it is a key frame, so the test reads only a true value as
        // evidence.
        bool simpleKey;
        std::vector<uint64_t> sizes;
        // In nanoseconds; -1 means that mkvinfo printed no duration for the block, which keeps a
        // stated duration of 0 distinguishable.
        int64_t blockDuration = -1;
    };

    // One track as mkvinfo describes it. A property without a line in the listing keeps its 0, so
    // an audio track has width and height 0, and a channel count of 0 means that it was not
    // stated.
    struct MkvTrack
    {
        uint64_t number = 0;
        std::string codecId;
        int64_t defaultDuration = 0;
        uint64_t width = 0, height = 0, channels = 0;
        double samplingFrequency = 0;
    };

    // Reads the time by fixed columns and returns nanoseconds: "00:01:02.500000000" gives (1 * 60
    // + 2) * 1000000000 + 500000000 = 62500000000. The fraction must have all nine digits, since a
    // shorter one would be taken as a smaller number of nanoseconds.
    int64_t MkvTime(const std::string& text)
    {
        // hh:mm:ss.nnnnnnnnn
        const int64_t h = std::stoll(text.substr(0, 2)), m = std::stoll(text.substr(3, 2)), s = std::stoll(text.substr(6, 2));
        return ((h * 60 + m) * 60 + s) * 1000000000 + std::stoll(text.substr(9, 9));
    }

    // Reads the listing line by line without following its nesting. A track number line or a block
    // line opens a new entry, and the property lines after it go to the last entry opened, so the
    // result depends on mkvinfo printing a parent before its children. The size checks keep back()
    // from being called on an empty vector.
    void ReadMkvinfo(const std::string& name, std::vector<MkvTrack>& tracks, std::vector<MkvBlock>& blocks)
    {
        const Bytes text = ReadFixture(name + ".mkvinfo.txt");
        std::istringstream in(std::string(text.begin(), text.end()));
        std::string line;
        // Group 1 tells a simple block from a grouped one, group 2 matches only when the key
        // marker is there, group 3 is the track number and group 5 the timestamp. Text stuck to
        // the end of the timestamp does no harm, because MkvTime reads fixed columns.
        const std::regex block(R"(\+ (Simple block|Block): (key, )?.*track number (\d+), (\d+) frame\(s\), timestamp (\S+))");
        const std::regex frame(R"(\+ Frame with size (\d+))");
        std::smatch m;
        while (std::getline(in, line))
        {
            // The capital T and the colon keep block lines, which say "track number 1,", from
            // opening a track. The number conversion stops at the first character that is not a
            // digit, so a remark after the number is ignored.
            if (line.find("+ Track number: ") != std::string::npos)
            {
                tracks.emplace_back();
                tracks.back().number = std::stoull(line.substr(line.find(": ") + 2));
            }
            else if (tracks.size() && line.find("+ Codec ID: ") != std::string::npos)
                tracks.back().codecId = line.substr(line.find(": ") + 2);
            else if (tracks.size() && line.find("+ Default duration: ") != std::string::npos)
                tracks.back().defaultDuration = MkvTime(line.substr(line.find(": ") + 2, 18));
            else if (tracks.size() && line.find("+ Pixel width: ") != std::string::npos)
                tracks.back().width = std::stoull(line.substr(line.find(": ") + 2));
            else if (tracks.size() && line.find("+ Pixel height: ") != std::string::npos)
                tracks.back().height = std::stoull(line.substr(line.find(": ") + 2));
            else if (tracks.size() && line.find("+ Channels: ") != std::string::npos)
                tracks.back().channels = std::stoull(line.substr(line.find(": ") + 2));
            else if (tracks.size() && line.find("+ Sampling frequency: ") != std::string::npos)
                tracks.back().samplingFrequency = std::stod(line.substr(line.find(": ") + 2));
            else if (std::regex_search(line, m, block))
                blocks.push_back(MkvBlock{std::stoull(m[3]), MkvTime(m[5]), m[1] == "Simple block" && m[2].matched, {}});
            else if (blocks.size() && line.find("+ Block duration: ") != std::string::npos)
                blocks.back().blockDuration = MkvTime(line.substr(line.find(": ") + 2, 18));
            else if (blocks.size() && std::regex_search(line, m, frame))
                blocks.back().sizes.push_back(std::stoull(m[1]));
        }
    }

    // The parameter is a fixture's file name; the mkvinfo and ffprobe tables are looked up under
    // the same name.
    class WebMFixture : public ::testing::TestWithParam<const char*>
    {
    };

    // Tracks, raw block times and lace sizes against mkvinfo; per-frame times, durations, sizes and
    // key flags against ffprobe (which moves times by the codec delay); one-byte pieces give the same.
    TEST_P(WebMFixture, MatchesReferenceTablesWholeAndInOneBytePieces)
    {
        const std::string name = GetParam();
        const Bytes file = ReadFixture(name);
        WebMParser whole;
        RecordingSink sink;
        ASSERT_TRUE(AppendAll(whole, file, sink));
        // Frames without a duration of their own are held back until the next frame of their
        // track, so the stream has to be ended before the frames are counted.
        whole.EndOfData(&sink);
        EXPECT_FALSE(whole.HasFailed());

        std::vector<MkvTrack> mkvTracks;
        std::vector<MkvBlock> blocks;
        ReadMkvinfo(name, mkvTracks, blocks);
        ASSERT_EQ(sink.inits.size(), 1u);
        const auto& tracks = sink.inits[0].tracks;
        // An assertion that stops the test, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(tracks.Count(), mkvTracks.size());
        for (size_t i = 0; i < mkvTracks.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(tracks[i].id, mkvTracks[i].number);
            EXPECT_EQ(std::string(tracks[i].codecId.Data(), tracks[i].codecId.Length()), mkvTracks[i].codecId);
            EXPECT_EQ(tracks[i].defaultDuration, mkvTracks[i].defaultDuration);
            EXPECT_EQ(tracks[i].width, mkvTracks[i].width);
            EXPECT_EQ(tracks[i].height, mkvTracks[i].height);
            // Kind 1 is an audio track; channels and sampling frequency are compared for that kind
            // alone.
            if (tracks[i].kind == 1)
            {
                // Matroska's default channel count is 1.
                EXPECT_EQ(tracks[i].channels, mkvTracks[i].channels ? mkvTracks[i].channels : 1);
                EXPECT_EQ(tracks[i].samplingFrequency, mkvTracks[i].samplingFrequency);
            }
        }

        // Block by block: the first lace starts at the block's time, the laces have mkvinfo's sizes.
        std::vector<size_t> next(tracks.Count() + 1, 0);
        // Frames whose block states its duration follow it, not ffprobe's estimate.
        std::vector<Bytes> explicitDuration;
        // The positions in next are indexed by track number and not by place in the list. With
        // Count() + 1 slots this needs fixtures whose track numbers lie between 1 and Count().
        for (const MkvBlock& block : blocks)
        {
            const std::vector<Frame> frames = sink.Track(block.track);
            size_t& at = next[block.track];
            // Checked before the laces are walked, so that the increments of at below stay inside
            // the track's frames.
            ASSERT_LE(at + block.sizes.size(), frames.size());
            EXPECT_EQ(frames[at].pts, block.timestamp) << "block at " << block.timestamp;
            // Tested in one direction only: a missing marker proves nothing for grouped blocks.
            // Both values of the key flag are compared with ffprobe further down.
            if (block.simpleKey)
            {
                EXPECT_TRUE(frames[at].key);
            }
            for (uint64_t size : block.sizes)
            {
                // The laces share the block's duration by integer division, so 40000000 ns over
                // three laces is 13333333 each and the remainder is lost.
                if (block.blockDuration >= 0)
                {
                    EXPECT_EQ(frames[at].duration, block.blockDuration / int64_t(block.sizes.size()));
                    // The ffprobe pass has no block to look at, so it recognises these frames by
                    // their bytes. Another frame with identical bytes would have its duration
                    // comparison skipped as well.
                    explicitDuration.push_back(frames[at].data);
                }
                EXPECT_EQ(frames[at++].data.size(), size);
            }
        }
        // The loop above finds frames that are missing; this finds frames the parser delivered
        // beyond those in the listed blocks.
        for (size_t t = 0; t < tracks.Count(); ++t)
            EXPECT_EQ(next[tracks[t].id], sink.Track(tracks[t].id).size());

        const std::vector<Packet> packets = ReadPackets(name);
        std::vector<size_t> index(tracks.Count(), 0);
        for (const Packet& packet : packets)
        {
            // Here the stream index is a zero-based place in the track list, unlike the track
            // numbers used for the block pass, hence the separate index vector.
            const auto& info = tracks[uint64_t(packet.streamIndex)];
            const std::vector<Frame> frames = sink.Track(info.id);
            size_t& at = index[size_t(packet.streamIndex)];
            ASSERT_LT(at, frames.size());
            const Frame& frame = frames[at++];
            SCOPED_TRACE(testing::Message() << "track " << info.id << " frame " << at - 1);
            // One tick of the packet's time base plus one percent, so that a difference of exactly
            // one tick still passes in floating point: a tick of 1000000 ns allows 1010000 ns.
            const double tolerance = packet.tickNs * 1.01;
            // The parser reports the times stored in the file, so the delay is added back to
            // ffprobe's value. With a delay of 6500000 ns, a packet at -6500000 is expected as a
            // frame at 0.
            const int64_t delay = info.hasCodecDelay ? info.codecDelay : 0;
            EXPECT_NEAR(double(frame.pts), double(packet.pts + delay), tolerance);
            EXPECT_EQ(frame.pts, frame.dts);
            if (std::find(explicitDuration.begin(), explicitDuration.end(), frame.data) == explicitDuration.end())
            {
                EXPECT_NEAR(double(frame.duration), double(packet.duration), tolerance);
            }
            EXPECT_EQ(frame.data.size(), packet.size);
            EXPECT_EQ(frame.key, packet.key);
        }
        for (size_t t = 0; t < tracks.Count(); ++t)
            EXPECT_EQ(index[t], sink.Track(tracks[t].id).size());

        // Feeding single bytes splits every id, size and payload across appends, so this run
        // depends on what the parser carries over from one call to the next. The frame lists must
        // be equal as a whole, including the order in which frames of different tracks come out.
        WebMParser pieces;
        RecordingSink bytewise;
        ASSERT_TRUE(AppendBytewise(pieces, file, bytewise));
        pieces.EndOfData(&bytewise);
        EXPECT_TRUE(bytewise.frames == sink.frames);
        ASSERT_EQ(bytewise.inits.size(), 1u);
    }

    INSTANTIATE_TEST_SUITE_P(Files, WebMFixture,
                             ::testing::Values("vp8-pcm.mkv", "vp8-pcm.webm", "live.webm", "laced-xiph.mka",
                                               "laced-ebml.mka", "laced-fixed.mka", "blockgroups.mkv", "vorbis.webm"),
                             [](const auto& info) {
                                 // GoogleTest allows only letters, digits and underscores in these
                                 // names, so "vp8-pcm.mkv" becomes "vp8_pcm_mkv". Keeping the
                                 // extension in the name separates it from "vp8-pcm.webm"; equal
                                 // names would be rejected.
                                 std::string n = info.param;
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 for (char& c : n)
                                     if (!isalnum(uint8_t(c)))
                                         c = '_';
                                 return n;
                             });

    // ---- hand-made streams

    constexpr uint32_t Segment = 0x18538067, Cluster = 0x1F43B675, Tracks = 0x1654AE6B, TrackEntry = 0xAE,
                       SimpleBlock = 0xA3, BlockGroup = 0xA0, Timecode = 0xE7, Info = 0x1549A966;

    // An EBML header whose only child is the DocType, the string that decides whether the parser
    // takes the stream.
    Bytes Header(const std::string& docType = "webm")
    {
        return Element(0x1A45DFA3, Text(0x4282, docType));
    }

    // A VP8 track of 16 by 8 pixels. With defaultDuration 0 the element is left out altogether, so
    // the parser has to find the frame durations another way; otherwise the value is in
    // nanoseconds.
    Bytes VideoTrack(uint64_t number, uint64_t defaultDuration = 0)
    {
        return Element(TrackEntry, Cat({Uint(0xD7, number), Uint(0x83, 1), Text(0x86, "V_VP8"),
                                        defaultDuration ? Uint(0x23E383, defaultDuration) : Bytes{},
                                        Element(0xE0, Cat({Uint(0xB0, 16), Uint(0xBA, 8)}))}));
    }

    // The audio bytes become the children of the Audio element, while extra lands beside it in the
    // TrackEntry, which is where CodecPrivate belongs. An empty audio argument still writes the
    // Audio element, so the parser's defaults apply.
    Bytes AudioTrack(uint64_t number, const Bytes& audio = {}, const std::string& codec = "A_PCM/INT/LIT",
                     const Bytes& extra = {})
    {
        return Element(TrackEntry, Cat({Uint(0xD7, number), Uint(0x83, 2), Text(0x86, codec), extra,
                                        Element(0xE1, audio)}));
    }

    // The body shared by SimpleBlock and the Block of a BlockGroup. The relative time is signed
    // and written in two's complement, so -5 goes out as 0xFFFB. The payload must already begin
    // with the lace head if the flags ask for lacing.
    Bytes Block(uint64_t track, int16_t relative, uint8_t flags, const Bytes& payload)
    {
        return Cat({Size(track), Big16(uint16_t(relative)), Bytes{flags}, payload});
    }

    // Bit 0x80 marks a key frame. The lacing bits stay 0, so the whole payload is one frame.
    Bytes Simple(uint64_t track, int16_t relative, bool key, const Bytes& payload)
    {
        return Element(SimpleBlock, Block(track, relative, key ? 0x80 : 0, payload));
    }

    // The Segment has an unknown size, so a test can append more elements later without the
    // Segment ending. With empty clusters the stream stops right after the Tracks element.
    Bytes Stream(const Bytes& tracks, const Bytes& clusters)
    {
        return Cat({Header(), UnknownElement(Segment), Element(Tracks, tracks), clusters});
    }

    // Holds what the parser delivered after the parser itself is gone. The ok value is the result
    // of the appends and is taken before the stream is ended.
    struct ParseRun
    {
        bool ok;
        RecordingSink sink;
    };

    // Runs a fresh parser over the bytes, so no state passes between calls. With end set, frames
    // held for want of a duration are delivered too; a test that counts frames relies on this for
    // the last frame of each track.
    ParseRun Parse(const Bytes& bytes, bool end = true)
    {
        WebMParser parser;
        ParseRun run;
        run.ok = AppendAll(parser, bytes, run.sink);
        if (end)
            parser.EndOfData(&run.sink);
        return run;
    }

    TEST(WebMParser, UnknownSizeClustersEndAtTheNextElementThatCannotBelongToThem)
    {
        const Bytes tracks = VideoTrack(1, 40000000);
        const Bytes first = Cat({UnknownElement(Cluster), Uint(Timecode, 0), Simple(1, 0, true, {1, 2, 3})});
        const Bytes second = Cat({UnknownElement(Cluster), Uint(Timecode, 40), Simple(1, 0, false, {4})});
        const Bytes head = Stream(tracks, {});
        WebMParser parser;
        RecordingSink sink;
        ASSERT_TRUE(AppendAll(parser, head, sink));
        EXPECT_FALSE(parser.InMediaSegment());
        // A part of the Cluster is enough: the media segment counts as begun once the Cluster has
        // been opened, not when its blocks have arrived.
        ASSERT_TRUE(AppendAll(parser, Bytes(first.begin(), first.begin() + 12), sink));
        EXPECT_TRUE(parser.InMediaSegment());
        ASSERT_TRUE(AppendAll(parser, Bytes(first.begin() + 12, first.end()), sink));
        ASSERT_TRUE(AppendAll(parser, second, sink));
        // The second Cluster header closes the first Cluster and opens the next within the same
        // append, so the parser is still inside a media segment.
        EXPECT_TRUE(parser.InMediaSegment());
        // A Cues element cannot belong to a Cluster: the Cluster closes and its held frame leaves.
        ASSERT_TRUE(AppendAll(parser, Element(0x1C53BB6B, Bytes(5, 0)), sink));
        EXPECT_FALSE(parser.InMediaSegment());
        // Nothing has ended the stream here, so the second frame can only have come out because
        // the Cues element closed its Cluster.
        ASSERT_EQ(sink.frames.size(), 2u);
        EXPECT_EQ(sink.frames[0].duration, 40000000);
        EXPECT_EQ(sink.frames[1].pts, 40000000);
        EXPECT_EQ(sink.frames[1].duration, 40000000);
        EXPECT_FALSE(sink.frames[1].key);
    }

    TEST(WebMParser, BlockRules)
    {
        const Bytes tracks = Cat({VideoTrack(1), AudioTrack(2)});
        // Relative timecodes are signed: 1000 ticks - 5 at 1 ms per tick.
        ParseRun run = Parse(Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 1000), Simple(1, -5, true, {9})}))));
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.sink.frames.size(), 1u);
        EXPECT_EQ(run.sink.frames[0].pts, 995000000);
        // A block stores a single time, which serves as both presentation and decode time.
        EXPECT_EQ(run.sink.frames[0].dts, 995000000);

        // A block before the Cluster's Timecode fails the stream.
        run = Parse(Stream(tracks, Element(Cluster, Cat({Simple(1, 0, true, {9}), Uint(Timecode, 0)}))));
        EXPECT_FALSE(run.ok);

        // A block of an undeclared track is dropped and parsing goes on.
        run = Parse(Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 0), Simple(9, 0, true, {9}),
                                                        Simple(1, 0, true, {7})}))));
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.sink.frames.size(), 1u);
        EXPECT_EQ(run.sink.frames[0].trackId, 1u);
    }

    TEST(WebMParser, LacingSplitsBlocksAndSharesTheGroupDuration)
    {
        // This sampling frequency is an 8-byte float, 8000 Hz, where other tests write the 4-byte
        // form; the element's size tells the parser which one to read.
        const Bytes tracks = AudioTrack(1, Cat({Uint(0x9F, 1), Element(0xB5, Big64(0x40BF400000000000ull))}),
                                        "A_VORBIS");
        // Three Xiph-laced frames of 300, 2 and 1 bytes in a BlockGroup lasting 40 ticks.
        Bytes laced = Cat({Bytes{2, 255, 45, 2}, Bytes(300, 0xAA), Bytes(2, 0xBB), Bytes(1, 0xCC)});
        // Flag 0x02 selects Xiph lacing. The first byte, 2, means three laces; the sizes follow as
        // 255 + 45 = 300 and 2. The last size is not written and is whatever remains, here 1 byte.
        const Bytes group = Element(BlockGroup, Cat({Element(0xA1, Block(1, 0, 0x02, laced)), Uint(0x9B, 40)}));
        ParseRun run = Parse(Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 2), group}))));
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.sink.frames.size(), 3u);
        // The Cluster's Timecode of 2 ticks at 1 ms. The group's 40000000 ns split in three give
        // 13333333 per lace, so the laces start 0, 13333333 and 26666666 ns after it.
        const int64_t t = 2000000;
        const int64_t expectedTimes[] = {t, t + 13333333, t + 26666666};
        const size_t expectedSizes[] = {300, 2, 1};
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(run.sink.frames[i].pts, expectedTimes[i]);
            EXPECT_EQ(run.sink.frames[i].duration, 13333333);
            EXPECT_EQ(run.sink.frames[i].data.size(), expectedSizes[i]);
            // The group holds no reference to another block, and all of its laces come out as key
            // frames.
            EXPECT_TRUE(run.sink.frames[i].key);
        }

        struct Case
        {
            const char* what;
            uint8_t flags;
            Bytes payload;
            bool ok;
            std::vector<size_t> sizes;
        };
        // The lace count byte is one less than the number of frames, so 2 means three and 0 means
        // one. Nine bytes in fixed laces give 3 each, while ten cannot be divided. In the negative
        // case the second size would be 2 + (0 - 63) = -61, and in the Xiph overrun a lace of 200
        // bytes is claimed with 2 bytes left.
        const Case cases[] = {
            {"fixed lacing", 0x04, Cat({Bytes{2}, Bytes(9, 1)}), true, {3, 3, 3}},
            {"fixed lacing that does not divide", 0x04, Cat({Bytes{2}, Bytes(10, 1)}), false, {}},
            // EBML lacing: 4, then 4 + (0x5F - 63) = 36, the last takes the rest.
            {"EBML lacing", 0x06, Cat({Bytes{2, 0x84, 0xDF}, Bytes(40 + 5, 1)}), true, {4, 36, 5}},
            {"EBML lacing with a negative size", 0x06, Cat({Bytes{2, 0x82, 0x80}, Bytes(8, 1)}), false, {}},
            {"Xiph sizes past the block", 0x02, Bytes{1, 200, 1, 2}, false, {}},
            {"missing lace count", 0x02, Bytes{}, false, {}},
            {"lace count 0", 0x02, Bytes{0, 5, 6}, true, {2}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const ParseRun r = Parse(Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 0),
                                                                    Element(SimpleBlock, Block(1, 0, 0x80 | c.flags, c.payload))}))));
            EXPECT_EQ(r.ok, c.ok);
            // The sizes of a refused case are left empty in the table, so there is nothing to
            // compare.
            if (!c.ok)
                continue;
            ASSERT_EQ(r.sink.frames.size(), c.sizes.size());
            for (size_t i = 0; i < c.sizes.size(); ++i)
                EXPECT_EQ(r.sink.frames[i].data.size(), c.sizes[i]);
        }
    }

    TEST(WebMParser, FramesWithoutDurationsWaitForTheNextFrameOfTheirTrack)
    {
        struct Case
        {
            const char* what;
            uint64_t defaultDuration;
            std::vector<int16_t> times;
            std::vector<int64_t> durations;
        };
        // The choice runs in this order: a positive difference to the next frame, the track's
        // default, the duration last emitted, then 33333333 ns. For times 0, 40 and 100 that gives
        // 40 ms, 60 ms and 60 ms again. For 0, 0 and 30 the first difference is 0 and is not used,
        // the second is 30 ms and the third repeats it.
        const Case cases[] = {
            {"difference, then the last emitted duration", 0, {0, 40, 100}, {40000000, 60000000, 60000000}},
            {"the last of a Cluster takes the default duration", 25000000, {0, 40}, {40000000, 25000000}},
            {"a lone frame takes 33,333,333 ns", 0, {10}, {33333333}},
            {"equal times take the fallback", 0, {0, 0, 30}, {33333333, 30000000, 30000000}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            // The Timecode has to come first, since a block ahead of it fails the stream.
            Bytes blocks = Uint(Timecode, 0);
            for (int16_t t : c.times)
                blocks = Cat({blocks, Simple(1, t, true, {1})});
            const ParseRun r = Parse(Stream(VideoTrack(1, c.defaultDuration), Element(Cluster, blocks)));
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.sink.frames.size(), c.durations.size());
            for (size_t i = 0; i < c.durations.size(); ++i)
                EXPECT_EQ(r.sink.frames[i].duration, c.durations[i]) << i;
        }
    }

    TEST(WebMParser, CodecFrameDurations)
    {
        // All cases share this 48 kHz, 16-bit stereo head, even those whose codec data names
        // another rate. A duration that matches the other rate therefore shows that the codec data
        // was used and not the track entry.
        const Bytes stereo48k = Cat({Uint(0x9F, 2), Element(0xB5, Big32(0x473B8000)), Uint(0x6264, 16)});
        // The length has to agree with the header's bit rate and sampling rate: 144 * 128000 /
        // 44100 is 417 whole bytes. In the two-frame case the second header is found exactly that
        // far after the first.
        Bytes mp3(417, 0);
        mp3[0] = 0xFF;
        mp3[1] = 0xFB;
        mp3[2] = 0x90;
        mp3[3] = 0x64;
        // AC-3: a 48 kHz syncframe of 32 kbit/s (128 bytes) and an E-AC-3 syncframe of 64 bytes.
        Bytes ac3(128, 0);
        ac3[0] = 0x0B;
        ac3[1] = 0x77;
        ac3[5] = 8 << 3;
        Bytes eac3(64, 0);
        eac3[0] = 0x0B;
        eac3[1] = 0x77;
        // E-AC-3 stores its frame size in 16-bit words less one, so 31 means (31 + 1) * 2 = 64
        // bytes. In the mixed case this is how the AC-3 syncframe behind it is reached.
        eac3[3] = 31;
        eac3[5] = 16 << 3;
        struct Case
        {
            const char* what;
            std::string codec;
            Bytes frame;
            // Worked out from whole sample counts and rounded down. The PCM case has 192 / 4 = 48
            // samples, 1 ms at 48 kHz. One MP3 frame has 1152 samples, 26122448 ns at 44100 Hz;
            // two have 2304, which gives 52244897 and not twice the rounded value.
            int64_t duration;
            // Extra children for the TrackEntry, here the AAC configuration. 1024 samples last
            // 23219954 ns at 44100 Hz. The SBR case expects 42666666 ns, which is 1024 samples at
            // a core rate of 24000 Hz.
            Bytes extra = {};
        };
        // A lone frame without a codec duration leaves with the audio fallback of 20 ms.
        const Case cases[] = {
            {"Opus, one 20 ms frame", "A_OPUS", {0x08, 1, 2}, 20000000},
            {"Opus, code 3 with three 20 ms frames", "A_OPUS", {0x0B, 0x03, 1}, 60000000},
            {"Opus, code 3 with no frames", "A_OPUS", {0x0B, 0x00}, 20000000},
            {"Opus, a 2.5 ms CELT frame", "A_OPUS", {0x80}, 2500000},
            {"16-bit stereo PCM at 48 kHz", "A_PCM/INT/LIT", Bytes(192, 0), 1000000},
            {"one MPEG-1 Layer III frame at 44100 Hz", "A_MPEG/L3", mp3, 26122448},
            {"two MP3 frames", "A_MPEG/L3", Cat({mp3, mp3}), 52244897},
            // 1024 samples at the configuration's core rate, whatever the bytes.
            {"AAC at 44100 Hz", "A_AAC", {0x21, 0x10}, 23219954, Element(0x63A2, {0x12, 0x10})},
            {"AAC with SBR signalled keeps the core rate", "A_AAC", {0x21}, 42666666,
             Element(0x63A2, {0x2B, 0x11, 0x88, 0x00})},
            {"AAC with a refused configuration", "A_AAC", {0x21}, 20000000, Element(0x63A2, {0x16, 0x90})},
            {"one AC-3 syncframe at 48 kHz", "A_AC3", ac3, 32000000},
            {"two AC-3 syncframes around an E-AC-3 one", "A_AC3", Cat({ac3, eac3, ac3}), 64000000},
            {"an AC-3 syncframe cut short still counts", "A_AC3", Bytes(ac3.begin(), ac3.begin() + 40), 32000000},
            {"E-AC-3 alone", "A_AC3", eac3, 20000000},
        };
        // AC-3 syncframes count 1536 samples, 32 ms at 48 kHz, even when only 40 of their 128
        // bytes are present. E-AC-3 ones are stepped over without being counted, so the mixed case
        // has 64 ms, and E-AC-3 alone is left with the fallback.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const ParseRun r = Parse(Stream(AudioTrack(1, stereo48k, c.codec, c.extra),
                                            Element(Cluster, Cat({Uint(Timecode, 0), Simple(1, 0, true, c.frame)}))));
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.sink.frames.size(), 1u);
            EXPECT_EQ(r.sink.frames[0].duration, c.duration);
        }
    }

    TEST(WebMParser, TrackEntries)
    {
        // A legacy AAC id that can be described is replaced by plain A_AAC with a configuration
        // built from the id, channels and rate. Where that is not possible, the id stays as it was
        // and the private data stays empty.
        struct Case
        {
            const char* what;
            std::string codec;
            Bytes audio;
            std::string expectedCodec;
            Bytes expectedPrivate;
            uint32_t channels;
            double rate;
        };
        const Bytes rate24k = Element(0xB5, Big32(0x46BB8000));  // 24000.0f
        const Case cases[] = {
            {"legacy AAC with SBR", "A_AAC/MPEG4/LC/SBR", Cat({Uint(0x9F, 2), rate24k}), "A_AAC",
             {0x13, 0x10, 0x56, 0xE5, 0x98}, 2, 24000},
            {"LTP needs MPEG4", "A_AAC/MPEG2/LTP", Cat({Uint(0x9F, 2), rate24k}), "A_AAC/MPEG2/LTP", {}, 2, 24000},
            {"7 channels have no configuration", "A_AAC/MPEG4/LC", Cat({Uint(0x9F, 7), rate24k}), "A_AAC/MPEG4/LC", {}, 7,
             24000},
            {"defaults", "A_OPUS", {}, "A_OPUS", {}, 1, 8000},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            // No Cluster follows: the track list is reported as soon as the Tracks element is
            // complete.
            const ParseRun r = Parse(Stream(AudioTrack(1, c.audio, c.codec), {}));
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.sink.inits.size(), 1u);
            const auto& track = r.sink.inits[0].tracks[0];
            EXPECT_EQ(std::string(track.codecId.Data(), track.codecId.Length()), c.expectedCodec);
            EXPECT_EQ(Bytes(track.codecPrivate.begin(), track.codecPrivate.end()), c.expectedPrivate);
            EXPECT_EQ(track.channels, c.channels);
            EXPECT_EQ(track.samplingFrequency, c.rate);
            EXPECT_EQ(track.kind, 1);
        }

        // Colour, codec delay and ContentEncodings.
        const Bytes colour = Element(0x55B0, Cat({Uint(0x55B1, 1), Uint(0x55B7, 1), Uint(0x55B8, 2), Uint(0x55B9, 2)}));
        // The ContentEncodings element is empty on purpose. Its presence alone is enough to mark
        // the track unreadable.
        const Bytes entry = Element(TrackEntry, Cat({Uint(0xD7, 3), Uint(0x83, 1), Text(0x86, "V_VP9"),
                                                     Uint(0x56AA, 6500000), Element(0x6D80, {}),
                                                     Element(0xE0, Cat({Uint(0xB0, 320), Uint(0xBA, 240), colour}))}));
        const ParseRun r = Parse(Stream(entry, {}));
        ASSERT_TRUE(r.ok);
        const auto& track = r.sink.inits[0].tracks[0];
        // Of the two siting values, 1 sets its flag and 2 leaves it clear, so writing different
        // values for horizontal and vertical also shows that the two are not mixed up. Range 2
        // means full range.
        EXPECT_EQ(track.matrix, 1);
        EXPECT_TRUE(track.chromaSitingHorizontal);
        EXPECT_FALSE(track.chromaSitingVertical);
        EXPECT_TRUE(track.fullRange);
        EXPECT_TRUE(track.hasCodecDelay);
        EXPECT_EQ(track.codecDelay, 6500000);
        EXPECT_TRUE(track.unreadable);
        EXPECT_EQ(track.width, 320u);
    }

    TEST(WebMParser, DocTypes)
    {
        EXPECT_TRUE(Parse(Stream(VideoTrack(1), {})).ok);
        EXPECT_TRUE(Parse(Cat({Header("matroska"), UnknownElement(Segment)})).ok);
        // This header has a version but no DocType, and that is accepted.
        EXPECT_TRUE(Parse(Cat({Element(0x1A45DFA3, Uint(0x4286, 1)), UnknownElement(Segment)})).ok);
        // The DocType is compared in full and with case, so neither a longer word that begins with
        // "webm" nor a capital M will do.
        EXPECT_FALSE(Parse(Cat({Header("webmx"), UnknownElement(Segment)})).ok);
        EXPECT_FALSE(Parse(Cat({Header("Matroska"), UnknownElement(Segment)})).ok);
    }

    TEST(WebMParser, ResetInsideAClusterKeepsTheTracks)
    {
        WebMParser parser;
        RecordingSink sink;
        const Bytes head = Stream(VideoTrack(1, 40000000), {});
        ASSERT_TRUE(AppendAll(parser, head, sink));
        const Bytes cluster = Element(Cluster, Cat({Uint(Timecode, 0), Simple(1, 0, true, {1}), Simple(1, 40, false, {2})}));
        // Half a Cluster, then a reset: the held frame leaves, the partial block is dropped.
        ASSERT_TRUE(AppendAll(parser, Bytes(cluster.begin(), cluster.end() - 3), sink));
        EXPECT_TRUE(parser.InMediaSegment());
        parser.ResetParserState(&sink);
        EXPECT_FALSE(parser.InMediaSegment());
        ASSERT_EQ(sink.frames.size(), 1u);
        // Sent without a header or tracks, so it can be parsed only because the reset kept the
        // track list. Its frame lies at 80 + 0 ticks, not after the interrupted Cluster.
        const Bytes next = Element(Cluster, Cat({Uint(Timecode, 80), Simple(1, 0, true, {3})}));
        ASSERT_TRUE(AppendAll(parser, next, sink));
        parser.EndOfData(&sink);
        ASSERT_EQ(sink.frames.size(), 2u);
        EXPECT_EQ(sink.frames[1].pts, 80000000);
        // Keeping the tracks does not report them again.
        EXPECT_EQ(sink.inits.size(), 1u);
        // A failed parser refuses appends until a reset.
        const uint8_t bad[] = {0x05};
        EXPECT_FALSE(parser.Append(bad, 1, &sink));
        // These bytes are well formed; they are refused only because of the failure before them.
        EXPECT_FALSE(parser.Append(next.data(), next.size(), &sink));
        parser.ResetParserState(&sink);
        EXPECT_TRUE(parser.Append(next.data(), next.size(), &sink));
    }

    TEST(WebMParser, LargeSkippedElementsPassInSmallPieces)
    {
        WebMParser parser;
        RecordingSink sink;
        ASSERT_TRUE(AppendAll(parser, Stream(VideoTrack(1), {}), sink));
        // A 100 MB Cues element, delivered in 1 MiB pieces, is never held.
        const uint64_t cuesSize = 100000000;
        // Only the head of the element is sent here. Its size is over the 64 MiB limit for
        // elements read whole, so the stream would fail if Cues were treated as one of those.
        ASSERT_TRUE(AppendAll(parser, Cat({Id(0x1C53BB6B), Size(cuesSize)}), sink));
        const Bytes piece(1 << 20, 0x55);
        for (uint64_t sent = 0; sent < cuesSize; sent += piece.size())
        {
            // The loop steps in full pieces past the end of the element, so the last piece must be
            // cut: 95 pieces cover 99614720 bytes and the last has 385280. A longer one would run
            // into the place where the Cluster has to start.
            const uint64_t n = std::min<uint64_t>(piece.size(), cuesSize - sent);
            ASSERT_TRUE(parser.Append(piece.data(), n, &sink));
        }
        ASSERT_TRUE(AppendAll(parser, Element(Cluster, Cat({Uint(Timecode, 0), Simple(1, 0, true, {1})})), sink));
        parser.EndOfData(&sink);
        EXPECT_EQ(sink.frames.size(), 1u);
    }

    TEST(WebMParser, MalformedInputFailsWithoutCrashing)
    {
        const Bytes tracks = VideoTrack(1);
        struct Case
        {
            const char* what;
            Bytes bytes;
            bool ok;
        };
        // Each Segment of unknown size contains the next, 100000 levels deep, and the stream is
        // expected to be accepted. A parser that used a call frame per level could run out of
        // stack here.
        Bytes deepSegments;
        for (int i = 0; i < 100000; ++i)
        {
            const Bytes one = UnknownElement(Segment);
            deepSegments.insert(deepSegments.end(), one.begin(), one.end());
        }
        // The numbers run from 1 to 1025 without repeats, so the refusal comes from the count and
        // not from a duplicate track number.
        Bytes manyTracks;
        for (int i = 1; i <= 1025; ++i)
        {
            const Bytes one = Element(TrackEntry, Uint(0xD7, uint64_t(i)));
            manyTracks.insert(manyTracks.end(), one.begin(), one.end());
        }
        const Bytes complete = Stream(tracks, {});
        // Cuts into the Tracks element, which then lacks its last 4 bytes.
        const Bytes truncated(complete.begin(), complete.end() - 4);
        // Input that could still be completed counts as accepted, because a parser fed in pieces
        // cannot tell a cut stream from one with more to come. Thus a huge known size waits, while
        // an unknown size on an element to be skipped fails. In the block time case, 2^62 ticks of
        // 1000000 ns do not fit in 64 bits.
        const Case cases[] = {
            {"an invalid id length", Cat({Header(), Bytes{0x08, 0x81, 0x00}}), false},
            {"an unknown top-level id", Element(0x4286, {1}), false},
            {"an element to read whole over 64 MiB", Cat({Header(), UnknownElement(Segment), Id(Tracks), Size(64 * 1024 * 1024 + 1)}), false},
            {"an unknown-size element to skip", Cat({Header(), UnknownElement(Segment), UnknownElement(0x1254C367)}), false},
            {"a huge size on a skipped element waits", Cat({Header(), UnknownElement(Segment), Id(0x1254C367), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}), true},
            {"a child past its parent", Cat({Header(), UnknownElement(Segment), Element(Tracks, Cat({Id(TrackEntry), Size(50), Bytes(3, 0)}))}), false},
            {"a TimecodeScale of 0", Cat({Header(), UnknownElement(Segment), Element(Info, Uint(0x2AD7B1, 0))}), false},
            {"a BlockGroup without a Block", Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 0), Element(BlockGroup, Uint(0x9B, 4))}))), false},
            {"an empty block", Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 0), Element(SimpleBlock, {})}))), false},
            {"a block shorter than its header", Stream(tracks, Element(Cluster, Cat({Uint(Timecode, 0), Element(SimpleBlock, {0x81, 0})}))), false},
            {"block times past 64 bits", Stream(tracks, Element(Cluster, Cat({Uint(Timecode, uint64_t(1) << 62), Simple(1, 0, true, {1})}))), false},
            {"1025 tracks", Cat({Header(), UnknownElement(Segment), Element(Tracks, manyTracks)}), false},
            {"deeply nested Segments", Cat({Header(), deepSegments}), true},
            {"a truncated stream waits", truncated, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            WebMParser parser;
            RecordingSink sink;
            EXPECT_EQ(AppendAll(parser, c.bytes, sink), c.ok);
            EXPECT_EQ(parser.HasFailed(), !c.ok);
        }
    }

    // Concealing (a whole file): damage after the file's start is passed over to the next Cluster
    // whose header and Timecode look right (before the tracks, to the next Tracks), whole or in
    // one-byte pieces alike; the frames before the damage stay. A file that does not start right is
    // refused, and a script's appends (no concealing) still fail on damage.
    TEST(WebMParser, ConcealingPassesDamageToTheNextCluster)
    {
        const Bytes tracks = VideoTrack(1);
        // Two frames 10 ms apart, so cluster(100) contributes 100 and 110 to the expected times. A
        // Cluster that was lost, or read twice, shows up in the list at once.
        auto cluster = [](uint64_t timecode) {
            return Element(Cluster, Cat({Uint(Timecode, timecode), Simple(1, 0, true, {1}), Simple(1, 10, true, {2})}));
        };
        // The content of cluster(0) without its id and size, so that a case can put a wrong size
        // in front of it.
        const Bytes firstPayload = Cat({Uint(Timecode, 0), Simple(1, 0, true, {1}), Simple(1, 10, true, {2})});
        // Promises 1000 bytes but brings none. What follows in its case is far shorter, so the
        // element would run past the end of the file.
        const Bytes tags = Cat({Id(0x1254C367), Size(1000)});
        struct Case
        {
            const char* what;
            Bytes bytes;
            bool ok;
            std::vector<int64_t> milliseconds;
        };
        // The parser resumes only at a Cluster, so with zeros in the middle of one, the intact
        // block behind them is lost: 0, 100 and 110 remain, without 10. Where only a size is
        // wrong, the Clusters it covers are still found and all their frames come out.
        const Case cases[] = {
            {"zeros between Clusters", Stream(tracks, Cat({cluster(0), Bytes(8, 0), cluster(100)})), true, {0, 10, 100, 110}},
            {"zeros inside a Cluster",
             Stream(tracks, Cat({Element(Cluster, Cat({Uint(Timecode, 0), Simple(1, 0, true, {1}), Bytes(6, 0),
                                                      Simple(1, 10, true, {2})})),
                                 cluster(100)})),
             true, {0, 100, 110}},
            {"a Cluster size covering the next Clusters",
             Stream(tracks, Cat({Id(Cluster), Size(firstPayload.size() + 100), firstPayload, cluster(100), cluster(200)})),
             true, {0, 10, 100, 110, 200, 210}},
            {"a block running past its Cluster",
             Stream(tracks, Cat({Element(Cluster, Cat({Uint(Timecode, 0), Simple(1, 0, true, {1}), Id(SimpleBlock),
                                                      Size(40), Block(1, 10, 0x80, {2})})),
                                 cluster(100)})),
             true, {0, 100, 110}},
            {"a Cluster id without a Timecode after it is no Cluster",
             Stream(tracks, Cat({cluster(0), Bytes{0}, Id(Cluster), Size(4), Bytes{0x81, 0x81, 0, 0}, cluster(100)})),
             true, {0, 10, 100, 110}},
            {"an id no Segment holds, its size covering the next Cluster",
             Stream(tracks, Cat({cluster(0), Id(0x4286), Size(cluster(100).size()), cluster(100), cluster(200)})), true,
             {0, 10, 100, 110, 200, 210}},
            {"an element running past the end of the file", Stream(tracks, Cat({cluster(0), tags, cluster(100)})), true,
             {0, 10, 100, 110}},
            {"a zeroed seek head before the tracks",
             Cat({Header(), UnknownElement(Segment), Bytes(16, 0), Element(Tracks, tracks), cluster(0)}), true, {0, 10}},
            {"damage before the EBML header", Cat({Bytes{0}, Stream(tracks, cluster(0))}), false, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            for (const bool bytewise : {false, true})
            {
                WebMParser parser;
                // Told before the first append, with the size of the whole file. The size is what
                // lets the parser see that an element reaches past the end instead of waiting for
                // bytes that will not come.
                parser.ConcealDamage(c.bytes.size());
                RecordingSink sink;
                EXPECT_EQ(c.ok, bytewise ? AppendBytewise(parser, c.bytes, sink) : AppendAll(parser, c.bytes, sink));
                parser.EndOfData(&sink);
                std::vector<int64_t> milliseconds;
                for (const Frame& frame : sink.frames)
                    milliseconds.push_back(frame.pts / 1000000);
                EXPECT_EQ(c.milliseconds, milliseconds) << (bytewise ? "in one-byte pieces" : "whole");
            }
        }
        // The same damaged bytes without ConcealDamage must fail, which shows that concealing has
        // to be asked for.
        EXPECT_FALSE(Parse(cases[0].bytes).ok);
    }

    // Corrupted and cut copies of the fixtures: the parser may refuse them but never crashes, and a
    // refusal is sticky.
    TEST(WebMParser, DamagedFixturesNeverCrash)
    {
        // A fixed seed gives the same damage on each run, so a failing round can be repeated. The
        // multiplication wraps, which is well defined for unsigned values.
        uint64_t seed = 0x2545F4914F6CDD1Dull;
        auto next = [&seed]() {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Takes the high bits, because the low bits of such a generator repeat after short
            // periods.
            return seed >> 33;
        };
        for (const char* name : {"vp8-pcm.webm", "live.webm", "laced-xiph.mka", "laced-ebml.mka", "blockgroups.mkv", "vorbis.webm"})
        {
            const Bytes original = ReadFixture(name);
            for (int round = 0; round < 150; ++round)
            {
                Bytes damaged = original;
                const int changes = 1 + int(next() % 4);
                for (int k = 0; k < changes; ++k)
                    damaged[next() % damaged.size()] = uint8_t(next());
                // Every third round is also cut, possibly down to nothing. The cut comes after the
                // byte changes, which take a remainder by the size and so need a file that is not
                // empty.
                if (round % 3 == 0)
                    damaged.resize(next() % damaged.size());
                WebMParser parser;
                RecordingSink sink;
                // Guards the remainder against a size of 0. The random split also puts the
                // boundary between the two appends in the middle of elements.
                const size_t cut = damaged.empty() ? 0 : next() % damaged.size();
                const bool first = parser.Append(damaged.data(), cut, &sink);
                const bool second = parser.Append(damaged.data() + cut, damaged.size() - cut, &sink);
                if (!first)
                {
                    EXPECT_FALSE(second);
                }
                // A failure in the first append makes the second fail too, so the second result
                // alone gives the final state.
                EXPECT_EQ(parser.HasFailed(), !second);
                // Ending and resetting are called for refused streams as well as accepted ones;
                // after the reset the failure must be gone in both cases.
                parser.EndOfData(&sink);
                parser.ResetParserState(&sink);
                EXPECT_FALSE(parser.HasFailed());
            }
        }
    }
}
}
