/*
 * Builds the Error constructors, AggregateError and their prototypes for a realm, together with
 * the native functions behind them. Runtime::InstallErrorBuiltins walks ErrorKindRecords and
 * stores the address of the row in the constructor it makes; a later call gets that row back
 * through context->data and so knows its name and prototype. Both native constructors go through
 * CreateErrorObject, which picks the prototype and then writes message, cause and stack in that
 * order. Conversions and property reads can run script, so the order of steps is visible to
 * scripts. The realm must already hold the fixed error prototypes, because the install reads them
 * and creates just the one for AggregateError.
 */
#include "javascript/builtins/ErrorBuiltins.h"

#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Leaves out Enumerable, so for-in and Object.keys skip the properties written with it.
        constexpr uint8_t ErrorHiddenAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        // Relies on the error prototypes standing in FixedIntrinsic one after another in the order
        // of the kinds: kind 0 is ErrorPrototype itself, kind 2 the entry two places after it.
        // Reordering one enum without the other would give errors the wrong prototype.
        Object* ErrorPrototypeOfKind(Runtime* runtime, uint8_t kind)
        {
            return runtime->CurrentRealm()->Fixed(
                static_cast<FixedIntrinsic>(static_cast<uint8_t>(FixedIntrinsic::ErrorPrototype) + kind));
        }

        // One callback serves the whole table; argument 0 is the message and argument 1 the
        // options.
        void ErrorConstructorNative(Value* out, CallContext* context)
        {
            const auto* row = static_cast<const ErrorKindRecord*>(context->data);
            *out = CreateErrorObject(*context, ErrorPrototypeOfKind(context->runtime, row->kind),
                                     core::StringView(row->name), *context->Argument(0), *context->Argument(1));
        }

        // The arguments are shifted by one against the other constructors: the iterable comes
        // first, then message and options.
        void AggregateErrorConstructorNative(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            Object* prototype = runtime->GetIntrinsic(IntrinsicSlot::AggregateErrorPrototype);
            // The error is made before the iterable is read, so a message whose conversion throws
            // leaves the iterator untouched.
            Value error = CreateErrorObject(*context, prototype, core::StringView("AggregateError"),
                                            *context->Argument(1), *context->Argument(2));
            ValueArray errors;
            IterableToList(runtime, *context->Argument(0), errors);
            CellRef list = runtime->NewArray();
            ArrayObject* array = list.As<ArrayObject>();
            // The bulk append may refuse, in which case the values are pushed one by one.
            if (!array->TryAppend(errors.Data(), errors.Count()))
                for (const Value& value : errors)
                    array->Push(value);
            static_cast<Object*>(error.AsCell())
                ->SetOwnProperty(runtime->Intern(core::StringView("errors")).Get(),
                                 PropertyDescriptor::Data(Value(static_cast<CellRef&&>(list)), ErrorHiddenAttributes));
            *out = static_cast<Value&&>(error);
        }

        // Tests the kind of the cell, not the prototype chain: an object from
        // Object.create(Error.prototype) gives false, and so does a primitive.
        void ErrorIsError(Value* out, CallContext* context)
        {
            const Value& value = *context->Argument(0);
            *out = Value::Boolean(value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Error);
        }

        void ErrorCaptureStackTrace(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& target = *context->Argument(0);
            if (!target.IsObject())
                runtime->ThrowTypeError(
                    core::StringView("Error.captureStackTrace requires that its first argument be an object"));
            // The header is what the current Error.prototype.toString says of the target.
            Value toString;
            // Read from the realm's Error.prototype at the time of the call, so a script's
            // replacement is used, while a toString on the target itself is not looked at.
            runtime->CurrentRealm()->Fixed(FixedIntrinsic::ErrorPrototype)
                ->Get(toString, runtime->WellKnownName(WellKnown::ToString));
            const Value header = Call(runtime, toString, target, nullptr, 0);
            StringRef headerText = ToString(runtime, header);
            Utf16Builder stack;
            stack.Append(headerText->Data(), headerText->Length());
            const Value& skip = *context->Argument(1);
            // Without a script runner the text stays the bare header. A second argument that is
            // not an object is passed on as null.
            if (ScriptRunner* runner = runtime->GetScriptRunner())
                runner->AppendStackTrace(stack, runtime->StackTraceLimit(),
                                         skip.IsObject() ? static_cast<Object*>(skip.AsCell()) : nullptr);
            // The target is an arbitrary script object and can refuse the property, hence the
            // checked define; CreateErrorObject writes to an object it has just made and does not
            // check.
            if (!static_cast<Object*>(target.AsCell())
                     ->DefineOwnProperty(runtime->WellKnownName(WellKnown::Stack),
                                         PropertyDescriptor::Data(Value(stack.ToString()), ErrorHiddenAttributes)))
                runtime->ThrowTypeError(core::StringView("Cannot define property stack, object is not extensible"));
            *out = Value();
        }

        // Get(name), undefined giving the fallback text.
        StringRef ErrorToStringPart(Runtime* runtime, Object* object, WellKnown name, core::StringView fallback)
        {
            Value part;
            object->Get(part, runtime->WellKnownName(name));
            // Undefined alone takes the fallback; null goes on to ToString and reads as "null".
            if (part.IsUndefined())
                return runtime->StringFromUtf8(fallback);
            return ToString(runtime, part);
        }

        void ErrorPrototypeToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& thisValue = *context->thisValue;
            if (!thisValue.IsObject())
                runtime->ThrowTypeError(core::StringView("Error.prototype.toString requires that 'this' be an Object"));
            Object* object = static_cast<Object*>(thisValue.AsCell());
            // Both parts are read and converted before either is tested, name first, so a getter
            // on message runs even when the name is empty.
            StringRef name = ErrorToStringPart(runtime, object, WellKnown::Name, core::StringView("Error"));
            StringRef message = ErrorToStringPart(runtime, object, WellKnown::Message, core::StringView(""));
            // When both parts are empty, this branch returns the empty message.
            if (name->Length() == 0)
            {
                *out = Value(static_cast<StringRef&&>(message));
                return;
            }
            if (message->Length() == 0)
            {
                *out = Value(static_cast<StringRef&&>(name));
                return;
            }
            // Both parts come from script strings, each below the length cap.
            if (name->Length() + 2 + message->Length() > MaxStringLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            // A name of "TypeError" and a message of "bad" give 9 + 2 + 3 = 14 units: "TypeError:
            // bad".
            Utf16Builder text;
            text.Append(name->Data(), name->Length());
            text.Append(u": ", 2);
            text.Append(message->Data(), message->Length());
            *out = Value(text.ToString());
        }

        // "constructor", "name" and "message" on a constructor's prototype.
        void CompleteErrorPrototype(Runtime* runtime, Object* prototype, core::StringView name)
        {
            // NewConstructor wrote "constructor" first.
            prototype->SetOwnProperty(runtime->WellKnownName(WellKnown::Name),
                                      PropertyDescriptor::Data(Value(runtime->Intern(name)), ErrorHiddenAttributes));
            // The empty string here is what an error made without a message inherits.
            prototype->SetOwnProperty(
                runtime->WellKnownName(WellKnown::Message),
                PropertyDescriptor::Data(Value::FromString(runtime->WellKnownName(WellKnown::Empty)),
                                         ErrorHiddenAttributes));
        }

        void DefineErrorStatic(Runtime* runtime, Object* error, const char* name, NativeCallback callback, int32_t length)
        {
            CellRef function = runtime->NewNativeFunction(core::StringView(name), callback, length, nullptr);
            error->DefineDataProperty(core::StringView(name), Value::FromCell(function.Get()), ErrorHiddenAttributes);
        }
    }

    Value CreateErrorObject(const CallContext& context, Object* defaultPrototype, core::StringView name,
                            const Value& message, const Value& options)
    {
        Runtime* runtime = context.runtime;
        // Finding new.target's prototype can run a getter, so it is done before the error object
        // exists.
        CellRef prototype = runtime->GetPrototypeFromConstructor(context, defaultPrototype);
        // The reference in made holds the cell while the steps below may run script; error is a
        // raw pointer to the same cell.
        CellRef made(runtime->GetHeap().NewCell<ErrorObject>(runtime, prototype.As<Object>()));
        ErrorObject* error = made.As<ErrorObject>();
        Utf16Builder stack;
        stack.AppendUtf8(name);
        // An undefined message leaves no own property. An empty string counts as given: it is
        // stored, and the stack text then starts with the name and ": ".
        if (!message.IsUndefined())
        {
            StringRef text = ToString(runtime, message);
            stack.Append(u": ", 2);
            stack.Append(text->Data(), text->Length());
            error->SetOwnProperty(runtime->WellKnownName(WellKnown::Message),
                                  PropertyDescriptor::Data(Value(static_cast<StringRef&&>(text)), ErrorHiddenAttributes));
        }
        if (options.IsObject())
        {
            Object* optionsObject = static_cast<Object*>(options.AsCell());
            StringRef cause = runtime->Intern(core::StringView("cause"));
            // Asking first separates an absent cause from one that is present but undefined: {
            // cause: undefined } still gives the error an own "cause".
            if (optionsObject->HasProperty(cause.Get()))
            {
                Value value;
                optionsObject->Get(value, cause.Get());
                error->SetOwnProperty(cause.Get(), PropertyDescriptor::Data(value, ErrorHiddenAttributes));
            }
        }
        if (ScriptRunner* runner = runtime->GetScriptRunner())
            runner->AppendStackTrace(stack, runtime->StackTraceLimit(), nullptr);
        // The text is fixed at this point; assigning a new name or message later does not change
        // it.
        error->SetOwnProperty(runtime->WellKnownName(WellKnown::Stack),
                              PropertyDescriptor::Data(Value(stack.ToString()), ErrorHiddenAttributes));
        return Value(static_cast<CellRef&&>(made));
    }

    void Runtime::InstallErrorBuiltins()
    {
        Realm* realm = CurrentRealm();
        Object* error = nullptr;
        for (const ErrorKindRecord& row : ErrorKindRecords)
        {
            Object* prototype = ErrorPrototypeOfKind(this, row.kind);
            const core::StringView name(row.name);
            // The callback keeps this row address as its data, so the table must outlive the
            // functions. The cast is there for the void* parameter; the callback reads the row
            // back as const.
            CellRef constructor =
                NewConstructor(name, ErrorConstructorNative, 1, prototype, const_cast<ErrorKindRecord*>(&row));
            CompleteErrorPrototype(this, prototype, name);
            // The first row of the table has to be Error, since its constructor gets the statics
            // and becomes the parent of the later ones.
            if (error == nullptr)
            {
                // This raw pointer is used after the loop's CellRef is gone; NewConstructor has
                // also stored the function on the global object and on its prototype.
                error = constructor.As<Object>();
                DefineErrorStatic(this, error, "isError", ErrorIsError, 1);
                DefineErrorStatic(this, error, "captureStackTrace", ErrorCaptureStackTrace, 2);
                error->DefineDataProperty(core::StringView("stackTraceLimit"), Value::Number(10),
                                          PropertyAttribute::Default);
            }
            else
            {
                // With Error as its prototype, a constructor such as TypeError inherits isError
                // and captureStackTrace.
                constructor.As<Object>()->SetPrototypeOf(error);
            }
        }
        DefineNativeMethodOnDemand(realm->Fixed(FixedIntrinsic::ErrorPrototype), core::StringView("toString"),
                                   ErrorPrototypeToString, 0, nullptr);

        CellRef aggregatePrototype(Object::New(this, realm->Fixed(FixedIntrinsic::ErrorPrototype)));
        // AggregateErrorConstructorNative fetches its default prototype from this slot, as it is
        // given no table row.
        realm->SetIntrinsic(IntrinsicSlot::AggregateErrorPrototype, aggregatePrototype.As<Object>());
        CellRef aggregate = NewConstructor(core::StringView("AggregateError"), AggregateErrorConstructorNative, 2,
                                           aggregatePrototype.As<Object>());
        // Needs the Error constructor found in the loop above, so AggregateError comes last.
        aggregate.As<Object>()->SetPrototypeOf(error);
        CompleteErrorPrototype(this, aggregatePrototype.As<Object>(), core::StringView("AggregateError"));
    }
}
