/*
 * Turns grid templates into numbered, named lines and resolves placement values against them.
 * AutoRepeatCount finds how often an automatic repeat runs, BuildGridLines takes that count and
 * expands the template, and BuildSubgridLines derives a subgrid's lines from the parent's names.
 * ResolveItemPosition and ResolveAbsolutePosition then look up an item's start and end through
 * ResolveLine and ResolveSpan on the finished GridLines. Line indices are zero-based from the
 * first explicit line, so a negative index means an implicit line before the explicit grid. The
 * builders keep one more name group than tracks, and the lookups take their line count from the
 * name groups.
 */
#include "browser/layout/GridLines.h"

#include "core/Format.h"

#include <cmath>

namespace browser::layout
{
    namespace
    {
        using style::TrackBreadthKind;

        // The size a track counts for in automatic repeats: the larger of its fixed minimum and
        // maximum. minmax(100px, 200px) gives 200, minmax(200px, 100px) also 200, minmax(100px,
        // 1fr) 100, and a track with no fixed size gives 0.
        float GridFixedTrackSize(const style::TrackSize& track, float size)
        {
            float result = 0;
            if (track.min.kind == TrackBreadthKind::Length)
            {
                result = track.min.length.Resolve(size);
                // The negated test catches NaN as well as negative sizes; NaN would otherwise
                // spread through the repeat count.
                if (!(result >= 0))
                    result = 0;
            }
            if (track.max.kind == TrackBreadthKind::Length)
            {
                const float maximum = track.max.length.Resolve(size);
                if (maximum > result)
                    result = maximum;
            }
            return result;
        }

        // Answers once per line however often the name is in the group, so a duplicate name on one
        // line counts as one occurrence in ResolveLine and ResolveSpan.
        bool GroupHasName(const style::LineNameGroup& group, core::StringView name)
        {
            for (const core::String& entry : group)
                if (entry.View() == name)
                    return true;
            return false;
        }

        void AppendGroup(style::LineNameGroup& to, const style::LineNameGroup& from)
        {
            for (const core::String& name : from)
                to.PushBack(name);
        }

        // Null past the end lets the expansion accept name lists shorter than the number of lines.
        const style::LineNameGroup* GroupAt(const core::Array<style::LineNameGroup>& groups, uint64_t index)
        {
            return index < groups.Count() ? &groups[index] : nullptr;
        }

        // A span is never definite, and integer 0 without a name is "auto". ResolveLine should be
        // reached only with lines that pass this test, since it has no result for auto.
        bool IsGridLineDefinite(const style::GridLine& line) noexcept
        {
            return !line.isSpan && (line.integer != 0 || !line.name.IsEmpty());
        }

        // Takes 64-bit values so that callers can add large author integers before clamping; low
        // and high must themselves fit in 32 bits.
        int32_t ClampGridIndex(int64_t value, int64_t low, int64_t high) noexcept
        {
            return static_cast<int32_t>(value < low ? low : value > high ? high : value);
        }
    }

    // Returns 0 when the template has no automatic repeat and at least 1 otherwise. A definite
    // size takes precedence over a maximum, and a maximum over a minimum; with none of them the
    // repeat runs once.
    int32_t AutoRepeatCount(const style::GridTemplate& templateValue, core::Optional<float> definiteSize,
                            core::Optional<float> maximumSize, core::Optional<float> minimumSize, float gap)
    {
        if (templateValue.isNone || templateValue.isSubgrid)
            return 0;
        const style::TrackRepeat* automatic = nullptr;
        for (const style::TrackListEntry& entry : templateValue.entries)
            if (entry.isRepeat && entry.repeat.kind != style::TrackRepeatKind::Count && automatic == nullptr)
                automatic = &entry.repeat;
        if (automatic == nullptr)
            return 0;
        float size;
        bool fromMinimum = false;
        if (definiteSize)
            size = *definiteSize;
        else if (maximumSize)
            size = *maximumSize;
        else if (minimumSize)
        {
            size = *minimumSize;
            fromMinimum = true;
        }
        else
            return 1;
        // k counts the tracks outside automatic repeats and s sums their sizes. Percentages in
        // those tracks resolve against the same size that is being filled.
        int64_t k = 0;
        double s = 0;
        for (const style::TrackListEntry& entry : templateValue.entries)
        {
            if (!entry.isRepeat)
            {
                ++k;
                s += GridFixedTrackSize(entry.track, size);
            }
            else if (entry.repeat.kind == style::TrackRepeatKind::Count)
            {
                for (const style::TrackSize& track : entry.repeat.tracks)
                {
                    k += entry.repeat.count;
                    s += static_cast<double>(GridFixedTrackSize(track, size)) * entry.repeat.count;
                }
            }
        }
        const int64_t r = static_cast<int64_t>(automatic->tracks.Count());
        double t = 0;
        for (const style::TrackSize& track : automatic->tracks)
            t += GridFixedTrackSize(track, size);
        // The most repetitions that keep k plus the repeated tracks within the track limit; one
        // repetition is still granted when there is no room left.
        const int64_t limit = k + r < kMaxGridTracks ? (kMaxGridTracks - k) / r : 1;
        const double f = static_cast<double>(r) * gap + t;
        // Zero-sized tracks without a gap would fit without end, so they run once; this also keeps
        // the division below from dividing by zero.
        if (!(f > 0))
            return 1;
        // Solves s + q * t + (k + q * r - 1) * gap = size for q. With size 500, gap 10, one fixed
        // 100px track and a repeated 120px track: (500 - (10 + 100 - 10)) / 130 = 3.08, so three
        // repetitions fit and use 490px.
        double q = (size - (static_cast<double>(k) * gap + s - gap)) / f;
        // A huge size over a tiny track overflows every integer: bound the quotient first.
        if (q > static_cast<double>(limit) + 1)
            q = static_cast<double>(limit) + 1;
        int64_t result;
        // A definite or maximum size wants the most repetitions that fit, a minimum the fewest
        // that fill it: 3.08 becomes 3 or 4. The 0.001 absorbs rounding errors, so 2.9995 floors
        // to 3 and 3.0005 still ceils to 3. The negated tests send NaN to 1 before the integer
        // cast.
        if (!fromMinimum)
            result = !(q >= 1) ? 1 : static_cast<int64_t>(std::floor(q + 0.001));
        else
            result = !(q > 1) ? 1 : static_cast<int64_t>(std::ceil(q - 0.001));
        if (result > limit)
            result = limit;
        return result < 1 ? 1 : static_cast<int32_t>(result);
    }

    void ExpandGridTemplate(const style::GridTemplate& templateValue, int32_t autoRepeatCount,
                            core::Array<style::TrackSize>& tracks, core::Array<style::LineNameGroup>& lineNames,
                            core::Array<uint8_t>* autoFit)
    {
        tracks.Clear();
        lineNames.Clear();
        if (autoFit != nullptr)
            autoFit->Clear();
        // The line before the first track. Each track added later brings the line after it, which
        // keeps lineNames one longer than tracks, even for "none".
        lineNames.PushBack({});
        if (templateValue.isNone)
            return;
        // The expansion stops at the track limit, so repeat(10000, ...) of
        // many tracks cannot allocate millions.
        auto addTrack = [&](const style::TrackSize& track, uint8_t fit) {
            if (tracks.Count() >= static_cast<uint64_t>(kMaxGridTracks))
                return false;
            tracks.PushBack(track);
            lineNames.PushBack({});
            if (autoFit != nullptr)
                autoFit->PushBack(fit);
            return true;
        };
        for (uint64_t i = 0; i < templateValue.entries.Count(); ++i)
        {
            // Names always join the last line so far, so the names after one entry and those
            // before the next share a group.
            if (const style::LineNameGroup* group = GroupAt(templateValue.lineNames, i))
                AppendGroup(lineNames[lineNames.Count() - 1], *group);
            const style::TrackListEntry& entry = templateValue.entries[i];
            if (!entry.isRepeat)
            {
                addTrack(entry.track, 0);
                continue;
            }
            const style::TrackRepeat& repeat = entry.repeat;
            const int32_t runs = repeat.kind == style::TrackRepeatKind::Count ? repeat.count : autoRepeatCount;
            const uint8_t fit = repeat.kind == style::TrackRepeatKind::AutoFit ? 1 : 0;
            bool full = false;
            for (int32_t run = 0; run < runs && !full; ++run)
            {
                for (uint64_t k = 0; k < repeat.tracks.Count(); ++k)
                {
                    // The end of one run and the start of the next are the same line: repeat(2,
                    // [a] 10px [b]) yields the groups [a], [b a], [b] for its two tracks.
                    if (const style::LineNameGroup* group = GroupAt(repeat.lineNames, k))
                        AppendGroup(lineNames[lineNames.Count() - 1], *group);
                    if (!addTrack(repeat.tracks[k], fit))
                    {
                        full = true;
                        break;
                    }
                }
                // After a cut-off run the last line is not the end of the repetition, so the
                // repeat's closing names must not be put on it.
                if (!full)
                    if (const style::LineNameGroup* group = GroupAt(repeat.lineNames, repeat.tracks.Count()))
                        AppendGroup(lineNames[lineNames.Count() - 1], *group);
            }
        }
        if (const style::LineNameGroup* group = GroupAt(templateValue.lineNames, templateValue.entries.Count()))
            AppendGroup(lineNames[lineNames.Count() - 1], *group);
    }

    // Builds the explicit grid of one axis, 0 for rows and any other value for columns. It
    // includes tracks that exist only because the template areas reach past the track list.
    GridLines BuildGridLines(const style::ComputedStyle& style, int32_t axis, int32_t autoRepeatCount)
    {
        const style::GridTemplate& templateValue = axis == 0 ? style.gridTemplateRows : style.gridTemplateColumns;
        GridLines lines;
        if (templateValue.isNone || templateValue.isSubgrid)
            lines.lineNames.PushBack({});
        else
        {
            bool automatic = false;
            for (const style::TrackListEntry& entry : templateValue.entries)
                if (entry.isRepeat && entry.repeat.kind != style::TrackRepeatKind::Count)
                    automatic = true;
            // A caller that passes 0 for a template with an automatic repeat still gets one run;
            // without such a repeat the stored count is 0.
            lines.autoRepeatCount = automatic ? (autoRepeatCount == 0 ? 1 : autoRepeatCount) : 0;
            ExpandGridTemplate(templateValue, lines.autoRepeatCount, lines.tracks, lines.lineNames, &lines.autoFit);
        }
        const uint64_t areaTracks = axis == 0 ? style.gridTemplateAreas.Count() : style.gridTemplateAreasColumns;
        const style::ValueList& autoTracks = axis == 0 ? style.gridAutoRows : style.gridAutoColumns;
        uint64_t implicit = 0;
        // Template areas can need more tracks than the template lists. The extra ones cycle
        // through the auto track sizes from the first: two listed columns, four area columns and
        // auto sizes 50px 80px add 50px and 80px.
        while (lines.tracks.Count() < areaTracks && lines.tracks.Count() < static_cast<uint64_t>(kMaxGridTracks))
        {
            lines.tracks.PushBack(autoTracks.IsEmpty() ? style::TrackSize() : autoTracks[implicit % autoTracks.Count()]);
            lines.lineNames.PushBack({});
            lines.autoFit.PushBack(0);
            ++implicit;
        }
        // Each named area names its edge lines, so "a" can later be resolved through "a-start" and
        // "a-end". The bounds checks skip edges beyond the track limit.
        for (const style::NamedArea& area : style.gridTemplateAreasNamed)
        {
            const uint64_t first = axis == 0 ? area.rowStart : area.columnStart;
            const uint64_t last = axis == 0 ? area.rowEnd : area.columnEnd;
            core::String startName;
            core::String endName;
            core::Format(startName, "{0}-start", area.name.View());
            core::Format(endName, "{0}-end", area.name.View());
            if (first < lines.lineNames.Count())
                lines.lineNames[first].PushBack(std::move(startName));
            if (last < lines.lineNames.Count())
                lines.lineNames[last].PushBack(std::move(endName));
        }
        return lines;
    }

    // Returns exactly lineCount groups: surplus names are dropped and lines left over get empty
    // groups. BuildSubgridLines indexes the result without a check because of this.
    core::Array<style::LineNameGroup> ExpandSubgridNames(const style::GridTemplate& templateValue, uint64_t lineCount)
    {
        core::Array<style::LineNameGroup> groups;
        uint64_t fixedCount = 0;
        const style::TrackRepeat* autoFill = nullptr;
        for (const style::LineNameListEntry& entry : templateValue.subgridLineNames)
        {
            if (!entry.isRepeat)
                ++fixedCount;
            else if (entry.repeat.kind == style::TrackRepeatKind::Count)
                fixedCount += static_cast<uint64_t>(entry.repeat.count) * entry.repeat.lineNames.Count();
            else if (autoFill == nullptr)
                autoFill = &entry.repeat;
        }
        uint64_t automaticRuns = 0;
        // The automatic repeat fills what the other names leave, in whole runs. For six lines, [a]
        // repeat(auto-fill, [b] [c]) [d] has two fixed groups and gets (6 - 2) / 2 = 2 runs: a b c
        // b c d. The comparison also prevents the unsigned subtraction from wrapping.
        if (autoFill != nullptr && !autoFill->lineNames.IsEmpty() && fixedCount < lineCount)
            automaticRuns = (lineCount - fixedCount) / autoFill->lineNames.Count();
        for (const style::LineNameListEntry& entry : templateValue.subgridLineNames)
        {
            if (groups.Count() >= lineCount)
                break;
            if (!entry.isRepeat)
            {
                groups.PushBack(entry.names);
                continue;
            }
            // The address identifies the repeat chosen in the first loop, which works because both
            // loops walk the same array by reference. Any further automatic repeat runs zero
            // times.
            const uint64_t runs = entry.repeat.kind == style::TrackRepeatKind::Count
                                      ? static_cast<uint64_t>(entry.repeat.count)
                                      : (&entry.repeat == autoFill ? automaticRuns : 0);
            for (uint64_t run = 0; run < runs && groups.Count() < lineCount; ++run)
                for (uint64_t g = 0; g < entry.repeat.lineNames.Count() && groups.Count() < lineCount; ++g)
                    groups.PushBack(entry.repeat.lineNames[g]);
        }
        while (groups.Count() < lineCount)
            groups.PushBack({});
        return groups;
    }

    GridLines BuildSubgridLines(const style::ComputedStyle& style, int32_t axis, const GridLines& parent,
                                int32_t parentOffset, int32_t start, int32_t end)
    {
        return BuildSubgridLines(style, axis, parent.lineNames, parentOffset, start, end);
    }

    // The subgrid gets one track per spanned parent track. An empty or reversed span gives no
    // tracks and a single line.
    GridLines BuildSubgridLines(const style::ComputedStyle& style, int32_t axis,
                                const core::Array<style::LineNameGroup>& parentNames, int32_t parentOffset,
                                int32_t start, int32_t end)
    {
        GridLines lines;
        lines.isSubgrid = 1;
        const int64_t n = start < end ? static_cast<int64_t>(end) - start : 0;
        // These tracks are default-valued and only stand for the count; a subgrid has no sizes of
        // its own.
        for (int64_t i = 0; i < n; ++i)
        {
            lines.tracks.PushBack(style::TrackSize());
            lines.autoFit.PushBack(0);
        }
        const style::GridTemplate& templateValue = axis == 0 ? style.gridTemplateRows : style.gridTemplateColumns;
        core::Array<style::LineNameGroup> own = ExpandSubgridNames(templateValue, static_cast<uint64_t>(n + 1));
        for (int64_t i = 0; i <= n; ++i)
        {
            style::LineNameGroup group;
            const int64_t parentIndex = static_cast<int64_t>(start) + i - parentOffset;
            if (parentIndex >= 0 && parentIndex < static_cast<int64_t>(parentNames.Count()))
                group = parentNames[parentIndex];
            // The subgrid's own names are added to the inherited ones, so a line answers to both.
            AppendGroup(group, own[i]);
            lines.lineNames.PushBack(std::move(group));
        }
        for (const style::NamedArea& area : style.gridTemplateAreasNamed)
        {
            const uint64_t first = axis == 0 ? area.rowStart : area.columnStart;
            const uint64_t last = axis == 0 ? area.rowEnd : area.columnEnd;
            core::String startName;
            core::String endName;
            core::Format(startName, "{0}-start", area.name.View());
            core::Format(endName, "{0}-end", area.name.View());
            // Unlike in BuildGridLines, areas add no tracks here. There are n + 1 lines, so n is
            // still valid, and an area reaching past the span keeps just the edge names that fall
            // inside it.
            if (first <= static_cast<uint64_t>(n))
                lines.lineNames[first].PushBack(std::move(startName));
            if (last <= static_cast<uint64_t>(n))
                lines.lineNames[last].PushBack(std::move(endName));
        }
        return lines;
    }

    int32_t GridLines::ResolveLine(const style::GridLine& line, bool isStart) const
    {
        const int64_t count = static_cast<int64_t>(lineNames.Count());
        int64_t integer = line.integer;
        // Positive integers count from the first line, negative ones back from the last. With four
        // lines, 1 gives 0, -1 gives 3, 6 gives 5 after the explicit grid and -5 gives -1 before
        // it.
        if (line.name.IsEmpty())
            return ClampGridIndex(integer > 0 ? integer - 1 : count + integer, -kMaxGridTracks, kMaxGridTracks);
        if (integer == 0)
        {
            // A bare name prefers the matching edge of an area: "a" as a start looks for "a-start"
            // first. Failing that, it means the first line named "a" itself.
            core::String edgeName;
            core::Format(edgeName, isStart ? "{0}-start" : "{0}-end", line.name.View());
            for (int64_t i = 0; i < count; ++i)
                if (GroupHasName(lineNames[i], edgeName))
                    return static_cast<int32_t>(i);
            integer = 1;
        }
        int64_t found = 0;
        if (integer > 0)
        {
            for (int64_t i = 0; i < count; ++i)
                if (GroupHasName(lineNames[i], line.name) && ++found == integer)
                    return static_cast<int32_t>(i);
            // Implicit lines past the end all count as carrying the name. With four lines of which
            // one is named, the third occurrence is 3 + (3 - 1) = 5.
            return ClampGridIndex(count - 1 + (integer - found), -kMaxGridTracks, kMaxGridTracks);
        }
        for (int64_t i = count - 1; i >= 0; --i)
            if (GroupHasName(lineNames[i], line.name) && ++found == -integer)
                return static_cast<int32_t>(i);
        // The same rule before the grid: occurrence -3 with one match found gives -2.
        return ClampGridIndex(integer + found, -kMaxGridTracks, kMaxGridTracks);
    }

    // Finds the other edge of a span starting from the line "from", which may lie outside the
    // explicit grid. An omitted count means 1. The result may reach twice the track limit;
    // ResolveItemPosition clamps it again.
    int32_t GridLines::ResolveSpan(const style::GridLine& line, int32_t from, bool forward) const
    {
        const int64_t count = static_cast<int64_t>(lineNames.Count());
        const int64_t d = line.integer == 0 ? 1 : line.integer;
        if (line.name.IsEmpty())
            return ClampGridIndex(forward ? from + d : from - d, -2 * kMaxGridTracks, 2 * kMaxGridTracks);
        int64_t found = 0;
        if (forward)
        {
            // The search excludes "from" itself, so a span covers at least one track even if its
            // own line has the name.
            for (int64_t i = from < 0 ? 0 : from + 1; i < count; ++i)
                if (GroupHasName(lineNames[i], line.name) && ++found == d)
                    return static_cast<int32_t>(i);
            // Missing occurrences are taken from the implicit lines after both the grid and
            // "from". With four lines, from 1, a span of 2 and one match, the result is 3 + 2 - 1
            // = 4.
            const int64_t base = from > count - 1 ? from : count - 1;
            return ClampGridIndex(base + d - found, -2 * kMaxGridTracks, 2 * kMaxGridTracks);
        }
        for (int64_t i = (from < count ? from : count) - 1; i >= 0; --i)
            if (GroupHasName(lineNames[i], line.name) && ++found == d)
                return static_cast<int32_t>(i);
        return ClampGridIndex((from < 0 ? from : 0) + found - d, -2 * kMaxGridTracks, 2 * kMaxGridTracks);
    }

    GridItemPosition ResolveItemPosition(const GridLines& lines, const style::GridLine& start,
                                         const style::GridLine& end)
    {
        const bool startDefinite = IsGridLineDefinite(start);
        const bool endDefinite = IsGridLineDefinite(end);
        GridItemPosition position;
        if (!startDefinite && !endDefinite)
        {
            // Without a definite line only the span matters, and a span on the start wins over one
            // on the end. A named span has nothing to count from here, so the default span stays.
            const style::GridLine& spanLine = start.isSpan ? start : end;
            if (spanLine.isSpan && spanLine.name.IsEmpty() && spanLine.integer > 0)
                position.span = spanLine.integer > kMaxGridTracks ? kMaxGridTracks : spanLine.integer;
            position.end = position.start + 1;
            return position;
        }
        int64_t s;
        int64_t e;
        if (!startDefinite)
        {
            e = lines.ResolveLine(end, false);
            // The definite end is resolved first because the span is counted back from it; an auto
            // start takes a single track.
            s = start.isSpan ? lines.ResolveSpan(start, static_cast<int32_t>(e), false) : e - 1;
        }
        else if (endDefinite)
        {
            s = lines.ResolveLine(start, true);
            e = lines.ResolveLine(end, false);
            // Reversed lines are swapped and equal lines give one track: 4 / 2 becomes 1 to 3, and
            // 3 / 3 becomes 2 to 3.
            if (e < s)
            {
                const int64_t swap = s;
                s = e;
                e = swap;
            }
            else if (e == s)
                e = s + 1;
        }
        else
        {
            s = lines.ResolveLine(start, true);
            e = end.isSpan ? lines.ResolveSpan(end, static_cast<int32_t>(s), true) : s + 1;
        }
        position.isDefinite = 1;
        // The start stops one short of the limit to leave room for a track after it. The end is
        // then forced past the start, since clamping can collapse the two, for example when an
        // auto start lies before an end at the lowest index. The span is recomputed from the
        // clamped lines.
        position.start = ClampGridIndex(s, -kMaxGridTracks, kMaxGridTracks - 1);
        int64_t clampedEnd = e > kMaxGridTracks ? kMaxGridTracks : e;
        if (clampedEnd < position.start + 1)
            clampedEnd = position.start + 1;
        position.end = static_cast<int32_t>(clampedEnd);
        position.span = position.end - position.start;
        return position;
    }

    // Resolves each edge separately; an empty result means that edge has no grid line. offset
    // shifts explicit line indices to the final grid, whose lines run from 0 to lastLine.
    void ResolveAbsolutePosition(const style::ComputedStyle& style, const GridLines& lines, int32_t axis,
                                 int32_t offset, int32_t lastLine, core::Optional<int32_t>& start,
                                 core::Optional<int32_t>& end)
    {
        start = core::Optional<int32_t>();
        end = core::Optional<int32_t>();
        const style::GridLine& startLine = axis == 0 ? style.gridRowStart : style.gridColumnStart;
        const style::GridLine& endLine = axis == 0 ? style.gridRowEnd : style.gridColumnEnd;
        const bool startDefinite = IsGridLineDefinite(startLine);
        const bool endDefinite = IsGridLineDefinite(endLine);
        bool hasStart = false;
        bool hasEnd = false;
        int64_t s = 0;
        int64_t e = 0;
        if (!startDefinite)
        {
            // A span with no definite opposite line has nothing to count from, so both edges stay
            // empty.
            if (!endDefinite)
                return;
            e = lines.ResolveLine(endLine, false);
            hasEnd = true;
            if (startLine.isSpan)
            {
                s = lines.ResolveSpan(startLine, static_cast<int32_t>(e), false);
                hasStart = true;
            }
        }
        else
        {
            s = lines.ResolveLine(startLine, true);
            hasStart = true;
            if (endDefinite)
            {
                e = lines.ResolveLine(endLine, false);
                hasEnd = true;
            }
            else if (endLine.isSpan)
            {
                e = lines.ResolveSpan(endLine, static_cast<int32_t>(s), true);
                hasEnd = true;
            }
        }
        if (hasStart && hasEnd)
        {
            // Swapping happens before the offset, so start never exceeds end when both are set.
            // Equal lines drop the end instead of covering one track as ResolveItemPosition does:
            // 2 / 2 keeps just the start.
            if (e < s)
            {
                const int64_t swap = s;
                s = e;
                e = swap;
            }
            else if (e == s)
                hasEnd = false;
        }
        if (hasStart && s + offset >= 0 && s + offset <= lastLine)
            start = static_cast<int32_t>(s + offset);
        if (hasEnd && e + offset >= 0 && e + offset <= lastLine)
            end = static_cast<int32_t>(e + offset);
    }
}
