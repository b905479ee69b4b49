#pragma once

// browser::Page: the controller of one browsing context, the top page of a tab or one child
// frame. It owns the context's document and everything derived from it for display: the style
// sheets and resolvers, the styled tree, the box tree, the last display list, the scroll position
// and the frame tree below it. Pages are made by the page-load job (a top page, whose first
// document is installed on the job's thread), by the child-frame code and by a dedicated worker
// (a document-less page that carries the worker's address).
//
// A page and its whole frame tree belong to one thread at a time; nothing is locked and counts
// are plain. Work that outlives the page (fetch and decode callbacks) holds a counted
// browser::PageHandle and does nothing once its page pointer is null.
//
// Failures: allocation raises core::OutOfMemory; a constructor that fails part-way frees what it
// made. Exceptions from the parsers, style, layout and painting pass through the operations
// unchanged; a load that fails is a result, never an exception.
//
// Changes of the document reach the page through its source tracker, whose six change bits
// (sheets, objects, frames, pictures, base, names: browser/style/SourceTracker.h) say which parts
// must be re-read; while the document is not tracked by this page every bit counts as set.

#include "browser/style/CascadeLayers.h"
#include "browser/css/Matrix3D.h"
#include "browser/page/PagePictures.h"
#include "browser/page/PageRecords.h"
#include "browser/css/PropertyRegistry.h"
#include "browser/fonts/WebFontLoading.h"
#include "browser/graphics/ScrollPositions.h"
#include "browser/forms/ControlView.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/PublicSuffix.h"
#include "browser/storage/StorageShed.h" // ---- web storage
#include "browser/paint/DisplayList.h"
#include "browser/style/RestyleTracker.h"
#include "browser/style/SourceTracker.h"
#include "browser/style/StyleResolver.h"

#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace core
{
    class AsyncScheduler;
}

namespace browser::dom
{
    class Document;
    class Element;
    class Node;
}

namespace browser::forms
{
    class ControlTheme;
}

namespace browser::media
{
    class AudioMixer;
}

namespace browser::storage
{
    class DatabaseShed;
    class FileSystemShed;
}

namespace browser::fonts
{
    struct LoadedFont;
}

namespace browser::graphics
{
    class PictureDecoder;
}

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::style
{
    class StyledNode;
}

namespace browser
{
    class CacheStorage; // ---- cache API
    class FilePick;
    class FilePicker;
    class InputController;
    class FormData;
    class HtmlTreeBuilder;
    class NavigationHandler;
    class Page;
    class PaintFence;
    class ParseThreads;
    class PermissionPrompter;
    class PermissionRequest;
    class Permissions;
    class ResourceLoader;
    class ResourceRequest;
    class ResourceResponse;
    class ScriptRunner;
    class VisitedLinks;
    class Clipboard;
    struct ActivationRecord;
    struct InputEventRecord;
    struct KeyInput;
    struct MouseEventData;
    struct PointerInput;
    struct PageLiveImage;

    // A counted record that says whether its page still exists: the page makes it with count 1 and
    // sets the pointer to null first thing in its destructor; whoever drops the last reference
    // frees it.
    struct PageHandle : core::detail::CountedRecord
    {
        Page* page = nullptr;
    };

    // The application's observer of a top page: told when the embedded objects of any page of the
    // tree change and when any page of the tree is destroyed.
    class PageObserver
    {
    public:
        virtual ~PageObserver() = default;
        virtual void PageTreeChanged(Page& topPage) = 0;
    };

    // The monitor as the page sees it, in CSS pixels.
    struct PageScreen
    {
        core::Rect<float> screen;
        core::Rect<float> available;
        int32_t colourDepth = 24;
        float devicePixelRatio = 1;
        core::Rect<float> window;
        // The top left corner of the page's view on the screen: events' screenX and screenY are
        // measured from the screen's origin.
        core::Vector2<float> view{0, 0};
    };

    // The navigation timing values of one document, in performance-counter ticks.
    struct PageNavigationTiming
    {
        // The fields the page fills itself when no load job gave a record.
        static constexpr uint32_t kStartField = 1;
        static constexpr uint32_t kRedirectCountField = 4;
        static constexpr uint32_t kFetchStartField = 5;
        static constexpr uint32_t kResponseEndField = 13;

        uint64_t values[16] = {};
        // What the response of the document's load said; empty or 0 when no network load gave it.
        core::String nextHopProtocol;
        uint32_t responseStatus = 0;
        uint64_t encodedBodySize = 0;
        uint64_t decodedBodySize = 0;
        uint64_t transferSize = 0;
        core::String contentType;
    };

    // Everything a style resolver was set up with; a resolver is kept while a new record equals it.
    struct PageResolverSetup
    {
        const dom::Document* document = nullptr;
        uint64_t sheetGeneration = 0;
        uint64_t styleGeneration = 0;
        float viewportWidth = 0;
        float viewportHeight = 0;
        float devicePixelRatio = 1;
        const css::StyleSheet* themeSheet = nullptr;
        const layout::TextMeasurer* measurer = nullptr;
        bool visited = false;

        friend bool operator==(const PageResolverSetup&, const PageResolverSetup&) = default;
    };

    // One style slot: a resolver with the setup it was made for, and the page-side sources it asks
    // (made and replaced with it).
    struct PageStyleSlot
    {
        core::Ptr<style::StyleResolver> resolver;
        PageResolverSetup setup;
        core::Ptr<style::FontMetricsSource> fontMetrics;
        core::Ptr<style::VisitedLinkSource> linkHistory;
    };

    // The first and last version of a sheet between which every rule change was reported.
    struct PageSheetChange
    {
        uint64_t firstVersion = 0;
        uint64_t lastVersion = 0;
    };

    class Page;
    // The page a link, form or script target designates from the page: empty and "_self" the page,
    // "_parent" its parent (itself at the top), "_top" the top page, any case; "_blank" null (a
    // new window is wanted); otherwise a frame of that name below the page, the top page by its
    // own name, or a frame of that name anywhere below the top page; null when none. A named
    // frame counts only when it or a frame above it has the page's origin.
    Page* FrameByTargetName(Page& page, core::StringView target);
    // The target under which a page's navigation of the top page goes to the tab: the page's own
    // when it is the top page and the target keeps the tab ("", "_self", "_parent", "_top"), else
    // "_top" (the tab would open any other name elsewhere).
    core::StringView TabTarget(const Page& page, core::StringView target) noexcept;

    // The numbers of an area's "coords": runs between tab, line feed, form feed, carriage return,
    // space, "," and ";", each read as a floating-point number (0 when it does not start with one).
    core::Array<float> ParseCoordsList(core::StringView text);
    // The area's shape ("default", "circle"/"circ", "polygon"/"poly", else a rectangle) holds the
    // point, given relative to the image's box; too few coordinates hold nothing.
    bool AreaContainsPoint(const dom::Element* area, core::Vector2<float> point);

    // A navigation a form submission asked for, kept on the top page for the tab to follow.
    struct PageRequestedNavigation
    {
        // Tab: the tab goes to url (with the body when posted); NewWindow: a window opens (the
        // window fields apply); Mail: the "mailto:" address is handed to the system. A child frame
        // is navigated by the page itself and never asks here.
        enum class Kind : uint8_t
        {
            Tab,
            NewWindow,
            Mail,
        };
        Kind kind = Kind::Tab;
        Page* from = nullptr;
        core::String url;
        core::String target;
        bool posted = false;
        core::String contentType;
        core::Array<uint8_t> body;
        bool noopener = false;
        bool noreferrer = false;
        core::String referrer;
        bool userActivation = false;
        // The flags a new window takes from a sandboxed form (browser/page/Sandboxing.h).
        uint32_t sandboxFlags = 0;
    };

    class Page
    {
    public:
        // Filled by SubmitForm for a caller that asks.
        struct NavigationReport
        {
            core::String url;
            core::String target;
            bool posted = false;
            // Set by the caller: the user's modifier keys send a followed link to another tab, so
            // even a link to a fragment of this document goes to the navigation handler.
            bool elsewhere = false;
        };

        using LoadedSheet = PageLoadedSheet;
        using SheetOwner = PageSheetOwner;
        using CascadeSheet = PageCascadeSheet;
        using SpeculativeLoad = PageSpeculativeLoad;
        using Preload = PagePreload;
        using ChildFrame = PageChildFrame;
        using ClickResult = ActivationRecord;
        using EmbeddedObject = PageEmbeddedObject;
        using FontFaceEntry = fonts::WebFace;
        // The page's picture sources (browser/page/PagePictures.h).
        using Images = PageImages;
        // The loaders of a top page and of a child frame (browser/page/PageLoaders.h).
        class BlobResources;
        class FrameResources;

        // The most extra restyle-and-layout rounds one layout runs while container sizes change.
        static constexpr uint32_t kMaxContainerRounds = 16;
        // The most frame-matching rounds after the first, and sheet-event rounds, of one start-up.
        static constexpr uint32_t kMaxStartUpFrameRounds = 4;
        static constexpr uint32_t kMaxStartUpSheetRounds = 64;
        // The most steps the origin-page walk takes.
        static constexpr uint32_t kMaxOriginSteps = 64;
        // Import nesting deeper than this is ignored.
        static constexpr uint32_t kMaxImportDepth = 8;
        // The most imported sheets one sheet collection makes; later imports count as failed, so a
        // sheet that imports another many times over cannot multiply parses.
        static constexpr uint32_t kMaxImportedSheets = 256;

        Page();
        ~Page();
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

        // ---- frame tree and small accessors ----
        Page* TopPage() noexcept;
        const Page* TopPage() const noexcept;
        bool IsTopPage() const noexcept { return parent == nullptr; }
        // Whether the document takes its origin from its parent, or at the top from its creator:
        // its address is "about:blank" (with any query or fragment) or, in a frame,
        // "about:srcdoc"; it is not sandboxed into an opaque origin; and no initiator of another
        // origin gave it that one's (originAddress).
        bool InheritsOrigin() const noexcept;
        // The page whose document's origin this document has: the pages that inherit theirs are
        // followed to their parent, or at the top to the creator page, at most kMaxOriginSteps
        // steps. Every question about the page's origin starts here.
        Page* OriginPage() noexcept;
        // The two documents are of one origin: one origin page, or two tuple origins that
        // serialise alike (an opaque origin is only its own document's and its inheritors').
        bool IsSameOriginWith(Page& other);
        // Makes a child page for a frame element: it copies what a frame inherits and gets its
        // first (empty) document. The page is owned by a new child-frame record; an element that
        // already has one gets its page back.
        Page& AddChildFrame(dom::Element* element);
        // Deletes the child pages from the last to the first, each after taking it out of its record.
        void DestroyChildFrames();

        // ---- child frames (PageFrames.cpp) ----
        // A frame at this depth below the top page or deeper stays blank.
        static constexpr int32_t kMaxFrameDepth = 10;
        // A navigation of a frame (a link, form, target or script, not the owner's source) may take
        // it to an address that this page or one ancestor already shows, at most.
        static constexpr uint32_t kMostNavigatedAncestorCopies = 1;
        // Whether a frame or object of this page may fetch the resolved address as its document:
        // not below the depth limit, and never this page's own address or an ancestor's (fragments
        // aside). Prefetches ask it too, so a frame that stays blank sends no request.
        bool ChildMayLoad(core::StringView resolved) const noexcept;
        // Whether a navigation of a frame of this page may fetch the resolved address: not below the
        // depth limit, and shown by at most kMostNavigatedAncestorCopies of this page and its
        // ancestors (fragments aside), so a page whose frames follow links to it nests a bounded
        // number of copies of itself.
        bool ChildMayNavigate(core::StringView resolved) const noexcept;
        // How many of this page and its ancestors show the resolved address (fragments aside),
        // counted up to enough.
        uint32_t AncestorsShowing(core::StringView resolved, uint32_t enough) const noexcept;
        // An HTML iframe gets a child page; objects join once their content loads as a document.
        bool IsFrameOwner(const dom::Element* element) const noexcept;
        // The frame owners below node in document order, owners inside owners included; shadow
        // trees are not entered.
        void CollectFrameOwners(dom::Node* node, core::Array<dom::Element*>& out) const;
        // The frame owners of the document as it is now (not as last matched), in document order,
        // from the iframe and object elements the document keeps: no walk of the tree. Past the
        // last, null.
        uint64_t FrameOwnerCount();
        dom::Element* FrameOwnerAt(uint64_t index);
        // Brings frameOwners (below) in line with the document's list.
        void RefreshFrameOwners();
        // Brings the child frames in line with the document's frame owners; true when they changed.
        // A frame whose owner left the document since is never kept: put back, it loads anew.
        bool MatchChildFrames();
        // The node, still linked, leaves this page's document: the frames whose owner it holds are
        // marked removed at once (their pages go at the next match).
        void FrameOwnersLeaving(const dom::Node* node) noexcept;
        // Whether this frame or one above it was taken out of its parent's document: nothing of
        // its documents may run any more.
        bool IsInRemovedFrame() const noexcept;
        // A child page for the owner, with its first (empty) document; the caller owns it.
        Page* CreateChildFrame(dom::Element* owner);
        // Loads every frame whose owner's source changed or whose navigation is queued.
        void StartFrameLoads();
        // Loads one frame: srcdoc, a "javascript:" target through the script runner, an object's
        // fetched content, else its target fetched (asynchronously with a script runner and a
        // ready loader, outside a synchronous installation) or a blank document.
        void LoadFrame(uint64_t index);
        // The asynchronous frame fetch answered: dropped when the owner's record left or a newer
        // load replaced it.
        void FrameFetchDone(dom::Element* owner, uint64_t fetchId, bool success, ResourceResponse* response);
        // start is the performance-counter time the load started; resolved is the address that
        // answered (after redirects), which the document takes and its origin comes from.
        void FinishFrameLoad(uint64_t index, core::StringView resolved, int64_t start, bool success,
                             core::Array<uint8_t>&& body, core::StringView contentType,
                             const core::Optional<browser::AddressSpace>& space);
        // Turns a fetched body into the child's document by its type: picture wrapper, XML, text
        // in "pre", HTML, else an empty document.
        void LoadNonHTMLDocument(Page& child, core::StringView address, core::Array<uint8_t>&& body,
                                 core::StringView contentType);
        // The SVG render tree of the document an object or embed element's frame shows, when
        // that document's first element is an SVG root; null otherwise.
        svg::PictureRef EmbeddedSVGTree(const dom::Element& element);
        // A child page navigates itself: schemes a frame cannot show are ignored. The initiator is
        // the document that started the navigation (null: the child itself).
        void NavigateChildFrame(Page* child, core::StringView address, const ResourceRequest* request,
                                Page* initiator = nullptr);
        // The navigation runs later as a task of the script runner, only while it is the frame's
        // latest; without a runner it runs at once and the page is updated. Its request carries
        // the initiator's Local Network Access record, by which its fetch is judged, and the new
        // document, if it has no host of its own, takes the initiator's address space. A reload
        // (or a null initiator) keeps the initiator of the navigation it repeats.
        void QueueFrameNavigation(Page* child, core::StringView address, bool reload, const ResourceRequest* request,
                                  Page* initiator = nullptr);
        // Gives every child the content size of its owner's box and lays it out; with
        // onlyWhenResized a child already laid out at that size is left alone.
        void UpdateChildFrames(bool onlyWhenResized);
        // The stored source is loaded and the owner's attributes still name it.
        bool IsFrameSettled(const ChildFrame& frame) const noexcept;
        // A child frame whose document is still being fetched.
        bool HasPendingFrameFetch() const noexcept;
        // A face of the document's style sheets whose file is still being fetched: it holds the
        // load event, so that what the load listeners measure is in the faces the page uses.
        bool HasPendingFontFace() const noexcept;
        // The owner's "sandbox" attribute is about to change: a navigation its source already
        // asked for (the frame is not settled) keeps the flags of this moment.
        void FrameSandboxChanging(const dom::Element* owner) noexcept;
        // The document is tracked by this page's source tracker.
        bool TracksDocument() const noexcept;
        // The change bits that still have to be re-read (all while the document is untracked).
        uint8_t PendingChanges() const noexcept;

        // A changed size is told to the script runner.
        void SetViewportSize(float width, float height);
        // Whether the tab shows the page; a change of a top page with a document is told to the
        // script runner.
        void SetVisible(bool value);
        // Attaches the runner (null for none) to the page and its frames; the old runner hears that
        // the document is unloaded. The document's pattern matcher becomes the runner's.
        void SetScriptRunner(ScriptRunner* runner);
        // The tab shows the page; a change raises the layout generation.
        void SetShown(bool value) noexcept;
        void SetScreen(const PageScreen& record);
        // The screen record, or one made from the viewport size.
        PageScreen Screen() const noexcept;
        float DevicePixelRatio() const noexcept;
        // The size with the top page's device pixel ratio.
        void PictureEnvironment(float width, float height, float& outWidth, float& outHeight,
                                float& outDensity) const noexcept;
        // Null means the page's own fixed measurer.
        void SetTextMeasurer(layout::TextMeasurer* measurer);
        void SetControlTheme(forms::ControlTheme* theme);
        // The stored theme, or the process-wide standard theme.
        const forms::ControlTheme& ControlTheme() const;
        // The site for cookies of every request the page makes and of its script access, computed
        // from the whole chain of pages up to the top each time: the top page's site, first-party
        // only when the page and every page above it have origins same-site with it (an opaque
        // origin is same-site with nothing).
        SiteForCookies CookieSite();
        core::String Title() const;
        // Raises the style generation, asks for a restyle of everything and sets every change bit.
        void GlobalStyleChange();
        // Drops every box tree and the styled tree here and in every child frame.
        void InvalidateLayout();
        // Raises the layout generation here and in every ancestor; the page's boxes may have
        // moved (a new geometry stamp).
        void RaiseLayoutGeneration() noexcept;
        // The same for a change of what is painted alone: the geometry stamp stays.
        void RaisePaintGeneration() noexcept;

        // ---- documents and addresses ----
        void LoadHTML(core::StringView text);
        // A document parsed as its text arrives, so that only its tree stays: BeginHTML, then
        // AppendHTML with each piece in order (pieces may split anything), then FinishHTML, which
        // installs it as LoadHTML installs a whole text (the scripts start there). Parsing a
        // text in pieces builds the tree the whole text builds.
        void BeginHTML();
        void AppendHTML(core::StringView text);
        void FinishHTML();
        void LoadXML(const void* bytes, uint64_t size, core::StringView url, core::StringView contentType = {});
        void LoadEmptyDocument();
        void SetDocument(core::Ptr<dom::Document> newDocument);
        void ResetForNewDocument();
        void StartTiming();
        void FinishStartUp();
        void TryFireLoad();
        void SetURL(core::StringView newURL);
        core::String DocumentURL();
        core::StringView BaseURL();
        void UpdateBaseURL();
        core::String ComputeBaseURL();
        core::String ResolveURL(core::StringView text);
        core::String Referrer(core::StringView target);
        // The referrer of a blank document this page's document sends a frame to.
        core::String BlankDocumentReferrer();
        uint8_t ReferrerPolicy() const;
        // A location change: a "javascript:" address runs in the page through the script runner;
        // an admitted address of the top page goes to its navigation handler, of a child frame to
        // its parent's frame navigation. The initiator is the document whose script, link or form
        // asked for it (null: this page itself); the address is admitted by its record.
        void Navigate(core::StringView address, bool replace, Page* initiator = nullptr);
        // The top page asks its navigation handler to reload it; a child frame asks its parent to
        // load its address again.
        void Reload();
        // The href of the document's first base element that has one, trimmed and resolved against
        // the fallback; without one, a copy of the fallback.
        static core::String FindBaseHref(const dom::Document* document, core::StringView fallback);

        // ---- subresources ----
        // A subresource body of the current document by its URL text: 0 available (outputs
        // filled), 1 failed, 2 still pending (outputs untouched). Each URL text is fetched once.
        uint8_t FetchSubresource(core::StringView url, core::Array<uint8_t>& body, core::String& contentType,
                                 core::StringView initiatorType, core::String* finalURL = nullptr);
        // A blocking fetch through the loader: "data:" decoded here, "blob:" read through the
        // loader's local files. False on failure or (unless acceptErrorStatus) a status of 400 or
        // more; contentType is cleared in every case and the other outputs are set only on success.
        bool FetchNow(ResourceLoader* through, core::StringView address, core::StringView initiatorType,
                      core::Array<uint8_t>* body, core::String* contentType, const ResourceRequest* request = nullptr,
                      bool acceptErrorStatus = false, core::Optional<browser::AddressSpace>* addressSpace = nullptr,
                      ResourceResponse* response = nullptr);
        // A child frame's navigation to a "blob:" URL (PageLoaders.cpp): read from the blob store
        // whatever this document's origin, which the loaders' reads for its subresources require
        // to be the blob's; false where this page loads nothing more.
        bool ReadBlobForNavigation(core::StringView url, core::Array<uint8_t>& bytes, core::String& type);
        // Whether a subresource fetch of the URL text would go on in the background (started now
        // or queued for once the page is shown) rather than block until its body is in.
        bool SubresourceFetchCanWait(core::StringView url);
        // An entry of fetchedResources is still being fetched: the load event waits for it.
        bool HasPendingSubresource() const noexcept;
        // The element is an active style sheet link whose sheet is still being fetched, or a link
        // or style element whose sheet imports, at any depth, a sheet still being fetched, and its
        // media match (without the viewport): the parser's scripts after it wait. Walks the sheets again first when something that arrived
        // since the last walk can change the answer.
        bool IsStyleSheetPending(const dom::Element* owner);
        // The sheet record of a link, style element or xml-stylesheet instruction from the last
        // walk, or null.
        const PageLoadedSheet* SheetOwnedBy(const dom::Node* owner) const noexcept;
        // Starts the fetches of the document's link sheets in the background, those before its
        // scripts too, while the loader is not ready yet (the load job's): the scripts wait for
        // them instead of the whole page.
        void QueueStyleSheetFetches();
        // Notes a sheet whose media do not match, or an import of one, to be asked for at the end of
        // the walk under the initiator type; false when its fetch is already known or cannot wait
        // (then it is fetched in the walk).
        bool AskForSheetLater(dom::Element* owner, core::StringView href, core::StringView initiatorType);
        // Whether a sheet's fetch is known: asked for, done, or noted for the end of the walk.
        bool IsSheetFetchKnown(core::StringView href) const noexcept;
        // Whether the document changed in a way its styles have not caught up with.
        bool HasPendingStyleChanges() const noexcept;
        // Starts the background fetch of a pending entry of fetchedResources.
        void StartResourceFetch(core::StringView url, core::StringView initiatorType, bool deferrable = false);
        // Settles the pending entry of the URL text (nothing when the document was replaced
        // meanwhile), restyles the SVG roots that waited for it and tells the script runner.
        void SubresourceFetched(core::StringView url, bool ok, ResourceResponse* response);
        // Wraps a fetch's callback so that the fetch, started now, is reported as resource timing
        // while the page lives; the callback runs in every case and checks its own page.
        core::Function<void(bool, ResourceResponse*)> TimedFetch(core::StringView url, core::StringView initiatorType,
                                                               core::Function<void(bool, ResourceResponse*)> callback);
        // Hands the script runner a resource-timing record of a finished "http:" or "https:" fetch
        // (the URL resolved against the base URL); nothing without a runner or an initiator type.
        void ReportResourceTiming(core::StringView url, core::StringView initiatorType, int64_t startTicks, bool ok,
                                  const ResourceResponse* response);
        // The origin of OriginPage() as text: its origin address's, "null" when that has no tuple
        // origin or the origin page is sandboxed into an opaque origin.
        core::String SerializedOrigin();
        // An address whose origin is the document's: originAddress when it has one, else its own.
        core::String OriginAddress();

        // ---- access policies ----
        // The origin page's document is a "file:" document.
        bool IsFileDocument();
        // The page's address space (0 loopback, 1 local, 2 public): "file:" documents are loopback,
        // then the delivering connection's space, a framed "blob:" document its parent's, the URL's.
        uint8_t AddressSpace();
        // The Local Network Access record the page's requests carry.
        LocalNetworkAccessPolicy PolicyRecord();
        // Gives the request the page's origin, record and site for cookies where it has none.
        void FillRequestPolicy(ResourceRequest& request);
        // The address-space decision for a request of this document (its origin and record where
        // it has none, then Local Network Access): nothing when admitted, else the warning.
        core::Optional<core::String> HoldToAddressSpace(ResourceRequest& request);
        // The local-resource rule: only a "file:" document may load "file:" URLs.
        bool IsAllowedURL(core::StringView address, bool report);
        // The local-resource rule, then Local Network Access, for a request or a plain GET.
        bool AdmitRequest(ResourceRequest& request, bool report);
        bool AdmitURL(core::StringView address, bool report);
        // The feature is allowed to this frame and every frame above it ("allow" attributes,
        // else same origin as the parent).
        bool FeatureAllowed(core::StringView feature);
        // The top page's store grants the permission and the frame chain allows it.
        bool LocalNetworkGranted(core::StringView name);

        // ---- style sheets ----
        // A sheet's text: 0 available, 1 failed or refused for its type, 2 pending.
        uint8_t FetchStyleSheet(core::StringView address, core::Array<uint8_t>& body, core::StringView initiatorType);
        // The sheet walk of one refresh: link, style and xml-stylesheet sheets in tree order (each
        // shadow tree right after its host), taking old sheets over where they still apply.
        void StyleSheetsChanged(dom::Node* root, core::Array<PageLoadedSheetRef>& oldSheets);
        LoadedSheet* AddSheet(PageLoadedSheetRef made, dom::Node* owner, core::StringView media, core::StringView title);
        void LoadImports(LoadedSheet& sheet, uint32_t level);
        void QueueSheetEvent(LoadedSheet& sheet, dom::Node* owner, bool newSheet);
        // Fires the queued "load" and "error" events of style and link elements still in the
        // document; they wait while the document's start-up and load event are both pending.
        void FireSheetEvents();
        // Appends the sheet's imports (each before its importer), then the sheet, to the cascade list.
        void CollectCascadeSheets(LoadedSheet& sheet, const core::Array<css::MediaQueryList>& conditions,
                                  core::StringView layer, dom::Node* scope, dom::Node* owner);

        // ---- parse-ahead and preloads ----
        // Takes the finished prefetches of the speculative loads and posts a parse job for every
        // style sheet among them on the top page's parse pool; nothing without a pool or loader.
        void ParseAhead();
        // Cancels the queued jobs of the speculative loads, waits for the running ones, then
        // destroys every entry.
        void WaitForParseJobs();
        // The sheet a parse job built for a linked sheet's address when the job decoded the same
        // body with the same charset label: true with the sheet and encoding name moved out. Either
        // way the address's entry is finished (waited for or cancelled) and removed; an entry of the
        // address still waiting for its prefetch is dropped too.
        bool TakeParsedAhead(core::StringView address, core::StringView charset, const core::Array<uint8_t>& body,
                             css::StyleSheet& sheet, core::String& encodingName);
        // A prefetch hint to the loader for the trimmed URL; nothing for empty, "data:" and "blob:" URLs.
        void Prefetch(core::StringView url);
        // After a new document: finishes the old parse jobs, prefetches what the document will need
        // and registers speculative loads for its sheets and classic scripts.
        void ScanForPreloads();
        // The preload entry of the URL text, started when new; valid until the next one is added.
        Preload* StartPreload(core::StringView url);
        // A preload's completion; the next refresh then walks the sheets again.
        void PreloadFinished(core::StringView url, bool ok);
        // The preload step of the sheet walk for one HTML link element.
        void ProcessPreloadLink(dom::Element* element);

        // ---- object elements (browser/page/PageObjects.cpp) ----
        // Rebuilds the list of object elements from the document: unchanged records are kept, new
        // ones loaded; a change sets the frames and pictures bits and raises objectChanges.
        void RefreshObjects();
        // Decides and loads what one new record shows: a picture, a document, or nothing with an
        // "error" event (its own page or an ancestor's, too deep, a failed fetch or picture).
        void LoadObject(EmbeddedObject& record);
        // Fires the queued "load" and "error" events of object elements still in the document;
        // they wait while the document's start-up and load event are both pending.
        void FireObjectEvents();

        // ---- pictures ----
        // Fetches a picture through the page's loader; the result goes to the picture sources.
        void StartPictureFetch(core::StringView address, CORSSetting cors, core::StringView initiatorType);
        // Queue a fetched body on the top page's picture decoder; the result comes back through
        // PictureDecoded when the decoder's results are delivered on this thread.
        void StartPictureDecode(core::StringView address, CORSSetting cors, core::Array<uint8_t> bytes);
        void StartSVGDecode(core::StringView address, CORSSetting cors, core::Array<uint8_t> bytes,
                            core::Vector2<float> size);
        // Stores a decode result in the pending entry of (address, cors); nothing when there is none.
        void PictureDecoded(core::StringView address, CORSSetting cors, core::Ptr<vyr::graphics::Image> image,
                            svg::PictureRef svgPicture);
        // Rebuilds which element shows which picture from the document.
        void RefreshPictures();
        // Pictures take the asynchronous road: a script runner, or a top page with a picture decoder
        // whose results the update delivers.
        bool PicturesDecodeAhead();
        // The scheduler media decoding runs on: the one the job gave the top page, else one the top
        // page makes on first use.
        core::AsyncScheduler& DecodeScheduler();
        // The tab's audio mixer, kept by the top page and made on first use (48000 Hz, stereo);
        // every page of the tab answers with the top page's. Whoever keeps it past the call takes
        // a counted reference: elements and script objects can outlive the page.
        media::AudioMixer& MediaState();

        // ---- the update pipeline ----
        void Update();
        void RefreshDocument();
        void LayOutDocument();
        // The display list of the document (with paintCullMargin above 0, of what may reach
        // within that distance of the view at its scroll position: lastPaintedArea).
        paint::DisplayList Paint();
        // Whether the last recorded list holds everything the view shows at the page's scroll
        // position now (always, for a list of the whole document).
        bool PaintCoversView() const noexcept;
        style::StyleResolver* UpdatedStyleResolver();
        style::ComputedStyle ComputedStyleOf(dom::Element* element, int32_t pseudoKind);
        core::Array<LoadedSheet*> StyleSheetsOf(const dom::Node* shadowRoot);
        void StyleSheetChanged(LoadedSheet& changed, const core::Array<const css::Rule*>& rules, uint8_t kind,
                               uint64_t versionBefore);
        void CollectAdoptedSheets(dom::Node* node, dom::Node* scope);
        bool StyleIsStale() const noexcept;
        void RefreshStyleSheets();
        // Rebuilds the font-face list from the @font-face rules of the cascade list, keeping the
        // records (and load states) of faces that did not change.
        void CollectFontFaces();
        void ResetStyleState();
        void DropStyleResolvers();

        // ---- web fonts ----
        // Starts the unloaded faces whose family the styled document uses (and, with a unicode
        // range, one of whose characters its text holds); true when one of them loaded at once.
        bool StartUsedFontFaces();
        // Tries the face's remaining sources in order until one loads, one is being fetched or
        // none is left (the face then fails). Local and unsupported sources are skipped.
        void StartFontFaceLoad(FontFaceEntry* face);
        // The completion of an asynchronous font fetch: ignored when the page is gone or the face
        // is no longer loading; a failure goes on with the face's next source.
        static void FontFetchFinished(PageHandle& handle, uint64_t faceId, bool ok, ResourceResponse* response);
        // Decodes and registers a fetched body as the face's font; false leaves the face as it was.
        bool InstallFace(FontFaceEntry& face, const uint8_t* bytes, uint64_t length);
        // Rebuilds the web-font measurer from every loaded face and makes it the active measurer
        // (the base measurer without loaded faces); the previous one lives until the next layout.
        void LoadFontFaces();
        // The size a frame's content is laid out in: the viewport, or a child frame's element size.
        core::Vector2<float> FrameContentSize();

        // ---- painting (browser/page/PagePainting.cpp) ----
        // Answers the style resolver whether a link is visited, from the top page's visited links.
        class LinkHistory;
        // Records child frames into the display list of their parent.
        class FramePainter;
        // Gives the paint phase the cues each video or audio element shows.
        class MediaCues;
        // Before anything that a display list handed to painting may name is freed: waits on the
        // top page's paint fence, when the application gave one.
        void WaitForPainting() noexcept;
        // The current images of the canvases of this page and, recursively, of its child frames.
        void CollectCanvasImages(core::Array<const vyr::graphics::Image*>& out);
        // Of those, the images whose canvas changed since the last collection (every canvas the
        // first time); a placeholder canvas fetches its newer shared frame first.
        void CollectChangedCanvasImages(core::Array<const vyr::graphics::Image*>& out);
        // A shown WebGL canvas of this page or of a child frame has been drawn into and has presented
        // none of that drawing yet: a picture taken now would show it blank.
        bool HasUnpresentedCanvasDrawing() const noexcept;
        // The live pictures of playing videos of this page and, recursively, of its child frames.
        void CollectLiveImages(core::Array<PageLiveImage>& out);
        // The loaded fonts of the document faces and script faces, whose typefaces the page's
        // web-font measurer names.
        void CollectLoadedFonts(core::Array<core::RCPtr<fonts::LoadedFont>>& out);

        // ---- input ----
        // The top page's input controller, made on first call; child frames ask their top page.
        InputController& GetInputController();
        // ---- hit testing and activation (browser/input/PageInput.cpp, browser/input/PageClick.cpp) ----
        // The topmost node painted at a point of the top page's view (position plus scroll), or
        // null outside the content; an image map's area when the point falls on one. Paints first
        // when the display list is older than the layout.
        dom::Node* ElementAtPoint(core::Vector2<float> position, core::Vector2<float> scrollOffset);
        // Every distinct node painted at the point, topmost first; image maps are not consulted.
        void ElementsAtPoint(core::Array<dom::Node*>& out, core::Vector2<float> position,
                             core::Vector2<float> scrollOffset);
        // The area of the image map of an "img" with "usemap" whose shape holds the point; null
        // when the node is no such image, the map or the image's box is missing, or no area holds it.
        dom::Element* ImageMapAreaAt(dom::Node* node, core::Vector2<float> position, core::Vector2<float> scrollOffset);
        // This page or the descendant frame whose current document holds the node, or null.
        Page* FrameOfNode(const dom::Node* node);
        // The origin of this frame's document in the top page's document, its own scroll taken off.
        core::Vector2<float> FrameOffsetInTop() const;
        // This page is other or one of its ancestors.
        bool IsAncestorOf(const Page* other) const noexcept;
        // The page is this one or a frame below it, found from here downwards, so a pointer to a
        // page that died is only compared, never followed.
        bool ContainsFrame(const Page* page) const noexcept;
        // A click (on the top page) at the target in the frame: check box and radio
        // pre-activation, "click" through the frame's script runner (undone when cancelled), then
        // the activation target's behaviour, or a label's forwarding to its control. The result
        // is emptied when a listener took the frame out of the tree. Nothing for a disabled target.
        void Click(Page& frame, dom::Element* target, dom::Element* activationTarget, const MouseEventData& event,
                   ClickResult& result);
        // What activating the element does, on the page holding it; true when it started a
        // navigation (a form sent, a link followed, a new window asked for with a user activation).
        // The report, when given, gets the address and target asked for.
        bool RunActivationBehavior(dom::Element* element, NavigationReport* report, dom::Element* eventTarget);
        // The top page's last user activation is at most 5 seconds old.
        bool HasTransientActivation() const noexcept;

        // ---- popovers, dialogs, close requests and invokers (browser/page/PagePopovers.cpp) ----
        // Each acts on the current document, re-reads the attributes after every event it fires and
        // returns quietly when they no longer fit; nothing here reports an error. Events reach
        // script through the runner; without one the state changes silently.
        // Shows the popover, first hiding the stacked popovers that are neither its ancestors nor
        // the invoker's, then runs its focusing steps.
        void ShowPopover(dom::Element* element, dom::Element* invoker);
        void HidePopover(dom::Element* element, bool focusPrevious, bool fireEvents, dom::Element* invoker);
        // Hides stacked popovers from the top down until the endpoint is topmost (all with none);
        // at most 256 rounds, so that script that reopens popovers cannot keep it running.
        void HideAllPopoversUntil(dom::Element* endpoint, bool focusPrevious, bool fireEvents);
        void ShowDialog(dom::Element* dialog, bool modal, dom::Element* source);
        void CloseDialog(dom::Element* dialog, const core::Optional<core::String>& returnValue, dom::Element* source);
        // "cancel" first (cancelable), then CloseDialog.
        void RequestCloseDialog(dom::Element* dialog, const core::Optional<core::String>& returnValue,
                                dom::Element* source);
        // Escape: closes the topmost auto or hint popover or modal dialog; true when something
        // closed or absorbed the request.
        bool HandleCloseRequest();
        // A click at the target hides the stacked popovers above the one it is in or whose invoker it is.
        void LightDismissPopovers(dom::Element* target);
        // A click outside the most recently opened dialog with closedby "any" (its backdrop
        // included) asks it to close; the point is the click's position in the viewport.
        void LightDismissDialog(dom::Element* target, float clientX, float clientY);
        void RunPopoverFocusingSteps(dom::Element* popover);
        void RunDialogFocusingSteps(dom::Element* dialog);
        // A clicked invoker button acts on the popover or dialog it names; true when it is one.
        bool RunInvokerActivation(dom::Element* element, dom::Element* eventTarget);
        // The first autofocus descendant focusable in the container, else with fallBack the first
        // sequentially focusable one; null otherwise. Shadow trees below are not searched.
        dom::Element* FindFocusDelegate(dom::Element* container, bool fallBack);
        // The element is a focusable area (with sequential, tab index 0 or more) and nothing from
        // it up to stop is inert.
        bool IsFocusable(const dom::Element* element, const dom::Node* stop, bool sequential) const;
        // The element may hold the focus as the page is laid out now: a focusable area, not inert,
        // with a box whose visibility is visible (so nothing around it has display none).
        bool CanTakeFocus(const dom::Element* element) const;
        // Moves the current document's focus (connected elements or null) and tells script. It goes
        // through the input controller's Focus, so the focus leaves another frame and a text field
        // left with a new value fires "change". Null gives the focus to the document's viewport
        // when the tab's focus is in this document or a frame below it; otherwise it only clears
        // this document's focused element.
        void SetFocusedElement(dom::Element* element);
        // The focus fixup, after a layout: a focused element that can no longer take the focus
        // (CanTakeFocus) loses it to the document's viewport, with the blur events; the next Tab
        // goes on from it.
        void FixUpFocus();

        // ---- input entry points of the window (browser/input/PageInputEntry.cpp) ----
        // Called on the top page; each forwards to the input controller and then hands what the
        // input asked for (a link, the forms' requested navigations) to the navigation handler.
        // A press, and every key but "Escape", first records a user activation.
        InputEventRecord PointerDown(const PointerInput& input, int32_t clickCount);
        InputEventRecord PointerMove(const PointerInput& input);
        InputEventRecord PointerUp(const PointerInput& input);
        InputEventRecord PointerLeave();
        // The window or the automation gave up a pointer: pointercancel (once), then the mouse's
        // press ends and any other pointer's record goes. Nothing for an unknown pointer or while
        // another entry point runs (an empty record).
        InputEventRecord PointerCancel(const PointerInput& input);
        InputEventRecord KeyDown(const KeyInput& input);
        InputEventRecord KeyUp(const KeyInput& input);
        InputEventRecord InsertText(core::StringView text);
        InputEventRecord Wheel(core::Vector2<float> position, core::Vector2<float> delta, const uint8_t modifiers[4]);
        // The top page's last activation becomes now, and its sticky activation flag is set.
        void RecordUserActivation() noexcept;
        // The user pressed a button or a key in this frame's document: its sticky activation
        // flag is set, and so are those of the frames above it (the input controller calls this
        // for the frame under the press or holding the focus).
        void NoteActivationInFrame() noexcept;
        // A control that a click on its label focused, when it still holds the focus: scrolled
        // into view with its reveal rectangle in the record.
        void RevealArmedFocus(InputEventRecord& record);
        // Hands the top page's requested navigations, oldest first, to the navigation handler:
        // frame navigations go to the frame, the rest to the handler. Without a handler they are
        // dropped. Links are not among them: their activation follows them at once.
        void HandOverNavigations();
        // The caret's blink phase, for this page and every child frame.
        void SetCaretVisible(bool visible);

        // ---- scrolling and geometry (browser/page/PageScrolling.cpp) ----
        // Gives the paint phase the scroll offsets and ranges of scroll containers.
        class BoxScrolls;
        // Stores the position clamped to the document and snapped to device pixels; false when it
        // equals the stored one. A child frame's move, or one that moved sticky boxes, raises the
        // layout and scroll generations here and in every ancestor. It is a scroll of the view by
        // the user, a script or a reveal: the view stops following a fragment's target.
        bool ScrollTo(core::Vector2<float> position);
        // The user may scroll the viewport: the deciding root (or body) style's vertical overflow
        // is neither hidden nor clip.
        bool CanScrollViewport() const noexcept;
        // The largest scroll offset per axis of a box, cached until the box tree changes (a
        // control's, which follows its value, is measured at each call).
        core::Vector2<float> BoxScrollRange(const layout::LayoutBox& box);
        // The element's scroll offset clamped to the range for a scroll container or a scrolling
        // control, else (0, 0).
        core::Vector2<float> BoxScrollOffset(const layout::LayoutBox& box);
        // Stores the snapped, clamped offset in the element; true when the effective offset moved,
        // which raises the generations and tells the script runner (a "scroll" event).
        bool SetBoxScrollOffset(dom::Element* element, core::Vector2<float> offset);
        // A form control that scrolls its own text or rows inside its box (a text field, a text
        // area, a list box): true with its range; false for any other box. Its offset is the
        // element's scroll position for script and input alike.
        bool ControlScrollRange(const layout::LayoutBox& box, core::Vector2<float>& range);
        // From the box's coordinates to the page's: scroll offsets and transforms of its ancestors.
        Matrix3D BoxToPageTransform(const layout::LayoutBox& box);
        // Whether the box stays where it is in the view when the viewport scrolls: it is inside a
        // fixed-positioned box in the top layer, or one that no transformed or contained ancestor
        // holds.
        static bool PinnedToViewport(const layout::LayoutBox& box) noexcept;
        // The rectangle (in the box's coordinates) in page coordinates where it is drawn at the
        // current scroll: BoxToPageTransform's bounds, moved by the scroll position when the box is
        // pinned to the viewport.
        layout::LayoutRect DrawnRectInPage(const layout::LayoutBox& box, const layout::LayoutRect& rect);
        // Where the top page shows the rectangle of a box of this page or frame, in the top page's
        // coordinates, for the window to scroll into view; nothing when the top page's scroll cannot
        // move it (the box, or the frame that holds it, is pinned to the top viewport).
        core::Optional<layout::LayoutRect> RevealRectInTop(const layout::LayoutBox& box, const layout::LayoutRect& rect);
        // Scrolls every enclosing scroll container, innermost first, and with viewportToo the
        // viewport, so that the rectangle (in the box's coordinates) shows with the alignments
        // (browser/graphics/ScrollPositions.h). A box pinned to the viewport never scrolls it.
        void ScrollIntoView(const layout::LayoutBox& box, const layout::LayoutRect& rect, uint8_t block,
                            uint8_t inlineAlignment, bool viewportToo);
        // Brings a box that takes the focus into view: its scroll containers and this page's
        // viewport, then, through the frames that hold this page, each ancestor page's containers
        // and viewport up to the top page, or no further than highest when given. In each view the
        // box is centred on an axis when none of it showed there, and left where it is when some of
        // it did (or placed as another alignment asks); nothing pinned to a viewport scrolls that
        // viewport.
        void ScrollFocusIntoView(const layout::LayoutBox& box, const Page* highest = nullptr,
                                 uint8_t alignment = graphics::kScrollAlignCenterIfHidden);
        // The outermost page that bringing an element of this page into view may scroll: the pages
        // around it of its origin, and those of another only after the user acted in this frame
        // itself and while that activation is fresh, so that a frame's script left to itself, or
        // one riding on a click elsewhere in the tab, never scrolls a page of another origin.
        const Page* OutermostPageToReveal();
        // Whether a script of this page may move the tab's focus into its document: the focus is
        // here or below already, the page is the top page or of its origin, or the user acted in
        // this frame itself and the activation is fresh. A frame of another origin left to itself
        // takes no keys from the page around it.
        bool MayTakeTheTabsFocus();
        // What a fragment of the document's address indicates: the element whose id is the
        // fragment, else the first HTML "a" element whose name it is; failing both, the same for
        // the fragment percent-decoded and read as UTF-8 (malformed bytes as U+FFFD) when that
        // reads otherwise. An empty fragment, and one that reads "top" (any ASCII case) and
        // indicates no element, indicate the top of the document. Nothing else is indicated.
        struct IndicatedPart
        {
            dom::Element* element = nullptr;
            bool top = false;
        };
        IndicatedPart FindIndicatedPart(core::StringView fragment) const;
        // Goes to what the fragment indicates: it becomes the document's target element (none for
        // the top or nothing). An element is scrolled into view with block "nearest" and inline
        // "start" in its scroll containers, then the viewport to the top of its box (unless the
        // box is pinned to the viewport); the top scrolls the viewport to y 0. Then the element
        // takes the focus when it can, else the focus leaves what had it for the document's
        // viewport, and sequential focus navigation goes on from the element. True when an
        // element with a box was scrolled to; moved tells whether the viewport moved. From then
        // on the view follows the element as layout moves it (KeepFragmentInView), until the
        // view is scrolled (ScrollTo) or another fragment or document comes.
        bool ScrollToFragment(core::StringView fragment, bool* moved = nullptr);
        // Where the view follows the target: the viewport is scrolled to the target's top again,
        // as ScrollToFragment scrolled it, when the layout moved it since. Layout calls it.
        void KeepFragmentInView();
        // The focus moves to the fragment's target element when it can take the focus, else the
        // document's viewport takes it from whatever had it (the tab's focus moves only when it
        // was in this document or a frame below); the next Tab starts from the element. A
        // listener may replace the document: the element is then left alone.
        void FocusFragmentTarget(dom::Element* element);
        // ScrollToFragment with the fragment of the document's URL, as a load or a move to another
        // fragment does; the caller lays the page out first. Without a fragment only the target
        // goes. True when a target element was scrolled to.
        bool ScrollToURLFragment();
        // The target element follows the URL's fragment without scrolling (a traversal that
        // restores its own place, or keeps it under manual restoration); a new target ends the
        // following of the old one. Returns the target.
        dom::Element* TargetURLFragment();
        // A move of this page to another fragment of its document: the URL changes at once (when it
        // differs), then the script runner scrolls and fires what the move fires. No history entry.
        void NavigateToFragment(core::StringView address);
        // Whether the address is a fragment of the document this page shows: it has a "#" and is
        // the document's URL before its own "#".
        bool IsFragmentOfDocument(core::StringView address) const noexcept;
        // A fragment navigation of the document, as a link or a script makes it: a new same-document
        // entry (in place of the current one when replace, or when the address is the document's
        // own), the URL at once, the scroll and a later "hashchange"; the top page's navigation
        // handler hears of the entry. Nothing loads.
        void NavigateToFragmentEntry(core::StringView address, bool replace);

        // ---- frame lookups and names (browser/page/PageFrameNames.cpp) ----
        // The child page of a frame owner of this page's document, made on first ask; null when
        // the element is no frame owner or lies in another document.
        Page* ChildFrameFor(dom::Element* element);
        // An iframe without "srcdoc" whose source is empty or "about:blank" keeps the blank
        // document its child page was made with: the page, once; null for any other element or
        // when its record is already current.
        Page* InitialBlankFrame(dom::Element* element);
        // The child pages of the document's frame owners in tree order (null for owners that no
        // longer qualify); the owners are collected again when the document or its objects changed.
        void ChildFramePages(core::Array<Page*>& out);
        // HTML a script produced (a "javascript:" address's result) becomes the document, with
        // navigation timing of its own; a frame's record counts it as its current load.
        void LoadScriptDocument(core::StringView html);
        // The page's name: its frame name when set, else its owner element's "name" attribute.
        core::StringView FrameName() const noexcept;
        // A copy of the text becomes the frame name; an empty text still counts as set.
        void SetFrameName(core::StringView name);
        // The first descendant page, depth first in child order, named exactly so; null if none.
        Page* FindFrameByName(core::StringView name);

        // ---- permission requests (browser/page/PagePermissions.cpp) ----
        // The current answer for the top page's origin (a PermissionAnswer value), asking nobody:
        // denied without a store, when the frame chain refuses the name, or when the user would
        // have to be asked and the top page has no prompter.
        uint8_t QueryPermission(core::StringView name);
        // Answers the callback with the stored answer at once, or hands a request to the top page's
        // prompter; a request left pending when the page changes document is never answered.
        void RequestPermission(core::StringView name, core::Function<void(bool)> callback);
        // Takes the request out of the pending list; it forgets this page.
        void DropPermissionRequest(PermissionRequest* request) noexcept;
        // Hands the answer to the callback: as a task of the script runner, else at once.
        void DeliverPermission(core::Function<void(bool)> callback, bool granted);

        // ---- forms ----
        // Validates (unless byMethod or novalidate), builds and encodes the entry list, and asks for
        // the navigation: a child frame's is queued for that frame, the others are recorded on the
        // top page's requestedNavigations. True when a navigation was
        // asked for; false when nothing left the page (invalid, re-entered or disconnected form,
        // method "dialog", a "javascript:" action, a refused address, a chosen file that cannot be
        // read, or a POST to a frame that cannot show its address).
        bool SubmitForm(dom::Element* form, dom::Element* submitter, bool byMethod,
                        NavigationReport* report = nullptr);
        // True when the form, fieldset or control has no control failing its constraints; the
        // failing controls in the document are appended to failing when given.
        bool CheckFormValidity(dom::Element* element, core::Array<dom::Element*>* failing);
        bool ReportFormValidity(dom::Element* element);
        // False while the form is already building its list.
        bool ConstructEntryList(dom::Element* form, dom::Element* submitter, FormData& list);

        // ---- file picks ----
        // A file input's activation: consumes the user activation and hands a request with the
        // input's filters to the top page's file picker. Nothing without an activation, for an
        // immutable element or another element, without a picker, or while a request is pending.
        void PickFiles(dom::Element* element);
        // Applies an answer to its input when the page still shows the document that asked: the
        // input's file list becomes the picked files (a cancelled pick leaves it as it was).
        void DeliverPickedFiles(FilePick& pick);

        // ---- members, in the order the page keeps them ----
        FilePicker* filePicker = nullptr;
        // Form navigations not yet followed by the tab (top page), oldest first.
        core::Array<PageRequestedNavigation> requestedNavigations;
        FilePick* pendingFilePick = nullptr;
        PermissionPrompter* permissionPrompter = nullptr;
        core::Array<PermissionRequest*> pendingPermissions;
        uint64_t layoutGeneration = 1;
        // The last paint's hit regions and transforms (no paint items), for hit testing.
        paint::DisplayList lastDisplayList;
        uint64_t paintedGeneration = 0;
        // The generation at which lastDisplayList's hit regions are those a paint would make: the
        // last paint's, kept over paint-only style swaps (a hover's colours), so that hit testing
        // after one does not paint the page again.
        uint64_t hitRegionsGeneration = 0;
        // Above 0: Paint records only what may reach within this many CSS pixels of the view, as
        // the window's recordings do (kViewRecordMargin); a scroll past it needs a new recording.
        float paintCullMargin = 0;
        static constexpr float kViewRecordMargin = 4000;
        // The rectangle (document coordinates) the last recording covered; whole: all of it.
        struct PaintedArea
        {
            bool whole = true;
            paint::PaintRect rect;

            // Whether the area holds the rectangle x, y, width, height.
            bool Covers(float x, float y, float width, float height) const noexcept;
        };
        PaintedArea lastPaintedArea;
        // Names the current geometry of the box tree for the paint phase's remembered ink bounds
        // (0: none yet); renewed whenever boxes may have moved.
        uint32_t geometryStamp = 0;
        bool takenOver = false;
        // The application's media decoding pool (top page; not owned), and the top page's own.
        core::AsyncScheduler* decodeScheduler = nullptr;
        core::Ptr<core::AsyncScheduler> ownDecodeScheduler;
        core::RCPtr<media::AudioMixer> mediaMixer;
        graphics::PictureDecoder* pictureDecoder = nullptr;
        ParseThreads* parsePool = nullptr;
        core::Array<core::Ptr<SpeculativeLoad>> speculativeLoads;
        PageObserver* pageObserver = nullptr;
        core::Ptr<dom::Document> document;
        core::Array<PageLoadedSheetRef> documentSheets;
        core::Array<PageLoadedSheetRef> scopedSheets;
        dom::Node* currentScope = nullptr;
        core::Array<SheetOwner> adoptedSheets;
        core::HashSet<const dom::Node*> walkedShadowRoots;
        core::Array<CascadeSheet> cascadeList;
        // The object elements in tree order, and the count of changes of that list.
        core::Array<EmbeddedObject> embeddedObjects;
        core::Array<PageQueuedLoadEvent> queuedObjectEvents;
        uint64_t objectChanges = 0;
        // The frame owners among the document's iframe and object elements while some of those are
        // objects (which own a frame only with a document for content), valid for the document
        // count, the version of the document's list and the object changes it saw.
        bool frameOwnersValid = false;
        uint32_t frameOwnersDocumentCount = 0;
        uint64_t frameOwnersVersion = 0;
        uint64_t frameOwnersObjectChanges = 0;
        core::Array<dom::Element*> frameOwners;
        // What the last MatchChildFrames matched the child frames to: while the document is the
        // same, tracked, and no insertion, removal or object change can have moved a frame owner,
        // the next one need not walk the tree again.
        bool framesMatchedValid = false;
        const dom::Document* framesMatchedDocument = nullptr;
        uint32_t framesMatchedDocumentCount = 0;
        uint64_t framesMatchedObjectChanges = 0;
        uint64_t framesMatchedCount = 0;
        core::Array<PageQueuedLoadEvent> queuedSheetEvents;
        core::Array<PageFetchedResource> fetchedResources;
        core::Array<PageFailedLink> failedLinks;
        core::Array<PageFailedLink> previousFailedLinks;
        // Imported sheets made by the current sheet collection.
        uint32_t importedSheetCount = 0;
        core::Array<Preload> preloads;
        // Set only while StartPreload runs: completions inside it ask for no refresh.
        bool startingPreload = false;
        // Links handed to StartPreload by this sheet walk and by the previous one.
        core::Array<PageFailedLink> preloadLinks;
        core::Array<PageFailedLink> previousPreloadLinks;
        bool synchronousLoading = false;
        // Set around the fetches of a link's sheet, or of a sheet's imports, that may be queued: no
        // script of the parse follows, or the parser's scripts wait for them.
        bool sheetFetchQueueable = false;
        // Set around the fetch of a sheet whose media do not match (and of its imports): neither
        // the first paint nor a script waits for it, so it is always queued when it can be.
        bool sheetFetchLate = false;
        // Sheets whose media do not match, to be asked for at the end of the walk, after the ones
        // that match: {link, href}, or {null, href} for an xml-stylesheet instruction.
        core::Array<PageFailedLink> lateSheetFetches;
        // Set for a document whose parser scripts wait for the sheets before them: every link
        // sheet may be queued.
        bool sheetFetchesQueued = false;
        bool initialBlank = false;
        uint32_t documentCount = 0;
        // The id of the last asynchronous frame fetch; ids start at 1.
        uint64_t frameCounter = 0;
        bool loadEventPending = false;
        bool startUpPending = false;
        // Set when a child frame's document is installed while its loader can fetch in the
        // background: the script runner then fetches the parser's scripts asynchronously. Cleared
        // when the load event goes out, nothing of the page or its frames being still to load.
        bool asynchronousScripts = false;
        // Extra sheets added to every resolver of the page; not owned (the application keeps them).
        core::Array<const css::StyleSheet*> userSheets;
        uint64_t styleGeneration = 0;
        // Custom properties registered by script, merged after those of the sheets.
        core::Array<css::PropertyRegistration> scriptProperties;
        // Shared with the style resolvers; null while nothing is registered.
        css::PropertyRegistryRef propertySet;
        const dom::Document* lastStyledDocument = nullptr;
        uint64_t lastStyledVersion = 0;
        uint64_t lastStyledGeneration = 0;
        uint64_t sheetGeneration = 0;
        PageStyleSlot querySlot;
        core::Ptr<style::StyledNode> styledTree;
        // The container sizes the last restyle saw, their generation and the elements that asked.
        style::ContainerSizes containerSizes;
        PageStyleSlot layoutSlot;
        style::RestyleTracker restyleTracker;
        SourceTracker sourceTracker;
        float pictureWidth = 0;
        float pictureHeight = 0;
        float pictureDensity = 1;
        core::String cachedBase;
        core::String cachedBaseFor;
        bool baseCacheValid = false;
        core::Ptr<style::ResolverSetup> lastSheetSetup;
        // The same setup as the sheet comparison reads it.
        core::Ptr<style::SheetSetup> lastSheetSnapshot;
        core::Array<PageLoadedSheetRef> lastPassSheets;
        // Every sheet record, imports included, whose index the restyle tracker holds from the last
        // style pass: a refresh between passes (an import rule deleted, a sheet replaced) must not
        // free an index the tracker reads when the next change comes.
        core::Array<PageLoadedSheetRef> trackedSheets;
        core::HashMap<const css::StyleSheet*, PageSheetChange> sheetChanges;
        bool restyleAllPending = true;
        bool boxReuseOff = false;
        // Diagnostic: every layout is checked against a fresh one, which replaces it on a difference.
        bool layoutCheck = false;
        uint64_t restyleReport = 0;
        core::Ptr<layout::LayoutBox> previousBoxTree;
        bool boxTreeStale = true;
        // The laid-out tree while a layout restyles, so that a change of paint alone can be
        // swapped into its boxes instead of making it stale; null otherwise.
        layout::LayoutBox* paintSwapTree = nullptr;
        // The document's change counts when the box tree last matched its styled tree: a run
        // after changes other than hover, active and class ones takes the full path.
        uint64_t builtMutationCount = 0;
        uint64_t builtHoverCount = 0;
        uint64_t builtClassMutationCount = 0;
        // How many restyles kept the layout with their paint-only changes swapped in.
        uint64_t paintOnlyRestyles = 0;
        uint32_t styledGeneration = 0;
        uint32_t builtGeneration = 0;
        float builtViewportWidth = 0;
        float builtViewportHeight = 0;
        const layout::TextMeasurer* builtMeasurer = nullptr;
        core::Ptr<layout::LayoutBox> boxTree;
        Images pictures;
        forms::ControlTheme* controlTheme = nullptr;
        // Sizes and draws the form controls; mirrors the hover and active elements, the open select
        // list and the caret blink phase.
        forms::ControlView controlView;
        bool visible = true;
        layout::FixedTextMeasurer fixedMeasurer;
        layout::TextMeasurer* activeMeasurer = nullptr;
        // The faces of the @font-face rules in use, and the number the next new face gets.
        core::Array<FontFaceEntry> fontFaces;
        uint64_t nextFaceId = 1;
        // Loaded copies of the faces scripts added to the document's font set; filled by the
        // script engine.
        core::Array<FontFaceEntry> scriptFontFaces;
        // The face whose fetch StartFetch is starting, and how a completion inside it answered
        // (1 failed, 2 installed).
        uint64_t fontFetchStarting = 0;
        uint8_t fontFetchAnswer = 0;
        layout::TextMeasurer* baseMeasurer = nullptr;
        core::Ptr<layout::TextMeasurer> webFontMeasurer;
        core::Ptr<layout::TextMeasurer> retiredMeasurer;
        // The loader the page fetches through: its own blob loader at the top, a frame loader below.
        ResourceLoader* loader = nullptr;
        // The application's loader, set on a top page by the load job; not owned.
        ResourceLoader* applicationLoader = nullptr;
        core::Ptr<ResourceLoader> blobResources;
        core::Ptr<ResourceLoader> frameResources;
        core::RCPtr<PageHandle> selfHandle;
        core::RCPtr<PageHandle> openerHandle;
        core::RCPtr<PageHandle> creatorHandle;
        int64_t lastActivation = 0;
        // Set with the first user activation in this page's document or a frame below it. The top
        // page's stands for the tab and is never cleared; a frame's is its document's own (what
        // lets a frame of another origin navigate its top page), and a new document starts without.
        bool stickyActivation = false;
        // Opened as a popup (a top page): set by the script that opened it.
        bool popup = false;
        // A script's "close" may close the page (a top page); the application decides, false at first.
        bool scriptClosable = false;
        // The caret's blink phase.
        bool caretVisible = true;
        bool inputFlag = false;
        // The page's script host (not owned); null when the page runs no scripts.
        ScriptRunner* scriptRunner = nullptr;
        // Elements whose "beforetoggle" is being dispatched, dialogs whose "cancel" is: nested calls
        // from their listeners do not fire them again.
        core::Array<dom::Element*> popoverTransitions;
        core::Array<dom::Element*> dialogCancels;
        // Raised by every popover show or hide and every dialog open or close.
        uint64_t topLayerChangeCount = 0;
        // The application's clipboard for copy, cut and paste; null reads as empty and drops writes.
        Clipboard* clipboard = nullptr;
        NavigationHandler* navigationHandler = nullptr;
        VisitedLinks* visitedLinks = nullptr;
        core::String documentEncoding;
        float viewportWidth = 800;
        float viewportHeight = 600;
        core::Optional<PageScreen> screen;
        // Bottom of the root margin box, scrollable width, scrollable height.
        float documentSize[3] = {0, 0, 0};
        float scrollX = 0;
        float scrollY = 0;
        // The document whose target element the view follows as layout moves it (null: none).
        const dom::Document* followedFragment = nullptr;
        bool stickyContent = false;
        uint64_t scrollGeneration = 0;
        core::HashMap<const layout::LayoutBox*, core::Vector2<float>> boxScrollRanges;
        bool shown = false;
        core::Array<ChildFrame> childFrames;
        Page* parent = nullptr;
        dom::Element* frameElement = nullptr;
        // Set when the frame's owner left the parent's document; the page waits to be destroyed.
        bool removedFromParent = false;
        // The sandboxing flags of the current document (browser/page/Sandboxing.h): a frame's
        // document takes its owner's and its parent's when its navigation starts; a window keeps
        // those its sandboxed opener passed on. Zero when not sandboxed.
        uint32_t sandboxFlags = 0;
        bool IsSandboxed(uint32_t flag) const noexcept { return (sandboxFlags & flag) != 0; }
        int32_t depth = 0;
        core::Optional<core::String> windowName;
        core::String url;
        core::String frameBase;
        core::String fallbackBase;
        core::String referrer;
        bool crossSiteReferrers = false;
        core::Optional<uint8_t> addressSpaceOverride;
        // The address space of the document that started the navigation which made the current
        // document, for one with no host of its own ("data:", "about:blank", "blob:"); unset for
        // a document no navigation made (a frame's first "about:blank", a srcdoc document), which
        // takes its creator's.
        core::Optional<uint8_t> initiatorAddressSpace;
        // For an "about:blank" document made by a navigation that a document of another origin
        // than the parent's asked for (a cross-origin frame sending itself there): an address of
        // that initiator's origin, kOpaqueOriginAddress for an opaque one. The document has that
        // origin instead of its parent's. Empty otherwise; a new address (SetURL) clears it.
        core::String originAddress;
        static constexpr const char* kOpaqueOriginAddress = "null";
        Permissions* permissionStore = nullptr;
        // ---- web storage (browser/page/PageStorage.cpp)
        // The local and session sheds the tab gave this page; null for none. Every frame takes
        // them from its top page; a top page without them uses a process-wide local shed and a
        // session shed of its own.
        storage::StorageShed* localStorageShed = nullptr;
        storage::StorageShed* sessionStorageShed = nullptr;
        core::Ptr<storage::StorageShed> ownSessionStorage;
        storage::StorageShed& LocalStorage();
        storage::StorageShed& SessionStorage();
        // The database shed the tab gave this page, null for none; frames use their top page's,
        // and a top page without one a process-wide shed that lives in memory only.
        storage::DatabaseShed* databaseShed = nullptr;
        storage::DatabaseShed& Databases();
        // The file-system store the tab gave this page, null for none; frames use their top page's,
        // and a top page without one a process-wide store that lives in memory only.
        storage::FileSystemShed* fileSystemShed = nullptr;
        storage::FileSystemShed& FileSystemStore();
        // ---- end of web storage
        // ---- cache API (browser/page/PageStorage.cpp)
        // The Cache API store the tab gave this page, null for none; frames use their top page's,
        // and a top page without one a process-wide store that lives in memory only.
        CacheStorage* cacheStore = nullptr;
        CacheStorage& CacheStore();
        // ---- end of cache API
        core::Optional<PageNavigationTiming> pendingTiming;
        PageNavigationTiming timing;
        core::Ptr<InputController> inputController;
        // The parse of a document arriving in pieces, between BeginHTML and FinishHTML.
        core::Ptr<HtmlTreeBuilder> streamedParse;
        // The application's view painter of the tab that shows this top page; not owned.
        PaintFence* paintFence = nullptr;

    private:
        // ScrollTo without ending the following of a fragment: layout's clamp and the following.
        bool MoveScrollPosition(core::Vector2<float> position);
        // The scroll of ScrollToFragment for an element's box; true when the viewport moved.
        bool ScrollToFragmentBox(const layout::LayoutBox& box);
        // A hyperlink's activation: a download, a new window, the tab or a frame.
        bool FollowHyperlink(dom::Element* element, NavigationReport* report, dom::Element* eventTarget);
        void RefreshDocumentNow();
        void LayOutDocumentNow();
        void PaintNow(paint::DisplayList& list);
        style::StyleResolver* StyleResolverFor(bool& setupChanged);
        void SetUpResolver(style::StyleResolver& resolver, float width, float height);
        PageResolverSetup MakeResolverSetup(float width, float height, bool visitedLinksAnswered) const;
        void StyleDocument(style::StyleResolver& resolver, bool setupChanged);
        // After an update run over the current box tree: swaps the run's changes into the boxes
        // when they are paint-only and nothing else changed since the tree was built.
        bool SwapPaintOnlyRestyle(const style::RestyleLog& log);
        // Notes the document's change counts as those the box tree now matches.
        void NoteBoxTreeCurrent() noexcept;
        // Holds every sheet whose index the restyle tracker is about to take (trackedSheets).
        void KeepTrackedSheets();
        const css::PropertyRegistryRef& UpdatePropertySet(const style::StyleResolver& resolver);
        bool ContainerSizesChanged();
        uint64_t ThemeSheetKey() const;
        // Marks only what a change of the sheet setup concerns; false when that cannot be bounded
        // and everything must be restyled.
        bool RestyleChangedSheetsOnly(const style::StyleResolver& resolver);
        void ComputeDocumentSize();
        void DropPermissionRequests() noexcept;
        // The document just installed is counted: whether it is the initial blank one, the
        // document count, the frame's activation and permission requests dropped, the base URL.
        void CountNewDocument();
        // The SVG roots that waited for the external document at the URL are restyled, in tree order.
        void RestyleWaitingSVGRoots(core::StringView url);
        // A picture of the table changed: the next update refreshes the pictures.
        void PicturesChanged(core::StringView address);
        void ClearSheetLists() noexcept;
        // Takes the queued load and error events and fires, through the script runner, those whose
        // element is among the elements that collect finds in the document (found again after
        // every change, so that no event reaches an element that left). Nothing while the start-up
        // is deferred.
        void FireQueuedEvents(core::Array<PageQueuedLoadEvent>& queue,
                              void (*collect)(const dom::Node* root, core::Array<dom::Element*>& out));
        bool InDeferredStartUp() const noexcept { return loadEventPending && startUpPending; }
    };

}
