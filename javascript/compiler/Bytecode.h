#pragma once

// The bytecode format: an instruction is an opcode word followed by exactly
// the number of operand words its opcode has, with no other framing, so code
// is walked from word 0 by InstructionLength. The opcode table below gives
// every opcode its name, operand count and the kind of each operand; the
// disassembler, the generator's passes and the interpreter all go by it.
//
// Nothing here throws except core::OutOfMemory from the disassembler, which
// accepts any words: an unknown opcode or a cut-off instruction is written
// as such, and indexes outside the side tables show without their contents.

#include "core/String.h"

#include <cstdint>

// Some Windows headers make IN an empty macro; it must not eat the opcode below.
#ifdef IN
#undef IN
#endif

namespace javascript
{
    class FunctionCode;

    enum class Opcode : uint8_t
    {
        MOVE, LOAD_CONSTANT, LOAD_UNDEFINED, LOAD_NULL, LOAD_TRUE, LOAD_FALSE, LOAD_EMPTY, LOAD_INTEGER, LOAD_THIS,
        LOAD_NEW_TARGET, LOAD_CALLEE, CHECK_INITIALISED, THROW_CONSTANT_ASSIGNMENT, GET_SCOPED, SET_SCOPED,
        INITIALISE_SCOPED, GET_NAME, GET_NAME_FOR_CALL, GET_NAME_FOR_TYPEOF, SET_NAME, INITIALISE_NAME, SET_VARIABLE,
        RESOLVE_NAME, SET_RESOLVED, DELETE_NAME, PUSH_SCOPE, POP_SCOPE, COPY_SCOPE, MAKE_CLOSURE, MAKE_METHOD,
        SET_FUNCTION_NAME, NEW_OBJECT, NEW_ARRAY, DEFINE_PROPERTY, DEFINE_COMPUTED, DEFINE_GETTER, DEFINE_SETTER,
        SET_PROTOTYPE, COPY_DATA_PROPERTIES, COPY_REST, ARRAY_APPEND, ARRAY_HOLE, ARRAY_SPREAD, REGEXP,
        TO_PROPERTY_KEY, TO_STRING, CONCATENATE, CLASS, EVALUATE,
        // 49 + the binary operator's code.
        ADD, SUBTRACT, MULTIPLY, DIVIDE, REMAINDER, EXPONENT, SHIFT_LEFT, SHIFT_RIGHT, SHIFT_RIGHT_UNSIGNED, BIT_AND,
        BIT_OR, BIT_XOR, EQUAL, NOT_EQUAL, STRICT_EQUAL, STRICT_NOT_EQUAL, LESS, GREATER, LESS_EQUAL, GREATER_EQUAL,
        IN, INSTANCEOF,
        ADD_INTEGER, SUBTRACT_INTEGER, MULTIPLY_INTEGER, REMAINDER_INTEGER, SHIFT_LEFT_INTEGER, SHIFT_RIGHT_INTEGER,
        SHIFT_RIGHT_UNSIGNED_INTEGER, BIT_AND_INTEGER, BIT_OR_INTEGER, BIT_XOR_INTEGER,
        NEGATE, PLUS, NOT, BIT_NOT, TYPEOF, TO_NUMERIC, INCREMENT, DECREMENT, POST_INCREMENT, POST_DECREMENT,
        JUMP, JUMP_IF_TRUE, JUMP_IF_FALSE, JUMP_IF_NULLISH, JUMP_IF_NOT_NULLISH, JUMP_IF_UNDEFINED,
        JUMP_IF_NOT_UNDEFINED,
        JUMP_IF_LESS, JUMP_IF_NOT_LESS, JUMP_IF_LESS_EQUAL, JUMP_IF_NOT_LESS_EQUAL, JUMP_IF_GREATER,
        JUMP_IF_NOT_GREATER, JUMP_IF_GREATER_EQUAL, JUMP_IF_NOT_GREATER_EQUAL, JUMP_IF_EQUAL, JUMP_IF_NOT_EQUAL,
        JUMP_IF_STRICT_EQUAL, JUMP_IF_STRICT_NOT_EQUAL,
        JUMP_IF_LESS_INTEGER, JUMP_IF_NOT_LESS_INTEGER, JUMP_IF_LESS_EQUAL_INTEGER, JUMP_IF_NOT_LESS_EQUAL_INTEGER,
        JUMP_IF_GREATER_INTEGER, JUMP_IF_NOT_GREATER_INTEGER, JUMP_IF_GREATER_EQUAL_INTEGER,
        JUMP_IF_NOT_GREATER_EQUAL_INTEGER, JUMP_IF_STRICT_EQUAL_INTEGER, JUMP_IF_STRICT_NOT_EQUAL_INTEGER,
        JUMP_OUT, SWITCH, RETURN, THROW, END_FINALLY, GET_PROPERTY, SET_PROPERTY, GET_ELEMENT, SET_ELEMENT,
        DELETE_PROPERTY, DELETE_ELEMENT, SETTLE_KEY, CHECK_DESTRUCTIBLE, CALL, CALL_ARRAY, NEW, NEW_ARRAY_ARGUMENTS,
        GET_ITERATOR, GET_ASYNC_ITERATOR, ASYNC_ITERATOR_CLOSE, ITERATOR_STEP, ASYNC_ITERATOR_STEP, ITERATOR_CLOSE,
        FOR_IN_KEYS, FOR_IN_NEXT, YIELD, AWAIT, INITIAL_YIELD, CREATE_ARGUMENTS, CREATE_REST, JUMP_IF_IN,
        JUMP_IF_NOT_IN, BUILTIN, CALL_REGISTERS, RETURN_UNDEFINED, GET_PROPERTY_CHAINED, CALL_INTRINSIC,
        GET_NAME_FOR_INTRINSIC, GET_PROPERTY_FOR_INTRINSIC,
        // Private members: the key is the private name's symbol in a
        // register (GET_SCOPED, or RESOLVE_PRIVATE_NAME where the generator
        // cannot place the class's binding).
        RESOLVE_PRIVATE_NAME, GET_PRIVATE, SET_PRIVATE, HAS_PRIVATE,
    };

    constexpr uint32_t OpcodeCount = 163;
    static_assert(static_cast<uint32_t>(Opcode::HAS_PRIVATE) + 1 == OpcodeCount);

    // The kind of one operand word, as the opcode table spells it.
    struct OperandKind
    {
        static constexpr char Register = 'r';
        static constexpr char OptionalRegister = 'o';  // all bits set: no register
        static constexpr char Immediate = 'i';         // signed 32-bit
        static constexpr char Target = 't';            // word index in the same code
        static constexpr char Constant = 'c';
        static constexpr char Name = 'n';
        static constexpr char Node = 'N';
        static constexpr char Layout = 'l';
        static constexpr char PropertyCache = 'p';
        static constexpr char NameCache = 'a';
        static constexpr char Table = 'T';
        static constexpr char Entry = 'e';
        static constexpr char Depth = 'd';
        static constexpr char Slot = 's';
        static constexpr char Number = 'u';  // a count or capacity hint
        static constexpr char Builtin = 'b';
    };

    struct OpcodeInfo
    {
        const char* name;
        // One OperandKind letter per operand word.
        const char* operands;
        uint8_t operandCount;
    };

    namespace detail
    {
        constexpr uint8_t OperandKindCount(const char* kinds) noexcept
        {
            uint8_t n = 0;
            while (kinds[n] != 0)
                ++n;
            return n;
        }

        constexpr OpcodeInfo MakeOpcodeInfo(const char* name, const char* operands) noexcept
        {
            return OpcodeInfo{name, operands, OperandKindCount(operands)};
        }
    }

    inline constexpr OpcodeInfo OpcodeTable[OpcodeCount] = {
        detail::MakeOpcodeInfo("MOVE", "rr"),
        detail::MakeOpcodeInfo("LOAD_CONSTANT", "rc"),
        detail::MakeOpcodeInfo("LOAD_UNDEFINED", "r"),
        detail::MakeOpcodeInfo("LOAD_NULL", "r"),
        detail::MakeOpcodeInfo("LOAD_TRUE", "r"),
        detail::MakeOpcodeInfo("LOAD_FALSE", "r"),
        detail::MakeOpcodeInfo("LOAD_EMPTY", "r"),
        detail::MakeOpcodeInfo("LOAD_INTEGER", "ri"),
        detail::MakeOpcodeInfo("LOAD_THIS", "r"),
        detail::MakeOpcodeInfo("LOAD_NEW_TARGET", "r"),
        detail::MakeOpcodeInfo("LOAD_CALLEE", "r"),
        detail::MakeOpcodeInfo("CHECK_INITIALISED", "rn"),
        detail::MakeOpcodeInfo("THROW_CONSTANT_ASSIGNMENT", "n"),
        detail::MakeOpcodeInfo("GET_SCOPED", "rdsn"),
        detail::MakeOpcodeInfo("SET_SCOPED", "dsrn"),
        detail::MakeOpcodeInfo("INITIALISE_SCOPED", "dsr"),
        detail::MakeOpcodeInfo("GET_NAME", "rna"),
        detail::MakeOpcodeInfo("GET_NAME_FOR_CALL", "rrna"),
        detail::MakeOpcodeInfo("GET_NAME_FOR_TYPEOF", "rna"),
        detail::MakeOpcodeInfo("SET_NAME", "nra"),
        detail::MakeOpcodeInfo("INITIALISE_NAME", "nr"),
        detail::MakeOpcodeInfo("SET_VARIABLE", "nr"),
        detail::MakeOpcodeInfo("RESOLVE_NAME", "rn"),
        detail::MakeOpcodeInfo("SET_RESOLVED", "nrra"),
        detail::MakeOpcodeInfo("DELETE_NAME", "rn"),
        detail::MakeOpcodeInfo("PUSH_SCOPE", "l"),
        detail::MakeOpcodeInfo("POP_SCOPE", ""),
        detail::MakeOpcodeInfo("COPY_SCOPE", ""),
        detail::MakeOpcodeInfo("MAKE_CLOSURE", "rN"),
        detail::MakeOpcodeInfo("MAKE_METHOD", "rNr"),
        detail::MakeOpcodeInfo("SET_FUNCTION_NAME", "rr"),
        detail::MakeOpcodeInfo("NEW_OBJECT", "ru"),
        detail::MakeOpcodeInfo("NEW_ARRAY", "ru"),
        detail::MakeOpcodeInfo("DEFINE_PROPERTY", "rnrp"),
        detail::MakeOpcodeInfo("DEFINE_COMPUTED", "rrr"),
        detail::MakeOpcodeInfo("DEFINE_GETTER", "rrr"),
        detail::MakeOpcodeInfo("DEFINE_SETTER", "rrr"),
        detail::MakeOpcodeInfo("SET_PROTOTYPE", "rr"),
        detail::MakeOpcodeInfo("COPY_DATA_PROPERTIES", "rr"),
        detail::MakeOpcodeInfo("COPY_REST", "rrr"),
        detail::MakeOpcodeInfo("ARRAY_APPEND", "rr"),
        detail::MakeOpcodeInfo("ARRAY_HOLE", "r"),
        detail::MakeOpcodeInfo("ARRAY_SPREAD", "rr"),
        detail::MakeOpcodeInfo("REGEXP", "rN"),
        detail::MakeOpcodeInfo("TO_PROPERTY_KEY", "rr"),
        detail::MakeOpcodeInfo("TO_STRING", "rr"),
        detail::MakeOpcodeInfo("CONCATENATE", "rru"),
        detail::MakeOpcodeInfo("CLASS", "rNo"),
        detail::MakeOpcodeInfo("EVALUATE", "rN"),
        detail::MakeOpcodeInfo("ADD", "rrr"),
        detail::MakeOpcodeInfo("SUBTRACT", "rrr"),
        detail::MakeOpcodeInfo("MULTIPLY", "rrr"),
        detail::MakeOpcodeInfo("DIVIDE", "rrr"),
        detail::MakeOpcodeInfo("REMAINDER", "rrr"),
        detail::MakeOpcodeInfo("EXPONENT", "rrr"),
        detail::MakeOpcodeInfo("SHIFT_LEFT", "rrr"),
        detail::MakeOpcodeInfo("SHIFT_RIGHT", "rrr"),
        detail::MakeOpcodeInfo("SHIFT_RIGHT_UNSIGNED", "rrr"),
        detail::MakeOpcodeInfo("BIT_AND", "rrr"),
        detail::MakeOpcodeInfo("BIT_OR", "rrr"),
        detail::MakeOpcodeInfo("BIT_XOR", "rrr"),
        detail::MakeOpcodeInfo("EQUAL", "rrr"),
        detail::MakeOpcodeInfo("NOT_EQUAL", "rrr"),
        detail::MakeOpcodeInfo("STRICT_EQUAL", "rrr"),
        detail::MakeOpcodeInfo("STRICT_NOT_EQUAL", "rrr"),
        detail::MakeOpcodeInfo("LESS", "rrr"),
        detail::MakeOpcodeInfo("GREATER", "rrr"),
        detail::MakeOpcodeInfo("LESS_EQUAL", "rrr"),
        detail::MakeOpcodeInfo("GREATER_EQUAL", "rrr"),
        detail::MakeOpcodeInfo("IN", "rrr"),
        detail::MakeOpcodeInfo("INSTANCEOF", "rrr"),
        detail::MakeOpcodeInfo("ADD_INTEGER", "rri"),
        detail::MakeOpcodeInfo("SUBTRACT_INTEGER", "rri"),
        detail::MakeOpcodeInfo("MULTIPLY_INTEGER", "rri"),
        detail::MakeOpcodeInfo("REMAINDER_INTEGER", "rri"),
        detail::MakeOpcodeInfo("SHIFT_LEFT_INTEGER", "rri"),
        detail::MakeOpcodeInfo("SHIFT_RIGHT_INTEGER", "rri"),
        detail::MakeOpcodeInfo("SHIFT_RIGHT_UNSIGNED_INTEGER", "rri"),
        detail::MakeOpcodeInfo("BIT_AND_INTEGER", "rri"),
        detail::MakeOpcodeInfo("BIT_OR_INTEGER", "rri"),
        detail::MakeOpcodeInfo("BIT_XOR_INTEGER", "rri"),
        detail::MakeOpcodeInfo("NEGATE", "rr"),
        detail::MakeOpcodeInfo("PLUS", "rr"),
        detail::MakeOpcodeInfo("NOT", "rr"),
        detail::MakeOpcodeInfo("BIT_NOT", "rr"),
        detail::MakeOpcodeInfo("TYPEOF", "rr"),
        detail::MakeOpcodeInfo("TO_NUMERIC", "rr"),
        detail::MakeOpcodeInfo("INCREMENT", "rr"),
        detail::MakeOpcodeInfo("DECREMENT", "rr"),
        detail::MakeOpcodeInfo("POST_INCREMENT", "rr"),
        detail::MakeOpcodeInfo("POST_DECREMENT", "rr"),
        detail::MakeOpcodeInfo("JUMP", "t"),
        detail::MakeOpcodeInfo("JUMP_IF_TRUE", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_FALSE", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_NULLISH", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_NULLISH", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_UNDEFINED", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_UNDEFINED", "rt"),
        detail::MakeOpcodeInfo("JUMP_IF_LESS", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_LESS", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_LESS_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_LESS_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_GREATER", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_GREATER", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_GREATER_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_GREATER_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_STRICT_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_STRICT_NOT_EQUAL", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_LESS_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_LESS_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_LESS_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_LESS_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_GREATER_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_GREATER_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_GREATER_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_GREATER_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_STRICT_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_IF_STRICT_NOT_EQUAL_INTEGER", "rit"),
        detail::MakeOpcodeInfo("JUMP_OUT", "e"),
        detail::MakeOpcodeInfo("SWITCH", "rT"),
        detail::MakeOpcodeInfo("RETURN", "r"),
        detail::MakeOpcodeInfo("THROW", "r"),
        detail::MakeOpcodeInfo("END_FINALLY", "rr"),
        detail::MakeOpcodeInfo("GET_PROPERTY", "rrnp"),
        detail::MakeOpcodeInfo("SET_PROPERTY", "rnrp"),
        detail::MakeOpcodeInfo("GET_ELEMENT", "rrr"),
        detail::MakeOpcodeInfo("SET_ELEMENT", "rrr"),
        detail::MakeOpcodeInfo("DELETE_PROPERTY", "rrn"),
        detail::MakeOpcodeInfo("DELETE_ELEMENT", "rrr"),
        detail::MakeOpcodeInfo("SETTLE_KEY", "rrr"),
        detail::MakeOpcodeInfo("CHECK_DESTRUCTIBLE", "r"),
        detail::MakeOpcodeInfo("CALL", "rroru"),
        detail::MakeOpcodeInfo("CALL_ARRAY", "rror"),
        detail::MakeOpcodeInfo("NEW", "rrru"),
        detail::MakeOpcodeInfo("NEW_ARRAY_ARGUMENTS", "rrr"),
        detail::MakeOpcodeInfo("GET_ITERATOR", "rrr"),
        detail::MakeOpcodeInfo("GET_ASYNC_ITERATOR", "rrr"),
        detail::MakeOpcodeInfo("ASYNC_ITERATOR_CLOSE", "rr"),
        detail::MakeOpcodeInfo("ITERATOR_STEP", "rrrrt"),
        detail::MakeOpcodeInfo("ASYNC_ITERATOR_STEP", "rrrrt"),
        detail::MakeOpcodeInfo("ITERATOR_CLOSE", "rr"),
        detail::MakeOpcodeInfo("FOR_IN_KEYS", "rrr"),
        detail::MakeOpcodeInfo("FOR_IN_NEXT", "rrrrt"),
        detail::MakeOpcodeInfo("YIELD", "rr"),
        detail::MakeOpcodeInfo("AWAIT", "rr"),
        detail::MakeOpcodeInfo("INITIAL_YIELD", ""),
        detail::MakeOpcodeInfo("CREATE_ARGUMENTS", "r"),
        detail::MakeOpcodeInfo("CREATE_REST", "ru"),
        detail::MakeOpcodeInfo("JUMP_IF_IN", "rrt"),
        detail::MakeOpcodeInfo("JUMP_IF_NOT_IN", "rrt"),
        detail::MakeOpcodeInfo("BUILTIN", "rbooo"),
        detail::MakeOpcodeInfo("CALL_REGISTERS", "rrouooo"),
        detail::MakeOpcodeInfo("RETURN_UNDEFINED", ""),
        detail::MakeOpcodeInfo("GET_PROPERTY_CHAINED", "rrnp"),
        detail::MakeOpcodeInfo("CALL_INTRINSIC", "rrouooo"),
        detail::MakeOpcodeInfo("GET_NAME_FOR_INTRINSIC", "rna"),
        detail::MakeOpcodeInfo("GET_PROPERTY_FOR_INTRINSIC", "rrnp"),
        detail::MakeOpcodeInfo("RESOLVE_PRIVATE_NAME", "rn"),
        detail::MakeOpcodeInfo("GET_PRIVATE", "rrr"),
        detail::MakeOpcodeInfo("SET_PRIVATE", "rrr"),
        detail::MakeOpcodeInfo("HAS_PRIVATE", "rrr"),
    };

    namespace detail
    {
        // The operand counts in opcode order, as the format lists them apart
        // from the table: the two must agree.
        inline constexpr uint8_t ListedOperandCounts[OpcodeCount] = {
            2, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 4, 4, 3, 3, 4, 3, 3, 2, 2, 2, 4, 2, 1, 0, 0, 2, 3, 2, 2, 2, 4, 3,
            3, 3, 2, 2, 3, 2, 1, 2, 2, 2, 2, 3, 3, 2,
            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
            2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
            1, 2, 2, 2, 2, 2, 2,
            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
            1, 2, 1, 1, 2, 4, 4, 3, 3, 3, 3, 3, 1, 5, 4, 4, 3, 3, 3, 2, 5, 5, 2, 3, 5, 2, 2, 0, 1, 2, 3, 3, 5, 7, 0,
            4, 7, 3, 4,
            2, 3, 3, 3,
        };

        constexpr bool OpcodeTableMatchesCounts() noexcept
        {
            for (uint32_t i = 0; i < OpcodeCount; ++i)
                if (OpcodeTable[i].operandCount != ListedOperandCounts[i])
                    return false;
            return true;
        }
        static_assert(OpcodeTableMatchesCounts(), "the opcode table disagrees with the listed operand counts");
    }

    // 1 + the operand count for a known opcode word; 0 for an unknown one.
    constexpr uint32_t InstructionLength(uint32_t opcodeWord) noexcept
    {
        return opcodeWord < OpcodeCount ? 1u + OpcodeTable[opcodeWord].operandCount : 0u;
    }

    // The operation of BUILTIN (its op operand), by the built-ins script's names.
    enum class BuiltinOperation : uint8_t
    {
        ToObject = 0,
        LengthOfArrayLike = 1,
        RequireCallable = 2,
        ArraySpeciesCreate = 3,
        CreateDataPropertyOrThrow = 4,
        Argument = 5,
        ArgumentCount = 6,
        ThrowTypeError = 7,
    };
    constexpr uint32_t BuiltinOperationCount = 8;
    // The name of an operation code; null for an unknown one.
    const char* BuiltinOperationName(uint32_t operation) noexcept;
    // The operation of that name, or -1.
    int32_t FindBuiltinOperation(core::StringView name) noexcept;

    // Names of calls where the generator emits CALL_INTRINSIC: entries 0 to
    // 2 are plain names, the rest method names.
    constexpr uint32_t IntrinsicNameCount = 45;
    constexpr uint32_t FirstIntrinsicMethodName = 3;
    extern const char* const IntrinsicNames[IntrinsicNameCount];
    // The entry for a call of that name (as a plain name or as a method), or -1.
    int32_t FindIntrinsicName(core::StringView name, bool asMethod) noexcept;

    // One line per instruction: the word index (four digits at least), two
    // blanks, the name and the operands after a blank, separated by ", ":
    // registers "r3" ("-" for none), immediates and numbers in decimal,
    // targets "@12", names as their text in double quotes, constants by
    // value (numbers as script writes them, strings in double quotes, BigInts
    // with "n"), built-in operations by name, other indexes as "node2",
    // "layout0", "pcache1", "ncache0", "table0", "entry1", "depth2", "slot4".
    // An unknown opcode word is written ".word {0}" and takes one word; an
    // instruction cut off by the end of the code ends with "(truncated)".
    // Without code (null) names and constants show as "name3" and "const1".
    core::String DisassembleWords(const uint32_t* words, uint64_t count, const FunctionCode* code);
    // The whole code of a function.
    core::String Disassemble(const FunctionCode& code);
}
