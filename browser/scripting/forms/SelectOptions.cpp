/*
 * Turns script requests on a select's option list into changes of the node tree: adding before a
 * node or position, removing, resizing and assigning by index. Each operation takes its own
 * snapshot of the options, changes the tree, then marks the window dirty. Nodes supplied by script
 * are type-checked and pass through the ForScript helpers, while empty filler options are created
 * here and inserted directly. Removed options are handed to HoldNode rather than dropped.
 */
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace select_options_impl
    {
        namespace
        {
            // More options than this are never made by one assignment.
            constexpr uint64_t MostNewOptions = 100000;

            dom::Element* ElementOfValue(const javascript::Value& value) noexcept
            {
                dom::Node* node = NodeOfValue(value);
                return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
            }

            // The null reference appends each new option as a direct child of the select, after
            // any optgroup.
            void AppendEmptyOptions(ScriptEngine& engine, dom::Element* select, uint64_t count)
            {
                for (uint64_t i = 0; i < count; ++i)
                    engine.InsertBefore(select, core::Ptr<dom::Node>(new dom::Element("option", dom::HTMLNamespace)),
                                        nullptr);
            }
        }
    }

    void ScriptEngine::AddOption(javascript::Runtime* runtime, dom::Element* select, const javascript::Value& element,
                                 const javascript::Value& before)
    {
        dom::Element* added = select_options_impl::ElementOfValue(element);
        if (added == nullptr || !(added->IsHTML("option") || added->IsHTML("optgroup")))
            runtime->ThrowTypeError("Failed to execute 'add' on 'HTMLSelectElement': The provided value is not of type "
                                    "'(HTMLOptGroupElement or HTMLOptionElement)'.");
        // The walk begins with the select itself, so an optgroup that contains this select is
        // refused before anything moves.
        for (const dom::Node* ancestor = select; ancestor != nullptr; ancestor = ancestor->parent)
            if (ancestor == added)
                ThrowDOMException(
                    runtime, "HierarchyRequestError",
                    "Failed to execute 'add' on 'HTMLSelectElement': The new child element contains the parent.");
        dom::Node* parent = select;
        dom::Node* reference = nullptr;
        // A node given as "before" may sit inside an optgroup. The new element then goes into that
        // optgroup, because the parent is taken from the node and not from the select.
        if (dom::Node* beforeNode = NodeOfValue(before))
        {
            bool inside = false;
            for (const dom::Node* ancestor = beforeNode->parent; ancestor != nullptr && !inside;
                 ancestor = ancestor->parent)
                inside = ancestor == select;
            if (!inside)
                ThrowDOMException(
                    runtime, "NotFoundError",
                    "Failed to execute 'add' on 'HTMLSelectElement': The node before which the new node is "
                    "to be inserted is not a child of this node.");
            parent = beforeNode->parent;
            reference = beforeNode;
        }
        else if (!before.IsNullish())
        {
            // ToNumber can run script that changes the options, so the list is read only after it.
            // An index such as -1, or one past the end, leaves the reference null and the element
            // is appended to the select.
            const int32_t index = javascript::ToInt32(javascript::ToNumber(runtime, before));
            const core::Array<dom::Element*> options = forms::SelectOptions(select);
            if (index >= 0 && static_cast<uint64_t>(index) < options.Count())
            {
                reference = options[static_cast<uint64_t>(index)];
                parent = reference->parent;
            }
        }
        CheckPreInsertValidity(runtime, parent, added, reference, false);
        InsertForScript(runtime, parent, added, reference);
        MarkWindowDirty(select);
    }

    void ScriptEngine::RemoveOptionAt(dom::Element* select, int32_t index)
    {
        if (index < 0)
            return;
        const core::Array<dom::Element*> options = forms::SelectOptions(select);
        if (static_cast<uint64_t>(index) >= options.Count())
            return;
        dom::Element* option = options[static_cast<uint64_t>(index)];
        // The parent is read before the removal because the detached option can no longer lead to
        // it, and MarkWindowDirty needs a node still in the tree.
        dom::Node* parent = option->parent;
        if (parent == nullptr)
            return;
        HoldNode(RemoveNode(option));
        MarkWindowDirty(parent);
    }

    // With three options, a count of 5 appends two empty ones and a count of 1 removes the last
    // two. Growth beyond MostNewOptions is ignored as a whole, not cut down to the limit.
    void ScriptEngine::SetOptionCount(dom::Element* select, uint32_t count)
    {
        const core::Array<dom::Element*> options = forms::SelectOptions(select);
        if (options.Count() < count)
        {
            const uint64_t missing = count - options.Count();
            if (missing > select_options_impl::MostNewOptions)
                return;
            select_options_impl::AppendEmptyOptions(*this, select, missing);
            MarkWindowDirty(select);
            return;
        }
        // Works from the end of the snapshot: with five options and a count of 2 it removes
        // indices 4, 3 and 2. Removals do not shift the array.
        for (uint64_t i = options.Count(); i > count; --i)
        {
            dom::Element* option = options[i - 1];
            dom::Node* parent = option->parent;
            if (parent == nullptr)
                continue;
            HoldNode(RemoveNode(option));
            MarkWindowDirty(parent);
        }
    }

    void ScriptEngine::SetOptionAt(javascript::Runtime* runtime, dom::Element* select, uint32_t index,
                                   const javascript::PropertyDescriptor& descriptor)
    {
        const javascript::Value& value = descriptor.value;
        if (value.IsNullish())
        {
            // An index of 2147483648 or more would not fit in int32_t, so it is passed as -1,
            // which RemoveOptionAt ignores.
            RemoveOptionAt(select, index >= 2147483648u ? -1 : static_cast<int32_t>(index));
            return;
        }
        dom::Element* option = select_options_impl::ElementOfValue(value);
        if (option == nullptr || !option->IsHTML("option"))
            runtime->ThrowTypeError(
                "Failed to set an indexed property on 'HTMLSelectElement': The provided value is not "
                "of type 'HTMLOptionElement'.");
        const core::Array<dom::Element*> options = forms::SelectOptions(select);
        if (index < options.Count())
        {
            dom::Element* current = options[index];
            // Assigning an option to the place it already holds changes nothing, so a node is not
            // replaced by itself.
            if (current != option)
            {
                ReplaceForScript(runtime, current->parent, option, current);
                MarkWindowDirty(select);
            }
            return;
        }
        // With two options and index 5, three empty options fill places 2 to 4 before the given
        // one is appended. The subtraction cannot wrap, as smaller indices have returned above.
        const uint64_t missing = index - options.Count();
        if (missing > select_options_impl::MostNewOptions)
            return;
        select_options_impl::AppendEmptyOptions(*this, select, missing);
        CheckPreInsertValidity(runtime, select, option, nullptr, false);
        InsertForScript(runtime, select, option, nullptr);
        MarkWindowDirty(select);
    }
}
