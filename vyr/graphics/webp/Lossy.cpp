/*
 * Decodes a lossy WebP payload, a single VP8 key frame, into 8-bit RGBA with an optional separate
 * alpha plane. DecodeLossyImage drives three steps whose order is fixed: DecodeFrame rebuilds the
 * Y, U and V planes, DecodeAlpha fills an alpha plane of the size the frame header gave, and
 * ConvertToRgba upsamples chroma and crops to the real size. Inside DecodeFrame, one bit reader
 * supplies the header and macroblock modes while the token partitions supply coefficients.
 * Prediction reads pixels of earlier macroblocks from the same planes, so macroblocks go in raster
 * order and the loop filter runs as a separate pass afterwards.
 */
#include "vyr/graphics/webp/Lossy.h"

#include "core/Pointer.h"
#include "vyr/graphics/webp/Exception.h"
#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Reconstruction.h"

#include <cstring>

namespace vyr::graphics::webp
{
    namespace
    {
        [[noreturn]] void ThrowLossyError(const char* message) { throw BadFormat(core::StringView(message)); }

        using vyr::video::vp8::BoolDecoder;
        using vyr::video::vp8::DequantFactors;
        using vyr::video::vp8::FilterParams;

        // m(a, k) and clip of the fixed-point conversion.
        int32_t LossyMultiplyHigh(int32_t a, int32_t k) { return (a * k) >> 8; }

        // The input is a colour value times 64, so 16384 is 256 * 64, the first value too large
        // for a byte. Negative values are caught before the shift.
        uint8_t LossyClipRgb(int32_t v) { return v < 0 ? 0 : v < 16384 ? static_cast<uint8_t>(v >> 6) : 255; }
    }

    // Limited-range conversion: luma 16 to 235 spans black to white and chroma is centred on 128.
    // The constants subtracted or added at the end fold in both offsets plus rounding. For y = 16
    // and u = v = 128, red is 1192 + 13074 - 14234 = 32, which shifts down to 0; y = 235 gives
    // 17512 + 13074 - 14234 = 16352, which becomes 255.
    void YuvToRgb(int32_t y, int32_t u, int32_t v, uint8_t* rgb)
    {
        const int32_t luma = LossyMultiplyHigh(y, 19077);
        rgb[0] = LossyClipRgb(luma + LossyMultiplyHigh(v, 26149) - 14234);
        rgb[1] = LossyClipRgb(luma - LossyMultiplyHigh(u, 6419) - LossyMultiplyHigh(v, 13320) + 8708);
        rgb[2] = LossyClipRgb(luma + LossyMultiplyHigh(u, 33050) - 17685);
    }

    // Holds the state of one frame decode. The input bytes are borrowed, so they must outlive the
    // decoder, and width and height are 0 until DecodeFrame has read the frame tag.
    class LossyDecoder
    {
    public:
        LossyDecoder(const uint8_t* data, uint64_t size) noexcept : m_data(data), m_size(size) {}

        void DecodeFrame();
        void ConvertToRgba(const uint8_t* alpha, DecodedImage& output) const;

        uint32_t width = 0;
        uint32_t height = 0;

    private:
        void CheckFrameTag(uint32_t& firstPartitionSize);
        void ComputeSegmentFilters();
        void DecodeMacroblock(uint32_t column, uint32_t row, BoolDecoder& tokens);
        // Gathers the neighbouring pixels of one 4x4 luma block; x and y are absolute pixel
        // positions in the luma plane.
        void PredictSubblockAt(uint32_t mode, uint32_t x, uint32_t y, uint32_t column, uint8_t* destination);

        const uint8_t* m_data;
        uint64_t m_size;
        BoolDecoder m_first;
        BoolDecoder m_partitions[8];
        uint32_t m_partitionCount = 0;
        vyr::video::vp8::Segmentation m_segmentation;
        vyr::video::vp8::LoopFilterHeader m_filterHeader;
        uint32_t m_filterKind = 0;
        // Indexed by segment, then by 1 for subblock prediction and 0 for whole-block prediction.
        FilterParams m_segmentFilters[4][2];
        uint32_t m_columns = 0;
        uint32_t m_rows = 0;
        DequantFactors m_factors[4];
        uint8_t m_probabilities[vyr::video::vp8::CoefficientProbabilityCount];
        uint8_t m_skipEnabled = 0;
        uint8_t m_skipProbability = 0;
        core::Array<uint8_t> m_y;
        core::Array<uint8_t> m_u;
        core::Array<uint8_t> m_v;
        core::Array<uint8_t> m_aboveModes;
        uint8_t m_leftModes[4] = {};
        // Nine flags per macroblock column, the contexts for reading the coefficients of the
        // macroblock below. The ninth belongs to the extra luma DC block, which subblock-predicted
        // macroblocks do not carry.
        core::Array<uint8_t> m_aboveNonZero;
        uint8_t m_leftNonZero[9] = {};
        // One entry per macroblock, filled while decoding and read by the later filter pass; sized
        // only when filtering is on.
        core::Array<FilterParams> m_filters;

        friend void DecodeLossyImage(const uint8_t*, uint64_t, const uint8_t*, uint64_t, DecodedImage&);
    };

    void LossyDecoder::CheckFrameTag(uint32_t& firstPartitionSize)
    {
        // The frame tag takes 3 bytes, the start code 3 and the two dimensions 4. Later code also
        // relies on this check when it computes m_size - 10.
        if (m_size < 10)
            ThrowLossyError("lossy bitstream too short");
        const uint8_t* d = m_data;
        if (d[0] & 1)
            ThrowLossyError("lossy bitstream is not a key frame");
        if (((d[0] >> 1) & 7) > 3)
            ThrowLossyError("unknown lossy bitstream profile");
        if (!((d[0] >> 4) & 1))
            ThrowLossyError("lossy frame is not shown");
        // The low 5 bits hold the flags tested above and the upper 19 the size of the first
        // partition. Bytes 10 02 00 in hex give a tag of 528, and 528 >> 5 is 16 bytes.
        const uint32_t tag = uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16);
        firstPartitionSize = tag >> 5;
        if (firstPartitionSize >= m_size)
            ThrowLossyError("first partition runs past the end of the bitstream");
        if (d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A)
            ThrowLossyError("invalid lossy frame start code");
        // Each dimension has 14 bits; the two bits above them are a display scaling hint, which is
        // dropped. Sizes therefore range from 1 to 16383 once zero is rejected.
        width = (uint32_t(d[6]) | (uint32_t(d[7]) << 8)) & 0x3FFF;
        height = (uint32_t(d[8]) | (uint32_t(d[9]) << 8)) & 0x3FFF;
        if (width == 0 || height == 0)
            ThrowLossyError("zero sized lossy frame");
    }

    void LossyDecoder::ComputeSegmentFilters()
    {
        const auto& header = m_filterHeader;
        for (uint32_t s = 0; s < 4; ++s)
        {
            int32_t level = header.level;
            // A segment value either replaces the frame level or is added to it: with a frame
            // level of 20, a segment value of -5 in relative mode gives 15.
            if (m_segmentation.enabled)
                level = m_segmentation.filterLevel[s] + (m_segmentation.absolute ? 0 : header.level);
            for (uint32_t kind = 0; kind < 2; ++kind)
            {
                FilterParams& params = m_segmentFilters[s][kind];
                int32_t L = level;
                if (header.deltasEnabled)
                {
                    // A key frame has only intra macroblocks, so the first reference delta is the
                    // one that applies; the first mode delta is for subblock prediction. Level 20
                    // with deltas 2 and 4 gives 22 for whole-block and 26 for subblock
                    // macroblocks.
                    L += header.referenceDeltas[0];
                    if (kind == 1)
                        L += header.modeDeltas[0];
                }
                params = FilterParams();
                params.innerEdges = kind == 1 ? 1 : 0;
                // Levels of zero or below leave the default parameters in place, with just
                // innerEdges set.
                if (L < 0)
                    continue;
                if (L > 63)
                    L = 63;
                if (L == 0)
                    continue;
                // Sharpness lowers the interior limit, which stays at least 1. For L = 40 and
                // sharpness 5, 40 >> 2 is 10, capped to 9 - 5 = 4, so the edge limit is 84 and the
                // threshold 2. With sharpness 0 and L = 20 the limits are 20 and 60, and the
                // threshold is 1.
                int32_t interior = L;
                if (header.sharpness > 0)
                {
                    interior >>= header.sharpness > 4 ? 2 : 1;
                    if (interior > 9 - header.sharpness)
                        interior = 9 - header.sharpness;
                }
                if (interior < 1)
                    interior = 1;
                params.interiorLimit = static_cast<uint32_t>(interior);
                params.edgeLimit = static_cast<uint32_t>(2 * L + interior);
                params.threshold = L >= 40 ? 2 : L >= 15 ? 1 : 0;
            }
        }
    }

    void LossyDecoder::DecodeFrame()
    {
        uint32_t firstSize = 0;
        CheckFrameTag(firstSize);
        // Stricter than the check in CheckFrameTag, as it leaves out the 10 header bytes: in a
        // 100-byte payload a first partition of 95 bytes passes there but fails here. It also
        // keeps the remaining length computed below from going negative.
        if (firstSize > m_size - 10)
            ThrowLossyError("first partition runs past the end of the bitstream");
        const uint8_t* first = m_data + 10;
        m_first.Init(first, first + firstSize);
        // The header fields share one arithmetic-coded stream, so a read whose value is dropped
        // still has to happen, and the order of the reads cannot change.
        m_first.ReadLiteral(1); // colour space
        m_first.ReadLiteral(1); // clamping type
        m_first.ReadSegmentation(m_segmentation);
        m_first.ReadLoopFilterHeader(m_filterHeader);
        // 0 means no filtering, 1 the simple filter and 2 the normal one. A frame level of 0 turns
        // filtering off for the whole frame, whatever the segments say.
        m_filterKind = m_filterHeader.level == 0 ? 0 : m_filterHeader.type == 1 ? 1 : 2;
        const uint8_t* after = first + firstSize;
        if (!m_first.ReadPartitions(after, uint64_t(m_data + m_size - after), m_partitions, m_partitionCount))
            ThrowLossyError("partitions run past the end of the bitstream");
        vyr::video::vp8::QuantIndices indices;
        m_first.ReadQuantIndices(indices);
        for (uint32_t s = 0; s < 4; ++s)
        {
            // Same rule as for filter levels: a base of 40 and a relative segment value of -10
            // give 30.
            int32_t q = indices.base;
            if (m_segmentation.enabled)
                q = m_segmentation.quantiser[s] + (m_segmentation.absolute ? 0 : indices.base);
            vyr::video::vp8::ComputeDequantFactors(q, indices, m_factors[s]);
        }
        m_first.ReadLiteral(1); // refresh entropy probabilities
        // The defaults must be in place first, because the updates that follow replace individual
        // entries.
        std::memcpy(m_probabilities, vyr::video::vp8::DefaultCoefficientProbabilities, sizeof m_probabilities);
        m_first.ReadCoefficientUpdates(m_probabilities);
        m_skipEnabled = static_cast<uint8_t>(m_first.ReadLiteral(1));
        if (m_skipEnabled)
            m_skipProbability = static_cast<uint8_t>(m_first.ReadLiteral(8));
        // The bit reader records running out of data in a flag instead of throwing, so the flag is
        // tested here, before header values size the planes.
        if (m_first.endReached)
            ThrowLossyError("premature end of lossy frame header");

        if (m_filterKind != 0)
            ComputeSegmentFilters();
        // Planes cover whole macroblocks: a width of 17 gives 2 columns, so 32 luma and 16 chroma
        // samples per row. Prediction and filtering can then ignore the real size, and
        // ConvertToRgba crops.
        m_columns = (width + 15) / 16;
        m_rows = (height + 15) / 16;
        m_y.Resize(uint64_t(m_columns) * 16 * m_rows * 16);
        m_u.Resize(uint64_t(m_columns) * 8 * m_rows * 8);
        m_v.Resize(uint64_t(m_columns) * 8 * m_rows * 8);
        m_aboveModes.Resize(uint64_t(m_columns) * 4);
        m_aboveNonZero.Resize(uint64_t(m_columns) * 9);
        if (m_filterKind != 0)
            m_filters.Resize(uint64_t(m_columns) * m_rows);

        for (uint32_t row = 0; row < m_rows; ++row)
        {
            // The left context starts afresh on each row, while the above context carries over
            // from the row before.
            std::memset(m_leftModes, 0, sizeof m_leftModes);
            std::memset(m_leftNonZero, 0, sizeof m_leftNonZero);
            // Rows are dealt to the token partitions in turn; with 4 partitions, row 5 reads from
            // partition 1. Each partition keeps its position between its rows.
            BoolDecoder& tokens = m_partitions[row % m_partitionCount];
            for (uint32_t column = 0; column < m_columns; ++column)
            {
                DecodeMacroblock(column, row, tokens);
                if (tokens.endReached)
                    ThrowLossyError("premature end of lossy frame data");
            }
            if (m_first.endReached)
                ThrowLossyError("premature end of lossy frame modes");
        }

        // Intra prediction in VP8 uses unfiltered pixels, so filtering waits until the whole frame
        // is rebuilt. Merging this pass into the decoding loop would change the predictions.
        if (m_filterKind == 0)
            return;
        const int64_t lumaStride = int64_t(m_columns) * 16;
        const int64_t chromaStride = int64_t(m_columns) * 8;
        for (uint32_t row = 0; row < m_rows; ++row)
            for (uint32_t column = 0; column < m_columns; ++column)
                vyr::video::vp8::FilterMacroblock(
                    m_y.Data() + lumaStride * 16 * row + 16 * column, m_u.Data() + chromaStride * 8 * row + 8 * column,
                    m_v.Data() + chromaStride * 8 * row + 8 * column, lumaStride, chromaStride,
                    m_filters[uint64_t(row) * m_columns + column], m_filterKind == 1, column > 0, row > 0);
    }

    void LossyDecoder::PredictSubblockAt(uint32_t mode, uint32_t x, uint32_t y, uint32_t column,
                                         uint8_t* destination)
    {
        const int64_t stride = int64_t(m_columns) * 16;
        const uint8_t* plane = m_y.Data();
        // One corner pixel, four above and four above right, contiguous so that above[-1] is the
        // corner.
        uint8_t edge[9];
        uint8_t* above = edge + 1;
        uint8_t left[4];
        // Outside the frame, pixels above count as 127 and pixels to the left as 129. The corner
        // is 127 on the top row and 129 on the left edge below it.
        if (y == 0)
            std::memset(edge, 127, 5);
        else
        {
            std::memcpy(above, plane + stride * (y - 1) + x, 4);
            edge[0] = x == 0 ? 129 : plane[stride * (y - 1) + x - 1];
        }
        // For the rightmost blocks, the pixels above right belong to the next macroblock, which is
        // not decoded yet for the lower three rows. All four rows therefore use the row just above
        // the macroblock. In the last column that row ends at x + 3, so its last pixel is
        // repeated.
        const bool rightColumn = (x & 15) == 12;
        if (rightColumn)
        {
            const uint32_t macroblockTop = y & ~15u;
            if (macroblockTop == 0)
                std::memset(above + 4, 127, 4);
            else if (column + 1 == m_columns)
                std::memset(above + 4, plane[stride * (macroblockTop - 1) + x + 3], 4);
            else
                std::memcpy(above + 4, plane + stride * (macroblockTop - 1) + x + 4, 4);
        }
        else if (y == 0)
            std::memset(above + 4, 127, 4);
        else
            std::memcpy(above + 4, plane + stride * (y - 1) + x + 4, 4);
        for (uint32_t i = 0; i < 4; ++i)
            left[i] = x == 0 ? 129 : plane[stride * (y + i) + x - 1];
        vyr::video::vp8::PredictSubblock(mode, above, left, destination, stride);
    }

    void LossyDecoder::DecodeMacroblock(uint32_t column, uint32_t row, BoolDecoder& tokens)
    {
        // Segment id, skip flag and modes come from the first partition in this order;
        // coefficients come from the row's token partition.
        const uint32_t segment = m_segmentation.updateMap ? m_first.ReadSegmentId(m_segmentation) : 0;
        const bool skip = m_skipEnabled ? m_first.ReadBool(m_skipProbability) != 0 : false;
        vyr::video::vp8::KeyFrameModes modes;
        m_first.ReadKeyFrameModes(m_aboveModes.Data() + uint64_t(column) * 4, m_leftModes, modes);
        const bool subblocks = modes.isSubblockPrediction != 0;

        // 24 blocks of 16 coefficients: 16 luma, then 4 U, then 4 V. Clearing them lets a skipped
        // macroblock go through the same inverse transform calls and add nothing.
        int16_t coefficients[384];
        std::memset(coefficients, 0, sizeof coefficients);
        uint8_t* above = m_aboveNonZero.Data() + uint64_t(column) * 9;
        bool hasCoefficients = false;
        if (skip)
        {
            std::memset(above, 0, 8);
            std::memset(m_leftNonZero, 0, 8);
            // A subblock macroblock has no extra luma DC block, so the ninth flag must keep the
            // value left by the last macroblock that had one.
            if (!subblocks)
                above[8] = m_leftNonZero[8] = 0;
        }
        else
        {
            vyr::video::vp8::ReadMacroblockTokens(tokens, m_probabilities, m_factors[segment], !subblocks, above,
                                                  m_leftNonZero, coefficients);
            for (int16_t c : coefficients)
                if (c != 0)
                {
                    hasCoefficients = true;
                    break;
                }
        }

        if (m_filterKind != 0)
        {
            FilterParams params = m_segmentFilters[segment][subblocks ? 1 : 0];
            // Inner edges are filtered for subblock prediction or when a coefficient is nonzero; a
            // skipped whole-block macroblock gets just its outer edges.
            params.innerEdges = static_cast<uint8_t>(params.innerEdges || hasCoefficients);
            m_filters[uint64_t(row) * m_columns + column] = params;
        }

        // Signed strides matter here: the negative offsets used to reach the row above would wrap
        // with an unsigned type.
        const int64_t lumaStride = int64_t(m_columns) * 16;
        const int64_t chromaStride = int64_t(m_columns) * 8;
        const uint32_t x = column * 16;
        const uint32_t y = row * 16;
        uint8_t* luma = m_y.Data() + lumaStride * y + x;
        if (!subblocks)
        {
            uint8_t edge[17];
            uint8_t left[16];
            if (y == 0)
                std::memset(edge, 127, 17);
            else
            {
                std::memcpy(edge + 1, luma - lumaStride, 16);
                edge[0] = x == 0 ? 129 : luma[-lumaStride - 1];
            }
            for (int i = 0; i < 16; ++i)
                left[i] = x == 0 ? 129 : luma[lumaStride * i - 1];
            vyr::video::vp8::PredictBlock(modes.lumaMode, edge + 1, left, y > 0, x > 0, 16, luma, lumaStride);
            for (int b = 0; b < 16; ++b)
                vyr::video::vp8::InverseDctAdd(coefficients + b * 16, luma + lumaStride * 4 * (b / 4) + 4 * (b % 4),
                                               lumaStride);
        }
        else
        {
            // Each block gets its residual before the next is predicted, since later blocks read
            // its finished pixels. Whole-block prediction can instead add all residuals at the
            // end.
            for (int b = 0; b < 16; ++b)
            {
                uint8_t* target = luma + lumaStride * 4 * (b / 4) + 4 * (b % 4);
                PredictSubblockAt(modes.subblockModes[b], x + 4 * (b % 4), y + 4 * (b / 4), column, target);
                vyr::video::vp8::InverseDctAdd(coefficients + b * 16, target, lumaStride);
            }
        }

        const uint32_t cx = column * 8;
        const uint32_t cy = row * 8;
        // U and V are predicted with the same mode, and each takes four 4x4 residual blocks; block
        // 2 of V starts at coefficient (16 + 4 + 2) * 16 = 352.
        uint8_t* planes[2] = {m_u.Data() + chromaStride * cy + cx, m_v.Data() + chromaStride * cy + cx};
        for (uint8_t* chroma : planes)
        {
            uint8_t edge[9];
            uint8_t left[8];
            if (cy == 0)
                std::memset(edge, 127, 9);
            else
            {
                std::memcpy(edge + 1, chroma - chromaStride, 8);
                edge[0] = cx == 0 ? 129 : chroma[-chromaStride - 1];
            }
            for (int i = 0; i < 8; ++i)
                left[i] = cx == 0 ? 129 : chroma[chromaStride * i - 1];
            vyr::video::vp8::PredictBlock(modes.chromaMode, edge + 1, left, cy > 0, cx > 0, 8, chroma, chromaStride);
        }
        for (int p = 0; p < 2; ++p)
            for (int b = 0; b < 4; ++b)
                vyr::video::vp8::InverseDctAdd(coefficients + (16 + p * 4 + b) * 16,
                                               planes[p] + chromaStride * 4 * (b / 2) + 4 * (b % 2), chromaStride);
    }

    // Chroma has half the resolution, so each output pixel blends the four nearest samples with
    // weights 9, 3, 3 and 1 out of 16. A null alpha pointer makes the image opaque.
    void LossyDecoder::ConvertToRgba(const uint8_t* alpha, DecodedImage& output) const
    {
        output.width = width;
        output.height = height;
        output.pixels.Resize(uint64_t(width) * height * 4);
        const int64_t lumaStride = int64_t(m_columns) * 16;
        const int64_t chromaStride = int64_t(m_columns) * 8;
        // Counts real chroma rows, not the macroblock padding, so the last row does not blend in
        // padding.
        const uint32_t chromaHeight = (height + 1) / 2;
        for (uint32_t i = 0; i < height; ++i)
        {
            const uint32_t n = i >> 1;
            uint32_t f;
            if (i & 1)
                f = n + 1 < chromaHeight ? n + 1 : chromaHeight - 1;
            else
                f = i < 2 ? 0 : n - 1;
            const uint8_t* nearU = m_u.Data() + chromaStride * n;
            const uint8_t* farU = m_u.Data() + chromaStride * f;
            const uint8_t* nearV = m_v.Data() + chromaStride * n;
            const uint8_t* farV = m_v.Data() + chromaStride * f;
            const uint8_t* yRow = m_y.Data() + lumaStride * i;
            uint8_t* out = output.pixels.Data() + uint64_t(i) * width * 4;
            const uint8_t* alphaRow = alpha != nullptr ? alpha + uint64_t(i) * width : nullptr;
            auto put = [&](uint32_t x, int32_t u, int32_t v) {
                YuvToRgb(yRow[x], u, v, out + x * 4);
                out[x * 4 + 3] = alphaRow != nullptr ? alphaRow[x] : 255;
            };
            // The first column, and the last when the width is even, have no chroma neighbour on
            // the outer side, so they blend vertically only, 3 to 1.
            auto edgeSample = [](const uint8_t* nearRow, const uint8_t* farRow, uint32_t k) {
                return int32_t((3 * nearRow[k] + farRow[k] + 2) >> 2);
            };
            put(0, edgeSample(nearU, farU, 0), edgeSample(nearV, farV, 0));
            // Each step fills the two pixels between chroma samples j - 1 and j. Width 5 is
            // complete after j = 2; width 4 leaves column 3 to the code after the loop, and width
            // 1 skips both.
            for (uint32_t j = 1; j <= (width - 1) >> 1; ++j)
            {
                // Two rounded steps give the 9, 3, 3, 1 weights. If both rows hold 100 and 200,
                // dOdd is 1208 >> 3 = 151 and odd is (151 + 100) >> 1 = 125; even comes to (151 +
                // 200) >> 1 = 175.
                auto pair = [&](const uint8_t* nearRow, const uint8_t* farRow, int32_t& odd, int32_t& even) {
                    const int32_t dOdd =
                        (farRow[j] + 3 * farRow[j - 1] + 3 * nearRow[j] + nearRow[j - 1] + 8) >> 3;
                    odd = (dOdd + nearRow[j - 1]) >> 1;
                    const int32_t dEven =
                        (farRow[j - 1] + 3 * farRow[j] + 3 * nearRow[j - 1] + nearRow[j] + 8) >> 3;
                    even = (dEven + nearRow[j]) >> 1;
                };
                int32_t uOdd, uEven, vOdd, vEven;
                pair(nearU, farU, uOdd, uEven);
                pair(nearV, farV, vOdd, vEven);
                put(2 * j - 1, uOdd, vOdd);
                put(2 * j, uEven, vEven);
            }
            if (width > 1 && (width & 1) == 0)
            {
                const uint32_t k = (width - 1) >> 1;
                put(width - 1, edgeSample(nearU, farU, k), edgeSample(nearV, farV, k));
            }
        }
    }

    // Output is first touched by ConvertToRgba, so an exception from DecodeFrame or DecodeAlpha
    // leaves it unchanged. alphaSize is ignored when alpha is null.
    void DecodeLossyImage(const uint8_t* data, uint64_t size, const uint8_t* alpha, uint64_t alphaSize,
                          DecodedImage& output)
    {
        core::Ptr<LossyDecoder> decoder(new LossyDecoder(data, size));
        decoder->DecodeFrame();
        core::Array<uint8_t> plane;
        if (alpha != nullptr)
        {
            plane.Resize(uint64_t(decoder->width) * decoder->height);
            DecodeAlpha(alpha, alphaSize, decoder->width, decoder->height, plane.Data());
        }
        decoder->ConvertToRgba(alpha != nullptr ? plane.Data() : nullptr, output);
        output.hasAlpha = alpha != nullptr ? 1 : 0;
    }
}
