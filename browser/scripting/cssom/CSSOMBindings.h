#pragma once

// The CSS object model for page scripts: style sheets and their rules (StyleSheet, CSSStyleSheet
// with its constructor, replace and replaceSync, the twelve rule interfaces), the live lists
// (StyleSheetList, CSSRuleList, MediaList), adoptedStyleSheets, the sheet members of style and
// link elements, and CSSStyleDeclaration (inline, rule and computed) with element.style,
// getComputedStyle, Document.defaultView and the CSS namespace (escape, supports).
//
// Every native sheet, rule, rule list, media text and rule declaration block has exactly one
// wrapper, kept in the script engine's CSSOM wrapper table under (address, kind) until the runtime
// goes. Every change made through these interfaces marks the owning window for a rendering update
// and tells the page which rules changed, so the page restyles and redraws; inline style writes go
// to the element's "style" attribute with their mutation record.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError "Illegal invocation" for a
// wrong receiver, "Illegal constructor", the argument-count message, and DOMExceptions by name
// (SyntaxError, IndexSizeError, HierarchyRequestError, InvalidStateError, NotAllowedError,
// NoModificationAllowedError, SecurityError) with the messages of each member. Invalid values,
// selectors and declarations are ignored silently. Allocation raises core::OutOfMemory. Window
// globals only, on the window's thread; nothing is locked.

#include "browser/css/Declaration.h"
#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::dom
{
    class Document;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The kinds of native object the CSSOM wrapper table is keyed by, with their address.
    enum class CSSOMWrapperKind : uint8_t
    {
        Sheet = 1,
        Rule = 2,
        RuleList = 3,
        MediaList = 4,
        Declarations = 5,
    };

    // CSSStyleDeclaration, element.style (HTMLElement and SVGElement), getComputedStyle and
    // Document.defaultView.
    void DefineStyleDeclarationBindings(javascript::Runtime* runtime, ScriptWindow& window);
    // The CSS namespace object on the window global.
    void DefineCSSNamespace(javascript::Runtime* runtime, ScriptWindow& window);
    // The sheet, rule and list interfaces, styleSheets, adoptedStyleSheets and the sheet members of
    // style and link elements.
    void DefineCSSOMBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // The CSSStyleSheet constructor (the interface object's behaviour): a new empty constructed
    // sheet of the current window's document.
    void ConstructCSSStyleSheet(javascript::Value* out, javascript::CallContext* context);

    // After adoptNode moved a subtree to the new document: the adoptedStyleSheets of every shadow
    // root in it keep only the sheets constructed in that document. Nothing is notified.
    void PruneAdoptedSheets(ScriptEngine& engine, dom::Node* node, dom::Document* newDocument);

    // A new declaration object of a rule's block owned by the rule wrapper (CSSStyleRule or
    // CSSNestedDeclarations).
    javascript::Value NewRuleStyleDeclaration(javascript::Runtime* runtime, javascript::Object* prototype,
                                              const javascript::Value& ruleWrapper);
    // A rule's declaration block as cssText writes it: invalid declarations of known properties
    // dropped, shorthands expanded, then serialised.
    void SerializeStyleDeclarations(core::String& out, const core::Array<css::Declaration>& declarations);

    // Services of the rule wrappers for rule declarations: the rule of a style or
    // nested-declarations rule wrapper (null for any other value; its declarations change only
    // through the style declaration's store, which raises their revision), and the notification
    // after they changed (the sheet's version raised, the page told). usedContainers: whether the
    // declarations before the change used containers (css::DeclarationsUseContainers).
    css::Rule* DeclarationRuleOf(const javascript::Value& ruleWrapper) noexcept;
    void RuleDeclarationsChanged(const javascript::Value& ruleWrapper, bool usedContainers);
}
