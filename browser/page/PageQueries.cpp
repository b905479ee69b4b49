/*
 * Answers questions about DOM elements, attribute text and addresses from the arguments alone,
 * keeping nothing between calls. File-local helpers look up attributes and check node kinds; the
 * element predicates and value readers build on them, and HasRelToken in turn feeds the
 * style-sheet and preload answers. Results returned as views point into attribute storage, the
 * caller's text or static literals, so a caller must not keep one past a change to its source.
 * Collectors walk with NextInTree, or with an explicit stack where shadow trees must be entered.
 * Origin checks compare serialised origins as text, where "null" marks an opaque origin and needs
 * handling before any equality test.
 */
#include "browser/page/PageQueries.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlEncodingPrescan.h"
#include "browser/net/CharacterReferences.h"
#include "browser/net/Cors.h"
#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/Referrer.h"
#include "browser/net/URL.h"
#include "core/HashMap.h"

namespace browser
{
    namespace
    {
        using fetchtext::EqualsIgnoringAsciiCase;
        using fetchtext::TrimHTTPWhitespace;

        bool IsQueryTokenSeparator(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // The attribute's value, and whether the element has it at all.
        bool QueryAttribute(const dom::Element* element, core::StringView name, core::StringView& value) noexcept
        {
            // The name is compared exactly, so callers pass it in lower case. On a miss the output
            // view is left as it was, and callers that ignore the result rely on having passed an
            // empty one.
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                {
                    value = attribute.value.View();
                    return true;
                }
            return false;
        }

        bool QueryHasAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            core::StringView ignored;
            return QueryAttribute(element, name, ignored);
        }

        bool QueryIsHTML(const dom::Node* node, core::StringView name) noexcept
        {
            // The node type has to be tested before the cast, and null is accepted so that callers
            // need no check of their own.
            return node != nullptr && node->nodeType == dom::ElementNodeType &&
                   static_cast<const dom::Element*>(node)->IsHTML(name);
        }

        bool QueryStartsWith(core::StringView text, core::StringView prefix) noexcept
        {
            // The length test comes first because the prefix-sized view built next would otherwise
            // run past the end of a shorter text.
            return text.Length() >= prefix.Length() &&
                   core::StringView(text.Begin(), text.Begin() + prefix.Length()).Equals(prefix);
        }

        // The host of a shadow root, or null for any other node (template contents included).
        const dom::Node* QueryShadowHostOf(const dom::Node* node) noexcept
        {
            if (node->nodeType != dom::FragmentNodeType)
                return nullptr;
            const dom::Element* host = static_cast<const dom::DocumentFragment*>(node)->host;
            // Having a host is not enough: the host must point back to this very fragment as its
            // shadow root. That is what keeps other hosted fragments from being climbed out of.
            if (host == nullptr || host->shadowRoot.Get() != node)
                return nullptr;
            return host;
        }

        // Decides one allowlist token for an origin. The order matters: "*" is tested first and so
        // admits even an opaque origin, while every later form is closed to one.
        bool AllowTokenAllowsOrigin(core::StringView token, core::StringView origin, core::StringView selfOrigin,
                                    core::StringView srcOrigin)
        {
            if (token.Equals("*"))
                return true;
            // Two opaque origins both serialise to "null" and would compare equal below. With
            // origin and selfOrigin both "null", the token 'self' therefore yields false here
            // instead of true.
            if (origin.Equals("null"))
                return false;
            if (EqualsIgnoringAsciiCase(token, "'self'"))
                return origin.Equals(selfOrigin);
            if (EqualsIgnoringAsciiCase(token, "'src'"))
                return origin.Equals(srcOrigin);
            URL parsed;
            if (!URL::Parse(token, nullptr, &parsed))
                return false;
            // A URL token is reduced to its origin before comparing, so a path or query written in
            // the token plays no part.
            return parsed.SerializeOrigin().View().Equals(origin);
        }

        // The lower-case name of the encoding a label names, or false.
        bool QueryEncodingNameForLabel(core::StringView label, core::StringView& name) noexcept
        {
            encoding::Encoding found;
            // An empty label counts as no label, which lets callers pass an absent one straight
            // through. On failure the name is left unchanged.
            if (label.IsEmpty() || !encoding::EncodingFromLabel(label, found))
                return false;
            name = core::StringView(encoding::EncodingName(found));
            return true;
        }
    }

    // ---- Element predicates --------------------------------------------------------------------

    bool IsHyperlink(const dom::Element* element) noexcept
    {
        return (QueryIsHTML(element, "a") || QueryIsHTML(element, "area")) && QueryHasAttribute(element, "href");
    }

    bool IsSrcdocIFrame(const dom::Node* node) noexcept
    {
        // The cast is reached only when QueryIsHTML has already shown that the node is a non-null
        // element.
        return QueryIsHTML(node, "iframe") && QueryHasAttribute(static_cast<const dom::Element*>(node), "srcdoc");
    }

    bool HasRelToken(const dom::Element* element, core::StringView token) noexcept
    {
        core::StringView rel;
        if (!QueryAttribute(element, "rel", rel) || rel.IsEmpty())
            return false;
        const char* p = rel.Begin();
        const char* end = rel.End();
        while (p != end)
        {
            // Runs of separators are skipped as one. With rel " alternate  stylesheet" the loop
            // compares "alternate", then "stylesheet"; trailing separators leave an empty last
            // run, which the start check below discards.
            while (p != end && IsQueryTokenSeparator(*p))
                ++p;
            const char* start = p;
            while (p != end && !IsQueryTokenSeparator(*p))
                ++p;
            // Whole tokens are compared, so "stylesheet" does not match inside "stylesheets", and
            // an argument that itself contains a separator can never match.
            if (p != start && EqualsIgnoringAsciiCase(core::StringView(start, p), token))
                return true;
        }
        return false;
    }

    bool IsActiveStyleSheetLink(const dom::Element* element) noexcept
    {
        if (!HasRelToken(element, "stylesheet"))
            return false;
        // For rel "alternate stylesheet" a nonzero ExplicitlyEnabled only lifts this refusal; a
        // "disabled" attribute present now still makes the link inactive on the last line.
        if (HasRelToken(element, "alternate") && element->ExplicitlyEnabled() == 0)
            return false;
        return !QueryHasAttribute(element, "disabled");
    }

    bool HasStyleSheetType(const dom::Element* element) noexcept
    {
        core::StringView type;
        if (!QueryAttribute(element, "type", type))
            return true;
        type = TrimHTTPWhitespace(type);
        // The whole trimmed value is compared, parameters included, so "text/css; charset=utf-8"
        // is not accepted here, although PreloadTypeMatches first reduces a type to its essence.
        return type.IsEmpty() || EqualsIgnoringAsciiCase(type, "text/css");
    }

    bool IsRunnableScriptType(const dom::Element* element) noexcept
    {
        core::StringView type;
        if (!QueryAttribute(element, "type", type))
            return true;
        type = TrimHTTPWhitespace(type);
        if (type.IsEmpty())
            return true;
        // "module" must be the entire value, unlike the two words searched for below, which may
        // stand anywhere in it.
        if (EqualsIgnoringAsciiCase(type, "module"))
            return true;
        // Case-insensitive search without building a lowered copy.
        auto containsFolded = [type](core::StringView word) {
            if (word.Length() > type.Length())
                return false;
            // The bound includes the last position where the word still fits. In
            // "text/javascript", 15 bytes long, the 10-byte "javascript" is tried at offsets 0 to
            // 5 and found at 5. Parameters after the type therefore do no harm.
            for (uint64_t i = 0; i + word.Length() <= type.Length(); ++i)
                if (EqualsIgnoringAsciiCase(core::StringView(type.Begin() + i, type.Begin() + i + word.Length()), word))
                    return true;
            return false;
        };
        return containsFolded("javascript") || containsFolded("ecmascript");
    }

    // Climbs from b towards the root instead of searching below a, so the cost depends on the
    // depth of b and not on the size of the subtree. A null on either side gives false.
    bool IsShadowIncludingInclusiveAncestor(const dom::Node* a, const dom::Node* b) noexcept
    {
        if (a == nullptr)
            return false;
        for (const dom::Node* node = b; node != nullptr;)
        {
            if (node == a)
                return true;
            // A shadow root has no parent, so the climb goes on at its host. Any other parentless
            // node ends the loop, which is why template contents do not count as lying below their
            // template.
            node = node->parent != nullptr ? node->parent : QueryShadowHostOf(node);
        }
        return false;
    }

    // ---- Attribute values ----------------------------------------------------------------------

    core::StringView TrimAttributeValue(core::StringView value) noexcept
    {
        const auto trimmed = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        const char* begin = value.Begin();
        const char* end = value.End();
        while (begin != end && trimmed(*begin))
            ++begin;
        // The check against begin stops this loop when the first one has consumed everything. An
        // all-whitespace value ends as an empty view into the original text, and no bytes are
        // copied.
        while (end != begin && trimmed(end[-1]))
            --end;
        return core::StringView(begin, end);
    }

    core::String LinkTarget(const dom::Element* element, const dom::Document* document)
    {
        core::StringView target;
        // Having the attribute is what counts, not its content: an empty "target" on the element
        // returns an empty string and hides any base element's target.
        if (QueryAttribute(element, "target", target))
            return core::String(TrimHTTPWhitespace(target));
        if (document != nullptr)
            for (const dom::Element* base : document->DescendantElementsNamed("base"))
                if (QueryAttribute(base, "target", target))
                    return core::String(TrimHTTPWhitespace(target));
        return core::String();
    }

    // Callers can tell "nothing to load" from "load an empty document" only by testing Begin for
    // null, because both views have length zero. Each return must keep that distinction.
    core::StringView FrameSourceURL(const dom::Element* element, bool wantSrcdoc) noexcept
    {
        core::StringView value;
        // This test comes before wantSrcdoc, so an object element is always read through "data"
        // whatever the caller asked for.
        if (QueryIsHTML(element, "object"))
        {
            if (!QueryAttribute(element, "data", value))
                return core::StringView();
            value = TrimHTTPWhitespace(value);
            return value.IsEmpty() ? core::StringView() : value;
        }
        if (wantSrcdoc)
        {
            if (!QueryAttribute(element, "srcdoc", value))
                return core::StringView();
            // An empty srcdoc is still a srcdoc: keep a non-null view.
            return value.Begin() != nullptr ? value : core::StringView("");
        }
        if (!QueryAttribute(element, "src", value))
            return core::StringView();
        value = TrimHTTPWhitespace(value);
        return value.IsEmpty() ? core::StringView() : value;
    }

    core::StringView PreloadDestination(const dom::Element* element) noexcept
    {
        // Checked first, so a link with both "modulepreload" and "preload" is a script whatever
        // its "as" says.
        if (HasRelToken(element, "modulepreload"))
            return "script";
        if (!HasRelToken(element, "preload"))
            return core::StringView();
        core::StringView as;
        // The result can be ignored: without the attribute the view stays empty and matches no
        // entry of the table.
        QueryAttribute(element, "as", as);
        as = TrimHTTPWhitespace(as);
        // The returned view is the table's own lower-case literal, not the attribute's text. It
        // outlives the element, and PreloadTypeMatches can compare it exactly even when the page
        // wrote "STYLE".
        static const char* const destinations[] = {"fetch", "font", "image", "json", "script", "style", "track"};
        for (const char* destination : destinations)
            if (EqualsIgnoringAsciiCase(as, destination))
                return destination;
        return core::StringView();
    }

    // A missing or empty type never rules a link out. The destination is compared case-sensitively
    // and is expected in the spelling PreloadDestination returns.
    bool PreloadTypeMatches(const dom::Element* element, core::StringView destination)
    {
        core::StringView type;
        if (!QueryAttribute(element, "type", type))
            return true;
        type = TrimHTTPWhitespace(type);
        if (type.IsEmpty() || HasRelToken(element, "modulepreload"))
            return true;
        const core::String essence = MimeType::ParseEssence(type);
        // This view points into the local string above, which must stay alive until the last
        // comparison.
        const core::StringView e = essence.View();
        if (destination.Equals("style"))
            return e.Equals("text/css");
        if (destination.Equals("image"))
            return e.Length() >= 6 && QueryStartsWith(e, "image/");
        if (destination.Equals("script"))
            return IsJavaScriptMIMEType(e);
        if (destination.Equals("font"))
            return e.Length() > 4 && (QueryStartsWith(e, "font/") || QueryStartsWith(e, "application/font-") ||
                                      QueryStartsWith(e, "application/x-font-"));
        // Destinations without a rule of their own, namely fetch, json and track, accept any type.
        return true;
    }

    bool IsJavaScriptMIMEType(core::StringView essence) noexcept
    {
        static const char* const types[] = {
            "application/ecmascript", "application/javascript", "application/x-ecmascript",
            "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
            "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
            "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript", "text/x-javascript",
        };
        // An exact match against the whole text, so the caller has to strip parameters and
        // surrounding whitespace first.
        for (const char* type : types)
            if (essence.Equals(type))
                return true;
        return false;
    }

    // For "data:image/png;base64,AAAA" the result is "image/png", for "data:,x" it is
    // "text/plain", and for "data:image/png" it is empty. The element is consulted only for other
    // URLs and may be null.
    core::String DeclaredPictureType(const dom::Element* element, core::StringView url)
    {
        if (fetchtext::StartsWithIgnoringAsciiCase(url, "data:"))
        {
            // Skips the five bytes of "data:", which the prefix test has shown to be present. The
            // type then ends at the first ";" or ",".
            const char* begin = url.Begin() + 5;
            const char* end = begin;
            while (end != url.End() && *end != ';' && *end != ',')
                ++end;
            // The comma is looked for from the start of the type again, since the scan above may
            // have stopped at a ";" well before it.
            bool hasComma = false;
            for (const char* p = begin; p != url.End(); ++p)
                if (*p == ',')
                {
                    hasComma = true;
                    break;
                }
            if (!hasComma)
                return core::String();
            const core::StringView declared = TrimHTTPWhitespace(core::StringView(begin, end));
            return declared.IsEmpty() ? core::String("text/plain") : core::String(declared);
        }
        core::StringView type;
        if (element == nullptr || !QueryAttribute(element, "type", type))
            return core::String();
        return core::String(TrimHTTPWhitespace(type));
    }

    // The policy is both input and output. It is not written when no matching meta exists, so the
    // caller must set the starting policy beforehand.
    void ReferrerPolicyFromMeta(const dom::Node* root, ReferrerPolicy& policy)
    {
        // Passing the root to NextInTree confines the walk to its subtree, and starting from its
        // successor leaves the root itself out.
        for (const dom::Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
        {
            if (!QueryIsHTML(node, "meta"))
                continue;
            const dom::Element* meta = static_cast<const dom::Element*>(node);
            core::StringView name;
            if (!QueryAttribute(meta, "name", name) || !EqualsIgnoringAsciiCase(name, "referrer"))
                continue;
            core::StringView content;
            QueryAttribute(meta, "content", content);
            ParseReferrerPolicy(content, policy);
        }
    }

    // Given type="text/css" href='a&amp;b' and the name href, the first round reads and skips the
    // type pair, and the second returns a&b. Each round needs a name, a quote of either kind and a
    // value; data ending before the opening quote gives false.
    bool ProcessingInstructionPseudoAttribute(core::StringView data, core::StringView name, core::String& value)
    {
        const char* p = data.Begin();
        const char* end = data.End();
        while (p != end)
        {
            while (p != end && (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' '))
                ++p;
            const char* nameBegin = p;
            while (p != end && *p != '=' && *p != ' ')
                ++p;
            if (p == end)
                return false;
            const core::StringView found(nameBegin, p);
            // Whatever stands between the name and the opening quote is skipped, so spaces around
            // "=" are accepted.
            while (p != end && *p != '"' && *p != '\'')
                ++p;
            if (p == end)
                return false;
            const char quote = *p++;
            const char* valueBegin = p;
            // Only the same kind of quote closes the value, so the other kind may appear inside
            // it. A value that is never closed extends to the end of the data.
            while (p != end && *p != quote)
                ++p;
            if (found.Equals(name))
            {
                value = DecodeCharacterReferences(core::StringView(valueBegin, p));
                return true;
            }
            // The pointer rests on the closing quote unless the data ran out; stepping past it
            // without this check would pass the end and the loop condition would never hold.
            if (p == end)
                return false;
            ++p;
        }
        return false;
    }

    // ---- Collections ---------------------------------------------------------------------------

    void CollectObjectElements(const dom::Node* root, core::Array<dom::Element*>& out)
    {
        for (const dom::Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
            if (QueryIsHTML(node, "object"))
                out.PushBack(const_cast<dom::Element*>(static_cast<const dom::Element*>(node)));
    }

    void CollectStyleAndLinkElements(const dom::Node* root, core::Array<dom::Element*>& out)
    {
        for (const dom::Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
        {
            if (node->nodeType != dom::ElementNodeType)
                continue;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            // The local name is compared directly rather than through QueryIsHTML, so an SVG
            // "style" is collected as well. Callers that want HTML only must filter.
            if (element->localName.View().Equals("style") || element->localName.View().Equals("link"))
                out.PushBack(const_cast<dom::Element*>(element));
        }
    }

    void CollectInTreeOrder(const dom::Node* root, const core::Array<dom::Element*>& set,
                            core::Array<dom::Element*>& out)
    {
        if (set.IsEmpty() || root == nullptr)
            return;
        // A hash set keeps a large member set from making the walk quadratic.
        core::HashSet<const dom::Element*> members;
        // Duplicates in the input collapse here, so an element listed twice is still reported
        // once, when the walk reaches it. Members outside the root's tree are never reached and
        // drop out.
        for (dom::Element* element : set)
            members.TryInsert(static_cast<const dom::Element*>(element));
        // Pre-order with an explicit stack, any depth: a node's shadow root is
        // visited right after it, before its children.
        core::Array<const dom::Node*> stack;
        stack.PushBack(root);
        while (!stack.IsEmpty())
        {
            const dom::Node* node = stack[stack.Count() - 1];
            stack.RemoveAt(stack.Count() - 1);
            if (node->nodeType == dom::ElementNodeType)
            {
                const dom::Element* element = static_cast<const dom::Element*>(node);
                if (members.Contains(element))
                    out.PushBack(const_cast<dom::Element*>(element));
                // Children are pushed last to first so that the first child is popped first. The
                // countdown tests before decrementing, which keeps the unsigned index from
                // wrapping when there are no children.
                for (uint64_t i = node->children.Count(); i-- > 0;)
                    stack.PushBack(node->children[i].Get());
                // Pushed after the children and therefore popped before them. A host with children
                // A and B and shadow root S pushes B, A, S, so the whole of S is walked before A.
                if (element->shadowRoot)
                    stack.PushBack(element->shadowRoot.Get());
                continue;
            }
            // Documents, fragments and shadow roots themselves arrive here: they have children to
            // visit but cannot be members or hosts.
            for (uint64_t i = node->children.Count(); i-- > 0;)
                stack.PushBack(node->children[i].Get());
        }
    }

    // ---- Addresses, text and policies ----------------------------------------------------------

    bool IsAboutAddress(core::StringView address, core::StringView path) noexcept
    {
        constexpr core::StringView scheme("about:");
        // The length test guards the fixed-size view built below. For the path "blank" an address
        // needs at least 6 + 5 = 11 bytes.
        if (address.Length() < scheme.Length() + path.Length() ||
            !fetchtext::StartsWithIgnoringAsciiCase(address, scheme))
            return false;
        const char* at = address.Begin() + scheme.Length();
        if (!core::StringView(at, at + path.Length()).Equals(path))
            return false;
        at += path.Length();
        // What follows the path decides: "about:blank#x" matches and "about:blankx" does not. The
        // path itself is compared case-sensitively.
        return at == address.End() || *at == '?' || *at == '#';
    }

    core::String AnsweredDocumentURL(core::StringView requested, core::StringView answered)
    {
        if (answered.IsEmpty())
            return core::String(requested);
        core::String address(answered);
        const char* fragment = requested.Begin();
        while (fragment != requested.End() && *fragment != '#')
            ++fragment;
        bool answeredHasFragment = false;
        for (const char c : answered)
            answeredHasFragment = answeredHasFragment || c == '#';
        // The fragment is carried over with its "#": requested "page#top" and answered "other"
        // give "other#top", while an answer of "other#x" stays as it is.
        if (fragment != requested.End() && !answeredHasFragment)
            address.AppendView(core::StringView(fragment, requested.End()));
        return address;
    }

    bool IsSameOriginWithPage(Page* page, core::StringView url)
    {
        if (page == nullptr)
            return false;
        const core::String origin = page->SerializedOrigin();
        URL parsed;
        // The page's own origin has to be ruled out when it is "null", or a URL with an opaque
        // origin would compare equal to it below.
        if (origin.View().Equals("null") || !URL::Parse(url, nullptr, &parsed))
            return false;
        return parsed.SerializeOrigin().View().Equals(origin.View());
    }

    bool KeepsWindowName(core::StringView from, core::StringView to)
    {
        // Only this exact spelling passes at once; "about:blank" with a fragment goes on to the
        // origin comparison.
        if (from.IsEmpty() || from == core::StringView("about:blank"))
            return true;
        URL parsed;
        if (!URL::Parse(from, nullptr, &parsed))
            return false;
        const core::String origin = parsed.SerializeOrigin();
        return origin.View() != core::StringView("null") && IsSameOrigin(to, origin.View());
    }

    bool IsNavigableScheme(core::StringView url)
    {
        URL parsed;
        // True for an unparsable URL says only that no scheme is refused, so callers still have to
        // cope with the URL failing to parse.
        if (!URL::Parse(url, nullptr, &parsed))
            return true;
        static const char* const schemes[] = {"about", "blob", "data", "file", "http", "https"};
        for (const char* scheme : schemes)
            if (parsed.scheme.View().Equals(scheme))
                return true;
        return false;
    }

    // Works on bytes, not characters: a space becomes "%20" and the two UTF-8 bytes C3 A9 become
    // "%C3%A9". "%" is escaped too, so encoding a result again changes it.
    core::String PercentEncode(core::StringView bytes)
    {
        static const char hex[] = "0123456789ABCDEF";
        core::String out;
        for (char c : bytes)
        {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '_' || c == '~';
            if (keep)
            {
                dom::AppendByte(out, c);
                continue;
            }
            // Plain char may be signed, and shifting a negative value would give a negative table
            // index. As unsigned, E9 splits into 14 and 9, giving "%E9".
            const uint8_t byte = static_cast<uint8_t>(c);
            const char escape[3] = {'%', hex[byte >> 4], hex[byte & 15]};
            dom::AppendGrowing(out, core::StringView(escape, escape + 3));
        }
        return out;
    }

    // The tokens are views into the given text, which must outlive the returned array.
    core::Array<core::StringView> SplitOnASCIIWhitespace(core::StringView text)
    {
        core::Array<core::StringView> tokens;
        dom::SplitAtAsciiWhitespace(text, tokens);
        return tokens;
    }

    // Reads the attribute one ";"-separated directive at a time, and the first directive naming
    // the feature decides. For "camera 'self'; geolocation" and the feature geolocation, the
    // second directive has no allowlist, so only the frame's source origin is allowed.
    AllowAttributeResult AllowAttributeDecision(core::StringView allow, core::StringView feature,
                                                core::StringView origin, core::StringView selfOrigin,
                                                core::StringView srcOrigin)
    {
        const bool networkFeature = feature.Equals("local-network") || feature.Equals("loopback-network");
        const char* p = allow.Begin();
        const char* end = allow.End();
        while (true)
        {
            const char* start = p;
            while (p != end && *p != ';')
                ++p;
            const core::Array<core::StringView> tokens = SplitOnASCIIWhitespace(core::StringView(start, p));
            // The emptiness test protects tokens[0], since stray semicolons and blank stretches
            // yield directives without tokens.
            if (!tokens.IsEmpty() &&
                (tokens[0].Equals(feature) || (networkFeature && tokens[0].Equals("local-network-access"))))
            {
                AllowAttributeResult result;
                result.present = true;
                if (tokens.Count() == 1)
                {
                    // srcOrigin may be "null" as well, so equality alone would let one opaque
                    // origin stand for another.
                    result.allowed = !origin.Equals("null") && origin.Equals(srcOrigin);
                    return result;
                }
                for (uint64_t i = 1; i < tokens.Count(); ++i)
                    if (AllowTokenAllowsOrigin(tokens[i], origin, selfOrigin, srcOrigin))
                    {
                        result.allowed = true;
                        break;
                    }
                // When no listed token matches, the result is present but not allowed, which
                // callers can tell apart from the attribute not naming the feature at all.
                return result;
            }
            // Tested after the directive was evaluated, so the last one counts without a trailing
            // ";".
            if (p == end)
                break;
            ++p;
        }
        return AllowAttributeResult();
    }

    core::String DecodeDocumentText(core::StringView bytes, core::StringView label, core::StringView fallback,
                                    core::String& encodingName)
    {
        core::StringView chosen;
        if (!QueryEncodingNameForLabel(label, chosen))
        {
            // The prescan runs only when the label names no known encoding, so a usable label
            // always wins over what the document says about itself. The fallback is tried only if
            // the prescan fails too.
            const core::String prescanned = HtmlEncodingPrescan(bytes.Data(), bytes.Length());
            if (QueryEncodingNameForLabel(prescanned.View(), chosen))
            {
                // A document that says it is UTF-16 in ASCII bytes cannot be UTF-16.
                if (QueryStartsWith(chosen, "utf-16"))
                    chosen = "utf-8";
            }
            else if (!QueryEncodingNameForLabel(fallback, chosen))
                chosen = "utf-8";
        }
        encoding::Encoding decodeWith = encoding::Encoding::UTF8;
        // Turns the chosen name back into the value the decoder needs. If that lookup fails, both
        // are reset together so that the reported name and the decoding choice agree.
        if (!encoding::EncodingFromLabel(chosen, decodeWith))
        {
            chosen = "utf-8";
            decodeWith = encoding::Encoding::UTF8;
        }
        core::String text;
        encoding::Encoding used;
        encoding::DecodeToUTF8(bytes.Data(), bytes.Length(), decodeWith, text, used);
        // Reports the choice made above, not the encoding the decoder stored in "used", so the two
        // can differ when a byte-order mark is present.
        encodingName = core::String(chosen);
        return text;
    }
}
