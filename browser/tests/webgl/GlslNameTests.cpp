// GLSL names: reserved words, the identifier rules, declarations into
// scopes, and the built-in variables and constants each stage sees.

#include "browser/webgl/glsl/Parser.h"

#include <gtest/gtest.h>

#include <string>

namespace glsl_name_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // The length is passed explicitly, so the copy does not depend on a terminating zero.
    std::string Str(const core::String& text) { return std::string(text.Data(), text.Length()); }

    // The tests fill this aggregate by position: {false, true, Version300} sets fragment, webgl2
    // and source and leaves the rest at their defaults. Moving or inserting a field silently
    // changes what those lists mean.
    struct Setup
    {
        bool fragment = false;
        bool webgl2 = true;
        const char* source = "";
        std::initializer_list<const char*> extensions = {};
        int32_t maxDrawBuffers = 8;
    };

    // A parser after the first steps of a translation unit (built-ins and the global scope).
    struct Fixture
    {
        CompileOptions options;
        ShaderLimits limits;
        PreprocessorOutput output;
        Shader shader;
        // Declared last and so destroyed first, while the options, output and shader handed to its
        // constructor still exist.
        core::Ptr<Parser> parser;

        // The order matters: the preprocessor fills output, the version found there goes into the
        // shader, and only then is the parser made and started. A source that fails to preprocess
        // throws out of this constructor, so the test fails before any of its checks run.
        explicit Fixture(const Setup& setup)
        {
            options.fragment = setup.fragment ? 1 : 0;
            options.webgl2 = setup.webgl2 ? 1 : 0;
            for (const char* extension : setup.extensions)
                options.extensions.PushBack(core::String(extension));
            limits.maxDrawBuffers = setup.maxDrawBuffers;
            const std::string source = setup.source;
            Preprocessor preprocessor(options, output);
            preprocessor.Run(core::StringView(source.data(), source.data() + source.size()));
            shader.fragment = options.fragment;
            shader.version = output.version;
            parser = core::MakePtr<Parser>(options, limits, output, shader);
            // No token of the source is consumed here, which lets the Lookahead test count its
            // positions from the first token.
            parser->BeginTranslationUnit();
        }

        // Null means either that no symbol has this name or that the symbol is not a variable.
        // gl_DepthRangeParameters is a structure, so it has to be looked up with FindSymbol
        // instead.
        Variable* Builtin(const char* name)
        {
            Symbol* symbol = parser->FindSymbol(name);
            return symbol != nullptr && symbol->kind == SymbolKind::Variable ? symbol->variable : nullptr;
        }

        // The error of declaring an int variable of that name in the innermost scope, or "".
        std::string Declare(const std::string& name)
        {
            // This call stands outside the try block, so the errors turned into text are those of
            // DeclareVariable alone. The line number 5 is arbitrary; the handler checks that the
            // error carries it back.
            Variable* variable = parser->NewVariable(core::StringView(name.data(), name.data() + name.size()),
                Type::Scalar(BasicType::Int), Storage::Plain, 5);
            try
            {
                parser->DeclareVariable(variable, 5);
            }
            catch (const ParseError& error)
            {
                EXPECT_EQ(error.line, 5);
                return Str(error.message);
            }
            // An accepted name stays declared in the innermost scope. A second call with the same
            // name therefore fails unless a scope is pushed in between.
            return "";
        }
    };

    const char* const Version300 = "#version 300 es\n";
}

TEST(GlslNames, IdentifierRules)
{
    // An empty error string means that the name is accepted in that version.
    struct Row
    {
        const char* name;
        const char* error100;
        const char* error300;
    };
    // The prefixes are case-sensitive and include their underscore, so "gl" and "GL_x" pass where
    // "gl_x" does not. The two columns differ where the versions reserve different words: uint,
    // layout and image2D are refused only in 3.00, packed only in 1.00.
    const Row rows[] = {
        {"gl_x", "'gl_x': identifiers starting with gl_ are reserved", "'gl_x': identifiers starting with gl_ are reserved"},
        {"GL_x", "", ""},
        {"gl", "", ""},
        {"webgl_x", "'webgl_x': identifiers starting with webgl_ or _webgl_ are reserved",
            "'webgl_x': identifiers starting with webgl_ or _webgl_ are reserved"},
        {"_webgl_x", "'_webgl_x': identifiers starting with webgl_ or _webgl_ are reserved",
            "'_webgl_x': identifiers starting with webgl_ or _webgl_ are reserved"},
        {"webgl", "", ""},
        {"WebGL_x", "", ""},
        {"a__b", "'a__b': identifiers containing two underscores are reserved", "'a__b': identifiers containing two underscores are reserved"},
        {"ab__", "'ab__': identifiers containing two underscores are reserved", "'ab__': identifiers containing two underscores are reserved"},
        {"switch", "'switch' is a reserved word", "'switch' is a reserved word"},
        {"varying", "'varying' is a reserved word", "'varying' is a reserved word"},
        {"uint", "", "'uint' is a reserved word"},
        {"layout", "", "'layout' is a reserved word"},
        {"sampler3D", "'sampler3D' is a reserved word", "'sampler3D' is a reserved word"},
        {"image2D", "", "'image2D' is a reserved word"},
        {"packed", "'packed' is a reserved word", ""},
        {"float", "'float' is a reserved word", "'float' is a reserved word"},
        {"true", "'true' is a reserved word", "'true' is a reserved word"},
    };
    for (const Row& row : rows)
    {
        // Each row gets fresh parsers, so a name accepted earlier cannot cause a redeclaration
        // error. Both use a WebGL 2 context, which leaves the #version line as the only cause of a
        // difference between the columns.
        Fixture old({});
        EXPECT_EQ(old.Declare(row.name), row.error100) << row.name;
        Fixture modern({false, true, Version300});
        EXPECT_EQ(modern.Declare(row.name), row.error300) << row.name;
    }
}

TEST(GlslNames, IdentifierLength)
{
    // The limit follows the context, not the shader's version.
    const std::string n256(256, 'a'), n257(257, 'a'), n1024(1024, 'b'), n1025(1025, 'b');
    // Both fixtures have an empty source and so compile as 1.00; only the webgl2 flag differs.
    // Each pair checks the last accepted length and the first refused one: 256 and 257, then 1024
    // and 1025.
    Fixture webgl1({false, false});
    EXPECT_EQ(webgl1.Declare(n256), "");
    EXPECT_EQ(webgl1.Declare(n257), "identifier too long");
    Fixture webgl2({false, true});
    EXPECT_EQ(webgl2.Declare(n1024), "");
    EXPECT_EQ(webgl2.Declare(n1025), "identifier too long");
}

TEST(GlslNames, Redeclaration)
{
    Fixture fixture({});
    EXPECT_EQ(fixture.Declare("x"), "");
    EXPECT_EQ(fixture.Declare("x"), "'x' is already declared");
    // A nested scope may hide the global name.
    fixture.parser->PushScope();
    EXPECT_EQ(fixture.Declare("x"), "");

    // In 3.00 a global variable may not take a built-in function's name; inside a body it may.
    Fixture modern({false, true, Version300});
    EXPECT_EQ(modern.Declare("texture"), "'texture' is the name of a built-in function");
    // The 1.00 name texture2D stays refused in a 3.00 shader as well.
    EXPECT_EQ(modern.Declare("texture2D"), "'texture2D' is the name of a built-in function");
    modern.parser->PushScope();
    EXPECT_EQ(modern.Declare("texture"), "");
    Fixture old({});
    // GLSL ES 1.00 has no function called texture, so the name is free even in the global scope.
    EXPECT_EQ(old.Declare("texture"), "");
}

TEST(GlslNames, VertexBuiltins)
{
    Fixture fixture({});
    Variable* position = fixture.Builtin("gl_Position");
    ASSERT_NE(position, nullptr);
    // Ids start at 1, and the first built-in of the stage takes it: gl_Position here, gl_FragCoord
    // in a fragment shader.
    EXPECT_EQ(position->id, 1);
    EXPECT_EQ(Str(position->type.Name()), "vec4");
    EXPECT_EQ(position->type.precision, Precision::High);
    EXPECT_EQ(position->storage, Storage::VertexOutput);
    EXPECT_EQ(position->builtin, BuiltinVariable::Position);
    EXPECT_EQ(position->global, 1);
    EXPECT_EQ(fixture.Builtin("gl_PointSize")->type.precision, Precision::Medium);
    EXPECT_EQ(fixture.Builtin("gl_VertexID"), nullptr);
    EXPECT_EQ(fixture.Builtin("gl_FragCoord"), nullptr);
    // The limit constants depend on the version too. gl_MaxVaryingVectors exists in 1.00 and is
    // gone in 3.00, as the second fixture shows.
    EXPECT_NE(fixture.Builtin("gl_MaxVaryingVectors"), nullptr);
    EXPECT_EQ(fixture.Builtin("gl_MaxVertexOutputVectors"), nullptr);

    Fixture modern({false, true, Version300});
    Variable* vertexId = modern.Builtin("gl_VertexID");
    ASSERT_NE(vertexId, nullptr);
    // The expected storage is FragmentInput although this is a vertex shader, so this storage kind
    // alone does not tell which stage a variable belongs to.
    EXPECT_EQ(vertexId->storage, Storage::FragmentInput);
    EXPECT_EQ(vertexId->type.basic, BasicType::Int);
    EXPECT_NE(modern.Builtin("gl_InstanceID"), nullptr);
    Variable* texelOffset = modern.Builtin("gl_MinProgramTexelOffset");
    ASSERT_NE(texelOffset, nullptr);
    // The stored word has to be cast before comparing: -8 held as an unsigned 32-bit word reads as
    // 4294967288.
    EXPECT_EQ(static_cast<int32_t>(texelOffset->value[0]), -8);
    EXPECT_EQ(modern.Builtin("gl_MaxVaryingVectors"), nullptr);

    // User records get larger ids than every built-in.
    Variable* user = modern.parser->NewVariable("u", Type::Scalar(BasicType::Int), Storage::Plain, 1);
    for (const auto& variable : modern.shader.variables)
    {
        // The user's own record is told apart by address and skipped, since its id cannot be less
        // than itself.
        if (variable.Get() != user)
        {
            EXPECT_LT(variable->id, user->id);
        }
    }
}

TEST(GlslNames, FragmentBuiltins)
{
    // The final 1 is maxDrawBuffers, which comes back below as the value of gl_MaxDrawBuffers.
    Fixture fixture({true, false, "", {}, 1});
    Variable* fragCoord = fixture.Builtin("gl_FragCoord");
    ASSERT_NE(fragCoord, nullptr);
    EXPECT_EQ(fragCoord->id, 1);
    // gl_FrontFacing is a bool, and booleans carry no precision in GLSL.
    EXPECT_EQ(fixture.Builtin("gl_FrontFacing")->type.precision, Precision::None);
    EXPECT_EQ(fixture.Builtin("gl_FragColor")->storage, Storage::FragmentOutput);
    EXPECT_EQ(fixture.Builtin("gl_FragData")->type.arraySize, 1);
    EXPECT_EQ(fixture.Builtin("gl_FragDepthEXT"), nullptr);
    EXPECT_EQ(fixture.Builtin("gl_FragDepth"), nullptr);
    EXPECT_EQ(fixture.Builtin("gl_Position"), nullptr);
    EXPECT_EQ(fixture.shader.drawBuffers, 0);
    EXPECT_EQ(fixture.Builtin("gl_MaxDrawBuffers")->value[0], 1u);

    // gl_FragData grows with GL_EXT_draw_buffers counted as enabled (warn, enable, require), not with disable.
    for (const char* behaviour : {"warn", "enable", "require", "disable"})
    {
        const std::string source = std::string("#extension GL_EXT_draw_buffers : ") + behaviour + "\n";
        // Listing the extension only makes it available to the context; the directive in the
        // source decides whether it counts as enabled. With "disable" the array keeps one element
        // although the limit is still 8.
        Fixture drawBuffers({true, false, source.c_str(), {"GL_EXT_draw_buffers"}, 8});
        const bool enabled = std::string(behaviour) != "disable";
        EXPECT_EQ(drawBuffers.Builtin("gl_FragData")->type.arraySize, enabled ? 8 : 1) << behaviour;
        EXPECT_EQ(drawBuffers.shader.drawBuffers, enabled ? 1 : 0) << behaviour;
        EXPECT_EQ(drawBuffers.parser->ExtensionEnabled("GL_EXT_draw_buffers"), enabled);
    }

    Fixture fragDepth({true, false, "#extension GL_EXT_frag_depth : enable\n", {"GL_EXT_frag_depth"}});
    Variable* depthExt = fragDepth.Builtin("gl_FragDepthEXT");
    ASSERT_NE(depthExt, nullptr);
    // The suffixed name is recorded as the plain FragDepth built-in, so the suffix does not show
    // in this field.
    EXPECT_EQ(depthExt->builtin, BuiltinVariable::FragDepth);
    EXPECT_EQ(depthExt->type.precision, Precision::High);

    Fixture modern({true, true, Version300});
    // In 3.00 a fragment shader declares its own outputs, so the two 1.00 colour variables must
    // not be found.
    EXPECT_EQ(modern.Builtin("gl_FragColor"), nullptr);
    EXPECT_EQ(modern.Builtin("gl_FragData"), nullptr);
    EXPECT_NE(modern.Builtin("gl_FragDepth"), nullptr);
}

TEST(GlslNames, DepthRangeAndScopes)
{
    Fixture fixture({});
    Symbol* parameters = fixture.parser->FindSymbol("gl_DepthRangeParameters");
    ASSERT_NE(parameters, nullptr);
    ASSERT_EQ(parameters->kind, SymbolKind::Struct);
    ASSERT_EQ(parameters->structure->members.Count(), 3u);
    EXPECT_EQ(Str(parameters->structure->members[2].name), "diff");
    EXPECT_EQ(parameters->structure->members[0].type.precision, Precision::High);
    Variable* depthRange = fixture.Builtin("gl_DepthRange");
    ASSERT_NE(depthRange, nullptr);
    EXPECT_EQ(depthRange->storage, Storage::Uniform);
    // This compares pointers: the variable must refer to the very structure found by name, not to
    // an equal copy.
    EXPECT_EQ(depthRange->type.structure, parameters->structure);
    // Built-ins are entered into scopes but must not show up among the shader's declarations.
    EXPECT_TRUE(fixture.shader.declarations.IsEmpty());

    // Scope 0 holds the built-ins; the global scope has the stage's default precisions.
    ASSERT_EQ(fixture.parser->scopes.Count(), 2u);
    EXPECT_NE(fixture.parser->scopes[0]->Find("gl_Position"), nullptr);
    const Scope& vertexGlobal = *fixture.parser->scopes[1];
    EXPECT_EQ(vertexGlobal.floatPrecisionSet, 1);
    EXPECT_EQ(vertexGlobal.floatPrecision, Precision::High);
    // The map is keyed by the basic type as a byte, and Find gives a pointer to the entry or null
    // when the type has no default.
    EXPECT_EQ(*vertexGlobal.samplerPrecisions.Find(static_cast<uint8_t>(BasicType::SamplerCube)), Precision::Low);
    Fixture fragment({true});
    const Scope& fragmentGlobal = *fragment.parser->scopes[1];
    // GLSL gives fragment shaders no default float precision, so the flag must stay clear until
    // the shader states one. Sampler3D likewise has no default, hence the null below.
    EXPECT_EQ(fragmentGlobal.floatPrecisionSet, 0);
    EXPECT_EQ(fragmentGlobal.intPrecision, Precision::Medium);
    EXPECT_EQ(fragmentGlobal.samplerPrecisions.Find(static_cast<uint8_t>(BasicType::Sampler3D)), nullptr);
}

TEST(GlslNames, Lookahead)
{
    // The numbers passed below are token offsets from the current position: 0 is uint, 2 is Light,
    // 4 is flat and 7 is the literal 1. In 3.00 varying is only a reserved word, so offset 5 is no
    // qualifier.
    Fixture fixture({false, true, "#version 300 es\nuint mat2x3 Light struct flat varying foo 1"});
    Parser& parser = *fixture.parser;
    EXPECT_TRUE(parser.IsTypeName(0));
    EXPECT_TRUE(parser.IsTypeName(1));
    EXPECT_FALSE(parser.IsTypeName(2));
    EXPECT_TRUE(parser.IsTypeName(3));
    EXPECT_TRUE(parser.IsQualifier(4));
    EXPECT_FALSE(parser.IsQualifier(5));
    EXPECT_FALSE(parser.IsQualifier(6));
    EXPECT_FALSE(parser.IsTypeName(7));

    // A structure name counts as a type until a variable of the same name hides it.
    StructType* light = parser.NewStruct();
    light->name = "Light";
    Symbol symbol;
    symbol.kind = SymbolKind::Struct;
    symbol.structure = light;
    // The structure is entered by hand because nothing has been parsed; until now Light at offset
    // 2 was an unknown name.
    parser.InnermostScope().Declare("Light", std::move(symbol));
    EXPECT_TRUE(parser.IsTypeName(2));
    parser.PushScope();
    Variable* hiding = parser.NewVariable("Light", Type::Scalar(BasicType::Int), Storage::Plain, 2);
    parser.DeclareVariable(hiding, 2);
    // The lookup meets the variable in the inner scope before the structure in the global one, so
    // the same token stops being a type.
    EXPECT_FALSE(parser.IsTypeName(2));

    // Without a #version line this is 1.00 even in a WebGL 2 context. There uint is no type, flat
    // and centroid are no qualifiers, and varying and attribute are.
    Fixture old({false, true, "uint varying flat centroid attribute"});
    EXPECT_FALSE(old.parser->IsTypeName(0));
    EXPECT_TRUE(old.parser->IsQualifier(1));
    EXPECT_FALSE(old.parser->IsQualifier(2));
    EXPECT_FALSE(old.parser->IsQualifier(3));
    EXPECT_TRUE(old.parser->IsQualifier(4));
}
}
