/*
 * Drives the Map, Set, WeakMap and WeakSet builtins from C++ much as a script would, and checks
 * results, visit order and exact error texts. The fixture installs the iterator and collection
 * builtins before each test body; its helpers build argument values, call prototype methods by
 * name and turn whatever an iterable yields into display texts. Results are mostly compared as
 * those texts, while identity checks compare cell pointers and a few checks look straight into the
 * CollectionObject. Several tests overwrite prototype methods or mutate a collection from inside a
 * callback, so the order of statements within a test matters.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace javascript
{
    namespace map_set_tests
    {
    namespace
    {
        class MapSetTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            // Both steps are needed by nearly all the tests: the constructors consume iterables,
            // and methods such as entries and keys hand out iterators. Being in the constructor,
            // they run anew for each test's own fixture object.
            MapSetTest()
            {
                runtime.SetUpIterators();
                runtime.SetUpCollections();
            }

            // The temporary handle from Function lives until the return expression ends, so the
            // Value is formed while the cell is still held.
            Value Fn(Native body) { return Value::FromCell(Function(std::move(body)).Get()); }
            // The cast is unchecked: the caller must already know that the value holds an Object
            // and not a string, symbol or number.
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
            Value Str(const char* text) { return Value(runtime.NewString(core::StringView(text))); }
            static Value N(double x) { return Value::Number(x); }
            // Strings come out bare at the top level but quoted inside a container: the key a
            // reads as "a", while its entry reads as "[ 'a', 1 ]". Expected texts have to follow
            // that difference.
            std::string Describe(const Value& value) { return DescribeValue(&runtime, value).Data(); }
            Value ArrayOf(std::initializer_list<Value> values)
            {
                // Elements are pushed in list order, and nested calls give the [key, value] pairs
                // that the Map constructor reads, as in ArrayOf({ArrayOf({N(1), N(10)})}).
                CellRef array = runtime.NewArray();
                for (const Value& v : values)
                    array.As<ArrayObject>()->Push(v);
                return Value::FromCell(array.Get());
            }
            Value New(const char* constructor, std::initializer_list<Value> arguments = {})
            {
                // The argument list's backing array lives until the caller's full expression ends,
                // so the raw pointer stays valid for the whole Construct call.
                return Construct(&runtime, Global(constructor), arguments.begin(), arguments.size());
            }
            Object* Prototype(const char* constructor) { return AsObject(Read(AsObject(Global(constructor)), "prototype")); }
            // receiver.name(arguments...) through the family's prototype.
            Value Use(const Value& receiver, const char* family, const char* name, std::initializer_list<Value> arguments = {})
            {
                // The method is looked up on the named family and not on the receiver, so Use(set,
                // "Map", "get") runs Map.prototype.get against a Set. The receiver checks depend
                // on this.
                return Invoke(receiver, Prototype(family), name, arguments);
            }
            // What an iterable yields, as display texts.
            std::vector<std::string> Collect(const Value& iterable)
            {
                // The iterable is drained completely before any text is made. An iterator passed
                // here is therefore used up afterwards, which the iterator test relies on.
                ValueArray values;
                IterableToList(&runtime, iterable, values);
                std::vector<std::string> texts;
                for (const Value& v : values)
                    texts.push_back(Describe(v));
                return texts;
            }
            Value SetOf(std::initializer_list<Value> values) { return New("Set", {ArrayOf(values)}); }
            // A set-like of the given size whose has and keys report to the logs.
            Value SetLike(const Value& size, std::vector<Value> keys, std::function<bool(const Value&)> has,
                          int* hasCalls = nullptr, int* returns = nullptr)
            {
                // The claimed size, the answers of has and the keys yielded are independent of
                // each other. A test can claim size 0 and still yield two keys, which steers which
                // side a Set method walks and shows which source it used. The optional counters
                // belong to the caller and must outlive every use of the object, because the
                // closures keep plain pointers to them.
                CellRef object = NewObject();
                Put(object.As<Object>(), "size", size);
                Put(object.As<Object>(), "has", Fn([has, hasCalls](const CallContext& context) {
                        if (hasCalls != nullptr)
                            ++*hasCalls;
                        return Value::Boolean(has(*context.Argument(0)));
                    }));
                // Each call of keys makes a new iterator with its own position, so one set-like
                // can be walked more than once.
                Put(object.As<Object>(), "keys", Fn([this, keys, returns](const CallContext&) {
                        CellRef iterator = NewObject();
                        // The position is shared, not a local, because next runs after this call
                        // has returned and copies of the closure must advance the same counter.
                        auto position = std::make_shared<size_t>(0);
                        Put(iterator.As<Object>(), "next", Fn([this, keys, position](const CallContext&) {
                                // At the end the position no longer moves, so further calls keep
                                // reporting done.
                                if (*position >= keys.size())
                                    return Value(CreateIterResultObject(&runtime, Value(), true));
                                return Value(CreateIterResultObject(&runtime, keys[(*position)++], false));
                            }));
                        // Without a counter the iterator has no return method at all, so closing
                        // it early finds nothing to call.
                        if (returns != nullptr)
                            Put(iterator.As<Object>(), "return", Fn([this, returns](const CallContext&) {
                                    ++*returns;
                                    // The result has to be an object: closing an iterator after a
                                    // normal early exit throws a TypeError if return gives a
                                    // primitive.
                                    return Value::FromCell(NewObject().Get());
                                }));
                        return Value::FromCell(iterator.Get());
                    }));
                return Value::FromCell(object.Get());
            }
        };

        TEST_F(MapSetTest, ConstructorsAndTheirChecks)
        {
            // A plain Call carries no new target, which is what sets it apart from the Construct
            // used by New.
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, Global("Map"), Value(), nullptr, 0); }),
                      "TypeError: Constructor Map requires 'new'");
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, Global("WeakSet"), Value(), nullptr, 0); }),
                      "TypeError: Constructor WeakSet requires 'new'");
            const Value map = New("Map", {ArrayOf({ArrayOf({N(-0.0), N(1)}), ArrayOf({Str("a"), N(2)})})});
            EXPECT_EQ(Collect(Use(map, "Map", "keys")), (std::vector<std::string>{"0", "a"}));
            // The texts above show what the iterator hands out; this looks at the stored key
            // itself, which must already be +0 although -0 was passed in.
            EXPECT_FALSE(std::signbit(static_cast<CollectionObject*>(map.AsCell())->EntryAt(0).key.AsNumber()));

            // A replaced set is read once, even for an empty iterable, but not without one.
            Put(Prototype("Map"), "set", N(1));
            // There is no element to add here, so the error can only come from checking the adder
            // before the walk begins.
            EXPECT_EQ(ErrorOf([&] { New("Map", {ArrayOf({})}); }),
                      "TypeError: 'set' returned for property 'set' of object is not a function");
            // ErrorOf gives an empty text when nothing is thrown. With null or no argument the
            // constructor never gets to the adder, so the number left in its place goes unnoticed.
            EXPECT_EQ(ErrorOf([&] { New("Map", {Value::Null()}); }), "");
            EXPECT_EQ(ErrorOf([&] { New("Map"); }), "");

            // An adder that throws closes the iterable's iterator.
            int calls = 0;
            Put(Prototype("Set"), "add", Fn([&](const CallContext& context) -> Value {
                    if (++calls == 2)
                        context.runtime->ThrowRangeError(core::StringView("no more"));
                    return Value();
                }));
            // The second call throws, so the element 3 is never offered and the count stays at 2.
            // The adder's own error must reach the caller unchanged.
            EXPECT_EQ(ErrorOf([&] { New("Set", {ArrayOf({N(1), N(2), N(3)})}); }), "RangeError: no more");
            EXPECT_EQ(calls, 2);
        }

        TEST_F(MapSetTest, MethodsCheckTheirReceiverKind)
        {
            const Value set = New("Set");
            // The one entry makes the set print as Set(1) { 'x' }, the receiver text expected in
            // the errors below.
            Use(set, "Set", "add", {Str("x")});
            // The message shows the receiver with its size and entries.
            struct Case
            {
                const char* family;
                const char* method;
                std::string error;
            };
            const Case cases[] = {
                {"Map", "get", "TypeError: Method Map.prototype.get called on incompatible receiver Set(1) { 'x' }"},
                {"Map", "forEach", "TypeError: Method Map.prototype.forEach called on incompatible receiver Set(1) { 'x' }"},
                {"WeakMap", "get", "TypeError: Method WeakMap.prototype.get called on incompatible receiver Set(1) { 'x' }"},
                {"Set", "union", "TypeError: Method Set.prototype.union called on incompatible receiver 1"},
            };
            for (const Case& c : cases)
            {
                // A Set is a valid receiver for Set.prototype.union, so that row needs a number
                // instead; the other rows belong to map families and are given the Set.
                const Value receiver = std::string(c.method) == "union" ? N(1) : set;
                EXPECT_EQ(ErrorOf([&] { Use(receiver, c.family, c.method, {N(1)}); }), c.error);
            }
            // size is an accessor. Reading it from the prototype would run the getter with the
            // prototype as receiver, so the getter is taken from the descriptor and called on the
            // set directly.
            PropertyDescriptor size = Own(Prototype("Map"), "size");
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, size.getter, set, nullptr, 0); }),
                      "TypeError: Method get Map.prototype.size called on incompatible receiver Set(1) { 'x' }");

            const Value setIterator = Use(set, "Set", "values");
            // The next function of map iterators is fetched as an intrinsic and called on a set
            // iterator: the two kinds of iterator must not be interchangeable, even though both
            // step through a collection.
            const Value mapNext = Value::FromCell(GetRealm()->Intrinsic(IntrinsicSlot::MapIteratorNext));
            EXPECT_EQ(ErrorOf([&] { Call(&runtime, mapNext, setIterator, nullptr, 0); }),
                      "TypeError: %MapIteratorPrototype%.next called on incompatible receiver " + Describe(setIterator));
        }

        TEST_F(MapSetTest, MapMethodsAndTheirFastEntries)
        {
            const Value map = New("Map");
            // set returns the map itself, so the cells are compared for identity.
            EXPECT_EQ(Use(map, "Map", "set", {Str("k"), N(1)}).AsCell(), map.AsCell());
            // NaN is not equal to itself under ==, yet as a key it must be found again. The lookup
            // of NaN below returns 2 only if keys are compared the way Map requires.
            Use(map, "Map", "set", {N(NAN), N(2)});
            EXPECT_EQ(Use(map, "Map", "get", {Str("k")}).AsNumber(), 1);
            EXPECT_EQ(Use(map, "Map", "get", {N(NAN)}).AsNumber(), 2);
            EXPECT_TRUE(Use(map, "Map", "get", {Str("missing")}).IsUndefined());
            EXPECT_TRUE(Use(map, "Map", "delete", {Str("k")}).AsBoolean());
            EXPECT_FALSE(Use(map, "Map", "delete", {Str("k")}).AsBoolean());
            // The deleted k no longer counts, so the NaN entry is the one left.
            EXPECT_EQ(Call(&runtime, Own(Prototype("Map"), "size").getter, map, nullptr, 0).AsNumber(), 1);

            // The fast entry reports by its return value whether it served the call, and puts the
            // result in the last argument. On a receiver of the wrong kind it returns false, where
            // the general entry throws a TypeError.
            NativeFunction* get = AsObject(Read(Prototype("Map"), "get"))->AsNativeFunction();
            ASSERT_NE(get->FastCallback(), nullptr);
            const Value key = N(NAN);
            Value out;
            EXPECT_TRUE(get->FastCallback()(&runtime, map, &key, 1, out));
            EXPECT_EQ(out.AsNumber(), 2);
            EXPECT_FALSE(get->FastCallback()(&runtime, New("Set"), &key, 1, out));
            NativeFunction* has = AsObject(Read(Prototype("Set"), "has"))->AsNativeFunction();
            // The temporary list's array lives until the end of the full expression, so the
            // pointer from begin() is valid during the call.
            EXPECT_TRUE(has->FastCallback()(&runtime, SetOf({N(3)}), std::initializer_list<Value>{N(3)}.begin(), 1, out));
            EXPECT_TRUE(out.AsBoolean());

            Use(map, "Map", "clear");
            EXPECT_TRUE(Collect(map).empty());
        }

        TEST_F(MapSetTest, GetOrInsertAndGetOrInsertComputed)
        {
            const Value map = New("Map");
            EXPECT_EQ(Use(map, "Map", "getOrInsert", {Str("a"), N(1)}).AsNumber(), 1);
            // The key already exists, so the stored 1 comes back and the 2 is dropped.
            EXPECT_EQ(Use(map, "Map", "getOrInsert", {Str("a"), N(2)}).AsNumber(), 1);

            int calls = 0;
            // Counts its runs to show that a key already present never reaches the callback.
            const Value never = Fn([&](const CallContext&) {
                ++calls;
                return N(0);
            });
            EXPECT_EQ(Use(map, "Map", "getOrInsertComputed", {Str("a"), never}).AsNumber(), 1);
            EXPECT_EQ(calls, 0);

            // The callback inserts the key itself: its result lands in that entry.
            const Value inserting = Fn([&](const CallContext& context) {
                Use(map, "Map", "set", {*context.Argument(0), N(1)});
                Use(map, "Map", "set", {Str("after"), N(9)});
                return N(2);
            });
            EXPECT_EQ(Use(map, "Map", "getOrInsertComputed", {Str("b"), inserting}).AsNumber(), 2);
            // The callback stores b as 1, adds after, then returns 2. That 2 overwrites the value
            // in the entry that b already has, so b stays ahead of after. Deleting and adding
            // again, or appending a second entry, would change the order or the number of entries.
            EXPECT_EQ(Collect(map), (std::vector<std::string>{"[ 'a', 1 ]", "[ 'b', 2 ]", "[ 'after', 9 ]"}));

            // Starts as true so that the check below also fails if the callback never runs. The
            // key is normalised before the callback sees it, so -0 arrives as +0.
            bool negativeZero = true;
            Use(map, "Map", "getOrInsertComputed", {N(-0.0), Fn([&](const CallContext& context) {
                    negativeZero = std::signbit(context.Argument(0)->AsNumber());
                    return N(0);
                })});
            EXPECT_FALSE(negativeZero);
            EXPECT_EQ(ErrorOf([&] { Use(map, "Map", "getOrInsertComputed", {Str("z"), N(5)}); }),
                      "TypeError: 5 is not a function");
        }

        TEST_F(MapSetTest, ForEachSeesAdditionsAndSkipsDeletions)
        {
            const Value map = New("Map", {ArrayOf({ArrayOf({N(1), N(10)}), ArrayOf({N(2), N(20)}), ArrayOf({N(3), N(30)})})});
            std::vector<std::string> seen;
            // The callback receives value, key and map in that order. Visiting 1=10 deletes 2 and
            // 1, then adds 1 again as 11 and adds 4. Entry 2 is gone before its turn, 3 follows,
            // and the re-added 1 is a new entry at the end, so it is visited a second time, before
            // 4. Its value is now 11, so the branch does not run again.
            Use(map, "Map", "forEach", {Fn([&](const CallContext& context) {
                    seen.push_back(Describe(*context.Argument(1)) + "=" + Describe(*context.Argument(0)));
                    if (context.Argument(0)->AsNumber() == 10)
                    {
                        Use(map, "Map", "delete", {N(2)});
                        Use(map, "Map", "delete", {N(1)});
                        Use(map, "Map", "set", {N(1), N(11)});
                        Use(map, "Map", "set", {N(4), N(40)});
                    }
                    EXPECT_EQ(context.Argument(2)->AsCell(), map.AsCell());
                    return Value();
                })});
            EXPECT_EQ(seen, (std::vector<std::string>{"1=10", "3=30", "1=11", "4=40"}));

            // Clearing ends the walk unless entries come after it.
            const Value set = SetOf({N(1), N(2), N(3)});
            seen.clear();
            // At 1 the clear drops 2 and 3 and then 5 is added. The walk must go on to 5, neither
            // stopping at the clear nor skipping 5 because of its old position.
            Use(set, "Set", "forEach", {Fn([&](const CallContext& context) {
                    seen.push_back(Describe(*context.Argument(0)));
                    if (context.Argument(0)->AsNumber() == 1)
                    {
                        Use(set, "Set", "clear");
                        Use(set, "Set", "add", {N(5)});
                    }
                    return Value();
                })});
            EXPECT_EQ(seen, (std::vector<std::string>{"1", "5"}));
            EXPECT_EQ(ErrorOf([&] { Use(set, "Set", "forEach", {N(1)}); }), "TypeError: 1 is not a function");
        }

        TEST_F(MapSetTest, IteratorsAndTheirIdentities)
        {
            Object* setPrototype = Prototype("Set");
            Value setIterator;
            // The iterator method is stored under a symbol, so it is fetched with Get and the
            // well-known name; the Read helper is used here with text names.
            setPrototype->Get(setIterator, runtime.WellKnownName(WellKnown::SymbolIterator));
            // On Set.prototype the properties keys, values and Symbol.iterator must hold one and
            // the same function, not three equal ones. On Map.prototype the default iterator is
            // entries.
            EXPECT_EQ(Read(setPrototype, "keys").AsCell(), Read(setPrototype, "values").AsCell());
            EXPECT_EQ(setIterator.AsCell(), Read(setPrototype, "values").AsCell());
            Value mapIterator;
            Prototype("Map")->Get(mapIterator, runtime.WellKnownName(WellKnown::SymbolIterator));
            EXPECT_EQ(mapIterator.AsCell(), Read(Prototype("Map"), "entries").AsCell());

            // Made before any entry exists, it still yields them; once done, it stays done.
            const Value set = New("Set");
            const Value iterator = Use(set, "Set", "entries");
            Use(set, "Set", "add", {N(-0.0)});
            Use(set, "Set", "add", {Str("x")});
            // Set entries pair each value with itself, and the -0 added above was stored as 0,
            // hence [ 0, 0 ].
            EXPECT_EQ(Collect(iterator), (std::vector<std::string>{"[ 0, 0 ]", "[ 'x', 'x' ]"}));
            // A running iterator would pick up this late addition; one that has already reported
            // done must not.
            Use(set, "Set", "add", {N(7)});
            EXPECT_TRUE(Collect(iterator).empty());

            // String keys are listed in the order they were created, with symbols after them, so
            // this pins the order of installation. Adding or moving a method on Set.prototype
            // means updating the list.
            EXPECT_EQ(OwnKeys(Prototype("Set")),
                      (std::vector<std::string>{"constructor", "add", "has", "delete", "clear", "forEach", "union",
                                                "intersection", "difference", "symmetricDifference", "isSubsetOf",
                                                "isSupersetOf", "isDisjointFrom", "size", "entries", "values", "keys",
                                                "Symbol(Symbol.toStringTag)", "Symbol(Symbol.iterator)"}));
        }

        TEST_F(MapSetTest, SetMethodsCombineWithSetLikes)
        {
            // Stands in for has wherever its answer is not the point of the check.
            const auto yes = [](const Value&) { return true; };
            const Value twelve = SetOf({N(1), N(2)});
            // The set-like claims size 1 but yields two keys and both are taken, so union follows
            // keys and not size. The -0 it yields is stored as 0.
            EXPECT_EQ(Collect(Use(twelve, "Set", "union", {SetLike(N(1), {N(3), N(-0.0)}, yes)})),
                      (std::vector<std::string>{"1", "2", "3", "0"}));

            struct SizeCase
            {
                Value size;
                std::string error;
            };
            // The size goes through number conversion: undefined becomes NaN and is refused, -1 is
            // refused as negative, while 2.7 and the text 3 are accepted.
            const SizeCase sizes[] = {
                {Value(), "TypeError: The size of a set-like object has to be a number"},
                {N(-1), "RangeError: The size of a set-like object cannot be negative"},
                {N(2.7), ""},
                {Str("3"), ""},
            };
            for (const SizeCase& c : sizes)
                EXPECT_EQ(ErrorOf([&] { Use(twelve, "Set", "union", {SetLike(c.size, {}, yes)}); }), c.error);
            EXPECT_EQ(ErrorOf([&] { Use(twelve, "Set", "union", {N(1)}); }), "TypeError: 1 is not an object");

            // intersection walks this set when the other is at least as large.
            int hasCalls = 0;
            // An infinite size is accepted and exceeds 2, so this set is walked and has is asked
            // about 1 and 2. The keys list is empty, so the 2 in the result can come only from
            // has.
            const Value even = SetLike(N(INFINITY), {}, [](const Value& v) { return v.AsNumber() == 2; }, &hasCalls);
            EXPECT_EQ(Collect(Use(twelve, "Set", "intersection", {even})), (std::vector<std::string>{"2"}));
            EXPECT_EQ(hasCalls, 2);
            hasCalls = 0;
            // Size 0 is smaller than 2, so the other side's keys are walked instead. Of 2 and 9
            // this set holds only 2, and has must not be consulted at all.
            EXPECT_EQ(Collect(Use(twelve, "Set", "intersection", {SetLike(N(0), {N(2), N(9)}, yes, &hasCalls)})),
                      (std::vector<std::string>{"2"}));
            EXPECT_EQ(hasCalls, 0);

            // difference walks the result, so has() changing this set does no harm.
            const Value four = SetOf({N(1), N(2), N(3), N(4)});
            // Asked about 1, has deletes 2 from the original set; asked about 2, it deletes 3, and
            // so on. A walk over the original would miss 2, but the separate result still holds 1
            // to 4. It loses 1 and 3, for which has says true, and keeps 2 and 4.
            const Value deleting = SetLike(N(10), {}, [&](const Value& v) {
                Use(four, "Set", "delete", {N(v.AsNumber() + 1)});
                return v.AsNumber() == 1 || v.AsNumber() == 3;
            });
            EXPECT_EQ(Collect(Use(four, "Set", "difference", {deleting})), (std::vector<std::string>{"2", "4"}));

            // Each key is judged by membership in this set and not in the result so far. 2 is
            // removed, 3 is added, the second 3 changes nothing, and the second 2 stays out.
            // Toggling against the result would drop 3 and bring 2 back, giving 1 and 2.
            EXPECT_EQ(Collect(Use(twelve, "Set", "symmetricDifference", {SetLike(N(4), {N(2), N(3), N(3), N(2)}, yes)})),
                      (std::vector<std::string>{"1", "3"}));

            hasCalls = 0;
            // A set of two cannot fit into one of size 1, so the answer is false before has is
            // asked anything.
            EXPECT_FALSE(Use(twelve, "Set", "isSubsetOf", {SetLike(N(1), {}, yes, &hasCalls)}).AsBoolean());
            EXPECT_EQ(hasCalls, 0);
            EXPECT_TRUE(Use(twelve, "Set", "isSubsetOf", {SetLike(N(5), {}, yes)}).AsBoolean());

            int returns = 0;
            // The sizes allow a superset, so keys is walked: 1 is found, 5 is not, and the walk
            // stops with 2 not yet drawn. Leaving early must call return once.
            EXPECT_FALSE(Use(twelve, "Set", "isSupersetOf", {SetLike(N(2), {N(1), N(5), N(2)}, yes, nullptr, &returns)})
                             .AsBoolean());
            EXPECT_EQ(returns, 1);
            returns = 0;
            // This walk runs until next reports done, so the iterator must not be closed as well.
            EXPECT_TRUE(Use(twelve, "Set", "isSupersetOf", {SetLike(N(2), {N(1), N(2)}, yes, nullptr, &returns)})
                            .AsBoolean());
            EXPECT_EQ(returns, 0);
            // Size 1 is below 2, so keys is walked, and the shared 2 ends it early with one more
            // close.
            EXPECT_FALSE(Use(twelve, "Set", "isDisjointFrom", {SetLike(N(1), {N(2)}, yes, nullptr, &returns)}).AsBoolean());
            EXPECT_EQ(returns, 1);
            EXPECT_TRUE(Use(twelve, "Set", "isDisjointFrom", {SetLike(N(5), {}, [](const Value&) { return false; })})
                            .AsBoolean());
        }

        TEST_F(MapSetTest, WeakCollectionsTakeOnlyWhatCanBeHeldWeakly)
        {
            const Value weakMap = New("WeakMap");
            EXPECT_EQ(ErrorOf([&] { Use(weakMap, "WeakMap", "set", {N(1), N(2)}); }),
                      "TypeError: Invalid value used as weak map key: 1");
            // Only inserting refuses a key that cannot be held weakly. Lookup, test and deletion
            // answer as for an absent key instead of throwing.
            EXPECT_TRUE(Use(weakMap, "WeakMap", "get", {N(1)}).IsUndefined());
            EXPECT_FALSE(Use(weakMap, "WeakMap", "has", {Str("a")}).AsBoolean());
            EXPECT_FALSE(Use(weakMap, "WeakMap", "delete", {Str("a")}).AsBoolean());

            // A symbol from the registry can be fetched again by its text at any time, so it never
            // counts as dead and is refused as a weak key. The unregistered symbol below has the
            // same text but is accepted.
            const Value registered(runtime.SymbolFor(Key("x").Get()));
            const Value unique(PrimitiveString::NewSymbol(u"x", 1, true));
            EXPECT_EQ(ErrorOf([&] { Use(weakMap, "WeakMap", "set", {registered, N(1)}); }),
                      "TypeError: Invalid value used as weak map key: " + Describe(registered));
            Use(weakMap, "WeakMap", "set", {unique, N(3)});
            EXPECT_EQ(Use(weakMap, "WeakMap", "get", {unique}).AsNumber(), 3);

            // Both arguments are unfit here, and the key is the one reported. With a valid key, as
            // in the next check, the callback is. Together they fix the order of the two tests.
            EXPECT_EQ(ErrorOf([&] { Use(weakMap, "WeakMap", "getOrInsertComputed", {N(1), N(5)}); }),
                      "TypeError: Invalid value used as weak map key: 1");
            CellRef key = NewObject();
            EXPECT_EQ(ErrorOf([&] { Use(weakMap, "WeakMap", "getOrInsertComputed", {Value::FromCell(key.Get()), N(5)}); }),
                      "TypeError: 5 is not a function");
            // Getting 4 back also shows that the failed call above left no entry for this key.
            EXPECT_EQ(Use(weakMap, "WeakMap", "getOrInsert", {Value::FromCell(key.Get()), N(4)}).AsNumber(), 4);

            const Value weakSet = New("WeakSet");
            // add returns the set, so the inner result serves as receiver of the outer call.
            // Adding the same key twice leaves one entry.
            EXPECT_EQ(Use(Use(weakSet, "WeakSet", "add", {Value::FromCell(key.Get())}), "WeakSet", "add",
                          {Value::FromCell(key.Get())}).AsCell(),
                      weakSet.AsCell());
            EXPECT_EQ(static_cast<CollectionObject*>(weakSet.AsCell())->Size(), 1u);
            EXPECT_EQ(ErrorOf([&] { Use(weakSet, "WeakSet", "add", {Str("s")}); }),
                      "TypeError: Invalid value used in weak set: s");
            // Entries given to the constructor pass the same key check as those given to set.
            EXPECT_EQ(ErrorOf([&] { New("WeakMap", {ArrayOf({ArrayOf({N(1), N(2)})})}); }),
                      "TypeError: Invalid value used as weak map key: 1");

            // The key's death removes the entry at once.
            key.Reset();
            EXPECT_EQ(static_cast<CollectionObject*>(weakSet.AsCell())->Size(), 0u);
            EXPECT_EQ(static_cast<CollectionObject*>(weakMap.AsCell())->Size(), 1u);  // the symbol stays
        }

        TEST_F(MapSetTest, GroupByKeepsFirstAppearanceOrder)
        {
            // Records the second callback argument, which must count the elements from 0.
            std::vector<double> indexes;
            const Value parity = Fn([&](const CallContext& context) {
                indexes.push_back(context.Argument(1)->AsNumber());
                return N(std::fmod(context.Argument(0)->AsNumber(), 2));
            });
            const Value groups = Invoke(Value(), AsObject(Global("Map")), "groupBy",
                                        {ArrayOf({N(1), N(2), N(3), N(4)}), parity});
            // The keys come out as 1, 0, 1, 0. Key 1 appears first, so its group leads, and within
            // a group the elements keep their input order.
            EXPECT_EQ(Collect(groups), (std::vector<std::string>{"[ 1, [ 1, 3 ] ]", "[ 0, [ 2, 4 ] ]"}));
            EXPECT_EQ(indexes, (std::vector<double>{0, 1, 2, 3}));

            const Value zeros = Invoke(Value(), AsObject(Global("Map")), "groupBy",
                                       {ArrayOf({N(-0.0), N(0)}), Fn([](const CallContext&) { return N(-0.0); })});
            // Only the group key is normalised to 0; the grouped values are kept as they came, so
            // -0 still shows inside the array.
            EXPECT_EQ(Collect(zeros), (std::vector<std::string>{"[ 0, [ -0, 0 ] ]"}));

            // Property-key mode merges 1 and "1".
            CellRef byKey = GroupBy(&runtime, ArrayOf({N(1), Str("1")}), Fn([](const CallContext& c) { return *c.Argument(0); }),
                                    true);
            // Both results become the string key 1, so they share one group. Compared as plain
            // values, the number and the text would form two.
            EXPECT_EQ(byKey.As<CollectionObject>()->Size(), 1u);
            EXPECT_TRUE(byKey.As<CollectionObject>()->EntryAt(0).key.IsString());

            // Neither argument is usable, and the null items are reported first. The next check
            // shows that the callback is tested even when there is nothing to group.
            EXPECT_EQ(ErrorOf([&] { Invoke(Value(), AsObject(Global("Map")), "groupBy", {Value::Null(), N(1)}); }),
                      "TypeError: Cannot group null");
            EXPECT_EQ(ErrorOf([&] { Invoke(Value(), AsObject(Global("Map")), "groupBy", {ArrayOf({}), N(1)}); }),
                      "TypeError: 1 is not a function");

            // A throw on the third value closes the iterator once.
            int returns = 0;
            CellRef iterator = NewObject();
            // This next never reports done, so only the callback's throw can end the grouping.
            Put(iterator.As<Object>(), "next", Fn([&](const CallContext&) {
                    return Value(CreateIterResultObject(&runtime, N(1), false));
                }));
            Put(iterator.As<Object>(), "return", Fn([&](const CallContext&) {
                    ++returns;
                    return Value::FromCell(NewObject().Get());
                }));
            CellRef iterable = NewObject();
            // The iterator method needs a symbol key, so it is defined through a property
            // descriptor instead of the Put helper. It hands out the one iterator above each time,
            // so its return counter sees every close.
            iterable.As<Object>()->SetOwnProperty(
                runtime.WellKnownName(WellKnown::SymbolIterator),
                PropertyDescriptor::Data(Fn([&](const CallContext&) { return Value::FromCell(iterator.Get()); }),
                                         PropertyAttribute::Default));
            int calls = 0;
            const Value thirdThrows = Fn([&](const CallContext& context) -> Value {
                if (++calls == 3)
                    context.runtime->ThrowTypeError(core::StringView("third"));
                return N(0);
            });
            // Closing must not replace the error: the callback's own message has to arrive, with
            // return called exactly once.
            EXPECT_EQ(ErrorOf([&] { GroupBy(&runtime, Value::FromCell(iterable.Get()), thirdThrows, false); }),
                      "TypeError: third");
            EXPECT_EQ(returns, 1);
        }
    }
    }
}
