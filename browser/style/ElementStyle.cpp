#include "browser/style/ElementStyle.h"

#include "browser/css/CalcUnits.h"
#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/style/Cascade.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/PresentationalHints.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        const char* const kContentsBecomesNone[] = {
            "br",    "wbr",   "input", "select", "textarea", "meter", "progress", "canvas",
            "embed", "object", "audio", "video", "iframe",   "img",   "frame",    "frameset",
        };

        // The first attributes named "style", "lang" and "xml:lang" (whatever their namespace), in
        // one pass over the element's attributes.
        struct StyleAttributes
        {
            const dom::Attribute* style = nullptr;
            const dom::Attribute* lang = nullptr;
            const dom::Attribute* xmlLang = nullptr;
        };

        StyleAttributes FindStyleAttributes(const dom::Element* element) noexcept
        {
            StyleAttributes found;
            for (const dom::Attribute& attribute : element->attributes)
            {
                // By length first: most attributes are of none of the three.
                const core::StringView name = attribute.name.View();
                if (name.Length() == 5 && found.style == nullptr && name.Equals("style"))
                    found.style = &attribute;
                else if (name.Length() == 4 && found.lang == nullptr && name.Equals("lang"))
                    found.lang = &attribute;
                else if (name.Length() == 8 && found.xmlLang == nullptr && name.Equals("xml:lang"))
                    found.xmlLang = &attribute;
            }
            return found;
        }

        void AddDeclarations(MatchCollector& collector, const core::Array<css::Declaration>& declarations,
                             int32_t origin, uint32_t layer)
        {
            for (const css::Declaration& declaration : declarations)
            {
                MatchedDeclaration entry;
                entry.declaration = &declaration;
                entry.origin = origin;
                entry.order = collector.Count();
                entry.layer = layer;
                collector.PushBack(entry);
            }
        }

        bool InTopLayer(const StyleResolver& resolver, const dom::Element* element) noexcept
        {
            // The top layer belongs to the document being styled; an element of another tree is in none.
            const dom::Document* document = resolver.CurrentDocument();
            if (document == nullptr)
                document = dom::ConnectedDocument(element);
            if (document == nullptr)
                return false;
            for (const dom::Element* entry : document->topLayer)
                if (entry == element)
                    return true;
            return false;
        }

        uint8_t Blockified(uint8_t display, bool isRoot) noexcept
        {
            switch (display)
            {
            case 2:   // inline
            case 4:   // inline-block
            case 11:  // the table parts
            case 12:
            case 13:
            case 14:
            case 15:
            case 16:
            case 17:
            case 18:
                return 1;
            case 3:  // contents
                return isRoot ? 1 : 3;
            case 6:  // inline-flex
                return 5;
            case 8:  // inline-grid
                return 7;
            case 10:  // inline-table
                return 9;
            default:
                return display;
            }
        }

        // ---- Quirks mode: the margins of a block that opens or closes a body or table cell ----

        // Elements whose user-agent margins old pages expect to vanish at the edge of a body or
        // table cell.
        const char* const kDefaultMarginElements[] = {
            "blockquote", "dir", "dl", "figure", "form", "h1", "h2", "h3", "h4", "h5", "h6",
            "listing", "menu", "ol", "p", "plaintext", "pre", "ul", "xmp",
        };

        bool HasDefaultMargins(const dom::Element* element) noexcept
        {
            if (element->namespaceId != dom::HTMLNamespace)
                return false;
            for (const char* name : kDefaultMarginElements)
                if (element->localName.View().Equals(name))
                    return true;
            return false;
        }

        bool IsInterElementWhitespace(const dom::Text& text) noexcept
        {
            const core::StringView data = text.data.View();
            for (uint64_t i = 0; i < data.Length(); ++i)
            {
                const char c = data[i];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
                    return false;
            }
            return true;
        }

        // Elements and text that is more than whitespace; comments and the like are not.
        bool IsSubstantial(const dom::Node* node) noexcept
        {
            if (dom::IsElement(node))
                return true;
            return node->nodeType == dom::TextNodeType && !IsInterElementWhitespace(*static_cast<const dom::Text*>(node));
        }

        bool HasSubstantialSibling(const dom::Node* node, bool forward) noexcept
        {
            for (const dom::Node* sibling = forward ? node->nextSibling : node->previousSibling; sibling != nullptr;
                 sibling = forward ? sibling->nextSibling : sibling->previousSibling)
                if (IsSubstantial(sibling))
                    return true;
            return false;
        }

        bool IsBlank(const dom::Element* element) noexcept
        {
            for (const core::Ptr<dom::Node>& child : element->children)
                if (IsSubstantial(child.Get()))
                    return false;
            return true;
        }

        // Whether a declaration of the page (a sheet, a hint or the style attribute) can set the
        // top (or the bottom) margin: then the margin is the page's, not a default one.
        bool PageSetsMargin(const MatchCollector& collector, bool top) noexcept
        {
            for (const MatchedDeclaration& entry : collector)
            {
                if (entry.origin == kOriginUserAgent)
                    continue;
                const core::StringView name = entry.declaration->name.View();
                if (name.Equals("margin") || name.Equals("margin-block") || name.Equals("all") ||
                    name.Equals(top ? "margin-top" : "margin-bottom") ||
                    name.Equals(top ? "margin-block-start" : "margin-block-end"))
                    return true;
            }
            return false;
        }

        bool IsQuirkyMarginParent(const dom::Element* element, const dom::Node* parent) noexcept
        {
            if (parent == nullptr || !dom::IsElement(parent) || !HasDefaultMargins(element))
                return false;
            const dom::Element* up = static_cast<const dom::Element*>(parent);
            return up->IsHTML("body") || up->IsHTML("td") || up->IsHTML("th");
        }

        // A quirks-mode document drops the default top margin of a block with nothing before it in
        // a body or table cell, and in a table cell the bottom margin of a last paragraph; a
        // blank block there loses both, since its margins would collapse through it.
        void DropQuirkyEdgeMargins(const dom::Element* element, const MatchCollector& collector, ComputedStyle& out)
        {
            const dom::Element* parent = static_cast<const dom::Element*>(element->parent);
            const bool inCell = !parent->IsHTML("body");
            const bool first = !HasSubstantialSibling(element, false);
            const bool last = inCell && !HasSubstantialSibling(element, true);
            if (!first && !last)
                return;
            const bool blank = IsBlank(element);
            const bool dropTop = first || (last && blank);
            const bool dropBottom = (first && blank) || (last && element->IsHTML("p"));
            if (dropTop && !PageSetsMargin(collector, true))
                out.marginTop = TaggedLP();
            if (dropBottom && !PageSetsMargin(collector, false))
                out.marginBottom = TaggedLP();
        }

        bool ParentBlockifiesChildren(const ComputedStyle* parent) noexcept
        {
            return parent != nullptr &&
                   (parent->display == 5 || parent->display == 6 || parent->display == 7 || parent->display == 8);
        }
    }

    uint64_t MatchedDeclarationsHash(const ComputedStyle* parent, uint8_t extra, const MatchCollector& collector) noexcept
    {
        uint64_t hash = (reinterpret_cast<uintptr_t>(parent) ^ extra) * 0x100000001B3ull;
        for (const MatchedDeclaration& entry : collector)
            hash = (hash ^ reinterpret_cast<uintptr_t>(entry.declaration) ^ (entry.order << 7) ^
                    (uint64_t(entry.specificity.classes) << 48) ^ (uint64_t(entry.layer) << 20)) *
                   0x100000001B3ull;
        return hash;
    }

    void ComputeElementStyle(StyleResolver& resolver, dom::Element* element, const ComputedStyle* parent,
                             float rootFontSize, ComputedStyle& out, MatchedStyleProbe* probe)
    {
        StyleDependencyScope computation(resolver, element);
        MatchCollector& collector = computation.Collector();

        // Declarations from every source; the hint and attribute blocks live until the cascade is done.
        // The theme sheet is not among these: it comes last, where the page's own styling of a
        // control can make it give way.
        resolver.CollectSheetRules(element, StyleResolver::UserAgentSheet(), kOriginUserAgent, 0, collector, nullptr,
                                   nullptr);
        if (resolver.IsQuirks())
            resolver.CollectSheetRules(element, StyleResolver::QuirksSheet(), kOriginUserAgent, 0, collector, nullptr,
                                       nullptr);
        const core::Array<css::Declaration> hints = PresentationalHintDeclarations(element);
        AddDeclarations(collector, hints, kOriginAuthor, 0);
        resolver.CollectAuthorRules(element, 0, collector);
        core::Array<css::Declaration> attributeDeclarations;
        const StyleAttributes named = FindStyleAttributes(element);
        const dom::Attribute* styleAttribute = named.style;
        if (styleAttribute != nullptr)
            attributeDeclarations = css::ParseDeclarationBlock(styleAttribute->value.View());
        AddDeclarations(collector, attributeDeclarations, kOriginStyleAttribute, kUnlayered);
        resolver.CollectThemeRules(element, collector);

        const dom::Attribute* lang = named.lang;
        const dom::Attribute* xmlLang = lang == nullptr ? named.xmlLang : nullptr;
        const bool inTopLayer = InTopLayer(resolver, element);

        // Only a style that came from the sheets' declarations and the parent alone is looked up:
        // hints and the style attribute live in this call's storage, and the language, the top
        // layer, the body, quirks-mode tables and the blocks whose margins a quirks-mode body or
        // table cell drops read the element itself.
        bool cacheable = probe != nullptr && probe->parent != nullptr && parent != nullptr &&
                         probe->parent->Get() == parent && hints.IsEmpty() && styleAttribute == nullptr &&
                         lang == nullptr && xmlLang == nullptr && !inTopLayer && element != resolver.BodyElement() &&
                         !(resolver.IsQuirks() && element->localName.View().Equals("table")) &&
                         !(resolver.IsQuirks() && IsQuirkyMarginParent(element, element->parent));
        if (cacheable)
        {
            const uint64_t hash = MatchedDeclarationsHash(parent, probe->extra, collector);
            probe->key.hash = hash;
            probe->key.parent = parent;
            probe->key.rootFontSize = rootFontSize;
            probe->key.extra = probe->extra;
            if (const ComputedStyleRef* found = resolver.FindMatchedStyle(probe->key, collector))
            {
                probe->found = found;
                return;
            }
            if (resolver.FirstSightOfMatchedKey(hash))
                cacheable = false;
            else
                probe->declarations = collector;
        }
        const css::UnitUses usesBefore = computation.Uses();

        // Inheritance, the document mode, and the registry at the root.
        InheritedStyle(out, parent);
        out.quirksMode = resolver.DocumentMode();
        if (parent == nullptr)
            out.customProperties.registry = resolver.Registry();

        // Language.
        if (lang != nullptr)
            out.lang = lang->value;
        else if (xmlLang != nullptr)
            out.lang = xmlLang->value;
        else if (parent == nullptr)
        {
            const core::StringView language = resolver.DefaultLanguage();
            if (!language.IsEmpty())
                out.lang = core::String(language);
        }

        Cascade(resolver, collector, out, parent, rootFontSize);

        // Legacy box mapping.
        ApplyLegacyBoxLayout(out, parent);

        // Top layer.
        if (inTopLayer)
        {
            out.overlay = 1;
            if (out.position != 2 && out.position != 3)
                out.position = 2;
            out.cssFloat = 0;
        }
        else
            out.overlay = 0;

        // Blockification.
        out.cascadedDisplay = out.display;
        if (out.cssFloat != 0 || out.position == 2 || out.position == 3 || parent == nullptr ||
            ParentBlockifiesChildren(parent))
            out.display = Blockified(out.display, parent == nullptr);

        // display: contents on elements that cannot have it.
        if (out.display == 3 && element->IsInHTMLNamespace())
            for (const char* name : kContentsBecomesNone)
                if (element->localName.View().Equals(name))
                    out.display = 0;

        // Quirks-mode tables take the body's colour when the quirks sheet's keyword won.
        if (resolver.IsQuirks() && element->localName.View().Equals("table"))
        {
            out.quirksTable = 1;
            // Quirks-mode tables also keep their ancestors' text decorations out.
            out.textDecorationStop = 1;
            for (uint64_t i = collector.Count(); i-- > 0;)
            {
                const css::Declaration& declaration = *collector[i].declaration;
                if (!declaration.name.View().Equals("color"))
                    continue;
                if (declaration.value.Count() == 1 && declaration.value[0].MatchesIdent("-internal-quirk-inherit") &&
                    resolver.BodyColour().HasValue())
                    out.color = *resolver.BodyColour();
                break;
            }
        }
        if (resolver.IsQuirks() && IsQuirkyMarginParent(element, element->parent))
            DropQuirkyEdgeMargins(element, collector, out);

        if (element == resolver.BodyElement())
            resolver.SetBodyColour(out.color);

        // A style that used font metrics, viewport or container sizes, or that the element's name
        // turned from contents to none, says more than its declarations.
        if (cacheable)
            probe->cacheable = out.cascadedDisplay != 3 && computation.Uses() == usesBefore;
    }

    StyleDependencyScope::StyleDependencyScope(StyleResolver& resolver, dom::Element* element)
        : m_resolver(resolver), m_element(element), m_uses(css::ThreadUnitUses()), m_usesBefore(m_uses),
          m_collector(resolver.BeginCollect())
    {
    }

    StyleDependencyScope::~StyleDependencyScope()
    {
        m_resolver.EndCollect();
        if (m_uses.container != m_usesBefore.container)
            m_resolver.MarkContainerUnitUse(m_resolver.AncestorStack().Count());
        if (m_resolver.KeepFlags())
            return;
        if (m_uses.viewport != m_usesBefore.viewport)
            m_element->selectorFlags |= kUsesViewportSize;
        if (m_uses.fontMetric != m_usesBefore.fontMetric)
            m_element->selectorFlags |= kUsesFontMetrics;
    }

    ComputedStyle StyleResolver::ComputeElementStyleInto(dom::Element* element, const ComputedStyle* parent,
                                                         float rootFontSize)
    {
        ComputedStyle style;
        ComputeElementStyle(*this, element, parent, rootFontSize, style);
        return style;
    }
}
