// The text that names a failing callee in "{0} is not a function" and
// "{0} is not a constructor".

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    // For the callee a.b(1)[k] the loop collects "[...]", "(...)" and ".b", stops at the
    // identifier a, and joins them backwards into "a.b(...)[...]". Arguments and computed keys are
    // not spelled out, which keeps the text short and evaluates nothing.
    core::String Interpreter::DescribeExpression(const Node* node)
    {
        // Iterative, innermost part last: member and call chains may be
        // arbitrarily long. The suffixes are collected outside in.
        core::Array<core::String> suffixes;
        core::String base;
        for (;;)
        {
            // ThrowNotCallableAt passes null when it finds no call or new expression, and the
            // message then begins with "The expression".
            if (node == nullptr)
            {
                base = core::String("The expression");
                break;
            }
            if (node->type == NodeType::OptionalChain)
            {
                // The wrapper adds no text of its own, so a?.b is described as a.b.
                node = static_cast<const OptionalChain*>(node)->expression;
                continue;
            }
            if (node->type == NodeType::CallExpression)
            {
                suffixes.PushBack(core::String("(...)"));
                node = static_cast<const CallExpression*>(node)->callee;
                continue;
            }
            if (node->type == NodeType::MemberExpression)
            {
                const auto* member = static_cast<const MemberExpression*>(node);
                if (member->property != nullptr)
                    suffixes.PushBack(core::String("[...]"));
                else
                {
                    // A private name's text carries its number sign.
                    core::String suffix(".");
                    suffix.Append(member->name->ToUtf8());
                    suffixes.PushBack(static_cast<core::String&&>(suffix));
                }
                node = member->object;
                continue;
            }
            if (node->type == NodeType::Identifier)
                base = static_cast<const Identifier*>(node)->name->ToUtf8();
            else if (node->type == NodeType::ThisExpression)
                base = core::String("this");
            else if (node->type == NodeType::ImportMeta)
                base = core::String("import.meta");
            else
                base = core::String("The expression");
            break;
        }
        // The index is unsigned: testing before the decrement ends the loop after element 0 and
        // skips it for an empty list.
        for (uint64_t i = suffixes.Count(); i-- > 0;)
            base.Append(suffixes[i]);
        return base;
    }

    // Finds the callee through the frame's instruction index, which NodeAt maps back to the syntax
    // tree, so index must still stand at the failing call. A null frame, a frame without code or a
    // node of another type gives the general wording. construct chooses the message and does not
    // affect the search.
    void Interpreter::ThrowNotCallableAt(const Frame* frame, bool construct)
    {
        const Node* node = frame != nullptr && frame->code != nullptr ? frame->code->NodeAt(frame->index) : nullptr;
        const Node* callee = nullptr;
        if (node != nullptr && node->type == NodeType::CallExpression)
            callee = static_cast<const CallExpression*>(node)->callee;
        else if (node != nullptr && node->type == NodeType::NewExpression)
            callee = static_cast<const NewExpression*>(node)->callee;
        core::String message;
        core::Format(message, construct ? "{0} is not a constructor" : "{0} is not a function",
                     DescribeExpression(callee));
        m_runtime->ThrowTypeError(message);
    }
}
