// Script values as IndexedDB keys and back, and key paths evaluated on values and keys injected
// into them.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "browser/scripting/files/FileBindings.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cmath>

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Converts between script values and IndexedDB keys and applies key paths to values.
        // ScalarToKey handles everything but Arrays, ValueToKey adds an iterative walk for nested
        // Arrays, and ValueToMultiEntryKey runs that walk per element. ExtractKey first evaluates
        // the path and then converts what it found, while CanInjectKey and InjectKey follow the
        // same path to write a generated key. Reading properties can run script, so objects in use
        // are held by references and results are written to the out parameters just on success.
        uint64_t ArrayLength(javascript::Runtime* runtime, javascript::Object* array)
        {
            return static_cast<uint64_t>(javascript::LengthOfArrayLike(runtime, array));
        }

        // Compares by identity, so two different arrays with equal contents do not count as a
        // repeat.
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
                // NaN has no place in the key order. Infinities pass as ordinary number keys.
                if (std::isnan(value.AsNumber()))
                    return 1;
                out = storage::DatabaseKey::FromNumber(value.AsNumber());
                return 0;
            }
            if (value.IsString())
            {
                const javascript::PrimitiveString* text = value.AsString();
                out = storage::DatabaseKey::FromString(text->Data(), text->Length());
                return 0;
            }
            javascript::Object* object = ObjectOf(value);
            // Covers undefined, null, booleans and the other primitives that are neither numbers
            // nor strings.
            if (object == nullptr)
                return 2;
            switch (object->Kind())
            {
            case javascript::ObjectKind::Date:
            {
                const double time = static_cast<javascript::DateObject*>(object)->TimeValue();
                // An invalid Date has NaN as its time and is refused like the number NaN.
                if (std::isnan(time))
                    return 1;
                out = storage::DatabaseKey::FromDate(time);
                return 0;
            }
            case javascript::ObjectKind::Array:
                array = object;
                return 3;
            case javascript::ObjectKind::ArrayBuffer:
            {
                auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
                // A detached buffer has lost its bytes. It is an invalid key and not an empty one.
                if (buffer->IsDetached())
                    return 1;
                out = storage::DatabaseKey::FromBinary(buffer->DataPointer(), buffer->ByteLength());
                return 0;
            }
            case javascript::ObjectKind::TypedArray:
            {
                auto* view = static_cast<javascript::TypedArrayObject*>(object);
                javascript::ArrayBufferObject* buffer = view->Buffer();
                // Besides detachment, a view can fall outside its buffer when a resizable buffer
                // shrinks. Both must be ruled out before the pointer arithmetic below.
                if (buffer == nullptr || buffer->IsDetached() || javascript::TypedArrayObject::IsOutOfBounds(view))
                    return 1;
                // The length is counted in elements and the key needs bytes. A Uint16Array of 3
                // elements at byteOffset 2 gives the 6 bytes from byte 2 on, not the whole buffer.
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
                // As with typed arrays, just the viewed bytes become the key. GetByteLength
                // already counts bytes, so nothing is multiplied.
                out = storage::DatabaseKey::FromBinary(buffer->DataPointer() + view->byteOffset,
                                                       javascript::DataViewObject::GetByteLength(view));
                return 0;
            }
            default:
                // Plain objects, functions and the rest are no key type at all, unlike the
                // recognised kinds above with unusable contents.
                return 2;
            }
        }

        // One Array that is open in the walk of ValueToKey, together with the keys made from its
        // elements so far.
        struct KeyArrayFrame
        {
            // Keeps the Array alive while getters of its elements run script.
            javascript::CellRef array;
            // Read once when the Array is opened. Script that lengthens it during the walk adds no
            // elements, and script that shortens it makes a later index missing, which ends the
            // conversion as invalid.
            uint64_t length = 0;
            // The index to be read next. The frame is complete when it reaches length.
            uint64_t next = 0;
            core::Array<storage::DatabaseKey> elements;
        };

        // The identifiers of a key path, split at every dot.
        core::Array<storage::DatabaseText> SplitKeyPath(const storage::DatabaseText& path)
        {
            // The result has at least one part, which InjectKey relies on for its last part. "a.b"
            // gives "a" and "b", "a..b" has an empty part in the middle, and a path without dots
            // comes back whole.
            core::Array<storage::DatabaseText> parts;
            storage::DatabaseText part;
            for (char16_t unit : path)
            {
                if (unit == u'.')
                {
                    parts.PushBack(static_cast<storage::DatabaseText&&>(part));
                    // The part was moved from, so it is replaced by a fresh empty text before it
                    // is filled again.
                    part = storage::DatabaseText();
                    continue;
                }
                part.PushBack(unit);
            }
            // The last identifier has no dot after it and is added here.
            parts.PushBack(static_cast<storage::DatabaseText&&>(part));
            return parts;
        }

        // Needs equal lengths as well as equal units. Against "length", the text "len" fails
        // inside the loop at i = 3, and "lengths" fails at the end, where i is 6 and the count 7.
        bool SameText(const storage::DatabaseText& text, const char16_t* literal) noexcept
        {
            uint64_t i = 0;
            for (; literal[i] != 0; ++i)
                if (i >= text.Count() || text[i] != literal[i])
                    return false;
            return i == text.Count();
        }

        void DefineDataProperty(javascript::Runtime* runtime, javascript::Object* object, const storage::DatabaseText& name,
                                const Value& value)
        {
            // Defines an own property and does not assign, so a setter inherited under that name
            // is not called.
            const javascript::StringRef key = runtime->Intern(name.Data(), name.Count());
            object->DefineOwnProperty(key.Get(), javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default));
        }
    }
}

namespace browser::scripting
{
    // Each round converts current, and the inner loop then picks the next element or closes
    // finished arrays. For [1, [2]] the outer frame collects 1, a second frame collects 2, closes
    // to the key [2] and joins the outer frame, which then closes to [1, [2]]. Script exceptions
    // pass through and leave out unwritten.
    uint8_t ValueToKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out, KeySeenList& seen)
    {
        // Arrays are walked with a stack of their own, one frame per open array.
        core::Array<indexeddb::KeyArrayFrame> stack;
        javascript::Value current = value;
        for (;;)
        {
            storage::DatabaseKey key;
            javascript::Object* array = nullptr;
            const uint8_t result = indexeddb::ScalarToKey(current, key, array);
            if (result == 3)
            {
                // An Array stays in seen after it is closed, so besides cycles this also refuses
                // siblings: with a = [1], the value [a, a] is invalid. The depth is tested before
                // the push, so the outermost Array counts as the first level.
                if (indexeddb::Contains(seen, array) || stack.Count() == storage::MaxKeyNesting)
                    return 1;
                seen.PushBack(javascript::CellRef(array));
                indexeddb::KeyArrayFrame frame;
                frame.array = javascript::CellRef(array);
                frame.length = indexeddb::ArrayLength(runtime, array);
                stack.PushBack(static_cast<indexeddb::KeyArrayFrame&&>(frame));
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

            // The stack is not empty here, since a lone scalar has already returned. The loop
            // closes as many finished arrays as end at this point.
            for (;;)
            {
                // Fetched anew in each round, because adding or removing frames may move or
                // destroy the one referred to.
                indexeddb::KeyArrayFrame& frame = stack[stack.Count() - 1];
                if (frame.next < frame.length)
                {
                    javascript::Object* object = frame.array.As<javascript::Object>();
                    const javascript::StringRef name = indexeddb::IndexName(runtime, frame.next);
                    // A hole is invalid and does not read as undefined or as a value from the
                    // prototype, so [1, , 3] is refused at index 1.
                    if (!object->HasOwnProperty(name.Get()))
                        return 1;
                    // Advanced before the getter can run script, so the frame is already in its
                    // next state when current is replaced.
                    ++frame.next;
                    object->Get(current, name.Get(), javascript::Value::FromCell(object));
                    break;
                }
                // The key is built before the frame is removed, because the reference to the frame
                // dies with it. An empty Array comes here directly and gives an empty array key.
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

    // Differs from ValueToKey for Arrays: bad elements are skipped and do not spoil the key, so
    // [1, "a", 1, NaN, {}] gives [1, "a"]. An Array therefore always results in 0, even when no
    // element is left. Any other value is converted as usual and can fail.
    uint8_t ValueToMultiEntryKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out)
    {
        javascript::Object* array = indexeddb::ObjectOf(value);
        if (array == nullptr || array->Kind() != javascript::ObjectKind::Array)
        {
            KeySeenList seen;
            return ValueToKey(runtime, value, out, seen);
        }
        const uint64_t length = indexeddb::ArrayLength(runtime, array);
        core::Array<storage::DatabaseKey> keys;
        for (uint64_t i = 0; i < length; ++i)
        {
            storage::DatabaseKey key;
            try
            {
                KeySeenList seen;
                // The outer Array counts as met, so an element that contains it is invalid. The
                // list is new for each element, so two elements may share an inner array without
                // harm to each other.
                seen.PushBack(javascript::CellRef(array));
                javascript::Value element;
                const javascript::StringRef name = indexeddb::IndexName(runtime, i);
                // There is no test for holes here. A missing element normally reads as undefined,
                // which is no key type and is skipped below.
                array->Get(element, name.Get(), value);
                if (ValueToKey(runtime, element, key, seen) != 0)
                    continue;
            }
            catch (const javascript::ThrownValue&)
            {
                continue;
            }
            bool repeated = false;
            // Compares with all keys kept so far, so the first of equal elements stays and the
            // order is kept. The work grows with the square of the number of distinct keys.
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

    // Creates new objects in the current realm on each call, so script that changes a returned
    // Date, buffer or array does not touch the stored key.
    javascript::Value KeyToValue(javascript::Runtime* runtime, const storage::DatabaseKey& key)
    {
        // Recursion is bounded: every key nests at most MaxKeyNesting arrays deep.
        switch (key.Type())
        {
        case storage::KeyType::Date:
        {
            auto* date = runtime->GetHeap().NewCell<javascript::DateObject>(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::DatePrototype));
            // Holds the new cell while its time is set.
            javascript::CellRef held(date);
            date->SetTimeValue(key.ToNumber());
            return javascript::Value::FromCell(date);
        }
        case storage::KeyType::String:
            return NewScriptString(key.ToString());
        case storage::KeyType::Binary:
        {
            core::Array<uint8_t> bytes = key.ToBytes();
            const javascript::CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(bytes.Count()));
            auto* object = buffer.As<javascript::ArrayBufferObject>();
            // memcpy wants valid pointers even for a count of 0, so an empty binary key skips the
            // copy.
            if (bytes.Count() != 0)
                __builtin_memcpy(object->DataPointer(), bytes.Data(), bytes.Count());
            return javascript::Value::FromCell(object);
        }
        case storage::KeyType::Array:
        {
            core::Array<storage::DatabaseKey> elements;
            key.ToArray(elements);
            const javascript::CellRef array = runtime->NewArray();
            auto* object = array.As<javascript::Object>();
            for (uint64_t i = 0; i < elements.Count(); ++i)
            {
                const javascript::StringRef name = indexeddb::IndexName(runtime, i);
                // Elements are defined as own properties, so setters that a page put on
                // Array.prototype are not called.
                object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(KeyToValue(runtime, elements[i]),
                                                                                            javascript::PropertyAttribute::Default));
            }
            return javascript::Value::FromCell(object);
        }
        default:
            return javascript::Value::Number(key.ToNumber());
        }
    }

    // Folds both failure results, invalid and no key type, into the same DataError. Exceptions
    // thrown by script during the conversion pass through unchanged.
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
        return javascript::Value(javascript::PrimitiveString::New(text.Data(), text.Count()));
    }

    // An object with an iterator method becomes a List, everything else a String path. The
    // primitive "ab" is one path, ["a", "b"] is a list of two, and a plain object turns into its
    // string form. The syntax of the paths is not checked here.
    storage::KeyPath ValueToKeyPath(javascript::Runtime* runtime, const javascript::Value& value)
    {
        storage::KeyPath path;
        javascript::Object* object = indexeddb::ObjectOf(value);
        if (object != nullptr)
        {
            javascript::Value iteratorMethod;
            object->Get(iteratorMethod, runtime->WellKnownName(javascript::WellKnown::SymbolIterator), value);
            if (!iteratorMethod.IsUndefined())
            {
                path.kind = storage::KeyPath::List;
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, value, iteratorMethod);
                javascript::Value item;
                // Both the iteration and ToString can run script and throw. The path is local, so
                // a partly read list is simply discarded.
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

    // A List becomes a new Array on each call. A caller that needs the same object each time has
    // to keep it.
    javascript::Value KeyPathToValue(javascript::Runtime* runtime, const storage::KeyPath& path)
    {
        if (path.kind == storage::KeyPath::String && !path.strings.IsEmpty())
            return NewScriptString(path.strings[0]);
        // A path that is neither a List nor a String with text reads as null.
        if (path.kind != storage::KeyPath::List)
            return javascript::Value::Null();
        const javascript::CellRef array = runtime->NewArray();
        auto* object = array.As<javascript::Object>();
        for (uint64_t i = 0; i < path.strings.Count(); ++i)
        {
            const javascript::StringRef name = indexeddb::IndexName(runtime, i);
            object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(NewScriptString(path.strings[i]),
                                                                                        javascript::PropertyAttribute::Default));
        }
        return javascript::Value::FromCell(object);
    }

    // Follows one path identifier by identifier: "a.b" on {a: {b: 5}} gives 5. When an identifier
    // is not found the result is false and out keeps its old value.
    bool EvaluateKeyPathString(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path,
                               javascript::Value& out)
    {
        javascript::Value current = value;
        // The empty path names the value itself. It must return before the split, which would
        // yield one empty identifier and look up a property of that name.
        if (path.IsEmpty())
        {
            out = current;
            return true;
        }
        for (const storage::DatabaseText& identifier : indexeddb::SplitKeyPath(path))
        {
            // A primitive string is no object and would fail the lookup below, so its length is
            // answered here: "name.length" on {name: "abc"} gives 3.
            if (current.IsString() && indexeddb::SameText(identifier, u"length"))
            {
                current = javascript::Value::Number(static_cast<double>(current.AsString()->Length()));
                continue;
            }
            javascript::Object* object = indexeddb::ObjectOf(current);
            // The length of an Array is taken directly and skips the own-property lookup.
            if (object != nullptr && object->Kind() == javascript::ObjectKind::Array &&
                indexeddb::SameText(identifier, u"length"))
            {
                current = javascript::Value::Number(static_cast<double>(indexeddb::ArrayLength(runtime, object)));
                continue;
            }
            // These attributes live as accessors on the Blob and File prototypes, so the
            // own-property test below would miss them. Other identifiers fall through to that
            // test.
            if (object != nullptr && IsBlobValue(current))
            {
                const BlobView blob = ViewBlob(current);
                // The size is the blob data's own count: no byte of it is read.
                if (indexeddb::SameText(identifier, u"size"))
                {
                    current = javascript::Value::Number(static_cast<double>(blob.data != nullptr ? blob.data->size : 0));
                    continue;
                }
                if (indexeddb::SameText(identifier, u"type"))
                {
                    current = StringValue(runtime, blob.type);
                    continue;
                }
                // name and lastModified belong to File alone. On a plain Blob they are looked up
                // as own properties like any other identifier.
                if (blob.isFile && indexeddb::SameText(identifier, u"name"))
                {
                    current = StringValue(runtime, blob.name);
                    continue;
                }
                if (blob.isFile && indexeddb::SameText(identifier, u"lastModified"))
                {
                    current = javascript::Value::Number(blob.lastModified);
                    continue;
                }
            }
            // A primitive in the middle of a path ends it: "a.b" on {a: 5} gives no value.
            if (object == nullptr)
                return false;
            const javascript::StringRef key = runtime->Intern(identifier.Data(), identifier.Count());
            // Own properties alone count, so "toString" finds nothing on an ordinary object
            // although it inherits one.
            if (!object->HasOwnProperty(key.Get()))
                return false;
            javascript::Value next;
            // The result goes to a separate variable because current is still passed as the
            // receiver of a getter.
            object->Get(next, key.Get(), current);
            // A property that holds undefined is treated like a missing one. null goes on, and as
            // the last value it is returned and later fails as a key.
            if (next.IsUndefined())
                return false;
            current = next;
        }
        out = current;
        return true;
    }

    bool EvaluateKeyPath(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                         javascript::Value& out)
    {
        // A String path without text gives no value. This is different from a path with an empty
        // text, which gives the value itself.
        if (path.kind == storage::KeyPath::String)
            return !path.strings.IsEmpty() && EvaluateKeyPathString(runtime, value, path.strings[0], out);
        if (path.kind != storage::KeyPath::List)
            return false;
        const javascript::CellRef array = runtime->NewArray();
        auto* object = array.As<javascript::Object>();
        for (uint64_t i = 0; i < path.strings.Count(); ++i)
        {
            javascript::Value item;
            // One missing part fails the whole list: for the paths "a" and "b", the value {a: 1}
            // gives no key. The half-filled array is dropped and out stays as it was.
            if (!EvaluateKeyPathString(runtime, value, path.strings[i], item))
                return false;
            const javascript::StringRef name = indexeddb::IndexName(runtime, i);
            object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(item, javascript::PropertyAttribute::Default));
        }
        out = javascript::Value::FromCell(object);
        return true;
    }

    uint8_t ExtractKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::KeyPath& path,
                       bool multiEntry, storage::DatabaseKey& out)
    {
        javascript::Value found;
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
        // Invalid and no key type both become 2, because 1 is taken here for a path without a
        // value. An index entry that may be skipped can so be told from a bad key.
        return result == 0 ? 0 : 2;
    }

    // Tells beforehand whether InjectKey will find objects along the path, and changes nothing
    // itself. For "a.b", the value {} passes since a can be created, while {a: 5} fails since 5
    // cannot hold b.
    bool CanInjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path)
    {
        core::Array<storage::DatabaseText> parts = indexeddb::SplitKeyPath(path);
        javascript::Value current = value;
        // Stops before the last identifier, which is the one to be written. With a single
        // identifier the loop does not run and the value itself must be an object.
        for (uint64_t i = 0; i + 1 < parts.Count(); ++i)
        {
            javascript::Object* object = indexeddb::ObjectOf(current);
            if (object == nullptr)
                return false;
            const javascript::StringRef key = runtime->Intern(parts[i].Data(), parts[i].Count());
            // From the first missing identifier on, InjectKey creates every object itself, so
            // nothing further can be in the way.
            if (!object->HasOwnProperty(key.Get()))
                return true;
            javascript::Value next;
            object->Get(next, key.Get(), current);
            current = next;
        }
        return current.IsObject();
    }

    // Writes the key at the end of the path and creates plain objects for the missing steps: the
    // key 7 at "a.b" turns {} into {a: {b: 7}}. A property already there under the last identifier
    // is redefined.
    void InjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseKey& key,
                   const storage::DatabaseText& path)
    {
        core::Array<storage::DatabaseText> parts = indexeddb::SplitKeyPath(path);
        javascript::Value current = value;
        for (uint64_t i = 0; i + 1 < parts.Count(); ++i)
        {
            javascript::Object* object = indexeddb::ObjectOf(current);
            // Returns without an exception when a step is not an object, the case CanInjectKey
            // answers with false.
            if (object == nullptr)
                return;
            const javascript::StringRef name = runtime->Intern(parts[i].Data(), parts[i].Count());
            if (!object->HasOwnProperty(name.Get()))
            {
                javascript::Object* plain = runtime->GetHeap().NewCell<javascript::Object>(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                // Holds the new object until the property of its parent refers to it.
                const javascript::CellRef held(plain);
                indexeddb::DefineDataProperty(runtime, object, parts[i], javascript::Value::FromCell(plain));
            }
            javascript::Value next;
            // Read back through the parent, so a step just created and one that was there already
            // continue the same way.
            object->Get(next, name.Get(), current);
            current = next;
        }
        if (javascript::Object* object = indexeddb::ObjectOf(current))
            indexeddb::DefineDataProperty(runtime, object, parts[parts.Count() - 1], KeyToValue(runtime, key));
    }
}
