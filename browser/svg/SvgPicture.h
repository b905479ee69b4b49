#pragma once

// SVG files used as pictures: IsSVGResource tells from the served type, the
// URL and the first bytes whether a resource is SVG; DecodePicture parses
// and styles the document on its own and keeps only the render tree, so the
// picture can be rendered at any size on any thread; LoadExternalDocument
// keeps a referenced document with its styles for lookups by reference.
//
// Bytes that are not well-formed XML, or whose root is not an SVG svg
// element, give null without an error. Only core::OutOfMemory (and what the
// parser and style code raise) escapes; everything made so far is released.

#include "browser/svg/TreeBuilder.h"

#include "core/Pointer.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::dom
{
    class Document;
}

namespace browser::style
{
    class StyleResolver;
    class StyledNode;
    class StyledSVGSource;
    class ResolverAloneStyles;
}

namespace browser::css
{
    class StyleSheet;
}

namespace browser::svg
{
    bool IsSVGResource(core::StringView contentType, core::StringView url, const uint8_t* bytes, uint64_t count);

    // viewport: what the document's style sees (viewport units, media queries).
    PictureRef DecodePicture(const uint8_t* bytes, uint64_t count, core::Vector2<float> viewport);

    // A document referenced from other SVG content, kept alive with its styles.
    struct ExternalDocument
    {
        core::Ptr<dom::Document> document;
        core::Array<core::Ptr<css::StyleSheet>> sheets;
        core::Ptr<style::StyleResolver> resolver;
        core::Ptr<style::StyledNode> styledTree;
        core::Ptr<style::ResolverAloneStyles> aloneStyles;
        core::Ptr<style::StyledSVGSource> styleSource;

        ExternalDocument();
        ExternalDocument(const ExternalDocument&) = delete;
        ExternalDocument& operator=(const ExternalDocument&) = delete;
        // Releases in reverse order: the style source first, the document last.
        ~ExternalDocument();
    };

    core::Ptr<ExternalDocument> LoadExternalDocument(const uint8_t* bytes, uint64_t count,
                                                     core::Vector2<float> viewport);
}
