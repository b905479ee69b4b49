/*
 * Checks one WebAssembly function body and, in the same pass, translates it from stack code into
 * the slot-addressed words of FunctionCode. An operand stack mirrors the wasm stack, but an entry
 * may stand for a constant or for a local still to be read, and a move is emitted only when the
 * value is needed in a particular slot. Control frames record where a block's values must lie,
 * labels patch forward branches, and handlers wait for Finish, when their targets are known.
 * Emission stops in unreachable code while checking goes on; a broken rule ends the run through
 * RaiseError.
 */
#include "javascript/wasm/FunctionValidator.h"

#include "core/Format.h"

namespace javascript::wasm
{
    namespace
    {
        // Bounds parameters and declared locals together, because Run starts its total at the
        // parameter count.
        constexpr uint32_t MaxLocals = 50000;
    }

    // The caller must have set code.typeIndex: Run reads it to type the outermost frame and does
    // not write it. The arrays in code are appended to, not cleared, so the object has to come in
    // empty, and nothing here rolls back what was appended before an error.
    void ValidateFunction(const Module& module, uint32_t functionIndex, BinaryReader body, FunctionCode& code)
    {
        WasmFunctionValidator validator(module, functionIndex, body, code);
        validator.Run();
    }

    // Only binds its inputs; Run does the work. One instance serves one body, as Run adds to the
    // locals, operands and labels without resetting them first.
    WasmFunctionValidator::WasmFunctionValidator(const Module& module, uint32_t functionIndex, BinaryReader body,
                                                 FunctionCode& code)
        : m_module(module), m_types(module.types), m_functionIndex(functionIndex),
          m_functionType(module.FunctionTypeOf(functionIndex)), m_reader(body), m_function(code), m_code(code.code)
    {
    }

    // The expected type goes in as a and fills {0}, the type found goes in as b and fills {1};
    // callers must keep that order for the message to read right.
    void WasmFunctionValidator::RaiseTypes(core::StringView pattern, const ValueType& a, const ValueType& b) const
    {
        RaiseError(core::FormatToString(pattern, ValueTypeText(a), ValueTypeText(b)));
    }

    void WasmFunctionValidator::RaiseType(core::StringView pattern, const ValueType& a) const
    {
        RaiseError(core::FormatToString(pattern, ValueTypeText(a)));
    }

    // ---- running one body ---------------------------------------------------------------------

    void WasmFunctionValidator::Run()
    {
        // Locals: the parameters first, then the declarations.
        for (const ValueType& param : m_functionType.params)
            m_localTypes.PushBack(param);
        const uint32_t declarations = m_reader.ReadU32();
        // A declaration takes at least a count byte and a type byte, so a number above the bytes
        // left cannot be honoured and is refused before the loop starts.
        if (declarations > m_reader.Left())
            RaiseError("unexpected end of section or function");
        // Held in 64 bits so that adding a 32-bit count cannot wrap: 50000 plus 4294967295 still
        // compares as too large. The test comes before the inner loop, so a few bytes cannot ask
        // for billions of entries.
        uint64_t total = m_localTypes.Count();
        for (uint32_t d = 0; d < declarations; ++d)
        {
            const uint32_t count = m_reader.ReadU32();
            total += count;
            if (total > MaxLocals)
                RaiseError("too many locals");
            const ValueType type = ReadValueType();
            for (uint32_t i = 0; i < count; ++i)
                m_localTypes.PushBack(type);
        }
        const uint64_t paramCount = m_functionType.params.Count();
        m_localSlot.Reserve(m_localTypes.Count());
        m_initialized.Reserve(m_localTypes.Count());
        // Slots follow index order and a v128 takes two: locals of types i32, v128 and i64 start
        // at slots 0, 1 and 3, and operands then begin at slot 4.
        uint32_t slot = 0;
        for (uint64_t i = 0; i < m_localTypes.Count(); ++i)
        {
            const ValueType& type = m_localTypes[i];
            m_localSlot.PushBack(slot);
            m_initialized.PushBack(1);
            if (type.IsReference())
            {
                m_holdsReferences = 1;
                // Parameters arrive with a value, so they are neither listed nor treated as unset.
                // A declared non-nullable reference has no default value and starts as
                // uninitialized; the other locals count as set from the start.
                if (i >= paramCount)
                {
                    m_function.referenceLocalSlots.PushBack(slot);
                    if (type.nullable == 0)
                        m_initialized[i] = 0;
                }
            }
            slot += type.Slots();
        }
        m_localSlotTotal = slot;
        m_aliasHead.Resize(m_localTypes.Count());
        for (uint32_t& head : m_aliasHead)
            head = NoWord;
        m_function.paramSlots = static_cast<int32_t>(m_functionType.ParamSlots());
        m_function.localSlots = m_localSlotTotal;
        m_function.resultSlots = static_cast<int32_t>(m_functionType.ResultSlots());

        m_code.Reserve(2 * m_reader.Left() + 16);

        // The body is a block of its own, typed like the function, so the outermost label and the
        // final end are checked against the function's results. Its endLabel is never bound,
        // because branches to this frame are turned into returns.
        ControlFrame function;
        function.kind = FrameFunction;
        function.blockType.typeIndex = m_function.typeIndex;
        function.endLabel = NewLabel();
        m_controls.PushBack(static_cast<ControlFrame&&>(function));

        // EndBlock clears m_controls at the function's own end, which stops the loop. Bytes
        // running out before that mean a missing end; bytes left over afterwards mean the body is
        // longer than its code.
        while (!m_controls.IsEmpty())
        {
            if (m_reader.AtEnd())
                RaiseError("unexpected end");
            const uint32_t before = CodeLength();
            ValidateInstruction(m_reader.ReadByte());
            // Whatever an instruction emitted without recording itself ends
            // the peephole window.
            if (CodeLength() != before && (m_lastInstruction == NoWord || m_lastInstruction < before))
                m_lastDestination = NoWord;
        }
        if (!m_reader.AtEnd())
            RaiseError("section size mismatch");
        Finish();
    }

    // Runs once the frames are closed, as only then are the labels that clauses name bound and the
    // entries of m_handlerIndex filled. Handlers are written in the order their blocks ended, so
    // an inner one comes before those around it, and the clauses of one handler stay next to each
    // other.
    void WasmFunctionValidator::Finish()
    {
        // The frame holds the locals and the greatest operand height reached, both in slots: 4
        // slots of locals and a height of 6 give 10.
        m_function.frameSlots = m_localSlotTotal + m_maxHeight;
        m_function.holdsReferences = m_holdsReferences;
        for (const PendingHandler& pending : m_pending)
        {
            HandlerEntry entry;
            entry.tryStart = pending.tryStart;
            entry.tryEnd = pending.tryEnd;
            entry.firstClause = static_cast<uint32_t>(m_function.clauses.Count());
            entry.clauseCount = static_cast<uint32_t>(pending.clauses.Count());
            entry.delegate = pending.delegate;
            // A delegate notes its target by handler slot, because the enclosing try was still
            // open at that point; m_handlerIndex turns the slot into a position in handlers.
            // NoWord, for no enclosing handler, is passed on unchanged.
            entry.delegateTarget = pending.delegateTarget == NoWord ? NoWord : m_handlerIndex[pending.delegateTarget];
            for (const CatchClause& clause : pending.clauses)
            {
                ClauseEntry out;
                out.kind = clause.kind;
                out.tag = clause.tag;
                out.firstValueSlot = clause.firstValueSlot;
                out.exceptionSlot = clause.exceptionSlot;
                if (clause.targetsFunction != 0)
                {
                    // Clauses that leave the function share one Return, appended after the body
                    // when the first of them needs it. It needs no moves, because these clauses
                    // place their values from slot 0, where EmitReturn also lays out results for a
                    // plain Return.
                    if (m_sharedReturn == NoWord)
                    {
                        m_sharedReturn = CodeLength();
                        Emit(op::Return);
                    }
                    out.target = m_sharedReturn;
                }
                else if (clause.label != NoWord)
                {
                    // A clause of a try_table kept the label and not a word index, since the end
                    // of the block it names was not yet known when the clause was read.
                    const int32_t bound = m_labels[clause.label].bound;
                    out.target = bound < 0 ? 0 : static_cast<uint32_t>(bound);
                }
                else
                {
                    // The body of a catch or catch_all is its own target, and Catch noted its
                    // first word when it began.
                    out.target = clause.targetWord;
                }
                m_function.clauses.PushBack(out);
            }
            m_function.handlers.PushBack(entry);
        }
    }

    // ---- types --------------------------------------------------------------------------------

    HeapType WasmFunctionValidator::ReadHeapType()
    {
        if (m_reader.AtEnd())
            RaiseError("unexpected end");
        // The byte is peeked, because it may be the start of a longer index. The shorthand range
        // cannot hide an index: read as a one-byte signed LEB128, 0x69 to 0x74 has its sign bit
        // set and would be negative.
        const uint8_t byte = *m_reader.cursor;
        if (byte >= 0x69 && byte <= 0x74)
        {
            ++m_reader.cursor;
            return AbstractBase + byte;
        }
        // A signed 33-bit number keeps the whole range of unsigned 32-bit indices non-negative, so
        // a negative result here is an encoding that names nothing known.
        const int64_t index = m_reader.ReadS33();
        if (index < 0)
            RaiseError("malformed heap type");
        if (static_cast<uint64_t>(index) >= m_types.Count())
            RaiseError("unknown type");
        return static_cast<HeapType>(index);
    }

    ValueType WasmFunctionValidator::ReadValueType()
    {
        // 0x63 and 0x64 are prefixes: a heap type follows, and the prefix decides whether the
        // reference may be null.
        const uint8_t byte = m_reader.ReadByte();
        switch (byte)
        {
        case 0x7F: return I32Type;
        case 0x7E: return I64Type;
        case 0x7D: return F32Type;
        case 0x7C: return F64Type;
        case 0x7B: return V128Type;
        case 0x63: return ValueType::Reference(ReadHeapType(), true);
        case 0x64: return ValueType::Reference(ReadHeapType(), false);
        default: break;
        }
        // An abstract heap type on its own is short for the nullable reference to it, the same as
        // with the 0x63 prefix.
        if (byte >= 0x69 && byte <= 0x74)
            return ValueType::Reference(AbstractBase + byte, true);
        RaiseError("malformed value type");
    }

    BlockType WasmFunctionValidator::ReadBlockType()
    {
        BlockType type;
        if (m_reader.AtEnd())
            RaiseError("unexpected end");
        // The first byte selects one of three forms: 0x40 for a block without parameters and
        // results, a value type for a single result, otherwise a type index that gives both lists.
        // It is only peeked, as ReadValueType and ReadS33 have to consume it themselves. Only the
        // last form sets typeIndex.
        const uint8_t byte = *m_reader.cursor;
        if (byte == 0x40)
        {
            ++m_reader.cursor;
            return type;
        }
        if (byte == 0x63 || byte == 0x64 || (byte >= 0x69 && byte <= 0x74) || (byte >= 0x7B && byte <= 0x7F))
        {
            type.hasResult = 1;
            type.result = ReadValueType();
            return type;
        }
        const int64_t index = m_reader.ReadS33();
        if (index < 0 || static_cast<uint64_t>(index) >= m_types.Count())
            RaiseError("unknown type");
        type.typeIndex = static_cast<uint32_t>(index);
        return type;
    }

    // Without a type index a block has no parameters. The span points into the module's types and
    // not into the frame, so it stays usable after the frame is removed.
    TypeSpan WasmFunctionValidator::Params(const BlockType& type) const noexcept
    {
        if (type.typeIndex != NoWord)
        {
            const SubType& entry = m_types[type.typeIndex];
            return TypeSpan{entry.params.Data(), static_cast<uint32_t>(entry.params.Count())};
        }
        return TypeSpan{};
    }

    // For a single inline result the span points at the result field of the argument itself, so it
    // lasts no longer than that BlockType. EndBlock and Delegate therefore copy the result before
    // they remove the frame.
    TypeSpan WasmFunctionValidator::Results(const BlockType& type) const noexcept
    {
        if (type.typeIndex != NoWord)
        {
            const SubType& entry = m_types[type.typeIndex];
            return TypeSpan{entry.results.Data(), static_cast<uint32_t>(entry.results.Count())};
        }
        if (type.hasResult != 0)
            return TypeSpan{&type.result, 1};
        return TypeSpan{};
    }

    // A branch to a loop goes back to its start and carries the loop's parameters; a branch to
    // another kind of block goes to its end and carries the results.
    TypeSpan WasmFunctionValidator::LabelTypes(const ControlFrame& frame) const noexcept
    {
        return frame.kind == FrameLoop ? Params(frame.blockType) : Results(frame.blockType);
    }

    uint32_t WasmFunctionValidator::SlotsOf(TypeSpan types) noexcept
    {
        uint32_t slots = 0;
        for (uint32_t i = 0; i < types.count; ++i)
            slots += types[i].Slots();
        return slots;
    }

    // The direction matters: found may be a subtype of expected, not the reverse. A non-null
    // function reference fits where a nullable one is expected, but a nullable one does not fit
    // where null is excluded.
    bool WasmFunctionValidator::Matches(const ValueType& found, const ValueType& expected) const
    {
        return IsValueSubtype(found, &m_types, expected, &m_types);
    }

    // ---- operands -----------------------------------------------------------------------------

    OperandEntry& WasmFunctionValidator::PushOperand(const ValueType& type)
    {
        // The entry is assigned a home slot at the current height, even if its value is not
        // written there yet. With 4 local slots and a height of 2, an i64 gets slot 6 and the
        // height becomes 3. The returned reference must not be kept across another push, which may
        // move the array.
        OperandEntry entry;
        entry.type = type;
        entry.ownSlot = m_localSlotTotal + m_height;
        m_height += type.Slots();
        if (m_height > m_maxHeight)
            m_maxHeight = m_height;
        if (type.IsReference())
            m_holdsReferences = 1;
        return m_operands.PushBack(entry);
    }

    // Emits nothing: the value waits in the entry until Materialize or Location needs it in a
    // slot. For i32 and f32, only the low 32 bits are written out later.
    void WasmFunctionValidator::PushConstant(const ValueType& type, uint64_t value)
    {
        OperandEntry& entry = PushOperand(type);
        entry.state = OperandEntry::Constant;
        entry.constant = value;
    }

    // Operands below operandCount belong to enclosing blocks and are out of reach for the
    // innermost one, so they are not counted.
    uint32_t WasmFunctionValidator::AboveFrame() const noexcept
    {
        const uint32_t count = static_cast<uint32_t>(m_operands.Count());
        const uint32_t base = m_controls[m_controls.Count() - 1].operandCount;
        return count > base ? count - base : 0;
    }

    // Returns a copy with its links cleared, as it is no longer in the alias lists; its state is
    // kept, so Location can still resolve a constant or a local. In unreachable code an exhausted
    // frame yields a Bottom operand as often as asked and leaves stack and height alone. Elsewhere
    // it is an error.
    OperandEntry WasmFunctionValidator::PopOperand()
    {
        if (AboveFrame() > 0)
        {
            OperandEntry entry = m_operands[m_operands.Count() - 1];
            UnlinkTop();
            m_operands.SetCount(m_operands.Count() - 1);
            entry.linkedLocal = 0;
            entry.linkedAny = 0;
            // The height returns to where the entry was pushed, whatever type it took since.
            m_height = entry.ownSlot - m_localSlotTotal;
            return entry;
        }
        if (Top().unreachable != 0)
        {
            OperandEntry bottom;
            bottom.type = BottomType;
            bottom.ownSlot = m_localSlotTotal + m_height;
            return bottom;
        }
        RaiseError("type mismatch: not enough operands");
    }

    // Puts the entry at the head of two lists, that of its local and that of all aliases. The
    // index must be the top of the stack: UnlinkTop relies on both lists running from the top
    // downwards, and would otherwise drop the wrong head.
    void WasmFunctionValidator::LinkAlias(uint32_t index, uint32_t local)
    {
        OperandEntry& entry = m_operands[index];
        entry.local = local;
        entry.linkedLocal = 1;
        entry.previousAlias = m_aliasHead[local];
        m_aliasHead[local] = index;
        entry.linkedAny = 1;
        entry.previousAny = m_anyHead;
        m_anyHead = index;
    }

    // The top entry leaves the lists it is in: being the top, it heads them.
    void WasmFunctionValidator::UnlinkTop() noexcept
    {
        const OperandEntry& entry = m_operands[m_operands.Count() - 1];
        if (entry.linkedAny != 0)
            m_anyHead = entry.previousAny;
        if (entry.linkedLocal != 0)
            m_aliasHead[entry.local] = entry.previousAlias;
    }

    // Goes entry by entry so that each one leaves its alias lists; shrinking the array in one step
    // would leave heads that name removed entries. The height is not adjusted here, so callers set
    // m_height themselves.
    void WasmFunctionValidator::CutOperands(uint64_t count) noexcept
    {
        while (m_operands.Count() > count)
        {
            UnlinkTop();
            m_operands.SetCount(m_operands.Count() - 1);
        }
    }

    // Puts a popped entry back with its old home slot and derives the height from it: slot 6, 4
    // local slots and a one-slot type give height 3. An entry still read from a local must join
    // the alias lists again, or a later write to that local would change the operand's value
    // unnoticed.
    void WasmFunctionValidator::RestoreOperand(const OperandEntry& entry)
    {
        OperandEntry& pushed = m_operands.PushBack(entry);
        pushed.linkedLocal = 0;
        pushed.linkedAny = 0;
        m_height = entry.ownSlot - m_localSlotTotal + entry.type.Slots();
        if (m_height > m_maxHeight)
            m_maxHeight = m_height;
        if (entry.type.IsReference())
            m_holdsReferences = 1;
        if (entry.state == OperandEntry::InLocal)
            LinkAlias(static_cast<uint32_t>(m_operands.Count() - 1), entry.local);
    }

    // Copies the operands that still read this local into their own slots, so that the local can
    // be overwritten without changing them. Two pending reads of local 0 thus become two moves.
    // The entries stay in the list of all aliases, which is why walks over the lists test the
    // state and not just membership. Returns whether something was copied.
    bool WasmFunctionValidator::MaterializeAliasesOf(uint32_t local)
    {
        bool any = false;
        uint32_t index = m_aliasHead[local];
        while (index != NoWord)
        {
            OperandEntry& entry = m_operands[index];
            const uint32_t next = entry.previousAlias;
            if (entry.state == OperandEntry::InLocal)
            {
                Materialize(entry.ownSlot, entry);
                entry.state = OperandEntry::InSlot;
                any = true;
            }
            entry.linkedLocal = 0;
            index = next;
        }
        m_aliasHead[local] = NoWord;
        return any;
    }

    // Walks the one list of aliases, so the cost follows the number of pending reads and not the
    // number of locals. The lists per local are emptied on the way, since their members are in
    // this list as well; an entry already moved to its slot is merely unlinked.
    void WasmFunctionValidator::MaterializeAllAliases()
    {
        uint32_t index = m_anyHead;
        while (index != NoWord)
        {
            OperandEntry& entry = m_operands[index];
            const uint32_t next = entry.previousAny;
            if (entry.state == OperandEntry::InLocal)
            {
                Materialize(entry.ownSlot, entry);
                entry.state = OperandEntry::InSlot;
            }
            if (entry.linkedLocal != 0)
                m_aliasHead[entry.local] = NoWord;
            entry.linkedLocal = 0;
            entry.linkedAny = 0;
            index = next;
        }
        m_anyHead = NoWord;
    }

    OperandEntry WasmFunctionValidator::Pop(const ValueType& expected)
    {
        OperandEntry entry = PopOperand();
        if (!Matches(entry.type, expected))
            RaiseTypes("type mismatch: expected {0}, found {1}", expected, entry.type);
        return entry;
    }

    OperandEntry WasmFunctionValidator::PopReference()
    {
        OperandEntry entry = PopOperand();
        // Bottom stands for an operand of unknown type in unreachable code, so it passes as a
        // reference too.
        if (entry.type.kind != ValueKind::Ref && entry.type.kind != ValueKind::Bottom)
            RaiseType("type mismatch: expected a reference, found {0}", entry.type);
        return entry;
    }

    // Used after an instruction that does not continue to the next one. What the frame had pushed
    // is dropped, and until this part of the block ends PopOperand supplies missing operands as
    // Bottom.
    void WasmFunctionValidator::LeaveUnreachable()
    {
        ControlFrame& frame = Top();
        CutOperands(frame.operandCount);
        m_height = frame.height;
        frame.unreachable = 1;
        m_lastDestination = NoWord;
    }

    // Checks without popping. The last type belongs to the top of the stack, so with three types,
    // index 0 is compared with the entry two below the top. lastFirst only decides which of
    // several mismatches is reported, the topmost or the deepest. In unreachable code operands
    // missing from the frame are passed over, but those present must still match.
    void WasmFunctionValidator::CheckOperands(TypeSpan types, core::StringView mismatch, bool lastFirst)
    {
        const uint32_t n = types.count;
        const uint32_t available = AboveFrame();
        const uint64_t count = m_operands.Count();
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint32_t i = lastFirst ? n - 1 - k : k;
            const uint32_t depth = n - 1 - i;
            if (depth >= available)
            {
                if (Top().unreachable != 0)
                    continue;
                RaiseError("type mismatch: not enough operands");
            }
            const OperandEntry& entry = m_operands[count - 1 - depth];
            if (!Matches(entry.type, types[i]))
                RaiseTypes(mismatch, types[i], entry.type);
        }
    }

    // ---- emission -----------------------------------------------------------------------------

    void WasmFunctionValidator::Materialize(uint32_t slot, const OperandEntry& entry)
    {
        // Writes the value to slot with one instruction, or none if it is there already. The entry
        // itself is not changed: a caller that makes the own slot the value's new place must set
        // the state to InSlot, or later uses will go on reading the old source. Bottom has no
        // value, so it gets no code.
        if (entry.type.kind == ValueKind::Bottom)
            return;
        if (entry.state == OperandEntry::Constant)
        {
            if (entry.type.kind == ValueKind::I32 || entry.type.kind == ValueKind::F32)
            {
                Emit(op::Const32);
                Emit(slot);
                Emit(static_cast<uint32_t>(entry.constant));
            }
            else
            {
                // The low word goes first: the constant 0x0000000100000002 is written as 2 and
                // then 1.
                Emit(op::Const64);
                Emit(slot);
                Emit(static_cast<uint32_t>(entry.constant));
                Emit(static_cast<uint32_t>(entry.constant >> 32));
            }
            // Something was just appended, so the instruction recorded earlier is no longer the
            // last one and must not be fused or cut off.
            m_lastDestination = NoWord;
            return;
        }
        const uint32_t source = entry.state == OperandEntry::InLocal ? entry.localSlot : entry.ownSlot;
        if (source == slot)
            return;
        Emit(entry.type.kind == ValueKind::V128 ? op::MoveV128 : entry.type.kind == ValueKind::Ref ? op::MoveRef : op::Move);
        Emit(slot);
        Emit(source);
        m_lastDestination = NoWord;
    }

    // Gives the slot from which an instruction can read the operand; a local is read in place,
    // without a copy. A constant is first written to its own slot, and the updated state keeps a
    // second call from writing it again. Call this before emitting the opcode that uses the slot,
    // because it may emit a whole instruction of its own.
    uint32_t WasmFunctionValidator::Location(OperandEntry& entry)
    {
        if (entry.state == OperandEntry::Constant)
        {
            Materialize(entry.ownSlot, entry);
            entry.state = OperandEntry::InSlot;
        }
        return entry.state == OperandEntry::InLocal ? entry.localSlot : entry.ownSlot;
    }

    uint32_t WasmFunctionValidator::NewLabel()
    {
        m_labels.PushBack(Label{});
        return static_cast<uint32_t>(m_labels.Count() - 1);
    }

    // Unresolved references form a chain through the code words themselves, each holding the index
    // of the one before. With references at words 10 and 25, the chain starts at 25, word 25 holds
    // 10 and word 10 holds -1. Binding at 40 writes 40 into word 25 and then into word 10.
    void WasmFunctionValidator::BindLabel(uint32_t label)
    {
        Label& entry = m_labels[label];
        entry.bound = static_cast<int32_t>(CodeLength());
        int32_t word = entry.chain;
        while (word >= 0)
        {
            const int32_t next = static_cast<int32_t>(m_code[static_cast<uint32_t>(word)]);
            m_code[static_cast<uint32_t>(word)] = static_cast<uint32_t>(entry.bound);
            word = next;
        }
        entry.chain = -1;
        // Code can now be entered at this point by a jump, so an instruction before it must not be
        // merged with one after it.
        m_lastDestination = NoWord;
    }

    void WasmFunctionValidator::EmitLabelReference(uint32_t label)
    {
        Label& entry = m_labels[label];
        if (entry.bound >= 0)
        {
            Emit(static_cast<uint32_t>(entry.bound));
            return;
        }
        // The operand word holds the previous link for now, and the chain head becomes the index
        // of this word. BindLabel overwrites it later, so until then the word is not a usable
        // target.
        Emit(static_cast<uint32_t>(entry.chain));
        entry.chain = static_cast<int32_t>(CodeLength() - 1);
    }

    void WasmFunctionValidator::EmitReturn()
    {
        const core::Array<ValueType>& results = m_functionType.results;
        const uint32_t n = static_cast<uint32_t>(results.Count());
        const uint64_t count = m_operands.Count();
        // A single number is returned straight from where it lies, without a move to slot 0. The
        // test relies on the order of ValueKind: kinds after F64 take the general path below.
        if (n == 1 && results[0].kind <= ValueKind::F64)
        {
            OperandEntry& entry = m_operands[count - 1];
            if (entry.state != OperandEntry::Constant)
            {
                const uint32_t source = Location(entry);
                Emit(op::ReturnOne);
                Emit(source);
            }
            else
            {
                // A constant has no slot to name, so it is written directly to slot 0, where a
                // plain Return expects the first result.
                Materialize(0, entry);
                Emit(op::Return);
            }
            m_lastDestination = NoWord;
            return;
        }
        // A function that returns its two parameters swapped shows the need: writing local 1 to
        // slot 0 first would destroy local 0 before it is read as the second result.
        if (n >= 2)
        {
            // Results land on the locals' slots: values still read from locals are copied out first.
            for (uint32_t i = 0; i < n; ++i)
            {
                OperandEntry& entry = m_operands[count - n + i];
                if (entry.state == OperandEntry::InLocal)
                {
                    Materialize(entry.ownSlot, entry);
                    entry.state = OperandEntry::InSlot;
                }
            }
        }
        // Going upwards suffices for values in their own slots: a result's offset never exceeds
        // its own slot, so a write cannot reach the own slot of a later result.
        uint32_t offset = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const OperandEntry& entry = m_operands[count - n + i];
            Materialize(offset, entry);
            offset += results[i].Slots();
        }
        Emit(op::Return);
        m_lastDestination = NoWord;
    }

    // True when the top n operands already lie where the target wants them, so that a branch can
    // jump without moves. With a slotBase of 7 and two one-slot values, their own slots must be 7
    // and 8; a constant or a value still read from a local fails the test.
    bool WasmFunctionValidator::ValuesInPlace(const ControlFrame& target, uint32_t n) const
    {
        const uint64_t count = m_operands.Count();
        if (n > count)
            return false;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const OperandEntry& entry = m_operands[count - n + i];
            if (entry.state != OperandEntry::InSlot || entry.ownSlot != target.slotBase + offset)
                return false;
            offset += entry.type.Slots();
        }
        return true;
    }

    void WasmFunctionValidator::EmitBranch(uint32_t depth)
    {
        const ControlFrame& target = FrameAt(depth);
        if (target.kind == FrameFunction)
        {
            EmitReturn();
            return;
        }
        const TypeSpan types = LabelTypes(target);
        const uint64_t count = m_operands.Count();
        uint32_t offset = 0;
        for (uint32_t i = 0; i < types.count; ++i)
        {
            // These moves leave the entries' states as they are: behind a conditional branch they
            // run only on the taken path, and the path that falls through still finds its values
            // at their old places.
            Materialize(target.slotBase + offset, m_operands[count - types.count + i]);
            offset += types[i].Slots();
        }
        Emit(target.kind == FrameLoop ? op::BranchLoop : op::Branch);
        EmitLabelReference(target.endLabel);
        m_lastDestination = NoWord;
    }

    // The condition is a slot number, already resolved through Location. Moves for the label's
    // values may run only when the branch is taken, so if they are needed the test is inverted and
    // jumps over them.
    void WasmFunctionValidator::EmitBranchIf(uint32_t depth, uint32_t condition)
    {
        const ControlFrame& target = FrameAt(depth);
        const TypeSpan types = LabelTypes(target);
        if (target.kind != FrameFunction && ValuesInPlace(target, types.count))
        {
            Emit(target.kind == FrameLoop ? op::BranchLoopIf : op::BranchIf);
            Emit(condition);
            EmitLabelReference(target.endLabel);
            m_lastDestination = NoWord;
            return;
        }
        const uint32_t skip = NewLabel();
        Emit(op::BranchIfZero);
        Emit(condition);
        EmitLabelReference(skip);
        EmitBranch(depth);
        BindLabel(skip);
    }

    // m_undo lists the locals marked as initialized since the mark, which is its length when the
    // block was entered. They become uninitialized again, because another path to the code after
    // the block may not have set them.
    void WasmFunctionValidator::UndoInitializations(uint32_t mark)
    {
        while (m_undo.Count() > mark)
        {
            m_initialized[m_undo[m_undo.Count() - 1]] = 0;
            m_undo.SetCount(m_undo.Count() - 1);
        }
    }

    // ---- frames -------------------------------------------------------------------------------

    void WasmFunctionValidator::PushFrame(uint8_t kind, const BlockType& type)
    {
        const TypeSpan params = Params(type);
        CheckOperands(params, "type mismatch: block expects {0}, found {1}", false);
        const uint32_t p = params.count;
        // Only unreachable code passes the check with too few operands. The partial set is dropped
        // and a full one pushed, so that the code below can count on p entries being there.
        if (AboveFrame() < p)
        {
            while (AboveFrame() > 0)
                PopOperand();
            for (uint32_t i = 0; i < p; ++i)
                PushOperand(params[i]);
        }
        // From here on the parameters have the types the block declares, even where the operands
        // found were of a narrower reference type.
        const uint64_t count = m_operands.Count();
        for (uint32_t i = 0; i < p; ++i)
            m_operands[count - p + i].type = params[i];

        ControlFrame frame;
        frame.kind = kind;
        frame.blockType = type;
        frame.operandCount = static_cast<uint32_t>(count - p);
        const uint32_t paramSlots = SlotsOf(params);
        // The parameters belong to the new frame, so its base lies below them: a height of 5 with
        // two parameter slots gives 3. The block's results will later start at this same base.
        frame.height = m_height >= paramSlots ? m_height - paramSlots : 0;
        frame.slotBase = m_localSlotTotal + frame.height;
        // This pair keeps the state at entry. Catch raises operandCount and height above the
        // exception's slot, and EndBlockPart goes back to the saved values.
        frame.savedCount = frame.operandCount;
        frame.savedHeight = frame.height;
        frame.initMark = static_cast<uint32_t>(m_undo.Count());
        const ControlFrame& parent = Top();
        // Finds the handler that covers the code around the new block. A try that has reached a
        // catch part has changed its kind, so its own handler is not taken for code inside that
        // part.
        frame.outerHandler =
            parent.kind == FrameTry || parent.kind == FrameTryTable ? parent.handlerSlot : parent.outerHandler;
        if (parent.unreachable != 0 || parent.dead != 0)
        {
            // Unlike unreachable, this mark is not reset by EndBlockPart, so an else or catch part
            // inside unreachable code does not come back to life.
            frame.dead = 1;
        }
        else
        {
            // Locals may change inside the block: values still read from them are copied out now.
            MaterializeAllAliases();
            // Parameters need fixed slots even when they are constants: a branch back to a loop
            // delivers new values there, and an else part expects them there again. Constants
            // below the parameters may stay pending, as the block cannot reach them.
            for (uint32_t i = 0; i < p; ++i)
            {
                OperandEntry& entry = m_operands[count - p + i];
                if (entry.state != OperandEntry::InSlot)
                {
                    Materialize(entry.ownSlot, entry);
                    entry.state = OperandEntry::InSlot;
                }
            }
        }
        m_controls.PushBack(static_cast<ControlFrame&&>(frame));
        m_lastDestination = NoWord;
    }

    void WasmFunctionValidator::CheckBlockEnd(ControlFrame& frame)
    {
        const TypeSpan results = Results(frame.blockType);
        // Surplus values are refused in unreachable code as well; only missing ones are forgiven
        // there.
        if (AboveFrame() > results.count)
            RaiseError("type mismatch: values remaining on stack at end of block");
        CheckOperands(results, "type mismatch: block expects {0}, found {1}", false);
    }

    uint32_t WasmFunctionValidator::CheckLabel(uint32_t depth)
    {
        if (depth >= m_controls.Count())
            RaiseError("unknown label");
        return depth;
    }

    void WasmFunctionValidator::CheckBranch(uint32_t depth)
    {
        // The type is copied into a local that outlives the check, as the span made from it may
        // point at its result field. The operands stay on the stack, since a conditional branch
        // keeps them.
        const BlockType type = FrameAt(depth).blockType;
        const bool loop = FrameAt(depth).kind == FrameLoop;
        CheckOperands(loop ? Params(type) : Results(type), "type mismatch: branch expects {0}, found {1}", false);
    }

    // After a conditional branch the remaining values have the label's types, not the possibly
    // narrower ones found. n can be smaller than the label's arity: br_on_non_null keeps all but
    // the last value. If unreachable code holds fewer operands, they are replaced by a full set.
    void WasmFunctionValidator::KeepLabelValues(uint32_t depth, uint32_t n)
    {
        const BlockType type = FrameAt(depth).blockType;
        const TypeSpan types = FrameAt(depth).kind == FrameLoop ? Params(type) : Results(type);
        if (AboveFrame() >= n)
        {
            const uint64_t count = m_operands.Count();
            for (uint32_t i = 0; i < n; ++i)
                m_operands[count - n + i].type = types[i];
            return;
        }
        while (AboveFrame() > 0)
            PopOperand();
        for (uint32_t i = 0; i < n; ++i)
            PushOperand(types[i]);
    }

    // Finishes a then, try or catch part while the block itself goes on: results move to slotBase,
    // a jump leads to the block's end, and the frame returns to its state at entry. The
    // unreachable mark and the initializations are reset because the next part is entered by
    // another path, which has not run this one.
    void WasmFunctionValidator::EndBlockPart()
    {
        ControlFrame& frame = Top();
        CheckBlockEnd(frame);
        if (Allowed())
        {
            const TypeSpan results = Results(frame.blockType);
            const uint64_t count = m_operands.Count();
            uint32_t offset = 0;
            for (uint32_t i = 0; i < results.count; ++i)
            {
                Materialize(frame.slotBase + offset, m_operands[count - results.count + i]);
                offset += results[i].Slots();
            }
            Emit(op::Branch);
            EmitLabelReference(frame.endLabel);
        }
        CutOperands(frame.savedCount);
        m_height = frame.savedHeight;
        frame.operandCount = frame.savedCount;
        frame.height = frame.savedHeight;
        frame.unreachable = 0;
        UndoInitializations(frame.initMark);
        m_lastDestination = NoWord;
    }

    // ---- blocks -------------------------------------------------------------------------------

    bool WasmFunctionValidator::TryFuseCompare(uint32_t condSlot, uint32_t& lhs, uint32_t& rhs, uint32_t& trueOp,
                                               uint32_t& falseOp)
    {
        // Rows follow the order eq, ne, lt_s, lt_u, gt_s, gt_u, le_s, le_u, ge_s, ge_u. The first
        // column is the branch for a true compare, the second for a false one: row 2, {2, 8},
        // turns lt_s into lt_s or its opposite ge_s.
        static constexpr uint8_t Branches[10][2] = {{0, 1}, {1, 0}, {2, 8}, {3, 9}, {4, 6},
                                                    {5, 7}, {6, 4}, {7, 5}, {8, 2}, {9, 3}};
        // m_lastInstruction is the word index of the last recorded opcode and m_lastDestination
        // that of its destination word. Only if that destination is the condition's slot did this
        // instruction produce the condition; otherwise removing it would lose another value.
        if (m_lastDestination == NoWord || m_lastInstruction == NoWord || m_lastDestination != m_lastInstruction + 1 ||
            m_code[m_lastDestination] != condSlot)
            return false;
        const uint32_t opcode = m_code[m_lastInstruction];
        if (opcode == op::I32Eqz)
        {
            // Testing for zero is a compare with the immediate 0: equal when the condition is
            // true, not equal when it is false.
            lhs = m_code[m_lastInstruction + 2];
            rhs = 0;
            trueOp = op::CompareImmBranch;
            falseOp = op::CompareImmBranch + 1;
        }
        else if (opcode >= op::I32Eq && opcode <= op::I32Eq + 9)
        {
            lhs = m_code[m_lastInstruction + 2];
            rhs = m_code[m_lastInstruction + 3];
            // For lt_s in front of an if, falseOp is 16 + 8 = 24, a ge_s branch on the same two
            // slots.
            trueOp = op::CompareBranch + Branches[opcode - op::I32Eq][0];
            falseOp = op::CompareBranch + Branches[opcode - op::I32Eq][1];
        }
        else if (opcode >= op::I32EqImm && opcode <= op::I32EqImm + 9)
        {
            lhs = m_code[m_lastInstruction + 2];
            rhs = m_code[m_lastInstruction + 3];
            trueOp = op::CompareImmBranch + Branches[opcode - op::I32EqImm][0];
            falseOp = op::CompareImmBranch + Branches[opcode - op::I32EqImm][1];
        }
        else
        {
            return false;
        }
        // Cuts the compare off the code, so its result slot is not written. That is allowed
        // because the callers have popped the condition before, and they must emit the branch from
        // the returned operands at once. No label points past the cut, since binding one would
        // have cleared the record.
        m_code.SetCount(m_lastInstruction);
        m_lastDestination = NoWord;
        m_lastInstruction = NoWord;
        return true;
    }

    // Shared by block, loop and if. The condition of an if lies above the block's parameters, so
    // it has to be popped before PushFrame looks at them.
    void WasmFunctionValidator::BeginBlock(uint8_t kind)
    {
        const BlockType type = ReadBlockType();
        const uint32_t endLabel = NewLabel();
        OperandEntry condition;
        uint32_t elseLabel = NoWord;
        if (kind == FrameIf)
        {
            condition = Pop(I32Type);
            elseLabel = NewLabel();
        }
        // PushFrame clears the peephole record, but if it emitted nothing, a compare before the if
        // is still the last instruction and the record is put back. If it emitted copies, they
        // stand after the compare, and cutting the code back to it would remove them too.
        const uint32_t savedDestination = m_lastDestination;
        const uint32_t savedInstruction = m_lastInstruction;
        const uint32_t savedLength = CodeLength();
        PushFrame(kind, type);
        if (CodeLength() == savedLength)
        {
            m_lastDestination = savedDestination;
            m_lastInstruction = savedInstruction;
        }
        ControlFrame& frame = Top();
        frame.endLabel = endLabel;
        frame.elseLabel = elseLabel;
        // A loop's label is its start. Binding it after PushFrame puts the copies made there in
        // front of the loop, so they run once on entry and not on each pass.
        if (kind == FrameLoop)
            BindLabel(endLabel);
        if (kind == FrameIf && frame.dead == 0)
        {
            uint32_t lhs;
            uint32_t rhs;
            uint32_t trueOp;
            uint32_t falseOp;
            // The branch has to leave for the else label when the condition is false, hence
            // falseOp here and BranchIfZero below. A constant or a pending read of a local was not
            // produced by the last instruction, so such a condition is not fused.
            if (condition.state == OperandEntry::InSlot && TryFuseCompare(condition.ownSlot, lhs, rhs, trueOp, falseOp))
            {
                Emit(falseOp);
                Emit(lhs);
                Emit(rhs);
                EmitLabelReference(elseLabel);
            }
            else
            {
                const uint32_t location = Location(condition);
                Emit(op::BranchIfZero);
                Emit(location);
                EmitLabelReference(elseLabel);
            }
            m_lastDestination = NoWord;
        }
    }

    // EndBlockPart has to come first: it emits the jump that takes the then part past the else
    // body, and the else label must lie behind it. The parameters are pushed again without code,
    // as PushFrame put them in their slots before the test and this path skipped the then part.
    void WasmFunctionValidator::Else()
    {
        if (Top().kind != FrameIf)
            RaiseError("else without if");
        EndBlockPart();
        ControlFrame& frame = Top();
        BindLabel(frame.elseLabel);
        frame.kind = FrameElse;
        const TypeSpan params = Params(frame.blockType);
        for (uint32_t i = 0; i < params.count; ++i)
            PushOperand(params[i]);
    }

    void WasmFunctionValidator::EndBlock()
    {
        ControlFrame& frame = Top();
        CheckBlockEnd(frame);
        if (frame.kind == FrameFunction)
        {
            if (Allowed())
                EmitReturn();
            // An empty list of frames is what tells Run that the body is complete.
            m_controls.Clear();
            return;
        }
        const TypeSpan results = Results(frame.blockType);
        // Without an else, a false condition passes the parameters through as the results, so they
        // must match one to one. They already lie from slotBase on, and binding the else label
        // below is all the code needs.
        if (frame.kind == FrameIf)
        {
            const TypeSpan params = Params(frame.blockType);
            bool same = params.count == results.count;
            for (uint32_t i = 0; same && i < params.count; ++i)
                same = Matches(params[i], results[i]);
            if (!same)
                RaiseError("type mismatch: if without else");
        }
        if (Allowed())
        {
            const uint64_t count = m_operands.Count();
            uint32_t offset = 0;
            for (uint32_t i = 0; i < results.count; ++i)
            {
                Materialize(frame.slotBase + offset, m_operands[count - results.count + i]);
                offset += results[i].Slots();
            }
        }
        CutOperands(frame.savedCount);
        m_height = frame.savedHeight;
        if (frame.kind == FrameIf)
            BindLabel(frame.elseLabel);
        // Kinds from FrameTryTable on carry a handler. If a catch was seen, the protected range
        // ended at the first one, as noted in tryBodyEnd; otherwise it reaches up to here and
        // includes the moves of the results.
        if (frame.kind >= FrameTryTable)
        {
            PendingHandler handler;
            handler.tryStart = frame.tryStart;
            handler.tryEnd = frame.kind == FrameTryTable || frame.kind == FrameTry ? CodeLength() : frame.tryBodyEnd;
            handler.clauses = static_cast<core::Array<CatchClause>&&>(frame.clauses);
            handler.handlerSlot = frame.handlerSlot;
            // Delegates inside this block may already have named handlerSlot; this entry lets
            // Finish resolve them.
            m_handlerIndex[frame.handlerSlot] = static_cast<uint32_t>(m_pending.Count());
            m_pending.PushBack(static_cast<PendingHandler&&>(handler));
        }
        // A loop's label was bound at its start. Binding it again would move it to the loop's end,
        // and Finish would then send catch clauses aimed at the loop there.
        if (frame.kind != FrameLoop)
            BindLabel(frame.endLabel);
        UndoInitializations(frame.initMark);
        // The result types outlive the frame (a single result lives in it).
        ValueType single = frame.blockType.result;
        const TypeSpan kept = frame.blockType.typeIndex == NoWord ? TypeSpan{&single, results.count} : results;
        m_controls.RemoveAt(m_controls.Count() - 1);
        // Needs no code: with the height back at its saved value, the new entries take the slots
        // from slotBase on, where the moves above and the branches to the end have put the
        // results.
        for (uint32_t i = 0; i < kept.count; ++i)
            PushOperand(kept[i]);
    }

    // ---- branches -----------------------------------------------------------------------------

    void WasmFunctionValidator::Return()
    {
        const core::Array<ValueType>& results = m_functionType.results;
        // More operands than the results may be present; the check looks at the top ones, and
        // LeaveUnreachable drops the rest.
        CheckOperands(TypeSpan{results.Data(), static_cast<uint32_t>(results.Count())}, "type mismatch: return", true);
        if (Allowed())
            EmitReturn();
        LeaveUnreachable();
    }

    void WasmFunctionValidator::BranchIf()
    {
        const uint32_t depth = CheckLabel(ReadIndex());
        OperandEntry condition = Pop(I32Type);
        CheckBranch(depth);
        if (Allowed())
        {
            uint32_t lhs;
            uint32_t rhs;
            uint32_t trueOp;
            uint32_t falseOp;
            // Fusion has to be tried before something else is emitted, because it works only on
            // the last instruction.
            if (condition.state == OperandEntry::InSlot && TryFuseCompare(condition.ownSlot, lhs, rhs, trueOp, falseOp))
            {
                const ControlFrame& target = FrameAt(depth);
                // With the label's values in place the true form can jump directly. Otherwise the
                // false form jumps over the moves, which belong to the taken path alone.
                if (target.kind != FrameFunction && ValuesInPlace(target, LabelTypes(target).count))
                {
                    Emit(trueOp);
                    Emit(lhs);
                    Emit(rhs);
                    EmitLabelReference(target.endLabel);
                }
                else
                {
                    const uint32_t skip = NewLabel();
                    Emit(falseOp);
                    Emit(lhs);
                    Emit(rhs);
                    EmitLabelReference(skip);
                    EmitBranch(depth);
                    BindLabel(skip);
                }
            }
            else
            {
                EmitBranchIf(depth, Location(condition));
            }
        }
        KeepLabelValues(depth, LabelTypes(FrameAt(depth)).count);
        m_lastDestination = NoWord;
    }

    void WasmFunctionValidator::BranchTable()
    {
        const uint32_t count = m_reader.ReadU32();
        // Each entry takes at least one byte, so this test also limits the reservation below to
        // the size of the body.
        if (count > m_reader.Left())
            RaiseError("unexpected end of section or function");
        core::Array<uint32_t> depths;
        depths.Reserve(static_cast<uint64_t>(count) + 1);
        // Reads count entries and then the default target, which ends up last. The 64-bit counter
        // keeps count + 1 from wrapping.
        for (uint64_t i = 0; i <= count; ++i)
            depths.PushBack(CheckLabel(ReadIndex()));
        OperandEntry index = Pop(I32Type);
        // The default target sets the arity for the whole table. The types themselves may differ
        // between targets, since CheckBranch holds the operands against each of them.
        const uint32_t arity = LabelTypes(FrameAt(depths[count])).count;
        // Each distinct target is checked, judged and given a trampoline once, however often the
        // table names it.
        const uint32_t stamp = ++m_tableStamp;
        for (uint32_t depth : depths)
        {
            ControlFrame& target = FrameAt(depth);
            if (target.tableStamp == stamp)
                continue;
            if (LabelTypes(target).count != arity)
                RaiseError("type mismatch: br_table targets of different arity");
            CheckBranch(depth);
            target.tableStamp = stamp;
            target.tableInPlace = target.kind != FrameFunction && ValuesInPlace(target, arity) ? 1 : 0;
            target.tableTrampoline = NoWord;
        }
        if (Allowed())
        {
            const uint32_t location = Location(index);
            Emit(op::BranchTable);
            Emit(location);
            Emit(count);
            core::Array<uint32_t> trampolines;
            for (uint32_t i = 0; i <= count; ++i)
            {
                const ControlFrame& target = FrameAt(depths[i]);
                if (target.tableInPlace != 0)
                {
                    EmitLabelReference(target.endLabel);
                }
                else
                {
                    // A target that needs moves cannot be reached straight from the table. The
                    // index of this word and the depth are noted as a pair, and 0 holds the place
                    // until the trampoline's position is known.
                    trampolines.PushBack(CodeLength());
                    trampolines.PushBack(depths[i]);
                    Emit(0);
                }
            }
            for (uint64_t i = 0; i < trampolines.Count(); i += 2)
            {
                ControlFrame& target = FrameAt(trampolines[i + 1]);
                // Take the depths 1, 0, 1 where only depth 1 needs moves: the first pair emits its
                // trampoline, and the second pair finds it and gets the same address. Trampolines
                // stand after the whole table, so they do not break up its words.
                if (target.tableTrampoline == NoWord)
                {
                    target.tableTrampoline = CodeLength();
                    EmitBranch(trampolines[i + 1]);
                }
                m_code[trampolines[i]] = target.tableTrampoline;
            }
        }
        LeaveUnreachable();
    }

    void WasmFunctionValidator::BranchOnNull(bool onNonNull)
    {
        const uint32_t depth = CheckLabel(ReadIndex());
        OperandEntry reference = PopReference();
        // Wherever the reference is still used after the test it is known to be non-null: on the
        // path that falls through for br_on_null, on the taken branch for br_on_non_null.
        reference.type.nullable = 0;
        const uint32_t arity = LabelTypes(FrameAt(depth)).count;
        auto restore = [&]() { RestoreOperand(reference); };
        if (!onNonNull)
        {
            // The label of br_on_null does not receive the reference, so it is off the stack
            // during the check and the moves, and goes back on top only for the path that falls
            // through.
            CheckBranch(depth);
            if (Allowed())
            {
                const uint32_t skip = NewLabel();
                const uint32_t location = Location(reference);
                Emit(op::BranchIfNotNull);
                Emit(location);
                EmitLabelReference(skip);
                EmitBranch(depth);
                BindLabel(skip);
            }
            KeepLabelValues(depth, arity);
            restore();
            m_lastDestination = NoWord;
            return;
        }
        // Here the reference is the label's last value, so a label without values cannot take it.
        // For the same reason it returns to the stack before CheckBranch and before the moves.
        if (arity == 0)
            RaiseError("type mismatch: br_on_non_null needs a label of a reference");
        restore();
        CheckBranch(depth);
        if (Allowed())
        {
            const uint32_t skip = NewLabel();
            // Uses the entry on the stack and not the local copy, so that a change of state made
            // by Location is seen by EmitBranch.
            const uint32_t location = Location(m_operands[m_operands.Count() - 1]);
            Emit(op::BranchIfNull);
            Emit(location);
            EmitLabelReference(skip);
            EmitBranch(depth);
            BindLabel(skip);
        }
        // Falling through means the reference was null: it is dropped, and the label's other
        // values stay.
        PopOperand();
        KeepLabelValues(depth, arity - 1);
        m_lastDestination = NoWord;
    }

    // ---- calls --------------------------------------------------------------------------------

    void WasmFunctionValidator::CheckTailResults(TypeSpan results, core::StringView message)
    {
        const core::Array<ValueType>& own = m_functionType.results;
        // The callee of a tail call returns directly to this function's caller, so its results
        // must agree with this function's in number, and each must be a subtype of its
        // counterpart.
        if (results.count != own.Count())
            RaiseError(message);
        for (uint32_t i = 0; i < results.count; ++i)
            if (!Matches(results[i], own[i]))
                RaiseError(message);
    }

    // Shared by the calls and by Throw. The words come out as the opcode, the slot of extra if
    // there is one, the given words and last the base slot, which matches the operand order listed
    // for the opcodes. extra is an operand the caller has already popped: a table index or a
    // function reference.
    void WasmFunctionValidator::FinishCall(TypeSpan params, TypeSpan results, uint32_t opcode, const uint32_t* words,
                                           uint32_t wordCount, OperandEntry* extra, bool tail, core::StringView mismatch)
    {
        CheckOperands(params, mismatch, true);
        const bool allowed = Allowed();
        uint32_t extraLocation = 0;
        uint32_t base = 0;
        if (allowed)
        {
            const uint32_t available = AboveFrame() < params.count ? AboveFrame() : params.count;
            const uint64_t count = m_operands.Count();
            // The base slot is all the instruction says about its arguments, so they must lie one
            // after another in their own slots; constants and pending reads of locals are written
            // out now.
            for (uint32_t i = 0; i < available; ++i)
            {
                OperandEntry& entry = m_operands[count - available + i];
                if (entry.state != OperandEntry::InSlot)
                {
                    Materialize(entry.ownSlot, entry);
                    entry.state = OperandEntry::InSlot;
                }
            }
            // extra was above the arguments on the stack, so its own slot lies above theirs and
            // writing a constant to it cannot overwrite one.
            if (extra != nullptr)
                extraLocation = Location(*extra);
            // With 3 local slots, a height of 4 and two i32 arguments, the base is 3 + 4 - 2 = 5.
            // This must be computed before the arguments are popped; the results are then pushed
            // from the same slot on.
            base = m_localSlotTotal + m_height - SlotsOf(params);
        }
        for (uint32_t i = 0; i < params.count; ++i)
            PopOperand();
        if (allowed)
        {
            Emit(opcode);
            if (extra != nullptr)
                Emit(extraLocation);
            for (uint32_t i = 0; i < wordCount; ++i)
                Emit(words[i]);
            Emit(base);
            m_lastDestination = NoWord;
        }
        if (tail)
        {
            // Nothing runs after a tail call or a throw in this part of the block, so no results
            // are pushed.
            LeaveUnreachable();
            return;
        }
        for (uint32_t i = 0; i < results.count; ++i)
            PushOperand(results[i]);
    }

    void WasmFunctionValidator::ValidateCall(bool tail)
    {
        const uint32_t function = ReadIndex();
        if (function >= m_module.functions.Count())
            RaiseError("unknown function");
        const SubType& type = m_module.FunctionTypeOf(function);
        const TypeSpan params{type.params.Data(), static_cast<uint32_t>(type.params.Count())};
        const TypeSpan results{type.results.Data(), static_cast<uint32_t>(type.results.Count())};
        if (tail)
            CheckTailResults(results, "type mismatch: return_call");
        // Imported functions come first in the index space, and the two call forms count
        // separately. With 3 imports, function 1 is called as import 1 and function 5 as defined
        // function 2.
        const bool imported = function < m_module.importedFunctionCount;
        const uint32_t word = imported ? function : function - m_module.importedFunctionCount;
        const uint32_t opcode = tail ? (imported ? op::ReturnCallImport : op::ReturnCall) : (imported ? op::CallImport : op::Call);
        FinishCall(params, results, opcode, &word, 1, nullptr, tail, "type mismatch: call expects {0}, found {1}");
    }

    void WasmFunctionValidator::ValidateCallIndirect(bool tail)
    {
        const uint32_t typeIndex = ReadIndex();
        const uint32_t table = ReadIndex();
        if (typeIndex >= m_types.Count())
            RaiseError("unknown type");
        if (table >= m_module.tables.Count())
            RaiseError("unknown table");
        const ValueType& element = m_module.tables[table].element;
        // A table of some other kind of reference could not hold functions at all, so this is
        // refused before operands are looked at.
        if (!element.IsReference() || !IsHeapSubtype(element.heapType, &m_types, heap::Func, &m_types))
            RaiseError("type mismatch: call_indirect needs a table of functions");
        const SubType& type = m_types[typeIndex];
        const TypeSpan params{type.params.Data(), static_cast<uint32_t>(type.params.Count())};
        const TypeSpan results{type.results.Data(), static_cast<uint32_t>(type.results.Count())};
        if (tail)
            CheckTailResults(results, "type mismatch: return_call");
        // The index lies above the arguments and must be popped before FinishCall checks them. Its
        // type depends on how the table is addressed.
        OperandEntry index = Pop(TableAddressType(table));
        // The body gives the type before the table, while the instruction wants the table first.
        const uint32_t words[2] = {table, typeIndex};
        FinishCall(params, results, tail ? op::ReturnCallIndirect : op::CallIndirect, words, 2, &index, tail,
                   "type mismatch: call_indirect");
    }

    void WasmFunctionValidator::ValidateCallRef(bool tail)
    {
        const uint32_t typeIndex = ReadIndex();
        if (typeIndex >= m_types.Count())
            RaiseError("unknown type");
        const SubType& type = m_types[typeIndex];
        const TypeSpan params{type.params.Data(), static_cast<uint32_t>(type.params.Count())};
        const TypeSpan results{type.results.Data(), static_cast<uint32_t>(type.results.Count())};
        if (tail)
            CheckTailResults(results, "type mismatch: return_call");
        // The expected type is nullable, so a reference that may be null passes validation.
        OperandEntry reference = Pop(ValueType::Reference(typeIndex, true));
        FinishCall(params, results, tail ? op::ReturnCallRef : op::CallRef, &typeIndex, 1, &reference, tail,
                   "type mismatch: call_ref");
    }

    // ---- exceptions ---------------------------------------------------------------------------

    void WasmFunctionValidator::Try()
    {
        const BlockType type = ReadBlockType();
        const uint32_t endLabel = NewLabel();
        // The entry is reserved when the try opens, because delegates inside it can name it before
        // its handler exists. EndBlock or Delegate fills in the position when the try ends.
        const uint32_t handlerSlot = static_cast<uint32_t>(m_handlerIndex.Count());
        m_handlerIndex.PushBack(NoWord);
        PushFrame(FrameTry, type);
        ControlFrame& frame = Top();
        frame.endLabel = endLabel;
        frame.handlerSlot = handlerSlot;
        // Taken after PushFrame, so the copies made on entry lie outside the protected range.
        frame.tryStart = CodeLength();
        m_holdsReferences = 1;
    }

    void WasmFunctionValidator::Catch(bool all)
    {
        const uint8_t kind = Top().kind;
        // A catch_all changes the kind to FrameCatchAll, so it has to be the last part: another
        // catch or catch_all after it is refused here.
        if (kind != FrameTry && kind != FrameCatch)
            RaiseError(all ? "catch_all without try" : "catch without try");
        uint32_t tag = 0;
        if (!all)
        {
            tag = ReadIndex();
            if (tag >= m_module.tags.Count())
                RaiseError("unknown tag");
        }
        EndBlockPart();
        ControlFrame& frame = Top();
        // Only the first catch ends the protected range, which includes the jump EndBlockPart may
        // have just emitted. Later catches must not move it, or the handler would cover its own
        // catch bodies.
        if (kind == FrameTry)
            frame.tryBodyEnd = CodeLength();
        frame.kind = all ? FrameCatchAll : FrameCatch;
        PushOperand(ValueType::Reference(heap::Exn, false));
        // Raising the base hides the exception's entry, so the catch body cannot pop it while
        // Rethrow can still name its slot. slotBase stays, and the block's results overwrite the
        // exception at the end. With a slotBase of 7, the exception lies in slot 7 and the tag's
        // values start at slot 8.
        frame.operandCount += 1;
        frame.height += 1;
        frame.exceptionSlot = frame.slotBase;
        CatchClause clause;
        clause.kind = all ? 2 : 0;
        clause.tag = tag;
        clause.targetWord = CodeLength();
        clause.firstValueSlot = frame.slotBase + 1;
        clause.exceptionSlot = frame.slotBase;
        frame.clauses.PushBack(clause);
        if (!all)
        {
            const SubType& type = m_types[m_module.tags[tag]];
            // No moves are emitted: these entries take the slots from firstValueSlot on, where the
            // clause says the values are delivered.
            for (const ValueType& param : type.params)
                PushOperand(param);
        }
    }

    // Closes a try much as EndBlock does, but its handler has no clauses and just names another
    // handler to go on with.
    void WasmFunctionValidator::Delegate()
    {
        if (Top().kind != FrameTry)
            RaiseError("delegate without try");
        const uint32_t label = ReadIndex();
        // The label counts from outside this try: 0 is the block around it, which is FrameAt(1).
        // Adding in 64 bits keeps the largest label from wrapping to 0 and passing the test.
        if (static_cast<uint64_t>(label) + 1 >= m_controls.Count())
            RaiseError("unknown label");
        ControlFrame& frame = Top();
        CheckBlockEnd(frame);
        const TypeSpan results = Results(frame.blockType);
        if (Allowed())
        {
            const uint64_t count = m_operands.Count();
            uint32_t offset = 0;
            for (uint32_t i = 0; i < results.count; ++i)
            {
                Materialize(frame.slotBase + offset, m_operands[count - results.count + i]);
                offset += results[i].Slots();
            }
        }
        const ControlFrame& named = FrameAt(label + 1);
        // A label on a try still in its protected part means that try's handler. Another kind of
        // frame, including a try already in a catch part, stands for the handler around it.
        const uint32_t target =
            named.kind == FrameTry || named.kind == FrameTryTable ? named.handlerSlot : named.outerHandler;
        PendingHandler handler;
        handler.tryStart = frame.tryStart;
        handler.tryEnd = CodeLength();
        handler.delegate = 1;
        handler.delegateTarget = target;
        handler.handlerSlot = frame.handlerSlot;
        m_handlerIndex[frame.handlerSlot] = static_cast<uint32_t>(m_pending.Count());
        m_pending.PushBack(static_cast<PendingHandler&&>(handler));
        CutOperands(frame.savedCount);
        m_height = frame.savedHeight;
        BindLabel(frame.endLabel);
        UndoInitializations(frame.initMark);
        ValueType single = frame.blockType.result;
        const TypeSpan kept = frame.blockType.typeIndex == NoWord ? TypeSpan{&single, results.count} : results;
        m_controls.RemoveAt(m_controls.Count() - 1);
        for (uint32_t i = 0; i < kept.count; ++i)
            PushOperand(kept[i]);
    }

    // A throw is emitted like a tail call without results: the tag's values lie from the base slot
    // on like arguments, and the code behind it is unreachable.
    void WasmFunctionValidator::Throw()
    {
        const uint32_t tag = ReadIndex();
        if (tag >= m_module.tags.Count())
            RaiseError("unknown tag");
        const SubType& type = m_types[m_module.tags[tag]];
        const TypeSpan params{type.params.Data(), static_cast<uint32_t>(type.params.Count())};
        FinishCall(params, TypeSpan{}, op::Throw, &tag, 1, nullptr, true, "type mismatch: throw");
    }

    void WasmFunctionValidator::Rethrow()
    {
        const uint32_t depth = CheckLabel(ReadIndex());
        const ControlFrame& frame = FrameAt(depth);
        // The label may reach past inner blocks, so the slot comes from the frame it names. Only a
        // frame in a catch part holds an exception to throw again.
        if (frame.kind != FrameCatch && frame.kind != FrameCatchAll)
            RaiseError("invalid rethrow label");
        if (Allowed())
        {
            Emit(op::Rethrow);
            Emit(frame.exceptionSlot);
        }
        LeaveUnreachable();
    }

    // The clauses are read before PushFrame, so their depths count from the block around the
    // try_table: depth 0 is that block and not the try_table itself.
    void WasmFunctionValidator::TryTable()
    {
        const BlockType type = ReadBlockType();
        const uint32_t clauseCount = m_reader.ReadU32();
        if (clauseCount > m_reader.Left())
            RaiseError("unexpected end of section or function");
        core::Array<CatchClause> clauses;
        clauses.Reserve(clauseCount);
        for (uint32_t c = 0; c < clauseCount; ++c)
        {
            CatchClause clause;
            clause.kind = m_reader.ReadByte();
            if (clause.kind > 3)
                RaiseError("malformed catch clause");
            core::Array<ValueType> carried;
            if (clause.kind <= 1)
            {
                clause.tag = ReadIndex();
                if (clause.tag >= m_module.tags.Count())
                    RaiseError("unknown tag");
                for (const ValueType& param : m_types[m_module.tags[clause.tag]].params)
                    carried.PushBack(param);
            }
            // The two reference forms deliver the exception after the tag's values. For kind 1 and
            // a tag with one i32, the label must take an i32 and then a reference.
            if (clause.kind == 1 || clause.kind == 3)
                carried.PushBack(ValueType::Reference(heap::Exn, false));
            const uint32_t depth = CheckLabel(ReadIndex());
            const ControlFrame& target = FrameAt(depth);
            const TypeSpan label = LabelTypes(target);
            bool fits = label.count == carried.Count();
            for (uint32_t i = 0; fits && i < label.count; ++i)
                fits = Matches(carried[i], label[i]);
            if (!fits)
                RaiseError("type mismatch: catch carries what its label does not take");
            // The function's label is never bound, so such a clause is flagged and Finish sends it
            // to the shared Return. Its values start at slot 0, where results are expected; for
            // other targets they go to the slots a branch would have used.
            if (target.kind == FrameFunction)
                clause.targetsFunction = 1;
            else
                clause.label = target.endLabel;
            clause.firstValueSlot = target.kind == FrameFunction ? 0 : target.slotBase;
            clauses.PushBack(clause);
        }
        const uint32_t endLabel = NewLabel();
        const uint32_t handlerSlot = static_cast<uint32_t>(m_handlerIndex.Count());
        m_handlerIndex.PushBack(NoWord);
        PushFrame(FrameTryTable, type);
        ControlFrame& frame = Top();
        frame.endLabel = endLabel;
        frame.handlerSlot = handlerSlot;
        frame.clauses = static_cast<core::Array<CatchClause>&&>(clauses);
        frame.tryStart = CodeLength();
        m_holdsReferences = 1;
    }

    // ---- dispatch -----------------------------------------------------------------------------

    void WasmFunctionValidator::ValidateInstruction(uint8_t opcode)
    {
        switch (opcode)
        {
        case 0x00:
            // Allowed() guards the emission alone, here and in the other handlers; operands and
            // indices are checked in unreachable code as well.
            if (Allowed())
            {
                Emit(op::Trap);
                Emit(TrapUnreachable);
            }
            LeaveUnreachable();
            return;
        case 0x01: return;
        case 0x02: BeginBlock(FrameBlock); return;
        case 0x03: BeginBlock(FrameLoop); return;
        case 0x04: BeginBlock(FrameIf); return;
        case 0x05: Else(); return;
        case 0x06: Try(); return;
        case 0x07: Catch(false); return;
        case 0x08: Throw(); return;
        case 0x09: Rethrow(); return;
        case 0x0A:
        {
            // The expected type is nullable, so a null exception reference is not a validation
            // error.
            OperandEntry reference = Pop(ValueType::Reference(heap::Exn, true));
            if (Allowed())
            {
                const uint32_t location = Location(reference);
                Emit(op::ThrowRef);
                Emit(location);
            }
            LeaveUnreachable();
            return;
        }
        case 0x0B: EndBlock(); return;
        case 0x0C:
        {
            const uint32_t depth = CheckLabel(ReadIndex());
            // Values below those the label takes may remain on the stack; they are not moved, and
            // LeaveUnreachable drops them.
            CheckBranch(depth);
            if (Allowed())
                EmitBranch(depth);
            LeaveUnreachable();
            return;
        }
        case 0x0D: BranchIf(); return;
        case 0x0E: BranchTable(); return;
        case 0x0F: Return(); return;
        case 0x10: ValidateCall(false); return;
        case 0x11: ValidateCallIndirect(false); return;
        case 0x12: ValidateCall(true); return;
        case 0x13: ValidateCallIndirect(true); return;
        case 0x14: ValidateCallRef(false); return;
        case 0x15: ValidateCallRef(true); return;
        case 0x18: Delegate(); return;
        case 0x19: Catch(true); return;
        case 0x1A: Drop(); return;
        case 0x1B: Select(false); return;
        case 0x1C: Select(true); return;
        case 0x1F: TryTable(); return;
        case 0x20: LocalGet(); return;
        case 0x21: LocalSet(false); return;
        case 0x22: LocalSet(true); return;
        case 0x23: GlobalGet(); return;
        case 0x24: GlobalSet(); return;
        case 0x25: TableGet(); return;
        case 0x26: TableSet(); return;
        case 0x3F: MemorySize(); return;
        case 0x40: MemoryGrow(); return;
        // Going through uint32_t keeps the upper half zero, as the slot format demands: -1 is held
        // as 0x00000000FFFFFFFF and is not sign-extended.
        case 0x41: PushConstant(I32Type, static_cast<uint32_t>(m_reader.ReadS32())); return;
        case 0x42: PushConstant(I64Type, static_cast<uint64_t>(m_reader.ReadS64())); return;
        // Floats are taken as raw bits, without a conversion that could change the payload of a
        // NaN.
        case 0x43: PushConstant(F32Type, m_reader.ReadRaw32()); return;
        case 0x44: PushConstant(F64Type, m_reader.ReadRaw64()); return;
        case 0xD0: RefNull(); return;
        case 0xD1: RefIsNull(); return;
        case 0xD2: RefFunc(); return;
        case 0xD4: RefAsNonNull(); return;
        case 0xD5: BranchOnNull(false); return;
        case 0xD6: BranchOnNull(true); return;
        case 0xFC: ValidatePrefixFC(); return;
        case 0xFD: ValidateSimd(m_reader.ReadU32()); return;
        case 0xFE: ValidateAtomic(m_reader.ReadU32()); return;
        default: break;
        }
        // 0x3F and 0x40 lie next to the loads and stores but have returned from the switch
        // already, so the range ends at 0x3E.
        if (opcode >= 0x28 && opcode <= 0x3E)
        {
            MemoryAccess(opcode);
            return;
        }
        if (opcode >= 0x45 && opcode <= 0xC4)
        {
            Numeric(opcode);
            return;
        }
        RaiseError(core::FormatToString("illegal opcode {0}", static_cast<uint32_t>(opcode)));
    }
}
