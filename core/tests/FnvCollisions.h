#pragma once

// Names of one 32-bit FNV-1a hash, as a hostile page would prepare them: for each stage a pair of
// distinct four-letter blocks that give the same hash from the hash the stages before left (found
// by a birthday search, some 10^5 blocks a stage), so that a name of k blocks, each taken from its
// stage's pair, gives one hash whatever the choices: 2^k names. The same works for any hash whose
// whole state is its 32-bit value, such as FNV-1a over UTF-16 units with each byte mixed first
// (MixedUtf16Step). For tests and benches.

#include "core/HashMap.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fnv_collisions
{
    inline uint32_t Step(uint32_t hash, const std::string& block)
    {
        for (const char c : block)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        return hash;
    }

    // The letters of the blocks: names of both HTML and XML (each name starts with "n"). Four of
    // these give about 2^21 blocks and some thousand pairs of one hash from any start; lowercase
    // letters alone happen to give none.
    inline const char* BlockLetters() { return "abcdefghijklmnopqrstuvwxyz0123456789-_."; }

    // FNV-1a over the letters as UTF-16 units, the low byte of each first, each byte passed
    // through the 32-bit integer mix before it is folded in.
    inline uint32_t MixedUtf16Step(uint32_t hash, const std::string& block)
    {
        for (const char c : block)
        {
            hash = (hash ^ core::HashUInt32(static_cast<unsigned char>(c))) * 16777619u;
            hash = (hash ^ core::HashUInt32(0)) * 16777619u;
        }
        return hash;
    }

    // The pairs of the first stages blocks under step (a function of the hash so far and a block
    // giving the hash after it), from the hash of the leading "n" given as start, in order.
    template <typename StepFunction>
    std::vector<std::pair<std::string, std::string>> CollidingBlocksOf(int stages, uint32_t start, StepFunction step)
    {
        const std::string letters = BlockLetters();
        const uint32_t count = static_cast<uint32_t>(letters.size());
        const auto blockOf = [&letters, count](uint32_t index) {
            std::string block(4, ' ');
            for (int i = 0; i < 4; ++i, index /= count)
                block[i] = letters[index % count];
            return block;
        };
        std::vector<std::pair<std::string, std::string>> pairs;
        uint32_t hash = start;
        std::unordered_map<uint32_t, uint32_t> seen;
        for (int stage = 0; stage < stages; ++stage)
        {
            seen.clear();
            seen.reserve(1 << 19);
            for (uint32_t index = 0; index < count * count * count * count; ++index)
            {
                const uint32_t next = step(hash, blockOf(index));
                const auto found = seen.emplace(next, index);
                if (!found.second)
                {
                    pairs.emplace_back(blockOf(found.first->second), blockOf(index));
                    hash = next;
                    break;
                }
            }
            if (pairs.size() != static_cast<size_t>(stage) + 1)
                break; // no pair from this hash: fewer stages than asked
        }
        return pairs;
    }

    // The pairs of the first stages blocks of plain FNV-1a over bytes, in order.
    inline std::vector<std::pair<std::string, std::string>> CollidingBlocks(int stages)
    {
        return CollidingBlocksOf(stages, Step(2166136261u, "n"), Step);
    }

    // The same under MixedUtf16Step.
    inline std::vector<std::pair<std::string, std::string>> MixedUtf16CollidingBlocks(int stages)
    {
        return CollidingBlocksOf(stages, MixedUtf16Step(2166136261u, "n"), MixedUtf16Step);
    }

    // Name number index (below 2^stages): "n", then for each stage i the block bit i picks.
    inline void AppendName(std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs, uint64_t index)
    {
        text += 'n';
        for (size_t stage = 0; stage < pairs.size(); ++stage)
            text += (index >> stage & 1) != 0 ? pairs[stage].second : pairs[stage].first;
    }

    // Every name of the pairs (2^stages of them), by number.
    inline std::vector<std::string> AllNames(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        std::vector<std::string> names(uint64_t(1) << pairs.size());
        for (uint64_t i = 0; i < names.size(); ++i)
            AppendName(names[i], pairs, i);
        return names;
    }
}
