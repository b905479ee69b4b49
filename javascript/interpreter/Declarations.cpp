// The declarations of a script turned into bindings before it runs.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        [[noreturn]] void DeclarationAlreadyDeclared(Runtime* runtime, PrimitiveString* name)
        {
            core::String message;
            core::Format(message, "Identifier '{0}' has already been declared", name->ToUtf8());
            runtime->ThrowSyntaxError(message);
        }
    }

    // Names go to two stores: functions and vars become properties of the global object, while
    // lexical names become bindings of the environment itself. The checks therefore have to look
    // in both.
    void Interpreter::GlobalDeclarationInstantiation(const Program& program, Frame* frame)
    {
        auto* environment = frame->environment.As<Environment>();
        Object* global = environment->BindingObject();
        const ScopeDeclarations& scope = program.scope;
        // Every clash is found before anything is declared.
        for (const LexicalDeclaration& lexical : scope.lexicals)
        {
            PropertyDescriptor existing;
            // The vars created below are not configurable, so let x is refused after an earlier
            // script's var x. A configurable global property does not clash; the new binding hides
            // it.
            if (environment->FindBinding(lexical.name.Get()) != nullptr ||
                (global->GetOwnProperty(lexical.name.Get(), existing) && !existing.configurable))
                DeclarationAlreadyDeclared(m_runtime, lexical.name.Get());
        }
        for (const StringRef& name : scope.varNames)
            if (environment->FindBinding(name.Get()) != nullptr)
                DeclarationAlreadyDeclared(m_runtime, name.Get());
        for (const FunctionDeclaration* declaration : scope.functions)
        {
            PrimitiveString* name = declaration->function->name.Get();
            if (environment->FindBinding(name) != nullptr)
                DeclarationAlreadyDeclared(m_runtime, name);
            PropertyDescriptor existing;
            // A function may take over a property that is configurable, or a plain data property
            // that is writable and enumerable. An earlier var f is of the second kind, so function
            // f() {} is accepted.
            if (global->GetOwnProperty(name, existing) && !existing.configurable &&
                (existing.IsAccessor() || !existing.writable || !existing.enumerable))
            {
                core::String message;
                core::Format(message, "Cannot redeclare '{0}' as a function", name->ToUtf8());
                m_runtime->ThrowTypeError(message);
            }
        }
        // Functions come before vars, so with both function f and var f in one script the var
        // finds the property present and leaves the function in place.
        for (const FunctionDeclaration* declaration : scope.functions)
        {
            PrimitiveString* name = declaration->function->name.Get();
            Value function;
            MakeClosure(function, declaration->function, frame);
            // A property that cannot be configured keeps its attributes and just gets a new value;
            // the check above has made sure that it is writable.
            PropertyDescriptor existing;
            if (!global->GetOwnProperty(name, existing) || existing.configurable)
                global->DefineOwnProperty(
                    name, PropertyDescriptor::Data(function, PropertyAttribute::Writable | PropertyAttribute::Enumerable));
            else
                global->Set(name, function, Value::FromCell(global));
        }
        for (const StringRef& name : scope.varNames)
        {
            // An existing property keeps its value: if x is 5, a later script's var x leaves it at
            // 5.
            PropertyDescriptor existing;
            if (!global->GetOwnProperty(name.Get(), existing))
                global->DefineOwnProperty(
                    name.Get(), PropertyDescriptor::Data(Value(), PropertyAttribute::Writable | PropertyAttribute::Enumerable));
        }
        // Value::Empty() puts the name in its dead zone until its declaration runs.
        for (const LexicalDeclaration& lexical : scope.lexicals)
            environment->AddBinding(lexical.name.Get(), Value::Empty(), lexical.isConst);
    }
}
