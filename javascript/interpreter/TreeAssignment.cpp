// The tree-walking tier's assignments and destructuring: plain, compound and
// logical assignment, and array and object patterns in assignments,
// declarations, parameters and loop heads.

#include "javascript/interpreter/Interpreter.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        bool TreeAssignmentIsPattern(const Expression* node) noexcept
        {
            return node->type == NodeType::ArrayPattern || node->type == NodeType::ObjectPattern;
        }

        // A target made ready before its value is fetched: mode 1 names the
        // binding, mode 0 evaluates the reference.
        struct TreePatternTarget
        {
            Interpreter::Reference reference;
        };

        // Runs before the value is fetched so that side effects keep source order: in [a().x] =
        // list, a() is called before the iterator takes its first step.
        void TreePatternPrepare(Interpreter& interpreter, Expression* target, int mode, Interpreter::Frame* frame,
                                TreePatternTarget& prepared)
        {
            // A nested pattern has no reference of its own; its inner targets are prepared when
            // BindPattern reaches them. Under mode 1 the name is looked up later, in
            // TreePatternFinish.
            if (TreeAssignmentIsPattern(target) || mode == 1)
                return;
            interpreter.EvaluateReference(target, frame, prepared.reference);
        }

        // The default when the value is undefined, then the binding.
        void TreePatternFinish(Interpreter& interpreter, Expression* target, Expression* defaultValue, Value value,
                               int mode, Interpreter::Frame* frame, TreePatternTarget& prepared)
        {
            // Only undefined brings in the default, and otherwise its expression does not run.
            // With {a = 5}, a source of {a: null} binds null, while {} binds 5. The parameter is a
            // copy, so overwriting it leaves the caller's value alone.
            if (value.IsUndefined() && defaultValue != nullptr)
            {
                // A plain name is handed on so that an anonymous function used as the default can
                // take it: [f = () => {}] = [] makes a function named f.
                if (target->type == NodeType::Identifier)
                    interpreter.NamedEvaluation(value, defaultValue, frame,
                                                Value::FromStringRef(static_cast<Identifier*>(target)->name));
                else
                    interpreter.Evaluate(value, defaultValue, frame);
            }
            // Comes after the default, so a missing item can still be destructured: in [[x] = [1]]
            // = [] the inner pattern receives [1] and x becomes 1.
            if (TreeAssignmentIsPattern(target))
            {
                interpreter.BindPattern(target, value, mode, frame);
                return;
            }
            // Mode 1 fills a binding that is already declared but still empty, as
            // DeclarePatternNames leaves it. An ordinary assignment is a different operation,
            // which is why this does not go through a reference.
            if (mode == 1 && target->type == NodeType::Identifier)
            {
                interpreter.InitializeName(static_cast<Identifier*>(target)->name.Get(), value, frame);
                return;
            }
            // Writes through the reference made by TreePatternPrepare. Evaluating the target again
            // here would repeat its side effects.
            interpreter.PutReferenceValue(prepared.reference, value, frame);
        }
    }

    // The result is the value assigned, or the old value when a logical assignment stops early.
    // For a pattern it is the whole right side: x = [a] = [1, 2] gives a 1 and x the array.
    void Interpreter::EvaluateAssignment(Value& out, AssignmentExpression* node, Frame* frame)
    {
        Expression* target = node->target;
        if (node->kind != AssignmentKind::Plain)
        {
            // One reference serves both the read and the write, so o[f()] += 1 calls f once. The
            // old value is read before the right side runs: with x at 1, x += (x = 5) adds 1 and 5
            // and stores 6.
            Reference reference;
            EvaluateReference(target, frame, reference);
            Value old;
            GetReferenceValue(old, reference, frame);
            Value value;
            if (node->kind == AssignmentKind::Logical)
            {
                const bool assigns = node->logicalOp == LogicalOperator::And ? ToBoolean(old)
                                     : node->logicalOp == LogicalOperator::Or ? !ToBoolean(old)
                                                                             : old.IsNullish();
                if (!assigns)
                {
                    // Returns with neither the right side evaluated nor the target written, so a
                    // setter on the target does not run.
                    out = static_cast<Value&&>(old);
                    return;
                }
                if (target->type == NodeType::Identifier)
                    NamedEvaluation(value, node->value, frame,
                                    Value::FromStringRef(static_cast<Identifier*>(target)->name));
                else
                    Evaluate(value, node->value, frame);
                // Evaluating the right side can leave currentNode on an inner node. It is put back
                // so that the write below runs under this assignment.
                frame->currentNode = node;
            }
            else
            {
                Value operand;
                Evaluate(operand, node->value, frame);
                frame->currentNode = node;
                value = BinaryOperation(static_cast<uint32_t>(node->binaryOp), old, operand);
            }
            PutReferenceValue(reference, value, frame);
            out = static_cast<Value&&>(value);
            return;
        }
        if (TreeAssignmentIsPattern(target))
        {
            Value value;
            // A pattern's right side is evaluated before its targets, unlike a member target,
            // whose reference comes first.
            Evaluate(value, node->value, frame);
            frame->currentNode = node;
            BindPattern(target, value, 0, frame);
            out = static_cast<Value&&>(value);
            return;
        }
        auto* current = frame->environment.As<Environment>();
        // Outside a with scope the right side can be evaluated before the name is resolved. Inside
        // one, the right side could add or remove a property of the with object and so change
        // which binding the name means, so the reference is taken first further down.
        if (target->type == NodeType::Identifier && (current == nullptr || !current->InsideWith()))
        {
            auto* identifier = static_cast<Identifier*>(target);
            Value value;
            NamedEvaluation(value, node->value, frame, Value::FromStringRef(identifier->name));
            frame->currentNode = node;
            PutName(current, identifier->name.Get(), value, frame, &identifier->hopSlot);
            out = static_cast<Value&&>(value);
            return;
        }
        // The reference comes before the value: a().x = b() calls a, then b.
        Reference reference;
        EvaluateReference(target, frame, reference);
        Value value;
        if (target->type == NodeType::Identifier)
            NamedEvaluation(value, node->value, frame, Value::FromStringRef(static_cast<Identifier*>(target)->name));
        else
            Evaluate(value, node->value, frame);
        frame->currentNode = node;
        PutReferenceValue(reference, value, frame);
        out = static_cast<Value&&>(value);
    }

    // Nested patterns come back here through TreePatternFinish, so recursion is as deep as the
    // source nests. The address of a local tells CheckStack how far the machine stack has grown,
    // and it is tested before going deeper.
    void Interpreter::BindPattern(Expression* target, const Value& value, int mode, Frame* frame)
    {
        const char local = 0;
        m_runtime->CheckStack(&local);
        if (target->type == NodeType::ArrayPattern)
        {
            BindArrayPattern(static_cast<ArrayPattern*>(target), value, mode, frame);
            return;
        }
        if (target->type == NodeType::ObjectPattern)
        {
            BindObjectPattern(static_cast<ObjectPattern*>(target), value, mode, frame);
            return;
        }
        if (mode == 1 && target->type == NodeType::Identifier)
        {
            InitializeName(static_cast<Identifier*>(target)->name.Get(), value, frame);
            return;
        }
        // The value already exists here, so nothing has to be prepared ahead of it, and the
        // reference is evaluated and written in one go.
        Reference reference;
        EvaluateReference(target, frame, reference);
        PutReferenceValue(reference, value, frame);
    }

    // One iterator record is shared by the elements and the rest, and record.done remembers that
    // it has run out. In [a, b] = [1], a gets 1, the second step finds the end and b gets
    // undefined or its default.
    void Interpreter::BindArrayPattern(ArrayPattern* pattern, const Value& value, int mode, Frame* frame)
    {
        frame->currentNode = pattern;
        IteratorRecord record = GetIterator(m_runtime, value);
        try
        {
            for (PatternElement& element : pattern->elements)
            {
                // A hole, as in [, b], has no target but still uses up one item.
                if (element.target == nullptr)
                {
                    if (!record.done)
                        IteratorStep(m_runtime, record);
                    continue;
                }
                TreePatternTarget prepared;
                TreePatternPrepare(*this, element.target, mode, frame, prepared);
                Value item;
                // Once the iterator has ended it is not stepped again, and the item is undefined,
                // which lets the default apply.
                if (!record.done && !IteratorStepValue(m_runtime, record, item))
                    item = Value();
                TreePatternFinish(*this, element.target, element.defaultValue, static_cast<Value&&>(item), mode, frame,
                                  prepared);
            }
            if (pattern->rest != nullptr)
            {
                TreePatternTarget prepared;
                TreePatternPrepare(*this, pattern->rest, mode, frame, prepared);
                // Collects what the elements left over: [a, ...r] = [1, 2, 3] gives r [2, 3]. An
                // exhausted iterator gives an empty array, not undefined.
                CellRef rest = m_runtime->NewArray();
                auto* array = rest.As<ArrayObject>();
                Value item;
                while (!record.done && IteratorStepValue(m_runtime, record, item))
                {
                    // This is the largest length a JavaScript array can have, so the check must
                    // come before the push. The error passes through the catch below.
                    if (array->Length() == 0xFFFFFFFFu)
                        m_runtime->ThrowRangeError("Invalid array length");
                    array->Push(item);
                }
                TreePatternFinish(*this, pattern->rest, nullptr, Value(static_cast<CellRef&&>(rest)), mode, frame,
                                  prepared);
            }
        }
        catch (const ThrownValue& thrown)
        {
            // An error from a target, a default or a nested pattern leaves the iterator open, so
            // it is closed before the error goes on. One that is already done must not be closed.
            // GetIterator stands outside the try because there is no record to close if it fails.
            if (!record.done)
                IteratorCloseAndThrow(m_runtime, record, thrown.GetValue());
            throw;
        }
        // A pattern that ends before its iterator does closes it, so [a] = generator() takes one
        // item and lets the generator finish.
        if (!record.done)
            IteratorClose(m_runtime, record);
    }

    void Interpreter::BindObjectPattern(ObjectPattern* pattern, const Value& value, int mode, Frame* frame)
    {
        frame->currentNode = pattern;
        // Stands ahead of the loop so that an empty pattern checks its value too: ({} = null)
        // reads no property but must still fail.
        CheckDestructible(value);
        StringArray taken;
        for (PatternElement& element : pattern->properties)
        {
            StringRef key;
            if (element.computedKey != nullptr)
            {
                Value raw;
                Evaluate(raw, element.computedKey, frame);
                frame->currentNode = element.computedKey;
                // The key is converted once, and the same string is used for the read and for the
                // list of taken keys. Converting again could run user code a second time.
                key = ToPropertyKey(m_runtime, raw);
            }
            else
                key = element.name;
            // The list is needed just for the rest object, so without a rest it stays empty.
            if (pattern->rest != nullptr)
                taken.PushBack(key);
            TreePatternTarget prepared;
            TreePatternPrepare(*this, element.target, mode, frame, prepared);
            // The computed key and the target may have moved currentNode, and the property read
            // below can run a getter.
            frame->currentNode = pattern;
            Value item = GetV(m_runtime, value, key.Get());
            TreePatternFinish(*this, element.target, element.defaultValue, static_cast<Value&&>(item), mode, frame,
                              prepared);
        }
        if (pattern->rest != nullptr)
        {
            TreePatternTarget prepared;
            TreePatternPrepare(*this, pattern->rest, mode, frame, prepared);
            Realm* realm = m_runtime->CurrentRealm();
            CellRef rest(Object::New(m_runtime, realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype)
                                                                : nullptr));
            frame->currentNode = pattern;
            // Copies what the named properties did not take: {a, ...r} = {a: 1, b: 2} has "a" in
            // the list, so r becomes {b: 2}.
            CopyDataProperties(m_runtime, rest.As<Object>(), value, &taken);
            TreePatternFinish(*this, pattern->rest, nullptr, Value(static_cast<CellRef&&>(rest)), mode, frame,
                              prepared);
        }
    }

    // Creates the bindings before there is a value for them. They hold Empty, which is not
    // undefined, until the pattern is bound and InitializeName fills them.
    void Interpreter::DeclarePatternNames(Expression* pattern, Frame* frame, bool immutable)
    {
        // An explicit work list: patterns nest as deep as the source does.
        auto* environment = frame->environment.As<Environment>();
        core::Array<Expression*> pending;
        pending.PushBack(pattern);
        while (!pending.IsEmpty())
        {
            Expression* node = pending[pending.Count() - 1];
            // Taken from the end, so names are not declared in source order: for [a, b], b comes
            // before a.
            pending.RemoveAt(pending.Count() - 1);
            // Holes in array patterns and patterns without a rest put null on the list.
            if (node == nullptr)
                continue;
            switch (node->type)
            {
            case NodeType::Identifier:
            {
                Binding* binding =
                    environment->SetBinding(static_cast<Identifier*>(node)->name.Get(), Value::Empty(), immutable);
                binding->lexical = 1;
                break;
            }
            case NodeType::ArrayPattern:
                pending.PushBack(static_cast<ArrayPattern*>(node)->rest);
                for (PatternElement& element : static_cast<ArrayPattern*>(node)->elements)
                    pending.PushBack(element.target);
                break;
            case NodeType::ObjectPattern:
                pending.PushBack(static_cast<ObjectPattern*>(node)->rest);
                for (PatternElement& element : static_cast<ObjectPattern*>(node)->properties)
                    pending.PushBack(element.target);
                break;
            // A target that is neither a name nor a pattern declares nothing.
            default: break;
            }
        }
    }
}
