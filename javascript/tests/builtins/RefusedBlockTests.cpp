// A large block the memory limit refuses (an ArrayBuffer's bytes, a string's text, array elements, a
// WebAssembly memory) is asked for once more after the thread's dropped cycles are collected, so
// that what the script let go makes the room; what it still holds does not.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace refused_block_tests
    {
    namespace
    {
        constexpr uint64_t MiB = uint64_t(1) << 20;
        constexpr uint64_t Limit = 64 * MiB;

        // A realm at the limit whose heap holds, in cycles of class instances, about 40 MiB
        // that nothing collected yet: dropped (garbage) or kept on the global.
        struct CyclesAtTheLimit
        {
            explicit CyclesAtTheLimit(bool dropped)
            {
                core::MemoryAccount& memory = realm.runtime.Memory();
                memory.SetLimit(Limit);
                EXPECT_EQ(realm.Outcome("class Pair { constructor() { this.other = {back: this}; } }"
                                        "var keep = []; function fill(n) { for (var i = 0; i < n; i++) "
                                        "keep.push(new Pair()); } 0"),
                          "0");
                while (memory.Bytes() < Limit * 11 / 16)
                {
                    EXPECT_EQ(realm.Outcome("fill(10000); 0"), "0");
                }
                if (dropped)
                {
                    EXPECT_EQ(realm.Outcome("keep = null; 0"), "0");
                }
            }

            testing::ScriptRealm realm;
        };

        TEST(RefusedBlocks, DroppedCyclesMakeRoomForALargeBlock)
        {
            // Each makes a block of about 24 MiB, which fits only once the cycles are collected.
            const struct
            {
                const char* what;
                const char* make;
                const char* made;
            } blocks[] = {
                {"new Uint8Array", "new Uint8Array(24 << 20).length", "25165824"},
                {"new ArrayBuffer", "new ArrayBuffer(24 << 20).byteLength", "25165824"},
                {"a resizable ArrayBuffer's resize", "var r = new ArrayBuffer(8, {maxByteLength: 24 << 20}); "
                                                     "r.resize(24 << 20); r.byteLength",
                 "25165824"},
                {"ArrayBuffer transfer", "new ArrayBuffer(8).transfer(24 << 20).byteLength", "25165824"},
                {"a typed array's slice", "new Uint8Array(12 << 20).slice().length", "12582912"},
                {"new SharedArrayBuffer", "new SharedArrayBuffer(24 << 20).byteLength", "25165824"},
                {"a growable SharedArrayBuffer's grow", "var g = new SharedArrayBuffer(8, {maxByteLength: 24 << 20}); "
                                                        "g.grow(24 << 20); g.byteLength",
                 "25165824"},
                {"new WebAssembly.Memory", "new WebAssembly.Memory({initial: 384}).buffer.byteLength", "25165824"},
                {"WebAssembly.Memory grow", "var m = new WebAssembly.Memory({initial: 1, maximum: 400}); "
                                            "m.grow(383); m.buffer.byteLength",
                 "25165824"},
                {"a string's concatenation", "var s = 'y'.repeat(1 << 20), t = s; while (t.length < 12 << 20) t = t + s; "
                                             "t.length",
                 "12582912"},
                {"a built string", "'ab'.repeat(2 << 20).replaceAll('a', 'aaaa').length", "10485760"},
                {"String.prototype.repeat", "'x'.repeat(12 << 20).length", "12582912"},
                {"array elements", "new Array(2 << 20).fill(0).length", "2097152"},
            };
            for (const auto& block : blocks)
            {
                CyclesAtTheLimit dropped(true);
                // Nothing collected them yet.
                EXPECT_GE(dropped.realm.runtime.Memory().Bytes(), Limit * 5 / 8) << block.what;
                EXPECT_EQ(dropped.realm.Outcome(block.make), block.made) << block.what;
                // What the script still holds is not given up: the same block is refused.
                CyclesAtTheLimit kept(false);
                const std::string refused = kept.realm.Outcome(std::string("try { ") + block.make + " } catch (e) { e.name }");
                EXPECT_EQ(refused, "RangeError") << block.what;
                EXPECT_EQ(kept.realm.Outcome("keep.length > 100000"), "true") << block.what;
            }
        }
    }
    }
}
