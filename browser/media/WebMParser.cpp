/*
 * Turns a WebM or Matroska byte stream, fed in pieces of any size, into track descriptions and
 * timed coded frames for a Sink. Append buffers the bytes and drives ParseLoop, which keeps open
 * Segments and Clusters on m_stack, passes over what it does not need, and buffers small elements
 * until they are complete for ReadWhole. Blocks become frames in ParseBlock, and QueueFrame holds
 * back a frame of unknown duration until the next one of its track, or a flush, times it. Element
 * ends are absolute stream positions: m_streamOffset is the position of the first buffered byte
 * and m_readPosition an index from there. Once ConcealDamage has been called and an EBML header
 * read, bad data starts a search for the next plausible element instead of failing the stream.
 */
#include "browser/media/WebMParser.h"

#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/ac3/AC3Decoder.h"
#include "vyr/audio/mp3/FrameHeader.h"
#include "vyr/audio/opus/OpusPacket.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace browser::media
{
    namespace webm_parser_detail
    {
        // The ids keep their length marker bits, just as ReadElementId returns them, so they
        // compare directly with what was read.
        constexpr uint32_t IdEbml = 0x1A45DFA3;
        constexpr uint32_t IdSegment = 0x18538067;
        constexpr uint32_t IdInfo = 0x1549A966;
        constexpr uint32_t IdTracks = 0x1654AE6B;
        constexpr uint32_t IdCluster = 0x1F43B675;
        constexpr uint32_t IdTimecode = 0xE7;
        constexpr uint32_t IdSimpleBlock = 0xA3;
        constexpr uint32_t IdBlockGroup = 0xA0;
        constexpr uint32_t IdVoid = 0xEC;
        constexpr uint32_t IdCrc32 = 0xBF;
        constexpr uint32_t IdSeekHead = 0x114D9B74;
        constexpr uint32_t IdCues = 0x1C53BB6B;
        constexpr uint32_t IdTags = 0x1254C367;
        constexpr uint32_t IdChapters = 0x1043A770;
        constexpr uint32_t IdAttachments = 0x1941A469;
        // A CRC-32 element as it stands before a Cluster's Timecode: the id and a size of 4.
        constexpr uint8_t Crc32SizeOfFour = 0x84;
        // One byte of id, one of size and four of checksum.
        constexpr uint64_t Crc32ElementLength = 6;
        // ReadUnsigned takes in at most eight bytes, so a longer Timecode is no sign of a real
        // Cluster.
        constexpr uint64_t TimecodeLongestPayload = 8;
        // An element read whole stays in m_pending until its last byte has come; this bounds what
        // a stated size can make the parser hold.
        constexpr uint64_t ReadWholeLimit = 64ull * 1024 * 1024;
        // Each track costs a record and a held frame: a tiny Tracks element must not buy thousands.
        constexpr uint64_t WebMTrackLimit = 1024;

        // Reads an element id; 0 when there are not enough bytes, -1 when the length is invalid,
        // else the id's length.
        int ReadElementId(const uint8_t* p, uint64_t available, uint32_t& id)
        {
            if (available == 0)
                return 0;
            const uint8_t first = p[0];
            int length;
            // The position of the first set bit gives the length: 0x1A starts a four-byte id, 0x42
            // a two-byte one, 0xE7 stands alone. Below 0x10 the id would be longer than four
            // bytes, which is refused.
            if (first >= 0x80)
                length = 1;
            else if (first >= 0x40)
                length = 2;
            else if (first >= 0x20)
                length = 3;
            else if (first >= 0x10)
                length = 4;
            else
                return -1;
            if (available < uint64_t(length))
                return 0;
            uint32_t value = 0;
            for (int i = 0; i < length; ++i)
                value = (value << 8) | p[i];
            // Set only once all bytes are there, so the caller's id is untouched on 0 and -1.
            id = value;
            return length;
        }

        // Reads an EBML variable-size number (data size or lace size, marker removed); 0 when short,
        // -1 when invalid, else its length. unknown: all value bits were 1.
        int ReadVint(const uint8_t* p, uint64_t available, uint64_t& value, bool& unknown)
        {
            if (available == 0)
                return 0;
            const uint8_t first = p[0];
            if (first == 0)
                return -1;
            int length = 1;
            // Ends within eight steps, because a first byte of zero was refused above.
            while (!(first & (0x80 >> (length - 1))))
                ++length;
            if (available < uint64_t(length))
                return 0;
            // Masks the marker away and keeps the value bits below it: 0x81 gives 1, and 0x40 0x7F
            // has length 2 and gives 127.
            uint64_t v = first & ((0x80u >> (length - 1)) - 1);
            for (int i = 1; i < length; ++i)
                v = (v << 8) | p[i];
            value = v;
            // A number of n bytes has 7n value bits, so 0xFF, whose value is 127, means an unknown
            // size, while the two-byte form of 127 is an ordinary number.
            unknown = v == (uint64_t(1) << (7 * length)) - 1;
            return length;
        }

        // Big-endian. An empty payload gives 0, and of a payload longer than eight bytes only the
        // first eight count.
        uint64_t ReadUnsigned(const uint8_t* p, uint64_t size)
        {
            uint64_t v = 0;
            for (uint64_t i = 0; i < size && i < 8; ++i)
                v = (v << 8) | p[i];
            return v;
        }

        // Big-endian two's complement of the payload's own width: the single byte 0xFF gives -1.
        int64_t ReadSigned(const uint8_t* p, uint64_t size)
        {
            uint64_t v = ReadUnsigned(p, size);
            // Copies the sign bit into the upper bytes. Eight bytes already fill the value, and
            // shifting by 64 would be undefined, so full-width payloads are left as they are.
            if (size > 0 && size < 8)
            {
                const unsigned bits = unsigned(size) * 8;
                if (v & (uint64_t(1) << (bits - 1)))
                    v |= ~uint64_t(0) << bits;
            }
            return int64_t(v);
        }

        // Takes four- and eight-byte floats; an empty payload or any other size gives 0. The bits
        // are assembled as an integer first, so the byte order of the machine does not matter.
        double ReadFloat(const uint8_t* p, uint64_t size)
        {
            if (size == 4)
            {
                const uint32_t bits = uint32_t(ReadUnsigned(p, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return f;
            }
            if (size == 8)
            {
                const uint64_t bits = ReadUnsigned(p, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return d;
            }
            return 0;
        }

        // Stops at the first zero byte, so padding after the text does not become part of it and
        // spoil later comparisons.
        core::String ReadString(const uint8_t* p, uint64_t size)
        {
            uint64_t n = 0;
            while (n < size && p[n] != 0)
                ++n;
            return core::String(reinterpret_cast<const char*>(p), n);
        }

        // Walks the children of a read-whole element. The callback gets (id, payload, size) and
        // returns false to fail the element.
        template <typename Visit>
        bool WalkChildren(const uint8_t* p, uint64_t size, Visit&& visit)
        {
            uint64_t at = 0;
            while (at < size)
            {
                uint32_t id = 0;
                const int idLength = ReadElementId(p + at, size - at, id);
                // Unlike in ParseLoop, too few bytes is an error here: the payload is complete and
                // nothing more will come.
                if (idLength <= 0)
                    return false;
                uint64_t childSize = 0;
                bool unknown = false;
                const int sizeLength = ReadVint(p + at + idLength, size - at - idLength, childSize, unknown);
                // Without a size the start of the next child cannot be found, so an unknown size
                // fails the element.
                if (sizeLength <= 0 || unknown)
                    return false;
                const uint64_t header = uint64_t(idLength) + uint64_t(sizeLength);
                // Compares with what is left after the header, so that the child handed to the
                // callback lies wholly inside the parent. The children must fill the parent
                // exactly; stray bytes at the end fail the walk.
                if (childSize > size - at - header)
                    return false;
                if (!visit(id, p + at + header, childSize))
                    return false;
                at += header + childSize;
            }
            return true;
        }

        // Narrows a 128-bit time, leaving out untouched and returning false when it does not fit.
        bool CheckedInt64(__int128 value, int64_t& out)
        {
            if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
                return false;
            out = int64_t(value);
            return true;
        }

        // The elements a Segment holds; concealing, any other id there is damage.
        bool IsSegmentChild(uint32_t id)
        {
            switch (id)
            {
            case IdSeekHead: case IdInfo: case IdTracks: case IdCluster: case IdCues: case IdTags: case IdChapters:
            case IdAttachments: case IdVoid: case IdCrc32:
                return true;
            default:
                return false;
            }
        }

        // The elements a Cluster holds (those that also end an unknown-size one are not among them).
        bool CanBeInUnknownCluster(uint32_t id)
        {
            switch (id)
            {
            case 0xE7: case 0x5854: case 0xA0: case 0xA3: case 0xA7: case 0xAB: case 0xAF: case 0xBF: case 0xEC:
                return true;
            default:
                return false;
            }
        }

        // The position in the table is the four-bit rate code of an AAC configuration, so the
        // order of the entries matters: 48000 gives 3 and 44100 gives 4.
        bool SamplingFrequencyIndex(uint32_t rate, uint32_t& index)
        {
            static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000,
                                             11025, 8000, 7350};
            for (uint32_t i = 0; i < 13; ++i)
                if (rates[i] == rate)
                {
                    index = i;
                    return true;
                }
            return false;
        }

        // Appends bit fields to a byte array, highest bit first. The array must be empty at the
        // start, since bitCount alone says which byte is written, and must outlive the writer,
        // which only refers to it.
        struct BitWriter
        {
            core::Array<uint8_t>& bytes;
            uint64_t bitCount = 0;

            void Put(uint32_t value, unsigned bits)
            {
                for (unsigned i = bits; i-- > 0;)
                {
                    // A fresh byte starts at zero, so only set bits need writing and the unused
                    // end of the last byte stays zero.
                    if (bitCount % 8 == 0)
                        bytes.PushBack(uint8_t(0));
                    if ((value >> i) & 1)
                        bytes[bitCount / 8] |= uint8_t(0x80 >> (bitCount % 8));
                    ++bitCount;
                }
            }

            void PutRate(uint32_t rate)
            {
                uint32_t index = 0;
                if (SamplingFrequencyIndex(rate, index))
                    Put(index, 4);
                else
                {
                    // Code 15 says that the rate itself follows in 24 bits, for rates the table
                    // does not hold.
                    Put(15, 4);
                    Put(rate & 0xFFFFFF, 24);
                }
            }
        };

        // 480 samples at 48000 Hz give 10000000 ns. A result that is negative, not a number or
        // near the end of the 64-bit range gives 0, which QueueFrame takes as an unknown duration.
        int64_t NanosecondsOf(uint64_t samples, double rate)
        {
            const double ns = double(samples) / rate * 1e9;
            if (!(ns >= 0) || ns >= 9.2e18)
                return 0;
            return int64_t(ns);
        }
    }

    using namespace webm_parser_detail;

    WebMParser::WebMParser() = default;
    WebMParser::~WebMParser() = default;

    // Only Segments and Clusters are put on the stack, so this stays true while a Cluster's
    // children are read or skipped, until the Cluster is closed.
    bool WebMParser::InMediaSegment() const
    {
        return !m_stack.IsEmpty() && m_stack[m_stack.Count() - 1].id == IdCluster;
    }

    // Returns the first track with the id, or null. The pointer goes into m_tracks and must not be
    // kept past the next Tracks element, which replaces that array.
    const TrackInfo* WebMParser::FindTrack(uint64_t id) const
    {
        for (const TrackInfo& track : m_tracks)
            if (track.id == id)
                return &track;
        return nullptr;
    }

    // Closes the innermost element; the stack must not be empty. The end of a Cluster also
    // releases the frames still waiting for a duration, since no later frame in it can time them.
    // The element is taken off first, so a Sink that is called by the flush already finds the
    // Cluster closed.
    void WebMParser::PopTop(Sink* sink)
    {
        const bool cluster = m_stack[m_stack.Count() - 1].id == IdCluster;
        m_stack.Resize(m_stack.Count() - 1);
        if (cluster)
        {
            FlushFrames(sink);
            m_clusterTimecodeSeen = false;
        }
    }

    bool WebMParser::Append(const uint8_t* data, uint64_t size, Sink* sink)
    {
        // A failure is lasting: further data is refused until ResetParserState.
        if (m_failed)
            return false;
        // Drop what was consumed, then take the new bytes.
        if (m_readPosition > 0)
        {
            // The offset moves on by exactly the bytes removed from the front, which keeps
            // absolute positions, such as the end of an open Cluster, valid while the buffer
            // shifts.
            m_streamOffset += m_readPosition;
            const uint64_t unread = m_pending.Count() - m_readPosition;
            if (unread == 0)
                m_pending.Clear();
            else
            {
                m_pending.MoveRange(m_readPosition, 0, unread);
                m_pending.Resize(unread);
            }
            m_readPosition = 0;
        }
        // A skipped element's bytes are passed over without being kept.
        if (m_skipCount > 0 && m_pending.IsEmpty())
        {
            const uint64_t dropped = m_skipCount < size ? m_skipCount : size;
            m_skipCount -= dropped;
            m_streamOffset += dropped;
            data += dropped;
            size -= dropped;
        }
        if (size > 0)
            m_pending.InsertRange(m_pending.end(), data, data + size);
        if (!Parse(sink))
        {
            m_failed = true;
            return false;
        }
        return true;
    }

    // The length is that of the whole stream, counted like m_streamOffset. IsDamage and
    // ResyncPointAt measure stated sizes against it, so a length that is too small makes good
    // elements look damaged.
    void WebMParser::ConcealDamage(uint64_t streamLength)
    {
        m_conceal = true;
        m_streamLength = streamLength;
    }

    // Alternates between normal parsing and searching. True means that the bytes at hand are used
    // up as far as possible, even in the middle of a search; false means that the stream is
    // refused.
    bool WebMParser::Parse(Sink* sink)
    {
        for (;;)
        {
            if (m_resyncing && !Resynchronise(sink))
                return true;
            if (ParseLoop(sink))
                return true;
            // A file that does not start as one is refused; after its start, damage is passed over
            // from the byte after the damaged element's first.
            if (!m_conceal || !m_ebmlSeen)
                return false;
            m_resyncing = true;
            m_skipCount = 0;
            // ParseLoop fails with the position still at the damaged element's first byte, so one
            // step forward keeps the search from finding the same element again and makes the loop
            // end.
            ++m_readPosition;
        }
    }

    // Judges a header before its payload is trusted, and is used only when concealing. Positions
    // are absolute. An element is damage when it does not belong in its parent, when it runs past
    // a parent of known size, or, Clusters and Segments aside, when it runs past the end of the
    // stream.
    bool WebMParser::IsDamage(uint32_t id, uint32_t parentId, const OpenElement* parent, uint64_t headerEnd,
                              uint64_t size, bool unknown) const
    {
        if ((parentId == IdSegment && !IsSegmentChild(id)) || (parentId == IdCluster && !CanBeInUnknownCluster(id)))
            return true;
        if (unknown)
            return false;
        // Tested first so that the sum below cannot wrap to a small, plausible end.
        if (size > ~uint64_t(0) - headerEnd)
            return true;
        const uint64_t end = headerEnd + size;
        if (parent != nullptr && !parent->unknownSize && end > parent->end)
            return true;
        // A file cut short ends inside its last Cluster; any other element running past the end lies.
        return id != IdCluster && id != IdSegment && end > m_streamLength;
    }

    // Tells whether an element worth resuming at starts at p, whose absolute position is at: 1 for
    // yes, 0 for no, -1 when more bytes are needed to decide. Four matching id bytes can turn up
    // by chance inside frame data, so the size must also fit the rest of the stream, and a Cluster
    // must open with a Timecode.
    int WebMParser::ResyncPointAt(const uint8_t* p, uint64_t available, uint64_t at) const
    {
        // At the end of the stream no more bytes will come, so an undecided candidate counts as a
        // no there instead of stalling the search.
        const int wanting = at + available >= m_streamLength ? 0 : -1;
        const uint64_t left = m_streamLength > at ? m_streamLength - at : 0;
        if (available < 4)
            return wanting;
        const uint32_t id = uint32_t(ReadUnsigned(p, 4));
        // Info and Tracks are resume points only until a Tracks element has been read; after that
        // only a Cluster is.
        const bool header = !m_tracksSeen && (id == IdInfo || id == IdTracks);
        if (id != IdCluster && !header)
            return 0;
        uint64_t size = 0;
        bool unknown = false;
        const int sizeLength = ReadVint(p + 4, available - 4, size, unknown);
        if (sizeLength == 0)
            return wanting;
        if (sizeLength < 0 || (header && (unknown || size > ReadWholeLimit)))
            return 0;
        uint64_t q = 4 + uint64_t(sizeLength);
        // The header is compared first, because left - q would wrap if the header alone ran past
        // the end.
        if (!unknown && (q > left || size > left - q))
            return 0;
        if (header)
            return 1;
        // A Cluster: its first child must be a Timecode, perhaps after a CRC-32.
        if (available <= q)
            return wanting;
        // For a Cluster of unknown size with an eight-byte size field, q is 12, so p[12] must be
        // the Timecode id; if a CRC-32 stands there instead, the Timecode id must be at 18.
        if (p[q] == IdCrc32)
        {
            if (available <= q + 1)
                return wanting;
            if (p[q + 1] != Crc32SizeOfFour)
                return 0;
            q += Crc32ElementLength;
            if (available <= q)
                return wanting;
        }
        if (p[q] != IdTimecode)
            return 0;
        uint64_t timecodeSize = 0;
        const int timecodeSizeLength = ReadVint(p + q + 1, available - q - 1, timecodeSize, unknown);
        if (timecodeSizeLength == 0)
            return wanting;
        return timecodeSizeLength > 0 && !unknown && timecodeSize <= TimecodeLongestPayload ? 1 : 0;
    }

    // Tries each position in turn. When ResyncPointAt needs more bytes, the search stops with the
    // read position at that candidate: Append then drops what lies before it, and the next call
    // tries it again with more data.
    bool WebMParser::Resynchronise(Sink* sink)
    {
        const uint64_t count = m_pending.Count();
        uint64_t at = m_readPosition;
        for (; at < count; ++at)
        {
            const int found = ResyncPointAt(m_pending.Data() + at, count - at, m_streamOffset + at);
            if (found < 0)
                break;
            if (found > 0)
            {
                // The damaged Cluster ends here; what it held before the damage stays.
                while (!m_stack.IsEmpty() && m_stack[m_stack.Count() - 1].id != IdSegment)
                    PopTop(sink);
                // Without an open Segment ParseLoop would refuse an Info or Tracks found here, so
                // one is opened for it.
                if (m_stack.IsEmpty())
                    m_stack.PushBack(OpenElement{IdSegment, 0, true});
                m_readPosition = at;
                m_resyncing = false;
                return true;
            }
        }
        m_readPosition = at;
        return false;
    }

    // Reads one element header per round. Returns true when it needs more bytes and false on bad
    // data. In both cases an element not yet accepted is left unconsumed, so it can be read again
    // from its first byte or stepped past by Parse.
    bool WebMParser::ParseLoop(Sink* sink)
    {
        for (;;)
        {
            // Close finished elements.
            while (!m_stack.IsEmpty())
            {
                const OpenElement& top = m_stack[m_stack.Count() - 1];
                // Only Clusters of known size end by position. Segments are opened as
                // unknown-size, and an unknown-size Cluster ends at the first element that cannot
                // belong to it.
                if (top.unknownSize || m_streamOffset + m_readPosition < top.end)
                    break;
                PopTop(sink);
            }
            const uint64_t unread = m_pending.Count() - m_readPosition;
            if (m_skipCount > 0)
            {
                const uint64_t dropped = m_skipCount < unread ? m_skipCount : unread;
                m_readPosition += dropped;
                m_skipCount -= dropped;
                if (m_skipCount > 0)
                    return true;
                // Goes back to the closing step, since the skipped element may have been the last
                // of its Cluster.
                continue;
            }
            const uint8_t* p = m_pending.Data() + m_readPosition;
            uint32_t id = 0;
            const int idLength = ReadElementId(p, unread, id);
            if (idLength == 0)
                return true;
            if (idLength < 0)
                return false;
            uint64_t size = 0;
            bool unknown = false;
            const int sizeLength = ReadVint(p + idLength, unread - idLength, size, unknown);
            if (sizeLength == 0)
                return true;
            if (sizeLength < 0)
                return false;
            const uint64_t header = uint64_t(idLength) + uint64_t(sizeLength);
            const uint64_t headerEnd = m_streamOffset + m_readPosition + header;

            // Find the parent.
            const OpenElement* parent = nullptr;
            // Finds the element this one belongs to, closing unknown-size elements it cannot be
            // in. When Cues follow an unknown-size Cluster, the Cluster is popped and the Segment
            // below becomes the parent. A new EBML header or Segment closes the open Segment too.
            while (!m_stack.IsEmpty())
            {
                const OpenElement& top = m_stack[m_stack.Count() - 1];
                // Concealing, a Cluster inside a Cluster ends the one whose size lied.
                if (m_conceal && id == IdCluster && top.id == IdCluster)
                {
                    PopTop(sink);
                    continue;
                }
                if (!top.unknownSize)
                {
                    parent = &top;
                    break;
                }
                if (top.id == IdSegment)
                {
                    if (id == IdEbml || id == IdSegment)
                    {
                        PopTop(sink);
                        continue;
                    }
                    parent = &top;
                    break;
                }
                if (top.id == IdCluster && CanBeInUnknownCluster(id))
                {
                    parent = &top;
                    break;
                }
                PopTop(sink);
            }
            const uint32_t parentId = parent ? parent->id : 0;
            // A Cluster may stand without a Segment, so media data can be read on its own. Info,
            // Tracks and other elements need a parent.
            if (!parent && id != IdEbml && id != IdSegment && id != IdCluster && id != IdVoid && id != IdCrc32)
                return false;
            if (m_conceal && IsDamage(id, parentId, parent, headerEnd, size, unknown))
                return false;

            if (id == IdSegment)
            {
                // The stated size is ignored: the Segment stays open until a new EBML header or
                // Segment comes. Scale and duration go back to their defaults, so an earlier
                // Segment's Info does not time this one, while the tracks stay known.
                m_stack.PushBack(OpenElement{IdSegment, 0, true});
                m_readPosition += header;
                m_timecodeScale = 1000000;
                m_duration = -1;
                continue;
            }
            if (id == IdCluster && (parentId == IdSegment || parentId == 0))
            {
                OpenElement cluster{IdCluster, 0, unknown};
                if (!unknown)
                {
                    if (size > ~uint64_t(0) - headerEnd)
                        return false;
                    cluster.end = headerEnd + size;
                }
                // Only the header is consumed. The children are read as they arrive, so frames
                // reach the Sink before the Cluster is complete.
                m_stack.PushBack(cluster);
                m_readPosition += header;
                // Each Cluster must give its own Timecode before its blocks; ParseBlock fails
                // without one.
                m_clusterTimecodeSeen = false;
                continue;
            }
            // The parent is part of the test: an id out of its place, such as a SimpleBlock
            // directly in a Segment, is skipped like an unneeded element.
            const bool readWhole = (id == IdEbml && !parent) ||
                                   ((id == IdInfo || id == IdTracks) && parentId == IdSegment) ||
                                   ((id == IdTimecode || id == IdSimpleBlock || id == IdBlockGroup) &&
                                    parentId == IdCluster);
            if (!readWhole)
            {
                // Nothing says where such an element ends, so it cannot be skipped.
                if (unknown)
                    return false;
                m_readPosition += header;
                m_skipCount = size;
                continue;
            }
            if (unknown || size > ReadWholeLimit)
                return false;
            // Waits with the position still at the header, which is read anew when more data has
            // come.
            if (unread - header < size)
                return true;
            if (!ReadWhole(id, p + header, size, sink))
                return false;
            // Moved only after ReadWhole has succeeded, so that on failure Parse resumes from the
            // element's start.
            m_readPosition += header + size;
        }
    }

    // Handles an element whose payload is complete. The payload points into m_pending, so whatever
    // must outlast the call is copied from it.
    bool WebMParser::ReadWhole(uint32_t id, const uint8_t* payload, uint64_t size, Sink* sink)
    {
        switch (id)
        {
        case IdEbml:
            if (!ParseEbmlHeader(payload, size))
                return false;
            m_ebmlSeen = true;
            return true;
        case IdInfo:
            return ParseInfo(payload, size);
        case IdTracks:
        {
            // Parsed into a local array, so a damaged Tracks element leaves the current tracks as
            // they were.
            core::Array<TrackInfo> tracks;
            if (!ParseTracks(payload, size, tracks))
                return false;
            // Frames of the old tracks that wait for a duration are dropped, not emitted.
            m_held.Clear();
            m_tracks = tracks;
            m_tracksSeen = true;
            InitSegment init;
            init.tracks = std::move(tracks);
            // In seconds, and -1 unless an Info with a usable duration came earlier in this
            // Segment.
            init.duration = m_duration;
            sink->OnInitSegment(init);
            return true;
        }
        case IdTimecode:
            m_clusterTimecode = ReadUnsigned(payload, size);
            m_clusterTimecodeSeen = true;
            return true;
        case IdSimpleBlock:
            return ParseBlock(payload, size, true, 0, false, 0, sink);
        case IdBlockGroup:
            return ParseBlockGroup(payload, size, sink);
        default:
            return true;
        }
    }

    bool WebMParser::ParseEbmlHeader(const uint8_t* p, uint64_t size)
    {
        // The value that stands when the header names no document type, so such a header is
        // accepted.
        core::String docType("matroska");
        if (!WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
                if (id == 0x4282)
                    docType = ReadString(child, childSize);
                return true;
            }))
            return false;
        return docType.EqualsCString("webm") || docType.EqualsCString("matroska");
    }

    // Reads scale and duration into locals and stores them only after the whole element has proved
    // readable. Without a stated scale a tick is 1000000 ns.
    bool WebMParser::ParseInfo(const uint8_t* p, uint64_t size)
    {
        uint64_t scale = 1000000;
        double duration = -1;
        if (!WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
                if (id == 0x2AD7B1)
                    scale = ReadUnsigned(child, childSize);
                else if (id == 0x4489)
                    duration = ReadFloat(child, childSize);
                return true;
            }))
            return false;
        // With a scale of zero all times would fall together at zero.
        if (scale == 0)
            return false;
        m_timecodeScale = int64_t(scale);
        // The stated duration counts ticks: 5000 ticks of 1000000 ns make 5 seconds. A negative
        // value or one that is not a number fails the comparison and becomes -1.
        m_duration = duration >= 0 ? duration * double(scale) / 1e9 : -1;
        return true;
    }

    // Builds one record per track entry and fills in what the file left out. A single unreadable
    // entry, or one too many, fails the whole element.
    bool WebMParser::ParseTracks(const uint8_t* p, uint64_t size, core::Array<TrackInfo>& tracks)
    {
        return WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            if (id != 0xAE)
                return true;
            if (tracks.Count() >= WebMTrackLimit)
                return false;
            TrackInfo track;
            double outputRate = 0;
            if (!ParseTrackEntry(child, childSize, track, outputRate))
                return false;
            if (track.kind == 1)
            {
                if (track.channels == 0)
                    track.channels = 1;
                // Written as a negation so that a rate that is not a number gets the default as
                // well.
                if (!(track.samplingFrequency > 0))
                    track.samplingFrequency = 8000;
            }
            if (track.kind == 1 && track.codecId.Length() > 5 &&
                std::memcmp(track.codecId.Data(), "A_AAC/", 6) == 0)
            {
                bool converted = !track.codecPrivate.IsEmpty();
                if (!converted)
                {
                    const double rate = std::round(track.samplingFrequency);
                    const double output = std::round(outputRate);
                    // Converting a double outside the target's range is undefined, so it is tested
                    // first. A rate of 0 makes the conversion fail; an output rate of 0 lets it
                    // assume twice the core rate.
                    const uint32_t rate32 = rate > 0 && rate < 4294967296.0 ? uint32_t(rate) : 0;
                    const uint32_t output32 = output > 0 && output < 4294967296.0 ? uint32_t(output) : 0;
                    converted = MakeAudioSpecificConfig(track.codecId.View(), rate32, track.channels, output32,
                                                        track.codecPrivate);
                }
                if (converted)
                    track.codecId = "A_AAC";
            }
            track.hasCodecDelay = track.codecDelay > 0;
            tracks.PushBack(std::move(track));
            return true;
        });
    }

    // Fills track from one entry. A child that is absent leaves the field's initial value, and one
    // that comes twice leaves the last. outputRate is returned apart from the track because only
    // the making of an AAC configuration needs it.
    bool WebMParser::ParseTrackEntry(const uint8_t* p, uint64_t size, TrackInfo& track, double& outputRate)
    {
        return WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            switch (id)
            {
            case 0xD7:
                track.id = ReadUnsigned(child, childSize);
                break;
            case 0x83:
            {
                const uint64_t type = ReadUnsigned(child, childSize);
                // Here 0 is video, 1 is audio and 2 anything else, including an empty type.
                track.kind = childSize == 0 ? 2 : type == 1 ? 0 : type == 2 ? 1 : 2;
                break;
            }
            case 0x86:
                track.codecId = ReadString(child, childSize);
                break;
            case 0x63A2:
                track.codecPrivate = core::Array<uint8_t>(child, childSize);
                break;
            case 0x23E383:
                track.defaultDuration = int64_t(ReadUnsigned(child, childSize));
                break;
            case 0x56AA:
                track.codecDelay = int64_t(ReadUnsigned(child, childSize));
                break;
            case 0x56BB:
                track.seekPreRoll = int64_t(ReadUnsigned(child, childSize));
                break;
            case 0x6D80:
                // The mere presence of this element marks the track; its content is not read.
                track.unreadable = true;
                break;
            case 0xE0:
                return ParseVideo(child, childSize, track);
            case 0xE1:
                return ParseAudio(child, childSize, track, outputRate);
            default:
                break;
            }
            return true;
        });
    }

    bool WebMParser::ParseVideo(const uint8_t* p, uint64_t size, TrackInfo& track)
    {
        return WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            if (id == 0xB0)
                track.width = uint32_t(ReadUnsigned(child, childSize));
            else if (id == 0xBA)
                track.height = uint32_t(ReadUnsigned(child, childSize));
            else if (id == 0x55B0)
                return ParseColour(child, childSize, track);
            return true;
        });
    }

    bool WebMParser::ParseColour(const uint8_t* p, uint64_t size, TrackInfo& track)
    {
        return WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            const uint64_t v = ReadUnsigned(child, childSize);
            if (id == 0x55B1)
            {
                // Several stated values fold into one: 5 and 6 both give 0, and 9 and 10 both give
                // 2. Any value not listed leaves matrix as it was.
                if (v == 1)
                    track.matrix = 1;
                else if (v == 5 || v == 6)
                    track.matrix = 0;
                else if (v == 9 || v == 10)
                    track.matrix = 2;
            }
            else if (id == 0x55B7)
                track.chromaSitingHorizontal = v == 1;
            else if (id == 0x55B8)
                track.chromaSitingVertical = v == 1;
            else if (id == 0x55B9)
                track.fullRange = v == 2;
            return true;
        });
    }

    bool WebMParser::ParseAudio(const uint8_t* p, uint64_t size, TrackInfo& track, double& outputRate)
    {
        return WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
            if (id == 0xB5)
                track.samplingFrequency = ReadFloat(child, childSize);
            else if (id == 0x78B5)
                outputRate = ReadFloat(child, childSize);
            else if (id == 0x9F)
                track.channels = uint32_t(ReadUnsigned(child, childSize));
            else if (id == 0x6264)
                track.bitDepth = uint32_t(ReadUnsigned(child, childSize));
            return true;
        });
    }

    // Makes the AAC configuration a decoder needs from the parts of a long codec name.
    // A_AAC/MPEG4/LC with 44100 Hz and 2 channels writes 00010, 0100, 0010 and 000, the bytes 0x12
    // 0x10. An unknown name, an unsupported channel count or a rate of zero returns false and
    // leaves out untouched.
    bool WebMParser::MakeAudioSpecificConfig(core::StringView codecId, uint32_t rate, uint32_t channels,
                                             uint32_t outputRate, core::Array<uint8_t>& out)
    {
        const core::Array<core::StringView> parts = codecId.Split('/');
        if (parts.Count() != 3 && parts.Count() != 4)
            return false;
        if (!parts[0].Equals("A_AAC") || !(parts[1].Equals("MPEG2") || parts[1].Equals("MPEG4")))
            return false;
        const bool sbr = parts.Count() == 4;
        if (sbr && !parts[3].Equals("SBR"))
            return false;
        uint32_t objectType;
        if (parts[2].Equals("MAIN"))
            objectType = 1;
        else if (parts[2].Equals("LC"))
            objectType = 2;
        else if (parts[2].Equals("SSR"))
            objectType = 3;
        else if (parts[2].Equals("LTP") && parts[1].Equals("MPEG4"))
            objectType = 4;
        else
            return false;
        // Up to six channels the code is the count itself; eight channels have code 7, and seven
        // have none.
        uint32_t channelConfiguration;
        if (channels >= 1 && channels <= 6)
            channelConfiguration = channels;
        else if (channels == 8)
            channelConfiguration = 7;
        else
            return false;
        if (rate == 0)
            return false;
        core::Array<uint8_t> bytes;
        BitWriter writer{bytes};
        writer.Put(objectType, 5);
        writer.PutRate(rate);
        writer.Put(channelConfiguration, 4);
        writer.Put(0, 3);
        if (sbr)
        {
            // The SBR part follows the core configuration, which keeps the lower core rate. At
            // 22050 Hz and 2 channels with no output rate given, the second rate is 44100 and the
            // bytes are 0x13 0x90 0x56 0xE5 0xA0.
            writer.Put(0x2B7, 11);
            writer.Put(5, 5);
            writer.Put(1, 1);
            writer.PutRate(outputRate != 0 ? outputRate : rate * 2);
        }
        out = std::move(bytes);
        return true;
    }

    // Gathers the children first and parses the block afterwards, because the duration, references
    // and padding that affect its frames may stand after it. A group without a block fails; of
    // several blocks the last one is used.
    bool WebMParser::ParseBlockGroup(const uint8_t* p, uint64_t size, Sink* sink)
    {
        const uint8_t* block = nullptr;
        uint64_t blockSize = 0;
        uint64_t blockDuration = 0;
        bool hasReference = false;
        int64_t discardPadding = 0;
        if (!WalkChildren(p, size, [&](uint32_t id, const uint8_t* child, uint64_t childSize) {
                if (id == 0xA1)
                {
                    block = child;
                    blockSize = childSize;
                }
                else if (id == 0x9B)
                    blockDuration = ReadUnsigned(child, childSize);
                else if (id == 0xFB)
                    hasReference = true;
                else if (id == 0x75A2)
                    discardPadding = ReadSigned(child, childSize);
                return true;
            }))
            return false;
        if (!block)
            return false;
        return ParseBlock(block, blockSize, false, blockDuration, hasReference, discardPadding, sink);
    }

    // Splits one block into its frames, times them and queues them. The layout is the track
    // number, a two-byte time relative to the Cluster, a byte of flags, then the lace sizes, if
    // any, and the frame data. A blockDuration of 0 means that none was stated.
    bool WebMParser::ParseBlock(const uint8_t* p, uint64_t size, bool simple, uint64_t blockDuration,
                                bool hasReference, int64_t discardPadding, Sink* sink)
    {
        if (size == 0)
            return false;
        uint64_t trackNumber = 0;
        bool unknown = false;
        const int numberLength = ReadVint(p, size, trackNumber, unknown);
        if (numberLength <= 0 || size < uint64_t(numberLength) + 3)
            return false;
        const TrackInfo* track = FindTrack(trackNumber);
        // A block of a track that was not described is passed over without error, even before the
        // Cluster's Timecode.
        if (!track)
            return true;
        if (!m_clusterTimecodeSeen)
            return false;
        // Signed, so a frame can lie before its Cluster's time: 0xFF 0xF6 is -10 ticks.
        const int16_t relative = int16_t(uint16_t(p[numberLength] << 8 | p[numberLength + 1]));
        const uint8_t flags = p[numberLength + 2];
        // Audio frames all count as key frames. For others a SimpleBlock says so in its flags,
        // while a block in a group is a key frame if it refers to no other.
        const bool key = track->kind == 1 || (simple ? (flags & 0x80) != 0 : !hasReference);
        const uint8_t* laces = p + numberLength + 3;
        uint64_t remaining = size - uint64_t(numberLength) - 3;

        // Frame sizes; the lace count is at most 256, so this list is small.
        core::Array<uint64_t> sizes;
        const uint8_t lacing = flags & 0x06;
        if (lacing == 0)
            sizes.PushBack(remaining);
        else
        {
            if (remaining == 0)
                return false;
            // The count is stored less one: a byte of 3 means four frames.
            const uint64_t frames = uint64_t(laces[0]) + 1;
            ++laces;
            --remaining;
            // Equal sizes: nothing is stored but the count, so the data must divide evenly.
            if (lacing == 0x04)
            {
                if (remaining % frames != 0)
                    return false;
                for (uint64_t i = 0; i < frames; ++i)
                    sizes.PushBack(remaining / frames);
            }
            else
            {
                uint64_t at = 0;
                uint64_t total = 0;
                // Each size is a run of bytes added up until one is below 255: 255, 255, 10 makes
                // 520. The last frame's size is not stored.
                if (lacing == 0x02)
                {
                    for (uint64_t i = 0; i + 1 < frames; ++i)
                    {
                        uint64_t laceSize = 0;
                        for (;;)
                        {
                            if (at >= remaining)
                                return false;
                            const uint8_t b = laces[at++];
                            laceSize += b;
                            if (b != 255)
                                break;
                        }
                        sizes.PushBack(laceSize);
                        total += laceSize;
                    }
                }
                else if (frames >= 2)
                {
                    uint64_t first = 0;
                    bool firstUnknown = false;
                    const int n = ReadVint(laces, remaining, first, firstUnknown);
                    if (n <= 0)
                        return false;
                    at += uint64_t(n);
                    sizes.PushBack(first);
                    total = first;
                    int64_t previous = int64_t(first);
                    if (first > uint64_t(std::numeric_limits<int64_t>::max()))
                        return false;
                    for (uint64_t i = 1; i + 1 < frames; ++i)
                    {
                        uint64_t raw = 0;
                        bool rawUnknown = false;
                        const int m = ReadVint(laces + at, remaining - at, raw, rawUnknown);
                        if (m <= 0)
                            return false;
                        at += uint64_t(m);
                        // Differences are stored with half the range added to stay positive. In
                        // one byte the bias is 63, so after a size of 500 a raw value of 13 means
                        // -50 and gives 450.
                        const int64_t bias = (int64_t(1) << (7 * m - 1)) - 1;
                        const int64_t next = previous + (int64_t(raw) - bias);
                        if (next < 0)
                            return false;
                        sizes.PushBack(uint64_t(next));
                        total += uint64_t(next);
                        // Leaving at once keeps the total from growing until it wraps, which would
                        // pass the check below.
                        if (total > remaining)
                            return false;
                        previous = next;
                    }
                }
                // The order matters: remaining - at would wrap if the size list ran past the data.
                // What is then left belongs to the last frame: of 1000 bytes with 3 for sizes and
                // 950 for earlier frames, it gets 47.
                if (at > remaining || total > remaining - at)
                    return false;
                sizes.PushBack(remaining - at - total);
                laces += at;
            }
        }

        // Times in 128 bits: a huge cluster timecode or scale must fail, not wrap.
        const __int128 scale = __int128(uint64_t(m_timecodeScale));
        int64_t t = 0;
        // A Cluster time of 1000 ticks, a relative time of -10 and a scale of 1000000 give
        // 990000000 ns.
        if (!CheckedInt64((__int128(m_clusterTimecode) + relative) * scale, t))
            return false;
        int64_t groupDuration = 0;
        // The stated duration covers the whole block and is shared evenly: 60 ticks of 1 ms over
        // three frames make 20 ms each. The list of sizes holds at least one entry here, so the
        // division is defined.
        if (blockDuration >= 1 && !CheckedInt64(__int128(blockDuration) * scale / __int128(sizes.Count()),
                                               groupDuration))
            return false;
        const uint64_t trackId = trackNumber;
        const uint8_t* frameBytes = laces;
        for (uint64_t i = 0; i < sizes.Count(); ++i)
        {
            // The track record can move when the Sink is called: look it up again.
            const TrackInfo* info = FindTrack(trackId);
            CodedFrame frame;
            frame.trackId = trackId;
            frame.pts = t;
            frame.dts = t;
            frame.key = key;
            // The padding is cut from the end of the block, so only its last frame carries it.
            frame.discardPadding = i + 1 == sizes.Count() ? discardPadding : 0;
            frame.data = core::Array<uint8_t>(frameBytes, sizes[i]);
            // The block's own duration comes first, then what the codec's data tells. If neither
            // gives one, 0 makes QueueFrame hold the frame.
            frame.duration = blockDuration >= 1 ? groupDuration : info ? CodecFrameDuration(*info, frameBytes, sizes[i]) : 0;
            // Places the next frame of the block. The track's default duration serves here when
            // the frame itself has none, so that laced frames do not all land on the same time.
            const int64_t step = frame.duration >= 1 ? frame.duration : info ? info->defaultDuration : 0;
            frameBytes += sizes[i];
            QueueFrame(std::move(frame), sink);
            if (!CheckedInt64(__int128(t) + step, t))
                return false;
        }
        return true;
    }

    // Passes a frame on once its duration is known. A frame arriving first releases the held one
    // of its track, so at most one per track waits and a track's frames leave in the order they
    // came. A held frame at 0 followed by one at 40 ms gets 40 ms.
    void WebMParser::QueueFrame(CodedFrame&& frame, Sink* sink)
    {
        for (uint64_t i = 0; i < m_held.Count(); ++i)
        {
            if (m_held[i].trackId != frame.trackId)
                continue;
            // Taken out of the list before the recursive call, which would otherwise find the same
            // frame again.
            CodedFrame held = std::move(m_held[i]);
            m_held.RemoveAt(i);
            const __int128 difference = __int128(frame.pts) - held.pts;
            // Frames stored out of presentation order can give a difference of zero or less, which
            // is no duration. Either choice is above zero, so the recursive call hands the frame
            // to the Sink and does not hold it again.
            held.duration = difference > 0 && difference <= std::numeric_limits<int64_t>::max()
                                ? int64_t(difference)
                                : FallbackDuration(held.trackId);
            QueueFrame(std::move(held), sink);
            break;
        }
        if (frame.duration <= 0)
        {
            m_held.PushBack(std::move(frame));
            return;
        }
        // Keeps the track's latest known duration for FallbackDuration. Only durations above zero
        // get this far, on which that method's result relies.
        bool remembered = false;
        for (uint64_t i = 0; i < m_lastDurationTracks.Count(); ++i)
            if (m_lastDurationTracks[i] == frame.trackId)
            {
                m_lastDurations[i] = frame.duration;
                remembered = true;
                break;
            }
        if (!remembered)
        {
            m_lastDurationTracks.PushBack(frame.trackId);
            m_lastDurations.PushBack(frame.duration);
        }
        sink->OnCodedFrame(frame);
    }

    // Guesses a duration for a frame with no usable successor: the track's default, else the last
    // one seen on the track, else 20 ms for audio and a thirtieth of a second for the rest. The
    // result is above zero, which keeps QueueFrame from holding the frame again.
    int64_t WebMParser::FallbackDuration(uint64_t trackId) const
    {
        const TrackInfo* track = FindTrack(trackId);
        if (track && track->defaultDuration > 0)
            return track->defaultDuration;
        for (uint64_t i = 0; i < m_lastDurationTracks.Count(); ++i)
            if (m_lastDurationTracks[i] == trackId)
                return m_lastDurations[i];
        return track && track->kind == 1 ? 20000000 : 33333333;
    }

    void WebMParser::FlushFrames(Sink* sink)
    {
        // The list is taken over and replaced by an empty one first, because QueueFrame searches
        // and changes m_held while this loop runs.
        core::Array<CodedFrame> held = std::move(m_held);
        m_held = core::Array<CodedFrame>();
        for (CodedFrame& frame : held)
        {
            frame.duration = FallbackDuration(frame.trackId);
            QueueFrame(std::move(frame), sink);
        }
    }

    // Works out a frame's duration from its own bytes for audio codecs whose data or track
    // settings tell it. Returns 0 when it cannot, which is no error: the frame is then timed by
    // the next one of its track.
    int64_t WebMParser::CodecFrameDuration(const TrackInfo& track, const uint8_t* p, uint64_t size) const
    {
        const core::StringView codec = track.codecId.View();
        if (codec.Equals("A_OPUS"))
        {
            try
            {
                // Opus counts samples at 48000 Hz whatever the source rate was: 960 samples are 20
                // ms.
                return int64_t(uint64_t(vyr::audio::opus::PacketSampleCount(p, size)) * 1000000000 / 48000);
            }
            catch (const vyr::audio::opus::BadFormat&)
            {
                return 0;
            }
        }
        if (codec.Equals("A_MPEG/L3"))
        {
            uint64_t samples = 0;
            uint32_t rate = 0;
            uint64_t at = 0;
            // One block frame may hold several MP3 frames, so their samples are added up. The four
            // bytes asked for are the header that is read, and refusing a length of zero or one
            // past the end keeps the loop moving and inside the data. 1152 samples at 44100 Hz
            // give 26122448 ns.
            while (size - at >= 4)
            {
                vyr::audio::mp3::FrameHeader header;
                if (!vyr::audio::mp3::ParseFrameHeader(p + at, header) || header.frameLength == 0 ||
                    header.frameLength > size - at)
                    break;
                samples += header.samplesPerFrame;
                rate = header.sampleRate;
                at += header.frameLength;
            }
            return rate != 0 ? int64_t(__int128(samples) * 1000000000 / rate) : 0;
        }
        if (track.codecId.Length() > 6 && std::memcmp(track.codecId.Data(), "A_PCM/", 6) == 0)
        {
            if (!(track.samplingFrequency > 0) || track.channels == 0)
                return 0;
            // Without a stated depth, float samples are taken as 32 bits and others as 16. 1920
            // bytes of 16-bit stereo are 480 samples, 10 ms at 48000 Hz.
            const uint64_t depth = track.bitDepth != 0 ? track.bitDepth : codec.Equals("A_PCM/FLOAT/IEEE") ? 32 : 16;
            const uint64_t frameBytes = uint64_t(track.channels) * (depth / 8);
            // A depth below 8 bits comes to no whole byte, and the division below needs more than
            // zero.
            if (frameBytes == 0)
                return 0;
            return NanosecondsOf(size / frameBytes, track.samplingFrequency);
        }
        if (codec.Equals("A_AAC"))
        {
            // One frame of 1024 samples at the core rate the configuration states.
            try
            {
                vyr::audio::aac::AudioSpecificConfig config;
                vyr::audio::aac::ParseAudioSpecificConfig(track.codecPrivate.Data(), track.codecPrivate.Count(), config);
                // At 44100 Hz this is 23219954 ns. A configuration that cannot be read gives 0,
                // like an unknown codec.
                return config.samplingFrequency > 0 ? int64_t(1024) * 1000000000 / config.samplingFrequency : 0;
            }
            catch (const core::Exception&)
            {
                return 0;
            }
        }
        if (codec.Equals("A_AC3"))
        {
            // 1536 samples a syncframe; E-AC-3 syncframes between them are stepped over.
            uint64_t samples = 0;
            uint32_t rate = 0;
            uint64_t at = 0;
            while (size - at >= 8)
            {
                vyr::audio::ac3::SyncframeHeader header;
                if (vyr::audio::ac3::ParseSyncframeHeader(p + at, size - at, header))
                {
                    samples += vyr::audio::ac3::FramesPerSyncframe;
                    rate = header.sampleRate;
                    // A last syncframe that reaches or passes the end has been counted already;
                    // stopping here keeps size - at from wrapping.
                    if (header.frameBytes >= size - at)
                        break;
                    at += header.frameBytes;
                    continue;
                }
                const uint32_t skip = vyr::audio::ac3::EAC3SyncframeBytes(p + at, size - at);
                if (skip == 0 || skip > size - at)
                    break;
                at += skip;
            }
            return rate != 0 ? int64_t(__int128(samples) * 1000000000 / rate) : 0;
        }
        // AAC frame lengths need their codec's header reader; until it exists such frames are
        // timed by the next frame of their track, like video.
        return 0;
    }

    // To be called when no more data will come. It releases the last frame of each track, which
    // has no successor to time it and may sit in a Cluster that was never closed.
    void WebMParser::EndOfData(Sink* sink)
    {
        // Concealing, an element the stream ends inside is damage too: what follows its start is
        // searched for the next Cluster.
        while (m_conceal && m_ebmlSeen && !m_failed && !m_resyncing && m_readPosition < m_pending.Count())
        {
            m_resyncing = true;
            m_skipCount = 0;
            ++m_readPosition;
            if (!Parse(sink))
                m_failed = true;
        }
        FlushFrames(sink);
    }

    // Gets ready for data that does not continue the last bytes, and clears a failure. Tracks,
    // scale, remembered durations and an open Segment stay, so the next data can begin directly
    // with a Cluster.
    void WebMParser::ResetParserState(Sink* sink)
    {
        FlushFrames(sink);
        // m_streamOffset is the position of the first buffered byte, so the whole count is added,
        // read or not, before the buffer is emptied.
        m_streamOffset += m_pending.Count();
        m_pending.Clear();
        m_readPosition = 0;
        m_skipCount = 0;
        m_failed = false;
        m_resyncing = false;
        m_clusterTimecodeSeen = false;
        // The held frames were flushed above, so Clusters are dropped here without going through
        // PopTop.
        while (!m_stack.IsEmpty() && m_stack[m_stack.Count() - 1].id != IdSegment)
            m_stack.Resize(m_stack.Count() - 1);
    }
}
