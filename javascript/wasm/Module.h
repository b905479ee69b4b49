#pragma once

// javascript::wasm::Module: the immutable, atomically counted record of a
// compiled WebAssembly module, shared by module objects, instances, function
// objects and the executor; and javascript::wasm::Compile, which decodes a
// binary into one. Decoding is one pass: the header and the sections with
// every structural rule and limit, constant expressions validated, and every
// function body validated and translated into internal code as the code
// section reaches it. Data segments and constant expressions stay in the
// record's own copy of the bytes and are named by absolute offset.
//
// Compile reports a malformed or invalid binary as "{message} @+{offset}"
// and a null result; core::OutOfMemory propagates. A record holds one user
// of each of its recursion groups in the type registry until it is freed.

#include "javascript/wasm/BinaryReader.h"
#include "javascript/wasm/FunctionCode.h"
#include "javascript/wasm/Types.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace javascript::wasm
{
    // A stored constant expression: its first instruction's absolute offset
    // in the module bytes and its length including the final end; 0, 0 when
    // absent.
    struct ConstExpr
    {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    struct TableType
    {
        ValueType element;
        uint64_t min = 0;
        uint64_t max = 0;
        uint8_t hasMax = 0;
        uint8_t is64 = 0;
        uint8_t shared = 0;
    };

    struct Table : TableType
    {
        uint8_t hasInit = 0;
        ConstExpr init;
    };

    // Limits in pages of 65,536 bytes.
    struct MemoryType
    {
        uint64_t min = 0;
        uint64_t max = 0;
        uint8_t hasMax = 0;
        uint8_t is64 = 0;
        uint8_t shared = 0;
    };

    struct GlobalType
    {
        ValueType type;
        uint8_t isMutable = 0;
    };

    struct Global : GlobalType
    {
        ConstExpr init;
    };

    enum ExternalKind : uint8_t
    {
        ExternalFunction = 0,
        ExternalTable = 1,
        ExternalMemory = 2,
        ExternalGlobal = 3,
        ExternalTag = 4,
    };

    struct Import
    {
        core::String moduleName;
        core::String fieldName;
        uint8_t kind = 0;
        uint32_t index = 0;
        TableType table;
        MemoryType memory;
        GlobalType global;
    };

    struct Export
    {
        core::String name;
        uint8_t kind = 0;
        uint32_t index = 0;
    };

    struct ElementSegment
    {
        uint8_t mode = 0; // 0 active, 1 passive, 2 declarative
        uint32_t table = 0;
        ConstExpr offset;
        ValueType element;
        core::Array<uint32_t> functionIndices;
        core::Array<ConstExpr> expressions;
    };

    struct DataSegment
    {
        uint8_t mode = 0; // 0 active, 1 passive
        uint32_t memory = 0;
        ConstExpr offset;
        uint32_t bytesOffset = 0;
        uint32_t length = 0;
    };

    struct CustomSection
    {
        core::String name;
        uint32_t payloadOffset = 0;
        uint32_t payloadLength = 0;
    };

    struct Module : core::detail::AtomicCountedRecord
    {
        Module() = default;
        Module(const Module&) = delete;
        Module& operator=(const Module&) = delete;
        // Releases the module's recursion groups in the type registry.
        ~Module();

        core::Array<uint8_t> bytes;
        core::Array<SubType> types;
        core::Array<Import> imports;
        core::Array<uint32_t> functions;
        core::Array<Table> tables;
        core::Array<MemoryType> memories;
        core::Array<Global> globals;
        core::Array<uint32_t> tags;
        core::Array<Export> exports;
        core::Array<ElementSegment> elements;
        core::Array<DataSegment> data;
        core::Array<CustomSection> customSections;
        core::Array<FunctionCode> code;
        core::Array<uint8_t> declaredFunctions;
        uint32_t importedFunctionCount = 0;
        uint32_t importedTableCount = 0;
        uint32_t importedMemoryCount = 0;
        uint32_t importedGlobalCount = 0;
        uint32_t importedTagCount = 0;
        uint8_t hasStart = 0;
        uint32_t start = 0;
        uint8_t hasDataCount = 0;
        uint32_t dataCount = 0;
        // The first canonical index of every non-empty recursion group of the
        // type section, each holding one user in the registry.
        core::Array<uint32_t> typeGroups;

        const SubType& FunctionTypeOf(uint32_t function) const noexcept { return types[functions[function]]; }
    };

    using ModuleRef = core::RCPtr<Module>;

    // Decodes, validates and translates a binary. On failure the result is
    // null and error holds "{message} @+{offset}".
    ModuleRef Compile(const uint8_t* binary, uint64_t length, core::String& error);

    // As Compile, but a failure is thrown as the DecodeError itself.
    ModuleRef CompileOrThrow(const uint8_t* binary, uint64_t length);

    // The decoding state of one module.
    class ModuleDecoder
    {
    public:
        explicit ModuleDecoder(Module& module) noexcept : m_module(module) {}

        void Decode();

        ValueType ReadValueType(BinaryReader& reader);
        ValueType ReadRefType(BinaryReader& reader);
        void ReadFunctionType(BinaryReader& reader, SubType& type);
        void ReadTypeSection(BinaryReader& reader);
        void ReadImportSection(BinaryReader& reader);
        void ReadFunctionSection(BinaryReader& reader);
        void ReadTableSection(BinaryReader& reader);
        void ReadMemorySection(BinaryReader& reader);
        void ReadTagSection(BinaryReader& reader);
        void ReadGlobalSection(BinaryReader& reader);
        void ReadExportSection(BinaryReader& reader);
        void ReadStartSection(BinaryReader& reader);
        void ReadElementSection(BinaryReader& reader);
        void ReadCodeSection(BinaryReader& reader);
        void ReadDataSection(BinaryReader& reader);
        TableType ReadTableType(BinaryReader& reader);
        MemoryType ReadMemoryType(BinaryReader& reader);
        GlobalType ReadGlobalType(BinaryReader& reader);
        uint32_t ReadTagType(BinaryReader& reader);
        ConstExpr ReadConstExpr(BinaryReader& reader, const ValueType& expected, uint32_t visibleGlobals);

    private:
        uint32_t ReadCount(BinaryReader& reader);
        void MarkDeclared(uint32_t function);

        Module& m_module;
        uint32_t m_visibleTypes = 0;
        uint32_t m_declaredFunctionCount = 0;
        uint8_t m_sawCode = 0;
        uint8_t m_sawData = 0;
        uint8_t m_sawFunctionSection = 0;
        // Per module type: the length of its chain of declared supertypes.
        core::Array<uint8_t> m_typeDepth;
    };

    // Validates one function body and writes its internal code (the
    // function-body validator). Throws DecodeError on the first error.
    void ValidateFunction(const Module& module, uint32_t functionIndex, BinaryReader body, FunctionCode& code);
}
