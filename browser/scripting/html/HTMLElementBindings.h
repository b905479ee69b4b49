#pragma once

// The members every HTML element shares beyond plain reflection (innerText, outerText, translate,
// draggable, spellcheck, contentEditable, isContentEditable, popover), the members of single
// element interfaces (script text, async and supports, title and anchor text, relList, blocking,
// a dialog's returnValue), the hyperlink members of anchors and areas, the URL-valued attribute
// reading every binding shares, and the table-driven reflected content attributes.
//
// Every member checks its receiver first (TypeError "Illegal invocation" for anything that is no
// wrapper of an HTML-namespace element), except the setters that convert their value before, as
// each says. Conversions throw what ToString and ToNumber throw, before anything changes; the
// named refusals are DOMExceptions (SyntaxError, IndexSizeError, NoModificationAllowedError).
// Everything runs on the thread of the window's runtime; nothing is locked.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser
{
    class URL;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The element of the receiver when it is a node wrapper of an element in the HTML namespace;
    // otherwise TypeError "Illegal invocation".
    dom::Element* UnwrapHTMLElement(const javascript::CallContext& context);

    // Replaces every child of the node with one Text node of the text (none for empty text), as
    // one childList record, and marks the node's window for a rendering update.
    void ReplaceAllWithText(ScriptEngine& engine, dom::Node* node, core::StringView text);

    // The last step of every attribute change made for script: a details element whose "open"
    // attribute came or went queues its toggle event, and one that opened closes the other open
    // details elements of its name group in its tree (each of those queuing its own toggle).
    void DetailsOpenChanged(ScriptEngine& engine, dom::Element* element, core::StringView name, bool hadAttribute);

    // The rendered-text approximation of the element's children, from the tree alone (no layout):
    // blocks and paragraphs make line breaks, table cells tabs, whitespace collapses outside pre,
    // hidden, script-like and foreign subtrees are left out. Iterative: any depth is fine.
    core::String CollectInnerText(const dom::Element* element);

    // Parses the URL-valued attribute against the document base URL of the element's window; false
    // when the attribute is absent or does not parse.
    bool ParseURLAttribute(const javascript::CallContext& context, dom::Element* element, core::StringView name,
                           URL* out);
    // The URL-valued attribute as script reads it: empty when absent, the serialised URL when it
    // parses, else the page's textual resolution of the value stripped of ASCII whitespace.
    core::String GetURLAttribute(const javascript::CallContext& context, dom::Element* element, core::StringView name);

    // href, origin, the URL parts and toString on the prototype of HTMLAnchorElement or
    // HTMLAreaElement.
    void DefineHyperlinkMembers(javascript::Runtime* runtime, javascript::Object* prototype);

    // The conversion rule of one reflected attribute.
    enum class ReflectionKind : uint8_t
    {
        String,
        StringNullAsEmpty,
        Boolean,
        URL,
        Long,
        NonNegativeLong,
        UnsignedLong,
        PositiveUnsignedLong,
        ClampedUnsignedLong,
        CORSSetting,
        Enumerated,
    };

    // One row of the reflected attribute table (tables/reflected-attributes.txt).
    struct ReflectedAttribute
    {
        const char* idlName;
        const char* contentName;
        ReflectionKind kind;
        // The numeric kinds' value for an absent or unparsable attribute.
        double defaultValue;
        // Enumerated: the keywords in lower case, separated by spaces; the value of an absent
        // attribute; the value of one that matches no keyword (null: the missing one).
        const char* keywords;
        const char* missingDefault;
        const char* invalidDefault;
        // ClampedUnsignedLong bounds.
        double minimum;
        double maximum;
    };

    // The generic accessor bodies; the row is the data word of the called native function.
    void GetReflectedContentAttribute(javascript::Value* out, javascript::CallContext* context);
    void SetReflectedContentAttribute(javascript::Value* out, javascript::CallContext* context);
    // Defines every row of the table on its interface's prototype in the window.
    void DefineReflectedAttributes(javascript::Runtime* runtime, ScriptWindow& window);

    // The HTML rules for parsing an integer: leading ASCII whitespace, one sign, a run of digits;
    // false when no digit follows. Values beyond 99999999999 stop growing.
    bool ParseHTMLInteger(core::StringView text, int64_t* out) noexcept;

    // The reflected attributes first, then the members above and the hyperlink members, on the
    // window's prototypes (windows only).
    void DefineHTMLElementBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // showPopover, hidePopover and togglePopover of HTMLElement and show, showModal, close and
    // requestClose of HTMLDialogElement, over the page's popover and dialog steps. Refusals:
    // NotSupportedError for an element without a popover attribute, InvalidStateError for a
    // disconnected popover or modal dialog and for dialogs opened the other way, TypeError for a
    // source option that is no HTML element.
    void DefinePopoverBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
