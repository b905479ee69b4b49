/*
 * Gives page script its way to open, reuse and close windows, and to read or cut the link to an
 * opener. Opening turns the feature text into a map, resolves the URL and then either picks an
 * existing page by target name or asks the navigation handler of the source's top page for a new
 * one. Pages refer to each other through handles whose page pointer can be null, so every use
 * through a handle tests it first. Closing is split: a flag set at once, and a queued task that
 * does the work. Installation on the global comes last and ties the native functions to their
 * names.
 */
#include "browser/scripting/window/WindowOpening.h"

#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        bool IsAsciiWhitespace(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
        bool IsFeatureSeparator(char c) noexcept { return IsAsciiWhitespace(c) || c == '=' || c == ','; }
        // Only A to Z move, by 32: 'Q' (81) becomes 'q' (113). Bytes of multi-byte UTF-8
        // characters pass unchanged.
        char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

        bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
        {
            // Equal lengths are required first, since the loop below indexes both views by the
            // length of a.
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
                if (AsciiLower(a.Begin()[i]) != AsciiLower(b.Begin()[i]))
                    return false;
            return true;
        }

        // The HTML standard's "familiar with": the same origin; a frame and its own top page; a page
        // and an opened window whose opener (followed up the chain) it is familiar with; a frame one
        // of whose ancestors is of the caller's origin.
        bool IsFamiliarWith(Page& source, Page& target)
        {
            // An opener chain may loop (each window naming the other): a bound on the hops ends it.
            constexpr int OpenerHopLimit = 64;
            Page* candidate = &target;
            for (int hop = 0; candidate != nullptr && hop < OpenerHopLimit; ++hop)
            {
                // Tested anew for each candidate, so a target passes when any window up its opener
                // chain qualifies: a popup opened by a popup of the source's origin is still
                // familiar.
                if (IsSameOriginWithFrameOrAncestor(source, *candidate))
                    return true;
                if (source.parent != nullptr && source.TopPage() == candidate)
                    return true;
                // Only a top page leads on to its opener. A nested frame that failed the tests
                // above ends the walk.
                if (candidate->parent != nullptr)
                    return false;
                // A missing handle and a handle whose page has gone both give null, which ends the
                // loop with false.
                candidate = candidate->openerHandle ? candidate->openerHandle->page : nullptr;
            }
            return false;
        }

        core::String LowerCopy(const char* begin, const char* end)
        {
            return core::String(core::StringView(begin, end)).ToLowerAscii();
        }

        // A feature that is absent reads as false.
        bool FeatureFlag(const WindowFeatures& features, core::StringView name)
        {
            const core::String* value = features.Find(name);
            return value != nullptr && ParseBooleanFeature(value->View());
        }

        // Null for a null realm, a worker's realm and a window without a page, so the caller can
        // fall through to its next choice of source with a plain null test.
        ScriptWindow* PageWindowOfRealm(javascript::Realm* realm) noexcept
        {
            ScriptWindow* window = realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
            return window != nullptr && !window->IsWorker() && window->page != nullptr ? window : nullptr;
        }

        // Script must see null, not undefined or another value, when the engine has no proxy
        // object for the page.
        javascript::Value ProxyOrNull(ScriptEngine& engine, Page* page)
        {
            const javascript::Value proxy = engine.GetWindowProxy(page);
            return proxy.IsObject() ? proxy : javascript::Value::Null();
        }

        void WindowOpen(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            ScriptEngine& engine = EngineOfRuntime(runtime);
            *out = javascript::Value::Null();
            // While a beforeunload event is being handled the call does nothing and gives null.
            // This comes before the receiver check and the argument conversions, so neither can
            // throw or run script then.
            if (engine.beforeunloadDepth != 0)
                return;
            ScriptWindow& receiver = WindowOfReceiver(*context);
            // The window the call entered through is the source: it decides the base URL, the
            // referrer and whose activation is spent.
            ScriptWindow* source = PageWindowOfRealm(runtime->EntryRealm());
            // Three choices in order: the entry realm's window, the current realm's, the receiver.
            // The first two are known to have a page; the receiver may have none, hence the null
            // test on its page below.
            if (source == nullptr)
                source = PageWindowOfRealm(runtime->CurrentRealm());
            if (source == nullptr)
                source = &receiver;
            Page* sourcePage = source->page;
            if (sourcePage == nullptr)
                return;

            const javascript::Value& urlArgument = *context->Argument(0);
            const javascript::Value& targetArgument = *context->Argument(1);
            const javascript::Value& featuresArgument = *context->Argument(2);
            // The conversions can run script through toString, so they stay in argument order:
            // URL, target, features. Undefined is tested beforehand because ToString would turn it
            // into the text "undefined"; null does become "null".
            const core::String url =
                urlArgument.IsUndefined() ? core::String() : javascript::ToString(runtime, urlArgument)->ToUtf8();
            core::String target = targetArgument.IsUndefined() ? core::String("_blank")
                                                               : javascript::ToString(runtime, targetArgument)->ToUtf8();
            const core::String featureText =
                featuresArgument.IsUndefined() ? core::String() : javascript::ToString(runtime, featuresArgument)->ToUtf8();

            WindowFeatures features = TokenizeWindowFeatures(featureText.View());
            // An explicit empty target means the same as an omitted one.
            if (target.IsEmpty())
                target = core::String("_blank");
            bool noopener = false;
            bool noreferrer = false;
            // The flag is read before the entry is removed, as the pointer refers into the map.
            // Removal matters for the popup decision later: with "noopener" alone the map ends up
            // empty and no popup is requested, whereas a leftover entry would make it look like a
            // request for a bare window.
            if (const core::String* value = features.Find("noopener"))
            {
                noopener = ParseBooleanFeature(value->View());
                features.Remove("noopener");
            }
            if (const core::String* value = features.Find("noreferrer"))
            {
                noreferrer = ParseBooleanFeature(value->View());
                features.Remove("noreferrer");
            }
            // A window that gets no referrer gets no opener either, whatever "noopener" said:
            // "noreferrer,noopener=0" still ends with both set.
            if (noreferrer)
                noopener = true;

            // An empty URL stays about:blank here; the branch for an existing page tests the URL
            // argument itself, so that page is not navigated away.
            core::String toOpen("about:blank");
            if (!url.IsEmpty())
            {
                URL base;
                const core::String baseText = sourcePage->ResolveURL(core::StringView());
                const bool haveBase = URL::Parse(baseText.View(), nullptr, &base);
                URL parsed;
                // A URL that fails to parse is a SyntaxError only when there was a valid base to
                // parse it against. Without one, the page's own resolution supplies the address.
                if (URL::Parse(url.View(), haveBase ? &base : nullptr, &parsed))
                    toOpen = parsed.Serialize();
                else if (haveBase)
                    ThrowDOMException(
                        runtime, "SyntaxError",
                        core::FormatToString("Failed to execute 'open' on 'Window': Unable to open a window with "
                                             "invalid URL '{0}'.",
                                             url.View())
                            .View());
                else
                    toOpen = sourcePage->ResolveURL(url.View());
            }

            const bool isBlank = EqualsIgnoringAsciiCase(target.View(), "_blank");
            Page* found = nullptr;
            if (!isBlank && !noopener)
            {
                // The source's own choice of frame by name goes first; the engine-wide search runs
                // only when it finds nothing.
                found = FrameByTargetName(*sourcePage, target.View());
                // Another tab's window of that name is chosen only when the source is familiar with
                // it: otherwise any page could navigate, and become the opener of, a named window of
                // another site.
                if (found == nullptr)
                {
                    found = engine.FindPageByName(target.View());
                    if (found != nullptr && !IsFamiliarWith(*sourcePage, *found))
                        found = nullptr;
                }
            }
            core::String scriptURL;
            // A javascript: URL is no address to load. It is set aside and run in the chosen page
            // afterwards, and a new window starts on about:blank to give it a document.
            if (IsJavaScriptURL(toOpen.View()))
            {
                scriptURL = static_cast<core::String&&>(toOpen);
                toOpen = core::String("about:blank");
            }

            // A sandboxed page opens no window without "allow-popups", and a page navigates (and
            // becomes the opener of) only the frames the navigation rule leaves it.
            const bool activated = sourcePage->HasTransientActivation();
            if (found == nullptr && sourcePage->IsSandboxed(SandboxAuxiliaryNavigation))
            {
                engine.LogWarning(*sourcePage,
                                  core::FormatToString("Blocked opening '{0}' in a new window because the request was "
                                                       "made in a sandboxed frame whose 'allow-popups' permission is "
                                                       "not set.",
                                                       toOpen.View())
                                      .View());
                return;
            }
            if (found != nullptr &&
                !MayNavigateOrReport(*sourcePage, *found, scriptURL.IsEmpty() ? toOpen.View() : scriptURL.View()))
                return;
            if (found != nullptr)
            {
                // Choosing a window by name makes the source its opener, replacing an earlier one.
                // Keywords such as "_parent" or "_top" only point at a page relative to the source
                // and leave its opener alone.
                if (found != sourcePage && !IsTargetKeyword(target.View()))
                    found->openerHandle = sourcePage->selfHandle;
                // With an empty URL neither branch runs: open("", "help") merely returns the proxy
                // of the existing window "help", its document untouched.
                if (!scriptURL.IsEmpty())
                    engine.NavigateToJavaScriptURL(*found, *sourcePage, scriptURL.View());
                else if (!url.IsEmpty())
                    found->Navigate(toOpen.View(), false, sourcePage);
                *out = ProxyOrNull(engine, found);
                return;
            }

            WindowRequest request;
            request.url = toOpen;
            // The target stays unset for "_blank", so the new window is not given that keyword as
            // its name.
            if (!isBlank)
                request.target = target;
            request.popup = IsPopupRequested(features);
            request.noopener = noopener;
            request.noreferrer = noreferrer;
            // Under "noreferrer" the request keeps its default referrer.
            if (!noreferrer)
                request.referrer = sourcePage->Referrer(toOpen.View());
            request.userActivated = activated;
            request.sandboxFlags = PopupSandboxFlags(*sourcePage);
            Page* top = sourcePage->TopPage();
            // Clearing the stamp on the top page spends the activation, so one user gesture does
            // not serve a second call. The request already holds the earlier reading. This
            // precedes the URL check, so a URL refused there has spent it too.
            if (request.userActivated)
                top->lastActivation = 0;
            if (!sourcePage->IsAllowedURL(toOpen.View(), true) || top->navigationHandler == nullptr)
                return;
            Page* opened = top->navigationHandler->OpenWindow(*sourcePage, request);
            // The handler may decline, and a page without a window record has nothing to return;
            // both give null.
            if (opened == nullptr || engine.FindWindowOfPage(opened) == nullptr)
                return;
            opened->popup = request.popup;
            // Flags are added, never cleared, so restrictions the page already carries remain.
            opened->sandboxFlags |= request.sandboxFlags;
            if (request.target && request.target->View() != opened->FrameName())
                opened->SetFrameName(request.target->View());
            if (!noopener && opened != sourcePage)
                opened->openerHandle = sourcePage->selfHandle;
            // Runs after the sandbox flags, name and opener are set, so the script starts in a
            // page that already has them.
            if (!scriptURL.IsEmpty())
                engine.NavigateToJavaScriptURL(*opened, *sourcePage, scriptURL.View());
            // With noopener the window does open, yet the result stays null so the caller holds no
            // reference to it.
            if (!noopener)
                *out = ProxyOrNull(engine, opened);
        }

        void WindowClose(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            *out = javascript::Value();
            Page* page = window.page;
            // Nested frames and pages not marked as closable by script are ignored silently, as is
            // a repeated call.
            if (window.closed || page == nullptr || page->parent != nullptr || !page->scriptClosable)
                return;
            // Set at once, before the task runs, so a second close() in the same script queues
            // nothing more.
            window.closed = true;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // The page may go before the task runs: its handle says so.
            ScriptEngine* enginePointer = &engine;
            engine.QueueTask(&window, [enginePointer, handle = page->selfHandle]() {
                Page* closing = handle->page;
                if (closing == nullptr)
                    return;
                enginePointer->FireBeforeUnload(*closing);
                // The beforeunload handlers are script and may have removed the page, so the
                // handle is asked again before the pointer is used.
                if (handle->page == nullptr)
                    return;
                Page* top = closing->TopPage();
                if (top->navigationHandler != nullptr)
                    top->navigationHandler->ClosePage(*closing);
            });
        }

        void OpenerGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            *out = javascript::Value::Null();
            // The live test comes first because the page is dereferenced right after it.
            if (!engine.IsLiveWindow(window) || !window.page->openerHandle)
                return;
            Page* opener = window.page->openerHandle->page;
            // An opener that has gone, or has no window record, reads as null.
            if (opener != nullptr && engine.FindWindowOfPage(opener) != nullptr)
                *out = ProxyOrNull(engine, opener);
        }

        void OpenerSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value& value = *context->Argument(0);
            *out = javascript::Value();
            // Null cuts the link itself, and the getter then gives null. Any other value leaves
            // the link in place and only hides the accessor behind an own data property.
            if (value.IsNull())
            {
                if (window.page != nullptr)
                    window.page->openerHandle.Reset();
                return;
            }
            const javascript::PropertyDescriptor descriptor =
                javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default);
            if (!window.GlobalObject()->DefineOwnProperty(runtime->Intern("opener").Get(), descriptor))
                runtime->ThrowTypeError("Cannot replace the property 'opener' of the window");
        }
    }

    // Builds the map in one pass; a later duplicate replaces an earlier one, also across aliases:
    // "width=100,innerWidth=200" leaves width = "200". Names and values are lower-cased, which the
    // exact comparisons elsewhere rely on.
    WindowFeatures TokenizeWindowFeatures(core::StringView features)
    {
        WindowFeatures map;
        const char* p = features.Begin();
        const char* end = features.End();
        while (p != end)
        {
            while (p != end && IsFeatureSeparator(*p))
                ++p;
            const char* nameStart = p;
            while (p != end && !IsFeatureSeparator(*p))
                ++p;
            core::String name = LowerCopy(nameStart, p);
            // The aliases share one key with their plain names, so later lookups need only one
            // spelling.
            if (name.View() == "screenx")
                name = core::String("left");
            else if (name.View() == "screeny")
                name = core::String("top");
            else if (name.View() == "innerwidth")
                name = core::String("width");
            else if (name.View() == "innerheight")
                name = core::String("height");
            while (p != end && IsAsciiWhitespace(*p))
                ++p;
            core::String value;
            // Without '=' the value stays empty. In "popup,width=300" the comma after popup is a
            // separator but is not skipped below, so the value is empty and the next round starts
            // at the comma. In "a b" the space is already passed and b becomes a name of its own.
            if (p != end && IsFeatureSeparator(*p))
            {
                while (p != end && (IsAsciiWhitespace(*p) || *p == '='))
                    ++p;
                const char* valueStart = p;
                while (p != end && !IsFeatureSeparator(*p))
                    ++p;
                value = LowerCopy(valueStart, p);
            }
            // Text of separators alone, or trailing ones as in "popup, ", yields an empty name,
            // which is dropped.
            if (!name.IsEmpty())
                map.InsertOrAssign(static_cast<core::String&&>(name), static_cast<core::String&&>(value));
        }
        return map;
    }

    // A bare feature name counts as set. Otherwise a leading integer decides: "1", "-1" and "10px"
    // are true, while "0", "00" and "no" are false.
    bool ParseBooleanFeature(core::StringView value) noexcept
    {
        if (value.IsEmpty() || value == "yes" || value == "true")
            return true;
        const char* p = value.Begin();
        const char* end = value.End();
        while (p != end && IsAsciiWhitespace(*p))
            ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        bool nonZero = false;
        // Only whether some digit differs from zero is kept, not the number, so a long run of
        // digits cannot overflow.
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            nonZero = nonZero || *p != '0';
        return nonZero;
    }

    // Without features a tab is enough. An explicit "popup" entry decides alone; otherwise one
    // missing piece of browser interface makes it a popup. So "width=300" asks for one, as neither
    // location nor toolbar is on, while "location,menubar,scrollbars,status" does not.
    bool IsPopupRequested(const WindowFeatures& features)
    {
        if (features.IsEmpty())
            return false;
        if (const core::String* popup = features.Find("popup"))
            return ParseBooleanFeature(popup->View());
        if (!FeatureFlag(features, "location") && !FeatureFlag(features, "toolbar"))
            return true;
        if (!FeatureFlag(features, "menubar"))
            return true;
        // Unlike the other features, an absent "resizable" counts as on; only an explicit false
        // value such as "resizable=0" asks for a popup.
        if (const core::String* resizable = features.Find("resizable"); resizable != nullptr &&
                                                                         !ParseBooleanFeature(resizable->View()))
            return true;
        if (!FeatureFlag(features, "scrollbars"))
            return true;
        if (!FeatureFlag(features, "status"))
            return true;
        return false;
    }

    // Keywords match in any ASCII case, so "_SELF" is one; the empty target counts as well. Other
    // names starting with an underscore are ordinary names.
    bool IsTargetKeyword(core::StringView target) noexcept
    {
        return target.IsEmpty() || EqualsIgnoringAsciiCase(target, "_self") || EqualsIgnoringAsciiCase(target, "_parent") ||
               EqualsIgnoringAsciiCase(target, "_top") || EqualsIgnoringAsciiCase(target, "_blank");
    }

    void InstallWindowOpening(javascript::Runtime* runtime, javascript::Object* global)
    {
        using Attribute = javascript::PropertyAttribute;
        // Configurable is needed by the setter, which defines a data property over this accessor;
        // otherwise that definition would be refused and the assignment would throw.
        runtime->DefineNativeAccessor(global, "opener", &OpenerGetter, &OpenerSetter,
                                      Attribute::Enumerable | Attribute::Configurable, nullptr);
        DefineMethod(runtime, global, "open", &WindowOpen, 0);
        DefineMethod(runtime, global, "close", &WindowClose, 0);
    }
}
