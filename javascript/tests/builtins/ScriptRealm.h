#pragma once

// A whole runtime whose first realm has every built-in family and the
// interpreter, for tests that say what they check in script: Outcome gives the
// completion value as text, or "throws " and the first line of what the
// script threw.

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <string>

namespace javascript::testing
{
    class ScriptRealm
    {
    public:
        std::string Outcome(const std::string& script)
        {
            const std::string source = std::string(Prelude) + script;
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("test.js"));
            if (completion.stopped)
                return "stopped";
            if (completion.threw)
                return "throws " + FirstLine(completion.value);
            return Show(completion.value);
        }

        Runtime runtime;

    private:
        static constexpr const char* Prelude =
            "function firstLine(s) { var r = ''; for (var i = 0; i < s.length && s[i] !== '\\n'; i++) r += s[i];"
            " return r; }"
            "function lineBreaks(s) { var n = 0; for (var i = 0; i < s.length; i++) if (s[i] === '\\n') n++;"
            " return n; }"
            "function contains(s, part) { for (var i = 0; i + part.length <= s.length; i++) {"
            " var j = 0; while (j < part.length && s[i + j] === part[j]) j++; if (j === part.length) return true; }"
            " return false; }"
            "function join(a) { var r = ''; for (var i = 0; i < a.length; i++) { if (i > 0) r += ',';"
            " r += typeof a[i] === 'symbol' ? '@' + a[i].description : '' + a[i]; } return r; }"
            "function add(a, v) { a[a.length] = v; return a; }\n";

        std::string Show(const Value& value)
        {
            if (value.IsObject())
                return "object";
            try
            {
                return ToString(&runtime, value)->ToUtf8().Data();
            }
            catch (const ThrownValue&)
            {
                return "(no text)";
            }
        }

        // An error's stack text up to its first line break.
        std::string FirstLine(const Value& value)
        {
            if (!value.IsObject())
                return Show(value);
            PropertyDescriptor stack;
            Object* error = static_cast<Object*>(value.AsCell());
            if (!error->GetOwnProperty(runtime.WellKnownName(WellKnown::Stack), stack) || !stack.value.IsString())
                return "object";
            const std::string text = stack.value.AsString()->ToUtf8().Data();
            return text.substr(0, text.find('\n'));
        }
    };
}
