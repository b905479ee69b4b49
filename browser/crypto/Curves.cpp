#include "browser/crypto/EC.h"
#include "browser/crypto/ECField.h"

#include <immintrin.h>
#include <type_traits>

namespace browser::crypto
{
    namespace
    {
        // The group's formulas once, over any field of ECField.h: P-256 runs them on its inline
        // four-word field, P-521 on its 58-bit limbs, P-384 on the Limbs record.
        template <typename F>
        struct Point
        {
            typename F::Element x, y, z;
        };

        template <typename F>
        Point<F> FromJacobian(const F& f, const JacobianPoint& p) noexcept
        {
            return Point<F>{f.FromLimbs(p.x), f.FromLimbs(p.y), f.FromLimbs(p.z)};
        }

        template <typename F>
        JacobianPoint ToJacobian(const F& f, const Point<F>& p) noexcept
        {
            return JacobianPoint{f.ToLimbs(p.x), f.ToLimbs(p.y), f.ToLimbs(p.z)};
        }

        template <typename F>
        void SelectPoint(const F& f, Point<F>& value, const Point<F>& other, uint64_t mask) noexcept
        {
            f.Select(value.x, other.x, mask);
            f.Select(value.y, other.y, mask);
            f.Select(value.z, other.z, mask);
        }

        // The entry whose index equals wanted, or all zeros when none does: every entry read and
        // masked, two words a lane, their sum by OR (at most one mask is set).
        template <typename Entry>
        Entry ScanTable(const Entry* table, int count, uint64_t wanted) noexcept
        {
            static_assert(sizeof(Entry) % 8 == 0);
            constexpr int Words = int(sizeof(Entry) / 8), Pairs = Words / 2;
            __m128i lanes[Pairs];
            for (int p = 0; p < Pairs; ++p)
                lanes[p] = _mm_setzero_si128();
            uint64_t last = 0;
            for (int i = 0; i < count; ++i)
            {
                const uint64_t x = uint64_t(i) ^ wanted;
                const uint64_t mask = ((x | (0 - x)) >> 63) - 1;  // all ones when i == wanted
                const __m128i m = _mm_set1_epi64x(int64_t(mask));
                const uint64_t* words = reinterpret_cast<const uint64_t*>(table + i);
#pragma GCC unroll 16
                for (int p = 0; p < Pairs; ++p)
                    lanes[p] = _mm_or_si128(lanes[p], _mm_and_si128(m, _mm_loadu_si128(
                                                                         reinterpret_cast<const __m128i*>(words + 2 * p))));
                if constexpr (Words % 2 != 0)
                    last |= words[Words - 1] & mask;
            }
            Entry out;
            uint64_t* words = reinterpret_cast<uint64_t*>(&out);
#pragma GCC unroll 16
            for (int p = 0; p < Pairs; ++p)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * p), lanes[p]);
            if constexpr (Words % 2 != 0)
                words[Words - 1] = last;
            return out;
        }

        // Calls body with the field of the curve's prime.
        template <typename Body>
        void WithField(const CurveParameters& c, Body&& body)
        {
            if (c.fieldPrime.knownPrime == 1)
            {
                if (detail::UseP256Mulx())
                    body(detail::P256MulxField(c.fieldPrime));
                else
                    body(detail::P256Field(c.fieldPrime));
            }
            else if (c.fieldPrime.knownPrime == 3)
                body(detail::P521Field(c.fieldPrime));
            else
                body(detail::GenericField(c.fieldPrime));
        }

        template <typename F>
        void Double(const F& f, const Point<F>& pt, Point<F>& out) noexcept
        {
            typename F::Element delta, gamma, beta, alpha, t, u;
            f.Sqr(pt.z, delta);
            f.Sqr(pt.y, gamma);
            f.Mul(pt.x, gamma, beta);
            f.Sub(pt.x, delta, t);
            f.Add(pt.x, delta, u);
            f.Mul(t, u, alpha);
            f.Add(alpha, alpha, t);
            f.Add(t, alpha, alpha);

            Point<F> r;
            // X3 = alpha^2 - 8 beta
            f.Sqr(alpha, r.x);
            f.Add(beta, beta, t);
            f.Add(t, t, t);  // 4 beta
            f.Add(t, t, u);  // 8 beta
            f.Sub(r.x, u, r.x);
            // Z3 = (Y + Z)^2 - gamma - delta
            f.Add(pt.y, pt.z, u);
            f.Sqr(u, r.z);
            f.Sub(r.z, gamma, r.z);
            f.Sub(r.z, delta, r.z);
            // Y3 = alpha (4 beta - X3) - 8 gamma^2
            f.Sub(t, r.x, t);
            f.Mul(alpha, t, r.y);
            f.Sqr(gamma, u);
            f.Add(u, u, u);
            f.Add(u, u, u);
            f.Add(u, u, u);
            f.Sub(r.y, u, r.y);
            out = r;
        }

        // The sum's X and Y from the general and mixed formulas' r, J, V and the first point's
        // S1: X3 = r^2 - J - 2V, Y3 = r (V - X3) - 2 S1 J.
        template <typename F>
        void FinishSum(const F& f, const typename F::Element& r, const typename F::Element& j,
                       const typename F::Element& v, const typename F::Element& s1, Point<F>& sum) noexcept
        {
            typename F::Element t;
            f.Sqr(r, sum.x);
            f.Sub(sum.x, j, sum.x);
            f.Sub(sum.x, v, sum.x);
            f.Sub(sum.x, v, sum.x);
            f.Sub(v, sum.x, t);
            f.Mul(r, t, sum.y);
            f.Mul(s1, j, t);
            f.Add(t, t, t);
            f.Sub(sum.y, t, sum.y);
        }

        // The sum by the general formulas, which hold unless a point is at
        // infinity or the points are equal or opposite: then h (and, for equal
        // points, r0) is zero.
        template <typename F>
        void GeneralSum(const F& f, const Point<F>& p1, const Point<F>& p2, Point<F>& sum,
                        typename F::Element& h, typename F::Element& r0) noexcept
        {
            typename F::Element z1z1, z2z2, u1, u2, s1, s2, t;
            f.Sqr(p1.z, z1z1);
            f.Sqr(p2.z, z2z2);
            f.Mul(p1.x, z2z2, u1);
            f.Mul(p2.x, z1z1, u2);
            f.Mul(p1.y, p2.z, t);
            f.Mul(t, z2z2, s1);
            f.Mul(p2.y, p1.z, t);
            f.Mul(t, z1z1, s2);
            f.Sub(u2, u1, h);
            f.Sub(s2, s1, r0);

            typename F::Element r, i, j, v;
            f.Add(r0, r0, r);
            f.Add(h, h, t);
            f.Sqr(t, i);
            f.Mul(h, i, j);
            f.Mul(u1, i, v);
            FinishSum(f, r, j, v, s1, sum);
            f.Add(p1.z, p2.z, t);
            f.Sqr(t, t);
            f.Sub(t, z1z1, t);
            f.Sub(t, z2z2, t);
            f.Mul(t, h, sum.z);
        }

        // The general sum with every special case (either point at infinity,
        // equal points) chosen by masks after computing all of them, so the
        // steps taken never depend on the points.
        template <typename F>
        void AddSelecting(const F& f, const Point<F>& p1, const Point<F>& p2, Point<F>& out) noexcept
        {
            Point<F> sum;
            typename F::Element h, r0;
            GeneralSum(f, p1, p2, sum, h, r0);
            Point<F> twice;
            Double(f, p1, twice);

            const uint64_t z1Zero = f.IsZeroMask(p1.z);
            const uint64_t z2Zero = f.IsZeroMask(p2.z);
            const uint64_t same = f.IsZeroMask(h) & f.IsZeroMask(r0) & ~z1Zero & ~z2Zero;
            SelectPoint(f, sum, twice, same);
            SelectPoint(f, sum, p1, z2Zero);
            SelectPoint(f, sum, p2, z1Zero);
            out = sum;
        }

        // The sum when the points can only be equal if one of them is at infinity (the running
        // sums of a scalar multiplication by k <= n): only the infinity cases are chosen by
        // masks; opposite points give Z = 0 from the general formulas themselves.
        template <typename F>
        void AddDistinct(const F& f, const Point<F>& p1, const Point<F>& p2, Point<F>& out) noexcept
        {
            Point<F> sum;
            typename F::Element h, r0;
            GeneralSum(f, p1, p2, sum, h, r0);
            SelectPoint(f, sum, p1, f.IsZeroMask(p2.z));
            SelectPoint(f, sum, p2, f.IsZeroMask(p1.z));
            out = sum;
        }

        // p1 + (x2, y2) for an affine point (Montgomery form) by the mixed formulas (Z2 = 1),
        // which hold when p1 is neither at infinity nor equal to the other point.
        template <typename F>
        void MixedSum(const F& f, const Point<F>& p1, const typename F::Element& x2, const typename F::Element& y2,
                      Point<F>& out) noexcept
        {
            typename F::Element z1z1, u2, s2, h, hh, i, j, r, v, t;
            f.Sqr(p1.z, z1z1);
            f.Mul(x2, z1z1, u2);
            f.Mul(y2, p1.z, t);
            f.Mul(t, z1z1, s2);
            f.Sub(u2, p1.x, h);
            f.Sqr(h, hh);
            f.Add(hh, hh, i);
            f.Add(i, i, i);
            f.Mul(h, i, j);
            f.Sub(s2, p1.y, r);
            f.Add(r, r, r);
            f.Mul(p1.x, i, v);
            Point<F> sum;
            FinishSum(f, r, j, v, p1.y, sum);
            f.Add(p1.z, h, t);
            f.Sqr(t, t);
            f.Sub(t, z1z1, t);
            f.Sub(t, hh, sum.z);
            out = sum;
        }

        // A sum with the point at infinity is the other point: true when either is it, with out set.
        template <typename F>
        bool SumWithInfinity(const F& f, const Point<F>& p1, const Point<F>& p2, Point<F>& out) noexcept
        {
            if (f.IsZeroMask(p1.z))
            {
                out = p2;
                return true;
            }
            if (f.IsZeroMask(p2.z))
            {
                out = p1;
                return true;
            }
            return false;
        }

        template <typename F>
        void SumPublic(const F& f, const Point<F>& p1, const Point<F>& p2, Point<F>& out) noexcept
        {
            if (SumWithInfinity(f, p1, p2, out))
                return;
            Point<F> sum;
            typename F::Element h, r0;
            GeneralSum(f, p1, p2, sum, h, r0);
            if (f.IsZeroMask(h))
            {
                // Equal points double; opposite ones sum to infinity.
                if (f.IsZeroMask(r0))
                    Double(f, p1, out);
                else
                    out = Point<F>{};
                return;
            }
            out = sum;
        }

        // a^(p-2), the inverse in Montgomery form.
        template <typename F>
        void Invert(const F& f, const CurveParameters& c, const typename F::Element& a,
                    typename F::Element& out) noexcept
        {
            Limbs e = c.fieldPrime.limbs;
            e[0] -= 2;  // the three primes' low words are at least 2: no borrow
            FieldPower(f, a, e, out);
        }

        // x^(2^count) times then: a step of the inversion chains.
        template <typename F>
        typename F::Element SquaresThenProduct(const F& f, const typename F::Element& x, int count,
                                               const typename F::Element& then) noexcept
        {
            typename F::Element r = x;
            for (int i = 0; i < count; ++i)
                f.Sqr(r, r);
            f.Mul(r, then, r);
            return r;
        }

        // a^(p-2) for P-256 by a fixed chain (255 squares, 12 products instead of the windows'
        // 47): p - 2 reads, from the top, 32 ones, 31 zeros, a one, 96 zeros, 94 ones, 0, 1.
        template <bool Mulx>
        void Invert(const detail::P256FieldOf<Mulx>& f, const CurveParameters&, const detail::P256Element& a,
                    detail::P256Element& out) noexcept
        {
            using E = detail::P256Element;
            const auto shifted = [&](const E& x, int count, const E& then) {
                return SquaresThenProduct(f, x, count, then);
            };
            // xn is a^(2^n - 1), n ones.
            const E x2 = shifted(a, 1, a);
            const E x3 = shifted(x2, 1, a);
            const E x6 = shifted(x3, 3, x3);
            const E x12 = shifted(x6, 6, x6);
            const E x15 = shifted(x12, 3, x3);
            const E x30 = shifted(x15, 15, x15);
            const E x32 = shifted(x30, 2, x2);
            E t = shifted(x32, 32, a);
            t = shifted(t, 128, x32);
            t = shifted(t, 32, x32);
            t = shifted(t, 30, x30);
            out = shifted(t, 2, a);
        }

        // a^(p-2) for P-521: p - 2 is 519 ones, a zero and a one, so a^(2^519 - 1) by doubling
        // runs of ones (520 squares, 13 products instead of the windows' 130).
        inline void Invert(const detail::P521Field& f, const CurveParameters&, const detail::P521Element& a,
                           detail::P521Element& out) noexcept
        {
            using E = detail::P521Element;
            const auto shifted = [&](const E& x, int count, const E& then) {
                return SquaresThenProduct(f, x, count, then);
            };
            // xn is a^(2^n - 1).
            const E x2 = shifted(a, 1, a);
            const E x3 = shifted(x2, 1, a);
            const E x4 = shifted(x2, 2, x2);
            const E x7 = shifted(x4, 3, x3);
            E x = shifted(x4, 4, x4);  // x8
            for (int n = 8; n < 512; n *= 2)
                x = shifted(x, n, x);
            x = shifted(x, 7, x7);  // x519
            out = shifted(x, 2, a);
        }

        template <typename F>
        void Affine(const F& f, const CurveParameters& c, const Point<F>& pt, Limbs& x, Limbs& y) noexcept
        {
            typename F::Element zi, zi2, t, u;
            Invert(f, c, pt.z, zi);
            f.Sqr(zi, zi2);
            Limbs one{};
            one[0] = 1;
            const typename F::Element plainOne = f.FromLimbs(one);
            f.Mul(pt.x, zi2, t);
            f.Mul(t, plainOne, u);
            x = f.ToLimbs(u);
            f.Mul(pt.y, zi2, t);
            f.Mul(t, zi, t);
            f.Mul(t, plainOne, u);
            y = f.ToLimbs(u);
        }

        // The signed 5-bit digit of window w of k (Booth's recoding): bits 5w-1 to 5w+4 read as
        // b(5w-1) + b(5w) + 2 b(5w+1) + 4 b(5w+2) + 8 b(5w+3) - 16 b(5w+4), from -16 to 16; the
        // windows' digits times 32^w sum to k. Returns the digit's size and sets negative to all
        // ones when it is below zero, by arithmetic alone.
        inline uint64_t SignedDigit(const Limbs& k, int w, uint64_t& negative) noexcept
        {
            const int low = 5 * w - 1;
            uint64_t six;
            if (low < 0)
                six = (k[0] << 1) & 63;
            else
            {
                six = k[low / 64] >> (low % 64);
                if (low % 64 > 58 && low / 64 + 1 < 9)
                    six |= k[low / 64 + 1] << (64 - low % 64);
                six &= 63;
            }
            negative = 0 - (six >> 5);
            const uint64_t m = (six + 1) >> 1;  // from 0 to 32; 32 - m is the size of a negative digit
            return m ^ (negative & (m ^ (32 - m)));
        }

        // Signed 5-bit windows, most significant first: every window doubles five times and adds
        // d P for a digit d from -16 to 16, the entry |d| P read by scanning the whole table and
        // its Y negated by a mask, the entry for a zero digit being the point at infinity. Above
        // the last window the running sum is a multiple of P far below n, so it never equals the
        // entry; the last window's sum may (k = 2d, or k = n + 2d), and chooses the doubling.
        template <typename F>
        void Multiply(const F& f, const CurveParameters& c, const Limbs& k, const Point<F>& pt, Point<F>& out) noexcept
        {
            // Even multiples by doubling, odd ones by adding P to the even one below, which on a
            // curve of prime order far above 16 is neither P nor -P.
            Point<F> table[17];
            table[0] = Point<F>{};
            table[1] = pt;
            for (int i = 2; i < 17; ++i)
            {
                if (i % 2 == 0)
                    Double(f, table[i / 2], table[i]);
                else
                    AddDistinct(f, table[i - 1], pt, table[i]);
            }

            const auto entryOf = [&](int w) {
                uint64_t negative;
                const uint64_t size = SignedDigit(k, w, negative);
                // Entry 0, the point at infinity, is all zeros: where it is chosen, nothing is.
                Point<F> entry{};
                if constexpr (std::is_same_v<F, detail::GenericField>)
                {
                    // The record's elements use only limbCount of their nine words: selects over
                    // those alone read less than a scan of whole records.
                    for (uint64_t i = 1; i < 17; ++i)
                    {
                        const uint64_t x = i ^ size;
                        SelectPoint(f, entry, table[i], 0 - ((x - 1) >> 63));  // all ones when i == size
                    }
                }
                else
                    entry = ScanTable(table + 1, 16, size - 1);
                typename F::Element minusY;
                f.Sub(typename F::Element{}, entry.y, minusY);
                f.Select(entry.y, minusY, negative);
                return entry;
            };

            // The top window's sign bit lies above the scalar's bits, so its digit is not negative.
            const int windows = c.bits / 5 + 1;
            Point<F> q = entryOf(windows - 1);
            for (int w = windows - 2; w >= 0; --w)
            {
                for (int d = 0; d < 5; ++d)
                    Double(f, q, q);
                const Point<F> entry = entryOf(w);
                if (w > 0)
                    AddDistinct(f, q, entry, q);
                else
                    AddSelecting(f, q, entry, q);
            }
            out = q;
        }

        // Both multiples of each point up to 15, then one chain of doublings for the two scalars
        // (Shamir's trick), four bits a window, adding nothing for a zero digit.
        template <typename F>
        void DoubleMultiplyPublic(const F& f, const CurveParameters& c, const Limbs& u1, const Point<F>& p,
                                  const Limbs& u2, const Point<F>& q, Point<F>& out) noexcept
        {
            // A zero u1 (verification's u2 Q alone) needs no table of P.
            uint64_t u1Words = 0;
            for (int i = 0; i < 9; ++i)
                u1Words |= u1[i];
            Point<F> pTable[16], qTable[16];
            pTable[1] = p;
            qTable[1] = q;
            Double(f, q, qTable[2]);
            for (int i = 3; i < 16; ++i)
                SumPublic(f, qTable[i - 1], q, qTable[i]);
            if (u1Words != 0)
            {
                Double(f, p, pTable[2]);
                for (int i = 3; i < 16; ++i)
                    SumPublic(f, pTable[i - 1], p, pTable[i]);
            }
            const int windows = (c.bits + 3) / 4;
            Point<F> sum{};
            for (int w = windows - 1; w >= 0; --w)
            {
                if (!f.IsZeroMask(sum.z))
                    for (int d = 0; d < 4; ++d)
                        Double(f, sum, sum);
                const int bit = 4 * w;
                const uint64_t d1 = (u1[bit / 64] >> (bit % 64)) & 15;
                const uint64_t d2 = (u2[bit / 64] >> (bit % 64)) & 15;
                if (d1 != 0)
                    SumPublic(f, sum, pTable[d1], sum);
                if (d2 != 0)
                    SumPublic(f, sum, qTable[d2], sum);
            }
            out = sum;
        }

        // d * 16^w * G for every window w and digit d from 1 to 15, affine in Montgomery form:
        // the generator's multiples need no doublings.
        template <typename F, int Windows>
        struct GeneratorTable
        {
            struct Entry
            {
                typename F::Element x, y;
            };
            Entry entries[Windows][15];

            void Build(const F& f, const CurveParameters& c) noexcept
            {
                Point<F> base = FromJacobian(f, Generator(c));
                // Four windows' sixty points share one inversion of their Z: running products,
                // then back.
                constexpr int Batch = 4;
                Point<F> points[Batch * 15];
                typename F::Element running[Batch * 15];
                for (int first = 0; first < Windows; first += Batch)
                {
                    const int windows = Windows - first < Batch ? Windows - first : Batch;
                    const int count = 15 * windows;
                    for (int w = 0; w < windows; ++w)
                    {
                        Point<F>* row = points + 15 * w;
                        row[0] = base;
                        for (int d = 1; d < 15; ++d)
                            SumPublic(f, row[d - 1], base, row[d]);
                        SumPublic(f, row[14], base, base);
                    }
                    running[0] = points[0].z;
                    for (int i = 1; i < count; ++i)
                        f.Mul(running[i - 1], points[i].z, running[i]);
                    typename F::Element inverse;
                    Invert(f, c, running[count - 1], inverse);
                    for (int i = count - 1; i >= 0; --i)
                    {
                        typename F::Element zi = inverse;
                        if (i > 0)
                        {
                            f.Mul(inverse, running[i - 1], zi);
                            f.Mul(inverse, points[i].z, inverse);
                        }
                        typename F::Element zi2, y;
                        f.Sqr(zi, zi2);
                        Entry& entry = entries[first + i / 15][i % 15];
                        f.Mul(points[i].x, zi2, entry.x);
                        f.Mul(points[i].y, zi2, y);
                        f.Mul(y, zi, entry.y);
                    }
                }
            }

            // One mixed addition a 4-bit digit, each entry read by scanning all fifteen of its window
            // (none matches a zero digit, whose sum is then dropped).
            void Multiply(const F& f, const Limbs& k, Point<F>& out) const noexcept
            {
                Point<F> acc{};
                for (int w = 0; w < Windows; ++w)
                {
                    const int bit = 4 * w;
                    const uint64_t digit = (k[bit / 64] >> (bit % 64)) & 15;
                    const Entry chosen = ScanTable(entries[w], 15, digit - 1);
                    Point<F> entry{chosen.x, chosen.y, f.One()};
                    Point<F> sum;
                    MixedSum(f, acc, entry.x, entry.y, sum);
                    SelectPoint(f, sum, entry, f.IsZeroMask(acc.z));
                    SelectPoint(f, sum, acc, 0 - ((digit - 1) >> 63));
                    acc = sum;
                }
                out = acc;
            }
        };

        template <typename F, int Windows>
        const GeneratorTable<F, Windows>& TableOf(const F& f, const CurveParameters& c)
        {
            static const GeneratorTable<F, Windows>* const table = [&] {
                static GeneratorTable<F, Windows> t;
                t.Build(f, c);
                return &t;
            }();
            return *table;
        }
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

    void PointDouble(const CurveParameters& curve, const JacobianPoint& p, JacobianPoint& out) noexcept
    {
        WithField(curve, [&](const auto& f) {
            auto r = FromJacobian(f, p);
            Double(f, r, r);
            out = ToJacobian(f, r);
        });
    }

    void PointAdd(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                  JacobianPoint& out) noexcept
    {
        WithField(curve, [&](const auto& f) {
            const auto a = FromJacobian(f, p1), b = FromJacobian(f, p2);
            auto r = a;
            if (!SumWithInfinity(f, a, b, r))
                AddSelecting(f, a, b, r);
            out = ToJacobian(f, r);
        });
    }

    void AddPublic(const CurveParameters& curve, const JacobianPoint& p1, const JacobianPoint& p2,
                   JacobianPoint& out) noexcept
    {
        WithField(curve, [&](const auto& f) {
            auto r = FromJacobian(f, p1);
            SumPublic(f, r, FromJacobian(f, p2), r);
            out = ToJacobian(f, r);
        });
    }

    void DoubleScalarMultiplyPublic(const CurveParameters& curve, const Limbs& u1, const JacobianPoint& p,
                                    const Limbs& u2, const JacobianPoint& q, JacobianPoint& out) noexcept
    {
        WithField(curve, [&](const auto& f) {
            auto r = FromJacobian(f, p);
            DoubleMultiplyPublic(f, curve, u1, r, u2, FromJacobian(f, q), r);
            out = ToJacobian(f, r);
        });
    }

    void VerifyMultiplyPublic(const CurveParameters& curve, const Limbs& u1, const Limbs& u2, const JacobianPoint& q,
                              JacobianPoint& out) noexcept
    {
        JacobianPoint a, b;
        BaseMultiply(curve, u1, a);
        DoubleScalarMultiplyPublic(curve, Limbs{}, q, u2, q, b);
        AddPublic(curve, a, b, out);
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
        WithField(curve, [&](const auto& f) {
            auto r = FromJacobian(f, pt);
            Multiply(f, curve, k, r, r);
            out = ToJacobian(f, r);
        });
    }

    void AffineCoordinates(const CurveParameters& curve, const JacobianPoint& pt, Limbs& x, Limbs& y) noexcept
    {
        WithField(curve, [&](const auto& f) { Affine(f, curve, FromJacobian(f, pt), x, y); });
    }

    void BaseMultiply(const CurveParameters& curve, const Limbs& k, JacobianPoint& out) noexcept
    {
        if (curve.bits == 256)
        {
            const auto multiply = [&](const auto& f) {
                using F = std::decay_t<decltype(f)>;
                Point<F> r;
                TableOf<F, 64>(f, curve).Multiply(f, k, r);
                out = ToJacobian(f, r);
            };
            if (detail::UseP256Mulx())
                multiply(detail::P256MulxField(curve.fieldPrime));
            else
                multiply(detail::P256Field(curve.fieldPrime));
        }
        else if (curve.bits == 384)
        {
            const detail::GenericField f(curve.fieldPrime);
            Point<detail::GenericField> r;
            TableOf<detail::GenericField, 96>(f, curve).Multiply(f, k, r);
            out = ToJacobian(f, r);
        }
        else
        {
            const detail::P521Field f(curve.fieldPrime);
            Point<detail::P521Field> r;
            TableOf<detail::P521Field, 131>(f, curve).Multiply(f, k, r);
            out = ToJacobian(f, r);
        }
    }
}
