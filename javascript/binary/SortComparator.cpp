#include "javascript/binary/SortComparator.h"

#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    void SortComparator::Prepare()
    {
        // Asked at the first comparison, not before: a sort that compares
        // nothing leaves the function as it was (not compiled).
        auto* object = static_cast<Object*>(m_function.AsCell());
        Interpreter* interpreter = m_runtime->GetInterpreter();
        // Compiling may need more stack than is left here (deep in a generator's
        // own stack): such a comparison takes the general call, which moves to a
        // deeper stack first, and the next one asks again.
        if (interpreter != nullptr && m_runtime->GetScriptRunner() == interpreter && interpreter->NeedsDeepStack())
            return;
        m_prepared = true;
        if (interpreter == nullptr || m_runtime->GetScriptRunner() != interpreter || !object->IsScriptFunction())
            return;
        m_code = interpreter->PlainCallCode(static_cast<ScriptFunction*>(object));
        if (m_code != nullptr)
            m_interpreter = interpreter;
    }

    bool SortComparator::Less(const Value& x, const Value& y)
    {
        if (!m_prepared)
            Prepare();
        m_arguments[0] = x;
        m_arguments[1] = y;
        // The caller checked the function once: a function stays callable.
        Value result;
        if (m_code != nullptr)
            m_interpreter->CallPrepared(result, static_cast<ScriptFunction*>(m_function.AsCell()), *m_code, Value(),
                                        m_arguments, 2);
        else
            static_cast<Object*>(m_function.AsCell())->Call(result, Value(), m_arguments, 2);
        // The arguments are not kept past the call, so the elements' counts
        // return to what the sort's vector alone holds.
        m_arguments[0].Release();
        m_arguments[1].Release();
        if (result.IsNumber())
            return result.AsNumber() < 0;
        return ToNumber(m_runtime, result) < 0;
    }
}
