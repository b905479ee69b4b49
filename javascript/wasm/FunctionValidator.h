#pragma once

// The function-body validator: checks one body against the validation rules
// and, in the same single pass, writes its internal code (FunctionCode.h).
// Operands remember where their value lives (an operand slot, a local's slot,
// or a constant the validator knows), so locals and constants cost no
// instruction until a slot must really hold them; the last instruction's
// destination can be redirected into a local, a comparison fused with the
// branch that consumes it, and constant operands folded into immediates.
//
// Internal to the module decoder: ValidateFunction (Module.h) is the entry.
// Every failure is a DecodeError at the reader's position.

#include "javascript/wasm/BinaryReader.h"
#include "javascript/wasm/FunctionCode.h"
#include "javascript/wasm/Module.h"
#include "javascript/wasm/Types.h"

#include "core/Array.h"

#include <cstdint>
#include <initializer_list>

namespace javascript::wasm
{
    inline constexpr uint32_t NoWord = 0xFFFFFFFFu;

    struct OperandEntry
    {
        enum : uint8_t
        {
            InSlot = 0,
            InLocal = 1,
            Constant = 2,
        };

        ValueType type;
        uint8_t state = InSlot;
        uint32_t ownSlot = 0;
        uint32_t localSlot = 0;
        uint64_t constant = 0;
        // Entries that read a local are linked, in stack order, into a list
        // per local and one list of all, so that materializing them costs
        // only their own number, never a scan of the whole stack.
        uint32_t local = 0;
        uint8_t linkedLocal = 0;
        uint8_t linkedAny = 0;
        uint32_t previousAlias = 0xFFFFFFFFu;
        uint32_t previousAny = 0xFFFFFFFFu;
    };

    struct BlockType
    {
        uint32_t typeIndex = NoWord;
        uint8_t hasResult = 0;
        ValueType result;
    };

    struct CatchClause
    {
        uint8_t kind = 0;
        uint32_t tag = 0;
        uint32_t label = NoWord;
        uint8_t targetsFunction = 0;
        uint32_t targetWord = 0;
        uint32_t firstValueSlot = 0;
        uint32_t exceptionSlot = NoWord;
    };

    enum FrameKind : uint8_t
    {
        FrameFunction = 0,
        FrameBlock = 1,
        FrameLoop = 2,
        FrameIf = 3,
        FrameElse = 4,
        FrameTryTable = 5,
        FrameTry = 6,
        FrameCatch = 7,
        FrameCatchAll = 8,
    };

    struct ControlFrame
    {
        uint8_t kind = FrameBlock;
        BlockType blockType;
        uint32_t operandCount = 0;
        uint32_t height = 0;
        uint32_t slotBase = 0;
        uint32_t savedCount = 0;
        uint32_t savedHeight = 0;
        uint8_t unreachable = 0;
        uint8_t dead = 0;
        uint32_t endLabel = NoWord;
        uint32_t elseLabel = NoWord;
        uint32_t initMark = 0;
        uint32_t tryStart = 0;
        uint32_t tryBodyEnd = 0;
        core::Array<CatchClause> clauses;
        uint32_t handlerSlot = NoWord;
        uint32_t exceptionSlot = NoWord;
        // The handler slot of the innermost try or try_table around this
        // frame (not the frame itself), for delegate without a walk outward.
        uint32_t outerHandler = NoWord;
        // A branch table checks and places each distinct target once: the
        // stamp of the last table that met this frame, and what it found.
        uint32_t tableStamp = 0;
        uint8_t tableInPlace = 0;
        uint32_t tableTrampoline = NoWord;
    };

    struct Label
    {
        int32_t bound = -1;
        int32_t chain = -1;
    };

    struct PendingHandler
    {
        uint32_t tryStart = 0;
        uint32_t tryEnd = 0;
        core::Array<CatchClause> clauses;
        uint8_t delegate = 0;
        uint32_t delegateTarget = NoWord;
        uint32_t handlerSlot = NoWord;
    };

    // A run of value types (block parameters, results, label types).
    struct TypeSpan
    {
        const ValueType* data = nullptr;
        uint32_t count = 0;
        const ValueType& operator[](uint32_t i) const noexcept { return data[i]; }
    };

    class WasmFunctionValidator
    {
    public:
        WasmFunctionValidator(const Module& module, uint32_t functionIndex, BinaryReader body, FunctionCode& code);

        void Run();

        // ---- shared machinery ----
        [[noreturn]] void RaiseError(core::StringView message) const { m_reader.Fail(message); }
        [[noreturn]] void RaiseTypes(core::StringView pattern, const ValueType& a, const ValueType& b) const;
        [[noreturn]] void RaiseType(core::StringView pattern, const ValueType& a) const;

        ValueType ReadValueType();
        HeapType ReadHeapType();
        BlockType ReadBlockType();
        uint32_t ReadIndex() { return m_reader.ReadU32(); }

        bool Matches(const ValueType& found, const ValueType& expected) const;
        OperandEntry& PushOperand(const ValueType& type);
        void PushConstant(const ValueType& type, uint64_t value);
        OperandEntry PopOperand();
        // Pushes an entry back as it was (state, slot, constant), relinking a local's reader.
        void RestoreOperand(const OperandEntry& entry);
        void LinkAlias(uint32_t index, uint32_t local);
        void UnlinkTop() noexcept;
        void CutOperands(uint64_t count) noexcept;
        bool MaterializeAliasesOf(uint32_t local);
        void MaterializeAllAliases();
        OperandEntry Pop(const ValueType& expected);
        OperandEntry PopReference();
        uint32_t AboveFrame() const noexcept;

        ControlFrame& Top() noexcept { return m_controls[m_controls.Count() - 1]; }
        ControlFrame& FrameAt(uint32_t depth) noexcept { return m_controls[m_controls.Count() - 1 - depth]; }
        bool Allowed() noexcept { return Top().unreachable == 0 && Top().dead == 0; }
        void LeaveUnreachable();

        TypeSpan Params(const BlockType& type) const noexcept;
        TypeSpan Results(const BlockType& type) const noexcept;
        TypeSpan LabelTypes(const ControlFrame& frame) const noexcept;
        static uint32_t SlotsOf(TypeSpan types) noexcept;

        // Checks the top operands against the types; missing ones count as
        // bottom in an unreachable frame.
        void CheckOperands(TypeSpan types, core::StringView mismatch, bool lastFirst);
        void PushFrame(uint8_t kind, const BlockType& type);
        void CheckBlockEnd(ControlFrame& frame);
        uint32_t CheckLabel(uint32_t depth);
        void CheckBranch(uint32_t depth);
        void KeepLabelValues(uint32_t depth, uint32_t count);
        void EndBlockPart();

        void Emit(uint32_t word) { m_code.PushBack(word); }
        void EmitWords(std::initializer_list<uint32_t> words)
        {
            for (uint32_t word : words)
                m_code.PushBack(word);
        }
        uint32_t CodeLength() const noexcept { return static_cast<uint32_t>(m_code.Count()); }
        void Materialize(uint32_t slot, const OperandEntry& entry);
        uint32_t Location(OperandEntry& entry);
        void Record(uint32_t opcodeWord) noexcept
        {
            m_lastInstruction = opcodeWord;
            m_lastDestination = opcodeWord + 1;
        }

        uint32_t NewLabel();
        void BindLabel(uint32_t label);
        void EmitLabelReference(uint32_t label);
        void EmitReturn();
        void EmitBranch(uint32_t depth);
        void EmitBranchIf(uint32_t depth, uint32_t condition);
        bool ValuesInPlace(const ControlFrame& target, uint32_t count) const;
        void UndoInitializations(uint32_t mark);

        // ---- instructions ----
        void ValidateInstruction(uint8_t opcode);
        void BeginBlock(uint8_t kind);
        void Else();
        void EndBlock();
        void Return();
        void BranchIf();
        void BranchTable();
        void BranchOnNull(bool onNonNull);
        bool TryFuseCompare(uint32_t condSlot, uint32_t& lhs, uint32_t& rhs, uint32_t& trueOp, uint32_t& falseOp);
        void ValidateCall(bool tail);
        void ValidateCallIndirect(bool tail);
        void ValidateCallRef(bool tail);
        void CheckTailResults(TypeSpan results, core::StringView message);
        void FinishCall(TypeSpan params, TypeSpan results, uint32_t opcode, const uint32_t* words, uint32_t wordCount,
                        OperandEntry* extra, bool tail, core::StringView mismatch);
        void Try();
        void Catch(bool all);
        void Delegate();
        void Throw();
        void Rethrow();
        void TryTable();

        void Drop();
        void Select(bool typed);
        void LocalGet();
        void LocalSet(bool tee);
        void GlobalGet();
        void GlobalSet();
        void TableGet();
        void TableSet();
        void RefNull();
        void RefIsNull();
        void RefFunc();
        void RefAsNonNull();
        void ReadMemArg(uint32_t naturalAlignment, uint32_t& memory, uint64_t& offset, uint32_t& alignment);
        void MemoryAccess(uint8_t opcode);
        void MemorySize();
        void MemoryGrow();
        void Numeric(uint8_t opcode);
        void Unary(const ValueType& operand, const ValueType& result, uint32_t internal);
        void Binary(const ValueType& operand, const ValueType& result, uint32_t internal);
        void ValidatePrefixFC();
        void ValidateAtomic(uint32_t sub);
        void ValidateSimd(uint32_t sub);
        void EmitSimdHeader(uint32_t sub, uint32_t dst);
        ValueType AddressType(uint32_t memory) const noexcept;
        ValueType TableAddressType(uint32_t table) const noexcept;

        void Finish();

    private:
        const Module& m_module;
        const core::Array<SubType>& m_types;
        uint32_t m_functionIndex;
        const SubType& m_functionType;
        BinaryReader m_reader;
        FunctionCode& m_function;
        core::Array<uint32_t>& m_code;

        core::Array<ValueType> m_localTypes;
        core::Array<uint32_t> m_localSlot;
        uint32_t m_localSlotTotal = 0;
        core::Array<uint8_t> m_initialized;
        core::Array<uint32_t> m_undo;

        core::Array<OperandEntry> m_operands;
        uint32_t m_height = 0;
        uint32_t m_maxHeight = 0;
        core::Array<ControlFrame> m_controls;
        core::Array<Label> m_labels;
        uint32_t m_lastDestination = NoWord;
        uint32_t m_lastInstruction = NoWord;
        core::Array<PendingHandler> m_pending;
        core::Array<uint32_t> m_handlerIndex;
        uint8_t m_holdsReferences = 0;
        uint32_t m_sharedReturn = NoWord;
        core::Array<uint32_t> m_aliasHead;
        uint32_t m_anyHead = NoWord;
        uint32_t m_tableStamp = 0;
    };
}
