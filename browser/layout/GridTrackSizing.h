#pragma once

// Grid track sizing: the base sizes and growth limits of one axis's tracks
// from the items placed in them (initialise, items of span 1, growing spans,
// items crossing flexible tracks, maximise, expand flexible tracks, stretch
// auto tracks), the routines it is made of, and the placement of the sized
// tracks by the container's content distribution. Sizes are CSS px; lengths
// in the track sizes are already resolved to px by the caller. "Nothing
// left" means 0.001 px or less; 1e30 stands for an infinite limit.
//
// Items whose track range is empty or reaches past the tracks are clamped to
// the tracks; nothing fails but allocation (core::OutOfMemory).

#include "browser/style/ComputedValues.h"

#include "core/Array.h"
#include "core/Optional.h"

#include <cstdint>

namespace browser::layout
{
    struct GridTrack
    {
        style::TrackSize size;
        // An auto-fit track no item occupies: size 0, no gaps around it, no part in any step.
        uint8_t isCollapsed = 0;
        float baseSize = 0;
        float growthLimit = 0;
        uint8_t growthLimitInfinite = 0;
        uint8_t infinitelyGrowable = 0;
        float itemIncurredIncrease = 0;
        float plannedIncrease = 0;
        uint8_t frozen = 0;
    };

    struct GridSizingItem
    {
        // The item's tracks [start, end) in the final grid.
        uint32_t start = 0;
        uint32_t end = 1;
        float minContentContribution = 0;
        float maxContentContribution = 0;
        uint8_t preferredSizeIsDefinite = 0;
        uint8_t minSizeIsAuto = 1;
        float minSizeContribution = 0;
        // Already clamped by the item's maximum size.
        float contentBasedMinimum = 0;
        float emptyOuterSize = 0;
        uint8_t isScrollContainer = 0;
    };

    enum class GridSizingMode : uint8_t
    {
        Normal = 0,
        MinContentConstraint = 1,
        MaxContentConstraint = 2,
    };

    // One step of the intrinsic sizing.
    struct SizingPhase
    {
        bool (*filter)(const GridTrack& track) = nullptr;
        // 0 raises base sizes, 1 growth limits.
        uint8_t affectsGrowthLimits = 0;
        // 0 minimum, 1 limited min-content, 2 min-content, 3 limited max-content, 4 max-content contribution.
        uint8_t contribution = 0;
        // Tracks that keep growing past their limits: 0 intrinsic max, 1 max-content or auto max, 2 all.
        uint8_t beyondLimits = 0;
        uint8_t markInfinitelyGrowable = 0;
        uint8_t flexWeighted = 0;
    };

    // Sets every track's base size and growth limit.
    void SizeGridTracks(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items, float gap,
                        core::Optional<float> availableSize, core::Optional<float> minimumSize, GridSizingMode mode,
                        bool stretchAutoTracks);
    // The base sizes of the tracks that are not collapsed, with the gaps between them.
    float UsedTrackSize(const core::Array<GridTrack>& tracks, float gap);
    // One start and end offset per track by the content-distribution code and overflow position.
    void PositionTracks(const core::Array<GridTrack>& tracks, float gap, float containerSize, uint8_t distribution,
                        uint8_t overflowPosition, bool isRightToLeft, core::Array<float>& starts,
                        core::Array<float>& ends);

    float MinimumContribution(const GridSizingItem& item, const core::Array<GridTrack>& tracks, float gap);
    // contributions: every item's minimum contribution; group: indices of the items sized together.
    void IncreaseSizesForSpanningItems(core::Array<GridTrack>& tracks, const core::Array<GridSizingItem>& items,
                                       const core::Array<float>& contributions, const core::Array<uint32_t>& group,
                                       const SizingPhase& phase, float gap);
    // Adds to the listed tracks' planned increases; returns the space that could not be given out.
    float DistributeExtraSpace(core::Array<GridTrack>& tracks, const core::Array<uint32_t>& list, float extra,
                               bool affectsGrowthLimits, bool upToLimits);
    // The size of 1fr for the tracks [start, end) filling the space.
    float FindFrSize(const core::Array<GridTrack>& tracks, uint32_t start, uint32_t end, float space, float gap);
}
