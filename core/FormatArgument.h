#pragma once

// The placeholder specification and the argument writers of the "{N}"
// message formatter (core/Format.h). A writer appends one argument to the
// output under the letters of its placeholder and never removes anything.
//
// Writers exist for these argument kinds (other types of a call are mapped
// onto them): int32, int64, uint8, uint16, uint32, uint64, float, double,
// bool, pointers, NUL-terminated UTF-8 strings, core::TStringView,
// core::TString and core::WideString; in UTF-16 output for core::WideString,
// core::TString, core::TStringView, NUL-terminated UTF-8 strings and uint32.
// A type of the program's own is formatted by an explicit specialization of
// core::detail::FormatArgument for it, declared beside the type, usually
// writing its text under the string rules:
//
//   template <>
//   void core::detail::FormatArgument<Address>(TString<UTF8>& out, const FormatSpec& spec, const Address& a)
//   {
//       FormatArgument<TStringView<UTF8>>(out, spec, a.ToString().View());
//   }

#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>
#include <type_traits>

namespace core
{
    namespace detail
    {
        // What a placeholder's letters set. A cleared specification has kind
        // Plain, sign off and the three optionals empty.
        struct FormatSpec
        {
            enum : uint8_t
            {
                Plain = 0,          // decimal for numbers
                LowerHex = 1,       // "x"
                UpperHex = 2,       // "X"
                CodePoint = 3,      // "c"
            };

            uint8_t kind = Plain;
            bool sign = false;             // "+"
            Optional<uint32_t> pad;        // "p" and the code point after it
            Optional<uint32_t> width;      // "w" with digits or "@n"
            Optional<uint32_t> precision;  // "." with digits or "@n"

            // Empties precision, width and pad (kind and sign stay).
            void Reset() noexcept
            {
                precision.Reset();
                width.Reset();
                pad.Reset();
            }

            // Kind and sign copied; pad, width and precision moved, leaving
            // the source's optionals empty.
            void Assign(FormatSpec&& other) noexcept
            {
                kind = other.kind;
                sign = other.sign;
                pad.MoveAssign(static_cast<Optional<uint32_t>&&>(other.pad));
                width.MoveAssign(static_cast<Optional<uint32_t>&&>(other.width));
                precision.MoveAssign(static_cast<Optional<uint32_t>&&>(other.precision));
            }
        };

        // Scalars and views are passed by value, everything else by reference.
        template <typename T>
        using FormatParam =
            std::conditional_t<std::is_scalar_v<T> || std::is_same_v<T, TStringView<UTF8>>, T, const T&>;

        // Collects the text of one formatting call ahead of the output string,
        // so that literal pieces and short arguments reach the string in a few
        // appends instead of one each. Whoever writes to the output string
        // directly flushes first (Out does).
        class FormatSink
        {
        public:
            static constexpr uint64_t Size = 256;

            explicit FormatSink(TString<UTF8>& out) noexcept : m_out(out), m_cursor(m_buffer) {}
            FormatSink(const FormatSink&) = delete;
            FormatSink& operator=(const FormatSink&) = delete;

            // The output string, with everything collected so far appended.
            TString<UTF8>& Out()
            {
                Flush();
                return m_out;
            }

            // The output string as it is, without what is collected here.
            const TString<UTF8>& Pending() const noexcept { return m_out; }

            void Flush()
            {
                if (m_cursor != m_buffer)
                {
                    const char* end = m_cursor;
                    m_cursor = m_buffer;
                    m_out.AppendView(TStringView<UTF8>(m_buffer, end));
                }
            }

            void Write(const char* text, uint64_t count)
            {
                if (count <= static_cast<uint64_t>(m_buffer + Size - m_cursor))
                {
                    Copy(m_cursor, text, count);
                    m_cursor += count;
                }
                else
                    WriteLong(text, count);
            }

            void WriteByte(char c)
            {
                if (m_cursor == m_buffer + Size)
                    Flush();
                *m_cursor++ = c;
            }

            // Room for count bytes (at most Size) at the returned position;
            // the caller writes them and then calls Commit.
            char* Claim(uint64_t count)
            {
                if (count > static_cast<uint64_t>(m_buffer + Size - m_cursor))
                    Flush();
                return m_cursor;
            }
            void Commit(char* end) noexcept { m_cursor = end; }

        private:
            // Most pieces are short: overlapping fixed-size moves copy them
            // without a call into the run-time library.
            static void Copy(char* to, const char* from, uint64_t count) noexcept
            {
                if (count >= 8)
                {
                    if (count <= 16)
                    {
                        uint64_t head, tail;
                        __builtin_memcpy(&head, from, 8);
                        __builtin_memcpy(&tail, from + count - 8, 8);
                        __builtin_memcpy(to, &head, 8);
                        __builtin_memcpy(to + count - 8, &tail, 8);
                    }
                    else if (count <= 32)
                    {
                        char head[16], tail[16];
                        __builtin_memcpy(head, from, 16);
                        __builtin_memcpy(tail, from + count - 16, 16);
                        __builtin_memcpy(to, head, 16);
                        __builtin_memcpy(to + count - 16, tail, 16);
                    }
                    else
                        __builtin_memcpy(to, from, count);
                }
                else if (count >= 4)
                {
                    uint32_t head, tail;
                    __builtin_memcpy(&head, from, 4);
                    __builtin_memcpy(&tail, from + count - 4, 4);
                    __builtin_memcpy(to, &head, 4);
                    __builtin_memcpy(to + count - 4, &tail, 4);
                }
                else if (count != 0)
                {
                    const char first = from[0];
                    const char middle = from[count / 2];
                    const char last = from[count - 1];
                    to[0] = first;
                    to[count / 2] = middle;
                    to[count - 1] = last;
                }
            }

            void WriteLong(const char* text, uint64_t count);

            TString<UTF8>& m_out;
            char* m_cursor;
            char m_buffer[Size];
        };

        // The built-in kinds, written into a sink; the writers below are these
        // with a sink of their own.
        void FormatInto(FormatSink& sink, const FormatSpec& spec, int32_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, int64_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint8_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint16_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint32_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, uint64_t value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, float value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, double value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, bool value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, const void* value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, const char* value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, TStringView<UTF8> value);
        void FormatInto(FormatSink& sink, const FormatSpec& spec, const TString<UTF8>& value);

        template <typename K>
        inline constexpr bool IsFormatBuiltIn =
            std::is_same_v<K, int32_t> || std::is_same_v<K, int64_t> || std::is_same_v<K, uint8_t> ||
            std::is_same_v<K, uint16_t> || std::is_same_v<K, uint32_t> || std::is_same_v<K, uint64_t> ||
            std::is_same_v<K, float> || std::is_same_v<K, double> || std::is_same_v<K, bool> ||
            std::is_same_v<K, const void*> || std::is_same_v<K, const char*> ||
            std::is_same_v<K, TStringView<UTF8>> || std::is_same_v<K, TString<UTF8>>;

        // The writers. The primary templates are only declared: every kind has
        // its explicit specialization, here or beside its type.
        template <typename T>
        void FormatArgument(TString<UTF8>& out, const FormatSpec& spec, FormatParam<T> value);
        template <typename T>
        void FormatArgument(WideString& out, const FormatSpec& spec, FormatParam<T> value);

        template <>
        void FormatArgument<int32_t>(TString<UTF8>& out, const FormatSpec& spec, int32_t value);
        template <>
        void FormatArgument<int64_t>(TString<UTF8>& out, const FormatSpec& spec, int64_t value);
        template <>
        void FormatArgument<uint8_t>(TString<UTF8>& out, const FormatSpec& spec, uint8_t value);
        template <>
        void FormatArgument<uint16_t>(TString<UTF8>& out, const FormatSpec& spec, uint16_t value);
        template <>
        void FormatArgument<uint32_t>(TString<UTF8>& out, const FormatSpec& spec, uint32_t value);
        template <>
        void FormatArgument<uint64_t>(TString<UTF8>& out, const FormatSpec& spec, uint64_t value);
        // Shortest text without precision or "+"; "%.*f" (widened to double)
        // with a precision; "%+f" with "+" alone. Width and pad are ignored.
        template <>
        void FormatArgument<float>(TString<UTF8>& out, const FormatSpec& spec, float value);
        // "%.*f" with a precision, "%f" without; the sign letter, width and pad
        // are ignored.
        template <>
        void FormatArgument<double>(TString<UTF8>& out, const FormatSpec& spec, double value);
        // "true" or "false", whatever the letters.
        template <>
        void FormatArgument<bool>(TString<UTF8>& out, const FormatSpec& spec, bool value);
        // "0x" and 16 lower-case hexadecimal digits, whatever the letters.
        template <>
        void FormatArgument<const void*>(TString<UTF8>& out, const FormatSpec& spec, const void* value);
        // Strings: the text, then with a width the pad (space by default) up
        // to the width in code points. Never cut.
        template <>
        void FormatArgument<const char*>(TString<UTF8>& out, const FormatSpec& spec, const char* value);
        template <>
        void FormatArgument<TStringView<UTF8>>(TString<UTF8>& out, const FormatSpec& spec, TStringView<UTF8> value);
        template <>
        void FormatArgument<TString<UTF8>>(TString<UTF8>& out, const FormatSpec& spec, const TString<UTF8>& value);
        template <>
        void FormatArgument<WideString>(TString<UTF8>& out, const FormatSpec& spec, const WideString& value);

        template <>
        void FormatArgument<WideString>(WideString& out, const FormatSpec& spec, const WideString& value);
        template <>
        void FormatArgument<TString<UTF8>>(WideString& out, const FormatSpec& spec, const TString<UTF8>& value);
        template <>
        void FormatArgument<TStringView<UTF8>>(WideString& out, const FormatSpec& spec, TStringView<UTF8> value);
        template <>
        void FormatArgument<const char*>(WideString& out, const FormatSpec& spec, const char* value);
        template <>
        void FormatArgument<uint32_t>(WideString& out, const FormatSpec& spec, uint32_t value);

        // A string literal's characters, addressed directly.
        struct FormatCharArray
        {
        };

        // The type an argument is held as: its own type, but all character
        // arrays as one, so that literals of different lengths share code.
        template <typename A>
        struct FormatHeldOf
        {
            using Type = A;
        };
        template <uint64_t N>
        struct FormatHeldOf<char[N]>
        {
            using Type = FormatCharArray;
        };
        template <uint64_t N>
        struct FormatHeldOf<const char[N]>
        {
            using Type = FormatCharArray;
        };
        template <typename A>
        using FormatHeld = typename FormatHeldOf<std::remove_cv_t<std::remove_reference_t<A>>>::Type;

        // The writer kind of a held type.
        template <typename H>
        constexpr auto FormatKindProbe()
        {
            if constexpr (std::is_same_v<H, FormatCharArray> || std::is_same_v<H, char*> ||
                          std::is_same_v<H, const char*>)
                return static_cast<const char*>(nullptr);
            else if constexpr (std::is_same_v<H, bool>)
                return false;
            else if constexpr (std::is_integral_v<H> && std::is_signed_v<H>)
            {
                if constexpr (sizeof(H) <= 4)
                    return int32_t{};
                else
                    return int64_t{};
            }
            else if constexpr (std::is_integral_v<H>)
            {
                if constexpr (sizeof(H) == 1)
                    return uint8_t{};
                else if constexpr (sizeof(H) == 2)
                    return uint16_t{};
                else if constexpr (sizeof(H) == 4)
                    return uint32_t{};
                else
                    return uint64_t{};
            }
            else if constexpr (std::is_same_v<H, float> || std::is_same_v<H, double>)
                return H{};
            else if constexpr (std::is_pointer_v<H> || std::is_null_pointer_v<H>)
                return static_cast<const void*>(nullptr);
            else
                return static_cast<H*>(nullptr);
        }
        template <typename H>
        using FormatKind = std::conditional_t<std::is_arithmetic_v<H> || std::is_pointer_v<H> ||
                                                  std::is_null_pointer_v<H> || std::is_same_v<H, FormatCharArray>,
                                              decltype(FormatKindProbe<H>()), H>;

        // The address an argument is handed over by: a character array by its
        // first character, everything else by itself.
        template <typename A>
        inline const void* FormatAddress(const A& argument) noexcept
        {
            if constexpr (std::is_same_v<FormatHeld<A>, FormatCharArray>)
                return static_cast<const char*>(argument);
            else
                return static_cast<const void*>(__builtin_addressof(argument));
        }

        template <typename H>
        inline FormatParam<FormatKind<H>> FormatLoad(const void* address) noexcept
        {
            if constexpr (std::is_same_v<H, FormatCharArray>)
                return static_cast<const char*>(address);
            else if constexpr (std::is_arithmetic_v<H> || std::is_pointer_v<H> || std::is_null_pointer_v<H>)
                return static_cast<FormatKind<H>>(*static_cast<const H*>(address));
            else
                return *static_cast<const H*>(address);
        }

        template <typename K>
        inline constexpr bool IsFormatNumber =
            std::is_same_v<K, int32_t> || std::is_same_v<K, int64_t> || std::is_same_v<K, uint8_t> ||
            std::is_same_v<K, uint16_t> || std::is_same_v<K, uint32_t> || std::is_same_v<K, uint64_t> ||
            std::is_same_v<K, float> || std::is_same_v<K, double>;

        template <typename K>
        inline constexpr bool IsWideFormatKind =
            std::is_same_v<K, WideString> || std::is_same_v<K, TString<UTF8>> ||
            std::is_same_v<K, TStringView<UTF8>> || std::is_same_v<K, const char*> || std::is_same_v<K, uint32_t>;

        // The width or precision that argument n gives for "w@n" and ".@n":
        // the value cut to 32 bits, floats truncated toward zero first.
        // Raises core::InvalidArgument for a kind that is not a number and for
        // the value 0xFFFFFFFF.
        uint32_t FormatIntegerValue(int64_t value);
        uint32_t FormatIntegerValue(uint64_t value);
        uint32_t FormatIntegerValue(double value);
        [[noreturn]] void FormatNotANumber();

        template <typename Out, typename First, typename... Rest>
        inline void FormatEmitAt(Out& out, const FormatSpec& spec, uint32_t index, const void* const* values)
        {
            if constexpr (sizeof...(Rest) != 0)
            {
                if (index != 0)
                    return FormatEmitAt<Out, Rest...>(out, spec, index - 1, values + 1);
            }
            using K = FormatKind<First>;
            if constexpr (!std::is_same_v<Out, FormatSink>)
                FormatArgument<K>(out, spec, FormatLoad<First>(values[0]));
            else if constexpr (IsFormatBuiltIn<K>)
                FormatInto(out, spec, FormatLoad<First>(values[0]));
            else
                FormatArgument<K>(out.Out(), spec, FormatLoad<First>(values[0]));
        }

        template <typename First, typename... Rest>
        inline uint32_t FormatIntegerAt(uint32_t n, const void* const* values)
        {
            if constexpr (sizeof...(Rest) != 0)
            {
                if (n != 0)
                    return FormatIntegerAt<Rest...>(n - 1, values + 1);
            }
            using K = FormatKind<First>;
            if constexpr (!IsFormatNumber<K>)
                FormatNotANumber();
            else
            {
                const K value = FormatLoad<First>(values[0]);
                if constexpr (std::is_floating_point_v<K>)
                    return FormatIntegerValue(static_cast<double>(value));
                else if constexpr (std::is_signed_v<K>)
                    return FormatIntegerValue(static_cast<int64_t>(value));
                else
                    return FormatIntegerValue(static_cast<uint64_t>(value));
            }
        }

        // One argument list, selected by index: index 0 the first argument,
        // 1 the second, and every index from the last position on the last.
        template <typename... Held>
        struct FormatList
        {
            static void Emit(FormatSink& out, const FormatSpec& spec, uint32_t index, const void* const* values)
            {
                FormatEmitAt<FormatSink, Held...>(out, spec, index, values);
            }
            static void EmitWide(WideString& out, const FormatSpec& spec, uint32_t index, const void* const* values)
            {
                FormatEmitAt<WideString, Held...>(out, spec, index, values);
            }
            static uint32_t IntegerAt(uint32_t n, const void* const* values)
            {
                return FormatIntegerAt<Held...>(n, values);
            }
        };

        // Writes argument index of the list with its kind's writer (for lists
        // of two or more; with one every index selects it).
        template <typename... Args>
        inline void FormatArgumentAt(TString<UTF8>& out, const FormatSpec& spec, uint32_t index, const Args&... args)
        {
            const void* const values[] = {FormatAddress(args)...};
            FormatEmitAt<TString<UTF8>, FormatHeld<Args>...>(out, spec, index, values);
        }
    }
}
