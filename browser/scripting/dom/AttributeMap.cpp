/*
 * Gives script its view of an element's attributes: Attr objects, the NamedNodeMap behind
 * element.attributes, and the Element methods that read, set, toggle and remove attributes. The
 * element's own list holds the data. An attached Attr stores only its owner's wrapper and a
 * qualified name and looks the attribute up on each use, while a detached Attr answers from its
 * own copy. Attributes move between the two states through DetachAttribute and SetAttributeNode,
 * which copy texts out before they change the element, because the list entry may not outlive the
 * change. Arguments are converted to text before an attribute is looked up, as a conversion can
 * run script. DefineAttributeInterfaces puts the callbacks on the window's prototypes, with the
 * changing ones wrapped in WithCEReactions.
 */
#include "browser/dom/Document.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NamespacedNames.h"
#include "browser/scripting/dom/NodeWrapper.h"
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
    namespace attribute_map_impl
    {
        namespace
        {
            // The same number picks the prototype that new Attr objects get and the one that
            // DefineAttributeInterfaces fills, so it has to stay in step with the interface table;
            // a wrong number would put the members on another interface.
            constexpr uint32_t AttrInterface = 56;
            constexpr uint32_t NamedNodeMapInterface = 57;
            // No Writable: a data property made with these attributes, such as map[0], can't be
            // assigned to.
            constexpr uint8_t MemberAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The tags are told apart by their addresses, not by their values, which are both 0.
            // They must stay two separate objects, or an Attr would pass for a NamedNodeMap.
            const uint8_t AttrClassTag = 0;
            const uint8_t AttributeMapClassTag = 0;

            // Builds the name from its parts on each call: prefix "xlink" and name "href" give
            // "xlink:href", and an empty prefix gives just "href" with no colon. The result is a
            // copy, so it outlives the attribute.
            core::String QualifiedNameOf(const dom::Attribute& attribute)
            {
                if (attribute.prefix.IsEmpty())
                    return core::String(attribute.name);
                return core::FormatToString("{0}:{1}", attribute.prefix.View(), attribute.name.View());
            }

            // Only an attribute marked OtherNamespace carries its own URI text; the others get
            // theirs from the id. The view may point into the attribute, so a caller that goes on
            // to change the element copies it first.
            core::StringView NamespaceOf(const dom::Attribute& attribute) noexcept
            {
                return attribute.namespaceId == dom::OtherNamespace ? attribute.namespaceURI.View()
                                                                    : dom::NamespaceURIOf(attribute.namespaceId);
            }

            // The name is lowered for an HTML element of an HTML tree (or of none).
            const dom::Attribute* FindByQualifiedName(dom::Element* element, core::StringView name)
            {
                // Names are compared with case, so lowering the wanted name is what makes
                // getAttributeNode("ID") find "id". An element outside the HTML namespace skips
                // the lowering, and "viewBox" on an SVG element is looked up as written.
                core::String wanted(name);
                if (element->IsInHTMLNamespace())
                {
                    const dom::Node* root = dom::ShadowIncludingRoot(element);
                    // The order of the tests matters: the cast to Document is reached only when
                    // the root is a document node. A tree without a document counts as HTML and
                    // lowers the name; a document of another content type, such as
                    // application/xhtml+xml, keeps "ID" as it is.
                    if (root->nodeType != dom::DocumentNodeType ||
                        static_cast<const dom::Document*>(root)->contentType.View() == core::StringView("text/html"))
                        wanted = dom::AsciiLowercased(name);
                }
                // The first match in list order wins. Two attributes from different namespaces can
                // share a qualified name, and then only FindByNamespace can reach the later one.
                // The pointer leads into the element's list, so it must not be used after the list
                // changes.
                for (const dom::Attribute& attribute : element->attributes)
                    if (QualifiedNameOf(attribute).View() == wanted.View())
                        return &attribute;
                return nullptr;
            }

            // Compares the local name and the namespace exactly: nothing is lowered and the prefix
            // plays no part. An attribute set as "a:href" is thus found again by a caller that
            // knows it as "b:href" in the same namespace.
            const dom::Attribute* FindByNamespace(dom::Element* element, core::StringView space, core::StringView local)
            {
                for (const dom::Attribute& attribute : element->attributes)
                    if (attribute.name.View() == local && NamespaceOf(attribute) == space)
                        return &attribute;
                return nullptr;
            }

            // An object holding the wrapper of the element it reads; the wrapper lives as long as it does.
            using ElementHeldObject = HoldsOwner<javascript::Object>;

            // An attribute of one element named by its qualified name; it reads the element each time.
            class AttrObject final : public ElementHeldObject
            {
            public:
                // Stores no pointer to the attribute, only the name to look for, so changes to the
                // element's list can't leave the Attr with a dangling pointer. It starts attached,
                // and nothing checks here that the attribute exists.
                AttrObject(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& ownerValue,
                           core::StringView name)
                    : ElementHeldObject(runtime, prototype, ownerValue), qualifiedName(name)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // ObjectWithTag and ReceiverWithTag recognise the class by this address. The
                    // const_cast only fits the parameter's type; the tag is an identity and its
                    // byte is not meant to be written.
                    SetExtension(const_cast<uint8_t*>(&AttrClassTag));
                }

                core::StringView ClassName() override { return "Attr"; }

                // The attribute of an attached Attr on its owner element; none when detached.
                const dom::Attribute* Find() const
                {
                    // None has two meanings: the Attr is detached, or it is attached but its
                    // attribute has since gone from the element, for example through
                    // removeAttribute. Callers that need to tell them apart test detached as well.
                    dom::Element* element = OwnerElement(owner);
                    return element != nullptr && !detached ? FindByQualifiedName(element, qualifiedName.View())
                                                           : nullptr;
                }

                // Keeps the attribute's data, which it answers with from now on.
                void Detach(const dom::Attribute& attribute)
                {
                    // Copies each text, since the attribute is usually removed or overwritten
                    // right after. It leaves the element alone and doesn't touch qualifiedName,
                    // which is why the name getter works the same in both states.
                    localName = attribute.name;
                    prefix = attribute.prefix;
                    namespaceURI = core::String(NamespaceOf(attribute));
                    value = attribute.value;
                    detached = true;
                }

                // The lookup key while attached, and the answer to name and nodeName in both
                // states. SetAttributeNode rebuilds it when the Attr goes onto an element.
                core::String qualifiedName;
                // Decides where the answers come from: false means the owner element, true means
                // the four texts below. The owner value stays set after detaching, so a non-null
                // owner doesn't prove that the Attr is attached.
                bool detached = false;
                // This text and the three after it count only while detached is true.
                // SetAttributeNode leaves them filled when it attaches the Attr, so they can be
                // out of date, and a getter has to test detached before it reads them.
                core::String localName;
                core::String prefix;
                core::String namespaceURI;
                core::String value;
            };

            // The live attribute list of one element.
            class AttributeMapObject final : public ElementHeldObject
            {
            public:
                // Holds no list of its own: length, indices and names are read from the owner
                // element at each access, so script that keeps the map sees later changes.
                AttributeMapObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   const javascript::Value& ownerValue)
                    : ElementHeldObject(runtime, prototype, ownerValue)
                {
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&AttributeMapClassTag));
                }

                core::StringView ClassName() override { return "NamedNodeMap"; }
                bool MayHaveIndexedProperties() override { return true; }
                // Any string may be the name of an attribute that comes and goes on the element
                // without the map being told, so no key can be taken for a plain property.
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override;

                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    // Index keys are refused whether or not an attribute sits there: with two
                    // attributes, defining "5" fails just as "0" does. Other keys become ordinary
                    // properties of the map, and GetOwnProperty then prefers them to an attribute
                    // of the same name.
                    if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                        return false;
                    return javascript::Object::DefineOwnProperty(key, descriptor);
                }

                bool Delete(javascript::PrimitiveString* key) override
                {
                    if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                    {
                        // Deleting an index that exists fails and one past the end succeeds, as
                        // there is nothing to delete: with two attributes "1" gives false and "2"
                        // gives true. The element's list isn't changed in either case.
                        dom::Element* element = OwnerElement(owner);
                        return element == nullptr || key->ArrayIndex() >= element->attributes.Count();
                    }
                    return javascript::Object::Delete(key);
                }

                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    dom::Element* element = OwnerElement(owner);
                    // Indices come first in rising order, then the map's ordinary keys. Without an
                    // owner element the count is 0 and only the ordinary keys remain.
                    const uint64_t count = element != nullptr ? element->attributes.Count() : 0;
                    for (uint64_t i = 0; i < count; ++i)
                        out.PushBack(GetRuntime()->InternIndex(static_cast<uint32_t>(i)));
                    javascript::Object::OwnPropertyKeys(out);
                }
            };

            // Makes a new object at each call. Attrs made for the same attribute share no state of
            // their own but read the same element, so a value set through one is seen through the
            // other while both are attached.
            javascript::Value NewAttr(javascript::Runtime* runtime, const javascript::Value& owner, core::StringView name)
            {
                javascript::Object* prototype = CurrentInterfacePrototype(runtime, AttrInterface);
                return javascript::Value::FromCell(
                    runtime->GetHeap().NewCell<AttrObject>(runtime, prototype, owner, name));
            }

            // Accepts null so that callers can pass the result of a find straight on. A non-null
            // attribute gives an AttrObject, which TakeOutAttr and SetAttributeNode rely on when
            // they cast the value.
            javascript::Value AttrOrNull(javascript::Runtime* runtime, const javascript::Value& owner,
                                         const dom::Attribute* attribute)
            {
                if (attribute == nullptr)
                    return javascript::Value::Null();
                const core::String name = QualifiedNameOf(*attribute);
                return NewAttr(runtime, owner, name.View());
            }

            bool AttributeMapObject::GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out)
            {
                dom::Element* element = OwnerElement(owner);
                // Symbols can't name attributes, so Symbol.iterator and its like take the ordinary
                // path, as does every key when the owner gives no element.
                if (key->IsSymbol() || element == nullptr)
                    return javascript::Object::GetOwnProperty(key, out);
                const uint32_t index = key->ArrayIndex();
                if (index != javascript::PrimitiveString::NotAnArrayIndex)
                {
                    // A missing index ends here instead of falling through to the name lookup.
                    // With two attributes "0" and "1" give an Attr and "2" gives no property, even
                    // if an attribute were named "2".
                    if (index >= element->attributes.Count())
                        return false;
                    out = javascript::PropertyDescriptor::Data(
                        AttrOrNull(GetRuntime(), owner, &element->attributes[index]), MemberAttributes);
                    return true;
                }
                // An ordinary property of the map comes before an attribute with the same name.
                // The test must come before the name lookup, or a property that script put on the
                // map could be hidden by an attribute added later.
                if (FindProperty(key) >= 0)
                    return javascript::Object::GetOwnProperty(key, out);
                const core::String name = key->ToUtf8();
                if (FindByQualifiedName(element, name.View()) == nullptr)
                    return false;
                // A name the prototype chain already has is not exposed, so an attribute called
                // "length" or "item" can't shadow the map's own members. It can still be reached
                // by index or with getNamedItem.
                if (javascript::Object* prototype = Prototype(); prototype != nullptr && prototype->HasProperty(key))
                    return false;
                // Only Configurable: a named attribute is neither enumerable nor writable, while
                // an index is enumerable. A for-in loop therefore meets an attribute under its
                // index and not a second time under its name.
                out = javascript::PropertyDescriptor::Data(NewAttr(GetRuntime(), owner, name.View()),
                                                           javascript::PropertyAttribute::Configurable);
                return true;
            }

            // Null for anything that doesn't carry the Attr tag. The test is on the object itself,
            // so a plain object whose prototype script has set to Attr.prototype doesn't pass.
            AttrObject* AsAttr(const javascript::Value& value) noexcept
            {
                return ObjectWithTag<AttrObject>(value, &AttrClassTag);
            }

            // Callers use the result without a null test, so a wrong receiver has to end in an
            // exception inside ReceiverWithTag and not in a null return. ReceiverMap has the same
            // contract.
            AttrObject* ReceiverAttr(const javascript::CallContext& context)
            {
                return ReceiverWithTag<AttrObject>(context, &AttrClassTag);
            }

            AttributeMapObject* ReceiverMap(const javascript::CallContext& context)
            {
                return ReceiverWithTag<AttributeMapObject>(context, &AttributeMapClassTag);
            }

            // ToString can run script, through an object's toString method, and can throw. Callers
            // therefore convert first and take attribute pointers afterwards; a pointer found
            // earlier might lead to an attribute that the script has removed.
            core::String Text(const javascript::CallContext& context, uint64_t i)
            {
                return javascript::ToString(context.runtime, *context.Argument(i))->ToUtf8();
            }

            // Null and undefined mean no namespace and become empty text. Text alone would turn
            // them into the words "null" and "undefined" and search for namespaces of that name.
            core::String NamespaceText(const javascript::CallContext& context, uint64_t i)
            {
                return context.Argument(i)->IsNullish() ? core::String() : Text(context, i);
            }

            // ---- Attr

            void AttrNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ReceiverAttr(*context)->qualifiedName.View());
            }

            void AttrLocalNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AttrObject* attr = ReceiverAttr(*context);
                // A detached Attr must answer from its copy, since Find gives none for it and the
                // fallback below would report the qualified name, "xlink:href" instead of "href".
                if (attr->detached)
                {
                    *out = StringValue(context->runtime, attr->localName.View());
                    return;
                }
                const dom::Attribute* attribute = attr->Find();
                *out = StringValue(context->runtime,
                                   attribute != nullptr ? attribute->name.View() : attr->qualifiedName.View());
            }

            void AttrPrefixGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AttrObject* attr = ReceiverAttr(*context);
                const dom::Attribute* attribute = attr->Find();
                // The detached test comes first because Find gives none for a detached Attr too.
                // An attached Attr whose attribute has gone ends in the empty view, and an empty
                // prefix is reported to script as null, not as "".
                const core::StringView prefix = attr->detached      ? attr->prefix.View()
                                                : attribute != nullptr ? attribute->prefix.View()
                                                                       : core::StringView();
                *out = prefix.IsEmpty() ? javascript::Value::Null() : StringValue(context->runtime, prefix);
            }

            void AttrNamespaceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AttrObject* attr = ReceiverAttr(*context);
                const dom::Attribute* attribute = attr->Find();
                // Chooses its source in the same order as the prefix getter: own copy, then
                // element, then empty. Empty text becomes null for script.
                const core::StringView space = attr->detached      ? attr->namespaceURI.View()
                                               : attribute != nullptr ? NamespaceOf(*attribute)
                                                                      : core::StringView();
                *out = space.IsEmpty() ? javascript::Value::Null() : StringValue(context->runtime, space);
            }

            void AttrValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AttrObject* attr = ReceiverAttr(*context);
                // Reads the element afresh, so a change made by setAttribute shows at once. An
                // attached Attr whose attribute has gone reads as empty text.
                const dom::Attribute* attribute = attr->Find();
                *out = StringValue(context->runtime, attr->detached      ? attr->value.View()
                                                     : attribute != nullptr ? attribute->value.View()
                                                                            : core::StringView());
            }

            void AttrValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AttrObject* attr = ReceiverAttr(*context);
                *out = javascript::Value();
                // Without an element behind it, only the Attr's own copy changes. The text is
                // written to an element if the Attr is later passed to setAttributeNode.
                if (attr->detached)
                {
                    attr->value = Text(*context, 0);
                    return;
                }
                dom::Element* element = OwnerElement(attr->owner);
                const dom::Attribute* attribute = attr->Find();
                if (element == nullptr || attribute == nullptr)
                    return;
                const core::String value = Text(*context, 0);
                // Found again after the conversion: script may have changed the element meanwhile.
                attribute = attr->Find();
                if (attribute == nullptr)
                    return;
                // Set by its own namespace and names, so that a namespaced attribute stays itself.
                const core::String space(NamespaceOf(*attribute));
                // The texts are copied because setting the value may replace the very attribute
                // they come from; views into it could break halfway through the call.
                const core::String prefix(attribute->prefix);
                const core::String local(attribute->name);
                SetAttributeNSForScript(EngineOfRuntime(context->runtime), element, space.View(), prefix.View(),
                                        local.View(), value.View());
            }

            void AttrOwnerElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Tests the attribute and not just the owner: the wrapper is still held after the
                // attribute has been removed, and returning it then would name an owner the Attr
                // no longer has.
                AttrObject* attr = ReceiverAttr(*context);
                *out = attr->Find() != nullptr ? attr->owner : javascript::Value::Null();
            }

            void AttrOwnerDocumentGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = OwnerElement(ReceiverAttr(*context)->owner);
                // The shadow-including root leads out of shadow trees, so an element inside one
                // still reaches the document that holds the host. A root that isn't a document
                // gives null.
                dom::Node* root = element != nullptr ? dom::ShadowIncludingRoot(element) : nullptr;
                *out = root != nullptr && root->nodeType == dom::DocumentNodeType
                           ? EngineOfRuntime(context->runtime).GetWrapper(root)
                           : javascript::Value::Null();
            }

            void AttrSpecifiedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called only for its check of the receiver; the answer itself is the same for
                // every Attr.
                ReceiverAttr(*context);
                *out = javascript::Value::Boolean(true);
            }

            void AttrNodeTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called for the receiver check alone. The number 2 below is the DOM's
                // ATTRIBUTE_NODE.
                ReceiverAttr(*context);
                *out = javascript::Value::Number(2);
            }

            // ---- NamedNodeMap

            void MapLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = OwnerElement(ReceiverMap(*context)->owner);
                *out = javascript::Value::Number(element != nullptr ? static_cast<double>(element->attributes.Count()) : 0.0);
            }

            void MapItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                // The index wraps as ToUint32 does: -1 becomes 4294967295 and gives null, while
                // 4294967296 becomes 0 and gives the first attribute. Text that is no number also
                // becomes 0.
                const uint64_t index = static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                // Fetched after the conversion, which can run script, so the bounds test and the
                // access below see the same list.
                dom::Element* element = OwnerElement(map->owner);
                *out = element != nullptr && index < element->attributes.Count()
                           ? AttrOrNull(context->runtime, map->owner, &element->attributes[index])
                           : javascript::Value::Null();
            }

            void MapGetNamedItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                const core::String name = Text(*context, 0);
                dom::Element* element = OwnerElement(map->owner);
                *out = AttrOrNull(context->runtime, map->owner,
                                  element != nullptr ? FindByQualifiedName(element, name.View()) : nullptr);
            }

            void MapGetNamedItemNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                // The arguments are converted from left to right because script can watch the
                // order through their toString methods. The lookup follows both conversions.
                const core::String space = NamespaceText(*context, 0);
                const core::String local = Text(*context, 1);
                dom::Element* element = OwnerElement(map->owner);
                *out = AttrOrNull(context->runtime, map->owner,
                                  element != nullptr ? FindByNamespace(element, space.View(), local.View()) : nullptr);
            }

            // ---- Element

            void AttributesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Throws for a receiver that is no element, and so makes the cast of thisValue to
                // NodeWrapper on the next line valid. The order of the two lines must stay.
                UnwrapElement(*context);
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                // The map is made once and kept in the wrapper, so element.attributes gives the
                // same object each time and properties that script puts on it last. The map holds
                // the wrapper in turn, and the two live together.
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Attributes);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                javascript::Object* prototype = CurrentInterfacePrototype(context->runtime, NamedNodeMapInterface);
                const javascript::Value map = javascript::Value::FromCell(
                    context->runtime->GetHeap().NewCell<AttributeMapObject>(context->runtime, prototype, *context->thisValue));
                wrapper->SetCachedSlot(CachedSlotKind::Attributes, map);
                *out = map;
            }

            void GetAttributeNamesMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                javascript::CellRef array = context->runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                // Lists the names as they stand on the element, prefix included and in list order.
                // The array is a snapshot: unlike the map, it doesn't follow later changes.
                for (uint64_t i = 0; i < element->attributes.Count(); ++i)
                {
                    const core::String name = QualifiedNameOf(element->attributes[i]);
                    object->DefineIndex(static_cast<uint32_t>(i), StringValue(context->runtime, name.View()));
                }
                *out = javascript::Value::FromCell(object);
            }

            void HasAttributesMethod(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(!UnwrapElement(*context)->attributes.IsEmpty());
            }

            void GetAttributeNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The Attr gets thisValue as its owner, which UnwrapElement has just shown to be
                // an element's wrapper.
                dom::Element* element = UnwrapElement(*context);
                const core::String name = Text(*context, 0);
                *out = AttrOrNull(context->runtime, *context->thisValue, FindByQualifiedName(element, name.View()));
            }

            void GetAttributeNodeNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String space = NamespaceText(*context, 0);
                const core::String local = Text(*context, 1);
                *out = AttrOrNull(context->runtime, *context->thisValue,
                                  FindByNamespace(element, space.View(), local.View()));
            }

            void ToggleAttributeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                core::String name = Text(*context, 0);
                bool valid = !name.IsEmpty();
                for (const char c : name)
                    valid = valid && c != ' ';
                if (!valid)
                    ThrowDOMException(context->runtime, "InvalidCharacterError",
                                      core::FormatToString("Failed to execute 'toggleAttribute' on 'Element': '{0}' is "
                                                           "not a valid attribute name.",
                                                           name.View()));
                // An undefined second argument counts as not given, so toggleAttribute("x",
                // undefined) toggles. Any other value, null included, is forced to true or false.
                const bool forceGiven = context->count > 1 && !context->arguments[1].IsUndefined();
                const bool force = forceGiven && javascript::ToBoolean(context->arguments[1]);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // With the attribute present, only force true keeps it and returns true; no force
                // or force false removes it and returns false. The result tells whether the
                // attribute is there afterwards.
                if (const dom::Attribute* found = FindByQualifiedName(element, name.View()))
                {
                    if (forceGiven && force)
                    {
                        *out = javascript::Value::Boolean(true);
                        return;
                    }
                    // Removes by the name the attribute really has, not the one script passed, and
                    // from a copy, since the removal ends the attribute that found points to.
                    const core::String qualified = QualifiedNameOf(*found);
                    RemoveAttributeForScript(engine, element, qualified.View());
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                // The attribute is absent here: force false leaves it so and returns false, while
                // no force or force true goes on to add it with an empty value and returns true.
                if (forceGiven && !force)
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                // The lookup above lowered its own copy of the name only, so the name to store
                // goes through AttributeNameForLookup before it is set.
                const core::String stored = AttributeNameForLookup(element, name.View());
                SetAttributeForScript(engine, element, stored.View(), core::StringView());
                *out = javascript::Value::Boolean(true);
            }

            // ---- taking attributes out and setting Attr objects

            // The Attr keeps the attribute's data, then the attribute goes with its record.
            void DetachAttribute(ScriptEngine& engine, dom::Element* element, AttrObject* attr,
                                 const dom::Attribute& attribute)
            {
                // The order matters: names are copied and the Attr takes its data while the
                // attribute still exists, and only then is it removed. The reference is not to be
                // used after the last call. The removal goes by namespace and local name, so a
                // namesake with another prefix and namespace stays.
                const core::String space(NamespaceOf(attribute));
                const core::String local(attribute.name);
                attr->Detach(attribute);
                RemoveAttributeNSForScript(engine, element, space.View(), local.View());
            }

            // The attribute must not be null and must belong to the element that owner wraps. A
            // null would make AttrOrNull return a null value, and the cast below would then be
            // wrong; both callers throw before it comes to that.
            javascript::Value TakeOutAttr(javascript::Runtime* runtime, const javascript::Value& owner,
                                          dom::Element* element, const dom::Attribute* attribute)
            {
                const javascript::Value made = AttrOrNull(runtime, owner, attribute);
                DetachAttribute(EngineOfRuntime(runtime), element, static_cast<AttrObject*>(made.AsCell()), *attribute);
                return made;
            }

            void MapRemoveNamedItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                const core::String name = Text(*context, 0);
                dom::Element* element = OwnerElement(map->owner);
                const dom::Attribute* found = element != nullptr ? FindByQualifiedName(element, name.View()) : nullptr;
                // A missing owner element and a missing attribute end in the same error. The code
                // below dereferences found and so relies on ThrowDOMException not returning.
                if (found == nullptr)
                    ThrowDOMException(context->runtime, "NotFoundError",
                                      core::FormatToString("Failed to execute 'removeNamedItem' on 'NamedNodeMap': No "
                                                           "item with name '{0}' was found.",
                                                           name.View()));
                *out = TakeOutAttr(context->runtime, map->owner, element, found);
            }

            void MapRemoveNamedItemNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                const core::String space = NamespaceText(*context, 0);
                const core::String local = Text(*context, 1);
                dom::Element* element = OwnerElement(map->owner);
                const dom::Attribute* found =
                    element != nullptr ? FindByNamespace(element, space.View(), local.View()) : nullptr;
                // Also covers a map without an owner element. The call after it needs found to be
                // set, so the throw must leave the method.
                if (found == nullptr)
                    ThrowDOMException(context->runtime, "NotFoundError",
                                      core::FormatToString("Failed to execute 'removeNamedItemNS' on 'NamedNodeMap': "
                                                           "No item with name '{0}::{1}' was found.",
                                                           space.View(), local.View()));
                *out = TakeOutAttr(context->runtime, map->owner, element, found);
            }

            // setAttributeNode and its kin: the Attr goes on the element; the Attr it replaces (or null).
            javascript::Value SetAttributeNode(const javascript::CallContext& context, dom::Element* element,
                                               const javascript::Value& elementValue, core::StringView member,
                                               core::StringView interfaceName)
            {
                // Comes before arguments[0] is read, since with no arguments there is no such
                // entry.
                CheckArgumentCount(context, 1, member, interfaceName);
                AttrObject* attr = AsAttr(context.arguments[0]);
                if (attr == nullptr)
                    context.runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on '{1}': parameter 1 is not of type 'Attr'.", member, interfaceName));
                // Three cases for an attached Attr: already on this element, it is returned and
                // nothing changes; on another element, it is refused; with its attribute gone, it
                // is turned into a detached one. After this block the Attr is detached, and its
                // own texts are valid to read.
                if (!attr->detached)
                {
                    if (attr->Find() != nullptr)
                    {
                        if (OwnerElement(attr->owner) == element)
                            return context.arguments[0];
                        ThrowDOMException(context.runtime, "InUseAttributeError",
                                          core::FormatToString("Failed to execute '{0}' on '{1}': The node provided is "
                                                               "an attribute node that is already an attribute of "
                                                               "another Element; attribute nodes must be explicitly "
                                                               "cloned.",
                                                               member, interfaceName));
                    }
                    // Its attribute went by other means: it keeps its name and nothing else.
                    dom::Attribute gone;
                    // Only the qualified name is known, so it serves as the local name. An Attr
                    // for "xlink:href" whose attribute was removed goes back on with local name
                    // "xlink:href", no prefix and an empty value.
                    gone.name = attr->qualifiedName;
                    attr->Detach(gone);
                }
                ScriptEngine& engine = EngineOfRuntime(context.runtime);
                javascript::Value result = javascript::Value::Null();
                // Looks for the attribute about to be replaced by namespace and local name; its
                // prefix may differ. With none there, script gets null back.
                if (const dom::Attribute* existing =
                        FindByNamespace(element, attr->namespaceURI.View(), attr->localName.View()))
                {
                    result = AttrOrNull(context.runtime, elementValue, existing);
                    // The replaced data is saved before the set below overwrites it. The attribute
                    // isn't removed here: the set changes it in place of a removal followed by an
                    // addition, and the returned Attr keeps the old value.
                    static_cast<AttrObject*>(result.AsCell())->Detach(*existing);
                }
                // Copies, so that the views passed on and the name built afterwards don't depend
                // on the Attr's own fields staying unchanged during the call.
                const core::String space(attr->namespaceURI);
                const core::String prefix(attr->prefix);
                const core::String local(attr->localName);
                const core::String value(attr->value);
                SetAttributeNSForScript(engine, element, space.View(), prefix.View(), local.View(), value.View());
                // Attached only after the element has the attribute: if the set throws, the Attr
                // is still detached and keeps answering from its own data. The owner and the name
                // change together with the flag, as Find needs all three.
                attr->detached = false;
                attr->owner = elementValue;
                // The lookup key must match what QualifiedNameOf gives for the new attribute, or
                // Find would miss it: prefix "xlink" and local "href" give "xlink:href".
                attr->qualifiedName = prefix.IsEmpty()
                                          ? local
                                          : core::FormatToString("{0}:{1}", prefix.View(), local.View());
                return result;
            }

            void MapSetNamedItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AttributeMapObject* map = ReceiverMap(*context);
                // The member's name, given when the method was defined; it serves the error
                // messages only. One callback can do for setNamedItem and setNamedItemNS because
                // the Attr brings its own namespace.
                const char* member = static_cast<const char*>(context->data);
                dom::Element* element = OwnerElement(map->owner);
                if (element == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                // A copy, so the reference passed down doesn't point into the map object while the
                // element is being changed.
                const javascript::Value owner = map->owner;
                *out = SetAttributeNode(*context, element, owner, member, "NamedNodeMap");
            }

            void SetAttributeNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                *out = SetAttributeNode(*context, element, *context->thisValue, static_cast<const char*>(context->data),
                                        "Element");
            }

            void RemoveAttributeNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                CheckArgumentCount(*context, 1, "removeAttributeNode", "Element");
                AttrObject* attr = AsAttr(context->arguments[0]);
                if (attr == nullptr)
                    context->runtime->ThrowTypeError(
                        "Failed to execute 'removeAttributeNode' on 'Element': parameter 1 is not of type 'Attr'.");
                const dom::Attribute* found = attr->Find();
                // Detached Attrs, those whose attribute has gone and those of another element all
                // end in this one error. Comparing the owner is needed because Find searches the
                // Attr's own element, not the receiver.
                if (found == nullptr || OwnerElement(attr->owner) != element)
                    ThrowDOMException(context->runtime, "NotFoundError",
                                      "Failed to execute 'removeAttributeNode' on 'Element': The node provided is "
                                      "owned by another element.");
                // The Attr passed in is itself detached and returned, so script gets the same
                // object back, now holding the data; the map's remove methods make a new Attr
                // instead.
                DetachAttribute(EngineOfRuntime(context->runtime), element, attr, *found);
                *out = context->arguments[0];
            }
        }
    }

    // Goes by the class tag and not by the prototype, so script can't change the answer by
    // altering prototypes.
    bool IsAttrObject(const javascript::Value& value) noexcept { return attribute_map_impl::AsAttr(value) != nullptr; }

    // Fills prototypes that must already exist. The Attr and NamedNodeMap parts are skipped when
    // their prototype is missing. The global Array has to be in place before the call, as the
    // map's iterator is taken from it.
    void DefineAttributeInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace attribute_map_impl;
        if (javascript::Object* attr = InterfacePrototype(window, AttrInterface))
        {
            struct Accessor
            {
                const char* name;
                javascript::NativeCallback getter;
                javascript::NativeCallback setter;
            };
            // The name and nodeName entries share a getter, and value, nodeValue and textContent
            // share a getter and a setter, so they can't drift apart. Entries without a setter are
            // read-only.
            const Accessor accessors[] = {
                {"name", &attribute_map_impl::AttrNameGetter, nullptr},
                {"nodeName", &attribute_map_impl::AttrNameGetter, nullptr},
                {"localName", &attribute_map_impl::AttrLocalNameGetter, nullptr},
                {"prefix", &attribute_map_impl::AttrPrefixGetter, nullptr},
                {"namespaceURI", &attribute_map_impl::AttrNamespaceGetter, nullptr},
                {"value", &attribute_map_impl::AttrValueGetter, &WithCEReactions<&attribute_map_impl::AttrValueSetter>},
                {"nodeValue", &attribute_map_impl::AttrValueGetter, &WithCEReactions<&attribute_map_impl::AttrValueSetter>},
                {"textContent", &attribute_map_impl::AttrValueGetter, &WithCEReactions<&attribute_map_impl::AttrValueSetter>},
                {"ownerElement", &attribute_map_impl::AttrOwnerElementGetter, nullptr},
                {"ownerDocument", &attribute_map_impl::AttrOwnerDocumentGetter, nullptr},
                {"specified", &attribute_map_impl::AttrSpecifiedGetter, nullptr},
                {"nodeType", &attribute_map_impl::AttrNodeTypeGetter, nullptr},
            };
            for (const Accessor& accessor : accessors)
                runtime->DefineNativeAccessor(attr, accessor.name, accessor.getter, accessor.setter, MemberAttributes,
                                              nullptr);
        }
        if (javascript::Object* map = InterfacePrototype(window, NamedNodeMapInterface))
        {
            runtime->DefineNativeAccessor(map, "length", &attribute_map_impl::MapLengthGetter, nullptr, MemberAttributes,
                                          nullptr);
            DefineMethod(runtime, map, "item", &attribute_map_impl::MapItemMethod, 1);
            DefineMethod(runtime, map, "getNamedItem", &attribute_map_impl::MapGetNamedItemMethod, 1);
            DefineMethod(runtime, map, "getNamedItemNS", &attribute_map_impl::MapGetNamedItemNSMethod, 2);
            // The data is a literal, which lives as long as the program, and it is read back as
            // const char*. The const_cast is there for the parameter's type and the text must not
            // be written to.
            DefineMethodWithData(runtime, map, "setNamedItem", &WithCEReactions<&attribute_map_impl::MapSetNamedItemMethod>, 1,
                                 const_cast<char*>("setNamedItem"));
            DefineMethodWithData(runtime, map, "setNamedItemNS", &WithCEReactions<&attribute_map_impl::MapSetNamedItemMethod>, 1,
                                 const_cast<char*>("setNamedItemNS"));
            DefineMethod(runtime, map, "removeNamedItem", &WithCEReactions<&attribute_map_impl::MapRemoveNamedItemMethod>, 1);
            DefineMethod(runtime, map, "removeNamedItemNS", &WithCEReactions<&attribute_map_impl::MapRemoveNamedItemNSMethod>, 2);
            javascript::Value array;
            // The map borrows Array.prototype.values as its iterator, which needs only length and
            // index access, and the map has both. So for (const a of element.attributes) walks the
            // live list by index.
            runtime->CurrentRealm()->GlobalObject()->GetByName(array, "Array");
            javascript::Value prototype;
            javascript::Value values;
            // Each step is tested because a value that is no object can't be cast. If one step
            // fails, values stays undefined and the iterator property is still defined with it.
            if (array.IsObject())
                static_cast<javascript::Object*>(array.AsCell())->GetByName(prototype, "prototype");
            if (prototype.IsObject())
                static_cast<javascript::Object*>(prototype.AsCell())->GetByName(values, "values");
            map->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                   javascript::PropertyDescriptor::Data(
                                       values, javascript::PropertyAttribute::Writable |
                                                   javascript::PropertyAttribute::Configurable));
        }
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        runtime->DefineNativeAccessor(element, "attributes", &attribute_map_impl::AttributesGetter, nullptr,
                                      MemberAttributes, nullptr);
        DefineMethod(runtime, element, "getAttributeNames", &attribute_map_impl::GetAttributeNamesMethod, 0);
        DefineMethod(runtime, element, "hasAttributes", &attribute_map_impl::HasAttributesMethod, 0);
        DefineMethod(runtime, element, "getAttributeNode", &attribute_map_impl::GetAttributeNodeMethod, 1);
        DefineMethod(runtime, element, "getAttributeNodeNS", &attribute_map_impl::GetAttributeNodeNSMethod, 2);
        // Both names lead to one callback, which always matches by the Attr's namespace and local
        // name. The data tells the error messages which of the two script called.
        DefineMethodWithData(runtime, element, "setAttributeNode", &WithCEReactions<&attribute_map_impl::SetAttributeNodeMethod>, 1,
                             const_cast<char*>("setAttributeNode"));
        DefineMethodWithData(runtime, element, "setAttributeNodeNS", &WithCEReactions<&attribute_map_impl::SetAttributeNodeMethod>, 1,
                             const_cast<char*>("setAttributeNodeNS"));
        DefineMethod(runtime, element, "removeAttributeNode", &WithCEReactions<&attribute_map_impl::RemoveAttributeNodeMethod>, 1);
        DefineMethod(runtime, element, "toggleAttribute", &WithCEReactions<&attribute_map_impl::ToggleAttributeMethod>, 1);
        DefineDataset(runtime, window);
    }
}
