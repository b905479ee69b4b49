// window.history: the same-document entries of the shown document, edited by pushState and
// replaceState and walked by back, forward and go in tasks of their own.

#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/window/HistoryBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/LocationBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace history_impl
    {
        constexpr uint32_t HistoryInterfaceId = 148;
        constexpr uint8_t PopStateEventKind = 8;
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        void EnsureHistoryEntries(ScriptWindow& window)
        {
            if (!window.historyEntries.IsEmpty())
                return;
            ScriptWindow::HistoryEntry first;
            first.url = window.page != nullptr ? window.page->DocumentURL() : core::String();
            first.state = javascript::Value::Null();
            window.historyEntries.PushBack(static_cast<ScriptWindow::HistoryEntry&&>(first));
            window.historyIndex = 0;
        }

        ScriptWindow& HistoryWindowOfReceiver(const javascript::CallContext& context)
        {
            ScriptEngine& engine = EngineOfRuntime(context.runtime);
            const javascript::Value& receiver = *context.thisValue;
            ScriptWindow* found = nullptr;
            if (receiver.IsObject())
                for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                    if (window->history.Get() == receiver.AsCell())
                        found = window.Get();
            if (found == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            // A replaced window, and the window of a frame taken out of its parent's document,
            // are no longer fully active.
            if (!engine.IsLiveWindow(*found))
                ThrowDOMException(context.runtime, "SecurityError",
                                  "May not use a History object associated with a Document that is not fully active");
            EnsureHistoryEntries(*found);
            return *found;
        }

        // The document's address changes without a load; the top page's handler hears of it.
        void ChangeDocumentURL(Page& page, core::StringView url)
        {
            page.SetURL(url);
            Page* top = page.TopPage();
            if (top->navigationHandler != nullptr)
                top->navigationHandler->AddressChanged(page, url);
        }

        // A new or replacing same-document entry. Only the top page's is the handler's: a frame's
        // entries are its own page's business, as its fragment moves are.
        void EnterDocumentURL(Page& page, core::StringView url, bool replace)
        {
            page.SetURL(url);
            if (page.IsTopPage() && page.navigationHandler != nullptr)
                page.navigationHandler->SameDocumentEntry(page, url, replace);
        }

        // The entry being left keeps the viewport's position for a traversal back to it.
        void SaveScrollPosition(ScriptWindow& window)
        {
            if (window.page == nullptr || window.historyIndex >= window.historyEntries.Count())
                return;
            ScriptWindow::HistoryEntry& current = window.historyEntries[window.historyIndex];
            current.scrollSaved = true;
            current.scrollX = window.page->scrollX;
            current.scrollY = window.page->scrollY;
        }

        void AddEntry(ScriptWindow& window, core::StringView url, const javascript::Value& state, bool replace)
        {
            if (replace)
            {
                ScriptWindow::HistoryEntry& current = window.historyEntries[window.historyIndex];
                current.url = core::String(url);
                current.state = state;
                return;
            }
            SaveScrollPosition(window);
            while (window.historyEntries.Count() > window.historyIndex + 1)
                window.historyEntries.RemoveAt(window.historyEntries.Count() - 1);
            if (window.historyEntries.Count() >= HistoryEntryLimit)
                window.historyEntries.RemoveAt(0);
            window.historyEntries.PushBack(ScriptWindow::HistoryEntry{core::String(url), state});
            window.historyIndex = window.historyEntries.Count() - 1;
        }

        void FirePopState(ScriptEngine& engine, ScriptWindow& window, const javascript::Value& state)
        {
            const javascript::Value event = engine.MakeEventObject(window, PopStateEventKind, "popstate", false, false);
            EventObject* popstate = static_cast<EventObject*>(event.AsCell());
            popstate->record.isTrusted = true;
            popstate->record.payload = state;
            engine.DispatchEvent(window.GlobalObject(), popstate);
        }

        void TraverseHistory(ScriptEngine& engine, ScriptWindow& window, int64_t target)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            if (runtime == nullptr || window.page == nullptr)
                return;
            EnsureHistoryEntries(window);
            if (target < 0 || static_cast<uint64_t>(target) >= window.historyEntries.Count())
                return;
            const core::String oldURL = window.page->DocumentURL();
            SaveScrollPosition(window);
            window.historyIndex = static_cast<uint64_t>(target);
            const ScriptWindow::HistoryEntry& entry = window.historyEntries[window.historyIndex];
            const core::String newURL = entry.url;
            const javascript::Value state = entry.state;
            const bool saved = entry.scrollSaved;
            const core::Vector2<float> place{entry.scrollX, entry.scrollY};
            const bool manual = window.scrollRestorationManual;
            Page* page = window.page;
            ChangeDocumentURL(*page, newURL.View());

            // popstate first, while the view is where the traversal found it; the entry's place is
            // restored after it, and hashchange is queued last.
            FirePopState(engine, window, state);
            if (window.page != page)
                return;
            // With manual restoration the page keeps its place itself: nothing scrolls, to a
            // fragment or not. The target follows the entry's fragment whatever scrolls.
            bool fragment = false;
            for (char c : newURL.View())
                fragment = fragment || c == '#';
            if (!manual && saved)
            {
                // Back where the entry was left, as laid out now (clamped to the document).
                engine.UpdateLayout(page);
                if (window.page == page)
                {
                    page->ScrollTo(place);
                    // The focus goes to the entry's target as the move to its fragment sent it.
                    page->FocusFragmentTarget(page->TargetURLFragment());
                }
            }
            // Without a saved place, an entry with a fragment shows it, as a move to that
            // fragment would.
            else if (!manual && fragment && !oldURL.View().Equals(newURL.View()))
            {
                engine.UpdateLayout(page);
                if (window.page == page)
                    page->ScrollToURLFragment();
            }
            else
                page->TargetURLFragment();
            if (window.page != page)
                return;

            URL before;
            URL after;
            if (URL::Parse(oldURL.View(), nullptr, &before) && URL::Parse(newURL.View(), nullptr, &after) &&
                before.Serialize(true).View() == after.Serialize(true).View() &&
                before.Serialize().View() != after.Serialize().View())
                FireHashChangeEvent(engine, window, oldURL, newURL);
        }

        void HistoryGo(const javascript::CallContext& context, ScriptWindow& window, int32_t delta)
        {
            if (delta == 0)
            {
                window.page->Reload();
                return;
            }
            GoInHistory(EngineOfRuntime(context.runtime), window, delta);
        }

        void LengthGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(static_cast<double>(HistoryWindowOfReceiver(*context).historyEntries.Count()));
        }

        void StateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = HistoryWindowOfReceiver(*context);
            *out = window.historyEntries[window.historyIndex].state;
        }

        void ScrollRestorationGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, HistoryWindowOfReceiver(*context).scrollRestorationManual ? "manual" : "auto");
        }

        void ScrollRestorationSetter(javascript::Value*, javascript::CallContext* context)
        {
            ScriptWindow& window = HistoryWindowOfReceiver(*context);
            const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            if (text.View() == core::StringView("auto"))
                window.scrollRestorationManual = false;
            else if (text.View() == core::StringView("manual"))
                window.scrollRestorationManual = true;
        }

        void GoMethod(javascript::Value*, javascript::CallContext* context)
        {
            ScriptWindow& window = HistoryWindowOfReceiver(*context);
            int32_t delta = 0;
            if (context->count > 0 && !context->arguments[0].IsUndefined())
                delta = static_cast<int32_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, context->arguments[0])));
            HistoryGo(*context, window, delta);
        }

        void BackMethod(javascript::Value*, javascript::CallContext* context)
        {
            HistoryGo(*context, HistoryWindowOfReceiver(*context), -1);
        }

        void ForwardMethod(javascript::Value*, javascript::CallContext* context)
        {
            HistoryGo(*context, HistoryWindowOfReceiver(*context), 1);
        }

        [[noreturn]] void ThrowStateURLError(javascript::Runtime* runtime, core::StringView operation,
                                             core::StringView url, core::StringView origin)
        {
            ThrowDOMException(runtime, "SecurityError",
                              core::FormatToString("Failed to execute '{0}' on 'History': A history state object with "
                                                   "URL '{1}' cannot be created in a document with origin '{2}'.",
                                                   operation, url, origin)
                                  .View());
        }

        bool SameOriginParts(const URL& a, const URL& b)
        {
            return a.scheme.View() == b.scheme.View() && a.username.View() == b.username.View() &&
                   a.password.View() == b.password.View() && a.host.HasValue() == b.host.HasValue() &&
                   (!a.host.HasValue() || a.host->View() == b.host->View()) && a.port.HasValue() == b.port.HasValue() &&
                   (!a.port.HasValue() || *a.port == *b.port);
        }

        // Whether a document at the one address may take the other: an HTTP(S) document may change
        // its path and query, any other (file:, data:, blob:, about:) only its fragment, so that no
        // such document passes itself off under another address of its origin.
        bool MayRewriteTo(const URL& target, const URL& document)
        {
            if (!SameOriginParts(target, document))
                return false;
            if (target.scheme.View() == "http" || target.scheme.View() == "https")
                return true;
            return target.Serialize(true).View() == document.Serialize(true).View();
        }

        // The state in its stored form, read back into the window's realm: a copy that nothing the
        // script does later reaches, measured against the limit.
        javascript::Value StoreState(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                     const javascript::Value& state)
        {
            javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
            core::Array<uint8_t> bytes;
            StorageSerializer writer(&engine, runtime, bytes);
            writer.WriteValue(state);
            if (bytes.Count() > HistoryStateLimit)
                ThrowDOMException(runtime, "DataCloneError",
                                  core::FormatToString("The history state is too large to be stored: {0} bytes are more "
                                                       "than the {1} bytes a state may take.",
                                                       bytes.Count(), HistoryStateLimit)
                                      .View());
            javascript::Value copy;
            if (!ReadStoredValue(&engine, runtime, bytes.Data(), bytes.Count(), copy))
                ThrowDOMException(runtime, "DataCloneError", "The history state could not be stored.");
            return copy;
        }

        void PushOrReplaceState(javascript::CallContext* context, bool replace, const char* operation)
        {
            javascript::Runtime* runtime = context->runtime;
            ScriptWindow& window = HistoryWindowOfReceiver(*context);
            CheckArgumentCount(*context, 2, operation, "History");
            ScriptEngine& engine = EngineOfRuntime(runtime);
            const javascript::Value state = StoreState(engine, runtime, window, context->arguments[0]);
            Page& page = *window.page;
            core::String newURL = page.DocumentURL();
            if (context->count > 2 && !context->arguments[2].IsNullish())
            {
                const core::String text = javascript::ToString(runtime, context->arguments[2])->ToUtf8();
                URL base;
                const bool baseParsed = URL::Parse(page.ResolveURL(core::StringView()).View(), nullptr, &base);
                URL parsed;
                if (!URL::Parse(text.View(), baseParsed ? &base : nullptr, &parsed))
                    ThrowStateURLError(runtime, operation, text.View(),
                                       baseParsed ? base.SerializeOrigin().View() : core::StringView("null"));
                // An address whose document address does not parse has no origin to compare with: it
                // is refused rather than let through unchecked.
                URL document;
                if (!URL::Parse(page.DocumentURL().View(), nullptr, &document))
                    ThrowStateURLError(runtime, operation, parsed.Serialize().View(), "null");
                if (!MayRewriteTo(parsed, document))
                    ThrowStateURLError(runtime, operation, parsed.Serialize().View(), document.SerializeOrigin().View());
                newURL = parsed.Serialize();
            }
            AddEntry(window, newURL.View(), state, replace);
            EnterDocumentURL(page, newURL.View(), replace);
        }

        void PushStateMethod(javascript::Value*, javascript::CallContext* context)
        {
            PushOrReplaceState(context, false, "pushState");
        }

        void ReplaceStateMethod(javascript::Value*, javascript::CallContext* context)
        {
            PushOrReplaceState(context, true, "replaceState");
        }

        void HistoryGetter(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* history = WindowOfReceiver(*context).history.As<javascript::Object>();
            *out = history != nullptr ? javascript::Value::FromCell(history) : javascript::Value::Null();
        }

        void PopStateStateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, PopStateEventKind);
            *out = record.payload.IsUndefined() ? javascript::Value::Null() : record.payload;
        }
    }

    void NavigateToFragmentEntry(ScriptEngine& engine, ScriptWindow& window, core::StringView address, bool replace)
    {
        using namespace history_impl;
        if (window.page == nullptr)
            return;
        // The first entry is the document's address before the move.
        EnsureHistoryEntries(window);
        AddEntry(window, address, javascript::Value::Null(), replace);
        Page* page = window.page;
        const core::String oldURL = page->DocumentURL();
        const bool moved = !oldURL.View().Equals(address);
        // The history step first: the URL, then popstate while the view is still where the move
        // found it; the scroll to the fragment after, and the hashchange in a task after that.
        if (moved)
        {
            page->SetURL(address);
            FirePopState(engine, window, javascript::Value::Null());
            if (window.page != page)
                return;
        }
        engine.FragmentNavigated(*page, oldURL.View(), address);
        // A frame's move is its own page's business, as its other fragment moves are.
        if (window.page == page && page->IsTopPage() && page->navigationHandler != nullptr)
            page->navigationHandler->SameDocumentEntry(*page, address, replace);
    }

    bool HasHistoryEntryAt(ScriptWindow& window, int64_t delta)
    {
        // A history nothing has made yet holds the document's one entry.
        if (window.historyEntries.IsEmpty())
            return delta == 0;
        const int64_t target = static_cast<int64_t>(window.historyIndex) + delta;
        return target >= 0 && static_cast<uint64_t>(target) < window.historyEntries.Count();
    }

    void GoInHistory(ScriptEngine& engine, ScriptWindow& window, int64_t delta)
    {
        if (delta == 0)
            return;
        ScriptWindow* held = &window;
        // A task of the window: it goes with the window's other tasks when the window closes. The
        // entry is counted from where the earlier moves went, when the task runs.
        engine.QueueTask(held, [&engine, held, delta]() {
            history_impl::TraverseHistory(engine, *held, static_cast<int64_t>(held->historyIndex) + delta);
        });
    }

    void InstallHistory(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace history_impl;
        if (javascript::Object* popstate = InterfacePrototype(window, EventInterfaceId(PopStateEventKind)))
            runtime->DefineNativeAccessor(popstate, "state", &PopStateStateGetter, nullptr, history_impl::Getter,
                                          nullptr);
        javascript::Object* prototype = InterfacePrototype(window, HistoryInterfaceId);
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "length", &LengthGetter, nullptr, history_impl::Getter, nullptr);
        runtime->DefineNativeAccessor(prototype, "scrollRestoration", &ScrollRestorationGetter,
                                      &ScrollRestorationSetter, history_impl::Getter, nullptr);
        runtime->DefineNativeAccessor(prototype, "state", &StateGetter, nullptr, history_impl::Getter, nullptr);
        DefineMethod(runtime, prototype, "go", &GoMethod, 0);
        DefineMethod(runtime, prototype, "back", &BackMethod, 0);
        DefineMethod(runtime, prototype, "forward", &ForwardMethod, 0);
        DefineMethod(runtime, prototype, "pushState", &PushStateMethod, 2);
        DefineMethod(runtime, prototype, "replaceState", &ReplaceStateMethod, 2);
        window.history = javascript::CellRef(javascript::Object::New(runtime, prototype));
        runtime->DefineNativeAccessor(window.GlobalObject(), "history", &HistoryGetter, nullptr, history_impl::Getter,
                                      nullptr);
    }
}
