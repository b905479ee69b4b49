#include "browser/crypto/EC.h"

namespace browser::crypto
{
    namespace
    {
        inline uint64_t IsZeroMask(const Limbs& x, int count) noexcept
        {
            uint64_t any = 0;
            for (int i = 0; i < count; ++i)
                any |= x[i];
            // All ones when every word is zero.
            return ((any | (0 - any)) >> 63) - 1;
        }

        // Over the first count words: the others are zero in every point.
        inline void SelectPoint(JacobianPoint& value, const JacobianPoint& other, uint64_t mask, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                value.x[i] = (other.x[i] & mask) | (value.x[i] & ~mask);
                value.y[i] = (other.y[i] & mask) | (value.y[i] & ~mask);
                value.z[i] = (other.z[i] & mask) | (value.z[i] & ~mask);
            }
        }

        // The sum by the general formulas, which hold unless a point is at
        // infinity or the points are equal or opposite: then h (and, for equal
        // points, r0) is zero.
        void GeneralSum(const CurveParameters& c, const JacobianPoint& p1, const JacobianPoint& p2,
                        JacobianPoint& sum, Limbs& h, Limbs& r0) noexcept
        {
            const MontgomeryModulus& p = c.fieldPrime;
            Limbs z1z1, z2z2, u1, u2, s1, s2, t;
            MontMul(p, p1.z, p1.z, z1z1);
            MontMul(p, p2.z, p2.z, z2z2);
            MontMul(p, p1.x, z2z2, u1);
            MontMul(p, p2.x, z1z1, u2);
            MontMul(p, p1.y, p2.z, t);
            MontMul(p, t, z2z2, s1);
            MontMul(p, p2.y, p1.z, t);
            MontMul(p, t, z1z1, s2);
            ModSub(p, u2, u1, h);
            ModSub(p, s2, s1, r0);

            Limbs r, i, j, v;
            ModAdd(p, r0, r0, r);
            ModAdd(p, h, h, t);
            MontMul(p, t, t, i);
            MontMul(p, h, i, j);
            MontMul(p, u1, i, v);
            MontMul(p, r, r, sum.x);
            ModSub(p, sum.x, j, sum.x);
            ModSub(p, sum.x, v, sum.x);
            ModSub(p, sum.x, v, sum.x);
            ModSub(p, v, sum.x, t);
            MontMul(p, r, t, sum.y);
            MontMul(p, s1, j, t);
            ModAdd(p, t, t, t);
            ModSub(p, sum.y, t, sum.y);
            ModAdd(p, p1.z, p2.z, t);
            MontMul(p, t, t, t);
            ModSub(p, t, z1z1, t);
            ModSub(p, t, z2z2, t);
            MontMul(p, t, h, sum.z);
        }

        // The general sum with every special case (either point at infinity,
        // equal points) chosen by masks after computing all of them, so the
        // steps taken never depend on the points.
        void AddSelecting(const CurveParameters& c, const JacobianPoint& p1, const JacobianPoint& p2,
                          JacobianPoint& out) noexcept
        {
            const int k = c.fieldPrime.limbCount;
            JacobianPoint sum;
            Limbs h, r0;
            GeneralSum(c, p1, p2, sum, h, r0);
            JacobianPoint twice;
            PointDouble(c, p1, twice);

            const uint64_t z1Zero = IsZeroMask(p1.z, k);
            const uint64_t z2Zero = IsZeroMask(p2.z, k);
            const uint64_t same = IsZeroMask(h, k) & IsZeroMask(r0, k) & ~z1Zero & ~z2Zero;
            SelectPoint(sum, twice, same, k);
            SelectPoint(sum, p1, z2Zero, k);
            SelectPoint(sum, p2, z1Zero, k);
            out = sum;
        }
        // The sum when the points can only be equal if one of them is at infinity (the running
        // sums of a scalar multiplication by k <= n): only the infinity cases are chosen by
        // masks; opposite points give Z = 0 from the general formulas themselves.
        void AddDistinct(const CurveParameters& c, const JacobianPoint& p1, const JacobianPoint& p2,
                         JacobianPoint& out) noexcept
        {
            const int k = c.fieldPrime.limbCount;
            JacobianPoint sum;
            Limbs h, r0;
            GeneralSum(c, p1, p2, sum, h, r0);
            SelectPoint(sum, p1, IsZeroMask(p2.z, k), k);
            SelectPoint(sum, p2, IsZeroMask(p1.z, k), k);
            out = sum;
        }

        // p1 + (x2, y2) for an affine point (Montgomery form) by the mixed formulas (Z2 = 1),
        // which hold when p1 is neither at infinity nor equal to the other point.
        void MixedSum(const CurveParameters& c, const JacobianPoint& p1, const Limbs& x2, const Limbs& y2,
                      JacobianPoint& out) noexcept
        {
            const MontgomeryModulus& p = c.fieldPrime;
            Limbs z1z1, u2, s2, h, hh, i, j, r, v, t;
            MontMul(p, p1.z, p1.z, z1z1);
            MontMul(p, x2, z1z1, u2);
            MontMul(p, y2, p1.z, t);
            MontMul(p, t, z1z1, s2);
            ModSub(p, u2, p1.x, h);
            MontMul(p, h, h, hh);
            ModAdd(p, hh, hh, i);
            ModAdd(p, i, i, i);
            MontMul(p, h, i, j);
            ModSub(p, s2, p1.y, r);
            ModAdd(p, r, r, r);
            MontMul(p, p1.x, i, v);
            JacobianPoint sum;
            MontMul(p, r, r, sum.x);
            ModSub(p, sum.x, j, sum.x);
            ModSub(p, sum.x, v, sum.x);
            ModSub(p, sum.x, v, sum.x);
            ModSub(p, v, sum.x, t);
            MontMul(p, r, t, sum.y);
            MontMul(p, p1.y, j, t);
            ModAdd(p, t, t, t);
            ModSub(p, sum.y, t, sum.y);
            ModAdd(p, p1.z, h, t);
            MontMul(p, t, t, t);
            ModSub(p, t, z1z1, t);
            ModSub(p, t, hh, sum.z);
            out = sum;
        }

        // d * 16^w * G for every window w and digit d from 1 to 15, affine in Montgomery form,
        // Words words a coordinate: the generator's multiples need no doublings.
        template <int Words, int Windows>
        struct GeneratorTable
        {
            uint64_t xy[Windows][15][2][Words];

            void Build(const CurveParameters& c) noexcept
            {
                const MontgomeryModulus& p = c.fieldPrime;
                JacobianPoint base = Generator(c);
                // Four windows' sixty points share one inversion of their Z: running products,
                // then back.
                constexpr int Batch = 4;
                JacobianPoint points[Batch * 15];
                Limbs running[Batch * 15];
                for (int first = 0; first < Windows; first += Batch)
                {
                    const int windows = Windows - first < Batch ? Windows - first : Batch;
                    const int count = 15 * windows;
                    for (int w = 0; w < windows; ++w)
                    {
                        JacobianPoint* row = points + 15 * w;
                        row[0] = base;
                        for (int d = 1; d < 15; ++d)
                            AddPublic(c, row[d - 1], base, row[d]);
                        AddPublic(c, row[14], base, base);
                    }
                    running[0] = points[0].z;
                    for (int i = 1; i < count; ++i)
                        MontMul(p, running[i - 1], points[i].z, running[i]);
                    Limbs inverse;
                    ModInverse(p, running[count - 1], inverse);
                    for (int i = count - 1; i >= 0; --i)
                    {
                        Limbs zi = inverse;
                        if (i > 0)
                        {
                            MontMul(p, inverse, running[i - 1], zi);
                            MontMul(p, inverse, points[i].z, inverse);
                        }
                        Limbs zi2, x, y;
                        MontMul(p, zi, zi, zi2);
                        MontMul(p, points[i].x, zi2, x);
                        MontMul(p, points[i].y, zi2, y);
                        MontMul(p, y, zi, y);
                        uint64_t (*entry)[Words] = xy[first + i / 15][i % 15];
                        for (int j = 0; j < Words; ++j)
                        {
                            entry[0][j] = x[j];
                            entry[1][j] = y[j];
                        }
                    }
                }
            }

            void Multiply(const CurveParameters& c, const Limbs& k, JacobianPoint& out) const noexcept
            {
                JacobianPoint acc{};
                for (int w = 0; w < Windows; ++w)
                {
                    const int bit = 4 * w;
                    const uint64_t digit = (k[bit / 64] >> (bit % 64)) & 15;
                    JacobianPoint entry{};
                    entry.z = c.fieldPrime.one;
                    for (uint64_t d = 0; d < 15; ++d)
                    {
                        const uint64_t mask = 0 - ((((d + 1) ^ digit) - 1) >> 63);  // all ones when d + 1 == digit
                        for (int i = 0; i < Words; ++i)
                        {
                            entry.x[i] |= xy[w][d][0][i] & mask;
                            entry.y[i] |= xy[w][d][1][i] & mask;
                        }
                    }
                    JacobianPoint sum;
                    MixedSum(c, acc, entry.x, entry.y, sum);
                    SelectPoint(sum, entry, IsZeroMask(acc.z, Words), Words);
                    SelectPoint(sum, acc, 0 - ((digit - 1) >> 63), Words);
                    acc = sum;
                }
                out = acc;
            }
        };
    }

    void BuildNamedCurve(CurveParameters& record, const char* p, const char* n, const char* b, const char* gx,
                         const char* gy, int32_t bits) noexcept
    {
        record.fieldPrime = MontgomeryModulus::FromHex(p);
        record.order = MontgomeryModulus::FromHex(n);
        record.bits = bits;
        record.byteLength = uint64_t(bits + 7) / 8;
        ToMontgomery(record.fieldPrime, LimbsFromHex(b), record.coefficientB);
        ToMontgomery(record.fieldPrime, LimbsFromHex(gx), record.generatorX);
        ToMontgomery(record.fieldPrime, LimbsFromHex(gy), record.generatorY);
        // (p + 1) / 4: p is 3 modulo 4, so adding 1 carries through the low
        // bits only as far as shifting needs; done as a plain add and shift.
        Limbs e = record.fieldPrime.limbs;
        const int k = record.fieldPrime.limbCount;
        uint64_t carry = 1;
        for (int i = 0; i < 9 && carry; ++i)
        {
            e[i] += carry;
            carry = e[i] == 0 ? 1 : 0;
        }
        for (int i = 0; i < k; ++i)
            e[i] = (e[i] >> 2) | (i + 1 < 9 ? e[i + 1] << 62 : 0);
        for (int i = k; i < 9; ++i)
            e[i] = 0;
        record.sqrtExponent = e;
    }

    const CurveParameters& GetNamedCurve(int32_t curve)
    {
        if (curve == 0)
        {
            static const CurveParameters p256 = [] {
                CurveParameters c{};
                BuildNamedCurve(c, "ffffffff00000001 0000000000000000 00000000ffffffff ffffffffffffffff",
                                "ffffffff00000000 ffffffffffffffff bce6faada7179e84 f3b9cac2fc632551",
                                "5ac635d8aa3a93e7 b3ebbd55769886bc 651d06b0cc53b0f6 3bce3c3e27d2604b",
                                "6b17d1f2e12c4247 f8bce6e563a440f2 77037d812deb33a0 f4a13945d898c296",
                                "4fe342e2fe1a7f9b 8ee7eb4a7c0f9e16 2bce33576b315ece cbb6406837bf51f5", 256);
                return c;
            }();
            return p256;
        }
        if (curve == 1)
        {
            static const CurveParameters p384 = [] {
                CurveParameters c{};
                BuildNamedCurve(c,
                                "ffffffffffffffff ffffffffffffffff ffffffffffffffff fffffffffffffffe "
                                "ffffffff00000000 00000000ffffffff",
                                "ffffffffffffffff ffffffffffffffff ffffffffffffffff c7634d81f4372ddf "
                                "581a0db248b0a77a ecec196accc52973",
                                "b3312fa7e23ee7e4 988e056be3f82d19 181d9c6efe814112 0314088f5013875a "
                                "c656398d8a2ed19d 2a85c8edd3ec2aef",
                                "aa87ca22be8b0537 8eb1c71ef320ad74 6e1d3b628ba79b98 59f741e082542a38 "
                                "5502f25dbf55296c 3a545e3872760ab7",
                                "3617de4a96262c6f 5d9e98bf9292dc29 f8f41dbd289a147c e9da3113b5f0b8c0 "
                                "0a60b1ce1d7e819d 7a431d7c90ea0e5f",
                                384);
                return c;
            }();
            return p384;
        }
        static const CurveParameters p521 = [] {
            CurveParameters c{};
            BuildNamedCurve(c,
                            "01ff ffffffffffffffff ffffffffffffffff ffffffffffffffff ffffffffffffffff "
                            "ffffffffffffffff ffffffffffffffff ffffffffffffffff ffffffffffffffff",
                            "01ff ffffffffffffffff ffffffffffffffff ffffffffffffffff fffffffffffffffa "
                            "51868783bf2f966b 7fcc0148f709a5d0 3bb5c9b8899c47ae bb6fb71e91386409",
                            "0051 953eb9618e1c9a1f 929a21a0b68540ee a2da725b99b315f3 b8b489918ef109e1 "
                            "56193951ec7e937b 1652c0bd3bb1bf07 3573df883d2c34f1 ef451fd46b503f00",
                            "00c6 858e06b70404e9cd 9e3ecb662395b442 9c648139053fb521 f828af606b4d3dba "
                            "a14b5e77efe75928 fe1dc127a2ffa8de 3348b3c1856a429b f97e7e31c2e5bd66",
                            "0118 39296a789a3bc004 5c8a5fb42c7d1bd9 98f54449579b4468 17afbd17273e662c "
                            "97ee72995ef42640 c550b9013fad0761 353c7086a272c240 88be94769fd16650",
                            521);
            return c;
        }();
        return p521;
    }

    JacobianPoint Generator(const CurveParameters& curve) noexcept
    {
        JacobianPoint g;
        g.x = curve.generatorX;
        g.y = curve.generatorY;
        g.z = curve.fieldPrime.one;
        return g;
    }

    void PointDouble(const CurveParameters& curve, const JacobianPoint& pt, JacobianPoint& out) noexcept
    {
        const MontgomeryModulus& p = curve.fieldPrime;
        Limbs delta, gamma, beta, alpha, t, u;
        MontMul(p, pt.z, pt.z, delta);
        MontMul(p, pt.y, pt.y, gamma);
        MontMul(p, pt.x, gamma, beta);
        ModSub(p, pt.x, delta, t);
        ModAdd(p, pt.x, delta, u);
        MontMul(p, t, u, alpha);
        ModAdd(p, alpha, alpha, t);
        ModAdd(p, t, alpha, alpha);

        JacobianPoint r;
        // X3 = alpha^2 - 8 beta
        MontMul(p, alpha, alpha, r.x);
        ModAdd(p, beta, beta, t);
        ModAdd(p, t, t, t);  // 4 beta
        ModAdd(p, t, t, u);  // 8 beta
        ModSub(p, r.x, u, r.x);
        // Z3 = (Y + Z)^2 - gamma - delta
        ModAdd(p, pt.y, pt.z, u);
        MontMul(p, u, u, r.z);
        ModSub(p, r.z, gamma, r.z);
        ModSub(p, r.z, delta, r.z);
        // Y3 = alpha (4 beta - X3) - 8 gamma^2
        ModSub(p, t, r.x, t);
        MontMul(p, alpha, t, r.y);
        MontMul(p, gamma, gamma, u);
        ModAdd(p, u, u, u);
        ModAdd(p, u, u, u);
        ModAdd(p, u, u, u);
        ModSub(p, r.y, u, r.y);
        out = r;
    }

    namespace
    {
        // A sum with the point at infinity is the other point: true when either is it, with out set.
        bool SumWithInfinity(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                             JacobianPoint& out) noexcept
        {
            const int k = curve.fieldPrime.limbCount;
            if (IsZeroMask(p1.z, k))
            {
                out = p2;
                return true;
            }
            if (IsZeroMask(p2.z, k))
            {
                out = p1;
                return true;
            }
            return false;
        }
    }

    void PointAdd(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                  JacobianPoint& out) noexcept
    {
        if (SumWithInfinity(curve, p1, p2, out))
            return;
        AddSelecting(curve, p1, p2, out);
    }

    void AddPublic(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                   JacobianPoint& out) noexcept
    {
        if (SumWithInfinity(curve, p1, p2, out))
            return;
        const int k = curve.fieldPrime.limbCount;
        JacobianPoint sum;
        Limbs h, r0;
        GeneralSum(curve, p1, p2, sum, h, r0);
        if (IsZeroMask(h, k))
        {
            // Equal points double; opposite ones sum to infinity.
            if (IsZeroMask(r0, k))
                PointDouble(curve, p1, out);
            else
                out = JacobianPoint{};
            return;
        }
        out = sum;
    }

    void DoubleScalarMultiplyPublic(const CurveParameters& curve, const Limbs& u1, const JacobianPoint& p,
                                    const Limbs& u2, const JacobianPoint& q, JacobianPoint& out) noexcept
    {
        // Both multiples of each point up to 15, then one chain of doublings for the two scalars
        // (Shamir's trick), four bits a window, adding nothing for a zero digit.
        JacobianPoint pTable[16], qTable[16];
        pTable[1] = p;
        qTable[1] = q;
        PointDouble(curve, p, pTable[2]);
        PointDouble(curve, q, qTable[2]);
        for (int i = 3; i < 16; ++i)
        {
            AddPublic(curve, pTable[i - 1], p, pTable[i]);
            AddPublic(curve, qTable[i - 1], q, qTable[i]);
        }
        const int k = curve.fieldPrime.limbCount;
        const int windows = (curve.bits + 3) / 4;
        JacobianPoint sum{};
        for (int w = windows - 1; w >= 0; --w)
        {
            if (!IsZeroMask(sum.z, k))
                for (int d = 0; d < 4; ++d)
                    PointDouble(curve, sum, sum);
            const int bit = 4 * w;
            const uint64_t d1 = (u1[bit / 64] >> (bit % 64)) & 15;
            const uint64_t d2 = (u2[bit / 64] >> (bit % 64)) & 15;
            if (d1 != 0)
                AddPublic(curve, sum, pTable[d1], sum);
            if (d2 != 0)
                AddPublic(curve, sum, qTable[d2], sum);
        }
        out = sum;
    }

    void CurveRightSide(const CurveParameters& curve, const Limbs& x, Limbs& out) noexcept
    {
        const MontgomeryModulus& p = curve.fieldPrime;
        Limbs x2, x3, t;
        MontMul(p, x, x, x2);
        MontMul(p, x2, x, x3);
        ModAdd(p, x, x, t);
        ModAdd(p, t, x, t);
        ModSub(p, x3, t, out);
        ModAdd(p, out, curve.coefficientB, out);
    }

    void ScalarMultiply(const CurveParameters& curve, const Limbs& k, const JacobianPoint& pt,
                        JacobianPoint& out) noexcept
    {
        // Fixed 4-bit windows, most significant first. Every window doubles four
        // times and adds one table entry, the entry for a zero digit being the
        // point at infinity; the entry is read by scanning the whole table. The
        // running sum is floor(k / 16^w) P, never equal to the entry for k <= n.
        JacobianPoint table[16];
        table[0] = JacobianPoint{};
        table[1] = pt;
        PointDouble(curve, pt, table[2]);
        for (int i = 3; i < 16; ++i)
            PointAdd(curve, table[i - 1], pt, table[i]);

        const int windows = (curve.bits + 3) / 4;
        JacobianPoint q{};
        for (int w = windows - 1; w >= 0; --w)
        {
            for (int d = 0; d < 4; ++d)
                PointDouble(curve, q, q);
            const int bit = 4 * w;
            const uint64_t digit = (k[bit / 64] >> (bit % 64)) & 15;
            JacobianPoint entry{};
            for (uint64_t i = 0; i < 16; ++i)
            {
                const uint64_t x = i ^ digit;
                const uint64_t mask = 0 - ((x - 1) >> 63);  // all ones when i == digit
                SelectPoint(entry, table[i], mask, curve.fieldPrime.limbCount);
            }
            AddDistinct(curve, q, entry, q);
        }
        out = q;
    }

    void AffineCoordinates(const CurveParameters& curve, const JacobianPoint& pt, Limbs& x, Limbs& y) noexcept
    {
        const MontgomeryModulus& p = curve.fieldPrime;
        Limbs zi, zi2, t;
        ModInverse(p, pt.z, zi);
        MontMul(p, zi, zi, zi2);
        MontMul(p, pt.x, zi2, t);
        FromMontgomery(p, t, x);
        MontMul(p, pt.y, zi2, t);
        MontMul(p, t, zi, t);
        FromMontgomery(p, t, y);
    }
}

namespace browser::crypto
{
    void BaseMultiply(const CurveParameters& curve, const Limbs& k, JacobianPoint& out) noexcept
    {
        if (curve.bits == 256)
        {
            static const GeneratorTable<4, 64>* const table = [&] {
                static GeneratorTable<4, 64> t;
                t.Build(curve);
                return &t;
            }();
            table->Multiply(curve, k, out);
        }
        else if (curve.bits == 384)
        {
            static const GeneratorTable<6, 96>* const table = [&] {
                static GeneratorTable<6, 96> t;
                t.Build(curve);
                return &t;
            }();
            table->Multiply(curve, k, out);
        }
        else
        {
            static const GeneratorTable<9, 131>* const table = [&] {
                static GeneratorTable<9, 131> t;
                t.Build(curve);
                return &t;
            }();
            table->Multiply(curve, k, out);
        }
    }
}
