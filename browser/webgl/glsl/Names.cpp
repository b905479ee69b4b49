// Names of a shader: reserved words, the identifier rules, declaring
// variables into scopes, and the built-in variables and constants.

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    namespace
    {
        // Each language version has its own keyword and reserved-word tables because a word can
        // change sides: attribute is a keyword in ESSL 1.00 but merely reserved in 3.00, while
        // flat goes the other way. CheckIdentifier rejects both kinds with the same message, so a
        // word left out of both tables of a version becomes usable as a variable name there.
        const char* const Keywords100[] = {
            "attribute", "const", "uniform", "varying", "break", "continue", "do", "for", "while", "if", "else", "in", "out",
            "inout", "float", "int", "void", "bool", "true", "false", "lowp", "mediump", "highp", "precision", "invariant",
            "discard", "return", "mat2", "mat3", "mat4", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3",
            "bvec4", "sampler2D", "samplerCube", "struct",
        };
        const char* const Reserved100[] = {
            "asm", "class", "union", "enum", "typedef", "template", "this", "packed", "goto", "switch", "default", "inline",
            "noinline", "volatile", "public", "static", "extern", "external", "interface", "flat", "long", "short", "double",
            "half", "fixed", "unsigned", "superp", "input", "output", "hvec2", "hvec3", "hvec4", "dvec2", "dvec3", "dvec4",
            "fvec2", "fvec3", "fvec4", "sampler1D", "sampler3D", "sampler1DShadow", "sampler2DShadow", "sampler2DRect",
            "sampler3DRect", "sampler2DRectShadow", "sizeof", "cast", "namespace", "using",
        };
        const char* const Keywords300[] = {
            "const", "uniform", "layout", "centroid", "flat", "smooth", "break", "continue", "do", "for", "while", "switch",
            "case", "default", "if", "else", "in", "out", "inout", "float", "int", "void", "bool", "true", "false",
            "invariant", "discard", "return", "mat2", "mat3", "mat4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3",
            "mat3x4", "mat4x2", "mat4x3", "mat4x4", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3",
            "bvec4", "uint", "uvec2", "uvec3", "uvec4", "lowp", "mediump", "highp", "precision", "sampler2D", "sampler3D",
            "samplerCube", "sampler2DShadow", "samplerCubeShadow", "sampler2DArray", "sampler2DArrayShadow", "isampler2D",
            "isampler3D", "isamplerCube", "isampler2DArray", "usampler2D", "usampler3D", "usamplerCube", "usampler2DArray",
            "struct",
        };
        const char* const Reserved300[] = {
            "attribute", "varying", "coherent", "volatile", "restrict", "readonly", "writeonly", "resource", "atomic_uint",
            "noperspective", "patch", "sample", "subroutine", "common", "partition", "active", "asm", "class", "union",
            "enum", "typedef", "template", "this", "goto", "inline", "noinline", "public", "static", "extern", "external",
            "interface", "long", "short", "double", "half", "fixed", "unsigned", "superp", "input", "output", "hvec2",
            "hvec3", "hvec4", "dvec2", "dvec3", "dvec4", "fvec2", "fvec3", "fvec4", "sampler3DRect", "filter", "image1D",
            "image2D", "image3D", "imageCube", "iimage1D", "iimage2D", "iimage3D", "iimageCube", "uimage1D", "uimage2D",
            "uimage3D", "uimageCube", "image1DArray", "image2DArray", "iimage1DArray", "iimage2DArray", "uimage1DArray",
            "uimage2DArray", "image1DShadow", "image2DShadow", "image1DArrayShadow", "image2DArrayShadow", "imageBuffer",
            "iimageBuffer", "uimageBuffer", "sampler1D", "sampler1DShadow", "sampler1DArray", "sampler1DArrayShadow",
            "isampler1D", "isampler1DArray", "usampler1D", "usampler1DArray", "sampler2DRect", "sampler2DRectShadow",
            "isampler2DRect", "usampler2DRect", "samplerBuffer", "isamplerBuffer", "usamplerBuffer", "sampler2DMS",
            "isampler2DMS", "usampler2DMS", "sampler2DMSArray", "isampler2DMSArray", "usampler2DMSArray", "sizeof", "cast",
            "namespace", "using",
        };
        // Words that IsQualifier accepts, split into those both versions know and those of one
        // version. precision is absent because it opens a statement of its own instead of
        // qualifying a declaration.
        const char* const QualifiersBoth[] = {"const", "uniform", "in", "out", "inout", "invariant", "lowp", "mediump", "highp"};
        const char* const Qualifiers100[] = {"attribute", "varying"};
        const char* const Qualifiers300[] = {"centroid", "flat", "smooth", "layout"};

        // N is deduced from the table, so adding a word needs no count to be updated. The scan is
        // linear and compares whole words with their case: Float does not match float.
        template <size_t N>
        bool InList(const char* const (&list)[N], core::StringView name) noexcept
        {
            for (const char* word : list)
                if (name == core::StringView(word))
                    return true;
            return false;
        }

        bool StartsWith(core::StringView name, const char* prefix) noexcept
        {
            const core::StringView p(prefix);
            // The length test must come first: it keeps the prefix-sized view inside name when
            // name is shorter, as with "gl" against "gl_".
            return name.Length() >= p.Length() && core::StringView(name.Begin(), name.Begin() + p.Length()) == p;
        }
    }

    bool Parser::IsKeyword(core::StringView name) const noexcept
    {
        return essl1 ? InList(Keywords100, name) : InList(Keywords300, name);
    }

    bool Parser::IsReservedWord(core::StringView name) const noexcept
    {
        return essl1 ? InList(Reserved100, name) : InList(Reserved300, name);
    }

    // Throws on the first rule the name breaks and returns normally when it may be declared by a
    // shader. Built-in names would fail the gl_ rule, which is why DeclareBuiltins and
    // DeclareBuiltinConstant put their symbols into the scope directly instead of going through
    // DeclareVariable.
    void Parser::CheckIdentifier(core::StringView name, int32_t line) const
    {
        if (IsKeyword(name) || IsReservedWord(name))
            ThrowParseError(line, core::FormatToString("'{0}' is a reserved word", name));
        if (StartsWith(name, "gl_"))
            ThrowParseError(line, core::FormatToString("'{0}': identifiers starting with gl_ are reserved", name));
        // _webgl_ needs its own test: it starts with a single underscore, so neither the webgl_
        // prefix nor the double underscore rule below catches it.
        if (StartsWith(name, "webgl_") || StartsWith(name, "_webgl_"))
            ThrowParseError(line, core::FormatToString("'{0}': identifiers starting with webgl_ or _webgl_ are reserved", name));
        // Looks at neighbouring pairs, so the two underscores are found anywhere in the name: a__b
        // fails at i = 1. Writing the bound as i + 1 < Length() keeps an empty name from wrapping
        // the unsigned length below zero.
        for (uint64_t i = 0; i + 1 < name.Length(); ++i)
            if (name[i] == '_' && name[i + 1] == '_')
                ThrowParseError(line, core::FormatToString("'{0}': identifiers containing two underscores are reserved", name));
        // The limit follows the context, not the shader's language version: an ESSL 1.00 shader in
        // a WebGL 2 context may use 1024 characters. The limit itself is allowed, so in WebGL 1 a
        // name of 256 passes and one of 257 throws.
        if (name.Length() > (webgl2 ? 1024u : 256u))
            ThrowParseError(line, "identifier too long");
    }

    // Makes a variable created by NewVariable visible by name in the innermost scope. All checks
    // come before the insertion, so a throw leaves the scope as it was. The symbol holds a plain
    // pointer; the shader's variable list owns the object.
    void Parser::DeclareVariable(Variable* variable, int32_t line)
    {
        const core::StringView name = variable->name.View();
        CheckIdentifier(name, line);
        // Only the innermost scope is searched, so a name may hide one from an outer scope but may
        // not be declared twice in the same one.
        if (InnermostScope().Find(name) != nullptr)
            ThrowParseError(line, core::FormatToString("'{0}' is already declared", name));
        // Two scopes on the stack means the built-in scope and the global scope from
        // BeginTranslationUnit, so this rule applies to global variables of ESSL 3.00 alone.
        // Inside a function the count is higher and a local may take a built-in function's name.
        // Adding another permanent scope would silently switch this check off.
        if (!essl1 && scopes.Count() == 2 && FindBuiltinFunction(name) != nullptr)
            ThrowParseError(line, core::FormatToString("'{0}' is the name of a built-in function", name));
        Symbol symbol;
        symbol.kind = SymbolKind::Variable;
        symbol.variable = variable;
        InnermostScope().Declare(name, std::move(symbol));
    }

    // The lookup takes no source position, so there is one answer for the whole shader, taken from
    // the preprocessor's finished output. An extension the map does not hold counts as off; a
    // behaviour other than Disable counts as on.
    bool Parser::ExtensionEnabled(core::StringView extension) const noexcept
    {
        const ExtensionBehavior* behaviour = preprocessed->extensions.Find(extension);
        return behaviour != nullptr && *behaviour != ExtensionBehavior::Disable;
    }

    // Tells whether the token n places ahead can start a type, without consuming it. Keywords
    // arrive as Identifier tokens too, so the kind test only rules out numbers, punctuators and
    // the like.
    bool Parser::IsTypeName(uint64_t n) noexcept
    {
        const Token& token = Peek(n);
        if (token.kind != TokenKind::Identifier)
            return false;
        const core::StringView text = token.text.View();
        if (text == "struct" || FindTypeName(text, version) != nullptr)
            return true;
        // The innermost symbol decides. With a global struct S and a local variable S, the name
        // finds the variable and is not a type name until that scope is popped.
        const Symbol* symbol = FindSymbol(text);
        return symbol != nullptr && symbol->kind == SymbolKind::Struct;
    }

    // The version matters here: varying is a qualifier in ESSL 1.00 but not in 3.00, and centroid
    // the reverse. A word from the other version therefore gives false and is left for the caller
    // to deal with.
    bool Parser::IsQualifier(uint64_t n) const noexcept
    {
        const Token& token = Peek(n);
        if (token.kind != TokenKind::Identifier)
            return false;
        const core::StringView text = token.text.View();
        return InList(QualifiersBoth, text) || (essl1 ? InList(Qualifiers100, text) : InList(Qualifiers300, text));
    }

    Variable* Parser::DeclareBuiltinConstant(core::StringView name, int32_t value)
    {
        Variable* constant = NewVariable(name, Type::Scalar(BasicType::Int), Storage::Const, 0);
        constant->global = 1;
        constant->builtin = BuiltinVariable::Constant;
        constant->hasValue = 1;
        // Constant values are stored as 32-bit patterns, so a negative limit keeps its two's
        // complement bits: -8 is stored as 0xFFFFFFF8 and must be read back as signed.
        constant->value.PushBack(static_cast<uint32_t>(value));
        Symbol symbol;
        symbol.variable = constant;
        InnermostScope().Declare(name, std::move(symbol));
        return constant;
    }

    // Fills the innermost scope with the names that exist for this stage and language version. A
    // name that is not declared here is simply not found by FindSymbol. Needs the built-in scope
    // pushed and the preprocessor output ready, because some names depend on enabled extensions.
    void Parser::DeclareBuiltins()
    {
        // type is taken by value, so setting the precision changes just this copy and vec4 and
        // scalarFloat can be reused. The precision is always given explicitly, since the default
        // precisions are set up only after the built-ins.
        auto declare = [&](const char* name, Type type, Precision precision, Storage storage, BuiltinVariable builtin) {
            type.precision = precision;
            Variable* variable = NewVariable(name, type, storage, 0);
            variable->global = 1;
            variable->builtin = builtin;
            Symbol symbol;
            symbol.variable = variable;
            InnermostScope().Declare(name, std::move(symbol));
        };
        const Type vec4 = Type::Vector(BasicType::Float, 4);
        const Type scalarFloat = Type::Scalar(BasicType::Float);
        if (!options->fragment)
        {
            declare("gl_Position", vec4, Precision::High, Storage::VertexOutput, BuiltinVariable::Position);
            declare("gl_PointSize", scalarFloat, Precision::Medium, Storage::VertexOutput, BuiltinVariable::PointSize);
            if (!essl1)
            {
                declare("gl_VertexID", Type::Scalar(BasicType::Int), Precision::High, Storage::FragmentInput, BuiltinVariable::VertexID);
                declare("gl_InstanceID", Type::Scalar(BasicType::Int), Precision::High, Storage::FragmentInput, BuiltinVariable::InstanceID);
            }
        }
        else
        {
            declare("gl_FragCoord", vec4, Precision::Medium, Storage::FragmentInput, BuiltinVariable::FragCoord);
            declare("gl_FrontFacing", Type::Scalar(BasicType::Bool), Precision::None, Storage::FragmentInput, BuiltinVariable::FrontFacing);
            declare("gl_PointCoord", Type::Vector(BasicType::Float, 2), Precision::Medium, Storage::FragmentInput, BuiltinVariable::PointCoord);
            if (essl1)
            {
                declare("gl_FragColor", vec4, Precision::Medium, Storage::FragmentOutput, BuiltinVariable::FragColor);
                Type fragData = vec4;
                // The array size is fixed before parsing starts. With the extension on and
                // maxDrawBuffers 4, gl_FragData is a vec4[4]; without it the array has one
                // element, so 0 is its only valid index.
                fragData.arraySize = ExtensionEnabled("GL_EXT_draw_buffers") ? limits->maxDrawBuffers : 1;
                declare("gl_FragData", fragData, Precision::Medium, Storage::FragmentOutput, BuiltinVariable::FragData);
                // Without the extension the name stays undeclared, and a shader using it meets an
                // unknown identifier, not a disabled variable.
                if (ExtensionEnabled("GL_EXT_frag_depth"))
                    declare("gl_FragDepthEXT", scalarFloat, Precision::High, Storage::FragmentOutput, BuiltinVariable::FragDepth);
            }
            else
            {
                declare("gl_FragDepth", scalarFloat, Precision::High, Storage::FragmentOutput, BuiltinVariable::FragDepth);
            }
        }

        // The structure has to be complete before the variable of its type is declared. The shader
        // owns it, so the pointers kept in the symbol and in the type of gl_DepthRange outlast the
        // scope.
        StructType* depthRange = NewStruct();
        depthRange->name = "gl_DepthRangeParameters";
        Type highFloat = scalarFloat;
        // Must be set before the AddMember calls, which each copy the type.
        highFloat.precision = Precision::High;
        depthRange->AddMember("near", highFloat);
        depthRange->AddMember("far", highFloat);
        depthRange->AddMember("diff", highFloat);
        Symbol structSymbol;
        structSymbol.kind = SymbolKind::Struct;
        structSymbol.structure = depthRange;
        // Declared as a Struct symbol so that IsTypeName accepts the name and shaders can declare
        // variables or parameters of this type.
        InnermostScope().Declare("gl_DepthRangeParameters", std::move(structSymbol));
        declare("gl_DepthRange", Type::OfStruct(depthRange), Precision::None, Storage::Uniform, BuiltinVariable::DepthRange);

        // The constants carry the limits handed to the parser, so what a shader reads here agrees
        // with the sizes used above, such as that of gl_FragData.
        DeclareBuiltinConstant("gl_MaxVertexAttribs", limits->maxVertexAttribs);
        DeclareBuiltinConstant("gl_MaxVertexUniformVectors", limits->maxVertexUniformVectors);
        DeclareBuiltinConstant("gl_MaxVertexTextureImageUnits", limits->maxVertexTextureImageUnits);
        DeclareBuiltinConstant("gl_MaxCombinedTextureImageUnits", limits->maxCombinedTextureImageUnits);
        DeclareBuiltinConstant("gl_MaxTextureImageUnits", limits->maxTextureImageUnits);
        DeclareBuiltinConstant("gl_MaxFragmentUniformVectors", limits->maxFragmentUniformVectors);
        DeclareBuiltinConstant("gl_MaxDrawBuffers", limits->maxDrawBuffers);
        // The two versions name their varying limits differently: ESSL 3.00 splits them into
        // vertex outputs and fragment inputs, while 1.00 has the single gl_MaxVaryingVectors.
        if (!essl1)
        {
            DeclareBuiltinConstant("gl_MaxVertexOutputVectors", limits->maxVertexOutputVectors);
            DeclareBuiltinConstant("gl_MaxFragmentInputVectors", limits->maxFragmentInputVectors);
            DeclareBuiltinConstant("gl_MinProgramTexelOffset", limits->minProgramTexelOffset);
            DeclareBuiltinConstant("gl_MaxProgramTexelOffset", limits->maxProgramTexelOffset);
        }
        else
        {
            DeclareBuiltinConstant("gl_MaxVaryingVectors", limits->maxVaryingVectors);
        }
    }

    // Prepares an empty scope stack for parsing the shader's own declarations. The order is fixed:
    // built-ins go into scope 0, then the global scope is pushed on top as scope 1, and
    // DeclareVariable relies on that count of two. Keeping them apart also lets a same-named
    // global be told from a built-in.
    void Parser::BeginTranslationUnit()
    {
        shader->drawBuffers = (version == 100 && ExtensionEnabled("GL_EXT_draw_buffers")) ? 1 : 0;
        PushScope();
        DeclareBuiltins();
        PushScope();
        Scope& global = InnermostScope();
        if (!options->fragment)
        {
            // The vertex stage starts with highp for both float and int, so vertex shaders need no
            // precision statement for them.
            global.floatPrecision = Precision::High;
            global.floatPrecisionSet = 1;
            global.intPrecision = Precision::High;
            global.intPrecisionSet = 1;
        }
        else
        {
            // Only int gets a default in the fragment stage. floatPrecisionSet is left untouched
            // because GLSL ES gives fragment floats no default; the shader has to state one.
            global.intPrecision = Precision::Medium;
            global.intPrecisionSet = 1;
        }
        // These two sampler types default to lowp in both stages. Others, such as sampler3D, get
        // no entry, so a missing key means that no default precision exists. The map is keyed by
        // the BasicType value narrowed to 8 bits.
        global.samplerPrecisions.Insert(static_cast<uint8_t>(BasicType::Sampler2D), Precision::Low);
        global.samplerPrecisions.Insert(static_cast<uint8_t>(BasicType::SamplerCube), Precision::Low);
    }
}
