// Styles on demand: a single element's style for scripts, form controls and
// the page's own queries, answered from the resolver's query cache and
// computed only down the part of the ancestor chain that is missing.

#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/PseudoStyle.h"
#include "browser/style/StyleResolver.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Puts the resolver's ancestor stack back and empties the filter, also when an exception passes.
        class QueryStackScope
        {
        public:
            // The resolver's stack is moved out, not copied, so the entries of a pass in progress
            // wait in m_saved while the query works on an empty stack. The filter is not saved:
            // what it held before the scope is gone afterwards.
            explicit QueryStackScope(StyleResolver& resolver)
                : m_resolver(resolver), m_saved(std::move(resolver.AncestorStack()))
            {
                resolver.AncestorStack().Clear();
                resolver.Filter().Clear();
            }
            ~QueryStackScope()
            {
                m_resolver.Filter().Clear();
                m_resolver.AncestorStack() = std::move(m_saved);
            }
            QueryStackScope(const QueryStackScope&) = delete;
            QueryStackScope& operator=(const QueryStackScope&) = delete;

        private:
            StyleResolver& m_resolver;
            core::Array<AncestorEntry> m_saved;
        };
    }

    dom::Node* StyleResolver::FlatTreeParent(dom::Node* node)
    {
        dom::Node* parent = node->parent;
        if (parent == nullptr)
            return nullptr;
        if (dom::IsElement(parent) && static_cast<dom::Element*>(parent)->shadowRoot)
        {
            if (dom::Element* slot = dom::FindAssignedSlot(node, false))
                return slot;
            // An unassigned child of a shadow host falls back to the host, so a query on it still
            // has a parent to inherit from. TrackerFlatParent in the restyle tracker answers null
            // for the same node.
            return parent;
        }
        if (parent->nodeType == dom::FragmentNodeType)
            if (dom::Element* host = static_cast<dom::DocumentFragment*>(parent)->host)
                return host;
        return parent;
    }

    // The list starts with the element and ends with the topmost one, for example p, body, html;
    // it stops at the first parent that is not an element. Callers run the index downwards to go
    // from the root towards the element.
    core::Array<dom::Element*> StyleResolver::FlatTreeAncestors(dom::Element* element)
    {
        core::Array<dom::Element*> chain;
        for (dom::Node* node = element; node != nullptr && dom::IsElement(node); node = FlatTreeParent(node))
            chain.PushBack(static_cast<dom::Element*>(node));
        return chain;
    }

    void StyleResolver::SeedKnownStyles(const core::Array<dom::Element*>& chain, KnownStyles& known)
    {
        // The chain's length stands for "none found". The search starts at 1, as the element at 0
        // is the one being asked for.
        uint64_t first = chain.Count();
        for (uint64_t i = 1; i < chain.Count() && first == chain.Count(); ++i)
            if (m_queryCache.Find(chain[i]) != nullptr || known.KnownStyleOf(chain[i]) != nullptr)
                first = i;
        if (first == chain.Count() || m_queryCache.Find(chain[first]) != nullptr)
            return;
        // All or nothing: ComputeStyle dereferences the cache entry of every ancestor from the
        // nearest cached one up, so a gap above a seeded style would leave it with a null entry.
        for (uint64_t i = first; i < chain.Count(); ++i)
            if (m_queryCache.Find(chain[i]) == nullptr && known.KnownStyleOf(chain[i]) == nullptr)
                return;
        for (uint64_t i = first; i < chain.Count(); ++i)
        {
            if (m_queryCache.Find(chain[i]) != nullptr)
                continue;
            const ComputedStyle* style = known.KnownStyleOf(chain[i]);
            m_queryCache.Insert(chain[i], core::MakePtr<ComputedStyle>(*style));
            if (chain[i] == m_body)
                m_bodyColour = style->color;
        }
    }

    ComputedStyle StyleResolver::ComputeStyle(dom::Document* document, dom::Element* element, KnownStyles* known)
    {
        // 1. A new key empties the cache.
        if (document != m_queryDocument || document->mutationCount != m_queryMutationCount ||
            document->hoverCount != m_queryHoverCount || m_styleGeneration != m_queryGeneration)
        {
            BeginDocument(document);
            // The cached styles hold for one document at one mutation count, hover count and style
            // generation. When any of the four moves, the whole cache goes, not just the entries
            // affected.
            m_queryCache.Clear();
            ForgetTreeRoots();
            m_queryDocument = document;
            m_queryMutationCount = document->mutationCount;
            m_queryHoverCount = document->hoverCount;
            m_queryGeneration = m_styleGeneration;
        }
        // 2. Cached.
        if (const core::Ptr<ComputedStyle>* cached = m_queryCache.Find(element))
            return ComputedStyle(**cached);
        // 3. The chain, seeded with what is known.
        const core::Array<dom::Element*> chain = FlatTreeAncestors(element);
        if (known != nullptr)
            SeedKnownStyles(chain, *known);
        // 4. The nearest cached ancestor.
        uint64_t nearest = chain.Count();
        for (uint64_t i = 1; i < chain.Count() && nearest == chain.Count(); ++i)
            if (m_queryCache.Find(chain[i]) != nullptr)
                nearest = i;
        // 5. The working style and the root font size.
        ComputedStyle working;
        // Used until a root style exists: with nothing cached the root itself is computed against
        // 16, and its own size then serves its descendants.
        float rootFontSize = 16;
        if (nearest < chain.Count())
        {
            working = **m_queryCache.Find(chain[nearest]);
            if (const core::Ptr<ComputedStyle>* root = m_queryCache.Find(chain[chain.Count() - 1]))
                rootFontSize = (*root)->fontSize;
        }
        // 6. The cached ancestors on the filter and the stack, outermost first.
        QueryStackScope scope(*this);
        // With a chain of 4 and nearest 2 this pushes 3, then 2, and the next loop computes 1,
        // then 0. With nothing cached, nearest equals the length and nothing is pushed.
        for (uint64_t i = chain.Count(); i-- > nearest;)
        {
            m_filter.Push(chain[i]);
            PushAncestor(chain[i], m_queryCache.Find(chain[i])->Get());
        }
        // 7. The rest, down to the element.
        for (uint64_t i = nearest; i-- > 0;)
        {
            const bool isRoot = i == chain.Count() - 1;
            ComputedStyle computed;
            // The result goes to a separate object because working is still being read as the
            // parent style.
            ComputeElementStyle(*this, chain[i], isRoot ? nullptr : &working, rootFontSize, computed);
            working = std::move(computed);
            if (chain[i] == m_body)
                m_bodyColour = working.color;
            core::Ptr<ComputedStyle> stored = core::MakePtr<ComputedStyle>(working);
            // Read before the move below gives stored away. The stack entry points at the cached
            // object, as working is overwritten on the next turn.
            const ComputedStyle* storedStyle = stored.Get();
            m_queryCache.InsertOrAssign(chain[i], std::move(stored));
            // Pushed after its style is computed, so that while an element is matched the filter
            // and the stack hold its ancestors but not the element itself.
            m_filter.Push(chain[i]);
            PushAncestor(chain[i], storedStyle);
            if (isRoot)
                rootFontSize = working.fontSize;
        }
        return working;
    }

    ComputedStyle StyleResolver::ComputePseudoStyle(dom::Document* document, dom::Element* element, uint8_t kind)
    {
        // This call also fills the cache with the element and its ancestors, which the stack below
        // is built from.
        const ComputedStyle elementStyle = ComputeStyle(document, element, nullptr);
        float rootFontSize = 16;
        for (const core::Ptr<dom::Node>& child : document->children)
        {
            if (dom::IsElement(child.Get()))
            {
                rootFontSize = ComputeStyle(document, static_cast<dom::Element*>(child.Get()), nullptr).fontSize;
                break;
            }
        }
        // The stack holds the cached ancestors only; the filter is not used.
        QueryStackScope scope(*this);
        const core::Array<dom::Element*> chain = FlatTreeAncestors(element);
        // Runs down to index 0, so unlike in ComputeStyle the element itself is on top of the
        // stack when the style is computed.
        for (uint64_t i = chain.Count(); i-- > 0;)
            if (const core::Ptr<ComputedStyle>* cached = m_queryCache.Find(chain[i]))
                PushAncestor(chain[i], cached->Get());
        return ComputePseudoStyleAlways(*this, element, elementStyle, kind, rootFontSize);
    }
}
