/*
 * Byte builders return finished vectors that nest from the inside out, since a header carries the
 * length of the payload behind it. A parser fed through AppendAll or AppendBytewise calls back
 * into a RecordingSink, which keeps its own copies, so results can be compared after the parser is
 * gone. ReadPackets supplies the expected side from a JSON table stored beside a fixture, with its
 * times converted to the nanoseconds that frames are compared in. The helpers share no state
 * between calls.
 */
#pragma once

// Shared pieces of the container parser tests: a Sink that records what a parser hands it, file
// reading, the ffprobe packet tables of the fixtures, and builders for hand-made EBML and MP4 bytes
// (a whole PCM Matroska file of a given length among them).

#include "browser/media/ByteStreamParser.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace media_test
{
    using Bytes = std::vector<uint8_t>;

    struct Frame
    {
        uint64_t trackId;
        int64_t pts, dts, duration, discardPadding;
        bool key;
        Bytes data;

        // Covers every field, payload included, so comparing two frame vectors checks order,
        // times, flags and bytes in one step.
        bool operator==(const Frame& o) const
        {
            return trackId == o.trackId && pts == o.pts && dts == o.dts && duration == o.duration &&
                   discardPadding == o.discardPadding && key == o.key && data == o.data;
        }
    };

    struct RecordingSink : browser::media::ByteStreamParser::Sink
    {
        std::vector<browser::media::InitSegment> inits;
        std::vector<Frame> frames;

        void OnInitSegment(const browser::media::InitSegment& init) override { inits.push_back(init); }
        void OnCodedFrame(browser::media::CodedFrame& f) override
        {
            // The payload is copied here because the frame is only lent for the call; the record
            // must not depend on the parser's buffer.
            frames.push_back(Frame{f.trackId, f.pts, f.dts, f.duration, f.discardPadding, f.key,
                                   Bytes(f.data.begin(), f.data.end())});
        }
        std::vector<Frame> Track(uint64_t id) const
        {
            // Delivery order is kept, and an ID that never occurred gives an empty list.
            std::vector<Frame> out;
            for (const Frame& f : frames)
                if (f.trackId == id)
                    out.push_back(f);
            return out;
        }
    };

    inline Bytes ReadFixture(const std::string& name)
    {
        // The path is relative, so the tests must run from the directory that holds data/media. A
        // missing file records a non-fatal failure and yields empty bytes.
        std::ifstream file("data/media/" + name, std::ios::binary);
        EXPECT_TRUE(file) << "data/media/" << name << " is missing";
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // One packet of an ffprobe table, times in nanoseconds.
    struct Packet
    {
        int streamIndex;
        std::string codecType;
        // Tells an absent pts from a real 0, because both end up as 0 in the pts field.
        bool hasPts;
        int64_t pts, dts, duration;
        // Length of one tick of the stream's time base, the natural unit for a comparison
        // tolerance: 78125 ns at 1/12800.
        double tickNs;
        uint64_t size, pos;
        bool key;
    };

    // The tables hold some numbers as JSON strings and some as plain numbers, so both forms are
    // read. An absent member counts as 0.
    inline int64_t JsonInteger(const core::json::Value* v)
    {
        if (!v)
            return 0;
        if (v->IsString())
            return std::stoll(std::string(v->AsString().Data(), v->AsString().Length()));
        return v->AsInteger();
    }

    inline std::vector<Packet> ReadPackets(const std::string& name)
    {
        const Bytes text = ReadFixture(name + ".packets.json");
        const core::json::Value root = core::json::ParseJson(
            core::StringView(reinterpret_cast<const char*>(text.data()), reinterpret_cast<const char*>(text.data() + text.size())));
        // Streams are read before packets because a packet's times mean nothing without its time
        // base. The position in this list serves as the stream index, so the table must list
        // streams in index order.
        std::vector<std::pair<int64_t, int64_t>> timeBases;
        std::vector<std::string> types;
        for (const core::json::Value& s : root.Find("streams")->AsArray())
        {
            const core::String& tb = s.Find("time_base")->AsString();
            const std::string t(tb.Data(), tb.Length());
            const size_t slash = t.find('/');
            timeBases.emplace_back(std::stoll(t.substr(0, slash)), std::stoll(t.substr(slash + 1)));
            const core::String& type = s.Find("codec_type")->AsString();
            types.emplace_back(type.Data(), type.Length());
        }
        std::vector<Packet> packets;
        for (const core::json::Value& p : root.Find("packets")->AsArray())
        {
            Packet packet{};
            packet.streamIndex = int(JsonInteger(p.Find("stream_index")));
            const auto [num, den] = timeBases[size_t(packet.streamIndex)];
            // The 128-bit product keeps large times from overflowing when multiplied by
            // 1000000000. Half the denominator, with the sign of the value, is added so that the
            // truncating division rounds to nearest: 2 units at 1/48000 give 41667, and -2 units
            // give -41667.
            auto ns = [&](int64_t units) { return int64_t((__int128(units) * num * 1000000000 + (units < 0 ? -den / 2 : den / 2)) / den); };
            packet.codecType = types[size_t(packet.streamIndex)];
            packet.hasPts = p.Find("pts") != nullptr;
            packet.pts = ns(JsonInteger(p.Find("pts")));
            packet.dts = ns(JsonInteger(p.Find("dts")));
            packet.duration = ns(JsonInteger(p.Find("duration")));
            packet.tickNs = double(num) * 1e9 / double(den);
            packet.size = uint64_t(JsonInteger(p.Find("size")));
            packet.pos = uint64_t(JsonInteger(p.Find("pos")));
            const core::String& flags = p.Find("flags")->AsString();
            // A key packet's flags begin with K; an empty flags string counts as not key.
            packet.key = flags.Length() > 0 && flags[0] == 'K';
            packets.push_back(packet);
        }
        return packets;
    }

    inline bool AppendAll(browser::media::ByteStreamParser& parser, const Bytes& bytes, RecordingSink& sink)
    {
        return parser.Append(bytes.data(), bytes.size(), &sink);
    }

    inline bool AppendBytewise(browser::media::ByteStreamParser& parser, const Bytes& bytes, RecordingSink& sink)
    {
        // Stops at the first refused byte. Each byte lives in the loop variable, so a parser has
        // to copy what it needs before Append returns, and every multi-byte field is split across
        // calls.
        for (uint8_t b : bytes)
            if (!parser.Append(&b, 1, &sink))
                return false;
        return true;
    }

    // ---- EBML builders

    inline Bytes Id(uint32_t id)
    {
        Bytes out;
        // Leading zero bytes are dropped but inner ones stay, because the test looks at all higher
        // bits: 0x73C5 becomes 73 C5. The length marker is already part of the ID, so none is
        // added.
        for (int shift = 24; shift >= 0; shift -= 8)
            if ((id >> shift) != 0 || shift == 0)
                out.push_back(uint8_t(id >> shift));
        return out;
    }

    inline Bytes Size(uint64_t size)
    {
        int length = 1;
        // Picks the shortest length whose value bits would not all be ones, since that pattern
        // means an unknown size: 126 is coded as FE, but 127 needs two bytes, 40 7F. The size must
        // stay below 2^56 - 1, the limit of the eight-byte form.
        while (length < 8 && size >= (uint64_t(1) << (7 * length)) - 1)
            ++length;
        Bytes out(static_cast<size_t>(length), uint8_t(0));
        const uint64_t coded = size | (uint64_t(1) << (7 * length));
        for (int i = 0; i < length; ++i)
            out[size_t(i)] = uint8_t(coded >> (8 * (length - 1 - i)));
        return out;
    }

    inline Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    inline Bytes Element(uint32_t id, const Bytes& payload)
    {
        return Cat({Id(id), Size(payload.size()), payload});
    }

    inline Bytes UnknownElement(uint32_t id)
    {
        // An eight-byte size with all value bits set means an unknown length. The caller appends
        // the children after this header.
        return Cat({Id(id), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
    }

    inline Bytes Uint(uint32_t id, uint64_t value)
    {
        Bytes payload;
        // The shortest big-endian form, with one byte kept for zero: 1000 becomes 03 E8 and 0
        // becomes 00.
        for (int shift = 56; shift >= 0; shift -= 8)
            if ((value >> shift) != 0 || shift == 0 || !payload.empty())
                payload.push_back(uint8_t(value >> shift));
        return Element(id, payload);
    }

    inline Bytes Text(uint32_t id, const std::string& text)
    {
        return Element(id, Bytes(text.begin(), text.end()));
    }

    inline Bytes Big32(uint32_t v)
    {
        return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }

    inline Bytes Big64(uint64_t v)
    {
        return Cat({Big32(uint32_t(v >> 32)), Big32(uint32_t(v))});
    }

    inline Bytes Big16(uint16_t v)
    {
        return Bytes{uint8_t(v >> 8), uint8_t(v)};
    }

    // ---- whole files

    // A Matroska file of 16-bit stereo PCM at 48000 Hz, a quiet tone in blocks of 20 ms, one
    // cluster a second.
    inline Bytes PcmMatroska(int seconds)
    {
        // 960 sample frames at 48000 Hz last 20 ms, so 50 blocks fill the one second of a cluster.
        // Changing one of these also means changing the block times below.
        constexpr uint32_t BlockFrames = 960;
        constexpr int BlocksPerCluster = 50;
        double rate = 48000.0;
        uint64_t rateBits = 0;
        // The rate is stored as the bit pattern of a double, so the bits are copied rather than
        // the value converted.
        std::memcpy(&rateBits, &rate, sizeof rateBits);
        const Bytes audio = Cat({Element(0xB5, Big64(rateBits)), Uint(0x9F, 2), Uint(0x6264, 16)});
        const Bytes track = Element(0xAE, Cat({Uint(0xD7, 1), Uint(0x73C5, 1), Uint(0x83, 2),
                                               Text(0x86, "A_PCM/INT/LIT"), Element(0xE1, audio)}));
        // One block of 3840 bytes is built once and repeated. It holds 8.8 periods of the 440 Hz
        // tone, so the phase jumps at block borders.
        Bytes block;
        for (uint32_t i = 0; i < BlockFrames; ++i)
        {
            const int16_t sample = int16_t(std::lround(1000.0 * std::sin(2 * 3.141592653589793 * 440.0 * i / rate)));
            for (int channel = 0; channel < 2; ++channel)
            {
                // Low byte first, to match the little-endian codec ID. The cast to unsigned makes
                // the shift well defined for negative samples too.
                block.push_back(uint8_t(uint16_t(sample)));
                block.push_back(uint8_t(uint16_t(sample) >> 8));
            }
        }
        Bytes clusters;
        for (int second = 0; second < seconds; ++second)
        {
            Bytes cluster = Uint(0xE7, uint64_t(second) * 1000);
            for (int b = 0; b < BlocksPerCluster; ++b)
            {
                // The block header is the track number, a 16-bit time relative to the cluster and
                // a flags byte. The relative time peaks at 49 * 20 = 980 ms, well inside a signed
                // 16-bit field.
                const Bytes simple = Element(0xA3, Cat({Size(1), Big16(uint16_t(b * 20)), Bytes{0x80}, block}));
                cluster.insert(cluster.end(), simple.begin(), simple.end());
            }
            const Bytes whole = Element(0x1F43B675, cluster);
            clusters.insert(clusters.end(), whole.begin(), whole.end());
        }
        return Cat({Element(0x1A45DFA3, Text(0x4282, "matroska")),
                    Element(0x18538067, Cat({Element(0x1549A966, Uint(0x2AD7B1, 1000000)), Element(0x1654AE6B, track),
                                             clusters}))});
    }

    // ---- MP4 builders

    inline Bytes Box(const char* type, const Bytes& body)
    {
        // The size field counts its own 8-byte header as well as the body. The type must have at
        // least four characters, as exactly four are read.
        return Cat({Big32(uint32_t(body.size() + 8)), Bytes(type, type + 4), body});
    }

    inline Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& body)
    {
        // One version byte and 24 bits of flags come before the body; higher flag bits are
        // dropped.
        return Box(type, Cat({Bytes{version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)}, body}));
    }
}
