/*
 * Turns the tokenizer's tokens into a DOM tree, and holds the doctype tests and name adjustments
 * of HtmlToken that this needs. Run steps the tokenizer until a token is queued and hands it to
 * ProcessToken or ProcessForeignContent, as DispatchToInsertionMode decides from the open element.
 * Both kinds of content work on shared state: the stack of open elements, the list of formatting
 * elements with its markers, the insertion mode and the template modes. A parse begins with
 * SetInput, alone or through BeginFragment, BeginWriting or BeginStreaming, and Finish comes after
 * the last Run to assign slots in declarative shadow roots. In written input Run may return early,
 * for more text or for a script; the state then stays as it is and Continue goes on from there.
 */
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/html/ParsedScriptLine.h"

#include "browser/dom/ShadowRoot.h"

namespace browser
{
    namespace
    {
        using core::StringView;

        // Which elements stop the stack walk of InScope. ButtonScope adds button to the default
        // set and ListItemScope adds ol and ul, while TableScope replaces the whole set with html,
        // table and template.
        enum ScopeKind : uint8_t
        {
            DefaultScope = 0,
            ButtonScope = 1,
            ListItemScope = 2,
            TableScope = 3,
        };

        bool NameIn(StringView name, std::initializer_list<const char*> names) noexcept
        {
            return IsTagNameAmong(name, names);
        }

        // Whether it has an event handler attribute ("on" and a name).
        bool HasHandlerAttribute(const dom::Element& element) noexcept
        {
            for (const dom::Attribute& attribute : element.attributes)
            {
                const StringView name = attribute.name.View();
                // The length test leaves out an attribute named just "on". Nothing checks that the
                // rest names a real event, so "onclick" counts and so does "once"; the cost of a
                // false match is one line record on the element.
                if (name.Length() > 2 && name[0] == 'o' && name[1] == 'n')
                    return true;
            }
            return false;
        }

        // Elements whose extension slot serves their own state (a canvas's surface, a media
        // element's player, a form control's kept text): a parsed line does not take it.
        bool KeepsOwnExtension(const dom::Element& element) noexcept
        {
            // Names in other namespaces do not count: an SVG element called "video" has no player
            // state here and may take a parsed line.
            if (element.namespaceId != dom::HTMLNamespace)
                return false;
            return NameIn(element.localName.View(), {"canvas", "video", "audio", "input", "textarea", "select"});
        }

        // The namespace is tested along with the name, so an SVG "title" is not taken for the HTML
        // one. The element must not be null.
        bool IsHtmlNamed(const dom::Element* element, std::initializer_list<const char*> names) noexcept
        {
            return element->namespaceId == dom::HTMLNamespace && NameIn(element->localName, names);
        }

        // Tells InScope where to stop. The answer depends on the namespace as well as the name:
        // "title" stops the walk as an SVG element but not as an HTML one.
        bool IsScopeBoundary(const dom::Element* element, uint8_t kind) noexcept
        {
            const StringView name = element->localName;
            // Table scope is settled before the namespace switch, so cells, buttons and MathML or
            // SVG integration points between the current node and a table do not hide that table.
            if (kind == TableScope)
                return IsHtmlNamed(element, {"html", "table", "template"});
            switch (element->namespaceId)
            {
            case dom::HTMLNamespace:
                if (NameIn(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "select", "template"}))
                    return true;
                if (kind == ButtonScope)
                    return name.Equals("button");
                if (kind == ListItemScope)
                    return name.Equals("ol") || name.Equals("ul");
                return false;
            case dom::MathMLNamespace:
                return NameIn(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
            case dom::SVGNamespace:
                return NameIn(name, {"foreignObject", "desc", "title"});
            default:
                return false;
            }
        }

        // Folds A to Z by adding 0x20, so 'T' (0x54) meets 't' (0x74). Bytes outside that range,
        // those of multi-byte UTF-8 characters included, must be equal as they stand.
        bool EqualsIgnoringAsciiCaseForParser(StringView a, StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
            {
                char x = a[i], y = b[i];
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x + 0x20);
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y + 0x20);
                if (x != y)
                    return false;
            }
            return true;
        }

        // Cuts the leading whitespace off the token's data and answers it.
        HtmlToken StartTagNamed(StringView name)
        {
            HtmlToken token;
            // A fresh token has the kind EndOfFile, so the kind must be set for it to count as a
            // start tag.
            token.kind = HtmlToken::StartTag;
            token.name = core::String(name);
            return token;
        }

        // Compares bytes exactly and folds nothing: the text must be lowercased by the caller and
        // the prefix written in lower case. A text equal to the prefix counts as starting with it.
        bool StartsWithLower(StringView text, StringView prefix) noexcept
        {
            return text.Length() >= prefix.Length() && StringView(text.Begin(), text.Begin() + prefix.Length()).Equals(prefix);
        }

        // Tested as prefixes of the lowercased public identifier, so an entry with a capital
        // letter could not match. For instance "-//W3C//DTD HTML 3.2//EN" is lowercased and then
        // found through "-//w3c//dtd html 3.2//".
        const char* const QuirksPublicPrefixes[] = {
            "+//silmaril//dtd html pro v0r11 19970101//",
            "-//as//dtd html 3.0 aswedit + extensions//",
            "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
            "-//ietf//dtd html 2.0 level 1//",
            "-//ietf//dtd html 2.0 level 2//",
            "-//ietf//dtd html 2.0 strict level 1//",
            "-//ietf//dtd html 2.0 strict level 2//",
            "-//ietf//dtd html 2.0 strict//",
            "-//ietf//dtd html 2.0//",
            "-//ietf//dtd html 2.1e//",
            "-//ietf//dtd html 3.0//",
            "-//ietf//dtd html 3.2 final//",
            "-//ietf//dtd html 3.2//",
            "-//ietf//dtd html 3//",
            "-//ietf//dtd html level 0//",
            "-//ietf//dtd html level 1//",
            "-//ietf//dtd html level 2//",
            "-//ietf//dtd html level 3//",
            "-//ietf//dtd html strict level 0//",
            "-//ietf//dtd html strict level 1//",
            "-//ietf//dtd html strict level 2//",
            "-//ietf//dtd html strict level 3//",
            "-//ietf//dtd html strict//",
            "-//ietf//dtd html//",
            "-//metrius//dtd metrius presentational//",
            "-//microsoft//dtd internet explorer 2.0 html strict//",
            "-//microsoft//dtd internet explorer 2.0 html//",
            "-//microsoft//dtd internet explorer 2.0 tables//",
            "-//microsoft//dtd internet explorer 3.0 html strict//",
            "-//microsoft//dtd internet explorer 3.0 html//",
            "-//microsoft//dtd internet explorer 3.0 tables//",
            "-//netscape comm. corp.//dtd html//",
            "-//netscape comm. corp.//dtd strict html//",
            "-//o'reilly and associates//dtd html 2.0//",
            "-//o'reilly and associates//dtd html extended 1.0//",
            "-//o'reilly and associates//dtd html extended relaxed 1.0//",
            "-//sq//dtd html 2.0 hotmetal + extensions//",
            "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
            "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
            "-//spyglass//dtd html 2.0 extended//",
            "-//sun microsystems corp.//dtd hotjava html//",
            "-//sun microsystems corp.//dtd hotjava strict html//",
            "-//w3c//dtd html 3 1995-03-24//",
            "-//w3c//dtd html 3.2 draft//",
            "-//w3c//dtd html 3.2 final//",
            "-//w3c//dtd html 3.2//",
            "-//w3c//dtd html 3.2s draft//",
            "-//w3c//dtd html 4.0 frameset//",
            "-//w3c//dtd html 4.0 transitional//",
            "-//w3c//dtd html experimental 19960712//",
            "-//w3c//dtd html experimental 970421//",
            "-//w3c//dtd w3 html//",
            "-//w3o//dtd w3 html 3.0//",
            "-//webtechs//dtd mozilla html 2.0//",
            "-//webtechs//dtd mozilla html//",
        };

        // SVG tag names of the HTML Standard's table, lower case to mixed case.
        const char* const SvgTagNames[][2] = {
            {"altglyph", "altGlyph"},
            {"altglyphdef", "altGlyphDef"},
            {"altglyphitem", "altGlyphItem"},
            {"animatecolor", "animateColor"},
            {"animatemotion", "animateMotion"},
            {"animatetransform", "animateTransform"},
            {"clippath", "clipPath"},
            {"feblend", "feBlend"},
            {"fecolormatrix", "feColorMatrix"},
            {"fecomponenttransfer", "feComponentTransfer"},
            {"fecomposite", "feComposite"},
            {"feconvolvematrix", "feConvolveMatrix"},
            {"fediffuselighting", "feDiffuseLighting"},
            {"fedisplacementmap", "feDisplacementMap"},
            {"fedistantlight", "feDistantLight"},
            {"fedropshadow", "feDropShadow"},
            {"feflood", "feFlood"},
            {"fefunca", "feFuncA"},
            {"fefuncb", "feFuncB"},
            {"fefuncg", "feFuncG"},
            {"fefuncr", "feFuncR"},
            {"fegaussianblur", "feGaussianBlur"},
            {"feimage", "feImage"},
            {"femerge", "feMerge"},
            {"femergenode", "feMergeNode"},
            {"femorphology", "feMorphology"},
            {"feoffset", "feOffset"},
            {"fepointlight", "fePointLight"},
            {"fespecularlighting", "feSpecularLighting"},
            {"fespotlight", "feSpotLight"},
            {"fetile", "feTile"},
            {"feturbulence", "feTurbulence"},
            {"foreignobject", "foreignObject"},
            {"glyphref", "glyphRef"},
            {"lineargradient", "linearGradient"},
            {"radialgradient", "radialGradient"},
            {"textpath", "textPath"},
        };

        // SVG attribute names, from the lower case the tokenizer gives to the mixed case SVG uses.
        // The left column is compared exactly, so a new entry needs its lower-case form there.
        const char* const SvgAttributeNames[][2] = {
            {"attributename", "attributeName"},
            {"attributetype", "attributeType"},
            {"basefrequency", "baseFrequency"},
            {"baseprofile", "baseProfile"},
            {"calcmode", "calcMode"},
            {"clippathunits", "clipPathUnits"},
            {"diffuseconstant", "diffuseConstant"},
            {"edgemode", "edgeMode"},
            {"filterunits", "filterUnits"},
            {"glyphref", "glyphRef"},
            {"gradienttransform", "gradientTransform"},
            {"gradientunits", "gradientUnits"},
            {"kernelmatrix", "kernelMatrix"},
            {"kernelunitlength", "kernelUnitLength"},
            {"keypoints", "keyPoints"},
            {"keysplines", "keySplines"},
            {"keytimes", "keyTimes"},
            {"lengthadjust", "lengthAdjust"},
            {"limitingconeangle", "limitingConeAngle"},
            {"markerheight", "markerHeight"},
            {"markerunits", "markerUnits"},
            {"markerwidth", "markerWidth"},
            {"maskcontentunits", "maskContentUnits"},
            {"maskunits", "maskUnits"},
            {"numoctaves", "numOctaves"},
            {"pathlength", "pathLength"},
            {"patterncontentunits", "patternContentUnits"},
            {"patterntransform", "patternTransform"},
            {"patternunits", "patternUnits"},
            {"pointsatx", "pointsAtX"},
            {"pointsaty", "pointsAtY"},
            {"pointsatz", "pointsAtZ"},
            {"preservealpha", "preserveAlpha"},
            {"preserveaspectratio", "preserveAspectRatio"},
            {"primitiveunits", "primitiveUnits"},
            {"refx", "refX"},
            {"refy", "refY"},
            {"repeatcount", "repeatCount"},
            {"repeatdur", "repeatDur"},
            {"requiredextensions", "requiredExtensions"},
            {"requiredfeatures", "requiredFeatures"},
            {"specularconstant", "specularConstant"},
            {"specularexponent", "specularExponent"},
            {"spreadmethod", "spreadMethod"},
            {"startoffset", "startOffset"},
            {"stddeviation", "stdDeviation"},
            {"stitchtiles", "stitchTiles"},
            {"surfacescale", "surfaceScale"},
            {"systemlanguage", "systemLanguage"},
            {"tablevalues", "tableValues"},
            {"targetx", "targetX"},
            {"targety", "targetY"},
            {"textlength", "textLength"},
            {"viewbox", "viewBox"},
            {"viewtarget", "viewTarget"},
            {"xchannelselector", "xChannelSelector"},
            {"ychannelselector", "yChannelSelector"},
            {"zoomandpan", "zoomAndPan"},
        };

        // The number of rows a select shows, read from the leading digits of its size attribute. A
        // missing attribute, one without digits and a zero give 1: " +4px" gives 4, while "abc"
        // and "0" give 1. MirrorSelectedOption uses it only for selects without "multiple".
        uint64_t SelectDisplaySize(const dom::Element* select) noexcept
        {
            const StringView size = select->GetAttribute("size");
            // A view without data means the attribute is not there, which differs from an
            // attribute with an empty value.
            if (size.Begin() == nullptr)
                return 1;
            const char* p = size.Begin();
            while (p < size.End() && IsTreeBuilderWhitespace(*p))
                ++p;
            if (p < size.End() && *p == '+')
                ++p;
            uint64_t value = 0;
            bool digits = false;
            while (p < size.End() && *p >= '0' && *p <= '9')
            {
                digits = true;
                // Once the value has ten digits, further digits are read but not added, so it
                // stays below 10,000,000,000 and cannot overflow: "12345678901" gives 1234567890.
                if (value < 1000000000)
                    value = value * 10 + static_cast<uint64_t>(*p - '0');
                ++p;
            }
            return !digits || value == 0 ? 1 : value;
        }

        bool HasAttributeNamed(const dom::Element* element, StringView name) noexcept
        {
            return element->GetAttribute(name).Begin() != nullptr;
        }
    }

    // The list is the MathML part of the scope boundaries without annotation-xml, which takes HTML
    // content under conditions of its own (see IsHtmlIntegrationPoint and
    // DispatchToInsertionMode).
    bool IsMathMLTextIntegrationPoint(const dom::Element* element) noexcept
    {
        return element->namespaceId == dom::MathMLNamespace && NameIn(element->localName, {"mi", "mo", "mn", "ms", "mtext"});
    }

    bool IsHtmlIntegrationPoint(const dom::Element* element) noexcept
    {
        if (element->namespaceId == dom::SVGNamespace)
            return NameIn(element->localName, {"foreignObject", "desc", "title"});
        if (element->namespaceId == dom::MathMLNamespace && element->localName.View().Equals("annotation-xml"))
        {
            // The first attribute named "encoding" decides. Its value is compared whole, apart
            // from ASCII case, so "Text/HTML" matches and "text/html; charset=utf-8" does not;
            // without the attribute the element is no integration point.
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals("encoding"))
                    return EqualsIgnoringAsciiCaseForParser(attribute.value, "text/html") ||
                           EqualsIgnoringAsciiCaseForParser(attribute.value, "application/xhtml+xml");
        }
        return false;
    }

    // AdoptionAgency takes the first such element above the formatting element as its furthest
    // block, so adding or dropping a name here changes how misnested tags are repaired.
    bool IsSpecialElement(const dom::Element* element) noexcept
    {
        const StringView name = element->localName;
        switch (element->namespaceId)
        {
        case dom::HTMLNamespace:
            return NameIn(name, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                                 "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir",
                                 "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form",
                                 "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup",
                                 "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
                                 "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol",
                                 "p", "param", "plaintext", "pre", "script", "search", "section", "select", "source",
                                 "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th",
                                 "thead", "title", "tr", "track", "ul", "wbr", "xmp"});
        case dom::MathMLNamespace:
            return NameIn(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
        case dom::SVGNamespace:
            return NameIn(name, {"foreignObject", "desc", "title"});
        default:
            return false;
        }
    }

    void HtmlToken::AdjustMathMLAttributes()
    {
        for (HtmlTokenAttribute& attribute : attributes)
            if (attribute.name.View().Equals("definitionurl"))
                attribute.name = core::String("definitionURL");
    }

    void HtmlToken::AdjustSvgAttributes()
    {
        for (HtmlTokenAttribute& attribute : attributes)
            for (const auto& pair : SvgAttributeNames)
                if (attribute.name.View().Equals(StringView(pair[0])))
                {
                    attribute.name = core::String(pair[1]);
                    break;
                }
    }

    // The comparison is exact and the first match ends the search. A name that is not in the
    // table, such as "circle", stays as the tokenizer gave it.
    void HtmlToken::AdjustSvgTagName()
    {
        for (const auto& pair : SvgTagNames)
            if (name.View().Equals(StringView(pair[0])))
            {
                name = core::String(pair[1]);
                return;
            }
    }

    void HtmlToken::AdjustForeignAttributes()
    {
        for (HtmlTokenAttribute& attribute : attributes)
        {
            // This view points into attribute.name. The branches below build the new string from
            // it before the assignment replaces that storage, and do not read the view afterwards.
            const StringView attributeName = attribute.name;
            if (NameIn(attributeName, {"xlink:actuate", "xlink:arcrole", "xlink:href", "xlink:role", "xlink:show", "xlink:title", "xlink:type"}))
            {
                attribute.prefix = core::String("xlink");
                // Drops the six bytes of "xlink:", so "xlink:href" becomes the name "href" with
                // the prefix "xlink" and the XLink namespace.
                attribute.name = core::String(attributeName.Begin() + 6, attributeName.Length() - 6);
                attribute.namespaceId = dom::XLinkNamespace;
            }
            else if (attributeName.Equals("xml:lang") || attributeName.Equals("xml:space"))
            {
                attribute.prefix = core::String("xml");
                // Drops the four bytes of "xml:", so "xml:lang" becomes "lang". Other names
                // starting with "xml:" are left whole and without a namespace.
                attribute.name = core::String(attributeName.Begin() + 4, attributeName.Length() - 4);
                attribute.namespaceId = dom::XMLNamespace;
            }
            else if (attributeName.Equals("xmlns"))
                attribute.namespaceId = dom::XMLNSNamespace;
            else if (attributeName.Equals("xmlns:xlink"))
            {
                // Here "xlink" is the local name and "xmlns" the prefix. The plain "xmlns" above
                // keeps its name and gets no prefix, though both end in the same namespace.
                attribute.prefix = core::String("xmlns");
                attribute.name = core::String("xlink");
                attribute.namespaceId = dom::XMLNSNamespace;
            }
        }
    }

    bool HtmlToken::HasAttribute(StringView attributeName) const noexcept
    {
        // Works because AttributeValue gives a view with data for every attribute it finds, an
        // empty one included.
        return AttributeValue(attributeName).Begin() != nullptr;
    }

    // An attribute whose value holds no data is answered with a view of an empty literal, so that
    // an attribute written without a value can be told from a missing one, which gives a view
    // without data.
    StringView HtmlToken::AttributeValue(StringView attributeName) const noexcept
    {
        for (const HtmlTokenAttribute& attribute : attributes)
            if (attribute.name.View().Equals(attributeName))
                return attribute.value.View().Begin() != nullptr ? attribute.value.View() : StringView("");
        return StringView();
    }

    bool HtmlToken::IsQuirksDoctype() const
    {
        const HtmlToken& token = *this;
        // The name is compared exactly, so a missing doctype name and any name other than "html"
        // mean quirks, whatever the identifiers say.
        if (token.forceQuirks || !token.doctypeNamePresent || !token.name.View().Equals("html"))
            return true;
        if (token.systemId.HasValue() &&
            dom::AsciiLowercased(*token.systemId).View().Equals("http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
            return true;
        // Without a public identifier nothing below can apply, so the plain "<!DOCTYPE html>" ends
        // here with false.
        if (!token.publicId.HasValue())
            return false;
        const core::String publicId = dom::AsciiLowercased(*token.publicId);
        // These three must match the whole identifier. As prefixes they would take in far more:
        // "html" would match whatever starts with those letters.
        if (NameIn(publicId, {"-//w3o//dtd w3 html strict 3.0//en//", "-/w3c/dtd html 4.0 transitional/en", "html"}))
            return true;
        for (const char* prefix : QuirksPublicPrefixes)
            if (StartsWithLower(publicId, StringView(prefix)))
                return true;
        // The two HTML 4.01 families mean quirks only when the system identifier is missing. With
        // one present this test fails and IsLimitedQuirksDoctype answers for them instead.
        if (!token.systemId.HasValue() && (StartsWithLower(publicId, "-//w3c//dtd html 4.01 frameset//") ||
                                           StartsWithLower(publicId, "-//w3c//dtd html 4.01 transitional//")))
            return true;
        return false;
    }

    // Looks at the identifiers alone, not at forceQuirks or the doctype name, so a doctype can
    // pass here that IsQuirksDoctype also accepts. The full quirks test has to be asked first and
    // to win.
    bool HtmlToken::IsLimitedQuirksDoctype() const
    {
        const HtmlToken& token = *this;
        if (!token.publicId.HasValue())
            return false;
        const core::String publicId = dom::AsciiLowercased(*token.publicId);
        // The XHTML 1.0 families mean limited quirks with or without a system identifier, unlike
        // the HTML 4.01 ones below, which need one.
        if (StartsWithLower(publicId, "-//w3c//dtd xhtml 1.0 frameset//") || StartsWithLower(publicId, "-//w3c//dtd xhtml 1.0 transitional//"))
            return true;
        return token.systemId.HasValue() && (StartsWithLower(publicId, "-//w3c//dtd html 4.01 frameset//") ||
                                             StartsWithLower(publicId, "-//w3c//dtd html 4.01 transitional//"));
    }

    HtmlTreeBuilder::HtmlTreeBuilder() = default;
    HtmlTreeBuilder::~HtmlTreeBuilder() = default;

    // Puts the builder at the start of a new parse. Options set by the caller, such as scripting,
    // are left alone, which is why ParseDocument may set it before this call. The context is null
    // for a whole document and the context element for a fragment.
    void HtmlTreeBuilder::SetInput(StringView text, dom::Element* context)
    {
        m_tokenizer = core::Ptr<HtmlTokenizer>(new HtmlTokenizer(text));
        m_document = core::Ptr<dom::Document>(new dom::Document());
        // Nodes go into m_target, which is the builder's own document unless BeginWriting points
        // it at another one afterwards.
        m_target = m_document.Get();
        // The record names nodes of the previous parse by plain pointer. The document that held
        // them has just been replaced, so it must not be consulted again.
        m_lastInsertion = LastInsertion();
        m_writing = false;
        m_context = context;
        m_stack.Clear();
        // This count has to agree with the emptied stack, because InScope answers from it without
        // looking at the stack.
        m_openParagraphs = 0;
        ClearFormatting();
        m_templateModes.Clear();
        m_redirections.Clear();
        m_selects.Clear();
        m_html = m_head = m_form = nullptr;
        m_mode = m_originalMode = Initial;
        m_skipNextLineFeed = m_quirks = m_fosterParenting = false;
        m_framesetOk = true;
        m_pendingTableText.Clear();
    }

    core::Ptr<dom::Document> HtmlTreeBuilder::ParseDocument(StringView text, bool scriptingEnabled)
    {
        HtmlTreeBuilder builder;
        builder.scripting = scriptingEnabled;
        builder.SetInput(text, nullptr);
        builder.Run();
        builder.Finish();
        return builder.TakeDocument();
    }

    // In a fragment parse the bottom of the stack is the html element made by BeginFragment. While
    // it is the only one open, the context element stands in for it, so text parsed for an svg
    // context starts out as foreign content.
    dom::Element* HtmlTreeBuilder::AdjustedCurrentNode() const noexcept
    {
        if (m_context != nullptr && m_stack.Count() == 1)
            return m_context;
        return CurrentNode();
    }

    // True sends the token to the insertion mode, false to the rules for foreign content. End tags
    // and comments inside foreign elements come out false even at integration points: the
    // exceptions below cover characters and start tags.
    bool HtmlTreeBuilder::DispatchToInsertionMode(const HtmlToken& token) const noexcept
    {
        const dom::Element* node = AdjustedCurrentNode();
        // The node is null while nothing is open, as at the start of a document. The end of file
        // goes to the insertion mode whatever is open.
        if (node == nullptr || node->namespaceId == dom::HTMLNamespace || token.kind == HtmlToken::EndOfFile)
            return true;
        if (IsMathMLTextIntegrationPoint(node))
        {
            if (token.kind == HtmlToken::Characters)
                return true;
            // These two start tags stay MathML even inside a text integration point; other start
            // tags there, such as "b" inside "mi", open HTML elements.
            if (token.kind == HtmlToken::StartTag && !token.name.View().Equals("mglyph") && !token.name.View().Equals("malignmark"))
                return true;
        }
        // Holds for any annotation-xml, also one whose encoding does not make it an HTML
        // integration point.
        if (node->namespaceId == dom::MathMLNamespace && node->localName.View().Equals("annotation-xml") &&
            token.kind == HtmlToken::StartTag && token.name.View().Equals("svg"))
            return true;
        if (IsHtmlIntegrationPoint(node) && (token.kind == HtmlToken::Characters || token.kind == HtmlToken::StartTag))
            return true;
        return false;
    }

    // Processes tokens until the end of file, a pause for more input or a script to run. On the
    // two early returns the stack, modes and lists are left standing, and the next Run continues
    // with them.
    void HtmlTreeBuilder::Run()
    {
        HtmlTokenizer& tokenizer = *m_tokenizer;
        while (true)
        {
            const dom::Element* adjusted = AdjustedCurrentNode();
            // Set anew before each token is read, since the token before may have opened or closed
            // a foreign element. It lets the tokenizer read "<![CDATA[" as a section only where
            // that is allowed.
            tokenizer.cdataAllowed = adjusted != nullptr && adjusted->namespaceId != dom::HTMLNamespace;
            HtmlToken token;
            while (!tokenizer.HasToken() && !tokenizer.endOfFileEmitted)
            {
                if (tokenizer.NeedsMoreInput())
                {
                    // A pause of written input: what was read so far goes into the tree now.
                    tokenizer.FlushPendingText();
                    // With no text pending either, there is nothing to process until more input
                    // comes. Otherwise the flushed text is processed first, and the next round of
                    // the outer loop comes back here to pause.
                    if (!tokenizer.HasToken())
                        return;
                    break;
                }
                tokenizer.Step();
            }
            // If the end of file was already handed out and the queue is empty, the token keeps
            // its default kind, EndOfFile, and so ends the loop.
            if (tokenizer.HasToken())
                token = tokenizer.TakeToken();
            // The flag covers the next token alone, whatever its kind: it is cleared first.
            // "\nabc" becomes "abc", a lone "\n" is dropped whole, and of "\n\n" one newline
            // stays. As a member it also outlives a pause between two pieces of input.
            if (m_skipNextLineFeed)
            {
                m_skipNextLineFeed = false;
                if (token.kind == HtmlToken::Characters && !token.data.IsEmpty() && token.data[0] == '\n')
                {
                    if (token.data.Length() == 1)
                        continue;
                    token.data = core::String(token.data.Data() + 1, token.data.Length() - 1);
                }
            }
            const bool endOfFile = token.kind == HtmlToken::EndOfFile;
            // A false result means the token was not used up and has to be processed again under
            // the state just changed. The dispatch is asked again each time, because the current
            // node may be another one by then.
            while (true)
            {
                const bool consumed = DispatchToInsertionMode(token) ? ProcessToken(token) : ProcessForeignContent(token);
                if (consumed)
                    break;
            }
            if (endOfFile)
                break;
            if (m_scriptToRun != nullptr)
            {
                // The script runs before the text after its end tag; what it writes goes there.
                m_tokenizer->MarkInsertionPoint();
                return;
            }
        }
        // The elements still open are closed one at a time through Pop, not by clearing the stack,
        // so that an option left open at the end is still mirrored into its selectedcontent.
        while (!m_stack.IsEmpty())
            Pop();
        m_templateModes.Clear();
        ClearFormatting();
    }

    // Assigns nodes to the slots of the declarative shadow roots in one pass over each root. It
    // comes after Run, when the hosts have the children that the parse gives them, so no slot is
    // assigned from a half-built list.
    void HtmlTreeBuilder::Finish()
    {
        for (Redirection& redirection : m_redirections)
        {
            const dom::Node* root = redirection.shadowRoot;
            for (dom::Node* node = redirection.shadowRoot->NextInTree(root); node != nullptr; node = node->NextInTree(root))
                if (node->nodeType == dom::ElementNodeType && static_cast<dom::Element*>(node)->IsHTML("slot"))
                    dom::AssignSlottables(static_cast<dom::Element*>(node));
        }
    }

    // Sets up parsing of written text straight into a document that exists already, with pauses at
    // scripts. Nothing is parsed until Write, or InsertInput followed by Continue, brings text.
    void HtmlTreeBuilder::BeginWriting(dom::Document* target)
    {
        SetInput(StringView(), nullptr);
        // SetInput made a document of its own, which is not wanted here. m_target still points at
        // it, so it must be replaced before anything is inserted.
        m_document.Reset();
        m_target = target;
        m_writing = true;
        m_pausesAtScripts = true;
        m_writingFinished = false;
        m_scriptToRun = nullptr;
        // Each new tokenizer starts with its input closed. It is opened after SetInput, which
        // makes the tokenizer; otherwise the first Run would take the empty text for a whole
        // document.
        m_tokenizer->inputClosed = false;
    }

    // Like BeginWriting, but the nodes go into the builder's own document, made by SetInput, and
    // the parse does not stop at scripts.
    void HtmlTreeBuilder::BeginStreaming()
    {
        SetInput(StringView(), nullptr);
        m_writing = true;
        m_pausesAtScripts = false;
        m_writingFinished = false;
        m_scriptToRun = nullptr;
        m_tokenizer->inputClosed = false;
    }

    void HtmlTreeBuilder::Write(StringView text)
    {
        // Text is dropped without notice when no written parse is going on or its input was
        // closed.
        if (!m_writing || m_tokenizer->inputClosed)
            return;
        m_tokenizer->AppendInput(text);
        Continue();
    }

    // Puts the text at the insertion point but parses nothing. It waits in the tokenizer until
    // Continue runs, so a script can insert several pieces before any of them is read.
    void HtmlTreeBuilder::InsertInput(StringView text)
    {
        if (!m_writing || m_tokenizer->inputClosed)
            return;
        m_tokenizer->InsertInput(text);
    }

    void HtmlTreeBuilder::CloseInput()
    {
        if (!m_writing || m_tokenizer->inputClosed)
            return;
        // From here NeedsMoreInput answers false, so Run reads to the end of file instead of
        // pausing. If a script is still waiting, Continue returns at once and the rest is parsed
        // by the first Continue after TakeScriptToRun.
        m_tokenizer->inputClosed = true;
        Continue();
    }

    // Resumes a written parse, and may be called at any time: it does nothing once the parse has
    // finished or while a script waits to be taken.
    void HtmlTreeBuilder::Continue()
    {
        if (!m_writing || m_writingFinished || m_scriptToRun != nullptr)
            return;
        // Script may have run since the last pause. MirrorSelectedOption compares this count to
        // know whether script had a chance to get hold of the nodes it copied.
        ++m_resumes;
        // The point was set for the script that stopped the last Run. Once parsing goes on it is
        // out of date, and text inserted without a point is appended.
        m_tokenizer->ClearInsertionPoint();
        Run();
        // Run also returns for a pause or a script. The parse is over only when the end-of-file
        // token has been both emitted and taken from the queue, and Finish must run just once,
        // after that.
        if (m_scriptToRun == nullptr && m_tokenizer->endOfFileEmitted && !m_tokenizer->HasToken())
        {
            Finish();
            m_writingFinished = true;
        }
    }

    // Hands over the script that Run stopped at and lifts the block on Continue. The order is to
    // take the script, run it, then call Continue; until it is taken no further input is parsed.
    dom::Element* HtmlTreeBuilder::TakeScriptToRun() noexcept
    {
        dom::Element* script = m_scriptToRun;
        m_scriptToRun = nullptr;
        return script;
    }

    core::Ptr<dom::DocumentFragment> HtmlTreeBuilder::ParseFragment(StringView text, dom::Element* context)
    {
        BeginFragment(text, context);
        // Has to come before ResetInsertionMode, which reads the last template mode when it meets
        // the template context at the bottom of the stack.
        if (context->IsHTML("template"))
            m_templateModes.PushBack(InTemplate);
        ResetInsertionMode();
        Run();
        Finish();
        core::Ptr<dom::DocumentFragment> fragment(new dom::DocumentFragment());
        // What was parsed sits under the html element of the builder's document. It moves into the
        // fragment now, because EndFragment drops that document.
        dom::MoveAllChildren(m_html, fragment.Get(), nullptr);
        EndFragment();
        return fragment;
    }

    HtmlTreeBuilder::HeadWriting HtmlTreeBuilder::ParseHeadWriting(StringView text, dom::Element* head)
    {
        BeginFragment(text, head);
        // The parser stands in the head, after the script: a head of the builder's own takes what
        // the head would, and the modes after it the rest, into a body of its own.
        m_head = InsertHtmlElementNamed("head");
        // Set by hand instead of by ResetInsertionMode: with the head open, content that cannot be
        // in a head closes it and goes on through the later modes into a body.
        m_mode = InHead;
        Run();
        Finish();
        HeadWriting written;
        written.head = core::Ptr<dom::DocumentFragment>(new dom::DocumentFragment());
        written.body = core::Ptr<dom::DocumentFragment>(new dom::DocumentFragment());
        dom::MoveAllChildren(m_head, written.head.Get(), nullptr);
        // Attributes of an html tag in the text end up on this element. They are moved, not
        // copied, as the element goes away with the document in EndFragment.
        written.htmlAttributes = static_cast<core::Array<dom::Attribute>&&>(m_html->attributes);
        // The text may have opened no body. Then the loop finds nothing, and the result has an
        // empty body fragment and no body attributes.
        for (dom::Node* child = m_html->FirstChild(); child != nullptr; child = child->nextSibling)
            if (child->nodeType == dom::ElementNodeType && static_cast<dom::Element*>(child)->IsHTML("body"))
            {
                dom::Element* body = static_cast<dom::Element*>(child);
                written.bodyAttributes = static_cast<core::Array<dom::Attribute>&&>(body->attributes);
                dom::MoveAllChildren(body, written.body.Get(), nullptr);
                break;
            }
        EndFragment();
        return written;
    }

    // Common start of the fragment parses: the tokenizer state that fits the context, an html
    // element as the root of the stack, and the form the context lies in. The caller still has to
    // choose the insertion mode.
    void HtmlTreeBuilder::BeginFragment(StringView text, dom::Element* context)
    {
        SetInput(text, context);
        if (context->namespaceId == dom::HTMLNamespace)
        {
            const StringView name = context->localName;
            // No start tag is read for the context, so the state it would have switched to is
            // chosen here. With a textarea as context "<b>" is text, with a div it is a tag. A
            // noscript holds raw text only when scripting is on, and foreign contexts keep the
            // data state.
            uint8_t state = HtmlTokenizer::DataState;
            if (NameIn(name, {"title", "textarea"}))
                state = HtmlTokenizer::RCDATAState;
            else if (NameIn(name, {"style", "xmp", "iframe", "noembed", "noframes"}))
                state = HtmlTokenizer::RAWTEXTState;
            else if (name.Equals("script"))
                state = HtmlTokenizer::ScriptDataState;
            else if (name.Equals("noscript"))
                state = scripting ? HtmlTokenizer::RAWTEXTState : HtmlTokenizer::DataState;
            else if (name.Equals("plaintext"))
                state = HtmlTokenizer::PLAINTEXTState;
            m_tokenizer->state = state;
        }
        // With no start tag name to match, "</textarea>" in text parsed for a textarea closes
        // nothing and stays text.
        m_tokenizer->lastStartTagName.Clear();
        core::Ptr<dom::Element> html(new dom::Element("html", dom::HTMLNamespace));
        m_html = static_cast<dom::Element*>(m_target->AppendChild(core::Ptr<dom::Node>(html.Detach())));
        PushOpenElement(m_html);
        // Finds the nearest form around the context, the context itself included, so that the
        // fragment behaves as if parsed inside it. The climb stops at the first parent that is no
        // element, such as a document or shadow root.
        for (dom::Node* node = context; node != nullptr && node->nodeType == dom::ElementNodeType; node = node->parent)
            if (static_cast<dom::Element*>(node)->IsHTML("form"))
            {
                m_form = static_cast<dom::Element*>(node);
                break;
            }
    }

    // Comes last in a fragment parse: dropping the document frees whatever was not moved out of
    // it. The plain pointers into it, and the context, are cleared so that none outlives it.
    void HtmlTreeBuilder::EndFragment()
    {
        m_document.Reset();
        m_target = nullptr;
        m_html = m_head = m_form = nullptr;
        m_context = nullptr;
    }

    // ---- Shared operations

    HtmlTreeBuilder::InsertionPlace HtmlTreeBuilder::AppropriatePlace(dom::Node* overrideTarget)
    {
        // A null override means the current node, or the target document while nothing is open.
        // AdoptionAgency passes the common ancestor instead.
        dom::Node* target = overrideTarget;
        if (target == nullptr)
            target = m_stack.IsEmpty() ? static_cast<dom::Node*>(m_target) : CurrentNode();
        // The template of a declarative shadow root is on the stack but in no tree. What would go
        // into it goes to the end of the shadow root.
        for (const Redirection& redirection : m_redirections)
            if (redirection.templateElement.Get() == target)
                return InsertionPlace{redirection.shadowRoot, nullptr};
        InsertionPlace place{target, nullptr};
        // Foster parenting moves content that may not stand directly in a table to just before it.
        // With it on, "x" in "<table>x" becomes the table's previous sibling; a cell as target is
        // not in the list, so its content stays inside.
        if (m_fosterParenting && target->nodeType == dom::ElementNodeType &&
            IsHtmlNamed(static_cast<dom::Element*>(target), {"table", "tbody", "tfoot", "thead", "tr"}))
        {
            // The place used when the walk meets neither a template nor a table, as can happen in
            // a fragment parsed for a table part.
            place = InsertionPlace{m_html, nullptr};
            for (uint64_t i = m_stack.Count(); i-- > 0;)
            {
                // The walk goes from the top of the stack, so the nearer of template and table
                // decides. A template opened inside a table keeps the content to itself.
                dom::Element* element = m_stack[i];
                if (element->IsHTML("template"))
                {
                    place = InsertionPlace{element, nullptr};
                    break;
                }
                if (element->IsHTML("table"))
                {
                    // The table's real parent is asked, which need not be the element below it on
                    // the stack, since a script may have moved the table. A table with no parent
                    // at all leaves the content to the element below it on the stack.
                    if (element->parent != nullptr)
                        place = InsertionPlace{element->parent, element};
                    else
                        place = InsertionPlace{m_stack[i - 1], nullptr};
                    break;
                }
            }
            // The template found by the walk may itself stand for a shadow root, so the
            // redirections are looked up again for the new place.
            for (const Redirection& redirection : m_redirections)
                if (redirection.templateElement.Get() == place.parent)
                    return InsertionPlace{redirection.shadowRoot, nullptr};
        }
        // Content of an ordinary template goes into its separate contents fragment and not among
        // its children. This comes last, so it also holds for a place that foster parenting chose.
        if (place.parent->nodeType == dom::ElementNodeType)
        {
            dom::Element* element = static_cast<dom::Element*>(place.parent);
            if (element->templateContents)
                place = InsertionPlace{element->templateContents.Get(), nullptr};
        }
        return place;
    }

    // Uses up the token's attributes: whatever a caller needs from them must be read before this
    // call, as AttachDeclarativeShadowRoot does. The element comes back owned by the caller and in
    // no tree.
    core::Ptr<dom::Element> HtmlTreeBuilder::CreateElement(HtmlToken& token, uint8_t namespaceId)
    {
        core::Ptr<dom::Element> element(new dom::Element(token.name, namespaceId));
        // The tokenizer dropped repeated names and the foreign adjustment keeps identities apart, so
        // the list goes in as it is (a tag with many attributes stays linear). It moves out of the
        // token, which inserting an element consumes: no attribute is copied.
        element->attributes = static_cast<core::Array<dom::Attribute>&&>(token.attributes);
        token.attributes.Clear();
        // A page's parse (one that runs scripts), or text written into its document, makes the
        // sheets that hold its scripts; template contents belong to no page.
        if (scripting && (m_context == nullptr || writesIntoDocument) && m_templateModes.IsEmpty())
            dom::MarkParserMadeSheetOwner(element.Get());
        if (namespaceId == dom::HTMLNamespace && element->localName.View().Equals("script"))
        {
            element->nonBlocking = 0;
            // In a fragment the script can be marked as started already, so that it does not run
            // when the fragment is inserted into a document.
            if (m_context != nullptr && markScriptsAlreadyStarted)
                element->alreadyStarted = 1;
            // The start tag was just read: the script's text begins at the current position.
            if (m_context == nullptr && m_tokenizer)
            {
                const uint32_t line = m_tokenizer->CurrentLine();
                element->extension =
                    core::Ptr<dom::ElementExtension>(new ParsedScriptLine(line, m_tokenizer->CurrentColumn()));
            }
        }
        else if (m_context == nullptr && m_tokenizer && HasHandlerAttribute(*element) && !KeepsOwnExtension(*element))
        {
            // Its handler attributes' errors and stacks name the line of the start tag's end.
            element->extension = core::Ptr<dom::ElementExtension>(new ParsedScriptLine(m_tokenizer->CurrentLine(), 0));
        }
        return element;
    }

    // Makes the copies that formatting elements need when they are reopened. The attributes are
    // copied, since the source goes on using its own; children and extension are not taken over.
    core::Ptr<dom::Element> HtmlTreeBuilder::CreateElementLike(const dom::Element* source)
    {
        core::Ptr<dom::Element> element(new dom::Element(source->localName, source->namespaceId));
        element->attributes = source->attributes;
        return element;
    }

    void HtmlTreeBuilder::InsertAtPlace(InsertionPlace place, core::Ptr<dom::Node> node)
    {
        // A fresh leaf appended under the last insertion's parent or child goes in without the walk up
        // to the document that InsertBefore takes (up to the depth limit for every node of a deep
        // tree): while the document's mutation count is the one that insertion left, nothing in it
        // has been removed, so both are still in it.
        const bool freshLeaf = place.before == nullptr && node->parent == nullptr && node->children.IsEmpty();
        if (!freshLeaf)
        {
            // An insertion before a sibling, or of a node that has a parent or children, breaks
            // the simple chain of appends, so the record is dropped and the next append looks up
            // its document again.
            m_lastInsertion = LastInsertion();
            place.parent->InsertBefore(static_cast<core::Ptr<dom::Node>&&>(node), place.before);
            return;
        }
        dom::Document* document = nullptr;
        if (m_lastInsertion.document != nullptr && m_lastInsertion.document == m_target &&
            m_target->mutationCount == m_lastInsertion.mutationCount &&
            (place.parent == m_lastInsertion.parent || place.parent == m_lastInsertion.child))
            document = m_target;
        else
            document = dom::ConnectedDocument(place.parent);
        dom::Node* inserted = dom::AppendFreshChild(place.parent, static_cast<core::Ptr<dom::Node>&&>(node), document);
        // The mutation count is read after the append, so that this insertion itself does not make
        // the record stale. Places outside the target document, such as template contents, leave
        // no record.
        if (document != nullptr && document == m_target)
            m_lastInsertion = LastInsertion{place.parent, inserted, document, document->mutationCount};
        else
            m_lastInsertion = LastInsertion();
    }

    dom::Element* HtmlTreeBuilder::InsertForeignElement(HtmlToken& token, uint8_t namespaceId)
    {
        core::Ptr<dom::Element> element = CreateElement(token, namespaceId);
        // Must come before the place is chosen: closing elements changes the current node, and the
        // place computed earlier would lie under one just closed. The push below may take the
        // stack one past the limit, and the next insertion brings it back.
        KeepStackWithinDepthLimit();
        InsertionPlace place = AppropriatePlace();
        // The tree takes ownership in the next statement, so the plain pointer is kept now for the
        // stack and the caller.
        dom::Element* inserted = element.Get();
        InsertAtPlace(place, core::Ptr<dom::Node>(element.Detach()));
        PushOpenElement(inserted);
        if (namespaceId == dom::HTMLNamespace && inserted->localName.View().Equals("selectedcontent"))
            NoteSelectedContent(inserted);
        return inserted;
    }

    dom::Element* HtmlTreeBuilder::InsertHtmlElement(HtmlToken& token)
    {
        dom::Element* element = InsertForeignElement(token, dom::HTMLNamespace);
        // Void elements take no content and leave the stack at once. The pointer returned stays
        // good, since the tree holds the element, but it is no longer the current node.
        if (NameIn(element->localName, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr"}))
            Pop();
        return element;
    }

    dom::Element* HtmlTreeBuilder::InsertHtmlElementNamed(StringView name)
    {
        HtmlToken token = StartTagNamed(name);
        return InsertHtmlElement(token);
    }

    // Finds the text node that new text would join, and fills in the place even when there is
    // none, so that the caller can insert a new node there without computing it twice.
    dom::Text* HtmlTreeBuilder::TextBeforeInsertion(InsertionPlace& place)
    {
        place = AppropriatePlace();
        // A document takes no text children. The callers test the parent again, so text meant for
        // the document itself is dropped.
        if (place.parent->nodeType == dom::DocumentNodeType)
            return nullptr;
        // With a sibling to insert before, the node just ahead of it counts, not the last child.
        // Text fostered out of one table in two pieces thus becomes one text node in front of that
        // table.
        dom::Node* previous = place.before != nullptr ? place.before->previousSibling : place.parent->LastChild();
        return previous != nullptr && previous->nodeType == dom::TextNodeType ? static_cast<dom::Text*>(previous) : nullptr;
    }

    void HtmlTreeBuilder::InsertCharacters(StringView text)
    {
        if (text.IsEmpty())
            return;
        InsertionPlace place;
        if (dom::Text* previous = TextBeforeInsertion(place))
            previous->AppendData(text);
        else if (place.parent->nodeType != dom::DocumentNodeType)
            InsertAtPlace(place, core::Ptr<dom::Node>(new dom::Text(text)));
    }

    void HtmlTreeBuilder::InsertCharacters(core::String&& text)
    {
        // A new text node takes the token's storage: the text is not copied again.
        if (text.IsEmpty())
            return;
        InsertionPlace place;
        if (dom::Text* previous = TextBeforeInsertion(place))
            previous->AppendData(text);
        else if (place.parent->nodeType != dom::DocumentNodeType)
            InsertAtPlace(place, core::Ptr<dom::Node>(new dom::Text(static_cast<core::String&&>(text))));
    }

    void HtmlTreeBuilder::InsertComment(const HtmlToken& token, dom::Node* parent)
    {
        core::Ptr<dom::Node> node;
        if (token.kind == HtmlToken::ProcessingInstruction)
            node = core::Ptr<dom::Node>(new dom::ProcessingInstruction(token.name, token.data));
        else
            node = core::Ptr<dom::Node>(new dom::Comment(token.data));
        // A given parent takes the node at its end, whatever is open. Without one it goes where
        // other content would, foster parenting and templates included.
        if (parent != nullptr)
            parent->AppendChild(static_cast<core::Ptr<dom::Node>&&>(node));
        else
            InsertAtPlace(AppropriatePlace(), static_cast<core::Ptr<dom::Node>&&>(node));
    }

    // Opens an element whose content is plain text to the tokenizer, such as a title or a style.
    void HtmlTreeBuilder::GenericTextElement(HtmlToken& token, uint8_t tokenizerState)
    {
        dom::Element* element = InsertHtmlElement(token);
        // Set before the tokenizer steps again, so that the first byte after the start tag is read
        // in the new state. The name below is what an end tag has to match: in
        // "<title>a</b></title>" the "</b>" is text.
        m_tokenizer->state = tokenizerState;
        m_tokenizer->lastStartTagName = element->localName;
        // Kept so that the mode in force before the element can be taken up again when its text
        // ends. It must be saved before m_mode changes.
        m_originalMode = m_mode;
        m_mode = TextMode;
    }

    void HtmlTreeBuilder::KeepStackWithinDepthLimit()
    {
        // An element that would open deeper than the limit goes into the element at the limit: the
        // open elements above it are closed first. Every walk of the stack, and of the tree later,
        // stays bounded.
        while (m_stack.Count() > MaxElementDepth)
            Pop();
    }

    // Closes the current node; the stack must not be empty. The element stays in the tree, since
    // the stack owns nothing. An option is mirrored on closing because its content is complete by
    // then.
    void HtmlTreeBuilder::Pop()
    {
        dom::Element* element = m_stack[m_stack.Count() - 1];
        m_stack.RemoveAt(m_stack.Count() - 1);
        NoteLeftStack(element);
        if (element->IsHTML("option"))
            MirrorSelectedOption(element);
    }

    // Closes elements up to and including the nearest HTML element of that name. If none is open
    // the whole stack is emptied, the html element too, so a caller makes sure first that there is
    // one.
    void HtmlTreeBuilder::PopUntilNamed(StringView name)
    {
        while (!m_stack.IsEmpty())
        {
            // Asked before Pop, which takes this very element off the stack.
            const bool found = CurrentNode()->IsHTML(name);
            Pop();
            if (found)
                return;
        }
    }

    // Closes elements up to and including this one, which must be on the stack or everything is
    // closed. Unlike PopUntilNamed it passes over other elements of the same name.
    void HtmlTreeBuilder::PopUntilNode(const dom::Element* element)
    {
        while (!m_stack.IsEmpty())
        {
            const bool found = CurrentNode() == element;
            Pop();
            if (found)
                return;
        }
    }

    // Takes one element out wherever it stands; those above it stay open. An element that is not
    // open is ignored, and otherwise the bookkeeping is the same as in Pop.
    void HtmlTreeBuilder::RemoveFromStack(const dom::Element* element)
    {
        const int64_t index = StackIndexOf(element);
        if (index < 0)
            return;
        dom::Element* removed = m_stack[static_cast<uint64_t>(index)];
        m_stack.RemoveAt(static_cast<uint64_t>(index));
        NoteLeftStack(removed);
        if (removed->IsHTML("option"))
            MirrorSelectedOption(removed);
    }

    // Closes elements whose end tags may be left out, stopping at the first other element. With
    // html, body, ul, li and p open and no exception it closes p and li and stops at ul; with "p"
    // as the exception it closes nothing.
    void HtmlTreeBuilder::GenerateImpliedEndTags(StringView except)
    {
        while (!m_stack.IsEmpty())
        {
            const dom::Element* node = CurrentNode();
            if (!IsHtmlNamed(node, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}))
                return;
            // A view without data stands for no exception at all.
            if (except.Begin() != nullptr && node->localName.View().Equals(except))
                return;
            Pop();
        }
    }

    void HtmlTreeBuilder::GenerateAllImpliedEndTagsThoroughly()
    {
        while (!m_stack.IsEmpty() &&
               IsHtmlNamed(CurrentNode(), {"caption", "colgroup", "dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt",
                                           "rtc", "tbody", "td", "tfoot", "th", "thead", "tr"}))
            Pop();
    }

    // Closes the nearest p and everything inside it; a p must be open. With body, p and span open
    // the first call stops at the span, and the second closes the span and then the p.
    void HtmlTreeBuilder::ClosePElement()
    {
        GenerateImpliedEndTags("p");
        PopUntilNamed("p");
    }

    // The list of names ends with a null pointer. The element found stays open, in contrast to
    // PopUntilNamed, and foreign elements are closed even when they bear one of the names.
    void HtmlTreeBuilder::ClearStackBackTo(const char* const* names)
    {
        while (!m_stack.IsEmpty())
        {
            const dom::Element* node = CurrentNode();
            if (node->namespaceId == dom::HTMLNamespace)
                for (const char* const* name = names; *name != nullptr; ++name)
                    if (node->localName.View().Equals(StringView(*name)))
                        return;
            Pop();
        }
    }

    void HtmlTreeBuilder::CloseTheCell()
    {
        GenerateImpliedEndTags();
        while (!m_stack.IsEmpty())
        {
            const bool cell = IsHtmlNamed(CurrentNode(), {"td", "th"});
            Pop();
            if (cell)
                break;
        }
        // Formatting elements opened in the cell must not be reopened in the next one, so its
        // entries leave the list together with the marker that set them apart.
        ClearFormattingToLastMarker();
        m_mode = InRow;
    }

    // Needs an open template, as PopUntilNamed does. The template's own mode goes before the
    // insertion mode is reset, since the reset would otherwise take it for the mode of an outer
    // template.
    void HtmlTreeBuilder::CloseTemplate()
    {
        PopUntilNamed("template");
        ClearFormattingToLastMarker();
        if (!m_templateModes.IsEmpty())
            m_templateModes.RemoveAt(m_templateModes.Count() - 1);
        ResetInsertionMode();
    }

    bool HtmlTreeBuilder::InScope(StringView name, uint8_t kind) const noexcept
    {
        // Nearly every block start tag asks for a p in button scope: with none open the answer
        // needs no walk, which a deep stack would otherwise cost every time.
        if (m_openParagraphs == 0 && name.Equals("p"))
            return false;
        // The name is tested before the boundary, so an element that is a boundary itself can
        // still be found: asking for a table in table scope finds the nearest table.
        for (uint64_t i = m_stack.Count(); i-- > 0;)
        {
            const dom::Element* node = m_stack[i];
            if (node->IsHTML(name))
                return true;
            if (IsScopeBoundary(node, kind))
                return false;
        }
        return false;
    }

    bool HtmlTreeBuilder::HasTemplateOnStack() const noexcept
    {
        // The context of a fragment is not on the stack, where a plain html element stands for it,
        // so it is asked separately.
        if (m_context != nullptr && m_context->IsHTML("template"))
            return true;
        for (const dom::Element* element : m_stack)
            if (element->IsHTML("template"))
                return true;
        return false;
    }

    bool HtmlTreeBuilder::StackHas(const dom::Element* element) const noexcept { return StackIndexOf(element) >= 0; }

    int64_t HtmlTreeBuilder::StackIndexOf(const dom::Element* element) const noexcept
    {
        for (uint64_t i = m_stack.Count(); i-- > 0;)
            if (m_stack[i] == element)
                return static_cast<int64_t>(i);
        return -1;
    }

    // Searches the whole list, past markers, and gives -1 when the element is not there. Markers
    // are null entries and match no element.
    int64_t HtmlTreeBuilder::FormattingIndexOf(const dom::Element* element) const noexcept
    {
        for (uint64_t i = m_formatting.Count(); i-- > 0;)
            if (m_formatting[i] == element)
                return static_cast<int64_t>(i);
        return -1;
    }

    // Works out the insertion mode again from what is open, from the top down; the first element
    // with a mode of its own decides. It is needed after elements are closed in bulk and at the
    // start of a fragment.
    void HtmlTreeBuilder::ResetInsertionMode()
    {
        for (uint64_t i = m_stack.Count(); i-- > 0;)
        {
            const bool last = i == 0;
            // At the bottom of the stack the context replaces the fragment's html element, so a
            // fragment parsed for a tr starts in the row mode.
            const dom::Element* node = last && m_context != nullptr ? m_context : m_stack[i];
            if (node->namespaceId != dom::HTMLNamespace)
            {
                if (last)
                    m_mode = InBody;
                if (last)
                    return;
                continue;
            }
            const StringView name = node->localName;
            // Cells count here only as open elements, and so does head below. As the context of a
            // fragment they fall through to the body mode at the end of the chain.
            if ((name.Equals("td") || name.Equals("th")) && !last)
                m_mode = InCell;
            else if (name.Equals("tr"))
                m_mode = InRow;
            else if (NameIn(name, {"tbody", "tfoot", "thead"}))
                m_mode = InTableBody;
            else if (name.Equals("caption"))
                m_mode = InCaption;
            else if (name.Equals("colgroup"))
                m_mode = InColumnGroup;
            else if (name.Equals("table"))
                m_mode = InTable;
            else if (name.Equals("template"))
                m_mode = m_templateModes.IsEmpty() ? static_cast<uint8_t>(InTemplate) : m_templateModes[m_templateModes.Count() - 1];
            else if (name.Equals("head") && !last)
                m_mode = InHead;
            else if (name.Equals("body"))
                m_mode = InBody;
            else if (name.Equals("frameset"))
                m_mode = InFrameset;
            else if (name.Equals("html"))
                m_mode = m_head == nullptr ? BeforeHead : AfterHead;
            else if (last)
                m_mode = InBody;
            else
                continue;
            return;
        }
        // Reached only with an empty stack: the bottom element always settles the mode and
        // returns.
        m_mode = InBody;
    }

    // A fingerprint of an element's name, namespace and attributes. Equal elements have equal
    // keys, but equal keys do not prove equal elements, so matches are confirmed through
    // EntryOfKind. Namespace URIs are left out of the key and compared there.
    uint64_t HtmlTreeBuilder::FormattingKey(const dom::Element* element) noexcept
    {
        // 64-bit FNV-1a of each part; the attributes' hashes are summed, so their order does not count.
        const auto hashOf = [](uint64_t hash, core::StringView text) {
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                hash ^= static_cast<uint8_t>(text.Data()[i]);
                hash *= 1099511628211ull;
            }
            return hash;
        };
        constexpr uint64_t Basis = 14695981039346656037ull;
        uint64_t attributes = 0;
        for (const dom::Attribute& attribute : element->attributes)
        {
            uint64_t hash = hashOf(Basis ^ static_cast<uint64_t>(attribute.namespaceId), attribute.name.View());
            // The step between name and value keeps the two apart, so that name "ab" with value
            // "c" does not run into the same byte sequence as name "a" with value "bc".
            hash = hashOf(hash * 31 + 0x3d, attribute.value.View());
            attributes += hash * 0x9E3779B97F4A7C15ull + (hash >> 29);
        }
        uint64_t key = hashOf(Basis ^ static_cast<uint64_t>(element->namespaceId), element->localName.View());
        key = (key ^ element->attributes.Count()) * 1099511628211ull;
        return key ^ attributes;
    }

    // Whether two elements have the same name, namespace and attributes, with the order of the
    // attributes ignored: class="x" id="y" equals id="y" class="x".
    bool HtmlTreeBuilder::SameFormattingKind(const dom::Element* a, const dom::Element* b)
    {
        if (a->namespaceId != b->namespaceId || !a->localName.View().Equals(b->localName.View()) ||
            a->attributes.Count() != b->attributes.Count())
            return false;
        const auto same = [](const dom::Attribute& x, const dom::Attribute& y) {
            return x.namespaceId == y.namespaceId && x.name.View().Equals(y.name.View()) &&
                   x.namespaceURI.View().Equals(y.namespaceURI.View()) && x.value.View().Equals(y.value.View());
        };
        // Elements of one kind nearly always list their attributes in the same order (one source, or
        // copies made by the parser); otherwise both lists are put in one order, by namespace and
        // name, which no two attributes of an element share.
        bool inOrder = true;
        // Both lists have the same length by the test above, so one index serves both.
        for (uint64_t i = 0; i < a->attributes.Count() && inOrder; ++i)
            inOrder = same(a->attributes[i], b->attributes[i]);
        if (inOrder)
            return true;
        // Sorts pointers, not attributes: the elements' own lists stay in order. The pointers hold
        // only while neither list changes, which is the case for the rest of this call.
        const auto sorted = [](const dom::Element* element) {
            core::Array<const dom::Attribute*> list;
            list.Reserve(element->attributes.Count());
            for (const dom::Attribute& attribute : element->attributes)
                list.PushBack(&attribute);
            core::HeapSort(list, [](const dom::Attribute* x, const dom::Attribute* y) {
                if (x->namespaceId != y->namespaceId)
                    return x->namespaceId < y->namespaceId;
                const int order = core::StringView::Compare(x->name.View(), y->name.View());
                return order != 0 ? order < 0 : core::StringView::Compare(x->namespaceURI.View(), y->namespaceURI.View()) < 0;
            });
            return list;
        };
        const core::Array<const dom::Attribute*> first = sorted(a);
        const core::Array<const dom::Attribute*> second = sorted(b);
        for (uint64_t i = 0; i < first.Count(); ++i)
            if (!same(*first[i], *second[i]))
                return false;
        return true;
    }

    bool HtmlTreeBuilder::EntryOfKind(const dom::Element* entry, uint64_t entryKey, const dom::Element* element)
    {
        // The entry's key stands for the attributes it was pushed with. A script between writes may
        // have changed them since, or the entry may be a copy made of the changed element: then the
        // key alone stands for them, with the tag name and namespace, which do not change.
        if (FormattingKey(entry) != entryKey)
            return entry->namespaceId == element->namespaceId && entry->localName.View().Equals(element->localName.View());
        // The key still fits the entry's attributes, so comparing the elements themselves is
        // meaningful, and it rules out two kinds that share a key by chance.
        return SameFormattingKind(entry, element);
    }

    // Adds an element to the list while keeping at most three of one kind after the last marker:
    // on the fourth "<b>" in a row the first one leaves the list, though it stays open.
    void HtmlTreeBuilder::PushFormattingElement(dom::Element* element)
    {
        const uint64_t key = FormattingKey(element);
        const uint64_t start = m_formatting.AfterLastMarker();
        // Enter answers how often the key came before, up to three. Removals do not lower that
        // number, so it may be too high, never too low: below three no walk is needed, and a stale
        // count costs one walk that removes nothing.
        if (m_formattingKeyEntries.Enter(key) >= 3)
        {
            // At most three entries after the last marker are of one kind (each push keeps it so),
            // so the third one met from the end is the earliest.
            uint64_t count = 0;
            int64_t earliest = -1;
            for (uint64_t i = m_formatting.Count(); i-- > start && count < 3;)
            {
                // The stored key is compared first, as it is cheap; the full comparison runs only
                // on entries whose keys agree.
                if (m_formatting.KeyAt(i) != key || !EntryOfKind(m_formatting[i], key, element))
                    continue;
                ++count;
                earliest = static_cast<int64_t>(i);
            }
            if (count >= 3)
                m_formatting.RemoveAt(static_cast<uint64_t>(earliest));
        }
        // At most twice MaxElementDepth entries after the last marker: a push that would pass that
        // first drops the earliest MaxElementDepth, in one move for that many pushes. Otherwise
        // entries closed by the depth limit stayed in the list, and each later token walked all of
        // them, to rebuild them and looking for an a element: quadratic time. Trees change only for
        // documents past the depth limit's scale: each formatting start tag first rebuilds the
        // entries no longer open, so a list this long after its marker means as many formatting
        // elements were open at once, more than the limit keeps nested. The cap holds for the entries
        // after the last marker only: it bounds the walks that stop at that marker (reconstruction,
        // the adoption agency's search, the walk above, clearing to the marker), not those over the
        // whole list (FormattingIndexOf), which also hold the entries before earlier markers.
        if (m_formatting.Count() - start >= 2 * MaxElementDepth)
            m_formatting.RemoveRange(start, MaxElementDepth);
        m_formatting.PushBack(element, key);
    }

    // Keeps three arrays in step: the entries, their keys and the ascending positions of the
    // markers. A null element is a marker.
    void HtmlTreeBuilder::FormattingList::Insert(uint64_t at, dom::Element* element, uint64_t key)
    {
        // Markers at or after the new entry move up by one. With markers at 2 and 5, inserting at
        // 5 makes them 2 and 6; if the new entry is itself a marker, its position goes in between,
        // giving 2, 5 and 6.
        for (uint64_t i = m_markers.Count(); i-- > 0 && m_markers[i] >= at;)
            ++m_markers[i];
        if (element == nullptr)
        {
            uint64_t place = m_markers.Count();
            while (place > 0 && m_markers[place - 1] > at)
                --place;
            m_markers.Insert(place, at);
        }
        m_keys.Insert(at, key);
        m_entries.Insert(at, element);
    }

    void HtmlTreeBuilder::FormattingList::RemoveAt(uint64_t i)
    {
        // Goes from the last marker down, so removing one does not disturb those still to come.
        // With markers at 2 and 5, removing entry 2 first turns 5 into 4 and then drops the 2,
        // leaving 4.
        for (uint64_t m = m_markers.Count(); m-- > 0 && m_markers[m] >= i;)
        {
            if (m_markers[m] == i)
                m_markers.RemoveAt(m);
            else
                --m_markers[m];
        }
        m_keys.RemoveAt(i);
        m_entries.RemoveAt(i);
    }

    // Removes entries in one move. The range must lie inside the list and hold no marker, since
    // marker positions are only shifted here and not dropped; both callers pass ranges after the
    // last marker.
    void HtmlTreeBuilder::FormattingList::RemoveRange(uint64_t from, uint64_t count)
    {
        for (uint64_t m = m_markers.Count(); m-- > 0 && m_markers[m] >= from;)
            m_markers[m] -= count;
        for (uint64_t i = from; i + count < m_entries.Count(); ++i)
        {
            m_entries[i] = m_entries[i + count];
            m_keys[i] = m_keys[i + count];
        }
        m_entries.Resize(m_entries.Count() - count);
        m_keys.Resize(m_keys.Count() - count);
    }

    // Counts one more push of a key and answers the count before it, from 0 to 3. A slot holds a
    // fingerprint above two bits of count, so two keys with one fingerprint share a count; that
    // can make the answer too high but not too low.
    uint32_t HtmlTreeBuilder::FormattingKeyCounts::Enter(uint64_t key)
    {
        // Grows before the table would be more than half full: of 64 slots 32 are used, and the
        // next call doubles the table. The free slots left are what ends the probing loop below.
        if ((m_used + 1) * 2 > m_slots.Count())
            Grow();
        const uint32_t fingerprint = FingerprintOf(key);
        // The slot count is a power of two, so the mask wraps the probe from the last slot back to
        // the first.
        const uint64_t mask = m_slots.Count() - 1;
        for (uint64_t at = SlotOf(fingerprint);; at = (at + 1) & mask)
        {
            uint32_t& slot = m_slots[at];
            // Zero marks a free slot. A used one has a count of at least 1, so it is not zero even
            // if its fingerprint is.
            if (slot == 0)
            {
                slot = fingerprint << 2 | 1;
                ++m_used;
                return 0;
            }
            if (slot >> 2 == fingerprint)
            {
                const uint32_t count = slot & 3;
                // The count stops at 3, the most two bits hold; one more would carry into the
                // fingerprint and turn the slot into another key's.
                if (count < 3)
                    ++slot;
                return count;
            }
        }
    }

    void HtmlTreeBuilder::FormattingKeyCounts::Grow()
    {
        // The grown table is filled beside the old one and takes its place only when whole: an
        // allocation that fails leaves every count as it was.
        const uint64_t capacity = m_slots.IsEmpty() ? 64 : m_slots.Count() * 2;
        core::Array<uint32_t> grown;
        grown.Resize(capacity);
        // The number of bits left over beyond those a slot index needs: 64 slots take 6 bits and
        // give a shift of 58, 128 slots take 7 and give 57.
        const uint32_t shift = static_cast<uint32_t>(64 - __builtin_ctzll(capacity));
        const uint64_t mask = capacity - 1;
        for (const uint32_t slot : m_slots)
        {
            if (slot == 0)
                continue;
            // Uses the new shift directly, since m_shift still belongs to the old table.
            // Fingerprints differ from slot to slot, so looking for a free slot is enough and no
            // counts have to be joined.
            uint64_t at = SlotAt(slot >> 2, shift);
            while (grown[at] != 0)
                at = (at + 1) & mask;
            grown[at] = slot;
        }
        m_slots = std::move(grown);
        m_shift = shift;
    }


    void HtmlTreeBuilder::FormattingKeyCounts::Clear() noexcept
    {
        // A large table goes back to the heap rather than being zeroed for a list that may stay short.
        if (m_slots.Count() > 4096)
        {
            // An empty table is a valid state: the next Enter finds it too small and lets Grow
            // make 64 slots and set the shift before any slot is looked up.
            m_slots = core::Array<uint32_t>();
            m_shift = 64;
        }
        else if (m_used != 0)
            __builtin_memset(m_slots.begin(), 0, m_slots.Count() * sizeof(uint32_t));
        m_used = 0;
    }

    // Removes entries from the end up to and including the last marker; without a marker the list
    // ends empty.
    void HtmlTreeBuilder::ClearFormattingToLastMarker()
    {
        while (!m_formatting.IsEmpty())
        {
            dom::Element* entry = m_formatting[m_formatting.Count() - 1];
            m_formatting.RemoveAt(m_formatting.Count() - 1);
            // Tested after the removal, so that the marker goes too.
            if (entry == nullptr)
                return;
        }
    }

    // Reopens the formatting elements that were closed without their own end tag, so that
    // following content is formatted as before. In "<p><b>x</p>y" the b is closed along with the
    // p, and a copy of it is opened for "y".
    void HtmlTreeBuilder::ReconstructFormattingElements()
    {
        if (m_formatting.IsEmpty())
            return;
        dom::Element* last = m_formatting[m_formatting.Count() - 1];
        // If the last entry is a marker or still open there is nothing to rebuild, which is the
        // usual case and keeps the call cheap.
        if (last == nullptr || StackHas(last))
            return;
        // Walks back to the earliest entry to rebuild, stopping after a marker or an open element.
        // With b open and i and u closed, in that order, index goes from 2 to 1 and stops there,
        // so i and then u are rebuilt.
        uint64_t index = m_formatting.Count() - 1;
        while (index > 0)
        {
            dom::Element* entry = m_formatting[index - 1];
            if (entry == nullptr || StackHas(entry))
                break;
            --index;
        }
        // A run longer than the depth limit came from more formatting elements open at once than the
        // limit keeps nested: each rebuilt element past the limit but the last would be closed at
        // once by the next, left empty at the limit and rebuilt again by every later reconstruction.
        // Those entries leave the list instead, so that a run of tokens each closing the last entry
        // costs one element each after the first, not one for every entry the limit closed. The
        // elements that fit still nest, and the last one still goes into the deepest of them. A run
        // within the limit is rebuilt whole, as it always was: the cap on the list already bounds it.
        const uint64_t run = m_formatting.Count() - index;
        // How many more elements fit before the limit. If the limit were 10, with 4 elements open
        // and a run of 15, fitting is 6: entries 6 to 13 of the run, eight in all, leave the list,
        // and the first six and the last are rebuilt.
        const uint64_t fitting = m_stack.Count() < MaxElementDepth ? MaxElementDepth - m_stack.Count() : 0;
        if (run > MaxElementDepth && run > fitting + 1)
            m_formatting.RemoveRange(index + fitting, run - fitting - 1);
        for (; index < m_formatting.Count(); ++index)
        {
            const dom::Element* entry = m_formatting[index];
            core::Ptr<dom::Element> element = CreateElementLike(entry);
            // Comes before AppropriatePlace for the same reason as in InsertForeignElement: it may
            // change the current node.
            KeepStackWithinDepthLimit();
            InsertionPlace place = AppropriatePlace();
            dom::Element* inserted = element.Get();
            InsertAtPlace(place, core::Ptr<dom::Node>(element.Detach()));
            PushOpenElement(inserted);
            // The entry now names the open copy, at the same position. Without this the next call
            // would find the old element closed and build yet another copy.
            m_formatting.Replace(index, inserted);
        }
    }

    // Repairs misnested formatting end tags by the standard's adoption agency algorithm.
    // "<b>1<p>2</b>3" becomes a b with "1", then a p holding a b with "2" and, outside that b,
    // "3": the first round moves the p out of the b and puts a copy of the b inside it, and the
    // second closes the copy. False means no formatting element of that name was found.
    bool HtmlTreeBuilder::AdoptionAgency(const HtmlToken& token)
    {
        const StringView subject = token.name;
        dom::Element* current = CurrentNode();
        // The simple case: the current node bears the name and is not in the formatting list, so
        // closing it is all there is to do.
        if (current != nullptr && current->IsHTML(subject) && FormattingIndexOf(current) < 0)
        {
            Pop();
            return true;
        }
        // Each round lifts one block out of the formatting element. Eight rounds at most bound the
        // work on deep misnesting; what is left then stays as it is.
        for (int outer = 0; outer < 8; ++outer)
        {
            int64_t formattingIndex = -1;
            for (uint64_t i = m_formatting.Count(); i-- > 0;)
            {
                // A marker ends the search: an end tag inside a cell, say, must not reach
                // formatting elements from outside.
                if (m_formatting[i] == nullptr)
                    break;
                if (m_formatting[i]->localName.View().Equals(subject))
                {
                    formattingIndex = static_cast<int64_t>(i);
                    break;
                }
            }
            if (formattingIndex < 0)
                return false; // the caller runs the any-other-end-tag rule
            dom::Element* formatting = m_formatting[static_cast<uint64_t>(formattingIndex)];
            // Read now because the entry is removed further down, and its replacement has to go in
            // under the same key.
            const uint64_t formattingKey = m_formatting.KeyAt(static_cast<uint64_t>(formattingIndex));
            const int64_t formattingPosition = StackIndexOf(formatting);
            // The element is in the list but was closed earlier. Dropping the entry keeps it from
            // being rebuilt, and the tree needs no change.
            if (formattingPosition < 0)
            {
                m_formatting.RemoveAt(static_cast<uint64_t>(formattingIndex));
                return true;
            }
            if (!InScope(formatting->localName, DefaultScope))
                return true;
            // The element must be in scope itself, not only one of the same name.
            for (uint64_t i = m_stack.Count(); i-- > static_cast<uint64_t>(formattingPosition) + 1;)
                if (IsScopeBoundary(m_stack[i], DefaultScope))
                    return true;
            // The furthest block is the special element nearest above the formatting element on
            // the stack, hence the walk upward that stops at the first hit.
            dom::Element* furthestBlock = nullptr;
            uint64_t furthestPosition = 0;
            for (uint64_t i = static_cast<uint64_t>(formattingPosition) + 1; i < m_stack.Count(); ++i)
            {
                if (IsSpecialElement(m_stack[i]))
                {
                    furthestBlock = m_stack[i];
                    furthestPosition = i;
                    break;
                }
            }
            if (furthestBlock == nullptr)
            {
                // Without a block inside, closing is enough. In "<b>x<i>y</b>z" this closes the i
                // and the b; the i stays in the list, so ReconstructFormattingElements opens a
                // copy of it for "z".
                PopUntilNode(formatting);
                const int64_t index = FormattingIndexOf(formatting);
                if (index >= 0)
                    m_formatting.RemoveAt(static_cast<uint64_t>(index));
                return true;
            }
            // The element below on the stack. There is one, since the bottom of the stack is the
            // html element, which is not a formatting element.
            dom::Element* commonAncestor = m_stack[static_cast<uint64_t>(formattingPosition) - 1];
            // Where in the list the replacement will go. It has to be corrected each time an entry
            // ahead of it is removed.
            uint64_t bookmark = static_cast<uint64_t>(formattingIndex);
            dom::Element* node = furthestBlock;
            dom::Element* lastNode = furthestBlock;
            uint64_t nodePosition = furthestPosition;
            // Goes down the stack from the block to the formatting element. Elements in between
            // that are still in the formatting list are replaced by copies, each wrapped around
            // what was moved so far; the others leave the stack.
            for (int inner = 1;; ++inner)
            {
                --nodePosition;
                node = m_stack[nodePosition];
                if (node == formatting)
                    break;
                int64_t nodeFormattingIndex = FormattingIndexOf(node);
                // From the fourth element on, entries leave the list as well, and so the stack,
                // which limits the copies to three per round.
                if (inner > 3 && nodeFormattingIndex >= 0)
                {
                    m_formatting.RemoveAt(static_cast<uint64_t>(nodeFormattingIndex));
                    if (static_cast<uint64_t>(nodeFormattingIndex) < bookmark)
                        --bookmark;
                    nodeFormattingIndex = -1;
                }
                if (nodeFormattingIndex < 0)
                {
                    // The removal shifts down only what lies above, so the decrement at the top of
                    // the loop still leads to the next lower element.
                    m_stack.RemoveAt(nodePosition);
                    NoteLeftStack(node);
                    if (node->IsHTML("option"))
                        MirrorSelectedOption(node);
                    continue;
                }
                core::Ptr<dom::Element> copy = CreateElementLike(node);
                dom::Element* fresh = copy.Get();
                // The copy gets a parent for now. It is taken out again when it is put into the
                // next copy, or after the loop when the whole chain goes to its final place.
                commonAncestor->AppendChild(core::Ptr<dom::Node>(copy.Detach()));
                m_formatting.Replace(static_cast<uint64_t>(nodeFormattingIndex), fresh);
                NoteLeftStack(m_stack[nodePosition]);
                m_stack[nodePosition] = fresh;
                NoteOnStack(fresh);
                node = fresh;
                // At the first copy, the replacement's place moves to just after that copy's
                // entry, so that the list keeps the order in which the elements now nest.
                if (lastNode == furthestBlock)
                    bookmark = static_cast<uint64_t>(nodeFormattingIndex) + 1;
                if (core::Ptr<dom::Node> moved = TakeOutOfPlace(lastNode))
                    node->AppendChild(static_cast<core::Ptr<dom::Node>&&>(moved));
                lastNode = node;
            }
            {
                // The whole chain moves below the common ancestor. AppropriatePlace is asked, not
                // the ancestor itself, because a table there may need foster parenting and a
                // template has its contents elsewhere.
                core::Ptr<dom::Node> moved = TakeOutOfPlace(lastNode);
                if (moved)
                    InsertAtPlace(AppropriatePlace(commonAncestor), static_cast<core::Ptr<dom::Node>&&>(moved));
            }
            core::Ptr<dom::Element> replacement = CreateElementLike(formatting);
            dom::Element* fresh = replacement.Get();
            // The block's children move into the copy first, and then the copy becomes the block's
            // one child. The other way round the copy would be among the children to be moved into
            // itself.
            dom::MoveAllChildren(furthestBlock, fresh, nullptr);
            furthestBlock->AppendChild(core::Ptr<dom::Node>(replacement.Detach()));
            const int64_t oldIndex = FormattingIndexOf(formatting);
            if (oldIndex >= 0)
            {
                // With the list b, i and the bookmark at 2 after the copy of i, removing the b at
                // 0 brings the bookmark to 1, and the replacement goes in after the i.
                m_formatting.RemoveAt(static_cast<uint64_t>(oldIndex));
                if (static_cast<uint64_t>(oldIndex) < bookmark)
                    --bookmark;
            }
            if (bookmark > m_formatting.Count())
                bookmark = m_formatting.Count();
            m_formatting.Insert(bookmark, fresh, formattingKey);
            const int64_t oldPosition = StackIndexOf(formatting);
            if (oldPosition >= 0)
            {
                NoteLeftStack(m_stack[static_cast<uint64_t>(oldPosition)]);
                m_stack.RemoveAt(static_cast<uint64_t>(oldPosition));
            }
            // Looked up again, since removals from the stack have moved positions. The copy goes
            // directly above the block, as it is now the block's child and the innermost place for
            // further content.
            const int64_t blockPosition = StackIndexOf(furthestBlock);
            m_stack.Insert(static_cast<uint64_t>(blockPosition) + 1, fresh);
            NoteOnStack(fresh);
        }
        return true;
    }

    void HtmlTreeBuilder::SetDocumentMode(uint8_t mode)
    {
        // An unchanged mode returns early, so that setting it again does not report a change for
        // the whole document.
        if (m_target->mode == mode)
            return;
        m_target->mode = mode;
        m_target->ReportGlobalChange();
    }

    // ---- Declarative shadow roots and the selectedcontent mirror

    dom::ShadowRoot* HtmlTreeBuilder::AttachDeclarativeShadowRoot(HtmlToken& token)
    {
        // The checks come in order and touch neither the token nor the tree, so after a null
        // result the caller can still treat the tag as an ordinary template.
        if (!token.HasAttribute("shadowrootmode"))
            return nullptr;
        const core::String mode = dom::AsciiLowercased(token.AttributeValue("shadowrootmode"));
        if (!mode.View().Equals("open") && !mode.View().Equals("closed"))
            return nullptr;
        // Unless the caller decides, whole documents may have declarative shadow roots and
        // fragments may not.
        const bool allowed = allowDeclarativeShadowRoots.HasValue() ? *allowDeclarativeShadowRoots : m_context == nullptr;
        // At least two open elements are needed, so the html element cannot be the host while it
        // is the only one.
        if (!allowed || m_stack.Count() < 2)
            return nullptr;
        dom::Element* host = CurrentNode();
        // A host gets one shadow root; a second such template inside it is not attached.
        if (!dom::CanHostShadowRoot(host) || host->shadowRoot)
            return nullptr;
        dom::ShadowRoot* root = dom::AttachShadowRoot(host, mode.View().Equals("closed") ? 1 : 0);
        root->slotAssignment = dom::AsciiLowercased(token.AttributeValue("shadowrootslotassignment")).View().Equals("manual") ? 1 : 0;
        root->delegatesFocus = token.HasAttribute("shadowrootdelegatesfocus");
        root->clonable = token.HasAttribute("shadowrootclonable");
        root->serializable = token.HasAttribute("shadowrootserializable");
        root->declarative = 1;
        Redirection redirection;
        // Comes after the attributes above were read, since CreateElement moves them out of the
        // token. The template goes into no tree: the redirection owns it while the stack points at
        // it, and AppropriatePlace sends its content to the root.
        redirection.templateElement = CreateElement(token, dom::HTMLNamespace);
        redirection.shadowRoot = root;
        PushOpenElement(redirection.templateElement.Get());
        m_redirections.PushBack(static_cast<Redirection&&>(redirection));
        return root;
    }

    namespace
    {
        // The select an option belongs to: the nearest one above it, unless another option or a
        // second optgroup comes first. An option inside select and optgroup has one; inside two
        // nested optgroups it has none.
        dom::Element* SelectOfOption(dom::Element* option) noexcept
        {
            bool optgroupSeen = false;
            for (dom::Node* node = option->parent; node != nullptr && node->nodeType == dom::ElementNodeType; node = node->parent)
            {
                dom::Element* element = static_cast<dom::Element*>(node);
                if (element->IsHTML("option"))
                    return nullptr;
                if (element->IsHTML("optgroup"))
                {
                    if (optgroupSeen)
                        return nullptr;
                    optgroupSeen = true;
                }
                if (element->IsHTML("select"))
                    return element;
            }
            return nullptr;
        }
    }

    // Remembers a selectedcontent element for the nearest open select. The first one in a select
    // is kept and later ones are ignored; outside any select nothing is noted.
    void HtmlTreeBuilder::NoteSelectedContent(dom::Element* element)
    {
        for (uint64_t i = m_stack.Count(); i-- > 0;)
        {
            if (!m_stack[i]->IsHTML("select"))
                continue;
            SelectState* state = m_selects.Find(m_stack[i]);
            if (state == nullptr)
                state = &m_selects.Insert(m_stack[i], SelectState())->value;
            if (state->selectedContent == nullptr)
                state->selectedContent = element;
            return;
        }
    }

    // Called when an option leaves the stack; it copies the option's content into the select's
    // selectedcontent if that option is the selected one so far. Selects with "multiple" have no
    // mirror.
    void HtmlTreeBuilder::MirrorSelectedOption(dom::Element* option)
    {
        // The select's selectedcontent element and its candidates for the selected option are kept
        // here as options close, so a select with many options costs linear time.
        dom::Element* select = SelectOfOption(option);
        if (select == nullptr || HasAttributeNamed(select, "multiple"))
            return;
        SelectState* state = m_selects.Find(select);
        if (state == nullptr)
            state = &m_selects.Insert(select, SelectState())->value;
        // Options come in the order they close, so the last one with the attribute wins.
        if (HasAttributeNamed(option, "selected"))
            state->lastSelected = option;
        if (state->firstEnabled == nullptr && !HasAttributeNamed(option, "disabled"))
        {
            const dom::Node* parent = option->parent;
            // Only the direct parent counts: an option is also disabled when the optgroup just
            // around it is.
            const bool disabledGroup = parent != nullptr && parent->nodeType == dom::ElementNodeType &&
                                       static_cast<const dom::Element*>(parent)->IsHTML("optgroup") &&
                                       HasAttributeNamed(static_cast<const dom::Element*>(parent), "disabled");
            if (!disabledGroup)
                state->firstEnabled = option;
        }
        if (state->selectedContent == nullptr)
            return;
        // An explicit selection wins. Otherwise a select that shows one row falls back to its
        // first enabled option, while a taller list has nothing selected. With options A and then
        // B marked selected, A is mirrored on closing and B replaces it later.
        dom::Element* selected = state->lastSelected;
        if (selected == nullptr && SelectDisplaySize(select) == 1)
            selected = state->firstEnabled;
        if (selected != option)
            return;
        // Removed children the parse made may hold open elements (the option itself among them),
        // which the builder goes on naming: they are kept. The mirror's own earlier copies go, or
        // else nested selected options would keep copies of copies, quadratic in the input.
        dom::Element* content = state->selectedContent;
        // True when the content holds nothing but the mirror's own copies: it was filled by the
        // mirror, its child list has not changed since, and the parse has not been resumed, so no
        // script ran in between.
        const bool onlyCopies =
            state->holdsCopies && content->childListVersion == state->copiesVersion && m_resumes == state->copiesResume;
        for (core::Ptr<dom::Node>& removed : dom::TakeAllChildren(content))
        {
            if (onlyCopies)
                removed.Reset(); // made since script last ran: no script holds them
            else
                KeepDetached(static_cast<core::Ptr<dom::Node>&&>(removed));
        }
        dom::CloneChildrenInto(option, content);
        // Read after the cloning, which changes the list itself; an earlier reading would make the
        // next comparison fail each time.
        state->copiesVersion = content->childListVersion;
        state->copiesResume = m_resumes;
        state->holdsCopies = true;
    }

    // Hands a removed node to the releaseRemoved callback. Without one, the node is let go when
    // this call returns.
    void HtmlTreeBuilder::Release(core::Ptr<dom::Node> node)
    {
        if (releaseRemoved)
            releaseRemoved(static_cast<core::Ptr<dom::Node>&&>(node));
    }

    void HtmlTreeBuilder::ForgetReplacedBody(const dom::Node* body)
    {
        // Only html is open now, and nothing after a frameset reaches the body's modes again.
        const auto inBody = [body](const dom::Node* node) {
            for (; node != nullptr; node = node->parent)
                if (node == body)
                    return true;
            return false;
        };
        // The list and the select states name elements by plain pointer, and those in the replaced
        // body may be freed. The form is dropped only if it lies in that body.
        ClearFormatting();
        if (m_form != nullptr && inBody(m_form))
            m_form = nullptr;
        m_selects.Clear();
    }

    // Counts the kept roots together with all their descendants, walking each tree anew, so the
    // cost grows with what is kept.
    uint64_t HtmlTreeBuilder::KeptDetachedNodeCount() const noexcept
    {
        uint64_t count = 0;
        for (const auto& entry : m_detached)
            for (const dom::Node* node = entry.value.Get(); node != nullptr; node = node->NextInTree(entry.value.Get()))
                ++count;
        return count;
    }

    void HtmlTreeBuilder::KeepDetached(core::Ptr<dom::Node> node)
    {
        // The map's key is the node's own address, read before the pointer is moved into the map.
        // TakeOutOfPlace finds the node by it.
        dom::Node* root = node.Get();
        m_detached.Insert(root, static_cast<core::Ptr<dom::Node>&&>(node));
    }

    // Takes a node from its parent or, if it has none, from the kept detached nodes, and gives the
    // caller ownership. The result is empty when the node is in neither place, which
    // AdoptionAgency tests before inserting.
    core::Ptr<dom::Node> HtmlTreeBuilder::TakeOutOfPlace(dom::Node* node)
    {
        if (node->parent != nullptr)
            return node->parent->RemoveChild(node);
        core::Ptr<dom::Node> taken;
        if (core::Ptr<dom::Node>* kept = m_detached.Find(node))
        {
            // Moved out before the entry is removed, because removing an entry that still owned
            // the node would let the node go.
            taken = static_cast<core::Ptr<dom::Node>&&>(*kept);
            m_detached.Remove(node);
        }
        return taken;
    }
}
