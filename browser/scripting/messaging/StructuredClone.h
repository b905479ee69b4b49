#pragma once

// The structured clone of script values, in its two shapes.
//
// Bytes. The structured clone format is the persisted byte form of a value graph: no header, one
// tagged value (the tag table is in StructuredClone.cpp), little-endian scalars, objects numbered
// from 0 in the order the writer first meets them and referred back to by number, so shared parts
// and cycles survive. IndexedDB records and Notification data keep the storage form; messages to
// and from parallel workers carry the message form inside a browser::scripting::SerializedMessage,
// whose side lists hold what is shared or moved rather than copied (shared memory blocks, compiled
// WebAssembly modules, the contents of transferred ArrayBuffers).
//
// - browser::scripting::StorageSerializer writes one value (storage form without a message,
//   message form with one). Every refusal throws the DOMException "DataCloneError" (the TypeError
//   and InvalidStateError where said); script run by the walk (getters, ToString) may throw too.
//   A failed write leaves partial output that the caller discards.
// - browser::scripting::ReadStoredValue and ReadSerializedMessage read one value into the
//   runtime's current realm. Malformed or hostile input never throws and never crashes: cut-short
//   data, unknown tags, out-of-range kinds, counts and indexes, nesting above MaxCloneNesting
//   levels, a RegExp that does not compile and a failed property definition all end in false.
//   No allocation exceeds the bytes that remain in the stream.
// - browser::scripting::SerializeWorkerMessage fills a message for a parallel worker, taking the
//   transfer list; nothing is detached unless the whole write succeeded.
//
// Objects. Between realms of one runtime (window.postMessage, MessagePort, BroadcastChannel,
// same-thread workers, structuredClone(), history state) values are cloned object to object by
// browser::scripting::StructuredSerializer, under the same rules and refusals as the writer, plus
// transfer lists (ArrayBuffers and MessagePorts move) and agent-cluster checks for shared memory
// and modules. CloneForMessage throws on any refusal and then has changed nothing but what script
// itself did.
//
// Writers and cloners refuse nesting deeper than the reader accepts with a DataCloneError; all
// three count the objects met for the first time, so a value one path takes every path takes (a
// primitive or a reference inside the deepest object is no level of its own). All three walk with
// a stack of their own on the heap, so any nesting up to that limit goes through on any thread's
// native stack, a worker's small one included. Everything runs on the runtime's
// thread; a SerializedMessage may be handed to another thread whole, since what it shares is
// counted atomically.

#include "browser/scripting/canvas/CanvasTransfer.h" // ---- canvas
#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/binary/SharedBlock.h"
#include "javascript/runtime/Value.h"
#include "javascript/wasm/Module.h"
#include "javascript/wasm/ScriptInterface.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Realm;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;

    struct SerializedMessage
    {
        core::Array<uint8_t> bytes;
        core::Array<javascript::SharedBlockRef> sharedBlocks;
        core::Array<javascript::wasm::ModuleRef> modules;
        // The limits of each shared WebAssembly.Memory (its block is in sharedBlocks).
        core::Array<javascript::wasm::SharedMemoryImage> memoryTypes;
        // The parts of each Blob or File written, sharing their byte sources, so that nothing is
        // read from them at send time.
        core::Array<BlobData> blobs;
        // Taken over by the reader (left empty), in transfer-list order.
        core::Array<core::Array<uint8_t>> transferredBuffers;
        // ---- canvas: transferred OffscreenCanvases in transfer-list order; the pictures of the
        // ImageBitmaps written, the transferred ones first in transfer-list order.
        core::Array<core::Ptr<OffscreenCanvasTransfer>> canvases;
        core::Array<core::Ptr<TransferredBitmap>> images;
        // ---- end of canvas
    };

    // The deepest nesting of objects a stream may hold; the top-level object is level 1.
    constexpr uint32_t MaxCloneNesting = 10001;

    class StorageSerializer
    {
    public:
        // Storage form: output only. Message form: the message (whose bytes become the output) and
        // the ArrayBuffers being transferred, in transfer-list order.
        StorageSerializer(ScriptEngine* engine, javascript::Runtime* runtime, core::Array<uint8_t>& output);
        StorageSerializer(ScriptEngine* engine, javascript::Runtime* runtime, SerializedMessage& message,
                          const core::Array<javascript::Value>& transferredBuffers);

        void WriteValue(const javascript::Value& value);

    private:
        // An object whose members are being written: a property list's keys, or the values that
        // follow (a Map's keys and values in turn, a Set's values, a view's buffer).
        struct Level
        {
            javascript::Value object;
            javascript::StringArray keys;
            core::Array<javascript::Value> values;
            uint64_t next = 0;
            bool propertyList = false;
        };

        // Writes one value inside the open levels; an object with members opens one more.
        void WriteMember(const javascript::Value& value);
        void WriteObject(javascript::Object* object);
        void OpenPropertyList(javascript::Object* object);
        void WriteByte(uint8_t byte) { m_output.PushBack(byte); }
        void WriteUint32(uint32_t value);
        void WriteUint64(uint64_t value);
        void WriteFloat64(double value);
        void WriteString(javascript::PrimitiveString* string);
        void WriteText(core::StringView text);
        void WriteBigInt(javascript::PrimitiveBigInt* value);
        void WriteBytes(const uint8_t* data, uint64_t count);
        void WriteError(javascript::Object* object);
        void WriteArrayBuffer(javascript::Object* object);
        // Blobs, Files and file-system handles in the storage form; false for other objects.
        bool WriteStoredHostObject(javascript::Object* object);
        // Blobs and Files in the message form; false for other objects.
        bool WriteMessageBlob(javascript::Object* object);

        ScriptEngine* m_engine;
        javascript::Runtime* m_runtime;
        core::Array<uint8_t>& m_output;
        SerializedMessage* m_message = nullptr;
        core::Array<javascript::Object*> m_transferredBuffers;
        // ---- canvas: in transfer-list order, set by SerializeWorkerMessage
    public:
        core::Array<javascript::Object*> transferredCanvases;
        core::Array<javascript::Object*> transferredBitmaps;
    private:
        // ---- end of canvas
        core::HashMap<javascript::Object*, uint32_t> m_identifiers;
        uint32_t m_nextIdentifier = 0;
        core::Array<Level> m_levels;
    };

    bool ReadStoredValue(ScriptEngine* engine, javascript::Runtime* runtime, const uint8_t* bytes, uint64_t length,
                         javascript::Value& out);
    bool ReadSerializedMessage(ScriptEngine* engine, javascript::Runtime* runtime, SerializedMessage& message,
                               javascript::Value& out);

    // Throws on any refusal, leaving every transferred object as it was; the caller then drops the
    // message.
    void SerializeWorkerMessage(ScriptEngine* engine, javascript::Runtime* runtime, const javascript::Value& value,
                                const core::Array<javascript::Value>& transfer, SerializedMessage& message);

    class StructuredSerializer
    {
    public:
        // The source realm is the runtime's current realm now.
        StructuredSerializer(ScriptEngine* engine, javascript::Runtime* runtime);

        // Refuses what cannot be stored (history state).
        void SetStorage(bool storage) noexcept { m_storage = storage; }
        // The realm the clone is for, for the agent-cluster checks; the current realm by default.
        void SetTargetRealm(javascript::Realm* realm) noexcept { m_targetRealm = realm; }
        // Shared memory or a module that may not go into the target's agent cluster then throws
        // nothing: the clone goes on, is marked (CrossedClusters) and is for the caller to drop.
        void KeepClusterCrossing() noexcept { m_clusterCrossingKept = true; }
        bool CrossedClusters() const noexcept { return m_crossedClusters; }

        // Takes one transfer-list entry (index i); the target realm must be current.
        void TakeTransfer(const javascript::Value& entry, uint64_t index);
        javascript::Value Clone(const javascript::Value& value);
        // Detaches and hands over what was transferred; the replacement ports are appended to ports.
        void Commit(core::Array<javascript::Value>& ports);

    private:
        // An object whose members are being cloned, as in the writer.
        struct Level
        {
            enum class Kind : uint8_t
            {
                Properties,
                Map,
                Set,
                TypedArray,
                DataView,
            };
            javascript::Value source;
            // The clone; for a view, its buffer's clone until the view is made.
            javascript::Value clone;
            javascript::StringArray keys;
            core::Array<javascript::Value> values;
            uint64_t next = 0;
            // An array without holes or table indexes lists its elements as the first `indexes`
            // members by number, not as keys: naming each index as a string costs more than its
            // copy.
            uint64_t indexes = 0;
            // The key being cloned for: a property's name, a Map entry's cloned key.
            javascript::StringRef key;
            javascript::Value mapKey;
            Kind kind = Kind::Properties;
            // The source is an ordinary object whose table answers for every key, and the
            // clone a fresh one only this clone adds to: members are read from the table and
            // added without the general definition's checks.
            bool plainSource = false;
            bool plainClone = false;
        };

        // The clone of one value inside the open levels; an object with members opens one more,
        // whose clone is filled as its members are cloned. False when a level was opened.
        bool CloneMember(const javascript::Value& value, javascript::Value& out);
        javascript::Value CloneObject(javascript::Object* object);
        void OpenLevel(Level::Kind kind, javascript::Object* source, javascript::Value clone);
        bool NextMember(Level& level, javascript::Value& member);
        void TakeMember(Level& level, javascript::Value& clone);
        javascript::Value CloseLevel(Level& level);
        javascript::Value CloneError(javascript::Object* object);
        javascript::Value CloneArrayBuffer(javascript::Object* object);
        void CheckSharable(core::StringView what);
        // Refuses what would cross from the source's agent cluster into the target's ({what} names
        // it), or marks the crossing when kept.
        void CheckAgentCluster(core::StringView what);
        javascript::Value Remember(javascript::Object* source, javascript::Value clone);

        ScriptEngine* m_engine;
        javascript::Runtime* m_runtime;
        javascript::Realm* m_sourceRealm;
        javascript::Realm* m_targetRealm = nullptr;
        bool m_storage = false;
        core::HashMap<javascript::Object*, javascript::Value> m_memo;
        core::Array<javascript::Value> m_transferredBuffers;
        core::Array<javascript::Value> m_transferredPorts;
        core::Array<javascript::Value> m_replacementPorts;
        // ---- canvas: transferred OffscreenCanvases and ImageBitmaps, their replacements, and
        // each bitmap's index in the transfer list
        core::Array<javascript::Value> m_transferredCanvases;
        core::Array<javascript::Value> m_replacementCanvases;
        core::Array<javascript::Value> m_transferredBitmaps;
        core::Array<javascript::Value> m_replacementBitmaps;
        core::Array<uint64_t> m_bitmapIndexes;
        // ---- end of canvas
        core::Array<Level> m_levels;
        bool m_clusterResolved = false;
        bool m_oneCluster = false;
        bool m_clusterCrossingKept = false;
        bool m_crossedClusters = false;
    };

    // Clones into the target realm (the current realm when null), made current for the clone. With
    // crossedClusters, shared memory or a module bound for another agent cluster throws nothing:
    // the flag is set, everything was transferred, and the message is to arrive as "messageerror".
    javascript::Value CloneForMessage(ScriptEngine* engine, javascript::Runtime* runtime, javascript::Realm* target,
                                      const javascript::Value& value, const core::Array<javascript::Value>& transfer,
                                      core::Array<javascript::Value>& ports, bool* crossedClusters = nullptr);
    javascript::Value CloneValue(ScriptEngine* engine, javascript::Runtime* runtime, const javascript::Value& value);

    // A script value as a transfer list: TypeError "Failed to execute '{0}' on '{1}': The provided
    // value cannot be converted to a sequence." or "... Value at index {2} is not an object.".
    void ToTransferList(javascript::Runtime* runtime, const javascript::Value& value, core::StringView operation,
                        core::StringView interfaceName, core::Array<javascript::Value>& out);

    // Whether the two realms' globals are of one agent cluster (MayExchangeMessages), between which
    // shared memory and modules go; two realms of no window or worker count as one.
    bool InOneAgentCluster(const javascript::Realm* first, const javascript::Realm* second);

    // Whether the window or worker is cross-origin isolated, the condition for shared memory on
    // the web: a SharedArrayBuffer global and clones of shared buffers and memories (shared memory
    // between threads is a timer fine enough to read other origins' secrets through the caches).
    bool IsCrossOriginIsolated(const ScriptWindow& window) noexcept;
    // The same for the window of a realm (false for a realm of no window or worker).
    bool IsCrossOriginIsolatedRealm(const javascript::Realm* realm) noexcept;
    // Removes the SharedArrayBuffer global of a window or worker that is not cross-origin isolated.
    void WithholdSharedMemory(javascript::Runtime* runtime, ScriptWindow& window);
    // Throws the DataCloneError of shared memory ({what}: "A SharedArrayBuffer") cloned from a
    // global that is not cross-origin isolated.
    void CheckSharedMemoryClone(javascript::Runtime* runtime, const javascript::Realm* source, core::StringView what);

    // The name refusals give an object: its class name, or its built-in kind's ("WeakMap").
    core::StringView CloneClassName(javascript::Object* object);

    // structuredClone(value, options) on window and worker globals.
    void StructuredCloneMethod(javascript::Value* out, javascript::CallContext* context);
}
