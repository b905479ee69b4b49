/*
 * Turns script values into database keys, key ranges and key paths and back again, and installs
 * the native members of IDBKeyRange and DOMStringList on a window's prototypes. ValueToKey is the
 * centre: the range functions reach it through ValueToKeyOrThrow, which turns a failed conversion
 * into a DataError, while ExtractKey first follows a key path into a value and then converts what
 * it finds. KeyToValue goes the other way, for range bounds read by script and for keys that
 * InjectKey writes into a value. Conversions report failure by small numeric codes and leave the
 * choice of exception to the caller. Reading arrays and properties can run script getters, so a
 * script exception may pass through most of these functions.
 */
#include "browser/scripting/IndexedDBBindings.h"

#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/FileBindings.h"
#include "browser/scripting/InterfaceTable.h"
#include "browser/scripting/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace indexeddb_impl
    {
        namespace
        {
            using javascript::Value;

            // Both numbers are handed to InterfacePrototype to pick the prototype of a new object,
            // and InstallIndexedDB uses the same ones to place the members. The two uses have to
            // agree, or objects would be made without their methods.
            constexpr uint32_t StringListInterface = 208;
            constexpr uint32_t KeyRangeInterface = 217;
            // Writable is absent because the accessors installed with these attributes have no
            // setter.
            constexpr uint8_t KeyRangeAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The address of each tag, not its value, identifies a class: both hold 0. AsKeyRange
            // and UnwrapStringList compare an object's extension pointer with these addresses
            // before they cast, so each class needs a tag variable of its own.
            const uint8_t KeyRangeClassTag = 0;
            const uint8_t StringListClassTag = 0;

            // Gives null for every primitive, null and undefined included, so callers test one
            // pointer instead of the value's type.
            javascript::Object* ObjectOf(const Value& value) noexcept
            {
                return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
            }

            // The property name of an array index.
            javascript::StringRef IndexName(javascript::Runtime* runtime, uint64_t index)
            {
                // The largest array index is 4294967294, so 0xFFFFFFFF itself is already an
                // ordinary property name. Index 4294967295 therefore takes the number-to-text path
                // below and becomes the name "4294967295".
                if (index < 0xFFFFFFFFu)
                    return runtime->InternIndex(static_cast<uint32_t>(index));
                return javascript::NumberToString(runtime, static_cast<double>(index));
            }

            // Used for real Arrays, whose length is an own data property, so reading it runs no
            // getter.
            uint64_t ArrayLength(javascript::Runtime* runtime, javascript::Object* array)
            {
                return static_cast<uint64_t>(javascript::LengthOfArrayLike(runtime, array));
            }

            // Compares by identity, not content: two distinct arrays with equal elements do not
            // match. The search is linear in the number of arrays met so far.
            bool Contains(const KeySeenList& seen, const javascript::Object* object) noexcept
            {
                for (const javascript::CellRef& cell : seen)
                    if (cell.Get() == object)
                        return true;
                return false;
            }

            // One value that is not an Array: 0 with the key, 1 invalid, 2 no key type; 3 for an
            // Array, handed back for the caller's walk.
            uint8_t ScalarToKey(const Value& value, storage::DatabaseKey& out, javascript::Object*& array)
            {
                if (value.IsNumber())
                {
                    // NaN has no place in the order of keys, so it is invalid, while the
                    // infinities pass.
                    if (std::isnan(value.AsNumber()))
                        return 1;
                    out = storage::DatabaseKey::FromNumber(value.AsNumber());
                    return 0;
                }
                // Only primitive strings and numbers count here. A String or Number wrapper object
                // goes on to the switch below like any other object.
                if (value.IsString())
                {
                    const javascript::PrimitiveString* text = value.AsString();
                    out = storage::DatabaseKey::FromString(text->Data(), text->Length());
                    return 0;
                }
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr)
                    return 2;
                switch (object->Kind())
                {
                case javascript::ObjectKind::Date:
                {
                    // An invalid Date holds NaN as its time value and is refused like the number
                    // NaN.
                    const double time = static_cast<javascript::DateObject*>(object)->TimeValue();
                    if (std::isnan(time))
                        return 1;
                    out = storage::DatabaseKey::FromDate(time);
                    return 0;
                }
                case javascript::ObjectKind::Array:
                    // The array is only handed back, not read, so that ValueToKey can check it for
                    // repetition and depth before any element is touched.
                    array = object;
                    return 3;
                case javascript::ObjectKind::ArrayBuffer:
                {
                    auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
                    // A detached buffer has no bytes left to copy, so it is invalid rather than an
                    // empty binary key.
                    if (buffer->IsDetached())
                        return 1;
                    out = storage::DatabaseKey::FromBinary(buffer->DataPointer(), buffer->ByteLength());
                    return 0;
                }
                case javascript::ObjectKind::TypedArray:
                {
                    auto* view = static_cast<javascript::TypedArrayObject*>(object);
                    javascript::ArrayBufferObject* buffer = view->Buffer();
                    // This test has to come before the length and pointer below are used: a
                    // resizable buffer may have shrunk under the view, which would leave the
                    // offset and length pointing past its end.
                    if (buffer == nullptr || buffer->IsDetached() || javascript::TypedArrayObject::IsOutOfBounds(view))
                        return 1;
                    // The key is made of bytes, not elements: a Uint16Array of 3 elements at byte
                    // offset 4 gives the 6 bytes from 4 to 9 of its buffer. The element type is
                    // not kept.
                    const uint64_t length = javascript::TypedArrayObject::GetLength(view) * javascript::ElementSize(view->kind);
                    out = storage::DatabaseKey::FromBinary(buffer->DataPointer() + view->byteOffset, length);
                    return 0;
                }
                case javascript::ObjectKind::DataView:
                {
                    auto* view = static_cast<javascript::DataViewObject*>(object);
                    javascript::ArrayBufferObject* buffer = view->Buffer();
                    if (buffer == nullptr || buffer->IsDetached() || javascript::DataViewObject::IsOutOfBounds(view))
                        return 1;
                    out = storage::DatabaseKey::FromBinary(buffer->DataPointer() + view->byteOffset,
                                                           javascript::DataViewObject::GetByteLength(view));
                    return 0;
                }
                // Plain objects, functions and host objects land here, an IDBKeyRange among them.
                // ValueToKeyRange must therefore recognise a range before it tries to convert a
                // value to a key.
                default:
                    return 2;
                }
            }

            // The state of one array that ValueToKey has opened but not finished. It takes the
            // place of a recursive call, so script cannot use up the native stack with deep
            // nesting.
            struct KeyArrayFrame
            {
                javascript::CellRef array;
                // Read once when the array is opened. If a getter shortens the array during the
                // walk, the own-property test on a missing index ends the conversion as invalid.
                uint64_t length = 0;
                // The next index to read. It moves on before the element is fetched, so the frame
                // is already up to date when the walk comes back to it.
                uint64_t next = 0;
                // The finished keys of the elements before next, in order. A nested array adds its
                // key here only when its own frame closes.
                core::Array<storage::DatabaseKey> elements;
            };

            // The script object behind IDBKeyRange. It owns its range, which is const, so a
            // pointer from KeyRangeOf sees the same bounds for as long as the object lives.
            class KeyRangeObject final : public javascript::Object
            {
            public:
                KeyRangeObject(javascript::Runtime* runtime, javascript::Object* prototype, storage::KeyRange&& keys)
                    : javascript::Object(runtime, prototype), range(static_cast<storage::KeyRange&&>(keys))
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&KeyRangeClassTag));
                }

                core::StringView ClassName() override { return "IDBKeyRange"; }

                const storage::KeyRange range;
            };

            // Returns null for anything that is not a range object, without throwing. The tag
            // comparison is what makes the downcast valid, as other host objects share the same
            // object kind.
            KeyRangeObject* AsKeyRange(const Value& value) noexcept
            {
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr || object->Extension() != &KeyRangeClassTag)
                    return nullptr;
                return static_cast<KeyRangeObject*>(object);
            }

            // Guards the members against a foreign this value, as when script borrows a getter and
            // calls it on another object. The dereference after the check relies on ThrowTypeError
            // not returning.
            KeyRangeObject& UnwrapKeyRange(const javascript::CallContext& context)
            {
                KeyRangeObject* range = AsKeyRange(*context.thisValue);
                if (range == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return *range;
            }

            // The identifiers of a key path, split at every dot.
            core::Array<storage::DatabaseText> SplitKeyPath(const storage::DatabaseText& path)
            {
                // At least one part comes back, even for an empty path: "a.b" gives "a" and "b",
                // "a..b" gives "a", an empty part and "b". InjectKey depends on this when it takes
                // the last part by Count() - 1.
                core::Array<storage::DatabaseText> parts;
                storage::DatabaseText part;
                for (char16_t unit : path)
                {
                    if (unit == u'.')
                    {
                        parts.PushBack(static_cast<storage::DatabaseText&&>(part));
                        // The text was moved from, so it gets a fresh value before more units are
                        // added.
                        part = storage::DatabaseText();
                        continue;
                    }
                    part.PushBack(unit);
                }
                parts.PushBack(static_cast<storage::DatabaseText&&>(part));
                return parts;
            }

            // The literal must end in a zero unit. Both lengths have to agree: against u"size",
            // the text "siz" fails inside the loop at i = 3, and "sizes" fails at the end because
            // 4 is not its count of 5.
            bool SameText(const storage::DatabaseText& text, const char16_t* literal) noexcept
            {
                uint64_t i = 0;
                for (; literal[i] != 0; ++i)
                    if (i >= text.Count() || text[i] != literal[i])
                        return false;
                return i == text.Count();
            }

            // Defines an own property instead of assigning, so a setter or a read-only property of
            // the same name on the prototype chain has no say in the result.
            void DefineDataProperty(javascript::Runtime* runtime, javascript::Object* object, const storage::DatabaseText& name,
                                    const Value& value)
            {
                const javascript::StringRef key = runtime->Intern(name.Data(), name.Count());
                object->DefineOwnProperty(key.Get(), javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default));
            }

            // ---- DOMStringList

            // A sorted snapshot of names whose indices read like an array's, read-only.
            class StringListObject final : public javascript::Object
            {
            public:
                StringListObject(javascript::Runtime* runtime, javascript::Object* prototype, core::Array<storage::DatabaseText>&& list)
                    : javascript::Object(runtime, prototype), names(static_cast<core::Array<storage::DatabaseText>&&>(list))
                {
                    // The names are not stored as properties. The overrides below answer for the
                    // indices from the names array and pass other keys to the base class.
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&StringListClassTag));
                }

                core::StringView ClassName() override { return "DOMStringList"; }
                bool MayHaveIndexedProperties() override { return true; }
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                // Symbols are sorted out first, since they are property keys without an index.
                // Every override uses this one test, so they agree on which keys belong to the
                // list.
                static uint32_t IndexOf(javascript::PrimitiveString* key) noexcept
                {
                    return key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    const uint32_t index = IndexOf(key);
                    if (index == javascript::PrimitiveString::NotAnArrayIndex)
                        return javascript::Object::GetOwnProperty(key, out);
                    // An index past the end is reported as absent without asking the base class.
                    // DefineOwnProperty refuses all indices, so the base class cannot hold one.
                    if (index >= names.Count())
                        return false;
                    // The descriptor has no Writable attribute, and a new string is made on each
                    // read.
                    out = javascript::PropertyDescriptor::Data(
                        NewScriptString(names[index]),
                        javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                    return true;
                }

                bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override
                {
                    // Refuses every array index, including those past the end. With 2 names,
                    // defining index 5 fails just as index 0 does, so script cannot extend the
                    // list.
                    if (IndexOf(key) != javascript::PrimitiveString::NotAnArrayIndex)
                        return false;
                    return javascript::Object::DefineOwnProperty(key, descriptor);
                }

                bool Delete(javascript::PrimitiveString* key) override
                {
                    const uint32_t index = IndexOf(key);
                    if (index == javascript::PrimitiveString::NotAnArrayIndex)
                        return javascript::Object::Delete(key);
                    // Deleting follows the usual rule that removing something absent succeeds:
                    // with 2 names, deleting index 1 gives false and deleting index 2 gives true.
                    return index >= names.Count();
                }

                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    javascript::Runtime* runtime = GetRuntime();
                    // Indices come first and in ascending order, as for ordinary objects, and then
                    // whatever named properties script has added.
                    for (uint64_t i = 0; i < names.Count(); ++i)
                        out.PushBack(IndexName(runtime, i));
                    javascript::Object::OwnPropertyKeys(out);
                }

                // Const, so the order set by MakeStringList holds for the object's whole life, and
                // later changes to the database do not show in a list script already has.
                const core::Array<storage::DatabaseText> names;
            };

            // Orders by raw UTF-16 code units, without locale or case rules. The first differing
            // unit decides, and a prefix comes before the longer text: "B" < "a" < "ab".
            bool UnitsLess(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept
            {
                const uint64_t n = a.Count() < b.Count() ? a.Count() : b.Count();
                for (uint64_t i = 0; i < n; ++i)
                    if (a[i] != b[i])
                        return a[i] < b[i];
                return a.Count() < b.Count();
            }

            // The counterpart of UnwrapKeyRange for lists. It too needs ThrowTypeError not to
            // return, since the cast below is valid only for a tagged object.
            StringListObject& UnwrapStringList(const javascript::CallContext& context)
            {
                javascript::Object* object = ObjectOf(*context.thisValue);
                if (object == nullptr || object->Extension() != &StringListClassTag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return *static_cast<StringListObject*>(object);
            }

            void StringListLength(Value* out, javascript::CallContext* context)
            {
                *out = Value::Number(static_cast<double>(UnwrapStringList(*context).names.Count()));
            }

            void StringListItem(Value* out, javascript::CallContext* context)
            {
                // The receiver is checked before the argument count, so a call on a wrong object
                // reports that error first.
                const StringListObject& list = UnwrapStringList(*context);
                CheckArgumentCount(*context, 1, "item", "DOMStringList");
                // ToUint32 wraps modulo 2^32. item(-1) asks for index 4294967295 and gets null
                // from a shorter list, while item(4294967296) wraps to 0 and gives the first name.
                const uint64_t index = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                *out = index < list.names.Count() ? NewScriptString(list.names[index]) : Value::Null();
            }

            void StringListContains(Value* out, javascript::CallContext* context)
            {
                const StringListObject& list = UnwrapStringList(*context);
                CheckArgumentCount(*context, 1, "contains", "DOMStringList");
                // The argument is converted as script would do it, so contains(5) looks for the
                // name "5", and an object's own toString may run or throw here.
                const javascript::StringRef text = javascript::ToString(context->runtime, *context->Argument(0));
                const storage::DatabaseText wanted(text->Data(), text->Length());
                bool found = false;
                for (const storage::DatabaseText& name : list.names)
                    if (name.Count() == wanted.Count() && !UnitsLess(name, wanted) && !UnitsLess(wanted, name))
                    {
                        found = true;
                        break;
                    }
                *out = Value::Boolean(found);
            }

            // ---- IDBKeyRange

            void KeyRangeOnly(Value* out, javascript::CallContext* context)
            {
                // The range factories sit on the constructor, not on instances, so they do not
                // look at the this value.
                CheckArgumentCount(*context, 1, "only", "IDBKeyRange");
                storage::DatabaseKey key = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "only", "IDBKeyRange");
                *out = NewKeyRangeObject(context->runtime, storage::KeyRange::Only(key));
            }

            // Builds a range with a lower end only. The second argument chooses whether the bound
            // itself is left out: lowerBound(3) starts at 3, lowerBound(3, true) just after it.
            void KeyRangeLowerBound(Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "lowerBound", "IDBKeyRange");
                storage::KeyRange range;
                range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "lowerBound", "IDBKeyRange");
                range.lowerOpen = javascript::ToBoolean(*context->Argument(1));
                // The missing end is marked open, which is what script then reads from upperOpen.
                // KeyRangeUpperBound does the same for its missing lower end.
                range.upperOpen = true;
                *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
            }

            // Mirrors KeyRangeLowerBound: only the upper key is set, and the second argument
            // decides whether that key is left out.
            void KeyRangeUpperBound(Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "upperBound", "IDBKeyRange");
                storage::KeyRange range;
                range.upper = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "upperBound", "IDBKeyRange");
                range.upperOpen = javascript::ToBoolean(*context->Argument(1));
                range.lowerOpen = true;
                *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
            }

            void KeyRangeBound(Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 2, "bound", "IDBKeyRange");
                storage::KeyRange range;
                // The lower key is converted before the upper one. This order can be seen by
                // script, because getters in an array argument may run and the first failure is
                // the one reported.
                range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "bound", "IDBKeyRange");
                range.upper = ValueToKeyOrThrow(context->runtime, *context->Argument(1), "bound", "IDBKeyRange");
                range.lowerOpen = javascript::ToBoolean(*context->Argument(2));
                range.upperOpen = javascript::ToBoolean(*context->Argument(3));
                const int order = storage::CompareKeys(*range.lower, *range.upper);
                // Refuses ranges that could hold no key. bound(5, 3) fails on the order; bound(3,
                // 3, true) fails because the open end excludes the only candidate; bound(3, 3)
                // passes and holds just the key 3.
                if (order > 0 || (order == 0 && (range.lowerOpen || range.upperOpen)))
                    ThrowDOMException(context->runtime, "DataError",
                                      "Failed to execute 'bound' on 'IDBKeyRange': The lower key is greater than the upper "
                                      "key, or they are equal and an end is open.");
                *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
            }

            // Builds a new script value on each read. For an array or binary bound, two reads give
            // two distinct objects, and changing one leaves the range as it was.
            void KeyRangeGetLower(Value* out, javascript::CallContext* context)
            {
                const KeyRangeObject& range = UnwrapKeyRange(*context);
                *out = range.range.lower.HasValue() ? KeyToValue(context->runtime, *range.range.lower) : Value();
            }

            void KeyRangeGetUpper(Value* out, javascript::CallContext* context)
            {
                const KeyRangeObject& range = UnwrapKeyRange(*context);
                *out = range.range.upper.HasValue() ? KeyToValue(context->runtime, *range.range.upper) : Value();
            }

            void KeyRangeGetLowerOpen(Value* out, javascript::CallContext* context)
            {
                *out = Value::Boolean(UnwrapKeyRange(*context).range.lowerOpen);
            }

            void KeyRangeGetUpperOpen(Value* out, javascript::CallContext* context)
            {
                *out = Value::Boolean(UnwrapKeyRange(*context).range.upperOpen);
            }

            // A key is inside only if both ends admit it. The argument has to be a key: passing a
            // range object or undefined throws DataError instead of giving false.
            void KeyRangeIncludes(Value* out, javascript::CallContext* context)
            {
                const KeyRangeObject& range = UnwrapKeyRange(*context);
                CheckArgumentCount(*context, 1, "includes", "IDBKeyRange");
                const storage::DatabaseKey key = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "includes", "IDBKeyRange");
                *out = Value::Boolean(range.range.LowerAdmits(key) && range.range.UpperAdmits(key));
            }
        }
    }

    using namespace indexeddb_impl;

    // Returns 0 with the key in out, 1 for an invalid value, or 2 when the outermost value is of
    // no key type; a typeless value inside an array makes the whole array invalid, so it gives 1.
    // out is written only on success. The caller provides seen, which lets ValueToMultiEntryKey
    // enter its outer array beforehand.
    uint8_t ValueToKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out, KeySeenList& seen)
    {
        // Arrays are walked with a stack of their own, one frame per open array.
        core::Array<KeyArrayFrame> stack;
        Value current = value;
        // Each round converts current. For [1, [2]] the outer array opens a frame and 1 becomes
        // its first element; [2] then opens a second frame, 2 goes into it, and closing it adds
        // the key [2] to the outer frame, which closes in turn and returns.
        for (;;)
        {
            storage::DatabaseKey key;
            javascript::Object* array = nullptr;
            const uint8_t result = ScalarToKey(current, key, array);
            if (result == 3)
            {
                // Arrays stay in seen after they close, so this catches cycles and also the same
                // array used twice side by side: with a = [1], the value [a, a] is invalid. The
                // depth test keeps every key within the limit on nesting that KeyToValue's
                // recursion counts on.
                if (Contains(seen, array) || stack.Count() == storage::MaxKeyNesting)
                    return 1;
                seen.PushBack(javascript::CellRef(array));
                KeyArrayFrame frame;
                frame.array = javascript::CellRef(array);
                frame.length = ArrayLength(runtime, array);
                stack.PushBack(static_cast<KeyArrayFrame&&>(frame));
            }
            else if (result != 0)
                return stack.IsEmpty() ? result : 1;
            else if (stack.IsEmpty())
            {
                out = static_cast<storage::DatabaseKey&&>(key);
                return 0;
            }
            else
                stack[stack.Count() - 1].elements.PushBack(static_cast<storage::DatabaseKey&&>(key));

            // Either fetches the next element and leaves for the outer loop, or closes finished
            // arrays. One pass may close several: after the last element of [[[1]]], three frames
            // close in a row. The stack is never empty on entry, as the branches above return in
            // that case.
            for (;;)
            {
                KeyArrayFrame& frame = stack[stack.Count() - 1];
                if (frame.next < frame.length)
                {
                    javascript::Object* object = frame.array.As<javascript::Object>();
                    const javascript::StringRef name = IndexName(runtime, frame.next);
                    // Holes are refused: in [1, , 3] index 1 is no own property, so the array is
                    // invalid, even if the prototype chain could supply a value.
                    if (!object->HasOwnProperty(name.Get()))
                        return 1;
                    ++frame.next;
                    // An accessor element runs script here, which may change the array or throw.
                    // The exception leaves this function as it is.
                    object->Get(current, name.Get(), Value::FromCell(object));
                    break;
                }
                // The key is built before the frame is removed, because frame refers into the
                // stack and is gone after RemoveAt. An empty array opens and closes at once and is
                // a valid key.
                storage::DatabaseKey done = storage::DatabaseKey::FromArray(frame.elements.Data(), frame.elements.Count());
                stack.RemoveAt(stack.Count() - 1);
                if (stack.IsEmpty())
                {
                    out = static_cast<storage::DatabaseKey&&>(done);
                    return 0;
                }
                stack[stack.Count() - 1].elements.PushBack(static_cast<storage::DatabaseKey&&>(done));
            }
        }
    }

    // Converts a value for a multi-entry index. An Array yields 0 whatever it holds, as elements
    // that fail are left out instead of spoiling the whole; other values are converted as by
    // ValueToKey and may fail. ["a", {}, "b", "a"] gives the key ["a", "b"], and an array with no
    // usable element gives an empty array key.
    uint8_t ValueToMultiEntryKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out)
    {
        javascript::Object* array = ObjectOf(value);
        if (array == nullptr || array->Kind() != javascript::ObjectKind::Array)
        {
            KeySeenList seen;
            return ValueToKey(runtime, value, out, seen);
        }
        const uint64_t length = ArrayLength(runtime, array);
        core::Array<storage::DatabaseKey> keys;
        for (uint64_t i = 0; i < length; ++i)
        {
            storage::DatabaseKey key;
            try
            {
                // Each element starts with a fresh list, so the same inner array may serve as two
                // elements, where the second is then dropped as a repeat. The outer array is
                // entered beforehand so that an element containing it is seen as a cycle and left
                // out.
                KeySeenList seen;
                seen.PushBack(javascript::CellRef(array));
                Value element;
                const javascript::StringRef name = IndexName(runtime, i);
                // A hole is not tested for, unlike in ValueToKey: it normally reads as undefined,
                // which is of no key type and is skipped by the next check.
                array->Get(element, name.Get(), value);
                if (ValueToKey(runtime, element, key, seen) != 0)
                    continue;
            }
            catch (const javascript::ThrownValue&)
            {
                // A getter that throws costs only its own element. Other C++ exceptions are not
                // caught here.
                continue;
            }
            // Keeps the first of equal keys, so order of first appearance is preserved. Each key
            // is compared with all those kept, which makes the cost quadratic in the number of
            // distinct keys.
            bool repeated = false;
            for (const storage::DatabaseKey& earlier : keys)
                if (earlier == key)
                {
                    repeated = true;
                    break;
                }
            if (!repeated)
                keys.PushBack(static_cast<storage::DatabaseKey&&>(key));
        }
        out = storage::DatabaseKey::FromArray(keys.Data(), keys.Count());
        return 0;
    }

    // Makes a fresh script value for a key. The round trip keeps the value but not always the
    // object type: binary keys made from a typed array or a DataView come back as a plain
    // ArrayBuffer.
    javascript::Value KeyToValue(javascript::Runtime* runtime, const storage::DatabaseKey& key)
    {
        // Recursion is bounded: every key nests at most MaxKeyNesting arrays deep.
        switch (key.Type())
        {
        case storage::KeyType::Date:
        {
            auto* date = runtime->GetHeap().NewCell<javascript::DateObject>(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::DatePrototype));
            // Keeps the new cell referenced while its time is filled in, before any script value
            // refers to it.
            javascript::CellRef held(date);
            date->SetTimeValue(key.ToNumber());
            return Value::FromCell(date);
        }
        case storage::KeyType::String:
            return NewScriptString(key.ToString());
        case storage::KeyType::Binary:
        {
            core::Array<uint8_t> bytes = key.ToBytes();
            const javascript::CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(bytes.Count()));
            auto* object = buffer.As<javascript::ArrayBufferObject>();
            // An empty key has no bytes to copy, and its data pointer need not be valid for a
            // copy. The bytes go into the buffer's own storage, so script writing to it cannot
            // change the key.
            if (bytes.Count() != 0)
                __builtin_memcpy(object->DataPointer(), bytes.Data(), bytes.Count());
            return Value::FromCell(object);
        }
        case storage::KeyType::Array:
        {
            core::Array<storage::DatabaseKey> elements;
            key.ToArray(elements);
            const javascript::CellRef array = runtime->NewArray();
            auto* object = array.As<javascript::Object>();
            for (uint64_t i = 0; i < elements.Count(); ++i)
            {
                const javascript::StringRef name = IndexName(runtime, i);
                // Elements are defined as own properties, so accessors that script has put on
                // Array.prototype are not run.
                object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(KeyToValue(runtime, elements[i]),
                                                                                            javascript::PropertyAttribute::Default));
            }
            return Value::FromCell(object);
        }
        default:
            return Value::Number(key.ToNumber());
        }
    }

    // For callers that need a key or an exception. Codes 1 and 2 give the same DataError, while an
    // exception thrown by a script getter passes through unchanged. The two names only fill in the
    // message.
    storage::DatabaseKey ValueToKeyOrThrow(javascript::Runtime* runtime, const javascript::Value& value,
                                           core::StringView operation, core::StringView interfaceName)
    {
        storage::DatabaseKey key;
        KeySeenList seen;
        if (ValueToKey(runtime, value, key, seen) != 0)
            ThrowDOMException(runtime, "DataError",
                              core::FormatToString("Failed to execute '{0}' on '{1}': The parameter is not a valid key.",
                                                   operation, interfaceName)
                                  .View());
        return key;
    }

    javascript::Value NewScriptString(const storage::DatabaseText& text)
    {
        return Value(javascript::PrimitiveString::New(text.Data(), text.Count()));
    }

    // An iterable object becomes a list of paths, anything else a single path by string
    // conversion. The syntax of the paths is not checked here, and a null value becomes the text
    // "null".
    storage::KeyPath ValueToKeyPath(javascript::Runtime* runtime, const javascript::Value& value)
    {
        storage::KeyPath path;
        javascript::Object* object = ObjectOf(value);
        // Only objects are asked for an iterator. A primitive string is iterable too, but "ab" has
        // to stay one path and not become the list "a", "b".
        if (object != nullptr)
        {
            Value iteratorMethod;
            // The method is read once and then passed on to GetIteratorFromMethod, so a getter
            // behind it runs a single time.
            object->Get(iteratorMethod, runtime->WellKnownName(javascript::WellKnown::SymbolIterator), value);
            if (!iteratorMethod.IsUndefined())
            {
                path.kind = storage::KeyPath::List;
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, value, iteratorMethod);
                Value item;
                while (javascript::IteratorStepValue(runtime, record, item))
                {
                    const javascript::StringRef text = javascript::ToString(runtime, item);
                    path.strings.PushBack(storage::DatabaseText(text->Data(), text->Length()));
                }
                return path;
            }
        }
        path.kind = storage::KeyPath::String;
        const javascript::StringRef text = javascript::ToString(runtime, value);
        path.strings.PushBack(storage::DatabaseText(text->Data(), text->Length()));
        return path;
    }

    // The inverse of ValueToKeyPath: text for a single path, a new array for a list, and null for
    // any other kind. A String path that holds no text also ends up as null.
    javascript::Value KeyPathToValue(javascript::Runtime* runtime, const storage::KeyPath& path)
    {
        if (path.kind == storage::KeyPath::String && !path.strings.IsEmpty())
            return NewScriptString(path.strings[0]);
        if (path.kind != storage::KeyPath::List)
            return Value::Null();
        const javascript::CellRef array = runtime->NewArray();
        auto* object = array.As<javascript::Object>();
        for (uint64_t i = 0; i < path.strings.Count(); ++i)
        {
            const javascript::StringRef name = IndexName(runtime, i);
            object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(NewScriptString(path.strings[i]),
                                                                                        javascript::PropertyAttribute::Default));
        }
        return Value::FromCell(object);
    }

    // Follows one dotted path through own properties, so for {a: {b: 5}} the path "a.b" gives 5.
    // Returns false, with out untouched, when a step is missing, is undefined or starts from a
    // primitive. Getters on the way may run script.
    bool EvaluateKeyPathString(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path,
                               javascript::Value& out)
    {
        Value current = value;
        // An empty path stands for the value itself. It needs its own case because SplitKeyPath
        // would give one empty identifier, which would be looked up as a property named "".
        if (path.IsEmpty())
        {
            out = current;
            return true;
        }
        for (const storage::DatabaseText& identifier : SplitKeyPath(path))
        {
            // Strings are primitives and would fail the object test below, so their length is
            // answered here, in UTF-16 units. No other identifier can be followed on a string.
            if (current.IsString() && SameText(identifier, u"length"))
            {
                current = Value::Number(static_cast<double>(current.AsString()->Length()));
                continue;
            }
            javascript::Object* object = ObjectOf(current);
            if (object != nullptr && object->Kind() == javascript::ObjectKind::Array && SameText(identifier, u"length"))
            {
                current = Value::Number(static_cast<double>(ArrayLength(runtime, object)));
                continue;
            }
            // Blob and File members are answered from the native data, since the own-property test
            // below would not look at accessors on a prototype. Identifiers not matched here, such
            // as name on a Blob that is no File, fall through to the ordinary lookup.
            if (object != nullptr && IsBlobValue(current))
            {
                const BlobView blob = ViewBlob(current);
                // The size is the blob data's own count: no byte of it is read.
                if (SameText(identifier, u"size"))
                {
                    current = Value::Number(static_cast<double>(blob.data != nullptr ? blob.data->size : 0));
                    continue;
                }
                if (SameText(identifier, u"type"))
                {
                    current = StringValue(runtime, blob.type);
                    continue;
                }
                if (blob.isFile && SameText(identifier, u"name"))
                {
                    current = StringValue(runtime, blob.name);
                    continue;
                }
                if (blob.isFile && SameText(identifier, u"lastModified"))
                {
                    current = Value::Number(blob.lastModified);
                    continue;
                }
            }
            if (object == nullptr)
                return false;
            const javascript::StringRef key = runtime->Intern(identifier.Data(), identifier.Count());
            // Inherited properties do not count, so a path such as "toString" finds nothing on a
            // plain object.
            if (!object->HasOwnProperty(key.Get()))
                return false;
            Value next;
            object->Get(next, key.Get(), current);
            // A property that exists but holds undefined counts as not found. null is kept, and
            // fails only later, when it is converted to a key.
            if (next.IsUndefined())
                return false;
            current = next;
        }
        out = current;
        return true;
    }

    // A list path succeeds only if every part does, and then gives an array in the order of the
    // paths: ["a", "b"] on {a: 1, b: 2} gives [1, 2], and on {a: 1} it gives false. A path of any
    // other kind gives false.
    bool EvaluateKeyPath(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                         javascript::Value& out)
    {
        if (path.kind == storage::KeyPath::String)
            return !path.strings.IsEmpty() && EvaluateKeyPathString(runtime, value, path.strings[0], out);
        if (path.kind != storage::KeyPath::List)
            return false;
        const javascript::CellRef array = runtime->NewArray();
        auto* object = array.As<javascript::Object>();
        for (uint64_t i = 0; i < path.strings.Count(); ++i)
        {
            Value item;
            if (!EvaluateKeyPathString(runtime, value, path.strings[i], item))
                return false;
            const javascript::StringRef name = IndexName(runtime, i);
            object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(item, javascript::PropertyAttribute::Default));
        }
        out = Value::FromCell(object);
        return true;
    }

    // Returns 0 with the key, 1 when the path leads nowhere in the value, and 2 when it finds
    // something that is no valid key. The split lets callers treat a missing key differently from
    // a bad one.
    uint8_t ExtractKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                       bool multiEntry, storage::DatabaseKey& out)
    {
        Value found;
        if (!EvaluateKeyPath(runtime, value, path, found))
            return 1;
        uint8_t result;
        if (multiEntry)
            result = ValueToMultiEntryKey(runtime, found, out);
        else
        {
            KeySeenList seen;
            result = ValueToKey(runtime, found, out, seen);
        }
        // Merges both failure codes of ValueToKey into 2, as 1 already means here that the path
        // was not found.
        return result == 0 ? 0 : 2;
    }

    // Tells, without changing the value, whether InjectKey could place a key at this path. For the
    // path "a.b", {} passes because a can be created, {a: {}} passes, and {a: 5} fails because a
    // number cannot hold b.
    bool CanInjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path)
    {
        core::Array<storage::DatabaseText> parts = SplitKeyPath(path);
        Value current = value;
        // Walks all identifiers but the last, which names the property to be written and need not
        // exist. i + 1 < Count() also avoids an unsigned wrap that Count() - 1 would risk at 0.
        for (uint64_t i = 0; i + 1 < parts.Count(); ++i)
        {
            javascript::Object* object = ObjectOf(current);
            if (object == nullptr)
                return false;
            const javascript::StringRef key = runtime->Intern(parts[i].Data(), parts[i].Count());
            // From the first missing step on, InjectKey makes new plain objects, so nothing
            // further down can stand in the way.
            if (!object->HasOwnProperty(key.Get()))
                return true;
            Value next;
            object->Get(next, key.Get(), current);
            current = next;
        }
        return current.IsObject();
    }

    // Writes the key into the value itself, creating missing objects on the way: key 7 at "a.b"
    // turns {} into {a: {b: 7}}. It returns without a word if a step is not an object, so call
    // CanInjectKey first to learn of that case.
    void InjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseKey& key,
                   const storage::DatabaseText& path)
    {
        core::Array<storage::DatabaseText> parts = SplitKeyPath(path);
        Value current = value;
        for (uint64_t i = 0; i + 1 < parts.Count(); ++i)
        {
            javascript::Object* object = ObjectOf(current);
            if (object == nullptr)
                return;
            const javascript::StringRef name = runtime->Intern(parts[i].Data(), parts[i].Count());
            if (!object->HasOwnProperty(name.Get()))
            {
                javascript::Object* plain = runtime->GetHeap().NewCell<javascript::Object>(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                // Keeps the new object referenced until the parent holds it through the property
                // defined next.
                const javascript::CellRef held(plain);
                DefineDataProperty(runtime, object, parts[i], Value::FromCell(plain));
            }
            // Reads the step back whether it was found or just made, so both cases continue the
            // same way.
            Value next;
            object->Get(next, name.Get(), current);
            current = next;
        }
        // The last identifier is written even if the property exists already, replacing its value.
        if (javascript::Object* object = ObjectOf(current))
            DefineDataProperty(runtime, object, parts[parts.Count() - 1], KeyToValue(runtime, key));
    }

    // Accepts a range object, a plain key or, if allowed, null and undefined. A key k becomes the
    // closed range from k to k, which matches just that key. The operation and interface names are
    // used only in error messages.
    void ValueToKeyRange(javascript::Runtime* runtime, storage::KeyRange& out, const javascript::Value& value,
                         bool nullDisallowed, core::StringView operation, core::StringView interfaceName)
    {
        if (const KeyRangeObject* range = AsKeyRange(value))
        {
            // Copies the range, so the result does not depend on how long the script object lives.
            out = range->range;
            return;
        }
        if (value.IsNullish())
        {
            if (nullDisallowed)
                ThrowDOMException(runtime, "DataError",
                                  core::FormatToString("Failed to execute '{0}' on '{1}': No key or key range specified.",
                                                       operation, interfaceName)
                                      .View());
            // No argument means a range without bounds, and the assignment also clears whatever
            // out held before.
            out = storage::KeyRange();
            return;
        }
        const storage::DatabaseKey key = ValueToKeyOrThrow(runtime, value, operation, interfaceName);
        out.lower = key;
        out.upper = key;
        out.lowerOpen = false;
        out.upperOpen = false;
    }

    // Gives null for anything but a range object. The pointer leads into that object, so the
    // caller must keep the value alive while using it.
    const storage::KeyRange* KeyRangeOf(const javascript::Value& value) noexcept
    {
        const KeyRangeObject* range = AsKeyRange(value);
        return range != nullptr ? &range->range : nullptr;
    }

    javascript::Value NewKeyRangeObject(javascript::Runtime* runtime, storage::KeyRange&& range)
    {
        javascript::Object* prototype = nullptr;
        // Without a current window the prototype stays null. The object still carries its tag and
        // its range, so native code recognises it, but script finds no members on it.
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            prototype = InterfacePrototype(*window, KeyRangeInterface);
        auto* object = runtime->GetHeap().NewCell<KeyRangeObject>(runtime, prototype, static_cast<storage::KeyRange&&>(range));
        return Value::FromCell(object);
    }

    // Takes over the names and sorts them before the object is made, because its array is const
    // afterwards. "b", "a", "B" become "B", "a", "b". The sort swaps neighbours and is quadratic
    // at worst, which suits short lists of names; an empty list skips the loops.
    javascript::Value MakeStringList(javascript::Runtime* runtime, core::Array<storage::DatabaseText>&& names)
    {
        // Insertion sort by code units: equal names keep their order.
        for (uint64_t i = 1; i < names.Count(); ++i)
            for (uint64_t j = i; j > 0 && UnitsLess(names[j], names[j - 1]); --j)
                names[j].Swap(names[j - 1]);
        javascript::Object* prototype = nullptr;
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            prototype = InterfacePrototype(*window, StringListInterface);
        auto* object = runtime->GetHeap().NewCell<StringListObject>(runtime, prototype,
                                                                   static_cast<core::Array<storage::DatabaseText>&&>(names));
        return Value::FromCell(object);
    }

    // Adds the native members to prototypes that must already exist on the window. A missing
    // prototype is skipped, and the two interfaces are handled separately, so the list members are
    // in place even when there is no range prototype.
    void InstallIndexedDB(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* list = InterfacePrototype(window, StringListInterface))
        {
            runtime->DefineNativeAccessor(list, "length", &StringListLength, nullptr, KeyRangeAccessorAttributes, nullptr);
            DefineMethod(runtime, list, "item", &StringListItem, 1);
            DefineMethod(runtime, list, "contains", &StringListContains, 1);
            Value values;
            // The list iterates with the array's own values function, which needs only length and
            // indexed properties, and StringListObject offers both. It is taken as Array.prototype
            // stands at this moment, so replacing it later in script has no effect on lists.
            runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype)->GetByName(values, "values");
            list->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                    javascript::PropertyDescriptor::Data(values, javascript::PropertyAttribute::Writable |
                                                                                     javascript::PropertyAttribute::Configurable));
        }
        javascript::Object* prototype = InterfacePrototype(window, KeyRangeInterface);
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "lower", &KeyRangeGetLower, nullptr, KeyRangeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "upper", &KeyRangeGetUpper, nullptr, KeyRangeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "lowerOpen", &KeyRangeGetLowerOpen, nullptr, KeyRangeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "upperOpen", &KeyRangeGetUpperOpen, nullptr, KeyRangeAccessorAttributes, nullptr);
        DefineMethod(runtime, prototype, "includes", &KeyRangeIncludes, 1);
        // The factories belong on the interface object, which is reached through the prototype's
        // constructor property. If that is not an object, they are left out and the instance
        // members still work.
        Value constructor;
        prototype->GetByName(constructor, "constructor");
        if (javascript::Object* target = ObjectOf(constructor))
        {
            DefineMethod(runtime, target, "only", &KeyRangeOnly, 1);
            DefineMethod(runtime, target, "lowerBound", &KeyRangeLowerBound, 1);
            DefineMethod(runtime, target, "upperBound", &KeyRangeUpperBound, 1);
            DefineMethod(runtime, target, "bound", &KeyRangeBound, 2);
        }
    }
}
