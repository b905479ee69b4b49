// URL-valued attributes as script reads them, and the hyperlink members of anchors and areas:
// href whole and in parts, parsed again from the "href" attribute on every access.

#include "browser/scripting/html/HTMLElementBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace hyperlink_impl
    {
        namespace
        {
            constexpr uint8_t HyperlinkAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // The part codes carried as the accessors' data words: URL::Component values.
            struct HyperlinkPart
            {
                const char* name;
                URL::Component component;
            };
            // Static storage matters here: DefineHyperlinkMembers hands the address of each entry
            // to its accessor as the data word, and PartGetter and PartSetter read through it on
            // later calls.
            const HyperlinkPart HyperlinkParts[] = {
                {"protocol", URL::Component::Protocol}, {"username", URL::Component::Username},
                {"password", URL::Component::Password}, {"host", URL::Component::Host},
                {"hostname", URL::Component::Hostname}, {"port", URL::Component::Port},
                {"pathname", URL::Component::Pathname}, {"search", URL::Component::Search},
                {"hash", URL::Component::Hash},
            };
            // Kept out of the table because the loop over the table gives each entry a setter,
            // while origin gets a getter only.
            const HyperlinkPart OriginPart = {"origin", URL::Component::Origin};

            // The vertical tab is in the set and the form feed is not, so a form feed at either
            // end of a value is kept.
            bool IsURLStripWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            // Returns a view into the caller's text, not a copy, so it must not outlive that text.
            // Inner whitespace stays: " a b\n" becomes "a b". Text made only of whitespace ends as
            // an empty view, because the second loop stops where the first one did.
            core::StringView StripURLWhitespace(core::StringView text) noexcept
            {
                const char* begin = text.Begin();
                const char* end = text.End();
                while (begin != end && IsURLStripWhitespace(*begin))
                    ++begin;
                while (end != begin && IsURLStripWhitespace(end[-1]))
                    --end;
                return core::StringView(begin, end);
            }

            // The window whose page shows the element's tree, else the calling one.
            ScriptWindow* WindowShowing(const javascript::CallContext& context, dom::Element* element)
            {
                ScriptEngine& engine = EngineOfRuntime(context.runtime);
                if (ScriptWindow* window = engine.WindowOfDocument(dom::ConnectedDocument(element)))
                    return window;
                // A detached element, or one in a document without a window, falls back to the
                // caller's window. The result is therefore never null, and ParseURLAttribute
                // relies on that when it reads window->page unchecked.
                return &CurrentWindowOrThrow(context);
            }

            core::String ResolveAgainstPage(ScriptWindow* window, core::StringView text)
            {
                if (window == nullptr || window->page == nullptr)
                    return core::String(text);
                return window->page->ResolveURL(text);
            }

            // Answers in three steps: the parsed and serialised URL, an empty string when the
            // attribute is absent, and otherwise a fallback for text that does not parse. It also
            // serves as toString, so both give the same text.
            void HrefGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                URL url;
                if (ParseURLAttribute(*context, element, "href", &url))
                {
                    const core::String text = url.Serialize();
                    *out = StringValue(context->runtime, text.View());
                    return;
                }
                const core::StringView value = element->GetAttribute("href");
                // A null start marks an absent attribute, as opposed to one that is present but
                // empty.
                if (value.Begin() == nullptr)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                ScriptWindow* window = engine.WindowOfDocument(dom::ConnectedDocument(element));
                URL base;
                // With a base that parses, the text itself is at fault and script gets it back
                // unchanged, whitespace included. Only a page whose own base does not parse goes
                // on to the page's looser resolution below.
                if (window == nullptr || window->page == nullptr ||
                    URL::Parse(window->page->ResolveURL(core::StringView()).View(), nullptr, &base))
                {
                    *out = StringValue(context->runtime, value);
                    return;
                }
                const core::String resolved = ResolveAgainstPage(window, StripURLWhitespace(value));
                *out = StringValue(context->runtime, resolved.View());
            }

            void HrefSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The conversion comes before the element is unwrapped, and it can run script
                // through an object's own toString.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElement(*context);
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "href", text.View());
                *out = javascript::Value();
            }

            // Shared by the nine parts and origin; the data word tells which one is read. Without
            // a parsable href, protocol reads as ":" and the others as an empty string.
            void PartGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const HyperlinkPart& part = *static_cast<const HyperlinkPart*>(context->data);
                URL url;
                if (!ParseURLAttribute(*context, element, "href", &url))
                {
                    *out = StringValue(context->runtime,
                                       part.component == URL::Component::Protocol ? ":" : core::StringView());
                    return;
                }
                const core::String text = url.GetComponent(part.component);
                *out = StringValue(context->runtime, text.View());
            }

            // Changes one part by parsing the whole href, replacing the component and writing the
            // serialised URL back. The attribute therefore ends up absolute and normalised even
            // where it held a relative path before.
            void PartSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const HyperlinkPart& part = *static_cast<const HyperlinkPart*>(context->data);
                // The conversion may run script that changes href, so it has to come before the
                // parse; otherwise the write below would restore a stale URL.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                *out = javascript::Value();
                URL url;
                // An absent or unparsable href is left untouched, so setting a part never creates
                // the attribute.
                if (!ParseURLAttribute(*context, element, "href", &url))
                    return;
                url.SetComponent(part.component, text.View());
                const core::String href = url.Serialize();
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "href", href.View());
            }
        }
    }

    // Returns false both for a missing attribute and for text that does not parse; a caller that
    // must tell them apart looks at the attribute itself, as HrefGetter and GetURLAttribute do.
    bool ParseURLAttribute(const javascript::CallContext& context, dom::Element* element, core::StringView name,
                           URL* out)
    {
        using namespace hyperlink_impl;
        const dom::Attribute* attribute = FindByLocalName(element, name);
        if (attribute == nullptr)
            return false;
        ScriptWindow* window = WindowShowing(context, element);
        URL base;
        // Resolving empty text yields the page's base URL. If there is no page, or that text does
        // not parse, the attribute is parsed without a base, and then only an absolute URL can
        // succeed.
        const bool hasBase = window->page != nullptr &&
                             URL::Parse(window->page->ResolveURL(core::StringView()).View(), nullptr, &base);
        return URL::Parse(attribute->value.View(), hasBase ? &base : nullptr, out);
    }

    // Unlike HrefGetter, unparsable text goes through the page's resolution whether or not the
    // base parses, and the window may be the caller's. An absent attribute gives an empty string.
    core::String GetURLAttribute(const javascript::CallContext& context, dom::Element* element, core::StringView name)
    {
        using namespace hyperlink_impl;
        const dom::Attribute* attribute = FindByLocalName(element, name);
        if (attribute == nullptr)
            return core::String();
        URL url;
        if (ParseURLAttribute(context, element, name, &url))
            return url.Serialize();
        return ResolveAgainstPage(WindowShowing(context, element), StripURLWhitespace(attribute->value.View()));
    }

    // Called with the prototype that is to carry the members; a null one is skipped. The setters
    // are wrapped in WithCEReactions because they write the href attribute, which custom elements
    // may observe.
    void DefineHyperlinkMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace hyperlink_impl;
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "href", &HrefGetter, &WithCEReactions<&HrefSetter>,
                                      HyperlinkAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "origin", &PartGetter, nullptr, HyperlinkAccessorAttributes,
                                      const_cast<HyperlinkPart*>(&OriginPart));
        for (const HyperlinkPart& part : HyperlinkParts)
            runtime->DefineNativeAccessor(prototype, part.name, &PartGetter, &WithCEReactions<&PartSetter>,
                                          HyperlinkAccessorAttributes, const_cast<HyperlinkPart*>(&part));
        DefineMethod(runtime, prototype, "toString", &HrefGetter, 0);
    }
}
