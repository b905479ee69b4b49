// GLSL types, the records of the syntax tree and the parser's token cursor and scopes.

#include "browser/webgl/glsl/Parser.h"

#include <gtest/gtest.h>

#include <string>

namespace glsl_syntax_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // Tests the parts that the GLSL parser is built from: type descriptions, the table of type
    // names, the token cursor, the creation of records, and scopes. The type tests need no source
    // and build their values by hand. The cursor, record and scope tests go through a fixture that
    // preprocesses a source and puts a parser over the result, then call the parser's own methods
    // directly, without parsing a whole shader. Records made by the parser land in the fixture's
    // shader, where the tests count them.
    std::string Str(const core::String& text) { return std::string(text.Data(), text.Length()); }

    // Works on its own copy of the type, so the argument is unchanged. A size of -1 stands for an
    // array without a given size, which prints as "float[]".
    Type Array(Type type, int32_t size)
    {
        type.arraySize = size;
        return type;
    }

    // A parser over the preprocessed form of a source.
    struct ParserFixture
    {
        // The parser is declared last and is therefore destroyed first, while the objects it was
        // built from still exist. Keep it below them.
        CompileOptions options;
        ShaderLimits limits;
        PreprocessorOutput output;
        Shader shader;
        core::Ptr<Parser> parser;

        explicit ParserFixture(const std::string& source)
        {
            // Has to be set before the preprocessor is made, since that is handed the options too.
            options.webgl2 = 1;
            Preprocessor preprocessor(options, output);
            // The view is given a begin and an end pointer, not a pointer and a length.
            preprocessor.Run(core::StringView(source.data(), source.data() + source.size()));
            parser = core::MakePtr<Parser>(options, limits, output, shader);
        }
    };

    template <typename Call>
    std::pair<int32_t, std::string> ParseErrorOf(Call call)
    {
        try
        {
            call();
        }
        catch (const ParseError& error)
        {
            return {error.line, Str(error.message)};
        }
        return {0, ""};
    }
}

TEST(GlslTypes, Names)
{
    StructType light;
    light.name = "Light";
    // A matrix gives its columns first, so Matrix(2, 4) is mat2x4, and a square one is shortened
    // to mat3. A structure type without a record still has a printable name, as has a default
    // Type, which is void. Array sizes are added after the name of the element, also for
    // structures.
    const std::pair<Type, const char*> cases[] = {
        {Type::Vector(BasicType::Float, 3), "vec3"},
        {Type::Scalar(BasicType::Bool), "bool"},
        {Type::Scalar(BasicType::Uint), "uint"},
        {Type::Vector(BasicType::Int, 2), "ivec2"},
        {Type::Vector(BasicType::Uint, 4), "uvec4"},
        {Type::Vector(BasicType::Bool, 3), "bvec3"},
        {Type::Matrix(2, 4), "mat2x4"},
        {Type::Matrix(3, 3), "mat3"},
        {Type(), "void"},
        {Type::Scalar(BasicType::Sampler2DArrayShadow), "sampler2DArrayShadow"},
        {Type::Scalar(BasicType::USamplerCube), "usamplerCube"},
        {Type::OfStruct(&light), "Light"},
        {Type::OfStruct(nullptr), "struct"},
        {Array(Type::Scalar(BasicType::Float), 4), "float[4]"},
        {Array(Type::Scalar(BasicType::Float), -1), "float[]"},
        {Array(Type::OfStruct(&light), 2), "Light[2]"},
        {Type::Scalar(static_cast<BasicType>(21)), ""},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(Str(type.Name()), name);
}

TEST(GlslTypes, ComponentsSamplersAndArrays)
{
    // The count is columns times rows times array size: 2 * 4 = 8 for mat2x4 and 3 * 3 * 4 = 36
    // for four mat3. An array without a size counts as a single element.
    EXPECT_EQ(Type::Vector(BasicType::Float, 3).ComponentCount(), 3u);
    EXPECT_EQ(Type::Matrix(2, 4).ComponentCount(), 8u);
    EXPECT_EQ(Type::Matrix(3, 3).ComponentCount(), 9u);
    EXPECT_EQ(Array(Type::Matrix(3, 3), 4).ComponentCount(), 36u);
    EXPECT_EQ(Array(Type::Scalar(BasicType::Float), -1).ComponentCount(), 1u);

    // A structure adds up its members, here 1 + 2 = 3, and an array of two of them doubles that to
    // 6.
    StructType pair;
    pair.AddMember("a", Type::Scalar(BasicType::Float));
    pair.AddMember("b", Type::Vector(BasicType::Float, 2));
    EXPECT_EQ(Type::OfStruct(&pair).ComponentCount(), 3u);
    EXPECT_EQ(Array(Type::OfStruct(&pair), 2).ComponentCount(), 6u);
    EXPECT_FALSE(Type::OfStruct(&pair).ContainsSampler());
    EXPECT_FALSE(Type::OfStruct(&pair).ContainsArray());

    // A sampler counts as one component, so four of them make 4.
    const Type samplers = Array(Type::Scalar(BasicType::Sampler2D), 4);
    EXPECT_EQ(samplers.ComponentCount(), 4u);
    EXPECT_TRUE(samplers.ContainsSampler());
    EXPECT_TRUE(Array(Type::Scalar(BasicType::Float), 2).ContainsArray());
    EXPECT_FALSE(Type::Scalar(BasicType::Float).ContainsArray());

    // The sampler and the array are both one level down, so the two searches must go into member
    // structures to find them. Depth counts the structure itself, giving 1 for inner and 2 for
    // outer.
    StructType inner;
    inner.AddMember("cube", Type::Scalar(BasicType::SamplerCube));
    inner.AddMember("weights", Array(Type::Scalar(BasicType::Float), 3));
    StructType outer;
    outer.AddMember("x", Type::Scalar(BasicType::Float));
    outer.AddMember("inner", Type::OfStruct(&inner));
    EXPECT_TRUE(Type::OfStruct(&outer).ContainsSampler());
    EXPECT_TRUE(Type::OfStruct(&outer).ContainsArray());
    EXPECT_EQ(outer.Depth(), 2);
    EXPECT_EQ(inner.Depth(), 1);
}

TEST(GlslTypes, Sameness)
{
    // Precision is not part of a type's identity, while array size, basic type and the order of
    // columns and rows are.
    Type low = Type::Scalar(BasicType::Float);
    low.precision = Precision::Low;
    Type high = Type::Scalar(BasicType::Float);
    high.precision = Precision::High;
    EXPECT_TRUE(SameType(low, high));
    EXPECT_FALSE(SameType(low, Array(high, 2)));
    EXPECT_FALSE(SameType(Type::Vector(BasicType::Float, 2), Type::Vector(BasicType::Int, 2)));
    EXPECT_FALSE(SameType(Type::Matrix(2, 3), Type::Matrix(3, 2)));

    // Structures with identical members are still different types.
    StructType a;
    StructType b;
    a.AddMember("x", Type::Scalar(BasicType::Float));
    b.AddMember("x", Type::Scalar(BasicType::Float));
    EXPECT_FALSE(SameType(Type::OfStruct(&a), Type::OfStruct(&b)));
    EXPECT_TRUE(SameType(Type::OfStruct(&a), Type::OfStruct(&a)));
}

TEST(GlslTypes, TypeNameTable)
{
    // The second argument is the language version. Names that came with version 300, such as
    // mat2x3, uint and sampler3D, are not found for 100, so they are not types there.
    const TypeName* mat23 = FindTypeName("mat2x3", 300);
    ASSERT_NE(mat23, nullptr);
    EXPECT_EQ(mat23->columns, 2);
    EXPECT_EQ(mat23->rows, 3);
    EXPECT_EQ(FindTypeName("mat2x3", 100), nullptr);
    EXPECT_EQ(FindTypeName("uint", 100), nullptr);
    EXPECT_EQ(FindTypeName("sampler3D", 100), nullptr);
    ASSERT_NE(FindTypeName("samplerCube", 100), nullptr);
    EXPECT_EQ(FindTypeName("bvec4", 100)->basic, BasicType::Bool);
    EXPECT_EQ(FindTypeName("usampler2DArray", 300)->basic, BasicType::USampler2DArray);
    EXPECT_EQ(FindTypeName("vec5", 300), nullptr);
    // Every row names itself through Type::Name.
    for (const TypeName& row : TypeNames)
    {
        // Builds a type from the row alone and prints it, so a row whose shape or basic type does
        // not fit its name shows up here.
        Type type;
        type.basic = row.basic;
        type.columns = row.columns;
        type.rows = row.rows;
        const std::string name = Str(type.Name());
        // The square matrices have two spellings in the table but one printed name. The digit at
        // index 3 gives it: "mat2x2" prints as "mat2".
        if (std::string(row.name) == "mat2x2" || std::string(row.name) == "mat3x3" || std::string(row.name) == "mat4x4")
            EXPECT_EQ(name, std::string("mat") + row.name[3]);
        else
            EXPECT_EQ(name, row.name);
    }
}

TEST(GlslParserCursor, PeekAcceptExpect)
{
    // The tokens are float, x, = and 1.0 at offsets 0 to 3, with End at 4. Larger offsets also
    // answer End, up to the largest 64-bit value, so Peek has to limit the offset rather than
    // index with it.
    ParserFixture fixture("float x = 1.0\n");
    Parser& parser = *fixture.parser;
    EXPECT_EQ(Str(parser.Peek(3).text), "1.0");
    EXPECT_EQ(parser.Peek(4).kind, TokenKind::End);
    EXPECT_EQ(parser.Peek(1000000).kind, TokenKind::End);
    EXPECT_EQ(parser.Peek(UINT64_MAX).kind, TokenKind::End);

    // A failed Accept leaves the cursor where it is; otherwise float would no longer be there for
    // the next line.
    EXPECT_FALSE(parser.Accept("x"));
    EXPECT_TRUE(parser.Accept("float"));
    EXPECT_TRUE(parser.Accept("x"));
    // Expect does not consume the token it refuses either: the "=" is still accepted right after
    // the error.
    EXPECT_EQ(ParseErrorOf([&] { parser.Expect(";"); }), std::make_pair(1, std::string("syntax error: '=' where ';' was expected")));
    EXPECT_TRUE(parser.Accept("="));
    // A number never matches, even with the same text.
    EXPECT_FALSE(parser.Accept("1.0"));
    // Steps over the number, which Accept does not match.
    parser.Advance();
    EXPECT_TRUE(parser.AtEnd());
    EXPECT_EQ(ParseErrorOf([&] { parser.Expect(";"); }), std::make_pair(2, std::string("unexpected end of the shader, expected ';'")));
    // Reading on after End keeps returning End.
    parser.Advance();
    parser.Advance();
    EXPECT_TRUE(parser.AtEnd());
    EXPECT_EQ(parser.Line(), 2);
}

TEST(GlslParserCursor, RecordsAndIds)
{
    ParserFixture fixture("");
    Parser& parser = *fixture.parser;
    Variable* v = parser.NewVariable("a", Type::Scalar(BasicType::Int), Storage::Uniform, 3);
    StructType* s = parser.NewStruct();
    Function* f = parser.NewFunction("main", Type(), 4);
    UniformBlock* b = parser.NewUniformBlock("Block");
    Variable* w = parser.NewVariable("", Type::Scalar(BasicType::Float), Storage::In, 5);
    // Variables, structures, functions and uniform blocks draw their ids from one counter that
    // starts at 1, so an id is unique across all four kinds. The variable without a name gets one
    // as well.
    EXPECT_EQ(v->id, 1);
    EXPECT_EQ(s->id, 2);
    EXPECT_EQ(f->id, 3);
    EXPECT_EQ(b->id, 4);
    EXPECT_EQ(w->id, 5);
    EXPECT_EQ(v->location, -1);
    EXPECT_EQ(v->storage, Storage::Uniform);
    EXPECT_EQ(v->line, 3);
    EXPECT_EQ(fixture.shader.variables.Count(), 2u);
    EXPECT_EQ(fixture.shader.structs.Count(), 1u);
    EXPECT_EQ(fixture.shader.functions.Count(), 1u);
    EXPECT_EQ(fixture.shader.uniformBlocks.Count(), 1u);

    // New records start with neutral values: type void, height 0 and, for a statement, newScope 1.
    // Code that makes a statement without a scope has to clear that last one itself.
    Expression* e = parser.NewExpression(ExpressionKind::Binary, 7);
    Statement* st = parser.NewStatement(StatementKind::Block, 8);
    EXPECT_EQ(e->line, 7);
    EXPECT_EQ(e->type.basic, BasicType::Void);
    EXPECT_EQ(e->height, 0u);
    EXPECT_EQ(st->newScope, 1);
    EXPECT_EQ(fixture.shader.expressions.Count(), 1u);
    EXPECT_EQ(fixture.shader.statements.Count(), 1u);

    Shader fresh;
    EXPECT_EQ(fresh.version, 100u);
    EXPECT_EQ(fresh.main, nullptr);
    EXPECT_TRUE(fresh.declarations.IsEmpty());
}

TEST(GlslParserCursor, Scopes)
{
    ParserFixture fixture("");
    Parser& parser = *fixture.parser;
    // Two scopes are open before any guard exists, so the count must come back to exactly 2 after
    // each guarded part.
    parser.PushScope();
    parser.PushScope();
    Variable* global = parser.NewVariable("x", Type::Scalar(BasicType::Int), Storage::Plain, 1);
    Symbol symbol;
    symbol.variable = global;
    // The symbol is moved into the scope, so the local object must not be used after this.
    parser.InnermostScope().Declare("x", std::move(symbol));
    {
        // The guard opens no scope itself: the count inside is 3, from the two scopes above and
        // the push below. It must be made before that push, as it returns to the state it found.
        ScopeGuard guard(parser);
        parser.PushScope();
        Variable* local = parser.NewVariable("x", Type::Scalar(BasicType::Float), Storage::Plain, 2);
        Symbol inner;
        inner.variable = local;
        parser.InnermostScope().Declare("x", std::move(inner));
        // The inner x hides the outer one. Lookup starts at the innermost scope and goes outward,
        // and the outer x is found again once the guard is gone.
        ASSERT_NE(parser.FindSymbol("x"), nullptr);
        EXPECT_EQ(parser.FindSymbol("x")->variable, local);
        EXPECT_EQ(parser.scopes.Count(), 3u);
    }
    EXPECT_EQ(parser.scopes.Count(), 2u);
    EXPECT_EQ(parser.FindSymbol("x")->variable, global);
    EXPECT_EQ(parser.FindSymbol("y"), nullptr);
    // The records of a dropped scope stay in the shader.
    EXPECT_EQ(fixture.shader.variables.Count(), 2u);

    // A scope guard also drops its scopes when an error passes through.
    try
    {
        // Leaving the block by an exception runs the guard's destructor, so the pushed scope is
        // gone before the handler starts.
        ScopeGuard guard(parser);
        parser.PushScope();
        ThrowParseError(9, "stop");
    }
    catch (const ParseError& error)
    {
        EXPECT_EQ(error.line, 9);
    }
    EXPECT_EQ(parser.scopes.Count(), 2u);
}
}
