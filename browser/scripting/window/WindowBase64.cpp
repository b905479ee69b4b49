// btoa and atob (Base64 between Latin-1 strings and text, with the forgiving decode), and
// reportError.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // A 6-bit value is an index into this string, so its order has to agree with the ranges in
        // Base64Value. The literal's closing null sits at index 64, which a value masked with 63
        // cannot reach.
        constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        // The 6-bit value of an alphabet unit, or -1.
        int Base64Value(char16_t unit) noexcept
        {
            if (unit >= u'A' && unit <= u'Z')
                return unit - u'A';
            // Each range goes on where the one before it stopped: 'a' gives 26 and '0' gives 52.
            if (unit >= u'a' && unit <= u'z')
                return unit - u'a' + 26;
            if (unit >= u'0' && unit <= u'9')
                return unit - u'0' + 52;
            if (unit == u'+')
                return 62;
            if (unit == u'/')
                return 63;
            // '=' lands here too, so padding that DecodeBase64 has not trimmed from the end makes
            // the decode fail.
            return -1;
        }

        bool IsAsciiWhitespace(char16_t unit) noexcept
        {
            // Vertical tab (11) is not in the set, so the decoder treats it as a wrong character
            // and does not skip it.
            return unit == 9 || unit == 10 || unit == 12 || unit == 13 || unit == 32;
        }

        void BtoaMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            CheckArgumentCount(*context, 1, "btoa", "Window");
            // The receiver and the argument count are checked first, because ToString may run
            // script through the argument's own toString.
            const javascript::StringRef text = javascript::ToString(context->runtime, context->arguments[0]);
            core::String encoded;
            if (!EncodeBase64(text->Data(), text->Length(), encoded))
                ThrowDOMException(context->runtime, "InvalidCharacterError",
                                  "Failed to execute 'btoa' on 'Window': The string to be encoded contains characters "
                                  "outside of the Latin1 range.");
            *out = StringValue(context->runtime, encoded.View());
        }

        void AtobMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckGlobalReceiver(*context);
            CheckArgumentCount(*context, 1, "atob", "Window");
            const javascript::StringRef text = javascript::ToString(context->runtime, context->arguments[0]);
            core::Array<char16_t> decoded;
            // A decode that fails midway has already pushed units into decoded, so the array is
            // meaningful only after true.
            if (!DecodeBase64(text->Data(), text->Length(), decoded))
                ThrowDOMException(context->runtime, "InvalidCharacterError",
                                  "Failed to execute 'atob' on 'Window': The string to be decoded is not correctly "
                                  "encoded.");
            *out = javascript::Value::FromStringRef(javascript::PrimitiveString::New(decoded.Data(), decoded.Count()));
        }

        void ReportErrorMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            CheckArgumentCount(*context, 1, "reportError", "Window");
            // The value is passed on unconverted, and the report names the window the call was
            // made on, which need not be the current one.
            EngineOfRuntime(context->runtime).ReportException(context->arguments[0], &window);
            *out = javascript::Value();
        }
    }

    bool EncodeBase64(const char16_t* units, uint64_t count, core::String& out)
    {
        // The whole input is tested before anything is written, so out is untouched when the
        // result is false.
        for (uint64_t i = 0; i < count; ++i)
            if (units[i] > 255)
                return false;
        // Each started group of three gives four characters: 4 units need (4 + 2) / 3 * 4 = 8.
        out.Reserve((count + 2) / 3 * 4);
        for (uint64_t i = 0; i < count; i += 3)
        {
            const uint64_t bytes = count - i < 3 ? count - i : 3;
            // The group's missing bytes stay zero, which fills the low bits of its last real
            // character.
            uint32_t group = static_cast<uint32_t>(units[i]) << 16;
            if (bytes > 1)
                group |= static_cast<uint32_t>(units[i + 1]) << 8;
            if (bytes > 2)
                group |= units[i + 2];
            // n bytes give n + 1 characters and then '='. For "M" (77) the group is 0x4D0000,
            // whose first two values are 19 and 16, so the text is "TQ==".
            for (uint32_t j = 0; j < 4; ++j)
                out.AppendCodePoint(static_cast<uint8_t>(j > bytes ? '=' : Base64Alphabet[(group >> (18 - 6 * j)) & 63]));
        }
        return true;
    }

    bool DecodeBase64(const char16_t* units, uint64_t count, core::Array<char16_t>& out)
    {
        // Whitespace goes first, so the length and padding tests below see "TQ = =" as "TQ==".
        core::Array<char16_t> data;
        data.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            if (!IsAsciiWhitespace(units[i]))
                data.PushBack(units[i]);
        uint64_t length = data.Count();
        // Padding is optional but must complete a multiple of four: "TQ" and "TQ==" both decode,
        // while "TQ=" keeps its '=' and fails in the loop.
        if (length % 4 == 0 && length > 0 && data[length - 1] == u'=')
        {
            --length;
            if (length > 0 && data[length - 1] == u'=')
                --length;
        }
        // One character over holds six bits, too few for a byte.
        if (length % 4 == 1)
            return false;
        out.Reserve(length * 3 / 4);
        // The buffer is never cleared: old bits move up and fall off the top, and at most six are
        // still pending after a step.
        uint32_t buffer = 0;
        uint32_t bits = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            const int value = Base64Value(data[i]);
            if (value < 0)
                return false;
            buffer = (buffer << 6) | static_cast<uint32_t>(value);
            bits += 6;
            if (bits >= 8)
            {
                bits -= 8;
                // The mask drops bits already given out. "TQ" makes 19 * 64 + 16 = 1232 with 12
                // bits; shifted right by 4 that is 77, "M".
                out.PushBack(static_cast<char16_t>((buffer >> bits) & 0xFF));
            }
        }
        // The 2 or 4 bits left over are dropped without being tested for zero, so "TR" gives "M"
        // as well.
        return true;
    }

    void InstallBase64AndErrors(javascript::Runtime* runtime, javascript::Object* global)
    {
        DefineMethod(runtime, global, "btoa", &BtoaMethod, 1);
        DefineMethod(runtime, global, "atob", &AtobMethod, 1);
        DefineMethod(runtime, global, "reportError", &ReportErrorMethod, 1);
    }
}
