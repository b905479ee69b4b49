#pragma once

// Test support of the VP9 tile-parsing tests: a writer of the decisions the
// tile parsers read back (bools at the parser's probabilities, tree leaves,
// tokens and vector components), and a frame job set up as the frame's
// setup leaves it before its tiles are parsed.

#include "vyr/tests/vp8/Vp8TestSupport.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vyr::video::vp9::test
{
    using Job = VP9Decoder::FrameJob;
    using Tile = VP9Decoder::FrameJob::Tile;
    using BlockInfo = VP9Decoder::BlockInfo;
    using BlockPosition = VP9Decoder::BlockPosition;
    using MotionVector = VP9Decoder::MotionVector;
    using FrameMv = VP9Decoder::FrameMv;

    inline constexpr uint8_t NearestMv = 10;
    inline constexpr uint8_t NearMv = 11;
    inline constexpr uint8_t ZeroMv = 12;
    inline constexpr uint8_t NewMv = 13;

    struct SymbolWriter
    {
        vp8::test::BoolEncoder encoder;

        SymbolWriter& Bool(uint32_t probability, uint32_t bit)
        {
            encoder.Put(probability, bit);
            return *this;
        }
        SymbolWriter& Literal(uint32_t value, uint32_t n)
        {
            encoder.PutLiteral(value, n);
            return *this;
        }
        // The bools that lead from the root of tree to leaf.
        SymbolWriter& Tree(const int8_t* tree, const uint8_t* probabilities, int32_t leaf)
        {
            std::vector<std::pair<uint32_t, uint32_t>> path;
            if (!FindPath(tree, 0, leaf, path))
                throw std::logic_error("no such leaf");
            for (const auto& [node, bit] : path)
                encoder.Put(probabilities[node >> 1], bit);
            return *this;
        }
        // A token of the given magnitude (1 to 16450) and sign, with the
        // three coded probabilities p of its band and context.
        SymbolWriter& Token(const uint8_t* p, int32_t magnitude, uint32_t sign)
        {
            if (magnitude == 1)
                encoder.Put(p[2], 0);
            else
            {
                encoder.Put(p[2], 1);
                const uint8_t* pareto = tables::ParetoRows[p[2] - 1];
                if (magnitude <= 4)
                {
                    encoder.Put(pareto[0], 0);
                    encoder.Put(pareto[1], magnitude > 2);
                    if (magnitude > 2)
                        encoder.Put(pareto[2], magnitude == 4);
                }
                else
                {
                    uint32_t token = 5;
                    while (token < 10 && magnitude >= tables::ExtraBits[token + 1][2])
                        ++token;
                    encoder.Put(pareto[0], 1);
                    encoder.Put(pareto[3], token >= 7);
                    if (token < 7)
                        encoder.Put(pareto[4], token == 6);
                    else
                    {
                        encoder.Put(pareto[5], token >= 9);
                        encoder.Put(pareto[token >= 9 ? 7 : 6], token == 8 || token == 10);
                    }
                    const uint8_t* extra = tables::ExtraBits[token];
                    const uint32_t bits = uint32_t(magnitude - extra[2]);
                    for (uint32_t e = 0; e < extra[1]; ++e)
                        encoder.Put(tables::CatProbs[extra[0]][e], (bits >> (extra[1] - 1 - e)) & 1);
                }
            }
            encoder.Put(128, sign);
            return *this;
        }
        std::vector<uint8_t> Finish() { return encoder.Finish(); }

    private:
        static bool FindPath(const int8_t* tree, int32_t node, int32_t leaf,
                             std::vector<std::pair<uint32_t, uint32_t>>& path)
        {
            for (uint32_t bit = 0; bit < 2; ++bit)
            {
                const int32_t next = tree[node + int32_t(bit)];
                path.emplace_back(uint32_t(node), bit);
                if (next <= 0 ? -next == leaf : FindPath(tree, next, leaf, path))
                    return true;
                path.pop_back();
            }
            return false;
        }
    };

    // Every probability of the context set to p, so that what a parser
    // reads does not depend on the context it derives (the counts still
    // show which one it took).
    inline void Uniform(VP9Decoder::ProbabilityContext& context, uint8_t p)
    {
        std::memset(&context, p, sizeof context);
    }

    // A frame job of width x height ready for its tiles: per-frame arrays
    // sized and cleared, default probabilities, counting on, a loop filter
    // off, flat dequantisers (dc 8, ac 4 luma; 6, 3 chroma).
    struct ParseFrame
    {
        core::RCPtr<Job> job;
        std::vector<FrameMv> motion;
        std::vector<FrameMv> previousMotion;
        std::vector<std::vector<uint8_t>> tileBytes;

        ParseFrame(uint32_t width, uint32_t height, bool keyFrame) : job(new Job(nullptr))
        {
            Job& j = *job;
            j.header.width = width;
            j.header.height = height;
            j.header.keyFrame = keyFrame;
            j.header.showFrame = true;
            j.header.txMode = 3;
            j.miCols = (width + 7) >> 3;
            j.miRows = (height + 7) >> 3;
            j.sb64Cols = (j.miCols + 7) >> 3;
            j.sb64Rows = (j.miRows + 7) >> 3;
            VP9Decoder::LoadDefaultProbabilities(j.probabilities);
            j.adapt = true;
            for (uint32_t s = 0; s < 8; ++s)
            {
                j.dequant[s][0][0] = 8;
                j.dequant[s][0][1] = 4;
                j.dequant[s][1][0] = 6;
                j.dequant[s][1][1] = 3;
            }
            const uint64_t count = uint64_t(j.miCols) * j.miRows;
            j.blockInfos.Resize(count);
            j.blockGrid.Resize(count);
            j.abovePartitionContext.Resize(j.sb64Cols * 8);
            j.aboveNonzeroContext[0].Resize(j.sb64Cols * 16);
            j.aboveNonzeroContext[1].Resize(j.sb64Cols * 8);
            j.aboveNonzeroContext[2].Resize(j.sb64Cols * 8);
            j.loopFilterMasks.Resize(uint64_t(j.sb64Cols) * j.sb64Rows);
            // Tiles stay where they are while a test holds them.
            j.tiles.Reserve(16);
            if (!keyFrame)
            {
                motion.resize(count);
                j.motionRecords = motion.data();
            }
        }

        // A tile over [rowStart, rowEnd) x [colStart, colEnd) in 8x8 blocks
        // reading bytes.
        Tile& AddTile(uint32_t rowStart, uint32_t rowEnd, uint32_t colStart, uint32_t colEnd,
                      std::vector<uint8_t> bytes)
        {
            tileBytes.push_back(std::move(bytes));
            Tile& tile = job->tiles.PushBack(Tile{});
            tile.miRowStart = rowStart;
            tile.miRowEnd = rowEnd;
            tile.miColStart = colStart;
            tile.miColEnd = colEnd;
            tile.data = tileBytes.back().data();
            tile.size = tileBytes.back().size();
            return tile;
        }

        // A tile reader started on bytes past the marker bit, for calling
        // the block parsers directly.
        Tile& StartTile(uint32_t rowStart, uint32_t rowEnd, uint32_t colStart, uint32_t colEnd,
                        std::vector<uint8_t> bytes)
        {
            Tile& tile = AddTile(rowStart, rowEnd, colStart, colEnd, std::move(bytes));
            tile.reader.Init(tile.data, tile.data + tile.size);
            return tile;
        }

        const BlockInfo& At(uint32_t miRow, uint32_t miCol) const
        {
            return job->blockInfos[uint64_t(miRow) * job->miCols + miCol];
        }
        const BlockInfo* Grid(uint32_t miRow, uint32_t miCol) const
        {
            return job->blockGrid[uint64_t(miRow) * job->miCols + miCol];
        }
    };

    inline core::AsyncScheduler& ParseScheduler()
    {
        static core::AsyncScheduler scheduler(1);
        return scheduler;
    }

    // Runs the tile's parse as the frame job does, on a scheduler task;
    // returns the message of the exception that ended it ("" for none).
    inline std::string ReadTileOnTask(Job& job, Tile& tile)
    {
        std::string message;
        ParseScheduler()
            .EnqueueTask([&](core::AsyncYielder& yielder) {
                try
                {
                    job.ReadTile(yielder, &tile);
                }
                catch (const BadFormat& error)
                {
                    message = "BadFormat: " + core::test::Std(error.Message());
                }
                catch (const core::Exception& error)
                {
                    message = "other: " + core::test::Std(error.Message());
                }
            })
            .Wait();
        return message;
    }
}
