/*
 * Indexes the AC-3 syncframes of a whole file and turns them into one buffer of float samples. The
 * constructor scans the bytes, takes the sample rate from the first syncframe kept and builds the
 * channel map from all of them, so the output size is known and held to the budget before decoding
 * starts. DecodeAll walks that index in file order with a single decoder, whose overlap links
 * neighbouring syncframes, and maps each result onto the common channels. The index holds only
 * offsets and sizes, so m_data has to stay loaded and unchanged.
 */
#include "vyr/audio/ac3/AC3Reader.h"
#include "vyr/audio/FileBytes.h"

#include "vyr/audio/PcmBuffer.h"

#include "core/Exception.h"
#include "core/Stream.h"

#include <cstring>

namespace vyr::audio::ac3
{
    AC3Reader::AC3Reader(core::Stream& stream, uint64_t outputBudget)
    {
        // The stream whole.
        m_data = ReadRemainingBytes(stream);

        const uint8_t* data = m_data.Data();
        const uint64_t size = m_data.Count();
        if (size < 8)
            ThrowBadFormat("no AC-3 syncframes in the file");
        bool inSync = false;
        bool sawEAC3 = false;
        uint64_t pos = 0;
        while (pos + 8 <= size)
        {
            const uint64_t left = size - pos;
            const uint32_t e = EAC3SyncframeBytes(data + pos, left);
            if (e != 0)
            {
                const uint64_t next = pos + e;
                // Once in sync the size alone decides; otherwise a syncword or the file's end must
                // follow. In sync, a syncframe that is cut off puts next past size, which just
                // ends the loop.
                if (inSync || next == size ||
                    (next + 2 <= size && data[next] == 0x0B && data[next + 1] == 0x77))
                {
                    sawEAC3 = true;
                    inSync = true;
                    pos = next;
                    continue;
                }
            }
            SyncframeHeader header;
            // A syncframe cut off by the file's end is not indexed. One at another sample rate
            // also drops to the byte-wise search below, which clears inSync, so the next candidate
            // must again be confirmed by what follows it.
            if (ParseSyncframeHeader(data + pos, left, header) && header.frameBytes <= left &&
                (m_syncframes.IsEmpty() || header.sampleRate == m_header.sampleRate))
            {
                const uint64_t next = pos + header.frameBytes;
                if (inSync || next == size || (next + 2 <= size && data[next] == 0x0B && data[next + 1] == 0x77))
                {
                    if (m_syncframes.IsEmpty())
                        m_header = header;
                    m_syncframes.PushBack(Syncframe{pos, header.frameBytes});
                    inSync = true;
                    pos = next;
                    continue;
                }
            }
            inSync = false;
            ++pos;
        }
        if (m_syncframes.IsEmpty())
        {
            if (sawEAC3)
                throw core::NotImplemented(core::StringView("E-AC-3"));
            ThrowBadFormat("no AC-3 syncframes in the file");
        }

        bool present[PositionCount] = {};
        for (const Syncframe& s : m_syncframes)
        {
            SyncframeHeader header;
            ParseSyncframeHeader(data + s.offset, s.size, header);
            uint8_t positions[PositionCount];
            const uint32_t count = header.Layout(positions);
            for (uint32_t i = 0; i < count; ++i)
                present[positions[i]] = true;
        }
        for (uint32_t p = 0; p < PositionCount; ++p)
            if (present[p])
                m_channelMap[m_channelCount++] = uint8_t(p);
        // With six channels a syncframe costs 1536 * 6 * 4 = 36864 bytes; the 64-bit factor keeps
        // the product from wrapping at 32 bits.
        const uint64_t bytes = m_syncframes.Count() * uint64_t(FramesPerSyncframe) * m_channelCount * 4;
        if (bytes > outputBudget)
            ThrowBadFormat("AC-3 file decodes to more samples than a whole decode may hold");
    }

    void AC3Reader::DecodeAll(PcmBuffer& out)
    {
        DecoderPointer decoder = NewDecoder();
        decoder->drcScale = m_drcScale;
        out.SetFormatTag(3);
        out.SetChannels(m_channelCount);
        out.SetLayout(NamedLayout(m_channelMap, m_channelCount));
        out.SetSampleRate(m_header.sampleRate);
        out.SetBitsPerSample(32);
        out.Resize(m_syncframes.Count() * uint64_t(FramesPerSyncframe));
        float* samples = reinterpret_cast<float*>(out.Data());
        const uint8_t* data = m_data.Data();
        for (uint64_t i = 0; i < m_syncframes.Count(); ++i)
        {
            const Syncframe& s = m_syncframes[i];
            SyncframeHeader header;
            ParseSyncframeHeader(data + s.offset, s.size, header);
            float* destination = samples + i * FramesPerSyncframe * m_channelCount;
            // Decoding and concealment share this decoder and its output, so a failed syncframe
            // still fills its 1536 frames and the later ones keep their place in time.
            try
            {
                DecodeSyncframe(*decoder, data + s.offset, s.size, decoder->output);
            }
            catch (const BadFormat&)
            {
                ConcealSyncframe(*decoder, header, decoder->output);
            }
            header.MapToLayout(decoder->output, m_channelMap, m_channelCount, destination);
        }
        DeleteDecoder(decoder);
    }
}
