/*
 * Copies script values from one realm into another, as messages and structuredClone need.
 * CloneForMessage creates a StructuredSerializer while the sender's realm is still current, enters
 * the target realm, registers the transfer list through TakeTransfer, walks the value with Clone
 * and finishes with Commit, which moves the contents of the transferred objects. A memo from
 * source object to clone ties these steps together: it keeps cycles and repeated references intact
 * and makes the walk find a transferred object's replacement. Nested values are walked with an
 * explicit stack of levels rather than recursion. CloneValue does the same walk without a transfer
 * list or another realm.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasTransfer.h" // ---- canvas
#include "browser/scripting/files/FileBindings.h" // ---- file API
#include "browser/scripting/storage/FileSystemBindings.h" // ---- file system
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/view/GeometryBindings.h" // ---- geometry
#include "browser/scripting/window/WindowProxy.h"
#include "browser/Page.h"
#include "browser/net/URL.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/wasm/ScriptObjects.h"

#include <cstring>

namespace browser::scripting
{
    namespace
    {
        // The position of a name is the offset that CloneError adds to
        // FixedIntrinsic::ErrorPrototype, so this order has to match the order of the prototypes
        // there. "TypeError" is at 5 and selects ErrorPrototype + 5; entry 0 also serves names
        // that are not listed.
        const char* const ErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                          "SyntaxError", "TypeError", "URIError"};

        // The exception is made under whichever realm is current at the call. Callers that run
        // inside the target realm and want the sender to get its own kind of exception enter
        // m_sourceRealm first.
        [[noreturn]] void ThrowCloneError(javascript::Runtime* runtime, core::StringView message)
        {
            ThrowDOMException(runtime, "DataCloneError", message);
        }

        // The pattern holds one {0}, which receives the position in the caller's transfer list, so
        // that a script can find the offending entry.
        [[noreturn]] void ThrowAtIndex(javascript::Runtime* runtime, const char* pattern, uint64_t index)
        {
            core::String message;
            core::Format(message, pattern, index);
            ThrowCloneError(runtime, message.View());
        }

        // Enters the given realm just for the throw; the scope is left again as the exception
        // unwinds. CloneObject uses this because it normally runs with the target realm current.
        [[noreturn]] void RefuseIn(javascript::Runtime* runtime, javascript::Realm* realm, core::StringView message)
        {
            javascript::RealmScope scope(runtime, realm);
            ThrowCloneError(runtime, message);
        }

        // Gives null for a primitive, which TakeTransfer relies on when it tests arbitrary list
        // entries. Callers that use the result without a test pass values already known to be
        // objects.
        javascript::Object* AsObject(const javascript::Value& value) noexcept
        {
            return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
        }

        // The slot is read from the current realm, which is how clones get the target realm's
        // prototypes. A call made inside a scope of the source realm would give the clone a
        // prototype from the wrong side.
        javascript::Object* Intrinsic(javascript::Runtime* runtime, uint32_t slot)
        {
            return runtime->CurrentRealm()->Intrinsic(slot);
        }

        javascript::Object* Fixed(javascript::Runtime* runtime, javascript::FixedIntrinsic slot)
        {
            return runtime->CurrentRealm()->Fixed(slot);
        }

        // The cast forwards the arguments with their value category, so a byte array passed as an
        // rvalue can be moved into the new cell instead of being copied.
        template <typename T, typename... Args>
        T* Make(javascript::Runtime* runtime, Args&&... args)
        {
            return runtime->GetHeap().NewCell<T>(runtime, static_cast<Args&&>(args)...);
        }

        // Looks at the object's own property without running a getter: an accessor counts as
        // missing. When the result is false, out is left as it was.
        bool OwnDataProperty(javascript::Runtime* runtime, javascript::Object* object, core::StringView name,
                             javascript::Value& out)
        {
            javascript::PropertyDescriptor descriptor;
            const javascript::StringRef key = runtime->Intern(name);
            if (!object->GetOwnProperty(key.Get(), descriptor) || descriptor.IsAccessor())
                return false;
            out = descriptor.value;
            return true;
        }

        // A view can fall outside its buffer after the buffer shrinks. With byteOffset 8 and
        // byteLength 8 over a buffer cut to 12 bytes, 8 + 8 = 16 exceeds 12 and the view is out of
        // bounds; a length-tracking view at offset 8 is still fine, and one at offset 12 is merely
        // empty. A detached buffer puts its views out of bounds.
        bool DataViewOutOfBounds(const javascript::DataViewObject* view)
        {
            const javascript::ArrayBufferObject* buffer = view->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                return true;
            const uint64_t length = buffer->ByteLength();
            if (view->byteOffset > length)
                return true;
            return !view->lengthTracking && view->byteOffset + view->byteLength > length;
        }

        // A buffer without bytes yet, resizable as the source is, to receive the source's bytes.
        javascript::Value NewBufferPlaceholder(javascript::Runtime* runtime, javascript::ArrayBufferObject* source)
        {
            auto* buffer = Make<javascript::ArrayBufferObject>(
                runtime, Intrinsic(runtime, javascript::BinarySlot::ArrayBufferPrototype), core::Array<uint8_t>(),
                source->resizable != 0, source->resizable ? source->MaxByteLength() : 0);
            return javascript::Value::FromCell(buffer);
        }

        // Copies the bytes as they are now, so later writes to the source do not reach the clone.
        // A resizable source gives a resizable copy with the same maximum; for a fixed one the
        // maximum is passed as 0 along with a false flag.
        javascript::Value NewBufferCopy(javascript::Runtime* runtime, javascript::ArrayBufferObject* source)
        {
            const uint64_t length = source->ByteLength();
            core::Array<uint8_t> bytes;
            bytes.Resize(length);
            // An empty buffer may have no data pointer, and memcpy must not be given a null
            // pointer even for zero bytes.
            if (length != 0)
                std::memcpy(bytes.Data(), source->DataPointer(), length);
            auto* buffer = Make<javascript::ArrayBufferObject>(
                runtime, Intrinsic(runtime, javascript::BinarySlot::ArrayBufferPrototype),
                static_cast<core::Array<uint8_t>&&>(bytes), source->resizable != 0,
                source->resizable ? source->MaxByteLength() : 0);
            return javascript::Value::FromCell(buffer);
        }
    }

    // ---- agent clusters

    bool InOneAgentCluster(const javascript::Realm* first, const javascript::Realm* second)
    {
        // A realm is in one cluster with itself, so this case is settled without looking for its
        // window.
        if (first == second)
            return true;
        const ScriptWindow* a = ScriptEngine::WindowOfRealm(first);
        const ScriptWindow* b = ScriptEngine::WindowOfRealm(second);
        // With at least one window missing, the comparison is true just when both are missing: two
        // realms without windows count as one cluster, a realm with a window and one without do
        // not.
        if (a == nullptr || b == nullptr)
            return a == b;
        return MayExchangeMessages(*a, *b);
    }

    bool IsCrossOriginIsolated(const ScriptWindow& window) noexcept
    {
        return window.crossOriginIsolated;
    }

    // A realm that belongs to no window counts as not isolated, so CheckSharedMemoryClone refuses
    // shared memory coming from it.
    bool IsCrossOriginIsolatedRealm(const javascript::Realm* realm) noexcept
    {
        const ScriptWindow* window = ScriptEngine::WindowOfRealm(realm);
        return window != nullptr && IsCrossOriginIsolated(*window);
    }

    // Deletes the constructor's name from the global object; the realm's intrinsic prototypes are
    // not touched here. It has to run before scripts of the window do, because a script that has
    // already read the constructor would keep it.
    void WithholdSharedMemory(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (!IsCrossOriginIsolated(window))
            window.GlobalObject()->Delete(runtime->Intern("SharedArrayBuffer").Get());
    }

    // The test concerns the realm the memory comes from, not the one that receives it. The text in
    // what, such as "A SharedArrayBuffer", becomes the start of the message.
    void CheckSharedMemoryClone(javascript::Runtime* runtime, const javascript::Realm* source, core::StringView what)
    {
        if (IsCrossOriginIsolatedRealm(source))
            return;
        core::String message;
        core::Format(message, "{0} could not be cloned: sharing memory requires self.crossOriginIsolated.", what);
        ThrowCloneError(runtime, message.View());
    }

    // ---- the cloner

    StructuredSerializer::StructuredSerializer(ScriptEngine* engine, javascript::Runtime* runtime)
        : m_engine(engine), m_runtime(runtime), m_sourceRealm(runtime->CurrentRealm())
    {
    }

    // Containers are remembered before their members are walked, so for an object a with a.self =
    // a the inner reference finds the clone already there. Typed arrays and DataViews are
    // remembered when their level closes, which is early enough because a buffer's clone does not
    // lead back to its view. Returning the clone lets callers record and return it in one
    // expression.
    javascript::Value StructuredSerializer::Remember(javascript::Object* source, javascript::Value clone)
    {
        m_memo.Insert(source, clone);
        return clone;
    }

    // The order of the tests decides which message a script sees: storage is refused first, then a
    // source that is not isolated, then a foreign agent cluster. Callers enter the source realm
    // before the call, since the exceptions are made in the current one.
    void StructuredSerializer::CheckSharable(core::StringView what)
    {
        core::String message;
        if (m_storage)
        {
            core::Format(message, "{0} could not be cloned for storage.", what);
            ThrowCloneError(m_runtime, message.View());
        }
        CheckSharedMemoryClone(m_runtime, m_sourceRealm, what);
        CheckAgentCluster(what);
    }

    // Decides whether an object that shares memory or code may go to the target. A missing target
    // realm means the source realm itself, which makes the test pass.
    void StructuredSerializer::CheckAgentCluster(core::StringView what)
    {
        // The answer is computed at the first object that needs it and kept for the serializer's
        // whole life, so the target realm must be set before the walk starts.
        if (!m_clusterResolved)
        {
            m_oneCluster = InOneAgentCluster(m_sourceRealm, m_targetRealm != nullptr ? m_targetRealm : m_sourceRealm);
            m_clusterResolved = true;
        }
        if (m_oneCluster)
            return;
        // When the caller asked to be told about crossings, the object is cloned anyway and the
        // crossing is recorded; CloneForMessage then reports it. Without that request the same
        // object ends the clone with a DataCloneError.
        if (m_clusterCrossingKept)
        {
            m_crossedClusters = true;
            return;
        }
        core::String message;
        core::Format(message, "{0} could not be cloned into another agent cluster.", what);
        ThrowCloneError(m_runtime, message.View());
    }

    // Registers one transfer entry by putting a replacement for it in the memo. The walk that
    // follows then meets the replacement wherever the value refers to the object, instead of
    // copying or refusing it. Contents stay with the source until Commit, so the walk can still
    // read the bounds of views over a transferred buffer.
    void StructuredSerializer::TakeTransfer(const javascript::Value& entry, uint64_t index)
    {
        javascript::Object* object = AsObject(entry);
        if (object != nullptr && object->Kind() == javascript::ObjectKind::ArrayBuffer)
        {
            auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
            // No value has been walked yet, so a hit in the memo can only come from an earlier
            // list entry. A list holding the same buffer twice is refused at index 1, and being a
            // duplicate is tested before being detached.
            if (m_memo.Find(object) != nullptr)
                ThrowAtIndex(m_runtime, "ArrayBuffer at index {0} is a duplicate of an earlier ArrayBuffer.", index);
            if (buffer->IsDetached())
                ThrowAtIndex(m_runtime, "ArrayBuffer at index {0} is already detached.", index);
            if (buffer->IsShared())
                ThrowAtIndex(m_runtime, "SharedArrayBuffer at index {0} is not transferable.", index);
            // An empty buffer stands in while the value is walked; the commit moves the source's
            // bytes into it, so a transfer never copies them.
            Remember(object, NewBufferPlaceholder(m_runtime, buffer));
            m_transferredBuffers.PushBack(entry);
            return;
        }
        if (object != nullptr && IsMessagePort(object))
        {
            if (m_memo.Find(object) != nullptr)
                ThrowAtIndex(m_runtime, "Message port at index {0} is a duplicate of an earlier port.", index);
            // A result that is not an object says that the port can no longer be passed on. The
            // old and the new port are stored at the same position of two arrays, which Commit
            // reads in parallel.
            javascript::Value replacement = MakeReplacementPort(m_engine, m_runtime, object);
            if (!replacement.IsObject())
                ThrowAtIndex(m_runtime, "Port at index {0} is already neutered.", index);
            Remember(object, replacement);
            m_transferredPorts.PushBack(entry);
            m_replacementPorts.PushBack(replacement);
            return;
        }
        // ---- canvas: the replacement is made now and filled by the commit
        if (object != nullptr && IsOffscreenCanvasObject(object))
        {
            if (m_memo.Find(object) != nullptr)
                ThrowAtIndex(m_runtime, "OffscreenCanvas at index {0} is a duplicate of an earlier OffscreenCanvas.",
                             index);
            // State 1 is a canvas already detached and gives a DataCloneError with the index;
            // state 2 is one with a rendering context and gives an InvalidStateError. Other states
            // go on to the replacement.
            const uint8_t state = OffscreenCanvasTransferState(object);
            if (state == 1)
                ThrowAtIndex(m_runtime, "OffscreenCanvas at index {0} is already detached.", index);
            if (state == 2)
                ThrowDOMException(m_runtime, "InvalidStateError",
                                  "An OffscreenCanvas could not be transferred because it had a rendering context.");
            // CloneForMessage has already entered the target realm, so the current realm's global
            // leads to the receiving window. The result is null when there is no engine or the
            // realm has no window, and is passed on as such.
            javascript::Realm* realm = m_runtime->CurrentRealm();
            ScriptWindow* receiving = m_engine != nullptr && realm != nullptr ? m_engine->FindWindow(realm->GlobalObject()) : nullptr;
            javascript::Value replacement = MakeOffscreenTransferTarget(m_runtime, receiving);
            if (!replacement.IsObject())
                ThrowAtIndex(m_runtime, "OffscreenCanvas at index {0} could not be transferred.", index);
            Remember(object, replacement);
            m_transferredCanvases.PushBack(entry);
            m_replacementCanvases.PushBack(replacement);
            return;
        }
        if (object != nullptr && IsImageBitmapObject(object))
        {
            if (m_memo.Find(object) != nullptr)
                ThrowAtIndex(m_runtime, "ImageBitmap at index {0} is a duplicate of an earlier ImageBitmap.", index);
            // Whether the bitmap is still open is left to Commit. The list index is stored because
            // the position among the bitmaps differs from it: in a list of a port and then a
            // bitmap, the bitmap is at 0 in m_transferredBitmaps but must be reported at index 1.
            javascript::Value replacement = MakeEmptyImageBitmap(m_runtime);
            Remember(object, replacement);
            m_transferredBitmaps.PushBack(entry);
            m_replacementBitmaps.PushBack(replacement);
            m_bitmapIndexes.PushBack(index);
            return;
        }
        // ---- end of canvas
        ThrowAtIndex(m_runtime, "Value at index {0} does not have a transferable type.", index);
    }

    // Runs once the whole value has been walked. The tests that can refuse a bitmap or a buffer
    // come before the first move, so such a refusal leaves the sender's objects as they were. The
    // replacements of the ports are appended to ports in the order of the transfer list.
    void StructuredSerializer::Commit(core::Array<javascript::Value>& ports)
    {
        // ---- canvas: a bitmap closed while the value was walked fails the whole transfer
        for (uint64_t i = 0; i < m_transferredBitmaps.Count(); ++i)
            if (!ImageBitmapIsOpen(AsObject(m_transferredBitmaps[i])))
            {
                javascript::RealmScope scope(m_runtime, m_sourceRealm);
                ThrowAtIndex(m_runtime, "ImageBitmap at index {0} is already detached.", m_bitmapIndexes[i]);
            }
        // ---- end of canvas
        for (const javascript::Value& entry : m_transferredBuffers)
            if (!static_cast<javascript::ArrayBufferObject*>(AsObject(entry))->detachable)
            {
                // The whole list is tested before a buffer is emptied: with an ordinary buffer
                // first and a WebAssembly memory's buffer second, the first one stays attached.
                // This refusal is a TypeError, not a DataCloneError.
                javascript::RealmScope scope(m_runtime, m_sourceRealm);
                m_runtime->ThrowTypeError("An ArrayBuffer of a WebAssembly.Memory cannot be transferred.");
            }
        for (const javascript::Value& entry : m_transferredBuffers)
        {
            auto* source = static_cast<javascript::ArrayBufferObject*>(AsObject(entry));
            // The lookup cannot miss, because TakeTransfer entered a placeholder for each buffer
            // in this list. The clone may already refer to that placeholder, so it is filled in
            // place and not exchanged for another object.
            auto* replacement = static_cast<javascript::ArrayBufferObject*>(AsObject(*m_memo.Find(source)));
            replacement->bytes = javascript::ArrayBufferObject::TakeData(source);
            // The bytes were assigned directly to the field, so the buffer's own account of its
            // size has to be brought up to date afterwards.
            replacement->RecountBytes();
        }
        m_transferredBuffers.Clear();
        // ---- canvas
        for (uint64_t i = 0; i < m_transferredCanvases.Count(); ++i)
        {
            OffscreenCanvasTransfer record;
            DetachOffscreenCanvas(AsObject(m_transferredCanvases[i]), record);
            AdoptOffscreenTransfer(m_runtime, AsObject(m_replacementCanvases[i]), record);
        }
        m_transferredCanvases.Clear();
        m_replacementCanvases.Clear();
        for (uint64_t i = 0; i < m_transferredBitmaps.Count(); ++i)
            MoveImageBitmap(AsObject(m_transferredBitmaps[i]), AsObject(m_replacementBitmaps[i]));
        m_transferredBitmaps.Clear();
        m_replacementBitmaps.Clear();
        m_bitmapIndexes.Clear();
        // ---- end of canvas
        for (uint64_t i = 0; i < m_transferredPorts.Count(); ++i)
        {
            HandOverPort(AsObject(m_transferredPorts[i]), AsObject(m_replacementPorts[i]));
            ports.PushBack(m_replacementPorts[i]);
        }
        m_transferredPorts.Clear();
        m_replacementPorts.Clear();
    }

    // Walks the value depth first. For {a: [1]} the object opens a level, its member opens a
    // second one, and 1 is complete at once and stored at index 0. The array's level then closes,
    // its clone becomes the result and is stored under "a", the object's level closes, and with no
    // level left above base its clone is returned. Keeping levels in an array makes the depth
    // independent of the native stack.
    javascript::Value StructuredSerializer::Clone(const javascript::Value& value)
    {
        // Members are cloned one at a time in the order of the recursive definition, each stored
        // into its container's clone once complete; an object with members opens a level.
        const uint64_t base = m_levels.Count();
        // A getter or a refusal can throw in the middle of the walk. The destructor then removes
        // the levels opened by this call and leaves those below base alone; on a normal return
        // there is nothing left to remove.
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
        javascript::Value result;
        bool complete = CloneMember(value, result);
        for (;;)
        {
            if (complete)
            {
                // A complete result with no level of this call open is the clone of the value
                // itself; otherwise it is a member of the innermost container.
                if (m_levels.Count() == base)
                    return result;
                TakeMember(m_levels[m_levels.Count() - 1], result);
            }
            // The reference is fetched again in each round because CloneMember can append a level,
            // which may move the array's storage. It must not be used after that call or after the
            // level is removed.
            Level& level = m_levels[m_levels.Count() - 1];
            javascript::Value member;
            if (!NextMember(level, member))
            {
                // A closed container is itself a complete member of the level below, so the loop
                // goes round once more to store it there. The result has to be taken before the
                // level is removed.
                result = CloseLevel(level);
                m_levels.RemoveAt(m_levels.Count() - 1);
                complete = true;
                continue;
            }
            complete = CloneMember(member, result);
        }
    }

    // Returns true when out holds a finished clone, and false when a level was opened whose
    // members must be walked first. In the false case out is not final and Clone does not use it.
    bool StructuredSerializer::CloneMember(const javascript::Value& value, javascript::Value& out)
    {
        if (value.IsSymbol())
        {
            javascript::RealmScope scope(m_runtime, m_sourceRealm);
            ThrowCloneError(m_runtime, "A symbol could not be cloned.");
        }
        if (!value.IsObject())
        {
            // Numbers, strings and the other primitives are immutable, so the same value serves
            // both realms.
            out = value;
            return true;
        }
        javascript::Object* object = AsObject(value);
        // The memo is asked before the nesting limit is tested, so a reference to something
        // already cloned or transferred is accepted at whatever depth it appears.
        if (const javascript::Value* clone = m_memo.Find(object))
        {
            out = *clone;
            return true;
        }
        // The top-level object is level 1.
        if (m_levels.Count() >= MaxCloneNesting)
        {
            // The limit is tested before it is known whether the object has members, so with the
            // maximum number of levels open even a Date is refused.
            javascript::RealmScope scope(m_runtime, m_sourceRealm);
            ThrowCloneError(m_runtime, "The value is nested too deeply to be cloned.");
        }
        // CloneObject opens at most one level, so an unchanged count means that the object was
        // finished on the spot.
        const uint64_t open = m_levels.Count();
        out = CloneObject(object);
        return m_levels.Count() == open;
    }

    // Takes down what has to be walked before a getter can run. Own keys are listed for objects
    // and arrays, entries for maps and sets, and for a typed array or DataView the single member
    // is its buffer. A view's clone does not exist yet, so its level starts with an empty one.
    void StructuredSerializer::OpenLevel(Level::Kind kind, javascript::Object* source, javascript::Value clone)
    {
        Level& level = m_levels.PushBack(Level());
        level.kind = kind;
        level.source = javascript::Value::FromCell(source);
        level.clone = static_cast<javascript::Value&&>(clone);
        if (kind == Level::Kind::Properties && source->Kind() == javascript::ObjectKind::Array && !source->HasIndexKeys())
        {
            auto* array = static_cast<javascript::ArrayObject*>(source);
            const javascript::ElementVector& elements = array->Elements();
            bool holes = false;
            // One hole is enough to give up the numbered walk. [1, , 3] is listed by its keys "0"
            // and "2", and since CloneObject has already set the clone's length to 3, index 1
            // stays a hole there as well.
            for (uint64_t i = 0; i < elements.Count() && !holes; ++i)
                holes = elements[i].IsEmpty();
            if (!holes)
            {
                // Every index key is an element, listed by number; the table holds the array's
                // other keys ("length" is not in it and not enumerable) in the order the keys
                // of the general listing would come.
                level.indexes = elements.Count();
                static_cast<javascript::ArrayObject*>(AsObject(level.clone))->Reserve(elements.Count());
                array->EnumerableTableKeys(level.keys);
            }
            else
                source->EnumerableOwnStringKeys(level.keys);
        }
        else if (kind == Level::Kind::Properties)
            source->EnumerableOwnStringKeys(level.keys);
        else if (kind == Level::Kind::TypedArray)
            level.values.PushBack(javascript::Value::FromCell(static_cast<javascript::TypedArrayObject*>(source)->Buffer()));
        else if (kind == Level::Kind::DataView)
            level.values.PushBack(javascript::Value::FromCell(static_cast<javascript::DataViewObject*>(source)->Buffer()));
        else
        {
            // The live entries are listed before anything runs: a getter may change the table.
            auto* collection = static_cast<javascript::CollectionObject*>(source);
            // A map's entries are flattened into alternating keys and values, so a map of a to 1
            // and b to 2 gives a, 1, b, 2. TakeMember depends on this alternation. Deleted entries
            // remain as holes in the table and are passed over.
            for (uint64_t i = 0; i < collection->EntryCount(); ++i)
            {
                const javascript::CollectionObject::Entry& entry = collection->EntryAt(i);
                if (entry.IsHole())
                    continue;
                level.values.PushBack(entry.key);
                if (kind == Level::Kind::Map)
                    level.values.PushBack(entry.value);
            }
        }
    }

    // Hands out the next member, or returns false when the level is exhausted. The position moves
    // on before the member is returned, so TakeMember later sees level.next one past the member it
    // stores.
    bool StructuredSerializer::NextMember(Level& level, javascript::Value& member)
    {
        if (level.kind != Level::Kind::Properties)
        {
            if (level.next == level.values.Count())
                return false;
            member = level.values[level.next++];
            return true;
        }
        javascript::Object* source = AsObject(level.source);
        // A getter that ran earlier may have deleted a member listed at the start.
        while (level.next < level.indexes)
        {
            // A getter can also replace or shrink the element storage, so the elements are fetched
            // anew for each index. An index no longer found there is looked up in the general way,
            // and is left out if the array no longer has it.
            const uint32_t index = static_cast<uint32_t>(level.next++);
            auto* array = static_cast<javascript::ArrayObject*>(source);
            const javascript::ElementVector& elements = array->Elements();
            if (index < elements.Count() && !elements[index].IsEmpty())
                member = elements[index];
            else if (array->HasIndex(index))
                array->GetIndex(member, index);
            else
                continue;
            return true;
        }
        // The same counter runs on through the keys. With 3 indexes and 2 keys, positions 3 and 4
        // give keys 0 and 1, and at 5 the difference of 2 ends the loop.
        while (level.next - level.indexes < level.keys.Count())
        {
            // The key is kept in the level because the member's clone may be finished only after
            // many deeper levels have opened and closed; TakeMember then stores it under this key.
            level.key = level.keys[level.next++ - level.indexes];
            if (level.plainSource)
            {
                // For a plain object one search finds both whether the property still exists and
                // where its value is, which saves a second lookup. An accessor falls through to
                // the ordinary Get below.
                const int64_t position = source->FindProperty(level.key.Get());
                if (position < 0)
                    continue;
                const javascript::PropertyEntry& entry = source->PropertyAt(static_cast<uint32_t>(position));
                if ((entry.attributes & javascript::PropertyAttribute::Accessor) == 0)
                {
                    member = source->ValueAt(static_cast<uint32_t>(position));
                    return true;
                }
            }
            else if (!source->HasOwnProperty(level.key.Get()))
                continue;
            // This can run a script's getter, which may change the source, close a bitmap or
            // throw. The lists made by OpenLevel, the repeated existence checks and the tests in
            // Commit are there to cope with that.
            source->Get(member, level.key.Get());
            return true;
        }
        return false;
    }

    // Stores a finished member in the container's clone. It has no record of the member's kind
    // other than level.next and level.key, so it must be called before NextMember advances the
    // level again.
    void StructuredSerializer::TakeMember(Level& level, javascript::Value& clone)
    {
        switch (level.kind)
        {
        case Level::Kind::Properties:
            // After element 2 of an array with 3 indexes, next is 3, not above indexes, and the
            // clone goes to index 3 - 1 = 2. After the first key next is 4, and the member is
            // stored by name.
            if (level.next <= level.indexes)
                AsObject(level.clone)->DefineIndex(static_cast<uint32_t>(level.next - 1), clone);
            else if (level.plainClone)
                // Each listed key comes once, and nothing but this clone has the object yet.
                AsObject(level.clone)->SetOwnProperty(
                    level.key.Get(), javascript::PropertyDescriptor::Data(clone, javascript::PropertyAttribute::Default));
            else
                AsObject(level.clone)->DefineOwnProperty(
                    level.key.Get(), javascript::PropertyDescriptor::Data(clone, javascript::PropertyAttribute::Default));
            return;
        case Level::Kind::Map:
            // An odd position means that a key has just been handed out: for the values a, 1 the
            // key leaves next at 1 and is put aside in mapKey, and the value leaves it at 2 and
            // completes the pair. A key may be an object whose own members are walked in between.
            if (level.next % 2 == 1)
            {
                level.mapKey = static_cast<javascript::Value&&>(clone);
                return;
            }
            static_cast<javascript::CollectionObject*>(AsObject(level.clone))->Set(level.mapKey, clone);
            return;
        case Level::Kind::Set:
            // The collection keeps a key and a value for each entry, and for a set both are the
            // element.
            static_cast<javascript::CollectionObject*>(AsObject(level.clone))->Set(clone, clone);
            return;
        case Level::Kind::TypedArray:
        case Level::Kind::DataView:
            // The buffer's clone; the view is made when the level closes.
            level.clone = static_cast<javascript::Value&&>(clone);
            return;
        }
    }

    // Objects, arrays, maps and sets were created before their members and are just returned. A
    // typed array or DataView is created here, because it needs the clone of its buffer first.
    javascript::Value StructuredSerializer::CloseLevel(Level& level)
    {
        using javascript::Value;
        if (level.kind == Level::Kind::TypedArray)
        {
            auto* source = static_cast<javascript::TypedArrayObject*>(AsObject(level.source));
            // The prototype slot is the first typed array slot plus the number of the kind, so the
            // slots have to follow the order of the kinds.
            auto* clone = Make<javascript::TypedArrayObject>(
                m_runtime, Intrinsic(m_runtime, javascript::BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(source->kind)),
                source->kind);
            // Offset and length come from the source view and not from the cloned buffer, which
            // for a transferred buffer is an empty placeholder until Commit. A length-tracking
            // view passes 0 and the flag instead of a fixed length. The memo keeps two views over
            // one buffer on one cloned buffer.
            clone->SetBuffer(static_cast<javascript::ArrayBufferObject*>(AsObject(level.clone)), source->byteOffset,
                             source->lengthTracking ? 0 : source->length, source->lengthTracking != 0);
            return Remember(source, Value::FromCell(clone));
        }
        if (level.kind == Level::Kind::DataView)
        {
            auto* source = static_cast<javascript::DataViewObject*>(AsObject(level.source));
            auto* clone = Make<javascript::DataViewObject>(m_runtime, Intrinsic(m_runtime, javascript::BinarySlot::DataViewPrototype));
            clone->SetBuffer(static_cast<javascript::ArrayBufferObject*>(AsObject(level.clone)), source->byteOffset,
                             source->lengthTracking ? 0 : source->byteLength, source->lengthTracking != 0);
            return Remember(source, Value::FromCell(clone));
        }
        return level.clone;
    }

    // Picks the treatment by the kind of object. It either returns a finished clone, opens one
    // level for the members, or throws; kinds without a case of their own are offered in turn to
    // the image, geometry, file and file system helpers. New objects are created in the current
    // realm, which is the target's during CloneForMessage.
    javascript::Value StructuredSerializer::CloneObject(javascript::Object* object)
    {
        using javascript::ObjectKind;
        using javascript::Value;
        // Refusals are made in the source realm, whatever realm is current for the clone.
        javascript::Runtime* runtime = m_runtime;
        javascript::Realm* sourceRealm = m_sourceRealm;
        // The lambdas end in a throw, but nothing in their type says so, which is why breaks and
        // returns follow some of their calls.
        auto refuse = [runtime, sourceRealm](core::StringView message) { RefuseIn(runtime, sourceRealm, message); };
        auto refuseObject = [runtime, sourceRealm, object]() {
            core::String message;
            core::Format(message, "An object of {0} could not be cloned.", CloneClassName(object));
            RefuseIn(runtime, sourceRealm, message.View());
        };
        // Windows are tested before the switch so that their kind cannot lead them into one of the
        // cases. Without an engine only the proxy form can be recognised.
        if (IsWindowProxyObject(object) || (m_engine != nullptr && m_engine->FindWindow(object) != nullptr))
            refuse("A Window could not be cloned.");
        switch (object->Kind())
        {
        case ObjectKind::Ordinary:
        case ObjectKind::Arguments:
        {
            // An arguments object becomes a plain object: for a call with 1 and 2 the clone is {0:
            // 1, 1: 2}, since its length is not enumerable.
            if (object->IsCallable())
                refuse("A function could not be cloned.");
            // An ordinary object that has exotic keys or a class name other than "Object" is more
            // than its properties, and copying those alone would lose the rest. Of these,
            // DOMExceptions are cloned and the others are refused. Instances of script classes
            // that pass this test become plain objects with the target's Object.prototype.
            if (object->Kind() == ObjectKind::Ordinary &&
                (object->HasExoticKeys() || object->ClassName() != core::StringView("Object")))
            {
                if (m_engine != nullptr && m_engine->IsDOMException(object))
                    return CloneError(object);
                refuseObject();
            }
            // The source's table bounds the clone's members: room for them in the clone's own
            // block, as a literal of that many properties gets.
            const bool plain = object->Kind() == ObjectKind::Ordinary;
            javascript::Object* clone = javascript::Object::New(
                m_runtime, Fixed(m_runtime, javascript::FixedIntrinsic::ObjectPrototype), plain ? object->PropertyCount() : 0);
            Value result = Remember(object, Value::FromCell(clone));
            OpenLevel(Level::Kind::Properties, object, result);
            // OpenLevel has just appended this level, so it is fetched after that call. An
            // arguments object leaves plainSource false and is read through HasOwnProperty and Get
            // rather than from its property table.
            Level& level = m_levels[m_levels.Count() - 1];
            level.plainSource = plain;
            level.plainClone = true;
            return result;
        }
        case ObjectKind::Function:
            // Called directly and not through the lambda: RefuseIn is declared noreturn, so this
            // case needs no break before the next label.
            RefuseIn(runtime, sourceRealm, "A function could not be cloned.");
        case ObjectKind::Proxy:
            if (object->IsCallable())
                refuse("A function could not be cloned.");
            // A proxy is refused even when its target could be cloned.
            refuseObject();
            break;
        case ObjectKind::Array:
        {
            javascript::CellRef made = m_runtime->NewArray();
            auto* clone = made.As<javascript::ArrayObject>();
            // The length is set before members arrive, so missing elements are kept: new Array(5)
            // has no members to walk and still gives an array of length 5.
            clone->SetLength(static_cast<javascript::ArrayObject*>(object)->Length());
            Value result = Remember(object, Value::FromCell(clone));
            OpenLevel(Level::Kind::Properties, object, result);
            return result;
        }
        case ObjectKind::BooleanWrapper:
        case ObjectKind::NumberWrapper:
        case ObjectKind::StringWrapper:
        case ObjectKind::BigIntWrapper:
        {
            // The clone wraps the same primitive under the current realm's prototype. Properties
            // that a script added to the wrapper are not carried over.
            const Value primitive = static_cast<javascript::PrimitiveObject*>(object)->Primitive();
            javascript::Object* prototype =
                object->Kind() == ObjectKind::BooleanWrapper  ? Fixed(m_runtime, javascript::FixedIntrinsic::BooleanPrototype)
                : object->Kind() == ObjectKind::NumberWrapper ? Fixed(m_runtime, javascript::FixedIntrinsic::NumberPrototype)
                : object->Kind() == ObjectKind::StringWrapper ? Fixed(m_runtime, javascript::FixedIntrinsic::StringPrototype)
                                                              : Intrinsic(m_runtime, javascript::Realm::BigIntPrototypeSlot);
            return Remember(object, Value::FromCell(Make<javascript::PrimitiveObject>(m_runtime, prototype, primitive)));
        }
        case ObjectKind::RegExp:
        {
            // The compiled program is handed to the clone, so the pattern need not be compiled
            // again. The source's lastIndex is not passed on.
            javascript::RegExpObject* regexp = javascript::AsRegExpObject(object);
            javascript::CellRef clone =
                javascript::NewRegExpFromProgram(m_runtime, regexp->Source(), regexp->Flags(), regexp->Program());
            return Remember(object, Value::FromCell(clone.Get()));
        }
        case ObjectKind::Date:
        {
            auto* clone = Make<javascript::DateObject>(m_runtime, Fixed(m_runtime, javascript::FixedIntrinsic::DatePrototype));
            clone->SetTimeValue(static_cast<javascript::DateObject*>(object)->TimeValue());
            return Remember(object, Value::FromCell(clone));
        }
        case ObjectKind::Map:
        case ObjectKind::Set:
        {
            const bool isMap = object->Kind() == ObjectKind::Map;
            auto* source = static_cast<javascript::CollectionObject*>(object);
            auto* clone = Make<javascript::CollectionObject>(
                m_runtime,
                Intrinsic(m_runtime, isMap ? javascript::IntrinsicSlot::MapPrototype : javascript::IntrinsicSlot::SetPrototype),
                object->Kind());
            // Remembered before the entries are walked, so a map that contains itself maps to its
            // own clone. The level lists just the entries, which means that other properties set
            // on the map or set are not cloned.
            Value result = Remember(object, Value::FromCell(clone));
            OpenLevel(isMap ? Level::Kind::Map : Level::Kind::Set, source, result);
            return result;
        }
        case ObjectKind::Error:
            return CloneError(object);
        case ObjectKind::ArrayBuffer:
            return CloneArrayBuffer(object);
        case ObjectKind::TypedArray:
        {
            auto* source = static_cast<javascript::TypedArrayObject*>(object);
            // Tested before the level opens, while the source still describes the view the script
            // sees. A buffer in the transfer list does not fail here on that account, because it
            // keeps its bytes until Commit.
            if (javascript::TypedArrayObject::IsOutOfBounds(source))
                refuse("A typed array out of the bounds of its buffer could not be cloned.");
            // Made once its buffer is cloned.
            OpenLevel(Level::Kind::TypedArray, object, Value());
            // The empty value is a formality: a level was opened, so CloneMember returns false and
            // Clone waits for CloseLevel to deliver the view.
            return Value();
        }
        case ObjectKind::DataView:
        {
            auto* source = static_cast<javascript::DataViewObject*>(object);
            if (DataViewOutOfBounds(source))
                refuse("A DataView out of the bounds of its buffer could not be cloned.");
            OpenLevel(Level::Kind::DataView, object, Value());
            return Value();
        }
        case ObjectKind::WasmModule:
        {
            if (m_storage)
                refuse("A WebAssembly.Module could not be cloned for storage.");
            {
                // The source realm is current for the check alone. The block ends before the clone
                // is made, since otherwise the module object would get the sender's prototype. The
                // clone refers to the same compiled module; unlike shared memory it needs no
                // cross-origin isolation.
                javascript::RealmScope scope(m_runtime, m_sourceRealm);
                CheckAgentCluster("A WebAssembly.Module");
            }
            auto* clone = Make<javascript::wasm::ModuleObject>(
                m_runtime, Intrinsic(m_runtime, javascript::wasm::ModulePrototypeSlot),
                static_cast<javascript::wasm::ModuleObject*>(object)->GetModule());
            return Remember(object, Value::FromCell(clone));
        }
        case ObjectKind::WasmMemory:
        {
            javascript::wasm::SharedMemoryImage image;
            // The call fails for a memory that is not shared, and such a memory cannot be cloned.
            // For a shared one the image describes the memory from which the target realm's object
            // is built.
            if (!javascript::wasm::ReadSharedMemory(Value::FromCell(object), image))
                RefuseIn(runtime, sourceRealm, "A WebAssembly.Memory that is not shared could not be cloned.");
            {
                javascript::RealmScope scope(m_runtime, m_sourceRealm);
                CheckSharable("A WebAssembly.Memory");
            }
            return Remember(object, javascript::wasm::MakeSharedMemory(m_runtime, image));
        }
        default:
            break;
        }
        // ---- canvas: bitmaps are refused for storage and when closed; ImageData and bitmaps are copied
        if (IsImageBitmapObject(object))
        {
            if (m_storage)
                refuse("An ImageBitmap could not be cloned for storage.");
            if (!ImageBitmapIsOpen(object))
                refuse("An ImageBitmap is detached and could not be cloned.");
        }
        {
            Value copy;
            // The helper reports whether it recognised the object and made a copy. False is not an
            // error but passes the object on to the next family below, and the geometry, file and
            // file system helpers follow the same pattern.
            if (CloneImageObject(m_runtime, object, copy))
                return Remember(object, copy);
        }
        // A canvas named in the transfer list has a replacement in the memo, so CloneMember does
        // not bring it here. Reaching this point means that it was not transferred.
        if (IsOffscreenCanvasObject(object))
            refuse("An OffscreenCanvas could not be cloned because it was not transferred.");
        // ---- end of canvas
        // ---- geometry: a new object of the same interface in the target realm
        {
            Value copy;
            if (CloneGeometry(m_engine, m_runtime, object, copy))
                return Remember(object, copy);
        }
        // ---- end of geometry
        // ---- file API: a copy of a Blob, File or FileList shares its bytes; storage keeps none yet.
        if (m_engine != nullptr && !m_storage)
        {
            Value copy;
            if (CloneFileObject(m_runtime, *m_engine, Value::FromCell(object), copy))
                return Remember(object, copy);
        }
        // ---- end of file API
        // ---- file system: a handle names the same entry in the receiving window's store
        if (!m_storage)
        {
            Value copy;
            // CloneValue sets no target realm, and the current one then stands for the receiver.
            // The window found can be null and is passed on as it is.
            javascript::Realm* realm = m_targetRealm != nullptr ? m_targetRealm : m_runtime->CurrentRealm();
            ScriptWindow* receiving = m_engine != nullptr && realm != nullptr ? m_engine->FindWindow(realm->GlobalObject()) : nullptr;
            if (CloneFileSystemHandle(m_runtime, receiving, Value::FromCell(object), copy))
                return Remember(object, copy);
        }
        // ---- end of file system
        if (m_engine != nullptr && m_engine->IsDOMException(object))
            return CloneError(object);
        // No helper took the object. The refusal throws, so the empty value after it does not
        // reach a caller.
        refuseObject();
        return Value();
    }

    // Handles native errors and DOMExceptions. Just the name, message and stack are considered;
    // other properties, such as cause, do not reach the clone.
    javascript::Value StructuredSerializer::CloneError(javascript::Object* object)
    {
        if (m_engine != nullptr && m_engine->IsDOMException(object))
        {
            javascript::Value name;
            javascript::Value message;
            object->GetByName(name, "name");
            object->GetByName(message, "message");
            // A name that is not a string becomes "Error" and a message that is not a string
            // becomes empty, so the new exception gets text for both whatever a script has put
            // there.
            const core::String nameText = name.IsString() ? name.AsString()->ToUtf8() : core::String("Error");
            const core::String messageText = message.IsString() ? message.AsString()->ToUtf8() : core::String();
            return Remember(object, NewDOMException(m_runtime, nameText.View(), messageText.View()));
        }
        javascript::Value name;
        object->GetByName(name, "name");
        // The name is read through the prototype chain and picks one of the built-in prototypes.
        // "RangeError" gives 2; "MyError" matches nothing, stays at 0 and yields a plain Error, so
        // the custom name itself is lost.
        uint8_t kind = 0;
        if (name.IsString())
            for (uint8_t k = 1; k < 7; ++k)
                if (name.AsString()->EqualsUtf8(core::StringView(ErrorNames[k])))
                    kind = k;
        javascript::Value message;
        javascript::StringRef messageText;
        // The message is taken just from an own data property, so an inherited one is not turned
        // into an own one. It is converted to a string: 42 becomes "42". That conversion can run
        // script or throw, and it is done before the clone is made.
        const bool hasMessage = OwnDataProperty(m_runtime, object, "message", message);
        if (hasMessage)
            messageText = javascript::ToString(m_runtime, message);
        javascript::Value stack;
        // A stack is copied when it is an own data property holding a string; a value of another
        // type is dropped without an error.
        const bool hasStack = OwnDataProperty(m_runtime, object, "stack", stack) && stack.IsString();
        auto* error = Make<javascript::ErrorObject>(
            m_runtime, Fixed(m_runtime, static_cast<javascript::FixedIntrinsic>(
                                            static_cast<uint8_t>(javascript::FixedIntrinsic::ErrorPrototype) + kind)));
        // The properties are writable and configurable but not enumerable, as on errors that the
        // engine makes, so they do not show up when the clone's keys are listed.
        constexpr uint8_t hidden = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable;
        if (hasMessage)
            error->DefineDataProperty("message", javascript::Value::FromStringRef(messageText), hidden);
        if (hasStack)
            error->DefineDataProperty("stack", stack, hidden);
        return Remember(object, javascript::Value::FromCell(error));
    }

    // Reached for buffers outside the transfer list, since the memo answers for the others. A
    // detached buffer is refused, a shared one gets a second object over the same memory, and an
    // ordinary one is copied.
    javascript::Value StructuredSerializer::CloneArrayBuffer(javascript::Object* object)
    {
        auto* buffer = static_cast<javascript::ArrayBufferObject*>(object);
        if (buffer->IsDetached())
        {
            javascript::RealmScope scope(m_runtime, m_sourceRealm);
            ThrowCloneError(m_runtime, "An ArrayBuffer is detached and could not be cloned.");
        }
        if (buffer->IsShared())
        {
            {
                // The scope covers just the check, so that the refusal belongs to the sender while
                // the clone below takes its prototype from the current realm.
                javascript::RealmScope scope(m_runtime, m_sourceRealm);
                CheckSharable("A SharedArrayBuffer");
            }
            // The new object receives the source's block and not a copy, so writes on one side are
            // visible on the other.
            auto* clone = Make<javascript::ArrayBufferObject>(
                m_runtime, Intrinsic(m_runtime, javascript::BinarySlot::SharedArrayBufferPrototype), buffer->sharedBlock,
                buffer->resizable != 0);
            return Remember(object, javascript::Value::FromCell(clone));
        }
        return Remember(object, NewBufferCopy(m_runtime, buffer));
    }

    // The order of the steps matters: transfers are registered before the walk so that it finds
    // their replacements, and contents are moved after it so that a value that cannot be cloned
    // does not cost the sender its buffers.
    javascript::Value CloneForMessage(ScriptEngine* engine, javascript::Runtime* runtime, javascript::Realm* target,
                                      const javascript::Value& value, const core::Array<javascript::Value>& transfer,
                                      core::Array<javascript::Value>& ports, bool* crossedClusters)
    {
        // The constructor takes the current realm as the source, so it has to run before the scope
        // below switches to the target.
        StructuredSerializer serializer(engine, runtime);
        javascript::RealmScope scope(runtime, target);
        // StructuredCloneMethod passes null as the target. Reading the current realm back after
        // the scope is entered gives the serializer the realm really in force.
        serializer.SetTargetRealm(runtime->CurrentRealm());
        // Passing crossedClusters changes the behaviour and does not merely ask for information: a
        // crossing that would otherwise throw is then recorded while the clone goes on.
        if (crossedClusters != nullptr)
            serializer.KeepClusterCrossing();
        for (uint64_t i = 0; i < transfer.Count(); ++i)
            serializer.TakeTransfer(transfer[i], i);
        javascript::Value clone = serializer.Clone(value);
        serializer.Commit(ports);
        // Written after Commit, so the caller's variable stays as it was when the clone fails.
        if (crossedClusters != nullptr)
            *crossedClusters = serializer.CrossedClusters();
        return clone;
    }

    // The source realm is also the realm of the clone, so the agent cluster test passes. Shared
    // memory still needs an isolated window. With no transfers registered there is nothing for
    // Commit to do.
    javascript::Value CloneValue(ScriptEngine* engine, javascript::Runtime* runtime, const javascript::Value& value)
    {
        StructuredSerializer serializer(engine, runtime);
        return serializer.Clone(value);
    }

    // Converts an iterable object into a list of objects. Whether an entry can be transferred is
    // not decided here but in TakeTransfer. Entries read before a failure stay in out, so a caller
    // should not use it after an exception.
    void ToTransferList(javascript::Runtime* runtime, const javascript::Value& value, core::StringView operation,
                        core::StringView interfaceName, core::Array<javascript::Value>& out)
    {
        javascript::Value method;
        if (value.IsObject())
            method = javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
        core::String message;
        if (!value.IsObject() || method.IsUndefined())
        {
            core::Format(message, "Failed to execute '{0}' on '{1}': The provided value cannot be converted to a sequence.",
                         operation, interfaceName);
            runtime->ThrowTypeError(message.View());
        }
        // The iterator method found above is passed on and not looked up again, so a getter for it
        // runs once.
        javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, value, method);
        javascript::Value item;
        for (uint64_t index = 0; javascript::IteratorStepValue(runtime, record, item); ++index)
        {
            // The index counts the items read so far: a list of a buffer and then 5 fails with
            // "Value at index 1 is not an object."
            if (!item.IsObject())
            {
                core::Format(message, "Failed to execute '{0}' on '{1}': Value at index {2} is not an object.", operation,
                             interfaceName, index);
                runtime->ThrowTypeError(message.View());
            }
            out.PushBack(item);
        }
    }

    // The script's structuredClone function. It clones within the caller's realm, with transfers
    // if the options name some.
    void StructuredCloneMethod(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        CheckGlobalReceiver(*context);
        // The count is tested, not the value: structuredClone() throws, while
        // structuredClone(undefined) returns undefined.
        if (context->count == 0)
            runtime->ThrowTypeError(
                "Failed to execute 'structuredClone' on 'Window': 1 argument required, but only 0 present.");
        const javascript::Value& options = *context->Argument(1);
        core::Array<javascript::Value> transfer;
        // Both null and undefined mean that no options were given; another primitive is a
        // TypeError.
        if (!options.IsNullish())
        {
            if (!options.IsObject())
                runtime->ThrowTypeError("Failed to execute 'structuredClone' on 'Window': The provided value is not of "
                                        "type 'StructuredSerializeOptions'.");
            javascript::Value list;
            AsObject(options)->GetByName(list, "transfer");
            // An undefined transfer member counts as absent. Null does not: it goes to
            // ToTransferList, is not an object and throws.
            if (!list.IsUndefined())
                ToTransferList(runtime, list, "structuredClone", "Window", transfer);
        }
        // The call needs somewhere to put the replacement ports, but the list is dropped
        // afterwards. A script reaches a transferred port through the place it has in the cloned
        // value.
        core::Array<javascript::Value> ports;
        *out = CloneForMessage(ScriptEngineOf(*context), runtime, nullptr, context->arguments[0], transfer, ports);
    }
}
