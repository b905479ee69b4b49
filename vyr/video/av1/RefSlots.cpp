/*
 * Brings the eight reference slots up to date after a frame. A newly decoded frame is gathered
 * into one record, which is copied into the slots its refresh flags name, while showing an
 * existing key frame copies that frame's slot into all eight.
 */
#include "vyr/video/av1/FrameHeader.h"

#include <cstring>

namespace vyr::video::av1
{
    void UpdateRefSlots(const FrameHeader& h, RefSlotInfo slots[8]) noexcept
    {
        if (h.show_existing_frame)
        {
            // Showing any other existing frame leaves the slots as they are.
            if (h.frame_type != KeyFrame)
                return;
            // The shown key frame refreshes every slot with what it was saved with.
            const RefSlotInfo shown = slots[h.frame_to_show_map_idx & 7];
            // shown is a copy, not a reference, since the loop also writes over the slot it came
            // from.
            for (uint32_t i = 0; i < 8; ++i)
                slots[i] = shown;
            return;
        }
        RefSlotInfo record;
        record.RefValid = 1;
        record.RefFrameId = h.current_frame_id;
        record.RefUpscaledWidth = h.UpscaledWidth;
        record.RefFrameWidth = h.FrameWidth;
        record.RefFrameHeight = h.FrameHeight;
        record.RefRenderWidth = h.RenderWidth;
        record.RefRenderHeight = h.RenderHeight;
        record.RefMiCols = h.MiCols;
        record.RefMiRows = h.MiRows;
        record.RefFrameType = h.frame_type;
        record.RefOrderHint = h.OrderHint;
        std::memcpy(record.SavedOrderHints, h.OrderHints, sizeof record.SavedOrderHints);
        std::memcpy(record.SavedGmParams, h.gm_params, sizeof record.SavedGmParams);
        std::memcpy(record.SavedLoopFilterRefDeltas, h.loop_filter_ref_deltas, sizeof record.SavedLoopFilterRefDeltas);
        std::memcpy(record.SavedLoopFilterModeDeltas, h.loop_filter_mode_deltas,
                    sizeof record.SavedLoopFilterModeDeltas);
        std::memcpy(record.SavedFeatureEnabled, h.FeatureEnabled, sizeof record.SavedFeatureEnabled);
        std::memcpy(record.SavedFeatureData, h.FeatureData, sizeof record.SavedFeatureData);
        record.SavedFilmGrainParams = h.film_grain_params;
        record.RefShowableFrame = h.showable_frame;
        // Bit i stands for slot i: flags of 5 replace slots 0 and 2, and flags of 0 replace none.
        for (uint32_t i = 0; i < 8; ++i)
            if ((h.refresh_frame_flags >> i) & 1)
                slots[i] = record;
    }
}
