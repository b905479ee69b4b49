#pragma once

// javascript::CompileOnFirstRun: the lazy compilation of a script's top level
// or of one of its functions, the first time it runs. The script's scope
// analysis is made on the first compilation of anything in it and kept in
// the script; a node compiles at most once (its `compileAttempted` flag);
// a node without a compilable record gets no code and is left to the tree
// evaluator. After a compilation the compile hook, when given and the script
// is not the built-ins script, hears of the new code with a text naming it:
// "{0} ({1}:{2})" of the function's name (or "<anonymous>"), the source name
// and its line; the source name alone for a top level.
// Failures: core::OutOfMemory (nothing stored). An expression too deep for
// the generator leaves the node without code instead.

#include "core/String.h"

namespace javascript
{
    class CompiledScript;
    class FunctionCode;
    class Node;
    class PrimitiveString;

    // Told of each function or program compiled to bytecode (not those of
    // the built-ins script), with a text naming it.
    using CompileHook = void (*)(void* userData, core::StringView text, const FunctionCode& code);

    // node is the script's Program or one of its FunctionNodes; the program is
    // compilable only when compiling it was asked first (programCompilable).
    // argumentsAtom is the runtime's "arguments" atom. Returns the node's
    // code or null.
    FunctionCode* CompileOnFirstRun(CompiledScript& script, Node* node, bool programCompilable,
                                    const PrimitiveString* argumentsAtom, CompileHook hook, void* hookData);
}
