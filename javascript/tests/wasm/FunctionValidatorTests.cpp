// The function-body validator: operand and control stacks, labels and
// fix-ups, dead code, the internal code it writes for small functions, its
// peephole rules, and the messages of refused bodies.

#include "javascript/wasm/FunctionCode.h"
#include "javascript/wasm/Module.h"
#include "javascript/tests/wasm/WasmTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace function_validator_tests
{
using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    using Words = std::vector<uint32_t>;

    Bytes Memories(std::initializer_list<Bytes> limits) { return Section(5, Vec(limits)); }
    Bytes Memory32() { return Memories({Bytes{0x00, 0x01}}); }

    // One function of type (params) -> (results) with the body code (its final end included).
    CompileResult Function(const Bytes& params, const Bytes& results, const Bytes& code, const Bytes& before = {},
                           const Bytes& after = {}, const Bytes& locals = NoLocals())
    {
        return CompileBytes(OneFunction(FuncType(params, results), locals, code, before, after));
    }

    Words CodeOfFunction(const Bytes& params, const Bytes& results, const Bytes& code, const Bytes& before = {},
                         const Bytes& after = {}, const Bytes& locals = NoLocals())
    {
        const CompileResult result = Function(params, results, code, before, after, locals);
        EXPECT_TRUE(result.module) << result.error;
        if (!result.module)
            return {};
        return CodeOf(result);
    }

    std::string Refusal(const Bytes& params, const Bytes& results, const Bytes& code, const Bytes& before = {},
                        const Bytes& after = {}, const Bytes& locals = NoLocals())
    {
        return RefusalOf(OneFunction(FuncType(params, results), locals, code, before, after));
    }

    TEST(WasmValidatorCode, LocalsAndConstantsCostNothing)
    {
        // local.get 0, i32.const 1, i32.add, local.set 0: one instruction writing the local.
        EXPECT_EQ(CodeOfFunction({0x7F}, {}, {0x20, 0x00, 0x41, 0x01, 0x6A, 0x21, 0x00, 0x0B}), (Words{229, 0, 0, 1, 37}));
        // i32.const 5 < local 0 mirrors into local 0 > 5.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7F}, {0x41, 0x05, 0x20, 0x00, 0x48, 0x0B}), (Words{243, 1, 0, 5, 38, 1}));
        // A v128 parameter takes two slots: the i32 after it is slot 2.
        EXPECT_EQ(CodeOfFunction({0x7B, 0x7F}, {0x7F}, {0x20, 0x01, 0x0B}), (Words{38, 2}));
        // i64.extend_i32_u only retypes: the local itself is returned.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7E}, {0x20, 0x00, 0xAD, 0x0B}), (Words{38, 0}));
        // A constant result is put into slot 0 before a plain return.
        EXPECT_EQ(CodeOfFunction({}, {0x7F}, {0x41, 0x07, 0x0B}), (Words{3, 0, 7, 37}));
    }

    TEST(WasmValidatorCode, ImmediatesFoldAndShiftAdd)
    {
        // 1 + 2 + 3: the first constant into its slot, one add whose immediate grows.
        EXPECT_EQ(CodeOfFunction({}, {0x7F}, {0x41, 0x01, 0x41, 0x02, 0x6A, 0x41, 0x03, 0x6A, 0x0B}),
                  (Words{3, 0, 1, 229, 0, 0, 5, 38, 0}));
        // local 0 + (local 1 << 2) in one instruction.
        EXPECT_EQ(CodeOfFunction({0x7F, 0x7F}, {0x7F}, {0x20, 0x01, 0x41, 0x02, 0x74, 0x20, 0x00, 0x6A, 0x0B}),
                  (Words{264, 2, 0, 1, 2, 38, 2}));
        // A deeper copy of the local keeps the old value; the sum is not redirected.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7F}, {0x20, 0x00, 0x20, 0x00, 0x41, 0x01, 0x6A, 0x21, 0x00, 0x0B}),
                  (Words{229, 2, 0, 1, 0, 1, 0, 0, 0, 2, 38, 1}));
        // i64.add of 2^32 is no immediate; i64.sub of -2^31 stays plain; of -(2^31 - 1) is an add.
        const Words wide = CodeOfFunction({0x7E}, {0x7E}, Cat({Bytes{0x20, 0x00, 0x42}, S(4294967296LL), Bytes{0x7C, 0x0B}}));
        ASSERT_FALSE(wide.empty());
        EXPECT_EQ(wide[0], 4u);
        EXPECT_EQ(wide[4], 142u);
        const Words minimum = CodeOfFunction({0x7E}, {0x7E}, Cat({Bytes{0x20, 0x00, 0x42}, S(-2147483648LL), Bytes{0x7D, 0x0B}}));
        ASSERT_FALSE(minimum.empty());
        EXPECT_EQ(minimum[4], 143u);
        EXPECT_EQ(CodeOfFunction({0x7E}, {0x7E}, Cat({Bytes{0x20, 0x00, 0x42}, S(-2147483647LL), Bytes{0x7D, 0x0B}})),
                  (Words{249, 1, 0, 2147483647u, 38, 1}));
        // Reinterpreting a constant leaves a constant of the new type.
        EXPECT_EQ(CodeOfFunction({}, {0x7D}, {0x41, 0x05, 0xBE, 0x0B}), (Words{3, 0, 5, 37}));
    }

    TEST(WasmValidatorCode, ComparisonsFuseWithBranches)
    {
        // block: local 0 < local 1 -> br_if 0: one compare-and-branch to the block's end.
        EXPECT_EQ(CodeOfFunction({0x7F, 0x7F}, {}, {0x02, 0x40, 0x20, 0x00, 0x20, 0x01, 0x48, 0x0D, 0x00, 0x0B, 0x0B}),
                  (Words{18, 0, 1, 4, 37}));
        // local 0 == 0 -> if: branch past the then part when the local is not zero.
        EXPECT_EQ(CodeOfFunction({0x7F}, {}, {0x20, 0x00, 0x45, 0x04, 0x40, 0x0B, 0x0B}), (Words{27, 0, 0, 4, 37}));
        // br_if with a constant value for its label: a skip around the move and the branch.
        const Words moved = CodeOfFunction(
            {0x7F}, {0x7F}, {0x02, 0x7F, 0x41, 0x07, 0x20, 0x00, 0x0D, 0x00, 0x1A, 0x41, 0x01, 0x0B, 0x0B});
        ASSERT_GE(moved.size(), 3u);
        EXPECT_EQ(moved[0], 11u);
        EXPECT_EQ(moved[1], 0u);
        EXPECT_EQ(moved[3], 3u);
        EXPECT_EQ(moved[6], 8u);
    }

    TEST(WasmValidatorCode, BranchTablesAndCalls)
    {
        // Three block targets and a default, values in place: four direct target words.
        const Words table = CodeOfFunction({0x7F}, {}, {0x02, 0x40, 0x02, 0x40, 0x02, 0x40, 0x20, 0x00, 0x0E, 0x03, 0x00,
                                                        0x01, 0x02, 0x02, 0x0B, 0x0B, 0x0B, 0x0B});
        ASSERT_EQ(table.size(), 8u);
        EXPECT_EQ(table[0], 13u);
        EXPECT_EQ(table[2], 3u);
        for (int i = 3; i < 7; ++i)
            EXPECT_EQ(table[i], 7u);
        // A target whose values need moves (the function's own label) gets a trampoline.
        const Words trampoline = CodeOfFunction({0x7F}, {0x7F}, {0x02, 0x7F, 0x41, 0x09, 0x20, 0x00, 0x0E, 0x01, 0x00,
                                                                 0x01, 0x0B, 0x0B});
        ASSERT_GE(trampoline.size(), 6u);
        EXPECT_EQ(trampoline[0], 13u);
        EXPECT_NE(trampoline[5], 0u);
        // Arguments are placed in the slots where the callee's frame begins.
        EXPECT_EQ(CodeOfFunction({0x7F, 0x7F}, {}, {0x20, 0x00, 0x41, 0x05, 0x10, 0x00, 0x0B}),
                  (Words{0, 2, 0, 3, 3, 5, 39, 0, 2, 37}));
        // A tail call ends the code: nothing follows it.
        EXPECT_EQ(CodeOfFunction({}, {}, {0x12, 0x00, 0x0B}), (Words{43, 0, 0}));
    }

    TEST(WasmValidatorCode, BranchTableTargetsShareTrampolines)
    {
        // Four words name the function's label, whose value needs a move: one trampoline serves all.
        const Words code = CodeOfFunction({0x7F}, {0x7F}, {0x02, 0x7F, 0x41, 0x09, 0x20, 0x00, 0x0E, 0x03, 0x01, 0x01, 0x01,
                                                           0x01, 0x0B, 0x0B});
        ASSERT_GE(code.size(), 11u);
        for (int i = 3; i < 7; ++i)
            EXPECT_EQ(code[i], 7u);
        EXPECT_EQ(code[7], 3u);
        EXPECT_EQ(code[10], 37u);
    }

    TEST(WasmValidatorErrors, HostileBodiesStayLinear)
    {
        // Patterns that a scan of the whole operand stack per instruction would make quadratic:
        // each must be judged promptly (the test's time limit would catch a quadratic pass).
        constexpr int N = 200000;
        Bytes copies;
        for (int i = 0; i < N; ++i)
            copies.insert(copies.end(), {0x41, 0x00});
        for (int i = 0; i < N; ++i)
            copies.insert(copies.end(), {0x20, 0x00, 0x20, 0x00, 0x21, 0x00});
        copies.push_back(0x0B);
        EXPECT_EQ(Refusal({0x7F}, {}, copies), "type mismatch: values remaining on stack at end of block");

        Bytes blocks;
        for (int i = 0; i < N; ++i)
            blocks.insert(blocks.end(), {0x20, 0x00, 0x02, 0x40});
        for (int i = 0; i < N; ++i)
            blocks.insert(blocks.end(), {0x0B, 0x1A});
        blocks.push_back(0x0B);
        EXPECT_EQ(Refusal({0x7F}, {}, blocks), "");

        // A branch table of many labels to a target of many values.
        Bytes results(1000, 0x7F);
        Bytes table = {0x02, 0x01};
        for (int i = 0; i < 1000; ++i)
            table.insert(table.end(), {0x41, 0x01});
        table.insert(table.end(), {0x20, 0x00, 0x0E});
        AppendU(table, N);
        for (int i = 0; i <= N; ++i)
            table.push_back(0x00);
        table.insert(table.end(), {0x0B, 0x0B});
        const Bytes bytes = Cat({Header(), Section(1, Vec({FuncType({0x7F}, results), FuncType({}, results)})), Section(3, Vec({U(0)})),
                                 Section(10, Vec({Body(NoLocals(), table)}))});
        EXPECT_EQ(RefusalOf(bytes), "");
    }

    TEST(WasmValidatorCode, ExceptionTables)
    {
        // A try_table clause aimed at the function's own label: a shared return after the code.
        const CompileResult result = Function({}, {}, {0x1F, 0x40, 0x01, 0x02, 0x00, 0x0B, 0x0B});
        ASSERT_TRUE(result.module) << result.error;
        EXPECT_EQ(CodeOf(result), (Words{37, 37}));
        const FunctionCode& code = result.module->code[0];
        ASSERT_EQ(code.handlers.Count(), 1u);
        ASSERT_EQ(code.clauses.Count(), 1u);
        EXPECT_EQ(code.clauses[0].kind, 2);
        EXPECT_EQ(code.clauses[0].target, 1u);
        EXPECT_EQ(code.holdsReferences, 1);

        // A legacy try with two catches and a catch_all: one handler of three clauses.
        const Bytes tags = Section(13, Vec({Bytes{0x00, 0x00}}));
        const CompileResult legacy = Function(
            {}, {}, {0x06, 0x40, 0x01, 0x07, 0x00, 0x07, 0x00, 0x19, 0x0B, 0x0B}, tags);
        ASSERT_TRUE(legacy.module) << legacy.error;
        const FunctionCode& legacyCode = legacy.module->code[0];
        ASSERT_EQ(legacyCode.handlers.Count(), 1u);
        ASSERT_EQ(legacyCode.handlers[0].clauseCount, 3u);
        for (const ClauseEntry& clause : legacyCode.clauses)
        {
            EXPECT_EQ(clause.exceptionSlot, 0u);
            EXPECT_EQ(clause.firstValueSlot, 1u);
        }
        EXPECT_EQ(legacyCode.clauses[0].kind, 0);
        EXPECT_EQ(legacyCode.clauses[2].kind, 2);

        // delegate names a label outside its try: the search goes on at the innermost try around
        // that label (the outer try, whether named itself or through the block), or leaves the
        // function for the function's label.
        struct DelegateCase
        {
            uint8_t label;
            uint32_t target;
        };
        for (const DelegateCase c : {DelegateCase{1, 1}, DelegateCase{0, 1}, DelegateCase{2, 0xFFFFFFFFu}})
        {
            const CompileResult delegating = Function(
                {}, {}, {0x06, 0x40, 0x02, 0x40, 0x06, 0x40, 0x01, 0x18, c.label, 0x0B, 0x19, 0x0B, 0x0B});
            ASSERT_TRUE(delegating.module) << delegating.error;
            const FunctionCode& code = delegating.module->code[0];
            ASSERT_EQ(code.handlers.Count(), 2u);
            EXPECT_EQ(code.handlers[0].delegate, 1);
            EXPECT_EQ(code.handlers[0].delegateTarget, c.target) << "label " << int(c.label);
            EXPECT_EQ(code.handlers[1].clauseCount, 1u);
        }
    }

    TEST(WasmValidatorCode, MemoryForms)
    {
        // i64.load32_u of memory 0 is the i32.load access; load32_s its own.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7E}, {0x20, 0x00, 0x35, 0x02, 0x04, 0x0B}, Memory32()),
                  (Words{73, 1, 0, 4, 38, 1}));
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7E}, {0x20, 0x00, 0x34, 0x02, 0x00, 0x0B}, Memory32())[0], 77u);
        // A 64-bit memory uses the general form with the offset split in two words.
        const Words wide = CodeOfFunction({0x7E}, {0x7F}, Cat({Bytes{0x20, 0x00, 0x28, 0x02}, U(0x100000000ull), Bytes{0x0B}}),
                                          Memories({Bytes{0x04, 0x01}}));
        EXPECT_EQ(wide, (Words{84, 4, 1, 0, 0, 1, 0, 38, 1}));
        // v128.const is its own opcode; v128.store has no destination word.
        const Words simd = CodeOfFunction({0x7F}, {}, Cat({Bytes{0x20, 0x00, 0xFD, 0x0C}, Bytes(16, 0x11),
                                                           Bytes{0xFD, 0x0B, 0x04, 0x00, 0x0B}}),
                                          Memory32());
        ASSERT_GE(simd.size(), 14u);
        EXPECT_EQ(simd[0], 5u);
        EXPECT_EQ(simd[2], 0x11111111u);
        EXPECT_EQ(simd[6], 265u);
        EXPECT_EQ(simd[7], 11u);
        EXPECT_EQ(simd[8], 0u);
        EXPECT_EQ(simd[9], 2u);
        // i64.atomic.rmw8.add_u: op 0, size 1, an i64 result.
        const Words atomic = CodeOfFunction({0x7F, 0x7E}, {0x7E}, {0x20, 0x00, 0x20, 0x01, 0xFE, 0x22, 0x00, 0x00, 0x0B},
                                            Memories({Bytes{0x03, 0x01, 0x01}}));
        EXPECT_EQ(atomic, (Words{94, 2, 0, 1, 0, 1, 0, 0, 0, 38, 2}));
    }

    TEST(WasmValidatorCode, BlocksCarryValuesInTheirSlots)
    {
        // if/else with a result: each part puts its value into the frame's slot and the join reads it.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7F}, {0x20, 0x00, 0x04, 0x7F, 0x41, 0x01, 0x05, 0x41, 0x02, 0x0B, 0x0B}),
                  (Words{11, 0, 8, 3, 1, 1, 8, 11, 3, 1, 2, 38, 1}));
        // A block parameter read from a local is copied into the block's slot first.
        EXPECT_EQ(CodeOfFunction({0x7F}, {0x7F}, {0x20, 0x00, 0x02, 0x00, 0x41, 0x01, 0x6A, 0x0B, 0x0B}),
                  (Words{0, 1, 0, 229, 1, 1, 1, 38, 1}));
        // A loop's branch goes back to its start, after the entry moves.
        const Words loop = CodeOfFunction({0x7F}, {}, {0x03, 0x40, 0x20, 0x00, 0x0D, 0x00, 0x0B, 0x0B});
        EXPECT_EQ(loop, (Words{12, 0, 0, 37}));
    }

    TEST(WasmValidatorCode, DeadCodeEmitsNothing)
    {
        // After br, a block (with an else part) is checked but writes no words.
        EXPECT_EQ(CodeOfFunction({0x7F}, {}, {0x02, 0x40, 0x0C, 0x00, 0x20, 0x00, 0x04, 0x40, 0x41, 0x01, 0x1A, 0x05,
                                              0x41, 0x02, 0x1A, 0x0B, 0x0B, 0x0B}),
                  (Words{8, 2, 37}));
        // Unreachable code pops bottoms that match anything.
        EXPECT_EQ(RefusalOf(OneFunction(FuncType({}, {0x7F}), NoLocals(), {0x00, 0x6A, 0x0B})), "");
    }

    struct RefusalCase
    {
        Bytes params;
        Bytes results;
        Bytes code;
        Bytes before;
        Bytes after;
        const char* refusal;
    };

    TEST(WasmValidatorErrors, Messages)
    {
        const Bytes tags = Section(13, Vec({Bytes{0x00, 0x00}}));
        const Bytes dataCount = Section(12, U(1));
        const Bytes funcrefTable = Section(4, Vec({Bytes{0x70, 0x00, 0x01}}));
        const RefusalCase cases[] = {
            {{}, {0x7F}, {0x02, 0x7F, 0x41, 0x01, 0x41, 0x02, 0x0B, 0x0B}, {}, {},
             "type mismatch: values remaining on stack at end of block"},
            {{}, {0x7F}, {0x42, 0x01, 0x0B}, {}, {}, "type mismatch: block expects i32, found i64"},
            {{}, {}, {0x6A, 0x0B}, {}, {}, "type mismatch: not enough operands"},
            {{}, {}, {0x41, 0x01, 0x42, 0x01, 0x6A, 0x0B}, {}, {}, "type mismatch: expected i32, found i64"},
            {{}, {}, {0x0B, 0x01}, {}, {}, "section size mismatch"},
            {{}, {}, {0x01}, {}, {}, "unexpected end"},
            {{}, {}, {0xD3, 0x0B}, {}, {}, "illegal opcode 211"},
            {{}, {}, {0xFB, 0x0B}, {}, {}, "illegal opcode 251"},
            {{}, {}, {0x05, 0x0B}, {}, {}, "else without if"},
            {{}, {}, {0x0C, 0x01, 0x0B}, {}, {}, "unknown label"},
            {{}, {}, {0x06, 0x40, 0x19, 0x07, 0x00, 0x0B, 0x0B}, tags, {}, "catch without try"},
            {{}, {}, {0x06, 0x40, 0x07, 0x00, 0x18, 0x00, 0x0B}, tags, {}, "delegate without try"},
            {{}, {}, {0x06, 0x40, 0x19, 0x02, 0x40, 0x09, 0x00, 0x0B, 0x0B, 0x0B}, tags, {}, "invalid rethrow label"},
            {{}, {}, {0x06, 0x40, 0x19, 0x09, 0x00, 0x0B, 0x0B}, tags, {}, ""},
            {{0x70, 0x70, 0x7F}, {0x70}, {0x20, 0x00, 0x20, 0x01, 0x20, 0x02, 0x1B, 0x0B}, {}, {},
             "type mismatch: select without a type of references"},
            {{0x70, 0x70, 0x7F}, {0x70}, {0x20, 0x00, 0x20, 0x01, 0x20, 0x02, 0x1C, 0x01, 0x70, 0x0B}, {}, {}, ""},
            {{0x7F, 0x7E, 0x7F}, {0x7F}, {0x20, 0x00, 0x20, 0x01, 0x20, 0x02, 0x1B, 0x0B}, {}, {},
             "type mismatch: select of different types"},
            {{}, {}, {0xD2, 0x00, 0x1A, 0x0B}, {}, {}, "undeclared function reference"},
            {{0x7F}, {0x7F}, {0x20, 0x00, 0x28, 0x03, 0x00, 0x0B}, Memory32(), {},
             "alignment must not be larger than natural"},
            {{0x7F}, {0x7F}, {0x20, 0x00, 0x28, 0x40, 0x01, 0x00, 0x0B}, Memory32(), {}, "unknown memory"},
            {{0x7F}, {0x7F}, {0x20, 0x00, 0x28, 0x80, 0x01, 0x00, 0x0B}, Memory32(), {}, "malformed memop flags"},
            {{}, {}, {0x41, 0x00, 0x41, 0x00, 0x41, 0x00, 0xFC, 0x08, 0x00, 0x00, 0x0B},
             Cat({Memory32()}), {}, "data count section required"},
            {{}, {}, {0xFC, 0x09, 0x01, 0x0B}, Memory32(), dataCount, "unknown data segment"},
            {{}, {}, {0xFC, 0x12, 0x0B}, {}, {}, "illegal opcode 0xFC 18"},
            {{}, {}, {0xFC, 0x0D, 0x00, 0x0B}, {}, {}, "unknown elem segment"},
            {{0x7F}, {0x7F}, {0x20, 0x00, 0xFE, 0x10, 0x01, 0x00, 0x0B}, Memory32(), {},
             "atomic alignment must be natural"},
            {{0x7F}, {0x7F}, {0x20, 0x00, 0xFE, 0x10, 0x03, 0x00, 0x0B}, Memory32(), {},
             "alignment must not be larger than natural"},
            {{}, {}, {0xFE, 0x03, 0x01, 0x0B}, {}, {}, "malformed atomic.fence"},
            {{}, {}, {0xFE, 0x04, 0x0B}, {}, {}, "illegal opcode 0xFE 4"},
            {{0x7B}, {0x7F}, {0x20, 0x00, 0xFD, 0x15, 0x10, 0x0B}, {}, {}, "invalid lane index"},
            {{0x7B, 0x7E}, {0x7B}, {0x20, 0x00, 0x20, 0x01, 0xFD, 0x1E, 0x01, 0x0B}, {}, {}, ""},
            {{0x7B}, {0x7B}, Cat({Bytes{0x20, 0x00, 0x20, 0x00, 0xFD, 0x0D}, Bytes(15, 0x00), Bytes{0x1F, 0x0B}}), {}, {}, ""},
            {{0x7B}, {0x7B}, Cat({Bytes{0x20, 0x00, 0x20, 0x00, 0xFD, 0x0D}, Bytes(15, 0x00), Bytes{0x20, 0x0B}}), {}, {},
             "invalid lane index"},
            {{0x7F}, {0x7B}, {0x20, 0x00, 0xFD, 0x00, 0x05, 0x00, 0x0B}, Memory32(), {},
             "alignment must not be larger than natural"},
            {{0x7F}, {0x7B}, {0x20, 0x00, 0xFD, 0x07, 0x01, 0x00, 0x0B}, Memory32(), {},
             "alignment must not be larger than natural"},
            {{}, {}, {0xFD, 0x9A, 0x01, 0x0B}, {}, {}, "illegal opcode 0xFD 154"},
            {{}, {}, {0xFD, 0x94, 0x02, 0x0B}, {}, {}, "illegal opcode 0xFD 276"},
            {{0x7F}, {}, {0x20, 0x00, 0x41, 0x00, 0xFC, 0x0E, 0x00, 0x00, 0x0B}, funcrefTable, {},
             "type mismatch: not enough operands"},
        };
        for (const RefusalCase& c : cases)
        {
            EXPECT_EQ(Refusal(c.params, c.results, c.code, c.before, c.after), c.refusal) << "case " << (&c - cases);
        }
    }

    TEST(WasmValidatorErrors, OffsetsAreAbsolute)
    {
        // Header 8, type section 6, function section 4, code section id, size, count, body size and
        // local count: the opcode is byte 23, and the error is reported just after it.
        EXPECT_EQ(Function({}, {}, {0xD3, 0x0B}).error, "illegal opcode 211 @+24");
        // A type mismatch is noticed after the instruction that pops.
        EXPECT_EQ(Function({}, {}, {0x42, 0x00, 0x45, 0x0B}).error, "type mismatch: expected i32, found i64 @+26");
    }

    TEST(WasmValidatorErrors, Locals)
    {
        // 50000 locals with the parameter validate; 50001 do not.
        const Bytes fits = Cat({U(1), U(49999), Bytes{0x7F}});
        EXPECT_EQ(Refusal({0x7F}, {}, {0x0B}, {}, {}, fits), "");
        const Bytes over = Cat({U(1), U(50000), Bytes{0x7F}});
        EXPECT_EQ(Refusal({0x7F}, {}, {0x0B}, {}, {}, over), "too many locals");
        // More declarations than bytes.
        EXPECT_EQ(Refusal({}, {}, {0x0B}, {}, {}, U(50)), "unexpected end of section or function");
        // A non-nullable local is unreadable before it is set, and a set inside a block ends with it.
        const Bytes refFunc = Cat({U(1), U(1), Bytes{0x64, 0x70}});
        EXPECT_EQ(Refusal({}, {}, {0x20, 0x00, 0x1A, 0x0B}, {}, {}, refFunc), "uninitialized local");
        const Bytes declareFunction = Section(9, Vec({Cat({Bytes{0x03, 0x00}, Vec({U(0)})})}));
        EXPECT_EQ(Refusal({}, {}, {0x02, 0x40, 0xD2, 0x00, 0x21, 0x00, 0x0B, 0x20, 0x00, 0x1A, 0x0B}, {}, declareFunction,
                          refFunc),
                  "uninitialized local");
        EXPECT_EQ(Refusal({}, {}, {0xD2, 0x00, 0x21, 0x00, 0x20, 0x00, 0x1A, 0x0B}, {}, declareFunction, refFunc), "");
        // The slots: (i32, v128, i64) take 0, 1 and 3; the first operand slot is 4.
        const CompileResult slots = Function({0x7F, 0x7B, 0x7E}, {0x7E}, {0x20, 0x02, 0x42, 0x01, 0x7E, 0x0B});
        ASSERT_TRUE(slots.module) << slots.error;
        EXPECT_EQ(CodeOf(slots), (Words{4, 5, 1, 0, 144, 4, 3, 5, 38, 4}));
        EXPECT_EQ(slots.module->code[0].localSlots, 4u);
    }
}
}
