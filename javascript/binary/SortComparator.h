#pragma once

// javascript::SortComparator: the ordering of a sort under a script's
// comparison function, one for arrays and typed arrays. Less calls the
// function (which the caller has checked to be callable) with this undefined
// and the arguments (x, y), converts the result with ToNumber and answers
// whether it is below zero: NaN, +0 and -0 keep the order. Whatever the call
// or the conversion throws (javascript::ThrownValue, javascript::Termination)
// passes through.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;
    class Interpreter;
    class FunctionCode;

    class SortComparator
    {
    public:
        SortComparator(Runtime* runtime, const Value& function) noexcept : m_runtime(runtime), m_function(function) {}

        bool Less(const Value& x, const Value& y);

    private:
        void Prepare();

        Runtime* m_runtime;
        Value m_function;
        // Set when the function is a plain script function the runtime's own
        // interpreter runs: each call then goes straight to its code.
        Interpreter* m_interpreter = nullptr;
        const FunctionCode* m_code = nullptr;
        bool m_prepared = false;
        // Reused for every call so a long sort allocates nothing per comparison.
        Value m_arguments[2];
    };
}
