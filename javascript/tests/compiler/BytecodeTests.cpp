/*
 * Checks the parts that hold and describe compiled code: the opcode table, the disassembler, the
 * constant, name and node tables of a FunctionCode, its position records and the SwitchTable. Code
 * is a flat row of 32-bit words in which an opcode is followed by its operands, and operands such
 * as constants and names are indexes handed out by the Add methods. Several tests walk a local
 * table of cases against literal results, so renumbering an opcode or a table entry shows up here.
 * No test runs the code; a Runtime is made where strings are needed.
 */
#include "javascript/compiler/Bytecode.h"

#include "javascript/compiler/FunctionCode.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace javascript
{
    namespace bytecode_tests
    {
    namespace
    {
        constexpr uint32_t Op(Opcode opcode) { return static_cast<uint32_t>(opcode); }
        // The operand word for an absent register; the disassembler writes it as "-", so it can't
        // be mistaken for r0.
        constexpr uint32_t NoRegister = 0xFFFFFFFFu;

        // The binary opcodes follow the order of BinaryOperator at a fixed distance of 49, so one
        // can be computed from the other. These four samples stop the build if either enum shifts
        // at those points; operators between them are not compared.
        static_assert(Op(Opcode::ADD) == 49 + static_cast<uint32_t>(BinaryOperator::Add));
        static_assert(Op(Opcode::BIT_XOR) == 49 + static_cast<uint32_t>(BinaryOperator::BitwiseXor));
        static_assert(Op(Opcode::IN) == 49 + static_cast<uint32_t>(BinaryOperator::In));
        static_assert(Op(Opcode::INSTANCEOF) == 49 + static_cast<uint32_t>(BinaryOperator::InstanceOf));
    }

    TEST(JavaScriptBytecode, TheOpcodeTableNamesEveryOpcodeWithKnownOperandKinds)
    {
        struct Case
        {
            Opcode opcode;
            const char* name;
            // Counted in words with the opcode itself included: POP_SCOPE has no operands and is 1
            // long, CALL has five and is 6 long.
            uint32_t length;
        };
        const Case cases[] = {
            {Opcode::MOVE, "MOVE", 3},
            {Opcode::POP_SCOPE, "POP_SCOPE", 1},
            {Opcode::EVALUATE, "EVALUATE", 3},
            {Opcode::JUMP, "JUMP", 2},
            {Opcode::JUMP_IF_STRICT_NOT_EQUAL_INTEGER, "JUMP_IF_STRICT_NOT_EQUAL_INTEGER", 4},
            {Opcode::JUMP_OUT, "JUMP_OUT", 2},
            {Opcode::CALL, "CALL", 6},
            {Opcode::BUILTIN, "BUILTIN", 6},
            {Opcode::CALL_REGISTERS, "CALL_REGISTERS", 8},
            {Opcode::GET_PROPERTY_FOR_INTRINSIC, "GET_PROPERTY_FOR_INTRINSIC", 5},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(std::string(OpcodeTable[Op(c.opcode)].name), c.name);
            EXPECT_EQ(InstructionLength(Op(c.opcode)), c.length) << c.name;
        }
        // OpcodeCount is the first number past the table. Length 0 means "not an opcode", so a
        // loop that steps by the length must test for it or it would stay in place.
        EXPECT_EQ(InstructionLength(OpcodeCount), 0u);
        EXPECT_EQ(InstructionLength(0xFFFFFFFFu), 0u);

        // One letter for each operand kind the table may use. A new kind in the opcode table has
        // to be added here as well.
        const std::string known = "roitcnNlpaTedsub";
        for (uint32_t i = 0; i < OpcodeCount; ++i)
        {
            // The operands field is a zero-terminated string, so an opcode without operands gives
            // an empty loop.
            for (const char* kind = OpcodeTable[i].operands; *kind != 0; ++kind)
                EXPECT_NE(known.find(*kind), std::string::npos) << OpcodeTable[i].name;
            // Comparing each name with those before it covers each pair once. The std::string on
            // the left makes this a comparison of text, not of pointers.
            for (uint32_t j = 0; j < i; ++j)
                EXPECT_NE(std::string(OpcodeTable[i].name), OpcodeTable[j].name);
        }
    }

    TEST(JavaScriptBytecode, BuiltinOperationsAndIntrinsicNamesAreFoundByName)
    {
        // The lookup goes both ways: a name gives its number or -1, and a number gives its name or
        // null. Operation 7 has a name and 8 has none, so an added operation changes the last
        // line.
        EXPECT_EQ(FindBuiltinOperation(core::StringView("ArgumentCount")), 6);
        EXPECT_EQ(FindBuiltinOperation(core::StringView("Call")), -1);
        EXPECT_EQ(std::string(BuiltinOperationName(7)), "ThrowTypeError");
        EXPECT_EQ(BuiltinOperationName(8), nullptr);

        struct Case
        {
            const char* name;
            // A name used as a plain function and the same name used as a method are separate
            // entries: isFinite is 1 as a function and 39 as a method, while floor exists only as
            // a method and Number only as a function.
            bool asMethod;
            int32_t entry;
        };
        const Case cases[] = {
            {"Number", false, 0}, {"isFinite", false, 1}, {"isFinite", true, 39}, {"floor", false, -1},
            {"floor", true, 13},  {"hasOwnProperty", true, 44}, {"Number", true, -1}, {"toString", true, -1},
        };
        for (const Case& c : cases)
            EXPECT_EQ(FindIntrinsicName(core::StringView(c.name), c.asMethod), c.entry) << c.name;
    }

    TEST(JavaScriptBytecode, TheDisassemblerWritesEveryOperandKindAndSurvivesBadCode)
    {
        Runtime runtime;
        FunctionCode code;
        // Each Add call returns the index of its entry, and the words below use these results as
        // operands rather than fixed numbers.
        const uint32_t half = code.AddNumberConstant(1.5);
        const uint32_t text = code.AddStringConstant(runtime.Intern(core::StringView("hi")).Get());
        const uint32_t big = code.AddConstant(Value(BigIntFromInt64(-12)));
        const uint32_t x = code.AddName(runtime.Intern(core::StringView("x")).Get());
        const uint32_t cache = code.AddNameCache();
        // The last two items are broken on purpose: 200 is written as a bare word because it names
        // no instruction, and GET_PROPERTY ends the array before its operands are complete.
        const uint32_t words[] = {
            Op(Opcode::LOAD_CONSTANT), 0, half,
            Op(Opcode::LOAD_CONSTANT), 1, text,
            Op(Opcode::LOAD_CONSTANT), 2, big,
            Op(Opcode::LOAD_INTEGER), 3, static_cast<uint32_t>(-7),
            Op(Opcode::GET_NAME), 4, x, cache,
            Op(Opcode::CALL), 5, 4, NoRegister, 0, 2,
            Op(Opcode::BUILTIN), 6, static_cast<uint32_t>(BuiltinOperation::ArgumentCount), NoRegister, NoRegister,
            NoRegister,
            Op(Opcode::GET_SCOPED), 7, 1, 2, x,
            Op(Opcode::JUMP_IF_LESS_INTEGER), 3, 10, 0,
            Op(Opcode::SWITCH), 3, 0,
            Op(Opcode::PUSH_SCOPE), 0,
            Op(Opcode::MAKE_CLOSURE), 8, 0,
            Op(Opcode::RETURN), 5,
            200,
            Op(Opcode::GET_PROPERTY), 0, 1,
        };
        for (uint32_t word : words)
            code.words.PushBack(word);
        // The number at the left is the word index in decimal: CALL starts at 16 and takes 6
        // words, so BUILTIN starts at 22. The integer -7 is stored as an unsigned word and must
        // come back signed. After the unknown word at 47 the listing goes on with the very next
        // word, 48.
        const std::string expected =
            "0000  LOAD_CONSTANT r0, 1.5\n"
            "0003  LOAD_CONSTANT r1, \"hi\"\n"
            "0006  LOAD_CONSTANT r2, -12n\n"
            "0009  LOAD_INTEGER r3, -7\n"
            "0012  GET_NAME r4, \"x\", ncache0\n"
            "0016  CALL r5, r4, -, r0, 2\n"
            "0022  BUILTIN r6, ArgumentCount, -, -, -\n"
            "0028  GET_SCOPED r7, depth1, slot2, \"x\"\n"
            "0033  JUMP_IF_LESS_INTEGER r3, 10, @0\n"
            "0037  SWITCH r3, table0\n"
            "0040  PUSH_SCOPE layout0\n"
            "0042  MAKE_CLOSURE r8, node0\n"
            "0045  RETURN r5\n"
            "0047  .word 200\n"
            "0048  GET_PROPERTY r0, r1 (truncated)\n";
        EXPECT_EQ(std::string(Disassemble(code).Data()), expected);

        // Without the record, indexes stand for themselves; out-of-range ones too.
        const uint32_t loose[] = {Op(Opcode::LOAD_CONSTANT), 0, 9, Op(Opcode::SET_NAME), 4, 1, 0};
        EXPECT_EQ(std::string(DisassembleWords(loose, 7, nullptr).Data()),
                  "0000  LOAD_CONSTANT r0, const9\n0003  SET_NAME name4, r1, ncache0\n");
        // The record holds three constants, so index 9 is past their end even with the record
        // given. The count of 3 words stops the listing before SET_NAME.
        EXPECT_EQ(std::string(DisassembleWords(loose, 3, &code).Data()), "0000  LOAD_CONSTANT r0, const9\n");
        EXPECT_EQ(std::string(DisassembleWords(loose, 0, nullptr).Data()), "");
    }

    // 2^12 numbers whose bits have two equal halves, so one hash under the integer mix (each half
    // mixed, the two combined by exclusive or), as a script's literals or case values could be:
    // under the key their hashes spread, and each is still one constant and one case.
    TEST(JavaScriptBytecode, NumbersOfOneUnkeyedHashSpreadInTheSideTables)
    {
        FunctionCode code;
        SwitchTable cases;
        // Holds the distinct hashes under the key; its size at the end tells how well they spread.
        std::set<uint32_t> keyed;
        std::vector<double> numbers;
        for (uint64_t k = 0; k < 4096; ++k)
        {
            // For k from 0 to 4095 the half runs from 0x40100000 to 0x41101FFD. As the upper word
            // of a double that gives finite values from a little over 4 to about 264,000, and the
            // lower word leaves a fraction in each. None is NaN or an integer, so none can land in
            // the switch table's dense part.
            const uint64_t half = 0x40100000u + k * 0x1003u;
            const uint64_t bits = half << 32 | half;
            // Guards the premise: zero has two equal halves too, so the hashes must match. If the
            // integer mix changed, the rest of the test would no longer exercise colliding
            // numbers.
            ASSERT_EQ(core::HashUInt64(bits), core::HashUInt64(0));
            double number;
            // Copies the bit pattern. A plain conversion would turn the integer's value into a
            // double and lose the chosen halves.
            std::memcpy(&number, &bits, sizeof number);
            numbers.push_back(number);
            keyed.insert(core::HashKey<NumberBitsKey>::Hash(NumberBitsKey{bits}));
            EXPECT_EQ(code.AddNumberConstant(number), k);
            cases.AddNumber(number, static_cast<int32_t>(k));
        }
        // Among 4096 random 32-bit hashes two agree with a chance of about 1 in 500.
        EXPECT_GE(keyed.size(), numbers.size() - 4);
        // Runs after the tables are full: adding a number again must return its old index instead
        // of a new entry, and the switch must still find its own target.
        for (uint64_t k = 0; k < numbers.size(); ++k)
        {
            EXPECT_EQ(code.AddNumberConstant(numbers[k]), k);
            EXPECT_EQ(cases.Lookup(Value::Number(numbers[k])), static_cast<int32_t>(k));
        }
    }

    TEST(JavaScriptBytecode, SideTablesEnterEachConstantNameAndNodeOnce)
    {
        Runtime runtime;
        FunctionCode code;
        // Constants are told apart by their bits, not by ==. With == the two zeros would merge
        // into one, and NaN, which is unequal to itself, would get a new entry on each call.
        EXPECT_EQ(code.AddNumberConstant(0), 0u);
        EXPECT_EQ(code.AddNumberConstant(-0.0), 1u) << "0 and -0 are two constants";
        EXPECT_EQ(code.AddNumberConstant(0), 0u);
        EXPECT_EQ(code.AddNumberConstant(NAN), 2u);
        EXPECT_EQ(code.AddNumberConstant(NAN), 2u);
        StringRef a = runtime.Intern(core::StringView("a"));
        // Strings continue the numbering of the numbers, since both kinds share one constant
        // table.
        EXPECT_EQ(code.AddStringConstant(a.Get()), 3u);
        EXPECT_EQ(code.AddStringConstant(a.Get()), 3u);
        // Names have a table of their own, so "a" is constant 3 and also name 0.
        EXPECT_EQ(code.AddName(a.Get()), 0u);
        EXPECT_EQ(code.AddName(runtime.Intern(core::StringView("b")).Get()), 1u);
        EXPECT_EQ(code.AddName(a.Get()), 0u);
        Node first;
        Node second;
        // Nodes are matched by address: two nodes built alike still get two entries.
        EXPECT_EQ(code.AddNode(&first), 0u);
        EXPECT_EQ(code.AddNode(&second), 1u);
        EXPECT_EQ(code.AddNode(&first), 0u);
        EXPECT_EQ(code.AddNameCache(), 0u);
        // One AddNameCache call fills both nameCacheHops and nameCaches, so the same index serves
        // both.
        EXPECT_EQ(code.nameCacheHops[0].hops, -1);
        EXPECT_EQ(code.nameCacheHops[0].index, 0);
        EXPECT_EQ(code.nameCaches.Count(), 1u);
        EXPECT_EQ(code.AddPropertyCache(), 0u);
        EXPECT_EQ(code.propertyCaches[0].kind, 0);
        // Unset means -1 here, because 0 is a real register or layout index.
        EXPECT_EQ(code.thisRegister, -1);
        EXPECT_EQ(code.environmentLayout, -1);
        EXPECT_EQ(code.completionRegister, -1);
    }

    TEST(JavaScriptBytecode, PositionsFindTheNodeCompiledAtAWordIndex)
    {
        FunctionCode code;
        // With no positions recorded the answer is null, not a failure.
        EXPECT_EQ(code.NodeAt(0), nullptr);
        Node first;
        Node second;
        Node third;
        // Entries are added by rising word index, and each holds from its index up to the next
        // entry. Word 7 thus belongs to the entry at 3, words before 3 to none, and of two entries
        // at 8 the later one wins.
        code.positions.PushBack(PositionEntry{3, &first});
        code.positions.PushBack(PositionEntry{8, &second});
        code.positions.PushBack(PositionEntry{8, &third});
        struct Case
        {
            uint32_t wordIndex;
            const Node* node;
        };
        const Case cases[] = {
            {0, nullptr}, {2, nullptr}, {3, &first}, {7, &first}, {8, &third}, {0xFFFFFFFFu, &third},
        };
        for (const Case& c : cases)
            EXPECT_EQ(code.NodeAt(c.wordIndex), c.node) << c.wordIndex;
    }

    TEST(JavaScriptBytecode, SwitchTablesSendEachValueToItsFirstCase)
    {
        Runtime runtime;
        SwitchTable table;
        table.AddNumber(1, 10);
        table.AddNumber(1, 11);  // a duplicate case: the first one wins
        table.AddNumber(NAN, 12);
        table.AddNumber(-0.0, 13);
        table.AddNumber(0, 14);  // the same dense entry as -0
        table.AddNumber(1023, 15);
        table.AddNumber(1024, 16);
        table.AddNumber(1.5, 17);
        table.AddNumber(-1, 18);
        table.AddString(runtime.Intern(core::StringView("a")).Get(), 19);
        table.AddString(runtime.NewString(core::StringView("a")).Get(), 20);
        table.AddString(runtime.Intern(core::StringView("b")).Get(), 21);
        // Small non-negative integers index an array that reaches to the highest such case: 1023
        // makes it 1024 long. The three counted numbers are 1024, 1.5 and -1; the NaN case is not
        // kept, as a switch compares with strict equality and NaN equals nothing. The two strings
        // are "a" and "b", since the second "a" matches the first by content.
        EXPECT_EQ(table.Dense().Count(), 1024u);
        EXPECT_EQ(table.NumberCount(), 3u);
        EXPECT_EQ(table.StringCount(), 2u);

        struct Case
        {
            const char* name;
            Value value;
            // The number given when the case was added, or -1 when no case matches. An unfilled
            // dense entry such as 5 must give -1 as well.
            int32_t target;
        };
        const Case cases[] = {
            {"1", Value::Number(1), 10},
            {"0", Value::Number(0), 13},
            {"-0", Value::Number(-0.0), 13},
            {"1023", Value::Number(1023), 15},
            {"1024", Value::Number(1024), 16},
            {"1.5", Value::Number(1.5), 17},
            {"-1", Value::Number(-1), 18},
            {"a hole", Value::Number(5), -1},
            {"NaN", Value::Number(NAN), -1},
            {"infinity", Value::Number(INFINITY), -1},
            {"a string equal by content", Value(runtime.NewString(core::StringView("a"))), 19},
            {"b", Value(runtime.Intern(core::StringView("b"))), 21},
            {"no case", Value(runtime.Intern(core::StringView("c"))), -1},
            {"the string of a number", Value(runtime.Intern(core::StringView("1"))), -1},
            {"true", Value::Boolean(true), -1},
            {"undefined", Value(), -1},
        };
        for (const Case& c : cases)
            EXPECT_EQ(table.Lookup(c.value), c.target) << c.name;

        // A table with only high cases keeps no dense entries.
        SwitchTable sparse;
        sparse.AddNumber(5000, 1);
        // With an empty array, looking up 3 has to check the bounds before it reads a dense entry.
        EXPECT_EQ(sparse.Dense().Count(), 0u);
        EXPECT_EQ(sparse.Lookup(Value::Number(3)), -1);
        EXPECT_EQ(sparse.Lookup(Value::Number(5000)), 1);
    }
    }
}
