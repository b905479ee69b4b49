/*
 * Computes grid track sizes along one axis and then their positions. SizeGridTracks is the driver:
 * it sets starting sizes from the track definitions, grows base sizes and growth limits from item
 * contributions, hands out free space, resolves flexible tracks and finally stretches auto tracks.
 * The steps communicate through the fields of the track array, so their order matters, and a
 * growth limit means nothing while its infinite flag is set. Growth for items crossing several
 * tracks goes through IncreaseSizesForSpanningItems, which is driven by small phase records.
 * PositionTracks afterwards turns the base sizes into start and end coordinates.
 */
#include "browser/layout/GridTrackSizing.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        using SizingBreadthKind = style::TrackBreadthKind;

        // Amounts at or below this count as fully distributed, so rounding residue cannot keep the
        // sharing loops going.
        constexpr float kGridSizingEpsilon = 0.001f;
        // A large finite number stands for "no limit", so subtracting sizes from it still gives an
        // ordinary number.
        constexpr float kGridSizingInfinity = 1e30f;

        bool IsIntrinsicSizingBreadth(SizingBreadthKind kind) noexcept
        {
            return kind == SizingBreadthKind::MinContent || kind == SizingBreadthKind::MaxContent ||
                   kind == SizingBreadthKind::Auto;
        }

        bool IsFlexibleSizingTrack(const GridTrack& track) noexcept
        {
            return track.size.max.kind == SizingBreadthKind::Flex;
        }

        float SizingTrackFlex(const GridTrack& track) noexcept
        {
            return track.size.max.flex;
        }

        // The tracks an item spans, clamped to the grid.
        struct GridSizingItemRange
        {
            uint32_t first;
            uint32_t last;
            uint32_t Span() const noexcept { return last - first; }
        };

        // The result is always a valid range, possibly empty. With 3 tracks, [1, 9) becomes [1,
        // 3), and a start of 5 with an end of 2 becomes [3, 3), whose span is 0.
        GridSizingItemRange ClampedGridItemRange(const GridSizingItem& item, uint64_t trackCount) noexcept
        {
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(trackCount, UINT32_MAX));
            const uint32_t first = std::min(item.start, count);
            const uint32_t last = std::min(std::max(item.end, first), count);
            return GridSizingItemRange{first, last};
        }

        // The test for more than one track also protects the unsigned subtraction: span 0 would
        // otherwise wrap round to a huge count.
        float SizingGapsWithin(uint32_t span, float gap) noexcept
        {
            return span > 1 ? gap * static_cast<float>(span - 1) : 0.0f;
        }

        // The min-content (limitMaxContent false) or max-content contribution,
        // limited by the spanned tracks' fixed limits and floored by the
        // minimum contribution.
        float LimitedGridContribution(const GridSizingItem& item, const core::Array<GridTrack>& tracks, float gap,
                                      float minimum, bool maxContent)
        {
            float contribution = maxContent ? item.maxContentContribution : item.minContentContribution;
            const GridSizingItemRange range = ClampedGridItemRange(item, tracks.Count());
            // An item with no track in the grid must not count as "all fixed", or its contribution
            // would be capped at a limit of 0.
            bool allFixed = range.Span() > 0;
            float limit = SizingGapsWithin(range.Span(), gap);
            for (uint32_t t = range.first; t < range.last && allFixed; ++t)
            {
                const style::TrackSize& size = tracks[t].size;
                if (size.isFitContent)
                    limit += size.fitContentLimit.value;
                else if (size.max.kind == SizingBreadthKind::Length)
                    limit += size.max.length.value;
                else
                    allFixed = false;
            }
            // The cap applies only if every spanned track has a fixed limit, and the floor comes
            // last so that it wins. Two tracks limited to 100 with a gap of 10 cap a max-content
            // of 300 at 210, but a minimum of 250 still yields 250.
            if (allFixed)
                contribution = std::min(contribution, limit);
            return std::max(contribution, minimum);
        }

        // Translates the contribution code of a sizing phase. Codes 1 and 3 are the limited forms
        // of 2 and 4, and 0 is the minimum contribution the caller has already worked out.
        float GridPhaseContribution(const GridSizingItem& item, const core::Array<GridTrack>& tracks, float gap,
                                    float minimum, uint8_t kind)
        {
            switch (kind)
            {
            case 0:
                return minimum;
            case 1:
                return LimitedGridContribution(item, tracks, gap, minimum, false);
            case 2:
                return item.minContentContribution;
            case 3:
                return LimitedGridContribution(item, tracks, gap, minimum, true);
            default:
                return item.maxContentContribution;
            }
        }

        // Chooses which tracks may go on growing once the affected ones have reached their limits:
        // code 0 takes any intrinsic maximum, 1 only max-content or auto maximums, and other
        // values take every track.
        bool GridTrackGrowsBeyondLimits(const GridTrack& track, uint8_t beyondLimits) noexcept
        {
            if (beyondLimits == 0)
                return IsIntrinsicSizingBreadth(track.size.max.kind);
            if (beyondLimits == 1)
                return track.size.max.kind == SizingBreadthKind::MaxContent ||
                       track.size.max.kind == SizingBreadthKind::Auto;
            return true;
        }

        // The phase filters.
        bool SizingMinIsIntrinsic(const GridTrack& t)
        {
            return IsIntrinsicSizingBreadth(t.size.min.kind);
        }
        // Auto is left out here, unlike in the intrinsic filter, so auto minimums do not receive
        // the full min-content contribution in this phase.
        bool SizingMinIsContentSized(const GridTrack& t)
        {
            return t.size.min.kind == SizingBreadthKind::MinContent || t.size.min.kind == SizingBreadthKind::MaxContent;
        }
        bool SizingMinIsMaxContentOrAuto(const GridTrack& t)
        {
            return t.size.min.kind == SizingBreadthKind::MaxContent || t.size.min.kind == SizingBreadthKind::Auto;
        }
        bool SizingMinIsMaxContent(const GridTrack& t)
        {
            return t.size.min.kind == SizingBreadthKind::MaxContent;
        }
        bool SizingMaxIsIntrinsic(const GridTrack& t)
        {
            return IsIntrinsicSizingBreadth(t.size.max.kind);
        }
        bool SizingMaxIsMaxContentOrAuto(const GridTrack& t)
        {
            return t.size.max.kind == SizingBreadthKind::MaxContent || t.size.max.kind == SizingBreadthKind::Auto;
        }
        // The flexible variants add the test for a flexible maximum, so an item crossing both
        // fixed and flexible tracks grows only the flexible ones.
        bool FlexibleMinIsIntrinsic(const GridTrack& t)
        {
            return !t.isCollapsed && IsFlexibleSizingTrack(t) && SizingMinIsIntrinsic(t);
        }
        bool FlexibleMinIsContentSized(const GridTrack& t)
        {
            return !t.isCollapsed && IsFlexibleSizingTrack(t) && SizingMinIsContentSized(t);
        }
        bool FlexibleMinIsMaxContentOrAuto(const GridTrack& t)
        {
            return !t.isCollapsed && IsFlexibleSizingTrack(t) && SizingMinIsMaxContentOrAuto(t);
        }
        bool FlexibleMinIsMaxContent(const GridTrack& t)
        {
            return !t.isCollapsed && IsFlexibleSizingTrack(t) && SizingMinIsMaxContent(t);
        }

        // The arguments are positional small integers, so a swapped pair still compiles. Their
        // order is: affects growth limits, contribution code, beyond-limits code, mark as
        // infinitely growable, weight by flex factor.
        SizingPhase MakeGridSizingPhase(bool (*filter)(const GridTrack&), uint8_t affects, uint8_t contribution,
                                        uint8_t beyond, uint8_t markGrowable, uint8_t flexWeighted)
        {
            SizingPhase phase;
            phase.filter = filter;
            phase.affectsGrowthLimits = affects;
            phase.contribution = contribution;
            phase.beyondLimits = beyond;
            phase.markInfinitelyGrowable = markGrowable;
            phase.flexWeighted = flexWeighted;
            return phase;
        }

        // Restores the rule that a finite growth limit is not below the base size. It has to run
        // after base sizes grow and before growth limits are used to measure what an item still
        // lacks.
        void RaiseSizingGrowthLimits(core::Array<GridTrack>& tracks) noexcept
        {
            for (GridTrack& track : tracks)
                if (!track.growthLimitInfinite && track.growthLimit < track.baseSize)
                    track.growthLimit = track.baseSize;
        }

        // Step 1: initial base sizes and growth limits.
        void InitialiseSizingTracks(core::Array<GridTrack>& tracks) noexcept
        {
            for (GridTrack& track : tracks)
            {
                track.infinitelyGrowable = 0;
                // A collapsed track gets zero sizes and a finite limit, so sums over all tracks
                // can include it without effect.
                if (track.isCollapsed)
                {
                    track.baseSize = 0;
                    track.growthLimit = 0;
                    track.growthLimitInfinite = 0;
                    continue;
                }
                const style::TrackSize& size = track.size;
                track.baseSize =
                    size.min.kind == SizingBreadthKind::Length ? std::max(0.0f, size.min.length.value) : 0.0f;
                // Every maximum that is not a length, flexible ones included, starts out infinite.
                // The 0 stored as its limit is only a filler, so the flag has to be read first.
                track.growthLimitInfinite = size.max.kind != SizingBreadthKind::Length ? 1 : 0;
                // The minimum wins over a smaller maximum: with a minimum of 200 and a maximum of
                // 100, both base size and limit become 200.
                track.growthLimit = track.growthLimitInfinite ? 0.0f : std::max(track.baseSize, size.max.length.value);
            }
        }

        // Step 3: items of span 1, grouped by their track.
        void SizeTracksForSingleSpans(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                      const core::Array<float>& minimums, float gap, GridSizingMode mode)
        {
            const uint64_t count = tracks.Count();
            // Items of span 1 listed per track: a counting sort keeps item order.
            core::Array<uint32_t> firstOfTrack;
            // The extra entry lets the items of track t be read as the range from entry t to entry
            // t + 1, for the last track too.
            firstOfTrack.Resize(count + 1);
            for (uint64_t t = 0; t <= count; ++t)
                firstOfTrack[t] = 0;
            for (const GridSizingItem& item : items)
            {
                const GridSizingItemRange range = ClampedGridItemRange(item, count);
                // Counting one slot to the right makes the running sum yield start indexes. Items
                // on tracks 0, 2 and 2 of three give 0, 1, 0, 2, which sums to 0, 1, 1, 3: track 1
                // is empty and track 2 owns positions 1 and 2.
                if (range.Span() == 1)
                    ++firstOfTrack[range.first + 1];
            }
            for (uint64_t t = 0; t < count; ++t)
                firstOfTrack[t + 1] += firstOfTrack[t];
            core::Array<uint32_t> byTrack;
            byTrack.Resize(firstOfTrack[count]);
            core::Array<uint32_t> fill;
            fill.Resize(count);
            // The write positions are a copy because the original start indexes are needed again
            // in the sizing loop.
            for (uint64_t t = 0; t < count; ++t)
                fill[t] = firstOfTrack[t];
            for (uint64_t i = 0; i < items.Count(); ++i)
            {
                const GridSizingItemRange range = ClampedGridItemRange(items[i], count);
                if (range.Span() == 1)
                    byTrack[fill[range.first]++] = static_cast<uint32_t>(i);
            }

            const bool constrained = mode != GridSizingMode::Normal;
            for (uint64_t t = 0; t < count; ++t)
            {
                GridTrack& track = tracks[t];
                const SizingBreadthKind minKind = track.size.min.kind;
                const SizingBreadthKind maxKind = track.size.max.kind;
                const bool intrinsicMin = IsIntrinsicSizingBreadth(minKind);
                const bool intrinsicMax = IsIntrinsicSizingBreadth(maxKind);
                // Flexible tracks are skipped even when they hold items of span 1. Those items are
                // flagged as crossing a flexible track and are handled by
                // SizeTracksForFlexibleItems.
                if (track.isCollapsed || IsFlexibleSizingTrack(track) || !(intrinsicMin || intrinsicMax))
                    continue;
                // Without items the maxima below would keep their hugely negative starting value
                // and end up in the growth limit.
                if (firstOfTrack[t] == firstOfTrack[t + 1])
                    continue;
                float h = -kGridSizingInfinity;
                float m = -kGridSizingInfinity;
                for (uint32_t k = firstOfTrack[t]; k < firstOfTrack[t + 1]; ++k)
                {
                    const GridSizingItem& item = items[byTrack[k]];
                    const float minimum = minimums[byTrack[k]];
                    // An auto minimum normally uses the minimum contribution. Under a min-content
                    // or max-content constraint it uses the limited min-content contribution,
                    // which is at least as large.
                    if (minKind == SizingBreadthKind::MinContent)
                        h = std::max(h, item.minContentContribution);
                    else if (minKind == SizingBreadthKind::MaxContent)
                        h = std::max(h, item.maxContentContribution);
                    else if (minKind == SizingBreadthKind::Auto)
                        h = std::max(h, constrained ? std::max(minimum, LimitedGridContribution(item, tracks, gap,
                                                                                                minimum, false))
                                                    : minimum);
                    if (maxKind == SizingBreadthKind::MinContent)
                        m = std::max(m, item.minContentContribution);
                    else if (maxKind == SizingBreadthKind::MaxContent || maxKind == SizingBreadthKind::Auto)
                        m = std::max(m, item.maxContentContribution);
                }
                if (intrinsicMin)
                    track.baseSize = std::max(0.0f, h);
                if (intrinsicMax)
                {
                    // Fit-content caps the limit, not the base size. With a limit of 250, a
                    // max-content of 400 gives 250. If an intrinsic minimum had made the base size
                    // 300, the check at the end of the loop body would raise the growth limit to
                    // 300.
                    track.growthLimit = track.size.isFitContent ? std::min(m, track.size.fitContentLimit.value) : m;
                    track.growthLimitInfinite = 0;
                }
                if (!track.growthLimitInfinite && track.growthLimit < track.baseSize)
                    track.growthLimit = track.baseSize;
            }
        }

        // Step 4: items of each span from 2 up that cross no flexible track.
        void SizeTracksForSpanningItems(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                        const core::Array<float>& minimums, const core::Array<uint8_t>& spansFlexible,
                                        float gap, GridSizingMode mode)
        {
            // Under a sizing constraint the first phase uses the limited min-content contribution
            // instead of the plain minimum.
            const uint8_t minimumKind = mode == GridSizingMode::Normal ? 0 : 1;
            // The order counts: each phase measures its items against base sizes the earlier
            // phases have already raised, so it adds only what is still lacking.
            const SizingPhase basePhases[] = {
                MakeGridSizingPhase(SizingMinIsIntrinsic, 0, minimumKind, 0, 0, 0),
                MakeGridSizingPhase(SizingMinIsContentSized, 0, 2, 0, 0, 0),
                MakeGridSizingPhase(SizingMinIsMaxContentOrAuto, 0, 3, 1, 0, 0),
                MakeGridSizingPhase(SizingMinIsMaxContent, 0, 4, 1, 0, 0),
            };
            // The first of these marks tracks whose limit was infinite as infinitely growable, so
            // the second can raise them further without being stopped by the limit just set.
            const SizingPhase limitPhases[] = {
                MakeGridSizingPhase(SizingMaxIsIntrinsic, 1, 2, 2, 1, 0),
                MakeGridSizingPhase(SizingMaxIsMaxContentOrAuto, 1, 4, 2, 0, 0),
            };

            // Items of span 2 and more, ordered by span and then by item order.
            core::Array<uint32_t> spanning;
            for (uint64_t i = 0; i < items.Count(); ++i)
                if (!spansFlexible[i] && ClampedGridItemRange(items[i], tracks.Count()).Span() >= 2)
                    spanning.PushBack(static_cast<uint32_t>(i));
            // Smaller spans go first so that wider items find tracks already grown and add only
            // the rest. A stable sort keeps item order within a span.
            std::stable_sort(spanning.begin(), spanning.end(), [&](uint32_t a, uint32_t b) {
                return ClampedGridItemRange(items[a], tracks.Count()).Span() <
                       ClampedGridItemRange(items[b], tracks.Count()).Span();
            });

            core::Array<uint32_t> group;
            for (uint64_t k = 0; k < spanning.Count();)
            {
                const uint32_t span = ClampedGridItemRange(items[spanning[k]], tracks.Count()).Span();
                group.Clear();
                // Items of equal span are handed over together, because the increases of one group
                // are combined by maximum and not added up.
                while (k < spanning.Count() && ClampedGridItemRange(items[spanning[k]], tracks.Count()).Span() == span)
                    group.PushBack(spanning[k++]);
                for (uint32_t p = 0; p < 4; ++p)
                {
                    // This phase, with the limited max-content contribution, applies only while
                    // sizing under a max-content constraint.
                    if (p == 2 && mode != GridSizingMode::MaxContentConstraint)
                        continue;
                    IncreaseSizesForSpanningItems(tracks, items, minimums, group, basePhases[p], gap);
                }
                RaiseSizingGrowthLimits(tracks);
                for (const SizingPhase& phase : limitPhases)
                    IncreaseSizesForSpanningItems(tracks, items, minimums, group, phase, gap);
                // The mark is meant for the second limit phase of the same span. Left set, it
                // would lift the limits for wider items as well.
                for (GridTrack& track : tracks)
                    track.infinitelyGrowable = 0;
            }
        }

        // Step 5: items crossing flexible tracks, by flex factors.
        void SizeTracksForFlexibleItems(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                        const core::Array<float>& minimums, const core::Array<uint8_t>& spansFlexible,
                                        float gap, GridSizingMode mode)
        {
            // Items of all spans, 1 included, form one group here, so no order by span is needed.
            // There are no growth limit phases, because flexible maximums keep an infinite limit
            // until SizeGridTracks resolves it.
            core::Array<uint32_t> group;
            for (uint64_t i = 0; i < items.Count(); ++i)
                if (spansFlexible[i])
                    group.PushBack(static_cast<uint32_t>(i));
            if (group.IsEmpty())
                return;
            const uint8_t minimumKind = mode == GridSizingMode::Normal ? 0 : 1;
            const SizingPhase phases[] = {
                MakeGridSizingPhase(FlexibleMinIsIntrinsic, 0, minimumKind, 0, 0, 1),
                MakeGridSizingPhase(FlexibleMinIsContentSized, 0, 2, 0, 0, 1),
                MakeGridSizingPhase(FlexibleMinIsMaxContentOrAuto, 0, 3, 0, 0, 1),
                MakeGridSizingPhase(FlexibleMinIsMaxContent, 0, 4, 0, 0, 1),
            };
            for (uint32_t p = 0; p < 4; ++p)
            {
                if (p == 2 && mode != GridSizingMode::MaxContentConstraint)
                    continue;
                IncreaseSizesForSpanningItems(tracks, items, minimums, group, phases[p], gap);
            }
        }

        // Step 7 with an available size: free space in equal shares up to each track's limit.
        void MaximiseGridTracksInto(core::Array<GridTrack>& tracks, float free)
        {
            for (GridTrack& track : tracks)
            {
                track.plannedIncrease = 0;
                track.frozen = track.isCollapsed;
            }
            // The starting value only lets the first round run. Later rounds stop once one has
            // handed out next to nothing.
            float lastRound = kGridSizingInfinity;
            while (free > kGridSizingEpsilon && lastRound > kGridSizingEpsilon)
            {
                uint64_t unfrozen = 0;
                for (const GridTrack& track : tracks)
                    unfrozen += track.frozen ? 0 : 1;
                if (unfrozen == 0)
                    break;
                // Equal shares are repeated until the space or the headroom is used up. With 100
                // free and headrooms of 20 and 200, the first round gives 20 and 50, and the
                // second gives the remaining 30 to the second track, which ends with 80.
                const float share = free / static_cast<float>(unfrozen);
                lastRound = 0;
                for (GridTrack& track : tracks)
                {
                    if (track.frozen)
                        continue;
                    // The limit is read without looking at the infinite flag, so this must not run
                    // before growth limits have been made finite.
                    float cap = track.growthLimit;
                    if (track.size.isFitContent)
                        cap = std::min(cap, std::max(track.baseSize, track.size.fitContentLimit.value));
                    const float d = std::max(0.0f, std::min(share, cap - track.baseSize - track.plannedIncrease));
                    track.plannedIncrease += d;
                    // Taking less than its share means a track has reached its cap. Freezing it
                    // leaves the rest of the space to the others in the next round.
                    if (d < share)
                        track.frozen = 1;
                    lastRound += d;
                }
                free -= lastRound;
            }
            // Increases are added only at the end, since the headroom above is measured from the
            // unchanged base size plus the planned increase.
            for (GridTrack& track : tracks)
                track.baseSize += track.plannedIncrease;
        }

        void ApplySizingFrSize(core::Array<GridTrack>& tracks, float fr) noexcept
        {
            for (GridTrack& track : tracks)
            {
                if (track.isCollapsed || !IsFlexibleSizingTrack(track))
                    continue;
                // A track never shrinks: with an fr size of 50 and a factor of 2 it would get 100,
                // but a base size of 120 stays 120.
                track.baseSize = std::max(track.baseSize, fr * SizingTrackFlex(track));
                if (!track.growthLimitInfinite && track.growthLimit < track.baseSize)
                    track.growthLimit = track.baseSize;
            }
        }

        // Step 8.
        void ExpandFlexibleSizingTracks(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                        const core::Array<uint8_t>& spansFlexible, float gap,
                                        core::Optional<float> availableSize, core::Optional<float> minimumSize,
                                        GridSizingMode mode)
        {
            // Under a min-content constraint flexible tracks keep the base size their items gave
            // them.
            if (mode == GridSizingMode::MinContentConstraint)
                return;
            bool anyFlexible = false;
            for (const GridTrack& track : tracks)
                anyFlexible = anyFlexible || (!track.isCollapsed && IsFlexibleSizingTrack(track));
            if (!anyFlexible)
                return;
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(tracks.Count(), UINT32_MAX));
            float fr = 0;
            if (mode == GridSizingMode::Normal && availableSize)
            {
                // With no space left the fr size stays 0 and flexible tracks keep their base
                // sizes.
                if (availableSize.Value() - UsedTrackSize(tracks, gap) > 0)
                    fr = FindFrSize(tracks, 0, count, availableSize.Value(), gap);
            }
            else
            {
                // Without a definite size to fill, the fr size is the largest any track or item
                // asks for. A base size of 120 with factor 2 asks for 60. Factors up to 1 do not
                // divide, so 60 with factor 0.5 also asks for 60, not 120.
                for (const GridTrack& track : tracks)
                {
                    if (track.isCollapsed || !IsFlexibleSizingTrack(track))
                        continue;
                    const float flex = SizingTrackFlex(track);
                    fr = std::max(fr, flex > 1 ? track.baseSize / flex : track.baseSize);
                }
                for (uint64_t i = 0; i < items.Count(); ++i)
                {
                    if (!spansFlexible[i])
                        continue;
                    const GridSizingItemRange range = ClampedGridItemRange(items[i], tracks.Count());
                    // Each item crossing flexible tracks asks for the fr size at which the tracks
                    // it spans would just hold its max-content contribution.
                    fr =
                        std::max(fr, FindFrSize(tracks, range.first, range.last, items[i].maxContentContribution, gap));
                }
                if (mode == GridSizingMode::Normal && minimumSize)
                {
                    // The trial copy shows how large the grid would become without touching the
                    // real base sizes, which FindFrSize still needs if the minimum size is not
                    // met.
                    core::Array<GridTrack> trial(tracks);
                    ApplySizingFrSize(trial, fr);
                    if (minimumSize.Value() > UsedTrackSize(trial, gap))
                        fr = FindFrSize(tracks, 0, count, minimumSize.Value(), gap);
                }
            }
            ApplySizingFrSize(tracks, fr);
        }

        // Step 9.
        void StretchAutoSizingTracks(core::Array<GridTrack>& tracks, float gap, float size)
        {
            const float free = size - UsedTrackSize(tracks, gap);
            // Written as a negated comparison so that a value that is not a number also returns
            // here.
            if (!(free > 0))
                return;
            uint64_t n = 0;
            for (const GridTrack& track : tracks)
                if (!track.isCollapsed && !track.size.isFitContent && track.size.max.kind == SizingBreadthKind::Auto)
                    ++n;
            if (n == 0)
                return;
            // Auto tracks share the space equally whatever their size: 90 free over three of them
            // adds 30 to each.
            const float share = free / static_cast<float>(n);
            for (GridTrack& track : tracks)
                if (!track.isCollapsed && !track.size.isFitContent && track.size.max.kind == SizingBreadthKind::Auto)
                {
                    track.baseSize += share;
                    if (!track.growthLimitInfinite && track.growthLimit < track.baseSize)
                        track.growthLimit = track.baseSize;
                }
        }
    }

    // Picks the smallest size an item insists on. A definite preferred size uses the min-content
    // contribution, and an explicit minimum size uses its own contribution. Only an automatic
    // minimum depends on the spanned tracks. It reads track definitions and not computed sizes, so
    // it can run before any sizing step.
    float MinimumContribution(const GridSizingItem& item, const core::Array<GridTrack>& tracks, float gap)
    {
        if (item.preferredSizeIsDefinite)
            return item.minContentContribution;
        if (!item.minSizeIsAuto)
            return item.minSizeContribution;
        const GridSizingItemRange range = ClampedGridItemRange(item, tracks.Count());
        bool anyAutoMin = false;
        bool allFixedMax = true;
        float fixedSum = SizingGapsWithin(range.Span(), gap);
        for (uint32_t t = range.first; t < range.last; ++t)
        {
            const style::TrackSize& size = tracks[t].size;
            anyAutoMin = anyAutoMin || size.min.kind == SizingBreadthKind::Auto;
            if (size.max.kind == SizingBreadthKind::Length)
                fixedSum += size.max.length.value;
            else
                allFixedMax = false;
        }
        // Here content does not count, only the item's empty outer size. An item with no track in
        // the grid also returns here, because no auto minimum was found.
        if (item.isScrollContainer || !anyAutoMin)
            return item.emptyOuterSize;
        // Fixed maximums cap the content size, but not below the empty outer size. Tracks of 50
        // and 60 with a gap of 10 cap a content minimum of 180 at 120.
        if (allFixedMax)
            return std::min(item.contentBasedMinimum, std::max(item.emptyOuterSize, fixedSum));
        return item.contentBasedMinimum;
    }

    // Runs one phase for a group of items. Each item plans its increases against the same
    // unchanged sizes, a track keeps the largest plan, and sizes change only after the last item,
    // so the order within the group does not affect the result.
    void IncreaseSizesForSpanningItems(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                       const core::Array<float>& contributions, const core::Array<uint32_t>& group,
                                       const SizingPhase& phase, float gap)
    {
        // The mark tells a track that an item asked to grow from one left alone. Without it,
        // untouched infinite growth limits would be turned into finite ones at the end.
        core::Array<uint8_t> marked;
        marked.Resize(tracks.Count());
        for (uint64_t t = 0; t < tracks.Count(); ++t)
        {
            tracks[t].itemIncurredIncrease = 0;
            marked[t] = 0;
        }
        core::Array<uint32_t> affected;
        core::Array<uint32_t> beyond;
        for (uint32_t index : group)
        {
            if (index >= items.Count())
                continue;
            const GridSizingItem& item = items[index];
            const GridSizingItemRange range = ClampedGridItemRange(item, tracks.Count());
            affected.Clear();
            for (uint32_t t = range.first; t < range.last; ++t)
                if (!tracks[t].isCollapsed && (phase.filter == nullptr || phase.filter(tracks[t])))
                    affected.PushBack(t);
            if (affected.IsEmpty())
                continue;

            // What the item already has is measured over all tracks it spans plus their gaps, not
            // just over the affected ones that will receive the increase.
            float size = SizingGapsWithin(range.Span(), gap);
            for (uint32_t t = range.first; t < range.last; ++t)
            {
                const GridTrack& track = tracks[t];
                // An infinite growth limit has no usable value, so the base size stands in for it.
                size += phase.affectsGrowthLimits && !track.growthLimitInfinite ? track.growthLimit : track.baseSize;
            }
            const float minimum = index < contributions.Count() ? contributions[index] : 0.0f;
            const float extra = GridPhaseContribution(item, tracks, gap, minimum, phase.contribution) - size;
            if (!(extra > 0))
                continue;

            if (!phase.flexWeighted)
            {
                // Planned increases belong to one item and must be cleared for the next. The two
                // distribution calls below build on each other, so they are not cleared in
                // between.
                for (uint32_t t : affected)
                    tracks[t].plannedIncrease = 0;
                // Space goes first to tracks still below their limits. Only what they cannot take
                // is spread beyond the limits.
                const float remaining = DistributeExtraSpace(tracks, affected, extra, phase.affectsGrowthLimits, true);
                if (remaining > kGridSizingEpsilon)
                {
                    beyond.Clear();
                    for (uint32_t t : affected)
                        if (GridTrackGrowsBeyondLimits(tracks[t], phase.beyondLimits))
                            beyond.PushBack(t);
                    // If no affected track may exceed its limit under this phase's rule, all of
                    // them share the remainder, so the item's need is still met.
                    DistributeExtraSpace(tracks, beyond.IsEmpty() ? affected : beyond, remaining,
                                         phase.affectsGrowthLimits, false);
                }
            }
            else
            {
                float flexSum = 0;
                for (uint32_t t : affected)
                    flexSum += SizingTrackFlex(tracks[t]);
                const float count = static_cast<float>(affected.Count());
                for (uint32_t t : affected)
                {
                    const float flex = SizingTrackFlex(tracks[t]);
                    // Factors adding up to 1 or more split the space in proportion: 100 over
                    // factors 1 and 3 gives 25 and 75. Below 1, the unclaimed part is shared
                    // equally: with 0.2 and 0.3 the tracks get 20 + 25 and 30 + 25, again 100 in
                    // all, and factors of 0 cause no division by zero.
                    tracks[t].plannedIncrease =
                        flexSum >= 1 ? extra * flex / flexSum : extra * flex + extra * (1 - flexSum) / count;
                }
            }
            for (uint32_t t : affected)
            {
                // The maximum is kept, not the sum: if one item needs 30 more and another 50, the
                // track grows by 50, which serves both.
                tracks[t].itemIncurredIncrease = std::max(tracks[t].itemIncurredIncrease, tracks[t].plannedIncrease);
                marked[t] = 1;
            }
        }

        for (uint64_t t = 0; t < tracks.Count(); ++t)
        {
            if (!marked[t])
                continue;
            GridTrack& track = tracks[t];
            if (!phase.affectsGrowthLimits)
                track.baseSize += track.itemIncurredIncrease;
            else if (track.growthLimitInfinite)
            {
                // The first finite limit is built on the base size, the same value that stood in
                // for it when the lack was measured.
                track.growthLimit = track.baseSize + track.itemIncurredIncrease;
                track.growthLimitInfinite = 0;
                if (phase.markInfinitelyGrowable)
                    track.infinitelyGrowable = 1;
            }
            else
                track.growthLimit += track.itemIncurredIncrease;
        }
    }

    // Adds equal shares to the planned increases already in the tracks and returns what could not
    // be placed. The caller has to clear the plans first if it wants a fresh start. With 60 to
    // give and two tracks of base size 10 and limit 30, each takes 20 and 20 comes back.
    float DistributeExtraSpace(core::Array<GridTrack>& tracks, const core::Array<uint32_t>& list, float extra,
                               bool affectsGrowthLimits, bool upToLimits)
    {
        // Tracks frozen by an earlier call must be released, or the pass beyond the limits would
        // find nothing to grow.
        for (uint32_t t : list)
            tracks[t].frozen = 0;
        while (extra > kGridSizingEpsilon && !list.IsEmpty())
        {
            uint64_t unfrozen = 0;
            for (uint32_t t : list)
                unfrozen += tracks[t].frozen ? 0 : 1;
            if (unfrozen == 0)
                break;
            const float share = extra / static_cast<float>(unfrozen);
            float given = 0;
            for (uint32_t t : list)
            {
                GridTrack& track = tracks[t];
                if (track.frozen)
                    continue;
                // The fit-content limit never lies below the base size, so headroom is not
                // negative before any increase is planned. The value is used only for tracks
                // flagged as fit-content.
                const float fitLimit = std::max(track.baseSize, track.size.fitContentLimit.value);
                float d;
                if (upToLimits)
                {
                    // The infinitely growable mark counts only while growth limits are being
                    // raised. Base sizes still stop at a finite limit.
                    float limit = track.growthLimitInfinite || (affectsGrowthLimits && track.infinitelyGrowable)
                                      ? kGridSizingInfinity
                                      : track.growthLimit;
                    if (track.size.isFitContent)
                        limit = std::min(limit, fitLimit);
                    // Headroom is measured from the value being grown, which is the growth limit
                    // itself in the limit phases, so a finite limit leaves no room unless the
                    // track is marked infinitely growable.
                    const float current =
                        affectsGrowthLimits && !track.growthLimitInfinite ? track.growthLimit : track.baseSize;
                    d = std::max(0.0f, std::min(share, limit - current - track.plannedIncrease));
                }
                else if (!affectsGrowthLimits && track.size.isFitContent)
                    d = std::max(0.0f, std::min(share, fitLimit - track.baseSize - track.plannedIncrease));
                else
                    d = share;
                track.plannedIncrease += d;
                if (d < share)
                    track.frozen = 1;
                given += d;
            }
            extra -= given;
            // A round that gives nothing noticeable would repeat without progress, so the
            // remainder is returned instead.
            if (given <= kGridSizingEpsilon)
                break;
        }
        return extra;
    }

    // Finds the size of one fr at which the tracks in [start, end) fill the given space. A track
    // whose base size exceeds its share is treated as fixed, and the division is repeated without
    // it.
    float FindFrSize(const core::Array<GridTrack>& tracks, uint32_t start, uint32_t end, float space, float gap)
    {
        end = static_cast<uint32_t>(std::min<uint64_t>(end, tracks.Count()));
        start = std::min(start, end);
        core::Array<uint8_t> inflexible;
        inflexible.Resize(end - start);
        uint32_t present = 0;
        for (uint32_t t = start; t < end; ++t)
        {
            inflexible[t - start] = tracks[t].isCollapsed || !IsFlexibleSizingTrack(tracks[t]) ? 1 : 0;
            present += tracks[t].isCollapsed ? 0 : 1;
        }
        // Collapsed tracks take no gap, so only the present ones count here. Their base size is 0,
        // so adding them to the fixed sum below changes nothing.
        const float leftover = space - SizingGapsWithin(present, gap);
        float hypothetical = 0;
        for (;;)
        {
            float fixed = 0;
            float flexSum = 0;
            for (uint32_t t = start; t < end; ++t)
            {
                if (inflexible[t - start])
                    fixed += tracks[t].baseSize;
                else
                    flexSum += SizingTrackFlex(tracks[t]);
            }
            // Dividing by at least 1 keeps small factors from filling all the space: a lone track
            // of factor 0.5 in 200 yields an fr size of 200 and so a width of 100.
            hypothetical = (leftover - fixed) / std::max(1.0f, flexSum);
            bool changed = false;
            // Two 1fr tracks in 300 with base sizes 200 and 0 first yield 150. The first exceeds
            // that and becomes fixed, and the next round yields 100. Each repeat fixes at least
            // one more track, so the loop ends.
            for (uint32_t t = start; t < end; ++t)
                if (!inflexible[t - start] && tracks[t].baseSize > hypothetical * SizingTrackFlex(tracks[t]))
                {
                    inflexible[t - start] = 1;
                    changed = true;
                }
            if (!changed)
                break;
        }
        // Fixed tracks larger than the space make the result negative, which is reported as 0.
        return std::max(0.0f, hypothetical);
    }

    float UsedTrackSize(const core::Array<GridTrack>& tracks, float gap)
    {
        float sum = 0;
        uint32_t present = 0;
        for (const GridTrack& track : tracks)
        {
            if (track.isCollapsed)
                continue;
            sum += track.baseSize;
            ++present;
        }
        return sum + SizingGapsWithin(present, gap);
    }

    void SizeGridTracks(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items, float gap,
                        core::Optional<float> availableSize, core::Optional<float> minimumSize, GridSizingMode mode,
                        bool stretchAutoTracks)
    {
        // All sizes and flags from an earlier run are reset here, so the same tracks can be sized
        // again with other items or another mode.
        InitialiseSizingTracks(tracks);

        core::Array<uint8_t> spansFlexible;
        core::Array<float> minimums;
        spansFlexible.Resize(items.Count());
        minimums.Resize(items.Count());
        for (uint64_t i = 0; i < items.Count(); ++i)
        {
            const GridSizingItemRange range = ClampedGridItemRange(items[i], tracks.Count());
            uint8_t flexible = 0;
            // A collapsed flexible track does not count, so an item whose flexible tracks are all
            // collapsed is sized with the ordinary ones.
            for (uint32_t t = range.first; t < range.last && !flexible; ++t)
                flexible = !tracks[t].isCollapsed && IsFlexibleSizingTrack(tracks[t]) ? 1 : 0;
            spansFlexible[i] = flexible;
            minimums[i] = MinimumContribution(items[i], tracks, gap);
        }

        // Single-track items come first, then wider ones, and items crossing flexible tracks last,
        // because each step only adds what the sizes reached so far do not cover.
        SizeTracksForSingleSpans(tracks, items, minimums, gap, mode);
        SizeTracksForSpanningItems(tracks, items, minimums, spansFlexible, gap, mode);
        SizeTracksForFlexibleItems(tracks, items, minimums, spansFlexible, gap, mode);

        // Step 6.
        for (GridTrack& track : tracks)
        {
            // Limits still infinite belong to tracks that no item gave a limit, such as flexible
            // ones. They must become finite now, since the steps below read the limit without its
            // flag.
            if (track.growthLimitInfinite)
            {
                track.growthLimit = track.baseSize;
                track.growthLimitInfinite = 0;
            }
            track.growthLimit = std::max(track.growthLimit, track.baseSize);
        }

        // Step 7: maximise.
        if (mode == GridSizingMode::MaxContentConstraint || (mode == GridSizingMode::Normal && !availableSize))
        {
            // With unlimited space every track can simply reach its limit, so nothing has to be
            // shared.
            for (GridTrack& track : tracks)
                track.baseSize = track.growthLimit;
        }
        else if (mode == GridSizingMode::Normal)
        {
            // The available size is present here, because the branch above took the normal mode
            // without one. Under a min-content constraint neither branch runs and base sizes stay
            // as they are.
            const float free = availableSize.Value() - UsedTrackSize(tracks, gap);
            if (free > 0)
                MaximiseGridTracksInto(tracks, free);
        }

        // Flexible tracks come after maximising, so they get only the space the other tracks left.
        ExpandFlexibleSizingTracks(tracks, items, spansFlexible, gap, availableSize, minimumSize, mode);

        // Stretching comes last and uses what flexible tracks did not take. The minimum size is
        // filled only when there is no available size.
        if (stretchAutoTracks && mode == GridSizingMode::Normal && (availableSize || minimumSize))
            StretchAutoSizingTracks(tracks, gap, availableSize ? availableSize.Value() : minimumSize.Value());
    }

    // Fills starts and ends with one entry per track, collapsed ones included, so indexes match
    // the track array. The free space, which is negative when tracks overflow, is turned into a
    // leading offset and an addition to each gap.
    void PositionTracks(const core::Array<GridTrack>& tracks, float gap, float containerSize, uint8_t distribution,
                        uint8_t overflowPosition, bool isRightToLeft, core::Array<float>& starts,
                        core::Array<float>& ends)
    {
        uint32_t present = 0;
        float sum = 0;
        for (const GridTrack& track : tracks)
            if (!track.isCollapsed)
            {
                sum += track.baseSize;
                ++present;
            }
        const float free = containerSize - (sum + SizingGapsWithin(present, gap));

        float offset = 0;
        float extraGap = 0;
        const bool safe = overflowPosition == 1;
        // When tracks overflow and overflowPosition is 1, the offset is held at 0, so they
        // overflow at the end only. Otherwise the negative offset moves them out past the start.
        auto endLike = [&]() { return free < 0 && safe ? 0.0f : free; };
        switch (distribution)
        {
        case 1:
        case 9:
        case 13:
            offset = endLike();
            break;
        case 2:
            // Without that restriction a negative free space is halved too, so tracks overflow
            // equally on both sides.
            offset = free < 0 && safe ? 0.0f : free / 2;
            break;
        // Cases 10 and 11 mirror each other: which one moves the tracks to the end depends on the
        // writing direction.
        case 10:
            offset = isRightToLeft ? endLike() : 0.0f;
            break;
        case 11:
            offset = isRightToLeft ? 0.0f : endLike();
            break;
        case 3:
            // With a single track there is no gap to widen and the division would be by zero. Free
            // space of 60 and three tracks add 30 to each of the two gaps.
            if (free > 0 && present > 1)
                extraGap = free / static_cast<float>(present - 1);
            break;
        case 4:
            if (free > 0 && present > 0)
            {
                // Each track gets an equal share, half of it on either side: 60 over three tracks
                // adds 20 to the gaps and leaves 10 at both ends.
                extraGap = free / static_cast<float>(present);
                offset = extraGap / 2;
            }
            break;
        case 5:
            if (free > 0)
            {
                // Gaps and both ends are widened equally: 60 over three tracks makes four parts of
                // 15. The divisor is at least 1, so having no tracks is no problem.
                extraGap = free / static_cast<float>(present + 1);
                offset = extraGap;
            }
            break;
        default:
            break;
        }

        starts.Resize(tracks.Count());
        ends.Resize(tracks.Count());
        float position = offset;
        bool first = true;
        for (uint64_t t = 0; t < tracks.Count(); ++t)
        {
            if (tracks[t].isCollapsed)
            {
                // A collapsed track is an empty range at the end of the last present track, before
                // the next gap is added.
                starts[t] = position;
                ends[t] = position;
                continue;
            }
            // The gap goes in front of every present track but the first, so collapsed tracks at
            // the beginning or between others add none. Sizes 100 and 50 with a gap of 10 and no
            // offset become [0, 100] and [110, 160].
            if (!first)
                position += gap + extraGap;
            first = false;
            starts[t] = position;
            ends[t] = position + tracks[t].baseSize;
            position = ends[t];
        }
    }
}
