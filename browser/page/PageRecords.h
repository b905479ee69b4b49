#pragma once

// The small records a browser::Page keeps per document in its lists: loaded style sheets
// (counted, shared with script wrappers), the sheets scripts attached to a scope, the cascade
// entries handed to style resolvers, the loads the preload scanner found ahead of the parser, the
// preloads a document asked for, queued load events and child frames. Every list is a core::Array
// owned by the page; records own their texts and arrays, and moving one leaves its source empty.
// Counts are plain: records are only touched on the page's thread.
//
// Nothing here fails but allocation (core::OutOfMemory); an append that fails leaves the list as
// it was and destroys the record being appended.

#include "browser/css/MediaQuery.h"
#include "browser/css/StyleSheet.h"

#include "core/Array.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser
{
    class Page;
    class ResourceRequest;
    class ParseThreads;

    // One author style sheet of a document (link, style, processing instruction, or an
    // import of one of them). Made with count 1, an empty parsed sheet, null links and empty texts.
    // Releasing the last reference first cuts its imports loose (no parent, no import rule), so an
    // import that a script still holds never points at a freed parent and becomes a top-level sheet.
    struct PageLoadedSheet : core::detail::CountedRecord
    {
        PageLoadedSheet() noexcept = default;
        ~PageLoadedSheet();
        PageLoadedSheet(const PageLoadedSheet&) = delete;
        PageLoadedSheet& operator=(const PageLoadedSheet&) = delete;

        css::StyleSheet sheet;
        // The owning link, style or processing-instruction node; null once the sheet is dropped.
        dom::Node* owner = nullptr;
        // The shadow root whose tree holds the owner; null in the document's own tree.
        dom::Node* scope = nullptr;
        bool failed = false;
        bool importsPending = false;
        bool loadEventPending = false;
        // For an imported sheet: the sheet that imports it (not counted) and the rule behind it.
        PageLoadedSheet* parent = nullptr;
        css::RuleRef importRule;
        core::String href;
        core::String title;
        core::String media;
        bool disabled = false;
        // ---- CSS object model: made by script's CSSStyleSheet constructor; a replace() is pending.
        bool constructed = false;
        bool replaceInProgress = false;
        // ---- end of CSS object model
        core::Array<core::RCPtr<PageLoadedSheet>> imports;
        core::String key;
        core::String encoding;
        int32_t ownerVersion = 0;
    };

    using PageLoadedSheetRef = core::RCPtr<PageLoadedSheet>;

    // A new loaded sheet with count 1 held by the result.
    PageLoadedSheetRef MakeLoadedSheet();

    // A sheet that script attached to a document (scope null) or a shadow root.
    struct PageSheetOwner
    {
        PageLoadedSheetRef sheet;
        dom::Node* scope = nullptr;
    };

    // One entry of the page's cascade list: a sheet (or imported sheet) in cascade order with the
    // media conditions of every level that leads to it, its layer name, scope and owner.
    struct PageCascadeSheet
    {
        const css::StyleSheet* sheet = nullptr;
        core::Array<css::MediaQueryList> conditions;
        core::String layerName;
        dom::Node* scope = nullptr;
        dom::Node* owner = nullptr;
    };

    // A style sheet or script found ahead of the parser. Its parse job (if any) must have been
    // waited for or cancelled before the entry is destroyed.
    struct PageSpeculativeLoad
    {
        core::String url;
        // 1 a script, 0 a style sheet.
        uint8_t script = 0;
        core::String charset;
        // Set once the preloaded body was taken, or when the entry is dropped without a load.
        uint8_t taken = 0;
        ParseThreads* pool = nullptr;
        // 0 when no job was posted.
        uint64_t job = 0;
        core::Array<uint8_t> body;
        core::String encoding;
        core::Ptr<css::StyleSheet> parsed;
    };

    // One preload of the document, looked up by address.
    struct PagePreload
    {
        core::String url;
        bool pending = true;
        bool succeeded = false;
    };

    // A "load" (success) or "error" event owed to an element, fired by the page's update.
    struct PageQueuedLoadEvent
    {
        dom::Element* element = nullptr;
        bool success = false;
    };

    // One subresource body of the current document, keyed by the URL text as the requester wrote it.
    struct PageFetchedResource
    {
        core::String url;
        // The fetch succeeded (status below 400).
        bool ok = false;
        bool pending = false;
        core::Array<uint8_t> body;
        // The last "Content-Type" header of the response; empty without one.
        core::String contentType;
        // The resolved URL, then the response's URL when that one parses.
        core::String finalURL;
    };

    // A style-sheet link whose sheet failed, so its "error" event is reported once per href; also a
    // link already handed to a preload, so it is preloaded once per href.
    struct PageFailedLink
    {
        dom::Element* element = nullptr;
        core::String href;
        // A preload link met while its preload ran: its "load" or "error" event is still owed.
        bool eventOwed = false;
        // For a sheet asked for at the end of the walk: the initiator type of its fetch.
        core::String initiatorType = core::String();
    };

    // What a blank document takes from the document of another origin than its parent's that sent
    // its frame there; all empty when the blank document is of the parent's origin.
    struct PageFrameInitiator
    {
        // An address of that origin (Page::originAddress); Page::kOpaqueOriginAddress for an opaque one.
        core::String originAddress;
        // That document's base URL, the blank document's fallback base.
        core::String base;
        // The referrer its policy gives a blank document.
        core::String referrer;
    };

    // One child frame: the frame element it belongs to and the child page it owns.
    struct PageChildFrame
    {
        PageChildFrame() noexcept;
        ~PageChildFrame();
        PageChildFrame(PageChildFrame&& other) noexcept;
        PageChildFrame& operator=(PageChildFrame&& other) noexcept;
        PageChildFrame(const PageChildFrame&) = delete;
        PageChildFrame& operator=(const PageChildFrame&) = delete;

        // The frame owner element; not owned.
        dom::Element* element = nullptr;
        // Owned; deleted with the record.
        Page* page = nullptr;
        // The owner's source text ("src", "data" or "srcdoc") when the frame last took it.
        core::String sourceText;
        bool srcdocMode = false;
        // The stored source was loaded and nothing asked for another load since.
        bool current = false;
        bool loadedOnce = false;
        bool unloadAnnounced = false;
        // A queued navigation's target and request (form submissions); empty or null when none.
        core::String pendingURL;
        core::Ptr<ResourceRequest> pendingRequest;
        // Identifies the latest queued navigation: raised whenever the frame's target changes.
        uint64_t navigationCount = 0;
        // The form (its submission id) whose planned navigation that queued one is; 0 when none
        // is planned or it has run.
        uint64_t plannedByForm = 0;
        // The asynchronous fetch in flight (0 when none) and when it started.
        uint64_t pendingFetchId = 0;
        int64_t fetchStart = 0;
        // The sandboxing flags taken when the latest navigation started; its document gets them.
        // A queued navigation took its own when it was asked for.
        uint32_t sandboxFlags = 0;
        uint32_t pendingSandboxFlags = 0;
        // Taken when the attribute changed while the owner's new source waited to load.
        uint32_t dueSandboxFlags = 0;
        bool dueSandboxTaken = false;
        // The address space of the document that asked for the queued navigation, and of the one
        // that asked for the load under way (unset for the owner's own source, the parent's):
        // its document takes it when it has no host of its own.
        core::Optional<uint8_t> pendingInitiatorSpace;
        core::Optional<uint8_t> loadInitiatorSpace;
        // For a navigation that a document of another origin than the parent's asked for, what a
        // blank document it leaves (about:blank, or a load that failed or was refused) takes of
        // that document, for the queued navigation and for the load under way.
        PageFrameInitiator pendingInitiator;
        PageFrameInitiator loadInitiator;
    };

    // One object element as the page last loaded it (Page::EmbeddedObject), in tree order.
    struct PageEmbeddedObject
    {
        PageEmbeddedObject() noexcept;
        ~PageEmbeddedObject();
        PageEmbeddedObject(PageEmbeddedObject&& other) noexcept;
        PageEmbeddedObject& operator=(PageEmbeddedObject&& other) noexcept;
        PageEmbeddedObject(const PageEmbeddedObject&) = delete;
        PageEmbeddedObject& operator=(const PageEmbeddedObject&) = delete;

        // Not owned.
        dom::Element* element = nullptr;
        // "data" and "type", trimmed of tab, line feed, vertical tab, carriage return and space.
        core::String data;
        core::String type;
        // An object above it in the list shows something: this one is fallback content.
        bool nested = false;
        // 0 nothing shown, 1 a picture, 2 a document.
        uint8_t state = 0;
        // The decoded picture (state 1).
        core::Ptr<vyr::graphics::Image> content;
        // The fetched document, its address (the one that answered, after any redirect) and its raw
        // "Content-Type", or the MIME type found (state 2).
        core::Array<uint8_t> body;
        core::String address;
        core::String mime;
        // The fetch was still pending: the record is loaded again at the next refresh.
        bool waiting = false;
    };

    // Resizing to n entries destroys the entries past n (their child pages included) or appends
    // empty entries.
    void ResizeChildFrames(core::Array<PageChildFrame>& frames, uint64_t count);
}
