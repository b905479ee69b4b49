// The module decoder: header, section order and sizes, limits, imports,
// exports, segments, tags and constant expressions, with their messages and
// the offsets of the compile error text.

#include "javascript/wasm/Module.h"
#include "javascript/tests/wasm/WasmTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace module_decoder_tests
{
using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    // Section id 1, holding a counted list of function types. Later sections name these types by
    // their position in the list.
    Bytes TypeSec(std::initializer_list<Bytes> types) { return Section(1, Vec(types)); }
    Bytes EmptyType() { return FuncType({}, {}); }

    // A memory entry: flags then limits.
    Bytes Limits(uint8_t flags, uint64_t min, uint64_t max = 0)
    {
        // The flags byte is written as given, even when it makes no sense, so that the tests can
        // build malformed entries. Bit 0 says that a maximum follows, bit 1 means shared and bit 2
        // means 64-bit addresses.
        Bytes out{flags};
        AppendU(out, min);
        // The maximum is written just when bit 0 announces it. Limits(3, 2, 1) therefore yields
        // minimum 2 and maximum 1, while Limits(2, 1) yields a shared memory with no maximum; any
        // max passed without bit 0 is dropped.
        if ((flags & 1) != 0)
            AppendU(out, max);
        return out;
    }

    // An i32.const instruction without the 0x0B that ends an expression, so that several can be
    // chained before an operator. Callers add the end byte themselves, or leave it out to test a
    // cut-off expression.
    Bytes I32Const(int32_t value) { return Cat({Bytes{0x41}, S(value)}); }

    TEST(WasmModuleDecoder, Header)
    {
        // The eight header bytes alone are a valid module with nothing in it.
        const CompileResult empty = CompileBytes(Header());
        ASSERT_TRUE(empty.module) << empty.error;
        EXPECT_EQ(empty.module->functions.Count(), 0u);

        // The magic and the version are read as two units of four bytes, and an error names the
        // start of the unit that failed. A version of 2 and a version cut to two bytes both report
        // offset 4. Three bytes of magic report offset 0 with the same message as a wrong fourth
        // byte, not an unexpected end.
        EXPECT_EQ(CompileBytes({0x00, 0x61, 0x73, 0x6D, 0x02, 0x00, 0x00, 0x00}).error, "unknown binary version @+4");
        EXPECT_EQ(CompileBytes({0x00, 0x61, 0x73, 0x6D, 0x01, 0x00}).error, "unexpected end @+4");
        EXPECT_EQ(CompileBytes({0x00, 0x61, 0x73}).error, "magic header not detected @+0");
        EXPECT_EQ(CompileBytes({0x00, 0x61, 0x73, 0x6E, 0x01, 0x00, 0x00, 0x00}).error, "magic header not detected @+0");
    }

    TEST(WasmModuleDecoder, SectionOrder)
    {
        // Six bytes in all: id, size, a count of 1, then 0x60 and two zero counts for the empty
        // type. The offset check at the end of this test relies on that. After the 8-byte header,
        // a second section starts at 14 with its contents at 16, so the error is expected at 15.
        const Bytes types = TypeSec({EmptyType()});
        const Bytes functions = Section(3, Vec({U(0)}));
        const Bytes code = Section(10, Vec({Body(U(0), {0x0B})}));
        const Bytes memory = Section(5, Vec({Limits(0, 1)}));
        // The tag section has id 13 but belongs between memory (5) and global (6). Two cases below
        // place it on either side of the globals, so a decoder that merely compares section ids
        // would fail them.
        const Bytes tags = Section(13, Vec({Bytes{0x00, 0x00}}));
        const Bytes globals = Section(6, Vec({Cat({Bytes{0x7F, 0x00}, I32Const(0), Bytes{0x0B}})}));
        const Bytes custom = Section(0, Name("note"));
        // An empty refusal means that the module must be accepted. Otherwise the text is the
        // message without the offset part that CompileResult's error carries after it.
        struct Case
        {
            Bytes bytes;
            const char* refusal;
        };
        // The two size mismatches come from opposite sides: one type section claims 5 bytes with a
        // single byte present, the other has a byte left over after a count of 0. A code section
        // with no entries needs no function section, since both counts are then 0. The last case
        // promises 5 functions but has bytes for one, so the contents run out inside the section.
        const Case cases[] = {
            {Cat({Header(), memory, types}), "unexpected content after last section"},
            {Cat({Header(), types, types}), "duplicate section"},
            {Cat({Header(), types, memory, tags, globals}), ""},
            {Cat({Header(), types, memory, globals, tags}), "unexpected content after last section"},
            {Cat({Header(), custom, types, custom, functions, custom, code, custom}), ""},
            {Cat({Header(), Section(14, {})}), "malformed section id"},
            {Cat({Header(), Bytes{0x01, 0x05, 0x00}}), "section size mismatch"},
            {Cat({Header(), Section(1, {0x00, 0x00})}), "section size mismatch"},
            {Cat({Header(), types, Section(3, Vec({U(0), U(0)})), code}),
             "function and code section have inconsistent lengths"},
            {Cat({Header(), types, functions}), "function and code section have inconsistent lengths"},
            {Cat({Header(), Section(10, Vec({}))}), ""},
            {Cat({Header(), types, Section(3, {0x05, 0x00})}), "unexpected end of section or function"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << "case " << (&c - cases);

        // Custom sections are kept in the order met, with their payloads by offset.
        const CompileResult kept = CompileBytes(Cat({Header(), custom, types, Section(0, Cat({Name("b"), Bytes{1, 2}}))}));
        // An assertion and not an expectation, because the lines below read through kept.module
        // and would go through a null pointer if compilation had failed.
        ASSERT_TRUE(kept.module) << kept.error;
        ASSERT_EQ(kept.module->customSections.Count(), 2u);
        EXPECT_EQ(std::string(kept.module->customSections[1].name.Data(), 1), "b");
        // The payload length leaves out the section's name: the contents are the name "b" followed
        // by the bytes 1 and 2, which gives 2.
        EXPECT_EQ(kept.module->customSections[1].payloadLength, 2u);
        EXPECT_EQ(kept.module->bytes[kept.module->customSections[1].payloadOffset], 1);

        // An order error is reported one before the section's contents.
        EXPECT_EQ(CompileBytes(Cat({Header(), types, types})).error, "duplicate section @+" + std::to_string(8 + 2 + 4 + 1));
    }

    TEST(WasmModuleDecoder, BodyLimits)
    {
        // A body of 7,654,322 bytes (that many present) is too large.
        Bytes body;
        // The size is written by hand to match the bytes that follow: one byte for zero local
        // groups plus 7654321 filler bytes makes 7654322. As the bytes are really there, the
        // refusal can't be put down to a body running past its section.
        AppendU(body, 7654322);
        body.push_back(0x00);
        // The filler 0x01 is nop. The body has no closing 0x0B, so the expected message also shows
        // that the size is checked before the instructions matter.
        body.resize(body.size() + 7654321, 0x01);
        const Bytes bytes = Cat({Header(), TypeSec({EmptyType()}), Section(3, Vec({U(0)})), Section(10, Cat({U(1), body}))});
        EXPECT_EQ(RefusalOf(bytes), "function body too large");
    }

    TEST(WasmModuleDecoder, StartExportsAndLimits)
    {
        const Bytes takesI32 = FuncType({0x7F}, {});
        const Bytes oneFunction = Cat({Section(3, Vec({U(0)}))});
        const Bytes body = Section(10, Vec({Body(U(0), {0x0B})}));
        // Wraps complete export entries (name, kind byte, index) in section 7, so that a case can
        // supply a bad kind or an index out of range.
        auto exports = [](std::initializer_list<Bytes> entries) { return Section(7, Vec(entries)); };
        struct Case
        {
            Bytes bytes;
            const char* refusal;
        };
        // Pairs of cases differ in one property. 65537 pages are too many with flags 0, but
        // accepted with flags 4, where addresses are 64 bits wide. Flags 2 on a memory means
        // shared and asks for a maximum, while on a table the same flags are malformed. Exporting
        // function 1 fails because the module's one function has index 0. The bytes 0x64, 0x70 are
        // a non-nullable function reference, which has no null to fill the table with.
        const Case cases[] = {
            {Cat({Header(), TypeSec({takesI32}), oneFunction, Section(8, U(0)), body}),
             "start function must take and give nothing"},
            {Cat({Header(), TypeSec({EmptyType()}), oneFunction, exports({Cat({Name("f"), Bytes{0, 0}}),
                                                                         Cat({Name("f"), Bytes{0, 0}})}),
                  body}),
             "duplicate export name"},
            {Cat({Header(), TypeSec({EmptyType()}), oneFunction, exports({Cat({Name("f"), Bytes{0, 1}})}), body}),
             "unknown function"},
            {Cat({Header(), exports({Cat({Name("m"), Bytes{5, 0}})})}), "malformed export kind"},
            {Cat({Header(), Section(5, Vec({Limits(0, 65537)}))}), "memory size must be at most 65536 pages (4GiB)"},
            {Cat({Header(), Section(5, Vec({Limits(4, 65537)}))}), ""},
            {Cat({Header(), Section(5, Vec({Limits(3, 2, 1)}))}), "size minimum must not be greater than maximum"},
            {Cat({Header(), Section(5, Vec({Limits(2, 1)}))}), "shared memory must have maximum"},
            {Cat({Header(), Section(5, Vec({Limits(8, 1)}))}), "malformed limits flags"},
            {Cat({Header(), Section(4, Vec({Cat({Bytes{0x64, 0x70}, Limits(0, 1)})}))}),
             "type mismatch: a table of non-nullable references needs an initializer"},
            {Cat({Header(), Section(4, Vec({Cat({Bytes{0x70}, Limits(2, 1)})}))}), "malformed limits flags"},
            {Cat({Header(), TypeSec({FuncType({}, {0x7F})}), Section(13, Vec({Bytes{0x00, 0x00}}))}),
             "non-empty tag result type"},
            {Cat({Header(), TypeSec({EmptyType()}), Section(13, Vec({Bytes{0x01, 0x00}}))}), "malformed tag attribute"},
            {Cat({Header(), Section(2, Vec({Cat({Name("a"), Name("b"), Bytes{0x07}})}))}), "malformed import kind"},
            {Cat({Header(), Section(2, Vec({Cat({Name("a"), Name("b"), Bytes{0x00, 0x00}})}))}), "unknown type"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << "case " << (&c - cases);
    }

    TEST(WasmModuleDecoder, ConstantExpressions)
    {
        // An imported global: kind 3, type i32 (0x7F), then the mutability byte. This import and
        // importConst differ in that last byte alone, so the first two cases below show that
        // mutability decides whether global.get is allowed in a constant expression.
        const Bytes importMutable = Section(2, Vec({Cat({Name("m"), Name("g"), Bytes{0x03, 0x7F, 0x01}})}));
        const Bytes importConst = Section(2, Vec({Cat({Name("m"), Name("g"), Bytes{0x03, 0x7F, 0x00}})}));
        // Builds one immutable i32 global around the given initializer bytes. Nothing is added
        // after them, so each case must carry its own 0x0B unless its absence is the point.
        auto global = [](const Bytes& init) { return Section(6, Vec({Cat({Bytes{0x7F, 0x00}, init})})); };
        struct Case
        {
            Bytes bytes;
            const char* refusal;
        };
        // Opcode 0x23 is global.get. Without an import, index 0 would be the global being defined,
        // which its own initializer can't see yet, hence the unknown global. Adding 1 and 2 with
        // 0x6A is accepted, but an i64 operand (0x42), a second value left on the stack or an i64
        // result for the i32 global is a type mismatch. Opcode 0x20, local.get, is not a constant
        // instruction at all.
        const Case cases[] = {
            {Cat({Header(), importMutable, global({0x23, 0x00, 0x0B})}), "constant expression required"},
            {Cat({Header(), importConst, global({0x23, 0x00, 0x0B})}), ""},
            {Cat({Header(), global({0x23, 0x00, 0x0B})}), "unknown global"},
            {Cat({Header(), global(Cat({I32Const(1), I32Const(2), Bytes{0x6A, 0x0B}}))}), ""},
            {Cat({Header(), global(Cat({I32Const(1), Bytes{0x42, 0x02, 0x6A, 0x0B}}))}),
             "type mismatch in constant expression"},
            {Cat({Header(), global(Cat({I32Const(1), I32Const(2), Bytes{0x0B}}))}), "type mismatch in constant expression"},
            {Cat({Header(), global(I32Const(1))}), "unexpected end"},
            {Cat({Header(), global({0x42, 0x00, 0x0B})}), "type mismatch in constant expression"},
            {Cat({Header(), global({0x20, 0x00, 0x0B})}), "constant expression required"},
            {Cat({Header(), global({0xD2, 0x00, 0x0B})}), "unknown function"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << "case " << (&c - cases);

        // The stored expression names its bytes in the module's copy.
        const CompileResult kept = CompileBytes(Cat({Header(), global(Cat({I32Const(7), Bytes{0x0B}}))}));
        ASSERT_TRUE(kept.module) << kept.error;
        const ConstExpr init = kept.module->globals[0].init;
        // Three bytes: 0x41, the value 7 in one byte, and the closing 0x0B. The length thus
        // includes the end byte, and a reader of the expression can start at offset and run to it.
        EXPECT_EQ(init.length, 3u);
        EXPECT_EQ(kept.module->bytes[init.offset], 0x41);
        EXPECT_EQ(kept.module->bytes[init.offset + 2], 0x0B);
    }

    TEST(WasmModuleDecoder, ElementAndDataSegments)
    {
        const Bytes types = TypeSec({EmptyType()});
        const Bytes functions = Section(3, Vec({U(0)}));
        const Bytes code = Section(10, Vec({Body(U(0), {0x0B})}));
        const Bytes funcrefTable = Section(4, Vec({Cat({Bytes{0x70}, Limits(0, 1)})}));
        // The prefix 0x40, 0x00 marks a table with an initializer. The type is a non-nullable
        // function reference, so each slot needs a value, here ref.func 0 followed by the end
        // byte.
        const Bytes refFuncTable =
            Section(4, Vec({Cat({Bytes{0x40, 0x00, 0x64, 0x70}, Limits(0, 1), Bytes{0xD2, 0x00, 0x0B}})}));
        const Bytes memory = Section(5, Vec({Limits(0, 1)}));
        auto elements = [](const Bytes& entry) { return Section(9, Vec({entry})); };
        // The offset expression shared by the active segments: i32.const 0 and its end byte.
        const Bytes offset0 = Cat({I32Const(0), Bytes{0x0B}});
        struct Case
        {
            Bytes bytes;
            const char* refusal;
        };
        // Element flags 0 list function indices, which fit a plain funcref table. Flags 4 list
        // expressions typed as nullable funcref, which do not fit the non-nullable table even
        // though the expression itself is ref.func. Flags stop at 7, so 8 is malformed. The data
        // count in section 12 must equal the number of data segments: 3 against 2 fails, as does 1
        // with no data section, while 0 with none passes.
        const Case cases[] = {
            {Cat({Header(), types, functions, funcrefTable, elements(Cat({Bytes{0x00}, offset0, Vec({U(0)})})), code}), ""},
            {Cat({Header(), types, functions, refFuncTable,
                  elements(Cat({Bytes{0x04}, offset0, Vec({Bytes{0xD2, 0x00, 0x0B}})})), code}),
             "type mismatch: element segment does not match its table"},
            {Cat({Header(), types, functions, funcrefTable, elements(Cat({Bytes{0x08}})), code}),
             "malformed elements segment kind"},
            {Cat({Header(), types, functions, elements(Cat({Bytes{0x00}, offset0, Vec({U(0)})})), code}), "unknown table"},
            {Cat({Header(), types, functions, funcrefTable, elements(Cat({Bytes{0x01, 0x01}, Vec({U(0)})})), code}),
             "malformed element kind"},
            {Cat({Header(), memory, Section(12, U(3)), Section(11, Vec({Cat({Bytes{0x01}, Name("ab")}),
                                                                      Cat({Bytes{0x01}, Name("c")})}))}),
             "data count and data section have inconsistent lengths"},
            {Cat({Header(), memory, Section(12, U(1))}), "data count and data section have inconsistent lengths"},
            {Cat({Header(), memory, Section(12, U(0))}), ""},
            {Cat({Header(), memory, Section(11, Vec({Bytes{0x03}}))}), "malformed data segment kind"},
            {Cat({Header(), Section(11, Vec({Cat({Bytes{0x00}, offset0, Name("x")})}))}), "unknown memory"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << "case " << (&c - cases);

        // Data stays in the module's bytes, named by offset and length.
        const CompileResult kept =
            CompileBytes(Cat({Header(), memory, Section(11, Vec({Cat({Bytes{0x00}, offset0, Name("hey")})}))}));
        ASSERT_TRUE(kept.module) << kept.error;
        const DataSegment& segment = kept.module->data[0];
        // The segment is built with Name because its content has the same form, a length followed
        // by bytes. The recorded length is that of "hey" alone, without the length prefix, and the
        // offset points at the "h".
        EXPECT_EQ(segment.length, 3u);
        EXPECT_EQ(kept.module->bytes[segment.bytesOffset], 'h');
        // Exported and element-named functions count as declared references.
        const CompileResult declared = CompileBytes(
            Cat({Header(), types, functions, funcrefTable, elements(Cat({Bytes{0x00}, offset0, Vec({U(0)})})), code}));
        ASSERT_TRUE(declared.module);
        ASSERT_EQ(declared.module->declaredFunctions.Count(), 1u);
        // The value 1 is a mark that the function at this position was declared, not an index: the
        // module's one function has index 0.
        EXPECT_EQ(declared.module->declaredFunctions[0], 1);
    }
}
}
