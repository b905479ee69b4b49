// Constant folding of operators, constructors and built-in calls.

#include "browser/webgl/glsl/Folding.h"

#include "browser/webgl/glsl/BuiltinFunctions.h"
#include "browser/webgl/glsl/Operators.h"
#include "core/Platform.h"

#include <cmath>

namespace browser::webgl::glsl
{
    namespace
    {
        // Constants are kept as raw 32-bit words whatever their type, so a float has to be
        // reinterpreted bit for bit before arithmetic. A plain cast would convert the number
        // instead: the word 0x3F800000 must become 1.0, not 1065353216.0.
        float AsFloat(uint32_t word) noexcept { return __builtin_bit_cast(float, word); }
        // Inverse of AsFloat; a float result passes through here before it is stored as a word,
        // which keeps signed zeros and infinities intact.
        uint32_t Bits(float value) noexcept { return __builtin_bit_cast(uint32_t, value); }

        // The word of component i, broadcasting a one-word value; a value too
        // short for the index (never made by a checked tree) reads as 0.
        uint32_t At(const core::Array<uint32_t>& words, uint64_t i) noexcept
        {
            // This one-word rule is what makes mixed operands such as vec3 * float work without
            // special cases: every index reads the same scalar word.
            if (words.Count() == 1)
                return words[0];
            // The index is 64 bits wide and compared with the count first, so a large index ends
            // in the 0 result and never in an out-of-range read.
            return i < words.Count() ? words[i] : 0;
        }

        // A word read as a float by its own basic type.
        float ReadFloat(uint32_t word, BasicType basic) noexcept
        {
            // Unlike AsFloat, this converts integers by value: an Int word 0xFFFFFFFF gives -1.0
            // and a Uint word 0xFFFFFFFF gives about 4.29e9. Bool takes the default path, where
            // its words 0 and 1 read as 0.0 and 1.0.
            switch (basic)
            {
            case BasicType::Float:
                return AsFloat(word);
            case BasicType::Uint:
                return static_cast<float>(word);
            default:
                return static_cast<float>(static_cast<int32_t>(word));
            }
        }

        // An array of matrices is excluded, because its words span several matrices and cannot be
        // indexed as column * rows + row of a single one.
        bool IsMatrix(const Type& type) noexcept { return type.columns > 1 && type.arraySize == 0; }
        bool IsScalarType(const Type& type) noexcept
        {
            // Struct is ruled out explicitly, so a struct type with one row and one column is not
            // taken for a scalar and broadcast or converted.
            return type.columns == 1 && type.rows == 1 && type.arraySize == 0 && type.basic != BasicType::Struct;
        }

        // Marks a node as folded. The words are moved in, so the caller's array must not be used
        // afterwards. Parents test the constant flag before they read the value, which is how
        // folding travels upwards from the operands.
        void SetValue(Expression* node, core::Array<uint32_t>&& words)
        {
            node->value = std::move(words);
            node->constant = 1;
        }

        // Linear algebra of a matrix product; false when the operands are not such a product.
        bool MultiplyMatrices(const Expression& left, const Expression& right, core::Array<uint32_t>& out)
        {
            const Type& lt = left.type;
            const Type& rt = right.type;
            const bool leftMatrix = IsMatrix(lt);
            const bool rightMatrix = IsMatrix(rt);
            // A matrix times a scalar is deliberately refused here: it is a component-wise
            // product, so the caller carries on with its per-component loop. The same goes for two
            // operands of which neither is a matrix.
            if (!((leftMatrix && !IsScalarType(rt)) || (rightMatrix && !IsScalarType(lt))))
                return false;
            const core::Array<uint32_t>& l = left.value;
            const core::Array<uint32_t>& r = right.value;
            // Words are stored column by column, so component (column c, row r) sits at c * rows +
            // r. With matrix words {1, 2, 3, 4} and the vector (5, 6) on the left, the sums are
            // 5*1 + 6*2 = 17 and 5*3 + 6*4 = 39.
            if (!leftMatrix)
            {
                // vector x matrix: one component per matrix column.
                for (uint32_t i = 0; i < rt.columns; ++i)
                {
                    float sum = 0.0f;
                    for (uint32_t k = 0; k < rt.rows; ++k)
                        sum += AsFloat(At(l, k)) * AsFloat(At(r, i * rt.rows + k));
                    out.PushBack(Bits(sum));
                }
                return true;
            }
            // A vector on the right is treated as a matrix of one column, which lets one loop
            // serve both matrix x vector and matrix x matrix.
            const uint32_t rightColumns = rightMatrix ? rt.columns : 1;
            const uint32_t rightRows = rt.rows;
            // The outer loop walks result columns and the inner one rows, so pushing in this order
            // yields column-major output. Matrix words {1, 2, 3, 4} times the vector (5, 6) give
            // 1*5 + 3*6 = 23, then 2*5 + 4*6 = 34.
            for (uint32_t i = 0; i < rightColumns; ++i)
            {
                for (uint32_t j = 0; j < lt.rows; ++j)
                {
                    float sum = 0.0f;
                    for (uint32_t k = 0; k < lt.columns; ++k)
                        sum += AsFloat(At(l, k * lt.rows + j)) * AsFloat(At(r, i * rightRows + k));
                    out.PushBack(Bits(sum));
                }
            }
            return true;
        }

        // Computes one component of a binary operator. A false return means the pair cannot be
        // folded, and result is then left unset, so the caller must not read it.
        bool FoldComponent(Operator op, BasicType basic, uint32_t a, uint32_t b, uint32_t& result) noexcept
        {
            if (basic == BasicType::Float)
            {
                const float x = AsFloat(a);
                const float y = AsFloat(b);
                switch (op)
                {
                case Operator::Add: result = Bits(x + y); return true;
                case Operator::Subtract: result = Bits(x - y); return true;
                case Operator::Multiply: result = Bits(x * y); return true;
                // Float division by zero still folds, since IEEE arithmetic gives an infinity or
                // NaN; the integer branch below has to refuse it.
                case Operator::Divide: result = Bits(x / y); return true;
                default: return false;
                }
            }
            // Bool and struct operands have no arithmetic here, so they are left unfolded.
            if (basic != BasicType::Int && basic != BasicType::Uint)
                return false;
            const bool isSigned = basic == BasicType::Int;
            switch (op)
            {
            // Add, subtract and multiply work on unsigned words for both integer types. Two's
            // complement gives the same bits either way, and unsigned wraparound is defined in C++
            // where signed overflow is not: 0x7FFFFFFF + 1 becomes 0x80000000.
            case Operator::Add: result = a + b; return true;
            case Operator::Subtract: result = a - b; return true;
            case Operator::Multiply: result = a * b; return true;
            case Operator::Divide:
            case Operator::Modulo:
                // An integer division or remainder by zero is undefined in C++, so the expression
                // stays unfolded rather than being evaluated here.
                if (b == 0)
                    return false;
                if (isSigned)
                {
                    const int32_t x = static_cast<int32_t>(a);
                    const int32_t y = static_cast<int32_t>(b);
                    // The quotient 2147483648 does not fit in an int32_t, which makes both / and %
                    // undefined for this pair. It is refused before either operator runs.
                    if (x == INT32_MIN && y == -1)
                        return false;
                    result = static_cast<uint32_t>(op == Operator::Divide ? x / y : x % y);
                }
                else
                {
                    result = op == Operator::Divide ? a / b : a % b;
                }
                return true;
            case Operator::BitAnd: result = a & b; return true;
            case Operator::BitOr: result = a | b; return true;
            case Operator::BitXor: result = a ^ b; return true;
            // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts give 0. A
            // negative signed count is seen as a large unsigned word and lands in the same case.
            case Operator::ShiftLeft: result = b > 31 ? 0 : a << b; return true;
            case Operator::ShiftRight:
                // Counts above 31 give 0 even for a negative signed value. Within range the signed
                // type keeps its sign: 0xFFFFFFF8 (-8) shifted by 1 is 0xFFFFFFFC (-4), while as
                // Uint it is 0x7FFFFFFC.
                if (b > 31)
                    result = 0;
                else
                    result = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(a) >> b) : a >> b;
                return true;
            default:
                return false;
            }
        }
    }

    // Converts one stored word from one basic type to another and returns the new word.
    // Out-of-range floats are mapped to fixed results, because the direct C++ casts would be
    // undefined for them.
    uint32_t ConvertComponent(uint32_t word, BasicType from, BasicType to) noexcept
    {
        // Returning early keeps the exact bits, including NaN payloads and the sign of zero.
        if (from == to)
            return word;
        switch (to)
        {
        case BasicType::Float:
            if (from == BasicType::Int)
                return Bits(static_cast<float>(static_cast<int32_t>(word)));
            if (from == BasicType::Uint)
                return Bits(static_cast<float>(word));
            // What is left here is treated as a truth value, with any non-zero word counting as
            // true.
            return Bits(word != 0 ? 1.0f : 0.0f);
        case BasicType::Int:
            if (from == BasicType::Float)
            {
                // The range test must come before the cast. The upper bound is exclusive because
                // 2147483648.0 is one past the largest int32_t, so it returns 0x80000000 just as
                // NaN does.
                const float value = AsFloat(word);
                // NaN fails both comparisons; the range is [-2^31, 2^31).
                if (!(value >= -2147483648.0f && value < 2147483648.0f))
                    return 0x80000000u;
                return static_cast<uint32_t>(static_cast<int32_t>(value));
            }
            if (from == BasicType::Bool)
                return word != 0 ? 1 : 0;
            // Int and Uint share their bit patterns, so a conversion between them leaves the word
            // alone.
            return word;
        case BasicType::Uint:
            if (from == BasicType::Float)
            {
                const float value = AsFloat(word);
                // Negative values go through the signed conversion and keep its two's complement
                // bits: -1.5 truncates to -1 and yields 0xFFFFFFFF. The recursion is one level
                // deep, as its target is Int.
                if (value < 0.0f)
                    return ConvertComponent(word, BasicType::Float, BasicType::Int);
                if (!(value < 18446744073709551616.0f))
                    return 0; // NaN, infinity and magnitudes no 64-bit integer holds
                // Going through 64 bits keeps the low 32 bits of values too large for a uint32_t:
                // 4294967808.0, which is 2^32 + 512, becomes 512.
                return static_cast<uint32_t>(static_cast<uint64_t>(value));
            }
            if (from == BasicType::Bool)
                return word != 0 ? 1 : 0;
            return word;
        case BasicType::Bool:
            // The mask drops the sign bit so that -0.0 converts to false like 0.0. NaN has other
            // bits set and converts to true.
            if (from == BasicType::Float)
                return (word & 0x7FFFFFFFu) != 0 ? 1 : 0;
            return word != 0 ? 1 : 0;
        default:
            return word;
        }
    }

    // Folds a unary operator word by word, so scalars, vectors and matrices take the same path.
    // The words are collected in a local array and stored at the end, so an operator that cannot
    // be folded leaves the node as it was.
    void FoldUnary(Expression* node)
    {
        const Expression* operand = node->operands[0];
        if (!operand->constant)
            return;
        const BasicType basic = operand->type.basic;
        core::Array<uint32_t> words;
        for (uint32_t word : operand->value)
        {
            switch (static_cast<Operator>(node->op))
            {
            case Operator::Negate:
                // Flipping the sign bit turns 0.0 into -0.0, which subtracting from zero would not
                // do. Integers are negated in unsigned arithmetic, where 0x80000000 wraps to
                // itself without signed overflow.
                words.PushBack(basic == BasicType::Float ? word ^ 0x80000000u : 0u - word);
                break;
            case Operator::Plus:
                words.PushBack(word);
                break;
            case Operator::Not:
                words.PushBack(word == 0 ? 1 : 0);
                break;
            case Operator::BitNot:
                words.PushBack(~word);
                break;
            default:
                return;
            }
        }
        SetValue(node, std::move(words));
    }

    // Folds a binary operator whose two operands are already constant. Each early return before
    // SetValue leaves the node unfolded, apart from the NaN comparison, which stores its own
    // result first.
    void FoldBinary(Expression* node)
    {
        const Expression& left = *node->operands[0];
        const Expression& right = *node->operands[1];
        if (!left.constant || !right.constant)
            return;
        const core::Array<uint32_t>& l = left.value;
        const core::Array<uint32_t>& r = right.value;
        // The comparison and logical cases below read word 0 of both sides directly, so both must
        // hold at least one word.
        if (l.IsEmpty() || r.IsEmpty())
            return;
        const Operator op = static_cast<Operator>(node->op);
        // The left operand's type governs how words are read. The node's own type would not do,
        // because a comparison yields Bool while its operands may be Float.
        const BasicType basic = left.type.basic;
        core::Array<uint32_t> words;
        switch (op)
        {
        // Relational operators look at the first word only; the vector comparisons are built-in
        // calls and are handled in FoldBuiltinCall.
        case Operator::Less:
        case Operator::Greater:
        case Operator::LessEqual:
        case Operator::GreaterEqual:
        {
            bool less, equal;
            if (basic == BasicType::Float)
            {
                const float x = AsFloat(l[0]);
                const float y = AsFloat(r[0]);
                // NaN compares unequal to itself. Every ordering with a NaN is false, and the
                // result must be stored here because the negated forms below (!less && !equal,
                // !less) would turn it into true.
                if (x != x || y != y)
                {
                    words.PushBack(0);
                    SetValue(node, std::move(words));
                    return;
                }
                less = x < y;
                equal = x == y;
            }
            else if (basic == BasicType::Uint)
            {
                less = l[0] < r[0];
                equal = l[0] == r[0];
            }
            else
            {
                less = static_cast<int32_t>(l[0]) < static_cast<int32_t>(r[0]);
                equal = l[0] == r[0];
            }
            // Less and equal are enough to derive the four results: for 2 and 3, less is true and
            // equal false, so < and <= give 1 while > and >= give 0.
            bool result;
            if (op == Operator::Less)
                result = less;
            else if (op == Operator::Greater)
                result = !less && !equal;
            else if (op == Operator::LessEqual)
                result = less || equal;
            else
                result = !less;
            words.PushBack(result ? 1 : 0);
            break;
        }
        case Operator::Equal:
        case Operator::NotEqual:
        {
            // Equality covers whole values: one differing component settles it and stops the loop.
            // Floats are compared as numbers, so 0.0 equals -0.0 and NaN differs from itself,
            // which a comparison of the words would get wrong.
            bool same = l.Count() == r.Count();
            for (uint64_t i = 0; same && i < l.Count(); ++i)
                same = basic == BasicType::Float ? AsFloat(l[i]) == AsFloat(r[i]) : l[i] == r[i];
            // One expression serves both operators: for NotEqual with differing values the two
            // sides are false == false, which gives 1.
            words.PushBack((op == Operator::Equal) == same ? 1 : 0);
            break;
        }
        case Operator::LogicalAnd:
            // Both operands are constants, so testing them together loses no short-circuit effect.
            words.PushBack(l[0] != 0 && r[0] != 0 ? 1 : 0);
            break;
        case Operator::LogicalOr:
            words.PushBack(l[0] != 0 || r[0] != 0 ? 1 : 0);
            break;
        case Operator::LogicalXor:
            words.PushBack((l[0] != 0) != (r[0] != 0) ? 1 : 0);
            break;
        default:
        {
            // The matrix product has to be tried first, since * between matrices and vectors is
            // not component-wise. When it returns false it has pushed nothing, so the loop below
            // starts with an empty array.
            if (op == Operator::Multiply && MultiplyMatrices(left, right, words))
                break;
            // The result's component count drives the loop, not either operand's, because one side
            // may be a scalar that is broadcast.
            const uint32_t n = node->type.ComponentCount();
            for (uint32_t i = 0; i < n; ++i)
            {
                // At reads a missing component as 0, which would fold into a wrong constant; this
                // check gives up instead. One-word operands are exempt as they are broadcast.
                if ((l.Count() != 1 && i >= l.Count()) || (r.Count() != 1 && i >= r.Count()))
                    return;
                uint32_t result;
                // One component that cannot be folded abandons the whole expression: ivec2(4, 6) /
                // ivec2(2, 0) computes 2 first, then drops it and leaves the node unfolded.
                if (!FoldComponent(op, basic, At(l, i), At(r, i), result))
                    return;
                words.PushBack(result);
            }
            break;
        }
        }
        SetValue(node, std::move(words));
    }

    // Folds a constructor by flattening its arguments into the target's words. Arrays and structs,
    // a single scalar, a matrix built from a matrix, and a general list of components are tried in
    // that order, since the special forms would give other results in the general loop.
    void FoldConstructor(Expression* node)
    {
        const Type& target = node->type;
        for (const Expression* argument : node->operands)
            if (!argument->constant)
                return;
        core::Array<uint32_t> words;
        // Array elements and struct members are joined in operand order without conversion. Struct
        // members may differ in type, so there is no single basic type to convert to.
        if (target.arraySize != 0 || target.basic == BasicType::Struct)
        {
            for (const Expression* argument : node->operands)
                for (uint32_t word : argument->value)
                    words.PushBack(word);
            SetValue(node, std::move(words));
            return;
        }
        // The general path at the end has to produce exactly this many words.
        const uint32_t n = target.ComponentCount();
        if (node->operands.Count() == 1)
        {
            const Expression& only = *node->operands[0];
            const Type& from = only.type;
            // A lone scalar fills the whole target. The range check on the basic type keeps other
            // kinds of type away from ConvertComponent.
            if (IsScalarType(from) && from.basic >= BasicType::Bool && from.basic <= BasicType::Float && !only.value.IsEmpty())
            {
                const uint32_t word = ConvertComponent(only.value[0], from.basic, target.basic);
                // A vector repeats the scalar, while a matrix puts it on the diagonal with zeros
                // elsewhere: vec3(2.0) gives {2, 2, 2} and mat2(3.0) gives {3, 0, 0, 3}.
                for (uint32_t c = 0; c < target.columns; ++c)
                    for (uint32_t r = 0; r < target.rows; ++r)
                        words.PushBack(target.columns > 1 && c != r ? Bits(0.0f) : word);
                SetValue(node, std::move(words));
                return;
            }
            // A matrix built from another takes the overlapping part and fills the rest from the
            // identity. A mat3 from a mat2 with words {a, b, c, d} becomes {a, b, 0, c, d, 0, 0,
            // 0, 1}. The source is indexed with its own row count, as the two strides may differ.
            if (IsMatrix(target) && IsMatrix(from))
            {
                for (uint32_t c = 0; c < target.columns; ++c)
                {
                    for (uint32_t r = 0; r < target.rows; ++r)
                    {
                        if (c < from.columns && r < from.rows)
                            words.PushBack(At(only.value, c * from.rows + r));
                        else
                            words.PushBack(Bits(c == r ? 1.0f : 0.0f));
                    }
                }
                SetValue(node, std::move(words));
                return;
            }
        }
        for (const Expression* argument : node->operands)
        {
            // Components are taken left to right across the arguments, each converted from its own
            // argument's type, so vec3(ivec2(1, 2), true) gives 1.0, 2.0, 1.0.
            for (uint32_t word : argument->value)
            {
                // Surplus words are dropped, as in vec3(someVec4), which keeps the first three.
                // The break leaves the inner loop only, but the count stays at n, so later
                // arguments stop at their first word.
                if (words.Count() == n)
                    break;
                words.PushBack(ConvertComponent(word, argument->type.basic, target.basic));
            }
        }
        // Too few components leave the node unfolded rather than padded.
        if (words.Count() != n)
            return;
        SetValue(node, std::move(words));
    }

    // Narrows a binary32 value to binary16 with ties rounded to even. It works on the bits alone,
    // so the result does not depend on the floating-point rounding mode.
    uint16_t FloatToHalf(float value) noexcept
    {
        const uint32_t bits = Bits(value);
        // The sign moves from bit 31 to bit 15 and is merged back into every result, so -0.0 and
        // negative underflow keep it.
        const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
        const uint32_t exponent = (bits >> 23) & 0xFFu;
        const uint32_t mantissa = bits & 0x7FFFFFu;
        // An all-ones exponent means infinity or NaN. A NaN becomes one fixed quiet pattern with
        // its payload discarded, which also prevents a payload held only in low bits from being
        // cut down to an infinity.
        if (exponent == 0xFF)
            return static_cast<uint16_t>(sign | (mantissa != 0 ? 0x7E00u : 0x7C00u));
        const uint32_t magnitude = bits & 0x7FFFFFFFu;
        // Values from here up would need an exponent beyond the largest finite binary16 one, so
        // they turn into infinity before the shifts below could overflow the 5-bit field.
        if (magnitude >= 0x47800000u) // 65536.0
            return static_cast<uint16_t>(sign | 0x7C00u);
        if (exponent > 112) // normal binary16: above 2^-15's field
        {
            // The exponent bias goes from 127 to 15, a difference of 112, and the mantissa from 23
            // bits to 10. For 1.0 the exponent 127 becomes 15, giving 0x3C00.
            uint32_t half = ((exponent - 112) << 10) | (mantissa >> 13);
            const uint32_t dropped = mantissa & 0x1FFFu;
            // The 13 dropped bits decide the rounding, and an exact half rounds to the even
            // neighbour. For 65520.0 half is 0x7BFF with 0x1000 dropped; it is odd, so it goes up
            // to 0x7C00, which is infinity.
            if (dropped > 0x1000u || (dropped == 0x1000u && (half & 1)))
                ++half; // a carry may reach infinity
            return static_cast<uint16_t>(sign | half);
        }
        // Anything below half of the smallest subnormal, 2^-24, rounds to zero. The cut-off also
        // limits shift below to 24, so the 32-bit shifts stay defined.
        if (magnitude < 0x33000000u) // 2^-25
            return sign;
        // The implicit leading one must be made explicit, because a binary16 subnormal does not
        // have one.
        const uint32_t full = mantissa | 0x800000u;
        // A subnormal counts units of 2^-24, hence the shift of 126 - exponent, which runs from 14
        // to 24 here. For 2^-24 the exponent is 103, the shift 23, and 0x800000 >> 23 gives 1.
        const uint32_t shift = 126 - exponent;
        uint32_t half = full >> shift;
        const uint32_t rest = full & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        // Same tie rule as above. Rounding up from 0x3FF gives 0x400, which is already the
        // encoding of the smallest normal value, so the carry needs no extra handling.
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }

    // Widens binary16 to binary32. This is exact, because each binary16 value, subnormals
    // included, is representable as a normal binary32 number or zero.
    float HalfToFloat(uint16_t half) noexcept
    {
        const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
        uint32_t exponent = (half >> 10) & 0x1Fu;
        uint32_t mantissa = half & 0x3FFu;
        // Infinity and NaN keep their mantissa, moved to the top of the wider field, so a NaN
        // stays a NaN.
        if (exponent == 0x1F)
            return AsFloat(sign | 0x7F800000u | (mantissa << 13));
        if (exponent == 0)
        {
            // Zero has to leave before the loop below, which would never find a set bit to stop
            // at.
            if (mantissa == 0)
                return AsFloat(sign);
            // Normalise the subnormal.
            exponent = 113;
            // Each shift doubles the mantissa and lowers the exponent to match, until the leading
            // one reaches bit 10. The half 0x0001 needs ten shifts, so 113 drops to 103, which is
            // 2^-24.
            while ((mantissa & 0x400u) == 0)
            {
                mantissa <<= 1;
                --exponent;
            }
            // The leading one is implicit in binary32, so it is masked off before the fields are
            // joined.
            mantissa &= 0x3FFu;
            return AsFloat(sign | (exponent << 23) | (mantissa << 13));
        }
        return AsFloat(sign | ((exponent + 112) << 23) | (mantissa << 13));
    }

    namespace
    {
        // The arguments of one built-in call as float components (by each argument's own basic type).
        struct FoldArguments
        {
            // A reference, not a copy, so this struct must not outlive the argument array it was
            // built from.
            const core::Array<Expression*>& list;

            const core::Array<uint32_t>& Words(uint64_t a) const noexcept { return list[a]->value; }
            BasicType Basic(uint64_t a) const noexcept { return list[a]->type.basic; }
            // Goes through At, so a scalar argument is broadcast: in clamp(v, 0.0, 1.0) the bounds
            // read the same word for every component of v.
            uint32_t Word(uint64_t a, uint64_t i) const noexcept { return At(Words(a), i); }
            float Float(uint64_t a, uint64_t i) const noexcept { return ReadFloat(Word(a, i), Basic(a)); }
            uint64_t Count(uint64_t a) const noexcept { return Words(a).Count(); }
        };

        // The order of the test decides what NaN does: with a NaN on either side the comparison is
        // false and x is returned.
        float Min(float x, float y) noexcept { return y < x ? y : x; }
        float Max(float x, float y) noexcept { return y > x ? y : x; }

        // Truncates a rounded value to an integer and keeps its low 16 bits, so -32767.0 gives
        // 0x8001. NaN is caught first because casting it to an integer is undefined; the caller
        // has to bring other values into range.
        uint32_t LowBits16(float value, bool to64) noexcept
        {
            if (value != value)
                return 0;
            if (to64)
                return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)) & 0xFFFFu);
            return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFFu;
        }

        // Dot product of arguments a and b over count components. Passing the same index twice
        // gives the squared length, as Length and Normalize do.
        float SumOfProducts(const FoldArguments& args, uint64_t a, uint64_t b, uint64_t count) noexcept
        {
            float sum = 0.0f;
            for (uint64_t i = 0; i < count; ++i)
                sum += args.Float(a, i) * args.Float(b, i);
            return sum;
        }
    }

    // Evaluates a built-in call on constant arguments and writes the result words to out. It
    // returns false when the call cannot be folded, and out is then empty, because it is cleared
    // first and no failing path pushes a word.
    bool FoldBuiltinCall(uint16_t opCode, const Type& resultType, const core::Array<Expression*>& arguments, core::Array<uint32_t>& out)
    {
        out.Clear();
        // Empty values are refused as well as non-constant ones, since At would read their
        // components as 0 and fold a wrong result.
        for (const Expression* argument : arguments)
            if (!argument->constant || argument->value.IsEmpty())
                return false;
        const FoldArguments args{arguments};
        // The number of result components, which the two helpers below use as their loop count.
        // Operations that reduce a vector to one value loop over the argument's count instead.
        const uint32_t w = resultType.ComponentCount();
        const BuiltinOp op = static_cast<BuiltinOp>(opCode);
        // For formulas that yield floats: each result is stored as its bits. Formulas that yield
        // integers, booleans or untouched words must use eachWord, or they would be converted to
        // float first.
        auto each = [&](auto compute) {
            for (uint32_t i = 0; i < w; ++i)
                out.PushBack(Bits(compute(i)));
        };
        auto eachWord = [&](auto compute) {
            for (uint32_t i = 0; i < w; ++i)
                out.PushBack(compute(i));
        };
        // These flags pick the integer form of Abs, Sign, Min, Max and Clamp. Going through float
        // would lose precision above 2^24.
        const bool intResult = resultType.basic == BasicType::Int;
        const bool uintResult = resultType.basic == BasicType::Uint;
        using core::Math::AbsF;

        switch (op)
        {
        case BuiltinOp::Radians: each([&](uint32_t i) { return args.Float(0, i) * AsFloat(0x3C8EFA35u); }); return true;
        case BuiltinOp::Degrees: each([&](uint32_t i) { return args.Float(0, i) * AsFloat(0x42652EE1u); }); return true;
        case BuiltinOp::Sin: each([&](uint32_t i) { return core::Math::Sin(args.Float(0, i)); }); return true;
        case BuiltinOp::Cos: each([&](uint32_t i) { return core::Math::Cos(args.Float(0, i)); }); return true;
        case BuiltinOp::Tan: each([&](uint32_t i) { return core::Math::TanF(args.Float(0, i)); }); return true;
        case BuiltinOp::Asin: each([&](uint32_t i) { return core::Math::AsinF(args.Float(0, i)); }); return true;
        case BuiltinOp::Acos: each([&](uint32_t i) { return core::Math::AcosF(args.Float(0, i)); }); return true;
        case BuiltinOp::Atan: each([&](uint32_t i) { return core::Math::AtanF(args.Float(0, i)); }); return true;
        case BuiltinOp::Atan2: each([&](uint32_t i) { return core::Math::Atan2(args.Float(1, i), args.Float(0, i)); }); return true;
        case BuiltinOp::Sinh: each([&](uint32_t i) { return sinhf(args.Float(0, i)); }); return true;
        case BuiltinOp::Cosh: each([&](uint32_t i) { return coshf(args.Float(0, i)); }); return true;
        case BuiltinOp::Tanh: each([&](uint32_t i) { return core::Math::TanhF(args.Float(0, i)); }); return true;
        case BuiltinOp::Asinh: each([&](uint32_t i) { return asinhf(args.Float(0, i)); }); return true;
        case BuiltinOp::Acosh: each([&](uint32_t i) { return acoshf(args.Float(0, i)); }); return true;
        case BuiltinOp::Atanh: each([&](uint32_t i) { return atanhf(args.Float(0, i)); }); return true;
        case BuiltinOp::Pow: each([&](uint32_t i) { return core::Math::PowF(args.Float(0, i), args.Float(1, i)); }); return true;
        case BuiltinOp::Exp: each([&](uint32_t i) { return expf(args.Float(0, i)); }); return true;
        case BuiltinOp::Log: each([&](uint32_t i) { return logf(args.Float(0, i)); }); return true;
        case BuiltinOp::Exp2: each([&](uint32_t i) { return core::Math::PowF(2.0f, args.Float(0, i)); }); return true;
        case BuiltinOp::Log2: each([&](uint32_t i) { return log2f(args.Float(0, i)); }); return true;
        case BuiltinOp::Sqrt: each([&](uint32_t i) { return core::Math::SqrtF(args.Float(0, i)); }); return true;
        case BuiltinOp::InverseSqrt: each([&](uint32_t i) { return 1.0f / core::Math::SqrtF(args.Float(0, i)); }); return true;
        case BuiltinOp::Abs:
            if (intResult)
                eachWord([&](uint32_t i) {
                    const uint32_t x = args.Word(0, i);
                    // Negating in unsigned arithmetic avoids signed overflow; 0x80000000 has no
                    // positive counterpart and maps to itself.
                    return static_cast<int32_t>(x) < 0 ? 0u - x : x;
                });
            else
                each([&](uint32_t i) { return AbsF(args.Float(0, i)); });
            return true;
        case BuiltinOp::Sign:
            if (intResult)
                eachWord([&](uint32_t i) {
                    const int32_t x = static_cast<int32_t>(args.Word(0, i));
                    return static_cast<uint32_t>(x > 0 ? 1 : (x < 0 ? -1 : 0));
                });
            else
                each([&](uint32_t i) {
                    const float x = args.Float(0, i);
                    // Both comparisons are false for NaN and for either zero, so those inputs give
                    // 0.0.
                    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
                });
            return true;
        case BuiltinOp::Floor: each([&](uint32_t i) { return core::Math::FloorF(args.Float(0, i)); }); return true;
        case BuiltinOp::Ceil: each([&](uint32_t i) { return core::Math::CeilF(args.Float(0, i)); }); return true;
        case BuiltinOp::Trunc: each([&](uint32_t i) { return truncf(args.Float(0, i)); }); return true;
        // roundf takes halves away from zero, so 2.5 becomes 3.0. RoundEven below uses nearbyintf,
        // which gives 2.0 under the default rounding mode.
        case BuiltinOp::Round: each([&](uint32_t i) { return roundf(args.Float(0, i)); }); return true;
        case BuiltinOp::RoundEven: each([&](uint32_t i) { return nearbyintf(args.Float(0, i)); }); return true;
        case BuiltinOp::Fract:
            each([&](uint32_t i) {
                const float x = args.Float(0, i);
                // Subtracting the floor, not the truncated value, keeps the result from going
                // negative: -0.25 - (-1.0) is 0.75.
                return x - core::Math::FloorF(x);
            });
            return true;
        case BuiltinOp::Mod:
            each([&](uint32_t i) {
                const float x = args.Float(0, i);
                const float y = args.Float(1, i);
                // With floor the result takes the sign of y, unlike fmodf: for x = -1 and y = 3
                // the floor of -1/3 is -1, so the result is -1 + 3 = 2.
                return x - core::Math::FloorF(x / y) * y;
            });
            return true;
        case BuiltinOp::Min:
        case BuiltinOp::Max:
        {
            const bool isMin = op == BuiltinOp::Min;
            if (intResult || uintResult)
                eachWord([&](uint32_t i) {
                    const uint32_t x = args.Word(0, i);
                    const uint32_t y = args.Word(1, i);
                    // Signed and unsigned words order differently: 0xFFFFFFFF is -1 as Int and so
                    // below 0, but the largest value as Uint.
                    const bool yLess = intResult ? static_cast<int32_t>(y) < static_cast<int32_t>(x) : y < x;
                    const bool yGreater = intResult ? static_cast<int32_t>(y) > static_cast<int32_t>(x) : y > x;
                    return (isMin ? yLess : yGreater) ? y : x;
                });
            else
                each([&](uint32_t i) { return isMin ? Min(args.Float(0, i), args.Float(1, i)) : Max(args.Float(0, i), args.Float(1, i)); });
            return true;
        }
        case BuiltinOp::Clamp:
            if (intResult || uintResult)
                eachWord([&](uint32_t i) {
                    const uint32_t x = args.Word(0, i);
                    const uint32_t lo = args.Word(1, i);
                    const uint32_t hi = args.Word(2, i);
                    auto less = [&](uint32_t a, uint32_t b) {
                        return intResult ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
                    };
                    // The lower bound is applied first and the upper one last, so hi wins if the
                    // bounds are crossed: x = 5, lo = 8, hi = 3 gives t = 8 and then 3.
                    const uint32_t t = less(x, lo) ? lo : x;
                    return less(hi, t) ? hi : t;
                });
            else
                each([&](uint32_t i) {
                    const float x = args.Float(0, i);
                    const float lo = args.Float(1, i);
                    const float hi = args.Float(2, i);
                    const float t = lo > x ? lo : x;
                    return hi < t ? hi : t;
                });
            return true;
        case BuiltinOp::Mix:
            // With a Bool selector, components are picked rather than blended, with true taking
            // the second argument. Words are copied untouched, so this form works for integers and
            // booleans too and keeps float bits exact.
            if (args.Basic(2) == BasicType::Bool)
                eachWord([&](uint32_t i) { return args.Word(2, i) != 0 ? args.Word(1, i) : args.Word(0, i); });
            else
                each([&](uint32_t i) {
                    const float a = args.Float(2, i);
                    return (1.0f - a) * args.Float(0, i) + a * args.Float(1, i);
                });
            return true;
        // Argument 0 is the edge and argument 1 the value, so a value equal to the edge gives 1.0.
        case BuiltinOp::Step: each([&](uint32_t i) { return args.Float(1, i) < args.Float(0, i) ? 0.0f : 1.0f; }); return true;
        case BuiltinOp::SmoothStep:
            each([&](uint32_t i) {
                const float e0 = args.Float(0, i);
                const float e1 = args.Float(1, i);
                float t = (args.Float(2, i) - e0) / (e1 - e0);
                // Clamping t makes the curve flat outside the two edges. Equal edges divide by
                // zero; if the value equals them too, t is NaN, fails both tests and reaches the
                // result.
                if (t < 0.0f)
                    t = 0.0f;
                else if (t > 1.0f)
                    t = 1.0f;
                // This is t*t*(3 - 2t); t = 0.25 gives 2.5 * 0.0625 = 0.15625.
                return (3.0f - (t + t)) * (t * t);
            });
            return true;
        case BuiltinOp::IsNan:
            eachWord([&](uint32_t i) {
                const float x = args.Float(0, i);
                return x != x ? 1u : 0u;
            });
            return true;
        case BuiltinOp::IsInf: eachWord([&](uint32_t i) { return core::Math::IsInfinite(args.Float(0, i)) ? 1u : 0u; }); return true;
        case BuiltinOp::FloatBitsToInt:
        case BuiltinOp::FloatBitsToUint:
        case BuiltinOp::IntBitsToFloat:
        case BuiltinOp::UintBitsToFloat:
            // Values are already stored as raw bits, so reinterpreting them is a plain copy. Only
            // the type of the result node differs.
            eachWord([&](uint32_t i) { return args.Word(0, i); });
            return true;
        case BuiltinOp::PackSnorm2x16:
        case BuiltinOp::PackUnorm2x16:
        {
            uint32_t packed = 0;
            for (uint32_t c = 0; c < 2; ++c)
            {
                const float x = args.Float(0, c);
                // The clamp lets a NaN through, which packs as 0.
                uint32_t bits;
                // Values are clamped before scaling so that they fit in 16 bits. For the signed
                // form -1.0 scales to -32767 and packs as 0x8001.
                if (op == BuiltinOp::PackSnorm2x16)
                    bits = LowBits16(roundf((x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)) * 32767.0f), false);
                else
                    bits = LowBits16(roundf((x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x)) * 65535.0f), true);
                // Component 0 fills the low half and component 1 the high half. LowBits16 has
                // already masked the sign extension of a negative value, which would otherwise
                // overwrite the upper component.
                packed |= bits << (16 * c);
            }
            out.PushBack(packed);
            return true;
        }
        case BuiltinOp::UnpackSnorm2x16:
        case BuiltinOp::UnpackUnorm2x16:
        case BuiltinOp::UnpackHalf2x16:
        {
            const uint32_t word = args.Word(0, 0);
            for (uint32_t c = 0; c < 2; ++c)
            {
                // The cast keeps the low 16 bits, which discards the other component when c is 0.
                const uint16_t half = static_cast<uint16_t>(word >> (16 * c));
                float value;
                // The signed form needs the lower limit because 0x8000 is -32768, and -32768 /
                // 32767 lies slightly below -1.0.
                if (op == BuiltinOp::UnpackSnorm2x16)
                    value = Max(-1.0f, static_cast<float>(static_cast<int16_t>(half)) / 32767.0f);
                else if (op == BuiltinOp::UnpackUnorm2x16)
                    value = static_cast<float>(half) / 65535.0f;
                else
                    value = HalfToFloat(half);
                out.PushBack(Bits(value));
            }
            return true;
        }
        case BuiltinOp::PackHalf2x16:
            out.PushBack(static_cast<uint32_t>(FloatToHalf(args.Float(0, 0))) | (static_cast<uint32_t>(FloatToHalf(args.Float(0, 1))) << 16));
            return true;
        case BuiltinOp::Length:
            // The loop length comes from the argument, since the result is a single component and
            // w would cover just the first one.
            out.PushBack(Bits(core::Math::SqrtF(SumOfProducts(args, 0, 0, args.Count(0)))));
            return true;
        case BuiltinOp::Distance:
        {
            float sum = 0.0f;
            for (uint64_t i = 0; i < args.Count(0); ++i)
            {
                const float d = args.Float(0, i) - args.Float(1, i);
                sum += d * d;
            }
            out.PushBack(Bits(core::Math::SqrtF(sum)));
            return true;
        }
        case BuiltinOp::Dot: out.PushBack(Bits(SumOfProducts(args, 0, 1, args.Count(0)))); return true;
        case BuiltinOp::Cross:
        {
            auto x = [&](uint32_t i) { return args.Float(0, i); };
            auto y = [&](uint32_t i) { return args.Float(1, i); };
            out.PushBack(Bits(x(1) * y(2) - x(2) * y(1)));
            out.PushBack(Bits(x(2) * y(0) - x(0) * y(2)));
            out.PushBack(Bits(x(0) * y(1) - x(1) * y(0)));
            return true;
        }
        case BuiltinOp::Normalize:
        {
            const float length = core::Math::SqrtF(SumOfProducts(args, 0, 0, args.Count(0)));
            // A zero vector has length 0, so its components become 0 / 0, which is NaN; no
            // substitute value is chosen.
            each([&](uint32_t i) { return args.Float(0, i) / length; });
            return true;
        }
        case BuiltinOp::FaceForward:
        {
            // The sign depends on arguments 2 and 1, while argument 0 is the vector that is
            // returned or flipped. A dot product of exactly 0 flips it.
            const float d = SumOfProducts(args, 2, 1, w);
            each([&](uint32_t i) { return d < 0.0f ? args.Float(0, i) : -args.Float(0, i); });
            return true;
        }
        case BuiltinOp::Reflect:
        {
            // Argument 0 is the incoming vector and argument 1 the normal, which the formula
            // expects to have unit length. For (1, -1) and (0, 1), d is -1 and the result is (1,
            // -1) + 2 * (0, 1) = (1, 1).
            const float d = SumOfProducts(args, 0, 1, w);
            each([&](uint32_t i) { return args.Float(0, i) - (d + d) * args.Float(1, i); });
            return true;
        }
        case BuiltinOp::Refract:
        {
            const float d = SumOfProducts(args, 1, 0, w);
            const float eta = args.Float(2, 0);
            // A negative k means there is no refracted ray, and the result is a zero vector. With
            // d = 0 and eta = 1.5, k is 1 - 2.25 = -1.25. Testing it first also keeps the square
            // root from receiving a negative number.
            const float k = 1.0f - (1.0f - d * d) * (eta * eta);
            if (k < 0.0f)
                each([](uint32_t) { return 0.0f; });
            else
                each([&](uint32_t i) { return args.Float(0, i) * eta - (core::Math::SqrtF(k) + eta * d) * args.Float(1, i); });
            return true;
        }
        case BuiltinOp::MatrixCompMult: each([&](uint32_t i) { return args.Float(0, i) * args.Float(1, i); }); return true;
        case BuiltinOp::OuterProduct:
            // Argument 0 runs down the rows and argument 1 across the columns, pushed column by
            // column: (1, 2) and (3, 4, 5) give {3, 6, 4, 8, 5, 10}.
            for (uint32_t j = 0; j < resultType.columns; ++j)
                for (uint32_t i = 0; i < resultType.rows; ++i)
                    out.PushBack(Bits(args.Float(0, i) * args.Float(1, j)));
            return true;
        case BuiltinOp::Transpose:
        {
            // The stride must be the argument's row count, because a non-square matrix has a
            // different one after transposing. The words {1, 2, 3, 4} of a mat2 come out as {1, 3,
            // 2, 4}.
            const uint32_t rows = arguments[0]->type.rows;
            for (uint32_t j = 0; j < resultType.columns; ++j)
                for (uint32_t i = 0; i < resultType.rows; ++i)
                    out.PushBack(args.Word(0, i * rows + j));
            return true;
        }
        case BuiltinOp::Determinant:
        {
            const uint32_t n = arguments[0]->type.columns;
            // Since a determinant needs a square matrix, n serves as both the column count and the
            // row stride. For the words {1, 2, 3, 4} the 2x2 case gives 1*4 - 3*2 = -2.
            auto m = [&](uint32_t c, uint32_t r) { return args.Float(0, c * n + r); };
            float result;
            if (n == 2)
                result = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
            else if (n == 3)
                result = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(1, 0) * (m(0, 1) * m(2, 2) - m(0, 2) * m(2, 1)) +
                    m(2, 0) * (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1));
            else
                return false;
            out.PushBack(Bits(result));
            return true;
        }
        case BuiltinOp::LessThan:
        case BuiltinOp::LessThanEqual:
        case BuiltinOp::GreaterThan:
        case BuiltinOp::GreaterThanEqual:
        case BuiltinOp::Equal:
        case BuiltinOp::NotEqual:
        {
            // The result is boolean, so the way to compare has to come from the argument's type.
            const BasicType basic = args.Basic(0);
            eachWord([&](uint32_t i) {
                const uint32_t a = args.Word(0, i);
                const uint32_t b = args.Word(1, i);
                bool less, equal, unordered = false;
                if (basic == BasicType::Float)
                {
                    const float x = AsFloat(a);
                    const float y = AsFloat(b);
                    // With a NaN both less and equal are false, so the two greater-than forms,
                    // which are built by negation, need this flag to come out false.
                    unordered = x != x || y != y;
                    less = x < y;
                    equal = x == y;
                }
                else if (basic == BasicType::Uint)
                {
                    less = a < b;
                    equal = a == b;
                }
                else
                {
                    less = static_cast<int32_t>(a) < static_cast<int32_t>(b);
                    equal = a == b;
                }
                bool result;
                switch (op)
                {
                case BuiltinOp::LessThan: result = less; break;
                case BuiltinOp::LessThanEqual: result = less || equal; break;
                case BuiltinOp::GreaterThan: result = !unordered && !less && !equal; break;
                case BuiltinOp::GreaterThanEqual: result = !unordered && !less; break;
                case BuiltinOp::Equal: result = equal; break;
                // NotEqual lands here. It needs no NaN check, as a NaN leaves equal false and the
                // result is rightly true.
                default: result = !equal; break;
                }
                return result ? 1u : 0u;
            });
            return true;
        }
        case BuiltinOp::Any:
        case BuiltinOp::All:
        {
            // Starting values are the identities of | and &, so the loop needs no special first
            // step. Both are computed in one pass and the operation picks one afterwards.
            bool any = false;
            bool all = true;
            for (uint32_t word : args.Words(0))
            {
                any |= word != 0;
                all &= word != 0;
            }
            out.PushBack((op == BuiltinOp::Any ? any : all) ? 1u : 0u);
            return true;
        }
        case BuiltinOp::Not: eachWord([&](uint32_t i) { return args.Word(0, i) == 0 ? 1u : 0u; }); return true;
        // Operations without a case above are reported as not foldable, with out still empty.
        default:
            return false;
        }
    }
}
