#pragma once

// The byte-stream parser for ISO base media files: progressive MP4 (a movie box with sample
// tables) and fragmented MP4 (movie fragments), as whole files or Media Source Extensions segments.
// The movie box and fragments are read whole (at most 64 MiB each); media data is walked as it
// arrives and every sample is emitted as soon as all its bytes are present, in file order across
// tracks, times in nanoseconds after edit lists. Sample entries map to Matroska-style codec ids
// ("V_VP9", "A_OPUS", "A_AAC", ...; "MP4/" and the entry type when there is no mapping). Bytes are
// kept only while an undelivered sample or an unfinished box still needs them.
//
// Failure: malformed input makes Append return false and HasFailed true, never a message or an
// exception (bounds errors of the box readers are caught and count as parse errors). A movie box
// is limited to 1024 tracks and a track to 8,388,607 undelivered samples. Allocation failure raises
// core::OutOfMemory.

#include "browser/media/ByteStreamParser.h"

namespace browser::media
{
    class MP4Parser final : public ByteStreamParser
    {
    public:
        struct Sample
        {
            uint64_t offset = 0;
            // Smallest offset of this and every later sample of the table.
            uint64_t minimumOffset = 0;
            uint32_t size = 0;
            uint32_t duration = 0;
            int64_t decodeTime = 0;
            int32_t compositionOffset = 0;
            bool sync = false;
        };

        struct Track
        {
            TrackInfo info;
            uint32_t handler = 0;
            uint32_t timescale = 0;
            bool hasMediaOffset = false;
            uint64_t emptyEditTotal = 0;
            int64_t mediaOffset = 0;
            uint64_t presentationLength = 0;
            bool lengthInTrackUnits = false;
            int64_t startOffset = 0;
            int64_t presentationEnd = 0;
            // Sample entry fields.
            uint32_t entryType = 0;
            uint16_t dataReferenceIndex = 0;
            uint16_t entryWidth = 0;
            uint16_t entryHeight = 0;
            uint16_t entryChannels = 0;
            uint32_t entrySampleRate = 0;
            bool vpcCPresent = false;
            uint8_t vpcCMatrix = 0;
            uint8_t vpcCChromaSubsampling = 0;
            bool vpcCFullRange = false;
            bool colrPresent = false;
            uint16_t colrMatrix = 0;
            bool colrFullRange = false;
            core::Array<uint8_t> av1C;
            core::Array<uint8_t> avcC;
            core::Array<uint8_t> dOps;
            uint8_t objectType = 0;
            core::Array<uint8_t> decoderSpecificInfo;
            bool pcmCPresent = false;
            bool pcmCLittleEndian = false;
            uint8_t pcmCSampleSize = 0;
            bool isProtected = false;
            core::Array<bool> dataReferenceSelfContained;
            bool mergeSamples = false;
            uint32_t nominalFrameDuration = 0;
            uint32_t defaultSampleDuration = 0;
            uint32_t defaultSampleSize = 0;
            uint32_t defaultSampleFlags = 0;
            core::Array<Sample> samples;
            uint64_t nextSample = 0;
            int64_t decodeTime = 0;
        };

        MP4Parser();
        ~MP4Parser() override;

        bool Append(const uint8_t* data, uint64_t size, Sink* sink) override;
        void EndOfData(Sink* sink) override;
        void ResetParserState(Sink* sink) override;
        bool HasFailed() const override { return m_failed; }
        bool InMediaSegment() const override { return m_inMediaSegment; }

        // The bytes the parser's block of held input can take without growing.
        uint64_t RetainedCapacity() const noexcept { return m_retained.Capacity(); }

        // Units at a timescale to nanoseconds, rounded to nearest; false when out of range.
        static bool ToNanoseconds(int64_t units, uint64_t timescale, int64_t& out);

    private:
        bool BoxLoop(const uint8_t* view, uint64_t viewSize, Sink* sink);
        bool ParseMovie(const uint8_t* body, uint64_t size, Sink* sink);
        bool ParseFragment(const uint8_t* box, uint64_t boxSize, uint64_t boxStart);
        bool ParseTrackFragment(const uint8_t* body, uint64_t size, uint64_t moofStart, uint64_t& dataPosition);
        bool Deliver(const uint8_t* view, uint64_t viewSize, Sink* sink);
        bool Emit(Track& track, const Sample& sample, const uint8_t* bytes, Sink* sink);
        void RefillMinimumOffsets(Track& track);
        // Room for needed held bytes (m_viewBase already the held block's start).
        void ReserveRetained(uint64_t needed);

        core::Array<uint8_t> m_retained;
        uint64_t m_viewBase = 0;
        uint64_t m_parsePosition = 0;
        uint64_t m_skipCount = 0;
        bool m_failed = false;
        bool m_inMediaData = false;
        uint64_t m_mediaDataEnd = 0;
        bool m_inMediaSegment = false;
        bool m_movieSeen = false;
        bool m_earlyMediaData = false;
        uint64_t m_earlyMediaDataStart = 0;
        uint32_t m_movieTimescale = 0;
        core::Array<Track> m_tracks;

        friend struct MP4MovieReader;
    };
}
