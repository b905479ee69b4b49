/*
 * Calls the iterator helpers natively, with no script source: the tests read functions off the
 * intrinsics, call them on hand-made receivers and compare results, error texts and call counts.
 * The iterators write their next and return calls into a log that the test keeps through a shared
 * pointer, which shows whether a helper pulled a value or closed its source. Making a helper pulls
 * nothing; callbacks run once next is called, through Drain or singly. The intrinsics have to be
 * set up before a test body reads them, so the fixture's constructor does it. A log handed to
 * several iterators adds up their calls, so tests swap in a fresh one where an exact count
 * matters.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IteratorHelpers.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace javascript
{
    namespace iterator_helper_tests
    {
    namespace
    {
        // What a hand-made iterator saw.
        struct IteratorLog
        {
            // Includes the call that answers done, so a source of three values read to its end
            // adds 4.
            int nexts = 0;
            // Calls of return, the closing step. A source that is read to its end is not closed,
            // so exhaustion alone leaves this unchanged.
            int returns = 0;
        };

        // The native functions made here capture the fixture by pointer, so an iterator built by
        // Over must not be called once the test object is gone.
        class IteratorHelperTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            IteratorHelperTest()
            {
                runtime.SetUpIterators();
                runtime.SetUpIteratorHelpers();
            }

            // The reference that Function returns ends with this statement, so the returned Value
            // is what has to hold the cell from then on.
            Value Fn(Native body) { return Value::FromCell(Function(std::move(body)).Get()); }
            // An unchecked cast: the caller must already know that the value holds an object. A
            // number or undefined would be misread here rather than reported.
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            static Value N(double x) { return Value::Number(x); }
            // A string by itself comes out bare, as in a, while inside an array it is quoted, as
            // in [ 1, 'a' ]. Drain's expected texts rely on the bare form.
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }
            Object* Intrinsic(uint32_t slot) { return GetRealm()->Intrinsic(slot); }
            Object* IteratorPrototype() { return Intrinsic(IntrinsicSlot::IteratorPrototype); }
            Value ArrayOf(std::initializer_list<Value> values)
            {
                // The array stays in a CellRef while the values are pushed, in list order.
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }

            // An iterator inheriting from %Iterator.prototype% over the values.
            Value Over(std::vector<Value> values, std::shared_ptr<IteratorLog> log, bool inherit = true)
            {
                // With inherit false the prototype is Object.prototype, where next and return
                // still work but map, filter and the other helper methods are not found.
                CellRef iterator(Object::New(&runtime, inherit ? IteratorPrototype() : Fixed(FixedIntrinsic::ObjectPrototype)));
                // Kept behind a shared pointer because a by-value capture is const inside a lambda
                // that is not mutable: the pointer stays as it is while the position it points at
                // moves. Copies of the function also share one position.
                auto position = std::make_shared<size_t>(0);
                Put(iterator.As<Object>(), "next", Fn([this, values, position, log](const CallContext&) {
                        ++log->nexts;
                        // At the end the position stays put, so asking again is allowed and still
                        // counted: over {1} three calls give 1, done, done and bring nexts to 3.
                        if (*position >= values.size())
                            return Value(CreateIterResultObject(&runtime, Value(), true));
                        // The post-increment hands out the value at the old position and leaves
                        // the next index behind, so the check above compares an index that has not
                        // been read yet.
                        return Value(CreateIterResultObject(&runtime, values[(*position)++], false));
                    }));
                // Closing is counted but does not end the iteration: a next after it would still
                // yield values. A helper that kept pulling after closing its source would
                // therefore show in nexts.
                Put(iterator.As<Object>(), "return", Fn([this, log](const CallContext&) {
                        ++log->returns;
                        return Value(CreateIterResultObject(&runtime, Value(), true));
                    }));
                return Value::FromCell(iterator.Get());
            }
            Value Method(const Value& receiver, const char* name, std::initializer_list<Value> arguments = {})
            {
                Value function;
                // The look-up starts at the receiver and goes on to its prototypes, so one helper
                // reaches both an iterator's own next and the map it inherits.
                AsObject(receiver)->Get(function, Key(name).Get());
                // The arguments are a pointer into the caller's list, which lives until the end of
                // the caller's full expression and so outlasts this call.
                return Call(&runtime, function, receiver, arguments.begin(), arguments.size());
            }
            // The values a helper yields through its next, as display texts.
            std::vector<std::string> Drain(const Value& iterator)
            {
                std::vector<std::string> texts;
                // At most 100 results are read. A helper that never reports done then gives a
                // wrong list and a failed comparison instead of a test that hangs.
                for (int guard = 0; guard < 100; ++guard)
                {
                    const Value result = Method(iterator, "next");
                    // done is looked at before value, so whatever the final result object carries
                    // as its value is left out of the list.
                    if (ToBoolean(Read(AsObject(result), "done")))
                        break;
                    texts.push_back(Describe(Read(AsObject(result), "value")));
                }
                return texts;
            }
        };

        // Iterator refuses a plain call and a direct construct with the same text; construction
        // goes through only on behalf of another constructor.
        TEST_F(IteratorHelperTest, TheAbstractConstructor)
        {
            const Value iterator = Value::FromCell(Intrinsic(IntrinsicSlot::Iterator));
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, iterator, Value(), nullptr, 0); }),
                      "TypeError: Abstract class Iterator not directly constructable");
            EXPECT_EQ(ErrorOf([&] { Construct(&runtime, iterator, nullptr, 0); }),
                      "TypeError: Abstract class Iterator not directly constructable");
            // A subclass's prototype, or %Iterator.prototype% when it has none.
            CellRef subclass = Function([](const CallContext&) { return Value(); }, true);
            CellRef subPrototype(Object::New(&runtime, IteratorPrototype()));
            Put(subclass.As<Object>(), "prototype", Value::FromCell(subPrototype.Get()));
            Value made;
            // The last argument plays new.target. It is not Iterator itself, which is why the
            // construct succeeds, and its prototype property decides what the new object inherits
            // from.
            AsObject(iterator)->Construct(made, nullptr, 0, subclass.As<Object>());
            EXPECT_EQ(AsObject(made)->Prototype(), subPrototype.As<Object>());
            // A prototype property that is not an object counts as none: with 1 in its place the
            // result falls back to the intrinsic prototype.
            Put(subclass.As<Object>(), "prototype", N(1));
            AsObject(iterator)->Construct(made, nullptr, 0, subclass.As<Object>());
            EXPECT_EQ(AsObject(made)->Prototype(), IteratorPrototype());
        }

        // Iterator.from returns an inheriting iterator as it is, wraps one that does not inherit,
        // and throws where there is no object to iterate.
        TEST_F(IteratorHelperTest, FromWrapsOnlyWhatDoesNotInherit)
        {
            const Value from = Read(Intrinsic(IntrinsicSlot::Iterator), "from");
            // A string primitive is accepted and opened as an iterable. The list's begin pointer
            // stays good because the temporary lives until this whole statement ends.
            const Value letters = Call(&runtime, from, Value(), std::initializer_list<Value>{Str("ab")}.begin(), 1);
            EXPECT_EQ(AsObject(letters)->Kind(), ObjectKind::StringIterator);
            EXPECT_EQ(Drain(letters), (std::vector<std::string>{"a", "b"}));

            auto log = std::make_shared<IteratorLog>();
            const Value inheriting = Over({N(1)}, log);
            // Cells are compared, not contents: the very same object must come back, without a
            // wrapper around it.
            EXPECT_EQ(Call(&runtime, from, Value(), &inheriting, 1).AsCell(), inheriting.AsCell());

            // A bare next: wrapped; next forwards the very result object.
            CellRef result = CreateIterResultObject(&runtime, N(5), false);
            CellRef bare = NewObject();
            // Each call gives the same result object, so the identity check below tells a
            // forwarded result from one that was rebuilt with equal members.
            Put(bare.As<Object>(), "next", Fn([&](const CallContext&) { return Value::FromCell(result.Get()); }));
            const Value wrapper = Call(&runtime, from, Value(), std::initializer_list<Value>{Value::FromCell(bare.Get())}.begin(), 1);
            EXPECT_EQ(AsObject(wrapper)->Kind(), ObjectKind::WrapForValidIterator);
            EXPECT_EQ(Method(wrapper, "next").AsCell(), result.Get());
            // The wrapped object has no return method. The wrapper's own return still answers with
            // a done result instead of failing.
            EXPECT_TRUE(ToBoolean(Read(AsObject(Method(wrapper, "return")), "done")));
            // The wrapper inherits the helper methods that the bare object lacked, which is the
            // use of wrapping it.
            EXPECT_TRUE(Read(AsObject(wrapper), "map").IsObject());

            // Neither value is a string or an object, so both are turned away, and the message
            // opens with the value's own display text: 5 or null.
            for (const Value& bad : {N(5), Value::Null()})
                EXPECT_EQ(ErrorOf([&] { Call(&runtime, from, Value(), &bad, 1); }),
                          "TypeError: " + Describe(bad) + " is not an object");
            CellRef primitiveIterator = NewObject();
            primitiveIterator.As<Object>()->SetOwnProperty(
                runtime.WellKnownName(WellKnown::SymbolIterator),
                PropertyDescriptor::Data(Fn([](const CallContext&) { return N(3); }), PropertyAttribute::Default));
            // This source does have a Symbol.iterator method, and it is called. What gets refused
            // is its answer, so the message names 3 and not the source.
            const Value source = Value::FromCell(primitiveIterator.Get());
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, from, Value(), &source, 1); }), "TypeError: 3 is not an object");

            // A helper's next checks what kind of object it is called on. The wrapper is an
            // iterator too, but of another kind, so it is an incompatible receiver.
            const Value helperNext = Read(Intrinsic(IntrinsicSlot::IteratorHelperPrototype), "next");
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, helperNext, wrapper, nullptr, 0); }),
                      "TypeError: Method %IteratorHelperPrototype%.next called on incompatible receiver " + Describe(wrapper));
        }

        TEST_F(IteratorHelperTest, ConcatOpensItsSourcesOneAtATime)
        {
            const Value concat = Read(Intrinsic(IntrinsicSlot::Iterator), "concat");
            // With no sources the helper is still made, and its first next reports done.
            EXPECT_TRUE(ToBoolean(Read(AsObject(Method(Call(&runtime, concat, Value(), nullptr, 0), "next")), "done")));

            std::vector<std::string> opened;
            // Builds an iterable that records its name each time it is opened and hands out a new
            // iterator starting at the first value. The same sources can thus be joined again and
            // again, while their logs keep adding up across the helpers.
            auto iterable = [&](const char* name, std::vector<Value> values, std::shared_ptr<IteratorLog> log) {
                CellRef object = NewObject();
                object.As<Object>()->SetOwnProperty(
                    runtime.WellKnownName(WellKnown::SymbolIterator),
                    PropertyDescriptor::Data(Fn([&opened, name, values, log, this](const CallContext&) {
                                                 opened.push_back(name);
                                                 return Over(values, log);
                                             }),
                                             PropertyAttribute::Default));
                return Value::FromCell(object.Get());
            };
            auto firstLog = std::make_shared<IteratorLog>();
            auto secondLog = std::make_shared<IteratorLog>();
            const Value sources[2] = {iterable("first", {N(1)}, firstLog), iterable("second", {N(2), N(3)}, secondLog)};
            const Value helper = Call(&runtime, concat, Value(), sources, 2);
            // The sources have been checked at this point, but none has been opened.
            EXPECT_TRUE(opened.empty());
            // One next opens the first source and takes 1 from it; the second source must stay
            // unopened until the first is used up.
            Method(helper, "next");
            EXPECT_EQ(opened, (std::vector<std::string>{"first"}));
            // The next call finds the first source at its end, opens the second and gives 2, all
            // in one step, so no empty result shows between the sources.
            EXPECT_EQ(Drain(helper), (std::vector<std::string>{"2", "3"}));

            // return() before the first next closes nothing; after a value it closes that source.
            const Value fresh = Call(&runtime, concat, Value(), sources, 2);
            Method(fresh, "return");
            // Still 0 also after the first helper ran its source to the end: exhaustion must not
            // count as closing.
            EXPECT_EQ(firstLog->returns, 0);
            const Value started = Call(&runtime, concat, Value(), sources, 2);
            Method(started, "next");
            Method(started, "return");
            EXPECT_EQ(firstLog->returns, 1);

            // A good source stands before the bad one, so opening sources while checking them
            // would leave first in the list. An empty list shows that the arguments are all
            // checked up front.
            const Value mixed[2] = {sources[0], N(4)};
            opened.clear();
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, concat, Value(), mixed, 2); }), "TypeError: 4 is not an object");
            EXPECT_TRUE(opened.empty());
            // An object without a Symbol.iterator method gets a different text from the one a
            // primitive gets.
            const Value plain = Value::FromCell(NewObject().Get());
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, concat, Value(), &plain, 1); }),
                      "TypeError: " + Describe(plain) + " is not iterable");
        }

        // The callback's second argument counts the values read from the source, whether or not
        // they are kept, and starts at 0 for each helper.
        TEST_F(IteratorHelperTest, MapAndFilterCountEveryValueRead)
        {
            auto log = std::make_shared<IteratorLog>();
            std::vector<double> indexes;
            const Value mapped = Method(Over({N(5), N(6)}, log), "map", {Fn([&](const CallContext& c) {
                                            indexes.push_back(c.Argument(1)->AsNumber());
                                            return N(c.Argument(0)->AsNumber() * 2);
                                        })});
            EXPECT_EQ(Drain(mapped), (std::vector<std::string>{"10", "12"}));
            // The remainders are 1, 0, 1, 0, so 2 and 4 are kept. The predicate still gets indexes
            // 0 to 3, not 0 and 1.
            const Value filtered = Method(Over({N(1), N(2), N(3), N(4)}, log), "filter", {Fn([&](const CallContext& c) {
                                              indexes.push_back(c.Argument(1)->AsNumber());
                                              return Value::Boolean(std::fmod(c.Argument(0)->AsNumber(), 2) == 0);
                                          })});
            EXPECT_EQ(Drain(filtered), (std::vector<std::string>{"2", "4"}));
            // The first two entries come from map, the other four from filter, which shares the
            // list but not the count.
            EXPECT_EQ(indexes, (std::vector<double>{0, 1, 0, 1, 2, 3}));

            // Not callable: this iterator is closed first.
            log = std::make_shared<IteratorLog>();
            const Value source = Over({}, log);
            // The error comes from map itself, before a next is asked for, and the source is
            // closed although nothing was read from it.
            EXPECT_EQ(ErrorOf([&] { Method(source, "map", {N(1)}); }), "TypeError: 1 is not a function");
            EXPECT_EQ(log->returns, 1);
            // No mapper is passed either. The text about the receiver shows that the receiver is
            // checked before the callback.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, Read(IteratorPrototype(), "map"), N(1), nullptr, 0); }),
                      "TypeError: Iterator.prototype.map called on non-object");
        }

        TEST_F(IteratorHelperTest, AThrowingMapperClosesAndCompletesTheHelper)
        {
            auto log = std::make_shared<IteratorLog>();
            // The return type has to be written out: the body only throws, so without it the
            // lambda would be deduced to return void and would not fit a native function.
            const Value helper = Method(Over({N(1), N(2)}, log), "map", {Fn([](const CallContext& c) -> Value {
                                            c.runtime->ThrowTypeError(core::StringView("mapper"));
                                        })});
            EXPECT_EQ(ErrorOf([&] { Method(helper, "next"); }), "TypeError: mapper");
            EXPECT_EQ(log->returns, 1);
            // One value has been read by now and one is left in the source, so a helper that
            // pulled again would raise this count.
            const int nexts = log->nexts;
            // After the failure the helper is finished: it answers done from its own state and
            // leaves the source alone.
            EXPECT_TRUE(ToBoolean(Read(AsObject(Method(helper, "next")), "done")));
            EXPECT_EQ(log->nexts, nexts);

            // Re-entry from the mapper.
            Value reentrant;
            // The mapper captures the variable by reference, because the helper it must call is
            // assigned only after the mapper has been made. The outer next runs the mapper, whose
            // inner next finds the helper still running; that error passes out through the outer
            // call.
            reentrant = Method(Over({N(1)}, std::make_shared<IteratorLog>()), "map", {Fn([&](const CallContext&) {
                                   return Method(reentrant, "next");
                               })});
            EXPECT_EQ(ErrorOf([&] { Method(reentrant, "next"); }), "TypeError: Generator is already running");
            reentrant = Value();  // the helper and its mapper refer to each other
        }

        TEST_F(IteratorHelperTest, TakeAndDropLimits)
        {
            struct Case
            {
                Value limit;
                std::string error;  // empty: accepted
            };
            // The limit is cut to an integer before it is judged: -0.5 becomes zero and passes, -1
            // does not. Among finite limits 9007199254740991, which is 2^53 - 1, passes and the
            // next integer fails, while Infinity is let through. The string abc converts to NaN
            // and fails as NaN does, though the message shows the original value.
            const Case cases[] = {
                {N(9007199254740991.0), ""},
                {N(INFINITY), ""},
                {N(-0.5), ""},
                {N(9007199254740992.0), "RangeError: 9007199254740992 must be a number that is not negative"},
                {N(1e300), "RangeError: 1e+300 must be a number that is not negative"},
                {N(NAN), "RangeError: NaN must be a number that is not negative"},
                {N(-1), "RangeError: -1 must be a number that is not negative"},
                {Str("abc"), "RangeError: abc must be a number that is not negative"},
            };
            for (const Case& c : cases)
            {
                // A new log for each case, so the count below can only be 0 or 1 closings of this
                // one source.
                auto log = std::make_shared<IteratorLog>();
                EXPECT_EQ(ErrorOf([&] { Method(Over({}, log), "take", {c.limit}); }), c.error);
                // A refused limit closes the receiver; an accepted one leaves it open, since
                // nothing has been pulled yet.
                EXPECT_EQ(log->returns, c.error.empty() ? 0 : 1);
            }

            auto log = std::make_shared<IteratorLog>();
            // A limit of zero ends at the first next by closing the source without reading it,
            // hence one return and no next.
            const Value none = Method(Over({N(1)}, log), "take", {N(0)});
            EXPECT_TRUE(Drain(none).empty());
            EXPECT_EQ(log->returns, 1);
            EXPECT_EQ(log->nexts, 0);
            const Value all = Method(Over({N(1), N(2)}, log), "take", {N(INFINITY)});
            EXPECT_EQ(Drain(all), (std::vector<std::string>{"1", "2"}));
            // Two values have been taken, yet an infinite limit is still infinite afterwards. The
            // cast relies on take having returned a helper object.
            EXPECT_EQ(static_cast<IteratorHelperObject*>(all.AsCell())->Counter(), INFINITY);
            EXPECT_EQ(Drain(Method(Over({N(1), N(2), N(3)}, log), "take", {N(2)})), (std::vector<std::string>{"1", "2"}));

            log = std::make_shared<IteratorLog>();
            EXPECT_TRUE(Drain(Method(Over({N(1), N(2), N(3)}, log), "drop", {N(INFINITY)})).empty());
            // A single next on the helper reads all three values and then the end, four calls,
            // before it can answer done.
            EXPECT_EQ(log->nexts, 4);
            EXPECT_EQ(Drain(Method(Over({N(1), N(2), N(3)}, log), "drop", {N(1)})), (std::vector<std::string>{"2", "3"}));
        }

        TEST_F(IteratorHelperTest, FlatMapFlattensOneLevelAndClosesBothOnReturn)
        {
            auto outer = std::make_shared<IteratorLog>();
            const Value flattened = Method(Over({N(1), N(2)}, outer), "flatMap", {Fn([&](const CallContext& c) {
                                               // Each value becomes an array of itself and x, whose
                                               // elements are yielded before the outer source is
                                               // asked for its next value.
                                               return ArrayOf({*c.Argument(0), Str("x")});
                                           })});
            EXPECT_EQ(Drain(flattened), (std::vector<std::string>{"1", "x", "2", "x"}));

            outer = std::make_shared<IteratorLog>();
            const Value strings = Method(Over({N(1)}, outer), "flatMap", {Fn([&](const CallContext&) { return Str("abc"); })});
            // A mapper that returns a string is refused rather than spread into letters, unlike
            // the string given to Iterator.from, and the outer source is closed.
            EXPECT_EQ(ErrorOf([&] { Method(strings, "next"); }), "TypeError: abc is not an object");
            EXPECT_EQ(outer->returns, 1);

            // Suspended inside an inner iterator: return() closes it, then the outer one.
            outer = std::make_shared<IteratorLog>();
            auto inner = std::make_shared<IteratorLog>();
            const Value nested = Method(Over({N(1)}, outer), "flatMap", {Fn([&](const CallContext&) {
                                            return Over({N(7), N(8)}, inner);
                                        })});
            // This opens the inner iterator and yields 7, so the helper now rests with 8 unread
            // inside and the outer source still open.
            Method(nested, "next");
            Method(nested, "return");
            EXPECT_EQ(inner->returns, 1);
            EXPECT_EQ(outer->returns, 1);
            // The helper is already finished, so a second return closes nothing again.
            Method(nested, "return");
            EXPECT_EQ(outer->returns, 1);

            // A fresh helper's return closes only the underlying iterator, once.
            outer = std::make_shared<IteratorLog>();
            const Value fresh = Method(Over({N(1)}, outer), "map", {Fn([](const CallContext&) { return N(0); })});
            // The helper has not started, so the mapper never runs, but the source is closed all
            // the same.
            Method(fresh, "return");
            Method(fresh, "return");
            EXPECT_EQ(outer->returns, 1);
        }

        TEST_F(IteratorHelperTest, ConsumingMethods)
        {
            auto log = std::make_shared<IteratorLog>();
            std::vector<std::string> calls;
            // Records accumulator+value@index. An accumulator that is not a number gives 0, so the
            // undefined start below still leads to a number in the following call.
            const Value sum = Fn([&](const CallContext& c) {
                calls.push_back(Describe(*c.Argument(0)) + "+" + Describe(*c.Argument(1)) + "@" + Describe(*c.Argument(2)));
                return N(c.Argument(0)->IsNumber() ? c.Argument(0)->AsNumber() + c.Argument(1)->AsNumber() : 0);
            });
            // With one value and no initial one, the value becomes the result and the reducer is
            // never called.
            EXPECT_EQ(Method(Over({N(4)}, log), "reduce", {sum}).AsNumber(), 4);
            EXPECT_TRUE(calls.empty());
            // An undefined passed on purpose counts as an initial value: the reducer starts at
            // index 0 with undefined and 1, returns 0, then adds 2. Left out, as in the call
            // after, the first value is the start and the only call is 1+2 at index 1.
            Method(Over({N(1), N(2)}, log), "reduce", {sum, Value()});
            Method(Over({N(1), N(2)}, log), "reduce", {sum});
            EXPECT_EQ(calls, (std::vector<std::string>{"undefined+1@0", "0+2@1", "1+2@1"}));
            EXPECT_EQ(ErrorOf([&] { Method(Over({}, log), "reduce", {sum}); }),
                      "TypeError: Reduce of empty iterator with no initial value");

            const Value array = Method(Over({N(1), Str("a")}, log), "toArray");
            EXPECT_EQ(Describe(array), "[ 1, 'a' ]");

            std::vector<double> seen;
            Method(Over({N(3), N(4)}, log), "forEach", {Fn([&](const CallContext& c) {
                       seen.push_back(c.Argument(1)->AsNumber());
                       return Value();
                   })});
            EXPECT_EQ(seen, (std::vector<double>{0, 1}));

            int predicateCalls = 0;
            const Value isTwo = Fn([&](const CallContext& c) {
                ++predicateCalls;
                return Value::Boolean(c.Argument(0)->AsNumber() == 2);
            });
            // Fresh log: from here on the closings are counted across the calls below, 1, 2 and
            // finally 3.
            log = std::make_shared<IteratorLog>();
            // The answer is known at the second value, so 3 is never tested and the source is
            // closed early.
            EXPECT_TRUE(Method(Over({N(1), N(2), N(3)}, log), "some", {isTwo}).AsBoolean());
            EXPECT_EQ(predicateCalls, 2);
            EXPECT_EQ(log->returns, 1);
            EXPECT_EQ(Method(Over({N(1), N(2)}, log), "find", {isTwo}).AsNumber(), 2);
            EXPECT_EQ(log->returns, 2);
            // Over no values every is true and find gives undefined. Both sources ended by
            // themselves, so neither adds a closing.
            EXPECT_TRUE(Method(Over({}, log), "every", {isTwo}).AsBoolean());
            EXPECT_TRUE(Method(Over({}, log), "find", {isTwo}).IsUndefined());
            // 2 passes and 5 fails, which settles the answer and closes the source for the third
            // time.
            EXPECT_FALSE(Method(Over({N(2), N(5)}, log), "every", {isTwo}).AsBoolean());
            EXPECT_EQ(log->returns, 3);
        }

        // constructor is an accessor on the iterator prototype. Writing it through an heir must
        // make an own property there and leave the prototype as it was.
        TEST_F(IteratorHelperTest, AccessorsThatWriteToTheReceiver)
        {
            CellRef heir(Object::New(&runtime, IteratorPrototype()));
            const Value constructorValue = Read(heir.As<Object>(), "constructor");
            EXPECT_EQ(constructorValue.AsCell(), Intrinsic(IntrinsicSlot::Iterator));
            // The receiver is passed on its own because the setter is found on the prototype but
            // has to write to the heir.
            EXPECT_TRUE(heir.As<Object>()->Set(Key("constructor").Get(), N(1), Value::FromCell(heir.Get())));
            EXPECT_EQ(Own(heir.As<Object>(), "constructor").AttributeBits(), PropertyAttribute::Default);

            // The setter is taken out of the descriptor so that it can be called on receivers that
            // an ordinary assignment would not give it.
            PropertyDescriptor accessor = Own(IteratorPrototype(), "constructor");
            const Value prototypeValue = Value::FromCell(IteratorPrototype());
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, accessor.setter, prototypeValue, std::initializer_list<Value>{N(1)}.begin(), 1); }),
                      "TypeError: Cannot assign to read only property of Iterator.prototype");
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, accessor.setter, N(1), nullptr, 0); }),
                      "TypeError: Iterator.prototype's setters take an object");

            Value tag;
            heir.As<Object>()->Get(tag, runtime.WellKnownName(WellKnown::SymbolToStringTag));
            EXPECT_EQ(Text(tag), "Iterator");
            // The helper prototype answers with its own tag in place of the inherited one.
            Intrinsic(IntrinsicSlot::IteratorHelperPrototype)->Get(tag, runtime.WellKnownName(WellKnown::SymbolToStringTag));
            EXPECT_EQ(Text(tag), "Iterator Helper");
        }
    }
    }
}
