/*
 * Carries out the object operations of a script proxy: an operation runs the handler's trap of
 * that name, or goes on to the target when the handler has none. A ProxyTrapFrame opens such an
 * operation; it checks the stack, fails on a revoked proxy and holds trap, target and handler
 * until the operation ends. A trap's answer is then held against the target's own state, read
 * after the trap ran, and a contradiction raises a TypeError through ThrowInvariantError. The
 * result of a call trap is passed on unchecked, and SourceText and IsArray run no trap at all.
 */
#include "javascript/runtime/ProxyObject.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <type_traits>

namespace javascript
{
    namespace
    {
        // The cast is unchecked: callers test IsObject first, or pass a trap that GetMethod
        // returned.
        Object* ProxyAsObject(const Value& value) noexcept { return static_cast<Object*>(value.AsCell()); }

        // Calls the trap with the handler as this.
        Value CallProxyTrap(const Value& trap, Object* handler, const Value* arguments, uint64_t count)
        {
            Value result;
            const Value self = Value::FromCell(handler);
            ProxyAsObject(trap)->Call(result, self, arguments, count);
            return result;
        }

        // The argument list handed to the "apply" and "construct" traps.
        Value MakeProxyArgumentArray(Runtime* runtime, const Value* arguments, uint64_t count)
        {
            // Without a current realm the array is made with a null prototype.
            Realm* realm = runtime->CurrentRealm();
            Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ArrayPrototype) : nullptr;
            ArrayObject* array = runtime->GetHeap().NewPooledCell<ArrayObject>(runtime, prototype);
            Value result = Value::FromCell(array);
            // The loop starts again at index 0, so it relies on a refused TryAppend having added
            // none of the values.
            if (count > 0 && !array->TryAppend(arguments, count))
                for (uint64_t i = 0; i < count; ++i)
                    array->Push(arguments[i]);
            return result;
        }

        // Completes a trap's descriptor: both accessor functions, or value and
        // writable, then enumerable and configurable.
        void CompleteProxyDescriptor(PropertyDescriptor& descriptor) noexcept
        {
            // Only the presence flags change. A field the trap left out then counts as given, with
            // the value the descriptor already holds, so that the compatibility check compares it
            // instead of skipping it.
            if (descriptor.IsAccessor())
                descriptor.hasGetter = descriptor.hasSetter = true;
            else
                descriptor.hasValue = descriptor.hasWritable = true;
            descriptor.hasEnumerable = descriptor.hasConfigurable = true;
        }
    }

    // The target must not be null, since it is asked here whether it can be called or constructed.
    // Both answers are stored for the proxy's life: they stay the same after Revoke, when there is
    // no target left to ask.
    ProxyObject::ProxyObject(Runtime* runtime, Object* target, Object* handler)
        : Object(runtime, nullptr), m_target(target), m_handler(handler), m_callable(target->IsCallable()),
          m_constructor(target->IsConstructor())
    {
        SetKind(ObjectKind::Proxy);
        MarkExotic();
    }

    ProxyObject::~ProxyObject()
    {
        m_handler.Release();
        m_target.Release();
    }

    void ProxyObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_target)
            visitor.VisitCell(m_target.Get());
        if (m_handler)
            visitor.VisitCell(m_handler.Get());
    }

    // Leaves the proxy in the same state as Revoke does, so a trap operation reaching it
    // afterwards fails in GetTrap instead of following a null target.
    void ProxyObject::Clear() noexcept
    {
        Object::Clear();
        m_target.Release();
        m_handler.Release();
    }

    // Safe to reach from inside a running trap of this same proxy, because the operation's frame
    // holds its own references to target and handler. A second call finds both already null.
    void ProxyObject::Revoke() noexcept
    {
        m_target.Release();
        m_handler.Release();
    }

    // Fills the caller's references and looks up the handler's method. An undefined trap means
    // that the operation belongs to the target; a null handler means that the proxy was revoked,
    // and raises a TypeError.
    void ProxyObject::GetTrap(PrimitiveString* trapName, Value& trap, CellRef& target, CellRef& handler)
    {
        Runtime* runtime = GetRuntime();
        if (!m_handler)
        {
            core::String message;
            core::Format(message, "Cannot perform '{0}' on a proxy that has been revoked", trapName->ToUtf8());
            runtime->ThrowTypeError(message.View());
        }
        // Both references are copied before the lookup, because GetMethod can run a getter of the
        // handler, and that script may revoke this proxy. From here on only the copies are used,
        // also for the lookup itself.
        target = m_target;
        handler = m_handler;
        trap = GetMethod(runtime, Value::FromCell(handler.Get()), trapName);
    }

    // Callers put no return after this call: they go on as if the check had passed, so it must
    // leave by raising the error.
    void ProxyObject::ThrowInvariantError(PrimitiveString* trapName, core::StringView message)
    {
        core::String text;
        core::Format(text, "'{0}' on proxy: {1}", trapName->ToUtf8(), message);
        GetRuntime()->ThrowTypeError(text.View());
    }

    namespace
    {
    // A frame of every trap operation: the stack check, the trap and the
    // references that keep target and handler for the operation's length.
    struct ProxyTrapFrame
    {
        // The stack is checked before the trap lookup, which can already run script. The frame is
        // a local of the operation, so its own address tells how deep the stack is.
        ProxyTrapFrame(ProxyObject* proxy, WellKnown name) : runtime(proxy->GetRuntime())
        {
            runtime->CheckStack(this);
            trapName = runtime->WellKnownName(name);
            proxy->GetTrap(trapName, trap, target, handler);
        }

        Object* Target() const noexcept { return target.As<Object>(); }
        Object* Handler() const noexcept { return handler.As<Object>(); }
        Value TargetValue() const noexcept { return Value::FromCell(target.Get()); }

        Runtime* runtime;
        PrimitiveString* trapName;
        Value trap;
        CellRef target;
        CellRef handler;
    };

        // A trap-less operation forwarded to the target: a chain of proxies
        // recurses here, and in a generator's body low on its small stack the
        // rest of the chain goes on on a deep stack, as script calls there do.
        template <typename Work>
        auto ForwardToTarget(Runtime* runtime, Work&& work) -> decltype(work())
        {
            using Result = decltype(work());
            // With enough stack left the work is a plain nested call, without the cost of
            // switching.
            if (!runtime->NeedsDeepStack())
                return work();
            if constexpr (std::is_void_v<Result>)
            {
                // The lambdas capture by reference, so RunOnDeepStack has to finish the work
                // before it returns; the locals are gone after that.
                core::Function<void()> forward = [&] { work(); };
                runtime->RunOnDeepStack(forward);
            }
            else
            {
                // The result type must be default constructible and assignable, since the value is
                // carried out of the void callback through this local.
                Result result{};
                core::Function<void()> forward = [&] { result = work(); };
                runtime->RunOnDeepStack(forward);
                return result;
            }
        }

        // The message of a check failure about one property, with the key's text.
        core::String ProxyKeyMessage(const char* pattern, PrimitiveString* key)
        {
            core::String message;
            core::Format(message, pattern, PropertyKeyText(*key));
            return message;
        }
    }

    CellRef ProxyObject::GetPrototypeOf()
    {
        ProxyTrapFrame frame(this, WellKnown::GetPrototypeOf);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->GetPrototypeOf(); });
        const Value arguments[] = {frame.TargetValue()};
        Value result = CallProxyTrap(frame.trap, frame.Handler(), arguments, 1);
        // Null is a valid answer and means no prototype; any other non-object, undefined included,
        // is refused.
        if (!result.IsObject() && !result.IsNull())
            ThrowInvariantError(frame.trapName, core::StringView("trap returned neither object nor null"));
        Cell* prototype = result.IsObject() ? result.AsCell() : nullptr;
        // While the target is extensible the trap may name any prototype. Once it is not, its
        // prototype is fixed, and the answer must be that very object, or null if the target has
        // none.
        if (!frame.Target()->IsExtensible())
        {
            CellRef actual = frame.Target()->GetPrototypeOf();
            if (actual.Get() != prototype)
                ThrowInvariantError(
                    frame.trapName,
                    core::StringView("proxy target is non-extensible but the trap did not return its actual prototype"));
        }
        return CellRef(prototype);
    }

    bool ProxyObject::SetPrototypeOf(Object* prototype)
    {
        ProxyTrapFrame frame(this, WellKnown::SetPrototypeOf);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->SetPrototypeOf(prototype); });
        const Value arguments[] = {frame.TargetValue(), prototype != nullptr ? Value::FromCell(prototype) : Value::Null()};
        // A falsish answer reports failure to the caller and needs no check, since nothing is
        // claimed to have changed.
        if (!ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 2)))
            return false;
        if (frame.Target()->IsExtensible())
            return true;
        // The target is not changed here; the trap had to do that. For a non-extensible target,
        // success is believable only if the requested prototype is the one it already has. Asking
        // for null on a target whose prototype is null passes, for example, and asking for a new
        // object raises the error.
        CellRef actual = frame.Target()->GetPrototypeOf();
        if (actual.Get() != prototype)
            ThrowInvariantError(
                frame.trapName,
                core::StringView("trap returned truish for setting a new prototype on the non-extensible proxy target"));
        return true;
    }

    bool ProxyObject::IsExtensible()
    {
        ProxyTrapFrame frame(this, WellKnown::IsExtensible);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->IsExtensible(); });
        const Value arguments[] = {frame.TargetValue()};
        const bool result = ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 1));
        const bool actual = frame.Target()->IsExtensible();
        // The answer must agree with the target in both directions, so this trap can watch the
        // question or throw, but never change the outcome.
        if (result != actual)
        {
            core::String message;
            core::Format(message, "trap result does not reflect extensibility of proxy target (which is '{0}')",
                         actual ? "true" : "false");
            ThrowInvariantError(frame.trapName, message.View());
        }
        return result;
    }

    bool ProxyObject::PreventExtensions()
    {
        ProxyTrapFrame frame(this, WellKnown::PreventExtensions);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->PreventExtensions(); });
        const Value arguments[] = {frame.TargetValue()};
        const bool result = ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 1));
        // Only a claim of success is checked: the trap must really have made the target
        // non-extensible. A falsish answer is returned as it is, even if the target has become
        // non-extensible.
        if (result && frame.Target()->IsExtensible())
            ThrowInvariantError(frame.trapName, core::StringView("trap returned truish but the proxy target is extensible"));
        return result;
    }

    bool ProxyObject::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        ProxyTrapFrame frame(this, WellKnown::GetOwnPropertyDescriptor);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->GetOwnProperty(key, out); });
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key)};
        Value result = CallProxyTrap(frame.trap, frame.Handler(), arguments, 2);
        if (!result.IsObject() && !result.IsUndefined())
            ThrowInvariantError(
                frame.trapName,
                ProxyKeyMessage("trap returned neither object nor undefined for property '{0}'", key).View());
        PropertyDescriptor targetDescriptor;
        // The target is read after the trap returned, so what the trap itself changed on the
        // target counts.
        const bool targetHas = frame.Target()->GetOwnProperty(key, targetDescriptor);
        if (result.IsUndefined())
        {
            // Trap and target agree that there is no such property, so nothing is left to check.
            if (!targetHas)
                return false;
            // Hiding an existing property is allowed only if it could really vanish: it must be
            // configurable, and the target extensible. A non-extensible target has a fixed set of
            // possible keys, so there even a configurable property must be reported.
            if (!targetDescriptor.configurable)
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap returned undefined for property '{0}' which is "
                                                    "non-configurable in the proxy target",
                                                    key)
                                        .View());
            if (!frame.Target()->IsExtensible())
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap returned undefined for property '{0}' which exists in the "
                                                    "non-extensible proxy target",
                                                    key)
                                        .View());
            return false;
        }
        // Extensibility is read before the trap's object is converted, because the conversion can
        // run getters on that object and script can see the order of the two steps.
        const bool extensibleTarget = frame.Target()->IsExtensible();
        PropertyDescriptor descriptor = ToPropertyDescriptor(frame.runtime, result);
        CompleteProxyDescriptor(descriptor);
        PropertyDescriptor unused;
        // Asks whether the target's property could be redefined as the trap describes it. The
        // target is not passed in and so stays unchanged; the resulting descriptor is not needed.
        // A null current descriptor stands for a property the target lacks, which is acceptable
        // only if the target is extensible.
        if (!ValidateAndApplyPropertyDescriptor(extensibleTarget, targetHas ? &targetDescriptor : nullptr, descriptor,
                                                unused))
            ThrowInvariantError(frame.trapName,
                                ProxyKeyMessage("trap returned descriptor for property '{0}' that is incompatible "
                                                "with the existing property in the proxy target",
                                                key)
                                    .View());
        if (!descriptor.configurable)
        {
            // The compatibility check lets a configurable property become non-configurable, but
            // here the trap claims that it already is. If the target has x as configurable and the
            // trap reports configurable false, the check above passes and this one raises the
            // error.
            if (!targetHas || targetDescriptor.configurable)
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap reported non-configurability for property '{0}' which is "
                                                    "either non-existent or configurable in the proxy target",
                                                    key)
                                        .View());
            // Changing writable from true to false is a permitted redefinition even for a
            // non-configurable property, so the compatibility check does not catch it. A trap
            // reporting writable false while the target's property is still writable is stopped
            // here.
            if (!descriptor.IsAccessor() && !descriptor.writable && targetDescriptor.writable)
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap reported non-configurable and writable for property '{0}' "
                                                    "which is non-configurable, non-writable in the proxy target",
                                                    key)
                                        .View());
        }
        // Written only once every check has passed: where the trap says there is no property, or
        // an error is raised, out keeps what it held.
        out = static_cast<PropertyDescriptor&&>(descriptor);
        return true;
    }

    bool ProxyObject::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        ProxyTrapFrame frame(this, WellKnown::DefineProperty);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->DefineOwnProperty(key, descriptor); });
        // The handler gets the descriptor as a script object, while the checks below use the
        // original descriptor, so changes the trap makes to that object do not affect them.
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key),
                                   FromPropertyDescriptor(frame.runtime, descriptor)};
        if (!ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 3)))
            return false;
        PropertyDescriptor targetDescriptor;
        const bool targetHas = frame.Target()->GetOwnProperty(key, targetDescriptor);
        const bool extensibleTarget = frame.Target()->IsExtensible();
        // Both parts are needed: a descriptor that omits configurable does not ask for false, and
        // must not set off the checks for non-configurable properties.
        const bool settingNonConfigurable = descriptor.hasConfigurable && !descriptor.configurable;
        const char* const nonConfigurableMessage = "trap returned truish for defining non-configurable property '{0}' "
                                                   "which is either non-existent or configurable in the proxy target";
        if (!targetHas)
        {
            // The trap claims to have added a property that the target still lacks. That is
            // tolerated only if the target could still receive it and the property was not
            // requested as non-configurable.
            if (!extensibleTarget)
                ThrowInvariantError(
                    frame.trapName,
                    ProxyKeyMessage("trap returned truish for adding property '{0}'  to the non-extensible proxy target",
                                    key)
                        .View());
            if (settingNonConfigurable)
                ThrowInvariantError(frame.trapName, ProxyKeyMessage(nonConfigurableMessage, key).View());
            return true;
        }
        PropertyDescriptor unused;
        // The property exists, so the question is whether the requested change is compatible with
        // what the target holds now, after the trap. A trap that already applied the change
        // compares equal and passes.
        if (!ValidateAndApplyPropertyDescriptor(extensibleTarget, &targetDescriptor, descriptor, unused))
            ThrowInvariantError(frame.trapName,
                                ProxyKeyMessage("trap returned truish for adding property '{0}'  that is incompatible "
                                                "with the existing property in the proxy target",
                                                key)
                                    .View());
        // The caller was promised a non-configurable property, but the target's own is still
        // configurable and could be deleted later.
        if (settingNonConfigurable && targetDescriptor.configurable)
            ThrowInvariantError(frame.trapName, ProxyKeyMessage(nonConfigurableMessage, key).View());
        // The compatibility check accepts turning writable off on a non-configurable property, so
        // it cannot tell that the trap never did it. If the target still says writable true after
        // a request for writable false, the claimed success is wrong.
        if (targetDescriptor.IsData() && !targetDescriptor.configurable && targetDescriptor.writable &&
            descriptor.hasWritable && !descriptor.writable)
            ThrowInvariantError(
                frame.trapName,
                ProxyKeyMessage("trap returned truish for defining non-configurable property '{0}' which cannot be "
                                "non-writable, unless there exists a corresponding non-configurable, non-writable own "
                                "property of the target object.",
                                key)
                    .View());
        return true;
    }

    bool ProxyObject::Delete(PrimitiveString* key)
    {
        ProxyTrapFrame frame(this, WellKnown::DeleteProperty);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->Delete(key); });
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key)};
        if (!ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 2)))
            return false;
        PropertyDescriptor targetDescriptor;
        // Either the trap really deleted the property or it was never there; both make the success
        // true.
        if (!frame.Target()->GetOwnProperty(key, targetDescriptor))
            return true;
        // The property is still on the target, so the trap did not delete it. Success is then
        // accepted only for a configurable property of an extensible target; in the other cases
        // the key must remain visible.
        if (!targetDescriptor.configurable)
            ThrowInvariantError(
                frame.trapName,
                ProxyKeyMessage("trap returned truish for property '{0}' which is non-configurable in the proxy target",
                                key)
                    .View());
        if (!frame.Target()->IsExtensible())
            ThrowInvariantError(
                frame.trapName,
                ProxyKeyMessage("trap returned truish for property '{0}' but the proxy target is non-extensible", key)
                    .View());
        return true;
    }

    void ProxyObject::OwnPropertyKeys(StringArray& out)
    {
        ProxyTrapFrame frame(this, WellKnown::OwnKeys);
        if (frame.trap.IsUndefined())
        {
            ForwardToTarget(frame.runtime, [&] { frame.Target()->OwnPropertyKeys(out); });
            return;
        }
        Runtime* runtime = frame.runtime;
        const Value arguments[] = {frame.TargetValue()};
        const Value result = CallProxyTrap(frame.trap, frame.Handler(), arguments, 1);
        if (!result.IsObject())
        {
            core::String message;
            core::Format(message, "trap returned {0}, which is not an object", DescribeValue(runtime, result));
            ThrowInvariantError(frame.trapName, message.View());
        }

        // Each element is checked as it is read: the first bad one decides.
        const double length = LengthOfArrayLike(runtime, ProxyAsObject(result));
        // Holds the counts for the bare pointers in the set of unchecked keys. Without it a key's
        // string could die, and its address be taken by another string, while the set still names
        // it.
        StringArray trapKeys;
        // Unchecked keys by identity (keys are interned, and no key repeats).
        core::HashMap<PrimitiveString*, uint8_t> unchecked;
        for (double i = 0; i < length; ++i)
        {
            // Script chooses the length, which can be enormous, so each element counts towards the
            // interrupt check and the loop can be stopped.
            runtime->CountInterruptCheck();
            const Value element = GetElement(runtime, result, Value::Number(i));
            if (!element.IsString() && !element.IsSymbol())
            {
                core::String message;
                core::Format(message, "{0} is not a valid property name", DescribeValue(runtime, element));
                runtime->ThrowTypeError(message.View());
            }
            // A string may come from another table or from none. Adopting it gives the one object
            // that stands for its text, so that equal texts compare as equal pointers below. A
            // symbol is its own identity and is kept as it is.
            StringRef key = element.IsString() ? runtime->AdoptString(*element.AsString()) : StringRef(element.AsString());
            // The insertion gives end() when the key is already present, so a list such as "a",
            // "b", "a" fails at its third element.
            if (unchecked.TryInsert(key.Get(), uint8_t(1)) == unchecked.end())
                ThrowInvariantError(frame.trapName, core::StringView("trap returned duplicate entries"));
            trapKeys.PushBack(static_cast<StringRef&&>(key));
        }

        const bool extensibleTarget = frame.Target()->IsExtensible();
        StringArray targetKeys;
        // The target may itself be a proxy, so this call can recurse down a chain just as a
        // forwarded operation does.
        ForwardToTarget(frame.runtime, [&] { frame.Target()->OwnPropertyKeys(targetKeys); });
        StringArray configurableKeys;
        StringArray nonConfigurableKeys;
        for (const StringRef& key : targetKeys)
        {
            PropertyDescriptor descriptor;
            // Reading the descriptor can run script if the target is a proxy, so a key listed a
            // moment ago may be gone. Such a key falls into the configurable group.
            if (frame.Target()->GetOwnProperty(key.Get(), descriptor) && !descriptor.configurable)
                nonConfigurableKeys.PushBack(key);
            else
                configurableKeys.PushBack(key);
        }
        // An extensible target whose keys are all configurable restricts nothing: the trap may
        // leave out or invent keys freely.
        if (!extensibleTarget || !nonConfigurableKeys.IsEmpty())
        {
            // Takes each required key out of the unchecked set; a key that is not there was not
            // returned by the trap. What stays in the set are keys the trap gave that no group has
            // accounted for.
            const auto checkOff = [&](const StringArray& required) {
                for (const StringRef& key : required)
                    if (!unchecked.Remove(key.Get()))
                        ThrowInvariantError(frame.trapName,
                                            ProxyKeyMessage("trap result did not include '{0}'", key.Get()).View());
            };
            // Non-configurable keys must be listed whether or not the target is extensible.
            checkOff(nonConfigurableKeys);
            if (!extensibleTarget)
            {
                // For a non-extensible target the two lists must hold exactly the same keys. With
                // target keys a and b, the answer "a" fails here for the lack of b, while "a",
                // "b", "c" leaves c in the set and fails on the next test.
                checkOff(configurableKeys);
                if (!unchecked.IsEmpty())
                    ThrowInvariantError(frame.trapName,
                                        core::StringView("trap returned extra keys but proxy target is non-extensible"));
            }
        }
        // Keys are appended in the trap's order, and only after all checks, so an error leaves out
        // as it was.
        for (StringRef& key : trapKeys)
            out.PushBack(static_cast<StringRef&&>(key));
    }

    bool ProxyObject::HasProperty(PrimitiveString* key)
    {
        ProxyTrapFrame frame(this, WellKnown::Has);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->HasProperty(key); });
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key)};
        const bool result = ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 2));
        // Only a denial is checked. A trap may claim a property that the target lacks, and may
        // deny an inherited one, since the check looks at the target's own properties alone.
        if (!result)
        {
            PropertyDescriptor targetDescriptor;
            if (frame.Target()->GetOwnProperty(key, targetDescriptor))
            {
                if (!targetDescriptor.configurable)
                    ThrowInvariantError(frame.trapName,
                                        ProxyKeyMessage("trap returned falsish for property '{0}' which exists in the "
                                                        "proxy target as non-configurable",
                                                        key)
                                            .View());
                if (!frame.Target()->IsExtensible())
                    ThrowInvariantError(
                        frame.trapName,
                        ProxyKeyMessage("trap returned falsish for property '{0}' but the proxy target is not extensible",
                                        key)
                            .View());
            }
        }
        return result;
    }

    void ProxyObject::Get(Value& out, PrimitiveString* key, const Value& receiver)
    {
        ProxyTrapFrame frame(this, WellKnown::Get);
        if (frame.trap.IsUndefined())
        {
            ForwardToTarget(frame.runtime, [&] { frame.Target()->Get(out, key, receiver); });
            return;
        }
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key), receiver};
        Value result = CallProxyTrap(frame.trap, frame.Handler(), arguments, 3);
        PropertyDescriptor targetDescriptor;
        // The trap's value is bound only by a non-configurable own property of the target; for a
        // configurable or absent one it may be anything.
        if (frame.Target()->GetOwnProperty(key, targetDescriptor) && !targetDescriptor.configurable)
        {
            // The comparison is SameValue, so NaN matches NaN, but 0 does not match -0. A property
            // that is still writable is not compared, since its value may change at any time.
            if (targetDescriptor.IsData() && !targetDescriptor.writable && !SameValue(result, targetDescriptor.value))
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("property '{0}' is a read-only and non-configurable data property "
                                                    "on the proxy target but the proxy did not return its actual value",
                                                    key)
                                        .View());
            // An accessor without a getter always reads as undefined, and being non-configurable
            // it can gain no getter, so undefined is the only possible answer.
            if (targetDescriptor.IsAccessor() && targetDescriptor.getter.IsUndefined() && !result.IsUndefined())
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("property '{0}' is a non-configurable accessor property on the "
                                                    "proxy target and does not have a getter function, but the trap "
                                                    "did not return 'undefined'",
                                                    key)
                                        .View());
        }
        out = static_cast<Value&&>(result);
    }

    bool ProxyObject::Set(PrimitiveString* key, const Value& value, const Value& receiver)
    {
        ProxyTrapFrame frame(this, WellKnown::Set);
        if (frame.trap.IsUndefined())
            return ForwardToTarget(frame.runtime, [&] { return frame.Target()->Set(key, value, receiver); });
        const Value arguments[] = {frame.TargetValue(), Value::FromString(key), value, receiver};
        // A falsish answer is a refused assignment, reported to the caller as false and not
        // checked.
        if (!ToBoolean(CallProxyTrap(frame.trap, frame.Handler(), arguments, 4)))
            return false;
        PropertyDescriptor targetDescriptor;
        if (frame.Target()->GetOwnProperty(key, targetDescriptor) && !targetDescriptor.configurable)
        {
            // A read-only, non-configurable property cannot have taken a new value. If it holds 1,
            // claiming to have set 2 raises the error, while claiming to have set 1 passes.
            if (targetDescriptor.IsData() && !targetDescriptor.writable && !SameValue(value, targetDescriptor.value))
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap returned truish for property '{0}' which exists in the proxy "
                                                    "target as a non-configurable and non-writable data property "
                                                    "with a different value",
                                                    key)
                                        .View());
            // With no setter the assignment could have had no effect, so a claimed success is
            // refused whatever the value.
            if (targetDescriptor.IsAccessor() && targetDescriptor.setter.IsUndefined())
                ThrowInvariantError(frame.trapName,
                                    ProxyKeyMessage("trap returned truish for property '{0}' which exists in the proxy "
                                                    "target as a non-configurable and non-writable accessor property "
                                                    "without a setter",
                                                    key)
                                        .View());
        }
        return true;
    }

    void ProxyObject::Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count)
    {
        // Tested before the frame is built, so a proxy of a non-callable target takes the ordinary
        // object's path without consulting the handler. The flag outlives Revoke: a revoked
        // callable proxy goes on to the frame and fails there as revoked.
        if (!m_callable)
        {
            Object::Call(out, thisValue, arguments, count);
            return;
        }
        ProxyTrapFrame frame(this, WellKnown::Apply);
        if (frame.trap.IsUndefined())
        {
            ForwardToTarget(frame.runtime, [&] { frame.Target()->Call(out, thisValue, arguments, count); });
            return;
        }
        const Value trapArguments[] = {frame.TargetValue(), thisValue,
                                       MakeProxyArgumentArray(frame.runtime, arguments, count)};
        out = CallProxyTrap(frame.trap, frame.Handler(), trapArguments, 3);
    }

    void ProxyObject::Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget)
    {
        if (!m_constructor)
        {
            Object::Construct(out, arguments, count, newTarget);
            return;
        }
        // A missing new target becomes this proxy, not its target, so both the trap and a
        // forwarded construction see the object the script actually used. A new target that was
        // given is passed on unchanged.
        if (newTarget == nullptr)
            newTarget = this;
        ProxyTrapFrame frame(this, WellKnown::Construct);
        if (frame.trap.IsUndefined())
        {
            ForwardToTarget(frame.runtime, [&] { frame.Target()->Construct(out, arguments, count, newTarget); });
            return;
        }
        const Value trapArguments[] = {frame.TargetValue(), MakeProxyArgumentArray(frame.runtime, arguments, count),
                                       Value::FromCell(newTarget)};
        Value result = CallProxyTrap(frame.trap, frame.Handler(), trapArguments, 3);
        // A construction must yield an object, so a primitive from the trap is an error here and
        // is not replaced by some other object.
        if (!result.IsObject())
        {
            core::String message;
            core::Format(message, "trap returned non-object ('{0}')", DescribeValue(frame.runtime, result));
            ThrowInvariantError(frame.trapName, message.View());
        }
        out = static_cast<Value&&>(result);
    }

    // The text is fixed and asks neither target nor handler, so it is also available after Revoke
    // and shows nothing of the target's source.
    void ProxyObject::SourceText(core::String& out)
    {
        out.Clear();
        out.AppendView(core::StringView("function () { [native code] }"));
    }

    // Follows the targets down to the first object that is not a proxy and tests that one: a proxy
    // of a proxy of an array gives true. No handler is asked.
    bool IsArray(ProxyObject* proxy)
    {
        // Iterates through nested proxies rather than recursing.
        Object* object = proxy;
        while (object->Kind() == ObjectKind::Proxy)
        {
            ProxyObject* current = static_cast<ProxyObject*>(object);
            // Must come before the step to the target, which a revoked proxy no longer has. A
            // revoked proxy anywhere in the chain raises the error, not only the outermost one.
            if (current->IsRevoked())
                current->GetRuntime()->ThrowTypeError(
                    core::StringView("Cannot perform 'IsArray' on a proxy that has been revoked"));
            object = current->Target();
        }
        return object->Kind() == ObjectKind::Array;
    }
}
