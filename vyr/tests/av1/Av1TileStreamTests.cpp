// The tiles of the first key frame of streams made by another encoder
// (tools/make-av1-fixtures) parse to their end: the headers read as the
// packet loop reads them, the tile group cut into tiles, every tile parsed
// on fresh grids, and every 4x4 unit of the frame covered by a block.

#include "vyr/tests/av1/Av1TileTestSupport.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/av1/BitReader.h"

#include <gtest/gtest.h>

namespace av1_tile_stream_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // The tiles of the first frame OBU of the stream: their bytes, after the
    // tile group header and the tile sizes.
    struct KeyFrameTiles
    {
        std::vector<uint8_t> packet;
        SequenceHeader sequence;
        FrameHeader header;
        std::vector<std::pair<uint64_t, uint64_t>> tiles;
    };

    // Cuts one tile group (from `at` to `end` of the packet) into tiles;
    // true when it holds the frame's last tile.
    bool CutTileGroup(KeyFrameTiles& out, uint64_t at, uint64_t end)
    {
        const std::vector<uint8_t>& packet = out.packet;
        const uint32_t numTiles = out.header.TileCols * out.header.TileRows;
        uint32_t first = 0;
        uint32_t last = numTiles - 1;
        if (numTiles > 1)
        {
            BitReader group{packet.data() + at, end - at, 0};
            if (group.ReadBit())
            {
                const uint32_t n = out.header.TileColsLog2 + out.header.TileRowsLog2;
                first = group.ReadBits(n);
                last = group.ReadBits(n);
            }
            at += (group.position + 7) / 8;
        }
        EXPECT_EQ(first, out.tiles.size());
        for (uint32_t t = first; t <= last; ++t)
        {
            uint64_t size = end - at;
            if (t != last)
            {
                size = 0;
                for (uint32_t i = 0; i < out.header.TileSizeBytes; ++i)
                    size |= uint64_t(packet[at + i]) << (8 * i);
                size += 1;
                at += out.header.TileSizeBytes;
            }
            out.tiles.push_back({at, size});
            at += size;
        }
        return last + 1 == numTiles;
    }

    // The first frame of the stream, which must be a key frame, and its
    // tiles, from a frame OBU or a frame header and tile group OBUs.
    bool FindKeyFrame(const std::vector<std::vector<uint8_t>>& packets, KeyFrameTiles& out)
    {
        RefSlotInfo slots[8];
        bool hasSequence = false;
        bool hasHeader = false;
        for (const std::vector<uint8_t>& packet : packets)
        {
            out.packet = packet;
            uint64_t offset = 0;
            while (offset < packet.size())
            {
                ObuHeader obu;
                const uint64_t rest = packet.size() - offset;
                const uint64_t length = ReadObuHeader(packet.data() + offset, rest, rest, obu);
                const uint64_t payload = offset + obu.headerSize;
                const uint64_t end = payload + obu.payloadSize;
                BitReader bits{packet.data() + payload, obu.payloadSize, 0};
                if (obu.obu_type == ObuSequenceHeader)
                {
                    ParseSequenceHeader(bits, out.sequence);
                    hasSequence = true;
                }
                else if ((obu.obu_type == ObuFrame || obu.obu_type == ObuFrameHeader) && hasSequence && !hasHeader)
                {
                    ParseFrameHeader(bits, out.sequence, slots, out.header, false);
                    if (out.header.frame_type != KeyFrame)
                        return false;
                    hasHeader = true;
                    if (obu.obu_type == ObuFrame && CutTileGroup(out, payload + (bits.position + 7) / 8, end))
                        return true;
                }
                else if (obu.obu_type == ObuTileGroup && hasHeader)
                {
                    if (CutTileGroup(out, payload, end))
                        return true;
                }
                offset += length;
            }
            if (hasHeader)
                return false;
        }
        return false;
    }

    TEST(Av1TileStreams, KeyFrameTilesParseToTheirEnd)
    {
        for (const char* name : {"odd-size", "monochrome", "tiles-sb128", "superres", "film-grain-10bit"})
        {
            SCOPED_TRACE(name);
            const vyr::test::PacketList list = vyr::test::ReadIvf(std::string("data/av1/") + name + ".ivf");
            KeyFrameTiles key;
            ASSERT_TRUE(FindKeyFrame(list.packets, key));
            TileFrame frame(key.header.FrameWidth, key.header.FrameHeight);
            frame.sequence = key.sequence;
            frame.header = key.header;
            frame.Prepare();
            std::fill(frame.cdefIndex.begin(), frame.cdefIndex.end(), uint8_t(255));
            uint32_t index = 0;
            for (uint32_t row = 0; row < key.header.TileRows; ++row)
                for (uint32_t col = 0; col < key.header.TileCols; ++col, ++index)
                {
                    SCOPED_TRACE(index);
                    ASSERT_LT(index, key.tiles.size());
                    TileData tile;
                    tile.MiRowStart = int32_t(key.header.MiRowStarts[row]);
                    tile.MiRowEnd = int32_t(key.header.MiRowStarts[row + 1]);
                    tile.MiColStart = int32_t(key.header.MiColStarts[col]);
                    tile.MiColEnd = int32_t(key.header.MiColStarts[col + 1]);
                    tile.data = key.packet.data() + key.tiles[index].first;
                    tile.size = key.tiles[index].second;
                    TileDecoder decoder(frame.state, tile);
                    EXPECT_EQ(Refusal([&] { decoder.DecodeTile(); }), "");
                    EXPECT_GT(tile.blockCount, 0u);
                    // The grid keeps pointers into the tile's records, which
                    // go with it: check coverage now.
                    for (int32_t r = tile.MiRowStart; r < tile.MiRowEnd; ++r)
                        for (int32_t c = tile.MiColStart; c < tile.MiColEnd; ++c)
                            ASSERT_NE(frame.At(r, c), nullptr) << r << " " << c;
                }
            EXPECT_GT(index, 0u);
            // CDEF indices are read ones or unread (255).
            for (uint8_t cdef : frame.cdefIndex)
                EXPECT_TRUE(cdef == 255 || cdef < (1u << key.header.cdef_bits));
        }
    }
}
}
