/*
 * Turns a syntax tree node into bytecode on demand, with the result and the attempt flag kept in
 * the node itself. Control runs from the node's stored state through the script-wide scope
 * analysis and the node's record to the generator, and last to the hook.
 */
#include "javascript/compiler/LazyCompile.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/compiler/BytecodeGenerator.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/ScopeAnalysis.h"
#include "javascript/compiler/SyntaxTree.h"

namespace javascript
{
    FunctionCode* CompileOnFirstRun(CompiledScript& script, Node* node, bool programCompilable,
                                    const PrimitiveString* argumentsAtom, CompileHook hook, void* hookData)
    {
        FunctionNode* function = node->type == NodeType::FunctionNode ? static_cast<FunctionNode*>(node) : nullptr;
        Program* program = function == nullptr ? static_cast<Program*>(node) : nullptr;
        FunctionCode*& code = function != nullptr ? function->code : program->code;
        bool& attempted = function != nullptr ? function->compileAttempted : program->compileAttempted;
        if (code != nullptr)
            return code;
        if (attempted)
            return nullptr;
        // Set before any of the work, so a null return below is final: a later call stops at the
        // check above.
        attempted = true;
        if (!script.analysis)
        {
            // programCompilable counts only in the call that makes the analysis; later calls reuse
            // the stored one whatever they pass.
            script.analysis = ResolveScopes(script.program, programCompilable, argumentsAtom);
            script.analysis->isBuiltinsScript = script.isBuiltinsScript;
        }
        FunctionRecord* record = script.analysis->FunctionRecordOf(node);
        if (record == nullptr || !record->compilable)
            return nullptr;
        core::Ptr<FunctionCode> compiled;
        try
        {
            compiled = CompileFunctionCode(*script.analysis, *record);
        }
        catch (const core::ResourceLimitExceeded&)
        {
            return nullptr;
        }
        record->SetCode(static_cast<core::Ptr<FunctionCode>&&>(compiled));
        if (hook != nullptr && !script.isBuiltinsScript)
        {
            core::String text;
            if (function != nullptr)
                core::Format(text, "{0} ({1}:{2})",
                             function->name && function->name->Length() != 0 ? function->name->ToUtf8().View() : core::StringView("<anonymous>"),
                             script.SourceName(), function->line);
            else
                text = script.SourceName();
            // The text is a local, so its view is valid only during the hook.
            hook(hookData, text.View(), *record->code);
        }
        // code is a reference to the node's field, so this reads what the field holds after
        // SetCode.
        return code;
    }
}
