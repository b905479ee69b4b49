// The MP4 parser: the fragmented and progressive ffmpeg fixtures against their ffprobe tables (whole
// and in one-byte pieces), and hand-made movies and fragments for sample entries, edit lists,
// gapless information, sample tables, delivery order, trimming, resets and malformed input.

#include "ContainerTestSupport.h"

#include "browser/media/MP4Parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace mp4_parser_tests
{
using browser::media::MP4Parser;
using namespace media_test;

namespace
{
    // Hides the EBML Id builder of the support header inside this namespace, so a call with a
    // plain number does not compile here.
    std::string Id(const browser::media::TrackInfo& t)
    {
        return std::string(t.codecId.Data(), t.codecId.Length());
    }

    class MP4Fixture : public ::testing::TestWithParam<const char*>
    {
    };

    // Per track: sizes, key flags, data bytes at ffprobe's positions, times and durations. ffprobe
    // shows audio before its edit (the codec delay), so audio times are compared after adding it.
    TEST_P(MP4Fixture, MatchesFfprobeWholeAndInOneBytePieces)
    {
        const std::string name = GetParam();
        const Bytes file = ReadFixture(name);
        MP4Parser whole;
        RecordingSink sink;
        ASSERT_TRUE(AppendAll(whole, file, sink));
        // Signals the end before the frames are counted, so that anything a parser holds back
        // until then is included.
        whole.EndOfData(&sink);
        ASSERT_EQ(sink.inits.size(), 1u);
        const auto& tracks = sink.inits[0].tracks;
        ASSERT_EQ(tracks.Count(), 2u);
        EXPECT_EQ(tracks[0].kind, 0);
        EXPECT_EQ(Id(tracks[0]), "MP4/mp4v");
        EXPECT_EQ(tracks[0].width, 64u);
        EXPECT_EQ(tracks[0].height, 48u);
        EXPECT_EQ(tracks[1].kind, 1);
        EXPECT_EQ(Id(tracks[1]), "A_OPUS");
        EXPECT_EQ(tracks[1].channels, 1u);
        // 19 bytes is an OpusHead without a channel mapping table: 8 for the magic, then 1, 1, 2,
        // 4, 2 and 1 for the fields.
        ASSERT_EQ(tracks[1].codecPrivate.Count(), 19u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tracks[1].codecPrivate.Data()), 8), "OpusHead");

        const std::vector<Packet> packets = ReadPackets(name);
        // ffprobe's duration field is not what the fragments say (0 for audio, the frame rate for
        // video): the reference duration is the step to the next decode time of the track.
        std::vector<int64_t> steps(packets.size(), -1);
        for (size_t i = 0; i < packets.size(); ++i)
        {
            // This fallback survives only for the last packet of a stream; for the others the loop
            // below replaces it. -1 means there is no reference, and the duration check is
            // skipped.
            steps[i] = packets[i].duration > 0 ? packets[i].duration : -1;
            for (size_t j = i + 1; j < packets.size(); ++j)
                if (packets[j].streamIndex == packets[i].streamIndex)
                {
                    steps[i] = packets[j].dts - packets[i].dts;
                    break;
                }
        }
        // One cursor per stream. Frames and packets are paired by position within their track, so
        // only packets missing at the end are tolerated; one missing in the middle would shift
        // every later comparison.
        std::vector<size_t> index(2, 0);
        size_t packetIndex = 0;
        size_t compared = 0;
        for (const Packet& packet : packets)
        {
            // Advances before the early continue below, so the steps stay aligned with the packets
            // even when a packet has no frame.
            const int64_t step = steps[packetIndex++];
            const auto& info = tracks[uint64_t(packet.streamIndex)];
            const std::vector<Frame> frames = sink.Track(info.id);
            const int64_t delay = info.hasCodecDelay ? info.codecDelay : 0;
            // Slightly more than one tick, because the table and the parser each round their times
            // on their own.
            const double tolerance = packet.tickNs * 1.01;
            size_t& at = index[size_t(packet.streamIndex)];
            // Packets wholly past the edit are not emitted here.
            if (at == frames.size())
                continue;
            const Frame& frame = frames[at++];
            SCOPED_TRACE(testing::Message() << "track " << info.id << " frame " << at - 1);
            EXPECT_EQ(frame.data.size(), packet.size);
            // Must stop the test on failure: the iterators built from pos and size on the next
            // line would otherwise run past the file.
            ASSERT_LE(packet.pos + packet.size, file.size());
            EXPECT_TRUE(frame.data == Bytes(file.begin() + int64_t(packet.pos), file.begin() + int64_t(packet.pos + packet.size)));
            EXPECT_EQ(frame.key, packet.key);
            EXPECT_NEAR(double(frame.pts), double(packet.pts + (info.kind == 1 ? delay : 0)), tolerance);
            EXPECT_NEAR(double(frame.dts), double(packet.dts + (info.kind == 1 ? delay : 0)), tolerance);
            if (step >= 0)
            {
                EXPECT_NEAR(double(frame.duration), double(step), tolerance);
            }
            ++compared;
        }
        // Each emitted frame must have found a packet, and the floor of 40 keeps the test from
        // passing on a nearly empty result.
        EXPECT_EQ(compared, sink.frames.size());
        EXPECT_GT(compared, 40u);

        MP4Parser pieces;
        RecordingSink bytewise;
        // The one-byte run gets no EndOfData call, so the lists match only if every frame had
        // already come out during Append.
        ASSERT_TRUE(AppendBytewise(pieces, file, bytewise));
        EXPECT_TRUE(bytewise.frames == sink.frames);
    }

    // The test name takes the first four letters, frag or prog, because a gtest name may not
    // contain a dot.
    INSTANTIATE_TEST_SUITE_P(Files, MP4Fixture, ::testing::Values("frag.mp4", "prog.mp4"), [](const auto& info) {
        return std::string(info.param).substr(0, 4);
    });

    // ---- hand-made movies

    Bytes Name(const char* fourcc)
    {
        return Bytes(fourcc, fourcc + 4);
    }

    Bytes Mvhd(uint32_t timescale, uint32_t duration = 0)
    {
        // Version 0 layout: two 32-bit times, the timescale, the duration, then 80 bytes left at
        // zero.
        return FullBox("mvhd", 0, 0, Cat({Big32(0), Big32(0), Big32(timescale), Big32(duration), Bytes(80, 0)}));
    }

    Bytes Tkhd(uint32_t id)
    {
        // The width and height at the end of this box stay zero, so the picture sizes the tests
        // expect can only come from the sample entry.
        return FullBox("tkhd", 0, 0, Cat({Big32(0), Big32(0), Big32(id), Bytes(68, 0)}));
    }

    Bytes VisualEntry(const char* type, uint16_t w, uint16_t h, const Bytes& children = {})
    {
        // The fixed part must be exactly 78 bytes (6 + 2 + 16 + 2 + 2 + 50), because the child
        // boxes begin right behind it.
        return Box(type, Cat({Bytes(6, 0), Big16(1), Bytes(16, 0), Big16(w), Big16(h), Bytes(50, 0), children}));
    }

    Bytes AudioEntry(const char* type, uint16_t channels, uint32_t rate, const Bytes& children = {})
    {
        // The fixed part is 28 bytes, then come the children. The rate is 16.16 fixed point, so it
        // must be below 65536: 48000 << 16 still fits in 32 bits.
        return Box(type, Cat({Bytes(6, 0), Big16(1), Big16(0), Bytes(6, 0), Big16(channels), Big16(16), Big32(0),
                              Big32(rate << 16), children}));
    }

    Bytes Esds(uint8_t objectType)
    {
        // The object type byte is what tells codecs apart inside an mp4a entry. The 13 is the
        // length of the decoder configuration: the object type, 0x15 and eleven zero bytes.
        return FullBox("esds", 0, 0, Bytes{3, 21, 0, 1, 0, 4, 13, objectType, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }

    // An esds whose decoder configuration carries decoder-specific information (an
    // AudioSpecificConfig for AAC).
    Bytes EsdsWithConfig(uint8_t objectType, const Bytes& config)
    {
        const uint8_t n = uint8_t(config.size());
        // Both outer lengths grow with the configuration: for 2 bytes they are 22 and 17, the
        // inner one covering 13 fixed bytes, the tag 5, its length and the 2 bytes. Each length is
        // a single byte with 7 value bits, so the configuration may have at most 107 bytes.
        Bytes d{3, uint8_t(20 + n), 0, 1, 0, 4, uint8_t(15 + n), objectType, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, n};
        d.insert(d.end(), config.begin(), config.end());
        return FullBox("esds", 0, 0, d);
    }

    // What Trak needs to write one track. The sizes set the number of samples; the other
    // per-sample lists are either empty or must be long enough to cover them.
    struct TrackSpec
    {
        uint32_t id = 1;
        const char* handler = "vide";
        uint32_t timescale = 1000;
        Bytes entry;
        std::vector<uint32_t> sizes;
        // In track timescale units. Left empty, each sample lasts 10 units, which is 10 ms at the
        // default timescale.
        std::vector<uint32_t> deltas;
        // Empty means that no ctts box is written.
        std::vector<int32_t> compositionOffsets;
        // Sample numbers counted from 1, not indexes. Empty means that no stss box is written.
        std::vector<uint32_t> syncSamples;
        // A complete edts box, or empty for a track without an edit list.
        Bytes edts;
        bool fragmented = false;
    };

    Bytes Trak(const TrackSpec& t, const std::vector<uint64_t>& offsets)
    {
        // Each sample gets its own stts and ctts run and its own chunk, so any sample can lie
        // anywhere in the file. The offsets list needs one entry per sample. Offsets are fixed
        // 32-bit fields, so their values never change the size of the box, which Progressive
        // relies on.
        Bytes stts, ctts, stsz, stco, stss;
        for (size_t i = 0; i < t.sizes.size(); ++i)
        {
            stts = Cat({stts, Big32(1), Big32(t.deltas.empty() ? 10 : t.deltas[i])});
            // A negative offset is written as its two's complement bits.
            if (!t.compositionOffsets.empty())
                ctts = Cat({ctts, Big32(1), Big32(uint32_t(t.compositionOffsets[i]))});
            stsz = Cat({stsz, Big32(t.sizes[i])});
            stco = Cat({stco, Big32(uint32_t(offsets[i]))});
        }
        for (uint32_t s : t.syncSamples)
            stss = Cat({stss, Big32(s)});
        const uint32_t n = uint32_t(t.sizes.size());
        // The single stsc entry puts one sample in each chunk from chunk 1 on, which makes stco a
        // list of sample offsets. The leading 0 in stsz says that sizes are listed one by one.
        Bytes table = Cat({FullBox("stsd", 0, 0, Cat({Big32(1), t.entry})), FullBox("stts", 0, 0, Cat({Big32(n), stts})),
                           FullBox("stsc", 0, 0, Cat({Big32(1), Big32(1), Big32(1), Big32(1)})),
                           FullBox("stsz", 0, 0, Cat({Big32(0), Big32(n), stsz})), FullBox("stco", 0, 0, Cat({Big32(n), stco}))});
        if (!t.compositionOffsets.empty())
            table = Cat({table, FullBox("ctts", 0, 0, Cat({Big32(n), ctts}))});
        if (!t.syncSamples.empty())
            table = Cat({table, FullBox("stss", 0, 0, Cat({Big32(uint32_t(t.syncSamples.size())), stss}))});
        const Bytes mdia = Box("mdia", Cat({FullBox("mdhd", 0, 0, Cat({Big32(0), Big32(0), Big32(t.timescale), Big32(0), Big32(0)})),
                                            FullBox("hdlr", 0, 0, Cat({Big32(0), Name(t.handler), Bytes(13, 0)})),
                                            Box("minf", Box("stbl", table))}));
        return Box("trak", Cat({Tkhd(t.id), t.edts, mdia}));
    }

    Bytes Moov(const std::vector<TrackSpec>& tracks, const std::vector<std::vector<uint64_t>>& offsets,
               const Bytes& extra = {}, uint32_t movieTimescale = 1000)
    {
        // Needs one offset list per track, even if it is empty. The extra bytes go behind the
        // tracks, where the tests put mvex or udta.
        Bytes body = Mvhd(movieTimescale);
        for (size_t i = 0; i < tracks.size(); ++i)
            body = Cat({body, Trak(tracks[i], offsets[i])});
        return Box("moov", Cat({body, extra}));
    }

    const Bytes Ftyp = Box("ftyp", Cat({Name("isom"), Big32(0), Name("isom")}));

    // A progressive file: ftyp, moov, then one mdat holding the samples in the given order of
    // (track, sample); each sample's bytes are its track id repeated.
    Bytes Progressive(const std::vector<TrackSpec>& tracks, const std::vector<std::pair<size_t, size_t>>& order,
                      const Bytes& extra = {}, uint32_t movieTimescale = 1000, bool movieFirst = true)
    {
        std::vector<std::vector<uint64_t>> offsets(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            offsets[i].assign(tracks[i].sizes.size(), 0);
        // The movie is built twice: first with zero offsets just to measure it, then with the real
        // ones. This works because the offsets do not affect its size.
        const uint64_t moovSize = Moov(tracks, offsets, extra, movieTimescale).size();
        // The 8 skips the mdat header. With the 20-byte ftyp, the first sample lies at 28 when the
        // media comes first, or at 28 plus the movie size otherwise.
        uint64_t at = Ftyp.size() + (movieFirst ? moovSize : 0) + 8;
        Bytes media;
        for (auto [t, s] : order)
        {
            // The order should name every sample once; one left out would keep offset 0 and point
            // at the ftyp box.
            offsets[t][s] = at;
            at += tracks[t].sizes[s];
            media.insert(media.end(), tracks[t].sizes[s], uint8_t(tracks[t].id));
        }
        const Bytes moov = Moov(tracks, offsets, extra, movieTimescale);
        const Bytes mdat = Box("mdat", media);
        return movieFirst ? Cat({Ftyp, moov, mdat}) : Cat({Ftyp, mdat, moov});
    }

    TrackSpec Video(uint32_t id = 1, std::vector<uint32_t> sizes = {3, 4})
    {
        TrackSpec t;
        t.id = id;
        t.entry = VisualEntry("vp09", 32, 16);
        t.sizes = sizes;
        return t;
    }

    struct Result
    {
        bool ok;
        RecordingSink sink;
    };

    Result Parse(const Bytes& bytes)
    {
        // The parser dies on return and EndOfData is not called, so the result shows just what
        // Append delivered. The sink's copies outlive the parser.
        MP4Parser parser;
        Result r;
        r.ok = AppendAll(parser, bytes, r.sink);
        return r;
    }

    TEST(MP4Parser, SampleEntriesMapToCodecIds)
    {
        // The multi-byte fields are big-endian here and must be swapped for OpusHead: 38 01 comes
        // out as 01 38, and 00 00 BB 80 (48000) as 80 BB 00 00.
        Bytes dOps{0, 2, 0x38, 0x01, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x00, 0};
        Bytes pcmC = FullBox("pcmC", 0, 0, Bytes{1, 24});
        // The third byte, 0x83, packs bit depth 8 in the top four bits, chroma subsampling 1 in
        // the next three and the full-range flag in the lowest.
        Bytes vpcC = FullBox("vpcC", 1, 0, Bytes{0, 10, 0x80 | (1 << 1) | 1, 1, 1, 1, 0, 0});
        // The first colr box holds a profile and no colour numbers, so the values checked below
        // have to come from the second. That one gives matrix 9, which the track information
        // reports as 2 in its own numbering.
        Bytes colr = Cat({Box("colr", Cat({Name("prof"), Bytes(8, 0)})), Box("colr", Cat({Name("nclx"), Big16(1), Big16(1), Big16(9), Bytes{0x80}}))});
        struct Case
        {
            const char* what;
            const char* handler;
            Bytes entry;
            std::string codec;
            uint8_t kind;
        };
        // Types without a codec name of their own are reported as MP4/ plus the four characters.
        // For mp4a the object type decides, so 0x20 falls back while 0x6B and 0x40 do not; ipcm
        // falls back when its pcmC box is absent.
        const Case cases[] = {
            {"hvc1", "vide", VisualEntry("hvc1", 320, 240), "MP4/hvc1", 0},
            {"vp09", "vide", VisualEntry("vp09", 320, 240, vpcC), "V_VP9", 0},
            {"avc1", "vide", VisualEntry("avc1", 320, 240, Box("avcC", {1, 2, 3})), "V_MPEG4/ISO/AVC", 0},
            {"av01 with colr", "vide", VisualEntry("av01", 320, 240, Cat({Box("av1C", {0x81}), colr})), "V_AV1", 0},
            {"Opus", "soun", AudioEntry("Opus", 2, 48000, Box("dOps", dOps)), "A_OPUS", 1},
            {"mp4a 0x6B", "soun", AudioEntry("mp4a", 2, 44100, Esds(0x6B)), "A_MPEG/L3", 1},
            {"mp4a 0x20", "soun", AudioEntry("mp4a", 2, 44100, Esds(0x20)), "MP4/mp4a", 1},
            {"mp4a 0x40", "soun", AudioEntry("mp4a", 2, 44100, Esds(0x40)), "A_AAC", 1},
            {"ac-3", "soun", AudioEntry("ac-3", 2, 48000), "A_AC3", 1},
            {"ipcm 24-bit", "soun", AudioEntry("ipcm", 2, 48000, pcmC), "A_PCM/INT/LIT", 1},
            {"ipcm without pcmC", "soun", AudioEntry("ipcm", 2, 48000), "MP4/ipcm", 1},
            {"subtitles", "subt", Box("stpp", Bytes(8, 0)), "", 2},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            TrackSpec t;
            t.handler = c.handler;
            t.entry = c.entry;
            t.sizes = {2};
            const Result r = Parse(Progressive({t}, {{0, 0}}));
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.sink.inits.size(), 1u);
            const auto& info = r.sink.inits[0].tracks[0];
            EXPECT_EQ(Id(info), c.codec);
            EXPECT_EQ(info.kind, c.kind);
            if (c.kind == 2)
            {
                // A track of this kind is announced in the init segment, but its samples are not
                // delivered.
                EXPECT_TRUE(r.sink.frames.empty());
            }
            if (std::string(c.what) == "hvc1")
            {
                EXPECT_EQ(info.width, 320u);
                EXPECT_EQ(info.height, 240u);
            }
            if (std::string(c.what) == "vp09")
            {
                EXPECT_TRUE(info.chromaSitingHorizontal);
                EXPECT_TRUE(info.chromaSitingVertical);
                EXPECT_TRUE(info.fullRange);
                EXPECT_EQ(info.matrix, 1);
            }
            if (std::string(c.what) == "av01 with colr")
            {
                EXPECT_EQ(info.matrix, 2);
                EXPECT_TRUE(info.fullRange);
                EXPECT_EQ(info.codecPrivate.Count(), 1u);
            }
            if (std::string(c.what) == "Opus")
            {
                // "OpusHead", version 1, channels, then the dOps fields little-endian.
                const Bytes expected{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x01, 0x38, 0x80, 0xBB, 0, 0, 0, 0, 0};
                EXPECT_EQ(Bytes(info.codecPrivate.begin(), info.codecPrivate.end()), expected);
            }
            if (std::string(c.what) == "ipcm 24-bit")
            {
                EXPECT_EQ(info.bitDepth, 24u);
            }
        }
    }

    TEST(MP4Parser, RawPcmSamplesJoinUpToATenthOfASecond)
    {
        TrackSpec t;
        t.handler = "soun";
        t.timescale = 48000;
        t.entry = AudioEntry("ipcm", 1, 48000, FullBox("pcmC", 0, 0, Bytes{1, 24}));
        std::vector<std::pair<size_t, size_t>> order;
        // 10000 mono samples of 3 bytes, each its own chunk but lying back to back, so they can be
        // joined.
        for (size_t i = 0; i < 10000; ++i)
        {
            t.sizes.push_back(3);
            t.deltas.push_back(1);
            order.emplace_back(0, i);
        }
        const Result r = Parse(Progressive({t}, order));
        ASSERT_TRUE(r.ok);
        // A tenth of a second at 48000 Hz is 4800 samples, so 10000 split into 4800, 4800 and a
        // rest of 400.
        ASSERT_EQ(r.sink.frames.size(), 3u);
        EXPECT_EQ(r.sink.frames[0].data.size(), 4800u * 3);
        EXPECT_EQ(r.sink.frames[0].duration, 100000000);
        EXPECT_EQ(r.sink.frames[1].pts, 100000000);
        EXPECT_EQ(r.sink.frames[2].data.size(), 400u * 3);
    }

    TEST(MP4Parser, EditListsAndGaplessInformation)
    {
        // Each entry is a duration in movie timescale units, a start in track timescale units and
        // a rate of 1.0 in 16.16 fixed point. The two timescales differ in some tests, so the
        // units must not be mixed up.
        auto elst = [](std::vector<std::pair<uint32_t, int32_t>> entries) {
            Bytes body = Big32(uint32_t(entries.size()));
            for (auto [duration, time] : entries)
                body = Cat({body, Big32(duration), Big32(uint32_t(time)), Big32(0x10000)});
            return Box("edts", FullBox("elst", 0, 0, body));
        };
        // An empty edit of 1000 movie units delays everything by 1 s.
        TrackSpec t = Video();
        // A time of -1 marks the empty edit. The second entry then starts at media time 0, and its
        // duration of 0 sets no end.
        t.edts = elst({{1000, -1}, {0, 0}});
        Result r = Parse(Progressive({t}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sink.frames.size(), 2u);
        EXPECT_EQ(r.sink.frames[0].pts, 1000000000);
        EXPECT_EQ(r.sink.frames[1].pts, 1010000000);

        // A video edit starting at media time 1024 (timescale 12800) moves times 80 ms earlier;
        // composition offsets keep the decode times apart.
        t = Video();
        t.timescale = 12800;
        t.deltas = {512, 512};
        t.compositionOffsets = {1024, 1024};
        // The first sample has decode time 0 and composition time 1024; taking off 1024 gives pts
        // 0 and dts -80 ms. The second is presented at 512 + 1024 - 1024 = 512 units, or 40 ms.
        // Negative decode times are therefore valid output.
        t.edts = elst({{0, 1024}});
        r = Parse(Progressive({t}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.sink.frames[0].pts, 0);
        EXPECT_EQ(r.sink.frames[1].pts, 40000000);
        EXPECT_EQ(r.sink.frames[0].dts, -80000000);

        // A negative media time other than -1 fails the movie.
        t = Video();
        t.edts = elst({{0, -2}});
        EXPECT_FALSE(Parse(Progressive({t}, {{0, 0}, {0, 1}})).ok);

        // iTunes gapless information on a sound track without an edit list.
        const char* smpb = " 00000000 00000840 000001CA 00000000000F6F26";
        auto item = Box("----", Cat({FullBox("mean", 0, 0, Bytes{'c', 'o', 'm', '.', 'a', 'p', 'p', 'l', 'e', '.', 'i', 'T', 'u', 'n', 'e', 's'}),
                                     FullBox("name", 0, 0, Bytes{'i', 'T', 'u', 'n', 'S', 'M', 'P', 'B'}),
                                     FullBox("data", 0, 1, Cat({Big32(0), Bytes(smpb, smpb + std::strlen(smpb))}))}));
        const Bytes udta = Box("udta", FullBox("meta", 0, 0, Box("ilst", item)));
        TrackSpec a;
        a.handler = "soun";
        a.timescale = 44100;
        a.entry = AudioEntry("ac-3", 2, 44100);
        a.sizes = {5};
        a.deltas = {1536};
        r = Parse(Progressive({a}, {{0, 0}}, udta));
        ASSERT_TRUE(r.ok);
        const auto& info = r.sink.inits[0].tracks[0];
        EXPECT_TRUE(info.hasCodecDelay);
        int64_t expectedDelay = 0;
        // Expected times go through the parser's own conversion so that the rounding agrees: 2112
        // samples at 44100 Hz are 47891156 ns.
        MP4Parser::ToNanoseconds(2112, 44100, expectedDelay);
        EXPECT_EQ(info.codecDelay, expectedDelay);
        // The only frame (1536 samples) lies wholly before the presented part: all of it is trimmed.
        ASSERT_EQ(r.sink.frames.size(), 1u);
        int64_t frameNs = 0;
        MP4Parser::ToNanoseconds(1536, 44100, frameNs);
        // A negative padding trims from the front of a frame and a positive one from its end. Here
        // 1536 is less than the delay of 2112, so the trim is limited to the frame's own length.
        EXPECT_EQ(r.sink.frames[0].discardPadding, -frameNs);
    }

    TEST(MP4Parser, AudioTrimmingAtTheEdges)
    {
        // An AAC edit starting at media time 2112 at 48000 Hz is a codec delay of 44 ms.
        TrackSpec aac;
        aac.handler = "soun";
        aac.timescale = 48000;
        aac.entry = AudioEntry("mp4a", 2, 48000, Esds(0x40));
        aac.sizes = {4};
        aac.deltas = {1024};
        aac.edts = Box("edts", FullBox("elst", 0, 0, Cat({Big32(1), Big32(0), Big32(2112), Big32(0x10000)})));
        const Result withDelay = Parse(Progressive({aac}, {{0, 0}}));
        ASSERT_TRUE(withDelay.ok);
        EXPECT_TRUE(withDelay.sink.inits[0].tracks[0].hasCodecDelay);
        EXPECT_EQ(withDelay.sink.inits[0].tracks[0].codecDelay, 44000000);
        // The whole first frame (1024 samples) lies before the start of the presentation.
        ASSERT_EQ(withDelay.sink.frames.size(), 1u);
        // 1024 / 48000 s. The frame is still delivered with its full length marked as trimmed, not
        // dropped.
        EXPECT_EQ(withDelay.sink.frames[0].discardPadding, -21333333);

        // AAC at 44100 with its configuration: a frame is 1024 units, and a last sample of 300
        // units leaves 724 of them as padding.
        TrackSpec lc;
        lc.handler = "soun";
        lc.timescale = 44100;
        lc.entry = AudioEntry("mp4a", 2, 44100, EsdsWithConfig(0x40, {0x12, 0x10}));
        lc.sizes = {4, 4};
        lc.deltas = {1024, 300};
        const Result padded = Parse(Progressive({lc}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(padded.ok);
        ASSERT_EQ(padded.sink.frames.size(), 2u);
        EXPECT_EQ(padded.sink.frames[0].discardPadding, 0);
        // 724 / 44100 s, rounded to nearest.
        EXPECT_EQ(padded.sink.frames[1].discardPadding, 16417234);
        // A configuration the reader refuses leaves the frame length unknown and the padding 0.
        lc.entry = AudioEntry("mp4a", 2, 44100, EsdsWithConfig(0x40, {0x16, 0x90}));
        const Result unknown = Parse(Progressive({lc}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(unknown.ok);
        ASSERT_EQ(unknown.sink.frames.size(), 2u);
        EXPECT_EQ(unknown.sink.frames[1].discardPadding, 0);

        // AC-3 at 48000: a whole frame is 1536 units; a last sample of 300 units carries the rest
        // of the frame as padding.
        TrackSpec a;
        a.handler = "soun";
        a.timescale = 48000;
        a.entry = AudioEntry("ac-3", 2, 48000);
        a.sizes = {4, 4};
        a.deltas = {1536, 300};
        Result r = Parse(Progressive({a}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sink.frames.size(), 2u);
        EXPECT_EQ(r.sink.frames[0].discardPadding, 0);
        // 1536 - 300 = 1236 units, and 1236 / 48000 s is 25.75 ms.
        EXPECT_EQ(r.sink.frames[1].discardPadding, 25750000);

        // An edit that starts at 1000 units and lasts 2000 units (movie timescale 48000): the
        // first frame is trimmed from the front, the second past the end, the third is dropped.
        a.sizes = {4, 4, 4};
        a.deltas = {1536, 1536, 1536};
        // The edit's duration counts in movie units and its start in track units; parsing with a
        // movie timescale of 48000 makes both the same size. The second frame then spans 536 to
        // 2072 of the presentation and loses 72 units, and the third starts at 2072, after the end
        // at 2000.
        a.edts = Box("edts", FullBox("elst", 0, 0, Cat({Big32(1), Big32(2000), Big32(1000), Big32(0x10000)})));
        r = Parse(Progressive({a}, {{0, 0}, {0, 1}, {0, 2}}, {}, 48000));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sink.frames.size(), 2u);
        int64_t delay = 0, frameNs = 0, end = 0, secondEnd = 0;
        MP4Parser::ToNanoseconds(1000, 48000, delay);
        MP4Parser::ToNanoseconds(1536, 48000, frameNs);
        MP4Parser::ToNanoseconds(2000, 48000, end);
        MP4Parser::ToNanoseconds(3072, 48000, secondEnd);
        EXPECT_EQ(r.sink.frames[0].discardPadding, -delay);
        // Each time is rounded before the subtraction, so the expected value is formed the same
        // way: 64000000 - 20833333 - 41666667 = 1500000 ns.
        EXPECT_EQ(r.sink.frames[1].discardPadding, (secondEnd - delay) - end);
    }

    TEST(MP4Parser, DeliveryOrder)
    {
        // Two tracks interleaved in one mdat come out in file order.
        TrackSpec v = Video(1, {3, 3});
        TrackSpec a = Video(2, {2, 2});
        // The movie box lists track 1 first, but the media begins with track 2, so the result
        // shows that file offsets decide and not the order of tracks.
        Result r = Parse(Progressive({v, a}, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sink.frames.size(), 4u);
        const uint64_t expected[] = {2, 1, 2, 1};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(r.sink.frames[i].trackId, expected[i]);

        // mdat before moov: nothing until the movie box is in, then everything in file order.
        const Bytes late = Progressive({v, a}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}, 1000, false);
        MP4Parser parser;
        RecordingSink sink;
        // Zero offsets will do here because only the size of the movie box matters. The first
        // Append thus ends exactly where that box begins, with the whole mdat already given.
        const size_t moovAt = late.size() - Moov({v, a}, {{0, 0}, {0, 0}}).size();
        ASSERT_TRUE(parser.Append(late.data(), moovAt, &sink));
        EXPECT_TRUE(sink.frames.empty());
        ASSERT_TRUE(parser.Append(late.data() + moovAt, late.size() - moovAt, &sink));
        ASSERT_EQ(sink.frames.size(), 4u);
        EXPECT_EQ(sink.frames[0].trackId, 1u);
        EXPECT_EQ(sink.frames[1].trackId, 2u);
        EXPECT_EQ(sink.frames[1].data, Bytes(2, 2));

        // A zero-size sample at the same offset as another track's sample: the earlier track goes
        // first (and a zero-size sample emits nothing).
        TrackSpec empty = Video(1, {0, 3});
        TrackSpec other = Video(2, {3, 3});
        // The empty sample takes no room, so the first samples of both tracks share one offset.
        // Three frames remain, from tracks 2, 1 and 2.
        r = Parse(Progressive({empty, other}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.sink.frames.size(), 3u);
        EXPECT_EQ(r.sink.frames[0].trackId, 2u);
        EXPECT_EQ(r.sink.frames[1].trackId, 1u);

        // Sync samples from stss.
        v.syncSamples = {2};
        r = Parse(Progressive({v}, {{0, 0}, {0, 1}}));
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.sink.frames[0].key);
        EXPECT_TRUE(r.sink.frames[1].key);
    }

    // Media data before the movie box is held until the box arrives: in pieces, the held block
    // grows to about the file once (not to the next power of two past it), every sample comes out
    // intact, and a media data header claiming far more than arrives reserves no more than
    // doubling what did arrive would.
    TEST(MP4Parser, MediaDataBeforeTheMovieBoxIsHeldAboutOnce)
    {
        // 80 samples of 64 KiB make 5 MiB of media, large enough for the growth of the buffer to
        // show.
        const TrackSpec v = Video(1, std::vector<uint32_t>(80, 65536));
        std::vector<std::pair<size_t, size_t>> order;
        for (size_t i = 0; i < 80; ++i)
            order.push_back({0, i});
        const Bytes late = Progressive({v}, order, {}, 1000, false);
        MP4Parser parser;
        RecordingSink sink;
        uint64_t largest = 0;
        // Seven bytes less than a sample, so the borders of the pieces drift across the borders of
        // the samples.
        constexpr size_t Piece = 65536 - 7;
        for (size_t at = 0; at < late.size(); at += Piece)
        {
            ASSERT_TRUE(parser.Append(late.data() + at, std::min(Piece, late.size() - at), &sink));
            // The peak is taken after each piece, since the buffer may shrink again once the movie
            // box lets the samples out.
            largest = std::max(largest, parser.RetainedCapacity());
        }
        ASSERT_EQ(80u, sink.frames.size());
        for (const auto& frame : sink.frames)
            ASSERT_EQ(Bytes(65536, 1), frame.data);
        // The lower bound proves that the media really was held; without it a parser that kept
        // nothing would meet the limit as well.
        EXPECT_GE(largest, late.size() - 65536);
        // Allows a 64th of the file plus 1 MiB, about 6.4 million bytes in all, which is below the
        // 8388608 that growth by powers of two would reach.
        EXPECT_LE(largest, late.size() + late.size() / 64 + (1u << 20));

        // 1 TiB claimed, 3 MiB given.
        const Bytes huge = Cat({Ftyp, Big32(1), Name("mdat"), Big32(0x100), Big32(0), Bytes(3u << 20, 'x')});
        MP4Parser claimed;
        RecordingSink none;
        for (size_t at = 0; at < huge.size(); at += Piece)
            ASSERT_TRUE(claimed.Append(huge.data() + at, std::min(Piece, huge.size() - at), &none));
        // Measured against the bytes given, not the size claimed, so a header alone cannot cause a
        // large reservation.
        EXPECT_LE(claimed.RetainedCapacity(), uint64_t(2) * huge.size());
    }

    TEST(MP4Parser, MovieBoxFailures)
    {
        const TrackSpec v = Video();
        // Writes ftyp and a movie box with no media behind it, which is enough here: the init
        // segment is expected from the movie box alone.
        auto withMovie = [&](const Bytes& moovBody) { return Cat({Ftyp, Box("moov", moovBody)}); };
        const Bytes trak = Trak(v, {0, 0});
        TrackSpec zero = v;
        zero.id = 0;
        TrackSpec noTimescale = v;
        noTimescale.timescale = 0;
        TrackSpec repeatedSync = v;
        repeatedSync.syncSamples = {1, 1};
        // Names track 7, which no trak in these movies has.
        const Bytes trex = Box("mvex", FullBox("trex", 0, 0, Cat({Big32(7), Big32(1), Big32(0), Big32(0), Big32(0)})));
        struct Case
        {
            const char* what;
            Bytes bytes;
        };
        const Case cases[] = {
            {"no mvhd", withMovie(trak)},
            {"mvhd timescale 0", withMovie(Cat({Mvhd(0), trak}))},
            {"trak without tkhd", withMovie(Cat({Mvhd(1000), Box("trak", Bytes{})}))},
            {"track_ID 0", withMovie(Cat({Mvhd(1000), Trak(zero, {0, 0})}))},
            {"mdhd timescale 0", withMovie(Cat({Mvhd(1000), Trak(noTimescale, {0, 0})}))},
            {"track_ID used twice", withMovie(Cat({Mvhd(1000), trak, trak}))},
            {"trex of a missing track, before the trak", withMovie(Cat({Mvhd(1000), trex, trak}))},
            {"stss not increasing", withMovie(Cat({Mvhd(1000), Trak(repeatedSync, {0, 0})}))},
            {"a child past the end of the movie", withMovie(Cat({Mvhd(1000), Big32(100), Name("trak")}))},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const Result r = Parse(c.bytes);
            EXPECT_FALSE(r.ok);
            // A refused movie must not announce anything, not even the tracks read before the
            // error.
            EXPECT_TRUE(r.sink.inits.empty());
        }

        // At most 1024 tracks per movie.
        Bytes manyTracks = Mvhd(1000);
        for (uint32_t id = 1; id <= 1025; ++id)
        {
            TrackSpec t = Video(id, {});
            const Bytes one = Trak(t, {});
            manyTracks.insert(manyTracks.end(), one.begin(), one.end());
        }
        EXPECT_FALSE(Parse(withMovie(manyTracks)).ok);
        // Cuts off the last track, leaving 1024. Tracks without samples all have the same size,
        // because the ID is a fixed 32-bit field, and withMovie writes a new box header for the
        // shorter body.
        manyTracks.resize(manyTracks.size() - Trak(Video(1025, {}), {}).size());
        EXPECT_TRUE(Parse(withMovie(manyTracks)).ok);

        // Protected entries and data outside the file make a track unreadable.
        TrackSpec protectedTrack = v;
        protectedTrack.entry = VisualEntry("encv", 8, 8, Box("sinf", {}));
        const Result p = Parse(Progressive({protectedTrack}, {{0, 0}, {0, 1}}));
        // A protected entry does not fail the movie; the track is still listed, only flagged.
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.sink.inits[0].tracks[0].unreadable);
        // The same samples with a plain entry, to show that the flag comes from the protection.
        EXPECT_FALSE(Parse(Progressive({v}, {{0, 0}, {0, 1}})).sink.inits[0].tracks[0].unreadable);

        // An mvhd duration of all ones means unknown.
        const Result r = Parse(withMovie(Cat({FullBox("mvhd", 0, 0, Cat({Big32(0), Big32(0), Big32(1000), Big32(0xFFFFFFFF), Bytes(80, 0)})), trak})));
        ASSERT_TRUE(r.ok);
        // -1 stands for an unknown duration; read as a number, the field would give more than 49
        // days.
        EXPECT_EQ(r.sink.inits[0].duration, -1);
    }

    // ---- fragments

    Bytes FragmentedMovie(uint32_t timescale = 90000)
    {
        TrackSpec v = Video();
        v.timescale = timescale;
        v.sizes = {};
        // The defaults for track 1: samples last 3000 units, have size 0 and carry flags 0x10000,
        // which marks a sample that is not a key frame. Fragment writes no durations, so its
        // samples take the 3000.
        const Bytes trex = Box("mvex", FullBox("trex", 0, 0, Cat({Big32(1), Big32(1), Big32(3000), Big32(0), Big32(0x10000)})));
        return Cat({Ftyp, Moov({v}, {{}}, trex)});
    }

    struct RunSample
    {
        uint32_t size;
        // 0 makes a key frame and 0x10000 one that is not.
        uint32_t flags;
        // Signed offset from decode to presentation time, in track units.
        int32_t composition;
    };

    // moof (default-base-is-moof, data offset to the mdat body) and mdat of samples of 'x' bytes.
    Bytes Fragment(int64_t baseTime, const std::vector<RunSample>& samples, uint8_t trunVersion = 0, int mdatShortBy = 0)
    {
        // Builds the whole moof for a given data offset. It is called twice, as the offset depends
        // on the size of the moof itself; the field is 32 bits wide either way, so the size stays
        // the same.
        auto build = [&](uint32_t dataOffset) {
            Bytes perSample;
            for (const RunSample& s : samples)
                perSample = Cat({perSample, Big32(s.size), Big32(s.flags), Big32(uint32_t(s.composition))});
            // The flags announce a data offset, then a size, flags and a composition offset per
            // sample, in that order. The bit for durations is not set, so the movie's default
            // applies.
            const Bytes trun = FullBox("trun", trunVersion, 0x000001 | 0x200 | 0x400 | 0x800,
                                       Cat({Big32(uint32_t(samples.size())), Big32(dataOffset), perSample}));
            const Bytes traf = Box("traf", Cat({FullBox("tfhd", 0, 0x020000, Big32(1)),
                                                FullBox("tfdt", 1, 0, Big64(uint64_t(baseTime))), trun}));
            return Box("moof", Cat({FullBox("mfhd", 0, 0, Big32(1)), traf}));
        };
        const uint32_t moofSize = uint32_t(build(0).size());
        uint64_t total = 0;
        for (const RunSample& s : samples)
            total += s.size;
        // The offset counts from the start of the moof, and the extra 8 steps over the mdat
        // header. A shortened mdat leaves the run table unchanged, so the run then claims more
        // bytes than the box holds.
        return Cat({build(moofSize + 8), Box("mdat", Bytes(size_t(total - uint64_t(mdatShortBy)), 'x'))});
    }

    TEST(MP4Parser, FragmentsTimesAndMediaSegmentState)
    {
        MP4Parser parser;
        RecordingSink sink;
        ASSERT_TRUE(AppendAll(parser, FragmentedMovie(), sink));
        EXPECT_FALSE(parser.InMediaSegment());
        const Bytes fragment = Fragment(90000, {{5, 0, 3000}, {6, 0x10000, -1000}});
        // 11 is the media (5 + 6 bytes) and 8 the mdat header, so the first Append ends right
        // after the moof. The parser must already count itself inside a media segment there, and
        // leave it only when the mdat is used up.
        const size_t mdatAt = fragment.size() - 11 - 8;
        ASSERT_TRUE(parser.Append(fragment.data(), mdatAt, &sink));
        EXPECT_TRUE(parser.InMediaSegment());
        ASSERT_TRUE(parser.Append(fragment.data() + mdatAt, fragment.size() - mdatAt, &sink));
        EXPECT_FALSE(parser.InMediaSegment());
        ASSERT_EQ(sink.frames.size(), 2u);
        // Decode time 90000 is 1 s; adding the offset of 3000 gives 93000 / 90000 s.
        EXPECT_EQ(sink.frames[0].pts, 1033333333);
        EXPECT_EQ(sink.frames[0].dts, 1000000000);
        // The end is rounded on its own: 1,066,666,667 - 1,033,333,333.
        EXPECT_EQ(sink.frames[0].duration, 33333334);
        EXPECT_TRUE(sink.frames[0].key);
        // Version 0 composition offsets are signed too.
        EXPECT_EQ(sink.frames[1].pts, 1033333333 - 11111111);
        EXPECT_FALSE(sink.frames[1].key);
        parser.EndOfData(&sink);
        // Both frames came out with their bytes, so the end of the data adds nothing.
        EXPECT_EQ(sink.frames.size(), 2u);

        // A reset inside an mdat drops the rest; the next fragment parses.
        const Bytes next = Fragment(180000, {{4, 0, 0}, {4, 0, 0}});
        // Withholds the last 2 bytes, so the first 4-byte sample is complete and delivered while
        // the second is cut in half.
        ASSERT_TRUE(parser.Append(next.data(), next.size() - 2, &sink));
        EXPECT_EQ(sink.frames.size(), 3u);
        parser.ResetParserState(&sink);
        EXPECT_FALSE(parser.InMediaSegment());
        const Bytes after = Fragment(270000, {{4, 0, 0}});
        // No new movie box is sent: the tracks must survive the reset, or this fragment would be
        // refused.
        ASSERT_TRUE(AppendAll(parser, after, sink));
        ASSERT_EQ(sink.frames.size(), 4u);
        EXPECT_EQ(sink.frames[3].pts, 3000000000);

        // An mdat shorter than its run fails when it ends.
        MP4Parser shortParser;
        RecordingSink shortSink;
        ASSERT_TRUE(AppendAll(shortParser, FragmentedMovie(), shortSink));
        // The run claims 10 bytes but the mdat has 8. The first sample is complete and goes out
        // before the error is known, so one frame stays recorded.
        EXPECT_FALSE(AppendAll(shortParser, Fragment(0, {{5, 0, 0}, {5, 0, 0}}, 0, 2), shortSink));
        EXPECT_EQ(shortSink.frames.size(), 1u);
    }

    TEST(MP4Parser, MalformedStreamsFail)
    {
        const Bytes movie = FragmentedMovie();
        auto traf = [](const Bytes& body) { return Box("moof", Box("traf", body)); };
        // With no per-sample fields the box holds just the count, here 2^28 + 1, so the box size
        // cannot expose it and the count needs a limit of its own.
        const Bytes hugeRun = traf(Cat({FullBox("tfhd", 0, 0x020000, Big32(1)), FullBox("trun", 0, 0, Big32(268435457))}));
        const Bytes unknownTrack = traf(FullBox("tfhd", 0, 0, Big32(9)));
        // The flags promise a size for each of 4 samples, but there is room for only one.
        const Bytes runPastBox = traf(Cat({FullBox("tfhd", 0, 0, Big32(1)), FullBox("trun", 0, 0x200, Cat({Big32(4), Big32(1)}))}));
        struct Case
        {
            const char* what;
            Bytes bytes;
            bool ok;
        };
        // Incomplete input is no error, so the waiting and skipping cases succeed. The moov case
        // is refused on its header alone, with no body given. The split string keeps the d from
        // being read as part of the hexadecimal escape.
        const Case cases[] = {
            {"a first box of type abcd", Box("abcd", {}), false},
            {"a later type with 0x7F", Cat({Ftyp, Box("ab\x7F" "d", {})}), false},
            {"a box smaller than its header", Cat({Ftyp, Big32(4), Name("free")}), false},
            {"size 0 on a free box", Cat({Ftyp, Big32(0), Name("free")}), false},
            {"a moov over 64 MiB", Cat({Ftyp, Big32(64 * 1024 * 1024 + 9), Name("moov")}), false},
            {"a 2^63 moov", Cat({Ftyp, Big32(1), Name("moov"), Big64(uint64_t(1) << 63)}), false},
            {"a 2^63 free box is skipped as it arrives", Cat({Ftyp, Big32(1), Name("free"), Big64(uint64_t(1) << 63), Bytes(100, 0)}), true},
            {"a box past the end waits", Cat({Ftyp, Big32(1000), Name("moov"), Bytes(10, 0)}), true},
            {"a fragment before any movie", Cat({Ftyp, Fragment(0, {{1, 0, 0}})}), false},
            {"a fragment of an unknown track", Cat({movie, unknownTrack}), false},
            {"a run of too many samples", Cat({movie, hugeRun}), false},
            {"a run table past its box", Cat({movie, runPastBox}), false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            MP4Parser parser;
            RecordingSink sink;
            EXPECT_EQ(AppendAll(parser, c.bytes, sink), c.ok);
            EXPECT_EQ(parser.HasFailed(), !c.ok);
            if (!c.ok)
            {
                // Refused until a reset.
                EXPECT_FALSE(parser.Append(Ftyp.data(), Ftyp.size(), &sink));
            }
        }
    }

    TEST(MP4Parser, UndeliveredSamplesAreCapped)
    {
        // A tiny run of 8,388,609 samples without per-sample fields stops at the cap instead of
        // growing without bound.
        const Bytes run = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x020000, Big32(1)),
                                                       FullBox("trun", 0, 0, Big32(8388609))})));
        MP4Parser parser;
        RecordingSink sink;
        // The movie must be accepted first, so that the refusal below can only be due to the run.
        ASSERT_TRUE(AppendAll(parser, FragmentedMovie(), sink));
        EXPECT_FALSE(AppendAll(parser, run, sink));
    }

    TEST(MP4Parser, TimeConversion)
    {
        struct Case
        {
            int64_t units;
            uint64_t timescale;
            bool ok;
            int64_t ns;
        };
        // Results round to nearest: 724 / 44100 s is 16417233.56 ns and gives 16417234. In the
        // last row the units times 1000000000 overflow 64 bits although the result still fits, so
        // a conversion that multiplies in 64 bits would fail it.
        const Case cases[] = {
            {90000, 90000, true, 1000000000},
            {3000, 90000, true, 33333333},
            {-1000, 90000, true, -11111111},
            {724, 44100, true, 16417234},
            {std::numeric_limits<int64_t>::max(), 1, false, 0},
            {std::numeric_limits<int64_t>::min(), 1, false, 0},
            {int64_t(9223372035) * 48000, 48000, true, 9223372035000000000},
        };
        for (const Case& c : cases)
        {
            int64_t ns = 0;
            EXPECT_EQ(MP4Parser::ToNanoseconds(c.units, c.timescale, ns), c.ok) << c.units;
            if (c.ok)
            {
                EXPECT_EQ(ns, c.ns) << c.units;
            }
        }
    }

    // Corrupted and cut copies of the fixtures: the parser may refuse them but never crashes, and a
    // refusal is sticky.
    TEST(MP4Parser, DamagedFixturesNeverCrash)
    {
        // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
        uint64_t seed = 0x2545F4914F6CDD1Dull;
        auto next = [&seed]() {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Uses the high bits, because the low bits of such a generator repeat after short
            // periods.
            return seed >> 33;
        };
        for (const char* name : {"frag.mp4", "prog.mp4"})
        {
            const Bytes original = ReadFixture(name);
            for (int round = 0; round < 150; ++round)
            {
                Bytes damaged = original;
                const int changes = 1 + int(next() % 4);
                for (int k = 0; k < changes; ++k)
                    damaged[next() % damaged.size()] = uint8_t(next());
                // Every third round also cuts the copy, possibly down to nothing, which is why the
                // split point below checks for an empty copy before the modulo.
                if (round % 3 == 0)
                    damaged.resize(next() % damaged.size());
                MP4Parser parser;
                RecordingSink sink;
                // The split at a random place also tests damage that is met while a box is only
                // partly there.
                const size_t cut = damaged.empty() ? 0 : next() % damaged.size();
                const bool first = parser.Append(damaged.data(), cut, &sink);
                const bool second = parser.Append(damaged.data() + cut, damaged.size() - cut, &sink);
                if (!first)
                {
                    EXPECT_FALSE(second);
                }
                // Holds for both ways of failing: if the first part was refused, the second must
                // be refused too.
                EXPECT_EQ(parser.HasFailed(), !second);
                // Called even after a failure, since it must not crash then either; the reset that
                // follows has to clear the failed state.
                parser.EndOfData(&sink);
                parser.ResetParserState(&sink);
                EXPECT_FALSE(parser.HasFailed());
            }
        }
    }
}
}
