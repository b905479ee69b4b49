#pragma once

// The render tree's style source over a styled document: an element's
// shape style comes from its record in the styled tree, found by walking
// down the element's flat-tree ancestor chain (every step cached), or from
// an index the page fills. Elements outside the styled tree are styled on
// demand through an AloneStyleSource when there is one; otherwise they
// count as unstyled (false). Only core::OutOfMemory is raised.

#include "browser/style/StyleResolver.h"
#include "browser/svg/TreeBuilder.h"

#include "core/HashMap.h"
#include "core/Vector.h"

namespace browser::dom
{
    class Document;
}

namespace browser::style
{
    class ComputedStyle;
    class StyledNode;

    // Computes the style of an element that no styled tree holds.
    class AloneStyleSource
    {
    public:
        virtual ~AloneStyleSource() = default;
        virtual void ComputedStyleOf(ComputedStyle& out, const dom::Element* element, KnownStyles* known) = 0;
    };

    class StyledSVGSource final : public svg::StyleSource, public KnownStyles
    {
    public:
        // Neither pointer is owned; both may be null.
        StyledSVGSource(StyledNode* styledTree, AloneStyleSource* alone, core::Vector2<float> viewport);
        ~StyledSVGSource() override;

        bool StyleOf(const dom::Element* element, svg::ShapeStyle& out) override;
        bool LookupStyle(const dom::Element* element, svg::ShapeStyle& out) override;
        const ComputedStyle* KnownStyleOf(const dom::Element* element) override;

        // The styled node of an element: the page's index, the path cache, then a walk.
        StyledNode* Lookup(const dom::Element* element);
        // Adds the node when it is an element's (replacing an entry), then its children in order.
        static void IndexStyledTree(StyledNode* node, core::HashMap<const dom::Element*, StyledNode*>& index);
        core::HashMap<const dom::Element*, StyledNode*>& ExtraIndex() noexcept { return m_extraIndex; }
        float RootFontSize() const noexcept { return m_rootFontSize; }

    private:
        StyledNode* ResolveStyledNode(const dom::Element* element);

        StyledNode* m_styledTree;
        AloneStyleSource* m_alone;
        core::Vector2<float> m_viewport;
        float m_rootFontSize = 16;
        core::HashMap<const dom::Element*, StyledNode*> m_pathIndex;
        core::HashMap<const dom::Element*, StyledNode*> m_extraIndex;
    };

    // An AloneStyleSource over a document styled by a resolver of its own.
    class ResolverAloneStyles final : public AloneStyleSource
    {
    public:
        ResolverAloneStyles(StyleResolver& resolver, dom::Document* document) noexcept
            : m_resolver(resolver), m_document(document)
        {
        }
        void ComputedStyleOf(ComputedStyle& out, const dom::Element* element, KnownStyles* known) override;

    private:
        StyleResolver& m_resolver;
        dom::Document* m_document;
    };
}
