// The members of HTMLElement beyond plain reflection and those of single element interfaces
// (script, title, anchor, area, link, form, style, dialog), with the install function that puts
// them, the reflected attribute table and the hyperlink members on a window's prototypes.

#include "browser/scripting/html/HTMLElementBindings.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/dom/TokenList.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace html_element_impl
    {
        namespace
        {
            // Enumerable and configurable, with no writable bit, because that bit means nothing
            // for a property made of a getter and a setter. Accessor gives these attributes to
            // every member it defines.
            constexpr uint8_t MemberAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // These are plain numbers handed to InterfacePrototype, beside the named
            // InterfaceId::HTMLElement. DefineHTMLElementBindings puts members on whatever
            // prototype a number selects, so a number that falls out of step with the interface
            // table sends members to another interface without any error here.
            constexpr uint32_t FormInterfaceId = 21;
            constexpr uint32_t StyleInterfaceId = 60;
            constexpr uint32_t LinkInterfaceId = 61;
            constexpr uint32_t IFrameInterfaceId = 11;
            constexpr uint32_t AnchorInterfaceId = 86;
            constexpr uint32_t AreaInterfaceId = 87;
            constexpr uint32_t DialogInterfaceId = 98;
            constexpr uint32_t ScriptInterfaceId = 127;
            constexpr uint32_t TitleInterfaceId = 133;

            // An exact, case-sensitive comparison against each candidate in turn. The lists below
            // are written in lower case, so a local name in another case matches none of them.
            bool NameIn(core::StringView name, std::initializer_list<const char*> names) noexcept
            {
                for (const char* candidate : names)
                    if (name == core::StringView(candidate))
                        return true;
                return false;
            }

            // An element named here is left out with its whole subtree, since CollectInnerText
            // goes on to the next sibling without pushing a frame for it.
            bool IsSkippedForInnerText(core::StringView name) noexcept
            {
                return NameIn(name, {"script", "style", "template", "head", "title", "noscript", "datalist", "noembed",
                                     "noframes", "param"});
            }

            // 0: no line breaks owed; 1: a block; 2: a paragraph.
            uint8_t BlockBreaks(core::StringView name) noexcept
            {
                // Two breaks leave an empty line between a paragraph and its neighbours, where the
                // other blocks merely start a new line.
                if (name == core::StringView("p"))
                    return 2;
                // td and th are absent on purpose of the walk: cells of a row stay on one line,
                // parted by tabs, while tr is listed so that each row gets a line of its own. A
                // name in neither group yields 0 and flows inline.
                return NameIn(name, {"address", "article", "aside", "blockquote", "body", "center", "dd", "details",
                                     "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer",
                                     "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html",
                                     "legend", "li", "listing", "main", "menu", "nav", "ol", "pre", "search",
                                     "section", "summary", "table", "tbody", "tfoot", "thead", "tr", "ul", "xmp",
                                     "caption"})
                           ? 1
                           : 0;
            }

            // The answer holds for the whole subtree: CollectInnerText combines it with the parent
            // frame's flag, so a span inside a pre keeps its whitespace too.
            bool PreservesWhitespace(core::StringView name) noexcept
            {
                return NameIn(name, {"pre", "xmp", "textarea", "listing"});
            }

            // The five ASCII whitespace characters. Testing single bytes works on UTF-8 text
            // because the bytes of a longer sequence are all 0x80 or above; a no-break space is
            // therefore ordinary text and does not collapse.
            bool IsInnerTextWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            }

            // The state shared by every level of the innerText walk.
            struct InnerTextWalk
            {
                // The text so far, as bytes. Owed line breaks are not in it yet; they are written
                // when the next kept character arrives.
                core::Array<char> output;
                // Line breaks owed before the next kept character: 0, 1 or 2. Owing them instead
                // of writing them keeps breaks from showing up at the start or the end of the
                // result.
                uint32_t pendingBreaks = 0;
                // Set while further collapsible whitespace would add nothing: after a collapsed
                // run has been seen, after a br and after a cell's tab. It outlives a text node,
                // so "a " followed by " b" in the next node gives a single space.
                bool spaceSeen = false;

                // Takes the larger of the two demands, not their sum. Between "</div>" and "<p>"
                // the end of the div asks for 1 and the paragraph for 2, so 2 breaks are written
                // and not 3.
                void RaiseBreaks(uint8_t breaks) noexcept
                {
                    if (pendingBreaks < breaks)
                        pendingBreaks = breaks;
                }

                // Removes spaces alone, never a tab or a newline, so the mark left by a br or a
                // table cell survives.
                void DropTrailingSpaces() noexcept
                {
                    while (!output.IsEmpty() && output[output.Count() - 1] == ' ')
                        output.RemoveAt(output.Count() - 1);
                }

                // Handles one text node and carries its state on to the next. For "a  b" without
                // preserve, the first space is written, the second is swallowed by spaceSeen, and
                // the result is "a b".
                void AppendText(core::StringView data, bool preserve)
                {
                    for (const char c : data)
                    {
                        if (!preserve && IsInnerTextWhitespace(c))
                        {
                            // A space is dropped at the very start of the output and while breaks
                            // are owed, because there it would begin a line. Otherwise the first
                            // character of a run, be it a tab or a newline, is written as one
                            // plain space.
                            if (!spaceSeen && !output.IsEmpty() && pendingBreaks == 0)
                                output.PushBack(' ');
                            spaceSeen = true;
                            // Leaves pendingBreaks as it is: whitespace between two blocks, such
                            // as source indentation, must not use up the break owed between them.
                            continue;
                        }
                        // With nothing written yet, the owed breaks are forgotten and not written,
                        // so "<div>a</div>" starts with "a" and not with a newline.
                        if (pendingBreaks > 0 && !output.IsEmpty())
                        {
                            // A collapsed space written before the block ended would now stand at
                            // the end of a line: "a " followed by a div with "b" becomes "a\nb".
                            DropTrailingSpaces();
                            for (uint32_t i = 0; i < pendingBreaks; ++i)
                                output.PushBack('\n');
                        }
                        pendingBreaks = 0;
                        spaceSeen = false;
                        output.PushBack(c);
                    }
                }
            };

            // One open element of the walk. Frames in an array take the place of recursion, so the
            // depth of the tree costs heap memory and not native stack.
            struct InnerTextFrame
            {
                // Borrowed from the tree. The walk runs no script and changes no node, so the
                // pointer stays valid until the frame is popped.
                const dom::Node* node;
                // Index of the child to visit next. It is advanced before a child's own frame is
                // pushed, so the walk resumes behind that child once its frame is popped.
                uint64_t next;
                bool preserve;
                // The breaks this element raised on entry, kept so that the same number can be
                // raised again when its children are done.
                uint8_t breaks;
                // Whether an element came before the next child, for the tab ahead of a cell.
                bool sawElement;
            };

            // The text of innerText and the setters: every CR, LF or CR LF pair becomes a br.
            core::Array<core::Ptr<dom::Node>> BuildTextFragment(core::StringView text)
            {
                // The nodes have no parent yet and belong to this array. If a later step throws
                // before they are inserted, they go away with it and the tree is unchanged.
                core::Array<core::Ptr<dom::Node>> nodes;
                const char* start = text.Begin();
                const char* cursor = start;
                const char* end = text.End();
                while (cursor != end)
                {
                    if (*cursor != '\r' && *cursor != '\n')
                    {
                        ++cursor;
                        continue;
                    }
                    // Adjacent line ends make no empty Text nodes between them: "a\n\nb" becomes
                    // Text "a", br, br, Text "b".
                    if (cursor != start)
                        nodes.PushBack(core::Ptr<dom::Node>(new dom::Text(core::StringView(start, cursor))));
                    nodes.PushBack(core::Ptr<dom::Node>(new dom::Element("br", dom::HTMLNamespace)));
                    // Steps onto the LF of a CR LF pair so that the pair makes one br. The bound
                    // is tested before cursor[1] is read, so a CR as the last character reads
                    // nothing past the end.
                    if (*cursor == '\r' && cursor + 1 != end && cursor[1] == '\n')
                        ++cursor;
                    // The next piece of text begins after the line end. When the line end was the
                    // last character, start now equals end and no Text node follows the br.
                    start = ++cursor;
                }
                // The text after the last line end, or the whole text when it holds none. Empty
                // input gives an empty array.
                if (start != end)
                    nodes.PushBack(core::Ptr<dom::Node>(new dom::Text(core::StringView(start, end))));
                return nodes;
            }

            // Walks from the element through its element ancestors; the first attribute that
            // decides (answer 0 or 1) wins, -1 lets the walk go on.
            template <typename Decide>
            int InheritedAnswer(const dom::Element* element, const char* name, Decide decide)
            {
                // The element itself is asked first. Parents that are no elements, such as a
                // document, are passed over and do not end the walk by themselves.
                for (const dom::Node* node = element; node != nullptr; node = node->parent)
                {
                    if (!dom::IsElement(node))
                        continue;
                    const core::StringView value = static_cast<const dom::Element*>(node)->GetAttribute(name);
                    // A null Begin means the attribute is absent, which differs from present but
                    // empty: translate="" does reach decide and answers yes.
                    if (value.Begin() == nullptr)
                        continue;
                    const int answer = decide(dom::AsciiLowercased(value));
                    if (answer >= 0)
                        return answer;
                }
                // Nobody decided. Each caller chooses its own default from this: translate and
                // spellcheck test for "not 0" and read true, isContentEditable tests for 1 and
                // reads false.
                return -1;
            }

            // innerText and outerText treat null as the empty string, as their interface declares.
            core::String InnerTextArgument(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // Null is the one special value here; undefined goes through CharacterDataText
                // like any other.
                return value.IsNull() ? core::String() : CharacterDataText(runtime, value);
            }

            void InnerTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = CollectInnerText(UnwrapHTMLElement(*context));
                *out = StringValue(context->runtime, text.View());
            }

            void InnerTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                // The conversion comes before the scope is opened and any child is removed,
                // because it can run the page's toString and can throw; a throw then leaves the
                // element with its old children.
                const core::String text = InnerTextArgument(context->runtime, *context->Argument(0));
                // Empty text makes nothing new: a page past its limit may still clear an element.
                if (!text.IsEmpty())
                    RefuseNewNodesPastTheLimit(*context);
                core::Array<core::Ptr<dom::Node>> nodes = BuildTextFragment(text.View());
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                {
                    // The scope spans the removal and the inserts, so observers see one change of
                    // children. Both siblings are null because all children are replaced and none
                    // remains on either side.
                    MutationScope scope(engine, element, nullptr, nullptr);
                    engine.RemoveAllChildren(element);
                    // Ownership moves from the array into the tree one node at a time. The null
                    // reference node means append, which keeps the order of the text.
                    for (core::Ptr<dom::Node>& node : nodes)
                        engine.InsertBefore(element, static_cast<core::Ptr<dom::Node>&&>(node), nullptr);
                    engine.MarkWindowDirty(element);
                }
                *out = javascript::Value();
            }

            void OuterTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                dom::Node* parent = element->parent;
                // A detached element has no place for the new nodes to go. This is refused before
                // the argument is converted, so a toString on the value is not run in that case.
                if (parent == nullptr)
                    ThrowDOMException(context->runtime, "NoModificationAllowedError",
                                      "Failed to set the 'outerText' property on 'HTMLElement': The element has no "
                                      "parent.");
                const core::String text = InnerTextArgument(context->runtime, *context->Argument(0));
                // Empty text makes nothing new: a page past its limit may still clear an element.
                if (!text.IsEmpty())
                    RefuseNewNodesPastTheLimit(*context);
                core::Array<core::Ptr<dom::Node>> nodes = BuildTextFragment(text.View());
                // Unlike innerText, an empty value still puts one empty Text node where the
                // element was.
                if (nodes.IsEmpty())
                    nodes.PushBack(core::Ptr<dom::Node>(new dom::Text(core::StringView())));
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The element's wrapper (or the held node) keeps it alive across the removal.
                const javascript::Value keep = engine.GetWrapper(element);
                {
                    // Here the scope is on the parent, and the siblings named are the element's
                    // neighbours. They have to be read while the element is still linked between
                    // them.
                    MutationScope scope(engine, parent, element->previousSibling, element->nextSibling);
                    // Read before the removal, which unlinks the element. With children x,
                    // element, y and the text "a\nb", each insert before y gives x, "a", br, "b",
                    // y. A null next appends at the end.
                    dom::Node* next = element->nextSibling;
                    engine.HoldNode(engine.RemoveNode(element));
                    for (core::Ptr<dom::Node>& node : nodes)
                        engine.InsertBefore(parent, static_cast<core::Ptr<dom::Node>&&>(node), next);
                    engine.MarkWindowDirty(parent);
                }
                *out = javascript::Value();
            }

            void TranslateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // An unknown word answers -1 and so defers to the ancestors: translate="maybe"
                // inside translate="no" reads false. With no decision at all the result is true.
                const int answer = InheritedAnswer(UnwrapHTMLElement(*context), "translate", [](const core::String& v) {
                    if (v.IsEmpty() || v.View() == core::StringView("yes"))
                        return 1;
                    return v.View() == core::StringView("no") ? 0 : -1;
                });
                *out = javascript::Value::Boolean(answer != 0);
            }

            // Writes one of two words instead of adding and removing the attribute, since a
            // missing attribute would mean "inherit" or "default" and not false. The argument is
            // judged by ToBoolean, so any non-empty string counts as true: assigning "no" to
            // translate writes "yes".
            void SetBooleanWord(javascript::CallContext* context, const char* name, const char* yes, const char* no)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const bool value = javascript::ToBoolean(*context->Argument(0));
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, name, value ? yes : no);
            }

            void TranslateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetBooleanWord(context, "translate", "yes", "no");
                *out = javascript::Value();
            }

            void DraggableGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* element = UnwrapHTMLElement(*context);
                // Unlike translate and spellcheck, this looks at the element alone. Any value
                // other than the two words, as well as no attribute, falls to the default by
                // element: true for an img and for an a with an href, false for the rest.
                const core::String value = dom::AsciiLowercased(element->GetAttribute("draggable"));
                if (value.View() == core::StringView("true") || value.View() == core::StringView("false"))
                    *out = javascript::Value::Boolean(value.View() == core::StringView("true"));
                else
                    *out = javascript::Value::Boolean(element->IsHTML("img") ||
                                                      (element->IsHTML("a") &&
                                                       element->GetAttribute("href").Begin() != nullptr));
            }

            void DraggableSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetBooleanWord(context, "draggable", "true", "false");
                *out = javascript::Value();
            }

            void SpellcheckGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The callback never answers -1, so the nearest element that has the attribute
                // settles it: a value other than "false" reads true even below an ancestor with
                // "false".
                const int answer = InheritedAnswer(UnwrapHTMLElement(*context), "spellcheck",
                                                   [](const core::String& v) {
                                                       return v.View() == core::StringView("false") ? 0 : 1;
                                                   });
                *out = javascript::Value::Boolean(answer != 0);
            }

            void SpellcheckSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetBooleanWord(context, "spellcheck", "true", "false");
                *out = javascript::Value();
            }

            void ContentEditableGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* element = UnwrapHTMLElement(*context);
                const core::StringView value = element->GetAttribute("contenteditable");
                // The attribute of this element alone decides, with no look at ancestors;
                // isContentEditable is the member that walks up. An absent attribute and an
                // unknown word both read "inherit".
                const char* state = "inherit";
                if (value.Begin() != nullptr)
                {
                    const core::String lowered = dom::AsciiLowercased(value);
                    // An empty attribute, as in a bare contenteditable, counts as "true".
                    if (lowered.IsEmpty() || lowered.View() == core::StringView("true"))
                        state = "true";
                    else if (lowered.View() == core::StringView("false"))
                        state = "false";
                    else if (lowered.View() == core::StringView("plaintext-only"))
                        state = "plaintext-only";
                }
                *out = StringValue(context->runtime, state);
            }

            void ContentEditableSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                // Lowered once, so the comparisons ignore ASCII case and the attribute is stored
                // in lower case: assigning "TRUE" writes "true".
                const core::String lowered =
                    dom::AsciiLowercased(javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8().View());
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                // "inherit" is the state of having no attribute, so it is removed and the word is
                // not stored. The getter then reads "inherit" again.
                if (lowered.View() == core::StringView("inherit"))
                    RemoveAttributeForScript(engine, element, "contenteditable");
                else if (lowered.View() == core::StringView("true") || lowered.View() == core::StringView("false") ||
                         lowered.View() == core::StringView("plaintext-only"))
                    SetAttributeForScript(engine, element, "contenteditable", lowered.View());
                else
                    ThrowDOMException(context->runtime, "SyntaxError",
                                      core::FormatToString("Failed to set the 'contentEditable' property on "
                                                           "'HTMLElement': The value provided ('{0}') is not one of "
                                                           "'true', 'false', 'plaintext-only', or 'inherit'.",
                                                           lowered.View())
                                          .View());
            }

            void IsContentEditableGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const int answer = InheritedAnswer(UnwrapHTMLElement(*context), "contenteditable",
                                                   [](const core::String& v) {
                                                       // "plaintext-only" counts as editable. An unknown
                                                       // word answers -1 and leaves the decision to the
                                                       // ancestors, in line with contentEditable reading
                                                       // "inherit" for it.
                                                       if (v.IsEmpty() || v.View() == core::StringView("true") ||
                                                           v.View() == core::StringView("plaintext-only"))
                                                           return 1;
                                                       return v.View() == core::StringView("false") ? 0 : -1;
                                                   });
                *out = javascript::Value::Boolean(answer == 1);
            }

            void PopoverGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::StringView value = UnwrapHTMLElement(*context)->GetAttribute("popover");
                // No attribute reads as null and not as an empty string, because an empty
                // attribute is a valid state of its own, "auto".
                if (value.Begin() == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const core::String lowered = dom::AsciiLowercased(value);
                // The fallback for a word that is not known: popover="abc" reads "manual", while
                // popover="AUTO" reads "auto" through the lowering above.
                const char* state = "manual";
                if (lowered.View() == core::StringView("hint"))
                    state = "hint";
                else if (lowered.IsEmpty() || lowered.View() == core::StringView("auto"))
                    state = "auto";
                *out = StringValue(context->runtime, state);
            }

            void PopoverSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value& value = *context->Argument(0);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                // A nullable string: undefined converts to null as well.
                if (value.IsNullish())
                {
                    RemoveAttributeForScript(engine, UnwrapHTMLElement(*context), "popover");
                    return;
                }
                // The value is converted before the receiver is checked, so its toString runs even
                // when the call then ends in "Illegal invocation". The text is stored as given;
                // mapping it to a state is left to the getter.
                const core::String text = javascript::ToString(context->runtime, value)->ToUtf8();
                SetAttributeForScript(engine, UnwrapHTMLElement(*context), "popover", text.View());
            }

            // Shared by the text members of script and title. It reads ChildTextContent, where the
            // anchor's text member reads TextContent.
            void ChildTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = UnwrapHTMLElement(*context)->ChildTextContent();
                *out = StringValue(context->runtime, text.View());
            }

            void ChildTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                const core::String text = CharacterDataText(context->runtime, *context->Argument(0));
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The text goes in as one Text node, line ends included; there is no conversion to
                // br as in innerText. It must be in the tree before the next step, which looks for
                // scripts ready to be prepared.
                ReplaceAllWithText(engine, element, text.View());
                // A script element that now has text is prepared at once.
                engine.PrepareInsertedScripts(false);
                *out = javascript::Value();
            }

            void AnchorTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = UnwrapHTMLElement(*context)->TextContent();
                *out = StringValue(context->runtime, text.View());
            }

            void AnchorTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Converted ahead of the receiver check, the other way round from ChildTextSetter.
                // Both steps precede the replacement, so a throw from either changes nothing.
                const core::String text = CharacterDataText(context->runtime, *context->Argument(0));
                dom::Element* element = UnwrapHTMLElement(*context);
                ReplaceAllWithText(EngineOfRuntime(context->runtime), element, text.View());
                *out = javascript::Value();
            }

            void AsyncGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Two sources make this true: the element's nonBlocking flag or the mere presence
                // of the attribute, whatever its value. A script can thus read async as true with
                // no such attribute on it.
                const dom::Element* element = UnwrapHTMLElement(*context);
                *out = javascript::Value::Boolean(element->nonBlocking != 0 ||
                                                  element->GetAttribute("async").Begin() != nullptr);
            }

            void AsyncSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                // Cleared for both outcomes, so from here on the attribute alone decides. Without
                // this, assigning false to a script whose flag is set would remove the attribute
                // and still read true.
                element->nonBlocking = 0;
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                if (javascript::ToBoolean(*context->Argument(0)))
                    SetAttributeForScript(engine, element, "async", core::StringView());
                else
                    RemoveAttributeForScript(engine, element, "async");
                *out = javascript::Value();
            }

            void ScriptSupports(javascript::Value* out, javascript::CallContext* context)
            {
                // Has to come first, since the next line reads arguments[0] directly and not
                // through Argument. No receiver is unwrapped because the function sits on the
                // constructor, not on an element.
                CheckArgumentCount(*context, 1, "supports", "HTMLScriptElement");
                const core::String type = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                // The comparison is exact, with no lowering or trimming: "module" gives true,
                // "Module" and " module" give false.
                const core::StringView view = type.View();
                *out = javascript::Value::Boolean(view == core::StringView("classic") ||
                                                  view == core::StringView("module") ||
                                                  view == core::StringView("importmap"));
            }

            // The slot kind and the attribute name belong together. A link element has both this
            // list and a blocking list, so each list member names a kind of its own.
            void RelListGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetTokenList(*context, CachedSlotKind::RelList, "rel");
            }

            void BlockingGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetTokenList(*context, CachedSlotKind::Blocking, "blocking");
            }

            void SandboxGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetTokenList(*context, CachedSlotKind::Sandbox, "sandbox");
            }

            // The token lists' forwarded value: the attribute set to the string.
            void TokenAttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The receiver is checked after this conversion, so a throwing toString wins over
                // "Illegal invocation". The attribute name comes from the accessor's data word,
                // which lets one body serve relList, blocking and sandbox.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElement(*context);
                SetAttributeForScript(EngineOfRuntime(context->runtime), element,
                                      static_cast<const char*>(context->data), text.View());
                *out = javascript::Value();
            }

            // For members whose state lives on the wrapper and not in the tree. The unwrapping is
            // called for its throw: once it returns, the receiver is known to be a node wrapper,
            // which is what makes the cast valid.
            NodeWrapper* HTMLElementWrapper(const javascript::CallContext& context)
            {
                UnwrapHTMLElement(context);
                return static_cast<NodeWrapper*>(context.thisValue->AsCell());
            }

            void ReturnValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The slot holds no string until script or another part of the engine stores one;
                // such a dialog reads as the empty string.
                const javascript::Value& stored =
                    HTMLElementWrapper(*context)->CachedSlot(CachedSlotKind::DialogReturnValue);
                *out = stored.IsString() ? stored : StringValue(context->runtime, core::StringView());
            }

            void ReturnValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                NodeWrapper* wrapper = HTMLElementWrapper(*context);
                const javascript::Value text =
                    javascript::Value::FromStringRef(javascript::ToString(context->runtime, *context->Argument(0)));
                // The value lives in the wrapper's slot and touches no attribute. The receiver was
                // checked first and the value converted next, so a failure in either keeps the old
                // one.
                wrapper->SetCachedSlot(CachedSlotKind::DialogReturnValue, text);
                *out = javascript::Value();
            }

            // A null prototype is skipped silently, so the install function can pass on the result
            // of InterfacePrototype unchecked. The data pointer is handed to both getter and
            // setter as their data word and must outlive the accessor.
            void Accessor(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                          javascript::NativeCallback getter, javascript::NativeCallback setter, void* data = nullptr)
            {
                if (prototype != nullptr)
                    runtime->DefineNativeAccessor(prototype, name, getter, setter, MemberAccessorAttributes, data);
            }
        }
    }

    // The gate in front of the casts in this group of members. It tests the namespace and not the
    // interface, so it says nothing about which HTML element the receiver is.
    dom::Element* UnwrapHTMLElement(const javascript::CallContext& context)
    {
        dom::Node* node = NodeOfValue(*context.thisValue);
        // The order matters: null is ruled out before the node type is read, and the type before
        // the cast to Element. Callers use the result without a null test and so rely on the throw
        // never returning.
        if (node == nullptr || !dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsInHTMLNamespace())
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<dom::Element*>(node);
    }

    // Empty text leaves the node with no children at all, not with an empty Text node. The text is
    // taken as it is, with its line ends.
    void ReplaceAllWithText(ScriptEngine& engine, dom::Node* node, core::StringView text)
    {
        // Opened before the old children go, so that their removal and the insert fall into the
        // same record.
        MutationScope scope(engine, node, nullptr, nullptr);
        engine.RemoveAllChildren(node);
        if (!text.IsEmpty())
            engine.InsertBefore(node, core::Ptr<dom::Node>(new dom::Text(text)), nullptr);
        engine.MarkWindowDirty(node);
    }

    // A depth-first walk. A worked case: "<div>a</div><p>b</p>" first owes 1 break, which is
    // forgotten at "a" since nothing is written; the end of the div owes 1, the paragraph raises
    // it to 2, and "b" gives "a\n\nb". The break owed after the paragraph is never written.
    core::String CollectInnerText(const dom::Element* element)
    {
        using namespace html_element_impl;
        InnerTextWalk walk;
        core::Array<InnerTextFrame> stack;
        // The starting element gets 0 breaks and skips the hidden and name tests, which apply to
        // descendants. A hidden element asked for its own text therefore still yields it.
        stack.PushBack({element, 0, element->IsHTML("pre"), 0, false});
        while (!stack.IsEmpty())
        {
            InnerTextFrame& frame = stack[stack.Count() - 1];
            if (frame.next >= frame.node->children.Count())
            {
                // Copied out first because the frame is gone after RemoveAt. The closing breaks
                // are raised even for an element that wrote no text; the maximum rule keeps empty
                // blocks from piling up lines.
                const uint8_t breaks = frame.breaks;
                stack.RemoveAt(stack.Count() - 1);
                walk.RaiseBreaks(breaks);
                continue;
            }
            // The index moves on here, before anything is pushed, so every path below may simply
            // continue with the loop.
            const dom::Node* child = frame.node->children[frame.next++].Get();
            if (child->nodeType == dom::TextNodeType)
            {
                walk.AppendText(static_cast<const dom::Text*>(child)->data.View(), frame.preserve);
                continue;
            }
            // Comments and other nodes that are neither text nor element add nothing and do not
            // count as an earlier element.
            if (!dom::IsElement(child))
                continue;
            // The old value is kept for the tab test and the flag set before the skips below, so a
            // left-out cell still counts: with the first of two cells hidden, the second is still
            // preceded by a tab.
            const bool earlierElement = frame.sawElement;
            frame.sawElement = true;
            const dom::Element* childElement = static_cast<const dom::Element*>(child);
            if (!childElement->IsInHTMLNamespace() || childElement->GetAttribute("hidden").Begin() != nullptr)
                continue;
            const core::StringView name = childElement->localName.View();
            if (IsSkippedForInnerText(name))
                continue;
            if (name == core::StringView("br"))
            {
                // Written at once and not owed, so that each br counts: "a<br><br>b" gives
                // "a\n\nb", and a br at the end leaves its newline in the result. Setting
                // spaceSeen drops the whitespace that follows it in the source.
                walk.output.PushBack('\n');
                walk.spaceSeen = true;
                continue;
            }
            const uint8_t breaks = BlockBreaks(name);
            walk.RaiseBreaks(breaks);
            // The tab separates cells, so the first cell of a row gets none: a row with cells "a"
            // and "b" reads "a\tb".
            if ((name == core::StringView("td") || name == core::StringView("th")) && earlierElement)
            {
                walk.output.PushBack('\t');
                walk.spaceSeen = true;
            }
            const bool preserve = frame.preserve || PreservesWhitespace(name);
            // The frame reference is not used past this push, which may move the stack.
            stack.PushBack({child, 0, preserve, breaks, false});
        }
        // A collapsed space may have been written in the hope of more text: "a " ends as "a".
        // Breaks still owed at this point are dropped along with the walk.
        walk.DropTrailingSpaces();
        return core::String::FromPointerAndLength(walk.output.Data(), walk.output.Count());
    }

    void DefineHTMLElementBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace html_element_impl;
        DefineReflectedAttributes(runtime, window);

        javascript::Object* html = InterfacePrototype(window, InterfaceId::HTMLElement);
        // WithCEReactions wraps the setters that change the tree or an attribute; a new setter
        // that does either belongs in it too. outerText below shares this getter, since the two
        // members differ in writing alone.
        Accessor(runtime, html, "innerText", &InnerTextGetter, &WithCEReactions<&InnerTextSetter>);
        Accessor(runtime, html, "outerText", &InnerTextGetter, &WithCEReactions<&OuterTextSetter>);
        Accessor(runtime, html, "translate", &TranslateGetter, &WithCEReactions<&TranslateSetter>);
        Accessor(runtime, html, "draggable", &DraggableGetter, &WithCEReactions<&DraggableSetter>);
        Accessor(runtime, html, "spellcheck", &SpellcheckGetter, &WithCEReactions<&SpellcheckSetter>);
        Accessor(runtime, html, "contentEditable", &ContentEditableGetter, &WithCEReactions<&ContentEditableSetter>);
        // No setter makes the member read-only: an assignment is ignored in sloppy code and throws
        // a TypeError in strict code.
        Accessor(runtime, html, "isContentEditable", &IsContentEditableGetter, nullptr);
        Accessor(runtime, html, "popover", &PopoverGetter, &WithCEReactions<&PopoverSetter>);

        javascript::Object* script = InterfacePrototype(window, ScriptInterfaceId);
        Accessor(runtime, script, "text", &ChildTextGetter, &WithCEReactions<&ChildTextSetter>);
        Accessor(runtime, script, "async", &AsyncGetter, &WithCEReactions<&AsyncSetter>);
        // Accessor copes with a missing prototype, but here the prototype is used directly and has
        // to be tested.
        if (script != nullptr)
        {
            javascript::Value constructor;
            // supports is a static member, so it goes on the interface object, reached through the
            // prototype's constructor property. If that holds no object, the method is left out.
            script->GetByName(constructor, "constructor");
            if (constructor.IsObject())
                DefineMethod(runtime, static_cast<javascript::Object*>(constructor.AsCell()), "supports", &ScriptSupports, 1);
        }
        Accessor(runtime, InterfacePrototype(window, TitleInterfaceId), "text", &ChildTextGetter,
                 &WithCEReactions<&ChildTextSetter>);

        javascript::Object* anchor = InterfacePrototype(window, AnchorInterfaceId);
        javascript::Object* area = InterfacePrototype(window, AreaInterfaceId);
        DefineHyperlinkMembers(runtime, anchor);
        Accessor(runtime, anchor, "text", &AnchorTextGetter, &WithCEReactions<&AnchorTextSetter>);
        DefineHyperlinkMembers(runtime, area);
        // One getter and setter pair serves four interfaces. The literal passed as data has static
        // storage and so outlives the accessors; const_cast is there because the data word is a
        // plain void pointer, and TokenAttributeSetter reads it back as const char.
        for (javascript::Object* prototype :
             {anchor, area, InterfacePrototype(window, LinkInterfaceId), InterfacePrototype(window, FormInterfaceId)})
            Accessor(runtime, prototype, "relList", &RelListGetter, &WithCEReactions<&TokenAttributeSetter>,
                     const_cast<char*>("rel"));
        for (const uint32_t id : {LinkInterfaceId, ScriptInterfaceId, StyleInterfaceId})
            Accessor(runtime, InterfacePrototype(window, id), "blocking", &BlockingGetter,
                     &WithCEReactions<&TokenAttributeSetter>, const_cast<char*>("blocking"));
        Accessor(runtime, InterfacePrototype(window, IFrameInterfaceId), "sandbox", &SandboxGetter,
                 &WithCEReactions<&TokenAttributeSetter>, const_cast<char*>("sandbox"));

        // The one setter here that goes without WithCEReactions: it stores a string in the wrapper
        // and changes neither attributes nor children.
        Accessor(runtime, InterfacePrototype(window, DialogInterfaceId), "returnValue", &ReturnValueGetter,
                 &ReturnValueSetter);
    }
}
