/*
 * Renders bytecode words as a text listing and looks up builtin operations and intrinsics by name
 * or number. DisassembleWords reads an opcode word, then takes from OpcodeTable how many operand
 * words follow and of what kind. AppendOperandForListing prints each operand, showing the actual
 * constant or name when a FunctionCode is supplied and a numbered placeholder otherwise. Unknown
 * opcodes and cut-off instructions are shown in the listing instead of stopping it. In the name
 * tables a position is the number, so reordering entries changes what existing numbers mean.
 */
#include "javascript/compiler/Bytecode.h"

#include "core/Format.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/runtime/NumberText.h"

namespace javascript
{
    namespace
    {
        // An operation's number is its position here, counted from 0. The array has a fixed size,
        // so a list shorter than BuiltinOperationCount would still compile and leave null pointers
        // at the end, which FindBuiltinOperation would then try to compare.
        const char* const BuiltinOperationNames[BuiltinOperationCount] = {
            "ToObject", "LengthOfArrayLike", "RequireCallable", "ArraySpeciesCreate", "CreateDataPropertyOrThrow",
            "Argument", "ArgumentCount", "ThrowTypeError",
        };

        // Marks an optional register operand as absent; the listing shows it as "-". The value is
        // therefore not available as a register number there.
        constexpr uint32_t BytecodeNoRegister = 0xFFFFFFFFu;

        // A string's text for a listing, in double quotes.
        void AppendQuotedForListing(core::String& out, const PrimitiveString& string)
        {
            out.AppendView(core::StringView("\""));
            out.Append(string.ToUtf8());
            out.AppendView(core::StringView("\""));
        }

        // Prints a constant so that its type stays recognizable: the number 10 appears as 10, the
        // BigInt as 10n and the string as "10". Values of other types appear as a question mark.
        void AppendConstantForListing(core::String& out, const Value& value)
        {
            switch (value.Tag())
            {
            case ValueTag::Number:
                out.Append(FormatNumber(value.AsNumber()));
                break;
            case ValueTag::String:
                AppendQuotedForListing(out, *value.AsString());
                break;
            case ValueTag::BigInt:
                out.Append(value.AsBigInt()->ToString(10));
                out.AppendView(core::StringView("n"));
                break;
            default:
                out.AppendView(core::StringView("?"));
                break;
            }
        }

        // The operand kind chooses a prefix that tells apart words with equal values: 3 is r3 as a
        // register, @3 as a jump target and slot3 as a slot. The code pointer may be null.
        void AppendOperandForListing(core::String& out, char kind, uint32_t word, const FunctionCode* code)
        {
            switch (kind)
            {
            case OperandKind::Register:
                core::Format(out, "r{0}", word);
                break;
            case OperandKind::OptionalRegister:
                if (word == BytecodeNoRegister)
                    out.AppendView(core::StringView("-"));
                else
                    core::Format(out, "r{0}", word);
                break;
            case OperandKind::Immediate:
                // Words are stored unsigned, so the cast brings back negative immediates:
                // 0xFFFFFFFF prints as -1.
                core::Format(out, "{0}", static_cast<int32_t>(word));
                break;
            case OperandKind::Target:
                // The word is printed as stored, without adding the position of the current
                // instruction.
                core::Format(out, "@{0}", word);
                break;
            case OperandKind::Constant:
                // The bound is checked as well as the pointer, so an index past the table prints
                // as, say, const7 and is never used for access.
                if (code != nullptr && word < code->constants.Count())
                    AppendConstantForListing(out, code->constants[word]);
                else
                    core::Format(out, "const{0}", word);
                break;
            case OperandKind::Name:
                if (code != nullptr && word < code->names.Count())
                    AppendQuotedForListing(out, *code->names[word]);
                else
                    core::Format(out, "name{0}", word);
                break;
            case OperandKind::Builtin:
                // The lookup gives null for a number outside the table. With the eight names
                // above, 2 prints as RequireCallable and 9 as op9.
                if (const char* name = BuiltinOperationName(word))
                    out.AppendView(core::StringView(name));
                else
                    core::Format(out, "op{0}", word);
                break;
            case OperandKind::Node:
                core::Format(out, "node{0}", word);
                break;
            case OperandKind::Layout:
                core::Format(out, "layout{0}", word);
                break;
            case OperandKind::PropertyCache:
                core::Format(out, "pcache{0}", word);
                break;
            case OperandKind::NameCache:
                core::Format(out, "ncache{0}", word);
                break;
            case OperandKind::Table:
                core::Format(out, "table{0}", word);
                break;
            case OperandKind::Entry:
                core::Format(out, "entry{0}", word);
                break;
            case OperandKind::Depth:
                core::Format(out, "depth{0}", word);
                break;
            case OperandKind::Slot:
                core::Format(out, "slot{0}", word);
                break;
            default:
                core::Format(out, "{0}", word);
                break;
            }
        }
    }

    // Plain functions come first and methods start at FirstIntrinsicMethodName. Some names occur
    // in both parts: isFinite stands at 1 and again at 39, so a name alone does not identify an
    // entry. New entries must go into the right part, and the boundary must move with them.
    const char* const IntrinsicNames[IntrinsicNameCount] = {
        "Number", "isFinite", "isNaN",
        "abs", "acos", "asin", "atan", "atan2", "cbrt", "ceil", "clz32", "cos", "exp", "floor", "fround", "hypot",
        "imul", "log", "log10", "log2", "max", "min", "pow", "random", "round", "sign", "sin", "sqrt", "tan", "trunc",
        "at", "charAt", "charCodeAt", "codePointAt", "fromCharCode", "startsWith", "isArray", "push", "pop",
        "isFinite", "isInteger", "isNaN", "get", "has", "hasOwnProperty",
    };

    const char* BuiltinOperationName(uint32_t operation) noexcept
    {
        return operation < BuiltinOperationCount ? BuiltinOperationNames[operation] : nullptr;
    }

    // Compares names one by one and returns the first match, or -1 when there is none, so callers
    // must test the sign before using the result as an operation number.
    int32_t FindBuiltinOperation(core::StringView name) noexcept
    {
        for (uint32_t i = 0; i < BuiltinOperationCount; ++i)
            if (name == core::StringView(BuiltinOperationNames[i]))
                return static_cast<int32_t>(i);
        return -1;
    }

    int32_t FindIntrinsicName(core::StringView name, bool asMethod) noexcept
    {
        // Searching only one half-open part of the table keeps a duplicated name from matching the
        // wrong entry. The result is still a position in the whole table, not within the part.
        const uint32_t first = asMethod ? FirstIntrinsicMethodName : 0;
        const uint32_t end = asMethod ? IntrinsicNameCount : FirstIntrinsicMethodName;
        for (uint32_t i = first; i < end; ++i)
            if (name == core::StringView(IntrinsicNames[i]))
                return static_cast<int32_t>(i);
        return -1;
    }

    core::String DisassembleWords(const uint32_t* words, uint64_t count, const FunctionCode* code)
    {
        core::String out;
        // Counts words, not instructions, so the numbers at the start of the lines advance by each
        // instruction's full size.
        uint64_t index = 0;
        while (index < count)
        {
            const uint32_t opcode = words[index];
            core::Format(out, "{0p0w4}  ", index);
            // This test also guards the OpcodeTable access below. An unknown word is printed as
            // data and skipped alone, since its operand count cannot be known.
            if (opcode >= OpcodeCount)
            {
                core::Format(out, ".word {0}\n", opcode);
                ++index;
                continue;
            }
            const OpcodeInfo& info = OpcodeTable[opcode];
            out.AppendView(core::StringView(info.name));
            for (uint32_t i = 0; i < info.operandCount; ++i)
            {
                // Stops at the end of the words. With count 5, an instruction at index 3 with two
                // operands prints the one at word 4, then finds 3 + 1 + 1 = 5 and marks itself
                // truncated.
                if (index + 1 + i >= count)
                {
                    out.AppendView(core::StringView(" (truncated)"));
                    break;
                }
                out.AppendView(core::StringView(i == 0 ? " " : ", "));
                AppendOperandForListing(out, info.operands[i], words[index + 1 + i], code);
            }
            out.AppendView(core::StringView("\n"));
            // One word for the opcode plus its operands. After a truncated instruction this steps
            // past count, 3 + 1 + 2 = 6 in the example above, which ends the loop.
            index += 1 + info.operandCount;
        }
        return out;
    }

    core::String Disassemble(const FunctionCode& code)
    {
        // Passing the function itself lets constants and names appear by their content instead of
        // as placeholders.
        return DisassembleWords(code.words.Data(), code.words.Count(), &code);
    }
}
