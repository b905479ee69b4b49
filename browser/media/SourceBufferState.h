#pragma once

// The media engine's buffer: a MediaResource (what a media element plays) with its source buffers.
// Each SourceBufferState owns an MP4 or WebM byte-stream parser and is its Sink: it runs coded frame
// processing (timestamp offset, append window, coded frame groups, random access points, overlap
// removal) on the parser's output and stores every accepted track's frames in decode order in a
// MediaTrack. Buffered ranges, highest end times and the video and audio tracks are read from here
// by the player, the pipelines and the bindings. TimeRanges is the sorted, disjoint range list of
// doubles in seconds that every buffered, played and seekable range uses.
//
// Broken rules raise appendError (no message); parse errors are the parser's false Append. The
// owner (the Media Source Extensions binding or plain playback) turns either into its append error.
// Everything runs on one thread; nothing here locks. Allocation failure raises core::OutOfMemory.

#include "browser/media/ByteStreamParser.h"

#include <cstdint>
#include <memory>

namespace browser::media
{
    class TimeRanges
    {
    public:
        struct Range
        {
            double start = 0;
            double end = 0;
        };

        // Adds [start, end], merging ranges that overlap or touch; ignored unless start < end.
        void Add(double start, double end);
        // Keeps only what also lies in other.
        void Intersect(const TimeRanges& other);

        uint64_t Count() const { return m_ranges.Count(); }
        const Range& operator[](uint64_t i) const { return m_ranges[i]; }
        bool IsEmpty() const { return m_ranges.IsEmpty(); }
        // The last range's end widened to end (when end is later).
        void ExtendLast(double end);

    private:
        core::Array<Range> m_ranges;
    };

    // Whether the audio decoders can play a track of this codec (with its private data).
    bool IsSupportedAudioTrack(const TrackInfo& track);

    // A new MP4Parser when isMP4, else a new WebMParser.
    std::unique_ptr<ByteStreamParser> CreateByteStreamParser(bool isMP4);

    // One track's coded frames in decode order; times in nanoseconds, indices into frames.
    class MediaTrack
    {
    public:
        TrackInfo info;
        core::Array<CodedFrame> frames;
        int64_t generation = 0;
        bool reordered = false;

        // First frame in presentation order with time >= t (index into frames), or the count.
        uint64_t FrameAtOrAfter(int64_t t);
        // The number of frames with time < t: the place in presentation order of the first frame at
        // or after t.
        uint64_t PresentationRank(int64_t t);
        // Last frame with time <= t, or the count when there is none.
        uint64_t FrameAtOrBefore(int64_t t);
        int64_t HighestEnd() const;
        int64_t HighestTimestamp() const;
        const TimeRanges& BufferedRanges();
        // Frame indices sorted by presentation time (stable).
        const core::Array<uint64_t>& PresentationOrder();
        // Removes frames first..last and the frames after them up to the next key frame.
        void RemoveFrames(uint64_t first, uint64_t last);
        // Removes frames whose presentation time lies in [start, end).
        void RemoveRange(int64_t start, int64_t end);

    private:
        uint64_t TailStart() const;
        int64_t PresentationTime(uint64_t orderIndex);

        core::Array<uint64_t> m_presentationIndex;
        int64_t m_presentationGeneration = -1;
        TimeRanges m_bufferedCache;
        int64_t m_bufferedGeneration = -1;
    };

    class MediaResource;

    class SourceBufferState final : public ByteStreamParser::Sink
    {
    public:
        enum Mode : uint8_t
        {
            Segments = 0,
            Sequence = 1,
        };

        struct TrackBuffer
        {
            uint64_t trackId = 0;
            std::unique_ptr<MediaTrack> track;
            bool lastDecodeTimestampSet = false;
            int64_t lastDecodeTimestamp = 0;
            int64_t lastFrameDuration = 0;
            bool highestEndSet = false;
            int64_t highestEnd = 0;
            bool needRandomAccessPoint = true;
        };

        SourceBufferState(MediaResource* owner, bool mp4);
        ~SourceBufferState() override;

        void OnInitSegment(const InitSegment& init) override;
        void OnCodedFrame(CodedFrame& frame) override;

        // Resets the parser and starts a new coded frame group.
        void ResetParserState();
        // The append of the bindings and of plain playback: false when the parser failed or a rule
        // was broken (the caller then resets the parser state and reports the append error).
        bool AppendBytes(const uint8_t* data, uint64_t size);

        TimeRanges Buffered();
        double HighestEndTime() const;

        // Bytes of coded frame data the track buffers hold.
        uint64_t BufferedBytes() const;
        // Coded frame eviction before an append of incoming bytes: while the buffered bytes plus the
        // incoming ones exceed memoryLimit, removes whole key-frame runs (decode order) from the front
        // up to the run that holds currentTime (seconds), then from the back, keeping that run and
        // the one after it. True when the append then fits; false (the buffer is full) otherwise.
        bool EvictCodedFrames(double currentTime, uint64_t incoming);

        uint64_t memoryLimit = DefaultMemoryLimit;
        static constexpr uint64_t DefaultMemoryLimit = uint64_t(150) << 20;
        static constexpr uint64_t AudioMemoryLimit = uint64_t(12) << 20;

        uint8_t mode = Segments;
        double timestampOffset = 0;
        double appendWindowStart = 0;
        double appendWindowEnd;
        bool ignoreUnsupportedTracks = false;
        MediaResource* resource;
        bool isMP4;
        std::unique_ptr<ByteStreamParser> parser;
        bool firstInitSegmentReceived = false;
        bool appendError = false;
        core::Array<TrackBuffer> trackBuffers;
        bool groupStartSet = false;
        int64_t groupStart = 0;
        int64_t groupEnd = 0;
    };

    class MediaResource
    {
    public:
        enum State : uint8_t
        {
            Closed = 0,
            Open = 1,
            Ended = 2,
        };

        MediaResource();
        ~MediaResource();
        MediaResource(const MediaResource&) = delete;
        MediaResource& operator=(const MediaResource&) = delete;

        // The count starts at 1, the creator's reference; not atomic (one thread).
        void AddRef() { ++count; }
        // Destroys the resource (and its source buffers) when the last reference goes.
        void Release();

        SourceBufferState* AddSourceBuffer(bool mp4);
        void RemoveSourceBuffer(SourceBufferState* state);

        TimeRanges Buffered();
        double HighestEndTime() const;
        MediaTrack* VideoTrack() const;
        MediaTrack* AudioTrack() const;

        int32_t count = 1;
        uint8_t state = Closed;
        // Made from one whole fetched file: nothing more can arrive, so what its data leaves
        // unbuffered (damage passed over, a track ending early) is played through, not waited for.
        bool wholeFile = false;
        double duration;
        core::Array<std::unique_ptr<SourceBufferState>> sourceBuffers;
        int64_t changeCounter = 0;
    };
}
