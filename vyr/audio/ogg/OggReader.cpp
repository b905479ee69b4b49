/*
 * Reads the first Opus or Vorbis stream of an Ogg file and decodes it to interleaved float PCM.
 * The constructor picks the stream by its first page, remembers its serial number, gathers the
 * header packets and notes where the audio pages begin. DecodeAll then rebuilds packets from the
 * pages' lacing values, decodes them one after another, and uses granule positions to trim both
 * ends. Both go through ReadPage, which checks every page and moves the shared stream forward, so
 * the order of reads and seeks matters.
 */
#include "vyr/audio/ogg/OggReader.h"

#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/vorbis/VorbisDecoder.h"

#include "core/Exception.h"
#include "core/Stream.h"

#include <cstring>
#include <limits>
#include <utility>

using namespace core::literals;

namespace vyr::audio::ogg
{
    namespace
    {
        // The page checksum: generator 0x04C11DB7, most significant bit first,
        // initial value 0, no final inversion (not the reflected CRC-32).
        // Eight tables: entry k of table t is the remainder of byte k followed by t zero bytes,
        // so eight bytes take eight lookups that do not wait on one another.
        struct OggCrcTable
        {
            uint32_t entries[8][256];
            OggCrcTable() noexcept
            {
                for (uint32_t i = 0; i < 256; ++i)
                {
                    uint32_t r = i << 24;
                    for (int b = 0; b < 8; ++b)
                        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
                    entries[0][i] = r;
                }
                for (int t = 1; t < 8; ++t)
                    for (uint32_t i = 0; i < 256; ++i)
                    {
                        // Appending one more zero byte shifts the remainder by 8 bits and folds
                        // the byte pushed out back in through table 0.
                        const uint32_t previous = entries[t - 1][i];
                        entries[t][i] = (previous << 8) ^ entries[0][previous >> 24];
                    }
            }
        };

        // The result can be passed in again as crc, so data lying in separate blocks is summed as
        // if it were contiguous. A size of zero returns crc unchanged.
        uint32_t OggCrcUpdate(uint32_t crc, const uint8_t* data, uint64_t size) noexcept
        {
            static const OggCrcTable table;
            const auto& t = table.entries;
            uint64_t i = 0;
            for (; i + 8 <= size; i += 8)
            {
                const uint8_t* d = data + i;
                const uint32_t a =
                    crc ^ (uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | uint32_t(d[3]));
                // Each byte uses the table for the number of bytes that follow it in the group:
                // d[0] has seven after it and takes t[7], d[7] has none and takes t[0]. The
                // running crc is folded into the first four bytes.
                crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
                      t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]];
            }
            for (; i < size; ++i)
                crc = (crc << 8) ^ t[0][(crc >> 24) ^ data[i]];
            return crc;
        }

        uint32_t OggLittle32(const uint8_t* p) noexcept
        {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }

        // The largest granule position among the stream's pages that start in the file's last
        // 64 KiB, 0 when there is none or the stream cannot seek and tell its length. A size hint
        // only: those pages are not checked, and the stream is put back where it stood.
        // a - b, held at the ends of int64 instead of wrapping.
        int64_t OggSaturatingSubtract(int64_t a, int64_t b)
        {
            int64_t difference;
            // Overflow needs operands of opposite sign, so the sign of b tells which end was
            // passed: subtracting a positive number can fall below the minimum, subtracting a
            // negative one can exceed the maximum.
            if (__builtin_sub_overflow(a, b, &difference))
                return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
            return difference;
        }

        uint64_t OggLastGranuleHint(core::Stream& stream, uint32_t serial)
        {
            if (!stream.CanSeek() || !stream.HasLength())
                return 0;
            const uint64_t position = stream.Position();
            const uint64_t length = stream.Length();
            if (length <= position)
                return 0;
            constexpr uint64_t Tail = 65536;
            // Never starts before the current position, so a short file is scanned from where the
            // audio pages begin.
            const uint64_t from = length - position > Tail ? length - Tail : position;
            core::Array<uint8_t> tail;
            tail.Resize(length - from);
            stream.Seek(from);
            const uint64_t got = stream.ReadUpTo(tail.Data(), tail.Count());
            // The caller goes on reading pages from here, so the position has to be restored
            // before the scan.
            stream.Seek(position);
            uint64_t best = 0;
            const uint8_t* bytes = tail.Data();
            for (uint64_t at = 0; at + 27 <= got; ++at)
            {
                if (bytes[at] != 'O' || std::memcmp(bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0 ||
                    OggLittle32(bytes + at + 14) != serial)
                    continue;
                uint64_t granule = 0;
                for (int i = 7; i >= 0; --i)
                    granule = granule << 8 | bytes[at + 6 + i];
                // The signed test leaves out -1, the mark of a page on which no packet ends; as an
                // unsigned number it would beat every real position.
                if (int64_t(granule) > 0 && granule > best)
                    best = granule;
            }
            return best;
        }

        // Whether a page's lacing leaves its last packet open.
        bool OggEndsInsidePacket(const Page& page) noexcept
        {
            // A lacing value of 255 means that the packet goes on; a smaller one ends it.
            return !page.segmentTable.IsEmpty() && page.segmentTable[page.segmentTable.Count() - 1] == 255;
        }
    }

    OggReader::~OggReader() = default;

    uint32_t OggReader::Channels() const
    {
        return m_isVorbis ? m_vorbisDecoder->setup->info.channels : m_identification.channels;
    }

    uint32_t OggReader::SampleRate() const
    {
        // Opus is decoded at 48 kHz here, whatever rate the source had.
        return m_isVorbis ? m_vorbisDecoder->setup->info.sampleRate : 48000;
    }

    // Returns false when the stream ends exactly between pages; a partial or damaged page throws.
    // There is no search for a later page, so stray bytes between pages are an error as well.
    bool OggReader::ReadPage(Page& page)
    {
        uint8_t header[27];
        const uint64_t got = m_stream->ReadUpTo(header, 27);
        if (got == 0)
            return false;
        if (got < 27)
            throw BadFormat("Ogg file breaks off in a page"_sv);
        if (std::memcmp(header, "OggS", 4) != 0)
            throw BadFormat("not an Ogg page"_sv);
        if (header[4] != 0)
            throw BadFormat("Ogg page of an unknown version"_sv);
        page.flags = header[5];
        uint64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | header[6 + i];
        // Assembled unsigned and then converted, so eight bytes of 0xFF become -1.
        page.granulePosition = int64_t(granule);
        page.serialNumber = OggLittle32(header + 14);
        const uint32_t stored = OggLittle32(header + 22);
        const uint32_t segments = header[26];
        // At most 255 segments of at most 255 bytes, so a page body cannot exceed 65025 bytes.
        page.segmentTable.Resize(segments);
        if (m_stream->ReadUpTo(page.segmentTable.Data(), segments) != segments)
            throw BadFormat("Ogg file breaks off in a page"_sv);
        uint64_t bodyLength = 0;
        for (uint32_t i = 0; i < segments; ++i)
            bodyLength += page.segmentTable[i];
        page.body.Resize(bodyLength);
        if (m_stream->ReadUpTo(page.body.Data(), bodyLength) != bodyLength)
            throw BadFormat("Ogg file breaks off in a page"_sv);
        // The checksum is defined over the page with its own field zeroed, so the stored value has
        // to be taken out before this.
        std::memset(header + 22, 0, 4);
        uint32_t crc = OggCrcUpdate(0, header, 27);
        crc = OggCrcUpdate(crc, page.segmentTable.Data(), segments);
        crc = OggCrcUpdate(crc, page.body.Data(), bodyLength);
        if (crc != stored)
            throw BadFormat("damaged Ogg page"_sv);
        return true;
    }

    OggReader::OggReader(core::Stream& stream, uint64_t outputBudget) : m_stream(&stream), m_outputBudget(outputBudget)
    {
        Page page;
        // Find the stream: the first first-page of an Opus or Vorbis stream.
        for (;;)
        {
            // Flag 2 marks a stream's first page, and all such pages stand at the front of the
            // file. The first page without it therefore ends the search.
            if (!ReadPage(page) || (page.flags & 2) == 0)
                throw UnsupportedCodec("Ogg file without an Opus or Vorbis stream"_sv);
            const uint8_t* body = page.body.Data();
            const uint64_t size = page.body.Count();
            if (size >= 8 && std::memcmp(body, "OpusHead", 8) == 0)
                break;
            if (size >= 7 && body[0] == 1 && std::memcmp(body + 1, "vorbis", 6) == 0)
            {
                m_isVorbis = true;
                break;
            }
        }
        m_serialNumber = page.serialNumber;

        const uint64_t segments = page.segmentTable.Count();
        // The page must hold exactly one complete packet: the last lacing value is below 255 and
        // those before it are all 255. Lacing 255, 4 is one packet of 259 bytes and passes, while
        // 30, 30 is two packets and does not.
        bool alone = segments != 0 && page.segmentTable[segments - 1] < 255 && page.granulePosition == 0;
        for (uint64_t i = 0; alone && i + 1 < segments; ++i)
            alone = page.segmentTable[i] == 255;
        if (!alone)
            throw BadFormat(m_isVorbis ? "Vorbis identification header not alone on its Ogg page"_sv
                                       : "Opus header not alone on its Ogg page"_sv);

        core::Array<uint8_t> headers[3];
        // Copied because the next ReadPage reuses the page's storage.
        if (m_isVorbis)
            headers[0].InsertRange(headers[0].Data(), page.body.Data(), page.body.Data() + page.body.Count());
        else
        {
            try
            {
                m_identification = opus::ParseIdentificationHeader(page.body.Data(), page.body.Count());
            }
            catch (const opus::BadFormat&)
            {
                throw BadFormat("damaged Opus header"_sv);
            }
        }

        // The remaining header packets: comment (and setup for Vorbis).
        const uint32_t needed = m_isVorbis ? 2 : 1;
        uint32_t done = 0;
        bool previousOpen = false;
        const auto notOnOwnPages = [this] {
            return BadFormat(m_isVorbis ? "Vorbis headers not on pages of their own"_sv
                                        : "Opus comment header not on pages of its own"_sv);
        };
        while (ReadPage(page))
        {
            if (page.serialNumber != m_serialNumber)
                continue;
            // Flag 1 says that the page continues a packet. It must agree with how this stream's
            // previous page ended, or a page is lost or out of place.
            if (((page.flags & 1) != 0) != previousOpen)
                throw notOnOwnPages();
            const uint8_t* body = page.body.Data();
            for (uint64_t s = 0; s < page.segmentTable.Count(); ++s)
            {
                // Nothing may follow the last header on its page. Audio therefore begins on a
                // fresh page with no packet open, which lets DecodeAll start from a plain stream
                // position.
                if (done == needed)
                    throw notOnOwnPages();
                const uint8_t lace = page.segmentTable[s];
                core::Array<uint8_t>& packet = headers[1 + done];
                packet.InsertRange(packet.Data() + packet.Count(), body, body + lace);
                body += lace;
                // A packet whose length is a multiple of 255 closes with a zero: 510 bytes are
                // laced 255, 255, 0.
                if (lace < 255)
                    ++done;
            }
            previousOpen = OggEndsInsidePacket(page);
            if (done == needed)
            {
                if (m_isVorbis)
                {
                    vorbis::HeaderPackets packets;
                    packets.identification = headers[0].Data();
                    packets.identificationLength = headers[0].Count();
                    packets.comment = headers[1].Data();
                    packets.commentLength = headers[1].Count();
                    packets.setup = headers[2].Data();
                    packets.setupLength = headers[2].Count();
                    m_vorbisDecoder = std::make_unique<vorbis::VorbisDecoder>();
                    try
                    {
                        vorbis::ParseVorbisHeaders(*m_vorbisDecoder, packets);
                    }
                    catch (const vorbis::BadFormat&)
                    {
                        throw BadFormat("damaged Vorbis headers"_sv);
                    }
                }
                else if (headers[1].Count() < 8 || std::memcmp(headers[1].Data(), "OpusTags", 8) != 0)
                    throw BadFormat("Opus stream without its comment header"_sv);
                m_audioStart = m_stream->Position();
                return;
            }
            // Flag 4 marks the stream's last page, so the missing headers cannot come any more.
            if ((page.flags & 4) != 0)
                throw BadFormat(m_isVorbis ? "Vorbis stream ends in its headers"_sv
                                           : "Opus stream ends in its comment header"_sv);
        }
        throw BadFormat(m_isVorbis ? "Ogg file ends before the Vorbis headers do"_sv
                                   : "Ogg file ends before the Opus comment header does"_sv);
    }

    void OggReader::DecodeAll(PcmBuffer& out)
    {
        // The first call continues where the constructor stopped and needs no seek here, so a
        // stream that cannot seek can still be decoded once. The mark is set before decoding, so a
        // call after a failed one also returns to the start.
        if (m_decodedOnce)
            m_stream->Seek(m_audioStart);
        m_decodedOnce = true;
        // Opus gets a fresh decoder each time; Vorbis starts a new stream.
        std::unique_ptr<opus::MultistreamDecoder> opusDecoder;
        if (m_isVorbis)
            m_vorbisDecoder->Reset();
        else
            opusDecoder = std::make_unique<opus::MultistreamDecoder>(m_identification);
        const uint32_t channels = Channels();
        // Packets decode straight into the tail of the result, which keeps room for one more
        // packet (4096 frames of Vorbis, 5760 of Opus) and doubles when it runs short: no copy per
        // packet, and `out` takes the whole block at the end without a second buffer of the same size.
        const uint64_t PacketFrames = m_isVorbis ? 4096 : 5760;
        PcmBuffer result;
        result.SetFormatTag(3);
        result.SetChannels(channels);
        result.SetSampleRate(SampleRate());
        result.SetBitsPerSample(32);
        // Sized at once for the frames the last granule position announces (plus two packets),
        // so a whole file is written into pages touched once; a hint past 64 frames per byte of
        // audio pages is not believed, and a wrong one only changes how often the buffer grows.
        // The most frames the output budget holds.
        const uint64_t budgetFrames = m_outputBudget / (uint64_t(channels) * sizeof(float));
        uint64_t room = PacketFrames < budgetFrames ? PacketFrames : budgetFrames;
        const uint64_t announced = OggLastGranuleHint(*m_stream, m_serialNumber);
        if (announced != 0 && m_stream->HasLength())
        {
            const uint64_t bytes = m_stream->Length() - m_audioStart;
            // For 1000000 bytes of audio pages, announced lengths up to 64000063 frames are
            // believed.
            if (announced / 64 <= bytes && announced < budgetFrames)
                room = announced + 2 * PacketFrames < budgetFrames ? announced + 2 * PacketFrames : budgetFrames;
        }
        result.Resize(room);

        Page page;
        core::Array<uint8_t> packet;
        bool previousOpen = false;
        int64_t total = 0;
        bool startFixed = false;
        int64_t startOffset = 0;
        bool haveGranule = false;
        int64_t lastGranule = 0;
        while (ReadPage(page))
        {
            if (page.serialNumber != m_serialNumber)
                continue;
            if (((page.flags & 1) != 0) != previousOpen)
                throw BadFormat("Ogg page that does not follow on from the one before"_sv);
            const uint8_t* body = page.body.Data();
            int64_t pageSamples = 0;
            for (uint64_t s = 0; s < page.segmentTable.Count(); ++s)
            {
                const uint8_t lace = page.segmentTable[s];
                // The packet is kept across pages, so one that is split over several is joined
                // here before it is decoded.
                packet.InsertRange(packet.Data() + packet.Count(), body, body + lace);
                body += lace;
                if (lace == 255)
                    continue;
                if (room - uint64_t(total) < PacketFrames)
                {
                    const uint64_t wanted = uint64_t(total) + PacketFrames;
                    // The budget is tested against the largest possible packet, since the real
                    // size is known only after decoding. With room for 10000 frames and 5000
                    // decoded, an Opus stream stops here because 10760 are wanted.
                    if (wanted > budgetFrames)
                        throw BadFormat(m_isVorbis ? "Ogg Vorbis stream that decodes past the output budget"_sv
                                                   : "Ogg Opus stream that decodes past the output budget"_sv);
                    room = 2 * room > wanted ? 2 * room : wanted;
                    if (room > budgetFrames)
                        room = budgetFrames;
                    result.Resize(room);
                }
                // Computed after the resize, which may move the block.
                float* tail = reinterpret_cast<float*>(result.Data()) + uint64_t(total) * channels;
                const uint32_t frames =
                    m_isVorbis ? vorbis::DecodeVorbisPacket(*m_vorbisDecoder, packet.Data(), packet.Count(), tail)
                               : opusDecoder->Decode(packet.Data(), packet.Count(), tail);
                packet.Clear();
                pageSamples += frames;
                total += frames;
            }
            previousOpen = OggEndsInsidePacket(page);
            // A page that yields no samples or carries no position says nothing about timing and
            // is passed over.
            if (pageSamples > 0 && page.granulePosition != -1)
            {
                if (!startFixed)
                {
                    startFixed = true;
                    // The position counts samples at the page's end, so subtracting all those
                    // decoded so far gives the position of the first. With 48000 decoded, a
                    // granule of 148000 gives 100000, a stream that starts late, and 47000 gives
                    // -1000.
                    startOffset = OggSaturatingSubtract(page.granulePosition, total);
                    // On a stream's last page a low position means that the end is to be cut, so
                    // the start is taken as 0. Otherwise a negative offset makes Vorbis drop
                    // samples in front, while Opus is refused, having its pre-skip for that.
                    if (startOffset < 0 && (page.flags & 4) != 0)
                        startOffset = 0;
                    else if (startOffset < 0 && !m_isVorbis)
                        throw BadFormat("first Ogg page of Opus with a granule position before its packets"_sv);
                }
                haveGranule = true;
                lastGranule = page.granulePosition;
            }
            // Reading stops at the stream's last page, so a further stream chained after it is not
            // decoded.
            if ((page.flags & 4) != 0)
                break;
        }
        if (previousOpen)
            throw BadFormat("Ogg file ends in a packet"_sv);

        const uint64_t decoded = uint64_t(total);
        uint64_t kept = decoded;
        if (haveGranule && lastGranule >= 0)
        {
            // The last position may lie before the end of what was decoded, and the surplus is
            // cut: offset 0, last position 47000 and 48000 decoded keep 47000. Without a usable
            // position everything is kept.
            if (lastGranule <= startOffset)
                kept = 0;
            else
            {
                // Unsigned arithmetic keeps this exact for a negative offset too: 95000 less -1000
                // is 96000.
                const uint64_t span = uint64_t(lastGranule) - uint64_t(startOffset);
                kept = span < decoded ? span : decoded;
            }
        }
        // Negated as unsigned because the lowest int64 has no positive counterpart. kept still
        // includes these leading samples, so an Opus pre-skip of 312 out of 47000 leaves 46688.
        uint64_t dropped = m_isVorbis ? (startOffset < 0 ? uint64_t(0) - uint64_t(startOffset) : 0)
                                      : uint64_t(m_identification.preSkip);
        if (dropped > kept)
            dropped = kept;

        if (dropped != 0 && kept > dropped)
        {
            uint8_t* data = result.Data();
            const uint64_t frameBytes = uint64_t(channels) * sizeof(float);
            // Source and destination overlap whenever more is kept than dropped, which memmove
            // allows and memcpy does not.
            std::memmove(data, data + dropped * frameBytes, (kept - dropped) * frameBytes);
        }
        result.Resize(kept - dropped);
        // The result is handed over at the very end, so an exception during decoding leaves the
        // caller's buffer as it was.
        out = std::move(result);
        out.SetLayout(m_isVorbis ? ChannelLayout::EngineOrder(channels) : opus::NamedLayout(m_identification));
    }
}
