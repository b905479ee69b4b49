/*
 * Turns a stream of MP4 boxes, pushed in pieces of whatever length, into coded frames. Append
 * joins new bytes to those held over, BoxLoop walks the boxes, and Deliver hands each sample whose
 * bytes are in view to Emit, which works out its times and calls the sink. Movie and fragment
 * boxes fill the tracks' sample tables; media data is only passed over, because the tables say
 * where its samples lie. Positions count from the start of the stream, and m_viewBase, the
 * position of the view's first byte, turns them into pointers. After a failure Append refuses
 * input until ResetParserState is called.
 */
#include "browser/media/MP4Parser.h"

#include "browser/media/MP4Boxes.h"

#include <limits>

namespace browser::media
{
    namespace mp4_stream_detail
    {
        using namespace mp4_boxes;

        // Compared with the size a header claims, before the box's bytes have arrived, so an
        // oversized claim fails at once instead of making Append hold input for it.
        constexpr uint64_t WholeBoxLimit = 64ull * 1024 * 1024;
        // A run whose samples have no fields of their own takes no bytes per sample, so the size
        // of its box does not bound the count; this does.
        constexpr uint32_t RunSampleLimit = 268435456;

        // Applied only to a box at stream position 0, to turn away input that is not MP4 at its
        // first header.
        bool AllowedFirstType(uint32_t type)
        {
            static const uint32_t types[] = {FourCC("ftyp"), FourCC("styp"), FourCC("moov"), FourCC("mdat"),
                                             FourCC("free"), FourCC("skip"), FourCC("wide"), FourCC("pnot"),
                                             FourCC("sidx"), FourCC("uuid")};
            for (uint32_t allowed : types)
                if (type == allowed)
                    return true;
            return false;
        }

        // Tests the four bytes one by one, so their order within the integer does not matter.
        bool PrintableType(uint32_t type)
        {
            for (int shift = 0; shift < 32; shift += 8)
            {
                const uint8_t c = uint8_t(type >> shift);
                if (c < 0x20 || c > 0x7E)
                    return false;
            }
            return true;
        }

        // False on overflow. The operands are passed by value, so out may be the same variable as
        // one of them, as in the decode time sum of ParseTrackFragment.
        bool AddChecked(int64_t a, int64_t b, int64_t& out)
        {
            return !__builtin_add_overflow(a, b, &out);
        }
    }

    using namespace mp4_stream_detail;

    bool AddTrackSample(MP4Parser::Track& track, uint64_t offset, uint32_t size, int64_t decodeTime,
                        int32_t compositionOffset, uint32_t duration, bool sync);

    MP4Parser::MP4Parser() = default;
    MP4Parser::~MP4Parser() = default;

    // Converts whole seconds and the rest separately, and works on the magnitude so that negative
    // times round as positive ones do. For example 90001 units at 90000 are 1 whole second and a
    // rest of 1, which gives (1000000000 + 45000) / 90000 = 11111, so 1000011111 in all.
    bool MP4Parser::ToNanoseconds(int64_t units, uint64_t timescale, int64_t& out)
    {
        if (timescale == 0)
            return false;
        // Negating after the cast to unsigned is defined even for the smallest int64_t, whose
        // magnitude has no signed counterpart.
        const uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
        const uint64_t whole = magnitude / timescale;
        // With at most 9223372035 whole seconds, another full second from the rest gives
        // 9223372036000000000, which still fits in int64_t.
        if (whole > 9223372035ull)
            return false;
        const uint64_t rest = magnitude % timescale;
        const uint64_t ns = whole * 1000000000ull +
                            uint64_t((unsigned __int128)rest * 1000000000u + timescale / 2) / timescale;
        out = units < 0 ? -int64_t(ns) : int64_t(ns);
        return true;
    }

    // Parses the caller's bytes in place when nothing is held over, and copies into m_retained
    // only what is still needed afterwards. Otherwise the new bytes join the held ones first,
    // because a box or sample may straddle the two.
    bool MP4Parser::Append(const uint8_t* data, uint64_t size, Sink* sink)
    {
        if (m_failed)
            return false;
        // Decided before anything is inserted, since the code below must know for the whole call
        // which of the two blocks the view is.
        const bool viewIsRetained = !m_retained.IsEmpty();
        if (viewIsRetained && size > 0)
        {
            // Reserving first lets ReserveRetained choose the growth instead of the insertion.
            ReserveRetained(m_retained.Count() + size);
            m_retained.InsertRange(m_retained.end(), data, data + size);
        }
        const uint8_t* view = viewIsRetained ? m_retained.Data() : data;
        const uint64_t viewSize = viewIsRetained ? m_retained.Count() : size;
        bool ok;
        try
        {
            // Frames completed before a malformed box have already reached the sink when this
            // returns false.
            ok = BoxLoop(view, viewSize, sink);
        }
        catch (const core::OutOfBounds&)
        {
            ok = false;
        }
        if (!ok)
        {
            m_failed = true;
            // Held input is counted by m_retained, but bytes parsed in place are not, so the base
            // moves past them here. ResetParserState adds the held count to the base and so
            // resumes after everything received: from base 100, a failed piece of 50 bytes gives
            // 150 when nothing was held.
            if (!viewIsRetained)
                m_viewBase += size;
            return false;
        }
        // Keep from the earliest byte still needed.
        uint64_t keep = m_parsePosition;
        // minimumOffset is used rather than offset because a later sample of the table may lie
        // earlier in the stream than the next one.
        for (const Track& track : m_tracks)
            if (track.nextSample < track.samples.Count() && track.samples[track.nextSample].minimumOffset < keep)
                keep = track.samples[track.nextSample].minimumOffset;
        // Until the movie box is read nothing tells which of these bytes belong to samples, so
        // media data that came before it is held from its box header on.
        if (m_earlyMediaData && m_earlyMediaDataStart < keep)
            keep = m_earlyMediaDataStart;
        // The two limits keep the unsigned difference below between 0 and viewSize; without them
        // it could wrap.
        if (keep < m_viewBase)
            keep = m_viewBase;
        if (keep > m_viewBase + viewSize)
            keep = m_viewBase + viewSize;
        // For example, with a view of 500 bytes from 1000, a parse position of 1400 and a sample
        // still needed at 1300, keep is 1300: 300 bytes go and 200 stay.
        const uint64_t dropped = keep - m_viewBase;
        if (viewIsRetained)
        {
            const uint64_t left = m_retained.Count() - dropped;
            if (dropped > 0)
            {
                // The bytes to keep are moved to the front before the array is cut to their count;
                // the other order would cut them off.
                m_retained.MoveRange(dropped, 0, left);
                m_retained.Resize(left);
            }
        }
        else
        {
            // A fresh block: the last one (empty now) may have grown large.
            m_retained = core::Array<uint8_t>();
            // Set before reserving, because ReserveRetained measures the distance to the end of
            // the media data from the held block's new start.
            m_viewBase = keep;
            if (dropped < viewSize)
            {
                ReserveRetained(viewSize - dropped);
                m_retained.InsertRange(m_retained.end(), data + dropped, data + viewSize);
            }
        }
        m_viewBase = keep;
        return true;
    }

    void MP4Parser::ReserveRetained(uint64_t needed)
    {
        if (needed <= m_retained.Capacity())
            return;
        // Doubling, as the array itself grows.
        uint64_t target = m_retained.Capacity() == 0 ? needed : m_retained.Capacity();
        // Beyond a quarter of the 64-bit range needed itself is taken, so doubling cannot wrap to
        // a small value and keep the loop going.
        while (target < needed)
            target = target > (~uint64_t(0) >> 2) ? needed : target * 2;
        // Media data before the movie box is held to its end, then the movie box: when its header
        // gives its size, the block is made for that (with room for a movie box) instead of
        // doubling past it, so a file with its movie box last is held about once, not up to twice.
        // Never more than the next two doublings would give, whatever the header claims.
        if (m_inMediaData && m_earlyMediaData && m_mediaDataEnd != ~uint64_t(0) && m_mediaDataEnd >= m_viewBase &&
            m_mediaDataEnd - m_viewBase < (uint64_t(1) << 56))
        {
            // With 640 MiB left to the end, planned is 640 + 10 + 1 = 651 MiB, and it is taken
            // once target has reached 325.5 MiB. The 2^56 bound tested above keeps these sums from
            // overflowing.
            const uint64_t toEnd = m_mediaDataEnd - m_viewBase;
            const uint64_t planned = toEnd + toEnd / 64 + (uint64_t(1) << 20);
            if (planned >= needed && planned / 2 <= target)
                target = planned;
        }
        m_retained.Reserve(target);
    }

    // A state machine with three states: inside media data, skipping a box body, or at a box
    // header. Progress lives in members, so a return of true means that the view is used up as far
    // as possible and the next Append carries on from there. False means malformed input.
    bool MP4Parser::BoxLoop(const uint8_t* view, uint64_t viewSize, Sink* sink)
    {
        const uint64_t end = m_viewBase + viewSize;
        for (;;)
        {
            if (m_inMediaData)
            {
                // Moving the position over media data at once lets Append drop those bytes, except
                // where an undelivered sample holds them back.
                m_parsePosition = m_mediaDataEnd < end ? m_mediaDataEnd : end;
                if (!Deliver(view, viewSize, sink))
                    return false;
                if (m_parsePosition < m_mediaDataEnd)
                    return true;
                m_inMediaData = false;
                // The samples of a fragment must lie within the media data that follows it, so one
                // still waiting at its end is an error. For a movie box's own table this is not
                // checked, as its samples may be spread over several media data boxes.
                if (m_inMediaSegment)
                {
                    for (const Track& track : m_tracks)
                        if (track.nextSample < track.samples.Count())
                            return false;
                }
                m_inMediaSegment = false;
                continue;
            }
            if (m_parsePosition < m_viewBase)
                m_parsePosition = m_viewBase;
            // Skipped bodies are passed as they arrive and need not be held. With 1000 bytes to
            // skip and 300 available, 700 remain for the next calls.
            if (m_skipCount > 0)
            {
                const uint64_t available = end - m_parsePosition;
                const uint64_t passed = m_skipCount < available ? m_skipCount : available;
                m_parsePosition += passed;
                m_skipCount -= passed;
                if (m_skipCount > 0)
                    return true;
                continue;
            }
            const uint8_t* p = view + (m_parsePosition - m_viewBase);
            BoxHeader header;
            // Zero means that the header is not complete yet, a negative result that it is
            // malformed.
            const int read = ReadBoxHeader(p, end - m_parsePosition, header);
            if (read == 0)
                return true;
            // Position 0 occurs only at the very start of the stream: after a reset that follows
            // received bytes the position is larger, and the looser test applies.
            if (m_parsePosition == 0 ? !AllowedFirstType(header.type) : !PrintableType(header.type))
                return false;
            if (read < 0)
                return false;
            const bool mediaData = header.type == FourCC("mdat");
            // A size of zero means that the box runs to the end of the file, which is accepted for
            // media data alone.
            if (header.size == 0 && !mediaData)
                return false;
            if (header.type == FourCC("moov") || header.type == FourCC("moof"))
            {
                if (header.size > WholeBoxLimit)
                    return false;
                // The position stays at the box header, so Append holds the box from there, and it
                // is read afresh once all of it is in.
                if (header.size > end - m_parsePosition)
                    return true;
                const uint64_t boxStart = m_parsePosition;
                bool parsed;
                if (header.type == FourCC("moov"))
                    parsed = ParseMovie(p + header.headerSize, header.size - header.headerSize, sink);
                else
                    parsed = ParseFragment(p, header.size, boxStart);
                if (!parsed)
                    return false;
                m_parsePosition = boxStart + header.size;
                // When media data came before the movie box, its samples are known only now, and
                // those in the held bytes go out here.
                if (!Deliver(view, viewSize, sink))
                    return false;
                continue;
            }
            if (mediaData)
            {
                // Only the first such box is noted: holding from its start covers the later ones
                // too.
                if (!m_movieSeen && !m_earlyMediaData)
                {
                    m_earlyMediaData = true;
                    m_earlyMediaDataStart = m_parsePosition;
                }
                m_inMediaData = true;
                // An open or overflowing size puts the end at the largest value, so everything
                // that follows counts as media data.
                if (header.size == 0 || header.size > ~uint64_t(0) - m_parsePosition)
                    m_mediaDataEnd = ~uint64_t(0);
                else
                    m_mediaDataEnd = m_parsePosition + header.size;
                m_parsePosition += header.headerSize;
                continue;
            }
            // The header is already in view and is passed directly; only the body goes through the
            // skipping state.
            m_parsePosition += header.headerSize;
            m_skipCount = header.size - header.headerSize;
        }
    }

    // Walks back from the last sample to the next undelivered one, carrying the smallest offset
    // seen. Offsets 500, 200, 900 give minimums 200, 200, 900.
    void MP4Parser::RefillMinimumOffsets(Track& track)
    {
        uint64_t minimum = ~uint64_t(0);
        for (uint64_t i = track.samples.Count(); i-- > track.nextSample;)
        {
            if (track.samples[i].offset < minimum)
                minimum = track.samples[i].offset;
            track.samples[i].minimumOffset = minimum;
        }
    }

    // Takes the box with its header, since offsets in it may count from its first byte.
    // dataPosition runs through the track fragments: one that names no base of its own starts
    // where the data of the previous one ended, the first at the start of the box.
    bool MP4Parser::ParseFragment(const uint8_t* box, uint64_t boxSize, uint64_t boxStart)
    {
        BoxHeader header;
        ReadBoxHeader(box, boxSize, header);
        uint64_t dataPosition = boxStart;
        if (!ForEachBox(box + header.headerSize, boxSize - header.headerSize,
                        [&](uint32_t type, const uint8_t* body, uint64_t size) {
                            if (type != FourCC("traf"))
                                return true;
                            return ParseTrackFragment(body, size, boxStart, dataPosition);
                        }))
            return false;
        // Samples were appended behind older ones, which can lower the minimum of entries already
        // in the table, so the minimums are worked out again.
        for (Track& track : m_tracks)
            RefillMinimumOffsets(track);
        m_inMediaSegment = true;
        return true;
    }

    // Goes over the children twice: first for the header and the base time, wherever they stand,
    // then for the runs, which need both. False, for a missing header, an unknown track or a bad
    // run, fails the whole Append.
    bool MP4Parser::ParseTrackFragment(const uint8_t* body, uint64_t size, uint64_t moofStart, uint64_t& dataPosition)
    {
        const uint8_t* tfhd = nullptr;
        uint64_t tfhdSize = 0;
        bool hasBaseTime = false;
        int64_t baseTime = 0;
        ForEachBox(body, size, [&](uint32_t type, const uint8_t* child, uint64_t childSize) {
            if (type == FourCC("tfhd"))
            {
                tfhd = child;
                tfhdSize = childSize;
            }
            else if (type == FourCC("tfdt"))
            {
                Reader r{child, childSize};
                const uint8_t version = r.U8();
                r.Skip(3);
                baseTime = version == 1 ? int64_t(r.U64()) : int64_t(r.U32());
                hasBaseTime = true;
            }
            return true;
        });
        if (!tfhd)
            return false;
        // The optional fields follow in a fixed order and are present only when their flag is set,
        // so each must be read in turn to reach the next, even one whose value is not used.
        Reader h{tfhd, tfhdSize};
        h.U8();
        const uint32_t flags = h.U24();
        const uint32_t trackId = h.U32();
        Track* track = nullptr;
        for (Track& candidate : m_tracks)
            if (candidate.info.id == trackId)
                track = &candidate;
        if (!track)
            return false;
        uint64_t baseDataOffset = 0;
        if (flags & 0x000001)
        {
            baseDataOffset = h.U64();
        }
        if (flags & 0x000002)
            h.U32();
        // The track's defaults hold unless this fragment's header overrides them; a run's own
        // values override both.
        uint32_t defaultDuration = track->defaultSampleDuration;
        uint32_t defaultSize = track->defaultSampleSize;
        uint32_t defaultFlags = track->defaultSampleFlags;
        if (flags & 0x000008)
            defaultDuration = h.U32();
        if (flags & 0x000010)
            defaultSize = h.U32();
        if (flags & 0x000020)
            defaultFlags = h.U32();
        // An explicit base goes first, then the start of the fragment box, then the end of the
        // previous track fragment's data.
        const uint64_t dataBase = (flags & 0x000001) ? baseDataOffset : (flags & 0x020000) ? moofStart : dataPosition;
        // Returns before the runs are read and leaves the track's decode time and the shared data
        // position as they were.
        if (flags & 0x010000)
            return true;
        // For other kinds of track the runs are still walked, because the data position and decode
        // time depend on them, but no samples are stored.
        const bool media = track->info.kind == 0 || track->info.kind == 1;
        // Drops the delivered entries so that a table which is never quite emptied does not grow
        // from fragment to fragment. Deliver clears a table it has finished.
        if (media && track->nextSample > 0)
        {
            const uint64_t left = track->samples.Count() - track->nextSample;
            track->samples.MoveRange(track->nextSample, 0, left);
            track->samples.Resize(left);
            track->nextSample = 0;
        }
        // Without a base time the fragment continues where the track's last one ended.
        int64_t decodeTime = hasBaseTime ? baseTime : track->decodeTime;
        uint64_t runEnd = dataBase;
        const bool ok = ForEachBox(body, size, [&](uint32_t type, const uint8_t* child, uint64_t childSize) {
            if (type != FourCC("trun"))
                return true;
            Reader r{child, childSize};
            r.U8();
            const uint32_t runFlags = r.U24();
            const uint32_t count = r.U32();
            if (count > RunSampleLimit)
                return false;
            uint64_t position = runEnd;
            if (runFlags & 0x000001)
            {
                // The offset is signed and the sum must stay within 64 bits at both ends. For a
                // base of 1000 and an offset of -200 the unsigned addition below wraps to 800, as
                // intended. Widening before the negation covers the smallest int32_t.
                const int32_t offset = int32_t(r.U32());
                if ((offset < 0 && uint64_t(-int64_t(offset)) > dataBase) ||
                    (offset > 0 && dataBase > ~uint64_t(0) - uint64_t(offset)))
                    return false;
                position = dataBase + uint64_t(int64_t(offset));
            }
            bool hasFirstFlags = false;
            uint32_t firstFlags = 0;
            if (runFlags & 0x000004)
            {
                hasFirstFlags = true;
                firstFlags = r.U32();
            }
            // Each field present takes four bytes per sample. Checking the total first rejects a
            // false count before samples are added: 100 samples with duration and size need 800
            // bytes.
            const unsigned fields = ((runFlags & 0x100) != 0) + ((runFlags & 0x200) != 0) + ((runFlags & 0x400) != 0) +
                                    ((runFlags & 0x800) != 0);
            if (uint64_t(count) * 4 * fields > r.Remaining())
                return false;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint32_t duration = (runFlags & 0x100) ? r.U32() : defaultDuration;
                const uint32_t sampleSize = (runFlags & 0x200) ? r.U32() : defaultSize;
                // The flags for the first sample apply only when the run carries no flags per
                // sample.
                const uint32_t sampleFlags = (runFlags & 0x400) ? r.U32() : (i == 0 && hasFirstFlags) ? firstFlags : defaultFlags;
                const int32_t composition = (runFlags & 0x800) ? int32_t(r.U32()) : 0;
                // The bit marks a sample that is not a sync sample, so a clear bit means a key
                // frame.
                const bool sync = (sampleFlags & 0x00010000) == 0;
                if (media && !AddTrackSample(*track, position, sampleSize, decodeTime, composition, duration, sync))
                    return false;
                if (position > ~uint64_t(0) - sampleSize)
                    return false;
                position += sampleSize;
                if (!AddChecked(decodeTime, duration, decodeTime))
                    return false;
            }
            runEnd = position;
            return true;
        });
        if (!ok)
            return false;
        // Stored only after all runs were accepted, for the next fragment of this track and the
        // next track fragment of this box.
        track->decodeTime = decodeTime;
        dataPosition = runEnd;
        return true;
    }

    // Merges the tracks by repeatedly taking the one whose next sample lies first in the stream;
    // at equal offsets the earlier track goes first. Within a track the table order is kept.
    bool MP4Parser::Deliver(const uint8_t* view, uint64_t viewSize, Sink* sink)
    {
        for (;;)
        {
            Track* chosen = nullptr;
            uint64_t best = 0;
            for (Track& track : m_tracks)
            {
                if (track.nextSample >= track.samples.Count())
                    continue;
                const uint64_t offset = track.samples[track.nextSample].offset;
                if (!chosen || offset < best)
                {
                    chosen = &track;
                    best = offset;
                }
            }
            if (!chosen)
                return true;
            const Sample sample = chosen->samples[chosen->nextSample];
            // The sample starts before the bytes still held, so it can no longer be read.
            if (sample.offset < m_viewBase)
                return false;
            // Waits for more input. The other tracks wait too, which keeps the output in stream
            // order. Comparing by subtraction avoids an overflowing offset plus size: in a view of
            // 500 bytes from 1000, a sample at 1400 has 100 bytes there.
            if (sample.offset - m_viewBase > viewSize || sample.size > viewSize - (sample.offset - m_viewBase))
                return true;
            if (!Emit(*chosen, sample, view + (sample.offset - m_viewBase), sink))
                return false;
            if (++chosen->nextSample == chosen->samples.Count())
            {
                chosen->samples.Clear();
                chosen->nextSample = 0;
            }
        }
    }

    // False means that a time is out of range. A sample that is left out, being empty or wholly
    // after the edit, returns true and counts as delivered.
    bool MP4Parser::Emit(Track& track, const Sample& sample, const uint8_t* bytes, Sink* sink)
    {
        if (sample.size == 0)
            return true;
        const uint64_t s = track.timescale;
        int64_t p;
        if (!AddChecked(sample.decodeTime, sample.compositionOffset, p))
            return false;
        // Only kind 0 is shifted by the edit's media offset here; for audio the edit shows in the
        // discard padding below.
        if (track.info.kind == 0 && __builtin_sub_overflow(p, track.mediaOffset, &p))
            return false;
        int64_t pEnd, nsStart, nsEnd, pts, end;
        // Start and end are converted separately and the duration is their difference, so rounding
        // does not add up and each frame ends where the next begins. At timescale 3, samples of
        // one unit start at 0, 333333333 and 666666667.
        if (!AddChecked(p, sample.duration, pEnd) || !ToNanoseconds(p, s, nsStart) || !ToNanoseconds(pEnd, s, nsEnd) ||
            !AddChecked(track.startOffset, nsStart, pts) || !AddChecked(track.startOffset, nsEnd, end))
            return false;
        CodedFrame frame;
        frame.trackId = track.info.id;
        frame.pts = pts;
        frame.dts = pts;
        frame.duration = end - pts;
        frame.key = track.info.kind == 1 || sample.sync;
        if (track.info.kind == 1)
        {
            int64_t r;
            // The time at which the frame's sound is presented, with the codec's delay taken off;
            // it is compared with the edit's bounds.
            if (__builtin_sub_overflow(pts, track.info.codecDelay, &r))
                return false;
            if (track.hasMediaOffset && r >= track.presentationEnd)
                return true;
            // A sample shorter than the nominal frame has the difference trimmed: 800 of 1024
            // units at 48000 leave 224, or 4666667 ns.
            int64_t padding = 0;
            if (track.nominalFrameDuration > sample.duration &&
                !ToNanoseconds(int64_t(track.nominalFrameDuration - sample.duration), s, padding))
                return false;
            int64_t rEnd;
            if (!AddChecked(r, frame.duration, rEnd))
                return false;
            // A negative padding trims the frame's start, a positive one its end. For a start
            // offset of 0, a frame from -5 to 15 ms gets -5 ms, while one from -30 to -10 ms gets
            // -20 ms, its whole length and no more.
            if (!track.hasMediaOffset)
                frame.discardPadding = padding;
            else if (r < track.startOffset)
                frame.discardPadding = r - (track.startOffset < rEnd ? track.startOffset : rEnd);
            else if (rEnd > track.presentationEnd)
            {
                int64_t over = rEnd - track.presentationEnd;
                if (!AddChecked(padding, over, frame.discardPadding))
                    return false;
                // The frame is presented up to the edit's end, where the sound and the duration end.
                frame.duration -= over;
            }
            else
                frame.discardPadding = padding;
        }
        // Decode and presentation times differ only through the composition offset; without one
        // dts stays equal to pts.
        if (track.info.kind == 0 && sample.compositionOffset != 0)
        {
            int64_t units, ns;
            if (__builtin_sub_overflow(sample.decodeTime, track.mediaOffset, &units) || !ToNanoseconds(units, s, ns) ||
                !AddChecked(track.startOffset, ns, frame.dts))
                return false;
        }
        frame.data = core::Array<uint8_t>(bytes, sample.size);
        sink->OnCodedFrame(frame);
        return true;
    }

    // Nothing is left to flush, because a sample goes out in the Append that completes it. A
    // sample or box cut short at the end is not reported.
    void MP4Parser::EndOfData(Sink*)
    {
    }

    // Keeps the tracks, their decode times and m_movieSeen, so fragments can follow without a new
    // movie box. Only undelivered samples and the state of the box walk are dropped.
    void MP4Parser::ResetParserState(Sink*)
    {
        for (Track& track : m_tracks)
        {
            track.samples.Clear();
            track.nextSample = 0;
        }
        // Everything received so far is dropped: the next box starts after it.
        m_viewBase += m_retained.Count();
        m_retained.Clear();
        m_parsePosition = m_viewBase;
        m_skipCount = 0;
        m_failed = false;
        m_inMediaData = false;
        m_inMediaSegment = false;
        m_earlyMediaData = false;
    }
}
