/*
 * Builds array buffers, typed array views and data views as heap cells and checks how they store,
 * load, resize and detach, calling the C++ operations directly and not through script
 * constructors. Fixture helpers make a buffer first and then attach a view to it with a byte
 * offset and a length. Tests write through the view and inspect the buffer's raw bytes, or change
 * the buffer and ask the view again, because a view's length and validity follow the buffer's
 * current state. Property tests go through the generic Object interface, where numeric keys are
 * routed to elements and other keys to ordinary properties.
 */
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace javascript
{
    namespace binary_object_tests
    {
    namespace
    {
        // Cells made here get the plain object prototype, so a name that a view does not have
        // itself is looked up on an ordinary object, with no typed array prototype in between.
        class BinaryObjectTest : public ::testing::Test, public testing::TestRealm
        {
        public:
            // Makes an unshared buffer of the given byte size. Tests that expect an untouched byte
            // to be 0 depend on Resize zero-filling the array. The max argument accompanies
            // resizable; callers that want a fixed buffer leave both at their defaults.
            CellRef NewBuffer(uint64_t size, bool resizable = false, uint64_t max = 0)
            {
                core::Array<uint8_t> bytes;
                bytes.Resize(size);
                // The cast turns the local array into an rvalue so that its storage can move into
                // the cell; the local must not be used after this.
                return CellRef(runtime.GetHeap().NewCell<ArrayBufferObject>(
                    &runtime, Fixed(FixedIntrinsic::ObjectPrototype), static_cast<core::Array<uint8_t>&&>(bytes),
                    resizable, max));
            }

            CellRef NewSharedBuffer(uint64_t size, uint64_t max)
            {
                // Growability is derived from the two sizes: (4, 64) gives a growable buffer,
                // while (4, 4) gives a fixed-length one. A fixed shared buffer is therefore
                // requested by passing the same number twice.
                return CellRef(runtime.GetHeap().NewCell<ArrayBufferObject>(
                    &runtime, Fixed(FixedIntrinsic::ObjectPrototype), SharedBlock::Create(size, max), max > size));
            }

            // The offset is in bytes but the length is in elements: Uint16 with offset 2 and
            // length 2 covers bytes 2 to 5. Callers that set tracking pass length 0, since the
            // length is then worked out from the buffer.
            CellRef NewView(TypedArrayKind kind, const CellRef& buffer, uint64_t offset, uint64_t length,
                            bool tracking = false)
            {
                CellRef view(runtime.GetHeap().NewCell<TypedArrayObject>(
                    &runtime, Fixed(FixedIntrinsic::ObjectPrototype), kind));
                // The cell is created with its kind alone and becomes a usable view only once a
                // buffer is attached, so this must come before any element access.
                view.As<TypedArrayObject>()->SetBuffer(buffer.As<ArrayBufferObject>(), offset, length, tracking);
                return view;
            }

            // Stores through the element path and reads the raw little-endian bytes back.
            std::string StoreBytes(TypedArrayKind kind, const Value& value)
            {
                // Eight bytes hold one element of the widest kind, so a single buffer size serves
                // every kind.
                CellRef buffer = NewBuffer(8);
                CellRef view = NewView(kind, buffer, 0, 1);
                TypedArrayObject::SetElement(view.As<TypedArrayObject>(), 0, value);
                std::string hex;
                static const char digits[] = "0123456789abcdef";
                // Only the element's own bytes are printed, lowest address first. An Int16 holding
                // 2 thus gives "0200", not "0002", and a Uint8 gives just two digits.
                for (uint32_t i = 0; i < ElementSize(kind); ++i)
                {
                    const uint8_t b = buffer.As<ArrayBufferObject>()->bytes[i];
                    // The high half of each byte goes first, so the byte 0x7b prints as "7b".
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
                return hex;
            }

            // Going through a decimal string lets tests write values that fit no 64-bit integer
            // type, such as 18446744073709551621.
            Value BigIntOf(const char* text) { return Value(ToBigInt(&runtime, Value(NewStringFromUtf8(core::StringView(text))))); }

            // A value of the wrong type yields a marker text, so the comparison fails with a
            // readable message and AsBigInt is not called on something that is not a BigInt.
            static std::string BigIntText(const Value& value)
            {
                if (!value.IsBigInt())
                    return "(not a BigInt)";
                return value.AsBigInt()->ToString(10).Data();
            }
        };

        TEST_F(BinaryObjectTest, KindsHaveTheirSizesAndNames)
        {
            EXPECT_EQ(ElementSize(TypedArrayKind::Float16), 2u);
            EXPECT_EQ(ElementSize(TypedArrayKind::BigUint64), 8u);
            // The name is rebuilt from pointer and length, so the check does not depend on a
            // terminating zero.
            EXPECT_EQ(std::string(TypedArrayName(TypedArrayKind::Float16).Data(), TypedArrayName(TypedArrayKind::Float16).Length()),
                      "Float16Array");
            // A cast can produce a kind value with no sensible name or width. The expected
            // fallbacks are a size of 1, which keeps divisions by the element size defined, and an
            // empty name.
            EXPECT_EQ(ElementSize(static_cast<TypedArrayKind>(12)), 1u);
            EXPECT_EQ(TypedArrayName(static_cast<TypedArrayKind>(200)).Length(), 0u);
        }

        // Each row is stored through the element path and compared as hex. Integer kinds drop the
        // fraction before wrapping: 256.9 becomes 256, and 256 modulo 256 is 0. 65538 modulo 65536
        // is 2, stored as 02 00. Infinity has no integer value and becomes 0. The clamped kind
        // does not wrap, so 300 gives ff.
        TEST_F(BinaryObjectTest, NumberStoresConvertByKind)
        {
            struct Case
            {
                TypedArrayKind kind;
                double value;
                const char* bytes;
            };
            // The largest finite Float16 is 65504. 65519 lies below the midpoint 65520 and rounds
            // down to 0x7bff, while 65520 is a tie that goes to infinity, 0x7c00. The smallest
            // subnormal is 2^-24, so 2^-25 ties to zero and the next double above it must give 1.
            // Rounding to Float32 first would turn that double back into the tie and lose it. For
            // Float32, 1 + 2^-24 is also a tie and goes to 1.0.
            const Case cases[] = {
                // Clamped stores round half to even and saturate.
                {TypedArrayKind::Uint8Clamped, 2.5, "02"},
                {TypedArrayKind::Uint8Clamped, 3.5, "04"},
                {TypedArrayKind::Uint8Clamped, -1, "00"},
                {TypedArrayKind::Uint8Clamped, 300, "ff"},
                {TypedArrayKind::Uint8Clamped, NAN, "00"},
                {TypedArrayKind::Uint8Clamped, 254.6, "ff"},
                // Integer kinds wrap modulo their width.
                {TypedArrayKind::Int8, 255, "ff"},
                {TypedArrayKind::Uint8, -1, "ff"},
                {TypedArrayKind::Uint8, 256.9, "00"},
                {TypedArrayKind::Int16, 65536 + 2, "0200"},
                {TypedArrayKind::Uint32, -1, "ffffffff"},
                {TypedArrayKind::Int32, INFINITY, "00000000"},
                // Float16 rounds once to nearest even.
                {TypedArrayKind::Float16, 65519, "ff7b"},
                {TypedArrayKind::Float16, 65520, "007c"},
                {TypedArrayKind::Float16, std::ldexp(1.0, -25), "0000"},
                {TypedArrayKind::Float16, std::nextafter(std::ldexp(1.0, -25), 1.0), "0100"},
                {TypedArrayKind::Float16, -0.0, "0080"},
                {TypedArrayKind::Float32, 1.0 + std::ldexp(1.0, -24), "0000803f"},
                {TypedArrayKind::Float64, -2.0, "00000000000000c0"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(StoreBytes(c.kind, Value::Number(c.value)), c.bytes)
                    << static_cast<int>(c.kind) << " " << c.value;
        }

        TEST_F(BinaryObjectTest, BigIntStoresAreModuloTwoToThe64)
        {
            // The value is 2^64 + 5, so 5 remains after reduction. Two lines below, -(2^64 + 1)
            // reduces to 2^64 - 1, which is eight ff bytes.
            EXPECT_EQ(StoreBytes(TypedArrayKind::BigInt64, BigIntOf("18446744073709551621")), "0500000000000000");
            EXPECT_EQ(StoreBytes(TypedArrayKind::BigInt64, BigIntOf("-1")), "ffffffffffffffff");
            EXPECT_EQ(StoreBytes(TypedArrayKind::BigUint64, BigIntOf("-18446744073709551617")), "ffffffffffffffff");
            EXPECT_EQ(StoreBytes(TypedArrayKind::BigUint64, BigIntOf("0")), "0000000000000000");

            const uint8_t allOnes[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
            // The same eight bytes give two answers: signedness belongs to the kind and is applied
            // on load, not stored with the data.
            EXPECT_EQ(BigIntText(RawBytesToNumeric(allOnes, TypedArrayKind::BigUint64, true)), "18446744073709551615");
            EXPECT_EQ(BigIntText(RawBytesToNumeric(allOnes, TypedArrayKind::BigInt64, true)), "-1");

            // A Number is refused by the BigInt kinds.
            CellRef buffer = NewBuffer(8);
            CellRef view = NewView(TypedArrayKind::BigInt64, buffer, 0, 1);
            // ErrorOf gives an empty string when nothing was thrown, so this asks only for some
            // error and leaves its type open.
            EXPECT_NE(ErrorOf([&] { TypedArrayObject::SetElement(view.As<TypedArrayObject>(), 0, Value::Number(1)); }), "");
        }

        TEST_F(BinaryObjectTest, LoadsSignExtendAndHonourByteOrder)
        {
            // One pattern serves several widths. The first byte alone is -128 signed and 128
            // unsigned. The first two are 0x0180 in little-endian order and 0x8001, or -32767, in
            // big-endian order.
            const uint8_t bytes[8] = {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x7f};
            EXPECT_EQ(RawBytesToNumeric(bytes, TypedArrayKind::Int8, true).AsNumber(), -128);
            EXPECT_EQ(RawBytesToNumeric(bytes, TypedArrayKind::Uint8Clamped, true).AsNumber(), 128);
            EXPECT_EQ(RawBytesToNumeric(bytes, TypedArrayKind::Int16, true).AsNumber(), 0x0180);
            EXPECT_EQ(RawBytesToNumeric(bytes, TypedArrayKind::Int16, false).AsNumber(), -32767);
            EXPECT_EQ(RawBytesToNumeric(bytes, TypedArrayKind::Uint32, false).AsNumber(), 0x80010000u);
            // Read little-endian, the bytes form 0x7ff0000000000180. The exponent bits are all
            // ones but the fraction is not zero, so this is a NaN and must not be taken for
            // infinity.
            EXPECT_TRUE(std::isinf(RawBytesToNumeric(bytes, TypedArrayKind::Float64, true).AsNumber()) == false);

            // Little-endian this is 0x7c01, one above the Float16 infinity 0x7c00, so the smallest
            // nonzero fraction must already load as NaN.
            const uint8_t nanPattern[2] = {0x01, 0x7c};
            EXPECT_TRUE(std::isnan(RawBytesToNumeric(nanPattern, TypedArrayKind::Float16, true).AsNumber()));

            // A NaN keeps its payload through a Float64 round trip.
            const uint8_t payload[8] = {0x34, 0x12, 0, 0, 0, 0, 0xf8, 0x7f};
            uint8_t back[8];
            // The bit pattern is 0x7ff8000000001234. The result is compared with memcmp because a
            // NaN is unequal to itself, and an ordinary comparison could not tell the payloads
            // apart either.
            NumericToRawBytes(back, TypedArrayKind::Float64, RawBytesToNumeric(payload, TypedArrayKind::Float64, true), true);
            EXPECT_EQ(memcmp(back, payload, 8), 0);

            uint8_t big[4];
            // The final false selects big-endian order, so the most significant byte, 1, lands at
            // the lowest address.
            NumericToRawBytes(big, TypedArrayKind::Uint32, Value::Number(0x01020304), false);
            EXPECT_EQ(big[0], 1);
            EXPECT_EQ(big[3], 4);
        }

        // A string key counts as numeric when turning it into a Number and back gives the same
        // text, with "-0" accepted as a special case. "1.0" comes back as "1" and "1e3" as "1000",
        // so both are ordinary names.
        TEST_F(BinaryObjectTest, CanonicalNumericKeys)
        {
            CellRef buffer = NewBuffer(4);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 4);
            Object* array = view.As<Object>();
            struct Case
            {
                const char* key;
                bool numeric;
            };
            const Case cases[] = {
                {"0", true},     {"3", true},     {"4294967295", true}, {"-0", true}, {"Infinity", true},
                {"NaN", true},   {"-1", true},    {"1.5", true},        {"1.0", false}, {"+1", false},
                {"01", false},   {"1e3", false},  {"", false},          {"length", false}, {"-", false},
            };
            for (const Case& c : cases)
            {
                // Being numeric and being a valid index are separate questions. The view has four
                // elements, so among the numeric keys only "0" and "3" can be defined;
                // "4294967295", "-1" and "1.5" are recognised as numeric and then refused.
                double number;
                EXPECT_EQ(CanonicalNumericIndexString(&runtime, Key(c.key).Get(), number), c.numeric) << c.key;
                // Numeric keys never reach the ordinary table; the others do.
                EXPECT_EQ(array->DefineOwnProperty(Key(c.key).Get(), PropertyDescriptor::Data(Value::Number(9), 7)),
                          !c.numeric || std::string(c.key) == "0" || std::string(c.key) == "3")
                    << c.key;
            }
            // The first read finds an ordinary property and the second an element, which shows
            // that the loop's definitions went to two different places.
            EXPECT_EQ(Read(array, "1.0").AsNumber(), 9);
            EXPECT_EQ(Read(array, "3").AsNumber(), 9);
            // A symbol whose description is "0" must still be an ordinary key, so the test has to
            // look at what sort of key it is and not just at its characters.
            StringRef symbol = PrimitiveString::NewSymbol(u"0", 1, true);
            double number;
            EXPECT_FALSE(CanonicalNumericIndexString(&runtime, symbol.Get(), number));
        }

        TEST_F(BinaryObjectTest, MinusZeroKeyIsNumericAndNeverValid)
        {
            CellRef buffer = NewBuffer(2);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 2);
            Object* array = view.As<Object>();
            // The StringRef stays in scope for the whole test, so the raw pointer taken from it
            // remains usable below.
            StringRef minusZeroKey = Key("-0");
            PrimitiveString* minusZero = minusZeroKey.Get();
            // Because "-0" is numeric it is answered by the view itself, and because it is no
            // valid index it behaves as a missing element: reads give undefined, defining fails,
            // and deleting succeeds since there is nothing to remove.
            EXPECT_TRUE(Read(array, "-0").IsUndefined());
            EXPECT_FALSE(array->HasProperty(minusZero));
            EXPECT_FALSE(array->DefineOwnProperty(minusZero, PropertyDescriptor::Data(Value::Number(1), 7)));
            EXPECT_TRUE(array->Delete(minusZero));

            // Setting converts the value (running valueOf) and stores nothing.
            int calls = 0;
            CellRef object = NewObject();
            Put(object.As<Object>(), "valueOf", Value(Function([&](const CallContext&) {
                    ++calls;
                    return Value::Number(5);
                })));
            // The view is passed as its own receiver, which makes this a direct element store.
            // Success is reported although no element exists, and the conversion must run exactly
            // once.
            EXPECT_TRUE(array->Set(minusZero, Value::FromCell(object.Get()), Value::FromCell(view.Get())));
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(buffer.As<ArrayBufferObject>()->bytes[0], 0);
            // Elements are not counted as properties, so zero here shows that "-0" did not slip
            // into the ordinary table either.
            EXPECT_EQ(array->PropertyCount(), 0u);
        }

        TEST_F(BinaryObjectTest, ElementDescriptorsAndDefinitionRules)
        {
            CellRef buffer = NewBuffer(2);
            CellRef view = NewView(TypedArrayKind::Int8, buffer, 0, 2);
            Object* array = view.As<Object>();
            PropertyDescriptor out;
            // An assertion that stops the test is used because the next line reads the descriptor
            // this call fills in.
            ASSERT_TRUE(array->GetOwnProperty(Key("1").Get(), out));
            EXPECT_TRUE(out.writable && out.enumerable && out.configurable);
            EXPECT_FALSE(array->GetOwnProperty(Key("2").Get(), out));

            // The first three descriptors each leave out one of the three attributes, and the
            // fourth is an accessor. Elements are writable, enumerable and configurable data
            // properties, so a definition that contradicts this is refused even for an existing
            // index.
            PropertyDescriptor refused[4];
            refused[0] = PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Enumerable | PropertyAttribute::Writable);
            refused[1] = PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Configurable | PropertyAttribute::Writable);
            refused[2] = PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Configurable | PropertyAttribute::Enumerable);
            refused[3] = PropertyDescriptor::Accessor(Value(), Value(), PropertyAttribute::Configurable | PropertyAttribute::Enumerable);
            for (const PropertyDescriptor& d : refused)
                EXPECT_FALSE(array->DefineOwnProperty(Key("0").Get(), d));
            // With no attributes specified there is nothing to contradict the element, so the
            // definition acts as a plain store of -3.
            PropertyDescriptor valueOnly;
            valueOnly.hasValue = true;
            valueOnly.value = Value::Number(-3);
            EXPECT_TRUE(array->DefineOwnProperty(Key("0").Get(), valueOnly));
            EXPECT_EQ(Read(array, "0").AsNumber(), -3);
            // An existing element cannot be deleted, although its descriptor says configurable.
            // Index 7 is past the end, so deleting it succeeds trivially.
            EXPECT_FALSE(array->Delete(Key("0").Get()));
            EXPECT_TRUE(array->Delete(Key("7").Get()));
        }

        TEST_F(BinaryObjectTest, OwnKeysListIndexesFirst)
        {
            CellRef buffer = NewBuffer(3);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 3);
            // A named property next to three elements makes the order visible: indexes 0 to 2 come
            // first and the name last, four keys in total.
            Put(view.As<Object>(), "name", Value::Number(1));
            StringArray keys;
            view.As<Object>()->OwnPropertyKeys(keys);
            ASSERT_EQ(keys.Count(), 4u);
            EXPECT_TRUE(keys[0]->EqualsUtf8(core::StringView("0")));
            EXPECT_TRUE(keys[2]->EqualsUtf8(core::StringView("2")));
            EXPECT_TRUE(keys[3]->EqualsUtf8(core::StringView("name")));
            // This compares pointers, which works only if the listing returns the same interned
            // string that Key finds; a new string with equal text would fail.
            EXPECT_EQ(keys[1].Get(), Key("1").Get()); // atoms
        }

        TEST_F(BinaryObjectTest, SetThroughAnInheritingObject)
        {
            CellRef buffer = NewBuffer(2);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 2);
            // The view is the child's prototype, so a key the child lacks is looked up on the
            // view, while the receiver of a Set remains the child.
            CellRef child(Object::New(&runtime, view.As<Object>()));
            // A valid index makes an ordinary own property on the receiver.
            EXPECT_TRUE(child.As<Object>()->Set(Key("1").Get(), Value::Number(7)));
            PropertyDescriptor out;
            EXPECT_TRUE(child.As<Object>()->GetOwnProperty(Key("1").Get(), out));
            EXPECT_EQ(out.value.AsNumber(), 7);
            // The byte is still 0: the view decided that the index was valid but did not store,
            // because it was not the receiver.
            EXPECT_EQ(buffer.As<ArrayBufferObject>()->bytes[1], 0);
            // An invalid one does nothing and reports success.
            EXPECT_TRUE(child.As<Object>()->Set(Key("5").Get(), Value::Number(7)));
            EXPECT_FALSE(child.As<Object>()->GetOwnProperty(Key("5").Get(), out));
            // The walk stops at the typed array for numeric keys.
            EXPECT_FALSE(child.As<Object>()->HasProperty(Key("5").Get()));
            // The lookup does not continue to the view's own prototype, so an object further up
            // could not supply a value for "5".
            EXPECT_TRUE(Read(child.As<Object>(), "5").IsUndefined());
        }

        // The buffer starts at 8 bytes. The tracking view begins at byte 4 and has (8 - 4) / 2 = 2
        // elements; the fixed view needs bytes 2 to 5. Each resize below moves the end across one
        // of these limits.
        TEST_F(BinaryObjectTest, LengthTrackingViewFollowsAResizableBuffer)
        {
            CellRef buffer = NewBuffer(8, true, 16);
            CellRef tracking = NewView(TypedArrayKind::Uint16, buffer, 4, 0, true);
            CellRef fixed = NewView(TypedArrayKind::Uint16, buffer, 2, 2);
            TypedArrayObject* t = tracking.As<TypedArrayObject>();
            TypedArrayObject* f = fixed.As<TypedArrayObject>();
            EXPECT_EQ(TypedArrayObject::GetLength(t), 2u);
            ArrayBufferObject* b = buffer.As<ArrayBufferObject>();
            EXPECT_EQ(b->MaxByteLength(), 16u);

            // Seven bytes follow the offset, which is three whole elements and a spare byte.
            ASSERT_TRUE(ArrayBufferObject::ResizeData(b, 11));
            EXPECT_EQ(TypedArrayObject::GetLength(t), 3u); // rounded down
            // One byte after the offset makes no whole element, so the tracking view is empty yet
            // still in bounds. The fixed view needs 6 bytes and has lost its end.
            ASSERT_TRUE(ArrayBufferObject::ResizeData(b, 5));
            EXPECT_EQ(TypedArrayObject::GetLength(t), 0u);
            EXPECT_TRUE(TypedArrayObject::IsOutOfBounds(f));
            ASSERT_TRUE(ArrayBufferObject::ResizeData(b, 3));
            EXPECT_TRUE(TypedArrayObject::IsOutOfBounds(t)); // below its offset
            EXPECT_TRUE(Read(tracking.As<Object>(), "0").IsUndefined());
            // Being out of bounds is not permanent. Growing the buffer brings both views back, the
            // tracking one with (16 - 4) / 2 = 6 elements and the fixed one with its original 2.
            ASSERT_TRUE(ArrayBufferObject::ResizeData(b, 16));
            EXPECT_FALSE(TypedArrayObject::IsOutOfBounds(t));
            EXPECT_EQ(TypedArrayObject::GetLength(t), 6u);
            EXPECT_EQ(TypedArrayObject::GetLength(f), 2u);
            EXPECT_EQ(b->bytes[15], 0); // grown bytes are zero
            // A non-extensible object must not gain properties later, but resizing can make
            // elements appear again in either view, so both refuse.
            EXPECT_FALSE(tracking.As<Object>()->PreventExtensions());
            EXPECT_FALSE(fixed.As<Object>()->PreventExtensions());
        }

        TEST_F(BinaryObjectTest, ConversionThatDetachesStoresNothing)
        {
            CellRef buffer = NewBuffer(4);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 4);
            CellRef object = NewObject();
            // The callback runs in the middle of the store. Index 2 was valid when the store
            // began, so validity has to be checked again after the conversion; otherwise the write
            // would go to memory the buffer has given up.
            Put(object.As<Object>(), "valueOf", Value(Function([&](const CallContext&) {
                    ArrayBufferObject::TakeData(buffer.As<ArrayBufferObject>());
                    return Value::Number(1);
                })));
            // The inner expectation checks that the store reports success, the outer one that
            // nothing was thrown: losing the buffer halfway is silent here.
            EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(view.As<Object>()->SetIndex(2, Value::FromCell(object.Get()))); }), "");
            ArrayBufferObject* b = buffer.As<ArrayBufferObject>();
            EXPECT_TRUE(b->IsDetached());
            EXPECT_EQ(b->ByteLength(), 0u);
            EXPECT_EQ(b->MaxByteLength(), 0u);
            EXPECT_EQ(TypedArrayObject::GetLength(view.As<TypedArrayObject>()), 0u);
            EXPECT_TRUE(Read(view.As<Object>(), "2").IsUndefined());
        }

        TEST_F(BinaryObjectTest, TakeDataMovesUnsharedAndCopiesShared)
        {
            CellRef buffer = NewBuffer(3);
            ArrayBufferObject* b = buffer.As<ArrayBufferObject>();
            b->bytes[1] = 42;
            // The address is recorded before the call, so that equality afterwards proves the
            // storage was moved and not copied.
            const uint8_t* memory = b->bytes.Data();
            core::Array<uint8_t> taken = ArrayBufferObject::TakeData(b);
            EXPECT_EQ(taken.Data(), memory);
            EXPECT_TRUE(b->IsDetached());

            CellRef shared = NewSharedBuffer(4, 4);
            ArrayBufferObject* s = shared.As<ArrayBufferObject>();
            s->sharedBlock->Data()[2] = 5;
            // Other holders may still use a shared block, so its contents are copied and the
            // buffer stays attached, unlike the unshared case above.
            core::Array<uint8_t> copy = ArrayBufferObject::TakeData(s);
            ASSERT_EQ(copy.Count(), 4u);
            EXPECT_EQ(copy[2], 5);
            EXPECT_FALSE(s->IsDetached());
            EXPECT_EQ(s->detachable, 0);
        }

        TEST_F(BinaryObjectTest, ViewsOfGrowableSharedBuffers)
        {
            CellRef shared = NewSharedBuffer(4, 64);
            ArrayBufferObject* s = shared.As<ArrayBufferObject>();
            EXPECT_EQ(s->MaxByteLength(), 64u);
            CellRef tracking = NewView(TypedArrayKind::Int32, shared, 0, 0, true);
            CellRef fixed = NewView(TypedArrayKind::Int32, shared, 0, 1);
            EXPECT_EQ(TypedArrayObject::GetLength(tracking.As<TypedArrayObject>()), 1u);
            TypedArrayObject::SetElement(tracking.As<TypedArrayObject>(), 0, Value::Number(-2));
            // Seen as an unsigned 32-bit number, -2 is 0xfffffffe, which confirms that the view
            // wrote into the shared block itself.
            EXPECT_EQ(s->sharedBlock->ReadElement(0, 4), 0xfffffffeu);

            // Another agent grows the block: seen at once, memory unmoved.
            uint8_t* memory = s->DataPointer();
            // The block is grown directly and not through the buffer object, so the view sees 40 /
            // 4 = 10 elements only if the length is read from the block each time. The address
            // must stay the same because other users may hold pointers into it.
            ASSERT_TRUE(s->sharedBlock->Grow(40));
            EXPECT_EQ(s->DataPointer(), memory);
            EXPECT_EQ(TypedArrayObject::GetLength(tracking.As<TypedArrayObject>()), 10u);
            EXPECT_FALSE(ArrayBufferObject::ResizeData(s, 8)); // never shrinks
            // Even a fixed-length view of a growable buffer stays extensible.
            EXPECT_FALSE(fixed.As<Object>()->PreventExtensions());

            // With size and maximum equal the buffer cannot grow, so the view's set of elements is
            // settled and preventing extensions can succeed.
            CellRef fixedShared = NewSharedBuffer(8, 8);
            CellRef plain = NewView(TypedArrayKind::Uint8, fixedShared, 0, 8);
            EXPECT_TRUE(plain.As<Object>()->PreventExtensions());
            EXPECT_FALSE(plain.As<Object>()->Extensible());
        }

        TEST_F(BinaryObjectTest, DataViewByteLengthFollowsTheBuffer)
        {
            CellRef buffer = NewBuffer(8, true, 16);
            CellRef viewCell(runtime.GetHeap().NewCell<DataViewObject>(&runtime, Fixed(FixedIntrinsic::ObjectPrototype)));
            DataViewObject* view = viewCell.As<DataViewObject>();
            // A data view without a buffer must answer 0, so the length query has to cope with a
            // cell that is created but not yet attached.
            EXPECT_EQ(DataViewObject::GetByteLength(view), 0u); // no buffer yet
            // Offset and length are both in bytes here. The view needs 2 + 4 = 6 bytes, so
            // shrinking the buffer to 5 makes its length 0, not 3.
            view->SetBuffer(buffer.As<ArrayBufferObject>(), 2, 4, false);
            EXPECT_EQ(DataViewObject::GetByteLength(view), 4u);
            ArrayBufferObject::ResizeData(buffer.As<ArrayBufferObject>(), 5);
            EXPECT_EQ(DataViewObject::GetByteLength(view), 0u);
            // Attaching again with tracking replaces the fixed length, and the same 5-byte buffer
            // now gives 5 - 2 = 3.
            view->SetBuffer(buffer.As<ArrayBufferObject>(), 2, 0, true);
            EXPECT_EQ(DataViewObject::GetByteLength(view), 3u);
            ArrayBufferObject::TakeData(buffer.As<ArrayBufferObject>());
            EXPECT_EQ(DataViewObject::GetByteLength(view), 0u);
        }

        TEST_F(BinaryObjectTest, ValidIndexes)
        {
            CellRef buffer = NewBuffer(4);
            CellRef view = NewView(TypedArrayKind::Uint8, buffer, 0, 4);
            const TypedArrayObject* a = view.As<TypedArrayObject>();
            EXPECT_TRUE(TypedArrayObject::IsValidIntegerIndex(a, 3));
            // Negative zero compares equal to 0 and would pass a plain range check, so its sign
            // has to be examined. 4.0 is the first index past the end, and 1e300 fits no integer
            // type, so the range must be settled before any conversion to an integer.
            for (double bad : {4.0, -1.0, -0.0, 0.5, double(NAN), double(INFINITY), 1e300})
                EXPECT_FALSE(TypedArrayObject::IsValidIntegerIndex(a, bad)) << bad;
        }
    }
    }
}
