// The movie box half of the MP4 parser: tracks, sample entries and codec ids, edit lists and
// gapless information, and the sample tables of progressive files.

#include "browser/media/MP4Boxes.h"
#include "browser/media/MP4Parser.h"
#include "vyr/audio/aac/AACDecoder.h"

#include <cstring>
#include <limits>

namespace browser::media
{
    namespace mp4_movie_detail
    {
        using namespace mp4_boxes;

        constexpr uint64_t MovieTrackLimit = 1024;
        constexpr uint64_t UndeliveredSampleLimit = 8388607;
        constexpr uint32_t TableSampleLimit = 268435456;

        struct Gapless
        {
            bool found = false;
            uint64_t encoderDelay = 0;
            uint64_t validSamples = 0;
        };

        core::Array<uint8_t> Bytes(const uint8_t* p, uint64_t size) { return core::Array<uint8_t>(p, size); }

        uint8_t MapMatrix(uint32_t value)
        {
            return value == 1 ? 1 : (value == 9 || value == 10) ? 2 : 0;
        }

        core::String UnmappedCodecId(uint32_t type)
        {
            core::String id("MP4/");
            for (int shift = 24; shift >= 0; shift -= 8)
            {
                const uint8_t c = uint8_t(type >> shift);
                const char ch = c < 0x20 || c > 0x7E ? '?' : char(c);
                id.AppendView(core::StringView(&ch, &ch + 1));
            }
            return id;
        }

        // Descriptor length: 1 to 4 bytes of 7 bits, high bit set while more follow.
        bool ReadDescriptorLength(Reader& r, uint64_t& length)
        {
            length = 0;
            for (int i = 0; i < 4; ++i)
            {
                if (r.Remaining() < 1)
                    return false;
                const uint8_t b = r.U8();
                length = (length << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    return true;
            }
            return true;
        }

        void ParseEsds(const uint8_t* p, uint64_t size, MP4Parser::Track& track)
        {
            Reader r{p, size};
            uint64_t length = 0;
            track.objectType = 0;
            if (r.Remaining() < 5)
                return;
            r.Skip(4);
            if (r.U8() != 3 || !ReadDescriptorLength(r, length) || r.Remaining() < 3)
                return;
            r.Skip(2);
            const uint8_t esFlags = r.U8();
            if (esFlags & 0x80)
            {
                if (r.Remaining() < 2)
                    return;
                r.Skip(2);
            }
            if (esFlags & 0x40)
            {
                if (r.Remaining() < 1)
                    return;
                const uint8_t urlLength = r.U8();
                if (r.Remaining() < urlLength)
                    return;
                r.Skip(urlLength);
            }
            if (esFlags & 0x20)
            {
                if (r.Remaining() < 2)
                    return;
                r.Skip(2);
            }
            if (r.Remaining() < 1 || r.U8() != 4 || !ReadDescriptorLength(r, length) || r.Remaining() < 1)
                return;
            track.objectType = r.U8();
            if (r.Remaining() < 13)
                return;
            r.Skip(12);
            if (r.U8() != 5 || !ReadDescriptorLength(r, length))
                return;
            if (length <= r.Remaining())
                track.decoderSpecificInfo = Bytes(p + r.at, length);
        }

        bool IsHex(core::StringView text)
        {
            if (text.Length() < 1 || text.Length() > 16)
                return false;
            for (char c : text)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                    return false;
            return true;
        }

        uint64_t HexValue(core::StringView text)
        {
            uint64_t v = 0;
            for (char c : text)
                v = v * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            return v;
        }

        void ParseSmpbItem(const uint8_t* p, uint64_t size, Gapless& gapless)
        {
            static const char ns[] = "com.apple.iTunes";
            bool meanMatches = false, nameMatches = false;
            core::StringView text;
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type == FourCC("mean"))
                    meanMatches = bodySize == 4 + 16 && std::memcmp(body + 4, ns, 16) == 0;
                else if (type == FourCC("name"))
                    nameMatches = bodySize == 4 + 8 && std::memcmp(body + 4, "iTunSMPB", 8) == 0;
                else if (type == FourCC("data") && bodySize > 8)
                    text = core::StringView(reinterpret_cast<const char*>(body + 8),
                                            reinterpret_cast<const char*>(body + bodySize));
                return true;
            });
            if (!meanMatches || !nameMatches)
                return;
            uint64_t numbers[4];
            int count = 0;
            const char* at = text.Begin();
            const char* end = text.End();
            while (at < end && count < 4)
            {
                while (at < end && *at == ' ')
                    ++at;
                const char* start = at;
                while (at < end && *at != ' ')
                    ++at;
                if (start == at)
                    continue;
                const core::StringView piece(start, at);
                if (!IsHex(piece))
                    return;
                numbers[count++] = HexValue(piece);
            }
            if (count < 4)
                return;
            gapless.found = true;
            gapless.encoderDelay = numbers[1];
            gapless.validSamples = numbers[3];
        }

        void ParseUserData(const uint8_t* p, uint64_t size, Gapless& gapless)
        {
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type != FourCC("meta") || bodySize <= 7)
                    return true;
                const uint64_t skip = Load32(body + 4) == FourCC("hdlr") ? 0 : 4;
                ForEachBox(body + skip, bodySize - skip, [&](uint32_t t, const uint8_t* list, uint64_t listSize) {
                    if (t != FourCC("ilst"))
                        return true;
                    ForEachBox(list, listSize, [&](uint32_t item, const uint8_t* itemBody, uint64_t itemSize) {
                        if (item == FourCC("----") && itemSize > 0)
                            ParseSmpbItem(itemBody, itemSize, gapless);
                        return true;
                    });
                    return true;
                });
                return true;
            });
        }
    }

    using namespace mp4_movie_detail;

    bool AddTrackSample(MP4Parser::Track& track, uint64_t offset, uint32_t size, int64_t decodeTime,
                        int32_t compositionOffset, uint32_t duration, bool sync)
    {
        const uint64_t undelivered = track.samples.Count() - track.nextSample;
        if (track.mergeSamples && undelivered > 0)
        {
            MP4Parser::Sample& last = track.samples[track.samples.Count() - 1];
            const uint32_t m = track.timescale / 10 > 1 ? track.timescale / 10 : 1;
            if (offset == last.offset + last.size && decodeTime == last.decodeTime + int64_t(last.duration) &&
                compositionOffset == last.compositionOffset && uint64_t(last.size) + size <= 0xFFFFFFFFu &&
                last.duration < m && m - last.duration >= duration)
            {
                last.size += size;
                last.duration += duration;
                return true;
            }
        }
        if (undelivered > UndeliveredSampleLimit)
            return false;
        MP4Parser::Sample sample;
        sample.offset = offset;
        sample.size = size;
        sample.duration = duration;
        sample.decodeTime = decodeTime;
        sample.compositionOffset = compositionOffset;
        sample.sync = sync;
        track.samples.PushBack(sample);
        return true;
    }

    struct MP4MovieReader
    {
        static void ParseSampleEntry(uint32_t type, const uint8_t* p, uint64_t size, uint8_t stsdVersion,
                                     MP4Parser::Track& track)
        {
            track.entryType = type;
            Reader r{p, size};
            uint64_t children;
            if (track.handler == FourCC("vide"))
            {
                r.Need(78);
                track.dataReferenceIndex = uint16_t(Load32(p + 4) & 0xFFFF);
                track.entryWidth = uint16_t(p[24] << 8 | p[25]);
                track.entryHeight = uint16_t(p[26] << 8 | p[27]);
                children = 78;
            }
            else if (track.handler == FourCC("soun"))
            {
                r.Need(28);
                track.dataReferenceIndex = uint16_t(p[6] << 8 | p[7]);
                const uint16_t soundVersion = uint16_t(p[8] << 8 | p[9]);
                track.entryChannels = uint16_t(p[16] << 8 | p[17]);
                track.entrySampleRate = Load32(p + 24) >> 16;
                children = 28;
                if (stsdVersion == 0 && soundVersion == 1)
                    children = 44;
                else if (stsdVersion == 0 && soundVersion == 2)
                    children = 64;
                r.Need(children);
            }
            else
                return;
            ForEachBox(p + children, size - children, [&](uint32_t box, const uint8_t* body, uint64_t bodySize) {
                if (box == FourCC("av1C"))
                    track.av1C = Bytes(body, bodySize);
                else if (box == FourCC("vpcC"))
                {
                    if (bodySize > 11 && body[0] == 1)
                    {
                        track.vpcCPresent = true;
                        track.vpcCChromaSubsampling = (body[6] >> 1) & 7;
                        track.vpcCFullRange = body[6] & 1;
                        track.vpcCMatrix = body[9];
                    }
                }
                else if (box == FourCC("avcC"))
                    track.avcC = Bytes(body, bodySize);
                else if (box == FourCC("pcmC"))
                {
                    if (bodySize >= 6 && body[0] == 0)
                    {
                        track.pcmCPresent = true;
                        track.pcmCLittleEndian = body[4] & 1;
                        track.pcmCSampleSize = body[5];
                    }
                }
                else if (box == FourCC("sinf"))
                    track.isProtected = true;
                else if (box == FourCC("colr"))
                {
                    if (!track.colrPresent && bodySize >= 10)
                    {
                        const uint32_t colourType = Load32(body);
                        if (colourType == FourCC("nclx") && bodySize >= 11)
                        {
                            track.colrPresent = true;
                            track.colrMatrix = uint16_t(body[8] << 8 | body[9]);
                            track.colrFullRange = body[10] >> 7;
                        }
                        else if (colourType == FourCC("nclc"))
                        {
                            track.colrPresent = true;
                            track.colrMatrix = uint16_t(body[8] << 8 | body[9]);
                        }
                    }
                }
                else if (box == FourCC("esds"))
                    ParseEsds(body, bodySize, track);
                else if (box == FourCC("dOps"))
                    track.dOps = Bytes(body, bodySize);
                else if (box == FourCC("srat"))
                {
                    if (bodySize > 7)
                        track.entrySampleRate = Load32(body + 4);
                }
                return true;
            });
        }

        static bool BuildSampleTable(MP4Parser::Track& track, const uint8_t* const* boxes, const uint64_t* sizes)
        {
            // boxes: 0 stsz, 1 stz2, 2 stts, 3 ctts, 4 stss, 5 stsc, 6 stco, 7 co64.
            uint32_t sampleCount = 0;
            uint32_t fixedSize = 0;
            uint8_t fieldSize = 32;
            const uint8_t* sizeTable = nullptr;
            if (boxes[0])
            {
                Reader r{boxes[0], sizes[0]};
                r.Skip(4);
                fixedSize = r.U32();
                sampleCount = r.U32();
                if (sampleCount > TableSampleLimit)
                    return false;
                if (fixedSize == 0)
                {
                    r.Need(uint64_t(sampleCount) * 4);
                    sizeTable = boxes[0] + r.at;
                }
            }
            else if (boxes[1])
            {
                Reader r{boxes[1], sizes[1]};
                r.Skip(4);
                r.Skip(3);
                fieldSize = r.U8();
                if (fieldSize != 4 && fieldSize != 8 && fieldSize != 16)
                    return false;
                sampleCount = r.U32();
                if (sampleCount > TableSampleLimit)
                    return false;
                r.Need((uint64_t(sampleCount) * fieldSize + 7) / 8);
                sizeTable = boxes[1] + r.at;
            }
            auto sampleSize = [&](uint64_t i) -> uint32_t {
                if (!sizeTable)
                    return fixedSize;
                if (fieldSize == 32)
                    return Load32(sizeTable + i * 4);
                if (fieldSize == 16)
                    return uint32_t(sizeTable[i * 2] << 8 | sizeTable[i * 2 + 1]);
                if (fieldSize == 8)
                    return sizeTable[i];
                const uint8_t b = sizeTable[i / 2];
                return i % 2 == 0 ? b >> 4 : b & 15;
            };
            struct Table
            {
                const uint8_t* entries = nullptr;
                uint32_t count = 0;
            };
            static const uint32_t entrySizes[8] = {0, 0, 8, 8, 4, 12, 4, 8};
            Table tables[8];
            for (int k = 2; k < 8; ++k)
            {
                if (!boxes[k])
                    continue;
                Reader r{boxes[k], sizes[k]};
                r.Skip(4);
                tables[k].count = r.U32();
                r.Need(uint64_t(tables[k].count) * entrySizes[k]);
                tables[k].entries = boxes[k] + r.at;
            }
            const Table& stts = tables[2];
            const Table& ctts = tables[3];
            const Table& stss = tables[4];
            const Table& stsc = tables[5];
            const bool co64 = !boxes[6] && boxes[7];
            const Table& chunks = co64 ? tables[7] : tables[6];
            if (sampleCount > 0 && stsc.count == 0)
                return false;
            uint64_t placed = 0;
            uint32_t stscIndex = 0;
            uint32_t sttsIndex = 0, sttsLeft = 0, sttsDelta = 0;
            uint32_t cttsIndex = 0, cttsLeft = 0;
            int32_t cttsOffset = 0;
            uint32_t stssIndex = 0;
            uint32_t previousSync = 0;
            int64_t decodeTime = 0;
            if (stsc.count > 0 && Load32(stsc.entries) != 1)
                return false;
            for (uint32_t chunk = 1; chunk <= chunks.count && chunk != 0; ++chunk)
            {
                while (stscIndex + 1 < stsc.count && chunk >= Load32(stsc.entries + (stscIndex + 1) * 12))
                {
                    if (Load32(stsc.entries + (stscIndex + 1) * 12) <= Load32(stsc.entries + stscIndex * 12))
                        return false;
                    ++stscIndex;
                }
                if (stsc.count == 0)
                    break;
                const uint32_t perChunk = Load32(stsc.entries + stscIndex * 12 + 4);
                if (perChunk > sampleCount - placed)
                    return false;
                uint64_t offset = co64 ? Load64(chunks.entries + uint64_t(chunk - 1) * 8)
                                       : Load32(chunks.entries + uint64_t(chunk - 1) * 4);
                for (uint32_t k = 0; k < perChunk; ++k, ++placed)
                {
                    const uint32_t size = sampleSize(placed);
                    while (sttsLeft == 0)
                    {
                        if (sttsIndex >= stts.count)
                            return false;
                        sttsLeft = Load32(stts.entries + uint64_t(sttsIndex) * 8);
                        sttsDelta = Load32(stts.entries + uint64_t(sttsIndex) * 8 + 4);
                        ++sttsIndex;
                    }
                    --sttsLeft;
                    int32_t composition = 0;
                    if (boxes[3])
                    {
                        while (cttsLeft == 0)
                        {
                            if (cttsIndex >= ctts.count)
                                return false;
                            cttsLeft = Load32(ctts.entries + uint64_t(cttsIndex) * 8);
                            cttsOffset = int32_t(Load32(ctts.entries + uint64_t(cttsIndex) * 8 + 4));
                            ++cttsIndex;
                        }
                        --cttsLeft;
                        composition = cttsOffset;
                    }
                    bool sync = true;
                    if (boxes[4])
                    {
                        sync = false;
                        if (stssIndex < stss.count)
                        {
                            const uint32_t number = Load32(stss.entries + uint64_t(stssIndex) * 4);
                            if (number == 0 || number > sampleCount || number <= previousSync)
                                return false;
                            if (number == placed + 1)
                            {
                                sync = true;
                                previousSync = number;
                                ++stssIndex;
                            }
                        }
                    }
                    if (!AddTrackSample(track, offset, size, decodeTime, composition, sttsDelta, sync))
                        return false;
                    if (offset > ~uint64_t(0) - size)
                        return false;
                    offset += size;
                    if (__builtin_add_overflow(decodeTime, int64_t(sttsDelta), &decodeTime))
                        return false;
                }
            }
            if (placed != sampleCount)
                return false;
            track.decodeTime = decodeTime;
            return true;
        }

        static bool ParseSampleTableBox(const uint8_t* p, uint64_t size, MP4Parser::Track& track)
        {
            static const uint32_t kinds[8] = {FourCC("stsz"), FourCC("stz2"), FourCC("stts"), FourCC("ctts"),
                                              FourCC("stss"), FourCC("stsc"), FourCC("stco"), FourCC("co64")};
            const uint8_t* boxes[8] = {};
            uint64_t sizes[8] = {};
            bool ok = true;
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type == FourCC("stsd"))
                {
                    if (bodySize < 8)
                    {
                        ok = false;
                        return false;
                    }
                    const uint8_t version = body[0];
                    const uint32_t count = Load32(body + 4);
                    uint32_t seen = 0;
                    ForEachBox(body + 8, bodySize - 8, [&](uint32_t entry, const uint8_t* entryBody, uint64_t entrySize) {
                        if (entry == FourCC("encv") || entry == FourCC("enca"))
                            track.isProtected = true;
                        if (seen == 0)
                            ParseSampleEntry(entry, entryBody, entrySize, version, track);
                        ++seen;
                        return true;
                    });
                    if (seen != count)
                        ok = false;
                    return ok;
                }
                for (int k = 0; k < 8; ++k)
                    if (type == kinds[k])
                    {
                        boxes[k] = body;
                        sizes[k] = bodySize;
                    }
                return true;
            });
            if (!ok)
                return false;
            if (track.handler == FourCC("soun"))
            {
                const uint32_t t = track.entryType;
                const uint8_t o = track.objectType;
                const bool framed = t == FourCC("ac-3") || t == FourCC(".mp3") || t == FourCC("Opus") ||
                                    (t == FourCC("mp4a") && (o == 0x40 || o == 0x66 || o == 0x67 || o == 0x68 ||
                                                             o == 0x69 || o == 0x6B || o == 0xA5));
                track.mergeSamples = !framed;
            }
            return BuildSampleTable(track, boxes, sizes);
        }

        static bool ParseMedia(const uint8_t* p, uint64_t size, MP4Parser::Track& track)
        {
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type == FourCC("mdhd"))
                {
                    Reader r{body, bodySize};
                    const uint8_t version = r.U8();
                    r.Skip(3);
                    r.Skip(version == 1 ? 16 : 8);
                    track.timescale = r.U32();
                }
                else if (type == FourCC("hdlr"))
                {
                    Reader r{body, bodySize};
                    r.Need(12);
                    track.handler = Load32(body + 8);
                }
                return true;
            });
            if (track.timescale == 0)
                return false;
            if (track.handler != FourCC("vide") && track.handler != FourCC("soun"))
                return true;
            bool ok = true;
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type != FourCC("minf"))
                    return true;
                ForEachBox(body, bodySize, [&](uint32_t child, const uint8_t* childBody, uint64_t childSize) {
                    if (child == FourCC("stbl"))
                        ok = ok && ParseSampleTableBox(childBody, childSize, track);
                    else if (child == FourCC("dinf"))
                    {
                        ForEachBox(childBody, childSize, [&](uint32_t ref, const uint8_t* refBody, uint64_t refSize) {
                            if (ref != FourCC("dref"))
                                return true;
                            Reader r{refBody, refSize};
                            r.Need(8);
                            const uint32_t count = Load32(refBody + 4);
                            uint64_t at = 8;
                            for (uint32_t i = 0; i < count; ++i)
                            {
                                BoxHeader header;
                                if (ReadBoxHeader(refBody + at, refSize - at, header) != 1 || header.size == 0 ||
                                    header.size > refSize - at || header.size < header.headerSize + 4)
                                    throw core::OutOfBounds();
                                const uint32_t flags = Load32(refBody + at + header.headerSize) & 0xFFFFFF;
                                track.dataReferenceSelfContained.PushBack((flags & 1) != 0);
                                at += header.size;
                            }
                            return true;
                        });
                    }
                    return ok;
                });
                return ok;
            });
            return ok;
        }

        static bool ParseEdits(const uint8_t* p, uint64_t size, MP4Parser::Track& track)
        {
            bool ok = true;
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type != FourCC("elst"))
                    return true;
                track.hasMediaOffset = true;
                Reader r{body, bodySize};
                const uint8_t version = r.U8();
                r.Skip(3);
                const uint32_t count = r.U32();
                for (uint32_t i = 0; i < count; ++i)
                {
                    const uint64_t duration = version == 1 ? r.U64() : r.U32();
                    const int64_t mediaTime = version == 1 ? int64_t(r.U64()) : int64_t(int32_t(r.U32()));
                    r.Skip(4);
                    if (mediaTime == -1)
                    {
                        if (__builtin_add_overflow(track.emptyEditTotal, duration, &track.emptyEditTotal))
                        {
                            ok = false;
                            return false;
                        }
                        continue;
                    }
                    if (mediaTime < 0)
                    {
                        ok = false;
                        return false;
                    }
                    track.mediaOffset = mediaTime;
                    track.presentationLength = duration;
                    break;
                }
                return true;
            });
            return ok;
        }

        static bool ParseTrack(const uint8_t* p, uint64_t size, MP4Parser::Track& track)
        {
            bool hasHeader = false, hasMedia = false, ok = true;
            ForEachBox(p, size, [&](uint32_t type, const uint8_t* body, uint64_t bodySize) {
                if (type == FourCC("tkhd"))
                {
                    Reader r{body, bodySize};
                    const uint8_t version = r.U8();
                    r.Skip(3);
                    r.Skip(version == 1 ? 16 : 8);
                    track.info.id = r.U32();
                    hasHeader = true;
                }
                else if (type == FourCC("mdia"))
                {
                    hasMedia = true;
                    ok = ok && ParseMedia(body, bodySize, track);
                }
                else if (type == FourCC("edts"))
                    ok = ok && ParseEdits(body, bodySize, track);
                return ok;
            });
            return ok && hasHeader && hasMedia && track.info.id != 0 && track.timescale != 0;
        }

        static bool DescribeTrack(MP4Parser::Track& track, uint32_t movieTimescale)
        {
            TrackInfo& info = track.info;
            info.kind = track.handler == FourCC("vide") ? 0 : track.handler == FourCC("soun") ? 1 : 2;
            if (info.kind == 2)
                return true;
            info.unreadable = track.isProtected ||
                              (track.dataReferenceIndex >= 1 &&
                               track.dataReferenceIndex <= track.dataReferenceSelfContained.Count() &&
                               !track.dataReferenceSelfContained[track.dataReferenceIndex - 1]);
            if (track.emptyEditTotal > uint64_t(std::numeric_limits<int64_t>::max()) ||
                !MP4Parser::ToNanoseconds(int64_t(track.emptyEditTotal), movieTimescale, track.startOffset))
                return false;
            track.presentationEnd = std::numeric_limits<int64_t>::max();
            if (track.presentationLength != 0)
            {
                int64_t length;
                if (track.presentationLength > uint64_t(std::numeric_limits<int64_t>::max()) ||
                    !MP4Parser::ToNanoseconds(int64_t(track.presentationLength),
                                              track.lengthInTrackUnits ? track.timescale : movieTimescale, length) ||
                    __builtin_add_overflow(track.startOffset, length, &track.presentationEnd))
                    return false;
            }
            const uint32_t type = track.entryType;
            if (info.kind == 1)
            {
                info.channels = track.entryChannels;
                info.samplingFrequency = track.entrySampleRate;
                if (track.hasMediaOffset)
                {
                    if (!MP4Parser::ToNanoseconds(track.mediaOffset, track.timescale, info.codecDelay))
                        return false;
                    info.hasCodecDelay = true;
                }
                const uint8_t o = track.objectType;
                if (type == FourCC("Opus"))
                {
                    info.codecId = "A_OPUS";
                    const core::Array<uint8_t>& d = track.dOps;
                    if (d.Count() > 10)
                    {
                        const uint64_t length = d[10] == 0 ? 11 : 13 + uint64_t(d[1]);
                        if (d[0] == 0 && length <= d.Count())
                        {
                            core::Array<uint8_t> head;
                            const char magic[] = "OpusHead";
                            head.InsertRange(head.end(), reinterpret_cast<const uint8_t*>(magic),
                                             reinterpret_cast<const uint8_t*>(magic) + 8);
                            const uint8_t fields[] = {1, d[1], d[3], d[2], d[7], d[6], d[5], d[4], d[9], d[8]};
                            head.InsertRange(head.end(), fields, fields + sizeof(fields));
                            head.InsertRange(head.end(), d.Data() + 10, d.Data() + length);
                            info.codecPrivate = std::move(head);
                            info.channels = d[1];
                        }
                    }
                }
                else if (type == FourCC("mp4a") && (o == 0x40 || o == 0x66 || o == 0x67 || o == 0x68))
                {
                    info.codecId = "A_AAC";
                    info.codecPrivate = track.decoderSpecificInfo;
                    // One frame is 1024 samples at the configuration's core rate; a configuration
                    // the reader refuses leaves the frame length unknown.
                    try
                    {
                        vyr::audio::aac::AudioSpecificConfig config;
                        vyr::audio::aac::ParseAudioSpecificConfig(track.decoderSpecificInfo.Data(),
                                                                  track.decoderSpecificInfo.Count(), config);
                        const uint64_t f = uint64_t(config.samplingFrequency);
                        if (f != 0 && (uint64_t(track.timescale) * 1024) % f == 0)
                        {
                            const uint64_t nominal = uint64_t(track.timescale) * 1024 / f;
                            track.nominalFrameDuration = nominal <= 0xFFFFFFFFu ? uint32_t(nominal) : 0;
                        }
                    }
                    catch (const core::OutOfMemory&)
                    {
                        throw;
                    }
                    catch (const core::Exception&)
                    {
                    }
                }
                else if ((type == FourCC("mp4a") && o == 0xA5) || type == FourCC("ac-3"))
                {
                    info.codecId = "A_AC3";
                    const uint32_t r = track.entrySampleRate;
                    if (r != 0 && (uint64_t(track.timescale) * 1536) % r == 0)
                    {
                        const uint64_t nominal = uint64_t(track.timescale) * 1536 / r;
                        track.nominalFrameDuration = nominal <= 0xFFFFFFFFu ? uint32_t(nominal) : 0;
                    }
                }
                else if ((type == FourCC("mp4a") && (o == 0x69 || o == 0x6B)) || type == FourCC(".mp3"))
                    info.codecId = "A_MPEG/L3";
                else if (type == FourCC("ipcm") && track.pcmCPresent &&
                         (track.pcmCSampleSize == 16 || track.pcmCSampleSize == 24 || track.pcmCSampleSize == 32))
                {
                    info.codecId = track.pcmCLittleEndian ? "A_PCM/INT/LIT" : "A_PCM/INT/BIG";
                    info.bitDepth = track.pcmCSampleSize;
                }
                else if (type == FourCC("fpcm") && track.pcmCPresent &&
                         (track.pcmCSampleSize == 32 || track.pcmCSampleSize == 64))
                {
                    info.codecId = "A_PCM/FLOAT/IEEE";
                    info.bitDepth = track.pcmCSampleSize;
                    info.bigEndianFloat = !track.pcmCLittleEndian;
                }
                else
                    info.codecId = UnmappedCodecId(type);
                return true;
            }
            info.width = track.entryWidth;
            info.height = track.entryHeight;
            if (type == FourCC("vp09"))
                info.codecId = "V_VP9";
            else if (type == FourCC("vp08"))
                info.codecId = "V_VP8";
            else if (type == FourCC("av01"))
            {
                info.codecId = "V_AV1";
                info.codecPrivate = track.av1C;
            }
            else if (type == FourCC("avc1") || type == FourCC("avc3"))
            {
                info.codecId = "V_MPEG4/ISO/AVC";
                info.codecPrivate = track.avcC;
            }
            else
                info.codecId = UnmappedCodecId(type);
            if (track.vpcCPresent)
            {
                info.matrix = MapMatrix(track.vpcCMatrix);
                info.fullRange = track.vpcCFullRange;
                info.chromaSitingHorizontal = track.vpcCChromaSubsampling == 0 || track.vpcCChromaSubsampling == 1;
                info.chromaSitingVertical = track.vpcCChromaSubsampling == 1;
            }
            else if (track.colrPresent)
            {
                info.matrix = MapMatrix(track.colrMatrix);
                info.fullRange = track.colrFullRange;
            }
            return true;
        }
    };

    bool MP4Parser::ParseMovie(const uint8_t* body, uint64_t size, Sink* sink)
    {
        core::Array<Track> tracks;
        uint32_t timescale = 0;
        uint64_t movieDuration = 0;
        uint64_t fragmentDuration = 0;
        bool hasMovieHeader = false;
        Gapless gapless;
        bool ok = true;
        ForEachBox(body, size, [&](uint32_t type, const uint8_t* child, uint64_t childSize) {
            if (type == FourCC("mvhd"))
            {
                Reader r{child, childSize};
                const uint8_t version = r.U8();
                r.Skip(3);
                r.Skip(version == 1 ? 16 : 8);
                timescale = r.U32();
                movieDuration = version == 1 ? r.U64() : r.U32();
                if (movieDuration == (version == 1 ? ~uint64_t(0) : 0xFFFFFFFFull))
                    movieDuration = 0;
                hasMovieHeader = true;
            }
            else if (type == FourCC("trak"))
            {
                if (tracks.Count() >= MovieTrackLimit)
                    ok = false;
                else
                {
                    Track track;
                    if (!MP4MovieReader::ParseTrack(child, childSize, track))
                        ok = false;
                    else
                    {
                        for (const Track& earlier : tracks)
                            if (earlier.info.id == track.info.id)
                                ok = false;
                        tracks.PushBack(std::move(track));
                    }
                }
            }
            else if (type == FourCC("udta"))
                ParseUserData(child, childSize, gapless);
            return ok;
        });
        if (!ok || !hasMovieHeader || timescale == 0)
            return false;
        ForEachBox(body, size, [&](uint32_t type, const uint8_t* child, uint64_t childSize) {
            if (type != FourCC("mvex"))
                return true;
            ForEachBox(child, childSize, [&](uint32_t t, const uint8_t* b, uint64_t n) {
                Reader r{b, n};
                if (t == FourCC("mehd"))
                {
                    const uint8_t version = r.U8();
                    r.Skip(3);
                    fragmentDuration = version == 1 ? r.U64() : r.U32();
                }
                else if (t == FourCC("trex"))
                {
                    r.Need(24);
                    r.Skip(4);
                    const uint32_t id = r.U32();
                    r.Skip(4);
                    Track* target = nullptr;
                    for (Track& track : tracks)
                        if (track.info.id == id)
                            target = &track;
                    if (!target)
                    {
                        ok = false;
                        return false;
                    }
                    target->defaultSampleDuration = r.U32();
                    target->defaultSampleSize = r.U32();
                    target->defaultSampleFlags = r.U32();
                }
                return true;
            });
            return ok;
        });
        if (!ok)
            return false;
        if (gapless.found)
        {
            for (Track& track : tracks)
            {
                if (track.handler != FourCC("soun"))
                    continue;
                if (!track.hasMediaOffset && track.timescale != 0 && int64_t(gapless.encoderDelay) >= 0 &&
                    int64_t(gapless.validSamples) >= 0)
                {
                    track.hasMediaOffset = true;
                    track.mediaOffset = int64_t(gapless.encoderDelay);
                    track.presentationLength = gapless.validSamples;
                    track.lengthInTrackUnits = true;
                }
                break;
            }
        }
        InitSegment init;
        for (Track& track : tracks)
        {
            if (!MP4MovieReader::DescribeTrack(track, timescale))
                return false;
            init.tracks.PushBack(track.info);
        }
        const uint64_t duration = fragmentDuration != 0 ? fragmentDuration : movieDuration;
        init.duration = duration != 0 ? double(duration) / double(timescale) : -1;
        m_movieTimescale = timescale;
        m_tracks = std::move(tracks);
        for (Track& track : m_tracks)
            RefillMinimumOffsets(track);
        m_movieSeen = true;
        m_earlyMediaData = false;
        m_inMediaSegment = false;
        sink->OnInitSegment(init);
        return true;
    }
}
