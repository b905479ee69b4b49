// The tree-walking tier's expression dispatch: literals, conditionals,
// sequences, optional chains, new.target and named evaluation. Members,
// calls, assignments and operators have files of their own.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/regexp/RegExpObject.h"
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
        // Tells NamedEvaluation whether the node can take a name from its surroundings: a function
        // expression without a name, or a class that is nameless by the test below. For every
        // other node type the answer is false, so an operand such as `1` or `f` is evaluated as
        // usual and is never renamed.
        bool TreeExpressionIsAnonymousFunction(const Expression* node) noexcept
        {
            if (node->type == NodeType::FunctionExpression)
                return !static_cast<const FunctionExpression*>(node)->function->name;
            if (node->type == NodeType::ClassExpression)
            {
                // A class can carry a name in two places, the class node and its constructor's
                // function node, and either one makes it named. The constructor pointer is tested
                // before use because a class may have none.
                const ClassNode* classNode = static_cast<const ClassExpression*>(node)->classNode;
                return !classNode->name && (classNode->constructor == nullptr || !classNode->constructor->name);
            }
            return false;
        }
    }

    void Interpreter::GetThisBinding(Value& out, Frame* frame)
    {
        LoadThis(out, frame);
    }

    // The casts are unchecked, so each case relies on the node's type tag matching its real class.
    // Many cases store the node in frame->currentNode just before the operation it stands for.
    // Evaluating an operand can leave that field at an inner node, which is why code that goes on
    // working after an operand sets it again.
    void Interpreter::Evaluate(Value& out, Expression* node, Frame* frame)
    {
        const char local = 0;
        // Nested expressions recurse through this function, so the stack is checked on entry,
        // before any work is done. The address of a local serves as the measure of the current
        // depth.
        m_runtime->CheckStack(&local);
        switch (node->type)
        {
        case NodeType::NumberLiteral: out = Value::Number(static_cast<NumberLiteral*>(node)->value); return;
        case NodeType::BigIntLiteral:
            out = Value::FromBigInt(static_cast<BigIntLiteral*>(node)->value.Get());
            return;
        case NodeType::StringLiteral: out = Value::FromStringRef(static_cast<StringLiteral*>(node)->value); return;
        case NodeType::BooleanLiteral: out = Value::Boolean(static_cast<BooleanLiteral*>(node)->value); return;
        case NodeType::NullLiteral: out = Value::Null(); return;
        case NodeType::TemplateLiteral: EvaluateTemplateLiteral(out, static_cast<TemplateLiteral*>(node), frame); return;
        case NodeType::TaggedTemplateExpression:
            EvaluateTaggedTemplate(out, static_cast<TaggedTemplateExpression*>(node), frame);
            return;
        case NodeType::RegExpLiteral:
        {
            // The pattern was compiled beforehand and its program is kept in the node. Each
            // evaluation builds a new object from that program, so a literal inside a loop yields
            // a distinct object on every pass without being compiled again.
            const auto* literal = static_cast<const RegExpLiteral*>(node);
            frame->currentNode = node;
            out = Value::FromCell(
                NewRegExpFromProgram(m_runtime, literal->pattern.Get(), literal->flags.Get(), literal->program.Get())
                    .Get());
            return;
        }
        case NodeType::Identifier:
        {
            auto* identifier = static_cast<Identifier*>(node);
            frame->currentNode = node;
            // The slot lives in the syntax node, so whatever the lookup keeps there is still
            // present the next time this same identifier is evaluated. Typeof and assignment
            // targets pass the same slot.
            GetNameOrThrow(out, identifier->name.Get(), frame, &identifier->hopSlot);
            return;
        }
        case NodeType::ThisExpression:
            frame->currentNode = node;
            GetThisBinding(out, frame);
            return;
        case NodeType::ArrayLiteral: EvaluateArrayLiteral(out, static_cast<ArrayLiteral*>(node), frame); return;
        case NodeType::ObjectLiteral: EvaluateObjectLiteral(out, static_cast<ObjectLiteral*>(node), frame); return;
        case NodeType::FunctionExpression:
            MakeClosure(out, static_cast<FunctionExpression*>(node)->function, frame);
            return;
        case NodeType::UnaryExpression: EvaluateUnary(out, static_cast<UnaryExpression*>(node), frame); return;
        case NodeType::UpdateExpression: EvaluateUpdate(out, static_cast<UpdateExpression*>(node), frame); return;
        case NodeType::BinaryExpression: EvaluateBinary(out, static_cast<BinaryExpression*>(node), frame); return;
        case NodeType::LogicalExpression: EvaluateLogical(out, static_cast<LogicalExpression*>(node), frame); return;
        case NodeType::AssignmentExpression:
            EvaluateAssignment(out, static_cast<AssignmentExpression*>(node), frame);
            return;
        case NodeType::ConditionalExpression:
        {
            auto* conditional = static_cast<ConditionalExpression*>(node);
            // The test gets its own Value, and just one branch is evaluated: `0 ? f() : 2` yields
            // 2 and f is not called.
            Value test;
            Evaluate(test, conditional->test, frame);
            Evaluate(out, ToBoolean(test) ? conditional->consequent : conditional->alternate, frame);
            return;
        }
        case NodeType::CallExpression:
        {
            // This call is not being reached as a link of an enclosing chain, so the flag has no
            // reader after the call. The callee still needs a place to write it. Links inside an
            // OptionalChain go through EvaluateChainLink instead and share that chain's flag.
            bool shortCircuit = false;
            EvaluateCall(out, static_cast<CallExpression*>(node), frame, &shortCircuit);
            return;
        }
        case NodeType::NewExpression: EvaluateNew(out, static_cast<NewExpression*>(node), frame); return;
        case NodeType::MemberExpression:
        {
            // As for calls, the flag is dropped here: EvaluateMember has already set `out` to
            // undefined whenever it raises it. The nullptr says that the receiver is not wanted.
            bool shortCircuit = false;
            EvaluateMember(out, static_cast<MemberExpression*>(node), frame, &shortCircuit, nullptr);
            return;
        }
        case NodeType::SequenceExpression:
        {
            const core::Array<Expression*>& list = static_cast<SequenceExpression*>(node)->expressions;
            // All but the last expression run for their effects and their values are dropped. The
            // bound is written as `i + 1 < Count()` because `Count() - 1` would wrap around on an
            // empty list. For `a, b, c` the loop runs a and b, and c supplies the result below.
            for (uint64_t i = 0; i + 1 < list.Count(); ++i)
            {
                Value dropped;
                Evaluate(dropped, list[i], frame);
            }
            if (list.IsEmpty())
                out = Value();
            else
                Evaluate(out, list[list.Count() - 1], frame);
            return;
        }
        case NodeType::OptionalChain:
        {
            // One flag serves the whole chain. In `a?.b.c` with a null, the link `a?.b` raises it,
            // the link `.c` sees it and stops, and the chain yields undefined. An OptionalChain
            // nested inside another one comes back to this case and gets a flag of its own, so it
            // does not cut the outer chain short.
            bool shortCircuit = false;
            Value value;
            EvaluateChainLink(value, static_cast<OptionalChain*>(node)->expression, frame, &shortCircuit);
            out = shortCircuit ? Value() : static_cast<Value&&>(value);
            return;
        }
        case NodeType::NewTargetExpression:
            // When the frame has a thisEnvironment, new.target comes from there, and otherwise
            // from the frame itself. SuperBase chooses its function by the same test, so the two
            // must stay in step.
            if (frame->thisEnvironment != nullptr)
                out = frame->thisEnvironment->NewTarget();
            else
                out = frame->newTarget;
            return;
        case NodeType::ClassExpression:
            frame->currentNode = node;
            // The nullptr means that no name is supplied from outside; NamedEvaluation passes one
            // instead.
            DefineClass(out, static_cast<ClassExpression*>(node)->classNode, frame, nullptr);
            return;
        case NodeType::YieldExpression:
            frame->currentNode = node;
            EvaluateYield(out, static_cast<YieldExpression*>(node), frame);
            return;
        case NodeType::AwaitExpression:
            frame->currentNode = node;
            EvaluateAwait(out, static_cast<AwaitExpression*>(node), frame);
            return;
        case NodeType::ImportCall:
            frame->currentNode = node;
            EvaluateImportCall(out, static_cast<ImportCall*>(node), frame);
            return;
        case NodeType::ImportMeta:
            frame->currentNode = node;
            EvaluateImportMeta(out, frame);
            return;
        default: out = Value(); return;
        }
    }

    // Evaluates `node` and, if it is an anonymous function or class, gives it `name`.
    // EvaluateObjectLiteral uses this for computed keys, where the name is known only at run time:
    // `{[k]: function() {}}` with k equal to "go" makes a function named "go".
    void Interpreter::NamedEvaluation(Value& out, Expression* node, Frame* frame, const Value& name)
    {
        if (!TreeExpressionIsAnonymousFunction(node))
        {
            Evaluate(out, node, frame);
            return;
        }
        if (node->type == NodeType::ClassExpression)
        {
            frame->currentNode = node;
            // The name goes into the class definition instead of being set afterwards, because
            // static initialisers run during the definition and may already read it.
            DefineClass(out, static_cast<ClassExpression*>(node)->classNode, frame, &name);
            return;
        }
        // Only a FunctionExpression can reach this point: the first test let through just two node
        // types, and the class has returned. That is what makes the cast below valid.
        Value function;
        MakeClosure(function, static_cast<FunctionExpression*>(node)->function, frame);
        SetFunctionNameOf(function, name);
        out = static_cast<Value&&>(function);
    }

    void Interpreter::EvaluateTemplateLiteral(Value& out, TemplateLiteral* node, Frame* frame)
    {
        // Cooked parts and converted substitutions, joined once with the
        // shared length check.
        core::Array<Value> parts;
        // An upper bound: empty cooked parts may be skipped below, but no more than one entry is
        // added per cooked part and per substitution.
        parts.Reserve(node->cooked.Count() + node->expressions.Count());
        for (uint64_t i = 0; i < node->cooked.Count(); ++i)
        {
            const StringRef& cooked = node->cooked[i];
            // An empty part adds nothing to the text and is skipped, unless the list is still
            // empty. `${a}${b}` has three empty cooked parts and collects "", a and b. A null part
            // is skipped in any position.
            if (cooked && (!cooked->IsEmpty() || parts.IsEmpty()))
                parts.PushBack(Value::FromStringRef(cooked));
            if (i < node->expressions.Count())
            {
                Value substitution;
                Evaluate(substitution, node->expressions[i], frame);
                // The conversion can run a user's toString or throw, so currentNode is put back on
                // this substitution. It happens before the next substitution is evaluated, which
                // keeps the effects in source order.
                frame->currentNode = node->expressions[i];
                parts.PushBack(Value::FromStringRef(ToString(m_runtime, substitution)));
            }
        }
        // Keeps the result a string even when nothing was collected, and ensures that parts[0]
        // exists below.
        if (parts.IsEmpty())
            parts.PushBack(Value::FromStringRef(m_runtime->Intern(core::StringView(""))));
        if (parts.Count() == 1)
        {
            out = parts[0];
            return;
        }
        ConcatenateStrings(out, parts.Data(), static_cast<uint32_t>(parts.Count()));
    }

    void Interpreter::EvaluateArrayLiteral(Value& out, ArrayLiteral* node, Frame* frame)
    {
        Value arrayValue;
        NewArrayLiteral(arrayValue, static_cast<uint32_t>(node->elements.Count()));
        auto* array = static_cast<ArrayObject*>(arrayValue.AsCell());
        // The next position to fill, kept apart from the array's length because a hole moves the
        // index without storing an element. For `[, ...[5, 6], 7]` the hole makes it 1, the spread
        // fills 1 and 2, the index is reloaded as 3, and 7 is stored there.
        uint32_t index = 0;
        for (Expression* element : node->elements)
        {
            if (element == nullptr)
            {
                ++index;
                continue;
            }
            if (element->type == NodeType::SpreadElement)
            {
                Value source;
                Evaluate(source, static_cast<SpreadElement*>(element)->argument, frame);
                frame->currentNode = element;
                // Holes before the spread count: its values go after them.
                if (array->Length() < index)
                    array->SetLength(index);
                ArraySpread(arrayValue, source);
                // The number of spread values is known only after the iteration, so the index is
                // taken from the array again.
                index = array->Length();
                continue;
            }
            Value value;
            Evaluate(value, element, frame);
            array->DefineIndex(index, value);
            ++index;
        }
        // Trailing holes count: [1, ,] has length 2.
        if (array->Length() < index)
            array->SetLength(index);
        out = static_cast<Value&&>(arrayValue);
    }

    void Interpreter::EvaluateObjectLiteral(Value& out, ObjectLiteral* node, Frame* frame)
    {
        Value objectValue;
        NewObjectLiteral(objectValue, static_cast<uint32_t>(node->properties.Count()));
        auto* object = static_cast<Object*>(objectValue.AsCell());
        PrimitiveString* protoName = m_runtime->WellKnownName(WellKnown::Proto);
        // Properties are defined strictly in source order, so a later one overrides an earlier
        // one: `{...{a: 1}, a: 2}` ends with a equal to 2.
        for (ObjectProperty& property : node->properties)
        {
            if (property.kind == PropertyKind::Spread)
            {
                Value source;
                Evaluate(source, property.value, frame);
                frame->currentNode = property.value;
                CopyDataProperties(m_runtime, object, source, nullptr);
                continue;
            }
            Value key;
            if (property.computedKey != nullptr)
            {
                Value raw;
                Evaluate(raw, property.computedKey, frame);
                frame->currentNode = property.computedKey;
                // The key is converted before the value expression runs, so a toString on the key
                // takes effect ahead of anything the value does.
                key = Value::FromStringRef(ToPropertyKey(m_runtime, raw));
            }
            else
                key = Value::FromStringRef(property.name);
            const bool accessor = property.kind == PropertyKind::Getter || property.kind == PropertyKind::Setter;
            Expression* valueNode = property.value;
            const bool isMethod = valueNode->type == NodeType::FunctionExpression &&
                                  static_cast<FunctionExpression*>(valueNode)->function->isMethod;
            Value value;
            if (isMethod)
            {
                FunctionNode* function = static_cast<FunctionExpression*>(valueNode)->function;
                // MakeMethod receives the object being built, unlike MakeClosure. A method needs
                // it for `super`, whose lookup starts from the function's home object.
                value = MakeMethod(function, object, frame);
                auto* made = static_cast<ScriptFunction*>(value.AsCell());
                // An accessor's function is named with its prefix, such as "get x", for computed
                // and plain keys alike. For other methods a name is set here only when the key is
                // computed.
                if (accessor)
                    made->SetRuntimeName(MakeFunctionName(m_runtime,
                                                          core::StringView(property.kind == PropertyKind::Getter
                                                                               ? "get"
                                                                               : "set"),
                                                          key.AsString())
                                             .Get());
                else if (property.computedKey != nullptr)
                    SetFunctionNameOf(value, key);
            }
            else if (property.computedKey != nullptr && !accessor)
                NamedEvaluation(value, valueNode, frame, key);
            else
                Evaluate(value, valueNode, frame);
            frame->currentNode = valueNode;
            if (accessor)
            {
                // Just one half of the pair is marked as present. Defining `set x` after `get x`
                // therefore adds the setter and leaves the getter in place.
                PropertyDescriptor descriptor;
                if (property.kind == PropertyKind::Getter)
                {
                    descriptor.getter = value;
                    descriptor.hasGetter = true;
                }
                else
                {
                    descriptor.setter = value;
                    descriptor.hasSetter = true;
                }
                descriptor.hasEnumerable = descriptor.enumerable = true;
                descriptor.hasConfigurable = descriptor.configurable = true;
                object->DefineOwnProperty(key.AsString(), descriptor);
            }
            else if (property.computedKey == nullptr && !isMethod && property.name.Get() == protoName)
            {
                if (value.IsObject())
                    object->SetPrototypeOf(static_cast<Object*>(value.AsCell()));
                else if (value.IsNull())
                    object->SetPrototypeOf(nullptr);
            }
            else
                object->DefineOwnProperty(key.AsString(), PropertyDescriptor::Data(value, 7));
        }
        out = static_cast<Value&&>(objectValue);
    }
}
