#pragma once

// The one writer object of a shader stage, shared by the HLSL writer's
// files: HlslFunctionWriter holds every field and the body, statement and
// expression writers; HlslWriter adds the stage-level sections. It lives on
// the stack of one WriteProgramHlsl call.

#include "browser/webgl/glsl/Hlsl.h"
#include "core/HashMap.h"

namespace browser::webgl::glsl
{
    struct SamplerBinding
    {
        core::String texture;
        core::String sampler;
        core::String unit;
        uint8_t kind = 0;
    };

    struct UniformAccess
    {
        core::String buffer;
        int64_t offset = 0;
        core::String registers;
        bool rowMajor = false;
        const UniformBlock* pendingBlock = nullptr;
        const UniformBlock* block = nullptr;
    };

    class HlslFunctionWriter
    {
    public:
        const Shader* shader = nullptr;
        const ProgramInfo* programInfo = nullptr;
        const uint8_t* polygonOffsetVariant = nullptr;
        uint32_t stage = 0;
        int32_t depth = 0;
        int32_t temporaryCount = 0;
        core::String defaultSink;
        core::String* sink = &defaultSink;
        core::String helpers;
        core::String prototypes;
        core::HashMap<core::String, uint8_t> emittedHelpers;
        core::HashMap<core::String, core::String> dynamicWrites;
        core::HashMap<uint32_t, bool> sideEffects;
        const Function* currentFunction = nullptr;

        // The subset form for weaker compilers: every call inlined, jumps
        // turned into flags, no conditional operator, constant indexes only.
        bool subset = false;
        // Flags of the innermost loop or switch and of the inlined function
        // whose statements are written; empty when none applies.
        core::String flowBreak;
        core::String flowContinue;
        core::String flowReturn;
        core::String flowResult;
        // Sampler parameters of inlined functions, bound to their arguments.
        core::HashMap<const Variable*, SamplerBinding> samplerArguments;
        // An index node written with a fixed element (dynamic writes in the subset).
        const Expression* overriddenIndex = nullptr;
        int64_t overriddenValue = 0;
        // Bounds on what inlining and unrolling may make of a hostile shader.
        uint32_t subsetInlines = 0;
        uint32_t subsetIterations = 0;
        int32_t subsetCallDepth = 0;

        void WriteLine(core::String& out, core::StringView text);
        core::String NewTemporary();
        // Inserts the name into emittedHelpers; false when it was there.
        bool MarkHelper(core::StringView name);

        // Function bodies and statements.
        void WriteFunctions(core::String& out);
        core::String WriteSignature(const Function& function);
        core::String WriteSamplerParameter(const Type& type, core::StringView name);
        void WriteZeroFill(core::String& out, const Type& type, core::StringView name);
        void WriteStatement(core::String& out, const Statement& statement);
        void WriteSubStatement(core::String& out, const Statement& statement);
        core::String CaptureExpression(core::String& out, const Expression& expression, bool discard);
        core::String WriteDiscarded(const Expression& expression);
        void WriteDeclaration(core::String& out, const Statement& statement);
        core::String WriteArrayInitializer(const Expression& constructor);
        core::String WriteExpression(const Expression& expression);
        core::String WriteOperand(const Expression& expression);
        core::String WriteConstant(const Type& type, const core::Array<uint32_t>& values);
        bool HasSideEffects(const Expression* expression);
        bool NeedsPreStatements(const Expression* expression);
        bool FunctionHasSideEffects(const Function* function);
        bool StatementHasOutsideEffects(const Statement* statement);
        bool ExpressionHasOutsideEffects(const Expression* expression);
        core::Array<core::String> WriteOperands(const core::Array<Expression*>& operands);

        // Loops and switches.
        void WriteLoop(core::String& out, const Statement& loop);
        void WriteLoopTest(core::String& out, const Statement& loop);
        void WriteSimpleLoop(core::String& out, const Statement& loop);
        void WriteSwitch(core::String& out, const Statement& statement);
        void WriteCaseStatement(core::String& out, const Statement& statement);

        // Storage, indexes and samplers.
        core::String WriteAccess(const Expression& expression);
        core::String WriteClampedIndex(const Expression& index, int64_t count);
        core::String WritePick(const Expression& expression);
        core::String WriteDynamicWrite(const Expression& target, const Expression& dynamicIndex, uint32_t code, const Expression* source);
        SamplerBinding ResolveSampler(const Expression& expression, core::StringView suffix, uint8_t kind, int32_t element);

        // Uniform storage.
        bool ResolveUniformAccess(const Expression& expression, UniformAccess& access, Type& current);
        void AddIndexOffset(UniformAccess& access, const Expression& index, int64_t count, int64_t stride);
        core::String WriteUniformLoad(const UniformAccess& access, const Type& type);
        core::String WriteStructLoader(core::StringView buffer, const StructType& structure, bool rowMajor);

        // Expressions.
        core::String WriteUnary(const Expression& expression);
        core::String WriteBinary(const Expression& expression);
        core::String WriteAssignment(const Expression& expression);
        core::String WriteConditional(const Expression& expression);
        core::String WriteFunctionCall(const Expression& expression);
        core::String WriteCall(const Expression& expression, core::StringView extra);
        core::String WriteArguments(const Expression& expression);
        core::String WriteSamplerArguments(const Expression& argument, core::StringView path, const Type& type);
        core::String EqualityHelper(const Type& type);
        core::String WriteEquality(const Type& type, core::StringView a, core::StringView b);

        // Built-in functions.
        core::String WriteBuiltinCall(const Expression& expression);
        core::String WriteTextureCall(const Expression& expression);
        void RequestLibraryFunction(core::StringView name);

        // Constructors.
        core::String WriteConstructor(const Expression& expression);
        void WriteConstructorPieces(const Expression& argument, core::StringView text, BasicType base, int64_t& remaining,
            core::Array<core::String>& pieces);
        core::String MatrixCastHelper(const Type& target, const Type& argument, core::StringView text);
        core::String StructConstructorHelper(const StructType& structure);

        // The subset form.
        core::String SubsetGuard() const;
        void SubsetStatementList(core::String& out, const core::Array<Statement*>& statements, uint64_t first);
        void SubsetLoop(core::String& out, const Statement& loop);
        void SubsetSwitch(core::String& out, const Statement& statement);
        void SubsetJump(core::String& out, const Statement& statement);
        core::String SubsetInlineCall(const Expression& call, core::StringView extra);
        void SubsetInlineBody(core::String& out, const Function& function, core::StringView result);
        core::String SubsetIndexChain(const Expression& expression);
        core::String SubsetDynamicWrite(const Expression& target, const Expression& index, uint32_t code, const Expression* source);
        core::String SubsetBuiltin(const Expression& expression, const core::Array<core::String>& texts);
        core::String SubsetTexture(const Expression& expression);
        core::String SubsetTemporary(const Type& type, core::StringView value);
    };

    class HlslWriter : public HlslFunctionWriter
    {
    public:
        void Write(core::String& out);
        const Variable* FindVariable(Storage storage, core::StringView name) const noexcept;
        core::String VaryingAccess(const Variable& variable, const ProgramInfo::Varying& varying, Type& type) const;
        static core::String RegisterSlot(int32_t slot, uint32_t count);
        void WriteVaryingsStruct(core::String& out);
        void WriteGlobalInitializers(core::String& out);
        void WriteDepthRangeCopy(core::String& out);
        void WriteStructs(core::String& out);
        void WriteResources(core::String& out);
        void WriteGlobals(core::String& out);
        void WriteVertexMain(core::String& out);
        void WritePixelMain(core::String& out);
        void SubsetVertexMain(core::String& out);
        void SubsetPixelMain(core::String& out);
    };

    // The subset form's last pass: unsigned literals as casts, no loop attributes.
    core::String SubsetPostPass(core::StringView text);

    // Shared type tests.
    inline bool HlslIsNumericScalar(const Type& type) noexcept
    {
        return !type.IsArray() && type.columns == 1 && type.rows == 1 && type.basic >= BasicType::Bool && type.basic <= BasicType::Float;
    }
    // Elements of an indexed value: the array size, the columns of a matrix, the rows of a vector.
    inline int64_t HlslElementCount(const Type& type) noexcept
    {
        if (type.IsArray())
            return type.arraySize;
        return type.columns >= 2 ? type.columns : type.rows;
    }
}
