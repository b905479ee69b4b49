/*
 * Expands the generated member list with a different pair of macros each time to copy, move,
 * compare and hash a style record, and implements the holder through which styled nodes share
 * records. Equality and the hash belong together: what equality ignores must stay out of the hash,
 * or equal records would hash differently. The holder's writing methods look at the reference
 * count first. A count of 1 lets them write in place; otherwise they put a new record in the
 * holder and leave the old one to the others.
 */
#include "browser/style/ComputedStyle.h"

#include "core/HashMap.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace browser::style
{
    // Assigns the listed members only. The counted base is left alone, so the holders of this
    // record stay counted whatever the source's count is.
    ComputedStyle& ComputedStyle::operator=(const ComputedStyle& other)
    {
        if (this == &other)
            return *this;
#define BROWSER_STYLE_COPY_MEMBER(type, name, init) name = other.name;
// Guarded values are copied whatever their flag says, although equality may ignore them.
#define BROWSER_STYLE_COPY_GUARDED(type, name, init, flag) name = other.name;
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_COPY_MEMBER, BROWSER_STYLE_COPY_GUARDED)
#undef BROWSER_STYLE_COPY_MEMBER
#undef BROWSER_STYLE_COPY_GUARDED
        return *this;
    }

    ComputedStyle& ComputedStyle::operator=(ComputedStyle&& other) noexcept
    {
        if (this == &other)
            return *this;
#define BROWSER_STYLE_MOVE_MEMBER(type, name, init) name = std::move(other.name);
#define BROWSER_STYLE_MOVE_GUARDED(type, name, init, flag) name = std::move(other.name);
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_MOVE_MEMBER, BROWSER_STYLE_MOVE_GUARDED)
#undef BROWSER_STYLE_MOVE_MEMBER
#undef BROWSER_STYLE_MOVE_GUARDED
        return *this;
    }

    bool operator==(const ComputedStyle& a, const ComputedStyle& b) noexcept
    {
// Written with == negated, so a floating-point member that is NaN makes a record unequal even to
// itself.
#define BROWSER_STYLE_EQUAL_MEMBER(type, name, init) \
    if (!(a.name == b.name))                         \
        return false;
// With the flag set on one side only, values 1 and 2 do not make the records differ here; with it
// set on both sides they do.
#define BROWSER_STYLE_EQUAL_GUARDED(type, name, init, flag) \
    if (a.flag && b.flag && !(a.name == b.name))            \
        return false;
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_EQUAL_MEMBER, BROWSER_STYLE_EQUAL_GUARDED)
#undef BROWSER_STYLE_EQUAL_MEMBER
#undef BROWSER_STYLE_EQUAL_GUARDED
        return true;
    }

    Rgba ComputedStyle::ResolvedBackgroundColor() const
    {
        // Puts the three background members into one ComputedColour so that its order of choice
        // applies: the currentcolor flag, then the text, then the plain colour. The current colour
        // is this record's own color member.
        ComputedColour colour;
        colour.rgba = backgroundColor;
        colour.isCurrentColor = backgroundColorIsCurrentColor;
        colour.text = backgroundColorText;
        return colour.Resolve(color);
    }

    namespace
    {
        inline void MixComputedStyleHash(uint64_t& hash, uint64_t bits) noexcept
        {
            // Multiplying carries bits only upwards; the shift below brings high bits down again
            // so that they also affect the low ones. The result depends on the order of the calls.
            hash = (hash ^ bits) * 0x100000001B3ull;
            hash ^= hash >> 29;
        }

        // A float's or double's bits, with 0 and -0 as one: they compare equal, so they must hash alike.
        template <typename Float>
        inline auto ComputedStyleFloatBits(Float value) noexcept
        {
            // The memcpy below fills bits exactly only if the chosen integer is as wide as the
            // float type.
            static_assert(sizeof(Float) == 4 || sizeof(Float) == 8);
            std::conditional_t<sizeof(Float) == 8, uint64_t, uint32_t> bits = 0;
            const Float normal = value == 0 ? Float(0) : value;
            std::memcpy(&bits, &normal, sizeof bits);
            return bits;
        }

        // Calc holders compare by the structure of their trees: only whether there is one counts.
        // Inline, as there are dozens of lengths and each would otherwise cost a call.
        [[gnu::always_inline]] inline void MixComputedStyleLength(uint64_t& hash, const LengthPercentage& length) noexcept
        {
            MixComputedStyleHash(hash, uint64_t(ComputedStyleFloatBits(length.offset)) << 32 |
                                           ComputedStyleFloatBits(length.value));
            // The unit moves up one bit to leave the lowest for the calc flag: unit 3 gives 6
            // without a calc holder and 7 with one.
            MixComputedStyleHash(hash, uint64_t(length.unit) << 1 | (length.calc ? 1 : 0));
        }

        // The branch is chosen by type at compile time. A type that fits none adds nothing, which
        // costs collisions but keeps equal records hashing alike. A new branch may mix in only
        // what that type's equality compares.
        template <typename T>
        inline void HashComputedStyleMember(uint64_t& hash, const T& value) noexcept
        {
            if constexpr (std::is_floating_point_v<T>)
                MixComputedStyleHash(hash, ComputedStyleFloatBits(static_cast<double>(value)));
            else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
                MixComputedStyleHash(hash, static_cast<uint64_t>(value));
            else if constexpr (std::is_same_v<T, Rgba>)
                MixComputedStyleHash(hash, (uint64_t(value.r) << 24) | (uint64_t(value.g) << 16) |
                                               (uint64_t(value.b) << 8) | value.a);
            else if constexpr (std::is_same_v<T, core::String>)
                MixComputedStyleHash(hash, core::HashString(value.View()));
            else if constexpr (std::is_same_v<T, LengthPercentage>)
                MixComputedStyleLength(hash, value);
            else if constexpr (std::is_same_v<T, TaggedLP>)
            {
                MixComputedStyleHash(hash, value.kind);
                MixComputedStyleLength(hash, value.value);
            }
            else if constexpr (std::is_same_v<T, OptionalLP>)
            {
                // An absent value's length takes no part in equality.
                MixComputedStyleHash(hash, value.present);
                if (value.present)
                    MixComputedStyleLength(hash, value.value);
            }
            else if constexpr (std::is_same_v<T, ComputedColour>)
            {
                // The flag sits at bit 32, above the four colour bytes: opaque black flagged as
                // currentcolor mixes in 0x1000000FF.
                MixComputedStyleHash(hash, (uint64_t(value.rgba.r) << 24) | (uint64_t(value.rgba.g) << 16) |
                                               (uint64_t(value.rgba.b) << 8) | value.rgba.a |
                                               uint64_t(value.isCurrentColor) << 32);
                // Equal colours have equal text, so either both skip this step or neither does.
                if (!value.text.IsEmpty())
                    MixComputedStyleHash(hash, core::HashString(value.text.View()));
            }
            else if constexpr (std::is_same_v<T, CustomProperties>)
            {
                // Equality compares the chain and registry by identity.
                MixComputedStyleHash(hash, reinterpret_cast<uintptr_t>(value.chain.Get()));
                MixComputedStyleHash(hash, reinterpret_cast<uintptr_t>(value.registry.Get()));
                // Only the number of own entries counts; equally many but different entries are
                // left for equality to tell apart.
                MixComputedStyleHash(hash, value.own.Count());
            }
            else if constexpr (requires { value.Count(); })
                MixComputedStyleHash(hash, value.Count());
        }
    }

    uint64_t HashScalarMembers(const ComputedStyle& style) noexcept
    {
        // Four independent lanes, the members dealt to them in turn: one chain of multiplies
        // through every member made the hash a large part of what sharing a style costs.
        uint64_t lanes[4] = {0xCBF29CE484222325ull, 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull,
                             0x94D049BB133111EBull};
// __COUNTER__ grows by one at each expansion, so its low two bits deal neighbouring members to
// neighbouring lanes: counts 5 and 6 go to lanes 1 and 2. Each member's lane is fixed when this is
// compiled.
#define BROWSER_STYLE_HASH_MEMBER(type, name, init) HashComputedStyleMember(lanes[__COUNTER__ & 3], style.name);
        // Guarded values take part in equality only when set on both sides: left out.
#define BROWSER_STYLE_HASH_GUARDED(type, name, init, flag)
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_HASH_MEMBER, BROWSER_STYLE_HASH_GUARDED)
#undef BROWSER_STYLE_HASH_MEMBER
#undef BROWSER_STYLE_HASH_GUARDED
        uint64_t hash = lanes[0];
        // Folded with the order-dependent mix rather than a plain XOR, so it matters which lane a
        // value came from.
        for (uint32_t i = 1; i < 4; ++i)
            MixComputedStyleHash(hash, lanes[i]);
        return hash;
    }

    namespace
    {
        // The static pointer keeps one reference for good. Any holder of this record therefore
        // sees a count of at least 2, and a write through it goes to a new record instead of
        // changing the initial values for everyone.
        const core::RCPtr<ComputedStyle>& InitialComputedStyleRecord()
        {
            // Made once (thread-safe initialisation) and never released, so that every new
            // holder can point at it without allocating.
            static const core::RCPtr<ComputedStyle>* const record =
                new core::RCPtr<ComputedStyle>(core::MakeRCPtr<ComputedStyle>());
            return *record;
        }
    }

    ComputedStyleRef::ComputedStyleRef() noexcept : m_record(InitialComputedStyleRecord()) {}

    // A null pointer is replaced by the initial record, since the other methods dereference
    // m_record without a check.
    ComputedStyleRef::ComputedStyleRef(core::RCPtr<ComputedStyle> record) noexcept
        : m_record(record ? std::move(record) : InitialComputedStyleRecord())
    {
    }

    ComputedStyleRef& ComputedStyleRef::operator=(ComputedStyle&& style)
    {
        // A sole holder reuses its record and saves an allocation.
        if (m_record->RefCount() == 1)
            *m_record = std::move(style);
        else
            m_record = core::MakeRCPtr<ComputedStyle>(std::move(style));
        return *this;
    }

    ComputedStyleRef& ComputedStyleRef::operator=(const ComputedStyle& style)
    {
        // The source may be the record already held, as in assigning a holder's own value back to
        // it. Without this check a shared record would be copied and the sharing lost for nothing.
        if (&style == m_record.Get())
            return *this;
        if (m_record->RefCount() == 1)
            *m_record = style;
        else
            m_record = core::MakeRCPtr<ComputedStyle>(style);
        return *this;
    }

    // Use the returned reference before copying the holder: a copy made afterwards shares the
    // record, and later writes through the old reference would show in both.
    ComputedStyle& ComputedStyleRef::Mutable()
    {
        // When two nodes share a record, the first to write gets a copy, which leaves each record
        // with a count of 1; the second then writes in place.
        if (m_record->RefCount() != 1)
            m_record = core::MakeRCPtr<ComputedStyle>(static_cast<const ComputedStyle&>(*m_record));
        return *m_record;
    }
}
