// The AV1 frame job: tile groups cut into tiles (in order, with their size
// fields), and the fan-out of a stage's tasks with its error rule (every
// task runs; the lowest-numbered failure is reported).

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/video/VideoException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace av1_frame_job_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // Keeps everything a FrameJob is built from as members, so it outlives the job a test makes
    // from it. The decoder is given the address of packets, so packets is declared first and
    // destroyed after it.
    struct JobFixture
    {
        vyr::test::PacketList packets;
        AV1Decoder decoder{&packets, &SharedAv1Scheduler()};
        SequenceHeader sequence;
        FrameHeader header;
        RefSlotInfo slots[8];
        core::RCPtr<RefFrame> frames[8];
        core::RCPtr<vyr::video::CountedBytes> data{new vyr::video::CountedBytes};

        // An intra frame of cols x rows tiles.
        core::RCPtr<AV1Decoder::FrameJob> Job(uint32_t colsLog2, uint32_t rowsLog2, uint32_t sizeBytes)
        {
            header.FrameIsIntra = 1;
            // The frame is measured in 4x4 units, 64 by 32, which divides evenly for the tile
            // counts used here.
            header.MiCols = 64;
            header.MiRows = 32;
            header.TileColsLog2 = colsLog2;
            header.TileRowsLog2 = rowsLog2;
            header.TileCols = 1u << colsLog2;
            header.TileRows = 1u << rowsLog2;
            header.TileSizeBytes = sizeBytes;
            // The loop includes TileCols itself, because the entry after the last tile's start
            // serves as its end. With colsLog2 2 the starts are 0, 16, 32, 48 and 64.
            for (uint32_t i = 0; i <= header.TileCols; ++i)
                header.MiColStarts[i] = std::min(64u, i * (64u >> colsLog2));
            for (uint32_t i = 0; i <= header.TileRows; ++i)
                header.MiRowStarts[i] = std::min(32u, i * (32u >> rowsLog2));
            return core::RCPtr<AV1Decoder::FrameJob>(new AV1Decoder::FrameJob(
                &decoder, vyr::video::ChainedDecoder::PacketTicket{0, 0}, data, sequence, header, slots, frames));
        }
    };

    // A tile group of 8 tiles (3 bits of tile numbers): the start and end
    // flag and numbers, then each tile but the last with its size.
    Bytes TileGroup(uint32_t start, uint32_t end, const std::vector<Bytes>& tiles, uint32_t sizeBytes,
                    bool flag = true)
    {
        BitWriter bits;
        bits.Flag(flag);
        // Without the flag no tile numbers follow, and the group stands for all tiles of the
        // frame. The 3-bit width fits only a frame of 8 tiles, so groups for other layouts must
        // pass flag as false.
        if (flag)
            bits.Put(start, 3).Put(end, 3);
        bits.ByteAlign();
        Bytes group = bits.bytes;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            // The size field holds the size minus one, lowest byte first: 300 bytes with a
            // two-byte field become 299 = 0x012B, written as 2B 01. An empty tile can only stand
            // last, since its size minus one would wrap around.
            if (i + 1 < tiles.size())
                for (uint32_t k = 0; k < sizeBytes; ++k)
                    group.push_back(uint8_t((tiles[i].size() - 1) >> (8 * k)));
            group.insert(group.end(), tiles[i].begin(), tiles[i].end());
        }
        return group;
    }

    TEST(Av1FrameJob, TileGroupsArriveInOrderAndCutTheirTiles)
    {
        JobFixture fixture;
        const std::vector<Bytes> four = {Bytes{1}, Bytes{2, 2}, Bytes(300, 3), Bytes{}};
        for (uint32_t sizeBytes = 1; sizeBytes <= 4; ++sizeBytes)
        {
            // Four columns by two rows give the 8 tiles that TileGroup's 3-bit numbers assume.
            // Each field size needs a new job, because a job keeps track of the tile it expects
            // next.
            core::RCPtr<AV1Decoder::FrameJob> job = fixture.Job(2, 1, sizeBytes);
            std::vector<Bytes> tiles = four;
            // One byte can store at most 255, which means 256 bytes, so the 300-byte tile is cut
            // to the largest size that fits.
            if (sizeBytes == 1)
                tiles[2].resize(256);
            const Bytes first = TileGroup(0, 3, tiles, sizeBytes);
            // The result tells whether the frame now has all its tiles: false after tiles 0 to 3,
            // true once tile 7 has arrived.
            EXPECT_FALSE(job->AddTileGroup(first.data(), first.size())) << sizeBytes;
            EXPECT_EQ(job->tiles[0]->size, 1u);
            EXPECT_EQ(job->tiles[0]->data[0], 1);
            EXPECT_EQ(job->tiles[1]->size, 2u);
            EXPECT_EQ(job->tiles[2]->size, tiles[2].size());
            // The last tile of a group takes the rest, here nothing.
            EXPECT_EQ(job->tiles[3]->size, 0u);
            // This group keeps the 300-byte tile for every field size. In a one-byte field it
            // reads as 44 bytes (299 & 255 = 43, plus one) and the rest falls to the last tile, so
            // only tile positions are checked below.
            const Bytes second = TileGroup(4, 7, four, sizeBytes);
            EXPECT_TRUE(job->AddTileGroup(second.data(), second.size())) << sizeBytes;
            // Tiles are numbered row by row: tile 4 opens the second row at 16, tile 5 is in
            // column 1, which starts at 16, and tile 7 ends at the right edge.
            EXPECT_EQ(job->tiles[4]->MiRowStart, 16);
            EXPECT_EQ(job->tiles[5]->MiColStart, 16);
            EXPECT_EQ(job->tiles[7]->MiColEnd, 64);
        }

        struct Case
        {
            const char* what;
            std::vector<Bytes> groups;
            const char* refusal;
        };
        // In the hand-written groups the first byte, 0x0E, starts with a clear flag, so the group
        // spans all 8 tiles and a two-byte size must follow. The bytes 5, 0 announce a tile of 6
        // bytes where only 2 are left.
        const Case cases[] = {
            {"the second group first", {TileGroup(4, 7, four, 2)}, "BadFormat: tile groups out of order"},
            {"a repeat", {TileGroup(0, 3, four, 2), TileGroup(0, 3, four, 2)}, "BadFormat: tile groups out of order"},
            {"a gap", {TileGroup(0, 3, four, 2), TileGroup(5, 7, four, 2)}, "BadFormat: tile groups out of order"},
            {"an end before the start", {TileGroup(0, 3, four, 2), TileGroup(4, 3, four, 2)},
             "BadFormat: tile groups out of order"},
            {"an empty group", {Bytes{}}, "BadFormat: a tile group header cut short"},
            {"a size field cut short", {Bytes{0x0E, 5}}, "BadFormat: a tile group cut short"},
            {"a tile larger than its group", {Bytes{0x0E, 5, 0, 1, 2}}, "BadFormat: a tile larger than its tile group"},
        };
        for (const Case& c : cases)
        {
            core::RCPtr<AV1Decoder::FrameJob> job = fixture.Job(2, 1, 2);
            // The first exception leaves the loop, so groups after the refused one are not added.
            const std::string refusal = Refusal([&] {
                for (const Bytes& group : c.groups)
                    job->AddTileGroup(group.data(), group.size());
            });
            EXPECT_EQ(refusal, c.refusal) << c.what;
        }

        // Without the flag a group is all tiles; one tile needs no header.
        core::RCPtr<AV1Decoder::FrameJob> all = fixture.Job(1, 0, 4);
        // One header byte, the size field 1, 0, 0, 0 for the two-byte tile, then both tiles. The
        // second tile takes the last byte without a size of its own.
        const Bytes whole = TileGroup(0, 0, {Bytes{9, 9}, Bytes{7}}, 4, false);
        EXPECT_TRUE(all->AddTileGroup(whole.data(), whole.size()));
        EXPECT_EQ(all->tiles[0]->size, 2u);
        EXPECT_EQ(all->tiles[1]->size, 1u);
        core::RCPtr<AV1Decoder::FrameJob> single = fixture.Job(0, 0, 4);
        // Had a header been read, the first 0xFF would have been used up as flag and numbers. All
        // three bytes must reach the tile instead.
        const Bytes anything = {0xFF, 0xFF, 0xFF};
        EXPECT_TRUE(single->AddTileGroup(anything.data(), anything.size()));
        EXPECT_EQ(single->tiles[0]->size, 3u);
    }

    TEST(Av1FrameJob, EveryTaskOfAFanOutRunsAndTheLowestFailureIsReported)
    {
        JobFixture fixture;
        core::RCPtr<AV1Decoder::FrameJob> job = fixture.Job(0, 0, 4);
        core::AsyncScheduler& scheduler = SharedAv1Scheduler();
        // RunTasks needs a yielder, so it is called from inside a scheduled task. Waiting for that
        // task makes refusal ready to read and keeps the variables captured by reference alive
        // until the work is done.
        auto run = [&](uint64_t n, core::Function<void(uint64_t)> f) {
            std::string refusal;
            scheduler
                .EnqueueTask([&](core::AsyncYielder& yielder) {
                    refusal = Refusal([&] { job->RunTasks(yielder, n, std::move(f)); });
                })
                .Wait();
            return refusal;
        };

        // Atomic because tasks may run at the same time on several threads; each sets the bit of
        // its own number.
        std::atomic<uint32_t> ran{0};
        // Tasks 2, 4 and 5 fail in whatever order they happen to run, yet task 2 must be the one
        // reported. It threw UnsupportedCodec, but a failure out of several tasks comes back as
        // BadFormat with the original message.
        EXPECT_EQ(run(6,
                      [&](uint64_t i) {
                          ran.fetch_or(1u << i);
                          if (i == 4)
                              throw BadFormat(core::test::View("task four"));
                          if (i == 2)
                              throw vyr::video::UnsupportedCodec(core::test::View("task two"));
                          if (i == 5)
                              throw 5;
                      }),
                  "BadFormat: task two");
        // Bits 0 to 5 are all set, so no failure kept another task from running.
        EXPECT_EQ(ran.load(), 0x3Fu);
        EXPECT_EQ(run(3, [&](uint64_t i) {
                      if (i == 1)
                          throw 1;
                  }),
                  "BadFormat: unknown exception");
        // An exception without a message gives its text.
        EXPECT_EQ(run(2, [&](uint64_t i) {
                      if (i == 1)
                          throw vyr::video::DecodeCancelled();
                  }),
                  "BadFormat: DecodeCancelled");
        // One task runs in the caller, its exception unchanged.
        EXPECT_EQ(run(1, [](uint64_t) { throw vyr::video::UnsupportedCodec(core::test::View("alone")); }),
                  "UnsupportedCodec: alone");
        // With no tasks the function is not called, so its throw never happens and the refusal
        // stays empty.
        EXPECT_EQ(run(0, [](uint64_t) { throw 0; }), "");
        EXPECT_EQ(run(4, [](uint64_t) {}), "");
    }
}

namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    TEST(Av1FrameJob, ReconstructionUnitsFormAWavefrontPerTile)
    {
        // The fields compared for each unit. first and end are a half-open range of superblocks
        // counted row by row within the tile; left and above are indexes into the list of all
        // units, with -1 for nothing to wait for.
        struct Expected
        {
            uint64_t first, end, context;
            int64_t left, above;
        };
        auto check = [](const AV1Decoder::FrameJob& job, const std::vector<Expected>& expected, const char* what) {
            // The count is asserted first so that the loop cannot index past a shorter list. A
            // failed assertion returns from this lambda only, and the test goes on.
            ASSERT_EQ(job.units.Count(), expected.size()) << what;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                const ReconstructionUnit& u = job.units[i];
                EXPECT_EQ(u.first, expected[i].first) << what << " unit " << i;
                EXPECT_EQ(u.end, expected[i].end) << what << " unit " << i;
                EXPECT_EQ(u.context, expected[i].context) << what << " unit " << i;
                EXPECT_EQ(u.left, expected[i].left) << what << " unit " << i;
                EXPECT_EQ(u.above, expected[i].above) << what << " unit " << i;
            }
        };

        JobFixture fixture;
        // Two tile columns: one superblock wide (16 4x4 units) and three
        // wide (48), over two superblock rows.
        fixture.header.FrameIsIntra = 1;
        // The header is filled by hand because Job() makes tiles of equal width, and unequal ones
        // are needed to see rows of one unit beside rows of two.
        fixture.header.MiCols = 64;
        fixture.header.MiRows = 32;
        fixture.header.TileCols = 2;
        fixture.header.TileColsLog2 = 1;
        fixture.header.MiColStarts[1] = 16;
        fixture.header.MiColStarts[2] = 64;
        fixture.header.MiRowStarts[1] = 32;
        core::RCPtr<AV1Decoder::FrameJob> job(new AV1Decoder::FrameJob(
            &fixture.decoder, vyr::video::ChainedDecoder::PacketTicket{0, 0}, fixture.data, fixture.sequence,
            fixture.header, fixture.slots, fixture.frames));
        // ListUnits cuts tiles by this size, so it must be set first. At 16, the 32 rows make two
        // superblock rows.
        job->sbSize = 16;
        job->ListUnits();
        // A unit waits for the one above and to its right, clamped to the end of that row. Unit 4
        // (superblocks 3-4) therefore waits for unit 3 rather than unit 2, and unit 5, already at
        // the end, waits for unit 3 too.
        check(*job,
              {
                  // Tile 0: one unit a row, each after the one above (min(1, 0) = 0).
                  {0, 1, 0, -1, -1},
                  {1, 2, 1, -1, 0},
                  // Tile 1, row 0: superblocks 0-1 and 2.
                  {0, 2, 2, -1, -1},
                  {2, 3, 2, 2, -1},
                  // Row 1: both after unit 1 of row 0.
                  {3, 5, 3, -1, 3},
                  {5, 6, 3, 4, 3},
              },
              "two tiles");
        // One context for each superblock row of each tile, 2 x 2 here. Context 3 is the second
        // row of tile 1, and context 2, that tile's first row, ends with unit 3.
        EXPECT_EQ(job->contexts.Count(), 4u);
        EXPECT_EQ(job->contextTiles[3], 1u);
        EXPECT_EQ(job->contextLastUnits[2], 3u);

        // Intra block copy: a tile is one unit, in order.
        job->frameHeader.allow_intrabc = 1;
        // Listing again must replace the earlier units, not add to them: two are expected now,
        // each with one context for its whole tile.
        job->ListUnits();
        check(*job, {{0, 2, 0, -1, -1}, {0, 6, 1, -1, -1}}, "intra block copy");
    }
}
}
