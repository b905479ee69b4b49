/*
 * Answers style queries for SVG elements from a styled tree. Lookup asks the page-filled index
 * first, then the path cache, and then walks down the tree, caching what it meets, including
 * misses. StyleOf falls back to the AloneStyleSource for elements without a record. Both indexes
 * hold plain pointers into styled trees and nothing here clears the path cache, so the tree has to
 * stay alive and unchanged while the source is in use.
 */
#include "browser/svg/StyledSVGSource.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/svg/ShapeStyle.h"
#include "browser/style/StyledNode.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Accepts null. The casts from node to dom::Element further down rely on this test having
        // passed.
        bool IsElementRecord(const StyledNode* node) noexcept
        {
            return node && node->kind == 0 && node->node && dom::IsElement(node->node);
        }

        // An element record whose element has no element parent.
        bool IsTopElementRecord(const StyledNode* node) noexcept
        {
            return IsElementRecord(node) && !(node->node->parent && dom::IsElement(node->node->parent));
        }
    }

    // Takes the root font size from the tree's own record or, when that is not a top element, from
    // the first of its direct children that is one. If neither matches, or there is no tree, the
    // default of 16 stays.
    StyledSVGSource::StyledSVGSource(StyledNode* styledTree, AloneStyleSource* alone, core::Vector2<float> viewport)
        : m_styledTree(styledTree), m_alone(alone), m_viewport(viewport)
    {
        if (!styledTree)
            return;
        if (IsTopElementRecord(styledTree))
        {
            m_rootFontSize = styledTree->style->fontSize;
            return;
        }
        for (uint64_t i = 0; i < styledTree->children.Count(); ++i)
            if (IsTopElementRecord(styledTree->children[i].Get()))
            {
                m_rootFontSize = styledTree->children[i]->style->fontSize;
                return;
            }
    }

    StyledSVGSource::~StyledSVGSource() = default;

    // Prefers the style already in the tree. The fallback result is not cached, so each further
    // call for such an element computes it again.
    bool StyledSVGSource::StyleOf(const dom::Element* element, svg::ShapeStyle& out)
    {
        if (StyledNode* node = Lookup(element))
        {
            MakeShapeStyle(out, node->style, m_rootFontSize, m_viewport);
            return true;
        }
        if (!m_alone)
            return false;
        ComputedStyle computed;
        // Passing this as the KnownStyles lets the style computation ask KnownStyleOf for styles
        // the tree already holds.
        m_alone->ComputedStyleOf(computed, element, this);
        MakeShapeStyle(out, computed, m_rootFontSize, m_viewport);
        return true;
    }

    // Consults the page's index alone: an element that is only in the styled tree gives false here
    // although StyleOf would find it.
    bool StyledSVGSource::LookupStyle(const dom::Element* element, svg::ShapeStyle& out)
    {
        StyledNode* const* found = m_extraIndex.Find(element);
        if (!found || !*found)
            return false;
        MakeShapeStyle(out, (*found)->style, m_rootFontSize, m_viewport);
        return true;
    }

    // Never computes a style, so calling it during a style computation cannot lead back into the
    // AloneStyleSource. The result points into the styled node and is not the caller's to release.
    const ComputedStyle* StyledSVGSource::KnownStyleOf(const dom::Element* element)
    {
        StyledNode* node = Lookup(element);
        return node ? node->style.Get() : nullptr;
    }

    // A null entry is an answer too: it means the element has no record, and it ends the lookup
    // without a walk.
    StyledNode* StyledSVGSource::Lookup(const dom::Element* element)
    {
        if (StyledNode* const* found = m_extraIndex.Find(element))
            return *found;
        if (StyledNode* const* found = m_pathIndex.Find(element))
            return *found;
        return ResolveStyledNode(element);
    }

    // Walks from the tree's root record towards the element. The chain has the outermost ancestor
    // last and the element at index 0. With the chain [path, g, svg] under a document record, next
    // starts at 3 and the steps are svg, g, path; when the tree is rooted at g, next becomes 1 and
    // only path is left to find.
    StyledNode* StyledSVGSource::ResolveStyledNode(const dom::Element* element)
    {
        if (!m_styledTree)
            return nullptr;
        const core::Array<dom::Element*> chain = StyleResolver::FlatTreeAncestors(const_cast<dom::Element*>(element));
        // Chain positions above `next` are matched; the walk continues at chain[next - 1].
        uint64_t next = chain.Count();
        if (IsElementRecord(m_styledTree))
        {
            next = 0;
            // Storing i + 1 keeps 0 free to mean that the root record's element is not in the
            // chain, so the element lies outside this tree.
            for (uint64_t i = 0; i < chain.Count() && next == 0; ++i)
                if (chain[i] == m_styledTree->node)
                    next = i + 1;
            if (next == 0)
            {
                m_pathIndex.Insert(element, nullptr);
                return nullptr;
            }
            // Leaves next at the root record's own position. If that is 0, the element is the root
            // itself, the loop is skipped and the root record is returned.
            --next;
        }
        StyledNode* current = m_styledTree;
        while (next > 0)
        {
            const dom::Element* step = chain[--next];
            StyledNode* found = nullptr;
            // A cached null for an ancestor ends the walk at once for everything below it.
            if (StyledNode* const* cached = m_pathIndex.Find(step))
                found = *cached;
            else
            {
                // The first search among a node's children caches every element child, so that each
                // sibling is found in one step afterwards (a search per sibling would make a wide
                // document quadratic). Children are cached all at once, so a cached first element
                // child means the search was made and step is none of them.
                bool searched = false;
                for (uint64_t i = 0; i < current->children.Count(); ++i)
                    if (IsElementRecord(current->children[i].Get()))
                    {
                        searched = m_pathIndex.Find(static_cast<const dom::Element*>(current->children[i]->node)) != nullptr;
                        break;
                    }
                for (uint64_t i = 0; i < current->children.Count() && !searched; ++i)
                {
                    StyledNode* child = current->children[i].Get();
                    if (!IsElementRecord(child))
                        continue;
                    const auto* childElement = static_cast<const dom::Element*>(child->node);
                    if (!m_pathIndex.Find(childElement))
                        m_pathIndex.Insert(childElement, child);
                }
                if (StyledNode* const* cached = m_pathIndex.Find(step))
                    found = *cached;
                else
                    m_pathIndex.Insert(step, nullptr);
            }
            if (!found)
            {
                // When step is the element itself its null entry was made above, hence the check
                // before inserting.
                if (!m_pathIndex.Find(element))
                    m_pathIndex.Insert(element, nullptr);
                return nullptr;
            }
            current = found;
        }
        return current;
    }

    // Visits the tree with an explicit stack, parents before their children. The node passed in
    // must not be null.
    void StyledSVGSource::IndexStyledTree(StyledNode* node, core::HashMap<const dom::Element*, StyledNode*>& index)
    {
        // Without recursion: styled trees may be as deep as their documents.
        core::Array<StyledNode*> pending;
        pending.PushBack(node);
        while (!pending.IsEmpty())
        {
            StyledNode* current = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (IsElementRecord(current))
            {
                const auto* element = static_cast<const dom::Element*>(current->node);
                // Removing first makes the record visited last win when an element is already in
                // the index.
                index.Remove(element);
                index.Insert(element, current);
            }
            // Children are pushed last to first because the stack pops from the end: for A, B, C
            // the pushes are C, B, A and A is visited first. The test i-- > 0 lets the unsigned
            // counter reach 0 without wrapping.
            for (uint64_t i = current->children.Count(); i-- > 0;)
                pending.PushBack(current->children[i].Get());
        }
    }

    // Hands known through to the resolver; the const_cast is there because ComputeStyle takes a
    // non-const element.
    void ResolverAloneStyles::ComputedStyleOf(ComputedStyle& out, const dom::Element* element, KnownStyles* known)
    {
        out = m_resolver.ComputeStyle(m_document, const_cast<dom::Element*>(element), known);
    }
}
