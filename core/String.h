#pragma once

// Owned UTF-8 strings (core::TString<core::UTF8>), views into UTF-8 text
// (core::TStringView<core::UTF8>) and the code-point routines (core::Utf8).
// Strings hold bytes: nothing is validated when text is stored, copied or
// compared; decoding turns each malformed sequence into U+FFFD.

#include "core/Allocator.h"
#include "core/Array.h"

#include <cstdint>

namespace core
{
    // Encoding tag of UTF-8 text.
    struct UTF8
    {
    };

    template <typename Encoding, typename Allocator = SystemDefaultAllocator, uint64_t InlineSize = 8>
    class TString;

    template <typename Encoding>
    class TStringView;

    using String = TString<UTF8>;
    using StringView = TStringView<UTF8>;

    // Declared by their own headers; named here for the conversions below.
    class WideString;
    template <typename T>
    class Optional;

    namespace Utf8
    {
        inline constexpr uint32_t ReplacementCharacter = 0xFFFD;
        inline constexpr uint32_t MaxCodePoint = 0x10FFFF;

        // Bytes of the UTF-8 form: 1 below U+0080, 2 below U+0800, 3 below
        // U+10000, 4 up to U+10FFFF. Raises core::InvalidArgument above that.
        uint32_t EncodedLength(uint32_t codePoint);

        // Writes the UTF-8 form (EncodedLength bytes) to out; returns the byte
        // count. Raises core::InvalidArgument above U+10FFFF before writing.
        uint32_t Encode(uint32_t codePoint, char* out);

        // Decodes the code point at the cursor and moves past it. No end bound:
        // the byte after the text must not be a continuation byte (a string's
        // NUL guarantees that).
        uint32_t Next(const char*& cursor) noexcept;

        // As Next, but never reads at or beyond end; cursor < end on entry.
        uint32_t NextBounded(const char*& cursor, const char* end) noexcept;

        // Steps back over one code point and decodes it (no overlong or range
        // check). No begin bound: a lead byte must lie within the text.
        uint32_t Previous(const char*& cursor) noexcept;

        // As Previous, but never reads before begin; cursor > begin on entry.
        // Continuation bytes at the very beginning read as U+FFFD with the
        // cursor left at begin.
        uint32_t PreviousBounded(const char*& cursor, const char* begin) noexcept;

        inline uint32_t Next(char*& cursor) noexcept
        {
            const char* c = cursor;
            const uint32_t result = Next(c);
            cursor += c - cursor;
            return result;
        }
        inline uint32_t NextBounded(char*& cursor, const char* end) noexcept
        {
            const char* c = cursor;
            const uint32_t result = NextBounded(c, end);
            cursor += c - cursor;
            return result;
        }
        inline uint32_t Previous(char*& cursor) noexcept
        {
            const char* c = cursor;
            const uint32_t result = Previous(c);
            cursor += c - cursor;
            return result;
        }
    }

    // A begin/end view of UTF-8 text (end exclusive). Not NUL-terminated in
    // general; valid only while the text it points into lives and stays put.
    template <>
    class TStringView<UTF8>
    {
    public:
        // Empty view: both pointers null.
        constexpr TStringView() noexcept = default;
        constexpr TStringView(const char* begin, const char* end) noexcept : m_begin(begin), m_end(end) {}
        // The bytes before the NUL (a null pointer gives the empty view).
        constexpr TStringView(const char* cstr) noexcept
            : m_begin(cstr), m_end(cstr == nullptr ? nullptr : cstr + __builtin_strlen(cstr))
        {
        }

        static const TStringView Empty;

        static constexpr TStringView FromCString(const char* cstr) noexcept { return TStringView(cstr); }
        static constexpr TStringView FromPointerAndLength(const char* data, uint64_t length) noexcept
        {
            return TStringView(data, data + length);
        }

        constexpr const char* Begin() const noexcept { return m_begin; }
        constexpr const char* End() const noexcept { return m_end; }
        constexpr const char* Data() const noexcept { return m_begin; }
        constexpr uint64_t Length() const noexcept { return static_cast<uint64_t>(m_end - m_begin); }
        constexpr bool IsEmpty() const noexcept { return m_begin == m_end; }

        // Range-for walks the bytes.
        constexpr const char* begin() const noexcept { return m_begin; }
        constexpr const char* end() const noexcept { return m_end; }
        constexpr char operator[](uint64_t index) const noexcept { return m_begin[index]; }

        // Byte-wise equality: same length, same bytes.
        bool Equals(TStringView other) const noexcept
        {
            const uint64_t length = Length();
            return length == other.Length() &&
                   (length == 0 || __builtin_memcmp(m_begin, other.m_begin, length) == 0);
        }
        bool NotEquals(TStringView other) const noexcept { return !Equals(other); }

        // Three-way comparison by code point (malformed sequences as U+FFFD);
        // a proper prefix sorts first. Returns -1, 0 or 1.
        static int Compare(TStringView a, TStringView b) noexcept;

        // Sub-view by code points. A negative start counts back from the end
        // (-1 is the last code point); a start outside the text gives the
        // empty view. Without a count the slice runs to the end.
        TStringView SliceCodePoints(int64_t start) const noexcept;
        TStringView SliceCodePoints(int64_t start, uint64_t count) const noexcept;

        uint64_t CodePointCount() const noexcept;

        // Pieces between separators, empty pieces kept; at most n pieces (0:
        // no limit), the last one holding the rest of the text.
        Array<TStringView> Split(uint32_t separator, uint64_t n = 0) const;
        void SplitInto(Array<TStringView>& pieces, uint32_t separator, uint64_t n = 0) const;

        // Byte index of the last occurrence of a code point (defined with the
        // optional-value type).
        Optional<uint64_t> FindLast(uint32_t codePoint) const;

    private:
        const char* m_begin = nullptr;
        const char* m_end = nullptr;
    };

    inline constexpr TStringView<UTF8> TStringView<UTF8>::Empty{};

    inline bool operator==(TStringView<UTF8> a, TStringView<UTF8> b) noexcept { return a.Equals(b); }

    // "text"_sv: a view of a literal's bytes (without the NUL, with any NUL inside).
    inline namespace literals
    {
        constexpr TStringView<UTF8> operator""_sv(const char* text, decltype(sizeof(0)) length) noexcept
        {
            return TStringView<UTF8>(text, text + length);
        }
    }

    // The owned UTF-8 string: length, capacity, storage. Text of up to 7 bytes
    // lives inline (capacity 0) with its NUL in the eighth byte; longer text
    // lives in a heap block of capacity bytes (NUL included) that the string
    // keeps until it is destroyed. Always NUL-terminated; may hold NULs inside.
    template <>
    class TString<UTF8, SystemDefaultAllocator, 8>
    {
    public:
        using ViewType = TStringView<UTF8>;

        static constexpr uint64_t InlineCapacity = 7;

        constexpr TString() noexcept : m_length(0), m_capacity(0), m_storage{nullptr} {}
        // FromCString: the bytes before the NUL; null gives the empty string.
        TString(const char* cstr);
        TString(const char* data, uint64_t length);
        explicit TString(ViewType view);
        // Copy: deep, block sized to the length (inline for 7 bytes or fewer).
        TString(const TString& other);
        // Move: takes the three words; the source becomes the empty string.
        TString(TString&& other) noexcept : m_length(other.m_length), m_capacity(other.m_capacity), m_storage(other.m_storage)
        {
            other.Init();
        }
        ~TString()
        {
            if (m_capacity != 0)
                FreeBuffer();
        }

        TString& operator=(const TString& other)
        {
            CopyAssign(other);
            return *this;
        }
        TString& operator=(TString&& other) noexcept
        {
            MoveAssign(static_cast<TString&&>(other));
            return *this;
        }
        TString& operator=(ViewType view)
        {
            AssignView(view);
            return *this;
        }
        TString& operator=(const char* cstr)
        {
            AssignView(ViewType(cstr));
            return *this;
        }
        TString& operator+=(ViewType view)
        {
            AppendView(view);
            return *this;
        }

        static TString FromCString(const char* cstr) { return TString(cstr); }
        static TString FromPointerAndLength(const char* data, uint64_t length) { return TString(data, length); }
        static TString FromView(ViewType view) { return TString(view); }
        // One code point, UTF-8 encoded; above U+10FFFF raises core::InvalidArgument.
        static TString FromCodePoint(uint32_t codePoint);
        static TString Copy(const TString& other) { return TString(other); }
        // The view's bytes count times in a row, sized once.
        static TString Repeat(ViewType view, uint64_t count);

        // Makes the record the empty string (all three words zero) without
        // freeing anything: for fresh or handed-over records only.
        void Init() noexcept
        {
            m_length = 0;
            m_capacity = 0;
            m_storage.heap = nullptr;
        }

        // Replaces the text with count bytes at data (which may lie in this string).
        void Assign(const char* data, uint64_t count);
        void AssignView(ViewType view) { Assign(view.Begin(), view.Length()); }
        void AssignCString(const char* cstr) { AssignView(ViewType(cstr)); }
        // Assigning a string to itself changes nothing.
        void CopyAssign(const TString& other)
        {
            if (this != &other)
                Assign(other.Data(), other.m_length);
        }
        // Frees this string's block, takes the other's three words and leaves
        // it empty; moving a string onto itself changes nothing.
        void MoveAssign(TString&& other) noexcept
        {
            if (this == &other)
                return;
            if (m_capacity != 0)
                FreeBuffer();
            m_length = other.m_length;
            m_capacity = other.m_capacity;
            m_storage = other.m_storage;
            other.Init();
        }

        char* Data() noexcept { return m_capacity != 0 ? m_storage.heap : m_storage.bytes; }
        const char* Data() const noexcept { return m_capacity != 0 ? m_storage.heap : m_storage.bytes; }
        uint64_t Length() const noexcept { return m_length; }
        // 0 while inline, else the heap block's size in bytes (NUL included).
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsEmpty() const noexcept { return m_length == 0; }
        bool IsInline() const noexcept { return m_capacity == 0; }

        ViewType View() const noexcept { return ViewType(Data(), Data() + m_length); }
        operator ViewType() const noexcept { return View(); }

        // Range-for walks the bytes.
        char* begin() noexcept { return Data(); }
        char* end() noexcept { return Data() + m_length; }
        const char* begin() const noexcept { return Data(); }
        const char* end() const noexcept { return Data() + m_length; }
        char& operator[](uint64_t index) noexcept { return Data()[index]; }
        char operator[](uint64_t index) const noexcept { return Data()[index]; }

        // Room for n bytes of text plus the NUL: nothing when n is below the
        // capacity or below 8; otherwise exactly n + 1 bytes (grown in place
        // when the heap allows). Raises core::OutOfMemory, string unchanged.
        void Reserve(uint64_t n);
        // Length 0, NUL at the first byte; the block stays.
        void Clear() noexcept
        {
            m_length = 0;
            Data()[0] = '\0';
        }

        // Appending a string to itself doubles it; a block too small at least doubles (Reserve stays exact).
        void Append(const TString& other) { AppendView(other.View()); }
        // The view may point into this string's own text.
        void AppendView(ViewType view);
        // Above U+10FFFF raises core::InvalidArgument before writing.
        void AppendCodePoint(uint32_t codePoint);
        TString Concat(const TString& other) const;

        bool Equals(const TString& other) const noexcept { return View().Equals(other.View()); }
        bool EqualsCString(const char* cstr) const noexcept { return View().Equals(ViewType(cstr)); }

        // Copy with A-Z lowered; every other byte, malformed ones included,
        // is copied unchanged, so the result has the source's length.
        TString ToLowerAscii() const;
        // Copy with a-z raised; every other code point written again in UTF-8
        // (a malformed sequence becomes U+FFFD).
        TString ToUpperAscii() const;
        // Copy with every occurrence of the needle replaced, left to right;
        // replacements are not searched again. An empty needle gives a copy.
        TString ReplaceAll(ViewType needle, ViewType replacement) const;

        uint64_t CodePointCount() const noexcept { return View().CodePointCount(); }
        // The code point with that index; the index equal to the count gives 0.
        uint32_t CodePointAt(uint64_t index) const noexcept;
        // count code points from start (negative: from the end); a negative
        // count takes the rest; a start outside the text gives the empty string.
        TString SliceCodePoints(int64_t start, int64_t count) const;
        // Pieces between any of the separator code points, empty ones kept.
        Array<TString> SplitAny(const Array<uint32_t>& separators) const;
        // Pieces between U+0020 characters, empty ones kept.
        Array<TString> SplitAtSpaces() const;

        // UTF-16 form (defined with the wide string).
        WideString ToWide() const;

    private:
        friend struct OutOfMemoryMessage;

        // A string over static text that is never freed; only for records
        // that their owner never destroys.
        struct StaticTextTag
        {
        };
        constexpr TString(StaticTextTag, char* text, uint64_t length) noexcept
            : m_length(length), m_capacity(length + 1), m_storage{text}
        {
        }

        // Frees the heap block; the destructor's work.
        void FreeBuffer() noexcept;
        // The pattern of every writer: Reserve(final length), copy the bytes
        // after the old text, write the NUL, store the length.
        void AppendBytes(const char* data, uint64_t count);

        uint64_t m_length;
        uint64_t m_capacity;
        union Storage
        {
            char* heap;
            char bytes[8];
        } m_storage;
    };

    // The text lies inline or in a heap block of its own, never known by the string's address.
    template <>
    inline constexpr bool IsRelocatable<String> = true;

    // A new string of the two texts, block sized to the sum.
    TString<UTF8> operator+(TStringView<UTF8> a, TStringView<UTF8> b);

    // A copy with the ASCII letters a to z turned into A to Z and every other code point written again
    // in UTF-8 (a malformed sequence as U+FFFD); the result is sized once, however much it grows.
    TString<UTF8> ToUpperAscii(TStringView<UTF8> text);

    // Two strings in a row: destroying it frees the second, then the first.
    struct StringPair
    {
        TString<UTF8> first;
        TString<UTF8> second;

        friend bool operator==(const StringPair&, const StringPair&) = default;
    };
}
