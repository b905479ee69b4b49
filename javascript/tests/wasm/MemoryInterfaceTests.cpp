// Memories and tables from script: a memory's buffer following its growth
// (detached and replaced, or resized in place), shared memories over one
// block with atomics that script and WebAssembly code share, and the 64-bit
// address type of memories and tables.

#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/tests/builtins/ScriptRealm.h"
#include "javascript/wasm/ScriptInterface.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace memory_interface_tests
{
namespace
{
    using javascript::testing::ScriptRealm;

    // Module builders and the modules: memExport (exports its memory "mem"
    // of 1 page, store(address, value) as i32.store and grow(pages)),
    // sharedExport (exports a shared memory of 1 page), waiter and
    // unsharedWaiter (import m.mem, shared of 1 to 1 pages or unshared, and
    // export wait(address, expected, timeout) as memory.atomic.wait32 and
    // notify(address, count)).
    const char* const Modules =
        "function str(s) { return [s.length, ...Array.from(s, c => c.charCodeAt(0))]; }\n"
        "function sec(id, items) { return [id, items.length, ...items]; }\n"
        "function vec(list) { return [list.length, ...[].concat(...list)]; }\n"
        "function body(code) { return [code.length + 1, 0, ...code]; }\n"
        "function mod(...sections) { return new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0].concat(...sections)); }\n"
        "var memExport = mod(sec(1, vec([[0x60, 2, 0x7f, 0x7f, 0], [0x60, 1, 0x7f, 1, 0x7f]])), sec(3, vec([[0], [1]])),\n"
        "  sec(5, vec([[0, 1]])), sec(7, vec([[...str('mem'), 2, 0], [...str('store'), 0, 0], [...str('grow'), 0, 1]])),\n"
        "  sec(10, vec([body([0x20, 0, 0x20, 1, 0x36, 2, 0, 0x0b]), body([0x20, 0, 0x40, 0, 0x0b])])));\n"
        "var sharedExport = mod(sec(5, vec([[3, 1, 1]])), sec(7, vec([[...str('mem'), 2, 0]])));\n"
        "function waiterModule(limits) {\n"
        "  return mod(sec(1, vec([[0x60, 3, 0x7f, 0x7f, 0x7e, 1, 0x7f], [0x60, 2, 0x7f, 0x7f, 1, 0x7f]])),\n"
        "    sec(2, vec([[...str('m'), ...str('mem'), 2, ...limits]])), sec(3, vec([[0], [1]])),\n"
        "    sec(7, vec([[...str('wait'), 0, 0], [...str('notify'), 0, 1]])),\n"
        "    sec(10, vec([body([0x20, 0, 0x20, 1, 0x20, 2, 0xfe, 0x01, 2, 0, 0x0b]),\n"
        "                 body([0x20, 0, 0x20, 1, 0xfe, 0x00, 2, 0, 0x0b])])));\n"
        "}\n"
        "var waiter = waiterModule([3, 1, 1]), unsharedWaiter = waiterModule([0, 1]);\n"
        "function attempt(f) { try { return String(f()); } catch (e) { return e.constructor.name + ': ' + e.message; } }\n";

    // One row of a test table. The script runs after the text of Modules and leaves its outcome in
    // the variable log. The second field is the exact string that log must then hold, so values
    // are joined with commas and groups are set apart by a space or a bar.
    struct Case
    {
        const char* script;
        const char* log;
    };

    // Modules is put in front of each script, so a row can use memExport, waiter or attempt
    // without declaring them. EXPECT_EQ does not stop the loop, so one failing row still lets the
    // later rows run, and the streamed script tells which row failed.
    void RunCases(const Case* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            // The realm is made inside the loop because the scripts reuse names such as m, b and
            // e. With one realm for the whole table, a row could read a memory or buffer left
            // behind by an earlier row.
            ScriptRealm realm;
            EXPECT_EQ(realm.Run(std::string(Modules) + cases[i].script), cases[i].log) << cases[i].script;
        }
    }

    // Sizes go by pages of 65536 bytes, and grow returns the size before growth, in pages. The
    // rows set two ways of growing side by side: grow(0) from script replaces a fixed-length
    // buffer, while memory.grow by 0 inside a module leaves the same buffer object in place.
    TEST(WasmMemoryInterface, BufferFollowsGrowth)
    {
        // In the resizable row, maximum 4 gives maxByteLength 4 * 65536 = 262144. Resizing r to
        // 131072 makes the memory 2 pages, so grow(0) returns 2, and grow(1) returns 2 and leaves
        // r at 196608. Adding 1000 bytes is not a whole page, and 65536 would shrink the buffer,
        // so both are refused. In the memExport row the store at 262140 ends exactly at 262144 and
        // shows up as Int32 element 262140 / 4 = 65535; a store at 262141 would pass the end by
        // one byte and traps.
        const Case cases[] = {
            // A fixed-length buffer is detached and replaced by growth.
            {"var m = new WebAssembly.Memory({initial: 1}); var b = m.buffer;"
             "log = [b.byteLength, b === m.buffer, m.grow(1), b.byteLength, b.detached, m.buffer.byteLength,"
             " m.buffer === b, m.buffer instanceof ArrayBuffer, Object.isFrozen(m.buffer)].join();",
             "65536,true,1,0,true,131072,false,true,false"},
            // Even by 0 pages, keeping the bytes.
            {"var m = new WebAssembly.Memory({initial: 1}); var b = m.buffer; new Uint8Array(b)[5] = 7;"
             "log = [m.grow(0), b.detached, new Uint8Array(m.buffer)[5]].join();",
             "1,true,7"},
            // Script cannot detach a memory's buffer.
            {"var m = new WebAssembly.Memory({initial: 1});"
             "log = attempt(() => m.buffer.transfer()) + ' ' + m.buffer.byteLength;",
             "TypeError: ArrayBuffer.prototype.transfer: the buffer cannot be detached 65536"},
            // A resizable buffer and the memory share one store.
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 4}); new Uint8Array(m.buffer)[1] = 9;"
             "var r = m.toResizableBuffer();"
             "log = [r.resizable, r.maxByteLength, r === m.buffer, r === m.toResizableBuffer(), new Uint8Array(r)[1]].join();"
             "r.resize(131072); log += ' ' + [m.grow(0), r === m.buffer, m.grow(1), r.byteLength].join();"
             "log += ' ' + attempt(() => r.resize(r.byteLength + 1000)) + ' ' + attempt(() => r.resize(65536));"
             "var f = m.toFixedLengthBuffer();"
             "log += ' ' + [r.detached, f.resizable, f.byteLength, new Uint8Array(f)[1], f === m.toFixedLengthBuffer()].join();",
             "true,262144,true,true,9 2,true,2,196608 RangeError: ArrayBuffer.prototype.resize: the buffer of a "
             "WebAssembly.Memory grows by whole pages RangeError: ArrayBuffer.prototype.resize: the buffer of a "
             "WebAssembly.Memory grows by whole pages true,false,196608,9,true"},
            // Growth from code replaces a fixed-length buffer only when the size changes.
            {"var e = new WebAssembly.Instance(new WebAssembly.Module(memExport)).exports; var b = e.mem.buffer;"
             "e.store(8, 0x01020304);"
             "log = [new Uint8Array(b)[8], e.grow(0), b === e.mem.buffer, e.grow(1), b.detached,"
             " e.mem.buffer.byteLength, new Uint8Array(e.mem.buffer)[9]].join();"
             "var r = e.mem.toResizableBuffer(); e.grow(1); log += ' ' + [r === e.mem.buffer, r.byteLength].join();"
             "r.resize(262144); e.store(262140, 5); log += ' ' + new Int32Array(r)[65535];"
             "log += ' ' + attempt(() => e.store(262141, 5));",
             "4,1,true,1,true,131072,3 true,196608 5 RuntimeError: memory access out of bounds"},
            {"var m = new WebAssembly.Memory({initial: 0, maximum: 1});"
             "log = [m.buffer.byteLength, m.grow(1), m.buffer.byteLength, attempt(() => m.grow(1))].join();",
             "0,0,65536,RangeError: WebAssembly.Memory.grow(): Maximum memory size exceeded"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // A shared block can't be detached, so growth leaves older fixed-length buffers alive at their
    // old length. After grow(1), b still reads 65536 bytes while a newly fetched m.buffer reads
    // 131072. A growable shared buffer follows the memory instead, and growing either one is seen
    // through the other.
    TEST(WasmMemoryInterface, SharedMemories)
    {
        // The waiter row fixes the order of the checks in memory.atomic.wait32. Address 2 is not a
        // multiple of 4 and address 65536 is past the single page, and both are reported as such,
        // ahead of the refusal to block. With a valid address the refusal comes even when the
        // expected value 6 differs from the stored 5, and even with a timeout of 0. Notify does
        // not block, so it is allowed and returns 0, since nobody waits. On the unshared memory,
        // wait traps but notify still returns 0.
        const Case cases[] = {
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 2, shared: true}); var b = m.buffer;"
             "log = [b instanceof SharedArrayBuffer, Object.isFrozen(b), b.growable, m.grow(1), b.byteLength,"
             " m.buffer.byteLength, m.buffer === m.buffer, attempt(() => m.grow(1))].join();"
             "log += ' ' + attempt(() => new WebAssembly.Memory({initial: 1, shared: true}));",
             "true,true,false,1,65536,131072,true,RangeError: WebAssembly.Memory.grow(): Maximum memory size exceeded "
             "TypeError: WebAssembly.Memory(): a shared memory needs a maximum"},
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 4, shared: true}); var g = m.toResizableBuffer();"
             "g.grow(131072); log = [g.growable, g.maxByteLength, m.grow(0), g === m.buffer, g.byteLength].join();"
             "m.grow(1); log += ' ' + g.byteLength + ' ' + attempt(() => g.grow(196608 + 5));"
             "var f = m.toFixedLengthBuffer(); log += ' ' + [f.growable, f.byteLength, Object.isFrozen(f)].join();",
             "true,262144,2,true,131072 196608 RangeError: SharedArrayBuffer.prototype.grow: Invalid length parameter "
             "false,196608,true"},
            // Script atomics and WebAssembly atomics on one shared memory; this
            // agent may not block.
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}); var i32 = new Int32Array(m.buffer);"
             "var e = new WebAssembly.Instance(new WebAssembly.Module(waiter), {m: {mem: m}}).exports;"
             "Atomics.store(i32, 0, 5);"
             "log = [attempt(() => e.wait(0, 5, 0n)), attempt(() => e.wait(0, 6, 0n)), attempt(() => e.wait(2, 5, 0n)),"
             " attempt(() => e.wait(65536, 5, 0n)), e.notify(0, 1), Atomics.notify(i32, 0)].join();",
             "RuntimeError: Atomics.wait cannot be called in this context,RuntimeError: Atomics.wait cannot be called in "
             "this context,RuntimeError: unaligned atomic,RuntimeError: memory access out of bounds,0,0"},
            {"var m = new WebAssembly.Memory({initial: 1, maximum: 1});"
             "var e = new WebAssembly.Instance(new WebAssembly.Module(unsharedWaiter), {m: {mem: m}}).exports;"
             "log = [attempt(() => e.wait(0, 0, 0n)), e.notify(0, 1),"
             " attempt(() => new WebAssembly.Instance(new WebAssembly.Module(waiter), {m: {mem: m}}))].join();",
             "RuntimeError: expected shared memory,0,LinkError: Import m.mem: imported memory does not match the "
             "expected type"},
            {"var e = new WebAssembly.Instance(new WebAssembly.Module(sharedExport)).exports;"
             "log = [e.mem.buffer instanceof SharedArrayBuffer, e.mem.buffer.byteLength].join();",
             "true,65536"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // With address type i64, sizes and indices cross the script boundary as BigInt in both
    // directions: a plain number is refused where a BigInt is expected, and lengths and old sizes
    // come back as BigInt. Joining turns 2n into "2", which is why typeof is logged separately.
    TEST(WasmMemoryInterface, AddressTypes)
    {
        // The refusals of initial come from different stages. -1n and 2n ** 64n do not fit a u64,
        // so conversion fails. 2n ** 48n + 1n converts, but 2 ** 48 pages of 2 ** 16 bytes already
        // fill a 64-bit address space, so it is above the size limit. 65537n is a permitted size
        // for i64, one page above what i32 can address, and fails at allocation instead. An
        // address of undefined counts as absent and falls back to i32, so a plain 1 is accepted
        // there.
        const Case cases[] = {
            {"var m = new WebAssembly.Memory({address: 'i64', initial: 1n, maximum: 3n});"
             "log = [typeof m.grow(1n), m.grow(0n), m.buffer.byteLength, attempt(() => m.grow(1))].join();",
             "bigint,2,131072,TypeError: Cannot convert 1 to a BigInt"},
            {"log = [attempt(() => new WebAssembly.Memory({address: 'I64', initial: 1})),"
             " attempt(() => new WebAssembly.Memory({address: 'i64 ', initial: 1})),"
             " attempt(() => new WebAssembly.Memory({address: 'i64', initial: 65537n})),"
             " attempt(() => new WebAssembly.Memory({address: 'i64', initial: 2n ** 48n + 1n})),"
             " attempt(() => new WebAssembly.Memory({address: 'i64', initial: -1n})),"
             " attempt(() => new WebAssembly.Memory({address: 'i64', initial: 2n ** 64n})),"
             " attempt(() => new WebAssembly.Memory({initial: 1n})),"
             " attempt(() => new WebAssembly.Memory({address: undefined, initial: 1}).buffer.byteLength)].join('|');",
             "TypeError: 'I64' is not an address type|TypeError: 'i64 ' is not an address type|RangeError: "
             "WebAssembly.Memory(): could not allocate memory|RangeError: WebAssembly.Memory(): the size is above the "
             "most a memory can have|TypeError: initial must be within the range of a u64|TypeError: initial must be "
             "within the range of a u64|TypeError: initial must be a number for an address type of i32|65536"},
            {"var t = new WebAssembly.Table({element: 'externref', address: 'i64', initial: 2n}); t.set(1n, 'x');"
             "log = [t.length, t.grow(1n, 'y'), t.length, t.get(1n), t.get(2n), typeof t.length].join();"
             "log += ' ' + [attempt(() => t.get(0)), attempt(() => t.get(5n)), attempt(() => t.grow(2n ** 64n))].join('|');",
             "2,2,3,x,y,bigint TypeError: Cannot convert 0 to a BigInt|RangeError: WebAssembly.Table.get(): the index is "
             "out of bounds|TypeError: WebAssembly.Table.grow(): Argument 0 must be within the range of a u64"},
        };
        RunCases(cases, sizeof cases / sizeof cases[0]);
    }

    // External references that nothing holds any more are let go, while
    // those in tables, globals and exceptions stay.
    TEST(WasmMemoryInterface, ExternalReferencesAreSwept)
    {
        // Each pass of the loop hands a fresh object to WebAssembly code as an externref and gets
        // it back, then overwrites o, so that the object becomes garbage. The three objects kept,
        // held and thrown are reachable from script variables too, but what is checked is that the
        // table, the global and the exception still give back the identical object after all that
        // traffic.
        ScriptRealm realm;
        // The module has one function, id, from externref to externref, whose body is local.get 0.
        // The sum same gains 1 for each object that comes back with its identity intact, so 20000
        // means no reference was mixed up or reused while still in use.
        EXPECT_EQ(realm.Run(std::string(Modules) +
                            "var identity = mod(sec(1, vec([[0x60, 1, 0x6f, 1, 0x6f]])), sec(3, vec([[0]])),"
                            " sec(7, vec([[...str('id'), 0, 0]])), sec(10, vec([body([0x20, 0, 0x0b])])));"
                            "var id = new WebAssembly.Instance(new WebAssembly.Module(identity)).exports.id;"
                            "var kept = {}, held = {}, thrown = {};"
                            "var t = new WebAssembly.Table({element: 'externref', initial: 1}, kept);"
                            "var g = new WebAssembly.Global({value: 'externref', mutable: true}, held);"
                            "var e = new WebAssembly.Exception(WebAssembly.JSTag, [thrown]);"
                            "var same = 0; for (var k = 0; k < 20000; ++k) { var o = {k}; same += id(o) === o; }"
                            "log = [same, t.get(0) === kept, g.value === held, e.getArg(WebAssembly.JSTag, 0) === thrown,"
                            " id(kept) === kept].join();"),
                  "20000,true,true,true,true");
        // Without sweeping, at least the 20000 loop objects would still be counted here. The test
        // asks for no collection itself, so the references have to be let go while the script
        // runs. The bound leaves room for those that have piled up since the last sweep.
        EXPECT_LT(realm.runtime.GetWasmExecutor().LiveExterns(), 3000u);
    }

    // The heap counts the bytes buffers hold outside it: a memory's buffers, detached by growth,
    // grown in place as a resizable buffer or replaced by a fixed-length one, and a transferred
    // ordinary buffer, must leave the count equal to the bytes the live buffers hold.
    TEST(WasmMemoryInterface, CountedBufferBytesFollowTheMemory)
    {
        ScriptRealm realm;
        javascript::Heap& heap = realm.runtime.GetHeap();
        // Garbage left by setting up the realm is cleared before the base is read. Otherwise a
        // later collection could free buffers that the base had counted, and the differences below
        // would be off.
        heap.CollectCycles();
        const uint64_t base = heap.OutsideBytes();
        // Adds up the capacity of each buffer in the script's global array all, as the independent
        // figure to hold against the heap's own count. The casts are unchecked, so all must be an
        // array with nothing but ArrayBuffer objects in it. Each buffer a step creates has to be
        // pushed there as well, or the heap would count bytes that this sum misses.
        const auto held = [&]() {
            javascript::Value all;
            realm.Global()->GetByName(all, core::StringView("all"));
            uint64_t bytes = 0;
            for (const javascript::Value& buffer :
                 static_cast<javascript::ArrayObject*>(static_cast<javascript::Object*>(all.AsCell()))->Elements())
                bytes += static_cast<javascript::ArrayBufferObject*>(static_cast<javascript::Object*>(buffer.AsCell()))
                             ->bytes.Capacity();
            return bytes;
        };
        // The steps run in one realm and build on each other's variables, so their order matters.
        // The memory goes from 1 page to 2, then to 4 through the resizable buffer r (262144
        // bytes), and then a fixed-length buffer takes over and r drops to 0. The last step moves
        // 1000 bytes from t to its transferred copy. In all, r is element 2, the fixed-length
        // buffer 3, t 4 and the copy 5.
        const char* const steps[] = {
            "var m = new WebAssembly.Memory({initial: 1, maximum: 8}), all = [m.buffer]; log = String(all[0].byteLength);",
            "m.grow(1); all.push(m.buffer); log = all[0].byteLength + ',' + all[1].byteLength;",
            "var r = m.toResizableBuffer(); all.push(r); m.grow(2); log = String(r.byteLength);",
            "all.push(m.toFixedLengthBuffer()); log = r.byteLength + ',' + all[3].byteLength;",
            "var t = new ArrayBuffer(1000); all.push(t, t.transfer()); log = t.byteLength + ',' + all[5].byteLength;",
        };
        // Paired with steps by index, so a step added or moved needs the same change here.
        const char* const logs[] = {"65536", "0,131072", "262144", "0,262144", "0,1000"};
        for (size_t i = 0; i < std::size(steps); ++i)
        {
            EXPECT_EQ(realm.Run(steps[i]), logs[i]) << steps[i];
            // Checked after each step, not just at the end, so that a count that is wrong for a
            // while and later evens out is still caught at the step that caused it.
            EXPECT_EQ(heap.OutsideBytes() - base, held()) << steps[i];
        }
        // The script variables that hold buffers or the memory are cleared, so the collection that
        // follows can free them. If the count does not come back to base exactly, some bytes were
        // added without being taken off, or taken off twice.
        realm.Run("all = m = r = t = null;");
        heap.CollectCycles();
        EXPECT_EQ(heap.OutsideBytes(), base);
    }

    // WebAssembly loops count down the runtime's own interrupt countdown:
    // one tick a backward branch.
    TEST(WasmMemoryInterface, LoopsShareTheInterruptCountdown)
    {
        ScriptRealm realm;
        // The body of count is a loop that subtracts 1 from its argument, stores the result with
        // local.tee and branches back while it is not zero. The test sits at the end of the loop,
        // so count(100) runs the body 100 times but takes the backward branch 99 times.
        EXPECT_EQ(realm.Run(std::string(Modules) +
                            "var counting = mod(sec(1, vec([[0x60, 1, 0x7f, 0]])), sec(3, vec([[0]])),"
                            " sec(7, vec([[...str('count'), 0, 0]])), sec(10, vec([body([0x03, 0x40, 0x20, 0, 0x41, 1,"
                            " 0x6b, 0x22, 0, 0x0d, 0, 0x0b, 0x0b])])));"
                            "var count = new WebAssembly.Instance(new WebAssembly.Module(counting)).exports.count;"
                            "log = 'made';"),
                  "made");
        // The countdown is set after the module has been compiled and instantiated, so ticks spent
        // on that do not enter the result.
        int32_t* countdown = realm.runtime.InterruptCountdown();
        *countdown = 1000;
        EXPECT_EQ(realm.Run("count(100); log = 'counted';"), "counted");
        // 99 backward branches take 1000 down to 901 at most. The lower bound allows fewer than
        // 150 ticks in total, which leaves some for the script around the call but would fail if
        // each pass of the loop cost two.
        EXPECT_LE(*countdown, 901);
        EXPECT_GT(*countdown, 850);
    }

    // An imported script function that reaches its own instance makes a cycle
    // through the instance's store, which the cycle collector reclaims.
    TEST(WasmMemoryInterface, CyclesThroughImportedFunctionsAreCollected)
    {
        ScriptRealm realm;
        // Taken as a starting figure because LiveCount is a static count, not one belonging to
        // this realm. The checks below therefore compare against it instead of against fixed
        // numbers.
        const uint64_t before = javascript::wasm::ScriptStore::LiveCount();
        // The module imports m.f as function 0 and exports its own function 1 as g, which calls
        // function 0. The arrow function passed as f captures instance, and the instance holds f
        // through its import, which closes the cycle. Calling g proves the link works: each of the
        // 200 rounds finds instance set and adds 1 to calls.
        EXPECT_EQ(realm.Run(std::string(Modules) +
                            "var calling = mod(sec(1, vec([[0x60, 0, 0]])), sec(2, vec([[...str('m'), ...str('f'), 0, 0]])),"
                            " sec(3, vec([[0]])), sec(7, vec([[...str('g'), 0, 1]])), sec(10, vec([body([0x10, 0, 0x0b])])));"
                            "var module = new WebAssembly.Module(calling), calls = 0;"
                            "for (var k = 0; k < 200; ++k) (function () {"
                            "  var instance = new WebAssembly.Instance(module, {m: {f: () => { calls += instance ? 1 : 0; }}});"
                            "  instance.exports.g();"
                            "})();"
                            "log = String(calls);"),
                  "200");
        // All 200 stores must still be alive here, although each enclosing function has returned.
        // This shows that the cycles do hold them, so the drop checked after the collection is the
        // collector's work.
        EXPECT_GE(javascript::wasm::ScriptStore::LiveCount(), before + 200);
        realm.runtime.GetHeap().CollectCycles();
        // The bound is a little above the starting figure, since a few stores may still be
        // reachable when the collection runs. Of the 200 made here, nearly all must be gone.
        EXPECT_LT(javascript::wasm::ScriptStore::LiveCount(), before + 20);
    }
}
}
