/*
 * Decodes a WebAssembly binary into a Module and checks it along the way, turning the first
 * malformed or inconsistent construct into a DecodeError. Compile wraps CompileOrThrow, which
 * fills a fresh Module through a ModuleDecoder; Decode walks the sections in rank order and hands
 * each one a reader bounded to its payload. Later sections lean on earlier ones: types come before
 * whatever names them, imports take the lowest indexes of every index space, and function
 * declarations precede the bodies paired with them. The decoder carries a few facts between
 * sections, such as how many types are visible, how many functions still need bodies, and whether
 * code and data were seen. Constant expressions are type checked here and kept as an offset and
 * length, not evaluated.
 */
#include "javascript/wasm/Module.h"

#include "core/Format.h"
#include "core/HashMap.h"

namespace javascript::wasm
{
    namespace
    {
        // Upper bounds on what a module may declare. For functions, tables, memories, tags and
        // globals the section readers count imports and local declarations together.
        constexpr uint32_t MaxTypes = 1000000;
        constexpr uint32_t MaxImports = 100000;
        constexpr uint32_t MaxFunctions = 1000000;
        constexpr uint32_t MaxTables = 100000;
        constexpr uint32_t MaxMemories = 100;
        constexpr uint32_t MaxTags = 1000000;
        constexpr uint32_t MaxGlobals = 1000000;
        constexpr uint32_t MaxExports = 100000;
        constexpr uint32_t MaxElementSegments = 10000000;
        constexpr uint32_t MaxDataSegments = 100000;
        constexpr uint32_t MaxParams = 1000;
        constexpr uint32_t MaxResults = 1000;
        constexpr uint32_t MaxBodySize = 7654321;
        constexpr uint64_t MaxPages32 = 65536;
        // The cast comes first because shifting a plain int by 48 would be undefined.
        constexpr uint64_t MaxPages64 = uint64_t(1) << 48;
        // Chains of declared supertypes are kept short (the limit engines share), so that every
        // subtype question walks a bounded chain.
        constexpr uint32_t MaxSubtypeDepth = 63;

        // The order rank of section ids 1 to 13 (the tag section sits between
        // memory and global); 0 for ids without one.
        constexpr uint8_t SectionRank[14] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 11, 6};

        // Covers the four number types and the vector type, 0x7B. Bytes outside this range are
        // left to ReadRefType.
        bool IsNumericTypeByte(uint8_t byte) noexcept { return byte >= 0x7B && byte <= 0x7F; }

        // Expects a byte that IsNumericTypeByte has accepted. The default case then stands for
        // 0x7B alone; any other byte passed here would come back as V128 too.
        ValueType NumericType(uint8_t byte) noexcept
        {
            switch (byte)
            {
            case 0x7F: return I32Type;
            case 0x7E: return I64Type;
            case 0x7D: return F32Type;
            case 0x7C: return F64Type;
            default: return V128Type;
            }
        }
    }

    // Gives back the registry reference taken for each recursion group. typeGroups holds one entry
    // per non-empty group, also when decoding stopped halfway, so a failed compile releases
    // exactly what it had acquired.
    Module::~Module()
    {
        TypeRegistry& registry = TypeRegistry::Get();
        for (uint32_t first : typeGroups)
            registry.Release(first);
    }

    // ---- compile entry ------------------------------------------------------------------------

    ModuleRef CompileOrThrow(const uint8_t* binary, uint64_t length)
    {
        // The reference owns the module from the start, so a DecodeError thrown during decoding
        // destroys it and runs the destructor's releases.
        ModuleRef module(new Module());
        module->bytes = core::Array<uint8_t>(binary, length);
        ModuleDecoder decoder(*module);
        decoder.Decode();
        // MarkDeclared grows this array on demand, so a module that declares nothing may still
        // have it short. After this step it can be indexed with any function index.
        if (module->declaredFunctions.Count() < module->functions.Count())
            module->declaredFunctions.Resize(module->functions.Count());
        return module;
    }

    // Turns a DecodeError into an empty reference plus a message that ends in the byte offset.
    // Other exceptions pass through, and error is left untouched on success.
    ModuleRef Compile(const uint8_t* binary, uint64_t length, core::String& error)
    {
        try
        {
            return CompileOrThrow(binary, length);
        }
        catch (const DecodeError& failure)
        {
            error = core::FormatToString("{0} @+{1}", failure.message, failure.offset);
            return ModuleRef();
        }
    }

    // ---- header and sections ------------------------------------------------------------------

    void ModuleDecoder::Decode()
    {
        // Checks the eight-byte header by hand, then loops over sections until the input is used
        // up. The reader runs over the module's own bytes, not the caller's buffer, so recorded
        // offsets refer to data the module keeps.
        const core::Array<uint8_t>& bytes = m_module.bytes;
        BinaryReader reader(bytes.Data(), bytes.Count(), 0);
        if (bytes.Count() < 4 || bytes[0] != 0x00 || bytes[1] != 0x61 || bytes[2] != 0x73 || bytes[3] != 0x6D)
            throw DecodeError(core::String("magic header not detected"), 0);
        // The magic is tested before this length, so a four-byte input with the right magic
        // reports a short header at offset 4 instead of a bad magic.
        if (bytes.Count() < 8)
            throw DecodeError(core::String("unexpected end"), 4);
        if (bytes[4] != 0x01 || bytes[5] != 0x00 || bytes[6] != 0x00 || bytes[7] != 0x00)
            throw DecodeError(core::String("unknown binary version"), 4);
        reader.cursor += 8;

        // Rank of the last non-custom section. Real ranks start at 1, so 0 lets any section come
        // first.
        uint8_t lastRank = 0;
        while (!reader.AtEnd())
        {
            const uint8_t id = reader.ReadByte();
            const uint32_t size = reader.ReadU32();
            if (size > reader.Left())
                reader.Fail("section size mismatch");
            // The section gets its own bounded reader, so a section decoder cannot run into the
            // next section, while the outer reader moves on past the payload.
            BinaryReader section = reader.Take(size);
            // Custom sections skip the rank checks, so they may appear anywhere and more than
            // once. Just the name is decoded; the rest is recorded as a range.
            if (id == 0)
            {
                CustomSection custom;
                custom.name = section.ReadName();
                custom.payloadOffset = static_cast<uint32_t>(section.Offset());
                custom.payloadLength = static_cast<uint32_t>(section.Left());
                m_module.customSections.PushBack(static_cast<CustomSection&&>(custom));
                continue;
            }
            // Must come before the lookup below, since SectionRank has entries for ids 0 to 13
            // only.
            if (id > 13)
                throw DecodeError(core::String("malformed section id"), section.base - 1);
            // Order is judged by rank, not by id. Data count (id 12, rank 11) must come before
            // code (id 10, rank 12), and a tag section (id 13, rank 6) after a global section (id
            // 6, rank 7) is rejected although its id is larger.
            const uint8_t rank = SectionRank[id];
            if (rank == lastRank)
                throw DecodeError(core::String("duplicate section"), section.base - 1);
            if (rank < lastRank)
                throw DecodeError(core::String("unexpected content after last section"), section.base - 1);
            lastRank = rank;
            switch (id)
            {
            case 1: ReadTypeSection(section); break;
            case 2: ReadImportSection(section); break;
            case 3: ReadFunctionSection(section); break;
            case 4: ReadTableSection(section); break;
            case 5: ReadMemorySection(section); break;
            case 6: ReadGlobalSection(section); break;
            case 7: ReadExportSection(section); break;
            case 8: ReadStartSection(section); break;
            case 9: ReadElementSection(section); break;
            case 10: ReadCodeSection(section); break;
            case 11: ReadDataSection(section); break;
            case 12:
            {
                // The data count section holds a single number. It arrives before the code
                // section, so the number of data segments is known while bodies are validated, and
                // ReadDataSection later compares it with the real count.
                const uint32_t count = section.ReadU32();
                if (count > MaxDataSegments)
                    section.Fail("too many data segments");
                m_module.hasDataCount = 1;
                m_module.dataCount = count;
                break;
            }
            case 13: ReadTagSection(section); break;
            default: break;
            }
            // A section must be consumed exactly. Bytes left over mean that its declared size and
            // its content disagree.
            if (!section.AtEnd())
                section.Fail("section size mismatch");
        }
        // ReadCodeSection compares the two counts, but it does not run when the code section is
        // absent. This catches functions declared without any bodies; a declared count of zero
        // needs no code section.
        if (m_declaredFunctionCount != 0 && m_sawCode == 0)
            reader.Fail("function and code section have inconsistent lengths");
        // The same idea for data: a non-zero announced count needs a data section, while an
        // announced zero may go without one.
        if (m_module.hasDataCount != 0 && m_module.dataCount != 0 && m_sawData == 0)
            reader.Fail("data count and data section have inconsistent lengths");
    }

    // Reads the length of a vector whose entries take at least one byte each. A count above the
    // bytes left cannot be met, so it is refused before a caller reserves memory for it: a count
    // of 5 with 3 bytes left fails here.
    uint32_t ModuleDecoder::ReadCount(BinaryReader& reader)
    {
        const uint32_t count = reader.ReadU32();
        if (count > reader.Left())
            reader.Fail("unexpected end of section or function");
        return count;
    }

    // Records that a function is referenced outside function bodies: by an export, an element
    // segment or a constant expression. The index must already be checked against functions,
    // because it is used directly as a subscript.
    void ModuleDecoder::MarkDeclared(uint32_t function)
    {
        core::Array<uint8_t>& declared = m_module.declaredFunctions;
        if (declared.Count() < m_module.functions.Count())
            declared.Resize(m_module.functions.Count());
        declared[function] = 1;
    }

    // ---- types --------------------------------------------------------------------------------

    ValueType ModuleDecoder::ReadValueType(BinaryReader& reader)
    {
        // Peeks at the byte instead of reading it, because ReadRefType has to see the same byte
        // again. The end check is needed as the cursor is dereferenced directly.
        if (reader.AtEnd())
            reader.Fail("unexpected end");
        const uint8_t byte = *reader.cursor;
        if (IsNumericTypeByte(byte))
        {
            ++reader.cursor;
            return NumericType(byte);
        }
        return ReadRefType(reader);
    }

    // Accepts two spellings: a one-byte shorthand for a nullable abstract reference, or 0x63
    // (nullable) or 0x64 (non-null) followed by a heap type. Bytes 64 70 give a non-null reference
    // to abstract type 0x70, and 63 05 a nullable reference to type 5.
    ValueType ModuleDecoder::ReadRefType(BinaryReader& reader)
    {
        const uint8_t byte = reader.ReadByte();
        if (byte >= 0x69 && byte <= 0x74)
            return ValueType::Reference(AbstractBase + byte, true);
        if (byte == 0x63 || byte == 0x64)
        {
            if (reader.AtEnd())
                reader.Fail("unexpected end");
            // Read as a signed number, a single byte from 0x69 to 0x74 would be negative, so the
            // abstract heap types have to be recognised before ReadS33 is tried. Any negative
            // index that still turns up is malformed.
            const uint8_t next = *reader.cursor;
            if (next >= 0x69 && next <= 0x74)
            {
                ++reader.cursor;
                return ValueType::Reference(AbstractBase + next, byte == 0x63);
            }
            const int64_t index = reader.ReadS33();
            if (index < 0)
                reader.Fail("malformed heap type");
            // While the type section is being read, m_visibleTypes already includes the whole
            // current group, so it can exceed the number of types stored so far.
            if (static_cast<uint64_t>(index) >= m_visibleTypes)
                reader.Fail("unknown type");
            return ValueType::Reference(static_cast<HeapType>(index), byte == 0x63);
        }
        reader.Fail("malformed value type");
    }

    // Reads parameters and then results into type. Both counts are tested against the remaining
    // bytes and the fixed limit before memory is reserved, which works because a value type takes
    // at least one byte.
    void ModuleDecoder::ReadFunctionType(BinaryReader& reader, SubType& type)
    {
        const uint32_t paramCount = reader.ReadU32();
        if (paramCount > reader.Left())
            reader.Fail("unexpected end of section or function");
        if (paramCount > MaxParams)
            reader.Fail("too many parameters");
        type.params.Reserve(paramCount);
        for (uint32_t i = 0; i < paramCount; ++i)
            type.params.PushBack(ReadValueType(reader));
        const uint32_t resultCount = reader.ReadU32();
        if (resultCount > reader.Left())
            reader.Fail("unexpected end of section or function");
        if (resultCount > MaxResults)
            reader.Fail("too many results");
        type.results.Reserve(resultCount);
        for (uint32_t i = 0; i < resultCount; ++i)
            type.results.PushBack(ReadValueType(reader));
    }

    namespace
    {
        // Structural check that one function type may declare another as its supertype. The counts
        // must be equal, and both types index into the same type array, which is why it is passed
        // for either side.
        bool MatchesSupertype(const SubType& sub, const SubType& super, const core::Array<SubType>& types)
        {
            if (sub.params.Count() != super.params.Count() || sub.results.Count() != super.results.Count())
                return false;
            // Parameters are compared in the opposite direction from results. If the supertype
            // takes a non-null reference, the subtype may take a nullable one, as it then accepts
            // everything a caller of the supertype can pass.
            for (uint64_t i = 0; i < sub.params.Count(); ++i)
                if (!IsValueSubtype(super.params[i], &types, sub.params[i], &types))
                    return false;
            for (uint64_t i = 0; i < sub.results.Count(); ++i)
                if (!IsValueSubtype(sub.results[i], &types, super.results[i], &types))
                    return false;
            return true;
        }
    }

    // Handles one recursion group per round: decode all members, canonicalize the group, record it
    // for release, then check declared supertypes. m_typeDepth grows in step with types, one entry
    // for each.
    void ModuleDecoder::ReadTypeSection(BinaryReader& reader)
    {
        core::Array<SubType>& types = m_module.types;
        const uint32_t entries = ReadCount(reader);
        for (uint32_t entry = 0; entry < entries; ++entry)
        {
            // A type without the 0x4E prefix forms a group of its own. With the prefix the group
            // size follows, and it may be zero.
            uint32_t n = 1;
            if (!reader.AtEnd() && *reader.cursor == 0x4E)
            {
                ++reader.cursor;
                n = reader.ReadU32();
                if (n > reader.Left())
                    reader.Fail("unexpected end of section or function");
            }
            const uint32_t b = static_cast<uint32_t>(types.Count());
            // The sum is widened to 64 bits because b + n could wrap in 32 bits and slip under the
            // limit.
            if (static_cast<uint64_t>(b) + n > MaxTypes)
                reader.Fail("too many types");
            // Set before the members are read so that they can refer to themselves and to later
            // members. With b = 4 and n = 3, type 4 may already mention type 6.
            m_visibleTypes = b + n;
            types.ReserveMore(n);
            for (uint32_t j = 0; j < n; ++j)
            {
                SubType type;
                type.groupStart = b;
                type.groupSize = n;
                uint8_t byte = reader.ReadByte();
                // Either prefix introduces an optional supertype list, with 0x4F marking the type
                // as final. The byte that gives the kind of type follows the list, so byte is read
                // again afterwards.
                if (byte == 0x50 || byte == 0x4F)
                {
                    type.final = byte == 0x4F ? 1 : 0;
                    const uint32_t superCount = reader.ReadU32();
                    if (superCount > reader.Left())
                        reader.Fail("unexpected end of section or function");
                    if (superCount > 1)
                        reader.Fail("multiple supertypes");
                    if (superCount == 1)
                    {
                        const uint32_t super = reader.ReadU32();
                        // A supertype must have a smaller index than the type itself, unlike
                        // references inside signatures. Type b + j = 6 may extend 5 but not 6 or
                        // 7, which rules out cycles and ensures that m_typeDepth[super] exists.
                        if (super >= b + j)
                            reader.Fail("unknown type");
                        // A type without a supertype has depth 0. A parent at depth 62 still gives
                        // a child at 63, while a parent at 63 is refused, so the depth fits in the
                        // uint8_t stored below.
                        if (m_typeDepth[super] >= MaxSubtypeDepth)
                            reader.Fail("sub type hierarchy too deep");
                        type.supertype = static_cast<int32_t>(super);
                    }
                    byte = reader.ReadByte();
                }
                if (byte == 0x5E || byte == 0x5F)
                    reader.Fail("struct and array types are not supported");
                if (byte != 0x60)
                    reader.Fail("malformed function type");
                ReadFunctionType(reader, type);
                m_typeDepth.PushBack(type.supertype < 0 ? 0 : static_cast<uint8_t>(m_typeDepth[type.supertype] + 1));
                types.PushBack(static_cast<SubType&&>(type));
            }
            // Canonicalizing needs the complete group, since members can refer to each other. For
            // a non-empty group the returned index is what must later be handed to Release.
            const uint32_t first = TypeRegistry::Get().Canonicalize(types, b, n);
            if (n != 0)
            {
                try
                {
                    // Until this push succeeds, the destructor does not know about the reference.
                    // If growing the array throws, the handler releases it here so that it does
                    // not leak.
                    m_module.typeGroups.PushBack(first);
                }
                catch (...)
                {
                    TypeRegistry::Get().Release(first);
                    throw;
                }
            }
            // Supertypes are checked in a second pass because a signature may name a later member
            // of the group, which was not in types during the first. A failure here leaves the
            // group recorded, so the module's destructor releases it.
            for (uint32_t j = 0; j < n; ++j)
            {
                const SubType& type = types[b + j];
                if (type.supertype < 0)
                    continue;
                const SubType& super = types[static_cast<uint32_t>(type.supertype)];
                if (super.final != 0)
                    reader.Fail("sub type of a final type");
                if (!MatchesSupertype(type, super, types))
                    reader.Fail("sub type does not match its supertype");
            }
        }
        m_visibleTypes = static_cast<uint32_t>(types.Count());
    }

    // ---- imports, functions, tables, memories, tags, globals ---------------------------------

    TableType ModuleDecoder::ReadTableType(BinaryReader& reader)
    {
        // The element type comes first, then the limits. Bit 0 of the flags announces a maximum
        // and bit 2 selects 64-bit limits, so flags of 5 mean both; bit 1, the shared bit for
        // memories, is refused for tables.
        TableType table;
        table.element = ReadRefType(reader);
        const uint8_t flags = reader.ReadByte();
        if (flags > 7 || (flags & 2) != 0)
            reader.Fail("malformed limits flags");
        table.is64 = (flags & 4) != 0 ? 1 : 0;
        table.hasMax = (flags & 1) != 0 ? 1 : 0;
        table.min = table.is64 != 0 ? reader.ReadU64() : reader.ReadU32();
        if (table.hasMax != 0)
        {
            table.max = table.is64 != 0 ? reader.ReadU64() : reader.ReadU32();
            if (table.max < table.min)
                reader.Fail("size minimum must not be greater than maximum");
        }
        return table;
    }

    MemoryType ModuleDecoder::ReadMemoryType(BinaryReader& reader)
    {
        // Uses the same flag layout as tables but accepts the shared bit. Sizes are in pages and
        // the limit itself is allowed: a 32-bit memory may have a minimum of 65536 but not 65537.
        MemoryType memory;
        const uint8_t flags = reader.ReadByte();
        if (flags > 7)
            reader.Fail("malformed limits flags");
        memory.hasMax = (flags & 1) != 0 ? 1 : 0;
        memory.shared = (flags & 2) != 0 ? 1 : 0;
        memory.is64 = (flags & 4) != 0 ? 1 : 0;
        const uint64_t limit = memory.is64 != 0 ? MaxPages64 : MaxPages32;
        const char* tooLarge = memory.is64 != 0 ? "memory size must be at most 2^48 pages"
                                                : "memory size must be at most 65536 pages (4GiB)";
        memory.min = memory.is64 != 0 ? reader.ReadU64() : reader.ReadU32();
        if (memory.min > limit)
            reader.Fail(tooLarge);
        if (memory.hasMax != 0)
        {
            memory.max = memory.is64 != 0 ? reader.ReadU64() : reader.ReadU32();
            if (memory.max > limit)
                reader.Fail(tooLarge);
            if (memory.max < memory.min)
                reader.Fail("size minimum must not be greater than maximum");
        }
        // Checked after both limits are read, so a shared memory with a bad minimum reports the
        // size error first.
        if (memory.shared != 0 && memory.hasMax == 0)
            reader.Fail("shared memory must have maximum");
        return memory;
    }

    // Reads the value type and a mutability byte that must be 0 or 1, so it can be stored directly
    // as the flag.
    GlobalType ModuleDecoder::ReadGlobalType(BinaryReader& reader)
    {
        GlobalType global;
        global.type = ReadValueType(reader);
        const uint8_t mutability = reader.ReadByte();
        if (mutability > 1)
            reader.Fail("malformed mutability");
        global.isMutable = mutability;
        return global;
    }

    // Returns the index of the function type that describes the tag's payload. Its parameters are
    // the payload, so a type with results is refused.
    uint32_t ModuleDecoder::ReadTagType(BinaryReader& reader)
    {
        const uint8_t attribute = reader.ReadByte();
        if (attribute != 0)
            reader.Fail("malformed tag attribute");
        const uint32_t index = reader.ReadU32();
        if (index >= m_module.types.Count())
            reader.Fail("unknown type");
        if (!m_module.types[index].results.IsEmpty())
            reader.Fail("non-empty tag result type");
        return index;
    }

    // Stores each import twice: as an Import record and as an entry in the index space of its
    // kind. Since this section precedes the local declarations, imported items take the lowest
    // indexes, and the imported counts mark where local ones begin.
    void ModuleDecoder::ReadImportSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (count > MaxImports)
            reader.Fail("too many imports");
        m_module.imports.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Import import;
            import.moduleName = reader.ReadName();
            import.fieldName = reader.ReadName();
            import.kind = reader.ReadByte();
            switch (import.kind)
            {
            // For functions, index holds the type index. The function's own index is its position
            // in functions.
            case ExternalFunction:
                import.index = reader.ReadU32();
                if (import.index >= m_module.types.Count())
                    reader.Fail("unknown type");
                m_module.functions.PushBack(import.index);
                ++m_module.importedFunctionCount;
                break;
            case ExternalTable:
            {
                import.table = ReadTableType(reader);
                Table table;
                // Assigns only the TableType part of the table, leaving the initializer fields at
                // their defaults. Globals below are handled the same way.
                static_cast<TableType&>(table) = import.table;
                m_module.tables.PushBack(table);
                ++m_module.importedTableCount;
                break;
            }
            case ExternalMemory:
                import.memory = ReadMemoryType(reader);
                m_module.memories.PushBack(import.memory);
                ++m_module.importedMemoryCount;
                break;
            case ExternalGlobal:
            {
                import.global = ReadGlobalType(reader);
                Global global;
                static_cast<GlobalType&>(global) = import.global;
                m_module.globals.PushBack(global);
                ++m_module.importedGlobalCount;
                break;
            }
            case ExternalTag:
                import.index = ReadTagType(reader);
                m_module.tags.PushBack(import.index);
                ++m_module.importedTagCount;
                break;
            default: reader.Fail("malformed import kind");
            }
            m_module.imports.PushBack(static_cast<Import&&>(import));
        }
        // Memories need this extra check because their limit of 100 is below the import limit. For
        // the other kinds the import limit already keeps the count within bounds.
        if (m_module.memories.Count() > MaxMemories)
            reader.Fail("too many memories");
    }

    // Lists just the type index of each local function. The count is remembered because the bodies
    // come separately, in the code section, and must match it one for one.
    void ModuleDecoder::ReadFunctionSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (m_module.functions.Count() + count > MaxFunctions)
            reader.Fail("too many functions");
        m_module.functions.ReserveMore(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t index = reader.ReadU32();
            if (index >= m_module.types.Count())
                reader.Fail("unknown type");
            m_module.functions.PushBack(index);
        }
        m_declaredFunctionCount = count;
    }

    void ModuleDecoder::ReadTableSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (m_module.tables.Count() + count > MaxTables)
            reader.Fail("too many tables");
        for (uint32_t i = 0; i < count; ++i)
        {
            Table table;
            // The bytes 0x40 0x00 introduce a table with an explicit initializer. No reference
            // type starts with 0x40, so one byte of lookahead tells the two forms apart.
            if (!reader.AtEnd() && *reader.cursor == 0x40)
            {
                ++reader.cursor;
                if (reader.ReadByte() != 0x00)
                    reader.Fail("malformed table");
                static_cast<TableType&>(table) = ReadTableType(reader);
                table.hasInit = 1;
                // The global section comes after this one, so an initializer can read imported
                // globals only.
                table.init = ReadConstExpr(reader, table.element, m_module.importedGlobalCount);
            }
            else
            {
                static_cast<TableType&>(table) = ReadTableType(reader);
                // Without an initializer the slots would start as null, which a non-nullable
                // element type does not permit.
                if (table.element.nullable == 0)
                    reader.Fail("type mismatch: a table of non-nullable references needs an initializer");
            }
            m_module.tables.PushBack(table);
        }
    }

    void ModuleDecoder::ReadMemorySection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (m_module.memories.Count() + count > MaxMemories)
            reader.Fail("too many memories");
        for (uint32_t i = 0; i < count; ++i)
            m_module.memories.PushBack(ReadMemoryType(reader));
    }

    void ModuleDecoder::ReadTagSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (m_module.tags.Count() + count > MaxTags)
            reader.Fail("too many tags");
        for (uint32_t i = 0; i < count; ++i)
            m_module.tags.PushBack(ReadTagType(reader));
    }

    // Reads each global's type and then its initializer, and appends it only after both are done.
    void ModuleDecoder::ReadGlobalSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (m_module.globals.Count() + count > MaxGlobals)
            reader.Fail("too many globals");
        for (uint32_t i = 0; i < count; ++i)
        {
            Global global;
            static_cast<GlobalType&>(global) = ReadGlobalType(reader);
            // The current count is the new global's own index, so an initializer sees earlier
            // globals but not itself. With two imported globals, the second local one has index 3
            // and may read 0 to 2.
            global.init = ReadConstExpr(reader, global.type, static_cast<uint32_t>(m_module.globals.Count()));
            m_module.globals.PushBack(global);
        }
    }

    // ---- exports, start, elements -------------------------------------------------------------

    void ModuleDecoder::ReadExportSection(BinaryReader& reader)
    {
        // Checks each export against the index space of its kind. These spaces include imports, so
        // an imported item can be exported again.
        const uint32_t count = ReadCount(reader);
        if (count > MaxExports)
            reader.Fail("too many exports");
        core::HashSet<core::String> names;
        m_module.exports.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Export entry;
            entry.name = reader.ReadName();
            // Names must be unique across all kinds: a function and a memory cannot share one.
            if (names.Contains(entry.name.View()))
                reader.Fail("duplicate export name");
            names.Insert(entry.name);
            entry.kind = reader.ReadByte();
            entry.index = reader.ReadU32();
            switch (entry.kind)
            {
            case ExternalFunction:
                if (entry.index >= m_module.functions.Count())
                    reader.Fail("unknown function");
                MarkDeclared(entry.index);
                break;
            case ExternalTable:
                if (entry.index >= m_module.tables.Count())
                    reader.Fail("unknown table");
                break;
            case ExternalMemory:
                if (entry.index >= m_module.memories.Count())
                    reader.Fail("unknown memory");
                break;
            case ExternalGlobal:
                if (entry.index >= m_module.globals.Count())
                    reader.Fail("unknown global");
                break;
            case ExternalTag:
                if (entry.index >= m_module.tags.Count())
                    reader.Fail("unknown tag");
                break;
            default: reader.Fail("malformed export kind");
            }
            m_module.exports.PushBack(static_cast<Export&&>(entry));
        }
    }

    void ModuleDecoder::ReadStartSection(BinaryReader& reader)
    {
        // The start function may be an imported one, since the index covers the whole function
        // space. Being the start function does not mark it as declared.
        const uint32_t index = reader.ReadU32();
        if (index >= m_module.functions.Count())
            reader.Fail("unknown function");
        const SubType& type = m_module.FunctionTypeOf(index);
        if (!type.params.IsEmpty() || !type.results.IsEmpty())
            reader.Fail("start function must take and give nothing");
        m_module.hasStart = 1;
        m_module.start = index;
    }

    // Bit 0 of the flags means the segment is not active. Bit 1 then selects declarative over
    // passive, or, for active segments, says that a table index is given. Bit 2 means the items
    // are expressions instead of function indexes. Flags of 6 thus describe an active segment with
    // an explicit table and expression items.
    void ModuleDecoder::ReadElementSection(BinaryReader& reader)
    {
        const uint32_t count = ReadCount(reader);
        if (count > MaxElementSegments)
            reader.Fail("too many element segments");
        // The global section precedes this one, so offsets and item expressions may use every
        // global of the module that is immutable.
        const uint32_t allGlobals = static_cast<uint32_t>(m_module.globals.Count());
        for (uint32_t i = 0; i < count; ++i)
        {
            ElementSegment segment;
            const uint32_t flags = reader.ReadU32();
            if (flags > 7)
                reader.Fail("malformed elements segment kind");
            if ((flags & 1) != 0)
            {
                segment.mode = (flags & 2) != 0 ? 2 : 1;
            }
            else
            {
                segment.mode = 0;
                segment.table = (flags & 2) != 0 ? reader.ReadU32() : 0;
                if (segment.table >= m_module.tables.Count())
                    reader.Fail("unknown table");
                // The offset has the table's address type, so the table must be looked up before
                // the expression can be checked.
                const bool is64 = m_module.tables[segment.table].is64 != 0;
                segment.offset = ReadConstExpr(reader, is64 ? I64Type : I32Type, allGlobals);
            }
            // These two forms carry no type field and imply function references: non-null for
            // plain indexes (0), nullable for expressions (4). Forms 5 to 7 spell out a reference
            // type, and 1 to 3 a kind byte that must be zero.
            if (flags == 0 || flags == 4)
            {
                segment.element = ValueType::Reference(heap::Func, flags == 4);
            }
            else if ((flags & 4) != 0)
            {
                segment.element = ReadRefType(reader);
            }
            else
            {
                if (reader.ReadByte() != 0x00)
                    reader.Fail("malformed element kind");
                segment.element = ValueType::Reference(heap::Func, false);
            }
            const uint32_t items = ReadCount(reader);
            if ((flags & 4) != 0)
            {
                segment.expressions.Reserve(items);
                for (uint32_t k = 0; k < items; ++k)
                    segment.expressions.PushBack(ReadConstExpr(reader, segment.element, allGlobals));
            }
            else
            {
                segment.functionIndices.Reserve(items);
                for (uint32_t k = 0; k < items; ++k)
                {
                    const uint32_t function = reader.ReadU32();
                    if (function >= m_module.functions.Count())
                        reader.Fail("unknown function");
                    // Being listed in a segment counts as a declaration, whatever the segment's
                    // mode. This happens before the code section, so the marks are in place when
                    // bodies are validated.
                    MarkDeclared(function);
                    segment.functionIndices.PushBack(function);
                }
            }
            // Only active segments have a table to compare with. The mode test must come first,
            // because for the other modes the module may have no tables to index.
            if (segment.mode == 0 &&
                !IsValueSubtype(segment.element, &m_module.types, m_module.tables[segment.table].element, &m_module.types))
                reader.Fail("type mismatch: element segment does not match its table");
            m_module.elements.PushBack(static_cast<ElementSegment&&>(segment));
        }
    }

    // ---- code and data ------------------------------------------------------------------------

    void ModuleDecoder::ReadCodeSection(BinaryReader& reader)
    {
        // Noted even when the count is zero, so that Decode can tell an absent section from an
        // empty one.
        m_sawCode = 1;
        const uint32_t count = ReadCount(reader);
        if (count != m_declaredFunctionCount)
            reader.Fail("function and code section have inconsistent lengths");
        // Validation receives the module, so the array is brought to full length first. Exports,
        // elements and initializers have been read by now, so their marks are already in it.
        if (m_module.declaredFunctions.Count() < m_module.functions.Count())
            m_module.declaredFunctions.Resize(m_module.functions.Count());
        // The array gets its final size before the loop, so the reference to each entry stays
        // valid while its body is validated.
        m_module.code.Resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t size = reader.ReadU32();
            if (size > reader.Left())
                reader.Fail("unexpected end of section or function");
            if (size > MaxBodySize)
                reader.Fail("function body too large");
            // Bodies exist for local functions only, so the index is shifted past the imports:
            // with 3 imported functions, body 0 belongs to function 3.
            const uint32_t function = m_module.importedFunctionCount + i;
            FunctionCode& code = m_module.code[i];
            code.typeIndex = m_module.functions[function];
            // Recorded before Take moves the reader, so it points at the start of the body.
            // ValidateFunction then gets a reader limited to the declared size.
            code.bodyOffset = static_cast<uint32_t>(reader.Offset());
            ValidateFunction(m_module, function, reader.Take(size), code);
        }
    }

    // Kind 0 is active in memory 0, kind 1 is passive, and kind 2 is active with an explicit
    // memory index. The contents are not stored in the segment: it keeps an offset and a length.
    void ModuleDecoder::ReadDataSection(BinaryReader& reader)
    {
        m_sawData = 1;
        const uint32_t count = ReadCount(reader);
        if (count > MaxDataSegments)
            reader.Fail("too many data segments");
        // The count section is optional, so the comparison applies only if one was present.
        if (m_module.hasDataCount != 0 && count != m_module.dataCount)
            reader.Fail("data count and data section have inconsistent lengths");
        const uint32_t allGlobals = static_cast<uint32_t>(m_module.globals.Count());
        m_module.data.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            DataSegment segment;
            const uint32_t kind = reader.ReadU32();
            if (kind > 2)
                reader.Fail("malformed data segment kind");
            if (kind == 1)
            {
                segment.mode = 1;
            }
            else
            {
                segment.memory = kind == 2 ? reader.ReadU32() : 0;
                if (segment.memory >= m_module.memories.Count())
                    reader.Fail("unknown memory");
                // An active segment's offset is typed by its memory: i64 for a 64-bit memory, i32
                // otherwise.
                const bool is64 = m_module.memories[segment.memory].is64 != 0;
                segment.offset = ReadConstExpr(reader, is64 ? I64Type : I32Type, allGlobals);
            }
            const uint32_t length = reader.ReadU32();
            if (length > reader.Left())
                reader.Fail("unexpected end of section or function");
            segment.bytesOffset = static_cast<uint32_t>(reader.Offset());
            segment.length = length;
            // Steps over the contents, which is within bounds because length was compared with the
            // bytes left.
            reader.cursor += length;
            m_module.data.PushBack(segment);
        }
    }

    // ---- constant expressions -----------------------------------------------------------------

    ConstExpr ModuleDecoder::ReadConstExpr(BinaryReader& reader, const ValueType& expected, uint32_t visibleGlobals)
    {
        // Runs the expression on a stack of types, without computing values, until the end opcode.
        // visibleGlobals is the number of globals the caller lets it read, and expected is the
        // type that must remain.
        ConstExpr result;
        result.offset = static_cast<uint32_t>(reader.Offset());
        const uint8_t* first = reader.cursor;
        // Every instruction but end pushes at most one value and takes at
        // least one byte, so the stack is bounded by the expression's length.
        core::Array<ValueType> stack;
        // Models an operation with two operands of one kind and a result of the same kind.
        // Dropping the top entry is enough, since the one below already has the result's type:
        // [I32, I32] becomes [I32].
        auto binary = [&](ValueKind kind) {
            if (stack.Count() < 2 || stack[stack.Count() - 1].kind != kind || stack[stack.Count() - 2].kind != kind)
                reader.Fail("type mismatch in constant expression");
            stack.SetCount(stack.Count() - 1);
        };
        for (;;)
        {
            const uint8_t opcode = reader.ReadByte();
            switch (opcode)
            {
            case 0x0B:
                // Exactly one value must be left, so an empty expression and one with surplus
                // values both fail. A subtype will do: a non-null function reference fits where a
                // nullable one is expected.
                if (stack.Count() != 1 || !IsValueSubtype(stack[0], &m_module.types, expected, &m_module.types))
                    reader.Fail("type mismatch in constant expression");
                // The length includes the end opcode, as the cursor has already moved past it.
                result.length = static_cast<uint32_t>(reader.cursor - first);
                return result;
            case 0x23:
            {
                const uint32_t index = reader.ReadU32();
                if (index >= visibleGlobals || index >= m_module.globals.Count())
                    reader.Fail("unknown global");
                // A mutable global could change before the expression is evaluated, so it does not
                // count as constant.
                if (m_module.globals[index].isMutable != 0)
                    reader.Fail("constant expression required");
                stack.PushBack(m_module.globals[index].type);
                break;
            }
            case 0x41:
                // Immediates are read to check their encoding and move the cursor; the value is
                // dropped because only its type matters here.
                reader.ReadS32();
                stack.PushBack(I32Type);
                break;
            case 0x42:
                reader.ReadS64();
                stack.PushBack(I64Type);
                break;
            case 0x43:
                reader.ReadRaw32();
                stack.PushBack(F32Type);
                break;
            case 0x44:
                reader.ReadRaw64();
                stack.PushBack(F64Type);
                break;
            // Integer add, subtract and multiply are the arithmetic allowed in constant
            // expressions: these three opcodes for i32, the next three for i64.
            case 0x6A:
            case 0x6B:
            case 0x6C: binary(ValueKind::I32); break;
            case 0x7C:
            case 0x7D:
            case 0x7E: binary(ValueKind::I64); break;
            case 0xD0:
            {
                if (reader.AtEnd())
                    reader.Fail("unexpected end");
                // A null reference names its heap type in the same way as the long form in
                // ReadRefType: an abstract type byte or a non-negative type index. The result is
                // nullable by nature.
                const uint8_t next = *reader.cursor;
                HeapType type;
                if (next >= 0x69 && next <= 0x74)
                {
                    ++reader.cursor;
                    type = AbstractBase + next;
                }
                else
                {
                    const int64_t index = reader.ReadS33();
                    if (index < 0)
                        reader.Fail("malformed heap type");
                    if (static_cast<uint64_t>(index) >= m_visibleTypes)
                        reader.Fail("unknown type");
                    type = static_cast<HeapType>(index);
                }
                stack.PushBack(ValueType::Reference(type, true));
                break;
            }
            case 0xD2:
            {
                const uint32_t function = reader.ReadU32();
                if (function >= m_module.functions.Count())
                    reader.Fail("unknown function");
                MarkDeclared(function);
                // The entry in functions is a type index, so the value gets the function's precise
                // type rather than the general function reference, and it cannot be null.
                stack.PushBack(ValueType::Reference(m_module.functions[function], false));
                break;
            }
            case 0xFD:
            {
                // This prefix covers the vector instructions, and sub-opcode 12, the 128-bit
                // constant, is the only one accepted. Its 16 bytes are skipped after checking that
                // they are present.
                if (reader.ReadU32() != 12)
                    reader.Fail("constant expression required");
                if (reader.Left() < 16)
                    reader.Fail("unexpected end");
                reader.cursor += 16;
                stack.PushBack(V128Type);
                break;
            }
            default: reader.Fail("constant expression required");
            }
        }
    }
}
