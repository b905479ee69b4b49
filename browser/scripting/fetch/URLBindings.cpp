/*
 * Gives script the URL and URLSearchParams classes by wrapping the native URL parser in heap
 * objects and hanging accessors and methods on a window's prototypes. A URL object and its list
 * object point at each other and are kept in step by explicit copying: an edit through the list is
 * serialized into the URL's query, and an assignment to href or search refills the list in place.
 * Instance methods check the receiver's class tag first, then convert string arguments, which can
 * run script, and then touch the list. Iterators and forEach walk the live list by index, so edits
 * made during a walk show up in it. Failures leave as thrown JavaScript exceptions.
 */
#include "browser/scripting/fetch/URLBindings.h"

#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/PairIterator.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "core/HashMap.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>

namespace browser::scripting
{
    namespace url_impl
    {
        namespace
        {
            // Ids under which the three prototypes are looked up. InstallURLBindings fills the
            // prototypes found under these ids and the object-making code asks for the same ids,
            // so both sides have to use one set of constants or new objects would lack their
            // methods.
            constexpr uint32_t URLInterface = 75;
            constexpr uint32_t SearchParamsInterface = 76;
            constexpr uint32_t IteratorInterface = 77;
            // Writable is left out because it has no meaning for an accessor property; whether an
            // attribute can be assigned depends on its having a setter.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Class tags that are compared by address. All three hold the same 0, so they must
            // stay separate objects: comparing their values would make a URL pass for a list or an
            // iterator.
            const uint8_t URLClassTag = 0;
            const uint8_t SearchParamsClassTag = 0;
            const uint8_t IteratorClassTag = 0;

            // One URL attribute backed by a native component. A pointer to the row travels with
            // the accessor as its callback data, which lets one getter and one setter serve the
            // whole table.
            struct AttributeRow
            {
                const char* name;
                URL::Component kind;
                bool settable;
            };

            // The rows need static storage, since the installed accessors keep pointers to them
            // for as long as they can be called. origin is the one row without a setter;
            // searchParams is missing because it yields an object instead of component text.
            const AttributeRow Attributes[11] = {
                {"href", URL::Component::Href, true},         {"origin", URL::Component::Origin, false},
                {"protocol", URL::Component::Protocol, true}, {"username", URL::Component::Username, true},
                {"password", URL::Component::Password, true}, {"host", URL::Component::Host, true},
                {"hostname", URL::Component::Hostname, true}, {"port", URL::Component::Port, true},
                {"pathname", URL::Component::Pathname, true}, {"search", URL::Component::Search, true},
                {"hash", URL::Component::Hash, true},
            };

            // The script-visible URL. It owns the parsed URL by value and refers to its list
            // object, which refers back through its owner field, so the two form a cycle once the
            // list exists.
            class URLObject final : public javascript::Object
            {
            public:
                URLObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    // Branded compares this pointer to recognize the class. The cast only
                    // satisfies the parameter type; the tag itself is const and must not be
                    // written through it.
                    SetExtension(const_cast<uint8_t*>(&URLClassTag));
                }

                // Reports both outgoing references, with the base class reporting its own. A new
                // CellRef field has to be added here and in Clear, or the collector would not
                // learn of that edge; the params edge is half of the cycle between a URL and its
                // list.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (params.Get() != nullptr)
                        visitor.VisitCell(params.Get());
                    if (paramsPrototype.Get() != nullptr)
                        visitor.VisitCell(paramsPrototype.Get());
                }

                // Gives up the references that Trace reports, which breaks the cycle with the list
                // object. Moving them into locals takes them out of the fields first and drops
                // them when the function ends.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(params));
                    javascript::CellRef doomedPrototype(static_cast<javascript::CellRef&&>(paramsPrototype));
                }

                core::StringView ClassName() override { return "URL"; }

                URL url;
                // The query's list, made when first asked for (most URLs are read and dropped
                // without it), with the prototype of the realm the URL was made in.
                javascript::CellRef params;
                // May stay null when no prototype was found at creation; ParamsOf then passes null
                // on as the list object's prototype.
                javascript::CellRef paramsPrototype;
            };

            // The script-visible list of pairs. It exists in two forms: built by its constructor
            // it stands alone, and built by ParamsOf it is tied to a URL through owner, in which
            // case changes to the list must be followed by UpdateURLFromList.
            class SearchParamsObject final : public javascript::Object
            {
            public:
                SearchParamsObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&SearchParamsClassTag));
                }

                // Reports the edge back to the URL. It is the other half of the cycle, and it also
                // means that script holding just the list keeps the URL reachable.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (owner.Get() != nullptr)
                        visitor.VisitCell(owner.Get());
                }

                // After this the list counts as standalone, because UpdateURLFromList returns
                // early on a null owner.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(owner));
                }

                core::StringView ClassName() override { return "URLSearchParams"; }

                // Ordered, and duplicates are allowed: "a=1&a=2" is two entries. Names and values
                // are stored decoded; escaping happens on serialization.
                core::StringPairArray list;
                // The URL whose query the list mirrors; null for a list of its own.
                javascript::CellRef owner;
            };

            // Returns the object behind a value if it carries the given tag, else null. The test
            // looks at how the cell was built, not at its prototype chain: an object from
            // Object.create(URL.prototype) fails, while an instance of a script class extending
            // URL passes, since the native constructor made its cell.
            javascript::Object* Branded(const javascript::Value& value, const uint8_t* tag) noexcept
            {
                // The cell kind has to be checked before the downcast below, which does no
                // checking of its own.
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
                return object->Extension() == tag ? object : nullptr;
            }

            // Turns the this value into the native object or throws. The cast to T is unchecked,
            // so the tag must belong to T; the two wrappers below fix the pairs for URLs and
            // lists, and IteratorNextMethod passes its own pair.
            template <typename T>
            T* Receiver(const javascript::CallContext& context, const uint8_t* tag)
            {
                javascript::Object* object = Branded(*context.thisValue, tag);
                // Callers use the result without a null test, so they depend on ThrowTypeError
                // leaving by exception.
                if (object == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<T*>(object);
            }

            URLObject* ReceiverURL(const javascript::CallContext& context)
            {
                return Receiver<URLObject>(context, &URLClassTag);
            }

            SearchParamsObject* ReceiverParams(const javascript::CallContext& context)
            {
                return Receiver<SearchParamsObject>(context, &SearchParamsClassTag);
            }

            // The prototype depends on which window is current at the time of the call, not on any
            // object involved. Callers test the result or pass it on, as it can be null.
            javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            javascript::Value Text(javascript::Runtime* runtime, core::StringView text)
            {
                return StringValue(runtime, text);
            }

            // ---- the list and the URL's query

            void UpdateURLFromList(SearchParamsObject* params)
            {
                // A null owner marks a standalone list, which has no query to update.
                URLObject* owner = params->owner.As<URLObject>();
                if (owner == nullptr)
                    return;
                // Writes the query field directly instead of going through SetComponent and the
                // search setter. That keeps the update one-way: the list is the source here and
                // must not be refilled from its own output.
                core::String query = SerializeFormURLEncoded(params->list);
                // An empty list removes the query altogether instead of leaving an empty one, so
                // deleting the last pair of "?a=1" also drops the "?". A list with one pair of
                // empty strings still serializes as "=" and keeps its query.
                if (query.IsEmpty())
                    owner->url.query = core::Optional<core::String>();
                else
                    owner->url.query = static_cast<core::String&&>(query);
            }

            // The opposite direction: refills the list from the URL's current query. The existing
            // list object is kept and just its contents are replaced, so a reference that script
            // already holds sees the new pairs.
            void UpdateListFromURL(URLObject* url)
            {
                // Without a list object there is nothing to refresh. ParamsOf will read the query
                // when it makes one.
                SearchParamsObject* params = url->params.As<SearchParamsObject>();
                if (params == nullptr)
                    return;
                // Starts empty, so a URL without a query clears the list and leaves no old pairs
                // behind.
                core::StringPairArray list;
                if (url->url.query.HasValue())
                    ParseFormURLEncoded(url->url.query.Value().View(), list);
                params->list = static_cast<core::StringPairArray&&>(list);
            }

            // The text with one leading "?" dropped.
            core::StringView WithoutQuestionMark(const core::String& text) noexcept
            {
                core::StringView view = text.View();
                if (!view.IsEmpty() && view[0] == '?')
                    return core::StringView::FromPointerAndLength(view.Data() + 1, view.Length() - 1);
                return view;
            }

            // Makes the script object around a parsed URL, which is moved in. Shared by the
            // constructor and URL.parse; the caller picks the prototype, so subclass instances
            // work through the constructor.
            javascript::Value NewURLObject(javascript::Runtime* runtime, URL&& parsed, javascript::Object* prototype)
            {
                javascript::CellRef made(runtime->GetHeap().NewCell<URLObject>(runtime, prototype));
                URLObject* url = made.As<URLObject>();
                url->url = static_cast<URL&&>(parsed);
                // Looked up now because the current window may be a different one when
                // searchParams is first read.
                if (javascript::Object* paramsPrototype = WindowPrototype(runtime, SearchParamsInterface))
                    url->paramsPrototype = javascript::CellRef(paramsPrototype);
                return javascript::Value(static_cast<javascript::CellRef&&>(made));
            }

            // Returns the URL's one list object, making it on first use. Later calls give the same
            // object, so url.searchParams === url.searchParams holds in script. The pointer is
            // borrowed from the URL's field.
            SearchParamsObject* ParamsOf(javascript::Runtime* runtime, URLObject* url)
            {
                if (url->params.Get() == nullptr)
                {
                    javascript::CellRef params(
                        runtime->GetHeap().NewCell<SearchParamsObject>(runtime, url->paramsPrototype.As<javascript::Object>()));
                    params.As<SearchParamsObject>()->owner = javascript::CellRef(url);
                    // Has to be stored before the call below, because UpdateListFromURL finds the
                    // list through this field and would return without filling it.
                    url->params = static_cast<javascript::CellRef&&>(params);
                    UpdateListFromURL(url);
                }
                return url->params.As<SearchParamsObject>();
            }

            // Parses argument 0 against argument 1 when that is given and not undefined.
            bool ParseURLArguments(const javascript::CallContext& context, core::String& text, URL& out)
            {
                javascript::Runtime* runtime = context.runtime;
                // Both arguments are converted to strings before either is parsed. Conversion may
                // call a script toString and may throw, and such an exception passes through;
                // false means only that parsing failed.
                text = ToUSVString(runtime, *context.Argument(0));
                const javascript::Value& baseArgument = *context.Argument(1);
                if (baseArgument.IsUndefined())
                    return URL::Parse(text.View(), nullptr, &out);
                const core::String baseText = ToUSVString(runtime, baseArgument);
                URL base;
                // A bad base fails the whole call even when the first argument is an absolute URL
                // that would parse without it.
                if (!URL::Parse(baseText.View(), nullptr, &base))
                    return false;
                return URL::Parse(text.View(), &base, &out);
            }

            // ---- URL members

            void ParseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // A static method, so there is no receiver check. An unparsable URL gives null,
                // where the constructor throws.
                CheckArgumentCount(*context, 1, "parse", "URL");
                core::String text;
                URL parsed;
                if (!ParseURLArguments(*context, text, parsed))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                *out = NewURLObject(context->runtime, static_cast<URL&&>(parsed),
                                    WindowPrototype(context->runtime, URLInterface));
            }

            void CanParseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Does the same conversions and parsing as URL.parse but discards the parsed
                // result, so a true answer means URL.parse would succeed on the same strings.
                CheckArgumentCount(*context, 1, "canParse", "URL");
                core::String text;
                URL parsed;
                *out = javascript::Value::Boolean(ParseURLArguments(*context, text, parsed));
            }

            // Serves each row of the attribute table; the row in the callback data says which
            // component to read. The text is computed from the URL on each call, so there is no
            // cached copy to refresh after a change.
            void AttributeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                URLObject* url = ReceiverURL(*context);
                const AttributeRow* row = static_cast<const AttributeRow*>(context->data);
                *out = Text(context->runtime, url->url.GetComponent(row->kind).View());
            }

            // Shared setter for the settable rows. It changes the URL first and then brings the
            // list into step if the change could have altered the query.
            void AttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                URLObject* url = ReceiverURL(*context);
                const AttributeRow* row = static_cast<const AttributeRow*>(context->data);
                // Converted before the URL is touched: the conversion can run script or throw, and
                // a throw must leave the URL as it was.
                const core::String value = ToUSVString(context->runtime, *context->Argument(0));
                *out = javascript::Value();
                if (!url->url.SetComponent(row->kind, value.View()))
                {
                    context->runtime->ThrowTypeError(
                        core::FormatToString("Failed to set the '{0}' property on 'URL': Invalid URL", row->name).View());
                }
                // Only href and search can change the query; the other components leave the list
                // valid as it is. Replacing href may bring in a new query or none, so the list is
                // reread from the URL.
                if (row->kind == URL::Component::Href)
                    UpdateListFromURL(url);
                else if (row->kind == URL::Component::Search)
                {
                    // Makes the list object if script has not asked for it yet. It is filled from
                    // the new query first and then overwritten with the pairs parsed from the
                    // assigned text.
                    SearchParamsObject* params = ParamsOf(context->runtime, url);
                    core::StringPairArray list;
                    // Assigning "?a=1" and assigning "a=1" both give the single pair a, 1. An
                    // empty string gives an empty list.
                    ParseFormURLEncoded(WithoutQuestionMark(value), list);
                    params->list = static_cast<core::StringPairArray&&>(list);
                }
            }

            void SearchParamsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(ParamsOf(context->runtime, ReceiverURL(*context)));
            }

            // Installed as both toString and toJSON, so JSON.stringify on a URL yields its
            // serialized text.
            void SerializeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, ReceiverURL(*context)->url.Serialize().View());
            }

            // ---- URLSearchParams members

            // Whether the pair matches the name and, when a value is given, the value.
            bool Matches(const core::StringPair& pair, const core::String& name, const core::String* value) noexcept
            {
                // A null value pointer means that any value will do, which differs from a pointer
                // to an empty string: that one matches only pairs whose value is empty.
                return pair.first == name && (value == nullptr || pair.second == *value);
            }

            void SizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(ReceiverParams(*context)->list.Count()));
            }

            // Adds a pair at the end even if the name is already there. This and the other editing
            // methods finish with UpdateURLFromList; without that call the owning URL would keep
            // its old query.
            void AppendMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                // Has to come before the direct indexing of arguments below, which is valid only
                // when that many were passed.
                CheckArgumentCount(*context, 2, "append", "URLSearchParams");
                core::StringPair pair;
                // The pair is built outside the list, so a throw while converting the second
                // argument leaves the list unchanged.
                pair.first = ToUSVString(context->runtime, context->arguments[0]);
                pair.second = ToUSVString(context->runtime, context->arguments[1]);
                params->list.PushBack(static_cast<core::StringPair&&>(pair));
                UpdateURLFromList(params);
                *out = javascript::Value();
            }

            // The name of argument 0 and, when argument 1 is given and not undefined, the value.
            bool ReadNameAndValue(const javascript::CallContext& context, core::String& name, core::String& value)
            {
                name = ToUSVString(context.runtime, context.arguments[0]);
                const javascript::Value& given = *context.Argument(1);
                // delete("a", undefined) therefore acts like delete("a") and removes each pair
                // named a, whereas delete("a", "") removes just those with an empty value.
                if (given.IsUndefined())
                    return false;
                value = ToUSVString(context.runtime, given);
                return true;
            }

            // Removes the matching pairs and closes the gaps in place. With a=1, b=2, a=3, c=4 and
            // the name a, b moves to slot 0 and c to slot 1, kept ends at 2, and the two leftover
            // slots are cut off.
            void DeleteMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 1, "delete", "URLSearchParams");
                core::String name, value;
                // Both strings are read before the loop because the conversion can run script that
                // edits this same list.
                const bool withValue = ReadNameAndValue(*context, name, value);
                core::StringPairArray& list = params->list;
                // One pass that keeps the survivors in order: deleting many pairs stays linear.
                uint64_t kept = 0;
                for (uint64_t i = 0; i < list.Count(); ++i)
                {
                    if (Matches(list[i], name, withValue ? &value : nullptr))
                        continue;
                    // Skips moving an element onto itself, which is the case until the first match
                    // has been removed.
                    if (kept != i)
                        list[kept] = static_cast<core::StringPair&&>(list[i]);
                    ++kept;
                }
                // The slots from kept onwards hold matched or moved-out pairs. Removing from the
                // end shifts no other elements.
                while (list.Count() > kept)
                    list.RemoveAt(list.Count() - 1);
                // Runs even if nothing matched, so the owner's query is rewritten in its
                // serialized form either way.
                UpdateURLFromList(params);
                *out = javascript::Value();
            }

            // Gives the first match in list order. No match gives null, which script can tell
            // apart from a pair whose value is the empty string.
            void GetMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 1, "get", "URLSearchParams");
                const core::String name = ToUSVString(context->runtime, context->arguments[0]);
                for (const core::StringPair& pair : params->list)
                    if (pair.first == name)
                    {
                        *out = Text(context->runtime, pair.second.View());
                        return;
                    }
                *out = javascript::Value::Null();
            }

            // Collects the matching values in list order; with no match the array is empty, not
            // null. The CellRef holds the array while it is being filled.
            void GetAllMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 1, "getAll", "URLSearchParams");
                const core::String name = ToUSVString(context->runtime, context->arguments[0]);
                javascript::CellRef array = context->runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                uint32_t index = 0;
                for (const core::StringPair& pair : params->list)
                    if (pair.first == name)
                        object->DefineIndex(index++, Text(context->runtime, pair.second.View()));
                *out = javascript::Value(static_cast<javascript::CellRef&&>(array));
            }

            // Answers through the same matching rule as delete, so has(name, value) is true
            // exactly when delete with those arguments would remove something.
            void HasMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 1, "has", "URLSearchParams");
                core::String name, value;
                const bool withValue = ReadNameAndValue(*context, name, value);
                bool found = false;
                for (const core::StringPair& pair : params->list)
                    if (Matches(pair, name, withValue ? &value : nullptr))
                    {
                        found = true;
                        break;
                    }
                *out = javascript::Value::Boolean(found);
            }

            // Leaves exactly one pair with the name. The first match keeps its place and takes the
            // new value, later ones are dropped: setting a to 9 in a=1, b=2, a=3 gives a=9, b=2.
            // Without a match the pair goes to the end.
            void SetMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 2, "set", "URLSearchParams");
                // Both conversions come before the list is examined, since either may run script
                // that changes it.
                core::String name = ToUSVString(context->runtime, context->arguments[0]);
                core::String value = ToUSVString(context->runtime, context->arguments[1]);
                core::StringPairArray& list = params->list;
                bool found = false;
                uint64_t kept = 0;
                for (uint64_t i = 0; i < list.Count(); ++i)
                {
                    if (list[i].first == name)
                    {
                        // A later duplicate is skipped without raising kept, so the next survivor
                        // overwrites its slot.
                        if (found)
                            continue;
                        found = true;
                        list[i].second = value;
                    }
                    if (kept != i)
                        list[kept] = static_cast<core::StringPair&&>(list[i]);
                    ++kept;
                }
                while (list.Count() > kept)
                    list.RemoveAt(list.Count() - 1);
                if (!found)
                {
                    core::StringPair pair;
                    // The strings can be moved from here because the loop, which compares against
                    // them, is over.
                    pair.first = static_cast<core::String&&>(name);
                    pair.second = static_cast<core::String&&>(value);
                    list.PushBack(static_cast<core::StringPair&&>(pair));
                }
                UpdateURLFromList(params);
                *out = javascript::Value();
            }

            // Code points mapped so that they order as their UTF-16 code units would.
            uint32_t UTF16Order(uint32_t codePoint) noexcept
            {
                // Lead surrogates start at 0xD800, so UTF-16 puts code points from 0x10000 up
                // before 0xE000 to 0xFFFF. Those move down to begin at 0xD800 and end at 0x10D7FF,
                // and the others move up to 0x10E000 and beyond. U+1F600 becomes 0x1CE00 and
                // U+FFFD becomes 0x10FFFD, so the first sorts earlier, although it is the larger
                // code point.
                if (codePoint < 0xD800)
                    return codePoint;
                if (codePoint >= 0x10000)
                    return codePoint - 0x2800;
                return codePoint + 0x100000;
            }

            // Orders two UTF-8 names by UTF-16 code units, the order in which JavaScript compares
            // strings, without converting either one. Equal names give false in both directions,
            // as the sort requires of its comparison.
            bool NameLess(const core::String& left, const core::String& right) noexcept
            {
                const char* a = left.Data();
                const char* b = right.Data();
                uint64_t i = 0, j = 0;
                const uint64_t m = left.Length(), n = right.Length();
                while (i < m && j < n)
                {
                    // ASCII bytes are their own code points, and every other sequence (U+FFFD for an
                    // ill-formed one) orders after them: only two non-ASCII bytes need decoding.
                    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
                    // True when both bytes are ASCII or exactly one is. In the mixed case the
                    // bytes must differ, so the return below decides it; the advance by one byte
                    // is reached only for two equal ASCII characters.
                    if ((ca | cb) < 0x80 || (ca < 0x80) != (cb < 0x80))
                    {
                        if (ca != cb)
                            return ca < cb;
                        ++i;
                        ++j;
                        continue;
                    }
                    // The remaining length is passed along so that a sequence cut off by the end
                    // of the name is not read past it.
                    const encoding::UTF8Sequence x = encoding::DecodeUTF8Sequence(a + i, m - i);
                    const encoding::UTF8Sequence y = encoding::DecodeUTF8Sequence(b + j, n - j);
                    if (x.codePoint != y.codePoint)
                        return UTF16Order(x.codePoint) < UTF16Order(y.codePoint);
                    // Each side advances by its own length, because two sequences of different
                    // length can decode to the same code point when one is ill-formed.
                    i += x.length;
                    j += y.length;
                }
                // One name is used up. The shorter name comes first, so "a" is less than "ab", and
                // two names that end together are equal.
                return i >= m && j < n;
            }

            // Sorts by name only. Stability is part of the result: b=1, a=2, b=0, a=1 becomes a=2,
            // a=1, b=1, b=0, with the values of each name in their former order.
            void SortMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                core::StringPairArray& list = params->list;
                std::stable_sort(list.begin(), list.end(),
                                 [](const core::StringPair& a, const core::StringPair& b) { return NameLess(a.first, b.first); });
                // Sorting can change the URL text even if the order was already right, because the
                // query is written again: "a=b%20c" comes back as "a=b+c".
                UpdateURLFromList(params);
                *out = javascript::Value();
            }

            // The result has no leading "?", unlike the URL's search attribute.
            void ToStringMethod(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, SerializeFormURLEncoded(ReceiverParams(*context)->list).View());
            }

            // Calls back with value, name and the list object, in that order, the same shape as
            // Array's forEach. An exception from the callback ends the walk and passes through.
            void ForEachMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SearchParamsObject* params = ReceiverParams(*context);
                CheckArgumentCount(*context, 1, "forEach", "URLSearchParams");
                const javascript::Value callback = context->arguments[0];
                if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                    runtime->ThrowTypeError(
                        "Failed to execute 'forEach' on 'URLSearchParams': parameter 1 is not of type 'Function'.");
                const javascript::Value thisArgument = *context->Argument(1);
                const javascript::Value self = *context->thisValue;
                // The count is read again on each pass because the callback may edit the list.
                // Deleting the current pair shifts the rest down: in a, b, c, removing a during
                // the first call makes the second call receive c.
                for (uint64_t i = 0; i < params->list.Count(); ++i)
                {
                    // A copy, not a reference, so the strings stay put whatever the callback does
                    // to the list.
                    const core::StringPair pair = params->list[i];
                    javascript::Value arguments[3] = {Text(runtime, pair.second.View()), Text(runtime, pair.first.View()),
                                                      self};
                    javascript::Call(runtime, callback, thisArgument, arguments, 3);
                }
                *out = javascript::Value();
            }

            // Makes an iterator over the receiver's live list. The kind is read back by
            // IteratorNextMethod: 0 yields names, 1 yields values and 2 yields name and value
            // pairs.
            void NewIterator(javascript::Value* out, javascript::CallContext* context, uint8_t kind)
            {
                SearchParamsObject* params = ReceiverParams(*context);
                javascript::Runtime* runtime = context->runtime;
                *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<PairIteratorObject>(
                    runtime, WindowPrototype(runtime, IteratorInterface), &IteratorClassTag, "URLSearchParams Iterator",
                    params, kind));
            }

            void KeysMethod(javascript::Value* out, javascript::CallContext* context) { NewIterator(out, context, 0); }
            void ValuesMethod(javascript::Value* out, javascript::CallContext* context) { NewIterator(out, context, 1); }
            void EntriesMethod(javascript::Value* out, javascript::CallContext* context) { NewIterator(out, context, 2); }

            // One next method for the three kinds of iterator. It reads the list afresh on each
            // call, so pairs appended during iteration are reached and removals shift what comes
            // next.
            void IteratorNextMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                PairIteratorObject* iterator = Receiver<PairIteratorObject>(*context, &IteratorClassTag);
                SearchParamsObject* params = iterator->target.As<SearchParamsObject>();
                // Reaching the end is not recorded in the iterator. If a pair is appended after
                // done was reported, the next call yields it.
                if (params == nullptr || iterator->position >= params->list.Count())
                {
                    *out = javascript::Value(javascript::CreateIterResultObject(runtime, javascript::Value(), true));
                    return;
                }
                // The position moves on before the result is built, so it already names the next
                // pair when this one is returned.
                const core::StringPair pair = params->list[iterator->position++];
                javascript::Value value;
                if (iterator->kind == 0)
                    value = Text(runtime, pair.first.View());
                else if (iterator->kind == 1)
                    value = Text(runtime, pair.second.View());
                else
                {
                    javascript::CellRef array = runtime->NewArray();
                    array.As<javascript::Object>()->DefineIndex(0, Text(runtime, pair.first.View()));
                    array.As<javascript::Object>()->DefineIndex(1, Text(runtime, pair.second.View()));
                    value = javascript::Value(static_cast<javascript::CellRef&&>(array));
                }
                *out = javascript::Value(javascript::CreateIterResultObject(runtime, value, false));
            }

            // ---- construction from an init value

            // The strings of one inner sequence of the sequence form.
            void ReadStringSequence(javascript::Runtime* runtime, const javascript::Value& element,
                                    core::Array<core::String>& out)
            {
                // Rejects strings as well, even though they are iterable: in ["ab"] the element is
                // a primitive and throws instead of being read as the pair a, b.
                if (!element.IsObject())
                    runtime->ThrowTypeError("Failed to construct 'URLSearchParams': The provided value cannot be "
                                            "converted to a sequence.");
                const javascript::Value method =
                    javascript::GetMethod(runtime, element, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                if (method.IsUndefined())
                    runtime->ThrowTypeError("Failed to construct 'URLSearchParams': The object must have a callable "
                                            "@@iterator property.");
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, element, method);
                javascript::Value item;
                // Stepping stays outside the try block: when the iterator itself throws, the
                // iteration protocol does not have it closed. Only a failed conversion of an item
                // it delivered leads to the close below.
                while (javascript::IteratorStepValue(runtime, record, item))
                {
                    try
                    {
                        out.PushBack(ToUSVString(runtime, item));
                    }
                    catch (const javascript::ThrownValue&)
                    {
                        // Lets the script iterator run its return method before the exception goes
                        // on. The rethrow reaches the catch in FillFromSequence, which closes the
                        // outer iterator too, so inner closes before outer.
                        javascript::IteratorCloseAfterThrow(runtime, record);
                        throw;
                    }
                }
            }

            // Handles an init such as [["a", "1"], ["b", "2"]], or any other iterable of
            // iterables, including another URLSearchParams, whose iterator yields two-element
            // arrays. The method is the iterator function the caller already fetched, so the
            // property is not read a second time.
            void FillFromSequence(javascript::Runtime* runtime, const javascript::Value& init,
                                  const javascript::Value& method, core::StringPairArray& list)
            {
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, init, method);
                // The strings are gathered in full before any length is checked. [["a"], ["b",
                // "2"]] thus throws only after the second element has been read, when the outer
                // iterator is exhausted and needs no closing.
                core::Array<core::Array<core::String>> sequences;
                javascript::Value element;
                while (javascript::IteratorStepValue(runtime, record, element))
                {
                    core::Array<core::String> strings;
                    try
                    {
                        ReadStringSequence(runtime, element, strings);
                    }
                    catch (const javascript::ThrownValue&)
                    {
                        javascript::IteratorCloseAfterThrow(runtime, record);
                        throw;
                    }
                    sequences.PushBack(static_cast<core::Array<core::String>&&>(strings));
                }
                for (const core::Array<core::String>& strings : sequences)
                    if (strings.Count() != 2)
                        runtime->ThrowTypeError(
                            "Failed to construct 'URLSearchParams': Sequence initializer must only contain pair elements");
                // Indexing 0 and 1 relies on the length check above having passed for each entry.
                for (core::Array<core::String>& strings : sequences)
                {
                    core::StringPair pair;
                    pair.first = static_cast<core::String&&>(strings[0]);
                    pair.second = static_cast<core::String&&>(strings[1]);
                    list.PushBack(static_cast<core::StringPair&&>(pair));
                }
            }

            // Handles a plain object such as {a: 1, b: 2}, taking its own enumerable properties in
            // key order. For each key the name is converted before the value is read, an order
            // that script can observe through getters.
            void FillFromRecord(javascript::Runtime* runtime, javascript::Object* init, core::StringPairArray& list)
            {
                javascript::StringArray keys;
                init->OwnPropertyKeys(keys);
                // Distinct keys can convert to one name (lone surrogates become U+FFFD); the later
                // value replaces the earlier one, found through the index rather than a walk of the list.
                core::HashMap<core::String, uint64_t> indexOfName;
                for (const javascript::StringRef& key : keys)
                {
                    javascript::PropertyDescriptor descriptor;
                    // Looked up per key instead of once up front, because a getter run for an
                    // earlier key may have deleted this property or made it non-enumerable.
                    if (!init->GetOwnProperty(key.Get(), descriptor) || !descriptor.enumerable)
                        continue;
                    // A symbol key throws the conversion's TypeError here.
                    core::String name = ToUSVString(runtime, javascript::Value::FromStringRef(key));
                    javascript::Value value;
                    init->Get(value, key.Get());
                    core::String text = ToUSVString(runtime, value);
                    // The earlier pair keeps its position and just its value changes. With the
                    // lone surrogate keys 0xD800 and 0xD801 both names are U+FFFD: the first is
                    // stored at index 0 and the second overwrites the value there.
                    if (const uint64_t* index = indexOfName.Find(name.View()))
                        list[*index].second = static_cast<core::String&&>(text);
                    else
                    {
                        // Must precede the push, while the count still equals the index the new
                        // pair will get, and must precede the move of name two lines down.
                        indexOfName.Insert(name, static_cast<uint64_t>(list.Count()));
                        core::StringPair pair;
                        pair.first = static_cast<core::String&&>(name);
                        pair.second = static_cast<core::String&&>(text);
                        list.PushBack(static_cast<core::StringPair&&>(pair));
                    }
                }
            }
        }
    }

    // Converts any script value to UTF-8 text. ToString can call script and can throw, so callers
    // do this before relying on state that script could change. A surrogate without its partner
    // becomes U+FFFD, so the result is well-formed.
    core::String ToUSVString(javascript::Runtime* runtime, const javascript::Value& value)
    {
        // Keeps the string referenced for the whole function, since units points into its storage.
        const javascript::StringRef string = javascript::ToString(runtime, value);
        const char16_t* units = string.Get()->Data();
        const uint64_t length = string.Get()->Length();
        core::String out;
        // Exact for pure ASCII, where one code unit is one byte. Other text needs more bytes and
        // the string grows.
        out.Reserve(length);
        // ASCII goes through a small buffer; only other code points take the encoder's call.
        char chunk[256];
        uint32_t used = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            uint32_t codePoint = units[i];
            if (codePoint < 0x80)
            {
                chunk[used++] = static_cast<char>(codePoint);
                // Flushing as soon as the buffer is full means there is always room for the next
                // character at the top of the loop.
                if (used == sizeof(chunk))
                {
                    out.AppendView(core::StringView::FromPointerAndLength(chunk, used));
                    used = 0;
                }
                continue;
            }
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            {
                // Joins a lead surrogate with the trail surrogate after it, checking first that
                // there is a next unit. For 0xD83D 0xDE00 the sum is 0x10000 + 0xF400 + 0x200,
                // which is U+1F600, and the extra increment steps over the trail unit.
                if (codePoint <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                {
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    ++i;
                }
                else
                    codePoint = 0xFFFD;
            }
            // The buffered ASCII has to go out before the code point, or the characters would
            // change order.
            out.AppendView(core::StringView::FromPointerAndLength(chunk, used));
            used = 0;
            out.AppendCodePoint(codePoint);
        }
        out.AppendView(core::StringView::FromPointerAndLength(chunk, used));
        return out;
    }

    // Gives native code the pairs of a URLSearchParams value, or null for any other value. The
    // pointer refers to the object's own list, so it is valid only while that object lives, and it
    // sees later edits.
    const core::StringPairArray* SearchParamsList(const javascript::Value& value) noexcept
    {
        javascript::Object* object = url_impl::Branded(value, &url_impl::SearchParamsClassTag);
        return object != nullptr ? &static_cast<url_impl::SearchParamsObject*>(object)->list : nullptr;
    }

    void ConstructURL(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace url_impl;
        javascript::Runtime* runtime = context->runtime;
        // No new target means a plain call without new.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'URL': Please use the 'new' operator.");
        if (context->count == 0)
            runtime->ThrowTypeError("Failed to construct 'URL': 1 argument required, but only 0 present.");
        core::String text = ToUSVString(runtime, context->arguments[0]);
        const javascript::Value& baseArgument = *context->Argument(1);
        const bool hasBase = !baseArgument.IsUndefined();
        core::String baseText;
        // The order of these steps can be seen from script: the first argument is converted, then
        // the base, then the prototype is fetched from the new target, and only then does parsing
        // start.
        if (hasBase)
            baseText = ToUSVString(runtime, baseArgument);
        // Takes the prototype from the new target, which makes script subclasses work, with the
        // window's own URL prototype as fallback. The reference holds it until the object has been
        // made.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, URLInterface));
        URL parsed;
        bool parsedOK;
        if (hasBase)
        {
            URL base;
            // A base that fails to parse stops here and raises the same error as a bad first
            // argument; the message quotes the first argument in both cases.
            parsedOK = URL::Parse(baseText.View(), nullptr, &base) && URL::Parse(text.View(), &base, &parsed);
        }
        else
            parsedOK = URL::Parse(text.View(), nullptr, &parsed);
        if (!parsedOK)
            runtime->ThrowTypeError(core::FormatToString("Failed to construct 'URL': Invalid URL '{0}'", text).View());
        *out = NewURLObject(runtime, static_cast<URL&&>(parsed), prototype.As<javascript::Object>());
    }

    void ConstructURLSearchParams(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace url_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'URLSearchParams': Please use the 'new' operator.");
        // The form of the init value decides the path: an object with an iterator method is a
        // sequence, any other object is a record, undefined gives an empty list and the rest is
        // parsed as text. null counts as text, so it yields one pair named "null" with an empty
        // value.
        const javascript::Value init = *context->Argument(0);
        // Filled before the object exists, so an exception from script during the conversion
        // leaves no half-built list object.
        core::StringPairArray list;
        if (init.IsObject())
        {
            const javascript::Value method =
                javascript::GetMethod(runtime, init, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            if (!method.IsUndefined())
                FillFromSequence(runtime, init, method, list);
            else
                FillFromRecord(runtime, static_cast<javascript::Object*>(init.AsCell()), list);
        }
        else if (!init.IsUndefined())
        {
            const core::String text = ToUSVString(runtime, init);
            ParseFormURLEncoded(WithoutQuestionMark(text), list);
        }
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, SearchParamsInterface));
        javascript::CellRef made(
            runtime->GetHeap().NewCell<SearchParamsObject>(runtime, prototype.As<javascript::Object>()));
        // The owner stays null, so edits to this list reach no URL, even when it was copied from a
        // URL's searchParams.
        made.As<SearchParamsObject>()->list = static_cast<core::StringPairArray&&>(list);
        *out = javascript::Value(static_cast<javascript::CellRef&&>(made));
    }

    // Puts the members on the prototypes of one window. The prototypes must exist beforehand; if
    // any of the three is missing, nothing is installed.
    void InstallURLBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace url_impl;
        javascript::Object* url = InterfacePrototype(window, URLInterface);
        javascript::Object* params = InterfacePrototype(window, SearchParamsInterface);
        javascript::Object* iterator = InterfacePrototype(window, IteratorInterface);
        if (url == nullptr || params == nullptr || iterator == nullptr)
            return;
        javascript::Value constructor;
        // The static methods belong on the constructor, which is reached through the prototype's
        // constructor property. If that is not an object, they and the webkitURL alias are left
        // out while the instance members are still installed.
        url->GetByName(constructor, "constructor");
        if (constructor.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(constructor.AsCell());
            DefineMethod(runtime, object, "parse", &url_impl::ParseMethod, 1);
            DefineMethod(runtime, object, "canParse", &url_impl::CanParseMethod, 1);
            window.GlobalObject()->DefineDataProperty(
                "webkitURL", constructor, javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
        }
        // The loop variable has to be a reference: its address becomes the accessor's data, so it
        // must point into the static table and not to a copy that ends with each pass.
        for (const AttributeRow& row : Attributes)
            runtime->DefineNativeAccessor(url, row.name, &url_impl::AttributeGetter, row.settable ? &url_impl::AttributeSetter : nullptr,
                                          AccessorAttributes, const_cast<AttributeRow*>(&row));
        runtime->DefineNativeAccessor(url, "searchParams", &url_impl::SearchParamsGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, url, "toJSON", &url_impl::SerializeMethod, 0);
        DefineMethod(runtime, url, "toString", &url_impl::SerializeMethod, 0);

        runtime->DefineNativeAccessor(params, "size", &url_impl::SizeGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, params, "append", &url_impl::AppendMethod, 2);
        DefineMethod(runtime, params, "delete", &url_impl::DeleteMethod, 1);
        DefineMethod(runtime, params, "get", &url_impl::GetMethod, 1);
        DefineMethod(runtime, params, "getAll", &url_impl::GetAllMethod, 1);
        DefineMethod(runtime, params, "has", &url_impl::HasMethod, 1);
        DefineMethod(runtime, params, "set", &url_impl::SetMethod, 2);
        DefineMethod(runtime, params, "sort", &url_impl::SortMethod, 0);
        DefineMethod(runtime, params, "entries", &url_impl::EntriesMethod, 0);
        DefineMethod(runtime, params, "keys", &url_impl::KeysMethod, 0);
        DefineMethod(runtime, params, "values", &url_impl::ValuesMethod, 0);
        DefineMethod(runtime, params, "forEach", &url_impl::ForEachMethod, 1);
        DefineMethod(runtime, params, "toString", &url_impl::ToStringMethod, 0);
        // Read back after entries was defined, so that the iterator property holds the very same
        // function object: params[Symbol.iterator] === params.entries in script. It is left
        // non-enumerable.
        javascript::Value entries;
        params->GetByName(entries, "entries");
        params->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                  javascript::PropertyDescriptor::Data(
                                      entries, javascript::PropertyAttribute::Writable |
                                                   javascript::PropertyAttribute::Configurable));

        // The three kinds of iterator share one prototype, so a single next method covers keys,
        // values and entries.
        DefineMethod(runtime, iterator, "next", &url_impl::IteratorNextMethod, 0);
    }
}
