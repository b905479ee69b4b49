// The elliptic-curve code: Montgomery arithmetic, the three curves' group
// operations, private scalars and public points with their checks, ECDSA
// (with mbedTLS as a second verifier of our signatures), ECDH and the DER
// forms of EC keys.

#include "CryptoTestSupport.h"

#include "browser/crypto/EC.h"
#include "browser/crypto/ECField.h"
#include "browser/crypto/SHA.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ec_tests
{
using namespace crypto_test;
namespace crypto = browser::crypto;

namespace
{
    // Compares the whole array, including the words above a modulus's limbCount, so a P-256 result
    // passes only if its five unused high words match too, which here means they are zero.
    bool Equal(const crypto::Limbs& a, const crypto::Limbs& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

    // Word 0 is the least significant, so the number is v itself, in plain rather than Montgomery
    // form.
    crypto::Limbs Small(uint64_t v)
    {
        crypto::Limbs x{};
        x[0] = v;
        return x;
    }

    // m - v for a small v.
    crypto::Limbs Below(const crypto::MontgomeryModulus& m, uint64_t v)
    {
        // This starting value is overwritten by the subtraction below. For 0 < v < m, 0 - v
        // borrows and m is added back, giving m - v: Below(m, 1) is m - 1, the largest reduced
        // value.
        crypto::Limbs x = m.limbs;
        crypto::Limbs zero{};
        crypto::Limbs small = Small(v);
        // m - v, done with the modular subtraction of 0 - v.
        crypto::ModSub(m, zero, small, x);
        return x;
    }

    // A seeded xorshift sequence: the same values on every run.
    struct Sequence
    {
        // Must start nonzero: shifts and exclusive-ors of zero give zero, so a zero state would
        // repeat for ever.
        uint64_t state;
        uint64_t operator()()
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        }
    };

    // A Jacobian point is at infinity exactly when its z is zero. x and y are not looked at, and
    // neither are the words of z above the field's limbCount.
    bool IsInfinity(const crypto::CurveParameters& c, const crypto::JacobianPoint& p)
    {
        for (int i = 0; i < c.fieldPrime.limbCount; ++i)
            if (p.z[i] != 0)
                return false;
        return true;
    }

    // One point has many Jacobian triples, because (x, y, z) and (t^2 x, t^3 y, t z) are the same
    // point for any nonzero t. Tests therefore compare the affine x and y, written big-endian one
    // after the other as hex. A point at infinity has no affine form, so callers rule it out
    // first.
    std::string Affine(const crypto::CurveParameters& c, const crypto::JacobianPoint& p)
    {
        crypto::Limbs x, y;
        crypto::AffineCoordinates(c, p, x, y);
        // Sized for the widest curve: a P-521 coordinate takes 66 bytes, as 521 bits do not fit in
        // 65.
        uint8_t bytes[2 * 66];
        crypto::LimbsToBytes(x, bytes, c.byteLength);
        crypto::LimbsToBytes(y, bytes + c.byteLength, c.byteLength);
        return ToHex(bytes, 2 * c.byteLength);
    }

    // The same point, or both at infinity.
    void ExpectSamePoint(const crypto::CurveParameters& c, const crypto::JacobianPoint& actual,
                         const crypto::JacobianPoint& expected, const crypto::Limbs& k)
    {
        // The infinity check comes first so that the affine conversion below runs only on finite
        // points. A failed ASSERT leaves this helper only, and the calling test goes on with its
        // next scalar. The message shows just the lowest word of k.
        ASSERT_EQ(IsInfinity(c, actual), IsInfinity(c, expected)) << std::hex << k[0];
        if (!IsInfinity(c, expected))
        {
            EXPECT_EQ(Affine(c, actual), Affine(c, expected)) << std::hex << k[0];
        }
    }

    // Appends to the fixed scalars already in the list. These values differ from run to run,
    // unlike those drawn from Sequence, so a failure can be traced only through the low word
    // printed with it.
    void AddRandomScalars(const crypto::CurveParameters& c, int count, std::vector<crypto::Limbs>& scalars)
    {
        for (int round = 0; round < count; ++round)
        {
            crypto::Limbs k;
            crypto::RandomScalar(c, k);
            scalars.push_back(k);
        }
    }

    // Builds a repeatable big-endian scalar of exactly the curve's byte length. Different seeds
    // give different keys because the seed enters each byte but the first.
    Bytes PrivateKey(int32_t curve, uint8_t seed)
    {
        const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
        Bytes d(l);
        for (uint64_t i = 0; i < l; ++i)
            d[i] = uint8_t(i * 61 + seed);
        // Keeps the scalar between 1 and n - 1. P-521's order has 521 bits in 66 bytes, so its
        // first byte can be at most 1; the seeds used here leave the second byte below the order's
        // 0xff. For the other two curves the order begins with 0xff, and 0x3f lies well under it.
        d[0] = curve == 2 ? 1 : 0x3f;
        return d;
    }

    core::Array<uint8_t> PublicKey(int32_t curve, const Bytes& d)
    {
        core::Array<uint8_t> q;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use gtest's
        // ASSERT macros. If derivation fails, the test is marked failed and q is still returned.
        EXPECT_TRUE(crypto::DerivePublicKey(curve, d.data(), d.size(), q));
        return q;
    }

    // mbedTLS's verdict on our signature.
    bool OracleVerifies(int32_t curve, const core::Array<uint8_t>& publicKey, const core::Array<uint8_t>& digest,
                        const core::Array<uint8_t>& signature)
    {
        mbedtls_ecp_group group;
        mbedtls_ecp_point q;
        mbedtls_mpi r, s;
        // Each object is initialised before the first call that can fail, so the four frees at the
        // end are valid however far the chain of calls gets.
        mbedtls_ecp_group_init(&group);
        mbedtls_ecp_point_init(&q);
        mbedtls_mpi_init(&r);
        mbedtls_mpi_init(&s);
        const mbedtls_ecp_group_id id = curve == 0   ? MBEDTLS_ECP_DP_SECP256R1
                                        : curve == 1 ? MBEDTLS_ECP_DP_SECP384R1
                                                     : MBEDTLS_ECP_DP_SECP521R1;
        const size_t half = signature.Count() / 2;
        // The order matters: the group must be loaded before a point can be read in it, and all
        // inputs must be read before verification. The && stops at the first failure, so later
        // calls never see half-read values.
        bool ok = mbedtls_ecp_group_load(&group, id) == 0 &&
                  mbedtls_ecp_point_read_binary(&group, &q, publicKey.Data(), publicKey.Count()) == 0 &&
                  mbedtls_mpi_read_binary(&r, signature.Data(), half) == 0 &&
                  mbedtls_mpi_read_binary(&s, signature.Data() + half, half) == 0 &&
                  mbedtls_ecdsa_verify(&group, digest.Data(), digest.Count(), &q, &r, &s) == 0;
        mbedtls_mpi_free(&s);
        mbedtls_mpi_free(&r);
        mbedtls_ecp_point_free(&q);
        mbedtls_ecp_group_free(&group);
        return ok;
    }
}

TEST(Montgomery, ModulusRecords)
{
    // Word counts are the bit lengths divided by 64 and rounded up: 256 gives 4, 384 gives 6, and
    // 521 gives 9 with only 9 bits used in the top word.
    EXPECT_EQ(crypto::GetNamedCurve(0).fieldPrime.limbCount, 4);
    EXPECT_EQ(crypto::GetNamedCurve(1).fieldPrime.limbCount, 6);
    EXPECT_EQ(crypto::GetNamedCurve(2).fieldPrime.limbCount, 9);
    EXPECT_EQ(crypto::GetNamedCurve(2).order.limbCount, 9);
    for (int32_t curve = 0; curve < 3; ++curve)
        for (const crypto::MontgomeryModulus* m :
             {&crypto::GetNamedCurve(curve).fieldPrime, &crypto::GetNamedCurve(curve).order})
        {
            // 0 - negInverse is the inverse of the lowest word modulo 2^64, and the unsigned
            // product wraps, so it must come out as exactly 1. Montgomery reduction relies on this
            // to clear one low word at each step.
            EXPECT_EQ(m->limbs[0] * (0 - m->negInverse), 1u) << "negInverse is -m^-1";
            crypto::Limbs back;
            // The smallest values and two near the top of the range must survive the trip into
            // Montgomery form and back unchanged, which also shows that the way back ends fully
            // reduced.
            for (const crypto::Limbs& x : {Small(0), Small(1), Small(2), Below(*m, 1), Below(*m, 12345)})
            {
                crypto::Limbs mont;
                crypto::ToMontgomery(*m, x, mont);
                crypto::FromMontgomery(*m, mont, back);
                EXPECT_TRUE(Equal(back, x)) << curve;
            }
            crypto::Limbs sum;
            // The sum is exactly m, the boundary case: a reduction that subtracted only when the
            // sum exceeds m would leave m here instead of 0.
            crypto::ModAdd(*m, Below(*m, 1), Small(1), sum);
            EXPECT_TRUE(Equal(sum, Small(0)));
            // The largest sum of two reduced values, 2m - 2, must become m - 2. For P-256 and
            // P-384 it no longer fits in the modulus's own words, so the carry out of the top word
            // has to take part in the reduction.
            crypto::ModAdd(*m, Below(*m, 1), Below(*m, 1), sum);
            EXPECT_TRUE(Equal(sum, Below(*m, 2)));

            // Squaring in place equals squaring into another array.
            crypto::Limbs x = Below(*m, 77), square;
            crypto::MontMul(*m, x, x, square);
            // The output is also both inputs. A product that wrote result words before it had
            // finished reading its operands would differ from the one computed into a separate
            // array.
            crypto::MontMul(*m, x, x, x);
            EXPECT_TRUE(Equal(x, square));

            for (const crypto::Limbs& v : {Small(1), Small(2), Below(*m, 1)})
            {
                crypto::Limbs mont, inverse, product;
                crypto::ToMontgomery(*m, v, mont);
                // Input and output are both in Montgomery form: from v R comes v^-1 R. Multiplying
                // the two with MontMul divides by R once and leaves R mod m, which is what the
                // record keeps as one.
                crypto::ModInverse(*m, mont, inverse);
                crypto::MontMul(*m, inverse, mont, product);
                EXPECT_TRUE(Equal(product, m->one)) << curve;
            }
        }
}

// The public inverse against the constant-time power a^(m-2), modulo each curve's prime and
// order, for 1, 2, m - 1, words of all ones and random values; zero has none.
TEST(Montgomery, PublicInverseMatchesThePower)
{
    Sequence next{0xD1B54A32D192ED03ull};
    for (int32_t curve = 0; curve < 3; ++curve)
        for (const crypto::MontgomeryModulus* m :
             {&crypto::GetNamedCurve(curve).fieldPrime, &crypto::GetNamedCurve(curve).order})
        {
            SCOPED_TRACE(curve);
            std::vector<crypto::Limbs> values = {Small(1), Small(2), Below(*m, 1), Below(*m, 2)};
            // The top word stays that of m - 1 and the words below become all ones, so this value
            // is at least m: an operand that is not reduced. For P-521's prime it is p itself,
            // whose residue is zero. Both inverses must agree on such input too.
            crypto::Limbs ones = Below(*m, 1);
            for (int i = 0; i < m->limbCount - 1; ++i)
                ones[i] = ~0ull;
            values.push_back(ones);
            for (int round = 0; round < 40; ++round)
            {
                crypto::Limbs x{};
                for (int i = 0; i < m->limbCount; ++i)
                    x[i] = next();
                // A top word strictly below m's makes the whole number smaller than m, whatever
                // the lower words hold. With P-521's top word of 0x1ff, the remainder lies between
                // 0 and 0x1fe.
                x[m->limbCount - 1] %= m->limbs[m->limbCount - 1];  // below m
                values.push_back(x);
            }
            for (const crypto::Limbs& v : values)
            {
                crypto::Limbs mont, power, expected, actual;
                crypto::ToMontgomery(*m, v, mont);
                // This inverse works in Montgomery form, while ModInversePublic takes and returns
                // plain values. Its result is converted back before the two are compared.
                crypto::ModInverse(*m, mont, power);
                crypto::FromMontgomery(*m, power, expected);
                crypto::ModInversePublic(*m, v, actual);
                EXPECT_TRUE(Equal(actual, expected)) << std::hex << v[0];
            }
            crypto::Limbs none;
            // Zero has no inverse, and the answer for it is zero in all words. Code that needs a
            // real inverse has to exclude zero itself.
            crypto::ModInversePublic(*m, Small(0), none);
            EXPECT_TRUE(Equal(none, Small(0)));
        }
}

// The field primes' own products (P-256's four-word reduction in its portable and its MULX form,
// P-521's fold and rotation) give what the record's general Montgomery product gives, for products
// and squares of values with long carry runs: zero, one, p - 1, p - 2^64, words of all ones or all
// zeros, and random values.
TEST(Montgomery, KnownPrimesMatchTheGeneralProduct)
{
    for (const bool portable : {false, true})
    {
        SCOPED_TRACE(portable ? "portable P-256 products" : "the processor's P-256 products");
        // The first pass uses the MULX and ADX instructions, which this processor may not have;
        // the portable pass runs everywhere.
        if (!portable && !crypto::ProcessorHasMulxAdx())
            continue;
        // A setting for the whole process, not for one modulus record. It stays in force until the
        // next call, so it is set before any product of this pass.
        crypto::detail::UsePortableP256(portable);
        Sequence next{0x9E3779B97F4A7C15ull};
        for (int32_t curve = 0; curve < 3; ++curve)
        {
            SCOPED_TRACE(curve);
            const crypto::MontgomeryModulus& known = crypto::GetNamedCurve(curve).fieldPrime;
            // With a zero here the known and the general record would take the same route, and the
            // comparison below would prove nothing.
            ASSERT_NE(known.knownPrime, 0);
            // A copy that differs only in knownPrime. Zero there sends MontMul to the general
            // product while modulus, negInverse and the other fields stay equal, so both records
            // must give identical words.
            crypto::MontgomeryModulus general = known;
            general.knownPrime = 0;
            const int k = known.limbCount;
            std::vector<crypto::Limbs> values = {Small(0), Small(1), Below(known, 1), Below(known, 2)};
            crypto::Limbs highWord = Below(known, 1);
            highWord[0] = 0;  // p - 1 with its low word cleared
            values.push_back(highWord);
            for (int pattern = 0; pattern < 16; ++pattern)
            {
                crypto::Limbs x{};
                // Bit i mod 4 of the pattern decides word i, so P-256 sees all 16 mixes of full
                // and empty words. Pattern 5, binary 0101, fills words 0 and 2, and on the longer
                // primes also words 4, 6 and 8.
                for (int i = 0; i < k; ++i)
                    x[i] = (pattern >> (i % 4)) & 1 ? ~0ull : 0;
                values.push_back(x);
            }
            for (int round = 0; round < 200; ++round)
            {
                crypto::Limbs x{};
                for (int i = 0; i < k; ++i)
                    x[i] = next();
                values.push_back(x);
            }
            // Every value below p: a value with every word set is reduced by a sum with zero.
            for (crypto::Limbs& x : values)
            {
                // P-521 uses only 9 bits of its top word. After the mask a value is at most 2^521
                // - 1, which is p itself, so only that one value is left for the sum with zero to
                // reduce.
                if (k == 9)
                    x[8] &= 0x1ff;
                const crypto::Limbs zero{};
                // For the four- and six-word primes a full array is still below 2p, since both
                // primes are more than half of 2^256 and 2^384. One subtraction is therefore
                // enough, and the second sum leaves a reduced value as it is.
                crypto::ModAdd(general, x, zero, x);
                crypto::ModAdd(general, x, zero, x);
            }
            for (size_t i = 0; i < values.size(); ++i)
            {
                const crypto::Limbs& a = values[i];
                // Pairs each value with one from elsewhere in the list: index 0 goes with 3, index
                // 1 with 10. There are 221 values and 7 shares no factor with 221, so every value
                // also serves exactly once as the right-hand operand.
                const crypto::Limbs& b = values[(i * 7 + 3) % values.size()];
                crypto::Limbs expected, actual;
                crypto::MontMul(general, a, b, expected);
                crypto::MontMul(known, a, b, actual);
                EXPECT_TRUE(Equal(actual, expected)) << "product " << i;
                // Passing the same array twice is tested separately, since a product may take a
                // squaring route for equal operands.
                crypto::MontMul(general, a, a, expected);
                crypto::MontMul(known, a, a, actual);
                EXPECT_TRUE(Equal(actual, expected)) << "square " << i;
            }
        }
    }
    // The last pass left the portable form selected; this puts the default back for the tests that
    // run later in the same process.
    crypto::detail::UsePortableP256(false);
}

namespace
{
    // An mbedTLS number held in an RAII shell, for the field's reference values.
    struct Big
    {
        // Owns the memory mbedTLS allocates for the number. Copying is deleted because a
        // member-wise copy would share that memory and both destructors would free it.
        mbedtls_mpi v;
        Big() { mbedtls_mpi_init(&v); }
        // Delegates to the default constructor so that v is initialised before it is read into.
        // The 72 bytes are all nine words, so values wider than the prime, up to 2^576 - 1, are
        // carried over whole.
        explicit Big(const crypto::Limbs& x) : Big()
        {
            uint8_t bytes[72];
            crypto::LimbsToBytes(x, bytes, sizeof bytes);
            EXPECT_EQ(mbedtls_mpi_read_binary(&v, bytes, sizeof bytes), 0);
        }
        Big(const Big&) = delete;
        ~Big() { mbedtls_mpi_free(&v); }
        crypto::Limbs ToLimbs() const
        {
            uint8_t bytes[72];
            // mbedTLS fills the front with zero bytes when the number is short and fails when it
            // needs more than 72 bytes. It writes no sign, so only nonnegative values, such as
            // reduced ones, belong here.
            EXPECT_EQ(mbedtls_mpi_write_binary(&v, bytes, sizeof bytes), 0);
            crypto::Limbs x;
            crypto::LimbsFromBytes(bytes, sizeof bytes, x);
            return x;
        }
    };

    // The value an element's limbs stand for, sum of limb i times 2^(58 i), reduced modulo p.
    crypto::Limbs ElementValue(const crypto::detail::P521Element& e, const Big& p)
    {
        Big sum, limb;
        for (int i = 8; i >= 0; --i)
        {
            EXPECT_EQ(mbedtls_mpi_shift_l(&sum.v, 58), 0);
            // limb is reused for each of the nine words, so it has to be cleared before its two
            // halves are shifted in.
            EXPECT_EQ(mbedtls_mpi_lset(&limb.v, 0), 0);
            for (int half = 1; half >= 0; --half)
            {
                EXPECT_EQ(mbedtls_mpi_shift_l(&limb.v, 32), 0);
                // mbedtls_mpi_add_int takes a signed number. Feeding 32 bits at a time keeps each
                // addend nonnegative where that type has 64 bits, even for a word with its top bit
                // set.
                EXPECT_EQ(mbedtls_mpi_add_int(&limb.v, &limb.v, mbedtls_mpi_sint(uint32_t(e.w[i] >> (32 * half)))), 0);
            }
            EXPECT_EQ(mbedtls_mpi_add_mpi(&sum.v, &sum.v, &limb.v), 0);
        }
        Big reduced;
        EXPECT_EQ(mbedtls_mpi_mod_mpi(&reduced.v, &sum.v, &p.v), 0);
        return reduced.ToLimbs();
    }
}

// P-521's 58-bit field against big-integer arithmetic modulo 2^521 - 1: products, squares, sums
// and differences of values at every carry boundary (each limb full, each limb's bit below it
// set, 0, 1, p - 1, p, 2^521, numbers up to 2^576), of the largest limbs an element may hold, and
// of random values; results at rest, their canonical value, the zero test, and the map from the
// record's Montgomery form.
TEST(Montgomery, P521FieldMatchesBigIntegers)
{
    using crypto::detail::P521Element;
    using crypto::detail::P521Field;
    const crypto::MontgomeryModulus& m = crypto::GetNamedCurve(2).fieldPrime;
    const Big p(m.limbs);
    Sequence next{0x2545F4914F6CDD1Dull};
    std::vector<P521Element> elements;
    // FromPlain is given nine full words, so some of these inputs are p or larger and the element
    // only has to stand for the same residue.
    const auto plain = [&](const crypto::Limbs& x) { elements.push_back(P521Field::FromPlain(x)); };
    // Sets count consecutive bits starting at bit from, dropping any beyond the 576 the array
    // holds. shiftedOnes(58, 58) sets bits 58 to 115: the top 6 bits of word 0 and the low 52 of
    // word 1, which is exactly the element's limb 1.
    const auto shiftedOnes = [](int from, int count) {
        crypto::Limbs x{};
        for (int bit = from; bit < from + count && bit < 576; ++bit)
            x[bit / 64] |= uint64_t(1) << (bit % 64);
        return x;
    };
    plain(Small(0));
    plain(Small(1));
    plain(Below(m, 1));
    plain(m.limbs);
    // 2^521 is congruent to 1, so this bit has to fold round to the bottom.
    plain(shiftedOnes(521, 1));
    // 2^522 - 1 equals 2p + 1, so this again stands for 1, now with every limb full.
    plain(shiftedOnes(0, 522));
    plain(shiftedOnes(0, 576));
    // Bits 521 to 575 alone: 2^521 (2^55 - 1), which folds down to 2^55 - 1.
    plain(shiftedOnes(521, 55));
    for (int limb = 0; limb < 9; ++limb)
    {
        // For each limb: that limb full, everything below it full, and its lowest bit alone.
        // Adding to a full limb sends a carry into the next one, which is where a lost carry would
        // show. For limb 0 the second value is simply zero.
        plain(shiftedOnes(58 * limb, 58));
        plain(shiftedOnes(0, 58 * limb));
        plain(shiftedOnes(58 * limb, 1));
    }
    // The largest limbs an element may hold between operations.
    P521Element widest;
    // Limbs may exceed their nominal width by a little, which spares a full carry after each
    // operation. The nominal widths are eight limbs of 58 bits and a top one of 57, as 8 * 58 + 57
    // = 521, and the allowance is just under 2^14. The atRest check below uses the same bounds.
    for (int i = 0; i < 8; ++i)
        widest.w[i] = (uint64_t(1) << 58) + (uint64_t(1) << 14) - 1;
    widest.w[8] = (uint64_t(1) << 57) + (uint64_t(1) << 14) - 1;
    elements.push_back(widest);
    for (int round = 0; round < 60; ++round)
    {
        crypto::Limbs x{};
        for (int i = 0; i < 9; ++i)
            x[i] = next();
        plain(x);
    }
    // Values that arrive with limbs above 2^58: differences from zero and sums of sums.
    const size_t plainCount = elements.size();
    for (size_t i = 0; i < plainCount; i += 3)
    {
        P521Element negated, doubled;
        // Every limb of the operand is subtracted from zero, so this shows that Sub keeps its
        // limbs from wrapping below zero even when the left side has nothing to give.
        P521Field::Sub(P521Element{}, elements[i], negated);
        elements.push_back(negated);
        P521Field::Add(elements[i], elements[i], doubled);
        // Turns 2a into 4a with the output being both inputs, so Add has to tolerate that
        // aliasing.
        P521Field::Add(doubled, doubled, doubled);
        elements.push_back(doubled);
    }

    // Says whether each limb is within the bound that every operation accepts. If results meet it,
    // operations can be chained without an extra carry step between them.
    const auto atRest = [](const P521Element& e) {
        for (int i = 0; i < 8; ++i)
            if (e.w[i] >= (uint64_t(1) << 58) + (uint64_t(1) << 14))
                return false;
        return e.w[8] < (uint64_t(1) << 57) + (uint64_t(1) << 14);
    };
    const auto reference = [&](const crypto::Limbs& a, const crypto::Limbs& b, char op) {
        Big x(a), y(b), r, reduced;
        if (op == '*')
            EXPECT_EQ(mbedtls_mpi_mul_mpi(&r.v, &x.v, &y.v), 0);
        else if (op == '+')
            EXPECT_EQ(mbedtls_mpi_add_mpi(&r.v, &x.v, &y.v), 0);
        else
            EXPECT_EQ(mbedtls_mpi_sub_mpi(&r.v, &x.v, &y.v), 0);
        // A difference may be negative here; mbedTLS returns the residue from 0 to p - 1 for a
        // positive modulus, so one reduction serves all three operations.
        EXPECT_EQ(mbedtls_mpi_mod_mpi(&reduced.v, &r.v, &p.v), 0);
        return reduced.ToLimbs();
    };
    for (size_t i = 0; i < elements.size(); ++i)
    {
        SCOPED_TRACE(i);
        const P521Element& a = elements[i];
        const P521Element& b = elements[(i * 7 + 3) % elements.size()];
        // The reference values come from the limbs as they are, not from the number the element
        // was built from, so an error in FromPlain or Sub cannot distort what the operations are
        // measured against.
        const crypto::Limbs va = ElementValue(a, p), vb = ElementValue(b, p);
        EXPECT_TRUE(Equal(P521Field::ToPlain(a), va));
        const crypto::Limbs zero{};
        // The mask must be all ones for each form of zero, including an element made from p, and
        // all zeros otherwise. Code without branches can then select with it directly.
        EXPECT_EQ(P521Field::IsZeroMask(a), Equal(va, zero) ? ~0ull : 0ull);

        P521Element product, square, sum, difference;
        P521Field::Mul(a, b, product);
        P521Field::Sqr(a, square);
        P521Field::Add(a, b, sum);
        P521Field::Sub(a, b, difference);
        const std::pair<const P521Element*, crypto::Limbs> results[] = {
            {&product, reference(va, vb, '*')},
            {&square, reference(va, va, '*')},
            {&sum, reference(va, vb, '+')},
            {&difference, reference(va, vb, '-')},
        };
        for (const auto& [result, expected] : results)
        {
            // Checked for each pair, including widest with its own kind of large partner: one
            // operation has to bring the limbs back within bounds by itself.
            EXPECT_TRUE(atRest(*result));
            EXPECT_TRUE(Equal(ElementValue(*result, p), expected));
            // ElementValue accepts any representation of the right residue, whereas ToPlain must
            // give the one value below p.
            EXPECT_TRUE(Equal(P521Field::ToPlain(*result), expected));
        }

        // The record's Montgomery form x R maps to x, and products match MontMul's.
        crypto::Limbs montA, montB, montProduct;
        crypto::ToMontgomery(m, va, montA);
        crypto::ToMontgomery(m, vb, montB);
        EXPECT_TRUE(Equal(P521Field::ToPlain(P521Field::FromLimbs(montA)), va));
        EXPECT_TRUE(Equal(P521Field::ToLimbs(P521Field::FromPlain(va)), montA));
        crypto::MontMul(m, montA, montB, montProduct);
        // product came from a and b as they stood, possibly unreduced, and montProduct from their
        // canonical values. Equal words show that ToLimbs gives the fully reduced Montgomery form.
        EXPECT_TRUE(Equal(P521Field::ToLimbs(product), montProduct));
    }
}

TEST(Montgomery, LongByteStringsKeepTheirLowBytes)
{
    Bytes bytes(80);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    crypto::Limbs x;
    crypto::LimbsFromBytes(bytes.data(), bytes.size(), x);
    uint8_t back[80];
    crypto::LimbsToBytes(x, back, 80);
    // The array holds 72 bytes. Of the 80 big-endian bytes the first eight, 01 to 08, are dropped,
    // and writing 80 bytes back puts eight zero bytes in their place, hence the 16 zero digits.
    EXPECT_EQ(ToHex(back, 80), std::string(16, '0') + ToHex(bytes.data() + 8, 72));
}

TEST(Curves, RecordsAndGroupLaws)
{
    // The addresses are compared, so index 7 must yield the very same P-521 record and not a copy
    // of it.
    EXPECT_EQ(&crypto::GetNamedCurve(2), &crypto::GetNamedCurve(7));
    for (int32_t index = 0; index < 3; ++index)
    {
        const crypto::CurveParameters& c = crypto::GetNamedCurve(index);
        const crypto::JacobianPoint g = crypto::Generator(c);
        crypto::Limbs rhs, y2;
        crypto::CurveRightSide(c, c.generatorX, rhs);
        // The generator's coordinates are stored in Montgomery form, so MontMul gives y^2 in that
        // form as well and it can be compared directly with the right side of the curve equation.
        crypto::MontMul(c.fieldPrime, c.generatorY, c.generatorY, y2);
        EXPECT_TRUE(Equal(rhs, y2)) << "G lies on curve " << index;

        crypto::JacobianPoint p, twice, sum;
        crypto::ScalarMultiply(c, Small(1), g, p);
        EXPECT_EQ(Affine(c, p), Affine(c, g));
        crypto::ScalarMultiply(c, Small(2), g, p);
        crypto::PointDouble(c, g, twice);
        // The usual addition formula divides by the difference of the x coordinates, which is zero
        // for equal points, so PointAdd has to notice this case and double instead.
        crypto::PointAdd(c, g, g, sum);
        EXPECT_EQ(Affine(c, p), Affine(c, twice));
        EXPECT_EQ(Affine(c, sum), Affine(c, twice));
        crypto::ScalarMultiply(c, Small(0), g, p);
        EXPECT_TRUE(IsInfinity(c, p));
        // The scalar n is passed as it is, outside the range of private keys: the multiplication
        // must cope with it and end at infinity.
        crypto::ScalarMultiply(c, c.order.limbs, g, p);
        EXPECT_TRUE(IsInfinity(c, p)) << "n G is the point at infinity";

        // (n - 1) G = -G: the same x and p - y.
        crypto::Limbs nMinus1 = c.order.limbs;
        // The order is an odd prime, so taking 1 from its lowest word never borrows from the next.
        nMinus1[0] -= 1;
        crypto::ScalarMultiply(c, nMinus1, g, p);
        crypto::JacobianPoint negative = g;
        crypto::Limbs zero{};
        crypto::ModSub(c.fieldPrime, zero, g.y, negative.y);
        EXPECT_EQ(Affine(c, p), Affine(c, negative));
        // Opposite points share x but not y. PointAdd must tell them from equal points and return
        // infinity.
        crypto::PointAdd(c, g, negative, sum);
        EXPECT_TRUE(IsInfinity(c, sum));

        // k P by windows equals repeated addition for a scalar with every digit.
        crypto::JacobianPoint repeated = g;
        // Starts at G and adds it 30 times to reach 31 G, which is 0x1f. The first addition has
        // two equal points and so doubles, and each one writes over its own left operand.
        for (int i = 1; i < 0x1f; ++i)
            crypto::PointAdd(c, repeated, g, repeated);
        crypto::ScalarMultiply(c, Small(0x1f), g, p);
        EXPECT_EQ(Affine(c, p), Affine(c, repeated));
    }
}

// Verification's variable-time u1 P + u2 Q equals the constant-time multiples added, for random
// scalars and for the cases its branches take: a zero scalar, Q = P (the tables' and the chain's
// sums double), Q = -P with u1 = u2 (the sum is at infinity), and n - 1.
TEST(Curves, DoubleScalarMultiplicationMatchesTheConstantTimeOne)
{
    for (int32_t index = 0; index < 3; ++index)
    {
        SCOPED_TRACE(index);
        const crypto::CurveParameters& c = crypto::GetNamedCurve(index);
        const crypto::JacobianPoint g = crypto::Generator(c);
        crypto::JacobianPoint q;
        // Below(n, 12345) G is -12345 G, a point whose relation to G is known but which is neither
        // G nor -G.
        crypto::ScalarMultiply(c, Below(c.order, 12345), g, q);
        crypto::JacobianPoint negativeG = g;
        crypto::Limbs zero{};
        crypto::ModSub(c.fieldPrime, zero, g.y, negativeG.y);
        crypto::Limbs nMinus1 = c.order.limbs;
        nMinus1[0] -= 1;
        // Builds the expected sum from two constant-time multiplications and one addition, then
        // compares. Infinity is tested first because it has no affine coordinates.
        auto check = [&](const crypto::Limbs& u1, const crypto::JacobianPoint& p, const crypto::Limbs& u2,
                         const crypto::JacobianPoint& other) {
            crypto::JacobianPoint a, b, expected, actual;
            crypto::ScalarMultiply(c, u1, p, a);
            crypto::ScalarMultiply(c, u2, other, b);
            crypto::PointAdd(c, a, b, expected);
            crypto::DoubleScalarMultiplyPublic(c, u1, p, u2, other, actual);
            if (IsInfinity(c, expected))
                EXPECT_TRUE(IsInfinity(c, actual));
            else
                EXPECT_EQ(Affine(c, actual), Affine(c, expected));
        };
        for (int round = 0; round < 8; ++round)
        {
            crypto::Limbs u1, u2;
            crypto::RandomScalar(c, u1);
            crypto::RandomScalar(c, u2);
            // Rounds 1 to 4 each force one special case and leave the rest random; rounds 0 and 5
            // to 7 are random throughout.
            if (round == 1)
                u1 = Small(0);
            if (round == 2)
                u2 = Small(0);
            if (round == 3)
                u2 = nMinus1;
            check(u1, g, u2, round == 4 ? g : q);
        }
        // With both scalars zero there is no digit to start from, and the result must still be a
        // proper point at infinity.
        check(Small(0), g, Small(0), q);
        // Both scalars have the same digits and the points are opposite, so the terms cancel:
        // 0x1234 G - 0x1234 G.
        check(Small(0x1234), g, Small(0x1234), negativeG);
        check(Small(7), g, Small(7), g);
        // (n - 1) G + G = n G: it ends at infinity although the scalars differ.
        check(nMinus1, g, Small(1), g);
    }
}

// The generator's table gives what the windowed multiplication gives: at zero and n (infinity),
// one, n - 1, digits of every value in one window and the next, a scalar with its top bit alone
// (P-521's 2^520 sits in a window of one bit), and random scalars.
TEST(Curves, GeneratorTableMatchesTheWindowedMultiplication)
{
    for (int32_t index = 0; index < 3; ++index)
    {
        SCOPED_TRACE(index);
        const crypto::CurveParameters& c = crypto::GetNamedCurve(index);
        const crypto::JacobianPoint g = crypto::Generator(c);
        crypto::Limbs nMinus1 = c.order.limbs;
        nMinus1[0] -= 1;
        crypto::Limbs top{};
        // Bit bits - 1 alone. For P-256 that is bit 255, word 3 bit 63; for P-521 it is bit 520,
        // word 8 bit 8.
        top[(c.bits - 1) / 64] = uint64_t(1) << ((c.bits - 1) % 64);
        crypto::Limbs spread{};
        // Hex digits 0 to f, each once from the lowest upward, and then in the next word a zero
        // digit followed by f, so table positions beyond the first word are used as well.
        spread[0] = 0xfedcba9876543210ull;
        spread[1] = 0xf0;
        std::vector<crypto::Limbs> scalars = {Small(0), c.order.limbs, Small(1), nMinus1, Small(0x1f), spread, top};
        AddRandomScalars(c, 6, scalars);
        for (const crypto::Limbs& k : scalars)
        {
            crypto::JacobianPoint expected, actual;
            crypto::ScalarMultiply(c, k, g, expected);
            // BaseMultiply takes no point because its table is for G alone; ScalarMultiply must
            // get G to be comparable.
            crypto::BaseMultiply(c, k, actual);
            ExpectSamePoint(c, actual, expected, k);
        }
    }
}

// The constant-time multiplication by signed windows equals the public unsigned one on a point
// other than the generator: for k up to 40 and n - 40 to n (the last window's sum doubles when
// k = 2d or n + 2d for a digit d), every window's digit -16 (a sign bit alone), every window's
// six bits set (digits of zero carried upward), the top bit alone, and random scalars.
TEST(Curves, SignedWindowsMatchThePublicMultiplication)
{
    for (int32_t index = 0; index < 3; ++index)
    {
        SCOPED_TRACE(index);
        const crypto::CurveParameters& c = crypto::GetNamedCurve(index);
        crypto::JacobianPoint q;
        crypto::ScalarMultiply(c, Small(12345), crypto::Generator(c), q);
        std::vector<crypto::Limbs> scalars;
        for (uint64_t k = 1; k <= 40; ++k)
        {
            scalars.push_back(Small(k));
            crypto::Limbs below = c.order.limbs;
            // Yields n - 1 down to n - 40, the negatives of the small multiples, so the results
            // are finite and the upper windows are full.
            below[0] -= k;  // the orders' low words are far above 40
            scalars.push_back(below);
        }
        crypto::Limbs signBits{}, allOnes{}, top{};
        // Sets bits 4, 9, 14 and so on, the top bit of each five-bit window. A lone 16 is recoded
        // as -16 with a carry of 1 into the window above.
        for (int bit = 4; bit < c.bits; bit += 5)
            signBits[bit / 64] |= uint64_t(1) << (bit % 64);
        // All bits except the top one, 2^(bits - 1) - 1, which stays below the order. Each window
        // then hands a carry to the next along the whole scalar.
        for (int bit = 0; bit < c.bits - 1; ++bit)
            allOnes[bit / 64] |= uint64_t(1) << (bit % 64);
        top[(c.bits - 1) / 64] = uint64_t(1) << ((c.bits - 1) % 64);
        scalars.insert(scalars.end(), {signBits, allOnes, top});
        AddRandomScalars(c, 8, scalars);
        for (const crypto::Limbs& k : scalars)
        {
            crypto::JacobianPoint expected, actual;
            // The zero scalar removes the first term and leaves k q, computed by the separate
            // variable-time code, so the two results do not share their recoding of k.
            crypto::DoubleScalarMultiplyPublic(c, Small(0), q, k, q, expected);
            crypto::ScalarMultiply(c, k, q, actual);
            ExpectSamePoint(c, actual, expected, k);
        }
    }
}

TEST(Curves, TopWindowOfP521HoldsBit520)
{
    // 2^520 G computed by windows equals 520 doublings.
    const crypto::CurveParameters& c = crypto::GetNamedCurve(2);
    crypto::Limbs k{};
    // 520 = 8 * 64 + 8, so the bit sits in word 8 at position 8, the highest bit that a P-521
    // scalar can have.
    k[8] = uint64_t(1) << 8;
    crypto::JacobianPoint p, doubled = crypto::Generator(c);
    crypto::ScalarMultiply(c, k, crypto::Generator(c), p);
    // Doubling in place 520 times uses no windows at all, which makes it an independent reference
    // for the top window.
    for (int i = 0; i < 520; ++i)
        crypto::PointDouble(c, doubled, doubled);
    EXPECT_EQ(Affine(c, p), Affine(c, doubled));
}

TEST(EcKeys, ScalarsAndPublicKeys)
{
    const crypto::CurveParameters& c = crypto::GetNamedCurve(0);
    crypto::Limbs d;
    Bytes bytes(32, 0);
    // The length must match exactly: 31 and 33 bytes are refused before the value can matter. With
    // the right length the accepted range is 1 to n - 1, and its two ends and the values just
    // outside them follow.
    EXPECT_FALSE(crypto::ParseScalar(c, bytes.data(), 31, d));
    EXPECT_FALSE(crypto::ParseScalar(c, Bytes(33, 1).data(), 33, d));
    EXPECT_FALSE(crypto::ParseScalar(c, bytes.data(), 32, d)) << "zero";
    bytes[31] = 1;
    EXPECT_TRUE(crypto::ParseScalar(c, bytes.data(), 32, d));
    uint8_t n[32];
    crypto::LimbsToBytes(c.order.limbs, n, 32);
    EXPECT_FALSE(crypto::ParseScalar(c, n, 32, d)) << "n";
    // n is odd, so its last byte is not zero and the subtraction needs no borrow.
    n[31] -= 1;
    EXPECT_TRUE(crypto::ParseScalar(c, n, 32, d)) << "n - 1";

    const crypto::CurveParameters& c521 = crypto::GetNamedCurve(2);
    for (int i = 0; i < 40; ++i)
    {
        crypto::Limbs k;
        crypto::RandomScalar(c521, k);
        // Word 8 holds bits 512 and up, so shifting by 8 leaves bit 520 and anything above it. At
        // most 1 means that nothing lies beyond bit 520.
        EXPECT_LE(k[8] >> 8, 1u) << "a P-521 scalar has at most 521 bits";
    }

    for (int32_t index = 0; index < 3; ++index)
    {
        const crypto::CurveParameters& curve = crypto::GetNamedCurve(index);
        const uint64_t l = curve.byteLength;
        Bytes one(l, 0);
        one[l - 1] = 1;
        const core::Array<uint8_t> g = PublicKey(index, one);
        ASSERT_EQ(g.Count(), 2 * l + 1);
        EXPECT_EQ(g[0], 0x04);
        crypto::Limbs gx, gy;
        // Encoded points carry plain coordinates while the record keeps Montgomery form, so both
        // are converted before the expected bytes are written.
        crypto::FromMontgomery(curve.fieldPrime, curve.generatorX, gx);
        crypto::FromMontgomery(curve.fieldPrime, curve.generatorY, gy);
        uint8_t expected[133];
        expected[0] = 4;
        crypto::LimbsToBytes(gx, expected + 1, l);
        crypto::LimbsToBytes(gy, expected + 1 + l, l);
        EXPECT_EQ(ToHex(g), ToHex(expected, 2 * l + 1)) << "1 G is G";

        // Compressed forms of G and of -G.
        core::Array<uint8_t> decoded;
        Bytes compressed(g.Data(), g.Data() + 1 + l);
        // The prefix gives the parity of y: 2 for even, 3 for odd. y is big-endian and ends at
        // byte 2l, so the low bit of that byte decides.
        compressed[0] = uint8_t(2 + (g[2 * l] & 1));
        ASSERT_TRUE(crypto::DecodePublicPoint(index, compressed.data(), compressed.size(), decoded));
        EXPECT_EQ(ToHex(decoded), ToHex(g));
        // The other parity selects p - y, because p is odd and y and p - y therefore never have
        // the same parity. The same x then decodes to -G.
        compressed[0] ^= 1;
        ASSERT_TRUE(crypto::DecodePublicPoint(index, compressed.data(), compressed.size(), decoded));
        crypto::Limbs zero{}, negY;
        crypto::ModSub(curve.fieldPrime, zero, gy, negY);
        crypto::LimbsToBytes(negY, expected + 1 + l, l);
        EXPECT_EQ(ToHex(decoded), ToHex(expected, 2 * l + 1));

        // Refusals.
        EXPECT_FALSE(crypto::DecodePublicPoint(index, g.Data(), l + 1, decoded)) << "04 with a compressed length";
        Bytes wrongPrefix(g.Data(), g.Data() + g.Count());
        // The prefix and length must agree: 2 promises a compressed point of 1 + l bytes, but here
        // the full 2l + 1 follow.
        wrongPrefix[0] = 2;
        EXPECT_FALSE(crypto::DecodePublicPoint(index, wrongPrefix.data(), wrongPrefix.size(), decoded));
        // 06 and 07 mark the hybrid form, which repeats the parity of y in front of a full point.
        // One of the two matches G's y, and it is refused all the same.
        for (uint8_t prefix : {0x00, 0x06, 0x07})
        {
            wrongPrefix[0] = prefix;
            EXPECT_FALSE(crypto::DecodePublicPoint(index, wrongPrefix.data(), wrongPrefix.size(), decoded));
        }
        // A single zero byte is the standard encoding of the point at infinity, which is not a
        // usable public key.
        const uint8_t zeroByte = 0;
        EXPECT_FALSE(crypto::DecodePublicPoint(index, &zeroByte, 1, decoded));
        Bytes offCurve(g.Data(), g.Data() + g.Count());
        // Changes the lowest bit of y while x stays, so length and prefix are right and only the
        // check of the curve equation can refuse it.
        offCurve[2 * l] ^= 1;
        EXPECT_FALSE(crypto::DecodePublicPoint(index, offCurve.data(), offCurve.size(), decoded));
        Bytes xIsP(1 + l);
        xIsP[0] = 2;
        // p is congruent to 0, so reducing it silently would give one x two encodings. A
        // coordinate must be below p as written.
        crypto::LimbsToBytes(curve.fieldPrime.limbs, xIsP.data() + 1, l);
        EXPECT_FALSE(crypto::DecodePublicPoint(index, xIsP.data(), xIsP.size(), decoded)) << "x = p";
        // Some x has no point: about half of all x fail, so one of a few small ones does.
        bool someRefused = false;
        for (uint8_t x = 1; x < 20 && !someRefused; ++x)
        {
            Bytes candidate(1 + l, 0);
            candidate[0] = 2;
            candidate[l] = x;
            someRefused = !crypto::DecodePublicPoint(index, candidate.data(), candidate.size(), decoded);
        }
        EXPECT_TRUE(someRefused);
    }
}

TEST(Ecdsa, SignVerifyAndTamper)
{
    for (int32_t curve = 0; curve < 3; ++curve)
        for (int32_t hash = 0; hash < 4; ++hash)
        {
            // The seeds run from 0 to 11, one for each pair of curve and hash, so no two rounds on
            // a curve share a key.
            const Bytes d = PrivateKey(curve, uint8_t(curve * 4 + hash));
            const core::Array<uint8_t> q = PublicKey(curve, d);
            const Bytes message = FromText("a message to sign");
            const core::Array<uint8_t> digest = crypto::ComputeDigest(hash, message.data(), message.size());
            core::Array<uint8_t> sig, other;
            // Signing the same digest twice must give two different signatures. A repeated nonce
            // would reveal the private key, since two signatures that share one can be solved for
            // it.
            ASSERT_TRUE(crypto::EcdsaSign(curve, d.data(), d.size(), digest.Data(), digest.Count(), sig));
            ASSERT_TRUE(crypto::EcdsaSign(curve, d.data(), d.size(), digest.Data(), digest.Count(), other));
            const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
            ASSERT_EQ(sig.Count(), 2 * l);
            EXPECT_NE(ToHex(sig), ToHex(other)) << "each signature draws a fresh nonce";
            auto verifies = [&](const core::Array<uint8_t>& key, const core::Array<uint8_t>& dg, const uint8_t* s,
                                uint64_t sl) {
                return crypto::EcdsaVerify(curve, key.Data(), key.Count(), dg.Data(), dg.Count(), s, sl);
            };
            EXPECT_TRUE(verifies(q, digest, sig.Data(), sig.Count())) << curve << "/" << hash;
            EXPECT_TRUE(verifies(q, digest, other.Data(), other.Count()));
            EXPECT_TRUE(OracleVerifies(curve, q, digest, sig)) << "mbedTLS accepts it: " << curve << "/" << hash;

            // The first and last byte of r, then the first and last of s, so both ends of each
            // half are shown to count.
            for (uint64_t at : {uint64_t(0), l - 1, l, 2 * l - 1})
            {
                core::Array<uint8_t> bad = sig;
                bad[at] ^= 0x01;
                EXPECT_FALSE(verifies(q, digest, bad.Data(), bad.Count())) << "byte " << at;
            }
            core::Array<uint8_t> badDigest = digest;
            // Flips the leftmost bit because only the leftmost bits of a digest longer than the
            // order are used; a change at its far end could go unnoticed by design.
            badDigest[0] ^= 0x80;
            EXPECT_FALSE(verifies(q, badDigest, sig.Data(), sig.Count()));
            // Seed 99 lies outside the 0 to 11 used for signing, so this is a valid key but never
            // the signer's.
            const core::Array<uint8_t> otherKey = PublicKey(curve, PrivateKey(curve, 99));
            EXPECT_FALSE(verifies(otherKey, digest, sig.Data(), sig.Count()));
            // A signature one byte short or one byte long is refused whatever its content, and so
            // is a public key missing its last byte.
            EXPECT_FALSE(verifies(q, digest, sig.Data(), sig.Count() - 1));
            Bytes longer(sig.Data(), sig.Data() + sig.Count());
            longer.push_back(0);
            EXPECT_FALSE(verifies(q, digest, longer.data(), longer.size()));
            EXPECT_FALSE(crypto::EcdsaVerify(curve, q.Data(), q.Count() - 1, digest.Data(), digest.Count(), sig.Data(),
                                             sig.Count()));

            // r or s of 0 or n.
            uint8_t n[66];
            crypto::LimbsToBytes(crypto::GetNamedCurve(curve).order.limbs, n, l);
            // half 0 overwrites r and half 1 overwrites s. n has to be refused as well as 0
            // because it is 0 modulo the order, so a check made only after reduction would come
            // too late.
            for (int half = 0; half < 2; ++half)
            {
                core::Array<uint8_t> bad = sig;
                std::memset(bad.Data() + half * l, 0, l);
                EXPECT_FALSE(verifies(q, digest, bad.Data(), bad.Count()));
                std::memcpy(bad.Data() + half * l, n, l);
                EXPECT_FALSE(verifies(q, digest, bad.Data(), bad.Count()));
            }
        }
}

TEST(Ecdsa, HashToScalarTakesTheLeftmostBits)
{
    Bytes digest(64);
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = uint8_t(i + 1);
    crypto::Limbs e, first;
    // P-256 takes 256 bits of the 512 given, so the scalar is the first 32 bytes, 01 to 20 in hex.
    // That is below the order, so reduction would not change it.
    crypto::HashToScalar(crypto::GetNamedCurve(0), digest.data(), 64, e);
    crypto::LimbsFromBytes(digest.data(), 32, first);
    EXPECT_TRUE(Equal(e, first));
    // 20 bytes are 160 bits, fewer than the order's 521, so nothing is cut off and the bytes form
    // the low end of the number.
    crypto::HashToScalar(crypto::GetNamedCurve(2), digest.data(), 20, e);
    crypto::LimbsFromBytes(digest.data(), 20, first);
    EXPECT_TRUE(Equal(e, first)) << "a short digest is used whole, unshifted";
}

TEST(Ecdh, BothSidesAgree)
{
    for (int32_t curve = 0; curve < 3; ++curve)
    {
        const Bytes a = PrivateKey(curve, 1), b = PrivateKey(curve, 2);
        const core::Array<uint8_t> qa = PublicKey(curve, a), qb = PublicKey(curve, b);
        core::Array<uint8_t> ab, ba;
        ASSERT_TRUE(crypto::EcdhSharedSecret(curve, a.data(), a.size(), qb.Data(), qb.Count(), ab));
        ASSERT_TRUE(crypto::EcdhSharedSecret(curve, b.data(), b.size(), qa.Data(), qa.Count(), ba));
        EXPECT_EQ(ToHex(ab), ToHex(ba));
        // The secret always has the full coordinate length, leading zeros included; dropping them
        // would make the two sides disagree with other implementations now and then.
        EXPECT_EQ(ab.Count(), crypto::GetNamedCurve(curve).byteLength);
        if (curve == 2)
        {
            // The x coordinate has at most 521 bits, so the first of its 66 bytes can hold only
            // the topmost one.
            EXPECT_LE(ab[0], 1);
        }
        // Each length is shortened in turn while the other input stays valid, so each check is
        // seen to refuse by itself.
        EXPECT_FALSE(crypto::EcdhSharedSecret(curve, a.data(), a.size(), qb.Data(), qb.Count() - 1, ab));
        EXPECT_FALSE(crypto::EcdhSharedSecret(curve, a.data(), a.size() - 1, qb.Data(), qb.Count(), ab));
    }
}

TEST(EcDer, SpkiAndPkcs8RoundTrips)
{
    // For P-256 the algorithm takes 21 bytes and the BIT STRING 2 + 1 + 65 = 68; with a two-byte
    // header that makes 91. P-521's content is 155 bytes, which needs a three-byte header: 158.
    const size_t spkiLengths[] = {91, 120, 158};
    // P-256: version 3, algorithm 21, and an OCTET STRING of 111 around the inner key, 135 in all
    // plus a three-byte header. The inner key has room for version, scalar and public point but
    // not for a second curve identifier.
    const size_t pkcs8Lengths[] = {138, 185, 241};
    for (int32_t curve = 0; curve < 3; ++curve)
    {
        const Bytes d = PrivateKey(curve, 5);
        const core::Array<uint8_t> q = PublicKey(curve, d);
        core::Array<uint8_t> spki, pkcs8, key, privateKey;
        crypto::EncodeSpki(spki, curve, q);
        EXPECT_EQ(spki.Count(), spkiLengths[curve]);
        // Starts at a value that is no curve, so the comparison below shows that the decoder
        // really set it.
        int32_t found = -1;
        ASSERT_TRUE(crypto::DecodeSpki(spki.Data(), spki.Count(), found, key));
        EXPECT_EQ(found, curve);
        EXPECT_EQ(ToHex(key), ToHex(q));

        crypto::EncodePkcs8(pkcs8, curve, ToArray(d), q);
        EXPECT_EQ(pkcs8.Count(), pkcs8Lengths[curve]);
        ASSERT_TRUE(crypto::DecodePkcs8(pkcs8.Data(), pkcs8.Count(), found, privateKey, key));
        EXPECT_EQ(found, curve);
        EXPECT_EQ(ToHex(privateKey), ToHex(d));
        EXPECT_EQ(ToHex(key), ToHex(q));
    }
    core::Array<uint8_t> spki;
    crypto::EncodeSpki(spki, 0, PublicKey(0, PrivateKey(0, 5)));
    // The bytes 30 59 are a SEQUENCE of 89, 30 13 the algorithm's SEQUENCE of 19, and 06 07 the
    // start of its first object identifier.
    EXPECT_EQ(ToHex(spki).substr(0, 12), "305930130607");
    crypto::EncodeSpki(spki, 2, PublicKey(2, PrivateKey(2, 5)));
    // 155 is above 127, so the length takes the long form: 81 says that one length byte follows,
    // and 9b is 155.
    EXPECT_EQ(ToHex(spki).substr(0, 6), "30819b");
    core::Array<uint8_t> pkcs8;
    crypto::EncodePkcs8(pkcs8, 0, ToArray(PrivateKey(0, 5)), PublicKey(0, PrivateKey(0, 5)));
    // After the outer header, 30 81 87, come version 0 as 02 01 00 and the algorithm's SEQUENCE.
    EXPECT_EQ(ToHex(pkcs8).substr(0, 16), "308187020100" "3013");
}

namespace
{
    // An SPKI of P-256 with the algorithm identifier's content and the BIT
    // STRING's leading byte given.
    Bytes Spki(const Bytes& algorithmContent, uint8_t unused, const core::Array<uint8_t>& point)
    {
        // Built from the inside out, because a DER length stands in front of its content and is
        // known only once the content is complete. DerAppend adds tag, length and content to the
        // end of its first argument.
        core::Array<uint8_t> content, out, algorithm, bits;
        crypto::DerAppend(content, 0x30, algorithmContent.data(), algorithmContent.size());
        // The first content byte of a BIT STRING counts the unused bits at its end. It is written
        // by hand here so that a test can give a value other than 0.
        bits.PushBack(unused);
        bits.InsertRange(bits.end(), point.Data(), point.Data() + point.Count());
        crypto::DerAppend(content, 0x03, bits.Data(), bits.Count());
        crypto::DerAppend(out, 0x30, content.Data(), content.Count());
        return Bytes(out.Data(), out.Data() + out.Count());
    }

    // A P-256 PrivateKeyInfo with the given versions, scalar and what follows it.
    Bytes Pkcs8(uint8_t outerVersion, uint8_t innerVersion, const Bytes& scalar, const Bytes& tail)
    {
        core::Array<uint8_t> ec, ecSequence, octets, info, out;
        crypto::DerAppend(ec, 0x02, &innerVersion, 1);
        crypto::DerAppend(ec, 0x04, scalar.data(), scalar.size());
        // The tail goes in as it is, without a tag of its own, so callers pass complete elements
        // such as [0] and [1], or nothing.
        ec.InsertRange(ec.end(), tail.data(), tail.data() + tail.size());
        crypto::DerAppend(ecSequence, 0x30, ec.Data(), ec.Count());
        crypto::DerAppend(info, 0x02, &outerVersion, 1);
        // The outer algorithm is always P-256, which is what an inner [0] has to agree with.
        crypto::DerAppendEcAlgorithm(info, 0);
        crypto::DerAppend(info, 0x04, ecSequence.Data(), ecSequence.Count());
        crypto::DerAppend(out, 0x30, info.Data(), info.Count());
        return Bytes(out.Data(), out.Data() + out.Count());
    }

    // Wraps content in one element; 0xA0 and 0xA1 are the constructed context tags [0] and [1] of
    // an EC private key.
    Bytes Tagged(uint8_t tag, const Bytes& content)
    {
        core::Array<uint8_t> out;
        crypto::DerAppend(out, tag, content.data(), content.size());
        return Bytes(out.Data(), out.Data() + out.Count());
    }

    Bytes BitString(const core::Array<uint8_t>& bytes)
    {
        core::Array<uint8_t> out;
        crypto::DerAppendBitString(out, bytes.Data(), bytes.Count());
        return Bytes(out.Data(), out.Data() + out.Count());
    }

    Bytes Join(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
}

TEST(EcDer, SpkiRefusals)
{
    const core::Array<uint8_t> q = PublicKey(0, PrivateKey(0, 5));
    // Both are complete elements, with tag 06 and length in front, so they can be joined directly
    // into the algorithm's content.
    const Bytes ecKey = FromHex("06072a8648ce3d0201"), p256 = FromHex("06082a8648ce3d030107");
    int32_t curve;
    core::Array<uint8_t> key;
    Bytes good = Spki(Join({ecKey, p256}), 0, q);
    // The unchanged encoding is accepted first. Each refusal below differs from it in one respect,
    // so the refusal can be put down to that change.
    EXPECT_TRUE(crypto::DecodeSpki(good.data(), good.size(), curve, key));

    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(crypto::DecodeSpki(trailing.data(), trailing.size(), curve, key)) << "a byte after the SEQUENCE";
    Bytes unused = Spki(Join({ecKey, p256}), 1, q);
    EXPECT_FALSE(crypto::DecodeSpki(unused.data(), unused.size(), curve, key)) << "unused bits";
    // 05 00 is a NULL. Here it follows a valid curve, and further down it stands in the curve's
    // place; neither is allowed.
    Bytes withNull = Spki(Join({ecKey, p256, FromHex("0500")}), 0, q);
    EXPECT_FALSE(crypto::DecodeSpki(withNull.data(), withNull.size(), curve, key)) << "parameters after the curve";
    Bytes nullParameters = Spki(Join({ecKey, FromHex("0500")}), 0, q);
    EXPECT_FALSE(crypto::DecodeSpki(nullParameters.data(), nullParameters.size(), curve, key));
    // A SEQUENCE where the curve's name should be, the way explicitly written curve parameters
    // begin. Only named curves are accepted.
    Bytes explicitParameters = Spki(Join({ecKey, FromHex("3003020101")}), 0, q);
    EXPECT_FALSE(crypto::DecodeSpki(explicitParameters.data(), explicitParameters.size(), curve, key));

    // 30 81 59: the long form for a length under 128.
    Bytes longForm = {0x30, 0x81};
    // Copying starts at the old length byte, 59, which now follows 81 and still gives the right
    // length. Only the form is wrong: DER demands the shortest one.
    longForm.insert(longForm.end(), good.begin() + 1, good.end());
    EXPECT_FALSE(crypto::DecodeSpki(longForm.data(), longForm.size(), curve, key));
    Bytes indefinite = good;
    // 0x80 announces an indefinite length, which BER permits and DER does not.
    indefinite[1] = 0x80;
    EXPECT_FALSE(crypto::DecodeSpki(indefinite.data(), indefinite.size(), curve, key));

    // A compressed point is accepted and stored uncompressed.
    core::Array<uint8_t> compressed(q.Data(), 33);
    compressed[0] = uint8_t(2 + (q[64] & 1));
    Bytes small = Spki(Join({ecKey, p256}), 0, compressed);
    ASSERT_TRUE(crypto::DecodeSpki(small.data(), small.size(), curve, key));
    EXPECT_EQ(ToHex(key), ToHex(q));
}

TEST(EcDer, Pkcs8Variants)
{
    const Bytes d = PrivateKey(0, 5);
    const core::Array<uint8_t> q = PublicKey(0, d);
    const Bytes p256 = FromHex("06082a8648ce3d030107"), p384 = FromHex("06052b81040022");
    int32_t curve;
    core::Array<uint8_t> privateKey, key;
    // The outputs are shared by all calls, so a check of key or privateKey must directly follow
    // the call it belongs to.
    auto accepts = [&](const Bytes& der) { return crypto::DecodePkcs8(der.data(), der.size(), curve, privateKey, key); };

    EXPECT_TRUE(accepts(Pkcs8(0, 1, d, {})));
    // No public key was in the input, so the decoder had to derive this one from the scalar.
    EXPECT_EQ(ToHex(key), ToHex(q));
    EXPECT_FALSE(accepts(Pkcs8(1, 1, d, {}))) << "PrivateKeyInfo version 1";
    EXPECT_FALSE(accepts(Pkcs8(0, 2, d, {}))) << "ECPrivateKey version 2";

    // A 31-byte scalar is padded; 33 bytes and none are refused.
    Bytes shortScalar = d;
    // Clearing the first byte and then leaving it out gives 31 bytes of the same value; the
    // decoder has to put the zero back to reach the fixed 32.
    shortScalar[0] = 0;
    ASSERT_TRUE(accepts(Pkcs8(0, 1, Bytes(shortScalar.begin() + 1, shortScalar.end()), {})));
    EXPECT_EQ(ToHex(privateKey), ToHex(shortScalar));
    Bytes longScalar = d;
    // The added zero leaves the value unchanged, yet 33 bytes are refused: padding is supplied for
    // short scalars, but long ones are not trimmed.
    longScalar.insert(longScalar.begin(), 0);
    EXPECT_FALSE(accepts(Pkcs8(0, 1, longScalar, {})));
    EXPECT_FALSE(accepts(Pkcs8(0, 1, Bytes(), {})));

    EXPECT_TRUE(accepts(Pkcs8(0, 1, d, Tagged(0xA0, p256))));
    EXPECT_FALSE(accepts(Pkcs8(0, 1, d, Tagged(0xA0, p384)))) << "[0] names another curve";
    EXPECT_TRUE(accepts(Pkcs8(0, 1, d, Join({Tagged(0xA0, p256), Tagged(0xA1, BitString(q))}))));
    EXPECT_FALSE(accepts(Pkcs8(0, 1, d, Join({Tagged(0xA1, BitString(q)), FromHex("0500")}))))
        << "an element after [1]";
    const core::Array<uint8_t> otherPoint = PublicKey(0, PrivateKey(0, 6));
    // The other point is valid and on the curve; it is refused because it does not belong to this
    // scalar. An embedded public key is compared, not taken on trust.
    EXPECT_FALSE(accepts(Pkcs8(0, 1, d, Tagged(0xA1, BitString(otherPoint))))) << "[1] holds another point";
    core::Array<uint8_t> compressed(q.Data(), 33);
    compressed[0] = uint8_t(2 + (q[64] & 1));
    // The comparison is by point and not by bytes, so the compressed form of the right key passes.
    EXPECT_TRUE(accepts(Pkcs8(0, 1, d, Tagged(0xA1, BitString(compressed))))) << "[1] holds the compressed point";
}
}
