// The executor and its interpreter of the internal code (one loop: every
// opcode with its checks; SIMD instructions are not run yet and trap).

#include "javascript/wasm/Executor.h"

#include "core/Exception.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace javascript::wasm
{
    // Uses the code as a subscript, so the order of the list must match the numbering of the trap
    // codes. Zero, negative numbers and codes above 15 give the empty string instead of reading
    // outside the list.
    const char* TrapMessage(int code) noexcept
    {
        static const char* const Messages[] = {
            "",
            "unreachable",
            "memory access out of bounds",
            "table index is out of bounds",
            "divide by zero",
            "integer overflow",
            "invalid conversion to integer",
            "null function or function signature mismatch",
            "indirect call signature mismatch",
            "dereferencing a null pointer",
            "data segment out of bounds",
            "element segment out of bounds",
            "call stack exhausted",
            "unaligned atomic",
            "expected shared memory",
            "Atomics.wait cannot be called in this context",
        };
        return code >= 1 && code <= 15 ? Messages[code] : "";
    }

    namespace
    {
        // Values live in 64-bit slots. These helpers view a slot as a narrower or floating type:
        // the 32-bit forms take the low half and ignore the upper one, and bit_cast keeps the bit
        // pattern instead of converting the number.
        inline uint32_t LowU32(uint64_t v) { return static_cast<uint32_t>(v); }
        inline int32_t LowS32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
        inline float AsF32(uint64_t v) { return std::bit_cast<float>(static_cast<uint32_t>(v)); }
        inline double AsF64(uint64_t v) { return std::bit_cast<double>(v); }
        // Widening the unsigned bits leaves the upper half of the slot zero, the form in which Run
        // stores 32-bit results.
        inline uint64_t FromF32(float f) { return std::bit_cast<uint32_t>(f); }
        inline uint64_t FromF64(double d) { return std::bit_cast<uint64_t>(d); }

        // The ten integer comparisons eq, ne, lt_s, lt_u, gt_s, gt_u, le_s, le_u, ge_s, ge_u.
        template <typename U>
        bool CompareIntegers(uint32_t which, U a, U b)
        {
            using S = std::make_signed_t<U>;
            // The operands arrive unsigned and are reinterpreted for the signed cases. With a =
            // 0xFFFFFFFF and b = 1, case 2 compares -1 < 1 and holds, while case 3 compares
            // 4294967295 < 1 and does not.
            const S sa = static_cast<S>(a);
            const S sb = static_cast<S>(b);
            switch (which)
            {
            case 0: return a == b;
            case 1: return a != b;
            case 2: return sa < sb;
            case 3: return a < b;
            case 4: return sa > sb;
            case 5: return a > b;
            case 6: return sa <= sb;
            case 7: return a <= b;
            case 8: return sa >= sb;
            default: return a >= b;
            }
        }

        bool Compare32(uint32_t which, uint32_t a, uint32_t b) { return CompareIntegers<uint32_t>(which, a, b); }
        bool Compare64(uint32_t which, uint64_t a, uint64_t b) { return CompareIntegers<uint64_t>(which, a, b); }

        // Integer binary operations in the order add .. rotr; a trap code or 0.
        template <typename U, typename S>
        int IntegerBinary(uint32_t which, U a, U b, U& r)
        {
            // Selectors 0 to 14 are add, sub, mul, div_s, div_u, rem_s, rem_u, and, or, xor, shl,
            // shr_s, shr_u, rotl, rotr. Add, subtract and multiply work on the unsigned type so
            // that they wrap. On a trap r is left unwritten, so a caller must test the returned
            // code before reading it.
            constexpr unsigned Bits = sizeof(U) * 8;
            const S sa = static_cast<S>(a);
            const S sb = static_cast<S>(b);
            switch (which)
            {
            case 0: r = a + b; return 0;
            case 1: r = a - b; return 0;
            case 2: r = a * b; return 0;
            case 3:
                if (b == 0)
                    return TrapDivideByZero;
                // The lowest value divided by -1 has no representable quotient: for 32 bits,
                // -2147483648 / -1 would be 2147483648. In C++ that division is undefined, so it
                // must be caught before it is made.
                if (sa == static_cast<S>(U(1) << (Bits - 1)) && sb == -1)
                    return TrapIntegerOverflow;
                r = static_cast<U>(sa / sb);
                return 0;
            case 4:
                if (b == 0)
                    return TrapDivideByZero;
                r = a / b;
                return 0;
            case 5:
                if (b == 0)
                    return TrapDivideByZero;
                // The remainder by -1 is mathematically 0, also for the lowest value, where the
                // C++ operator would be undefined. Unlike the division, this case does not trap.
                r = sb == -1 ? 0 : static_cast<U>(sa % sb);
                return 0;
            case 6:
                if (b == 0)
                    return TrapDivideByZero;
                r = a % b;
                return 0;
            case 7: r = a & b; return 0;
            case 8: r = a | b; return 0;
            case 9: r = a ^ b; return 0;
            // Counts are taken modulo the width, which WebAssembly requires and which also keeps
            // the C++ shift defined: a 32-bit shift by 33 shifts by 1.
            case 10: r = a << (b & (Bits - 1)); return 0;
            case 11: r = static_cast<U>(sa >> (b & (Bits - 1))); return 0;
            case 12: r = a >> (b & (Bits - 1)); return 0;
            case 13: r = std::rotl(a, static_cast<int>(b & (Bits - 1))); return 0;
            default: r = std::rotr(a, static_cast<int>(b & (Bits - 1))); return 0;
            }
        }

        // Rounding that keeps a NaN quiet: the sum of a NaN with itself is the
        // quieted NaN, where an inlined ceil or floor would pass a signalling
        // one through.
        template <typename F>
        F Round(uint32_t which, F x)
        {
            if (x != x)
                return x + x;
            switch (which)
            {
            case 0: return std::ceil(x);
            case 1: return std::floor(x);
            case 2: return std::trunc(x);
            // nearbyint follows the current rounding mode; in the default one ties go to the even
            // neighbour, so 2.5 gives 2 and 3.5 gives 4.
            default: return std::nearbyint(x);
            }
        }

        template <typename F>
        F Min(F a, F b)
        {
            // A NaN in either operand must reach the result. The comparison below would be false
            // for it and simply pick b, so the sum is used to produce a quiet NaN.
            if (a != a || b != b)
                return a + b;
            // The two zeros compare equal, so the sign bit decides: the minimum of +0 and -0 is -0
            // in either order.
            if (a == 0 && b == 0)
                return std::signbit(a) ? a : b;
            return a < b ? a : b;
        }

        template <typename F>
        F Max(F a, F b)
        {
            if (a != a || b != b)
                return a + b;
            // The mirror of Min: if a is the negative zero the answer is b, so +0 wins whenever
            // one of the two is positive.
            if (a == 0 && b == 0)
                return std::signbit(a) ? b : a;
            return a > b ? a : b;
        }

        // Float operations in the order abs .. copysign (163..176 less 163).
        template <typename F>
        F FloatOperation(uint32_t which, F a, F b)
        {
            // Serves both widths, with the opcode's offset in its group as selector. Offsets 0, 1
            // and 13 (abs, neg, copysign) are done by Run on the raw bits and do not come here.
            // The unary cases ignore b.
            switch (which)
            {
            case 2: return Round<F>(0, a);
            case 3: return Round<F>(1, a);
            case 4: return Round<F>(2, a);
            case 5: return Round<F>(3, a);
            case 6: return std::sqrt(a);
            case 7: return a + b;
            case 8: return a - b;
            case 9: return a * b;
            case 10: return a / b;
            case 11: return Min(a, b);
            case 12: return Max(a, b);
            default: return a;
            }
        }

        template <typename F>
        bool FloatCompare(uint32_t which, F a, F b)
        {
            // C++ comparisons already behave as WebAssembly asks for NaN: ne is true and the other
            // five are false.
            switch (which)
            {
            case 0: return a == b;
            case 1: return a != b;
            case 2: return a < b;
            case 3: return a > b;
            case 4: return a <= b;
            default: return a >= b;
            }
        }

        uint64_t F64ToU64(double d)
        {
            // A direct cast through int64_t covers values below 2^63. Above that, 2^63 is
            // subtracted first, which is exact for a double in this range, and added back as an
            // integer: 2^63 + 2048 becomes 2048, then 2^63 + 2048. The caller must have
            // established that d lies above -1 and below 2^64.
            constexpr double Two63 = 9223372036854775808.0;
            if (d >= Two63)
                return static_cast<uint64_t>(static_cast<int64_t>(d - Two63)) + (uint64_t(1) << 63);
            return static_cast<uint64_t>(static_cast<int64_t>(d));
        }

        // Float-to-integer truncations 203..210 (trapping) and 211..218
        // (saturating), by their offset 0..7: i32_s/u from f32, from f64,
        // i64_s/u from f32, from f64.
        int Truncate(uint32_t which, bool saturating, uint64_t source, uint64_t& result)
        {
            // The three choices are bits of the offset: bit 0 unsigned, bit 1 a double source, bit
            // 2 a 64-bit result. Offset 3 is i32 unsigned from f64. A float source is widened to
            // double, which is exact, so one set of bounds serves both.
            const bool fromF32 = (which & 2) == 0;
            const bool isUnsigned = (which & 1) != 0;
            const bool to64 = which >= 4;
            const double d = fromF32 ? static_cast<double>(AsF32(source)) : AsF64(source);
            // NaN has no integer value. It is tested first because the range comparisons below are
            // false for it and would let it reach an undefined cast.
            if (d != d)
            {
                if (!saturating)
                    return TrapInvalidConversion;
                result = 0;
                return 0;
            }
            double low;
            double high;
            bool lowInclusive = false;
            if (!to64)
            {
                // The limits are exclusive and lie one beyond the integer range, because the
                // fraction is dropped: -2147483648.9 truncates to -2147483648 and is accepted, and
                // for unsigned results -0.9 becomes 0.
                low = isUnsigned ? -1.0 : -2147483649.0;
                high = isUnsigned ? 4294967296.0 : 2147483648.0;
            }
            else
            {
                // A double cannot represent -2^63 - 1, so the signed 64-bit lower limit is -2^63
                // itself and has to count as inside the range, hence lowInclusive.
                low = isUnsigned ? -1.0 : -9223372036854775808.0;
                high = isUnsigned ? 18446744073709551616.0 : 9223372036854775808.0;
                lowInclusive = !isUnsigned;
            }
            const bool belowRange = lowInclusive ? d < low : d <= low;
            if (belowRange || d >= high)
            {
                if (!saturating)
                    return TrapIntegerOverflow;
                // Out of range, a saturating form gives the nearest end: signed i32 from 1e10
                // yields 0x7FFFFFFF and from -1e10 yields 0x80000000. An unsigned form yields 0 at
                // the low end.
                if (belowRange)
                    result = to64 ? (isUnsigned ? 0 : uint64_t(1) << 63) : (isUnsigned ? 0 : 0x80000000u);
                else
                    result = to64 ? (isUnsigned ? ~uint64_t(0) : (uint64_t(1) << 63) - 1)
                                  : (isUnsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu);
                return 0;
            }
            // The unsigned 32-bit case casts through int64_t, which holds the whole accepted
            // interval: 3000000000.5 gives 3000000000, where int32_t would overflow.
            if (!to64)
                result = isUnsigned ? static_cast<uint32_t>(static_cast<int64_t>(d))
                                    : LowU32(static_cast<uint32_t>(static_cast<int32_t>(d)));
            else
                result = isUnsigned ? F64ToU64(d) : static_cast<uint64_t>(static_cast<int64_t>(d));
            return 0;
        }

        uint64_t Convert(uint32_t which, uint64_t x)
        {
            // Offsets 0 to 3 make an f32 and 4 to 7 an f64 from i32_s, i32_u, i64_s and i64_u; 8
            // narrows f64 to f32 and 9 widens f32 to f64. The integers are cast straight to the
            // target type, because passing an i64 through double on the way to float would round
            // twice.
            switch (which)
            {
            case 0: return FromF32(static_cast<float>(LowS32(x)));
            case 1: return FromF32(static_cast<float>(LowU32(x)));
            case 2: return FromF32(static_cast<float>(static_cast<int64_t>(x)));
            case 3: return FromF32(static_cast<float>(x));
            case 4: return FromF64(static_cast<double>(LowS32(x)));
            case 5: return FromF64(static_cast<double>(LowU32(x)));
            case 6: return FromF64(static_cast<double>(static_cast<int64_t>(x)));
            case 7: return FromF64(static_cast<double>(x));
            case 8: return FromF32(static_cast<float>(AsF64(x)));
            default: return FromF64(static_cast<double>(AsF32(x)));
            }
        }

        // Maps an access kind to its bytes in memory. Kinds 0 to 9 are loads and 10 to 14 are
        // stores of 1, 2, 4, 8 and 16 bytes, so one table serves the bounds checks of both. Kinds
        // 0, 1, 6 and 10 reach the default of one byte.
        uint32_t AccessSize(uint32_t kind)
        {
            switch (kind)
            {
            case 2: case 3: case 7: case 11: return 2;
            case 4: case 8: case 12: return 4;
            case 5: case 13: return 8;
            case 9: case 14: return 16;
            default: return 1;
            }
        }

        // The caller has already bounds-checked source. memcpy is used because WebAssembly
        // addresses need not be aligned. Kinds 0 and 2 extend the sign to 32 bits and clear the
        // upper half, kinds 6 to 8 extend it to 64: the byte 0xFF loads as 0x00000000FFFFFFFF by
        // kind 0 and as 64 one bits by kind 6.
        void LoadByKind(uint32_t kind, const uint8_t* source, uint64_t* destination)
        {
            uint8_t b;
            uint16_t h;
            uint32_t w;
            switch (kind)
            {
            case 0: std::memcpy(&b, source, 1); *destination = LowU32(static_cast<int32_t>(static_cast<int8_t>(b))); break;
            case 1: std::memcpy(&b, source, 1); *destination = b; break;
            case 2: std::memcpy(&h, source, 2); *destination = LowU32(static_cast<int32_t>(static_cast<int16_t>(h))); break;
            case 3: std::memcpy(&h, source, 2); *destination = h; break;
            case 4: std::memcpy(&w, source, 4); *destination = w; break;
            case 5: std::memcpy(destination, source, 8); break;
            case 6: std::memcpy(&b, source, 1); *destination = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(b))); break;
            case 7: std::memcpy(&h, source, 2); *destination = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(h))); break;
            case 8: std::memcpy(&w, source, 4); *destination = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w))); break;
            // Kind 9 is a vector and fills two adjacent slots, destination[0] and destination[1].
            default: std::memcpy(destination, source, 16); break;
            }
        }

        // Copies the first bytes of the slot, which are its low-order bytes on a little-endian
        // host, so a narrow store drops the upper part: one byte of 0x1234 writes 0x34. A 16-byte
        // store reads two slots.
        void StoreByKind(uint32_t kind, uint8_t* destination, const uint64_t* source)
        {
            std::memcpy(destination, source, AccessSize(kind));
        }

        // The effective address of an access of size bytes, or false.
        bool Effective(const MemoryInstance& memory, uint64_t address, uint64_t offset, uint64_t size, uint64_t& at)
        {
            // A 32-bit memory takes its address from the low half of the slot, whatever the upper
            // half holds.
            if (!memory.is64)
                address &= 0xFFFFFFFFu;
            const uint64_t length = memory.Length();
            // Subtracting in steps avoids forming address + offset + size, which could wrap for a
            // 64-bit memory. With length 65536, offset 65532 and address 2, two bytes remain, so a
            // 4-byte access fails. The sum below is made only after it is known to fit.
            if (offset > length || address > length - offset || size > length - offset - address)
                return false;
            at = address + offset;
            return true;
        }

        // Internal names for the operations that AtomicOn distinguishes. They are not the
        // operation numbers of the instruction stream, which Run translates through a table for
        // AtomicRmw.
        enum AtomicOperation : uint8_t
        {
            AtomicRead,
            AtomicAdd,
            AtomicSub,
            AtomicAnd,
            AtomicOr,
            AtomicXor,
            AtomicExchange,
            AtomicCompareExchange,
        };

        // Returns the value that was in memory before the operation, also for a plain read. T must
        // be unsigned so that a narrow result widens to 64 bits with zeros. A read ignores value,
        // and just the compare-exchange uses expected.
        template <typename T>
        uint64_t AtomicOn(T* p, AtomicOperation operation, T value, T expected)
        {
            switch (operation)
            {
            case AtomicRead: return __atomic_load_n(p, __ATOMIC_SEQ_CST);
            case AtomicAdd: return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
            case AtomicSub: return __atomic_fetch_sub(p, value, __ATOMIC_SEQ_CST);
            case AtomicAnd: return __atomic_fetch_and(p, value, __ATOMIC_SEQ_CST);
            case AtomicOr: return __atomic_fetch_or(p, value, __ATOMIC_SEQ_CST);
            case AtomicXor: return __atomic_fetch_xor(p, value, __ATOMIC_SEQ_CST);
            case AtomicExchange: return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
            default:
                // On failure the builtin writes the value it found into expected; on success
                // expected already equals it. Returning expected therefore gives the old value
                // either way.
                __atomic_compare_exchange_n(p, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
                return expected;
            }
        }

        // A sequentially consistent access of an aligned element of 1, 2, 4
        // or 8 bytes (another agent may share the memory): the old value,
        // zero-extended.
        uint64_t AtomicAccess(uint8_t* p, uint32_t size, AtomicOperation operation, uint64_t value, uint64_t expected)
        {
            // The width picks the element type, and the casts cut value and expected down to it.
            // The caller must have checked bounds and alignment, since the pointer is
            // reinterpreted as that type. Size 8 takes the default.
            switch (size)
            {
            case 1:
                return AtomicOn(p, operation, static_cast<uint8_t>(value), static_cast<uint8_t>(expected));
            case 2:
                return AtomicOn(reinterpret_cast<uint16_t*>(p), operation, static_cast<uint16_t>(value),
                                static_cast<uint16_t>(expected));
            case 4:
                return AtomicOn(reinterpret_cast<uint32_t*>(p), operation, static_cast<uint32_t>(value),
                                static_cast<uint32_t>(expected));
            default: return AtomicOn(reinterpret_cast<uint64_t*>(p), operation, value, expected);
            }
        }

        // Whether [start, start + count) lies within length.
        bool InRange(uint64_t start, uint64_t count, uint64_t length) { return start <= length && count <= length - start; }

        // ---- SIMD ---------------------------------------------------------------------------

        struct V128
        {
            // The sixteen bytes in memory order, lane 0 first. The lane type belongs to the
            // instruction and not to the value, so the same bytes can be read as i8x16 and then as
            // f64x2.
            uint8_t b[16];

            // Lanes are copied with memcpy rather than through a cast pointer, which keeps the
            // access free of aliasing and alignment rules. The index must be below 16 / sizeof(T),
            // as it is not checked here.
            template <typename T>
            T Lane(unsigned i) const
            {
                T value;
                std::memcpy(&value, b + i * sizeof(T), sizeof(T));
                return value;
            }
            template <typename T>
            void SetLane(unsigned i, T value)
            {
                std::memcpy(b + i * sizeof(T), &value, sizeof(T));
            }
        };

        // A vector occupies two consecutive 64-bit slots, and slot points at the first.
        V128 ReadV(const uint64_t* slot)
        {
            V128 v;
            std::memcpy(v.b, slot, 16);
            return v;
        }

        void WriteV(uint64_t* slot, const V128& v) { std::memcpy(slot, v.b, 16); }

        // Applies f to the lanes of a viewed as T and collects the results in a fresh vector, so
        // the destination slots may overlap the source. T must be named by the caller, because
        // V128 does not carry a lane type.
        template <typename T, typename F>
        V128 Map1(const V128& a, F f)
        {
            V128 r;
            for (unsigned i = 0; i < 16 / sizeof(T); ++i)
                r.SetLane<T>(i, f(a.Lane<T>(i)));
            return r;
        }

        // The two-operand form of Map1: lane i of the result depends on lane i of a and of b and
        // on no other.
        template <typename T, typename F>
        V128 Map2(const V128& a, const V128& b, F f)
        {
            V128 r;
            for (unsigned i = 0; i < 16 / sizeof(T); ++i)
                r.SetLane<T>(i, f(a.Lane<T>(i), b.Lane<T>(i)));
            return r;
        }

        // Lane comparison: all ones where it holds. T is the lane type as compared.
        template <typename T, typename F>
        V128 CompareLanes(const V128& a, const V128& b, F f)
        {
            V128 r;
            // The mask is written bytewise with memset, so the same code serves integer lanes of
            // any width, and the result can be fed to a bitwise select.
            constexpr unsigned Size = sizeof(T);
            for (unsigned i = 0; i < 16 / Size; ++i)
                std::memset(r.b + i * Size, f(a.Lane<T>(i), b.Lane<T>(i)) ? 0xFF : 0, Size);
            return r;
        }

        // Uses the same selector order as CompareIntegers. The signed cases read the lanes as S
        // and the unsigned ones as T; equality does not depend on the sign.
        template <typename T>
        V128 CompareKind(uint32_t which, const V128& a, const V128& b)
        {
            using S = std::make_signed_t<T>;
            switch (which)
            {
            case 0: return CompareLanes<T>(a, b, [](T x, T y) { return x == y; });
            case 1: return CompareLanes<T>(a, b, [](T x, T y) { return x != y; });
            case 2: return CompareLanes<S>(a, b, [](S x, S y) { return x < y; });
            case 3: return CompareLanes<T>(a, b, [](T x, T y) { return x < y; });
            case 4: return CompareLanes<S>(a, b, [](S x, S y) { return x > y; });
            case 5: return CompareLanes<T>(a, b, [](T x, T y) { return x > y; });
            case 6: return CompareLanes<S>(a, b, [](S x, S y) { return x <= y; });
            case 7: return CompareLanes<T>(a, b, [](T x, T y) { return x <= y; });
            case 8: return CompareLanes<S>(a, b, [](S x, S y) { return x >= y; });
            default: return CompareLanes<T>(a, b, [](T x, T y) { return x >= y; });
            }
        }

        template <typename F, typename I>
        V128 FloatCompareLanes(uint32_t which, const V128& a, const V128& b)
        {
            V128 r;
            for (unsigned i = 0; i < 16 / sizeof(F); ++i)
            {
                const bool holds = FloatCompare<F>(which, a.Lane<F>(i), b.Lane<F>(i));
                r.SetLane<I>(i, holds ? static_cast<I>(~I(0)) : I(0));
            }
            return r;
        }

        // Clamps to the range of T, with the bounds held in int64_t, so the range of T has to fit
        // there. For int8_t, 200 becomes 127; for uint8_t, -5 becomes 0.
        template <typename T>
        T Saturate(int64_t value)
        {
            constexpr int64_t Low = static_cast<int64_t>(std::numeric_limits<T>::min());
            constexpr int64_t High = static_cast<int64_t>(std::numeric_limits<T>::max());
            return static_cast<T>(value < Low ? Low : value > High ? High : value);
        }

        // Narrowing of two vectors of wide lanes W into lanes N, saturating.
        template <typename W, typename N>
        V128 Narrow(const V128& a, const V128& b)
        {
            // The lanes of a go to the low half and those of b to the high half. The instructions
            // read W as signed even when N is unsigned, so the i16 value -1 narrows to 0 and 300
            // to 255 in a u8 lane.
            V128 r;
            constexpr unsigned Count = 16 / sizeof(W);
            for (unsigned i = 0; i < Count; ++i)
            {
                r.SetLane<N>(i, Saturate<N>(a.Lane<W>(i)));
                r.SetLane<N>(i + Count, Saturate<N>(b.Lane<W>(i)));
            }
            return r;
        }

        // Widening of the low or high half of lanes N into lanes W.
        template <typename N, typename W>
        V128 Extend(const V128& a, bool high)
        {
            // The signedness of N decides between sign and zero extension. From i8 to i16 Count is
            // 8, so the high form reads lanes 8 to 15 and writes lanes 0 to 7.
            V128 r;
            constexpr unsigned Count = 16 / sizeof(W);
            for (unsigned i = 0; i < Count; ++i)
                r.SetLane<W>(i, static_cast<W>(a.Lane<N>(i + (high ? Count : 0))));
            return r;
        }

        // Multiplies the low or high half of the narrow lanes into lanes twice as wide. Both
        // factors are widened before the multiplication, so no product bits are lost: -128 * -128
        // gives 16384 in an i16 lane.
        template <typename N, typename W>
        V128 ExtendMultiply(const V128& a, const V128& b, bool high)
        {
            V128 r;
            constexpr unsigned Count = 16 / sizeof(W);
            for (unsigned i = 0; i < Count; ++i)
            {
                const unsigned at = i + (high ? Count : 0);
                r.SetLane<W>(i, static_cast<W>(static_cast<W>(a.Lane<N>(at)) * static_cast<W>(b.Lane<N>(at))));
            }
            return r;
        }

        // Adds neighbours 2i and 2i + 1 after widening them, which leaves room for the sum: 255 +
        // 255 gives 510 in a u16 lane.
        template <typename N, typename W>
        V128 ExtendAddPairwise(const V128& a)
        {
            V128 r;
            for (unsigned i = 0; i < 16 / sizeof(W); ++i)
                r.SetLane<W>(i, static_cast<W>(static_cast<W>(a.Lane<N>(2 * i)) + static_cast<W>(a.Lane<N>(2 * i + 1))));
            return r;
        }

        // Selector 0 shifts left, 1 right with the sign and 2 right with zeros, matching the order
        // of the three opcodes in each shape. One count applies to the whole vector and is taken
        // modulo the lane width, so an i8x16 shift by 9 shifts by 1.
        template <typename T>
        V128 Shift(uint32_t which, const V128& a, uint32_t count)
        {
            using S = std::make_signed_t<T>;
            constexpr unsigned Bits = sizeof(T) * 8;
            count &= Bits - 1;
            if (which == 0)
                return Map1<T>(a, [count](T x) { return static_cast<T>(x << count); });
            if (which == 1)
                return Map1<S>(a, [count](S x) { return static_cast<S>(x >> count); });
            return Map1<T>(a, [count](T x) { return static_cast<T>(x >> count); });
        }

        // Collects the top bit of lane i into bit i of the result, by testing the lane as a signed
        // number. Sixteen byte lanes give a 16-bit mask, two 64-bit lanes a 2-bit one.
        template <typename T>
        uint32_t Bitmask(const V128& a)
        {
            using S = std::make_signed_t<T>;
            uint32_t mask = 0;
            for (unsigned i = 0; i < 16 / sizeof(T); ++i)
                if (a.Lane<S>(i) < 0)
                    mask |= 1u << i;
            return mask;
        }

        // Gives 1 when no lane is zero. That differs from a test of the whole vector, as one zero
        // lane among non-zero ones makes it 0.
        template <typename T>
        uint32_t AllTrue(const V128& a)
        {
            for (unsigned i = 0; i < 16 / sizeof(T); ++i)
                if (a.Lane<T>(i) == 0)
                    return 0;
            return 1;
        }

        // Integer lane arithmetic common to the four shapes, by the offset of the operation in
        // the i8x16 group: add 0, add_sat_s 1, add_sat_u 2, sub 3, sub_sat_s 4, sub_sat_u 5,
        // min_s 8, min_u 9, max_s 10, max_u 11, avgr_u 13, mul 39 (i16x8 numbering).
        template <typename T>
        V128 IntegerLanes(uint32_t which, const V128& a, const V128& b)
        {
            using S = std::make_signed_t<T>;
            // The saturating forms compute in int64_t, where the sum or difference of lanes up to
            // 32 bits is exact, and clamp afterwards: for signed bytes, 100 + 100 is 200 and ends
            // as 127.
            switch (which)
            {
            case 0: return Map2<T>(a, b, [](T x, T y) { return static_cast<T>(x + y); });
            case 1: return Map2<S>(a, b, [](S x, S y) { return Saturate<S>(int64_t(x) + y); });
            case 2: return Map2<T>(a, b, [](T x, T y) { return Saturate<T>(int64_t(x) + y); });
            case 3: return Map2<T>(a, b, [](T x, T y) { return static_cast<T>(x - y); });
            case 4: return Map2<S>(a, b, [](S x, S y) { return Saturate<S>(int64_t(x) - y); });
            case 5: return Map2<T>(a, b, [](T x, T y) { return Saturate<T>(int64_t(x) - y); });
            case 8: return Map2<S>(a, b, [](S x, S y) { return x < y ? x : y; });
            case 9: return Map2<T>(a, b, [](T x, T y) { return x < y ? x : y; });
            case 10: return Map2<S>(a, b, [](S x, S y) { return x > y ? x : y; });
            case 11: return Map2<T>(a, b, [](T x, T y) { return x > y ? x : y; });
            // The average rounds up, and the sum is made in 64 bits so the carry is kept: 255 and
            // 254 give (255 + 254 + 1) / 2 = 255.
            case 13: return Map2<T>(a, b, [](T x, T y) { return static_cast<T>((uint64_t(x) + y + 1) / 2); });
            // The product is made in uint64_t because uint16_t operands would otherwise be
            // promoted to int, where 65535 * 65535 overflows.
            default: return Map2<T>(a, b, [](T x, T y) { return static_cast<T>(uint64_t(x) * y); });
            }
        }

        // The negation is made on the unsigned lane, so the lowest value maps to itself instead of
        // overflowing: for bytes 0x80 stays 0x80.
        template <typename T>
        V128 AbsLanes(const V128& a)
        {
            using S = std::make_signed_t<T>;
            return Map1<T>(a, [](T x) { return static_cast<S>(x) < 0 ? static_cast<T>(T(0) - x) : x; });
        }

        // Float lane operations by the offset in the f32x4 group from abs (224): abs 0, neg 1,
        // sqrt 3, add 4, sub 5, mul 6, div 7, min 8, max 9, pmin 10, pmax 11.
        template <typename F, typename I>
        V128 FloatLanes(uint32_t which, const V128& a, const V128& b)
        {
            constexpr I Sign = I(1) << (sizeof(I) * 8 - 1);
            switch (which)
            {
            case 0: return Map1<I>(a, [](I x) { return static_cast<I>(x & ~Sign); });
            case 1: return Map1<I>(a, [](I x) { return static_cast<I>(x ^ Sign); });
            case 3: return Map1<F>(a, [](F x) { return std::sqrt(x); });
            case 4: return Map2<F>(a, b, [](F x, F y) { return x + y; });
            case 5: return Map2<F>(a, b, [](F x, F y) { return x - y; });
            case 6: return Map2<F>(a, b, [](F x, F y) { return x * y; });
            case 7: return Map2<F>(a, b, [](F x, F y) { return x / y; });
            case 8: return Map2<F>(a, b, [](F x, F y) { return Min(x, y); });
            case 9: return Map2<F>(a, b, [](F x, F y) { return Max(x, y); });
            // pmin and pmax are plain comparisons, unlike min and max: when either lane is NaN the
            // comparison is false and x, the first operand, is returned.
            case 10: return Map2<F>(a, b, [](F x, F y) { return y < x ? y : x; });
            default: return Map2<F>(a, b, [](F x, F y) { return x < y ? y : x; });
            }
        }

        // The selector is that of Round: 0 ceil, 1 floor, 2 trunc, 3 nearest.
        template <typename F>
        V128 RoundLanes(uint32_t which, const V128& a)
        {
            return Map1<F>(a, [which](F x) { return Round<F>(which, x); });
        }

        // Lanes i32 from f32 or f64 lanes, saturating; f64 sources fill the low two lanes.
        V128 TruncateLanes(bool fromF64, bool isUnsigned, const V128& a)
        {
            // Starting from zero matters for f64 sources: two lanes are written, and the upper two
            // must read as zero.
            V128 r{};
            const unsigned count = fromF64 ? 2 : 4;
            for (unsigned i = 0; i < count; ++i)
            {
                uint64_t bits = fromF64 ? a.Lane<uint64_t>(i) : a.Lane<uint32_t>(i);
                uint64_t result;
                // Offsets 0 to 3 of Truncate are its 32-bit targets. In saturating mode it always
                // sets result and returns 0, so the trap code is not looked at.
                Truncate((fromF64 ? 2u : 0u) | (isUnsigned ? 1u : 0u), true, bits, result);
                r.SetLane<uint32_t>(i, static_cast<uint32_t>(result));
            }
            return r;
        }

        // Multiplies two fixed-point numbers with 15 fraction bits; adding 0x4000, half of 2^15,
        // rounds before the shift. -32768 times itself gives 32768 after the shift, one too many,
        // and saturates to 32767.
        int16_t Q15MulrSat(int16_t x, int16_t y) { return Saturate<int16_t>((int32_t(x) * y + 0x4000) >> 15); }

        // The relaxed dot product of signed bytes: each i16 lane the sum of two products,
        // saturated above at 32767.
        V128 DotI8x16I7x16S(const V128& a, const V128& b)
        {
            V128 r;
            for (unsigned i = 0; i < 8; ++i)
            {
                // Both operands are read as signed bytes and summed in 32 bits. The largest case,
                // two products of -128 * -128, is 32768 and saturates to 32767; the smallest,
                // twice -128 * 127, is -32512 and fits.
                const int32_t sum = int32_t(a.Lane<int8_t>(2 * i)) * b.Lane<int8_t>(2 * i) +
                                    int32_t(a.Lane<int8_t>(2 * i + 1)) * b.Lane<int8_t>(2 * i + 1);
                r.SetLane<int16_t>(i, Saturate<int16_t>(sum));
            }
            return r;
        }

        // Executes one SIMD instruction (w points at its sub-opcode); the next instruction's
        // address through next, or a trap code.
        int RunSimd(const uint32_t* w, uint64_t* s, Instance& instance, const uint32_t*& next)
        {
            // s is the running frame, and instructions name slots by their index in it. Memory
            // forms are decoded first because their word layout differs. The rest use w[1] for the
            // destination and w[2] for the first operand, and their helpers set next, since
            // instruction lengths vary.
            const uint32_t sub = w[0];
            // Memory forms.
            if (sub <= 11 || (sub >= 84 && sub <= 93))
            {
                // Sub-opcodes 0 to 10 are the full, extending and splatting loads, 11 the full
                // store, 84 to 87 load one lane, 88 to 91 store one lane, and 92 and 93 load into
                // a vector that is otherwise zero.
                const bool isStore = sub == 11 || (sub >= 88 && sub <= 91);
                const bool hasLane = sub >= 84 && sub <= 91;
                // Words: sub [dst] addr [vector] offlow offhigh memory [lane].
                const uint32_t* p = w + 1;
                // The words are consumed in order because some are absent: a store has no
                // destination, and just lane forms and stores name a vector slot. An absent word
                // reads as 0 and is not used later.
                const uint32_t dst = isStore ? 0 : *p++;
                const uint32_t addr = *p++;
                const uint32_t vector = (hasLane || isStore) ? *p++ : 0;
                const uint64_t offset = p[0] | static_cast<uint64_t>(p[1]) << 32;
                MemoryInstance& memory = *instance.memories[p[2]];
                p += 3;
                const uint32_t lane = hasLane ? *p++ : 0;
                next = p;
                uint32_t size;
                // Extending loads read 8 bytes, splats 7 to 10 read 1, 2, 4 or 8, and the lane
                // forms repeat that progression twice: 84 and 88 access 1 byte, 87 and 91 access
                // 8.
                if (sub == 0 || sub == 11)
                    size = 16;
                else if (sub <= 6)
                    size = 8;
                else if (sub <= 10)
                    size = 1u << (sub - 7);
                else if (sub == 92)
                    size = 4;
                else if (sub == 93)
                    size = 8;
                else
                    size = 1u << ((sub - 84) & 3);
                // The bounds check comes before both the memory and the destination are touched,
                // so an access that traps changes neither.
                uint64_t at;
                if (!Effective(memory, s[addr], offset, size, at))
                    return TrapMemoryOutOfBounds;
                uint8_t* m = memory.Data() + at;
                if (sub == 11)
                {
                    std::memcpy(m, s + vector, 16);
                    return 0;
                }
                if (sub >= 88 && sub <= 91)
                {
                    // The lane index counts elements of size bytes, so an i32 lane 2 starts at
                    // byte 8 of the vector.
                    const V128 v = ReadV(s + vector);
                    std::memcpy(m, v.b + lane * size, size);
                    return 0;
                }
                // Zero-filled because the loads 92 and 93 set just the first 4 or 8 bytes and the
                // rest must be zero.
                V128 r{};
                if (sub == 0)
                    std::memcpy(r.b, m, 16);
                else if (sub <= 6)
                {
                    // Eight bytes go into the low half of a temporary, and Extend then widens its
                    // low lanes; the zero upper half is not used.
                    uint8_t half[8];
                    std::memcpy(half, m, 8);
                    V128 source{};
                    std::memcpy(source.b, half, 8);
                    switch (sub)
                    {
                    case 1: r = Extend<int8_t, int16_t>(source, false); break;
                    case 2: r = Extend<uint8_t, uint16_t>(source, false); break;
                    case 3: r = Extend<int16_t, int32_t>(source, false); break;
                    case 4: r = Extend<uint16_t, uint32_t>(source, false); break;
                    case 5: r = Extend<int32_t, int64_t>(source, false); break;
                    default: r = Extend<uint32_t, uint64_t>(source, false); break;
                    }
                }
                else if (sub <= 10)
                {
                    for (unsigned i = 0; i < 16; i += size)
                        std::memcpy(r.b + i, m, size);
                }
                else if (sub >= 92)
                    std::memcpy(r.b, m, size);
                else
                {
                    // A lane load replaces one element, so the other lanes come from the vector
                    // operand.
                    r = ReadV(s + vector);
                    std::memcpy(r.b + lane * size, m, size);
                }
                WriteV(s + dst, r);
                return 0;
            }
            const uint32_t dst = w[1];
            // Copied out before any result is written, so the destination may be the same slot.
            // The scalar splats 15 to 20 do not use this copy; they read s[w[2]] themselves.
            const V128 a = ReadV(s + w[2]);
            next = w + 4;
            // Finishes an instruction of four words counted from the sub-opcode: sub, destination,
            // first operand, second operand. Returning 0 tells Run that there was no trap.
            auto binary = [&](const V128& r) {
                WriteV(s + dst, r);
                next = w + 4;
                return 0;
            };
            // Binary and shift forms read a second operand.
            auto b = [&]() {
                // Must be called just for forms that have a second operand. In the shorter ones
                // w[3] already belongs to the next instruction and is no slot index.
                next = w + 4;
                return ReadV(s + w[3]);
            };
            // Finishes an instruction without a second operand, which is one word shorter than the
            // binary form.
            auto unary = [&](const V128& r) {
                WriteV(s + dst, r);
                next = w + 3;
                return 0;
            };
            // Like unary, but for a scalar result: it writes one slot, with the upper 32 bits
            // zero.
            auto toI32 = [&](uint32_t value) {
                s[dst] = value;
                next = w + 3;
                return 0;
            };
            switch (sub)
            {
            case 13:
            {
                const V128 second = ReadV(s + w[3]);
                V128 r;
                for (unsigned i = 0; i < 16; ++i)
                {
                    // The sixteen indices are packed four to a word, lowest byte first: the index
                    // for byte 5 sits in w[5], bits 8 to 15. Values 0 to 15 choose from the first
                    // vector and 16 to 31 from the second.
                    const uint8_t index = static_cast<uint8_t>(w[4 + i / 4] >> (8 * (i % 4)));
                    r.b[i] = index < 16 ? a.b[index] : second.b[index - 16];
                }
                WriteV(s + dst, r);
                next = w + 8;
                return 0;
            }
            case 14:
            case 256:
            {
                const V128 indices = b();
                V128 r;
                // Swizzle takes its indices from a vector at run time, so they can be anything; 16
                // and above give 0. The relaxed form 256 shares this result.
                for (unsigned i = 0; i < 16; ++i)
                    r.b[i] = indices.b[i] < 16 ? a.b[indices.b[i]] : 0;
                return binary(r);
            }
            case 15: case 16: case 17: case 18: case 19: case 20:
            {
                V128 r;
                const uint64_t scalar = s[w[2]];
                // 15 to 18 splat the integer types i8, i16, i32 and i64, and 19 and 20 the two
                // float types. Floats need no conversion, as the slot already holds their bits and
                // the low bytes are copied.
                const unsigned size = sub == 15 ? 1 : sub == 16 ? 2 : (sub == 17 || sub == 19) ? 4 : 8;
                for (unsigned i = 0; i < 16; i += size)
                    std::memcpy(r.b + i, &scalar, size);
                return unary(r);
            }
            // Here w[3] is a lane number and not a slot. The signed byte is extended to 32 bits
            // and the upper half cleared: 0x80 gives 0x00000000FFFFFF80. The f32 and f64 forms
            // below share the code of the integers of equal width.
            case 21: s[dst] = LowU32(static_cast<int32_t>(a.Lane<int8_t>(w[3]))); next = w + 4; return 0;
            case 22: s[dst] = a.Lane<uint8_t>(w[3]); next = w + 4; return 0;
            case 24: s[dst] = LowU32(static_cast<int32_t>(a.Lane<int16_t>(w[3]))); next = w + 4; return 0;
            case 25: s[dst] = a.Lane<uint16_t>(w[3]); next = w + 4; return 0;
            case 27: case 31: s[dst] = a.Lane<uint32_t>(w[3]); next = w + 4; return 0;
            case 29: case 33: s[dst] = a.Lane<uint64_t>(w[3]); next = w + 4; return 0;
            case 23: case 26: case 28: case 30: case 32: case 34:
            {
                // Replaces one lane of a copy of the vector. w[3] is the slot of the scalar and
                // w[4] the lane number, which makes the instruction one word longer than the
                // extracting ones.
                V128 r = a;
                const uint64_t scalar = s[w[3]];
                const unsigned size = sub == 23 ? 1 : sub == 26 ? 2 : (sub == 28 || sub == 32) ? 4 : 8;
                std::memcpy(r.b + w[4] * size, &scalar, size);
                WriteV(s + dst, r);
                next = w + 5;
                return 0;
            }
            case 77: return unary(Map1<uint64_t>(a, [](uint64_t x) { return ~x; }));
            case 78: { const V128 y = b(); return binary(Map2<uint64_t>(a, y, [](uint64_t x, uint64_t z) { return x & z; })); }
            // The second operand is the one complemented: a & ~b.
            case 79: { const V128 y = b(); return binary(Map2<uint64_t>(a, y, [](uint64_t x, uint64_t z) { return x & ~z; })); }
            case 80: { const V128 y = b(); return binary(Map2<uint64_t>(a, y, [](uint64_t x, uint64_t z) { return x | z; })); }
            case 81: { const V128 y = b(); return binary(Map2<uint64_t>(a, y, [](uint64_t x, uint64_t z) { return x ^ z; })); }
            case 82: case 265: case 266: case 267: case 268:
            {
                const V128 y = ReadV(s + w[3]);
                const V128 c = ReadV(s + w[4]);
                V128 r;
                // Where a bit of c is 1 the result takes the bit of a, otherwise that of y. The
                // relaxed lane selects 265 to 268 share this bitwise rule, so partly set mask
                // lanes mix the two inputs.
                for (unsigned i = 0; i < 16; ++i)
                    r.b[i] = static_cast<uint8_t>((a.b[i] & c.b[i]) | (y.b[i] & ~c.b[i]));
                WriteV(s + dst, r);
                next = w + 5;
                return 0;
            }
            case 83:
            {
                uint32_t any = 0;
                for (unsigned i = 0; i < 16; ++i)
                    any |= a.b[i];
                return toI32(any != 0);
            }
            case 94:
            {
                // Two doubles give two floats; the upper two lanes keep the zeros of the
                // initialiser.
                V128 r{};
                r.SetLane<float>(0, static_cast<float>(a.Lane<double>(0)));
                r.SetLane<float>(1, static_cast<float>(a.Lane<double>(1)));
                return unary(r);
            }
            case 95:
            {
                V128 r;
                r.SetLane<double>(0, static_cast<double>(a.Lane<float>(0)));
                r.SetLane<double>(1, static_cast<double>(a.Lane<float>(1)));
                return unary(r);
            }
            case 96: return unary(AbsLanes<uint8_t>(a));
            case 97: return unary(Map1<uint8_t>(a, [](uint8_t x) { return static_cast<uint8_t>(0 - x); }));
            case 98: return unary(Map1<uint8_t>(a, [](uint8_t x) { return static_cast<uint8_t>(std::popcount(x)); }));
            case 99: return toI32(AllTrue<uint8_t>(a));
            case 100: return toI32(Bitmask<uint8_t>(a));
            case 101: { const V128 y = b(); return binary(Narrow<int16_t, int8_t>(a, y)); }
            case 102: { const V128 y = b(); return binary(Narrow<int16_t, uint8_t>(a, y)); }
            case 103: return unary(RoundLanes<float>(0, a));
            case 104: return unary(RoundLanes<float>(1, a));
            case 105: return unary(RoundLanes<float>(2, a));
            case 106: return unary(RoundLanes<float>(3, a));
            // Vector shifts take their count from a scalar slot at w[3] instead of a second
            // vector, but have the length of a binary form.
            case 107: case 108: case 109: return binary(Shift<uint8_t>(sub - 107, a, LowU32(s[w[3]])));
            // The f64x2 roundings have sub-opcodes that lie inside the integer groups 110 to 123
            // and 142 to 155. They must be matched in this switch, ahead of the range tests after
            // it, which would treat them as integer lane operations.
            case 116: return unary(RoundLanes<double>(0, a));
            case 117: return unary(RoundLanes<double>(1, a));
            case 122: return unary(RoundLanes<double>(2, a));
            case 148: return unary(RoundLanes<double>(3, a));
            case 124: return unary(ExtendAddPairwise<int8_t, int16_t>(a));
            case 125: return unary(ExtendAddPairwise<uint8_t, uint16_t>(a));
            case 126: return unary(ExtendAddPairwise<int16_t, int32_t>(a));
            case 127: return unary(ExtendAddPairwise<uint16_t, uint32_t>(a));
            case 128: return unary(AbsLanes<uint16_t>(a));
            case 129: return unary(Map1<uint16_t>(a, [](uint16_t x) { return static_cast<uint16_t>(0 - x); }));
            case 130: case 273: { const V128 y = b(); return binary(Map2<int16_t>(a, y, Q15MulrSat)); }
            case 131: return toI32(AllTrue<uint16_t>(a));
            case 132: return toI32(Bitmask<uint16_t>(a));
            case 133: { const V128 y = b(); return binary(Narrow<int32_t, int16_t>(a, y)); }
            case 134: { const V128 y = b(); return binary(Narrow<int32_t, uint16_t>(a, y)); }
            case 135: return unary(Extend<int8_t, int16_t>(a, false));
            case 136: return unary(Extend<int8_t, int16_t>(a, true));
            case 137: return unary(Extend<uint8_t, uint16_t>(a, false));
            case 138: return unary(Extend<uint8_t, uint16_t>(a, true));
            case 139: case 140: case 141: return binary(Shift<uint16_t>(sub - 139, a, LowU32(s[w[3]])));
            case 156: { const V128 y = b(); return binary(ExtendMultiply<int8_t, int16_t>(a, y, false)); }
            case 157: { const V128 y = b(); return binary(ExtendMultiply<int8_t, int16_t>(a, y, true)); }
            case 158: { const V128 y = b(); return binary(ExtendMultiply<uint8_t, uint16_t>(a, y, false)); }
            case 159: { const V128 y = b(); return binary(ExtendMultiply<uint8_t, uint16_t>(a, y, true)); }
            case 160: return unary(AbsLanes<uint32_t>(a));
            case 161: return unary(Map1<uint32_t>(a, [](uint32_t x) { return 0 - x; }));
            case 163: return toI32(AllTrue<uint32_t>(a));
            case 164: return toI32(Bitmask<uint32_t>(a));
            case 167: return unary(Extend<int16_t, int32_t>(a, false));
            case 168: return unary(Extend<int16_t, int32_t>(a, true));
            case 169: return unary(Extend<uint16_t, uint32_t>(a, false));
            case 170: return unary(Extend<uint16_t, uint32_t>(a, true));
            case 171: case 172: case 173: return binary(Shift<uint32_t>(sub - 171, a, LowU32(s[w[3]])));
            case 186:
            {
                const V128 y = b();
                V128 r;
                for (unsigned i = 0; i < 4; ++i)
                    r.SetLane<uint32_t>(i, static_cast<uint32_t>(int32_t(a.Lane<int16_t>(2 * i)) * y.Lane<int16_t>(2 * i)) +
                                               static_cast<uint32_t>(int32_t(a.Lane<int16_t>(2 * i + 1)) * y.Lane<int16_t>(2 * i + 1)));
                return binary(r);
            }
            case 188: { const V128 y = b(); return binary(ExtendMultiply<int16_t, int32_t>(a, y, false)); }
            case 189: { const V128 y = b(); return binary(ExtendMultiply<int16_t, int32_t>(a, y, true)); }
            case 190: { const V128 y = b(); return binary(ExtendMultiply<uint16_t, uint32_t>(a, y, false)); }
            case 191: { const V128 y = b(); return binary(ExtendMultiply<uint16_t, uint32_t>(a, y, true)); }
            case 192: return unary(AbsLanes<uint64_t>(a));
            case 193: return unary(Map1<uint64_t>(a, [](uint64_t x) { return 0 - x; }));
            case 195: return toI32(AllTrue<uint64_t>(a));
            case 196: return toI32(Bitmask<uint64_t>(a));
            case 199: return unary(Extend<int32_t, int64_t>(a, false));
            case 200: return unary(Extend<int32_t, int64_t>(a, true));
            case 201: return unary(Extend<uint32_t, uint64_t>(a, false));
            case 202: return unary(Extend<uint32_t, uint64_t>(a, true));
            case 203: case 204: case 205: return binary(Shift<uint64_t>(sub - 203, a, LowU32(s[w[3]])));
            case 206: { const V128 y = b(); return binary(IntegerLanes<uint64_t>(0, a, y)); }
            case 209: { const V128 y = b(); return binary(IntegerLanes<uint64_t>(3, a, y)); }
            case 213: { const V128 y = b(); return binary(IntegerLanes<uint64_t>(39, a, y)); }
            // The i64x2 shape has six comparisons, eq, ne and the four signed ones, so the
            // selectors step over the unsigned entries of CompareKind.
            case 214: { const V128 y = b(); return binary(CompareKind<uint64_t>(0, a, y)); }
            case 215: { const V128 y = b(); return binary(CompareKind<uint64_t>(1, a, y)); }
            case 216: { const V128 y = b(); return binary(CompareKind<uint64_t>(2, a, y)); }
            case 217: { const V128 y = b(); return binary(CompareKind<uint64_t>(4, a, y)); }
            case 218: { const V128 y = b(); return binary(CompareKind<uint64_t>(6, a, y)); }
            case 219: { const V128 y = b(); return binary(CompareKind<uint64_t>(8, a, y)); }
            case 220: { const V128 y = b(); return binary(ExtendMultiply<int32_t, int64_t>(a, y, false)); }
            case 221: { const V128 y = b(); return binary(ExtendMultiply<int32_t, int64_t>(a, y, true)); }
            case 222: { const V128 y = b(); return binary(ExtendMultiply<uint32_t, uint64_t>(a, y, false)); }
            case 223: { const V128 y = b(); return binary(ExtendMultiply<uint32_t, uint64_t>(a, y, true)); }
            // The relaxed truncations 257 to 260 give the same results as the saturating ones,
            // including 0 for NaN.
            case 248: case 257: return unary(TruncateLanes(false, false, a));
            case 249: case 258: return unary(TruncateLanes(false, true, a));
            case 252: case 259: return unary(TruncateLanes(true, false, a));
            case 253: case 260: return unary(TruncateLanes(true, true, a));
            case 250: return unary(Map1<uint32_t>(a, [](uint32_t x) { return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(x))); }));
            case 251: return unary(Map1<uint32_t>(a, [](uint32_t x) { return std::bit_cast<uint32_t>(static_cast<float>(x)); }));
            case 254:
            case 255:
            {
                V128 r;
                for (unsigned i = 0; i < 2; ++i)
                    r.SetLane<double>(i, sub == 254 ? static_cast<double>(a.Lane<int32_t>(i)) : static_cast<double>(a.Lane<uint32_t>(i)));
                return unary(r);
            }
            case 261: case 262: case 263: case 264:
            {
                const V128 y = ReadV(s + w[3]);
                const V128 c = ReadV(s + w[4]);
                V128 r;
                // 261 and 262 work on f32 lanes, 263 and 264 on f64 lanes. The odd sub-opcodes add
                // the product to c, the even ones subtract it from c.
                if (sub <= 262)
                    for (unsigned i = 0; i < 4; ++i)
                    {
                        const float product = a.Lane<float>(i) * y.Lane<float>(i);
                        r.SetLane<float>(i, sub == 261 ? product + c.Lane<float>(i) : c.Lane<float>(i) - product);
                    }
                else
                    for (unsigned i = 0; i < 2; ++i)
                    {
                        const double product = a.Lane<double>(i) * y.Lane<double>(i);
                        r.SetLane<double>(i, sub == 263 ? product + c.Lane<double>(i) : c.Lane<double>(i) - product);
                    }
                WriteV(s + dst, r);
                next = w + 5;
                return 0;
            }
            // The relaxed minimum and maximum use the strict versions, so NaN and signed zeros
            // come out as in Min and Max.
            case 269: { const V128 y = b(); return binary(FloatLanes<float, uint32_t>(8, a, y)); }
            case 270: { const V128 y = b(); return binary(FloatLanes<float, uint32_t>(9, a, y)); }
            case 271: { const V128 y = b(); return binary(FloatLanes<double, uint64_t>(8, a, y)); }
            case 272: { const V128 y = b(); return binary(FloatLanes<double, uint64_t>(9, a, y)); }
            case 274: { const V128 y = b(); return binary(DotI8x16I7x16S(a, y)); }
            case 275:
            {
                const V128 y = ReadV(s + w[3]);
                const V128 c = ReadV(s + w[4]);
                const V128 dot = DotI8x16I7x16S(a, y);
                V128 r;
                // Adds neighbouring i16 sums, which have already been saturated, into an i32 lane
                // and then adds c, wrapping on overflow.
                for (unsigned i = 0; i < 4; ++i)
                    r.SetLane<uint32_t>(i, static_cast<uint32_t>(int32_t(dot.Lane<int16_t>(2 * i)) + dot.Lane<int16_t>(2 * i + 1)) +
                                               c.Lane<uint32_t>(i));
                WriteV(s + dst, r);
                next = w + 5;
                return 0;
            }
            default: break;
            }
            // The remaining sub-opcodes lie in regular runs and are decoded by arithmetic. The
            // integer comparisons are three blocks of ten for i8, i16 and i32 lanes: 57 gives (57
            // - 35) % 10 = 2, lt_s, in the i32 block.
            if (sub >= 35 && sub <= 64)
            {
                const V128 y = b();
                const uint32_t which = (sub - 35) % 10;
                if (sub < 45)
                    return binary(CompareKind<uint8_t>(which, a, y));
                if (sub < 55)
                    return binary(CompareKind<uint16_t>(which, a, y));
                return binary(CompareKind<uint32_t>(which, a, y));
            }
            if (sub >= 65 && sub <= 70) { const V128 y = b(); return binary(FloatCompareLanes<float, uint32_t>(sub - 65, a, y)); }
            if (sub >= 71 && sub <= 76) { const V128 y = b(); return binary(FloatCompareLanes<double, uint64_t>(sub - 71, a, y)); }
            if (sub >= 110 && sub <= 123) { const V128 y = b(); return binary(IntegerLanes<uint8_t>(sub - 110, a, y)); }
            // 148 is an f64 rounding handled above. Multiplication, 149, has offset 7, which the
            // shared numbering of IntegerLanes does not list, so it is passed as 39.
            if (sub >= 142 && sub <= 155 && sub != 148) { const V128 y = b(); return binary(IntegerLanes<uint16_t>(sub == 149 ? 39 : sub - 142, a, y)); }
            if (sub >= 174 && sub <= 185)
            {
                const V128 y = b();
                // Translates offsets in the i32x4 group to the selectors of IntegerLanes: 174 is
                // add, 177 sub, 181 mul, and 182 to 185 are the signed and unsigned min and max.
                static constexpr uint8_t Operations[12] = {0, 0, 0, 3, 0, 0, 0, 39, 8, 9, 10, 11};
                return binary(IntegerLanes<uint32_t>(Operations[sub - 174], a, y));
            }
            if (sub >= 224 && sub <= 235)
            {
                // The offsets below 4 are the unary operations, for which w[3] is already the next
                // instruction, so the second operand is read just from 228 on and a stands in for
                // it otherwise. The two branches differ in the length they report.
                const V128 y = sub >= 228 ? b() : a;
                if (sub < 228)
                {
                    WriteV(s + dst, FloatLanes<float, uint32_t>(sub - 224, a, y));
                    next = w + 3;
                    return 0;
                }
                return binary(FloatLanes<float, uint32_t>(sub - 224, a, y));
            }
            if (sub >= 236 && sub <= 247)
            {
                // The same layout as the f32x4 group, with the binary operations starting at 240.
                const V128 y = sub >= 240 ? b() : a;
                if (sub < 240)
                {
                    WriteV(s + dst, FloatLanes<double, uint64_t>(sub - 236, a, y));
                    next = w + 3;
                    return 0;
                }
                return binary(FloatLanes<double, uint64_t>(sub - 236, a, y));
            }
            // A sub-opcode that no case and no range claims ends the run with a trap.
            return TrapUnreachableCode;
        }

        // Counts slots and not values. The two numbers differ once a vector is among the types,
        // since it takes two slots, so frame and argument sizes must be computed with this.
        uint32_t SlotsOf(const core::Array<ValueType>& types)
        {
            uint32_t slots = 0;
            for (const ValueType& type : types)
                slots += type.Slots();
            return slots;
        }

    }

    // Pairs with the calloc in Invoke. If nothing was ever invoked the pointer is null, which free
    // accepts.
    Executor::~Executor() { std::free(m_stackBegin); }

    // Run calls this on backward branches and when entering WebAssembly functions, so code that
    // loops or recurses reaches the hook regularly. The countdown is reset before the hook runs;
    // if the hook throws, the next interval still starts in full.
    void Executor::Tick()
    {
        if (--*m_countdown > 0)
            return;
        *m_countdown = InterruptTicks;
        if (m_interruptHook)
            m_interruptHook();
    }

    // Entry from outside, also usable from within a host function called by Run. slots carries the
    // arguments in and the results out, and is replaced just when the call succeeds. The frame
    // starts at m_stackTop, and stack top and frame count are put back on every way out, so nested
    // entries do not disturb the frames below.
    int Executor::Invoke(FunctionInstance& function, core::Array<uint64_t>& slots)
    {
        if (m_stackBegin == nullptr)
        {
            // The value stack is allocated on the first call and kept for the life of the
            // executor. It does not move afterwards, so raw pointers into it, such as frame bases,
            // stay valid.
            m_stackBegin = static_cast<uint64_t*>(std::calloc(StackSlots, sizeof(uint64_t)));
            if (m_stackBegin == nullptr)
                throw core::OutOfMemory();
            m_stackEnd = m_stackBegin + StackSlots;
            m_stackTop = m_stackBegin;
        }
        const SubType& type = function.Type();
        const uint32_t params = SlotsOf(type.params);
        const uint32_t results = SlotsOf(type.results);
        const uint32_t room = params > results ? params : results;
        // A WebAssembly function states its whole frame. A host function needs space for its
        // arguments or its results, whichever is larger, because both use the same slots.
        const uint64_t frame = function.code != nullptr ? function.code->frameSlots : room;
        if (static_cast<uint64_t>(m_stackEnd - m_stackTop) < frame + 1)
            return TrapCallStackExhausted;
        uint64_t* base = m_stackTop;
        uint64_t* const savedTop = m_stackTop;
        const uint32_t savedFrames = m_frameCount;
        for (uint32_t i = 0; i < params && i < slots.Count(); ++i)
            base[i] = slots[i];
        // Raised before the call so that a nested Invoke lays its frame above this one.
        m_stackTop = base + frame;
        int code;
        try
        {
            code = function.code != nullptr ? Run(function.instance, function.code, base) : CallHost(function, base);
        }
        catch (...)
        {
            // A C++ exception from a host function or a hook leaves Run with its frames still
            // recorded. Both marks are restored before it travels on, or later calls would start
            // above dead frames.
            m_stackTop = savedTop;
            m_frameCount = savedFrames;
            throw;
        }
        // Needed for traps too: Run returns a trap code without popping the frames it had pushed.
        m_stackTop = savedTop;
        m_frameCount = savedFrames;
        if (code == TrapNone)
        {
            // The results were left where the arguments began. They are copied while the slots
            // above m_stackTop are still untouched.
            slots.Resize(results);
            for (uint32_t i = 0; i < results; ++i)
                slots[i] = base[i];
        }
        return code;
    }

    // The host function receives base, reads its arguments there and writes its results over them.
    // Its return value is a trap code, or 0.
    int Executor::CallHost(FunctionInstance& function, uint64_t* base)
    {
        // A nested entry from the host lays its frames above the caller's
        // arguments and results until they are written.
        const SubType& type = function.Type();
        const uint32_t params = SlotsOf(type.params);
        const uint32_t results = SlotsOf(type.results);
        uint64_t* const savedTop = m_stackTop;
        uint64_t* const raised = base + (params > results ? params : results);
        // Raised but never lowered: frames pushed inside Run do not move m_stackTop, so it can lie
        // below base when the call comes from a deep frame, or already above when it comes from
        // the outermost one.
        if (raised > m_stackTop)
            m_stackTop = raised;
        int code;
        try
        {
            code = function.host(base);
        }
        catch (...)
        {
            m_stackTop = savedTop;
            throw;
        }
        m_stackTop = savedTop;
        return code;
    }

    int Executor::Run(Instance* instance, const FunctionCode* code, uint64_t* frameBase)
    {
        // Runs one function and whatever it calls in a single loop, without recursing in C++ for
        // WebAssembly callees. The arguments must already be at frameBase; parameters come first
        // in a frame, then the other locals, then temporaries up to frameSlots. The result is a
        // trap code or 0, with the results at frameBase.
        if (frameBase + code->frameSlots > m_stackEnd)
            return TrapCallStackExhausted;
        // Frames recorded below this mark belong to outer runs on the same executor. Returning or
        // unwinding down to it ends this run instead of popping a frame of another one.
        const uint32_t entryFrames = m_frameCount;
        uint64_t* s = frameBase;
        const uint32_t* begin = code->code.Data();
        const uint32_t* pc = begin;
        // Caches for the running instance. memory0 points at the memory object and not at its
        // bytes; Data and Length are asked again at each access, so growing the memory leaves this
        // pointer usable.
        MemoryInstance* memory0 = nullptr;
        Module* module = nullptr;

        // Has to be called whenever the running instance changes, or module and memory0 would
        // still describe the previous one. memory0 is null when the instance has no memory.
        auto enter = [&](Instance* next) {
            instance = next;
            module = instance->module.Get();
            memory0 = instance->memories.IsEmpty() ? nullptr : instance->memories[0];
        };
        enter(instance);
        // The stack slots hold remains of earlier calls, while WebAssembly locals start at zero.
        // The slots before paramSlots are skipped because they hold the arguments.
        for (uint32_t i = static_cast<uint32_t>(code->paramSlots); i < code->localSlots; ++i)
            s[i] = 0;

        // Pushes a frame for a WebAssembly callee at the argument base and
        // switches to it; a trap code when there is no room.
        auto pushFrame = [&](FunctionInstance& callee, uint64_t* base, const uint32_t* returnPc) -> int {
            const FunctionCode* next = callee.code;
            // Both limits are tested before any state changes, so a trap leaves the caller's frame
            // intact. The frame limit counts the frames of nested runs as well, since m_frameCount
            // is shared.
            if (base + next->frameSlots > m_stackEnd || m_frameCount >= MaxFrames)
                return TrapCallStackExhausted;
            // The record array grows by doubling, 256, 512 and so on, and is not shrunk when
            // frames are popped.
            if (m_frameCount == m_frames.Count())
                m_frames.Resize(m_frames.IsEmpty() ? 256 : m_frames.Count() * 2);
            // Saves the caller before s, code and instance are overwritten. The arguments are not
            // copied: base lies in the caller's frame and becomes slot 0 of the callee, which is
            // also where the caller later finds the results.
            m_frames[m_frameCount++] = FrameRecord{returnPc, s, code, instance};
            s = base;
            code = next;
            begin = code->code.Data();
            pc = begin;
            if (callee.instance != instance)
                enter(callee.instance);
            for (uint32_t i = static_cast<uint32_t>(code->paramSlots); i < code->localSlots; ++i)
                s[i] = 0;
            Tick();
            return 0;
        };

        // Moves a tail callee's arguments down to the running frame and
        // switches to it.
        auto tailFrame = [&](FunctionInstance& callee, uint64_t* base) -> int {
            const FunctionCode* next = callee.code;
            // Measured from s and not from base, because the callee takes over the running frame.
            // No record is pushed, so the callee returns straight to the caller of the function it
            // replaces and a long chain of tail calls needs no more stack.
            if (s + next->frameSlots > m_stackEnd)
                return TrapCallStackExhausted;
            // memmove because the arguments lie above s in the same frame and may overlap the
            // place they move to.
            std::memmove(s, base, static_cast<size_t>(next->paramSlots) * sizeof(uint64_t));
            code = next;
            begin = code->code.Data();
            pc = begin;
            if (callee.instance != instance)
                enter(callee.instance);
            for (uint32_t i = static_cast<uint32_t>(code->paramSlots); i < code->localSlots; ++i)
                s[i] = 0;
            // Counted like a call, so that endless tail recursion still reaches the interrupt
            // hook.
            Tick();
            return 0;
        };

        // Finds the handler of an exception thrown at word index position of
        // the running function, unwinding frames; false when it leaves the entry.
        auto unwind = [&](ExceptionInstance* exception) -> bool {
            // pc must still stand on the throwing instruction here, as its word index decides
            // which try ranges apply.
            uint32_t position = static_cast<uint32_t>(pc - begin);
            for (;;)
            {
                const uint64_t handlerCount = code->handlers.Count();
                uint64_t i = 0;
                while (i < handlerCount)
                {
                    const HandlerEntry& handler = code->handlers[i];
                    // Ranges are half open: tryEnd is the first word outside. The first matching
                    // entry wins, so the order of the handler list settles which of several nested
                    // tries is asked first.
                    if (position < handler.tryStart || position >= handler.tryEnd)
                    {
                        ++i;
                        continue;
                    }
                    if (handler.delegate)
                    {
                        // A delegate with this target passes the exception out of the function:
                        // the scan of this frame ends and the caller's frame is tried next.
                        if (handler.delegateTarget == 0xFFFFFFFFu)
                        {
                            i = handlerCount;
                            break;
                        }
                        // Otherwise the search goes on at the handler named by the delegate.
                        // position is moved to the start of that handler's range, so that it
                        // matches there and handlers lying between the two are not consulted.
                        i = handler.delegateTarget;
                        position = code->handlers[i].tryStart;
                        continue;
                    }
                    for (uint32_t c = 0; c < handler.clauseCount; ++c)
                    {
                        const ClauseEntry& clause = code->clauses[handler.firstClause + c];
                        const bool all = clause.kind >= 2;
                        // Kinds 0 and 1 catch one tag, 2 and 3 catch everything. Tags are compared
                        // as the instance's own entries, so two tags with equal types are still
                        // different unless they are the same tag.
                        if (!all && instance->tags[clause.tag] != exception->tag)
                            continue;
                        // Catch-all clauses receive no values. For a tag clause, the values are
                        // laid out from firstValueSlot, and to ends up behind the last one.
                        uint64_t* to = s + clause.firstValueSlot;
                        if (!all)
                        {
                            for (uint64_t v = 0; v < exception->values.Count(); ++v)
                                *to++ = exception->values[v];
                        }
                        // A clause can keep the exception in a slot of its own. Without one, kinds
                        // 1 and 3 deliver the reference as a further value directly after the
                        // others.
                        if (clause.exceptionSlot != 0xFFFFFFFFu)
                            s[clause.exceptionSlot] = reinterpret_cast<uint64_t>(exception);
                        else if (clause.kind == 1 || clause.kind == 3)
                            *to = reinterpret_cast<uint64_t>(exception);
                        pc = begin + clause.target;
                        return true;
                    }
                    ++i;
                }
                // The outermost frame of this run had no handler either. Frames below are left to
                // the run that owns them, which learns of the exception through the code returned
                // to it.
                if (m_frameCount == entryFrames)
                    return false;
                const FrameRecord& record = m_frames[--m_frameCount];
                s = record.frameBase;
                code = record.code;
                begin = code->code.Data();
                pc = record.returnPc;
                if (record.instance != instance)
                    enter(record.instance);
                // returnPc is the word after the call, which may already be outside the try. One
                // word back lies within the call: for a call at words 10 to 12 inside a range
                // ending at 13, position 12 matches and 13 would not.
                position = static_cast<uint32_t>(pc - begin) - 1;
            }
        };

        // Calls a function: a host one at once, a WebAssembly one by a new frame.
        auto call = [&](FunctionInstance& callee, uint64_t* base, const uint32_t* returnPc) -> int {
            if (callee.code == nullptr)
            {
                // pc moves past the call even when the host reports a trap or an exception;
                // dispatchCall sets it back before it raises.
                const int result = CallHost(callee, base);
                pc = returnPc;
                return result;
            }
            return pushFrame(callee, base, returnPc);
        };

        // A thrown exception: continues at its handler or ends the run with 16.
        auto raise = [&](ExceptionInstance* exception) -> bool {
            // On success pc already stands at the handler and the loop simply continues. Otherwise
            // the exception is parked in m_pendingException and the caller must return
            // TrapException.
            if (unwind(exception))
                return true;
            m_pendingException = exception;
            return false;
        };

        auto tableEntry = [&](uint32_t tableIndex, uint64_t index, FunctionInstance*& callee) -> int {
            // Resolves an indirect call in the order bounds, then null. A code of 0 means that
            // callee is set and not null.
            const TableInstance& table = *instance->tables[tableIndex];
            if (!table.is64)
                index &= 0xFFFFFFFFu;
            if (index >= table.elements.Count())
                return TrapTableOutOfBounds;
            callee = reinterpret_cast<FunctionInstance*>(table.elements[index]);
            return callee == nullptr ? TrapNullFunction : 0;
        };

        auto typeMatches = [&](const FunctionInstance& callee, uint32_t typeIndex) {
            // Types are compared by canonical number, which also works between functions of
            // different modules. Equality is the quick path; otherwise the registry is asked
            // whether the callee's type is a subtype of the expected one.
            const uint32_t expected = module->types[typeIndex].canonical;
            return callee.canonical == expected || TypeRegistry::Get().IsCanonicalSubtype(callee.canonical, expected);
        };

        // The callee, argument base and instruction length of a call being dispatched.
        FunctionInstance* callee = nullptr;
        // Declared outside the loop because several opcodes fill these in and then jump to the
        // shared code at dispatchCall.
        uint64_t* base = nullptr;
        uint32_t callLength = 0;
        for (;;)
        {
            // pc stands on the opcode and w on its first operand word. A handler advances pc by
            // the full instruction length, opcode included, and continues; opcodes without a case
            // fall out of the switch to the range tests below it.
            const uint32_t opcode = *pc;
            const uint32_t* w = pc + 1;
            switch (opcode)
            {
            case op::Move: case op::MoveRef: s[w[0]] = s[w[1]]; pc += 3; continue;
            case op::MoveV128:
            {
                // Both halves are read before either is written, because source and destination
                // may overlap by one slot: copying slots 5 and 6 to 6 and 7 would otherwise
                // duplicate slot 5.
                const uint64_t low = s[w[1]];
                const uint64_t high = s[w[1] + 1];
                s[w[0]] = low;
                s[w[0] + 1] = high;
                pc += 3;
                continue;
            }
            case op::Const32: s[w[0]] = w[1]; pc += 3; continue;
            // A 64-bit constant is split into two 32-bit words, low half first.
            case op::Const64: s[w[0]] = w[1] | static_cast<uint64_t>(w[2]) << 32; pc += 4; continue;
            case op::V128Const:
                s[w[0]] = w[1] | static_cast<uint64_t>(w[2]) << 32;
                s[w[0] + 1] = w[3] | static_cast<uint64_t>(w[4]) << 32;
                pc += 6;
                continue;
            case op::RefNull: s[w[0]] = 0; pc += 2; continue;
            case op::RefFunc: s[w[0]] = reinterpret_cast<uint64_t>(instance->functions[w[1]]); pc += 3; continue;
            // Branch targets are word indexes from the start of the function's code, not distances
            // from pc.
            case op::Branch: pc = begin + w[0]; continue;
            // The loop forms call Tick, so that a loop containing no call can still be
            // interrupted.
            case op::BranchLoop: pc = begin + w[0]; Tick(); continue;
            case op::BranchIf: pc = LowU32(s[w[0]]) != 0 ? begin + w[1] : pc + 3; continue;
            case op::BranchIfZero: pc = LowU32(s[w[0]]) == 0 ? begin + w[1] : pc + 3; continue;
            case op::BranchLoopIf:
                if (LowU32(s[w[0]]) != 0)
                {
                    pc = begin + w[1];
                    Tick();
                }
                else
                    pc += 3;
                continue;
            case op::BranchTable:
            {
                const uint32_t index = LowU32(s[w[0]]);
                const uint32_t count = w[1];
                // The table holds count targets followed by the default. With count 3, index 1
                // reads w[3], and index 3 or anything larger reads w[5].
                const uint32_t* next = begin + w[2 + (index < count ? index : count)];
                // A table can mix forward and backward targets, so the direction is tested at run
                // time and just a backward jump or one to itself is counted.
                if (next <= pc)
                    Tick();
                pc = next;
                continue;
            }
            case op::BranchIfNull: pc = s[w[0]] == 0 ? begin + w[1] : pc + 3; continue;
            case op::BranchIfNotNull: pc = s[w[0]] != 0 ? begin + w[1] : pc + 3; continue;
            case op::Trap: return static_cast<int>(w[0]);
            // Puts the single result in slot 0, where the caller expects it, and shares the rest
            // with Return, which assumes the results are already at the start of the frame.
            case op::ReturnOne: s[0] = s[w[0]]; [[fallthrough]];
            case op::Return:
            {
                // The first frame of the run has no record, so there is nothing to pop and the
                // results stay at frameBase for Invoke.
                if (m_frameCount == entryFrames)
                    return TrapNone;
                const FrameRecord& record = m_frames[--m_frameCount];
                s = record.frameBase;
                code = record.code;
                begin = code->code.Data();
                pc = record.returnPc;
                if (record.instance != instance)
                    enter(record.instance);
                continue;
            }
            case op::Call:
            {
                // The operand numbers the module's own functions, while instance->functions lists
                // the imports first, hence the added count. Such a callee has WebAssembly code, so
                // the frame is pushed without asking for a host function.
                FunctionInstance& callee = *instance->functions[w[0] + module->importedFunctionCount];
                if (const int trap = pushFrame(callee, s + w[1], pc + 3))
                    return trap;
                continue;
            }
            case op::CallImport:
                // An import may be a host function or the code of another instance; dispatchCall
                // tells them apart.
                callee = instance->functions[w[0]];
                base = s + w[1];
                callLength = 3;
                goto dispatchCall;
            case op::CallIndirect:
            case op::ReturnCallIndirect:
                // The tests run in the order bounds, null, signature, and each has its own trap
                // code. Operand words: index slot, table, expected type, argument base.
                if (const int trap = tableEntry(w[1], s[w[0]], callee))
                    return trap;
                if (!typeMatches(*callee, w[2]))
                    return TrapSignatureMismatch;
                base = s + w[3];
                callLength = 5;
                goto dispatchCall;
            case op::CallRef:
            case op::ReturnCallRef:
                // A function reference is the pointer itself stored in a slot, with 0 for null.
                // Null is what is tested here; no signature comparison is made, unlike the
                // indirect calls.
                callee = reinterpret_cast<FunctionInstance*>(s[w[0]]);
                if (callee == nullptr)
                    return TrapNullReference;
                base = s + w[2];
                callLength = 4;
                goto dispatchCall;
            case op::ReturnCall:
            case op::ReturnCallImport:
                // ReturnCall numbers the module's own functions, ReturnCallImport numbers the list
                // from its start.
                callee = instance->functions[w[0] + (opcode == op::ReturnCall ? module->importedFunctionCount : 0)];
                base = s + w[1];
                callLength = 3;
                goto dispatchCall;
            case op::Select: case op::SelectRef: s[w[0]] = LowU32(s[w[3]]) != 0 ? s[w[1]] : s[w[2]]; pc += 5; continue;
            case op::SelectV128:
            {
                // Chooses the source slot first and then copies both halves, reading them before
                // writing, as in MoveV128.
                const uint32_t from = LowU32(s[w[3]]) != 0 ? w[1] : w[2];
                const uint64_t low = s[from];
                const uint64_t high = s[from + 1];
                s[w[0]] = low;
                s[w[0] + 1] = high;
                pc += 5;
                continue;
            }
            case op::RefAsNonNull:
                // The value stays in its slot; the instruction adds nothing but the null test.
                if (s[w[0]] == 0)
                    return TrapNullReference;
                pc += 2;
                continue;
            case op::RefIsNull: s[w[0]] = s[w[1]] == 0; pc += 3; continue;
            case op::Throw:
            {
                // Kept by the throwing instance's store, so the exception lives
                // as long as what can still reach it through that instance.
                ExceptionInstance* exception =
                    instance->store != nullptr ? instance->store->NewException() : m_store.NewException();
                exception->tag = instance->tags[w[0]];
                // The values are counted in slots, so a vector parameter takes two entries,
                // matching the way unwind writes them back.
                const uint32_t count = SlotsOf(exception->tag->Type().params);
                exception->values.Resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    exception->values[i] = s[w[1] + i];
                if (raise(exception))
                    continue;
                return TrapException;
            }
            case op::ThrowRef:
            case op::Rethrow:
            {
                // The same exception object is thrown again, so its tag, values and identity are
                // kept.
                ExceptionInstance* exception = reinterpret_cast<ExceptionInstance*>(s[w[0]]);
                if (exception == nullptr)
                    return TrapNullReference;
                if (raise(exception))
                    continue;
                return TrapException;
            }
            // Globals are reached through the instance's pointers and are not copied into the
            // frame. raw[0] holds a scalar or the low half of a vector, raw[1] the high half.
            case op::GlobalGet: case op::GlobalGetRef: s[w[0]] = instance->globals[w[1]]->raw[0]; pc += 3; continue;
            case op::GlobalGetV128:
                s[w[0]] = instance->globals[w[1]]->raw[0];
                s[w[0] + 1] = instance->globals[w[1]]->raw[1];
                pc += 3;
                continue;
            case op::GlobalSet: case op::GlobalSetRef: instance->globals[w[0]]->raw[0] = s[w[1]]; pc += 3; continue;
            case op::GlobalSetV128:
                instance->globals[w[0]]->raw[0] = s[w[1]];
                instance->globals[w[0]]->raw[1] = s[w[1] + 1];
                pc += 3;
                continue;
            case op::TableGet:
            {
                const TableInstance& table = *instance->tables[w[2]];
                // As with memories, the index of a 32-bit table is the low half of the slot.
                const uint64_t index = table.is64 ? s[w[1]] : LowU32(s[w[1]]);
                if (index >= table.elements.Count())
                    return TrapTableOutOfBounds;
                s[w[0]] = table.elements[index];
                pc += 4;
                continue;
            }
            case op::TableSet:
            {
                TableInstance& table = *instance->tables[w[0]];
                const uint64_t index = table.is64 ? s[w[1]] : LowU32(s[w[1]]);
                if (index >= table.elements.Count())
                    return TrapTableOutOfBounds;
                table.elements[index] = s[w[2]];
                pc += 4;
                continue;
            }
            case op::TableSize: s[w[0]] = instance->tables[w[1]]->elements.Count(); pc += 3; continue;
            case op::TableGrow:
            {
                TableInstance& table = *instance->tables[w[1]];
                const uint64_t delta = table.is64 ? s[w[3]] : LowU32(s[w[3]]);
                const uint64_t old = table.elements.Count();
                // Besides the declared maximum there is a fixed ceiling of 10000000 elements.
                // Comparing delta with limit - old avoids a sum that could wrap, and relies on old
                // not exceeding limit.
                const uint64_t limit = table.hasMax && table.max < 10000000 ? table.max : 10000000;
                // Failing to grow is an ordinary result and not a trap: -1 in the width of the
                // table's index, so 0xFFFFFFFF for a 32-bit table.
                if (delta > limit - old)
                    s[w[0]] = table.is64 ? ~uint64_t(0) : 0xFFFFFFFFu;
                else
                {
                    // Read before w[0] is written, since the result may go to the same slot.
                    const uint64_t value = s[w[2]];
                    table.elements.Resize(old + delta);
                    for (uint64_t i = old; i < old + delta; ++i)
                        table.elements[i] = value;
                    s[w[0]] = old;
                }
                pc += 5;
                continue;
            }
            case op::TableFill:
            {
                TableInstance& table = *instance->tables[w[0]];
                const uint64_t d = table.is64 ? s[w[1]] : LowU32(s[w[1]]);
                const uint64_t n = table.is64 ? s[w[3]] : LowU32(s[w[3]]);
                // The whole range is tested before the first write, so a fill that traps leaves
                // the table unchanged. A count of 0 passes when d equals the table's size, but not
                // beyond it.
                if (!InRange(d, n, table.elements.Count()))
                    return TrapTableOutOfBounds;
                for (uint64_t i = 0; i < n; ++i)
                    table.elements[d + i] = s[w[2]];
                pc += 5;
                continue;
            }
            case op::TableCopy:
            {
                TableInstance& to = *instance->tables[w[0]];
                TableInstance& from = *instance->tables[w[1]];
                const uint64_t d = to.is64 ? s[w[2]] : LowU32(s[w[2]]);
                const uint64_t sIndex = from.is64 ? s[w[3]] : LowU32(s[w[3]]);
                // The count is 64 bits wide just when both tables are; if either is 32-bit, the
                // low half is used.
                const uint64_t n = (to.is64 && from.is64) ? s[w[4]] : LowU32(s[w[4]]);
                if (!InRange(d, n, to.elements.Count()) || !InRange(sIndex, n, from.elements.Count()))
                    return TrapTableOutOfBounds;
                // memmove handles a copy within one table whose ranges overlap. The test for zero
                // keeps the possibly null data pointers of empty tables away from it.
                if (n > 0)
                    std::memmove(to.elements.Data() + d, from.elements.Data() + sIndex, n * sizeof(uint64_t));
                pc += 6;
                continue;
            }
            case op::TableInit:
            {
                TableInstance& table = *instance->tables[w[0]];
                const core::Array<uint64_t>& items = instance->elements[w[1]];
                const uint64_t d = table.is64 ? s[w[2]] : LowU32(s[w[2]]);
                // Positions in the segment are 32 bits wide, whatever the index type of the table.
                const uint64_t from = LowU32(s[w[3]]);
                const uint64_t n = LowU32(s[w[4]]);
                if (!InRange(d, n, table.elements.Count()) || !InRange(from, n, items.Count()))
                    return TrapTableOutOfBounds;
                for (uint64_t i = 0; i < n; ++i)
                    table.elements[d + i] = items[from + i];
                pc += 6;
                continue;
            }
            // The segment becomes an empty list, so a later TableInit from it passes its bounds
            // check just for zero elements at position 0.
            case op::ElemDrop: instance->elements[w[0]] = core::Array<uint64_t>(); pc += 2; continue;
            case op::LoadAny:
            {
                // The general load: any memory of the instance, 32-bit or 64-bit, with an offset
                // in two words. Operands are kind, destination, address, offset low, offset high,
                // memory; the shorter op::Load forms are handled after the switch.
                const uint32_t kind = w[0];
                const MemoryInstance& memory = *instance->memories[w[5]];
                uint64_t at;
                if (!Effective(memory, s[w[2]], w[3] | static_cast<uint64_t>(w[4]) << 32, AccessSize(kind), at))
                    return TrapMemoryOutOfBounds;
                LoadByKind(kind, memory.Data() + at, s + w[1]);
                pc += 7;
                continue;
            }
            case op::StoreAny:
            {
                // Laid out like LoadAny, except that the address comes first and the slot of the
                // value second.
                const uint32_t kind = w[0];
                MemoryInstance& memory = *instance->memories[w[5]];
                uint64_t at;
                if (!Effective(memory, s[w[1]], w[3] | static_cast<uint64_t>(w[4]) << 32, AccessSize(kind), at))
                    return TrapMemoryOutOfBounds;
                StoreByKind(kind, memory.Data() + at, s + w[2]);
                pc += 7;
                continue;
            }
            // Memory is counted in WebAssembly pages of 65536 bytes.
            case op::MemorySize: s[w[0]] = instance->memories[w[1]]->Length() / 65536; pc += 3; continue;
            case op::MemoryGrow:
            {
                MemoryInstance& memory = *instance->memories[w[1]];
                const uint64_t delta = memory.is64 ? s[w[2]] : LowU32(s[w[2]]);
                const int64_t old = memory.Grow(delta);
                // A negative answer from Grow means failure and is stored as -1 in the memory's
                // address width; a 32-bit memory gets 0xFFFFFFFF with a clear upper half.
                s[w[0]] = old >= 0 ? static_cast<uint64_t>(old) : memory.is64 ? ~uint64_t(0) : 0xFFFFFFFFu;
                pc += 4;
                continue;
            }
            case op::MemoryFill:
            {
                MemoryInstance& memory = *instance->memories[w[0]];
                const uint64_t d = memory.is64 ? s[w[1]] : LowU32(s[w[1]]);
                const uint64_t n = memory.is64 ? s[w[3]] : LowU32(s[w[3]]);
                if (!InRange(d, n, memory.Length()))
                    return TrapMemoryOutOfBounds;
                // The fill value is the low byte of its slot. Nothing is written for a zero count,
                // but its start must still lie within the memory.
                if (n > 0)
                    std::memset(memory.Data() + d, static_cast<int>(s[w[2]] & 0xFF), n);
                pc += 5;
                continue;
            }
            case op::MemoryCopy:
            {
                MemoryInstance& to = *instance->memories[w[0]];
                const MemoryInstance& from = *instance->memories[w[1]];
                const uint64_t d = to.is64 ? s[w[2]] : LowU32(s[w[2]]);
                const uint64_t sAt = from.is64 ? s[w[3]] : LowU32(s[w[3]]);
                const uint64_t n = (to.is64 && from.is64) ? s[w[4]] : LowU32(s[w[4]]);
                if (!InRange(d, n, to.Length()) || !InRange(sAt, n, from.Length()))
                    return TrapMemoryOutOfBounds;
                if (n > 0)
                    std::memmove(to.Data() + d, from.Data() + sAt, n);
                pc += 6;
                continue;
            }
            case op::MemoryInit:
            {
                MemoryInstance& memory = *instance->memories[w[0]];
                const DataSegment& segment = module->data[w[1]];
                // A dropped segment counts as empty, so copying zero bytes from position 0 still
                // works and anything else traps.
                const uint64_t length = instance->droppedData[w[1]] ? 0 : segment.length;
                const uint64_t d = memory.is64 ? s[w[2]] : LowU32(s[w[2]]);
                const uint64_t from = LowU32(s[w[3]]);
                const uint64_t n = LowU32(s[w[4]]);
                if (!InRange(d, n, memory.Length()) || !InRange(from, n, length))
                    return TrapMemoryOutOfBounds;
                // The bytes come from the module's own copy of the binary. from has been checked
                // against the segment's length, so the read stays inside the segment.
                if (n > 0)
                    std::memcpy(memory.Data() + d, module->bytes.Data() + segment.bytesOffset + from, n);
                pc += 6;
                continue;
            }
            // Just a flag of this instance is set; the bytes belong to the module and are not
            // touched.
            case op::DataDrop: instance->droppedData[w[0]] = 1; pc += 2; continue;
            case op::AtomicLoad:
            case op::AtomicStore:
            case op::AtomicRmw:
            case op::AtomicCmpxchg:
            case op::AtomicWait:
            case op::AtomicNotify:
            {
                // Operand words: the address slot first (after dst for the
                // forms with a result), then the size and the memory.
                uint32_t addressWord;
                // The six instructions differ in where their words sit but share the address
                // computation and the checks. In all but AtomicNotify the two offset words and the
                // memory follow the size directly.
                uint32_t sizeWord;
                uint32_t length;
                switch (opcode)
                {
                case op::AtomicLoad: addressWord = 1; sizeWord = 2; length = 7; break;
                case op::AtomicStore: addressWord = 0; sizeWord = 2; length = 7; break;
                case op::AtomicRmw: addressWord = 1; sizeWord = 4; length = 9; break;
                case op::AtomicCmpxchg: addressWord = 1; sizeWord = 4; length = 9; break;
                case op::AtomicWait: addressWord = 1; sizeWord = 4; length = 9; break;
                default: addressWord = 1; sizeWord = 0; length = 7; break;
                }
                // Notify has no size word. It always addresses a 4-byte element, and its offset
                // starts at word 3.
                const uint32_t size = opcode == op::AtomicNotify ? 4 : w[sizeWord];
                const uint32_t offsetWord = opcode == op::AtomicNotify ? 3 : sizeWord + 1;
                MemoryInstance& memory = *instance->memories[w[offsetWord + 2]];
                uint64_t at;
                if (!Effective(memory, s[w[addressWord]], w[offsetWord] | static_cast<uint64_t>(w[offsetWord + 1]) << 32,
                               size, at))
                    return TrapMemoryOutOfBounds;
                // size is a power of two, so size - 1 masks the low address bits: an 8-byte access
                // at 12 leaves 4 and traps. Bounds are tested first, so an address that is both
                // outside and unaligned reports the bounds.
                if ((at & (size - 1)) != 0)
                    return TrapUnalignedAtomic;
                uint8_t* p = memory.Data() + at;
                // Keeps the operand to the access width. Eight bytes are treated apart because a
                // shift by 64 would be undefined.
                const uint64_t mask = size == 8 ? ~uint64_t(0) : (uint64_t(1) << (size * 8)) - 1;
                switch (opcode)
                {
                case op::AtomicLoad: s[w[0]] = AtomicAccess(p, size, AtomicRead, 0, 0); break;
                // A store is an exchange whose old value is thrown away.
                case op::AtomicStore: AtomicAccess(p, size, AtomicExchange, s[w[1]] & mask, 0); break;
                case op::AtomicRmw:
                {
                    static const AtomicOperation operations[] = {AtomicAdd, AtomicSub, AtomicAnd,
                                                                 AtomicOr,  AtomicXor, AtomicExchange};
                    // Word 3 selects add, sub, and, or, xor or exchange; 5 and anything above it
                    // means exchange, which keeps the lookup inside the table.
                    const AtomicOperation operation = operations[w[3] < 5 ? w[3] : 5];
                    s[w[0]] = AtomicAccess(p, size, operation, s[w[2]] & mask, 0);
                    break;
                }
                case op::AtomicCmpxchg:
                    // w[2] is the expected value and w[3] the replacement. The destination gets
                    // the value found in memory, whether or not the swap took place.
                    s[w[0]] = AtomicAccess(p, size, AtomicCompareExchange, s[w[3]] & mask, s[w[2]] & mask);
                    break;
                case op::AtomicWait:
                {
                    // The shared test comes after bounds and alignment, so those errors take
                    // precedence.
                    if (!memory.shared)
                        return TrapExpectedShared;
                    const uint64_t expected = s[w[2]] & mask;
                    const int64_t timeout = static_cast<int64_t>(s[w[3]]);
                    if (m_waitHook)
                    {
                        // With a hook the host does the comparison and the waiting. Its result is
                        // stored just when it reports no trap.
                        uint64_t result = 0;
                        if (const int trap = m_waitHook(memory, at, size, expected, timeout, result))
                            return trap;
                        s[w[0]] = result;
                        break;
                    }
                    if (AtomicAccess(p, size, AtomicRead, 0, 0) != expected)
                    {
                        s[w[0]] = 1; // not-equal
                        break;
                    }
                    // Without a host nothing could wake this agent.
                    if (timeout < 0)
                        return TrapCannotWait;
                    // With a finite timeout the outcome is reported at once, without letting the
                    // time pass.
                    s[w[0]] = 2; // timed-out
                    break;
                }
                default:
                {
                    // Without a hook, or on a memory that is not shared, there can be no waiters
                    // and the number woken is 0. The address has been checked all the same.
                    const uint64_t count = LowU32(s[w[2]]);
                    s[w[0]] = 0;
                    if (memory.shared && m_notifyHook)
                        s[w[0]] = m_notifyHook(memory, at, count);
                    break;
                }
                }
                pc += length;
                continue;
            }
            case op::AtomicFence: __atomic_thread_fence(__ATOMIC_SEQ_CST); pc += 1; continue;
            case op::Simd:
            {
                // RunSimd reports the address of the following instruction, as SIMD instructions
                // vary in length. pc is moved just when there was no trap.
                const uint32_t* next = pc;
                if (const int trap = RunSimd(w, s, *instance, next))
                    return trap;
                pc = next;
                continue;
            }
            default: break;
            }

            if (opcode >= op::Load && opcode < op::Load + 10)
            {
                // The short load is for memory 0 with a 32-bit address and a one-word offset. An
                // instance without a memory traps here instead of following a null pointer.
                if (memory0 == nullptr)
                    return TrapMemoryOutOfBounds;
                const uint32_t kind = opcode - op::Load;
                // Both terms are below 2^32 and are added in 64 bits, so neither this sum nor the
                // one with the access size can wrap.
                const uint64_t at = static_cast<uint64_t>(LowU32(s[w[1]])) + w[2];
                if (at + AccessSize(kind) > memory0->Length())
                    return TrapMemoryOutOfBounds;
                LoadByKind(kind, memory0->Data() + at, s + w[0]);
                pc += 4;
                continue;
            }
            if (opcode >= op::Store && opcode < op::Store + 5)
            {
                if (memory0 == nullptr)
                    return TrapMemoryOutOfBounds;
                // Adding 10 turns the offset into the store kinds 10 to 14 used by AccessSize and
                // StoreByKind.
                const uint32_t kind = opcode - op::Store + 10;
                const uint64_t at = static_cast<uint64_t>(LowU32(s[w[0]])) + w[2];
                if (at + AccessSize(kind) > memory0->Length())
                    return TrapMemoryOutOfBounds;
                StoreByKind(kind, memory0->Data() + at, s + w[1]);
                pc += 4;
                continue;
            }
            if (opcode >= 16 && opcode <= 35)
            {
                // Fused compare and branch: 16 to 25 compare two slots, 26 to 35 a slot with the
                // constant in w[1]. Opcode 28 gives (28 - 16) % 10 = 2, lt_s against a constant.
                const uint32_t rhs = opcode <= 25 ? LowU32(s[w[1]]) : w[1];
                if (Compare32((opcode - 16) % 10, LowU32(s[w[0]]), rhs))
                {
                    const uint32_t* next = begin + w[2];
                    // One opcode serves both directions, so a backward jump is recognised here and
                    // counted as a loop turn.
                    if (next <= pc)
                        Tick();
                    pc = next;
                }
                else
                    pc += 4;
                continue;
            }
            // Must come before the operand read below, which would interpret the words of an
            // unknown opcode as slot numbers.
            if (opcode < 99 || opcode > 264)
                return TrapUnreachableCode;

            // Numeric instructions.
            {
            // The first operand of the numeric instructions. It is declared in a block of its own
            // because goto dispatchCall may not jump into the scope of an initialised variable.
            const uint64_t a = s[w[1]];
            if (opcode == 99) { s[w[0]] = LowU32(a) == 0; pc += 3; continue; }
            if (opcode >= 100 && opcode <= 109) { s[w[0]] = Compare32(opcode - 100, LowU32(a), LowU32(s[w[2]])); pc += 4; continue; }
            if (opcode >= 110 && opcode <= 112)
            {
                // The standard functions define zero as input: both counts of zeros give 32 for
                // it, as WebAssembly demands. The 64-bit forms below give 64.
                s[w[0]] = opcode == 110 ? std::countl_zero(LowU32(a)) : opcode == 111 ? std::countr_zero(LowU32(a)) : std::popcount(LowU32(a));
                pc += 3;
                continue;
            }
            if (opcode >= 113 && opcode <= 127)
            {
                // Left uninitialised on purpose of the contract of IntegerBinary: it is set
                // whenever the returned code is 0.
                uint32_t r;
                if (const int trap = IntegerBinary<uint32_t, int32_t>(opcode - 113, LowU32(a), LowU32(s[w[2]]), r))
                    return trap;
                s[w[0]] = r;
                pc += 4;
                continue;
            }
            if (opcode == 128) { s[w[0]] = a == 0; pc += 3; continue; }
            if (opcode >= 129 && opcode <= 138) { s[w[0]] = Compare64(opcode - 129, a, s[w[2]]); pc += 4; continue; }
            if (opcode >= 139 && opcode <= 141)
            {
                s[w[0]] = opcode == 139 ? std::countl_zero(a) : opcode == 140 ? std::countr_zero(a) : std::popcount(a);
                pc += 3;
                continue;
            }
            if (opcode >= 142 && opcode <= 156)
            {
                uint64_t r;
                if (const int trap = IntegerBinary<uint64_t, int64_t>(opcode - 142, a, s[w[2]], r))
                    return trap;
                s[w[0]] = r;
                pc += 4;
                continue;
            }
            if (opcode >= 157 && opcode <= 162) { s[w[0]] = FloatCompare(opcode - 157, AsF32(a), AsF32(s[w[2]])); pc += 4; continue; }
            if (opcode >= 177 && opcode <= 182) { s[w[0]] = FloatCompare(opcode - 177, AsF64(a), AsF64(s[w[2]])); pc += 4; continue; }
            if (opcode >= 163 && opcode <= 176)
            {
                // Abs, neg and copysign are done on the bits and leave a NaN's payload alone. From
                // offset 7 on there is a second operand; for the shorter unary forms w[2] is the
                // next opcode, so it must not be used as a slot.
                const uint32_t which = opcode - 163;
                const bool binary = which >= 7;
                uint32_t r;
                if (which == 0)
                    r = LowU32(a) & 0x7FFFFFFFu;
                else if (which == 1)
                    r = LowU32(a) ^ 0x80000000u;
                else if (which == 13)
                    r = (LowU32(a) & 0x7FFFFFFFu) | (LowU32(s[w[2]]) & 0x80000000u);
                else
                    r = LowU32(FromF32(FloatOperation<float>(which, AsF32(a), binary ? AsF32(s[w[2]]) : 0.0f)));
                s[w[0]] = r;
                pc += binary ? 4 : 3;
                continue;
            }
            if (opcode >= 183 && opcode <= 196)
            {
                // The same fourteen operations for f64, again with abs, neg and copysign on the
                // bits.
                const uint32_t which = opcode - 183;
                const bool binary = which >= 7;
                uint64_t r;
                constexpr uint64_t Sign = uint64_t(1) << 63;
                if (which == 0)
                    r = a & ~Sign;
                else if (which == 1)
                    r = a ^ Sign;
                else if (which == 13)
                    r = (a & ~Sign) | (s[w[2]] & Sign);
                else
                    r = FromF64(FloatOperation<double>(which, AsF64(a), binary ? AsF64(s[w[2]]) : 0.0));
                s[w[0]] = r;
                pc += binary ? 4 : 3;
                continue;
            }
            if (opcode >= 197 && opcode <= 202)
            {
                // Sign extensions take the low 8, 16 or 32 bits of the slot. For 0x80, opcode 199
                // gives 0xFFFFFF80 with a clear upper half, while 201 fills the whole 64 bits.
                switch (opcode)
                {
                case 197: s[w[0]] = LowU32(a); break;
                case 198: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(LowS32(a))); break;
                case 199: s[w[0]] = LowU32(static_cast<int32_t>(static_cast<int8_t>(a))); break;
                case 200: s[w[0]] = LowU32(static_cast<int32_t>(static_cast<int16_t>(a))); break;
                case 201: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(a))); break;
                default: s[w[0]] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(a))); break;
                }
                pc += 3;
                continue;
            }
            if (opcode >= 203 && opcode <= 218)
            {
                uint64_t r;
                const bool saturating = opcode >= 211;
                // The trapping and saturating groups have the same internal order, so either one
                // reduces to the offset 0 to 7 that Truncate expects.
                if (const int trap = Truncate(opcode - (saturating ? 211 : 203), saturating, a, r))
                    return trap;
                s[w[0]] = r;
                pc += 3;
                continue;
            }
            if (opcode >= 219 && opcode <= 228) { s[w[0]] = Convert(opcode - 219, a); pc += 3; continue; }
            if (opcode >= 229 && opcode <= 238)
            {
                // Maps the constant-operand forms to the selectors of IntegerBinary: opcode 230
                // gives 2, multiplication. Division and remainder are not among them, so no trap
                // can occur and the returned code is not tested.
                static constexpr uint8_t Operations[10] = {0, 2, 7, 8, 9, 10, 11, 12, 13, 14};
                uint32_t r;
                IntegerBinary<uint32_t, int32_t>(Operations[opcode - 229], LowU32(a), w[2], r);
                s[w[0]] = r;
                pc += 4;
                continue;
            }
            if (opcode >= 239 && opcode <= 248) { s[w[0]] = Compare32(opcode - 239, LowU32(a), w[2]); pc += 4; continue; }
            // 64-bit forms store their constant in one word and extend its sign: 0xFFFFFFFF stands
            // for -1. A constant outside the int32_t range cannot be expressed this way.
            const uint64_t immediate = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w[2])));
            if (opcode >= 249 && opcode <= 253)
            {
                // Again without division, so the result of IntegerBinary needs no test.
                static constexpr uint8_t Operations[5] = {0, 7, 10, 11, 12};
                uint64_t r;
                IntegerBinary<uint64_t, int64_t>(Operations[opcode - 249], a, immediate, r);
                s[w[0]] = r;
                pc += 4;
                continue;
            }
            if (opcode >= 254 && opcode <= 263) { s[w[0]] = Compare64(opcode - 254, a, immediate); pc += 4; continue; }
            // 264: lhs + (x << k).
            s[w[0]] = LowU32(LowU32(a) + (LowU32(s[w[2]]) << (w[3] & 31)));
            // The words are opcode, destination, lhs slot, x slot and the shift count k. With lhs
            // 100, x 3 and k 2 the result is 112.
            pc += 5;
            continue;
            }

        dispatchCall:
            // Calls other than of a defined function: a tail call of WebAssembly code reuses the
            // frame; any other callee runs at the argument base, and a tail call of a host
            // function then returns its results.
            {
                // Relies on the tail call opcodes being numbered consecutively from ReturnCall to
                // ReturnCallRef.
                const bool tail = opcode >= op::ReturnCall && opcode <= op::ReturnCallRef;
                if (tail && callee->code != nullptr)
                {
                    // After this pc stands at the first word of the callee, and there is nothing
                    // to return to in the replaced function.
                    if (const int trap = tailFrame(*callee, base))
                        return trap;
                    continue;
                }
                // For WebAssembly code this just pushes the frame, and the loop goes on in the
                // callee. For a host function the call is complete when it returns.
                const int result = call(*callee, base, pc + callLength);
                if (result == TrapException)
                {
                    // pc was moved past the call and is put back on its opcode, so that unwind
                    // sees a position inside the try that surrounds the call.
                    pc = w - 1;
                    if (raise(TakePendingException()))
                        continue;
                    return TrapException;
                }
                if (result != 0)
                    return result;
                if (!tail)
                    continue;
                // The host left its results at the argument base, but the caller of the replaced
                // function looks for them at the start of this frame. The ranges may overlap,
                // hence memmove.
                std::memmove(s, base, SlotsOf(callee->Type().results) * sizeof(uint64_t));
            }
            // A tail call of a host function returns here with its results in place.
            if (m_frameCount == entryFrames)
                return TrapNone;
            {
                // The same steps as for Return: the caller's frame, code and position are
                // restored, and the cached instance data just when the instance differs.
                const FrameRecord& record = m_frames[--m_frameCount];
                s = record.frameBase;
                code = record.code;
                begin = code->code.Data();
                pc = record.returnPc;
                if (record.instance != instance)
                    enter(record.instance);
            }
        }
    }
}
