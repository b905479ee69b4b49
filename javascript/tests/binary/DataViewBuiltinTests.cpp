/*
 * Tests DataView the way a script uses it: constructors are found on the global object, methods
 * and getters are read as properties, and calls pass an explicit receiver. The fixture installs
 * the array buffer globals once and wraps these steps in small helpers. Results are checked
 * through return values, through the buffer's raw bytes, or by matching the text of a thrown
 * error. Several tests resize, grow or transfer the buffer between calls, so the same view gives
 * different answers over time.
 */
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace javascript
{
    namespace data_view_builtin_tests
    {
    namespace
    {
        class DataViewBuiltinTest : public ::testing::Test, public testing::TestRealm
        {
        public:
            // The installation must happen before any lookup of a constructor by name, so it is
            // done while the fixture is being constructed.
            DataViewBuiltinTest() { InstallArrayBuffers(&runtime); }

            // The result is cast without a check, so the name must belong to a global that holds
            // an object.
            Object* Global(const char* name) { return static_cast<Object*>(Read(GetRealm()->GlobalObject(), name).AsCell()); }

            Value New(const char* constructor, std::initializer_list<Value> arguments)
            {
                std::vector<Value> list(arguments);
                Object* function = Global(constructor);
                Value out;
                // The constructor is passed a second time as the new target, which matches a plain
                // "new" expression with no subclass.
                function->Construct(out, list.data(), list.size(), function);
                return out;
            }

            // The method is looked up through the receiver, so it is found on the prototype as in
            // a script call. The receiver must be an object that has the method, since both casts
            // are unchecked.
            Value Invoke(const Value& receiver, const char* method, std::initializer_list<Value> arguments = {})
            {
                std::vector<Value> list(arguments);
                Value function = Read(static_cast<Object*>(receiver.AsCell()), method);
                Value out;
                static_cast<Object*>(function.AsCell())->Call(out, receiver, list.data(), list.size());
                return out;
            }

            // Properties such as byteLength are getters, so this read can run code and throw.
            Value Get(const Value& receiver, const char* name) { return Read(static_cast<Object*>(receiver.AsCell()), name); }

            // The presence of maxByteLength in the options object is what makes the buffer
            // resizable.
            Value ResizableBuffer(double length, double max)
            {
                CellRef options = NewObject();
                Put(options.As<Object>(), "maxByteLength", Value::Number(max));
                return New("ArrayBuffer", {Value::Number(length), Value::FromCell(options.Get())});
            }

            // Indexes count from the start of the buffer, not from a view's offset. The pointer
            // describes the memory at the time of the call, so tests fetch it anew for each access
            // and do not keep it across a resize.
            static uint8_t* Bytes(const Value& buffer) { return static_cast<ArrayBufferObject*>(buffer.AsCell())->DataPointer(); }

            template <typename Action>
            static ::testing::AssertionResult Throws(Action&& action, const std::string& expected)
            {
                // The match is a substring search. An empty expectation would be found in any
                // text, even when nothing was thrown, so it is turned into a failure.
                const std::string text = ErrorOf(action);
                if (!expected.empty() && text.find(expected) != std::string::npos)
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "threw \"" << text << "\", expected \"" << expected << "\"";
            }
        };

        TEST_F(DataViewBuiltinTest, ConstructorBounds)
        {
            Value buffer = New("ArrayBuffer", {Value::Number(8)});
            // A start offset equal to the buffer length is allowed and gives an empty view; 9, in
            // the table below, is the first offset that is refused.
            Value empty = New("DataView", {buffer, Value::Number(8)});
            EXPECT_EQ(Get(empty, "byteLength").AsNumber(), 0);
            struct Case
            {
                std::vector<Value> arguments;
                const char* error;
            };
            // A negative offset or length is rejected while it is converted to an index, so its
            // message carries no number. Offset 4 with length 8 would end at byte 12 of 8, which
            // is a fault of the length and is reported as such.
            const Case cases[] = {
                {{buffer, Value::Number(9)}, "RangeError: Start offset 9 is outside the bounds of the buffer"},
                {{buffer, Value::Number(-1)}, "RangeError: Start offset is outside the bounds of the buffer"},
                {{buffer, Value::Number(4), Value::Number(8)}, "RangeError: Invalid DataView length 8"},
                {{buffer, Value::Number(0), Value::Number(-1)}, "RangeError: Invalid DataView length"},
                {{Value::FromCell(NewObject().Get())}, "TypeError: First argument to DataView constructor must be an ArrayBuffer"},
            };
            for (const Case& c : cases)
                EXPECT_TRUE(Throws(
                    [&] {
                        // The New helper takes an initializer list, which cannot be made from a
                        // stored vector, so the constructor is called directly.
                        Object* function = Global("DataView");
                        Value out;
                        function->Construct(out, c.arguments.data(), c.arguments.size(), function);
                    },
                    c.error));
            EXPECT_TRUE(Throws(
                [&] {
                    Value out;
                    // The argument is a valid buffer, so the missing "new" is the one thing left
                    // to object to.
                    Global("DataView")->Call(out, Value(), &buffer, 1);
                },
                "TypeError: Constructor DataView requires 'new'"));
            Value middle = New("DataView", {buffer, Value::Number(2), Value::Number(3)});
            EXPECT_EQ(Get(middle, "byteOffset").AsNumber(), 2);
            EXPECT_EQ(Get(middle, "byteLength").AsNumber(), 3);
            EXPECT_EQ(Get(middle, "buffer").AsCell(), buffer.AsCell());
        }

        TEST_F(DataViewBuiltinTest, ByteOrderAndElementKinds)
        {
            Value buffer = New("ArrayBuffer", {Value::Number(8)});
            Value view = New("DataView", {buffer});
            Bytes(buffer)[0] = 0x12;
            Bytes(buffer)[1] = 0x34;
            // Without a second argument the order is big-endian: 0x1234 is 4660. Passing true
            // swaps it to 0x3412, which is 13330.
            EXPECT_EQ(Invoke(view, "getUint16", {Value::Number(0)}).AsNumber(), 4660);
            EXPECT_EQ(Invoke(view, "getUint16", {Value::Number(0), Value::Boolean(true)}).AsNumber(), 13330);

            Invoke(view, "setFloat16", {Value::Number(0), Value::Number(1.5)});
            EXPECT_EQ(Bytes(buffer)[0], 0x3E); // big-endian: high byte first
            EXPECT_EQ(Bytes(buffer)[1], 0x00);
            EXPECT_EQ(Invoke(view, "getFloat16", {Value::Number(0)}).AsNumber(), 1.5);

            // In little-endian order -2 fills bytes 4 to 7 with fe ff ff ff. The three reads that
            // follow view the same bytes as signed, as unsigned (2^32 - 2), and as the last byte
            // alone, which is -1.
            Invoke(view, "setInt32", {Value::Number(4), Value::Number(-2), Value::Boolean(true)});
            EXPECT_EQ(Bytes(buffer)[4], 0xFE);
            EXPECT_EQ(Invoke(view, "getInt32", {Value::Number(4), Value::Boolean(true)}).AsNumber(), -2);
            EXPECT_EQ(Invoke(view, "getUint32", {Value::Number(4), Value::Boolean(true)}).AsNumber(), 4294967294.0);
            EXPECT_EQ(Invoke(view, "getInt8", {Value::Number(7)}).AsNumber(), -1);

            Invoke(view, "setBigInt64", {Value::Number(0), Value(BigIntFromInt64(-1))});
            EXPECT_EQ(std::string(Invoke(view, "getBigUint64", {Value::Number(0)}).AsBigInt()->ToString(10).Data()),
                      "18446744073709551615");
            // The offset is out of range and the value is not a BigInt. Getting a TypeError shows
            // that the value is converted before the bounds are checked.
            EXPECT_TRUE(Throws([&] { Invoke(view, "setBigInt64", {Value::Number(100), Value::Number(1)}); }, "TypeError"));
        }

        TEST_F(DataViewBuiltinTest, OffsetsOutsideTheView)
        {
            Value buffer = New("ArrayBuffer", {Value::Number(8)});
            Value view = New("DataView", {buffer});
            // -1 and 2^53 are no valid indexes at all, while 5 is valid but needs bytes 5 to 8 of
            // an 8-byte view. All three must give the same message.
            for (double offset : {-1.0, 5.0, 9007199254740992.0})
                EXPECT_TRUE(Throws([&] { Invoke(view, "getInt32", {Value::Number(offset)}); },
                                   "RangeError: Offset is outside the bounds of the DataView"))
                    << offset;
            EXPECT_TRUE(Throws([&] { Invoke(view, "setFloat64", {Value::Number(1), Value::Number(1)}); },
                               "RangeError: Offset is outside the bounds of the DataView"));
            // The refused write would have begun at byte 1, so a zero there shows that nothing was
            // stored before the check.
            EXPECT_EQ(Bytes(buffer)[1], 0);
        }

        TEST_F(DataViewBuiltinTest, ResizedAndDetachedBuffers)
        {
            Value buffer = ResizableBuffer(4, 16);
            // With no length argument the view follows the buffer: 4 - 2 = 2 bytes now, and 12 - 2
            // = 10 after the first resize.
            Value tracking = New("DataView", {buffer, Value::Number(2)});
            EXPECT_EQ(Get(tracking, "byteLength").AsNumber(), 2);
            Invoke(buffer, "resize", {Value::Number(12)});
            EXPECT_EQ(Get(tracking, "byteLength").AsNumber(), 10);
            // The buffer now ends before the view's offset of 2. Unlike an empty view this makes
            // the getter throw, until the next resize brings the view back.
            Invoke(buffer, "resize", {Value::Number(1)});
            EXPECT_TRUE(Throws([&] { Get(tracking, "byteLength"); },
                               "TypeError: Cannot perform DataView.prototype.byteLength on an out of bounds DataView"));
            Invoke(buffer, "resize", {Value::Number(4)});
            EXPECT_EQ(Get(tracking, "byteLength").AsNumber(), 2);

            // A conversion that shrinks the buffer is caught by the bounds check after it.
            CellRef shrinking = NewObject();
            // The callback shrinks the buffer while setUint8 converts its value. The offset was
            // fine when the call began, so bounds taken before the conversion cannot be used for
            // the write.
            Put(shrinking.As<Object>(), "valueOf", Value::FromCell(Function([&](const CallContext&) {
                                                         Invoke(buffer, "resize", {Value::Number(1)});
                                                         return Value::Number(1);
                                                     }).Get()));
            EXPECT_TRUE(Throws([&] { Invoke(tracking, "setUint8", {Value::Number(0), Value::FromCell(shrinking.Get())}); },
                               "TypeError: Cannot perform DataView.prototype.setUint8 on an out of bounds DataView"));

            // Growing back first puts the view in bounds again, so the errors below come from the
            // detached buffer and not from its size.
            Invoke(buffer, "resize", {Value::Number(4)});
            Value moved = Invoke(buffer, "transfer");
            for (const char* getter : {"byteLength", "byteOffset"})
                EXPECT_TRUE(Throws([&] { Get(tracking, getter); },
                                   std::string("TypeError: Cannot perform DataView.prototype.") + getter +
                                       " on a detached ArrayBuffer"));
            EXPECT_TRUE(Throws([&] { Invoke(tracking, "getInt8", {Value::Number(0)}); },
                               "TypeError: Cannot perform DataView.prototype.getInt8 on a detached ArrayBuffer"));
            // The buffer getter still answers after the transfer, as it depends on neither the
            // bytes nor the bounds.
            EXPECT_EQ(Get(tracking, "buffer").AsCell(), buffer.AsCell());
            EXPECT_TRUE(Throws([&] { New("DataView", {buffer}); },
                               "TypeError: Cannot perform DataView constructor on a detached ArrayBuffer"));
        }

        TEST_F(DataViewBuiltinTest, SharedBuffersAndReceivers)
        {
            CellRef options = NewObject();
            Put(options.As<Object>(), "maxByteLength", Value::Number(64));
            Value shared = New("SharedArrayBuffer", {Value::Number(8), Value::FromCell(options.Get())});
            Value view = New("DataView", {shared});
            // The default big-endian order puts the top byte, 1, at the given offset 4.
            Invoke(view, "setUint32", {Value::Number(4), Value::Number(0x01020304)});
            EXPECT_EQ(Bytes(shared)[4], 1);
            Invoke(shared, "grow", {Value::Number(16)});
            // The view was made without a length, so it follows a growable shared buffer too, from
            // 8 to 16 bytes.
            EXPECT_EQ(Get(view, "byteLength").AsNumber(), 16);

            Value getInt8 = Get(view, "getInt8");
            EXPECT_TRUE(Throws(
                [&] {
                    Value out;
                    // The method is taken from a view but called on the buffer itself. No
                    // arguments are passed, so the receiver must be rejected before any offset is
                    // looked at.
                    static_cast<Object*>(getInt8.AsCell())->Call(out, shared, nullptr, 0);
                },
                "TypeError: Method DataView.prototype.getInt8 called on incompatible receiver"));
        }
    }
    }
}
