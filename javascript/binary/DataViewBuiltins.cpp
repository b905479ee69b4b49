/*
 * Builds the script DataView class and does its reads and writes on a buffer's raw bytes.
 * InstallDataView fills the realm slots, one of which the constructor later reads as its default
 * prototype. The get and set methods share two natives, and the table row carried in the call's
 * data pointer tells them the element kind and name. A call then checks the receiver, converts its
 * arguments, finds the element's address and moves the bytes. Argument conversion can run script
 * that detaches or resizes the buffer, so bounds are taken from the buffer after the conversions.
 */
#include "javascript/binary/DataViewBuiltins.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // This is 2^53 - 1, the largest integer up to which a double holds each whole number
        // exactly. An offset or length that passes this limit check therefore casts to uint64_t
        // without loss.
        constexpr double viewMaxSafeInteger = 9007199254740991.0;

        core::String ViewNumberText(Runtime* runtime, double x)
        {
            StringRef text = NumberToString(runtime, x);
            return text->ToUtf8();
        }

        [[noreturn]] void ThrowStartOffsetOutside(Runtime* runtime, double offset)
        {
            core::String message;
            core::Format(message, "Start offset {0} is outside the bounds of the buffer", ViewNumberText(runtime, offset));
            runtime->ThrowRangeError(message.View());
        }

        [[noreturn]] void ThrowInvalidViewLength(Runtime* runtime, double length)
        {
            core::String message;
            core::Format(message, "Invalid DataView length {0}", ViewNumberText(runtime, length));
            runtime->ThrowRangeError(message.View());
        }

        // NaN becomes 0 and fractions are cut toward zero, so a missing offset reads position 0,
        // 1.9 means 1 and -0.5 is accepted as 0, while -1 and Infinity throw. ToNumber may call a
        // script's valueOf, so callers must not hold an element address across this call.
        double ViewGetIndex(Runtime* runtime, const Value& requestIndex)
        {
            const double index = ToIntegerOrInfinity(ToNumber(runtime, requestIndex));
            if (index < 0 || index > viewMaxSafeInteger)
                runtime->ThrowRangeError(core::StringView("Offset is outside the bounds of the DataView"));
            return index;
        }

        // The element's address once the view and the element are in bounds.
        uint8_t* ViewElementAddress(Runtime* runtime, DataViewObject* view, double index, uint32_t size, core::StringView name)
        {
            // This goes first because the view's length means something only while its buffer is
            // attached and still covers it. It also makes a detached buffer a TypeError even when
            // the index is too large as well.
            runtime->CheckViewInBounds(view, name);
            // The sum is made in doubles, so a huge index cannot wrap round to a small one. In an
            // 8-byte view a 4-byte element fits at index 4 (4 + 4 = 8), but index 5 gives 9 and
            // throws.
            if (index + size > static_cast<double>(DataViewObject::GetByteLength(view)))
                runtime->ThrowRangeError(core::StringView("Offset is outside the bounds of the DataView"));
            // The index counts from the start of the view and byteOffset from the start of the
            // buffer, so both are added. The pointer holds only until script next runs, since
            // script may detach or resize the buffer.
            return view->Buffer()->DataPointer() + view->byteOffset + static_cast<uint64_t>(index);
        }

        // The order of the checks is visible to script: new, the buffer's type, the offset,
        // detachment, the length, and then the prototype lookup. No cell is made for the view
        // until all of them have passed.
        void DataViewConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor DataView requires 'new'"));
            const Value& bufferArgument = *context->Argument(0);
            if (!bufferArgument.IsObject() ||
                static_cast<Object*>(bufferArgument.AsCell())->Kind() != ObjectKind::ArrayBuffer)
                runtime->ThrowTypeError(core::StringView("First argument to DataView constructor must be an ArrayBuffer"));
            ArrayBufferObject* buffer = static_cast<ArrayBufferObject*>(bufferArgument.AsCell());
            // This conversion may run script, so the buffer's state and length are looked at only
            // after it.
            const double offset = ToIntegerOrInfinity(ToNumber(runtime, *context->Argument(1)));
            if (offset < 0 || offset > viewMaxSafeInteger)
                runtime->ThrowRangeError(core::StringView("Start offset is outside the bounds of the buffer"));
            const core::StringView name("DataView constructor");
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            double len = static_cast<double>(buffer->ByteLength());
            // An offset equal to the length is allowed and gives an empty view: offset 8 in a
            // fixed 8-byte buffer leaves a length of 0.
            if (offset > len)
                ThrowStartOffsetOutside(runtime, offset);
            const Value& lengthArgument = *context->Argument(2);
            const bool explicitLength = !lengthArgument.IsUndefined();
            // Set when no length is given for a resizable buffer. viewLength then stays 0 and is
            // not the view's real length, which follows the buffer instead.
            bool tracking = false;
            double viewLength = 0;
            if (explicitLength)
            {
                viewLength = ToIntegerOrInfinity(ToNumber(runtime, lengthArgument));
                if (viewLength < 0 || viewLength > viewMaxSafeInteger)
                    runtime->ThrowRangeError(core::StringView("Invalid DataView length"));
                // With a 16-byte buffer and offset 12, a length of 4 reaches 16 and passes, while
                // 5 reaches 17 and throws.
                if (offset + viewLength > len)
                    ThrowInvalidViewLength(runtime, viewLength);
            }
            else if (buffer->resizable)
                tracking = true;
            else
                viewLength = len - offset;

            // The prototype comes from new.target, so a subclass gets its own. The realm's
            // DataView prototype is the fallback.
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(BinarySlot::DataViewPrototype));
            // Reading the prototype may have run script that changed the buffer.
            if (buffer->IsDetached())
                runtime->ThrowDetachedBuffer(name);
            len = static_cast<double>(buffer->ByteLength());
            if (offset > len)
                ThrowStartOffsetOutside(runtime, offset);
            // Only an explicit length needs this second test. A tracking view has no fixed length,
            // and a computed one came from a buffer that is not resizable.
            if (explicitLength && offset + viewLength > len)
                ThrowInvalidViewLength(runtime, viewLength);

            CellRef view(runtime->GetHeap().NewCell<DataViewObject>(runtime, prototype.As<Object>()));
            // The range checks above left both numbers whole and between 0 and 2^53 - 1, so these
            // casts are exact.
            view.As<DataViewObject>()->SetBuffer(buffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(viewLength),
                                                 tracking);
            *out = Value::FromCell(view.Get());
        }

        // There is no bounds check here, so a view still gives back its buffer after that buffer
        // was detached.
        void DataViewBufferGetter(Value* out, CallContext* context)
        {
            *out = Value::FromCell(RequireDataView(context, core::StringView("DataView.prototype.buffer"))->buffer.Get());
        }

        void DataViewByteLengthGetter(Value* out, CallContext* context)
        {
            const core::StringView name("DataView.prototype.byteLength");
            DataViewObject* view = RequireDataView(context, name);
            // A detached or out-of-bounds view throws here rather than reporting a length of 0.
            context->runtime->CheckViewInBounds(view, name);
            *out = Value::Number(static_cast<double>(DataViewObject::GetByteLength(view)));
        }

        void DataViewByteOffsetGetter(Value* out, CallContext* context)
        {
            const core::StringView name("DataView.prototype.byteOffset");
            DataViewObject* view = RequireDataView(context, name);
            context->runtime->CheckViewInBounds(view, name);
            *out = Value::Number(static_cast<double>(view->byteOffset));
        }

        // One script method. The address of a row is handed to the native function as its data, so
        // rows must live as long as the methods do, which the static table ensures.
        struct DataViewMethodEntry
        {
            const char* name;
            const char* fullName;
            TypedArrayKind kind;
        };

        // In the order the prototype lists them: every get, then every set.
        constexpr DataViewMethodEntry dataViewMethodEntries[] = {
            {"getInt8", "DataView.prototype.getInt8", TypedArrayKind::Int8},
            {"getUint8", "DataView.prototype.getUint8", TypedArrayKind::Uint8},
            {"getInt16", "DataView.prototype.getInt16", TypedArrayKind::Int16},
            {"getUint16", "DataView.prototype.getUint16", TypedArrayKind::Uint16},
            {"getInt32", "DataView.prototype.getInt32", TypedArrayKind::Int32},
            {"getUint32", "DataView.prototype.getUint32", TypedArrayKind::Uint32},
            {"getFloat16", "DataView.prototype.getFloat16", TypedArrayKind::Float16},
            {"getFloat32", "DataView.prototype.getFloat32", TypedArrayKind::Float32},
            {"getFloat64", "DataView.prototype.getFloat64", TypedArrayKind::Float64},
            {"getBigInt64", "DataView.prototype.getBigInt64", TypedArrayKind::BigInt64},
            {"getBigUint64", "DataView.prototype.getBigUint64", TypedArrayKind::BigUint64},
            {"setInt8", "DataView.prototype.setInt8", TypedArrayKind::Int8},
            {"setUint8", "DataView.prototype.setUint8", TypedArrayKind::Uint8},
            {"setInt16", "DataView.prototype.setInt16", TypedArrayKind::Int16},
            {"setUint16", "DataView.prototype.setUint16", TypedArrayKind::Uint16},
            {"setInt32", "DataView.prototype.setInt32", TypedArrayKind::Int32},
            {"setUint32", "DataView.prototype.setUint32", TypedArrayKind::Uint32},
            {"setFloat16", "DataView.prototype.setFloat16", TypedArrayKind::Float16},
            {"setFloat32", "DataView.prototype.setFloat32", TypedArrayKind::Float32},
            {"setFloat64", "DataView.prototype.setFloat64", TypedArrayKind::Float64},
            {"setBigInt64", "DataView.prototype.setBigInt64", TypedArrayKind::BigInt64},
            {"setBigUint64", "DataView.prototype.setBigUint64", TypedArrayKind::BigUint64},
        };
        // Must equal the number of get rows at the head of the table. Rows 0 to 10 are gets and
        // row 11 is the first set; with a twelfth get and this still at 11, that get would be
        // installed as a set.
        constexpr uint32_t dataViewGetMethodCount = 11;

        void DataViewGetMethod(Value* out, CallContext* context)
        {
            const DataViewMethodEntry* method = static_cast<const DataViewMethodEntry*>(context->data);
            GetViewValue(out, context, method->kind, core::StringView(method->fullName));
        }

        void DataViewSetMethod(Value* out, CallContext* context)
        {
            const DataViewMethodEntry* method = static_cast<const DataViewMethodEntry*>(context->data);
            SetViewValue(out, context, method->kind, core::StringView(method->fullName));
        }
    }

    // A view with no buffer is treated like one whose buffer is detached. The out-of-bounds case
    // comes second and covers a view that a resized buffer no longer contains.
    void Runtime::CheckViewInBounds(DataViewObject* view, core::StringView name)
    {
        ArrayBufferObject* buffer = view->Buffer();
        if (buffer == nullptr || buffer->IsDetached())
            ThrowDetachedBuffer(name);
        if (DataViewObject::IsOutOfBounds(view))
        {
            core::String message;
            core::Format(message, "Cannot perform {0} on an out of bounds DataView", name);
            ThrowTypeError(message.View());
        }
    }

    DataViewObject* RequireDataView(CallContext* context, core::StringView methodName)
    {
        // The kind is tested before the cast, since script can call these methods on any value
        // through call or apply.
        const Value& receiver = *context->thisValue;
        if (receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::DataView)
            return static_cast<DataViewObject*>(receiver.AsCell());
        core::String message;
        core::Format(message, "Method {0} called on incompatible receiver {1}", methodName,
                     DescribeValue(context->runtime, receiver));
        // The throw ends this path, which is why no return follows it.
        context->runtime->ThrowTypeError(message.View());
    }

    // The bytes are copied out first and then decoded in the requested order: bytes 01 02 read as
    // Uint16 give 258 by default and 513 when the little-endian argument is true.
    void GetViewValue(Value* out, CallContext* context, TypedArrayKind kind, core::StringView name)
    {
        Runtime* runtime = context->runtime;
        DataViewObject* view = RequireDataView(context, name);
        const double index = ViewGetIndex(runtime, *context->Argument(0));
        const bool little = ToBoolean(*context->Argument(1));
        const uint32_t size = ElementSize(kind);
        const uint8_t* p = ViewElementAddress(runtime, view, index, size, name);
        // Eight bytes hold the widest element kinds, Float64 and the two BigInt ones.
        uint8_t raw[8];
        LoadElementBytes(raw, p, size, view->Buffer()->IsShared());
        *out = RawBytesToNumeric(raw, kind, little);
    }

    // The offset is converted before the value, and bounds are tested last. A negative offset
    // therefore throws before the value's conversion can run script, while one past the end throws
    // only after it.
    void SetViewValue(Value* out, CallContext* context, TypedArrayKind kind, core::StringView name)
    {
        Runtime* runtime = context->runtime;
        DataViewObject* view = RequireDataView(context, name);
        // The conversion may run script that drops the view's last reference.
        CellRef holdView(view);
        const double index = ViewGetIndex(runtime, *context->Argument(0));
        const Value converted = ToNumericForKind(runtime, kind, *context->Argument(1));
        const bool little = ToBoolean(*context->Argument(2));
        const uint32_t size = ElementSize(kind);
        // The address is found after both conversions, because either may have detached or shrunk
        // the buffer. The steps that can reject the call come before the store, so a refused set
        // leaves the memory as it was.
        uint8_t* p = ViewElementAddress(runtime, view, index, size, name);
        uint8_t raw[8];
        NumericToRawBytes(raw, kind, converted, little);
        StoreElementBytes(p, raw, size, view->Buffer()->IsShared());
        *out = Value();
    }

    void InstallDataView(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        // The prototype is made first because NewConstructor needs it to link the two together.
        CellRef made(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* prototype = made.As<Object>();
        realm->SetIntrinsic(BinarySlot::DataViewPrototype, prototype);
        CellRef constructor = runtime->NewConstructor(core::StringView("DataView"), DataViewConstructor, 1, prototype);
        realm->SetIntrinsic(BinarySlot::DataView, constructor.As<Object>());
        // The null setter makes the property read-only, and it is configurable but not enumerable.
        // The same holds for the two accessors below.
        runtime->DefineNativeAccessor(prototype, core::StringView("buffer"), DataViewBufferGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        runtime->DefineNativeAccessor(prototype, core::StringView("byteLength"), DataViewByteLengthGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        runtime->DefineNativeAccessor(prototype, core::StringView("byteOffset"), DataViewByteOffsetGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        uint32_t position = 0;
        for (const DataViewMethodEntry& method : dataViewMethodEntries)
        {
            const bool isGet = position++ < dataViewGetMethodCount;
            // The declared lengths 1 and 2 leave out the optional little-endian argument. The
            // const_cast only suits the pointer type of the data parameter; both natives read the
            // row back as const.
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView(method.name),
                                                isGet ? DataViewGetMethod : DataViewSetMethod,
                                                isGet ? 1 : 2, const_cast<DataViewMethodEntry*>(&method));
        }
        // This tag makes Object.prototype.toString answer "[object DataView]".
        prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                  PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("DataView"))),
                                                           PropertyAttribute::Configurable));
    }
}
