#pragma once

// vyr::video::av1::BlockInfo: the record of one coded block, which the
// tile parse fills and everything after parsing reads (neighbour
// contexts, reconstruction, the loop filters, the saved motion of later
// frames). The frame keeps one pointer per 4x4 unit to the record of the
// block that covers it (row-major, MiCols per row). Field names are the
// format's element names; a record is zero-filled before use. A plain
// record: nothing here throws.

#include <cstdint>

namespace vyr::video::av1
{
    struct BlockInfo
    {
        // Top-left position in 4x4 units, frame coordinates.
        uint16_t MiRow;
        uint16_t MiCol;
        // Block size, the format's numbering 0 (4x4) to 21 (64x16).
        uint8_t MiSize;
        // Luma mode: 0..12 the intra modes; the inter modes one above the
        // format's numbers: 14 NEARESTMV, 15 NEARMV, 16 GLOBALMV, 17 NEWMV,
        // 18 to 25 the compound modes (24 GLOBAL_GLOBALMV, 25 NEW_NEWMV).
        uint8_t YMode;
        // Chroma mode 0..12, 13 chroma from luma.
        uint8_t UVMode;
        uint8_t segment_id;
        uint8_t skip;
        uint8_t skip_mode;
        // Also 1 for intra block copy.
        uint8_t is_inter;
        uint8_t use_intrabc;
        // The block carries the chroma of its area.
        uint8_t HasChroma;
        int8_t AngleDeltaY;
        int8_t AngleDeltaUV;
        uint8_t use_filter_intra;
        uint8_t filter_intra_mode;
        int8_t CflAlphaU;
        int8_t CflAlphaV;
        uint8_t PaletteSizeY;
        uint8_t PaletteSizeUV;
        // 0 intra, 1..7 LAST..ALTREF; the second -1 for none, 0 inter-intra.
        int8_t RefFrame[2];
        // Per direction: 0 regular, 1 smooth, 2 sharp, 3 bilinear.
        uint8_t interp_filter[2];
        // 0 simple, 1 OBMC, 2 local warp.
        uint8_t motion_mode;
        // 0 wedge, 1 difference-weighted, 2 average, 3 intra, 4 distance.
        uint8_t compound_type;
        uint8_t interintra;
        uint8_t interintra_mode;
        uint8_t wedge_interintra;
        uint8_t wedge_index;
        uint8_t wedge_sign;
        uint8_t mask_type;
        uint8_t comp_group_idx;
        uint8_t compound_idx;
        // Luma transform size; for inter blocks with a transform tree the
        // size of the last leaf read.
        uint8_t TxSize;
        // The block's quantiser index, segmentation and delta-q applied.
        uint8_t qindex;
        // The loop-filter deltas in force for the block.
        int8_t DeltaLF[4];
        // The local warp parameters are usable.
        uint8_t LocalValid;
        // Per reference list: row and column in 1/8 samples.
        int32_t Mv[2][2];
        int32_t LocalWarpParams[6];
        // Palettes of Y, U and V.
        uint16_t PaletteColors[3][8];
        // Where the block's colour index maps start in its tile's maps.
        uint32_t PaletteMapOffset;
    };
} // namespace vyr::video::av1
