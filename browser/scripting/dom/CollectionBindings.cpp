/*
 * Defines the script members that hand out node collections and those that work on the collections
 * themselves. A node member checks its receiver and then pairs it with a filter: properties such
 * as childNodes go through a cache slot, while the getElementsBy methods make a new collection for
 * each call. Collection members unwrap the collection, check its kind where that matters, and
 * leave lookup to the collection helpers or changes to the form code and the engine.
 * InstallCollectionBindings ties this to a window's prototypes and lends them Array's iteration
 * functions.
 */
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/binary/TypedArrayPrototype.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace collection_bindings
    {
        namespace
        {
            constexpr uint8_t CollectionAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // These numbers go to InterfacePrototype just as the InterfaceId values do. They have
            // to stay in step with the interface numbering, or members would land on another
            // interface's prototype.
            constexpr uint32_t NodeListInterface = 166;
            constexpr uint32_t HTMLCollectionInterface = 167;
            constexpr uint32_t FormControlsInterface = 168;
            constexpr uint32_t RadioNodeListInterface = 169;
            constexpr uint32_t OptionsInterface = 170;
            constexpr uint32_t AllInterface = 171;
            constexpr uint32_t FormInterface = 21;
            constexpr uint32_t SelectInterface = 43;
            // The prototypes that receive the labels accessor. Being listed does not make an
            // element labelable; LabelsGetter decides that for each element.
            constexpr uint32_t LabelableInterfaces[] = {41, 42, 43, 45, 120, 116, 125};

            // ---- receivers

            dom::Node* ReceiverNode(const javascript::CallContext& context)
            {
                // Null stands for a receiver that is not a node wrapper, as when a getter is
                // called on a plain object.
                dom::Node* node = NodeOfValue(*context.thisValue);
                if (node == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return node;
            }

            // The element test comes before the cast, and IsHTML then ties the receiver to a
            // single HTML element name.
            dom::Element* ReceiverHTMLElement(const javascript::CallContext& context, core::StringView localName)
            {
                dom::Node* node = ReceiverNode(context);
                if (!dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsHTML(localName))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(node);
            }

            // The three flags name the accepted node types. With (true, true, false) an element or
            // a document passes while a fragment throws; a text node fails under any setting.
            dom::Node* ReceiverOfKinds(const javascript::CallContext& context, bool element, bool document,
                                       bool fragment)
            {
                dom::Node* node = ReceiverNode(context);
                const bool fits = (element && node->nodeType == dom::ElementNodeType) ||
                                  (document && node->nodeType == dom::DocumentNodeType) ||
                                  (fragment && node->nodeType == dom::FragmentNodeType);
                if (!fits)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return node;
            }

            // The collection receiver of one of the kinds.
            javascript::Object* CollectionOfKind(const javascript::CallContext& context, uint32_t kind)
            {
                javascript::Object* collection = UnwrapCollection(context);
                // UnwrapCollection accepts collections of other kinds too, so a getter borrowed
                // from one prototype and called on another kind of collection is stopped here.
                if (CollectionKindOf(collection) != kind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return collection;
            }

            // The select behind an HTMLOptionsCollection receiver.
            dom::Element* UnwrapOptionsSelect(const javascript::CallContext& context)
            {
                javascript::Object* collection = CollectionOfKind(context, CollectionKind::Options);
                dom::Node* root = CollectionRoot(collection);
                // SelectOptionsGetter creates the collection with the select as its receiver. The
                // root is tested again because the cast below depends on it being an element.
                if (root == nullptr || !dom::IsElement(root))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(root);
            }

            // Wraps modulo 2^32, so item(-1) asks for index 4294967295 and item("1") for index 1.
            // Members that need negative values use ToInt32 instead.
            uint32_t IndexArgument(const javascript::CallContext& context, uint64_t i)
            {
                return static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context.runtime, *context.Argument(i))));
            }

            // ToString can run script and can throw, so callers convert before they look at
            // members or change anything.
            core::String TextArgument(const javascript::CallContext& context, uint64_t i)
            {
                return javascript::ToString(context.runtime, *context.Argument(i))->ToUtf8();
            }

            // ---- collection members

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Does not look at the kind, which lets one function serve NodeList,
                // HTMLCollection and HTMLOptionsCollection.
                javascript::Object* collection = UnwrapCollection(*context);
                *out = javascript::Value::Number(static_cast<double>(CollectionLength(collection)));
            }

            // The getter without a call's set-up, for a receiver that is a collection (anything else
            // takes the full call, which throws).
            bool LengthFast(javascript::Runtime*, const javascript::Value& thisValue, const javascript::Value*,
                            uint64_t, javascript::Value& out)
            {
                // The cell kind is checked before the cast because IsObject alone does not show
                // that the cell can be treated as a plain Object here.
                if (!thisValue.IsObject() || thisValue.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return false;
                auto* collection = static_cast<javascript::Object*>(thisValue.AsCell());
                // Returning false leaves out untouched and hands the read to LengthGetter, which
                // raises the error.
                if (!IsCollectionObject(collection))
                    return false;
                // Has to stay the same computation as in LengthGetter, since either one may answer
                // a read of length.
                out = javascript::Value::Number(static_cast<double>(CollectionLength(collection)));
                return true;
            }

            void ItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = UnwrapCollection(*context);
                // The class name comes from the receiver, so the error names the actual interface
                // although the function is shared.
                CheckArgumentCount(*context, 1, "item", collection->ClassName());
                *out = CollectionItem(collection, IndexArgument(*context, 0));
            }

            void NamedItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = UnwrapCollection(*context);
                const uint32_t kind = CollectionKindOf(collection);
                // Node lists, radio node lists and the document.all collection are turned away;
                // the last has its own namedItem. This happens before the name is converted, so a
                // wrong receiver runs no script from the argument.
                if (kind != CollectionKind::HTMLCollection && kind != CollectionKind::FormControls &&
                    kind != CollectionKind::Options)
                    context->runtime->ThrowTypeError("Illegal invocation");
                CheckArgumentCount(*context, 1, "namedItem", collection->ClassName());
                const core::String name = TextArgument(*context, 0);
                *out = CollectionNamedItem(collection, name.View());
            }

            // A separate getter from LengthGetter because it insists on the All kind.
            void AllLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = CollectionOfKind(*context, CollectionKind::All);
                *out = javascript::Value::Number(static_cast<double>(CollectionLength(collection)));
            }

            void AllItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = CollectionOfKind(*context, CollectionKind::All);
                // A missing or undefined argument gives null. Without this test, undefined would
                // be converted and looked up as the text "undefined".
                if (context->count == 0 || context->arguments[0].IsUndefined())
                {
                    *out = javascript::Value::Null();
                    return;
                }
                // Kept as a script string, because the same text may be an index or a name and
                // CollectionItemOrNamedItem makes that choice.
                javascript::StringRef key = javascript::ToString(context->runtime, context->arguments[0]);
                *out = CollectionItemOrNamedItem(collection, key.Get());
            }

            // Unlike item, this passes the text on purely as a name, and an argument is required.
            void AllNamedItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = CollectionOfKind(*context, CollectionKind::All);
                CheckArgumentCount(*context, 1, "namedItem", "HTMLAllCollection");
                const core::String name = TextArgument(*context, 0);
                *out = CollectionNamedItem(collection, name.View());
            }

            // The name test comes first, so InputType is asked of input elements alone.
            bool IsRadioInput(const dom::Element* element) noexcept
            {
                return element->IsHTML("input") && element->InputType() == core::StringView("radio");
            }

            // Gives the value of the first checked radio button in member order, or the empty
            // string when none is checked.
            void RadioValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = CollectionOfKind(*context, CollectionKind::RadioNodeList);
                for (dom::Node* member : CollectionMembers(collection))
                {
                    // The list is made of nodes, so the type is tested before the cast.
                    if (!dom::IsElement(member))
                        continue;
                    const dom::Element* element = static_cast<dom::Element*>(member);
                    if (!IsRadioInput(element) || !forms::IsChecked(element))
                        continue;
                    // A null Begin() means that the attribute is absent, which differs from an
                    // empty one: a checked radio button without a value attribute gives "on",
                    // while value="" gives the empty string.
                    const core::StringView value = forms::AttributeValue(element, "value");
                    *out = StringValue(context->runtime, value.Begin() != nullptr ? value : core::StringView("on"));
                    return;
                }
                *out = StringValue(context->runtime, core::StringView());
            }

            // Checks the first radio button whose value equals the given text. If none matches,
            // the checked states stay as they are and no error is raised.
            void RadioValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Object* collection = CollectionOfKind(*context, CollectionKind::RadioNodeList);
                // Converted before the members are fetched, since a toString written in script
                // could change the tree in the middle of the walk.
                const core::String wanted = TextArgument(*context, 0);
                *out = javascript::Value();
                for (dom::Node* member : CollectionMembers(collection))
                {
                    if (!dom::IsElement(member) || !IsRadioInput(static_cast<dom::Element*>(member)))
                        continue;
                    dom::Element* element = static_cast<dom::Element*>(member);
                    const core::StringView value = forms::AttributeValue(element, "value");
                    // Uses the same default as the getter, so assigning "on" selects a radio
                    // button that has no value attribute.
                    const bool matches = value.Begin() != nullptr ? value == wanted.View()
                                                                  : wanted.View() == core::StringView("on");
                    if (!matches)
                        continue;
                    // The rest of the group is unchecked first, so two buttons of the group are
                    // not checked at the same time between these steps.
                    for (dom::Element* other : forms::RadioGroupOthers(element))
                        forms::SetChecked(other, false, true);
                    forms::SetChecked(element, true, true);
                    // The checked state was changed through the form code, so the engine is told
                    // separately that the window has to be updated.
                    EngineOfRuntime(context->runtime).MarkWindowDirty(element);
                    // Ends at the first match; a later button with the same value is left alone.
                    return;
                }
            }

            void OptionsLengthSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapOptionsSelect(*context);
                // Unsigned, so a length of -1 arrives as 4294967295. SetOptionCount decides what
                // to do with such a count.
                const uint32_t count = IndexArgument(*context, 0);
                EngineOfRuntime(context->runtime).SetOptionCount(select, count);
                *out = javascript::Value();
            }

            void OptionsAddMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapOptionsSelect(*context);
                // This check is what makes the direct read of arguments[0] valid. The second
                // argument is optional and is therefore read through Argument.
                CheckArgumentCount(*context, 1, "add", "HTMLOptionsCollection");
                EngineOfRuntime(context->runtime).AddOption(context->runtime, select, context->arguments[0],
                                                            *context->Argument(1));
                *out = javascript::Value();
            }

            void OptionsRemoveMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapOptionsSelect(*context);
                CheckArgumentCount(*context, 1, "remove", "HTMLOptionsCollection");
                // Signed, unlike IndexArgument, so remove(-1) reaches the engine as -1 and not as
                // 4294967295.
                const int32_t index =
                    javascript::ToInt32(javascript::ToNumber(context->runtime, context->arguments[0]));
                EngineOfRuntime(context->runtime).RemoveOptionAt(select, index);
                *out = javascript::Value();
            }

            void SelectedIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(forms::SelectedIndex(UnwrapOptionsSelect(*context)));
            }

            void SelectedIndexSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = UnwrapOptionsSelect(*context);
                // Signed as well, so that -1, the usual value for no selection, survives the
                // conversion.
                const int32_t index =
                    javascript::ToInt32(javascript::ToNumber(context->runtime, *context->Argument(0)));
                forms::SetSelectedIndex(select, index);
                // SetSelectedIndex belongs to the form code, so the window is marked here. The
                // option changes above go through the engine and have no such call.
                EngineOfRuntime(context->runtime).MarkWindowDirty(select);
                *out = javascript::Value();
            }

            // ---- node members

            void ChildNodesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called for its check alone: the result is dropped, but a receiver that is not a
                // node throws before the cache is used.
                ReceiverNode(*context);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::ChildNodes, CollectionKind::NodeList,
                                            &FilterChildNodes);
            }

            void ChildrenGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Elements, documents and fragments pass, the same three interfaces on which
                // children is installed. Other nodes, such as text, throw.
                ReceiverOfKinds(*context, true, true, true);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Children, CollectionKind::HTMLCollection,
                                            &FilterElementChildren);
            }

            void GetElementsByTagNameMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Fragments are refused, in line with the two prototypes that carry this method.
                ReceiverOfKinds(*context, true, true, false);
                CheckArgumentCount(*context, 1, "getElementsByTagName", "Element");
                const core::String name = TextArgument(*context, 0);
                // The filter gets both spellings, because in an HTML document HTML elements match
                // the lowercased name while other elements match the name as written.
                core::String lowered(name);
                // Changes ASCII letters alone: "DIV" becomes "div", and the bytes of a multi-byte
                // character are never in the range A to Z, so they stay whole.
                for (uint64_t i = 0; i < lowered.Length(); ++i)
                    if (lowered[i] >= 'A' && lowered[i] <= 'Z')
                        lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
                *out = NewCollection(*context, CollectionKind::HTMLCollection, *context->thisValue,
                                     MakeFilter(&FilterTagName, name.View(), lowered.View()));
            }

            void GetElementsByTagNameNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                ReceiverOfKinds(*context, true, true, false);
                CheckArgumentCount(*context, 2, "getElementsByTagNameNS", "Element");
                // A null or undefined namespace means no namespace and must not become the text
                // "null" or "undefined". Other values are converted, and before the name, which
                // keeps the left to right order.
                const core::String space = context->arguments[0].IsNullish() ? core::String() : TextArgument(*context, 0);
                const core::String name = TextArgument(*context, 1);
                *out = NewCollection(*context, CollectionKind::HTMLCollection, *context->thisValue,
                                     MakeFilter(&FilterTagNameNS, space.View(), name.View()));
            }

            void GetElementsByClassNameMethod(javascript::Value* out, javascript::CallContext* context)
            {
                ReceiverOfKinds(*context, true, true, false);
                CheckArgumentCount(*context, 1, "getElementsByClassName", "Element");
                // The text is passed on in one piece, so for "a b" the filter receives both names
                // together.
                const core::String names = TextArgument(*context, 0);
                *out = NewCollection(*context, CollectionKind::HTMLCollection, *context->thisValue,
                                     MakeFilter(&FilterClassNames, names.View()));
            }

            void GetElementsByNameMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // For documents alone, unlike the other getElementsBy methods.
                ReceiverOfKinds(*context, false, true, false);
                CheckArgumentCount(*context, 1, "getElementsByName", "Document");
                const core::String name = TextArgument(*context, 0);
                *out = NewCollection(*context, CollectionKind::NodeList, *context->thisValue,
                                     MakeFilter(&FilterName, name.View()));
            }

            // The document collections: the data word points at one of these rows.
            struct DocumentCollection
            {
                // The property name under which the row is installed on the Document prototype.
                const char* name;
                // The cache slot for the collection. Rows with the same slot share what is stored
                // there.
                CachedSlotKind cacheKind;
                uint32_t kind;
                // Decides which nodes belong to the collection.
                CollectionFilter::Function filter;
                // The text handed to the filter; for rows with FilterLocalName it is the element
                // name to match.
                const char* localName;
            };

            // The embeds and plugins rows share one slot, so whichever is read first fills it for
            // both, and their kind, filter and element name have to stay equal. The applets row
            // uses FilterNothing. The accessors keep pointers to these rows, so the table must
            // last as long as they do.
            const DocumentCollection DocumentCollections[] = {
                {"forms", CachedSlotKind::Forms, CollectionKind::HTMLCollection, &FilterLocalName, "form"},
                {"images", CachedSlotKind::Images, CollectionKind::HTMLCollection, &FilterLocalName, "img"},
                {"links", CachedSlotKind::Links, CollectionKind::HTMLCollection, &FilterLinks, ""},
                {"anchors", CachedSlotKind::Anchors, CollectionKind::HTMLCollection, &FilterAnchors, ""},
                {"scripts", CachedSlotKind::Scripts, CollectionKind::HTMLCollection, &FilterLocalName, "script"},
                {"embeds", CachedSlotKind::Embeds, CollectionKind::HTMLCollection, &FilterLocalName, "embed"},
                {"plugins", CachedSlotKind::Embeds, CollectionKind::HTMLCollection, &FilterLocalName, "embed"},
                {"applets", CachedSlotKind::Applets, CollectionKind::HTMLCollection, &FilterNothing, ""},
                {"all", CachedSlotKind::All, CollectionKind::All, &FilterAllElements, ""},
            };

            void DocumentCollectionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ReceiverOfKinds(*context, false, true, false);
                // The data word is the row address registered by InstallCollectionBindings. The
                // cast is valid because this getter is installed with no other kind of data.
                const DocumentCollection& row = *static_cast<const DocumentCollection*>(context->data);
                *out = CachedObjectOrCreate(*context, row.cacheKind, row.kind, row.filter, row.localName);
            }

            void FormElementsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Checks the element itself and not just its prototype, so the getter throws when
                // it is borrowed for another element.
                ReceiverHTMLElement(*context, "form");
                *out = CachedObjectOrCreate(*context, CachedSlotKind::FormElements, CollectionKind::FormControls,
                                            &FilterFormControls);
            }

            void SelectOptionsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The select checked here becomes the collection's root, which UnwrapOptionsSelect
                // later reads back for add, remove, length and selectedIndex.
                ReceiverHTMLElement(*context, "select");
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Options, CollectionKind::Options,
                                            &FilterSelectOptions);
            }

            void LabelsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = ReceiverNode(*context);
                // Tests the namespace and not a name, because this getter is shared by several
                // element interfaces.
                if (!dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsInHTMLNamespace())
                    context->runtime->ThrowTypeError("Illegal invocation");
                // An element that cannot have labels gets null, not an empty list or an error. A
                // hidden input is the usual case: it shares its prototype with inputs that can be
                // labelled.
                if (!forms::IsLabelable(static_cast<dom::Element*>(node)))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Labels, CollectionKind::NodeList,
                                            &FilterLabels);
            }

            // Array.prototype's iteration functions, read once from the window's Array.
            struct ArrayIteration
            {
                // Also installed under Symbol.iterator, so a for...of loop over a collection runs
                // Array's own iterator.
                javascript::Value values;
                javascript::Value entries;
                javascript::Value keys;
                // Like entries and keys, reaches a prototype only when InstallArrayIteration is
                // called with withForEach set.
                javascript::Value forEach;
            };

            // Reads the functions when the bindings are installed, so a page that later replaces
            // Array.prototype.values does not change how collections iterate.
            ArrayIteration ReadArrayIteration(javascript::Runtime* runtime)
            {
                ArrayIteration iteration;
                // Taken from the current realm, so the window's realm has to be current when the
                // bindings are installed; otherwise the functions would belong to another window.
                javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
                javascript::Value array;
                global->GetByName(array, "Array");
                // GetByName may leave something that is not an object, and the cast below needs
                // one. In that case the fields keep their initial values.
                if (!array.IsObject())
                    return iteration;
                javascript::Value prototype;
                static_cast<javascript::Object*>(array.AsCell())->GetByName(prototype, "prototype");
                if (!prototype.IsObject())
                    return iteration;
                javascript::Object* arrayPrototype = static_cast<javascript::Object*>(prototype.AsCell());
                arrayPrototype->GetByName(iteration.values, "values");
                arrayPrototype->GetByName(iteration.entries, "entries");
                arrayPrototype->GetByName(iteration.keys, "keys");
                arrayPrototype->GetByName(iteration.forEach, "forEach");
                return iteration;
            }

            // Borrowing works because Array's iteration functions are generic: they need nothing
            // from the receiver but length and indexed properties.
            void InstallArrayIteration(javascript::Runtime* runtime, const ArrayIteration& iteration,
                                       javascript::Object* prototype, bool withForEach)
            {
                using Attribute = javascript::PropertyAttribute;
                // Lets callers pass the result of InterfacePrototype straight in; an interface
                // without a prototype is skipped.
                if (prototype == nullptr)
                    return;
                // Enumerable is left out, so the iterator is not listed among the object's
                // enumerable properties.
                prototype->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                             javascript::PropertyDescriptor::Data(
                                                 iteration.values, Attribute::Writable | Attribute::Configurable));
                // Interfaces that can be iterated but have no forEach, entries, keys or values
                // stop here.
                if (!withForEach)
                    return;
                prototype->DefineDataProperty("entries", iteration.entries, Attribute::Default);
                prototype->DefineDataProperty("keys", iteration.keys, Attribute::Default);
                prototype->DefineDataProperty("values", iteration.values, Attribute::Default);
                prototype->DefineDataProperty("forEach", iteration.forEach, Attribute::Default);
            }
        }
    }

    void InstallCollectionBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace collection_bindings;
        constexpr uint8_t Attributes = CollectionAccessorAttributes;
        // Read once and used for five prototypes, so their iterators are the same function object
        // as Array.prototype.values.
        const ArrayIteration iteration = ReadArrayIteration(runtime);

        javascript::Object* nodeList = InterfacePrototype(window, NodeListInterface);
        runtime->DefineNativeAccessor(nodeList, "length", &collection_bindings::LengthGetter, nullptr, Attributes,
                                      nullptr);
        // Belongs to the length accessor defined just before it, so the two calls stay in this
        // order.
        javascript::SetFastGetter(nodeList, "length", &collection_bindings::LengthFast);
        DefineMethod(runtime, nodeList, "item", &collection_bindings::ItemMethod, 1);
        // NodeList is the one interface here that gets the full set, including forEach.
        InstallArrayIteration(runtime, iteration, nodeList, true);

        javascript::Object* htmlCollection = InterfacePrototype(window, HTMLCollectionInterface);
        runtime->DefineNativeAccessor(htmlCollection, "length", &collection_bindings::LengthGetter, nullptr, Attributes,
                                      nullptr);
        javascript::SetFastGetter(htmlCollection, "length", &collection_bindings::LengthFast);
        DefineMethod(runtime, htmlCollection, "item", &collection_bindings::ItemMethod, 1);
        DefineMethod(runtime, htmlCollection, "namedItem", &collection_bindings::NamedItemMethod, 1);
        // With false, an HTMLCollection works in for...of but gains no forEach.
        InstallArrayIteration(runtime, iteration, htmlCollection, false);
        // Forms and selects are iterable themselves: a for...of loop runs over their own length
        // and indexed properties.
        InstallArrayIteration(runtime, iteration, InterfacePrototype(window, SelectInterface), false);
        InstallArrayIteration(runtime, iteration, InterfacePrototype(window, FormInterface), false);

        // The same function as on HTMLCollection; its kind test admits form controls. Length and
        // item are not repeated because HTMLFormControlsCollection inherits from HTMLCollection.
        DefineMethod(runtime, InterfacePrototype(window, FormControlsInterface), "namedItem",
                     &collection_bindings::NamedItemMethod, 1);
        // Just the value property is added, since RadioNodeList inherits the other list members
        // from NodeList.
        runtime->DefineNativeAccessor(InterfacePrototype(window, RadioNodeListInterface), "value",
                                      &collection_bindings::RadioValueGetter, &collection_bindings::RadioValueSetter,
                                      Attributes, nullptr);

        // HTMLAllCollection does not inherit from HTMLCollection, so it needs its own length,
        // item, namedItem and iterator.
        javascript::Object* all = InterfacePrototype(window, AllInterface);
        runtime->DefineNativeAccessor(all, "length", &collection_bindings::AllLengthGetter, nullptr, Attributes,
                                      nullptr);
        // The 0 fits AllItemMethod, which accepts a call without arguments.
        DefineMethod(runtime, all, "item", &collection_bindings::AllItemMethod, 0);
        DefineMethod(runtime, all, "namedItem", &collection_bindings::AllNamedItemMethod, 1);
        InstallArrayIteration(runtime, iteration, all, false);

        javascript::Object* options = InterfacePrototype(window, OptionsInterface);
        // Defined again on this prototype to add a setter: assigning to options.length changes the
        // number of options, while the inherited length is read-only.
        runtime->DefineNativeAccessor(options, "length", &collection_bindings::LengthGetter,
                                      &collection_bindings::OptionsLengthSetter, Attributes, nullptr);
        DefineMethod(runtime, options, "add", &collection_bindings::OptionsAddMethod, 1);
        DefineMethod(runtime, options, "remove", &collection_bindings::OptionsRemoveMethod, 1);
        runtime->DefineNativeAccessor(options, "selectedIndex", &collection_bindings::SelectedIndexGetter,
                                      &collection_bindings::SelectedIndexSetter, Attributes, nullptr);

        // Placed on Node, so text nodes and other leaves answer as well, and ChildNodesGetter
        // accepts any node.
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::Node), "childNodes",
                                      &collection_bindings::ChildNodesGetter, nullptr, Attributes, nullptr);
        // This list and the flags in ChildrenGetter have to agree: an interface added here without
        // its flag would have a getter that throws.
        for (const uint32_t id : {InterfaceId::Element, InterfaceId::Document, InterfaceId::DocumentFragment})
            runtime->DefineNativeAccessor(InterfacePrototype(window, id), "children",
                                          &collection_bindings::ChildrenGetter, nullptr, Attributes, nullptr);
        // Fragments are left out because the three methods refuse them as receivers.
        for (const uint32_t id : {InterfaceId::Element, InterfaceId::Document})
        {
            javascript::Object* prototype = InterfacePrototype(window, id);
            DefineMethod(runtime, prototype, "getElementsByTagName", &collection_bindings::GetElementsByTagNameMethod,
                         1);
            DefineMethod(runtime, prototype, "getElementsByTagNameNS",
                         &collection_bindings::GetElementsByTagNameNSMethod, 2);
            DefineMethod(runtime, prototype, "getElementsByClassName",
                         &collection_bindings::GetElementsByClassNameMethod, 1);
        }
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        DefineMethod(runtime, document, "getElementsByName", &collection_bindings::GetElementsByNameMethod, 1);
        // The loop variable has to be a reference: its address is stored as the accessor's data,
        // and a copy would be gone after the iteration. The const_cast fits the data parameter's
        // type; the getter reads the row as const.
        for (const DocumentCollection& row : DocumentCollections)
            runtime->DefineNativeAccessor(document, row.name, &collection_bindings::DocumentCollectionGetter, nullptr,
                                          Attributes, const_cast<DocumentCollection*>(&row));
        runtime->DefineNativeAccessor(InterfacePrototype(window, FormInterface), "elements",
                                      &collection_bindings::FormElementsGetter, nullptr, Attributes, nullptr);
        runtime->DefineNativeAccessor(InterfacePrototype(window, SelectInterface), "options",
                                      &collection_bindings::SelectOptionsGetter, nullptr, Attributes, nullptr);
        // One getter serves all the listed prototypes and tells apart the elements that can have
        // labels when it is called.
        for (const uint32_t id : LabelableInterfaces)
            runtime->DefineNativeAccessor(InterfacePrototype(window, id), "labels", &collection_bindings::LabelsGetter,
                                          nullptr, Attributes, nullptr);
    }
}
