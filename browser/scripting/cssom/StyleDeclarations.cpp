/*
 * Gives scripts the style object of an element, of a style rule and of getComputedStyle, and the
 * global CSS object. One wrapper class serves all three kinds: it reads from its owner and keeps
 * the last reading until the owner's text or revision changes. Reads of stored styles search that
 * reading, while computed ones update layout where needed and ask the page. Writes check and
 * normalise the value, put it in the list and store that in the rule or, serialised, in the style
 * attribute. Results that depend on text alone are shared by all threads in tables behind mutexes,
 * which are released before styles are probed or attributes set.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/cssom/CSSOMBindings.h"

#include "browser/Page.h"
#include "browser/css/ComponentValue.h"
#include "browser/css/ComputedProperty.h"
#include "browser/css/CssText.h"
#include "browser/css/DeclarationList.h"
#include "browser/css/PropertyRegistry.h"
#include "browser/css/PropertySyntax.h"
#include "browser/css/Shorthands.h"
#include "browser/css/StyleSheet.h"
#include "browser/css/Supports.h"
#include "browser/css/TokenSerialize.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/LayoutBox.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "core/ThreadOwned.h"

#include <cmath>
#include <mutex>

namespace browser::scripting
{
    namespace declaration_impl
    {
        namespace
        {
            // These four numbers select prototypes through the interface table and have to agree
            // with it; a wrong one would put the accessors on another interface.
            constexpr uint32_t CSSStyleDeclarationInterface = 16;
            constexpr uint32_t DocumentInterface = 12;
            constexpr uint32_t HTMLElementInterface = 10;
            constexpr uint32_t SVGElementInterface = 155;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            const uint8_t StyleDeclarationClassTag = 0;

            // The dashed names that get accessors on CSSStyleDeclaration.prototype, in install order.
            const char* const StylePropertyNames[] = {
                "accent-color", "align-content", "align-items", "align-self", "appearance", "aspect-ratio",
                "backface-visibility", "background", "background-attachment", "background-blend-mode",
                "background-clip", "background-color", "background-image", "background-origin",
                "background-position", "background-position-x", "background-position-y", "background-repeat",
                "background-size", "block-size", "border", "border-block", "border-block-color",
                "border-block-end", "border-block-end-color", "border-block-end-style", "border-block-end-width",
                "border-block-start", "border-block-start-color", "border-block-start-style",
                "border-block-start-width", "border-block-style", "border-block-width", "border-bottom",
                "border-bottom-color", "border-bottom-left-radius", "border-bottom-right-radius",
                "border-bottom-style", "border-bottom-width", "border-collapse", "border-color", "border-image",
                "border-image-outset", "border-image-repeat", "border-image-slice", "border-image-source",
                "border-image-width", "border-inline", "border-inline-color", "border-inline-end",
                "border-inline-end-color", "border-inline-end-style", "border-inline-end-width",
                "border-inline-start", "border-inline-start-color", "border-inline-start-style",
                "border-inline-start-width", "border-inline-style", "border-inline-width", "border-left",
                "border-left-color", "border-left-style", "border-left-width", "border-radius", "border-right",
                "border-right-color", "border-right-style", "border-right-width", "border-spacing",
                "border-start-end-radius", "border-start-start-radius", "border-end-end-radius",
                "border-end-start-radius", "border-style", "border-top", "border-top-color",
                "border-top-left-radius", "border-top-right-radius", "border-top-style", "border-top-width",
                "border-width", "bottom", "box-decoration-break", "box-shadow", "box-sizing", "caption-side",
                "caret-color", "clear", "clip", "color", "column-gap", "contain", "container", "container-name",
                "container-type", "content", "counter-increment", "counter-reset", "counter-set", "cursor",
                "direction", "display", "empty-cells", "filter", "flex", "flex-basis", "flex-direction",
                "flex-flow", "flex-grow", "flex-shrink", "flex-wrap", "float", "font", "font-family", "font-size",
                "font-style", "font-variant", "font-weight", "gap", "grid", "grid-area", "grid-auto-columns",
                "grid-auto-flow", "grid-auto-rows", "grid-column", "grid-column-end", "grid-column-start",
                "grid-row", "grid-row-end", "grid-row-start", "grid-template", "grid-template-areas",
                "grid-template-columns", "grid-template-rows", "height", "inline-size", "inset", "inset-block",
                "inset-block-end", "inset-block-start", "inset-inline", "inset-inline-end", "inset-inline-start",
                "isolation", "justify-content", "justify-items", "justify-self", "left", "letter-spacing",
                "line-height", "list-style", "list-style-image", "list-style-position", "list-style-type",
                "margin", "margin-block", "margin-block-end", "margin-block-start", "margin-bottom",
                "margin-inline", "margin-inline-end", "margin-inline-start", "margin-left", "margin-right",
                "margin-top", "max-block-size", "max-height", "max-inline-size", "max-width", "min-block-size",
                "min-height", "min-inline-size", "min-width", "mix-blend-mode", "object-fit", "object-position",
                "opacity", "order", "outline", "outline-color", "outline-offset", "outline-style",
                "outline-width", "overflow", "overflow-x", "overflow-y", "overlay", "padding", "padding-block",
                "padding-block-end", "padding-block-start", "padding-bottom", "padding-inline",
                "padding-inline-end", "padding-inline-start", "padding-left", "padding-right", "padding-top",
                "perspective", "perspective-origin", "place-content", "place-items", "place-self",
                "pointer-events", "position", "quotes", "right", "rotate", "row-gap", "scale", "scrollbar-color",
                "scrollbar-width", "tab-size", "table-layout", "text-align", "text-align-last", "text-decoration",
                "text-decoration-color", "text-decoration-inset", "text-decoration-line",
                "text-decoration-skip-spaces", "text-decoration-style", "text-decoration-thickness",
                "text-indent", "text-overflow", "text-shadow", "text-transform", "text-underline-offset",
                "text-underline-position", "top", "touch-action", "transform", "transform-box",
                "transform-origin", "transform-style", "translate", "unicode-bidi", "vertical-align",
                "visibility", "white-space", "width", "word-spacing", "z-index", "-webkit-box-align",
                "-webkit-box-direction", "-webkit-box-flex", "-webkit-box-ordinal-group", "-webkit-box-orient",
                "-webkit-box-pack", "-webkit-line-clamp"};

            // Decides what the owner is, where declarations are read and where a write goes. The
            // functions below branch on it before they touch the owner.
            enum class DeclarationKind : uint8_t
            {
                // The owner is an element wrapper, and the text of its style attribute is the
                // source of truth.
                Inline = 0,
                // The owner is a rule wrapper, and the rule's list with its revision number is the
                // source of truth.
                Rule = 1,
                // The owner is an element wrapper and the values come from the page at each read.
                // Writes are refused.
                Computed = 2,
            };

            // The one wrapper of every CSSStyleDeclaration: it keeps no declarations, only the owner it
            // reads them from (an element wrapper, or a rule wrapper for the rule kind).
            class StyleDeclaration final : public HoldsOwner<IndexedHostObject>
            {
            public:
                StyleDeclaration(javascript::Runtime* runtime, javascript::Object* prototype,
                                 const javascript::Value& ownerValue, DeclarationKind declarationKind)
                    : HoldsOwner(runtime, prototype, ownerValue), kind(declarationKind)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // The extension slot takes a pointer to non-const, hence the cast; nothing
                    // here writes through it.
                    SetExtension(const_cast<uint8_t*>(&StyleDeclarationClassTag));
                    SetExoticIndexKeysOnly();
                }

                core::StringView ClassName() override { return "CSSStyleDeclaration"; }

                uint64_t Length() override;
                core::String Item(uint64_t index);
                javascript::Value IndexedValue(uint32_t index) override
                {
                    return StringValue(GetRuntime(), Item(index).View());
                }

                DeclarationKind kind;
                // A css::PseudoElementKind as a number, where 0 asks for the element itself.
                // GetComputedStyleMethod sets it once the object is made.
                uint8_t pseudoElement = 0;
                // Set when getComputedStyle was given a pseudo-element it refuses: the object
                // still exists, but its length is 0 and its values are empty.
                bool pseudoRejected = false;
                // The last reading: the declarations the object model shows (invalid ones of known
                // properties dropped, the list normalised), used again while their source stands
                // (checking and normalising a declaration block costs far more than the test): for
                // the inline kind while the style attribute holds the same text, for the rule kind
                // while the rule's declarations keep their revision.
                bool hasReading = false;
                // The rule kind's reading is the rule's own list, which this declaration stored in its
                // checked form: a write then costs no checking of the whole list again at the next.
                bool readingIsRuleList = false;
                // The rule's declarationsRevision when the reading was made; any difference makes
                // the reading stale.
                uint32_t readingRevision = 0;
                // The inline kind's text is the serialisation of its reading, which this declaration
                // wrote: an appended custom property then extends the text instead of writing it anew.
                bool readingTextIsSerialized = false;
                // The attribute text that readingDeclarations belongs to, used by the inline kind.
                // It is a copy, since the attribute may change or go away in the meantime.
                core::String readingText;
                // Empty while readingIsRuleList is set, because the rule's own list serves then.
                // Go through Reading rather than using this member directly.
                core::Array<css::Declaration> readingDeclarations;
            };

            StyleDeclaration* CheckStyleDeclaration(const javascript::CallContext& context)
            {
                return ReceiverWithTag<StyleDeclaration>(context, &StyleDeclarationClassTag);
            }

            // The setters call this before they convert an argument, so a computed style throws
            // before any toString of the script has run.
            void CheckWritable(javascript::Runtime* runtime, const StyleDeclaration* declaration)
            {
                if (declaration->kind == DeclarationKind::Computed)
                    ThrowDOMException(runtime, "NoModificationAllowedError",
                                      "Failed to set a property on 'CSSStyleDeclaration': these styles are "
                                      "computed, and therefore read-only.");
            }

            // The element of an element wrapper, else null.
            dom::Element* ElementOfValue(const javascript::Value& value) noexcept
            {
                dom::Node* node = NodeOfValue(value);
                return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
            }

            // Whether the style system takes a declaration depends on its name and value alone, and
            // finding out makes a resolver and applies the value to several computed styles, which
            // cost far more than the read or write asking. So the answers for the declarations seen
            // last are kept, keyed by name and serialised value, up to a bound (then all forgotten).
            struct DeclarationVerdicts
            {
                // Guards both maps. It is held for a lookup or an insertion, not while an answer
                // is being worked out.
                std::mutex lock;
                // Answers of IsInvalidKnownDeclaration. They cannot be derived from the other map:
                // a declaration of an unknown property is neither invalid in this sense nor
                // supported.
                core::HashMap<core::String, bool> invalid;
                // Answers of IsSupportedDeclaration, which CSS.supports gives to scripts.
                core::HashMap<core::String, bool> supported;
            };

            // Counted for each map on its own. At 4096 entries the map is emptied and the new
            // answer becomes its first entry.
            constexpr uint64_t DeclarationVerdictLimit = 4096;

            DeclarationVerdicts& SharedDeclarationVerdicts()
            {
                // Allocated once and left allocated, so no destructor at program exit can take the
                // maps from a thread still asking.
                static DeclarationVerdicts* verdicts = new DeclarationVerdicts();
                return *verdicts;
            }

            // One resolver for every thread, made once and never destroyed. Probing reads only its
            // fixed setup (the default viewport), so sharing it read-only is safe. It is not kept per
            // thread: a thread_local object's destructor runs at thread exit after the emulated
            // thread-local storage holding it may already be freed, and the resolver's destructor
            // then freed records through whatever the heap had written over its members.
            const style::StyleResolver& ProbingResolver()
            {
                static const style::StyleResolver* resolver = new style::StyleResolver();
                return *resolver;
            }

            // Whether the value is one plain dimension whose answer stands for every dimension of its
            // shape: the same unit as written, sign and integer flag, and a size from 1 to 1e5. The
            // style system takes such a value or not by its unit, sign and integer flag alone (no
            // property bounds a length's size, and an accepted value always changes the probe), so a
            // script writing "width: 1px", "width: 2px" and so on asks once. Smaller sizes are left
            // out: a tiny negative length rounds to zero, which properties without negatives take.
            bool IsShapedDimension(const css::TokenVector& value) noexcept
            {
                // A value of several tokens such as "1px 2px" has no shape key and is looked up by
                // its full text.
                if (value.Count() != 1)
                    return false;
                const css::Token& token = value[0];
                // Tokens that hold more than a number and a unit are left out, since the short key
                // could not tell them apart.
                if (token.kind != css::TokenKind::Dimension || token.isComputed != 0 || token.LengthPart() != 0 ||
                    token.Expression())
                    return false;
                // The bounds apply to the size without its sign: -3px passes as 3, while 0.5px and
                // 200000px are keyed by their full text.
                const double size = token.number < 0 ? -token.number : token.number;
                return size >= 1 && size <= 1e5;
            }

            // The verdicts' key: "name:" and the serialised value, or for a shaped dimension "name:",
            // a line feed (which no serialised value holds), the sign, the integer flag and the unit.
            void WriteVerdictKey(core::String& key, const css::Declaration& declaration)
            {
                // For example "width: 12px" gives "width:", a line feed and "+ipx", the same key
                // as "width: 40px", and -1.5em for margin-top gives "margin-top:", a line feed and
                // "-nem". The priority is no part of the key, because the verdict does not depend
                // on it.
                key.Clear();
                key.AppendView(declaration.name.View());
                key.AppendView(core::StringView(":"));
                if (IsShapedDimension(declaration.value))
                {
                    const css::Token& token = declaration.value[0];
                    key.AppendView(core::StringView(token.number < 0 ? "\n-" : "\n+"));
                    key.AppendView(core::StringView(token.isInteger != 0 ? "i" : "n"));
                    key.AppendView(token.value.View());
                    return;
                }
                css::AppendSerializedComponentValues(key, declaration.value);
            }

            // The answer kept in answers for the declaration, or decide's (given this thread's probing
            // resolver: making one makes several computed styles, and a script editing rules meets a
            // new declaration on most edits), then kept.
            // This thread's buffer for a verdict's key.
            core::String& VerdictKeyBuffer()
            {
                // One buffer for each thread, shared by all callers on it. A nested use would
                // overwrite the key, so the text must be copied before other code that may ask for
                // a verdict is called.
                static core::ThreadOwned<core::String> buffer;
                return buffer.Get();
            }

            // answers is a pointer to member that picks one of the two maps. decide runs without
            // the lock, so two threads may work out the same declaration at once; they reach the
            // same answer, and the later store just repeats it.
            template <typename Decide>
            bool RememberedVerdict(core::HashMap<core::String, bool> DeclarationVerdicts::*answers,
                                   const css::Declaration& declaration, Decide decide)
            {
                // The key is written into this thread's buffer, so that a known answer costs no allocation.
                core::String& buffer = VerdictKeyBuffer();
                // A huge value's room is not kept for the thread's life.
                struct Trim
                {
                    // The destructor runs on each way out, the early return of a known answer and
                    // an exception included, so the buffer cannot stay large after a huge value.
                    core::String& text;
                    ~Trim()
                    {
                        if (text.Capacity() > 4096)
                            text = core::String();
                    }
                } trim{buffer};
                WriteVerdictKey(buffer, declaration);
                DeclarationVerdicts& verdicts = SharedDeclarationVerdicts();
                {
                    std::lock_guard<std::mutex> guard(verdicts.lock);
                    // Looked up with a view of the buffer, which spares making a string for a hit.
                    if (const bool* known = (verdicts.*answers).Find(buffer.View()))
                        return *known;
                }
                // The map entry needs a string of its own, and this copy also keeps the key intact
                // whatever decide does with the buffer.
                core::String key(buffer.View());
                const bool verdict = decide(ProbingResolver());
                std::lock_guard<std::mutex> guard(verdicts.lock);
                if ((verdicts.*answers).Count() >= DeclarationVerdictLimit)
                    (verdicts.*answers).Clear();
                (verdicts.*answers).InsertOrAssign(static_cast<core::String&&>(key), verdict);
                return verdict;
            }

            // True for a property the style system knows with a value it does not take, such as
            // "width: red". An unknown property gives false, so callers that drop invalid
            // declarations keep it.
            bool IsInvalidKnownDeclaration(const css::Declaration& declaration)
            {
                return RememberedVerdict(&DeclarationVerdicts::invalid, declaration,
                                         [&declaration](const style::StyleResolver& resolver) {
                                             return !style::SupportsDeclaration(resolver, declaration) &&
                                                    style::SupportsProperty(resolver, declaration.name.View());
                                         });
            }

            // Unlike the test above, an unknown property counts against the declaration here: the
            // answer is simply whether the style system takes it.
            bool IsSupportedDeclaration(const css::Declaration& declaration)
            {
                return RememberedVerdict(&DeclarationVerdicts::supported, declaration,
                                         [&declaration](const style::StyleResolver& resolver) {
                                             return style::SupportsDeclaration(resolver, declaration);
                                         });
            }

            // The order of the kept declarations is that of the list. This form copies them, for a
            // list that still belongs to a rule.
            core::Array<css::Declaration> DropInvalidDeclarations(const core::Array<css::Declaration>& list)
            {
                core::Array<css::Declaration> kept;
                kept.Reserve(list.Count());
                for (const css::Declaration& declaration : list)
                    if (!IsInvalidKnownDeclaration(declaration))
                        kept.PushBack(declaration);
                return kept;
            }

            // The same for a list of its own: the kept declarations are moved, not copied.
            core::Array<css::Declaration> DropInvalidDeclarations(core::Array<css::Declaration>&& list)
            {
                core::Array<css::Declaration> kept;
                kept.Reserve(list.Count());
                for (css::Declaration& declaration : list)
                    if (!IsInvalidKnownDeclaration(declaration))
                        kept.PushBack(static_cast<css::Declaration&&>(declaration));
                return kept;
            }

            // Invalid declarations are dropped before the list is normalised, so normalising sees
            // nothing but what will stay.
            core::Array<css::Declaration> CleanDeclarations(const core::Array<css::Declaration>& list)
            {
                return css::NormalizeDeclarationList(DropInvalidDeclarations(list));
            }

            // Chosen for temporaries such as a freshly parsed block; a named list has to be cast
            // to reach it.
            core::Array<css::Declaration> CleanDeclarations(core::Array<css::Declaration>&& list)
            {
                return css::NormalizeDeclarationList(
                    DropInvalidDeclarations(static_cast<core::Array<css::Declaration>&&>(list)));
            }

            // A view into the attribute's own text, to be used or copied before the attribute is
            // written. A missing attribute and an empty one look the same.
            core::StringView InlineStyleText(const dom::Element* element) noexcept
            {
                const dom::Attribute* style = element->FindAttribute("style", dom::NoNamespace);
                return style != nullptr ? style->value.View() : core::StringView();
            }

            // The declarations a style attribute's text gives depend on the text alone, and the same
            // texts come back (a script toggling a few values, elements made from the same markup):
            // the readings of the texts seen last are kept, short texts only, up to a bound (then
            // all forgotten), so that a text read before is copied instead of parsed again.
            struct InlineReadings
            {
                // Held for a lookup with its copy, or for an insertion. Parsing happens outside
                // it, so it is not held together with the verdicts' lock.
                std::mutex lock;
                // From the exact attribute text to its checked and normalised declarations. An
                // entry cannot go stale, since the text alone decides the result.
                core::HashMap<core::String, core::Array<css::Declaration>> byText;
            };

            // Bounds the number of entries here and in the table of inline writes below.
            constexpr uint64_t InlineReadingLimit = 1024;
            // In bytes. Longer texts are parsed each time they have to be read, and writes to them
            // take the paths without a table.
            constexpr uint64_t InlineReadingTextLimit = 512;

            InlineReadings& SharedInlineReadings()
            {
                static InlineReadings* readings = new InlineReadings();
                return *readings;
            }

            // Gives a list of its own, also on a hit: the copy is made under the lock, because
            // another thread may empty the map as soon as the lock is free.
            core::Array<css::Declaration> ReadInlineStyle(core::StringView text)
            {
                const bool kept = text.Length() <= InlineReadingTextLimit;
                InlineReadings& readings = SharedInlineReadings();
                if (kept)
                {
                    std::lock_guard<std::mutex> guard(readings.lock);
                    if (const core::Array<css::Declaration>* known = readings.byText.Find(text))
                        return *known;
                }
                core::Array<css::Declaration> list = CleanDeclarations(css::ParseDeclarationBlock(text));
                if (kept)
                {
                    std::lock_guard<std::mutex> guard(readings.lock);
                    if (readings.byText.Count() >= InlineReadingLimit)
                        readings.byText.Clear();
                    // Two threads may have parsed the same text at the same time; the second
                    // assignment replaces an equal list.
                    readings.byText.InsertOrAssign(core::String(text), list);
                }
                return list;
            }

            // The inline kind's declarations, read again only when the style attribute changed; null
            // for the other kinds and for a declaration without its element.
            const core::Array<css::Declaration>* InlineDeclarations(const StyleDeclaration* declaration)
            {
                if (declaration->kind != DeclarationKind::Inline)
                    return nullptr;
                const dom::Element* element = ElementOfValue(declaration->owner);
                if (element == nullptr)
                    return nullptr;
                // The reading is a cache and changes nothing that scripts can see, so it is
                // refreshed through a const declaration.
                StyleDeclaration* reader = const_cast<StyleDeclaration*>(declaration);
                const core::StringView text = InlineStyleText(element);
                // Equal text is not enough: TakeDeclarations moves the list away and leaves the
                // text, so the flag has to say whether there is a list at all.
                if (!reader->hasReading || reader->readingText.View() != text)
                {
                    // Text from elsewhere may lack its last semicolon. Appending " --b: 2;" to
                    // "--a: 1" would make one declaration out of two, so SetCustomPropertyInline
                    // must not extend such a text.
                    reader->readingTextIsSerialized = false;
                    reader->readingDeclarations = ReadInlineStyle(text);
                    reader->readingText = core::String(text);
                    reader->hasReading = true;
                }
                // The pointer goes into the declaration's own cache: a later refresh or
                // TakeDeclarations changes the list behind it.
                return &reader->readingDeclarations;
            }

            // The rule kind's declarations, checked again only when the rule's changed; null for the
            // other kinds and for a rule without a declaration block.
            const core::Array<css::Declaration>* RuleReading(const StyleDeclaration* declaration)
            {
                if (declaration->kind != DeclarationKind::Rule)
                    return nullptr;
                // Looked up from the wrapper at each call rather than kept, so a rule that no
                // longer has a block gives null here.
                const css::Rule* rule = DeclarationRuleOf(declaration->owner);
                if (rule == nullptr)
                    return nullptr;
                StyleDeclaration* reader = const_cast<StyleDeclaration*>(declaration);
                if (!reader->hasReading || reader->readingRevision != rule->declarationsRevision)
                {
                    // Cleared before the work and set after it, so an exception while cleaning
                    // leaves no half-made reading marked as current.
                    reader->hasReading = false;
                    reader->readingIsRuleList = false;
                    reader->readingDeclarations = CleanDeclarations(rule->declarations);
                    reader->readingRevision = rule->declarationsRevision;
                    reader->hasReading = true;
                }
                // The pointer goes either into the rule or into this object, and a write to the
                // rule may change what it points to. Callers that go on to write take a copy or
                // use TakeDeclarations.
                return reader->readingIsRuleList ? &rule->declarations : &reader->readingDeclarations;
            }

            // The declarations as the object model shows them, kept by the declaration; null for the
            // computed kind and a declaration without its source.
            const core::Array<css::Declaration>* Reading(const StyleDeclaration* declaration)
            {
                // The computed kind also lands in RuleReading, which returns null for it.
                return declaration->kind == DeclarationKind::Inline ? InlineDeclarations(declaration)
                                                                    : RuleReading(declaration);
            }

            // A copy, for callers that need the list to stand on its own; an absent source gives
            // an empty list.
            core::Array<css::Declaration> GetDeclarations(const StyleDeclaration* declaration)
            {
                if (const core::Array<css::Declaration>* list = Reading(declaration))
                    return *list;
                return core::Array<css::Declaration>();
            }

            // The result of a search by name, where empty text means that the property is not
            // there.
            struct FoundValue
            {
                core::String text;
                bool important = false;
            };

            // A shorthand is first put together from the longhands in the list. Where that fails,
            // the search goes on for a declaration stored under the shorthand's own name, which is
            // how SetPropertyValue keeps one it cannot expand.
            FoundValue FindDeclarationValue(const core::Array<css::Declaration>& list, core::StringView name)
            {
                FoundValue found;
                if (css::FindShorthand(name) != nullptr)
                {
                    // Filled into locals first, so whatever a failed attempt leaves behind does
                    // not reach the result.
                    core::String text;
                    bool important = false;
                    if (css::GetShorthandValue(name, list, text, important))
                    {
                        found.text = static_cast<core::String&&>(text);
                        found.important = important;
                        return found;
                    }
                }
                // Runs from the last declaration to the first, so the later of two with the same
                // name wins. The test happens before the decrement takes effect in the body, so
                // the unsigned index does not wrap: a count of 3 visits 2, 1 and 0.
                for (uint64_t i = list.Count(); i-- > 0;)
                {
                    if (list[i].name.View() != name)
                        continue;
                    found.text = css::SerializeComponentValues(list[i].value);
                    found.important = list[i].important != 0;
                    break;
                }
                return found;
            }

            bool HasWebkitPrefix(core::StringView name) noexcept
            {
                const core::StringView prefix("-webkit-");
                return name.Length() >= prefix.Length() &&
                       core::StringView(name.Begin(), name.Begin() + prefix.Length()) == prefix;
            }

            bool IsCustomPropertyName(core::StringView name) noexcept
            {
                // More than two characters are needed: "--a" is a custom property name, "--" alone
                // is not.
                return name.Length() > 2 && name[0] == '-' && name[1] == '-';
            }

            // Gives the name under which the lists hold a property. Custom names are
            // case-sensitive and come back as written; others are lowered in ASCII, so "WIDTH"
            // becomes "width", and aliases are replaced by their standard name.
            core::String NormalizePropertyName(core::StringView text)
            {
                if (IsCustomPropertyName(text))
                    return core::String(text);
                core::String name(text);
                for (uint64_t i = 0; i < name.Length(); ++i)
                    if (name[i] >= 'A' && name[i] <= 'Z')
                        name[i] = static_cast<char>(name[i] + 32);
                // A cheap filter that spares most names the walk through the aliases. An alias
                // starting with another character would not be found unless this test is widened.
                if (!name.IsEmpty() && (name[0] == '-' || name[0] == 'g'))
                    for (const css::PropertyAlias& alias : css::PropertyAliases())
                        if (name.View() == core::StringView(alias.alias))
                            return core::String(alias.standard);
                return name;
            }

            // The root of the element's tree through shadow hosts when it is a document.
            dom::Document* DocumentOfElement(dom::Element* element) noexcept
            {
                // The root of a detached element's tree is no document, so the result is null and
                // its computed values read as empty text.
                dom::Node* root = dom::ShadowIncludingRoot(element);
                return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                                  : nullptr;
            }

            // A styled record of a pseudo-element; its position 0 is ::before.
            constexpr uint8_t PseudoElementRecord = 1;

            // Whether the box was made for one of the element's pseudo-elements rather than for the
            // element itself (whose node it carries too).
            bool IsGeneratedBox(const layout::LayoutBox* box) noexcept
            {
                // The anonymous flag and the null test come first because the record's kind is
                // read through styledNode.
                return box != nullptr && !box->anonymous && box->styledNode != nullptr &&
                       box->styledNode->kind == PseudoElementRecord;
            }

            // The box generated for the element's ::before or ::after below the element's own box
            // (through anonymous wrappers only), or null when it has none.
            const layout::LayoutBox* GeneratedBox(layout::LayoutBox* elementBox, const dom::Element* element,
                                                  css::PseudoElementKind pseudo)
            {
                // Callers ask for ::before or ::after and nothing else, so whatever is not Before
                // means ::after here.
                const uint8_t position = pseudo == css::PseudoElementKind::Before ? 0 : 1;
                // A stack of boxes whose children are still to be searched. Only anonymous
                // children are added, so the walk does not enter the boxes of nested elements.
                core::Array<const layout::LayoutBox*> pending;
                if (elementBox != nullptr)
                    pending.PushBack(elementBox);
                while (!pending.IsEmpty())
                {
                    const layout::LayoutBox* box = pending[pending.Count() - 1];
                    pending.Resize(pending.Count() - 1);
                    for (const layout::LayoutBox* child : box->children)
                    {
                        // The node is compared as well, because with display: contents the search
                        // starts at a box that may also hold generated boxes of other elements.
                        const style::StyledNode* styled = child->styledNode;
                        if (!child->anonymous && styled != nullptr && styled->kind == PseudoElementRecord &&
                            styled->node == element && (styled->position == 0 ? 0 : 1) == position)
                            return child;
                        if (child->anonymous)
                            pending.PushBack(child);
                    }
                }
                return nullptr;
            }

            // Nothing is kept between reads, so the object follows later changes of the page.
            // Empty text comes back where no value can be had: a refused pseudo-element, a
            // detached element, or a document that no page shows.
            core::String ComputedValue(StyleDeclaration* declaration, core::StringView name)
            {
                // Resolving style fills the page's caches: the engine's memory, not the script's.
                const core::MemoryAccountScope engineMemory(nullptr);
                dom::Element* element = ElementOfValue(declaration->owner);
                if (element == nullptr || declaration->pseudoRejected)
                    return core::String();
                dom::Document* document = DocumentOfElement(element);
                ScriptEngine* engine = static_cast<ScriptEngine*>(declaration->GetRuntime()->HostData());
                if (document == nullptr || engine == nullptr)
                    return core::String();
                ScriptWindow* window = engine->WindowOfDocument(document);
                // A window's page may have moved on to another document; elements of the earlier
                // one then have no computed values.
                if (window == nullptr || window->page == nullptr || window->page->document.Get() != document)
                    return core::String();
                Page* page = window->page;
                const layout::LayoutBox* box = nullptr;
                const auto pseudo = static_cast<css::PseudoElementKind>(declaration->pseudoElement);
                // The element's or its generated content's box gives the resolved values of the
                // properties that need layout; another pseudo-element's stay computed.
                if ((pseudo == css::PseudoElementKind::None || pseudo == css::PseudoElementKind::Before ||
                     pseudo == css::PseudoElementKind::After) &&
                    css::NeedsLayoutForComputedValue(name))
                {
                    // Has to run before the box tree is looked at, since it may replace the boxes.
                    // Properties that do not need layout skip this cost.
                    engine->UpdateLayout(page);
                    if (page->boxTree)
                    {
                        // The first box of the element's node is one of its generated boxes when
                        // it has none of its own (display: contents): those go where its
                        // children's boxes go, below the box they are found in.
                        layout::LayoutBox* own = page->boxTree->FindBoxForNode(element);
                        layout::LayoutBox* holder = own;
                        if (IsGeneratedBox(own))
                        {
                            // The box found is generated content, so the element has no box of its
                            // own. The search for ::before or ::after then starts at the nearest
                            // ancestor box that is not anonymous.
                            own = nullptr;
                            holder = holder->parent;
                            while (holder != nullptr && holder->anonymous)
                                holder = holder->parent;
                        }
                        // own may be null here, and box stays null where no layout was asked for;
                        // the serialisation below is then given no box.
                        box = pseudo == css::PseudoElementKind::None ? own : GeneratedBox(holder, element, pseudo);
                    }
                }
                // Taken after the layout update above, so that style and box describe the same
                // state of the page.
                const style::ComputedStyle computed = page->ComputedStyleOf(element, declaration->pseudoElement);
                const core::Vector2<float> size = page->FrameContentSize();
                core::String text = css::SerializeComputedProperty(computed, box, name, css::ViewportSize{size.x, size.y});
                // On generated content the initial content value reads as "none" instead of
                // "normal", which is what CSS defines for ::before and ::after.
                if ((declaration->pseudoElement == 1 || declaration->pseudoElement == 2) &&
                    name == core::StringView("content") && text.View() == core::StringView("normal"))
                    text = core::String("none");
                return text;
            }

            // An absent property, a computed style without its page and a lost source all give the
            // same empty text.
            core::String PropertyValue(StyleDeclaration* declaration, core::StringView name)
            {
                if (declaration->kind == DeclarationKind::Computed)
                    return ComputedValue(declaration, name);
                if (const core::Array<css::Declaration>* list = Reading(declaration))
                    return FindDeclarationValue(*list, name).text;
                return core::String();
            }

            // The list is the caller's no more: a rule takes it as it stands. checked says that the list
            // is what reading it would give (a reading changed by writes of checked declarations), so
            // that the rule's list serves as the reading until the rule changes again.
            void StoreDeclarations(javascript::Runtime* runtime, StyleDeclaration* declaration,
                                   core::Array<css::Declaration>&& list, bool checked = false)
            {
                switch (declaration->kind)
                {
                case DeclarationKind::Rule:
                    // A declaration whose rule is gone drops the write without an exception.
                    if (css::Rule* rule = DeclarationRuleOf(declaration->owner))
                    {
                        core::Array<css::Declaration>* stored = &rule->declarations;
                        // Asked before the list is replaced, because RuleDeclarationsChanged is
                        // told about the old list and it cannot be examined afterwards.
                        const bool usedContainers = css::DeclarationsUseContainers(*stored);
                        *stored = static_cast<core::Array<css::Declaration>&&>(list);
                        // Makes the readings of all declarations of this rule stale, this one's
                        // included unless the block below renews it.
                        ++rule->declarationsRevision;
                        if (checked)
                        {
                            // The rule's list now serves as the reading, so a second copy here
                            // would only cost memory.
                            declaration->readingDeclarations.Clear();
                            declaration->readingIsRuleList = true;
                            // Has to follow the increment above: with the earlier number the next
                            // read would take the reading for stale and check the whole list
                            // again.
                            declaration->readingRevision = rule->declarationsRevision;
                            declaration->hasReading = true;
                        }
                        // Told last, when the list, the revision and this declaration's own state
                        // already agree, so anything it reads is up to date.
                        RuleDeclarationsChanged(declaration->owner, usedContainers);
                    }
                    return;
                case DeclarationKind::Inline:
                    if (dom::Element* element = ElementOfValue(declaration->owner))
                    {
                        // checked plays no part here, because the attribute's text is the source:
                        // the next read compares that text with the reading's and reads it again
                        // if they differ.
                        const core::String text = css::SerializeDeclarationBlock(list);
                        SetAttributeForScript(EngineOfRuntime(runtime), element, "style", text.View());
                    }
                    return;
                // Unreached through the members, which throw for computed styles before they come
                // to a store.
                case DeclarationKind::Computed:
                    return;
                }
            }

            // The declarations to change and store: a reading of the declaration's own is given up rather
            // than copied, since storing changes what it was read from; a rule's own list is copied (the
            // rule keeps it until the store).
            core::Array<css::Declaration> TakeDeclarations(const StyleDeclaration* declaration)
            {
                // Refreshes the reading first, so the list handed out reflects the source as it is
                // now.
                const core::Array<css::Declaration>* reading = Reading(declaration);
                if (reading == nullptr)
                    return core::Array<css::Declaration>();
                StyleDeclaration* reader = const_cast<StyleDeclaration*>(declaration);
                // Marks the reading as gone before its list is moved out. If the caller then
                // stores nothing, the next read simply builds it again from the source.
                reader->hasReading = false;
                if (reader->readingIsRuleList)
                {
                    reader->readingIsRuleList = false;
                    // reading points at the rule's list in this case, so this return copies it and
                    // leaves the rule as it was.
                    return *reading;
                }
                return static_cast<core::Array<css::Declaration>&&>(reader->readingDeclarations);
            }

            // True for any function in the value, such as calc(). These values may read
            // differently from how they were written, so the shortcuts that treat a written value
            // as its own reading are closed to them.
            bool HasFunctionToken(const css::TokenVector& value) noexcept
            {
                for (const css::Token& token : value)
                    if (token.kind == css::TokenKind::Function)
                        return true;
                return false;
            }

            // The first declaration of that name. The pointer goes into the list and must not be
            // used after something has been appended.
            css::Declaration* DeclarationNamed(core::Array<css::Declaration>& list, core::StringView name) noexcept
            {
                for (css::Declaration& item : list)
                    if (item.name.View() == name)
                        return &item;
                return nullptr;
            }

            // Sets item in list: the value and importance of the declaration of its name, which keeps its
            // place, or item appended. item is moved from and not read again.
            void PutDeclaration(core::Array<css::Declaration>& list, css::Declaration& item)
            {
                // Setting color to blue in "color: red; width: 1px" gives "color: blue; width:
                // 1px": the declaration keeps its place and takes the new priority too.
                if (css::Declaration* existing = DeclarationNamed(list, item.name.View()))
                {
                    existing->value = static_cast<css::TokenVector&&>(item.value);
                    existing->important = item.important;
                }
                else
                    list.PushBack(static_cast<css::Declaration&&>(item));
            }

            // A checked longhand (normalised, no math function) written to a rule whose list is its reading:
            // set in the rule's list itself, which then still reads as itself. The same result as taking
            // a copy of the list, setting the declaration there and storing that, without the copy; false
            // (nothing changed) where that does not hold.
            bool SetInRuleList(StyleDeclaration* declaration, css::Declaration& written)
            {
                if (declaration->kind != DeclarationKind::Rule)
                    return false;
                css::Rule* rule = DeclarationRuleOf(declaration->owner);
                // The order matters: Reading refreshes the declaration and may clear
                // readingIsRuleList, so the flag is worth testing only after it has run.
                if (rule == nullptr || Reading(declaration) == nullptr || !declaration->readingIsRuleList)
                    return false;
                core::Array<css::Declaration>& list = rule->declarations;
                // A seventeenth declaration would make the list one that reading changes.
                if (list.Count() >= 16 && DeclarationNamed(list, written.name.View()) == nullptr)
                    return false;
                // As in StoreDeclarations, this is asked while the old value is still in the list.
                const bool usedContainers = css::DeclarationsUseContainers(list);
                PutDeclaration(list, written);
                ++rule->declarationsRevision;
                // Follows the rule's new number, so this declaration's reading stays current while
                // those of other declarations of the rule become stale.
                declaration->readingRevision = rule->declarationsRevision;
                RuleDeclarationsChanged(declaration->owner, usedContainers);
                return true;
            }

            bool IsTrimmedByte(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            // A write to an inline style depends on the attribute's text, the name, the value and the
            // priority alone: the texts it gave for the writes seen last are kept like the readings.
            struct InlineWrites
            {
                std::mutex lock;
                // From a key holding the old text, name, value and priority to the whole attribute
                // text afterwards. Since the old text is part of the key, an entry stays right
                // whatever happens to the element.
                core::HashMap<core::String, core::String> textAfter;
            };

            InlineWrites& SharedInlineWrites()
            {
                static InlineWrites* writes = new InlineWrites();
                return *writes;
            }

            // Writes the decimal digits of the number at out; the end of what was written.
            char* PutDecimal(char* out, uint64_t number) noexcept
            {
                // Enough for the largest 64-bit number, 18446744073709551615, which has 20 digits.
                char digits[20];
                uint64_t count = 0;
                // The body runs at least once, so 0 is written as "0". The digits come out last
                // first: 305 is collected as 5, 0, 3 and written backwards by the loop below.
                do
                {
                    digits[count++] = static_cast<char>('0' + number % 10);
                    number /= 10;
                } while (number != 0);
                while (count > 0)
                    *out++ = digits[--count];
                return out;
            }

            char* PutText(char* out, core::StringView text) noexcept
            {
                // An empty view may hold a null pointer, which memcpy must not be given even for a
                // length of zero.
                if (!text.IsEmpty())
                    __builtin_memcpy(out, text.Begin(), text.Length());
                return out + text.Length();
            }

            // Room for the key of a write whose three texts together are within the reading limit.
            constexpr uint64_t InlineWriteKeyRoom = InlineReadingTextLimit + 48;

            // The key of a write, written into room of InlineWriteKeyRoom bytes (the texts together
            // within the reading limit): each part's length before it, so that no two writes share one.
            core::StringView InlineWriteKey(char* room, core::StringView oldText, core::StringView name,
                                            core::StringView value, bool important) noexcept
            {
                // Old text "color: red;", name "width" and value "1px" give "11:color:
                // red;5:width1px", or "5!width1px" at the end for an important write. The value
                // needs no length, being what is left. Within the limit of 512 a length has at
                // most three digits, so the lengths and marks take at most 8 of the 48 spare
                // bytes.
                char* out = PutDecimal(room, oldText.Length());
                *out++ = ':';
                out = PutText(out, oldText);
                out = PutDecimal(out, name.Length());
                *out++ = important ? '!' : ':';
                out = PutText(out, name);
                out = PutText(out, value);
                return core::StringView(room, out);
            }

            // A custom property written to an inline declaration whose reading holds custom properties
            // alone (which serialise one after another, as read): set in the reading, which stays the
            // reading of the text written, and, when it is new and the text was this declaration's
            // own serialisation, written after the text rather than the whole list serialised again.
            // False, with nothing changed, where that does not hold.
            bool SetCustomPropertyInline(javascript::Runtime* runtime, StyleDeclaration* declaration,
                                         dom::Element* element, css::Declaration& written)
            {
                // A function in the value may read differently from how it is written, and then
                // the reading could not be changed in place.
                if (!IsCustomPropertyName(written.name.View()) || HasFunctionToken(written.value))
                    return false;
                // Also brings the reading up to date with the attribute, which the use of
                // readingDeclarations and readingText below depends on.
                const core::Array<css::Declaration>* reading = InlineDeclarations(declaration);
                if (reading == nullptr)
                    return false;
                // One ordinary property is enough to refuse, as the whole list might then
                // serialise differently. An empty list passes.
                for (const css::Declaration& item : *reading)
                    if (!IsCustomPropertyName(item.name.View()))
                        return false;
                // Asked before PutDeclaration, after which the name would be found in either case.
                const bool appended = DeclarationNamed(declaration->readingDeclarations, written.name.View()) == nullptr;
                const bool extends = appended && declaration->readingTextIsSerialized;
                // PutDeclaration moves written away, so the copy to be serialised on its own is
                // made first.
                core::Array<css::Declaration> one;
                if (extends)
                    one.PushBack(written);
                PutDeclaration(declaration->readingDeclarations, written);
                if (extends)
                {
                    // Grown in place: each such write copies the text once, into the attribute.
                    if (!declaration->readingText.IsEmpty())
                        dom::AppendGrowing(declaration->readingText, " ");
                    // A text "--a: 1;" grows by a blank and "--b: 2;" to "--a: 1; --b: 2;", which
                    // is what serialising the whole list would give.
                    dom::AppendGrowing(declaration->readingText, css::SerializeDeclarationBlock(one).View());
                }
                else
                    declaration->readingText = css::SerializeDeclarationBlock(declaration->readingDeclarations);
                // Holds on both branches: whether extended or written anew, the text is now the
                // serialisation of the reading.
                declaration->readingTextIsSerialized = true;
                // A copy: the write may run script that reads the declaration again.
                const core::String text = declaration->readingText;
                // The attribute now holds the same text as readingText, so the next read finds its
                // reading current and parses nothing. If script run by the write changes the
                // attribute again, the texts differ and it is read anew.
                SetAttributeForScript(EngineOfRuntime(runtime), element, "style", text.View());
                return true;
            }

            // The common path of the setters and removals. name has to be normalised already,
            // since it is compared byte by byte. The ways are tried from cheap to costly: a
            // remembered inline write, removal for an empty value, setting in the rule's list,
            // extending custom properties, and at last taking the list, changing it and storing
            // it.
            void SetPropertyValue(javascript::Runtime* runtime, StyleDeclaration* declaration, core::StringView name,
                                  core::StringView value, bool important)
            {
                // A write seen before sets the text it gave then.
                dom::Element* inlineElement =
                    declaration->kind == DeclarationKind::Inline ? ElementOfValue(declaration->owner) : nullptr;
                // The key and a short known text stay on the stack: most writes are hits.
                char keyRoom[InlineWriteKeyRoom];
                // Stays empty where the table of writes is not used. A key that was made is not
                // empty, as it begins with a length, so IsEmpty tells the cases apart below.
                core::StringView writeKey;
                if (inlineElement != nullptr)
                {
                    const core::StringView oldText = InlineStyleText(inlineElement);
                    // The sum is limited, not each text, which is what the size of keyRoom is made
                    // for.
                    if (oldText.Length() + name.Length() + value.Length() <= InlineReadingTextLimit)
                    {
                        writeKey = InlineWriteKey(keyRoom, oldText, name, value, important);
                        char knownRoom[InlineReadingTextLimit];
                        core::String knownLong;
                        core::StringView known;
                        bool found = false;
                        {
                            InlineWrites& writes = SharedInlineWrites();
                            // The lock covers no more than the copy. Setting the attribute may run
                            // script that writes a style again, and locking this mutex twice on
                            // one thread would hang.
                            std::lock_guard<std::mutex> guard(writes.lock);
                            if (const core::String* text = writes.textAfter.Find(writeKey))
                            {
                                // Copied out of the map, because another thread may empty it once
                                // the lock is released. Texts too long for the stack room go into
                                // a string instead.
                                if (text->Length() <= sizeof knownRoom)
                                    known = core::StringView(knownRoom, PutText(knownRoom, text->View()));
                                else
                                {
                                    knownLong = *text;
                                    known = knownLong.View();
                                }
                                found = true;
                            }
                        }
                        if (found)
                        {
                            // A hit needs no parsing or checking: the entry was stored after the
                            // same value had passed both.
                            SetAttributeForScript(EngineOfRuntime(runtime), inlineElement, "style", known);
                            return;
                        }
                    }
                }
                // Null for a longhand or a custom property, which decides most of the branches
                // below.
                const css::ShorthandInfo* shorthand = css::FindShorthand(name);
                uint64_t first = 0;
                uint64_t last = value.Length();
                while (first < last && IsTrimmedByte(value[first]))
                    ++first;
                while (last > first && IsTrimmedByte(value[last - 1]))
                    --last;
                const core::StringView trimmed(value.Begin() + first, value.Begin() + last);
                // False for everything when name is no shorthand, so the removal below then goes
                // by the name alone.
                auto isLonghandOf = [shorthand](core::StringView property) {
                    if (shorthand == nullptr)
                        return false;
                    for (core::StringView longhand : shorthand->longhands)
                        if (longhand == property)
                            return true;
                    return false;
                };
                // An empty or blank value removes the property. For "margin" that takes the
                // longhands such as margin-top as well as a "margin" declaration kept whole.
                if (trimmed.IsEmpty())
                {
                    core::Array<css::Declaration> current = TakeDeclarations(declaration);
                    core::Array<css::Declaration> kept;
                    // The kept declarations are moved out of current, which is not read
                    // afterwards.
                    for (css::Declaration& item : current)
                        if (item.name.View() != name && !isLonghandOf(item.name.View()))
                            kept.PushBack(static_cast<css::Declaration&&>(item));
                    // What is left of a reading reads as itself.
                    const bool checked = css::IsPlainLonghandList(kept);
                    StoreDeclarations(runtime, declaration, static_cast<core::Array<css::Declaration>&&>(kept),
                                      checked);
                    return;
                }
                css::Declaration written;
                // A value that does not parse leaves the declarations as they were and raises no
                // exception, and so does one the style system refuses below. Neither enters the
                // table of writes.
                if (!css::ParseSingleDeclaration(name, trimmed, written))
                    return;
                if (IsInvalidKnownDeclaration(written))
                    return;
                // Set from the argument after the check, as the verdict does not depend on the
                // priority.
                written.important = important ? 1 : 0;
                if (shorthand == nullptr)
                {
                    // Brings the value into the form a reading would have, which SetInRuleList
                    // needs for the rule's list to go on serving as its own reading.
                    css::NormalizeDeclaration(written);
                    // When this returns false, written has not been moved from, so the paths below
                    // can still use it.
                    if (!HasFunctionToken(written.value) && SetInRuleList(declaration, written))
                        return;
                }
                // An inline declaration with an empty key means that the texts together exceed the
                // limit. Short writes go on to the general path instead, where their result is
                // remembered.
                if (shorthand == nullptr && inlineElement != nullptr && writeKey.IsEmpty() &&
                    SetCustomPropertyInline(runtime, declaration, inlineElement, written))
                    return;
                // From here on the declaration has given up its reading, and current is the only
                // changed copy until it is stored.
                core::Array<css::Declaration> current = TakeDeclarations(declaration);
                core::Array<css::Declaration> added;
                // Whether the list stored reads as itself: a reading with one checked longhand set in it.
                bool checked = false;
                if (shorthand != nullptr)
                {
                    // False when the value cannot be split into longhands. The shorthand is then
                    // kept whole, and its old longhands are dropped, so that they do not stand
                    // beside it with values it replaces.
                    if (!css::ExpandShorthand(written, added))
                    {
                        core::Array<css::Declaration> kept;
                        for (css::Declaration& item : current)
                            if (!isLonghandOf(item.name.View()))
                                kept.PushBack(static_cast<css::Declaration&&>(item));
                        current = static_cast<core::Array<css::Declaration>&&>(kept);
                        // The failed attempt may have left some longhands behind.
                        added.Clear();
                        added.PushBack(static_cast<css::Declaration&&>(written));
                    }
                    else
                        for (css::Declaration& item : added)
                            item.important = important ? 1 : 0;
                }
                else
                {
                    // Reading a list simplifies math functions, which a write leaves as written.
                    checked = !HasFunctionToken(written.value);
                    added.PushBack(static_cast<css::Declaration&&>(written));
                }
                // Setting "margin: 1px" in "margin-top: 5px; color: red" changes margin-top where
                // it stands and appends the other three after color.
                for (css::Declaration& item : added)
                    PutDeclaration(current, item);
                if (writeKey.IsEmpty())
                {
                    // The new declaration was checked alone; the list as a whole must also be one
                    // that normalising leaves unchanged before it may count as its own reading.
                    checked = checked && css::IsPlainLonghandList(current);
                    StoreDeclarations(runtime, declaration, static_cast<core::Array<css::Declaration>&&>(current),
                                      checked);
                    return;
                }
                // Serialised here rather than in StoreDeclarations, because the same text goes
                // into the table and into the attribute.
                const core::String after = css::SerializeDeclarationBlock(current);
                {
                    InlineWrites& writes = SharedInlineWrites();
                    std::lock_guard<std::mutex> guard(writes.lock);
                    if (writes.textAfter.Count() >= InlineReadingLimit)
                        writes.textAfter.Clear();
                    // writeKey is a view of the stack room, so the map gets a string of its own.
                    // Removals are not remembered, as they have returned above.
                    writes.textAfter.InsertOrAssign(core::String(writeKey), after);
                }
                // Done after the lock has been released, for the same reason as on a hit: script
                // run by the write may come back to this function.
                SetAttributeForScript(EngineOfRuntime(runtime), inlineElement, "style", after.View());
            }

            uint64_t StyleDeclaration::Length()
            {
                // A computed style lists the same properties for each element, whether or not the
                // element is in a page. Only a refused pseudo-element makes it 0.
                if (kind == DeclarationKind::Computed)
                    return pseudoRejected ? 0 : css::ComputedPropertyList().Count();
                const core::Array<css::Declaration>* list = Reading(this);
                return list != nullptr ? list->Count() : 0;
            }

            // Returns a copy of the name, so it outlives a change of the list. An index at or past
            // the end gives empty text instead of an exception.
            core::String StyleDeclaration::Item(uint64_t index)
            {
                if (kind == DeclarationKind::Computed)
                {
                    const core::Array<core::String>& names = css::ComputedPropertyList();
                    return index < names.Count() && !pseudoRejected ? names[index] : core::String();
                }
                const core::Array<css::Declaration>* list = Reading(this);
                return list != nullptr && index < list->Count() ? (*list)[index].name : core::String();
            }

            core::String ArgumentText(const javascript::CallContext& context, uint64_t index)
            {
                // May run the script's own toString and may throw, so the order in which members
                // call this function can be seen by scripts.
                javascript::StringRef text = javascript::ToString(context.runtime, *context.Argument(index));
                return text->ToUtf8();
            }

            // ---- members

            void PropertyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // One function serves all the property accessors: context->data is the property
                // name that DefinePropertyAccessor stored for this one.
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                const core::String text = PropertyValue(declaration, static_cast<const char*>(context->data));
                *out = StringValue(context->runtime, text.View());
            }

            void PropertySetter(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                CheckWritable(context->runtime, declaration);
                // null becomes empty text, so assigning null removes the property, as assigning ""
                // does.
                const Utf8Text value(context->runtime, *context->Argument(0), Utf8Text::NullAsEmpty());
                // The last argument is the priority: a value taken through an accessor replaces an
                // important declaration by one that is not.
                SetPropertyValue(context->runtime, declaration, static_cast<const char*>(context->data), value.View(),
                                 false);
                *out = javascript::Value();
            }

            void CssTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                // A computed style has no declaration block to write out, so its text is empty
                // although its length is not 0.
                if (declaration->kind == DeclarationKind::Computed)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                const core::String text = css::SerializeDeclarationBlock(GetDeclarations(declaration));
                *out = StringValue(context->runtime, text.View());
            }

            void CssTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                CheckWritable(context->runtime, declaration);
                const Utf8Text text(context->runtime, *context->Argument(0), Utf8Text::NullAsEmpty());
                // Replaces the whole block. Unlike with a single property, a text in which nothing
                // is valid empties the declarations.
                StoreDeclarations(context->runtime, declaration,
                                  CleanDeclarations(css::ParseDeclarationBlock(text.View())));
                *out = javascript::Value();
            }

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                *out = javascript::Value::Number(static_cast<double>(declaration->Length()));
            }

            void ParentRuleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                *out = declaration->kind == DeclarationKind::Rule ? declaration->owner : javascript::Value::Null();
            }

            void GetPropertyValueMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The receiver is checked before the name is converted, so a wrong receiver throws
                // before any script runs.
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                const core::String name = NormalizePropertyName(ArgumentText(*context, 0).View());
                const core::String text = PropertyValue(declaration, name.View());
                *out = StringValue(context->runtime, text.View());
            }

            void GetPropertyPriorityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                const core::String name = NormalizePropertyName(ArgumentText(*context, 0).View());
                // Computed values have no priority. For a shorthand the priority comes from the
                // longhands it is put together from.
                const bool important = declaration->kind != DeclarationKind::Computed &&
                                       FindDeclarationValue(GetDeclarations(declaration), name.View()).important;
                *out = StringValue(context->runtime, important ? core::StringView("important") : core::StringView());
            }

            bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
            {
                // Lowering ASCII letters does not change the length, so texts of different lengths
                // cannot be equal. Bytes outside A to Z are compared as they are.
                if (a.Length() != b.Length())
                    return false;
                for (uint64_t i = 0; i < a.Length(); ++i)
                {
                    char x = a[i];
                    char y = b[i];
                    if (x >= 'A' && x <= 'Z')
                        x = static_cast<char>(x + 32);
                    if (y >= 'A' && y <= 'Z')
                        y = static_cast<char>(y + 32);
                    if (x != y)
                        return false;
                }
                return true;
            }

            void SetPropertyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                CheckWritable(context->runtime, declaration);
                *out = javascript::Value();
                // An omitted or undefined priority is "", and null converts to "" as well.
                core::String priority;
                if (!IsArgumentMissing(*context, 2) && !context->Argument(2)->IsNull())
                {
                    priority = ArgumentText(*context, 2);
                    // Any other text, "!important" with its mark included, ends the call without a
                    // change and without an exception, while "IMPORTANT" is accepted.
                    if (!priority.IsEmpty() && !EqualsIgnoringAsciiCase(priority.View(), "important"))
                        return;
                }
                const Utf8Text value(context->runtime, *context->Argument(1), Utf8Text::NullAsEmpty());
                const core::String name = NormalizePropertyName(ArgumentText(*context, 0).View());
                // A priority that is not empty can only be "important" at this point.
                SetPropertyValue(context->runtime, declaration, name.View(), value.View(), !priority.IsEmpty());
            }

            void RemovePropertyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                CheckWritable(context->runtime, declaration);
                const core::String name = NormalizePropertyName(ArgumentText(*context, 0).View());
                // Read before the removal, since the old value is what the method returns. The
                // text is a copy that the removal does not touch.
                const core::String old = FindDeclarationValue(GetDeclarations(declaration), name.View()).text;
                // Empty text is how SetPropertyValue is asked to remove, which for a shorthand
                // takes its longhands too.
                SetPropertyValue(context->runtime, declaration, name.View(), core::StringView(), false);
                *out = StringValue(context->runtime, old.View());
            }

            void ItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                StyleDeclaration* declaration = CheckStyleDeclaration(*context);
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                const uint64_t length = declaration->Length();
                // Compared as a double before the cast, because converting NaN, a negative number
                // or one too large to an unsigned integer is undefined. A fraction within range is
                // cut off: 1.9 gives item 1.
                if (std::isnan(number) || number < 0 || number >= static_cast<double>(length))
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                const core::String name = declaration->Item(static_cast<uint64_t>(number));
                *out = StringValue(context->runtime, name.View());
            }

            // ---- element.style, getComputedStyle, defaultView

            javascript::Object* CurrentDeclarationPrototype(javascript::Runtime* runtime)
            {
                return CurrentInterfacePrototype(runtime, CSSStyleDeclarationInterface);
            }

            void StyleGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Also what makes the cast to NodeWrapper below valid, since it shows that the
                // value is the wrapper of an element.
                if (ElementOfValue(*context->thisValue) == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                // The object is made on first use and kept in the wrapper, so element.style gives
                // the same object each time.
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Style);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                // The element's wrapper becomes the owner. No style is read yet; that happens when
                // a member is used.
                StyleDeclaration* made = context->runtime->GetHeap().NewCell<StyleDeclaration>(
                    context->runtime, CurrentDeclarationPrototype(context->runtime), *context->thisValue,
                    DeclarationKind::Inline);
                const javascript::Value value = javascript::Value::FromCell(made);
                wrapper->SetCachedSlot(CachedSlotKind::Style, value);
                *out = value;
            }

            void StyleSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = ElementOfValue(*context->thisValue);
                if (element == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                const core::String text = ArgumentText(*context, 0);
                // The text goes into the attribute as given, unchecked. A style object made before
                // stays the same one and notices the new text at its next read.
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "style", text.View());
                *out = javascript::Value();
            }

            // The pseudo-element kind a getComputedStyle argument names; false when it is refused.
            bool ParsePseudoElementArgument(core::StringView text, uint8_t& kind)
            {
                // Text without a leading colon is no error and means the element itself, so
                // "before" and "" both leave 0 here.
                kind = 0;
                if (text.IsEmpty() || text[0] != ':')
                    return true;
                css::SelectorList list;
                // Exactly one selector of one compound is accepted: "::before, ::after" has two
                // selectors and is refused.
                if (!css::ParseSelectorText(text, list) || list.Count() != 1 || list[0].compounds.Count() != 1)
                    return false;
                // The compound must hold a pseudo-element and nothing else, so ":hover" is refused
                // for its pseudo-class. The kinds excluded by name are refused although they
                // parse.
                const css::CompoundSelector& compound = list[0].compounds[0];
                if (!compound.typeName.IsEmpty() || !compound.id.IsEmpty() || !compound.classes.IsEmpty() ||
                    !compound.attributes.IsEmpty() || !compound.pseudoClasses.IsEmpty() ||
                    compound.pseudoElement == css::PseudoElementKind::None ||
                    compound.pseudoElement == css::PseudoElementKind::CueFunction ||
                    compound.pseudoElement == css::PseudoElementKind::Slotted ||
                    compound.pseudoElement == css::PseudoElementKind::Part)
                    return false;
                kind = static_cast<uint8_t>(compound.pseudoElement);
                return true;
            }

            void GetComputedStyleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CheckGlobalReceiver(*context);
                // The argument is checked before the second one is converted, so a wrong element
                // throws before a script's toString runs.
                if (ElementOfValue(*context->Argument(0)) == nullptr)
                    context->runtime->ThrowTypeError(
                        "Failed to execute 'getComputedStyle' on 'Window': parameter 1 is not of type 'Element'.");
                uint8_t pseudo = 0;
                bool rejected = false;
                const javascript::Value& pseudoArgument = *context->Argument(1);
                // null and undefined both ask for the element itself, without being turned into
                // text.
                if (!pseudoArgument.IsNullish())
                {
                    const core::String text = ArgumentText(*context, 1);
                    rejected = !ParsePseudoElementArgument(text.View(), pseudo);
                }
                // A new object at each call, without values: these are resolved when they are
                // read, so the object follows later changes of the element.
                StyleDeclaration* made = context->runtime->GetHeap().NewCell<StyleDeclaration>(
                    context->runtime, CurrentDeclarationPrototype(context->runtime), *context->Argument(0),
                    DeclarationKind::Computed);
                // A refused argument does not throw; it gives an object that reads as empty.
                made->pseudoElement = rejected ? 0 : pseudo;
                made->pseudoRejected = rejected;
                *out = javascript::Value::FromCell(made);
            }

            void DefaultViewGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = NodeOfValue(*context->thisValue);
                if (node == nullptr || node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                ScriptWindow* window = engine.WindowOfDocument(static_cast<dom::Document*>(node));
                // A document without a window, or one its window's page no longer shows, has a
                // null view.
                if (window == nullptr || window->page == nullptr || window->page->document.Get() != node)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = engine.GetWindowProxy(window->page);
            }

            // The accessor names of one dashed name: "-" dropped, a letter after dashes upper-cased.
            core::String CamelCasePropertyName(core::StringView name)
            {
                // "border-top-color" becomes "borderTopColor", "color" stays as it is, and the
                // leading dash of "-webkit-line-clamp" makes it "WebkitLineClamp".
                core::String out;
                bool upper = false;
                for (char c : name)
                {
                    if (c == '-')
                    {
                        upper = true;
                        continue;
                    }
                    if (upper && c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 32);
                    upper = false;
                    out.AppendView(core::StringView(&c, &c + 1));
                }
                return out;
            }

            // The accessor keeps property as a bare pointer and not as a copy, so it must point to
            // text that lives as long as the accessor; callers pass the literals of
            // StylePropertyNames.
            void DefinePropertyAccessor(javascript::Runtime* runtime, javascript::Object* prototype,
                                        core::StringView accessorName, const char* property)
            {
                runtime->DefineNativeAccessor(prototype, accessorName, &PropertyGetter, &PropertySetter,
                                              AccessorAttributes, const_cast<char*>(property));
            }

            void DefineAccessorsOf(javascript::Runtime* runtime, javascript::Object* prototype, core::StringView name,
                                   const char* property)
            {
                // Under each of the names installed here the accessor reads and writes the same
                // property.
                const core::String camel = CamelCasePropertyName(name);
                DefinePropertyAccessor(runtime, prototype, camel.View(), property);
                // A single word such as "color" has the same name in both forms and is defined
                // once.
                if (camel.View() != name)
                    DefinePropertyAccessor(runtime, prototype, name, property);
                // float is a reserved word in scripts, and cssFloat is its established second
                // name.
                if (name == core::StringView("float"))
                    DefinePropertyAccessor(runtime, prototype, "cssFloat", property);
                if (HasWebkitPrefix(name))
                {
                    // Dropping the leading dash gives the lower-case form: "-webkit-line-clamp"
                    // becomes "webkitLineClamp" beside "WebkitLineClamp".
                    const core::String lower = CamelCasePropertyName(core::StringView(name.Begin() + 1, name.End()));
                    DefinePropertyAccessor(runtime, prototype, lower.View(), property);
                }
            }

            // Gives the table's own pointer rather than the one asked with, which makes the result
            // fit to be an accessor's data. Null for a property without accessors.
            const char* ListedPropertyName(core::StringView name) noexcept
            {
                for (const char* listed : StylePropertyNames)
                    if (name == core::StringView(listed))
                        return listed;
                return nullptr;
            }

            // ---- the CSS namespace

            void EscapeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "escape", "CSS");
                const core::String text = ArgumentText(*context, 0);
                const core::String escaped = css::SerializeIdentifier(text.View());
                *out = StringValue(context->runtime, escaped.View());
            }

            bool ContainsTopLevelSemicolon(core::StringView text)
            {
                // Grouping the tokens first hides semicolons inside brackets: "(a;b)" counts as
                // one value and gives false, "a;b" gives true.
                const css::ComponentValueList values = css::ComponentValuesFromTokens(css::Tokenize(text));
                for (const css::ComponentValue& value : values)
                    if (value.IsPreserved(css::TokenKind::Semicolon))
                        return true;
                return false;
            }

            bool EvaluateConditionText(const style::StyleResolver& resolver, core::StringView text)
            {
                const css::ComponentValueList values = css::ComponentValuesFromTokens(css::Tokenize(text));
                css::SupportsCondition condition;
                // The condition has to parse over all the values. Text that is no condition counts
                // as not supported rather than as an error.
                if (!css::ParseSupportsCondition(values, 0, values.Count(), condition))
                    return false;
                return style::EvaluateSupports(resolver, condition);
            }

            void SupportsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "supports", "CSS");
                if (context->count == 1)
                {
                    // Made once and used for both attempts below.
                    const style::StyleResolver resolver;
                    const core::String text = ArgumentText(*context, 0);
                    if (EvaluateConditionText(resolver, text.View()))
                    {
                        *out = javascript::Value::Boolean(true);
                        return;
                    }
                    // A bare declaration is no condition on its own, so "display: grid" fails
                    // above and is tried again as "(display: grid)".
                    core::String wrapped("(");
                    wrapped.AppendView(text.View());
                    wrapped.AppendView(")");
                    *out = javascript::Value::Boolean(EvaluateConditionText(resolver, wrapped.View()));
                    return;
                }
                // Both arguments are converted before anything is judged, so their toString
                // functions run whatever the answer will be.
                const core::String property = ArgumentText(*context, 0);
                const core::String value = ArgumentText(*context, 1);
                *out = javascript::Value::Boolean(false);
                // Without this test a value such as "red; width" could end the declaration early
                // in the text put together below.
                if (ContainsTopLevelSemicolon(value.View()))
                    return;
                core::String text(property);
                text.AppendView(":");
                text.AppendView(value.View());
                const core::Array<css::Declaration> parsed = css::ParseDeclarationBlock(text.View());
                // A value that carries its own !important is not supported here, although it would
                // parse within a declaration block.
                if (parsed.Count() != 1 || parsed[0].important != 0)
                    return;
                // The parsed name is compared with the argument so that text which only parses to
                // a property does not count: " color" with a leading blank parses as color but is
                // not its name. Custom names are compared exactly, being case-sensitive.
                if (IsCustomPropertyName(property.View()))
                {
                    if (parsed[0].name.View() != property.View())
                        return;
                }
                else if (parsed[0].name.View() != NormalizePropertyName(property.View()).View())
                    return;
                *out = javascript::Value::Boolean(IsSupportedDeclaration(parsed[0]));
            }

            [[noreturn]] void ThrowRegisterSyntaxError(javascript::Runtime* runtime, const char* detail)
            {
                const core::String message =
                    core::FormatToString("Failed to execute 'registerProperty' on 'CSS': {0}", core::StringView(detail));
                ThrowDOMException(runtime, "SyntaxError", message.View());
            }

            // All members of the definition are read and converted before any is judged, and
            // nothing is registered until all checks have passed, so a call that throws leaves the
            // page unchanged.
            void RegisterPropertyMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value& definition = *context->Argument(0);
                if (!definition.IsNullish() && !definition.IsObject())
                    runtime->ThrowTypeError("Failed to execute 'registerProperty' on 'CSS': The provided value is not "
                                            "of type 'PropertyDefinition'.");
                javascript::Object* object =
                    definition.IsObject() ? static_cast<javascript::Object*>(definition.AsCell()) : nullptr;
                // A missing definition reads as undefined throughout, which the test of "inherits"
                // then turns into a TypeError. Reading a member may run a getter of the script.
                auto read = [&](const char* name) {
                    javascript::Value value;
                    if (object != nullptr)
                        object->GetByName(value, name);
                    return value;
                };
                // The members are read in alphabetical order, as Web IDL prescribes for
                // dictionaries; scripts can observe this through getters.
                const javascript::Value inheritsValue = read("inherits");
                if (inheritsValue.IsUndefined())
                    runtime->ThrowTypeError("Failed to execute 'registerProperty' on 'CSS': Failed to read the "
                                            "'inherits' property from 'PropertyDefinition': Required member is "
                                            "undefined.");
                const bool inherits = javascript::ToBoolean(inheritsValue);
                const javascript::Value initialValue = read("initialValue");
                const bool hasInitial = !initialValue.IsUndefined();
                core::String initialText;
                if (hasInitial)
                    initialText = javascript::ToString(runtime, initialValue)->ToUtf8();
                const javascript::Value nameValue = read("name");
                if (nameValue.IsUndefined())
                    runtime->ThrowTypeError("Failed to execute 'registerProperty' on 'CSS': Failed to read the 'name' "
                                            "property from 'PropertyDefinition': Required member is undefined.");
                const core::String name = javascript::ToString(runtime, nameValue)->ToUtf8();
                const javascript::Value syntaxValue = read("syntax");
                // A definition without a syntax gets the universal one, which takes any value.
                const core::String syntaxText =
                    syntaxValue.IsUndefined() ? core::String("*") : javascript::ToString(runtime, syntaxValue)->ToUtf8();
                if (!IsCustomPropertyName(name.View()))
                    ThrowRegisterSyntaxError(runtime, "The name provided is not a valid custom property name.");
                css::PropertySyntax syntax;
                if (!syntax.Parse(syntaxText.View()))
                    ThrowRegisterSyntaxError(runtime, "The syntax provided is not a valid custom property syntax.");
                // Stays empty when no initial value was given, which is accepted for the universal
                // syntax alone.
                css::TokenVector initialTokens;
                if (hasInitial)
                {
                    core::String text(name);
                    text.AppendView(":");
                    text.AppendView(initialText.View());
                    // The value is parsed as the declaration of the property itself. One with a
                    // semicolon outside brackets is replaced by an empty list, so it fails the
                    // count below instead of being cut short.
                    const core::Array<css::Declaration> parsed =
                        ContainsTopLevelSemicolon(initialText.View()) ? core::Array<css::Declaration>()
                                                                      : css::ParseDeclarationBlock(text.View());
                    if (parsed.Count() != 1 || parsed[0].important != 0)
                        ThrowRegisterSyntaxError(runtime, "The initial value provided does not parse for the given "
                                                          "syntax.");
                    initialTokens = parsed[0].value;
                }
                // The universal syntax needs no initial value and sets no condition on one beyond
                // parsing.
                if (!syntax.universal)
                {
                    if (!hasInitial)
                        ThrowRegisterSyntaxError(runtime, "An initial value must be provided if the syntax is not '*'");
                    if (!syntax.Matches(initialTokens))
                        ThrowRegisterSyntaxError(runtime, "The initial value provided does not parse for the given "
                                                          "syntax.");
                    // The initial value must not depend on an element: 3px will do, while 3em
                    // depends on a font size and is refused.
                    if (!css::IsComputationallyIndependent(initialTokens))
                        ThrowRegisterSyntaxError(runtime, "The initial value provided is not computationally "
                                                          "independent.");
                }
                *out = javascript::Value();
                // Without a page there is nowhere to register, so a valid definition is accepted
                // without effect.
                ScriptWindow* window = CurrentWindowOf(runtime);
                Page* page = window != nullptr ? window->page : nullptr;
                if (page == nullptr)
                    return;
                // A name can be registered once for each page, and a second call throws even with
                // the same definition.
                for (const css::PropertyRegistration& registered : page->scriptProperties)
                    if (registered.name.View() == name.View())
                        ThrowDOMException(runtime, "InvalidModificationError",
                                          "Failed to execute 'registerProperty' on 'CSS': The name provided has "
                                          "already been registered.");
                css::PropertyRegistration registration;
                registration.name = name;
                registration.syntaxText = syntaxText;
                registration.syntax = static_cast<css::PropertySyntax&&>(syntax);
                registration.inherits = inherits ? 1 : 0;
                registration.hasInitialValue = hasInitial ? 1 : 0;
                // syntax and initialTokens are moved into the registration, so they are not to be
                // used after this.
                registration.initialValue = static_cast<css::TokenVector&&>(initialTokens);
                page->scriptProperties.PushBack(static_cast<css::PropertyRegistration&&>(registration));
                // Every element's style may change: the page restyles as a whole.
                page->GlobalStyleChange();
                // GlobalStyleChange marks the styles, and this marks the document's window, which
                // has to be told apart from it.
                if (page->document)
                    EngineOfRuntime(runtime).MarkWindowDirty(page->document.Get());
            }
        }
    }

    javascript::Value NewRuleStyleDeclaration(javascript::Runtime* runtime, javascript::Object* prototype,
                                              const javascript::Value& ruleWrapper)
    {
        using namespace declaration_impl;
        // The rule wrapper becomes the owner. The rule's declarations are not read here but when a
        // member first needs them.
        StyleDeclaration* made =
            runtime->GetHeap().NewCell<StyleDeclaration>(runtime, prototype, ruleWrapper, DeclarationKind::Rule);
        return javascript::Value::FromCell(made);
    }

    void SerializeStyleDeclarations(core::String& out, const core::Array<css::Declaration>& declarations)
    {
        // Gives the text a style object of the same list would show, invalid declarations dropped,
        // without making such an object. The list passed in is not changed.
        out.AppendView(css::SerializeDeclarationBlock(declaration_impl::CleanDeclarations(declarations)).View());
    }

    void DefineStyleDeclarationBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace declaration_impl;
        // Without this prototype the function ends early, so getComputedStyle, defaultView and the
        // style accessors below are not installed either.
        javascript::Object* prototype = InterfacePrototype(window, CSSStyleDeclarationInterface);
        if (prototype == nullptr)
            return;
        // The name is passed twice, once as the accessor's name and once as its data, which may be
        // kept because it is a string literal.
        for (const char* name : StylePropertyNames)
            DefineAccessorsOf(runtime, prototype, name, name);
        for (const css::PropertyAlias& alias : css::PropertyAliases())
        {
            // An alias accessor works on the standard property, so its reads and writes go to the
            // same declaration. An alias of a property outside the table gets no accessor.
            const char* property = ListedPropertyName(alias.standard);
            if (property == nullptr)
                continue;
            const core::StringView name(alias.alias);
            DefinePropertyAccessor(runtime, prototype, name, property);
            const core::String camel = CamelCasePropertyName(name);
            if (camel.View() != name)
                DefinePropertyAccessor(runtime, prototype, camel.View(), property);
            // As in DefineAccessorsOf, a prefixed alias also gets the form with a lower-case first
            // letter.
            if (HasWebkitPrefix(name))
            {
                const core::String lower = CamelCasePropertyName(core::StringView(name.Begin() + 1, name.End()));
                DefinePropertyAccessor(runtime, prototype, lower.View(), property);
            }
        }
        runtime->DefineNativeAccessor(prototype, "cssText", &CssTextGetter, &CssTextSetter, AccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "length", &LengthGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "parentRule", &ParentRuleGetter, nullptr, AccessorAttributes,
                                      nullptr);
        DefineMethod(runtime, prototype, "getPropertyValue", &GetPropertyValueMethod, 1);
        DefineMethod(runtime, prototype, "getPropertyPriority", &GetPropertyPriorityMethod, 1);
        DefineMethod(runtime, prototype, "setProperty", &SetPropertyMethod, 2);
        DefineMethod(runtime, prototype, "removeProperty", &RemovePropertyMethod, 1);
        DefineMethod(runtime, prototype, "item", &ItemMethod, 1);
        {
            // The iterator is the realm's own Array.prototype.values, which works on any object
            // with a length and indexes; this is what lets for...of walk the property names. Each
            // step is tested, as a lookup may give something that is no object.
            javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
            javascript::Value array;
            global->GetByName(array, "Array");
            javascript::Value arrayPrototype;
            if (array.IsObject())
                static_cast<javascript::Object*>(array.AsCell())->GetByName(arrayPrototype, "prototype");
            javascript::Value values;
            if (arrayPrototype.IsObject())
                static_cast<javascript::Object*>(arrayPrototype.AsCell())->GetByName(values, "values");
            // Writable and configurable but not enumerable, as built-in iterator methods are.
            prototype->DefineOwnProperty(
                runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                javascript::PropertyDescriptor::Data(values, javascript::PropertyAttribute::Writable |
                                                                 javascript::PropertyAttribute::Configurable));
        }
        DefineMethod(runtime, window.GlobalObject(), "getComputedStyle", &GetComputedStyleMethod, 1);
        if (javascript::Object* document = InterfacePrototype(window, DocumentInterface))
            runtime->DefineNativeAccessor(document, "defaultView", &DefaultViewGetter, nullptr, AccessorAttributes,
                                          nullptr);
        // style is installed on the HTML and SVG prototypes separately, both with the same
        // functions, which accept any element wrapper as receiver.
        if (javascript::Object* html = InterfacePrototype(window, HTMLElementInterface))
            runtime->DefineNativeAccessor(html, "style", &StyleGetter, &StyleSetter, AccessorAttributes, nullptr);
        if (javascript::Object* svg = InterfacePrototype(window, SVGElementInterface))
            runtime->DefineNativeAccessor(svg, "style", &StyleGetter, &StyleSetter, AccessorAttributes, nullptr);
    }
}

namespace browser::scripting
{
    void DefineCSSNamespace(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace declaration_impl;
        javascript::Object* global = window.GlobalObject();
        if (global == nullptr)
            return;
        javascript::Realm* realm = runtime->CurrentRealm();
        // CSS is a plain object and no interface: it has no constructor, and its functions do not
        // look at their receiver.
        javascript::Object* css = runtime->GetHeap().NewCell<javascript::Object>(runtime, realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
        DefineMethod(runtime, css, "escape", &EscapeMethod, 1);
        DefineMethod(runtime, css, "supports", &SupportsMethod, 1);
        DefineMethod(runtime, css, "registerProperty", &RegisterPropertyMethod, 1);
        DefineToStringTag(runtime, css, "CSS");
        // Put on the global object once it is complete. Scripts may replace it, and it does not
        // show up when the global's properties are enumerated.
        global->DefineDataProperty("CSS", javascript::Value::FromCell(css),
                                   javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
    }
}
