#include "core/BigUnsigned.h"

#include "core/Exception.h"

#include <utility>

namespace core
{
    struct BigUnsignedAccess
    {
        static Array<uint64_t>& Limbs(BigUnsigned& value) noexcept { return value.m_limbs; }
    };

    namespace
    {
        using Limbs = Array<uint64_t>;
        using UInt128 = unsigned __int128;

        // Both operands need at least this many limbs for Karatsuba.
        constexpr uint64_t KaratsubaLimbs = 40;

        // A run of limbs inside another value, least significant first.
        struct Span
        {
            const uint64_t* data;
            uint64_t count;
        };

        uint64_t SignificantCount(const uint64_t* limbs, uint64_t count) noexcept
        {
            while (count != 0 && limbs[count - 1] == 0)
                --count;
            return count;
        }

        Span Normalised(Span span) noexcept { return Span{span.data, SignificantCount(span.data, span.count)}; }
        Span SpanOf(const Limbs& limbs) noexcept { return Span{limbs.Data(), limbs.Count()}; }
        Limbs& LimbsOf(BigUnsigned& value) noexcept { return BigUnsignedAccess::Limbs(value); }

        void Normalise(Limbs& limbs) noexcept { limbs.SetCount(SignificantCount(limbs.Data(), limbs.Count())); }

        // count zero limbs.
        Limbs Zeros(uint64_t count)
        {
            Limbs limbs;
            limbs.Reserve(count);
            if (count != 0)
                __builtin_memset(limbs.Data(), 0, count * sizeof(uint64_t));
            limbs.SetCount(count);
            return limbs;
        }

        Limbs CopyOf(Span span) { return Limbs(span.data, span.count); }

        int Compare(Span a, Span b) noexcept
        {
            if (a.count != b.count)
                return a.count < b.count ? -1 : 1;
            for (uint64_t i = a.count; i-- > 0;)
                if (a.data[i] != b.data[i])
                    return a.data[i] < b.data[i] ? -1 : 1;
            return 0;
        }

        // target[0, count) += addend[0, n) with the carry rippling up to
        // target[count - 1]; the caller knows the sum fits.
        void AddInto(uint64_t* target, uint64_t count, const uint64_t* addend, uint64_t n) noexcept
        {
            uint64_t carry = 0;
            uint64_t i = 0;
            for (; i < n; ++i)
            {
                const UInt128 sum = UInt128(target[i]) + addend[i] + carry;
                target[i] = static_cast<uint64_t>(sum);
                carry = static_cast<uint64_t>(sum >> 64);
            }
            for (; carry != 0 && i < count; ++i)
                carry = ++target[i] == 0 ? 1 : 0;
        }

        // target[0, count) -= subtrahend[0, n) with the borrow rippling
        // upward; the caller knows the target is not smaller.
        void SubtractFrom(uint64_t* target, uint64_t count, const uint64_t* subtrahend, uint64_t n) noexcept
        {
            uint64_t borrow = 0;
            uint64_t i = 0;
            for (; i < n; ++i)
            {
                const uint64_t x = target[i];
                const uint64_t d = x - subtrahend[i];
                const uint64_t b1 = x < subtrahend[i] ? 1 : 0;
                target[i] = d - borrow;
                borrow = b1 | (d < borrow ? 1 : 0);
            }
            for (; borrow != 0 && i < count; ++i)
                borrow = target[i]-- == 0 ? 1 : 0;
        }

        // product[0, a.count + b.count) must be zero.
        void Schoolbook(Span a, Span b, uint64_t* __restrict product) noexcept
        {
            const uint64_t* __restrict x = a.data;
            const uint64_t* __restrict y = b.data;
            const uint64_t m = a.count;
            const uint64_t n = b.count;
            for (uint64_t i = 0; i < m; ++i)
            {
                const uint64_t xi = x[i];
                uint64_t* __restrict row = product + i;
                uint64_t carry = 0;
                for (uint64_t j = 0; j < n; ++j)
                {
                    const UInt128 t = UInt128(xi) * y[j] + row[j] + carry;
                    row[j] = static_cast<uint64_t>(t);
                    carry = static_cast<uint64_t>(t >> 64);
                }
                row[n] = carry;
            }
        }

        Limbs SchoolbookProduct(Span a, Span b)
        {
            Limbs product = Zeros(a.count + b.count);
            Schoolbook(a, b, product.Data());
            Normalise(product);
            return product;
        }

        // Each cross product a_i a_j (i < j) once, doubled by a shift, then
        // the squares on the diagonal.
        Limbs Square(Span a)
        {
            Limbs square = Zeros(2 * a.count);
            uint64_t* s = square.Data();
            for (uint64_t i = 0; i + 1 < a.count; ++i)
            {
                uint64_t carry = 0;
                for (uint64_t j = i + 1; j < a.count; ++j)
                {
                    const UInt128 t = UInt128(a.data[i]) * a.data[j] + s[i + j] + carry;
                    s[i + j] = static_cast<uint64_t>(t);
                    carry = static_cast<uint64_t>(t >> 64);
                }
                s[i + a.count] = carry;
            }
            uint64_t top = 0;
            for (uint64_t k = 0; k < 2 * a.count; ++k)
            {
                const uint64_t limb = s[k];
                s[k] = (limb << 1) | top;
                top = limb >> 63;
            }
            uint64_t carry = 0;
            for (uint64_t i = 0; i < a.count; ++i)
            {
                const UInt128 d = UInt128(a.data[i]) * a.data[i];
                UInt128 t = UInt128(s[2 * i]) + static_cast<uint64_t>(d) + carry;
                s[2 * i] = static_cast<uint64_t>(t);
                t = UInt128(s[2 * i + 1]) + static_cast<uint64_t>(d >> 64) + static_cast<uint64_t>(t >> 64);
                s[2 * i + 1] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            Normalise(square);
            return square;
        }

        Limbs Product(Span a, Span b);

        // a + b of two runs, normalised.
        Limbs SumOf(Span a, Span b)
        {
            if (a.count < b.count)
                std::swap(a, b);
            Limbs sum = Zeros(a.count + 1);
            for (uint64_t i = 0; i < a.count; ++i)
                sum[i] = a.data[i];
            AddInto(sum.Data(), sum.Count(), b.data, b.count);
            Normalise(sum);
            return sum;
        }

        // Split at k limbs (half the larger operand): low parts a0, b0 and
        // high parts a1, b1; a1 b1 B^2k + ((a0 + a1)(b0 + b1) - a1 b1 - a0 b0) B^k + a0 b0.
        Limbs Karatsuba(Span a, Span b)
        {
            const uint64_t k = (a.count > b.count ? a.count : b.count) / 2;
            const Span a0 = Normalised(Span{a.data, a.count < k ? a.count : k});
            const Span a1 = a.count > k ? Span{a.data + k, a.count - k} : Span{a.data, 0};
            const Span b0 = Normalised(Span{b.data, b.count < k ? b.count : k});
            const Span b1 = b.count > k ? Span{b.data + k, b.count - k} : Span{b.data, 0};

            const Limbs z2 = Product(a1, b1);
            const Limbs z0 = Product(a0, b0);
            const Limbs sumA = SumOf(a0, a1);
            const Limbs sumB = SumOf(b0, b1);
            Limbs z1 = Product(SpanOf(sumA), SpanOf(sumB));
            SubtractFrom(z1.Data(), z1.Count(), z2.Data(), z2.Count());
            SubtractFrom(z1.Data(), z1.Count(), z0.Data(), z0.Count());
            Normalise(z1);

            // Every part times its power of B is at most the whole product,
            // so each fits in the room above its offset.
            const uint64_t total = a.count + b.count;
            Limbs product = Zeros(total);
            uint64_t* p = product.Data();
            AddInto(p, total, z0.Data(), z0.Count());
            AddInto(p + k, total - k, z1.Data(), z1.Count());
            AddInto(p + 2 * k, total - 2 * k, z2.Data(), z2.Count());
            Normalise(product);
            return product;
        }

        // The method by the operands: zero, a factor of one, Karatsuba when
        // both are large, else schoolbook.
        Limbs Product(Span a, Span b)
        {
            a = Normalised(a);
            b = Normalised(b);
            if (a.count == 0 || b.count == 0)
                return Limbs();
            if (b.count == 1 && b.data[0] == 1)
                return CopyOf(a);
            if (a.count == 1 && a.data[0] == 1)
                return CopyOf(b);
            if (a.count >= KaratsubaLimbs && b.count >= KaratsubaLimbs)
                return Karatsuba(a, b);
            return SchoolbookProduct(a, b);
        }

        // (high:low) / divisor with high below divisor, so the quotient fits.
        inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t& remainder) noexcept
        {
#if defined(__x86_64__)
            uint64_t quotient;
            __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
            return quotient;
#else
            const UInt128 n = (UInt128(high) << 64) | low;
            remainder = static_cast<uint64_t>(n % divisor);
            return static_cast<uint64_t>(n / divisor);
#endif
        }

        // limbs /= divisor (nonzero) in place; returns the remainder.
        uint64_t DivideBySmall(Limbs& limbs, uint64_t divisor) noexcept
        {
            uint64_t remainder = 0;
            for (uint64_t i = limbs.Count(); i-- > 0;)
                limbs[i] = DivideWide(remainder, limbs[i], divisor, remainder);
            Normalise(limbs);
            return remainder;
        }

        // Long division by limbs (Knuth's algorithm D) for a divisor of two
        // limbs or more that is not above the dividend.
        void DivideLong(Span u, Span v, Limbs& quotient, Limbs& remainder)
        {
            const uint64_t n = v.count;
            const uint64_t m = u.count - n;
            // Both shifted left until the divisor's top bit is set, so that
            // each estimated quotient limb is at most two too large.
            const uint32_t shift = static_cast<uint32_t>(__builtin_clzll(v.data[n - 1]));
            Limbs vn = Zeros(n);
            Limbs un = Zeros(u.count + 1);
            for (uint64_t i = n; i-- > 0;)
                vn[i] = (v.data[i] << shift) | (shift != 0 && i > 0 ? v.data[i - 1] >> (64 - shift) : 0);
            un[u.count] = shift != 0 ? u.data[u.count - 1] >> (64 - shift) : 0;
            for (uint64_t i = u.count; i-- > 0;)
                un[i] = (u.data[i] << shift) | (shift != 0 && i > 0 ? u.data[i - 1] >> (64 - shift) : 0);

            Limbs q = Zeros(m + 1);
            const uint64_t top = vn[n - 1];
            const uint64_t next = vn[n - 2];
            for (uint64_t j = m + 1; j-- > 0;)
            {
                const UInt128 numerator = (UInt128(un[j + n]) << 64) | un[j + n - 1];
                UInt128 qhat = numerator / top;
                UInt128 rhat = numerator - qhat * top;
                while ((qhat >> 64) != 0 || UInt128(static_cast<uint64_t>(qhat)) * next > ((rhat << 64) | un[j + n - 2]))
                {
                    --qhat;
                    rhat += top;
                    if ((rhat >> 64) != 0)
                        break;
                }

                // un[j, j + n] -= qhat * vn.
                uint64_t carry = 0;
                uint64_t borrow = 0;
                for (uint64_t i = 0; i < n; ++i)
                {
                    const UInt128 p = qhat * vn[i] + carry;
                    carry = static_cast<uint64_t>(p >> 64);
                    const uint64_t low = static_cast<uint64_t>(p);
                    const uint64_t x = un[i + j];
                    const uint64_t d = x - low;
                    const uint64_t b1 = x < low ? 1 : 0;
                    un[i + j] = d - borrow;
                    borrow = b1 | (d < borrow ? 1 : 0);
                }
                const uint64_t x = un[j + n];
                const bool negative = UInt128(x) < UInt128(carry) + borrow;
                un[j + n] = x - carry - borrow;

                q[j] = static_cast<uint64_t>(qhat);
                if (negative)
                {
                    // The estimate was one too large: add the divisor back.
                    --q[j];
                    uint64_t c = 0;
                    for (uint64_t i = 0; i < n; ++i)
                    {
                        const UInt128 t = UInt128(un[i + j]) + vn[i] + c;
                        un[i + j] = static_cast<uint64_t>(t);
                        c = static_cast<uint64_t>(t >> 64);
                    }
                    un[j + n] += c;
                }
            }

            Limbs r = Zeros(n);
            for (uint64_t i = 0; i < n; ++i)
                r[i] = (un[i] >> shift) | (shift != 0 ? un[i + 1] << (64 - shift) : 0);
            Normalise(q);
            Normalise(r);
            quotient = std::move(q);
            remainder = std::move(r);
        }

        void ShiftLeft(Limbs& limbs, uint64_t n)
        {
            if (n == 0 || limbs.IsEmpty())
                return;
            const uint64_t words = n / 64;
            const uint32_t bits = static_cast<uint32_t>(n % 64);
            const uint64_t count = limbs.Count();
            // Room for the inserted limbs and one carried out at the top.
            if (words > Limbs::MaxCount - count - 1)
                detail::ThrowOutOfMemory();
            limbs.Reserve(count + words + (bits != 0 ? 1 : 0));
            uint64_t* p = limbs.Data();
            uint64_t carry = 0;
            if (bits != 0)
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    const uint64_t limb = p[i];
                    p[i] = (limb << bits) | carry;
                    carry = limb >> (64 - bits);
                }
            }
            if (words != 0)
            {
                limbs.MoveRange(0, words, count);
                for (uint64_t i = 0; i < words; ++i)
                    p[i] = 0;
            }
            limbs.SetCount(count + words);
            if (carry != 0)
                limbs.PushBack(carry);
        }

        void ShiftRight(Limbs& limbs, uint64_t n) noexcept
        {
            if (n == 0)
                return;
            const uint64_t count = limbs.Count();
            const uint64_t words = n / 64 < count ? n / 64 : count;
            const uint32_t bits = static_cast<uint32_t>(n % 64);
            const uint64_t left = count - words;
            uint64_t* p = limbs.Data();
            if (words != 0)
                limbs.MoveRange(words, 0, left);
            if (bits != 0)
            {
                for (uint64_t i = 0; i < left; ++i)
                    p[i] = (p[i] >> bits) | (i + 1 < left ? p[i + 1] << (64 - bits) : 0);
            }
            limbs.SetCount(left);
            Normalise(limbs);
        }

        // Right-to-left square and multiply: the result takes the base for
        // each set bit of n, the base is squared while higher bits remain.
        Limbs SquareAndMultiply(Span x, uint32_t n)
        {
            Limbs result{uint64_t{1}};
            Limbs base = CopyOf(x);
            for (;;)
            {
                if ((n & 1) != 0)
                    result = Product(SpanOf(result), SpanOf(base));
                n >>= 1;
                if (n == 0)
                    return result;
                base = Product(SpanOf(base), SpanOf(base));
            }
        }
    }

    // ---- value --------------------------------------------------------------------------------------

    BigUnsigned::BigUnsigned(uint64_t value)
    {
        if (value != 0)
            m_limbs.PushBack(value);
    }

    BigUnsigned& BigUnsigned::operator=(const BigUnsigned& other)
    {
        m_limbs.CopyAssign(other.m_limbs);
        return *this;
    }

    BigUnsigned& BigUnsigned::operator=(BigUnsigned&& other) noexcept
    {
        m_limbs.MoveAssign(std::move(other.m_limbs));
        return *this;
    }

    bool operator==(const BigUnsigned& a, const BigUnsigned& b) noexcept
    {
        return Compare(SpanOf(a.m_limbs), SpanOf(b.m_limbs)) == 0;
    }

    BigUnsigned BigIntegerFromBytes(const uint8_t* bytes, uint32_t length)
    {
        BigUnsigned value;
        Limbs& limbs = LimbsOf(value);
        limbs = Zeros((uint64_t(length) + 7) / 8);
        for (uint32_t i = 0; i < length; ++i)
            limbs[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
        Normalise(limbs);
        return value;
    }

    void AssignBigInteger(BigUnsigned& target, const BigUnsigned& source) { target = source; }

    void SwapBigIntegers(BigUnsigned& a, BigUnsigned& b) noexcept { LimbsOf(a).Swap(LimbsOf(b)); }

    int CompareBigIntegers(const BigUnsigned& a, const BigUnsigned& b) noexcept
    {
        return Compare(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
    }

    // ---- addition and subtraction ---------------------------------------------------------------------

    void AddToBigInteger(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs& limbs = LimbsOf(a);
        if (&a == &b)
        {
            ShiftLeft(limbs, 1);
            return;
        }
        const uint64_t n = b.LimbCount();
        if (n == 0)
            return;
        const uint64_t count = limbs.Count();
        const uint64_t longer = count > n ? count : n;
        limbs.Reserve(longer + 1);
        limbs.Resize(longer);
        uint64_t carry = 0;
        uint64_t* p = limbs.Data();
        const uint64_t* q = b.Limbs().Data();
        uint64_t i = 0;
        for (; i < n; ++i)
        {
            const UInt128 sum = UInt128(p[i]) + q[i] + carry;
            p[i] = static_cast<uint64_t>(sum);
            carry = static_cast<uint64_t>(sum >> 64);
        }
        for (; carry != 0 && i < longer; ++i)
            carry = ++p[i] == 0 ? 1 : 0;
        if (carry != 0)
            limbs.PushBack(1);
    }

    BigUnsigned AddBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        BigUnsigned sum(a);
        AddToBigInteger(sum, b);
        return sum;
    }

    void SubtractFromBigInteger(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs& limbs = LimbsOf(a);
        if (Compare(SpanOf(limbs), SpanOf(b.Limbs())) < 0)
            throw InvalidArgument("A big unsigned integer cannot be made smaller than zero.");
        SubtractFrom(limbs.Data(), limbs.Count(), b.Limbs().Data(), b.LimbCount());
        Normalise(limbs);
    }

    BigUnsigned SubtractBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        if (CompareBigIntegers(a, b) < 0)
            throw InvalidArgument("A big unsigned integer cannot be made smaller than zero.");
        BigUnsigned difference(a);
        SubtractFromBigInteger(difference, b);
        return difference;
    }

    // ---- multiplication and division --------------------------------------------------------------------

    void MultiplyBigIntegerBy(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs product = Product(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
        LimbsOf(a) = std::move(product);
    }

    BigUnsigned MultiplyBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        BigUnsigned product;
        LimbsOf(product) = Product(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
        return product;
    }

    void DivideBigInteger(const BigUnsigned& a, const BigUnsigned& divisor, BigUnsigned& quotient,
                          BigUnsigned& remainder)
    {
        const Span u = SpanOf(a.Limbs());
        const Span v = SpanOf(divisor.Limbs());
        if (v.count == 0)
            throw DivisionByZero();
        // Built apart and moved in at the end: either output may be an input.
        Limbs q;
        Limbs r;
        if (u.count == 0)
        {
        }
        else if (v.count == 1 && v.data[0] == 1)
        {
            q = CopyOf(u);
        }
        else if (Compare(u, v) < 0)
        {
            r = CopyOf(u);
        }
        else if (v.count == 1)
        {
            q = CopyOf(u);
            const uint64_t rest = DivideBySmall(q, v.data[0]);
            if (rest != 0)
                r.PushBack(rest);
        }
        else
        {
            DivideLong(u, v, q, r);
        }
        LimbsOf(quotient) = std::move(q);
        LimbsOf(remainder) = std::move(r);
    }

    // ---- shifts, powers and truncation ----------------------------------------------------------------------

    void ShiftBigIntegerLeft(BigUnsigned& a, uint64_t n) { ShiftLeft(LimbsOf(a), n); }

    BigUnsigned ShiftedBigIntegerLeft(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned shifted(a);
        ShiftLeft(LimbsOf(shifted), n);
        return shifted;
    }

    void ShiftBigIntegerRight(BigUnsigned& a, uint64_t n) { ShiftRight(LimbsOf(a), n); }

    BigUnsigned ShiftedBigIntegerRight(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned shifted;
        const uint64_t words = n / 64;
        // Only the limbs that survive are copied.
        if (words < a.LimbCount())
        {
            LimbsOf(shifted) = Limbs(a.Limbs().Data() + words, a.LimbCount() - words);
            ShiftRight(LimbsOf(shifted), n % 64);
        }
        return shifted;
    }

    BigUnsigned PowBigInteger(const BigUnsigned& x, uint32_t n)
    {
        BigUnsigned power;
        Limbs& limbs = LimbsOf(power);
        const Span base = SpanOf(x.Limbs());
        if (n == 0 || (base.count == 1 && base.data[0] == 1))
        {
            limbs.PushBack(1);
        }
        else if (base.count == 0)
        {
            // 0 to a positive power.
        }
        else if (n == 1)
        {
            limbs = CopyOf(base);
        }
        else if (n == 2)
        {
            limbs = SchoolbookProduct(base, base);
        }
        else if (n == 3)
        {
            const Limbs square = SchoolbookProduct(base, base);
            limbs = Product(SpanOf(square), base);
        }
        else if (n == 4)
        {
            const Limbs square = SchoolbookProduct(base, base);
            limbs = Square(SpanOf(square));
        }
        else
        {
            limbs = SquareAndMultiply(base, n);
        }
        return power;
    }

    BigUnsigned TruncateBigInteger(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned truncated;
        const uint64_t words = n / 64;
        const uint32_t bits = static_cast<uint32_t>(n % 64);
        const uint64_t count = a.LimbCount();
        const uint64_t kept = words < count ? words + (bits != 0 ? 1 : 0) : count;
        if (kept == 0)
            return truncated;
        Limbs& limbs = LimbsOf(truncated);
        limbs = Limbs(a.Limbs().Data(), kept);
        if (words < count && bits != 0)
            limbs[words] &= (uint64_t(1) << bits) - 1;
        Normalise(limbs);
        return truncated;
    }

    // ---- text and bytes -----------------------------------------------------------------------------

    TString<UTF8> BigIntegerToDecimal(const BigUnsigned& a)
    {
        if (a.IsZero())
            return TString<UTF8>("0");
        // Nineteen digits per division: 10^19 is the largest power of ten
        // in a limb.
        constexpr uint64_t ChunkDivisor = 10000000000000000000ull;
        constexpr uint32_t ChunkDigits = 19;
        Limbs rest(a.Limbs());
        Array<uint64_t> chunks;
        chunks.Reserve(rest.Count() * 64 / 63 + 1);
        while (!rest.IsEmpty())
            chunks.PushBack(DivideBySmall(rest, ChunkDivisor));

        Array<char> text;
        text.Resize(chunks.Count() * ChunkDigits);
        char* end = text.Data() + text.Count();
        char* cursor = end;
        for (uint64_t i = 0; i < chunks.Count(); ++i)
        {
            uint64_t chunk = chunks[i];
            const bool top = i + 1 == chunks.Count();
            for (uint32_t d = 0; d < ChunkDigits && (!top || chunk != 0); ++d)
            {
                *--cursor = static_cast<char>('0' + chunk % 10);
                chunk /= 10;
            }
        }
        return TString<UTF8>(cursor, static_cast<uint64_t>(end - cursor));
    }

    uint64_t BigIntegerByteLength(const BigUnsigned& a) noexcept
    {
        const uint64_t count = a.LimbCount();
        if (count == 0)
            return 0;
        const uint64_t top = a.Limbs()[count - 1];
        return count * 8 - static_cast<uint64_t>(__builtin_clzll(top)) / 8;
    }

    uint64_t BigIntegerToBytes(const BigUnsigned& a, uint8_t* buffer, uint64_t size) noexcept
    {
        const uint64_t length = BigIntegerByteLength(a);
        const uint64_t n = size < length ? size : length;
        const uint64_t* limbs = a.Limbs().Data();
        for (uint64_t i = 0; i < n; ++i)
            buffer[i] = static_cast<uint8_t>(limbs[i / 8] >> (8 * (i % 8)));
        return n;
    }
}
