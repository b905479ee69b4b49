/*
 * Stores the coded frames that script appends for playback and works out which times are buffered.
 * Bytes go through AppendBytes to an MP4 or WebM parser, which reports back through OnInitSegment
 * and OnCodedFrame; the first init segment creates the track buffers, so it has to come before any
 * frame. Each track keeps its frames in decode order, and a generation number, raised whenever
 * they change, tells the cached presentation order and buffered ranges when to rebuild. Frame
 * times are int64 nanoseconds, while TimeRanges and the values shared with script are seconds in
 * double.
 */
#include "browser/media/SourceBufferState.h"

#include "browser/media/MP4Parser.h"
#include "browser/media/WebMParser.h"
#include "vyr/audio/aac/AACDecoder.h"
#include "vyr/audio/vorbis/VorbisDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace browser::media
{
    namespace source_buffer_detail
    {
        // About 146 years in nanoseconds. A power of two is exact as a double, so the range check
        // compares against the true limit and the cast to int64_t after it stays in range.
        constexpr int64_t ScriptTimeLimit = int64_t(1) << 62;

        bool StartsWith(const core::String& text, const char* prefix)
        {
            const uint64_t n = std::strlen(prefix);
            return text.Length() >= n && std::memcmp(text.Data(), prefix, n) == 0;
        }

        // Seconds from script to nanoseconds, refused beyond plus or minus 2^62.
        bool ScriptSecondsToNanoseconds(double seconds, int64_t& out)
        {
            const double ns = std::round(seconds * 1e9);
            // Written as a negated "in range" test so that NaN is refused too: every comparison
            // with NaN is false. Converting such a value to int64_t would be undefined.
            if (!(ns >= -double(ScriptTimeLimit) && ns <= double(ScriptTimeLimit)))
                return false;
            out = int64_t(ns);
            return true;
        }
    }

    using namespace source_buffer_detail;

    // ---- TimeRanges

    void TimeRanges::Add(double start, double end)
    {
        // Keeps the list sorted, with neither overlapping nor touching ranges, which Intersect and
        // ExtendLast rely on. Empty, inverted and NaN ranges are dropped here. Adding 1 to 2 to
        // the ranges 0 to 1 and 2 to 3 swallows both and leaves the single range 0 to 3.
        if (!(start < end))
            return;
        uint64_t i = 0;
        while (i < m_ranges.Count() && m_ranges[i].end < start)
            ++i;
        while (i < m_ranges.Count() && m_ranges[i].start <= end)
        {
            if (m_ranges[i].start < start)
                start = m_ranges[i].start;
            if (m_ranges[i].end > end)
                end = m_ranges[i].end;
            // The next range slides into slot i, so i stays put; it is also the sorted place for
            // the merged range.
            m_ranges.RemoveAt(i);
        }
        m_ranges.Insert(i, Range{start, end});
    }

    // Walks both sorted lists side by side. For example, 0 to 5 and 8 to 10 intersected with 3 to
    // 9 gives 3 to 5 and 8 to 9.
    void TimeRanges::Intersect(const TimeRanges& other)
    {
        core::Array<Range> result;
        uint64_t a = 0, b = 0;
        while (a < m_ranges.Count() && b < other.m_ranges.Count())
        {
            const Range& x = m_ranges[a];
            const Range& y = other.m_ranges[b];
            const double start = x.start > y.start ? x.start : y.start;
            const double end = x.end < y.end ? x.end : y.end;
            if (end > start)
                result.PushBack(Range{start, end});
            // The range that ends first cannot overlap anything later in the other list, so that
            // one is left behind.
            if (x.end < y.end)
                ++a;
            else
                ++b;
        }
        m_ranges = std::move(result);
    }

    // Adds a range from the last one's own start, which Add merges with it. An end before the
    // present one therefore changes nothing: this can lengthen the last range but not shorten it.
    void TimeRanges::ExtendLast(double end)
    {
        if (m_ranges.IsEmpty())
            return;
        Add(m_ranges[m_ranges.Count() - 1].start, end);
    }

    // ---- track support and parser choice

    bool IsSupportedAudioTrack(const TrackInfo& track)
    {
        const core::String& id = track.codecId;
        // These codecs are accepted by id alone; Vorbis and AAC below depend on their codec
        // private data, so they are tried out on a throwaway decoder.
        if (id.EqualsCString("A_OPUS") || id.EqualsCString("A_MPEG/L3") || id.EqualsCString("A_AC3") ||
            StartsWith(id, "A_PCM/"))
            return true;
        if (id.EqualsCString("A_VORBIS"))
        {
            // Playable when the decoder accepts the three headers of the codec private data.
            try
            {
                const vyr::audio::vorbis::HeaderPackets packets =
                    vyr::audio::vorbis::SplitXiphLacedHeaders(track.codecPrivate.Data(), track.codecPrivate.Count());
                vyr::audio::vorbis::VorbisDecoder decoder;
                vyr::audio::vorbis::ParseVorbisHeaders(decoder, packets);
                return decoder.setup && decoder.setup->info.channels != 0 && decoder.setup->info.sampleRate != 0;
            }
            catch (const core::OutOfMemory&)
            {
                // Running out of memory says nothing about the track, so it goes on to the caller
                // instead of being reported as an unsupported codec.
                throw;
            }
            catch (const core::Exception&)
            {
                return false;
            }
        }
        if (id.EqualsCString("A_AAC"))
        {
            // Playable when the configuration names an object type and the decoder accepts it.
            try
            {
                vyr::audio::aac::AudioSpecificConfig config;
                vyr::audio::aac::ParseAudioSpecificConfig(track.codecPrivate.Data(), track.codecPrivate.Count(), config);
                if (config.objectType == 0)
                    return false;
                vyr::audio::aac::CreateDecoder(config);
                return true;
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                return false;
            }
        }
        return false;
    }

    std::unique_ptr<ByteStreamParser> CreateByteStreamParser(bool isMP4)
    {
        if (isMP4)
            return std::make_unique<MP4Parser>();
        return std::make_unique<WebMParser>();
    }

    namespace source_buffer_detail
    {
        // Kind 0 is video and is judged by codec id alone. Any other kind falls through to the
        // audio test, which is why OnInitSegment skips kind 2 before asking.
        bool IsPlayable(const TrackInfo& track)
        {
            if (track.kind == 0)
                return track.codecId.EqualsCString("V_VP9") || track.codecId.EqualsCString("V_VP8") ||
                       track.codecId.EqualsCString("V_AV1");
            return IsSupportedAudioTrack(track);
        }
    }

    // ---- MediaTrack

    const core::Array<uint64_t>& MediaTrack::PresentationOrder()
    {
        // Builds a table from presentation rank to index in frames. Frames with times 0, 3, 1, 2
        // in decode order give the table 0, 2, 3, 1. The result is reused until generation
        // changes.
        if (m_presentationGeneration != generation)
        {
            // A stable sort by presentation time (equal times keep their decode order). Merging keeps
            // hostile orders at n log n, where an insertion sort would go quadratic.
            const uint64_t n = frames.Count();
            m_presentationIndex.Resize(n);
            for (uint64_t i = 0; i < n; ++i)
                m_presentationIndex[i] = i;
            core::Array<uint64_t> scratch;
            scratch.Resize(n);
            uint64_t* from = m_presentationIndex.Data();
            uint64_t* to = scratch.Data();
            // Bottom-up merge: sorted runs of 1, 2, 4 and so on frames are merged in pairs from
            // one array into the other.
            for (uint64_t width = 1; width < n; width *= 2)
            {
                for (uint64_t start = 0; start < n; start += 2 * width)
                {
                    // Both bounds are clamped to n for the last, short pair. With 5 frames and
                    // width 2, the pair at 4 has middle and end at 5, so its single run is just
                    // copied.
                    const uint64_t middle = start + width < n ? start + width : n;
                    const uint64_t end = start + 2 * width < n ? start + 2 * width : n;
                    uint64_t a = start, b = middle, out = start;
                    // The right run wins only when strictly earlier; on equal times the left one
                    // goes first, which makes the sort stable.
                    while (a < middle && b < end)
                        to[out++] = frames[from[b]].pts < frames[from[a]].pts ? from[b++] : from[a++];
                    while (a < middle)
                        to[out++] = from[a++];
                    while (b < end)
                        to[out++] = from[b++];
                }
                std::swap(from, to);
            }
            // After an odd number of passes the sorted result lies in scratch and must be copied
            // back: 2 frames take one pass, 3 frames take two.
            if (from != m_presentationIndex.Data())
                for (uint64_t i = 0; i < n; ++i)
                    m_presentationIndex[i] = from[i];
            // Set last, so that an allocation failing above leaves the table marked as stale.
            m_presentationGeneration = generation;
        }
        return m_presentationIndex;
    }

    int64_t MediaTrack::PresentationTime(uint64_t orderIndex)
    {
        // Does not refresh the table itself: for reordered tracks the caller must have run
        // PresentationOrder since the last change to frames. Without reordering, decode order
        // already is presentation order.
        return reordered ? frames[m_presentationIndex[orderIndex]].pts : frames[orderIndex].pts;
    }

    uint64_t MediaTrack::PresentationRank(int64_t t)
    {
        if (reordered)
            PresentationOrder();
        // Binary search for the number of frames presented before t. The result is a rank in
        // presentation order, not an index in frames, and equals the frame count when all frames
        // are earlier.
        uint64_t low = 0, high = frames.Count();
        while (low < high)
        {
            const uint64_t mid = low + (high - low) / 2;
            if (PresentationTime(mid) < t)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    uint64_t MediaTrack::FrameAtOrAfter(int64_t t)
    {
        // Turns the rank into an index in frames. Among equal times it names the first in decode
        // order, and frames.Count() means there is no such frame.
        const uint64_t low = PresentationRank(t);
        if (low == frames.Count())
            return frames.Count();
        return reordered ? m_presentationIndex[low] : low;
    }

    uint64_t MediaTrack::FrameAtOrBefore(int64_t t)
    {
        const uint64_t n = frames.Count();
        if (reordered)
        {
            PresentationOrder();
            // Finds how many frames have a time up to and including t; the one before that point
            // is the answer, and zero means no frame is early enough.
            uint64_t low = 0, high = n;
            while (low < high)
            {
                const uint64_t mid = low + (high - low) / 2;
                if (PresentationTime(mid) <= t)
                    low = mid + 1;
                else
                    high = mid;
            }
            return low == 0 ? n : m_presentationIndex[low - 1];
        }
        // Same result as the reordered branch: the last frame at or before t. With times 0, 10,
        // 10, 20, asking for 10 steps from index 1 to 2, asking for 15 steps back from 3 to 2, and
        // asking for -5 returns n, meaning none.
        uint64_t i = FrameAtOrAfter(t);
        if (i < n && frames[i].pts == t)
        {
            while (i + 1 < n && frames[i + 1].pts == t)
                ++i;
            return i;
        }
        return i == 0 ? n : i - 1;
    }

    uint64_t MediaTrack::TailStart() const
    {
        // Gives the index from which HighestEnd and HighestTimestamp scan, so they need not visit
        // a long track in full. In-order tracks use the last 8 frames. Reordered ones start at the
        // second key frame from the end, since the latest time may belong to a frame well before
        // the last one decoded; with fewer than two keys the whole list is scanned.
        const uint64_t n = frames.Count();
        if (!reordered)
            return n > 8 ? n - 8 : 0;
        uint64_t keys = 0;
        for (uint64_t i = n; i-- > 0;)
            if (frames[i].key && ++keys == 2)
                return i;
        return 0;
    }

    int64_t MediaTrack::HighestEnd() const
    {
        // An audio track's sound starts where its decode does: its frames' times still count the
        // codec delay (an MP4 edit list's start, Matroska's CodecDelay), which the decode takes off.
        const int64_t delay = info.kind == 1 && info.hasCodecDelay ? info.codecDelay : 0;
        // Starting from zero means an empty track, or one whose frames all end before zero,
        // reports 0.
        int64_t highest = 0;
        for (uint64_t i = TailStart(); i < frames.Count(); ++i)
        {
            const int64_t end = frames[i].pts + frames[i].duration - delay;
            if (end > highest)
                highest = end;
        }
        return highest;
    }

    int64_t MediaTrack::HighestTimestamp() const
    {
        if (frames.IsEmpty())
            return 0;
        // Starts from a real frame's time rather than zero so that negative times are reported as
        // they are. Unlike HighestEnd, the codec delay is not taken off.
        int64_t highest = frames[frames.Count() - 1].pts;
        for (uint64_t i = TailStart(); i < frames.Count(); ++i)
            if (frames[i].pts > highest)
                highest = frames[i].pts;
        return highest;
    }

    const TimeRanges& MediaTrack::BufferedRanges()
    {
        if (m_bufferedGeneration == generation)
            return m_bufferedCache;
        m_bufferedCache = TimeRanges();
        const core::Array<uint64_t>& order = PresentationOrder();
        int64_t largestDuration = 0;
        // In a reordered track the neighbour in presentation order says little about the usual
        // spacing, so the longest frame sets the gap allowance below.
        if (reordered)
            for (const CodedFrame& frame : frames)
                if (frame.duration > largestDuration)
                    largestDuration = frame.duration;
        bool open = false;
        int64_t start = 0, end = 0, previousDuration = 0;
        for (uint64_t k = 0; k < order.Count(); ++k)
        {
            const CodedFrame& frame = frames[order[k]];
            // A frame without a duration counts as a single point. Standing alone it makes an
            // empty range, which Add drops.
            const int64_t frameEnd = frame.duration > 0 ? frame.pts + frame.duration : frame.pts;
            if (!open)
            {
                start = frame.pts;
                end = frameEnd;
                open = true;
            }
            else
            {
                // Small gaps do not split a range. In an in-order track of 20 ms frames that has
                // reached 40 ms, a frame at 50 ms still joins, while one at 51 ms opens a new
                // range.
                const int64_t tolerance = reordered ? largestDuration : previousDuration / 2;
                if (frame.pts > end + tolerance)
                {
                    m_bufferedCache.Add(double(start) / 1e9, double(end) / 1e9);
                    start = frame.pts;
                    end = frameEnd;
                }
                else if (frameEnd > end)
                    end = frameEnd;
            }
            previousDuration = frame.duration;
        }
        if (open)
            m_bufferedCache.Add(double(start) / 1e9, double(end) / 1e9);
        m_bufferedGeneration = generation;
        return m_bufferedCache;
    }

    void MediaTrack::RemoveFrames(uint64_t first, uint64_t last)
    {
        // Takes an inclusive span of indices and extends it to the next key frame, because the
        // frames up to there may need the removed ones to decode. In key, delta, delta, key,
        // delta, removing index 1 also takes index 2. The caller must pass first <= last, both
        // within the list.
        uint64_t next = last + 1;
        while (next < frames.Count() && !frames[next].key)
            ++next;
        const uint64_t removed = next - first;
        const uint64_t after = frames.Count() - next;
        for (uint64_t i = 0; i < after; ++i)
            frames[first + i] = std::move(frames[next + i]);
        frames.Resize(frames.Count() - removed);
        // The flag is cleared only on an empty list. If the remaining frames happen to be in order
        // it stays set, which costs a sort but gives the same answers.
        if (frames.IsEmpty())
            reordered = false;
        ++generation;
    }

    void MediaTrack::RemoveRange(int64_t start, int64_t end)
    {
        if (frames.IsEmpty())
            return;
        // Removes the frames whose time is at or after start and before end, along with those up
        // to the next key frame that RemoveFrames adds. In an in-order track they are neighbours,
        // so one call is enough.
        if (!reordered)
        {
            const uint64_t i0 = FrameAtOrAfter(start);
            uint64_t i = i0;
            while (i < frames.Count() && frames[i].pts < end)
                ++i;
            if (i0 < i)
                RemoveFrames(i0, i - 1);
            return;
        }
        // In a reordered track the hits may be scattered, so each key frame's run is searched
        // separately. The search begins at the last key frame at or before start, or at index 0
        // when there is none.
        uint64_t k0 = 0;
        for (uint64_t i = frames.Count(); i-- > 0;)
            if (frames[i].key && frames[i].pts <= start)
            {
                k0 = i;
                break;
            }
        core::Array<uint64_t> keys;
        keys.PushBack(k0);
        for (uint64_t i = k0 + 1; i < frames.Count(); ++i)
            if (frames[i].key)
            {
                if (frames[i].pts >= end)
                    break;
                keys.PushBack(i);
            }
        // Runs are handled from the back, since a removal shifts every later frame and would make
        // the stored indices of later runs wrong.
        for (uint64_t k = keys.Count(); k-- > 0;)
        {
            const uint64_t runStart = keys[k];
            for (uint64_t i = runStart; i < frames.Count(); ++i)
            {
                if (i > runStart && frames[i].key)
                    break;
                if (frames[i].pts >= start && frames[i].pts < end)
                {
                    // One hit per run is enough, as RemoveFrames drops the rest of the run. For
                    // decode times 0 (key), 30, 10, 20, 40 (key) and the range 10 to 20, the
                    // frames at 10 and 20 go and 0, 30, 40 stay.
                    RemoveFrames(i, i);
                    break;
                }
            }
        }
    }

    // ---- SourceBufferState

    SourceBufferState::SourceBufferState(MediaResource* owner, bool mp4)
        : appendWindowEnd(std::numeric_limits<double>::infinity()), resource(owner), isMP4(mp4),
          parser(CreateByteStreamParser(mp4))
    {
    }

    SourceBufferState::~SourceBufferState() = default;

    bool SourceBufferState::AppendBytes(const uint8_t* data, uint64_t size)
    {
        // The parser callbacks cannot return a failure, so they raise this flag and ignore further
        // calls during the same append.
        appendError = false;
        const bool parsed = parser->Append(data, size, this);
        // Counted on failure too, because frames stored before the error remain in the buffer.
        ++resource->changeCounter;
        return parsed && !appendError;
    }

    void SourceBufferState::OnInitSegment(const InitSegment& init)
    {
        if (appendError)
            return;
        // NaN means the duration is not set yet, so only then does an init segment supply it; one
        // without a positive duration makes it infinite.
        if (std::isnan(resource->duration))
            resource->duration = init.duration > 0 ? init.duration : std::numeric_limits<double>::infinity();
        core::Array<const TrackInfo*> accepted;
        for (const TrackInfo& track : init.tracks)
        {
            if (track.kind == 2)
                continue;
            if (!IsPlayable(track) || track.unreadable)
            {
                if (ignoreUnsupportedTracks)
                    continue;
                appendError = true;
                return;
            }
            accepted.PushBack(&track);
        }
        if (accepted.IsEmpty())
        {
            appendError = true;
            return;
        }
        // Reached only after all tracks have passed, so a refused first segment creates no track
        // buffers.
        if (!firstInitSegmentReceived)
        {
            for (const TrackInfo* track : accepted)
            {
                TrackBuffer buffer;
                buffer.trackId = track->id;
                buffer.track = std::make_unique<MediaTrack>();
                buffer.track->info = *track;
                trackBuffers.PushBack(std::move(buffer));
            }
            firstInitSegmentReceived = true;
            return;
        }
        // Later init segments may change ids and codec details but must bring the same number of
        // tracks of each kind as the first one.
        if (accepted.Count() != trackBuffers.Count())
        {
            appendError = true;
            return;
        }
        core::Array<bool> matched;
        matched.Resize(trackBuffers.Count());
        for (const TrackInfo* track : accepted)
        {
            uint64_t found = trackBuffers.Count();
            // Pairs tracks by kind and order, not by id: the second audio track goes to the second
            // audio buffer. The matched flags stop two tracks from claiming one buffer.
            for (uint64_t i = 0; i < trackBuffers.Count(); ++i)
                if (!matched[i] && trackBuffers[i].track->info.kind == track->kind)
                {
                    found = i;
                    break;
                }
            if (found == trackBuffers.Count())
            {
                appendError = true;
                return;
            }
            matched[found] = true;
            TrackBuffer& buffer = trackBuffers[found];
            // Frames are routed by this id, so it has to follow the new segment's numbering.
            buffer.trackId = track->id;
            buffer.track->info = *track;
            ++buffer.track->generation;
            buffer.needRandomAccessPoint = true;
        }
    }

    void SourceBufferState::OnCodedFrame(CodedFrame& frame)
    {
        if (appendError)
            return;
        if (!firstInitSegmentReceived)
        {
            appendError = true;
            return;
        }
        TrackBuffer* buffer = nullptr;
        for (TrackBuffer& candidate : trackBuffers)
            if (candidate.trackId == frame.trackId)
                buffer = &candidate;
        // Tracks that OnInitSegment skipped have no buffer; their frames are dropped without
        // failing the append.
        if (!buffer)
            return;
        const int64_t duration = frame.duration > 0 ? frame.duration : 0;
        int64_t pts = 0, dts = 0;
        // Runs at most twice: a timestamp jump clears every lastDecodeTimestampSet before the
        // repeat, so the jump test cannot succeed again.
        for (;;)
        {
            if (mode == Sequence && groupStartSet)
            {
                // Chooses the offset that puts this frame at the group's start. With a group start
                // of 5 s and a frame time of 2 s, the offset becomes 3 s.
                timestampOffset = (double(groupStart) - double(frame.pts)) / 1e9;
                groupEnd = groupStart;
                for (TrackBuffer& other : trackBuffers)
                    other.needRandomAccessPoint = true;
                groupStartSet = false;
            }
            // Script offsets beyond 2^62 ns, and sums that leave 64 bits, fail the append.
            int64_t offset;
            if (!ScriptSecondsToNanoseconds(timestampOffset, offset) ||
                __builtin_add_overflow(frame.pts, offset, &pts) || __builtin_add_overflow(frame.dts, offset, &dts))
            {
                appendError = true;
                return;
            }
            // A decode time that goes back, or leaps by more than two frame durations, starts a
            // new group. After 100 ms with a 20 ms frame, 140 ms continues the group while 141 ms
            // or 99 ms does not. After a frame of zero duration any step forward counts as a leap.
            // The difference is taken in 128 bits so that distant times cannot overflow it.
            if (buffer->lastDecodeTimestampSet &&
                (dts < buffer->lastDecodeTimestamp ||
                 __int128(dts) - buffer->lastDecodeTimestamp > __int128(2) * buffer->lastFrameDuration))
            {
                if (mode == Segments)
                    groupEnd = pts;
                else
                {
                    // The new group follows on from the end of the old one; the next round turns
                    // this into a new timestampOffset.
                    groupStart = groupEnd;
                    groupStartSet = true;
                }
                for (TrackBuffer& other : trackBuffers)
                {
                    other.lastDecodeTimestampSet = false;
                    other.highestEndSet = false;
                    other.needRandomAccessPoint = true;
                }
                continue;
            }
            break;
        }
        int64_t frameEnd;
        if (__builtin_add_overflow(pts, duration, &frameEnd))
        {
            appendError = true;
            return;
        }
        // A frame must lie wholly inside the append window. After a dropped one the track waits
        // for a key frame, since later frames may depend on it. An infinite window end excludes
        // nothing.
        if (double(pts) < appendWindowStart * 1e9 || double(frameEnd) > appendWindowEnd * 1e9)
        {
            buffer->needRandomAccessPoint = true;
            return;
        }
        if (buffer->needRandomAccessPoint)
        {
            if (!frame.key)
                return;
            buffer->needRandomAccessPoint = false;
        }
        MediaTrack& track = *buffer->track;
        // Clears old frames that the new one replaces, and must run before the insert, which it
        // would otherwise undo. Later frames of a group clear from the highest end reached so far.
        // A frame presented before that end, as reordered video has, clears nothing, so it does
        // not delete frames its own group has just added.
        if (!buffer->highestEndSet)
            track.RemoveRange(pts, frameEnd);
        else if (buffer->highestEnd <= pts)
            track.RemoveRange(buffer->highestEnd, frameEnd);
        // Stored only now because the loop above may run twice and needs the parser's original
        // times on both rounds.
        frame.pts = pts;
        frame.dts = dts;
        frame.duration = duration;
        // Insert after every frame with a decode time not greater than this one's.
        uint64_t low = 0, high = track.frames.Count();
        while (low < high)
        {
            const uint64_t mid = low + (high - low) / 2;
            if (track.frames[mid].dts <= dts)
                low = mid + 1;
            else
                high = mid;
        }
        // Comparing with the two neighbours is enough: while the flag is unset the list is sorted
        // by presentation time, so an out-of-place frame clashes with one of them.
        if ((low > 0 && track.frames[low - 1].pts > pts) || (low < track.frames.Count() && track.frames[low].pts < pts))
            track.reordered = true;
        track.frames.Insert(low, std::move(frame));
        ++track.generation;
        // The frame has been moved into the list, so the local copies are used from here on.
        buffer->lastFrameDuration = duration;
        buffer->lastDecodeTimestamp = dts;
        buffer->lastDecodeTimestampSet = true;
        if (!buffer->highestEndSet || frameEnd > buffer->highestEnd)
            buffer->highestEnd = frameEnd;
        buffer->highestEndSet = true;
        if (frameEnd > groupEnd)
            groupEnd = frameEnd;
    }

    void SourceBufferState::ResetParserState()
    {
        // Runs before the state below is reset, so anything the parser still delivers to this
        // object is placed with the old group.
        parser->ResetParserState(this);
        if (mode == Sequence)
        {
            groupStart = groupEnd;
            groupStartSet = true;
        }
        for (TrackBuffer& buffer : trackBuffers)
        {
            buffer.lastDecodeTimestampSet = false;
            buffer.highestEndSet = false;
            buffer.needRandomAccessPoint = true;
        }
        ++resource->changeCounter;
    }

    double SourceBufferState::HighestEndTime() const
    {
        int64_t highest = 0;
        for (const TrackBuffer& buffer : trackBuffers)
        {
            const int64_t end = buffer.track->HighestEnd();
            if (end > highest)
                highest = end;
        }
        return double(highest) / 1e9;
    }

    uint64_t SourceBufferState::BufferedBytes() const
    {
        uint64_t total = 0;
        for (const TrackBuffer& buffer : trackBuffers)
            for (const CodedFrame& frame : buffer.track->frames)
                total += frame.data.Count();
        return total;
    }

    bool SourceBufferState::EvictCodedFrames(double currentTime, uint64_t incoming)
    {
        uint64_t total = BufferedBytes();
        // Subtracts instead of adding total and incoming, which could overflow; testing incoming
        // first keeps the subtraction from wrapping. It reads total by reference and so follows
        // each removal.
        auto fits = [&] { return incoming <= memoryLimit && total <= memoryLimit - incoming; };
        if (fits())
            return true;
        // Nothing removed can make room for more than the whole limit.
        if (incoming > memoryLimit)
            return false;
        int64_t now = 0;
        // A time out of range is clamped, so eviction still has a usable position.
        if (!ScriptSecondsToNanoseconds(currentTime, now))
            now = currentTime < 0 ? -ScriptTimeLimit : ScriptTimeLimit;
        // The front: runs that end at or before the current time's run begins.
        for (TrackBuffer& buffer : trackBuffers)
        {
            if (fits())
                break;
            core::Array<CodedFrame>& frames = buffer.track->frames;
            const uint64_t n = frames.Count();
            uint64_t cut = 0;
            uint64_t freed = 0;
            // Advances one key frame run at a time and stops once enough is freed. With runs at 0,
            // 5 and 10 s and the current time at 7 s, only the run at 0 can go. cut lands on a key
            // frame, so RemoveFrames takes nothing beyond it.
            while (cut < n && !(total - freed <= memoryLimit - incoming))
            {
                uint64_t next = cut + 1;
                uint64_t runBytes = frames[cut].data.Count();
                while (next < n && !frames[next].key)
                    runBytes += frames[next++].data.Count();
                // The last run, or one whose successor starts after now, holds the current time.
                if (next == n || frames[next].pts > now)
                    break;
                freed += runBytes;
                cut = next;
            }
            if (cut > 0)
            {
                buffer.track->RemoveFrames(0, cut - 1);
                total -= freed;
            }
        }
        // The back: runs after the one that follows the current time's run.
        for (TrackBuffer& buffer : trackBuffers)
        {
            if (fits())
                break;
            core::Array<CodedFrame>& frames = buffer.track->frames;
            const uint64_t n = frames.Count();
            // With runs at 0, 5, 10, 15 and 20 s and the current time at 7 s, keep ends at the run
            // at 15 s; the run at 20 s is evicted first, then the one at 15 s.
            uint64_t keep = 0;
            while (keep < n && !(frames[keep].key && frames[keep].pts > now))
                ++keep;
            // keep is the start of the run after the current one; the run it starts stays too.
            if (keep < n)
                ++keep;
            while (keep < n && !frames[keep].key)
                ++keep;
            uint64_t cut = n;
            uint64_t freed = 0;
            uint64_t run = 0;
            for (uint64_t i = n; i-- > keep;)
            {
                run += frames[i].data.Count();
                // Bytes are counted as freed only when the run's key frame is reached, so cut
                // never splits a run.
                if (!frames[i].key)
                    continue;
                freed += run;
                run = 0;
                cut = i;
                if (total - freed <= memoryLimit - incoming)
                    break;
            }
            if (cut < n)
            {
                buffer.track->RemoveFrames(cut, n - 1);
                total -= freed;
                // What follows in the stream may depend on the removed frames.
                buffer.needRandomAccessPoint = true;
                // The old highest end refers to removed frames; without this the next frame would
                // clear everything from there on instead of just its own span.
                buffer.highestEndSet = false;
            }
        }
        return fits();
    }

    TimeRanges SourceBufferState::Buffered()
    {
        TimeRanges result;
        bool first = true;
        const double highest = HighestEndTime();
        for (TrackBuffer& buffer : trackBuffers)
        {
            // A copy, because extending it in place would alter the track's cached ranges.
            TimeRanges ranges = buffer.track->BufferedRanges();
            // Once the stream has ended, a slightly shorter track must not cut the result. Audio
            // to 10.02 s and video to 10 s then give 10.02 s, while before the end they give 10 s.
            if (resource->state == MediaResource::Ended && !ranges.IsEmpty())
                ranges.ExtendLast(highest);
            if (first)
            {
                result = ranges;
                first = false;
            }
            else
                result.Intersect(ranges);
        }
        return result;
    }

    // ---- MediaResource

    MediaResource::MediaResource() : duration(std::numeric_limits<double>::quiet_NaN()) {}
    MediaResource::~MediaResource() = default;

    void MediaResource::Release()
    {
        // The last release destroys the object, so the caller must not touch it afterwards.
        if (--count == 0)
            delete this;
    }

    SourceBufferState* MediaResource::AddSourceBuffer(bool mp4)
    {
        sourceBuffers.PushBack(std::make_unique<SourceBufferState>(this, mp4));
        ++changeCounter;
        // The resource keeps ownership. The pointer survives growth of the array, as each state is
        // its own allocation, but not RemoveSourceBuffer.
        return sourceBuffers[sourceBuffers.Count() - 1].get();
    }

    void MediaResource::RemoveSourceBuffer(SourceBufferState* state)
    {
        for (uint64_t i = 0; i < sourceBuffers.Count(); ++i)
            if (sourceBuffers[i].get() == state)
            {
                // Destroys the state along with its frames. A pointer that is not in the list is
                // ignored and leaves changeCounter alone.
                sourceBuffers.RemoveAt(i);
                ++changeCounter;
                return;
            }
    }

    double MediaResource::HighestEndTime() const
    {
        double highest = 0;
        for (const auto& buffer : sourceBuffers)
        {
            const double end = buffer->HighestEndTime();
            if (end > highest)
                highest = end;
        }
        return highest;
    }

    TimeRanges MediaResource::Buffered()
    {
        TimeRanges result;
        if (sourceBuffers.IsEmpty())
            return result;
        const double highest = HighestEndTime();
        // The widest possible answer, which each source buffer then narrows. When nothing is
        // buffered, Add drops the empty range and the result stays empty.
        result.Add(0, highest);
        for (const auto& buffer : sourceBuffers)
        {
            TimeRanges ranges = buffer->Buffered();
            // The source buffer extended its ranges only to its own highest end; this carries them
            // on to the highest end of all source buffers.
            if (state == Ended)
                ranges.ExtendLast(highest);
            result.Intersect(ranges);
        }
        return result;
    }

    MediaTrack* MediaResource::VideoTrack() const
    {
        // Returns the first video track in source buffer order, or null. Its source buffer owns
        // it, so the pointer must not outlive that buffer.
        for (const auto& buffer : sourceBuffers)
            for (const SourceBufferState::TrackBuffer& track : buffer->trackBuffers)
                if (track.track->info.kind == 0)
                    return track.track.get();
        return nullptr;
    }

    MediaTrack* MediaResource::AudioTrack() const
    {
        for (const auto& buffer : sourceBuffers)
            for (const SourceBufferState::TrackBuffer& track : buffer->trackBuffers)
                if (track.track->info.kind == 1)
                    return track.track.get();
        return nullptr;
    }
}
