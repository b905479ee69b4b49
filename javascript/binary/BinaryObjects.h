#pragma once

// The script objects that hold binary data and the element model they share:
// javascript::ArrayBufferObject (ArrayBuffer and SharedArrayBuffer, told
// apart by sharedBlock), javascript::TypedArrayObject (all twelve element
// kinds in one class) and javascript::DataViewObject. The rest of the engine
// and the bindings recognise them by object kind (31, 32, 33) and read their
// fields directly.
//
// Views cache nothing: length and bounds are recomputed from the buffer on
// every access, so a resized, grown or detached buffer is seen at once. A
// view's memory pointer must be taken anew after anything that runs script.
//
// Failures: invalid indexes read as undefined and ignore stores; detached
// and out-of-bounds views have length 0. ToNumericForKind (and the element
// stores that call it) pass on what ToNumber and ToBigInt throw;
// ResizeData and MakeByteArray raise core::OutOfMemory. Objects belong to
// one runtime's thread; a shared block's memory is also used by other agents.

#include "core/Array.h"
#include "javascript/binary/SharedBlock.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    enum class TypedArrayKind : uint8_t
    {
        Int8 = 0,
        Uint8 = 1,
        Uint8Clamped = 2,
        Int16 = 3,
        Uint16 = 4,
        Int32 = 5,
        Uint32 = 6,
        Float32 = 7,
        Float64 = 8,
        BigInt64 = 9,
        BigUint64 = 10,
        Float16 = 11,
    };

    constexpr uint8_t TypedArrayKindCount = 12;

    // 1, 2, 4 or 8; 1 for a byte outside the kinds.
    uint32_t ElementSize(TypedArrayKind kind) noexcept;
    // The constructor name ("Int8Array" ...); empty outside the kinds.
    core::StringView TypedArrayName(TypedArrayKind kind) noexcept;
    inline bool IsBigIntKind(TypedArrayKind kind) noexcept
    {
        return kind == TypedArrayKind::BigInt64 || kind == TypedArrayKind::BigUint64;
    }

    // Nearest integer, ties to even.
    double RoundHalfToEven(double x) noexcept;
    // Writes ElementSize bytes of an already converted value (a Number, or a
    // BigInt for the BigInt kinds); littleEndian false reverses them.
    void NumericToRawBytes(uint8_t* destination, TypedArrayKind kind, const Value& value, bool littleEndian) noexcept;
    // A Number, or a BigInt for the BigInt kinds.
    Value RawBytesToNumeric(const uint8_t* source, TypedArrayKind kind, bool littleEndian);
    // ToBigInt for the BigInt kinds, else the Number itself or ToNumber; may
    // run script and throw.
    Value ToNumericForKind(Runtime* runtime, TypedArrayKind kind, const Value& value);
    // Whether the key is a canonical numeric string, with its number (NaN
    // for "-0").
    bool CanonicalNumericIndexString(Runtime* runtime, PrimitiveString* key, double& out);
    // Copies one element of size bytes out of or into buffer memory; for
    // shared memory an aligned element moves in one atomic access, so
    // another agent never sees it torn.
    void LoadElementBytes(uint8_t* out, const uint8_t* p, uint32_t size, bool shared) noexcept;
    void StoreElementBytes(uint8_t* p, const uint8_t* in, uint32_t size, bool shared) noexcept;
    // A new byte array holding a copy of [begin, end).
    core::Array<uint8_t> MakeByteArray(const uint8_t* begin, const uint8_t* end);

    class ArrayBufferObject final : public Object
    {
    public:
        // An unshared buffer owning bytes; maxByteLength is kept only when
        // resizable.
        ArrayBufferObject(Runtime* runtime, Object* prototype, core::Array<uint8_t>&& data, bool resizable,
                          uint64_t maxByteLength);
        // A SharedArrayBuffer on a block; growable when the block can grow.
        ArrayBufferObject(Runtime* runtime, Object* prototype, SharedBlockRef block, bool growable);
        ~ArrayBufferObject() override;

        bool IsShared() const noexcept { return static_cast<bool>(sharedBlock); }
        bool IsDetached() const noexcept { return detached != 0; }
        uint64_t ByteLength() const noexcept
        {
            if (sharedBlock)
                return resizable ? sharedBlock->Length() : sharedByteLength;
            return bytes.Count();
        }
        uint8_t* DataPointer() noexcept { return sharedBlock ? sharedBlock->Data() : bytes.Data(); }
        uint64_t MaxByteLength() const noexcept;

        // Detaches an unshared buffer, handing over its bytes whole; for a
        // shared one a copy of its current bytes, the buffer left as it is.
        // Does not look at detachable.
        static core::Array<uint8_t> TakeData(ArrayBufferObject* buffer);
        // Grows a shared block (false when it cannot), or resizes the bytes
        // (new bytes zero; core::OutOfMemory when memory runs out).
        static bool ResizeData(ArrayBufferObject* buffer, uint64_t newByteLength);

        core::Array<uint8_t> bytes;
        SharedBlockRef sharedBlock;
        uint64_t sharedByteLength = 0;
        uint64_t maxByteLength = 0;
        uint8_t resizable = 0;
        uint8_t detached = 0;
        uint8_t detachable = 1;
        uint64_t pageGranule = 0;
        // The bytes of `bytes` last told to the heap as held outside it (its collection trigger).
        // Whatever moves bytes into or out of `bytes` directly calls RecountBytes after.
        uint64_t countedBytes = 0;
        void RecountBytes() noexcept;
        // ---- WebAssembly memory: the memory whose bytes this buffer holds
        // (null for other buffers); the destructor hands the bytes back to it.
        void* wasmMemory = nullptr;
        void (*releaseWasmMemory)(ArrayBufferObject* buffer) noexcept = nullptr;
        // ---- end of WebAssembly memory block
    };

    class TypedArrayObject final : public Object
    {
    public:
        // No buffer yet, offset 0, length 0, fixed length.
        TypedArrayObject(Runtime* runtime, Object* prototype, TypedArrayKind kind);
        ~TypedArrayObject() override;

        void SetBuffer(ArrayBufferObject* newBuffer, uint64_t newByteOffset, uint64_t newLength, bool tracking);
        ArrayBufferObject* Buffer() const noexcept { return buffer.As<ArrayBufferObject>(); }

        static bool IsOutOfBounds(const TypedArrayObject* array) noexcept;
        static uint64_t GetLength(const TypedArrayObject* array) noexcept;
        static bool IsValidIntegerIndex(const TypedArrayObject* array, double index) noexcept;
        static Value GetElement(TypedArrayObject* array, double index);
        // Converts first (may run script and throw), then stores when the
        // index is still valid.
        static void SetElement(TypedArrayObject* array, double index, const Value& value);

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;
        bool PreventExtensions() override;
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool MayHaveIndexedProperties() override;
        bool HasProperty(PrimitiveString* key) override;
        void Get(Value& out, PrimitiveString* key, const Value& receiver) override;
        bool Set(PrimitiveString* key, const Value& value, const Value& receiver) override;
        void GetIndex(Value& out, uint32_t index) override;
        bool SetIndex(uint32_t index, const Value& value) override;
        bool HasIndex(uint32_t index) override;
        bool DefineIndex(uint32_t index, const Value& value) override;
        bool IsExoticKey(PrimitiveString* key) override;

        CellRef buffer;
        TypedArrayKind kind;
        uint64_t byteOffset = 0;
        uint64_t length = 0;
        uint8_t lengthTracking = 0;

    private:
        bool DefineElement(double index, const PropertyDescriptor& descriptor);
    };

    class DataViewObject final : public Object
    {
    public:
        DataViewObject(Runtime* runtime, Object* prototype);
        ~DataViewObject() override;

        void SetBuffer(ArrayBufferObject* newBuffer, uint64_t newByteOffset, uint64_t newByteLength, bool tracking);
        ArrayBufferObject* Buffer() const noexcept { return buffer.As<ArrayBufferObject>(); }
        // Current byte length; 0 when detached or out of bounds.
        static uint64_t GetByteLength(const DataViewObject* view) noexcept;
        static bool IsOutOfBounds(const DataViewObject* view) noexcept;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        CellRef buffer;
        uint64_t byteOffset = 0;
        uint64_t byteLength = 0;
        uint8_t lengthTracking = 0;
    };
}
