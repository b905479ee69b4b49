#include "browser/scripting/dom/SelectorQueries.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace selector_queries
    {
    namespace
    {
        // A selector that can match elements: it has a compound, and its last one names no
        // pseudo-element.
        bool IsUsable(const css::ComplexSelector& selector) noexcept
        {
            return !selector.compounds.IsEmpty() &&
                   selector.compounds[selector.compounds.Count() - 1].pseudoElement == css::PseudoElementKind::None;
        }

        bool AnyUsableMatches(const css::SelectorList& list, dom::Element* element, css::MatchContext& context)
        {
            for (const css::ComplexSelector& selector : list)
                if (IsUsable(selector) && selector.Matches(element, context))
                    return true;
            return false;
        }

        bool HasUsable(const css::SelectorList& list) noexcept
        {
            for (const css::ComplexSelector& selector : list)
                if (IsUsable(selector))
                    return true;
            return false;
        }

        // The scoping element of one query, put back when the query ends.
        class ScopeGuard
        {
        public:
            explicit ScopeGuard(dom::Element* scope) noexcept
                : m_context(css::CurrentMatchContext()), m_saved(m_context.scopeRoot)
            {
                m_context.scopeRoot = scope;
            }
            ~ScopeGuard() { m_context.scopeRoot = m_saved; }
            // The thread's context, for the matches of this query.
            css::MatchContext& Context() const noexcept { return m_context; }
            ScopeGuard(const ScopeGuard&) = delete;
            ScopeGuard& operator=(const ScopeGuard&) = delete;

        private:
            css::MatchContext& m_context;
            dom::Element* m_saved;
        };

        // The interface a query's receiver is reached through, for the argument-count message.
        core::StringView QueryInterfaceName(const dom::Node* root) noexcept
        {
            if (root->nodeType == dom::DocumentNodeType)
                return "Document";
            return root->nodeType == dom::ElementNodeType ? core::StringView("Element") : core::StringView("DocumentFragment");
        }

        void MatchesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            CheckArgumentCount(*context, 1, "matches", "Element");
            css::SelectorList list;
            ParseSelectorsOrThrow(*context, list);
            *out = javascript::Value::Boolean(MatchesSelectorList(list, element, element));
        }

        void ClosestMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            CheckArgumentCount(*context, 1, "closest", "Element");
            css::SelectorList list;
            ParseSelectorsOrThrow(*context, list);
            dom::Node* found = nullptr;
            if (HasUsable(list))
            {
                ScopeGuard scope(element);
                for (dom::Node* node = element; node != nullptr && node->nodeType == dom::ElementNodeType && found == nullptr;
                     node = node->parent)
                    if (AnyUsableMatches(list, static_cast<dom::Element*>(node), scope.Context()))
                        found = node;
            }
            *out = found != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(found) : javascript::Value::Null();
        }

        // A compound of nothing but a type name, ids and classes: no attributes, pseudo-classes,
        // pseudo-elements, nesting, scoping or parts.
        bool IsPlainCompound(const css::CompoundSelector& compound) noexcept
        {
            return compound.attributes.IsEmpty() && compound.pseudoClasses.IsEmpty() && compound.leadingNesting == 0 &&
                   compound.pseudoElement == css::PseudoElementKind::None && compound.slotted.IsEmpty() &&
                   compound.cue.IsEmpty() && compound.implicitScope == 0 && compound.partNames.IsEmpty() &&
                   compound.pseudoClassesAfterPart.IsEmpty() &&
                   compound.pseudoElementAfterPart == css::PseudoElementKind::None;
        }

        // The id of a list that is a lone id selector ("#x" and nothing else), else empty.
        core::StringView LoneIdOf(const css::SelectorList& list) noexcept
        {
            if (list.Count() != 1 || list[0].compounds.Count() != 1)
                return core::StringView();
            const css::CompoundSelector& compound = list[0].compounds[0];
            const bool lone = compound.typeName.IsEmpty() && compound.moreIds.IsEmpty() && compound.classes.IsEmpty() &&
                              IsPlainCompound(compound);
            return lone ? compound.id.View() : core::StringView();
        }

        // A lone id selector from a node of a document's tree or a shadow tree in one, in a no-quirks
        // document (ids compare exactly there), is answered by the tree's id map when at most one
        // element carries the id; true when it answered.
        bool CollectByIdMap(dom::Node* root, const css::SelectorList& list, core::Array<dom::Node*>& out)
        {
            dom::Node* tree = root->connectedTree;
            if (tree == nullptr)
                return false;
            const dom::Document* document = dom::ConnectedDocument(root);
            if (document == nullptr || document->mode != dom::Document::NoQuirks)
                return false;
            const core::StringView id = LoneIdOf(list);
            if (id.IsEmpty())
                return false;
            dom::IdMap& ids = dom::IdMapOf(tree);
            const uint64_t carriers = ids.CountOf(id);
            if (carriers > 1)
                return false;
            dom::Element* found = carriers == 0 ? nullptr : ids.First(id, tree);
            if (found == nullptr || found == root)
                return true;
            // From below the root of the tree, only the root's descendants.
            for (const dom::Node* node = found->parent; node != nullptr; node = node->parent)
                if (node == root)
                {
                    out.PushBack(found);
                    break;
                }
            return true;
        }

        // The compound of a selector that is one compound of a type name and classes only (".a",
        // "span.odd", "div"), else null.
        const css::CompoundSelector* TypeAndClassesOnly(const css::ComplexSelector& selector) noexcept
        {
            if (selector.compounds.Count() != 1)
                return nullptr;
            const css::CompoundSelector& compound = selector.compounds[0];
            if (!compound.id.IsEmpty() || !compound.moreIds.IsEmpty() || !IsPlainCompound(compound))
                return nullptr;
            return &compound;
        }

        // The descendants of the root in tree order that pass the test: the first only, or all.
        template <typename Test>
        void CollectElements(dom::Node* root, bool firstOnly, core::Array<dom::Node*>& out, const Test& passes)
        {
            for (dom::Node* node = root->FirstChild(); node != nullptr; node = node->NextInTree(root))
            {
                if (node->nodeType != dom::ElementNodeType || !passes(static_cast<dom::Element*>(node)))
                    continue;
                out.PushBack(node);
                if (firstOnly)
                    return;
            }
        }

        // The walk for a selector of a type name and classes. Elements with one class value share
        // one list of its tokens, and the class part of the match reads nothing else (quirks mode
        // is one answer for the whole tree under the root), so the full match runs once for each
        // list met while the type matches, and its answer stands for every later element holding
        // that list (while at most eight lists are met; past that an evicted list is matched
        // again). The lists stay alive and unchanged for the walk: each is held by an element
        // already read, and nothing changes the tree while it runs.
        void CollectTypeAndClasses(dom::Node* root, const css::ComplexSelector& selector,
                                   const css::CompoundSelector& compound, css::MatchContext& context, bool firstOnly,
                                   core::Array<dom::Node*>& out)
        {
            struct ClassAnswer
            {
                const void* list = nullptr;
                bool matches = false;
            };
            constexpr uint64_t AnswerSlots = 8;
            ClassAnswer answers[AnswerSlots];
            uint64_t nextSlot = 0;
            const core::StringView typeName = compound.typeName.View();
            const bool anyClass = !compound.classes.IsEmpty();
            CollectElements(root, firstOnly, out, [&](dom::Element* element) {
                if (!typeName.IsEmpty() && !css::TypeNameMatches(compound, element->localName.View(), element))
                    return false;
                if (!anyClass)
                    return true;
                // Searched whole, not indexed by address bits: two lists that met in one slot
                // would put each other out at every element of a tree that alternates them, and
                // where the allocator puts the lists is chance.
                const void* list = &element->ClassNames();
                for (const ClassAnswer& known : answers)
                    if (known.list == list)
                        return known.matches;
                ClassAnswer& answer = answers[nextSlot++ % AnswerSlots];
                answer.list = list;
                answer.matches = selector.Matches(element, context);
                return answer.matches;
            });
        }

        // The matching descendants of the root in tree order: the first only, or all of them.
        void CollectMatches(dom::Node* root, const css::SelectorList& list, bool firstOnly, core::Array<dom::Node*>& out)
        {
            // The usable selectors once, not at every element.
            core::Array<const css::ComplexSelector*> usable;
            for (const css::ComplexSelector& selector : list)
                if (IsUsable(selector))
                    usable.PushBack(&selector);
            if (usable.IsEmpty())
                return;
            ScopeGuard scope(root->nodeType == dom::ElementNodeType ? static_cast<dom::Element*>(root) : nullptr);
            css::MatchContext& context = scope.Context();
            if (usable.Count() == 1 && context.shadowHost == nullptr)
                if (const css::CompoundSelector* compound = TypeAndClassesOnly(*usable[0]))
                {
                    CollectTypeAndClasses(root, *usable[0], *compound, context, firstOnly, out);
                    return;
                }
            CollectElements(root, firstOnly, out, [&](dom::Element* element) {
                for (const css::ComplexSelector* selector : usable)
                    if (selector->Matches(element, context))
                        return true;
                return false;
            });
        }

        void QuerySelectorMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* root = UnwrapParentNode(*context);
            CheckArgumentCount(*context, 1, "querySelector", QueryInterfaceName(root));
            css::SelectorList list;
            ParseSelectorsOrThrow(*context, list);
            core::Array<dom::Node*> found;
            if (!CollectByIdMap(root, list, found))
                CollectMatches(root, list, true, found);
            *out = found.IsEmpty() ? javascript::Value::Null() : EngineOfRuntime(context->runtime).GetWrapper(found[0]);
        }

        void QuerySelectorAllMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* root = UnwrapParentNode(*context);
            CheckArgumentCount(*context, 1, "querySelectorAll", QueryInterfaceName(root));
            css::SelectorList list;
            ParseSelectorsOrThrow(*context, list);
            core::Array<dom::Node*> found;
            if (!CollectByIdMap(root, list, found))
                CollectMatches(root, list, false, found);
            *out = NewStaticNodeList(EngineOfRuntime(context->runtime), context->runtime, found);
        }

        void InsertAdjacentElementMethod(javascript::Value* out, javascript::CallContext* context)
        {
            CheckArgumentCount(*context, 2, "insertAdjacentElement", "Element");
            dom::Element* element = UnwrapElement(*context);
            const core::String where = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            dom::Node* node = NodeOfValue(*context->Argument(1));
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'insertAdjacentElement' on 'Element': parameter 2 is not of type 'Element'.");
            const AdjacentPoint point = AdjacentInsertionPoint(*context, element, where.View());
            if (point.parent == nullptr)
            {
                *out = javascript::Value::Null();
                return;
            }
            CheckPreInsertValidity(context->runtime, point.parent, node, point.reference, false);
            InsertForScript(context->runtime, point.parent, node, point.reference);
            *out = *context->Argument(1);
        }

        void InsertAdjacentTextMethod(javascript::Value*, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            CheckArgumentCount(*context, 2, "insertAdjacentText", "Element");
            dom::Element* element = UnwrapElement(*context);
            const core::String where = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            const core::String data = javascript::ToString(context->runtime, *context->Argument(1))->ToUtf8();
            const AdjacentPoint point = AdjacentInsertionPoint(*context, element, where.View());
            if (point.parent == nullptr)
                return;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            dom::Node* text = new dom::Text(data.View());
            engine.HoldNode(core::Ptr<dom::Node>(text));
            CheckPreInsertValidity(context->runtime, point.parent, text, point.reference, false);
            InsertForScript(context->runtime, point.parent, text, point.reference);
        }
    }
    }

    void ParseSelectorsOrThrow(const javascript::CallContext& context, css::SelectorList& list)
    {
        const core::String text = javascript::ToString(context.runtime, *context.Argument(0))->ToUtf8();
        if (!css::ParseSelectorText(text.View(), list) || list.IsEmpty())
            ThrowDOMException(context.runtime, "SyntaxError",
                              core::FormatToString("'{0}' is not a valid selector", text.View()));
    }

    bool MatchesSelectorList(const css::SelectorList& list, dom::Element* element, dom::Element* scope)
    {
        selector_queries::ScopeGuard guard(scope);
        return selector_queries::AnyUsableMatches(list, element, guard.Context());
    }

    AdjacentPoint AdjacentInsertionPoint(const javascript::CallContext& context, dom::Element* element,
                                         core::StringView position)
    {
        core::String lowered(position);
        for (uint64_t i = 0; i < lowered.Length(); ++i)
            if (lowered.Data()[i] >= 'A' && lowered.Data()[i] <= 'Z')
                lowered.Data()[i] = static_cast<char>(lowered.Data()[i] - 'A' + 'a');
        const core::StringView where = lowered.View();
        AdjacentPoint point;
        if (where == "beforebegin")
        {
            point.parent = element->parent;
            point.reference = element;
        }
        else if (where == "afterbegin")
        {
            point.parent = element;
            point.reference = element->FirstChild();
        }
        else if (where == "beforeend")
            point.parent = element;
        else if (where == "afterend")
        {
            point.parent = element->parent;
            point.reference = element->nextSibling;
        }
        else
            ThrowDOMException(context.runtime, "SyntaxError",
                              core::FormatToString("'{0}' is not beforebegin, afterbegin, beforeend or afterend", position));
        if (point.parent == nullptr)
            point.reference = nullptr;
        return point;
    }

    void InstallSelectorQueries(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        DefineMethod(runtime, element, "matches", &selector_queries::MatchesMethod, 1);
        DefineMethod(runtime, element, "webkitMatchesSelector", &selector_queries::MatchesMethod, 1);
        DefineMethod(runtime, element, "closest", &selector_queries::ClosestMethod, 1);
        DefineMethod(runtime, element, "insertAdjacentElement", &WithCEReactions<&selector_queries::InsertAdjacentElementMethod>, 2);
        DefineMethod(runtime, element, "insertAdjacentText", &selector_queries::InsertAdjacentTextMethod, 2);
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::DocumentFragment, InterfaceId::Element})
        {
            javascript::Object* parent = InterfacePrototype(window, id);
            DefineMethod(runtime, parent, "querySelector", &selector_queries::QuerySelectorMethod, 1);
            DefineMethod(runtime, parent, "querySelectorAll", &selector_queries::QuerySelectorAllMethod, 1);
        }
    }
}
