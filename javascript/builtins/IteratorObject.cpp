/*
 * Steps Array and String iterators, releases what a built-in iterator holds, and builds the
 * iterator prototypes of a realm. A creating native stores the object or string to walk as the
 * iterator's target. A next native then checks its receiver's kind, reads at the stored index,
 * stores the advanced index and wraps the value in a result object. The target doubles as the done
 * flag, so steps test it before they look at the index. SetUpIterators has to run for a realm
 * before the creating natives do, because they fetch their prototypes from its intrinsic slots.
 */
#include "javascript/builtins/IteratorObject.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/AsyncFromSyncIterator.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/regexp/RegExpBuiltins.h"

namespace javascript
{
    IteratorObject::IteratorObject(Runtime* runtime, Object* prototype, ObjectKind kind, const Value& target)
        : Object(runtime, prototype), m_target(target)
    {
        // The kind decides how the target is treated later: the receiver check and
        // DetachFromCollection both cast on the strength of it.
        SetKind(kind);
    }

    // After Finish or Clear the target is no longer an object, so this detach returns at once and
    // the collection is not told twice.
    IteratorObject::~IteratorObject() { DetachFromCollection(); }

    void IteratorObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        // A string target, or one already dropped, is not reported to the visitor.
        if (m_target.IsObject())
            visitor.VisitCell(m_target.AsCell());
    }

    void IteratorObject::Clear() noexcept
    {
        Object::Clear();
        // Detaching comes before the release because the collection is found through the target.
        // Released first, the collection would keep a registered pointer to this iterator.
        DetachFromCollection();
        m_target.Release();
    }

    void IteratorObject::Finish() noexcept
    {
        DetachFromCollection();
        m_target.Release();
        m_matchedString.Reset();
    }

    void IteratorObject::DetachFromCollection() noexcept
    {
        // The kind test guards the cast below. An Array iterator also has an object target, but
        // that object is usually no collection, and even a Map walked by Array.prototype.values
        // has no registration for it.
        if ((Kind() != ObjectKind::MapIterator && Kind() != ObjectKind::SetIterator) || !m_target.IsObject())
            return;
        // The target is dropped first so that this runs once, whatever the
        // collection's compaction frees.
        Value collection = static_cast<Value&&>(m_target);
        // The local value keeps the collection alive through the call, even if the iterator held
        // the last reference to it.
        static_cast<CollectionObject*>(collection.AsCell())->DetachIterator(this);
    }

    IteratorObject* CallContext::ThisIteratorObject(ObjectKind kind, core::StringView intrinsicName) const
    {
        // The kind match is what makes the cast valid, so an Array iterator passed to the String
        // iterator's next ends in the TypeError instead of being misread.
        if (thisValue->IsObject() && static_cast<Object*>(thisValue->AsCell())->Kind() == kind)
            return static_cast<IteratorObject*>(thisValue->AsCell());
        core::String message;
        core::Format(message, "%{0}%.next called on incompatible receiver {1}", intrinsicName,
                     DescribeValue(runtime, *thisValue));
        runtime->ThrowTypeError(message.View());
    }

    void CreateArrayIterator(Value* out, CallContext* context, IterationKind kind)
    {
        Runtime* runtime = context->runtime;
        // Throws for null and undefined before anything is allocated. A primitive becomes its
        // wrapper object, so "ab" is walked as an array-like of length 2.
        CellRef object = ToObject(runtime, *context->thisValue);
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::ArrayIteratorPrototype);
        CellRef iterator(runtime->GetHeap().NewPooledCell<IteratorObject>(
            runtime, prototype, ObjectKind::ArrayIterator, Value::FromCell(object.Get())));
        // Replaces the constructor's default of Values, which matters for keys and entries.
        iterator.As<IteratorObject>()->SetIterationKind(kind);
        *out = Value(static_cast<CellRef&&>(iterator));
    }

    bool ArrayIteratorStep(Runtime* runtime, IteratorObject* iterator, Value& value)
    {
        // Held for the step: a getter may finish the iterator meanwhile.
        const Value target = *iterator->Target();
        // Once finished, the iterator stays done even if the array grows afterwards.
        if (!target.IsObject())
            return false;
        Object* object = static_cast<Object*>(target.AsCell());
        const double index = iterator->NextIndex();
        // The length is read anew on each step, so elements pushed during the walk are still
        // visited and a shortened array ends it early.
        double length;
        // A typed array's own current length, never its "length" property.
        if (object->Kind() == ObjectKind::TypedArray)
        {
            // An out of bounds array throws without finishing the iterator: the target and index
            // stay as they were, and a later step checks the bounds again.
            const TypedArrayObject* array = static_cast<TypedArrayObject*>(object);
            if (TypedArrayObject::IsOutOfBounds(array))
                runtime->ThrowTypeError(core::StringView(
                    "Cannot perform %ArrayIteratorPrototype%.next on a detached or out of bounds TypedArray"));
            length = static_cast<double>(TypedArrayObject::GetLength(array));
        }
        else
            length = LengthOfArrayLike(runtime, object);
        // For ["a"], index 0 is below length 1 and yields, leaving the index at 1. The next step
        // finds 1 >= 1 and finishes. An empty array finishes on its first step.
        if (index >= length)
        {
            iterator->Finish();
            return false;
        }
        // Advanced before the read: a throwing getter leaves the
        // iterator past that element.
        iterator->SetNextIndex(index + 1);
        Value result;
        const IterationKind kind = iterator->GetIterationKind();
        // Keys never reads the element, so holes are counted like other indices and no element
        // getter runs.
        if (kind == IterationKind::Keys)
            result = Value::Number(index);
        else
        {
            Value element;
            GetByIndex(runtime, element, object, index);
            if (kind == IterationKind::Values)
                result = static_cast<Value&&>(element);
            else
            {
                // Each step makes a fresh pair: index 1 of ["a", "b"] gives [1, "b"].
                CellRef pair = runtime->NewArray();
                pair.As<ArrayObject>()->Push(Value::Number(index));
                pair.As<ArrayObject>()->Push(element);
                result = Value(static_cast<CellRef&&>(pair));
            }
        }
        // Assigned only after everything that can throw, so a failed step leaves the caller's
        // value untouched.
        value = static_cast<Value&&>(result);
        return true;
    }

    namespace
    {
        void ArrayIteratorNext(Value* out, CallContext* context)
        {
            IteratorObject* iterator =
                context->ThisIteratorObject(ObjectKind::ArrayIterator, core::StringView("ArrayIteratorPrototype"));
            // Stays undefined when the step reports done, which gives the final result object its
            // undefined value.
            Value result;
            const bool done = !ArrayIteratorStep(context->runtime, iterator, result);
            *out = Value(CreateIterResultObject(context->runtime, result, done));
        }

        // This native and the two after it differ only in the kind they pass. The receiver need
        // not be an array: { length: 1, 0: "a" } works too.
        void ArrayPrototypeKeys(Value* out, CallContext* context)
        {
            CreateArrayIterator(out, context, IterationKind::Keys);
        }
        void ArrayPrototypeValues(Value* out, CallContext* context)
        {
            CreateArrayIterator(out, context, IterationKind::Values);
        }
        void ArrayPrototypeEntries(Value* out, CallContext* context)
        {
            CreateArrayIterator(out, context, IterationKind::Entries);
        }

        void StringPrototypeIterator(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Tested before the conversion, since ToString would turn null into the text "null"
            // and iterate its four letters.
            if (context->thisValue->IsNullish())
                runtime->ThrowTypeError(core::StringView("String.prototype[Symbol.iterator] called on null or undefined"));
            // Converted once, here, so later changes to the receiver do not affect the walk.
            StringRef string = ToString(runtime, *context->thisValue);
            Object* prototype = runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::StringIteratorPrototype);
            CellRef iterator(runtime->GetHeap().NewCell<IteratorObject>(runtime, prototype, ObjectKind::StringIterator,
                                                                       Value(static_cast<StringRef&&>(string))));
            *out = Value(static_cast<CellRef&&>(iterator));
        }

        void StringIteratorNext(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            IteratorObject* iterator =
                context->ThisIteratorObject(ObjectKind::StringIterator, core::StringView("StringIteratorPrototype"));
            const Value* target = iterator->Target();
            if (!target->IsString())
            {
                *out = Value(CreateIterResultObject(runtime, Value(), true));
                return;
            }
            PrimitiveString* string = target->AsString();
            const uint64_t i = static_cast<uint64_t>(iterator->NextIndex());
            const uint64_t n = string->Length();
            if (i >= n)
            {
                iterator->Finish();
                *out = Value(CreateIterResultObject(runtime, Value(), true));
                return;
            }
            // Borrowed from the string the target holds. Finish drops that target, so the units
            // must not be read after it.
            const char16_t* units = string->Data();
            const char16_t c = units[i];
            Value result;
            // Steps by code point: a high surrogate followed by a low one is yielded as a pair,
            // and a lone surrogate as a single unit. For units 0061 D83D DE00 the index goes 0, 1,
            // 3 and then the walk is done. The i + 1 < n test must precede the read of the
            // following unit.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                result = Value(PrimitiveString::New(units + i, 2));
                iterator->SetNextIndex(static_cast<double>(i + 2));
            }
            else
            {
                result = Value(runtime->CharacterString(c));
                iterator->SetNextIndex(static_cast<double>(i + 1));
            }
            *out = Value(CreateIterResultObject(runtime, result, false));
        }

        // A prototype object of the realm from the ordinary pool.
        CellRef NewIterationPrototype(Runtime* runtime, Object* prototype)
        {
            return CellRef(runtime->GetHeap().NewPlainObject(runtime, prototype));
        }

        void DefineIterationTag(Runtime* runtime, Object* object, const char* tag)
        {
            // Configurable only, so plain assignment cannot change the tag.
            // Object.prototype.toString uses it to give "[object Array Iterator]".
            object->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                   PropertyDescriptor::Data(Value(runtime->NewString(core::StringView(tag))),
                                                            PropertyAttribute::Configurable));
        }
    }

    void Runtime::SetUpIterators()
    {
        Realm* realm = CurrentRealm();
        // Without the enumerable attribute, these methods stay out of for-in loops.
        constexpr uint8_t Method = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        // Made first because the Array and String iterator prototypes below inherit from it.
        CellRef iteratorPrototype = NewIterationPrototype(this, realm->Fixed(FixedIntrinsic::ObjectPrototype));
        // Returning the receiver makes the iterators themselves iterable, so for-of accepts the
        // result of keys() directly.
        DefineNativeMethodByKey(iteratorPrototype.As<Object>(), WellKnownName(WellKnown::SymbolIterator), ReturnThis,
                                0, Method);
        realm->SetIntrinsic(IntrinsicSlot::IteratorPrototype, iteratorPrototype.As<Object>());

        CellRef arrayIteratorPrototype = NewIterationPrototype(this, iteratorPrototype.As<Object>());
        // The function object is needed at once, as it also goes into an intrinsic slot.
        CellRef arrayNext =
            DefineNativeMethod(arrayIteratorPrototype.As<Object>(), core::StringView("next"), ArrayIteratorNext, 0, nullptr);
        realm->SetIntrinsic(IntrinsicSlot::ArrayIteratorNext, arrayNext.As<Object>());
        DefineIterationTag(this, arrayIteratorPrototype.As<Object>(), "Array Iterator");
        realm->SetIntrinsic(IntrinsicSlot::ArrayIteratorPrototype, arrayIteratorPrototype.As<Object>());

        Object* arrayPrototype = realm->Fixed(FixedIntrinsic::ArrayPrototype);
        DefineNativeMethodOnDemand(arrayPrototype, core::StringView("keys"), ArrayPrototypeKeys, 0, nullptr);
        CellRef values = DefineNativeMethod(arrayPrototype, core::StringView("values"), ArrayPrototypeValues, 0, nullptr);
        DefineNativeMethodOnDemand(arrayPrototype, core::StringView("entries"), ArrayPrototypeEntries, 0, nullptr);
        // The same function object serves as values and as Symbol.iterator, so the two compare
        // equal in script, as the language requires.
        arrayPrototype->SetOwnProperty(WellKnownName(WellKnown::SymbolIterator),
                                       PropertyDescriptor::Data(Value::FromCell(values.Get()), Method));
        realm->SetIntrinsic(IntrinsicSlot::ArrayPrototypeValues, values.As<Object>());

        CellRef stringIteratorPrototype = NewIterationPrototype(this, iteratorPrototype.As<Object>());
        DefineNativeMethodOnDemand(stringIteratorPrototype.As<Object>(), core::StringView("next"),
                                   StringIteratorNext, 0, nullptr);
        DefineIterationTag(this, stringIteratorPrototype.As<Object>(), "String Iterator");
        realm->SetIntrinsic(IntrinsicSlot::StringIteratorPrototype, stringIteratorPrototype.As<Object>());
        // A realm without a String prototype skips this step.
        if (Object* stringPrototype = realm->Fixed(FixedIntrinsic::StringPrototype))
            DefineNativeMethodByKey(stringPrototype, WellKnownName(WellKnown::SymbolIterator), StringPrototypeIterator, 0,
                                    Method);

        // Inherits from Object.prototype, not from the synchronous iterator prototype, so async
        // iterators do not gain Symbol.iterator from it.
        CellRef asyncIteratorPrototype = NewIterationPrototype(this, realm->Fixed(FixedIntrinsic::ObjectPrototype));
        DefineNativeMethodByKey(asyncIteratorPrototype.As<Object>(), WellKnownName(WellKnown::SymbolAsyncIterator),
                                ReturnThis, 0, Method);
        realm->SetIntrinsic(IntrinsicSlot::AsyncIteratorPrototype, asyncIteratorPrototype.As<Object>());

        // Inherits the Symbol.asyncIterator method defined just above.
        CellRef asyncFromSyncPrototype = NewIterationPrototype(this, asyncIteratorPrototype.As<Object>());
        DefineAsyncFromSyncIteratorMethods(this, asyncFromSyncPrototype.As<Object>());
        realm->SetIntrinsic(IntrinsicSlot::AsyncFromSyncIteratorPrototype, asyncFromSyncPrototype.As<Object>());
    }
}
