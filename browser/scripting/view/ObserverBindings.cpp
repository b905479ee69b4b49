// The observer registry and its delivery task, the entry objects, ResizeObserver, and the install
// step of all five observer interfaces. IntersectionObserver's members and delivery are in
// IntersectionObservers.cpp.

#include "browser/scripting/view/ObserverBindings.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/layout/LayoutBox.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "browser/svg/ElementGeometry.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "core/Format.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Identity tags for the host objects. The address of each byte is what counts, not its value,
    // which is zero in all four: constructors store the address with SetExtension, and receiver
    // checks and DeliverAll compare it to tell one kind of object from another.
    const uint8_t RecordedObject::ResizeEntryTag = 0;
    const uint8_t RecordedObject::ResizeSizeTag = 0;
    const uint8_t RecordedObject::IntersectionEntryTag = 0;
    const uint8_t ResizeObserverObject::ClassTag = 0;

    namespace observer_bindings_impl
    {
        // Handed to InterfacePrototype in the same position as the ObserverInterfaceId values, so
        // it has to follow the same numbering as those. Delivery uses it to find the prototype for
        // contentRect.
        constexpr uint32_t DOMRectReadOnlyInterface = 50;
        constexpr uint8_t GetterAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Reports a value to the visitor only when it holds an object. Slots that hold numbers or
        // undefined are passed over, since AsCell is taken here only after the object test.
        void VisitObserverValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // One row of the entry attribute table: the accessor's data.
        struct EntrySlotRow
        {
            const char* name;
            const uint8_t* kind;
            uint32_t slot;
        };

        // Slot numbers must match the order in which DeliverResizeObservations fills an entry's
        // values. The same attribute name can sit in a different slot for another kind: target is
        // slot 0 here but slot 7 in an intersection entry.
        const EntrySlotRow ResizeEntryRows[] = {
            {"target", &RecordedObject::ResizeEntryTag, 0},
            {"contentRect", &RecordedObject::ResizeEntryTag, 1},
            {"borderBoxSize", &RecordedObject::ResizeEntryTag, 2},
            {"contentBoxSize", &RecordedObject::ResizeEntryTag, 3},
            {"devicePixelContentBoxSize", &RecordedObject::ResizeEntryTag, 4},
        };
        const EntrySlotRow ResizeSizeRows[] = {
            {"inlineSize", &RecordedObject::ResizeSizeTag, 0},
            {"blockSize", &RecordedObject::ResizeSizeTag, 1},
        };
        const EntrySlotRow IntersectionEntryRows[] = {
            {"time", &RecordedObject::IntersectionEntryTag, 0},
            {"rootBounds", &RecordedObject::IntersectionEntryTag, 1},
            {"boundingClientRect", &RecordedObject::IntersectionEntryTag, 2},
            {"intersectionRect", &RecordedObject::IntersectionEntryTag, 3},
            {"isIntersecting", &RecordedObject::IntersectionEntryTag, 4},
            {"isVisible", &RecordedObject::IntersectionEntryTag, 5},
            {"intersectionRatio", &RecordedObject::IntersectionEntryTag, 6},
            {"target", &RecordedObject::IntersectionEntryTag, 7},
        };

        // One native getter serves the attributes of all three entry tables; the row passed as the
        // accessor's data says which tag the receiver must carry and which slot to read. The
        // bounds test matters after RecordedObject::Clear, which leaves values empty: the getter
        // then yields undefined instead of reading past the end.
        void EntrySlotGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EntrySlotRow* row = static_cast<const EntrySlotRow*>(context->data);
            RecordedObject* entry = ReceiverWithTag<RecordedObject>(*context, row->kind);
            *out = row->slot < entry->values.Count() ? entry->values[row->slot] : javascript::Value();
        }

        // The accessor keeps a pointer to its row, not a copy, so rows must live as long as the
        // prototype; the tables above have static storage for that reason. The const_cast only
        // fits the untyped data parameter, as EntrySlotGetter reads the row through a const
        // pointer. No setter is given, so script cannot assign these attributes.
        void DefineEntryAccessors(javascript::Runtime* runtime, javascript::Object* prototype, const EntrySlotRow* rows,
                                  uint32_t count)
        {
            if (prototype == nullptr)
                return;
            for (uint32_t i = 0; i < count; ++i)
                runtime->DefineNativeAccessor(prototype, rows[i].name, &EntrySlotGetter, nullptr, GetterAttributes,
                                              const_cast<EntrySlotRow*>(&rows[i]));
        }

        void DeliveryTaskCallback(javascript::Value* out, javascript::CallContext* context)
        {
            // The task carries the engine rather than the registry, and looks the registry up when
            // it runs. If the engine has no registry by then, the task does nothing.
            ScriptEngine* engine = static_cast<ScriptEngine*>(context->data);
            if (ObserverRegistry* registry = engine->observerRegistry.Get())
                registry->DeliverAll();
            *out = javascript::Value();
        }

        // The element behind an observe or unobserve argument, or the element TypeError.
        dom::Node* ObservedElementArgument(javascript::CallContext* context, core::StringView operation,
                                           core::StringView interfaceName)
        {
            dom::Node* node = NodeOfValue(*context->Argument(0));
            // Rejects values that are not nodes as well as nodes that are not elements, such as
            // text nodes. ThrowTypeError does not return, so a caller that gets past this function
            // may use argument 0 as an object cell without testing it again.
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                context->runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on '{1}': parameter 1 is not of type 'Element'.", operation,
                    interfaceName));
            return node;
        }

        bool SameTarget(const javascript::Value& a, const javascript::Value& b) noexcept
        {
            // Compares by cell identity, not by the underlying node. Two values match only if they
            // refer to the very same wrapper object.
            return a.IsObject() && b.IsObject() && a.AsCell() == b.AsCell();
        }

        // ---- ResizeObserver members

        void ResizeObserveMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            ResizeObserverObject* observer =
                ReceiverWithTag<ResizeObserverObject>(*context, &ResizeObserverObject::ClassTag);
            CheckArgumentCount(*context, 1, "observe", "ResizeObserver");
            ObservedElementArgument(context, "observe", "ResizeObserver");
            // Copied rather than bound by reference, because reading the options below can run
            // script before the target is stored.
            const javascript::Value target = *context->Argument(0);
            uint8_t box = 0;
            const javascript::Value& options = *context->Argument(1);
            // Options that are not an object are ignored, which leaves box at 0, the content box.
            // The same happens when the object has no box member or has it set to undefined.
            if (options.IsObject())
            {
                javascript::Value member;
                // Both this property read and the ToString below can run script or throw. They
                // come before any change to the observer's list, so a failed call leaves the
                // earlier observations as they were.
                static_cast<javascript::Object*>(options.AsCell())->GetByName(member, "box");
                if (!member.IsUndefined())
                {
                    const core::String text = javascript::ToString(runtime, member)->ToUtf8();
                    if (text.View() == core::StringView("border-box"))
                        box = 1;
                    else if (text.View() == core::StringView("device-pixel-content-box"))
                        box = 2;
                    else if (text.View() != core::StringView("content-box"))
                        runtime->ThrowTypeError(core::FormatToString(
                            "Failed to execute 'observe' on 'ResizeObserver': Failed to read the 'box' property from "
                            "'ResizeObserverOptions': The provided value '{0}' is not a valid enum value of type "
                            "ResizeObserverBoxOptions.",
                            text.View()));
                }
            }
            core::Array<ResizeObservation>& list = observer->observations;
            // observedTargets mirrors the targets in the observations list and answers the
            // duplicate question without a scan. Both must change together, or a later observe
            // would add a second entry for one target, or unobserve would leave one behind.
            if (observer->observedTargets.Contains(target.AsCell()))
            {
                // Walks from the end so that RemoveAt never shifts an element that is still to be
                // visited. The loop test lowers i before the body runs, which keeps the unsigned
                // index from wrapping at zero.
                for (uint64_t i = list.Count(); i-- > 0;)
                    if (SameTarget(list[i].target, target))
                        list.RemoveAt(i);
            }
            else
            {
                observer->observedTargets.TryInsert(target.AsCell());
            }
            // A repeated observe replaces the old entry instead of updating it, so the remembered
            // size starts afresh and the target moves to the end. After observe(a), observe(b),
            // observe(a), the list reads b, a, and a is judged against the initial sizes again,
            // with the new box choice.
            ResizeObservation made;
            made.target = target;
            made.box = box;
            list.PushBack(static_cast<ResizeObservation&&>(made));
            // Registering also schedules a delivery, even when the observer was listed before, so
            // a newly added target gets measured without waiting for some other trigger.
            if (ObserverRegistry* registry = EngineOfRuntime(runtime).observerRegistry.Get())
                registry->Register(observer);
            *out = javascript::Value();
        }

        void ResizeUnobserveMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ResizeObserverObject* observer =
                ReceiverWithTag<ResizeObserverObject>(*context, &ResizeObserverObject::ClassTag);
            CheckArgumentCount(*context, 1, "unobserve", "ResizeObserver");
            ObservedElementArgument(context, "unobserve", "ResizeObserver");
            const javascript::Value& target = *context->Argument(0);
            core::Array<ResizeObservation>& list = observer->observations;
            // Remove reports whether the target was in the set, so an element that was not
            // observed costs no scan of the list.
            if (observer->observedTargets.Remove(target.AsCell()))
                for (uint64_t i = list.Count(); i-- > 0;)
                    if (SameTarget(list[i].target, target))
                        list.RemoveAt(i);
            // An observer with nothing left to watch leaves the registry, which also gives up the
            // registry's reference to it. If it was not listed, Unregister finds no match and
            // changes nothing.
            if (list.IsEmpty())
                if (ObserverRegistry* registry = EngineOfRuntime(context->runtime).observerRegistry.Get())
                    registry->Unregister(observer);
            *out = javascript::Value();
        }

        void ResizeDisconnectMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ResizeObserverObject* observer =
                ReceiverWithTag<ResizeObserverObject>(*context, &ResizeObserverObject::ClassTag);
            // List and set are emptied together to keep them in step. The observer itself stays
            // usable: a later observe registers it again.
            observer->observations.Clear();
            observer->observedTargets.Clear();
            if (ObserverRegistry* registry = EngineOfRuntime(context->runtime).observerRegistry.Get())
                registry->Unregister(observer);
            *out = javascript::Value();
        }

        javascript::Value NewResizeObserverSize(javascript::Runtime* runtime, javascript::Object* prototype,
                                                float inlineSize, float blockSize)
        {
            RecordedObject* size =
                runtime->GetHeap().NewCell<RecordedObject>(runtime, prototype, &RecordedObject::ResizeSizeTag, 2);
            const javascript::Value made = javascript::Value::FromCell(size);
            size->values[0] = javascript::Value::Number(static_cast<double>(inlineSize));
            size->values[1] = javascript::Value::Number(static_cast<double>(blockSize));
            return made;
        }

        // The box size attributes are exposed as arrays, so even a single size is wrapped in one,
        // frozen so that script cannot alter it.
        javascript::Value FrozenArrayOfOne(javascript::Runtime* runtime, const javascript::Value& value)
        {
            core::Array<javascript::Value> values;
            values.PushBack(value);
            return MakeFrozenArray(runtime, values);
        }
    }

    // ---- RecordedObject

    RecordedObject::RecordedObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* kind,
                                   uint32_t slotCount)
        : javascript::Object(runtime, prototype)
    {
        // The tag's address is stored as the extension, and EntrySlotGetter later checks the
        // receiver against it. The const_cast satisfies the parameter type; the byte itself is
        // never written here.
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(kind));
        // Creates all the slots up front, holding undefined, so that code filling an entry can
        // assign by index and a slot it skips still reads as undefined.
        for (uint32_t i = 0; i < slotCount; ++i)
            values.PushBack(javascript::Value());
    }

    void RecordedObject::Trace(javascript::Visitor& visitor)
    {
        // The base class visits its own references first; values must be visited here because the
        // base knows nothing of them.
        javascript::Object::Trace(visitor);
        for (const javascript::Value& value : values)
            observer_bindings_impl::VisitObserverValue(visitor, value);
    }

    void RecordedObject::Clear() noexcept
    {
        javascript::Object::Clear();
        // Moves the values into a local, so the member is already empty when the old values are
        // destroyed at the end of the function. Anything that looks at this object during their
        // destruction finds no half-cleared array.
        core::Array<javascript::Value> doomed(static_cast<core::Array<javascript::Value>&&>(values));
        values = core::Array<javascript::Value>();
    }

    // ---- ResizeObserverObject

    ResizeObserverObject::ResizeObserverObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                               javascript::Realm* ownRealm, const javascript::Value& callbackValue,
                                               javascript::Realm* incumbent)
        : javascript::Object(runtime, prototype), realm(ownRealm), callback(callbackValue), incumbentRealm(incumbent)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    void ResizeObserverObject::Trace(javascript::Visitor& visitor)
    {
        // The two realms, the callback and the observed targets are the references this object
        // adds to its base. observedTargets is not visited, as its cells are the same ones reached
        // through observations; a new member that holds a cell needs a line here and in Clear.
        javascript::Object::Trace(visitor);
        if (realm.Get() != nullptr)
            visitor.VisitCell(realm.Get());
        if (incumbentRealm.Get() != nullptr)
            visitor.VisitCell(incumbentRealm.Get());
        observer_bindings_impl::VisitObserverValue(visitor, callback);
        for (const ResizeObservation& observation : observations)
            observer_bindings_impl::VisitObserverValue(visitor, observation.target);
    }

    void ResizeObserverObject::Clear() noexcept
    {
        javascript::Object::Clear();
        // Each reference is moved to a local and its member left empty before anything is
        // destroyed, since locals are destroyed only when the function ends. The target set is
        // cleared too, so it keeps no pointer to a cell whose observation is gone.
        javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(realm));
        javascript::Value doomedCallback(static_cast<javascript::Value&&>(callback));
        callback = javascript::Value();
        javascript::CellRef doomedIncumbent(static_cast<javascript::CellRef&&>(incumbentRealm));
        core::Array<ResizeObservation> doomed(static_cast<core::Array<ResizeObservation>&&>(observations));
        observations = core::Array<ResizeObservation>();
        observedTargets.Clear();
    }

    namespace
    {
        [[noreturn]] void ThrowConstructionError(javascript::Runtime* runtime, const char* interfaceName,
                                                 const char* reason)
        {
            core::String message;
            message.AppendView("Failed to construct '");
            message.AppendView(core::StringView(interfaceName));
            message.AppendView("': ");
            message.AppendView(core::StringView(reason));
            runtime->ThrowTypeError(message);
        }
    }

    ObserverConstruction BeginObserverConstruction(javascript::CallContext* context, const char* interfaceName,
                                                   uint32_t interfaceId)
    {
        // Checks run in a fixed order: called with new, then the argument count, then a callable
        // callback. The prototype is looked up last because that can run script through newTarget,
        // and a call with bad arguments should fail first.
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            ThrowConstructionError(runtime, interfaceName, "Please use the 'new' operator.");
        CheckArgumentCount(*context, 1, interfaceName, interfaceName);
        ObserverConstruction made;
        // Points at the call's own argument instead of copying it, so the returned struct must be
        // used before the native call ends.
        made.callback = context->Argument(0);
        if (!made.callback->IsObject() || !static_cast<javascript::Object*>(made.callback->AsCell())->IsCallable())
            ThrowConstructionError(runtime, interfaceName, "parameter 1 is not of type 'Function'.");
        // Used when newTarget does not supply an object as its prototype. A subclass normally
        // supplies its own, and its instances then inherit from that.
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, interfaceId);
        made.prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        // The incumbent realm is remembered now because the callback runs later from a task, when
        // the script that created the observer is no longer on the stack. Without a script runner,
        // or when it names no realm, the current realm stands in.
        if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
            made.incumbent = runner->GetIncumbentRealm();
        if (made.incumbent == nullptr)
            made.incumbent = runtime->CurrentRealm();
        return made;
    }

    void ResizeObserverConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // Creating an observer does not register it. It enters the registry with its first observe
        // call, so one that is never used is not visited by deliveries.
        const ObserverConstruction made =
            BeginObserverConstruction(context, "ResizeObserver", ObserverInterfaceId::ResizeObserver);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<ResizeObserverObject>(
            runtime, made.prototype.As<javascript::Object>(), runtime->CurrentRealm(), *made.callback, made.incumbent));
    }

    void DeliverResizeObservations(ScriptEngine& engine, ResizeObserverObject& observer)
    {
        using namespace observer_bindings_impl;
        javascript::Realm* realm = observer.realm.As<javascript::Realm>();
        ScriptWindow* window = ScriptEngine::WindowOfRealm(realm);
        javascript::Runtime* runtime = engine.GetRuntime();
        if (realm == nullptr || window == nullptr || runtime == nullptr)
            return;
        // Prototypes come from the window of the observer's own realm, so the entries belong to
        // the page that made the observer, even though the delivery task runs in the main page's
        // window.
        javascript::Object* entryPrototype = InterfacePrototype(*window, ObserverInterfaceId::ResizeObserverEntry);
        javascript::Object* sizePrototype = InterfacePrototype(*window, ObserverInterfaceId::ResizeObserverSize);
        javascript::Object* rectPrototype = InterfacePrototype(*window, DOMRectReadOnlyInterface);
        const javascript::CellRef entries = runtime->NewArray();
        bool any = false;
        // By index: measuring runs layout, never script, but the list is re-read each time all the same.
        for (uint64_t i = 0; i < observer.observations.Count(); ++i)
        {
            // A copy, so the target stays at hand for the entry whatever happens to the list while
            // the box is looked up.
            const javascript::Value target = observer.observations[i].target;
            dom::Node* node = NodeOfValue(target);
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                continue;
            layout::LayoutBox* box = engine.LayoutBoxForNode(node);
            // The index is tested again after the layout call, and the reference below is taken
            // only then. A reference taken earlier could dangle if the list had changed.
            if (i >= observer.observations.Count())
                break;
            ResizeObservation& observation = observer.observations[i];
            float w = 0, h = 0;
            layout::BoxSides padding;
            layout::BoxSides border;
            // Inline boxes match neither branch, so their width and height stay 0 and their
            // padding and border keep their defaults. An element without a box that is not drawn
            // by an svg host gets the same result.
            if (box != nullptr && box->kind != layout::BoxKind::Inline)
            {
                w = box->content.width;
                h = box->content.height;
                padding = box->padding;
                border = box->border;
            }
            else if (box == nullptr)
            {
                // An SVG element drawn by its svg element's render tree is as large as its
                // bounding box in its own user space, with neither padding nor border.
                Page* page = PageOfNode(engine, node);
                const layout::LayoutBox* host = page != nullptr ? SVGHostBox(*page, static_cast<dom::Element*>(node)) : nullptr;
                graphics::FloatRect bounds;
                if (host != nullptr && svg::ElementUserSpaceBounds(*host->replaced.svgPicture, static_cast<dom::Element*>(node),
                                                                   host->content.width, host->content.height, bounds))
                {
                    w = bounds.width;
                    h = bounds.height;
                }
            }
            // Border box size is content plus padding plus border on both sides. With a width of
            // 100, padding of 10 and a border of 2 on each side, borderInline is 4 + (20 + 100) =
            // 124.
            const float borderInline = (border.left + border.right) + ((padding.left + padding.right) + w);
            const float borderBlock = (border.bottom + border.top) + ((padding.bottom + padding.top) + h);
            // Only box 1 watches the border box; 0 and 2 both compare the content size. If padding
            // grows while the content stays 100 wide, a border-box observation goes from 124 to a
            // new value and reports, while a content-box one stays silent.
            const float observedInline = observation.box == 1 ? borderInline : w;
            const float observedBlock = observation.box == 1 ? borderBlock : h;
            // Exact float comparison: any difference counts as a change, and equal sizes produce
            // no entry.
            if (observedInline == observation.lastInlineSize && observedBlock == observation.lastBlockSize)
                continue;
            // Stored before the callback runs. If the callback resizes the element, the next
            // delivery compares against the size reported here and sees a new change.
            observation.lastInlineSize = observedInline;
            observation.lastBlockSize = observedBlock;
            RecordedObject* entry =
                runtime->GetHeap().NewCell<RecordedObject>(runtime, entryPrototype, &RecordedObject::ResizeEntryTag, 5);
            const javascript::Value entryValue = javascript::Value::FromCell(entry);
            entry->values[0] = target;
            // The rectangle's origin is the padding offset, not a page position. With padding of
            // 10 on the left and 5 at the top, a box of 100 by 40 content gives x 10, y 5, width
            // 100, height 40.
            entry->values[1] = javascript::Value::FromCell(
                NewDOMRectReadOnly(runtime, rectPrototype, layout::LayoutRect{padding.left, padding.top, w, h}));
            entry->values[2] =
                FrozenArrayOfOne(runtime, NewResizeObserverSize(runtime, sizePrototype, borderInline, borderBlock));
            entry->values[3] = FrozenArrayOfOne(runtime, NewResizeObserverSize(runtime, sizePrototype, w, h));
            entry->values[4] = FrozenArrayOfOne(runtime, NewResizeObserverSize(runtime, sizePrototype, w, h));
            entries.As<javascript::ArrayObject>()->Push(entryValue);
            any = true;
        }
        // The callback is never called with an empty list; a pass in which no size changed ends
        // here. The callback test also covers an observer that Clear has emptied.
        if (!any || !observer.callback.IsObject())
            return;
        const javascript::Value self = javascript::Value::FromCell(&observer);
        // Script receives the entries and the observer as arguments, and the observer is the this
        // value too.
        const javascript::Value arguments[2] = {javascript::Value::FromCell(entries.Get()), self};
        javascript::Completion completion;
        runtime->CallInRealm(completion, observer.callback, observer.incumbentRealm.As<javascript::Realm>(), self,
                             arguments, 2);
        // An exception is reported to a window rather than passed on, so DeliverAll goes on to the
        // next observer.
        if (completion.threw)
            engine.ReportException(completion.value, engine.CallbackReportWindow(observer.callback, window));
    }

    // ---- the registry

    void ObserverRegistry::Register(javascript::Object* observer)
    {
        // The list holds each observer once, which is why Unregister may stop at its first match.
        // Delivery is scheduled even for a listed observer, since it may have gained a target.
        bool listed = false;
        for (const javascript::CellRef& entry : m_observers)
            listed = listed || entry.Get() == observer;
        if (!listed)
            m_observers.PushBack(javascript::CellRef(observer));
        ScheduleDelivery();
    }

    void ObserverRegistry::Unregister(javascript::Object* observer) noexcept
    {
        for (uint64_t i = 0; i < m_observers.Count(); ++i)
            if (m_observers[i].Get() == observer)
            {
                // The reference is moved out first and dropped only on return, after RemoveAt has
                // finished. If this was the last reference, the observer is destroyed while the
                // list is already consistent.
                javascript::CellRef doomed(static_cast<javascript::CellRef&&>(m_observers[i]));
                m_observers.RemoveAt(i);
                return;
            }
    }

    void ObserverRegistry::ScheduleDelivery()
    {
        // At most one delivery task is pending, and it serves every listed observer. Ten observe
        // calls in a row therefore queue one task.
        if (m_scheduled || m_observers.IsEmpty())
            return;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        Page* top = m_engine.mainPage;
        // The task is queued on the main page's window, whichever page the observers belong to.
        // The early returns here and below leave m_scheduled false, so a later call can try again
        // once the page, its window and its realm are in place.
        if (runtime == nullptr || top == nullptr || !top->document)
            return;
        ScriptWindow* window = m_engine.FindWindowOfPage(top);
        // The window must still show the page's present document; otherwise the task would be
        // queued on a window left over from another one.
        if (window == nullptr || window->page == nullptr || window->page->document.Get() != top->document.Get() ||
            window->realm.Get() == nullptr)
            return;
        m_scheduled = true;
        m_scheduledWindow = window;
        // The native function is created inside this scope so that it belongs to the window's
        // realm instead of whichever realm happens to be current.
        javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
        const javascript::CellRef function =
            runtime->NewNativeFunction("", &observer_bindings_impl::DeliveryTaskCallback, 0, &m_engine);
        m_engine.QueueCallback(window, javascript::Value::FromCell(function.Get()), nullptr, 0, 0, false, false);
    }

    void ObserverRegistry::DeliverAll()
    {
        // Cleared before any callback runs, so that an observe call made inside one can queue a
        // fresh task. Cleared afterwards, the flag would block that request.
        m_scheduled = false;
        m_scheduledWindow = nullptr;
        // Iterates over a copy because callbacks may register or unregister observers, which
        // changes m_observers. An observer added during the pass waits for the next task; a
        // ResizeObserver disconnected during it is still visited, but its empty list yields no
        // entries and no call.
        const core::Array<javascript::CellRef> pass(m_observers);
        for (const javascript::CellRef& entry : pass)
        {
            javascript::Object* object = entry.As<javascript::Object>();
            if (object == nullptr)
                continue;
            // The extension address tells which class the object is, and the static_cast is valid
            // only after that comparison. An object with any other tag is passed over.
            if (object->Extension() == &ResizeObserverObject::ClassTag)
                DeliverResizeObservations(m_engine, *static_cast<ResizeObserverObject*>(object));
            else if (object->Extension() == &IntersectionObserverObject::ClassTag)
                DeliverIntersectionObservations(m_engine, *static_cast<IntersectionObserverObject*>(object));
        }
    }

    // Removes the observers that belong to one window, or all of them when window is null. The
    // list is compacted in place, keeping the order of those that stay.
    void ObserverRegistry::Drop(const ScriptWindow* window) noexcept
    {
        // If the flag stayed set after its task was gone, ScheduleDelivery would return early from
        // then on and no observer would be served.
        if (window == nullptr || window == m_scheduledWindow)
        {
            // The queued task goes with that window's tasks (or with the engine).
            m_scheduled = false;
            m_scheduledWindow = nullptr;
        }
        // Collects the dropped references so that they are released at the end of the function,
        // after the list has been compacted and trimmed, not in the middle of the loop.
        core::Array<javascript::CellRef> doomed;
        uint64_t kept = 0;
        for (uint64_t i = 0; i < m_observers.Count(); ++i)
        {
            javascript::CellRef& entry = m_observers[i];
            const javascript::CellRef* ownRealm = nullptr;
            if (javascript::Object* object = entry.As<javascript::Object>())
            {
                if (object->Extension() == &ResizeObserverObject::ClassTag)
                    ownRealm = &static_cast<ResizeObserverObject*>(object)->realm;
                else if (object->Extension() == &IntersectionObserverObject::ClassTag)
                    ownRealm = &static_cast<IntersectionObserverObject*>(object)->realm;
            }
            const ScriptWindow* owner =
                ownRealm != nullptr ? ScriptEngine::WindowOfRealm(ownRealm->As<javascript::Realm>()) : nullptr;
            // An observer whose window can no longer be found is dropped as well, whichever window
            // was asked for, since its delivery would return without doing anything.
            if (window == nullptr || owner == nullptr || owner == window)
                doomed.PushBack(static_cast<javascript::CellRef&&>(entry));
            else if (kept != i)
                m_observers[kept++] = static_cast<javascript::CellRef&&>(entry);
            else
                ++kept;
        }
        // Cuts off the emptied tail. In the example above the count goes from 3 to 2.
        while (m_observers.Count() > kept)
            m_observers.RemoveAt(m_observers.Count() - 1);
    }

    // ---- the engine's side

    void ScriptEngine::ObserverRegistryDelete::operator()(ObserverRegistry* registry) const noexcept
    {
        delete registry;
    }

    void ScriptEngine::ScheduleObserverDelivery()
    {
        if (observerRegistry && !observerRegistry->IsEmpty())
            observerRegistry->ScheduleDelivery();
    }

    void ScriptEngine::DropObservers(const Page* page) noexcept
    {
        if (!observerRegistry)
            return;
        // A null page means every page, and Drop takes a null window the same way. A page that has
        // no window must not be turned into a null window, as that would drop the observers of all
        // other pages; it is ignored instead.
        if (page == nullptr)
        {
            observerRegistry->Drop(nullptr);
            return;
        }
        if (const Window* window = FindWindowOfPage(page))
            observerRegistry->Drop(window);
    }

    // ---- install

    void InstallObserverInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace observer_bindings_impl;
        // InterfacePrototype may give null here, in which case the methods are skipped;
        // DefineEntryAccessors makes the same test for the entry prototypes.
        if (javascript::Object* resize = InterfacePrototype(window, ObserverInterfaceId::ResizeObserver))
        {
            DefineMethod(runtime, resize, "observe", &ResizeObserveMethod, 1);
            DefineMethod(runtime, resize, "unobserve", &ResizeUnobserveMethod, 1);
            DefineMethod(runtime, resize, "disconnect", &ResizeDisconnectMethod, 0);
        }
        // The count must equal the number of rows in the table, here and in the two calls below.
        // Too small a number would leave attributes out, and too large a one would read past the
        // array.
        DefineEntryAccessors(runtime, InterfacePrototype(window, ObserverInterfaceId::ResizeObserverEntry),
                             ResizeEntryRows, 5);
        DefineEntryAccessors(runtime, InterfacePrototype(window, ObserverInterfaceId::ResizeObserverSize),
                             ResizeSizeRows, 2);
        DefineIntersectionObserverMembers(runtime, InterfacePrototype(window, ObserverInterfaceId::IntersectionObserver));
        DefineEntryAccessors(runtime, InterfacePrototype(window, ObserverInterfaceId::IntersectionObserverEntry),
                             IntersectionEntryRows, 8);
    }
}
