/*
 * Gives scripts live token lists over an element's space-separated attribute, reached through
 * classList and part. GetTokenList makes one list object per node wrapper and slot and caches it
 * there; the object keeps its owner and an attribute name but no tokens, so a read parses the
 * attribute's current text with ParseOrderedSet. The mutating methods convert and check their
 * arguments, parse the attribute, build a new token array and hand it to TokenListUpdate, which
 * joins it and writes the attribute back. DefineTokenListInterfaces puts the members on the list's
 * prototype and the two accessors on Element's.
 */
#include "browser/scripting/dom/TokenList.h"

#include "browser/dom/Element.h"
#include "browser/page/Sandboxing.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace token_list_impl
    {
        namespace
        {
            // The id under which both DefineTokenListInterfaces and GetTokenList look up the
            // list's prototype. The two must agree, or new lists would lack the members installed
            // here.
            constexpr uint32_t TokenListInterface = 53;
            // No Writable here: an accessor property has a getter and setter in place of that
            // attribute.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Only the address of this byte matters, as the mark of a token list; its value is not
            // read. That is why the const_cast in the constructor does no harm.
            const uint8_t TokenListClassTag = 0;

            bool IsAsciiWhitespace(char c) noexcept
            {
                // Vertical tab is not in the set, though C's isspace accepts it, so "a\vb" is one
                // token. Parsing and validation share this test, so a token that passes
                // ValidateToken is never split when the attribute is parsed again.
                return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            }

            // A cell holding an owner value and a borrowed name. Marked exotic so that index keys
            // such as list[0] are answered from the parsed attribute, while names such as "add"
            // are looked up as ordinary properties.
            class TokenListObject final : public HoldsOwner<IndexedHostObject>
            {
            public:
                TokenListObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                const javascript::Value& ownerValue, const char* name)
                    : HoldsOwner(runtime, prototype, ownerValue), attributeName(name)
                {
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&TokenListClassTag));
                }

                core::StringView ClassName() override { return "DOMTokenList"; }
                bool IsExoticKey(javascript::PrimitiveString* key) override { return IsIndexKey(key); }

                // The attribute's value; none without the attribute or the element.
                const dom::Attribute* Attribute() const noexcept
                {
                    // The owner can outlast its element, so null is an expected answer here.
                    // Readers then see an empty list, while writers go through
                    // TokenListOwnerOrThrow and fail.
                    dom::Element* element = OwnerElement(owner);
                    return element != nullptr ? FindByLocalName(element, attributeName) : nullptr;
                }

                // The strings are copies, so the array stays valid when the attribute is changed
                // or removed afterwards. Callers that need a count and an element together should
                // keep one result instead of calling twice.
                core::Array<core::String> Tokens() const
                {
                    const dom::Attribute* attribute = Attribute();
                    return attribute != nullptr ? ParseOrderedSet(attribute->value.View()) : core::Array<core::String>();
                }

                // Each call parses the whole attribute, and so does IndexedValue; a script loop by
                // index over n tokens therefore costs on the order of n parses.
                uint64_t Length() override { return Tokens().Count(); }
                javascript::Value IndexedValue(uint32_t index) override
                {
                    // The index must be below Length(), since it goes straight into the array. The
                    // temporary array lives until the end of the full expression, so the view is
                    // still good while StringValue reads it.
                    return StringValue(GetRuntime(), Tokens()[index].View());
                }

                // Not copied, so the characters must outlive the list. The getters here pass
                // string literals, which last for the whole run.
                const char* attributeName;
            };

            TokenListObject* UnwrapTokenList(const javascript::CallContext& context)
            {
                return ReceiverWithTag<TokenListObject>(context, &TokenListClassTag);
            }

            // For the writing paths only. Call it after the arguments are converted, because the
            // conversion can run script.
            dom::Element* TokenListOwnerOrThrow(const javascript::CallContext& context, TokenListObject* list)
            {
                dom::Element* element = OwnerElement(list->owner);
                if (element == nullptr)
                    context.runtime->ThrowTypeError("The document of the node is gone");
                return element;
            }

            // Keeps the joined text reversible: an empty token would vanish at the next parse, and
            // one with a space, such as "a b", would come back as two. The member name only serves
            // the message.
            void ValidateToken(javascript::Runtime* runtime, core::StringView token, core::StringView member)
            {
                if (token.IsEmpty())
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to execute '{0}' on 'DOMTokenList': The token "
                                                           "provided must not be empty.",
                                                           member));
                for (const char c : token)
                    if (IsAsciiWhitespace(c))
                        ThrowDOMException(runtime, "InvalidCharacterError",
                                          core::FormatToString("Failed to execute '{0}' on 'DOMTokenList': The token "
                                                               "provided ('{1}') contains HTML space characters, "
                                                               "which are not valid in tokens.",
                                                               member, token));
            }

            core::String TokenArgument(const javascript::CallContext& context, uint64_t index)
            {
                // An object argument can run script through its toString and change the attribute
                // or throw, so callers convert first and read the list afterwards.
                return javascript::ToString(context.runtime, *context.Argument(index))->ToUtf8();
            }

            // Up to this many tokens, a parse looks for a repeat along the tokens so far.
            constexpr uint64_t SearchedTokens = 16;

            // Compares exactly, with case: "Item" and "item" are different tokens.
            bool Contains(const core::Array<core::String>& tokens, core::StringView token) noexcept
            {
                for (const core::String& each : tokens)
                    if (each.View() == token)
                        return true;
                return false;
            }

            void TokenListUpdate(const javascript::CallContext& context, TokenListObject* list,
                                 const core::Array<core::String>& tokens)
            {
                dom::Element* element = TokenListOwnerOrThrow(context, list);
                // Without this, remove("x") on an element that has no class attribute would create
                // an empty one. When the attribute exists, an empty result is still written:
                // removing "a" from class="a" leaves class="".
                if (FindByLocalName(element, list->attributeName) == nullptr && tokens.IsEmpty())
                    return;
                core::String text;
                for (uint64_t i = 0; i < tokens.Count(); ++i)
                {
                    if (i != 0)
                        text.AppendView(" ");
                    text.AppendView(tokens[i].View());
                }
                // Written even if the set of tokens did not change, which also normalizes the
                // text: with class="  a  b a", add("a") writes "a b".
                SetAttributeForScript(EngineOfRuntime(context.runtime), element, list->attributeName, text.View());
            }

            // Every argument converted and validated, in order, before anything is read.
            core::Array<core::String> ValidatedArguments(const javascript::CallContext& context, core::StringView member)
            {
                // All of the arguments must pass before the caller touches the attribute, so
                // add("x", "") throws and leaves "x" out as well.
                core::Array<core::String> given;
                for (uint64_t i = 0; i < context.count; ++i)
                {
                    given.PushBack(TokenArgument(context, i));
                    ValidateToken(context.runtime, given[i].View(), member);
                }
                return given;
            }

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(UnwrapTokenList(*context)->Tokens().Count()));
            }

            void ValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The raw text, with its spacing and repeats, not the joined tokens: for class=" a
                // a" the value is " a  a" while length is 1.
                const dom::Attribute* attribute = UnwrapTokenList(*context)->Attribute();
                *out = StringValue(context->runtime, attribute != nullptr ? attribute->value.View() : core::StringView());
            }

            void ValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                // Converted before the owner is looked up, as the conversion can run script. The
                // text is stored as given, without token validation, since any string is a legal
                // attribute value.
                const core::String value = TokenArgument(*context, 0);
                dom::Element* element = TokenListOwnerOrThrow(*context, list);
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, list->attributeName, value.View());
                *out = javascript::Value();
            }

            void ItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                // Follows the unsigned 32-bit conversion: 1.9 reads index 1, NaN reads index 0,
                // and -1 becomes 4294967295, which is past the end and gives null.
                const uint64_t index = static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                const core::Array<core::String> tokens = list->Tokens();
                *out = index < tokens.Count() ? StringValue(context->runtime, tokens[index].View())
                                              : javascript::Value::Null();
            }

            // No validation here: a parsed list holds no empty token and none with whitespace, so
            // contains("") and contains("a b") are simply false.
            void ContainsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                const core::String token = TokenArgument(*context, 0);
                *out = javascript::Value::Boolean(Contains(list->Tokens(), token.View()));
            }

            void AddMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                const core::Array<core::String> given = ValidatedArguments(*context, "add");
                // Parsed only after the arguments are converted. A list read earlier would miss
                // changes made by an argument's toString, and writing it back would undo them.
                core::Array<core::String> tokens = list->Tokens();
                // The search covers tokens added by earlier rounds too, so add("x", "x") appends
                // "x" once.
                for (const core::String& token : given)
                    if (!Contains(tokens, token.View()))
                        tokens.PushBack(token);
                TokenListUpdate(*context, list, tokens);
                *out = javascript::Value();
            }

            void RemoveMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                const core::Array<core::String> given = ValidatedArguments(*context, "remove");
                const core::Array<core::String> current = list->Tokens();
                // Builds a new array instead of erasing in place, which keeps the remaining tokens
                // in order. Arguments that are not in the list are ignored.
                core::Array<core::String> tokens;
                for (const core::String& token : current)
                    if (!Contains(given, token.View()))
                        tokens.PushBack(token);
                TokenListUpdate(*context, list, tokens);
                *out = javascript::Value();
            }

            // With class="a b": toggle("a") writes "b" and returns false; toggle("c") writes "a b
            // c" and returns true; toggle("a", true) and toggle("c", false) write nothing and
            // return true and false. The result tells whether the token is in the list afterwards.
            void ToggleMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                const core::String token = TokenArgument(*context, 0);
                ValidateToken(context->runtime, token.View(), "toggle");
                // An explicit undefined counts as no force, so toggle("a", undefined) flips, while
                // toggle("a", null) forces removal because null converts to false. The count is
                // tested first because arguments[1] is read directly.
                const bool forceGiven = context->count > 1 && !context->arguments[1].IsUndefined();
                const bool force = forceGiven && javascript::ToBoolean(context->arguments[1]);
                core::Array<core::String> tokens = list->Tokens();
                if (Contains(tokens, token.View()))
                {
                    if (forceGiven && force)
                    {
                        *out = javascript::Value::Boolean(true);
                        // Leaves without TokenListUpdate, so the attribute is neither written nor
                        // normalized.
                        return;
                    }
                    core::Array<core::String> kept;
                    for (const core::String& each : tokens)
                        if (each.View() != token.View())
                            kept.PushBack(each);
                    TokenListUpdate(*context, list, kept);
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                // Reached only when the token is absent: a forced removal has nothing to do, and
                // the other cases fall through to the append.
                if (forceGiven && !force)
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                tokens.PushBack(token);
                TokenListUpdate(*context, list, tokens);
                *out = javascript::Value::Boolean(true);
            }

            void ReplaceMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                CheckArgumentCount(*context, 2, "replace", "DOMTokenList");
                // Both conversions come before either check, so the second argument's toString
                // runs even if the first token turns out to be invalid.
                const core::String token = TokenArgument(*context, 0);
                const core::String fresh = TokenArgument(*context, 1);
                ValidateToken(context->runtime, token.View(), "replace");
                ValidateToken(context->runtime, fresh.View(), "replace");
                const core::Array<core::String> current = list->Tokens();
                // A missing token ends the call before any write, even when the replacement is
                // already in the list.
                if (!Contains(current, token.View()))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                core::Array<core::String> tokens;
                bool placed = false;
                for (const core::String& each : current)
                {
                    // Either token's first position takes the replacement and the other is
                    // dropped, which keeps the list free of repeats. In "a b c", replacing "a"
                    // with "c" gives "c b", and replacing "c" with "a" gives "a b".
                    if (each.View() == token.View() || each.View() == fresh.View())
                    {
                        if (!placed)
                            tokens.PushBack(fresh);
                        placed = true;
                        continue;
                    }
                    tokens.PushBack(each);
                }
                TokenListUpdate(*context, list, tokens);
                *out = javascript::Value::Boolean(true);
            }

            // Folds only A to Z, with no locale: 'K' (75) becomes 75 - 65 + 97 = 107, 'k'. Bytes
            // of non-ASCII characters in UTF-8 are compared as they are.
            bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
            {
                if (a.Length() != b.Length())
                    return false;
                for (uint64_t i = 0; i < a.Length(); ++i)
                {
                    char x = a.Begin()[i];
                    char y = b.Begin()[i];
                    if (x >= 'A' && x <= 'Z')
                        x = static_cast<char>(x - 'A' + 'a');
                    if (y >= 'A' && y <= 'Z')
                        y = static_cast<char>(y - 'A' + 'a');
                    if (x != y)
                        return false;
                }
                return true;
            }

            // Three outcomes, by attribute and element: a real lookup for rel on link and sandbox
            // on iframe, a plain false for the pairs listed further down, and a TypeError for the
            // rest. Lists for "class" and "part" end in the TypeError.
            void SupportsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TokenListObject* list = UnwrapTokenList(*context);
                dom::Element* element = OwnerElement(list->owner);
                const core::StringView attribute(list->attributeName);
                const bool html = element != nullptr && element->IsInHTMLNamespace();
                // Stays empty for an element outside the HTML namespace or one that is gone, so no
                // pair below matches and the call ends in the TypeError. An SVG a element is thus
                // not taken for an HTML one.
                const core::StringView local = html ? element->localName.View() : core::StringView();
                if (attribute == core::StringView("rel") && local == core::StringView("link"))
                {
                    const core::String token = TokenArgument(*context, 0);
                    bool supported = false;
                    // Link types are matched without ASCII case, so supports("StyleSheet") is
                    // true. A type added here is reported to scripts as supported.
                    for (const char* known : {"modulepreload", "preload", "stylesheet"})
                        supported = supported || EqualsIgnoringAsciiCase(token.View(), known);
                    *out = javascript::Value::Boolean(supported);
                    return;
                }
                if (attribute == core::StringView("sandbox") && local == core::StringView("iframe"))
                {
                    const core::String token = TokenArgument(*context, 0);
                    *out = javascript::Value::Boolean(IsSupportedSandboxToken(token.View()));
                    return;
                }
                if ((attribute == core::StringView("rel") &&
                     (local == core::StringView("a") || local == core::StringView("area") ||
                      local == core::StringView("form"))) ||
                    (attribute == core::StringView("blocking") &&
                     (local == core::StringView("link") || local == core::StringView("script") ||
                      local == core::StringView("style"))))
                {
                    // The result is dropped but the conversion is kept for its effects: an
                    // argument's toString still runs, and a symbol still throws.
                    TokenArgument(*context, 0);
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                context->runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute 'supports' on 'DOMTokenList': DOMTokenList has no "
                                         "supported tokens for the '{0}' attribute.",
                                         attribute));
            }

            // ---- Element

            void ClassListGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetTokenList(*context, CachedSlotKind::ClassList, "class");
            }

            void PartGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetTokenList(*context, CachedSlotKind::Part, "part");
            }

            // The setters of classList and part write the attribute whose name is the data word.
            void TokenAttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // UnwrapNode lets through nodes that are not elements, such as text nodes, so the
                // kind must be checked before the static_cast below.
                dom::Node* node = UnwrapNode(*context);
                if (!dom::IsElement(node))
                    context->runtime->ThrowTypeError("Illegal invocation");
                const core::String value = TokenArgument(*context, 0);
                // Goes straight to the attribute without creating a list object. A list already
                // cached needs no update, because it parses the attribute at its next read.
                SetAttributeForScript(EngineOfRuntime(context->runtime), static_cast<dom::Element*>(node),
                                      static_cast<const char*>(context->data), value.View());
                *out = javascript::Value();
            }
        }
    }

    // Keeps each token at its first position: "b a b" gives "b", "a". Empty or all-whitespace text
    // gives an empty array. The text must stay unchanged during the call, but the result owns its
    // strings.
    core::Array<core::String> ParseOrderedSet(core::StringView text)
    {
        // The distinct tokens as views into the text; a long list finds repeats through a set of
        // them, a short one by a look along it.
        core::Array<core::StringView> views;
        core::HashSet<core::StringView> seen;
        const char* cursor = text.Begin();
        const char* end = text.End();
        while (cursor < end)
        {
            while (cursor < end && token_list_impl::IsAsciiWhitespace(*cursor))
                ++cursor;
            const char* start = cursor;
            while (cursor < end && !token_list_impl::IsAsciiWhitespace(*cursor))
                ++cursor;
            // Happens when whitespace ends the text: after "a " the cursor and start both stand at
            // the end, and without the break an empty token would be stored.
            if (cursor == start)
                break;
            const core::StringView token(start, cursor);
            // Short lists, the common case for a class attribute, never touch the hash set. The
            // count is of distinct tokens, so a long text repeating a few names stays on this path
            // throughout.
            if (views.Count() < token_list_impl::SearchedTokens)
            {
                bool repeated = false;
                for (const core::StringView each : views)
                    repeated = repeated || each == token;
                if (!repeated)
                    views.PushBack(token);
                continue;
            }
            // Runs once, at the first token met when 16 distinct ones are stored. From then on the
            // set is not empty and holds every stored view, since the insertion below adds new
            // ones to both.
            if (seen.IsEmpty())
                for (const core::StringView each : views)
                    seen.TryInsert(each);
            // An end result is taken to mean that the token was there already; anything else is a
            // first occurrence.
            if (seen.TryInsert(token) != seen.end())
                views.PushBack(token);
        }
        core::Array<core::String> tokens;
        tokens.Reserve(views.Count());
        for (const core::StringView each : views)
            tokens.PushBack(core::String(each));
        return tokens;
    }

    // The cache is keyed by kind alone and a hit ignores the attribute name, so each kind must
    // always be used with the same attribute. The same wrapper returns the same object, which
    // makes el.classList === el.classList hold.
    javascript::Value GetTokenList(const javascript::CallContext& context, CachedSlotKind kind, const char* attribute)
    {
        dom::Node* node = UnwrapNode(context);
        if (!dom::IsElement(node))
            context.runtime->ThrowTypeError("Illegal invocation");
        // The cast relies on the checks above, which have shown that the receiver is a node's
        // wrapper.
        NodeWrapper* wrapper = static_cast<NodeWrapper*>(context.thisValue->AsCell());
        const javascript::Value& cached = wrapper->CachedSlot(kind);
        if (cached.IsObject())
            return cached;
        javascript::Object* prototype = CurrentInterfacePrototype(context.runtime, token_list_impl::TokenListInterface);
        const javascript::Value list = javascript::Value::FromCell(
            context.runtime->GetHeap().NewCell<token_list_impl::TokenListObject>(context.runtime, prototype,
                                                                                 *context.thisValue, attribute));
        // Stored only once the list is fully built, so a failed allocation leaves the slot as it
        // was and the next access tries again.
        wrapper->SetCachedSlot(kind, list);
        return list;
    }

    void DefineTokenListInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace token_list_impl;
        javascript::Object* list = InterfacePrototype(window, TokenListInterface);
        // Without a prototype for the list, Element gets no classList or part accessor either, as
        // the return skips everything below.
        if (list == nullptr)
            return;
        runtime->DefineNativeAccessor(list, "length", &LengthGetter, nullptr, AccessorAttributes, nullptr);
        // The members that write the attribute are wrapped in WithCEReactions and the reading ones
        // are not. A new member that reaches SetAttributeForScript needs the wrapper too.
        runtime->DefineNativeAccessor(list, "value", &ValueGetter, &WithCEReactions<&ValueSetter>, AccessorAttributes, nullptr);
        DefineMethod(runtime, list, "item", &ItemMethod, 1);
        DefineMethod(runtime, list, "contains", &ContainsMethod, 1);
        DefineMethod(runtime, list, "add", &WithCEReactions<&AddMethod>, 0);
        DefineMethod(runtime, list, "remove", &WithCEReactions<&RemoveMethod>, 0);
        DefineMethod(runtime, list, "toggle", &WithCEReactions<&ToggleMethod>, 1);
        DefineMethod(runtime, list, "replace", &WithCEReactions<&ReplaceMethod>, 2);
        DefineMethod(runtime, list, "supports", &SupportsMethod, 1);
        // toString is the value getter itself.
        javascript::Object* getter = nullptr;
        javascript::PropertyDescriptor valueDescriptor;
        const javascript::StringRef valueKey = runtime->Intern("value");
        // Reads back the getter's function object, so "value" must be defined before this point.
        // Sharing it makes toString and the getter one function; the fallback below behaves alike
        // but is a separate object.
        if (list->GetOwnProperty(valueKey.Get(), valueDescriptor) && valueDescriptor.getter.IsObject())
            getter = static_cast<javascript::Object*>(valueDescriptor.getter.AsCell());
        if (getter != nullptr)
            list->DefineDataProperty("toString", javascript::Value::FromCell(getter),
                                     javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                         javascript::PropertyAttribute::Configurable);
        else
            DefineMethod(runtime, list, "toString", &ValueGetter, 0);

        // Iteration through the realm's own array functions, which read length and the indexes.
        DefineArrayValuesIterator(runtime, list);
        javascript::Object* arrayPrototype = runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype);
        // These are the array prototype's own function objects, not copies, so list.forEach ===
        // Array.prototype.forEach at installation. They work on any object with length and
        // indexes, and the list supplies both.
        for (const char* name : {"entries", "keys", "values", "forEach"})
        {
            javascript::Value function;
            arrayPrototype->GetByName(function, name);
            list->DefineDataProperty(name, function,
                                     javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                         javascript::PropertyAttribute::Configurable);
        }

        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        // The last argument reaches TokenAttributeSetter as its data word and names the attribute
        // to write. The const_cast only fits the parameter's type: the setter casts back to const
        // char* and does not modify it.
        runtime->DefineNativeAccessor(element, "classList", &ClassListGetter, &WithCEReactions<&TokenAttributeSetter>, AccessorAttributes,
                                      const_cast<char*>("class"));
        runtime->DefineNativeAccessor(element, "part", &PartGetter, &WithCEReactions<&TokenAttributeSetter>, AccessorAttributes,
                                      const_cast<char*>("part"));
    }
}
