#include "javascript/builtins/ProxyConstructor.h"

#include "javascript/builtins/ReflectBuiltins.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ProxyObject.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        void ProxyConstructor(Value* out, CallContext* context)
        {
            if (context->newTarget == nullptr)
                context->runtime->ThrowTypeError(core::StringView("Constructor Proxy requires 'new'"));
            *out = Value(ProxyCreate(context->runtime, *context->Argument(0), *context->Argument(1)));
        }

        // The revoke function: its one capture is the proxy until the first call.
        void RevokeProxy(Value* out, CallContext* context)
        {
            Value* captured = static_cast<ClosureFunction*>(context->callee)->Captured(0);
            if (captured->IsObject())
            {
                // Held until the end: revoking may drop the last other count.
                const Value proxy = static_cast<Value&&>(*captured);
                *captured = Value();
                static_cast<ProxyObject*>(proxy.AsCell())->Revoke();
            }
            *out = Value();
        }

        void ProxyRevocable(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Value proxy(ProxyCreate(runtime, *context->Argument(0), *context->Argument(1)));
            CellRef revoke = ClosureFunction::New(runtime, nullptr, nullptr, RevokeProxy, 1);
            ClosureFunction* function = revoke.As<ClosureFunction>();
            function->SetOwnProperty(runtime->WellKnownName(WellKnown::Length),
                                     PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Configurable));
            *function->Captured(0) = proxy;

            Realm* realm = runtime->CurrentRealm();
            Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
            Value result = Value::FromCell(Object::New(runtime, prototype));
            Object* object = static_cast<Object*>(result.AsCell());
            object->DefineDataProperty(core::StringView("proxy"), proxy, PropertyAttribute::Default);
            object->DefineDataProperty(core::StringView("revoke"), Value(static_cast<CellRef&&>(revoke)),
                                       PropertyAttribute::Default);
            *out = static_cast<Value&&>(result);
        }
    }

    CellRef ProxyCreate(Runtime* runtime, const Value& target, const Value& handler)
    {
        if (!target.IsObject() || !handler.IsObject())
            runtime->ThrowTypeError(core::StringView("Cannot create proxy with a non-object as target or handler"));
        // Proxies never come from the pooled size classes.
        return CellRef(runtime->GetHeap().NewCell<ProxyObject>(runtime, static_cast<Object*>(target.AsCell()),
                                                               static_cast<Object*>(handler.AsCell())));
    }

    void Runtime::SetUpProxyAndReflect()
    {
        CellRef proxy = NewNativeFunction(core::StringView("Proxy"), ProxyConstructor, 2, nullptr);
        // A constructor without a "prototype" property.
        proxy.As<NativeFunction>()->SetConstructor();
        DefineNativeMethodOnDemand(proxy.As<Object>(), core::StringView("revocable"), ProxyRevocable, 2, nullptr);
        CurrentRealm()->GlobalObject()->DefineDataProperty(core::StringView("Proxy"), Value::FromCell(proxy.Get()),
                                                           PropertyAttribute::Writable | PropertyAttribute::Configurable);
        DefineReflectObject(this);
    }
}
