/*
 * Runs the loading of img elements as script sees it: choosing a source, fetching it, firing load
 * or error, settling decode promises and handing pictures to canvases. The hooks near the end call
 * UpdateImageData, which finishes at once for an empty or already available source and otherwise
 * queues a microtask to ContinueUpdate. That picks the URL, makes a numbered request and queues
 * FinishFetch, which takes the picture from the page's store and records the outcome. A wrapper
 * has a current request and at most one pending request; counters and request ids let late
 * callbacks notice that they have been overtaken.
 */
#include "browser/scripting/html/ImageElement.h"

#include "browser/Page.h"
#include "browser/css/ImageSource.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/LayoutBox.h"
#include "browser/svg/RenderTree.h"
#include "browser/net/Cors.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"
#include "vyr/graphics/Image.h"

#include <cmath>

namespace browser::scripting
{
    namespace image_element_impl
    {
        constexpr const char* DecodeErrorName = "EncodingError";
        // The most pixels an SVG picture is rendered at for a canvas (4096 by 4096).
        constexpr uint64_t ImageMaxCanvasRenderPixels = uint64_t(4096) * 4096;
        constexpr const char* DecodeErrorMessage = "The source image cannot be decoded.";

        bool IsImageSpace(char c) noexcept
        {
            // TAB, LF, VT, CR and SPACE (not form feed).
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // Requests store their source text in this form, and the picture store is asked with that
        // same text both when fetching and when drawing, so the two must strip alike.
        core::StringView StripImageSpace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsImageSpace(*begin))
                ++begin;
            while (end != begin && IsImageSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Folds only A to Z, so bytes outside ASCII must match exactly. Differing lengths end it
        // before any byte is read, which keeps the index valid for both texts.
        bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
            {
                char x = a.Begin()[i], y = b.Begin()[i];
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x - 'A' + 'a');
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y - 'A' + 'a');
                if (x != y)
                    return false;
            }
            return true;
        }

        // 0 none, 1 anonymous, 2 use-credentials: of an attribute value or its absence.
        uint8_t CORSCodeOf(const core::String* value) noexcept
        {
            if (value == nullptr)
                return 0;
            // Any present value other than use-credentials means anonymous, the empty string and
            // unknown words included.
            return EqualsIgnoringAsciiCase(value->View(), "use-credentials") ? 2 : 1;
        }

        uint8_t CORSCodeOfElement(const dom::Element& element)
        {
            const dom::Attribute* found = element.FindAttribute("crossorigin", dom::NoNamespace);
            if (found == nullptr)
                return 0;
            return CORSCodeOf(&found->value);
        }

        core::StringView CORSModeText(uint8_t code) noexcept
        {
            return code == 0 ? core::StringView("no-cors")
                             : code == 2 ? core::StringView("use-credentials") : core::StringView("anonymous");
        }

        // The mode is part of the key so that an image fetched without CORS is not reused for an
        // element that asks for it. The mode words contain no space, so the first space always
        // ends the mode.
        core::String ImageKey(uint8_t cors, core::StringView url)
        {
            return core::FormatToString("{0} {1}", CORSModeText(cors), url);
        }

        bool IsHTMLPicture(const dom::Node* node) noexcept
        {
            return node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("picture");
        }

        bool IsHTMLImage(const dom::Node* node) noexcept
        {
            return node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("img");
        }

        // The URL text against the page's base URL, serialised; nothing when it does not parse.
        bool ParseImageURL(ScriptWindow& window, core::StringView text, core::String& out)
        {
            Page* page = window.page;
            if (page == nullptr)
                return false;
            const core::String baseText = page->ResolveURL(core::StringView());
            URL base;
            if (URL::Parse(baseText.View(), nullptr, &base))
            {
                // With a usable base the parser alone decides, and failure makes the source
                // broken. The looser page resolution further down is reached only when the page's
                // own base does not parse.
                URL parsed;
                if (!URL::Parse(text, &base, &parsed))
                    return false;
                out = parsed.Serialize();
                return true;
            }
            URL alone;
            if (URL::Parse(text, nullptr, &alone))
            {
                out = alone.Serialize();
                return true;
            }
            out = page->ResolveURL(StripImageSpace(text));
            return !out.IsEmpty();
        }

        // Slot 0 holds the wrapper and slot 1 the update counter, in the order
        // QueueWrapperMicrotask fills them. The counter passes through a script number, which
        // holds every 32-bit value exactly.
        void ContinueUpdateCallback(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            ImageWrapper* wrapper = ImageWrapper::FromValue(*closure->Captured(0));
            if (wrapper == nullptr)
                return;
            wrapper->ContinueUpdate(static_cast<uint32_t>(closure->Captured(1)->AsNumber()));
        }

        // The closure captures the wrapper as a script value, so the queued job itself refers to
        // it until it has run.
        void QueueWrapperMicrotask(javascript::Runtime* runtime, ImageWrapper* wrapper, javascript::NativeCallback callback,
                                   const javascript::Value& second)
        {
            javascript::CellRef made =
                javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), callback, 2);
            auto* closure = made.As<javascript::ClosureFunction>();
            *closure->Captured(0) = javascript::Value::FromCell(wrapper);
            *closure->Captured(1) = second;
            runtime->QueueMicrotask(javascript::Value::FromCell(made.Get()));
        }

        // Queues the task and, while the window's load event is still to come, holds that event for it.
        void QueueLoadDelayingTask(ScriptEngine& engine, ScriptWindow& window, core::Function<void()> work)
        {
            const uint32_t id = engine.QueueSettlingTask(&window, static_cast<core::Function<void()>&&>(work));
            // The id is kept so that the window can tell which tasks its load event still waits
            // for. From readiness 2 on, tasks are queued without being recorded.
            if (window.readiness < 2)
                window.loadHeldTasks.PushBack(id);
        }

        // A counted hold on a wrapper across tasks, so a wrapper with work queued stays alive.
        struct HeldWrapper
        {
            javascript::Value value;
            ImageWrapper* Get() const noexcept { return ImageWrapper::FromValue(value); }
        };
    }

    using namespace image_element_impl;

    ImageWrapper::ImageWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node,
                               ScriptEngine& engine, ScriptWindow& window)
        : NodeWrapper(runtime, prototype, node), m_engine(engine), m_windowId(window.id)
    {
        // In this code state 0 means no result yet, 1 a picture that is there, and 2 broken.
        m_current.state = 0;
    }

    ImageWrapper::~ImageWrapper() = default;

    // The waiting promises are reachable from here, so they must be visited along with what the
    // base class holds.
    void ImageWrapper::Trace(javascript::Visitor& visitor)
    {
        NodeWrapper::Trace(visitor);
        for (const Decode& entry : m_decodes)
            if (entry.promise.IsObject())
                visitor.VisitCell(entry.promise.AsCell());
    }

    void ImageWrapper::Clear() noexcept
    {
        NodeWrapper::Clear();
        // One by one: each release may free cells.
        while (!m_decodes.IsEmpty())
        {
            // The promise is moved out and its slot removed before the value is released at the
            // end of the pass. Code that runs during the release then finds an array without the
            // dying entry.
            javascript::Value doomed(static_cast<javascript::Value&&>(m_decodes[m_decodes.Count() - 1].promise));
            m_decodes.RemoveAt(m_decodes.Count() - 1);
        }
    }

    core::StringView ImageWrapper::ClassName()
    {
        return node != nullptr ? core::StringView("HTMLImageElement") : NodeWrapper::ClassName();
    }

    // Gives null for anything that is not a wrapper of an HTML img, so callers can pass unchecked
    // values. The order of the tests matters: the cell may be read as a NodeWrapper only after
    // IsNodeWrapper, and as an ImageWrapper only after the node proves to be an img.
    ImageWrapper* ImageWrapper::FromValue(const javascript::Value& value) noexcept
    {
        if (!IsNodeWrapper(value))
            return nullptr;
        auto* wrapper = static_cast<NodeWrapper*>(value.AsCell());
        // Every wrapper of an img element is made as an ImageWrapper (MakeNodeWrapper).
        if (!IsHTMLImage(wrapper->node))
            return nullptr;
        return static_cast<ImageWrapper*>(wrapper);
    }

    // Looking up the wrapper may create it, and a new one runs its first update through
    // ImageWrapperCreated. Code that needs to know whether it existed has to ask beforehand, as
    // UpdateImagesInSubtree does.
    ImageWrapper* ImageWrapper::FromNode(ScriptEngine& engine, dom::Node* node)
    {
        if (!IsHTMLImage(node))
            return nullptr;
        return FromValue(engine.GetWrapper(node));
    }

    dom::Element* ImageWrapper::Element() const noexcept
    {
        return IsHTMLImage(node) ? static_cast<dom::Element*>(node) : nullptr;
    }

    // The last known window goes in along with the node, and the answer is remembered for the next
    // call. It is stored by id and looked up each time, so no window pointer is held between
    // tasks.
    ScriptWindow* ImageWrapper::GetWindow()
    {
        if (node == nullptr)
            return nullptr;
        ScriptWindow* window = m_engine.ClientWindowOfNode(node, m_engine.WindowById(m_windowId));
        if (window != nullptr)
            m_windowId = window->id;
        return window;
    }

    // Replaces the current request with a broken one under a new id and drops any pending one. The
    // new id makes tasks of earlier requests return early and makes SettleDecodes reject their
    // promises. The old URL is carried over, so script keeps reading it until the caller changes
    // it.
    ImageRequest& ImageWrapper::MakeCurrentBroken(bool emptySource)
    {
        m_hasPending = 0;
        ImageRequest made;
        made.id = ++m_requestCounter;
        made.state = 2;
        made.currentURL = m_current.currentURL;
        made.emptySource = emptySource ? 1 : 0;
        m_current = static_cast<ImageRequest&&>(made);
        return m_current;
    }

    // First half of an update, run synchronously when a relevant attribute or the tree changes.
    // Only an empty source and a plain src already in the window's available images are finished
    // here; the rest waits for the microtask.
    void ImageWrapper::UpdateImageData()
    {
        m_updateQueued = 0;
        // Each call outdates the microtasks queued before it. If script sets src three times in a
        // row, the jobs carry counters 1, 2 and 3, and only the job with 3 gets past the check in
        // ContinueUpdate.
        const uint32_t counter = ++m_updateCounter;
        dom::Element* element = Element();
        if (element == nullptr)
            return;
        ScriptWindow* window = GetWindow();
        if (window == nullptr)
            return;
        // Set only once a window was found. An image created without one stays marked as not
        // updated, and UpdateImagesInSubtree gives it its first run when it enters a window's
        // document.
        m_updated = 1;
        const dom::Attribute* src = element->FindAttribute("src", dom::NoNamespace);
        const bool hasSrcset = element->FindAttribute("srcset", dom::NoNamespace) != nullptr;
        // With srcset or a picture parent the source depends on the media environment, which is
        // read only in ContinueUpdate, so neither shortcut below applies.
        const bool selection = hasSrcset || IsHTMLPicture(element->parent);
        const core::StringView srcText = src != nullptr ? src->value.View() : core::StringView();
        if (!selection && srcText.IsEmpty())
        {
            ImageRequest& broken = MakeCurrentBroken(true);
            broken.currentURL = core::String();
            SettleDecodes(*window);
            // An empty src attribute reports an error, while a missing one is silent. Both leave
            // the same broken request with an empty URL.
            if (src != nullptr)
                QueueEvent(*window, "error");
            return;
        }
        if (!selection)
        {
            core::String url;
            if (ParseImageURL(*window, srcText, url))
            {
                const uint8_t cors = CORSCodeOfElement(*element);
                core::String key = ImageKey(cors, url.View());
                // A hit makes the image complete before the script's next statement, with its size
                // already known. Only the event is left to a task, so a handler added right after
                // setting src still sees it.
                if (const ScriptWindow::AvailableImage* found = window->availableImages.Find(key))
                {
                    // Forgetting the pending request is enough to cancel it: its FinishFetch will
                    // find no request with its id and return.
                    m_hasPending = 0;
                    ImageRequest made;
                    made.id = ++m_requestCounter;
                    made.state = 1;
                    made.currentURL = static_cast<core::String&&>(url);
                    made.sourceText = core::String(StripImageSpace(srcText));
                    made.cors = cors;
                    made.key = static_cast<core::String&&>(key);
                    made.naturalWidth = found->naturalWidth;
                    made.naturalHeight = found->naturalHeight;
                    made.widthKnown = found->widthKnown;
                    made.heightKnown = found->heightKnown;
                    m_current = static_cast<ImageRequest&&>(made);
                    SettleDecodes(*window);
                    QueueEvent(*window, "load");
                    return;
                }
            }
        }
        javascript::Runtime* runtime = m_engine.GetRuntime();
        if (runtime == nullptr)
            return;
        // Waiting for the microtask gathers several attribute changes in one script run into a
        // single selection and fetch.
        QueueWrapperMicrotask(runtime, this, &ContinueUpdateCallback, javascript::Value::Number(counter));
        // While this is set, Complete answers false and UsablePicture gives nothing, although the
        // old request is still the current one.
        m_updateQueued = 1;
    }

    // Second half of an update: selects the source for the present media environment, turns it
    // into a request and queues its fetch. An outdated counter returns before m_updateQueued is
    // cleared, because that flag then belongs to a newer update.
    void ImageWrapper::ContinueUpdate(uint32_t counter)
    {
        if (counter != m_updateCounter)
            return;
        m_updateQueued = 0;
        dom::Element* element = Element();
        ScriptWindow* window = element != nullptr ? GetWindow() : nullptr;
        if (window == nullptr || window->page == nullptr)
            return;
        Page* page = window->page;
        const core::Vector2<float> size = page->FrameContentSize();
        css::MediaEnvironment media;
        page->PictureEnvironment(size.x, size.y, media.width, media.height, media.devicePixelRatio);
        ImageChoice choice;
        if (!SelectImageSource(element, media, choice))
        {
            // Nothing could be selected. The error event depends on whether a src attribute
            // exists, the same rule UpdateImageData uses for an empty source.
            Break(*window, core::StringView(), element->FindAttribute("src", dom::NoNamespace) != nullptr);
            return;
        }
        core::String url;
        if (!ParseImageURL(*window, choice.url.View(), url))
        {
            Break(*window, choice.url.View(), true);
            return;
        }
        // The same URL is already on its way as the pending request, so that one keeps running
        // instead of being started over.
        if (m_hasPending && m_pending.currentURL.View() == url.View())
            return;
        m_hasPending = 0;
        ImageRequest made;
        // Ids come from one counter shared by current and pending requests, so an id names one
        // request of this wrapper whichever slot it is in.
        made.id = ++m_requestCounter;
        made.sourceText = core::String(StripImageSpace(choice.url.View()));
        made.cors = CORSCodeOfElement(*element);
        made.key = ImageKey(made.cors, url.View());
        made.currentURL = static_cast<core::String&&>(url);
        made.density = choice.density;
        const uint32_t id = made.id;
        // A loaded picture stays current while its replacement is fetched in the pending slot, so
        // its size and URL remain readable until the new result arrives. A current request without
        // a picture has nothing to keep and is replaced at once.
        if (m_current.state != 1)
        {
            m_current = static_cast<ImageRequest&&>(made);
            // The replaced request's id no longer matches, so promises waiting on it are rejected
            // now.
            SettleDecodes(*window);
        }
        else
        {
            m_pending = static_cast<ImageRequest&&>(made);
            m_hasPending = 1;
        }
        HeldWrapper held{javascript::Value::FromCell(this)};
        // The task captures the id rather than a pointer, since either request slot may be
        // overwritten before it runs.
        QueueLoadDelayingTask(m_engine, *window, [held, id]() {
            if (ImageWrapper* wrapper = held.Get())
                wrapper->FinishFetch(id);
        });
    }

    // Completes the request with this id, whether it is current or pending. An id found in neither
    // slot belongs to a request that was replaced, and the call ends without an event.
    void ImageWrapper::FinishFetch(uint32_t requestId)
    {
        ImageRequest* request = nullptr;
        if (m_current.id == requestId)
            request = &m_current;
        else if (m_hasPending && m_pending.id == requestId)
            request = &m_pending;
        ScriptWindow* window = request != nullptr ? GetWindow() : nullptr;
        if (window == nullptr || window->page == nullptr)
            return;
        Page* page = window->page;
        PagePictureEntry* entry = nullptr;
        // Empty source text is not passed to the store; the entry stays null and the request ends
        // as broken.
        if (!request->sourceText.IsEmpty())
            entry = page->pictures.AcquirePicture(request->sourceText.View(), static_cast<CORSSetting>(request->cors),
                                                  page->loader, "img");
        if (entry != nullptr && entry->pending)
        {
            HeldWrapper held{javascript::Value::FromCell(this)};
            // The data has not arrived yet, so the same method is registered to run again under
            // the source text. It starts from the id anew, and a request replaced in the meantime
            // is dropped then.
            m_engine.AddNamedCallback(*window, request->sourceText.View(), [held, requestId]() {
                if (ImageWrapper* wrapper = held.Get())
                    wrapper->FinishFetch(requestId);
            });
            return;
        }
        // A pending request becomes current only now that its outcome is known, failure included:
        // a broken replacement also displaces the picture shown before. The pointer must be set
        // again, because the slot it pointed to has just been emptied.
        if (request == &m_pending)
        {
            m_current = static_cast<ImageRequest&&>(m_pending);
            m_pending = ImageRequest();
            request = &m_current;
        }
        m_hasPending = 0;
        const vyr::graphics::Image* picture = entry != nullptr ? entry->image.Get() : nullptr;
        const svg::Picture* vector = entry != nullptr ? entry->svgPicture.Get() : nullptr;
        // An SVG picture is there with its intrinsic size, even a zero one; a raster picture needs pixels.
        const bool ok = vector != nullptr || (picture != nullptr && picture->Width() > 0 && picture->Height() > 0);
        if (ok)
        {
            request->state = 1;
            if (vector != nullptr)
            {
                // An SVG may lack an intrinsic width or height. The two flags record that, and
                // NaturalSize and UsablePicture treat an unknown dimension differently from a
                // known one.
                const svg::IntrinsicSize size = vector->IntrinsicSize();
                request->naturalWidth = size.width;
                request->naturalHeight = size.height;
                request->widthKnown = size.hasWidth;
                request->heightKnown = size.hasHeight;
            }
            else
            {
                request->naturalWidth = static_cast<float>(picture->Width());
                request->naturalHeight = static_cast<float>(picture->Height());
                request->widthKnown = 1;
                request->heightKnown = 1;
            }
            ScriptWindow::AvailableImage available;
            available.naturalWidth = request->naturalWidth;
            available.naturalHeight = request->naturalHeight;
            available.widthKnown = request->widthKnown;
            available.heightKnown = request->heightKnown;
            // From here on, setting src to this URL with the same CORS mode takes the synchronous
            // path in UpdateImageData.
            window->availableImages.InsertOrAssign(core::String(request->key), available);
        }
        else
            request->state = 2;
        // Layout shows the picture the store now holds.
        m_engine.MarkWindowDirty(node);
        // Runs after the state is final, because it decides by that state. The promises themselves
        // are settled in a later task.
        SettleDecodes(*window);
        // Comes last and fires directly, as this already runs in a task. A handler may change src
        // and replace m_current, so the request must not be used after this call.
        FireEvent(ok ? "load" : "error");
    }

    // Makes the current request broken at once but leaves the visible URL and the error event to a
    // task. An empty source means nothing was selected, and the request is then marked as having
    // an empty source.
    void ImageWrapper::Break(ScriptWindow& window, core::StringView source, bool fireError)
    {
        ImageRequest& broken = MakeCurrentBroken(source.IsEmpty());
        const uint32_t id = broken.id;
        SettleDecodes(window);
        HeldWrapper held{javascript::Value::FromCell(this)};
        const core::String kept(source);
        QueueLoadDelayingTask(m_engine, window, [held, id, kept, fireError]() {
            ImageWrapper* wrapper = held.Get();
            // A newer request has taken over since, so neither its URL may be overwritten nor an
            // error reported for the old source.
            if (wrapper == nullptr || wrapper->m_current.id != id)
                return;
            wrapper->m_current.currentURL = kept;
            if (fireError)
                wrapper->FireEvent("error");
        });
    }

    // For outcomes known while script is still running. The name is copied because the task
    // outlives the caller's view.
    void ImageWrapper::QueueEvent(ScriptWindow& window, core::StringView name)
    {
        HeldWrapper held{javascript::Value::FromCell(this)};
        const core::String kept(name);
        QueueLoadDelayingTask(m_engine, window, [held, kept]() {
            if (ImageWrapper* wrapper = held.Get())
                wrapper->FireEvent(kept.View());
        });
    }

    // The window is looked up when the event fires, not when it was queued, as the node may have
    // moved in between.
    void ImageWrapper::FireEvent(core::StringView name)
    {
        if (node == nullptr)
            return;
        ScriptWindow* window = GetWindow();
        if (window == nullptr)
            return;
        m_engine.FireNodeEvent(*window, node, name, ScriptEngine::NodeEventOptions());
    }

    // Must be called after each change of the current request or its state. A promise is rejected
    // if its request is no longer current or is broken, resolved if the request has its picture,
    // and otherwise kept. For example, a promise made for request 4 is rejected as soon as request
    // 5 is current.
    void ImageWrapper::SettleDecodes(ScriptWindow& window)
    {
        core::Array<javascript::Value> resolve;
        core::Array<javascript::Value> reject;
        for (uint64_t i = 0; i < m_decodes.Count();)
        {
            Decode& entry = m_decodes[i];
            if (entry.requestId != m_current.id || m_current.state == 2)
                reject.PushBack(static_cast<javascript::Value&&>(entry.promise));
            else if (m_current.state == 1)
                resolve.PushBack(static_cast<javascript::Value&&>(entry.promise));
            else
            {
                ++i;
                continue;
            }
            // The index stays put after a removal, because the next entry moves into this
            // position; only a kept entry advances it.
            m_decodes.RemoveAt(i);
        }
        if (resolve.IsEmpty() && reject.IsEmpty())
            return;
        ScriptEngine* engine = &m_engine;
        // Queued without being recorded in loadHeldTasks, so settling decodes does not delay the
        // window's load event. The entries have already left m_decodes, so a second call before
        // the task runs cannot settle them twice.
        m_engine.QueueSettlingTask(&window, [engine, resolve, reject]() {
            javascript::Runtime* runtime = engine->GetRuntime();
            if (runtime == nullptr)
                return;
            for (const javascript::Value& promise : resolve)
                runtime->ResolvePromise(static_cast<javascript::PromiseObject*>(promise.AsCell()), javascript::Value());
            for (const javascript::Value& promise : reject)
                runtime->RejectPromise(static_cast<javascript::PromiseObject*>(promise.AsCell()),
                                       NewDOMException(runtime, DecodeErrorName, DecodeErrorMessage));
        });
    }

    // Ties the promise to the request that is current now. With no window or a broken request it
    // is rejected immediately, without a task.
    void ImageWrapper::QueueDecode(const javascript::Value& promise)
    {
        ScriptWindow* window = node != nullptr ? GetWindow() : nullptr;
        if (window == nullptr || m_current.state == 2)
        {
            javascript::Runtime* runtime = m_engine.GetRuntime();
            runtime->RejectPromise(static_cast<javascript::PromiseObject*>(promise.AsCell()),
                                   NewDOMException(runtime, DecodeErrorName, DecodeErrorMessage));
            return;
        }
        m_decodes.PushBack(Decode{promise, m_current.id});
        // If the picture is already there, this takes the new entry straight out again and queues
        // its resolution.
        SettleDecodes(*window);
    }

    bool ImageWrapper::Complete() const
    {
        const dom::Element* element = Element();
        if (element == nullptr)
            return true;
        // An image with neither srcset nor a non-empty src has nothing to wait for, so it counts
        // as complete whatever its requests say.
        if (element->FindAttribute("srcset", dom::NoNamespace) == nullptr &&
            element->GetAttribute("src").IsEmpty())
            return true;
        // Broken counts as complete too. A queued update or a pending request makes the answer
        // false even while the old picture is still shown.
        return !m_updateQueued && !m_hasPending && (m_current.state == 1 || m_current.state == 2);
    }

    // Gives the size in CSS pixels, or 0 by 0 unless the current request has its picture. A
    // picture 800 pixels wide chosen at density 2 reports 400.
    void ImageWrapper::NaturalSize(double& width, double& height) const noexcept
    {
        width = height = 0;
        if (m_current.state != 1)
            return;
        const double density = m_current.density > 0 ? m_current.density : 1;
        // A dimension the picture does not define is passed on undivided, since the density says
        // nothing about it.
        width = m_current.widthKnown ? m_current.naturalWidth / density : m_current.naturalWidth;
        height = m_current.heightKnown ? m_current.naturalHeight / density : m_current.naturalHeight;
    }

    // With a layout box the content size counts, cut to whole pixels: 99.8 gives 99. Without one
    // the natural size is the start, and the width and height attributes replace their own
    // dimension independently of each other.
    void ImageWrapper::DisplaySize(double& width, double& height)
    {
        width = height = 0;
        dom::Element* element = Element();
        if (element == nullptr)
            return;
        if (layout::LayoutBox* box = m_engine.LayoutBoxForNode(element))
        {
            width = std::trunc(box->content.width);
            height = std::trunc(box->content.height);
            return;
        }
        NaturalSize(width, height);
        double parsed = 0;
        if (ParseNonNegativeImageInteger(element->GetAttribute("width"), parsed))
            width = parsed;
        if (ParseNonNegativeImageInteger(element->GetAttribute("height"), parsed))
            height = parsed;
    }

    // Returns the stored picture when it can be drawn. A null result has two meanings: with broken
    // set the source failed, otherwise there is nothing to draw yet or at all.
    const vyr::graphics::Image* ImageWrapper::UsablePicture(bool& broken, bool& originClean)
    {
        broken = false;
        originClean = true;
        if (m_updateQueued || m_hasPending)
            return nullptr;
        if (m_current.state == 2)
        {
            // A request that broke only because no source was given is not reported as broken.
            broken = !m_current.emptySource;
            return nullptr;
        }
        ScriptWindow* window = GetWindow();
        if (window == nullptr || window->page == nullptr || m_current.state != 1)
            return nullptr;
        // Only a known dimension can rule the picture out; an SVG without an intrinsic size
        // passes.
        if ((m_current.widthKnown && m_current.naturalWidth <= 0) ||
            (m_current.heightKnown && m_current.naturalHeight <= 0))
            return nullptr;
        // Has to use the same text and CORS mode that FinishFetch passed to AcquirePicture, or the
        // entry is not found.
        PagePictureEntry* entry = window->page->pictures.FindEntry(m_current.sourceText.View(),
                                                                   static_cast<CORSSetting>(m_current.cors));
        if (entry == nullptr)
        {
            // Without the entry its origin is unknown, so the picture is reported as not
            // origin-clean.
            originClean = false;
            return nullptr;
        }
        originClean = entry->originClean;
        return entry->image.Get();
    }

    // A raster picture comes back as stored, whatever size is asked for. For an SVG the result may
    // belong to this wrapper, and a later call with another size draws over it, so callers should
    // not keep the pointer.
    const vyr::graphics::Image* ImageWrapper::PictureAtSize(uint32_t width, uint32_t height, bool& isSVG,
                                                           bool& broken, bool& originClean)
    {
        isSVG = false;
        const vyr::graphics::Image* picture = UsablePicture(broken, originClean);
        if (picture == nullptr)
            return nullptr;
        ScriptWindow* window = GetWindow();
        PagePictureEntry* entry = window != nullptr && window->page != nullptr
                                      ? window->page->pictures.FindEntry(m_current.sourceText.View(),
                                                                         static_cast<CORSSetting>(m_current.cors))
                                      : nullptr;
        if (entry == nullptr || !entry->svgPicture)
            return picture;
        // An SVG picture is rendered at the size asked for, the last rendering kept for the next call.
        isSVG = true;
        // An SVG has no pixels at a zero size, and PictureForCanvas also passes zeros for sizes it
        // refuses.
        if (width == 0 || height == 0)
            return nullptr;
        if (picture->Width() == width && picture->Height() == height)
            return picture;
        // Capped in pixels, keeping the shape: a huge display size must not allocate gigabytes.
        uint64_t w = width, h = height;
        if (w * h > ImageMaxCanvasRenderPixels)
        {
            // Both sides shrink by the square root of the excess. For 8192 by 4096, twice the
            // limit, the scale is about 0.7071 and the result 5792 by 2896. Rounding down keeps
            // the product within the limit, and fmax keeps a very thin picture at least one pixel
            // wide and high.
            const double scale = std::sqrt(static_cast<double>(ImageMaxCanvasRenderPixels) / static_cast<double>(w * h));
            w = static_cast<uint64_t>(std::fmax(1.0, std::floor(static_cast<double>(w) * scale)));
            h = static_cast<uint64_t>(std::fmax(1.0, std::floor(static_cast<double>(h) * scale)));
        }
        const svg::Picture* vector = entry->svgPicture.Get();
        // The kept rendering is reused only for the same SVG object at the same final size, so it
        // is compared after the cap has been applied.
        if (m_render && m_renderedFrom == vector && m_render->Width() == w && m_render->Height() == h)
            return m_render.Get();
        if (!m_render)
            m_render = core::MakePtr<vyr::graphics::Image>();
        vector->Render(static_cast<uint32_t>(w), static_cast<uint32_t>(h), *m_render);
        m_renderedFrom = vector;
        return m_render.Get();
    }

    // Works out the size at which a canvas would draw the image and fetches the picture at that
    // size. The outputs are set first, so a node that is not an image leaves them defined.
    const vyr::graphics::Image* ImageWrapper::PictureForCanvas(ScriptEngine& engine, dom::Node* node, bool& isSVG,
                                                              bool& broken, bool& originClean)
    {
        isSVG = false;
        broken = false;
        originClean = true;
        ImageWrapper* wrapper = FromNode(engine, node);
        if (wrapper == nullptr)
            return nullptr;
        double width = 0, height = 0;
        double naturalWidth = 0, naturalHeight = 0;
        wrapper->NaturalSize(naturalWidth, naturalHeight);
        // DisplaySize is used when there is a layout box or some natural size. Otherwise the
        // attributes count only if both parse, so an SVG without a size of its own needs a full
        // width and height to be drawn.
        if (engine.LayoutBoxForNode(node) != nullptr || naturalWidth > 0 || naturalHeight > 0)
            wrapper->DisplaySize(width, height);
        else
        {
            const dom::Element* element = static_cast<const dom::Element*>(node);
            double w = 0, h = 0;
            if (ParseNonNegativeImageInteger(element->GetAttribute("width"), w) &&
                ParseNonNegativeImageInteger(element->GetAttribute("height"), h))
            {
                width = w;
                height = h;
            }
        }
        // One oversized dimension zeroes both, which makes an SVG give no picture; a raster
        // picture ignores the size anyway. The check also keeps the casts below within 32 bits.
        if (width >= 65536 || height >= 65536)
            width = height = 0;
        return wrapper->PictureAtSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), isSVG, broken,
                                      originClean);
    }

    javascript::CellRef MakeImageWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                         javascript::Object* prototype, dom::Node* node)
    {
        return javascript::CellRef(
            runtime->GetHeap().NewCell<ImageWrapper>(runtime, prototype, node, engine, window));
    }

    // Gives a new wrapper its first update, which starts loading for an image made by script as
    // well as for one already in a tree.
    void ImageWrapperCreated(ScriptEngine& engine, dom::Node* node)
    {
        if (!IsHTMLImage(node))
            return;
        if (ImageWrapper* wrapper = ImageWrapper::FromValue(engine.GetWrapper(node)))
            wrapper->UpdateImageData();
    }

    // ---- hooks

    namespace image_element_impl
    {
        void UpdateWrapperOf(ScriptEngine& engine, dom::Node* node)
        {
            if (ImageWrapper* wrapper = ImageWrapper::FromNode(engine, node))
                wrapper->UpdateImageData();
        }

        // Every img among the node's following siblings (from the node itself when inclusive).
        void UpdateFollowingImages(ScriptEngine& engine, dom::Node* from)
        {
            for (dom::Node* sibling = from; sibling != nullptr; sibling = sibling->nextSibling)
                if (IsHTMLImage(sibling))
                    UpdateWrapperOf(engine, sibling);
        }

        bool IsPictureSource(const dom::Element* element) noexcept
        {
            return element->IsHTML("source") && IsHTMLPicture(element->parent);
        }
    }

    void ImageAttributeChanged(ScriptEngine& engine, dom::Element* element, core::StringView name,
                               const core::String* oldValue, bool sameValue)
    {
        if (element == nullptr || engine.GetRuntime() == nullptr)
            return;
        // For an img, writing src, srcset or sizes restarts the update even with an unchanged
        // value, so assigning the same src loads again. Other attributes count only if their
        // meaning changes.
        if (element->IsHTML("img"))
        {
            bool relevant = false;
            if (name == core::StringView("src") || name == core::StringView("srcset") ||
                name == core::StringView("sizes"))
                relevant = true;
            else if (sameValue)
                relevant = false;
            else if (name == core::StringView("crossorigin"))
            {
                const dom::Attribute* now = element->FindAttribute("crossorigin", dom::NoNamespace);
                // Compares codes, not text: going from "anonymous" to an empty value stays at 1
                // and does not reload, while removing the attribute goes to 0 and does.
                relevant = CORSCodeOf(oldValue) != CORSCodeOf(now != nullptr ? &now->value : nullptr);
            }
            else if (name == core::StringView("referrerpolicy"))
            {
                const dom::Attribute* now = element->FindAttribute("referrerpolicy", dom::NoNamespace);
                // Unknown values and a missing attribute both reduce to an empty policy, so
                // switching between them does not reload.
                relevant = ImageReferrerPolicyOf(oldValue).View() !=
                           ImageReferrerPolicyOf(now != nullptr ? &now->value : nullptr).View();
            }
            if (relevant)
                UpdateWrapperOf(engine, element);
            return;
        }
        if (IsPictureSource(element) &&
            (name == core::StringView("srcset") || name == core::StringView("sizes") ||
             name == core::StringView("media") || name == core::StringView("type") ||
             name == core::StringView("width") || name == core::StringView("height")))
            UpdateFollowingImages(engine, element->nextSibling);
    }

    // Handles two cases: a picture gaining an img or source, where the choice may change, and a
    // subtree entering a window's document, where images without a first update get one. An img
    // updated in the first case is already marked and is not updated again in the second.
    void ImageNodeInserted(ScriptEngine& engine, dom::Node* parent, dom::Node* inserted)
    {
        if (inserted == nullptr || engine.GetRuntime() == nullptr)
            return;
        if (IsHTMLPicture(parent))
        {
            if (IsHTMLImage(inserted))
                UpdateWrapperOf(engine, inserted);
            else if (dom::IsElement(inserted) && static_cast<dom::Element*>(inserted)->IsHTML("source"))
                UpdateFollowingImages(engine, inserted->nextSibling);
        }
        // Only a tree of a window's document can give a window to an image that never had one; a
        // detached tree is not walked, so building a deep tree bottom-up stays linear.
        const dom::Node* root = dom::ShadowIncludingRoot(inserted);
        if (root->nodeType == dom::DocumentNodeType &&
            engine.WindowOfDocument(static_cast<const dom::Document*>(root)) != nullptr)
            UpdateImagesInSubtree(engine, inserted, false);
    }

    // The following sibling comes in as a parameter because the removed node's own links cannot be
    // relied on to lead to the images it used to affect. Removal from any parent other than a
    // picture changes no selection.
    void ImageNodeRemoved(ScriptEngine& engine, dom::Node* parent, dom::Node* removed, dom::Node* nextSibling)
    {
        if (removed == nullptr || engine.GetRuntime() == nullptr || !IsHTMLPicture(parent))
            return;
        if (IsHTMLImage(removed))
            UpdateWrapperOf(engine, removed);
        else if (dom::IsElement(removed) && static_cast<dom::Element*>(removed)->IsHTML("source"))
            UpdateFollowingImages(engine, nextSibling);
    }

    // Makes sure each img under the root has a wrapper, and updates those whose first update has
    // not happened, or all of them when asked.
    void UpdateImagesInSubtree(ScriptEngine& engine, dom::Node* root, bool all)
    {
        if (root == nullptr || engine.GetRuntime() == nullptr)
            return;
        // Wrappers first, then the updates: an update's microtask must not see a half-walked tree.
        core::Array<dom::Node*> images;
        for (dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
            if (IsHTMLImage(node))
                images.PushBack(node);
        for (dom::Node* image : images)
        {
            // Has to be read before FromNode, which may create the wrapper and with it the entry.
            const bool existed = engine.HasWrapperEntry(image);
            ImageWrapper* wrapper = ImageWrapper::FromNode(engine, image);
            // A wrapper made just now ran its first update.
            if (wrapper != nullptr && existed && (all || !wrapper->Updated()))
                wrapper->UpdateImageData();
        }
    }

    // Reads leading digits and ignores what follows: " +12px" gives 12, while "-5", "px" and empty
    // text fail. On failure out keeps its value, which lets DisplaySize fall back to the natural
    // size. Summing in a double lets a very long number grow large instead of wrapping around.
    bool ParseNonNegativeImageInteger(core::StringView text, double& out) noexcept
    {
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end && (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == ' '))
            ++p;
        if (p != end && *p == '+')
            ++p;
        if (p == end || *p < '0' || *p > '9')
            return false;
        double value = 0;
        while (p != end && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        out = value;
        return true;
    }

    // Reduces an attribute to its lowercase policy name, so "Origin" and "origin" compare equal. A
    // missing attribute and an unknown word both become an empty string.
    core::String ImageReferrerPolicyOf(const core::String* value)
    {
        if (value == nullptr)
            return core::String();
        core::String lowered(value->View());
        for (uint64_t i = 0; i < lowered.Length(); ++i)
            if (lowered[i] >= 'A' && lowered[i] <= 'Z')
                lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
        static const char* const Policies[] = {"no-referrer",
                                               "no-referrer-when-downgrade",
                                               "same-origin",
                                               "origin",
                                               "strict-origin",
                                               "origin-when-cross-origin",
                                               "strict-origin-when-cross-origin",
                                               "unsafe-url"};
        for (const char* policy : Policies)
            if (lowered.View() == core::StringView(policy))
                return lowered;
        return core::String();
    }
}
