#pragma once

// The byte-stream parser interface of the media engine and the records that travel from a parser
// to its receiver: TrackInfo (one track), InitSegment (the tracks of one initialization segment)
// and CodedFrame (one access unit). MP4Parser and WebMParser implement it; a SourceBufferState is
// the usual Sink.
//
// Calling order: any number of Append calls, EndOfData when the stream has ended,
// ResetParserState at any time. Every Sink call happens synchronously inside Append, EndOfData or
// ResetParserState on the caller's thread. Parsers report malformed input by a false Append and a
// sticky HasFailed, never by a message or an exception; once failed, Append refuses everything
// until ResetParserState. Allocation failure raises core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::media
{
    // All times are signed 64-bit nanoseconds.
    struct TrackInfo
    {
        // Track number (WebM TrackNumber, MP4 track_ID); frames name their track by it.
        uint64_t id = 0;
        // 0 video, 1 audio, 2 other.
        uint8_t kind = 2;
        // Matroska CodecID form ("V_VP8", "A_OPUS", ...; "MP4/xxxx" for unmapped MP4 entries).
        core::String codecId;
        core::Array<uint8_t> codecPrivate;
        int64_t defaultDuration = 0;
        int64_t seekPreRoll = 0;
        // Decoder output to trim at the start, applied when hasCodecDelay is set.
        int64_t codecDelay = 0;
        bool hasCodecDelay = false;
        // The samples cannot be decoded as stored (encrypted, compressed or external data).
        bool unreadable = false;
        uint32_t width = 0;
        uint32_t height = 0;
        // The four colour bytes are adjacent: the video side reads them as one 32-bit word.
        // matrix: 0 BT.601, 1 BT.709, 2 BT.2020.
        uint8_t matrix = 0;
        bool fullRange = false;
        bool chromaSitingHorizontal = false;
        bool chromaSitingVertical = false;
        double samplingFrequency = 0;
        uint32_t channels = 0;
        uint32_t bitDepth = 0;
        bool bigEndianFloat = false;
    };

    struct InitSegment
    {
        core::Array<TrackInfo> tracks;
        // Seconds; -1 when the container does not say.
        double duration = -1;
    };

    struct CodedFrame
    {
        uint64_t trackId = 0;
        int64_t pts = 0;
        int64_t dts = 0;
        int64_t duration = 0;
        bool key = false;
        // Decoded output to drop: positive from the end of the frame, negative from its start.
        int64_t discardPadding = 0;
        core::Array<uint8_t> data;
    };

    class ByteStreamParser
    {
    public:
        class Sink
        {
        public:
            virtual ~Sink() = default;
            virtual void OnInitSegment(const InitSegment& init) = 0;
            // One frame per call; the Sink may change its times and take its data.
            virtual void OnCodedFrame(CodedFrame& frame) = 0;
        };

        virtual ~ByteStreamParser() = default;
        // Parses as far as the bytes reach. False on a parse error and on every call after one;
        // running short of bytes is never an error.
        virtual bool Append(const uint8_t* data, uint64_t size, Sink* sink) = 0;
        // The appended data has ended.
        virtual void EndOfData(Sink* sink) = 0;
        // Drops partial input and returns to a state where the next media segment can start.
        virtual void ResetParserState(Sink* sink) = 0;
        virtual bool HasFailed() const = 0;
        // For a whole file of streamLength bytes (plain playback, never a script's appends): damage
        // after the file's start is passed over to the next media segment the parser can find
        // instead of failing the stream. Parsers of formats without such a point ignore it.
        virtual void ConcealDamage(uint64_t streamLength) { static_cast<void>(streamLength); }
        // Inside a media segment (a WebM Cluster, an MP4 fragment not yet delivered).
        virtual bool InMediaSegment() const = 0;
    };
}
