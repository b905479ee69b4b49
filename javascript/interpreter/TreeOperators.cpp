// The tree-walking tier's operators: unary, update, binary and logical
// nodes, all applying the interpreter's shared operator operations.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Codes 0 to 3 and 12 to 19 on two Numbers, computed at once; false
        // when the code has no Number fast path.
        bool TreeOperatorNumbers(uint32_t code, double a, double b, Value& out) noexcept
        {
            // The codes are the numeric values of the node's operator and are also what
            // BinaryOperation receives, so renumbering the operators would silently change what
            // these cases compute. On false, `out` is left untouched.
            switch (code)
            {
            case 0: out = Value::Number(a + b); return true;
            case 1: out = Value::Number(a - b); return true;
            case 2: out = Value::Number(a * b); return true;
            case 3: out = Value::Number(a / b); return true;
            case 12:
            // Loose and strict equality agree when both operands are Numbers, so the two codes
            // share a case.
            case 14: out = Value::Boolean(a == b); return true;
            case 13:
            case 15: out = Value::Boolean(!(a == b)); return true;
            case 16: out = Value::Boolean(a < b); return true;
            case 17: out = Value::Boolean(a > b); return true;
            // Written as a direct comparison because `!(a > b)` would be true for NaN, while `NaN
            // <= 1` must be false.
            case 18: out = Value::Boolean(a <= b); return true;
            case 19: out = Value::Boolean(a >= b); return true;
            default: return false;
            }
        }
    }

    // Evaluates both operands from left to right before either is converted, then tries the Number
    // fast path and falls back to BinaryOperation.
    void Interpreter::EvaluateBinary(Value& out, BinaryExpression* node, Frame* frame)
    {
        const auto code = static_cast<uint32_t>(node->op);
        if (node->left->type == NodeType::PrivateName)
        {
            // `#x in o`: the brand test. The name is resolved before the
            // operand runs; no getter is called.
            PrimitiveString* text = static_cast<PrivateName*>(node->left)->name.Get();
            frame->currentNode = node;
            const StringRef key = ResolvePrivateName(text, frame);
            Value object;
            Evaluate(object, node->right, frame);
            frame->currentNode = node;
            // The right side must be an object. A primitive throws a TypeError, whereas an object
            // that merely lacks the private element yields false.
            if (!object.IsObject())
            {
                core::String message;
                core::Format(message, "Cannot use 'in' operator to search for '{0}' in {1}", text->ToUtf8(),
                             DescribeValue(m_runtime, object));
                m_runtime->ThrowTypeError(message);
            }
            out = Value::Boolean(static_cast<Object*>(object.AsCell())->FindPrivateElement(key.Get()) != nullptr);
            return;
        }
        Value left;
        Evaluate(left, node->left, frame);
        Value right;
        Evaluate(right, node->right, frame);
        // Two Numbers need no conversion, so no user code can run and nothing can throw; that is
        // why currentNode is set only after this test.
        if (left.IsNumber() && right.IsNumber() && TreeOperatorNumbers(code, left.AsNumber(), right.AsNumber(), out))
            return;
        frame->currentNode = node;
        out = BinaryOperation(code, left, right);
    }

    void Interpreter::EvaluateUnary(Value& out, UnaryExpression* node, Frame* frame)
    {
        // Delete works on the reference and not on its value, so it must branch off before the
        // operand is evaluated.
        if (node->op == UnaryOperator::Delete)
        {
            EvaluateDelete(out, node->argument, frame);
            return;
        }
        Value operand;
        // Applies to a bare identifier only. In `typeof a.b` the operand takes the usual path, so
        // an unresolvable `a` still throws.
        if (node->op == UnaryOperator::TypeOf && node->argument->type == NodeType::Identifier)
        {
            // An unresolvable name is "undefined", not an error.
            auto* identifier = static_cast<Identifier*>(node->argument);
            frame->currentNode = node->argument;
            if (!LookupName(identifier->name.Get(), frame, operand, nullptr, nullptr, &identifier->hopSlot))
                operand = Value();
        }
        else
            Evaluate(operand, node->argument, frame);
        frame->currentNode = node;
        switch (node->op)
        {
        case UnaryOperator::Minus: NegateSlow(out, operand); return;
        case UnaryOperator::Plus: out = Value::Number(ToNumber(m_runtime, operand)); return;
        case UnaryOperator::Not: out = Value::Boolean(!ToBoolean(operand)); return;
        case UnaryOperator::BitwiseNot:
        {
            // Converted once, and the result decides between the BigInt and the Number form, so a
            // user's valueOf does not run twice. For Numbers, `~5` is -6, and `~4294967295` is 0
            // because ToInt32 first wraps the operand to -1.
            const Value numeric = ToNumeric(m_runtime, operand);
            if (numeric.IsBigInt())
                out = Value(BigIntBitwiseNot(*numeric.AsBigInt()));
            else
                out = Value::Number(static_cast<double>(~ToInt32(numeric.AsNumber())));
            return;
        }
        case UnaryOperator::TypeOf: TypeOfSlow(out, operand); return;
        // The operand has already been evaluated for its effects; only its value is dropped.
        case UnaryOperator::Void: out = Value(); return;
        default: out = Value(); return;
        }
    }

    // Reads and writes through one Reference, so the target's object and key expressions run once:
    // `o[k()]++` calls k a single time. A key still waiting for conversion is settled by
    // GetReferenceValue, and PutReferenceValue then reuses it.
    void Interpreter::EvaluateUpdate(Value& out, UpdateExpression* node, Frame* frame)
    {
        Reference reference;
        EvaluateReference(node->argument, frame, reference);
        Value old;
        GetReferenceValue(old, reference, frame);
        frame->currentNode = node;
        const Value numeric = ToNumeric(m_runtime, old);
        Value updated;
        IncrementSlow(updated, numeric, node->increment ? 1 : -1);
        PutReferenceValue(reference, updated, frame);
        // The postfix form yields the converted old value, not the original one. With x equal to
        // "5", `x++` stores 6 and yields the Number 5, while `++x` yields 6.
        out = node->prefix ? updated : numeric;
    }

    void Interpreter::EvaluateLogical(Value& out, LogicalExpression* node, Frame* frame)
    {
        const auto decides = [node](const Value& value) {
            return node->op == LogicalOperator::And  ? !ToBoolean(value)
                   : node->op == LogicalOperator::Or ? ToBoolean(value)
                                                     : !value.IsNullish();
        };
        // The common case, with no chain of the same operator on the left, needs no operand list.
        if (node->left->type != NodeType::LogicalExpression ||
            static_cast<LogicalExpression*>(node->left)->op != node->op)
        {
            Value left;
            Evaluate(left, node->left, frame);
            if (decides(left))
                out = static_cast<Value&&>(left);
            else
                Evaluate(out, node->right, frame);
            return;
        }
        // A left-nested chain of one operator is walked without recursion.
        core::Array<Expression*> operands;
        // Walks down the left side and collects the right operands from the outside in. For `a &&
        // b && c` the list becomes c, b and `inner` ends at a.
        Expression* inner = node;
        while (inner->type == NodeType::LogicalExpression && static_cast<LogicalExpression*>(inner)->op == node->op)
        {
            operands.PushBack(static_cast<LogicalExpression*>(inner)->right);
            inner = static_cast<LogicalExpression*>(inner)->left;
        }
        Value value;
        Evaluate(value, inner, frame);
        // Runs backwards to restore source order. The test compares before it decrements, so the
        // unsigned counter ends cleanly at zero.
        for (uint64_t i = operands.Count(); i-- > 0;)
        {
            // Every operand in the list belongs to the same operator, so a value that decides one
            // level decides all the outer ones too. With a equal to 1 and b equal to 0 in `a && b
            // && c`, b is evaluated, 0 decides, and c is never run.
            if (decides(value))
                break;
            Evaluate(value, operands[i], frame);
        }
        out = static_cast<Value&&>(value);
    }
}
