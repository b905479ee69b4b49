#pragma once

// Script strings and symbols: javascript::PrimitiveString, a counted,
// immutable UTF-16 text, and what is built on it.
// - A string's text is its own, in the string's own block right after the
//   record (one allocation a string), or the first units of a
//   javascript::StringBuffer that several strings share; repeated
//   concatenation onto the newest prefix of a buffer appends in place.
// - javascript::AtomTable interns property names, so that within one runtime
//   equal names are one object and compare by pointer. The table holds no
//   counts: an atom unlinks itself when it dies. AdoptString brings a string
//   of another runtime (or of none) into this table.
// - Symbols are strings with the symbol flag; they are never interned and
//   never equal to any other string.
// - javascript::Utf16Builder: a growable unit buffer for assembling text.
//
// Counts are plain integers: a string belongs to one thread at a time.
// Failures: core::OutOfMemory from every allocation; NewStringFromUtf8 raises
// core::InvalidArgument for a code point above U+10FFFF; the builder's
// AppendCodePoint raises core::Exception for one; inserting text already in
// an atom table raises core::ElementAlreadyExists.

#include "core/Array.h"
#include "core/String.h"
#include "core/WideString.h"

#include <cstdint>

namespace core::detail
{
    struct SipKey;
}

namespace javascript
{
    class PrimitiveString;

    namespace detail
    {
        // What frees this thread's dropped cycles before a string's text the memory account refused
        // is refused for good (the heap's, once one was made; the strings alone know no heap).
        extern bool (*CollectForRefusedStringBlock)() noexcept;
    }
    class AtomTable;

    // One counted reference to a string, or null.
    class StringRef
    {
    public:
        constexpr StringRef() noexcept = default;
        constexpr StringRef(decltype(nullptr)) noexcept {}
        // Adds one count unless null.
        explicit StringRef(PrimitiveString* string) noexcept;
        StringRef(const StringRef& other) noexcept : StringRef(other.m_string) {}
        StringRef(StringRef&& other) noexcept : m_string(other.m_string) { other.m_string = nullptr; }
        ~StringRef() { Release(); }

        StringRef& operator=(const StringRef& other) noexcept;
        StringRef& operator=(StringRef&& other) noexcept;

        // Takes over a reference whose count the caller already holds.
        static StringRef Adopt(PrimitiveString* string) noexcept
        {
            StringRef result;
            result.m_string = string;
            return result;
        }
        // Hands the reference to the caller, leaving this null.
        PrimitiveString* Detach() noexcept
        {
            PrimitiveString* string = m_string;
            m_string = nullptr;
            return string;
        }

        inline void Release() noexcept;
        void Reset() noexcept { Release(); }

        PrimitiveString* Get() const noexcept { return m_string; }
        PrimitiveString* operator->() const noexcept { return m_string; }
        PrimitiveString& operator*() const noexcept { return *m_string; }
        explicit operator bool() const noexcept { return m_string != nullptr; }

    private:
        PrimitiveString* m_string = nullptr;
    };

    // A shared, growable text: strings refer to its first units. It only ever
    // grows at its end, so each prefix a string uses stays valid.
    struct StringBuffer
    {
        core::WideString text;
        int32_t count = 0;
    };

    class PrimitiveString
    {
    public:
        static constexpr uint32_t ArrayIndexNotComputed = 0xFFFFFFFEu;
        static constexpr uint32_t NotAnArrayIndex = 0xFFFFFFFFu;
        // The longest string the language may build ("Invalid string length").
        static constexpr uint64_t MaxLength = 0x10000000u;

        PrimitiveString(const PrimitiveString&) = delete;
        PrimitiveString& operator=(const PrimitiveString&) = delete;

        // A new string of the units, with one count.
        static StringRef New(const char16_t* units, uint64_t length);
        // A new string whose units the caller writes in place, for text whose length is only
        // known once it is converted: room holds up to capacity units; FinishWriting gives the
        // string of the first length of them (length at most capacity), copied into a block of its
        // size when the room was more than twice too large. A string never finished is freed with
        // DiscardWriting. Raises core::OutOfMemory.
        static PrimitiveString* StartWriting(uint64_t capacity, char16_t*& room);
        static StringRef FinishWriting(PrimitiveString* string, uint64_t length);
        static void DiscardWriting(PrimitiveString* string) noexcept;
        // A new symbol; hasDescription false gives a symbol without description
        // (its text is empty).
        static StringRef NewSymbol(const char16_t* description, uint64_t length, bool hasDescription);

        // The units; an own text is followed by a NUL, a buffer's prefix is not.
        const char16_t* Data() const noexcept { return m_units; }
        uint64_t Length() const noexcept { return m_length; }
        bool IsEmpty() const noexcept { return Length() == 0; }

        uint32_t Hash() noexcept
        {
            if (!m_hashValid)
                ComputeHash();
            return m_hash;
        }
        // The array index the text spells (0 to 4294967294), else NotAnArrayIndex.
        uint32_t ArrayIndex() noexcept
        {
            if (m_arrayIndex == ArrayIndexNotComputed)
                m_arrayIndex = ComputeArrayIndex();
            return m_arrayIndex;
        }

        bool IsSymbol() const noexcept { return m_symbol; }
        bool HasDescription() const noexcept { return m_hasDescription; }
        bool IsAtom() const noexcept { return m_owner != nullptr; }
        AtomTable* Owner() const noexcept { return m_owner; }
        bool UsesSharedBuffer() const noexcept { return m_buffer != nullptr; }
        const StringBuffer* SharedBuffer() const noexcept { return m_buffer; }
        PrimitiveString* Twin() const noexcept { return m_twin.Get(); }
        int32_t Count() const noexcept { return m_count; }

        bool Equals(PrimitiveString& other) noexcept;
        // Code points of the UTF-8 view against the units (malformed input
        // decodes as U+FFFD); false for a symbol.
        bool EqualsUtf8(core::StringView text) const noexcept;
        // Three-way comparison by unsigned units; a proper prefix is less.
        int Compare(const PrimitiveString& other) const noexcept;
        core::String ToUtf8() const;

        void AddRef() noexcept { ++m_count; }
        void Release() noexcept
        {
            if (--m_count == 0)
                Destroy(this);
        }

        // The last release: unlinks an atom from its table, lets go of the
        // shared buffer and the twin, frees the text and the string.
        static void Destroy(PrimitiveString* string) noexcept;

    private:
        friend class AtomTable;
        friend StringRef Concat(PrimitiveString& left, PrimitiveString& right);
        friend StringRef NewStringFromUtf8(core::StringView text);

        PrimitiveString() noexcept = default;
        // A record with room for length units and their NUL after it; the
        // caller writes the units. Count 0, no owner, not a symbol.
        static PrimitiveString* AllocateOwn(uint64_t length);
        // A record of the first length units of a buffer, which it counts.
        static PrimitiveString* AllocatePrefix(StringBuffer* buffer, uint64_t length);
        char16_t* OwnUnits() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
        void ComputeHash() noexcept;
        uint32_t ComputeArrayIndex() const noexcept;
        ~PrimitiveString();

        // An own text (at OwnUnits) or the shared buffer's units, which stay
        // where they are while the buffer lives: it only grows within its
        // capacity once shared.
        const char16_t* m_units = nullptr;
        uint64_t m_length = 0;
        StringBuffer* m_buffer = nullptr;
        AtomTable* m_owner = nullptr;
        StringRef m_twin;
        int32_t m_count = 0;
        uint32_t m_hash = 0;
        uint32_t m_arrayIndex = ArrayIndexNotComputed;
        bool m_hashValid = false;
        bool m_symbol = false;
        bool m_hasDescription = false;
    };

    inline StringRef::StringRef(PrimitiveString* string) noexcept : m_string(string)
    {
        if (string != nullptr)
            string->AddRef();
    }

    inline void StringRef::Release() noexcept
    {
        if (m_string != nullptr)
        {
            PrimitiveString* string = m_string;
            m_string = nullptr;
            string->Release();
        }
    }

    inline StringRef& StringRef::operator=(const StringRef& other) noexcept
    {
        if (this != &other)
        {
            PrimitiveString* string = other.m_string;
            if (string != nullptr)
                string->AddRef();
            Release();
            m_string = string;
        }
        return *this;
    }

    inline StringRef& StringRef::operator=(StringRef&& other) noexcept
    {
        if (this != &other)
        {
            auto* taken = other.m_string;
            other.m_string = nullptr;
            Release();
            m_string = taken;
        }
        return *this;
    }

    // The hash of a UTF-16 text: the keyed hash of its units' bytes under the process's key, so
    // that a page cannot prepare texts of one hash to make the atom table, the keyed collections
    // or a script's constants compare each with all the others. It differs from run to run:
    // nothing stored or compared across runs may hold it, and no output may follow its order.
    uint32_t HashUtf16(const char16_t* units, uint64_t length) noexcept;
    // The same under another key, for tests.
    uint32_t HashUtf16(const core::detail::SipKey& key, const char16_t* units, uint64_t length) noexcept;

    // The text converted from UTF-8; not interned. The empty view gives a new
    // empty string.
    StringRef NewStringFromUtf8(core::StringView text);

    // left + right. An empty side gives the other string itself; appends in
    // place to a shared buffer whose newest prefix is left, else makes a flat
    // string (below 256 units) or a new shared buffer.
    StringRef Concat(PrimitiveString& left, PrimitiveString& right);

    // The intern table of one runtime.
    class AtomTable
    {
    public:
        AtomTable() noexcept = default;
        AtomTable(const AtomTable&) = delete;
        AtomTable& operator=(const AtomTable&) = delete;
        // Every remaining atom loses its owner and lives on as a plain string.
        ~AtomTable();

        // The atom of the text, with one new count.
        StringRef Intern(const char16_t* units, uint64_t length);
        StringRef Intern(core::StringView utf8);
        // The string of this table that stands for a string that may belong to
        // another table or none, with one new count.
        StringRef AdoptString(PrimitiveString& string);
        // The atom of the text, or null (no count taken).
        PrimitiveString* Find(const char16_t* units, uint64_t length, uint32_t hash) const noexcept;
        // The atoms of a fixed list of UTF-8 texts, interned by the first call for that list and
        // held for the table's life, so that a client wanting the same words on every use (each
        // parse) has them without interning them again. texts must be a static array: its address
        // names the list. The result stays valid while the table lives.
        const StringRef* InternFixedList(const char* const* texts, uint32_t count);

        uint64_t Count() const noexcept { return m_count; }
        uint64_t BucketCount() const noexcept { return m_bucketCount; }

    private:
        friend class PrimitiveString;

        struct Node
        {
            const char16_t* text;
            uint64_t length;
            uint32_t hash;
            PrimitiveString* atom;
            Node* next;
        };

        // Links a node for a string that is in no table yet.
        void Insert(PrimitiveString& string);
        void Unlink(PrimitiveString& string) noexcept;
        void DestroyNodes() noexcept;

        struct FixedList
        {
            const char* const* texts = nullptr;
            core::Array<StringRef> atoms;
        };

        uint64_t m_bucketCount = 0;
        uint64_t m_count = 0;
        Node** m_buckets = nullptr;
        core::Array<FixedList> m_fixedLists;
    };

    // Growable UTF-16 text (count, capacity, units; no terminator). Growth the memory account
    // refuses is asked for once more after a collection of the thread's dropped cycles.
    class Utf16Builder
    {
    public:
        void Append(char16_t unit)
        {
            if (m_units.Count() == m_units.Capacity()) [[unlikely]]
                AppendGrowing(unit);
            else
                m_units.PushBack(unit);
        }
        // A surrogate pair above U+FFFF; above U+10FFFF raises core::Exception.
        void AppendCodePoint(uint32_t codePoint);
        // ASCII bytes one unit each; other sequences decoded (malformed ones as
        // U+FFFD; encoded lone surrogates kept).
        void AppendUtf8(core::StringView text);
        void Append(const char16_t* units, uint64_t count) { Insert(m_units.Count(), units, units + count); }
        // Inserts [first, last) at position; returns the position after them.
        uint64_t Insert(uint64_t position, const char16_t* first, const char16_t* last);

        const char16_t* Data() const noexcept { return m_units.Data(); }
        uint64_t Count() const noexcept { return m_units.Count(); }
        uint64_t Capacity() const noexcept { return m_units.Capacity(); }
        void Clear() noexcept { m_units.Clear(); }
        StringRef ToString() const { return PrimitiveString::New(m_units.Data(), m_units.Count()); }

    private:
        // Append when the units fill their block: the block grows.
        void AppendGrowing(char16_t unit);

        core::Array<char16_t> m_units;
    };
}
