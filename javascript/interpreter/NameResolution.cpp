// Names resolved at run time through the environment chain, the bytecode's
// block scopes and environment slots, `this`, and closures.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // Names may be cached unless something on the chain can add or hide
        // bindings at run time.
        bool NameSiteCacheable(const Environment* start, const HopSlot* cache) noexcept
        {
            return cache != nullptr && start != nullptr && !start->InsideWith() && !start->EvalScope();
        }

        Environment* NameHopsOut(Environment* environment, int32_t hops) noexcept
        {
            for (int32_t i = 0; i < hops && environment != nullptr; ++i)
                environment = environment->Outer();
            return environment;
        }

        int32_t NameBindingPosition(Environment* environment, const Binding* binding) noexcept
        {
            return static_cast<int32_t>(binding - environment->Bindings());
        }

        bool NameIsGlobalEnvironment(const Environment* environment) noexcept
        {
            return environment->Outer() == nullptr && environment->BindingObject() != nullptr && !environment->IsWith();
        }
    }

    bool Interpreter::ReadBinding(Environment* environment, Binding* binding, PrimitiveString* name, Value& out)
    {
        // Import bindings alias a binding of the exporting module.
        if (binding->import != 0)
        {
            ReadImportBinding(environment, binding, name, out);
            return true;
        }
        if (binding->value.IsEmpty())
            ThrowUninitialized(name);
        out = binding->value;
        return true;
    }

    bool Interpreter::WithHasBinding(Object* object, PrimitiveString* name)
    {
        if (!object->HasProperty(name))
            return false;
        Value unscopables;
        object->Get(unscopables, m_runtime->WellKnownName(WellKnown::SymbolUnscopables), Value::FromCell(object));
        if (!unscopables.IsObject())
            return true;
        Value hidden;
        static_cast<Object*>(unscopables.AsCell())->Get(hidden, name, unscopables);
        return !ToBoolean(hidden);
    }

    void Interpreter::GetObjectBindingValue(Value& out, Object* object, PrimitiveString* name, Frame* frame)
    {
        if (object->HasProperty(name))
        {
            Value value;
            object->Get(value, name, Value::FromCell(object));
            out = static_cast<Value&&>(value);
            return;
        }
        if (frame->strict)
            ThrowNotDefined(name);
        out = Value();
    }

    bool Interpreter::LookupName(PrimitiveString* name, Frame* frame, Value& out, Value* thisOut, Environment* start,
                                 HopSlot* cache)
    {
        Environment* first = start != nullptr ? start : frame->environment.As<Environment>();
        const bool cacheable = NameSiteCacheable(first, cache);
        if (cacheable && cache->hops != -1)
        {
            Environment* reached = NameHopsOut(first, cache->hops);
            if (reached != nullptr)
            {
                if (cache->index == -1)
                {
                    if (NameIsGlobalEnvironment(reached))
                    {
                        if (Binding* binding = reached->FindBinding(name))
                            return ReadBinding(reached, binding, name, out);
                        Object* global = reached->BindingObject();
                        return global->TryGet(name, Value::FromCell(global), out);
                    }
                }
                else if (static_cast<uint32_t>(cache->index) < reached->Count() &&
                         reached->BindingAt(static_cast<uint32_t>(cache->index)).name.Get() == name)
                    return ReadBinding(reached, &reached->BindingAt(static_cast<uint32_t>(cache->index)), name, out);
            }
        }
        int32_t hops = 0;
        for (Environment* environment = first; environment != nullptr; environment = environment->Outer(), ++hops)
        {
            if (Binding* binding = environment->FindBinding(name))
            {
                if (cacheable)
                {
                    cache->hops = hops;
                    cache->index = NameBindingPosition(environment, binding);
                }
                return ReadBinding(environment, binding, name, out);
            }
            Object* object = environment->BindingObject();
            if (object == nullptr)
                continue;
            if (!environment->IsWith())
            {
                if (cacheable && environment->Outer() == nullptr)
                {
                    cache->hops = hops;
                    cache->index = -1;
                }
                if (object->TryGet(name, Value::FromCell(object), out))
                    return true;
            }
            else if (WithHasBinding(object, name))
            {
                GetObjectBindingValue(out, object, name, frame);
                if (thisOut != nullptr)
                    *thisOut = Value::FromCell(object);
                return true;
            }
        }
        return false;
    }

    void Interpreter::GetNameOrThrow(Value& out, PrimitiveString* name, Frame* frame, HopSlot* cache)
    {
        Value value;
        if (!LookupName(name, frame, value, nullptr, nullptr, cache))
            ThrowNotDefined(name);
        out = static_cast<Value&&>(value);
    }

    void Interpreter::SetDeclarativeBinding(Binding* binding, PrimitiveString* name, const Value& value, Frame* frame)
    {
        if (binding->value.IsEmpty() || binding->import != 0)
        {
            if (binding->import != 0)
                m_runtime->ThrowTypeError("Assignment to constant variable.");
            ThrowUninitialized(name);
        }
        if (binding->silentImmutable)
        {
            if (frame->strict)
                m_runtime->ThrowTypeError("Assignment to constant variable.");
            return;
        }
        if (binding->immutable)
            m_runtime->ThrowTypeError("Assignment to constant variable.");
        binding->value = value;
    }

    void Interpreter::SetObjectBinding(Object* object, PrimitiveString* name, const Value& value, Frame* frame)
    {
        const bool has = object->HasProperty(name);
        if (!has && frame->strict)
            ThrowNotDefined(name);
        if (!object->Set(name, value, Value::FromCell(object)) && frame->strict)
        {
            core::String message;
            core::Format(message, "Cannot assign to read only property '{0}'", name->ToUtf8());
            m_runtime->ThrowTypeError(message);
        }
    }

    void Interpreter::SetUnresolvedName(PrimitiveString* name, const Value& value, Frame* frame)
    {
        if (frame->strict)
            ThrowNotDefined(name);
        Realm* realm = m_runtime->CurrentRealm();
        Object* global = realm != nullptr ? realm->GlobalObject() : nullptr;
        if (global != nullptr)
            global->Set(name, value, Value::FromCell(global));
    }

    void Interpreter::PutName(Environment* start, PrimitiveString* name, const Value& value, Frame* frame,
                              HopSlot* cache)
    {
        const bool cacheable = NameSiteCacheable(start, cache);
        if (cacheable && cache->hops != -1)
        {
            Environment* reached = NameHopsOut(start, cache->hops);
            if (reached != nullptr)
            {
                if (cache->index == -1)
                {
                    if (NameIsGlobalEnvironment(reached))
                    {
                        if (Binding* binding = reached->FindBinding(name))
                        {
                            SetDeclarativeBinding(binding, name, value, frame);
                            return;
                        }
                        Object* global = reached->BindingObject();
                        if (global->HasProperty(name))
                            SetObjectBinding(global, name, value, frame);
                        else
                            SetUnresolvedName(name, value, frame);
                        return;
                    }
                }
                else if (static_cast<uint32_t>(cache->index) < reached->Count() &&
                         reached->BindingAt(static_cast<uint32_t>(cache->index)).name.Get() == name)
                {
                    SetDeclarativeBinding(&reached->BindingAt(static_cast<uint32_t>(cache->index)), name, value,
                                          frame);
                    return;
                }
            }
        }
        int32_t hops = 0;
        for (Environment* environment = start; environment != nullptr; environment = environment->Outer(), ++hops)
        {
            if (Binding* binding = environment->FindBinding(name))
            {
                if (cacheable)
                {
                    cache->hops = hops;
                    cache->index = NameBindingPosition(environment, binding);
                }
                SetDeclarativeBinding(binding, name, value, frame);
                return;
            }
            Object* object = environment->BindingObject();
            if (object == nullptr)
                continue;
            if (!environment->IsWith())
            {
                if (cacheable && environment->Outer() == nullptr)
                {
                    cache->hops = hops;
                    cache->index = -1;
                }
                if (object->HasProperty(name))
                {
                    SetObjectBinding(object, name, value, frame);
                    return;
                }
            }
            else if (WithHasBinding(object, name))
            {
                SetObjectBinding(object, name, value, frame);
                return;
            }
        }
        SetUnresolvedName(name, value, frame);
    }

    void Interpreter::SetName(PrimitiveString* name, const Value& value, Frame* frame, HopSlot* cache)
    {
        PutName(frame->environment.As<Environment>(), name, value, frame, cache);
    }

    Object* Interpreter::ResolveName(PrimitiveString* name, Frame* frame, Environment** out)
    {
        for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
             environment = environment->Outer())
        {
            Object* object = environment->BindingObject();
            if (environment->FindBinding(name) != nullptr ||
                (object != nullptr && !environment->IsWith() && object->HasProperty(name)))
            {
                if (out != nullptr)
                    *out = environment;
                return nullptr;
            }
            if (object != nullptr && environment->IsWith() && WithHasBinding(object, name))
                return object;
        }
        return nullptr;
    }

    void Interpreter::InitializeName(PrimitiveString* name, const Value& value, Frame* frame)
    {
        for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
             environment = environment->Outer())
        {
            if (Binding* binding = environment->FindBinding(name))
            {
                // An import binding's value holds its list position, and no
                // code initialises an import.
                if (binding->import == 0)
                    binding->value = value;
                return;
            }
        }
    }

    void Interpreter::InitializeScopeBindings(Environment* environment, const ScopeLayout& layout)
    {
        environment->AppendBindings(layout.bindings.Data(), static_cast<uint32_t>(layout.bindings.Count()));
    }

    CellRef Interpreter::NewScopeEnvironment(Environment* outer, const ScopeLayout& layout)
    {
        CellRef environment =
            Environment::Create(m_runtime->GetHeap(), outer, static_cast<uint32_t>(layout.bindings.Count()));
        InitializeScopeBindings(environment.As<Environment>(), layout);
        return environment;
    }

    void Interpreter::EnterScope(Frame* frame, const ScopeLayout& layout)
    {
        frame->environment = NewScopeEnvironment(frame->environment.As<Environment>(), layout);
        frame->scopeDepth += 1;
    }

    void Interpreter::LeaveScope(Frame* frame)
    {
        Environment* environment = frame->environment.As<Environment>();
        if (environment == nullptr)
            return;
        CellRef outer(environment->Outer());
        frame->environment = static_cast<CellRef&&>(outer);
        if (frame->scopeDepth > 0)
            frame->scopeDepth -= 1;
    }

    Binding* Interpreter::ScopedBinding(Frame* frame, uint32_t hops, uint32_t slot)
    {
        Environment* environment = NameHopsOut(frame->environment.As<Environment>(), static_cast<int32_t>(hops));
        // The compiler guarantees the slot; a mismatch would be a compiler
        // fault, reported instead of read past the bindings.
        if (environment == nullptr || slot >= environment->Count())
            m_runtime->ThrowTypeError("The bytecode names an environment slot that does not exist.");
        return &environment->BindingAt(slot);
    }

    void Interpreter::LoadThis(Value& destination, Frame* frame)
    {
        if (frame->thisEnvironment != nullptr)
        {
            if (!frame->thisEnvironment->IsThisBound())
                m_runtime->ThrowReferenceError("Must call super constructor in derived class before accessing 'this' "
                                               "or returning from derived constructor");
            destination = frame->thisEnvironment->ThisValue();
            return;
        }
        destination = frame->thisValue;
    }

    void Interpreter::MakeClosure(Value& destination, FunctionNode* node, Frame* frame)
    {
        Value capturedThis;
        FunctionEnvironment* capturedEnvironment = nullptr;
        if (node->isArrow)
        {
            capturedEnvironment = frame->thisEnvironment;
            if (capturedEnvironment == nullptr)
                capturedThis = frame->thisValue;
        }
        CellRef function = ScriptFunction::New(m_runtime, ScriptFunction::PrototypeFor(m_runtime, node), frame->script,
                                               node, frame->environment.As<Environment>(), capturedThis,
                                               capturedEnvironment);
        // The new function's count moves into the value.
        destination = Value(static_cast<CellRef&&>(function));
    }

    void Interpreter::SetFunctionNameOf(const Value& function, const Value& key)
    {
        if (!function.IsObject() || !(key.IsString() || key.IsSymbol()))
            return;
        auto* object = static_cast<Object*>(function.AsCell());
        const StringRef name = MakeFunctionName(m_runtime, core::StringView(), key.AsString());
        if (object->GetFunctionClass() == FunctionClass::Script &&
            !static_cast<ScriptFunction*>(object)->LengthAndNameMade())
        {
            static_cast<ScriptFunction*>(object)->SetRuntimeName(name.Get());
            return;
        }
        object->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::Name),
                                  PropertyDescriptor::Data(Value::FromStringRef(name), PropertyAttribute::Configurable));
    }
}
