// matchMedia and MediaQueryList: a parsed media query list bound to its window, answering whether
// it matches the window's page now, and firing "change" when a viewport resize flips the answer
// of a list that has listeners.

#include "browser/Page.h"
#include "browser/css/MediaQuery.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "core/String.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace media_query_lists
    {
        namespace
        {
            // Selects the interface whose prototype matchMedia gives its lists and on which
            // DefineMatchMedia installs the members; both must use the same number, or the lists
            // would have no media or matches.
            constexpr uint32_t MediaQueryListInterface = 147;
            // The constructor stores this in the base class's targetKind, and AsMediaQueryList
            // compares it before its cast. Another event target class using the same value would
            // be cast to the wrong type.
            constexpr uint8_t MediaQueryListTargetKind = 2;
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            bool IsTrimmed(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            class MediaQueryListObject final : public EventTargetObject
            {
            public:
                // The list belongs to the realm that is current when it is made; OwnerWindow goes
                // by that realm later, whichever realm the caller of a member comes from.
                MediaQueryListObject(javascript::Runtime* runtime, javascript::Object* prototype, core::StringView text)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), MediaQueryListTargetKind),
                      media(text), query(css::MediaQueryList::Parse(text))
                {
                }

                core::StringView ClassName() override { return "MediaQueryList"; }

                // The window the list belongs to, or null once that realm has no window.
                ScriptWindow* OwnerWindow() const
                {
                    const javascript::Realm* record = realm.As<javascript::Realm>();
                    return record != nullptr ? ScriptEngine::WindowOfRealm(record) : nullptr;
                }

                // The trimmed argument of matchMedia as written, not a serialisation of the parsed
                // query. The media getter and the change event both give this text.
                core::String media;
                css::MediaQueryList query;
                // The answer at creation or at the last reported change. The matches getter leaves
                // it alone, so a script reading matches between a resize and the check does not
                // swallow the event.
                bool lastMatches = false;
            };

            // Null for an object that is no event target and for an event target of another kind,
            // so the map of all listeners can be filtered with it.
            MediaQueryListObject* AsMediaQueryList(javascript::Object* object) noexcept
            {
                EventTargetObject* target = AsEventTargetObject(object);
                return target != nullptr && target->targetKind == MediaQueryListTargetKind
                           ? static_cast<MediaQueryListObject*>(target)
                           : nullptr;
            }

            // The members dereference the result without a test, which relies on ThrowTypeError
            // leaving by an exception.
            MediaQueryListObject* ReceiverList(const javascript::CallContext& context)
            {
                const javascript::Value& receiver = *context.thisValue;
                MediaQueryListObject* list =
                    receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object
                        ? AsMediaQueryList(static_cast<javascript::Object*>(receiver.AsCell()))
                        : nullptr;
                if (list == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return list;
            }

            // Nothing is cached: the viewport and pixel ratio are read from the page at each call,
            // and the other members of the environment keep their defaults.
            bool Evaluate(const MediaQueryListObject& list, Page& page)
            {
                css::MediaEnvironment environment;
                environment.width = page.viewportWidth;
                environment.height = page.viewportHeight;
                environment.devicePixelRatio = page.DevicePixelRatio();
                return list.query.Matches(&environment);
            }

            void MatchMediaMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CheckGlobalReceiver(*context);
                CheckArgumentCount(*context, 1, "matchMedia", "Window");
                const core::String text = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                // Both pointers run inside text, which therefore has to stay alive until the list
                // has been made from them.
                const char* begin = text.View().Begin();
                const char* end = text.View().End();
                while (begin != end && IsTrimmed(*begin))
                    ++begin;
                // Comparing with begin stops this loop on a text of blanks alone, which leaves an
                // empty view. For example " (width: 1px)\n" becomes "(width: 1px)".
                while (end != begin && IsTrimmed(end[-1]))
                    --end;
                javascript::Object* prototype = CurrentInterfacePrototype(runtime, MediaQueryListInterface);
                MediaQueryListObject* list = runtime->GetHeap().NewCell<MediaQueryListObject>(
                    runtime, prototype, core::StringView(begin, end));
                *out = javascript::Value::FromCell(list);
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                // The starting answer is what the first resize is compared with, so a list that
                // matches from the start fires nothing until it stops matching. Without a page it
                // stays false, as matches reads then.
                if (window.page != nullptr)
                    list->lastMatches = Evaluate(*list, *window.page);
            }

            void MediaGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ReceiverList(*context)->media.View());
            }

            // Worked out afresh from the page, so the value is right even before a resize has been
            // reported. A list whose window or page is gone reads false.
            void MatchesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const MediaQueryListObject* list = ReceiverList(*context);
                const ScriptWindow* window = list->OwnerWindow();
                *out = javascript::Value::Boolean(window != nullptr && window->page != nullptr &&
                                                  Evaluate(*list, *window->page));
            }

            // Registers an ordinary "change" listener with the engine, which is how
            // CheckMediaQueries finds the list. A callback that is no object is ignored without an
            // exception.
            void AddListenerMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaQueryListObject* list = ReceiverList(*context);
                const javascript::Value& callback = *context->Argument(0);
                if (callback.IsObject())
                    EngineOfRuntime(context->runtime).AddEventListener(list, "change", callback, false, false, false);
                *out = javascript::Value();
            }

            void RemoveListenerMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaQueryListObject* list = ReceiverList(*context);
                const javascript::Value& callback = *context->Argument(0);
                if (callback.IsObject())
                    EngineOfRuntime(context->runtime).RemoveEventListener(list, "change", callback, false);
                *out = javascript::Value();
            }
        }
    }

    // The comparison is made now but the event is fired later from a task. Two flips before the
    // tasks run queue two events, each with the answer of its own moment.
    void ReportMediaQueryChange(ScriptEngine& engine, ScriptWindow& window, javascript::Object* object)
    {
        using namespace media_query_lists;
        MediaQueryListObject* list = AsMediaQueryList(object);
        if (list == nullptr || window.page == nullptr)
            return;
        const bool matches = Evaluate(*list, *window.page);
        if (matches == list->lastMatches)
            return;
        // Stored before the task is queued: a further check with the same answer then returns
        // above and queues no second event.
        list->lastMatches = matches;
        const javascript::CellRef held(list);
        ScriptEngine* owner = &engine;
        ScriptWindow* target = &window;
        // The address alone does not identify the window, since a new one may be made where an old
        // one was freed; the id tells the two apart.
        const uint64_t windowId = window.id;
        engine.QueueTask(&window, [owner, target, held, matches, windowId]() {
            MediaQueryListObject* changed = static_cast<MediaQueryListObject*>(held.As<javascript::Object>());
            // The window is found again among the engine's before it is touched: it may be gone.
            bool listed = false;
            for (const core::Ptr<ScriptWindow>& window : owner->PageWindows())
                listed = listed || window.Get() == target;
            // The order counts: target is read only after listed has shown that the address still
            // belongs to one of the engine's windows.
            if (changed == nullptr || !listed || target->id != windowId || !owner->IsLiveWindow(*target))
                return;
            javascript::Value event =
                owner->MakeEventObject(*target, EventKind::MediaQueryListEvent, "change", false, false);
            EventObject* record = AsEventObject(event);
            record->record.isTrusted = true;
            // For this kind of event the record's newValue carries the media text.
            record->record.newValue = StringValue(owner->GetRuntime(), changed->media.View());
            record->record.matches = matches;
            owner->DispatchEvent(changed, record);
        });
    }

    void ScriptEngine::CheckMediaQueries(Window& window)
    {
        using namespace media_query_lists;
        Page* page = window.page;
        if (window.IsWorker() || page == nullptr || !m_runtime)
            return;
        // secondSize holds the viewport of the last check, so calls without a resize end here
        // before the listener map is walked.
        if (window.secondSize[0] == page->viewportWidth && window.secondSize[1] == page->viewportHeight)
            return;
        window.secondSize[0] = page->viewportWidth;
        window.secondSize[1] = page->viewportHeight;
        // A list to check, with the id of its earliest remaining listener, which decides the order
        // of reporting.
        struct Candidate
        {
            uint32_t firstListener;
            javascript::CellRef list;
        };
        // The lists are gathered first and reported after the walk, so nothing done while
        // reporting can disturb the iteration over the listener map.
        core::Array<Candidate> candidates;
        for (const auto& entry : m_listenersByTarget)
        {
            MediaQueryListObject* list = AsMediaQueryList(entry.key);
            // The emptiness test has to come before entry.value[0] is read below. Lists of other
            // windows wait for the check of their own window.
            if (list == nullptr || entry.value.IsEmpty() || list->OwnerWindow() != &window)
                continue;
            const Candidate candidate{entry.value[0]->id, javascript::CellRef(list)};
            uint64_t at = candidates.Count();
            // An insertion sort by listener id, since the map's order says nothing about age. Ids
            // met as 7, 3, 5 end up as 3, 5, 7, and the events are queued in that order.
            while (at > 0 && candidates[at - 1].firstListener > candidate.firstListener)
                --at;
            candidates.Insert(at, candidate);
        }
        for (const Candidate& candidate : candidates)
            ReportMediaQueryChange(*this, window, candidate.list.As<javascript::Object>());
    }

    // Both accessors get a null setter and are read-only to scripts. matchMedia itself goes on the
    // global object, before the prototype is looked up.
    void view_bindings::DefineMatchMedia(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace media_query_lists;
        DefineMethod(runtime, window.GlobalObject(), "matchMedia", &MatchMediaMethod, 1);
        javascript::Object* prototype = InterfacePrototype(window, MediaQueryListInterface);
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "media", &MediaGetter, nullptr, Accessor, nullptr);
        runtime->DefineNativeAccessor(prototype, "matches", &MatchesGetter, nullptr, Accessor, nullptr);
        DefineMethod(runtime, prototype, "addListener", &AddListenerMethod, 1);
        DefineMethod(runtime, prototype, "removeListener", &RemoveListenerMethod, 1);
    }
}
