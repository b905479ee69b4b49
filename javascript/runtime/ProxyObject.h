#pragma once

// javascript::ProxyObject: the proxy exotic object. Every internal method is
// handed to the trap of the same name on the handler object (or, without a
// trap, to the target), and trap results are checked against the target so
// that a proxy never contradicts the target's non-configurable properties or
// its non-extensibility. A proxy whose handler is null is revoked (by its
// revoke function or by the cycle collector's Clear) and every trap operation
// then throws; whether it is callable or a constructor was fixed at creation
// and never changes.
//
// Failures of the proxy's own checks are TypeErrors thrown as
// javascript::ThrownValue, "'{trap}' on proxy: {message}"; whatever the
// handler, a trap or the target throws passes through unchanged. Each
// operation checks the stack limit, so long chains of proxies end in the
// stack-overflow RangeError. Nothing here is thread-safe.

#include "javascript/runtime/Object.h"

namespace javascript
{
    class ProxyObject final : public Object
    {
    public:
        // Both must be objects (the caller checked); a revoked proxy is fine.
        ProxyObject(Runtime* runtime, Object* target, Object* handler);
        ~ProxyObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        CellRef GetPrototypeOf() override;
        bool SetPrototypeOf(Object* prototype) override;
        bool IsExtensible() override;
        bool PreventExtensions() override;
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool MayHaveIndexedProperties() override { return true; }
        bool HasProperty(PrimitiveString* key) override;
        void Get(Value& out, PrimitiveString* key, const Value& receiver) override;
        bool Set(PrimitiveString* key, const Value& value, const Value& receiver) override;
        bool IsCallable() override { return m_callable; }
        bool IsConstructor() override { return m_constructor; }
        void Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count) override;
        void Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget) override;
        void SourceText(core::String& out) override;
        using Object::Get;
        using Object::Set;

        Object* Target() const noexcept { return m_target.As<Object>(); }
        Object* Handler() const noexcept { return m_handler.As<Object>(); }
        bool IsRevoked() const noexcept { return !m_handler; }
        // Cuts the proxy off from its target, then its handler; for good.
        void Revoke() noexcept;

        // The first step of every trap operation: throws when revoked, else
        // takes references to the target and handler for the operation and
        // reads the trap (undefined when the handler has none).
        void GetTrap(PrimitiveString* trapName, Value& trap, CellRef& target, CellRef& handler);
        // Throws the TypeError "'{trapName}' on proxy: {message}".
        [[noreturn]] void ThrowInvariantError(PrimitiveString* trapName, core::StringView message);

    private:
        CellRef m_target;
        CellRef m_handler;
        bool m_callable;
        bool m_constructor;
    };

    // The proxy step of IsArray: the answer of the innermost target; a
    // revoked proxy on the way throws "Cannot perform 'IsArray' on a proxy
    // that has been revoked".
    bool IsArray(ProxyObject* proxy);
}
