/*
 * Turns private scalars, encoded public points and digests into keys, ECDSA signatures and ECDH
 * secrets over the named curves. Scalars enter through ParseScalar or RandomScalar, which keep
 * them between 1 and the group order minus 1. Public keys enter through DecodePublicPoint, which
 * checks the curve equation and rewrites either encoding as the uncompressed one that
 * LoadPublicPoint later reads without checks. Arithmetic runs in Montgomery form, modulo
 * fieldPrime for coordinates and modulo order for scalars, while comparisons with r, parity tests
 * and byte output use plain values.
 */
#include "browser/crypto/EC.h"

#include "core/Random.h"

#include <cstring>

namespace browser::crypto
{
    namespace
    {
        using u128 = unsigned __int128;

        // Whether x < m over m's words, by the borrow of x - m (no early exit).
        uint64_t BelowBit(const Limbs& x, const MontgomeryModulus& m) noexcept
        {
            uint64_t borrow = 0;
            for (int i = 0; i < 9; ++i)
            {
                // A negative result wraps around 128 bits and fills the high half with ones, so
                // bit 64 is the borrow: 0 - 1 gives d >> 64 all ones and borrow 1.
                const u128 d = u128(x[i]) - m.limbs[i] - borrow;
                borrow = uint64_t(d >> 64) & 1;
            }
            return borrow;
        }

        uint64_t ZeroBit(const Limbs& x) noexcept
        {
            uint64_t any = 0;
            for (int i = 0; i < 9; ++i)
                any |= x[i];
            // For a nonzero value, either it or its negation has the top bit set. With any = 1 the
            // OR is all ones and the result 0; with any = 0 it stays 0 and the result is 1.
            return 1 ^ ((any | (0 - any)) >> 63);
        }

        bool EqualLimbs(const Limbs& a, const Limbs& b) noexcept
        {
            uint64_t difference = 0;
            for (int i = 0; i < 9; ++i)
                difference |= a[i] ^ b[i];
            return difference == 0;
        }

        // x - m when x >= m, without a branch; x < 2m.
        void ReduceOnce(Limbs& x, const MontgomeryModulus& m) noexcept
        {
            Limbs diff{};
            uint64_t borrow = 0;
            for (int i = 0; i < 9; ++i)
            {
                const u128 d = u128(x[i]) - m.limbs[i] - borrow;
                diff[i] = uint64_t(d);
                borrow = uint64_t(d >> 64) & 1;
            }
            // Borrow 0 wraps to all ones and selects diff; borrow 1 gives 0 and keeps x as it was.
            const uint64_t mask = borrow - 1;  // all ones when no borrow
            for (int i = 0; i < 9; ++i)
                x[i] = (diff[i] & mask) | (x[i] & ~mask);
        }

        // Takes plain coordinates, not Montgomery ones, and pads both to byteLength, so the
        // position of y never depends on the value of x. With l = 32 the key is 65 bytes and y
        // starts at offset 33.
        void WritePublicKey(const CurveParameters& curve, const Limbs& x, const Limbs& y, core::Array<uint8_t>& out)
        {
            const uint64_t l = curve.byteLength;
            out.Resize(2 * l + 1);
            out[0] = 0x04;
            LimbsToBytes(x, out.Data() + 1, l);
            LimbsToBytes(y, out.Data() + 1 + l, l);
        }

        // A scalar whose bytes have already been checked, as ParseScalar's range test.
        bool InRange(const CurveParameters& curve, const Limbs& d) noexcept
        {
            // Joining the two bits with & rather than && runs both tests whatever the first one
            // says.
            return (BelowBit(d, curve.order) & (1 ^ ZeroBit(d))) != 0;
        }
    }

    // A wrong length leaves out untouched, but a value that fails the range test has already been
    // written there, so out has meaning only on true.
    bool ParseScalar(const CurveParameters& curve, const uint8_t* bytes, uint64_t length, Limbs& out) noexcept
    {
        if (length != curve.byteLength)
            return false;
        LimbsFromBytes(bytes, length, out);
        return InRange(curve, out);
    }

    void RandomScalar(const CurveParameters& curve, Limbs& out)
    {
        uint8_t bytes[66];
        const uint64_t l = curve.byteLength;
        for (;;)
        {
            core::RandomBytes(bytes, l);
            // Clears the bits above curve.bits in the leading byte, so that few draws are
            // rejected. For 521 bits in 66 bytes the shift is 528 - 521 = 7 and the mask 0x01.
            bytes[0] &= uint8_t(0xff >> (8 * l - uint64_t(curve.bits)));
            LimbsFromBytes(bytes, l, out);
            // Drawing again, instead of reducing modulo the order, keeps all values in range
            // equally likely.
            if (InRange(curve, out))
                break;
        }
        std::memset(bytes, 0, sizeof(bytes));
    }

    bool DerivePublicKey(int32_t curveIndex, const uint8_t* privateKey, uint64_t length, core::Array<uint8_t>& out)
    {
        const CurveParameters& curve = GetNamedCurve(curveIndex);
        Limbs d;
        if (!ParseScalar(curve, privateKey, length, d))
            return false;
        JacobianPoint q;
        BaseMultiply(curve, d, q);
        Limbs x, y;
        // The range test has ruled out d = 0, so q is not the point at infinity, which has no
        // affine coordinates.
        AffineCoordinates(curve, q, x, y);
        WritePublicKey(curve, x, y, out);
        return true;
    }

    bool DecodePublicPoint(int32_t curveIndex, const uint8_t* point, uint64_t length, core::Array<uint8_t>& out)
    {
        const CurveParameters& curve = GetNamedCurve(curveIndex);
        const MontgomeryModulus& p = curve.fieldPrime;
        const uint64_t l = curve.byteLength;
        // The length is compared before point[0] is read, so an empty input is refused without
        // touching the pointer.
        const bool compressed = length == l + 1 && (point[0] == 0x02 || point[0] == 0x03);
        const bool uncompressed = length == 2 * l + 1 && point[0] == 0x04;
        if (!compressed && !uncompressed)
            return false;
        Limbs x, xm, rhs;
        LimbsFromBytes(point + 1, l, x);
        // A coordinate at or above p would be a second encoding of a smaller one, so it is refused
        // rather than reduced.
        if (!BelowBit(x, p))
            return false;
        ToMontgomery(p, x, xm);
        CurveRightSide(curve, xm, rhs);
        Limbs y;
        if (uncompressed)
        {
            LimbsFromBytes(point + 1 + l, l, y);
            if (!BelowBit(y, p))
                return false;
            Limbs ym, y2;
            ToMontgomery(p, y, ym);
            MontMul(p, ym, ym, y2);
            // Both sides are in Montgomery form, so they can be compared without converting back.
            if (!EqualLimbs(y2, rhs))
                return false;
        }
        else
        {
            Limbs s, s2;
            ModPower(p, rhs, curve.sqrtExponent, s);
            // ModPower gives a number even when rhs has no square root; squaring it again shows
            // whether x belongs to a point on the curve.
            MontMul(p, s, s, s2);
            if (!EqualLimbs(s2, rhs))
                return false;
            // The tag's parity refers to the plain y, so the root must leave Montgomery form
            // before its low bit is read.
            FromMontgomery(p, s, y);
            if ((y[0] & 1) != (point[0] & 1))
            {
                // Zero is its own negative, so no root with the odd parity asked for exists.
                if (ZeroBit(y))
                    return false;
                Limbs zero{};
                // Since p is odd, p - y has the other parity: with p = 23, y = 4 becomes 19.
                ModSub(p, zero, y, y);
            }
        }
        WritePublicKey(curve, x, y, out);
        return true;
    }

    // Expects the uncompressed layout that WritePublicKey produces and tests neither the tag nor
    // the curve equation. Setting z to one lets the affine x and y serve directly as Jacobian
    // coordinates.
    void LoadPublicPoint(const CurveParameters& curve, const uint8_t* publicKey, JacobianPoint& out) noexcept
    {
        const uint64_t l = curve.byteLength;
        Limbs x, y;
        LimbsFromBytes(publicKey + 1, l, x);
        LimbsFromBytes(publicKey + 1 + l, l, y);
        ToMontgomery(curve.fieldPrime, x, out.x);
        ToMontgomery(curve.fieldPrime, y, out.y);
        out.z = curve.fieldPrime.one;
    }

    void HashToScalar(const CurveParameters& curve, const uint8_t* digest, uint64_t length, Limbs& out) noexcept
    {
        const uint64_t take = length < curve.byteLength ? length : curve.byteLength;
        LimbsFromBytes(digest, take, out);
        // True when a full-width digest has more bits than the curve, as with 66 bytes against 521
        // bits, where the shift is 7. The test also keeps shift above 0, since shifting a 64-bit
        // limb by 64 is undefined.
        if (8 * take > uint64_t(curve.bits))
        {
            const int shift = int(8 * take - uint64_t(curve.bits));
            for (int i = 0; i < 9; ++i)
                out[i] = (out[i] >> shift) | (i + 1 < 9 ? out[i + 1] << (64 - shift) : 0);
        }
        ReduceOnce(out, curve.order);
    }

    bool EcdsaSign(int32_t curveIndex, const uint8_t* privateKey, uint64_t privateLength, const uint8_t* digest,
                   uint64_t digestLength, core::Array<uint8_t>& out)
    {
        const CurveParameters& curve = GetNamedCurve(curveIndex);
        const MontgomeryModulus& n = curve.order;
        Limbs d, e;
        if (!ParseScalar(curve, privateKey, privateLength, d))
            return false;
        HashToScalar(curve, digest, digestLength, e);
        Limbs dm, em;
        ToMontgomery(n, d, dm);
        ToMontgomery(n, e, em);
        Limbs r, s;
        for (;;)
        {
            Limbs k;
            // Every attempt needs a fresh secret k: two signatures sharing one k would reveal the
            // private key.
            RandomScalar(curve, k);
            JacobianPoint big;
            BaseMultiply(curve, k, big);
            Limbs x, y;
            AffineCoordinates(curve, big, x, y);
            r = x;
            // x is reduced modulo the field prime, not n, so it may still be n or more; one
            // subtraction is enough while x < 2n.
            ReduceOnce(r, n);
            // With r = 0 the private key would drop out of s, so another k is drawn.
            if (ZeroBit(r))
                continue;
            Limbs km, kinv, rm, t;
            ToMontgomery(n, k, km);
            ModInverse(n, km, kinv);
            ToMontgomery(n, r, rm);
            // Computes s = (e + r * d) / k modulo n. All factors are in Montgomery form, so the
            // products stay in it until FromMontgomery.
            MontMul(n, rm, dm, t);
            ModAdd(n, em, t, t);
            MontMul(n, kinv, t, t);
            FromMontgomery(n, t, s);
            std::memset(&k, 0, sizeof(k));
            std::memset(&km, 0, sizeof(km));
            std::memset(&kinv, 0, sizeof(kinv));
            // A zero s has no inverse, and EcdsaVerify would refuse it.
            if (!ZeroBit(s))
                break;
        }
        const uint64_t l = curve.byteLength;
        out.Resize(2 * l);
        LimbsToBytes(r, out.Data(), l);
        LimbsToBytes(s, out.Data() + l, l);
        return true;
    }

    bool EcdsaVerify(int32_t curveIndex, const uint8_t* publicKey, uint64_t publicLength, const uint8_t* digest,
                     uint64_t digestLength, const uint8_t* signature, uint64_t signatureLength) noexcept
    {
        const CurveParameters& curve = GetNamedCurve(curveIndex);
        const MontgomeryModulus& n = curve.order;
        const uint64_t l = curve.byteLength;
        if (signatureLength != 2 * l || publicLength != 2 * l + 1)
            return false;
        Limbs r, s, e;
        if (!ParseScalar(curve, signature, l, r) || !ParseScalar(curve, signature + l, l, s))
            return false;
        HashToScalar(curve, digest, digestLength, e);
        Limbs sInverse, w, em, rm, u1, u2;
        // Takes the plain s, unlike ModInverse in EcdsaSign, which gets a Montgomery value; hence
        // the conversion of the result afterwards.
        ModInversePublic(n, s, sInverse);
        ToMontgomery(n, sInverse, w);
        ToMontgomery(n, e, em);
        ToMontgomery(n, r, rm);
        MontMul(n, em, w, u1);
        MontMul(n, rm, w, u2);
        FromMontgomery(n, u1, u1);
        FromMontgomery(n, u2, u2);
        // Nothing here is secret: the variable-time double multiplication.
        JacobianPoint q, sum;
        LoadPublicPoint(curve, publicKey, q);
        VerifyMultiplyPublic(curve, u1, u2, q, sum);
        // A zero z marks the point at infinity, which has no x to compare.
        if (ZeroBit(sum.z))
            return false;
        Limbs x, y;
        AffineCoordinates(curve, sum, x, y);
        // EcdsaSign stored x modulo n as r, so the same reduction must come before the comparison.
        ReduceOnce(x, n);
        return EqualLimbs(x, r);
    }

    bool EcdhSharedSecret(int32_t curveIndex, const uint8_t* privateKey, uint64_t privateLength,
                          const uint8_t* publicKey, uint64_t publicLength, core::Array<uint8_t>& out)
    {
        const CurveParameters& curve = GetNamedCurve(curveIndex);
        Limbs d;
        if (!ParseScalar(curve, privateKey, privateLength, d))
            return false;
        if (publicLength != 2 * curve.byteLength + 1)
            return false;
        JacobianPoint q, shared;
        LoadPublicPoint(curve, publicKey, q);
        ScalarMultiply(curve, d, q, shared);
        std::memset(&d, 0, sizeof(d));
        if (ZeroBit(shared.z))
            return false;
        Limbs x, y;
        AffineCoordinates(curve, shared, x, y);
        out.Resize(curve.byteLength);
        // The secret is the x coordinate alone, at full width: leading zero bytes stay, so both
        // sides get the same length.
        LimbsToBytes(x, out.Data(), curve.byteLength);
        return true;
    }
}
