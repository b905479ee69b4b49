#pragma once

// The "{N}" message formatter: every text the program builds from values.
//
// A pattern is literal text with placeholders: "{", an argument index (or
// "-" for none), any letters, "}". "{{" and "}}" stand for single braces.
// Letters, in any order, a later one winning:
//   x  X     lower- or upper-case hexadecimal (unsigned integers only)
//   c        the integer as a code point
//   +        a sign before signed numbers of 0 and more
//   pC       pad with the code point C (taken literally, even "}" or a digit)
//   wN  w@n  minimum width in code points, or the width held by argument n
//   .N  .@n  decimals of floating-point numbers, or those held by argument n
// Numbers are padded in front (spaces, "0" for hexadecimal), strings after.
// An index past the last argument selects the last argument; "{-wN}" writes
// N pad characters. Malformed patterns raise core::InvalidFormatString; a bad
// "@n" reference raises core::InvalidArgument. Nothing is rolled back: the
// output keeps what was appended before a failure.
//
//   core::FormatToString("Could not write {0}: {1}", path, error)
//   core::Format(text, "{0}: {1} ({2xw8})", message, name, code)

#include "core/FormatArgument.h"
#include "core/WideString.h"

#include <cstdint>

namespace core
{
    // A pattern of the UTF-16 formatter: a range of UTF-16 units.
    class WidePattern
    {
    public:
        constexpr WidePattern(const wchar_t* begin, const wchar_t* end) noexcept : m_begin(begin), m_end(end) {}
        // A literal, without its terminating NUL.
        template <uint64_t N>
        constexpr WidePattern(const wchar_t (&literal)[N]) noexcept : m_begin(literal), m_end(literal + N - 1)
        {
        }
        WidePattern(const WideString& text) noexcept : m_begin(text.Data()), m_end(text.Data() + text.Length()) {}

        constexpr const wchar_t* Begin() const noexcept { return m_begin; }
        constexpr const wchar_t* End() const noexcept { return m_end; }
        constexpr uint64_t Length() const noexcept { return static_cast<uint64_t>(m_end - m_begin); }

    private:
        const wchar_t* m_begin;
        const wchar_t* m_end;
    };

    namespace detail
    {
        // One call's arguments: their addresses and the list's writers.
        template <typename Out>
        struct FormatCall
        {
            using Target = std::conditional_t<std::is_same_v<Out, WideString>, WideString, FormatSink>;
            void (*emit)(Target& out, const FormatSpec& spec, uint32_t index, const void* const* values);
            uint32_t (*integerAt)(uint32_t n, const void* const* values);
            const void* const* values;
            uint32_t count;
        };

        void FormatWalk(TString<UTF8>& out, TStringView<UTF8> pattern, const FormatCall<TString<UTF8>>& call);
        TString<UTF8> FormatWalkToString(TStringView<UTF8> pattern, const FormatCall<TString<UTF8>>& call);
        void FormatWideWalk(WideString& out, WidePattern pattern, const FormatCall<WideString>& call);
        WideString FormatWideWalkToString(WidePattern pattern, const FormatCall<WideString>& call);

        template <typename... Args>
        struct FormatCallOf
        {
            static constexpr FormatCall<TString<UTF8>> Make(const void* const* values) noexcept
            {
                return {&FormatList<FormatHeld<Args>...>::Emit, &FormatList<FormatHeld<Args>...>::IntegerAt, values,
                        sizeof...(Args)};
            }
            static constexpr FormatCall<WideString> MakeWide(const void* const* values) noexcept
            {
                static_assert((IsWideFormatKind<FormatKind<FormatHeld<Args>>> && ...),
                              "UTF-16 patterns take wide strings, strings, views, C strings and uint32 only");
                return {&FormatList<FormatHeld<Args>...>::EmitWide, &FormatList<FormatHeld<Args>...>::IntegerAt,
                        values, sizeof...(Args)};
            }
        };
        template <>
        struct FormatCallOf<>
        {
            static constexpr FormatCall<TString<UTF8>> Make(const void* const*) noexcept
            {
                return {nullptr, nullptr, nullptr, 0};
            }
            static constexpr FormatCall<WideString> MakeWide(const void* const*) noexcept
            {
                return {nullptr, nullptr, nullptr, 0};
            }
        };
    }

    // Appends the expansion of the pattern to out.
    template <typename... Args>
    inline void Format(TString<UTF8>& out, TStringView<UTF8> pattern, const Args&... args)
    {
        const void* const values[sizeof...(Args) + 1] = {detail::FormatAddress(args)..., nullptr};
        detail::FormatWalk(out, pattern, detail::FormatCallOf<Args...>::Make(values));
    }

    // A new string, reserved for twice the pattern's length, holding the
    // expansion.
    template <typename... Args>
    inline TString<UTF8> FormatToString(TStringView<UTF8> pattern, const Args&... args)
    {
        const void* const values[sizeof...(Args) + 1] = {detail::FormatAddress(args)..., nullptr};
        return detail::FormatWalkToString(pattern, detail::FormatCallOf<Args...>::Make(values));
    }

    template <typename... Args>
    inline TString<UTF8> FormatToNewString(TStringView<UTF8> pattern, const Args&... args)
    {
        return FormatToString(pattern, args...);
    }

    // The UTF-16 forms: a UTF-16 pattern (surrogate pairs read as one code
    // point, lone surrogates as U+FFFD) appended to a wide string. A pad code
    // point above U+10FFFF raises core::Exception here.
    template <typename... Args>
    inline void FormatWide(WideString& out, WidePattern pattern, const Args&... args)
    {
        const void* const values[sizeof...(Args) + 1] = {detail::FormatAddress(args)..., nullptr};
        detail::FormatWideWalk(out, pattern, detail::FormatCallOf<Args...>::MakeWide(values));
    }

    template <typename... Args>
    inline void FormatToWideString(WideString& out, WidePattern pattern, const Args&... args)
    {
        FormatWide(out, pattern, args...);
    }

    // A new wide string, reserved for twice the pattern's length in units.
    template <typename... Args>
    inline WideString FormatToNewWideString(WidePattern pattern, const Args&... args)
    {
        const void* const values[sizeof...(Args) + 1] = {detail::FormatAddress(args)..., nullptr};
        return detail::FormatWideWalkToString(pattern, detail::FormatCallOf<Args...>::MakeWide(values));
    }
}
