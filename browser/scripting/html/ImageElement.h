#pragma once

// browser::scripting::ImageWrapper: the wrapper of an HTML img element, with the state scripts see
// of its picture: a current and a pending image request, the natural size and density of what is
// shown, the decode() promises that wait, and the window the element was last found in. It runs the
// image update when something relevant changes (the hooks below), fires "load" and "error" and
// settles decode() promises, and hands the canvas bindings the picture to draw.
//
// It never fetches or decodes: the page's picture store (Page::Images) does both, keyed by the
// source text as written and the CORS setting, and tells the engine when a picture has finished
// (QueueNamedCallback). Source selection (srcset, sizes, picture parents) is browser/css/ImageSource.h.
//
// Failures (a URL that does not parse, a picture the store cannot give) end in the broken state with
// an "error" event; nothing is thrown to script. decode() rejects with the DOMException
// "EncodingError" "The source image cannot be decoded.". Everything runs on the window's thread;
// the update hooks run synchronously inside the DOM change, the selection in a microtask, the fetch
// step and the events in tasks. Allocation raises core::OutOfMemory.

#include "browser/scripting/dom/NodeWrapper.h"

#include "core/Array.h"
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

namespace browser::svg
{
    class Picture;
}

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // One image request of an img element.
    struct ImageRequest
    {
        uint32_t id = 0;
        // 0 unavailable, 1 completely available, 2 broken.
        uint8_t state = 0;
        // Parsed and serialised: what currentSrc answers.
        core::String currentURL;
        // The chosen source as written, stripped: the picture store's key.
        core::String sourceText;
        // The CORSSetting of the element's crossorigin attribute when the request was made.
        uint8_t cors = 0;
        // ImageKey: the CORS mode text, a space and the URL.
        core::String key;
        float naturalWidth = 0;
        float naturalHeight = 0;
        // Clear only for an SVG picture without that dimension: then used as it is.
        uint8_t widthKnown = 1;
        uint8_t heightKnown = 1;
        double density = 1.0;
        // Made broken for an empty source.
        uint8_t emptySource = 0;
    };

    class ImageWrapper final : public NodeWrapper
    {
    public:
        ImageWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node, ScriptEngine& engine,
                     ScriptWindow& window);
        ~ImageWrapper() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        // The wrapper of a value, or null when it is no wrapper of a live HTML img element.
        static ImageWrapper* FromValue(const javascript::Value& value) noexcept;
        // The wrapper of an HTML img node, made when missing (which runs its first update); null for
        // any other node.
        static ImageWrapper* FromNode(ScriptEngine& engine, dom::Node* node);

        // ---- the update
        void UpdateImageData();
        void ContinueUpdate(uint32_t counter);
        void FinishFetch(uint32_t requestId);
        void Break(ScriptWindow& window, core::StringView source, bool fireError);
        void QueueEvent(ScriptWindow& window, core::StringView name);
        void FireEvent(core::StringView name);
        // decode()'s microtask step: the promise waits on the current request, or is rejected now.
        void QueueDecode(const javascript::Value& promise);
        void SettleDecodes(ScriptWindow& window);
        ScriptWindow* GetWindow();

        // ---- for the members and the canvas bindings
        // Whether the image has settled (the complete getter).
        bool Complete() const;
        // The content box's size when laid out, else the natural size (density applied) with the
        // width and height attributes over it.
        void DisplaySize(double& width, double& height);
        // The natural size of a completely available current request, density applied; 0 by 0 else.
        void NaturalSize(double& width, double& height) const noexcept;
        // The picture to draw: null while loading or selecting, for a broken request (broken set
        // when the element had a source) or an empty picture. originClean from the store's record.
        const vyr::graphics::Image* UsablePicture(bool& broken, bool& originClean);
        // The usable picture; an SVG picture rendered at the size, kept for the next call.
        const vyr::graphics::Image* PictureAtSize(uint32_t width, uint32_t height, bool& isSVG, bool& broken,
                                                  bool& originClean);
        // What a canvas draws of an img node: the picture at its display size.
        static const vyr::graphics::Image* PictureForCanvas(ScriptEngine& engine, dom::Node* node, bool& isSVG,
                                                            bool& broken, bool& originClean);

        const ImageRequest& CurrentRequest() const noexcept { return m_current; }
        // Whether an update ever found a window.
        bool Updated() const noexcept { return m_updated != 0; }

    private:
        dom::Element* Element() const noexcept;
        void StartRequest(ImageRequest& request);
        ImageRequest& MakeCurrentBroken(bool emptySource);

        ScriptEngine& m_engine;
        // The id of the window the element was last found in.
        uint64_t m_windowId = 0;
        ImageRequest m_current;
        ImageRequest m_pending;
        uint8_t m_hasPending = 0;
        uint8_t m_updated = 0;
        uint8_t m_updateQueued = 0;
        uint32_t m_updateCounter = 0;
        uint32_t m_requestCounter = 0;
        struct Decode
        {
            javascript::Value promise;
            uint32_t requestId = 0;
        };
        core::Array<Decode> m_decodes;
        // The last SVG rendering made for canvas use, and what it was made from.
        core::Ptr<vyr::graphics::Image> m_render;
        const void* m_renderedFrom = nullptr;
    };

    // A new wrapper for an HTML img element (made by MakeNodeWrapper).
    javascript::CellRef MakeImageWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                         javascript::Object* prototype, dom::Node* node);
    // The engine made an element's wrapper: an img runs its first update.
    void ImageWrapperCreated(ScriptEngine& engine, dom::Node* node);

    // ---- hooks the engine calls after script-made changes
    // After an attribute was set (also to the same value) or removed; oldValue null when absent before.
    void ImageAttributeChanged(ScriptEngine& engine, dom::Element* element, core::StringView name,
                               const core::String* oldValue, bool sameValue);
    void ImageNodeInserted(ScriptEngine& engine, dom::Node* parent, dom::Node* inserted);
    void ImageNodeRemoved(ScriptEngine& engine, dom::Node* parent, dom::Node* removed, dom::Node* nextSibling);
    // The start of a page's scripts, and an adopted subtree: every img in the subtree whose wrapper
    // never found a window (all of them when adopted) is updated.
    void UpdateImagesInSubtree(ScriptEngine& engine, dom::Node* root, bool all);

    // ---- utilities
    // Leading TAB, LF, FF, CR and SPACE, one optional "+", then decimal digits (what follows ignored).
    bool ParseNonNegativeImageInteger(core::StringView text, double& out) noexcept;
    // The lower-cased value when it is a referrer policy keyword, else empty.
    core::String ImageReferrerPolicyOf(const core::String* value);

    // The HTMLImageElement members and the Image constructor (HTMLImageElementBindings.cpp).
    void InstallImageElement(javascript::Runtime* runtime, ScriptWindow& window);
}
