/*
 * Turns a script value into a flat byte stream and builds a new value from one, both for stored
 * records and for messages to workers. StorageSerializer walks the value with its own stack of
 * open containers instead of recursion, and StructuredDeserializer reads the bytes back with a
 * matching stack. The two sides share no table of objects: both number objects in the order they
 * meet them, so a back-reference is right only while each new object takes exactly one number on
 * each side. What cannot be bytes, such as shared memory, modules and transferred buffers, lies in
 * the SerializedMessage, and the stream holds indexes into its arrays. A null message means
 * storage, which refuses those values. SerializeWorkerMessage checks the transfer list, then
 * writes the value, and only then takes the transferred contents from the sender.
 */
#include "browser/scripting/messaging/StructuredClone.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasBindings.h" // ---- canvas
#include "browser/scripting/canvas/CanvasTransfer.h" // ---- canvas
#include "browser/scripting/files/FileBindings.h"       // ---- storage host objects
#include "browser/scripting/storage/FileSystemBindings.h" // ---- storage host objects
#include "browser/scripting/view/GeometryBindings.h" // ---- geometry
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/wasm/ScriptObjects.h"

#include <cstring>

// Tags of the format. A value is one tag byte and its payload:
//   0 undefined, 1 null, 2 false, 3 true, 4 number (float64), 5 string, 6 BigInt (decimal string),
//   7 back-reference (uint32 identifier), 16 Boolean object (flag), 17 Number object (float64),
//   18 String object (string), 19 BigInt object, 20 Date (float64), 21 RegExp (source, flags),
//   22 ArrayBuffer (bytes, flag resizable, uint64 maxByteLength or the length again),
//   23 typed array (byte kind, uint64 byteOffset, uint64 length or 0 when tracking, flag tracking,
//   buffer value), 24 DataView (uint64 byteOffset, uint64 byteLength or 0, flag tracking, buffer),
//   25 Map (uint32 count, key/value pairs), 26 Set (uint32 count, values), 27 Error (byte kind,
//   flag + string message, flag + string stack), 28 DOMException (text name, text message),
//   29 Array (uint64 length, property list), 30 plain object (property list), 32 Blob (text type,
//   bytes), 33 File (text type, text name, float64 lastModified, bytes), 34 FileList, 35 ImageData, 36 geometry, 37 SharedArrayBuffer (uint32 block index, flag
//   growable), 38 shared WebAssembly.Memory, 39 WebAssembly.Module (uint32 module index),
//   40 transferred ArrayBuffer (uint32 index, flag resizable, uint64 maxByteLength), 41 Blob and
//   42 File of a message, 43 file system handle (byte kind 0 file or 1 directory, uint32 count,
//   text per path component from the root of the reading global's file system), 44 OffscreenCanvas, 45 ImageBitmap.
// Scalars are little-endian; a string is a uint32 count of UTF-16 units and the units, a text a
// uint32 count of UTF-8 bytes and the bytes, bytes a uint64 count and the bytes. A property list
// is entries (byte 1, string key, value) ended by any other byte.

namespace browser::scripting
{
    namespace
    {
        // Tags below TagBooleanObject are primitives and references; every other one makes an object.
        enum Tag : uint8_t
        {
            // These numbers go into stored records, so giving a tag another number would make
            // existing records read back as another type, or not at all. New kinds need unused
            // numbers.
            TagUndefined = 0,
            TagNull = 1,
            TagFalse = 2,
            TagTrue = 3,
            TagNumber = 4,
            TagString = 5,
            TagBigInt = 6,
            TagReference = 7,
            // From here up a tag makes a new object. ReadMember relies on this split when the
            // nesting limit is reached: it still accepts lower tags there but refuses these, so an
            // object tag numbered below 16 would slip past the depth check.
            TagBooleanObject = 16,
            TagNumberObject = 17,
            TagStringObject = 18,
            TagBigIntObject = 19,
            TagDate = 20,
            TagRegExp = 21,
            TagArrayBuffer = 22,
            TagTypedArray = 23,
            TagDataView = 24,
            TagMap = 25,
            TagSet = 26,
            TagError = 27,
            TagDOMException = 28,
            TagArray = 29,
            TagObject = 30,
            // Blob and File with their bytes inside the stream are for storage only. Messages use
            // TagMessageBlob and TagMessageFile, which hold an index instead, and the reader
            // refuses either pair in the wrong setting.
            TagBlob = 32,
            TagFile = 33,
            TagGeometry = 36,
            // The shared memory, module and transferred buffer tags carry indexes into the arrays
            // of a SerializedMessage, so a stream that holds them means nothing without its
            // message.
            TagSharedArrayBuffer = 37,
            TagSharedMemory = 38,
            TagWasmModule = 39,
            TagTransferredBuffer = 40,
            TagMessageBlob = 41,
            TagMessageFile = 42,
            TagFileSystemHandle = 43,
        };

        // ---- canvas
        constexpr uint8_t TagImageData = 35;
        // The index after this tag or the bitmap one counts only objects of that type. For the
        // transfer list [buffer, canvas], the canvas is canvas 0, not 1.
        constexpr uint8_t TagOffscreenCanvas = 44;
        constexpr uint8_t TagImageBitmap = 45;
        // ---- end of canvas

        const char* const ErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                          "SyntaxError", "TypeError", "URIError"};

        // The noreturn mark lets WriteObject end a case with this call and no break or return
        // after it.
        [[noreturn]] void ThrowCloneError(javascript::Runtime* runtime, core::StringView message)
        {
            ThrowDOMException(runtime, "DataCloneError", message);
        }

        // Gives null for a primitive, so callers can test for "not an object" and fetch the
        // pointer in one step.
        javascript::Object* AsObject(const javascript::Value& value) noexcept
        {
            return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
        }

        // The prototype comes from the realm that is current while reading, not from the one the
        // value was written in. Whoever reads a stream has to make the receiving realm current
        // first, or the objects get prototypes of the wrong global.
        javascript::Object* RealmIntrinsic(javascript::Runtime* runtime, uint32_t slot)
        {
            return runtime->CurrentRealm()->Intrinsic(slot);
        }

        // The same lookup as RealmIntrinsic, for prototypes that the realm keeps under
        // FixedIntrinsic names.
        javascript::Object* RealmFixed(javascript::Runtime* runtime, javascript::FixedIntrinsic slot)
        {
            return runtime->CurrentRealm()->Fixed(slot);
        }

        // The error kind a "name" property gives: 1 to 6 for the six native error names, else 0.
        uint8_t ErrorKindOf(javascript::Object* error)
        {
            // The name is fetched as an ordinary property, so an inherited name counts and a name
            // that script has assigned decides the kind. A TypeError gives 5; an error whose name
            // is "CustomError" gives 0 and arrives as a plain Error.
            javascript::Value name;
            error->GetByName(name, "name");
            if (!name.IsString())
                return 0;
            // The loop starts at 1 because entry 0, "Error", has the same result as a name that
            // matches nothing. The kind is an index into ErrorNames, and the reader adds it to the
            // slot of the Error prototype, so both must keep the same order.
            for (uint8_t kind = 1; kind < 7; ++kind)
                if (name.AsString()->EqualsUtf8(core::StringView(ErrorNames[kind])))
                    return kind;
            return 0;
        }

        // An own data property's value, or false.
        bool OwnDataProperty(javascript::Runtime* runtime, javascript::Object* object, core::StringView name,
                             javascript::Value& out)
        {
            // Looks at the descriptor instead of getting the property, so an accessor is reported
            // as absent and its getter does not run.
            javascript::PropertyDescriptor descriptor;
            const javascript::StringRef key = runtime->Intern(name);
            if (!object->GetOwnProperty(key.Get(), descriptor) || descriptor.IsAccessor())
                return false;
            out = descriptor.value;
            return true;
        }

        bool IsEngineWindow(ScriptEngine* engine, javascript::Object* object)
        {
            // A window can be met as its proxy or as the global object itself. The second form can
            // be recognised only with an engine to ask.
            if (IsWindowProxyObject(object))
                return true;
            return engine != nullptr && engine->FindWindow(object) != nullptr;
        }

        bool IsDOMExceptionObject(ScriptEngine* engine, javascript::Object* object)
        {
            // Without an engine no object counts as a DOMException.
            return engine != nullptr && engine->IsDOMException(object);
        }

        // Whether an ordinary-kind object is plain data rather than a host wrapper.
        bool IsPlainObject(javascript::Object* object)
        {
            // Both tests are needed: an object with exotic keys is refused even if its class name
            // is "Object". WriteObject asks this only for the Ordinary kind.
            return !object->HasExoticKeys() && object->ClassName() == core::StringView("Object");
        }

        [[noreturn]] void ThrowNotCloneableObject(javascript::Runtime* runtime, javascript::Object* object)
        {
            // The text names the class, for example "An object of WeakMap could not be cloned."
            core::String message;
            core::Format(message, "An object of {0} could not be cloned.", CloneClassName(object));
            ThrowCloneError(runtime, message.View());
        }

        bool DataViewOutOfBounds(const javascript::DataViewObject* view)
        {
            // A view without a buffer, or with a detached one, counts as out of bounds.
            const javascript::ArrayBufferObject* buffer = view->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                return true;
            const uint64_t length = buffer->ByteLength();
            // This comes first, for tracking views too. An offset equal to the length passes: such
            // a view is merely empty.
            if (view->byteOffset > length)
                return true;
            // A tracking view has no length of its own to check. A fixed view at offset 4 with 8
            // bytes needs 12, so it is out of bounds once its resizable buffer has shrunk to 8.
            return !view->lengthTracking && view->byteOffset + view->byteLength > length;
        }
    }

    // Chooses only the name used in an error text; whether an object can be cloned is decided in
    // WriteObject. The kinds listed get a fixed name, and the rest answer with their own
    // ClassName.
    core::StringView CloneClassName(javascript::Object* object)
    {
        using javascript::ObjectKind;
        switch (object->Kind())
        {
        case ObjectKind::WeakMap:
            return "WeakMap";
        case ObjectKind::WeakSet:
            return "WeakSet";
        case ObjectKind::WeakRef:
            return "WeakRef";
        case ObjectKind::FinalizationRegistry:
            return "FinalizationRegistry";
        case ObjectKind::Promise:
            return "Promise";
        case ObjectKind::SymbolWrapper:
            return "Symbol";
        case ObjectKind::Generator:
            return "Generator";
        case ObjectKind::AsyncGenerator:
            return "AsyncGenerator";
        case ObjectKind::ModuleNamespace:
            return "Module";
        case ObjectKind::WasmInstance:
            return "WebAssembly.Instance";
        case ObjectKind::WasmTable:
            return "WebAssembly.Table";
        case ObjectKind::WasmGlobal:
            return "WebAssembly.Global";
        case ObjectKind::WasmTag:
            return "WebAssembly.Tag";
        case ObjectKind::WasmException:
            return "WebAssembly.Exception";
        default:
            return object->ClassName();
        }
    }

    // ---- writer

    StorageSerializer::StorageSerializer(ScriptEngine* engine, javascript::Runtime* runtime,
                                         core::Array<uint8_t>& output)
        : m_engine(engine), m_runtime(runtime), m_output(output)
    {
    }

    // The output is the message's own byte array, held by reference, so the message has to outlive
    // the serializer. A non-null m_message is also what turns on the forms that storage refuses.
    StorageSerializer::StorageSerializer(ScriptEngine* engine, javascript::Runtime* runtime,
                                         SerializedMessage& message,
                                         const core::Array<javascript::Value>& transferredBuffers)
        : m_engine(engine), m_runtime(runtime), m_output(message.bytes), m_message(&message)
    {
        // Kept as bare object pointers in list order: WriteArrayBuffer finds a buffer by identity
        // and writes its position here as the index.
        for (const javascript::Value& buffer : transferredBuffers)
            m_transferredBuffers.PushBack(AsObject(buffer));
    }

    // Writes the lowest byte first by shifting, so the stream does not depend on the byte order of
    // the machine. 0x01020304 becomes 04 03 02 01.
    void StorageSerializer::WriteUint32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            WriteByte(static_cast<uint8_t>(value >> (8 * i)));
    }

    // The same order as WriteUint32 over eight bytes: 258 becomes 02 01 and six zero bytes.
    void StorageSerializer::WriteUint64(uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            WriteByte(static_cast<uint8_t>(value >> (8 * i)));
    }

    // Copies the bit pattern and does not convert, so -0, infinities and NaN come back as they
    // were.
    void StorageSerializer::WriteFloat64(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        WriteUint64(bits);
    }

    // Writes raw UTF-16 units with no check or conversion, so a lone surrogate survives. The count
    // is in units, not bytes: "ab" is 02 00 00 00 61 00 62 00.
    void StorageSerializer::WriteString(javascript::PrimitiveString* string)
    {
        const uint64_t length = string->Length();
        WriteUint32(static_cast<uint32_t>(length));
        const char16_t* units = string->Data();
        // Two bytes per unit are reserved at once, so the loop below does not have to grow the
        // array as it goes.
        m_output.ReserveMore(length * 2);
        for (uint64_t i = 0; i < length; ++i)
        {
            WriteByte(static_cast<uint8_t>(units[i]));
            WriteByte(static_cast<uint8_t>(units[i] >> 8));
        }
    }

    // Unlike WriteString, the count here is in bytes and each takes one byte. "é" has count 2 as a
    // text but count 1 as a string, so a field must be read with the reader of the same form.
    void StorageSerializer::WriteText(core::StringView text)
    {
        WriteUint32(static_cast<uint32_t>(text.Length()));
        for (uint64_t i = 0; i < text.Length(); ++i)
            WriteByte(static_cast<uint8_t>(text.Data()[i]));
    }

    void StorageSerializer::WriteBigInt(javascript::PrimitiveBigInt* value)
    {
        // Base 10 text needs no limit on size and no knowledge of how a BigInt is laid out in
        // memory.
        const core::String digits = javascript::BigIntToString(*value, 10, m_runtime);
        // The digits are ASCII: each byte is one code unit.
        WriteUint32(static_cast<uint32_t>(digits.Length()));
        // Adding a zero high byte gives the layout of WriteString, so ReadBigInt can use
        // ReadString. -12 is written as count 3 and then 2D 00 31 00 32 00.
        for (uint64_t i = 0; i < digits.Length(); ++i)
        {
            WriteByte(static_cast<uint8_t>(digits.Data()[i]));
            WriteByte(0);
        }
    }

    // The length goes first and the bytes follow in one copy. The destination pointer is taken
    // after Resize, which may move the array.
    void StorageSerializer::WriteBytes(const uint8_t* data, uint64_t count)
    {
        WriteUint64(count);
        const uint64_t at = m_output.Count();
        m_output.Resize(at + count);
        // With no bytes the source pointer may be null, and memcpy must not be given one even for
        // a count of zero.
        if (count != 0)
            std::memcpy(m_output.Data() + at, data, count);
    }

    // Writes a whole value, however deep, with m_levels in place of the call stack. For {a: 1}
    // WriteMember writes 30 and opens a level; the loop then writes 01, the name as 01 00 00 00 61
    // 00, and the value as 04 and eight bytes. The next turn finds no more names, writes 00 and
    // closes the level.
    void StorageSerializer::WriteValue(const javascript::Value& value)
    {
        // The members of the innermost open object are written one at a time, in the order the
        // recursive definition visits them; a member with members of its own opens a level.
        const uint64_t base = m_levels.Count();
        // A getter or a refused value can throw from inside the loop. The destructor then drops
        // the levels this call opened, so m_levels is back at its earlier depth on every way out.
        struct Unwind
        {
            core::Array<Level>& levels;
            uint64_t base;
            ~Unwind()
            {
                while (levels.Count() > base)
                    levels.RemoveAt(levels.Count() - 1);
            }
        } unwind{m_levels, base};
        // A primitive, a reference or an object without members is finished by this call, and the
        // loop below does not run at all.
        WriteMember(value);
        while (m_levels.Count() > base)
        {
            // This reference holds only until something is pushed to m_levels, so the level must
            // not be touched after WriteMember at the end of the loop.
            Level& level = m_levels[m_levels.Count() - 1];
            javascript::Value member;
            bool found = false;
            if (level.propertyList)
            {
                javascript::Object* object = AsObject(level.object);
                while (!found && level.next < level.keys.Count())
                {
                    // The position moves on before anything can run script, and the name is copied
                    // out of the list, which keeps it alive while the getter runs.
                    const javascript::StringRef key = level.keys[level.next++];
                    // A getter that ran earlier may have deleted it.
                    if (!object->HasOwnProperty(key.Get()))
                        continue;
                    // The getter of an accessor runs here, once, and its result is what goes into
                    // the stream. The receiver therefore gets a plain data property.
                    object->Get(member, key.Get());
                    WriteByte(1);
                    WriteString(key.Get());
                    found = true;
                }
                // The reader needs this end byte because the number of entries is not known up
                // front: names whose property has gone by now are skipped.
                if (!found)
                    WriteByte(0);
            }
            else if (level.next < level.values.Count())
            {
                // Maps, Sets and views use this list. A Map alternates key and value, and a view
                // has a single member, its buffer.
                member = level.values[level.next++];
                found = true;
            }
            if (!found)
            {
                // No end byte is written for these lists: the reader knows the number of members
                // from the count before them, or from the view tag.
                m_levels.RemoveAt(m_levels.Count() - 1);
                continue;
            }
            WriteMember(member);
        }
    }

    // Writes one value completely unless it is an object with members. For that it writes only the
    // head and opens a level, which the loop in WriteValue then works off.
    void StorageSerializer::WriteMember(const javascript::Value& value)
    {
        if (value.IsUndefined())
            WriteByte(TagUndefined);
        else if (value.IsNull())
            WriteByte(TagNull);
        else if (value.IsBoolean())
            WriteByte(value.AsBoolean() ? TagTrue : TagFalse);
        else if (value.IsNumber())
        {
            // Numbers have a single form in the stream: 5 is written as a float64 like 0.5.
            WriteByte(TagNumber);
            WriteFloat64(value.AsNumber());
        }
        else if (value.IsString())
        {
            WriteByte(TagString);
            WriteString(value.AsString());
        }
        else if (value.IsBigInt())
        {
            WriteByte(TagBigInt);
            WriteBigInt(value.AsBigInt());
        }
        else if (value.IsSymbol())
            ThrowCloneError(m_runtime, "A symbol could not be cloned.");
        else if (value.IsObject())
            WriteObject(AsObject(value));
        else
            WriteByte(TagUndefined);
    }

    // Writes a reference for an object met before, otherwise gives it a number and writes its head
    // or its whole record. The order of the tests matters: windows and Blobs are handled before
    // the switch on the kind, and the canvas and geometry types after it.
    void StorageSerializer::WriteObject(javascript::Object* object)
    {
        // This test comes before the depth check, so a cycle does not count as nesting. For an
        // object whose own property points back to it, the inner value is just 07 00 00 00 00.
        if (const uint32_t* identifier = m_identifiers.Find(object))
        {
            WriteByte(TagReference);
            WriteUint32(*identifier);
            return;
        }
        // The reader refuses deeper streams. As in the object cloner, only the objects met for the
        // first time count: the top-level one is level 1, and a primitive or a reference inside
        // the deepest level adds none.
        if (m_levels.Count() >= MaxCloneNesting)
            ThrowCloneError(m_runtime, "The value is nested too deeply to be cloned.");
        // The number is given before the members are written, which is what lets a member refer to
        // its container. The reader appends to m_created in the same order: for a typed array, the
        // view takes number n and its buffer n + 1.
        m_identifiers.Insert(object, m_nextIdentifier++);
        using javascript::ObjectKind;
        // Tested before the kind, so a window is refused with its own message whatever kind of
        // object stands for it.
        if (IsEngineWindow(m_engine, object))
            ThrowCloneError(m_runtime, "A Window could not be cloned.");
        // The two Blob forms exclude each other: storage copies the bytes into the record, while a
        // message hands over the byte sources beside the stream.
        if (m_message == nullptr && WriteStoredHostObject(object))
            return;
        if (m_message != nullptr && WriteMessageBlob(object))
            return;
        switch (object->Kind())
        {
        // An arguments object is written with the plain object tag, so it arrives as an ordinary
        // object with its indexed entries and not as an Arguments object.
        case ObjectKind::Ordinary:
        case ObjectKind::Arguments:
            if (object->IsCallable())
                ThrowCloneError(m_runtime, "A function could not be cloned.");
            // Ordinary objects of the host end here. The canvas and geometry tests after the
            // switch are reached only by objects whose kind has no case of its own.
            if (object->Kind() == ObjectKind::Ordinary && !IsPlainObject(object))
                ThrowNotCloneableObject(m_runtime, object);
            WriteByte(TagObject);
            OpenPropertyList(object);
            return;
        case ObjectKind::Function:
            ThrowCloneError(m_runtime, "A function could not be cloned.");
        // A proxy is refused whatever it wraps, so none of its traps run for the sake of a clone.
        // The callable test only chooses the message.
        case ObjectKind::Proxy:
            if (object->IsCallable())
                ThrowCloneError(m_runtime, "A function could not be cloned.");
            ThrowNotCloneableObject(m_runtime, object);
        case ObjectKind::Array:
            WriteByte(TagArray);
            // The length is written apart from the entries because holes have no entries. [1, , 3,
            // ,] has length 4 and only the names "0" and "2".
            WriteUint64(static_cast<javascript::ArrayObject*>(object)->Length());
            OpenPropertyList(object);
            return;
        case ObjectKind::Error:
            WriteError(object);
            return;
        case ObjectKind::BooleanWrapper:
            // For the wrapper objects only the inner primitive is written. Properties that script
            // has added to the wrapper are left behind.
            WriteByte(TagBooleanObject);
            WriteByte(static_cast<javascript::PrimitiveObject*>(object)->Primitive().AsBoolean() ? 1 : 0);
            return;
        case ObjectKind::NumberWrapper:
            WriteByte(TagNumberObject);
            WriteFloat64(static_cast<javascript::PrimitiveObject*>(object)->Primitive().AsNumber());
            return;
        case ObjectKind::StringWrapper:
            WriteByte(TagStringObject);
            WriteString(static_cast<javascript::PrimitiveObject*>(object)->Primitive().AsString());
            return;
        case ObjectKind::BigIntWrapper:
            WriteByte(TagBigIntObject);
            WriteBigInt(static_cast<javascript::PrimitiveObject*>(object)->Primitive().AsBigInt());
            return;
        case ObjectKind::RegExp:
        {
            javascript::RegExpObject* regexp = javascript::AsRegExpObject(object);
            WriteByte(TagRegExp);
            // Source and flags are all that is kept; lastIndex does not travel, so the copy starts
            // matching from the beginning.
            WriteString(regexp->Source());
            WriteString(regexp->Flags());
            return;
        }
        case ObjectKind::Date:
            WriteByte(TagDate);
            // The time value is written as it is; an invalid date holds NaN and stays invalid in
            // the copy.
            WriteFloat64(static_cast<javascript::DateObject*>(object)->TimeValue());
            return;
        case ObjectKind::Map:
        case ObjectKind::Set:
        {
            auto* collection = static_cast<javascript::CollectionObject*>(object);
            const bool isMap = object->Kind() == ObjectKind::Map;
            // The live entries are listed before anything runs: writing a value may run getters
            // that change the table.
            core::Array<javascript::Value> entries;
            // EntryCount includes the holes that deleted entries leave, so the loop skips them.
            // Counting them would promise the reader more members than follow.
            for (uint64_t i = 0; i < collection->EntryCount(); ++i)
            {
                const javascript::CollectionObject::Entry& entry = collection->EntryAt(i);
                if (entry.IsHole())
                    continue;
                entries.PushBack(entry.key);
                if (isMap)
                    entries.PushBack(entry.value);
            }
            WriteByte(isMap ? TagMap : TagSet);
            // The count is of entries, not of listed values. A Map of two pairs has four values in
            // the list and is written with count 2.
            WriteUint32(static_cast<uint32_t>(isMap ? entries.Count() / 2 : entries.Count()));
            Level& level = m_levels.PushBack(Level());
            level.object = javascript::Value::FromCell(object);
            // The level takes over the list. Entries that a getter adds or deletes from now on do
            // not change what is written, so the count above stays true.
            level.values = static_cast<core::Array<javascript::Value>&&>(entries);
            return;
        }
        case ObjectKind::ArrayBuffer:
            WriteArrayBuffer(object);
            return;
        case ObjectKind::TypedArray:
        {
            auto* array = static_cast<javascript::TypedArrayObject*>(object);
            // Checked before the tag is written. The reader counts on it: in a stored record it
            // treats a view outside its buffer as malformed.
            if (javascript::TypedArrayObject::IsOutOfBounds(array))
                ThrowCloneError(m_runtime, "A typed array out of the bounds of its buffer could not be cloned.");
            WriteByte(TagTypedArray);
            // The enum value itself goes into the stream, so the order of TypedArrayKind is part
            // of the format.
            WriteByte(static_cast<uint8_t>(array->kind));
            WriteUint64(array->byteOffset);
            // A tracking view has no fixed length, so 0 stands in its place and the flag tells it
            // apart from a view that is really empty.
            WriteUint64(array->lengthTracking ? 0 : array->length);
            WriteByte(array->lengthTracking ? 1 : 0);
            Level& level = m_levels.PushBack(Level());
            level.object = javascript::Value::FromCell(object);
            // The whole buffer is a member, not just the part in view: a 4-byte view on a buffer
            // of one megabyte writes the megabyte. In return, two views of one buffer still share
            // it in the copy, since the second view finds it as a back-reference.
            level.values.PushBack(javascript::Value::FromCell(array->Buffer()));
            return;
        }
        case ObjectKind::DataView:
        {
            auto* view = static_cast<javascript::DataViewObject*>(object);
            // The same rule as for typed arrays: a view that its buffer no longer covers is
            // refused, not cut short.
            if (DataViewOutOfBounds(view))
                ThrowCloneError(m_runtime, "A DataView out of the bounds of its buffer could not be cloned.");
            WriteByte(TagDataView);
            WriteUint64(view->byteOffset);
            WriteUint64(view->lengthTracking ? 0 : view->byteLength);
            WriteByte(view->lengthTracking ? 1 : 0);
            Level& level = m_levels.PushBack(Level());
            level.object = javascript::Value::FromCell(object);
            // As with a typed array, the buffer follows as the only member, and as a
            // back-reference if it was written before.
            level.values.PushBack(javascript::Value::FromCell(view->Buffer()));
            return;
        }
        case ObjectKind::WasmModule:
            if (m_message == nullptr)
                ThrowCloneError(m_runtime, "A WebAssembly.Module could not be cloned for storage.");
            WriteByte(TagWasmModule);
            // The index is the count before the push, so the first module is 0. The module itself
            // stays in the message and is not turned into bytes.
            WriteUint32(static_cast<uint32_t>(m_message->modules.Count()));
            m_message->modules.PushBack(static_cast<javascript::wasm::ModuleObject*>(object)->GetModule());
            return;
        case ObjectKind::WasmMemory:
        {
            javascript::wasm::SharedMemoryImage image;
            // The test for a null message comes first, so a memory is not even read for storage.
            // The same error covers a memory that ReadSharedMemory does not accept.
            if (m_message == nullptr || !javascript::wasm::ReadSharedMemory(javascript::Value::FromCell(object), image))
                ThrowCloneError(m_runtime, "A WebAssembly.Memory could not be cloned.");
            CheckSharedMemoryClone(m_runtime, m_runtime->CurrentRealm(), "A WebAssembly.Memory");
            WriteByte(TagSharedMemory);
            // Two indexes are needed because the parts lie apart: the limits in memoryTypes, and
            // the block in sharedBlocks, which SharedArrayBuffers fill as well. After one
            // SharedArrayBuffer, the first memory writes 0 and 1.
            WriteUint32(static_cast<uint32_t>(m_message->memoryTypes.Count()));
            WriteUint32(static_cast<uint32_t>(m_message->sharedBlocks.Count()));
            m_message->sharedBlocks.PushBack(image.block);
            // The block now belongs to the list of shared blocks. Clearing it here keeps the type
            // record to the limits alone, and the reader puts the two together again.
            image.block.Reset();
            m_message->memoryTypes.PushBack(static_cast<javascript::wasm::SharedMemoryImage&&>(image));
            return;
        }
        default:
            break;
        }
        // ---- canvas: a canvas only by transfer, a bitmap only in a message, ImageData inline
        if (IsOffscreenCanvasObject(object))
        {
            // The position in transferredCanvases is written although the message has no canvas
            // records yet. SerializeWorkerMessage adds them after the walk in the same order, so
            // the index is right by the time it is read.
            for (uint64_t j = 0; j < transferredCanvases.Count(); ++j)
                if (transferredCanvases[j] == object)
                {
                    WriteByte(TagOffscreenCanvas);
                    WriteUint32(static_cast<uint32_t>(j));
                    return;
                }
            ThrowCloneError(m_runtime, "An OffscreenCanvas could not be cloned because it was not transferred.");
        }
        if (IsImageBitmapObject(object))
        {
            if (m_message == nullptr)
                ThrowCloneError(m_runtime, "An ImageBitmap could not be cloned for storage.");
            // A transferred bitmap is found before the test whether it is open.
            // SerializeWorkerMessage makes that test for transferred bitmaps itself, after the
            // walk.
            for (uint64_t j = 0; j < transferredBitmaps.Count(); ++j)
                if (transferredBitmaps[j] == object)
                {
                    WriteByte(TagImageBitmap);
                    WriteUint32(static_cast<uint32_t>(j));
                    return;
                }
            if (!ImageBitmapIsOpen(object))
                ThrowCloneError(m_runtime, "An ImageBitmap is detached and could not be cloned.");
            WriteByte(TagImageBitmap);
            // Cloned bitmaps go behind the records already set aside for the transferred ones.
            // With two transferred bitmaps, the first cloned one gets index 2.
            WriteUint32(static_cast<uint32_t>(m_message->images.Count()));
            core::Ptr<TransferredBitmap> record(new TransferredBitmap());
            // Passes true for a clone, where the transfer loop of SerializeWorkerMessage passes
            // false. The record is filled before it joins the message.
            PutImageBitmapInMessage(object, *record, true);
            m_message->images.PushBack(static_cast<core::Ptr<TransferredBitmap>&&>(record));
            return;
        }
        {
            uint32_t width = 0, height = 0;
            const uint8_t* pixels = nullptr;
            // An ImageData without pixels to read does not match here and, unless a later test
            // takes it, ends as an object that cannot be cloned.
            if (ReadImageDataValue(javascript::Value::FromCell(object), width, height, pixels) && pixels != nullptr)
            {
                WriteByte(TagImageData);
                WriteUint32(width);
                WriteUint32(height);
                // Four bytes per pixel: an image of 2 by 3 writes 24 bytes after its two sizes.
                // The product is widened to 64 bits before the multiplication.
                WriteBytes(pixels, uint64_t(width) * height * 4);
                return;
            }
        }
        // ---- end of canvas
        // ---- geometry: kind, count, then the doubles
        {
            uint8_t kind = 0;
            core::Array<uint64_t> words;
            if (SerializeGeometry(javascript::Value::FromCell(object), kind, words))
            {
                WriteByte(TagGeometry);
                WriteByte(kind);
                WriteUint32(static_cast<uint32_t>(words.Count()));
                // Each word is the bit pattern of a double. It goes through WriteFloat64 to give
                // the stream's byte order, and the reader takes the same eight bytes back as a
                // word.
                for (uint64_t word : words)
                {
                    double value;
                    std::memcpy(&value, &word, sizeof value);
                    WriteFloat64(value);
                }
                return;
            }
        }
        // ---- end of geometry
        if (IsDOMExceptionObject(m_engine, object))
        {
            // WriteError tests for a DOMException again and gives it its own record.
            WriteError(object);
            return;
        }
        // Nothing above has recognised the object, so an unknown type is an error and not silently
        // an empty object.
        ThrowNotCloneableObject(m_runtime, object);
    }

    // ---- storage host objects: a record keeps a Blob's bytes themselves, so that the value outlives
    // every source it was made from (a picked file edited later, a page's memory) and goes with the
    // record; a handle keeps only its kind and path, looked up again when it is used.
    bool StorageSerializer::WriteStoredHostObject(javascript::Object* object)
    {
        // Returns false without having written anything when the object is neither a Blob nor a
        // file system handle, so WriteObject can go on with its other tests.
        const javascript::Value value = javascript::Value::FromCell(object);
        if (IsBlobValue(value))
        {
            const BlobView blob = ViewBlob(value);
            // The tag also tells the reader whether a name and a date follow the type: a plain
            // Blob has neither.
            WriteByte(blob.isFile ? TagFile : TagBlob);
            WriteText(blob.type);
            if (blob.isFile)
            {
                WriteText(blob.name);
                WriteFloat64(blob.lastModified);
            }
            const uint64_t size = blob.data->size;
            // This has the layout of WriteBytes, so ReadBytes reads it. The bytes are read
            // straight into the output instead of into a second buffer first.
            WriteUint64(size);
            const uint64_t at = m_output.Count();
            m_output.Resize(at + size);
            // A source may fail here, for instance when the picked file is gone. The throw ends
            // the whole clone, and the output then holds an unfinished record that must not be
            // stored.
            if (size != 0 && !blob.data->ReadRange(0, m_output.Data() + at, size))
                ThrowCloneError(m_runtime, blob.isFile ? "A File whose bytes can no longer be read could not be cloned."
                                                       : "A Blob whose bytes can no longer be read could not be cloned.");
            return true;
        }
        uint8_t kind = 0;
        const storage::FileSystemPath* path = nullptr;
        if (ViewFileSystemHandle(value, kind, path))
        {
            WriteByte(TagFileSystemHandle);
            WriteByte(kind);
            // The component count comes first, then the names in order from the root. The reader
            // uses the count to refuse a path that cannot fit in the remaining bytes.
            WriteUint32(static_cast<uint32_t>(path->Count()));
            for (const core::String& component : *path)
                WriteText(component.View());
            return true;
        }
        return false;
    }
    // ---- end of storage host objects

    bool StorageSerializer::WriteMessageBlob(javascript::Object* object)
    {
        // Returns false before writing when the object is no Blob, like WriteStoredHostObject.
        const javascript::Value value = javascript::Value::FromCell(object);
        if (!IsBlobValue(value))
            return false;
        const BlobView blob = ViewBlob(value);
        WriteByte(blob.isFile ? TagMessageFile : TagMessageBlob);
        // Only this index and the texts enter the stream. The Blob's data goes beside it, so even
        // a large file adds just a few bytes here.
        WriteUint32(static_cast<uint32_t>(m_message->blobs.Count()));
        m_message->blobs.PushBack(*blob.data);
        WriteText(blob.type);
        if (blob.isFile)
        {
            WriteText(blob.name);
            WriteFloat64(blob.lastModified);
        }
        return true;
    }

    // The keys are taken when the list starts; WriteValue writes the entries and the end byte.
    void StorageSerializer::OpenPropertyList(javascript::Object* object)
    {
        // Takes only the names now; the values are read one by one later. A property that a getter
        // adds meanwhile is not written, and one that it deletes is skipped.
        Level& level = m_levels.PushBack(Level());
        level.object = javascript::Value::FromCell(object);
        level.propertyList = true;
        object->EnumerableOwnStringKeys(level.keys);
    }

    // Two cases of WriteObject lead here: objects of the Error kind, and DOMExceptions found by
    // the last test.
    void StorageSerializer::WriteError(javascript::Object* object)
    {
        if (IsDOMExceptionObject(m_engine, object))
        {
            javascript::Value name;
            javascript::Value message;
            // Name and message are fetched like any script would read them, since they need not be
            // own properties. If the name is not a string, "Error" takes its place.
            object->GetByName(name, "name");
            object->GetByName(message, "message");
            WriteByte(TagDOMException);
            WriteText(name.IsString() ? name.AsString()->ToUtf8().View() : core::StringView("Error"));
            WriteText(message.IsString() ? message.AsString()->ToUtf8().View() : core::StringView());
            return;
        }
        // Worked out before the tag is written. Fetching the name can run a getter that throws,
        // and then no half-written error record is left behind.
        const uint8_t kind = ErrorKindOf(object);
        WriteByte(TagError);
        WriteByte(kind);
        javascript::Value message;
        // Only an own data property counts. A message inherited from the prototype, or one behind
        // an accessor, gives flag 0, and the copy then has no message of its own.
        if (OwnDataProperty(m_runtime, object, "message", message))
        {
            // The message need not be a string: 42 is written as "42". The conversion may run
            // script and throw.
            const javascript::StringRef text = javascript::ToString(m_runtime, message);
            WriteByte(1);
            WriteString(text.Get());
        }
        else
            WriteByte(0);
        javascript::Value stack;
        // The stack is kept only if it is a string already; other values are dropped without
        // conversion.
        if (OwnDataProperty(m_runtime, object, "stack", stack) && stack.IsString())
        {
            WriteByte(1);
            WriteString(stack.AsString());
        }
        else
            WriteByte(0);
    }

    // Tries the forms in order: detached is refused, shared goes by block, transferred goes by
    // index, and the rest is copied. The shared case has to leave before the copy, or the receiver
    // would get a snapshot instead of the same memory.
    void StorageSerializer::WriteArrayBuffer(javascript::Object* object)
    {
        auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
        if (buffer->IsDetached())
            ThrowCloneError(m_runtime, "An ArrayBuffer is detached and could not be cloned.");
        if (buffer->IsShared())
        {
            if (m_message == nullptr)
                ThrowCloneError(m_runtime, "A SharedArrayBuffer could not be cloned for storage.");
            CheckSharedMemoryClone(m_runtime, m_runtime->CurrentRealm(), "A SharedArrayBuffer");
            WriteByte(TagSharedArrayBuffer);
            WriteUint32(static_cast<uint32_t>(m_message->sharedBlocks.Count()));
            WriteByte(buffer->resizable ? 1 : 0);
            // The block itself is handed on, so writes on either side are seen on the other.
            m_message->sharedBlocks.PushBack(buffer->sharedBlock);
            return;
        }
        const uint64_t length = buffer->ByteLength();
        // A buffer of fixed size writes its length again, so the field is there in either case and
        // the reader needs no branch to skip it.
        const uint64_t maximum = buffer->resizable ? buffer->MaxByteLength() : length;
        for (uint64_t j = 0; j < m_transferredBuffers.Count(); ++j)
            if (m_transferredBuffers[j] == object)
            {
                // No bytes are written, as they move after the walk. The flag and the maximum have
                // to be written here, because the message keeps nothing but the bytes of a
                // transferred buffer.
                WriteByte(TagTransferredBuffer);
                WriteUint32(static_cast<uint32_t>(j));
                WriteByte(buffer->resizable ? 1 : 0);
                WriteUint64(maximum);
                return;
            }
        WriteByte(TagArrayBuffer);
        // Copies what the buffer holds at this point of the walk. A getter that writes to it later
        // no longer changes the copy, unlike with a transferred buffer.
        WriteBytes(buffer->DataPointer(), length);
        WriteByte(buffer->resizable ? 1 : 0);
        WriteUint64(maximum);
    }

    // ---- reader

    namespace
    {
        class StructuredDeserializer
        {
        public:
            StructuredDeserializer(ScriptEngine* engine, javascript::Runtime* runtime, const uint8_t* bytes,
                                   uint64_t length, SerializedMessage* message)
                : m_engine(engine), m_runtime(runtime), m_at(bytes), m_end(bytes + length), m_message(message)
            {
            }

            // A stream may well hold undefined, so the returned value alone does not tell success
            // from failure. Callers must ask this after ReadValue.
            bool Failed() const noexcept { return m_failed; }

            // The whole stream's value; undefined when it failed. A member is stored into its
            // container once it is complete, as a recursive reader would store it.
            javascript::Value ReadValue()
            {
                // The outer loop of the reader and the mirror of WriteValue. For a Map with one
                // pair, ReadMember opens the level, then two members are read and taken, LevelDone
                // sees none remaining, and the Map itself becomes the completed value for the
                // level around it.
                try
                {
                    javascript::Value value;
                    bool complete = ReadMember(value);
                    while (!m_failed)
                    {
                        if (complete)
                        {
                            // With no level open, the completed value is the top-level one.
                            if (m_levels.IsEmpty())
                                return value;
                            // Storing the member may find the stream malformed, so the flag is
                            // tested again before another byte is read.
                            TakeMember(m_levels[m_levels.Count() - 1], value);
                            if (m_failed)
                                break;
                        }
                        Level& level = m_levels[m_levels.Count() - 1];
                        if (LevelDone(level))
                        {
                            // The end of a property list and the end of the bytes look alike here,
                            // because ReadByte gives 0 for both. Only the flag tells them apart.
                            if (m_failed)
                                break;
                            // The container has to be moved out before its level is removed.
                            // Completed in this way, it is stored into the next outer level on the
                            // following turn.
                            value = static_cast<javascript::Value&&>(level.container);
                            m_levels.RemoveAt(m_levels.Count() - 1);
                            complete = true;
                            continue;
                        }
                        if (m_failed)
                            break;
                        complete = ReadMember(value);
                    }
                }
                catch (const javascript::ThrownValue&)
                {
                    // A RegExp that does not compile, a refused definition: the stream is bad.
                    m_failed = true;
                }
                return javascript::Value();
            }

        private:
            // A container whose members are being read.
            struct Level
            {
                // One kind per way of taking members. Arrays and plain objects both use
                // Properties, as an array's elements are written as named entries.
                enum class Kind : uint8_t
                {
                    Properties,
                    Map,
                    Set,
                    TypedArray,
                    DataView,
                };
                javascript::Value container;
                // A property's name, read before its value.
                javascript::StringRef key;
                // A Map entry's key, read before its value.
                javascript::Value mapKey;
                // A flag of its own is needed because undefined is a valid Map key, so an
                // undefined mapKey does not mean that the key is still to come.
                bool haveMapKey = false;
                // Entries of a Map or Set still to come; for a view, whether its buffer came.
                uint32_t remaining = 0;
                // A view's range is read before its buffer and waits here, since it can be set and
                // checked only once the buffer is there.
                uint64_t byteOffset = 0;
                uint64_t length = 0;
                bool tracking = false;
                Kind kind = Kind::Properties;
            };

            // Reads one value inside the open levels. False when it opened a level: the value is
            // then a container whose members follow.
            bool ReadMember(javascript::Value& value)
            {
                // True makes the caller treat the value as complete, but its loop ends on the flag
                // before the value is used.
                if (m_failed)
                    return true;
                // Only a new object counts, as the writer counts: the top-level one is level 1.
                const uint8_t tag = ReadByte();
                if (m_levels.Count() >= MaxCloneNesting && tag >= TagBooleanObject)
                {
                    m_failed = true;
                    return true;
                }
                // Comparing the depth before and after tells whether ReadTagged opened a level, so
                // the cases there need not report it.
                const uint64_t open = m_levels.Count();
                value = ReadTagged(tag);
                return m_levels.Count() == open;
            }

            // The returned reference is for filling in the range or count at once. The next level
            // pushed may move the array and leave it dangling.
            Level& OpenLevel(Level::Kind kind, const javascript::Value& container)
            {
                Level& level = m_levels.PushBack(Level());
                level.kind = kind;
                level.container = container;
                return level;
            }

            // Whether the level has no more members; a property list reads its next name here.
            bool LevelDone(Level& level)
            {
                // Properties are the one kind that consumes bytes here; the others only look at
                // their count, so they have no end mark in the stream.
                switch (level.kind)
                {
                case Level::Kind::Properties:
                    if (ReadByte() != 1 || m_failed)
                        return true;
                    // If this fails, the result is still false. ReadValue tests the flag right
                    // after, so no value is read for a broken name.
                    level.key = ReadString();
                    return false;
                case Level::Kind::Map:
                case Level::Kind::Set:
                    // The count falls only when an entry is complete, so a Map cannot end between
                    // a key and its value.
                    return level.remaining == 0;
                case Level::Kind::TypedArray:
                case Level::Kind::DataView:
                    // This is 1 until the buffer has come, so a view has exactly one member.
                    return level.remaining == 0;
                }
                return true;
            }

            void TakeMember(Level& level, javascript::Value& value)
            {
                using javascript::Value;
                switch (level.kind)
                {
                case Level::Kind::Properties:
                {
                    javascript::Object* object = AsObject(level.container);
                    // Property names are looked up as the runtime's own strings, so the name just
                    // read is adopted first.
                    const javascript::StringRef atom = m_runtime->AdoptString(*level.key.Get());
                    // Defining the property, rather than setting it, means that no setter runs. An
                    // entry named "__proto__" becomes an ordinary own property and does not change
                    // the prototype.
                    if (!object->DefineOwnProperty(atom.Get(), javascript::PropertyDescriptor::Data(
                                                                   value, javascript::PropertyAttribute::Default)))
                        m_failed = true;
                    return;
                }
                case Level::Kind::Map:
                case Level::Kind::Set:
                {
                    // Members of a Map come in turns: the first is put aside as the key, and the
                    // second completes the entry. For a Set, each member is an entry of its own.
                    if (level.kind == Level::Kind::Map && !level.haveMapKey)
                    {
                        level.mapKey = static_cast<Value&&>(value);
                        level.haveMapKey = true;
                        return;
                    }
                    Value key = level.kind == Level::Kind::Map ? static_cast<Value&&>(level.mapKey) : value;
                    level.haveMapKey = false;
                    // Lowered once per entry, so a Map with count 2 takes four members.
                    --level.remaining;
                    // -0 keys become +0, as Map.prototype.set and Set.prototype.add make them.
                    if (key.IsNumber() && key.AsNumber() == 0)
                        key = Value::Number(0);
                    static_cast<javascript::CollectionObject*>(AsObject(level.container))
                        ->Set(key, level.kind == Level::Kind::Map ? value : key);
                    return;
                }
                case Level::Kind::TypedArray:
                case Level::Kind::DataView:
                {
                    // A view's buffer must be an ArrayBuffer.
                    level.remaining = 0;
                    // The member may be a back-reference, which is how two views come to share one
                    // buffer. The check also covers a reference to some other object.
                    javascript::Object* object = AsObject(value);
                    // A SharedArrayBuffer passes as well: it is an ArrayBufferObject of the same
                    // kind, only marked as shared.
                    if (object == nullptr || object->Kind() != javascript::ObjectKind::ArrayBuffer)
                    {
                        m_failed = true;
                        return;
                    }
                    auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
                    // The length field means nothing for a tracking view, so whatever the stream
                    // holds there is ignored.
                    const uint64_t length = level.tracking ? 0 : level.length;
                    // The writer refuses a view out of its buffer's bounds, so a stored record never
                    // holds one: such a range (an overflowing one included) is malformed. A message's
                    // view may outlive its transferred buffer's bytes, which a first read takes.
                    bool outside;
                    if (level.kind == Level::Kind::TypedArray)
                    {
                        auto* array = static_cast<javascript::TypedArrayObject*>(AsObject(level.container));
                        // The buffer is set first because the test below asks the finished view.
                        // If the range is bad, the flag is raised and the view is never handed
                        // out.
                        array->SetBuffer(buffer, level.byteOffset, length, level.tracking);
                        outside = javascript::TypedArrayObject::IsOutOfBounds(array);
                    }
                    else
                    {
                        auto* view = static_cast<javascript::DataViewObject*>(AsObject(level.container));
                        view->SetBuffer(buffer, level.byteOffset, length, level.tracking);
                        outside = javascript::DataViewObject::IsOutOfBounds(view);
                    }
                    if (outside && m_message == nullptr)
                        m_failed = true;
                    return;
                }
                }
            }

            // Must be asked before the bytes are touched. It compares the count with what is left
            // instead of adding it to m_at, so a huge count cannot wrap past m_end. A failure is
            // final: every later call gives false too.
            bool Need(uint64_t count)
            {
                if (m_failed || static_cast<uint64_t>(m_end - m_at) < count)
                {
                    m_failed = true;
                    return false;
                }
                return true;
            }

            uint8_t ReadByte()
            {
                // Gives 0 at the end of the data, which is also the tag for undefined and the end
                // of a property list. Callers for whom that matters test m_failed.
                return Need(1) ? *m_at++ : 0;
            }

            uint32_t ReadUint32()
            {
                // The position stays where it is on a failure, and the 0 is only a filler; the
                // flag is the real result.
                if (!Need(4))
                    return 0;
                uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= static_cast<uint32_t>(m_at[i]) << (8 * i);
                m_at += 4;
                return value;
            }

            uint64_t ReadUint64()
            {
                if (!Need(8))
                    return 0;
                uint64_t value = 0;
                // The byte is widened before the shift; shifting a plain int by 32 or more would
                // be undefined.
                for (int i = 0; i < 8; ++i)
                    value |= static_cast<uint64_t>(m_at[i]) << (8 * i);
                m_at += 8;
                return value;
            }

            double ReadFloat64()
            {
                // On failure the bits are 0 and the result is 0.0, so callers test m_failed before
                // using it.
                const uint64_t bits = ReadUint64();
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }

            javascript::StringRef ReadString()
            {
                const uint32_t count = ReadUint32();
                // The count is widened before doubling: 0x80000000 units would otherwise wrap to 0
                // bytes and pass. The test also comes before the array is sized, so a false count
                // cannot cause a large allocation.
                if (!Need(static_cast<uint64_t>(count) * 2) || count > javascript::PrimitiveString::MaxLength)
                {
                    m_failed = true;
                    // An empty string is returned so that callers get a string object in either
                    // case.
                    return m_runtime->StringFromUtf8(core::StringView());
                }
                core::Array<char16_t> units;
                units.Resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    units[i] = static_cast<char16_t>(m_at[2 * i] | (m_at[2 * i + 1] << 8));
                m_at += static_cast<uint64_t>(count) * 2;
                return javascript::PrimitiveString::New(units.Data(), count);
            }

            // The count is in bytes, in step with WriteText. The text is copied, so it does not
            // depend on the stream's memory afterwards.
            core::String ReadText()
            {
                const uint32_t count = ReadUint32();
                if (!Need(count))
                    return core::String();
                core::String text(core::StringView::FromPointerAndLength(reinterpret_cast<const char*>(m_at), count));
                m_at += count;
                return text;
            }

            core::Array<uint8_t> ReadBytes()
            {
                const uint64_t count = ReadUint64();
                core::Array<uint8_t> bytes;
                // The length is compared with the remaining bytes before Resize, so a damaged
                // record cannot ask for more memory than it has data.
                if (!Need(count))
                    return bytes;
                bytes.Resize(count);
                if (count != 0)
                    std::memcpy(bytes.Data(), m_at, count);
                m_at += count;
                return bytes;
            }

            // Any byte other than 0 counts as set, though the writer uses only 1.
            bool ReadFlag() { return ReadByte() != 0; }

            // A decimal string with an optional leading "-"; undefined and failed otherwise.
            javascript::Value ReadBigInt()
            {
                const javascript::StringRef string = ReadString();
                if (m_failed)
                    return javascript::Value();
                const core::String text = string->ToUtf8();
                const char* begin = text.Data();
                const char* end = begin + text.Length();
                // The sign is taken off here, as the digits are converted without it and the
                // result is negated afterwards. "-12" is converted as 12.
                const bool negative = begin != end && *begin == '-';
                if (negative)
                    ++begin;
                // Catches both an empty string and a lone "-".
                if (begin == end)
                {
                    m_failed = true;
                    return javascript::Value();
                }
                // The digits are checked before the conversion is called. A character outside
                // ASCII is refused too, as none of its UTF-8 bytes lies between '0' and '9'.
                for (const char* p = begin; p != end; ++p)
                    if (*p < '0' || *p > '9')
                    {
                        m_failed = true;
                        return javascript::Value();
                    }
                javascript::BigIntRef value = javascript::BigIntFromDigits(begin, end, 10);
                if (negative && value)
                    value = javascript::BigIntNegate(*value.Get());
                return javascript::Value(static_cast<javascript::BigIntRef&&>(value));
            }

            // Appends a made object to the created list; its index is what back-references name.
            javascript::Value Append(javascript::Object* object)
            {
                javascript::Value value = javascript::Value::FromCell(object);
                // Containers have to come here before their members are read. Otherwise a member
                // could not refer to its container, and the numbers that follow would be off by
                // one.
                m_created.PushBack(value);
                return value;
            }

            template <typename T, typename... Args>
            T* Make(Args&&... args)
            {
                return m_runtime->GetHeap().NewCell<T>(m_runtime, static_cast<Args&&>(args)...);
            }

            // ---- canvas: the reading global's window
            ScriptWindow* ReaderWindow()
            {
                javascript::Realm* realm = m_runtime->CurrentRealm();
                // Null without an engine or a current realm, or when the realm's global belongs to
                // no window.
                return m_engine != nullptr && realm != nullptr ? m_engine->FindWindow(realm->GlobalObject()) : nullptr;
            }
            // ---- end of canvas

            bool MessageIndex(uint32_t index, uint64_t count)
            {
                // Fails for a null message whatever the index is. Callers rely on that and use
                // m_message freely once this has returned true.
                if (m_message == nullptr || index >= count)
                {
                    m_failed = true;
                    return false;
                }
                return true;
            }

            // Whether a maxByteLength fits a buffer of that length and the engine's limit.
            bool ValidMaximum(bool resizable, uint64_t length, uint64_t maximum)
            {
                // The maximum matters only for a resizable buffer. With 8 bytes of data, a maximum
                // of 4 is refused and a maximum of 8 is accepted.
                if (resizable && (maximum < length || maximum > javascript::MaxArrayBufferByteLength))
                {
                    m_failed = true;
                    return false;
                }
                return true;
            }

            // Builds one value from its tag. Leaf objects come back finished; containers and views
            // come back empty with a level opened for their members. Each case that makes an
            // object must add it to m_created exactly once, or later references would name the
            // wrong object.
            javascript::Value ReadTagged(uint8_t tag)
            {
                if (m_failed)
                    return javascript::Value();
                using javascript::Value;
                switch (tag)
                {
                case TagUndefined:
                    return Value();
                case TagNull:
                    return Value::Null();
                case TagFalse:
                    return Value::Boolean(false);
                case TagTrue:
                    return Value::Boolean(true);
                case TagNumber:
                    return Value::Number(ReadFloat64());
                case TagString:
                {
                    javascript::StringRef string = ReadString();
                    return m_failed ? Value() : Value(static_cast<javascript::StringRef&&>(string));
                }
                case TagBigInt:
                    return ReadBigInt();
                case TagReference:
                {
                    const uint32_t index = ReadUint32();
                    // Only objects already made can be named. While the second object is being
                    // read the list holds two, so 0 and 1 are valid, the second being the open
                    // container itself; 2 is refused.
                    if (m_failed || index >= m_created.Count())
                    {
                        m_failed = true;
                        return Value();
                    }
                    return m_created[index];
                }
                case TagBooleanObject:
                case TagNumberObject:
                case TagStringObject:
                case TagBigIntObject:
                {
                    Value primitive;
                    javascript::Object* prototype = nullptr;
                    if (tag == TagBooleanObject)
                    {
                        primitive = Value::Boolean(ReadFlag());
                        prototype = RealmFixed(m_runtime, javascript::FixedIntrinsic::BooleanPrototype);
                    }
                    else if (tag == TagNumberObject)
                    {
                        primitive = Value::Number(ReadFloat64());
                        prototype = RealmFixed(m_runtime, javascript::FixedIntrinsic::NumberPrototype);
                    }
                    else if (tag == TagStringObject)
                    {
                        primitive = Value(ReadString());
                        prototype = RealmFixed(m_runtime, javascript::FixedIntrinsic::StringPrototype);
                    }
                    else
                    {
                        primitive = ReadBigInt();
                        prototype = RealmIntrinsic(m_runtime, javascript::Realm::BigIntPrototypeSlot);
                    }
                    // The readers above give filler values on failure, so one test after all of
                    // them is enough. Nothing is made or numbered from a broken field.
                    if (m_failed)
                        return Value();
                    return Append(Make<javascript::PrimitiveObject>(prototype, primitive));
                }
                case TagDate:
                {
                    const double time = ReadFloat64();
                    if (m_failed)
                        return Value();
                    auto* date = Make<javascript::DateObject>(RealmFixed(m_runtime, javascript::FixedIntrinsic::DatePrototype));
                    // The time is set apart from the construction, before the object can be
                    // reached from anywhere.
                    date->SetTimeValue(time);
                    return Append(date);
                }
                case TagRegExp:
                {
                    javascript::StringRef source = ReadString();
                    javascript::StringRef flags = ReadString();
                    if (m_failed)
                        return Value();
                    javascript::CellRef regexp =
                        javascript::RegExpCreate(m_runtime, Value(static_cast<javascript::StringRef&&>(source)),
                                                 Value(static_cast<javascript::StringRef&&>(flags)));
                    return Append(regexp.As<javascript::Object>());
                }
                case TagArrayBuffer:
                {
                    core::Array<uint8_t> bytes = ReadBytes();
                    const bool resizable = ReadFlag();
                    const uint64_t maximum = ReadUint64();
                    // Tests the flag first, so a length from a broken field is not judged.
                    if (m_failed || !ValidMaximum(resizable, bytes.Count(), maximum))
                        return Value();
                    return Append(Make<javascript::ArrayBufferObject>(
                        RealmIntrinsic(m_runtime, javascript::BinarySlot::ArrayBufferPrototype),
                        static_cast<core::Array<uint8_t>&&>(bytes), resizable, maximum));
                }
                case TagTypedArray:
                {
                    const uint8_t kind = ReadByte();
                    const uint64_t byteOffset = ReadUint64();
                    const uint64_t length = ReadUint64();
                    const bool tracking = ReadFlag();
                    // A view the engine could not have made (misaligned elements) is malformed too:
                    // element access, atomics included, relies on alignment.
                    if (m_failed || kind >= javascript::TypedArrayKindCount ||
                        byteOffset % javascript::ElementSize(static_cast<javascript::TypedArrayKind>(kind)) != 0)
                    {
                        m_failed = true;
                        return Value();
                    }
                    // The prototype slots have to follow the order of TypedArrayKind, as the kind
                    // is added to the first slot. The array has no buffer until TakeMember sets
                    // it.
                    auto* array = Make<javascript::TypedArrayObject>(
                        RealmIntrinsic(m_runtime, javascript::BinarySlot::FirstTypedArrayPrototype + kind),
                        static_cast<javascript::TypedArrayKind>(kind));
                    // The array is numbered before its buffer is read, just as the writer numbers
                    // it.
                    Value result = Append(array);
                    Level& level = OpenLevel(Level::Kind::TypedArray, result);
                    level.remaining = 1;
                    level.byteOffset = byteOffset;
                    level.length = length;
                    level.tracking = tracking;
                    return result;
                }
                case TagDataView:
                {
                    const uint64_t byteOffset = ReadUint64();
                    const uint64_t byteLength = ReadUint64();
                    const bool tracking = ReadFlag();
                    if (m_failed)
                        return Value();
                    // A DataView may start at any byte, so there is no alignment test; its range
                    // is checked when the buffer arrives.
                    auto* view = Make<javascript::DataViewObject>(
                        RealmIntrinsic(m_runtime, javascript::BinarySlot::DataViewPrototype));
                    Value result = Append(view);
                    Level& level = OpenLevel(Level::Kind::DataView, result);
                    level.remaining = 1;
                    level.byteOffset = byteOffset;
                    level.length = byteLength;
                    level.tracking = tracking;
                    return result;
                }
                case TagMap:
                case TagSet:
                {
                    const bool isMap = tag == TagMap;
                    auto* collection = Make<javascript::CollectionObject>(
                        RealmIntrinsic(m_runtime, isMap ? javascript::IntrinsicSlot::MapPrototype
                                                        : javascript::IntrinsicSlot::SetPrototype),
                        isMap ? javascript::ObjectKind::Map : javascript::ObjectKind::Set);
                    // Added before its entries are read, so a Map can hold itself as a key or
                    // value.
                    Value result = Append(collection);
                    const uint32_t count = ReadUint32();
                    if (m_failed)
                        return result;
                    // The count is not compared with the remaining bytes and nothing is allocated
                    // for it. Every member takes at least one byte, so a count that is too high
                    // ends in a failed read at the end of the data.
                    OpenLevel(isMap ? Level::Kind::Map : Level::Kind::Set, result).remaining = count;
                    return result;
                }
                case TagError:
                {
                    const uint8_t kind = ReadByte();
                    // The kind becomes an offset into the prototype slots, so a number above 6
                    // would reach an unrelated prototype.
                    if (m_failed || kind > 6)
                    {
                        m_failed = true;
                        return Value();
                    }
                    javascript::StringRef message;
                    javascript::StringRef stack;
                    // Each flag decides whether a string follows, so the fields have to be read in
                    // the written order. After a failure the flags read as 0 and the single test
                    // below catches it.
                    const bool hasMessage = ReadFlag();
                    if (hasMessage)
                        message = ReadString();
                    const bool hasStack = ReadFlag();
                    if (hasStack)
                        stack = ReadString();
                    if (m_failed)
                        return Value();
                    // The slots from ErrorPrototype on must follow the order of ErrorNames: kind 5
                    // picks the prototype of TypeError.
                    auto* error = Make<javascript::ErrorObject>(
                        RealmFixed(m_runtime, static_cast<javascript::FixedIntrinsic>(
                                                  static_cast<uint8_t>(javascript::FixedIntrinsic::ErrorPrototype) + kind)));
                    // Not enumerable, as message is on an error made by script, so it stays out of
                    // loops over the properties.
                    constexpr uint8_t hidden = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable;
                    if (hasMessage)
                        error->DefineDataProperty("message", Value(static_cast<javascript::StringRef&&>(message)), hidden);
                    if (hasStack)
                        error->DefineDataProperty("stack", Value(static_cast<javascript::StringRef&&>(stack)), hidden);
                    return Append(error);
                }
                case TagDOMException:
                {
                    const core::String name = ReadText();
                    const core::String message = ReadText();
                    if (m_failed)
                        return Value();
                    Value exception = NewDOMException(m_runtime, name.View(), message.View());
                    // Made by a helper that already returns a value, so it is added to the list
                    // here without Append.
                    m_created.PushBack(exception);
                    return exception;
                }
                case TagArray:
                {
                    const uint64_t length = ReadUint64();
                    if (m_failed)
                        return Value();
                    javascript::CellRef made = m_runtime->NewArray();
                    auto* array = made.As<javascript::ArrayObject>();
                    // Only recorded: trailing holes survive and nothing is allocated for them.
                    array->SetLength(static_cast<uint32_t>(length));
                    // The length is already in place when the elements are defined under their
                    // index names, so the indexes left out stay holes.
                    Value result = Append(array);
                    OpenLevel(Level::Kind::Properties, result);
                    return result;
                }
                case TagObject:
                {
                    // The prototype is always the realm's Object.prototype. An instance of a
                    // script class that was written as a plain object keeps its data but loses its
                    // methods.
                    auto* object = javascript::Object::New(m_runtime, RealmFixed(m_runtime, javascript::FixedIntrinsic::ObjectPrototype));
                    Value result = Append(object);
                    OpenLevel(Level::Kind::Properties, result);
                    return result;
                }
                case TagSharedArrayBuffer:
                {
                    const uint32_t index = ReadUint32();
                    const bool growable = ReadFlag();
                    // The count is chosen with care for a null message, since arguments are
                    // evaluated before MessageIndex can refuse it.
                    if (m_failed || !MessageIndex(index, m_message != nullptr ? m_message->sharedBlocks.Count() : 0))
                        return Value();
                    // The new object refers to the sender's block and copies nothing. The block
                    // stays in the message too, so another read can use it again.
                    return Append(Make<javascript::ArrayBufferObject>(
                        RealmIntrinsic(m_runtime, javascript::BinarySlot::SharedArrayBufferPrototype),
                        m_message->sharedBlocks[index], growable));
                }
                case TagWasmModule:
                {
                    const uint32_t index = ReadUint32();
                    if (m_failed || !MessageIndex(index, m_message != nullptr ? m_message->modules.Count() : 0))
                        return Value();
                    // Only the wrapper object is new; the module comes from the message, so
                    // nothing is compiled here.
                    return Append(Make<javascript::wasm::ModuleObject>(
                        RealmIntrinsic(m_runtime, javascript::wasm::ModulePrototypeSlot), m_message->modules[index]));
                }
                case TagSharedMemory:
                {
                    const uint32_t typeIndex = ReadUint32();
                    const uint32_t blockIndex = ReadUint32();
                    // The second index can use m_message without a test of its own: with a null
                    // message the first MessageIndex has already failed, and the condition stops
                    // there.
                    if (m_failed ||
                        !MessageIndex(typeIndex, m_message != nullptr ? m_message->memoryTypes.Count() : 0) ||
                        !MessageIndex(blockIndex, m_message->sharedBlocks.Count()))
                        return Value();
                    // Puts together what the writer took apart: the block from one list, the
                    // limits from the other.
                    javascript::wasm::SharedMemoryImage image;
                    image.block = m_message->sharedBlocks[blockIndex];
                    image.max = m_message->memoryTypes[typeIndex].max;
                    image.hasMax = m_message->memoryTypes[typeIndex].hasMax;
                    image.is64 = m_message->memoryTypes[typeIndex].is64;
                    Value memory = javascript::wasm::MakeSharedMemory(m_runtime, image);
                    m_created.PushBack(memory);
                    return memory;
                }
                case TagTransferredBuffer:
                {
                    const uint32_t index = ReadUint32();
                    const bool resizable = ReadFlag();
                    const uint64_t maximum = ReadUint64();
                    if (m_failed ||
                        !MessageIndex(index, m_message != nullptr ? m_message->transferredBuffers.Count() : 0))
                        return Value();
                    // The bytes are moved out, not copied, which makes a transfer cheap whatever
                    // its size. A later read of the same message no longer finds them.
                    core::Array<uint8_t> bytes(static_cast<core::Array<uint8_t>&&>(m_message->transferredBuffers[index]));
                    // Checked against the bytes that arrived, not against a length in the stream,
                    // since none is written for a transferred buffer.
                    if (!ValidMaximum(resizable, bytes.Count(), maximum))
                        return Value();
                    return Append(Make<javascript::ArrayBufferObject>(
                        RealmIntrinsic(m_runtime, javascript::BinarySlot::ArrayBufferPrototype),
                        static_cast<core::Array<uint8_t>&&>(bytes), resizable, maximum));
                }
                case TagImageData: // ---- canvas
                {
                    const uint32_t width = ReadUint32();
                    const uint32_t height = ReadUint32();
                    core::Array<uint8_t> bytes = ReadBytes();
                    if (m_failed || width == 0 || height == 0 || bytes.Count() != uint64_t(width) * height * 4)
                    {
                        m_failed = true;
                        return Value();
                    }
                    Value made = MakeClonedImageData(m_runtime, width, height, bytes);
                    m_created.PushBack(made);
                    return made;
                }
                case TagOffscreenCanvas:
                {
                    const uint32_t index = ReadUint32();
                    // Only a message can hold a canvas record, and a record without a surface has
                    // nothing to build a canvas from.
                    if (m_failed || !MessageIndex(index, m_message != nullptr ? m_message->canvases.Count() : 0) ||
                        m_message->canvases[index]->surface == nullptr)
                    {
                        m_failed = true;
                        return Value();
                    }
                    Value made = MakeTransferredOffscreenCanvas(m_runtime, ReaderWindow(), *m_message->canvases[index]);
                    // Making the canvas can fail as well, and the number must not be given to a
                    // value that is no object.
                    if (!made.IsObject())
                    {
                        m_failed = true;
                        return Value();
                    }
                    m_created.PushBack(made);
                    return made;
                }
                case TagImageBitmap:
                {
                    const uint32_t index = ReadUint32();
                    // Transferred and cloned bitmaps use the same tag and the same array, so the
                    // reader need not know which of the two it has.
                    if (m_failed || !MessageIndex(index, m_message != nullptr ? m_message->images.Count() : 0) ||
                        !m_message->images[index]->picture)
                    {
                        m_failed = true;
                        return Value();
                    }
                    Value made = MakeTransferredBitmap(m_runtime, *m_message->images[index]);
                    m_created.PushBack(made);
                    return made;
                } // ---- end of canvas
                case TagGeometry: // ---- geometry
                {
                    const uint8_t kind = ReadByte();
                    const uint32_t count = ReadUint32();
                    // No kind holds more than 16 doubles; the count is checked before reading.
                    if (m_failed || count > 16 || !Need(static_cast<uint64_t>(count) * 8))
                    {
                        m_failed = true;
                        return Value();
                    }
                    // A fixed array is enough because the count was limited to 16 above. Raising
                    // that limit means raising this size too.
                    uint64_t words[16];
                    for (uint32_t i = 0; i < count; ++i)
                        words[i] = ReadUint64();
                    Value made = DeserializeGeometry(m_engine, m_runtime, kind, words, count);
                    // An unsuitable kind or count shows here, as the result is then not an object.
                    if (!made.IsObject())
                    {
                        m_failed = true;
                        return Value();
                    }
                    m_created.PushBack(made);
                    return made;
                }
                case TagBlob: // ---- storage host objects
                case TagFile:
                {
                    // Inline bytes belong to stored records only. The engine is needed to make the
                    // object, so its absence is a failure as well.
                    if (m_message != nullptr || m_engine == nullptr)
                    {
                        m_failed = true;
                        return Value();
                    }
                    const core::String type = ReadText();
                    core::String name;
                    double lastModified = 0;
                    if (tag == TagFile)
                    {
                        name = ReadText();
                        lastModified = ReadFloat64();
                    }
                    core::Array<uint8_t> bytes = ReadBytes();
                    if (m_failed)
                        return Value();
                    Value made = tag == TagFile
                                     ? MakeFileFromBytes(m_runtime, *m_engine, static_cast<core::Array<uint8_t>&&>(bytes),
                                                         type.View(), name.View(), lastModified)
                                     : MakeBlobFromBytes(m_runtime, *m_engine, static_cast<core::Array<uint8_t>&&>(bytes),
                                                         type.View());
                    m_created.PushBack(made);
                    return made;
                }
                case TagMessageBlob:
                case TagMessageFile:
                {
                    const uint32_t index = ReadUint32();
                    // The reverse of the stored form: without a message there are no Blob parts
                    // that the index could name.
                    if (m_failed || m_message == nullptr || m_engine == nullptr || index >= m_message->blobs.Count())
                    {
                        m_failed = true;
                        return Value();
                    }
                    const core::String type = ReadText();
                    core::String name;
                    double lastModified = 0;
                    if (tag == TagMessageFile)
                    {
                        name = ReadText();
                        lastModified = ReadFloat64();
                    }
                    if (m_failed)
                        return Value();
                    // The message keeps its parts: a copy shares the byte sources.
                    BlobData data = m_message->blobs[index];
                    Value made = tag == TagMessageFile
                                     ? MakeFileFromData(m_runtime, *m_engine, static_cast<BlobData&&>(data), type.View(),
                                                        name.View(), lastModified)
                                     : MakeBlobFromData(m_runtime, *m_engine, static_cast<BlobData&&>(data), type.View());
                    m_created.PushBack(made);
                    return made;
                }
                case TagFileSystemHandle:
                {
                    const uint8_t kind = ReadByte();
                    const uint32_t count = ReadUint32();
                    // Every component takes at least its 4-byte count.
                    if (m_failed || m_message != nullptr || kind > 1 || !Need(static_cast<uint64_t>(count) * 4))
                    {
                        m_failed = true;
                        return Value();
                    }
                    storage::FileSystemPath path;
                    // Stops at the first broken component, so the full count is not worked through
                    // after a failure.
                    for (uint32_t i = 0; i < count && !m_failed; ++i)
                        path.PushBack(ReadText());
                    Value made;
                    // The path is only looked up by the reading side, so a well-formed record can
                    // still fail here.
                    if (m_failed || !MakeStoredFileSystemHandle(m_runtime, kind, static_cast<storage::FileSystemPath&&>(path), made))
                    {
                        m_failed = true;
                        return Value();
                    }
                    m_created.PushBack(made);
                    return made;
                } // ---- end of storage host objects
                default:
                    // Tags of objects this build does not make (FileList, ImageData, shared
                    // memories, canvases, bitmaps), handles in a message, and every tag outside
                    // the table.
                    m_failed = true;
                    return Value();
                }
            }

            ScriptEngine* m_engine;
            javascript::Runtime* m_runtime;
            // Moves forward only, and only after Need has granted the bytes, so it does not pass
            // m_end. The reader does not own this memory; it has to stay in place until ReadValue
            // returns.
            const uint8_t* m_at;
            const uint8_t* m_end;
            // Null when reading a stored record. That decides which tags are allowed and whether a
            // view outside its buffer is an error.
            SerializedMessage* m_message;
            // The objects in the order they were made. A position here is the identifier that the
            // writer gave to the same object.
            core::Array<javascript::Value> m_created;
            core::Array<Level> m_levels;
            // Once set it is not cleared, so a reader serves for one stream only.
            bool m_failed = false;
        };
    }

    bool ReadStoredValue(ScriptEngine* engine, javascript::Runtime* runtime, const uint8_t* bytes, uint64_t length,
                         javascript::Value& out)
    {
        // The null message makes the reader refuse the tags that index into a message. On false,
        // out holds undefined and not a partly built value.
        StructuredDeserializer reader(engine, runtime, bytes, length, nullptr);
        out = reader.ReadValue();
        return !reader.Failed();
    }

    bool ReadSerializedMessage(ScriptEngine* engine, javascript::Runtime* runtime, SerializedMessage& message,
                               javascript::Value& out)
    {
        // The message is not const because reading takes the bytes of its transferred buffers. As
        // with a stored record, a false result leaves undefined in out.
        StructuredDeserializer reader(engine, runtime, message.bytes.Data(), message.bytes.Count(), &message);
        out = reader.ReadValue();
        return !reader.Failed();
    }

    // ---- parallel-worker messages

    void SerializeWorkerMessage(ScriptEngine* engine, javascript::Runtime* runtime, const javascript::Value& value,
                                const core::Array<javascript::Value>& transfer, SerializedMessage& message)
    {
        // The work goes in four steps: check the transfer list, write the value, check again what
        // script may have changed, then take the contents. An error in the first three steps
        // leaves the sender's buffers, canvases and bitmaps in its hands.
        core::Array<javascript::Value> buffers;
        core::Array<javascript::Object*> canvases; // ---- canvas
        core::Array<javascript::Object*> bitmaps;
        // Remembers where each bitmap stood in the whole transfer list, since the later error has
        // to name that index. For [buffer, bitmap] the bitmap is number 0 among the bitmaps but
        // index 1 in the list.
        core::Array<uint64_t> bitmapIndexes;
        for (uint64_t i = 0; i < transfer.Count(); ++i)
        {
            javascript::Object* object = AsObject(transfer[i]);
            core::String text;
            // ---- canvas
            if (IsImageBitmapObject(object))
            {
                // A duplicate is refused because each entry gives up its content once, and a
                // second record for the same object would have nothing to take.
                for (javascript::Object* earlier : bitmaps)
                    if (earlier == object)
                    {
                        core::Format(text, "ImageBitmap at index {0} is a duplicate of an earlier ImageBitmap.", i);
                        ThrowCloneError(runtime, text.View());
                    }
                bitmaps.PushBack(object);
                bitmapIndexes.PushBack(i);
                continue;
            }
            if (IsOffscreenCanvasObject(object))
            {
                for (javascript::Object* earlier : canvases)
                    if (earlier == object)
                    {
                        core::Format(text, "OffscreenCanvas at index {0} is a duplicate of an earlier OffscreenCanvas.", i);
                        ThrowCloneError(runtime, text.View());
                    }
                // State 1 means detached already, and state 2 means that a rendering context
                // exists. The second raises InvalidStateError, not the DataCloneError used for the
                // other refusals in this loop.
                const uint8_t state = OffscreenCanvasTransferState(object);
                if (state == 1)
                {
                    core::Format(text, "OffscreenCanvas at index {0} is already detached.", i);
                    ThrowCloneError(runtime, text.View());
                }
                if (state == 2)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "An OffscreenCanvas could not be transferred because it had a rendering context.");
                canvases.PushBack(object);
                continue;
            }
            // ---- end of canvas
            if (object == nullptr || object->Kind() != javascript::ObjectKind::ArrayBuffer)
            {
                core::Format(text, "Value at index {0} does not have a transferable type.", i);
                ThrowCloneError(runtime, text.View());
            }
            auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
            // A shared buffer has the same kind as an ordinary one, so it needs its own refusal.
            // It can still be sent inside the value, by its block.
            if (buffer->IsShared())
            {
                core::Format(text, "SharedArrayBuffer at index {0} is not transferable.", i);
                ThrowCloneError(runtime, text.View());
            }
            if (buffer->IsDetached())
            {
                core::Format(text, "ArrayBuffer at index {0} is already detached.", i);
                ThrowCloneError(runtime, text.View());
            }
            for (const javascript::Value& earlier : buffers)
                if (earlier.AsCell() == object)
                {
                    core::Format(text, "ArrayBuffer at index {0} is a duplicate of an earlier ArrayBuffer.", i);
                    ThrowCloneError(runtime, text.View());
                }
            // Only ordinary, attached buffers that are not yet in the list get this far, and their
            // position here is the index that WriteArrayBuffer writes.
            buffers.PushBack(transfer[i]);
        }
        // ---- canvas: the transferred bitmaps own the first pictures, in transfer-list order
        for (uint64_t j = 0; j < bitmaps.Count(); ++j)
            message.images.PushBack(core::Ptr<TransferredBitmap>(new TransferredBitmap()));
        // ---- end of canvas
        StorageSerializer writer(engine, runtime, message, buffers);
        // Both lists have to be set before WriteValue, as WriteObject searches them during the
        // walk. Without this a listed canvas would be refused as not transferred.
        writer.transferredCanvases = canvases; // ---- canvas
        writer.transferredBitmaps = bitmaps;
        // Runs the getters of the value and may throw. The message is then unfinished, but nothing
        // has been taken from the sender yet.
        writer.WriteValue(value);
        // Tested after the walk, so that a bitmap closed by a getter is caught as well as one that
        // was closed before the call.
        for (uint64_t j = 0; j < bitmaps.Count(); ++j) // ---- canvas
            if (!ImageBitmapIsOpen(bitmaps[j]))
            {
                core::String text;
                core::Format(text, "ImageBitmap at index {0} is already detached.", bitmapIndexes[j]);
                ThrowCloneError(runtime, text.View());
            }
        // All buffers are checked before the first one is emptied. With [ordinary, memory buffer]
        // the ordinary one is therefore still intact when the error is thrown.
        for (const javascript::Value& entry : buffers)
            if (!static_cast<javascript::ArrayBufferObject*>(AsObject(entry))->detachable)
                runtime->ThrowTypeError("An ArrayBuffer of a WebAssembly.Memory cannot be transferred.");
        // The bytes are taken after the walk: what a getter wrote into a buffer meanwhile arrives.
        for (const javascript::Value& entry : buffers)
            message.transferredBuffers.PushBack(
                javascript::ArrayBufferObject::TakeData(static_cast<javascript::ArrayBufferObject*>(AsObject(entry))));
        // ---- canvas
        for (javascript::Object* canvas : canvases)
        {
            // The records are added in the order of the canvases list, which is what makes the
            // indexes already in the stream right.
            core::Ptr<OffscreenCanvasTransfer> record(new OffscreenCanvasTransfer());
            DetachOffscreenCanvas(canvas, *record);
            message.canvases.PushBack(static_cast<core::Ptr<OffscreenCanvasTransfer>&&>(record));
        }
        // Fills the records set aside before the walk, in place. Adding new ones here would put
        // them behind the cloned bitmaps, and the written indexes would name the wrong pictures.
        for (uint64_t j = 0; j < bitmaps.Count(); ++j)
            PutImageBitmapInMessage(bitmaps[j], *message.images[j], false);
        // ---- end of canvas
    }
}
