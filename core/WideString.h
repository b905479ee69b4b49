#pragma once

// UTF-16 text for the Windows boundary. Everything inside the program is
// UTF-8; text is converted to a core::WideString just before it is handed to
// Windows and back to UTF-8 as soon as Windows returns it.
//
// Conversion rules (both directions count first and allocate once, exactly):
// - UTF-8 to UTF-16 decodes exactly as core::Utf8::NextBounded does, so each
//   malformed sequence (a value above U+10FFFF among them) becomes one U+FFFD
//   unit; surrogate code points written in three-byte UTF-8 pass through as
//   single units. Encoding a code point above U+10FFFF raises
//   core::InvalidArgument.
// - UTF-16 to UTF-8 pairs a high surrogate with a directly following low one;
//   every other surrogate becomes U+FFFD and nothing is raised.

#include "core/String.h"

#include <cstdint>

namespace core
{
    // The owned UTF-16 string: length, capacity, storage, the design of
    // core::TString with 16-bit units. Up to 7 units live inline (capacity 0)
    // with their NUL unit in the eighth slot; longer text lives in a heap block
    // of capacity units (NUL included) that the string keeps until it is
    // destroyed. Always NUL-terminated, so Data() can go straight to Windows.
    // A record of all zero bits is the empty string.
    class WideString
    {
    public:
        using Unit = wchar_t;
        static_assert(sizeof(Unit) == 2, "Windows' wide characters are UTF-16 units");

        static constexpr uint64_t InlineCapacity = 7;

        constexpr WideString() noexcept : m_length(0), m_capacity(0), m_storage{nullptr} {}
        // count units at data; null data with count 0 gives the empty string.
        WideString(const Unit* data, uint64_t count);
        // The units before the NUL; null gives the empty string.
        explicit WideString(const Unit* cstr);
        // Deep copy, block sized to the length (inline for 7 units or fewer).
        WideString(const WideString& other);
        // Takes the three words; the source becomes the empty string.
        WideString(WideString&& other) noexcept
            : m_length(other.m_length), m_capacity(other.m_capacity), m_storage(other.m_storage)
        {
            other.Init();
        }
        ~WideString()
        {
            if (m_capacity != 0)
                FreeBuffer();
        }

        WideString& operator=(const WideString& other)
        {
            if (this != &other)
                Assign(other.Data(), other.m_length);
            return *this;
        }
        WideString& operator=(WideString&& other) noexcept
        {
            if (this != &other)
            {
                if (m_capacity != 0)
                    FreeBuffer();
                m_length = other.m_length;
                m_capacity = other.m_capacity;
                m_storage = other.m_storage;
                other.Init();
            }
            return *this;
        }

        // Makes the record the empty string without freeing anything.
        void Init() noexcept
        {
            m_length = 0;
            m_capacity = 0;
            m_storage.heap = nullptr;
        }

        Unit* Data() noexcept { return m_capacity != 0 ? m_storage.heap : m_storage.units; }
        const Unit* Data() const noexcept { return m_capacity != 0 ? m_storage.heap : m_storage.units; }
        // Units of text, the NUL not counted.
        uint64_t Length() const noexcept { return m_length; }
        // 0 while inline, else the heap block's size in units (NUL included).
        uint64_t Capacity() const noexcept { return m_capacity; }
        bool IsEmpty() const noexcept { return m_length == 0; }
        bool IsInline() const noexcept { return m_capacity == 0; }

        Unit* begin() noexcept { return Data(); }
        Unit* end() noexcept { return Data() + m_length; }
        const Unit* begin() const noexcept { return Data(); }
        const Unit* end() const noexcept { return Data() + m_length; }
        Unit& operator[](uint64_t index) noexcept { return Data()[index]; }
        Unit operator[](uint64_t index) const noexcept { return Data()[index]; }

        // Room for n units plus the NUL: nothing when n is below the capacity
        // or below 8; otherwise exactly n + 1 units (grown in place when the
        // heap allows). Raises core::OutOfMemory and leaves the string as it was.
        void Reserve(uint64_t n);
        // Length 0, NUL in the first unit; a heap block stays.
        void Clear() noexcept
        {
            m_length = 0;
            Data()[0] = 0;
        }

        // Replaces the text with count units at data (which may lie in this string).
        void Assign(const Unit* data, uint64_t count);
        // Appends count units at data (which may lie in this string).
        void Append(const Unit* data, uint64_t count);
        void Append(const WideString& other) { Append(other.Data(), other.m_length); }
        void AppendUnit(Unit unit);
        // One unit up to U+FFFF, a surrogate pair above; above U+10FFFF raises
        // core::InvalidArgument before writing.
        void AppendCodePoint(uint32_t codePoint);
        // Appends the UTF-8 text converted to UTF-16 after the units already
        // here. Raises core::OutOfMemory, leaving the string unchanged.
        WideString& AppendUtf8(TStringView<UTF8> text);

        // Unit-wise equality.
        bool Equals(const WideString& other) const noexcept;
        friend bool operator==(const WideString& a, const WideString& b) noexcept { return a.Equals(b); }

        // Code points, a high surrogate directly followed by a low one counting once.
        uint64_t CodePointCount() const noexcept;

        // All length units converted to a new UTF-8 string.
        TString<UTF8> FromUtf16Range() const;
        TString<UTF8> ToUtf8() const { return FromUtf16Range(); }

    private:
        void FreeBuffer() noexcept;
        // Points at room for count more units after the text (reserving it);
        // the caller writes them and then calls Commit.
        Unit* Extend(uint64_t count);
        void Commit(uint64_t length) noexcept
        {
            m_length = length;
            Data()[length] = 0;
        }

        friend WideString Utf8ToWide(TStringView<UTF8> text);

        uint64_t m_length;
        uint64_t m_capacity;
        union Storage
        {
            Unit* heap;
            Unit units[8];
        } m_storage;
    };

    static_assert(sizeof(WideString) == 32);

    // The UTF-8 text converted to UTF-16.
    WideString Utf8ToWide(TStringView<UTF8> text);
    // The same conversion under the name the script bindings use.
    inline WideString Utf8ToUtf16(TStringView<UTF8> text) { return Utf8ToWide(text); }

    // The units from begin to end (exclusive) converted to a new UTF-8 string.
    TString<UTF8> Utf16ToUtf8(const wchar_t* begin, const wchar_t* end);
    inline TString<UTF8> Utf16ToUtf8(const char16_t* begin, const char16_t* end)
    {
        return Utf16ToUtf8(reinterpret_cast<const wchar_t*>(begin), reinterpret_cast<const wchar_t*>(end));
    }
    // The units before the NUL; null gives the empty string.
    TString<UTF8> Utf16ToUtf8(const wchar_t* cstr);

    namespace Utf8
    {
        // UTF-16 units the range converts to: 2 for a code point above U+FFFF,
        // 1 for any other, each malformed sequence included (as U+FFFD). The
        // decoder yields nothing above U+10FFFF, so nothing is refused here.
        uint64_t Utf16Length(const char* begin, const char* end) noexcept;
    }

    namespace Utf16
    {
        // UTF-8 bytes the range converts to: a valid pair 4, an unpaired
        // surrogate 3 (for U+FFFD), other units 1, 2 or 3.
        uint64_t Utf8Length(const wchar_t* begin, const wchar_t* end) noexcept;
        inline uint64_t Utf8Length(const char16_t* begin, const char16_t* end) noexcept
        {
            return Utf8Length(reinterpret_cast<const wchar_t*>(begin), reinterpret_cast<const wchar_t*>(end));
        }
    }
}
