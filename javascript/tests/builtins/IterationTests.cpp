/*
 * Exercises the iteration protocol from two sides: the C++ helpers that get, step and close
 * iterators, and the array and string iterators that scripts see. The fixture makes iterables and
 * iterators out of native functions, so a test can choose what next and return answer and count
 * the closings. The helpers pass an IteratorRecord along from GetIterator to the steps and the
 * closing, and its done flag tells whether the iterator has ended or failed. The last test runs
 * scripts in realms of its own and compares native consumers with the same scripts under a
 * replaced next method.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace iteration_tests
    {
    namespace
    {
        // Holds the runtime for one test and the building blocks the tests combine:
        // IterableOf(IteratorOver(...)) is an iterable whose steps and closing are under the
        // test's control.
        class IterationTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // The iterator intrinsics have to be in place before a test looks up their slots or
            // iterates an array or a string.
            IterationTest() { runtime.SetUpIterators(); }

            Value Fn(Native body) { return Value::FromCell(Function(std::move(body)).Get()); }
            // The cast is unchecked, so the value must be known to hold an object.
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            // Expected messages that contain an object are built with this, so they follow the
            // runtime's own way of describing values instead of spelling it out.
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }
            // An empty list gives an empty array, which serves below as an entry with neither key
            // nor value.
            Value ArrayOf(std::initializer_list<Value> values)
            {
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }
            // An object whose Symbol.iterator returns the given iterator.
            Value IterableOf(const Value& iterator)
            {
                CellRef iterable = NewObject();
                // The method hands back the captured iterator on each call without looking at it,
                // so a second iteration would continue the first one. Passing a number makes a
                // Symbol.iterator method with a wrong result.
                iterable.As<Object>()->SetOwnProperty(
                    runtime.WellKnownName(WellKnown::SymbolIterator),
                    PropertyDescriptor::Data(Fn([iterator](const CallContext&) { return iterator; }),
                                             PropertyAttribute::Default));
                return Value::FromCell(iterable.Get());
            }
            // An iterator over the values, counting the calls of its return.
            Value IteratorOver(std::vector<Value> values, int* returns, Value returnResult = Value())
            {
                CellRef iterator = NewObject();
                // The position is on the heap because the lambda's own captures are constant;
                // copies of the function share it too.
                auto position = std::make_shared<size_t>(0);
                Put(iterator.As<Object>(), "next", Fn([this, values, position](const CallContext&) {
                        // The position stays at the end, so further calls keep answering done with
                        // undefined.
                        if (*position >= values.size())
                            return Value(CreateIterResultObject(&runtime, Value(), true));
                        return Value(CreateIterResultObject(&runtime, values[(*position)++], false));
                    }));
                // Without a counter the iterator gets no return method at all.
                if (returns != nullptr)
                    Put(iterator.As<Object>(), "return", Fn([returns, returnResult, this](const CallContext&) {
                            // Counted before a possible throw, so that a failing return is seen to
                            // have been called.
                            ++*returns;
                            // returnResult selects the behaviour: a string makes return throw,
                            // undefined makes it give a new object as a well-behaved iterator
                            // would, and another value is returned as it is. The number 9 thus
                            // tests a result that is not an object.
                            if (returnResult.IsString())
                                runtime.ThrowTypeError(core::StringView("return failed"));
                            return returnResult.IsUndefined() ? Value::FromCell(NewObject().Get()) : returnResult;
                        }));
                return Value::FromCell(iterator.Get());
            }
            // The values an iterable yields through the protocol.
            std::vector<std::string> Collect(const Value& iterable)
            {
                // The values are gathered completely before they are described, so an error while
                // stepping leaves through IterableToList and no partial list is returned.
                ValueArray values;
                IterableToList(&runtime, iterable, values);
                std::vector<std::string> texts;
                for (const Value& v : values)
                    texts.push_back(Describe(v));
                return texts;
            }
            Object* Intrinsic(uint32_t slot) { return GetRealm()->Intrinsic(slot); }
        };

        TEST_F(IterationTest, GetIteratorRefusesWhatCannotIterate)
        {
            // A null method counts as a missing one, so the object is reported as not iterable.
            // The number below is present but cannot be called, which is a different error naming
            // the method's value.
            CellRef nullMethod = NewObject();
            nullMethod.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::SymbolIterator),
                                                    PropertyDescriptor::Data(Value::Null(), PropertyAttribute::Default));
            CellRef numberMethod = NewObject();
            numberMethod.As<Object>()->SetOwnProperty(runtime.WellKnownName(WellKnown::SymbolIterator),
                                                      PropertyDescriptor::Data(Value::Number(1), PropertyAttribute::Default));
            const Value nullIterable = Value::FromCell(nullMethod.Get());
            struct Case
            {
                Value value;
                std::string error;
            };
            // In the last row the Symbol.iterator method runs and its result 5 is refused, so the
            // message names the result and not the iterable.
            const Case cases[] = {
                {Value(), "TypeError: undefined is not iterable"},
                {Value::Null(), "TypeError: null is not iterable"},
                {nullIterable, "TypeError: " + Describe(nullIterable) + " is not iterable"},
                {Value::FromCell(numberMethod.Get()), "TypeError: 1 is not a function"},
                {IterableOf(Value::Number(5)), "TypeError: Result of the Symbol.iterator method is not an object: 5"},
            };
            // The errors must come from GetIterator itself; no step is taken here.
            for (const Case& c : cases)
                EXPECT_EQ(ErrorOf([&] { GetIterator(&runtime, c.value); }), c.error);
        }

        TEST_F(IterationTest, StepsFailWithDoneSet)
        {
            // A next that is not callable is only found out at the first step.
            CellRef noNext = NewObject();
            Put(noNext.As<Object>(), "next", Value::Number(3));
            IteratorRecord record = GetIterator(&runtime, IterableOf(Value::FromCell(noNext.Get())));
            EXPECT_FALSE(record.done);
            EXPECT_EQ(ErrorOf([&] { IteratorStep(&runtime, record); }), "TypeError: 3 is not a function");
            // The flag is set although the step threw. An iterator whose own next failed counts as
            // finished, and a caller that looks at the flag knows not to close it.
            EXPECT_TRUE(record.done);

            CellRef numberResult = NewObject();
            // The call succeeds here, but 4 cannot be read for done and value. This failure also
            // has to leave the record done.
            Put(numberResult.As<Object>(), "next", Fn([](const CallContext&) { return Value::Number(4); }));
            record = GetIterator(&runtime, IterableOf(Value::FromCell(numberResult.Get())));
            Value out;
            EXPECT_EQ(ErrorOf([&] { IteratorStepValue(&runtime, record, out); }),
                      "TypeError: Iterator result 4 is not an object");
            EXPECT_TRUE(record.done);

            int returns = 0;
            // One value and then the end: the first step returns true and leaves the record open,
            // the second returns false and marks it done.
            record = GetIterator(&runtime, IterableOf(IteratorOver({Value::Number(1)}, &returns)));
            EXPECT_TRUE(IteratorStepValue(&runtime, record, out));
            EXPECT_EQ(out.AsNumber(), 1);
            EXPECT_FALSE(record.done);
            EXPECT_FALSE(IteratorStepValue(&runtime, record, out));
            EXPECT_EQ(out.AsNumber(), 1);  // untouched when done
            EXPECT_TRUE(record.done);
        }

        TEST_F(IterationTest, ClosingAfterANormalExitAndAfterAThrow)
        {
            // A null return does nothing; a number result fails only on a normal exit.
            CellRef nullReturn = NewObject();
            Put(nullReturn.As<Object>(), "return", Value::Null());
            // The object has no next method. GetIterator accepts that, and since the record is
            // only closed, the lack is never noticed.
            IteratorRecord record = GetIterator(&runtime, IterableOf(Value::FromCell(nullReturn.Get())));
            EXPECT_EQ(ErrorOf([&] { IteratorClose(&runtime, record); }), "");

            int returns = 0;
            // return gives 9, which is not an object. The same record is closed in three ways to
            // compare how each treats that result.
            record = GetIterator(&runtime, IterableOf(IteratorOver({}, &returns, Value::Number(9))));
            // On a normal exit no other error is pending, so the bad result is reported.
            EXPECT_EQ(ErrorOf([&] { IteratorClose(&runtime, record); }), "TypeError: Iterator result 9 is not an object");
            // After a throw the closing must not replace the error already under way, so the same
            // result is ignored.
            EXPECT_EQ(ErrorOf([&] { IteratorCloseAfterThrow(&runtime, record); }), "");
            const Value original = Str("original");
            try
            {
                // Calls return first and then throws the given value, which must arrive unchanged
                // in spite of the bad result from return.
                IteratorCloseAndThrow(&runtime, record, original);
            }
            catch (const ThrownValue& thrown)
            {
                EXPECT_EQ(Text(thrown.GetValue()), "original");
            }
            // One call of return for each of the three ways of closing, including those that hide
            // its result.
            EXPECT_EQ(returns, 3);
        }

        TEST_F(IterationTest, AddEntriesClosesTheIteratorOnBadItemsAndFailingAdders)
        {
            std::vector<std::string> added;
            // The adder captures nothing and gets its state through the target pointer, here the
            // vector of texts that is passed along with it.
            auto adder = [](Runtime*, void* target, const Value& key, const Value& value) {
                auto* log = static_cast<std::vector<std::string>*>(target);
                // An undefined key or value is written out by name, because the entry made from an
                // empty array has both.
                log->push_back((key.IsUndefined() ? std::string("undefined") : Text(key)) + "=" +
                               (value.IsUndefined() ? std::string("undefined") : Text(value)));
            };
            int returns = 0;
            // Three items: a full entry, an empty array and the number 7. An empty array is still
            // an object, so it is a valid entry whose key and value read as undefined.
            const Value entries = IterableOf(IteratorOver({ArrayOf({Str("a"), Str("1")}), ArrayOf({}), Value::Number(7)}, &returns));
            EXPECT_EQ(ErrorOf([&] { AddEntriesFromIterable(&runtime, entries, adder, &added); }),
                      "TypeError: Iterator value 7 is not an entry object");
            // Entries are added as they are stepped to, so the two before the bad item stay added
            // when the error comes.
            EXPECT_EQ(added, (std::vector<std::string>{"a=1", "undefined=undefined"}));
            // The iterator itself was in order when the item was refused, so it is closed, and
            // exactly once.
            EXPECT_EQ(returns, 1);

            // The adder's exception wins over a failing return.
            returns = 0;
            // Fails on the first entry, which means the error starts in the consumer while the
            // iterator is still open.
            auto failing = [](Runtime* runtime, void*, const Value&, const Value&) {
                runtime->ThrowRangeError(core::StringView("adder failed"));
            };
            // The string as return result makes return throw a TypeError, so two errors compete
            // and the RangeError has to win.
            const Value one = IterableOf(IteratorOver({ArrayOf({Str("k"), Str("v")})}, &returns, Str("throw")));
            EXPECT_EQ(ErrorOf([&] { AddEntriesFromIterable(&runtime, one, failing, nullptr); }),
                      "RangeError: adder failed");
            // The losing error shows nowhere, so the counter is the proof that return was called.
            EXPECT_EQ(returns, 1);
        }

        TEST_F(IterationTest, ResultObjectsShareOneRetainedShape)
        {
            CellRef first = CreateIterResultObject(&runtime, Value::Number(1), false);
            CellRef second = CreateIterResultObject(&runtime, Str("x"), true);
            // The values differ in type and in done, but the layout is the same, so both objects
            // must point to one shape and not to equal copies.
            EXPECT_EQ(first.As<Object>()->GetShape(), second.As<Object>()->GetShape());
            EXPECT_EQ(OwnKeys(first.As<Object>()), (std::vector<std::string>{"value", "done"}));
            // done is an ordinary property with the default attributes, as if script had assigned
            // it.
            EXPECT_EQ(Own(second.As<Object>(), "done").AttributeBits(), PropertyAttribute::Default);
            // Two results have been made and one shape is recorded, so the second object reused
            // the first one's.
            EXPECT_EQ(runtime.PlainResultShapes().Count(), 1u);
        }

        TEST_F(IterationTest, ArrayIteratorsFollowTheLengthUntilDone)
        {
            Object* arrayPrototype = Fixed(FixedIntrinsic::ArrayPrototype);
            const Value values = Read(arrayPrototype, "values");
            Value viaSymbol;
            arrayPrototype->Get(viaSymbol, runtime.WellKnownName(WellKnown::SymbolIterator));
            // Both properties must hold one function object, and its name is that of values, not
            // of the symbol.
            EXPECT_EQ(viaSymbol.AsCell(), values.AsCell());
            EXPECT_EQ(Text(Read(AsObject(values), "name")), "values");

            // The iterator reads the length anew at each step. After two steps the array has been
            // used up, but the end has not been reported yet, so the 3 pushed now is still found.
            const Value array = ArrayOf({Value::Number(1), Value::Number(2)});
            IteratorRecord record = GetIterator(&runtime, array);
            Value out;
            ASSERT_TRUE(IteratorStepValue(&runtime, record, out));
            ASSERT_TRUE(IteratorStepValue(&runtime, record, out));
            static_cast<ArrayObject*>(AsObject(array))->Push(Value::Number(3));
            ASSERT_TRUE(IteratorStepValue(&runtime, record, out));
            EXPECT_EQ(out.AsNumber(), 3);
            EXPECT_FALSE(IteratorStepValue(&runtime, record, out));
            // Once the end has been reported it is final: the array now has four elements and the
            // position is 3, yet the iterator must not start again.
            static_cast<ArrayObject*>(AsObject(array))->Push(Value::Number(4));
            EXPECT_FALSE(IteratorStepValue(&runtime, record, out));

            // Holes read as undefined; keys read no element.
            CellRef sparse = runtime.NewArray();
            // Setting the length without storing elements makes two holes. They are not skipped:
            // each index appears in the entries, with undefined as its value.
            static_cast<ArrayObject*>(sparse.As<Object>())->SetLength(2);
            EXPECT_EQ(Collect(Invoke(Value::FromCell(sparse.Get()), arrayPrototype, "entries")),
                      (std::vector<std::string>{"[ 0, undefined ]", "[ 1, undefined ]"}));
            CellRef arrayLike = NewObject();
            Put(arrayLike.As<Object>(), "length", Value::Number(2));
            // Reading element 0 throws, so the keys can come out as 0 and 1 only if the iterator
            // uses nothing but the length.
            arrayLike.As<Object>()->DefineAccessorPropertyByName(
                core::StringView("0"), AsObject(Fn([](const CallContext& c) -> Value {
                    c.runtime->ThrowTypeError(core::StringView("read"));
                })), nullptr, PropertyAttribute::Configurable);
            EXPECT_EQ(Collect(Invoke(Value::FromCell(arrayLike.Get()), arrayPrototype, "keys")),
                      (std::vector<std::string>{"0", "1"}));
        }

        TEST_F(IterationTest, AThrowingGetterLeavesTheIteratorPastItsElement)
        {
            int reads = 0;
            CellRef arrayLike = NewObject();
            Put(arrayLike.As<Object>(), "length", Value::Number(2));
            Put(arrayLike.As<Object>(), "1", Str("second"));
            arrayLike.As<Object>()->DefineAccessorPropertyByName(
                core::StringView("0"), AsObject(Fn([&](const CallContext& c) -> Value {
                    // Only the first read throws. If the iterator stayed at element 0, the next
                    // step would read it again and give undefined, which cannot be mistaken for
                    // "second".
                    if (++reads == 1)
                        c.runtime->ThrowTypeError(core::StringView("first read"));
                    return Value();
                })), nullptr, PropertyAttribute::Configurable);
            // values works on an object with a length and indexed properties; it does not need a
            // real array.
            const Value iterator = Invoke(Value::FromCell(arrayLike.Get()), Fixed(FixedIntrinsic::ArrayPrototype), "values");
            Object* prototype = Intrinsic(IntrinsicSlot::ArrayIteratorPrototype);
            EXPECT_EQ(ErrorOf([&] { Invoke(iterator, prototype, "next"); }), "TypeError: first read");
            // The position was moved on before the getter ran, so this step reads element 1
            // although the previous one failed.
            const Value result = Invoke(iterator, prototype, "next");
            EXPECT_EQ(Text(Read(AsObject(result), "value")), "second");
        }

        TEST_F(IterationTest, StringsIterateByCodePoint)
        {
            struct Case
            {
                std::u16string text;
                std::vector<size_t> lengths;
            };
            // The lengths are in UTF-16 units for each string yielded: a high surrogate followed
            // by a low one comes as a single string of two units. In the third row the halves are
            // in the wrong order, so they stay two strings of one unit, and the empty string
            // yields nothing.
            const Case cases[] = {
                {u"a\xD83D\xDE00z", {1, 2, 1}},
                {u"\xD800", {1}},
                {u"\xDC00\xD800", {1, 1}},
                {u"", {}},
            };
            for (const Case& c : cases)
            {
                const Value string(PrimitiveString::New(c.text.data(), c.text.size()));
                ValueArray values;
                IterableToList(&runtime, string, values);
                std::vector<size_t> lengths;
                for (const Value& v : values)
                    lengths.push_back(v.AsString()->Length());
                EXPECT_EQ(lengths, c.lengths);
            }
            Object* stringPrototype = Fixed(FixedIntrinsic::StringPrototype);
            Value method;
            stringPrototype->Get(method, runtime.WellKnownName(WellKnown::SymbolIterator));
            // The method is called directly with null as its receiver, since it could not be
            // looked up on null in the first place.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, method, Value::Null(), nullptr, 0); }),
                      "TypeError: String.prototype[Symbol.iterator] called on null or undefined");
        }

        TEST_F(IterationTest, NextRefusesIteratorsOfAnotherKindAndPrototypesAreTagged)
        {
            Value method;
            Fixed(FixedIntrinsic::StringPrototype)->Get(method, runtime.WellKnownName(WellKnown::SymbolIterator));
            // A genuine built-in iterator, but over a string. It has the right general form, so
            // only a check of the iterator's kind can refuse it.
            const Value stringIterator = Call(&runtime, method, Str("ab"), nullptr, 0);
            const Value arrayNext = Value::FromCell(Intrinsic(IntrinsicSlot::ArrayIteratorNext));
            // The message names the method by its intrinsic name and describes the receiver, so
            // the text depends on Describe.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, arrayNext, stringIterator, nullptr, 0); }),
                      "TypeError: %ArrayIteratorPrototype%.next called on incompatible receiver " +
                          Describe(stringIterator));
            const Value stringNext = Read(Intrinsic(IntrinsicSlot::StringIteratorPrototype), "next");
            // A receiver that is not an object at all takes the same way out as one of the wrong
            // kind.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, stringNext, Value::Number(1), nullptr, 0); }),
                      "TypeError: %StringIteratorPrototype%.next called on incompatible receiver 1");

            const std::pair<uint32_t, const char*> tags[] = {
                {IntrinsicSlot::ArrayIteratorPrototype, "Array Iterator"},
                {IntrinsicSlot::StringIteratorPrototype, "String Iterator"},
            };
            for (const auto& [slot, tag] : tags)
            {
                Value value;
                Intrinsic(slot)->Get(value, runtime.WellKnownName(WellKnown::SymbolToStringTag));
                EXPECT_EQ(Text(value), tag);
                // Both prototypes inherit directly from the shared one, and that is where their
                // Symbol.iterator method comes from.
                EXPECT_EQ(Intrinsic(slot)->Prototype(), Intrinsic(IntrinsicSlot::IteratorPrototype));
            }
            // %Iterator.prototype%[Symbol.iterator] returns its receiver.
            Value self;
            Intrinsic(IntrinsicSlot::IteratorPrototype)->Get(self, runtime.WellKnownName(WellKnown::SymbolIterator));
            EXPECT_EQ(Text(Read(AsObject(self), "name")), "[Symbol.iterator]");
            // The same cell comes back, not a copy, so a for-of loop over an iterator goes on from
            // where it stands.
            EXPECT_EQ(Call(&runtime, self, stringIterator, nullptr, 0).AsCell(), stringIterator.AsCell());
        }

        // Built-ins that take an iterable step an array iterator with the realm's own next
        // without its result objects. Each case runs as it is and with next replaced by a wrapper
        // that calls the intrinsic one (so that every step goes through a call and a result
        // object): both must read the same, in the same order, and close or not alike.
        TEST(ArrayIteratorSteps, NativeConsumersStepAsTheNextMethodWould)
        {
            // Replaces next on the shared array iterator prototype, so a consumer that looks next
            // up finds a script function instead of the intrinsic. The wrapper passes on its
            // receiver and result unchanged, which is why the logs should not differ.
            const char* const wrapNext = "var arrayIterator = Object.getPrototypeOf([].values());"
                                         " var intrinsicNext = arrayIterator.next;"
                                         " arrayIterator.next = function () { return intrinsicNext.call(this); };";
            const struct
            {
                // The scripts log from getters, replaced Set.prototype.add methods and return
                // methods, since those are the places where script can see the order of steps. In
                // the second row add pushes 3 while 1 is being added, and the running iterator
                // must still reach it.
                const char* source;
                // One text serves both runs. In the first row length appears three times for two
                // elements, because a last read is needed to find the end. In the row with
                // transfer the first add detaches the buffer and the following step fails. In the
                // last row Promise.all has used up the iterator before it returns, so "true;"
                // comes ahead of the settled values.
                const char* log;
            } cases[] = {
                // The length is read before each step, the element after it.
                {"var like = { get length() { log += 'length;'; return 2; },"
                 " get 0() { log += 'zero;'; return 'a'; }, get 1() { log += 'one;'; return 'b'; } };"
                 " var set = new Set(Array.prototype.values.call(like)); log += [...set];",
                 "length;zero;length;one;length;a,b"},
                // Elements pushed while the consumer runs are stepped to; keys and entries too.
                {"var a = [1, 2]; var add = Set.prototype.add;"
                 " Set.prototype.add = function (v) {"
                 " log += v + ';'; if (v === 1) a.push(3); return add.call(this, v); };"
                 " new Set(a.values()); Set.prototype.add = add;"
                 " log += [...new Set(['x', 'y'].keys())] + ';' + [...new Map(['x', 'y'].entries())].join('|');",
                 "1;2;3;0,1;0,x|1,y"},
                // A throwing element read ends the step with the iterator not closed; a consumer's
                // own failure closes it.
                {"Object.getPrototypeOf([].values()).return = function () { log += 'closed;'; return {}; };"
                 " var like = { length: 2, get 0() { throw 'read'; } };"
                 " try { new Set(Array.prototype.values.call(like)); } catch (e) { log += e + ';'; }"
                 " try { new Map([1]); } catch (e) { log += e.constructor.name + ';'; }"
                 " Promise.all(Array.prototype.values.call(like)).catch(e => { log += 'all:' + e + ';'; });",
                 "read;closed;TypeError;all:read;"},
                {"var ta = new Uint8Array(2); var add = Set.prototype.add;"
                 " Set.prototype.add = function (v) { ta.buffer.transfer(); return add.call(this, v); };"
                 " try { new Set(ta.values()); } catch (e) { log += e.message; }",
                 "Cannot perform %ArrayIteratorPrototype%.next on a detached or out of bounds TypedArray"},
                // Promise.all steps the same way; what settles later is unchanged.
                {"var it = [1, Promise.resolve(2)].values(); Promise.all(it).then(v => { log += v + ';'; });"
                 " log += it.next().done + ';';",
                 "true;1,2;"},
            };
            for (const auto& stepCase : cases)
            {
                // Each script is run with the intrinsic next and again after wrapNext, and the
                // logs are kept apart to show which way of stepping is wrong.
                const auto logs = testing::RunPlainAndWrapped(wrapNext, stepCase.source);
                EXPECT_EQ(stepCase.log, logs.plain) << stepCase.source;
                EXPECT_EQ(stepCase.log, logs.wrapped) << "wrapped next: " << stepCase.source;
            }

            // The one step that differs: for-of's own array step finishes the iterator when the
            // element read throws, so a later next is told done; through a wrapped next the loop
            // steps by calls, and the iterator stays past that element as next leaves it. Neither
            // closes it.
            const auto logs = testing::RunPlainAndWrapped(
                wrapNext, "var a = [1, 2]; Object.defineProperty(a, 0, { get() { throw 'read'; } });"
                          " var it = a.values();"
                          " Object.getPrototypeOf(it).return = function () { log += 'closed;'; return {}; };"
                          " try { for (var x of it) ; } catch (e) { log += e + ';'; }"
                          " var step = it.next(); log += step.value + ',' + step.done;");
            // The loop read element 0, failed and finished the iterator, so the later next gives
            // undefined and done, although element 1 was never visited.
            EXPECT_EQ(logs.plain, "read;undefined,true");
            // Here the intrinsic next had already moved to position 1 when the getter threw, so
            // the later call yields 2. Neither log contains "closed;", as a failing step does not
            // close the iterator.
            EXPECT_EQ(logs.wrapped, "read;2,false");
        }
    }
    }
}
