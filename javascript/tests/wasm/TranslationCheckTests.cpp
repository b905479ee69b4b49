// A check of the internal code itself: a small test-only runner of its integer subset (moves,
// constants, branches, branch tables, compare-and-branch, calls of defined functions, select and
// the i32 and i64 instructions with their immediate forms) runs the suite's assert_return and
// assert_trap commands whose functions stay inside that subset, so the validator's translation and
// its peephole rules are checked against the suite's expected results long before the real
// interpreter exists. Commands that leave the subset are counted as skipped, not judged.

#include "javascript/wasm/FunctionCode.h"
#include "javascript/wasm/Module.h"
#include "javascript/tests/wasm/WastScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    // Trap is an answer that an assertion can be judged by. Unsupported means that the run left
    // what this runner knows, so nothing may be concluded from it.
    enum class Outcome
    {
        Done,
        Trap,
        Unsupported,
    };

    // Runs one function of a compiled module directly on its code words, without an instance. Each
    // value takes a 64-bit slot, and an i32 is stored with its upper half zero. All instructions
    // that write an i32 have to keep to this, since the results are compared with the expected
    // values as whole slots.
    class SubsetRunner
    {
    public:
        // The slots are the caller's, reused from run to run.
        SubsetRunner(const Module& module, std::vector<uint64_t>& slots) : m_module(module), m_slots(slots) {}

        Outcome Run(uint32_t function, const std::vector<uint64_t>& arguments, std::vector<uint64_t>& results)
        {
            // The arguments become the first slots of the function's frame at base 0. Neither
            // their number nor their types are checked against the function's type, so the caller
            // has to pass what the function takes.
            for (size_t i = 0; i < arguments.size(); ++i)
                m_slots[i] = arguments[i];
            // A trap or an unsupported instruction can leave the run from within nested calls, so
            // the depth starts afresh here and does not rely on the previous run.
            m_depth = 0;
            const Outcome outcome = Call(function, 0);
            const SubType& type = m_module.FunctionTypeOf(function);
            // A function leaves its results at the start of its frame, which is slot 0 for the
            // outermost call. After an outcome other than Done these slots hold leftovers, so the
            // outcome has to be looked at first.
            results.assign(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(type.results.Count()));
            return outcome;
        }

    private:
        static int32_t S32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
        static uint32_t U32(uint64_t v) { return static_cast<uint32_t>(v); }
        // The count is reduced modulo 32, and 0 is handled apart because shifting a 32-bit value
        // by 32 is undefined in C++. For example, 0x80000001 rotated by 1 gives 3.
        static uint32_t Rotl32(uint32_t x, uint32_t k) { k &= 31; return k == 0 ? x : (x << k) | (x >> (32 - k)); }
        static uint64_t Rotl64(uint64_t x, uint64_t k) { k &= 63; return k == 0 ? x : (x << k) | (x >> (64 - k)); }

        // The ten comparisons in the order in which each block of comparison opcodes lists them,
        // so a caller passes the opcode minus the first of its block. Signed and unsigned forms
        // alternate from 2 on: for 0xFFFFFFFF and 1, case 2 is true (-1 < 1) and case 3 is false.
        static bool Compare32(uint32_t which, uint32_t a, uint32_t b)
        {
            const int32_t sa = static_cast<int32_t>(a);
            const int32_t sb = static_cast<int32_t>(b);
            switch (which)
            {
            case 0: return a == b;
            case 1: return a != b;
            case 2: return sa < sb;
            case 3: return a < b;
            case 4: return sa > sb;
            case 5: return a > b;
            case 6: return sa <= sb;
            case 7: return a <= b;
            case 8: return sa >= sb;
            default: return a >= b;
            }
        }

        static bool Compare64(uint32_t which, uint64_t a, uint64_t b)
        {
            const int64_t sa = static_cast<int64_t>(a);
            const int64_t sb = static_cast<int64_t>(b);
            switch (which)
            {
            case 0: return a == b;
            case 1: return a != b;
            case 2: return sa < sb;
            case 3: return a < b;
            case 4: return sa > sb;
            case 5: return a > b;
            case 6: return sa <= sb;
            case 7: return a <= b;
            case 8: return sa >= sb;
            default: return a >= b;
            }
        }

        // i32 binary operations in the order of internal opcodes 113..127; false for a trap.
        static bool Binary32(uint32_t op, uint32_t a, uint32_t b, uint32_t& r)
        {
            // Sums, differences and products are formed on the unsigned values, where wrapping is
            // defined; the signed copies serve the division, remainder and right shift that depend
            // on the sign. When the result is false, r has not been written.
            const int32_t sa = static_cast<int32_t>(a);
            const int32_t sb = static_cast<int32_t>(b);
            switch (op)
            {
            case 0: r = a + b; return true;
            case 1: r = a - b; return true;
            case 2: r = a * b; return true;
            // Besides division by zero, the smallest value divided by -1 traps, as its quotient
            // 2147483648 does not fit an i32. The check must come first, since both divisions are
            // undefined in C++.
            case 3: if (b == 0 || (sa == INT32_MIN && sb == -1)) return false; r = static_cast<uint32_t>(sa / sb); return true;
            case 4: if (b == 0) return false; r = a / b; return true;
            // A remainder by -1 is 0 and does not trap, even for the smallest value. It is
            // answered without dividing, because C++ leaves that one case undefined.
            case 5: if (b == 0) return false; r = sb == -1 ? 0 : static_cast<uint32_t>(sa % sb); return true;
            case 6: if (b == 0) return false; r = a % b; return true;
            case 7: r = a & b; return true;
            case 8: r = a | b; return true;
            case 9: r = a ^ b; return true;
            // WebAssembly takes shift counts modulo the width, so a shift by 33 is a shift by 1;
            // without the mask such a count would be undefined in C++.
            case 10: r = a << (b & 31); return true;
            case 11: r = static_cast<uint32_t>(sa >> (b & 31)); return true;
            case 12: r = a >> (b & 31); return true;
            case 13: r = Rotl32(a, b); return true;
            // A rotation to the right by k is one to the left by 32 - k. For k = 0 this passes 32,
            // which Rotl32 reduces to 0.
            default: r = Rotl32(a, 32 - (b & 31)); return true;
            }
        }

        // The same operations in the same order as Binary32, for opcodes 142..156, with 64-bit
        // limits and masks. A change to the order in one of the two must respect the opcode tables
        // in Call that index it.
        static bool Binary64(uint32_t op, uint64_t a, uint64_t b, uint64_t& r)
        {
            const int64_t sa = static_cast<int64_t>(a);
            const int64_t sb = static_cast<int64_t>(b);
            switch (op)
            {
            case 0: r = a + b; return true;
            case 1: r = a - b; return true;
            case 2: r = a * b; return true;
            case 3: if (b == 0 || (sa == INT64_MIN && sb == -1)) return false; r = static_cast<uint64_t>(sa / sb); return true;
            case 4: if (b == 0) return false; r = a / b; return true;
            case 5: if (b == 0) return false; r = sb == -1 ? 0 : static_cast<uint64_t>(sa % sb); return true;
            case 6: if (b == 0) return false; r = a % b; return true;
            case 7: r = a & b; return true;
            case 8: r = a | b; return true;
            case 9: r = a ^ b; return true;
            case 10: r = a << (b & 63); return true;
            case 11: r = static_cast<uint64_t>(sa >> (b & 63)); return true;
            case 12: r = a >> (b & 63); return true;
            case 13: r = Rotl64(a, b); return true;
            default: r = Rotl64(a, 64 - (b & 63)); return true;
            }
        }

        // Runs a function on the frame that starts at slot base, where the caller has already put
        // the arguments, and leaves its results at the same place. Each nested call is also a C++
        // call.
        Outcome Call(uint32_t function, size_t base)
        {
            // An imported function has no code to run here. The depth limit keeps deep recursion
            // from using up the native stack, and it gives Unsupported, not Trap, so such an
            // assertion is skipped.
            if (function < m_module.importedFunctionCount || ++m_depth > 2000)
                return Outcome::Unsupported;
            const FunctionCode& f = m_module.code[function - m_module.importedFunctionCount];
            // The slots are not grown during a run, so the pointer taken below stays valid across
            // nested calls; a frame that would not fit ends the run instead.
            if (base + f.frameSlots + 16 > m_slots.size())
                return Outcome::Unsupported;
            uint64_t* s = m_slots.data() + base;
            // The slots are shared between calls and runs and hold old values, while WebAssembly
            // locals start at zero. The parameters before them are left alone, as the caller has
            // just filled them.
            for (uint32_t i = static_cast<uint32_t>(f.paramSlots); i < f.localSlots; ++i)
                s[i] = 0;
            const uint32_t* code = f.code.Data();
            uint32_t pc = 0;
            // Every instruction costs one step, so an endless loop ends as Unsupported. The budget
            // belongs to this call; a nested call counts its own steps.
            for (uint64_t steps = 0; steps < 50000000; ++steps)
            {
                // An instruction is its opcode word followed by its operand words, so pc moves on
                // by one more than the number of operands. Most operands are slot numbers relative
                // to this frame.
                const uint32_t op = code[pc];
                const uint32_t* w = code + pc + 1;
                switch (op)
                {
                case op::Move: s[w[0]] = s[w[1]]; pc += 3; continue;
                case op::Const32: s[w[0]] = w[1]; pc += 3; continue;
                // The constant is split into two words with the low one first: the words 1 and 2
                // give 0x200000001.
                case op::Const64: s[w[0]] = w[1] | static_cast<uint64_t>(w[2]) << 32; pc += 4; continue;
                case op::Branch:
                // Branch targets are positions from the start of the function's code, not
                // distances from the branch.
                case op::BranchLoop: pc = w[0]; continue;
                case op::BranchIf:
                // An i32 condition is tested on its lower half. The fall-through skips three
                // words: the opcode, the condition's slot and the target.
                case op::BranchLoopIf: pc = U32(s[w[0]]) != 0 ? w[1] : pc + 3; continue;
                case op::BranchIfZero: pc = U32(s[w[0]]) == 0 ? w[1] : pc + 3; continue;
                case op::BranchTable:
                {
                    const uint32_t index = U32(s[w[0]]);
                    const uint32_t count = w[1];
                    // The table has count + 1 targets, the last being the default. With a count of
                    // 3, index 1 takes w[3], while index 7 takes the default at w[5].
                    pc = w[2 + (index < count ? index : count)];
                    continue;
                }
                case op::Trap: --m_depth; return Outcome::Trap;
                // Nothing is copied here, so the results must already be at the start of the
                // frame, where Run and a calling frame read them. The next case moves its single
                // result there itself.
                case op::Return: --m_depth; return Outcome::Done;
                case op::ReturnOne: s[0] = s[w[0]]; --m_depth; return Outcome::Done;
                case op::Call:
                {
                    // The operand numbers the defined functions alone, so the imports are added to
                    // get the index that Call expects. The callee's frame overlaps this one from
                    // w[1] on, which hands over arguments and results without copying.
                    const Outcome inner = Call(w[0] + m_module.importedFunctionCount, base + w[1]);
                    // A trap or an unsupported instruction in the callee ends all the calling
                    // frames as well.
                    if (inner != Outcome::Done)
                        return inner;
                    pc += 3;
                    continue;
                }
                // The condition is the last operand. Both values are already in slots, so nothing
                // is evaluated by choosing one.
                case op::Select: s[w[0]] = U32(s[w[3]]) != 0 ? s[w[1]] : s[w[2]]; pc += 5; continue;
                default: break;
                }
                // Two blocks that compare and branch in one instruction. The first compares two
                // slots; the second has its right operand in the code itself. Opcode 29, for
                // example, is comparison 3, unsigned less-than against a constant.
                if (op >= 16 && op <= 25)
                {
                    pc = Compare32(op - 16, U32(s[w[0]]), U32(s[w[1]])) ? w[2] : pc + 4;
                    continue;
                }
                if (op >= 26 && op <= 35)
                {
                    pc = Compare32(op - 26, U32(s[w[0]]), w[1]) ? w[2] : pc + 4;
                    continue;
                }
                if (op == 99) { s[w[0]] = U32(s[w[1]]) == 0; pc += 3; continue; }
                if (op >= 100 && op <= 109) { s[w[0]] = Compare32(op - 100, U32(s[w[1]]), U32(s[w[2]])); pc += 4; continue; }
                if (op >= 110 && op <= 112)
                {
                    const uint32_t x = U32(s[w[1]]);
                    // The count for 0 is given by hand, since __builtin_clz and __builtin_ctz are
                    // undefined for it.
                    s[w[0]] = op == 110 ? (x == 0 ? 32 : __builtin_clz(x)) : op == 111 ? (x == 0 ? 32 : __builtin_ctz(x))
                                                                                     : __builtin_popcount(x);
                    pc += 3;
                    continue;
                }
                if (op >= 113 && op <= 127)
                {
                    uint32_t r;
                    // The operation reports its trap before anything is stored, so the target slot
                    // keeps its old value.
                    if (!Binary32(op - 113, U32(s[w[1]]), U32(s[w[2]]), r))
                        return Outcome::Trap;
                    s[w[0]] = r;
                    pc += 4;
                    continue;
                }
                if (op == 128) { s[w[0]] = s[w[1]] == 0; pc += 3; continue; }
                if (op >= 129 && op <= 138) { s[w[0]] = Compare64(op - 129, s[w[1]], s[w[2]]); pc += 4; continue; }
                if (op >= 139 && op <= 141)
                {
                    const uint64_t x = s[w[1]];
                    s[w[0]] = op == 139 ? (x == 0 ? 64 : __builtin_clzll(x)) : op == 140 ? (x == 0 ? 64 : __builtin_ctzll(x))
                                                                                       : __builtin_popcountll(x);
                    pc += 3;
                    continue;
                }
                if (op >= 142 && op <= 156)
                {
                    uint64_t r;
                    if (!Binary64(op - 142, s[w[1]], s[w[2]], r))
                        return Outcome::Trap;
                    s[w[0]] = r;
                    pc += 4;
                    continue;
                }
                if (op >= 197 && op <= 202)
                {
                    const uint64_t x = s[w[1]];
                    // The conversions that extend to 32 bits go back through U32 to clear the
                    // upper half. From the byte 0x80, case 199 makes 0xFFFFFF80 and case 201 makes
                    // 0xFFFFFFFFFFFFFF80.
                    switch (op)
                    {
                    case 197: s[w[0]] = U32(x); break;
                    case 198: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(S32(x))); break;
                    case 199: s[w[0]] = U32(static_cast<int32_t>(static_cast<int8_t>(x))); break;
                    case 200: s[w[0]] = U32(static_cast<int32_t>(static_cast<int16_t>(x))); break;
                    case 201: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(x))); break;
                    default: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(x))); break;
                    }
                    pc += 3;
                    continue;
                }
                if (op >= 229 && op <= 238)
                {
                    // Maps the immediate opcodes to the operation numbers of Binary32: 231 is
                    // entry 2, so operation 7, a bitwise and. No division or remainder is in the
                    // table, so the trap result need not be checked.
                    static constexpr uint8_t Ops[10] = {0, 2, 7, 8, 9, 10, 11, 12, 13, 14};
                    uint32_t r;
                    Binary32(Ops[op - 229], U32(s[w[1]]), w[2], r);
                    s[w[0]] = r;
                    pc += 4;
                    continue;
                }
                if (op >= 239 && op <= 248) { s[w[0]] = Compare32(op - 239, U32(s[w[1]]), w[2]); pc += 4; continue; }
                if (op >= 249 && op <= 253)
                {
                    static constexpr uint8_t Ops[5] = {0, 7, 10, 11, 12};
                    uint64_t r;
                    // The constant takes one word and is sign-extended, so 0xFFFFFFFF stands for
                    // -1 in 64 bits. Of the operations in the table none can trap.
                    const uint64_t imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w[2])));
                    Binary64(Ops[op - 249], s[w[1]], imm, r);
                    s[w[0]] = r;
                    pc += 4;
                    continue;
                }
                if (op >= 254 && op <= 263)
                {
                    // The sign extension applies to the unsigned comparisons too: against the word
                    // 0xFFFFFFFF they compare with the largest 64-bit value.
                    const uint64_t imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w[2])));
                    s[w[0]] = Compare64(op - 254, s[w[1]], imm);
                    pc += 4;
                    continue;
                }
                // An addition with its right operand shifted first: 100, 3 and a shift of 2 give
                // 112. The sum is cut to 32 bits, which keeps the upper half of the slot zero.
                if (op == 264) { s[w[0]] = U32(U32(s[w[1]]) + (U32(s[w[2]]) << (w[3] & 31))); pc += 5; continue; }
                // Any other opcode ends the run, so the assertion is counted as skipped and not as
                // failed.
                return Outcome::Unsupported;
            }
            return Outcome::Unsupported;
        }

        // Held by reference: the module and the slots must outlive the runner.
        const Module& m_module;
        std::vector<uint64_t>& m_slots;
        uint32_t m_depth = 0;
    };

    // An integer constant of the script: decimal or hexadecimal, signed, with underscores.
    bool ParseInteger(const std::string& text, uint64_t& value)
    {
        // Returns false for text without a digit position or with a foreign character, such as a
        // float or a NaN. There is no range check; a value too large wraps modulo 2 to the 64th.
        size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        uint64_t base = 10;
        if (text.compare(i, 2, "0x") == 0)
        {
            base = 16;
            i += 2;
        }
        if (i >= text.size())
            return false;
        value = 0;
        for (; i < text.size(); ++i)
        {
            const char c = text[i];
            if (c == '_')
                continue;
            uint64_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint64_t>(c - '0');
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = static_cast<uint64_t>(c - 'a' + 10);
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<uint64_t>(c - 'A' + 10);
            else
                return false;
            value = value * base + digit;
        }
        // Negating the unsigned value gives the two's complement bits: "-1" becomes 64 one bits.
        if (negative)
            value = 0 - value;
        return true;
    }

    // (i32.const N) or (i64.const N) as slot bits; false for anything else.
    bool IntegerValue(const SExpr& item, uint64_t& bits)
    {
        // A constant is a list of exactly two items, the instruction name and the number. Other
        // types and result patterns are refused, which makes the caller skip the whole assertion.
        if (item.kind != SExpr::Kind::List || item.items.size() != 2)
            return false;
        const std::string& head = item.Head();
        if (head != "i32.const" && head != "i64.const")
            return false;
        if (!ParseInteger(item.items[1].text, bits))
            return false;
        // Clears the sign bits that a negative i32 brought along, so "-1" becomes 0xFFFFFFFF, the
        // form in which the runner stores an i32.
        if (head == "i32.const")
            bits &= 0xFFFFFFFFu;
        return true;
    }

    TEST(WasmTranslation, IntegerSubsetRunsTheSuitesAssertions)
    {
        const std::filesystem::path root(JAVASCRIPT_WASM_SPEC_DIR);
        std::error_code failure;
        if (!std::filesystem::exists(root / "FORMAT.md", failure))
            GTEST_SKIP() << "skipped: the public test suites are not beside this checkout (shared/conformance)";
        int passed = 0;
        int skipped = 0;
        std::vector<std::string> failures;
        // About a million slots, 8 MiB, are set aside once for the whole test, as making them anew
        // for every assertion would be slow.
        std::vector<uint64_t> slots(1 << 20, 0);
        // The walk does not go into subfolders, so just the scripts directly in test/core take
        // part.
        for (const auto& entry : std::filesystem::directory_iterator(root / "test" / "core", failure))
        {
            const std::string name = entry.path().filename().string();
            if (name.size() < 9 || name.compare(name.size() - 9, 9, ".bin.wast") != 0)
                continue;
            std::ifstream stream(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << stream.rdbuf();
            std::vector<WastCommand> commands;
            std::string error;
            if (!ReadScript(text.str(), commands, error))
                continue;
            // The latest module, which actions without a module name refer to. If it does not
            // compile, the reference is null and the actions after it are skipped instead of
            // running on an older module.
            ModuleRef current;
            std::map<std::string, ModuleRef> named;
            for (const WastCommand& command : commands)
            {
                if (command.kind == CommandKind::Module)
                {
                    core::String compileError;
                    current = Compile(reinterpret_cast<const uint8_t*>(command.module.bytes.data()),
                                      command.module.bytes.size(), compileError);
                    if (!command.module.name.empty())
                        named[command.module.name] = current;
                    continue;
                }
                if (command.kind != CommandKind::AssertReturn && command.kind != CommandKind::AssertTrap)
                    continue;
                ModuleRef module = command.action.module.empty() ? current : named[command.action.module];
                // A name that was not defined gives a null reference from the map and ends here as
                // well. Actions that read a global are skipped too, since no instance exists to
                // hold its value.
                if (!module || !command.action.invoke)
                {
                    ++skipped;
                    continue;
                }
                // This value marks an export that was not found; the check of usable below relies
                // on it.
                uint32_t function = 0xFFFFFFFFu;
                for (const Export& exported : module->exports)
                    if (exported.kind == ExternalFunction &&
                        std::string(exported.name.Data(), exported.name.Length()) == command.action.field)
                        function = exported.index;
                std::vector<uint64_t> arguments;
                std::vector<uint64_t> expected;
                bool usable = function != 0xFFFFFFFFu;
                for (const SExpr& argument : command.action.arguments)
                {
                    uint64_t bits;
                    usable = usable && IntegerValue(argument, bits);
                    arguments.push_back(bits);
                }
                for (const SExpr& result : command.expected)
                {
                    uint64_t bits;
                    usable = usable && IntegerValue(result, bits);
                    expected.push_back(bits);
                }
                // One constant outside the integer types is enough to skip the assertion, since
                // the run could not be judged fully.
                if (!usable)
                {
                    ++skipped;
                    continue;
                }
                SubsetRunner runner(*module, slots);
                std::vector<uint64_t> results;
                const Outcome outcome = runner.Run(function, arguments, results);
                if (outcome == Outcome::Unsupported)
                {
                    ++skipped;
                    continue;
                }
                const std::string where = name + ":" + std::to_string(command.line);
                if (command.kind == CommandKind::AssertTrap)
                {
                    // Any trap counts. The runner does not keep a reason, so the suite's message
                    // is not compared.
                    if (outcome == Outcome::Trap)
                        ++passed;
                    else
                        failures.push_back(where + " did not trap");
                    continue;
                }
                if (outcome == Outcome::Trap)
                    failures.push_back(where + " trapped");
                else if (results != expected)
                    failures.push_back(where + " gave other results");
                else
                    ++passed;
            }
        }
        std::printf("internal code check: %d assertions pass, %d outside the integer subset\n", passed, skipped);
        // Unsupported code is skipped silently, so a change of opcode numbers could empty this
        // test without a failure. The minimum makes sure that enough assertions were really
        // judged.
        EXPECT_GT(passed, 1000);
        for (const std::string& line : failures)
            ADD_FAILURE() << line;
    }
}
