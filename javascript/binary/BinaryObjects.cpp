/*
 * Moves script values in and out of raw buffer bytes, and decides which property keys of a typed
 * array name elements. A key passes through CanonicalNumericIndexString to a double,
 * IsValidIntegerIndex tests it against the length computed at that moment, and GetElement or
 * SetElement then carries the bytes through a small local array. Views hold a reference to the
 * buffer object and derive bounds from its current state, so conversions that may run script have
 * to come before the bounds test and before a pointer is taken. Buffers also report the capacity
 * they own to the heap, and that count must follow each change of the byte array.
 */
#include "javascript/binary/BinaryObjects.h"

#include "javascript/builtins/Float16.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace
    {
        // One row for each element kind. The size must be a power of two, because the load and
        // store helpers use size - 1 as an alignment mask.
        struct BinaryKindInfo
        {
            uint32_t size;
            const char* name;
        };

        // Indexed by the numeric value of TypedArrayKind, so the rows must stay in enum order:
        // Float16 is 11 and therefore comes last, after the 8-byte kinds.
        constexpr BinaryKindInfo binaryKindTable[TypedArrayKindCount] = {
            {1, "Int8Array"},    {1, "Uint8Array"},   {1, "Uint8ClampedArray"}, {2, "Int16Array"},
            {2, "Uint16Array"},  {4, "Int32Array"},   {4, "Uint32Array"},       {4, "Float32Array"},
            {8, "Float64Array"}, {8, "BigInt64Array"}, {8, "BigUint64Array"},   {2, "Float16Array"},
        };

        // Another agent may store into shared memory at any time: whole
        // elements move with one atomic access when aligned, so no torn value
        // is ever read or written.
        void LoadBinaryElementImpl(uint8_t* out, const uint8_t* p, uint32_t size, bool shared) noexcept
        {
            // The mask tests natural alignment: for size 4, an address ending in 8 gives 8 & 3 = 0
            // and takes the atomic path, while one ending in 6 gives 2 and falls through to
            // memcpy. Relaxed order keeps a single element whole but orders nothing around it.
            if (shared && (reinterpret_cast<uintptr_t>(p) & (size - 1)) == 0)
            {
                switch (size)
                {
                case 1:
                    *out = __atomic_load_n(p, __ATOMIC_RELAXED);
                    return;
                case 2:
                {
                    // The atomic access needs an aligned source only. The value goes through a
                    // local and memcpy because out is a plain byte pointer with no alignment
                    // promise.
                    uint16_t v = __atomic_load_n(reinterpret_cast<const uint16_t*>(p), __ATOMIC_RELAXED);
                    memcpy(out, &v, 2);
                    return;
                }
                case 4:
                {
                    uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t*>(p), __ATOMIC_RELAXED);
                    memcpy(out, &v, 4);
                    return;
                }
                // Reached with size 8, the one element size left after 1, 2 and 4. Any other size
                // would still move 8 bytes here, so callers pass what ElementSize returns.
                default:
                {
                    uint64_t v = __atomic_load_n(reinterpret_cast<const uint64_t*>(p), __ATOMIC_RELAXED);
                    memcpy(out, &v, 8);
                    return;
                }
                }
            }
            // Unshared memory and unaligned addresses are copied here as plain bytes.
            memcpy(out, p, size);
        }

        void StoreBinaryElementImpl(uint8_t* p, const uint8_t* in, uint32_t size, bool shared) noexcept
        {
            // Same choice as in the load: the element is assembled in a local first, so that
            // shared memory sees one store of the full width.
            if (shared && (reinterpret_cast<uintptr_t>(p) & (size - 1)) == 0)
            {
                switch (size)
                {
                case 1:
                    __atomic_store_n(p, *in, __ATOMIC_RELAXED);
                    return;
                case 2:
                {
                    uint16_t v;
                    memcpy(&v, in, 2);
                    __atomic_store_n(reinterpret_cast<uint16_t*>(p), v, __ATOMIC_RELAXED);
                    return;
                }
                case 4:
                {
                    uint32_t v;
                    memcpy(&v, in, 4);
                    __atomic_store_n(reinterpret_cast<uint32_t*>(p), v, __ATOMIC_RELAXED);
                    return;
                }
                default:
                {
                    uint64_t v;
                    memcpy(&v, in, 8);
                    __atomic_store_n(reinterpret_cast<uint64_t*>(p), v, __ATOMIC_RELAXED);
                    return;
                }
                }
            }
            memcpy(p, in, size);
        }

        // Identity, not equality of content: true when the receiver is this very object, which
        // lets Set tell a direct write from one that arrives through an inheriting object.
        bool TypedArrayReceiverIsItself(const Value& receiver, const Object* object) noexcept
        {
            return receiver.IsObject() && receiver.AsCell() == object;
        }
    }

    void LoadElementBytes(uint8_t* out, const uint8_t* p, uint32_t size, bool shared) noexcept
    {
        LoadBinaryElementImpl(out, p, size, shared);
    }

    void StoreElementBytes(uint8_t* p, const uint8_t* in, uint32_t size, bool shared) noexcept
    {
        StoreBinaryElementImpl(p, in, size, shared);
    }

    uint32_t ElementSize(TypedArrayKind kind) noexcept
    {
        const uint8_t k = static_cast<uint8_t>(kind);
        // The range test keeps a kind byte of 12 or more from reading past the table. Size 1 as
        // the fallback also keeps divisions by the element size defined.
        return k < TypedArrayKindCount ? binaryKindTable[k].size : 1;
    }

    core::StringView TypedArrayName(TypedArrayKind kind) noexcept
    {
        const uint8_t k = static_cast<uint8_t>(kind);
        return k < TypedArrayKindCount ? core::StringView(binaryKindTable[k].name) : core::StringView("");
    }

    double RoundHalfToEven(double x) noexcept
    {
        // floor makes d lie in [0, 1) for finite x, also below zero: -2.5 gives f = -3 and d =
        // 0.5.
        const double f = std::floor(x);
        const double d = x - f;
        if (d > 0.5)
            return f + 1;
        if (d < 0.5)
            return f;
        // On a tie the even neighbour wins: 2.5 has f = 2 and stays 2, 3.5 has f = 3 and becomes
        // 4. The test is != 0 because fmod keeps the sign: for -2.5, fmod(-3, 2) is -1, and the
        // result is -2.
        return std::fmod(f, 2.0) != 0 ? f + 1 : f;
    }

    // Builds the element in raw in host order, low byte first, and then copies or reverses it. The
    // value must already have been through ToNumericForKind for the same kind, since AsBigInt and
    // AsNumber are called without a type test.
    void NumericToRawBytes(uint8_t* destination, TypedArrayKind kind, const Value& value, bool littleEndian) noexcept
    {
        uint8_t raw[8];
        const uint32_t size = ElementSize(kind);
        if (IsBigIntKind(kind))
        {
            const PrimitiveBigInt* n = value.AsBigInt();
            // Limb 0 is read only when the value is not zero. Higher limbs are ignored, so large
            // values wrap.
            uint64_t bits = n->IsZero() ? 0 : n->Magnitude().Limbs()[0];
            // The magnitude carries no sign, so negatives are turned into two's complement: -1 has
            // magnitude 1, and ~1 + 1 sets all 64 bits.
            if (n->IsNegative())
                bits = ~bits + 1;
            memcpy(raw, &bits, 8);
        }
        else
        {
            const double x = value.AsNumber();
            switch (kind)
            {
            case TypedArrayKind::Uint8Clamped:
            {
                uint8_t b;
                // Written as !(x > 0) so that NaN becomes 0 together with zero and the negatives.
                // The tests against 0 and 255 also keep the cast below in range: 254.5 rounds to
                // 254, 254.7 to 255.
                if (!(x > 0))
                    b = 0;
                else if (x >= 255)
                    b = 255;
                else
                    b = static_cast<uint8_t>(RoundHalfToEven(x));
                raw[0] = b;
                break;
            }
            case TypedArrayKind::Float32:
            {
                // Narrowing to float rounds here, so a later read may give a slightly different
                // Number than the one stored.
                const float f = static_cast<float>(x);
                memcpy(raw, &f, 4);
                break;
            }
            case TypedArrayKind::Float64:
                memcpy(raw, &x, 8);
                break;
            case TypedArrayKind::Float16:
            {
                const uint16_t h = DoubleToFloat16(x);
                memcpy(raw, &h, 2);
                break;
            }
            default:
            {
                // Int8 to Uint32: the low bits of ToUint32.
                const uint32_t u = static_cast<uint32_t>(ToUint32(x));
                // Four bytes are written whatever the kind, and the final copy takes only the
                // first size of them. For -1 the word is 0xFFFFFFFF, so Int8 stores FF and Int16
                // stores FF FF; 257 in a Uint8 element stores 1.
                memcpy(raw, &u, 4);
                break;
            }
            }
        }
        // With 0x1234 in a Uint16 element raw holds 34 12: littleEndian writes it so, otherwise
        // the loop writes 12 34.
        if (littleEndian)
            memcpy(destination, raw, size);
        else
            for (uint32_t i = 0; i < size; ++i)
                destination[i] = raw[size - 1 - i];
    }

    Value RawBytesToNumeric(const uint8_t* source, TypedArrayKind kind, bool littleEndian)
    {
        const uint32_t size = ElementSize(kind);
        // Zero-filled because all 8 bytes are read into bits below, while only size of them come
        // from the source.
        uint8_t raw[8] = {};
        if (littleEndian)
            memcpy(raw, source, size);
        else
            for (uint32_t i = 0; i < size; ++i)
                raw[i] = source[size - 1 - i];
        uint64_t bits;
        memcpy(&bits, raw, 8);
        // Each cast keeps the low bytes and chooses the sign: the single byte FF gives bits = 255,
        // which reads as -1 for Int8 and as 255 for Uint8.
        switch (kind)
        {
        case TypedArrayKind::Int8:
            return Value::Number(static_cast<int8_t>(bits));
        case TypedArrayKind::Int16:
            return Value::Number(static_cast<int16_t>(bits));
        case TypedArrayKind::Int32:
            return Value::Number(static_cast<int32_t>(bits));
        case TypedArrayKind::Uint8:
        case TypedArrayKind::Uint8Clamped:
            return Value::Number(static_cast<uint8_t>(bits));
        case TypedArrayKind::Uint16:
            return Value::Number(static_cast<uint16_t>(bits));
        case TypedArrayKind::Uint32:
            return Value::Number(static_cast<uint32_t>(bits));
        case TypedArrayKind::Float32:
        {
            float f;
            memcpy(&f, raw, 4);
            return Value::Number(f);
        }
        case TypedArrayKind::Float64:
        {
            double d;
            memcpy(&d, raw, 8);
            return Value::Number(d);
        }
        case TypedArrayKind::BigInt64:
            return Value(BigIntFromInt64(static_cast<int64_t>(bits)));
        case TypedArrayKind::BigUint64:
            return Value(NewBigInt(core::BigUnsigned(bits), false));
        case TypedArrayKind::Float16:
            return Value::Number(Float16ToDouble(static_cast<uint16_t>(bits)));
        }
        // A kind byte outside the enum ends here and reads as undefined.
        return Value();
    }

    Value ToNumericForKind(Runtime* runtime, TypedArrayKind kind, const Value& value)
    {
        // The BigInt kinds are tested first so that a Number meant for them still goes to
        // ToBigInt, which throws a TypeError for it. Only for the other kinds is a Number returned
        // at once, with no script run.
        if (IsBigIntKind(kind))
            return Value(ToBigInt(runtime, value));
        if (value.IsNumber())
            return value;
        return Value::Number(ToNumber(runtime, value));
    }

    // Decides whether a key belongs to the elements at all. True does not mean that the element
    // exists: "1.5" and "Infinity" are canonical too, and IsValidIntegerIndex rejects them later.
    bool CanonicalNumericIndexString(Runtime* runtime, PrimitiveString* key, double& out)
    {
        if (key->IsSymbol())
            return false;
        // Keys that are array indexes need no parsing and no text comparison.
        const uint32_t index = key->ArrayIndex();
        if (index != PrimitiveString::NotAnArrayIndex)
        {
            out = index;
            return true;
        }
        const uint64_t n = key->Length();
        if (n == 0)
            return false;
        const char16_t* text = key->Data();
        const char16_t first = text[0];
        // A cheap filter: the text of a Number can only start with a minus sign, a digit, or the
        // first letter of Infinity or NaN. Most ordinary names stop here without a conversion.
        if (first != u'-' && !(first >= u'0' && first <= u'9') && first != u'I' && first != u'N')
            return false;
        // "-0" would fail the round trip, as negative zero prints as "0", yet it counts as
        // numeric. NaN stands in for it, which no bounds test accepts.
        if (n == 2 && text[0] == u'-' && text[1] == u'0')
        {
            out = std::nan("");
            return true;
        }
        const double number = StringToNumber(text, n);
        StringRef back = NumberToString(runtime, number);
        // Only text that the number prints back exactly is canonical: "1.0" parses to 1 and
        // returns as "1", so it stays an ordinary property name, while "1.5" survives.
        if (back->Length() != n || memcmp(back->Data(), text, n * sizeof(char16_t)) != 0)
            return false;
        out = number;
        return true;
    }

    core::Array<uint8_t> MakeByteArray(const uint8_t* begin, const uint8_t* end)
    {
        core::Array<uint8_t> bytes;
        const uint64_t n = static_cast<uint64_t>(end - begin);
        bytes.Resize(n);
        // An empty range may come with null pointers, which memcpy must not be given.
        if (n > 0)
            memcpy(bytes.Data(), begin, n);
        return bytes;
    }

    // ---- buffers

    ArrayBufferObject::ArrayBufferObject(Runtime* runtime, Object* prototype, core::Array<uint8_t>&& data,
                                         bool isResizable, uint64_t maximum)
        : Object(runtime, prototype), bytes(static_cast<core::Array<uint8_t>&&>(data))
    {
        SetKind(ObjectKind::ArrayBuffer);
        resizable = isResizable ? 1 : 0;
        maxByteLength = isResizable ? maximum : 0;
        // Must follow the move into bytes, since it reports the capacity now held.
        RecountBytes();
    }

    // Replaces the earlier report with the current one, so calling it twice in a row changes
    // nothing. Capacity is counted rather than length, because that is the memory really held.
    void ArrayBufferObject::RecountBytes() noexcept
    {
        Heap* heap = GetHeap();
        if (heap == nullptr)
            return;
        heap->RemoveOutsideBytes(countedBytes);
        countedBytes = bytes.Capacity();
        heap->AddOutsideBytes(countedBytes);
    }

    ArrayBufferObject::ArrayBufferObject(Runtime* runtime, Object* prototype, SharedBlockRef block, bool growable)
        : Object(runtime, prototype), sharedBlock(static_cast<SharedBlockRef&&>(block))
    {
        SetKind(ObjectKind::ArrayBuffer);
        resizable = growable ? 1 : 0;
        detachable = 0;
        // A fixed length is read once here, and ByteLength returns this copy. A growable buffer
        // asks the block each time, because another agent may have grown it.
        sharedByteLength = sharedBlock ? sharedBlock->Length() : 0;
    }

    ArrayBufferObject::~ArrayBufferObject()
    {
        if (Heap* heap = GetHeap())
            heap->RemoveOutsideBytes(countedBytes);
        // Zeroed so that a RecountBytes made while the memory is being released does not subtract
        // the same bytes again.
        countedBytes = 0;
        // Runs in the destructor body, while bytes is still alive. Both the memory and the
        // callback must be set for anything to be handed back.
        if (wasmMemory != nullptr && releaseWasmMemory != nullptr)
            releaseWasmMemory(this);
    }

    uint64_t ArrayBufferObject::MaxByteLength() const noexcept
    {
        // Tested first because a detached resizable buffer still has its old maxByteLength.
        if (detached)
            return 0;
        if (sharedBlock)
            return resizable ? sharedBlock->MaxLength() : sharedByteLength;
        return resizable ? maxByteLength : bytes.Count();
    }

    core::Array<uint8_t> ArrayBufferObject::TakeData(ArrayBufferObject* buffer)
    {
        if (buffer->sharedBlock)
        {
            const uint8_t* data = buffer->sharedBlock->Data();
            return MakeByteArray(data, data + buffer->ByteLength());
        }
        core::Array<uint8_t> taken(static_cast<core::Array<uint8_t>&&>(buffer->bytes));
        // Leaves an empty array behind. ByteLength does not look at detached for unshared buffers,
        // so it is this that makes a detached one report 0.
        buffer->bytes = core::Array<uint8_t>();
        buffer->detached = 1;
        // Comes after bytes was emptied, so the heap stops counting memory that now belongs to the
        // caller.
        buffer->RecountBytes();
        return taken;
    }

    bool ArrayBufferObject::ResizeData(ArrayBufferObject* buffer, uint64_t newByteLength)
    {
        if (buffer->sharedBlock)
            return buffer->sharedBlock->Grow(newByteLength);
        // Resize value-initialises the new bytes, so they read as zero.
        Heap::GrowWithCollection([&] { buffer->bytes.Resize(newByteLength); });
        // The resize may have changed the capacity. The shared path returns earlier, as its memory
        // lives in the block and not in bytes.
        buffer->RecountBytes();
        return true;
    }

    // ---- typed arrays

    TypedArrayObject::TypedArrayObject(Runtime* runtime, Object* prototype, TypedArrayKind elementKind)
        : Object(runtime, prototype, runtime->GetRootShape(RootShape::TypedArray), true), kind(elementKind)
    {
        // This is the object kind by which the engine recognises the class; the member kind set
        // above is the element type.
        SetKind(ObjectKind::TypedArray);
    }

    TypedArrayObject::~TypedArrayObject() = default;

    // Stores the view as given, without testing range or alignment. A tracking view keeps length
    // 0, so its real length must be asked of GetLength and not read from the field.
    void TypedArrayObject::SetBuffer(ArrayBufferObject* newBuffer, uint64_t newByteOffset, uint64_t newLength, bool tracking)
    {
        buffer = CellRef(newBuffer);
        byteOffset = newByteOffset;
        length = tracking ? 0 : newLength;
        lengthTracking = tracking ? 1 : 0;
    }

    bool TypedArrayObject::IsOutOfBounds(const TypedArrayObject* array) noexcept
    {
        const ArrayBufferObject* b = array->Buffer();
        // No buffer is the state before SetBuffer and after Clear; such a view behaves like a
        // detached one.
        if (b == nullptr || b->IsDetached())
            return true;
        const uint64_t bufferLength = b->ByteLength();
        if (bufferLength < array->byteOffset)
            return true;
        // A tracking view needs only its offset inside the buffer. An offset equal to the buffer
        // length is still in bounds and gives length 0.
        if (array->lengthTracking)
            return false;
        // Both factors are bounded by the buffer when the view was made, but
        // the sum is checked against overflow all the same.
        const uint64_t size = ElementSize(array->kind);
        if (array->length > (UINT64_MAX - array->byteOffset) / size)
            return true;
        // A fixed view is in or out as a whole: four Int32 elements at offset 8 need 24 bytes, so
        // with the buffer cut to 20 none of them can be reached, not even the first three.
        return bufferLength < array->byteOffset + array->length * size;
    }

    uint64_t TypedArrayObject::GetLength(const TypedArrayObject* array) noexcept
    {
        if (IsOutOfBounds(array))
            return 0;
        if (!array->lengthTracking)
            return array->length;
        // Division drops an incomplete last element: 21 bytes with offset 8 leave 13, which is
        // three Int32 elements. The bounds test above keeps the subtraction from wrapping.
        return (array->Buffer()->ByteLength() - array->byteOffset) / ElementSize(array->kind);
    }

    bool TypedArrayObject::IsValidIntegerIndex(const TypedArrayObject* array, double index) noexcept
    {
        // Rejects NaN, negatives, -0 and anything from 2^64 up before the cast, which is undefined
        // for doubles that do not fit.
        if (!(index >= 0) || std::signbit(index) || index >= 18446744073709551616.0)
            return false;
        const uint64_t i = static_cast<uint64_t>(index);
        // A fraction is lost in the cast and shows here: 1.5 becomes 1, which differs from the
        // index.
        if (static_cast<double>(i) != index)
            return false;
        return i < GetLength(array);
    }

    Value TypedArrayObject::GetElement(TypedArrayObject* array, double index)
    {
        if (!IsValidIntegerIndex(array, index))
            return Value();
        ArrayBufferObject* b = array->Buffer();
        const uint32_t size = ElementSize(array->kind);
        const uint8_t* p = b->DataPointer() + array->byteOffset + static_cast<uint64_t>(index) * size;
        uint8_t raw[8];
        // The element is copied out in one step and decoded from the local copy, so a store by
        // another agent cannot change it halfway through decoding.
        LoadElementBytes(raw, p, size, b->IsShared());
        return RawBytesToNumeric(raw, array->kind, true);
    }

    void TypedArrayObject::SetElement(TypedArrayObject* array, double index, const Value& value)
    {
        // Converting runs script that may detach or shrink the buffer: the
        // index is tested only afterwards.
        const Value converted = ToNumericForKind(array->GetRuntime(), array->kind, value);
        // The conversion has already run, with its side effects and possible exception, even for
        // an index that was never valid. The store is then dropped silently.
        if (!IsValidIntegerIndex(array, index))
            return;
        ArrayBufferObject* b = array->Buffer();
        const uint32_t size = ElementSize(array->kind);
        uint8_t raw[8];
        NumericToRawBytes(raw, array->kind, converted, true);
        // The pointer is taken only now, since script run by the conversion could have replaced
        // the buffer's memory.
        uint8_t* p = b->DataPointer() + array->byteOffset + static_cast<uint64_t>(index) * size;
        StoreElementBytes(p, raw, size, b->IsShared());
    }

    void TypedArrayObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (buffer)
            visitor.VisitCell(buffer.Get());
    }

    void TypedArrayObject::Clear() noexcept
    {
        Object::Clear();
        // Afterwards Buffer() is null, so a late access finds the view out of bounds and does not
        // reach the buffer.
        buffer = CellRef();
    }

    bool TypedArrayObject::PreventExtensions()
    {
        // Views of resizable or growable buffers may change length, so they
        // stay extensible (this includes fixed-length views of growable
        // shared buffers).
        if (lengthTracking || (Buffer() != nullptr && Buffer()->resizable))
            return false;
        return Object::PreventExtensions();
    }

    bool TypedArrayObject::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        double index;
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
        {
            // An invalid numeric key is absent, with no look at the ordinary properties.
            if (!IsValidIntegerIndex(this, index))
                return false;
            out = PropertyDescriptor::Data(GetElement(this, index), PropertyAttribute::Default);
            return true;
        }
        return Object::GetOwnProperty(key, out);
    }

    bool TypedArrayObject::DefineElement(double index, const PropertyDescriptor& descriptor)
    {
        if (!IsValidIntegerIndex(this, index))
            return false;
        // Only attributes that are present and false are refused; a descriptor that leaves them
        // out is accepted.
        if ((descriptor.hasConfigurable && !descriptor.configurable) ||
            (descriptor.hasEnumerable && !descriptor.enumerable) || descriptor.IsAccessor() ||
            (descriptor.hasWritable && !descriptor.writable))
            return false;
        // Without a value the element stays as it is and the call still succeeds. It also reports
        // success if the conversion in SetElement shrinks the buffer and the store is dropped.
        if (descriptor.hasValue)
            SetElement(this, index, descriptor.value);
        return true;
    }

    bool TypedArrayObject::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        double index;
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
            return DefineElement(index, descriptor);
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool TypedArrayObject::Delete(PrimitiveString* key)
    {
        double index;
        // An existing element cannot be deleted. For an invalid numeric key there is nothing to
        // remove, which counts as success.
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
            return !IsValidIntegerIndex(this, index);
        return Object::Delete(key);
    }

    void TypedArrayObject::OwnPropertyKeys(StringArray& out)
    {
        Runtime* runtime = GetRuntime();
        const uint64_t n = GetLength(this);
        out.ReserveMore(n);
        for (uint64_t i = 0; i < n; ++i)
        {
            // 4294967294 is 2^32 - 2, the largest array index. Later elements get their key from
            // the number's text.
            if (i <= 4294967294u)
                out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
            else
            {
                StringRef text = NumberToString(runtime, static_cast<double>(i));
                out.PushBack(runtime->Intern(text->Data(), text->Length()));
            }
        }
        // Ordinary keys are appended after the elements, which puts the indexes first in ascending
        // order.
        Object::OwnPropertyKeys(out);
    }

    // True even at length 0, since a tracking view gains elements when its buffer grows.
    bool TypedArrayObject::MayHaveIndexedProperties() { return true; }

    bool TypedArrayObject::HasProperty(PrimitiveString* key)
    {
        double index;
        // The answer is final for numeric keys: an index past the end is not looked up in the
        // prototype chain.
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
            return IsValidIntegerIndex(this, index);
        return Object::HasProperty(key);
    }

    void TypedArrayObject::Get(Value& out, PrimitiveString* key, const Value& receiver)
    {
        double index;
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
        {
            out = GetElement(this, index);
            return;
        }
        Object::Get(out, key, receiver);
    }

    bool TypedArrayObject::Set(PrimitiveString* key, const Value& value, const Value& receiver)
    {
        double index;
        if (CanonicalNumericIndexString(GetRuntime(), key, index))
        {
            // A direct write reports success even when SetElement dropped the value, so strict
            // code sees no error for an index out of range.
            if (TypedArrayReceiverIsItself(receiver, this))
            {
                SetElement(this, index, value);
                return true;
            }
            // Another object is the receiver, for instance one that inherits from this array. An
            // invalid index ends the write here without converting the value; a valid one goes on
            // as an ordinary property set.
            if (!IsValidIntegerIndex(this, index))
                return true;
        }
        return Object::Set(key, value, receiver);
    }

    void TypedArrayObject::GetIndex(Value& out, uint32_t index) { out = GetElement(this, index); }

    // Like Set with the array as receiver: true whether or not anything was stored. Each uint32_t
    // is exact as a double, so the index is not altered.
    bool TypedArrayObject::SetIndex(uint32_t index, const Value& value)
    {
        SetElement(this, index, value);
        return true;
    }

    bool TypedArrayObject::HasIndex(uint32_t index) { return IsValidIntegerIndex(this, index); }

    bool TypedArrayObject::DefineIndex(uint32_t index, const Value& value)
    {
        // Unlike SetIndex, an invalid index is refused, and this happens before the value is
        // converted.
        if (!IsValidIntegerIndex(this, index))
            return false;
        SetElement(this, index, value);
        return true;
    }

    bool TypedArrayObject::IsExoticKey(PrimitiveString* key)
    {
        double index;
        // Only the classification matters and the number is discarded, so "-0" and "1.5" are
        // exotic keys too, although they never name an element.
        return CanonicalNumericIndexString(GetRuntime(), key, index);
    }

    // ---- DataViews

    DataViewObject::DataViewObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype)
    {
        SetKind(ObjectKind::DataView);
    }

    DataViewObject::~DataViewObject() = default;

    void DataViewObject::SetBuffer(ArrayBufferObject* newBuffer, uint64_t newByteOffset, uint64_t newByteLength, bool tracking)
    {
        buffer = CellRef(newBuffer);
        byteOffset = newByteOffset;
        byteLength = tracking ? 0 : newByteLength;
        lengthTracking = tracking ? 1 : 0;
    }

    bool DataViewObject::IsOutOfBounds(const DataViewObject* view) noexcept
    {
        const ArrayBufferObject* b = view->Buffer();
        if (b == nullptr || b->IsDetached())
            return true;
        const uint64_t bufferLength = b->ByteLength();
        if (bufferLength < view->byteOffset)
            return true;
        if (view->lengthTracking)
            return false;
        // Compares with the room left after the offset, which cannot wrap because of the test
        // above. With offset 4 and length 12, a 16-byte buffer leaves 12 and fits, while 15 bytes
        // leave 11 and do not.
        return view->byteLength > bufferLength - view->byteOffset;
    }

    uint64_t DataViewObject::GetByteLength(const DataViewObject* view) noexcept
    {
        if (IsOutOfBounds(view))
            return 0;
        // Counted in bytes, so unlike the typed array's length there is no division: a tracking
        // view at offset 4 of 15 bytes has length 11.
        return view->lengthTracking ? view->Buffer()->ByteLength() - view->byteOffset : view->byteLength;
    }

    void DataViewObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (buffer)
            visitor.VisitCell(buffer.Get());
    }

    void DataViewObject::Clear() noexcept
    {
        Object::Clear();
        // Drops the buffer reference, after which the view counts as out of bounds with length 0.
        buffer = CellRef();
    }
}
