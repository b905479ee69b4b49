#pragma once

// Interpreter::EnterFunctionFrame, inlined into the call paths of both interpreter files: a
// pushed frame takes its function, callee (uncounted on the loop's plain calls, whose caller's
// register holds it) and node, and its environment (the closure's own, or a new function scope; a
// failure to make that scope pops and releases the frame, and throws).

#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    // Later instances of the node's constructor get room for as many own
    // properties as this one ended with (up to 64); inline because a `new`
    // the loop pushed learns it on every return.
    inline void LearnInstanceSize(FunctionNode* node, const Object* object) noexcept
    {
        const uint32_t count = object->PropertyCount();
        if (count > node->instanceSizeHint && count <= 64)
            node->instanceSizeHint = count;
    }

    inline void Interpreter::EnterFunctionFrame(Frame* frame, ScriptFunction* function, Object* newTarget,
                                                const FunctionCode& code, bool borrowing)
    {
        frame->script = function->Script();
        frame->function = function;
        if (!borrowing)
            frame->callee = CellRef(function);
        frame->currentNode = function->Node();
        if (code.environmentLayout < 0 && !code.arrow)
        {
            // No scope of its own (the common case): the closure's
            // environment, nothing made, nothing that can throw.
            frame->newTarget = newTarget != nullptr ? Value::FromCell(newTarget) : Value();
            frame->environment = CellRef(function->GetEnvironment());
            if (borrowing)
            {
                // Only the frame's current environment moves; the entry one
                // stays the closure's, which the callee holds.
                frame->entryEnvironment = CellRef::Adopt(frame->environment.Get());
                frame->borrowsEntryEnvironment = 1;
            }
            else
                frame->entryEnvironment = frame->environment;
            return;
        }
        try
        {
            PrepareFunctionEnvironment(function, newTarget, frame, code);
        }
        catch (...)
        {
            PopFrame(frame, frame->caller);
            ReleaseFrame(frame);
            throw;
        }
    }
}
