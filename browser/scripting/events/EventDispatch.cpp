/*
 * Carries an event from its target outward through the tree and back. DispatchEvent lays out the
 * whole path first, then walks it backwards for the capture pass and forwards for the target and
 * bubble pass, handing each step to InvokeListeners. The Fire methods get an event from
 * MakeEventObject, fill in its record and dispatch it, and DispatchWithActivation puts the default
 * action of a click around the dispatch. They share the event's EventRecord, whose path, phase and
 * stop flags hold during a dispatch and are reset when it ends. Target and related target are
 * worked out per step, so listeners outside a shadow tree see its host instead of a node within
 * it.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // One step of the propagation path. The steps are complete before the first listener runs,
        // so a listener that moves or removes nodes does not change where the event goes next.
        struct PathEntry
        {
            // Held by a counted or rooted reference rather than a bare pointer, because listeners
            // of earlier steps may drop the object.
            javascript::CellRef invocationTarget;
            // Null when the entry only passes the event on.
            javascript::Value shadowAdjustedTarget;
            // The related target as listeners of this step may see it. It can differ from step to
            // step; a related target that is no node is the same throughout.
            javascript::Value relatedTarget;
            // A set of the bits below, copied into the record's pathFlags at the same index as the
            // step's object in the record's path.
            uint8_t flags = 0;
        };

        // The step's node is itself a shadow root whose mode is closed.
        constexpr uint8_t RootOfClosedTree = 1;
        // The step is a slot that was reached from a node assigned to it, and the slot's own tree
        // is closed.
        constexpr uint8_t SlotInClosedTree = 2;
        // The invocation target was in a shadow tree when the path was made: window.event stays
        // undefined for its listeners, however the tree changes during the dispatch.
        constexpr uint8_t TargetInShadowTree = 4;

        // Climbs parent links only, so it stops at a shadow root and does not go on to the host. A
        // node without a parent is its own root; the node must not be null. The cost grows with
        // depth, which is why callers keep results where they can.
        dom::Node* RootFollowingParents(dom::Node* node) noexcept
        {
            while (node->parent != nullptr)
                node = node->parent;
            return node;
        }

        // The host of a shadow root, else null (template contents and plain fragments have none).
        dom::Element* ShadowHostOf(dom::Node* node) noexcept
        {
            if (node->nodeType != dom::FragmentNodeType)
                return nullptr;
            // The cast holds only after the node type test above.
            dom::Element* host = static_cast<dom::DocumentFragment*>(node)->host;
            // Both links must agree: the fragment names the host and the host's shadow root is
            // this very fragment. A host link alone does not make a fragment a shadow root.
            return host != nullptr && static_cast<dom::Node*>(host->shadowRoot.Get()) == node ? host : nullptr;
        }

        bool IsClosedShadowRoot(dom::Node* node) noexcept
        {
            // The order matters: only once ShadowHostOf has answered is the node known to be a
            // ShadowRoot, so that the cast is valid.
            return ShadowHostOf(node) != nullptr && static_cast<dom::ShadowRoot*>(node)->mode == 1;
        }

        // The tree roots of the node's tree and of every tree above it through shadow hosts, nearest
        // first: "R is a shadow-including inclusive ancestor of the node" is "R is in this list"
        // for a root R.
        void CollectRootChain(dom::Node* node, core::Array<dom::Node*>& chain)
        {
            // Callers reuse one array for many nodes, so what an earlier call left must go first.
            chain.Clear();
            for (;;)
            {
                dom::Node* root = RootFollowingParents(node);
                chain.PushBack(root);
                dom::Element* host = ShadowHostOf(root);
                if (host == nullptr)
                    return;
                // Goes on in the host's tree. For a node under shadow root s, whose host is in
                // document d, the chain becomes [s, d]; a node directly in d gives [d]. A chain
                // longer than one therefore means the node is in a shadow tree.
                node = host;
            }
        }

        // A linear search by address. A chain has one entry per level of shadow nesting, so it is
        // usually very short.
        bool ChainContains(const core::Array<dom::Node*>& chain, const dom::Node* node) noexcept
        {
            for (const dom::Node* entry : chain)
                if (entry == node)
                    return true;
            return false;
        }

        // The related node climbing out of shadow trees: each step's candidate and its tree's root.
        struct RelatedChain
        {
            // Runs parallel to roots: candidates[0] is the related node itself, and each later
            // entry is the host of the root before it. The last one is outside every shadow tree.
            core::Array<dom::Node*> candidates;
            core::Array<dom::Node*> roots;

            // Appends without clearing, so it is meant to run once per object, with a node that is
            // not null.
            void Build(dom::Node* related)
            {
                dom::Node* candidate = related;
                for (;;)
                {
                    dom::Node* root = RootFollowingParents(candidate);
                    candidates.PushBack(candidate);
                    roots.PushBack(root);
                    dom::Element* host = ShadowHostOf(root);
                    if (host == nullptr)
                        return;
                    candidate = host;
                }
            }

            // Retargeted against a node whose root chain is given.
            dom::Node* Against(const core::Array<dom::Node*>& targetChain) const noexcept
            {
                // Picks the first candidate the target may see: one outside shadow trees, or one
                // whose tree also encloses the target. With related node r under shadow root s,
                // host h in document d, the candidates are [r, h]: a target chain of [d] gives h,
                // while [s, d] gives r.
                for (uint64_t i = 0; i < candidates.Count(); ++i)
                    if (ShadowHostOf(roots[i]) == nullptr || ChainContains(targetChain, roots[i]))
                        return candidates[i];
                // The last root has no host, so the loop normally returns at that entry at the
                // latest. The index needs at least one candidate, so Build must have run.
                return candidates[candidates.Count() - 1];
            }
        };

        void SetValue(javascript::Value& field, const javascript::Value& value)
        {
            // The old value moves into a local and is let go on return, when the field already
            // holds the new one. Anything its release sets off then finds the record in order. The
            // new value must not be a reference to the field itself.
            javascript::Value old(static_cast<javascript::Value&&>(field));
            field = value;
        }

        // A value that is no node counts as outside, so null and undefined related targets answer
        // false.
        bool IsInShadowTree(const javascript::Value& value) noexcept
        {
            dom::Node* node = NodeOfValue(value);
            return node != nullptr && ShadowHostOf(RootFollowingParents(node)) != nullptr;
        }

        // The native function through which a listener object that is not callable is invoked.
        void CallHandleEvent(javascript::Value* out, javascript::CallContext* context)
        {
            // InvokeListeners passes the listener object as the this value and the event as the
            // argument. The method is looked up on each call, so a handleEvent replaced between
            // two events takes effect.
            javascript::Runtime* runtime = context->runtime;
            javascript::Value method;
            if (context->thisValue->IsObject())
                static_cast<javascript::Object*>(context->thisValue->AsCell())->GetByName(method, "handleEvent");
            // Also covers a this value that is no object, which leaves the method undefined.
            if (!method.IsObject())
                runtime->ThrowTypeError("The listener's handleEvent is not a function.");
            // An object that cannot be called gets its own message, which describes the value
            // found.
            if (!static_cast<javascript::Object*>(method.AsCell())->IsCallable())
            {
                const core::String text = javascript::DescribeValue(runtime, method);
                runtime->ThrowTypeError(core::FormatToString("{0} is not a function", text.View()).View());
            }
            *out = javascript::Call(runtime, method, *context->thisValue, context->arguments, context->count);
        }
    }

    // Finds the window whose realm an object belongs to, among page and worker windows; null when
    // none matches. InvokeListeners uses it to choose whose current event to set and to pass over
    // callbacks of closed windows.
    ScriptEngine::Window* ScriptEngine::WindowOfObject(javascript::Object* object) const noexcept
    {
        if (object == nullptr || m_runtime.Get() == nullptr)
            return nullptr;
        if (object->IsCallable())
        {
            // A revoked proxy stays callable but has no realm to find: the current one answers,
            // as it does for the call itself.
            javascript::Realm* realm = m_runtime->GetFunctionRealm(javascript::Value::FromCell(object));
            return realm != nullptr ? WindowOfRealm(realm) : nullptr;
        }
        // An object that cannot be called is placed by the end of its prototype chain: an object
        // literal ends at the Object.prototype of the realm that made it. One made with a null
        // prototype ends at itself and matches no window.
        javascript::Object* last = object;
        for (int links = 0; links < 64; ++links)
        {
            javascript::Object* next = last->Prototype();
            // Nothing beyond a proxy is followed, so an object that inherits from one generally
            // matches no window.
            if (next == nullptr || last->Kind() == javascript::ObjectKind::Proxy)
                break;
            last = next;
        }
        for (const core::Array<core::Ptr<Window>>* list : {&m_pageWindows, &m_workerWindows})
            for (const core::Ptr<Window>& window : *list)
            {
                // A window without a realm has no Object.prototype to compare with.
                if (!window->realm)
                    continue;
                const javascript::Realm* realm = window->realm.As<javascript::Realm>();
                if (realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype) == last)
                    return window.Get();
            }
        return nullptr;
    }

    // Makes an event of the given kind with its type, two flags and time stamp set. The trusted
    // and composed flags and the fields of the special kinds are left to the caller, which must
    // set them before dispatching.
    javascript::Value ScriptEngine::MakeEventObject(Window& window, uint8_t kind, core::StringView type, bool bubbles,
                                                    bool cancelable)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        // The object and its strings are made with the window's realm current, whichever realm was
        // running before; the scope puts that one back on return.
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        javascript::Object* prototype = InterfacePrototype(window, EventInterfaceId(kind));
        if (prototype == nullptr)
            prototype = InterfacePrototype(window, 0);
        EventObject* event = runtime->GetHeap().NewCell<EventObject>(runtime, prototype, kind);
        // Wrapped at once, so the event is held by a value while the strings below are allocated.
        javascript::Value result = javascript::Value::FromCell(event);
        EventRecord& record = event->record;
        if (!type.IsEmpty())
            SetValue(record.type, javascript::Value::FromStringRef(runtime->NewString(type)));
        if (kind == EventKind::PointerEvent)
            SetValue(record.pointerType, javascript::Value::FromStringRef(runtime->StringFromUtf8(core::StringView())));
        record.bubbles = bubbles;
        record.cancelable = cancelable;
        // Both readings coarsened to 100 microseconds.
        const uint64_t tick = core::Clock::Frequency / 10000 != 0 ? core::Clock::Frequency / 10000 : 1;
        // With a clock of 10,000,000 ticks a second, a tick is 1,000. A reading of 5,001,234
        // becomes 5001 and an origin of 1,000,999 becomes 1000, so the stamp is 4001 / 10 = 400.1
        // milliseconds.
        const uint64_t now = core::Clock::Now() / tick;
        const uint64_t origin = window.timeOrigin / tick;
        // The comparison comes first because the values are unsigned: a reading before the origin
        // would wrap to a huge number instead of giving 0.
        record.timeStamp = now > origin ? static_cast<double>(now - origin) / 10.0 : 0.0;
        return result;
    }

    // Returns false when the event was canceled, and true otherwise, including when there is no
    // runtime, event or target. Activation behaviour is not run here; that is the work of
    // DispatchWithActivation.
    bool ScriptEngine::DispatchEvent(javascript::Object* target, javascript::Object* eventObject)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        EventObject* event = AsEventObject(eventObject);
        if (runtime == nullptr || event == nullptr || target == nullptr)
            return true;
        // Both are held for the whole dispatch, since a listener may drop the last other reference
        // to either.
        const javascript::CellRef heldEvent(event);
        const javascript::CellRef heldTarget(target);
        EventRecord& record = event->record;
        // Interned because InvokeListeners compares types by address, not by text.
        const javascript::StringRef type =
            runtime->Intern(javascript::ToString(runtime, record.type)->ToUtf8().View());

        dom::Node* node = IsNodeWrapperObject(target) ? static_cast<NodeWrapper*>(target)->node : nullptr;
        // Copied out, because the record's field is overwritten for each step while the path still
        // refers to the original.
        const javascript::Value originalRelated = record.relatedTarget;
        dom::Node* relNode = NodeOfValue(originalRelated);
        RelatedChain related;
        if (relNode != nullptr)
            related.Build(relNode);
        // Scratch space for relatedFor, kept outside it so that the array's storage is used again.
        core::Array<dom::Node*> chain;
        auto relatedFor = [&](dom::Node* against) -> javascript::Value {
            // A related target that is no node, null included, is handed on unchanged.
            if (relNode == nullptr)
                return originalRelated;
            CollectRootChain(against, chain);
            return GetWrapper(related.Against(chain));
        };
        auto relatedOutOfShadows = [&]() -> javascript::Value {
            if (relNode == nullptr)
                return originalRelated;
            // The last candidate is the related node itself or the host that lies outside all
            // shadow trees.
            return GetWrapper(related.candidates[related.candidates.Count() - 1]);
        };

        // Scripts see a window as its proxy, never as the global object behind it.
        auto exposed = [this](javascript::Object* object) -> javascript::Value {
            if (IsNodeWrapperObject(object))
                return javascript::Value::FromCell(object);
            if (Window* window = PageWindowOfGlobal(object))
                if (javascript::Object* proxy = window->realm.As<javascript::Realm>()->GlobalThis())
                    return javascript::Value::FromCell(proxy);
            return javascript::Value::FromCell(object);
        };
        // Room for a usual tree's depth at once: the path is made anew for every dispatch.
        core::Array<PathEntry> path;
        path.Reserve(32);
        const javascript::Value targetValue = exposed(target);
        // A target that is no node is outside every shadow tree: a related node in one is
        // retargeted to the host outside them all, as its parent targets' entries are.
        javascript::Value rel = node != nullptr ? relatedFor(node) : relatedOutOfShadows();
        // When the related node, retargeted, is the target itself, nothing has changed as seen
        // from there, and the path stays empty so that no listener runs. An example is a dispatch
        // at host h with a related node inside h's shadow tree. An event created with its target
        // as related target is still sent.
        const bool relIsTarget = rel.IsObject() && rel.AsCell() == target;
        const bool targetWasRelated = originalRelated.IsObject() && originalRelated.AsCell() == target;
        if (!relIsTarget || targetWasRelated)
        {
            uint8_t targetFlags = node != nullptr && IsClosedShadowRoot(node) ? RootOfClosedTree : 0;
            if (node != nullptr && ShadowHostOf(RootFollowingParents(node)) != nullptr)
                targetFlags |= TargetInShadowTree;
            // The first entry has a target of its own, so it runs in phase 2 in both passes.
            path.PushBack(PathEntry{javascript::CellRef(target), targetValue, rel, targetFlags});
            if (node != nullptr)
            {
                // The root of the node last used as target, kept: recomputing it per step would make
                // deep trees quadratic.
                dom::Node* lastTargetRoot = RootFollowingParents(node);
                // The walk goes from current to its parent in the event's sense: the assigned slot
                // first, then the tree parent, then the host of a shadow root.
                dom::Node* current = node;
                dom::Node* const ownRoot = RootFollowingParents(node);
                // The root chain of the parent, rebuilt only when the walk leaves a tree.
                core::Array<dom::Node*> parentChain;
                parentChain.Reserve(4);
                CollectRootChain(node, parentChain);
                for (;;)
                {
                    // Runs while the path is still being built and the dispatching flag is not yet
                    // raised, so an exception from here leaves no record state to undo.
                    runtime->CheckStackAndBudget();
                    dom::Node* parent = nullptr;
                    bool viaSlot = false;
                    bool leftTree = false;
                    if (current->parent != nullptr && current->parent->nodeType == dom::ElementNodeType &&
                        static_cast<dom::Element*>(current->parent)->shadowRoot)
                    {
                        // The child of a shadow host goes through the slot it is assigned to, and
                        // reaches the host later by way of the shadow root. Without a slot the
                        // host is simply the next parent.
                        parent = dom::FindAssignedSlot(current, false);
                        viaSlot = parent != nullptr;
                        // Moving to a slot enters the host's shadow tree, so the root chain has to
                        // be rebuilt just as when leaving one.
                        leftTree = viaSlot;
                    }
                    if (parent == nullptr && current->parent != nullptr)
                        parent = current->parent;
                    if (parent == nullptr)
                    {
                        dom::Element* host = ShadowHostOf(current);
                        // A document or plain fragment has no host and ends the walk. An event
                        // that is not composed also stops at the root of the target's own tree,
                        // yet it still leaves shadow trees it entered through slots, because their
                        // roots are not ownRoot.
                        if (host == nullptr || (!record.composed && current == ownRoot))
                            break;
                        parent = host;
                        leftTree = true;
                    }
                    if (leftTree)
                        CollectRootChain(parent, parentChain);
                    uint8_t flags = IsClosedShadowRoot(parent) ? RootOfClosedTree : 0;
                    if (viaSlot && IsClosedShadowRoot(RootFollowingParents(parent)))
                        flags |= SlotInClosedTree;
                    // The chain holds the parent's roots, its own first: more than one is a shadow tree.
                    if (parentChain.Count() > 1)
                        flags |= TargetInShadowTree;
                    javascript::Value parentRel = originalRelated;
                    if (relNode != nullptr)
                        parentRel = GetWrapper(related.Against(parentChain));
                    const javascript::Value wrapper = GetWrapper(parent);
                    // The path ends below a node that has no wrapper, and the window is then not
                    // reached either.
                    if (!wrapper.IsObject())
                        break;
                    // While the last target's root is among the parent's roots, that target may be
                    // seen here and the parent only passes the event on. For button b under shadow
                    // root s, host h in document d: s has chain [s, d], which holds s, so it
                    // passes on; h has [d], which does not, so h becomes the target; d then passes
                    // on.
                    if (ChainContains(parentChain, lastTargetRoot))
                    {
                        path.PushBack(PathEntry{javascript::CellRef(wrapper.AsCell()), javascript::Value::Null(), parentRel, flags});
                    }
                    else
                    {
                        // The host is about to become the target but is also the related target,
                        // so the event stays inside the shadow tree. The walk stands at a shadow
                        // root here, so the window is not added below.
                        if (parentRel.IsObject() && parentRel.AsCell() == wrapper.AsCell())
                            break;
                        path.PushBack(PathEntry{javascript::CellRef(wrapper.AsCell()), wrapper, parentRel, flags});
                        // From here on the steps are measured against the new target's tree.
                        lastTargetRoot = RootFollowingParents(parent);
                    }
                    current = parent;
                }
                // The window follows its document as the last step, except for "load", which ends
                // at the document. A walk that stopped early, or a document without a window, adds
                // nothing.
                if (current->nodeType == dom::DocumentNodeType && !type->EqualsUtf8("load"))
                    if (Window* window = WindowOfDocument(static_cast<const dom::Document*>(current)))
                        if (window->realm)
                        {
                            // The global object, not its proxy, is the invocation target:
                            // listeners are looked up under it, and InvokeListeners recognises a
                            // window by it.
                            javascript::Object* global = window->realm.As<javascript::Realm>()->GlobalObject();
                            path.PushBack(PathEntry{javascript::CellRef(global), javascript::Value::Null(),
                                                    relatedOutOfShadows(), 0});
                        }
            }
            else if (EventTargetObject* eventTarget = AsEventTargetObject(target))
            {
                // A bounded walk: a parent chain that loops ends.
                for (int steps = 0; steps < 4096 && eventTarget != nullptr; ++steps)
                {
                    javascript::Object* parent = eventTarget->GetParentTarget();
                    if (parent == nullptr)
                        break;
                    // Parents of a plain event target have no target of their own, so they see the
                    // original one, in phase 1 or 3.
                    path.PushBack(PathEntry{javascript::CellRef(parent), javascript::Value::Null(), relatedOutOfShadows(), 0});
                    eventTarget = AsEventTargetObject(parent);
                }
            }
        }

        record.dispatching = true;
        record.path.Clear();
        record.pathFlags.Clear();
        record.path.Reserve(path.Count());
        record.pathFlags.Reserve(path.Count());
        // The record gets the form scripts may see, with proxies for windows, while the local path
        // keeps the objects that listeners are stored under.
        for (const PathEntry& entry : path)
        {
            record.path.PushBack(exposed(entry.invocationTarget.As<javascript::Object>()));
            record.pathFlags.PushBack(entry.flags);
        }
        core::Array<javascript::Value> targets;
        targets.Reserve(path.Count());
        javascript::Value lastTargetValue = javascript::Value::Null();
        // A step without a target of its own takes that of the nearest step before it. In the
        // example of b, s, h, d the targets are b, b, h, h.
        for (const PathEntry& entry : path)
        {
            if (!entry.shadowAdjustedTarget.IsNull())
                lastTargetValue = entry.shadowAdjustedTarget;
            targets.PushBack(lastTargetValue);
        }
        // Decided before any listener runs, since listeners may change the tree. The outermost
        // target counts: if it or its related target is in a shadow tree, both fields are emptied
        // at the end, so that the event does not keep showing inner nodes.
        bool clearTargets = false;
        for (uint64_t i = path.Count(); i-- > 0;)
            if (!path[i].shadowAdjustedTarget.IsNull())
            {
                clearTargets = IsInShadowTree(path[i].shadowAdjustedTarget) || IsInShadowTree(path[i].relatedTarget);
                break;
            }

        // Runs after a normal dispatch and after an exception alike, so the event can be
        // dispatched again. The canceled flag is left alone because the result is read from it.
        auto finish = [&]() {
            while (!record.path.IsEmpty())
            {
                // Each value is taken out and its slot removed before the value itself is
                // released, so a release that leads back to the record finds the array consistent.
                javascript::Value doomed(static_cast<javascript::Value&&>(record.path[record.path.Count() - 1]));
                record.path.RemoveAt(record.path.Count() - 1);
            }
            record.pathFlags.Clear();
            record.eventPhase = 0;
            SetValue(record.currentTarget, javascript::Value::Null());
            record.dispatching = false;
            record.propagationStopped = false;
            record.immediatePropagationStopped = false;
            if (clearTargets)
            {
                SetValue(record.target, javascript::Value::Null());
                SetValue(record.relatedTarget, javascript::Value::Null());
            }
        };
        try
        {
            // The capture pass, from the outermost step inwards. The decrement sits in the test so
            // that the unsigned index stops after 0 and an empty path runs no step.
            for (uint64_t i = path.Count(); i-- > 0;)
            {
                SetValue(record.target, targets[i]);
                SetValue(record.relatedTarget, path[i].relatedTarget);
                const bool atTarget = !path[i].shadowAdjustedTarget.IsNull();
                // A host that became a target is in phase 2 here as well, not in the capturing
                // phase 1.
                InvokeListeners(path[i].invocationTarget.As<javascript::Object>(), event, type.Get(), atTarget ? 2 : 1, true,
                                (path[i].flags & TargetInShadowTree) != 0);
            }
            for (uint64_t i = 0; i < path.Count(); ++i)
            {
                const bool atTarget = !path[i].shadowAdjustedTarget.IsNull();
                // An event that does not bubble still reaches steps with a target of their own: in
                // the example b and h run, while s and d are skipped.
                if (!atTarget && !record.bubbles)
                    continue;
                SetValue(record.target, targets[i]);
                SetValue(record.relatedTarget, path[i].relatedTarget);
                InvokeListeners(path[i].invocationTarget.As<javascript::Object>(), event, type.Get(), atTarget ? 2 : 3, false,
                                (path[i].flags & TargetInShadowTree) != 0);
            }
        }
        catch (...)
        {
            // Catches terminations too, so the event is not left marked as dispatching.
            finish();
            throw;
        }
        finish();
        return !record.canceled;
    }

    // Runs one step for one pass: first the registered listeners whose capture flag matches, then,
    // in the bubble pass, a handler kept as a property. Exceptions are reported and the step goes
    // on, except when a termination has to reach an outer script.
    void ScriptEngine::InvokeListeners(javascript::Object* target, javascript::Object* eventObject,
                                       javascript::PrimitiveString* type, uint8_t phase, bool capture,
                                       bool inShadow)
    {
        EventObject* event = static_cast<EventObject*>(eventObject);
        EventRecord& record = event->record;
        // Tested per step, so a listener that stops propagation still lets the others on the same
        // target run. The immediate form is tested per listener below.
        if (record.propagationStopped)
            return;
        // A node without listeners is passed by: nodes keep no handlers as properties, and what
        // the step would set is set again by the next one before any script can see it.
        if (IsNodeWrapperObject(target) && m_listenersByTarget.Find(target) == nullptr)
            return;
        javascript::Runtime* runtime = m_runtime.Get();
        // An event target object gets nothing once its realm is gone or no longer belongs to a
        // window the engine knows.
        if (EventTargetObject* eventTarget = AsEventTargetObject(target))
            if (!eventTarget->realm || WindowOfRealm(eventTarget->realm.As<javascript::Realm>()) == nullptr)
                return;
        Window* targetWindow = PageWindowOfGlobal(target);
        // The body's handlers that live on the window exist before the window's listeners are read.
        if (targetWindow != nullptr)
            EnsureBodyWrapper(*targetWindow);
        record.eventPhase = phase;
        javascript::Value self = javascript::Value::FromCell(target);
        if (targetWindow != nullptr)
        {
            javascript::Realm* realm = targetWindow->realm.As<javascript::Realm>();
            // Listeners of a window get its proxy as the this value and as currentTarget.
            if (realm->GlobalThis() != nullptr)
                self = javascript::Value::FromCell(realm->GlobalThis());
        }
        SetValue(record.currentTarget, self);

        // Identifiers are collected before any callback runs: a listener added during the step is
        // not called in it, and one removed is missed by FindListener. Pointers or positions in
        // the list could go stale as callbacks change it.
        core::Array<uint32_t> ids;
        if (const core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target))
            for (const core::Ptr<Listener>& listener : *list)
                if (listener->capture == capture && listener->type.AsString() == type)
                    ids.PushBack(listener->id);
        const bool isNode = IsNodeWrapperObject(target);
        // Targets that keep their handlers as properties are still asked in the bubble pass.
        if (ids.IsEmpty() && (targetWindow != nullptr || capture || isNode))
            return;

        // Worker globals count as well, so that their error handlers get the special form;
        // PageWindowOfGlobal finds only page windows.
        bool isGlobal = targetWindow != nullptr;
        for (const core::Ptr<Window>& window : m_workerWindows)
            if (window->realm && window->realm.As<javascript::Realm>()->GlobalObject() == target)
                isGlobal = true;
        // Needs kind, type and target together. A plain event that a script names "error" gets the
        // ordinary call with the event as its one argument.
        const bool errorForm = isGlobal && record.kind == EventKind::ErrorEvent && type->EqualsUtf8("error");
        const bool unloadForm =
            isGlobal && record.kind == EventKind::BeforeUnloadEvent && type->EqualsUtf8("beforeunload");
        const javascript::Value eventValue = javascript::Value::FromCell(event);
        // Made when the first listener object without a call of its own needs it, then used again
        // for the rest of this step.
        javascript::Value handleEvent;

        for (const uint32_t id : ids)
        {
            if (record.immediatePropagationStopped)
                break;
            Listener* listener = FindListener(id);
            if (listener == nullptr)
                continue;
            const bool isHandler = listener->handlerMarker != nullptr;
            // Copies: the record may go while its callback runs.
            javascript::Value callback = listener->callback;
            if (isHandler)
            {
                // Getting the handler's value may change the list, so the record is looked up
                // again before it is read further.
                callback = GetEventHandlerValue(id);
                listener = FindListener(id);
                if (listener == nullptr || !callback.IsObject())
                    continue;
            }
            // What is still needed from the record is copied now, because the next step may remove
            // it.
            const javascript::CellRef incumbent = listener->realm;
            const bool passive = listener->passive;
            // Removed before the call, so a callback that dispatches the same type again is not
            // entered a second time.
            if (listener->once)
                RemoveListener(id);
            Window* callbackWindow = nullptr;
            if (callback.IsObject())
                callbackWindow = WindowOfObject(static_cast<javascript::Object*>(callback.AsCell()));
            else
                callbackWindow = CurrentWindow();
            // Callbacks of closed or forgotten windows are skipped. A once listener has been
            // removed by then all the same.
            if (callbackWindow != nullptr && (callbackWindow->closed || callbackWindow->forgotten))
                continue;
            record.inPassiveListener = passive;
            javascript::Value savedEvent;
            if (callbackWindow != nullptr)
            {
                // Saved rather than cleared afterwards: during a nested dispatch the outer
                // listener must find its own event again.
                savedEvent = callbackWindow->currentEvent;
                callbackWindow->currentEvent = inShadow ? javascript::Value() : eventValue;
            }
            const bool callable =
                callback.IsObject() && static_cast<javascript::Object*>(callback.AsCell())->IsCallable();
            javascript::Completion completion;
            bool called = false;
            {
                // The block ends with the call, so the deadline does not span the handling of the
                // return value or the reporting below.
                EntryDeadline deadline(*this);
                javascript::Realm* incumbentRealm = incumbent.As<javascript::Realm>();
                if (isHandler && errorForm)
                {
                    if (callable)
                    {
                        // The window's error handler takes message, file name, line, column and
                        // error in place of the event. Listeners added for "error" are not
                        // handlers and get the event as usual.
                        const javascript::Value arguments[5] = {record.message, record.filename,
                                                                javascript::Value::Number(record.lineno),
                                                                javascript::Value::Number(record.colno), record.error};
                        runtime->CallInRealm(completion, callback, incumbentRealm, self, arguments, 5);
                        called = true;
                    }
                }
                else if (callable)
                {
                    runtime->CallInRealm(completion, callback, incumbentRealm, self, &eventValue, 1);
                    called = true;
                }
                else if (!isHandler && callback.IsObject())
                {
                    // The look-up's errors belong to the listener's realm, as its own code's would:
                    // the step that makes them is a function of that realm.
                    javascript::Realm* listenerRealm =
                        callbackWindow != nullptr && callbackWindow->realm ? callbackWindow->realm.As<javascript::Realm>()
                                                                          : nullptr;
                    if (listenerRealm != nullptr && listenerRealm != runtime->CurrentRealm())
                    {
                        javascript::Value lookUp;
                        {
                            // Covers only the making of the function; the call itself gets its
                            // realm from CallInRealm.
                            javascript::RealmScope realmScope(runtime, listenerRealm);
                            lookUp = javascript::Value(runtime->NewNativeFunction("handleEvent", &CallHandleEvent, 1, nullptr));
                        }
                        // The listener object goes in as the this value, which is where
                        // CallHandleEvent looks for the method.
                        runtime->CallInRealm(completion, lookUp, incumbentRealm, callback, &eventValue, 1);
                    }
                    else
                    {
                        if (handleEvent.IsUndefined())
                            handleEvent =
                                javascript::Value(runtime->NewNativeFunction("handleEvent", &CallHandleEvent, 1, nullptr));
                        runtime->CallInRealm(completion, handleEvent, incumbentRealm, callback, &eventValue, 1);
                    }
                }
            }
            // A handler's return value: a string cancels "beforeunload" (and becomes its return
            // value when none was set), false cancels any other cancelable event (true for the
            // window's error handler).
            if (isHandler && called && !completion.threw)
            {
                const javascript::Value& result = completion.value;
                if (unloadForm)
                {
                    // A handler that returns null or undefined leaves the event as it is.
                    if (!result.IsNullish())
                    {
                        javascript::Value text;
                        // Conversion can run script, such as an object's own toString. What it
                        // throws becomes the completion's exception and is reported like one
                        // thrown by the handler itself.
                        try
                        {
                            text = javascript::Value(javascript::ToString(runtime, result));
                        }
                        catch (const javascript::ThrownValue& thrown)
                        {
                            completion.threw = true;
                            completion.value = thrown.GetValue();
                        }
                        if (text.IsString())
                        {
                            // Set whether or not the event is cancelable, unlike the boolean
                            // results below.
                            record.canceled = true;
                            if (!record.returnValue.IsString() || record.returnValue.AsString()->IsEmpty())
                                SetValue(record.returnValue, text);
                        }
                    }
                }
                else if (result.IsBoolean() && result.AsBoolean() == errorForm && record.cancelable &&
                         !record.inPassiveListener)
                    record.canceled = true;
            }
            record.inPassiveListener = false;
            // Put back before an exception is reported, so that code run by the report does not
            // find this event as the window's current one.
            if (callbackWindow != nullptr)
                callbackWindow->currentEvent = savedEvent;
            if (completion.threw)
            {
                record.listenerThrew = true;
                // A stopped script must also end the script that caused this dispatch, so the
                // termination goes on while an outer entry is running. At depth 0 there is nothing
                // left to unwind, and it is reported like any exception.
                if (completion.stopped && runtime->EntryDepth() != 0)
                    throw javascript::Termination();
                ReportException(completion.value, callbackWindow);
            }
        }

        // Handler properties belong to the bubble pass only. Asking in both passes would call them
        // twice for a target in phase 2.
        if (capture || record.immediatePropagationStopped)
            return;
        javascript::Value propertyHandler;
        try
        {
            // Reading the property can run a getter, so a thrown value is caught and reported
            // here; the dispatch goes on with the next step.
            propertyHandler = GetPropertyHandler(target, type);
        }
        catch (const javascript::ThrownValue& thrown)
        {
            record.listenerThrew = true;
            ReportException(thrown.GetValue(), CurrentWindow());
            return;
        }
        if (!propertyHandler.IsObject() || !static_cast<javascript::Object*>(propertyHandler.AsCell())->IsCallable())
            return;
        Window* handlerWindow = WindowOfObject(static_cast<javascript::Object*>(propertyHandler.AsCell()));
        if (handlerWindow != nullptr && (handlerWindow->closed || handlerWindow->forgotten))
            return;
        javascript::Value savedEvent;
        if (handlerWindow != nullptr)
        {
            // The same saving and setting as for registered listeners, with undefined for a step
            // in a shadow tree.
            savedEvent = handlerWindow->currentEvent;
            handlerWindow->currentEvent = inShadow ? javascript::Value() : eventValue;
        }
        javascript::Completion completion;
        {
            EntryDeadline deadline(*this);
            // There is no listener record to supply an incumbent realm, so the handler's own realm
            // serves.
            javascript::Realm* realm = runtime->GetFunctionRealm(propertyHandler);
            runtime->CallInRealm(completion, propertyHandler, realm, self, &eventValue, 1);
        }
        if (handlerWindow != nullptr)
            handlerWindow->currentEvent = savedEvent;
        if (completion.threw)
        {
            record.listenerThrew = true;
            if (completion.stopped && runtime->EntryDepth() != 0)
                throw javascript::Termination();
            ReportException(completion.value, handlerWindow);
        }
        else if (completion.value.IsBoolean() && !completion.value.AsBoolean() && record.cancelable)
            record.canceled = true;
    }

    // Dispatches an event and, for a click, runs what the click does by default. The order is
    // fixed: find the activation target, change check boxes and radios, dispatch, then either undo
    // the change or run the behaviour. Returns false only when the event was canceled.
    bool ScriptEngine::DispatchWithActivation(javascript::Object* target, javascript::Object* eventObject)
    {
        EventObject* event = AsEventObject(eventObject);
        if (event == nullptr)
            return true;
        dom::Node* node = IsNodeWrapperObject(target) ? static_cast<NodeWrapper*>(target)->node : nullptr;
        // The kind must be MouseEvent or derive from it: a plain event that merely has the type
        // "click" activates nothing.
        const bool isClick = node != nullptr && EventKindIsA(event->record.kind, EventKind::MouseEvent) &&
                             event->record.type.IsString() && event->record.type.AsString()->EqualsUtf8("click");
        // Held across the dispatch: a listener may take the node out of the tree or drop it.
        javascript::CellRef heldTarget(target);
        // Looked up before the dispatch, so listeners that move nodes do not change which element
        // is activated.
        dom::Element* activation =
            isClick && dom::IsElement(node) ? FindActivationTarget(static_cast<dom::Element*>(node)) : nullptr;
        // Only a click that bubbles finds its activation target above the node it was dispatched at.
        const bool bubbles = event->record.bubbles;
        if (!bubbles && activation != node)
            activation = nullptr;
        // Keeps the wrapper through the dispatch, because the bare element pointer is used again
        // afterwards.
        javascript::Value heldActivation = activation != nullptr ? GetWrapper(activation) : javascript::Value();
        // Legacy pre-activation: a check box toggles and a radio is checked before listeners run.
        forms::ActivationSnapshot snapshot;
        // The snapshot keeps the state from before the change, which CancelActivation needs to
        // bring it back.
        const bool preActivated = activation != nullptr && forms::PreActivate(activation, snapshot);
        if (preActivated)
            MarkWindowDirty(activation);
        if (!DispatchEvent(target, eventObject))
        {
            if (preActivated)
            {
                // A canceled click puts the old state back. Listeners saw the new one meanwhile: a
                // check box that was off reads as on during the click and is off again afterwards.
                forms::CancelActivation(snapshot);
                MarkWindowDirty(activation);
            }
            return false;
        }
        // Read again from the wrapper, since the earlier pointer dates from before the listeners
        // ran.
        node = IsNodeWrapperObject(target) ? static_cast<NodeWrapper*>(target)->node : nullptr;
        if (!isClick || node == nullptr)
            return true;
        if (activation != nullptr)
        {
            // Asked after the dispatch on purpose: a listener may have taken the element out of
            // its document.
            dom::Document* document = dom::ConnectedDocument(activation);
            if (document == nullptr)
            {
                // Out of any document only files are picked and links followed.
                if (forms::ActivationKindOf(activation) != forms::ActivationKind::ChooseFile && !activation->IsHTML("a"))
                    return true;
                // An element outside a document still needs one to find the window that carries
                // out the behaviour.
                document = DocumentOfNode(activation, CurrentWindow());
            }
            // Clicking a radio that was already checked changes nothing, so no behaviour runs. A
            // first click finds oldCheckedness false and runs it; a second click finds it true and
            // stops here.
            const bool wasCheckedRadio = preActivated && !snapshot.isCheckbox && snapshot.oldCheckedness;
            if (Window* window = WindowOfDocument(document))
                if (!wasCheckedRadio)
                {
                    window->page->RunActivationBehavior(activation, nullptr,
                                                        dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr);
                    MarkWindowDirty(activation);
                }
            return true;
        }
        // A click on a label (not on its control, nor on other interactive content inside it)
        // clicks the control once.
        dom::Element* label = forms::ForwardingLabel(node);
        // A click that does not bubble reaches a label only when dispatched at the label itself.
        // This also covers the case of no label at all.
        if (!bubbles && label != node)
            return true;
        dom::Element* control = label != nullptr ? forms::LabeledControl(label) : nullptr;
        if (control == nullptr || forms::IsDisabled(control))
            return true;
        // A click at the control or inside it is not forwarded. Otherwise the control's own click,
        // bubbling up to a label around it, would click the control again without end.
        for (const dom::Node* walk = node; walk != nullptr; walk = walk->parent)
            if (walk == control)
                return true;
        ClickElement(control);
        return true;
    }

    namespace
    {
        // Dispatches at the window's global with the engine's in-error-event flag raised.
        bool DispatchFlagged(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& event)
        {
            javascript::Object* global = window.realm.As<javascript::Realm>()->GlobalObject();
            // The former value is kept and put back, not simply false, so that a nested error
            // event does not lower the flag while the outer one is still running.
            const bool previous = engine.inErrorEvent;
            engine.inErrorEvent = true;
            bool notCanceled = true;
            try
            {
                notCanceled = engine.DispatchEvent(global, AsEventObject(event));
            }
            catch (...)
            {
                // A termination can leave DispatchEvent as an exception, and the flag must not
                // stay raised after it.
                engine.inErrorEvent = previous;
                throw;
            }
            engine.inErrorEvent = previous;
            return notCanceled;
        }
    }

    // Tells the window of a rejected promise that has no handler. False means a listener canceled
    // the event; true also covers a window without a realm, where nothing is sent.
    bool ScriptEngine::FireRejectionEvent(Window& window, const javascript::Value& reason, javascript::Object* promise)
    {
        if (m_runtime.Get() == nullptr || !window.realm)
            return true;
        // Does not bubble but can be canceled, which is what gives the return value its meaning.
        javascript::Value value = MakeEventObject(window, EventKind::PromiseRejectionEvent, "unhandledrejection", false, true);
        EventRecord& record = AsEventObject(value)->record;
        record.isTrusted = true;
        SetValue(record.reason, reason);
        // Without a promise the field keeps its initial value.
        if (promise != nullptr)
            SetValue(record.promise, javascript::Value::FromCell(promise));
        return DispatchFlagged(*this, window, value);
    }

    // Makes an event from the options and sends it to a node. The result is true when there is
    // nothing to send to, so callers go on as if it had not been canceled.
    bool ScriptEngine::FireNodeEvent(Window& window, dom::Node* target, core::StringView type,
                                     const NodeEventOptions& options)
    {
        if (!m_runtime || !window.realm || target == nullptr)
            return true;
        const javascript::Value wrapper = GetWrapper(target);
        if (!wrapper.IsObject())
            return true;
        javascript::Value value = MakeEventObject(window, options.kind, type, options.bubbles, options.cancelable);
        EventObject* event = AsEventObject(value);
        event->record.isTrusted = options.trusted;
        event->record.composed = options.composed;
        if (EventKindIsA(options.kind, EventKind::UIEvent))
            SetValue(event->record.view,
                     javascript::Value::FromCell(window.realm.As<javascript::Realm>()->GlobalObject()));
        // Called after the common fields are set and before the dispatch, so it can replace any of
        // them and listeners see the finished event.
        if (options.fill)
            options.fill(event);
        javascript::Object* targetObject = static_cast<javascript::Object*>(wrapper.AsCell());
        // With activation set, a click goes on to its default action; otherwise listeners run and
        // nothing more follows.
        return options.activation ? DispatchWithActivation(targetObject, event) : DispatchEvent(targetObject, event);
    }

    // Reports an exception to the window as an "error" event. The fields filled here are the five
    // that InvokeListeners passes to the window's error handler, which cancels the event by
    // returning true.
    bool ScriptEngine::FireErrorEvent(Window& window, const javascript::Value& exception, core::StringView message,
                                      const ErrorLocation& location)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || !window.realm)
            return true;
        javascript::Value value = MakeEventObject(window, EventKind::ErrorEvent, "error", false, true);
        EventRecord& record = AsEventObject(value)->record;
        record.isTrusted = true;
        SetValue(record.message, javascript::Value::FromStringRef(runtime->StringFromUtf8(message)));
        SetValue(record.filename, javascript::Value::FromStringRef(runtime->StringFromUtf8(location.filename.View())));
        record.lineno = location.line;
        record.colno = location.column;
        SetValue(record.error, exception);
        // Goes through DispatchFlagged so that code running meanwhile can tell from the engine
        // that an error event is already in progress.
        return DispatchFlagged(*this, window, value);
    }
}
