// The page's picture sources and the life of a picture: which URL an element shows, the picture
// table, the fetch on the synchronous or asynchronous road, the hand-over to the top page's
// picture decoder and the return of its results.

#include "browser/Page.h"

#include "browser/page/FramePolicies.h"
#include "browser/media/AudioMixer.h"
#include "browser/media/MediaPlayer.h"
#include "browser/page/PageLoaders.h"
#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/css/ImageSource.h"
#include "browser/dom/Document.h"
#include "browser/dom/CrossOriginAttribute.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/graphics/PictureDecoding.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"
#include "browser/svg/SvgPicture.h"

#include "core/AsyncScheduler.h"
#include "vyr/graphics/Image.h"

#include <thread>

namespace browser
{
    namespace
    {
        // One element's wish for a picture, gathered before any is fetched.
        struct PicturesRequest
        {
            // A plain pointer is enough here, because the requests live only inside one
            // UpdateElementPictures call. The URL is an own, trimmed copy and later becomes part
            // of the table key.
            const dom::Element* element = nullptr;
            core::String url;
            float density = 1;
            CORSSetting cors = CORSSetting::None;
        };

        // URLs of these two schemes take a separate way through this code: PrefetchPicture skips
        // them, AcquirePicture keeps them off the asynchronous road, and CheckResourceAccess gets
        // no response for them. The data scheme is matched without regard to case, so
        // "DATA:image/png,..." counts as well.
        bool IsDataOrBlobPicture(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "data:") || StartsWithBlobScheme(url);
        }


        // An SVG element whose parent is not one: the root of an inline SVG picture.
        bool IsInlineSVGRoot(const dom::Element& element) noexcept
        {
            if (element.namespaceId != dom::SVGNamespace || !element.localName.View().Equals("svg"))
                return false;
            const dom::Node* parent = element.parent;
            // An svg element that is detached, or whose parent is the document itself, counts as a
            // root. An svg directly inside another SVG element does not, since it belongs to the
            // tree of the outer one.
            return parent == nullptr || !dom::IsElement(parent) ||
                   static_cast<const dom::Element*>(parent)->namespaceId != dom::SVGNamespace;
        }

        // Puts the page's current SVG root back when a build ends, also by an exception.
        class CurrentSVGRootScope
        {
        public:
            // The old value is read from the slot before the body overwrites it. Nested builds
            // therefore unwind like a stack: with A current, a scope for B sets B and its end puts
            // A back. The slot must outlive the scope.
            CurrentSVGRootScope(dom::Element*& slot, dom::Element* element) noexcept : m_slot(slot), m_saved(slot)
            {
                m_slot = element;
            }
            // A copy would write the saved root back a second time, at the wrong moment.
            CurrentSVGRootScope(const CurrentSVGRootScope&) = delete;
            CurrentSVGRootScope& operator=(const CurrentSVGRootScope&) = delete;
            ~CurrentSVGRootScope() { m_slot = m_saved; }

        private:
            dom::Element*& m_slot;
            dom::Element* m_saved;
        };

        // The media decoding pool's size: max(3, processors) - 1 threads, the count read once.
        uint32_t PageDecodeThreadCount()
        {
            // The standard library may report 0 when the processor count is unknown. Then, as with
            // 1 to 3 processors, the result is 3 - 1 = 2 threads; 8 processors give 7.
            static const uint32_t processors = std::thread::hardware_concurrency();
            return (processors > 3 ? processors : 3) - 1;
        }
    }

    // ---- AloneStyles ----

    void PageImages::AloneStyles::ComputedStyleOf(style::ComputedStyle& out, const dom::Element* element,
                                                  style::KnownStyles* known)
    {
        (void)known;
        // Without a page the answer is a default-constructed style, so callers get a usable value
        // before SetUpSVGStyles has set the page. The cast only drops const to fit the page's
        // signature.
        out = page != nullptr ? page->ComputedStyleOf(const_cast<dom::Element*>(element), 0) : style::ComputedStyle();
    }

    void FrameAloneStyles::ComputedStyleOf(style::ComputedStyle& out, const dom::Element* element,
                                           style::KnownStyles* known)
    {
        (void)known;
        // The page answers initial styles for elements outside its document.
        out = m_frame != nullptr ? m_frame->ComputedStyleOf(const_cast<dom::Element*>(element), 0)
                                 : style::ComputedStyle();
    }

    // ---- answers to the renderers ----

    void PageMediaPictureCounter::AddRef(media::VideoFrame* frame) noexcept
    {
        core::detail::DefaultRefCounter<media::VideoFrame>::AddRef(frame);
    }

    void PageMediaPictureCounter::Release(media::VideoFrame* frame) noexcept
    {
        core::detail::DefaultRefCounter<media::VideoFrame>::Release(frame);
    }

    PageImages::PageImages() = default;
    PageImages::~PageImages() = default;

    // Returns a pointer into elementPictures, or null when the element has no picture bound. The
    // pointer holds only until that array grows or is rebuilt, so use it at once and do not store
    // it.
    const PageElementPicture* PageImages::ElementPicture(const dom::Element* element) const
    {
        const uint64_t* index = m_elementIndex.Find(element);
        return index != nullptr ? &elementPictures[*index] : nullptr;
    }

    // Asks the live sources first, a canvas surface and then a player's frame, and falls back to
    // the picture bound by the last update. The result is a plain pointer: the in-use lists keep
    // surfaces and frames alive for it, while bound pictures belong to the table or to the
    // embedded object.
    layout::PictureHandle PageImages::PictureOf(const dom::Element& element)
    {
        // A canvas shows its surface (made on first use, unless too large to make outside a
        // script's account); the page keeps it counted while painting may still read it.
        if (element.IsHTML("canvas"))
            if (canvas::CanvasSurface* surface = canvas::GetCanvasSurfaceToShow(const_cast<dom::Element&>(element)))
            {
                // A canvas with a side of 0 has nothing to paint; returning here also keeps it out
                // of the in-use list.
                if (surface->width == 0 || surface->height == 0)
                    return nullptr;
                bool listed = false;
                // Layout and painting may ask for the same canvas many times, so a surface is
                // listed only once. The list is emptied by the next update or by ReleaseAll, and
                // until then each listed surface holds a reference.
                for (const PageCanvasInUse& entry : canvasesInUse)
                    listed = listed || entry.surface.Get() == surface;
                if (!listed)
                {
                    PageCanvasInUse entry;
                    entry.surface = core::RCPtr<canvas::CanvasSurface, PageCanvasCounter>(surface);
                    canvasesInUse.PushBack(static_cast<PageCanvasInUse&&>(entry));
                }
                return &surface->GetImage();
            }
        // A video or audio element whose player has a picture shows it; the poster (an element
        // picture) shows until then. The frame's image is the key that live pictures name.
        if (element.IsHTML("video") || element.IsHTML("audio"))
            if (media::MediaExtension* extension = media::MediaExtension::Of(const_cast<dom::Element&>(element)))
                if (extension->player && extension->player->hasFrame && extension->player->frame)
                {
                    // A player can move on to another frame between two calls. Each frame handed
                    // out is listed, so an older one stays valid for whoever still holds its
                    // image, until the next update or ReleaseAll empties the list.
                    media::VideoFrame* frame = extension->player->frame.Get();
                    bool listed = false;
                    for (const auto& entry : mediaPicturesInUse)
                        listed = listed || entry.Get() == frame;
                    if (!listed)
                        mediaPicturesInUse.PushBack(core::RCPtr<media::VideoFrame, PageMediaPictureCounter>(frame));
                    return &frame->image;
                }
        const PageElementPicture* picture = ElementPicture(&element);
        return picture != nullptr ? picture->image : nullptr;
    }

    const vyr::graphics::Image* PageImages::PictureOf(const dom::Element* element)
    {
        return element != nullptr ? static_cast<const vyr::graphics::Image*>(PictureOf(*element)) : nullptr;
    }

    // Elements without a bound picture, and densities of 0 or below, answer 1, so a caller can
    // divide by the result. A choice at density 2 answers 2.
    float PageImages::DensityOf(const dom::Element& element)
    {
        const PageElementPicture* picture = ElementPicture(&element);
        return picture != nullptr && picture->density > 0 ? picture->density : 1.0f;
    }

    // Only looks the picture up and starts no fetch; FetchStylePictures must have made the entry
    // before. The key is the one without a CORS setting, so a picture loaded by an element under
    // another setting is not found here. An entry that is pending or failed answers null.
    layout::PictureHandle PageImages::PictureForUrl(core::StringView url)
    {
        Entry* entry = FindEntry(url, CORSSetting::None);
        return entry != nullptr ? entry->image.Get() : nullptr;
    }

    void PageImages::PictureSize(layout::PictureHandle picture, uint32_t& width, uint32_t& height)
    {
        const auto* image = static_cast<const vyr::graphics::Image*>(picture);
        width = image != nullptr ? image->Width() : 0;
        height = image != nullptr ? image->Height() : 0;
    }

    // Null means that the picture has no vectors, as with a raster file, or that the handle is not
    // one of the table's images.
    const svg::Picture* PageImages::SVGPictureForPicture(layout::PictureHandle picture)
    {
        Entry** entry = picture != nullptr ? m_svgByImage.Find(static_cast<const vyr::graphics::Image*>(picture)) : nullptr;
        return entry != nullptr ? (*entry)->svgPicture.Get() : nullptr;
    }

    // True for elements whose embedded object was in state 2 at the last update. SVGPictureOf
    // gives no picture for them, while SVGTreeOf asks the page for the tree of the embedded
    // document.
    bool PageImages::IsKnown(const dom::Element& element)
    {
        for (const dom::Element* owner : embeddedDocumentOwners)
            if (owner == &element)
                return true;
        return false;
    }

    paint::SVGPictureRef PageImages::SVGPictureFor(const vyr::graphics::Image* picture)
    {
        // Painting asks for every picture it draws: a map, not a walk of the table.
        Entry** entry = picture != nullptr ? m_svgByImage.Find(picture) : nullptr;
        return entry != nullptr ? paint::SVGPictureRef((*entry)->svgPicture.Get()) : paint::SVGPictureRef();
    }

    // The one place that gives an entry its image, keeping m_svgByImage in step with it. An empty
    // image is accepted too and leaves the entry without a picture.
    void PageImages::StoreDecoded(Entry& entry, core::Ptr<vyr::graphics::Image> image, svg::PictureRef svgPicture)
    {
        // The map is keyed by the image's address, so the old key must go before the assignment
        // frees that image. Otherwise a later image placed at the same address would find the
        // vectors of this entry.
        if (entry.image)
            m_svgByImage.Remove(entry.image.Get());
        entry.image = static_cast<core::Ptr<vyr::graphics::Image>&&>(image);
        entry.svgPicture = static_cast<svg::PictureRef&&>(svgPicture);
        ++changeCount;
        // Only pictures with vectors enter the map. The plain pointer to the entry stays good
        // while the table grows, because the table holds each entry through its own allocation.
        if (entry.image && entry.svgPicture)
            m_svgByImage.Insert(entry.image.Get(), &entry);
    }

    // Answers from trees kept per styled node: first one already made for this layout, then one of
    // the layout before if it still serves, and only then a new build. The result is a plain
    // pointer owned by m_inlineTrees or by the element's bound picture.
    const svg::Picture* PageImages::SVGPictureOf(const style::StyledNode& node)
    {
        if (node.kind != 0 || node.node == nullptr || !dom::IsElement(node.node))
            return nullptr;
        const auto& element = *static_cast<const dom::Element*>(node.node);
        if (IsInlineSVGRoot(element))
        {
            // The box keeps a plain pointer: the tree stays here for this layout and the next.
            if (InlineTree* built = m_inlineTrees.Find(&node))
                return built->tree.Get();
            // The stamps record what the tree depends on: the node's style generation, the
            // document, its nodes, the bound pictures and the viewport. A match of the node's
            // address alone would prove nothing, because a new styled node may sit where an old
            // one was.
            InlineTree made;
            made.styledGeneration = node.generation;
            made.documentVersion = m_documentVersion;
            made.nodesVersion = m_nodesVersion;
            made.picturesVersion = m_picturesVersion;
            made.viewportWidth = viewportWidth;
            made.viewportHeight = viewportHeight;
            if (InlineTree* before = m_previousInlineTrees.Find(&node); before != nullptr && before->Serves(made))
            {
                // Shares the tree with the older map by reference, so it survives when LayoutDone
                // clears that map. The flag goes along because it was found during the build,
                // which is skipped here.
                made.tree = before->tree;
                made.usedReferences = before->usedReferences;
            }
            else
                made.tree = BuildInlineTree(node, &made.usedReferences);
            // Taken before the insert moves the record away. The pointer names the tree itself,
            // not the map's slot, so it stays good when the map grows.
            const svg::Picture* result = made.tree.Get();
            m_inlineTrees.Insert(&node, static_cast<InlineTree&&>(made));
            return result;
        }
        if (IsKnown(element))
            return nullptr;
        const PageElementPicture* picture = ElementPicture(&element);
        return picture != nullptr ? picture->svgPicture.Get() : nullptr;
    }

    // Unlike SVGPictureOf this returns a counted reference and builds an inline tree anew on each
    // call, without reading or filling the kept trees. The caller's reference alone keeps such a
    // tree alive.
    svg::PictureRef PageImages::SVGTreeOf(const style::StyledNode& node)
    {
        if (node.kind != 0 || node.node == nullptr || !dom::IsElement(node.node))
            return {};
        const auto& element = *static_cast<const dom::Element*>(node.node);
        if (IsInlineSVGRoot(element))
            return BuildInlineTree(node);
        if (IsKnown(element))
            return aloneStyles.page != nullptr ? aloneStyles.page->EmbeddedSVGTree(element) : svg::PictureRef();
        const PageElementPicture* picture = ElementPicture(&element);
        return picture != nullptr ? picture->svgPicture : svg::PictureRef();
    }

    svg::PictureRef PageImages::BuildInlineTree(const style::StyledNode& node, bool* usedReferencesOut)
    {
        auto* element = static_cast<dom::Element*>(node.node);
        // While the build runs, currentSVGRoot names this element, so that LoadExternal can note
        // which root waits for a document. The scope restores the former root on every way out.
        CurrentSVGRootScope scope(currentSVGRoot, element);
        bool usedReferences = false;
        auto* styled = const_cast<style::StyledNode*>(&node);
        svg::PictureRef tree;
        // svgStyles exists from SetUpSVGStyles on, until ReleaseAll drops it; between a release
        // and the next set-up the other branch serves.
        if (svgStyles)
        {
            // The extra index is shared by all builds through svgStyles, so entries of the tree
            // built before are removed first and the index then describes this node's subtree
            // alone.
            svgStyles->ExtraIndex().Clear();
            style::StyledSVGSource::IndexStyledTree(styled, svgStyles->ExtraIndex());
            tree = svg::BuildTree(element, *svgStyles, this, this, usedReferences);
        }
        else
        {
            // Before the first layout: styled on its own, without alone styles.
            style::StyledSVGSource temporary(styled, nullptr, core::Vector2<float>{viewportWidth, viewportHeight});
            tree = svg::BuildTree(element, temporary, this, this, usedReferences);
        }
        if (usedReferencesOut != nullptr)
            *usedReferencesOut = usedReferences;
        return tree;
    }

    // Finds the element that a reference such as "shapes.svg#leaf" names in another document, and
    // hands out that document's style source with it. Null covers a malformed reference, another
    // origin, a failed load, an unknown id and a load still under way; only in the last case is
    // the current root remembered as waiting. The element and the styles stay owned by the entry
    // in externalDocuments.
    const dom::Element* PageImages::LoadExternal(core::StringView reference, svg::StyleSource*& styles)
    {
        styles = nullptr;
        const char* hash = reference.Begin();
        while (hash != reference.End() && *hash != '#')
            ++hash;
        // Both an address and a fragment are needed. "shapes.svg#leaf" splits into "shapes.svg"
        // and "leaf"; "#leaf", "shapes.svg" and "shapes.svg#" all end here.
        if (hash == reference.End() || hash == reference.Begin() || hash + 1 == reference.End() || page == nullptr)
            return nullptr;
        const core::String resolved = page->ResolveURL(core::StringView(reference.Begin(), hash));
        const core::StringView fragment(hash + 1, reference.End());
        // External documents are same-origin only.
        URL documentURL;
        URL target;
        // Origins are compared in serialized form, and opaque origins all serialize to "null". In
        // a document with such an origin a data: address would compare equal, hence its own test.
        if (!URL::Parse(page->DocumentURL().View(), nullptr, &documentURL) ||
            !URL::Parse(resolved.View(), nullptr, &target) ||
            fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "data:") ||
            !documentURL.SerializeOrigin().View().Equals(target.SerializeOrigin().View()))
            return nullptr;
        // One entry per resolved address, so several fragments of one file share a single load and
        // a single parsed document.
        PageExternalDocument* entry = nullptr;
        for (PageExternalDocument& candidate : externalDocuments)
            if (candidate.url.View().Equals(resolved.View()))
            {
                entry = &candidate;
                break;
            }
        if (entry == nullptr)
        {
            PageExternalDocument made;
            made.url = resolved;
            externalDocuments.PushBack(static_cast<PageExternalDocument&&>(made));
            entry = &externalDocuments[externalDocuments.Count() - 1];
        }
        // The flag stays set while the answer is 2, so a later build asks again. Any other answer
        // clears it: a failed load leaves an entry without a document, and further references to
        // it end in null without a new fetch.
        if (entry->needsLoad)
        {
            core::Array<uint8_t> body;
            core::String type;
            const uint8_t answer = page->FetchSubresource(resolved.View(), body, type, "other");
            if (answer == 2)
            {
                // Starting from true when no root is being built keeps null out of the waiting
                // list; the loop keeps a root from being listed twice when it refers to the same
                // file several times.
                bool listed = currentSVGRoot == nullptr;
                for (const dom::Element* waiting : entry->waiting)
                    listed = listed || waiting == currentSVGRoot;
                if (!listed)
                    entry->waiting.PushBack(currentSVGRoot);
                return nullptr;
            }
            entry->needsLoad = false;
            if (answer == 0)
                entry->document = svg::LoadExternalDocument(body.Data(), body.Count(),
                                                            core::Vector2<float>{viewportWidth, viewportHeight});
        }
        if (!entry->document || !entry->document->document)
            return nullptr;
        const dom::Element* found = entry->document->document->GetElementById(fragment);
        if (found != nullptr)
            styles = entry->document->styleSource.Get();
        return found;
    }

    // ---- the table ----

    core::String PageImages::TableKey(core::StringView url, CORSSetting cors) const
    {
        // The key is one character for the CORS setting followed by the URL, so setting value 1
        // and "a.png" give "1a.png". The same URL under two settings makes two entries, as their
        // access checks can end differently. The URL goes in as written, not resolved, so fetch
        // and decode callbacks must come back with that same text.
        core::String key;
        const char setting = static_cast<char>('0' + static_cast<uint8_t>(cors));
        key.AppendView(core::StringView(&setting, &setting + 1));
        key.AppendView(url);
        return key;
    }

    PageImages::Entry* PageImages::FindEntry(core::StringView url, CORSSetting cors)
    {
        Entry** found = m_index.Find(TableKey(url, cors).View());
        return found != nullptr ? *found : nullptr;
    }

    void PageImages::Clear()
    {
        // The observer of the top page is told first, while the pictures it may still refer to
        // exist. ReleaseAll by itself tells nobody.
        if (page != nullptr)
        {
            Page* top = page->TopPage();
            if (top->pageObserver != nullptr)
                top->pageObserver->PageTreeChanged(*top);
        }
        ReleaseAll();
    }

    // Plain pointers go before what they point to: the bound pictures and both maps are emptied
    // before the table, which owns the entries and their images. Fetches and decodes still running
    // need no cancelling here, since their results find no pending entry and are dropped.
    void PageImages::ReleaseAll()
    {
        elementPictures.Clear();
        m_elementIndex.Clear();
        canvasesInUse.Clear();
        mediaPicturesInUse.Clear();
        embeddedDocumentOwners.Clear();
        m_index.Clear();
        m_svgByImage.Clear();
        table.Clear();
        svgStyles.Reset();
        m_inlineTrees.Clear();
        m_previousInlineTrees.Clear();
        // Forgetting the root makes the next FetchStylePictures walk the tree even if its
        // generation is unchanged; the table it filled is empty now.
        m_fetchedStyleRoot = nullptr;
        currentTree = nullptr;
        ++changeCount;
        // Lets FetchStylePictures notice that the table was emptied while it was fetching.
        ++m_releaseCount;
    }

    void PageImages::Update(dom::Document* document, ResourceLoader* loader, const PagePictureEnvironment& environment,
                            const core::Array<PageEmbeddedObject>* objects)
    {
        // The old list is kept only to compare addresses with the new one; its image pointers are
        // not followed.
        const core::Array<PageElementPicture> before = static_cast<core::Array<PageElementPicture>&&>(elementPictures);
        ++changeCount;
        UpdateElementPictures(document, loader, environment, objects);
        // Only a real change of elements or images raises m_picturesVersion, which is one of the
        // stamps of inline SVG trees. If two elements want pictures and the second one arrives
        // now, the counts are 1 and 2 and the version rises; an update that binds the same images
        // leaves it alone, and kept trees can go on serving.
        bool same = before.Count() == elementPictures.Count();
        for (uint64_t i = 0; same && i < before.Count(); ++i)
            same = before[i].element == elementPictures[i].element && before[i].image == elementPictures[i].image;
        if (!same)
            ++m_picturesVersion;
    }

    // Works in three passes: gather the wishes in tree order, announce them to the loader, then
    // bind each element to its entry. Pictures of embedded objects come last. The table itself is
    // not emptied, so entries already fetched are found again.
    void PageImages::UpdateElementPictures(dom::Document* document, ResourceLoader* loader,
                                           const PagePictureEnvironment& environment,
                                           const core::Array<PageEmbeddedObject>* objects)
    {
        elementPictures = core::Array<PageElementPicture>();
        m_elementIndex.Clear();
        canvasesInUse.Clear();
        mediaPicturesInUse.Clear();
        embeddedDocumentOwners.Clear();
        if (document == nullptr)
            return;
        css::MediaEnvironment media;
        media.width = environment.width;
        media.height = environment.height;
        media.devicePixelRatio = environment.density;
        core::Array<PicturesRequest> requests;
        auto request = [&](const dom::Element* element, core::StringView url, float density, CORSSetting cors) {
            PicturesRequest made;
            made.element = element;
            // Trimming here makes " a.png " and "a.png" share one entry. A URL that is empty after
            // trimming, such as that of a video without a poster, is dropped later by BindElement.
            made.url = core::String(fetchtext::TrimHTTPWhitespace(url));
            made.density = density;
            made.cors = cors;
            requests.PushBack(static_cast<PicturesRequest&&>(made));
        };
        for (dom::Node* node = document->FirstChild(); node != nullptr; node = node->NextInTree(document))
        {
            if (!dom::IsElement(node))
                continue;
            const auto* element = static_cast<const dom::Element*>(node);
            const core::StringView name = element->localName.View();
            if (name.Equals("img"))
            {
                ImageChoice choice;
                if (SelectImageSource(element, media, choice))
                    request(element, choice.url.View(), static_cast<float>(choice.density), CORSSettingOf(*element));
            }
            else if (name.Equals("input"))
            {
                // A null start of the view means that the attribute is absent, which differs from
                // an attribute with an empty value.
                if (element->InputType().Equals("image") && element->GetAttribute("src").Begin() != nullptr)
                    request(element, element->GetAttribute("src"), 1, CORSSetting::None);
            }
            else if (name.Equals("embed"))
            {
                const core::StringView source = element->GetAttribute("src");
                const core::String type = DeclaredPictureType(element, source);
                // An embed without a known type is tried as a picture. One of type "image/png" is
                // requested as well, while "application/pdf" is left alone.
                if (type.View().IsEmpty() || fetchtext::StartsWithIgnoringAsciiCase(type.View(), "image/"))
                    request(element, source, 1, CORSSetting::None);
            }
            else if (name.Equals("video"))
                request(element, element->GetAttribute("poster"), 1, CORSSetting::None);
            else if (name.Equals("image") && element->namespaceId == dom::SVGNamespace)
            {
                // The plain href wins over the xlink one as soon as it is present, even when
                // blank: href="" beside a filled xlink:href requests nothing.
                const dom::Attribute* href = element->FindAttribute("href", dom::NoNamespace);
                if (href == nullptr)
                    href = element->FindAttribute("href", dom::XLinkNamespace);
                if (href != nullptr && !fetchtext::TrimHTTPWhitespace(href->value.View()).IsEmpty())
                    request(element, href->value.View(), 1, CORSSetting::None);
            }
        }
        // The loader hears of all these URLs before the first one is bound, because binding may
        // fetch synchronously and would otherwise load them one after the other. Requests with a
        // CORS setting are left out, as Prefetch is given nothing but the URL.
        for (const PicturesRequest& wanted : requests)
            if (wanted.cors == CORSSetting::None)
                PrefetchPicture(wanted.url.View(), loader);
        for (const PicturesRequest& wanted : requests)
            BindElement(wanted.element, wanted.url.View(), wanted.cors, loader, wanted.density);
        if (objects == nullptr)
            return;
        for (const PageEmbeddedObject& object : *objects)
        {
            if (object.state == 2)
                embeddedDocumentOwners.PushBack(object.element);
            // A picture bound by the walk above wins over the object's content, which keeps each
            // element to a single entry in the index.
            if (object.state != 1 || !object.content || m_elementIndex.Find(object.element) != nullptr)
                continue;
            PageElementPicture picture;
            picture.element = object.element;
            picture.image = object.content.Get();
            // The count before the push is the position the new picture gets: with three pictures
            // listed it stores 3. The insert must therefore come before the push.
            m_elementIndex.Insert(object.element, elementPictures.Count());
            elementPictures.PushBack(static_cast<PageElementPicture&&>(picture));
        }
    }

    void PageImages::PrefetchPicture(core::StringView url, ResourceLoader* loader)
    {
        if (url.IsEmpty() || loader == nullptr || IsDataOrBlobPicture(url) || FindEntry(url, CORSSetting::None) != nullptr)
            return;
        loader->Prefetch(url);
    }

    // An entry without an image, pending or failed, binds nothing, so the element has no picture
    // for now. Once the entry gets its image, the next update finds it in the table and binds it
    // then.
    void PageImages::BindElement(const dom::Element* element, core::StringView url, CORSSetting cors,
                                 ResourceLoader* loader, float density)
    {
        if (url.IsEmpty())
            return;
        // The initiator travels with the fetch. SVG elements report "image", the four HTML
        // elements their own name, and anything else "other".
        core::StringView initiator = "other";
        const core::StringView name = element->localName.View();
        if (element->namespaceId == dom::SVGNamespace)
            initiator = "image";
        else if (name.Equals("img") || name.Equals("input") || name.Equals("embed") || name.Equals("video"))
            initiator = name;
        Entry* entry = AcquirePicture(url, cors, loader, initiator);
        if (entry == nullptr || !entry->image)
            return;
        PageElementPicture picture;
        picture.element = element;
        picture.image = entry->image.Get();
        picture.svgPicture = entry->svgPicture;
        picture.density = density;
        m_elementIndex.Insert(element, elementPictures.Count());
        elementPictures.PushBack(static_cast<PageElementPicture&&>(picture));
    }

    // Tells whether some picture is still being fetched or decoded. Failed entries do not count,
    // because each failure path clears their flag.
    bool PageImages::HasPending() const noexcept
    {
        for (const core::Ptr<Entry>& entry : table)
            if (entry && entry->pending)
                return true;
        return false;
    }

    // Returns the entry for this URL and setting, making it and starting its load on first use.
    // The caller must look at the image: it is missing while the entry is pending and after a
    // failure. A failed entry stays in the table, so the same URL is not fetched again until
    // ReleaseAll.
    PageImages::Entry* PageImages::AcquirePicture(core::StringView url, CORSSetting cors, ResourceLoader* loader,
                                                  core::StringView initiatorType)
    {
        if (Entry* existing = FindEntry(url, cors))
            return existing;
        ++changeCount;
        core::Ptr<Entry> made = core::MakePtr<Entry>();
        made->url = core::String(url);
        made->cors = cors;
        Entry* entry = made.Get();
        // A loader that can queue the fetch before it is ready (the load job's) takes the
        // asynchronous road too: the page's scripts do not wait for a slow picture.
        if (page != nullptr && loader == page->loader && !IsDataOrBlobPicture(url) && page->PicturesDecodeAhead() &&
            loader != nullptr && (loader->IsReady() || loader->CanDeferFetch(url)))
        {
            // Asynchronous road: the entry waits, pending, for the fetch and the decode.
            entry->pending = true;
            // The entry must be in the index before the fetch starts. PictureFetched looks it up
            // there, and would drop the result if the answer came within the StartFetch call.
            m_index.Insert(TableKey(url, cors), entry);
            table.PushBack(static_cast<core::Ptr<Entry>&&>(made));
            page->StartPictureFetch(url, cors, initiatorType);
            return entry;
        }
        // Synchronous road: the body is fetched, checked and decoded before the entry is listed,
        // so it is never pending. Without a page the origin is "null" and the URL is used as it
        // stands.
        const core::String origin = page != nullptr ? page->OriginPage()->SerializedOrigin() : core::String("null");
        const core::String resolved = page != nullptr ? page->ResolveURL(url) : core::String(url);
        ResourceRequest request;
        request.ApplyCORSSetting(resolved.View(), cors, origin.View());
        core::Array<uint8_t> body;
        core::String contentType;
        ResourceResponse response;
        bool loaded = false;
        bool answered = false;
        if (page != nullptr && loader == page->loader)
        {
            loaded = page->FetchNow(loader, url, initiatorType, &body, &contentType, &request, false, nullptr, &response);
            // Only a real answer is handed to the access check; data and blob pictures pass null
            // instead of an empty response.
            answered = loaded && !IsDataOrBlobPicture(url);
        }
        else if (fetchtext::StartsWithIgnoringAsciiCase(url, "data:"))
            loaded = ParseDataURL(url, body, &contentType);
        else if (loader != nullptr)
            loaded = loader->LoadLocalFileTyped(url, &body, &contentType);
        if (loaded)
        {
            const ResourceAccess access = CheckResourceAccess(resolved.View(), answered ? &response : nullptr,
                                                              origin.View(), cors);
            if (access != ResourceAccess::Refused)
            {
                // A picture that may be shown but came neither from the same origin nor through
                // CORS is marked as not clean. The mark is set before decoding, so the image does
                // not appear without it.
                entry->originClean = access == ResourceAccess::SameOrigin || access == ResourceAccess::CORS;
                DecodeNow(*entry, body, contentType.View());
            }
        }
        m_index.Insert(TableKey(url, cors), entry);
        table.PushBack(static_cast<core::Ptr<Entry>&&>(made));
        return entry;
    }

    // Decodes on the calling thread, for the synchronous road and for pages without a decoder. It
    // does not touch the pending flag; that is left to the caller.
    void PageImages::DecodeNow(Entry& entry, const core::Array<uint8_t>& body, core::StringView contentType)
    {
        const core::String resolved = page != nullptr ? page->ResolveURL(entry.url.View()) : entry.url;
        if (svg::IsSVGResource(contentType, resolved.View(), body.Data(), body.Count()))
        {
            svg::PictureRef picture =
                svg::DecodePicture(body.Data(), body.Count(), core::Vector2<float>{viewportWidth, viewportHeight});
            if (!picture)
            {
                // The document is no SVG picture: an earlier raster stays, without vectors.
                if (entry.image)
                    m_svgByImage.Remove(entry.image.Get());
                entry.svgPicture.Reset();
                return;
            }
            // The raster is drawn at the picture's own size, each side passed through
            // SVGRenderSide, and stored together with the vectors, so users of either form are
            // served from one entry.
            const svg::IntrinsicSize size = picture->IntrinsicSize();
            core::Ptr<vyr::graphics::Image> image = core::MakePtr<vyr::graphics::Image>();
            picture->Render(graphics::SVGRenderSide(size.width), graphics::SVGRenderSide(size.height), *image);
            StoreDecoded(entry, static_cast<core::Ptr<vyr::graphics::Image>&&>(image),
                         static_cast<svg::PictureRef&&>(picture));
            return;
        }
        core::Ptr<vyr::graphics::Image> image = core::MakePtr<vyr::graphics::Image>();
        // When decoding fails, the new image is dropped and the entry stays as it was.
        if (graphics::DecodePicture(body.Data(), body.Count(), *image))
            StoreDecoded(entry, static_cast<core::Ptr<vyr::graphics::Image>&&>(image), {});
    }

    // Returns true when the entry is settled, with or without a picture, and the caller must
    // report the change. False means that nobody waits for this answer or that the decoder now has
    // the bytes; in that second case PictureDecoded settles the entry and reports it.
    bool PageImages::PictureFetched(core::StringView url, CORSSetting cors, bool ok, ResourceResponse* response)
    {
        Entry* entry = FindEntry(url, cors);
        if (entry == nullptr || !entry->pending)
            return false;
        ++changeCount;
        // A status of 400 or more counts as a failure even if a body came with it, so the picture
        // on a 404 page is not shown.
        if (!ok || response == nullptr || response->status >= 400)
        {
            entry->pending = false;
            return true;
        }
        const core::String origin = page != nullptr ? page->OriginPage()->SerializedOrigin() : core::String("null");
        const core::String resolved = page != nullptr ? page->ResolveURL(url) : core::String(url);
        const ResourceAccess access = CheckResourceAccess(resolved.View(), response, origin.View(), cors);
        if (access == ResourceAccess::Refused)
        {
            entry->pending = false;
            return true;
        }
        entry->originClean = access == ResourceAccess::SameOrigin || access == ResourceAccess::CORS;
        const core::String contentType = ResponseContentType(*response);
        graphics::PictureDecoder* decoder = page != nullptr ? page->TopPage()->pictureDecoder : nullptr;
        if (decoder != nullptr)
        {
            // The body is moved out of the response, not copied, so the access check and the
            // content type have to be read from the response before this.
            core::Array<uint8_t> body = static_cast<core::Array<uint8_t>&&>(response->body);
            if (svg::IsSVGResource(contentType.View(), resolved.View(), body.Data(), body.Count()))
                page->StartSVGDecode(url, cors, static_cast<core::Array<uint8_t>&&>(body),
                                     core::Vector2<float>{viewportWidth, viewportHeight});
            else
                page->StartPictureDecode(url, cors, static_cast<core::Array<uint8_t>&&>(body));
            return false;
        }
        DecodeNow(*entry, response->body, contentType.View());
        entry->pending = false;
        return true;
    }

    void PageImages::FetchStylePictures(const style::StyledNode* root, ResourceLoader* loader)
    {
        if (root == nullptr)
            return;
        // Every run of the style pass that changes the tree stamps its root with a new generation:
        // an unchanged tree names no picture that lacks an entry.
        if (root == m_fetchedStyleRoot && root->generation == m_fetchedStyleGeneration && loader == m_fetchedStyleLoader)
            return;
        // Fetching below may end in ReleaseAll. The count taken now shows it afterwards, even
        // though the root pointer alone would look unchanged.
        const uint64_t releases = m_releaseCount;
        // The URLs are copied out so that the walk over the tree is finished before the first
        // fetch begins. Repeated URLs do no harm, because AcquirePicture answers the second from
        // the table.
        core::Array<core::String> urls;
        // Tree order with a stack of our own: a deep tree costs no thread stack.
        core::Array<const style::StyledNode*> stack;
        stack.PushBack(root);
        while (!stack.IsEmpty())
        {
            const style::StyledNode* node = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            for (const style::BackgroundImage& layer : node->style->backgroundImage)
                if (!layer.url.IsEmpty())
                    urls.PushBack(layer.url);
            if (!node->style->borderImage.source.IsEmpty())
                urls.PushBack(node->style->borderImage.source);
            if (node->kind == 3 && !node->Rare().imageURL.IsEmpty())
                urls.PushBack(node->Rare().imageURL);
            // Children are pushed last to first, so the first child is popped first. For A, B, C
            // the stack takes C, B, A and the walk goes on with A and everything below it.
            for (uint64_t i = node->children.Count(); i > 0; --i)
                stack.PushBack(node->children[i - 1].Get());
        }
        for (const core::String& url : urls)
            PrefetchPicture(url.View(), loader);
        for (const core::String& url : urls)
            AcquirePicture(url.View(), CORSSetting::None, loader, "css");
        // Without this return the lines below would mark the tree as fetched although its entries
        // are gone, and the next call would skip it.
        if (releases != m_releaseCount)
            return;
        m_fetchedStyleRoot = root;
        m_fetchedStyleGeneration = root->generation;
        m_fetchedStyleLoader = loader;
    }

    // Carries the fetched mark over to a new generation when the caller knows that the style pass
    // kept the pictures. It applies only if the mark stood at the generation before; if the tree
    // had not been fetched at that point, the mark stays behind and the next FetchStylePictures
    // walks it.
    void PageImages::StylePicturesKept(const style::StyledNode* root, uint32_t generationBefore) noexcept
    {
        if (root != nullptr && root == m_fetchedStyleRoot && m_fetchedStyleGeneration == generationBefore)
            m_fetchedStyleGeneration = root->generation;
    }

    // Prepares a layout and has to run before SVGPictureOf is asked for it: the viewport, the
    // style source and the version stamps set here go into every inline tree. The trees of the
    // last layout become the previous ones and can be taken over if they still serve.
    void PageImages::SetUpSVGStyles(style::StyledNode* root, Page* owner, core::Vector2<float> viewport)
    {
        aloneStyles.page = owner;
        viewportWidth = viewport.x;
        viewportHeight = viewport.y;
        svgStyles.Reset();
        svgStyles = core::MakePtr<style::StyledSVGSource>(root, &aloneStyles, viewport);
        m_documentVersion = owner != nullptr && owner->document ? owner->document->mutationCount : 0;
        // State mutations are subtracted, leaving the changes to the nodes. With 12 mutations, 5
        // of them state changes, the result is 7; one more that raises both counts gives 13 - 6,
        // still 7.
        m_nodesVersion = owner != nullptr && owner->document ? m_documentVersion - owner->document->stateMutationCount : 0;
        m_previousInlineTrees = static_cast<core::HashMap<const style::StyledNode*, InlineTree>&&>(m_inlineTrees);
        m_inlineTrees = core::HashMap<const style::StyledNode*, InlineTree>();
    }

    void PageImages::LayoutDone()
    {
        // Trees taken over during the layout are shared with m_inlineTrees and live on; those
        // nobody asked for again are freed here.
        m_previousInlineTrees.Clear();
    }

    // ---- the page's side ----

    bool Page::PicturesDecodeAhead()
    {
        // With a script runner its event loop hears of fetches and decodes; without one the
        // update drains the top page's decoder. A document installed on the job's thread loads
        // its pictures synchronously.
        Page* top = TopPage();
        if (scriptRunner != nullptr)
            return true;
        // The top page's decoder takes the pictures of its frames too, so a synchronous load of
        // either page rules this road out.
        return top->pictureDecoder != nullptr && !synchronousLoading && !top->synchronousLoading;
    }

    // The page's loader must be set; AcquirePicture checks this before calling. The address is
    // passed as written, because it is also the key under which the entry is found again.
    void Page::StartPictureFetch(core::StringView address, CORSSetting cors, core::StringView initiatorType)
    {
        ResourceRequest request;
        const core::String origin = OriginPage()->SerializedOrigin();
        const core::String resolved = ResolveURL(address);
        request.ApplyCORSSetting(resolved.View(), cors, origin.View());
        // The loader resolves the text itself.
        request.url = core::String(address);
        // Goes with the CanDeferFetch test in AcquirePicture: a loader that is not ready yet may
        // queue this request.
        request.deferrable = true;
        // The callback holds the handle instead of the page, which may be gone when the answer
        // arrives; handle->page is null then. The address is copied for the same reason, as the
        // view's text may not last that long.
        core::RCPtr<PageHandle> handle = selfHandle;
        core::String held(address);
        auto fetched = [handle, held, cors](bool ok, ResourceResponse* response) {
            Page* page = handle->page;
            if (page == nullptr)
                return;
            if (page->pictures.PictureFetched(held.View(), cors, ok, response))
                page->PicturesChanged(held.View());
        };
        loader->StartFetch(request, TimedFetch(address, initiatorType, fetched));
    }

    // Needs a decoder at the top page; PictureFetched has checked for one. The bytes are given
    // away, and the result comes back to this page, not the top one, with no vectors attached.
    void Page::StartPictureDecode(core::StringView address, CORSSetting cors, core::Array<uint8_t> bytes)
    {
        core::RCPtr<PageHandle> handle = selfHandle;
        core::String held(address);
        TopPage()->pictureDecoder->Enqueue(static_cast<core::Array<uint8_t>&&>(bytes),
                                           [handle, held, cors](core::Ptr<vyr::graphics::Image> image) {
                                               if (Page* page = handle->page)
                                                   page->PictureDecoded(
                                                       held.View(), cors,
                                                       static_cast<core::Ptr<vyr::graphics::Image>&&>(image), {});
                                           });
    }

    void Page::StartSVGDecode(core::StringView address, CORSSetting cors, core::Array<uint8_t> bytes,
                              core::Vector2<float> size)
    {
        core::RCPtr<PageHandle> handle = selfHandle;
        core::String held(address);
        // The size is the viewport against which the SVG is decoded, the same one DecodeNow uses.
        // Vectors and raster come back together, so PictureDecoded can store both in one step.
        TopPage()->pictureDecoder->EnqueueSVG(
            static_cast<core::Array<uint8_t>&&>(bytes), size.x, size.y,
            [handle, held, cors](svg::PictureRef picture, core::Ptr<vyr::graphics::Image> image) {
                if (Page* page = handle->page)
                    page->PictureDecoded(held.View(), cors, static_cast<core::Ptr<vyr::graphics::Image>&&>(image),
                                         static_cast<svg::PictureRef&&>(picture));
            });
    }

    void Page::PictureDecoded(core::StringView address, CORSSetting cors, core::Ptr<vyr::graphics::Image> image,
                              svg::PictureRef svgPicture)
    {
        PageImages::Entry* entry = pictures.FindEntry(address, cors);
        // Dropped or decoded meanwhile: the results are released.
        if (entry == nullptr || !entry->pending)
            return;
        // An empty image from a failed decode is stored as well. The entry then ends its wait
        // without a picture, and HasPending stops counting it.
        pictures.StoreDecoded(*entry, static_cast<core::Ptr<vyr::graphics::Image>&&>(image),
                              static_cast<svg::PictureRef&&>(svgPicture));
        // Cleared before the change is reported, so anyone who reacts to the report sees a settled
        // entry.
        entry->pending = false;
        PicturesChanged(address);
    }

    // Only marks the picture source as changed and queues the callback; the elements are bound
    // later, when RefreshPictures runs.
    void Page::PicturesChanged(core::StringView address)
    {
        sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending | kSourcePictures);
        // Scripts waiting on the picture's URL are told.
        if (scriptRunner != nullptr)
            scriptRunner->QueueNamedCallback(*this, address);
    }

    void Page::RefreshPictures()
    {
        // The mark is cleared before the update, not after it. A picture that finishes while the
        // update runs sets it again and so gets another refresh.
        if (TracksDocument())
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending & ~kSourcePictures);
        const core::Vector2<float> size = FrameContentSize();
        PictureEnvironment(size.x, size.y, pictureWidth, pictureHeight, pictureDensity);
        PagePictureEnvironment environment;
        environment.width = pictureWidth;
        environment.height = pictureHeight;
        environment.density = pictureDensity;
        pictures.Update(document.Get(), loader, environment, &embeddedObjects);
    }

    // A page and its frames share one scheduler, held by the top page. One that was given to the
    // top page is preferred; otherwise the page makes its own on the first call and keeps it, so
    // the threads start only when something needs decoding.
    core::AsyncScheduler& Page::DecodeScheduler()
    {
        Page* top = TopPage();
        if (top->decodeScheduler != nullptr)
            return *top->decodeScheduler;
        if (!top->ownDecodeScheduler)
            top->ownDecodeScheduler =
                core::MakePtr<core::AsyncScheduler>(PageDecodeThreadCount(), core::ThreadPriority::BelowNormal);
        return *top->ownDecodeScheduler;
    }

    // The mixer is made on first use and kept by the top page, so the players of all its frames
    // share one.
    media::AudioMixer& Page::MediaState()
    {
        Page* top = TopPage();
        if (!top->mediaMixer)
            top->mediaMixer = core::MakeRCPtr<media::AudioMixer>();
        return *top->mediaMixer;
    }
}
