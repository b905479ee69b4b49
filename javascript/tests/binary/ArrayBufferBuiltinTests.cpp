/*
 * Tests ArrayBuffer and SharedArrayBuffer mostly the way a script meets them: the fixture looks up
 * constructors on the global object, reads methods from the receiver and matches the text of
 * thrown errors. Where script can't see, the tests go to the native object or the heap for raw
 * bytes, the detachable flag and the count of outside bytes. Steps within a test often build on
 * each other, since a buffer that was resized or transferred is used again further down. The later
 * tests cover how buffer memory drives collections, and buffers and views made by the engine
 * without a script constructor.
 */
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace javascript
{
    namespace array_buffer_builtin_tests
    {
    namespace
    {
        // Googletest builds a new fixture object for each test, so what one test does to its
        // realm, such as replacing a buffer's constructor property, does not reach the next.
        class ArrayBufferBuiltinTest : public ::testing::Test, public testing::TestRealm
        {
        public:
            ArrayBufferBuiltinTest() { InstallArrayBuffers(&runtime); }

            Object* Global(const char* name)
            {
                return static_cast<Object*>(Read(GetRealm()->GlobalObject(), name).AsCell());
            }

            // The function is also passed as the last argument of Construct, so the object is made
            // as by a plain "new" with no subclass involved.
            Value New(const char* constructor, std::initializer_list<Value> arguments)
            {
                std::vector<Value> list(arguments);
                Object* function = Global(constructor);
                Value out;
                function->Construct(out, list.data(), list.size(), function);
                return out;
            }

            // The method is read from the receiver itself, so a shared buffer gets its own
            // family's "slice". Calling one family's method on the other's buffer therefore needs
            // the function fetched by hand, as SharedBuffersGrowOnly does.
            Value Invoke(const Value& receiver, const char* method, std::initializer_list<Value> arguments = {})
            {
                std::vector<Value> list(arguments);
                Value function = Read(static_cast<Object*>(receiver.AsCell()), method);
                Value out;
                static_cast<Object*>(function.AsCell())->Call(out, receiver, list.data(), list.size());
                return out;
            }

            Value Options(double max)
            {
                CellRef options = NewObject();
                Put(options.As<Object>(), "maxByteLength", Value::Number(max));
                return Value::FromCell(options.Get());
            }

            // The cast is unchecked, so pass only values known to hold an ArrayBuffer or a
            // SharedArrayBuffer.
            static ArrayBufferObject* Buffer(const Value& value) { return static_cast<ArrayBufferObject*>(value.AsCell()); }

            double Number(const Value& receiver, const char* name)
            {
                return Read(static_cast<Object*>(receiver.AsCell()), name).AsNumber();
            }

            // The thrown error's text contains the expected "Kind: message".
            template <typename Action>
            static ::testing::AssertionResult Throws(Action&& action, const std::string& expected)
            {
                const std::string text = ErrorOf(action);
                if (text.find(expected) != std::string::npos)
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "threw \"" << text << "\", expected \"" << expected << "\"";
            }
        };

        TEST_F(ArrayBufferBuiltinTest, ConstructorLengthsAndMaxima)
        {
            struct Case
            {
                double length;
                double max; // negative: no options
                const char* error;
            };
            // The rows separate three refusals. -1 and 2^53 are not valid lengths at all, while
            // 2^31 + 1 is a valid number that is too large to allocate, hence its other message.
            // With a maximum given, both a maximum below the length (4 < 8) and one that is too
            // large are blamed on the maximum.
            const Case cases[] = {
                {-1, -1, "RangeError: Invalid array buffer length"},
                {9007199254740992.0, -1, "RangeError: Invalid array buffer length"},
                {2147483649.0, -1, "RangeError: Array buffer allocation failed"},
                {8, 4, "RangeError: Invalid array buffer max length"},
                {8, 2147483649.0, "RangeError: Invalid array buffer max length"},
            };
            for (const Case& c : cases)
                EXPECT_TRUE(Throws(
                    [&] {
                        if (c.max < 0)
                            New("ArrayBuffer", {Value::Number(c.length)});
                        else
                            New("ArrayBuffer", {Value::Number(c.length), Options(c.max)});
                    },
                    c.error))
                    << c.length << " " << c.max;

            // Uses Call instead of Construct, which is what a script does when it leaves out
            // "new".
            EXPECT_TRUE(Throws(
                [&] {
                    Value out;
                    Global("ArrayBuffer")->Call(out, Value(), nullptr, 0);
                },
                "TypeError: Constructor ArrayBuffer requires 'new'"));

            // An undefined maximum makes a fixed-length buffer.
            CellRef options = NewObject();
            // The property is present but undefined, a case Options() can't make since it stores a
            // number. The length 3.7 is cut to 3, and a fixed-length buffer reports that same 3 as
            // its maximum.
            Put(options.As<Object>(), "maxByteLength", Value());
            Value fixed = New("ArrayBuffer", {Value::Number(3.7), Value::FromCell(options.Get())});
            EXPECT_EQ(Number(fixed, "byteLength"), 3);
            EXPECT_FALSE(Read(static_cast<Object*>(fixed.AsCell()), "resizable").AsBoolean());
            EXPECT_EQ(Number(fixed, "maxByteLength"), 3);
            EXPECT_EQ(Buffer(fixed)->Prototype(), GetRealm()->Intrinsic(BinarySlot::ArrayBufferPrototype));
        }

        TEST_F(ArrayBufferBuiltinTest, ResizeWithinTheMaximumZeroFills)
        {
            Value buffer = New("ArrayBuffer", {Value::Number(4), Options(16)});
            EXPECT_TRUE(Read(static_cast<Object*>(buffer.AsCell()), "resizable").AsBoolean());
            // Marks the last of the four bytes so that the shrink and regrowth below can show
            // whether old contents come back.
            Buffer(buffer)->bytes[3] = 9;
            EXPECT_TRUE(Throws([&] { Invoke(buffer, "resize", {Value::Number(17)}); },
                               "RangeError: ArrayBuffer.prototype.resize: Invalid length parameter"));
            // The maximum itself is an allowed length: 16 passes where 17 was refused.
            Invoke(buffer, "resize", {Value::Number(16)});
            EXPECT_EQ(Number(buffer, "byteLength"), 16);
            // Going through 0 drops all the bytes, so growing to 4 again must expose zeros and not
            // the 9 written before.
            Invoke(buffer, "resize", {Value::Number(0)});
            Invoke(buffer, "resize", {Value::Number(4)});
            EXPECT_EQ(Buffer(buffer)->bytes[3], 0); // the old byte is gone

            // The refusal concerns the kind of buffer, not the number: 2 would fit in 4 bytes, yet
            // the error is a TypeError and not a RangeError.
            Value fixed = New("ArrayBuffer", {Value::Number(4)});
            EXPECT_TRUE(Throws([&] { Invoke(fixed, "resize", {Value::Number(2)}); },
                               "TypeError: Method ArrayBuffer.prototype.resize called on incompatible receiver"));
        }

        TEST_F(ArrayBufferBuiltinTest, TransferDetachesTheSource)
        {
            Value resizable = New("ArrayBuffer", {Value::Number(4), Options(32)});
            Buffer(resizable)->bytes[0] = 7;
            // Without an argument the new buffer keeps both the length and the maximum of 32, so
            // it stays resizable.
            Value moved = Invoke(resizable, "transfer");
            EXPECT_TRUE(Read(static_cast<Object*>(resizable.AsCell()), "detached").AsBoolean());
            EXPECT_EQ(Number(resizable, "byteLength"), 0);
            EXPECT_EQ(Number(moved, "maxByteLength"), 32);
            EXPECT_EQ(Buffer(moved)->bytes[0], 7);
            EXPECT_TRUE(Throws([&] { Invoke(resizable, "transfer"); },
                               "TypeError: Cannot perform ArrayBuffer.prototype.transfer on a detached ArrayBuffer"));
            // The kept maximum also bounds an explicit new length, so 33 is refused against 32.
            EXPECT_TRUE(Throws([&] { Invoke(moved, "transfer", {Value::Number(33)}); },
                               "RangeError: Invalid array buffer length"));
            EXPECT_FALSE(Buffer(moved)->IsDetached()); // a failed transfer changes nothing

            // Drops the maximum and grows from 4 to 6 bytes: byte 0 still holds the 7, and byte 5,
            // past the old end, must read as zero.
            Value fixed = Invoke(moved, "transferToFixedLength", {Value::Number(6)});
            EXPECT_FALSE(Read(static_cast<Object*>(fixed.AsCell()), "resizable").AsBoolean());
            EXPECT_EQ(Number(fixed, "byteLength"), 6);
            EXPECT_EQ(Buffer(fixed)->bytes[0], 7);
            EXPECT_EQ(Buffer(fixed)->bytes[5], 0);

            Buffer(fixed)->detachable = 0; // as the WebAssembly binding marks its memories
            EXPECT_TRUE(Throws([&] { Invoke(fixed, "transfer"); },
                               "TypeError: ArrayBuffer.prototype.transfer: the buffer cannot be detached"));
        }

        TEST_F(ArrayBufferBuiltinTest, SliceClampsAndChecksTheSpeciesResult)
        {
            Value buffer = New("ArrayBuffer", {Value::Number(8)});
            // Each byte holds its own index, so the contents of a slice show where it started: -2
            // counts from the end, 8 - 2 = 6, giving the bytes 6 and 7.
            for (uint8_t i = 0; i < 8; ++i)
                Buffer(buffer)->bytes[i] = i;
            Value tail = Invoke(buffer, "slice", {Value::Number(-2)});
            ASSERT_EQ(Number(tail, "byteLength"), 2);
            EXPECT_EQ(Buffer(tail)->bytes[0], 6);
            EXPECT_EQ(Buffer(tail)->bytes[1], 7);
            // An end before the start gives an empty buffer, not an error.
            EXPECT_EQ(Number(Invoke(buffer, "slice", {Value::Number(5), Value::Number(2)}), "byteLength"), 0);

            // A species constructor that hands back the receiver.
            CellRef constructor = Function([&](const CallContext&) { return buffer; }, true);
            CellRef holder = NewObject();
            holder.As<Object>()->DefineOwnProperty(runtime.WellKnownName(WellKnown::SymbolSpecies),
                                                   PropertyDescriptor::Data(Value::FromCell(constructor.Get()), 7));
            Put(Buffer(buffer), "constructor", Value::FromCell(holder.Get()));
            EXPECT_TRUE(Throws([&] { Invoke(buffer, "slice", {Value::Number(1)}); },
                               "TypeError: ArrayBuffer subclass returned this from species constructor"));
        }

        TEST_F(ArrayBufferBuiltinTest, SharedBuffersGrowOnly)
        {
            // The same numbers given to ArrayBuffer blame the maximum; the shared constructor
            // reports a failed allocation instead.
            EXPECT_TRUE(Throws([&] { New("SharedArrayBuffer", {Value::Number(8), Options(2147483649.0)}); },
                               "RangeError: Array buffer allocation failed"));
            Value shared = New("SharedArrayBuffer", {Value::Number(8), Options(100)});
            EXPECT_TRUE(Read(static_cast<Object*>(shared.AsCell()), "growable").AsBoolean());
            EXPECT_EQ(Number(shared, "maxByteLength"), 100);
            // Growing from 8 to 4 would shrink the buffer and is refused, while 8 to 8 is accepted
            // and changes nothing.
            EXPECT_TRUE(Throws([&] { Invoke(shared, "grow", {Value::Number(4)}); },
                               "RangeError: SharedArrayBuffer.prototype.grow: Invalid length parameter"));
            EXPECT_TRUE(Invoke(shared, "grow", {Value::Number(8)}).IsUndefined());
            Invoke(shared, "grow", {Value::Number(20)});
            EXPECT_EQ(Number(shared, "byteLength"), 20);
            // Byte 19 is the last of the 20, in the part added by the growth. A slice from 18
            // holds two bytes, so the mark turns up at index 1, and the copy must be shared as
            // well.
            Buffer(shared)->DataPointer()[19] = 3;
            Value copy = Invoke(shared, "slice", {Value::Number(18)});
            EXPECT_TRUE(Buffer(copy)->IsShared());
            EXPECT_EQ(Buffer(copy)->DataPointer()[1], 3);

            // The two families refuse each other's buffers.
            Value function = Read(static_cast<Object*>(Read(Global("ArrayBuffer"), "prototype").AsCell()), "slice");
            EXPECT_TRUE(Throws(
                [&] {
                    Value out;
                    static_cast<Object*>(function.AsCell())->Call(out, shared, nullptr, 0);
                },
                "TypeError: Method ArrayBuffer.prototype.slice called on incompatible receiver"));
            // Asks for the present length, which a growable buffer accepted above, so the error
            // can only come from the buffer being fixed-length.
            Value fixedShared = New("SharedArrayBuffer", {Value::Number(8)});
            EXPECT_TRUE(Throws([&] { Invoke(fixedShared, "grow", {Value::Number(8)}); },
                               "TypeError: Method SharedArrayBuffer.prototype.grow called on incompatible receiver"));
        }

        // Buffers held only by dropped cycles are few cells but much memory: their bytes bring a
        // collection once they pass the heap's limit, so they never pile up far past it, while
        // buffers freed by their counts (and transfers, which move the bytes) bring none.
        TEST_F(ArrayBufferBuiltinTest, BuffersInDroppedCyclesAreCollectedByTheirBytes)
        {
            constexpr uint64_t Megabyte = 1 << 20;
            Heap& heap = runtime.GetHeap();
            // Clears garbage left by the setup, so that the two baselines below are not disturbed
            // by it later.
            heap.CollectCycles();
            const uint64_t collections = heap.CollectionCount();
            const uint64_t base = heap.OutsideBytes();
            for (int i = 0; i < 200; ++i)
            {
                const Value buffer = New("ArrayBuffer", {Value::Number(Megabyte)});
                const Value moved = Invoke(buffer, "transfer");
                // Both buffers are alive here, yet only one megabyte is counted: transfer hands
                // the bytes over and leaves the source with none.
                EXPECT_EQ(base + Megabyte, heap.OutsideBytes());
            }
            // 200 megabytes have been allocated in all, but each round's buffers were freed as
            // their locals went out of scope, so no collection was needed and the count is back at
            // its base.
            EXPECT_EQ(collections, heap.CollectionCount());
            EXPECT_EQ(base, heap.OutsideBytes());
            uint64_t peak = 0;
            for (int i = 0; i < 300; ++i)
            {
                const Value buffer = New("ArrayBuffer", {Value::Number(Megabyte)});
                // The property makes the buffer refer to itself, so its count can't fall to zero
                // when the local goes away and only a collection can free it.
                static_cast<Object*>(buffer.AsCell())->DefineDataProperty(core::StringView("self"), buffer, 7);
                // Sampled right after each allocation, so a pile that a later collection removes
                // is still seen.
                peak = std::max(peak, heap.OutsideBytes());
            }
            // The bounds are loose on purpose: the exact moment of a collection may shift, but 300
            // megabytes of dropped cycles must bring several, and the peak may pass one step by no
            // more than three buffers.
            EXPECT_GE(heap.CollectionCount(), collections + 4);
            EXPECT_LE(peak, base + Heap::OutsideBytesStep + 3 * Megabyte);
            // The last cycles may still be waiting below the limit, so a collection is forced
            // before checking that no bytes stayed counted.
            heap.CollectCycles();
            EXPECT_EQ(base, heap.OutsideBytes());
        }

        TEST_F(ArrayBufferBuiltinTest, IsViewAndEngineBuffers)
        {
            CellRef made = runtime.NewArrayBuffer(5);
            EXPECT_EQ(made.As<ArrayBufferObject>()->ByteLength(), 5u);
            EXPECT_EQ(made.As<ArrayBufferObject>()->detachable, 1);
            // The views are made directly as cells and given the plain object prototype, so isView
            // has to answer from the kind of the object and not from its prototype chain.
            CellRef view(runtime.GetHeap().NewCell<TypedArrayObject>(&runtime, Fixed(FixedIntrinsic::ObjectPrototype),
                                                                     TypedArrayKind::Uint8));
            view.As<TypedArrayObject>()->SetBuffer(made.As<ArrayBufferObject>(), 0, 5, false);
            // This view is never given a buffer and must still count as one.
            CellRef dataView(runtime.GetHeap().NewCell<DataViewObject>(&runtime, Fixed(FixedIntrinsic::ObjectPrototype)));
            Value isView = Read(Global("ArrayBuffer"), "isView");
            struct Case
            {
                Value argument;
                bool expected;
            };
            // A buffer is not a view of itself, and a number gives false rather than an error.
            const Case cases[] = {
                {Value::FromCell(view.Get()), true},
                {Value::FromCell(dataView.Get()), true},
                {Value::FromCell(made.Get()), false},
                {Value::FromCell(NewObject().Get()), false},
                {Value::Number(1), false},
            };
            for (const Case& c : cases)
            {
                Value out;
                // The receiver is undefined, so isView must work without one.
                static_cast<Object*>(isView.AsCell())->Call(out, Value(), &c.argument, 1);
                EXPECT_EQ(out.AsBoolean(), c.expected);
            }
            // The engine's own way of making buffers has the same limit and message as the script
            // constructor.
            EXPECT_TRUE(Throws([&] { runtime.NewArrayBuffer(2147483649.0); }, "RangeError: Array buffer allocation failed"));
        }
    }
    }
}
