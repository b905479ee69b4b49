#pragma once

// browser::PageImages (Page::Images): the page's picture sources. Layout, painting and the SVG
// renderer ask it for the pictures of replaced elements and CSS images without knowing where they
// come from. It keeps the picture table (one entry per URL text as the document gave it and CORS
// setting, kept until Clear, so a picture is fetched once per document and setting), which element
// shows which decoded picture, and the external SVG documents that "use" references name.
//
// Update rebuilds the element pictures from the document: img (srcset, sizes and src), image
// inputs, embed elements of an image type, video posters and SVG image elements. A picture is
// fetched either on the page's asynchronous road (the page's StartPictureFetch; the bytes are
// then decoded by the top page's picture decoder and come back through Page::PictureDecoded) or
// synchronously through the loader and decoded at once. A page with a script runner takes the
// asynchronous road whenever its loader can queue the fetch, already while the load job builds
// the page, so that a slow picture holds neither the page nor its scripts. FetchStylePictures
// does the same for the background and border images of the styled tree.
//
// Nothing here throws on its own account: a refused, failed or error-status fetch, a CORS refusal
// and an undecodable body all end as an entry without picture, and the element shows nothing.
// Allocation raises core::OutOfMemory; the parsers' and style code's exceptions pass through. All
// operations run on the page's thread.

#include "browser/canvas/CanvasSurface.h"
#include "browser/layout/BoxTree.h"
#include "browser/net/Cors.h"
#include "browser/paint/PaintPhase.h"
#include "browser/svg/PictureRef.h"
#include "browser/svg/StyledSVGSource.h"
#include "browser/svg/TreeBuilder.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::dom
{
    class Document;
    class Element;
}

namespace browser::svg
{
    struct ExternalDocument;
}

namespace browser::media
{
    struct VideoFrame;
}

namespace browser
{
    class Page;
    class ResourceLoader;
    struct PageEmbeddedObject;
    class ResourceResponse;

    // One picture of the table.
    struct PagePictureEntry
    {
        // As the document gave it, not resolved.
        core::String url;
        CORSSetting cors = CORSSetting::None;
        // Null before decoding and for broken pictures; for an SVG picture its rendering.
        core::Ptr<vyr::graphics::Image> image;
        svg::PictureRef svgPicture;
        // A fetch or decode is still running.
        bool pending = false;
        // Same-origin or passed CORS: scripts may read it back.
        bool originClean = true;
    };

    // The decoded picture an element of the document shows.
    struct PageElementPicture
    {
        const dom::Element* element = nullptr;
        const vyr::graphics::Image* image = nullptr;
        svg::PictureRef svgPicture;
        float density = 1;
    };

    // The canvas surface counts of a page's canvases in use.
    struct PageCanvasCounter
    {
        static void AddRef(canvas::CanvasSurface* surface) noexcept { surface->AddReference(); }
        static void Release(canvas::CanvasSurface* surface) noexcept { surface->Release(); }
    };

    // The counts of the media pictures a page keeps in use (out of line: the frame's record lives
    // with the media player).
    struct PageMediaPictureCounter
    {
        static void AddRef(media::VideoFrame* frame) noexcept;
        static void Release(media::VideoFrame* frame) noexcept;
    };

    // A canvas whose picture layout asked for, with what the changed-canvas collection last saw.
    struct PageCanvasInUse
    {
        core::RCPtr<canvas::CanvasSurface, PageCanvasCounter> surface;
        uint64_t seenGeneration = 0;
        bool collected = false;
    };

    // A document that "use" references of SVG content name.
    struct PageExternalDocument
    {
        core::String url;
        bool needsLoad = true;
        core::Ptr<svg::ExternalDocument> document;
        // Inline SVG roots that asked while the document was pending.
        core::Array<dom::Element*> waiting;
    };

    // What picture selection sees: the frame's content size and the top page's pixel ratio.
    struct PagePictureEnvironment
    {
        float width = 0;
        float height = 0;
        float density = 1;
    };

    // Styles the elements of a child frame's document that an SVG render tree of it asks for one
    // by one: with the frame page's query resolver, brought up to date first; initial styles for
    // elements of any other document.
    class FrameAloneStyles final : public style::AloneStyleSource
    {
    public:
        explicit FrameAloneStyles(Page* frame) noexcept : m_frame(frame) {}
        void ComputedStyleOf(style::ComputedStyle& out, const dom::Element* element,
                             style::KnownStyles* known) override;

    private:
        Page* m_frame;
    };

    class PageImages final : public layout::ImageSource,
                             public paint::PictureSource,
                             public svg::ImageSource,
                             public svg::ExternalSource
    {
    public:
        using Entry = PagePictureEntry;

        // Styles SVG elements asked for one by one with the page's styles; initial styles before
        // the first layout.
        class AloneStyles final : public style::AloneStyleSource
        {
        public:
            void ComputedStyleOf(style::ComputedStyle& out, const dom::Element* element,
                                 style::KnownStyles* known) override;

            Page* page = nullptr;
        };

        PageImages();
        ~PageImages() override;
        PageImages(const PageImages&) = delete;
        PageImages& operator=(const PageImages&) = delete;

        // ---- answers to layout ----
        layout::PictureHandle PictureOf(const dom::Element& element) override;
        float DensityOf(const dom::Element& element) override;
        const svg::Picture* SVGPictureOf(const style::StyledNode& node) override;
        bool IsKnown(const dom::Element& element) override;
        layout::PictureHandle PictureForUrl(core::StringView url) override;
        void PictureSize(layout::PictureHandle picture, uint32_t& width, uint32_t& height) override;
        const svg::Picture* SVGPictureForPicture(layout::PictureHandle picture) override;
        // ---- painting ----
        paint::SVGPictureRef SVGPictureFor(const vyr::graphics::Image* picture) override;
        // ---- the SVG renderer ----
        const vyr::graphics::Image* PictureOf(const dom::Element* element) override;
        const dom::Element* LoadExternal(core::StringView reference, svg::StyleSource*& styles) override;

        // The SVG render tree of a styled node: an inline SVG root's tree, the tree of the SVG
        // document an object element's frame shows, else the SVG picture of the element's picture;
        // null for pseudo-elements and non-elements.
        svg::PictureRef SVGTreeOf(const style::StyledNode& node);

        // ---- the page's operations ----
        // Drops the element pictures and every table entry (a new document, or the page's end).
        void Clear();
        // Clear without telling the observer: the dying page has told it once already.
        void ReleaseAll();
        // Rebuilds the element pictures from the document; the table stays.
        // The objects' pictures (state 1) and document owners (state 2) join the element pictures.
        void Update(dom::Document* document, ResourceLoader* loader, const PagePictureEnvironment& environment,
                    const core::Array<PageEmbeddedObject>* objects = nullptr);
        // A prefetch hint for a picture not yet in the table; nothing for "data:" and "blob:" URLs.
        void PrefetchPicture(core::StringView url, ResourceLoader* loader);
        void BindElement(const dom::Element* element, core::StringView url, CORSSetting cors, ResourceLoader* loader,
                         float density);
        Entry* FindEntry(core::StringView url, CORSSetting cors);
        // True while an entry waits for its fetch or its decode.
        bool HasPending() const noexcept;
        // The entry of (url, cors), fetched (and, on the synchronous road, decoded) when new.
        Entry* AcquirePicture(core::StringView url, CORSSetting cors, ResourceLoader* loader,
                              core::StringView initiatorType);
        // Decodes a body on this thread: an SVG document into a picture and its rendering, anything
        // else as a raster picture. A body that does not decode leaves the entry as it was.
        void DecodeNow(Entry& entry, const core::Array<uint8_t>& body, core::StringView contentType);
        // Replaces the entry's image (the old one is destroyed) and SVG picture.
        void StoreDecoded(Entry& entry, core::Ptr<vyr::graphics::Image> image, svg::PictureRef svgPicture);
        // The fetch handler of the asynchronous road; true when the table changed.
        bool PictureFetched(core::StringView url, CORSSetting cors, bool ok, ResourceResponse* response);
        // Fetches the background, border and generated images of the styled tree.
        void FetchStylePictures(const style::StyledNode* root, ResourceLoader* loader);
        // A style pass whose every change touched paint alone (no picture named or dropped) names
        // the pictures the tree named before it: a tree fetched at its earlier generation counts as
        // fetched at its new one, and the next FetchStylePictures walks nothing.
        void StylePicturesKept(const style::StyledNode* root, uint32_t generationBefore) noexcept;
        // Points the SVG styles at the page's styled tree for this layout.
        void SetUpSVGStyles(style::StyledNode* root, Page* owner, core::Vector2<float> viewport);
        // Frees the inline SVG trees of the layout before the last one (no box refers to them now).
        void LayoutDone();

        // ---- members ----
        core::Array<core::Ptr<Entry>> table;
        core::Array<PageElementPicture> elementPictures;
        // Refilled by PictureOf during the layout after each Update.
        core::Array<PageCanvasInUse> canvasesInUse;
        // The current pictures of the video and audio elements layout asked for, refilled likewise;
        // each keeps its frame's image (the picture's key) alive while a display list names it.
        core::Array<core::RCPtr<media::VideoFrame, PageMediaPictureCounter>> mediaPicturesInUse;
        // Object and embed elements whose frame shows a document (filled by the object code).
        core::Array<const dom::Element*> embeddedDocumentOwners;
        core::Array<PageExternalDocument> externalDocuments;
        dom::Element* currentSVGRoot = nullptr;
        AloneStyles aloneStyles;
        core::Ptr<style::StyledSVGSource> svgStyles;
        float viewportWidth = 0;
        float viewportHeight = 0;
        Page* page = nullptr;
        // Raised whenever an answer that layout asks of this source may change: an entry made,
        // fetched, decoded or dropped, or the element pictures rebuilt.
        uint64_t changeCount = 0;
        // The page's per-frame verdict: the box tree last found current while it named nothing but
        // pictures of this source (no canvas, media, frame, object, SVG root or form control),
        // with the change count it was found at. Null when there is none.
        const layout::LayoutBox* currentTree = nullptr;
        uint64_t currentTreeChangeCount = 0;

    private:
        core::String TableKey(core::StringView url, CORSSetting cors) const;
        const PageElementPicture* ElementPicture(const dom::Element* element) const;
        void UpdateElementPictures(dom::Document* document, ResourceLoader* loader,
                                   const PagePictureEnvironment& environment,
                                   const core::Array<PageEmbeddedObject>* objects);
        svg::PictureRef BuildInlineTree(const style::StyledNode& node, bool* usedReferences = nullptr);

        // Table entries by CORS setting and URL text.
        core::HashMap<core::String, Entry*> m_index;
        // Entries with an SVG picture, by their rendered image.
        core::HashMap<const vyr::graphics::Image*, Entry*> m_svgByImage;
        // Element pictures by element.
        core::HashMap<const dom::Element*, uint64_t> m_elementIndex;
        // An inline SVG tree with what it was built from: it serves again while neither its
        // styled subtree nor the document changed, so that an unchanged box tree stays reusable.
        // A hover or press changes no node: what it changes of a tree that names nothing outside
        // its own elements reaches it through their styles, which the styled generation covers
        // (a tree that resolved a reference may show an element styled alone, outside it).
        struct InlineTree
        {
            uint32_t styledGeneration = 0;
            uint64_t documentVersion = 0;
            // The document's version less its hover and press changes (stateMutationCount).
            uint64_t nodesVersion = 0;
            uint64_t picturesVersion = 0;
            float viewportWidth = 0;
            float viewportHeight = 0;
            bool usedReferences = true;
            svg::PictureRef tree;

            bool Serves(const InlineTree& wanted) const noexcept
            {
                return styledGeneration == wanted.styledGeneration &&
                       (usedReferences ? documentVersion == wanted.documentVersion
                                       : nodesVersion == wanted.nodesVersion) &&
                       picturesVersion == wanted.picturesVersion && viewportWidth == wanted.viewportWidth &&
                       viewportHeight == wanted.viewportHeight;
            }
        };
        // Inline SVG trees used by this layout and by the one before, which boxes of the reuse
        // candidate may still name.
        core::HashMap<const style::StyledNode*, InlineTree> m_inlineTrees;
        core::HashMap<const style::StyledNode*, InlineTree> m_previousInlineTrees;
        uint64_t m_documentVersion = 0;
        uint64_t m_nodesVersion = 0;
        // Raised whenever Update finds the element pictures changed.
        uint64_t m_picturesVersion = 0;
        // The styled tree (with its generation) and loader FetchStylePictures last asked for: every
        // picture it names has had its entry since, until the table is dropped.
        const style::StyledNode* m_fetchedStyleRoot = nullptr;
        uint32_t m_fetchedStyleGeneration = 0;
        ResourceLoader* m_fetchedStyleLoader = nullptr;
        // Raised when the table is dropped.
        uint64_t m_releaseCount = 0;
    };
}
