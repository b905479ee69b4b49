#pragma once

// Elliptic-curve code of Web Crypto: fixed-size multi-precision numbers with
// arithmetic modulo an odd modulus in Montgomery form, the NIST curves P-256,
// P-384 and P-521 and their group operations, EC private scalars and public
// points with every check made on them, ECDSA and ECDH, and the SPKI and
// PKCS #8 DER forms of EC keys.
//
// Nothing here allocates except the result arrays (core::OutOfMemory), and
// RandomScalar and EcdsaSign raise core::SystemError when the system random
// source fails. Everything else reports bad input by returning false.
//
// Curves are chosen by index: 0 P-256, 1 P-384, any other value P-521.
// A private key is its scalar as exactly the curve's byte length (32, 48 or
// 66) big-endian, 1 <= d <= n - 1; a public key is the uncompressed SEC 1
// point 04 || x || y (65, 97 or 133 bytes).
//
// Timing: the modular arithmetic selects with masks instead of branching on
// values, and ScalarMultiply looks at every digit and every table entry
// whatever the scalar holds, so operations with a private scalar (key
// derivation, the ECDSA nonce multiple and its inverse, ECDH) take a time that
// does not depend on it. Exponents (m - 2, (p + 1) / 4) are public.

#include "core/Array.h"

#include <cstdint>

namespace browser::crypto
{
    // 576 bits, least significant word first. Arithmetic under a modulus
    // reads and writes only its first limbCount words; the others stay zero.
    struct Limbs
    {
        uint64_t words[9];
        uint64_t& operator[](int i) noexcept { return words[i]; }
        const uint64_t& operator[](int i) const noexcept { return words[i]; }
    };

    struct MontgomeryModulus
    {
        Limbs limbs;            // the modulus m, odd
        int32_t limbCount;      // words of m up to its highest nonzero word
        uint64_t negInverse;    // -m^-1 modulo 2^64
        Limbs one;              // R mod m, R = 2^(64 limbCount)
        Limbs rSquared;         // R^2 mod m
        int32_t knownPrime;     // 1 for P-256's field prime, 2 for P-384's, 3 for P-521's
                                // (products with its words compiled in), else 0

        // From hexadecimal text (digits, spaces skipped anywhere; at most 144
        // digits). The text must be odd and nonzero.
        static MontgomeryModulus FromHex(const char* text) noexcept;
    };

    // Hexadecimal text to a plain number, under the same rules as FromHex.
    Limbs LimbsFromHex(const char* text) noexcept;

    // out = a + b, a - b, a * b * R^-1, all modulo m; out may be an input.
    void ModAdd(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept;
    void ModSub(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept;
    void MontMul(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept;
    // a^(m-2): the Montgomery form of the inverse of a in Montgomery form (m prime).
    void ModInverse(const MontgomeryModulus& m, const Limbs& a, Limbs& out) noexcept;
    // The plain inverse of a plain 0 < a < m for a public a (signature verification), in a time
    // that depends on it; zero when a is zero or shares a factor with m.
    void ModInversePublic(const MontgomeryModulus& m, const Limbs& a, Limbs& out) noexcept;
    // base^e for a public exponent e, over all 64 * limbCount bits of e from
    // one, four bits a step (the steps depend on e only).
    void ModPower(const MontgomeryModulus& m, const Limbs& base, const Limbs& e, Limbs& out) noexcept;
    void ToMontgomery(const MontgomeryModulus& m, const Limbs& x, Limbs& out) noexcept;
    void FromMontgomery(const MontgomeryModulus& m, const Limbs& x, Limbs& out) noexcept;

    // Big-endian bytes to and from a number: reading keeps the low 72 bytes of
    // a longer string, writing gives zeros above them.
    void LimbsFromBytes(const uint8_t* bytes, uint64_t length, Limbs& out) noexcept;
    void LimbsToBytes(const Limbs& x, uint8_t* bytes, uint64_t length) noexcept;

    // Whether the processor has MULX and ADCX/ADOX (checked once); P-256's field products take
    // them where it does.
    bool ProcessorHasMulxAdx() noexcept;

    namespace detail
    {
        // Makes P-256's field products take their portable form even where the processor has
        // the instructions (true), or go back to the processor check (false); for tests that
        // run every vector through both forms. Not for concurrent use.
        void UsePortableP256(bool portable) noexcept;
    }

    struct CurveParameters
    {
        MontgomeryModulus fieldPrime;
        MontgomeryModulus order;
        Limbs coefficientB;  // b, Montgomery form modulo p
        Limbs generatorX;    // G, Montgomery form modulo p
        Limbs generatorY;
        Limbs sqrtExponent;  // (p + 1) / 4
        int32_t bits;        // 256, 384 or 521
        uint64_t byteLength; // 32, 48 or 66
    };

    // (X / Z^2, Y / Z^3) in Montgomery form modulo p; Z = 0 is the point at infinity.
    struct JacobianPoint
    {
        Limbs x, y, z;
    };

    // The curve of an index, built on first use (thread-safe) and kept.
    const CurveParameters& GetNamedCurve(int32_t curve);
    void BuildNamedCurve(CurveParameters& record, const char* p, const char* n, const char* b, const char* gx,
                         const char* gy, int32_t bits) noexcept;

    // The group operations; out may be an input.
    void PointDouble(const CurveParameters& curve, const JacobianPoint& p, JacobianPoint& out) noexcept;
    void PointAdd(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                  JacobianPoint& out) noexcept;
    // The sum for public points (signature verification), in a time that
    // depends on them: the special cases by branches.
    void AddPublic(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                   JacobianPoint& out) noexcept;
    // u1 * P + u2 * Q for public scalars and points (signature verification),
    // in a time that depends on them: one chain of doublings for both scalars,
    // zero digits skipped.
    void DoubleScalarMultiplyPublic(const CurveParameters& curve, const Limbs& u1, const JacobianPoint& p,
                                    const Limbs& u2, const JacobianPoint& q, JacobianPoint& out) noexcept;
    // u1 * G + u2 * Q for public scalars and point (signature verification): u1 G from the
    // generator's table, u2 Q by DoubleScalarMultiplyPublic's chain alone, then AddPublic.
    void VerifyMultiplyPublic(const CurveParameters& curve, const Limbs& u1, const Limbs& u2, const JacobianPoint& q,
                              JacobianPoint& out) noexcept;
    // x^3 - 3x + b, Montgomery form in and out.
    void CurveRightSide(const CurveParameters& curve, const Limbs& x, Limbs& out) noexcept;
    // k * P for a plain scalar 0 <= k <= n, in a time that does not depend on k.
    void ScalarMultiply(const CurveParameters& curve, const Limbs& k, const JacobianPoint& p,
                        JacobianPoint& out) noexcept;
    // k * G for a plain scalar 0 <= k <= n, in a time that does not depend on
    // k: one mixed addition a 4-bit digit from a table of the generator's
    // multiples built on first use (thread-safe), each entry read by scanning
    // all fifteen of its window.
    void BaseMultiply(const CurveParameters& curve, const Limbs& k, JacobianPoint& out) noexcept;
    // The generator as a Jacobian point.
    JacobianPoint Generator(const CurveParameters& curve) noexcept;
    // The plain affine coordinates of a point not at infinity.
    void AffineCoordinates(const CurveParameters& curve, const JacobianPoint& p, Limbs& x, Limbs& y) noexcept;

    // True when length is the curve's byte length and the value is in [1, n - 1].
    bool ParseScalar(const CurveParameters& curve, const uint8_t* bytes, uint64_t length, Limbs& out) noexcept;
    // A uniformly drawn scalar in [1, n - 1].
    void RandomScalar(const CurveParameters& curve, Limbs& out);
    // The public key bytes of a private scalar; false when it fails ParseScalar.
    bool DerivePublicKey(int32_t curve, const uint8_t* privateKey, uint64_t length, core::Array<uint8_t>& out);
    // A compressed (02 or 03, x) or uncompressed (04, x, y) SEC 1 point to the
    // uncompressed form; false unless it is a point of the curve.
    bool DecodePublicPoint(int32_t curve, const uint8_t* point, uint64_t length, core::Array<uint8_t>& out);
    // Public key bytes to a point with Z = 1; no checks.
    void LoadPublicPoint(const CurveParameters& curve, const uint8_t* publicKey, JacobianPoint& out) noexcept;

    // The leftmost bits of a digest as a scalar modulo n.
    void HashToScalar(const CurveParameters& curve, const uint8_t* digest, uint64_t length, Limbs& out) noexcept;
    // r || s with a fresh random nonce; false when the private key fails ParseScalar.
    bool EcdsaSign(int32_t curve, const uint8_t* privateKey, uint64_t privateLength, const uint8_t* digest,
                   uint64_t digestLength, core::Array<uint8_t>& out);
    bool EcdsaVerify(int32_t curve, const uint8_t* publicKey, uint64_t publicLength, const uint8_t* digest,
                     uint64_t digestLength, const uint8_t* signature, uint64_t signatureLength) noexcept;
    // The x coordinate of d * Q, the curve's byte length; false on bad key
    // bytes or a result at infinity.
    bool EcdhSharedSecret(int32_t curve, const uint8_t* privateKey, uint64_t privateLength,
                          const uint8_t* publicKey, uint64_t publicLength, core::Array<uint8_t>& out);

    // ---- DER forms of EC keys (RFC 5480 SubjectPublicKeyInfo, RFC 5208
    // PrivateKeyInfo holding an RFC 5915 ECPrivateKey).

    struct DerReader
    {
        const uint8_t* data;
        uint64_t remaining;

        // Reads one element of the tag: true with content viewing its content
        // and this reader past it; false with this reader unchanged. Lengths
        // are DER's, at most four length bytes, never indefinite nor a long
        // form for a length under 128.
        bool ReadElement(uint8_t tag, DerReader& content) noexcept;
    };

    void DerAppend(core::Array<uint8_t>& out, uint8_t tag, const uint8_t* content, uint64_t length);
    void DerAppendBitString(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t length);
    void DerAppendEcAlgorithm(core::Array<uint8_t>& out, int32_t curve);
    bool DerReadEcAlgorithm(DerReader& reader, int32_t& curve) noexcept;

    void EncodeSpki(core::Array<uint8_t>& out, int32_t curve, const core::Array<uint8_t>& publicKey);
    bool DecodeSpki(const uint8_t* bytes, uint64_t length, int32_t& curve, core::Array<uint8_t>& publicKey);
    void EncodePkcs8(core::Array<uint8_t>& out, int32_t curve, const core::Array<uint8_t>& privateKey,
                     const core::Array<uint8_t>& publicKey);
    bool DecodePkcs8(const uint8_t* bytes, uint64_t length, int32_t& curve, core::Array<uint8_t>& privateKey,
                     core::Array<uint8_t>& publicKey);
}
