/*
 * Implements the DOM's two tree traversers, TreeWalker and NodeIterator, with the Document methods
 * that create them and the NodeFilter constants. Steps that consult a script filter go through
 * Filter, which applies the whatToShow mask, then runs the script and hands back the node read
 * again, because script may have changed the tree. A walker keeps only a current node and follows
 * the live tree links from there. An iterator joins a list on the engine, so that the
 * NodeIteratorsPreRemove functions can move its position out of a subtree before it is unlinked.
 * InstallTraversal puts all of it on a window's prototypes and global object.
 */
#include "browser/scripting/ranges/Traversal.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // The tag's address identifies the class, not its value: TreeWalker's tag is 0 as well, yet
    // the two are separate objects, so a receiver of one class cannot pass for the other.
    const uint8_t NodeIterator::ClassTag = 0;

    namespace traversal
    {
        namespace
        {
            constexpr uint8_t TraversalAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            constexpr uint32_t NodeIteratorInterfaceId = 19;
            constexpr uint32_t TreeWalkerInterfaceId = 20;

            // The first three equal the FILTER_ constants given to script, because Filter returns
            // the script's number unchanged as its result. A number outside them, such as 0, is
            // neither Reject nor Skip: nextNode then still enters the node's children, while
            // firstChild and lastChild pass over them.
            constexpr int32_t Accept = 1;
            constexpr int32_t Reject = 2;
            constexpr int32_t Skip = 3;
            // The node being filtered went with its document during the filter's call.
            constexpr int32_t Gone = -1;

            // Unlike NodeIterator, a walker is on no list of the engine, so removing its current
            // node does not move it. Each step starts from wherever that node is linked at the
            // time.
            class TreeWalker : public javascript::Object
            {
            public:
                static const uint8_t ClassTag;

                TreeWalker(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&ClassTag));
                }

                // Reports the cells this object holds, so that cycles through a filter or a node
                // wrapper can be found. A new field that can hold a cell must be added here and in
                // Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value* value : {&root, &current, &filter})
                        if (value->IsObject())
                            visitor.VisitCell(value->AsCell());
                    if (callbackRealm.Get() != nullptr)
                        visitor.VisitCell(callbackRealm.Get());
                }

                // Drops the same references that Trace reports, which breaks a cycle through them.
                // The members work no more after this, since root and current name no node.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    root.Release();
                    current.Release();
                    filter.Release();
                    callbackRealm = javascript::CellRef();
                }

                core::StringView ClassName() override { return "TreeWalker"; }

                javascript::Value root;
                // Where the next step starts. It changes when a step finds a node or when script
                // sets currentNode; a step that finds nothing leaves it alone. It may lie outside
                // the root.
                javascript::Value current;
                uint32_t whatToShow = 0xFFFFFFFFu;
                javascript::Value filter;
                // The realm that was incumbent when the walker was created; filter calls run with
                // it, whichever window's script is stepping the walker.
                javascript::CellRef callbackRealm;
                // 1 while the filter runs. It is a plain byte because ActiveScope and FilterState
                // refer to it directly.
                uint8_t active = 0;
            };

            const uint8_t TreeWalker::ClassTag = 0;

            TreeWalker* UnwrapWalker(const javascript::CallContext& context)
            {
                return ReceiverWithTag<TreeWalker>(context, &TreeWalker::ClassTag);
            }

            NodeIterator* UnwrapIterator(const javascript::CallContext& context)
            {
                return ReceiverWithTag<NodeIterator>(context, &NodeIterator::ClassTag);
            }

            // Clears a traverser's active flag on every way out of a filter call.
            class ActiveScope
            {
            public:
                // Does not nest: the destructor writes 0 and not the earlier value. Filter
                // therefore tests the flag before it makes a scope.
                explicit ActiveScope(uint8_t& flag) noexcept : m_flag(flag) { m_flag = 1; }
                ~ActiveScope() { m_flag = 0; }
                ActiveScope(const ActiveScope&) = delete;
                ActiveScope& operator=(const ActiveScope&) = delete;

            private:
                uint8_t& m_flag;
            };

            // The traverser's state the filter steps read.
            struct FilterState
            {
                // Points into the traverser, as the filter field does, so a state is good only as
                // long as its traverser lives. The callers build a new one for each filter call.
                uint8_t* active;
                uint32_t whatToShow;
                const javascript::Value* filter;
                javascript::Realm* realm;
            };

            // Runs the filter for the node. After a call into script the node is read again from its
            // wrapper: Gone when the node went meanwhile. The wrapper of the filtered node is left in
            // wrapper when script saw it.
            int32_t Filter(javascript::CallContext* context, const FilterState& state, dom::Node*& node,
                           javascript::Value& wrapper)
            {
                // Tested ahead of the mask, so a step made from inside the filter throws even when
                // the node it reaches would be left out by whatToShow.
                if (*state.active != 0)
                    ThrowDOMException(context->runtime, "InvalidStateError", "The filter is running already");
                // The mask decides before script does: a node it leaves out is skipped, never
                // rejected, so its children can still be reached, and the filter is not called for
                // it.
                if ((WhatToShowBit(node) & state.whatToShow) == 0)
                    return Skip;
                // No filter accepts whatever the mask lets through. The wrapper stays as it was
                // here, and AcceptAsCurrent makes one when it is needed.
                if (!state.filter->IsObject())
                    return Accept;
                javascript::Runtime* runtime = context->runtime;
                uint32_t result = 0;
                {
                    // Covers the lookup of acceptNode, the call and the conversion of the answer,
                    // since each of them can run script. The destructor clears the flag also when
                    // one of them throws.
                    ActiveScope active(*state.active);
                    wrapper = EngineOfRuntime(runtime).GetWrapper(node);
                    javascript::Object* filter = static_cast<javascript::Object*>(state.filter->AsCell());
                    javascript::Value answer;
                    // A function is called itself, even if it also has an acceptNode property. For
                    // another object the method is looked up again for every node, so script may
                    // replace it between two calls.
                    if (filter->IsCallable())
                        runtime->CallWithRealms(answer, *state.filter, state.realm, javascript::Value(), &wrapper, 1);
                    else
                    {
                        javascript::Value method;
                        {
                            // Reading the property can run a getter, which is script too, so it
                            // gets the same incumbent realm as the call that follows.
                            javascript::IncumbentRealmScope incumbent(runtime, state.realm);
                            filter->GetByName(method, "acceptNode");
                        }
                        if (!method.IsObject() || !static_cast<javascript::Object*>(method.AsCell())->IsCallable())
                        {
                            // The error belongs to the filter's own window, which is not always the
                            // walker's.
                            ScriptWindow* owner = EngineOfRuntime(runtime).WindowOfObject(filter);
                            javascript::RealmScope realm(
                                runtime, owner != nullptr ? owner->realm.As<javascript::Realm>() : nullptr);
                            runtime->ThrowTypeError("The filter has no acceptNode function");
                        }
                        runtime->CallWithRealms(answer, method, state.realm, *state.filter, &wrapper, 1);
                    }
                    // Converts as Web IDL does for an unsigned short: true gives 1 and accepts,
                    // and 65537 & 0xFFFF is 1 and accepts too. The mask also keeps results apart
                    // from Gone: an answer of -1 becomes 65535.
                    result = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, answer))) & 0xFFFFu;
                }
                // The caller's pointer is replaced through the reference parameter. On Gone it is
                // null, so callers must test for Gone before they use the node again.
                node = NodeOfValue(wrapper);
                if (node == nullptr)
                    return Gone;
                return static_cast<int32_t>(result);
            }

            FilterState StateOf(TreeWalker* walker) noexcept
            {
                return FilterState{&walker->active, walker->whatToShow, &walker->filter,
                                   walker->callbackRealm.As<javascript::Realm>()};
            }

            FilterState StateOf(NodeIterator* iterator) noexcept
            {
                return FilterState{&iterator->active, iterator->whatToShow, &iterator->filter,
                                   iterator->callbackRealm.As<javascript::Realm>()};
            }

            // The node becomes the walker's current node and the call's result.
            void AcceptAsCurrent(javascript::CallContext* context, TreeWalker* walker, dom::Node* node,
                                 javascript::Value& wrapper)
            {
                // With a script filter the wrapper already holds this node. Without one Filter
                // left it empty, and it is made here, only for the node that is accepted. The
                // caller then returns the same wrapper.
                if (NodeOfValue(wrapper) != node)
                    wrapper = EngineOfRuntime(context->runtime).GetWrapper(node);
                walker->current = wrapper;
            }

            dom::Node* LastInclusiveDescendant(dom::Node* node) noexcept
            {
                // For a node without children this is the node itself. It gives the last node of a
                // subtree in tree order, which is what comes just before the subtree's next
                // sibling.
                while (dom::Node* last = node->LastChild())
                    node = last;
                return node;
            }

            // ---- tree walker

            void WalkerParentNode(javascript::Value* out, javascript::CallContext* context)
            {
                // Climbs until an ancestor is accepted. The root itself can be the answer, because
                // the loop tests for it before climbing and not after: from a child of the root,
                // the root is filtered once and the loop then ends. A skipped and a rejected
                // ancestor are treated alike.
                TreeWalker* walker = UnwrapWalker(*context);
                *out = javascript::Value::Null();
                dom::Node* node = NodeOfValue(walker->current);
                while (node != nullptr && node != NodeOfValue(walker->root))
                {
                    node = node->parent;
                    // Reached when the current node lies outside the root, since the climb then
                    // runs to the top of its tree without meeting the root.
                    if (node == nullptr)
                        return;
                    javascript::Value wrapper;
                    const int32_t result = Filter(context, StateOf(walker), node, wrapper);
                    if (result == Gone)
                        return;
                    if (result == Accept)
                    {
                        AcceptAsCurrent(context, walker, node, wrapper);
                        *out = wrapper;
                        return;
                    }
                }
            }

            // firstChild and lastChild.
            void TraverseChildren(javascript::Value* out, javascript::CallContext* context, bool first)
            {
                // Finds the first accepted node below the current one, looking through skipped
                // nodes and passing over rejected ones whole. With children A (skipped, holding
                // a1) and B, firstChild tries A, then a1, then B; had A been rejected, it would
                // try A and then B.
                TreeWalker* walker = UnwrapWalker(*context);
                *out = javascript::Value::Null();
                dom::Node* current = NodeOfValue(walker->current);
                if (current == nullptr)
                    return;
                dom::Node* node = first ? current->FirstChild() : current->LastChild();
                while (node != nullptr)
                {
                    javascript::Value wrapper;
                    const int32_t result = Filter(context, StateOf(walker), node, wrapper);
                    if (result == Gone)
                        return;
                    if (result == Accept)
                    {
                        AcceptAsCurrent(context, walker, node, wrapper);
                        *out = wrapper;
                        return;
                    }
                    // Only a skipped node is opened up. One without children falls through to the
                    // sibling search, as a rejected one does.
                    if (result == Skip)
                    {
                        if (dom::Node* child = first ? node->FirstChild() : node->LastChild())
                        {
                            node = child;
                            continue;
                        }
                    }
                    // Finds the next node to try: a sibling, or else a sibling of the nearest
                    // ancestor that has one. Those ancestors were skipped on the way down, so they
                    // are not filtered again.
                    while (node != nullptr)
                    {
                        if (dom::Node* sibling = first ? node->nextSibling : node->previousSibling)
                        {
                            node = sibling;
                            break;
                        }
                        dom::Node* parent = node->parent;
                        // Climbing back to the starting node means all its children were tried.
                        // The current node is read from the walker again, because a filter can set
                        // currentNode while it runs.
                        if (parent == nullptr || parent == NodeOfValue(walker->root) ||
                            parent == NodeOfValue(walker->current))
                            return;
                        node = parent;
                    }
                }
            }

            // nextSibling and previousSibling.
            void TraverseSiblings(javascript::Value* out, javascript::CallContext* context, bool next)
            {
                // Finds the nearest accepted node that counts as a sibling once skipped nodes are
                // thought away, so the answer can lie deeper or higher than the current node. The
                // root has no siblings here, even when the tree gives it some.
                TreeWalker* walker = UnwrapWalker(*context);
                *out = javascript::Value::Null();
                dom::Node* node = NodeOfValue(walker->current);
                if (node == nullptr || node == NodeOfValue(walker->root))
                    return;
                while (true)
                {
                    dom::Node* sibling = next ? node->nextSibling : node->previousSibling;
                    while (sibling != nullptr)
                    {
                        node = sibling;
                        javascript::Value wrapper;
                        const int32_t result = Filter(context, StateOf(walker), node, wrapper);
                        if (result == Gone)
                            return;
                        if (result == Accept)
                        {
                            AcceptAsCurrent(context, walker, node, wrapper);
                            *out = wrapper;
                            return;
                        }
                        // A skipped sibling stands for its children: for siblings A, B (skipped,
                        // holding b1) and C, nextSibling from A tries B, then b1, then C. After b1
                        // is turned down, the inner loop runs out and the parent step below leads
                        // on to C.
                        sibling = next ? node->FirstChild() : node->LastChild();
                        if (result == Reject || sibling == nullptr)
                            sibling = next ? node->nextSibling : node->previousSibling;
                    }
                    // The siblings at this level ran out. If the parent is not accepted, its own
                    // siblings take their place and the outer loop goes on from it.
                    node = node->parent;
                    if (node == nullptr || node == NodeOfValue(walker->root))
                        return;
                    javascript::Value wrapper;
                    const int32_t result = Filter(context, StateOf(walker), node, wrapper);
                    // An accepted parent is a real boundary for the walker: the current node has
                    // no more siblings inside it, so the result stays null and the current node
                    // does not move.
                    if (result == Gone || result == Accept)
                        return;
                }
            }

            void WalkerPreviousNode(javascript::Value* out, javascript::CallContext* context)
            {
                // Steps back in tree order: the deepest last descendant of the previous sibling,
                // or else the parent. With a root holding A (with a1) and B, the answers from B
                // are a1, A and then the root, which can itself be returned.
                TreeWalker* walker = UnwrapWalker(*context);
                *out = javascript::Value::Null();
                dom::Node* node = NodeOfValue(walker->current);
                while (node != nullptr && node != NodeOfValue(walker->root))
                {
                    dom::Node* sibling = node->previousSibling;
                    while (sibling != nullptr)
                    {
                        node = sibling;
                        javascript::Value wrapper;
                        int32_t result = Filter(context, StateOf(walker), node, wrapper);
                        if (result == Gone)
                            return;
                        // Goes down through last children before the node itself may be accepted,
                        // since in tree order its descendants lie between it and the starting
                        // point. A rejected node ends the descent, as nothing inside it may be
                        // visited.
                        while (result != Reject && node->LastChild() != nullptr)
                        {
                            node = node->LastChild();
                            result = Filter(context, StateOf(walker), node, wrapper);
                            if (result == Gone)
                                return;
                        }
                        // Holds the answer for the deepest node reached. The nodes passed on the
                        // way down are filtered again when the climb comes back to them, so a
                        // script filter can be called twice for one node in a single step.
                        if (result == Accept)
                        {
                            AcceptAsCurrent(context, walker, node, wrapper);
                            *out = wrapper;
                            return;
                        }
                        sibling = node->previousSibling;
                    }
                    // The loop condition is not tested between the siblings and the climb, and a
                    // current node set outside the root can have the root among its earlier
                    // siblings.
                    if (node == NodeOfValue(walker->root) || node->parent == nullptr)
                        return;
                    node = node->parent;
                    javascript::Value wrapper;
                    const int32_t result = Filter(context, StateOf(walker), node, wrapper);
                    if (result == Gone)
                        return;
                    if (result == Accept)
                    {
                        AcceptAsCurrent(context, walker, node, wrapper);
                        *out = wrapper;
                        return;
                    }
                }
            }

            // nextNode when no script filter can answer: FILTER_SKIP for a kind whatToShow leaves out,
            // else FILTER_ACCEPT, and never FILTER_REJECT, so every child is entered. The node
            // accepted, or null past the root; nothing changes.
            dom::Node* NextShownNode(dom::Node* node, const dom::Node* root, uint32_t whatToShow) noexcept
            {
                while (true)
                {
                    if (dom::Node* child = node->FirstChild())
                        node = child;
                    else
                        while (true)
                        {
                            // Tested before the sibling is read, so a sibling of the root is never
                            // returned. In a root holding A (with a1) and B, the step from a1
                            // climbs to A and finds B; from B it climbs to the root and ends with
                            // null.
                            if (node == root)
                                return nullptr;
                            if (node->nextSibling != nullptr)
                            {
                                node = node->nextSibling;
                                break;
                            }
                            node = node->parent;
                            if (node == nullptr)
                                return nullptr;
                        }
                    if (whatToShow == 0xFFFFFFFFu || (WhatToShowBit(node) & whatToShow) != 0)
                        return node;
                }
            }

            // The walker's node wrapper, without a call's set-up: only when no script filter runs
            // and the node found already has this engine's wrapper; false, with nothing changed,
            // hands the call to WalkerNextNode.
            bool WalkerNextNodeFast(javascript::Runtime* runtime, const javascript::Value& thisValue,
                                    const javascript::Value*, uint64_t, javascript::Value& out)
            {
                TreeWalker* walker = ObjectWithTag<TreeWalker>(thisValue, &TreeWalker::ClassTag);
                ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
                // A receiver that is no walker is handed on too, so that UnwrapWalker deals with
                // it. The active flag needs no test, because without a script filter it is never
                // set.
                if (walker == nullptr || walker->filter.IsObject() || engine == nullptr)
                    return false;
                dom::Node* node = NodeOfValue(walker->current);
                dom::Node* found =
                    node != nullptr ? NextShownNode(node, NodeOfValue(walker->root), walker->whatToShow) : nullptr;
                // Covers both the end of the tree and a current node that has gone. The call is
                // complete with null, and the current node stays where it was.
                if (found == nullptr)
                {
                    out = javascript::Value::Null();
                    return true;
                }
                // A node without a wrapper goes to WalkerNextNode, which makes one. Nothing has
                // been written yet, so the search simply runs again from the same current node.
                javascript::Cell* wrapper = engine->LinkedWrapper(found);
                if (wrapper == nullptr)
                    return false;
                walker->current = javascript::Value::FromCell(wrapper);
                out = walker->current;
                return true;
            }

            // Steps forward in tree order: into the children first, then to the next sibling of
            // the node or of its nearest ancestor that has one. Finding nothing leaves the current
            // node in place and returns null.
            void WalkerNextNode(javascript::Value* out, javascript::CallContext* context)
            {
                TreeWalker* walker = UnwrapWalker(*context);
                *out = javascript::Value::Null();
                dom::Node* node = NodeOfValue(walker->current);
                if (node == nullptr)
                    return;
                // Without a script filter no node is ever rejected and the tree cannot change
                // during the search, so the plain search gives the answer and a wrapper is made
                // only for the node found.
                if (!walker->filter.IsObject())
                {
                    if (dom::Node* found = NextShownNode(node, NodeOfValue(walker->root), walker->whatToShow))
                    {
                        walker->current = EngineOfRuntime(context->runtime).GetWrapper(found);
                        *out = walker->current;
                    }
                    return;
                }
                // The current node is not filtered itself; starting with Accept lets the loop
                // enter its children. Later turns keep the result of the last node tried, so a
                // rejected node's children are passed over.
                int32_t result = Accept;
                while (true)
                {
                    while (result != Reject && node->FirstChild() != nullptr)
                    {
                        node = node->FirstChild();
                        javascript::Value wrapper;
                        result = Filter(context, StateOf(walker), node, wrapper);
                        if (result == Gone)
                            return;
                        if (result == Accept)
                        {
                            AcceptAsCurrent(context, walker, node, wrapper);
                            *out = wrapper;
                            return;
                        }
                    }
                    dom::Node* temp = node;
                    dom::Node* following = nullptr;
                    while (temp != nullptr && following == nullptr)
                    {
                        // Stops before the root's own siblings are read, which keeps the walk
                        // inside the root.
                        if (temp == NodeOfValue(walker->root))
                            return;
                        following = temp->nextSibling;
                        temp = temp->parent;
                    }
                    if (following == nullptr)
                        return;
                    node = following;
                    javascript::Value wrapper;
                    result = Filter(context, StateOf(walker), node, wrapper);
                    if (result == Gone)
                        return;
                    if (result == Accept)
                    {
                        AcceptAsCurrent(context, walker, node, wrapper);
                        *out = wrapper;
                        return;
                    }
                }
            }

            void WalkerFirstChild(javascript::Value* out, javascript::CallContext* context)
            {
                TraverseChildren(out, context, true);
            }
            void WalkerLastChild(javascript::Value* out, javascript::CallContext* context)
            {
                TraverseChildren(out, context, false);
            }
            void WalkerNextSibling(javascript::Value* out, javascript::CallContext* context)
            {
                TraverseSiblings(out, context, true);
            }
            void WalkerPreviousSibling(javascript::Value* out, javascript::CallContext* context)
            {
                TraverseSiblings(out, context, false);
            }

            void WalkerRootGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapWalker(*context)->root;
            }
            void WalkerWhatToShowGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapWalker(*context)->whatToShow);
            }
            void WalkerFilterGetter(javascript::Value* out, javascript::CallContext* context)
            {
                TreeWalker* walker = UnwrapWalker(*context);
                *out = walker->filter.IsObject() ? walker->filter : javascript::Value::Null();
            }
            void WalkerCurrentNodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapWalker(*context)->current;
            }
            // Takes any node, also one outside the root; the steps allow for that by stopping at a
            // null parent. The type is checked before anything is stored, so a refused value
            // leaves the current node unchanged.
            void WalkerCurrentNodeSetter(javascript::Value*, javascript::CallContext* context)
            {
                TreeWalker* walker = UnwrapWalker(*context);
                const javascript::Value& value = *context->Argument(0);
                if (NodeOfValue(value) == nullptr)
                    context->runtime->ThrowTypeError(
                        "Failed to set the 'currentNode' property on 'TreeWalker': The provided value is not of type "
                        "'Node'.");
                walker->current = value;
            }

            // ---- node iterator

            // The node after the node in tree order inside the root, or null.
            dom::Node* FollowingInRoot(dom::Node* node, dom::Node* root) noexcept
            {
                // The caller has checked that the node is in the root. The loop tests for the root
                // before reading a sibling, so the last node inside the root gives null even if
                // more of the document follows.
                if (dom::Node* child = node->FirstChild())
                    return child;
                for (dom::Node* walk = node; walk != nullptr && walk != root; walk = walk->parent)
                    if (walk->nextSibling != nullptr)
                        return walk->nextSibling;
                return nullptr;
            }

            // Moves a candidate position until a node is accepted, and only then stores it as the
            // reference. When the filter throws or the end is reached, the step itself leaves the
            // reference as it was, though a removal during the filter can still move it.
            void Traverse(javascript::Value* out, javascript::CallContext* context, bool next)
            {
                NodeIterator* iterator = UnwrapIterator(*context);
                // Filter makes the same test, but too late here: a nested call would first
                // overwrite the outer call's candidate, and its scope would clear it on the way
                // out.
                if (iterator->active != 0)
                    ThrowDOMException(context->runtime, "InvalidStateError", "The filter is running already");
                *out = javascript::Value::Null();
                dom::Node* root = NodeOfValue(iterator->root);
                if (root == nullptr || NodeOfValue(iterator->reference) == nullptr)
                    return;
                // The candidate lives in the iterator so that removals during the filter move it.
                struct CandidateScope
                {
                    NodeIterator* iterator;
                    // Runs when the filter throws as well. An empty candidate tells PreRemove that
                    // no step is under way.
                    ~CandidateScope() { iterator->candidate = javascript::Value(); }
                } candidateScope{iterator};
                iterator->candidate = iterator->reference;
                iterator->candidateBefore = iterator->pointerBeforeReference;
                while (true)
                {
                    // Read again on each turn, because a removal during the last filter call may
                    // have moved the candidate to another node.
                    dom::Node* candidate = NodeOfValue(iterator->candidate);
                    root = NodeOfValue(iterator->root);
                    if (candidate == nullptr || root == nullptr)
                        return;
                    if (next)
                    {
                        // The position lies between nodes, just before or after the reference.
                        // Going forward from before it only passes over the same node: with
                        // reference A and the flag true, nextNode returns A and leaves the flag
                        // false, and previousNode then returns A again.
                        if (iterator->candidateBefore)
                            iterator->candidateBefore = false;
                        else
                        {
                            candidate = FollowingInRoot(candidate, root);
                            if (candidate == nullptr)
                                return;
                        }
                    }
                    else
                    {
                        if (!iterator->candidateBefore)
                            iterator->candidateBefore = true;
                        else
                        {
                            // The root is the first node, so nothing lies before it, whatever
                            // siblings it has in the document.
                            if (candidate == root)
                                return;
                            // The node before this one in tree order: the last node inside its
                            // previous sibling, or the parent when it is the first child.
                            candidate = candidate->previousSibling != nullptr
                                            ? LastInclusiveDescendant(candidate->previousSibling)
                                            : candidate->parent;
                            if (candidate == nullptr)
                                return;
                        }
                    }
                    ScriptEngine& engine = EngineOfRuntime(context->runtime);
                    javascript::Value filtered = engine.GetWrapper(candidate);
                    // Stored before the filter runs, so that a removal made by the filter finds
                    // this node and moves the position out of the leaving subtree.
                    iterator->candidate = filtered;
                    dom::Node* examined = candidate;
                    const int32_t result = Filter(context, StateOf(iterator), examined, filtered);
                    if (result == Gone)
                        return;
                    if (result == Accept)
                    {
                        // Takes the candidate from the iterator and not the examined node. If the
                        // filter removed the node it accepts, the reference is the place PreRemove
                        // moved to, while the caller still gets the node that was examined.
                        iterator->reference = iterator->candidate;
                        iterator->pointerBeforeReference = iterator->candidateBefore;
                        *out = filtered;
                        return;
                    }
                }
            }

            void IteratorNextNode(javascript::Value* out, javascript::CallContext* context)
            {
                Traverse(out, context, true);
            }
            void IteratorPreviousNode(javascript::Value* out, javascript::CallContext* context)
            {
                Traverse(out, context, false);
            }
            // Checks the receiver and does nothing else; the DOM standard keeps detach as a method
            // without effect. The iterator goes on working and stays on the engine's list.
            void IteratorDetach(javascript::Value*, javascript::CallContext* context) { UnwrapIterator(*context); }

            void IteratorRootGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapIterator(*context)->root;
            }
            void IteratorReferenceNodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapIterator(*context)->reference;
            }
            void IteratorPointerBeforeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapIterator(*context)->pointerBeforeReference);
            }
            void IteratorWhatToShowGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapIterator(*context)->whatToShow);
            }
            void IteratorFilterGetter(javascript::Value* out, javascript::CallContext* context)
            {
                NodeIterator* iterator = UnwrapIterator(*context);
                *out = iterator->filter.IsObject() ? iterator->filter : javascript::Value::Null();
            }

            // ---- creation

            struct TraversalArguments
            {
                javascript::Value root;
                uint32_t whatToShow = 0xFFFFFFFFu;
                javascript::Value filter;
                javascript::CellRef realm;
                javascript::Object* prototype = nullptr;
            };

            // Checks and converts the arguments shared by both creation methods, in order, so that
            // a bad one throws before an object is made. The method name only fills in the error
            // messages.
            TraversalArguments ParseTraversalArguments(javascript::CallContext* context, core::StringView method,
                                                       uint32_t interfaceId)
            {
                dom::Node* receiver = UnwrapNode(*context);
                // The methods sit on Document's prototype, but script can call them on another
                // node, which passes UnwrapNode and must be refused here.
                if (receiver->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                TraversalArguments arguments;
                if (NodeOfValue(*context->Argument(0)) == nullptr)
                    context->runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on 'Document': parameter 1 is not of type 'Node'.", method));
                arguments.root = *context->Argument(0);
                const javascript::Value& show = *context->Argument(1);
                // Only undefined, or a missing argument, gives the default of all bits. null
                // converts to 0, which shows no node, and -1 wraps round to 0xFFFFFFFF. The
                // conversion can run script and throw.
                if (!show.IsUndefined())
                    arguments.whatToShow =
                        static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, show)));
                const javascript::Value& filter = *context->Argument(2);
                // An object is taken without looking for acceptNode; a missing method shows only
                // when the filter is first called. null and undefined both mean no filter, and
                // other values are refused.
                if (filter.IsObject())
                    arguments.filter = filter;
                else if (filter.IsNullish())
                    arguments.filter = javascript::Value::Null();
                else
                    context->runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on 'Document': parameter 3 is not of type 'NodeFilter'.", method));
                javascript::Realm* realm = nullptr;
                if (javascript::ScriptRunner* runner = context->runtime->GetScriptRunner())
                    realm = runner->GetIncumbentRealm();
                // Without a script runner, or when it reports no incumbent realm, the realm now
                // running stands in.
                if (realm == nullptr)
                    realm = context->runtime->CurrentRealm();
                arguments.realm = javascript::CellRef(realm);
                arguments.prototype = InterfacePrototype(CurrentWindowOrThrow(*context), interfaceId);
                return arguments;
            }

            void CreateTreeWalkerMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The walker starts at its root, so the first nextNode tries the root's first
                // child and never the root itself.
                TraversalArguments arguments = ParseTraversalArguments(context, "createTreeWalker", TreeWalkerInterfaceId);
                javascript::Runtime* runtime = context->runtime;
                TreeWalker* walker = runtime->GetHeap().NewCell<TreeWalker>(runtime, arguments.prototype);
                *out = javascript::Value::FromCell(walker);
                walker->root = arguments.root;
                walker->current = arguments.root;
                walker->whatToShow = arguments.whatToShow;
                walker->filter = arguments.filter;
                walker->callbackRealm = arguments.realm;
            }

            void CreateNodeIteratorMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The reference starts at the root. The iterator is given the engine so that its
                // constructor can put it on the list of those told about removals.
                TraversalArguments arguments =
                    ParseTraversalArguments(context, "createNodeIterator", NodeIteratorInterfaceId);
                javascript::Runtime* runtime = context->runtime;
                NodeIterator* iterator = runtime->GetHeap().NewCell<NodeIterator>(runtime, arguments.prototype,
                                                                                  &EngineOfRuntime(runtime));
                *out = javascript::Value::FromCell(iterator);
                iterator->root = arguments.root;
                iterator->reference = arguments.root;
                iterator->whatToShow = arguments.whatToShow;
                iterator->filter = arguments.filter;
                iterator->callbackRealm = arguments.realm;
            }

            struct FilterConstant
            {
                const char* name;
                double value;
            };
            // The numbers are those of the DOM standard. The FILTER_ values must agree with
            // Accept, Reject and Skip above, and the SHOW_ bits with WhatToShowBit, because script
            // hands them back as plain numbers.
            const FilterConstant FilterConstants[] = {
                {"FILTER_ACCEPT", 1},
                {"FILTER_REJECT", 2},
                {"FILTER_SKIP", 3},
                {"SHOW_ALL", 4294967295.0},
                {"SHOW_ELEMENT", 0x1},
                {"SHOW_ATTRIBUTE", 0x2},
                {"SHOW_TEXT", 0x4},
                {"SHOW_CDATA_SECTION", 0x8},
                {"SHOW_ENTITY_REFERENCE", 0x10},
                {"SHOW_ENTITY", 0x20},
                {"SHOW_PROCESSING_INSTRUCTION", 0x40},
                {"SHOW_COMMENT", 0x80},
                {"SHOW_DOCUMENT", 0x100},
                {"SHOW_DOCUMENT_TYPE", 0x200},
                {"SHOW_DOCUMENT_FRAGMENT", 0x400},
                {"SHOW_NOTATION", 0x800},
            };
        }
    }

    // In the DOM standard the bit for node type n is 1 shifted left by n - 1: a comment is type 8,
    // so 0x80, and a document type 9, so 0x100.
    uint32_t WhatToShowBit(const dom::Node* node) noexcept
    {
        switch (node->nodeType)
        {
        case dom::DocumentNodeType:
            return 0x100;
        case dom::DocumentTypeNodeType:
            return 0x200;
        case dom::FragmentNodeType:
            return 0x400;
        case dom::ElementNodeType:
            return 0x1;
        case dom::TextNodeType:
            // CDATA sections share the Text class and node type here and differ only by this flag,
            // so a mask of SHOW_TEXT alone leaves them out.
            return static_cast<const dom::Text*>(node)->isCDATA != 0 ? 0x8 : 0x4;
        case dom::CommentNodeType:
            return 0x80;
        case dom::ProcessingInstructionNodeType:
            return 0x40;
        default:
            return 0;
        }
    }

    // Joins the engine's list by plain pointer, which keeps nothing alive; the destructor must
    // take it off again. With a null engine the iterator is on no list, so removals do not move
    // it.
    NodeIterator::NodeIterator(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine* owner)
        : javascript::Object(runtime, prototype), engine(owner)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
        if (engine != nullptr)
            engine->NodeIterators().PushBack(this);
    }

    // Reads the list through the engine pointer, so the engine must outlive every iterator made
    // with it.
    NodeIterator::~NodeIterator()
    {
        if (engine == nullptr)
            return;
        core::Array<NodeIterator*>& list = engine->NodeIterators();
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (list[i] == this)
            {
                // The last entry fills the gap, so the order is not kept: taking a from a, b, c
                // leaves c, b. When this is the last entry, it is copied onto itself and then
                // dropped.
                list[i] = list[list.Count() - 1];
                list.RemoveAt(list.Count() - 1);
                break;
            }
    }

    // The candidate is reported as well, since a collection can happen while a filter runs. Fields
    // added here belong in Clear too.
    void NodeIterator::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        for (const javascript::Value* value : {&root, &reference, &candidate, &filter})
            if (value->IsObject())
                visitor.VisitCell(value->AsCell());
        if (callbackRealm.Get() != nullptr)
            visitor.VisitCell(callbackRealm.Get());
    }

    void NodeIterator::Clear() noexcept
    {
        javascript::Object::Clear();
        root.Release();
        reference.Release();
        candidate.Release();
        filter.Release();
        callbackRealm = javascript::CellRef();
    }

    // Must run while the removed node is still linked, as it reads the node's parent and siblings.
    // The previous node is passed in because, when a run of siblings leaves, the node just before
    // this one may be leaving too.
    void NodeIterator::PreRemove(dom::Node* removed, dom::Node* previous)
    {
        dom::Node* rootNode = NodeOfValue(root);
        // When the root itself leaves, the iterator keeps its place, as its whole tree goes along.
        // The same holds for an ancestor of the root, which the search below finds is not inside
        // it.
        if (rootNode == nullptr || removed == rootNode)
            return;
        bool inside = false;
        for (const dom::Node* ancestor = removed->parent; ancestor != nullptr && !inside; ancestor = ancestor->parent)
            inside = ancestor == rootNode;
        if (!inside)
            return;
        // Moves one (node, before) pair out of the subtree that leaves.
        auto move = [&](javascript::Value& held, bool& before) {
            // A position outside the leaving subtree stays as it is; the climb from the held node
            // tells whether it passes through the removed one.
            dom::Node* node = NodeOfValue(held);
            bool within = false;
            for (const dom::Node* walk = node; walk != nullptr && !within; walk = walk->parent)
                within = walk == removed;
            if (!within)
                return;
            // A position before its node moves forward, to the first node after the whole subtree.
            // With a root holding A (with a1) and B, removing A while the position is before a1
            // puts it before B. The climb stops at the root, so it never leaves it.
            if (before)
            {
                dom::Node* following = nullptr;
                for (dom::Node* walk = removed; walk != nullptr && walk != rootNode && following == nullptr;
                     walk = walk->parent)
                    following = walk->nextSibling;
                if (following != nullptr)
                {
                    held = engine->GetWrapper(following);
                    return;
                }
                // Nothing follows inside the root, so the position becomes one after the node that
                // precedes the subtree. That is the same gap, seen from its other side.
                before = false;
            }
            // With a root holding A (with a1) and B, removing B puts the position after a1, the
            // last node left before it. When no sibling comes before, the parent is the preceding
            // node.
            dom::Node* target = previous != nullptr ? traversal::LastInclusiveDescendant(previous) : removed->parent;
            held = engine->GetWrapper(target);
        };
        move(reference, pointerBeforeReference);
        // Set only while Traverse is running, so this applies to removals made by a filter.
        // Reference and candidate move separately, as they can be at different nodes with
        // different flags.
        if (candidate.IsObject())
            move(candidate, candidateBefore);
    }

    namespace
    {
        // Visits every iterator of the engine. Moving a node may make a wrapper, and making one may
        // collect cycles, which would take unreachable iterators off the list (or destroy one
        // mid-step): every iterator is held while the visits run.
        template <typename Visit>
        void ForEachNodeIterator(ScriptEngine& engine, Visit&& visit)
        {
            const core::Array<NodeIterator*>& list = engine.NodeIterators();
            // Spares the usual removal, with no iterator about, the array that holds them.
            if (list.IsEmpty())
                return;
            core::Array<javascript::CellRef> held;
            held.Reserve(list.Count());
            for (NodeIterator* iterator : list)
                held.PushBack(javascript::CellRef(iterator));
            for (const javascript::CellRef& iterator : held)
                visit(*iterator.As<NodeIterator>());
        }
    }

    // For the removal of one node; call it before the node is unlinked from its parent and
    // siblings.
    void NodeIteratorsPreRemove(ScriptEngine& engine, dom::Node* removed)
    {
        ForEachNodeIterator(engine, [removed](NodeIterator& iterator) { iterator.PreRemove(removed, removed->previousSibling); });
    }

    // For removing count siblings in a row, starting at first, before any of them is unlinked. The
    // first node must not be null, and at least count siblings must be linked from it.
    void NodeIteratorsPreRemoveRun(ScriptEngine& engine, dom::Node* first, uint64_t count)
    {
        // The node before the whole run serves for each node in it, because a nearer sibling is
        // leaving as well. Removing B and C from A, B, C, D with the position after C moves it
        // into A and not to B.
        dom::Node* previous = first->previousSibling;
        ForEachNodeIterator(engine, [first, count, previous](NodeIterator& iterator) {
            dom::Node* node = first;
            // Goes through the run in order, so a position before a leaving node is carried along:
            // with B and C leaving from A, B, C, D, before B becomes before C, and the next turn
            // makes it before D.
            for (uint64_t i = 0; i < count; ++i, node = node->nextSibling)
                iterator.PreRemove(node, previous);
        });
    }

    // Puts the members on the window's prototypes, but NodeFilter goes to the global object of the
    // current realm, so the window's realm must be the current one during the call.
    void InstallTraversal(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace traversal;
        javascript::Object* walker = InterfacePrototype(window, TreeWalkerInterfaceId);
        struct Accessor
        {
            const char* name;
            javascript::NativeCallback getter;
            javascript::NativeCallback setter;
        };
        // An accessor without a setter is read-only to script; currentNode is the only one here
        // that can be set.
        const Accessor WalkerAccessors[] = {
            {"root", &WalkerRootGetter, nullptr},
            {"whatToShow", &WalkerWhatToShowGetter, nullptr},
            {"filter", &WalkerFilterGetter, nullptr},
            {"currentNode", &WalkerCurrentNodeGetter, &WalkerCurrentNodeSetter},
        };
        for (const Accessor& accessor : WalkerAccessors)
            runtime->DefineNativeAccessor(walker, accessor.name, accessor.getter, accessor.setter,
                                          TraversalAccessorAttributes, nullptr);
        DefineMethod(runtime, walker, "parentNode", &WalkerParentNode, 0);
        DefineMethod(runtime, walker, "firstChild", &WalkerFirstChild, 0);
        DefineMethod(runtime, walker, "lastChild", &WalkerLastChild, 0);
        DefineMethod(runtime, walker, "previousSibling", &WalkerPreviousSibling, 0);
        DefineMethod(runtime, walker, "nextSibling", &WalkerNextSibling, 0);
        DefineMethod(runtime, walker, "previousNode", &WalkerPreviousNode, 0);
        DefineMethod(runtime, walker, "nextNode", &WalkerNextNode, 0, &WalkerNextNodeFast);

        javascript::Object* iterator = InterfacePrototype(window, NodeIteratorInterfaceId);
        const Accessor IteratorAccessors[] = {
            {"root", &IteratorRootGetter, nullptr},
            {"referenceNode", &IteratorReferenceNodeGetter, nullptr},
            {"pointerBeforeReferenceNode", &IteratorPointerBeforeGetter, nullptr},
            {"whatToShow", &IteratorWhatToShowGetter, nullptr},
            {"filter", &IteratorFilterGetter, nullptr},
        };
        for (const Accessor& accessor : IteratorAccessors)
            runtime->DefineNativeAccessor(iterator, accessor.name, accessor.getter, accessor.setter,
                                          TraversalAccessorAttributes, nullptr);
        DefineMethod(runtime, iterator, "nextNode", &IteratorNextNode, 0);
        DefineMethod(runtime, iterator, "previousNode", &IteratorPreviousNode, 0);
        DefineMethod(runtime, iterator, "detach", &IteratorDetach, 0);

        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        DefineMethod(runtime, document, "createNodeIterator", &CreateNodeIteratorMethod, 1);
        DefineMethod(runtime, document, "createTreeWalker", &CreateTreeWalkerMethod, 1);

        // NodeFilter: a callback interface object that neither calls nor constructs.
        javascript::CellRef nodeFilter = runtime->NewNativeFunction("NodeFilter", &IllegalConstructor, 0, nullptr);
        javascript::NativeFunction* function = nodeFilter.As<javascript::NativeFunction>();
        function->SetConstructor();
        // Enumerable alone: script can list the constants but neither change nor delete them.
        for (const FilterConstant& constant : FilterConstants)
            function->DefineDataProperty(constant.name, javascript::Value::Number(constant.value),
                                         javascript::PropertyAttribute::Enumerable);
        runtime->CurrentRealm()->GlobalObject()->DefineDataProperty(
            "NodeFilter", javascript::Value::FromCell(function),
            javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
    }
}
