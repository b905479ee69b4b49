#pragma once

// javascript::CompileFunctionCode: the bytecode generator. It turns one
// function, or the top level of one script or module, into a FunctionCode
// (FunctionCode.h, Bytecode.h), reading the script's scope analysis
// (ScopeAnalysis.h) for where each binding lives. Nested functions are not
// compiled with their parent: closures only name their node and get code of
// their own when first called. Constructs bytecode does not express (class
// definitions, tagged templates, `super` and private member accesses,
// `yield*`, `import()`) are handed to the interpreter's tree evaluator
// through EVALUATE and CLASS instructions.
// Failures: core::OutOfMemory; core::ResourceLimitExceeded when an
// expression nests deeper than the generator's stack budget allows. Either
// way nothing is stored and the partial code is freed. The generator reports
// no language errors: the parser and the analysis rejected those before.

#include "core/Pointer.h"

namespace javascript
{
    class CompiledScript;
    class FunctionCode;
    class Node;
    class PrimitiveString;
    class ScopeAnalysis;
    struct FunctionRecord;

    // New code for the record's node, owned by the caller.
    core::Ptr<FunctionCode> CompileFunctionCode(ScopeAnalysis& analysis, FunctionRecord& record);

    // The lazy compile of a FunctionNode or the script's Program: runs the
    // scope analysis on the script's first compilation, compiles the node
    // once (a node whose `code` or `compileAttempted` is set is not tried
    // again) and stores the code in its record. Returns the node's code, or
    // null when the node is not compilable (the tree evaluator runs it).
    FunctionCode* EnsureFunctionCode(CompiledScript& script, Node* node, const PrimitiveString* argumentsAtom);
}
