// The tree-walking tier's member reads, assignment targets (references),
// super property access and the delete operator.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // Any value but null is reported as "undefined", so callers must already know that the
        // value is nullish, or null as SuperBase returns it.
        const char* TreeReferenceNullishText(const Value& value) noexcept
        {
            return value.IsNull() ? "null" : "undefined";
        }

        // Array indexes stay Numbers; anything else but objects is converted
        // at once.
        bool TreeReferenceIsIndexKey(const Value& key) noexcept
        {
            // Required by the call as an output, but its value is not used.
            uint32_t index;
            return key.IsNumber() && IsArrayIndexNumber(key.AsNumber(), index);
        }
    }

    // Evaluates one link of a chain. Member and call nodes receive the caller's flag, so a short
    // circuit deep inside is seen by every link around it. Other nodes cannot continue the chain
    // and go to Evaluate without the flag.
    void Interpreter::EvaluateChainLink(Value& out, Expression* node, Frame* frame, bool* shortCircuit)
    {
        if (node->type == NodeType::MemberExpression)
            EvaluateMember(out, static_cast<MemberExpression*>(node), frame, shortCircuit, nullptr);
        else if (node->type == NodeType::CallExpression)
            EvaluateCall(out, static_cast<CallExpression*>(node), frame, shortCircuit);
        else
            Evaluate(out, node, frame);
    }

    // Finds the object where a `super` lookup starts: the prototype of the running function's home
    // object. Null stands for each way of having none, whether the function, the home object or
    // its prototype is missing, and callers turn it into a TypeError when they read or write.
    Value Interpreter::SuperBase(Frame* frame)
    {
        ScriptFunction* owner = frame->thisEnvironment != nullptr ? frame->thisEnvironment->Function() : frame->function;
        Object* home = owner != nullptr ? owner->HomeObject() : nullptr;
        if (home == nullptr)
            return Value::Null();
        // The prototype is read on each use and not stored, so a change to the home object's
        // prototype affects later `super` accesses.
        CellRef prototype = home->GetPrototypeOf();
        if (prototype.Get() == nullptr)
            return Value::Null();
        return Value(static_cast<CellRef&&>(prototype));
    }

    // Reads `super.name` or `super[key]`. The lookup starts at the SuperBase object, but the
    // receiver is the current `this`, which is also what `thisOut` hands back for a following
    // call.
    void Interpreter::GetSuperProperty(Value& out, MemberExpression* node, Frame* frame, Value* thisOut)
    {
        frame->currentNode = node;
        Value thisValue;
        // `this` is fetched before the key expression runs. In a derived constructor that has not
        // yet called super(), the error therefore comes before any effect of the key.
        GetThisBinding(thisValue, frame);
        Value key;
        if (node->property != nullptr)
            Evaluate(key, node->property, frame);
        else
            key = Value::FromStringRef(node->name);
        // The base is fixed before the key is converted. The conversion can run user code, and a
        // prototype changed there must not redirect this access. EvaluateReference keeps the same
        // order.
        const Value base = SuperBase(frame);
        frame->currentNode = node;
        const StringRef propertyKey = ToPropertyKey(m_runtime, key);
        if (!base.IsObject())
        {
            core::String message;
            core::Format(message, "Cannot read properties of null (reading '{0}')", PropertyKeyText(*propertyKey));
            m_runtime->ThrowTypeError(message);
        }
        Value result;
        static_cast<Object*>(base.AsCell())->Get(result, propertyKey.Get(), thisValue);
        if (thisOut != nullptr)
            *thisOut = thisValue;
        out = static_cast<Value&&>(result);
    }

    // Reads a member and, when `thisOut` is given, also returns the object it was read from, so
    // that a call can use it as `this`. The caller must supply a `shortCircuit` flag that starts
    // as false. When the flag is raised, `out` is undefined and `thisOut` is left as it was.
    void Interpreter::EvaluateMember(Value& out, MemberExpression* node, Frame* frame, bool* shortCircuit,
                                     Value* thisOut)
    {
        if (node->object->type == NodeType::SuperExpression)
        {
            GetSuperProperty(out, node, frame, thisOut);
            return;
        }
        Value object;
        EvaluateChainLink(object, node->object, frame, shortCircuit);
        // An inner link has already ended the chain, so neither this link's key nor its property
        // is evaluated.
        if (*shortCircuit)
        {
            out = Value();
            return;
        }
        // Tested on the object before the key, so in `a?.[f()]` with a undefined, f is not called.
        if (node->optional && object.IsNullish())
        {
            *shortCircuit = true;
            out = Value();
            return;
        }
        frame->currentNode = node;
        Value result;
        if (node->isPrivate)
            PrivateGet(result, object, ResolvePrivateName(node->name.Get(), frame).Get());
        else if (node->property == nullptr)
            GetPropertySlow(result, object, node->name.Get());
        else
        {
            Value key;
            Evaluate(key, node->property, frame);
            // The key expression may have moved currentNode, so it is set back before the read,
            // which can throw.
            frame->currentNode = node;
            GetElementSlow(result, object, key);
        }
        if (thisOut != nullptr)
            *thisOut = object;
        out = static_cast<Value&&>(result);
    }

    // Evaluates the parts of an assignment target once and records them for GetReferenceValue and
    // PutReferenceValue. A name is stored with a lookup cache, a fixed environment or a with
    // object. A member is stored as base and key, with a flag for the private, super and pending
    // forms. Nothing is read from or written to the target itself.
    void Interpreter::EvaluateReference(Expression* node, Frame* frame, Reference& reference)
    {
        switch (node->type)
        {
        case NodeType::Identifier:
        {
            auto* identifier = static_cast<Identifier*>(node);
            reference.name = identifier->name.Get();
            auto* current = frame->environment.As<Environment>();
            // Outside any with scope only the name and its cache slot are recorded. The lookup is
            // left to the later read or write, which starts from the frame's environment.
            if (current == nullptr || !current->InsideWith())
            {
                reference.locationCache = &identifier->hopSlot;
                return;
            }
            // Below a with scope the binding is found now, before the value
            // is evaluated, so the value cannot move it.
            Environment* holder = nullptr;
            Object* withObject = ResolveName(reference.name, frame, &holder);
            if (withObject != nullptr)
            {
                // `name` remains set beside the with object, so readers of the reference must
                // check withBase before treating it as a plain name.
                reference.withBase = true;
                reference.base = Value::FromCell(withObject);
                reference.key = Value::FromString(reference.name);
                return;
            }
            // The name was found nowhere, so the global environment is recorded as the starting
            // point. A binding created closer in while the value is evaluated then cannot capture
            // the assignment.
            if (holder == nullptr)
            {
                Realm* realm = m_runtime->CurrentRealm();
                holder = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
            }
            reference.environment = CellRef(holder);
            // Without a realm no environment can be fixed, so the reference falls back to the form
            // used outside with scopes.
            if (holder == nullptr)
                reference.locationCache = &identifier->hopSlot;
            return;
        }
        case NodeType::MemberExpression:
        {
            auto* member = static_cast<MemberExpression*>(node);
            if (member->object->type == NodeType::SuperExpression)
            {
                frame->currentNode = node;
                // The same order as in GetSuperProperty: `this`, key expression, base, key
                // conversion. A null base is not rejected here but at the read or write.
                GetThisBinding(reference.thisValue, frame);
                Value key;
                if (member->property != nullptr)
                    Evaluate(key, member->property, frame);
                else
                    key = Value::FromStringRef(member->name);
                reference.base = SuperBase(frame);
                frame->currentNode = node;
                reference.key = Value::FromStringRef(ToPropertyKey(m_runtime, key));
                reference.isSuper = true;
                return;
            }
            // A nullish base is accepted at this stage, so the right side of an assignment can
            // still run before the error for the target is raised.
            Evaluate(reference.base, member->object, frame);
            if (member->isPrivate)
            {
                frame->currentNode = node;
                reference.key = Value::FromStringRef(ResolvePrivateName(member->name.Get(), frame));
                reference.isPrivate = true;
                return;
            }
            if (member->property == nullptr)
            {
                reference.key = Value::FromStringRef(member->name);
                return;
            }
            Value key;
            Evaluate(key, member->property, frame);
            frame->currentNode = node;
            // Converting an object key can run user code, so it is put off until the reference is
            // used. Other keys are converted now, except array indexes: 3 stays a Number, while
            // 1.5 becomes "1.5".
            if (key.IsObject())
                reference.keyPending = true;
            else if (!TreeReferenceIsIndexKey(key))
                key = Value::FromStringRef(ToPropertyKey(m_runtime, key));
            reference.key = static_cast<Value&&>(key);
            return;
        }
        case NodeType::CallExpression:
        {
            // `f() = 1` fails at run time and not before: the call is made, its result dropped,
            // and then the ReferenceError is thrown.
            Value dropped;
            Evaluate(dropped, node, frame);
            frame->currentNode = node;
            m_runtime->ThrowReferenceError("Invalid left-hand side in assignment");
        }
        default:
            frame->currentNode = node;
            m_runtime->ThrowReferenceError("Invalid left-hand side in assignment");
        }
    }

    // Finishes a key that EvaluateReference left pending; any other reference is returned
    // unchanged. Clearing the flag ensures that a read followed by a write, as in `o[k] += 1`,
    // converts the key once.
    void Interpreter::ResolveReferenceKey(Reference& reference, bool forWrite)
    {
        if (!reference.keyPending)
            return;
        // The base is checked first, so with a null base the key's toString never runs. The
        // message leaves out the key because its text is not known yet.
        if (reference.base.IsNullish())
        {
            core::String message;
            core::Format(message, "Cannot {0} properties of {1}", forWrite ? "set" : "read",
                         TreeReferenceNullishText(reference.base));
            m_runtime->ThrowTypeError(message);
        }
        reference.key = Value::FromStringRef(ToPropertyKey(m_runtime, reference.key));
        reference.keyPending = false;
    }

    // Reads the target's current value. The order of the tests matters: a with reference also has
    // a name, and the private and super forms must be taken out before the general element read at
    // the end.
    void Interpreter::GetReferenceValue(Value& out, Reference& reference, Frame* frame)
    {
        if (reference.name != nullptr && !reference.withBase)
        {
            if (reference.environment.Get() != nullptr)
            {
                // The lookup starts at the environment fixed by EvaluateReference, not at the
                // frame's current one. It can still fail, for example for a name that was found
                // nowhere, and then throws a not-defined error.
                Value value;
                if (!LookupName(reference.name, frame, value, nullptr, reference.environment.As<Environment>(),
                                nullptr))
                    ThrowNotDefined(reference.name);
                out = static_cast<Value&&>(value);
                return;
            }
            GetNameOrThrow(out, reference.name, frame, reference.locationCache);
            return;
        }
        if (reference.withBase)
        {
            Value value;
            GetObjectBindingValue(value, static_cast<Object*>(reference.base.AsCell()), reference.name, frame);
            out = static_cast<Value&&>(value);
            return;
        }
        if (reference.isPrivate)
        {
            PrivateGet(out, reference.base, reference.key.AsString());
            return;
        }
        if (reference.isSuper)
        {
            if (!reference.base.IsObject())
            {
                core::String message;
                core::Format(message, "Cannot read properties of {0} (reading '{1}')",
                             TreeReferenceNullishText(reference.base), PropertyKeyText(*reference.key.AsString()));
                m_runtime->ThrowTypeError(message);
            }
            Value value;
            // The property is looked up on the super base, but a getter runs with the recorded
            // `this`.
            static_cast<Object*>(reference.base.AsCell())->Get(value, reference.key.AsString(), reference.thisValue);
            out = static_cast<Value&&>(value);
            return;
        }
        ResolveReferenceKey(reference, false);
        Value value;
        GetElementSlow(value, reference.base, reference.key);
        out = static_cast<Value&&>(value);
    }

    // Writes the value, testing the kinds of reference in the same order as GetReferenceValue. A
    // kind added to one function needs its branch in the other.
    void Interpreter::PutReferenceValue(Reference& reference, const Value& value, Frame* frame)
    {
        if (reference.name != nullptr && !reference.withBase)
        {
            // Both calls store by name and differ in where the search starts: at the environment
            // fixed earlier, or at the frame's current one with the cache slot.
            if (reference.environment.Get() != nullptr)
                PutName(reference.environment.As<Environment>(), reference.name, value, frame, nullptr);
            else
                PutName(frame->environment.As<Environment>(), reference.name, value, frame, reference.locationCache);
            return;
        }
        if (reference.withBase)
        {
            SetObjectBinding(static_cast<Object*>(reference.base.AsCell()), reference.name, value, frame);
            return;
        }
        if (reference.isPrivate)
        {
            PrivateSet(reference.base, reference.key.AsString(), value);
            return;
        }
        if (reference.isSuper)
        {
            if (!reference.base.IsObject())
            {
                core::String message;
                core::Format(message, "Cannot set properties of {0} (setting '{1}')",
                             TreeReferenceNullishText(reference.base), PropertyKeyText(*reference.key.AsString()));
                m_runtime->ThrowTypeError(message);
            }
            // The store is the first operand, so it happens in both modes. A refused store throws
            // in strict code and is ignored silently otherwise.
            if (!static_cast<Object*>(reference.base.AsCell())
                     ->Set(reference.key.AsString(), value, reference.thisValue) &&
                frame->strict)
            {
                core::String message;
                core::Format(message, "Cannot assign to read only property '{0}'",
                             PropertyKeyText(*reference.key.AsString()));
                m_runtime->ThrowTypeError(message);
            }
            return;
        }
        // A no-op when GetReferenceValue has already settled the key, as in compound assignments.
        // For a plain assignment this is where an object key is converted, after the right side
        // has run.
        ResolveReferenceKey(reference, true);
        if (!SetElementSlow(reference.base, reference.key, value) && frame->strict)
            ThrowReadOnlyAssignment(reference.key, reference.base);
    }

    // Sorts the operand into three kinds: a member, plain or at the end of an optional chain, is
    // deleted by key; an identifier goes to DeleteName; anything else is evaluated for its effects
    // and yields true. Only the object part of a member is evaluated, so the property being
    // deleted is not read.
    void Interpreter::EvaluateDelete(Value& out, Expression* operand, Frame* frame)
    {
        MemberExpression* member = nullptr;
        Value object;
        if (operand->type == NodeType::OptionalChain &&
            static_cast<OptionalChain*>(operand)->expression->type == NodeType::MemberExpression)
        {
            member = static_cast<MemberExpression*>(static_cast<OptionalChain*>(operand)->expression);
            bool shortCircuit = false;
            EvaluateChainLink(object, member->object, frame, &shortCircuit);
            // Covers both ways a chain can stop: at an earlier link, or at this member's own `?.`.
            // With a null, `delete a?.b` and `delete a?.b.c` yield true and delete nothing.
            if (shortCircuit || (member->optional && object.IsNullish()))
            {
                out = Value::Boolean(true);
                return;
            }
        }
        else if (operand->type == NodeType::MemberExpression)
        {
            member = static_cast<MemberExpression*>(operand);
            if (member->object->type == NodeType::SuperExpression)
            {
                frame->currentNode = operand;
                // Deleting through `super` ends in a ReferenceError, but `this` and a computed key
                // are evaluated first, so an error thrown by either of them takes precedence.
                Value thisValue;
                GetThisBinding(thisValue, frame);
                if (member->property != nullptr)
                {
                    Value key;
                    Evaluate(key, member->property, frame);
                    frame->currentNode = operand;
                    ToPropertyKey(m_runtime, key);
                }
                m_runtime->ThrowReferenceError("Unsupported reference to 'super'");
            }
            Evaluate(object, member->object, frame);
        }
        if (member != nullptr)
        {
            // A private member is never an operand here: deleting one is an
            // early error.
            Value key;
            // The key expression runs before the object is checked, so in `delete x[f()]` with x
            // null, f is called and then the TypeError is thrown.
            if (member->property != nullptr)
                Evaluate(key, member->property, frame);
            else
                key = Value::FromStringRef(member->name);
            frame->currentNode = operand;
            if (object.IsNullish())
            {
                core::String message;
                core::Format(message, "Cannot convert {0} to object", TreeReferenceNullishText(object));
                m_runtime->ThrowTypeError(message);
            }
            Value result;
            // The last argument tells DeleteKey whether the key came from a computed expression,
            // and may still need conversion, or is the name written in the source.
            DeleteKey(frame, result, object, key, member->property != nullptr);
            out = static_cast<Value&&>(result);
            return;
        }
        if (operand->type == NodeType::Identifier)
        {
            frame->currentNode = operand;
            out = Value::Boolean(DeleteName(static_cast<Identifier*>(operand)->name.Get(), frame));
            return;
        }
        Value dropped;
        Evaluate(dropped, operand, frame);
        out = Value::Boolean(true);
    }

    // Walks outwards from the frame's environment; the first scope that has the name decides, and
    // scopes beyond it are not touched. The result is the value of the delete expression.
    bool Interpreter::DeleteName(PrimitiveString* name, Frame* frame)
    {
        for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
             environment = environment->Outer())
        {
            if (Binding* binding = environment->FindBinding(name))
            {
                // A binding that may not be deleted still ends the search, so an outer one of the
                // same name is not removed in its place.
                if (!binding->deletable)
                    return false;
                environment->RemoveBinding(name);
                return true;
            }
            Object* object = environment->BindingObject();
            if (object == nullptr)
                continue;
            // A with scope uses its own test for whether the object supplies the name, while other
            // object scopes use HasProperty, which also finds inherited properties. In that case
            // the search ends here although Delete acts on the object's own properties.
            if (environment->IsWith() ? WithHasBinding(object, name) : object->HasProperty(name))
                return object->Delete(name);
        }
        // A name that is found nowhere counts as deleted, so `delete missing` yields true.
        return true;
    }
}
