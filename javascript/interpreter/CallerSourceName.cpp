/*
 * Answers with the source name of the innermost frame outside the built-ins script, or an empty
 * string when there is none.
 */
#include "javascript/compiler/CompiledScript.h"
#include "javascript/interpreter/Interpreter.h"

namespace javascript
{
    core::String Interpreter::CallerSourceName() const
    {
        const auto* frame = static_cast<const Frame*>(InnermostFrameMarker());
        if (frame == nullptr || frame->script == nullptr)
            return core::String();
        return frame->script->SourceName();
    }
}
