/*
 * Implements the script-visible ArrayBuffer and SharedArrayBuffer constructors, getters and
 * methods, with the helpers that make byte blocks and check receivers. Both kinds are one cell
 * type, ArrayBufferObject, told apart by IsShared(): one owns a byte array that can be detached,
 * the other refers to a SharedBlock. Prototype members first pass the receiver through
 * RequireArrayBuffer or RequireSharedArrayBuffer. Argument conversion and species constructors can
 * run script that detaches or resizes the buffer, so state the copy depends on is checked after
 * them. InstallArrayBuffers wires it all into the current realm.
 */
#include "javascript/binary/ArrayBufferBuiltins.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/binary/DataViewBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/regexp/RegExpBuiltins.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, the largest value ToIndex allows. Up to here a double holds each integer
        // exactly, so a checked length converts to uint64_t without loss.
        constexpr double bufferMaxSafeInteger = 9007199254740991.0;

        // Gives null for a primitive, so callers can treat "not an object" and "wrong kind of
        // object" with one test.
        Object* BufferObjectOf(const Value& value) noexcept
        {
            return value.IsObject() ? static_cast<Object*>(value.AsCell()) : nullptr;
        }

        // Accepts shared and unshared buffers alike, since both have the kind ArrayBuffer. A
        // caller that needs one of them must also test IsShared().
        ArrayBufferObject* AsBufferObject(const Value& value) noexcept
        {
            Object* object = BufferObjectOf(value);
            return object != nullptr && object->Kind() == ObjectKind::ArrayBuffer ? static_cast<ArrayBufferObject*>(object)
                                                                                  : nullptr;
        }

        // ToIndex, with the operation's own RangeError message.
        double BufferToIndex(Runtime* runtime, const Value& value, const char* message)
        {
            // A missing argument arrives as undefined, so new ArrayBuffer() asks for zero bytes.
            if (value.IsUndefined())
                return 0;
            // ToNumber can call a script's valueOf, so anything read from a buffer before this
            // call may be out of date after it. The fraction is dropped before the range test:
            // -0.5 becomes 0 and is accepted, while -1 and Infinity throw.
            const double n = ToIntegerOrInfinity(ToNumber(runtime, value));
            if (n < 0 || n > bufferMaxSafeInteger)
                runtime->ThrowRangeError(core::StringView(message));
            return n;
        }

        // Reports a receiver of the wrong kind, and also a buffer of fixed length given to resize
        // or grow. It does not return, so callers use the receiver after it without another test.
        [[noreturn]] void ThrowIncompatibleBufferReceiver(CallContext* context, core::StringView methodName)
        {
            core::String message;
            core::Format(message, "Method {0} called on incompatible receiver {1}", methodName,
                         DescribeValue(context->runtime, *context->thisValue));
            context->runtime->ThrowTypeError(message.View());
        }

        // The "maxByteLength" of a constructor's options; negative when absent.
        double BufferMaxByteLengthOption(Runtime* runtime, const Value& options)
        {
            // Options that are not an object are ignored rather than refused: new ArrayBuffer(8,
            // 5) makes a buffer of fixed length.
            Object* object = BufferObjectOf(options);
            if (object == nullptr)
                return -1;
            Value max;
            // The property may be a getter, so this can run script, as can the conversion of its
            // value below.
            object->GetByName(max, core::StringView("maxByteLength"));
            // A property present but undefined counts as absent. Since BufferToIndex gives no
            // negative result, -1 cannot be confused with a real maximum, and a maximum of 0 still
            // makes the buffer resizable.
            if (max.IsUndefined())
                return -1;
            return BufferToIndex(runtime, max, "Invalid array buffer max length");
        }

        // Builds an unshared buffer in the order script can observe: length, then maxByteLength,
        // then the new target's prototype, and only then the allocation.
        void ArrayBufferConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // newTarget is null when ArrayBuffer is called as a plain function.
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor ArrayBuffer requires 'new'"));
            const double byteLength = BufferToIndex(runtime, *context->Argument(0), "Invalid array buffer length");
            const double max = BufferMaxByteLengthOption(runtime, *context->Argument(1));
            const bool resizable = max >= 0;
            // Both numbers are whole by now: a length of 16 with a maximum of 8 throws, and equal
            // values pass.
            if (resizable && byteLength > max)
                runtime->ThrowRangeError(core::StringView("Invalid array buffer max length"));
            // Looking up the prototype can run a getter on the new target. The intrinsic is the
            // fallback, and the CellRef holds the result while the block and the cell are
            // allocated.
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(BinarySlot::ArrayBufferPrototype));
            // Only byteLength bytes are allocated here, not the maximum, so a small buffer with a
            // large maximum starts small.
            core::Array<uint8_t> bytes = CreateByteDataBlock(runtime, byteLength);
            // BufferToIndex lets a maximum through up to 2^53 - 1, so the engine's own limit has
            // to be applied separately. The length needs no such test, as CreateByteDataBlock has
            // made it.
            if (resizable && max > static_cast<double>(MaxArrayBufferByteLength))
                runtime->ThrowRangeError(core::StringView("Invalid array buffer max length"));
            // The bytes are moved into the cell, leaving the local array without them. A buffer of
            // fixed length records a maximum of 0, which is why the resizable flag has to be
            // passed as well.
            CellRef buffer(runtime->GetHeap().NewCell<ArrayBufferObject>(
                runtime, prototype.As<Object>(), static_cast<core::Array<uint8_t>&&>(bytes), resizable,
                resizable ? static_cast<uint64_t>(max) : 0));
            *out = Value::FromCell(buffer.Get());
        }

        // Answers true for typed arrays and DataViews. It takes no receiver and does not throw for
        // a primitive or a missing argument; those give false.
        void ArrayBufferIsView(Value* out, CallContext* context)
        {
            Object* object = BufferObjectOf(*context->Argument(0));
            *out = Value::Boolean(object != nullptr &&
                                  (object->Kind() == ObjectKind::TypedArray || object->Kind() == ObjectKind::DataView));
        }

        // Does not throw for a detached buffer, unlike resize and slice; whatever length the
        // object reports is returned.
        void ArrayBufferByteLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                RequireArrayBuffer(context, core::StringView("ArrayBuffer.prototype.byteLength"))->ByteLength()));
        }

        void ArrayBufferMaxByteLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                RequireArrayBuffer(context, core::StringView("ArrayBuffer.prototype.maxByteLength"))->MaxByteLength()));
        }

        void ArrayBufferResizableGetter(Value* out, CallContext* context)
        {
            *out = Value::Boolean(RequireArrayBuffer(context, core::StringView("ArrayBuffer.prototype.resizable"))->resizable != 0);
        }

        void ArrayBufferDetachedGetter(Value* out, CallContext* context)
        {
            *out = Value::Boolean(RequireArrayBuffer(context, core::StringView("ArrayBuffer.prototype.detached"))->detached != 0);
        }

        // Changes the length in place, so the buffer object stays the same one. The steps run from
        // receiver to argument to state, and the data is touched only after the last check.
        void ArrayBufferResize(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const core::StringView name("ArrayBuffer.prototype.resize");
            ArrayBufferObject* buffer = RequireArrayBuffer(context, name);
            // A buffer of fixed length gets the same TypeError as a receiver that is no
            // ArrayBuffer at all.
            if (!buffer->resizable)
                ThrowIncompatibleBufferReceiver(context, name);
            // Converted before the detached test on purpose: a valueOf in the argument could
            // detach the buffer, and a test made earlier would miss that.
            const double newByteLength = BufferToIndex(runtime, *context->Argument(0), "Invalid array buffer length");
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            // Compared as doubles, before the cast below. The maximum itself is allowed.
            if (newByteLength > static_cast<double>(buffer->MaxByteLength()))
                runtime->ThrowRangeError(core::StringView("ArrayBuffer.prototype.resize: Invalid length parameter"));
            const uint64_t n = static_cast<uint64_t>(newByteLength);
            // A nonzero granule limits the buffer to whole multiples and forbids shrinking. With a
            // granule of 65536 and a length of 65536, 131072 passes, 100000 fails the remainder
            // test, and 0 passes that test but fails as smaller than the current length.
            if (buffer->pageGranule != 0 && (n % buffer->pageGranule != 0 || n < buffer->ByteLength()))
                runtime->ThrowRangeError(
                    core::StringView("ArrayBuffer.prototype.resize: the buffer of a WebAssembly.Memory grows by whole pages"));
            try
            {
                ArrayBufferObject::ResizeData(buffer, n);
            }
            catch (const core::OutOfMemory&)
            {
                // The allocator's exception is turned into a RangeError, which script can catch.
                runtime->ThrowRangeError(core::StringView("Array buffer allocation failed"));
            }
            *out = Value();
        }

        // new C(length) for the buffer's species constructor C (by default the intrinsic in the slot).
        Value ConstructFromSpecies(Runtime* runtime, ArrayBufferObject* buffer, uint32_t defaultSlot, double length)
        {
            // Reads the species from the buffer's constructor, which can run script. The default
            // is taken from the current realm's slot, so InstallArrayBuffers must have filled it.
            const Value constructor =
                SpeciesConstructor(runtime, buffer, Value::FromCell(runtime->CurrentRealm()->Intrinsic(defaultSlot)));
            Object* constructorObject = BufferObjectOf(constructor);
            // The null test comes first, as a primitive has no IsConstructor() to ask.
            if (constructorObject == nullptr || !constructorObject->IsConstructor())
            {
                core::String message;
                core::Format(message, "{0} is not a constructor", DescribeValue(runtime, constructor));
                runtime->ThrowTypeError(message.View());
            }
            const Value argument = Value::Number(length);
            Value made;
            // The constructor is also passed as new.target, as in a plain new expression. It may
            // be any script function, so the result can be of any type or length, and both slice
            // methods check it before they write to it.
            constructorObject->Construct(made, &argument, 1, constructorObject);
            return made;
        }

        // Copies a byte range into a buffer made by the species constructor. The range is fixed
        // from the length at the start, but the copy is fitted to the length the receiver has
        // after script has run.
        void ArrayBufferSlice(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const core::StringView name("ArrayBuffer.prototype.slice");
            ArrayBufferObject* buffer = RequireArrayBuffer(context, name);
            // Script below may drop every other reference to the receiver.
            CellRef holdReceiver(buffer);
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            const double len = static_cast<double>(buffer->ByteLength());
            // Negative positions count from the end and results are clamped to the length. For a
            // length of 10, slice(-4, 8) gives first 6 and final 8, so 2 bytes; slice(8, 2) gives
            // a negative difference, which becomes 0.
            const double first = ToRelativeIndex(runtime, *context->Argument(0), len, 0);
            const double final = ToRelativeIndex(runtime, *context->Argument(1), len, len);
            const double newLen = final - first > 0 ? final - first : 0;

            const Value made = ConstructFromSpecies(runtime, buffer, BinarySlot::ArrayBuffer, newLen);
            ArrayBufferObject* result = AsBufferObject(made);
            // A shared buffer is refused here too, although AsBufferObject accepts it.
            if (result == nullptr || result->IsShared())
                runtime->ThrowTypeError(core::StringView("The [Symbol.species] constructor of an ArrayBuffer made something else"));
            if (result->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            // A constructor that returns the receiver would have slice overwrite the data it
            // reads.
            if (result == buffer)
                runtime->ThrowTypeError(core::StringView("ArrayBuffer subclass returned this from species constructor"));
            // A longer result is accepted and keeps its extra bytes as the constructor left them;
            // only a shorter one would make the copy run past its end.
            if (static_cast<double>(result->ByteLength()) < newLen)
                runtime->ThrowTypeError(core::StringView("The [Symbol.species] constructor of an ArrayBuffer made one too short"));
            // Asked a second time because the argument conversions and the species constructor
            // have run since the first test.
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            // The species constructor may have resized this buffer.
            const uint64_t current = buffer->ByteLength();
            const uint64_t from = static_cast<uint64_t>(first);
            // Guards the unsigned subtraction below: with from past the current length, current -
            // from would wrap to a huge count.
            if (from < current)
            {
                uint64_t count = static_cast<uint64_t>(newLen);
                // Say the length was 100 and slice(20, 80) asked for 60 bytes, then the
                // constructor shrank the receiver to 50. Only 50 - 20 = 30 bytes are copied, and
                // the result keeps its length of at least 60.
                if (count > current - from)
                    count = current - from;
                if (count > 0)
                    memmove(result->DataPointer(), buffer->DataPointer() + from, count);
            }
            *out = made;
        }

        // Copy and detach, for transfer and transferToFixedLength.
        void ArrayBufferCopyAndDetach(Value* out, CallContext* context, core::StringView name, bool keepResizability)
        {
            // Moves the receiver's contents into a new buffer and leaves the receiver detached.
            // The bytes are handed over without a copy when the length does not change.
            Runtime* runtime = context->runtime;
            ArrayBufferObject* buffer = RequireArrayBuffer(context, name);
            const Value* newLength = context->Argument(0);
            const double newByteLength = newLength->IsUndefined()
                                             ? static_cast<double>(buffer->ByteLength())
                                             : BufferToIndex(runtime, *newLength, "Invalid array buffer length");
            // Tested after the length conversion, since a valueOf there may have detached the
            // buffer.
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            // Some buffers are marked as not detachable; they must keep their storage, so the
            // transfer is refused before anything is taken.
            if (!buffer->detachable)
            {
                core::String message;
                core::Format(message, "{0}: the buffer cannot be detached", name);
                runtime->ThrowTypeError(message.View());
            }
            // A resizable receiver stays resizable only for transfer, and then keeps its maximum;
            // otherwise the maximum is recorded as 0.
            const bool resizable = keepResizability && buffer->resizable;
            const uint64_t max = resizable ? buffer->maxByteLength : 0;
            // The kept maximum still binds the new length: a receiver with a maximum of 64 cannot
            // be transferred to a length of 65. For a fixed result only the engine's limit
            // applies.
            if (resizable && newByteLength > static_cast<double>(max))
                runtime->ThrowRangeError(core::StringView("Invalid array buffer length"));
            core::Array<uint8_t> bytes;
            // Taking the array both empties the receiver and supplies the result, so no second
            // block is needed.
            if (newByteLength == static_cast<double>(buffer->ByteLength()))
                bytes = ArrayBufferObject::TakeData(buffer);
            else
            {
                // The new block is made before the old one is taken. If this throws for want of
                // memory, the receiver still has its data.
                bytes = CreateByteDataBlock(runtime, newByteLength);
                // Copies the shorter of the two lengths: from 8 bytes to 4 copies 4, and from 8 to
                // 16 copies 8.
                const uint64_t count = bytes.Count() < buffer->ByteLength() ? bytes.Count() : buffer->ByteLength();
                if (count > 0)
                    memcpy(bytes.Data(), buffer->DataPointer(), count);
                // Called only for its effect on the receiver; the returned bytes have already been
                // copied and are dropped.
                ArrayBufferObject::TakeData(buffer);
            }
            // The prototype is the realm's intrinsic one and no species constructor is asked, so
            // transferring an instance of a subclass gives a plain ArrayBuffer.
            CellRef result(runtime->GetHeap().NewCell<ArrayBufferObject>(
                runtime, runtime->CurrentRealm()->Intrinsic(BinarySlot::ArrayBufferPrototype),
                static_cast<core::Array<uint8_t>&&>(bytes), resizable, max));
            *out = Value::FromCell(result.Get());
        }

        void ArrayBufferTransfer(Value* out, CallContext* context)
        {
            ArrayBufferCopyAndDetach(out, context, core::StringView("ArrayBuffer.prototype.transfer"), true);
        }

        void ArrayBufferTransferToFixedLength(Value* out, CallContext* context)
        {
            ArrayBufferCopyAndDetach(out, context, core::StringView("ArrayBuffer.prototype.transferToFixedLength"), false);
        }

        // Follows the same observable order as ArrayBufferConstructor, but the storage is a
        // SharedBlock, which several buffer objects can refer to.
        void SharedArrayBufferConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor SharedArrayBuffer requires 'new'"));
            const double byteLength = BufferToIndex(runtime, *context->Argument(0), "Invalid array buffer length");
            const double max = BufferMaxByteLengthOption(runtime, *context->Argument(1));
            const bool growable = max >= 0;
            if (growable && byteLength > max)
                runtime->ThrowRangeError(core::StringView("Invalid array buffer max length"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(BinarySlot::SharedArrayBufferPrototype));
            // The block is given its largest size when it is made, so the limit is tested against
            // the maximum and not the starting length. A length of 16 with an excessive maximum
            // fails here.
            const double size = growable ? max : byteLength;
            if (size > static_cast<double>(MaxArrayBufferByteLength))
                runtime->ThrowRangeError(core::StringView("Array buffer allocation failed"));
            SharedBlockRef block = SharedBlock::Create(static_cast<uint64_t>(byteLength), static_cast<uint64_t>(size));
            // Create reports failure with a null reference, so no catch is needed as it is in
            // CreateByteDataBlock.
            if (!block)
                runtime->ThrowRangeError(core::StringView("Array buffer allocation failed"));
            CellRef buffer(runtime->GetHeap().NewCell<ArrayBufferObject>(runtime, prototype.As<Object>(),
                                                                         static_cast<SharedBlockRef&&>(block), growable));
            *out = Value::FromCell(buffer.Get());
        }

        void SharedArrayBufferByteLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                RequireSharedArrayBuffer(context, core::StringView("SharedArrayBuffer.prototype.byteLength"))->ByteLength()));
        }

        // Growable and resizable are one field of ArrayBufferObject; only the script-visible name
        // differs for shared buffers.
        void SharedArrayBufferGrowableGetter(Value* out, CallContext* context)
        {
            *out = Value::Boolean(
                RequireSharedArrayBuffer(context, core::StringView("SharedArrayBuffer.prototype.growable"))->resizable != 0);
        }

        void SharedArrayBufferMaxByteLengthGetter(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                RequireSharedArrayBuffer(context, core::StringView("SharedArrayBuffer.prototype.maxByteLength"))->MaxByteLength()));
        }

        // Extends the shared block itself, so other buffer objects on the same block are affected
        // as well. There is no detached test, as this file gives shared buffers no way to be
        // detached.
        void SharedArrayBufferGrow(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const core::StringView name("SharedArrayBuffer.prototype.grow");
            ArrayBufferObject* buffer = RequireSharedArrayBuffer(context, name);
            if (!buffer->resizable)
                ThrowIncompatibleBufferReceiver(context, name);
            const double newByteLength = BufferToIndex(runtime, *context->Argument(0), "Invalid array buffer length");
            SharedBlock* block = buffer->sharedBlock.Get();
            // The cast comes before the maximum test but cannot overflow, since BufferToIndex has
            // bounded the value by 2^53 - 1.
            const uint64_t n = static_cast<uint64_t>(newByteLength);
            // The order matters: Grow changes the block, so it runs last, after the maximum and
            // the granule have passed. This code does not compare n with the current length; a
            // false from Grow gives the same RangeError.
            if (newByteLength > static_cast<double>(block->MaxLength()) ||
                (buffer->pageGranule != 0 && n % buffer->pageGranule != 0) || !block->Grow(n))
                runtime->ThrowRangeError(core::StringView("SharedArrayBuffer.prototype.grow: Invalid length parameter"));
            *out = Value();
        }

        // Works as ArrayBufferSlice does, without the detached tests and without fitting the count
        // again before the copy.
        void SharedArrayBufferSlice(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const core::StringView name("SharedArrayBuffer.prototype.slice");
            ArrayBufferObject* buffer = RequireSharedArrayBuffer(context, name);
            CellRef holdReceiver(buffer);
            const double len = static_cast<double>(buffer->ByteLength());
            const double first = ToRelativeIndex(runtime, *context->Argument(0), len, 0);
            const double final = ToRelativeIndex(runtime, *context->Argument(1), len, len);
            const double newLen = final - first > 0 ? final - first : 0;
            const Value made = ConstructFromSpecies(runtime, buffer, BinarySlot::SharedArrayBuffer, newLen);
            ArrayBufferObject* result = AsBufferObject(made);
            if (result == nullptr || !result->IsShared())
                runtime->ThrowTypeError(
                    core::StringView("The [Symbol.species] constructor of a SharedArrayBuffer made something else"));
            // Blocks are compared, not objects: two different SharedArrayBuffer objects may refer
            // to one block, and copying between them would overwrite the source.
            if (result->sharedBlock.Get() == buffer->sharedBlock.Get())
                runtime->ThrowTypeError(core::StringView("SharedArrayBuffer subclass returned this from species constructor"));
            if (static_cast<double>(result->ByteLength()) < newLen)
                runtime->ThrowTypeError(
                    core::StringView("The [Symbol.species] constructor of a SharedArrayBuffer made one too short"));
            // A shared block only grows, so first + newLen still lies inside it.
            const uint64_t count = static_cast<uint64_t>(newLen);
            // Nothing is copied for an empty range, so neither data pointer is used then.
            if (count > 0)
                memmove(result->DataPointer(), buffer->DataPointer() + static_cast<uint64_t>(first), count);
            *out = made;
        }

        // Makes an ordinary object as the prototype and registers it under the slot before
        // returning. The local CellRef ends with this function and the caller gets a bare pointer,
        // so the realm's slot is what keeps hold of the object.
        Object* MakeBufferPrototype(Runtime* runtime, uint32_t slot, const char* tag)
        {
            Realm* realm = runtime->CurrentRealm();
            CellRef made(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
            Object* prototype = made.As<Object>();
            realm->SetIntrinsic(slot, prototype);
            // Configurable is the only attribute set, so the tag is neither writable nor
            // enumerable, as the language asks of @@toStringTag.
            prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                      PropertyDescriptor::Data(Value(runtime->NewString(core::StringView(tag))),
                                                               PropertyAttribute::Configurable));
            return prototype;
        }

        // The null setter makes the property read-only for script: an assignment is ignored in
        // sloppy mode and throws in strict mode.
        void DefineBufferGetter(Runtime* runtime, Object* prototype, const char* name, NativeCallback getter)
        {
            runtime->DefineNativeAccessor(prototype, core::StringView(name), getter, nullptr, PropertyAttribute::Configurable,
                                          nullptr);
        }
    }

    // Allocates the bytes for an unshared buffer, turning each failure into a RangeError. The
    // length must be a whole number of at least zero, as BufferToIndex gives; a negative one would
    // pass the test below and make the cast undefined.
    core::Array<uint8_t> CreateByteDataBlock(Runtime* runtime, double length)
    {
        // Written as a negation so that NaN, for which every comparison is false, is refused along
        // with lengths that are too large.
        if (!(length <= static_cast<double>(MaxArrayBufferByteLength)))
            runtime->ThrowRangeError(core::StringView("Array buffer allocation failed"));
        core::Array<uint8_t> bytes;
        try
        {
            // The callback resizes to a fixed length, so running it again after a failed try has
            // the same effect as running it once.
            Heap::GrowWithCollection([&] { bytes.Resize(static_cast<uint64_t>(length)); });
        }
        catch (const core::OutOfMemory&)
        {
            runtime->ThrowRangeError(core::StringView("Array buffer allocation failed"));
        }
        return bytes;
    }

    // Gives the receiver of an ArrayBuffer member, never null. A shared buffer is refused, so
    // ArrayBuffer's byteLength getter cannot be borrowed for a SharedArrayBuffer. Detached buffers
    // pass, and callers that need the data must test for that themselves.
    ArrayBufferObject* RequireArrayBuffer(CallContext* context, core::StringView methodName)
    {
        ArrayBufferObject* buffer = AsBufferObject(*context->thisValue);
        if (buffer == nullptr || buffer->IsShared())
            ThrowIncompatibleBufferReceiver(context, methodName);
        return buffer;
    }

    // The counterpart for shared buffers. Callers may read sharedBlock from the result, which an
    // unshared buffer is not built with.
    ArrayBufferObject* RequireSharedArrayBuffer(CallContext* context, core::StringView methodName)
    {
        ArrayBufferObject* buffer = AsBufferObject(*context->thisValue);
        if (buffer == nullptr || !buffer->IsShared())
            ThrowIncompatibleBufferReceiver(context, methodName);
        return buffer;
    }

    // Makes a fixed-length buffer for native code, with the current realm's prototype and without
    // calling any constructor that script can replace. The length is not converted, so
    // CreateByteDataBlock's precondition falls on the caller.
    CellRef Runtime::NewArrayBuffer(double length)
    {
        core::Array<uint8_t> bytes = CreateByteDataBlock(this, length);
        return CellRef(GetHeap().NewCell<ArrayBufferObject>(this, CurrentRealm()->Intrinsic(BinarySlot::ArrayBufferPrototype),
                                                            static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
    }

    // Callers go on to use the buffer's data straight after this call, so it must leave by the
    // TypeError and not return.
    void Runtime::ThrowDetachedBuffer(core::StringView name)
    {
        core::String message;
        core::Format(message, "Cannot perform {0} on a detached ArrayBuffer", name);
        ThrowTypeError(message.View());
    }

    // Sets up both constructors in the current realm, so the caller must have entered the right
    // realm first. Each prototype is made before its constructor, which takes it as an argument.
    void InstallArrayBuffers(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        PrimitiveString* species = runtime->WellKnownName(WellKnown::SymbolSpecies);

        Object* prototype = MakeBufferPrototype(runtime, BinarySlot::ArrayBufferPrototype, "ArrayBuffer");
        CellRef constructor = runtime->NewConstructor(core::StringView("ArrayBuffer"), ArrayBufferConstructor, 1, prototype);
        // Fills the slot that ConstructFromSpecies reads as its default for slice.
        realm->SetIntrinsic(BinarySlot::ArrayBuffer, constructor.As<Object>());
        runtime->DefineNativeMethodOnDemand(constructor.As<Object>(), core::StringView("isView"), ArrayBufferIsView,
                                            1, nullptr);
        // The species getter returns its receiver, so slice on an instance of a subclass
        // constructs the subclass unless that class overrides the property.
        runtime->DefineNativeAccessorByKey(constructor.As<Object>(), species, ReturnThis, nullptr);
        DefineBufferGetter(runtime, prototype, "byteLength", ArrayBufferByteLengthGetter);
        DefineBufferGetter(runtime, prototype, "maxByteLength", ArrayBufferMaxByteLengthGetter);
        DefineBufferGetter(runtime, prototype, "resizable", ArrayBufferResizableGetter);
        DefineBufferGetter(runtime, prototype, "detached", ArrayBufferDetachedGetter);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resize"), ArrayBufferResize, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("slice"), ArrayBufferSlice, 2, nullptr);
        // The number is the function's length property. It is 0 for both transfer methods because
        // their argument is optional, and 2 for slice.
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("transfer"), ArrayBufferTransfer, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("transferToFixedLength"),
                                            ArrayBufferTransferToFixedLength, 0,
                                            nullptr);

        // The shared side gets neither resize, transfer nor a detached getter; its length changes
        // only through grow.
        Object* shared = MakeBufferPrototype(runtime, BinarySlot::SharedArrayBufferPrototype, "SharedArrayBuffer");
        CellRef sharedConstructor =
            runtime->NewConstructor(core::StringView("SharedArrayBuffer"), SharedArrayBufferConstructor, 1, shared);
        realm->SetIntrinsic(BinarySlot::SharedArrayBuffer, sharedConstructor.As<Object>());
        runtime->DefineNativeAccessorByKey(sharedConstructor.As<Object>(), species, ReturnThis, nullptr);
        DefineBufferGetter(runtime, shared, "byteLength", SharedArrayBufferByteLengthGetter);
        DefineBufferGetter(runtime, shared, "growable", SharedArrayBufferGrowableGetter);
        DefineBufferGetter(runtime, shared, "maxByteLength", SharedArrayBufferMaxByteLengthGetter);
        runtime->DefineNativeMethodOnDemand(shared, core::StringView("grow"), SharedArrayBufferGrow, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(shared, core::StringView("slice"), SharedArrayBufferSlice, 2, nullptr);

        // DataView is installed from here, so a caller of InstallArrayBuffers gets it without a
        // call of its own.
        InstallDataView(runtime);
    }
}
