#pragma once

// The byte-stream parser for WebM and Matroska streams. It walks the EBML element tree as far as
// the appended bytes reach and hands the Sink an InitSegment for every Tracks element and one
// CodedFrame for every frame of every SimpleBlock or BlockGroup (laced blocks give one frame per
// lace). Only the EBML header, Segment, Info, Tracks and Clusters with their Timecode and blocks are
// read; cues, seek heads, tags and every other element are skipped as their bytes arrive, never
// buffered whole. Elements of unknown size (live streams) end where an element that cannot belong
// to them starts. Codec ids are the stored CodecID strings, legacy "A_AAC/..." ids becoming "A_AAC".
//
// Failure: malformed input makes Append return false and HasFailed true (no message, no
// exception); elements read whole are limited to 64 MiB, a Tracks element to 1024 tracks, and
// block times and durations that do not fit in signed 64-bit nanoseconds fail the stream.
// Allocation failure raises core::OutOfMemory. Concealing (a whole file): once the EBML header has
// been read, damage (a malformed or misplaced element, one running past its Cluster or the file)
// is passed over to the next Cluster whose header and Timecode look right (before the tracks, to
// the next Info or Tracks); the frames before the damage stay, the rest of its Cluster is lost.

#include "browser/media/ByteStreamParser.h"

namespace browser::media
{
    class WebMParser final : public ByteStreamParser
    {
    public:
        WebMParser();
        ~WebMParser() override;

        bool Append(const uint8_t* data, uint64_t size, Sink* sink) override;
        void EndOfData(Sink* sink) override;
        void ResetParserState(Sink* sink) override;
        bool HasFailed() const override { return m_failed; }
        void ConcealDamage(uint64_t streamLength) override;
        bool InMediaSegment() const override;

        // Builds the MPEG-4 AudioSpecificConfig for a legacy "A_AAC/MPEG4/LC[/SBR]" style codec id;
        // false (and out untouched) when the id, channel count or rate cannot be expressed.
        static bool MakeAudioSpecificConfig(core::StringView codecId, uint32_t rate, uint32_t channels,
                                            uint32_t outputRate, core::Array<uint8_t>& out);

        struct OpenElement
        {
            uint32_t id = 0;
            uint64_t end = 0;
            bool unknownSize = false;
        };

    private:

        bool Parse(Sink* sink);
        bool ParseLoop(Sink* sink);
        bool IsDamage(uint32_t id, uint32_t parentId, const OpenElement* parent, uint64_t headerEnd, uint64_t size,
                      bool unknown) const;
        bool Resynchronise(Sink* sink);
        // 1 when a resynchronisation point starts at p, 0 when not, -1 when more bytes are needed.
        int ResyncPointAt(const uint8_t* p, uint64_t available, uint64_t at) const;
        void PopTop(Sink* sink);
        bool ReadWhole(uint32_t id, const uint8_t* payload, uint64_t size, Sink* sink);
        bool ParseEbmlHeader(const uint8_t* p, uint64_t size);
        bool ParseInfo(const uint8_t* p, uint64_t size);
        bool ParseTracks(const uint8_t* p, uint64_t size, core::Array<TrackInfo>& tracks);
        bool ParseTrackEntry(const uint8_t* p, uint64_t size, TrackInfo& track, double& outputRate);
        bool ParseVideo(const uint8_t* p, uint64_t size, TrackInfo& track);
        bool ParseColour(const uint8_t* p, uint64_t size, TrackInfo& track);
        bool ParseAudio(const uint8_t* p, uint64_t size, TrackInfo& track, double& outputRate);
        bool ParseBlockGroup(const uint8_t* p, uint64_t size, Sink* sink);
        bool ParseBlock(const uint8_t* p, uint64_t size, bool simple, uint64_t blockDuration, bool hasReference,
                        int64_t discardPadding, Sink* sink);
        void QueueFrame(CodedFrame&& frame, Sink* sink);
        int64_t FallbackDuration(uint64_t trackId) const;
        void FlushFrames(Sink* sink);
        int64_t CodecFrameDuration(const TrackInfo& track, const uint8_t* p, uint64_t size) const;
        const TrackInfo* FindTrack(uint64_t id) const;

        core::Array<uint8_t> m_pending;
        uint64_t m_readPosition = 0;
        uint64_t m_streamOffset = 0;
        core::Array<OpenElement> m_stack;
        uint64_t m_skipCount = 0;
        bool m_failed = false;
        bool m_conceal = false;
        // Bytes in the whole stream when concealing; elements may not run past it.
        uint64_t m_streamLength = 0;
        bool m_ebmlSeen = false;
        bool m_tracksSeen = false;
        // Looking for the next resynchronisation point from the read position.
        bool m_resyncing = false;
        int64_t m_timecodeScale = 1000000;
        double m_duration = -1;
        core::Array<TrackInfo> m_tracks;
        uint64_t m_clusterTimecode = 0;
        bool m_clusterTimecodeSeen = false;
        core::Array<CodedFrame> m_held;
        core::Array<uint64_t> m_lastDurationTracks;
        core::Array<int64_t> m_lastDurations;
    };
}
