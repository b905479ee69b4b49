/*
 * Turns a whole MP3 stream, held in memory, into interleaved float PCM. The constructor narrows
 * the bytes to the range from m_audioStart to m_audioEnd, and the search and header helpers work
 * within its end. m_header is the reference frame: while its sample rate is zero FindFrame takes a
 * header of any kind, afterwards just those that Matches accepts. The free-format length and the
 * info frame's fields are learned during construction too, and DecodeAll relies on all of them for
 * frame lengths, buffer size and trimming.
 */
#include "vyr/audio/mp3/MP3Reader.h"
#include "vyr/audio/FileBytes.h"

#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/BadFormat.h"
#include "vyr/audio/mp3/Decoder.h"

#include "core/Exception.h"
#include "core/Stream.h"

#include <cstring>

using namespace core::literals;

namespace vyr::audio::mp3
{
    namespace
    {
        uint32_t LittleEndian32(const uint8_t* p) noexcept
        {
            return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }

        bool Is(const uint8_t* p, const char* text) noexcept { return std::memcmp(p, text, std::strlen(text)) == 0; }

        // Four bytes of seven bits each, so a byte with its top bit set is refused and size is
        // then left unwritten. The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
        bool SynchsafeSize(const uint8_t* p, uint64_t& size) noexcept
        {
            if ((p[0] | p[1] | p[2] | p[3]) >= 0x80)
                return false;
            size = uint64_t(p[0]) << 21 | uint64_t(p[1]) << 14 | uint64_t(p[2]) << 7 | p[3];
            return true;
        }

        // An ID3v2 tag's whole length at p (10 bytes available), or 0.
        uint64_t Id3v2Length(const uint8_t* p) noexcept
        {
            uint64_t size;
            if (!Is(p, "ID3") || p[3] == 0xFF || p[4] == 0xFF || !SynchsafeSize(p + 6, size))
                return 0;
            // The stored size leaves out the 10-byte header and, when flag 0x10 announces one, the
            // 10-byte footer: 257 becomes 267 or 277.
            return 10 + size + ((p[5] & 0x10) != 0 ? 10 : 0);
        }

        // The largest frame a free-format stream may have: 640 kbit/s at the header's rate, with padding.
        uint64_t LargestFreeFormatFrame(const FrameHeader& h) noexcept
        {
            // At 44100 Hz in MPEG-1 this is 92160000 / 44100 = 2089, plus 1 for padding, so 2090
            // bytes. The sample rate must not be zero.
            return (h.version == 0 ? 144000ull : 72000ull) * 640 / h.sampleRate + 1;
        }
    }

    MP3Reader::MP3Reader(core::Stream& stream, uint64_t outputBudget) : m_outputBudget(outputBudget)
    {
        // The stream whole.
        m_fileBytes = ReadRemainingBytes(stream);

        const uint8_t* data = m_fileBytes.Data();
        const uint64_t size = m_fileBytes.Count();
        uint64_t start = 0;
        // Several tags may stand in a row. A tag is at least 10 bytes and no longer than what is
        // left, so the loop advances and start never passes size, which keeps the unsigned
        // subtraction from wrapping. A tag that claims more than the file holds ends the
        // stripping.
        while (size - start >= 10)
        {
            const uint64_t tag = Id3v2Length(data + start);
            if (tag == 0 || tag > size - start)
                break;
            start += tag;
        }

        uint64_t end = size;
        if (end - start >= 128 && Is(data + end - 128, "TAG"))
            end -= 128;
        // The other trailing tags can be stacked in any order, so each pass removes the one that
        // now ends the range. Every cut is checked against left, so end cannot fall below start.
        for (;;)
        {
            const uint64_t left = end - start;
            uint64_t cut = 0;
            if (left >= 32 && Is(data + end - 32, "APETAGEX"))
            {
                // An APEv2 size counts the items and the 32-byte footer but not the optional
                // header, which the top flag bit announces: a stored 100 with a header means 132
                // bytes to cut.
                uint64_t tagSize = LittleEndian32(data + end - 20);
                if ((LittleEndian32(data + end - 12) & 0x80000000u) != 0)
                    tagSize += 32;
                if (tagSize >= 32 && tagSize <= left)
                    cut = tagSize;
            }
            else if (left >= 15 && Is(data + end - 9, "LYRICS200"))
            {
                // Six decimal digits before the end mark give the length from LYRICSBEGIN up to
                // the digits themselves, so 000050 cuts 50 + 15 = 65 bytes. The value is
                // meaningless after a non-digit, which is why digits is tested first below, and n
                // + 15 <= left must hold before the begin mark is read.
                uint64_t n = 0;
                bool digits = true;
                for (uint32_t i = 0; i < 6; ++i)
                {
                    const uint8_t digit = data[end - 15 + i];
                    digits = digits && digit >= '0' && digit <= '9';
                    n = n * 10 + uint64_t(digit - '0');
                }
                if (digits && n > 10 && n + 15 <= left && Is(data + end - 15 - n, "LYRICSBEGIN"))
                    cut = n + 15;
            }
            else if (left >= 20 && Is(data + end - 10, "3DI"))
            {
                uint64_t tagSize;
                if (SynchsafeSize(data + end - 4, tagSize) && tagSize + 20 <= left)
                    cut = tagSize + 20;
            }
            if (cut == 0)
                break;
            end -= cut;
        }
        // Set before the first search, because HeaderAt and TagAt take their bounds from
        // m_audioEnd.
        m_audioStart = start;
        m_audioEnd = end;

        uint64_t position = m_audioStart;
        FrameHeader found;
        if (!FindFrame(position, found))
            throw BadFormat("no MPEG audio frames in the file"_sv);
        if (found.layer != 3)
            throw core::NotImplemented("MPEG audio of Layer I or II"_sv);
        m_header = found;
        // An info frame carries no audio, so the start moves past it. Matches does not compare
        // channel counts, so the frame after it may differ there, and its header becomes the
        // reference that Channels() and DecodeAll use. Without a matching header there, the info
        // frame's own stays.
        if (ReadInfoTag(position, found))
        {
            uint64_t length = LengthOf(found);
            if (position + length > m_audioEnd)
                length = 0;
            position += length;
            FrameHeader next;
            if (HeaderAt(position, next) && Matches(next, found))
                m_header = next;
        }
        m_audioStart = position;
    }

    bool MP3Reader::HeaderAt(uint64_t position, FrameHeader& out) const noexcept
    {
        return position + 4 <= m_audioEnd && ParseFrameHeader(m_fileBytes.Data() + position, out);
    }

    uint32_t MP3Reader::LengthOf(const FrameHeader& header) const noexcept
    {
        if (header.frameLength != 0)
            return header.frameLength;
        // The learned free-format length leaves out padding, which varies from frame to frame:
        // 1044 learned gives 1045 for a padded frame.
        return m_freeFormatLength == 0 ? 0 : m_freeFormatLength + header.padding;
    }

    uint64_t MP3Reader::TagAt(uint64_t position) const noexcept
    {
        if (position + 10 > m_audioEnd)
            return 0;
        const uint64_t tag = Id3v2Length(m_fileBytes.Data() + position);
        return tag <= m_audioEnd - position ? tag : 0;
    }

    // Writes position and found on success alone. Without a confirmed frame the search moves on by
    // one byte, or over a whole tag, whose contents could otherwise pass for a frame header.
    bool MP3Reader::FindFrame(uint64_t& position, FrameHeader& found)
    {
        const bool haveReference = m_header.sampleRate != 0;
        uint64_t p = position;
        while (p + 4 <= m_audioEnd)
        {
            if (const uint64_t tag = TagAt(p))
            {
                p += tag;
                continue;
            }
            FrameHeader candidate;
            if (HeaderAt(p, candidate) && (!haveReference || Matches(candidate, m_header)))
            {
                const uint64_t length = LengthOf(candidate);
                if (length != 0)
                {
                    const uint64_t next = p + length;
                    FrameHeader following;
                    // A lone sync pattern proves little, so the frame must end exactly at the
                    // audio's end or be followed by a header of the same version, layer and rate.
                    if (next <= m_audioEnd &&
                        (next == m_audioEnd || (HeaderAt(next, following) && Matches(following, candidate))))
                    {
                        position = p;
                        found = candidate;
                        return true;
                    }
                }
                else if (!haveReference && candidate.bitrate == 0)
                {
                    // The free-format length is the distance to the next header that a third confirms,
                    // looked for no further than the largest legal frame and within the file's budget.
                    const uint64_t last = p + LargestFreeFormatFrame(candidate);
                    for (uint64_t j = p + 4 + SideInfoLength(candidate); j + 4 <= m_audioEnd && j <= last; ++j)
                    {
                        // The count is a member, so all candidates in the file draw on the same
                        // budget. Once it is spent, the outer loop still finds frames whose header
                        // states a bitrate.
                        if (m_searchWork >= FreeFormatSearchBudget)
                            break;
                        ++m_searchWork;
                        FrameHeader second;
                        if (!HeaderAt(j, second) || second.bitrate != 0 || !Matches(second, candidate))
                            continue;
                        // With headers 1045 bytes apart and the first frame padded, n is 1044. The
                        // third header is then expected 1044 bytes after the second, plus the
                        // second's own padding; a second frame that ends exactly at the audio's
                        // end is accepted as well.
                        const uint64_t n = j - p - candidate.padding;
                        const uint64_t after = j + second.padding + n;
                        FrameHeader third;
                        if (after == m_audioEnd || (HeaderAt(after, third) && Matches(third, candidate)))
                        {
                            if (n == 0 || n > 0xFFFFFFFFu)
                                break;
                            m_freeFormatLength = uint32_t(n);
                            position = p;
                            found = candidate;
                            return true;
                        }
                    }
                }
            }
            ++p;
        }
        return false;
    }

    bool MP3Reader::ReadInfoTag(uint64_t position, const FrameHeader& header)
    {
        uint64_t a = LengthOf(header);
        if (position + a > m_audioEnd)
            a = 0;
        InfoFrame info;
        // The members are written after a successful read, so a file without an info frame keeps
        // their zero defaults, and DecodeAll then trims nothing.
        if (!ReadInfoFrame(m_fileBytes.Data() + position, a, header, info))
            return false;
        m_infoFrameCount = info.frameCount;
        m_hasEncoderTag = info.hasEncoderTag;
        m_encoderDelay = info.encoderDelay;
        m_encoderPadding = info.encoderPadding;
        return true;
    }

    void MP3Reader::DecodeAll(PcmBuffer& out)
    {
        std::unique_ptr<Decoder> decoder = CreateDecoder();
        // Room for 1152 samples of two channels, the largest Layer III frame.
        float scratch[2304];
        const uint32_t channels = m_header.channels;
        const uint8_t* data = m_fileBytes.Data();
        uint64_t p = m_audioStart;
        uint64_t total = 0;
        uint64_t frames = 0;

        // The frames decode straight into the buffer, so that the decode holds one copy of its
        // output: the encoder's delay is dropped as it comes (every sample before `skip`), and the
        // padding is cut at the end. The buffer starts with room for the frames that fit the audio
        // at the first frame's length without its padding byte, or for those the info frame counts
        // when that is within a factor of two of it (a forged count sizes nothing), within the
        // budget, and grows geometrically past that: growing moves the whole output, so the first
        // room should hold it all.
        out.SetFormatTag(3);
        out.SetChannels(channels);
        out.SetLayout(ChannelLayout::EngineOrder(channels));
        out.SetSampleRate(m_header.sampleRate);
        out.SetBitsPerSample(32);
        const uint64_t budgetFrames = m_outputBudget / (sizeof(float) * channels);
        // An encoder delay of 576 gives 576 + 529 = 1105 samples to drop from the front.
        const uint64_t skip = m_hasEncoderTag ? m_encoderDelay + DecoderDelay : 0;
        uint64_t room;
        {
            uint64_t length = LengthOf(m_header);
            if (length > m_header.padding)
                length -= m_header.padding;
            uint64_t expected = (m_audioEnd - m_audioStart) / (length != 0 ? length : 24) + 1;
            const uint64_t counted = uint64_t(m_infoFrameCount) + 1;
            // With 2399 frames expected from the byte count, a counted value from 1200 to 4798 is
            // taken instead.
            if (m_infoFrameCount != 0 && counted <= 2 * expected && expected <= 2 * counted)
                expected = counted;
            room = expected * m_header.samplesPerFrame;
            room = room > skip ? room - skip : 0;
            if (room > budgetFrames)
                room = budgetFrames;
        }
        out.Resize(room);

        while (p + 4 <= m_audioEnd)
        {
            if (const uint64_t tag = TagAt(p))
            {
                p += tag;
                continue;
            }
            FrameHeader header;
            uint64_t n = 0;
            // A frame standing where the last one ended needs no further confirmation. Anything
            // else, including a frame cut off by the audio's end, starts a search from p, and a
            // search without result ends the decode quietly. FindFrame has already checked that
            // its frame has a known length and fits.
            if (!(HeaderAt(p, header) && Matches(header, m_header) && (n = LengthOf(header)) != 0 && p + n <= m_audioEnd))
            {
                if (!FindFrame(p, header))
                    break;
                n = LengthOf(header);
            }
            // Both the decoder and its concealment give the header's samples per frame.
            const uint32_t produced = header.samplesPerFrame;
            // The total includes samples the delay will drop, so they count against the budget
            // too. This also ensures that capping room at the budget below still leaves space for
            // the frame.
            if (total + produced > budgetFrames)
                throw BadFormat("MP3 file decodes to more samples than the output budget allows"_sv);
            // With skip at 1500 and frames of 1152, the first frame drops 1152, the second 348,
            // and both have kept 0. The third drops nothing and is written at sample 804.
            const uint64_t dropped = skip > total ? (skip - total < produced ? skip - total : produced) : 0;
            const uint64_t kept = total - (skip < total ? skip : total);
            if (kept + produced - dropped > room)
            {
                room = room * 2 > kept + produced ? room * 2 : kept + produced;
                if (room > budgetFrames)
                    room = budgetFrames;
                out.Resize(room);
            }
            // Taken after the resize, which may have moved the storage.
            float* to = reinterpret_cast<float*>(out.Data()) + kept * channels;
            // A whole frame in the file's layout is written in place; a frame that is partly dropped
            // or has another channel count goes through the scratch.
            float* target = dropped == 0 && header.channels == channels ? to : scratch;
            try
            {
                DecodeFrame(*decoder, data + p, n, target);
            }
            catch (const BadFormat&)
            {
                // A damaged frame is replaced by as many samples as it should have held, so later
                // audio keeps its place in time and the frame still counts in frames.
                ConcealFrame(*decoder, header, target);
            }
            p += n;
            ++frames;

            // A frame the encoder's delay drops whole leaves nothing to copy: before any sample is
            // kept the buffer may still have no room at all, and so no storage to copy to.
            if (target == scratch && dropped < produced)
            {
                const uint32_t from = uint32_t(dropped);
                // A mono frame in a stereo file is doubled; a stereo frame in a mono file is
                // averaged.
                const uint32_t count = produced - from;
                if (header.channels == channels)
                    std::memcpy(to, scratch + from * channels, count * channels * sizeof(float));
                else if (channels == 2)
                    for (uint32_t i = 0; i < count; ++i)
                        to[2 * i] = to[2 * i + 1] = scratch[from + i];
                else
                    for (uint32_t i = 0; i < count; ++i)
                        to[i] = (scratch[2 * (from + i)] + scratch[2 * (from + i) + 1]) * 0.5f;
            }
            total += produced;
        }

        // The buffer holds samples [first, total) from its start.
        const uint64_t first = skip < total ? skip : total;
        uint64_t last = total;
        // The padding describes the end of the file as encoded. If the frame count disagrees with
        // what was decoded, that end was not reached or was moved, and cutting there would remove
        // real audio.
        if (m_hasEncoderTag && (m_infoFrameCount == 0 || m_infoFrameCount == frames))
        {
            // Decoder output lags by 529 samples, so that much of the padding never came out. A
            // total of 11520 with padding 1000 ends at 11049, and with 1105 dropped in front 9944
            // samples remain. Padding below 529 cuts nothing.
            last = m_encoderPadding >= total + DecoderDelay ? 0 : total + DecoderDelay - m_encoderPadding;
            if (last > total)
                last = total;
            if (last < first)
                last = first;
        }
        out.Resize(last - first);
    }
}
