// Side-by-side timings of the base library's hot paths against the well-known implementations.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] [base]
#include "bench/Bench.h"
#include "core/Allocator.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "core/MemoryStream.h"
#include "core/NumberText.h"
#include "core/String.h"
#include "core/WideString.h"

#include "core/Windows.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;

    // Both sides build the same text from the same arguments. The summed lengths go to g_sink, as
    // in the other benchmarks here, so that the compiler cannot drop the work as unused.
    void BenchFormat(int count)
    {
        const double ours = Seconds([&] {
            // One string serves all the messages, as one buffer does on the snprintf side.
            core::String out;
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
            {
                out.Clear();
                core::Format(out, "Fetched {0} {1}: {2}, {3} bytes, {4} ms", "GET", "https://example.org/index.html",
                             200, static_cast<uint64_t>(i) * 977, i % 1000);
                total += out.Length();
            }
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            char buffer[256];
            uint64_t total = 0;
            // snprintf returns the length without the terminator, so this total counts characters
            // just as out.Length() does.
            for (int i = 0; i < count; ++i)
                total += static_cast<uint64_t>(std::snprintf(buffer, sizeof buffer, "Fetched %s %s: %d, %llu bytes, %d ms", "GET",
                                                              "https://example.org/index.html", 200,
                                                              static_cast<unsigned long long>(i) * 977, i % 1000));
            g_sink = total;
        });
        Report("message with 5 arguments", "core::Format", ours, "snprintf", theirs);
    }

    // The floats are random bit patterns, so they spread over the whole range of exponents, both
    // signs and subnormals, rather than over short everyday numbers. They are made before the
    // clock starts, and both sides read the same array.
    void BenchFloat(int count)
    {
        std::vector<float> values(static_cast<size_t>(count));
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (float& v : values)
        {
            const uint32_t bits = static_cast<uint32_t>(Random64(state));
            std::memcpy(&v, &bits, 4);
            // A NaN differs from itself, and infinity minus infinity is a NaN, so the second test
            // catches both infinities. Such values are replaced by 1.5, which leaves only finite
            // numbers to time.
            if (v != v || v - v != 0)
                v = 1.5f;
        }
        const double ours = Seconds([&] {
            char buffer[64];
            uint64_t total = 0;
            for (float v : values)
                total += core::FloatToShortestChars(v, buffer);
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            char buffer[64];
            uint64_t total = 0;
            // to_chars without a format or precision gives the shortest text that reads back as
            // the same float, the same task as ours. It writes no terminator and returns the end
            // of the text, so the difference is the length.
            for (float v : values)
                total += static_cast<uint64_t>(std::to_chars(buffer, buffer + sizeof buffer, v).ptr - buffer);
            g_sink = total;
        });
        Report("shortest float text", "FloatToShortestChars", ours, "std::to_chars", theirs);
    }

    // Every key is made twice before timing, once in each side's own string type, so that no
    // conversion is counted. The leading number makes each key distinct: 3 gives "key/3/23757".
    void BenchHashStrings(int count)
    {
        std::vector<core::String> keys;
        std::vector<std::string> stdKeys;
        keys.reserve(static_cast<size_t>(count));
        stdKeys.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            keys.push_back(core::FormatToString("key/{0}/{1}", i, i * 7919));
            stdKeys.emplace_back(keys.back().Data(), keys.back().Length());
        }
        const double ours = Seconds([&] {
            // The map lives inside the timed function, so its growth from empty and its
            // destruction are part of the figure, as they are for the peer. Neither side reserves
            // room.
            core::HashMap<core::String, uint32_t> map;
            for (int i = 0; i < count; ++i)
                map.Insert(keys[static_cast<size_t>(i)], static_cast<uint32_t>(i));
            uint64_t total = 0;
            // The result is dereferenced without a test because every key was inserted above;
            // these loops time hits only, never misses.
            for (int i = 0; i < count; ++i)
                total += *map.Find(keys[static_cast<size_t>(i)].View());
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            std::unordered_map<std::string, uint32_t> map;
            for (int i = 0; i < count; ++i)
                map.emplace(stdKeys[static_cast<size_t>(i)], static_cast<uint32_t>(i));
            uint64_t total = 0;
            for (int i = 0; i < count; ++i)
                total += map.find(stdKeys[static_cast<size_t>(i)])->second;
            g_sink = total;
        });
        Report("string keys: insert + find", "core::HashMap", ours, "std::unordered_map", theirs);
    }

    // Each value equals its key, and both sides assign rather than insert, so a repeated random
    // key would merely store the same value again. The sums may wrap around, which is well defined
    // for unsigned numbers.
    void BenchHashIntegers(int count)
    {
        std::vector<uint64_t> keys(static_cast<size_t>(count));
        uint64_t state = 0x2545F4914F6CDD1Dull;
        for (uint64_t& k : keys)
            k = Random64(state);
        const double ours = Seconds([&] {
            core::HashMap<uint64_t, uint64_t> map;
            for (uint64_t k : keys)
                map.InsertOrAssign(k, k);
            uint64_t total = 0;
            for (uint64_t k : keys)
                total += *map.Find(k);
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            std::unordered_map<uint64_t, uint64_t> map;
            for (uint64_t k : keys)
                map[k] = k;
            uint64_t total = 0;
            for (uint64_t k : keys)
                total += map.find(k)->second;
            g_sink = total;
        });
        Report("integer keys: insert + find", "core::HashMap", ours, "std::unordered_map", theirs);
    }

    // The text mixes sequences of one byte (ASCII), two bytes (the umlauts and Cyrillic) and three
    // bytes (Chinese), so the converters cannot stay on an ASCII-only path.
    void BenchUtf16(int rounds)
    {
        core::String text;
        for (int i = 0; i < 400; ++i)
            text.AppendView("Grüße aus Zürich, привет, 你好, plain ASCII text for the common case. ");
        const double ours = Seconds([&] {
            uint64_t total = 0;
            for (int i = 0; i < rounds; ++i)
                total += core::Utf8ToWide(text.View()).Length();
            g_sink = total;
        });
        const double theirs = Seconds([&] {
            uint64_t total = 0;
            for (int i = 0; i < rounds; ++i)
            {
                // The first call, with no output buffer, only returns the number of UTF-16 units
                // needed; the second one fills the string. The length is passed explicitly, so no
                // terminator is counted or written.
                const int n = MultiByteToWideChar(CP_UTF8, 0, text.Data(), static_cast<int>(text.Length()), nullptr, 0);
                std::wstring wide(static_cast<size_t>(n), L'\0');
                MultiByteToWideChar(CP_UTF8, 0, text.Data(), static_cast<int>(text.Length()), wide.data(), n);
                total += wide.size();
            }
            g_sink = total;
        });
        Report("UTF-8 to UTF-16 (30 KB text)", "core::Utf8ToWide", ours, "MultiByteToWideChar", theirs);
    }

    void BenchAppend(uint64_t bytes)
    {
        const double ours = Seconds([&] {
            core::String s;
            // The code points run from 'a' to 'z' and start over, and each takes a single byte in
            // UTF-8, which makes the work equal to push_back of one char. Nothing is reserved, so
            // growth is timed too.
            for (uint64_t i = 0; i < bytes; ++i)
                s.AppendCodePoint('a' + static_cast<uint32_t>(i % 26));
            g_sink = s.Length();
        });
        const double theirs = Seconds([&] {
            std::string s;
            for (uint64_t i = 0; i < bytes; ++i)
                s.push_back(static_cast<char>('a' + i % 26));
            g_sink = s.size();
        });
        Report("one-byte string appends (1 MB)", "core::String", ours, "std::string", theirs);
    }

    void BenchMemoryStream(uint64_t bytes)
    {
        static uint8_t piece[4096];
        std::memset(piece, 0x5A, sizeof piece);
        const double ours = Seconds([&] {
            core::MemoryStream stream;
            // Whole pieces are written, so 10 MB takes 2560 writes; a size that is no multiple of
            // 4096 would be rounded up to the next piece.
            for (uint64_t written = 0; written < bytes; written += sizeof piece)
                stream.WriteAll(piece, sizeof piece);
            g_sink = stream.Length();
        });
        const double theirs = Seconds([&] {
            std::vector<uint8_t> v;
            for (uint64_t written = 0; written < bytes; written += sizeof piece)
                v.insert(v.end(), piece, piece + sizeof piece);
            g_sink = v.size();
        });
        char what[64];
        std::snprintf(what, sizeof what, "memory stream, 4 KB writes (%llu MB)", static_cast<unsigned long long>(bytes >> 20));
        Report(what, "core::MemoryStream", ours, "std::vector", theirs);
    }

    // An account made and dropped (a page's at each navigation, on the UI thread) beside a small
    // heap of the given size and with none: dropping one forgets its small blocks' marks, which
    // must cost what the account used, not what the whole heap holds.
    void BenchAccountDrop(uint64_t heapBytes)
    {
        constexpr int kAccounts = 100;
        constexpr uint64_t kBlockBytes = 1000;
        const auto dropAccounts = [] {
            for (int i = 0; i < kAccounts; ++i)
            {
                core::MemoryAccount account(uint64_t(1) << 30);
                // Declared after the account, so it is destroyed first and the account is no
                // longer in scope use when it is dropped. The block is freed before either goes.
                const core::MemoryAccountScope scope(&account);
                void* block = core::SystemDefaultAllocator::Allocate(48);
                core::SystemDefaultAllocator::Free(block);
            }
        };
        // Timed before the heap below is filled, so this is the figure without it.
        const double alone = Seconds(dropAccounts);
        // The division rounds down: 128 MB gives 134217 blocks of 1000 bytes. They stay allocated
        // until the second timing is done.
        std::vector<void*> heap(heapBytes / kBlockBytes);
        for (void*& block : heap)
            block = core::SystemDefaultAllocator::Allocate(kBlockBytes);
        const double beside = Seconds(dropAccounts);
        for (void* block : heap)
            core::SystemDefaultAllocator::Free(block);
        char what[64];
        std::snprintf(what, sizeof what, "100 accounts dropped, %llu MB small heap", static_cast<unsigned long long>(heapBytes >> 20));
        // Both figures are of our own allocator here, not of a peer. Times close to each other
        // mean that the cost of a drop does not grow with the heap.
        Report(what, "beside the heap", beside, "with no heap", alone);
    }

    // Only the last two benchmarks depend on quick; the others keep their counts in both modes.
    // The append size must stay at 1 MB to match the label that BenchAppend prints.
    void RunBaseLibrary(bool quick)
    {
        BenchFormat(1000000);
        BenchFloat(1000000);
        BenchHashStrings(1000000);
        BenchHashIntegers(1000000);
        BenchUtf16(2000);
        BenchAppend(1u << 20);
        // --quick shrinks the memory-stream run, whose exact growth rule makes 100 MB take minutes.
        BenchMemoryStream(quick ? (uint64_t(10) << 20) : (uint64_t(100) << 20));
        BenchAccountDrop(quick ? (uint64_t(128) << 20) : (uint64_t(1) << 30));
    }
}

VESKARIND_BENCH("base", RunBaseLibrary);
