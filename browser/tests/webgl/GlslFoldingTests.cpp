// Constant folding: conversions, operators, constructors and built-in calls
// on 32-bit words.

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "browser/webgl/glsl/Folding.h"
#include "browser/webgl/glsl/Operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace glsl_folding_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // The folder keeps every component as a 32-bit word, so the tests compare bit patterns. This
    // tells -0.0 (0x80000000) from 0.0 (0), which a float comparison calls equal.
    uint32_t FB(float value) { return __builtin_bit_cast(uint32_t, value); }
    float BF(uint32_t word) { return __builtin_bit_cast(float, word); }

    // Only the basic type, columns and rows are copied, and everything else in the type stays at
    // its default, so array types set arraySize afterwards. The name has to be one the table lists
    // for version 300, because the row is read at once.
    Type T(const char* name)
    {
        const TypeName* row = FindTypeName(name, 300);
        Type type;
        type.basic = row->basic;
        type.columns = row->columns;
        type.rows = row->rows;
        return type;
    }

    // Owns the nodes of one test.
    struct Nodes
    {
        // A deque leaves references to its elements valid when it grows at the end. The raw
        // pointers handed out below depend on that; a vector would move the nodes as soon as a
        // later operand is added.
        std::deque<Expression> store;

        // Marks the node constant by hand, which is what makes it usable as an operand for
        // folding. The caller supplies one word per component, column by column for matrices, and
        // the count is not compared with the type.
        Expression* Constant(const Type& type, std::vector<uint32_t> words)
        {
            Expression& node = store.emplace_back();
            node.kind = ExpressionKind::Constant;
            node.type = type;
            node.constant = 1;
            for (uint32_t word : words)
                node.value.PushBack(word);
            return &node;
        }
        Expression* Floats(const char* type, std::vector<float> values)
        {
            std::vector<uint32_t> words;
            for (float value : values)
                words.push_back(FB(value));
            return Constant(T(type), words);
        }
        // Building unsigned words from signed values wraps modulo 2^32, so -1 is stored as
        // 0xFFFFFFFF, its two's complement pattern.
        Expression* Ints(const char* type, std::vector<int32_t> values)
        {
            std::vector<uint32_t> words(values.begin(), values.end());
            return Constant(T(type), words);
        }
        // Leaves the constant flag and the value untouched, so whatever a test later reads from
        // them was put there by the fold function under test. Constructor nodes have no operator
        // and pass 0.
        Expression* Node(ExpressionKind kind, const Type& type, uint16_t op, std::vector<Expression*> operands)
        {
            Expression& node = store.emplace_back();
            node.kind = kind;
            node.type = type;
            node.op = op;
            for (Expression* operand : operands)
                node.operands.PushBack(operand);
            return &node;
        }
        // Folds in place and returns the same node, so both outcomes can be read from it: a
        // constant flag with words, or neither. The result type comes from the caller because
        // nothing here derives it; comparisons therefore pass bool while their operands are float
        // or int.
        Expression* Binary(Operator op, const Type& type, Expression* left, Expression* right)
        {
            Expression* node = Node(ExpressionKind::Binary, type, static_cast<uint16_t>(op), {left, right});
            FoldBinary(node);
            return node;
        }
        Expression* Construct(const Type& type, std::vector<Expression*> arguments)
        {
            Expression* node = Node(ExpressionKind::Construct, type, 0, arguments);
            FoldConstructor(node);
            return node;
        }
    };

    std::vector<uint32_t> Words(const Expression* node)
    {
        return std::vector<uint32_t>(node->value.begin(), node->value.end());
    }

    std::vector<float> FloatsOf(const core::Array<uint32_t>& words)
    {
        std::vector<float> values;
        for (uint32_t word : words)
            values.push_back(BF(word));
        return values;
    }

    // A built-in call folded by the first overload of the name taking those argument types.
    struct Call
    {
        // Also stays false when no overload matches, but that case records a test failure of its
        // own.
        bool folded = false;
        core::Array<uint32_t> words;
    };

    // Overloads are tried in table order and the argument types must match exactly, with no
    // implicit conversion. For min(ivec2, int) the two-parameter overload whose second parameter
    // is a plain int is the one that gets folded.
    Call Fold(const char* name, std::vector<Expression*> arguments)
    {
        Call call;
        const core::Array<BuiltinFunction>* overloads = FindBuiltinFunction(name);
        EXPECT_NE(overloads, nullptr) << name;
        for (const BuiltinFunction& overload : *overloads)
        {
            // Drops overloads with another argument count and those whose last language version
            // lies before 300, the version T also uses for its types.
            if (overload.parameterCount != arguments.size() || overload.maxVersion < 300)
                continue;
            bool match = true;
            for (size_t i = 0; i < arguments.size(); ++i)
                match &= SameType(overload.parameters[i], arguments[i]->type);
            if (!match)
                continue;
            core::Array<Expression*> list;
            for (Expression* argument : arguments)
                list.PushBack(argument);
            call.folded = FoldBuiltinCall(overload.op, overload.returnType, list, call.words);
            return call;
        }
        ADD_FAILURE() << "no overload of " << name;
        return call;
    }
}

TEST(GlslFolding, ConvertComponent)
{
    struct Row
    {
        uint32_t word;
        BasicType from, to;
        uint32_t expected;
    };
    using B = BasicType;
    // Floats outside the int range and NaN all become 0x80000000. Conversion to uint wraps modulo
    // 2^32 instead: 5000000000 - 4294967296 = 705032704, and -1.0 gives 4294967295, while infinity
    // and NaN give 0. NaN counts as true because it differs from zero. 16777217 needs 25 bits and
    // rounds to 16777216, and a bool word of 7 is normalised to 1.
    const Row rows[] = {
        {FB(-1.5f), B::Float, B::Int, static_cast<uint32_t>(-1)},
        {FB(3000000000.0f), B::Float, B::Int, 0x80000000u},
        {FB(-3000000000.0f), B::Float, B::Int, 0x80000000u},
        {FB(NAN), B::Float, B::Int, 0x80000000u},
        {FB(-1.0f), B::Float, B::Uint, 4294967295u},
        {FB(-0.5f), B::Float, B::Uint, 0u},
        {FB(5000000000.0f), B::Float, B::Uint, 705032704u},
        {FB(INFINITY), B::Float, B::Uint, 0u},
        {FB(NAN), B::Float, B::Uint, 0u},
        {FB(0.0f / 0.0f), B::Float, B::Bool, 1u},
        {FB(-0.0f), B::Float, B::Bool, 0u},
        {static_cast<uint32_t>(-7), B::Int, B::Float, FB(-7.0f)},
        {4294967295u, B::Uint, B::Float, FB(4294967296.0f)},
        {16777217u, B::Int, B::Float, FB(16777216.0f)},
        {1u, B::Bool, B::Float, FB(1.0f)},
        {static_cast<uint32_t>(-1), B::Int, B::Uint, 4294967295u},
        {5u, B::Uint, B::Bool, 1u},
        {7u, B::Bool, B::Int, 1u},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ConvertComponent(row.word, row.from, row.to), row.expected) << row.word;
}

TEST(GlslFolding, IntegerOperators)
{
    Nodes n;
    const Type i = T("int"), u = T("uint");
    // The result takes the left operand's type, which suits arithmetic, bit and shift operators
    // but would be wrong for comparisons.
    auto fold = [&](Operator op, Expression* a, Expression* b) { return n.Binary(op, a->type, a, b); };
    auto is = [&](Expression* node, uint32_t word) {
        EXPECT_EQ(node->constant, 1);
        EXPECT_EQ(Words(node), std::vector<uint32_t>{word});
    };
    auto I = [&](int32_t v) { return n.Ints("int", {v}); };
    auto U = [&](uint32_t v) { return n.Constant(u, {v}); };
    // Signed addition wraps instead of overflowing: 2147483647 + 1 gives the word 0x80000000.
    is(fold(Operator::Add, I(2147483647), I(1)), 0x80000000u);
    is(fold(Operator::Subtract, U(0), U(1)), 4294967295u);
    // A shift count outside 0 to 31 has no defined result in C++, so the folder has to handle it
    // itself; the expected answer is 0.
    is(fold(Operator::ShiftLeft, I(1), I(32)), 0);
    is(fold(Operator::ShiftLeft, I(1), I(-1)), 0);
    is(fold(Operator::ShiftRight, I(-8), I(1)), static_cast<uint32_t>(-4));
    // With a count of 40 even a negative value gives 0, not the -1 that repeated sign filling
    // would lead to. A count within range does fill with the sign, as -8 >> 1 = -4 above shows.
    is(fold(Operator::ShiftRight, I(-8), I(40)), 0);
    is(fold(Operator::ShiftRight, U(0x80000000u), U(4)), 0x08000000u);
    // Division truncates towards zero, so -7 / 2 is -3 and the remainder is -7 - (-3 * 2) = -1.
    is(fold(Operator::Divide, I(-7), I(2)), static_cast<uint32_t>(-3));
    is(fold(Operator::Modulo, I(-7), I(2)), static_cast<uint32_t>(-1));
    // Shows that the operand type selects the division: read as signed, the same words would be -1
    // / 2 = 0.
    is(fold(Operator::Divide, U(4294967295u), U(2)), 2147483647u);
    is(fold(Operator::BitXor, I(6), I(3)), 5);
    // Declined: the node keeps no value.
    for (Expression* declined : {fold(Operator::Divide, I(1), I(0)), fold(Operator::Modulo, U(5), U(0)),
             fold(Operator::Divide, I(INT32_MIN), I(-1)), fold(Operator::Modulo, I(INT32_MIN), I(-1))})
    {
        // Covers a zero divisor and INT32_MIN with -1. The quotient of the latter would be
        // 2147483648, which does not fit in 32 signed bits, so C++ gives neither the division nor
        // the remainder a defined result.
        EXPECT_EQ(declined->constant, 0);
        EXPECT_TRUE(declined->value.IsEmpty());
    }
    (void)i;
}

TEST(GlslFolding, FloatAndComparisonOperators)
{
    Nodes n;
    const Type f = T("float"), b = T("bool");
    auto F = [&](float v) { return n.Floats("float", {v}); };
    // Unlike integer division, float division by zero is folded and follows IEEE 754: 1/0 is
    // infinity and 0/0 is NaN.
    EXPECT_EQ(BF(n.Binary(Operator::Divide, f, F(1.0f), F(0.0f))->value[0]), INFINITY);
    EXPECT_TRUE(std::isnan(BF(n.Binary(Operator::Divide, f, F(0.0f), F(0.0f))->value[0])));
    EXPECT_EQ(n.Binary(Operator::Modulo, f, F(1.0f), F(2.0f))->constant, 0);

    // Equality has to compare floats, not words: -0.0 and 0.0 have different words but are equal,
    // and a NaN is unequal to itself although its words match.
    EXPECT_EQ(Words(n.Binary(Operator::Equal, b, F(-0.0f), F(0.0f))), std::vector<uint32_t>{1});
    EXPECT_EQ(Words(n.Binary(Operator::Equal, b, F(NAN), F(NAN))), std::vector<uint32_t>{0});
    EXPECT_EQ(Words(n.Binary(Operator::NotEqual, b, F(NAN), F(NAN))), std::vector<uint32_t>{1});
    EXPECT_EQ(Words(n.Binary(Operator::GreaterEqual, b, F(NAN), F(1.0f))), std::vector<uint32_t>{0});
    EXPECT_EQ(Words(n.Binary(Operator::LessEqual, b, F(1.0f), F(1.0f))), std::vector<uint32_t>{1});
    // This line and the next compare the same two words, 1 and 0xFFFFFFFF. As uint the right side
    // is 4294967295, so the answer is true; as int it is -1, so the answer is false.
    EXPECT_EQ(Words(n.Binary(Operator::Less, b, n.Constant(T("uint"), {1}), n.Constant(T("uint"), {0xFFFFFFFFu}))), std::vector<uint32_t>{1});
    EXPECT_EQ(Words(n.Binary(Operator::Less, b, n.Ints("int", {1}), n.Ints("int", {-1}))), std::vector<uint32_t>{0});
    EXPECT_EQ(Words(n.Binary(Operator::LogicalXor, b, n.Constant(b, {1}), n.Constant(b, {1}))), std::vector<uint32_t>{0});

    // vec2(1.0) == vec2(1.0, 1.0): the constructor broadcasts, then every word pair compares.
    Expression* broadcast = n.Construct(T("vec2"), {F(1.0f)});
    EXPECT_EQ(Words(n.Binary(Operator::Equal, b, broadcast, n.Floats("vec2", {1.0f, 1.0f}))), std::vector<uint32_t>{1});

    // A vector times a scalar broadcasts.
    Expression* scaled = n.Binary(Operator::Multiply, T("vec3"), n.Floats("vec3", {1, 2, 3}), F(2.0f));
    EXPECT_EQ(FloatsOf(scaled->value), (std::vector<float>{2, 4, 6}));
}

TEST(GlslFolding, MatrixProducts)
{
    Nodes n;
    // Column-major: mat2(1, 2, 3, 4) has columns (1, 2) and (3, 4).
    Expression* m = n.Floats("mat2", {1, 2, 3, 4});
    Expression* v = n.Floats("vec2", {5, 6});
    // Each result component combines the columns: 1*5 + 3*6 = 23 and 2*5 + 4*6 = 34.
    EXPECT_EQ(FloatsOf(n.Binary(Operator::Multiply, T("vec2"), m, v)->value), (std::vector<float>{23, 34}));
    // With the vector on the left each component is a dot product with one column: 5*1 + 6*2 = 17
    // and 5*3 + 6*4 = 39. Swapping rows and columns in the folder would exchange this result with
    // the one above.
    EXPECT_EQ(FloatsOf(n.Binary(Operator::Multiply, T("vec2"), v, m)->value), (std::vector<float>{17, 39}));
    // Every result column is the left matrix times a column of the right one: m * (1, 2) = (7, 10)
    // and m * (3, 4) = (15, 22).
    EXPECT_EQ(FloatsOf(n.Binary(Operator::Multiply, T("mat2"), m, m)->value), (std::vector<float>{7, 10, 15, 22}));
    // mat2x3 (2 columns of 3) times vec2 gives a vec3; matrix times scalar is componentwise.
    Expression* m23 = n.Floats("mat2x3", {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(FloatsOf(n.Binary(Operator::Multiply, T("vec3"), m23, n.Floats("vec2", {1, 1}))->value), (std::vector<float>{5, 7, 9}));
    EXPECT_EQ(FloatsOf(n.Binary(Operator::Multiply, T("mat2"), m, n.Floats("float", {2}))->value), (std::vector<float>{2, 4, 6, 8}));
}

TEST(GlslFolding, Constructors)
{
    Nodes n;
    // A single scalar fills the diagonal of a matrix and leaves zeros elsewhere, whereas in a
    // vector it is copied to every component.
    EXPECT_EQ(FloatsOf(n.Construct(T("mat2"), {n.Floats("float", {2})})->value), (std::vector<float>{2, 0, 0, 2}));
    Expression* m2 = n.Construct(T("mat2"), {n.Ints("int", {1}), n.Ints("int", {2}), n.Ints("int", {3}), n.Ints("int", {4})});
    // A matrix built from a smaller one takes the missing cells from the identity: the columns
    // become (1, 2, 0), (3, 4, 0) and (0, 0, 1).
    EXPECT_EQ(FloatsOf(n.Construct(T("mat3"), {m2})->value), (std::vector<float>{1, 2, 0, 3, 4, 0, 0, 0, 1}));
    // Shrinking keeps the top left corner, so the second column starts at word 3 of the source:
    // (1, 2) and then (4, 5).
    EXPECT_EQ(FloatsOf(n.Construct(T("mat2"), {n.Floats("mat3", {1, 2, 3, 4, 5, 6, 7, 8, 9})})->value), (std::vector<float>{1, 2, 4, 5}));
    EXPECT_EQ(FloatsOf(n.Construct(T("vec3"), {n.Floats("vec4", {1, 2, 3, 4})})->value), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(FloatsOf(n.Construct(T("vec2"), {n.Constant(T("bool"), {1})})->value), (std::vector<float>{1, 1}));
    // Each component is converted by its own argument's type before it is appended: -1.5 and 2.5
    // truncate to -1 and 2, and true becomes 1.
    EXPECT_EQ(Words(n.Construct(T("ivec3"), {n.Floats("vec2", {-1.5f, 2.5f}), n.Constant(T("bool"), {1})})),
        (std::vector<uint32_t>{static_cast<uint32_t>(-1), 2, 1}));
    EXPECT_EQ(Words(n.Construct(T("bvec2"), {n.Floats("float", {0.0f / 0.0f})})), (std::vector<uint32_t>{1, 1}));
    // Arrays and structures concatenate their arguments' words unchanged.
    Type array = T("float");
    array.arraySize = 2;
    EXPECT_EQ(FloatsOf(n.Construct(array, {n.Floats("float", {1}), n.Floats("float", {2})})->value), (std::vector<float>{1, 2}));
    // A non-constant argument leaves the node without a value.
    Expression* variable = n.Floats("float", {1});
    // The node still holds its word, so this shows that the flag, not the presence of a value,
    // decides whether folding may go ahead.
    variable->constant = 0;
    EXPECT_EQ(n.Construct(T("vec2"), {variable, n.Floats("float", {2})})->constant, 0);
}

TEST(GlslFolding, BuiltinCalls)
{
    Nodes n;
    auto F = [&](float v) { return n.Floats("float", {v}); };
    auto one = [](const Call& call) { return BF(call.words[0]); };
    // round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, while roundEven picks
    // the even neighbour 2.
    EXPECT_EQ(one(Fold("round", {F(2.5f)})), 3.0f);
    EXPECT_EQ(one(Fold("round", {F(-2.5f)})), -3.0f);
    EXPECT_EQ(one(Fold("roundEven", {F(2.5f)})), 2.0f);
    // Compared as words because the result has to be positive zero, which a float comparison could
    // not tell from -0.0.
    EXPECT_EQ(FB(one(Fold("sign", {F(-0.0f)}))), FB(0.0f));
    // mod follows floor, not truncation: -1 - 3 * floor(-1/3) = -1 + 3 = 2. A C remainder would
    // give -1.
    EXPECT_EQ(one(Fold("mod", {F(-1.0f), F(3.0f)})), 2.0f);
    EXPECT_NEAR(one(Fold("atan", {F(1.0f), F(-1.0f)})), 2.3561945f, 1e-6f);
    EXPECT_NEAR(one(Fold("sin", {F(1.0f)})), 0.84147096f, 1e-6f);
    EXPECT_NEAR(one(Fold("pow", {F(2.0f), F(10.0f)})), 1024.0f, 1e-3f);
    EXPECT_EQ(Fold("radians", {F(180.0f)}).words[0], FB(180.0f * BF(0x3C8EFA35u)));
    EXPECT_EQ(one(Fold("dot", {n.Floats("vec3", {1, 2, 3}), n.Floats("vec3", {4, 5, 6})})), 32.0f);
    EXPECT_EQ(one(Fold("length", {n.Floats("vec2", {3, 4})})), 5.0f);
    // Column-major words give 1*4 - 3*2 = -2.
    EXPECT_EQ(one(Fold("determinant", {n.Floats("mat2", {1, 2, 3, 4})})), -2.0f);
    EXPECT_EQ(one(Fold("determinant", {n.Floats("mat3", {2, 0, 0, 0, 3, 0, 0, 0, 4})})), 24.0f);
    // The 4x4 determinant, inverse and modf are expected to stay as calls, even though all their
    // arguments are constant.
    EXPECT_FALSE(Fold("determinant", {n.Floats("mat4", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}).folded);
    EXPECT_FALSE(Fold("inverse", {n.Floats("mat2", {1, 0, 0, 1})}).folded);
    EXPECT_FALSE(Fold("modf", {F(1.5f), F(0.0f)}).folded);

    // The first component goes into the low 16 bits: 1.0 is 0x3C00 and -2.0 is 0xC000, which makes
    // 0xC0003C00.
    EXPECT_EQ(Fold("packHalf2x16", {n.Floats("vec2", {1.0f, -2.0f})}).words[0], 0xC0003C00u);
    EXPECT_EQ(Fold("packSnorm2x16", {n.Floats("vec2", {1.0f, -1.0f})}).words[0], 0x80017FFFu);
    // 0.5 * 65535 = 32767.5 rounds up to 0x8000, and 2.0 is clamped to 1 first, which fills the
    // high half with ones.
    EXPECT_EQ(Fold("packUnorm2x16", {n.Floats("vec2", {0.5f, 2.0f})}).words[0], 0xFFFF8000u);
    EXPECT_EQ(Fold("packSnorm2x16", {n.Floats("vec2", {NAN, 0.0f})}).words[0], 0u);
    // The low half is -32768, and -32768 / 32767 falls just below -1, so the result depends on the
    // clamp to -1.
    EXPECT_EQ(FloatsOf(Fold("unpackSnorm2x16", {n.Constant(T("uint"), {0x8000u})}).words), (std::vector<float>{-1.0f, 0.0f}));
    EXPECT_EQ(FloatsOf(Fold("unpackHalf2x16", {n.Constant(T("uint"), {0xC0003C00u})}).words), (std::vector<float>{1.0f, -2.0f}));

    EXPECT_EQ(Fold("min", {n.Ints("ivec2", {-1, 5}), n.Ints("int", {0})}).words[1], 0u);
    EXPECT_EQ(Fold("min", {n.Ints("ivec2", {-1, 5}), n.Ints("int", {0})}).words[0], static_cast<uint32_t>(-1));
    // The second component shows an unsigned comparison: as a signed value 0xFFFFFFFF would be -1
    // and lose to 2.
    const Call umax = Fold("max", {n.Constant(T("uvec2"), {1u, 0xFFFFFFFFu}), n.Constant(T("uint"), {2u})});
    EXPECT_EQ(umax.words[0], 2u);
    EXPECT_EQ(umax.words[1], 0xFFFFFFFFu);
    // A value that differs from itself is NaN, so this expects min to pass on a NaN in its first
    // argument.
    EXPECT_EQ(one(Fold("min", {F(NAN), F(1.0f)})) != one(Fold("min", {F(NAN), F(1.0f)})), true);
    EXPECT_EQ(one(Fold("clamp", {F(5.0f), F(0.0f), F(1.0f)})), 1.0f);
    EXPECT_EQ(one(Fold("smoothstep", {F(0.0f), F(1.0f), F(0.5f)})), 0.5f);
    // step returns 0 only when x is less than the edge. No comparison with NaN is true, so the
    // result is 1.
    EXPECT_EQ(one(Fold("step", {F(1.0f), F(NAN)})), 1.0f);

    // refract with an eta large enough for total internal reflection gives zeros.
    const Call refracted = Fold("refract", {n.Floats("vec2", {1, 0}), n.Floats("vec2", {0, 1}), F(4.0f)});
    EXPECT_EQ(FloatsOf(refracted.words), (std::vector<float>{0, 0}));
    EXPECT_EQ(FloatsOf(Fold("reflect", {n.Floats("vec2", {1, -1}), n.Floats("vec2", {0, 1})}).words), (std::vector<float>{1, 1}));
    EXPECT_EQ(FloatsOf(Fold("cross", {n.Floats("vec3", {1, 0, 0}), n.Floats("vec3", {0, 1, 0})}).words), (std::vector<float>{0, 0, 1}));
    // Each column is the first vector scaled by one component of the second: (1, 2, 3) * 4, then
    // (1, 2, 3) * 5.
    EXPECT_EQ(FloatsOf(Fold("outerProduct", {n.Floats("vec3", {1, 2, 3}), n.Floats("vec2", {4, 5})}).words),
        (std::vector<float>{4, 8, 12, 5, 10, 15}));
    EXPECT_EQ(FloatsOf(Fold("transpose", {n.Floats("mat2x3", {1, 2, 3, 4, 5, 6})}).words), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    const Call less = Fold("lessThan", {n.Floats("vec2", {1, NAN}), n.Floats("vec2", {2, 1})});
    EXPECT_EQ(std::vector<uint32_t>(less.words.begin(), less.words.end()), (std::vector<uint32_t>{1, 0}));
    const Call notEqual = Fold("notEqual", {n.Floats("vec2", {NAN, 1}), n.Floats("vec2", {NAN, 1})});
    EXPECT_EQ(std::vector<uint32_t>(notEqual.words.begin(), notEqual.words.end()), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Fold("any", {n.Constant(T("bvec3"), {0, 0, 1})}).words[0], 1u);
    EXPECT_EQ(Fold("all", {n.Constant(T("bvec3"), {0, 0, 1})}).words[0], 0u);
    EXPECT_EQ(Fold("isinf", {F(-INFINITY)}).words[0], 1u);
    EXPECT_EQ(Fold("floatBitsToInt", {F(1.0f)}).words[0], 0x3F800000u);

    // An argument that is not constant declines.
    Expression* variable = F(1.0f);
    variable->constant = 0;
    EXPECT_FALSE(Fold("sin", {variable}).folded);
}

TEST(GlslFolding, HalfFloats)
{
    struct Row
    {
        float value;
        uint16_t half;
    };
    // Several rows sit on rounding ties, which go to the even half. 65520 lies midway between
    // 65504 and 65536 and becomes infinity; 2.9802322e-8 is half the smallest subnormal and
    // becomes 0, while the next float up becomes 1. 1.00048828125 drops to 0x3C00, but
    // 1.00146484375 rises to 0x3C02.
    const Row rows[] = {
        {1.0f, 0x3C00},    {-2.0f, 0xC000},       {0.0f, 0x0000},   {-0.0f, 0x8000},   {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00}, {65536.0f, 0x7C00},   {INFINITY, 0x7C00}, {-INFINITY, 0xFC00}, {NAN, 0x7E00},
        {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0x0000}, {2.9802326e-8f, 0x0001}, {6.097555e-5f, 0x03FF},
        {6.1035156e-5f, 0x0400}, {1.0009766f, 0x3C01}, {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FloatToHalf(row.value), row.half) << row.value;
    // Widening a half to a float is exact, so converting back has to return the same bits, for
    // subnormals and negative values too.
    for (uint32_t half : {0x0001u, 0x03FFu, 0x0400u, 0x3C00u, 0x7BFFu, 0x8001u, 0xC000u})
        EXPECT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(half))), half) << half;
    EXPECT_EQ(HalfToFloat(0x0001), 5.9604645e-8f);
    EXPECT_EQ(FB(HalfToFloat(0x8000)), 0x80000000u);
    // The NaN payload moves up by 13 bits, from 1 to 0x2000, under an all-ones exponent. The word
    // is compared because a NaN cannot be compared by value.
    EXPECT_EQ(FB(HalfToFloat(0x7C01)), 0x7F802000u);
}

TEST(GlslFolding, UnaryOperators)
{
    Nodes n;
    auto unary = [&](Operator op, Expression* operand) {
        Expression* node = n.Node(ExpressionKind::Unary, operand->type, static_cast<uint16_t>(op), {operand});
        FoldUnary(node);
        return node;
    };
    // Negation has to flip the sign bit; computing 0 - x would give positive zero here.
    EXPECT_EQ(Words(unary(Operator::Negate, n.Floats("float", {0.0f}))), std::vector<uint32_t>{0x80000000u});
    // The smallest int has no positive counterpart in 32 bits, so its negation wraps back to
    // itself.
    EXPECT_EQ(Words(unary(Operator::Negate, n.Ints("int", {INT32_MIN}))), std::vector<uint32_t>{0x80000000u});
    EXPECT_EQ(Words(unary(Operator::BitNot, n.Ints("int", {0}))), std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(Words(unary(Operator::Not, n.Constant(T("bool"), {0}))), std::vector<uint32_t>{1});
    // An increment also writes to its operand, so it has no plain constant value and the node
    // stays unfolded.
    EXPECT_EQ(unary(Operator::PreIncrement, n.Ints("int", {1}))->constant, 0);
}
}
