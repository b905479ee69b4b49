#pragma once

// Small questions the page controller asks of elements, attributes and
// addresses before it fetches, styles or navigates anything: hyperlinks and
// their targets, active style-sheet links, preload destinations and types,
// runnable script types, frame sources, meta referrer policies, xml-stylesheet
// pseudo-attributes, the iframe "allow" attribute, navigable schemes and the
// decoding of a document's bytes. Every answer comes from one place here so
// that all callers agree.
//
// The functions keep no state and report no errors: a missing attribute, an
// unparsable URL or an unknown label is an ordinary input with its own
// answer. Only core::OutOfMemory passes through the functions that build
// strings or arrays. They read the tree of the calling thread without locks.
//
// Two whitespace sets: values are trimmed of tab, line feed, vertical tab,
// carriage return and space (form feed stays); token lists split on tab,
// line feed, form feed, carriage return and space (vertical tab stays).

#include "browser/net/ReferrerPolicy.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Node;
    class Element;
    class Document;
}

namespace browser
{
    class Page;

    // ---- Element predicates --------------------------------------------------------------------

    // An HTML "a" or "area" with an "href" attribute (empty included).
    bool IsHyperlink(const dom::Element* element) noexcept;
    // An HTML "iframe" with a "srcdoc" attribute.
    bool IsSrcdocIFrame(const dom::Node* node) noexcept;
    // Whether the "rel" attribute holds the token (ASCII case-insensitive).
    bool HasRelToken(const dom::Element* element, core::StringView token) noexcept;
    // A "stylesheet" link that is not disabled; an "alternate" one counts
    // only once its "disabled" attribute was removed.
    bool IsActiveStyleSheetLink(const dom::Element* element) noexcept;
    // No "type", an empty one after trimming, or "text/css" in any case.
    bool HasStyleSheetType(const dom::Element* element) noexcept;
    // No "type", or one that is empty, "module", or names JavaScript or
    // ECMAScript anywhere.
    bool IsRunnableScriptType(const dom::Element* element) noexcept;
    // Whether b is a or lies below it, the shadow trees of a's subtree included.
    bool IsShadowIncludingInclusiveAncestor(const dom::Node* a, const dom::Node* b) noexcept;

    // ---- Attribute values ----------------------------------------------------------------------

    // The value without leading and trailing tab, line feed, vertical tab, carriage return and space.
    core::StringView TrimAttributeValue(core::StringView value) noexcept;

    // The element's "target" trimmed; without one, that of the document's
    // first "base" element that has one; otherwise empty.
    core::String LinkTarget(const dom::Element* element, const dom::Document* document);
    // What a frame element loads: an object's trimmed "data", the "srcdoc" as
    // stored when asked for, or the trimmed "src". A view without data (null
    // Begin) when there is none or nothing is left after trimming.
    core::StringView FrameSourceURL(const dom::Element* element, bool wantSrcdoc) noexcept;
    // "script" for "modulepreload"; the "as" destination of a "preload" among
    // fetch, font, image, json, script, style and track; otherwise a null view.
    core::StringView PreloadDestination(const dom::Element* element) noexcept;
    // Whether the link's "type" suits the destination.
    bool PreloadTypeMatches(const dom::Element* element, core::StringView destination);
    // One of the sixteen JavaScript MIME type essences (already lower case).
    bool IsJavaScriptMIMEType(core::StringView essence) noexcept;
    // The type a "data:" URL declares ("text/plain" when it declares none,
    // empty without a ","), otherwise the element's trimmed "type".
    core::String DeclaredPictureType(const dom::Element* element, core::StringView url);
    // Applies, in tree order, every HTML meta element named "referrer" below
    // the root: the last valid token wins; unknown tokens change nothing.
    void ReferrerPolicyFromMeta(const dom::Node* root, ReferrerPolicy& policy);
    // The first pseudo-attribute of the name (case-sensitive) in an
    // xml-stylesheet processing instruction's data, its character references
    // decoded. False, with value untouched, when there is none.
    bool ProcessingInstructionPseudoAttribute(core::StringView data, core::StringView name, core::String& value);

    // ---- Collections ---------------------------------------------------------------------------

    // HTML "object" elements below the root in tree order; shadow trees are not entered.
    void CollectObjectElements(const dom::Node* root, core::Array<dom::Element*>& out);
    // Elements of any namespace named "style" or "link" below the root in tree order; shadow
    // trees are not entered.
    void CollectStyleAndLinkElements(const dom::Node* root, core::Array<dom::Element*>& out);
    // The members of the set that lie in the root's tree, each once, in shadow-including tree order.
    void CollectInTreeOrder(const dom::Node* root, const core::Array<dom::Element*>& set,
                            core::Array<dom::Element*>& out);

    // ---- Addresses, text and policies ----------------------------------------------------------

    // Whether the URL has the origin of the page (Page::SerializedOrigin). False when the URL
    // does not parse or the page's origin is opaque.
    bool IsSameOriginWithPage(Page* page, core::StringView url);
    // Whether the address is "about:" (the scheme in any ASCII case) and the path, followed by
    // nothing, a query or a fragment.
    bool IsAboutAddress(core::StringView address, core::StringView path) noexcept;
    // The address of a fetched document (a frame's or an object's): the one that answered, after
    // any redirect, with the requested address's fragment where it has none (a fetch's address
    // never carries one); the requested address when the loader told no other.
    core::String AnsweredDocumentURL(core::StringView requested, core::StringView answered);
    // Whether a top page's window name stays when it moves from the document at the first
    // address to one at the second: when the first is empty or "about:blank", or the two are of
    // one origin (an opaque origin is of no other document's).
    bool KeepsWindowName(core::StringView from, core::StringView to);
    // Whether frames and forms may navigate to the URL: true when it does not
    // parse, else only for about, blob, data, file, http and https.
    bool IsNavigableScheme(core::StringView url);
    // Letters, digits and "-", ".", "_", "~" kept; every other byte as "%XX".
    core::String PercentEncode(core::StringView bytes);
    // The runs of bytes between tab, line feed, form feed, carriage return and space.
    core::Array<core::StringView> SplitOnASCIIWhitespace(core::StringView text);

    // Whether an "allow" attribute names the feature, and whether it allows the origin.
    struct AllowAttributeResult
    {
        bool present = false;
        bool allowed = false;
    };
    // Evaluates an iframe "allow" attribute for a feature and the origin asked
    // about (serialised origins; "null" is opaque). "local-network" and
    // "loopback-network" also match a "local-network-access" directive.
    AllowAttributeResult AllowAttributeDecision(core::StringView allow, core::StringView feature,
                                                core::StringView origin, core::StringView selfOrigin,
                                                core::StringView srcOrigin);

    // Decodes a document's bytes into UTF-8: the label's encoding, else the
    // meta prescan's (UTF-16 read as UTF-8), else the fallback's, else UTF-8;
    // a byte-order mark overrides the choice for decoding only. encodingName
    // receives the chosen encoding's name.
    core::String DecodeDocumentText(core::StringView bytes, core::StringView label, core::StringView fallback,
                                    core::String& encodingName);
}
