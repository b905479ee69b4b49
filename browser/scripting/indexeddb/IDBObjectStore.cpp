#include "browser/scripting/indexeddb/IndexedDBBindings.h"

#include "browser/Page.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/storage/DatabaseShed.h"
#include "core/Lock.h"
#include "core/Platform.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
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
#include <initializer_list>

namespace browser::scripting
{
    namespace indexeddb_impl
    {
        namespace
        {
            using javascript::Value;

            constexpr uint32_t StringListInterface = 208;
            constexpr uint32_t KeyRangeInterface = 217;
            constexpr uint8_t KeyRangeAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            const uint8_t KeyRangeClassTag = 0;
            const uint8_t StringListClassTag = 0;

            javascript::Object* ObjectOf(const Value& value) noexcept
            {
                return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
            }

            // The property name of an array index.
            javascript::StringRef IndexName(javascript::Runtime* runtime, uint64_t index)
            {
                if (index < 0xFFFFFFFFu)
                    return runtime->InternIndex(static_cast<uint32_t>(index));
                return javascript::NumberToString(runtime, static_cast<double>(index));
            }

            uint64_t ArrayLength(javascript::Runtime* runtime, javascript::Object* array)
            {
                return static_cast<uint64_t>(javascript::LengthOfArrayLike(runtime, array));
            }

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
                if (object == nullptr)
                    return 2;
                switch (object->Kind())
                {
                case javascript::ObjectKind::Date:
                {
                    const double time = static_cast<javascript::DateObject*>(object)->TimeValue();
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
                    if (buffer->IsDetached())
                        return 1;
                    out = storage::DatabaseKey::FromBinary(buffer->DataPointer(), buffer->ByteLength());
                    return 0;
                }
                case javascript::ObjectKind::TypedArray:
                {
                    auto* view = static_cast<javascript::TypedArrayObject*>(object);
                    javascript::ArrayBufferObject* buffer = view->Buffer();
                    if (buffer == nullptr || buffer->IsDetached() || javascript::TypedArrayObject::IsOutOfBounds(view))
                        return 1;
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
                default:
                    return 2;
                }
            }

            struct KeyArrayFrame
            {
                javascript::CellRef array;
                uint64_t length = 0;
                uint64_t next = 0;
                core::Array<storage::DatabaseKey> elements;
            };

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

            KeyRangeObject* AsKeyRange(const Value& value) noexcept
            {
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr || object->Extension() != &KeyRangeClassTag)
                    return nullptr;
                return static_cast<KeyRangeObject*>(object);
            }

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
                core::Array<storage::DatabaseText> parts;
                storage::DatabaseText part;
                for (char16_t unit : path)
                {
                    if (unit == u'.')
                    {
                        parts.PushBack(static_cast<storage::DatabaseText&&>(part));
                        part = storage::DatabaseText();
                        continue;
                    }
                    part.PushBack(unit);
                }
                parts.PushBack(static_cast<storage::DatabaseText&&>(part));
                return parts;
            }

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
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&StringListClassTag));
                }

                core::StringView ClassName() override { return "DOMStringList"; }
                bool MayHaveIndexedProperties() override { return true; }
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                static uint32_t IndexOf(javascript::PrimitiveString* key) noexcept
                {
                    return key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    const uint32_t index = IndexOf(key);
                    if (index == javascript::PrimitiveString::NotAnArrayIndex)
                        return javascript::Object::GetOwnProperty(key, out);
                    if (index >= names.Count())
                        return false;
                    out = javascript::PropertyDescriptor::Data(
                        NewScriptString(names[index]),
                        javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                    return true;
                }

                bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override
                {
                    if (IndexOf(key) != javascript::PrimitiveString::NotAnArrayIndex)
                        return false;
                    return javascript::Object::DefineOwnProperty(key, descriptor);
                }

                bool Delete(javascript::PrimitiveString* key) override
                {
                    const uint32_t index = IndexOf(key);
                    if (index == javascript::PrimitiveString::NotAnArrayIndex)
                        return javascript::Object::Delete(key);
                    return index >= names.Count();
                }

                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    javascript::Runtime* runtime = GetRuntime();
                    for (uint64_t i = 0; i < names.Count(); ++i)
                        out.PushBack(IndexName(runtime, i));
                    javascript::Object::OwnPropertyKeys(out);
                }

                const core::Array<storage::DatabaseText> names;
            };

            bool UnitsLess(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept
            {
                const uint64_t n = a.Count() < b.Count() ? a.Count() : b.Count();
                for (uint64_t i = 0; i < n; ++i)
                    if (a[i] != b[i])
                        return a[i] < b[i];
                return a.Count() < b.Count();
            }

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
                const StringListObject& list = UnwrapStringList(*context);
                CheckArgumentCount(*context, 1, "item", "DOMStringList");
                const uint64_t index = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                *out = index < list.names.Count() ? NewScriptString(list.names[index]) : Value::Null();
            }

            void StringListContains(Value* out, javascript::CallContext* context)
            {
                const StringListObject& list = UnwrapStringList(*context);
                CheckArgumentCount(*context, 1, "contains", "DOMStringList");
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
                CheckArgumentCount(*context, 1, "only", "IDBKeyRange");
                storage::DatabaseKey key = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "only", "IDBKeyRange");
                *out = NewKeyRangeObject(context->runtime, storage::KeyRange::Only(key));
            }

            void KeyRangeLowerBound(Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "lowerBound", "IDBKeyRange");
                storage::KeyRange range;
                range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "lowerBound", "IDBKeyRange");
                range.lowerOpen = javascript::ToBoolean(*context->Argument(1));
                range.upperOpen = true;
                *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
            }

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
                range.lower = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "bound", "IDBKeyRange");
                range.upper = ValueToKeyOrThrow(context->runtime, *context->Argument(1), "bound", "IDBKeyRange");
                range.lowerOpen = javascript::ToBoolean(*context->Argument(2));
                range.upperOpen = javascript::ToBoolean(*context->Argument(3));
                const int order = storage::CompareKeys(*range.lower, *range.upper);
                if (order > 0 || (order == 0 && (range.lowerOpen || range.upperOpen)))
                    ThrowDOMException(context->runtime, "DataError",
                                      "Failed to execute 'bound' on 'IDBKeyRange': The lower key is greater than the upper "
                                      "key, or they are equal and an end is open.");
                *out = NewKeyRangeObject(context->runtime, static_cast<storage::KeyRange&&>(range));
            }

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

    uint8_t ValueToKey(javascript::Runtime* runtime, const javascript::Value& value, storage::DatabaseKey& out, KeySeenList& seen)
    {
        // Arrays are walked with a stack of their own, one frame per open array.
        core::Array<KeyArrayFrame> stack;
        Value current = value;
        for (;;)
        {
            storage::DatabaseKey key;
            javascript::Object* array = nullptr;
            const uint8_t result = ScalarToKey(current, key, array);
            if (result == 3)
            {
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

            for (;;)
            {
                KeyArrayFrame& frame = stack[stack.Count() - 1];
                if (frame.next < frame.length)
                {
                    javascript::Object* object = frame.array.As<javascript::Object>();
                    const javascript::StringRef name = IndexName(runtime, frame.next);
                    if (!object->HasOwnProperty(name.Get()))
                        return 1;
                    ++frame.next;
                    object->Get(current, name.Get(), Value::FromCell(object));
                    break;
                }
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
                KeySeenList seen;
                seen.PushBack(javascript::CellRef(array));
                Value element;
                const javascript::StringRef name = IndexName(runtime, i);
                array->Get(element, name.Get(), value);
                if (ValueToKey(runtime, element, key, seen) != 0)
                    continue;
            }
            catch (const javascript::ThrownValue&)
            {
                continue;
            }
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

    javascript::Value KeyToValue(javascript::Runtime* runtime, const storage::DatabaseKey& key)
    {
        // Recursion is bounded: every key nests at most MaxKeyNesting arrays deep.
        switch (key.Type())
        {
        case storage::KeyType::Date:
        {
            auto* date = runtime->GetHeap().NewCell<javascript::DateObject>(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::DatePrototype));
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
                object->DefineOwnProperty(name.Get(), javascript::PropertyDescriptor::Data(KeyToValue(runtime, elements[i]),
                                                                                            javascript::PropertyAttribute::Default));
            }
            return Value::FromCell(object);
        }
        default:
            return Value::Number(key.ToNumber());
        }
    }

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

    storage::KeyPath ValueToKeyPath(javascript::Runtime* runtime, const javascript::Value& value)
    {
        storage::KeyPath path;
        javascript::Object* object = ObjectOf(value);
        if (object != nullptr)
        {
            Value iteratorMethod;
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

    bool EvaluateKeyPathString(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path,
                               javascript::Value& out)
    {
        Value current = value;
        if (path.IsEmpty())
        {
            out = current;
            return true;
        }
        for (const storage::DatabaseText& identifier : SplitKeyPath(path))
        {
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
            if (!object->HasOwnProperty(key.Get()))
                return false;
            Value next;
            object->Get(next, key.Get(), current);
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
        return result == 0 ? 0 : 2;
    }

    bool CanInjectKey(javascript::Runtime* runtime, const javascript::Value& value, const storage::DatabaseText& path)
    {
        core::Array<storage::DatabaseText> parts = SplitKeyPath(path);
        Value current = value;
        for (uint64_t i = 0; i + 1 < parts.Count(); ++i)
        {
            javascript::Object* object = ObjectOf(current);
            if (object == nullptr)
                return false;
            const javascript::StringRef key = runtime->Intern(parts[i].Data(), parts[i].Count());
            if (!object->HasOwnProperty(key.Get()))
                return true;
            Value next;
            object->Get(next, key.Get(), current);
            current = next;
        }
        return current.IsObject();
    }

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
                const javascript::CellRef held(plain);
                DefineDataProperty(runtime, object, parts[i], Value::FromCell(plain));
            }
            Value next;
            object->Get(next, name.Get(), current);
            current = next;
        }
        if (javascript::Object* object = ObjectOf(current))
            DefineDataProperty(runtime, object, parts[parts.Count() - 1], KeyToValue(runtime, key));
    }

    void ValueToKeyRange(javascript::Runtime* runtime, storage::KeyRange& out, const javascript::Value& value,
                         bool nullDisallowed, core::StringView operation, core::StringView interfaceName)
    {
        if (const KeyRangeObject* range = AsKeyRange(value))
        {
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
            out = storage::KeyRange();
            return;
        }
        const storage::DatabaseKey key = ValueToKeyOrThrow(runtime, value, operation, interfaceName);
        out.lower = key;
        out.upper = key;
        out.lowerOpen = false;
        out.upperOpen = false;
    }

    const storage::KeyRange* KeyRangeOf(const javascript::Value& value) noexcept
    {
        const KeyRangeObject* range = AsKeyRange(value);
        return range != nullptr ? &range->range : nullptr;
    }

    javascript::Value NewKeyRangeObject(javascript::Runtime* runtime, storage::KeyRange&& range)
    {
        javascript::Object* prototype = nullptr;
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            prototype = InterfacePrototype(*window, KeyRangeInterface);
        auto* object = runtime->GetHeap().NewCell<KeyRangeObject>(runtime, prototype, static_cast<storage::KeyRange&&>(range));
        return Value::FromCell(object);
    }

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

    void InstallKeyInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* list = InterfacePrototype(window, StringListInterface))
        {
            runtime->DefineNativeAccessor(list, "length", &StringListLength, nullptr, KeyRangeAccessorAttributes, nullptr);
            DefineMethod(runtime, list, "item", &StringListItem, 1);
            DefineMethod(runtime, list, "contains", &StringListContains, 1);
            Value values;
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

// ---- IndexedDB requests, transactions, operations and the database interfaces

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            using javascript::Value;

            javascript::Object* ObjectOf(const Value& value) noexcept
            {
                return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
            }

            // The property name of an array index.
            javascript::StringRef IndexName(javascript::Runtime* runtime, uint64_t index)
            {
                if (index < 0xFFFFFFFFu)
                    return runtime->InternIndex(static_cast<uint32_t>(index));
                return javascript::NumberToString(runtime, static_cast<double>(index));
            }

            constexpr uint32_t FactoryInterface = 209;
            constexpr uint32_t RequestInterface = 210;
            constexpr uint32_t OpenRequestInterface = 211;
            constexpr uint32_t DatabaseInterface = 213;
            constexpr uint32_t TransactionInterface = 214;
            constexpr uint32_t StoreInterface = 215;
            constexpr uint32_t IndexInterface = 216;
            constexpr uint32_t RecordInterface = 218;
            constexpr uint32_t CursorInterface = 219;
            constexpr uint32_t CursorWithValueInterface = 220;
            constexpr uint32_t WorkerGlobalScopeInterface = 241;

            constexpr uint8_t RequestTargetKind = 11;
            constexpr uint8_t DatabaseTargetKind = 12;
            constexpr uint8_t TransactionTargetKind = 13;

            constexpr uint8_t PlainEventKind = 0;
            constexpr uint8_t VersionChangeEventKind = 19;

            const uint8_t StoreClassTag = 0;
            const uint8_t IndexClassTag = 0;
            const uint8_t CursorClassTag = 0;
            const uint8_t FactoryClassTag = 0;
            const uint8_t RecordClassTag = 0;

            constexpr double MaxGeneratorKey = 9007199254740992.0;
            constexpr uint64_t MaxGeneratorNumber = 9007199254740992ull;

            enum RequestKindValue : uint8_t
            {
                PlainRequest = 0,
                OpenRequest = 1,
                DeleteRequest = 2,
            };

            enum TransactionState : uint8_t
            {
                Active = 0,
                Inactive = 1,
                Committing = 2,
                Finished = 3,
            };

            enum CursorDirection : uint32_t
            {
                Next = 0,
                NextUnique = 1,
                Prev = 2,
                PrevUnique = 3,
            };
            const char* const DirectionNames[4] = {"next", "nextunique", "prev", "prevunique"};

            enum ItemKind : uint32_t
            {
                Keys = 0,
                Values = 1,
                Records = 2,
            };

            const char* const ModeNames[3] = {"readonly", "readwrite", "versionchange"};
            const char* const DurabilityNames[3] = {"default", "strict", "relaxed"};

            struct Outcome
            {
                bool failed = false;
                Value value;
            };

            Outcome SucceededOutcome(const Value& value)
            {
                Outcome outcome;
                outcome.value = value;
                return outcome;
            }

            Outcome FailedOutcome(javascript::Runtime* runtime, core::StringView name, core::StringView message)
            {
                Outcome outcome;
                outcome.failed = true;
                outcome.value = NewDOMException(runtime, name, message);
                return outcome;
            }

            using Operation = core::Function<Outcome()>;

            template <typename T>
            T* CellAs(const javascript::CellRef& cell) noexcept
            {
                return static_cast<T*>(static_cast<javascript::Object*>(cell.Get()));
            }

            void VisitValue(javascript::Visitor& visitor, const Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            void VisitRef(javascript::Visitor& visitor, const javascript::CellRef& cell)
            {
                if (cell)
                    visitor.VisitCell(cell.Get());
            }

            bool SameUnits(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept
            {
                if (a.Count() != b.Count())
                    return false;
                for (uint64_t i = 0; i < a.Count(); ++i)
                    if (a[i] != b[i])
                        return false;
                return true;
            }

            storage::DatabaseText TextOf(javascript::Runtime* runtime, const Value& value)
            {
                const javascript::StringRef text = javascript::ToString(runtime, value);
                return storage::DatabaseText(text->Data(), text->Length());
            }

            bool ContainsId(const core::Array<uint64_t>& ids, uint64_t id) noexcept
            {
                for (uint64_t each : ids)
                    if (each == id)
                        return true;
                return false;
            }

            void RemoveId(core::Array<uint64_t>& ids, uint64_t id)
            {
                for (uint64_t i = 0; i < ids.Count(); ++i)
                    if (ids[i] == id)
                    {
                        ids.RemoveAt(i);
                        return;
                    }
            }

            void RemoveCell(core::Array<javascript::CellRef>& list, const javascript::Cell* cell)
            {
                for (uint64_t i = 0; i < list.Count(); ++i)
                    if (list[i].Get() == cell)
                    {
                        list.RemoveAt(i);
                        return;
                    }
            }

            // ---- script objects

            class HandlerTargetObject : public EventTargetObject
            {
            public:
                HandlerTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), kind)
                {
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    for (const Value& handler : handlers)
                        VisitValue(visitor, handler);
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    for (Value& handler : handlers)
                        handler = Value();
                }

                void SetHandler(uint32_t slot, const Value& value) { handlers[slot] = value; }

                // The window of the realm the object was made in; null once it has gone.
                ScriptWindow* Window() const noexcept
                {
                    return realm ? ScriptEngine::WindowOfRealm(realm.As<javascript::Realm>()) : nullptr;
                }

                Value handlers[4];
            };

            class TransactionObject;
            class DatabaseObject;

            class RequestObject final : public HandlerTargetObject
            {
            public:
                RequestObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t requestKind)
                    : HandlerTargetObject(runtime, prototype, RequestTargetKind), kind(requestKind)
                {
                }

                core::StringView ClassName() override { return kind != PlainRequest ? "IDBOpenDBRequest" : "IDBRequest"; }
                javascript::Object* GetParentTarget() override
                {
                    return kind == PlainRequest ? static_cast<javascript::Object*>(transaction.Get()) : nullptr;
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    HandlerTargetObject::Trace(visitor);
                    VisitValue(visitor, source);
                    VisitValue(visitor, result);
                    VisitValue(visitor, error);
                    VisitRef(visitor, transaction);
                    VisitRef(visitor, connection);
                    VisitRef(visitor, upgradeTransaction);
                }

                void Clear() noexcept override
                {
                    HandlerTargetObject::Clear();
                    source = Value();
                    result = Value();
                    error = Value();
                    transaction.Reset();
                    connection.Reset();
                    upgradeTransaction.Reset();
                    operation = Operation();
                }

                uint8_t kind = PlainRequest;
                Value source;
                javascript::CellRef transaction;
                bool processed = false;
                bool done = false;
                Value result;
                Value error = Value::Null();
                Operation operation;
                bool internal = false;
                storage::DatabaseText name;
                core::Optional<uint64_t> requestedVersion;
                core::String site;
                core::String origin;
                uint64_t pendingId = 0;
                uint8_t openState = 0;
                uint64_t databaseId = 0;
                uint64_t oldVersion = 0;
                core::Optional<uint64_t> newVersion;
                core::Array<uint64_t> waitFor;
                javascript::CellRef connection;
                javascript::CellRef upgradeTransaction;
            };

            class DatabaseObject final : public HandlerTargetObject
            {
            public:
                DatabaseObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : HandlerTargetObject(runtime, prototype, DatabaseTargetKind)
                {
                }

                core::StringView ClassName() override { return "IDBDatabase"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    HandlerTargetObject::Trace(visitor);
                    VisitRef(visitor, upgradeTransaction);
                }

                void Clear() noexcept override
                {
                    HandlerTargetObject::Clear();
                    upgradeTransaction.Reset();
                }

                uint64_t id = 0;
                uint64_t databaseId = 0;
                core::String site;
                core::String origin;
                storage::DatabaseText name;
                uint64_t version = 0;
                core::Array<uint64_t> storeIds;
                bool closePending = false;
                bool removed = false;
                bool noticeQueued = false;
                javascript::CellRef upgradeTransaction;
            };

            class TransactionObject final : public HandlerTargetObject
            {
            public:
                TransactionObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : HandlerTargetObject(runtime, prototype, TransactionTargetKind)
                {
                }

                core::StringView ClassName() override { return "IDBTransaction"; }
                javascript::Object* GetParentTarget() override { return static_cast<javascript::Object*>(connection.Get()); }

                void Trace(javascript::Visitor& visitor) override
                {
                    HandlerTargetObject::Trace(visitor);
                    VisitRef(visitor, connection);
                    for (const javascript::CellRef& request : requests)
                        VisitRef(visitor, request);
                    VisitValue(visitor, error);
                    for (const javascript::CellRef& handle : storeHandles)
                        VisitRef(visitor, handle);
                    VisitRef(visitor, openRequest);
                }

                void Clear() noexcept override
                {
                    HandlerTargetObject::Clear();
                    connection.Reset();
                    requests.Clear();
                    error = Value();
                    storeHandles.Clear();
                    openRequest.Reset();
                }

                DatabaseObject* Connection() const noexcept { return CellAs<DatabaseObject>(connection); }

                javascript::CellRef connection;
                uint64_t id = 0;
                uint8_t mode = 0;
                core::String durability = core::String("default");
                core::Array<uint64_t> scope;
                uint8_t state = Active;
                bool started = false;
                bool deactivateAtCheckpoint = false;
                bool processingQueued = false;
                bool commitQueued = false;
                bool aborted = false;
                // Set while a processing task runs the queue; moreToRun says a request is waiting.
                bool draining = false;
                bool moreToRun = false;
                core::Array<javascript::CellRef> requests;
                Value error = Value::Null();
                core::Array<javascript::CellRef> storeHandles;
                javascript::CellRef openRequest;
                uint64_t oldVersion = 0;
                core::Array<uint64_t> createdStores;
                core::Array<uint64_t> createdIndexes;
            };

            class IndexObject;

            class StoreObject final : public javascript::Object
            {
            public:
                StoreObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&StoreClassTag));
                }

                core::StringView ClassName() override { return "IDBObjectStore"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    VisitRef(visitor, transaction);
                    for (const javascript::CellRef& index : indexObjects)
                        VisitRef(visitor, index);
                    VisitValue(visitor, cachedKeyPath);
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    transaction.Reset();
                    indexObjects.Clear();
                    cachedKeyPath = Value();
                }

                TransactionObject* Transaction() const noexcept { return CellAs<TransactionObject>(transaction); }

                javascript::CellRef transaction;
                uint64_t storeId = 0;
                storage::DatabaseText name;
                core::Array<uint64_t> indexSet;
                core::Array<javascript::CellRef> indexObjects;
                storage::KeyPath keyPath;
                bool autoIncrement = false;
                Value cachedKeyPath;
            };

            class IndexObject final : public javascript::Object
            {
            public:
                IndexObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&IndexClassTag));
                }

                core::StringView ClassName() override { return "IDBIndex"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    VisitRef(visitor, storeHandle);
                    VisitValue(visitor, cachedKeyPath);
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    storeHandle.Reset();
                    cachedKeyPath = Value();
                }

                StoreObject* Store() const noexcept { return CellAs<StoreObject>(storeHandle); }

                javascript::CellRef storeHandle;
                uint64_t indexId = 0;
                storage::DatabaseText name;
                storage::KeyPath keyPath;
                bool unique = false;
                bool multiEntry = false;
                Value cachedKeyPath;
            };

            class CursorObject final : public javascript::Object
            {
            public:
                CursorObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&CursorClassTag));
                }

                core::StringView ClassName() override { return keyOnly ? "IDBCursor" : "IDBCursorWithValue"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    VisitValue(visitor, source);
                    VisitRef(visitor, transaction);
                    VisitRef(visitor, effectiveStore);
                    VisitValue(visitor, keyValue);
                    VisitValue(visitor, primaryKeyValue);
                    VisitValue(visitor, value);
                    VisitRef(visitor, request);
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    source = Value();
                    transaction.Reset();
                    effectiveStore.Reset();
                    keyValue = Value();
                    primaryKeyValue = Value();
                    value = Value();
                    request.Reset();
                }

                TransactionObject* Transaction() const noexcept { return CellAs<TransactionObject>(transaction); }
                StoreObject* Store() const noexcept { return CellAs<StoreObject>(effectiveStore); }
                RequestObject* Request() const noexcept { return CellAs<RequestObject>(request); }

                Value source;
                javascript::CellRef transaction;
                javascript::CellRef effectiveStore;
                uint64_t indexId = 0;
                bool isIndex = false;
                uint32_t direction = Next;
                storage::KeyRange range;
                core::Optional<storage::DatabaseKey> position;
                core::Optional<storage::DatabaseKey> storePosition;
                core::Optional<storage::DatabaseKey> key;
                core::Optional<storage::DatabaseKey> effectiveKey;
                Value keyValue;
                Value primaryKeyValue;
                Value value;
                bool gotValue = false;
                bool keyOnly = false;
                javascript::CellRef request;
            };

            class FactoryObject final : public javascript::Object
            {
            public:
                FactoryObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&FactoryClassTag));
                }

                core::StringView ClassName() override { return "IDBFactory"; }
            };

            class RecordObject final : public javascript::Object
            {
            public:
                RecordObject(javascript::Runtime* runtime, javascript::Object* prototype, const Value& recordKey,
                             const Value& recordPrimaryKey, const Value& recordValue)
                    : javascript::Object(runtime, prototype), key(recordKey), primaryKey(recordPrimaryKey), value(recordValue)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&RecordClassTag));
                }

                core::StringView ClassName() override { return "IDBRecord"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    VisitValue(visitor, key);
                    VisitValue(visitor, primaryKey);
                    VisitValue(visitor, value);
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    key = Value();
                    primaryKey = Value();
                    value = Value();
                }

                Value key;
                Value primaryKey;
                Value value;
            };

            // The IndexedDB event target of that kind behind the value, or null.
            HandlerTargetObject* TargetOfKind(const Value& value, uint8_t kind) noexcept
            {
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(object);
                if (target == nullptr || target->targetKind != kind)
                    return nullptr;
                return static_cast<HandlerTargetObject*>(target);
            }

            template <typename T>
            T* HostOfTag(const Value& value, const uint8_t* tag) noexcept
            {
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr || object->Extension() != tag)
                    return nullptr;
                return static_cast<T*>(object);
            }

            RequestObject* UnwrapRequest(const javascript::CallContext& context)
            {
                HandlerTargetObject* target = TargetOfKind(*context.thisValue, RequestTargetKind);
                if (target == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<RequestObject*>(target);
            }

            DatabaseObject* UnwrapDatabase(const javascript::CallContext& context)
            {
                HandlerTargetObject* target = TargetOfKind(*context.thisValue, DatabaseTargetKind);
                if (target == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<DatabaseObject*>(target);
            }

            TransactionObject* UnwrapTransaction(const javascript::CallContext& context)
            {
                HandlerTargetObject* target = TargetOfKind(*context.thisValue, TransactionTargetKind);
                if (target == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<TransactionObject*>(target);
            }

            StoreObject* UnwrapStore(const javascript::CallContext& context)
            {
                StoreObject* store = HostOfTag<StoreObject>(*context.thisValue, &StoreClassTag);
                if (store == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return store;
            }

            IndexObject* UnwrapIndex(const javascript::CallContext& context)
            {
                IndexObject* index = HostOfTag<IndexObject>(*context.thisValue, &IndexClassTag);
                if (index == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return index;
            }

            CursorObject* UnwrapCursor(const javascript::CallContext& context)
            {
                CursorObject* cursor = HostOfTag<CursorObject>(*context.thisValue, &CursorClassTag);
                if (cursor == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return cursor;
            }

            RecordObject* UnwrapRecord(const javascript::CallContext& context)
            {
                RecordObject* record = HostOfTag<RecordObject>(*context.thisValue, &RecordClassTag);
                if (record == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return record;
            }

            javascript::Object* PrototypeOf(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                ScriptWindow* window = CurrentWindowOf(runtime);
                return window != nullptr ? InterfacePrototype(*window, id) : nullptr;
            }

        }
    }
}

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            // How long a state that waits on other engines sleeps before it looks at the shed again.
            constexpr double CrossEngineRetryMs = 8.0;

            ScriptWindow* FirstWindow(ScriptEngine& engine) noexcept
            {
                for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                    if (window->realm && !window->closed && !window->forgotten)
                        return window.Get();
                for (const core::Ptr<ScriptWindow>& window : engine.WorkerWindows())
                    if (window->realm)
                        return window.Get();
                return nullptr;
            }

            javascript::Runtime* RuntimeOf(IndexedDB& state) noexcept { return state.engine.GetRuntime(); }

            // Fires a plain trusted Event; true when a listener threw. canceled receives whether a
            // listener cancelled it.
            bool FireEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type, bool bubbles,
                           bool cancelable, bool* canceled = nullptr)
            {
                ScriptWindow* window = target->Window();
                if (window == nullptr || engine.GetRuntime() == nullptr)
                    return false;
                javascript::Runtime* runtime = engine.GetRuntime();
                javascript::RealmScope scope(runtime, target->realm.As<javascript::Realm>());
                const Value event = engine.MakeEventObject(*window, PlainEventKind, type, bubbles, cancelable);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return false;
                record->record.isTrusted = true;
                const bool notCanceled = engine.DispatchEvent(target, record);
                if (canceled != nullptr)
                    *canceled = !notCanceled;
                return record->record.listenerThrew;
            }

            bool FireVersionChangeEvent(ScriptEngine& engine, HandlerTargetObject* target, core::StringView type,
                                        uint64_t oldVersion, const core::Optional<uint64_t>& newVersion)
            {
                ScriptWindow* window = target->Window();
                if (window == nullptr || engine.GetRuntime() == nullptr)
                    return false;
                javascript::Runtime* runtime = engine.GetRuntime();
                javascript::RealmScope scope(runtime, target->realm.As<javascript::Realm>());
                const Value event = engine.MakeEventObject(*window, VersionChangeEventKind, type, false, false);
                EventObject* record = AsEventObject(event);
                if (record == nullptr)
                    return false;
                record->record.isTrusted = true;
                record->record.oldVersion = static_cast<double>(oldVersion);
                record->record.newVersion =
                    newVersion ? Value::Number(static_cast<double>(*newVersion)) : Value::Null();
                engine.DispatchEvent(target, record);
                return record->record.listenerThrew;
            }

            storage::StoreTransaction* FindStoreTransaction(storage::DatabaseShed& shed, uint64_t id) noexcept
            {
                for (core::Ptr<storage::StoreTransaction>& record : shed.transactions)
                    if (record->id == id)
                        return record.Get();
                return nullptr;
            }

            void RemoveStoreTransaction(storage::DatabaseShed& shed, uint64_t id)
            {
                for (uint64_t i = 0; i < shed.transactions.Count(); ++i)
                    if (shed.transactions[i]->id == id)
                    {
                        shed.transactions.RemoveAt(i);
                        return;
                    }
            }

            storage::StoreConnection* FindStoreConnection(storage::DatabaseShed& shed, uint64_t id) noexcept
            {
                for (core::Ptr<storage::StoreConnection>& record : shed.connections)
                    if (record->id == id)
                        return record.Get();
                return nullptr;
            }

            void RemovePendingOpen(storage::DatabaseShed& shed, uint64_t id)
            {
                for (uint64_t i = 0; i < shed.pendingOpens.Count(); ++i)
                    if (shed.pendingOpens[i].id == id)
                    {
                        shed.pendingOpens.RemoveAt(i);
                        return;
                    }
            }

            void QueueProcessing(IndexedDB& state, TransactionObject* transaction);
            void DrainRequests(IndexedDB& state, TransactionObject* transaction);
            void Commit(IndexedDB& state, TransactionObject* transaction);
            void Abort(IndexedDB& state, TransactionObject* transaction, const Value& error, bool quiet);

            void QueueOnWindowOf(IndexedDB& state, HandlerTargetObject* target, core::Function<void()> work)
            {
                if (ScriptWindow* window = target->Window())
                    state.engine.QueueTask(window, static_cast<core::Function<void()>&&>(work));
            }

            void FireSuccess(IndexedDB& state, RequestObject* request)
            {
                TransactionObject* transaction = CellAs<TransactionObject>(request->transaction);
                const javascript::CellRef held(transaction);
                if (transaction->state == Inactive)
                    transaction->state = Active;
                const bool threw = FireEvent(state.engine, request, "success", false, false);
                if (transaction->state != Active)
                    return;
                transaction->state = Inactive;
                if (threw)
                {
                    if (transaction->Window() != nullptr)
                        Abort(state, transaction,
                              NewDOMException(RuntimeOf(state), "AbortError", "A listener of a success event threw."), false);
                    return;
                }
                if (transaction->requests.IsEmpty())
                    Commit(state, transaction);
            }

            void FireError(IndexedDB& state, RequestObject* request)
            {
                TransactionObject* transaction = CellAs<TransactionObject>(request->transaction);
                const javascript::CellRef held(transaction);
                if (transaction->state == Inactive)
                    transaction->state = Active;
                bool canceled = false;
                const bool threw = FireEvent(state.engine, request, "error", true, true, &canceled);
                if (transaction->state != Active)
                    return;
                transaction->state = Inactive;
                if (threw)
                {
                    if (transaction->Window() != nullptr)
                        Abort(state, transaction,
                              NewDOMException(RuntimeOf(state), "AbortError", "A listener of an error event threw."), false);
                    return;
                }
                if (!canceled)
                {
                    Abort(state, transaction, request->error, false);
                    return;
                }
                if (transaction->requests.IsEmpty())
                    Commit(state, transaction);
            }

            void RunNextRequest(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->state == Finished || !transaction->started || transaction->requests.IsEmpty())
                {
                    QueueProcessing(state, transaction);
                    return;
                }
                const javascript::CellRef requestRef = transaction->requests[0];
                RequestObject* request = CellAs<RequestObject>(requestRef);
                Outcome outcome;
                if (request->operation)
                {
                    Operation operation(static_cast<Operation&&>(request->operation));
                    request->operation = Operation();
                    try
                    {
                        outcome = operation();
                    }
                    catch (const javascript::ThrownValue& thrown)
                    {
                        outcome.failed = true;
                        outcome.value = thrown.GetValue();
                    }
                }
                if (transaction->state == Finished)
                    return;
                if (outcome.failed && transaction->state == Committing)
                {
                    Abort(state, transaction, outcome.value, false);
                    return;
                }
                RemoveCell(transaction->requests, request);
                request->processed = true;
                if (request->internal)
                {
                    if (outcome.failed)
                        Abort(state, transaction, outcome.value, false);
                    else
                        QueueProcessing(state, transaction);
                    return;
                }
                request->done = true;
                if (!outcome.failed)
                {
                    request->result = outcome.value;
                    request->error = Value::Null();
                    FireSuccess(state, request);
                }
                else
                {
                    request->result = Value();
                    request->error = outcome.value;
                    FireError(state, request);
                }
                QueueProcessing(state, transaction);
            }

            // The body of a processing task: the transaction's requests one after another, each
            // with its events and microtasks done before the next starts. A turn of the event loop
            // takes only the tasks due at its start, so a task per request would give a long queue
            // one request per frame; a bounded run of them per task keeps other tasks moving.
            void DrainRequests(IndexedDB& state, TransactionObject* transaction)
            {
                constexpr uint32_t MostPerTask = 256;
                const uint64_t start = core::Clock::Now();
                const uint64_t budget = core::Clock::Frequency / 100;
                struct Draining
                {
                    TransactionObject* transaction;
                    ~Draining() { transaction->draining = false; }
                } draining{transaction};
                transaction->draining = true;
                for (uint32_t run = 0;; ++run)
                {
                    transaction->moreToRun = false;
                    RunNextRequest(state, transaction);
                    if (!transaction->moreToRun)
                        return;
                    if (run + 1 >= MostPerTask || core::Clock::Now() - start > budget)
                        break;
                }
                transaction->draining = false;
                QueueProcessing(state, transaction);
            }

            void QueueProcessing(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->state == Finished || !transaction->started)
                    return;
                if (transaction->requests.IsEmpty())
                {
                    if (transaction->state == Inactive || transaction->state == Committing)
                        Commit(state, transaction);
                    return;
                }
                if (transaction->draining)
                {
                    transaction->moreToRun = true;
                    return;
                }
                if (transaction->processingQueued || transaction->Window() == nullptr)
                    return;
                transaction->processingQueued = true;
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                QueueOnWindowOf(state, transaction, [engine, held]() {
                    TransactionObject* target = CellAs<TransactionObject>(held);
                    target->processingQueued = false;
                    if (engine->indexedDB)
                        DrainRequests(*engine->indexedDB, target);
                });
            }

            void FinishCommit(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->state == Finished)
                    return;
                if (!transaction->requests.IsEmpty())
                {
                    QueueProcessing(state, transaction);
                    return;
                }
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::StoreTransaction* record = FindStoreTransaction(*state.store, transaction->id))
                        if (record->mode != storage::StoreTransaction::ReadOnly)
                            ++state.store->changeCount;
                    RemoveStoreTransaction(*state.store, transaction->id);
                }
                const javascript::CellRef held(transaction);
                DatabaseObject* connection = transaction->Connection();
                if (transaction->mode == storage::StoreTransaction::VersionChange && connection != nullptr)
                    connection->upgradeTransaction.Reset();
                transaction->state = Finished;
                RemoveCell(state.transactions, transaction);
                FireEvent(state.engine, transaction, "complete", false, false);
                if (transaction->mode == storage::StoreTransaction::VersionChange && transaction->openRequest)
                    CellAs<RequestObject>(transaction->openRequest)->transaction.Reset();
                state.ScheduleWork();
            }

            void Commit(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->state == Finished)
                    return;
                transaction->state = Committing;
                if (!transaction->requests.IsEmpty() || transaction->commitQueued || !transaction->started ||
                    transaction->Window() == nullptr)
                    return;
                transaction->commitQueued = true;
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                QueueOnWindowOf(state, transaction, [engine, held]() {
                    TransactionObject* target = CellAs<TransactionObject>(held);
                    target->commitQueued = false;
                    if (engine->indexedDB)
                        FinishCommit(*engine->indexedDB, target);
                });
            }

            void RevertUpgradeMetadata(IndexedDB& state, TransactionObject* transaction)
            {
                DatabaseObject* connection = transaction->Connection();
                if (connection == nullptr)
                    return;
                connection->version = transaction->oldVersion;
                connection->storeIds.Clear();
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                if (database != nullptr)
                    for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                        connection->storeIds.PushBack(store->id);
                for (const javascript::CellRef& handleRef : transaction->storeHandles)
                {
                    StoreObject* handle = CellAs<StoreObject>(handleRef);
                    storage::ObjectStore* store = database != nullptr ? database->FindStore(handle->storeId) : nullptr;
                    if (store != nullptr && !ContainsId(transaction->createdStores, store->id))
                        handle->name = store->name;
                    handle->indexSet.Clear();
                    if (store == nullptr)
                        continue;
                    for (const core::Ptr<storage::Index>& index : store->indexes)
                        handle->indexSet.PushBack(index->id);
                    for (const javascript::CellRef& indexRef : handle->indexObjects)
                    {
                        IndexObject* indexHandle = CellAs<IndexObject>(indexRef);
                        storage::Index* index = store->FindIndex(indexHandle->indexId);
                        if (index != nullptr && !ContainsId(transaction->createdIndexes, index->id))
                            indexHandle->name = index->name;
                    }
                }
            }

            void FailAbortedRequest(ScriptEngine& engine, RequestObject* request)
            {
                request->done = true;
                request->result = Value();
                if (request->Window() == nullptr || engine.GetRuntime() == nullptr)
                    return;
                {
                    javascript::RealmScope scope(engine.GetRuntime(), request->realm.As<javascript::Realm>());
                    request->error = NewDOMException(engine.GetRuntime(), "AbortError",
                                                     "The transaction was aborted, so the request cannot be fulfilled.");
                }
                FireEvent(engine, request, "error", true, true);
            }

            void FireAbort(IndexedDB& state, TransactionObject* transaction)
            {
                const bool upgrade = transaction->mode == storage::StoreTransaction::VersionChange;
                if (upgrade)
                    if (DatabaseObject* connection = transaction->Connection())
                        connection->upgradeTransaction.Reset();
                FireEvent(state.engine, transaction, "abort", true, false);
                if (upgrade && transaction->openRequest)
                {
                    RequestObject* open = CellAs<RequestObject>(transaction->openRequest);
                    open->transaction.Reset();
                    open->result = Value();
                    open->processed = false;
                    open->done = false;
                }
                state.ScheduleWork();
            }

            void Abort(IndexedDB& state, TransactionObject* transaction, const Value& error, bool quiet)
            {
                if (transaction->state == Finished)
                    return;
                const javascript::CellRef held(transaction);
                transaction->aborted = true;
                const bool upgrade = transaction->mode == storage::StoreTransaction::VersionChange;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::StoreTransaction* record = FindStoreTransaction(*state.store, transaction->id))
                    {
                        if (record->mode == storage::StoreTransaction::VersionChange && record->snapshot)
                            state.store->ReplaceDatabase(static_cast<core::Ptr<storage::Database>&&>(record->snapshot));
                        else if (!record->undo.IsEmpty())
                        {
                            if (storage::Database* database = state.store->FindDatabaseById(record->databaseId))
                                database->Rollback(record->undo);
                            ++state.store->changeCount;
                        }
                        RemoveStoreTransaction(*state.store, transaction->id);
                    }
                }
                if (upgrade)
                    RevertUpgradeMetadata(state, transaction);
                transaction->state = Finished;
                transaction->error = error;
                core::Array<javascript::CellRef> taken(static_cast<core::Array<javascript::CellRef>&&>(transaction->requests));
                transaction->requests.Clear();
                for (const javascript::CellRef& requestRef : taken)
                {
                    RequestObject* request = CellAs<RequestObject>(requestRef);
                    request->processed = true;
                    request->operation = Operation();
                }
                RemoveCell(state.transactions, transaction);
                if (!quiet && transaction->Window() != nullptr)
                {
                    ScriptEngine* engine = &state.engine;
                    for (const javascript::CellRef& requestRef : taken)
                    {
                        if (CellAs<RequestObject>(requestRef)->internal)
                            continue;
                        QueueOnWindowOf(state, transaction, [engine, requestRef]() {
                            FailAbortedRequest(*engine, CellAs<RequestObject>(requestRef));
                        });
                    }
                    QueueOnWindowOf(state, transaction, [engine, held]() {
                        if (engine->indexedDB)
                            FireAbort(*engine->indexedDB, CellAs<TransactionObject>(held));
                    });
                    state.ScheduleWork();
                }
                else if (upgrade)
                {
                    if (DatabaseObject* connection = transaction->Connection())
                        connection->upgradeTransaction.Reset();
                }
            }

            void TryStartTransaction(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->state == Finished)
                    return;
                if (transaction->started)
                {
                    QueueProcessing(state, transaction);
                    return;
                }
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::StoreTransaction* own = FindStoreTransaction(*state.store, transaction->id);
                    if (own == nullptr)
                        return;
                    for (const core::Ptr<storage::StoreTransaction>& other : state.store->transactions)
                    {
                        if (other->id >= own->id || other->databaseId != own->databaseId)
                            continue;
                        bool overlap = false;
                        for (uint64_t id : own->scope)
                            overlap = overlap || ContainsId(other->scope, id);
                        bool waits = false;
                        if (own->mode == storage::StoreTransaction::VersionChange)
                            waits = true;
                        else if (other->mode == storage::StoreTransaction::VersionChange)
                            waits = true;
                        else if (own->mode == storage::StoreTransaction::ReadWrite)
                            waits = overlap;
                        else
                            waits = other->mode == storage::StoreTransaction::ReadWrite && overlap;
                        if (waits)
                            return;
                    }
                    own->started = 1;
                }
                transaction->started = true;
                QueueProcessing(state, transaction);
            }

            void CloseConnection(IndexedDB& state, DatabaseObject* connection, bool forced, bool quiet)
            {
                connection->closePending = true;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                        record->closePending = 1;
                }
                if (forced)
                {
                    core::Array<javascript::CellRef> copy(state.transactions);
                    for (const javascript::CellRef& ref : copy)
                    {
                        TransactionObject* transaction = CellAs<TransactionObject>(ref);
                        if (transaction->Connection() != connection)
                            continue;
                        Value error;
                        if (transaction->Window() != nullptr && !quiet)
                        {
                            javascript::RealmScope scope(RuntimeOf(state), transaction->realm.As<javascript::Realm>());
                            error = NewDOMException(RuntimeOf(state), "AbortError", "The connection was closed.");
                        }
                        Abort(state, transaction, error, quiet);
                    }
                }
                state.ScheduleWork();
            }

            void ReapConnections(IndexedDB& state)
            {
                core::Array<javascript::CellRef> copy(state.connections);
                for (const javascript::CellRef& ref : copy)
                {
                    DatabaseObject* connection = CellAs<DatabaseObject>(ref);
                    if (!connection->removed)
                    {
                        if (!connection->closePending)
                            continue;
                        bool busy = false;
                        for (const javascript::CellRef& transactionRef : state.transactions)
                        {
                            TransactionObject* transaction = CellAs<TransactionObject>(transactionRef);
                            busy = busy || (transaction->Connection() == connection && transaction->state != Finished);
                        }
                        if (busy)
                            continue;
                    }
                    connection->removed = true;
                    {
                        core::SRWLockGuard guard(state.store->lock);
                        for (uint64_t i = 0; i < state.store->connections.Count(); ++i)
                            if (state.store->connections[i]->id == connection->id)
                            {
                                state.store->connections.RemoveAt(i);
                                break;
                            }
                    }
                    RemoveCell(state.connections, connection);
                }
            }

            void FireVersionChange(IndexedDB& state, DatabaseObject* connection, uint64_t oldVersion,
                                   const core::Optional<uint64_t>& newVersion)
            {
                connection->noticeQueued = false;
                if (!connection->removed)
                    FireVersionChangeEvent(state.engine, connection, "versionchange", oldVersion, newVersion);
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                        record->noticePending = 0;
                }
                state.DoWork();
            }

            void DeliverNotices(IndexedDB& state)
            {
                struct Notice
                {
                    uint64_t id;
                    uint64_t oldVersion;
                    core::Optional<uint64_t> newVersion;
                };
                core::Array<Notice> notices;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    for (const core::Ptr<storage::StoreConnection>& record : state.store->connections)
                        if (record->engine == &state.engine && record->noticePending)
                            notices.PushBack(Notice{record->id, record->oldVersion, record->newVersion});
                }
                for (const Notice& notice : notices)
                {
                    DatabaseObject* connection = nullptr;
                    for (const javascript::CellRef& ref : state.connections)
                        if (CellAs<DatabaseObject>(ref)->id == notice.id)
                            connection = CellAs<DatabaseObject>(ref);
                    if (connection == nullptr || connection->Window() == nullptr)
                    {
                        core::SRWLockGuard guard(state.store->lock);
                        if (storage::StoreConnection* record = FindStoreConnection(*state.store, notice.id))
                            record->noticePending = 0;
                        continue;
                    }
                    if (connection->noticeQueued)
                        continue;
                    connection->noticeQueued = true;
                    ScriptEngine* engine = &state.engine;
                    const javascript::CellRef held(connection);
                    const uint64_t oldVersion = notice.oldVersion;
                    const core::Optional<uint64_t> newVersion = notice.newVersion;
                    QueueOnWindowOf(state, connection, [engine, held, oldVersion, newVersion]() {
                        if (engine->indexedDB)
                            FireVersionChange(*engine->indexedDB, CellAs<DatabaseObject>(held), oldVersion, newVersion);
                    });
                }
            }

            javascript::CellRef MakeConnection(IndexedDB& state, RequestObject* request)
            {
                javascript::Runtime* runtime = RuntimeOf(state);
                javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
                ScriptWindow* window = request->Window();
                auto* connection = runtime->GetHeap().NewCell<DatabaseObject>(
                    runtime, window != nullptr ? InterfacePrototype(*window, DatabaseInterface) : nullptr);
                const javascript::CellRef held(connection);
                {
                    core::SRWLockGuard guard(state.store->lock);
                    core::Ptr<storage::StoreConnection> record = core::MakePtr<storage::StoreConnection>();
                    record->id = state.store->nextId++;
                    record->databaseId = request->databaseId;
                    record->engine = &state.engine;
                    connection->id = record->id;
                    state.store->connections.PushBack(static_cast<core::Ptr<storage::StoreConnection>&&>(record));
                    connection->databaseId = request->databaseId;
                    connection->site = request->site;
                    connection->origin = request->origin;
                    connection->name = request->name;
                    if (storage::Database* database = state.store->FindDatabaseById(request->databaseId))
                    {
                        connection->version = database->version;
                        for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                            if (!store->deleted)
                                connection->storeIds.PushBack(store->id);
                    }
                }
                state.connections.PushBack(held);
                return held;
            }

            void DeliverAnswer(IndexedDB& state, RequestObject* request, const Value& result, const core::String& errorName,
                               const core::String& errorMessage)
            {
                request->done = true;
                javascript::Runtime* runtime = RuntimeOf(state);
                if (!errorName.IsEmpty())
                {
                    request->result = Value();
                    {
                        javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
                        request->error = NewDOMException(runtime, errorName.View(), errorMessage.View());
                    }
                    FireEvent(state.engine, request, "error", true, true);
                    return;
                }
                request->result = result;
                request->error = Value::Null();
                if (request->kind == DeleteRequest)
                    FireVersionChangeEvent(state.engine, request, "success", request->oldVersion, core::Optional<uint64_t>());
                else
                    FireEvent(state.engine, request, "success", false, false);
            }

            void AnswerRequest(IndexedDB& state, RequestObject* request, const Value& result, core::StringView errorName,
                               core::StringView errorMessage)
            {
                const javascript::CellRef held(request);
                request->openState = 4;
                request->processed = true;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    RemovePendingOpen(*state.store, request->pendingId);
                }
                RemoveCell(state.openRequests, request);
                state.ScheduleWork();
                if (request->Window() == nullptr)
                    return;
                ScriptEngine* engine = &state.engine;
                QueueOnWindowOf(state, request,
                                [engine, held, result, name = core::String(errorName), message = core::String(errorMessage)]() {
                                    if (engine->indexedDB)
                                        DeliverAnswer(*engine->indexedDB, CellAs<RequestObject>(held), result, name, message);
                                });
            }

            void FireUpgradeNeeded(IndexedDB& state, RequestObject* request, TransactionObject* transaction,
                                   DatabaseObject* connection)
            {
                request->result = Value::FromCell(connection);
                request->transaction = javascript::CellRef(transaction);
                request->done = true;
                if (transaction->state != Finished)
                {
                    transaction->state = Active;
                    const bool threw =
                        FireVersionChangeEvent(state.engine, request, "upgradeneeded", request->oldVersion, request->newVersion);
                    if (transaction->state == Active)
                        transaction->state = Inactive;
                    if (threw && transaction->Window() != nullptr)
                    {
                        Value error;
                        {
                            javascript::RealmScope scope(RuntimeOf(state), transaction->realm.As<javascript::Realm>());
                            error = NewDOMException(RuntimeOf(state), "AbortError", "A listener of the upgradeneeded event threw.");
                        }
                        Abort(state, transaction, error, false);
                    }
                }
                state.ScheduleWork();
            }

            void StartUpgrade(IndexedDB& state, RequestObject* request)
            {
                if (request->Window() == nullptr)
                    return;
                const javascript::CellRef connectionRef = MakeConnection(state, request);
                DatabaseObject* connection = CellAs<DatabaseObject>(connectionRef);
                javascript::Runtime* runtime = RuntimeOf(state);
                TransactionObject* transaction;
                {
                    javascript::RealmScope scope(runtime, request->realm.As<javascript::Realm>());
                    transaction = runtime->GetHeap().NewCell<TransactionObject>(
                        runtime, InterfacePrototype(*request->Window(), TransactionInterface));
                }
                const javascript::CellRef transactionRef(transaction);
                const uint64_t newVersion = request->newVersion ? *request->newVersion : 1;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::Database* database = state.store->FindDatabaseById(request->databaseId);
                    core::Array<uint64_t> scope;
                    if (database != nullptr)
                        for (const core::Ptr<storage::ObjectStore>& store : database->stores)
                            scope.PushBack(store->id);
                    transaction->scope = scope;
                    storage::StoreTransaction& record =
                        state.store->AddTransaction(request->databaseId, connection->id, &state.engine,
                                                    storage::StoreTransaction::VersionChange,
                                                    static_cast<core::Array<uint64_t>&&>(scope));
                    if (database != nullptr)
                    {
                        record.snapshot = database->Clone();
                        transaction->oldVersion = database->version;
                        database->version = newVersion;
                    }
                    record.started = 1;
                    transaction->id = record.id;
                }
                transaction->connection = connectionRef;
                transaction->mode = storage::StoreTransaction::VersionChange;
                transaction->state = Inactive;
                transaction->started = true;
                transaction->openRequest = javascript::CellRef(request);
                connection->upgradeTransaction = transactionRef;
                connection->version = newVersion;
                state.transactions.PushBack(transactionRef);
                request->upgradeTransaction = transactionRef;
                request->connection = connectionRef;
                request->openState = 3;
                request->processed = true;
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef requestRef(request);
                QueueOnWindowOf(state, request, [engine, requestRef, transactionRef, connectionRef]() {
                    if (engine->indexedDB)
                        FireUpgradeNeeded(*engine->indexedDB, CellAs<RequestObject>(requestRef),
                                          CellAs<TransactionObject>(transactionRef), CellAs<DatabaseObject>(connectionRef));
                });
            }

            storage::StorageKey KeyOfRequest(const RequestObject* request)
            {
                storage::StorageKey key;
                key.site = request->site;
                key.origin = request->origin;
                return key;
            }

            void StepOpenRequest(IndexedDB& state, RequestObject* request)
            {
                const javascript::CellRef held(request);
                if (request->openState == 0)
                {
                    storage::DatabaseShed& shed = *state.store;
                    shed.lock.AcquireExclusive();
                    const storage::PendingOpen* own = nullptr;
                    bool waits = false;
                    for (const storage::PendingOpen& pending : shed.pendingOpens)
                    {
                        if (pending.id == request->pendingId)
                        {
                            own = &pending;
                            break;
                        }
                    }
                    if (own == nullptr)
                    {
                        shed.lock.ReleaseExclusive();
                        return;
                    }
                    for (const storage::PendingOpen& pending : shed.pendingOpens)
                    {
                        if (&pending == own)
                            break;
                        if (pending.keyText == own->keyText && SameUnits(pending.name, own->name))
                            waits = true;
                    }
                    if (waits)
                    {
                        shed.lock.ReleaseExclusive();
                        return;
                    }
                    const storage::StorageKey key = KeyOfRequest(request);
                    storage::Database* database = shed.FindDatabase(key, request->name.Data(), request->name.Count());
                    if (request->kind == DeleteRequest)
                    {
                        if (database == nullptr)
                        {
                            shed.lock.ReleaseExclusive();
                            request->oldVersion = 0;
                            AnswerRequest(state, request, Value(), core::StringView(), core::StringView());
                            return;
                        }
                        request->databaseId = database->id;
                        request->oldVersion = database->version;
                        request->newVersion.Reset();
                    }
                    else
                    {
                        uint64_t wanted = 1;
                        if (request->requestedVersion)
                        {
                            wanted = *request->requestedVersion;
                            if (database != nullptr && database->version > wanted)
                            {
                                shed.lock.ReleaseExclusive();
                                AnswerRequest(state, request, Value(), "VersionError",
                                              "The requested version is less than the existing version.");
                                return;
                            }
                        }
                        else if (database != nullptr)
                            wanted = database->version;
                        if (database == nullptr)
                            database = &shed.AddDatabase(key, request->name.Data(), request->name.Count());
                        request->databaseId = database->id;
                        request->oldVersion = database->version;
                        request->newVersion = wanted;
                        if (wanted <= database->version)
                        {
                            shed.lock.ReleaseExclusive();
                            const javascript::CellRef connection = MakeConnection(state, request);
                            AnswerRequest(state, request, Value::FromCell(connection.Get()), core::StringView(),
                                          core::StringView());
                            return;
                        }
                    }
                    for (core::Ptr<storage::StoreConnection>& record : shed.connections)
                    {
                        if (record->databaseId != request->databaseId)
                            continue;
                        request->waitFor.PushBack(record->id);
                        if (!record->closePending)
                        {
                            record->noticePending = 1;
                            record->oldVersion = request->oldVersion;
                            record->newVersion = request->newVersion;
                        }
                    }
                    request->openState = 1;
                    shed.lock.ReleaseExclusive();
                    state.ScheduleWork();
                    return;
                }
                if (request->openState == 1 || request->openState == 2)
                {
                    bool stillOpen = false;
                    bool noticePending = false;
                    {
                        core::SRWLockGuard guard(state.store->lock);
                        for (uint64_t id : request->waitFor)
                            if (storage::StoreConnection* record = FindStoreConnection(*state.store, id))
                            {
                                stillOpen = true;
                                noticePending = noticePending || record->noticePending != 0;
                            }
                    }
                    if (noticePending)
                        return;
                    if (!stillOpen)
                    {
                        if (request->kind == OpenRequest)
                        {
                            StartUpgrade(state, request);
                            return;
                        }
                        {
                            core::SRWLockGuard guard(state.store->lock);
                            state.store->RemoveDatabase(request->databaseId);
                            ++state.store->changeCount;
                        }
                        AnswerRequest(state, request, Value(), core::StringView(), core::StringView());
                        return;
                    }
                    if (request->openState == 1)
                    {
                        request->openState = 2;
                        if (request->Window() != nullptr)
                        {
                            ScriptEngine* engine = &state.engine;
                            QueueOnWindowOf(state, request, [engine, held]() {
                                RequestObject* target = CellAs<RequestObject>(held);
                                FireVersionChangeEvent(*engine, target, "blocked", target->oldVersion,
                                                       target->kind == DeleteRequest ? core::Optional<uint64_t>()
                                                                                      : target->newVersion);
                            });
                        }
                    }
                    return;
                }
                if (request->openState == 3)
                {
                    TransactionObject* upgrade = CellAs<TransactionObject>(request->upgradeTransaction);
                    if (upgrade == nullptr || upgrade->state != Finished)
                        return;
                    DatabaseObject* connection = CellAs<DatabaseObject>(request->connection);
                    if (upgrade->aborted)
                    {
                        connection->closePending = true;
                        {
                            core::SRWLockGuard guard(state.store->lock);
                            if (storage::StoreConnection* record = FindStoreConnection(*state.store, connection->id))
                                record->closePending = 1;
                        }
                        state.ScheduleWork();
                        AnswerRequest(state, request, Value(), "AbortError", "The upgrade transaction was aborted.");
                    }
                    else if (connection->closePending)
                        AnswerRequest(state, request, Value(), "AbortError",
                                      "The connection was closed before the upgrade finished.");
                    else
                        AnswerRequest(state, request, Value::FromCell(connection), core::StringView(), core::StringView());
                }
            }

            // Whether something of the state waits for another engine to move.
            bool WaitsOnOthers(IndexedDB& state) noexcept
            {
                for (const javascript::CellRef& ref : state.openRequests)
                    if (CellAs<RequestObject>(ref)->openState < 3)
                        return true;
                for (const javascript::CellRef& ref : state.transactions)
                    if (!CellAs<TransactionObject>(ref)->started)
                        return true;
                return false;
            }
        }
    }

    IndexedDB::IndexedDB(ScriptEngine& owner) noexcept : engine(owner) {}

    IndexedDB::~IndexedDB() = default;

    void IndexedDB::ScheduleWork()
    {
        using namespace indexeddb_engine;
        if (workQueued || store == nullptr)
            return;
        if (openRequests.IsEmpty() && connections.IsEmpty() && transactions.IsEmpty())
            return;
        ScriptWindow* window = FirstWindow(engine);
        if (window == nullptr)
            return;
        workQueued = true;
        workWindow = window;
        ScriptEngine* owner = &engine;
        engine.QueueTask(window, [owner]() {
            if (!owner->indexedDB)
                return;
            owner->indexedDB->workQueued = false;
            owner->indexedDB->workWindow = nullptr;
            owner->indexedDB->DoWork();
        });
    }

    void IndexedDB::DoWork()
    {
        using namespace indexeddb_engine;
        if (store == nullptr || (openRequests.IsEmpty() && connections.IsEmpty() && transactions.IsEmpty()))
            return;
        DeliverNotices(*this);
        ReapConnections(*this);
        {
            core::Array<javascript::CellRef> copy(openRequests);
            for (const javascript::CellRef& ref : copy)
                StepOpenRequest(*this, CellAs<RequestObject>(ref));
        }
        {
            core::Array<javascript::CellRef> copy(transactions);
            for (const javascript::CellRef& ref : copy)
                TryStartTransaction(*this, CellAs<TransactionObject>(ref));
        }
        ReapConnections(*this);
        // Other engines never signal this one: while it waits on them it looks again shortly.
        if (!retryQueued && WaitsOnOthers(*this))
            if (ScriptWindow* window = FirstWindow(engine))
            {
                retryQueued = true;
                ScriptEngine* owner = &engine;
                engine.QueueDelayedTask(window, CrossEngineRetryMs, [owner]() {
                    if (!owner->indexedDB)
                        return;
                    owner->indexedDB->retryQueued = false;
                    owner->indexedDB->DoWork();
                });
            }
    }

    void IndexedDB::ForgetWindow(ScriptWindow& window)
    {
        using namespace indexeddb_engine;
        if (workWindow == &window)
        {
            workQueued = false;
            workWindow = nullptr;
        }
        retryQueued = false;
        if (store == nullptr)
            return;
        const auto inWindow = [&window](HandlerTargetObject* target) {
            return !target->realm || ScriptEngine::WindowOfRealm(target->realm.As<javascript::Realm>()) == &window;
        };
        {
            core::Array<javascript::CellRef> copy(openRequests);
            for (const javascript::CellRef& ref : copy)
            {
                RequestObject* request = CellAs<RequestObject>(ref);
                if (!inWindow(request))
                    continue;
                {
                    core::SRWLockGuard guard(store->lock);
                    RemovePendingOpen(*store, request->pendingId);
                }
                RemoveCell(openRequests, request);
            }
        }
        {
            core::Array<javascript::CellRef> copy(connections);
            for (const javascript::CellRef& ref : copy)
            {
                DatabaseObject* connection = CellAs<DatabaseObject>(ref);
                if (inWindow(connection))
                    CloseConnection(*this, connection, true, true);
            }
        }
        ReapConnections(*this);
        ScheduleWork();
    }

    void ScriptEngine::IndexedDBDelete::operator()(IndexedDB* state) const noexcept { delete state; }

    IndexedDB& IndexedDBOf(ScriptEngine& engine)
    {
        if (!engine.indexedDB)
            engine.indexedDB = core::Ptr<IndexedDB, ScriptEngine::IndexedDBDelete>(new IndexedDB(engine));
        return *engine.indexedDB;
    }

    void IndexedDBAfterCheckpoint(ScriptEngine& engine)
    {
        using namespace indexeddb_engine;
        IndexedDB* state = engine.indexedDB.Get();
        if (state == nullptr || !state->deactivatePending)
            return;
        state->deactivatePending = false;
        for (const javascript::CellRef& ref : state->transactions)
        {
            TransactionObject* transaction = CellAs<TransactionObject>(ref);
            if (!transaction->deactivateAtCheckpoint)
                continue;
            transaction->deactivateAtCheckpoint = false;
            if (transaction->state == Active)
                transaction->state = Inactive;
        }
        state->ScheduleWork();
    }

    void IndexedDBTurn(ScriptEngine& engine)
    {
        if (IndexedDB* state = engine.indexedDB.Get())
            state->DoWork();
    }

    void ForgetIndexedDBWindow(ScriptEngine& engine, ScriptWindow& window)
    {
        if (IndexedDB* state = engine.indexedDB.Get())
            state->ForgetWindow(window);
    }

    void DropIndexedDB(ScriptEngine& engine)
    {
        using namespace indexeddb_engine;
        IndexedDB* state = engine.indexedDB.Get();
        if (state == nullptr)
            return;
        if (state->store != nullptr)
        {
            core::SRWLockGuard guard(state->store->lock);
            state->store->ForgetEngine(&engine);
        }
        state->openRequests.Clear();
        state->connections.Clear();
        state->transactions.Clear();
        state->workQueued = false;
        state->workWindow = nullptr;
        engine.indexedDB.Reset();
    }
}

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            // ---- operations

            constexpr const char* StoreDeletedMessage = "The object store has been deleted.";
            constexpr const char* NotReadableMessage = "A value of the database could not be read.";

            struct Located
            {
                storage::Database* database = nullptr;
                storage::ObjectStore* store = nullptr;
                storage::Index* index = nullptr;
            };

            // With the shed's lock held: the database, store and (for an id other than 0) index by id.
            bool Locate(storage::DatabaseShed& shed, uint64_t databaseId, uint64_t storeId, uint64_t indexId, Located& out)
            {
                out = Located();
                out.database = shed.FindDatabaseById(databaseId);
                if (out.database == nullptr)
                    return false;
                out.store = out.database->FindStore(storeId);
                if (out.store == nullptr)
                    return false;
                if (indexId == 0)
                    return true;
                out.index = out.store->FindIndex(indexId);
                return out.index != nullptr;
            }

            uint64_t DatabaseIdOf(TransactionObject* transaction) noexcept
            {
                DatabaseObject* connection = transaction->Connection();
                return connection != nullptr ? connection->databaseId : 0;
            }

            // The realm an operation makes its results in.
            javascript::CellRef OperationRealm(IndexedDB& state, TransactionObject* transaction)
            {
                if (transaction->Window() != nullptr)
                    return transaction->realm;
                return javascript::CellRef(RuntimeOf(state)->CurrentRealm());
            }

            storage::UndoLog* UndoLogOf(storage::DatabaseShed& shed, TransactionObject* transaction) noexcept
            {
                storage::StoreTransaction* record = FindStoreTransaction(shed, transaction->id);
                if (record == nullptr || record->mode != storage::StoreTransaction::ReadWrite)
                    return nullptr;
                return &record->undo;
            }

            storage::TablePosition StoreRangeStart(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept
            {
                if (!range.lower)
                    return store.records.Begin();
                return range.lowerOpen ? store.UpperBound(*range.lower) : store.LowerBound(*range.lower);
            }

            storage::TablePosition StoreRangeEnd(const storage::ObjectStore& store, const storage::KeyRange& range) noexcept
            {
                if (!range.upper)
                    return store.records.End();
                return range.upperOpen ? store.LowerBound(*range.upper) : store.UpperBound(*range.upper);
            }

            storage::TablePosition IndexRangeStart(const storage::Index& index, const storage::KeyRange& range) noexcept
            {
                if (!range.lower)
                    return index.entries.Begin();
                return range.lowerOpen ? index.UpperBound(*range.lower) : index.LowerBound(*range.lower);
            }

            storage::TablePosition IndexRangeEnd(const storage::Index& index, const storage::KeyRange& range) noexcept
            {
                if (!range.upper)
                    return index.entries.End();
                return range.upperOpen ? index.LowerBound(*range.upper) : index.UpperBound(*range.upper);
            }

            Outcome ReadValueOutcome(IndexedDB& state, const core::Array<uint8_t>& bytes)
            {
                javascript::Runtime* runtime = RuntimeOf(state);
                Value value;
                if (!ReadStoredValue(&state.engine, runtime, bytes.Data(), bytes.Count(), value))
                    return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
                return SucceededOutcome(value);
            }

            struct IndexCopy
            {
                uint64_t id = 0;
                storage::KeyPath keyPath;
                bool multiEntry = false;
            };

            void AppendIndexKeys(core::Array<storage::RecordIndexKey>& out, uint64_t indexId, const storage::DatabaseKey& key,
                                 bool multiEntry)
            {
                if (multiEntry && key.Type() == storage::KeyType::Array)
                {
                    core::Array<storage::DatabaseKey> elements;
                    key.ToArray(elements);
                    for (storage::DatabaseKey& element : elements)
                        out.PushBack(storage::RecordIndexKey{indexId, static_cast<storage::DatabaseKey&&>(element)});
                    return;
                }
                out.PushBack(storage::RecordIndexKey{indexId, key});
            }

            Operation MakeStoreOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, const Value& value,
                                         core::Optional<storage::DatabaseKey> key, bool noOverwrite)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                const javascript::CellRef realm = OperationRealm(state, transaction);
                return [engine, held, storeId, value, key, noOverwrite, realm]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    const uint64_t databaseId = DatabaseIdOf(transaction);
                    storage::KeyPath keyPath;
                    bool autoIncrement = false;
                    uint64_t current = 0;
                    core::Array<IndexCopy> indexes;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, databaseId, storeId, 0, found))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        keyPath = found.store->keyPath;
                        autoIncrement = found.store->autoIncrement;
                        current = found.store->keyGenerator;
                        for (const core::Ptr<storage::Index>& index : found.store->indexes)
                            if (index->live)
                                indexes.PushBack(IndexCopy{index->id, index->keyPath, index->multiEntry});
                    }
                    storage::DatabaseKey recordKey;
                    const bool generated = !key;
                    if (key)
                        recordKey = *key;
                    else
                    {
                        if (!autoIncrement || current > MaxGeneratorNumber)
                            return FailedOutcome(runtime, "ConstraintError", "The key generator has no more keys to give.");
                        recordKey = storage::DatabaseKey::FromNumber(static_cast<double>(current));
                        if (keyPath.kind == storage::KeyPath::String && !keyPath.strings.IsEmpty())
                            InjectKey(runtime, value, recordKey, keyPath.strings[0]);
                    }
                    core::Array<storage::RecordIndexKey> indexKeys;
                    for (const IndexCopy& index : indexes)
                    {
                        storage::DatabaseKey indexKey;
                        uint8_t result;
                        try
                        {
                            result = ExtractKey(runtime, value, index.keyPath, index.multiEntry, indexKey);
                        }
                        catch (const javascript::ThrownValue&)
                        {
                            continue;
                        }
                        if (result == 0)
                            AppendIndexKeys(indexKeys, index.id, indexKey, index.multiEntry);
                    }
                    core::Array<uint8_t> bytes;
                    {
                        StorageSerializer serializer(engine, runtime, bytes);
                        serializer.WriteValue(value);
                    }
                    uint8_t failure = 0;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, databaseId, storeId, 0, found))
                            failure = 1;
                        else if (!shed.HasRoom(databaseId, recordKey.Count() + bytes.Count()))
                            failure = 2;
                        else
                        {
                            storage::ObjectStore& store = *found.store;
                            storage::UndoLog* log = UndoLogOf(shed, transaction);
                            const uint64_t saved = store.keyGenerator;
                            const auto logGenerator = [&]() {
                                if (log == nullptr)
                                    return;
                                storage::UndoEntry entry;
                                entry.storeId = store.id;
                                entry.generatorEntry = true;
                                entry.savedGenerator = saved;
                                log->Append(static_cast<storage::UndoEntry&&>(entry));
                            };
                            if (!generated)
                            {
                                if (store.autoIncrement && recordKey.Type() == storage::KeyType::Number)
                                {
                                    double v = recordKey.ToNumber();
                                    if (v > MaxGeneratorKey)
                                        v = MaxGeneratorKey;
                                    v = std::floor(v);
                                    if (v >= static_cast<double>(saved))
                                    {
                                        logGenerator();
                                        store.keyGenerator = static_cast<uint64_t>(v) + 1;
                                    }
                                }
                            }
                            else if (saved <= MaxGeneratorNumber)
                            {
                                logGenerator();
                                store.keyGenerator = saved + 1;
                            }
                            storage::Record record;
                            record.primaryKey = recordKey;
                            record.value = static_cast<core::Array<uint8_t>&&>(bytes);
                            record.indexKeys = static_cast<core::Array<storage::RecordIndexKey>&&>(indexKeys);
                            const storage::ObjectStore::PutResult put =
                                store.PutRecord(static_cast<storage::Record&&>(record), noOverwrite, log);
                            if (put != storage::ObjectStore::Stored)
                            {
                                store.keyGenerator = saved;
                                failure = put == storage::ObjectStore::KeyExists ? 3 : 4;
                            }
                        }
                    }
                    switch (failure)
                    {
                    case 1:
                        return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                    case 2:
                        return FailedOutcome(runtime, "QuotaExceededError", "The databases of the origin have no room for the record.");
                    case 3:
                        return FailedOutcome(runtime, "ConstraintError", "A record of the key is in the object store already.");
                    case 4:
                        return FailedOutcome(runtime, "ConstraintError", "A unique index of the object store has the key already.");
                    default:
                        return SucceededOutcome(KeyToValue(runtime, recordKey));
                    }
                };
            }

            Operation MakeGetOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                       const storage::KeyRange& range, bool keyOnly)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                const javascript::CellRef realm = OperationRealm(state, transaction);
                return [engine, held, storeId, indexId, range, keyOnly, realm]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    bool hit = false;
                    storage::DatabaseKey foundKey;
                    core::Array<uint8_t> bytes;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        if (found.index != nullptr)
                        {
                            const storage::TablePosition p = IndexRangeStart(*found.index, range);
                            if (!found.index->entries.IsEnd(p) && range.UpperAdmits(found.index->entries.At(p).indexKey))
                            {
                                hit = true;
                                foundKey = found.index->entries.At(p).primaryKey;
                                if (!keyOnly)
                                    if (storage::Record* record = found.store->Find(foundKey))
                                        bytes = record->value;
                            }
                        }
                        else
                        {
                            const storage::TablePosition p = StoreRangeStart(*found.store, range);
                            if (!found.store->records.IsEnd(p) && range.UpperAdmits(found.store->records.At(p).primaryKey))
                            {
                                hit = true;
                                foundKey = found.store->records.At(p).primaryKey;
                                if (!keyOnly)
                                    bytes = found.store->records.At(p).value;
                            }
                        }
                    }
                    if (!hit)
                        return SucceededOutcome(Value());
                    if (keyOnly)
                        return SucceededOutcome(KeyToValue(runtime, foundKey));
                    return ReadValueOutcome(state, bytes);
                };
            }

            Operation MakeGetAllOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                          const storage::KeyRange& range, uint32_t direction, uint32_t count, uint32_t kind)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                const javascript::CellRef realm = OperationRealm(state, transaction);
                return [engine, held, storeId, indexId, range, direction, count, kind, realm]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    core::Array<storage::DatabaseKey> keys;
                    core::Array<storage::DatabaseKey> primaryKeys;
                    core::Array<core::Array<uint8_t>> values;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        core::Array<storage::TablePosition> positions;
                        if (found.index != nullptr)
                        {
                            found.index->CollectRange(range, static_cast<uint8_t>(direction), count, positions);
                            for (const storage::TablePosition& p : positions)
                            {
                                const storage::IndexEntry& entry = found.index->entries.At(p);
                                keys.PushBack(entry.indexKey);
                                primaryKeys.PushBack(entry.primaryKey);
                                if (kind != Keys)
                                {
                                    storage::Record* record = found.store->Find(entry.primaryKey);
                                    values.PushBack(record != nullptr ? record->value : core::Array<uint8_t>());
                                }
                            }
                        }
                        else
                        {
                            found.store->CollectRange(range, static_cast<uint8_t>(direction), count, positions);
                            for (const storage::TablePosition& p : positions)
                            {
                                const storage::Record& record = found.store->records.At(p);
                                keys.PushBack(record.primaryKey);
                                primaryKeys.PushBack(record.primaryKey);
                                if (kind != Keys)
                                    values.PushBack(record.value);
                            }
                        }
                    }
                    const javascript::CellRef array = runtime->NewArray();
                    auto* object = array.As<javascript::Object>();
                    javascript::Object* recordPrototype = kind == Records ? PrototypeOf(runtime, RecordInterface) : nullptr;
                    for (uint64_t i = 0; i < primaryKeys.Count(); ++i)
                    {
                        Value element;
                        if (kind == Keys)
                            element = KeyToValue(runtime, primaryKeys[i]);
                        else
                        {
                            Value value;
                            if (!ReadStoredValue(engine, runtime, values[i].Data(), values[i].Count(), value))
                                return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
                            if (kind == Values)
                                element = value;
                            else
                                element = Value::FromCell(runtime->GetHeap().NewCell<RecordObject>(
                                    runtime, recordPrototype, KeyToValue(runtime, keys[i]), KeyToValue(runtime, primaryKeys[i]),
                                    value));
                        }
                        object->DefineOwnProperty(IndexName(runtime, i).Get(),
                                                  javascript::PropertyDescriptor::Data(element, javascript::PropertyAttribute::Default));
                    }
                    return SucceededOutcome(Value::FromCell(object));
                };
            }

            Operation MakeCountOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId,
                                         const storage::KeyRange& range)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                return [engine, held, storeId, indexId, range]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    uint64_t total = 0;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, DatabaseIdOf(transaction), storeId, indexId, found))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        if (found.index != nullptr)
                        {
                            const auto& entries = found.index->entries;
                            for (storage::TablePosition p = IndexRangeStart(*found.index, range);
                                 !entries.IsEnd(p) && range.UpperAdmits(entries.At(p).indexKey); p = entries.Next(p))
                                ++total;
                        }
                        else if (!range.lower && !range.upper)
                            total = found.store->records.Count();
                        else
                        {
                            const auto& records = found.store->records;
                            for (storage::TablePosition p = StoreRangeStart(*found.store, range);
                                 !records.IsEnd(p) && range.UpperAdmits(records.At(p).primaryKey); p = records.Next(p))
                                ++total;
                        }
                    }
                    return SucceededOutcome(Value::Number(static_cast<double>(total)));
                };
            }

            Operation MakeDeleteOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId,
                                          core::Optional<storage::KeyRange> range)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                return [engine, held, storeId, range]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, DatabaseIdOf(transaction), storeId, 0, found))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        storage::UndoLog* log = UndoLogOf(shed, transaction);
                        if (range)
                            found.store->DeleteRange(*range, log);
                        else
                            found.store->Clear(log);
                    }
                    return SucceededOutcome(Value());
                };
            }

            // One step of a cursor walk over an index: the hit's place, or false at the end.
            bool StepIndexCursor(const storage::Index& index, const CursorObject& cursor, bool forward, bool unique, bool first,
                                 const core::Optional<storage::DatabaseKey>& key,
                                 const core::Optional<storage::DatabaseKey>& primaryKey,
                                 const core::Optional<storage::DatabaseKey>& position,
                                 const core::Optional<storage::DatabaseKey>& storePosition, storage::TablePosition& hit)
            {
                const auto& entries = index.entries;
                const storage::KeyRange& range = cursor.range;
                if (forward)
                {
                    storage::TablePosition p = IndexRangeStart(index, range);
                    if (first && key)
                    {
                        const storage::TablePosition t = (!primaryKey || unique) ? index.LowerBound(*key)
                                                                                 : index.FindEntry(*key, *primaryKey);
                        if (p < t)
                            p = t;
                    }
                    if (position)
                    {
                        const storage::TablePosition t = unique || !storePosition ? index.UpperBound(*position)
                                                                                  : index.FindEntryAfter(*position, *storePosition);
                        if (p < t)
                            p = t;
                    }
                    if (entries.IsEnd(p) || !range.UpperAdmits(entries.At(p).indexKey))
                        return false;
                    hit = p;
                    return true;
                }
                storage::TablePosition e = IndexRangeEnd(index, range);
                if (first && key)
                {
                    const storage::TablePosition t = (!primaryKey || unique) ? index.UpperBound(*key)
                                                                             : index.FindEntryAfter(*key, *primaryKey);
                    if (t < e)
                        e = t;
                }
                if (position)
                {
                    const storage::TablePosition t = unique || !storePosition ? index.LowerBound(*position)
                                                                              : index.FindEntry(*position, *storePosition);
                    if (t < e)
                        e = t;
                }
                const storage::TablePosition before = entries.Previous(e);
                if (entries.IsEnd(before) || !range.LowerAdmits(entries.At(before).indexKey))
                    return false;
                hit = before;
                if (cursor.direction == PrevUnique)
                    hit = index.LowerBound(entries.At(before).indexKey);
                return true;
            }

            bool StepStoreCursor(const storage::ObjectStore& store, const CursorObject& cursor, bool forward, bool first,
                                 const core::Optional<storage::DatabaseKey>& key,
                                 const core::Optional<storage::DatabaseKey>& position, storage::TablePosition& hit)
            {
                const auto& records = store.records;
                const storage::KeyRange& range = cursor.range;
                if (forward)
                {
                    storage::TablePosition p = StoreRangeStart(store, range);
                    if (first && key)
                    {
                        const storage::TablePosition t = store.LowerBound(*key);
                        if (p < t)
                            p = t;
                    }
                    if (position)
                    {
                        const storage::TablePosition t = store.UpperBound(*position);
                        if (p < t)
                            p = t;
                    }
                    if (records.IsEnd(p) || !range.UpperAdmits(records.At(p).primaryKey))
                        return false;
                    hit = p;
                    return true;
                }
                storage::TablePosition e = StoreRangeEnd(store, range);
                if (first && key)
                {
                    const storage::TablePosition t = store.UpperBound(*key);
                    if (t < e)
                        e = t;
                }
                if (position)
                {
                    const storage::TablePosition t = store.LowerBound(*position);
                    if (t < e)
                        e = t;
                }
                const storage::TablePosition before = records.Previous(e);
                if (records.IsEnd(before) || !range.LowerAdmits(records.At(before).primaryKey))
                    return false;
                hit = before;
                return true;
            }

            Operation MakeIterateOperation(IndexedDB& state, CursorObject* cursor, core::Optional<storage::DatabaseKey> key,
                                           core::Optional<storage::DatabaseKey> primaryKey, uint32_t count)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(cursor);
                const javascript::CellRef realm = OperationRealm(state, cursor->Transaction());
                return [engine, held, key, primaryKey, count, realm]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
                    CursorObject* cursor = CellAs<CursorObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    const bool forward = cursor->direction == Next || cursor->direction == NextUnique;
                    const bool unique = cursor->direction == NextUnique || cursor->direction == PrevUnique;
                    core::Optional<storage::DatabaseKey> position = cursor->position;
                    core::Optional<storage::DatabaseKey> storePosition = cursor->storePosition;
                    storage::DatabaseKey stepKey;
                    storage::DatabaseKey stepPrimaryKey;
                    bool found = true;
                    core::Array<uint8_t> bytes;
                    bool haveBytes = false;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located located;
                        if (!Locate(shed, DatabaseIdOf(cursor->Transaction()), cursor->Store()->storeId,
                                    cursor->isIndex ? cursor->indexId : 0, located))
                        {
                            guard.Release();
                            return FailedOutcome(runtime, "InvalidStateError", StoreDeletedMessage);
                        }
                        const core::Optional<storage::DatabaseKey> noKey;
                        for (uint32_t step = 0; step < count; ++step)
                        {
                            storage::TablePosition hit;
                            if (located.index != nullptr)
                            {
                                const core::Optional<storage::DatabaseKey>& pk =
                                    cursor->isIndex && !unique ? primaryKey : noKey;
                                if (!StepIndexCursor(*located.index, *cursor, forward, unique, step == 0, key, pk, position,
                                                     storePosition, hit))
                                {
                                    found = false;
                                    break;
                                }
                                const storage::IndexEntry& entry = located.index->entries.At(hit);
                                stepKey = entry.indexKey;
                                stepPrimaryKey = entry.primaryKey;
                            }
                            else
                            {
                                if (!StepStoreCursor(*located.store, *cursor, forward, step == 0, key, position, hit))
                                {
                                    found = false;
                                    break;
                                }
                                stepKey = located.store->records.At(hit).primaryKey;
                                stepPrimaryKey = stepKey;
                            }
                            position = stepKey;
                            storePosition = stepPrimaryKey;
                        }
                        if (found && !cursor->keyOnly)
                            if (storage::Record* record = located.store->Find(stepPrimaryKey))
                            {
                                bytes = record->value;
                                haveBytes = true;
                            }
                    }
                    if (!found)
                    {
                        cursor->key.Reset();
                        cursor->keyValue = Value();
                        if (cursor->isIndex)
                        {
                            cursor->storePosition.Reset();
                            cursor->effectiveKey.Reset();
                            cursor->primaryKeyValue = Value();
                        }
                        if (!cursor->keyOnly)
                            cursor->value = Value();
                        return SucceededOutcome(Value::Null());
                    }
                    cursor->position = position;
                    if (cursor->isIndex)
                        cursor->storePosition = storePosition;
                    cursor->key = stepKey;
                    cursor->effectiveKey = stepPrimaryKey;
                    cursor->keyValue = KeyToValue(runtime, stepKey);
                    cursor->primaryKeyValue = KeyToValue(runtime, stepPrimaryKey);
                    if (!cursor->keyOnly)
                    {
                        Value value;
                        if (!haveBytes || !ReadStoredValue(engine, runtime, bytes.Data(), bytes.Count(), value))
                            return FailedOutcome(runtime, "NotReadableError", NotReadableMessage);
                        cursor->value = value;
                    }
                    cursor->gotValue = true;
                    return SucceededOutcome(Value::FromCell(cursor));
                };
            }

            Operation MakeIndexOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                const javascript::CellRef realm = OperationRealm(state, transaction);
                return [engine, held, storeId, indexId, realm]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    javascript::Runtime* runtime = RuntimeOf(state);
                    javascript::RealmScope scope(runtime, realm.As<javascript::Realm>());
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    const uint64_t databaseId = DatabaseIdOf(transaction);
                    storage::KeyPath keyPath;
                    bool multiEntry = false;
                    core::Array<storage::DatabaseKey> primaryKeys;
                    core::Array<core::Array<uint8_t>> values;
                    {
                        core::SRWLockGuard guard(shed.lock);
                        Located found;
                        if (!Locate(shed, databaseId, storeId, indexId, found))
                            return SucceededOutcome(Value());
                        found.index->live = true;
                        keyPath = found.index->keyPath;
                        multiEntry = found.index->multiEntry;
                        const auto& records = found.store->records;
                        for (storage::TablePosition p = records.Begin(); !records.IsEnd(p); p = records.Next(p))
                        {
                            primaryKeys.PushBack(records.At(p).primaryKey);
                            values.PushBack(records.At(p).value);
                        }
                    }
                    for (uint64_t i = 0; i < primaryKeys.Count(); ++i)
                    {
                        Value value;
                        if (!ReadStoredValue(engine, runtime, values[i].Data(), values[i].Count(), value))
                            continue;
                        storage::DatabaseKey indexKey;
                        uint8_t result;
                        try
                        {
                            result = ExtractKey(runtime, value, keyPath, multiEntry, indexKey);
                        }
                        catch (const javascript::ThrownValue&)
                        {
                            continue;
                        }
                        if (result != 0)
                            continue;
                        core::Array<storage::DatabaseKey> keys;
                        if (multiEntry && indexKey.Type() == storage::KeyType::Array)
                            indexKey.ToArray(keys);
                        else
                            keys.PushBack(indexKey);
                        bool clash = false;
                        {
                            core::SRWLockGuard guard(shed.lock);
                            Located found;
                            if (!Locate(shed, databaseId, storeId, indexId, found))
                                return SucceededOutcome(Value());
                            clash = !found.store->AddRecordToIndex(*found.index, primaryKeys[i], keys);
                        }
                        if (clash)
                            return FailedOutcome(runtime, "ConstraintError",
                                                 "The unique index has a key twice among the records of its object store.");
                    }
                    return SucceededOutcome(Value());
                };
            }

            Operation MakeDropOperation(IndexedDB& state, TransactionObject* transaction, uint64_t storeId, uint64_t indexId)
            {
                ScriptEngine* engine = &state.engine;
                const javascript::CellRef held(transaction);
                return [engine, held, storeId, indexId]() -> Outcome {
                    IndexedDB& state = *engine->indexedDB;
                    TransactionObject* transaction = CellAs<TransactionObject>(held);
                    storage::DatabaseShed& shed = *state.store;
                    core::SRWLockGuard guard(shed.lock);
                    storage::Database* database = shed.FindDatabaseById(DatabaseIdOf(transaction));
                    if (database == nullptr)
                        return SucceededOutcome(Value());
                    if (indexId == 0)
                    {
                        for (uint64_t i = 0; i < database->stores.Count(); ++i)
                            if (database->stores[i]->id == storeId)
                            {
                                database->stores.RemoveAt(i);
                                break;
                            }
                        return SucceededOutcome(Value());
                    }
                    storage::ObjectStore* store = database->FindStore(storeId);
                    if (store == nullptr)
                        return SucceededOutcome(Value());
                    for (uint64_t i = 0; i < store->indexes.Count(); ++i)
                        if (store->indexes[i]->id == indexId)
                        {
                            store->indexes.RemoveAt(i);
                            break;
                        }
                    auto& records = store->records;
                    for (storage::TablePosition p = records.Begin(); !records.IsEnd(p); p = records.Next(p))
                    {
                        core::Array<storage::RecordIndexKey>& keys = records.At(p).indexKeys;
                        for (uint64_t k = keys.Count(); k-- > 0;)
                            if (keys[k].indexId == indexId)
                            {
                                store->byteTotal -= keys[k].key.Count();
                                keys.RemoveAt(k);
                            }
                    }
                    return SucceededOutcome(Value());
                };
            }

            // ---- queueing

            javascript::CellRef MakeRequest(const javascript::CallContext& context, const Value& source,
                                            TransactionObject* transaction)
            {
                javascript::Runtime* runtime = context.runtime;
                javascript::Realm* realm = transaction->Window() != nullptr ? transaction->realm.As<javascript::Realm>() : nullptr;
                javascript::RealmScope scope(runtime, realm);
                auto* request = runtime->GetHeap().NewCell<RequestObject>(runtime, PrototypeOf(runtime, RequestInterface),
                                                                          PlainRequest);
                const javascript::CellRef held(request);
                request->source = source;
                request->transaction = javascript::CellRef(transaction);
                return held;
            }

            Value QueueRequest(IndexedDB& state, TransactionObject* transaction, RequestObject* request, Operation operation)
            {
                request->operation = static_cast<Operation&&>(operation);
                request->processed = false;
                request->done = false;
                transaction->requests.PushBack(javascript::CellRef(request));
                if (transaction->started)
                    QueueProcessing(state, transaction);
                else
                    state.ScheduleWork();
                return Value::FromCell(request);
            }
        }
    }
}

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            // ---- conversions shared by the interfaces

            constexpr uint8_t MemberAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            uint32_t ConvertEnum(javascript::Runtime* runtime, const Value& value, const char* const* names, uint32_t count,
                                 core::StringView typeName)
            {
                const core::String text = javascript::ToString(runtime, value)->ToUtf8();
                for (uint32_t i = 0; i < count; ++i)
                    if (text == core::StringView(names[i]))
                        return i;
                runtime->ThrowTypeError(
                    core::FormatToString("The provided value '{0}' is not a valid enum value of type {1}.", text.View(), typeName)
                        .View());
            }

            uint32_t ConvertToUnsignedLong(javascript::Runtime* runtime, const Value& value, core::StringView name)
            {
                const double x = javascript::ToNumber(runtime, value);
                if (std::isnan(x) || std::isinf(x))
                    runtime->ThrowTypeError(core::FormatToString("{0} is not a finite number.", name).View());
                const double t = std::trunc(x);
                if (t < 0 || t > 4294967295.0)
                    runtime->ThrowTypeError(core::FormatToString("{0} is outside the range of an unsigned long.", name).View());
                return static_cast<uint32_t>(t);
            }

            void RequireArguments(const javascript::CallContext& context, uint64_t required, core::StringView method,
                                  core::StringView interfaceName)
            {
                if (context.count >= required)
                    return;
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", method,
                                         interfaceName, required, required == 1 ? "argument" : "arguments", context.count)
                        .View());
            }

            [[noreturn]] void ThrowInactive(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName)
            {
                ThrowDOMException(
                    runtime, "TransactionInactiveError",
                    core::FormatToString("Failed to execute '{0}' on '{1}': The transaction is not active.", method, interfaceName)
                        .View());
            }

            [[noreturn]] void ThrowReadOnly(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName)
            {
                ThrowDOMException(
                    runtime, "ReadOnlyError",
                    core::FormatToString("Failed to execute '{0}' on '{1}': The transaction is read-only.", method, interfaceName)
                        .View());
            }

            [[noreturn]] void ThrowMessage(javascript::Runtime* runtime, core::StringView name, core::StringView method,
                                           core::StringView interfaceName, core::StringView text)
            {
                ThrowDOMException(runtime, name,
                                  core::FormatToString("Failed to execute '{0}' on '{1}': {2}", method, interfaceName, text).View());
            }

            [[noreturn]] void ThrowSetter(javascript::Runtime* runtime, core::StringView name, core::StringView interfaceName,
                                          core::StringView text)
            {
                ThrowDOMException(runtime, name,
                                  core::FormatToString("Failed to set the 'name' property on '{0}': {1}", interfaceName, text).View());
            }

            IndexedDB& StateOf(const javascript::CallContext& context)
            {
                return IndexedDBOf(EngineOfRuntime(context.runtime));
            }

            // ---- store handles

            // With the shed's lock held: the handle's store, or null when it is gone or deleted.
            storage::ObjectStore* FindStoreRecord(storage::DatabaseShed& shed, const StoreObject* handle)
            {
                TransactionObject* transaction = handle->Transaction();
                if (transaction == nullptr)
                    return nullptr;
                storage::Database* database = shed.FindDatabaseById(DatabaseIdOf(transaction));
                if (database == nullptr)
                    return nullptr;
                storage::ObjectStore* store = database->FindStore(handle->storeId);
                return store != nullptr && !store->deleted ? store : nullptr;
            }

            StoreObject* MakeStoreHandle(javascript::Runtime* runtime, TransactionObject* transaction,
                                         const storage::ObjectStore& store)
            {
                auto* handle = runtime->GetHeap().NewCell<StoreObject>(runtime, PrototypeOf(runtime, StoreInterface));
                const javascript::CellRef held(handle);
                handle->transaction = javascript::CellRef(transaction);
                handle->storeId = store.id;
                handle->name = store.name;
                handle->keyPath = store.keyPath;
                handle->autoIncrement = store.autoIncrement;
                for (const core::Ptr<storage::Index>& index : store.indexes)
                    if (!index->deleted)
                        handle->indexSet.PushBack(index->id);
                transaction->storeHandles.PushBack(held);
                return handle;
            }

            IndexObject* GetIndexObject(javascript::Runtime* runtime, StoreObject* handle, const storage::Index& index)
            {
                for (const javascript::CellRef& ref : handle->indexObjects)
                    if (CellAs<IndexObject>(ref)->indexId == index.id)
                        return CellAs<IndexObject>(ref);
                auto* object = runtime->GetHeap().NewCell<IndexObject>(runtime, PrototypeOf(runtime, IndexInterface));
                const javascript::CellRef held(object);
                object->storeHandle = javascript::CellRef(handle);
                object->indexId = index.id;
                object->name = index.name;
                object->keyPath = index.keyPath;
                object->unique = index.unique;
                object->multiEntry = index.multiEntry;
                handle->indexObjects.PushBack(held);
                return object;
            }

            void CheckStoreNotDeleted(IndexedDB& state, javascript::Runtime* runtime, const StoreObject* handle,
                                      core::StringView method)
            {
                bool deleted;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    deleted = FindStoreRecord(*state.store, handle) == nullptr;
                }
                if (deleted)
                    ThrowMessage(runtime, "InvalidStateError", method, "IDBObjectStore", "The object store has been deleted.");
            }

            Value CloneForStorage(javascript::Runtime* runtime, TransactionObject* transaction, const Value& value)
            {
                ScriptEngine& engine = EngineOfRuntime(runtime);
                const uint8_t before = transaction->state;
                transaction->state = Inactive;
                core::Array<uint8_t> bytes;
                try
                {
                    StorageSerializer serializer(&engine, runtime, bytes);
                    serializer.WriteValue(value);
                }
                catch (...)
                {
                    if (transaction->state == Inactive)
                        transaction->state = before;
                    throw;
                }
                if (transaction->state == Inactive)
                    transaction->state = before;
                Value copy;
                if (!ReadStoredValue(&engine, runtime, bytes.Data(), bytes.Count(), copy))
                    ThrowDOMException(runtime, "DataCloneError", "The value could not be cloned.");
                return copy;
            }

            // ---- IDBFactory

            // The link of the worker that runs on its own thread at the root of the window's
            // chain of workers, or null.
            const WorkerLink* LinkOfWorkerChain(ScriptWindow& window) noexcept
            {
                for (ScriptWindow* current = &window; current != nullptr && current->IsWorker();
                     current = current->workerState->owner)
                    if (current->workerState->link)
                        return current->workerState->link.Get();
                return nullptr;
            }

            // The StorageKey of a window or worker; false when it may not use storage.
            bool GetStorageKey(ScriptWindow& window, storage::StorageKey& key)
            {
                Page* page = window.page;
                if (window.IsWorker())
                {
                    const core::String& origin = window.workerState->origin;
                    if (origin.IsEmpty() || origin == core::StringView("null"))
                        return false;
                    URL parsed;
                    const bool isFile = URL::Parse(origin.View(), nullptr, &parsed) && parsed.scheme == core::StringView("file");
                    key.origin = isFile ? core::String("file://") : origin;
                    ScriptWindow* owner = window.workerState->owner;
                    while (owner != nullptr && owner->IsWorker())
                        owner = owner->workerState->owner;
                    if (owner != nullptr && owner->page != nullptr)
                        key.site = SiteOfURLString(owner->page->TopPage()->DocumentURL().View());
                    else if (const WorkerLink* link = LinkOfWorkerChain(window))
                        key.site = link->databaseSite;
                    else
                        return false;
                    return true;
                }
                if (page == nullptr)
                    return false;
                Page* originPage = page->OriginPage();
                URL url;
                if (originPage == nullptr || !URL::Parse(originPage->DocumentURL().View(), nullptr, &url))
                    return false;
                core::String origin = url.scheme == core::StringView("file") ? core::String("file://") : url.SerializeOrigin();
                if (origin.IsEmpty() || origin == core::StringView("null"))
                    return false;
                key.origin = static_cast<core::String&&>(origin);
                key.site = SiteOfURLString(page->TopPage()->DocumentURL().View());
                return true;
            }

            // The database shed the window's pages use: the top-level page's, or the process's
            // memory-only one. Null for a worker that runs on its own thread.
            storage::DatabaseShed* ShedOfWindow(ScriptWindow& window)
            {
                ScriptWindow* current = &window;
                while (current != nullptr && current->IsWorker())
                    current = current->workerState->owner;
                if (current != nullptr && current->page != nullptr)
                    return &current->page->Databases();
                // A worker on a thread of its own reaches its page's shed through its link.
                const WorkerLink* link = LinkOfWorkerChain(window);
                return link != nullptr ? link->databases : nullptr;
            }

            void EnsureStore(IndexedDB& state, ScriptWindow& window)
            {
                if (state.store == nullptr)
                    state.store = ShedOfWindow(window);
            }

            FactoryObject* UnwrapFactory(const javascript::CallContext& context)
            {
                FactoryObject* factory = HostOfTag<FactoryObject>(*context.thisValue, &FactoryClassTag);
                if (factory == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return factory;
            }

            void FactoryGetter(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ScriptWindow* window = nullptr;
                if (context->thisValue->IsNullish())
                    window = CurrentWindowOf(runtime);
                else if (javascript::Object* object = ObjectOf(*context->thisValue))
                    window = engine.FindWindow(object);
                if (window == nullptr)
                    runtime->ThrowTypeError("Illegal invocation");
                if (!window->indexedDBFactory)
                {
                    javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                    auto* factory = runtime->GetHeap().NewCell<FactoryObject>(runtime, InterfacePrototype(*window, FactoryInterface));
                    window->indexedDBFactory = javascript::CellRef(factory);
                }
                *out = Value::FromCell(window->indexedDBFactory.Get());
            }

            void FactoryOpen(Value* out, javascript::CallContext* context, uint8_t kind)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = kind == OpenRequest ? "open" : "deleteDatabase";
                UnwrapFactory(*context);
                RequireArguments(*context, 1, method, "IDBFactory");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                core::Optional<uint64_t> version;
                if (kind == OpenRequest && context->count > 1 && !context->Argument(1)->IsUndefined())
                {
                    const double x = javascript::ToNumber(runtime, *context->Argument(1));
                    if (std::isnan(x) || std::isinf(x))
                        runtime->ThrowTypeError("The version is not a finite number.");
                    const double t = std::trunc(x);
                    if (t < 0 || t > 9007199254740991.0)
                        runtime->ThrowTypeError("The version is outside the range of an unsigned long long.");
                    if (t == 0)
                        runtime->ThrowTypeError("Failed to execute 'open' on 'IDBFactory': The version provided must not be 0.");
                    version = static_cast<uint64_t>(t);
                }
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                ScriptEngine& engine = EngineOfRuntime(runtime);
                IndexedDB& state = IndexedDBOf(engine);
                EnsureStore(state, window);
                storage::StorageKey key;
                if (state.store == nullptr || !GetStorageKey(window, key))
                    ThrowDOMException(runtime, "SecurityError",
                                      core::FormatToString("Failed to execute '{0}' on 'IDBFactory': Access to the Indexed "
                                                           "Database API is denied in this context.",
                                                           method)
                                          .View());
                auto* request = runtime->GetHeap().NewCell<RequestObject>(runtime, PrototypeOf(runtime, OpenRequestInterface), kind);
                const javascript::CellRef held(request);
                request->source = Value::Null();
                request->name = name;
                request->requestedVersion = version;
                request->site = key.site;
                request->origin = key.origin;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    request->pendingId = state.store->AddPendingOpen(key, name.Data(), name.Count(), &engine);
                }
                state.openRequests.PushBack(held);
                state.ScheduleWork();
                *out = Value::FromCell(request);
            }

            void FactoryOpenMethod(Value* out, javascript::CallContext* context) { FactoryOpen(out, context, OpenRequest); }
            void FactoryDeleteMethod(Value* out, javascript::CallContext* context) { FactoryOpen(out, context, DeleteRequest); }

            void FactoryDatabases(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                if (HostOfTag<FactoryObject>(*context->thisValue, &FactoryClassTag) == nullptr)
                {
                    const javascript::CellRef promise = runtime->NewPromise();
                    Value error;
                    try
                    {
                        runtime->ThrowTypeError("Illegal invocation");
                    }
                    catch (const javascript::ThrownValue& thrown)
                    {
                        error = thrown.GetValue();
                    }
                    runtime->RejectPromise(promise.As<javascript::PromiseObject>(), error);
                    *out = Value::FromCell(promise.Get());
                    return;
                }
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                const javascript::CellRef promise = runtime->NewPromise();
                *out = Value::FromCell(promise.Get());
                ScriptEngine& engine = EngineOfRuntime(runtime);
                IndexedDB& state = IndexedDBOf(engine);
                EnsureStore(state, *window);
                storage::StorageKey key;
                if (state.store == nullptr || !GetStorageKey(*window, key))
                {
                    runtime->RejectPromise(promise.As<javascript::PromiseObject>(),
                                           NewDOMException(runtime, "SecurityError",
                                                           "Access to the Indexed Database API is denied in this context."));
                    return;
                }
                core::Array<storage::DatabaseText> names;
                core::Array<uint64_t> versions;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    core::Array<storage::Database*> databases;
                    state.store->ListDatabases(key, databases);
                    for (storage::Database* database : databases)
                    {
                        uint64_t version = database->version;
                        for (const core::Ptr<storage::StoreTransaction>& record : state.store->transactions)
                            if (record->databaseId == database->id && record->mode == storage::StoreTransaction::VersionChange)
                            {
                                if (record->snapshot)
                                    version = record->snapshot->version;
                                break;
                            }
                        if (version == 0)
                            continue;
                        names.PushBack(database->name);
                        versions.PushBack(version);
                    }
                }
                ScriptEngine* owner = &engine;
                engine.QueueTask(window, [owner, names, versions, promise]() {
                    javascript::Runtime* runtime = owner->GetRuntime();
                    if (runtime == nullptr)
                        return;
                    const javascript::CellRef array = runtime->NewArray();
                    auto* list = array.As<javascript::Object>();
                    for (uint64_t i = 0; i < names.Count(); ++i)
                    {
                        javascript::Object* entry = runtime->GetHeap().NewCell<javascript::Object>(
                            runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                        const javascript::CellRef heldEntry(entry);
                        entry->DefineOwnProperty(runtime->Intern("name").Get(),
                                                 javascript::PropertyDescriptor::Data(NewScriptString(names[i]),
                                                                                      javascript::PropertyAttribute::Default));
                        entry->DefineOwnProperty(
                            runtime->Intern("version").Get(),
                            javascript::PropertyDescriptor::Data(Value::Number(static_cast<double>(versions[i])),
                                                                 javascript::PropertyAttribute::Default));
                        list->DefineOwnProperty(IndexName(runtime, i).Get(),
                                                javascript::PropertyDescriptor::Data(Value::FromCell(entry),
                                                                                     javascript::PropertyAttribute::Default));
                    }
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), Value::FromCell(list));
                });
            }

            void FactoryCmp(Value* out, javascript::CallContext* context)
            {
                UnwrapFactory(*context);
                RequireArguments(*context, 2, "cmp", "IDBFactory");
                const storage::DatabaseKey first = ValueToKeyOrThrow(context->runtime, *context->Argument(0), "cmp", "IDBFactory");
                const storage::DatabaseKey second = ValueToKeyOrThrow(context->runtime, *context->Argument(1), "cmp", "IDBFactory");
                *out = Value::Number(static_cast<double>(storage::CompareKeys(first, second)));
            }

            // ---- IDBRequest and IDBRecord

            void RequestGetResult(Value* out, javascript::CallContext* context)
            {
                RequestObject* request = UnwrapRequest(*context);
                if (!request->done)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to read the 'result' property from 'IDBRequest': The request has not finished.");
                *out = request->result;
            }

            void RequestGetError(Value* out, javascript::CallContext* context)
            {
                RequestObject* request = UnwrapRequest(*context);
                if (!request->done)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to read the 'error' property from 'IDBRequest': The request has not finished.");
                *out = request->error.IsUndefined() ? Value::Null() : request->error;
            }

            void RequestGetSource(Value* out, javascript::CallContext* context)
            {
                RequestObject* request = UnwrapRequest(*context);
                *out = request->source.IsUndefined() ? Value::Null() : request->source;
            }

            void RequestGetTransaction(Value* out, javascript::CallContext* context)
            {
                RequestObject* request = UnwrapRequest(*context);
                *out = request->transaction ? Value::FromCell(request->transaction.Get()) : Value::Null();
            }

            void RequestGetReadyState(Value* out, javascript::CallContext* context)
            {
                RequestObject* request = UnwrapRequest(*context);
                *out = StringValue(context->runtime, request->done ? "done" : "pending");
            }

            void RecordGetKey(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->key; }
            void RecordGetPrimaryKey(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->primaryKey; }
            void RecordGetValue(Value* out, javascript::CallContext* context) { *out = UnwrapRecord(*context)->value; }

            // ---- event-handler attributes

            struct HandlerRow
            {
                const char* name;
                uint8_t kind;
                uint8_t slot;
            };

            const HandlerRow RequestHandlers[] = {{"onsuccess", RequestTargetKind, 0}, {"onerror", RequestTargetKind, 1}};
            const HandlerRow OpenRequestHandlers[] = {{"onblocked", RequestTargetKind, 2}, {"onupgradeneeded", RequestTargetKind, 3}};
            const HandlerRow DatabaseHandlers[] = {{"onabort", DatabaseTargetKind, 0},
                                                   {"onclose", DatabaseTargetKind, 1},
                                                   {"onerror", DatabaseTargetKind, 2},
                                                   {"onversionchange", DatabaseTargetKind, 3}};
            const HandlerRow TransactionHandlers[] = {{"onabort", TransactionTargetKind, 0},
                                                      {"oncomplete", TransactionTargetKind, 1},
                                                      {"onerror", TransactionTargetKind, 2}};

            void HandlerGetter(Value* out, javascript::CallContext* context)
            {
                const HandlerRow* row = static_cast<const HandlerRow*>(context->data);
                HandlerTargetObject* target = TargetOfKind(*context->thisValue, row->kind);
                if (target == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                const Value& value = target->handlers[row->slot];
                *out = value.IsUndefined() ? Value::Null() : value;
            }

            void HandlerSetter(Value* out, javascript::CallContext* context)
            {
                const HandlerRow* row = static_cast<const HandlerRow*>(context->data);
                HandlerTargetObject* target = TargetOfKind(*context->thisValue, row->kind);
                if (target == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                const Value& value = *context->Argument(0);
                target->SetHandler(row->slot, value.IsObject() ? value : Value::Null());
                *out = Value();
            }

            template <uint64_t N>
            void DefineHandlers(javascript::Runtime* runtime, javascript::Object* prototype, const HandlerRow (&rows)[N])
            {
                for (const HandlerRow& row : rows)
                    runtime->DefineNativeAccessor(prototype, row.name, &HandlerGetter, &HandlerSetter, MemberAttributes,
                                                  const_cast<HandlerRow*>(&row));
            }
        }
    }
}

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            // ---- IDBDatabase

            void ListStoreNames(IndexedDB& state, const core::Array<uint64_t>& ids, uint64_t databaseId,
                                core::Array<storage::DatabaseText>& out)
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(databaseId);
                if (database == nullptr)
                    return;
                for (uint64_t id : ids)
                    if (storage::ObjectStore* store = database->FindStore(id))
                        out.PushBack(store->name);
            }

            storage::ObjectStore* FindLiveStoreByName(storage::Database& database, const storage::DatabaseText& name) noexcept
            {
                for (const core::Ptr<storage::ObjectStore>& store : database.stores)
                    if (!store->deleted && SameUnits(store->name, name))
                        return store.Get();
                return nullptr;
            }

            TransactionObject* RequireUpgradeTransaction(javascript::Runtime* runtime, DatabaseObject* connection,
                                                         core::StringView method)
            {
                TransactionObject* transaction = CellAs<TransactionObject>(connection->upgradeTransaction);
                if (transaction == nullptr)
                    ThrowMessage(runtime, "InvalidStateError", method, "IDBDatabase",
                                 "The database is not running a version change transaction.");
                if (transaction->state != Active)
                    ThrowInactive(runtime, method, "IDBDatabase");
                return transaction;
            }

            void DatabaseGetName(Value* out, javascript::CallContext* context)
            {
                *out = NewScriptString(UnwrapDatabase(*context)->name);
            }

            void DatabaseGetVersion(Value* out, javascript::CallContext* context)
            {
                *out = Value::Number(static_cast<double>(UnwrapDatabase(*context)->version));
            }

            void DatabaseGetStoreNames(Value* out, javascript::CallContext* context)
            {
                DatabaseObject* connection = UnwrapDatabase(*context);
                core::Array<storage::DatabaseText> names;
                ListStoreNames(StateOf(*context), connection->storeIds, connection->databaseId, names);
                *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
            }

            void DatabaseCreateObjectStore(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                DatabaseObject* connection = UnwrapDatabase(*context);
                RequireArguments(*context, 1, "createObjectStore", "IDBDatabase");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                const Value options = *context->Argument(1);
                bool autoIncrement = false;
                storage::KeyPath keyPath;
                bool hasKeyPath = false;
                if (!options.IsNullish())
                {
                    javascript::Object* object = ObjectOf(options);
                    if (object == nullptr)
                        runtime->ThrowTypeError("Failed to execute 'createObjectStore' on 'IDBDatabase': The provided value is "
                                                "not of type 'IDBObjectStoreParameters'.");
                    Value member;
                    object->GetByName(member, "autoIncrement");
                    autoIncrement = javascript::ToBoolean(member);
                    object->GetByName(member, "keyPath");
                    if (!member.IsNullish())
                    {
                        keyPath = ValueToKeyPath(runtime, member);
                        hasKeyPath = true;
                    }
                }
                TransactionObject* upgrade = RequireUpgradeTransaction(runtime, connection, "createObjectStore");
                if (hasKeyPath)
                {
                    bool valid = !keyPath.strings.IsEmpty();
                    for (const storage::DatabaseText& text : keyPath.strings)
                        valid = valid && storage::IsValidKeyPath(text.Data(), text.Count());
                    if (!valid)
                        ThrowDOMException(runtime, "SyntaxError",
                                          "Failed to execute 'createObjectStore' on 'IDBDatabase': The keyPath option is not a "
                                          "valid key path.");
                }
                IndexedDB& state = StateOf(*context);
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                if (database == nullptr)
                {
                    guard.Release();
                    ThrowMessage(runtime, "InvalidStateError", "createObjectStore", "IDBDatabase",
                                 "The database is not running a version change transaction.");
                }
                if (FindLiveStoreByName(*database, name) != nullptr)
                {
                    guard.Release();
                    ThrowDOMException(runtime, "ConstraintError",
                                      "Failed to execute 'createObjectStore' on 'IDBDatabase': An object store with the "
                                      "specified name already exists.");
                }
                if (autoIncrement && hasKeyPath &&
                    (keyPath.kind == storage::KeyPath::List || (keyPath.strings.Count() == 1 && keyPath.strings[0].IsEmpty())))
                {
                    guard.Release();
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to execute 'createObjectStore' on 'IDBDatabase': The autoIncrement option was "
                                      "set but the keyPath option was empty or an array.");
                }
                core::Ptr<storage::ObjectStore> store = core::MakePtr<storage::ObjectStore>();
                store->id = database->nextId++;
                store->name = name;
                store->keyPath = keyPath;
                store->autoIncrement = autoIncrement;
                storage::ObjectStore& record = *store;
                database->stores.PushBack(static_cast<core::Ptr<storage::ObjectStore>&&>(store));
                connection->storeIds.PushBack(record.id);
                upgrade->createdStores.PushBack(record.id);
                upgrade->scope.PushBack(record.id);
                if (storage::StoreTransaction* shedRecord = FindStoreTransaction(*state.store, upgrade->id))
                    shedRecord->scope.PushBack(record.id);
                StoreObject* handle = MakeStoreHandle(runtime, upgrade, record);
                guard.Release();
                *out = Value::FromCell(handle);
            }

            void DatabaseDeleteObjectStore(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                DatabaseObject* connection = UnwrapDatabase(*context);
                RequireArguments(*context, 1, "deleteObjectStore", "IDBDatabase");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                TransactionObject* upgrade = RequireUpgradeTransaction(runtime, connection, "deleteObjectStore");
                IndexedDB& state = StateOf(*context);
                uint64_t storeId = 0;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                    storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                    if (store == nullptr)
                    {
                        guard.Release();
                        ThrowDOMException(runtime, "NotFoundError",
                                          "Failed to execute 'deleteObjectStore' on 'IDBDatabase': The specified object store "
                                          "was not found.");
                    }
                    storeId = store->id;
                    store->deleted = true;
                }
                RemoveId(connection->storeIds, storeId);
                for (const javascript::CellRef& ref : upgrade->storeHandles)
                    if (CellAs<StoreObject>(ref)->storeId == storeId)
                        CellAs<StoreObject>(ref)->indexSet.Clear();
                const javascript::CellRef request = MakeRequest(*context, Value::Null(), upgrade);
                CellAs<RequestObject>(request)->internal = true;
                QueueRequest(state, upgrade, CellAs<RequestObject>(request), MakeDropOperation(state, upgrade, storeId, 0));
                *out = Value();
            }

            void DatabaseTransaction(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                DatabaseObject* connection = UnwrapDatabase(*context);
                RequireArguments(*context, 1, "transaction", "IDBDatabase");
                const storage::KeyPath names = ValueToKeyPath(runtime, *context->Argument(0));
                uint32_t mode = 0;
                if (context->count > 1 && !context->Argument(1)->IsUndefined())
                    mode = ConvertEnum(runtime, *context->Argument(1), ModeNames, 3, "IDBTransactionMode");
                const Value options = *context->Argument(2);
                uint32_t durability = 0;
                if (!options.IsNullish())
                {
                    javascript::Object* object = ObjectOf(options);
                    if (object == nullptr)
                        runtime->ThrowTypeError("Failed to execute 'transaction' on 'IDBDatabase': The provided value is not of "
                                                "type 'IDBTransactionOptions'.");
                    Value member;
                    object->GetByName(member, "durability");
                    if (!member.IsUndefined())
                        durability = ConvertEnum(runtime, member, DurabilityNames, 3, "IDBTransactionDurability");
                }
                TransactionObject* running = CellAs<TransactionObject>(connection->upgradeTransaction);
                if (running != nullptr && running->state != Finished)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'transaction' on 'IDBDatabase': A version change transaction is running.");
                if (connection->closePending)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'transaction' on 'IDBDatabase': The database connection is closing.");
                IndexedDB& state = StateOf(*context);
                core::Array<uint64_t> scope;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::Database* database = state.store->FindDatabaseById(connection->databaseId);
                    for (const storage::DatabaseText& name : names.strings)
                    {
                        storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                        if (store == nullptr || !ContainsId(connection->storeIds, store->id))
                        {
                            guard.Release();
                            ThrowDOMException(runtime, "NotFoundError",
                                              "Failed to execute 'transaction' on 'IDBDatabase': One of the specified object "
                                              "stores was not found.");
                        }
                        if (!ContainsId(scope, store->id))
                            scope.PushBack(store->id);
                    }
                }
                if (scope.IsEmpty())
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to execute 'transaction' on 'IDBDatabase': The transaction's scope is empty.");
                if (mode == 2)
                    runtime->ThrowTypeError("Failed to execute 'transaction' on 'IDBDatabase': The mode provided "
                                            "('versionchange') is not one of 'readonly' or 'readwrite'.");
                auto* transaction = runtime->GetHeap().NewCell<TransactionObject>(runtime, PrototypeOf(runtime, TransactionInterface));
                const javascript::CellRef held(transaction);
                transaction->connection = javascript::CellRef(connection);
                transaction->mode = static_cast<uint8_t>(mode);
                transaction->durability = core::String(DurabilityNames[durability]);
                transaction->scope = scope;
                transaction->state = Active;
                transaction->deactivateAtCheckpoint = true;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    transaction->id = state.store
                                          ->AddTransaction(connection->databaseId, connection->id, &state.engine,
                                                           static_cast<uint8_t>(mode), static_cast<core::Array<uint64_t>&&>(scope))
                                          .id;
                }
                state.transactions.PushBack(held);
                state.deactivatePending = true;
                state.ScheduleWork();
                *out = Value::FromCell(transaction);
            }

            void DatabaseClose(Value* out, javascript::CallContext* context)
            {
                DatabaseObject* connection = UnwrapDatabase(*context);
                if (!connection->closePending)
                    CloseConnection(StateOf(*context), connection, false, false);
                *out = Value();
            }

            // ---- IDBTransaction

            const core::Array<uint64_t>& TransactionStoreIds(TransactionObject* transaction) noexcept
            {
                if (transaction->mode == storage::StoreTransaction::VersionChange && transaction->Connection() != nullptr)
                    return transaction->Connection()->storeIds;
                return transaction->scope;
            }

            void TransactionGetStoreNames(Value* out, javascript::CallContext* context)
            {
                TransactionObject* transaction = UnwrapTransaction(*context);
                core::Array<storage::DatabaseText> names;
                ListStoreNames(StateOf(*context), TransactionStoreIds(transaction), DatabaseIdOf(transaction), names);
                *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
            }

            void TransactionGetMode(Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ModeNames[UnwrapTransaction(*context)->mode]);
            }

            void TransactionGetDurability(Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapTransaction(*context)->durability.View());
            }

            void TransactionGetDb(Value* out, javascript::CallContext* context)
            {
                TransactionObject* transaction = UnwrapTransaction(*context);
                *out = transaction->connection ? Value::FromCell(transaction->connection.Get()) : Value::Null();
            }

            void TransactionGetError(Value* out, javascript::CallContext* context)
            {
                TransactionObject* transaction = UnwrapTransaction(*context);
                *out = transaction->error.IsUndefined() ? Value::Null() : transaction->error;
            }

            void TransactionObjectStore(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                TransactionObject* transaction = UnwrapTransaction(*context);
                RequireArguments(*context, 1, "objectStore", "IDBTransaction");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                if (transaction->state == Finished)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'objectStore' on 'IDBTransaction': The transaction has finished.");
                IndexedDB& state = StateOf(*context);
                core::SRWLockGuard guard(state.store->lock);
                storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
                storage::ObjectStore* store = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                if (store == nullptr || !ContainsId(TransactionStoreIds(transaction), store->id))
                {
                    guard.Release();
                    ThrowDOMException(runtime, "NotFoundError",
                                      "Failed to execute 'objectStore' on 'IDBTransaction': The specified object store was not "
                                      "found.");
                }
                for (const javascript::CellRef& ref : transaction->storeHandles)
                    if (CellAs<StoreObject>(ref)->storeId == store->id)
                    {
                        *out = Value::FromCell(ref.Get());
                        return;
                    }
                StoreObject* handle = MakeStoreHandle(runtime, transaction, *store);
                guard.Release();
                *out = Value::FromCell(handle);
            }

            void TransactionCommit(Value* out, javascript::CallContext* context)
            {
                TransactionObject* transaction = UnwrapTransaction(*context);
                if (transaction->state != Active)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'commit' on 'IDBTransaction': The transaction is not active.");
                Commit(StateOf(*context), transaction);
                *out = Value();
            }

            void TransactionAbort(Value* out, javascript::CallContext* context)
            {
                TransactionObject* transaction = UnwrapTransaction(*context);
                if (transaction->state == Committing || transaction->state == Finished)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'abort' on 'IDBTransaction': The transaction has already been "
                                      "committed or aborted.");
                Abort(StateOf(*context), transaction, Value::Null(), false);
                *out = Value();
            }

            // ---- read requests of stores and indexes

            struct RequestSource
            {
                Value source;
                TransactionObject* transaction = nullptr;
                StoreObject* store = nullptr;
                uint64_t indexId = 0;
                const char* interfaceName = "IDBObjectStore";
            };

            RequestSource SourceOfStore(const javascript::CallContext& context)
            {
                RequestSource source;
                source.store = UnwrapStore(context);
                source.source = *context.thisValue;
                source.transaction = source.store->Transaction();
                return source;
            }

            RequestSource SourceOfIndex(const javascript::CallContext& context)
            {
                RequestSource source;
                IndexObject* index = UnwrapIndex(context);
                source.source = *context.thisValue;
                source.store = index->Store();
                source.transaction = source.store->Transaction();
                source.indexId = index->indexId;
                source.interfaceName = "IDBIndex";
                return source;
            }

            void CheckSourceUsable(IndexedDB& state, javascript::Runtime* runtime, const RequestSource& source,
                                   core::StringView method)
            {
                bool deleted = false;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::ObjectStore* store = FindStoreRecord(*state.store, source.store);
                    if (store == nullptr)
                        deleted = true;
                    else if (source.indexId != 0)
                    {
                        storage::Index* index = store->FindIndex(source.indexId);
                        deleted = index == nullptr || index->deleted;
                    }
                }
                if (deleted)
                    ThrowMessage(runtime, "InvalidStateError", method, source.interfaceName,
                                 source.indexId != 0 ? "The index or its object store has been deleted."
                                                     : "The object store has been deleted.");
                if (source.transaction->state != Active)
                    ThrowInactive(runtime, method, source.interfaceName);
            }

            void SourceGet(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = keyOnly ? "getKey" : "get";
                RequireArguments(*context, 1, method, source.interfaceName);
                IndexedDB& state = StateOf(*context);
                CheckSourceUsable(state, runtime, source, method);
                storage::KeyRange range;
                ValueToKeyRange(runtime, range, *context->Argument(0), true, method, source.interfaceName);
                const javascript::CellRef request = MakeRequest(*context, source.source, source.transaction);
                *out = QueueRequest(state, source.transaction, CellAs<RequestObject>(request),
                                    MakeGetOperation(state, source.transaction, source.store->storeId, source.indexId, range, keyOnly));
            }

            void SourceCount(Value* out, javascript::CallContext* context, const RequestSource& source)
            {
                javascript::Runtime* runtime = context->runtime;
                IndexedDB& state = StateOf(*context);
                CheckSourceUsable(state, runtime, source, "count");
                storage::KeyRange range;
                ValueToKeyRange(runtime, range, *context->Argument(0), false, "count", source.interfaceName);
                const javascript::CellRef request = MakeRequest(*context, source.source, source.transaction);
                *out = QueueRequest(state, source.transaction, CellAs<RequestObject>(request),
                                    MakeCountOperation(state, source.transaction, source.store->storeId, source.indexId, range));
            }

            void ReadGetAllOptions(javascript::Runtime* runtime, const Value& value, Value& query, uint32_t& count,
                                   uint32_t& direction)
            {
                if (!value.IsNullish() && !value.IsObject())
                    runtime->ThrowTypeError("The provided value is not of type 'IDBGetAllOptions'.");
                query = Value::Null();
                javascript::Object* object = ObjectOf(value);
                if (object == nullptr)
                    return;
                Value member;
                object->GetByName(member, "count");
                if (!member.IsUndefined())
                    count = ConvertToUnsignedLong(runtime, member, "The count");
                object->GetByName(member, "direction");
                if (!member.IsUndefined())
                    direction = ConvertEnum(runtime, member, DirectionNames, 4, "IDBCursorDirection");
                object->GetByName(member, "query");
                if (!member.IsUndefined())
                    query = member;
            }

            void SourceGetAll(Value* out, javascript::CallContext* context, const RequestSource& source, uint32_t kind)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = kind == Keys ? "getAllKeys" : kind == Values ? "getAll" : "getAllRecords";
                uint32_t count = 0;
                uint32_t direction = Next;
                Value query;
                if (kind == Records)
                    ReadGetAllOptions(runtime, *context->Argument(0), query, count, direction);
                else if (!context->Argument(1)->IsUndefined())
                    count = ConvertToUnsignedLong(runtime, *context->Argument(1), "The count");
                IndexedDB& state = StateOf(*context);
                CheckSourceUsable(state, runtime, source, method);
                storage::KeyRange range;
                if (kind == Records)
                    ValueToKeyRange(runtime, range, query, false, method, source.interfaceName);
                else
                {
                    const Value& first = *context->Argument(0);
                    if (const storage::KeyRange* given = KeyRangeOf(first))
                        range = *given;
                    else
                    {
                        storage::DatabaseKey key;
                        KeySeenList seen;
                        if (ValueToKey(runtime, first, key, seen) == 2)
                        {
                            ReadGetAllOptions(runtime, first, query, count, direction);
                            ValueToKeyRange(runtime, range, query, false, method, source.interfaceName);
                        }
                        else
                            ValueToKeyRange(runtime, range, first, false, method, source.interfaceName);
                    }
                }
                const javascript::CellRef request = MakeRequest(*context, source.source, source.transaction);
                *out = QueueRequest(state, source.transaction, CellAs<RequestObject>(request),
                                    MakeGetAllOperation(state, source.transaction, source.store->storeId, source.indexId, range,
                                                        direction, count, kind));
            }

            void SourceOpenCursor(Value* out, javascript::CallContext* context, const RequestSource& source, bool keyOnly)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = keyOnly ? "openKeyCursor" : "openCursor";
                uint32_t direction = Next;
                if (!context->Argument(1)->IsUndefined())
                    direction = ConvertEnum(runtime, *context->Argument(1), DirectionNames, 4, "IDBCursorDirection");
                IndexedDB& state = StateOf(*context);
                CheckSourceUsable(state, runtime, source, method);
                storage::KeyRange range;
                ValueToKeyRange(runtime, range, *context->Argument(0), false, method, source.interfaceName);
                auto* cursor = runtime->GetHeap().NewCell<CursorObject>(
                    runtime, PrototypeOf(runtime, keyOnly ? CursorInterface : CursorWithValueInterface));
                const javascript::CellRef held(cursor);
                cursor->source = source.source;
                cursor->transaction = javascript::CellRef(source.transaction);
                cursor->effectiveStore = javascript::CellRef(source.store);
                cursor->indexId = source.indexId;
                cursor->isIndex = source.indexId != 0;
                cursor->direction = direction;
                cursor->range = range;
                cursor->keyOnly = keyOnly;
                const javascript::CellRef request = MakeRequest(*context, source.source, source.transaction);
                cursor->request = request;
                *out = QueueRequest(state, source.transaction, CellAs<RequestObject>(request),
                                    MakeIterateOperation(state, cursor, core::Optional<storage::DatabaseKey>(),
                                                         core::Optional<storage::DatabaseKey>(), 1));
            }

            void StoreGet(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfStore(*context), false); }
            void StoreGetKey(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfStore(*context), true); }
            void StoreCount(Value* out, javascript::CallContext* context) { SourceCount(out, context, SourceOfStore(*context)); }
            void StoreGetAll(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfStore(*context), Values); }
            void StoreGetAllKeys(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfStore(*context), Keys); }
            void StoreGetAllRecords(Value* out, javascript::CallContext* context)
            {
                SourceGetAll(out, context, SourceOfStore(*context), Records);
            }
            void StoreOpenCursor(Value* out, javascript::CallContext* context)
            {
                SourceOpenCursor(out, context, SourceOfStore(*context), false);
            }
            void StoreOpenKeyCursor(Value* out, javascript::CallContext* context)
            {
                SourceOpenCursor(out, context, SourceOfStore(*context), true);
            }
            void IndexGet(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfIndex(*context), false); }
            void IndexGetKey(Value* out, javascript::CallContext* context) { SourceGet(out, context, SourceOfIndex(*context), true); }
            void IndexCount(Value* out, javascript::CallContext* context) { SourceCount(out, context, SourceOfIndex(*context)); }
            void IndexGetAll(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfIndex(*context), Values); }
            void IndexGetAllKeys(Value* out, javascript::CallContext* context) { SourceGetAll(out, context, SourceOfIndex(*context), Keys); }
            void IndexGetAllRecords(Value* out, javascript::CallContext* context)
            {
                SourceGetAll(out, context, SourceOfIndex(*context), Records);
            }
            void IndexOpenCursor(Value* out, javascript::CallContext* context)
            {
                SourceOpenCursor(out, context, SourceOfIndex(*context), false);
            }
            void IndexOpenKeyCursor(Value* out, javascript::CallContext* context)
            {
                SourceOpenCursor(out, context, SourceOfIndex(*context), true);
            }
        }
    }
}

namespace browser::scripting
{
    namespace indexeddb_engine
    {
        namespace
        {
            // ---- IDBObjectStore

            void StoreWrite(Value* out, javascript::CallContext* context, bool noOverwrite)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = noOverwrite ? "add" : "put";
                StoreObject* handle = UnwrapStore(*context);
                RequireArguments(*context, 1, method, "IDBObjectStore");
                const Value value = *context->Argument(0);
                const Value keyArgument = *context->Argument(1);
                const bool keyPresent = !keyArgument.IsUndefined();
                IndexedDB& state = StateOf(*context);
                TransactionObject* transaction = handle->Transaction();
                CheckStoreNotDeleted(state, runtime, handle, method);
                if (transaction->state != Active)
                    ThrowInactive(runtime, method, "IDBObjectStore");
                if (transaction->mode == storage::StoreTransaction::ReadOnly)
                    ThrowReadOnly(runtime, method, "IDBObjectStore");
                const bool inlineKeys = handle->keyPath.kind != storage::KeyPath::None;
                if (inlineKeys && keyPresent)
                    ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                 "The object store uses in-line keys and the key parameter was provided.");
                if (!inlineKeys && !handle->autoIncrement && !keyPresent)
                    ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                 "The object store uses out-of-line keys and has no key generator and the key parameter "
                                 "was not provided.");
                core::Optional<storage::DatabaseKey> key;
                if (keyPresent)
                {
                    storage::DatabaseKey converted;
                    KeySeenList seen;
                    if (ValueToKey(runtime, keyArgument, converted, seen) != 0)
                        ThrowMessage(runtime, "DataError", method, "IDBObjectStore", "The parameter is not a valid key.");
                    key = converted;
                }
                const Value clone = CloneForStorage(runtime, transaction, value);
                if (inlineKeys)
                {
                    storage::DatabaseKey extracted;
                    const uint8_t result = ExtractKey(runtime, clone, handle->keyPath, false, extracted);
                    if (result == 2)
                        ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                     "Evaluating the object store's key path yielded a value that is not a valid key.");
                    if (result == 1)
                    {
                        if (!handle->autoIncrement)
                            ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                         "Evaluating the object store's key path did not yield a value.");
                        if (!CanInjectKey(runtime, clone, handle->keyPath.strings[0]))
                            ThrowMessage(runtime, "DataError", method, "IDBObjectStore",
                                         "A generated key could not be inserted into the value.");
                    }
                    else
                        key = extracted;
                }
                const javascript::CellRef request = MakeRequest(*context, *context->thisValue, transaction);
                *out = QueueRequest(state, transaction, CellAs<RequestObject>(request),
                                    MakeStoreOperation(state, transaction, handle->storeId, clone, key, noOverwrite));
            }

            void StorePut(Value* out, javascript::CallContext* context) { StoreWrite(out, context, false); }
            void StoreAdd(Value* out, javascript::CallContext* context) { StoreWrite(out, context, true); }

            void StoreRemove(Value* out, javascript::CallContext* context, bool everything)
            {
                javascript::Runtime* runtime = context->runtime;
                const char* method = everything ? "clear" : "delete";
                StoreObject* handle = UnwrapStore(*context);
                if (!everything)
                    RequireArguments(*context, 1, method, "IDBObjectStore");
                IndexedDB& state = StateOf(*context);
                TransactionObject* transaction = handle->Transaction();
                CheckStoreNotDeleted(state, runtime, handle, method);
                if (transaction->state != Active)
                    ThrowInactive(runtime, method, "IDBObjectStore");
                if (transaction->mode == storage::StoreTransaction::ReadOnly)
                    ThrowReadOnly(runtime, method, "IDBObjectStore");
                core::Optional<storage::KeyRange> range;
                if (!everything)
                {
                    storage::KeyRange converted;
                    ValueToKeyRange(runtime, converted, *context->Argument(0), true, method, "IDBObjectStore");
                    range = converted;
                }
                const javascript::CellRef request = MakeRequest(*context, *context->thisValue, transaction);
                *out = QueueRequest(state, transaction, CellAs<RequestObject>(request),
                                    MakeDeleteOperation(state, transaction, handle->storeId, range));
            }

            void StoreDelete(Value* out, javascript::CallContext* context) { StoreRemove(out, context, false); }
            void StoreClear(Value* out, javascript::CallContext* context) { StoreRemove(out, context, true); }

            void StoreGetName(Value* out, javascript::CallContext* context) { *out = NewScriptString(UnwrapStore(*context)->name); }

            void StoreSetName(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                StoreObject* handle = UnwrapStore(*context);
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                IndexedDB& state = StateOf(*context);
                TransactionObject* transaction = handle->Transaction();
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                const char* failure = nullptr;
                const char* failureName = "InvalidStateError";
                if (store == nullptr)
                    failure = "The object store has been deleted.";
                else if (transaction->mode != storage::StoreTransaction::VersionChange)
                    failure = "The database is not running a version change transaction.";
                else if (transaction->state != Active)
                {
                    failureName = "TransactionInactiveError";
                    failure = "The transaction is not active.";
                }
                else if (!SameUnits(name, store->name))
                {
                    storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
                    storage::ObjectStore* other = database != nullptr ? FindLiveStoreByName(*database, name) : nullptr;
                    if (other != nullptr && other != store)
                    {
                        failureName = "ConstraintError";
                        failure = "An object store with the specified name already exists.";
                    }
                    else
                    {
                        store->name = name;
                        handle->name = name;
                    }
                }
                guard.Release();
                if (failure != nullptr)
                    ThrowSetter(runtime, failureName, "IDBObjectStore", failure);
                *out = Value();
            }

            void StoreGetKeyPath(Value* out, javascript::CallContext* context)
            {
                StoreObject* handle = UnwrapStore(*context);
                if (handle->cachedKeyPath.IsUndefined())
                    handle->cachedKeyPath = KeyPathToValue(context->runtime, handle->keyPath);
                *out = handle->cachedKeyPath;
            }

            void StoreGetIndexNames(Value* out, javascript::CallContext* context)
            {
                StoreObject* handle = UnwrapStore(*context);
                IndexedDB& state = StateOf(*context);
                core::Array<storage::DatabaseText> names;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    if (storage::ObjectStore* store = FindStoreRecord(*state.store, handle))
                        for (uint64_t id : handle->indexSet)
                            if (storage::Index* index = store->FindIndex(id))
                                names.PushBack(index->name);
                }
                *out = MakeStringList(context->runtime, static_cast<core::Array<storage::DatabaseText>&&>(names));
            }

            void StoreGetTransaction(Value* out, javascript::CallContext* context)
            {
                *out = Value::FromCell(UnwrapStore(*context)->transaction.Get());
            }

            void StoreGetAutoIncrement(Value* out, javascript::CallContext* context)
            {
                *out = Value::Boolean(UnwrapStore(*context)->autoIncrement);
            }

            storage::Index* FindLiveIndexByName(storage::ObjectStore& store, const storage::DatabaseText& name) noexcept
            {
                for (const core::Ptr<storage::Index>& index : store.indexes)
                    if (!index->deleted && SameUnits(index->name, name))
                        return index.Get();
                return nullptr;
            }

            void StoreIndex(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                StoreObject* handle = UnwrapStore(*context);
                RequireArguments(*context, 1, "index", "IDBObjectStore");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                IndexedDB& state = StateOf(*context);
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                if (store == nullptr)
                {
                    guard.Release();
                    ThrowMessage(runtime, "InvalidStateError", "index", "IDBObjectStore", "The object store has been deleted.");
                }
                if (handle->Transaction()->state == Finished)
                {
                    guard.Release();
                    ThrowMessage(runtime, "InvalidStateError", "index", "IDBObjectStore", "The transaction has finished.");
                }
                storage::Index* index = FindLiveIndexByName(*store, name);
                if (index == nullptr || !ContainsId(handle->indexSet, index->id))
                {
                    guard.Release();
                    ThrowMessage(runtime, "NotFoundError", "index", "IDBObjectStore", "The specified index was not found.");
                }
                IndexObject* object = GetIndexObject(runtime, handle, *index);
                guard.Release();
                *out = Value::FromCell(object);
            }

            void StoreCreateIndex(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                StoreObject* handle = UnwrapStore(*context);
                RequireArguments(*context, 2, "createIndex", "IDBObjectStore");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                const storage::KeyPath keyPath = ValueToKeyPath(runtime, *context->Argument(1));
                const Value options = *context->Argument(2);
                bool unique = false;
                bool multiEntry = false;
                if (!options.IsNullish())
                {
                    javascript::Object* object = ObjectOf(options);
                    if (object == nullptr)
                        runtime->ThrowTypeError("Failed to execute 'createIndex' on 'IDBObjectStore': The provided value is not "
                                                "of type 'IDBIndexParameters'.");
                    Value member;
                    object->GetByName(member, "multiEntry");
                    multiEntry = javascript::ToBoolean(member);
                    object->GetByName(member, "unique");
                    unique = javascript::ToBoolean(member);
                }
                TransactionObject* transaction = handle->Transaction();
                if (transaction->mode != storage::StoreTransaction::VersionChange)
                    ThrowMessage(runtime, "InvalidStateError", "createIndex", "IDBObjectStore",
                                 "The database is not running a version change transaction.");
                IndexedDB& state = StateOf(*context);
                uint64_t indexId = 0;
                IndexObject* object = nullptr;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                    const char* failure = nullptr;
                    const char* failureName = "InvalidStateError";
                    bool inactive = false;
                    if (store == nullptr)
                        failure = "The object store has been deleted.";
                    else if (transaction->state != Active)
                        inactive = true;
                    else if (FindLiveIndexByName(*store, name) != nullptr)
                    {
                        failureName = "ConstraintError";
                        failure = "An index with the specified name already exists.";
                    }
                    else
                    {
                        bool valid = !keyPath.strings.IsEmpty();
                        for (const storage::DatabaseText& text : keyPath.strings)
                            valid = valid && storage::IsValidKeyPath(text.Data(), text.Count());
                        if (!valid)
                        {
                            failureName = "SyntaxError";
                            failure = "The keyPath argument contains an invalid key path.";
                        }
                        else if (keyPath.kind == storage::KeyPath::List && multiEntry)
                        {
                            failureName = "InvalidAccessError";
                            failure = "The keyPath argument was an array and the multiEntry option is true.";
                        }
                    }
                    if (inactive)
                    {
                        guard.Release();
                        ThrowInactive(runtime, "createIndex", "IDBObjectStore");
                    }
                    if (failure != nullptr)
                    {
                        guard.Release();
                        ThrowMessage(runtime, failureName, "createIndex", "IDBObjectStore", failure);
                    }
                    storage::Database* database = state.store->FindDatabaseById(DatabaseIdOf(transaction));
                    core::Ptr<storage::Index> index = core::MakePtr<storage::Index>();
                    index->id = database->nextId++;
                    index->name = name;
                    index->keyPath = keyPath;
                    index->unique = unique;
                    index->multiEntry = multiEntry;
                    storage::Index& record = *index;
                    store->indexes.PushBack(static_cast<core::Ptr<storage::Index>&&>(index));
                    indexId = record.id;
                    handle->indexSet.PushBack(indexId);
                    transaction->createdIndexes.PushBack(indexId);
                    object = GetIndexObject(runtime, handle, record);
                }
                const javascript::CellRef held(object);
                const javascript::CellRef request = MakeRequest(*context, Value::Null(), transaction);
                CellAs<RequestObject>(request)->internal = true;
                QueueRequest(state, transaction, CellAs<RequestObject>(request),
                             MakeIndexOperation(state, transaction, handle->storeId, indexId));
                *out = Value::FromCell(object);
            }

            void StoreDeleteIndex(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                StoreObject* handle = UnwrapStore(*context);
                RequireArguments(*context, 1, "deleteIndex", "IDBObjectStore");
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                TransactionObject* transaction = handle->Transaction();
                if (transaction->mode != storage::StoreTransaction::VersionChange)
                    ThrowMessage(runtime, "InvalidStateError", "deleteIndex", "IDBObjectStore",
                                 "The database is not running a version change transaction.");
                IndexedDB& state = StateOf(*context);
                uint64_t indexId = 0;
                {
                    core::SRWLockGuard guard(state.store->lock);
                    storage::ObjectStore* store = FindStoreRecord(*state.store, handle);
                    if (store == nullptr)
                    {
                        guard.Release();
                        ThrowMessage(runtime, "InvalidStateError", "deleteIndex", "IDBObjectStore",
                                     "The object store has been deleted.");
                    }
                    if (transaction->state != Active)
                    {
                        guard.Release();
                        ThrowInactive(runtime, "deleteIndex", "IDBObjectStore");
                    }
                    storage::Index* index = FindLiveIndexByName(*store, name);
                    if (index == nullptr || !ContainsId(handle->indexSet, index->id))
                    {
                        guard.Release();
                        ThrowMessage(runtime, "NotFoundError", "deleteIndex", "IDBObjectStore",
                                     "The specified index was not found.");
                    }
                    indexId = index->id;
                    index->deleted = true;
                    RemoveId(handle->indexSet, indexId);
                }
                const javascript::CellRef request = MakeRequest(*context, Value::Null(), transaction);
                CellAs<RequestObject>(request)->internal = true;
                QueueRequest(state, transaction, CellAs<RequestObject>(request),
                             MakeDropOperation(state, transaction, handle->storeId, indexId));
                *out = Value();
            }

            // ---- IDBIndex

            void IndexGetName(Value* out, javascript::CallContext* context) { *out = NewScriptString(UnwrapIndex(*context)->name); }

            void IndexSetName(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                IndexObject* handle = UnwrapIndex(*context);
                const storage::DatabaseText name = TextOf(runtime, *context->Argument(0));
                TransactionObject* transaction = handle->Store()->Transaction();
                if (transaction->mode != storage::StoreTransaction::VersionChange)
                    ThrowSetter(runtime, "InvalidStateError", "IDBIndex",
                                "The database is not running a version change transaction.");
                if (transaction->state != Active)
                    ThrowSetter(runtime, "TransactionInactiveError", "IDBIndex", "The transaction is not active.");
                IndexedDB& state = StateOf(*context);
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, handle->Store());
                storage::Index* index = store != nullptr ? store->FindIndex(handle->indexId) : nullptr;
                if (index == nullptr || index->deleted)
                {
                    guard.Release();
                    ThrowSetter(runtime, "InvalidStateError", "IDBIndex", "The index or its object store has been deleted.");
                }
                if (!SameUnits(index->name, name))
                {
                    storage::Index* other = FindLiveIndexByName(*store, name);
                    if (other != nullptr && other != index)
                    {
                        guard.Release();
                        ThrowSetter(runtime, "ConstraintError", "IDBIndex", "An index with the specified name already exists.");
                    }
                    index->name = name;
                    handle->name = name;
                }
                *out = Value();
            }

            void IndexGetObjectStore(Value* out, javascript::CallContext* context)
            {
                *out = Value::FromCell(UnwrapIndex(*context)->storeHandle.Get());
            }

            void IndexGetKeyPath(Value* out, javascript::CallContext* context)
            {
                IndexObject* handle = UnwrapIndex(*context);
                if (handle->cachedKeyPath.IsUndefined())
                    handle->cachedKeyPath = KeyPathToValue(context->runtime, handle->keyPath);
                *out = handle->cachedKeyPath;
            }

            void IndexGetMultiEntry(Value* out, javascript::CallContext* context)
            {
                *out = Value::Boolean(UnwrapIndex(*context)->multiEntry);
            }

            void IndexGetUnique(Value* out, javascript::CallContext* context) { *out = Value::Boolean(UnwrapIndex(*context)->unique); }

            // ---- IDBCursor

            bool CursorSourceDeleted(IndexedDB& state, CursorObject* cursor)
            {
                core::SRWLockGuard guard(state.store->lock);
                storage::ObjectStore* store = FindStoreRecord(*state.store, cursor->Store());
                if (store == nullptr)
                    return true;
                if (!cursor->isIndex)
                    return false;
                storage::Index* index = store->FindIndex(cursor->indexId);
                return index == nullptr || index->deleted;
            }

            void CheckCursorUsable(IndexedDB& state, javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
            {
                if (cursor->Transaction()->state != Active)
                    ThrowInactive(runtime, method, "IDBCursor");
                if (CursorSourceDeleted(state, cursor))
                    ThrowMessage(runtime, "InvalidStateError", method, "IDBCursor",
                                 "The cursor's source or effective object store has been deleted.");
            }

            void CheckCursorGotValue(javascript::Runtime* runtime, CursorObject* cursor, core::StringView method)
            {
                if (!cursor->gotValue)
                    ThrowMessage(runtime, "InvalidStateError", method, "IDBCursor",
                                 "The cursor is being iterated or has iterated past its end.");
            }

            void IterateCursor(IndexedDB& state, CursorObject* cursor, core::Optional<storage::DatabaseKey> key,
                               core::Optional<storage::DatabaseKey> primaryKey, uint32_t count)
            {
                cursor->gotValue = false;
                RequestObject* request = cursor->Request();
                request->processed = false;
                request->done = false;
                QueueRequest(state, cursor->Transaction(), request, MakeIterateOperation(state, cursor, key, primaryKey, count));
            }

            void CursorAdvance(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CursorObject* cursor = UnwrapCursor(*context);
                RequireArguments(*context, 1, "advance", "IDBCursor");
                const uint32_t count = ConvertToUnsignedLong(runtime, *context->Argument(0), "The count");
                if (count == 0)
                    runtime->ThrowTypeError("Failed to execute 'advance' on 'IDBCursor': A count argument with value 0 (zero) "
                                            "was supplied, must be greater than 0.");
                IndexedDB& state = StateOf(*context);
                CheckCursorUsable(state, runtime, cursor, "advance");
                CheckCursorGotValue(runtime, cursor, "advance");
                IterateCursor(state, cursor, core::Optional<storage::DatabaseKey>(), core::Optional<storage::DatabaseKey>(), count);
                *out = Value();
            }

            bool IsForward(const CursorObject* cursor) noexcept { return cursor->direction == Next || cursor->direction == NextUnique; }

            void CursorContinue(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CursorObject* cursor = UnwrapCursor(*context);
                IndexedDB& state = StateOf(*context);
                CheckCursorUsable(state, runtime, cursor, "continue");
                CheckCursorGotValue(runtime, cursor, "continue");
                core::Optional<storage::DatabaseKey> key;
                if (!context->Argument(0)->IsUndefined())
                {
                    storage::DatabaseKey converted;
                    KeySeenList seen;
                    if (ValueToKey(runtime, *context->Argument(0), converted, seen) != 0)
                        ThrowMessage(runtime, "DataError", "continue", "IDBCursor", "The parameter is not a valid key.");
                    if (cursor->position)
                    {
                        const int order = storage::CompareKeys(converted, *cursor->position);
                        if ((IsForward(cursor) && order <= 0) || (!IsForward(cursor) && order >= 0))
                            ThrowDOMException(runtime, "DataError",
                                              "Failed to execute 'continue' on 'IDBCursor': The parameter is less than or equal "
                                              "to this cursor's position.");
                    }
                    key = converted;
                }
                IterateCursor(state, cursor, key, core::Optional<storage::DatabaseKey>(), 1);
                *out = Value();
            }

            void CursorContinuePrimaryKey(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CursorObject* cursor = UnwrapCursor(*context);
                RequireArguments(*context, 2, "continuePrimaryKey", "IDBCursor");
                IndexedDB& state = StateOf(*context);
                CheckCursorUsable(state, runtime, cursor, "continuePrimaryKey");
                if (!cursor->isIndex)
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The cursor's source is not an index.");
                if (cursor->direction == NextUnique || cursor->direction == PrevUnique)
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The cursor's direction is not "
                                      "'next' or 'prev'.");
                CheckCursorGotValue(runtime, cursor, "continuePrimaryKey");
                const storage::DatabaseKey key =
                    ValueToKeyOrThrow(runtime, *context->Argument(0), "continuePrimaryKey", "IDBCursor");
                const storage::DatabaseKey primaryKey =
                    ValueToKeyOrThrow(runtime, *context->Argument(1), "continuePrimaryKey", "IDBCursor");
                if (cursor->position)
                {
                    const int order = storage::CompareKeys(key, *cursor->position);
                    if ((IsForward(cursor) && order < 0) || (!IsForward(cursor) && order > 0))
                        ThrowDOMException(runtime, "DataError",
                                          "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The key is before this "
                                          "cursor's position.");
                    if (order == 0 && cursor->storePosition)
                    {
                        const int second = storage::CompareKeys(primaryKey, *cursor->storePosition);
                        if ((IsForward(cursor) && second <= 0) || (!IsForward(cursor) && second >= 0))
                            ThrowDOMException(runtime, "DataError",
                                              "Failed to execute 'continuePrimaryKey' on 'IDBCursor': The primary key is not "
                                              "past this cursor's position.");
                    }
                }
                IterateCursor(state, cursor, key, primaryKey, 1);
                *out = Value();
            }

            void CursorUpdate(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CursorObject* cursor = UnwrapCursor(*context);
                RequireArguments(*context, 1, "update", "IDBCursor");
                TransactionObject* transaction = cursor->Transaction();
                if (transaction->state != Active)
                    ThrowInactive(runtime, "update", "IDBCursor");
                if (transaction->mode == storage::StoreTransaction::ReadOnly)
                    ThrowReadOnly(runtime, "update", "IDBCursor");
                IndexedDB& state = StateOf(*context);
                if (CursorSourceDeleted(state, cursor))
                    ThrowMessage(runtime, "InvalidStateError", "update", "IDBCursor",
                                 "The cursor's source or effective object store has been deleted.");
                CheckCursorGotValue(runtime, cursor, "update");
                if (cursor->keyOnly)
                    ThrowMessage(runtime, "InvalidStateError", "update", "IDBCursor", "The cursor is a key cursor.");
                const Value clone = CloneForStorage(runtime, transaction, *context->Argument(0));
                StoreObject* store = cursor->Store();
                if (store->keyPath.kind != storage::KeyPath::None)
                {
                    storage::DatabaseKey extracted;
                    if (ExtractKey(runtime, clone, store->keyPath, false, extracted) != 0 || !cursor->effectiveKey ||
                        !(extracted == *cursor->effectiveKey))
                        ThrowMessage(runtime, "DataError", "update", "IDBCursor",
                                     "The effective object store of this cursor uses in-line keys and evaluating the key path "
                                     "of the value parameter results in a different value than the cursor's effective key.");
                }
                const javascript::CellRef request = MakeRequest(*context, *context->thisValue, transaction);
                *out = QueueRequest(state, transaction, CellAs<RequestObject>(request),
                                    MakeStoreOperation(state, transaction, store->storeId, clone, cursor->effectiveKey, false));
            }

            void CursorDelete(Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                CursorObject* cursor = UnwrapCursor(*context);
                TransactionObject* transaction = cursor->Transaction();
                if (transaction->state != Active)
                    ThrowInactive(runtime, "delete", "IDBCursor");
                if (transaction->mode == storage::StoreTransaction::ReadOnly)
                    ThrowReadOnly(runtime, "delete", "IDBCursor");
                IndexedDB& state = StateOf(*context);
                if (CursorSourceDeleted(state, cursor))
                    ThrowMessage(runtime, "InvalidStateError", "delete", "IDBCursor",
                                 "The cursor's source or effective object store has been deleted.");
                CheckCursorGotValue(runtime, cursor, "delete");
                if (cursor->keyOnly)
                    ThrowMessage(runtime, "InvalidStateError", "delete", "IDBCursor", "The cursor is a key cursor.");
                const javascript::CellRef request = MakeRequest(*context, *context->thisValue, transaction);
                core::Optional<storage::KeyRange> range;
                if (cursor->effectiveKey)
                    range = storage::KeyRange::Only(*cursor->effectiveKey);
                *out = QueueRequest(state, transaction, CellAs<RequestObject>(request),
                                    MakeDeleteOperation(state, transaction, cursor->Store()->storeId, range));
            }

            void CursorGetSource(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->source; }
            void CursorGetDirection(Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, DirectionNames[UnwrapCursor(*context)->direction]);
            }
            void CursorGetKey(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->keyValue; }
            void CursorGetPrimaryKey(Value* out, javascript::CallContext* context)
            {
                *out = UnwrapCursor(*context)->primaryKeyValue;
            }
            void CursorGetRequest(Value* out, javascript::CallContext* context)
            {
                *out = Value::FromCell(UnwrapCursor(*context)->request.Get());
            }
            void CursorGetValue(Value* out, javascript::CallContext* context) { *out = UnwrapCursor(*context)->value; }

            struct AccessorRow
            {
                const char* name;
                javascript::NativeCallback getter;
                javascript::NativeCallback setter;
            };

            struct MethodRow
            {
                const char* name;
                javascript::NativeCallback callback;
                int32_t length;
            };

            void DefineAccessors(javascript::Runtime* runtime, javascript::Object* prototype,
                                 std::initializer_list<AccessorRow> rows)
            {
                if (prototype == nullptr)
                    return;
                for (const AccessorRow& row : rows)
                    runtime->DefineNativeAccessor(prototype, row.name, row.getter, row.setter, MemberAttributes, nullptr);
            }

            void DefineMethods(javascript::Runtime* runtime, javascript::Object* prototype, std::initializer_list<MethodRow> rows)
            {
                if (prototype == nullptr)
                    return;
                for (const MethodRow& row : rows)
                    DefineMethod(runtime, prototype, row.name, row.callback, row.length);
            }

            void InstallDatabaseInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
            {
                const auto prototype = [&window](uint32_t id) { return InterfacePrototype(window, id); };
                DefineMethods(runtime, prototype(FactoryInterface),
                              {{"open", &FactoryOpenMethod, 1},
                               {"deleteDatabase", &FactoryDeleteMethod, 1},
                               {"databases", &FactoryDatabases, 0},
                               {"cmp", &FactoryCmp, 2}});
                if (javascript::Object* request = prototype(RequestInterface))
                {
                    DefineAccessors(runtime, request,
                                    {{"result", &RequestGetResult, nullptr},
                                     {"error", &RequestGetError, nullptr},
                                     {"source", &RequestGetSource, nullptr},
                                     {"transaction", &RequestGetTransaction, nullptr},
                                     {"readyState", &RequestGetReadyState, nullptr}});
                    DefineHandlers(runtime, request, RequestHandlers);
                }
                if (javascript::Object* open = prototype(OpenRequestInterface))
                    DefineHandlers(runtime, open, OpenRequestHandlers);
                if (javascript::Object* database = prototype(DatabaseInterface))
                {
                    DefineAccessors(runtime, database,
                                    {{"name", &DatabaseGetName, nullptr},
                                     {"version", &DatabaseGetVersion, nullptr},
                                     {"objectStoreNames", &DatabaseGetStoreNames, nullptr}});
                    DefineMethods(runtime, database,
                                  {{"transaction", &DatabaseTransaction, 1},
                                   {"close", &DatabaseClose, 0},
                                   {"createObjectStore", &DatabaseCreateObjectStore, 1},
                                   {"deleteObjectStore", &DatabaseDeleteObjectStore, 1}});
                    DefineHandlers(runtime, database, DatabaseHandlers);
                }
                if (javascript::Object* transaction = prototype(TransactionInterface))
                {
                    DefineAccessors(runtime, transaction,
                                    {{"objectStoreNames", &TransactionGetStoreNames, nullptr},
                                     {"mode", &TransactionGetMode, nullptr},
                                     {"durability", &TransactionGetDurability, nullptr},
                                     {"db", &TransactionGetDb, nullptr},
                                     {"error", &TransactionGetError, nullptr}});
                    DefineMethods(runtime, transaction,
                                  {{"objectStore", &TransactionObjectStore, 1},
                                   {"commit", &TransactionCommit, 0},
                                   {"abort", &TransactionAbort, 0}});
                    DefineHandlers(runtime, transaction, TransactionHandlers);
                }
                DefineAccessors(runtime, prototype(StoreInterface),
                                {{"name", &StoreGetName, &StoreSetName},
                                 {"keyPath", &StoreGetKeyPath, nullptr},
                                 {"indexNames", &StoreGetIndexNames, nullptr},
                                 {"transaction", &StoreGetTransaction, nullptr},
                                 {"autoIncrement", &StoreGetAutoIncrement, nullptr}});
                DefineMethods(runtime, prototype(StoreInterface),
                              {{"put", &StorePut, 1},
                               {"add", &StoreAdd, 1},
                               {"delete", &StoreDelete, 1},
                               {"clear", &StoreClear, 0},
                               {"get", &StoreGet, 1},
                               {"getKey", &StoreGetKey, 1},
                               {"getAll", &StoreGetAll, 0},
                               {"getAllKeys", &StoreGetAllKeys, 0},
                               {"getAllRecords", &StoreGetAllRecords, 0},
                               {"count", &StoreCount, 0},
                               {"openCursor", &StoreOpenCursor, 0},
                               {"openKeyCursor", &StoreOpenKeyCursor, 0},
                               {"index", &StoreIndex, 1},
                               {"createIndex", &StoreCreateIndex, 2},
                               {"deleteIndex", &StoreDeleteIndex, 1}});
                DefineAccessors(runtime, prototype(IndexInterface),
                                {{"name", &IndexGetName, &IndexSetName},
                                 {"objectStore", &IndexGetObjectStore, nullptr},
                                 {"keyPath", &IndexGetKeyPath, nullptr},
                                 {"multiEntry", &IndexGetMultiEntry, nullptr},
                                 {"unique", &IndexGetUnique, nullptr}});
                DefineMethods(runtime, prototype(IndexInterface),
                              {{"get", &IndexGet, 1},
                               {"getKey", &IndexGetKey, 1},
                               {"getAll", &IndexGetAll, 0},
                               {"getAllKeys", &IndexGetAllKeys, 0},
                               {"getAllRecords", &IndexGetAllRecords, 0},
                               {"count", &IndexCount, 0},
                               {"openCursor", &IndexOpenCursor, 0},
                               {"openKeyCursor", &IndexOpenKeyCursor, 0}});
                DefineAccessors(runtime, prototype(RecordInterface),
                                {{"key", &RecordGetKey, nullptr},
                                 {"primaryKey", &RecordGetPrimaryKey, nullptr},
                                 {"value", &RecordGetValue, nullptr}});
                DefineAccessors(runtime, prototype(CursorInterface),
                                {{"source", &CursorGetSource, nullptr},
                                 {"direction", &CursorGetDirection, nullptr},
                                 {"key", &CursorGetKey, nullptr},
                                 {"primaryKey", &CursorGetPrimaryKey, nullptr},
                                 {"request", &CursorGetRequest, nullptr}});
                DefineMethods(runtime, prototype(CursorInterface),
                              {{"advance", &CursorAdvance, 1},
                               {"continue", &CursorContinue, 0},
                               {"continuePrimaryKey", &CursorContinuePrimaryKey, 2},
                               {"update", &CursorUpdate, 1},
                               {"delete", &CursorDelete, 0}});
                DefineAccessors(runtime, prototype(CursorWithValueInterface), {{"value", &CursorGetValue, nullptr}});
                if (!window.realm)
                    return;
                // A worker's members live on WorkerGlobalScope.prototype, a window's on its global.
                javascript::Object* holder =
                    window.IsWorker() ? InterfacePrototype(window, WorkerGlobalScopeInterface) : window.GlobalObject();
                if (holder != nullptr)
                    runtime->DefineNativeAccessor(holder, "indexedDB", &FactoryGetter, nullptr, MemberAttributes, nullptr);
            }
        }
    }
}

namespace browser::scripting
{
    void InstallIndexedDB(javascript::Runtime* runtime, ScriptWindow& window)
    {
        InstallKeyInterfaces(runtime, window);
        indexeddb_engine::InstallDatabaseInterfaces(runtime, window);
    }
}
