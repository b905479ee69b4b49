// Private class members: finding a private name's symbol from the running
// code, and reading and writing the private elements objects carry. Both
// tiers come here: bytecode hands private accesses to the tree evaluator.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Every message names the member by its text, number sign included.
        [[noreturn]] void PrivateMemberError(Runtime* runtime, const char* pattern, PrimitiveString* key)
        {
            core::String message;
            core::Format(message, pattern, key->ToUtf8());
            runtime->ThrowTypeError(message);
        }

        PrivateElement* PrivateMemberFind(const Value& base, PrimitiveString* key) noexcept
        {
            return base.IsObject() ? static_cast<Object*>(base.AsCell())->FindPrivateElement(key) : nullptr;
        }
    }

    StringRef Interpreter::ResolvePrivateName(PrimitiveString* text, Frame* frame)
    {
        // Ordinary bindings never spell a name with a number sign, but one
        // that holds something other than a symbol is passed over all the same.
        for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
             environment = environment->Outer())
        {
            const Binding* binding = environment->FindBinding(text);
            if (binding != nullptr && binding->value.IsSymbol())
                return StringRef(binding->value.AsString());
        }
        ThrowNotDefined(text);
    }

    void Interpreter::PrivateGet(Value& out, const Value& base, PrimitiveString* key)
    {
        const PrivateElement* element = PrivateMemberFind(base, key);
        if (element == nullptr)
            PrivateMemberError(m_runtime, "Cannot read private member {0} from an object whose class did not declare it",
                               key);
        if (element->kind != PrivateElement::AccessorPair)
        {
            out = element->value;
            return;
        }
        if (element->getter.IsUndefined())
            PrivateMemberError(m_runtime, "'{0}' was defined without a getter", key);
        // The getter may add elements to the list, so it is copied first.
        const Value getter = element->getter;
        out = Call(m_runtime, getter, base, nullptr, 0);
    }

    void Interpreter::PrivateSet(const Value& base, PrimitiveString* key, const Value& value)
    {
        PrivateElement* element = PrivateMemberFind(base, key);
        if (element == nullptr)
            PrivateMemberError(m_runtime, "Cannot write private member {0} to an object whose class did not declare it",
                               key);
        switch (element->kind)
        {
        case PrivateElement::Method:
            PrivateMemberError(m_runtime, "Private method '{0}' is not writable", key);
        case PrivateElement::AccessorPair:
        {
            if (element->setter.IsUndefined())
                PrivateMemberError(m_runtime, "'{0}' was defined without a setter", key);
            const Value setter = element->setter;
            if (!setter.IsObject() || !static_cast<Object*>(setter.AsCell())->IsCallable())
            {
                core::String message;
                core::Format(message, "{0} is not a function", DescribeValue(m_runtime, setter));
                m_runtime->ThrowTypeError(message);
            }
            Call(m_runtime, setter, base, &value, 1);
            return;
        }
        default:
            element->value = value;
            return;
        }
    }
}
