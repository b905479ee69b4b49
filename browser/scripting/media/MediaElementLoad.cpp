// The loading half of audio and video elements: the wrapper record, its tasks and events, the load
// algorithm, resource selection over srcObject, the src attribute and source children, the fetch
// of a resource played as it arrives, the element's player, and the engine's list of ticked elements.

#include "browser/scripting/media/MediaElementBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/TypeSupport.h"
#include "browser/net/Cors.h"
#include "browser/dom/CrossOriginAttribute.h"
#include "browser/net/DataURL.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/media/TextTrackBindings.h"
#include "browser/scripting/media/WebAudioBindings.h"
#include "core/Platform.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace media_load_impl
    {
        namespace
        {
            // The gate for every cast to MediaWrapper: FromValue, Element and MediaWrapperOf rely
            // on it. It accepts null and answers false, so callers need no null check of their
            // own.
            bool IsMediaElementNode(const dom::Node* node) noexcept
            {
                if (node == nullptr || !dom::IsElement(node))
                    return false;
                const auto* element = static_cast<const dom::Element*>(node);
                return element->IsHTML("video") || element->IsHTML("audio");
            }

            bool IsSourceElement(const dom::Node* node) noexcept
            {
                return node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("source");
            }

            // A MediaSource object: an event target of the source-extension kind.
            bool IsMediaSourceValue(const javascript::Value& value) noexcept
            {
                if (!value.IsObject())
                    return false;
                // Any object may come in here: AsEventTargetObject gives null for one that is no
                // event target, and the kind then tells a MediaSource from the other targets.
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == 8;
            }

            bool StartsWithDataScheme(core::StringView url) noexcept
            {
                static const char scheme[] = "data:";
                if (url.Length() < 5)
                    return false;
                // Compares the first five characters with ASCII letters lowered, so "DATA:,x"
                // matches as well as "data:,x". The length check above keeps the loop inside the
                // string.
                for (uint64_t i = 0; i < 5; ++i)
                {
                    char c = url.Begin()[i];
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                    if (c != scheme[i])
                        return false;
                }
                return true;
            }

            void RejectAll(javascript::Runtime* runtime, const core::Array<javascript::Value>& promises,
                           core::StringView name, core::StringView message)
            {
                // Each promise gets a DOMException of its own, so no two play() calls share an
                // error object.
                for (const javascript::Value& promise : promises)
                    if (promise.IsObject())
                        runtime->RejectPromise(static_cast<javascript::PromiseObject*>(promise.AsCell()),
                                               NewDOMException(runtime, name, message));
            }

            void VisitIfObject(javascript::Visitor& visitor, const javascript::Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            // The microtask queued by SelectResource. Captured slot 0 holds the wrapper and slot 1
            // the load generation, in the order SelectResource filled them.
            void ResourceSelectionCallback(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value();
                auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
                MediaWrapper* wrapper = MediaWrapper::FromValue(*closure->Captured(0));
                if (wrapper == nullptr)
                    return;
                // A load() after the microtask was queued has raised the generation and queued its
                // own selection, so the older one must do nothing; otherwise both would start a
                // resource.
                if (static_cast<uint32_t>(closure->Captured(1)->AsNumber()) == wrapper->generation)
                    wrapper->ContinueResourceSelection();
            }

            // A media fetch as its body arrives, capped.
            struct MediaFetchState : core::detail::RefCountBase<MediaFetchState>
            {
                // The three stream handlers share one state object by counted reference, so it
                // lives as long as the last of them. It names the element by its wrapper value,
                // which each handler turns back through FromValue before use.
                javascript::Value wrapper;
                // The load this fetch belongs to. It does not tell two source children of the same
                // load apart, since moving to the next child leaves the generation unchanged; the
                // stopped flag does that.
                uint32_t generation = 0;
                core::String url;
                core::String origin;
                CORSSetting cors = CORSSetting::None;
                // First set from the request alone, then again from the response headers; the
                // later value is the one the player gets with the first piece.
                bool originClean = true;
                // Set when the headers failed or the access check turned the response down. Body
                // pieces are then counted but never played.
                bool refused = false;
                bool tooLarge = false;
                uint32_t status = 0;
                // Bytes accepted so far, compared with MediaFetchLimit before each new piece is
                // added.
                uint64_t received = 0;
                // A piece has gone to the player.
                bool begun = false;
                // The player wants no more of the body (it refused the file or ended it early).
                bool stopped = false;

                // A status of 0 counts as success along with 200 to 299, so a response that
                // carries no HTTP status can play. 206 passes, 304 and 404 do not.
                bool StatusOk() const noexcept { return status == 0 || (status >= 200 && status <= 299); }
            };

            // "progress" fires at most this often while the body arrives.
            constexpr double MediaProgressSeconds = 0.35;
        }
    }

    using namespace media_load_impl;

    // 1 << 30 is 1073741824 bytes. The shift is done in 64 bits to match the received counter.
    // Only the streamed path compares against it; Blob and data: URL bytes do not pass through
    // that check.
    uint64_t MediaFetchLimit = uint64_t(1) << 30;

    MediaWrapper::MediaWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* element,
                               ScriptEngine& owner, ScriptWindow& window)
        : NodeWrapper(runtime, prototype, element), engine(&owner), realm(window.realm)
    {
        const auto* made = static_cast<const dom::Element*>(element);
        // The muted attribute is read once here to give the initial state. The lookup guards
        // against a null element because the base class takes the node as it comes.
        muted = made != nullptr && made->FindAttribute("muted", dom::NoNamespace) != nullptr;
    }

    MediaWrapper::~MediaWrapper() = default;

    void MediaWrapper::Trace(javascript::Visitor& visitor)
    {
        // Every member that can hold a script object has to be visited here and reset in Clear. A
        // new javascript::Value member needs both, or the collector will not see what it refers
        // to.
        NodeWrapper::Trace(visitor);
        if (realm.Get() != nullptr)
            visitor.VisitCell(realm.Get());
        VisitIfObject(visitor, srcObject);
        VisitIfObject(visitor, srcMediaSource);
        VisitIfObject(visitor, currentSource);
        VisitIfObject(visitor, attachedSource);
        VisitIfObject(visitor, errorObject);
        VisitIfObject(visitor, textTracks);
        for (const javascript::Value& promise : pendingPlayPromises)
            VisitIfObject(visitor, promise);
    }

    void MediaWrapper::Clear() noexcept
    {
        NodeWrapper::Clear();
        // The realm reference is moved to a local so that it is released only when Clear returns,
        // after the other members have been reset.
        javascript::CellRef doomed(static_cast<javascript::CellRef&&>(realm));
        srcObject = javascript::Value();
        srcMediaSource = javascript::Value();
        currentSource = javascript::Value();
        attachedSource = javascript::Value();
        errorObject = javascript::Value();
        textTracks = javascript::Value();
        pendingPlayPromises.Clear();
    }

    MediaWrapper* MediaWrapper::FromValue(const javascript::Value& value) noexcept
    {
        // The order matters: only a node wrapper has a node to look at, and only a wrapper whose
        // node is an audio or video element may be cast to MediaWrapper. Queued tasks use this
        // too, to find out whether their element is still there.
        if (!IsNodeWrapper(value))
            return nullptr;
        auto* wrapper = static_cast<NodeWrapper*>(value.AsCell());
        // Every wrapper of an audio or video element is made as a MediaWrapper (MakeNodeWrapper).
        if (!IsMediaElementNode(wrapper->node))
            return nullptr;
        return static_cast<MediaWrapper*>(wrapper);
    }

    dom::Element* MediaWrapper::Element() const noexcept
    {
        // Null once the node is gone, so the methods that start with Element() use it as their
        // test for a usable element.
        return IsMediaElementNode(node) ? static_cast<dom::Element*>(node) : nullptr;
    }

    bool MediaWrapper::IsVideo() const noexcept
    {
        const dom::Element* element = Element();
        return element != nullptr && element->IsHTML("video");
    }

    bool MediaWrapper::HasAttribute(const char* name) const
    {
        const dom::Element* element = Element();
        return element != nullptr && element->FindAttribute(name, dom::NoNamespace) != nullptr;
    }

    media::MediaPlayer* MediaWrapper::Player() const noexcept
    {
        dom::Element* element = Element();
        if (element == nullptr)
            return nullptr;
        // The player belongs to the DOM element's extension and not to the wrapper, so it is
        // looked up on each call. A pointer from here must not be kept across ForgetMediaResource
        // or CreatePlayer, which replace the attached player.
        media::MediaExtension* extension = media::MediaExtension::Of(*element);
        return extension != nullptr ? extension->player.get() : nullptr;
    }

    // ---- tasks and events

    ScriptWindow* MediaWrapper::FindWindow()
    {
        if (node == nullptr)
            return nullptr;
        // The engine picks the window from the node, with the window of the remembered realm
        // passed along. Storing the result's realm below lets the wrapper follow an element that
        // has moved to another window.
        ScriptWindow* window = engine->ClientWindowOfNode(node, ScriptEngine::WindowOfRealm(realm.As<javascript::Realm>()));
        if (window != nullptr)
            realm = window->realm;
        return window;
    }

    void MediaWrapper::QueueMediaTask(core::Function<void()> function)
    {
        // Without a window the function is destroyed unrun, so callers cannot count on the task to
        // do any cleanup they depend on.
        ScriptWindow* window = FindWindow();
        if (window == nullptr)
            return;
        const uint32_t id = engine->QueueSettlingTask(window, static_cast<core::Function<void()>&&>(function));
        // The task's id is recorded with the window while its readiness is below 2, which is how
        // the load event comes to wait for it.
        if (window->readiness < 2)
            window->loadHeldTasks.PushBack(id);
    }

    void MediaWrapper::QueueEvent(const char* type)
    {
        javascript::Value held = javascript::Value::FromCell(this);
        // The generation is captured at queueing time. Load raises it before queueing "abort" and
        // "emptied", so those two belong to the new load and still fire, while events left from
        // the previous load are dropped.
        const uint32_t captured = generation;
        // The type is captured as a bare pointer and read when the task runs, so callers must pass
        // a string that outlives the task, such as a literal.
        QueueMediaTask([held, captured, type]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            if (wrapper != nullptr && wrapper->generation == captured)
                wrapper->FireEvent(type);
        });
    }

    void MediaWrapper::FireEvent(const char* type)
    {
        // The window is looked up again at firing time, since the element may have lost or changed
        // it since the event was queued.
        ScriptWindow* window = FindWindow();
        if (window == nullptr || node == nullptr)
            return;
        engine->FireNodeEvent(*window, node, type, ScriptEngine::NodeEventOptions());
    }

    void MediaWrapper::QueueSourceError(dom::Element* source)
    {
        // The source element is held through its wrapper and turned back into a node in the task,
        // so the task never uses a raw node pointer that has gone stale.
        const javascript::Value sourceWrapper = engine->GetWrapper(source);
        if (!sourceWrapper.IsObject())
            return;
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        QueueMediaTask([held, captured, sourceWrapper]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            dom::Node* target = NodeOfValue(sourceWrapper);
            if (wrapper == nullptr || target == nullptr || wrapper->generation != captured)
                return;
            // The event goes to the source child and not to the media element, though the window
            // is the media element's.
            if (ScriptWindow* window = wrapper->FindWindow())
                wrapper->engine->FireNodeEvent(*window, target, "error", ScriptEngine::NodeEventOptions());
        });
    }

    void MediaWrapper::RejectPlayPromises(core::Array<javascript::Value> promises)
    {
        // With nothing to reject no task is queued, which also avoids holding up the load event
        // for nothing.
        if (promises.IsEmpty())
            return;
        javascript::Runtime* runtime = engine->GetRuntime();
        // There is no generation check here: the promises come from the load that was interrupted
        // and must be rejected however many loads have followed.
        QueueMediaTask([runtime, promises = static_cast<core::Array<javascript::Value>&&>(promises)]() {
            RejectAll(runtime, promises, "AbortError", "The play() request was interrupted by a new load request.");
        });
    }

    // ---- the load algorithm and resource selection

    void MediaWrapper::Load()
    {
        // Raising the generation comes first. It makes every queued event, microtask and fetch
        // handler of the old load stale, and everything queued below is stamped with the new
        // number.
        ++generation;
        fetchSuspended = false;
        suspendedFetchURL.Clear();
        if (fetchJob != 0)
        {
            // The old fetch is cancelled by its id as well as outdated by the generation, so that
            // its remaining body is not downloaded for nothing.
            engine->CancelStreamedFetch(fetchJob);
            fetchJob = 0;
        }
        currentSource = javascript::Value();
        waitingForSource = false;
        if (TrackListObject* list = AsTrackList(textTracks))
            ResetTextTrackState(*engine, *list);
        // "abort" is queued only when a resource was selected and idle or loading. From state 3,
        // where no source was found, only "emptied" follows; from state 0 neither does.
        if (networkState == 1 || networkState == 2)
            QueueEvent("abort");
        if (networkState != 0)
        {
            QueueEvent("emptied");
            // The player and any attached MediaSource go before the states are reset, so nothing
            // of the old resource is left when readyState reads 0.
            ForgetMediaResource();
            networkState = 0;
            readyState = 0;
            if (!paused)
            {
                paused = true;
                // The pending promises are moved out and the member emptied before the rejection
                // is queued, so a play() made before that task runs adds to a fresh list and is
                // not rejected with the old ones.
                core::Array<javascript::Value> taken(static_cast<core::Array<javascript::Value>&&>(pendingPlayPromises));
                pendingPlayPromises.Clear();
                RejectPlayPromises(static_cast<core::Array<javascript::Value>&&>(taken));
            }
            seeking = false;
            // "timeupdate" is queued only if the position really changes: an element at 12.5
            // seconds goes to 0 and reports it, one already at 0 stays silent.
            if (officialPosition != 0 || std::isnan(officialPosition))
            {
                officialPosition = 0;
                QueueEvent("timeupdate");
            }
            duration = __builtin_nan("");
        }
        // From here on the reset applies to an empty element too, so the first load and a later
        // one start selection from the same state.
        playbackRate = defaultPlaybackRate;
        errorCode = 0;
        errorMessage.Clear();
        errorObject = javascript::Value();
        autoplaying = true;
        loadedDataFired = false;
        decodeErrorReported = false;
        played = media::TimeRanges();
        SelectResource();
    }

    void MediaWrapper::SelectResource()
    {
        // State 3 holds until the microtask runs. The choice of resource waits for that, so script
        // that calls load() and then sets src or adds source children in the same turn has these
        // taken into account.
        networkState = 3;
        showPoster = true;
        javascript::Runtime* runtime = engine->GetRuntime();
        if (runtime == nullptr)
            return;
        // The last argument is the number of captured slots; it must cover the indexes filled
        // below and read in ResourceSelectionCallback.
        javascript::CellRef made =
            javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), &ResourceSelectionCallback, 2);
        auto* closure = made.As<javascript::ClosureFunction>();
        *closure->Captured(0) = javascript::Value::FromCell(this);
        *closure->Captured(1) = javascript::Value::Number(static_cast<double>(generation));
        runtime->QueueMicrotask(javascript::Value::FromCell(made.Get()));
    }

    void MediaWrapper::ContinueResourceSelection()
    {
        dom::Element* element = Element();
        if (element == nullptr)
            return;
        // srcObject wins over the src attribute, and the attribute wins over source children. An
        // element with both a src attribute and source children never looks at the children, even
        // if the attribute fails.
        const bool objectMode = !srcObject.IsUndefined() && !srcObject.IsNull();
        // Presence is enough, so src="" counts as attribute mode and ends in FailSource below
        // instead of falling back to the children.
        const bool attributeMode = !objectMode && element->FindAttribute("src", dom::NoNamespace) != nullptr;
        dom::Node* firstSource = nullptr;
        if (!objectMode && !attributeMode)
            for (const core::Ptr<dom::Node>& child : element->children)
                if (IsSourceElement(child.Get()))
                {
                    firstSource = child.Get();
                    break;
                }
        if (!objectMode && !attributeMode && firstSource == nullptr)
        {
            // Nothing to load: the element goes back to state 0 without any event.
            networkState = 0;
            return;
        }
        networkState = 2;
        QueueEvent("loadstart");
        if (objectMode)
        {
            currentSrc.Clear();
            // LoadFromObject takes its argument by reference, so it gets a local copy that stays
            // the same if the member is assigned meanwhile.
            const javascript::Value object = srcObject;
            LoadFromObject(object);
            return;
        }
        if (attributeMode)
        {
            const core::String value(element->GetAttribute("src"));
            core::String url;
            if (value.IsEmpty() || !ResolveURL(value.View(), url))
            {
                // No source child is involved here, so this goes directly to FailSource. An
                // address that cannot be resolved is treated like an empty one.
                FailSource("MEDIA_ELEMENT_ERROR: Empty src attribute");
                return;
            }
            // currentSrc is set before the fetch, so it names the resource whether or not the load
            // succeeds.
            currentSrc = url;
            FetchURL(url.View());
            return;
        }
        TryNextSource(firstSource);
    }

    void MediaWrapper::TryNextSource(dom::Node* first)
    {
        // Starts at the given node itself and moves through its siblings, skipping text and other
        // elements. FailCurrentSource passes the sibling after the failed source, so no candidate
        // is tried twice by that route.
        for (dom::Node* candidate = first; candidate != nullptr; candidate = candidate->nextSibling)
        {
            if (!IsSourceElement(candidate))
                continue;
            auto* source = static_cast<dom::Element*>(candidate);
            const dom::Attribute* src = source->FindAttribute("src", dom::NoNamespace);
            core::String url;
            bool usable = src != nullptr && !source->GetAttribute("src").IsEmpty() &&
                          ResolveURL(source->GetAttribute("src"), url);
            // A type that is known to be unsupported rules the source out without a fetch. Without
            // a type attribute the source is tried and its bytes decide.
            if (usable && source->FindAttribute("type", dom::NoNamespace) != nullptr)
                usable = media::GetTypeSupport(source->GetAttribute("type")) != 0;
            if (!usable)
            {
                // Each unusable source gets its own error event and the walk goes on. With three
                // children of which the first has no src and the second an unsupported type, two
                // errors are queued and the third is fetched.
                QueueSourceError(source);
                continue;
            }
            // Remembered so that a later failure goes to this source and on to the next one;
            // FailCurrentSource reads it.
            currentSource = engine->GetWrapper(source);
            currentSrc = url;
            FetchURL(url.View());
            return;
        }
        // Out of candidates is not a failure of the element: no error code is set and pending
        // play() promises stay pending, while waitingForSource records that a source added later
        // may continue the load.
        currentSource = javascript::Value();
        waitingForSource = true;
        networkState = 3;
        showPoster = true;
    }

    bool MediaWrapper::ResolveURL(core::StringView text, core::String& url)
    {
        ScriptWindow* window = FindWindow();
        if (window == nullptr || window->page == nullptr)
            return false;
        Page* page = window->page;
        // Resolving an empty string yields the page's base address, which is then parsed once more
        // as the base for the text.
        const core::String baseText = page->ResolveURL("");
        URL base;
        if (URL::Parse(baseText.View(), nullptr, &base))
        {
            URL parsed;
            // With a usable base a failed parse is reported to the caller. Without one, the code
            // below takes the text as an absolute URL or else lets the page resolve it, and
            // reports success either way.
            if (!URL::Parse(text, &base, &parsed))
                return false;
            url = parsed.Serialize();
            return true;
        }
        URL alone;
        if (URL::Parse(text, nullptr, &alone))
            url = alone.Serialize();
        else
            url = page->ResolveURL(text);
        return true;
    }

    void MediaWrapper::SourceAttributeChanged()
    {
        // Cleared before anything else, so removing src, or changing it to an ordinary address,
        // leaves no MediaSource of an earlier value behind.
        srcMediaSource = javascript::Value();
        srcMediaSourceURL.Clear();
        dom::Element* element = Element();
        if (element == nullptr || element->FindAttribute("src", dom::NoNamespace) == nullptr)
            return;
        core::String url;
        if (!ResolveURL(element->GetAttribute("src"), url))
            return;
        // The object behind a blob URL is looked up as soon as the attribute changes, not when
        // selection runs. A script may revoke the URL right after setting src, and FetchURL then
        // still finds the MediaSource through the pair stored here.
        const core::Optional<ScriptEngine::BlobURLEntry> entry = engine->LookUpBlobURL(url.View(), FindWindow());
        if (entry && IsMediaSourceValue(entry->blob))
        {
            srcMediaSource = entry->blob;
            srcMediaSourceURL = url;
        }
    }

    void MediaWrapper::FetchURL(core::StringView url)
    {
        javascript::Value found;
        if (const core::Optional<ScriptEngine::BlobURLEntry> entry = engine->LookUpBlobURL(url, FindWindow()))
            found = entry->blob;
        // The live lookup comes first. The remembered MediaSource serves only if the URL is
        // exactly the one it was stored with, so a source child with a different URL cannot pick
        // it up.
        if (!IsMediaSourceValue(found) && url.Equals(srcMediaSourceURL.View()))
            found = srcMediaSource;
        if (IsMediaSourceValue(found))
        {
            // A MediaSource is attached right away, without a queued fetch and whatever preload
            // says, since its data comes from script.
            AttachMediaSource(found);
            return;
        }
        // preload=none fetches nothing until asked (play(), a seek, another preload): the element
        // waits idle after "suspend". One already playing (play() came before the selection got
        // here), or that may autoplay, must fetch to play.
        if (PreloadIsNone() && paused && !(HasAttribute("autoplay") && MayAutoplay()))
        {
            networkState = 1;
            QueueEvent("suspend");
            // The URL is copied because the view belongs to the caller. The generation is kept
            // next to it so that ResumeSuspendedFetch can tell whether the request is still that
            // of the current load.
            suspendedFetchURL = core::String(url);
            suspendedFetchGeneration = generation;
            fetchSuspended = true;
            return;
        }
        QueueStartFetch(url);
    }

    void MediaWrapper::QueueStartFetch(core::StringView url)
    {
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        // The task needs a string of its own, since the view passed in may point at a local of the
        // caller that is gone when the task runs.
        const core::String kept(url);
        QueueMediaTask([held, captured, kept]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            if (wrapper != nullptr && wrapper->generation == captured)
                wrapper->StartFetch(kept.View(), captured);
        });
    }

    bool MediaWrapper::PreloadIsNone() const
    {
        const dom::Element* element = Element();
        // A missing attribute is not "none", so an element without preload fetches at once.
        if (element == nullptr || element->FindAttribute("preload", dom::NoNamespace) == nullptr)
            return false;
        // The comparison ignores ASCII case but nothing else: "NONE" matches, while "none" with a
        // space in front does not.
        return core::String(element->GetAttribute("preload")).ToLowerAscii().View().Equals("none");
    }

    void MediaWrapper::ResumeSuspendedFetch()
    {
        if (!fetchSuspended)
            return;
        // The flag and URL are cleared before the generation test, so a stale suspension is used
        // up as well and a second call does nothing.
        fetchSuspended = false;
        const core::String url(static_cast<core::String&&>(suspendedFetchURL));
        suspendedFetchURL.Clear();
        // A load since the suspension has made its own choice.
        if (suspendedFetchGeneration != generation)
            return;
        // Back from idle to loading; the fetch itself still goes through a task, as it does when
        // nothing was suspended.
        networkState = 2;
        QueueStartFetch(url.View());
    }

    void MediaWrapper::StartFetch(core::StringView url, uint32_t forGeneration)
    {
        dom::Element* element = Element();
        if (element == nullptr)
            return;
        ScriptWindow* window = FindWindow();
        core::RCPtr<MediaFetchState> state(new MediaFetchState());
        state->wrapper = javascript::Value::FromCell(this);
        state->generation = forGeneration;
        state->url = core::String(url);
        state->cors = CORSSettingOf(*element);
        // Without a window the request carries the origin text "null", the serialized form of an
        // opaque origin.
        state->origin = window != nullptr ? SerializeWindowOrigin(*window) : core::String("null");
        // A first check on the address alone, before any response exists. Its result is final for
        // Blob URLs; a streamed fetch repeats the check when the headers arrive.
        const ResourceAccess before = CheckResourceAccess(url, nullptr, state->origin.View(), state->cors);
        // Relies on the numeric order of ResourceAccess: values below 2 count as origin-clean.
        // Reordering that enum changes this line and the same test in the headers handler.
        state->originClean = static_cast<uint8_t>(before) < 2;

        // A Blob's bytes are at hand, and so are those of a data: URL.
        if (const core::Optional<ScriptEngine::BlobURLEntry> entry = engine->LookUpBlobURL(url, window))
            if (IsBlobValue(entry->blob) || entry->elsewhere)
            {
                core::Array<uint8_t> bytes;
                // A refused access skips the read, so FetchFinished gets no bytes and fails the
                // source.
                const bool ok = before != ResourceAccess::Refused && entry->parts.ReadAll(bytes);
                FetchFinished(forGeneration, ok, state->originClean, static_cast<core::Array<uint8_t>&&>(bytes));
                return;
            }
        if (StartsWithDataScheme(url))
        {
            core::Array<uint8_t> bytes;
            // The bytes are part of the URL itself, so the result counts as origin-clean whatever
            // the CORS setting. A malformed URL gives ok = false and fails like a refused fetch.
            const bool ok = ParseDataURL(url, bytes, nullptr);
            FetchFinished(forGeneration, ok, true, static_cast<core::Array<uint8_t>&&>(bytes));
            return;
        }
        if (engine->resourceLoader == nullptr)
        {
            // Without a loader the source fails as an unsuccessful fetch would, so selection can
            // move on to the next candidate and does not stall in the loading state.
            FetchFinished(forGeneration, false, true, core::Array<uint8_t>());
            return;
        }
        ResourceRequest request;
        request.url = core::String(url);
        // Nothing waits for the media's bytes: a loader not ready yet may queue the fetch.
        request.deferrable = true;
        request.ApplyCORSSetting(url, state->cors, state->origin.View());
        request.headers.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});

        // The body arrives on the loader's asynchronous path, and plays as it arrives.
        FetchStreamHandlers handlers;
        // The headers decide whether the body may be played. A failure before them ends the source
        // here, with the job id cleared first because there is no longer a fetch to cancel.
        handlers.headers = [state](bool ok, ResourceResponse* head) {
            if (!ok || head == nullptr)
            {
                state->refused = true;
                if (MediaWrapper* wrapper = MediaWrapper::FromValue(state->wrapper))
                    if (wrapper->generation == state->generation)
                    {
                        wrapper->fetchJob = 0;
                        wrapper->FetchFinished(state->generation, false, true, core::Array<uint8_t>());
                    }
                return;
            }
            state->status = head->status;
            const ResourceAccess access =
                CheckResourceAccess(state->url.View(), head, state->origin.View(), state->cors);
            // This replaces the value from the check made before the request, since the final
            // address and response headers are known only now.
            state->originClean = static_cast<uint8_t>(access) < 2;
            if (access == ResourceAccess::Refused)
                state->refused = true;
        };
        handlers.body = [state](core::Array<uint8_t> piece) {
            // Pieces can still arrive after the fetch was cancelled; these flags drop them. The
            // generation alone would not, because the next source child is tried under the same
            // one.
            if (state->tooLarge || state->stopped)
                return;
            MediaWrapper* wrapper = MediaWrapper::FromValue(state->wrapper);
            const bool current = wrapper != nullptr && wrapper->generation == state->generation;
            // Written as a subtraction so that the sum cannot overflow. With a limit of 100 and a
            // piece of 30, 70 bytes received pass and make exactly 100, while 71 fail. The first
            // test keeps the subtraction from going below zero.
            if (piece.Count() > MediaFetchLimit || state->received > MediaFetchLimit - piece.Count())
            {
                // Past the cap: the fetch stops here and the element gets a network error.
                state->tooLarge = true;
                if (!current)
                    return;
                if (wrapper->fetchJob != 0)
                    wrapper->engine->CancelStreamedFetch(wrapper->fetchJob);
                wrapper->fetchJob = 0;
                wrapper->FailFetchByNetwork();
                return;
            }
            // Counted before the checks below, so the pieces of a refused response count towards
            // the limit too.
            state->received += piece.Count();
            // A refused response fails at its end, as one without a body does.
            if (!current || state->refused || !state->StatusOk())
                return;
            const bool first = !state->begun;
            // Set before the call, since the player is made on the first piece and must not be
            // made again by the second.
            state->begun = true;
            state->stopped = !wrapper->TakeFetchedPiece(first, state->originClean, piece);
        };
        handlers.end = [state](bool ok) {
            MediaWrapper* wrapper = MediaWrapper::FromValue(state->wrapper);
            if (wrapper == nullptr || wrapper->generation != state->generation)
                return;
            // The outcome was already handled in TakeFetchedPiece. Returning before fetchJob is
            // cleared matters: the next source child may have started a fetch under the same
            // generation, and its id would be lost.
            if (state->stopped)
                return;
            wrapper->fetchJob = 0;
            if (state->tooLarge)
                return;
            // Success needs all three: a complete body, an accepted response and a good status. A
            // 404 whose body arrives whole therefore ends here with ok = false and begun = false,
            // and fails the source.
            wrapper->FetchedFileEnded(state->generation, ok && !state->refused && state->StatusOk(), state->begun);
        };
        // Starting the clock here means the first "progress" waits a full interval from the start
        // of the fetch.
        lastProgressTime = core::Clock::Now();
        fetchJob = engine->StartStreamedFetch(window, request, static_cast<FetchStreamHandlers&&>(handlers),
                                              element->IsHTML("video") ? "video" : "audio");
    }

    bool MediaWrapper::TakeFetchedPiece(bool first, bool originClean, const core::Array<uint8_t>& piece)
    {
        media::MediaPlayer* player = Player();
        if (first)
        {
            // The player is made only when the first bytes are here, so a fetch that fails before
            // its body leaves no player behind. With no player to be had, the pieces are let
            // through unused and FetchedFileEnded fails the source.
            player = CreatePlayer();
            if (player == nullptr)
                return true;
            // Set before any data goes in, so the player never holds a picture without knowing its
            // origin state.
            player->originClean = originClean;
            player->BeginFetchedFile();
        }
        if (player == nullptr)
            return true;
        const media::MediaPlayer::FetchedFile result = player->AppendFetchedPiece(piece.Data(), piece.Count());
        if (result == media::MediaPlayer::FetchedFile::Loading)
        {
            const uint64_t now = core::Clock::Now();
            // Clock ticks are divided by the clock's frequency to give seconds. Pieces at 0.2, 0.4
            // and 0.6 seconds after the start give one event, at 0.4; the next is due from 0.75
            // on.
            if (static_cast<double>(now - lastProgressTime) / static_cast<double>(core::Clock::Frequency) >=
                MediaProgressSeconds)
            {
                lastProgressTime = now;
                QueueEvent("progress");
            }
            return true;
        }
        // Refused, or ended where its data failed: the rest of the body is not wanted.
        if (fetchJob != 0)
            engine->CancelStreamedFetch(fetchJob);
        // The id is cleared before the failure steps, because these may move to another source,
        // whose fetch then stores its own id.
        fetchJob = 0;
        if (result == media::MediaPlayer::FetchedFile::Refused)
            FailCurrentSource("MEDIA_ELEMENT_ERROR: Format error");
        else
        {
            networkState = 1;
            QueueEvent("progress");
            QueueEvent("suspend");
        }
        return false;
    }

    void MediaWrapper::FetchedFileEnded(uint32_t forGeneration, bool ok, bool begun)
    {
        if (forGeneration != generation)
            return;
        // A player counts only if this fetch handed it a piece; otherwise the end is treated as a
        // source without data.
        media::MediaPlayer* player = begun ? Player() : nullptr;
        // Data was lost after the element had metadata: the source was recognised, so this is a
        // network error and the next source child is not tried. Before the metadata, the same loss
        // falls through to the source failure below.
        if (!ok && player != nullptr && readyState != 0)
        {
            FailFetchByNetwork();
            return;
        }
        // The player has the last word even on a complete body: if it cannot make a file of it,
        // the source fails.
        if (ok && player != nullptr && player->EndFetchedFile())
        {
            networkState = 1;
            QueueEvent("progress");
            QueueEvent("suspend");
            return;
        }
        FailCurrentSource("MEDIA_ELEMENT_ERROR: Format error");
    }

    void MediaWrapper::FailFetchByNetwork()
    {
        // Code 2 is MEDIA_ERR_NETWORK. The state goes to idle, not to 3, since a resource had been
        // chosen; pending play() promises are left alone here.
        SetError(2, "MEDIA_ELEMENT_ERROR: Network error");
        networkState = 1;
        QueueEvent("error");
        // Shown, the element keeps what arrived and ends there; else it has nothing.
        media::MediaPlayer* player = Player();
        if (player != nullptr && readyState != 0)
            player->EndFetchedFile();
        else
            ForgetMediaResource();
    }

    void MediaWrapper::FetchFinished(uint32_t forGeneration, bool ok, bool originClean, core::Array<uint8_t> bytes)
    {
        // A result for an earlier load is dropped before it can touch the state of the current
        // one.
        if (forGeneration != generation)
            return;
        if (!ok)
        {
            FailCurrentSource("MEDIA_ELEMENT_ERROR: Format error");
            return;
        }
        LoadFetchedBytes(bytes, originClean);
    }

    void MediaWrapper::LoadFetchedBytes(const core::Array<uint8_t>& bytes, bool originClean)
    {
        media::MediaPlayer* player = CreatePlayer();
        if (player == nullptr)
            return;
        player->originClean = originClean;
        // The whole file is handed over in one call, so success means the download is over: idle,
        // a last "progress", then "suspend", the same ending as for a streamed file.
        if (player->LoadResource(bytes.Data(), bytes.Count()))
        {
            networkState = 1;
            QueueEvent("progress");
            QueueEvent("suspend");
            return;
        }
        FailCurrentSource("MEDIA_ELEMENT_ERROR: Format error");
    }

    void MediaWrapper::LoadFromObject(const javascript::Value& object)
    {
        if (IsMediaSourceValue(object))
        {
            AttachMediaSource(object);
            return;
        }
        if (IsBlobValue(object))
        {
            core::Array<uint8_t> bytes;
            const BlobView view = ViewBlob(object);
            if (view.data != nullptr)
                static_cast<void>(view.data->ReadAll(bytes));
            media::MediaPlayer* player = CreatePlayer();
            if (player == nullptr)
                return;
            // A Blob given as srcObject is read on the spot, with no URL and no fetch, so there is
            // no foreign origin to consider.
            player->originClean = true;
            if (player->LoadResource(bytes.Data(), bytes.Count()))
            {
                networkState = 1;
                QueueEvent("progress");
                QueueEvent("suspend");
                return;
            }
            // currentSource is empty in object mode, because Load cleared it, so this ends in
            // FailSource.
            FailCurrentSource("MEDIA_ELEMENT_ERROR: Format error");
            return;
        }
        FailSource("MEDIA_ELEMENT_ERROR: Format error");
    }

    media::MediaPlayer* MediaWrapper::CreatePlayer()
    {
        ScriptWindow* window = FindWindow();
        dom::Element* element = Element();
        if (window == nullptr || window->page == nullptr || element == nullptr)
            return nullptr;
        Page* page = window->page;
        auto made = std::make_unique<media::MediaPlayer>(&page->DecodeScheduler(), &page->MediaState());
        // The raw pointer is taken before ownership moves to the element's extension on the next
        // line, which leaves made empty.
        media::MediaPlayer* player = made.get();
        media::MediaExtension::AttachPlayer(*element, static_cast<std::unique_ptr<media::MediaPlayer>&&>(made));
        // StopMediaOfWindow finds the elements to stop by this pointer, so it must be set whenever
        // a player exists and is cleared in ForgetMediaResource.
        playerWindow = window;
        // A new player knows nothing of the element's settings, so rate, volume and the playing
        // state are passed on here. A negative rate is given to the player as 0: -1 makes it stand
        // still, while the element keeps reporting -1.
        player->SetPlaybackRate(playbackRate < 0 ? 0 : playbackRate);
        player->SetVolume(volume, muted);
        if (!paused)
            player->Play();
        // The element is listed at most once; RemoveMediaWrapper depends on that, as it stops at
        // the first match.
        for (const javascript::CellRef& listed : engine->mediaElements)
            if (listed.Get() == this)
                return player;
        engine->mediaElements.PushBack(javascript::CellRef(this));
        return player;
    }

    void MediaWrapper::ForgetMediaResource()
    {
        if (IsMediaSourceValue(attachedSource))
        {
            // A local copy keeps the source referenced during the detach, even if the member is
            // reset on the way.
            const javascript::Value source = attachedSource;
            DetachMediaSource(source);
        }
        attachedSource = javascript::Value();
        // Attaching null drops the element's player, so pointers from an earlier Player() call are
        // invalid after this.
        if (dom::Element* element = Element())
            if (Player() != nullptr)
                media::MediaExtension::AttachPlayer(*element, nullptr);
        // Off the list, the element is no longer ticked. Network and ready state are not touched
        // in this method; callers set what fits their case.
        engine->RemoveMediaWrapper(this);
        playerWindow = nullptr;
        frameSize[0] = frameSize[1] = 0;
        reportedVideoSize[0] = reportedVideoSize[1] = 0;
        endReached = false;
    }

    void MediaWrapper::FailCurrentSource(core::StringView message)
    {
        // Whether the failure belongs to a source child decides the path: with one, only that
        // child gets an error and the search goes on; without one, the element itself fails.
        dom::Node* source = NodeOfValue(currentSource);
        dom::Element* element = Element();
        if (source != nullptr && dom::IsElement(source) && element != nullptr)
        {
            currentSource = javascript::Value();
            ForgetMediaResource();
            QueueSourceError(static_cast<dom::Element*>(source));
            // If script has moved the failed source out of the element, its siblings are not ours
            // to try, so null is passed and the element goes into waiting.
            TryNextSource(source->parent == element ? source->nextSibling : nullptr);
            return;
        }
        FailSource(message);
    }

    void MediaWrapper::FailSource(core::StringView message)
    {
        SetError(4, message);
        ForgetMediaResource();
        networkState = 3;
        showPoster = true;
        // The promises are taken now, not in the task, so a play() called in between is not
        // rejected for this failure.
        core::Array<javascript::Value> taken(static_cast<core::Array<javascript::Value>&&>(pendingPlayPromises));
        pendingPlayPromises.Clear();
        javascript::Value held = javascript::Value::FromCell(this);
        const uint32_t captured = generation;
        javascript::Runtime* runtime = engine->GetRuntime();
        QueueMediaTask([held, captured, runtime, taken = static_cast<core::Array<javascript::Value>&&>(taken)]() {
            MediaWrapper* wrapper = MediaWrapper::FromValue(held);
            // "error" fires before the promises are rejected, and only for the current load. The
            // rejection lies outside the test because the promises were already taken from the
            // wrapper and nobody else can settle them.
            if (wrapper != nullptr && wrapper->generation == captured)
                wrapper->FireEvent("error");
            RejectAll(runtime, taken, "NotSupportedError", "Failed to load because no supported source was found.");
        });
    }

    void MediaWrapper::SetError(uint8_t code, core::StringView message)
    {
        errorCode = code;
        errorMessage = core::String(message);
        // The cached object describes the previous error, so it is dropped and GetError builds a
        // new one on demand.
        errorObject = javascript::Value();
    }

    void MediaWrapper::GetError(javascript::Value& out)
    {
        if (errorCode == 0)
        {
            out = javascript::Value::Null();
            return;
        }
        // Made on first read and kept, so repeated reads of the error property give the same
        // object until the next SetError or load.
        if (!errorObject.IsObject())
            errorObject = NewMediaError(*engine, engine->GetRuntime(), errorCode, errorMessage.View());
        out = errorObject;
    }

    // ---- free functions

    MediaWrapper* MediaWrapperOf(ScriptEngine& engine, dom::Node* node)
    {
        // Tested before GetWrapper, so asking about some other node does not create a wrapper for
        // it.
        if (!IsMediaElementNode(node))
            return nullptr;
        return MediaWrapper::FromValue(engine.GetWrapper(node));
    }

    MediaWrapper* UnwrapMediaElement(javascript::CallContext& context)
    {
        MediaWrapper* wrapper = MediaWrapper::FromValue(*context.thisValue);
        if (wrapper == nullptr)
            context.runtime->ThrowTypeError("Illegal invocation");
        return wrapper;
    }

    MediaWrapper* UnwrapVideoElement(javascript::CallContext& context)
    {
        MediaWrapper* wrapper = MediaWrapper::FromValue(*context.thisValue);
        // The null test must come first, since IsVideo is called on the wrapper. An audio element
        // is a valid media element but fails here.
        if (wrapper == nullptr || !wrapper->IsVideo())
            context.runtime->ThrowTypeError("Illegal invocation");
        return wrapper;
    }

    javascript::CellRef MakeMediaWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                         javascript::Object* prototype, dom::Node* node)
    {
        return javascript::CellRef(runtime->GetHeap().NewCell<MediaWrapper>(runtime, prototype, node, engine, window));
    }

    void QueueMediaElementTask(const javascript::Value& wrapper, core::Function<void()> function)
    {
        MediaWrapper* media = MediaWrapper::FromValue(wrapper);
        if (media == nullptr)
            return;
        media->QueueMediaTask(static_cast<core::Function<void()>&&>(function));
    }

    // ---- the engine's list of ticked elements

    void ScriptEngine::RemoveMediaWrapper(MediaWrapper* wrapper) noexcept
    {
        for (uint64_t i = 0; i < mediaElements.Count(); ++i)
            if (mediaElements[i].Get() == wrapper)
            {
                // The reference is moved out and released only on return, after the entry has
                // gone. If releasing it destroys the wrapper, the list is already in order.
                javascript::CellRef doomed(static_cast<javascript::CellRef&&>(mediaElements[i]));
                mediaElements.RemoveAt(i);
                return;
            }
    }

    uint8_t ScriptEngine::TickMedia(core::Array<core::RCPtr<media::VideoFrame>>* frames)
    {
        if (m_runtime.Get() == nullptr)
            return 0;
        // One clock reading serves all windows and elements, so everything in a tick advances to
        // the same moment.
        const uint64_t now = core::Clock::Now();
        // The host ticks outside every task: what the memory limit refuses in one window's audio or
        // one element's tick is said on the console, and the others are ticked.
        for (const core::Ptr<Window>& window : m_pageWindows)
            RunWithinMemory([&] { UpdateAudioContexts(*window, now); });
        uint8_t largest = 0;
        // Iterates over a copy, because a tick can add or remove entries in mediaElements; the
        // copied references also keep the wrappers alive until the loop ends.
        const core::Array<javascript::CellRef> listed = mediaElements;
        for (const javascript::CellRef& entry : listed)
        {
            auto* wrapper = static_cast<MediaWrapper*>(entry.Get());
            if (wrapper->Element() == nullptr)
            {
                RemoveMediaWrapper(wrapper);
                continue;
            }
            const uint8_t result =
                RunWithinMemoryOr(uint8_t(0), [&] { return wrapper->Tick(static_cast<int64_t>(now)); });
            // The player is asked for after the tick, which may have dropped or replaced it. Only
            // elements that reported something to draw contribute a frame.
            if (result != 0 && frames != nullptr)
                if (media::MediaPlayer* player = wrapper->Player())
                    if (player->hasFrame && player->frame)
                        frames->PushBack(player->frame);
            if (result == 2)
                MarkWindowDirty(wrapper->node);
            // The largest result wins: elements giving 0, 2 and 1 make the whole tick 2, so a
            // needed box update is never hidden by a plain new picture.
            if (result > largest)
                largest = result;
        }
        // Runs after all the elements were ticked, even if none had anything new, and a true
        // result raises the answer to 2.
        if (UpdateRendering())
            return 2;
        return largest;
    }

    bool ScriptEngine::PlaysMedia() const
    {
        constexpr uint8_t kNetworkLoading = 2;
        constexpr uint8_t kHaveEnoughData = 4;
        for (const javascript::CellRef& entry : mediaElements)
        {
            auto* wrapper = static_cast<MediaWrapper*>(entry.Get());
            if (wrapper->Element() == nullptr || wrapper->Player() == nullptr)
                continue;
            // Any one of four reasons keeps the answer true: playing and not at the end, seeking,
            // loading, or not yet enough data without an error. A paused element in network state
            // 1 with ready state 4 gives none of them.
            if ((!wrapper->paused && !wrapper->HasEnded()) || wrapper->seeking ||
                wrapper->networkState == kNetworkLoading ||
                (wrapper->readyState < kHaveEnoughData && wrapper->errorCode == 0))
                return true;
        }
        return false;
    }

    void ScriptEngine::StopMediaOfWindow(Window& window) noexcept
    {
        const core::Array<javascript::CellRef> listed = mediaElements;
        for (const javascript::CellRef& entry : listed)
        {
            auto* wrapper = static_cast<MediaWrapper*>(entry.Get());
            // Skips elements whose player belongs to another window, but takes in those that have
            // lost their element whatever their window, since nothing else can be done with them.
            if (wrapper->playerWindow != &window && wrapper->Element() != nullptr)
                continue;
            // Makes the queued tasks and fetch handlers of this element stale before anything is
            // taken apart.
            ++wrapper->generation;
            if (wrapper->fetchJob != 0)
            {
                CancelStreamedFetch(wrapper->fetchJob);
                wrapper->fetchJob = 0;
            }
            // The function is noexcept, so an exception leaving it would end the process. It is
            // swallowed here, and the resets below run for this element and the remaining ones all
            // the same.
            try
            {
                wrapper->ForgetMediaResource();
            }
            catch (...)
            {
            }
            wrapper->networkState = 0;
            wrapper->readyState = 0;
            wrapper->paused = true;
            // The promises are dropped without being settled, as their window is going away.
            wrapper->pendingPlayPromises.Clear();
            // Normally ForgetMediaResource has done this already and the call finds nothing; it
            // matters when that method threw before reaching its own removal.
            RemoveMediaWrapper(wrapper);
        }
    }
}
