#pragma once

// The records of the host entry points (members of javascript::Runtime:
// CompileScript, RunScript, Evaluate, Call and their siblings):
// - javascript::Completion: what every host entry returns, so that the host
//   never sees javascript::ThrownValue or javascript::Termination: a result,
//   an exception, or a stop by the deadline (threw and stopped both set, the
//   value the Error "The script was stopped, having run past its deadline").
// - javascript::PreparedScript: a script compiled away from the runtime that
//   will run it (with its own string table), or the parse error.
// - javascript::IncumbentRealmScope: sets the interpreter's host-set
//   incumbent realm for a call and restores it, also on an exception.
// - javascript::FormatParseError: "{0} ({1}:{2}:{3})" of a parse error.
// Nothing here throws except core::OutOfMemory from FormatParseError.

#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/ParseError.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    class Realm;
    class Runtime;
    class ScriptRunner;

    class Completion
    {
    public:
        Completion() noexcept = default;
        Completion(const Completion&) = delete;
        Completion& operator=(const Completion&) = delete;
        Completion(Completion&& other) noexcept
            : threw(other.threw), stopped(other.stopped), value(static_cast<Value&&>(other.value))
        {
        }
        Completion& operator=(Completion&& other) noexcept
        {
            threw = other.threw;
            stopped = other.stopped;
            value = static_cast<Value&&>(other.value);
            return *this;
        }

        void SetResult(Value result) noexcept
        {
            threw = false;
            stopped = false;
            value = static_cast<Value&&>(result);
        }
        void SetThrown(Value thrown) noexcept
        {
            threw = true;
            stopped = false;
            value = static_cast<Value&&>(thrown);
        }

        bool threw = false;
        bool stopped = false;
        Value value;
    };

    struct PreparedScript
    {
        // Holds the strings of the compiled code when it was parsed on a
        // table of its own; null otherwise.
        core::Ptr<AtomTable> stringTable;
        // Null when parsing failed.
        CompiledScriptRef script;
        ParseError error;
        core::String sourceName;
    };

    // "{0} ({1}:{2}:{3})": the message, the source name, the line, the column.
    core::String FormatParseError(const ParseError& error, core::StringView sourceName);

    class IncumbentRealmScope
    {
    public:
        // Null realm: only saves and restores.
        IncumbentRealmScope(Runtime* runtime, Realm* realm) noexcept;
        IncumbentRealmScope(const IncumbentRealmScope&) = delete;
        IncumbentRealmScope& operator=(const IncumbentRealmScope&) = delete;
        ~IncumbentRealmScope();

    private:
        ScriptRunner* m_runner;
        Realm* m_savedRealm = nullptr;
        const void* m_savedMarker = nullptr;
    };
}
