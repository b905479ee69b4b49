#pragma once

// The internal code of one WebAssembly function: a flat array of 32-bit words
// in which every instruction names its operands by slot number in the
// function's frame of 64-bit slots (parameters, then declared locals, then
// operand values; a v128 takes two slots). The validator writes it while it
// checks the body; the interpreter only reads it. Branch targets are absolute
// word indices; exceptions are found through the handler and clause tables.
//
// Values in slots: i32 and f32 in the low half with the upper half zero; i64
// and f64 whole; v128 over two slots, low half first; a reference in one slot.

#include "core/Array.h"

#include <cstdint>

namespace javascript::wasm
{
    // Opcode numbers of the internal code; operand words follow in the order
    // the comments give.
    namespace op
    {
        enum : uint32_t
        {
            Move = 0,             // dst src
            MoveV128 = 1,         // dst src
            MoveRef = 2,          // dst src
            Const32 = 3,          // dst value
            Const64 = 4,          // dst low high
            V128Const = 5,        // dst w0 w1 w2 w3
            RefNull = 6,          // dst
            RefFunc = 7,          // dst function
            Branch = 8,           // target
            BranchLoop = 9,       // target
            BranchIf = 10,        // cond target
            BranchIfZero = 11,    // cond target
            BranchLoopIf = 12,    // cond target
            BranchTable = 13,     // idx count t0 ... t(count)
            BranchIfNull = 14,    // ref target
            BranchIfNotNull = 15, // ref target
            CompareBranch = 16,   // 16..25: lhs rhs target (eq ne lt_s lt_u gt_s gt_u le_s le_u ge_s ge_u)
            CompareImmBranch = 26, // 26..35: lhs imm target
            Trap = 36,            // code
            Return = 37,
            ReturnOne = 38,       // src
            Call = 39,            // function(defined) base
            CallImport = 40,      // import base
            CallIndirect = 41,    // idx table type base
            CallRef = 42,         // ref type base
            ReturnCall = 43,
            ReturnCallImport = 44,
            ReturnCallIndirect = 45,
            ReturnCallRef = 46,
            Select = 47,          // dst val1 val2 cond
            SelectV128 = 48,
            SelectRef = 49,
            RefAsNonNull = 50,    // ref
            RefIsNull = 51,       // dst ref
            Throw = 52,           // tag base
            ThrowRef = 53,        // ref
            Rethrow = 54,         // slot
            GlobalGet = 55,       // dst global
            GlobalGetV128 = 56,
            GlobalGetRef = 57,
            GlobalSet = 58,       // global src
            GlobalSetV128 = 59,
            GlobalSetRef = 60,
            TableGet = 61,        // dst idx table
            TableSet = 62,        // table idx value
            TableSize = 63,       // dst table
            TableGrow = 64,       // dst table init n
            TableFill = 65,       // table d value n
            TableCopy = 66,       // dsttable srctable d s n
            TableInit = 67,       // table element d s n
            ElemDrop = 68,        // element
            Load = 69,            // 69..78: dst addr offset (memory 0, 32-bit addresses), by access kind
            Store = 79,           // 79..83: addr value offset, access kinds 10..14
            LoadAny = 84,         // kind dst addr offlow offhigh memory
            StoreAny = 85,        // kind addr value offlow offhigh memory
            MemorySize = 86,      // dst memory
            MemoryGrow = 87,      // dst memory delta
            MemoryFill = 88,      // memory d value n
            MemoryCopy = 89,      // dstmemory srcmemory d s n
            MemoryInit = 90,      // memory data d s n
            DataDrop = 91,        // data
            AtomicLoad = 92,      // dst addr size offlow offhigh memory
            AtomicStore = 93,     // addr value size offlow offhigh memory
            AtomicRmw = 94,       // dst addr value op size offlow offhigh memory
            AtomicCmpxchg = 95,   // dst addr expected replacement size offlow offhigh memory
            AtomicWait = 96,      // dst addr expected timeout size offlow offhigh memory
            AtomicNotify = 97,    // dst addr count offlow offhigh memory
            AtomicFence = 98,
            I32Eqz = 99,          // 99..228: numeric, dst src or dst lhs rhs
            I32Eq = 100,
            I32Add = 113,
            I32Sub = 114,
            I32Shl = 123,
            I64Eq = 129,
            I64Add = 142,
            I64Sub = 143,
            I64And = 149,
            I64Shl = 152,
            I32AddImm = 229,      // 229..238: dst src imm (add mul and or xor shl shr_s shr_u rotl rotr)
            I32ShlImm = 234,
            I32EqImm = 239,       // 239..248: dst src imm
            I64AddImm = 249,      // 249..253: dst src imm (add and shl shr_s shr_u), imm sign-extended
            I64EqImm = 254,       // 254..263
            I32AddShifted = 264,  // dst lhs x k: lhs + (x << k)
            Simd = 265,           // sub-opcode, then operands by form
            Retype = 266,         // never emitted
        };
    }

    // Trap code of the unreachable instruction.
    inline constexpr uint32_t TrapUnreachable = 1;

    struct HandlerEntry
    {
        uint32_t tryStart = 0;
        uint32_t tryEnd = 0;
        uint32_t firstClause = 0;
        uint32_t clauseCount = 0;
        uint8_t delegate = 0;
        uint32_t delegateTarget = 0xFFFFFFFFu;
    };

    struct ClauseEntry
    {
        uint8_t kind = 0; // 0 catch, 1 catch_ref, 2 catch_all, 3 catch_all_ref
        uint32_t tag = 0;
        uint32_t target = 0;
        uint32_t firstValueSlot = 0;
        uint32_t exceptionSlot = 0xFFFFFFFFu;
    };

    struct FunctionCode
    {
        uint32_t typeIndex = 0;
        int32_t paramSlots = 0;
        uint32_t localSlots = 0;
        int32_t resultSlots = 0;
        uint32_t frameSlots = 0;
        core::Array<uint32_t> code;
        uint8_t holdsReferences = 0;
        core::Array<uint32_t> referenceLocalSlots;
        core::Array<HandlerEntry> handlers;
        core::Array<ClauseEntry> clauses;
        uint32_t bodyOffset = 0;
    };
}
