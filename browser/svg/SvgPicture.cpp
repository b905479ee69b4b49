/*
 * Recognises, loads and renders SVG documents. Both loaders go through ParseSvgDocument and
 * StyleSvgDocument, then wrap the styled tree in a StyledSVGSource. DecodePicture builds a render
 * tree from it and lets the document and styles go, while LoadExternalDocument keeps them together
 * in an ExternalDocument. Since the styling objects refer to each other by plain pointers and
 * references, they are created from the document upwards and released the other way round.
 */
#include "browser/svg/SvgPicture.h"

#include "browser/css/Colour.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/MimeType.h"
#include "browser/style/SVGImageStyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/Painting.h"
#include "browser/svg/StyledSVGSource.h"
#include "browser/xml/XmlParser.h"

#include "vyr/graphics/Image.h"

#include <utility>

namespace browser::svg
{
    namespace
    {
        // Collects the sheets handed over by CollectStyleSheets, taking ownership and keeping
        // their order. It writes into the caller's array, which must outlive it.
        class SvgPictureSheetSink final : public style::StyleSheetSink
        {
        public:
            explicit SvgPictureSheetSink(core::Array<core::Ptr<css::StyleSheet>>& sheets) : m_sheets(sheets) {}
            void TakeSheet(core::Ptr<css::StyleSheet> sheet) override { m_sheets.PushBack(std::move(sheet)); }

        private:
            core::Array<core::Ptr<css::StyleSheet>>& m_sheets;
        };

        // Skips comments, doctypes and other nodes that are not elements. The node must not be
        // null; the result is null when there is no element child.
        const dom::Element* FirstElementChildOf(const dom::Node* node) noexcept
        {
            for (uint64_t i = 0; i < node->children.Count(); ++i)
                if (dom::IsElement(node->children[i].Get()))
                    return static_cast<const dom::Element*>(node->children[i].Get());
            return nullptr;
        }

        // A document parsed as SVG whose first element is in the SVG namespace (and, when a
        // name is given, has that name); null otherwise.
        core::Ptr<dom::Document> ParseSvgDocument(const uint8_t* bytes, uint64_t count, const char* rootName)
        {
            // A malformed document comes back with an error block inside its root: refused too.
            xml::ErrorReport report;
            core::Ptr<dom::Document> document = xml::ParseDocument(bytes, count, "image/svg+xml", &report, nullptr);
            if (!document || !report.message.View().IsEmpty())
                return {};
            const dom::Element* root = FirstElementChildOf(document.Get());
            // Comparing the namespace and local name, not the written tag, accepts a prefixed root
            // such as svg:svg as well.
            if (!root || root->namespaceId != dom::SVGNamespace || (rootName && !root->localName.View().Equals(rootName)))
                return {};
            return document;
        }

        // Sheets of the document's style elements, a resolver with them at that viewport, and its styled tree.
        void StyleSvgDocument(dom::Document* document, core::Vector2<float> viewport,
                              core::Array<core::Ptr<css::StyleSheet>>& sheets, style::StyleResolver& resolver,
                              core::Ptr<style::StyledNode>& styledTree)
        {
            SvgPictureSheetSink sink(sheets);
            if (dom::Element* root = document->DocumentElement())
                root->CollectStyleSheets(sink);
            // The viewport and all sheets must be in place before RestyleDocument, which computes
            // the styles from them.
            resolver.SetViewport(viewport.x, viewport.y, 1);
            for (uint64_t i = 0; i < sheets.Count(); ++i)
                resolver.AddSheet(nullptr, sheets[i].Get(), {}, nullptr);
            styledTree = resolver.RestyleDocument(document);
        }
    }

    // Decides in stages: the served type, then the type implied by the URL path, then the first
    // markup in the bytes.
    bool IsSVGResource(core::StringView contentType, core::StringView url, const uint8_t* bytes, uint64_t count)
    {
        const core::String essence = MimeType::ParseEssence(contentType);
        if (essence.View().Equals("image/svg+xml"))
            return true;
        // Only a missing, generic or plain XML type leaves the question open. A definite type such
        // as image/png is final, even if the bytes begin with an svg tag.
        if (!essence.View().IsEmpty() && !essence.View().Equals("application/octet-stream") &&
            !essence.View().Equals("text/plain") && !essence.View().Equals("text/xml") &&
            !essence.View().Equals("application/xml"))
            return false;
        if (MimeType::FromURLPath(url).View().Equals("image/svg+xml"))
            return true;
        const char* text = reinterpret_cast<const char*>(bytes);
        // The start tag is looked for after the XML prolog, since a declaration may precede it.
        const uint64_t start = style::SkipXmlProlog(text, count);
        const core::StringView rest(text + start, text + count);
        const auto startsWith = [&rest](core::StringView prefix) {
            return rest.Length() >= prefix.Length() &&
                   core::StringView(rest.Begin(), rest.Begin() + prefix.Length()).Equals(prefix);
        };
        return startsWith("<svg") || startsWith("<svg:svg");
    }

    // The locals are declared so that destruction, which runs in reverse, drops the source first
    // and the document last; keep that order when adding one.
    PictureRef DecodePicture(const uint8_t* bytes, uint64_t count, core::Vector2<float> viewport)
    {
        core::Ptr<dom::Document> document = ParseSvgDocument(bytes, count, "svg");
        if (!document)
            return {};
        core::Array<core::Ptr<css::StyleSheet>> sheets;
        style::StyleResolver resolver;
        core::Ptr<style::StyledNode> styledTree;
        StyleSvgDocument(document.Get(), viewport, sheets, resolver, styledTree);
        style::ResolverAloneStyles alone(resolver, document.Get());
        style::StyledSVGSource source(styledTree.Get(), &alone, viewport);

        dom::Element* root = document->DocumentElement();
        bool usedReferences = false;
        // No image or external source is passed, so the picture cannot borrow decoded images of a
        // page.
        PictureRef picture = BuildTree(root, source, nullptr, nullptr, usedReferences);

        // The root's style comes from the styled tree; without a record there, the background
        // stays as BuildTree left it.
        if (const style::ComputedStyle* rootStyle = source.KnownStyleOf(root))
        {
            const uint32_t rgba = rootStyle->ResolvedBackgroundColor().Packed();
            // Splits the packed colour from the low byte up: 0x80332211 gives 0x11, 0x22, 0x33,
            // 0x80.
            for (int i = 0; i < 4; ++i)
                picture->background[i] = uint8_t(rgba >> (8 * i));
        }
        // A fixed size without a viewBox still scales when rendered at another size.
        if (!picture->hasViewBox && picture->widthGiven && picture->heightGiven && picture->width > 0 &&
            picture->height > 0)
        {
            picture->hasViewBox = 1;
            picture->viewBox = Rect{0, 0, picture->width, picture->height};
        }
        return picture;
    }

    // Missing dimensions are derived from the viewBox ratio where there is one, otherwise from the
    // 300 by 150 default. With only a width of 200 and a viewBox of 100 by 50, the ratio is 2 and
    // the height becomes 100.
    svg::IntrinsicSize Picture::IntrinsicSize() const noexcept
    {
        // Requiring positive sides keeps the ratio usable as a divisor below.
        const bool hasRatio = hasViewBox && viewBox.width > 0 && viewBox.height > 0;
        const float ratio = hasRatio ? viewBox.width / viewBox.height : 0;
        svg::IntrinsicSize size;
        if (widthGiven && heightGiven && width > 0 && height > 0)
        {
            size.width = width;
            size.height = height;
        }
        else if (widthGiven)
        {
            // Also reached when both are given but one is not positive; the given values are then
            // passed on as they stand.
            size.width = width;
            size.height = heightGiven ? height : (hasRatio ? width / ratio : 150);
        }
        else if (heightGiven)
        {
            size.height = height;
            size.width = hasRatio ? height * ratio : 300;
        }
        else
        {
            size.width = 300;
            size.height = hasRatio ? 300 / ratio : 150;
        }
        // The flags are set for given or ratio-derived dimensions only. A width without a height
        // or ratio reports a height of 150 but leaves hasHeight at 0.
        size.hasWidth = widthGiven || (heightGiven && hasRatio) ? 1 : 0;
        size.hasHeight = heightGiven || (widthGiven && hasRatio) ? 1 : 0;
        return size;
    }

    // Replaces out with a new image, paints into it with premultiplied colour and then converts
    // the pixels in place.
    void Picture::Render(uint32_t width, uint32_t height, vyr::graphics::Image& out) const
    {
        out = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        const uint64_t stride = out.Pitch();
        uint8_t* pixels = out.Pixels();
        // Clears row by row through the stride, because a row may take more bytes than width * 4.
        // Pixels that nothing paints stay fully transparent.
        for (uint32_t y = 0; y < height; ++y)
            for (uint64_t i = 0; i < uint64_t(width) * 4; ++i)
                pixels[stride * y + i] = 0;
        // Checked after the image is assigned, so an empty size still replaces whatever out held.
        if (width == 0 || height == 0)
            return;
        graphics::PixelTarget target;
        target.data = pixels;
        target.stride = stride;
        target.width = int32_t(width);
        target.height = int32_t(height);
        PaintTree(*this, target, core::Rect<int>{0, 0, int32_t(width), int32_t(height)}, Matrix2D{}, float(width),
                  float(height));
        // Back to straight alpha.
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* p = pixels + stride * y;
            for (uint32_t x = 0; x < width; ++x, p += 4)
            {
                const uint32_t alpha = p[3];
                // Alpha 0 would divide by zero, and at 255 both forms are the same.
                if (alpha == 0 || alpha == 255)
                    continue;
                for (int c = 0; c < 3; ++c)
                {
                    // Adding alpha / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 +
                    // 64) / 128 = 128. A stored 130 at that alpha would give 259, which the next
                    // line caps at 255.
                    const uint32_t value = (uint32_t(p[c]) * 255 + alpha / 2) / alpha;
                    p[c] = uint8_t(value > 255 ? 255 : value);
                }
            }
        }
    }

    ExternalDocument::ExternalDocument() = default;

    // The style source points to the styled tree and aloneStyles, which in turn refers to the
    // resolver and document; each user goes before what it uses.
    ExternalDocument::~ExternalDocument()
    {
        styleSource.Reset();
        aloneStyles.Reset();
        styledTree.Reset();
        resolver.Reset();
        sheets.Clear();
        document.Reset();
    }

    // Unlike DecodePicture, accepts any root element in the SVG namespace. Returns null when the
    // bytes are refused.
    core::Ptr<ExternalDocument> LoadExternalDocument(const uint8_t* bytes, uint64_t count,
                                                     core::Vector2<float> viewport)
    {
        core::Ptr<dom::Document> document = ParseSvgDocument(bytes, count, nullptr);
        if (!document)
            return {};
        core::Ptr<ExternalDocument> external(new ExternalDocument());
        external->document = std::move(document);
        external->resolver = core::Ptr<style::StyleResolver>(new style::StyleResolver());
        StyleSvgDocument(external->document.Get(), viewport, external->sheets, *external->resolver,
                         external->styledTree);
        // Built last, from pointers to objects that external already owns, so they stay valid when
        // external itself is handed to the caller.
        external->aloneStyles = core::Ptr<style::ResolverAloneStyles>(
            new style::ResolverAloneStyles(*external->resolver, external->document.Get()));
        external->styleSource = core::Ptr<style::StyledSVGSource>(
            new style::StyledSVGSource(external->styledTree.Get(), external->aloneStyles.Get(), viewport));
        return external;
    }
}
