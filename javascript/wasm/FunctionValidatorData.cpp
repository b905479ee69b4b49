// The data instructions of the function-body validator: parametric, variable,
// table, reference, memory, constant and numeric instructions with their
// peephole rules, and the three prefixed families (0xFC, 0xFD, 0xFE).

#include "javascript/wasm/FunctionValidator.h"

#include "core/Format.h"

namespace javascript::wasm
{
    namespace
    {
        // One row of the numeric table. The second field serves as an arity marker: Numeric
        // compares it with None and passes just the operand type to Binary, which pops two values
        // of that type, so both operands of a binary row must have the same kind.
        struct NumericRow
        {
            ValueKind operand;
            ValueKind second; // Bottom for a unary instruction
            ValueKind result;
            // The internal instruction number. Unary and Binary compare it with named opcodes and
            // then emit it as the instruction word, and ImmediateForm and Mirrored switch on it,
            // so renumbering a row means changing those functions too.
            uint16_t internal;
        };

        // Short aliases that keep the tables below readable. None reuses Bottom, a kind that no
        // row has as its operand or result.
        constexpr ValueKind I32 = ValueKind::I32;
        constexpr ValueKind I64 = ValueKind::I64;
        constexpr ValueKind F32 = ValueKind::F32;
        constexpr ValueKind F64 = ValueKind::F64;
        constexpr ValueKind None = ValueKind::Bottom;

        // The signature and internal opcode of the numeric instructions 0x45 to 0xC4.
        NumericRow NumericRowOf(uint8_t opcode) noexcept
        {
            // The tests run in ascending opcode order and each states just its upper bound, so
            // their order is part of the logic. 0x6B fails every test up to 0x69, passes the one
            // for 0x78 and gives 113 + 0x6B - 0x6A = 114. An opcode below 0x45 would land in the
            // second range with a meaningless number.
            if (opcode == 0x45)
                return {I32, None, I32, 99};
            // The ten comparisons map in order, 0x46 to 100 and 0x4F to 109. The arithmetic is
            // done in int, and the cast is needed because brace initialization rejects a narrowing
            // conversion to uint16_t. ImmediateForm and Mirrored rely on this consecutive
            // numbering.
            if (opcode <= 0x4F)
                return {I32, I32, I32, static_cast<uint16_t>(100 + opcode - 0x46)};
            if (opcode == 0x50)
                return {I64, None, I32, 128};
            if (opcode <= 0x5A)
                return {I64, I64, I32, static_cast<uint16_t>(129 + opcode - 0x51)};
            if (opcode <= 0x60)
                return {F32, F32, I32, static_cast<uint16_t>(157 + opcode - 0x5B)};
            if (opcode <= 0x66)
                return {F64, F64, I32, static_cast<uint16_t>(177 + opcode - 0x61)};
            if (opcode <= 0x69)
                return {I32, None, I32, static_cast<uint16_t>(110 + opcode - 0x67)};
            // Fifteen binary operations, 0x6A to 113 through 0x78 to 127: add 113, subtract 114,
            // multiply 115, four divisions and remainders, three bitwise operations, then shifts
            // and rotates from 123.
            if (opcode <= 0x78)
                return {I32, I32, I32, static_cast<uint16_t>(113 + opcode - 0x6A)};
            if (opcode <= 0x7B)
                return {I64, None, I64, static_cast<uint16_t>(139 + opcode - 0x79)};
            // The 64-bit counterpart of the 32-bit block, in the same order: 0x7C gives 142 for
            // the addition and 0x8A gives 156.
            if (opcode <= 0x8A)
                return {I64, I64, I64, static_cast<uint16_t>(142 + opcode - 0x7C)};
            if (opcode <= 0x91)
                return {F32, None, F32, static_cast<uint16_t>(163 + opcode - 0x8B)};
            if (opcode <= 0x98)
                return {F32, F32, F32, static_cast<uint16_t>(170 + opcode - 0x92)};
            if (opcode <= 0x9F)
                return {F64, None, F64, static_cast<uint16_t>(183 + opcode - 0x99)};
            if (opcode <= 0xA6)
                return {F64, F64, F64, static_cast<uint16_t>(190 + opcode - 0xA0)};
            // The conversions follow no regular spacing, so they are listed one by one. Several
            // rows share an internal number although their types differ, for example 266, so the
            // types must be taken from the row and cannot be derived from the number.
            switch (opcode)
            {
            case 0xA7: return {I64, None, I32, 197};
            case 0xA8: return {F32, None, I32, 203};
            case 0xA9: return {F32, None, I32, 204};
            case 0xAA: return {F64, None, I32, 205};
            case 0xAB: return {F64, None, I32, 206};
            case 0xAC: return {I32, None, I64, 198};
            case 0xAD: return {I32, None, I64, 266};
            case 0xAE: return {F32, None, I64, 207};
            case 0xAF: return {F32, None, I64, 208};
            case 0xB0: return {F64, None, I64, 209};
            case 0xB1: return {F64, None, I64, 210};
            case 0xB2: return {I32, None, F32, 219};
            case 0xB3: return {I32, None, F32, 220};
            case 0xB4: return {I64, None, F32, 221};
            case 0xB5: return {I64, None, F32, 222};
            case 0xB6: return {F64, None, F32, 227};
            case 0xB7: return {I32, None, F64, 223};
            case 0xB8: return {I32, None, F64, 224};
            case 0xB9: return {I64, None, F64, 225};
            case 0xBA: return {I64, None, F64, 226};
            case 0xBB: return {F32, None, F64, 228};
            case 0xBC: return {F32, None, I32, 266};
            case 0xBD: return {F64, None, I64, 266};
            case 0xBE: return {I32, None, F32, 266};
            case 0xBF: return {I64, None, F64, 266};
            case 0xC0: return {I32, None, I32, 199};
            case 0xC1: return {I32, None, I32, 200};
            case 0xC2: return {I64, None, I64, 201};
            case 0xC3: return {I64, None, I64, 202};
            // Reached by 0xC4, which sign-extends the low 32 bits of a 64-bit value. It shares
            // number 198 with 0xAC, the sign extension of a 32-bit value, because both read the
            // low word alone. Opcodes above 0xC4 would end here as well, so the caller has to stay
            // within the range.
            default: return {I64, None, I64, 198};
            }
        }

        // Tells whether a 64-bit constant can be stored as one code word and rebuilt by sign
        // extension. 0xFFFFFFFFFFFFFFFF qualifies, as its low word extends back to -1;
        // 0x00000000FFFFFFFF does not, as the same low word would also come back as -1.
        bool FitsSignExtended32(uint64_t value) noexcept
        {
            return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value))) == static_cast<int64_t>(value);
        }

        // The immediate form of an operation with a constant right operand.
        bool ImmediateForm(uint32_t internal, uint64_t constant, uint32_t& opcode, uint32_t& immediate) noexcept
        {
            // The immediate is one code word, so just the low half of the constant is kept. Both
            // outputs mean something only when the result is true: the immediate is written before
            // it is known whether a form exists, and the opcode stays unset on failure.
            const uint32_t low = static_cast<uint32_t>(constant);
            immediate = low;
            // Ranges map by offset, so 104 becomes 239 + 4 = 243. The 32-bit operations take any
            // constant, while 64-bit comparisons, addition, subtraction and the bitwise and need
            // one that survives sign extension. The 64-bit shifts skip that test because their
            // count is taken modulo 64, which the low word decides. Division and remainder have no
            // immediate form and reach the final false.
            if (internal >= 100 && internal <= 109)
                opcode = 239 + (internal - 100);
            else if (internal == 113)
                opcode = 229;
            else if (internal == 114)
            {
                // Subtracting a constant becomes adding its negation, so both share one opcode and
                // can fold with each other. x - 5 carries 0xFFFFFFFB. Wraparound modulo 2^32 makes
                // this exact even for 0x80000000, which is its own negation.
                opcode = 229;
                immediate = 0u - low;
            }
            else if (internal == 115)
                opcode = 230;
            else if (internal >= 120 && internal <= 122)
                opcode = 231 + (internal - 120);
            else if (internal >= 123 && internal <= 127)
                opcode = 234 + (internal - 123);
            else if (internal >= 129 && internal <= 138 && FitsSignExtended32(constant))
                opcode = 254 + (internal - 129);
            else if (internal == 142 && FitsSignExtended32(constant))
                opcode = 249;
            else if (internal == 143 && FitsSignExtended32(constant) && low != 0x80000000u)
            {
                // The 64-bit subtraction also becomes an addition, but its immediate is
                // sign-extended later. That is why the condition excludes 0x80000000: subtracting
                // -2147483648 must add +2147483648, yet the negated low word is 0x80000000 again
                // and would extend to -2147483648. Such a constant takes the plain form.
                opcode = 249;
                immediate = 0u - low;
            }
            else if (internal == 149 && FitsSignExtended32(constant))
                opcode = 250;
            else if (internal >= 152 && internal <= 154)
                opcode = 251 + (internal - 152);
            else
                return false;
            return true;
        }

        // The operation with its operands swapped, for a constant on the left; 0 when it has none.
        uint32_t Mirrored(uint32_t internal) noexcept
        {
            // Commutative operations and equality tests map to themselves, and order comparisons
            // change direction without being negated: 7 < x becomes x > 7, so 102 gives 104, not
            // 108. Subtraction and shifts give 0 because their operands cannot be exchanged. Zero
            // can serve as the failure value since no case returns it as an opcode.
            switch (internal)
            {
            case 100: case 101: case 113: case 115: case 120: case 121: case 122:
            case 129: case 130: case 142: case 149: return internal;
            case 102: return 104;
            case 103: return 105;
            case 104: return 102;
            case 105: return 103;
            case 106: return 108;
            case 107: return 109;
            case 108: return 106;
            case 109: return 107;
            case 131: return 133;
            case 132: return 134;
            case 133: return 131;
            case 134: return 132;
            case 135: return 137;
            case 136: return 138;
            case 137: return 135;
            case 138: return 136;
            default: return 0;
            }
        }

        // Describes one plain memory instruction. The type is what the operand stack sees, the
        // alignment is an exponent of two (3 means 8 bytes), and the kind selects the internal
        // access.
        struct AccessRow
        {
            ValueKind type;
            uint8_t alignment;
            // Combines access width and extension, not the value type: a full 32-bit load and an
            // unsigned 32-bit load into a 64-bit value both use 4. Loads use 0 to 8 and stores 10
            // to 13, and MemoryAccess adds these numbers to a base opcode.
            uint8_t kind;
        };

        // Indexed by opcode - 0x28, so the order is fixed by the binary format: fourteen loads
        // from 0x28 to 0x35, then nine stores from 0x36 to 0x3E. Opcode 0x32, for instance, is
        // index 10: a 64-bit result from a 16-bit access with alignment exponent 1.
        constexpr AccessRow AccessRows[23] = {
            {I32, 2, 4},  {I64, 3, 5},  {F32, 2, 4},  {F64, 3, 5},  {I32, 0, 0},  {I32, 0, 1},
            {I32, 1, 2},  {I32, 1, 3},  {I64, 0, 6},  {I64, 0, 1},  {I64, 1, 7},  {I64, 1, 3},
            {I64, 2, 8},  {I64, 2, 4},  {I32, 2, 12}, {I64, 3, 13}, {F32, 2, 12}, {F64, 3, 13},
            {I32, 0, 10}, {I32, 1, 11}, {I64, 0, 10}, {I64, 1, 11}, {I64, 2, 12},
        };

        // ---- SIMD descriptor ----

        enum SimdForm : uint8_t
        {
            // The forms sort SIMD instructions by the shape of their operands, immediates and
            // result, so ValidateSimd needs one path per shape and the exact operation travels on
            // as the sub-opcode.
            SimdIllegal,
            SimdLoad,
            SimdStore,
            SimdConst,
            SimdShuffle,
            SimdSplat,
            SimdExtract,
            SimdReplace,
            SimdLoadLane,
            SimdStoreLane,
            SimdUnary,
            // Takes a vector and yields a 32-bit integer, unlike SimdUnary, whose result is again
            // a vector.
            SimdToI32,
            // Its right operand is a 32-bit shift count and not a vector, which is the sole
            // difference from SimdBinary in validation.
            SimdShift,
            SimdTernary,
            SimdBinary,
        };

        // What ValidateSimd must know about a sub-opcode beyond its number. Fields that a form
        // does not use are left at 0 or None. The lane count is an exclusive bound: with 16 lanes,
        // indices 0 to 15 are accepted.
        struct SimdDescriptor
        {
            SimdForm form;
            uint8_t lanes;   // extract, replace, load and store lane
            ValueKind scalar; // splat, extract, replace
            uint8_t exponent; // memory forms: natural alignment
        };

        // A linear scan of a short literal list, run while a body is being validated and not when
        // it executes.
        bool InList(uint32_t sub, std::initializer_list<uint32_t> list) noexcept
        {
            for (uint32_t value : list)
                if (value == sub)
                    return true;
            return false;
        }

        // Classifies by elimination: memory and constant forms first, then the scalar and lane
        // forms, then lists for the irregular shapes, and whatever is left counts as a vector
        // operation with two operands. A new instruction of another shape must be listed before
        // that last step, or it would pop the wrong number of operands.
        SimdDescriptor DescribeSimd(uint32_t sub) noexcept
        {
            // 275 is the highest sub-opcode handled. Without this bound, larger numbers would
            // reach the binary fallback and be accepted.
            if (sub > 275)
                return {SimdIllegal, 0, None, 0};
            if (sub == 0)
                return {SimdLoad, 0, None, 4};
            // These six read 8 bytes and widen or repeat them into a vector, so their natural
            // alignment exponent is 3 and not the 4 of a full vector.
            if (sub >= 1 && sub <= 6)
                return {SimdLoad, 0, None, 3};
            // The four splatting loads read 1, 2, 4 and 8 bytes, so the exponent is the distance
            // from 7: sub-opcode 9 gives 2, a 4-byte access.
            if (sub >= 7 && sub <= 10)
                return {SimdLoad, 0, None, static_cast<uint8_t>(sub - 7)};
            // The two zero-filling loads are numbered apart from the other loads: 92 reads 4 bytes
            // and 93 reads 8.
            if (sub == 92)
                return {SimdLoad, 0, None, 2};
            if (sub == 93)
                return {SimdLoad, 0, None, 3};
            if (sub == 11)
                return {SimdStore, 0, None, 4};
            if (sub == 12)
                return {SimdConst, 0, None, 0};
            if (sub == 13)
                return {SimdShuffle, 0, None, 0};
            // In the extract and replace rows the scalar is the type on the operand stack. Narrow
            // lanes travel as 32-bit integers, so 8-bit and 16-bit lanes use I32 while the lane
            // count still tells them apart.
            switch (sub)
            {
            case 15: case 16: case 17: return {SimdSplat, 0, I32, 0};
            case 18: return {SimdSplat, 0, I64, 0};
            case 19: return {SimdSplat, 0, F32, 0};
            case 20: return {SimdSplat, 0, F64, 0};
            case 21: case 22: return {SimdExtract, 16, I32, 0};
            case 24: case 25: return {SimdExtract, 8, I32, 0};
            case 27: return {SimdExtract, 4, I32, 0};
            case 29: return {SimdExtract, 2, I64, 0};
            case 31: return {SimdExtract, 4, F32, 0};
            case 33: return {SimdExtract, 2, F64, 0};
            case 23: return {SimdReplace, 16, I32, 0};
            case 26: return {SimdReplace, 8, I32, 0};
            case 28: return {SimdReplace, 4, I32, 0};
            case 30: return {SimdReplace, 2, I64, 0};
            case 32: return {SimdReplace, 4, F32, 0};
            case 34: return {SimdReplace, 2, F64, 0};
            // For the lane loads and stores, the lane count shifted left by the exponent is 16,
            // the bytes in a vector: 16 lanes of 1 byte, 8 of 2, 4 of 4 and 2 of 8. The two
            // numbers have to be changed together.
            case 84: return {SimdLoadLane, 16, None, 0};
            case 85: return {SimdLoadLane, 8, None, 1};
            case 86: return {SimdLoadLane, 4, None, 2};
            case 87: return {SimdLoadLane, 2, None, 3};
            case 88: return {SimdStoreLane, 16, None, 0};
            case 89: return {SimdStoreLane, 8, None, 1};
            case 90: return {SimdStoreLane, 4, None, 2};
            case 91: return {SimdStoreLane, 2, None, 3};
            default: break;
            }
            if (InList(sub, {77, 94, 95, 96, 97, 98, 103, 104, 105, 106, 116, 117, 122, 124, 125, 126, 127, 128, 129, 135,
                             136, 137, 138, 148, 160, 161, 167, 168, 169, 170, 192, 193, 199, 200, 201, 202, 224, 225, 227,
                             236, 237, 239, 248, 249, 250, 251, 252, 253, 254, 255, 257, 258, 259, 260}))
                return {SimdUnary, 0, None, 0};
            if (InList(sub, {83, 99, 100, 131, 132, 163, 164, 195, 196}))
                return {SimdToI32, 0, None, 0};
            if (InList(sub, {107, 108, 109, 139, 140, 141, 171, 172, 173, 203, 204, 205}))
                return {SimdShift, 0, None, 0};
            if (InList(sub, {82, 261, 262, 263, 264, 265, 266, 267, 268, 275}))
                return {SimdTernary, 0, None, 0};
            // Unassigned numbers between valid ones. They must be rejected before the fallback
            // below, which would otherwise accept them as binary operations.
            if (InList(sub, {154, 162, 165, 166, 175, 176, 178, 179, 180, 187, 194, 197, 198, 207, 208, 210, 211, 212, 226,
                             238}))
                return {SimdIllegal, 0, None, 0};
            // Everything not claimed above has two vector operands and a vector result. The
            // numbers below 14 have been decided by the earlier tests, so 14 is the first that can
            // arrive here.
            if (sub >= 14)
                return {SimdBinary, 0, None, 0};
            return {SimdIllegal, 0, None, 0};
        }
    }

    ValueType WasmFunctionValidator::AddressType(uint32_t memory) const noexcept
    {
        // A memory with 64-bit addresses takes I64 operands, any other takes I32. The index is
        // used as it comes, so callers compare it with the number of memories first, as ReadMemArg
        // does for the access instructions.
        return m_module.memories[memory].is64 != 0 ? I64Type : I32Type;
    }

    ValueType WasmFunctionValidator::TableAddressType(uint32_t table) const noexcept
    {
        // The same choice for table indices and sizes; here too the caller has to check the table
        // index beforehand.
        return m_module.tables[table].is64 != 0 ? I64Type : I32Type;
    }

    // ---- parametric ---------------------------------------------------------------------------

    void WasmFunctionValidator::Drop()
    {
        // AboveFrame limits the pop to operands of the current block, so a body cannot discard a
        // value that belongs to an enclosing block. In an unreachable frame a missing operand is
        // accepted and nothing is popped.
        if (AboveFrame() > 0)
            PopOperand();
        else if (Top().unreachable == 0)
            RaiseError("type mismatch: not enough operands");
        // The value just dropped may be what the last instruction produced. Forgetting its
        // destination keeps a later local.set or fold from treating that instruction as the
        // producer of a different value.
        m_lastDestination = NoWord;
    }

    // Handles both encodings: the typed one names its result type, the untyped one derives it from
    // the operands. Operands come off in reverse order, condition first, then the value chosen for
    // zero, then the value chosen for nonzero.
    void WasmFunctionValidator::Select(bool typed)
    {
        ValueType result;
        OperandEntry condition;
        OperandEntry second;
        OperandEntry first;
        if (typed)
        {
            // The typed form carries a list of types, but a list of any length other than one is
            // refused.
            if (m_reader.ReadU32() != 1)
                RaiseError("invalid result arity");
            result = ReadValueType();
            condition = Pop(I32Type);
            second = Pop(result);
            first = Pop(result);
        }
        else
        {
            // With no declared type, the two values are popped unchecked and compared with each
            // other afterwards. References are excluded because equal kinds would not prove that
            // their heap types agree.
            condition = Pop(I32Type);
            second = PopOperand();
            first = PopOperand();
            if (first.type.IsReference() || second.type.IsReference())
                RaiseError("type mismatch: select without a type of references");
            // Bottom stands for a value from unreachable code whose type is unknown, and it agrees
            // with anything. Comparing kinds is sufficient here because references have already
            // been refused.
            if (first.type.kind != ValueKind::Bottom && second.type.kind != ValueKind::Bottom &&
                first.type.kind != second.type.kind)
                RaiseError("type mismatch: select of different types");
            // Takes whichever type is known. If both are Bottom, the result stays Bottom and
            // remains compatible with any later use.
            result = first.type.kind == ValueKind::Bottom ? second.type : first.type;
        }
        // In code that cannot run, type checking goes on but no words are written. The result
        // still has to be pushed, or the following instructions would be checked against the wrong
        // stack. The other methods here follow the same pattern.
        if (!Allowed())
        {
            PushOperand(result);
            return;
        }
        // Operand locations are settled before the opcode position is taken. Giving a constant a
        // slot can need an instruction of its own, which has to stand complete in front of this
        // one and not between its words.
        const uint32_t c = Location(condition);
        const uint32_t s = Location(second);
        const uint32_t f = Location(first);
        const uint32_t dst = PushOperand(result).ownSlot;
        const uint32_t word = CodeLength();
        // Vectors and references have opcodes of their own and all remaining kinds share the
        // general one. The word order is the same for the three: destination, first, second,
        // condition.
        Emit(result.kind == ValueKind::V128 ? op::SelectV128 : result.kind == ValueKind::Ref ? op::SelectRef : op::Select);
        Emit(dst);
        Emit(f);
        Emit(s);
        Emit(c);
        // Record takes the word right after the opcode as the destination, so it fits only
        // instructions that put the destination there. LocalSet can later overwrite that word to
        // send the result straight into a local.
        Record(word);
    }

    // ---- variables ----------------------------------------------------------------------------

    void WasmFunctionValidator::LocalGet()
    {
        // Reading a local emits nothing. The pushed operand just refers to the local's slot, and
        // an instruction that uses it can read that slot directly.
        const uint32_t local = ReadIndex();
        if (local >= m_localTypes.Count())
            RaiseError("unknown local");
        // Locals without a default value must be assigned before they are read. LocalSet raises
        // this flag and notes the local for undoing, so the flag reflects the current position in
        // the block structure.
        if (m_initialized[local] == 0)
            RaiseError("uninitialized local");
        OperandEntry& entry = PushOperand(m_localTypes[local]);
        entry.state = OperandEntry::InLocal;
        entry.localSlot = m_localSlot[local];
        // The entry must be linked as a reader of this local. LocalSet follows these links to save
        // the old value before overwriting it; an entry left out would silently change its value.
        LinkAlias(static_cast<uint32_t>(m_operands.Count() - 1), local);
    }

    // Stores the top operand into a local, if possible by redirecting the instruction that
    // computed it instead of adding a copy. As a tee it also leaves the value on the stack.
    void WasmFunctionValidator::LocalSet(bool tee)
    {
        const uint32_t local = ReadIndex();
        if (local >= m_localTypes.Count())
            RaiseError("unknown local");
        const ValueType type = m_localTypes[local];
        // Read before the steps below, which may emit copies. It is the position of the word
        // holding the last instruction's destination, not the slot number itself.
        uint32_t remembered = m_lastDestination;
        OperandEntry value = Pop(type);
        // Each first assignment is noted once, so that leaving a block can take back the
        // initializations made inside it. This precedes the reachability test because the rule
        // about uninitialized locals applies to unreachable code as well.
        if (m_initialized[local] == 0)
        {
            m_initialized[local] = 1;
            m_undo.PushBack(local);
        }
        if (!Allowed())
        {
            if (tee)
                PushOperand(type);
            return;
        }
        const uint32_t slot = m_localSlot[local];
        // Operands still on the stack may refer to this local and must keep its old value. For
        // local.get 0, i32.const 1, local.set 0, the first entry is copied out of the local before
        // 1 is stored. Such a copy comes after the instruction that produced the new value, so
        // redirecting that instruction would overwrite the local before the copy reads it; hence
        // the redirect is given up.
        if (MaterializeAliasesOf(local))
            remembered = NoWord;
        // The redirect needs a value in its own slot and proof that the last instruction wrote it.
        // If an addition has destination 7 and the local lives in slot 2, its destination word
        // changes from 7 to 2 and no copy is needed. Constants and readers of other locals go
        // through Materialize.
        if (value.state == OperandEntry::InSlot && remembered != NoWord && m_code[remembered] == value.ownSlot)
            m_code[remembered] = slot;
        else
            Materialize(slot, value);
        // The result now belongs to the local. If the destination stayed known, a later
        // instruction could redirect it again and the local would lose its value.
        m_lastDestination = NoWord;
        // The value left behind has the local's declared type, which can be wider than that of the
        // value stored.
        if (tee)
        {
            if (value.state == OperandEntry::Constant)
            {
                // A constant stays a constant on the stack, so a following operation can still
                // fold it into an immediate although the local has received it too.
                PushConstant(type, value.constant);
            }
            else
            {
                // Otherwise the remaining value is read from the local itself. It has to be linked
                // like the result of a local.get, because a later assignment to the same local
                // must preserve it.
                OperandEntry& entry = PushOperand(type);
                entry.state = OperandEntry::InLocal;
                entry.localSlot = slot;
                LinkAlias(static_cast<uint32_t>(m_operands.Count() - 1), local);
            }
        }
    }

    // Unlike a local, a global is read into an operand slot at once, so a later global.set cannot
    // change a value already on the stack.
    void WasmFunctionValidator::GlobalGet()
    {
        const uint32_t global = ReadIndex();
        if (global >= m_module.globals.Count())
            RaiseError("unknown global");
        const ValueType type = m_module.globals[global].type;
        // With no operand to pop or locate, one push serves reachable and unreachable code alike
        // and can come before the test. MemorySize, RefNull and RefFunc do the same.
        const uint32_t dst = PushOperand(type).ownSlot;
        if (!Allowed())
            return;
        const uint32_t word = CodeLength();
        Emit(type.kind == ValueKind::V128 ? op::GlobalGetV128 : type.IsReference() ? op::GlobalGetRef : op::GlobalGet);
        Emit(dst);
        Emit(global);
        Record(word);
    }

    // Requires a mutable global and a value of its type. The instruction has no destination, so
    // its words are the global and then the location, and nothing is recorded.
    void WasmFunctionValidator::GlobalSet()
    {
        const uint32_t global = ReadIndex();
        if (global >= m_module.globals.Count())
            RaiseError("unknown global");
        if (m_module.globals[global].isMutable == 0)
            RaiseError("global is immutable");
        const ValueType type = m_module.globals[global].type;
        OperandEntry value = Pop(type);
        if (!Allowed())
            return;
        const uint32_t location = Location(value);
        Emit(type.kind == ValueKind::V128 ? op::GlobalSetV128 : type.IsReference() ? op::GlobalSetRef : op::GlobalSet);
        Emit(global);
        Emit(location);
    }

    // ---- tables and references ----------------------------------------------------------------

    void WasmFunctionValidator::TableGet()
    {
        const uint32_t table = ReadIndex();
        if (table >= m_module.tables.Count())
            RaiseError("unknown table");
        // The index has the table's address type, so a 64-bit table needs an I64 index.
        OperandEntry index = Pop(TableAddressType(table));
        if (!Allowed())
        {
            PushOperand(m_module.tables[table].element);
            return;
        }
        const uint32_t location = Location(index);
        const uint32_t dst = PushOperand(m_module.tables[table].element).ownSlot;
        const uint32_t word = CodeLength();
        Emit(op::TableGet);
        Emit(dst);
        Emit(location);
        Emit(table);
        Record(word);
    }

    // The value lies above the index on the stack and is popped first, while the emitted words
    // give the table, the index and then the value.
    void WasmFunctionValidator::TableSet()
    {
        const uint32_t table = ReadIndex();
        if (table >= m_module.tables.Count())
            RaiseError("unknown table");
        OperandEntry value = Pop(m_module.tables[table].element);
        OperandEntry index = Pop(TableAddressType(table));
        if (!Allowed())
            return;
        const uint32_t indexLocation = Location(index);
        const uint32_t valueLocation = Location(value);
        Emit(op::TableSet);
        Emit(table);
        Emit(indexLocation);
        Emit(valueLocation);
    }

    void WasmFunctionValidator::RefNull()
    {
        const HeapType type = ReadHeapType();
        // The result type is a nullable reference to the heap type just read. No instruction but
        // this one carries a null, so it is written to a slot and not tracked as a constant.
        const uint32_t dst = PushOperand(ValueType::Reference(type, true)).ownSlot;
        if (!Allowed())
            return;
        const uint32_t word = CodeLength();
        Emit(op::RefNull);
        Emit(dst);
        Record(word);
    }

    // Accepts a reference of any type, which is why PopReference is used instead of a pop with an
    // expected type. The answer is a 32-bit integer.
    void WasmFunctionValidator::RefIsNull()
    {
        OperandEntry reference = PopReference();
        if (!Allowed())
        {
            PushOperand(I32Type);
            return;
        }
        const uint32_t location = Location(reference);
        const uint32_t dst = PushOperand(I32Type).ownSlot;
        const uint32_t word = CodeLength();
        Emit(op::RefIsNull);
        Emit(dst);
        Emit(location);
        Record(word);
    }

    void WasmFunctionValidator::RefFunc()
    {
        const uint32_t function = ReadIndex();
        if (function >= m_module.functions.Count())
            RaiseError("unknown function");
        // A function may be referenced only if the module declares it for that purpose. The flag
        // array can be shorter than the function list; an index past its end counts as undeclared,
        // and testing the length first keeps the access in range.
        if (function >= m_module.declaredFunctions.Count() || m_module.declaredFunctions[function] == 0)
            RaiseError("undeclared function reference");
        // The reference is typed with the function's own signature and is not nullable, so it fits
        // where a non-null reference to that type is required.
        const uint32_t dst = PushOperand(ValueType::Reference(m_module.functions[function], false)).ownSlot;
        if (!Allowed())
            return;
        const uint32_t word = CodeLength();
        Emit(op::RefFunc);
        Emit(dst);
        Emit(function);
        Record(word);
    }

    void WasmFunctionValidator::RefAsNonNull()
    {
        OperandEntry reference = PopReference();
        if (Allowed())
        {
            const uint32_t location = Location(reference);
            Emit(op::RefAsNonNull);
            Emit(location);
        }
        // The check does not create a new value. The popped entry goes back with its type narrowed
        // to non-null and otherwise as it was, and in unreachable code just the narrowing happens.
        reference.type.nullable = 0;
        RestoreOperand(reference);
    }

    // ---- memory -------------------------------------------------------------------------------

    void WasmFunctionValidator::ReadMemArg(uint32_t naturalAlignment, uint32_t& memory, uint64_t& offset,
                                           uint32_t& alignment)
    {
        // Reads the immediates in stream order: flags, an optional memory index, then the offset.
        // The low bits of the flags are the alignment exponent and 0x40 says that a memory index
        // follows, so 0x42 means 4-byte alignment with an explicit memory.
        uint32_t flags = m_reader.ReadU32();
        if (flags >= 128)
            RaiseError("malformed memop flags");
        memory = 0;
        if ((flags & 0x40) != 0)
        {
            memory = m_reader.ReadU32();
            // The marker bit has to be removed before the alignment comparison, or every access
            // with an explicit memory would look overaligned.
            flags &= ~0x40u;
        }
        // The memory must be known to exist before the offset is read, because its address type
        // decides the width of the offset.
        if (memory >= m_module.memories.Count())
            RaiseError("unknown memory");
        if (flags > naturalAlignment)
            RaiseError("alignment must not be larger than natural");
        // The offset is a 64-bit number for a 64-bit memory and a 32-bit one otherwise; a 32-bit
        // offset is zero-extended into the output.
        offset = m_module.memories[memory].is64 != 0 ? m_reader.ReadU64() : m_reader.ReadU32();
        alignment = flags;
    }

    // Covers the plain loads and stores 0x28 to 0x3E. The opcode indexes AccessRows directly, so
    // the caller must not pass anything outside that range.
    void WasmFunctionValidator::MemoryAccess(uint8_t opcode)
    {
        const AccessRow& row = AccessRows[opcode - 0x28];
        const bool store = opcode >= 0x36;
        uint32_t memory;
        uint64_t offset;
        uint32_t alignment;
        ReadMemArg(row.alignment, memory, offset, alignment);
        const ValueType valueType = ValueType::Of(row.type);
        OperandEntry value;
        // A store has its value above the address, so the value is popped first. A load pops the
        // address alone.
        if (store)
            value = Pop(valueType);
        OperandEntry address = Pop(AddressType(memory));
        // Accesses to memory 0 with 32-bit addresses get a compact form: the access kind is part
        // of the opcode and the offset takes one word. ReadMemArg has confirmed the memory exists,
        // so index 0 is valid whenever it is looked at here.
        const bool short32 = memory == 0 && m_module.memories[0].is64 == 0;
        if (!Allowed())
        {
            if (!store)
                PushOperand(valueType);
            return;
        }
        const uint32_t addressLocation = Location(address);
        if (store)
        {
            const uint32_t valueLocation = Location(value);
            if (short32)
            {
                // Store kinds begin at 10, so the subtraction gives a distance from the first
                // store opcode: a full 32-bit store of kind 12 becomes op::Store + 2. The opcodes
                // must stay consecutive in the order of the kinds.
                Emit(op::Store + (row.kind - 10));
                Emit(addressLocation);
                Emit(valueLocation);
                Emit(static_cast<uint32_t>(offset));
            }
            else
            {
                // The general form serves other memories and 64-bit addresses. It carries the
                // access kind and the memory as words and splits the offset into low and high
                // halves.
                Emit(op::StoreAny);
                Emit(row.kind);
                Emit(addressLocation);
                Emit(valueLocation);
                Emit(static_cast<uint32_t>(offset));
                Emit(static_cast<uint32_t>(offset >> 32));
                Emit(memory);
            }
            return;
        }
        const uint32_t dst = PushOperand(valueType).ownSlot;
        const uint32_t word = CodeLength();
        if (short32)
        {
            // Load kinds begin at 0 and are added to the first load opcode as they are, so these
            // opcodes must be consecutive too.
            Emit(op::Load + row.kind);
            Emit(dst);
            Emit(addressLocation);
            Emit(static_cast<uint32_t>(offset));
            Record(word);
        }
        else
        {
            Emit(op::LoadAny);
            Emit(row.kind);
            Emit(dst);
            Emit(addressLocation);
            Emit(static_cast<uint32_t>(offset));
            Emit(static_cast<uint32_t>(offset >> 32));
            Emit(memory);
        }
    }

    // The size has the address type of its memory: I64 for a 64-bit memory, I32 otherwise.
    void WasmFunctionValidator::MemorySize()
    {
        const uint32_t memory = ReadIndex();
        if (memory >= m_module.memories.Count())
            RaiseError("unknown memory");
        const uint32_t dst = PushOperand(AddressType(memory)).ownSlot;
        if (!Allowed())
            return;
        const uint32_t word = CodeLength();
        Emit(op::MemorySize);
        Emit(dst);
        Emit(memory);
        Record(word);
    }

    // The requested growth and the result share the memory's address type, so one type serves the
    // pop and the push.
    void WasmFunctionValidator::MemoryGrow()
    {
        const uint32_t memory = ReadIndex();
        if (memory >= m_module.memories.Count())
            RaiseError("unknown memory");
        const ValueType type = AddressType(memory);
        OperandEntry delta = Pop(type);
        if (!Allowed())
        {
            PushOperand(type);
            return;
        }
        const uint32_t location = Location(delta);
        const uint32_t dst = PushOperand(type).ownSlot;
        const uint32_t word = CodeLength();
        Emit(op::MemoryGrow);
        Emit(dst);
        Emit(memory);
        Emit(location);
        Record(word);
    }

    // ---- numeric ------------------------------------------------------------------------------

    void WasmFunctionValidator::Numeric(uint8_t opcode)
    {
        // The opcode must lie between 0x45 and 0xC4, as NumericRowOf does not reject others. The
        // second kind then decides whether one or two operands are popped.
        const NumericRow row = NumericRowOf(opcode);
        if (row.second == None)
            Unary(ValueType::Of(row.operand), ValueType::Of(row.result), row.internal);
        else
            Binary(ValueType::Of(row.operand), ValueType::Of(row.result), row.internal);
    }

    // Emits destination and source after the opcode. A pure change of type is the exception and
    // costs no instruction.
    void WasmFunctionValidator::Unary(const ValueType& operand, const ValueType& result, uint32_t internal)
    {
        OperandEntry entry = Pop(operand);
        if (internal == op::Retype)
        {
            // The slot already holds the right bits: only the type changes.
            entry.type = result;
            // The entry goes back with its old state, slot and constant. A constant can therefore
            // still be folded after the change, and a reader of a local stays linked to it.
            // Nothing is emitted, so this needs no reachability test.
            RestoreOperand(entry);
            return;
        }
        if (!Allowed())
        {
            PushOperand(result);
            return;
        }
        const uint32_t location = Location(entry);
        const uint32_t dst = PushOperand(result).ownSlot;
        const uint32_t word = CodeLength();
        Emit(internal);
        Emit(dst);
        Emit(location);
        Record(word);
    }

    // Tries the shorter encodings first and falls back to three plain words after the opcode. Each
    // path pops both operands and pushes one result, so the choice of encoding never shows in the
    // operand stack.
    void WasmFunctionValidator::Binary(const ValueType& operand, const ValueType& result, uint32_t internal)
    {
        OperandEntry second = Pop(operand);
        OperandEntry first = Pop(operand);
        if (!Allowed())
        {
            PushOperand(result);
            return;
        }
        // The folds below look back at the words of the last instruction by fixed offsets. Drop
        // and LocalSet clear just the destination, so both markers are tested. The distance of one
        // also rules out SIMD instructions, whose destination is two words after the opcode.
        const bool lastValid = m_lastDestination != NoWord && m_lastInstruction != NoWord &&
                               m_lastDestination == m_lastInstruction + 1;
        uint32_t immediateOpcode;
        uint32_t immediate;
        // 1. A constant on the right becomes an immediate; additions of constants fold.
        if (second.state == OperandEntry::Constant && ImmediateForm(internal, second.constant, immediateOpcode, immediate))
        {
            // Two additions of constants become one if the previous addition produced the left
            // operand. For x + 5 + 7 the existing immediate goes from 5 to 12; for x + 5 - 3 it
            // gains 0xFFFFFFFD and wraps to 2. The opcode check is limited to the 32-bit addition,
            // where wrapping modulo 2^32 is exact.
            if (immediateOpcode == op::I32AddImm && first.state == OperandEntry::InSlot && lastValid &&
                m_code[m_lastInstruction] == op::I32AddImm && m_code[m_lastDestination] == first.ownSlot)
            {
                m_code[m_lastInstruction + 3] += immediate;
                // The combined addition keeps writing the slot it already used, which is the slot
                // of the operand it replaces, so no new instruction is needed.
                PushOperand(result);
                return;
            }
            const uint32_t location = Location(first);
            const uint32_t dst = PushOperand(result).ownSlot;
            const uint32_t word = CodeLength();
            Emit(immediateOpcode);
            Emit(dst);
            Emit(location);
            Emit(immediate);
            Record(word);
            return;
        }
        // 2. A constant on the left of an operation that can take it on the right.
        if (first.state == OperandEntry::Constant && second.state != OperandEntry::Constant)
        {
            // The operation is first mirrored so that the constant stands on the right: 7 < x is
            // handled as x > 7 with immediate 7. A subtraction with a constant on the left cannot
            // be mirrored and goes on to the plain form.
            const uint32_t mirrored = Mirrored(internal);
            if (mirrored != 0 && ImmediateForm(mirrored, first.constant, immediateOpcode, immediate))
            {
                const uint32_t location = Location(second);
                const uint32_t dst = PushOperand(result).ownSlot;
                const uint32_t word = CodeLength();
                Emit(immediateOpcode);
                Emit(dst);
                Emit(location);
                Emit(immediate);
                Record(word);
                return;
            }
        }
        // 3. base + (index << k) in one instruction.
        if (internal == op::I32Add && lastValid && m_code[m_lastInstruction] == op::I32ShlImm)
        {
            // Addition is commutative, so the shifted value may be either operand. It must sit in
            // its own slot and be the very value the last instruction wrote; a matching opcode
            // alone would not prove that.
            OperandEntry* shifted = nullptr;
            OperandEntry* other = nullptr;
            if (second.state == OperandEntry::InSlot && m_code[m_lastDestination] == second.ownSlot)
            {
                shifted = &second;
                other = &first;
            }
            else if (first.state == OperandEntry::InSlot && m_code[m_lastDestination] == first.ownSlot)
            {
                shifted = &first;
                other = &second;
            }
            if (shifted != nullptr && other->state != OperandEntry::Constant)
            {
                // The immediate shift is laid out as opcode, destination, source, count. Source
                // and count have to be read before the words are cut off.
                const uint32_t x = m_code[m_lastInstruction + 2];
                const uint32_t k = m_code[m_lastInstruction + 3];
                // The shift's result was wanted by this addition alone, so its words are removed
                // and the source is read directly. For a + (i << 2), the shift into a temporary
                // slot disappears and one instruction holds the slots of a and i and the count 2.
                m_code.SetCount(m_lastInstruction);
                // The remembered destination pointed into the words just removed, so it must be
                // cleared before anything else can consult it.
                m_lastDestination = NoWord;
                const uint32_t location = Location(*other);
                const uint32_t dst = PushOperand(result).ownSlot;
                const uint32_t word = CodeLength();
                Emit(op::I32AddShifted);
                Emit(dst);
                Emit(location);
                Emit(x);
                Emit(k);
                Record(word);
                return;
            }
        }
        // 4. The plain form.
        const uint32_t rhs = Location(second);
        const uint32_t lhs = Location(first);
        const uint32_t dst = PushOperand(result).ownSlot;
        const uint32_t word = CodeLength();
        Emit(internal);
        Emit(dst);
        Emit(lhs);
        Emit(rhs);
        Record(word);
    }

    // ---- 0xFC ---------------------------------------------------------------------------------

    void WasmFunctionValidator::ValidatePrefixFC()
    {
        const uint32_t sub = m_reader.ReadU32();
        if (sub <= 7)
        {
            // The eight saturating conversions come in signed and unsigned pairs. The first four
            // yield I32 and the others I64, and the internal numbers run from 211: sub-opcode 5
            // turns F32 into I64 with number 216.
            static constexpr ValueKind Operands[8] = {F32, F32, F64, F64, F32, F32, F64, F64};
            Unary(ValueType::Of(Operands[sub]), sub < 4 ? I32Type : I64Type, 211 + sub);
            return;
        }
        switch (sub)
        {
        case 8: // memory.init data memory
        {
            const uint32_t data = ReadIndex();
            const uint32_t memory = ReadIndex();
            // Function bodies come before the data segments in a module, so a segment index can be
            // checked only against the count announced by the data count section.
            if (m_module.hasDataCount == 0)
                RaiseError("data count section required");
            if (memory >= m_module.memories.Count())
                RaiseError("unknown memory");
            if (data >= m_module.dataCount)
                RaiseError("unknown data segment");
            // Length and source offset refer to the data segment and are 32-bit even if the memory
            // is 64-bit. The destination alone follows the memory's address type.
            OperandEntry length = Pop(I32Type);
            OperandEntry source = Pop(I32Type);
            OperandEntry destination = Pop(AddressType(memory));
            if (Allowed())
            {
                const uint32_t d = Location(destination);
                const uint32_t s = Location(source);
                const uint32_t n = Location(length);
                // The stream names the data segment first, but the internal instruction puts the
                // memory first.
                EmitWords({op::MemoryInit, memory, data, d, s, n});
            }
            return;
        }
        case 9:
        {
            const uint32_t data = ReadIndex();
            if (m_module.hasDataCount == 0)
                RaiseError("data count section required");
            if (data >= m_module.dataCount)
                RaiseError("unknown data segment");
            if (Allowed())
                EmitWords({op::DataDrop, data});
            return;
        }
        case 10:
        {
            const uint32_t target = ReadIndex();
            const uint32_t source = ReadIndex();
            if (target >= m_module.memories.Count() || source >= m_module.memories.Count())
                RaiseError("unknown memory");
            // The length is 64-bit only if both memories are. Copying between a 64-bit and a
            // 32-bit memory uses I32, while each address keeps the type of its own memory.
            const bool both64 = m_module.memories[target].is64 != 0 && m_module.memories[source].is64 != 0;
            OperandEntry length = Pop(both64 ? I64Type : I32Type);
            OperandEntry from = Pop(AddressType(source));
            OperandEntry to = Pop(AddressType(target));
            if (Allowed())
            {
                const uint32_t d = Location(to);
                const uint32_t s = Location(from);
                const uint32_t n = Location(length);
                EmitWords({op::MemoryCopy, target, source, d, s, n});
            }
            return;
        }
        case 11:
        {
            const uint32_t memory = ReadIndex();
            if (memory >= m_module.memories.Count())
                RaiseError("unknown memory");
            // Length and destination follow the memory's address type; the fill value between them
            // on the stack is an I32.
            OperandEntry length = Pop(AddressType(memory));
            OperandEntry value = Pop(I32Type);
            OperandEntry destination = Pop(AddressType(memory));
            if (Allowed())
            {
                const uint32_t d = Location(destination);
                const uint32_t v = Location(value);
                const uint32_t n = Location(length);
                EmitWords({op::MemoryFill, memory, d, v, n});
            }
            return;
        }
        case 12: // table.init element table
        {
            const uint32_t element = ReadIndex();
            const uint32_t table = ReadIndex();
            if (table >= m_module.tables.Count())
                RaiseError("unknown table");
            if (element >= m_module.elements.Count())
                RaiseError("unknown elem segment");
            // Every element of the segment may end up in the table, so the segment's type must be
            // a subtype of the table's element type. As no single value is popped for them, the
            // types are compared directly.
            if (!Matches(m_module.elements[element].element, m_module.tables[table].element))
                RaiseError("type mismatch: table.init");
            OperandEntry length = Pop(I32Type);
            OperandEntry source = Pop(I32Type);
            OperandEntry destination = Pop(TableAddressType(table));
            if (Allowed())
            {
                const uint32_t d = Location(destination);
                const uint32_t s = Location(source);
                const uint32_t n = Location(length);
                EmitWords({op::TableInit, table, element, d, s, n});
            }
            return;
        }
        case 13:
        {
            const uint32_t element = ReadIndex();
            if (element >= m_module.elements.Count())
                RaiseError("unknown elem segment");
            if (Allowed())
                EmitWords({op::ElemDrop, element});
            return;
        }
        case 14:
        {
            const uint32_t target = ReadIndex();
            const uint32_t source = ReadIndex();
            if (target >= m_module.tables.Count() || source >= m_module.tables.Count())
                RaiseError("unknown table");
            // The direction matters: source elements must fit the target, so copying from a table
            // with the narrower type is allowed and the reverse is not.
            if (!Matches(m_module.tables[source].element, m_module.tables[target].element))
                RaiseError("type mismatch: table.copy");
            // As for memories, the length is 64-bit only when both tables use 64-bit indices.
            const bool both64 = m_module.tables[target].is64 != 0 && m_module.tables[source].is64 != 0;
            OperandEntry length = Pop(both64 ? I64Type : I32Type);
            OperandEntry from = Pop(TableAddressType(source));
            OperandEntry to = Pop(TableAddressType(target));
            if (Allowed())
            {
                const uint32_t d = Location(to);
                const uint32_t s = Location(from);
                const uint32_t n = Location(length);
                EmitWords({op::TableCopy, target, source, d, s, n});
            }
            return;
        }
        case 15:
        {
            const uint32_t table = ReadIndex();
            if (table >= m_module.tables.Count())
                RaiseError("unknown table");
            const ValueType address = TableAddressType(table);
            // The amount of growth lies on top with the initial element below it. The result has
            // the same address type as the amount.
            OperandEntry delta = Pop(address);
            OperandEntry initial = Pop(m_module.tables[table].element);
            if (!Allowed())
            {
                PushOperand(address);
                return;
            }
            const uint32_t v = Location(initial);
            const uint32_t n = Location(delta);
            const uint32_t dst = PushOperand(address).ownSlot;
            const uint32_t word = CodeLength();
            EmitWords({op::TableGrow, dst, table, v, n});
            Record(word);
            return;
        }
        case 16:
        {
            const uint32_t table = ReadIndex();
            if (table >= m_module.tables.Count())
                RaiseError("unknown table");
            const uint32_t dst = PushOperand(TableAddressType(table)).ownSlot;
            if (Allowed())
            {
                const uint32_t word = CodeLength();
                EmitWords({op::TableSize, dst, table});
                Record(word);
            }
            return;
        }
        case 17:
        {
            const uint32_t table = ReadIndex();
            if (table >= m_module.tables.Count())
                RaiseError("unknown table");
            const ValueType address = TableAddressType(table);
            // Popped as length, value and start, then emitted in stack order after the table
            // index.
            OperandEntry length = Pop(address);
            OperandEntry value = Pop(m_module.tables[table].element);
            OperandEntry start = Pop(address);
            if (Allowed())
            {
                const uint32_t d = Location(start);
                const uint32_t v = Location(value);
                const uint32_t n = Location(length);
                EmitWords({op::TableFill, table, d, v, n});
            }
            return;
        }
        default: RaiseError(core::FormatToString("illegal opcode 0xFC {0}", sub));
        }
    }

    // ---- 0xFE ---------------------------------------------------------------------------------

    void WasmFunctionValidator::ValidateAtomic(uint32_t sub)
    {
        // The fence takes a reserved zero byte and no memory argument, so it is finished before
        // the common decoding below. It needs no memory and touches no operand.
        if (sub == 3)
        {
            if (m_reader.ReadByte() != 0)
                RaiseError("malformed atomic.fence");
            if (Allowed())
                Emit(op::AtomicFence);
            return;
        }
        // Rejecting the gap from 4 to 15 lets the code below subtract 16 without underflow, and
        // the bound of 78 keeps the group at 8 or less.
        if ((sub >= 4 && sub <= 15) || sub > 78)
            RaiseError(core::FormatToString("illegal opcode 0xFE {0}", sub));
        // From 16 on, each operation comes in the same seven variants of value type and access
        // width, so two small tables describe them all. The last three are 64-bit values with
        // accesses of 1, 2 and 4 bytes.
        static constexpr ValueKind VariantType[7] = {I32, I64, I32, I32, I64, I64, I64};
        static constexpr uint8_t VariantAlignment[7] = {2, 3, 0, 1, 0, 1, 2};
        ValueType valueType;
        uint32_t natural;
        uint32_t group = 0;
        if (sub <= 2)
        {
            valueType = sub == 2 ? I64Type : I32Type;
            natural = sub == 2 ? 3 : 2;
        }
        else
        {
            // The quotient is the operation and the remainder the variant. Sub-opcode 48 gives (48
            // - 16) / 7 = 4 and remainder 4: the fifth operation on a 64-bit value with a 1-byte
            // access.
            group = (sub - 16) / 7;
            const uint32_t variant = (sub - 16) % 7;
            valueType = ValueType::Of(VariantType[variant]);
            natural = VariantAlignment[variant];
        }
        uint32_t memory;
        uint64_t offset;
        uint32_t alignment;
        ReadMemArg(natural, memory, offset, alignment);
        // ReadMemArg has already refused a larger alignment, so this refuses smaller ones: atomics
        // must state exactly their natural alignment.
        if (alignment != natural)
            RaiseError("atomic alignment must be natural");
        const ValueType address = AddressType(memory);
        // The access width in bytes, 4 for exponent 2. It is stored in the instruction because one
        // internal opcode serves several widths.
        const uint32_t size = 1u << natural;
        const uint32_t offLow = static_cast<uint32_t>(offset);
        const uint32_t offHigh = static_cast<uint32_t>(offset >> 32);
        if (sub == 0)
        {
            // The count and the result are I32 whatever the memory's address type. Notify has a
            // single form, so its instruction carries no width.
            OperandEntry count = Pop(I32Type);
            OperandEntry at = Pop(address);
            if (!Allowed())
            {
                PushOperand(I32Type);
                return;
            }
            const uint32_t a = Location(at);
            const uint32_t c = Location(count);
            const uint32_t dst = PushOperand(I32Type).ownSlot;
            const uint32_t word = CodeLength();
            EmitWords({op::AtomicNotify, dst, a, c, offLow, offHigh, memory});
            Record(word);
            return;
        }
        if (sub <= 2)
        {
            // The timeout is I64 for both widths and the result is an I32. Just the expected value
            // follows the width being waited on, and the size word tells the two apart later.
            OperandEntry timeout = Pop(I64Type);
            OperandEntry expected = Pop(valueType);
            OperandEntry at = Pop(address);
            if (!Allowed())
            {
                PushOperand(I32Type);
                return;
            }
            const uint32_t a = Location(at);
            const uint32_t e = Location(expected);
            const uint32_t t = Location(timeout);
            const uint32_t dst = PushOperand(I32Type).ownSlot;
            const uint32_t word = CodeLength();
            EmitWords({op::AtomicWait, dst, a, e, t, size, offLow, offHigh, memory});
            Record(word);
            return;
        }
        if (group == 0)
        {
            OperandEntry at = Pop(address);
            if (!Allowed())
            {
                PushOperand(valueType);
                return;
            }
            const uint32_t a = Location(at);
            const uint32_t dst = PushOperand(valueType).ownSlot;
            const uint32_t word = CodeLength();
            EmitWords({op::AtomicLoad, dst, a, size, offLow, offHigh, memory});
            Record(word);
            return;
        }
        if (group == 1)
        {
            // A store leaves nothing on the stack, so unreachable code needs no push and there is
            // no destination to record.
            OperandEntry value = Pop(valueType);
            OperandEntry at = Pop(address);
            if (!Allowed())
                return;
            const uint32_t a = Location(at);
            const uint32_t v = Location(value);
            EmitWords({op::AtomicStore, a, v, size, offLow, offHigh, memory});
            return;
        }
        if (group == 8)
        {
            // The replacement is on top, then the expected value, then the address. The result has
            // the value type even for narrow accesses, so a 1-byte exchange on I64 pushes an I64.
            OperandEntry replacement = Pop(valueType);
            OperandEntry expected = Pop(valueType);
            OperandEntry at = Pop(address);
            if (!Allowed())
            {
                PushOperand(valueType);
                return;
            }
            const uint32_t a = Location(at);
            const uint32_t e = Location(expected);
            const uint32_t r = Location(replacement);
            const uint32_t dst = PushOperand(valueType).ownSlot;
            const uint32_t word = CodeLength();
            EmitWords({op::AtomicCmpxchg, dst, a, e, r, size, offLow, offHigh, memory});
            Record(word);
            return;
        }
        // Groups 2 to 7 remain, the read-modify-write operations. They share one opcode and carry
        // group - 2, a number from 0 to 5, to say which operation is meant.
        OperandEntry value = Pop(valueType);
        OperandEntry at = Pop(address);
        if (!Allowed())
        {
            PushOperand(valueType);
            return;
        }
        const uint32_t a = Location(at);
        const uint32_t v = Location(value);
        const uint32_t dst = PushOperand(valueType).ownSlot;
        const uint32_t word = CodeLength();
        EmitWords({op::AtomicRmw, dst, a, v, group - 2, size, offLow, offHigh, memory});
        Record(word);
    }

    // ---- 0xFD ---------------------------------------------------------------------------------

    void WasmFunctionValidator::EmitSimdHeader(uint32_t sub, uint32_t dst)
    {
        // The sub-opcode stands between the opcode and the destination, so Record would point at
        // the wrong word. Both markers are set by hand: LocalSet can still redirect the result,
        // while the look-back folds in Binary see a distance of two and leave SIMD instructions
        // alone.
        const uint32_t word = CodeLength();
        Emit(op::Simd);
        Emit(sub);
        Emit(dst);
        m_lastInstruction = word;
        m_lastDestination = word + 2;
    }

    // Works from the form given by DescribeSimd. Each case reads its immediates first, then checks
    // the operands, and emits the common header followed by operand locations and immediates.
    // Immediates are consumed even in unreachable code, or the reader would continue in the middle
    // of an instruction.
    void WasmFunctionValidator::ValidateSimd(uint32_t sub)
    {
        const SimdDescriptor descriptor = DescribeSimd(sub);
        // Reads one lane byte at the current position, so it must be called exactly where the
        // encoding has that byte: first for extract and replace, after the memory argument for
        // lane loads and stores.
        auto readLane = [&]() {
            const uint8_t lane = m_reader.ReadByte();
            if (lane >= descriptor.lanes)
                RaiseError("invalid lane index");
            return static_cast<uint32_t>(lane);
        };
        switch (descriptor.form)
        {
        case SimdIllegal: RaiseError(core::FormatToString("illegal opcode 0xFD {0}", sub));
        case SimdUnary:
        case SimdToI32:
        case SimdSplat:
        {
            // Three forms share one path because they differ just in types: a splat takes a
            // scalar, and a test yields an I32 instead of a vector.
            const ValueType operand = descriptor.form == SimdSplat ? ValueType::Of(descriptor.scalar) : V128Type;
            const ValueType result = descriptor.form == SimdToI32 ? I32Type : V128Type;
            OperandEntry a = Pop(operand);
            if (!Allowed())
            {
                PushOperand(result);
                return;
            }
            const uint32_t la = Location(a);
            // Pushing the result may reuse an operand's slot, so the operand's location is
            // determined beforehand and written after the header.
            EmitSimdHeader(sub, PushOperand(result).ownSlot);
            Emit(la);
            return;
        }
        case SimdBinary:
        case SimdShift:
        {
            OperandEntry b = Pop(descriptor.form == SimdShift ? I32Type : V128Type);
            OperandEntry a = Pop(V128Type);
            if (!Allowed())
            {
                PushOperand(V128Type);
                return;
            }
            const uint32_t la = Location(a);
            const uint32_t lb = Location(b);
            EmitSimdHeader(sub, PushOperand(V128Type).ownSlot);
            Emit(la);
            Emit(lb);
            return;
        }
        case SimdTernary:
        {
            OperandEntry c = Pop(V128Type);
            OperandEntry b = Pop(V128Type);
            OperandEntry a = Pop(V128Type);
            if (!Allowed())
            {
                PushOperand(V128Type);
                return;
            }
            const uint32_t la = Location(a);
            const uint32_t lb = Location(b);
            const uint32_t lc = Location(c);
            EmitSimdHeader(sub, PushOperand(V128Type).ownSlot);
            Emit(la);
            Emit(lb);
            Emit(lc);
            return;
        }
        case SimdExtract:
        {
            const uint32_t lane = readLane();
            OperandEntry vector = Pop(V128Type);
            const ValueType result = ValueType::Of(descriptor.scalar);
            if (!Allowed())
            {
                PushOperand(result);
                return;
            }
            const uint32_t lv = Location(vector);
            EmitSimdHeader(sub, PushOperand(result).ownSlot);
            Emit(lv);
            Emit(lane);
            return;
        }
        case SimdReplace:
        {
            const uint32_t lane = readLane();
            // The new scalar lies above the vector. The lane decides only which part is replaced,
            // so the result is a whole vector in a slot of its own.
            OperandEntry scalar = Pop(ValueType::Of(descriptor.scalar));
            OperandEntry vector = Pop(V128Type);
            if (!Allowed())
            {
                PushOperand(V128Type);
                return;
            }
            const uint32_t lv = Location(vector);
            const uint32_t ls = Location(scalar);
            EmitSimdHeader(sub, PushOperand(V128Type).ownSlot);
            Emit(lv);
            Emit(ls);
            Emit(lane);
            return;
        }
        case SimdConst:
        {
            // All 16 bytes must be present before the four words are read. A vector does not fit
            // the 64-bit constant field of an operand, so it is written to a slot at once and not
            // tracked as a constant.
            if (m_reader.Left() < 16)
                RaiseError("unexpected end");
            uint32_t words[4];
            for (uint32_t& word : words)
                word = m_reader.ReadRaw32();
            const uint32_t dst = PushOperand(V128Type).ownSlot;
            if (!Allowed())
                return;
            const uint32_t word = CodeLength();
            // This has its own opcode with the destination right behind it, so the ordinary Record
            // applies instead of the SIMD header.
            Emit(op::V128Const);
            Emit(dst);
            for (uint32_t w : words)
                Emit(w);
            Record(word);
            return;
        }
        case SimdShuffle:
        {
            if (m_reader.Left() < 16)
                RaiseError("unexpected end");
            uint32_t words[4] = {0, 0, 0, 0};
            for (uint32_t i = 0; i < 16; ++i)
            {
                const uint8_t lane = m_reader.ReadByte();
                // A shuffle picks from the bytes of two vectors, so indices run from 0 to 31: 0 to
                // 15 select from the first operand and 16 to 31 from the second.
                if (lane >= 32)
                    RaiseError("invalid lane index");
                // Four indices are packed into a word, the first in the lowest byte. Indices 0, 1,
                // 2, 3 give 0x03020100, and the sixteen fill four words.
                words[i / 4] |= static_cast<uint32_t>(lane) << (8 * (i % 4));
            }
            OperandEntry b = Pop(V128Type);
            OperandEntry a = Pop(V128Type);
            if (!Allowed())
            {
                PushOperand(V128Type);
                return;
            }
            const uint32_t la = Location(a);
            const uint32_t lb = Location(b);
            EmitSimdHeader(sub, PushOperand(V128Type).ownSlot);
            Emit(la);
            Emit(lb);
            for (uint32_t w : words)
                Emit(w);
            return;
        }
        case SimdLoad:
        case SimdStore:
        case SimdLoadLane:
        case SimdStoreLane:
        {
            uint32_t memory;
            uint64_t offset;
            uint32_t alignment;
            ReadMemArg(descriptor.exponent, memory, offset, alignment);
            // Lane accesses have one more immediate byte after the memory argument. It must be
            // read before any operand is popped, so that an invalid lane is reported at its own
            // position.
            const bool lanes = descriptor.form == SimdLoadLane || descriptor.form == SimdStoreLane;
            const uint32_t lane = lanes ? readLane() : 0;
            OperandEntry vector;
            // All but the plain load have a vector on top of the address: a store writes it, a
            // lane store writes one part of it, and a lane load keeps its other lanes for the
            // result.
            const bool hasVector = descriptor.form != SimdLoad;
            if (hasVector)
                vector = Pop(V128Type);
            OperandEntry address = Pop(AddressType(memory));
            const bool loads = descriptor.form == SimdLoad || descriptor.form == SimdLoadLane;
            if (!Allowed())
            {
                if (loads)
                    PushOperand(V128Type);
                return;
            }
            const uint32_t la = Location(address);
            const uint32_t lv = hasVector ? Location(vector) : 0;
            if (loads)
            {
                // Loads carry a destination word and stores do not, so the words after the
                // sub-opcode are shifted by one between the two. From the address on, the order is
                // the same for both.
                EmitSimdHeader(sub, PushOperand(V128Type).ownSlot);
            }
            else
            {
                Emit(op::Simd);
                Emit(sub);
            }
            Emit(la);
            if (hasVector)
                Emit(lv);
            // SIMD accesses have no compact form: the offset takes two words and the memory index
            // follows, even for memory 0 with 32-bit addresses.
            Emit(static_cast<uint32_t>(offset));
            Emit(static_cast<uint32_t>(offset >> 32));
            Emit(memory);
            if (lanes)
                Emit(lane);
            return;
        }
        }
    }
}
